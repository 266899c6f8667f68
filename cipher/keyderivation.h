#pragma once

#include <QByteArray>
#include <QtGlobal>

// Turns a key text of 1 to 16 ASCII letters and digits into the numeric key that seeds
// the transform. Always positive and below 2^30 for such a key.
[[nodiscard]] qint32 deriveNumericKey(QByteArray key);

// Whether a text is a key the program accepts: 4 to 16 ASCII letters or digits.
[[nodiscard]] bool isValidKeyText(const QByteArray& key);
