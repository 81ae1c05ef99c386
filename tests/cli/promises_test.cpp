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
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using fixtures::Spawn;
using fixtures::Spawned;
using fixtures::SpawnOptions;

const std::string kOld = "old\n";
const std::string kNotSquare = "warning: 32 x 16: not square, which some OpenGL versions refuse";

// The program under test. As root, a copy in a folder of its own that
// everyone may enter, so that a child that gave up root can still run it
// when the build lies in a private folder such as /root.
std::string Cli() {
    static const std::string cli = [] {
        const std::string built = qEnvironmentVariable("QUORVIN_CLI").toStdString();
        if (::geteuid() != 0)
            return built;
        static std::string folder = "/tmp/quorvin-cli-XXXXXX";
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
        if (!copied)
            return built;
        std::atexit([] {
            ::unlink((folder + "/quorvin-cli").c_str());
            ::rmdir(folder.c_str());
        });
        return copy;
    }();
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
    std::map<std::string, std::string> after = {}; // name -> content; "" with no name: absent
    std::string out = {};                          // standard output, a regular file here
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

// Promise 1: a 1024 x 1024 conversion ended by a signal at 20 moments spread
// over its run, writing new files and replacing old ones. After every kill
// each output holds its old content (nothing, when it was new) or the whole
// new one, and the folder holds nothing else.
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

    // Checks every output after a run that may have been killed. A replaced
    // file gets its name by a link and a rename; SIGKILL between the two
    // calls, and only then, leaves the whole new content under a hidden
    // temporary name (the README says so).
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

TEST_F(KillTest, KilledAtAnyMomentLeavesTheOldOrTheNewContent) {
    for (const bool replacing : {false, true}) {
        // The length of a whole run, measured on this machine.
        Prepare(replacing);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Run(args_).status, 0);
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        Check(replacing, " after a whole run");
        for (const int signal : {SIGKILL, SIGTERM}) {
            int killed = 0;
            for (int moment = 0; moment < 20; ++moment) {
                Prepare(replacing);
                const Spawned run =
                    Run(args_, {.killAfter = whole * moment / 20, .signal = signal});
                EXPECT_TRUE(run.status == 0 || run.status == -signal) << run.status;
                killed += run.status == -signal;
                Check(replacing,
                      " after signal " + std::to_string(signal) + " at moment " +
                          std::to_string(moment) + " of 20" +
                          (replacing ? ", replacing" : ", new files"),
                      run.status == -SIGKILL);
            }
            std::printf("signal %d, %s: %d of 20 runs ended by it (a run takes %lld us)\n", signal,
                        replacing ? "replacing" : "new files", killed,
                        static_cast<long long>(whole.count()));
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
