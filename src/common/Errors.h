#pragma once

#include <stdexcept>
#include <string>

namespace quorvin {

// Every error that a command lets escape carries the exact text the user reads
// in the error box; the kind only tells tests and the command line apart.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A picture file that cannot be read or is not a valid picture.
class LoadError : public Error {
public:
    using Error::Error;
};

// A write or close of an output file that failed after the file was created.
class IoError : public Error {
public:
    using Error::Error;
};

// Memory for the code buffer could not be had.
class OutOfMemory : public Error {
public:
    OutOfMemory() : Error("Out of memory") {}
};

// A resource of the window system ran out (the log is full, the clipboard is taken).
class OutOfResources : public Error {
public:
    using Error::Error;
};

} // namespace quorvin
