/*
 * Records the engine's callbacks and plays scripted network outcomes back into it. `RequestHTTP`
 * logs the request, registers a live connection and picks a reply under `m_mutex`; the reply then
 * reaches `Carry` directly, through the queue and worker thread, or through a later `Deliver`.
 * `Carry` alone calls the engine, and it retires the connection afterwards. `m_mutex` guards
 * records, script and live connections, `m_queueMutex` the queue; neither is held while the hook
 * or the engine runs, since both may call back into the host. The remaining slots build a
 * `HostCall` and append it through `Record`.
 */
#include "tests/support/raz/facade/test_host.hpp"

#include <cstring>

#include "raz/core/facade/itbt.hpp"

namespace test_support {

namespace {

// Copies exactly `length` UTF-16 units and does not stop at a zero unit: u"abcd" with length 2
// gives u"ab". Null text or a length of zero or less gives an empty string, so callers record the
// raw length separately.
std::u16string CopyText(const char16_t* text, int length) {
  if (text == nullptr || length <= 0) return {};
  return std::u16string(text, static_cast<std::size_t>(length));
}

// For slots that pass text without a length: counts units up to the first zero, so non-null text
// must be terminated.
std::u16string CopyTerminated(const char16_t* text) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return std::u16string(text, n);
}

HostCall Named(const char* op) {
  HostCall call;
  call.op = op;
  return call;
}

}  // namespace

// The thread starts running `DeliveryLoop` during construction, so `m_worker` has to stay the last
// member declared: the queue, mutexes and flags it uses are then already initialised.
TestHost::TestHost() : m_worker([this] { DeliveryLoop(); }) {}

TestHost::~TestHost() { StopDeliveries(); }

void TestHost::SetEngine(ITBT* engine) { m_engine.store(engine); }

void TestHost::Script(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces whatever was left of an earlier script rather than appending to it.
  m_script.assign(replies.begin(), replies.end());
}

void TestHost::SetDefaultReply(Reply reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultReply = std::move(reply);
}

void TestHost::OnRequest(std::function<void(const HostCall&)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onRequest = std::move(hook);
}

void TestHost::Record(HostCall call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(std::move(call));
}

std::vector<HostCall> TestHost::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<std::string> TestHost::Ops() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> ops;
  for (const HostCall& c : m_calls) ops.push_back(c.op);
  return ops;
}

std::vector<HostCall> TestHost::CallsOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<HostCall> out;
  for (const HostCall& c : m_calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Takes no lock itself, because `CallsOf` locks `m_mutex` and that mutex is not recursive.
std::size_t TestHost::Count(const std::string& op) const { return CallsOf(op).size(); }

std::vector<std::string> TestHost::Violations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_violations;
}

void TestHost::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the call records go; violations, live connections, the remaining script and the delivered
  // count stay.
  m_calls.clear();
}

// The caller must hold `m_mutex`. The pointer refers into the `m_lives` vector, so it must not be
// used after unlocking or after an insertion or removal. With duplicate ids the oldest entry is
// found.
TestHost::Life* TestHost::FindLifeLocked(int connectionId) {
  for (Life& life : m_lives) {
    if (life.connectionId == connectionId) return &life;
  }
  return nullptr;
}

// --- requests ---

void TestHost::RequestHTTP(int model, int connectionId, int type, const char* url, const char* header,
                           const char* body, int length) {
  HostCall call;
  call.op = "RequestHTTP";
  call.ints = {model, connectionId, type, length};
  if (url != nullptr) call.url = url;
  if (header != nullptr) call.header = header;
  if (body != nullptr && length > 0) call.bytes.assign(body, body + length);
  Reply reply;
  std::function<void(const HostCall&)> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied rather than moved, since the hook receives `call` further down.
    m_calls.push_back(call);
    hook = m_onRequest;
    // Leaves before a scripted reply is taken or the hook runs, though the call itself has been
    // recorded.
    if (url == nullptr) return;  // ignored: no state will ever come
    if (FindLifeLocked(connectionId) != nullptr) {
      m_violations.push_back("connection id " + std::to_string(connectionId) + " handed out twice while live");
    }
    // Registered before the hook and the reply, so a hook can already `Deliver` a held request by
    // its id.
    m_lives.push_back(Life{connectionId, model});
    if (!m_script.empty()) {
      reply = m_script.front();
      m_script.pop_front();
    } else {
      reply = m_defaultReply;
    }
  }
  // Runs on the copy taken under the lock, so the hook may query the host or install another hook
  // without deadlocking.
  if (hook) hook(call);
  switch (reply.when) {
    case Reply::When::Inline:
      Carry(model, connectionId, reply);
      break;
    case Reply::When::Later: {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      m_queue.push_back(Pending{model, connectionId, reply});
      m_queueCond.notify_all();
      break;
    }
    case Reply::When::Held:
      break;
  }
}

