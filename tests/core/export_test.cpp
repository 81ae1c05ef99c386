#include "export/FileSaver.h"
#include "export/TextureWriter.h"

#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"
#include "intake/PictureLoader.h"
#include "support/PlainFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quorvin;

namespace {

namespace fs = std::filesystem;

using SaveFileTest = plain::SandboxTest;
using Names = std::vector<std::string>;

// The failure of a save, or nothing when it saved.
std::optional<FileError> Save(const std::string& path, std::string_view bytes,
                              const SaveRules& rules = {}) {
    try {
        SaveFile(
            path, [bytes](const ByteSink& sink) { sink(bytes); }, rules);
        return std::nullopt;
    } catch (const FileFailure& failure) {
        return failure.Error();
    }
}

// Whether a save failed before anything was touched (stage Create).
bool Refused(const std::optional<FileError>& failure) {
    return failure && failure->stage == FileStage::Create;
}

// Everything in `dir`, hidden files included: a temporary file left behind
// shows up here.
Names Entries(const std::string& dir) {
    Names names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `mode` in octal digits, as a file name.
std::string Octal(mode_t mode) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%o", unsigned(mode));
    return digits;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Runs `child` in a forked process and returns its exit status (-1 when it
// did not exit normally). The child never returns into the test program.
int InChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 3;
        try {
            status = child();
        } catch (...) {
        }
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A picture's pixel values (0xRRGGBB, w per row, rows from the top).
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> values;

    // The part of w x h whose top left is (x, y).
    Image Copy(int x, int y, int width, int height) const {
        Image part{width, height, {}};
        for (int row = y; row < y + height; ++row)
            for (int col = x; col < x + width; ++col)
                part.values.push_back(values[std::size_t(row * w + col)]);
        return part;
    }
};

Image Noise(int w, int h, std::uint32_t seed) {
    return {w, h, plain::Noise(w, h, seed)};
}

std::string Texture(const Image& image) {
    std::string bytes;
    WriteTexture(plain::PictureOf(image.values, image.w).Rows(),
                 [&](std::string_view b) { bytes += b; });
    return bytes;
}

// What the texture of `image` must hold, read value by value.
std::string ExpectedTexture(const Image& image) {
    std::string bytes;
    for (const std::uint32_t p : image.values)
        bytes += {char(p >> 16), char(p >> 8), char(p)};
    return bytes;
}

} // namespace

TEST_F(SaveFileTest, WritesExactlyTheBytesAndReplacesTheWholeFile) {
    struct Case {
        const char* name;
        std::string_view old; // empty: no file there before
        std::string_view text;
    };
    const std::string longOld(100000, 'x');
    const std::array cases{
        Case{"crlf.c", {}, "/* a */\r\nunsigned char a[] = { \r\n0xFF,0x0,0x0, \n};"},
        Case{"longer.c", longOld, "};"},
        Case{"raw.tex", "old", std::string_view("\0\xFF\n\r\r\n\xEF\xBB\xBF", 9)},
        Case{"empty.c", "old text", ""},
    };
    for (const auto& [name, old, text] : cases) {
        const std::string path = Path(name);
        if (!old.empty())
            plain::WriteBytes(path, std::string(old));
        EXPECT_FALSE(Save(path, text)) << name;
        EXPECT_EQ(plain::ReadBytes(path), std::string(text)) << name;
    }
    EXPECT_EQ(Entries(Dir()), (Names{"crlf.c", "empty.c", "longer.c", "raw.tex"}));
}

TEST_F(SaveFileTest, CannotCreateLeavesTheFolderAsItWas) {
    fs::create_directory(Path("folder.c"));
    plain::WriteBytes(Path("folder.c/inner.c"), "inner");
    const Names before = Entries(Dir());
    const std::array paths{
        Path("missing/out.c"),
        Path("folder.c"),
        Path(std::string(300, 'n') + ".c"), // name too long
        std::string(),
    };
    for (const std::string& path : paths)
        EXPECT_TRUE(Refused(Save(path, "text"))) << path;
    EXPECT_EQ(Entries(Dir()), before);
    EXPECT_EQ(Entries(Path("folder.c")), Names{"inner.c"});
    EXPECT_EQ(plain::ReadBytes(Path("folder.c/inner.c")), "inner");
}

// Root writes through every permission bit, so the saving runs in a child
// that gives up root first.
TEST_F(SaveFileTest, CannotCreateWithoutWritePermission) {
    const std::string readOnly = plain::WriteBytes(Path("read-only.c"), "old");
    const std::string closed = Path("closed");
    fs::create_directory(Path("closed"));
    const std::string inClosed = plain::WriteBytes(closed + std::string("/kept.c"), "kept");
    chmod(Dir().c_str(), 0777);
    chmod(readOnly.c_str(), 0444);
    chmod(inClosed.c_str(), 0666);
    chmod(closed.c_str(), 0555);
    const std::array paths{readOnly, closed + std::string("/new.c")};

    const int failed = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 100;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (!Refused(Save(paths[i], "new")))
                return int(i) + 1;
        // A writable file in a folder it may not write to is written in place.
        return Save(inClosed, "new") ? 10 : 0;
    });
    chmod(closed.c_str(), 0755);
    EXPECT_EQ(failed, 0) << "0: as expected; n: path n-1 was not refused; 10: not written in place";
    EXPECT_EQ(plain::ReadBytes(readOnly), "old");
    EXPECT_EQ(plain::ReadBytes(inClosed), "new");
    EXPECT_EQ(Entries(Dir()), (Names{"closed", "read-only.c"}));
    EXPECT_EQ(Entries(closed), Names{"kept.c"});
}

