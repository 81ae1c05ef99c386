#pragma once

// What tests that build no Qt need beyond Sandbox.h: pictures as pixel values,
// files read and written whole, programs found on PATH and run as processes
// (quorvin-cli among them), and the C text the window writes for a picture.

#include "codegen/CArrayGenerator.h"
#include "common/Picture.h"
#include "intake/PictureLoader.h"
#include "support/Sandbox.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace plain {

// Pixel values (0xRRGGBB, rows from the top) of w x h whose pixel (x, y) is pixel(x, y).
inline std::vector<std::uint32_t> Make(int w, int h,
                                       const std::function<std::uint32_t(int, int)>& pixel) {
    std::vector<std::uint32_t> values;
    values.reserve(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values.push_back(pixel(x, y) & 0xFFFFFFu);
    return values;
}

inline std::vector<std::uint32_t> Solid(int w, int h, std::uint32_t rgb) {
    return Make(w, h, [rgb](int, int) { return rgb; });
}

// A picture holding `values` (w per row), opaque.
inline quorvin::Picture PictureOf(const std::vector<std::uint32_t>& values, int w) {
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[values.size()]);
    for (std::size_t i = 0; i < values.size(); ++i)
        pixels[i] = 0xFF000000u | values[i];
    return {w, w ? int(values.size()) / w : 0, std::move(pixels), {}};
}

// The whole file at `path`; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The path of `program` as PATH finds it (unchanged when it names a folder);
// empty when there is none.
inline std::string FindExecutable(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
    }
    return {};
}

// Runs `program` (found on PATH) with `args` in `folder`, standard input closed.
inline fixtures::Spawned RunProcess(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::string& folder) {
    const std::string found = FindExecutable(program);
    EXPECT_FALSE(found.empty()) << program << " is not on PATH";
    std::vector<std::string> argv{found.empty() ? program : found};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixtures::Spawn(argv, {.folder = folder});
}

inline std::string CliPath() {
    const char* cli = std::getenv("QUORVIN_CLI");
    return cli ? cli : "";
}

inline fixtures::Spawned RunCli(const std::vector<std::string>& args, const std::string& folder) {
    EXPECT_FALSE(CliPath().empty()) << "QUORVIN_CLI names no program";
    return RunProcess(CliPath(), args, folder);
}

// A command's arguments, and two lists of them one after the other.
using Args = std::vector<std::string>;
inline Args operator+(Args args, const Args& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The arguments as one line, for messages.
inline std::string Join(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The C text the window generates for the picture file and array name.
inline std::string ExpectedCode(const std::string& path, const std::string& name) {
    const quorvin::Picture loaded = quorvin::LoadPicture(path);
    quorvin::CodeBuffer code;
    code.Allocate(
        quorvin::CodeCapacity(loaded.Width(), loaded.Height(), name.size(), quorvin::kCreditText));
    quorvin::GenerateCode(code, loaded.Rows(), name, quorvin::kCreditText);
    return std::string(code.Text());
}

} // namespace plain
