#pragma once

// Small helpers the core and command-line tests share: a picture held as
// 0xAARRGGBB words, and C text filled from a pattern.

#include "common/PixelRows.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testpics {

// w x h pixels as 0xAARRGGBB words, rows from the top, packed.
struct Pic {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    quorvin::PixelRows Rows() const {
        return {w, h, reinterpret_cast<const std::uint8_t*>(px.data()), std::ptrdiff_t(w) * 4};
    }
};

inline // `pattern` with each "{}" replaced by the next of `args`.
    std::string
    Fill(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string text;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "{}" && arg != args.end()) {
            text.append(*arg++);
            ++i;
        } else {
            text.push_back(pattern[i]);
        }
    }
    return text;
}

} // namespace testpics
