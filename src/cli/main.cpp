// quorvin-cli: converts BMP pictures into C source and texture files, as the
// Quorvin window does, from the command line. No GUI application is made:
// reading pictures needs none.

#include "cli/Convert.h"
#include "cli/Options.h"
#include "cli/RunInOrder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace quorvin::cli;

namespace {

int PrintToStdout(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    const Command command = ParseCommandLine(argc, argv);
    switch (command.kind) {
    case Command::Help:
        return PrintToStdout(HelpText());
    case Command::Version:
        return PrintToStdout(VersionText());
    case Command::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     command.error.c_str(), kProgram);
        return kExitUsage;
    case Command::Convert:
        break;
    }

    const std::vector<Job> jobs = PlanJobs(command.options);
    bool allConverted = true;
    RunInOrder(
        jobs.size(), std::thread::hardware_concurrency(),
        [&](std::size_t i) { return ConvertPicture(jobs[i], command.options); },
        [&](std::size_t, const Report& report) {
            std::fputs(report.messages.c_str(), stderr);
            allConverted = allConverted && report.converted;
        });
    return allConverted ? kExitOk : kExitFailed;
}
