#pragma once
// Device and application information that goes with the map kit's service
// requests, the network flag, URL encoding of query values and the
// encryption of log payloads.
//
// Values are texts, computed on each call (a missing value is an empty
// text); the application's values come from the application's info
// dictionary (platform/ui), which the host fills before it uses the kit.
// Any thread.
//
// Encrypted payload: base64 of the gzip compression of a 128-byte block
// (a fresh random AES-256 key wrapped with the RSA-1024 key of the kit's
// log certificate, PKCS#1 v1.5) followed by the text's UTF-8 bytes in
// AES-256-CBC with PKCS#7 padding and the fixed initialisation vector
// kQVPayloadIV that the log service shares.
//
// Ownership: one process-wide object (sharedStatistics, a reference); texts are copied out.

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The 16 bytes of the payloads' initialisation vector, in hexadecimal.
inline constexpr const char* kQVPayloadIVHex = "d4f0a93c58e2b7160c9d3e4a7f2b8c05";
// The keychain key of the device id.
inline constexpr const char* kQVDeviceIdKey = "com.telvoran.vexa.idfv";

class QVStatistics {
 public:
  using InfoList = std::vector<std::pair<std::string, std::string>>;

  static QVStatistics& sharedStatistics();

  // Key and value for each key that has an accessor, in the order given;
  // none for an empty list.
  std::optional<InfoList> infoDictionaryWithKeys(const std::vector<std::string>& keys) const;
  // "key=value" for each such key, joined with "&", values as they are; none
  // for an empty list.
  std::optional<std::string> infoStringWithKeys(const std::vector<std::string>& keys) const;
  // "platform=iOS&sdkversion=3.2.0&product=3dmap".
  std::string platinfo() const;
  // The value of one key; none for a key without an accessor.
  std::optional<std::string> valueForKey(const std::string& key) const;

  std::string platform() const { return "iOS"; }
  std::string product() const { return "3dmap"; }
  std::string edition() const { return "standard"; }
  std::string sdkversion() const;
  // The display name, else the bundle name, else the bundle identifier,
  // else "unknown".
  std::string appname() const;
  std::string pkg() const { return appname(); }
  std::string appversion() const;
  std::string sysversion() const;
  std::string model() const { return sysversion(); }
  std::string sim() const { return {}; }
  // Read from the keychain, or made and stored there when missing.
  std::string diu() const;
  // "1" on Wi-Fi, else "0".
  std::string ant() const;
  // "CMCC", "Unicom", "Telecom" or "Other" from the SIM's provider name.
  std::string np() const;

  // Every character but ASCII letters, digits, '-', '_' and '.' as
  // percent-escapes of its UTF-8 bytes; none for an empty text.
  static std::optional<std::string> urlEncodeForKey(const std::string& text);
  // The encrypted payload of the text; none for an empty text or when a
  // step fails ("Generate AES key error!" or "RSA init error!" in the
  // system log).
  static std::optional<std::string> encryptForSource(const std::string& text);

 private:
  QVStatistics() = default;
};
