// The promises of quorvin-cli about its files, each run as the process a
// build system or a hostile user would start: closed descriptors, a process
// limit, links, one file under two names, names that are not UTF-8, devices
// and FIFOs, signals at any moment.

#include "support/Expected.h"
#include "support/Fixtures.h"
#include "support/Spawn.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using fixtures::Spawn;
using fixtures::Spawned;
using fixtures::SpawnOptions;

const std::string kOld = "old\n";
const std::string kNotSquare = "warning: 32 x 16: not square, which some OpenGL versions refuse";

// What the copies below leave, removed at exit.
std::vector<std::string>& Leftovers() {
    static std::vector<std::string> paths;
    return paths;
}

// The program built at the path in the environment variable `variable`. As
// root, a copy in a folder of its own that everyone may enter, so that a
// child that gave up root can still run it when the build lies in a private
// folder such as /root.
std::string Reachable(const char* variable) {
    const std::string built = qEnvironmentVariable(variable).toStdString();
    if (::geteuid() != 0)
        return built;
    std::string folder = "/tmp/quorvin-cli-XXXXXX";
    if (!::mkdtemp(folder.data()) || ::chmod(folder.c_str(), 0755) != 0)
        return built;
    const std::string copy = folder + "/quorvin-cli";
    const int in = ::open(built.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    const std::string bytes = in >= 0 ? fixtures::ReadAllFrom(in) : std::string();
    const bool copied = in >= 0 && out >= 0 && !bytes.empty() &&
                        ::write(out, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    if (Leftovers().empty())
        std::atexit([] {
            for (const std::string& path : Leftovers())
                if (::unlink(path.c_str()) != 0)
                    ::rmdir(path.c_str());
        });
    Leftovers().push_back(copy);
    Leftovers().push_back(folder);
    return copied ? copy : built;
}

// The program under test.
std::string Cli() {
    static const std::string cli = Reachable("QUORVIN_CLI");
    return cli;
}

// The test build that stops itself at the moment named in QUORVIN_TEST_PAUSE
// (src/export/TestPause.h).
std::string PausedCli() {
    static const std::string cli = Reachable("QUORVIN_CLI_PAUSED");
    return cli;
}

std::string Says(const std::string& picture, const std::string& message) {
    return "quorvin-cli: " + picture + ": " + message + "\n";
}

std::string Reason(int error) {
    return std::strerror(error);
}

std::string ReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes = fixtures::ReadAllFrom(fd);
    ::close(fd);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
    ::close(fd);
}

// The names in `folder`, hidden ones included (bytes, as the system has them).
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class PromiseTest : public fixtures::SandboxTest {
public:
    std::string At(const std::string& name) const { return folder_ + "/" + name; }

protected:
    void SetUp() override {
        folder_ = QFile::encodeName(Dir()).toStdString();
        ::chmod(folder_.c_str(), 0777); // for the runs as another user
        fixtures::WriteBmp(Path("ok.bmp"), fixtures::NoiseImage(16, 16, 1));
        fixtures::WriteBmp(Path("wide.bmp"), fixtures::NoiseImage(32, 16, 2));
        fixtures::WriteBmp(Path("two.bmp"), fixtures::NoiseImage(8, 8, 3));
    }

    Spawned Run(std::vector<std::string> args, SpawnOptions options = {}) const {
        args.insert(args.begin(), Cli());
        options.folder = folder_;
        return Spawn(args, options);
    }

    std::string Code(const char* picture, const std::string& name) const {
        return fixtures::ExpectedArray(Path(picture), name);
    }
    std::string Texture(const char* picture) const {
        return fixtures::ExpectedTexture(Path(picture));
    }

    std::string folder_;
};

// One promise, as its reproduction: files made first, the run, and what the
// folder holds after it. Every name not in `after` keeps what it held.
struct Promise {
    const char* what = "";
    std::function<void(const PromiseTest&)> setup = {};
    std::vector<std::string> args = {};
    std::function<void()> prepare = {}; // in the child, before quorvin-cli starts
    int status = 0;
    std::string err = {};
    std::map<std::string, std::string> after = {};      // name -> content; "" with no name: absent
    std::string out = {};                               // standard output, a regular file here
    std::function<void(const PromiseTest&)> check = {}; // what else must hold after the run
};

TEST_F(PromiseTest, EachPromiseHolds) {
    const auto closeFd = [](std::vector<int> fds) {
        return [fds] {
            for (const int fd : fds)
                ::close(fd);
        };
    };
    const auto old = [](std::vector<std::string> names) {
        return [names](const PromiseTest& t) {
            for (const std::string& name : names)
                WriteFile(t.At(name), kOld);
        };
    };
    const std::string okC = Code("ok.bmp", "ok"), okTex = Texture("ok.bmp");
    const std::string wideC = Code("wide.bmp", "wide"), twoC = Code("two.bmp", "two");
    const std::string twoTex = Texture("two.bmp");

    const std::vector<Promise> promises = {
        // 2. No thread to be had: one picture after the other.
        {.what = "process limit (ulimit -u 1) as an unprivileged user",
         .args = {"-t", "ok.bmp", "two.bmp", "wide.bmp"},
         .prepare =
             [] {
                 fixtures::BecomeNobody();
                 // The leak checker needs a thread of its own at exit.
                 ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
                 const rlimit one{1, 1};
                 ::setrlimit(RLIMIT_NPROC, &one);
             },
         .status = 0,
         .err = Says("wide.bmp", kNotSquare),
         .after = {{"ok.c", okC},
                   {"ok.tex", okTex},
                   {"two.c", twoC},
                   {"two.tex", twoTex},
                   {"wide.c", wideC},
                   {"wide.tex", Texture("wide.bmp")}}},
        // 3. Closed standard descriptors never turn an output file into a stream.
        {.what = "standard output and error closed (>&- 2>&-), with warnings",
         .args = {"-t", "wide.bmp", "ok.bmp"},
         .prepare = closeFd({1, 2}),
         .status = 0,
         .after = {{"ok.c", okC},
                   {"ok.tex", okTex},
                   {"wide.c", wideC},
                   {"wide.tex", Texture("wide.bmp")}}},
        {.what = "all three closed (<&- >&- 2>&-), C text to standard output",
         .args = {"-o", "-", "-t", "ok.bmp"},
         .prepare = closeFd({0, 1, 2}),
         .status = 1,
         .after = {{"ok.tex", okTex}}},
        {.what = "standard output closed, C text to it: the reason on standard error",
         .args = {"-o", "-", "--tex=t.tex", "ok.bmp"},
         .prepare = closeFd({1}),
         .status = 1,
         .err = Says("ok.bmp", "standard output: " + Reason(EBADF)),
         .after = {{"t.tex", okTex}}},
        // 4. Symbolic links.
        {.what = "-f and a dangling link: refused, as cp refuses it",
         .setup = [](const PromiseTest& t) { ::symlink("gone.c", t.At("link.c").c_str()); },
         .args = {"-f", "-o", "link.c", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "link.c: not writing through a dangling symbolic link"),
         .after = {{"gone.c", ""}}},
        {.what = "without -f a dangling link is an existing file",
         .setup = [](const PromiseTest& t) { ::symlink("gone.c", t.At("link.c").c_str()); },
         .args = {"-o", "link.c", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "link.c: File exists; --force replaces it"),
         .after = {{"gone.c", ""}}},
        {.what = "-f and a link to a file: the file is replaced, the link stays",
         .setup =
             [](const PromiseTest& t) {
                 WriteFile(t.At("real.c"), kOld);
                 ::symlink("real.c", t.At("link.c").c_str());
             },
         .args = {"-f", "-o", "link.c", "ok.bmp"},
         .status = 0,
         .after = {{"real.c", okC}}},
        // 5. One file under two names.
        {.what = "the texture is the picture",
         .args = {"-f", "--tex=ok.bmp", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "ok.bmp: the picture itself; not converted")},
        {.what = "the C file is a hard link of the picture",
         .setup =
             [](const PromiseTest& t) { ::link(t.At("ok.bmp").c_str(), t.At("hard.c").c_str()); },
         .args = {"-f", "-o", "hard.c", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "hard.c: the picture itself; not converted")},
        {.what = "the C file is a symbolic link to another picture of the batch",
         .setup = [](const PromiseTest& t) { ::symlink("two.bmp", t.At("ok.c").c_str()); },
         .args = {"-f", "two.bmp", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "ok.c: the picture two.bmp; not converted"),
         .after = {{"two.c", twoC}}},
        {.what = "C file and texture are one inode under two names",
         .setup =
             [](const PromiseTest& t) {
                 WriteFile(t.At("a.c"), kOld);
                 ::link(t.At("a.c").c_str(), t.At("b.tex").c_str());
             },
         .args = {"-f", "-o", "a.c", "--tex=b.tex", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "b.tex: the same file for the C text and the texture")},
        // 6. Standard output, devices and FIFOs.
        {.what = "-o - and --tex=/dev/stdout: a usage error",
         .args = {"-o", "-", "--tex=/dev/stdout", "ok.bmp"},
         .status = 2,
         .err = "quorvin-cli: only one of '--output' and '--tex' can write to standard output\n"
                "Try 'quorvin-cli --help' for more information.\n"},
        {.what = "--tex=/dev/stdout, standard output a regular file: written in place",
         .args = {"--tex=/dev/stdout", "ok.bmp"},
         .status = 0,
         .after = {{"ok.c", okC}},
         .out = okTex},
        {.what = "a device is written in place, without -f",
         .args = {"-o", "/dev/null", "--tex=/dev/null", "ok.bmp"},
         .status = 0},
        // Standard output or error under any name, standard error into the
        // same file (> log 2>&1): written through the descriptor, both intact.
        {.what = "-o /dev/stdout, standard error into the same file",
         .args = {"-n", "pic", "-o", "/dev/stdout", "wide.bmp"},
         .prepare = [] { ::dup2(1, 2); },
         .status = 0,
         .out = Code("wide.bmp", "pic") + Says("wide.bmp", kNotSquare)},
        {.what = "-o /dev/fd/1, standard error into the same file",
         .args = {"-n", "pic", "-o", "/dev/fd/1", "wide.bmp"},
         .prepare = [] { ::dup2(1, 2); },
         .status = 0,
         .out = Code("wide.bmp", "pic") + Says("wide.bmp", kNotSquare)},
        {.what = "-o /proc/self/fd/1, standard error into the same file",
         .args = {"-n", "pic", "-o", "/proc/self/fd/1", "wide.bmp"},
         .prepare = [] { ::dup2(1, 2); },
         .status = 0,
         .out = Code("wide.bmp", "pic") + Says("wide.bmp", kNotSquare)},
        {.what = "--tex=/dev/stderr, standard error a file",
         .args = {"-o", "x.c", "--tex=/dev/stderr", "wide.bmp"},
         .prepare = [] { ::dup2(1, 2); },
         .status = 0,
         .after = {{"x.c", wideC}},
         .out = Texture("wide.bmp") + Says("wide.bmp", kNotSquare)},
        // Owner and group kept.
        {.what = "root replaces a file of another user: owner, group and mode kept",
         .setup =
             [](const PromiseTest& t) {
                 WriteFile(t.At("pic.c"), kOld);
                 if (::geteuid() == 0) {
                     EXPECT_EQ(::chown(t.At("pic.c").c_str(), 1000, 1000), 0);
                 }
                 ::chmod(t.At("pic.c").c_str(), 0640);
             },
         .args = {"-q", "-f", "-n", "ok", "-o", "pic.c", "ok.bmp"},
         .status = 0,
         .after = {{"pic.c", okC}},
         .check =
             [](const PromiseTest& t) {
                 struct stat st {};
                 ASSERT_EQ(::stat(t.At("pic.c").c_str(), &st), 0);
                 EXPECT_EQ(st.st_mode & 07777, 0640u);
                 if (::geteuid() == 0) {
                     EXPECT_EQ(st.st_uid, 1000u);
                     EXPECT_EQ(st.st_gid, 1000u);
                 }
             }},
        // 7. Names that are not UTF-8.
        {.what = "picture and outputs with names that are not UTF-8",
         .setup =
             [](const PromiseTest& t) {
                 ::link(t.At("ok.bmp").c_str(), t.At("x\xff.bmp").c_str());
             },
         .args = {"-t", "x\xff.bmp"},
         .status = 0,
         .after = {{"xFF.c", Code("ok.bmp", "xFF")}, {"xFF.tex", okTex}}},
        {.what = "outputs named with bytes that are not UTF-8",
         .args = {"-o", "out\xff.c", "--tex=t\xfe\x80.tex", "ok.bmp"},
         .status = 0,
         .after = {{"out\xff.c", okC}, {"t\xfe\x80.tex", okTex}}},
        // 8. The system's reason.
        {.what = "a folder that does not exist",
         .args = {"-o", "nowhere/x.c", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "nowhere/x.c: " + Reason(ENOENT))},
        {.what = "a file where a folder is expected",
         .args = {"-t", "-o", "ok.bmp/x.c", "two.bmp"},
         .status = 1,
         .err = Says("two.bmp", "ok.bmp/x.c: " + Reason(ENOTDIR)),
         .after = {{"two.tex", twoTex}}},
        {.what = "a folder in place of the output, with -f",
         .setup = [](const PromiseTest& t) { ::mkdir(t.At("dir.c").c_str(), 0755); },
         .args = {"-f", "-o", "dir.c", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "dir.c: " + Reason(EISDIR))},
        {.what = "the reasons, as an unprivileged user",
         .setup =
             [](const PromiseTest& t) {
                 ::mkdir(t.At("closed").c_str(), 0555);
                 WriteFile(t.At("secret.bmp"), kOld);
                 ::chmod(t.At("secret.bmp").c_str(), 0);
             },
         .args = {"-t", "--tex=closed/x.tex", "secret.bmp"},
         .prepare = fixtures::BecomeNobody,
         .status = 1,
         .err = Says("secret.bmp", Reason(EACCES))},
        {.what = "an unwritable folder, as an unprivileged user",
         .setup = [](const PromiseTest& t) { ::mkdir(t.At("closed").c_str(), 0555); },
         .args = {"--tex=closed/x.tex", "ok.bmp"},
         .prepare = fixtures::BecomeNobody,
         .status = 1,
         .err = Says("ok.bmp", "closed/x.tex: " + Reason(EACCES)),
         .after = {{"ok.c", okC}}},
        // 1. An existing output keeps its content when another one fails.
        {.what = "without -f an existing output is kept and nothing is written",
         .setup = old({"ok.tex"}),
         .args = {"-t", "ok.bmp"},
         .status = 1,
         .err = Says("ok.bmp", "ok.tex: File exists; --force replaces it")},
    };

    const std::set<std::string> pictures = Names(folder_);
    for (const Promise& p : promises) {
        SCOPED_TRACE(p.what);
        if (p.setup)
            p.setup(*this);
        std::map<std::string, std::string> before;
        for (const std::string& name : Names(folder_))
            if (S_ISREG(ModeOf(At(name))))
                before[name] = ReadFile(At(name));
        std::set<std::string> expected = Names(folder_);

        const Spawned run = Run(p.args, {.prepare = p.prepare});
        EXPECT_EQ(run.status, p.status);
        EXPECT_EQ(run.err, p.err);
        EXPECT_TRUE(run.out == p.out) << "standard output differs";

        for (const auto& [name, content] : p.after) {
            if (content.empty()) {
                EXPECT_FALSE(Names(folder_).contains(name)) << name;
                continue;
            }
            expected.insert(name);
            EXPECT_TRUE(ReadFile(At(name)) == content) << name << " is not the expected output";
        }
        for (const auto& [name, content] : before) {
            if (!p.after.contains(name)) {
                EXPECT_TRUE(ReadFile(At(name)) == content) << name << " changed";
            }
        }
        EXPECT_EQ(Names(folder_), expected);
        if (p.check)
            p.check(*this);

        // Back to the pictures alone.
        for (const std::string& name : Names(folder_))
            if (!pictures.contains(name)) {
                ::chmod(At(name).c_str(), 0755);
                if (::unlink(At(name).c_str()) != 0)
                    ::rmdir(At(name).c_str());
            }
    }
}

} // namespace

