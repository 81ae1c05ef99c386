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

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The command lines of the first ```sh block after `marker`: every line that
// is neither blank nor a comment.
std::vector<std::string> Commands(const std::string& text, const std::string& marker) {
    std::vector<std::string> commands;
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return commands;
    const std::size_t open = text.find("```sh\n", at);
    const std::size_t close = text.find("```\n", open + 6);
    if (open == std::string::npos || close == std::string::npos)
        return commands;
    std::size_t line = open + 6;
    while (line < close) {
        const std::size_t end = text.find('\n', line);
        const std::string command = text.substr(line, end - line);
        if (!command.empty() && !command.starts_with("#"))
            commands.push_back(command);
        line = end + 1;
    }
    return commands;
}

TEST(Readme, CommonJobsRunAsPrinted) {
    const fs::path source = fs::path(QUORVIN_SOURCE_TESTS_DATA).parent_path().parent_path();
    std::ifstream in(source / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::string> commands =
        Commands(readme, "<!-- the commands below are run by tests/cli/readme_test.cpp");
    ASSERT_GE(commands.size(), 5u) << "the README's common jobs are missing";

    const fs::path cli = Env("QUORVIN_CLI");
    const std::string path = cli.parent_path().string() + ":" + Env("PATH");
    const fs::path root =
        fs::temp_directory_path() / ("quorvin-readme-" + std::to_string(::getpid()));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const fs::path dir = root / std::to_string(i);
        fs::create_directories(dir);
        for (const auto& picture : fs::directory_iterator(source / "tests/data/readme"))
            if (picture.path().extension() != ".sh")
                fs::copy_file(picture.path(), dir / picture.path().filename());
        const fixtures::Spawned run =
            fixtures::Spawn({"/usr/bin/env", "PATH=" + path, "/bin/sh", "-ec", commands[i]},
                            {.folder = dir.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        std::size_t outputs = 0;
        for (const auto& file : fs::recursive_directory_iterator(dir))
            outputs += file.path().extension() == ".c" || file.path().extension() == ".o";
        EXPECT_GT(outputs, 0u) << "no C file or object written";
    }
    fs::remove_all(root);
}

} // namespace
