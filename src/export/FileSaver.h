#pragma once

#include "common/ByteSink.h"
#include "common/FileError.h"

#include <functional>
#include <string>
#include <string_view>

namespace quorvin {

// What produces a file's content: it hands the bytes to the sink it is given.
using Producer = std::function<void(const ByteSink&)>;

// How SaveFile treats what already stands at the path.
struct SaveRules {
    // Replace an existing file. When false, anything at the path but a
    // device, a FIFO, a socket or a standard stream (a file, a symbolic link,
    // even a dangling one) is refused with EEXIST, checked again at the
    // moment the new file gets its name.
    bool replace = true;
    // Create the missing target of a dangling symbolic link. When false, such
    // a link is refused, as `cp` refuses to write through it.
    bool throughDanglingLink = true;
};

// The `detail` of the failure SaveFile throws for a dangling link that the
// rules refuse.
inline constexpr std::string_view kDanglingLink = "not writing through a dangling symbolic link";

// Writes what `produce` hands to its sink to the file `path` (bytes, as the
// system takes them), following symbolic links. Where the bytes go:
//
// - A new file: into an unnamed file in the target's folder, synced to the
//   disk and closed, then given its name, and the folder synced. A failure
//   or a kill leaves no file.
// - An existing regular file with one link, in a folder we may write to:
//   the same, then renamed over the old file, with the old file's owner and
//   group (where the system lets us give them), mode and extended attributes
//   (ACLs among them). A failure or a kill leaves the old content (SIGKILL
//   in the instant between the link and the rename leaves the new content
//   under a hidden name .quorvin-*.tmp beside it).
// - An existing regular file with other hard links, or in a folder we may
//   not write to: written in place (truncated, then written), so that it
//   keeps its inode, links, owner and attributes. A failure leaves it cut
//   at the failure; a kill by a catchable signal waits for the end of the
//   write, SIGKILL leaves it cut.
// - Standard output or error however named (/dev/stdout, /dev/fd/2,
//   /proc/self/fd/1): written through the descriptor as it is, at its
//   offset, nothing truncated. A device, a FIFO or a socket: opened and
//   written. What was written stays.
// Where the file system has no unnamed files, a hidden temporary file beside
// the target stands in for it and is removed on failure. A file that
// appears at the path while the content is written is treated like any
// existing file, with the same checks.
//
// Throws FileFailure, with `path` as given, on any failure: stage Create
// when nothing could be written and nothing was touched (an unwritable file
// or folder, a missing folder, a folder of that name, EEXIST or
// kDanglingLink by the rules), Write, Sync, Close or Name later. An error of
// `produce` goes through unchanged. Either way an existing file written by
// rename keeps its content.
void SaveFile(const std::string& path, const Producer& produce, const SaveRules& rules = {});

// Writes what `produce` hands to its sink to the open descriptor `fd`, as
// it is. Throws FileFailure (stage Write, `name` as its path).
void SaveToDescriptor(int fd, const std::string& name, const Producer& produce);

// Writes all of `bytes` to the open descriptor `fd`, going on after short
// writes and interruptions: 0, or the system's reason. Allocates nothing.
int WriteAll(int fd, std::string_view bytes) noexcept;

// What SaveFile finds at a path, its symbolic links followed: nothing (or
// nothing it can tell about), a regular file, a dangling symbolic link, a
// folder, or something it writes in place (a FIFO, a device, a socket, a
// standard stream or another descriptor of the process).
enum class Occupant { Nothing, File, DanglingLink, Folder, InPlace };
Occupant FindOccupant(const std::string& path);

// For a program that may be ended by a signal while it saves, from any of
// its threads: handlers for the signals that end a process (SIGTERM, SIGINT,
// SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, ...) that still end it by that signal,
// but not in the moment between a replacing file's temporary name and its
// rename over the target, nor while a file is written in place, so that no
// temporary name and no cut file is left behind. Ignored signals stay
// ignored. SIGKILL cannot be held.
void HoldTerminationWhileNaming();

} // namespace quorvin
