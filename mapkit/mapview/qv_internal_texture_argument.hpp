#pragma once
// The look the renderer host gives the engine (QVES1Render::updateInternalTextureWithArgument).
//
// Ownership: a plain value; the engine pointer in it is the renderer host's, not owned.

#include <cstdint>

class GLMapper;

struct QVInternalTextureArgument {
  GLMapper* engine = nullptr;
  std::int64_t mapType = 0;       // 0 day, 1 night; other values: third traffic set, no style, icons, sky
  std::int64_t mapStyleType = 0;  // 0 standard, 1 satellite, 2 navigation, 3 a fourth style
  std::int64_t modeValue = 0;     // the third map mode value; 1 also turns on the night parameter
  bool isBus = false;             // the bus icon atlas
};
