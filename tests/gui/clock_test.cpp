/*
 * Tests ElapsedSeconds on wrapping 32-bit tick counts.
 */
#include "ui/Clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ios>

using namespace quorvin;

TEST(Clock, ElapsedSecondsAcrossTheWrap) {
    struct Case {
        std::uint32_t start, end, seconds;
    };
    // The difference wraps modulo 2^32 and is truncated to whole thousands: 0xFFFFFF00 to 0x400 is
    // 256 + 1024 = 1280 ticks, so 1 second; 1000 to 0 is 4294966296 ticks, so 4294966.
    constexpr std::array cases{
        Case{0xFFFFFF00u, 0x00000400u, 1},
        Case{0xFFFFFFFFu, 999u, 1},
        Case{0, 999, 0},
        Case{0, 1000, 1},
        Case{5, 5, 0},
        Case{1000, 0, 4294966},
        Case{0x80000000u, 0x7FFFFFFFu, 4294967},
    };
    for (const auto& [start, end, seconds] : cases)
        EXPECT_EQ(ElapsedSeconds(start, end), seconds) << std::hex << start << " " << end;
}
