// The walking example: a host program drives the walking engine through its
// host interface. A sample walking route service on 127.0.0.1 answers the
// engine's route request (the host performs the HTTP exchange the engine
// asks for); the host prints the route, then an emulated walk and a
// replayed GPS track with a detour, with every voice text the engine
// speaks.
//
//   vexa_walk_example

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/sample_route_service.hpp"
#include "examples/sample_walk_route.hpp"
#include "vudo/baselib/gb_code.hpp"
#include "vudo/core/facade/wtbt.hpp"

namespace {

using namespace std::chrono_literals;
using vexa_example::kStart;
using vexa_example::Leg;
using vexa_example::WalkingReply;

std::string Utf8(const char16_t* text, int length) {
  if (text == nullptr || length <= 0) return {};
  std::string out(size_t(length) * 4, '\0');
  int count = int(out.size());
  VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>::UnicodeToUTF8(
      out.data(), count, reinterpret_cast<const unsigned short*>(text), length);
  out.resize(size_t(count));
  return out;
}

// The host: performs the engine's HTTP requests against the sample service
// on worker threads and prints what the engine tells it.
class WalkHost : public vudo::IFrameForVUDO {
 public:
  explicit WalkHost(std::string address) : m_address(std::move(address)) {}
  ~WalkHost() { Join(); }
  void Attach(vudo::IWTBT* engine) { m_engine = engine; }
  void Join() {
    for (auto& t : m_workers) t.join();
    m_workers.clear();
  }
  void SetPhase(const char* phase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = phase;
  }

  int RequestHTTP(int module, int id, int, const char* path, const char*, const uint8_t* body, int length) override {
    std::string url = "/" + std::string(path);
    std::string content(reinterpret_cast<const char*>(body), size_t(std::max(length, 0)));
    m_workers.emplace_back([this, module, id, url, content] {
      httplib::Client client(m_address);
      client.set_connection_timeout(5);
      const auto res = client.Post(url, content, "application/xml");
      if (res && res->status == 200) {
        m_engine->ReceiveNetData(module, id, reinterpret_cast<const uint8_t*>(res->body.data()),
                                 int(res->body.size()));
        m_engine->SetNetRequestState(module, id, 1);
      } else {
        m_engine->SetNetRequestState(module, id, 2);
      }
    });
    return 1;
  }
  void UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastRemain = info.routeRemainDistance;
  }
  void PlayNaviSound(int, const char16_t* text, int length) override {
    Print("voice: " + Utf8(text, length));
  }
  void EndEmulatorNavi() override { Print("emulation ended"); }
  void ArriveWay(int index) override {
    Print(index <= 0 ? "arrived at the destination" : "reached way point " + std::to_string(index));
    Signal(m_arrived);
  }
  void OffRoute() override {
    Print("off the route: asking for a new route");
    Signal(m_offRoute);
  }
  void RouteDestroy() override {}
  void CarLocationChange(vudo::tag_WCarLocation) override { Signal(m_locations); }
  void CarProjectionChange(vudo::tag_WCarLocation) override {}
  void SetRouteRequestState(int state) override {
    Print("route request state " + std::to_string(state) + (state == 1 ? " (success)" : ""));
    Signal(m_states);
  }
  int GetPlayState() override { return 0; }
  void LockScreenNaviTips(const char16_t*, int, int, int) override {}
  void VibratePhoneTips(int, int) override {}
  int GetDialect() override { return 0; }

  // Bounded waits for a count of events.
  bool WaitStates(int n) { return Wait(m_states, n, 10s); }
  bool WaitLocations(int n) { return Wait(m_locations, n, 5s); }
  int Locations() { return Get(m_locations); }
  int Arrived() { return Get(m_arrived); }
  int OffRoutes() { return Get(m_offRoute); }
  bool WaitArrived(int n, std::chrono::seconds bound) { return Wait(m_arrived, n, bound); }

 private:
  void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("[%s] %s\n", m_phase.c_str(), line.c_str());
    std::fflush(stdout);
  }
  void Signal(int& counter) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++counter;
    }
    m_changed.notify_all();
  }
  int Get(int& counter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return counter;
  }
  bool Wait(int& counter, int n, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return counter >= n; });
  }

  std::string m_address;
  vudo::IWTBT* m_engine = nullptr;
  std::vector<std::thread> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_phase = "route";
  int m_states = 0, m_locations = 0, m_arrived = 0, m_offRoute = 0, m_lastRemain = 0;
};

