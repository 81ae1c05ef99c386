#pragma once

#include "common/Picture.h"
#include "intake/ByteReader.h"
#include "intake/PictureFormats.h"

#include <string>
#include <string_view>

namespace quorvin {

// The window's loader. Loads the picture file at `path` (bytes, as the system
// names files), read through ReadPictureFile. The reader is chosen by the
// file's extension, compared without regard to case: "bmp" (read as BMP
// whatever the content) and "ico"; "wmf" and "emf" are refused. A 0-byte BMP
// file gives the empty 0 x 0 picture; a picture with a side above the
// largest texture comes back with its size alone. Throws FileFailure when
// the file cannot be read (see ReadPictureFile), LoadError with the message
// the user reads:
//   "Unknown picture file extension (.ext)", "Stream read error", "Bitmap
//   image is not valid", "Icon image is not valid", "Metafile pictures
//   cannot be converted (.ext)";
// and OutOfMemory when there is no memory for the pixels.
Picture LoadPicture(const std::string& path);

// Decodes a picture file held in memory with the reader of the lower-case
// extension `ext` ("bmp" or "ico"): the part of LoadPicture after the file
// is read.
Picture DecodePicture(FileBytes file, std::string_view ext);

// The command line's loader: reads the file at `path` (ReadPictureFile) and
// decodes it in the format its content shows (DecodeAnyPicture).
Picture LoadAnyPicture(const std::string& path, const DecodeLimits& limits);

} // namespace quorvin
