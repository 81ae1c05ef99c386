#include "cli/Convert.h"

#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "codegen/Decoder.h"
#include "codegen/ElfObject.h"
#include "codegen/Encoder.h"
#include "codegen/Identifier.h"
#include "codegen/LvglStyle.h"
#include "codegen/WordsStyle.h"
#include "common/Errors.h"
#include "common/FileError.h"
#include "export/FileSaver.h"
#include "export/PngWriter.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "intake/SizeCheck.h"
#include "intake/ValName.h"
#include "shape/Shape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvin::cli {
namespace {

constexpr std::string_view kStdout = "-";
constexpr std::string_view kOutOfMemory = "Out of memory";
// Why an existing output is not replaced.
constexpr std::string_view kExists = "File exists; --force replaces it";

// What names one file however it is spelled: its device and inode when it
// exists, else its folder's device and inode and its name. Empty for a
// character device (/dev/null), which takes any number of writes.
std::string FileKey(const std::string& path) {
    const auto key = [](char kind, const struct stat& st) {
        std::string text(1, kind);
        text.append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
        return text;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISCHR(st.st_mode) ? std::string() : key('i', st);
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &st) != 0)
        return "p" + path;
    return key('d', st).append("/").append(path, slash == std::string::npos ? 0 : slash + 1);
}

// The files a job writes, in order, with what each holds; standard output
// is none.
std::vector<std::pair<std::string, const char*>> Files(const Job& job, const Options& options) {
    std::vector<std::pair<std::string, const char*>> files;
    const std::pair<std::optional<std::string>, const char*> outputs[] = {
        {job.cFile, StyleOf(options.style).what},
        {job.texFile, "texture"},
        {job.headerFile, "header"},
        {job.previewFile, "preview"},
        {job.binFile, "binary image"}};
    for (const auto& [out, what] : outputs)
        if (out && *out != kStdout)
            files.emplace_back(*out, what);
    return files;
}

// The C file's name with ".h" in place of its extension.
std::string HeaderName(const std::string& cFile) {
    const std::size_t base = cFile.rfind('/') + 1; // npos + 1 == 0
    const std::size_t dot = cFile.rfind('.');
    if (dot == std::string::npos || dot <= base)
        return cFile + ".h";
    return cFile.substr(0, dot) + ".h";
}

// What the object and assembler styles need besides the picture; the
// assembler file reads the texture by the path it is written to.
ObjectRequest Object(const Job& job, const Options& options) {
    return {.name = job.name,
            .align = options.align,
            .target = options.target.value_or(ElfTarget::X86_64),
            .texture = job.texFile ? std::string_view(*job.texFile) : std::string_view()};
}

CodeRequest Request(const Job& job, const Options& options) {
    CodeRequest request = WindowRequest(job.name);
    request.style = options.style;
    request.layout = options.layout;
    request.isStatic = options.isStatic;
    request.align = options.align;
    request.attribute = options.attribute;
    return request;
}

LvglRequest LvglRequestOf(const CodeRequest& request, const Options& options) {
    LvglRequest lvgl;
    lvgl.name = request.name;
    lvgl.version = request.style == CodeStyle::Lvgl8 ? LvglVersion::V8 : LvglVersion::V9;
    lvgl.premultiply = options.premultiply;
    lvgl.compression = options.compression;
    return lvgl;
}

// Why nothing may be written at `path` before the conversion starts, or
// nothing: an existing file without --force, a dangling symbolic link with
// it. SaveFile checks both again when it names the file.
std::string Blocked(const std::string& path, const Options& options) {
    switch (FindOccupant(path)) {
    case Occupant::Nothing:
    case Occupant::InPlace:
        return {};
    case Occupant::DanglingLink:
        if (options.force)
            return path + ": " + std::string(kDanglingLink);
        break;
    case Occupant::Folder:
        // --force cannot replace a folder: say so at once.
        return path + ": " + SystemReason(EISDIR);
    case Occupant::File:
        break;
    }
    return options.force ? std::string() : path + ": " + std::string(kExists);
}