namespace {

// The moments of a save at which the test build stops itself
// (src/export/TestPause.h): the content half written into the unnamed
// file, the content whole and closed but still unnamed, and a replacing
// file linked under its hidden temporary name but not yet renamed.
constexpr const char* kMoments[] = {"writing", "written", "linked"};

// Promise 1: a conversion ended by a signal at each moment of its saves,
// writing new files and replacing old ones. The test waits for the state
// (the stopped process, its unnamed file in /proc/PID/fd, the hidden
// temporary in the folder), not for a time. After every kill each output
// holds its old content (nothing, when it was new) or the whole new one,
// and the folder holds nothing else.
class KillTest : public PromiseTest {
protected:
    void SetUp() override {
        PromiseTest::SetUp();
        fixtures::WriteBmp(Path("big.bmp"), fixtures::NoiseImage(1024, 1024, 9));
        code_ = Code("big.bmp", "big");
        texture_ = Texture("big.bmp");
    }

    // Writes the old outputs, or removes them.
    void Prepare(bool replacing) const {
        for (const char* name : {"big.c", "big.tex"}) {
            if (replacing)
                WriteFile(At(name), kOld);
            else
                ::unlink(At(name).c_str());
        }
    }

    // Whether the stopped process `pid` holds an unnamed file of the folder
    // (an O_TMPFILE file shows in /proc/PID/fd as "FOLDER/#INODE (deleted)").
    bool HoldsUnnamedFile(pid_t pid) const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const std::string& fd : Names(fds)) {
            char target[4096];
            const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
            const std::string link(target, std::size_t(n > 0 ? n : 0));
            if (link.starts_with(folder_ + "/#") && link.ends_with(" (deleted)"))
                return true;
        }
        return false;
    }

    // The hidden temporary names in the folder whose content is whole.
    int WholeTemporaries() const {
        int whole = 0;
        for (const std::string& name : Names(folder_))
            if (name.starts_with(".quorvin-") && name.ends_with(".tmp")) {
                const std::string content = ReadFile(At(name));
                whole += content == code_ || content == texture_;
            }
        return whole;
    }

    // Checks every output after a run that may have been killed. A replaced
    // file gets its name by a link and a rename; SIGKILL between the two
    // calls, and only then, leaves the whole new content under a hidden
    // temporary name (docs/file-safety.md says so).
    void Check(bool replacing, const std::string& when, bool killedHard = false) const {
        const std::set<std::string> allowed = {"big.bmp", "big.c",   "big.tex",
                                               "ok.bmp",  "two.bmp", "wide.bmp"};
        for (const std::string& name : Names(folder_)) {
            if (allowed.contains(name))
                continue;
            const bool namingWindow =
                replacing && killedHard && name.starts_with(".quorvin-") && name.ends_with(".tmp");
            const std::string content = namingWindow ? ReadFile(At(name)) : std::string();
            EXPECT_TRUE(namingWindow && (content == code_ || content == texture_))
                << "left behind: " << name << when;
            ::unlink(At(name).c_str());
        }
        const std::pair<const char*, const std::string*> outputs[] = {{"big.c", &code_},
                                                                      {"big.tex", &texture_}};
        for (const auto& [name, whole] : outputs) {
            const bool there = Names(folder_).contains(name);
            const std::string content = there ? ReadFile(At(name)) : std::string();
            const bool before = replacing ? there && content == kOld : !there;
            EXPECT_TRUE(before || (there && content == *whole))
                << name << " holds " << content.size() << " bytes" << when;
        }
    }

    const std::vector<std::string> args_ = {"-f", "-t", "big.bmp"};
    std::string code_, texture_;
};

