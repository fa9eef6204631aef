#pragma once
// Records the facade hands the host in lists: segment groups, incidents, the
// avoided jam area, the restriction notice, rest areas and the service-area
// and toll-gate notices, with the name copy and release operations. Names are copies owned by the record
// (zero-terminated UTF-16, length in code units without the terminator),
// cut before the first character outside the accepted ranges (CheckUnicode).
// The set operations do not free an earlier name: callers release first.

#include <cstdint>

#include "raz/guidance/service_facility_info.hpp"

struct tag_GroupSegment {
  uint8_t nameLength = 0;
  uint8_t segmentCount = 0;
  uint8_t status = 0;
  uint8_t speed = 0;
  uint8_t crucial = 0;
  uint16_t arrivePass = 0;
  uint16_t startSegment = 0;
  char16_t* name = nullptr;
  int32_t distance = 0;  // metres
  int32_t toll = 0;
};

struct tag_RouteIncident {
  float lon = 0;  // degrees
  float lat = 0;
  char16_t* title = nullptr;
  char16_t* text = nullptr;
  uint8_t kind = 0;
  uint8_t reserved = 0;
  uint8_t textLength = 0;
  uint8_t titleLength = 0;
};

struct tag_AvoidJamArea {
  float lon = 0;  // degrees
  float lat = 0;
  char16_t* name = nullptr;
  uint16_t value = 0;
  uint8_t nameLength = 0;
  uint8_t valueByte = 0;
  uint8_t reserved = 0;
};

struct tag_RouteRestrictionInfo {
  char16_t* title = nullptr;
  char16_t* text = nullptr;
  uint16_t titleLength = 0;
  uint16_t textLength = 0;
  int32_t type = 0;
};

struct tag_RestAreaInfo {
  int32_t distance = 0;  // metres from the rest area to the destination (for start distance 0)
  char16_t* name = nullptr;
  int32_t nameLength = 0;
  double lon = 0;  // degrees
  double lat = 0;
};

// Leading code units of `text`, at most n, that are digits, Latin letters or
// in U+2000-206F, U+3000-303F, U+4E00-9FBF, U+FF00-FFEF; 0 for an absent
// text or n <= 0.
int CheckUnicode(const char16_t* text, int n);

void SetName_GroupSegment(tag_GroupSegment* record, const char16_t* text, int n);
void SetName_AvoidJamArea(tag_AvoidJamArea* record, const char16_t* text, int n);
void SetName_ServiceFacilityInfo(tag_ServiceFacilityInfo* record, const char16_t* text, int n);
void SetName_RouteIncident(tag_RouteIncident* record, const char16_t* title, int titleLength, const char16_t* text,
                           int textLength);
void SetName_RouteRestrictionInfo(tag_RouteRestrictionInfo* record, const char16_t* title, int titleLength,
                                  const char16_t* text, int textLength);

void Release_PtrMember_GroupSegment(tag_GroupSegment* record);
void Release_PtrMember_AvoidJamArea(tag_AvoidJamArea* record);
void Release_PtrMember_ServiceFacilityInfo(tag_ServiceFacilityInfo* record);
void Release_PtrMember_RouteIncident(tag_RouteIncident* record);
void Release_PtrMember_RouteRestrictionInfo(tag_RouteRestrictionInfo* record);
// Free the names of the first n records, then the array (new[]).
void ReleaseArr_GroupSegment(tag_GroupSegment* array, int n);
void ReleaseArr_RouteIncident(tag_RouteIncident* array, int n);
