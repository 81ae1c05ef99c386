#pragma once

#include "cli/Options.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvin::cli {

// One picture's work, planned for all pictures before any is converted.
// Paths are bytes, as the system takes them; "-" stands for standard output.
struct Job {
    std::string picture; // as given on the command line
    std::string name;    // the array name
    std::string cFile;
    std::optional<std::string> texFile;
    std::optional<std::string> headerFile;
    std::optional<std::string> previewFile;
    // Set when the name derived from the picture had to be changed into an
    // identifier: the warning that says so.
    std::string nameWarning;
    // Set when an output is a file that another output or a picture already
    // is (same device and inode, or the same name in the same folder): the
    // job fails with this message and writes nothing, so that no two writes
    // ever meet in one file and no picture is overwritten.
    std::string conflict;
};

// The jobs for the pictures of `options`, in their order. The array name is
// --name or the one the window derives from the path's bytes made into an
// identifier; the outputs are --output / --tex=FILE or the name plus ".c"
// (".o" for the object style, ".s" for the assembler style) /
// ".tex" in the current folder, and --header=FILE or the C file's name with
// ".h".
std::vector<Job> PlanJobs(const Options& options);

// The outcome of one picture: whether it was converted, and its messages,
// each a whole "quorvin-cli: PICTURE: ..." line for standard error.
// `outOfMemory`: the messages could not all be built; the last one is
// "Out of memory", which WriteReport adds.
struct Report {
    bool converted = false;
    bool outOfMemory = false;
    std::string messages;
};

// Loads, checks and writes one picture the way the window does. Every output
// file goes through SaveFile (see there what a failure or a kill leaves).
// Safe to run for several jobs at once as long as their outputs differ.
// Every failure, memory included, becomes the picture's failure.
Report ConvertPicture(const Job& job, const Options& options) noexcept;

// Writes the messages of `report` to `fd`, allocating nothing.
void WriteReport(int fd, const Job& job, const Report& report) noexcept;

} // namespace quorvin::cli
