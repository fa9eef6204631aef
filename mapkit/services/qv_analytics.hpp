#pragma once
// The analytics store: the map kit's own event, error and crash logs, kept
// on disk and uploaded, compressed, signed and with every entry encrypted,
// to the log service when the configuration service allows it. One
// instance per process; at the end of the process it lets its upload and
// queue threads finish and joins them.
//
// Log entry: {"log": "<encrypted entry body>||1"}, where the body is the
// JSON text of "nt", "np", "timestamp", "et", "classname" and "detail"
// without its braces, encrypted as a payload of QVStatistics. An entry
// whose encryption fails is not recorded (never in the clear).
//
// Files: "<caches>/QVAnalyticsLog/<type name>/<ms since 1970>[_<n>]", each a
// keyed archive of one entry ("log") or of a batch of events ("count" and
// the entries "0", "1", ... as nested archives). A name already taken gets
// the next free suffix, so no entry replaces another. Files are written
// beside under a dot name and linked into place, so a reader never sees a
// part of one; the temporary is locked before its name shows, and the first
// use of a type folder in a process removes the temporaries no writer holds
// (left by killed writes). A write that fails (a full disk) drops the entry
// and is logged to the system log once, not again until a write succeeds.
// A file that cannot be read as a log file is removed alone.
//
// Limits: events are written in batches of 10; a new error file only while
// the folder holds at most 199, a new crash file only while it holds at
// most 9. Types 0 and above 3 record nothing.
//
// Upload (uploadLogWithType): the stored entries are read, the manifest is
// asked (type 3); when it allows the type ("common.commoninfo.com_isupload"
// for 0 and 1, "exception.exceptinfo.ex_isupload" for 2 and 3, the text
// "1"), the document {"pinfo": <encrypted header>, "els": [entries]} is sent
// gzip-compressed with POST to the log upload address, signed with the MD5
// of its first 50 compressed bytes and the signature text. Only a reply of
// status 200 whose "code" is the number 1 removes the files that were read
// (files written meanwhile stay). The signature text is a setting that
// starts empty: without it nothing is uploaded. It is never logged.
//
// Threads: file changes and reads run on the serial queue
// "telvoran.analyticsQueue" (reads wait for it); uploads run on an
// operation queue of 2. Crash entries are written on the crashing thread
// itself, without waiting for the queue (a crash inside a queue task must
// not deadlock): it takes the file lock if it is free at once, and writes
// anyway (to a name of its own) when it is not.
//
// Crash hook: with crash reporting on, the store's terminate handler is
// installed, remembering the handler before it. On an uncaught exception
// it records a crash entry when the exception's reason or a line of its
// call stack names a class of the crash filter list, then calls the
// remembered handler (or aborts when there was none).
//
// Ownership: one process-wide store (sharedInstance, a reference that lives as long as the process).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapkit/services/qv_map_manifest.hpp"

namespace platform::dispatch {
class serial_queue;
class operation_queue;
}  // namespace platform::dispatch

enum QVAnalyticsLogType : unsigned {
  QVAnalyticsLogTypeUnknown = 0,
  QVAnalyticsLogTypeEvent = 1,
  QVAnalyticsLogTypeError = 2,
  QVAnalyticsLogTypeCrash = 3,
};

extern const char* const QVAnalyticsTypeNames[4];
inline constexpr const char* kQVAnalyticsLocationFailedError = "LOCATION_FAILED_ERROR";

class QVAnalytics {
 public:
  using InfoList = std::vector<std::pair<std::string, std::string>>;

  static QVAnalytics& sharedInstance();

  // Records one entry. Types other than 3 only while logging is on. Events
  // and errors are written on the analytics queue; a crash entry is on disk
  // when the call returns.
  void logInfo(const std::string& detail, const std::string& name, unsigned type);
  // Uploads the stored entries of the type when allowed; nothing reaches the
  // caller, and entries that were not accepted stay for a later upload.
  void uploadLogWithType(unsigned type);

  void setCrashReportEnabled(bool enabled);
  bool isCrashReportEnabled() const;
  void setLogEnabled(bool enabled);
  bool isLogEnabled() const;

  // The upload's query values: product "1", type "1", platform "2", channel
  // "open", and the last signature made.
  std::string product() const;
  void setProduct(const std::string& v);
  std::string logtype() const;
  void setLogtype(const std::string& v);
  std::string platform() const;
  void setPlatform(const std::string& v);
  std::string channel() const;
  void setChannel(const std::string& v);
  std::string signvalue() const;

