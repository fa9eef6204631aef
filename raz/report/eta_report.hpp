#pragma once
// The ETA reporter: records how long the car takes for stretches of the
// navigation route and uploads them through the facade's host requests
// (model 8). Owned by the facade; called by it only.

class CTBT;

// Kinds of an ETA record.
enum ETAReportRecordType : int {
  kETAEvery10Km = 0,
  kETAAvoidJamSwitch = 1,
  kETAMovedToRoute = 2,
  kETAReroute = 3,
  kETARunning = 4,
  kETANearDestination = 5,
};

class CETAReport {
 public:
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

 private:
  CTBT* m_facade = nullptr;
};