// Writes one output as SaveFile does; "-" is standard output as it is.
// Throws FileFailure.
void WriteOutput(const std::string& path, const Options& options, const Producer& produce) {
    if (path == kStdout)
        return SaveToDescriptor(STDOUT_FILENO, "standard output", produce);
    SaveFile(path, produce, {.replace = options.force, .throughDanglingLink = false});
}

// The command line's words for a failed file operation: "PATH: reason".
std::string Words(const FileFailure& failure, const Options& options) {
    const FileError& error = failure.Error();
    if (error.error == EEXIST && !options.force)
        return error.path + ": " + std::string(kExists);
    return error.path + ": " + failure.what();
}

// What a step left: nothing, or its failure in words. When the words
// themselves cannot be had for want of memory, "Out of memory" is all that
// is said, and saying it needs no memory.
struct Outcome {
    bool failed = false;
    bool outOfMemory = false;
    std::string message;

    std::string_view Text() const noexcept {
        return outOfMemory ? std::string_view(kOutOfMemory) : std::string_view(message);
    }
};

// Runs `step`; never throws.
template <class Step> Outcome Attempt(const Options& options, const Step& step) noexcept {
    Outcome outcome;
    try {
        step();
        return outcome;
    } catch (const std::bad_alloc&) {
        outcome.outOfMemory = true;
    } catch (const FileFailure& failure) {
        try {
            outcome.message = Words(failure, options);
        } catch (...) {
            outcome.outOfMemory = true;
        }
    } catch (const std::exception& e) {
        try {
            outcome.message = e.what();
        } catch (...) {
            outcome.outOfMemory = true;
        }
    } catch (...) {
        outcome.outOfMemory = true; // nothing else is thrown here
    }
    outcome.failed = true;
    return outcome;
}

// Runs `task` on a thread of its own, or here and now when no thread can be had.
class Beside {
public:
    template <class Task> explicit Beside(const Task& task) {
        try {
            thread_ = std::jthread(task);
        } catch (const std::exception&) { // no thread (std::system_error), or no memory for one
            task();
        }
    }

private:
    std::jthread thread_;
};

} // namespace

std::vector<Job> PlanJobs(const Options& options) {
    std::vector<Job> jobs;
    std::map<std::string, std::size_t> pictures; // picture file -> the first job that reads it
    for (std::size_t i = 0; i < options.pictures.size(); ++i)
        if (const std::string key = FileKey(options.pictures[i]); key.starts_with('i'))
            pictures.emplace(key, i);
    std::map<std::string, std::size_t> claimed; // output file -> the job that writes it
    for (const std::string& picture : options.pictures) {
        Job job;
        job.picture = picture;
        if (options.name) {
            job.name = *options.name;
        } else {
            const std::string proposed = ValNameFromPath(picture);
            job.name = MakeIdentifier(proposed);
            if (job.name != proposed)
                job.nameWarning = "the array name \"" + proposed + "\" " +
                                  IdentifierProblem(proposed) + "; using \"" + job.name + "\"";
        }
        // Default names go into --output-dir, or the current folder.
        std::string base = job.name;
        if (options.outputDir)
            base = *options.outputDir + (options.outputDir->ends_with('/') ? "" : "/") + base;
        job.cFile = options.output.value_or(base + std::string(StyleOf(options.style).extension));
        if (options.texture)
            job.texFile = options.texFile.value_or(base + ".tex");
        if (options.header)
            job.headerFile = options.headerFile.value_or(HeaderName(job.cFile));
        job.previewFile = options.preview;
        if (options.bin)
            job.binFile = options.binFile.value_or(base + ".bin");

        std::vector<std::string> keys;
        const auto files = Files(job, options);
        for (const auto& [out, what] : files) {
            const std::string key = FileKey(out);
            if (key.empty())
                continue;
            if (const auto it = pictures.find(key); it != pictures.end()) {
                const std::string& other = options.pictures[it->second];
                job.conflict = out + (other == picture || FileKey(picture) == key
                                          ? ": the picture itself; not converted"
                                          : ": the picture " + other + "; not converted");
                break;
            }
            if (const auto same = std::find(keys.begin(), keys.end(), key); same != keys.end()) {
                job.conflict = out + ": the same file for the " +
                               files[std::size_t(same - keys.begin())].second + " and the " + what;
                break;
            }
            if (const auto it = claimed.find(key); it != claimed.end()) {
                job.conflict =
                    out + ": also the output of " + jobs[it->second].picture + "; not converted";
                break;
            }
            keys.push_back(key);
        }
        if (job.conflict.empty())
            for (const std::string& key : keys)
                claimed.emplace(key, jobs.size());
        jobs.push_back(std::move(job));
    }
    return jobs;
}