  // The log upload address (path "/ws/log/upload").
  void setLogServerAddress(const std::string& address);
  std::string logServerAddress() const;
  // The text the upload signature mixes in (the log service's); empty, the
  // default, switches uploading off.
  void setSignatureText(const std::string& text);
  // The caches folder under which "QVAnalyticsLog" lies: $XDG_CACHE_HOME,
  // else "$HOME/.cache", unless set.
  void setCachesFolder(const std::filesystem::path& folder);
  std::filesystem::path logPathWithSubDir(const std::string& subdir) const;
  std::filesystem::path logPathWithType(unsigned type) const;

  static const char* nameWithLogType(unsigned type);
  std::size_t countOfLogsWithType(unsigned type) const;
  // The stored entry texts of the type, in file order (waits for the queue).
  std::vector<std::string> logsWithType(unsigned type);
  // Waits for the queue, then writes the pending events (fewer than 10).
  void saveTempEvents();
  std::size_t pendingEventCount() const;
  void clearLogWithType(unsigned type);
  void clearAllLogs();

  // The entry text of a dictionary: its JSON without the braces, with a ","
  // when asked, then encrypted when asked; empty for an empty dictionary or
  // when the encryption fails.
  static std::string logStringWithDictionary(const InfoList& dictionary, bool encrypted, bool appendComma);
  // The encrypted header text (device values and the API key).
  std::string headerInfo() const;
  // The upload document of the entries; none when it cannot be made.
  std::optional<std::string> JSONLogWithLogs(const std::vector<std::string>& logs) const;
  static bool isUploadAllowed(const QVMapManifest::Result& result, unsigned type);
  // The signature of a compressed body: MD5 hex of its first 50 bytes and
  // the text; none for a body shorter than 50 bytes.
  static std::optional<std::string> signatureForBody(std::string_view compressed, std::string_view text);
  static bool isUploadSucceededWithResponseData(std::string_view body);
  bool shouldSaveWithException(const std::string& reason, const std::vector<std::string>& callStack) const;
  // "name: %@\nreason: %@\ntime: %@\ncallstacks: \n%@".
  static std::string crashLogText(const std::string& name, const std::string& reason,
                                  const std::vector<std::string>& callStack);

  // The entry texts of one stored file; none when it is not a log file.
  static std::optional<std::vector<std::string>> logsFromFileBytes(std::string_view bytes);

  // Waits until the queue has run what was posted and no upload runs
  // (tests, the example); false when `bound` passed first.
  bool waitUntilIdle(std::chrono::milliseconds bound);
  // Uploads that ended, and of those the ones the service accepted.
  std::size_t uploadsFinished() const;
  std::size_t uploadsAccepted() const;

  // Back to the state at creation, pending events dropped (tests).
  void resetForTesting();

 private:
  QVAnalytics();
  ~QVAnalytics();
  struct ReadLogs {
    std::vector<std::string> entries;
    std::vector<std::filesystem::path> files;
  };
  void post(std::function<void()> task);
  void sync(const std::function<void()>& task);
  ReadLogs readLogsLocked(unsigned type);
  bool writeFile(unsigned type, const std::string& bytes, std::size_t limit);
  // Once per type folder and process (and after the caches folder changes),
  // before its first use: the temporaries killed writes left there go.
  void sweepOnce(const std::filesystem::path& dir);
  // Logs the first of a run of failed writes; false.
  bool writeFailed(const std::filesystem::path& dir, const char* why);
  void writeEvents(const std::vector<std::string>& batch);
  void upload(unsigned type, ReadLogs logs, std::string document);
  void endUpload(bool accepted);
  static void crashHandler();

  mutable std::mutex m_mutex;  // settings, pending events, counters
  std::mutex m_fileMutex;      // the log files
  std::condition_variable m_idle;
  bool m_logEnabled = false;
  bool m_crashReportEnabled = false;
  std::terminate_handler m_previousHandler = nullptr;
  std::vector<std::string> m_pendingEvents;
  std::string m_product = "1", m_logtype = "1", m_platform = "2", m_channel = "open", m_signvalue;
  std::string m_serverAddress;
  std::string m_signatureText;
  std::filesystem::path m_caches;
  // Type folders this process has swept of temporaries left by killed writes.
  std::set<std::filesystem::path> m_swept;
  std::atomic<bool> m_writeFailureLogged{false};
  std::size_t m_busy = 0;  // queue tasks posted and uploads running
  std::size_t m_uploadsFinished = 0, m_uploadsAccepted = 0;
  std::unique_ptr<platform::dispatch::serial_queue> m_queue;
  std::unique_ptr<platform::dispatch::operation_queue> m_uploads;
};
