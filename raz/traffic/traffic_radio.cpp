/*
 * Builds the query URLs, hands them to the frame for sending, and turns the answers into speech,
 * camera data and request states. A background thread keeps the session logged on, while requests
 * leave through Send and their answers enter through ReceiveNetData, perhaps still inside the
 * send. Initial has to come first, because it sets the frame and creates the camera and the probe
 * manager. m_work guards the strings, the reply buffer and the texts, and m_mutex guards the
 * thread's waits; where both are held, m_work is taken first.
 */
#include "raz/traffic/traffic_radio.hpp"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/gb_code.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/text_encoders.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/datum/off_set.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/traffic/off_route_camera.hpp"
#include "raz/traffic/probe_manager.hpp"

namespace {

using GB = RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>;

constexpr size_t kTextMax = 511;  // texts live in 512-byte buffers
// Upper bound on the records kept from one front answer; ParseTrafficInfo stops reading elements
// when it is reached.
constexpr int kMaxFurniture = 1024;

std::string UrlEncoded(const std::string& in) {
  // In the worst case each byte becomes a percent sign and two hex digits, hence three times the
  // size, plus one byte for the terminator.
  std::string out(in.size() * 3 + 1, '\0');
  const int n = RAZ_BaseLib::URLEncode(out.data(), static_cast<int>(out.size()), in.c_str());
  // A result of zero or less yields an empty string, so the parameter is sent without a value.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Base64(const unsigned char* data, int length) {
  // Every started group of 3 bytes gives 4 characters, and one more byte holds the terminator: 10
  // bytes make 4 groups, so 16 + 1 = 17.
  std::string out(static_cast<size_t>((length + 2) / 3 * 4 + 1), '\0');
  const int n = RAZ_BaseLib::base64(data, out.data(), length);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Null covers a missing parent, a missing child and a child without text alike, so callers need
// one test. The text belongs to the parsed document and must not be used after it is gone.
const char* TextOf(const TiXmlElement* parent, const char* name) {
  const TiXmlElement* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
  return e != nullptr ? e->GetText() : nullptr;
}

// Decimal integer of a child's text; `value` stays when missing, empty or out of range.
template <typename T>
void ReadInt(const TiXmlElement* parent, const char* name, T& value) {
  const char* t = TextOf(parent, name);
  if (t == nullptr || *t == '\0') return;
  errno = 0;
  char* end = nullptr;
  // Parsing stops at the first character that is no digit, so "12abc" reads as 12, while text
  // without a leading number leaves end at t and is ignored.
  const long long v = std::strtoll(t, &end, 10);
  if (end == t || errno == ERANGE) return;
  // The range is that of the target type: for an 8-bit unsigned field, 300 is dropped and the old
  // value stays instead of wrapping to 44.
  if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
      v > static_cast<long long>(std::numeric_limits<T>::max()))
    return;
  value = static_cast<T>(v);
}

void ReadDouble(const TiXmlElement* parent, const char* name, double& value) {
  const char* t = TextOf(parent, name);
  if (t == nullptr || *t == '\0') return;
  char* end = nullptr;
  const double v = std::strtod(t, &end);
  // strtod also accepts "inf" and "nan"; isfinite keeps those out of the coordinates.
  if (end != t && std::isfinite(v)) value = v;
}

// 1 GB 18030, 2 UTF-8, 3 UTF-16, 0 none or unknown.
int EncodingOf(const char* text) {
  // Only the stretch from the word "encoding" to the next '>' is searched, so words in the body of
  // the reply do not decide. The names match in all-lower or all-upper case only, and gbk is
  // tested first.
  const char* at = std::strstr(text, "encoding");
  if (at == nullptr) return 0;
  const char* end = std::strchr(at, '>');
  const std::string decl(at, end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at));
  if (decl.find("gbk") != std::string::npos || decl.find("GBK") != std::string::npos) return 1;
  if (decl.find("utf") != std::string::npos || decl.find("UTF") != std::string::npos) return 2;
  if (decl.find("unicode") != std::string::npos || decl.find("UNICODE") != std::string::npos) return 3;
  return 0;
}

// A text of the reply's encoding as GB 18030 of at most 511 bytes; "" when
// nothing converts.
std::string ToGB(const char* text, size_t length, int encoding) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  if (encoding == 1) {
    size_t i = 0;
    while (i < length) {
      // A byte of 0x81 or above is copied together with the one after it, so the limit never parts
      // such a pair: with 510 bytes written, a pair would make 512 and the copy stops at 510.
      const size_t step = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < length ? 2 : 1;
      if (out.size() + step > kTextMax) break;
      out.append(text + i, step);
      i += step;
    }
    return out;
  }
  // 256 units plus one place for the terminating zero that the second conversion needs to find its
  // end.
  unsigned short units[257];
  int count = 256;
  if (encoding == 2) {
    GB::UTF8ToUnicode(units, count, text, static_cast<int>(std::min<size_t>(length, 512)));
  } else if (encoding == 3) {
    count = static_cast<int>(std::min<size_t>(length / 2, 256));
    for (int i = 0; i < count; ++i) {
      // The low byte comes first: the bytes 0x2D 0x4E give the unit 0x4E2D.
      units[i] = static_cast<unsigned short>(static_cast<unsigned char>(text[2 * i]) |
                                             (static_cast<unsigned char>(text[2 * i + 1]) << 8));
    }
  } else {
    return out;
  }
  // The min keeps the terminator inside the array even if the converter reports more units than
  // there is room for.
  units[std::min(count, 256)] = 0;
  unsigned char gb[513];
  int written = 512;
  GB::UnicodeToGB18030(gb, written, units);
  while (written > 0 && gb[written - 1] == 0) --written;
  out.assign(reinterpret_cast<const char*>(gb), static_cast<size_t>(written));
  return out;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723. The value starts again at 0 each
