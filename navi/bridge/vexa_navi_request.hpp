#pragma once
// One engine HTTP request as the bridges hand it to their networking.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

inline constexpr const char* VexaNaviHttpMethodGet = "GET";
inline constexpr const char* VexaNaviHttpMethodPost = "POST";

class VexaNaviRequest {
 public:
  using HeaderInfo = std::map<std::string, std::string>;

  VexaNaviRequest(std::string method, std::string url, std::optional<HeaderInfo> headerInfo, std::string postData,
                  std::chrono::milliseconds timeout)
      : m_method(std::move(method)),
        m_url(std::move(url)),
        m_headerInfo(std::move(headerInfo)),
        m_postData(std::move(postData)),
        m_timeout(timeout) {}

  const std::string& method() const { return m_method; }
  const std::string& url() const { return m_url; }
  // Extra header fields; nothing when the engine gave none.
  const std::optional<HeaderInfo>& headerInfo() const { return m_headerInfo; }
  const std::string& postData() const { return m_postData; }
  // Bound of the whole exchange.
  std::chrono::milliseconds timeout() const { return m_timeout; }
  // The engine's request model and connection id, handed back with the reply.
  std::int32_t moduleID() const { return m_moduleID; }
  void setModuleID(std::int32_t id) { m_moduleID = id; }
  std::int32_t connectID() const { return m_connectID; }
  void setConnectID(std::int32_t id) { m_connectID = id; }

 private:
  std::string m_method;
  std::string m_url;
  std::optional<HeaderInfo> m_headerInfo;
  std::string m_postData;
  std::chrono::milliseconds m_timeout;
  std::int32_t m_moduleID = 0;
  std::int32_t m_connectID = 0;
};
