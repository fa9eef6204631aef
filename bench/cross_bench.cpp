// Junction pictures: the package R-tree's look-up among the entering roads of
// a package of 100,000 pictures, beside a linear scan of the same boxes and
// Boost.Geometry's packed R-tree over them; and a vector junction reply
// decoded and drawn into its 400 x 400 BMP, per picture.
//
// The look-up rates are reported as bytes per second with one byte per
// query, so the ratio table compares queries per second. The tree puts the
// records in spatial order itself, so it should not matter how the package
// writer ordered them: argument 0 keeps the records in random order, 1
// orders them in tiles (vertical strips of x, by y within a strip), as a
// writer that keeps near junctions together.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "raz/cross/rtree/rtree.hpp"
#include "raz/cross/vector/cross_decoder.hpp"
#include "raz/cross/vector/cross_render.hpp"
#include "tests/support/raz/cross/vector_reply_writer.hpp"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<int, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;

constexpr int kPictures = 100000;
constexpr int kHalfWidth = 1278;  // the search box of an entering road at 40 degrees north
constexpr int kHalfHeight = 1666;

// Entering roads of a package: junctions spread over a city of about
// 60 x 60 km, in record order (not sorted), each with its search box.
struct Package {
  std::vector<std::array<int, 4>> boxes;
  std::vector<const int*> items;
  std::vector<std::array<int, 4>> queries;
  CrossRTree tree;
  std::unique_ptr<bgi::rtree<std::pair<BoostBox, int>, bgi::rstar<16>>> boost;

  explicit Package(bool tiled) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> x(419000000, 419000000 + 2400000), y(143600000, 143600000 + 2000000);
    for (int i = 0; i < kPictures; ++i) {
      const int px = x(random), py = y(random);
      boxes.push_back({px - kHalfWidth, py - kHalfHeight, px + kHalfWidth, py + kHalfHeight});
    }
    if (tiled) {
      // Strips of 16 x sqrt(n / 16) records, each sorted by y.
      std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
      const size_t strip = 16 * static_cast<size_t>(std::ceil(std::sqrt(kPictures / 16.0)));
      for (size_t at = 0; at < boxes.size(); at += strip) {
        std::sort(boxes.begin() + static_cast<long>(at), boxes.begin() + static_cast<long>(std::min(at + strip, boxes.size())),
                  [](const auto& a, const auto& b) { return a[1] < b[1]; });
      }
    }
    for (const auto& b : boxes) items.push_back(b.data());
    tree.MakeRtree(items.data(), kPictures, 4);
    std::vector<std::pair<BoostBox, int>> values;
    for (int i = 0; i < kPictures; ++i) {
      const auto& b = boxes[static_cast<size_t>(i)];
      values.emplace_back(BoostBox(BoostPoint(b[0], b[1]), BoostPoint(b[2], b[3])), i);
    }
    boost = std::make_unique<bgi::rtree<std::pair<BoostBox, int>, bgi::rstar<16>>>(values);  // packed bulk load
    // Keys near junctions (as guidance asks) and anywhere.
    for (int i = 0; i < 1024; ++i) {
      const auto& b = boxes[static_cast<size_t>(random() % kPictures)];
      const int px = (i % 2 == 0) ? (b[0] + b[2]) / 2 + 30 : x(random);
      const int py = (i % 2 == 0) ? (b[1] + b[3]) / 2 - 20 : y(random);
      queries.push_back({px - kHalfWidth, py - kHalfHeight, px + kHalfWidth, py + kHalfHeight});
    }
  }
};

Package& Shared(bool tiled) {
  static Package random(false);
  static Package ordered(true);
  return tiled ? ordered : random;
}

size_t TreeCount(const Package& p, const std::array<int, 4>& q) {
  CrossRTree::PList* list = nullptr;
  const int n = p.tree.SearchRect(q.data(), list);
  CrossRTree::FreeList(list);
  return static_cast<size_t>(n);
}

size_t LinearCount(const Package& p, const std::array<int, 4>& q) {
  size_t n = 0;
  for (const auto& b : p.boxes) n += static_cast<size_t>(IsIntersect(q[0], q[1], q[2], q[3], b.data()));
  return n;
}

