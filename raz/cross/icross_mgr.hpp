#pragma once
// The junction-picture manager as the facade drives it (`ICrossMgr`) and
// its one callback (`IFrameForCrossMgr`, implemented by the facade).

struct tag_CrossSearchKey;
struct tag_PNGPicture;

class IFrameForCrossMgr {
 public:
  // Sent as model 6; 1 when the request went to the host.
  virtual int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                             int type) = 0;
  virtual ~IFrameForCrossMgr() = default;
};

class ICrossMgr {
 public:
  virtual int Init(IFrameForCrossMgr* frame, const char* workPath, const char* url, int crossType) = 0;
  virtual void ReceiveNetData(int connectionId, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int connectionId, int state) = 0;
  virtual int GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) = 0;
  virtual int HasCrossLocal(const tag_CrossSearchKey& key) = 0;
  virtual int PrepareCross(const tag_CrossSearchKey& key) = 0;
  virtual int DataUpdate() = 0;
  virtual int ReloadWorkPath(const char* workPath) = 0;
  virtual ~ICrossMgr() = default;
};

class CCrossFactory {
 public:
  static ICrossMgr* GetInstance();
  static void Release();
};
