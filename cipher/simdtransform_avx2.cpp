// The transform with 256-bit vectors: 32 positions per round, 4 double lanes per vector.
//
// The same estimate and residual as the 512-bit kernel (see transformkernels.h): each
// lane finds D - Q*N + 1.5 * 2^52 exactly, with Q the floor of D/N or one more, and adds
// N back on the doubles where the residual is negative, before the low bytes are packed.

#include "cipher/transformkernels.h"

#ifdef XR4_X86_KERNELS

#include <immintrin.h>

#define XR4_AVX2 __attribute__((target("avx2,fma")))

namespace transformkernels {

namespace {

constexpr std::size_t kGroup = 32;
constexpr double kTwo64 = 18446744073709551616.0;
// 1.5 * 2^52: adding it to an integer of magnitude below 2^51 leaves that integer, in
// two's complement, in the low bits of the result.
constexpr double kMagic = 6755399441055744.0;

// The exact remainders, each + kMagic, of four keys by their moduli.
template <Estimate kHow>
XR4_AVX2 inline __m256i remainders(__m128i keys, __m256d modulus, __m256d reciprocal)
{
    const __m256d magic = _mm256_set1_pd(kMagic);
    const __m256d key = _mm256_cvtepi32_pd(keys);
    const __m256d wrap = _mm256_blendv_pd(_mm256_setzero_pd(), _mm256_set1_pd(kTwo64), key);
    const __m256d dividend = _mm256_add_pd(key, wrap);
    // Q + kMagic, rounded to nearest in the same step (Q is below 2^49).
    __m256d shifted;
    if constexpr (kHow == Estimate::Divide)
        shifted = _mm256_add_pd(_mm256_div_pd(dividend, modulus), magic);
    else
        shifted = _mm256_fmadd_pd(dividend, reciprocal, magic);
    const __m256d quotient = _mm256_sub_pd(shifted, magic);
    // B - Q*N = D - Q*N - K is exact in the fused step, and so is adding K + kMagic.
    const __m256d bits = _mm256_add_pd(_mm256_fnmadd_pd(quotient, modulus, wrap), _mm256_add_pd(key, magic));
    const __m256d negative = _mm256_cmp_pd(bits, magic, _CMP_LT_OQ);
    return _mm256_castpd_si256(_mm256_add_pd(bits, _mm256_and_pd(negative, modulus)));
}

// r carried on to a modulus at most 64 higher; see transformkernels.h.
template <Estimate kHow>
XR4_AVX2 inline __m256d nextReciprocal(__m256d reciprocal, __m256d modulus)
{
    if constexpr (kHow == Estimate::Divide)
        return reciprocal;
    const __m256d e = _mm256_fnmadd_pd(modulus, reciprocal, _mm256_set1_pd(1.0));
    if constexpr (kHow == Estimate::ThirdOrder)
        return _mm256_fmadd_pd(reciprocal, _mm256_fmadd_pd(e, e, e), reciprocal);
    else
        return _mm256_fmadd_pd(reciprocal, e, reciprocal);
}

// What moves on from round to round.
struct Carried
{
    __m256i keys[4];
    __m256i steps;    // of keys[0]; keys[v] moves on by 256v more
    __m256d modulus;  // of lanes 0..3; vector v's are 4v more
    __m256i positions;
};

template <Estimate kHow>
XR4_AVX2 void rounds(Carried& carried, const __m256i (&pick)[8], unsigned char* data, std::size_t size)
{
    // Copies, so that the loop keeps every vector in a register; the inner loops are
    // unrolled for the same reason.
    __m256i keys[4];
    for (int v = 0; v < 4; ++v)
        keys[v] = carried.keys[v];
    __m256i steps = carried.steps;
    __m256d modulus = carried.modulus;
    // Of lanes 0..3; the other vectors' come from it in each round.
    __m256d reciprocal = kHow == Estimate::Divide ? modulus : _mm256_div_pd(_mm256_set1_pd(1.0), modulus);
    __m256i positions = carried.positions;
    const __m256i stepGrowth = _mm256_set1_epi32(32 * 32);
    const __m256i positionGrowth = _mm256_set1_epi8(32);
    const __m256d modulusGrowth = _mm256_set1_pd(32.0);

    for (std::size_t offset = 0; offset < size; offset += kGroup) {
        __m256i parts[4];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __m256d lowModulus = _mm256_add_pd(modulus, _mm256_set1_pd(8.0 * v));
            const __m256d highModulus = _mm256_add_pd(modulus, _mm256_set1_pd(8.0 * v + 4.0));
            const __m256d lowReciprocal = v == 0 ? reciprocal : nextReciprocal<kHow>(reciprocal, lowModulus);
            const __m256d highReciprocal = nextReciprocal<kHow>(reciprocal, highModulus);
            const __m256i low = remainders<kHow>(_mm256_castsi256_si128(keys[v]), lowModulus, lowReciprocal);
            const __m256i high = remainders<kHow>(_mm256_extracti128_si256(keys[v], 1), highModulus, highReciprocal);
            parts[v] = _mm256_or_si256(_mm256_shuffle_epi8(low, pick[2 * v]), _mm256_shuffle_epi8(high, pick[2 * v + 1]));
            keys[v] = _mm256_add_epi32(keys[v], _mm256_add_epi32(steps, _mm256_set1_epi32(256 * v)));
        }
        steps = _mm256_add_epi32(steps, stepGrowth);
        modulus = _mm256_add_pd(modulus, modulusGrowth);
        reciprocal = nextReciprocal<kHow>(reciprocal, modulus);
        const __m256i packed = _mm256_or_si256(_mm256_or_si256(parts[0], parts[1]), _mm256_or_si256(parts[2], parts[3]));
        const __m128i first = _mm256_castsi256_si128(packed);
        const __m128i second = _mm256_extracti128_si256(packed, 1);
        const __m256i residuals = _mm256_set_m128i(_mm_unpackhi_epi16(first, second), _mm_unpacklo_epi16(first, second));
        const __m256i keystream = _mm256_add_epi8(residuals, positions);
        positions = _mm256_add_epi8(positions, positionGrowth);

        auto* bytes = reinterpret_cast<__m256i*>(data + offset);
        _mm256_storeu_si256(bytes, _mm256_xor_si256(_mm256_loadu_si256(bytes), keystream));
    }

