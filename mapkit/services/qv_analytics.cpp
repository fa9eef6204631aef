/*
 * Records events, errors and crashes as encrypted entries in per-type folders, and uploads the
 * stored files when the manifest allows it. An entry is built in logInfo; events and errors then
 * pass through a serial queue to writeFile, while a crash is written on the calling thread. An
 * upload reads the files back on that queue, asks the manifest, sends one signed document from an
 * operation queue, and posts the removal of exactly those files if the reply accepts them. m_mutex
 * guards settings, pending events and counters, and m_fileMutex guards the files. Neither can be
 * locked twice by one thread, so code that holds m_mutex must not call the getters or path
 * methods, which take it themselves.
 */
#include "mapkit/services/qv_analytics.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "mapkit/services/qv_data_downloader.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_statistics.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/dispatch/serial_queue.hpp"
#include "platform/foundation/gzip.hpp"
#include "platform/foundation/keyed_archive.hpp"
#include "platform/net/http_session.hpp"
#include "platform/security/crypto.hpp"
#include "platform/foundation/fd_io.hpp"

namespace fs = std::filesystem;
namespace net = platform::net;
using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;

// Indexed by QVAnalyticsLogType, so the order must match the enum. The names are also the folder
// names on disk and the "et" value of an entry: renaming one would leave files already stored
// under the old name unread.
const char* const QVAnalyticsTypeNames[4] = {"unknown", "event", "error", "crash"};

namespace {

constexpr const char* kDefaultLogServer = "https://log.vexa.invalid/ws/log/upload";
// writeFile refuses only when the count is above the limit, so 199 lets a folder grow to 200
// files, and the crash limit of 9 lets it grow to 10.
constexpr std::size_t kErrorFileLimit = 199;
constexpr std::size_t kCrashFileLimit = 9;
// Events wait in memory until this many have gathered; the tenth one triggers the write.
constexpr std::size_t kEventBatch = 10;
// Bounds on what a stored file may hold: the store writes batches of 10.
constexpr std::size_t kMaxLogFileBytes = std::size_t(4) << 20;
// Caps the "count" read from a stored file, so a damaged value cannot drive a huge loop in
// logsFromFileBytes.
constexpr std::int64_t kMaxBatchEntries = 1000;

// Matched as plain substrings of the reason and of the stack lines, so a longer class name that
// contains one of these also counts.
const char* const kCrashFilter[] = {"QVMapView",   "QVStatistics",           "QVMapServices",
                                    "QVMapTiledLayerView", "QVOverlayContainerView", "VexaSearch"};
const std::vector<std::string> kHeaderKeys = {"platform", "pkg",        "model",   "appname", "appversion", "sysversion",
                                              "sim",      "sdkversion", "product", "edition", "diu"};

// The store's own state that the terminate handler reads, kept outside the
// store's locks so that a crash inside one of them cannot deadlock.
std::atomic<std::terminate_handler> g_previous_handler{nullptr};
// False once the store is being destroyed at the end of the process: a
// manifest reply that arrives then (the manifest's queue may outlive the
// store) is dropped instead of reaching it.
std::atomic<bool> g_store_alive{false};

// The wall clock in milliseconds, used both as an entry's timestamp and as the base of its file
// name. It can repeat or step back, so a file name needs more than this to be unique.
std::string MillisecondsText() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return std::to_string(ms);
}

// Compact JSON. Bytes that are not valid UTF-8 are replaced instead of making dump() throw, which
// matters because details and exception texts can hold arbitrary bytes.
std::string Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A value that cannot be encoded becomes empty, so its query key is still sent.
std::string QueryValue(const std::string& v) { return QVStatistics::urlEncodeForKey(v).value_or(""); }

// A leading dot marks the temporaries of writeFile; hiding them here keeps unfinished files out of
// both the listing and the count.
bool IsLogFileName(const std::string& name) { return !name.empty() && name.front() != '.'; }