void TestHost::Deliver(int connectionId, const Reply& reply) {
  int model = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Life* life = FindLifeLocked(connectionId);
    if (life == nullptr) {
      m_violations.push_back("delivery for unknown connection " + std::to_string(connectionId));
      return;
    }
    // The model is copied out because `life` is not valid once the lock is released; `Carry` looks
    // the connection up again.
    model = life->model;
  }
  Carry(model, connectionId, reply);
}

void TestHost::Carry(int model, int connectionId, const Reply& reply) {
  // Read once, so the reply and its state go to the same engine even if `SetEngine` runs in
  // between. With no engine set, the connection is still settled and counted as delivered.
  ITBT* engine = m_engine.load();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Life* life = FindLifeLocked(connectionId);
    // Counting the state before the engine is called makes a competing delivery for the same id
    // fail here while the first is still under way.
    if (life == nullptr || life->states != 0) {
      m_violations.push_back("second outcome for connection " + std::to_string(connectionId));
      return;
    }
    if (reply.data) ++life->replies;
    ++life->states;
    if (life->replies > 1) m_violations.push_back("second reply for connection " + std::to_string(connectionId));
  }
  if (engine != nullptr) {
    if (reply.data) {
      // The bytes live only during the call, as a real host's buffer does.
      std::vector<unsigned char> bytes(reply.data->begin(), reply.data->end());
      // Data that is set but empty still makes the call, with a null pointer and size 0; only
      // unset data skips it. Data "abc" arrives as three bytes.
      engine->ReceiveNetData(model, connectionId, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<int>(bytes.size()));
    }
    engine->SetNetRequestState(model, connectionId, reply.state);
  }
  {
    // The connection stays live until the engine has returned from both calls, so reusing its id
    // from inside them is recorded as a violation.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_lives.begin(); it != m_lives.end(); ++it) {
      if (it->connectionId == connectionId) {
        m_lives.erase(it);
        break;
      }
    }
  }
  m_delivered.fetch_add(1);
}

void TestHost::DeliveryLoop() {
  std::unique_lock<std::mutex> lock(m_queueMutex);
  for (;;) {
    m_queueCond.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    // Stopping does not discard work: with two deliveries queued when `m_stopping` is set, both
    // are carried out before the loop returns.
    if (m_queue.empty()) return;  // stopping, nothing left
    Pending next = m_queue.front();
    m_queue.pop_front();
    m_busy = true;
    // Unlocked during the delivery because the engine may issue a new request from inside it, and
    // a `Later` reply to that request needs this mutex.
    lock.unlock();
    Carry(next.model, next.connectionId, next.reply);
    lock.lock();
    m_busy = false;
    m_queueCond.notify_all();
  }
}

void TestHost::StopDeliveries() {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stopping = true;
    m_queueCond.notify_all();
  }
  // The `joinable` check lets the destructor repeat an explicit stop. Must not run on the delivery
  // thread, which cannot join itself. A `Later` reply queued after the join stays in the queue.
  if (m_worker.joinable()) m_worker.join();
}

// --- the other slots: record and return ---

void TestHost::UpdateNaviInfo(tag_DGNaviInfo& info) {
  HostCall call;
  call.op = "UpdateNaviInfo";
  call.naviInfo = info;
  // The name pointers are the engine's; keep the texts, not the pointers.
  call.text = CopyText(info.currentRoadName, info.currentRoadNameLength);
  call.naviInfo.currentRoadName = nullptr;
  // The next road's name is not kept at all; `text` holds only the current road's.
  call.naviInfo.nextRoadName = nullptr;
  Record(std::move(call));
}

void TestHost::ShowCross(int format, const unsigned char* buffer1, const unsigned char* buffer2, int size1,
                         int size2) {
  HostCall call;
  call.op = "ShowCross";
  call.ints = {format, size1, size2, buffer2 != nullptr ? 1 : 0};
  // Bytes are kept for format 1 only. For other formats `bytes` stays empty although `size1` is
  // recorded, and the second buffer is noted just as present (1) or absent (0).
  if (format == 1 && buffer1 != nullptr && size1 > 0) call.bytes.assign(buffer1, buffer1 + size1);
  Record(std::move(call));
}

void TestHost::HideCross() { Record(Named("HideCross")); }

