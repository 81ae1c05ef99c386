#include "export/FileSaver.h"
#include "export/TextureWriter.h"

#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"
#include "intake/PictureLoader.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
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

using SaveFileTest = fixtures::SandboxTest;

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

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

std::optional<FileError> Save(const QString& path, std::string_view bytes) {
    return Save(Local(path), bytes);
}

// Whether a save failed before anything was touched (stage Create).
bool Refused(const std::optional<FileError>& failure) {
    return failure && failure->stage == FileStage::Create;
}

QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Everything in `dir`, hidden files included: a temporary file left behind
// shows up here.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t Mode(const QString& path) {
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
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

std::string Texture(const QImage& image) {
    std::string bytes;
    WriteTexture(fixtures::PictureOf(image).Rows(), [&](std::string_view b) { bytes += b; });
    return bytes;
}

// What the texture of `image` must hold, read pixel by pixel through QImage.
std::string ExpectedTexture(const QImage& image) {
    std::string bytes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bytes += {char(qRed(p)), char(qGreen(p)), char(qBlue(p))};
        }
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
        const QString path = Path(QString::fromLatin1(name));
        if (!old.empty())
            fixtures::WriteBytes(path, Bytes(old));
        EXPECT_FALSE(Save(path, text)) << name;
        EXPECT_EQ(fixtures::ReadBytes(path), Bytes(text)) << name;
    }
    EXPECT_EQ(Entries(Dir()), (QStringList{"crlf.c", "empty.c", "longer.c", "raw.tex"}));
}

TEST_F(SaveFileTest, CannotCreateLeavesTheFolderAsItWas) {
    QDir(Dir()).mkdir(QStringLiteral("folder.c"));
    fixtures::WriteBytes(Path(QStringLiteral("folder.c/inner.c")), "inner");
    const QStringList before = Entries(Dir());
    const std::array paths{
        Path(QStringLiteral("missing/out.c")),
        Path(QStringLiteral("folder.c")),
        Path(QString(300, QLatin1Char('n')) + QStringLiteral(".c")), // name too long
        QString(),
    };
    for (const QString& path : paths)
        EXPECT_TRUE(Refused(Save(path, "text"))) << path.toStdString();
    EXPECT_EQ(Entries(Dir()), before);
    EXPECT_EQ(Entries(Path(QStringLiteral("folder.c"))), QStringList{"inner.c"});
    EXPECT_EQ(fixtures::ReadBytes(Path(QStringLiteral("folder.c/inner.c"))), "inner");
}

// Root writes through every permission bit, so the saving runs in a child
// that gives up root first.
TEST_F(SaveFileTest, CannotCreateWithoutWritePermission) {
    const QString readOnly = fixtures::WriteBytes(Path(QStringLiteral("read-only.c")), "old");
    const QString closed = Path(QStringLiteral("closed"));
    QDir(Dir()).mkdir(QStringLiteral("closed"));
    const QString inClosed = fixtures::WriteBytes(closed + QStringLiteral("/kept.c"), "kept");
    chmod(QFile::encodeName(Dir()).constData(), 0777);
    chmod(QFile::encodeName(readOnly).constData(), 0444);
    chmod(QFile::encodeName(inClosed).constData(), 0666);
    chmod(QFile::encodeName(closed).constData(), 0555);
    const std::array paths{readOnly, closed + QStringLiteral("/new.c")};

    const int failed = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 100;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (!Refused(Save(paths[i], "new")))
                return int(i) + 1;
        // A writable file in a folder it may not write to is written in place.
        return Save(inClosed, "new") ? 10 : 0;
    });
    chmod(QFile::encodeName(closed).constData(), 0755);
    EXPECT_EQ(failed, 0) << "0: as expected; n: path n-1 was not refused; 10: not written in place";
    EXPECT_EQ(fixtures::ReadBytes(readOnly), "old");
    EXPECT_EQ(fixtures::ReadBytes(inClosed), "new");
    EXPECT_EQ(Entries(Dir()), (QStringList{"closed", "read-only.c"}));
    EXPECT_EQ(Entries(closed), QStringList{"kept.c"});
}

