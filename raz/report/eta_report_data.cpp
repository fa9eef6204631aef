/*
 * Gathers the closed stretches and the data of the whole drive in memory and writes them out as
 * one JSON document. A drive runs from Clear through SetRouteInitInfo, the stamp, the AddRecord
 * calls and the final totals to ToJson, which reads them without changing them. Nothing is locked
 * here, so callers must serialise access.
 */
#include "raz/report/eta_report_data.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "raz/report/json_text.hpp"

namespace {

// `out` must already hold its opening brace: at length 1 no comma is written, and later members
// get one.
void Member(std::string& out, const char* key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void Int(std::string& out, const char* key, int value) {
  Member(out, key);
  out += std::to_string(value);
}

void Float(std::string& out, const char* key, float value) {
  Member(out, key);
  // 48 bytes just hold the longest finite float: sign, 39 digits, point, 6 decimals and
  // terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%f", double(value));
  out += text;
}

void Text(std::string& out, const char* key, const char* value) {
  Member(out, key);
  raz::report::AppendJsonString(out, value);
}

}  // namespace

void FormatTimeOfDay(char* out, std::size_t size, int hour, int minute, int second) {
  out[0] = '\0';
  // Second 60 is let through for a leap second, while 24:00:00 leaves the text empty.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return;
  std::snprintf(out, size, "%02d:%02d:%02d", hour, minute, second);
}

void CETAReportData::Clear() {
  m_count = 0;
  m_destCount = 0;
  m_route = ETAReportRouteInfo{};
}

int CETAReportData::AddRecord(const ETAReportRecord& record) {
  if (m_count >= kMaxRecords) return 0;
  m_records[m_count++] = record;
  if (record.type == kETANearDestination) ++m_destCount;
  return 1;
}

int CETAReportData::NeedUpload() const {
  // Read as unsigned, -1 becomes 4,294,967,295, so one comparison also rejects negative values,
  // such as a travel time after the clock was set back.
  return uint32_t(m_route.travelTime) <= 3600000u && uint32_t(m_route.travelDist) <= 10000000u ? 1 : 0;
}

void CETAReportData::SetRouteInfo_dateTime(int64_t now, int year, int month, int day, int hour, int minute,
                                           int second) {
  if (m_route.date[0] != '\0') return;
  // Set even when the fields prove invalid; the date then stays empty and a later call can stamp
  // again.
  m_route.startTime = now;
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return;
  char time[sizeof m_route.sTime];
  FormatTimeOfDay(time, sizeof time, hour, minute, second);
  if (time[0] == '\0') return;
  // Written only once the time has passed its check, so date and time are set together. 2015, 3
  // and 7 give 20150307.
  std::snprintf(m_route.date, sizeof m_route.date, "%02d%02d%02d", year, month, day);
  std::memcpy(m_route.sTime, time, sizeof time);
}

const char* CETAReportData::ToJson(int& length) {
  std::string list;
  for (int i = 0; i < m_count; ++i) {
    const ETAReportRecord& r = m_records[i];
    std::string item = "{";
    Text(item, "sTime", r.sTime);
    Int(item, "travelTime", r.travelTime);
    Int(item, "ETA", r.ETA);
    Int(item, "dist", r.dist);
    Float(item, "sX", r.sX);
    Float(item, "sY", r.sY);
    Float(item, "eX", r.eX);
    Float(item, "eY", r.eY);
    Int(item, "type", r.type);
    if (r.exception != 0) Int(item, "exception", r.exception);
    item += '}';
    if (i > 0) list += ',';
    list += item;
  }
  std::string head = "{";
  Text(head, "version", kVersion);
  Text(head, "UUID", m_route.UUID);
  Text(head, "naviID", m_route.naviID);
  if (!m_cifa.empty()) Text(head, "cifa", m_cifa.c_str());
  Text(head, "date", m_route.date);
  Text(head, "sTime", m_route.sTime);
  Int(head, "routeIndex", m_route.routeIndex);
  Int(head, "routeType", m_route.routeType);
  Float(head, "sX", m_route.sX);
  Float(head, "sY", m_route.sY);
  Float(head, "eX", m_route.eX);
  Float(head, "eY", m_route.eY);
  Int(head, "routeETA", m_route.routeETA);
  Int(head, "travelTime", m_route.travelTime);
  Int(head, "routeDist", m_route.routeDist);
  Int(head, "travelDist", m_route.travelDist);
  Int(head, "remainDist", m_route.remainDist);
  Int(head, "exception", m_route.exception);

  const std::string document = head + ",\"ETAList\":[" + list + "]}";
  // The buffer is kept while it is large enough, else replaced by one of
  // exactly the size needed.
  const std::size_t needed = head.size() + list.size() + 32;
  if (m_output.size() < needed) m_output.assign(needed, '\0');
  // The wipe leaves zeros behind the text, which end it even after a longer document; the 32 spare
  // bytes cover the list's 14 framing characters and the terminator.
  std::fill(m_output.begin(), m_output.end(), '\0');
  std::memcpy(m_output.data(), document.data(), document.size());
  length = int(document.size());
  return m_output.data();
}
