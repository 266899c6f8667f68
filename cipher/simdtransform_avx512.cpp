// The transform with 512-bit vectors: 64 positions per round, 8 double lanes per vector.
//
// The remainder of the sign-extended key D by N comes from a quotient estimate that is
// never above D/N and less than 1 below it, so its floor q is the true quotient or one
// less, and r' = D - q*N lies in [0, 2N). The lanes compute r' - N = B - (q + 1)*N + K,
// exact through a fused multiply-add (B is 2^64 for a negative key, else 0): its sign
// tells whether N is to be added back, which is done on the packed low bytes.
//
// A divide per vector and round would bound the loop (the divider takes about ten
// cycles for eight lanes), so above kThirdOrderModulus each lane keeps r, a reciprocal
// of its modulus from below, and carries it to the next round's modulus (64 more) by
// multiply-adds alone. All roundings are downwards; with e = 1 - N*r exactly, that
// is r = (1 - e)/N, and e > -1/2:
//
//  - second order, r' = r + r*e: at most (1 - e)(1 + e)/N = (1 - e^2)/N <= 1/N;
//  - third order, r' = r + r*(e_b + e_b^2) with e_b = e - b: at most
//    (1 - e^3 - b(1 - e)(1 + 2e - b))/N, which is <= 1/N while |e|^3 <= b(1 - 3|e|).
//
// Rounding e, e_b + e_b^2 or the product down only lowers r' (both expressions grow
// with e), so r' <= 1/N always; the other way each rounding costs at most 2^-52 of r'.
// A lane's reciprocal starts from a rounded-down divide (1 - N*r in [0, 2^-52)); after
// it, the new e is 1 - (N + 64)*r, in [-64/N, 1.01*eps] when 1 - N*r = eps >= 0.
//
//  - Third order, N >= 2^21, b = 2^-44: e in [-2^-15, 2^-43], |e|^3 <= 2^-45, and the
//    new eps <= 2^-45 + 2^-44*(1 + 2^-13) + 2^-52 + 2^-65 < 1.52 * 2^-44.
//  - Second order, N >= 2^26: |e| <= 2^-20, the new eps <= 2^-40 + 2^-52 + 2^-72.
//
// The estimate rd(rd(D) * r) is then at most D/N and at least (D/N)(1 - eps - 2^-51),
// so it is short of D/N by less than 2^43 * (1.52 * 2^-44 + 2^-51) < 0.77 (third
// order, D < 2^64, N >= 2^21) or 2^38 * (2^-40 + 2^-50) < 0.26 (second order): less
// than 1 as needed. Below 2^21 the lanes divide.

#include "cipher/transformkernels.h"

#ifdef XR4_X86_KERNELS

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined vector
// and then warn about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include <algorithm>

#define XR4_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")))

