// The junction picture road through the facade on the real managers:
// guidance's frame asks for vector junctions, the request reaches the host
// as model 6 at the configured address, the reply comes back by connection
// id to the vector manager and the picture is drawn; raster pictures come
// from the packages of the work path's picture folder.

#include <memory>

#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/cross/png_picture.hpp"
#include "raz/cross/vect_cross_req_info.hpp"
#include "raz/core/facade/module_factories.hpp"
#include "raz/guidance/idg.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/cross/junction_package_writer.hpp"
#include "tests/support/raz/cross/vector_reply_writer.hpp"

namespace facade_test {
namespace {

using test_support::HostCall;
using test_support::cross::EncodePackage;
using test_support::cross::EncodeReply;
using test_support::cross::Package;
using test_support::cross::PackageBearing;
using test_support::cross::PackageInRoad;
using test_support::cross::PackageOutRoad;
using test_support::cross::ReplyPicture;
using test_support::cross::RoadThrough;
using VectorReply = test_support::cross::Reply;
using HostReply = test_support::Reply;

// Puts the real junction managers into the factory table but does not make the engine. Each test
// does that itself, after preparing the host's reply or the picture folder the engine is to work
// with.
class JunctionRoad : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    raz::ModuleFactories& f = raz::ActiveModuleFactories();
    f.getCross = &CCrossFactory::GetInstance;
    f.releaseCross = &CCrossFactory::Release;
    f.getVectorCross = &CVectorCrossFactory::GetInstance;
    f.releaseVectorCross = &CVectorCrossFactory::Release;
  }
};

TEST_F(JunctionRoad, VectorJunctionFromRequestToPicture) {
  VectorReply reply;
  ReplyPicture picture;
  picture.roads.push_back(RoadThrough(0x4000000, {{100, 190}, {100, 100}}));
  picture.roads.push_back(RoadThrough(0x8000000, {{100, 100}, {160, 100}}));
  reply.pictures.push_back(picture);
  // The reply comes from inside RequestHTTP, so the picture data is already with the vector
  // manager when ReqestVectCross returns.
  m_host.SetDefaultReply({HostReply::When::Inline, EncodeReply(reply), 1});
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  // The address must be set before the junction is asked for, since the test expects the request
  // to go to it.
  ASSERT_EQ(m_engine->SetParam("vecMagMapAdsress", "http://vector.test/cross.do"), 1);

  // The way in ends where the way out starts, so both share one middle point. In units of
  // 1/3600000 degree, 419040000 is 116.4 and each step of 3600 is 0.001 degree. The key 4 is what
  // the picture is fetched by later.
  tag_VectCrossReqInfo info;
  info.inX1 = 419040000;
  info.inY1 = 143640000;
  info.inX2 = info.outX1 = 419043600;
  info.inY2 = info.outY1 = 143643600;
  info.outX2 = 419047200;
  info.outY2 = 143643600;
  info.key = 4;
  ASSERT_EQ(m_modules->DGFrame()->ReqestVectCross(&info, 1), 1);
  const std::vector<HostCall> calls = m_host.CallsOf("RequestHTTP");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ints[0], 6) << "vector junctions reach the host as model 6";
  EXPECT_EQ(calls[0].url, "http://vector.test/cross.do");

  uint16_t width = 0, height = 0;
  unsigned char* bmp = nullptr;
  ASSERT_EQ(m_modules->DGFrame()->GetVectCrossImg(4, width, height, bmp), kVectCrossAvailable);
  // The caller owns the returned pixels and frees them as an array. The unique_ptr holds them from
  // here on, so bmp can be overwritten by the second call below.
  std::unique_ptr<unsigned char[]> owned(bmp);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 400);
  EXPECT_EQ(bmp[0], 'B');
  m_modules->DGFrame()->ClearVectCross();
  // bmp still points to the first picture before this call, so the null afterwards was written by
  // the call itself.
  EXPECT_EQ(m_modules->DGFrame()->GetVectCrossImg(4, width, height, bmp), kVectCrossAvailable);
  EXPECT_EQ(bmp, nullptr) << "cleared pictures are gone; the request's state stays";
}

TEST_F(JunctionRoad, RasterPicturesFromThePictureFolder) {
  // Folder and package are written before the engine starts, so they are in place whenever the
  // junction manager reads them.
  std::filesystem::create_directories(m_work / "400_400");
  Package p;
  // One statement adds the only range and gives it and the package the same lower x bound, which
  // lies west of the junction at 419040000.
  p.minX = p.ranges.emplace_back().minX = 419000000;
  PackageInRoad in;
  in.x = 419040000;
  in.y = 143640000;
  in.bearing = PackageBearing(0.5);
  in.formWay = 1;
  in.back = "BACKGROUND";
  PackageOutRoad out;
  // The package stores the way out as an offset from the way in: 419040000 + 100 is the 419040100
  // in the search key below. The bearings 0.5 and 2.0 agree in the same way once encoded.
  out.dx = 100;
  out.bearing = PackageBearing(2.0);
  out.formWay = 1;
  out.arrow = "ARROW";
  in.outs.push_back(out);
  p.ranges[0].roads.push_back(in);
  test_support::write_file(m_work / "400_400" / "city.dat", EncodePackage(p));
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);

  tag_CrossSearchKey key;
  key.inRoad = {419040000, 143640000, 0.5f, 1, 0};
  key.outRoad = {419040100, 143640000, 2.0f, 1, 0};
  EXPECT_EQ(m_modules->DGFrame()->HasCrossLocal(key), 1);
  tag_PNGPicture picture;
  ASSERT_EQ(m_modules->DGFrame()->GetCrossImg(key, &picture), 1);
  // The picture parts are compared by pointer and length, so no terminating zero is relied on.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.backData), picture.backLength), "BACKGROUND");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.arrowData), picture.arrowLength), "ARROW");
  EXPECT_EQ(m_modules->DGFrame()->RequestCross(key), 0);
}

}  // namespace
}  // namespace facade_test
