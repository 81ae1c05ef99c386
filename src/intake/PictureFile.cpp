#include "intake/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace quorvin {
namespace {

// A write sets the modification time when it starts, in clock ticks, so a
// file modified less than this long ago may still be being written: it is
// read again after any write under way, and its bytes must not have changed.
constexpr std::chrono::seconds kRecent{2};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_ino == b.st_ino && a.st_dev == b.st_dev &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads up to `count` bytes at `offset`; how many were read.
std::size_t ReadAt(int fd, std::uint8_t* out, std::size_t count, off_t offset,
                   const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileFailure({FileStage::Read, errno, path, {}});
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

std::vector<std::uint8_t> ReadPictureFile(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw FileFailure({FileStage::Open, errno, path, {}});
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0)
        throw FileFailure({FileStage::Open, errno, path, {}});
    if (S_ISDIR(before.st_mode))
        throw FileFailure({FileStage::Open, EISDIR, path, {}});
    if (!S_ISREG(before.st_mode))
        throw FileFailure({FileStage::Open, 0, path, std::string(kNotRegularFile)});
    const std::uint64_t size = std::uint64_t(before.st_size);
    if (size > kLargestPictureFile)
        throw FileFailure({FileStage::Read, EFBIG, path, std::string(kFileTooLarge)});

    const auto changed = [&] {
        return FileFailure({FileStage::Read, 0, path, std::string(kChangedWhileRead)});
    };
    std::vector<std::uint8_t> bytes(std::size_t(size) + 1); // one more: has it grown?
    if (ReadAt(fd.Get(), bytes.data(), bytes.size(), 0, path) != size)
        throw changed();
    bytes.pop_back();
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0)
        throw FileFailure({FileStage::Read, errno, path, {}});
    if (!SameFile(before, after))
        throw changed();
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(after.st_mtim.tv_sec) +
            std::chrono::nanoseconds(after.st_mtim.tv_nsec)));
    const auto age = std::chrono::system_clock::now() - modified;
    if (age < kRecent) {
        // Seeking to data takes the file's lock, which a write holds while
        // it copies: this waits for a write under way to finish.
        ::lseek(fd.Get(), 0, SEEK_DATA);
        std::array<std::uint8_t, 1 << 16> again{};
        for (std::uint64_t at = 0; at < size; at += again.size()) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(again.size(), size - at));
            if (ReadAt(fd.Get(), again.data(), count, off_t(at), path) != count ||
                std::memcmp(again.data(), bytes.data() + at, count) != 0)
                throw changed();
        }
        if (::fstat(fd.Get(), &after) != 0 || !SameFile(before, after))
            throw changed();
    }
    return bytes;
}

} // namespace quorvin
