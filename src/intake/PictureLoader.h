#pragma once

#include "common/Picture.h"
#include "intake/BmpDecoder.h"

#include <string>
#include <string_view>

namespace quorvin {

// Loads the picture file at `path` (bytes, as the system names files). The
// reader is chosen by the file's extension, compared without regard to case:
// "bmp" (read as BMP whatever the content) and "ico"; "wmf" and "emf" are
// refused. A 0-byte BMP file gives the empty 0 x 0 picture. Throws LoadError
// with the message the user reads:
//   "Unknown picture file extension (.ext)", "Cannot open file PATH",
//   "Stream read error", "Bitmap image is not valid", "Icon image is not
//   valid", "Metafile pictures cannot be converted (.ext)";
// and OutOfMemory when there is no memory for the pixels.
Picture LoadPicture(const std::string& path);

// Decodes a picture file held in memory with the reader of the lower-case
// extension `ext` ("bmp" or "ico"): the part of LoadPicture after the file
// is read.
Picture DecodePicture(FileBytes file, std::string_view ext);

} // namespace quorvin