TEST_F(SaveFileTest, WritesThroughASymbolicLink) {
    fs::create_directory(Path("real"));
    const std::string target = plain::WriteBytes(Path("real/texture.c"), "old");
    const std::string link = Path("link.c");
    ASSERT_EQ(symlink("real/texture.c", link.c_str()), 0);

    EXPECT_FALSE(Save(link, "new text"));
    EXPECT_TRUE(S_ISLNK(Mode(link)));
    EXPECT_EQ((fs::path(link).parent_path() / fs::read_symlink(link)).lexically_normal(),
              fs::absolute(target).lexically_normal());
    EXPECT_EQ(plain::ReadBytes(target), "new text");
    EXPECT_EQ(Entries(Dir()), (Names{"link.c", "real"}));
    EXPECT_EQ(Entries(Path("real")), Names{"texture.c"});
}

TEST_F(SaveFileTest, KeepsThePermissionsOfAnExistingFile) {
    for (const mode_t mode : {0640, 0604, 0751}) {
        const std::string path = plain::WriteBytes(Path(Octal(mode)), "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_FALSE(Save(path, "new"));
        EXPECT_EQ(Mode(path) & 07777, mode) << std::oct << mode;
        EXPECT_EQ(plain::ReadBytes(path), "new");
    }
}

// A file size limit makes the writing fail part-way in a child process; the
// child's exit status says whether it saw a FileFailure (stage Write) with
// the system's message, whether the content comes in one piece or in small ones. An old
// file keeps its content and a new one is not left behind.
TEST_F(SaveFileTest, AFailedWriteKeepsTheOldFile) {
    const std::string old(10000, 'o');
    const std::string oldPath = plain::WriteBytes(Path("old.c"), old);
    const std::string newPath = Path("new.c"); // must not be left behind
    struct Case {
        std::size_t size, piece;
    };
    for (const std::string& path : {oldPath, newPath})
        for (const auto& [size, piece] :
             {Case{1 << 20, 1 << 20}, Case{1 << 20, 1000}, Case{10000, 7}}) {
            const std::string text(size, 't');
            const int status = InChild([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{4096, 4096};
                setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    SaveFile(path, [&](const ByteSink& sink) {
                        for (std::size_t at = 0; at < text.size(); at += piece)
                            sink(std::string_view(text).substr(at, piece));
                    });
                } catch (const FileFailure& e) {
                    if (e.what() == std::string(std::strerror(EFBIG)) &&
                        e.Error().stage == FileStage::Write && e.Error().error == EFBIG &&
                        e.Error().path == path)
                        return 0;
                    std::fprintf(stderr, "FileFailure: %s\n", e.what());
                    return 1;
                }
                return 2;
            });
            EXPECT_EQ(status, 0) << size << " in pieces of " << piece
                                 << " (1: other message, 2: no error)";
            EXPECT_TRUE(plain::ReadBytes(oldPath) == old) << size << " in pieces of " << piece;
            EXPECT_EQ(Entries(Dir()), Names{"old.c"}) << size << " in pieces of " << piece;
        }
}

