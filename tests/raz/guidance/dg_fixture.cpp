/*
 * Builds small eastbound test routes and matched positions, and keeps an ordered log of what
 * guidance tells its frame. Each logged notification goes through one path: an optional probe of
 * the guidance mutex, then an append under the log's own mutex. Readers take that same mutex and
 * get copies, so a test can inspect the log while later notifications arrive. A position fits a
 * route only if both carry the same unique id.
 */
#include "tests/raz/guidance/dg_fixture.hpp"

#include <chrono>

#include "raz/baselib/gb_code.hpp"
#include "raz/core/route/route_segment.hpp"

namespace dg_test {

// Three bytes per UTF-16 unit is the worst case, since a surrogate pair needs four bytes for its
// two units. The converter gets the capacity in count and leaves the written length there for the
// final resize.
std::string Utf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  int count = static_cast<int>(out.size());
  RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UnicodeToUTF8(
      out.data(), count, reinterpret_cast<const unsigned short*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(count));
  return out;
}

using namespace raz_test;

void RecordingDGFrame::checkMutex() {
  if (m_watch == nullptr) return;
  CDG* dg = m_watch;
  // Without a watched module no thread is started. Otherwise a second thread makes a guidance
  // call, and five seconds without an answer counts as the mutex being held.
  auto probe = std::async(std::launch::async, [dg] { dg->RouteRemainDistance(); });
  if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++m_held;
}

void RecordingDGFrame::record(FrameCall call) {
  // Probing comes before the log's lock, so a slow probe does not block readers of the log.
  checkMutex();
  std::lock_guard<std::mutex> hold(m_mutex);
  m_calls.push_back(std::move(call));
}

void RecordingDGFrame::add(const std::string& op, int a, int b, std::u16string text) {
  FrameCall call;
  call.op = op;
  call.a = a;
  call.b = b;
  call.text = std::move(text);
  record(std::move(call));
}

void RecordingDGFrame::UpdateNaviInfor(tag_DGNaviInfo& info) {
  FrameCall call;
  call.op = "UpdateNaviInfor";
  call.info = info;
  if (info.currentRoadName != nullptr) call.currentName.assign(info.currentRoadName, info.currentRoadNameLength);
  if (info.nextRoadName != nullptr) call.nextName.assign(info.nextRoadName, info.nextRoadNameLength);
  // The names were copied by length above; clearing the pointers keeps a stored call from
  // referring to the caller's buffers later.
  call.info.currentRoadName = nullptr;
  call.info.nextRoadName = nullptr;
  record(std::move(call));
}

int RecordingDGFrame::PlayNaviSound(int scene, const char16_t* text, int length, int phrase) {
  add("PlayNaviSound", scene, phrase, std::u16string(text, static_cast<size_t>(length)));
  return 1;
}

std::vector<FrameCall> RecordingDGFrame::Calls() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_calls;
}

std::vector<std::string> RecordingDGFrame::Ops() {
  std::lock_guard<std::mutex> hold(m_mutex);
  std::vector<std::string> ops;
  for (const auto& call : m_calls) ops.push_back(call.op);
  return ops;
}

int RecordingDGFrame::Count(const std::string& op) {
  std::lock_guard<std::mutex> hold(m_mutex);
  int n = 0;
  for (const auto& call : m_calls) n += call.op == op ? 1 : 0;
  return n;
}

void RecordingDGFrame::Clear() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_calls.clear();
}

RouteDecl EastRoute(const std::vector<double>& lengths, const std::vector<int>& via, int roadClass) {
  RouteDecl decl;
  for (size_t i = 0; i < lengths.size(); ++i) {
    SegmentDecl segment;
    segment.action(raz::MainAction_TurnLeft);
    // An index in via that matches no segment is ignored.
    for (int v : via) {
      if (static_cast<size_t>(v) == i) segment.via();
    }
    std::u16string name = u"路";
    // Adds the segment index to the code point, which gives distinct names rather than Chinese
    // numerals: segment 0 is 路一, segment 1 is 路丁.
    name += static_cast<char16_t>(u'一' + i);
    segment.link(LinkDecl{}.east(lengths[i]).name(name).road_class(static_cast<uint32_t>(roadClass)));
    decl.segment(segment);
  }
  return decl;
}

std::unique_ptr<raz::CRoute> Build(const RouteDecl& decl, int uid) {
  auto route = build_route(decl);
  route->SetUniqueID(uid);
  return route;
}

VPLocation OnRoute(raz::IRoute& route, unsigned int segment, double metresIn, int uid) {
  const raz::CRouteSegment* seg = route.GetSegment(segment);
  VPLocation location;
  location.valid = 1;
  location.onRoute = 1;
  location.routeUID = uid;
  location.segIndex = static_cast<int32_t>(segment);
  location.pointIndex = 0;
  // The offset runs due east from the segment's first point, matching the heading of 90. The
  // segment must exist, and metresIn is not limited to its length.
  location.pos = offset_point(seg->shapePoints[0], metresIn, 0);
  location.dir = 90;
  location.speed = 40;
  return location;
}

}  // namespace dg_test
