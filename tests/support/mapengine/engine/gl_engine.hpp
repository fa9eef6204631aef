#pragma once
// The set-up the drawing tests share: an offscreen GL context made current,
// an engine on a data root, a style sheet handed over, a flat cleared frame,
// and one frame of grid passes drawn from the engine's camera.

#include <memory>
#include <string>

#include "platform/gl/offscreen_context.hpp"

class GLMapper;
struct TgReadyGrids;
class TgRenderContext;

namespace test_support {

// An offscreen context of the size, made current on this thread. Empty on
// success, else what failed.
std::string make_current_gl(int width, int height, std::unique_ptr<platform::gl::offscreen_context>* gl);

// A new engine whose data root is the folder (a slash is added); null when
// the engine could not be made.
GLMapper* new_engine_at(const std::string& folder);

// Reads the committed sheet mapengine/render/style/sheets/LOOK.style.gz and
// hands it to the engine. Empty on success, else what failed.
std::string hand_over_style_sheet(GLMapper* engine, const std::string& look = "standard");

// All of the above for a test that draws what it builds: a current context
// of the size, an engine on the folder with a surface of that size, and the
// standard sheet handed over. Empty on success, else what failed; the
// engine (when made) is the caller's to destroy.
std::string open_drawing_engine(int width, int height, const std::string& folder,
                                std::unique_ptr<platform::gl::offscreen_context>* gl, GLMapper** engine);

// A texture of one texel of the colour (RGBA bytes), sampled nearest: the
// GL name, the caller's (or the render context's, once handed to it).
unsigned one_texel_texture(const unsigned char rgba[4]);
// Clears the frame to black and loads identity matrices, so the drawing
// that follows is in clip coordinates (-1 to 1 across the surface).
void clear_flat_frame(int width, int height);

// Clears the frame to the look's ground, loads the camera's matrices and
// readies the drawing state for a grid pass; the end puts the state back.
TgRenderContext* begin_grid_frame(GLMapper* engine, int width, int height);
void end_grid_frame(TgRenderContext* ctx);
// Between the two, draws the ready grids' passes as the frame loop does.
void draw_grid_passes(GLMapper* engine, TgReadyGrids& ready, int width, int height);

}  // namespace test_support
