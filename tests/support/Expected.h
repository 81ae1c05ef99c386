#pragma once

// What the window writes for a picture file: the C text and the texture.

#include "codegen/CArrayGenerator.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "support/Fixtures.h"

#include <QString>

#include <string>

namespace fixtures {

// The C text the window generates for the picture file and array name.
inline std::string ExpectedCode(const QString& picture, const std::string& name) {
    const quorvin::Picture loaded = Load(picture);
    quorvin::CodeBuffer code;
    code.Allocate(
        quorvin::CodeCapacity(loaded.Width(), loaded.Height(), name.size(), quorvin::kCreditText));
    quorvin::GenerateCode(code, loaded.Rows(), name, quorvin::kCreditText);
    return std::string(code.Text());
}

inline std::string ExpectedTexture(const QString& picture) {
    const quorvin::Picture loaded = Load(picture);
    std::string bytes;
    quorvin::WriteTexture(loaded.Rows(), [&](std::string_view block) { bytes.append(block); });
    return bytes;
}

} // namespace fixtures
