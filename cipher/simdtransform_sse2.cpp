// The transform with 128-bit SSE2 vectors: 16 positions per round, 2 lanes per vector.
//
// SSE2 has neither a fused multiply-add nor a 64-bit multiply, so only the quotient is
// estimated in doubles and the residual is found in 32-bit integers, which is exact
// while the modulus is at most 2^31; larger moduli go to the portable loop.

#include "cipher/transformkernels.h"

#ifdef XR4_X86_KERNELS

#include <emmintrin.h>

#define XR4_SSE2 __attribute__((target("sse2")))

namespace transformkernels {

namespace {

constexpr std::size_t kGroup = 16;
constexpr double kTwo64 = 18446744073709551616.0;
// 1.5 * 2^52: adding it to an integer of magnitude below 2^51 leaves that integer, in
// two's complement, in the low bits of the result.
constexpr double kMagic = 6755399441055744.0;

// 32-bit lanes 0 and 2 of a and b, in order.
XR4_SSE2 inline __m128i lowHalves(__m128i a, __m128i b)
{
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(2, 0, 2, 0)),
                              _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Q is D/N, two roundings and N >= 2^16 put it within 2^48 * 2^-52 of the truth,
// rounded to nearest: the floor of D/N or one more. D - Q*N then lies in [-N, N), for
// moduli up to 2^31 within [-2^31, 2^31), so its low 32 bits, K - Q*N modulo 2^32 from
// one 32-bit multiply, are all of it; its sign tells whether to add N back.
constexpr quint64 kNarrowModulus = quint64(1) << 31;

// The remainders of two keys (lanes 0 and 1 of keys), in 32-bit lanes 0 and 2.
XR4_SSE2 inline __m128i narrowRemainders(__m128i keys, __m128d modulus, __m128i modulusBits)
{
    const __m128d key = _mm_cvtepi32_pd(keys);
    const __m128d wrap = _mm_and_pd(_mm_cmplt_pd(key, _mm_setzero_pd()), _mm_set1_pd(kTwo64));
    const __m128d shifted = _mm_add_pd(_mm_div_pd(_mm_add_pd(key, wrap), modulus), _mm_set1_pd(kMagic));
    // Q modulo 2^32 is the low half of Q + kMagic.
    const __m128i product = _mm_mul_epu32(_mm_castpd_si128(shifted), modulusBits);
    const __m128i residual = _mm_sub_epi32(_mm_shuffle_epi32(keys, _MM_SHUFFLE(1, 1, 0, 0)), product);
    return _mm_add_epi32(residual, _mm_and_si128(_mm_srai_epi32(residual, 31), modulusBits));
}

XR4_SSE2 void runNarrow(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;

    alignas(16) quint32 keyLanes[4][4];
    alignas(16) quint32 stepLanes[4];
    alignas(16) double modulusLanes[2];
    alignas(16) quint64 modulusIntegers[2];
    alignas(16) unsigned char positionBytes[16];
    for (unsigned lane = 0; lane < 16; ++lane) {
        TransformState at = state;
        advance(at, lane);
        keyLanes[lane / 4][lane % 4] = static_cast<quint32>(at.runningKey);
        // K moves on by 16*(N - 1) + 16*15/2 over 16 positions; keys[v] by 64v more.
        if (lane < 4)
            stepLanes[lane] = static_cast<quint32>(16 * (firstModulus + lane) + 104);
        if (lane < 2) {
            modulusLanes[lane] = static_cast<double>(firstModulus + lane);
            modulusIntegers[lane] = firstModulus + lane;
        }
        positionBytes[lane] = static_cast<unsigned char>(state.position + lane);
    }

    __m128i keys[4];
    for (int v = 0; v < 4; ++v)
        keys[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(keyLanes[v]));
    __m128i steps = _mm_load_si128(reinterpret_cast<const __m128i*>(stepLanes));
    // Of lanes 0 and 1; vector v's are 2v more.
    __m128d modulus = _mm_load_pd(modulusLanes);
    __m128i modulusBits = _mm_load_si128(reinterpret_cast<const __m128i*>(modulusIntegers));
    __m128i positions = _mm_load_si128(reinterpret_cast<const __m128i*>(positionBytes));
    const __m128i lowByte = _mm_set1_epi32(0xff);

    for (std::size_t offset = 0; offset < size; offset += kGroup) {
        __m128i quads[4];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __m128i low = narrowRemainders(keys[v], _mm_add_pd(modulus, _mm_set1_pd(4.0 * v)),
                                                 _mm_add_epi64(modulusBits, _mm_set1_epi64x(4 * v)));
            const __m128i high = narrowRemainders(_mm_shuffle_epi32(keys[v], _MM_SHUFFLE(3, 2, 3, 2)),
                                                  _mm_add_pd(modulus, _mm_set1_pd(4.0 * v + 2.0)),
                                                  _mm_add_epi64(modulusBits, _mm_set1_epi64x(4 * v + 2)));
            quads[v] = _mm_and_si128(lowHalves(low, high), lowByte);
            keys[v] = _mm_add_epi32(keys[v], _mm_add_epi32(steps, _mm_set1_epi32(64 * v)));
        }
        steps = _mm_add_epi32(steps, _mm_set1_epi32(16 * 16));
        modulus = _mm_add_pd(modulus, _mm_set1_pd(16.0));
        modulusBits = _mm_add_epi64(modulusBits, _mm_set1_epi64x(16));
        const __m128i residuals
            = _mm_packus_epi16(_mm_packs_epi32(quads[0], quads[1]), _mm_packs_epi32(quads[2], quads[3]));
        const __m128i keystream = _mm_add_epi8(residuals, positions);
        positions = _mm_add_epi8(positions, _mm_set1_epi8(16));

        auto* bytes = reinterpret_cast<__m128i*>(data + offset);
        _mm_storeu_si128(bytes, _mm_xor_si128(_mm_loadu_si128(bytes), keystream));
    }
    advance(state, size);
}

XR4_SSE2 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    // Whole rounds whose last lane's modulus is at most 2^31; above, the 64-bit
    // products this instruction set lacks would cost more per byte than the portable
    // loop, which there skips most divides (a positive key is its own remainder).
    const std::size_t narrow = roundsBelow(state.modulus + kGroup - 1, kNarrowModulus + 1, size, kGroup);
    runNarrow(state, data, narrow);
    portable(state, data + narrow, size - narrow);
}

} // namespace

void sse2(TransformState& state, unsigned char* data, std::size_t size)
{
    runWithPortableGaps(state, data, size, kGroup, run);
}

} // namespace transformkernels

#endif
