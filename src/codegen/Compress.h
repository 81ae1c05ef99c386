#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvin {

// LVGL's run-length code over blocks of `block` bytes (1 to 4): a control
// byte below 0x80 repeats the one block after it that many times (1 to 127);
// a control byte 0x80 + n copies the n blocks after it (1 to 127). Data whose
// size is no multiple of `block` ends with a copied block padded with 0
// bytes, which a decoder that stops at the data's size cuts off.
std::vector<std::uint8_t> CompressRle(std::span<const std::uint8_t> data, int block);

// One LZ4 block (no frame), as LZ4_decompress_safe reads it, made by
// liblz4's high-compression coder. Throws std::length_error for data of 2 GB
// or more.
std::vector<std::uint8_t> CompressLz4(std::span<const std::uint8_t> data);

} // namespace quorvin
