/*
 * Requests junction pictures through the host, files the replies by junction key and draws one on
 * demand. ReqestVectCross gives each request an id with a sequence number in the high 16 bits and
 * the first junction's key in the low 16; ReceiveNetData uses that id to drop stale replies and to
 * match the rest to the request record. Entries hold indexes into the picture list, so the two are
 * cleared together. Init has to run first, since it creates the renderer and fetches the decoder.
 */
#include "raz/cross/vector/vector_cross_mgr.hpp"

#include <charconv>
#include <cstring>

#include "raz/cross/vector/cross_decoder.hpp"
#include "raz/cross/vector/cross_render.hpp"

namespace {

constexpr int kNetFinished = 1;
constexpr int kPost = 0;
constexpr int kPictureSide = 200;

// "%6f" of degrees, independent of the process locale.
void Degrees(std::string& out, uint32_t units) {
  // The largest 32-bit value gives 1193.046471, so the buffer cannot run out. 419400000 units are
  // written as 116.500000.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, units / 3600000.0, std::chars_format::fixed, 6);
  const std::string text(buf, r.ptr);
  if (text.size() < 6) out.append(6 - text.size(), ' ');
  out += text;
}

void Road(std::string& out, const char* tag, uint8_t rf, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  out += std::string("<") + tag + " RF=\"" + std::to_string(rf) + "\">";
  const std::pair<const char*, uint32_t> values[] = {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
  for (const auto& [name, v] : values) {
    out += std::string("<") + name + ">";
    Degrees(out, v);
    out += std::string("</") + name + ">";
  }
  out += std::string("</") + tag + ">";
}

// Header values go into "name:value" lines: any control character could
// start a line of its own.
bool HeaderSafe(const std::string& v) {
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, pass instead of turning negative
  // and failing the test below 0x20.
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void Keep(std::string& field, const char* text, size_t limit) {
  // Null or over-long text leaves the old value in place, while an empty string clears it. The
  // limit counts the terminating zero, so 128 admits 127 characters.
  if (text != nullptr && std::strlen(text) < limit) field = text;
}

}  // namespace

// Takes no lock: no other thread may still be using the manager.
CVectorCrossMgr::~CVectorCrossMgr() {
  CCrossDecoderFactory::Release();
  m_decoder = nullptr;
  m_render.reset();
  Clear();
}

// The last two arguments are ignored; the address comes from SetURLAddress or the default.
// Sequence numbers start again, so the first request after this carries number 1.
int CVectorCrossMgr::Init(IFrameForVectorCrossMgr* frame, const char* workPath, const char*, int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_frame = frame;
  m_requestId = 0;
  m_staleThreshold = 0;
  const std::string font = std::string(workPath != nullptr ? workPath : "") + "/Font/FZZhunYuan.TTF";
  // The old renderer must go before the new one is made. Its destructor releases the shared
  // drawing object, which would otherwise happen after the new renderer had fetched it.
  m_render.reset();
  m_render.reset(CCrossRenderFactory::CreateCrossRender(400, 400, font.c_str()));
  if (m_render) {
    if (m_decoder == nullptr) m_decoder = CCrossDecoderFactory::GetInstance();
    Clear();
  }
  return 1;
}

std::string CVectorCrossMgr::RequestBody(const tag_VectCrossReqInfo* requests, int count) {
  std::string body = "<cross Type=\"0\" Flag=\"0\" Vers=\"1.0\" Width=\"" + std::to_string(kPictureSide) +
                     "\" Height=\"" + std::to_string(kPictureSide) + "\">";
  for (int i = 0; i < count; ++i) {
    const tag_VectCrossReqInfo& r = requests[i];
    body += "<pict>";
    Road(body, "in", r.inRF, r.inX1, r.inY1, r.inX2, r.inY2);
    Road(body, "out", r.outRF, r.outX1, r.outY1, r.outX2, r.outY2);
    body += "</pict>";
  }
  body += "</cross>";
  // An empty string tells the caller that the body is too long; nothing is cut short.
  return body.size() >= kMaxBody ? std::string() : body;
}

// Returns 1 once the request is recorded and passed to the host, if there is one; the outcome
// shows later in the junction states.
int CVectorCrossMgr::ReqestVectCross(tag_VectCrossReqInfo* requests, int count) {
  if (requests == nullptr || count < 1 || count > kMaxJunctions) return 0;
  for (int i = 0; i < count; ++i) {
    if (requests[i].key > 0xFFFF) return 0;  // keys travel in 16 bits
  }
  int32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Steps the sequence and replaces the key part: 0x00030012 followed by key 0x45 gives
    // 0x00040045. Unsigned arithmetic lets the sequence wrap from 0xFFFF to 0.
    const uint32_t next = ((static_cast<uint32_t>(m_requestId) + 0x10000u) & 0xFFFF0000u) | requests[0].key;
    m_requestId = static_cast<int32_t>(next);
    id = m_requestId;
  }
  const std::string body = RequestBody(requests, count);
  // The id has moved on by now, but the previous request record stays, so replies to that request
  // still match.
  if (body.empty()) return 0;
  std::string header, url;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_request = std::make_unique<Request>();
    m_request->count = static_cast<uint8_t>(count);
    m_request->id = id;
    for (int i = 0; i < count; ++i) {
      m_request->infos[i] = requests[i];
      m_request->states[i] = kVectCrossRequested;
    }
    // Both values are needed for the header; with either one empty the request goes out without
    // it.
    if (!m_userId.empty() && !m_userKey.empty()) {
      if (HeaderSafe(m_userId) && HeaderSafe(m_userKey)) {
        header = "userid:" + m_userId + "\r\nuserpwd:" + m_userKey;
      } else if (m_frame != nullptr) {
        static constexpr char kWarning[] = "vector junction request: user id or key holds a control character, no header sent";
        m_frame->AppendLogInfo(kWarning, static_cast<int>(sizeof kWarning - 1), 0, 1, 1);
      }
    }
    url = m_url.empty() ? kDefaultURL : m_url;
  }
  // Called with the mutex free, because a host that reports back from inside this call enters
  // ReceiveNetData or SetNetRequestState, which lock it.
  if (m_frame != nullptr) {
    m_frame->NetRequestHTTP(id, url.c_str(), header.empty() ? nullptr : header.c_str(), body.c_str(),
                            static_cast<int>(body.size()), kPost);
  }
  return 1;
}

