#include "export/FileSaver.h"

#include "common/Errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace quorvin {
namespace {

// ---- Signals held while a replacing file is renamed into place ----------

// The moments when a killed process would leave a second name of the new
// content behind: between linking it under a temporary name and renaming
// that over the target.
std::atomic<int> namingNow{0};
std::atomic<int> heldSignal{0};

constexpr int kTerminating[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM,
                                SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGPWR};

[[noreturn]] void DieOf(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // not reached: the default action ends the process
}

void HoldOrDie(int signal) {
    heldSignal.store(signal);
    if (namingNow.load() == 0)
        DieOf(signal);
}

// Blocks the catchable signals in this thread while it gives the new
// content its name; a signal that another thread takes meanwhile is held by
// HoldOrDie and raised again at the end.
class NamingWindow {
public:
    NamingWindow() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
        namingNow.fetch_add(1);
    }
    NamingWindow(const NamingWindow&) = delete;
    NamingWindow& operator=(const NamingWindow&) = delete;
    ~NamingWindow() {
        namingNow.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr); // a blocked signal strikes here
        if (namingNow.load() == 0)
            if (const int signal = heldSignal.exchange(0))
                DieOf(signal);
    }

private:
    sigset_t old_;
};

// ---- Paths ----------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link in /proc (/proc/self/fd/1, what /dev/stdout leads to) stands for an
// open descriptor, not for a path that could be replaced.
bool InProcFs(const std::string& path) {
    struct statfs fs {};
    return ::statfs(FolderOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// What a write to a path reaches once its symbolic links are followed.
struct Target {
    enum Kind { Missing, File, InPlace, Refused } kind = Refused;
    std::string path;         // the last path on the way
    struct stat status {};    // of the existing file
    int error = 0;            // why it is Refused
    bool throughLink = false; // a symbolic link was followed
};

Target Resolve(const std::string& path) {
    Target target;
    target.path = path;
    if (path.empty()) {
        target.error = ENOENT;
        return target;
    }
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0) {
            target.error = errno;
            if (errno == ENOENT)
                target.kind = Target::Missing;
            return target;
        }
        if (S_ISLNK(st.st_mode)) {
            target.throughLink = true;
            if (InProcFs(target.path)) {
                target.kind = Target::InPlace;
                return target;
            }
            std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
            const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
            if (length < 0 || std::size_t(length) >= link.size()) {
                target.error = length < 0 ? errno : ENAMETOOLONG;
                return target;
            }
            link.resize(std::size_t(length));
            target.path = link.starts_with('/') ? link : FolderOf(target.path) + '/' + link;
            continue;
        }
        target.status = st;
        if (S_ISDIR(st.st_mode))
            target.error = EISDIR;
        else
            target.kind = S_ISREG(st.st_mode) ? Target::File : Target::InPlace;
        return target;
    }
    target.error = ELOOP;
    return target;
}

// ---- Writing --------------------------------------------------------------

[[noreturn]] void FailWith(int error) {
    throw IoError(std::strerror(error));
}

// Starts writing the file's data to the disk while more is produced, so that
// the final sync has little left to wait for.
class Writeback {
public:
    explicit Writeback(int fd) : fd_(fd) {}
    void Written(std::size_t bytes) {
        pending_ += off64_t(bytes);
        if (pending_ < kChunk)
            return;
        ::sync_file_range(fd_, started_, pending_, SYNC_FILE_RANGE_WRITE);
        started_ += pending_;
        pending_ = 0;
    }

private:
    static constexpr off64_t kChunk = off64_t(4) << 20;
    int fd_;
    off64_t started_ = 0;
    off64_t pending_ = 0;
};

// A name no one uses yet, hidden, for the few moments a file needs one
// beside the target.
std::string TemporaryName(const std::string& folder) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(std::time(nullptr));
    random += counter.fetch_add(1);
    char name[32];
    std::snprintf(name, sizeof name, ".quorvin-%012llx.tmp",
                  static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
    return folder + '/' + name;
}

bool UnnamedFilesWork() {
    static const bool procFs = ::access("/proc/self/fd", X_OK) == 0;
    return procFs;
}

// The new content of a regular file: an unnamed file in the target's
// folder, or where the file system cannot make one, a hidden temporary
// file. Whatever is not given its final name goes when this ends.
class NewContent {
public:
    // 0, or the system's reason why the folder takes no new file.
    int Open(const std::string& folder) {
        folder_ = folder;
        if (UnnamedFilesWork()) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return 0;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errno;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName(folder);
            fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                temporary_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    NewContent() = default;
    NewContent(const NewContent&) = delete;
    NewContent& operator=(const NewContent&) = delete;
    ~NewContent() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
    }

    int Fd() const { return fd_; }

    // Closes the file: 0, or the system's reason.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