// "<ms>" or "<ms>_<n>" sort by time, then suffix; other names after them.
bool FileOrder(const fs::path& a, const fs::path& b) {
  // Builds a tuple that compares numeric names first. For "1700000000000_2" it is (false,
  // 1700000000000, 2, name), which sorts before the same time with suffix 10, while a plain text
  // comparison would put "_10" before "_2".
  auto key = [](const std::string& n) {
    const std::size_t us = n.find('_');
    const std::string head = n.substr(0, us);
    // At most 18 digits, which fit a long long, so stoll cannot throw for a strange file name.
    const bool numeric = !head.empty() && head.size() < 19 &&
                         std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
    long long t = numeric ? std::stoll(head) : 0;
    long long s = 0;
    if (numeric && us != std::string::npos) {
      const std::string tail = n.substr(us + 1);
      if (!tail.empty() && tail.size() < 10 &&
          std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
        s = std::stoll(tail);
    }
    // The full name comes last as a tie-breaker, so two different names never compare equal, for
    // example "5" and "5_x", which both give time 5 and suffix 0.
    return std::make_tuple(!numeric, t, s, n);
  };
  return key(a.filename().string()) < key(b.filename().string());
}

// The error code form of the iterator gives an empty range for a folder that does not exist yet,
// so a type without entries reads as an empty list.
std::vector<fs::path> LogFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2) && IsLogFileName(e.path().filename().string())) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end(), FileOrder);
  return out;
}

// The same count without sorting (the limit checks of every write).
std::size_t CountLogFiles(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2) && IsLogFileName(e.path().filename().string())) ++n;
  }
  return n;
}

std::optional<std::string> ReadSmallFile(const fs::path& p) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so reading stays with files
  // that lie in the folder itself.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data came; the read is tried again instead of
    // being taken for the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Stops soon after the bound is passed, so memory use stays limited even for a file that is
    // still growing. The result is then none, and readLogsLocked removes such a file as damaged.
    if (out.size() > kMaxLogFileBytes) break;
  }
  ::close(fd);
  if (out.size() > kMaxLogFileBytes) return std::nullopt;
  return out;
}

std::string Demangle(const char* name) {
  int status = 0;
  // The buffer comes from malloc and belongs to the caller, hence the free below; on failure it is
  // null, which free accepts, and the raw name is returned.
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

// The call stack of the calling thread, one line per frame, with C++ names
// demangled ("program(Class::method()+0x1c) [0x55d0c0de]").
std::vector<std::string> CallStack() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // One malloc block holds the array and all its strings, so only the array is freed, and the
  // strings must be copied before that.
  char** symbols = ::backtrace_symbols(frames, n);
  std::vector<std::string> out;
  if (!symbols) return out;
  for (int i = 0; i < n; ++i) {
    std::string line = symbols[i];
    const std::size_t open = line.find('(');
    const std::size_t plus = line.find('+', open == std::string::npos ? 0 : open);
    // Needs at least one character between "(" and "+". In "app(_ZN3Foo3barEv+0x1c)" the part
    // between them becomes "Foo::bar()"; "app(+0x1c)" has no symbol and stays as it is.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string mangled = line.substr(open + 1, plus - open - 1);
      line = line.substr(0, open + 1) + Demangle(mangled.c_str()) + line.substr(plus);
    }
    out.push_back(std::move(line));
  }
  std::free(symbols);
  return out;
}

// Accepts an environment value only when it is an absolute path; a relative one would make the log
// folder depend on the working directory. Without a usable variable the logs go to the temporary
// folder.
fs::path DefaultCachesFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache";
  return fs::temp_directory_path();
}