// day.
int TimeOfDay(const tag_ProbeInformation& p) { return p.hour * 3600 + p.minute * 60 + p.second; }

}  // namespace

CTrafficRadio::CTrafficRadio(bool startThread) : m_startThread(startThread) {}

CTrafficRadio::~CTrafficRadio() {
  // The logout goes out before m_stop is set, because ReceiveNetData drops every reply once m_stop
  // is nonzero; an answer given inside the send is thus still read.
  AdjustLogout();
  m_stop = 1;
  {
    // Notifying under the mutex means the thread is either already waiting and gets woken, or has
    // yet to test m_stop and sees it set. Otherwise a wake-up could fall between its test and its
    // wait.
    RAZ_BaseLib::Lock lock(&m_mutex);
    m_mutex.notifyAll();
  }
  if (m_thread != nullptr) {
    m_thread->join();
    delete m_thread;
    m_thread = nullptr;
  }
  // Deleted only after the join, since a logon running on the thread can still reach the probe
  // manager through its reply.
  delete m_probe;
  delete m_camera;
  for (TrafficFacility* f : m_furniture) delete f;
}

// Returns 0 only for a null frame, and 1 even when the thread does not start. A repeated call
// keeps the camera, the probe manager and a running thread, but puts m_url back to the default and
// replaces the user and device strings, so SetURLAddress, SetUserCode and SetDeviceID take effect
// only when called afterwards.
int CTrafficRadio::Initial(IFrameForTrafficRadio* frame, const char*, const char* userCode, const char* userBatch,
                           const char* deviceId) {
  if (frame == nullptr) return 0;
  // The radio owns its probe collection and camera alerts: one of each per
  // radio, so that radios made one after another never share them.
  if (m_camera == nullptr) m_camera = new COffRouteEECamera();
  m_camera->Init(frame, 1, m_startThread);
  m_filter.SetFrame(frame);
  m_frame = frame;
  if (m_probe == nullptr) m_probe = new ProbeMan::CProbeManager(this);
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    m_url = kDefaultURL;
    m_userCode = userCode != nullptr ? userCode : "";
    m_userBatch = userBatch != nullptr ? userBatch : "";
    m_deviceId = deviceId != nullptr ? deviceId : "";
  }
  if (m_startThread && m_thread == nullptr) {
    m_thread = new RAZ_BaseLib::Thread(this);
    if (m_thread->start() != 0) {
      // A thread that did not start is dropped at once, so the destructor does not join it and a
      // later Initial can try again.
      delete m_thread;
      m_thread = nullptr;
    }
  }
  return 1;
}

// Pause in milliseconds before the next logon, given the failures already counted. Only the steps
// f = 3 and f = 4 double it: 0 to 3 failures give 20000, 4 give 40000, and 5 or more stay at
// 80000.
int CTrafficRadio::RetryPauseMs(int failures) {
  int d = 20000;
  for (int f = 0; f < failures; ++f) {
    if (f > 2 && f + 1 < 6) d *= 2;
  }
  return d;
}

void CTrafficRadio::run() {
  using std::chrono::milliseconds;
  auto& clock = RAZ_BaseLib::GetClock();
  // Waits `ms` on the radio's mutex, or less when `done` turns true.
  auto waitFor = [this, &clock](long ms, auto done) {
    const auto deadline = clock.Now() + milliseconds(ms);
    RAZ_BaseLib::Lock lock(&m_mutex);
    // The wait may end early or for another reason, so the stop flag, the condition and the
    // deadline are tested again on each turn.
    while (m_stop == 0 && !done()) {
      const auto now = clock.Now();
      if (now >= deadline) break;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
      // A remainder under one millisecond is cut to 0 by the cast; the wait is therefore given at
      // least 1.
      m_mutex.wait(static_cast<unsigned long>(std::max<long long>(left, 1)));
    }
  };
  // Settings changed within this half second after Initial still reach the first logon.
  waitFor(500, [] { return false; });
  int failures = 0;
  while (m_stop == 0) {
    if (m_loggedIn != 0) {
      // While logged on, the thread sleeps up to five minutes at a time; ForceLogout wakes it at
      // once so that a new logon follows without that delay.
      waitFor(300000, [this] { return m_loggedIn == 0; });
      failures = 0;
    } else if (AdjustLogin()) {
      failures = 0;
    } else {
      waitFor(RetryPauseMs(failures), [] { return false; });
      // Counted after the pause, so the first failure waits RetryPauseMs(0), which is 20 seconds.
      ++failures;
    }
  }
}

