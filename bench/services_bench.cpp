// Map kit services: the encryption of one 2 KB log entry (encryptForSource)
// beside the same steps written directly on libcrypto and zlib, and 1,000
// error entries stored and uploaded to the sample log service on
// 127.0.0.1. The error folder keeps at most 200 files, so the 1,000 entries
// go in five rounds of 200 stored, then uploaded and removed.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bench_ratio_reporter.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/qv_statistics.hpp"
#include "platform/net/reachability.hpp"
#include "platform/security/keychain.hpp"
#include "tools/log_service/sample_log_service.hpp"

namespace {

namespace fs = std::filesystem;

// A 2 KB entry body of the form the store encrypts, fixed content.
std::string EntryText() {
  // The loop adds whole frames until there are at least 1,900 characters and the return cuts off
  // the surplus, so the detail is 1,900 characters long on every call. Both encryption cases take
  // their input from here and so work on the same bytes.
  std::string detail;
  for (int i = 0; detail.size() < 1900; ++i) detail += "frame " + std::to_string(i) + " QVMapView::render() + 0x1c; ";
  return "\"nt\":\"1\",\"np\":\"Other\",\"timestamp\":\"1797565237443\",\"et\":\"error\",\"classname\":\"LOCATION_FAILED_ERROR\",\"detail\":\"" +
         detail.substr(0, 1900) + "\"";
}

// The text is fetched on the first call and kept for the life of the process, so the reference
// stays valid. It holds a base64 certificate, which the direct case parses, and not a bare key.
const std::string& CertificateText() {
  static const std::string text = QVResources::publicKey();
  return text;
}

// The text is built ahead of the loop, so only the encryption is timed. A result that tests false
// turns the run into an error, so the time of a failed call is not reported as a measurement.
void BM_EncryptEntry_Vexa(benchmark::State& state) {
  const std::string text = EntryText();
  for (auto _ : state) {
    auto payload = QVStatistics::encryptForSource(text);
    if (!payload) state.SkipWithError("encryption failed");
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncryptEntry_Vexa)->Unit(benchmark::kMicrosecond);

// The same steps straight on the libraries: a fresh key, RSA PKCS#1 v1.5
// with the certificate's key, AES-256-CBC, gzip, base64.
void BM_EncryptEntry_Direct(benchmark::State& state) {
  const std::string text = EntryText();
  static const unsigned char iv[16] = {0xd4, 0xf0, 0xa9, 0x3c, 0x58, 0xe2, 0xb7, 0x16,
                                       0x0c, 0x9d, 0x3e, 0x4a, 0x7f, 0x2b, 0x8c, 0x05};
  // The certificate's key is read once, as encryptForSource keeps it.
  const std::string& cert_b64 = CertificateText();
  std::string der((cert_b64.size() / 4) * 3, '\0');
  const int der_len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                      reinterpret_cast<const unsigned char*>(cert_b64.data()),
                                      static_cast<int>(cert_b64.size()));
  // EVP_DecodeBlock counts padding as zero bytes, so the number of trailing '=' signs is taken
  // off. With 8 characters ending in one '=', the last other character is at index 6, 8 - 6 - 1
  // gives 1, and the 6 decoded bytes shrink to 5.
  der.resize(static_cast<std::size_t>(der_len) - (cert_b64.size() - cert_b64.find_last_not_of('=') - 1));
  // d2i_X509 moves the pointer it is given past what it parsed, so it needs a variable of its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // X509_get_pubkey returns its own reference, so the certificate can go at once while the key
  // serves all iterations and is freed after the loop.
  EVP_PKEY* pub = X509_get_pubkey(cert);
  X509_free(cert);
  for (auto _ : state) {
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pub, nullptr);
    EVP_PKEY_encrypt_init(pctx);
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    // One buffer takes the wrapped key and then the ciphertext, so no copy is needed to join them.
    // CBC padding adds 1 to 16 bytes, which the last 16 cover.
    std::string joined(128 + text.size() + 16, '\0');
    // Going in, this is the room for the wrapped key; EVP_PKEY_encrypt sets it to the length
    // written, and the ciphertext starts right behind.
    std::size_t wrapped = 128;
    EVP_PKEY_encrypt(pctx, reinterpret_cast<unsigned char*>(joined.data()), &wrapped, key, sizeof key);
    EVP_PKEY_CTX_free(pctx);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv);
    int n = 0, tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(joined.data()) + wrapped;
    EVP_EncryptUpdate(c, out, &n, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(c, out + n, &tail);
    EVP_CIPHER_CTX_free(c);
    // The update call writes whole blocks and the final call the padded last one. A text of 2,000
    // bytes gives 2,000 and then 16, so behind a 128-byte wrapped key the buffer is cut to 2,144.
    joined.resize(wrapped + static_cast<std::size_t>(n + tail));
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest output a single pass can need, so one deflate call with
    // Z_FINISH is enough.
    std::string packed(deflateBound(&z, static_cast<uLong>(joined.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(joined.data());
    z.avail_in = static_cast<uInt>(joined.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte; its return value
    // leaves the zero out, so the resize drops it. 100 packed bytes need 4 * 34 = 136 characters
    // plus that one.
    std::string b64(4 * ((packed.size() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                        reinterpret_cast<const unsigned char*>(packed.data()),
                                                        static_cast<int>(packed.size()))));
    benchmark::DoNotOptimize(b64);
  }
  EVP_PKEY_free(pub);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncryptEntry_Direct)->Unit(benchmark::kMicrosecond);

// 1,000 error entries (five rounds of 200) stored and uploaded; the time of
// one iteration is the whole thousand.
void BM_StoreAndUpload1000Errors(benchmark::State& state) {
  // The process id keeps runs at the same time apart. Keychain and caches both lie under this
  // folder, so removing it at the end clears both.
  const fs::path folder = fs::temp_directory_path() / ("vexa_services_bench." + std::to_string(::getpid()));
  platform::security::keychain::set_folder(folder / "keychain");
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  // The service and the store get the same signature text, and the store takes its upload address
  // from this object, which has to outlive the last upload.
  vexa_tools::sample_log_service service(
      vexa_tools::read_text_file(vexa_tools::build_log_service_key_file()).value_or(""), "B3nchSig");
  QVMapServices::sharedServices().setApiKey("bench-key");
  QVMapServices::sharedServices().setManifestServerAddress(service.manifest_address());
  QVAnalytics& store = QVAnalytics::sharedInstance();
  store.setCachesFolder(folder / "caches");
  store.setLogServerAddress(service.upload_address());
  store.setSignatureText("B3nchSig");
  store.setLogEnabled(true);
  const int rounds = bench_support::SmokeRun() ? 1 : 5;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < 200; ++i)
        store.logInfo("entry " + std::to_string(round * 200 + i), kQVAnalyticsLocationFailedError,
                      QVAnalyticsLogTypeError);
      store.uploadLogWithType(QVAnalyticsLogTypeError);
      // The next round must not start while the folder still holds this round's 200 files, which
      // already fill it to its limit.
      store.waitUntilIdle(std::chrono::seconds(60));
    }
  }
  const auto uploads = service.uploads();
  std::size_t entries = 0;
  for (const auto& up : uploads) entries += up.entries.size();
  // Nothing may be left in the store, and the service must have received every entry: three
  // iterations of five rounds make 3 * 5 * 200 = 3,000.
  if (store.countOfLogsWithType(QVAnalyticsLogTypeError) != 0 || entries != static_cast<std::size_t>(state.iterations()) * static_cast<std::size_t>(rounds) * 200u)
    state.SkipWithError("not every entry went up");
  state.counters["entries"] = static_cast<double>(rounds * 200);
  QVServicesAccess::resetForTesting(store);
  platform::security::keychain::set_folder(std::nullopt);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
// The iteration count is fixed because each iteration is long, and wall time is used so that
// waiting for the uploads counts too.
BENCHMARK(BM_StoreAndUpload1000Errors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::SmokeRun() ? 1 : 3);

class ServicesReporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = m_times.find("BM_EncryptEntry_Vexa");
    auto direct = m_times.find("BM_EncryptEntry_Direct");
    if (ours != m_times.end() && direct != m_times.end() && direct->second > 0)
      std::printf("\nencryptForSource / direct libcrypto+zlib time per 2 KB entry: %.2f (goal: at most 1.1)\n",
                  ours->second / direct->second);
    // The library appends the iteration count and the real-time mark to this case's name, so it is
    // found by its prefix; an exact look-up would miss it.
    for (const auto& [name, t] : m_times)
      if (name.rfind("BM_StoreAndUpload1000Errors", 0) == 0)
        std::printf("1,000 error entries stored and uploaded: %.0f ms (goal: under 1000)\n", t);
  }
};

}  // namespace

// BENCHMARK_MAIN would run with the default reporter, so main is written out to pass this one.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ServicesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