// Lets a plain function be queued on the operation queue, which takes operation objects.
class FunctionOperation : public platform::dispatch::operation {
 public:
  explicit FunctionOperation(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void start() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

}  // namespace

QVAnalytics& QVAnalytics::sharedInstance() {
  static QVAnalytics instance;
  return instance;
}

// Clears the flag first, so a manifest reply that comes later turns back before it touches a
// member.
QVAnalytics::~QVAnalytics() {
  g_store_alive.store(false);
  // Uploads first: a finished upload posts its clean-up to the queue.
  m_uploads.reset();
  m_queue.reset();
}

QVAnalytics::QVAnalytics()
    : m_serverAddress(kDefaultLogServer),
      m_caches(DefaultCachesFolder()),
      m_queue(std::make_unique<platform::dispatch::serial_queue>("telvoran.analyticsQueue")),
      m_uploads(std::make_unique<platform::dispatch::operation_queue>(2, "analyticsUpload")) {
  g_store_alive.store(true);
}

// Counts the task before it is queued, so waitUntilIdle cannot see zero while work is still on its
// way. The lock is not held while the task runs, because tasks take m_mutex themselves.
void QVAnalytics::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_busy;
  }
  m_queue->post([this, task = std::move(task)] {
    task();
    // Taken only after the task has ended; the count drops and the waiters wake under the same
    // lock their predicate is checked with.
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_busy;
    m_idle.notify_all();
  });
}

// Runs the task on the queue and returns when it is done, after everything posted earlier. The
// caller must not hold m_mutex or m_fileMutex, since the tasks ahead of it may need them.
void QVAnalytics::sync(const std::function<void()>& task) {
  // On the queue's own thread the task runs in place: waiting for a task queued behind the current
  // one would never end.
  if (m_queue->is_current()) {
    task();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // Capturing by reference works because the caller's frame stays alive until set_value has been
  // called.
  post([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

// ---- settings ----

void QVAnalytics::setLogEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logEnabled = enabled;
}

bool QVAnalytics::isLogEnabled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logEnabled;
}

void QVAnalytics::setCrashReportEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A repeated call must change nothing: installing the handler twice would store crashHandler as
  // its own predecessor, and a crash would then call it again and again.
  if (m_crashReportEnabled == enabled) return;
  m_crashReportEnabled = enabled;
  if (enabled) {
    g_previous_handler.store(std::set_terminate(&QVAnalytics::crashHandler));
  } else {
    // Puts back the handler that was remembered when reporting was switched on and clears the
    // remembered one.
    std::set_terminate(g_previous_handler.exchange(nullptr));
  }
}

bool QVAnalytics::isCrashReportEnabled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_crashReportEnabled;
}

// Generates a getter and a setter that both lock m_mutex. The getter returns a copy, so no caller
// keeps a reference to a string another thread may be changing.
#define VX_TEXT_PROPERTY(getter, setter, field)   \
  std::string QVAnalytics::getter() const {       \
    std::lock_guard<std::mutex> lock(m_mutex);    \
    return field;                                 \
  }                                               \
  void QVAnalytics::setter(const std::string& v) { \
    std::lock_guard<std::mutex> lock(m_mutex);    \
    field = v;                                    \
  }
VX_TEXT_PROPERTY(product, setProduct, m_product)
VX_TEXT_PROPERTY(logtype, setLogtype, m_logtype)
VX_TEXT_PROPERTY(platform, setPlatform, m_platform)
VX_TEXT_PROPERTY(channel, setChannel, m_channel)
VX_TEXT_PROPERTY(logServerAddress, setLogServerAddress, m_serverAddress)
#undef VX_TEXT_PROPERTY

std::string QVAnalytics::signvalue() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_signvalue;
}

void QVAnalytics::setSignatureText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signatureText = text;
}

// Forgets which folders were swept, so the type folders under the new location get their own sweep
// on first use.
void QVAnalytics::setCachesFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_caches = folder;
  m_swept.clear();
}

// An empty subdir gives the root above all type folders, which is what clearAllLogs removes.
fs::path QVAnalytics::logPathWithSubDir(const std::string& subdir) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_caches / "QVAnalyticsLog" / subdir;
}

fs::path QVAnalytics::logPathWithType(unsigned type) const { return logPathWithSubDir(nameWithLogType(type)); }

