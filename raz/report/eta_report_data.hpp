#pragma once
// The ETA report of one GPS navigation: the records of the stretches closed
// so far (at most 32, in the order they were closed), the route information
// of the whole drive, and the JSON text that goes to the route-status
// service. Positions are degrees as floats, durations wall-clock seconds,
// distances metres.

#include <cstdint>
#include <string>
#include <vector>

// Kinds of an ETA record.
enum ETAReportRecordType : int {
  kETAEvery10Km = 0,
  kETAAvoidJamSwitch = 1,
  kETAMovedToRoute = 2,
  kETAReroute = 3,
  kETARunning = 4,  // the running record, not yet closed; never sent
  kETANearDestination = 5,
};

struct ETAReportRecord {
  char sTime[12] = {};  // "hh:mm:ss" at the start; empty when the time was not valid
  int32_t travelTime = 0;
  int32_t ETA = 0;
  int32_t dist = 0;
  float sX = 0, sY = 0, eX = 0, eY = 0;
  int32_t exception = 0;
  int32_t type = kETARunning;
  int32_t startSegment = 0;
  int32_t startSegmentRemain = 0;
  int64_t startTime = 0;  // wall-clock seconds
  int32_t startRemainDist = 0;
};

struct ETAReportRouteInfo {
  char UUID[128] = {};
  char naviID[34] = {};
  char date[9] = {};   // "yyyymmdd"; empty until stamped
  char sTime[9] = {};  // "hh:mm:ss"; empty until stamped
  int32_t routeIndex = 0;
  float sX = 0, sY = 0, eX = 0, eY = 0;
  int32_t routeETA = 0;
  int32_t travelTime = 0;
  int32_t routeDist = 0;
  int32_t travelDist = 0;
  int32_t routeType = 0;
  int32_t remainDist = 0;
  int32_t exception = 0;  // 2: no start stamp at the upload; 1: stamped from the local clock then
  int64_t startTime = 0;
};

// Writes "hh:mm:ss" into `out` (at least 9 bytes) when the fields are a time
// of day; else leaves it empty.
void FormatTimeOfDay(char* out, std::size_t size, int hour, int minute, int second);

class CETAReportData {
 public:
  static constexpr int kMaxRecords = 32;
  static constexpr const char* kVersion = "BASE_3.5.4.r1_15-10-24_local";

  void Clear();
  void SetRouteInitInfo(const ETAReportRouteInfo& info) { m_route = info; }
  void SetRouteTravelInfo(int travelTime, int travelDist) {
    m_route.travelTime = travelTime;
    m_route.travelDist = travelDist;
  }
  // Non-zero when appended; 0 when 32 records are already there.
  int AddRecord(const ETAReportRecord& record);
  int GetRecordCount() const { return m_count; }
  int GetDestRecordCount() const { return m_destCount; }
  const ETAReportRecord& Record(int index) const { return m_records[index]; }
  const ETAReportRouteInfo& RouteInfo() const { return m_route; }
  // 1 when the travel time (at most 3,600,000 s) and distance (at most
  // 10,000,000 m), both read as unsigned, are believable.
  int NeedUpload() const;
  int64_t GetRouteInfo_startTime() const { return m_route.startTime; }
  const char* GetRouteInfo_time() const { return m_route.sTime; }
  // Stamps the drive once: nothing when the date is set already; else the
  // start time becomes `now`, and date and time are written when the fields
  // are a real date and time of day (otherwise they stay empty).
  void SetRouteInfo_dateTime(int64_t now, int year, int month, int day, int hour, int minute, int second);
  void SetRemainDist(int metres) { m_route.remainDist = metres; }
  void SetExceptionBit(int bits) { m_route.exception |= bits; }
  void SetCifa(const char* text) { m_cifa = text != nullptr ? text : ""; }
  // The document; valid until the next call.
  const char* ToJson(int& length);

 private:
  ETAReportRecord m_records[kMaxRecords];
  int m_count = 0;
  int m_destCount = 0;
  ETAReportRouteInfo m_route;
  std::string m_cifa;
  std::vector<char> m_output;
};
