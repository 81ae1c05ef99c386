#include "codegen/CodeBuffer.h"

#include "common/Errors.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace quorvin {

void CodeBuffer::Allocate(std::int64_t capacity) {
    // The text is gone whether or not the memory can be had, so that CodeLen
    // never exceeds the storage.
    codeLen_ = 0;
    if (capacity < 0 || capacity > limit_)
        throw OutOfMemory();
    // A buffer that already has the room keeps it: its pages are touched and
    // nothing moves. A larger one is made afresh, and since the old text is
    // never read again once a conversion starts, letting it go first keeps the
    // peak at one text.
    if (std::uint64_t(capacity) > buf_.capacity())
        buf_ = {};
    try {
        buf_.resize(std::size_t(capacity));
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    } catch (const std::length_error&) {
        throw OutOfMemory();
    }
}

void CodeBuffer::AddCode(std::string_view text) {
    if (text.empty())
        return;
    if (std::int64_t(text.size()) > Size() - codeLen_)
        throw std::length_error("CodeBuffer::AddCode: no room");
    std::memcpy(buf_.data() + codeLen_, text.data(), text.size());
    codeLen_ += std::int64_t(text.size());
}

} // namespace quorvin