// Sends the logon and blocks for up to 120 seconds until an answer, a reported request state of 2
// or a stop ends the wait. It must not be called with m_work held: ReceiveNetData needs that lock
// to read the answer, and a reply on another thread would be stuck.
bool CTrafficRadio::AdjustLogin() {
  if (m_loggedIn != 0) return true;
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    if (m_url.empty()) return false;
    url = m_url + "cmdtype=logon&usercode=" + UrlEncoded(m_userCode) + "&userbatch=" + UrlEncoded(m_userBatch) +
          "&deviceid=" + UrlEncoded(m_deviceId) + "&ver=" + kVersion;
  }
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    // Cleared before the send; clearing it afterwards would erase an answer that arrived during
    // the send, and the wait would run its full time.
    m_logonAnswered = false;
  }
  Send(kLogon, url, nullptr, 0);
  auto& clock = RAZ_BaseLib::GetClock();
  const auto deadline = clock.Now() + std::chrono::milliseconds(120000);
  RAZ_BaseLib::Lock lock(&m_mutex);
  // The answer may have come inside the send already.
  while (m_stop == 0 && !m_logonAnswered) {
    const auto now = clock.Now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    m_mutex.wait(static_cast<unsigned long>(std::max<long long>(left, 1)));
  }
  // An answer alone is no success, since m_logonAnswered is also set for refused or unreadable
  // replies. Only ParseLogon sets m_loggedIn.
  return m_loggedIn != 0;
}

void CTrafficRadio::AdjustLogout() {
  // With no session or no frame there is nothing to end. m_loggedIn is not changed here; that is
  // left to the reply, read by ParseLogout.
  if (m_loggedIn == 0 || m_frame == nullptr) return;
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    if (m_url.empty()) return;
    url = m_url + "cmdtype=logout&pincode=" + UrlEncoded(m_pincode);
  }
  Send(kLogout, url, nullptr, 0);
}

int CTrafficRadio::Send(int code, const std::string& url, const char* body, int length) {
  if (m_frame == nullptr) return 0;
  return m_frame->NetRequestHTTP(code, url.c_str(), nullptr, body, length, 0);
}

// Returns 0 when not logged on or when there is no probe package to send, otherwise 1, even if no
// URL is set and nothing goes out. An automatic request reuses the package stored by UpdatePF; a
// manual one fetches a fresh package and replaces the stored one.
int CTrafficRadio::RequestTraffic(int count, const double* points, int play, int manual) {
  if (m_loggedIn == 0) return 0;
  // The probe manager is asked before the radio's own lock is taken: its
  // packages reach the radio with the manager's lock held.
  unsigned char fresh[ProbeMan::CProbeManager::kMaxPackage];
  int freshLength = 0;
  if (manual != 0 && m_probe != nullptr) m_probe->GetProbePackageData(fresh, freshLength);
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    if (manual != 0) {
      m_packageLength = std::clamp(freshLength, 0, static_cast<int>(sizeof(m_package)));
      std::memcpy(m_package, fresh, static_cast<size_t>(m_packageLength));
      // The mode stays manual until UpdatePF sets another, and UpdateConnectInfo copies it into
      // the ring for the connection.
      m_requestMode = CTrafficInfoFilter::kModeManual;
    }
    if (m_packageLength == 0) return 0;
    if (!RequestFrontTraffic(count, points, play, url)) return 1;
  }
  // Called after m_work is released, for the same reason as above: the manager's lock must not be
  // taken while the radio's is held.
  if (m_probe != nullptr) m_probe->NotifyTrafficRequest();
  Send(kFront, url, nullptr, 0);
  return 1;
}

// Builds the front query. The caller holds m_work, since the strings and the package are read and
// the package is changed in place.
bool CTrafficRadio::RequestFrontTraffic(int count, const double* points, int play, std::string& url) {
  if (m_url.empty()) return false;
  const int mode = m_requestMode;
  const bool voice = play > 0 && (m_frame->GetPlayTrafficVoice() != 0 || mode == CTrafficInfoFilter::kModeManual);
  url = m_url + "cmdtype=trafficinfo&pincode=" + UrlEncoded(m_pincode) + "&datatype=1&gpsdata=";
  // The pid fills bytes 3 to 10, lowest byte first, so the package needs at least 3 + 8 = 11
  // bytes. A pid of 0x0102 puts 0x02 in byte 3 and 0x01 in byte 4. This has to precede the Base64
  // step, or the package would carry the pid it was stored with.
  if (m_packageLength >= 11) {
    const auto pid = static_cast<uint64_t>(m_pid.load());
    for (int i = 0; i < 8; ++i) m_package[3 + i] = static_cast<unsigned char>((pid >> (8 * i)) & 0xFF);
  }
  // Base64 may contain '+', '/' and '=', which have their own meaning in a query string, so the
  // result is URL-encoded as well.
  url += UrlEncoded(Base64(m_package, m_packageLength));
  url += m_compress != 0 ? "&compress=1" : "&compress=0";
  if (count > 0 && points != nullptr) {
    std::string coords;
    char number[64];
    // The array holds two numbers per point, so two points give four numbers with three commas and
    // none at the end.
    for (int i = 0; i < 2 * count; ++i) {
      std::snprintf(number, sizeof(number), i + 1 < 2 * count ? "%f," : "%f", points[i]);
      coords += number;
    }
    if (m_compress != 0) {
      // Short input can grow when compressed, because of the gzip header and trailer; the floor of
      // 1024 bytes leaves room for that. If compression fails, the query goes out without the
      // coordinates.
      std::vector<unsigned char> packed(std::max<size_t>(coords.size() * 4, 1024));
      unsigned long packedLength = packed.size();
      if (gzcompress(reinterpret_cast<const unsigned char*>(coords.data()), coords.size(), packed.data(),
                     &packedLength) == 0) {
        url += "&frontcoords=" + UrlEncoded(Base64(packed.data(), static_cast<int>(packedLength)));
      }
    } else {
      url += "&frontcoords=" + coords;
    }
  }
  const int detected = m_detectedMode;
  // The base value is 0x1051E, or 66846. A silent request with detected mode 0 adds 1 and sends
  // 66847; a manual one with play set adds 0x8000 and sends 99614. A detected mode of 3 can add
  // 0xC0000, its two low bits moved up by 18.
  unsigned long flag = 0x51A | 0x10004;
  if (detected != 0 && m_frame->isNaving() == 0 && m_camera != nullptr && m_camera->IsRequestTrafficFacility(mode))
    flag |= static_cast<unsigned long>(detected & 3) << 18;
  if ((!voice || mode == CTrafficInfoFilter::kModeAfterBreak) && detected == 0) {
    flag |= 1;
  } else if (mode == CTrafficInfoFilter::kModeManual || mode == CTrafficInfoFilter::kModeAfterTurn) {
    flag |= 0x8004;
  }
  char tail[64];
  std::snprintf(tail, sizeof(tail), "&flag=%lu&offset=1", flag);
  url += tail;
  return true;
}

