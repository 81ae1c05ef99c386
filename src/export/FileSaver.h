#pragma once

#include "common/ByteSink.h"

#include <functional>
#include <string>
#include <string_view>

namespace quorvin {

// What produces a file's content: it hands the bytes to the sink it is given.
using Producer = std::function<void(const ByteSink&)>;

// How SaveFile treats what already stands at the path.
struct SaveRules {
    // Replace an existing file. When false, anything at the path but a
    // device, a FIFO or a socket (a file, a symbolic link, even a dangling
    // one) is refused with EEXIST, checked at the moment the new file gets
    // its name.
    bool replace = true;
    // Create the missing target of a dangling symbolic link. When false, such
    // a link is refused, as `cp` refuses to write through it.
    bool throughDanglingLink = true;
};

// The outcome of SaveFile: saved, or the file could not be created and
// nothing was touched; `error` is the system's reason (an errno value, or 0
// for a dangling symbolic link refused by the rules).
struct SaveResult {
    enum Outcome { Saved, CannotCreate } outcome = Saved;
    int error = 0;

    friend bool operator==(const SaveResult& result, Outcome wanted) {
        return result.outcome == wanted;
    }
};

// The reason of a failed SaveResult as the user reads it.
std::string ReasonText(const SaveResult& result);

// Writes what `produce` hands to its sink to the file `path` (bytes, as the
// system takes them), all or nothing: the content goes into an unnamed file
// in the target's folder, which gets the target's name only once every byte
// is written and the file closed. A new file takes the name directly (and so
// never replaces one that appeared meanwhile); an existing file is replaced
// by a rename, after the new data is on the disk, and keeps its permissions.
// A process killed at any moment leaves the old content or the new one, and
// no temporary file. Where the folder's file system has no unnamed files, a
// hidden temporary file beside the target stands in for it and is removed on
// failure.
//
// Returns CannotCreate, touching nothing, when the file cannot be created
// (read-only target, unwritable folder, invalid name, a folder of that name,
// a missing folder, the rules). Throws IoError with the system's message when
// a write or the close fails, and lets an error of `produce` through; either
// way the new content is discarded and an existing `path` keeps its content.
// Symbolic links are followed; a FIFO, a device, a socket or a descriptor of
// the process (/dev/stdout, /proc/self/fd/N) is written in place.
SaveResult SaveFile(const std::string& path, const Producer& produce, const SaveRules& rules = {});

// Writes all of `bytes` to the open descriptor `fd`, going on after short
// writes and interruptions. Throws IoError with the system's reason.
void WriteAll(int fd, std::string_view bytes);

// What SaveFile finds at a path, its symbolic links followed: nothing (or
// nothing it can tell about), a regular file, a dangling symbolic link, a
// folder, or something it writes in place (a FIFO, a device, a socket, a
// descriptor of the process).
enum class Occupant { Nothing, File, DanglingLink, Folder, InPlace };
Occupant FindOccupant(const std::string& path);

// For a program that may be ended by a signal while it saves, from any of
// its threads: handlers for the signals that end a process (SIGTERM, SIGINT,
// SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, ...) that still end it by that signal,
// but not in the moment between a replacing file's temporary name and its
// rename over the target, so that no temporary name is left behind. Ignored
// signals stay ignored. SIGKILL cannot be held.
void HoldTerminationWhileNaming();

} // namespace quorvin
