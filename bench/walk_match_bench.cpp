// Per-fix walking map matching on a 20 km walking route in a team of three
// routes (the two others share its first 2 km and then leave it): one
// position-module round per fix (filter, the navigated route's matcher and,
// when it does not match, the others), fixes along the route with a
// detour. Beside it the anchor: the nearest shape edge of all three routes
// from a Boost.Geometry R-tree for the same fixes. Both report the median
// and the 99th percentile of the time per fix.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "tests/support/vudo/walk_route_builder.hpp"
#include "vudo/core/route/route_manager.hpp"
#include "vudo/position/vp.hpp"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Segment = bg::model::segment<Point>;

using vudo_test::WalkSeg;

// 20 km: 100 segments of 200 m, turning a little each time.
std::vector<WalkSeg> Route(double leave, int from) {
  std::vector<WalkSeg> segs;
  for (int s = 0; s < 100; ++s) {
    const double heading = s < from ? 90 + 10 * ((s % 3) - 1) : leave;
    segs.push_back(WalkSeg(200).every(10).links(2).dir(heading).act(s % 2 ? 1 : 2));
  }
  return segs;
}

struct NullFrame : vudo::IFrameForVP {
  void VehiclePositionChange(const vudo::VPLocation&) override { ++pushed; }
  void GPSException() override {}
  void Reroute() override { vp->RerouteRequireFinished(); }
  void InvalidGPSUpdate(vudo::VPLocation&) override {}
  int MatchRouteChanged(int) override { return 0; }
  void VehicleDGChangeUnmatch(vudo::VPLocation&) override {}
  vudo::CVP* vp = nullptr;
  long pushed = 0;
};

struct World {
  World() {
    ids = vudo_test::add_walk_team(manager, vudo_test::kWalkStart, {Route(0, 100), Route(0, 10), Route(180, 10)});
    navi = manager.GetRouteByUID(ids[0]);
    // A fix every 5 m along the navigated route, 4 m to its side, with a
    // 300 m detour away from it at the 5 km mark.
    for (int s = 0; s < navi->GetSegmentNum(); ++s) {
      const vudo::CRouteSegment& seg = *navi->GetSegment(s);
      for (size_t p = 0; p + 1 < seg.shapePoints.size(); ++p) {
        const tag_GeoPoint a = seg.shapePoints[p];
        for (int k = 0; k < 2; ++k) {
          tag_GeoPoint f = {a.x + (seg.shapePoints[p + 1].x - a.x) * uint32_t(k) / 2,
                            a.y + (seg.shapePoints[p + 1].y - a.y) * uint32_t(k) / 2};
          f = vudo_test::walk_offset(f, 0, 4);
          const size_t n = fixes.size();
          if (n > 1000 && n < 1060) f = vudo_test::walk_offset(f, 0, double(n < 1030 ? n - 1000 : 1060 - n) * 10);
          fixes.push_back(f);
        }
      }
    }
    for (int id : ids) {
      vudo::IRoute* r = manager.GetRouteByUID(id);
      for (int s = 0; s < r->GetSegmentNum(); ++s) {
        const vudo::CRouteSegment& seg = *r->GetSegment(s);
        for (size_t p = 0; p + 1 < seg.shapePoints.size(); ++p) {
          edges.emplace_back(Point(seg.shapePoints[p].x, seg.shapePoints[p].y),
                             Point(seg.shapePoints[p + 1].x, seg.shapePoints[p + 1].y));
        }
      }
      r->DecreaseRefNum();
    }
    tree = bgi::rtree<Segment, bgi::quadratic<16>>(edges.begin(), edges.end());
  }
  vudo::CRouteManager manager;
  std::vector<int> ids;
  vudo::IRoute* navi = nullptr;
  std::vector<tag_GeoPoint> fixes;
  std::vector<Segment> edges;
  bgi::rtree<Segment, bgi::quadratic<16>> tree;
};

World& Get() {
  static World w;
  return w;
}

void Report(benchmark::State& state, std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  if (ns.empty()) return;
  state.counters["median_us"] = ns[ns.size() / 2] / 1000;
  state.counters["p99_us"] = ns[ns.size() * 99 / 100] / 1000;
  state.counters["fixes"] = double(ns.size());
}

void BM_MatchPerFix_Engine(benchmark::State& state) {
  World& w = Get();
  std::vector<double> ns;
  for (auto _ : state) {
    vudo::CVPFactory::SetManualCycles(true);
    vudo::CVP vp;
    NullFrame frame;
    frame.vp = &vp;
    vp.Init(&frame, &w.manager, "/tmp");
    vp.SetNaviRoute(w.navi);
    int second = 0;
    for (const tag_GeoPoint& f : w.fixes) {
      vudo::tag_NmeaData n;
      n.lon = f.x / 3600000.0;
      n.lat = f.y / 3600000.0;
      n.speed = 4;
      n.course = 90;
      n.hour = (second / 3600) % 24;
      n.minute = second / 60 % 60;
      n.second = second % 60;
      ++second;
      vp.SetNmea(n);
      const auto t0 = std::chrono::steady_clock::now();
      vp.RunOnce();
      ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
    benchmark::DoNotOptimize(frame.pushed);
  }
  Report(state, ns);
}

void BM_MatchPerFix_RTreeAnchor(benchmark::State& state) {
  World& w = Get();
  std::vector<double> ns;
  for (auto _ : state) {
    for (const tag_GeoPoint& f : w.fixes) {
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<Segment> out;
      w.tree.query(bgi::nearest(Point(f.x, f.y), 1), std::back_inserter(out));
      benchmark::DoNotOptimize(out);
      ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
  }
  Report(state, ns);
}

BENCHMARK(BM_MatchPerFix_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MatchPerFix_RTreeAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
