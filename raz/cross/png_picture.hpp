#pragma once
// An offline junction picture pair as the junction picture manager hands it
// out: the background and the arrow, each a PNG file image. The buffers
// belong to the manager.

struct tag_PNGPicture {
  int backgroundLength = 0;
  const unsigned char* background = nullptr;
  int arrowLength = 0;
  const unsigned char* arrow = nullptr;
};
