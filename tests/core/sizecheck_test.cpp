/*
 * Checks CheckTextureSize against a table of sizes, where each case gives the expected not-square
 * flag and the first rule that fails, or null when none does. 1030x1030 fails as not a granule
 * while 1032x1032 fails as too large, which shows the granule rule is checked before the size
 * limit. 0x0 passes both rules.
 */
#include "intake/SizeCheck.h"

#include <gtest/gtest.h>

#include <array>

using namespace quorvin;

TEST(SizeCheck, RulesRunInOrder) {
    struct Case {
        int w, h;
        bool notSquare;
        const RuleText* failure;
    };
    const std::array cases{
        Case{8, 8, false, nullptr},
        Case{64, 32, true, nullptr},
        Case{64, 30, true, &kNotGranule},
        Case{30, 64, true, &kNotGranule},
        Case{1024, 1024, false, nullptr},
        Case{1032, 1032, false, &kTooLarge},
        Case{1030, 1030, false, &kNotGranule},
        Case{2048, 1024, true, &kTooLarge},
        Case{0, 0, false, nullptr},
    };
    for (const auto& [w, h, notSquare, failure] : cases) {
        const SizeVerdict v = CheckTextureSize(w, h);
        EXPECT_EQ(v.notSquare, notSquare) << w << "x" << h;
        EXPECT_EQ(v.failure, failure) << w << "x" << h;
    }
}
