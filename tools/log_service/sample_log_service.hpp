#pragma once
// A sample of the configuration service and the log service, on 127.0.0.1
// on a port the system picks, served from its own thread until destroyed.
//
// Configuration: GET <base>/v3/config/resource (and /version) answer the
// manifest {"status": "1", "result": {...}} with the two upload switches
// and the traffic address, or a reply the test sets.
// Log upload: POST <base>/ws/log/upload?product=..&type=..&platform=..&
// channel=..&sign=.. with a gzip body. The service checks the signature
// (MD5 of the first 50 compressed bytes and its signature text), opens the
// document {"pinfo", "els"}, decrypts the header and every entry, records
// what it found, and answers {"code": 1} with status 200 (or what the test
// sets). Uploads are answered at once and opened when first asked for.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/security/crypto.hpp"

namespace vexa_tools {

struct log_upload {
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // User-Agent, logversion, Content-Type, Content-Length
  std::size_t compressed_bytes = 0;
  bool signature_ok = false;
  bool document_ok = false;
  // The decrypted header text and entry bodies (none for one that did not
  // decrypt); an entry's "||1" suffix is checked and taken off.
  std::optional<std::string> header;
  std::vector<std::optional<std::string>> entries;
};

struct manifest_request {
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // platinfo, User-Agent, logversion
};

class sample_log_service {
 public:
  // `private_key_pem` decrypts the payloads; `signature_text` checks the
  // upload signature.
  sample_log_service(std::string private_key_pem, std::string signature_text);
  ~sample_log_service();
  sample_log_service(const sample_log_service&) = delete;
  sample_log_service& operator=(const sample_log_service&) = delete;

  bool running() const;
  std::string base() const;              // "http://127.0.0.1:<port>"
  std::string manifest_address() const;  // base + "/v3/config"
  std::string upload_address() const;    // base + "/ws/log/upload"

  // The manifest's switches ("1" allows) and traffic address; or a whole
  // reply body of the test's own (none returns to the built one).
  void set_upload_switches(std::string ex_isupload, std::string com_isupload);
  void set_manifest_reply(std::optional<std::string> body);
  void set_traffic_url(std::string url);
  // Status and body of the upload reply.
  void set_upload_reply(int status, std::string body);

  std::vector<log_upload> uploads() const;
  std::size_t upload_count() const;
  std::vector<manifest_request> manifest_requests() const;

 private:
  struct impl;
  std::unique_ptr<impl> m;
};

// The plain text of an encrypted payload (base64 of gzip of a 128-byte RSA
// block with the AES key, then the AES-256-CBC cipher text); none when any
// step fails.
std::optional<std::string> decrypt_payload(const platform::security::rsa_private_key& key, std::string_view payload);
// The files of the build's log key pair: the private key and the
// certificate (one line of base64).
std::filesystem::path build_log_service_key_file();
std::filesystem::path build_log_certificate_file();
std::optional<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace vexa_tools
