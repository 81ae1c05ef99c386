#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace quorvin {

// The step of a file operation that failed, for loading and saving alike.
enum class FileStage : std::uint8_t { Open, Read, Create, Write, Sync, Close, Name };

// What went wrong with a file: the step, the system's errno (0 when the
// system gave none) and the path as the caller named it. `detail` is our own
// reason where errno says nothing ("picture changed while it was read").
// Each front end words it its own way.
struct FileError {
    FileStage stage = FileStage::Open;
    int error = 0;
    std::string path;
    std::string detail;
};

// A failed file operation, thrown through the core. what() is the reason
// alone (the system's text, or `detail`), without the path.
// The system's text for `errno` (thread-safe, unlike strerror).
inline std::string SystemReason(int error) {
    char text[256] = {};
    return ::strerror_r(error, text, sizeof text); // the GNU form returns the text
}

class FileFailure : public std::exception {
public:
    explicit FileFailure(FileError error)
        : error_(std::move(error)),
          reason_(error_.detail.empty() && error_.error != 0 ? SystemReason(error_.error)
                                                             : error_.detail) {}
    const FileError& Error() const noexcept { return error_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    FileError error_;
    std::string reason_;
};

} // namespace quorvin
