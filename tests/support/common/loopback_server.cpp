#include "tests/support/common/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/common/wait_until.hpp"

namespace test_support {

loopback_server::loopback_server(const routes& add_routes) : m_server(std::make_unique<httplib::Server>()) {
  begin(add_routes);
}

loopback_server::loopback_server(const routes& add_routes, const tls_files& tls)
    : m_server(std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str())), m_tls(true) {
  if (!m_server->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
  begin(add_routes);
}

void loopback_server::begin(const routes& add_routes) {
  // Runs before routing, so requests that match no route are counted too. Unhandled passes the
  // request on to the routes.
  m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_hits;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  add_routes(*m_server, *this);
  // Binding happens before the thread starts, so the port is known and fixed by the time anything
  // listens on it.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("loopback server could not bind");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // The destructor does not run when a constructor throws, and destroying a thread that is still
  // joinable would end the process. The thread is therefore stopped and joined here before the
  // exception leaves.
  if (!wait_until([this] { return m_server->is_running(); })) {
    m_server->stop();
    m_thread.join();
    throw std::runtime_error("loopback server did not start");
  }
}

loopback_server::~loopback_server() {
  // Handlers blocked in hold() must be let go first, as the join would otherwise wait until their
  // bounds ran out.
  release();
  m_server->stop();
  m_thread.join();
}

std::string loopback_server::url(const std::string& path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

// Called from a route handler to keep its request open; true when released, false when the bound
// ran out. The mutex is given up during the wait, so several handlers can be inside together: two
// at once make the peak 2, and it stays 2 after both have left. A call that comes after the
// release returns true at once.
bool loopback_server::hold(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_holding;
  if (m_holding > m_peak) m_peak = m_holding;
  const bool released = m_released_cv.wait_for(lock, bound, [this] { return m_released; });
  --m_holding;
  return released;
}

void loopback_server::release() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
  }
  m_released_cv.notify_all();
}

int loopback_server::holding() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_holding;
}

int loopback_server::peak_holding() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

int loopback_server::hits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hits;
}

// The socket is bound but never listens, so connections to it are refused, and holding it keeps
// others from being given the port. Port 0 lets the system choose; getsockname() tells which one
// it was.
refusing_port::refusing_port() {
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("could not bind a refusing port");
  m_port = ntohs(addr.sin_port);
}

refusing_port::~refusing_port() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

struct key_free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct cert_free {
  void operator()(X509* c) const { X509_free(c); }
};
struct ext_free {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct file_close {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext()
// stores a copy, so the extension made here is still freed by its owner.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ext_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) throw std::runtime_error("certificate extension refused");
}

}  // namespace

tls_files make_self_signed(const std::string& folder, const std::string& subject_alt_name) {
  std::unique_ptr<EVP_PKEY, key_free> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, cert_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("certificate set-up failed");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago, which leaves room for small clock differences, until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("loopback test"), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, subject_alt_name.c_str());
  // The signature covers the names, dates, key and extensions, so signing has to come after all of
  // them are set.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("certificate signing failed");

  tls_files files{folder + "/cert.pem", folder + "/key.pem"};
  std::unique_ptr<FILE, file_close> c(std::fopen(files.cert.c_str(), "wb"));
  std::unique_ptr<FILE, file_close> k(std::fopen(files.key.c_str(), "wb"));
  // Both files are closed when their owners go out of scope, so the PEM text has been flushed
  // before the caller gets the paths.
  if (!c || !k || PEM_write_X509(c.get(), cert.get()) != 1 ||
      PEM_write_PrivateKey(k.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("certificate files could not be written");
  return files;
}

}  // namespace test_support
