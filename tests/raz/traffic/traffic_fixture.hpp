#pragma once
// An engine with the real traffic update (the other modules recording) whose
// host performs requests over HTTP against a traffic service on 127.0.0.1.
// The engine clock is a manual one: the traffic thread's one-second waits are
// stepped by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/tbt.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/raz/facade/http_host.hpp"
#include "tests/support/raz/facade/recording_modules.hpp"
#include "tests/support/raz/route/route_builder.hpp"

class CTmc;

namespace traffic_test {

inline constexpr const char* kTrafficPath = "/RouteStatusService/Raz/EtaTrafficUpdate.do";
inline constexpr const char* kEtaPath = "/RouteStatusService/Eta/ReportLog.do";
inline constexpr const char* kOffRoutePath = "/RouteStatusService/OffRoute/ReportLog.do";

// The XML document inside a traffic update body (0x31, length, gzip); empty
// when the body is not one.
std::string TrafficRequestXml(const std::string& body);
// The text of a gzip stream; empty when it does not inflate.
std::string Gunzip(const std::string& body);

// A hostile report reply: line ends, a forged time stamp, a terminal escape
// and a backslash, and more bytes than a log line keeps.
std::string HostileReportReply();
// The log of `kind` holds the reply as one escaped, bounded line, and no
// log file holds its raw lines or its cut tail.
void ExpectReplyLoggedEscapedAndBounded(const test_support::temp_dir& work, const std::string& kind);

class TrafficTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CTBT* Tbt() { return static_cast<CTBT*>(m_engine); }
  CTmc* Tmc();
  // Puts `decl` in the route store as the selected route; its UID.
  int AddRoute(const raz_test::RouteDecl& decl);
  // Lets the traffic thread finish its start delay, then steps the engine
  // clock by `seconds` one-second waits of that thread.
  void PassStartDelay();
  void StepSeconds(int seconds);
  // Waits until the traffic thread sits in one of its waits.
  void UntilWaiting();
  // Steps until the host is asked for a traffic update; the seconds it took
  // (-1 when none came within `bound`).
  int SecondsToNextRequest(int bound = 400);
  // The traffic service's answer to the next requests; a status other than
  // 200 fails them.
  void Answer(std::vector<uint8_t> reply, int status = 200);
  std::vector<std::string> ServiceBodies(const std::string& path) const;

  RAZ_BaseLib::ManualClock m_clock;
  test_support::temp_dir m_work;
  std::unique_ptr<test_support::RecordingModules> m_modules;
  test_support::HttpHost m_host;
  std::unique_ptr<test_support::loopback_server> m_server;
  ITBT* m_engine = nullptr;

  mutable std::mutex m_mutex;
  std::string m_reply;
  int m_status = 200;
  std::atomic<bool> m_holdReplies{false};  // traffic replies wait for m_server->release()
  std::vector<std::pair<std::string, std::string>> m_bodies;  // path, body
};

}  // namespace traffic_test
