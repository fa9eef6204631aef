#pragma once
// One grid of a data request batch: its name (the building id for indoor
// buildings), data kind, index (the floor for indoor buildings), version and,
// for stale cached traffic only, the tag the service gets back.
//
// Ownership: plain values, copied.

#include <cstdint>
#include <optional>
#include <string>

struct VXGLMapSourceGridData {
  std::string gridName;
  int dataSource = 0;
  long index = 0;
  std::uint32_t version = 0;
  std::optional<std::string> eTag;
};
