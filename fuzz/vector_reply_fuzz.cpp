// Vector junction replies: the decoder on the fuzzed bytes, with the length
// field and the CRC-32 trailer rewritten first unless the last byte says
// otherwise (so mutations reach past the checksum), then every decoded
// junction drawn by the renderer.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "raz/baselib/checksum.hpp"
#include "raz/cross/vector/cross_decoder.hpp"
#include "raz/cross/vector/cross_render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<unsigned char> m(data, data + size - 1);
  if ((data[size - 1] & 1) == 0 && m.size() >= 8) {
    const uint32_t length = static_cast<uint32_t>(m.size());
    std::memcpy(m.data(), &length, 4);
    const uint32_t crc = RAZ_BaseLib::CRC32(m.data(), static_cast<int>(m.size() - 4));
    std::memcpy(m.data() + m.size() - 4, &crc, 4);
  }
  CCrossDecoder decoder;
  decoder.Decode(m.data(), static_cast<int>(m.size()));
  static CCrossRender* render = new CCrossRender(400, 400);
  for (int i = 0; i < decoder.GetCrossCnt(); ++i) {
    std::unique_ptr<CCrossPict> picture(decoder.GetCrossByIdx(i));
    if (picture && i < 4 && render->RenderCross(picture.get())) {
      std::unique_ptr<unsigned char[]> bmp(render->GetBuf());
    }
  }
  decoder.ClearCrossList();
  return 0;
}