// A type above 3 falls back to index 0, "unknown", so the array is never read past its end.
const char* QVAnalytics::nameWithLogType(unsigned type) { return QVAnalyticsTypeNames[type <= 3 ? type : 0]; }

// Counts files, not entries: an event file can hold 10 of them. It runs on the calling thread
// without waiting for the queue, so writes still queued are not included.
std::size_t QVAnalytics::countOfLogsWithType(unsigned type) const { return CountLogFiles(logPathWithType(type)); }

// ---- recording ----

std::string QVAnalytics::logStringWithDictionary(const InfoList& dictionary, bool encrypted, bool appendComma) {
  if (dictionary.empty()) return {};
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [k, v] : dictionary) object[k] = v;
  std::string text = Dump(object);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
    if (appendComma) text += ',';
  }
  if (encrypted && !text.empty()) text = QVStatistics::encryptForSource(text).value_or("");
  return text;
}

// Builds and encrypts the entry on the calling thread, so its timestamp is the time of the call
// and not of the write. What happens next depends on the type: a crash is written at once, an
// event joins the pending batch, and an error is posted as a file of its own.
void QVAnalytics::logInfo(const std::string& detail, const std::string& name, unsigned type) {
  if (type == QVAnalyticsLogTypeUnknown || type > QVAnalyticsLogTypeCrash) return;
  // Crash entries do not depend on the logging switch; setCrashReportEnabled governs them through
  // the handler instead.
  if (type != QVAnalyticsLogTypeCrash && !isLogEnabled()) return;
  const QVStatistics& info = QVStatistics::sharedStatistics();
  const InfoList body = {{"nt", info.ant()},          {"np", info.np()},       {"timestamp", MillisecondsText()},
                         {"et", nameWithLogType(type)}, {"classname", name}, {"detail", detail}};
  const std::string encrypted = logStringWithDictionary(body, true, false);
  // An entry that could not be encrypted is dropped: it is never stored in
  // the clear, and an entry without its payload would be of no use.
  if (encrypted.empty()) return;
  std::string entry = encrypted + "||1";

  if (type == QVAnalyticsLogTypeCrash) {
    keyed_archiver a;
    a.encode_string("log", entry);
    // Bounded wait for the file lock: the crash may have happened inside a
    // queue task of this very thread, which holds it.
    bool locked = false;
    // Gives up after 200 tries and writes without the lock. That cannot overwrite another entry,
    // because writeFile links to a name that does not exist yet.
    for (int i = 0; i < 200 && !(locked = m_fileMutex.try_lock()); ++i) std::this_thread::yield();
    writeFile(type, a.bytes(), kCrashFileLimit);
    if (locked) m_fileMutex.unlock();
    return;
  }
  if (type == QVAnalyticsLogTypeEvent) {
    post([this, entry = std::move(entry)] {
      std::vector<std::string> batch;
      {
        // The full batch is swapped out under the lock but written after it is released:
        // writeEvents reaches logPathWithType, which locks m_mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingEvents.push_back(entry);
        if (m_pendingEvents.size() >= kEventBatch) batch.swap(m_pendingEvents);
      }
      if (batch.empty()) return;
      writeEvents(batch);
    });
    return;
  }
  post([this, entry = std::move(entry)] {
    keyed_archiver a;
    a.encode_string("log", entry);
    std::lock_guard<std::mutex> lock(m_fileMutex);
    writeFile(QVAnalyticsLogTypeError, a.bytes(), kErrorFileLimit);
  });
}

// One event file: the count and each entry under its index.
void QVAnalytics::writeEvents(const std::vector<std::string>& batch) {
  keyed_archiver a;
  a.encode_integer("count", static_cast<std::int64_t>(batch.size()));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    keyed_archiver e;
    e.encode_string("log", batch[i]);
    a.encode_object(std::to_string(i), e);
  }
  std::lock_guard<std::mutex> lock(m_fileMutex);
  // A limit of 0 switches the count check off, so event files are not capped.
  writeFile(QVAnalyticsLogTypeEvent, a.bytes(), 0);
}