TEST_F(KillTest, KilledAtEachMomentLeavesTheOldOrTheNewContent) {
    for (const bool replacing : {false, true}) {
        Prepare(replacing);
        ASSERT_EQ(Run(args_).status, 0);
        Check(replacing, " after a whole run");
        for (const std::string moment : kMoments) {
            if (moment == "linked" && !replacing)
                continue; // a new file is named by one link
            for (const int signal : {SIGKILL, SIGTERM}) {
                const std::string when = " after signal " + std::to_string(signal) + " at " +
                                         moment + (replacing ? ", replacing" : ", new files");
                Prepare(replacing);
                int stops = 0;
                bool stateSeen = false;
                std::vector<std::string> args = args_;
                args.insert(args.begin(), PausedCli());
                const Spawned run = Spawn(
                    args,
                    {.folder = folder_,
                     .prepare = [&] { ::setenv("QUORVIN_TEST_PAUSE", moment.c_str(), 1); },
                     .onStop =
                         [&](pid_t pid) {
                             if (stops++ > 0)
                                 return; // the other output's moment: the signal is on its way
                             stateSeen = moment == "linked" ? WholeTemporaries() >= 1
                                                            : HoldsUnnamedFile(pid);
                             ::kill(pid, signal);
                         }});
                EXPECT_GE(stops, 1) << "the moment never came" << when;
                EXPECT_TRUE(stateSeen) << "the state of the moment was not there" << when;
                EXPECT_EQ(run.status, -signal) << when;
                Check(replacing, when, signal == SIGKILL);
            }
        }
    }
}

