/*
 * Defines the one-byte step of the keystream, its closed-form jump, the portable loop, and how a
 * block is split between a vector kernel and that loop. transformByte and portable apply the same
 * step: the remainder of the sign-extended key by N, plus the position's low byte, is XORed in;
 * then K grows by N - 1, and N and the position each grow by one. advance jumps a state by any
 * count; at() and the kernels use it to seed their lanes. runWithPortableGaps alternates
 * vectorSpan and scalarSpan so that each stretch goes to a loop that is exact there.
 */
#include "cipher/transform.h"

#include "cipher/transformkernels.h"

#include <algorithm>

TransformState TransformState::start(qint32 numericKey, quint64 plainSize)
{
    return TransformState { numericKey, plainSize, 0 };
}

TransformState TransformState::at(qint32 numericKey, quint64 plainSize, quint64 position)
{
    TransformState state = start(numericKey, plainSize);
    transformkernels::advance(state, position);
    return state;
}

quint8 transformByte(quint8 byte, TransformState& state)
{
    // Sign-extending through qint64 turns a negative key into 2^64 + K, so K = -1 becomes a
    // dividend of 2^64 - 1.
    const quint64 dividend = static_cast<quint64>(static_cast<qint64>(state.runningKey));
    const quint64 remainder = dividend % state.modulus;
    const quint8 key = static_cast<quint8>(remainder + state.position);
    // The key grows by the modulus before its increment, and the kernels and advance assume this
    // same order.
    state.runningKey = static_cast<qint32>(static_cast<quint32>(state.runningKey) + static_cast<quint32>(state.modulus - 1));
    ++state.modulus;
    ++state.position;
    return byte ^ key;
}

namespace transformkernels {

void advance(TransformState& state, quint64 count)
{
    // K(i + n) = K(i) + n*(N - 1) + n*(n - 1)/2 modulo 2^32, with N the modulus at i.
    // Unsigned 64-bit arithmetic wraps modulo 2^64, which keeps the low 32 bits right;
    // n*(n-1) is even, so the even factor is halved first.
    const quint64 n = count;
    // For n = 4 this gives (4/2)*3 = 6, and for n = 3 it gives 3*(2/2) = 3, each equal to
    // n(n-1)/2.
    const quint64 half = (n % 2 == 0) ? (n / 2) * (n - 1) : n * ((n - 1) / 2);
    const quint64 key = static_cast<quint64>(static_cast<quint32>(state.runningKey)) + n * (state.modulus - 1) + half;
    state.runningKey = static_cast<qint32>(static_cast<quint32>(key));
    state.modulus += n;
    state.position += n;
}

void portable(TransformState& state, unsigned char* data, std::size_t size)
{
    // Locals keep the state in registers across the loop.
    quint32 key = static_cast<quint32>(state.runningKey);
    quint64 modulus = state.modulus;
    quint64 position = state.position;
    for (std::size_t n = 0; n < size; ++n) {
        const quint64 dividend = static_cast<quint64>(static_cast<qint64>(static_cast<qint32>(key)));
        // A dividend below the modulus is its own remainder, so the divide is skipped; once N
        // exceeds 2^31, this covers every non-negative key.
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

std::size_t vectorSpan(const TransformState& state, std::size_t size, std::size_t groupBytes)
{
    const quint64 modulus = state.modulus;
    // Outside [kMinVectorModulus, kMaxVectorModulus) the kernel's estimate is not exact, so it
    // gets nothing.
    if (modulus < kMinVectorModulus || modulus >= kMaxVectorModulus)
        return 0;
    // Caps the span so that every byte's modulus stays below kMaxVectorModulus: at 2^49 - 100 with
    // 64-byte groups, only one group is allowed.
    const quint64 groups = std::min<quint64>(size / groupBytes, (kMaxVectorModulus - modulus) / groupBytes);
    return static_cast<std::size_t>(groups * groupBytes);
}

std::size_t scalarSpan(const TransformState& state, std::size_t size, std::size_t groupBytes)
{
    const quint64 modulus = state.modulus;
    // With fewer bytes than a group (size 10, groups of 16), or too close to the upper bound for a
    // whole group, the portable loop takes everything.
    if (size < groupBytes || modulus >= kMaxVectorModulus - groupBytes)
        return size;
    // Below the lower bound, the portable loop takes just enough bytes to reach it: a modulus of
    // 2^16 - 5 gives 5.
    if (modulus < kMinVectorModulus)
        return static_cast<std::size_t>(std::min<quint64>(size, kMinVectorModulus - modulus));
    return 0;
}

std::size_t roundsBelow(quint64 modulus, quint64 bound, std::size_t size, std::size_t groupBytes)
{
    if (modulus >= bound)
        return 0;
    // Rounds up to whole groups: modulus 2^21 - 100, bound 2^21 and groups of 64 give (100 +
    // 63)/64*64 = 128, two rounds that both start below the bound.
    const quint64 needed = (bound - modulus + groupBytes - 1) / groupBytes * groupBytes;
    return static_cast<std::size_t>(std::min<quint64>(needed, size));
}

void runWithPortableGaps(TransformState& state, unsigned char* data, std::size_t size, std::size_t groupBytes,
                         VectorRun run)
{
    // Every pass takes at least one byte, because scalarSpan returns zero only where vectorSpan
    // has a whole group to take, so the loop ends.
    while (size > 0) {
        std::size_t span = vectorSpan(state, size, groupBytes);
        if (span > 0) {
            run(state, data, span);
        } else {
            span = scalarSpan(state, size, groupBytes);
            portable(state, data, span);
        }
        data += span;
        size -= span;
    }
}

} // namespace transformkernels