namespace transformkernels {

namespace {

constexpr std::size_t kGroup = 64;
constexpr double kTwo64 = 18446744073709551616.0;
// 1.5 * 2^52: adding it to an integer of magnitude below 2^51 leaves that integer, in
// two's complement, in the low bits of the result.
constexpr double kMagic = 6755399441055744.0;
constexpr int kRoundDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
// The low bias b of the third-order step; see the top of the file.
constexpr double kOneMinusBias = 1.0 - 0x1p-44;
constexpr quint64 kThirdOrderModulus = quint64(1) << 21;
constexpr quint64 kSecondOrderModulus = quint64(1) << 26;

// How a lane's quotient estimate is found in a stretch of rounds.
enum class Estimate { Divide, ThirdOrder, SecondOrder };

struct Lanes
{
    __m512d remainderBits; // r' - N + kMagic, r' in [0, 2N)
    __mmask8 tooLarge;     // r' >= N
};

template <Estimate kHow>
XR4_AVX512 inline Lanes remainders(__m256i keys, __mmask8 negative, __m512d modulus, __m512d reciprocal)
{
    const __m512d magic = _mm512_set1_pd(kMagic);
    const __m512d key = _mm512_cvtepi32_pd(keys);
    const __m512d dividend = _mm512_mask_add_round_pd(key, negative, key, _mm512_set1_pd(kTwo64), kRoundDown);
    // q + kMagic, q the estimate rounded down (it is below 2^48).
    __m512d shifted;
    if constexpr (kHow == Estimate::Divide)
        shifted = _mm512_add_round_pd(_mm512_div_round_pd(dividend, modulus, kRoundDown), magic, kRoundDown);
    else
        shifted = _mm512_fmadd_round_pd(dividend, reciprocal, magic, kRoundDown);
    // q + 1 rather than q: the residual comes out N lower, so whether it reached N is
    // its sign, and no lane needs N + kMagic.
    const __m512d quotient = _mm512_sub_pd(shifted, _mm512_set1_pd(kMagic - 1.0));
    // 2^64 + kMagic is a double (kMagic is a multiple of 2^64's spacing), and so is the
    // exact result kMagic + r' - N - K of the fused step, which rounds only once.
    const __m512d wrap = _mm512_mask_blend_pd(negative, magic, _mm512_set1_pd(kTwo64 + kMagic));
    const __m512d bits = _mm512_add_pd(_mm512_fnmadd_pd(quotient, modulus, wrap), key);
    return Lanes { bits, _mm512_cmp_pd_mask(bits, magic, _CMP_GE_OQ) };
}

// Byte 0 of every 64-bit lane of a and b, a's first.
XR4_AVX512 inline __m512i lowBytes(__m512i a, __m512i b, __m512i index)
{
    return _mm512_permutex2var_epi8(a, index, b);
}

// r carried on to the lane's next modulus; see the top of the file.
template <Estimate kHow>
XR4_AVX512 inline __m512d nextReciprocal(__m512d reciprocal, __m512d modulus)
{
    if constexpr (kHow == Estimate::ThirdOrder) {
        const __m512d e = _mm512_fnmadd_round_pd(modulus, reciprocal, _mm512_set1_pd(kOneMinusBias), kRoundDown);
        const __m512d t = _mm512_fmadd_round_pd(e, e, e, kRoundDown);
        return _mm512_fmadd_round_pd(reciprocal, t, reciprocal, kRoundDown);
    } else {
        const __m512d e = _mm512_fnmadd_round_pd(modulus, reciprocal, _mm512_set1_pd(1.0), kRoundDown);
        return _mm512_fmadd_round_pd(reciprocal, e, reciprocal, kRoundDown);
    }
}

// What moves on from round to round.
struct Carried
{
    __m512i keys[4];
    __m512i steps[4];
    __m512d modulus[8];
    __m512i positions;  // i
    __m512i farther;    // N + i = S + 2i
};

struct Fixed
{
    __m512i index8;
    __m512i index16;
    __m512i index32;
};

template <Estimate kHow>
XR4_AVX512 void rounds(Carried& carried, const Fixed& fixed, unsigned char* data, std::size_t size)
{
    // Copies, so that the loop keeps every vector in a register; the inner loops are
    // unrolled for the same reason.
    __m512i keys[4];
    __m512i steps[4];
    __m512d modulus[8];
    __m512d reciprocal[8];
    for (int v = 0; v < 4; ++v) {
        keys[v] = carried.keys[v];
        steps[v] = carried.steps[v];
    }
    for (int v = 0; v < 8; ++v) {
        modulus[v] = carried.modulus[v];
        reciprocal[v] = kHow == Estimate::Divide ? modulus[v]
                                                 : _mm512_div_round_pd(_mm512_set1_pd(1.0), modulus[v], kRoundDown);
    }
    __m512i positions = carried.positions;
    const __m512i index8 = fixed.index8;
    const __m512i index16 = fixed.index16;
    const __m512i index32 = fixed.index32;
    __m512i farther = carried.farther;
    const __m512i stepGrowth = _mm512_set1_epi32(64 * 64);
    const __m512i positionGrowth = _mm512_set1_epi8(64);
    const __m512d modulusGrowth = _mm512_set1_pd(64.0);

    for (std::size_t offset = 0; offset < size; offset += kGroup) {
        Lanes lanes[8];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __mmask16 negative = _mm512_movepi32_mask(keys[v]);
            lanes[2 * v] = remainders<kHow>(_mm512_castsi512_si256(keys[v]), static_cast<__mmask8>(negative),
                                            modulus[2 * v], reciprocal[2 * v]);
            lanes[2 * v + 1] = remainders<kHow>(_mm512_extracti64x4_epi64(keys[v], 1),
                                                static_cast<__mmask8>(negative >> 8), modulus[2 * v + 1],
                                                reciprocal[2 * v + 1]);
            keys[v] = _mm512_add_epi32(keys[v], steps[v]);
            steps[v] = _mm512_add_epi32(steps[v], stepGrowth);
        }
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v) {
            modulus[v] = _mm512_add_pd(modulus[v], modulusGrowth);
            if constexpr (kHow != Estimate::Divide)
                reciprocal[v] = nextReciprocal<kHow>(reciprocal[v], modulus[v]);
        }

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
        // The keystream byte is r + i: r = r' - N when r' >= N, else r' - N + N.
        const __m512i addend = _mm512_mask_mov_epi8(farther, tooLarge, positions);
        const __m512i keystream = _mm512_add_epi8(residuals, addend);
        positions = _mm512_add_epi8(positions, positionGrowth);
        farther = _mm512_add_epi8(farther, _mm512_add_epi8(positionGrowth, positionGrowth));

