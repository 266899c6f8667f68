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

#if defined(__x86_64__) || defined(__i386__)
#define XR4_X86_KERNELS 1
void sse2(TransformState& state, unsigned char* data, std::size_t size);
void avx2(TransformState& state, unsigned char* data, std::size_t size);
void avx512(TransformState& state, unsigned char* data, std::size_t size);
#endif

} // namespace transformkernels
