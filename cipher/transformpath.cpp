/*
 * Chooses which kernel transformBlock runs, and lets tests and benchmarks switch it. supported
 * asks the running processor for the extensions a path needs, and kernelOf maps a path to its
 * function. chosenAtStart takes the last supported entry of kAllPaths, unless XR4_TRANSFORM names
 * another supported one. The choice lives in a function-local static Active, built on first use,
 * whose atomic kernel pointer transformBlock loads on every call.
 */
#include "cipher/transform.h"
#include "cipher/transformkernels.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace {

using Kernel = void (*)(TransformState&, unsigned char*, std::size_t);

bool supported(TransformPath path)
{
    switch (path) {
    case TransformPath::Portable:
        return true;
#ifdef XR4_X86_KERNELS
    case TransformPath::Sse2:
        return __builtin_cpu_supports("sse2");
    case TransformPath::Avx2:
        // The AVX2 kernel also needs fused multiply-add, which is reported as a separate feature.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case TransformPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512vbmi");
#else
    case TransformPath::Sse2:
    case TransformPath::Avx2:
    case TransformPath::Avx512:
        return false;
#endif
    }
    return false;
}

Kernel kernelOf(TransformPath path)
{
    switch (path) {
#ifdef XR4_X86_KERNELS
    case TransformPath::Sse2:
        return transformkernels::sse2;
    case TransformPath::Avx2:
        return transformkernels::avx2;
    case TransformPath::Avx512:
        return transformkernels::avx512;
#else
    case TransformPath::Sse2:
    case TransformPath::Avx2:
    case TransformPath::Avx512:
#endif
    case TransformPath::Portable:
        break;
    }
    // Portable and, on builds without the x86 kernels, every vector path end here at the portable
    // loop.
    return transformkernels::portable;
}

constexpr TransformPath kAllPaths[] = { TransformPath::Portable, TransformPath::Sse2, TransformPath::Avx2,
                                        TransformPath::Avx512 };

TransformPath chosenAtStart()
{
    // Every path outruns the one before it: the SSE2 kernel leaves to the portable loop
    // the moduli where it would not.
    TransformPath best = TransformPath::Portable;
    for (const TransformPath path : kAllPaths) {
        if (supported(path))
            best = path;
    }
    // The name is compared after trimming and lowering, so " AVX2 " selects avx2; an unknown or
    // unsupported name leaves best.
    const QByteArray wanted = qgetenv("XR4_TRANSFORM").trimmed().toLower();
    for (const TransformPath path : kAllPaths) {
        if (wanted == transformPathName(path) && supported(path))
            return path;
    }
    return best;
}

struct Active
{
    std::atomic<TransformPath> path;
    // path is declared first, so it is initialized first, and kernel is built from the path just
    // chosen.
    std::atomic<Kernel> kernel;
    Active()
        : path(chosenAtStart())
        , kernel(kernelOf(path.load()))
    {
    }
};

Active& active()
{
    // Built once on the first call; C++11 makes that initialization thread-safe.
    static Active instance;
    return instance;
}

} // namespace

const char* transformPathName(TransformPath path)
{
    switch (path) {
    case TransformPath::Portable:
        return "portable";
    case TransformPath::Sse2:
        return "sse2";
    case TransformPath::Avx2:
        return "avx2";
    case TransformPath::Avx512:
        return "avx512";
    }
    return "portable";
}

TransformPath activeTransformPath()
{
    return active().path.load(std::memory_order_relaxed);
}

std::vector<TransformPath> supportedTransformPaths()
{
    std::vector<TransformPath> paths;
    for (const TransformPath path : kAllPaths) {
        if (supported(path))
            paths.push_back(path);
    }
    return paths;
}

bool setTransformPath(TransformPath path)
{
    if (!supported(path))
        return false;
    // The two relaxed stores are not ordered, so a concurrent call may pair the new kernel with
    // the old path; every kernel gives the same bytes.
    active().kernel.store(kernelOf(path), std::memory_order_relaxed);
    active().path.store(path, std::memory_order_relaxed);
    return true;
}

void transformBlockWith(TransformPath path, TransformState& state, unsigned char* data, std::size_t size)
{
    // An unsupported path falls back to portable instead of running instructions the processor
    // lacks.
    kernelOf(supported(path) ? path : TransformPath::Portable)(state, data, size);
}

void transformBlock(TransformState& state, unsigned char* data, std::size_t size)
{
    // A relaxed load is enough here, because whichever stored kernel it sees transforms the bytes
    // identically.
    active().kernel.load(std::memory_order_relaxed)(state, data, size);
}
