#pragma once
// Wrappers of the datum shift for the vehicle position (raz::COffSet, on the
// raz_coor copy) and the traffic radio (OffSet, on the traffic_coor copy):
// degree conversion and the time input of the shift.
//
// Positions outside the shift's valid area come back unshifted (the offset
// datum is WGS-84 there) with result 0; so do coordinates that are not
// finite or not longitude/latitude at all, which are refused. A result of 1
// means the position was shifted.
//
// Threads: as the copy each wraps; time is read from RAZ_BaseLib::GetClock().

#include <memory>

#include "raz/core/datum/datum_shift.hpp"

namespace raz {

class COffSet {
 public:
  // Day number of 1980-01-06, the start of GPS time, as GetDays counts.
  static constexpr int kGpsEpochDay = 722819;
  // Height handed to the shift, in metres.
  static constexpr int kFixedHeight = 50;

  COffSet();
  virtual ~COffSet() = default;

  // Degrees in and out.
  int WG2China(double lon, double lat, double* out_lon, double* out_lat);
  // 1/3,686,400 degree in and out.
  int WG2China(unsigned x, unsigned y, unsigned* out_x, unsigned* out_y);
  // As the double form, and prints "in,in-->out,out" on stdout.
  int WG2China(float lon, float lat, float* out_lon, float* out_lat);

  // GPS week and milliseconds into that week, from the local time now.
  void GetTimeParams(int* week, int* milliseconds);
  // Days from 0001-01-01 (day 0) of the proleptic Gregorian calendar; -1 for
  // a month outside 1..12.
  static int GetDays(int year, int month, int day);

  // Initialise the jitter state from the time now at a fixed position.
  void Init();
  void InitWG2China();
  void InitTimeParams();

  // Offset tables are not read: the shift is computed, so both return 0
  // and leave the table buffers empty, whatever the file or bytes hold.
  int ReadOffset(const char* path);
  int ReadOffsetBuf(const unsigned char* data, int length);
  // Bytes held in the two table buffers (always 0).
  int OffsetTableBytes() const { return m_tableSize + m_indexSize; }

 protected:
  explicit COffSet(datum_shift& core);

 private:
  datum_shift& m_core;
  int m_epoch_day = kGpsEpochDay;
  std::unique_ptr<unsigned char[]> m_table;
  int m_tableSize = 0;
  std::unique_ptr<unsigned char[]> m_index;
  int m_indexSize = 0;
};

}  // namespace raz

// The traffic radio's wrapper: the same design over its own copy.
class OffSet : public raz::COffSet {
 public:
  OffSet();
};