        unsigned char* bytes = data + offset;
        _mm512_storeu_si512(bytes, _mm512_xor_si512(_mm512_loadu_si512(bytes), keystream));
    }

    for (int v = 0; v < 4; ++v) {
        carried.keys[v] = keys[v];
        carried.steps[v] = steps[v];
    }
    for (int v = 0; v < 8; ++v)
        carried.modulus[v] = modulus[v];
    carried.positions = positions;
    carried.farther = farther;
}

// Of left bytes, the whole rounds it takes lane 0's modulus to reach bound.
std::size_t roundsBelow(quint64 modulus, quint64 bound, std::size_t left)
{
    if (modulus >= bound)
        return 0;
    const quint64 needed = (bound - modulus + kGroup - 1) / kGroup * kGroup;
    return static_cast<std::size_t>(std::min<quint64>(needed, left));
}

XR4_AVX512 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;

    alignas(64) quint32 keyLanes[4][16];
    alignas(64) quint32 stepLanes[4][16];
    alignas(64) double modulusLanes[8][8];
    alignas(64) unsigned char positionBytes[64];
    alignas(64) unsigned char fartherBytes[64];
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
        fartherBytes[lane] = static_cast<unsigned char>(firstModulus + 2 * lane + state.position);
        pickEvery8th[lane] = static_cast<unsigned char>(lane < 8 ? 8 * lane : (lane < 16 ? 64 + 8 * (lane - 8) : 0));
        pick16[lane] = static_cast<unsigned char>(lane < 16 ? lane : (lane < 32 ? 64 + lane - 16 : 0));
        pick32[lane] = static_cast<unsigned char>(lane < 32 ? lane : 64 + lane - 32);
    }

    Carried carried;
    for (int v = 0; v < 4; ++v) {
        carried.keys[v] = _mm512_load_si512(keyLanes[v]);
        carried.steps[v] = _mm512_load_si512(stepLanes[v]);
    }
    for (int v = 0; v < 8; ++v)
        carried.modulus[v] = _mm512_load_pd(modulusLanes[v]);
    carried.positions = _mm512_load_si512(positionBytes);
    carried.farther = _mm512_load_si512(fartherBytes);
    const Fixed fixed { _mm512_load_si512(pickEvery8th), _mm512_load_si512(pick16), _mm512_load_si512(pick32) };

    std::size_t done = roundsBelow(firstModulus, kThirdOrderModulus, size);
    rounds<Estimate::Divide>(carried, fixed, data, done);
    const std::size_t thirdOrder = roundsBelow(firstModulus + done, kSecondOrderModulus, size - done);
    rounds<Estimate::ThirdOrder>(carried, fixed, data + done, thirdOrder);
    done += thirdOrder;
    rounds<Estimate::SecondOrder>(carried, fixed, data + done, size - done);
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