// Ties a connection id to the mode in force now, because m_requestMode may have changed by the
// time the answer arrives. The index moves before the write, so the 33rd front query overwrites
// the oldest entry.
void CTrafficRadio::UpdateConnectInfo(int code, int connectionId) {
  if (code != kFront) return;
  std::lock_guard<std::mutex> lock(m_ringMutex);
  m_ringIndex = (m_ringIndex + 1) % 32;
  m_ring[m_ringIndex] = {connectionId, m_fixTime.load(), m_requestMode.load()};
}

int CTrafficRadio::ModeOfConnection(int connectionId) {
  std::lock_guard<std::mutex> lock(m_ringMutex);
  for (const Context& c : m_ring) {
    // An unused slot has id 0 and mode 0; the test on the mode keeps a connection with id 0 from
    // matching it. An id not in the ring counts as mode 1.
    if (c.id == connectionId && c.mode != 0) return c.mode;
  }
  return 1;
}

void CTrafficRadio::SetNetRequestState(int code, int connectionId, int state) {
  // State 2 of a logon request ends the wait in AdjustLogin early. m_loggedIn is left alone, so
  // the attempt counts as failed unless a logon reply was read, and the retry pause begins.
  if (code == kLogon && state == 2) {
    RAZ_BaseLib::Lock lock(&m_mutex);
    m_logonAnswered = true;
    m_mutex.notifyAll();
    return;
  }
  if (code == kFront && m_frame != nullptr) {
    const int kind = ModeOfConnection(connectionId) == CTrafficInfoFilter::kModeManual ? 2 : 1;
    if (state == 3) m_frame->NotifyTrafficRequestState(kind, 2);
    if (state == 2) m_frame->NotifyTrafficRequestState(kind, 1);
  }
}

// Fills m_reply with the reply's text, inflated if needed, and sets m_encoding. On false both
// still hold the previous reply, so the caller must not parse. The caller holds m_work.
bool CTrafficRadio::PrepareText(const unsigned char* data, int length) {
  const bool gzip = length >= 3 && data[0] == 0x1F && data[1] == 0x8B;
  size_t size = static_cast<size_t>(length);
  if (gzip) {
    // A gzip stream ends with its uncompressed size in four bytes, lowest first: 0x10 0x27 0 0
    // means 10000. The length test keeps the index from going below zero.
    size = length < 5 ? 0
                      : static_cast<size_t>(data[length - 4]) | static_cast<size_t>(data[length - 3]) << 8 |
                            static_cast<size_t>(data[length - 2]) << 16 | static_cast<size_t>(data[length - 1]) << 24;
  }
  if (m_reply.size() <= size) {
    // The buffer grows to twice the text, so growth is refused above 51200 bytes: 51200 gives
    // exactly kMaxReply, 51201 would need 102402.
    if (2 * size > kMaxReply) return false;
    m_reply.assign(std::max<size_t>(2 * size, 1024), 0);
  } else {
    // Wiping the old text guarantees a zero after the new one, even when the new text is shorter.
    std::fill(m_reply.begin(), m_reply.end(), 0);
  }
  // One byte is always left for the terminator.
  unsigned long room = m_reply.size() - 1;
  if (gzip) {
    if (gzdecompress(data, static_cast<unsigned long>(length), m_reply.data(), &room) != 0) {
      // The function still returns true; the empty text gives encoding 0 and no root element, so
      // each parser turns it down.
      m_reply[0] = 0;  // a stream that does not inflate into its size: unusable
    }
  } else {
    std::memcpy(m_reply.data(), data, std::min<size_t>(static_cast<size_t>(length), room));
  }
  m_encoding = EncodingOf(reinterpret_cast<const char*>(m_reply.data()));
  return true;
}

// Changes the flag under the mutex the thread waits on, so run cannot miss it and logs on again.
// It may be called with m_work held, as happens while a reply is parsed.
void CTrafficRadio::ForceLogout() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_loggedIn = 0;
  m_mutex.notifyAll();
}