// Removes the temporaries of `dir` that no writer holds: a writer locks its
// temporary before the name shows and keeps the lock until it is gone, and
// the lock goes with the process, so one whose lock can be taken was left by
// a killed write.
namespace {
// Safe to run beside a live writer because of the lock test: the writer's lock makes the
// non-blocking flock fail, and its temporary stays.
void SweepLeftTemporaries(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // Only dot names that contain ".tmp" and are longer than that suffix alone qualify, so other
    // hidden files are left alone.
    if (IsLogFileName(name) || name.size() < 5 || name.find(".tmp") == std::string::npos) continue;
    // O_NONBLOCK keeps the open from hanging on a named pipe; the fstat check below then passes
    // over whatever is not a regular file.
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(e.path().c_str());
    ::close(fd);
  }
}
}  // namespace

// insert() reports true only the first time a folder is seen, so the directory is scanned once.
// The scan runs under m_mutex, so a second caller cannot go on before it is finished.
void QVAnalytics::sweepOnce(const fs::path& dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_swept.insert(dir).second) SweepLeftTemporaries(dir);
}

// Writes the bytes to a locked temporary and then links it under its final name, so readers see a
// complete file or none. Returns false when nothing was stored; a full folder is refused quietly,
// the other failures go through writeFailed.
bool QVAnalytics::writeFile(unsigned type, const std::string& bytes, std::size_t limit) {
  const fs::path dir = logPathWithType(type);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return writeFailed(dir, "the folder cannot be made");
  sweepOnce(dir);
  if (limit && CountLogFiles(dir) > limit) return false;
  static std::atomic<unsigned> counter{0};
  const std::string base = MillisecondsText();
  platform::foundation::locked_new_file tmp;
  // The leading dot hides the temporary from IsLogFileName, and the process id and counter keep
  // apart writers that start in the same millisecond, whether threads or processes.
  if (!tmp.create(dir, "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp",
                  0600)) {
    return writeFailed(dir, std::strerror(errno));
  }
  int error = 0;
  if (!platform::foundation::write_all(tmp.fd(), bytes.data(), bytes.size(), &error)) {
    return writeFailed(dir, std::strerror(error));
  }
  // link() refuses a name that exists, so a file written in the same
  // millisecond takes the next suffix instead of replacing the other.
  bool linked = false;
  for (int n = 0; n < 10000; ++n) {
    // With base "1700000000000" taken, the next names tried are "1700000000000_1", then "_2" and
    // so on, which FileOrder sorts in the same sequence.
    const fs::path target = dir / (n == 0 ? base : base + "_" + std::to_string(n));
    if (tmp.link_to(target)) {
      linked = true;
      break;
    }
    // Only a taken name is worth another try; another error, such as a full disk, would come back
    // for every suffix.
    if (errno != EEXIST) break;
  }
  // Saved before tmp.close(), whose own system calls may change errno.
  const int link_error = errno;
  tmp.close();
  if (!linked) return writeFailed(dir, std::strerror(link_error));
  m_writeFailureLogged.store(false);
  return true;
}

bool QVAnalytics::writeFailed(const fs::path& dir, const char* why) {
  // Once, not for every entry a full disk drops; again after a write went
  // through.
  if (!m_writeFailureLogged.exchange(true)) {
    mapkit::SystemLog("QVAnalytics: log entries are dropped, a file cannot be written in " + dir.string() + " (" + why +
                      "); further drops are not logged until a write succeeds");
  }
  return false;
}

// The swap runs as a queue task, so events recorded before this call have already joined the list.
// The empty sync then waits behind that task, so the write has been tried when the call returns.
void QVAnalytics::saveTempEvents() {
  post([this] {
    std::vector<std::string> batch;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      batch.swap(m_pendingEvents);
    }
    if (batch.empty()) return;
    writeEvents(batch);
  });
  sync([] {});
}

std::size_t QVAnalytics::pendingEventCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingEvents.size();
}