TEST_F(SaveFileTest, WritesThroughASymbolicLink) {
    QDir(Dir()).mkdir(QStringLiteral("real"));
    const QString target = fixtures::WriteBytes(Path(QStringLiteral("real/texture.c")), "old");
    const QString link = Path(QStringLiteral("link.c"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/texture.c"), link));

    EXPECT_FALSE(Save(link, "new text"));
    EXPECT_TRUE(S_ISLNK(Mode(link)));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(fixtures::ReadBytes(target), "new text");
    EXPECT_EQ(Entries(Dir()), (QStringList{"link.c", "real"}));
    EXPECT_EQ(Entries(Path(QStringLiteral("real"))), QStringList{"texture.c"});
}

TEST_F(SaveFileTest, KeepsThePermissionsOfAnExistingFile) {
    for (const mode_t mode : {0640, 0604, 0751}) {
        const QString path = fixtures::WriteBytes(Path(QString::number(mode, 8)), "old");
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_FALSE(Save(path, "new"));
        EXPECT_EQ(Mode(path) & 07777, mode) << std::oct << mode;
        EXPECT_EQ(fixtures::ReadBytes(path), "new");
    }
}

// A file size limit makes the writing fail part-way in a child process; the
// child's exit status says whether it saw a FileFailure (stage Write) with
// the system's message, whether the content comes in one piece or in small ones. An old
// file keeps its content and a new one is not left behind.
TEST_F(SaveFileTest, AFailedWriteKeepsTheOldFile) {
    const QByteArray old(10000, 'o');
    const QString oldPath = fixtures::WriteBytes(Path(QStringLiteral("old.c")), old);
    const QString newPath = Path(QStringLiteral("new.c")); // must not be left behind
    struct Case {
        std::size_t size, piece;
    };
    for (const QString& path : {oldPath, newPath})
        for (const auto& [size, piece] :
             {Case{1 << 20, 1 << 20}, Case{1 << 20, 1000}, Case{10000, 7}}) {
            const std::string text(size, 't');
            const int status = InChild([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{4096, 4096};
                setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    SaveFile(Local(path), [&](const ByteSink& sink) {
                        for (std::size_t at = 0; at < text.size(); at += piece)
                            sink(std::string_view(text).substr(at, piece));
                    });
                } catch (const FileFailure& e) {
                    if (e.what() == std::string(std::strerror(EFBIG)) &&
                        e.Error().stage == FileStage::Write && e.Error().error == EFBIG &&
                        e.Error().path == Local(path))
                        return 0;
                    std::fprintf(stderr, "FileFailure: %s\n", e.what());
                    return 1;
                }
                return 2;
            });
            EXPECT_EQ(status, 0) << size << " in pieces of " << piece
                                 << " (1: other message, 2: no error)";
            EXPECT_TRUE(fixtures::ReadBytes(oldPath) == old) << size << " in pieces of " << piece;
            EXPECT_EQ(Entries(Dir()), QStringList{"old.c"}) << size << " in pieces of " << piece;
        }
}

TEST_F(SaveFileTest, AnErrorOfTheProducerKeepsTheOldFile) {
    const QString old = fixtures::WriteBytes(Path(QStringLiteral("old.c")), "old");
    const std::string half(300000, 'h');
    for (const QString& path : {old, Path(QStringLiteral("new.c"))}) {
        try {
            SaveFile(Local(path), [&](const ByteSink& sink) {
                sink(half);
                sink("x");
                throw IoError("Stream write error");
            });
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), "Stream write error");
        }
    }
    EXPECT_EQ(fixtures::ReadBytes(old), "old");
    EXPECT_EQ(Entries(Dir()), QStringList{"old.c"});
}

// A FIFO or a device cannot be replaced by a new file: it is written in place.
TEST_F(SaveFileTest, WritesIntoAFifoInPlace) {
    const QString fifo = Path(QStringLiteral("pipe.tex"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const std::string text(200000, 'p');
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(10); // a FIFO that nobody writes into would block for ever
        const int fd = open(QFile::encodeName(fifo).constData(), O_RDONLY);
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
    EXPECT_EQ(Entries(Dir()), QStringList{"pipe.tex"});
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
        const QString path = Path(QStringLiteral("out.c"));
        if (std::string_view(c.target) == "file") {
            fixtures::WriteBytes(path, "old");
        } else if (std::string_view(c.target) == "dangling") {
            ASSERT_TRUE(QFile::link(QStringLiteral("gone.c"), path));
        }
        std::string reason;
        try {
            SaveFile(
                Local(path), [](const ByteSink& sink) { sink("new"); }, c.rules);
            EXPECT_TRUE(c.saved);
        } catch (const FileFailure& failure) {
            EXPECT_FALSE(c.saved);
            EXPECT_EQ(failure.Error().stage, FileStage::Create);
            EXPECT_EQ(failure.Error().error, c.error);
            EXPECT_EQ(failure.Error().path, Local(path));
            reason = failure.what();
        }
        EXPECT_EQ(reason, c.reason);
        const bool saved = c.saved;
        const QString written =
            std::string_view(c.target) == "dangling" ? Path(QStringLiteral("gone.c")) : path;
        EXPECT_EQ(fixtures::ReadBytes(written), saved ? "new" : (*c.target == 'f' ? "old" : ""));
        QFile::remove(path);
        QFile::remove(Path(QStringLiteral("gone.c")));
        EXPECT_TRUE(Entries(Dir()).isEmpty()) << Entries(Dir()).join(' ').toStdString();
    }
}

// A device and a descriptor of the process (/proc/self/fd/N, where
// /dev/stdout leads) are written in place, even without --force: the open
// file gets the bytes and keeps its inode.
TEST_F(SaveFileTest, WritesDevicesAndDescriptorsInPlace) {
    const SaveRules noForce{.replace = false, .throughDanglingLink = false};
    EXPECT_FALSE(Save("/dev/null", "x", noForce));
    EXPECT_EQ(FindOccupant("/dev/null"), Occupant::InPlace);

    const std::string file = Local(fixtures::WriteBytes(Path(QStringLiteral("stdout.txt")), "old"));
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
    EXPECT_EQ(fixtures::ReadBytes(Path(QStringLiteral("stdout.txt"))), "new text");
    EXPECT_EQ(Entries(Dir()), QStringList{"stdout.txt"});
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
        const QImage image = fixtures::NoiseImage(w, h, std::uint32_t(w + h));
        const std::string texture = Texture(image);
        EXPECT_EQ(texture.size(), bytes) << w << "x" << h;
        EXPECT_TRUE(texture == ExpectedTexture(image)) << w << "x" << h;
    }
}

