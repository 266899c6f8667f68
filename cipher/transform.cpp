#include "cipher/transform.h"

TransformState TransformState::start(qint32 numericKey, quint64 plainSize)
{
    return TransformState { numericKey, plainSize, 0 };
}

TransformState TransformState::at(qint32 numericKey, quint64 plainSize, quint64 position)
{
    // K(i) = K0 + i*(S - 1) + i*(i - 1)/2 modulo 2^32; unsigned 64-bit arithmetic wraps
    // modulo 2^64, which keeps the low 32 bits right. i*(i-1) is even, so halve the
    // even factor first.
    const quint64 i = position;
    const quint64 half = (i % 2 == 0) ? (i / 2) * (i - 1) : i * ((i - 1) / 2);
    const quint64 key = static_cast<quint64>(static_cast<quint32>(numericKey)) + i * (plainSize - 1) + half;
    return TransformState { static_cast<qint32>(static_cast<quint32>(key)), plainSize + i, i };
}

quint8 transformByte(quint8 byte, TransformState& state)
{
    const quint64 dividend = static_cast<quint64>(static_cast<qint64>(state.runningKey));
    const quint64 remainder = dividend % state.modulus;
    const quint8 key = static_cast<quint8>(remainder + state.position);
    state.runningKey = static_cast<qint32>(static_cast<quint32>(state.runningKey) + static_cast<quint32>(state.modulus - 1));
    ++state.modulus;
    ++state.position;
    return byte ^ key;
}

void transformBlock(TransformState& state, unsigned char* data, std::size_t size)
{
    // Locals keep the state in registers across the loop.
    quint32 key = static_cast<quint32>(state.runningKey);
    quint64 modulus = state.modulus;
    quint64 position = state.position;
    for (std::size_t n = 0; n < size; ++n) {
        const quint64 dividend = static_cast<quint64>(static_cast<qint64>(static_cast<qint32>(key)));
        const quint64 remainder = dividend < modulus ? dividend : dividend % modulus;
        data[n] ^= static_cast<unsigned char>(remainder + position);
        key += static_cast<quint32>(modulus - 1);
        ++modulus;
        ++position;
    }
    state.runningKey = static_cast<qint32>(key);
    state.modulus = modulus;
    state.position = position;
}
