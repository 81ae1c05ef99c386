// quorvin-cli: converts BMP pictures into C source and texture files, as the
// Quorvin window does, from the command line. Files through POSIX calls and
// the C++ standard library; no toolkit.

#include "cli/Convert.h"
#include "cli/Options.h"
#include "cli/RunInOrder.h"
#include "common/FileError.h"
#include "export/FileSaver.h"

#include <cerrno>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace quorvin::cli;

namespace {

// Messages go to standard error; when it cannot take them there is nowhere
// else to say so.
void Tell(std::string_view text) noexcept {
    (void)quorvin::WriteAll(STDERR_FILENO, text);
}

int PrintToStdout(std::string_view text) {
    if (const int error = quorvin::WriteAll(STDOUT_FILENO, text)) {
        Tell(std::string(kProgram) + ": standard output: " + quorvin::SystemReason(error) + "\n");
        return kExitFailed;
    }
    return kExitOk;
}

// Descriptors 0, 1 and 2 are open from the start, as the core utilities keep
// them: a closed one gets /dev/null, opened for the other direction so that
// using it fails. Otherwise the first file opened would take its number, and
// text meant for standard output or error would land in it.
bool StandardStreamsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return false;
        }
    }
    return true;
}

int Main(int argc, char** argv) {
    if (!StandardStreamsOpen())
        return kExitFailed;
    const Command command = ParseCommandLine(argc, argv);
    switch (command.kind) {
    case Command::Help:
        return PrintToStdout(HelpText(command.options.helpAll));
    case Command::Version:
        return PrintToStdout(VersionText());
    case Command::UsageError:
        Tell(std::string(kProgram) + ": " + command.error + "\nTry '" + kProgram +
             " --help' for more information.\n");
        return kExitUsage;
    case Command::Convert:
        break;
    }

    quorvin::HoldTerminationWhileNaming();
    const std::vector<Job> jobs = PlanJobs(command.options);
    bool allConverted = true;
    RunInOrder(
        jobs.size(), std::thread::hardware_concurrency(),
        [&](std::size_t i) { return ConvertPicture(jobs[i], command.options); },
        [&](std::size_t i, const Report& report) {
            WriteReport(STDERR_FILENO, jobs[i], report);
            allConverted = allConverted && report.converted;
        });
    return allConverted ? kExitOk : kExitFailed;
}

} // namespace

// Every failure of a picture is that picture's; what escapes here is memory
// that ran out before or between the pictures.
int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (...) {
        Tell(kProgram);
        Tell(": Out of memory\n");
        return kExitFailed;
    }
}
