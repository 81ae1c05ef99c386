#pragma once

#include <string_view>

namespace quorvin {

inline constexpr int kSideGranule = 8;
inline constexpr int kLargestSide = 1024;

// Texts of the three texture rules: message box text, caption, log line.
struct RuleText {
    std::string_view message;
    std::string_view caption;
    std::string_view log;
};
inline constexpr RuleText kNotSquare{
    "It may not works caused difference of texture width and height", "warnning!",
    "Warnning::Diff.Image.Size"};
inline constexpr RuleText kNotGranule{"It must be mutiply of 8th , texture width and height",
                                      "error!", "Fail::Diff.Image.Size"};
inline constexpr RuleText kTooLarge{"It overed maximum size of texture width or height !", "error!",
                                    "Fail::WrongSize"};

// Outcome of the size tests, run in this order: the square test only warns;
// the granule test is reported before the size test.
struct SizeVerdict {
    bool notSquare = false;
    const RuleText* failure = nullptr; // &kNotGranule, &kTooLarge or none

    bool Accepted() const { return failure == nullptr; }
};

constexpr SizeVerdict CheckTextureSize(int width, int height) {
    SizeVerdict v;
    v.notSquare = width != height;
    if (width % kSideGranule != 0 || height % kSideGranule != 0)
        v.failure = &kNotGranule;
    else if (width > kLargestSide || height > kLargestSide)
        v.failure = &kTooLarge;
    return v;
}

} // namespace quorvin