// Gives the status number, or -1 when it is missing or no number; the parsers go on only at 0.
// Status 2 also drops the session, whichever kind of reply carries it.
int CTrafficRadio::CheckConnectState(TiXmlElement* root) {
  const char* t = TextOf(root, "status");
  if (t == nullptr) return -1;
  char* end = nullptr;
  const long v = std::strtol(t, &end, 10);
  if (end == t) return -1;  // a status without a number makes the reply unusable
  if (v == 2) ForceLogout();
  return static_cast<int>(v);
}

namespace {
// The returned element belongs to doc and is valid only as long as doc lives, which is why each
// parser keeps the document as a local of its own. A reply of another type gives null.
TiXmlElement* ReplyRoot(TiXmlDocument& doc, const char* text, int encoding, const char* type) {
  doc.Parse(text, nullptr, encoding == 2 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  TiXmlElement* root = doc.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "response") != 0) return nullptr;
  const char* t = root->Attribute("type");
  if (t == nullptr || std::strcmp(t, type) != 0) return nullptr;
  return root;
}
}  // namespace

bool CTrafficRadio::ParseLogon() {
  TiXmlDocument doc;
  TiXmlElement* root = ReplyRoot(doc, reinterpret_cast<const char*>(m_reply.data()), m_encoding, "logon");
  if (root == nullptr || CheckConnectState(root) != 0) return false;
  TiXmlElement* pin = root->FirstChildElement("pincode");
  if (pin == nullptr) return false;
  const std::string pincode = pin->GetText() != nullptr ? pin->GetText() : "";
  // The pincode goes into every later query of the session, so one with control characters or more
  // than 511 bytes is refused. An empty one is accepted.
  if (HasControl(pincode) || pincode.size() > kTextMax) return false;
  m_pincode = pincode;
  // The pid is looked for among the elements after pincode, so their order in the reply matters.
  TiXmlElement* pidElement = pin->NextSiblingElement("pid");
  const char* pidText = pidElement != nullptr ? pidElement->GetText() : nullptr;
  if (pidText == nullptr || *pidText == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long long pid = std::strtoll(pidText, &end, 10);
  if (end == pidText || errno == ERANGE) return false;
  m_pid = pid;
  // Set after the pincode and the pid, so whoever sees the session as open finds both in place.
  // m_firstTraffic starts again with each logon.
  m_loggedIn = 1;
  m_firstTraffic = 0;
  if (m_probe != nullptr) m_probe->SetFirstRequestState(0);
  return true;
}

void CTrafficRadio::ParseLogout() {
  TiXmlDocument doc;
  TiXmlElement* root = ReplyRoot(doc, reinterpret_cast<const char*>(m_reply.data()), m_encoding, "logout");
  if (root != nullptr && CheckConnectState(root) == 0) m_loggedIn = 0;
}

// Adds one converted text and keeps m_texts at five or fewer. False means no text, a full list or
// a text that converted to nothing.
bool CTrafficRadio::AddText(const char* text, int encoding) {
  if (text == nullptr || m_texts.size() >= 5) return false;
  std::string gb = ToGB(text, std::strlen(text), encoding);
  if (gb.empty()) return false;
  m_texts.push_back(std::move(gb));
  return true;
}

// Returns true only if there is a text to say. Furniture is reported separately through
// furnitureNew, so an answer without text can still bring new records.
bool CTrafficRadio::ParseTrafficInfo(TrafficInfo& info, bool& furnitureNew) {
  furnitureNew = false;
  m_texts.clear();
  if (m_encoding == 0) return false;
  TiXmlDocument doc;
  TiXmlElement* root = ReplyRoot(doc, reinterpret_cast<const char*>(m_reply.data()), m_encoding, "trafficinfo");
  if (root == nullptr || CheckConnectState(root) != 0) return false;
  TiXmlElement* front = root->FirstChildElement("front");
  TiXmlElement* description = front != nullptr ? front->FirstChildElement("description") : nullptr;
  if (description == nullptr) return false;
  if (description->GetText() != nullptr) AddText(description->GetText(), m_encoding);
  if (TiXmlElement* sig = front->FirstChildElement("signature")) {
    sig->QueryIntAttribute("class", &info.cls);
    sig->QueryIntAttribute("nearby", &info.nearby);
    sig->QueryIntAttribute("dist", &info.distance);
    // Class 4 is folded into 3 before the branches below, so it is read from the status element
    // like other nonzero classes besides 5 and 6.
    if (info.cls == 4) info.cls = 3;
    if (info.cls == 6) {
      if (TiXmlElement* ev = sig->FirstChildElement("event")) {
        ReadInt(ev, "id", info.id);
        ReadInt(ev, "type", info.eventType);
        ReadDouble(ev, "lon", info.longitude);
        ReadDouble(ev, "lat", info.latitude);
      }
    } else if (info.cls == 5) {
      if (TiXmlElement* board = sig->FirstChildElement("board")) {
        ReadInt(board, "id", info.id);
        if (const char* list = TextOf(board, "status")) {
          int i = 0;
          const char* p = list;
          // Reads up to three states split by commas; "1,,2" gives 1, 0, 2, since atoi of an empty
          // token is 0. A longer list is cut and a shorter one leaves the remaining entries as
          // they were.
          while (i < 3 && *p != '\0') {
            const char* comma = std::strchr(p, ',');
            const size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p);
            char token[32] = {};
            std::memcpy(token, p, std::min<size_t>(n, sizeof(token) - 1));
            info.boardStates[i++] = static_cast<uint8_t>(std::atoi(token));
            if (comma == nullptr) break;
            p = comma + 1;
          }
        }
        ReadDouble(board, "lon", info.longitude);
        ReadDouble(board, "lat", info.latitude);
      }
    } else if (info.cls != 0) {
      if (TiXmlElement* st = sig->FirstChildElement("status")) {
        ReadInt(st, "eta", info.eta);
        ReadInt(st, "len", info.length);
        ReadInt(st, "speed", info.speed);
        ReadInt(st, "roadclass", info.roadClass);
        ReadInt(st, "formway", info.formWay);
        ReadDouble(st, "startlon", info.longitude);
        ReadDouble(st, "startlat", info.latitude);
        ReadDouble(st, "endlon", info.endLongitude);
        ReadDouble(st, "endlat", info.endLatitude);
      }
    }
  }
  TiXmlElement* furniture = root->FirstChildElement("roadfurniture");
  // Without the element, or with an error inside it, the earlier records are kept. Otherwise they
  // are deleted first, as m_furniture owns them.
  if (furniture != nullptr && furniture->FirstChildElement("error") == nullptr) {
    for (TrafficFacility* f : m_furniture) delete f;
    m_furniture.clear();
    for (TiXmlElement* e = furniture->FirstChildElement("eleceye");
         e != nullptr && static_cast<int>(m_furniture.size()) < kMaxFurniture; e = e->NextSiblingElement()) {
      // The record is packed: fields are read by value, never bound to references.
      auto integer = [e](const char* name, auto current) {
        // The type of current is that of the field passed in, so ReadInt checks the range for
        // exactly that field, and a missing value leaves the record's default.
        ReadInt(e, name, current);
        return current;
      };
      auto fraction = [e](const char* name, double current) {
        ReadDouble(e, name, current);
        return current;
      };
      auto* f = new TrafficFacility();
      f->pfid = integer("pfid", f->pfid);
      f->pftype = integer("pftype", f->pftype);
      f->longitude = fraction("xcoord", f->longitude);
      f->latitude = fraction("ycoord", f->latitude);
      f->distance = integer("dis", f->distance);
      f->type = integer("type", f->type);
      f->angle = integer("angle", f->angle);
      f->info = integer("info", f->info);
      f->formWay = integer("fway", f->formWay);
      f->illegalType = integer("illegaltype", f->illegalType);
      f->illegalTimes = integer("illegaltimes", f->illegalTimes);
      m_furniture.push_back(f);
    }
    furnitureNew = !m_furniture.empty();
  }
  return !m_texts.empty();
}

