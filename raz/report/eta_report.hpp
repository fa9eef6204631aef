#pragma once
// The ETA reporter: measures how well the navigation route's planned times
// matched the drive. During a GPS navigation it keeps three running records
// (the running one, the 10-km one and the destination one), each covering a
// stretch from its start to the car; a record is closed and appended to the
// report every 10 km of progress, once shortly before the destination, and
// at a route change after more than 5 km. When the navigation stops the
// report is completed and uploaded once, gzip-compressed JSON posted through
// the facade's host requests (model 8) to the route-status service.
//
// Owned by the facade, called by it only: start, stop and route changes on
// the host's threads, navigation updates and the first movement on the
// guidance thread. One mutex guards the report and the records.

#include <cstdint>
#include <memory>
#include <mutex>

#include "raz/report/eta_report_data.hpp"

class CTBT;

class CETAReport {
 public:
  static constexpr const char* kReportPath = "/RouteStatusService/Eta/ReportLog.do?";

  CETAReport();
  ~CETAReport();
  CETAReport(const CETAReport&) = delete;
  CETAReport& operator=(const CETAReport&) = delete;

  // 1 on success; stores the facade (not owned).
  int init(CTBT* facade);
  void initETAReportData();
  void onCarStartMoving();
  void onUpdateNaviInfo();
  void dealETAReport_OffRoute(ETAReportRecordType type);
  void initETAReportRecord(int first);
  void delayResetRecord();
  void uploadETAReport();
  void receiveNetData_ETAReport(int requestId, const unsigned char* data, int length);
  void SetNetRequestState(int requestId, int state);

  // For tests: the report as it stands.
  CETAReportData& Data() { return *m_data; }

 private:
  bool FacadeUsable() const;
  void InitRecordLocked(int first);
  void ResetRecordLocked();
  void Deal10KmDestLocked();
  // Closes `record` at the car and appends it.
  void CloseLocked(ETAReportRecord& record);
  // A record starting at the car now.
  ETAReportRecord AtCar(int64_t now, int type) const;
  int64_t WallNow() const;
  void Log(const char* text, int length) const;

  mutable std::mutex m_mutex;
  std::unique_ptr<CETAReportData> m_data;
  ETAReportRecord m_running;
  ETAReportRecord m_tenKm;
  ETAReportRecord m_dest;
  int m_delayedReset = 0;
  CTBT* m_facade = nullptr;
  int m_routeChanges = 0;
};
