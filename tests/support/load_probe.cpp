// Loads one picture file, as the window does (or with --any first, as
// quorvin-cli --any-size does), and prints what came of it on
// one line: "WxH decoded|size-only hash damage:REASON peak_kb:N" (-1 under
// AddressSanitizer), or
// "error: MESSAGE". The hash covers every pixel word, so two runs that print
// the same line decoded the same pixels. Tests run it as a child process to
// measure the peak memory of a load and to load under different heap states.
#include "common/Errors.h"
#include "intake/PictureLoader.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv) {
    const bool any = argc == 3 && std::string_view(argv[1]) == "--any";
    if (argc != 2 && !any) {
        std::fprintf(stderr, "usage: load_probe [--any] PICTURE\n");
        return 2;
    }
    try {
        const quorvin::Picture picture =
            any ? quorvin::LoadAnyPicture(argv[2], {.largestSide = quorvin::kLargestAnySide})
                : quorvin::LoadPicture(argv[1]);
        std::uint64_t hash = 14695981039346656037u; // FNV-1a
        const quorvin::PixelRows rows = picture.Rows();
        for (int y = 0; y < rows.height; ++y)
            for (int x = 0; x < rows.width; ++x)
                hash = (hash ^ rows.Row(y)[x]) * 1099511628211u;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
#if defined(__SANITIZE_ADDRESS__)
        usage.ru_maxrss = -1; // the sanitizer's shadow memory is not the loader's
#endif
        std::printf("%dx%d %s %016llx damage:%s peak_kb:%ld\n", picture.Width(), picture.Height(),
                    picture.Decoded() ? "decoded" : "size-only",
                    static_cast<unsigned long long>(hash), picture.damage.c_str(), usage.ru_maxrss);
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
    }
    return 0;
}
