/*
 * Turns route requests into network calls and replies into route request states. Init must succeed
 * first, as it supplies the frame, route manager and decoder that RequestRoute checks for. Replies
 * and pushed bytes both go through DecodeLocked, but differ in when they report success.
 */
#include "vudo/core/planning/rp.hpp"

#include <cstring>
#include <mutex>

namespace vudo {

// Release deletes the process-wide decoder, so a planner that never obtained it leaves it alone.
CRP::~CRP() {
  if (m_decoder != nullptr) CPathDecoderFactory::Release();
}

void CRP::Store(std::string& field, const char* text) {
  // A null or empty text keeps the earlier value, so a setting cannot be cleared this way.
  if (text == nullptr || *text == '\0') return;
  field.assign(text, strnlen(text, kTextCapacity));
}

int CRP::Init(IFrameForRP* frame, IRouteManager* routes, const char* userCode, const char* deviceId) {
  if (frame == nullptr || routes == nullptr) return 0;
  m_frame = frame;
  m_routes = routes;
  Store(m_userCode, userCode);
  Store(m_deviceId, deviceId);
  m_decoder = CPathDecoderFactory::GetInstance();
  return m_decoder != nullptr ? 1 : 0;
}

int CRP::RouteTypeOf(int calcType) {
  static const int kTypes[13] = {0, 1, 2, 5, 4, 11, 4, 4, 4, 9, 4, 4, 12};
  // For example 3 gives 5 and 5 gives 11; a type outside 0 to 12 gives 4.
  return calcType >= 0 && calcType <= 12 ? kTypes[calcType] : 4;
}

int CRP::RouteFlagOf(const tag_RouteSetting& setting) {
  int flag = setting.flags | 0x210B8;
  // Has to follow the OR, since 0x210B8 itself contains 0x10. With no flags set, an ordinary
  // request ends up as 0x400210B8.
  if (setting.clearFlag10) flag &= ~0x10;
  if (!setting.silent) flag |= 0x40000000;
  return flag;
}

int CRP::StateOfError(int error) {
  switch (error) {
    case 1:
    case 2: return 7;
    case 3:
    case 4:
    case 6:
    case 10:
    case 11:
    case 12:
    case 13: return error;
    case 15: return 13;
    case CPathDecoder::kErrMalformed: return 9;
    case CPathDecoder::kErrNoPreview: return 8;
    // Codes not listed, 0 among them, become 20.
    default: return 20;
  }
}

int CRP::RequestRoute(const tag_RouteSetting& setting, const tag_ChildPoiInfo* starts, int startCount,
                      const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount) {
  if (starts == nullptr || ends == nullptr || m_frame == nullptr || m_routes == nullptr || m_decoder == nullptr) {
    return 0;
  }
  m_routeType = RouteTypeOf(setting.calcType);
  m_routeFlag = RouteFlagOf(setting);
  const std::optional<std::string> body = RequestBody(setting, starts, startCount, ends, endCount, ways, wayCount);
  // Leaving before Reset keeps the decoder's last result when the body is refused; the route type
  // and flag have already changed by then.
  if (!body) return 0;
  m_decoder->Reset();
  // A full connection table is passed on, so the facade does not wait for a
  // reply that will never come.
  return m_frame->NetRequestHTTP(setting.silent ? kKindSilent : kKindOrdinary, kPath, nullptr, body->c_str(),
                                 static_cast<int>(body->size()), 0);
}

void CRP::Report(int state) {
  if (m_frame != nullptr) m_frame->SetRouteRequestState(state);
}

int CRP::DecodeLocked(const uint8_t* bytes, int length) {
  m_routes->Lock();
  const int ok = m_decoder->Decode(bytes, length, m_routes);
  m_routes->Unlock();
  return ok;
}

int CRP::ReceiveNetData(int requestKind, const uint8_t* bytes, int length) {
  if (m_decoder == nullptr || m_routes == nullptr) {
    Report(0);
    return 0;
  }
  // Returns 1 only for a complete, non-silent reply, so 0 can also mean a silent or partial
  // success.
  if (DecodeLocked(bytes, length) == 1) {
    // A reply that carried only part of the route waits for the rest.
    if (requestKind == kKindSilent || m_decoder->GetState() != CPathDecoder::kComplete) return 0;
    Report(1);
    return 1;
  }
  if (requestKind != kKindSilent) Report(StateOfError(m_decoder->GetErrorCode()));
  return 0;
}

int CRP::PushRouteData(const uint8_t* bytes, int length) {
  if (m_decoder == nullptr || m_routes == nullptr) return 0;
  // Unlike a network reply, pushed bytes count as success once they decode, without a look at the
  // decoder's state.
  if (DecodeLocked(bytes, length) == 1) {
    Report(1);
    return 1;
  }
  Report(StateOfError(m_decoder->GetErrorCode()));
  return 0;
}

void CRP::SetNetRequestState(int requestKind, int state) {
  // A finished connection reported through its reply; a cancelled one is
  // silent.
  if (state == 1 || state == 4) return;
  Report(2);
}

namespace {
std::mutex g_rpMutex;
CRP* g_rp = nullptr;
}  // namespace

IRP* CRPFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_rpMutex);
  if (g_rp == nullptr) g_rp = new CRP();
  return g_rp;
}

void CRPFactory::Release() {
  std::lock_guard<std::mutex> lock(g_rpMutex);
  // The destructor releases the decoder too. There is no use count, so pointers from GetInstance
  // are invalid afterwards.
  delete g_rp;
  g_rp = nullptr;
}

}  // namespace vudo