namespace {

void ConvertInto(Report& report, const Job& job, const Options& options) {
    const auto say = [&](std::string_view message) {
        report.messages.append(kProgram).append(": ").append(job.picture).append(": ");
        report.messages.append(message).append("\n");
    };
    // A warning, or with --strict the failure of the picture: true when the
    // conversion goes on.
    const auto warn = [&](std::string_view message) {
        if (options.strict) {
            say(std::string(message).append(" (--strict)"));
            return false;
        }
        if (!options.quiet)
            say(std::string("warning: ").append(message));
        return true;
    };
    if (!job.conflict.empty()) {
        say(job.conflict);
        return;
    }
    std::optional<Picture> picture;
    const DecodeLimits limits{.largestSide = options.anySize ? kLargestAnySide : kLargestSide};
    const auto load = [&] {
        try {
            picture = LoadAnyPicture(job.picture, limits);
        } catch (const FileFailure& failure) { // the reason alone: the path is said already
            throw LoadError(failure.what());
        }
    };
    if (const Outcome loaded = Attempt(options, load); loaded.failed) {
        say(loaded.Text());
        return;
    }
    if (picture->Width() == 0 || picture->Height() == 0) {
        say("empty picture"); // an empty array is not valid C
        return;
    }
    if (!picture->damage.empty() && !warn(picture->damage))
        return;
    if (!job.nameWarning.empty() && !warn(job.nameWarning))
        return;
    // The size rules apply to the picture as it is written: after the shape
    // stage, whose size is known before it runs. A picture left undecoded
    // for its size is not shaped.
    const Size original{picture->Width(), picture->Height()};
    const Size shaped = picture->Decoded() ? ShapedSize(original, options.shape) : original;
    const auto sizeText = [](Size s) {
        return std::to_string(s.width) + " x " + std::to_string(s.height);
    };
    const std::string size =
        sizeText(shaped) + (shaped == original ? "" : " (shaped from " + sizeText(original) + ")");
    if (options.anySize && !picture->Decoded()) {
        say(size + ": too large (the largest side is " + std::to_string(kLargestAnySide) + ")");
        return;
    }
    // --any-size lifts the texture rules; without it they apply as in the
    // window. LVGL draws pictures of any shape: OpenGL's rules of square
    // sides and multiples of 8 are not its own; the largest side stays.
    const SizeVerdict verdict =
        options.anySize ? SizeVerdict{} : CheckTextureSize(shaped.width, shaped.height);
    const bool openGl = !IsLvgl(options.style);
    // Only OpenGL textures care for squareness: formats that no OpenGL reads
    // (1, 2 and 4-bit, indexed, alpha masks ...) go to displays of any shape.
    const bool forOpenGl = openGl && Info(options.layout.format).glFormat != 0;
    if (forOpenGl && verdict.notSquare &&
        !warn(size + ": not square, which some OpenGL versions refuse"))
        return;
    if (openGl && verdict.failure == &kNotGranule) {
        say(size + ": the sides must be multiples of " + std::to_string(kSideGranule) +
            " (--any-size lifts this rule)");
        return;
    }
    if (!options.anySize && (shaped.width > kLargestSide || shaped.height > kLargestSide)) {
        say(size + ": larger than " + std::to_string(kLargestSide) +
            " (--any-size takes sides up to 16384)");
        return;
    }
    for (const auto& [out, what] : Files(job, options)) {
        if (const std::string blocked = Blocked(out, options); !blocked.empty()) {
            say(blocked);
            return;
        }
    }

    // The shape stage; without geometry options it hands the pixels on as they are.
    if (const Outcome outcome = Attempt(options, [&] { picture = Shape(*picture, options.shape); });
        outcome.failed) {
        say(outcome.Text());
        return;
    }

    // With --premultiply every output reads the colours times their alpha.
    PixelRows rows = picture->Rows();
    std::vector<std::uint32_t> premultiplied;
    if (options.premultiply) {
        premultiplied = Premultiplied(rows);
        rows.bits = reinterpret_cast<const std::uint8_t*>(premultiplied.data());
        rows.bytesPerLine = std::ptrdiff_t(rows.width) * 4;
    }
    // Encoded once: the C text (the window's text too, byte for byte as the
    // window writes it), the texture, the preview and LVGL's binary image hold
    // the same bytes.
    const EncodeRequest encodeRequest = EncodeRequestOf(options);
    std::optional<EncodedPicture> encoded;
    if (const Outcome encoding = Attempt(options, [&] { encoded = Encode(rows, encodeRequest); });
        encoding.failed) {
        say(encoding.Text());
        return;
    }
    // The texture is written beside the C text, so that the two files' writes
    // and their waits for the disk overlap.
    Outcome textureError;
    Outcome codeError;
    const CodeRequest request = Request(job, options);
    const LvglRequest lvgl = LvglRequestOf(request, options);
    {
        std::optional<Beside> texture;
        if (job.texFile)
            texture.emplace([&] {
                textureError = Attempt(options, [&] {
                    WriteOutput(*job.texFile, options,
                                [&](const ByteSink& sink) { WriteTexture(*encoded, sink); });
                });
            });
        codeError = Attempt(options, [&] {
            WriteOutput(job.cFile, options, [&](const ByteSink& sink) {
                switch (request.style) {
                case CodeStyle::Words:
                    return StreamWords(*encoded, request, sink);
                case CodeStyle::Object:
                    return WriteElfObject(*encoded, Object(job, options), sink);
                case CodeStyle::Asm:
                    return sink(AssemblyText(*encoded, Object(job, options)));
                case CodeStyle::Lvgl:
                case CodeStyle::Lvgl8:
                    return StreamLvgl(*encoded, lvgl, sink);
                case CodeStyle::Window:
                case CodeStyle::Array:
                case CodeStyle::String:
                    break;
                }
                StreamCode(*encoded, request, sink);
            });
        });
    } // the texture's thread joins here
    Outcome previewError;
    if (job.previewFile)
        previewError = Attempt(options, [&] {
            const std::vector<std::uint32_t> shown = DecodePicture(*encoded, options.invert);
            WriteOutput(*job.previewFile, options, [&](const ByteSink& sink) {
                WritePng(shown, rows.width, rows.height, sink);
            });
            say("preview " + *job.previewFile + ": " +
                Describe(Measure(rows, shown, encodeRequest)));
        });
    Outcome headerError;
    if (job.headerFile)
        headerError = Attempt(options, [&] {
            WriteOutput(*job.headerFile, options, [&](const ByteSink& sink) {
                sink(HeaderText(rows.width, rows.height, request));
            });
        });
    Outcome binError;
    if (job.binFile)
        binError = Attempt(options, [&] {
            WriteOutput(*job.binFile, options,
                        [&](const ByteSink& sink) { StreamLvglBin(*encoded, lvgl, sink); });
        });
    const Outcome* outcomes[] = {&codeError, &textureError, &headerError, &previewError, &binError};
    report.converted = true;
    for (const Outcome* outcome : outcomes)
        if (outcome->failed) {
            say(outcome->Text());
            report.converted = false;
        }
}

} // namespace

Report ConvertPicture(const Job& job, const Options& options) noexcept {
    Report report;
    try {
        ConvertInto(report, job, options);
    } catch (...) { // memory ran out while a message was built
        report.converted = false;
        report.outOfMemory = true;
    }
    return report;
}

void WriteReport(int fd, const Job& job, const Report& report) noexcept {
    (void)WriteAll(fd, report.messages);
    if (!report.outOfMemory)
        return;
    for (const std::string_view piece :
         {std::string_view(kProgram), std::string_view(": "), std::string_view(job.picture),
          std::string_view(": "), kOutOfMemory, std::string_view("\n")})
        (void)WriteAll(fd, piece);
}

} // namespace quorvin::cli
