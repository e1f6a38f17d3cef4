// varn_textgen: writes the benchmarks' generated text to a file, for bench/compare.sh.
//   varn_textgen FORM SIZE_BYTES OUT   FORM is lf, crlf, line or utf8
//   varn_textgen words                 prints the frequent, replacement and rare words
#include "textgen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    using namespace varn_bench;
    if (argc == 2 && std::strcmp(argv[1], "words") == 0) {
        std::printf("%s %s %s\n", kFrequentWord, kReplacementWord, kRareWord);
        return 0;
    }
    TextForm form;
    if (argc != 4 || !ParseTextForm(argv[1], &form)) {
        std::fprintf(stderr, "usage: varn_textgen lf|crlf|line|utf8 SIZE_BYTES OUT\n"
                             "       varn_textgen words\n");
        return 2;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "varn_textgen: bad size '%s'\n", argv[2]);
        return 2;
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::fprintf(stderr, "varn_textgen: cannot create %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    TextGenerator gen(form, size);
    std::vector<char> buffer(1 << 20);
    size_t n;
    bool ok = true;
    while (ok && (n = gen.Next(buffer.data(), buffer.size())) > 0)
        ok = std::fwrite(buffer.data(), 1, n, out) == n;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "varn_textgen: writing %s failed\n", argv[3]);
        return 1;
    }
    return 0;
}
