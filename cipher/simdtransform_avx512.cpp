// The transform with 512-bit vectors: 64 positions per round, 8 double lanes per vector.
//
// Each lane finds Y = D - Q*N + 1.5 * 2^52 with Q the floor of D/N or one more (see
// transformkernels.h for the estimate and the moduli where a lane divides or carries a
// reciprocal). B - Q*N is exact through a fused multiply-add (B is 2^64 + 1.5 * 2^52
// for a negative key, else 1.5 * 2^52), and adding K is exact too. Whether N is to be
// added back is the sign of D - Q*N, applied to the packed low bytes.

#include "cipher/transformkernels.h"

#ifdef XR4_X86_KERNELS

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined vector
// and then warn about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#define XR4_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")))

namespace transformkernels {

namespace {

constexpr std::size_t kGroup = 64;
constexpr double kTwo64 = 18446744073709551616.0;
// 1.5 * 2^52: adding it to an integer of magnitude below 2^51 leaves that integer, in
// two's complement, in the low bits of the result.
constexpr double kMagic = 6755399441055744.0;

struct Lanes
{
    __m512d remainderBits; // Y, D - Q*N + kMagic, D - Q*N in [-N, N)
    __mmask8 reduced;      // D - Q*N >= 0: the remainder itself
};

template <Estimate kHow>
XR4_AVX512 inline Lanes remainders(__m256i keys, __mmask8 negative, __m512d modulus, __m512d reciprocal)
{
    const __m512d magic = _mm512_set1_pd(kMagic);
    const __m512d key = _mm512_cvtepi32_pd(keys);
    const __m512d dividend = _mm512_mask_add_pd(key, negative, key, _mm512_set1_pd(kTwo64));
    // Q + kMagic, rounded to nearest in the same step (Q is below 2^49).
    __m512d shifted;
    if constexpr (kHow == Estimate::Divide)
        shifted = _mm512_add_pd(_mm512_div_pd(dividend, modulus), magic);
    else
        shifted = _mm512_fmadd_pd(dividend, reciprocal, magic);
    const __m512d quotient = _mm512_sub_pd(shifted, magic);
    // 2^64 + kMagic is a double (kMagic is a multiple of 2^64's spacing), and so is the
    // exact result kMagic + D - Q*N - K of the fused step, which rounds only once.
    const __m512d wrap = _mm512_mask_blend_pd(negative, magic, _mm512_set1_pd(kTwo64 + kMagic));
    const __m512d bits = _mm512_add_pd(_mm512_fnmadd_pd(quotient, modulus, wrap), key);
    return Lanes { bits, _mm512_cmp_pd_mask(bits, magic, _CMP_GE_OQ) };
}

// Byte 0 of every 64-bit lane of a and b, a's first.
XR4_AVX512 inline __m512i lowBytes(__m512i a, __m512i b, __m512i index)
{
    return _mm512_permutex2var_epi8(a, index, b);
}

// r carried on to a modulus at most 64 higher; see transformkernels.h.
template <Estimate kHow>
XR4_AVX512 inline __m512d nextReciprocal(__m512d reciprocal, __m512d modulus)
{
    if constexpr (kHow == Estimate::Divide)
        return reciprocal;
    const __m512d e = _mm512_fnmadd_pd(modulus, reciprocal, _mm512_set1_pd(1.0));
    if constexpr (kHow == Estimate::ThirdOrder)
        return _mm512_fmadd_pd(reciprocal, _mm512_fmadd_pd(e, e, e), reciprocal);
    else
        return _mm512_fmadd_pd(reciprocal, e, reciprocal);
}

// What moves on from round to round.
struct Carried
{
    __m512i keys[4];
    __m512i steps;    // of keys[0]; keys[v] moves on by 1024v more
    __m512d modulus;  // of lanes 0..7; vector v's are 8v more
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
    for (int v = 0; v < 4; ++v)
        keys[v] = carried.keys[v];
    __m512i steps = carried.steps;
    __m512d modulus = carried.modulus;
    // Of lanes 0..7; the other vectors' come from it in each round.
    __m512d reciprocal = kHow == Estimate::Divide ? modulus : _mm512_div_pd(_mm512_set1_pd(1.0), modulus);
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
            const __m512d lowModulus = _mm512_add_pd(modulus, _mm512_set1_pd(16.0 * v));
            const __m512d highModulus = _mm512_add_pd(modulus, _mm512_set1_pd(16.0 * v + 8.0));
            const __m512d lowReciprocal = v == 0 ? reciprocal : nextReciprocal<kHow>(reciprocal, lowModulus);
            const __m512d highReciprocal = nextReciprocal<kHow>(reciprocal, highModulus);
            lanes[2 * v] = remainders<kHow>(_mm512_castsi512_si256(keys[v]), static_cast<__mmask8>(negative),
                                            lowModulus, lowReciprocal);
            lanes[2 * v + 1] = remainders<kHow>(_mm512_extracti64x4_epi64(keys[v], 1),
                                                static_cast<__mmask8>(negative >> 8), highModulus, highReciprocal);
            keys[v] = _mm512_add_epi32(keys[v], _mm512_add_epi32(steps, _mm512_set1_epi32(1024 * v)));
        }
        steps = _mm512_add_epi32(steps, stepGrowth);
        modulus = _mm512_add_pd(modulus, modulusGrowth);
        reciprocal = nextReciprocal<kHow>(reciprocal, modulus);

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

