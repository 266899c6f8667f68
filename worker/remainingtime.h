#pragma once

#include <QString>

// "2 Minutes and 5 Seconds" and the like, from an estimate in milliseconds.
[[nodiscard]] QString remainingTimeText(qint32 milliseconds);
