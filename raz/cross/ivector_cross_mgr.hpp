#pragma once
// The vector-junction manager as the facade drives it (`IVectorCrossMgr`)
// and its callbacks (`IFrameForVectorCrossMgr`, implemented by the facade).

#include <cstdint>

struct tag_VectCrossReqInfo;

class IFrameForVectorCrossMgr {
 public:
  // Filed as model 7, handed to the host as 6; 1 when sent.
  virtual int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) = 0;
  virtual ~IFrameForVectorCrossMgr() = default;
};

// Picture states of `GetVectCrossImg`.
enum VectCrossState : int {
  kVectCrossUnknown = 0,
  kVectCrossRequested = 1,
  kVectCrossAvailable = 2,
  kVectCrossMissing = 3,
  kVectCrossFailed = 4,
};

class IVectorCrossMgr {
 public:
  // The low byte of the result is 0 on failure.
  virtual int Init(IFrameForVectorCrossMgr* frame, const char* workPath, const char* url, int crossType) = 0;
  virtual void ReceiveNetData(int requestId, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int requestId, int state) = 0;
  virtual int ReqestVectCross(tag_VectCrossReqInfo* requests, int count) = 0;
  virtual int GetVectCrossImg(int key, uint16_t& width, uint16_t& height, unsigned char*& picture) = 0;
  virtual void ClearVectCross() = 0;
  virtual void SetURLAddress(const char* text) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual void SetVehicleID(const char* text) = 0;
  virtual void SetUserID(const char* text) = 0;
  virtual void SetUserKey(const char* text) = 0;
  virtual ~IVectorCrossMgr() = default;
};

class CVectorCrossFactory {
 public:
  static IVectorCrossMgr* GetInstance();
  static void Release();
};
