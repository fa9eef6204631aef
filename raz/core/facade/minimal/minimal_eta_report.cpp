// A minimal ETA reporter: records nothing and uploads nothing. Replaced whole
// when the reporter is built (remove this file from the build).

#include "raz/report/eta_report.hpp"

CETAReport::CETAReport() = default;
CETAReport::~CETAReport() = default;
int CETAReport::init(CTBT* facade) {
  m_facade = facade;
  return 1;
}
void CETAReport::initETAReportData() {}
void CETAReport::onCarStartMoving() {}
void CETAReport::onUpdateNaviInfo() {}
void CETAReport::dealETAReport_OffRoute(ETAReportRecordType) {}
void CETAReport::initETAReportRecord(int) {}
void CETAReport::delayResetRecord() {}
void CETAReport::uploadETAReport() {}
void CETAReport::receiveNetData_ETAReport(int, const unsigned char*, int) {}
void CETAReport::SetNetRequestState(int, int) {}

