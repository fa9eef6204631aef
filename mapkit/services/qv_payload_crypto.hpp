#pragma once
// The small classes behind the log payloads and the device id: the MD5
// digest of bytes, AES-256, RSA with the key of a DER certificate, and the
// keychain store. Byte strings are std::string. Failures are written to the
// system log (qv_system_log.hpp) with fixed texts and give no result. No
// shared state; any thread.
//
// The kit's own payloads use AES in CBC mode, with a fresh random key and a
// fixed initialisation vector. ECB shows equal plain blocks as equal cipher blocks.
//
// Ownership: plain values; keys and bytes are copied in, results returned by value.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/crypto.hpp"

// The MD5 digest as 32 lower-case hexadecimal digits; none for empty data.
std::optional<std::string> qv_MD5String(std::string_view data);

class QVAES {
 public:
  // `size` secure random bytes; none when the random source fails.
  static std::optional<std::string> AESKeyWithSize(std::size_t size);
  // AES-256-CBC with PKCS#7 padding. The key is taken as 32 bytes: its first
  // 32, filled up with zero bytes when shorter; `iv` must be 16 bytes. None
  // for empty data or an empty key, or when the cipher fails.
  static std::optional<std::string> encryptUsingCBCModeForData(std::string_view data, std::string_view key,
                                                              std::string_view iv);
  // AES-256-ECB with PKCS#7 padding and no IV, the key taken as above; none
  // for empty data or an empty key, or when the cipher fails.
  static std::optional<std::string> encryptUsingECBModeForData(std::string_view data, std::string_view key);
  // Both modes: ECB ignores `iv`; CBC needs 16 IV bytes. The output is at
  // most the input length plus 16.
  static std::optional<std::string> encryptData(std::string_view data, bool useECBMode, std::string_view key,
                                                std::string_view iv);
};

class QVRSA {
 public:
  // The key of a DER X.509 certificate. The certificate is the kit's own,
  // compiled in, so it is taken as a pinned key: it is not checked against
  // an authority (it is self-signed), but it must be one whole certificate
  // with an RSA key of 1024 bits, the block size the log service expects.
  static std::optional<QVRSA> initWithPublicKeyData(const std::optional<std::string>& der);
  static std::optional<QVRSA> initWithPublicKeyPath(const std::filesystem::path& path);

  // PKCS#1 v1.5 into one 128-byte block; at most maxPlainLength() bytes.
  std::optional<std::string> encryptWithData(std::string_view data) const;
  std::optional<std::string> encryptWithString(const std::string& text) const { return encryptWithData(text); }
  std::optional<std::string> encryptToString(const std::string& text) const;
  static std::string base64forData(std::string_view data);

  std::size_t maxPlainLength() const { return m_key.block_size() - 12; }

 private:
  explicit QVRSA(platform::security::rsa_public_key key) : m_key(std::move(key)) {}
  platform::security::rsa_public_key m_key;
};

// What identifies a keychain item and how it may be read: a generic
// password whose service and account are both the key, readable once the
// device has been unlocked after its start.
struct QVKeychainItem {
  std::string itemClass = "genericPassword";
  std::string service;
  std::string account;
  std::string accessible = "afterFirstUnlock";
  bool operator==(const QVKeychainItem&) const = default;
};

// Items of the platform keychain (platform/security/keychain.hpp) holding
// the keyed archive of a text, each found by its item description (the
// platform keychain files it under its service). An empty key does nothing
// or gives none.
class QVKeychainManager {
 public:
  static bool setObject(const std::string& object, const std::string& key);
  static std::optional<std::string> objectForKey(const std::string& key);
  static void removeObjectForKey(const std::string& key);
  static std::optional<QVKeychainItem> getKeychainItemForKey(const std::string& key);
};