bool CVectorCrossMgr::Fresh(int32_t id) const {
  // Sequence numbers wrap in 16 bits: a reply counts when its number lies
  // less than half the circle after the one recorded by the last clear.
  const uint16_t seq = static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16);
  // The subtraction wraps too. With threshold 0xFFFE, number 1 is 3 ahead and fresh; with
  // threshold 5, number 3 is 0xFFFE ahead and stale. The threshold itself gives 0 and is stale.
  const uint16_t ahead = static_cast<uint16_t>(seq - static_cast<uint16_t>(m_staleThreshold));
  return ahead != 0 && ahead < 0x8000;
}

void CVectorCrossMgr::ReceiveNetData(int id, const unsigned char* data, int length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (length <= 0 || data == nullptr || m_decoder == nullptr || !Fresh(id)) return;
  m_decoder->ClearCrossList();
  const bool decoded = m_decoder->Decode(data, length) != 0;
  const int n = m_decoder->GetCrossCnt();
  // Pictures are matched to junctions by position, so this path needs the same count as well as
  // the same id.
  if (decoded && n > 0 && m_request && n == m_request->count && id == m_request->id) {
    for (int i = 0; i < n; ++i) {
      CCrossPict* picture = m_decoder->GetCrossByIdx(i);
      if (picture == nullptr) {
        m_request->states[i] = kVectCrossMissing;
        continue;
      }
      m_pictures.push_back(picture);
      m_request->states[i] = kVectCrossAvailable;
      const uint32_t key = m_request->infos[i].key;
      // The first picture for a key stays the one shown. A later one is still kept in the list,
      // which owns it until the next clear.
      if (!HasEntry(key)) InsertVectCross(key, static_cast<int>(m_pictures.size()) - 1);
    }
    // The pictures belong to the manager now, so the decoder must forget its pointers to them.
    m_decoder->ClearCrossList();
    return;
  }
  // A single picture can be filed without the request record, since the id carries its key:
  // 0x00040045 gives 0x45. This lets a late reply to a replaced request still count.
  if (decoded && n == 1) {
    if (CCrossPict* picture = m_decoder->GetCrossByIdx(0)) {
      m_pictures.push_back(picture);
      const uint32_t key = static_cast<uint32_t>(id) & 0xFFFF;
      if (!HasEntry(key)) InsertVectCross(key, static_cast<int>(m_pictures.size()) - 1);
    }
    m_decoder->ClearCrossList();
    return;
  }
  // Nobody took these pictures, including those decoded before a failure, so they are freed here
  // before the list forgets them.
  for (int i = 0; i < n; ++i) delete m_decoder->GetCrossByIdx(i);
  m_decoder->ClearCrossList();
  if (m_request && id == m_request->id) {
    for (uint8_t& state : m_request->states) state = kVectCrossFailed;
  }
}

