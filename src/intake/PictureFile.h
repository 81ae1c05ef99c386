#pragma once

#include "common/FileError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// Why a picture file that was read is not converted: it changed while it was
// read (another program wrote, cut or replaced it).
inline constexpr std::string_view kChangedWhileRead = "picture changed while it was read";
inline constexpr std::string_view kNotRegularFile = "Not a regular file";
inline constexpr std::string_view kFileTooLarge = "picture file too large";

// The largest picture file read: a 16384 x 16384 picture of 32-bit pixels
// stored plainly, with room for its headers.
inline constexpr std::uint64_t kLargestPictureFile = (std::uint64_t(1) << 30) + (1 << 20);

// Reads the whole picture file at `path` into memory (read, never mapped, so
// that a file cut by another program cannot raise SIGBUS). Throws
// FileFailure: stage Open with the system's errno when it cannot be opened
// (EISDIR for a folder; detail kNotRegularFile for a device or pipe), stage
// Read with errno when a read fails, detail kFileTooLarge past
// kLargestPictureFile, and detail kChangedWhileRead when its size,
// modification time or (for a file written in the last 2 seconds: read again
// after any write under way) its bytes differ after the read.
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);

} // namespace quorvin