// ---- reading ----

std::optional<std::vector<std::string>> QVAnalytics::logsFromFileBytes(std::string_view bytes) {
  std::optional<keyed_unarchiver> archive = keyed_unarchiver::open(bytes);
  if (!archive) return std::nullopt;
  std::vector<std::string> out;
  if (archive->contains("log")) {
    if (std::optional<std::string> text = archive->decode_string("log")) out.push_back(std::move(*text));
    return out;
  }
  if (archive->contains("count")) {
    // A negative count becomes 0 and one above 1000 becomes 1000. Indexes with no readable entry
    // are passed over, so one bad entry does not cost the rest of the batch.
    const std::int64_t count = std::clamp<std::int64_t>(archive->decode_integer("count"), 0, kMaxBatchEntries);
    for (std::int64_t i = 0; i < count; ++i) {
      std::optional<keyed_unarchiver> entry = archive->decode_object(std::to_string(i));
      if (!entry) continue;
      if (std::optional<std::string> text = entry->decode_string("log")) out.push_back(std::move(*text));
    }
  }
  return out;
}

// The caller must hold m_fileMutex. Returns the entries together with the files they came from, so
// that an accepted upload can remove just those files.
QVAnalytics::ReadLogs QVAnalytics::readLogsLocked(unsigned type) {
  ReadLogs out;
  sweepOnce(logPathWithType(type));
  for (const fs::path& file : LogFiles(logPathWithType(type))) {
    std::optional<std::string> bytes = ReadSmallFile(file);
    std::optional<std::vector<std::string>> entries = bytes ? logsFromFileBytes(*bytes) : std::nullopt;
    if (!entries) {
      // A damaged file goes alone; the others are still good.
      std::error_code ec;
      fs::remove(file, ec);
      continue;
    }
    out.entries.insert(out.entries.end(), entries->begin(), entries->end());
    out.files.push_back(file);
  }
  return out;
}

std::vector<std::string> QVAnalytics::logsWithType(unsigned type) {
  ReadLogs logs;
  // Reading on the queue means that writes posted before this call are on disk and appear in the
  // result.
  sync([&] {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    logs = readLogsLocked(type);
  });
  return logs.entries;
}

// Returns before the folder is gone. Entries posted earlier are removed with it, entries posted
// later create it anew, and events still pending in memory are not touched.
void QVAnalytics::clearLogWithType(unsigned type) {
  post([this, type] {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    std::error_code ec;
    fs::remove_all(logPathWithType(type), ec);
  });
}

void QVAnalytics::clearAllLogs() {
  post([this] {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    std::error_code ec;
    fs::remove_all(logPathWithSubDir(""), ec);
  });
}

// ---- upload ----

std::string QVAnalytics::headerInfo() const {
  InfoList header = QVStatistics::sharedStatistics().infoDictionaryWithKeys(kHeaderKeys).value_or(InfoList{});
  header.emplace_back("key", QVMapServices::sharedServices().apiKey());
  return logStringWithDictionary(header, true, true);
}

std::optional<std::string> QVAnalytics::JSONLogWithLogs(const std::vector<std::string>& logs) const {
  const std::string header = headerInfo();
  if (header.empty()) return std::nullopt;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["pinfo"] = header;
  nlohmann::ordered_json els = nlohmann::ordered_json::array();
  // The double braces build an object and not an array: the entry "x" becomes {"log":"x"}.
  for (const std::string& text : logs) els.push_back(nlohmann::ordered_json{{"log", text}});
  doc["els"] = std::move(els);
  return Dump(doc);
}

bool QVAnalytics::isUploadAllowed(const QVMapManifest::Result& result, unsigned type) {
  std::optional<std::string> allowed = type <= QVAnalyticsLogTypeEvent
                                           ? QVManifestText(result, "common", "commoninfo", "com_isupload")
                                           : QVManifestText(result, "exception", "exceptinfo", "ex_isupload");
  // A value missing from the manifest counts as a refusal.
  return allowed && *allowed == "1";
}

