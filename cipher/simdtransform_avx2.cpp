// The transform with 256-bit vectors: 32 positions per round, 4 double lanes per vector.
//
// Same arithmetic as the 512-bit kernel. AVX2 has no per-instruction rounding, so the
// rounded-to-nearest estimate is scaled by 1 - 2^-50: that puts it below D/N whatever
// the three roundings did, and still within 1/2 of it. The one correction (subtract N
// when the residual reached N) is done on the doubles before the low bytes are packed.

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
constexpr double kLowBias = 1.0 - 0x1p-50;

// r mod 2^52 + kMagic, r the exact remainder, for four keys and their moduli.
XR4_AVX2 inline __m256i remainders(__m128i keys, __m256d modulus)
{
    const __m256d key = _mm256_cvtepi32_pd(keys);
    const __m256d wrap = _mm256_blendv_pd(_mm256_setzero_pd(), _mm256_set1_pd(kTwo64), key);
    const __m256d dividend = _mm256_add_pd(key, wrap);
    const __m256d quotient = _mm256_floor_pd(
        _mm256_mul_pd(_mm256_div_pd(dividend, modulus), _mm256_set1_pd(kLowBias)));
    const __m256d magic = _mm256_set1_pd(kMagic);
    const __m256d residual = _mm256_fnmadd_pd(quotient, modulus, wrap);
    const __m256d bits = _mm256_add_pd(residual, _mm256_add_pd(key, magic));
    const __m256d tooLarge = _mm256_cmp_pd(bits, _mm256_add_pd(modulus, magic), _CMP_GE_OQ);
    return _mm256_castpd_si256(_mm256_sub_pd(bits, _mm256_and_pd(tooLarge, modulus)));
}

XR4_AVX2 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;

    alignas(32) quint32 keyLanes[4][8];
    alignas(32) quint32 stepLanes[4][8];
    alignas(32) double modulusLanes[8][4];
    alignas(32) unsigned char positionBytes[32];
    alignas(32) unsigned char gather[8][32];
    for (unsigned lane = 0; lane < 32; ++lane) {
        TransformState at = state;
        advance(at, lane);
        keyLanes[lane / 8][lane % 8] = static_cast<quint32>(at.runningKey);
        // K moves on by 32*(N - 1) + 32*31/2 over 32 positions.
        stepLanes[lane / 8][lane % 8] = static_cast<quint32>(32 * (firstModulus + lane) + 464);
        modulusLanes[lane / 4][lane % 4] = static_cast<double>(firstModulus + lane);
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

    __m256i keys[4];
    __m256i steps[4];
    for (int v = 0; v < 4; ++v) {
        keys[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(keyLanes[v]));
        steps[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(stepLanes[v]));
    }
    __m256d modulus[8];
    __m256i pick[8];
    for (int v = 0; v < 8; ++v) {
        modulus[v] = _mm256_load_pd(modulusLanes[v]);
        pick[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather[v]));
    }
    __m256i positions = _mm256_load_si256(reinterpret_cast<const __m256i*>(positionBytes));
    const __m256i stepGrowth = _mm256_set1_epi32(32 * 32);
    const __m256i positionGrowth = _mm256_set1_epi8(32);
    const __m256d modulusGrowth = _mm256_set1_pd(32.0);

    // The inner loops are unrolled so that every vector stays in a register.
    for (std::size_t offset = 0; offset < size; offset += kGroup) {
        __m256i packed = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __m256i low = remainders(_mm256_castsi256_si128(keys[v]), modulus[2 * v]);
            const __m256i high = remainders(_mm256_extracti128_si256(keys[v], 1), modulus[2 * v + 1]);
            packed = _mm256_or_si256(packed, _mm256_shuffle_epi8(low, pick[2 * v]));
            packed = _mm256_or_si256(packed, _mm256_shuffle_epi8(high, pick[2 * v + 1]));
            keys[v] = _mm256_add_epi32(keys[v], steps[v]);
            steps[v] = _mm256_add_epi32(steps[v], stepGrowth);
        }
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            modulus[v] = _mm256_add_pd(modulus[v], modulusGrowth);
        const __m128i first = _mm256_castsi256_si128(packed);
        const __m128i second = _mm256_extracti128_si256(packed, 1);
        const __m256i residuals = _mm256_set_m128i(_mm_unpackhi_epi16(first, second), _mm_unpacklo_epi16(first, second));
        const __m256i keystream = _mm256_add_epi8(residuals, positions);
        positions = _mm256_add_epi8(positions, positionGrowth);

        auto* bytes = reinterpret_cast<__m256i*>(data + offset);
        _mm256_storeu_si256(bytes, _mm256_xor_si256(_mm256_loadu_si256(bytes), keystream));
    }
    advance(state, size);
}

} // namespace

void avx2(TransformState& state, unsigned char* data, std::size_t size)
{
    runWithPortableGaps(state, data, size, kGroup, run);
}

} // namespace transformkernels

#endif