double Lon(double units) { return units / 230400.0; }

}  // namespace

int main(int argc, char** argv) {
  const vexa_example::CommandLine commandLine{
      "",
      "  Plans a walk with a sample walking route service on 127.0.0.1, walks it in emulation and\n"
      "  replays a track with a detour, printing the voice texts. Works in\n"
      "  ~/.cache/vexa/examples/vexa_walk_example (under $XDG_CACHE_HOME when set).\n",
      {},
      0,
      0};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;
  const std::filesystem::path work = vexa_example::DefaultExampleFolder("vexa_walk_example");
  if (const std::optional<int> end = vexa_example::ClaimOrRefuse(argv[0], work)) return *end;
  const std::vector<Leg> legs = {{200, 1, 0, 1, 90, u"中关村大街"},
                                 {150, 0, 1, 2, 0, u"知春路"},
                                 {120, 1, 0, 0, 36, u"科学院南路"}};
  vexa_example::SampleRouteService service({}, WalkingReply(legs));
  if (!service.Running()) {
    std::fprintf(stderr, "no port for the sample service\n");
    return 1;
  }
  WalkHost host(service.Address());
  vudo::IWTBT* engine = vudo::CWTBTFactory::GetInstance();
  host.Attach(engine);
  if (engine->Init(&host, work.string().c_str(), "example-user", nullptr, "example-device") != 1) {
    std::fprintf(stderr, "the walking engine did not start\n");
    return 1;
  }
  // The host's speech is instant (it prints), so prompts need not wait for
  // a text to be spoken.
  engine->SetTimeForOneWord(0);

  const double start[2] = {Lon(kStart.x), Lon(kStart.y)};
  const double end[2] = {Lon(kStart.x + 27 * 32), Lon(kStart.y + 21 * 15)};
  if (engine->RequestRouteWithStart(0, 0, 1, start, 1, end, 0, nullptr) != 1 || !host.WaitStates(1)) {
    std::fprintf(stderr, "no walking route\n");
    return 1;
  }
  host.Join();
  std::printf("[route] %d segments, %d m, %d s\n", engine->GetSegNum(), engine->GetRouteLength(),
              engine->GetRouteTime());
  for (int s = 0; s < engine->GetSegNum(); ++s) {
    int length = 0;
    const char16_t* name = engine->GetLinkRoadName(s, 0, length);
    std::printf("[route] segment %d: icon %d, %s, %d m\n", s, engine->GetSegTurnIcon(s), Utf8(name, length).c_str(),
                engine->GetSegLength(s));
  }

  // An emulated walk at 72 km/h, 20 m a second.
  host.SetPhase("emulate");
  engine->SetEmulatorSpeed(72);
  engine->StartEmulatorNavi();
  const bool walked = host.WaitArrived(1, 60s);
  engine->StopEmulatorNavi();

  // A replayed track: along the first street, a detour 150 m away from the
  // route and back, then on to the end. One fix a second of GPS time; each
  // fix waits for the engine to take it.
  host.SetPhase("replay");
  engine->StartGPSNavi();
  int second = 0;
  auto fix = [&](double x, double y) {
    const int n = host.Locations();
    engine->SetGPSInfo(0, 5, 400, Lon(x), Lon(y), 4, 90, 2026, 12, 17, 9, second / 60, second % 60);
    ++second;
    host.WaitLocations(n + 1);
  };
  const std::vector<std::pair<double, double>> track = vexa_example::DetourWalkTrack();
  int reroutes = 0;
  for (const auto& [px, py] : track) {
    fix(px, py);
    if (host.OffRoutes() > reroutes) {
      // The walker left the route: a new one from where the walker is.
      ++reroutes;
      if (engine->Reroute(-1, 0) == 1) host.WaitStates(1 + reroutes);
    }
    if (host.Arrived() >= 2) break;
  }
  host.WaitArrived(2, 5s);
  engine->StopNavi();
  host.Join();
  std::printf("[done] emulated walk %s; replay %s after %d fixes, %d reroute(s)\n", walked ? "arrived" : "did not arrive",
              host.Arrived() >= 2 ? "arrived" : "did not arrive", second, host.OffRoutes());
  engine->Destroy();
  host.Join();
  vudo::CWTBTFactory::Release();
  return walked && host.Arrived() >= 2 ? 0 : 1;
}
