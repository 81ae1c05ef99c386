#include "cli/Convert.h"

#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"
#include "export/FileSaver.h"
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
#include <chrono>
static double T(){using namespace std::chrono; static auto t0=steady_clock::now(); return duration<double,std::milli>(steady_clock::now()-t0).count();}

namespace quorvin::cli {
namespace {

constexpr std::string_view kStdout = "-";

QString Decode(const std::string& bytes) { return QFile::decodeName(bytes.c_str()); }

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
        job.name = options.name ? *options.name : ValNameFromPath(picture);
        job.cFile = options.output.value_or(job.name + ".c");
        if (options.texture)
            job.texFile = options.texFile.value_or(job.name + ".tex");

        std::vector<std::pair<std::string, QString>> outputs;
        for (const std::string* out : {&job.cFile, job.texFile ? &*job.texFile : nullptr}) {
            if (!out || *out == kStdout)
                continue;
            const QString key = OutputKey(*out);
            if (!outputs.empty() && outputs.front().second == key) {
                job.conflict = *out + ": the same file for the C text and the texture";
            } else if (const auto it = claimed.find(key); it != claimed.end()) {
                job.conflict = *out + ": also the output of " + jobs[it->second].picture +
                               "; not converted";
            }
            outputs.emplace_back(*out, key);
        }
        if (job.conflict.empty())
            for (const auto& [out, key] : outputs)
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
    try {
        const QString path = Decode(job.picture);
        if (const QFileInfo info(path); !info.isFile()) {
            say(MissingReason(info));
            return report;
        }
        fprintf(stderr,"start %.2f\n",T());
        const Picture picture = LoadPicture(path);
        fprintf(stderr,"loaded %.2f\n",T());
        const SizeVerdict verdict = CheckTextureSize(picture.Width(), picture.Height());
        if (verdict.notSquare && !options.quiet)
            say(std::string("warning: ").append(kNotSquare.message));
        if (!verdict.Accepted()) {
            say(verdict.failure->message);
            return report;
        }
        if (!options.force) {
            for (const std::string* out : {&job.cFile, job.texFile ? &*job.texFile : nullptr}) {
                if (out && *out != kStdout && Occupied(*out)) {
                    say(*out + ": File exists; --force replaces it");
                    return report;
                }
            }
        }

        const PixelRows rows = picture.Rows();
        WriteOutput(job.cFile, [&](const ByteSink& sink) {
            StreamCode(rows, job.name, kCreditText, sink);
        });
        fprintf(stderr,"c %.2f\n",T());
        if (job.texFile)
            WriteOutput(*job.texFile, [&](const ByteSink& sink) { WriteTexture(rows, sink); });
        fprintf(stderr,"tex %.2f\n",T());
        report.converted = true;
    } catch (const std::bad_alloc&) {
        say(OutOfMemory().what());
    } catch (const std::exception& e) {
        say(e.what());
    }
    return report;
}

} // namespace quorvin::cli
