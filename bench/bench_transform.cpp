// Transform throughput per path on 4 KiB, 1 MiB and 256 MiB buffers. The buffers are
// windows of a 1 GiB file (its first 64 KiB only ever take the byte-wise loop, so a
// window from the start would measure that instead); "bytewise" is transformByte one
// byte at a time, the definition itself.

#include "cipher/transform.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr quint64 kFileSize = quint64(1) << 30;
constexpr qint32 kKey = 1234567891;

void byteWise(benchmark::State& run)
{
    const auto size = static_cast<std::size_t>(run.range(0));
    std::vector<unsigned char> data(size, 0x5a);
    for (auto _ : run) {
        TransformState state = TransformState::at(kKey, kFileSize, kFileSize / 3);
        for (unsigned char& byte : data)
            byte = transformByte(byte, state);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(static_cast<int64_t>(run.iterations()) * static_cast<int64_t>(size));
}

void block(benchmark::State& run, TransformPath path)
{
    const auto size = static_cast<std::size_t>(run.range(0));
    std::vector<unsigned char> data(size, 0x5a);
    for (auto _ : run) {
        TransformState state = TransformState::at(kKey, kFileSize, kFileSize / 3);
        transformBlockWith(path, state, data.data(), size);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(static_cast<int64_t>(run.iterations()) * static_cast<int64_t>(size));
}

void sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(4 << 10)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("bytewise", byteWise)->Apply(sizes);
    for (const TransformPath path : supportedTransformPaths()) {
        benchmark::RegisterBenchmark(transformPathName(path), [path](benchmark::State& run) { block(run, path); })
            ->Apply(sizes);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