TEST_F(SaveFileTest, AnErrorOfTheProducerKeepsTheOldFile) {
    const std::string old = plain::WriteBytes(Path("old.c"), "old");
    const std::string half(300000, 'h');
    for (const std::string& path : {old, Path("new.c")}) {
        try {
            SaveFile(path, [&](const ByteSink& sink) {
                sink(half);
                sink("x");
                throw IoError("Stream write error");
            });
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), "Stream write error");
        }
    }
    EXPECT_EQ(plain::ReadBytes(old), "old");
    EXPECT_EQ(Entries(Dir()), Names{"old.c"});
}

// A FIFO or a device cannot be replaced by a new file: it is written in place.
TEST_F(SaveFileTest, WritesIntoAFifoInPlace) {
    const std::string fifo = Path("pipe.tex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string text(200000, 'p');
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(10); // a FIFO that nobody writes into would block for ever
        const int fd = open(fifo.c_str(), O_RDONLY);
        std::size_t count = 0;
        char buf[65536];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            count += std::size_t(n);
        _exit(count == text.size() ? 0 : 1);
    }
    EXPECT_FALSE(Save(fifo, text));
    int status = -1;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(S_ISFIFO(Mode(fifo)));
    EXPECT_EQ(Entries(Dir()), Names{"pipe.tex"});
}

