#pragma once

// The ways of running transformBlock, each exact to the byte. Only the dispatcher and
// the kernels include this. Everything here is defined in files built for the baseline
// processor, so no shared code is ever compiled with instructions it cannot run.

#include "cipher/transform.h"

#include <cstddef>

namespace transformkernels {

// The definition, a 64-bit remainder per byte; runs anywhere, any modulus.
void portable(TransformState& state, unsigned char* data, std::size_t size);

// Moves the state on by count bytes through the closed form of the step.
void advance(TransformState& state, quint64 count);

// How many of size bytes, in whole groups of groupBytes, the vector loop can take from
// this state on: the quotient estimate is exact only for moduli in
// [kMinVectorModulus, kMaxVectorModulus).
[[nodiscard]] std::size_t vectorSpan(const TransformState& state, std::size_t size, std::size_t groupBytes);
// How many bytes the portable loop takes before vectorSpan can be non-zero again (all
// of them when it never can).
[[nodiscard]] std::size_t scalarSpan(const TransformState& state, std::size_t size, std::size_t groupBytes);

// Runs a vector kernel over every span where it is exact and the portable loop over the
// rest, in order, until size bytes are done.
using VectorRun = void (*)(TransformState& state, unsigned char* data, std::size_t size);
void runWithPortableGaps(TransformState& state, unsigned char* data, std::size_t size, std::size_t groupBytes,
                         VectorRun run);

// Below this the quotient of a negative key is too large for a double estimate within
// one of the truth; above the other the residual no longer fits a double's mantissa.
constexpr quint64 kMinVectorModulus = quint64(1) << 16;
constexpr quint64 kMaxVectorModulus = quint64(1) << 49;

// The kernels with a fused multiply-add find the remainder of the sign-extended key D
// by N from an estimate x of D/N: adding 1.5 * 2^52 (within the multiply-add where
// x = D*r) rounds it to Q = rint(x), and |x - D/N| < 1/2 makes Q the floor q of D/N or
// q + 1, so D - Q*N lies in [-N, N) and is the remainder itself or the remainder less
// N. (D < 2^64, rounded to nearest as a double: relative error u = 2^-53 at most.)
//
// Dividing for x every round would bound those loops by the divider, so from
// kThirdOrderModulus on the first vector of lanes keeps r = (1 - eps)/N and carries it
// by multiply-adds alone to its moduli of the next round and to the other lanes'
// moduli of the same round, all some N' = N + s with 0 < s <= 64. Only the first
// vector's r is ever carried on, so the bounds below hold for every lane. With
// e = 1 - N'*r = eps - (s/N)(1 - eps), so |e| <= s/N + |eps|:
//   second order  r' = r + r*e          gives N'*r' = 1 - e^2 before rounding,
//   third order   r' = r + r*(e + e^2)  gives N'*r' = 1 - e^3,
// and the roundings (every step rounds to nearest) add at most u(1 + 2.1|e|) to
// |1 - N'*r'|. Each stretch of rounds starts from a divide, |eps| <= u.
//  - Third order, N >= 2^21: s/N <= 2^-15, so |eps| stays below 2^-45 * 1.004; as
//    D/N < 2^43, |x - D/N| <= (D/N)(|eps| + u + u|eps|) < 0.26.
//  - Second order, N >= 2^26: s/N <= 2^-20 and |eps| < 2^-44.99 on entry, so |eps|
//    stays below 2^-40 * 1.0003; as D/N < 2^38, |x - D/N| < 0.26.
//  - Below 2^21 the lanes divide: x = D/N with two roundings, D/N < 2^48, error < 1/16.
constexpr quint64 kThirdOrderModulus = quint64(1) << 21;
constexpr quint64 kSecondOrderModulus = quint64(1) << 26;

// How a kernel finds a lane's estimate during a stretch of rounds.
enum class Estimate { Divide, ThirdOrder, SecondOrder };

// Of size bytes (whole rounds of groupBytes), how many the kernel takes, in whole
// rounds, before lane 0's modulus reaches bound.
[[nodiscard]] std::size_t roundsBelow(quint64 modulus, quint64 bound, std::size_t size, std::size_t groupBytes);

#if defined(__x86_64__) || defined(__i386__)
#define XR4_X86_KERNELS 1
void sse2(TransformState& state, unsigned char* data, std::size_t size);
void avx2(TransformState& state, unsigned char* data, std::size_t size);
void avx512(TransformState& state, unsigned char* data, std::size_t size);
#endif

} // namespace transformkernels
