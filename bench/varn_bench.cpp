// varn_bench: Google Benchmark micro-benchmarks of the storage, editing and file layers on
// generated documents (bench/textgen.h) of 1 MB, 100 MB and 1 GB. Choose the sizes with
// --varn_sizes_mb=1,100,1000 (default: all three); the test suite runs 1 MB only.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textgen.h"

namespace {

using varn_bench::TextForm;
using varn_bench::TextGenerator;

constexpr uint64_t kMb = 1000000;

// ---- Text -----------------------------------------------------------------------------

// How fast the benchmarks' own documents are made: the floor under every "load" figure.
void BM_GenerateText(benchmark::State& state, uint64_t sizeMb) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        TextGenerator gen(TextForm::kLf, sizeMb * kMb);
        size_t n;
        while ((n = gen.Next(buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// ---- Registration ---------------------------------------------------------------------

// Parses "1,100,1000"; answers false on anything else.
bool ParseSizes(const char* text, std::vector<uint64_t>* sizes) {
    sizes->clear();
    const char* p = text;
    while (*p) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (errno != 0 || end == p || v == 0 || v > 100000) return false;
        sizes->push_back(v);
        p = end;
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return !sizes->empty();
}

void RegisterAll(const std::vector<uint64_t>& sizes) {
    for (uint64_t mb : sizes) {
        const std::string suffix = "/" + std::to_string(mb) + "MB";
        benchmark::RegisterBenchmark(("GenerateText" + suffix).c_str(), BM_GenerateText, mb)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes = {1, 100, 1000};
    // Take our own flag out before Google Benchmark sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* flag = "--varn_sizes_mb=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            if (!ParseSizes(argv[i] + std::strlen(flag), &sizes)) {
                std::fprintf(stderr, "varn_bench: bad %s (want sizes in MB, e.g. 1,100,1000)\n",
                             argv[i]);
                return 2;
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    RegisterAll(sizes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
