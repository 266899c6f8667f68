/*
 * This reference computes the keystream one byte at a time. At position p the running key is
 * numericKey plus the sum of plainSize + i - 1 for every i below p. The byte XORed in is the key,
 * sign-extended to 64 bits, taken modulo plainSize + p, plus p, keeping the low 8 bits.
 * runningKeyAt gives the key at any start, so transform can begin mid-file.
 */
#include "tests/support/oracle.h"

namespace oracle {

namespace {
// __extension__ keeps GCC and Clang from warning about the nonstandard __int128 type.
__extension__ typedef unsigned __int128 Wide;

// The running key at position i, stepping from position 0 would be too slow for far
// positions; this is the same recurrence summed up, computed with exact 128-bit values.
qint32 runningKeyAt(qint32 numericKey, quint64 plainSize, quint64 position)
{
    // This is the closed form of the step sum, p(plainSize - 1) + p(p - 1)/2. Example: with
    // numericKey 10 and plainSize 3 the keys are 10, 12 and 15 at positions 0, 1 and 2; for p = 2
    // the sum is 2·2 + 1 = 5, giving 15.
    const Wide sum = static_cast<Wide>(position) * (static_cast<Wide>(plainSize) - 1)
        + static_cast<Wide>(position) * (position == 0 ? 0 : position - 1) / 2;
    // Only the low 32 bits are kept, which matches the wrap of the qint32 key when it is stepped.
    const quint32 low = static_cast<quint32>(static_cast<quint32>(numericKey) + static_cast<quint32>(sum));
    return static_cast<qint32>(low);
}
} // namespace

quint8 keystreamByte(qint32 numericKey, quint64 plainSize, quint64 position)
{
    const qint32 key = runningKeyAt(numericKey, plainSize, position);
    // A negative key is sign-extended and then read as unsigned, so its remainder is that of 2^64
    // minus its magnitude.
    const quint64 dividend = static_cast<quint64>(static_cast<qint64>(key));
    const quint64 modulus = plainSize + position;
    // Continuing the example: key 15 with modulus 3 + 2 = 5 leaves remainder 0, so the byte at
    // position 2 is 2.
    return static_cast<quint8>((dividend % modulus + position) & 0xff);
}

QByteArray transform(qint32 numericKey, quint64 plainSize, const QByteArray& data, quint64 first)
{
    QByteArray out = data;
    qint32 key = runningKeyAt(numericKey, plainSize, first);
    quint64 modulus = plainSize + first;
    quint64 position = first;
    for (qsizetype n = 0; n < out.size(); ++n) {
        const quint64 dividend = static_cast<quint64>(static_cast<qint64>(key));
        const quint64 remainder = dividend % modulus;
        out[n] = static_cast<char>(static_cast<quint8>(out[n]) ^ static_cast<quint8>((remainder + position) & 0xff));
        // This adds modulus - 1, that is plainSize + position - 1, the same step that the closed
        // form sums.
        key = static_cast<qint32>(static_cast<quint32>(key) + static_cast<quint32>(modulus - 1));
        ++modulus;
        ++position;
    }
    return out;
}

QByteArray encryptedFile(qint32 numericKey, const QByteArray& plain)
{
    // The header is put in front of the output but is not counted in plainSize.
    return QByteArrayLiteral("XR4_") + transform(numericKey, static_cast<quint64>(plain.size()), plain);
}

} // namespace oracle
