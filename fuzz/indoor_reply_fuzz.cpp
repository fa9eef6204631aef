// Indoor data replies (put-data kind 10) into a real indoor disk cache, then
// reading back the floor the reply named.
//
// The payload stands for a parsed one when its first byte is 'P': the next
// two bytes give the first floor and the building's default floor.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/render/indoor/indoor_data_reply.hpp"
#include "mapengine/render/indoor/tg_indoor_building_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TgIndoorBuildingDB* db = new TgIndoorBuildingDB(fuzz_store::Folder().c_str());
  auto inspect = [](const uint8_t* p, size_t n) -> std::optional<IndoorPayloadFacts> {
    if (n < 3 || p[0] != 'P') return std::nullopt;
    IndoorPayloadFacts f;
    f.firstFloor = static_cast<int8_t>(p[1]);
    f.defaultFloor = static_cast<int8_t>(p[2]);
    f.dataVersion = static_cast<int32_t>(n);
    return f;
  };
  IndoorSaveReport report;
  const int handled = db->SaveIndoorBuildingData(data, size, inspect, &report);
  const std::optional<IndoorDataReply> reply = DecodeIndoorDataReply(data, size);
  if ((handled == 1) != reply.has_value()) abort();
  if (!reply) return 0;
  bool expired = false;
  int version = 0;
  std::unique_ptr<VmapIndoorBuildingData> back =
      db->GetIndoorBuildingData(reply->buildingId.c_str(), report.floor, &expired, &version);
  if (report.action == IndoorSaveAction::kStoredPayload) {
    // The payload is kept exactly as received.
    if (back == nullptr || back->payload.size() != static_cast<size_t>(reply->payloadSize) ||
        std::memcmp(back->payload.data(), reply->payload, back->payload.size()) != 0) {
      abort();
    }
  }
  db->GetDefaultFloorIndex(reply->buildingId.c_str());
  return 0;
}
