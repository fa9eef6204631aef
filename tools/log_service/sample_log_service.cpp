/*
 * Runs an HTTP server on its own thread that plays the configuration and log services and keeps
 * what it receives for a test to examine. The handlers only record requests and send the replies
 * currently set, while the test's thread changes those replies and reads the records, all under
 * the one mutex in impl. An upload is stored raw by its handler and goes through receive and
 * decrypt_payload when uploads() is next called. The key and signature text are set before the
 * server thread starts and are only read afterwards, so they need no lock.
 */
#include "tools/log_service/sample_log_service.hpp"

#include <httplib.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/foundation/base64.hpp"
#include "platform/foundation/gzip.hpp"

namespace vexa_tools {

namespace sec = platform::security;

namespace {

// Every two hex digits make one byte, so 32 digits give the 16 bytes of an AES block. The sender
// has to encrypt with the same value, or the first block of the plain text comes out wrong.
std::string PayloadIV() {
  const std::string hex = "d4f0a93c58e2b7160c9d3e4a7f2b8c05";
  std::string iv;
  for (std::size_t i = 0; i < hex.size(); i += 2) iv.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return iv;
}

std::map<std::string, std::string> Query(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  // A name given more than once keeps the value visited last.
  for (const auto& [k, v] : req.params) out[k] = v;
  return out;
}

// A header the request lacks gets no entry, so a test can tell absent from empty. Keys are spelled
// as in `names`, whatever case the request used.
std::map<std::string, std::string> Headers(const httplib::Request& req, std::initializer_list<const char*> names) {
  std::map<std::string, std::string> out;
  for (const char* n : names)
    if (req.has_header(n)) out[n] = req.get_header_value(n);
  return out;
}

}  // namespace

std::optional<std::string> decrypt_payload(const sec::rsa_private_key& key, std::string_view payload) {
  std::optional<std::string> packed = platform::foundation::base64_decode(payload);
  if (!packed) return std::nullopt;
  std::optional<std::string> joined = platform::foundation::gzip_decompress(*packed, std::size_t(16) << 20);
  const std::size_t block = key.block_size();
  // Needs the RSA block and at least one AES block after it, 144 bytes with a 128-byte RSA block.
  // The split below relies on this.
  if (!joined || joined->size() < block + 16) return std::nullopt;
  std::optional<std::string> aes_key = key.decrypt_pkcs1(std::string_view(*joined).substr(0, block));
  // AES-256 takes a key of exactly 32 bytes.
  if (!aes_key || aes_key->size() != 32) return std::nullopt;
  return sec::aes256_cbc_decrypt(std::string_view(*joined).substr(block), *aes_key, PayloadIV());
}

// VEXA_LOG_KEYS_DIR must be a string literal, as it is joined to the file name at compile time.
std::filesystem::path build_log_service_key_file() { return VEXA_LOG_KEYS_DIR "/log_service_key.pem"; }
std::filesystem::path build_log_certificate_file() { return VEXA_LOG_KEYS_DIR "/log_certificate.b64"; }

// Binary mode keeps line ends as they are. An empty file gives an empty string, and only one that
// cannot be opened gives none.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct sample_log_service::impl {
  std::optional<sec::rsa_private_key> key;
  std::string signature_text;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::string ex = "1", com = "1", traffic;
  std::optional<std::string> manifest_body;
  int upload_status = 200;
  std::string upload_body = R"({"code":1})";
  // Uploads as they arrived; each is opened and decrypted when first asked
  // for, so the reply does not wait for the decryption of every entry.
  std::vector<httplib::Request> raw_uploads;
  // Entry i is the opened form of raw_uploads[i]. Both lists only grow, so this one's size is also
  // the index of the next upload to open.
  std::vector<log_upload> uploads;
  std::vector<manifest_request> manifests;

  // Takes no lock itself: the caller must hold the mutex, which cannot be locked twice by one
  // thread. The switches go out as JSON strings, "1" and not 1.
  std::string manifest() const {
    if (manifest_body) return *manifest_body;
    nlohmann::json reply = {{"status", "1"},
                            {"result",
                             {{"exception", {{"exceptinfo", {{"ex_isupload", ex}}}}},
                              {"common", {{"commoninfo", {{"com_isupload", com}}}}},
                              {"realstatus", {{"url", traffic}}}}}};
    return reply.dump();
  }

