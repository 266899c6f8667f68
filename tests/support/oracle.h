#pragma once

// The format written out the plainest way, one byte and one 64-bit remainder at a
// time: what every faster form in the program is compared with.

#include <QByteArray>
#include <QtGlobal>

namespace oracle {

// The keystream byte at position i of a plain file of plainSize bytes.
quint8 keystreamByte(qint32 numericKey, quint64 plainSize, quint64 position);
// Transforms data as the bytes at positions first, first + 1, ... of a plain file of
// plainSize bytes (encrypting and decrypting are the same step).
QByteArray transform(qint32 numericKey, quint64 plainSize, const QByteArray& data, quint64 first = 0);
QByteArray encryptedFile(qint32 numericKey, const QByteArray& plain);

} // namespace oracle
