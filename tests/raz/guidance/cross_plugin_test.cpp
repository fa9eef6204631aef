// When guidance shows and hides junction pictures: offline pairs first,
// vector pictures asked for in advance, 300 m before the junction.
#include "raz/guidance/cross_plugin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "raz/core/route/route_for_dg.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/vect_cross_req_info.hpp"
#include "raz/guidance/frame_for_dg_idle.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"

namespace {

using namespace raz_test;

// Offline pictures for the junctions whose segment (by the key's in-road x)
// is listed; vector answers per segment index.
class CrossFrame : public CFrameForDGIdle {
 public:
  int HasCrossLocal(const tag_CrossSearchKey& key) override { return offline.count(key.inRoad.x) ? 1 : 0; }
  int GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) override {
    ops.push_back("GetCrossImg");
    if (!offline.count(key.inRoad.x)) return 0;
    picture->backData = kPng;
    picture->backLength = 4;
    picture->arrowData = kPng;
    picture->arrowLength = 4;
    return 1;
  }
  int ReqestVectCross(tag_VectCrossReqInfo* requests, int count) override {
    std::string s = "Request";
    for (int i = 0; i < count; ++i) s += " " + std::to_string(requests[i].key);
    ops.push_back(s);
    return 1;
  }
  int GetVectCrossImg(int id, uint16_t& width, uint16_t& height, unsigned char*& picture) override {
    ops.push_back("GetVect " + std::to_string(id));
    const int answer = vector.count(id) ? vector[id] : 3;
    if (answer == 2) {
      width = 4;
      height = 2;
      picture = new unsigned char[4 * 2 * 4]();
    }
    return answer;
  }
  void ShowCross(const unsigned char*, const unsigned char*, int, int) override { ops.push_back("ShowCross"); }
  void ShowVectorCross(const unsigned char*, int w, int h) override {
    ops.push_back("ShowVector " + std::to_string(w) + "x" + std::to_string(h));
  }
  void HideCross() override { ops.push_back("HideCross"); }
  void ClearVectCross() override { ops.push_back("Clear"); }

  static constexpr unsigned char kPng[4] = {0x89, 'P', 'N', 'G'};
  std::map<uint32_t, int> offline;  // in-road x of a junction with a pair
  std::map<int, int> vector;        // segment → answer
  std::vector<std::string> ops;
};

class CrossPluginTest : public ::testing::Test {
 protected:
  // Four segments of 1 km with junction pictures possible at each end.
  void SetUp() override {
    RouteDecl decl;
    for (int i = 0; i < 4; ++i) {
      decl.segment(SegmentDecl{}
                       .junction(0x05)
                       .action(i % 2 ? raz::MainAction_TurnLeft : raz::MainAction_TurnRight)
                       .link(LinkDecl{}.east(500).east(500)));
    }
    m_route = dg_test::Build(decl);
    m_view = std::make_unique<CRouteForDG>(m_route.get());
    ASSERT_EQ(m_plugin.Init(reinterpret_cast<IDG*>(this), &m_frame), 1);
  }
  uint32_t KeyX(unsigned int segment) {
    tag_CrossSearchKey key;
    EXPECT_EQ(m_view->GetSegCrossInfo(segment, key), 1);
    return key.inRoad.x;
  }
  std::vector<std::string> Take() { return std::exchange(m_frame.ops, {}); }
  void Step(unsigned int segment, unsigned int remain) {
    m_plugin.UpdateCross(m_view.get(), segment, remain);
    m_plugin.NotifyAfterChanged();
  }

  std::unique_ptr<raz::CRoute> m_route;
  std::unique_ptr<CRouteForDG> m_view;
  CrossFrame m_frame;
  CCrossPlugin m_plugin;
};

TEST_F(CrossPluginTest, AdvanceRequestsSkipOfflineJunctionsAndTheDestination) {
  m_frame.offline[KeyX(1)] = 1;
  m_plugin.AdaptRoute(m_view.get(), 4);
  // Junctions 0-2 (3 is the destination); 1 has an offline picture.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Clear", "Request 0 2"}));
  m_plugin.SetVecMagMapSwitch(0);
  m_plugin.AdaptRoute(m_view.get(), 4);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Clear"}));  // vector junctions off: no request
  m_plugin.AdaptRoute(m_view.get(), 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Clear"}));  // nothing to prepare
}

TEST_F(CrossPluginTest, ShownWithin300MetresAndHiddenAtTheNextSegment) {
  m_frame.offline[KeyX(0)] = 1;
  m_frame.offline[KeyX(1)] = 1;
  m_plugin.AdaptRoute(m_view.get(), 4);
  Take();
  Step(0, 301);
  EXPECT_TRUE(Take().empty());
  Step(0, 300);
  EXPECT_EQ(Take(), (std::vector<std::string>{"GetCrossImg", "ShowCross"}));
  Step(0, 200);  // stays
  EXPECT_TRUE(Take().empty());
  // The next segment's first position is already within 300 m: the old
  // picture goes and the new one comes in the same notification.
  Step(1, 250);
  EXPECT_EQ(Take(), (std::vector<std::string>{"GetCrossImg", "HideCross", "ShowCross"}));
  EXPECT_EQ(m_plugin.HideCross(), 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"HideCross"}));
  EXPECT_EQ(m_plugin.HideCross(), 0);
}

TEST_F(CrossPluginTest, VectorPictureAskedUntilItArrivesOrIsMissing) {
  m_plugin.AdaptRoute(m_view.get(), 4);
  Take();
  m_frame.vector[0] = 1;  // requested, not there yet
  Step(0, 280);
  Step(0, 260);
  EXPECT_EQ(Take(), (std::vector<std::string>{"GetCrossImg", "GetVect 0", "GetCrossImg", "GetVect 0"}));
  m_frame.vector[0] = 2;
  Step(0, 240);
  EXPECT_EQ(Take(), (std::vector<std::string>{"GetCrossImg", "GetVect 0", "ShowVector 4x2"}));
  // Junction 1 has no picture at all: asked once, then left alone (all three
  // junctions were requested at the set-up, so nothing more is requested).
  Step(1, 290);
  Step(1, 200);
  EXPECT_EQ(Take(), (std::vector<std::string>{"GetCrossImg", "GetVect 1", "HideCross"}));
}

}  // namespace