void TestHost::ShowLaneInfo(const unsigned char* back, const unsigned char* select) {
  HostCall call;
  call.op = "ShowLaneInfo";
  // The arrays come without a length, so only their presence is recorded.
  call.ints = {back != nullptr ? 1 : 0, select != nullptr ? 1 : 0};
  Record(std::move(call));
}

void TestHost::HideLaneInfo() { Record(Named("HideLaneInfo")); }

void TestHost::PlayNaviSound(int soundType, const char16_t* text, int length, int scene) {
  HostCall call;
  call.op = "PlayNaviSound";
  call.ints = {soundType, length, scene};
  call.text = CopyText(text, length);
  Record(std::move(call));
}

void TestHost::EndEmulatorNavi() { Record(Named("EndEmulatorNavi")); }

void TestHost::ArriveWay(int wayId) {
  HostCall call;
  call.op = "ArriveWay";
  call.ints = {wayId};
  Record(std::move(call));
}

void TestHost::OffRoute(int status) {
  HostCall call;
  call.op = "OffRoute";
  call.ints = {status};
  Record(std::move(call));
}

void TestHost::RerouteForTMC(int routeId, int savedSeconds, int kind) {
  HostCall call;
  call.op = "RerouteForTMC";
  call.ints = {routeId, savedSeconds, kind};
  Record(std::move(call));
}

void TestHost::RouteDestroy() { Record(Named("RouteDestroy")); }

void TestHost::CarLocationChange(tag_CarLocation location) {
  HostCall call;
  call.op = "CarLocationChange";
  call.location = location;
  Record(std::move(call));
}

void TestHost::SetRouteRequestState(int state) {
  HostCall call;
  call.op = "SetRouteRequestState";
  call.ints = {state};
  Record(std::move(call));
}

void TestHost::TMCUpdate(int hour, int minute, int second) {
  HostCall call;
  call.op = "TMCUpdate";
  call.ints = {hour, minute, second};
  Record(std::move(call));
}

void TestHost::ShowTrafficPanel(const unsigned char* picture, int size) {
  HostCall call;
  call.op = "ShowTrafficPanel";
  call.ints = {size};
  if (picture != nullptr && size > 0) call.bytes.assign(picture, picture + size);
  Record(std::move(call));
}

void TestHost::HideTrafficPanel() { Record(Named("HideTrafficPanel")); }

int TestHost::GetPlayState() {
  // Loaded once, so the recorded answer is the returned one even if a test changes it meanwhile.
  const int state = m_playState.load();
  HostCall call;
  call.op = "GetPlayState";
  call.ints = {state};
  Record(std::move(call));
  return state;
}

void TestHost::LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) {
  HostCall call;
  call.op = "LockScreenNaviTips";
  call.ints = {length, turnIcon, segmentRemain};
  call.text = CopyText(text, length);
  Record(std::move(call));
}

void TestHost::NotifyMessage(int type, int p1, int p2, const char16_t* text) {
  HostCall call;
  call.op = "NotifyMessage";
  call.ints = {type, p1, p2};
  // Null and empty text both give an empty `text`; this flag tells them apart.
  call.nullText = text == nullptr;
  call.text = CopyTerminated(text);
  Record(std::move(call));
}

int TestHost::MatchRouteChanged(int routeId) {
  const int answer = m_matchAnswer.load();
  HostCall call;
  call.op = "MatchRouteChanged";
  // The answer follows the argument: route 7 answered with 1 is recorded as {7, 1}.
  call.ints = {routeId, answer};
  Record(std::move(call));
  return answer;
}

void TestHost::UpdateTrafficFacility(TrafficFacilityInfo&) { Record(Named("UpdateTrafficFacility")); }

void TestHost::UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) {
  HostCall call;
  call.op = "UpdateServiceFacility";
  // The list's entries are not copied, only the count and whether a list was passed.
  call.ints = {count, list != nullptr ? 1 : 0};
  Record(std::move(call));
}

void TestHost::UpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) {
  HostCall call;
  call.op = "UpdateCameraInfo";
  // The count is recorded as passed, so a count of 3 with a null array shows as {3} with `cameras`
  // empty.
  call.ints = {count};
  if (cameras != nullptr && count > 0) call.cameras.assign(cameras, cameras + count);
  Record(std::move(call));
}

void TestHost::UpdateTrack(int count, const tag_TrackPosition*) {
  HostCall call;
  call.op = "UpdateTrack";
  // Positions are not kept, only their number.
  call.ints = {count};
  Record(std::move(call));
}

}  // namespace test_support
