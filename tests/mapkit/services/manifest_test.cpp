/*
 * Checks the manifest client from the inside out: the text for a type mask, the parsing of a
 * reply, the lookup of a text in it, the URLs, and finally whole requests against a local service.
 * The first three need no set-up and call static or free functions directly. The request tests
 * hand a ManifestOutcome's block to the client, which calls it from another thread, and then poll
 * its count until the reply is in. Outcomes live on the test's stack, so a test has to see its
 * requests finish before it returns.
 */
#include "mapkit/services/qv_map_manifest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "mapkit/services/qv_map_services.hpp"
#include "tests/mapkit/services/log_service_fixture.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using mapkit_test::LogServiceFixture;

// The outcome of one request, filled on the background thread.
struct ManifestOutcome {
  // Guards the fields below, which the callback writes while the test thread polls.
  std::mutex mutex;
  int calls = 0;
  QVMapManifest::Result result;
  std::thread::id thread;
  // The returned block captures this, so the outcome must neither move nor go away before the
  // request has called back.
  QVMapManifest::CompletionBlock block() {
    return [this](QVMapManifest::Result r) {
      std::lock_guard<std::mutex> lock(mutex);
      // Counted rather than flagged, so that a second callback would show up as 2.
      ++calls;
      result = std::move(r);
      thread = std::this_thread::get_id();
    };
  }
  // Takes the lock itself, so it must not be called by a thread that already holds the mutex.
  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

class QVMapManifestTest : public LogServiceFixture {};

// The type is a bit mask: 3 is 1 + 2 and gives the first two names, 12 is 4 + 8 and gives the last
// two, and 15 gives the four joined with semicolons.
TEST(QVMapManifestType, NamesTheSetBitsInOrder) {
  EXPECT_EQ(QVMapManifest::typeStringWithType(3), "exception;common");
  EXPECT_EQ(QVMapManifest::typeStringWithType(12), "offlinemap_with_province_vfour;realstatus");
  EXPECT_EQ(QVMapManifest::typeStringWithType(15), "exception;common;offlinemap_with_province_vfour;realstatus");
  // A mask with only an unknown bit gives an empty text, whereas 0 gives no value; callers have to
  // tell the two apart.
  EXPECT_EQ(QVMapManifest::typeStringWithType(16), "");
  EXPECT_FALSE(QVMapManifest::typeStringWithType(0));
}

TEST(QVMapManifestReply, CountsOnlyWithStatusTextOne) {
  const struct {
    const char* body;
    const char* result;  // dumped, or null for none
  } rows[] = {
      {R"({"status":"1","result":{"a":1},"offlinemap":{"b":2}})", R"({"a":1})"},  // result wins
      {R"({"status":"1","offlinemap":[1,2]})", "[1,2]"},
      {R"({"status":"0","result":{"a":1}})", nullptr},  // switched off, whatever it holds
      {R"({"status":1,"result":{"a":1}})", nullptr},    // a number is not the text
      {R"({"result":{"a":1}})", nullptr},
      {R"({"status":"1"})", nullptr},
      {R"(["status","1"])", nullptr},
      {R"("1")", nullptr},
      {"not json", nullptr},
      {R"({"status":"1","result":)", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    QVMapManifest::Result r = QVMapManifest::resultWithResponseData(row.body);
    if (row.result) {
      ASSERT_TRUE(r) << row.body;
      // dump() without an indent writes compact JSON, so the expected texts hold no spaces.
      EXPECT_EQ(r->dump(), row.result) << row.body;
    } else {
      EXPECT_FALSE(r) << row.body;
    }
  }
}

// The lookup walks one object per name and yields a value only when the last step is a JSON
// string. The text "1" for ex_isupload is found, while the number 1 for com_isupload is not.
TEST(QVMapManifestReply, TextLookupChecksEveryStep) {
  auto r = QVMapManifest::resultWithResponseData(
      R"({"status":"1","result":{"exception":{"exceptinfo":{"ex_isupload":"1"}},"common":{"commoninfo":{"com_isupload":1}},"realstatus":"x"}})");
  EXPECT_EQ(QVManifestText(r, "exception", "exceptinfo", "ex_isupload"), "1");
  EXPECT_FALSE(QVManifestText(r, "common", "commoninfo", "com_isupload"));  // a number
  EXPECT_FALSE(QVManifestText(r, "realstatus", "url"));                     // not an object
  EXPECT_FALSE(QVManifestText(r, "missing", "x"));
  EXPECT_FALSE(QVManifestText(nullptr, "a", "b"));
}

TEST_F(QVMapManifestTest, UrlsCarryTheFieldsWithTheKeyEncoded) {
  const std::string base = m_service->manifest_address();
  // Mask 3 turns into the opertype value, with its semicolon left unencoded.
  EXPECT_EQ(QVMapManifest::manifestURLWithType(3),
            base + "/resource?key=K3y-42&output=json&opertype=exception;common&plattype=iOS&product=3dmap&version=3.2.0&ext=standard");
  EXPECT_EQ(QVMapManifest::manifestURLToCheckMapVersion("20150101"),
            base + "/version?key=K3y-42&opertype=offlinemap_with_province_vfour&output=json&mapver=20150101");
  // A key cannot add fields of its own.
  QVMapServices::sharedServices().setApiKey("k&output=xml");
  // In the key, '&' becomes %26 and '=' becomes %3D, so "k&output=xml" stays one field value. The
  // space in the map version becomes %20.
  EXPECT_EQ(QVMapManifest::manifestURLToCheckMapVersion("1 2"),
            base + "/version?key=k%26output%3Dxml&opertype=offlinemap_with_province_vfour&output=json&mapver=1%202");
  // Type 0 has no type text, and so there is no URL either.
  EXPECT_FALSE(QVMapManifest::manifestURLWithType(0));
}

// The configuration address is joined with the request's path by the URL
// parser: with or without its trailing '/', with a query of its own, the
// URL is one the service reads; an address that makes no URL asks nothing.
TEST_F(QVMapManifestTest, UrlsJoinThePathUnderAnyAddress) {
  QVMapServices& s = QVMapServices::sharedServices();
  // Kept so the service's own address can be put back after the loop.
  const std::string before = s.manifestServerAddress();
  // The path goes in front of a query the address already has, and the request's fields follow it:
  // "/v3/config?tenant=7" becomes "/v3/config/resource?tenant=7&key=". A trailing '/' does not
  // lead to a double one, and the scheme comes out in lower case.
  struct Row {
    const char* address;
    const char* resource;  // the URL's head up to the key field
    const char* version;
  } rows[] = {
      {"http://127.0.0.1:38817/v3/config", "http://127.0.0.1:38817/v3/config/resource?key=",
       "http://127.0.0.1:38817/v3/config/version?key="},
      {"http://127.0.0.1:38817/v3/config/", "http://127.0.0.1:38817/v3/config/resource?key=",
       "http://127.0.0.1:38817/v3/config/version?key="},
      {"http://127.0.0.1:38817", "http://127.0.0.1:38817/resource?key=", "http://127.0.0.1:38817/version?key="},
      {"http://127.0.0.1:38817/", "http://127.0.0.1:38817/resource?key=", "http://127.0.0.1:38817/version?key="},
      {"HTTPS://[::1]:8443/c/", "https://[::1]:8443/c/resource?key=", "https://[::1]:8443/c/version?key="},
      {"https://c.test/v3/config?tenant=7", "https://c.test/v3/config/resource?tenant=7&key=",
       "https://c.test/v3/config/version?tenant=7&key="},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(s.setManifestServerAddress(r.address)) << r.address;
    const std::optional<std::string> resource = QVMapManifest::manifestURLWithType(3);
    ASSERT_TRUE(resource) << r.address;
    // rfind with position 0 tests only the start of the text, so a result of 0 means the URL
    // begins with the expected head.
    EXPECT_EQ(resource->rfind(r.resource, 0), 0u) << r.address << " gave " << *resource;
    EXPECT_NE(resource->find("&output=json&opertype=exception;common&"), std::string::npos) << *resource;
    const std::string version = QVMapManifest::manifestURLToCheckMapVersion("20150101");
    EXPECT_EQ(version.rfind(r.version, 0), 0u) << r.address << " gave " << version;
    EXPECT_NE(version.find("&output=json&mapver=20150101"), std::string::npos) << version;
  }
  ASSERT_TRUE(s.setManifestServerAddress(before));
}

TEST_F(QVMapManifestTest, RequestCarriesTheHeadersAndCallsBackOnABackgroundThread) {
  // The first switch is the exception one and the second the common one; different values show
  // that the lookups below do not mix them up.
  m_service->set_upload_switches("1", "0");
  ManifestOutcome out;
  QVMapManifest::performManifestRequestWithType(3, out.block());
  ASSERT_TRUE(test_support::wait_until([&] { return out.count() == 1; }, std::chrono::seconds(10)));
  // Held to the end of the test while the fields are read directly. Calling count() from here on
  // would deadlock, since std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(out.mutex);
  EXPECT_NE(out.thread, std::this_thread::get_id());
  EXPECT_EQ(QVManifestText(out.result, "exception", "exceptinfo", "ex_isupload"), "1");
  EXPECT_EQ(QVManifestText(out.result, "common", "commoninfo", "com_isupload"), "0");
  const auto requests = m_service->manifest_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v3/config/resource");
  // at() throws when the name is absent, so a missing field or header fails the test as well.
  EXPECT_EQ(requests[0].query.at("opertype"), "exception;common");
  EXPECT_EQ(requests[0].query.at("key"), "K3y-42");
  EXPECT_EQ(requests[0].headers.at("platinfo"), "platform=iOS&sdkversion=3.2.0&product=3dmap");
  EXPECT_EQ(requests[0].headers.at("User-Agent"), "VEXA_SDK_iOS_3DMap_3.2.0");
  EXPECT_EQ(requests[0].headers.at("logversion"), "2.0");
}

// Runs four requests side by side, each failing in its own way, and expects the same outcome from
// them: one callback with an empty result.
TEST_F(QVMapManifestTest, FailuresCallBackOnceWithNothing) {
  // Refused connection, a reply that does not count, a time-out, no URL.
  test_support::refusing_port refusing;
  ManifestOutcome refused, bad, slow, none;
  QVMapManifest::performManifestRequestWithURL("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x",
                                               refused.block());
  // Only the request to the fixture's service sees this reply; the refused and stalled ones go to
  // other ports.
  m_service->set_manifest_reply(std::string(R"({"status":"0"})"));
  QVMapManifest::performManifestRequestWithType(3, bad.block());
  test_support::loopback_server stalling([](httplib::Server& s, test_support::loopback_server& self) {
    s.Get("/stall", [&self](const httplib::Request&, httplib::Response& res) {
      // Keeps the handler blocked until release() below, so the client's time limit runs out
      // first.
      self.hold();
      // The status is the text "1", so an empty outcome for this request comes from the time-out
      // and not from the content.
      res.set_content("{\"status\":\"1\",\"result\":1}", "application/json");
    });
  });
  // Set before the stalled request starts, and far below the 10 seconds the test waits for its
  // callback.
  QVMapManifest::setRequestTimeout(std::chrono::milliseconds(300));
  QVMapManifest::performManifestRequestWithURL(stalling.url("/stall"), slow.block());
  QVMapManifest::performManifestRequestWithURL(std::nullopt, none.block());
  // Checked without waiting: with no URL, the callback has already run when the call returns.
  EXPECT_EQ(none.count(), 1);
  for (ManifestOutcome* o : {&refused, &bad, &slow})
    ASSERT_TRUE(test_support::wait_until([&] { return o->count() == 1; }, std::chrono::seconds(10)));
  // Lets the held handler finish, now that the time-out has been reported.
  stalling.release();
  // With no request pending, the counts below are final, and an extra callback would have been
  // noticed.
  EXPECT_TRUE(test_support::wait_until([] { return QVMapManifest::pendingRequests() == 0; }));
  for (ManifestOutcome* o : {&refused, &bad, &slow, &none}) {
    EXPECT_EQ(o->count(), 1);
    EXPECT_FALSE(o->result);
  }
  // No callback, nothing sent.
  QVMapManifest::performManifestRequestWithType(3, nullptr);
  // The single request is the one answered with status "0"; neither the call without a URL nor the
  // one without a callback adds another.
  EXPECT_EQ(m_service->manifest_requests().size(), 1u);
}

TEST_F(QVMapManifestTest, TrafficAddressComesFromTheManifest) {
  QVMapServices& s = QVMapServices::sharedServices();
  const std::string initial = s.trafficServerAddress();
  // A value that is neither the default nor the manifest's, so the change that follows can be
  // seen.
  s.setTrafficServerAddress("http://old/");
  m_service->set_traffic_url("http://traffic.example/zorbit/");
  s.initTrafficBaseAddress();
  EXPECT_TRUE(test_support::wait_until([&] { return s.trafficServerAddress() == "http://traffic.example/zorbit/"; },
                                       std::chrono::seconds(10)));
  // An empty url keeps the default.
  m_service->set_traffic_url("");
  s.initTrafficBaseAddress();
  // Checked straight after the call: the default is back at once, replacing the address taken from
  // the earlier manifest.
  EXPECT_EQ(s.trafficServerAddress(), initial);
  // Waits until the reply with the empty url has been dealt with, so the last check shows that it
  // changed nothing.
  EXPECT_TRUE(test_support::wait_until([] { return QVMapManifest::pendingRequests() == 0; }));
  EXPECT_EQ(s.trafficServerAddress(), initial);
}

}  // namespace