void CVectorCrossMgr::SetNetRequestState(int id, int state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A finished transfer changes nothing here, as its data arrives through ReceiveNetData. Any
  // other state fails all junctions of the current request.
  if (m_request && state != kNetFinished && id == m_request->id) {
    for (uint8_t& s : m_request->states) s = kVectCrossFailed;
  }
}

// The caller owns the returned picture and frees it with delete[]. An available result can still
// come with a null picture and zero sizes when drawing fails, so test the pointer.
int CVectorCrossMgr::GetVectCrossImg(int key, uint16_t& width, uint16_t& height, unsigned char*& picture) {
  width = height = 0;
  picture = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stored pictures come first, so a junction from an earlier request is still found when the
  // current record does not list it.
  for (const auto& [k, index] : m_entries) {
    if (k == static_cast<uint32_t>(key)) {
      picture = RendCross(index, width, height);
      return kVectCrossAvailable;
    }
  }
  if (!m_request) return kVectCrossUnknown;
  for (int i = 0; i < m_request->count; ++i) {
    if (m_request->infos[i].key == static_cast<uint32_t>(key)) return m_request->states[i];
  }
  return kVectCrossUnknown;
}

// Runs under the caller's lock, as the renderer is shared. The sizes are written only on success.
unsigned char* CVectorCrossMgr::RendCross(int index, uint16_t& width, uint16_t& height) {
  CCrossPict* picture = GetCrossByIdx(index);
  if (picture == nullptr || !m_render || !m_render->RenderCross(picture)) return nullptr;
  unsigned char* bmp = m_render->GetBuf();
  if (bmp == nullptr) return nullptr;
  int w = 0, h = 0;
  m_render->GetPicSize(w, h);
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  return bmp;
}

void CVectorCrossMgr::ClearVectCross() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Remembers the sequence of the latest request, so replies to anything asked up to now are
  // refused by Fresh.
  m_staleThreshold = static_cast<int32_t>(static_cast<uint32_t>(m_requestId) >> 16);
  Clear();
}

// The caller holds the mutex, except in the destructor. Entries are indexes into the pictures and
// would dangle if only the pictures went.
void CVectorCrossMgr::Clear() {
  m_entries.clear();
  ClearCrossList();
}

void CVectorCrossMgr::ClearCrossList() {
  for (CCrossPict* p : m_pictures) delete p;
  m_pictures.clear();
}

CCrossPict* CVectorCrossMgr::GetCrossByIdx(int index) const {
  if (index < 0 || index >= static_cast<int>(m_pictures.size())) return nullptr;
  return m_pictures[static_cast<size_t>(index)];
}

bool CVectorCrossMgr::HasEntry(uint32_t key) const {
  for (const auto& entry : m_entries) {
    if (entry.first == key) return true;
  }
  return false;
}

void CVectorCrossMgr::InsertVectCross(uint32_t key, int index) { m_entries.emplace_back(key, index); }

void CVectorCrossMgr::DeleteAVectCross(uint32_t key) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->first == key) {
      m_entries.erase(it);
      return;
    }
  }
}

void CVectorCrossMgr::SetURLAddress(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(m_url, text, 256);
}
void CVectorCrossMgr::SetDeviceID(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(m_deviceId, text, 128);
}
void CVectorCrossMgr::SetVehicleID(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(m_vehicleId, text, 128);
}
void CVectorCrossMgr::SetUserID(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(m_userId, text, 128);
}
void CVectorCrossMgr::SetUserKey(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(m_userKey, text, 128);
}

int CVectorCrossMgr::GetCrossCnt() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts pictures, which can outnumber the entries when a key was received twice.
  return static_cast<int>(m_pictures.size());
}

int32_t CVectorCrossMgr::RequestId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requestId;
}

CVectorCrossMgr::Request CVectorCrossMgr::LastRequest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy, so the caller can read it without the lock; before any request it has count 0.
  return m_request ? *m_request : Request{};
}

std::vector<std::pair<uint32_t, int>> CVectorCrossMgr::Entries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries;
}

namespace {

std::mutex g_vectorMutex;
CVectorCrossMgr* g_vector = nullptr;

}  // namespace

IVectorCrossMgr* CVectorCrossFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_vectorMutex);
  if (g_vector == nullptr) g_vector = new CVectorCrossMgr();
  return g_vector;
}

// Pointers handed out earlier become invalid. The next GetInstance makes a new manager, which
// needs Init again.
void CVectorCrossFactory::Release() {
  std::lock_guard<std::mutex> lock(g_vectorMutex);
  delete g_vector;
  g_vector = nullptr;
}
