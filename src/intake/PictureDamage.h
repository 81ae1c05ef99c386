#pragma once

#include <string_view>

namespace quorvin {

// What a decoder found missing or wrong in a picture's data; the first
// reason found is the one reported.
class PictureDamage {
public:
    static constexpr std::string_view kEndsEarly = "picture data ends early";
    static constexpr std::string_view kSkipsPixels = "picture data skips pixels";
    static constexpr std::string_view kPastPalette = "colour index past the palette";
    static constexpr std::string_view kCorrupt = "picture data is corrupt";

    void Note(std::string_view reason) {
        if (reason_.empty())
            reason_ = reason;
    }
    std::string_view Reason() const { return reason_; }

private:
    std::string_view reason_;
};

} // namespace quorvin