// A file size limit (ulimit -f 1024) ends the process by SIGXFSZ in the
// middle of a write.
TEST_F(KillTest, FileSizeLimitSignal) {
    for (const bool replacing : {false, true}) {
        Prepare(replacing);
        const Spawned run = Run(args_, {.prepare = [] {
                                    const rlimit limit{1 << 20, 1 << 20};
                                    ::setrlimit(RLIMIT_FSIZE, &limit);
                                }});
        EXPECT_EQ(run.status, -SIGXFSZ);
        Check(replacing, replacing ? ", replacing" : ", new files");
    }
}

// `quorvin-cli -o - ... | head -c 100`: the reader goes, SIGPIPE ends the
// process; the texture written beside is whole or absent.
TEST_F(KillTest, BrokenPipe) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::thread head([&] {
        char buffer[100];
        std::size_t got = 0;
        for (ssize_t n;
             got < sizeof buffer && (n = ::read(pipe[0], buffer, sizeof buffer - got)) > 0;)
            got += std::size_t(n);
        ::close(pipe[0]);
    });
    const Spawned run = Run({"-o", "-", "--tex=big.tex", "big.bmp"}, {.stdoutFd = pipe[1]});
    head.join();
    ::close(pipe[1]);
    EXPECT_EQ(run.status, -SIGPIPE);
    Check(false, " after SIGPIPE");
}

