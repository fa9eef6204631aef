#pragma once
// The vector junction manager: asks the vector junction service for up to
// five junctions ahead at once (an XML body posted through the host), keeps
// the decoded junctions, and draws one into a 400 x 400 BMP when guidance
// asks for it.
//
// Threads: requests, picture look-ups and clears run on the guidance thread,
// replies on the host's networking thread; one mutex guards the request id,
// the stale threshold, the request record, the list and the pictures, and
// the drawing happens under it. No operation takes it twice.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/cross/vect_cross_req_info.hpp"
#include "raz/cross/vector/cross_render.hpp"

class CCrossPict;
class ICrossDecoder;


class CVectorCrossMgr final : public IVectorCrossMgr {
 public:
  static constexpr int kMaxJunctions = 5;
  static constexpr size_t kMaxBody = 2048;
  static constexpr const char* kDefaultURL = "http://localhost/RouteStatusService/vector/cross.do";

  // The last accepted request. States: 1 requested, 2 received, 3 missing
  // from the reply, 4 failed.
  struct Request {
    uint8_t count = 0;
    uint8_t states[kMaxJunctions] = {0, 0, 0, 0, 0};
    int32_t id = 0;
    tag_VectCrossReqInfo infos[kMaxJunctions];
  };

  CVectorCrossMgr() = default;
  ~CVectorCrossMgr() override;
  CVectorCrossMgr(const CVectorCrossMgr&) = delete;
  CVectorCrossMgr& operator=(const CVectorCrossMgr&) = delete;

  int Init(IFrameForVectorCrossMgr* frame, const char* workPath, const char* url, int crossType) override;
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override;
  void SetNetRequestState(int requestId, int state) override;
  int ReqestVectCross(tag_VectCrossReqInfo* requests, int count) override;
  int GetVectCrossImg(int key, uint16_t& width, uint16_t& height, unsigned char*& picture) override;
  void ClearVectCross() override;
  void SetURLAddress(const char* text) override;
  void SetDeviceID(const char* text) override;
  void SetVehicleID(const char* text) override;
  void SetUserID(const char* text) override;
  void SetUserKey(const char* text) override;

  // The request body for the junctions (empty when it would reach 2048 characters).
  static std::string RequestBody(const tag_VectCrossReqInfo* requests, int count);

  int GetCrossCnt() const;
  int32_t RequestId() const;
  Request LastRequest() const;
  // (key, picture index) in insertion order.
  std::vector<std::pair<uint32_t, int>> Entries() const;

 private:
  unsigned char* RendCross(int index, uint16_t& width, uint16_t& height);
  void ClearCrossList();
  CCrossPict* GetCrossByIdx(int index) const;
  void InsertVectCross(uint32_t key, int index);
  void DeleteAVectCross(uint32_t key);
  bool HasEntry(uint32_t key) const;
  void Clear();
  // A reply of this sequence number was asked for after the last clear.
  bool Fresh(int32_t id) const;

  IFrameForVectorCrossMgr* m_frame = nullptr;
  ICrossDecoder* m_decoder = nullptr;
  std::unique_ptr<ICrossRender> m_render;
  int32_t m_requestId = 0;
  int32_t m_staleThreshold = 0;
  mutable std::mutex m_mutex;
  std::vector<std::pair<uint32_t, int>> m_entries;
  std::vector<CCrossPict*> m_pictures;  // owned
  std::unique_ptr<Request> m_request;
  std::string m_userId, m_userKey, m_vehicleId, m_deviceId, m_url;
};