    for (int v = 0; v < 4; ++v)
        carried.keys[v] = keys[v];
    carried.steps = steps;
    carried.modulus = modulus;
    carried.positions = positions;
}

XR4_AVX2 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;

    alignas(32) quint32 keyLanes[4][8];
    alignas(32) quint32 stepLanes[8];
    alignas(32) double modulusLanes[4];
    alignas(32) unsigned char positionBytes[32];
    alignas(32) unsigned char gather[8][32];
    for (unsigned lane = 0; lane < 32; ++lane) {
        TransformState at = state;
        advance(at, lane);
        keyLanes[lane / 8][lane % 8] = static_cast<quint32>(at.runningKey);
        // K moves on by 32*(N - 1) + 32*31/2 over 32 positions.
        if (lane < 8)
            stepLanes[lane] = static_cast<quint32>(32 * (firstModulus + lane) + 464);
        if (lane < 4)
            modulusLanes[lane] = static_cast<double>(firstModulus + lane);
        positionBytes[lane] = static_cast<unsigned char>(state.position + lane);
    }
    // Vector v holds positions 4v..4v+3; its bytes 0 and 8 of each 128-bit half go to
    // bytes 2v and 2v+1 of that half, so the halves interleave by 16-bit words.
    for (int v = 0; v < 8; ++v) {
        for (int byte = 0; byte < 32; ++byte) {
            const int inHalf = byte % 16;
            gather[v][byte] = static_cast<unsigned char>(
                inHalf == 2 * v ? 0 : (inHalf == 2 * v + 1 ? 8 : 0x80));
        }
    }

    Carried carried;
    __m256i pick[8];
    for (int v = 0; v < 4; ++v)
        carried.keys[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(keyLanes[v]));
    carried.steps = _mm256_load_si256(reinterpret_cast<const __m256i*>(stepLanes));
    carried.modulus = _mm256_load_pd(modulusLanes);
    for (int v = 0; v < 8; ++v)
        pick[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather[v]));
    carried.positions = _mm256_load_si256(reinterpret_cast<const __m256i*>(positionBytes));

    std::size_t done = roundsBelow(firstModulus, kThirdOrderModulus, size, kGroup);
    rounds<Estimate::Divide>(carried, pick, data, done);
    const std::size_t thirdOrder = roundsBelow(firstModulus + done, kSecondOrderModulus, size - done, kGroup);
    rounds<Estimate::ThirdOrder>(carried, pick, data + done, thirdOrder);
    done += thirdOrder;
    rounds<Estimate::SecondOrder>(carried, pick, data + done, size - done);
    advance(state, size);
}

} // namespace

void avx2(TransformState& state, unsigned char* data, std::size_t size)
{
    runWithPortableGaps(state, data, size, kGroup, run);
}

} // namespace transformkernels

#endif