        const __mmask16 reduced01 = _mm512_kunpackb(lanes[1].reduced, lanes[0].reduced);
        const __mmask16 reduced23 = _mm512_kunpackb(lanes[3].reduced, lanes[2].reduced);
        const __mmask16 reduced45 = _mm512_kunpackb(lanes[5].reduced, lanes[4].reduced);
        const __mmask16 reduced67 = _mm512_kunpackb(lanes[7].reduced, lanes[6].reduced);
        const __mmask64 reduced = _mm512_kunpackd(_mm512_kunpackw(reduced67, reduced45),
                                                  _mm512_kunpackw(reduced23, reduced01));
        // The keystream byte is (remainder + i) mod 256: Y + i where D - Q*N is the
        // remainder, else Y + N + i.
        const __m512i addend = _mm512_mask_mov_epi8(farther, reduced, positions);
        const __m512i keystream = _mm512_add_epi8(residuals, addend);
        positions = _mm512_add_epi8(positions, positionGrowth);
        farther = _mm512_add_epi8(farther, _mm512_add_epi8(positionGrowth, positionGrowth));

        unsigned char* bytes = data + offset;
        _mm512_storeu_si512(bytes, _mm512_xor_si512(_mm512_loadu_si512(bytes), keystream));
    }

    for (int v = 0; v < 4; ++v)
        carried.keys[v] = keys[v];
    carried.steps = steps;
    carried.modulus = modulus;
    carried.positions = positions;
    carried.farther = farther;
}

XR4_AVX512 void run(TransformState& state, unsigned char* data, std::size_t size)
{
    const quint64 firstModulus = state.modulus;

    alignas(64) quint32 keyLanes[4][16];
    alignas(64) quint32 stepLanes[16];
    alignas(64) double modulusLanes[8];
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
        if (lane < 16)
            stepLanes[lane] = static_cast<quint32>(64 * (firstModulus + lane) + 1952);
        if (lane < 8)
            modulusLanes[lane] = static_cast<double>(firstModulus + lane);
        positionBytes[lane] = static_cast<unsigned char>(state.position + lane);
        fartherBytes[lane] = static_cast<unsigned char>(firstModulus + 2 * lane + state.position);
        pickEvery8th[lane] = static_cast<unsigned char>(lane < 8 ? 8 * lane : (lane < 16 ? 64 + 8 * (lane - 8) : 0));
        pick16[lane] = static_cast<unsigned char>(lane < 16 ? lane : (lane < 32 ? 64 + lane - 16 : 0));
        pick32[lane] = static_cast<unsigned char>(lane < 32 ? lane : 64 + lane - 32);
    }

    Carried carried;
    for (int v = 0; v < 4; ++v)
        carried.keys[v] = _mm512_load_si512(keyLanes[v]);
    carried.steps = _mm512_load_si512(stepLanes);
    carried.modulus = _mm512_load_pd(modulusLanes);
    carried.positions = _mm512_load_si512(positionBytes);
    carried.farther = _mm512_load_si512(fartherBytes);
    const Fixed fixed { _mm512_load_si512(pickEvery8th), _mm512_load_si512(pick16), _mm512_load_si512(pick32) };

    std::size_t done = roundsBelow(firstModulus, kThirdOrderModulus, size, kGroup);
    rounds<Estimate::Divide>(carried, fixed, data, done);
    const std::size_t thirdOrder = roundsBelow(firstModulus + done, kSecondOrderModulus, size - done, kGroup);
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
