/*
 * Derives the numeric key by writing, as one decimal string, the key length followed by each
 * letter's character code and each other character as itself. A string of ten or more digits is
 * folded by adding its first nine digits to its last nine, at most nine digits are kept, and the
 * sum of the letter codes is added last.
 */
#include "cipher/keyderivation.h"

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// At most nine decimal digits, so the value always fits.
qint64 readDigits(const QByteArray& digits)
{
    qint64 value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

qint32 deriveNumericKey(QByteArray key)
{
    QByteArray digits = QByteArray::number(key.size());
    qint64 letterSum = 0;
    for (const char c : key) {
        if (isAsciiLetter(c)) {
            const int code = static_cast<unsigned char>(c);
            letterSum += code;
            digits += QByteArray::number(code);
        } else {
            digits += c;
        }
    }

    // For example, "ab12" gives "4" + "97" + "98" + "12" = "4979812", too short to fold, so the
    // key is 4979812 + 195 = 4980007.
    QByteArray folded = digits;
    if (digits.size() >= 10) {
        const QByteArray head = digits.left(9);
        QByteArray tail = digits.mid(9);
        if (tail.size() > 9)
            tail = tail.right(9);
        folded = QByteArray::number(readDigits(head) + readDigits(tail));
    }
    if (folded.size() > 9)
        folded.truncate(9);
    return static_cast<qint32>(readDigits(folded) + letterSum);
}

bool isValidKeyText(const QByteArray& key)
{
    if (key.size() < 4 || key.size() > 16)
        return false;
    for (const char c : key) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c))
            return false;
    }
    return true;
}
