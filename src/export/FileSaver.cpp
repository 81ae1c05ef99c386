#include "export/FileSaver.h"

#include "export/TestPause.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvin {
namespace {

// ---- Signals held while a file is named or written in place -------------

// The moments when a killed process would leave a second name of the new
// content behind (between linking it under a temporary name and renaming
// that over the target), or a file cut short (while it is written in place).
std::atomic<int> holdingNow{0};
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
    if (holdingNow.load() == 0)
        DieOf(signal);
}

// Blocks the catchable signals in this thread while it lives; a signal that
// another thread takes meanwhile is held by HoldOrDie and raised again at
// the end.
class SignalHold {
public:
    SignalHold() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
        holdingNow.fetch_add(1);
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    ~SignalHold() {
        holdingNow.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr); // a blocked signal strikes here
        if (holdingNow.load() == 0)
            if (const int signal = heldSignal.exchange(0))
                DieOf(signal);
    }

private:
    sigset_t old_;
};

// ---- Failures -------------------------------------------------------------

[[noreturn]] void Fail(FileStage stage, int error, const std::string& path,
                       std::string_view detail = {}) {
    throw FileFailure({stage, error, path, std::string(detail)});
}

// fdatasync, where the file system has it: 0 or the system's reason.
int SyncData(int fd) {
    return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

// close: 0 or the system's reason (EINTR: the descriptor is closed).
int CloseFd(int fd) {
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// A sink that writes to `fd`, failing with stage Write; the test build
// stops at "writing" once the first block is written.
ByteSink WriterTo(int fd, const std::string& path) {
    return [fd, &path, first = true](std::string_view bytes) mutable {
        if (const int error = WriteAll(fd, bytes))
            Fail(FileStage::Write, error, path);
        if (first) {
            first = false;
            TestPause("writing");
        }
    };
}

// ---- Paths ----------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link in /proc (/proc/self/fd/1, where /dev/stdout leads) stands for an
// open descriptor, not for a path that could be replaced.
bool InProcFs(const std::string& path) {
    struct statfs fs {};
    return ::statfs(FolderOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The standard stream (1 or 2) that the /proc link `path` stands for, or -1:
// the link is named 1 or 2 in this process's own descriptor folder.
int StandardStreamAt(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name != "1" && name != "2")
        return -1;
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return -1;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat st {};
        if (::stat(own, &st) == 0 && SameFile(st, folder)) {
            const int fd = name[0] - '0';
            return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
        }
    }
    return -1;
}

// What a write to a path reaches once its symbolic links are followed.
struct Target {
    enum Kind { Missing, File, Stream, Special, Refused } kind = Refused;
    std::string path;         // the last path on the way
    struct stat status {};    // of the existing file
    int error = 0;            // why it is Refused
    int fd = -1;              // the standard stream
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
                target.fd = StandardStreamAt(target.path);
                target.kind = target.fd >= 0 ? Target::Stream : Target::Special;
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
            target.kind = S_ISREG(st.st_mode) ? Target::File : Target::Special;
        return target;
    }
    target.error = ELOOP;
    return target;
}

// How the bytes reach the target.
enum class Way { New, Rename, InPlace, Stream, Open };

// Whether the existing regular file `target` can be replaced by a rename:
// we may write to its folder, and a sticky folder lets us remove it.
bool RenameAllowed(const Target& target) {
    const std::string folder = FolderOf(target.path);
    struct stat st {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        ::stat(folder.c_str(), &st) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(st.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || target.status.st_uid == me;
}

// The way to write `target` under `rules`; throws the refusals (stage
// Create). The same checks for a file found at the start and for one that
// appears while the content is written.
Way Decide(const Target& target, const SaveRules& rules, const std::string& path) {
    switch (target.kind) {
    case Target::Refused:
        Fail(FileStage::Create, target.error, path);
    case Target::Stream:
        return Way::Stream;
    case Target::Special:
        return Way::Open;
    case Target::Missing:
        if (target.throughLink && !rules.replace)
            Fail(FileStage::Create, EEXIST, path);
        if (target.throughLink && !rules.throughDanglingLink)
            Fail(FileStage::Create, 0, path, kDanglingLink);
        return Way::New;
    case Target::File:
        break;
    }
    if (!rules.replace)
        Fail(FileStage::Create, EEXIST, path);
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        Fail(FileStage::Create, errno, path);
    // A rename would part the file from its other names, or is not ours to do.
    if (target.status.st_nlink > 1 || !RenameAllowed(target))
        return Way::InPlace;
    return Way::Rename;
}

// ---- Writing a file whole before it gets its name -------------------------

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
// file. After Close a handle (an O_PATH descriptor, or the temporary name)
// still reaches it; whatever is not given its final name goes when this ends.
class NewContent {
public:
    NewContent() = default;
    NewContent(const NewContent&) = delete;
    NewContent& operator=(const NewContent&) = delete;
    ~NewContent() {
        if (fd_ >= 0)
            ::close(fd_);
        if (handle_ >= 0)
            ::close(handle_);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
    }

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

    int Fd() const { return fd_; }

    // Waits until the data is on the disk: 0, or the system's reason.
    int Sync() const {
        if (fd_ >= 0)
            return SyncData(fd_);
        const int fd = ::open(Handle().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int error = SyncData(fd);
        ::close(fd);
        return error;
    }

    // Closes the file, keeping a handle on it: 0, or the system's reason.
    int Close() {
        if (temporary_.empty()) {
            handle_ = ::open(Handle(fd_).c_str(), O_PATH | O_CLOEXEC);
            if (handle_ < 0)
                return errno;
        }
        const int fd = fd_;
        fd_ = -1;
        return CloseFd(fd);
    }

    // A path that reaches the content.
    std::string Handle() const { return temporary_.empty() ? Handle(handle_) : temporary_; }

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
        const SignalHold hold;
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
        TestPause("linked");
        if (::rename(temporary_.c_str(), target.c_str()) != 0)
            return errno;
        temporary_.clear();
        Done();
        return 0;
    }

private:
    static std::string Handle(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    int Link(const std::string& name) const {
        if (!temporary_.empty())
            return ::link(temporary_.c_str(), name.c_str());
        return ::linkat(AT_FDCWD, Handle(handle_).c_str(), AT_FDCWD, name.c_str(),
                        AT_SYMLINK_FOLLOW);
    }

    // The content has its name; a temporary name it had goes.
    void Done() {
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        temporary_.clear();
    }

    std::string folder_;
    int fd_ = -1;
    int handle_ = -1;
    std::string temporary_;
};

// Gives the file at `to` the owner, group, mode and extended attributes
// (ACLs among them) of `from`, as far as the system lets us: a user who may
// not give a file away keeps it (and the group, unless it is one of theirs),
// a file system without extended attributes has none to copy.
void CopyAttributes(const Target& from, const std::string& to) {
    const struct stat& st = from.status;
    if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0)
        (void)::chown(to.c_str(), uid_t(-1), st.st_gid);
    ::chmod(to.c_str(), st.st_mode & 07777); // after chown, which clears set-ID bits
    const char* source = from.path.c_str();
    const ssize_t listed = ::listxattr(source, nullptr, 0);
    if (listed <= 0)
        return;
    std::vector<char> names(std::size_t(listed) + 1);
    const ssize_t length = ::listxattr(source, names.data(), names.size() - 1);
    std::vector<char> value;
    for (std::size_t at = 0; length > 0 && at < std::size_t(length);
         at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        const ssize_t size = ::getxattr(source, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(std::size_t(size) + 1);
        const ssize_t got = ::getxattr(source, name, value.data(), value.size() - 1);
        if (got >= 0)
            (void)::setxattr(to.c_str(), name, value.data(), std::size_t(got), 0);
    }
}

// Writes what `produce` gives into the regular file `target` in place: its
// inode, names, owner and attributes stay. Catchable signals wait until the
// file is whole.
void WriteInPlace(const Target& target, const std::string& path, const Producer& produce) {
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail(FileStage::Create, errno, path);
    try {
        const SignalHold hold;
        if (::ftruncate(fd, 0) != 0)
            Fail(FileStage::Write, errno, path);
        produce(WriterTo(fd, path));
        if (const int error = SyncData(fd))
            Fail(FileStage::Sync, error, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (const int error = CloseFd(fd))
        Fail(FileStage::Close, error, path);
}

// Copies the content into the regular file `target` in place.
void CopyInPlace(const NewContent& content, const Target& target, const std::string& path) {
    const int in = ::open(content.Handle().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        Fail(FileStage::Create, errno, path);
    try {
        WriteInPlace(target, path, [&](const ByteSink& sink) {
            std::vector<char> block(std::size_t(1) << 16);
            for (ssize_t n; (n = ::read(in, block.data(), block.size())) != 0;) {
                if (n < 0 && errno != EINTR)
                    Fail(FileStage::Write, errno, path);
                if (n > 0)
                    sink({block.data(), std::size_t(n)});
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

// Writes a new file, or replaces `target` by a rename: the content whole in
// a file of its own, closed, then named. A file that appears at the path
// meanwhile goes through Decide again, as if it had been there at the start.
void WriteWhole(Target target, Way way, const std::string& path, const Producer& produce,
                const SaveRules& rules) {
    NewContent content;
    if (const int error = content.Open(FolderOf(target.path)))
        Fail(FileStage::Create, error, path);
    {
        const ByteSink write = WriterTo(content.Fd(), path);
        Writeback writeback(content.Fd());
        produce([&](std::string_view bytes) {
            write(bytes);
            if (way == Way::Rename)
                writeback.Written(bytes.size());
        });
    }
    if (way == Way::Rename)
        if (const int error = content.Sync())
            Fail(FileStage::Sync, error, path);
    if (const int error = content.Close())
        Fail(FileStage::Close, error, path);
    TestPause("written");
    for (int round = 0; round < 10; ++round) {
        switch (way) {
        case Way::New: {
            const int error = content.NameNew(target.path);
            if (error == 0)
                return;
            if (error != EEXIST)
                Fail(FileStage::Create, error, path);
            // Someone made the file meanwhile.
            target = Resolve(path);
            way = Decide(target, rules, path);
            if (way == Way::Rename)
                if (const int failed = content.Sync())
                    Fail(FileStage::Sync, failed, path);
            break;
        }
        case Way::Rename:
            CopyAttributes(target, content.Handle());
            if (const int error = content.Replace(target.path))
                Fail(FileStage::Name, error, path);
            return;
        case Way::InPlace:
            return CopyInPlace(content, target, path);
        case Way::Stream:
        case Way::Open:
            Fail(FileStage::Name, EEXIST, path);
        }
    }
    Fail(FileStage::Name, EEXIST, path);
}

// Writes into a device, a FIFO, a socket or a descriptor of the process
// other than the standard streams, opened anew.
void WriteOpened(const Target& target, const std::string& path, const Producer& produce) {
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail(FileStage::Create, errno, path);
    try {
        produce(WriterTo(fd, path));
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (const int error = CloseFd(fd))
        Fail(FileStage::Close, error, path);
}

} // namespace

int WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes.remove_prefix(std::size_t(written));
    }
    return 0;
}

void SaveToDescriptor(int fd, const std::string& name, const Producer& produce) {
    produce([fd, &name](std::string_view bytes) {
        if (const int error = WriteAll(fd, bytes))
            Fail(FileStage::Write, error, name);
    });
}

void SaveFile(const std::string& path, const Producer& produce, const SaveRules& rules) {
    const Target target = Resolve(path);
    switch (const Way way = Decide(target, rules, path)) {
    case Way::Stream:
        return SaveToDescriptor(target.fd, path, produce);
    case Way::Open:
        return WriteOpened(target, path, produce);
    case Way::InPlace:
        return WriteInPlace(target, path, produce);
    case Way::New:
    case Way::Rename:
        return WriteWhole(target, way, path, produce, rules);
    }
}

Occupant FindOccupant(const std::string& path) {
    const Target target = Resolve(path);
    switch (target.kind) {
    case Target::Missing:
        return target.throughLink ? Occupant::DanglingLink : Occupant::Nothing;
    case Target::File:
        return Occupant::File;
    case Target::Stream:
    case Target::Special:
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
