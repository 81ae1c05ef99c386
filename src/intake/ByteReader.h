#pragma once

#include "common/Picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorvin {

// The bytes of a picture file, held in memory.
using FileBytes = std::span<const std::uint8_t>;

// A cursor over a picture's bytes that cannot pass their end: past the end
// every read gives 0 (and Bytes() fewer bytes), and RanOut() tells that it
// happened. Bounds are safe by type, not by the decoder's care.
class ByteReader {
public:
    explicit ByteReader(FileBytes bytes, std::uint64_t at = 0) : bytes_(bytes), at_(at) {}

    std::uint64_t Size() const { return bytes_.size(); }
    std::uint64_t Position() const { return at_; }
    std::uint64_t Left() const { return at_ < Size() ? Size() - at_ : 0; }
    bool RanOut() const { return ranOut_; }

    void Seek(std::uint64_t at) { at_ = at; }
    void Skip(std::uint64_t count) {
        if (count > Left())
            ranOut_ = true;
        at_ = count > Left() ? Size() : at_ + count;
    }

    std::uint8_t U8() {
        if (at_ >= Size()) {
            ranOut_ = true;
            return 0;
        }
        return bytes_[at_++];
    }
    std::uint32_t U16le() {
        const std::uint32_t low = U8();
        return low | std::uint32_t(U8()) << 8;
    }
    std::uint32_t U16be() {
        const std::uint32_t high = U8();
        return high << 8 | U8();
    }
    std::uint32_t U32le() {
        const std::uint32_t low = U16le();
        return low | U16le() << 16;
    }
    std::uint32_t U32be() {
        const std::uint32_t high = U16be();
        return high << 16 | U16be();
    }

    // Up to `count` bytes from the cursor (fewer at the end), and moves past them.
    FileBytes Bytes(std::uint64_t count) {
        const std::uint64_t given = std::min(count, Left());
        if (given < count)
            ranOut_ = true;
        const FileBytes part = given == 0 ? FileBytes() : bytes_.subspan(std::size_t(at_), given);
        at_ += given;
        return part;
    }

private:
    FileBytes bytes_;
    std::uint64_t at_;
    bool ranOut_ = false;
};

} // namespace quorvin
