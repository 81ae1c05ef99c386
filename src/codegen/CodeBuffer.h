#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvin {

// Allocator whose resize leaves new characters uninitialised: the buffer is
// sized for the worst case, and pages that the text never reaches are never
// touched.
template <class T> struct UninitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitAllocator<U>; };
    UninitAllocator() = default;
    template <class U> UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// The C text of the last conversion: CodeBuf is sized once for the longest
// text the picture can give, filled by appends that only copy, and cut to
// CodeLen when the text is complete.
class CodeBuffer {
public:
    // The largest capacity that Allocate accepts unless told otherwise.
    static constexpr std::int64_t kDefaultLimit = std::int64_t(1) << 40;

    CodeBuffer() = default;
    explicit CodeBuffer(std::int64_t limit) : limit_(limit) {}

    // Sets CodeLen to 0; the characters stay.
    void ClearCode() { codeLen_ = 0; }

    // Makes the buffer `capacity` characters long and empties the text
    // (CodeLen 0). Throws OutOfMemory when the memory cannot be had or the
    // capacity exceeds the limit.
    void Allocate(std::int64_t capacity);

    // Copies text to the end of the text. Throws std::length_error when the
    // buffer has no room for it.
    void AddCode(std::string_view text);

    // Cuts the buffer to CodeLen: afterwards the buffer is exactly the text.
    void CutToText() { buf_.resize(std::size_t(codeLen_)); }

    char* Data() { return buf_.data(); }
    // The text ends at `len`, at most Size().
    void SetLength(std::int64_t len) { codeLen_ = std::clamp<std::int64_t>(len, 0, Size()); }

    std::int64_t CodeLen() const { return codeLen_; }
    std::int64_t Size() const { return std::int64_t(buf_.size()); }
    std::string_view Text() const { return {buf_.data(), std::size_t(codeLen_)}; }

private:
    std::vector<char, UninitAllocator<char>> buf_;
    std::int64_t codeLen_ = 0;
    std::int64_t limit_ = kDefaultLimit;
};

} // namespace quorvin