bool CTrafficRadio::ParseTrafficStatus() {
  m_texts.clear();
  if (m_encoding == 0) return false;
  TiXmlDocument doc;
  TiXmlElement* root = ReplyRoot(doc, reinterpret_cast<const char*>(m_reply.data()), m_encoding, "trafficstatus");
  if (root == nullptr || CheckConnectState(root) != 0) return false;
  TiXmlElement* items = root->FirstChildElement("items");
  if (items == nullptr) return false;
  for (TiXmlElement* d = items->FirstChildElement("description"); d != nullptr && m_texts.size() < 5;
       d = d->NextSiblingElement("description")) {
    AddText(d->GetText(), m_encoding);
  }
  // True even without a text; ReceiveNetData checks m_texts itself before it speaks.
  return true;
}

void CTrafficRadio::ParseWholeRoute() {
  m_texts.clear();
  if (m_encoding == 0) return;
  const char* text = reinterpret_cast<const char*>(m_reply.data());
  // A plain search instead of XML parsing, so the answer need not be well formed, but the tags
  // must match exactly, without attributes. strstr relies on the terminator PrepareText leaves.
  const char* d = std::strstr(text, "<description>");
  const char* dEnd = d != nullptr ? std::strstr(d, "</description>") : nullptr;
  const char* e = std::strstr(text, "<error>");
  const char* eEnd = e != nullptr ? std::strstr(e, "</error>") : nullptr;
  // Whichever element closes first counts; only a description is said.
  if (dEnd == nullptr || (eEnd != nullptr && eEnd < dEnd)) return;
  const char* from = d + std::strlen("<description>");
  const size_t n = std::min<size_t>(static_cast<size_t>(dEnd - from), 512);
  std::string gb = ToGB(from, n, m_encoding);
  if (!gb.empty()) m_texts.push_back(std::move(gb));
}