TEST(WriteTexture, RedTopLeftBlueBottomRight) {
    for (const auto& [w, h] : {std::pair{8, 8}, std::pair{16, 8}}) {
        const QImage image = fixtures::MakeImage(w, h, [w, h](int x, int y) -> std::uint32_t {
            if (x == 0 && y == 0)
                return 0xFF0000;
            if (x == w - 1 && y == h - 1)
                return 0x0000FF;
            return 0x808080 + std::uint32_t(y); // tells the rows apart
        });
        const std::string t = Texture(image);
        ASSERT_EQ(t.size(), std::size_t(w * h * 3));
        EXPECT_EQ(t.substr(0, 3), std::string("\xFF\0\0", 3)) << w << "x" << h;
        EXPECT_EQ(t.substr(t.size() - 3), std::string("\0\0\xFF", 3)) << w << "x" << h;
        for (int y = 1; y < h - 1; ++y) // the middle rows, each 3 x w bytes
            EXPECT_EQ(t.substr(std::size_t(y * w * 3), std::size_t(w * 3)),
                      ExpectedTexture(image.copy(0, y, w, 1)))
                << "row " << y;
        EXPECT_EQ(std::uint8_t(t[std::size_t(w * 3 + 2)]), 0x81) << "row 1 follows row 0";
    }
}

TEST(WriteTexture, FollowsTheRowStrideOfTheView) {
    const QImage image = fixtures::NoiseImage(24, 8, 7);
    const Picture picture = fixtures::PictureOf(image);
    PixelRows left = picture.Rows();
    left.width = 8;
    std::string texture;
    WriteTexture(left, [&](std::string_view b) { texture += b; });
    EXPECT_TRUE(texture == ExpectedTexture(image.copy(0, 0, 8, 8)));
}

TEST(WriteTexture, BytesEqualTheElementsOfTheCArray) {
    for (const auto& [w, h] : {std::pair{16, 8}, std::pair{64, 64}, std::pair{0, 0}}) {
        const QImage image = fixtures::NoiseImage(w, h, 3);
        const Picture picture = fixtures::PictureOf(image);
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
    const std::string path = Local(fixtures::WriteBytes(Path(QStringLiteral("owned.c")), "old"));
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
    EXPECT_EQ(fixtures::ReadBytes(QFile::decodeName(path.c_str())), "new");

    const std::string other = Local(Path(QStringLiteral("other.c")));
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    struct stat before {};
    stat(path.c_str(), &before);
    EXPECT_FALSE(Save(path, "in place"));
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(fixtures::ReadBytes(QFile::decodeName(other.c_str())), "in place");
    EXPECT_EQ(Entries(Dir()), (QStringList{"other.c", "owned.c"}));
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
    const std::string path = Local(Path(QStringLiteral("late.c")));
    const std::string second = Local(Path(QStringLiteral("second.c")));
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
        EXPECT_EQ(fixtures::ReadBytes(QFile::decodeName(path.c_str())), c.content);
        EXPECT_EQ(Mode(QFile::decodeName(path.c_str())) & 07777, c.mode);
        if (c.secondLink) {
            EXPECT_EQ(fixtures::ReadBytes(QFile::decodeName(second.c_str())), c.content);
        }
        EXPECT_EQ(Entries(Dir()).size(), c.secondLink ? 2 : 1) << "no temporary file left";
        unlink(path.c_str());
        unlink(second.c_str());
    }
}

// Standard output, however named, is written through its descriptor as it
// is: at its offset, nothing truncated, nothing opened anew.
TEST_F(SaveFileTest, StandardOutputIsWrittenThroughItsDescriptor) {
    const std::string log = Local(Path(QStringLiteral("log")));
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
        EXPECT_EQ(fixtures::ReadBytes(QFile::decodeName(log.c_str())), "before\ntext\nafter\n");
    }
}
