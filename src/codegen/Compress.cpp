#include "codegen/Compress.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <lz4.h>
#include <lz4hc.h>

namespace quorvin {
namespace {

constexpr std::size_t kMaxRun = 127;

} // namespace

std::vector<std::uint8_t> CompressRle(std::span<const std::uint8_t> data, int block) {
    if (block < 1 || block > 4)
        throw std::invalid_argument("CompressRle: a block is 1 to 4 bytes");
    const std::size_t size = std::size_t(block);
    const std::size_t whole = data.size() / size;
    const std::size_t rest = data.size() % size;
    // The last block, whole or padded; it is always copied, never repeated,
    // so that a decoder that cuts at the data's size loses none of it.
    std::uint8_t last[4] = {};
    std::size_t blocks = whole;
    if (rest != 0) {
        std::memcpy(last, data.data() + whole * size, rest);
        ++blocks;
    }
    const auto at = [&](std::size_t i) {
        return i < whole ? data.data() + i * size : static_cast<const std::uint8_t*>(last);
    };
    const std::size_t repeatable = whole; // blocks that may start or join a repeat

    std::vector<std::uint8_t> out;
    out.reserve(blocks + blocks / kMaxRun + 8);
    // A run of equal blocks is worth a repeat from 2 blocks on (3 for 1-byte
    // blocks, where two copied bytes cost no more).
    const std::size_t worth = size == 1 ? 3 : 2;
    std::size_t literalStart = 0;
    const auto flushLiteral = [&](std::size_t end) {
        while (literalStart < end) {
            const std::size_t n = std::min(kMaxRun, end - literalStart);
            out.push_back(std::uint8_t(0x80u | n));
            // The whole blocks lie side by side in the data; only the padded
            // last one comes from elsewhere.
            const std::size_t inData = std::min(n, whole > literalStart ? whole - literalStart : 0);
            const std::uint8_t* first = at(literalStart);
            out.insert(out.end(), first, first + inData * size);
            if (inData < n)
                out.insert(out.end(), last, last + size);
            literalStart += n;
        }
    };
    std::size_t i = 0;
    while (i < blocks) {
        std::size_t run = 1;
        if (i < repeatable)
            while (i + run < repeatable && run < kMaxRun &&
                   std::memcmp(at(i), at(i + run), size) == 0)
                ++run;
        if (run >= worth) {
            flushLiteral(i);
            out.push_back(std::uint8_t(run));
            out.insert(out.end(), at(i), at(i) + size);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiteral(blocks);
    return out;
}

std::vector<std::uint8_t> CompressLz4(std::span<const std::uint8_t> data) {
    if (data.size() > std::size_t(LZ4_MAX_INPUT_SIZE))
        throw std::length_error("LZ4 compresses less than 2 GB at once");
    const int size = int(data.size());
    std::vector<std::uint8_t> out(std::size_t(LZ4_compressBound(size)));
    const int written = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()),
                                        reinterpret_cast<char*>(out.data()), size, int(out.size()),
                                        LZ4HC_CLEVEL_DEFAULT);
    if (written <= 0 && size > 0)
        throw std::runtime_error("LZ4 could not compress the data");
    out.resize(std::size_t(written > 0 ? written : 0));
    return out;
}

} // namespace quorvin
