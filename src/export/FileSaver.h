#pragma once

#include "common/ByteSink.h"

#include <QString>

#include <functional>
#include <string_view>

namespace quorvin {

enum class SaveResult { Saved, CannotCreate };

// Writes what `produce` hands to its sink to `path`, all or nothing. An
// existing file is replaced by a new file written beside it, put in its place
// only once every byte is written, on the disk and the file closed. A new
// file is written directly and removed again on failure. Returns
// CannotCreate, touching nothing, when the file cannot be created (read-only
// target, unwritable folder, invalid name, a folder of that name, a missing
// folder). Throws IoError with the system's message when a write or the close
// fails, and lets an error of `produce` through; either way the new content
// is removed and an existing `path` keeps its content. A symbolic link is
// followed; an existing file keeps its permissions; a FIFO or a device is
// written in place.
SaveResult SaveFile(const QString& path, const std::function<void(const ByteSink&)>& produce);

} // namespace quorvin