// What stands at the path against the rules the command line uses: without
// --force nothing but a device is written over, with it a dangling link is
// still refused; the window replaces and creates through a dangling link.
TEST_F(SaveFileTest, RulesForWhatStandsAtThePath) {
    const SaveRules window{};
    const SaveRules noForce{.replace = false, .throughDanglingLink = false};
    const SaveRules force{.replace = true, .throughDanglingLink = false};
    struct Case {
        const char* what;
        SaveRules rules;
        const char* target; // a file holding "old", or a link to "gone.c" when "dangling"
        bool saved;
        int error;
        const char* reason;
    };
    const std::array cases{
        Case{"existing file, no --force", noForce, "file", false, EEXIST, "File exists"},
        Case{"dangling link, no --force", noForce, "dangling", false, EEXIST, "File exists"},
        Case{"dangling link, --force", force, "dangling", false, 0,
             "not writing through a dangling symbolic link"},
        Case{"existing file, --force", force, "file", true, 0, ""},
        Case{"new file, no --force", noForce, "", true, 0, ""},
        Case{"dangling link, window", window, "dangling", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("out.c");
        if (std::string_view(c.target) == "file") {
            plain::WriteBytes(path, "old");
        } else if (std::string_view(c.target) == "dangling") {
            ASSERT_EQ(symlink("gone.c", path.c_str()), 0);
        }
        std::string reason;
        try {
            SaveFile(
                path, [](const ByteSink& sink) { sink("new"); }, c.rules);
            EXPECT_TRUE(c.saved);
        } catch (const FileFailure& failure) {
            EXPECT_FALSE(c.saved);
            EXPECT_EQ(failure.Error().stage, FileStage::Create);
            EXPECT_EQ(failure.Error().error, c.error);
            EXPECT_EQ(failure.Error().path, path);
            reason = failure.what();
        }
        EXPECT_EQ(reason, c.reason);
        const bool saved = c.saved;
        const std::string written =
            std::string_view(c.target) == "dangling" ? Path("gone.c") : path;
        EXPECT_EQ(plain::ReadBytes(written), saved ? "new" : (*c.target == 'f' ? "old" : ""));
        std::error_code ignored;
        fs::remove(path, ignored);
        fs::remove(Path("gone.c"), ignored);
        EXPECT_TRUE(Entries(Dir()).empty()) << plain::Join(Entries(Dir()));
    }
}

// A device and a descriptor of the process (/proc/self/fd/N, where
// /dev/stdout leads) are written in place, even without --force: the open
// file gets the bytes and keeps its inode.
TEST_F(SaveFileTest, WritesDevicesAndDescriptorsInPlace) {
    const SaveRules noForce{.replace = false, .throughDanglingLink = false};
    EXPECT_FALSE(Save("/dev/null", "x", noForce));
    EXPECT_EQ(FindOccupant("/dev/null"), Occupant::InPlace);

    const std::string file = plain::WriteBytes(Path("stdout.txt"), "old");
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    fstat(fd, &before);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(FindOccupant(self), Occupant::InPlace);
    EXPECT_FALSE(Save(self, "new text", noForce));
    close(fd);
    struct stat after {};
    stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(plain::ReadBytes(Path("stdout.txt")), "new text");
    EXPECT_EQ(Entries(Dir()), Names{"stdout.txt"});
}

TEST(WriteTexture, ThreeBytesPerPixelRowsFromTheTop) {
    struct Case {
        int w, h;
        std::size_t bytes;
    };
    constexpr std::array cases{
        Case{8, 8, 192},         Case{16, 8, 384},    Case{1024, 1024, 3145728},
        Case{100000, 1, 300000}, Case{1, 3000, 9000}, Case{0, 0, 0},
    };
    for (const auto& [w, h, bytes] : cases) {
        const Image image = Noise(w, h, std::uint32_t(w + h));
        const std::string texture = Texture(image);
        EXPECT_EQ(texture.size(), bytes) << w << "x" << h;
        EXPECT_TRUE(texture == ExpectedTexture(image)) << w << "x" << h;
    }
}

TEST(WriteTexture, RedTopLeftBlueBottomRight) {
    for (const auto& [w, h] : {std::pair{8, 8}, std::pair{16, 8}}) {
        const Image image{w, h, plain::Make(w, h, [w, h](int x, int y) -> std::uint32_t {
                              if (x == 0 && y == 0)
                                  return 0xFF0000;
                              if (x == w - 1 && y == h - 1)
                                  return 0x0000FF;
                              return 0x808080 + std::uint32_t(y); // tells the rows apart
                          })};
        const std::string t = Texture(image);
        ASSERT_EQ(t.size(), std::size_t(w * h * 3));
        EXPECT_EQ(t.substr(0, 3), std::string("\xFF\0\0", 3)) << w << "x" << h;
        EXPECT_EQ(t.substr(t.size() - 3), std::string("\0\0\xFF", 3)) << w << "x" << h;
        for (int y = 1; y < h - 1; ++y) // the middle rows, each 3 x w bytes
            EXPECT_EQ(t.substr(std::size_t(y * w * 3), std::size_t(w * 3)),
                      ExpectedTexture(image.Copy(0, y, w, 1)))
                << "row " << y;
        EXPECT_EQ(std::uint8_t(t[std::size_t(w * 3 + 2)]), 0x81) << "row 1 follows row 0";
    }
}

TEST(WriteTexture, FollowsTheRowStrideOfTheView) {
    const Image image = Noise(24, 8, 7);
    const Picture picture = plain::PictureOf(image.values, image.w);
    PixelRows left = picture.Rows();
    left.width = 8;
    std::string texture;
    WriteTexture(left, [&](std::string_view b) { texture += b; });
    EXPECT_TRUE(texture == ExpectedTexture(image.Copy(0, 0, 8, 8)));
}

TEST(WriteTexture, BytesEqualTheElementsOfTheCArray) {
    for (const auto& [w, h] : {std::pair{16, 8}, std::pair{64, 64}, std::pair{0, 0}}) {
        const Image image = Noise(w, h, 3);
        const Picture picture = plain::PictureOf(image.values, image.w);
        const PixelRows rows = picture.Rows();
        CodeBuffer code;
        code.Allocate(CodeCapacity(w, h, 3, kCreditText));
        GenerateCode(code, rows, "tex", kCreditText);

        const std::string_view text = code.Text();
        std::size_t at = text.find("[] = { ");
        ASSERT_NE(at, std::string_view::npos);
        std::string elements;
        while ((at = text.find("0x", at)) != std::string_view::npos) {
            unsigned value = 0;
            const auto [end, ec] =
                std::from_chars(text.data() + at + 2, text.data() + text.size(), value, 16);
            ASSERT_EQ(ec, std::errc()) << at;
            elements += char(value);
            at = std::size_t(end - text.data());
        }
        EXPECT_EQ(elements.size(), std::size_t(w * h * 3));
        EXPECT_TRUE(elements == Texture(image)) << w << "x" << h;
    }
}

namespace {

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, std::size_t(size));
}

} // namespace

