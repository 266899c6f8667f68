#pragma once

// The keystream of the format. Each byte at position i of a plain file of S bytes is
// XORed with ((K as unsigned 64-bit) mod (S + i) + i) mod 256, where the signed 32-bit
// running key K starts at the numeric key and moves on by (S + i - 1) after every byte.

#include <QtGlobal>

#include <cstddef>
#include <vector>

struct TransformState
{
    qint32 runningKey = 0; // K, wraps modulo 2^32
    quint64 modulus = 0;   // N = S + position
    quint64 position = 0;  // only its low byte enters the keystream

    // The state at the start of a file of plainSize bytes.
    static TransformState start(qint32 numericKey, quint64 plainSize);
    // The state at any position, by the closed form: no need to step through the file.
    static TransformState at(qint32 numericKey, quint64 plainSize, quint64 position);
};

// The definition, one byte at a time.
[[nodiscard]] quint8 transformByte(quint8 byte, TransformState& state);

// Transforms size bytes in place and moves the state on by size; the same bytes as
// transformByte on each of them in order.
void transformBlock(TransformState& state, unsigned char* data, std::size_t size);

// The ways transformBlock can run; all give the same bytes. The fastest one this
// processor supports (AVX-512, else AVX2, else SSE2, else portable) is chosen once;
// XR4_TRANSFORM=portable|sse2|avx2|avx512 in the environment asks for another (ignored
// when the processor cannot run it).
enum class TransformPath { Portable, Sse2, Avx2, Avx512 };

[[nodiscard]] TransformPath activeTransformPath();
// Every path this processor runs, slowest first.
[[nodiscard]] std::vector<TransformPath> supportedTransformPaths();
// Makes transformBlock use the path from now on; false (and nothing changes) when this
// processor cannot run it. For tests and benchmarks.
[[nodiscard]] bool setTransformPath(TransformPath path);
[[nodiscard]] const char* transformPathName(TransformPath path);
// transformBlock through the named path, whatever is active; the path must be supported.
void transformBlockWith(TransformPath path, TransformState& state, unsigned char* data, std::size_t size);
