#pragma once
// The traffic service's side for tests: its XML replies (in GB 18030, UTF-8
// or UTF-16 texts, optionally gzipped), decoders of the radio's queries, and
// a radio frame that records what the radio does.

#include <mutex>
#include <string>
#include <vector>

#include "raz/traffic/itraffic_radio.hpp"
#include "raz/traffic/traffic_facility.hpp"

namespace raz_test {

// `utf8` in the encoding named ("gbk" gives GB 18030 through iconv).
std::string Encoded(const std::string& utf8, const std::string& encoding);
std::u16string Utf16(const std::string& utf8);

std::string LogonReply(int status, const std::string& pincode, const std::string& pid,
                       const std::string& encoding = "utf-8");
std::string LogoutReply(int status);

struct Eleceye {
  int pfid = 1, type = 4, angle = 0, info = 0, dis = 0, fway = 0, illegalType = 0;
  double x = 116.3, y = 39.9;
};

struct FrontReply {
  std::string encoding = "utf-8";  // "" leaves the declaration out
  int status = 0;
  bool withDescription = true;
  std::string description = "前方拥堵";
  int cls = 1, nearby = 0, dist = 500, id = 7, eta = 600, roadClass = 41000;
  double startLon = 116.31, startLat = 39.91;
  std::string boardStatus = "1,2,3";
  std::vector<Eleceye> furniture;
  bool furnitureError = false;
  std::string Build() const;
};

std::string StatusReply(const std::vector<std::string>& descriptions, int status = 0,
                        const std::string& encoding = "utf-8");
std::string WholeRouteReply(const std::string& description, const std::string& error,
                            const std::string& encoding = "gbk");

std::vector<unsigned char> Gzip(const std::string& text);
std::string Gunzip(const std::vector<unsigned char>& data);
std::string UrlDecode(const std::string& s);
std::vector<unsigned char> Base64Decode(const std::string& s);
// The value of `key` in a query ("" when absent).
std::string QueryValue(const std::string& url, const std::string& key);

// A radio frame that records the radio's requests, sounds, state reports and
// facility records; thread-safe.
class RecordingRadioFrame : public IFrameForTrafficRadio {
 public:
  struct Request {
    int code;
    std::string url, body;
  };
  struct Sound {
    int type;
    std::u16string text;
  };

  int NetRequestHTTP(int code, const char* url, const char* header, const char* body, int length,
                     int method) override;
  void ShowTrafficPanel(const unsigned char*, int) override {}
  void HideTrafficPanel() override {}
  int PlayNaviSound(int type, const char16_t* text, int length) override;
  void NotifyTrafficRequestState(int kind, int state) override;
  int GetPlayTrafficVoice() override { return playVoice; }
  void NotifyRequestTrafficInfo() override;
  int IsSpareTime() override { return 1; }
  void GetTime(int32_t out[6]) override;
  void UpdateTrafficFacility(TrafficFacilityInfo& info) override;
  int isNaving() override { return naving; }
  void RecordTrafficLog(int, const char*, int, int, int, int) override {}

  std::vector<Request> Requests();
  std::vector<Sound> Sounds();
  std::vector<std::pair<int, int>> States();
  std::vector<TrafficFacilityInfo> Facilities();
  int TrafficInfoNotices();

  int playVoice = 1;
  int naving = 0;
  // Answers the logon inside the send when set.
  ITrafficRadio* answerLogonWith = nullptr;
  std::string logonReply;

 private:
  std::mutex m_mutex;
  std::vector<Request> m_requests;
  std::vector<Sound> m_sounds;
  std::vector<std::pair<int, int>> m_states;
  std::vector<TrafficFacilityInfo> m_facilities;
  int m_notices = 0;
};

}  // namespace raz_test
