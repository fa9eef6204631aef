#pragma once
// A raster junction picture pair as handed to guidance: the background PNG
// and the arrow PNG drawn over it. The buffers belong to whoever filled the
// record (the junction picture manager keeps them until its next look-up).

#include <cstdint>

struct tag_PNGPicture {
  int32_t backLength = 0;
  const unsigned char* backData = nullptr;
  int32_t arrowLength = 0;
  const unsigned char* arrowData = nullptr;
};