// Speaks the texts and returns 1 if the frame's results add up to at least 1. ReceiveNetData calls
// it after releasing m_work, so speech does not hold up other requests.
int CTrafficRadio::PlayTexts(const std::vector<std::string>& texts, int voiceType) {
  if (texts.empty() || m_frame == nullptr || m_frame->GetPlayTrafficVoice() == 0) return 0;
  int sum = 0;
  for (const std::string& t : texts) {
    unsigned short units[256];
    // One unit fewer than the array holds, which leaves room for the terminator written at
    // units[count].
    int count = 255;
    GB::GB18030ToUnicode(units, count, reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    units[count] = 0;
    std::u16string text(units, units + count);
    sum += m_frame->PlayNaviSound(voiceType, text.c_str(), count);
  }
  if (sum < 1) return 0;
  // exchange lets only one caller see the 0, so the manager hears of the first traffic once per
  // logon, either here or when furniture arrives.
  if (m_firstTraffic.exchange(1) == 0 && m_probe != nullptr) m_probe->SetFirstRequestState(1);
  if (m_probe != nullptr) m_probe->NotifySoundPlayed();
  return 1;
}

int CTrafficRadio::ReceiveNetData(int code, int connectionId, const unsigned char* data, int length) {
  if (data == nullptr || length < 1 || m_stop != 0) return 0;
  std::vector<std::string> texts;
  // Held while the shared reply buffer is filled and parsed. Each case that speaks or notifies the
  // frame moves what it needs into locals and unlocks first.
  std::unique_lock<std::recursive_mutex> lock(m_work);
  const bool fits = PrepareText(data, length);
  const int loggedState = m_loggedIn != 0 ? 5 : 3;
  switch (code) {
    case kLogon: {
      // The waiting thread is woken even if the reply was refused, so AdjustLogin can fail at once
      // and not wait out its 120 seconds.
      if (fits) ParseLogon();
      lock.unlock();
      RAZ_BaseLib::Lock wake(&m_mutex);
      m_logonAnswered = true;
      m_mutex.notifyAll();
      return 1;
    }
    case kLogout:
      if (fits) ParseLogout();
      return 1;
    case kFront: {
      const int mode = ModeOfConnection(connectionId);
      const int kind = mode == CTrafficInfoFilter::kModeManual ? 2 : 1;
      int state = loggedState;
      if (!fits) {
        lock.unlock();
        if (m_frame != nullptr) m_frame->NotifyTrafficRequestState(kind, state);
        return 0;
      }
      TrafficInfo info;
      bool furnitureNew = false;
      const bool parsed = ParseTrafficInfo(info, furnitureNew);
      if (m_probe != nullptr) m_probe->NotifyTrafficReceived();
      if (furnitureNew && m_camera != nullptr) {
        if (m_firstTraffic.exchange(1) == 0 && m_probe != nullptr) m_probe->SetFirstRequestState(1);
        m_camera->Clear();
        m_camera->SetVectorTrafficFacility(m_furniture);
      }
      bool play = false;
      // Read once so that IsPlay and UpdatePlayState work with the same time, although a new fix
      // may arrive during the speech.
      const int t = m_fixTime;
      if (!parsed) {
        // Read again because parsing may have closed the session: status 2 turns the state from 5
        // into 3.
        state = m_loggedIn != 0 ? 5 : 3;
        if (mode == CTrafficInfoFilter::kModeAfterTurn) m_filter.SetTurnMakeUp();
      } else if (m_filter.IsPlay(mode, info, t, m_fixSpeed) != 0) {
        play = true;
      } else {
        // The frame is told 6 when the filter holds the text back, 0 when it was spoken and 4 when
        // it was to be spoken but was not.
        state = 6;
      }
      texts.swap(m_texts);
      lock.unlock();
      if (play) {
        if (PlayTexts(texts, mode == CTrafficInfoFilter::kModeManual ? 7 : 1) != 0) {
          // m_filter is used under m_work, which was released for the speech and has to be taken
          // again.
          std::lock_guard<std::recursive_mutex> again(m_work);
          m_filter.UpdatePlayState(1, t);
          state = 0;
        } else {
          state = 4;
        }
      }
      if (m_frame != nullptr) m_frame->NotifyTrafficRequestState(kind, state);
      return 1;
    }
    case kReserved: return 0;
    case kWholeRoute:
      if (fits) ParseWholeRoute();
      texts.swap(m_texts);
      lock.unlock();
      PlayTexts(texts, 2);
      return 1;
    case kAround: {
      int state = loggedState;
      const bool parsed = fits && ParseTrafficStatus();
      if (parsed && !m_texts.empty()) {
        texts.swap(m_texts);
        lock.unlock();
        state = PlayTexts(texts, 3) != 0 ? 0 : 4;
      } else {
        m_texts.clear();
        lock.unlock();
      }
      if (m_frame != nullptr) m_frame->NotifyTrafficRequestState(2, state);
      return 1;
    }
    default: return 0;
  }
}

// Stores the manager's package for the next automatic request and sets the mode from result: 3
// after a break, 2 after a turn, else normal. The frame is told after the lock is released and can
// then call RequestTraffic, which finds the package in place.
void CTrafficRadio::UpdatePF(const unsigned char* package, int length, int result) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    m_packageLength = std::clamp(length, 0, static_cast<int>(sizeof(m_package)));
    if (package != nullptr && m_packageLength > 0) {
      std::memcpy(m_package, package, static_cast<size_t>(m_packageLength));
    } else {
      m_packageLength = 0;
    }
    m_requestMode = result == 3 ? CTrafficInfoFilter::kModeAfterBreak
                                : result == 2 ? CTrafficInfoFilter::kModeAfterTurn : CTrafficInfoFilter::kModeNormal;
  }
  if (m_frame != nullptr) m_frame->NotifyRequestTrafficInfo();
}

int CTrafficRadio::PlayTrafficRadioAround(int kind, double longitude, double latitude, int radius) {
  // Written as !(x > 0) so that NaN is turned away too. The function returns 1 on every path, so
  // the result does not tell whether a query was sent.
  if ((kind != 1 && kind != 2) || !(longitude > 0) || !(latitude > 0) || radius < 1) return 1;
  // Kind 1 has its point shifted first; kind 2 is sent as given.
  if (kind == 1) OffsetCoor(longitude, latitude);
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    if (m_url.empty() || m_loggedIn == 0) return 1;
    char tail[160];
    std::snprintf(tail, sizeof(tail), "&lon=%f&lat=%f&radius=%d&offset=true", longitude, latitude, radius);
    url = m_url + "cmdtype=circletrafficstatus&pincode=" + UrlEncoded(m_pincode) + tail;
  }
  Send(kAround, url, nullptr, 0);
  return 1;
}

