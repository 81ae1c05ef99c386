#include "export/FileSaver.h"

#include "common/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvin {
namespace {

// Writes all of `bytes` or throws IoError with the system's reason. A short
// write comes back without an error; writing the rest either goes on or
// fails with the reason.
void WriteAll(QFileDevice& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const qint64 written = file.write(bytes.data(), qint64(bytes.size()));
        if (written <= 0)
            throw IoError(file.errorString().toStdString());
        bytes.remove_prefix(std::size_t(written));
    }
}

// The file that a write to `path` reaches: symbolic links followed, even a
// dangling one, so that the link itself is never replaced.
QString FinalPath(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// A FIFO, a device or a socket cannot be replaced by a new file; it gets the
// bytes directly.
SaveResult WriteInPlace(const QString& path, const std::function<void(const ByteSink&)>& produce) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return SaveResult::CannotCreate;
    produce([&file](std::string_view bytes) { WriteAll(file, bytes); });
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw IoError(file.errorString().toStdString());
    return SaveResult::Saved;
}

// The empty file that stands for a new target while its content is written:
// QSaveFile names its file only when committing, so creating the target first
// is what tells whether the folder takes the name at all. Removed again
// unless the saving succeeds.
#ifdef _WIN32
class Reservation {
public:
    explicit Reservation(const QString& path) : path_(path) {
        QFile file(path);
        made_ = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() {
        if (made_)
            QFile::remove(path_);
    }

    bool Made() const { return made_; }
    void Keep() { made_ = false; }

private:
    QString path_;
    bool made_ = false;
};

// Waits until the written data is on the disk; false with errno set if not.
bool SyncData(int fd) {
    return ::_commit(fd) == 0;
}
#else
class Reservation {
public:
    explicit Reservation(const QString& path) : path_(QFile::encodeName(path)) {
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return;
        struct stat st {};
        made_ = ::fstat(fd, &st) == 0;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        ::close(fd);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() {
        struct stat st {};
        if (made_ && ::lstat(path_.constData(), &st) == 0 && st.st_dev == device_ &&
            st.st_ino == inode_)
            ::unlink(path_.constData());
    }

    bool Made() const { return made_; }
    void Keep() { made_ = false; }

private:
    QByteArray path_;
    bool made_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

bool SyncData(int fd) {
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}
#endif

// Starts writing the file's data to the disk while more is produced, so that
// the final sync has little left to wait for.
class Writeback {
public:
    explicit Writeback(int fd) : fd_(fd) {}
    void Written(std::size_t bytes) {
        pending_ += std::int64_t(bytes);
        if (pending_ < kChunk)
            return;
#ifdef __linux__
        ::sync_file_range(fd_, started_, pending_, SYNC_FILE_RANGE_WRITE);
#endif
        started_ += pending_;
        pending_ = 0;
    }

private:
    static constexpr std::int64_t kChunk = std::int64_t(4) << 20;
    int fd_;
    std::int64_t started_ = 0;
    std::int64_t pending_ = 0;
};

} // namespace

SaveResult SaveFile(const QString& path, const std::function<void(const ByteSink&)>& produce) {
    const QString target = FinalPath(path);
    const QFileInfo info(target);
    if (info.exists() && !info.isFile() && !info.isDir())
        return WriteInPlace(target, produce);

    if (!info.exists()) {
        // Nothing to lose: the new file gets the bytes directly and is
        // removed again if they cannot all be written.
        Reservation reservation(target);
        if (!reservation.Made())
            return SaveResult::CannotCreate;
        const SaveResult result = WriteInPlace(target, produce);
        if (result == SaveResult::Saved)
            reservation.Keep();
        return result;
    }

    // An existing file is replaced only by a complete copy that is on the disk.
    QSaveFile file(target);
    // Unbuffered: every write reaches the file at once and reports its own
    // failure. A failure in a flush at the commit would go unnoticed, and the
    // cut file would replace the target.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return SaveResult::CannotCreate;
    // An error thrown from here on leaves through QSaveFile's destructor,
    // which discards the uncommitted file.
    Writeback writeback(file.handle());
    produce([&](std::string_view bytes) {
        WriteAll(file, bytes);
        writeback.Written(bytes.size());
    });
    // The commit syncs and closes the file but ignores failures of both; the
    // data reaching the disk is checked here, before the target is replaced.
    if (!SyncData(file.handle()))
        throw IoError(std::strerror(errno));
    if (!file.commit())
        throw IoError(file.errorString().toStdString());
    return SaveResult::Saved;
}

} // namespace quorvin