    // Gives the content the name `target` where nothing stands: 0, or the
    // system's reason (EEXIST when something does).
    int NameNew(const std::string& target) {
        if (Link(target) != 0)
            return errno;
        Done();
        return 0;
    }

    // Puts the content in place of the file `target` in one rename.
    int Replace(const std::string& target) {
        const NamingWindow window;
        if (temporary_.empty()) {
            for (int attempt = 0;; ++attempt) {
                std::string name = TemporaryName(folder_);
                if (Link(name) == 0) {
                    temporary_ = std::move(name);
                    break;
                }
                if (errno != EEXIST || attempt == 100)
                    return errno;
            }
        }
        if (::rename(temporary_.c_str(), target.c_str()) != 0)
            return errno;
        temporary_.clear();
        Done();
        return 0;
    }

private:
    int Link(const std::string& name) {
        if (!temporary_.empty())
            return ::link(temporary_.c_str(), name.c_str());
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        return ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    }

    // The content has its name; a temporary name it had goes.
    void Done() {
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        temporary_.clear();
    }

    std::string folder_;
    int fd_ = -1;
    std::string temporary_;
};

void CloseChecked(int fd) {
    if (::close(fd) != 0 && errno != EINTR)
        FailWith(errno);
}

SaveResult Refusal(int error) {
    return {SaveResult::CannotCreate, error};
}

SaveResult WriteInPlace(const std::string& path, const Producer& produce) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refusal(errno);
    try {
        produce([fd](std::string_view bytes) { WriteAll(fd, bytes); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    CloseChecked(fd);
    return {};
}

SaveResult WriteNew(const std::string& path, const Producer& produce, const SaveRules& rules) {
    NewContent content;
    if (const int error = content.Open(FolderOf(path)))
        return Refusal(error);
    produce([&](std::string_view bytes) { WriteAll(content.Fd(), bytes); });
    const int error = content.NameNew(path);
    if (error == EEXIST && rules.replace) {
        // Someone made the file meanwhile; it is replaced like any other.
        if (::fdatasync(content.Fd()) != 0 && errno != EINVAL)
            FailWith(errno);
        if (const int failed = content.Replace(path))
            FailWith(failed);
        return {};
    }
    if (error != 0)
        return Refusal(error);
    if (const int failed = content.Close()) {
        ::unlink(path.c_str());
        FailWith(failed);
    }
    return {};
}

SaveResult WriteReplacing(const Target& target, const Producer& produce) {
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        return Refusal(errno);
    NewContent content;
    if (const int error = content.Open(FolderOf(target.path)))
        return Refusal(error);
    ::fchmod(content.Fd(), target.status.st_mode & 07777);
    Writeback writeback(content.Fd());
    produce([&](std::string_view bytes) {
        WriteAll(content.Fd(), bytes);
        writeback.Written(bytes.size());
    });
    // The old content goes only once the new one is on the disk.
    if (::fdatasync(content.Fd()) != 0 && errno != EINVAL)
        FailWith(errno);
    if (const int error = content.Replace(target.path))
        FailWith(error);
    return {};
}

} // namespace

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            FailWith(written < 0 ? errno : EIO);
        bytes.remove_prefix(std::size_t(written));
    }
}

std::string ReasonText(const SaveResult& result) {
    if (result.outcome == SaveResult::Saved)
        return {};
    return result.error == 0 ? "not writing through a dangling symbolic link"
                             : std::strerror(result.error);
}

SaveResult SaveFile(const std::string& path, const Producer& produce, const SaveRules& rules) {
    const Target target = Resolve(path);
    switch (target.kind) {
    case Target::Refused:
        return Refusal(target.error);
    case Target::InPlace:
        return WriteInPlace(target.path, produce);
    case Target::Missing:
        if (target.throughLink && !rules.replace)
            return Refusal(EEXIST);
        if (target.throughLink && !rules.throughDanglingLink)
            return Refusal(0);
        return WriteNew(target.path, produce, rules);
    case Target::File:
        if (!rules.replace)
            return Refusal(EEXIST);
        return WriteReplacing(target, produce);
    }
    return Refusal(EINVAL);
}

Occupant FindOccupant(const std::string& path) {
    const Target target = Resolve(path);
    switch (target.kind) {
    case Target::Missing:
        return target.throughLink ? Occupant::DanglingLink : Occupant::Nothing;
    case Target::File:
        return Occupant::File;
    case Target::InPlace:
        return Occupant::InPlace;
    case Target::Refused:
        break;
    }
    return target.error == EISDIR ? Occupant::Folder : Occupant::Nothing;
}

void HoldTerminationWhileNaming() {
    for (const int signal : kTerminating) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // an ignored signal stays ignored
        struct sigaction hold {};
        hold.sa_handler = HoldOrDie;
        sigemptyset(&hold.sa_mask);
        hold.sa_flags = SA_RESTART;
        ::sigaction(signal, &hold, nullptr);
    }
}

} // namespace quorvin
