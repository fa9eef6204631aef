#pragma once
// The built-in road textures (road arrow, line band, three dash patterns)
// handed to an engine through its texture entry, as the renderer host's feed
// does, so a test that drives the engine directly draws roads as a host sees
// them.

#include <string>

class GLMapper;
class TgRenderContext;

namespace test_support {

// Reads the committed texture files and hands each to the engine under its
// id. Empty on success, else the name of the texture that was refused or
// could not be read.
std::string hand_over_road_textures(GLMapper* engine);

// The same textures set straight into a render context's line textures, for
// tests of the drawing layers below the engine. Empty on success, else the
// name of the texture that was refused.
std::string set_road_line_textures(TgRenderContext* context);

}  // namespace test_support