// A FIFO is written in place: the reader gets the texture, the FIFO stays.
TEST_F(PromiseTest, WritesIntoAFifoInPlace) {
    ASSERT_EQ(::mkfifo(At("pipe.tex").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(At("pipe.tex").c_str(), O_RDONLY | O_CLOEXEC);
        received = fixtures::ReadAllFrom(fd);
        ::close(fd);
    });
    const Spawned run = Run({"--tex=pipe.tex", "ok.bmp"});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(received == Texture("ok.bmp"));
    EXPECT_TRUE(S_ISFIFO(ModeOf(At("pipe.tex"))));
    EXPECT_TRUE(ReadFile(At("ok.c")) == Code("ok.bmp", "ok"));
}

} // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Promise 2: memory that runs out (ulimit -v) fails the picture it struck,
// never the process: four 1024 x 1024 pictures under limits from 20 to
// 200 MB end with exit 0 or 1, never by a signal; every picture not named
// in a failure has its whole outputs, and a failed one leaves none.
TEST_F(PromiseTest, OutOfMemoryFailsOnlyThePictureItStrikes) {
    if (kSanitized)
        GTEST_SKIP() << "the address sanitizer reserves far more address space than the limits";
    const std::vector<std::string> pictures = {"m1.bmp", "m2.bmp", "m3.bmp", "m4.bmp"};
    fixtures::WriteBmp(Path("m1.bmp"), fixtures::NoiseImage(1024, 1024, 5));
    // One picture under four names: one oracle, the array name put in for
    // each (it stands only where the name goes: the text's hex digits are
    // upper case).
    const std::string code = Code("m1.bmp", "m1"), texture = Texture("m1.bmp");
    std::map<std::string, std::pair<std::string, std::string>> expected; // picture -> C, texture
    for (const std::string& picture : pictures) {
        if (picture != "m1.bmp") {
            ASSERT_EQ(::link(At("m1.bmp").c_str(), At(picture).c_str()), 0);
        }
        std::string named = code;
        for (std::size_t at = 0; (at = named.find("m1", at)) != std::string::npos; at += 2)
            named.replace(at, 2, picture.substr(0, 2));
        expected[picture] = {named, texture};
    }
    std::vector<std::string> args = {"-q", "-t"};
    args.insert(args.end(), pictures.begin(), pictures.end());
    int failedRuns = 0;
    for (int megabytes = 20; megabytes <= 200; megabytes += 20) {
        const std::string when = " under ulimit -v " + std::to_string(megabytes * 1024);
        for (const std::string& picture : pictures)
            for (const char* ext : {".c", ".tex"})
                ::unlink(At(picture.substr(0, 2) + ext).c_str());
        const Spawned run =
            Run(args, {.prepare = [megabytes] {
                    const rlimit limit{rlim_t(megabytes) << 20, rlim_t(megabytes) << 20};
                    ::setrlimit(RLIMIT_AS, &limit);
                }});
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << when << "\n" << run.err;
        failedRuns += run.status == 1;
        for (const std::string& picture : pictures) {
            const std::string prefix = "quorvin-cli: " + picture + ": ";
            const bool failed = run.err.find(prefix) != std::string::npos;
            const std::string name = picture.substr(0, 2);
            const bool hasC = Names(folder_).contains(name + ".c");
            const bool hasTex = Names(folder_).contains(name + ".tex");
            if (!failed) {
                EXPECT_TRUE(ReadFile(At(name + ".c")) == expected[picture].first)
                    << name << ".c" << when;
                EXPECT_TRUE(ReadFile(At(name + ".tex")) == expected[picture].second)
                    << name << ".tex" << when;
            }
            if (hasC) {
                EXPECT_TRUE(ReadFile(At(name + ".c")) == expected[picture].first)
                    << name << ".c is cut" << when;
            }
            if (hasTex) {
                EXPECT_TRUE(ReadFile(At(name + ".tex")) == expected[picture].second)
                    << name << ".tex is cut" << when;
            }
        }
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = run.err.find('\n', at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(run.err.empty() || run.err.starts_with("quorvin-cli: "), true) << run.err;
        EXPECT_LE(lines, 12u) << "at most one message per output of each picture" << when;
    }
    std::printf("%d of 10 limits failed a picture\n", failedRuns);
}

// Where a file goes: for each kind of target, what it holds (content,
// owner, mode, links) after a successful run, after a failed write (a full
// disk: a small tmpfs where it can be mounted, else a file size limit whose
// writes fail with EFBIG) and after SIGKILL halfway through the write, as
// docs/file-safety.md says.
enum class Holds { New, Old, Nothing, Cut, Unchanged };

// A small file system (tmpfs, 1 MB) mounted over `folder` while this
// lives, where the user may mount one (root); nothing for an empty folder.
class SmallDisk {
public:
    explicit SmallDisk(std::string folder) : folder_(std::move(folder)) {
        mounted_ = !folder_.empty() && ::geteuid() == 0 &&
                   ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0777") == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

struct State {
    Holds content;
    uid_t owner;
    mode_t mode; // permission bits; 0 for a device
    nlink_t links;
};

struct Destination {
    const char* what;
    const char* output;  // -o
    const char* checked; // the file looked at afterwards
    std::function<void(const PromiseTest&)> setup;
    bool asNobody;
    State success, failure, kill;
};

TEST_F(PromiseTest, WhereAFileGoes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the owners and the run as another user need root";
    const auto old = [](const char* name, uid_t owner, mode_t mode) {
        return [=](const PromiseTest& t) {
            WriteFile(t.At(name), kOld);
            ::chown(t.At(name).c_str(), owner, owner);
            ::chmod(t.At(name).c_str(), mode);
        };
    };
    const std::vector<Destination> destinations = {
        {.what = "a new file",
         .output = "out.c",
         .checked = "out.c",
         .setup = {},
         .asNobody = false,
         .success = {Holds::New, 0, 0644, 1},
         .failure = {Holds::Nothing, 0, 0, 0},
         .kill = {Holds::Nothing, 0, 0, 0}},
        {.what = "a file of another user, replaced by a rename",
         .output = "out.c",
         .checked = "out.c",
         .setup = old("out.c", 1000, 0640),
         .asNobody = false,
         .success = {Holds::New, 1000, 0640, 1},
         .failure = {Holds::Old, 1000, 0640, 1},
         .kill = {Holds::Old, 1000, 0640, 1}},
        {.what = "a writable file in a folder the user may not write to: in place",
         .output = "closed/out.c",
         .checked = "closed/out.c",
         .setup =
             [](const PromiseTest& t) {
                 ::mkdir(t.At("closed").c_str(), 0755);
                 WriteFile(t.At("closed/out.c"), kOld);
                 ::chmod(t.At("closed/out.c").c_str(), 0666);
             },
         .asNobody = true,
         .success = {Holds::New, 0, 0666, 1},
         .failure = {Holds::Cut, 0, 0666, 1},
         .kill = {Holds::Cut, 0, 0666, 1}},
        {.what = "a file with two hard links: in place, both names",
         .output = "out.c",
         .checked = "second.c",
         .setup =
             [old](const PromiseTest& t) {
                 old("out.c", 1000, 0604)(t);
                 ::link(t.At("out.c").c_str(), t.At("second.c").c_str());
             },
         .asNobody = false,
         .success = {Holds::New, 1000, 0604, 2},
         .failure = {Holds::Cut, 1000, 0604, 2},
         .kill = {Holds::Cut, 1000, 0604, 2}},
        {.what = "a symbolic link to a file: the file replaced, the link kept",
         .output = "link.c",
         .checked = "real.c",
         .setup =
             [old](const PromiseTest& t) {
                 old("real.c", 1000, 0640)(t);
                 ::symlink("real.c", t.At("link.c").c_str());
             },
         .asNobody = false,
         .success = {Holds::New, 1000, 0640, 1},
         .failure = {Holds::Old, 1000, 0640, 1},
         .kill = {Holds::Old, 1000, 0640, 1}},
        {.what = "a device: written, still the device",
         .output = "/dev/null",
         .checked = "/dev/null",
         .setup = {},
         .asNobody = false,
         .success = {Holds::Unchanged, 0, 0666, 1},
         .failure = {Holds::Unchanged, 0, 0666, 1},
         .kill = {Holds::Unchanged, 0, 0666, 1}},
    };
    // Larger than the first block the C text is handed in, so that a kill
    // after it leaves a file cut short.
    fixtures::WriteBmp(Path("mid.bmp"), fixtures::NoiseImage(512, 512, 4));
    const std::string code = Code("mid.bmp", "mid");
    const std::string picture = ReadFile(At("mid.bmp"));
    const std::set<std::string> pictures = Names(folder_);
    const auto clean = [&] {
        for (const std::string& name : Names(At("closed")))
            ::unlink(At("closed/" + name).c_str());
        ::rmdir(At("closed").c_str());
        for (const std::string& name : Names(folder_))
            if (!pictures.contains(name))
                ::unlink(At(name).c_str());
    };
    enum Ending { Success, Failure, Kill };
    for (const Destination& d : destinations) {
        for (const Ending ending : {Success, Failure, Kill}) {
            const State& want = ending == Success   ? d.success
                                : ending == Failure ? d.failure
                                                    : d.kill;
            const char* names[] = {"success", "failed write", "SIGKILL while writing"};
            SCOPED_TRACE(std::string(d.what) + ", " + names[ending]);
            clean();
            // A full disk: a 1 MB tmpfs over the sandbox, holding the
            // picture, where root may mount one; else a file size limit.
            const SmallDisk disk(ending == Failure ? folder_ : std::string());
            const bool fullDisk = disk.Mounted();
            if (ending == Failure && &d == &destinations.front()) {
                std::printf("failed writes: %s\n",
                            fullDisk ? "a full tmpfs (ENOSPC)" : "a file size limit (EFBIG)");
            }
            if (fullDisk) {
                WriteFile(At("mid.bmp"), picture);
            }
            if (d.setup)
                d.setup(*this);
            const std::string checked =
                d.checked[0] == '/' ? std::string(d.checked) : At(d.checked);
            struct stat before {};
            ::stat(checked.c_str(), &before);
            const bool asNobody = d.asNobody;
            SpawnOptions options{.folder = folder_, .prepare = [asNobody, ending, fullDisk] {
                                     ::umask(022);
                                     if (ending == Failure && !fullDisk) {
                                         std::signal(SIGXFSZ, SIG_IGN);
                                         const rlimit limit{4096, 4096};
                                         ::setrlimit(RLIMIT_FSIZE, &limit);
                                     }
                                     if (ending == Kill)
                                         ::setenv("QUORVIN_TEST_PAUSE", "writing", 1);
                                     if (asNobody)
                                         fixtures::BecomeNobody();
                                 }};
            bool stopped = false;
            if (ending == Kill)
                options.onStop = [&](pid_t pid) {
                    stopped = true;
                    ::kill(pid, SIGKILL);
                };
            const Spawned run = Spawn(
                {ending == Kill ? PausedCli() : Cli(), "-f", "-o", d.output, "mid.bmp"}, options);
            const bool device = d.checked[0] == '/';
            if (ending == Success) {
                EXPECT_EQ(run.status, 0) << run.err;
            }
            if (ending == Failure) {
                EXPECT_EQ(run.status, device ? 0 : 1) << run.err;
                const std::string reason = Reason(fullDisk ? ENOSPC : EFBIG);
                EXPECT_TRUE(device || run.err.find(": " + reason + "\n") != std::string::npos)
                    << run.err;
            }
            if (ending == Kill) {
                EXPECT_EQ(run.status, -SIGKILL);
                EXPECT_TRUE(stopped) << "the moment never came";
            }
            struct stat st {};
            const bool there = ::stat(checked.c_str(), &st) == 0;
            const std::string content = there && !device ? ReadFile(checked) : std::string();
            switch (want.content) {
            case Holds::Nothing:
                EXPECT_FALSE(there);
                break;
            case Holds::New:
                EXPECT_TRUE(content == code) << content.size() << " bytes";
                break;
            case Holds::Old:
                EXPECT_EQ(content, kOld);
                break;
            case Holds::Cut:
                EXPECT_TRUE(content.size() < code.size() && code.starts_with(content))
                    << content.size() << " bytes";
                break;
            case Holds::Unchanged:
                EXPECT_TRUE(S_ISCHR(st.st_mode));
                EXPECT_EQ(st.st_rdev, before.st_rdev);
                break;
            }
            if (want.content != Holds::Nothing) {
                EXPECT_EQ(st.st_uid, want.owner);
                EXPECT_EQ(st.st_mode & 07777, want.mode);
                EXPECT_EQ(st.st_nlink, want.links);
            }
            if (want.links == 2) {
                EXPECT_EQ(ReadFile(At("out.c")), content) << "the other name";
                EXPECT_EQ(st.st_ino, before.st_ino);
            }
            if (std::string(d.output) == "link.c") {
                EXPECT_TRUE(S_ISLNK(ModeOf(At("link.c"))));
            }
            for (const std::string& name : Names(folder_))
                EXPECT_FALSE(name.starts_with(".quorvin-")) << "left behind: " << name;
        }
    }
    clean();
}

} // namespace