  // Fills the result step by step and returns what it has when a step fails, leaving later fields
  // at their defaults. A wrong signature is only noted and does not stop the document from being
  // opened.
  log_upload receive(const httplib::Request& req) const {
    log_upload up;
    up.query = Query(req);
    up.headers = Headers(req, {"User-Agent", "logversion", "Content-Type", "Content-Length"});
    up.compressed_bytes = req.body.size();
    // A body under 50 bytes or an empty signature text leaves signature_ok false.
    if (req.body.size() >= 50 && !signature_text.empty()) {
      const std::string expect = sec::md5_hex(req.body.substr(0, 50) + signature_text);
      auto it = up.query.find("sign");
      up.signature_ok = it != up.query.end() && it->second == expect;
    }
    std::optional<std::string> doc_text = platform::foundation::gzip_decompress(req.body, std::size_t(64) << 20);
    if (!doc_text) return up;
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object test below
    // turns away. That test and the contains checks must come before the lookups, because [] on a
    // const document needs the key to exist.
    const nlohmann::json doc = nlohmann::json::parse(*doc_text, nullptr, false);
    if (!doc.is_object() || !doc.contains("pinfo") || !doc["pinfo"].is_string() || !doc.contains("els") ||
        !doc["els"].is_array())
      return up;
    up.document_ok = true;
    if (key) up.header = decrypt_payload(*key, doc["pinfo"].get<std::string>());
    // Adds one entry per element, empty if it fails, so positions match those in "els".
    for (const auto& el : doc["els"]) {
      std::optional<std::string> body;
      if (key && el.is_object() && el.contains("log") && el["log"].is_string()) {
        const std::string text = el["log"].get<std::string>();
        // Requires text before the suffix: "abcd||1" passes on "abcd", while "||1" alone is
        // refused.
        if (text.size() > 3 && text.compare(text.size() - 3, 3, "||1") == 0)
          body = decrypt_payload(*key, std::string_view(text).substr(0, text.size() - 3));
      }
      up.entries.push_back(std::move(body));
    }
    return up;
  }
};

// Routes are registered before the port is bound and the thread started, so the first request
// already finds them. The handlers capture `this`, which stays valid because the class can be
// neither copied nor moved. If the key cannot be read the server still starts, but running() is
// false.
sample_log_service::sample_log_service(std::string private_key_pem, std::string signature_text)
    : m(std::make_unique<impl>()) {
  m->key = sec::rsa_private_key::from_pem(private_key_pem);
  m->signature_text = std::move(signature_text);
  // Serves both configuration paths; the recorded path tells them apart.
  auto on_manifest = [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->manifests.push_back({req.path, Query(req), Headers(req, {"platinfo", "User-Agent", "logversion"})});
    res.set_content(m->manifest(), "application/json");
  };
  m->server.Get("/v3/config/resource", on_manifest);
  m->server.Get("/v3/config/version", on_manifest);
  m->server.Post("/ws/log/upload", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(m->mutex);
    // The request ends with the handler, so the parts that receive reads are copied: params,
    // headers and body.
    httplib::Request copy;
    copy.params = req.params;
    copy.headers = req.headers;
    copy.body = req.body;
    m->raw_uploads.push_back(std::move(copy));
    res.status = m->upload_status;
    res.set_content(m->upload_body, "application/json");
  });
  m->port = m->server.bind_to_any_port("127.0.0.1");
  // The port is known before the thread starts, so base() is right as soon as the constructor
  // returns. If binding fails, no thread is made.
  if (m->port > 0) m->thread = std::thread([this] { m->server.listen_after_bind(); });
  // Requests made before the loop runs wait in the socket's backlog, but
  // callers expect a server that answers: wait (bounded) until it listens.
  for (int i = 0; m->port > 0 && !m->server.is_running() && i < 100000; ++i) std::this_thread::yield();
}

sample_log_service::~sample_log_service() {
  // Stopping makes the listening call return. The join must follow before impl goes, since
  // destroying a joinable std::thread ends the program.
  m->server.stop();
  if (m->thread.joinable()) m->thread.join();
}

bool sample_log_service::running() const { return m->port > 0 && m->key.has_value(); }
std::string sample_log_service::base() const { return "http://127.0.0.1:" + std::to_string(m->port); }
std::string sample_log_service::manifest_address() const { return base() + "/v3/config"; }
std::string sample_log_service::upload_address() const { return base() + "/ws/log/upload"; }

// Takes effect from the next manifest request, but shows only while no whole reply body is set.
void sample_log_service::set_upload_switches(std::string ex_isupload, std::string com_isupload) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->ex = std::move(ex_isupload);
  m->com = std::move(com_isupload);
}

void sample_log_service::set_manifest_reply(std::optional<std::string> body) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->manifest_body = std::move(body);
}

void sample_log_service::set_traffic_url(std::string url) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->traffic = std::move(url);
}

void sample_log_service::set_upload_reply(int status, std::string body) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->upload_status = status;
  m->upload_body = std::move(body);
}

// Opens just the uploads that came in since the last call: with three stored and two opened, only
// index 2 is decrypted. The lock is held meanwhile, so handlers wait, and the caller gets its own
// copy.
std::vector<log_upload> sample_log_service::uploads() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  while (m->uploads.size() < m->raw_uploads.size()) m->uploads.push_back(m->receive(m->raw_uploads[m->uploads.size()]));
  return m->uploads;
}

// Counts stored requests without opening them, so polling costs no decryption and uploads that
// will fail to open count too.
std::size_t sample_log_service::upload_count() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->raw_uploads.size();
}

std::vector<manifest_request> sample_log_service::manifest_requests() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->manifests;
}

}  // namespace vexa_tools
