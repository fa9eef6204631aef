// Host data records into one engine: byte 0 picks the kind (its low nibble
// and 9/10 included), the rest is the record. Traffic records also go
// through the cache update entry and the validity look-up. The engine has
// the indoor test key, so indoor replies (kind 10) reach the payload parser.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

GLMapper* Engine() {
  static GLMapper* engine = [] {
    vx_mapenv_struct env{};
    const std::string root = fuzz_store::Folder() + "/";
    root.copy(env.dataRoot, sizeof(env.dataRoot) - 1);
    GLMapper* made = vx_mapengine_new(&env);
    vx_mapengine_set_indoorkey(made, indoor_writer::kTestKey);
    return made;
  }();
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 12;
  const int length = static_cast<int>(size - 1);
  GLMapper* engine = Engine();
  vx_mapengine_putmapdata(engine, kind, data + 1, length);
  if (kind == 4) {
    vx_mapengine_updata_tmccache(engine, 4, data + 1, length, "0123012301");
    int state = 0;
    uint8_t tag[kVxTrafficTagBuffer];
    int tagLength = 0;
    vx_mapengine_tmcdatacache_check_valid(engine, "0123012301", 1, data[0] & 0x10, &state, tag, &tagLength);
  }
  return 0;
}
