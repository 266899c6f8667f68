/*
 * Turns a millisecond estimate into its largest whole unit plus at most one smaller unit,
 * truncating rather than rounding.
 */
#include "worker/remainingtime.h"

namespace {
constexpr qint32 kHour = 3600000;
constexpr qint32 kMinute = 60000;
constexpr qint32 kSecond = 1000;
} // namespace

QString remainingTimeText(qint32 t)
{
    QString text;
    if (t >= kHour) {
        const qint32 hours = t / kHour;
        text = hours == 1 ? QStringLiteral("1 Hour") : QString::number(hours) + QStringLiteral(" Hours");
        const qint32 rest = t - hours * kHour;
        // A rest of at least one full minute adds minutes. For example, 3,725,000 ms gives "1 Hour
        // and 2 Minutes", and the 5 leftover seconds are dropped.
        if (rest > kMinute - 1) {
            const qint32 minutes = rest / kMinute;
            text += QStringLiteral(" and ") + QString::number(minutes)
                + (minutes <= 1 ? QStringLiteral(" Minute") : QStringLiteral(" Minutes"));
        }
    } else if (t >= kMinute) {
        const qint32 minutes = t / kMinute;
        text = minutes == 1 ? QStringLiteral("1 Minute") : QString::number(minutes) + QStringLiteral(" Minutes");
        const qint32 rest = t - minutes * kMinute;
        if (rest > kSecond - 1) {
            const qint32 seconds = rest / kSecond;
            text += QStringLiteral(" and ") + QString::number(seconds)
                + (seconds <= 1 ? QStringLiteral(" Second") : QStringLiteral(" Seconds"));
        }
    } else {
        // Anything below two seconds, including zero and negative values, reads "1 Second".
        const qint32 seconds = t / kSecond;
        text = seconds > 1 ? QString::number(seconds) + QStringLiteral(" Seconds") : QStringLiteral("1 Second");
    }
    return text;
}
