// Hashes one file with GetFileMd5String several times and prints the digest text
// and the best throughput: "digest <text>" and "mib_per_s <figure>".
#include "core/md5.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: md5_bench FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    struct stat info {};
    if (stat(argv[1], &info) != 0 || info.st_size == 0) {
        std::fprintf(stderr, "md5_bench: cannot use %s\n", argv[1]);
        return 2;
    }
    // The bench files have ASCII names: a plain widening is enough here.
    const std::string narrow = argv[1];
    const std::wstring path(narrow.begin(), narrow.end());

    double best = 0;
    std::wstring text;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        text = keltinst::core::GetFileMd5String(path);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double rate = static_cast<double>(info.st_size) / (1024.0 * 1024.0) / elapsed.count();
        if (rate > best)
            best = rate;
    }
    std::printf("digest %ls\nmib_per_s %.1f\n", text.c_str(), best);
    return text.empty() ? 1 : 0;
}