int CTrafficRadio::PlayTrafficRadarManual(int count, const double* points) {
  return RequestTraffic(count, points, 1, 1);
}

int CTrafficRadio::PlayWholeRouteTraffic(int x, int y, const char* list) {
  if (list == nullptr || *list == '\0') return 0;
  char head[160];
  std::snprintf(head, sizeof(head),
                "<?xml version=\"1.0\" encoding=\"gbk\"?><request><frontQuery x=\"%d\" y=\"%d\" type=\"80\" "
                "descSize =\"%d\"><list>",
                x, y, 180);
  // The list is numbers and commas only; anything else is left out.
  std::string body = head;
  for (const char* p = list; *p != '\0'; ++p) {
    // Dropping the other characters also keeps markup out of the XML: "12,<3>4" becomes "12,34".
    // This query needs no logon and carries no pincode.
    if ((*p >= '0' && *p <= '9') || *p == ',' || *p == '-') body += *p;
  }
  body += "</list></frontQuery></request>";
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_work);
    url = m_wholeRouteURL;
  }
  if (m_frame != nullptr) {
    m_frame->NetRequestHTTP(kWholeRoute, url.c_str(), nullptr, body.c_str(), static_cast<int>(body.size()), 0);
  }
  return 1;
}

void CTrafficRadio::SetGPSInfor(tag_ProbeInformation& probe) {
  if (m_frame != nullptr && m_frame->isNaving() == 0 && m_detectedMode != 0 && m_camera != nullptr)
    m_camera->SetGpsInfor(probe);
  if (m_probe == nullptr) return;
  // Time and speed are stored before ProbeProc, so a package it hands to UpdatePF is requested
  // with the values of this fix.
  m_fixTime = TimeOfDay(probe);
  // Converting NaN or a value beyond int is undefined in C++, so the speed is checked and clamped
  // before the cast.
  m_fixSpeed = std::isfinite(probe.speed) ? static_cast<int>(std::clamp(probe.speed, -1e6, 1e6)) : 0;
  m_probe->ProbeProc(probe);
}

void CTrafficRadio::SetRequestFreq(int freq) {
  if (freq > 0 && m_probe != nullptr) m_probe->SetSampleFrequency(static_cast<uint16_t>(freq));
}

void CTrafficRadio::SetIsExtract(int on) {
  if (m_probe != nullptr) m_probe->SetIsExtract(on);
}

tag_GPSDataInfo* CTrafficRadio::GetRecentGPS(int minDistance, int minSpeed, int& count) {
  if (m_probe == nullptr) {
    count = 0;
    return nullptr;
  }
  return m_probe->GetRecentGPS(minDistance, minSpeed, count);
}

void CTrafficRadio::SetURLAddress(const char* text) {
  if (text == nullptr || *text == '\0') return;
  std::lock_guard<std::recursive_mutex> lock(m_work);
  m_url = text;
}

// Unlike the logon URL, this one is not reset by Initial and may be set before it.
void CTrafficRadio::SetWholeRouteURL(const char* text) {
  if (text == nullptr || *text == '\0') return;
  std::lock_guard<std::recursive_mutex> lock(m_work);
  m_wholeRouteURL = text;
}

void CTrafficRadio::SetDeviceID(const char* text) {
  if (text == nullptr || *text == '\0') return;
  std::lock_guard<std::recursive_mutex> lock(m_work);
  m_deviceId = text;
}

// Only the logon query carries the user code, so a change during a session counts from the next
// logon.
void CTrafficRadio::SetUserCode(const char* text) {
  if (text == nullptr || *text == '\0') return;
  std::lock_guard<std::recursive_mutex> lock(m_work);
  m_userCode = text;
}

void CTrafficRadio::OnRecordLog(int kind, const char* data, int length, int a, int b, int c) {
  if (m_frame != nullptr) m_frame->RecordTrafficLog(kind, data, length, a, b, c);
}

void CTrafficRadio::OffsetCoor(double& longitude, double& latitude) {
  if (!(longitude > 0) || !(latitude > 0)) return;
  OffSet shift;
  // Starting from the input means the point stays as it was if the conversion writes nothing.
  double lon = longitude, lat = latitude;
  shift.WG2China(longitude, latitude, &lon, &lat);
  longitude = lon;
  latitude = lat;
}

// Call it after Initial: before that there is no camera to receive the mode, and only the radio's
// own copy is set.
void CTrafficRadio::SetDetectedMode(int mode) {
  m_detectedMode = mode;
  if (m_camera != nullptr) m_camera->SetDetectedMode(mode);
}

namespace {
CTrafficRadio* g_radio = nullptr;
}

// The factory owns the radio, so callers must not delete it. After Release the old pointer is
// dead, and the next call makes a new radio that needs its own Initial.
ITrafficRadio* CTrafficRadioFactory::GetInstance() {
  if (g_radio == nullptr) g_radio = new CTrafficRadio();
  return g_radio;
}

void CTrafficRadioFactory::Release() {
  delete g_radio;
  g_radio = nullptr;
}
