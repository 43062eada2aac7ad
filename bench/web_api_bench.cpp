// The page's C interface (web/src/zunweb.h) compiled natively: the same calls the page's
// WebAssembly makes, timed on the same files, for bench/web_bench.mjs to set beside the
// times in Chromium. Prints one JSON object: per file, the median of `rounds` decodes in
// milliseconds, the files' rounds interleaved.
//
//   web_api_bench ROUNDS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/src/zunweb.h"

extern "C" void zunweb_progress(uint32_t, uint32_t) {}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
        return 1;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::vector<double>> times(files.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t f = 0; f < files.size(); ++f) {
            const auto start = std::chrono::steady_clock::now();
            ZunWebResult* result = zunweb_decode(files[f].data(), static_cast<uint32_t>(files[f].size()), "bench");
            const auto end = std::chrono::steady_clock::now();
            if (zunweb_ok(result) == 0) {
                std::fprintf(stderr, "%s: %s\n", argv[2 + f], zunweb_message(result));
                return 1;
            }
            zunweb_free(result);
            times[f].push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    std::printf("{");
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<double>& t = times[f];
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        std::printf("%s\"%s\": %.4f", f == 0 ? "" : ", ", argv[2 + f], t[t.size() / 2]);
    }
    std::printf("}\n");
    return 0;
}
