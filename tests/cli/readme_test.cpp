// The README's common jobs, run exactly as printed: each command line of the
// shell block after the marker, in a folder of its own holding the pictures
// it names (tests/data/readme), must succeed and leave C files behind.

#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty string instead of a null pointer, so the path joins below can
// still be built.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The command lines of the first ```sh block after `marker`: every line that
// is neither blank nor a comment.
std::vector<std::string> Commands(const std::string& text, const std::string& marker) {
    std::vector<std::string> commands;
    // The search for the shell block starts at the marker, so any ```sh block earlier in the
    // README is ignored.
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return commands;
    const std::size_t open = text.find("```sh\n", at);
    const std::size_t close = text.find("```\n", open + 6);
    if (open == std::string::npos || close == std::string::npos)
        return commands;
    // Six is the length of "```sh\n", so reading starts on the first line inside the block; for a
    // block "# set up\nquorvin-cli a.bmp\n\n" only "quorvin-cli a.bmp" is kept.
    std::size_t line = open + 6;
    while (line < close) {
        const std::size_t end = text.find('\n', line);
        const std::string command = text.substr(line, end - line);
        if (!command.empty() && !command.starts_with("#"))
            commands.push_back(command);
        // This steps past the newline; the loop stops once the next line would begin at or after
        // the closing fence.
        line = end + 1;
    }
    return commands;
}

TEST(Readme, CommonJobsRunAsPrinted) {
    // Two parents up from the test data path is the folder that holds README.md and
    // tests/data/readme.
    const fs::path source = fs::path(QUORVIN_SOURCE_TESTS_DATA).parent_path().parent_path();
    std::ifstream in(source / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::string> commands =
        Commands(readme, "<!-- the commands below are run by tests/cli/readme_test.cpp");
    // Fewer than five commands usually means the marker text or its shell block was not found, so
    // the loop below would prove little.
    ASSERT_GE(commands.size(), 5u) << "the README's common jobs are missing";

    const fs::path cli = Env("QUORVIN_CLI");
    // Putting the built CLI's folder first on PATH makes the README's bare command names run that
    // binary.
    const std::string path = cli.parent_path().string() + ":" + Env("PATH");
    // The process id in the folder name keeps parallel test runs from sharing files.
    const fs::path root =
        fs::temp_directory_path() / ("quorvin-readme-" + std::to_string(::getpid()));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        // Each command gets its own folder, so files left by one command cannot be counted for
        // another.
        const fs::path dir = root / std::to_string(i);
        fs::create_directories(dir);
        // Everything in tests/data/readme except .sh files is copied in, so each command finds the
        // pictures it names.
        for (const auto& picture : fs::directory_iterator(source / "tests/data/readme"))
            if (picture.path().extension() != ".sh")
                fs::copy_file(picture.path(), dir / picture.path().filename());
        // env sets PATH for the shell, and sh -e stops at the first failing step, so a failure
        // partway through a line shows in the status.
        const fixtures::Spawned run =
            fixtures::Spawn({"/usr/bin/env", "PATH=" + path, "/bin/sh", "-ec", commands[i]},
                            {.folder = dir.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        std::size_t outputs = 0;
        for (const auto& file : fs::recursive_directory_iterator(dir))
            outputs += file.path().extension() == ".c" || file.path().extension() == ".o";
        EXPECT_GT(outputs, 0u) << "no C file or object written";
    }
    // Expectations inside the loop do not end the test, so the folder is removed even when a
    // command fails.
    fs::remove_all(root);
}

// The examples of --help, each run in a folder of its own with the README's
// pictures (and an empty folder "out" for the batch); --help is short and
// narrow, and --help=all names every option that --help shows.
TEST(Readme, HelpExamplesRunAndHelpStaysShort) {
    const fs::path source = fs::path(QUORVIN_SOURCE_TESTS_DATA).parent_path().parent_path();
    const std::string cli = Env("QUORVIN_CLI");
    // Both outputs are kept: the short help is checked against the full one.
    const fixtures::Spawned help = fixtures::Spawn({cli, "--help"});
    const fixtures::Spawned all = fixtures::Spawn({cli, "--help=all"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(all.status, 0);

    std::vector<std::string> lines;
    // The help text is split at newlines; a last line with no newline is not collected.
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(help.out.substr(at, end - at));
    EXPECT_LE(lines.size(), 45u) << help.out;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        // An option line starts with two blanks and has "--" within its first 8 characters; the
        // name ends at '=', '[' or a blank, so "  -F, --format=FMT" gives "--format".
        if (const std::size_t dash = line.find("--"); line.starts_with("  ") && dash < 8) {
            const std::string option = line.substr(dash, line.find_first_of("=[ ", dash) - dash);
            // This is a substring check: the name only has to appear somewhere in the --help=all
            // text.
            EXPECT_NE(all.out.find(option), std::string::npos) << option;
        }
    }
    // The 80-column limit is checked on both texts, counting the bytes before each newline.
    for (const std::string& text : {help.out, all.out})
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            EXPECT_LE(end - at, 80u) << text.substr(at, end - at);

    const std::string path = fs::path(cli).parent_path().string() + ":" + Env("PATH");
    const fs::path root =
        fs::temp_directory_path() / ("quorvin-help-" + std::to_string(::getpid()));
    int examples = 0;
    // The examples start right after this heading; ten is the length of "Examples:\n".
    const std::size_t from = help.out.find("Examples:\n");
    ASSERT_NE(from, std::string::npos);
    for (std::size_t at = from + 10, end; (end = help.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string line = help.out.substr(at, end - at);
        // The first line that is not an indented quorvin-cli call ends the examples block.
        if (!line.starts_with("  quorvin-cli "))
            break;
        // The command ends where two blanks start its explanation.
        const std::string command = line.substr(2, line.find("  ", 2) - 2);
        SCOPED_TRACE(command);
        // The counter both names each example's folder and counts the examples for the check at
        // the end.
        const fs::path dir = root / std::to_string(examples++);
        fs::create_directories(dir / "out");
        for (const auto& picture : fs::directory_iterator(source / "tests/data/readme"))
            if (picture.path().extension() != ".sh")
                fs::copy_file(picture.path(), dir / picture.path().filename());
        const fixtures::Spawned run = fixtures::Spawn(
            {"/usr/bin/env", "PATH=" + path, "/bin/sh", "-ec", command}, {.folder = dir.string()});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // Fewer than four examples means the block was cut short or its lines changed their indent.
    EXPECT_GE(examples, 4);
    fs::remove_all(root);
}

} // namespace
