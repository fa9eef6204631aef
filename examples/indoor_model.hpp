#pragma once
// The indoor example's model: a small 3D model file (a textured box) written
// by the model writer of tools/, loaded through the engine's model manager
// and drawn with the example's own GL ES 1.1 calls into model.png.

#include <filesystem>
#include <string>

namespace indoor_example {

// Writes OUT/model.png; `line` says what was drawn. False on any failure.
bool DrawModel(const std::filesystem::path& out, std::string* line);

}  // namespace indoor_example
