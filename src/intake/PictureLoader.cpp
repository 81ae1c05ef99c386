#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "intake/IconDecoder.h"
#include "intake/PathNames.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace quorvin {
namespace {

// The smallest BMP: the 14-byte file header. Anything shorter cannot even be
// read as far as the header.
constexpr std::size_t kBmpFileHeader = 14;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// A regular file mapped read-only into memory, so that the decoders read it
// where it lies and touch only the parts they need.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw LoadError("Cannot open file " + path);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw LoadError("Cannot open file " + path);
        }
        size_ = std::size_t(info.st_size);
        if (size_ > 0) {
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                ::close(fd);
                throw LoadError("Stream read error");
            }
            data_ = static_cast<const std::uint8_t*>(data);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    FileBytes Bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

Picture DecodePicture(FileBytes file, std::string_view ext) {
    try {
        if (ext == "bmp") {
            if (file.empty())
                return {};
            if (file.size() < kBmpFileHeader)
                throw LoadError("Stream read error");
            if (std::optional<Picture> picture = DecodeBmp(file))
                return std::move(*picture);
            throw LoadError("Bitmap image is not valid");
        }
        if (ext == "ico") {
            if (std::optional<Picture> picture = DecodeIcon(file))
                return std::move(*picture);
            throw LoadError("Icon image is not valid");
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
    throw LoadError("Unknown picture file extension (." + std::string(ext) + ")");
}

Picture LoadPicture(const std::string& path) {
    std::string_view ext = ExtractFileExt(path, PathStyle::Native());
    if (!ext.empty())
        ext.remove_prefix(1); // the dot
    const std::string lower = Lower(ext);
    if (lower == "wmf" || lower == "emf")
        throw LoadError("Metafile pictures cannot be converted (." + std::string(ext) + ")");
    if (lower != "bmp" && lower != "ico")
        throw LoadError("Unknown picture file extension (." + std::string(ext) + ")");
    const MappedFile file(path);
    return DecodePicture(file.Bytes(), lower);
}

} // namespace quorvin
