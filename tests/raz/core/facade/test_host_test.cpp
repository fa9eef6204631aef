/*
 * Pins down how TestHost behaves towards a ready engine, since its records and replies are what
 * facade tests judge by. A request goes out through a module's frame, reaches the host as
 * RequestHTTP and is answered by script, by default reply or by Deliver; the answer comes back to
 * the module as ReceiveNetData and SetNetRequestState events.
 */
#include "tests/support/raz/facade/test_host.hpp"

#include <gtest/gtest.h>

#include "tests/raz/core/facade/facade_fixture.hpp"

namespace facade_test {
namespace {

using test_support::Reply;

class TestHostContract : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
};

TEST_F(TestHostContract, NullUrlIsIgnoredAndNoStateEverComes) {
  // An inline reply is ready, yet the null URL keeps it from being used. No state arrives, so the
  // connection stays counted below.
  m_host.Script({Reply{Reply::When::Inline, std::string("x"), 1}});
  EXPECT_EQ(m_modules->CrossFrame()->NetRequestHTTP(1, nullptr, "", "", 0, 1), 1);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 1u);
  EXPECT_EQ(Tbt()->ConnectionCount(), 1);
  EXPECT_TRUE(m_modules->EventsOf("cross", "SetNetRequestState").empty());
}

TEST_F(TestHostContract, SecondOutcomeIsRefusedAndRecorded) {
  // A held reply leaves the request open until Deliver is called.
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  m_modules->CrossFrame()->NetRequestHTTP(1, "http://x", "", "", 0, 1);
  // The second integer of a recorded request is the connection id that Deliver needs.
  const int id = m_host.CallsOf("RequestHTTP")[0].ints[1];
  m_host.Deliver(id, Reply{Reply::When::Inline, std::string("a"), 1});
  m_host.Deliver(id, Reply{Reply::When::Inline, std::string("b"), 1});
  EXPECT_EQ(m_modules->EventsOf("cross", "ReceiveNetData").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("cross", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(m_host.Violations().size(), 1u);
}

TEST_F(TestHostContract, RecordsCopiesOfRequestArguments) {
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  std::string body = "<body/>";
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "k:v", body.c_str(), static_cast<int>(body.size()), 0);
  // Overwrites the caller's buffer with text of equal length; a host that had kept only the
  // pointer would now show '#' characters.
  body.assign(body.size(), '#');
  const auto call = m_host.CallsOf("RequestHTTP")[0];
  EXPECT_EQ(call.url, "http://rp");
  EXPECT_EQ(call.header, "k:v");
  EXPECT_EQ(std::string(call.bytes.begin(), call.bytes.end()), "<body/>");
}

TEST_F(TestHostContract, AnswersSynchronousQuestions) {
  m_host.SetPlayState(1);
  EXPECT_EQ(m_host.GetPlayState(), 1);
  m_host.SetMatchRouteAnswer(1);
  EXPECT_EQ(m_host.MatchRouteChanged(3), 1);
  // The record holds the argument, 3, followed by the answer given, 1.
  EXPECT_EQ(m_host.CallsOf("MatchRouteChanged")[0].ints, (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace facade_test