size_t BoostCount(const Package& p, const std::array<int, 4>& q) {
  size_t n = 0;
  const BoostBox box(BoostPoint(q[0], q[1]), BoostPoint(q[2], q[3]));
  for (auto it = p.boost->qbegin(bgi::intersects(box)); it != p.boost->qend(); ++it) ++n;
  return n;
}

template <size_t (*Count)(const Package&, const std::array<int, 4>&)>
void LookUp(benchmark::State& state) {
  Package& p = Shared(state.range(0) == 1);
  // The three answer alike on every query (on a few in a smoke run: the
  // linear scans of all of them took most of a sanitizer run's time).
  const size_t checked = bench_support::SmokeRun() ? 16 : p.queries.size();
  for (size_t k = 0; k < checked; ++k) {
    const auto& q = p.queries[k];
    if (TreeCount(p, q) != LinearCount(p, q) || BoostCount(p, q) != LinearCount(p, q)) {
      state.SkipWithError("look-ups disagree");
      return;
    }
  }
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += Count(p, p.queries[i++ % p.queries.size()]);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_Lookup_Ours(benchmark::State& s) { LookUp<TreeCount>(s); }
void BM_Lookup_Linear(benchmark::State& s) { LookUp<LinearCount>(s); }
void BM_Lookup_Boost(benchmark::State& s) { LookUp<BoostCount>(s); }
BENCHMARK(BM_Lookup_Ours)->Arg(0)->Arg(1);
BENCHMARK(BM_Lookup_Linear)->Arg(0)->Arg(1);
BENCHMARK(BM_Lookup_Boost)->Arg(0)->Arg(1);

// Bulk load of the 100,000 boxes.
void BM_Load_Ours(benchmark::State& state) {
  Package& p = Shared(true);
  for (auto _ : state) {
    CrossRTree tree;
    tree.MakeRtree(p.items.data(), kPictures, 4);
    benchmark::DoNotOptimize(tree.Root());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_Load_Boost(benchmark::State& state) {
  Package& p = Shared(true);
  std::vector<std::pair<BoostBox, int>> values;
  for (int i = 0; i < kPictures; ++i) {
    const auto& b = p.boxes[static_cast<size_t>(i)];
    values.emplace_back(BoostBox(BoostPoint(b[0], b[1]), BoostPoint(b[2], b[3])), i);
  }
  for (auto _ : state) {
    bgi::rtree<std::pair<BoostBox, int>, bgi::rstar<16>> tree(values);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Load_Ours)->Arg(kPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Boost)->Arg(kPictures)->Unit(benchmark::kMillisecond);

// A junction view as the service sends it: arg 0 roads of arg 1 points each
// around the junction, an entering and a leaving road among them.
std::string JunctionReply(int roads, int points) {
  using namespace test_support::cross;
  Reply r;
  ReplyPicture p;
  std::mt19937 random(5);
  for (int k = 0; k < roads; ++k) {
    const double angle = 2 * 3.14159265358979 * k / roads;
    std::vector<std::pair<int, int>> line;
    for (int i = 0; i < points; ++i) {
      const double t = 95.0 * i / (points - 1);
      line.emplace_back(100 + static_cast<int>(t * std::cos(angle + 0.002 * i * i)),
                        100 + static_cast<int>(t * std::sin(angle + 0.002 * i * i)));
    }
    uint32_t flags = k % 3 == 0 ? 0x10 : 0x01;
    if (k == 0) flags |= 0x4000000;
    if (k == roads / 3) flags |= 0x8000000;
    if (k == 0) std::reverse(line.begin(), line.end());
    p.roads.push_back(RoadThrough(flags, line));
  }
  r.pictures.push_back(p);
  return EncodeReply(r);
}

void BM_VectorJunction(benchmark::State& state) {
  const std::string reply = JunctionReply(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CCrossDecoder decoder;
  CCrossRender render(400, 400);
  for (auto _ : state) {
    decoder.ClearCrossList();
    decoder.Decode(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
    std::unique_ptr<CCrossPict> picture(decoder.GetCrossByIdx(0));
    decoder.ClearCrossList();
    if (!render.RenderCross(picture.get())) {
      state.SkipWithError("junction not drawn");
      return;
    }
    std::unique_ptr<unsigned char[]> bmp(render.GetBuf());
    benchmark::DoNotOptimize(bmp.get());
  }
}
BENCHMARK(BM_VectorJunction)->Args({6, 10})->Args({12, 20})->Args({30, 50})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Linear", "Boost"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