std::optional<std::string> QVAnalytics::signatureForBody(std::string_view compressed, std::string_view text) {
  // A body of 49 bytes gets no signature, one of 50 does.
  if (compressed.size() < 50) return std::nullopt;
  std::string input(compressed.substr(0, 50));
  input.append(text);
  return platform::security::md5_hex(input);
}

bool QVAnalytics::isUploadSucceededWithResponseData(std::string_view body) {
  if (body.empty()) return false;
  // With exceptions off, bad JSON gives a discarded value, which the is_object check turns away.
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object()) return false;
  auto code = reply.find("code");
  // The number check comes first, so a code sent as the text "1" is not accepted.
  return code != reply.end() && code->is_number() && *code == 1;
}

// Blocks the caller while the files are read, then goes on asynchronously through the manifest
// reply and upload(). From the count below onwards, each way out while the store is alive must
// call endUpload once, or waitUntilIdle would wait for its full bound.
void QVAnalytics::uploadLogWithType(unsigned type) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_signatureText.empty()) return;  // uploading is off until the service's text is set
  }
  ReadLogs logs;
  sync([&] {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    logs = readLogsLocked(type);
  });
  if (logs.entries.empty()) return;
  std::optional<std::string> document = JSONLogWithLogs(logs.entries);
  if (!document) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_busy;
  }
  // The shared holder lets the callback be copied without copying the logs. Its contents are moved
  // out on use, so the callback relies on running once.
  auto shared = std::make_shared<std::pair<ReadLogs, std::string>>(std::move(logs), std::move(*document));
  QVMapManifest::performManifestRequestWithType(
      kQVMapManifestTypeException | kQVMapManifestTypeCommon, [this, type, shared](QVMapManifest::Result result) {
        // Comes before any use of a member, since `this` may already be destroyed; the busy count
        // is gone with it, so it is not lowered here.
        if (!g_store_alive.load()) return;
        if (!isUploadAllowed(result, type)) {
          endUpload(false);
          return;
        }
        upload(type, std::move(shared->first), std::move(shared->second));
      });
}

void QVAnalytics::upload(unsigned type, ReadLogs logs, std::string document) {
  std::optional<std::string> body = platform::foundation::gzip_compress(document);
  if (!body) {
    endUpload(false);
    return;
  }
  std::string sign, url;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each request carries the signature of its own body; a body too short
    // to sign keeps the last one made.
    if (std::optional<std::string> s = signatureForBody(*body, m_signatureText)) m_signvalue = *s;
    sign = m_signvalue;
    // The setting values are encoded one by one, while the server address is used as it stands, so
    // it must not carry a query of its own.
    url = m_serverAddress + "?product=" + QueryValue(m_product) + "&type=" + QueryValue(m_logtype) +
          "&platform=" + QueryValue(m_platform) + "&channel=" + QueryValue(m_channel) + "&sign=" + QueryValue(sign);
  }
  net::request req;
  req.verb = net::method::post;
  req.url = url;
  req.timeout = std::chrono::seconds(15);
  // The length has to be taken here, before the next line moves the body away.
  req.headers = {{"Content-Type", "application/gzip"}, {"Content-Length", std::to_string(body->size())}};
  req.body = std::move(*body);
  QVUserAgentBrand(req);
  // Held by a shared pointer because both the upload operation and the removal task it posts need
  // the list after this call has returned.
  auto files = std::make_shared<std::vector<fs::path>>(std::move(logs.files));
  m_uploads->add(std::make_shared<FunctionOperation>([this, req = std::move(req), files] {
    const std::atomic<bool> never{false};
    net::http_session session;
    const net::response reply = session.run(req, never);
    // Transport, status and reply must all agree. Otherwise the files stay where they are, and the
    // next upload reads them again.
    const bool accepted = reply.error == net::failure::none && reply.status == 200 &&
                          isUploadSucceededWithResponseData(reply.body);
    if (accepted) {
      // Only the files that went up: entries stored meanwhile stay.
      post([this, files] {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        std::error_code ec;
        for (const fs::path& f : *files) fs::remove(f, ec);
      });
    }
    // Comes after the post above on purpose: the removal task is counted before this upload is
    // released, so waitUntilIdle does not report idle while the files are still to be removed.
    endUpload(accepted);
  }));
}

