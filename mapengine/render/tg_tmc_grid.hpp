#pragma once
// A ready traffic grid (data kind 4): what the ready traffic grid cache holds
// and the traffic viewport list points at. This record carries the grid's
// name, its key "%s-%s-%d" (reference grid name, grid name, 4), the traffic
// version of its data and the time stamp of the raw data it was decoded from;
// the decoded lines and their drawing grow on top of it.
//
// Built on the expansion worker, then owned by the ready traffic grid cache;
// main thread from then on.

#include <cstdint>

#include "mapengine/data/core/grids_description.hpp"

constexpr int kTgTmcGridKeyField = 50;

class TgTMCGrid : public TvGridObject {
 public:
  TgTMCGrid() = default;
  ~TgTMCGrid() override = default;
  TgTMCGrid(const TgTMCGrid&) = delete;
  TgTMCGrid& operator=(const TgTMCGrid&) = delete;

  // Name (cut to 20 characters), level and key under a reference grid.
  void SetGrid(const char* reference, const char* name);
  // The traffic version read from the data and the raw data's intake time
  // (seconds since the epoch).
  void SetTrafficData(int32_t version, int64_t timeStamp);

  const char* GetGridName() const override { return m_name; }
  const char* GetKeyStr() const { return m_key; }
  int GetLevel() const { return m_level; }
  int32_t GetTrafficVersion() const { return m_version; }
  int64_t GetTimeStamp() const { return m_timeStamp; }

 private:
  char m_name[kGridNameField] = {};
  char m_key[kTgTmcGridKeyField] = {};
  int32_t m_level = 0;
  int64_t m_timeStamp = 0;
  int32_t m_version = 0;
};
