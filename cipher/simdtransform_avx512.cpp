// The transform with 512-bit vectors: 64 positions per round, 8 double lanes per vector.
//
// The remainder of the sign-extended key D by N comes from a quotient estimate: D and
// D/N are rounded down, so floor(estimate) is the true quotient or one less (N is at
// least 2^16, which keeps the estimate's error below 1/8). The residual B - q*N + K is
// exact through a fused multiply-add (B is 2^64 for a negative key, else 0), lies in
// [0, 2N) and needs at most one subtraction of N, done on the packed low bytes.

#include "cipher/transformkernels.h"

#ifdef XR4_X86_KERNELS

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined vector
// and then warn about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#define XR4_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")))

namespace transformkernels {

namespace {

constexpr std::size_t kGroup = 64;
constexpr double kTwo64 = 18446744073709551616.0;
// 1.5 * 2^52: adding it to an integer of magnitude below 2^51 leaves that integer, in
// two's complement, in the low bits of the result.
constexpr double kMagic = 6755399441055744.0;
constexpr int kRoundDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;

struct Lanes
{
    __m512d remainderBits; // r' + kMagic, r' in [0, 2N)
    __mmask8 tooLarge;     // r' >= N
};

XR4_AVX512 inline Lanes remainders(__m256i keys, __mmask8 negative, __m512d modulus)
{
    const __m512d key = _mm512_cvtepi32_pd(keys);
    const __m512d dividend = _mm512_mask_add_round_pd(key, negative, key, _mm512_set1_pd(kTwo64), kRoundDown);
    const __m512d estimate = _mm512_div_round_pd(dividend, modulus, kRoundDown);
    const __m512d quotient = _mm512_roundscale_pd(estimate, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // 2^64 + kMagic is a double (kMagic is a multiple of 2^64's spacing), and so is the
    // exact result kMagic + r' - K of the fused step, which rounds only once.
    const __m512d wrap = _mm512_mask_blend_pd(negative, _mm512_set1_pd(kMagic), _mm512_set1_pd(kTwo64 + kMagic));
    const __m512d bits = _mm512_add_pd(_mm512_fnmadd_pd(quotient, modulus, wrap), key);
    return Lanes { bits, _mm512_cmp_pd_mask(bits, _mm512_add_pd(modulus, _mm512_set1_pd(kMagic)), _CMP_GE_OQ) };
}

// Byte 0 of every 64-bit lane of a and b, a's first.
XR4_AVX512 inline __m512i lowBytes(__m512i a, __m512i b, __m512i index)
{
    return _mm512_permutex2var_epi8(a, index, b);
}

XR4_AVX512 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;
    const quint64 plainSize = state.modulus - state.position;

    alignas(64) quint32 keyLanes[4][16];
    alignas(64) quint32 stepLanes[4][16];
    alignas(64) double modulusLanes[8][8];
    alignas(64) unsigned char positionBytes[64];
    alignas(64) unsigned char pickEvery8th[64];
    alignas(64) unsigned char pick16[64];
    alignas(64) unsigned char pick32[64];
    for (unsigned lane = 0; lane < 64; ++lane) {
        TransformState at = state;
        advance(at, lane);
        keyLanes[lane / 16][lane % 16] = static_cast<quint32>(at.runningKey);
        // K moves on by 64*(N - 1) + 64*63/2 over 64 positions.
        stepLanes[lane / 16][lane % 16] = static_cast<quint32>(64 * (firstModulus + lane) + 1952);
        modulusLanes[lane / 8][lane % 8] = static_cast<double>(firstModulus + lane);
        positionBytes[lane] = static_cast<unsigned char>(state.position + lane);
        pickEvery8th[lane] = static_cast<unsigned char>(lane < 8 ? 8 * lane : (lane < 16 ? 64 + 8 * (lane - 8) : 0));
        pick16[lane] = static_cast<unsigned char>(lane < 16 ? lane : (lane < 32 ? 64 + lane - 16 : 0));
        pick32[lane] = static_cast<unsigned char>(lane < 32 ? lane : 64 + lane - 32);
    }

    __m512i keys[4];
    __m512i steps[4];
    for (int v = 0; v < 4; ++v) {
        keys[v] = _mm512_load_si512(keyLanes[v]);
        steps[v] = _mm512_load_si512(stepLanes[v]);
    }
    __m512d modulus[8];
    for (int v = 0; v < 8; ++v)
        modulus[v] = _mm512_load_pd(modulusLanes[v]);
    __m512i positions = _mm512_load_si512(positionBytes);
    const __m512i index8 = _mm512_load_si512(pickEvery8th);
    const __m512i index16 = _mm512_load_si512(pick16);
    const __m512i index32 = _mm512_load_si512(pick32);
    const __m512i minusSize = _mm512_set1_epi8(static_cast<char>(-static_cast<int>(plainSize & 0xff)));
    const __m512i stepGrowth = _mm512_set1_epi32(64 * 64);
    const __m512i positionGrowth = _mm512_set1_epi8(64);
    const __m512d modulusGrowth = _mm512_set1_pd(64.0);

    // The inner loops are unrolled so that every vector stays in a register.
    for (std::size_t offset = 0; offset < size; offset += kGroup) {
        Lanes lanes[8];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __mmask16 negative = _mm512_movepi32_mask(keys[v]);
            lanes[2 * v] = remainders(_mm512_castsi512_si256(keys[v]), static_cast<__mmask8>(negative),
                                      modulus[2 * v]);
            lanes[2 * v + 1] = remainders(_mm512_extracti64x4_epi64(keys[v], 1),
                                          static_cast<__mmask8>(negative >> 8), modulus[2 * v + 1]);
            keys[v] = _mm512_add_epi32(keys[v], steps[v]);
            steps[v] = _mm512_add_epi32(steps[v], stepGrowth);
        }
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            modulus[v] = _mm512_add_pd(modulus[v], modulusGrowth);

        __m512i bits[8];
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            bits[v] = _mm512_castpd_si512(lanes[v].remainderBits);
        const __m512i quarter0 = lowBytes(bits[0], bits[1], index8);
        const __m512i quarter1 = lowBytes(bits[2], bits[3], index8);
        const __m512i quarter2 = lowBytes(bits[4], bits[5], index8);
        const __m512i quarter3 = lowBytes(bits[6], bits[7], index8);
        const __m512i half0 = lowBytes(quarter0, quarter1, index16);
        const __m512i half1 = lowBytes(quarter2, quarter3, index16);
        const __m512i residuals = lowBytes(half0, half1, index32);

        const __mmask16 tooLarge01 = _mm512_kunpackb(lanes[1].tooLarge, lanes[0].tooLarge);
        const __mmask16 tooLarge23 = _mm512_kunpackb(lanes[3].tooLarge, lanes[2].tooLarge);
        const __mmask16 tooLarge45 = _mm512_kunpackb(lanes[5].tooLarge, lanes[4].tooLarge);
        const __mmask16 tooLarge67 = _mm512_kunpackb(lanes[7].tooLarge, lanes[6].tooLarge);
        const __mmask64 tooLarge = _mm512_kunpackd(_mm512_kunpackw(tooLarge67, tooLarge45),
                                                   _mm512_kunpackw(tooLarge23, tooLarge01));
        // r = r' - N when r' >= N; the keystream byte is r + i, and N - i is the size.
        const __m512i addend = _mm512_mask_mov_epi8(positions, tooLarge, minusSize);
        const __m512i keystream = _mm512_add_epi8(residuals, addend);
        positions = _mm512_add_epi8(positions, positionGrowth);

        unsigned char* bytes = data + offset;
        _mm512_storeu_si512(bytes, _mm512_xor_si512(_mm512_loadu_si512(bytes), keystream));
    }
    advance(state, size);
}

} // namespace

void avx512(TransformState& state, unsigned char* data, std::size_t size)
{
    runWithPortableGaps(state, data, size, kGroup, run);
}

} // namespace transformkernels

#pragma GCC diagnostic pop

#endif