// Also ends uploads that were refused by the manifest or could not be compressed, so "finished"
// counts those too, not just requests that were sent.
void QVAnalytics::endUpload(bool accepted) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_busy;
  ++m_uploadsFinished;
  if (accepted) ++m_uploadsAccepted;
  m_idle.notify_all();
}

// Returns the predicate's value, so work that ends just as the bound passes still gives true.
// Called from a queue task it would see that task's own count and wait for the whole bound.
bool QVAnalytics::waitUntilIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, bound, [this] { return m_busy == 0; });
}

std::size_t QVAnalytics::uploadsFinished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uploadsFinished;
}

std::size_t QVAnalytics::uploadsAccepted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uploadsAccepted;
}

// ---- crashes ----

bool QVAnalytics::shouldSaveWithException(const std::string& reason, const std::vector<std::string>& callStack) const {
  for (const char* cls : kCrashFilter) {
    if (reason.find(cls) != std::string::npos) return true;
    for (const std::string& line : callStack)
      if (line.find(cls) != std::string::npos) return true;
  }
  return false;
}

std::string QVAnalytics::crashLogText(const std::string& name, const std::string& reason,
                                      const std::vector<std::string>& callStack) {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct and not a shared static one, so other threads cannot
  // change it meanwhile.
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string stack;
  for (const std::string& line : callStack) {
    if (!stack.empty()) stack += '\n';
    stack += line;
  }
  return "name: " + name + "\nreason: " + reason + "\ntime: " + when + "\ncallstacks: \n" + stack;
}

// Runs inside std::terminate and must not return. It saves an entry if there is an exception that
// passes the filter, then hands over to the earlier handler. A terminate without an active
// exception, such as destroying a joinable thread, records nothing.
void QVAnalytics::crashHandler() {
  try {
    if (std::exception_ptr e = std::current_exception()) {
      std::string name = "unknown";
      if (const std::type_info* t = abi::__cxa_current_exception_type()) name = Demangle(t->name());
      std::string reason;
      try {
        // Rethrowing is the way to reach what() from an exception_ptr. A thrown value that is not
        // a std::exception leaves the reason empty, so only the stack can then match the filter.
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        reason = ex.what();
      } catch (...) {
      }
      std::vector<std::string> stack = CallStack();
      // The handler's own frames are not part of the crash.
      for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i].find("QVAnalytics::crashHandler") != std::string::npos) {
          // If the handler is frame 1, frames 0 and 1 go and the stack starts at frame 2. If its
          // name is not found, the stack is kept whole.
          stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          break;
        }
      QVAnalytics& store = sharedInstance();
      if (store.shouldSaveWithException(reason, stack))
        store.logInfo(crashLogText(name, reason, stack), name, QVAnalyticsLogTypeCrash);
    }
  } catch (...) {
    // Nothing may leave a terminate handler; the process ends below anyway.
  }
  if (std::terminate_handler previous = g_previous_handler.load()) previous();
  // Reached when there is no earlier handler, or when it returns, which a terminate handler must
  // not do.
  std::abort();
}

void QVAnalytics::resetForTesting() {
  // Lets the tasks already posted finish first, so a late one cannot add events after the list is
  // cleared.
  sync([] {});
  // Has to come before the lock below, because it takes m_mutex itself.
  setCrashReportEnabled(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logEnabled = false;
  m_pendingEvents.clear();
  m_product = "1";
  m_logtype = "1";
  m_platform = "2";
  m_channel = "open";
  m_signvalue.clear();
  m_serverAddress = kDefaultLogServer;
  m_signatureText.clear();
  m_caches = DefaultCachesFolder();
}
