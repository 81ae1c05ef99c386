#pragma once

// Pictures and folders for tests that build no Qt: BMP files written from
// pixel values (through BmpBytes.h), the shipped test data, and a sandbox
// folder per test. Paths are std::string bytes, as the system names files.

#include "codegen/CArrayGenerator.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "support/BmpBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace plain {

// The folder of the shipped test data (tests/data).
inline std::string DataDir() {
    const char* dir = std::getenv("QUORVIN_TEST_DATA");
    return dir ? dir : QUORVIN_SOURCE_TESTS_DATA;
}

// Pixel values (0xRRGGBB, rows from the top) of w x h noise, every byte
// random (the same for the same seed).
inline std::vector<std::uint32_t> Noise(int w, int h, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> values(std::size_t(w) * std::size_t(h));
    for (std::uint32_t& v : values)
        v = std::uint32_t(random()) & 0xFFFFFFu;
    return values;
}

// Writes `bytes` as the whole file at `path` and returns its path.
inline std::string WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(file.good()) << path;
    return path;
}

// Writes `values` (w per row) as a 24-bit BMP file and returns its path.
inline std::string WriteBmp(const std::string& path, const std::vector<std::uint32_t>& values,
                            int w) {
    bmpbytes::Dib dib{.width = w, .height = std::int32_t(values.size()) / w, .bits = 24};
    dib.data = bmpbytes::Rows(values, w, 24);
    WriteBytes(path, bmpbytes::BmpFile(dib));
    return path;
}

// The C text quorvin-cli writes by default (the array style) and the
// texture, for the picture file at `path` as the window loads it.
inline std::string ExpectedArray(const std::string& path, const std::string& name) {
    const quorvin::Picture loaded = quorvin::LoadPicture(path);
    quorvin::CodeRequest request = quorvin::WindowRequest(name);
    request.style = quorvin::CodeStyle::Array;
    std::string text;
    quorvin::StreamCode(loaded.Rows(), request,
                        [&](std::string_view block) { text.append(block); });
    return text;
}
inline std::string ExpectedTexture(const std::string& path) {
    const quorvin::Picture loaded = quorvin::LoadPicture(path);
    std::string bytes;
    quorvin::WriteTexture(loaded.Rows(), [&](std::string_view block) { bytes.append(block); });
    return bytes;
}

// A test with a fresh folder of its own, removed after it.
class SandboxTest : public ::testing::Test {
protected:
    SandboxTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvin-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            dir_ = pattern;
        EXPECT_FALSE(dir_.empty()) << "no sandbox folder";
    }
    ~SandboxTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

} // namespace plain
