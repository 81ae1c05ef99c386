#pragma once

#include <chrono>
#include <cstdint>

namespace quorvin {

// The millisecond tick counter the conversion is timed with; wraps after
// 2^32 ms.
inline std::uint32_t TickCount() {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The whole seconds between two readings of TickCount, taken modulo 2^32.
constexpr std::uint32_t ElapsedSeconds(std::uint32_t start, std::uint32_t end) {
    return (end - start) / 1000u;
}

} // namespace quorvin