// As root a replaced file keeps its owner and group as well as its mode and
// extended attributes; a file with another hard link is written in place.
TEST_F(SaveFileTest, AReplacedFileKeepsOwnerAttributesAndLinks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string path = plain::WriteBytes(Path("owned.c"), "old");
    ASSERT_EQ(chown(path.c_str(), 1000, 1001), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);
    if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    EXPECT_FALSE(Save(path, "new"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1001u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(Attribute(path, "user.note"), "kept");
    EXPECT_EQ(plain::ReadBytes(path), "new");

    const std::string other = Path("other.c");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    struct stat before {};
    stat(path.c_str(), &before);
    EXPECT_FALSE(Save(path, "in place"));
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(plain::ReadBytes(other), "in place");
    EXPECT_EQ(Entries(Dir()), (Names{"other.c", "owned.c"}));
}

// A file that appears at the path while the new content is written goes
// through the same checks as one that was there: refused without
// `replace`, its mode kept, written in place when it has two links.
TEST_F(SaveFileTest, AFileThatAppearsMeanwhileIsTreatedLikeAnExistingOne) {
    struct Case {
        const char* what;
        bool replace;
        mode_t mode;
        bool secondLink;
        const char* content; // of the path afterwards
    };
    const std::array cases{
        Case{"refused by the rules", false, 0644, false, "appeared"},
        Case{"replaced, its mode kept", true, 0604, false, "new"},
        Case{"two links: written in place", true, 0644, true, "new"},
    };
    const std::string path = Path("late.c");
    const std::string second = Path("second.c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        try {
            SaveFile(path,
                     [&](const ByteSink& sink) {
                         sink("new");
                         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, c.mode);
                         EXPECT_EQ(write(fd, "appeared", 8), 8);
                         fchmod(fd, c.mode);
                         close(fd);
                         if (c.secondLink)
                             link(path.c_str(), second.c_str());
                     },
                     {.replace = c.replace});
        } catch (const FileFailure& failure) {
            failed = true;
            EXPECT_EQ(failure.Error().error, EEXIST);
        }
        EXPECT_EQ(failed, !c.replace);
        EXPECT_EQ(plain::ReadBytes(path), c.content);
        EXPECT_EQ(Mode(path) & 07777, c.mode);
        if (c.secondLink) {
            EXPECT_EQ(plain::ReadBytes(second), c.content);
        }
        EXPECT_EQ(Entries(Dir()).size(), c.secondLink ? 2 : 1) << "no temporary file left";
        unlink(path.c_str());
        unlink(second.c_str());
    }
}

// Standard output, however named, is written through its descriptor as it
// is: at its offset, nothing truncated, nothing opened anew.
TEST_F(SaveFileTest, StandardOutputIsWrittenThroughItsDescriptor) {
    const std::string log = Path("log");
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const int status = InChild([&] {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) != 1 || write(1, "before\n", 7) != 7)
                return 1;
            if (Save(name, "text\n", {.replace = false}))
                return 2;
            return write(1, "after\n", 6) == 6 ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(plain::ReadBytes(log), "before\ntext\nafter\n");
    }
}
