#include "cli/Convert.h"

#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "codegen/Identifier.h"
#include "common/Errors.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "intake/SizeCheck.h"
#include "intake/ValName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <system_error>
#include <thread>

namespace quorvin::cli {
namespace {

constexpr std::string_view kStdout = "-";

QString Decode(const std::string& bytes) {
    return QFile::decodeName(bytes.c_str());
}

// The file an output path will be: symbolic links of the folder (and of the
// file, once it exists) resolved, so that two spellings of one file match.
QString OutputKey(const std::string& path) {
    const QFileInfo info(Decode(path));
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = info.absolutePath();
    return QDir::cleanPath(folder + u'/' + info.fileName());
}

// The files a job writes, in order, with what each holds; standard output
// is none.
std::vector<std::pair<std::string, const char*>> Files(const Job& job) {
    std::vector<std::pair<std::string, const char*>> files;
    const std::pair<std::optional<std::string>, const char*> outputs[] = {
        {job.cFile, "C text"}, {job.texFile, "texture"}, {job.headerFile, "header"}};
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

CodeSpec Spec(const Job& job, const Options& options) {
    CodeSpec spec = WindowSpec(job.name);
    spec.style = options.style;
    spec.layout = options.layout;
    spec.isStatic = options.isStatic;
    spec.align = options.align;
    return spec;
}

// Something that already stands at the path, a dangling symbolic link included.
bool Occupied(const std::string& path) {
    const QFileInfo info(Decode(path));
    return info.exists() || info.isSymLink();
}

// Hands what `produce` writes to standard output as it comes.
void WriteStdout(const std::function<void(const ByteSink&)>& produce) {
    produce([](std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
            throw IoError(std::strerror(errno));
    });
    if (std::fflush(stdout) != 0)
        throw IoError(std::strerror(errno));
}

// Writes one output whole, or leaves the path as it was. Errors carry the path.
void WriteOutput(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
    if (path == kStdout) {
        try {
            WriteStdout(produce);
        } catch (const IoError& e) {
            throw Error(std::string("standard output: ") + e.what());
        }
        return;
    }
    try {
        if (SaveFile(Decode(path), produce) == SaveResult::CannotCreate)
            throw Error("Error currupted while writing file " + path);
    } catch (const IoError& e) {
        throw Error(path + ": " + e.what());
    }
}

// Runs `step`; the message of the error it throws, or nothing.
template <class Step> std::string Attempt(const Step& step) {
    try {
        step();
        return {};
    } catch (const std::bad_alloc&) {
        return OutOfMemory().what();
    } catch (const std::exception& e) {
        return e.what();
    }
}

const char* MissingReason(const QFileInfo& info) {
    if (!info.exists())
        return std::strerror(ENOENT);
    if (info.isDir())
        return std::strerror(EISDIR);
    return "Not a regular file";
}

} // namespace

std::vector<Job> PlanJobs(const Options& options) {
    std::vector<Job> jobs;
    std::map<QString, std::size_t> claimed; // output file -> the job that writes it
    for (const std::string& picture : options.pictures) {
        Job job;
        job.picture = picture;
        if (options.name) {
            job.name = *options.name;
        } else {
            const std::string proposed = ValNameFromPath(picture);
            job.name = MakeIdentifier(proposed);
            if (job.name != proposed)
                job.nameWarning = "warning: the array name \"" + proposed + "\" " +
                                  IdentifierProblem(proposed) + "; using \"" + job.name + "\"";
        }
        job.cFile = options.output.value_or(job.name + ".c");
        if (options.texture)
            job.texFile = options.texFile.value_or(job.name + ".tex");
        if (options.header)
            job.headerFile = options.headerFile.value_or(HeaderName(job.cFile));

        std::vector<QString> keys;
        const auto files = Files(job);
        for (const auto& [out, what] : files) {
            const QString key = OutputKey(out);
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
            for (const QString& key : keys)
                claimed.emplace(key, jobs.size());
        jobs.push_back(std::move(job));
    }
    return jobs;
}

Report ConvertPicture(const Job& job, const Options& options) {
    Report report;
    const auto say = [&](std::string_view message) {
        report.messages.append(kProgram).append(": ").append(job.picture).append(": ");
        report.messages.append(message).append("\n");
    };
    if (!job.conflict.empty()) {
        say(job.conflict);
        return report;
    }
    std::optional<Picture> picture;
    const std::string loadError = Attempt([&] {
        const QString path = Decode(job.picture);
        if (const QFileInfo info(path); !info.isFile())
            throw Error(MissingReason(info));
        picture = LoadPicture(job.picture);
    });
    if (!loadError.empty()) {
        say(loadError);
        return report;
    }
    if (!picture->damage.empty() && !options.quiet)
        say("warning: " + picture->damage);
    const SizeVerdict verdict = CheckTextureSize(picture->Width(), picture->Height());
    if (!job.nameWarning.empty() && !options.quiet)
        say(job.nameWarning);
    if (verdict.notSquare && !options.quiet)
        say(std::string("warning: ").append(kNotSquare.message));
    if (!verdict.Accepted()) {
        say(verdict.failure->message);
        return report;
    }
    if (!options.force) {
        for (const auto& [out, what] : Files(job)) {
            if (Occupied(out)) {
                say(out + ": File exists; --force replaces it");
                return report;
            }
        }
    }

    // The texture is written beside the C text, so that the two files' writes
    // and their waits for the disk overlap.
    const PixelRows rows = picture->Rows();
    std::string textureError;
    const auto writeTexture = [&] {
        textureError = Attempt([&] {
            WriteOutput(*job.texFile,
                        [&](const ByteSink& sink) { WriteTexture(rows, options.layout, sink); });
        });
    };
    std::jthread texture;
    bool textureLater = false;
    if (job.texFile) {
        try {
            texture = std::jthread(writeTexture);
        } catch (const std::system_error&) { // no thread to be had: one after the other
            textureLater = true;
        }
    }
    const CodeSpec spec = Spec(job, options);
    const std::string codeError = Attempt([&] {
        WriteOutput(job.cFile, [&](const ByteSink& sink) { StreamCode(rows, spec, sink); });
    });
    std::string headerError;
    if (job.headerFile) {
        headerError = Attempt([&] {
            WriteOutput(*job.headerFile, [&](const ByteSink& sink) {
                sink(HeaderText(rows.width, rows.height, spec));
            });
        });
    }
    if (texture.joinable())
        texture.join();
    if (textureLater)
        writeTexture();
    for (const std::string& error : {codeError, textureError, headerError})
        if (!error.empty())
            say(error);
    report.converted = codeError.empty() && textureError.empty() && headerError.empty();
    return report;
}

} // namespace quorvin::cli
