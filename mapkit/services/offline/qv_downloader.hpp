#pragma once
// The resumable file downloader: large files fetched over HTTP into files on
// disk, one transfer at a time for the whole process (unless the host
// raises setMaxConcurrentDownloads). A transfer appends to
// what the target already holds, so a request with "Range: bytes=N-" for a
// file of N bytes resumes it. Received bytes are buffered and written once
// more than 1 MiB is held, and at the end; the free disk space is checked
// (of the file system the target is on) before a reply is accepted and
// before each write.
//
// A reply must be 200 or 206. A 206 must carry "Content-Range: bytes N-.."
// starting where the request asked; a 200 to a request that asked for a
// range from N > 0 holds the whole file, so the target is emptied first and
// the restarted callback tells the caller that the transfer now counts from
// byte 0. A missing target path, or one that is a folder, fails at once
// without a connection. Every write is checked.
//
// Callbacks of one transfer, in order, on the queue's worker thread:
// progress (0, -1) as the connection starts, (0, expected) once the reply's
// header is accepted, (received, expected) after every chunk; then exactly
// one end: completed (no error), completed (error) or cancelled. cancel()
// from another thread writes the buffered bytes and then calls cancelled on
// that thread; the end is decided once, so completed and cancelled never
// both come. A progress report the worker is making while another thread
// cancels may still come after cancelled; a caller that must not see it
// serialises the two (the offline manager does).
//
// Background time: an operation that should go on in the background holds
// a background task of the application from the start of its transfer to
// its end (ended on the main queue). When the application's background time
// runs out, the operation, on the main queue, ends the task and cancels
// itself: the cancelled callback then comes on the main thread.
//
// Ownership: one process-wide downloader (a reference); tasks are shared with the caller until they end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mapkit/services/mapkit_error.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/net/http_message.hpp"
#include "platform/net/http_session.hpp"

namespace mapkit {
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr long kFileWriteOutOfSpaceError = 640;
inline constexpr long kFileWriteUnknownError = 512;
inline constexpr long kURLErrorCannotCreateFile = -3000;
inline constexpr const char* kOutOfSpaceDescription = "There is insufficient space on the disk";
}  // namespace mapkit

class QVSystemUtility {
 public:
  // Free bytes of the file system that holds the data root; 0 when its
  // attributes cannot be read.
  static std::uint64_t freeDiskSpace();
  // Free bytes of the file system that holds `path` (its nearest existing
  // folder): what a write there may use. 0 when it cannot be read.
  static std::uint64_t freeDiskSpaceForPath(const std::string& path);
  // A fixed answer instead of the file system's (a full disk in tests and
  // examples); none returns to the file system.
  static void setFreeDiskSpaceOverride(std::optional<std::uint64_t> bytes);
};

// What a reply's status and header fields mean for a transfer that asked
// for the range from `rangeStart` (0: the whole file) with `freeSpace` bytes
// free: an error ends it; else `expected` is the body's length (0 when not
// given) and `restart` says the target must be emptied first (a 200 to a
// ranged request holds the whole file).
struct QVDownloaderReplyCheck {
  std::optional<mapkit::Error> error;
  std::int64_t expected = 0;
  bool restart = false;
};
QVDownloaderReplyCheck QVDownloaderCheckReply(int status, const platform::net::header_list& headers,
                                              std::int64_t rangeStart, std::uint64_t freeSpace);
// "bytes A-B/T" or "bytes A-B/*" (B >= A, T > B): A and B.
bool QVParseContentRange(std::string_view value, std::int64_t* first, std::int64_t* last);

class QVDownloaderOperation : public platform::dispatch::operation,
                              public std::enable_shared_from_this<QVDownloaderOperation>,
                              private platform::net::stream_receiver {
 public:
  using ProgressBlock = std::function<void(std::int64_t received, std::int64_t expected)>;
  using CompletedBlock = std::function<void(const std::optional<mapkit::Error>& error)>;
  using CancelledBlock = std::function<void()>;
  using RestartedBlock = std::function<void()>;

  // More than this many bytes buffered are written out.
  static constexpr std::size_t kWriteThreshold = 1048576;
  // Fewer than this many bytes in one span of the request's time-out end
  // the transfer as timed out.
  static constexpr std::size_t kMinTransferBytes = 16384;

  QVDownloaderOperation(platform::net::request request, ProgressBlock progress, CompletedBlock completed,
                        CancelledBlock cancelled);
  ~QVDownloaderOperation() override;

  void setDownloadToFilePath(std::string path) { m_path = std::move(path); }
  const std::string& downloadToFilePath() const { return m_path; }
  void setShouldContinueWhenAppEntersBackground(bool b) { m_background = b; }
  bool shouldContinueWhenAppEntersBackground() const { return m_background; }
  void setRestartedBlock(RestartedBlock b) { m_restarted = std::move(b); }
  // The target file may not grow past this many bytes (0: no bound): a
  // reply whose length would take it further is refused before its body,
  // and a body that takes it further ends the transfer, with the URL
  // domain's "exceeds the maximum size" error.
  void setMaxFileSize(std::int64_t bytes) { m_maxFileSize = bytes; }
  const platform::net::request& request() const { return m_request; }

  void start() override;
  void cancel() override;

  bool isConcurrent() const { return true; }
  bool isExecuting() const { return m_executing.load(); }
  bool isFinished() const { return m_finished.load(); }
  // Waits until the operation has finished, at most `limit`.
  bool waitUntilFinished(std::chrono::milliseconds limit) const;

  static bool isMultitaskingSupported() { return true; }
  // With shouldContinueWhenAppEntersBackground (and multitasking): a
  // background task begun unless one is held. Ending it goes through the
  // main queue, later; nothing when none is held.
  void beginBackgroundTask();
  void endBackgroundTask();
  // The application's id of the task held, or its invalid id.
  std::uint64_t backgroundTask() const;
  // Deletes the target file, errors ignored.
  void removeDownloadFile();

  std::int64_t receivedSize() const;
  std::int64_t expectedSize() const;

 private:
  bool on_reply(int status, const platform::net::header_list& headers) override;
  bool on_data(const char* data, std::size_t size) override;
  // Writes the buffer; an error when the disk is short or the write fails.
  // The buffer is emptied either way. Caller holds m_mutex.
  std::optional<mapkit::Error> writeDataToDownloadFileWithError();
  // Whether the file system of the target has at least `size` bytes free.
  bool isFreeDiskSpaceLargerThanSize(std::uint64_t size) const;
  // Claims the one end of the transfer; false when another end came first.
  bool claimEnd() { return !m_ended.exchange(true); }
  void finish();
  void reset();

  platform::net::request m_request;
  ProgressBlock m_progress;
  CompletedBlock m_completed;
  CancelledBlock m_cancelled;
  RestartedBlock m_restarted;
  std::string m_path;
  bool m_background = false;
  std::int64_t m_rangeStart = 0;  // what the request's Range asked for
  std::int64_t m_maxFileSize = 0;
  std::int64_t m_fileBase = 0;  // what the target held before this body (under m_mutex)

  mutable std::mutex m_mutex;  // the buffer, the file, the sizes, the session
  int m_fd = -1;
  std::string m_buffer;
  std::int64_t m_receivedSize = 0;
  std::int64_t m_expectedSize = 0;
  std::optional<mapkit::Error> m_replyError;  // why on_reply or on_data stopped the exchange
  platform::net::http_session* m_session = nullptr;
  std::atomic<bool> m_netCancel{false};

  // Shared with the blocks that end it on the main queue, which may run
  // after the operation has gone.
  struct BackgroundSlot {
    mutable std::mutex mutex;
    std::uint64_t task = 0;
  };
  std::shared_ptr<BackgroundSlot> m_backgroundSlot = std::make_shared<BackgroundSlot>();

  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_executing{false};
  std::atomic<bool> m_finished{false};
  mutable std::mutex m_finishMutex;
  mutable std::condition_variable m_finishedCv;
};

class QVDownloader {
 public:
  static QVDownloader& sharedDownloader();
  QVDownloader();
  // Cancels every operation and waits for the running one to end.
  ~QVDownloader();
  QVDownloader(const QVDownloader&) = delete;
  QVDownloader& operator=(const QVDownloader&) = delete;

  // No field name: nothing. A value is stored (refused when it or the name
  // holds CR, LF or NUL); no value removes the field. Any thread.
  void setValueForHTTPHeaderField(const std::optional<std::string>& value, const std::string& field);
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  // A copy of the whole table.
  std::map<std::string, std::string> HTTPHeaders() const;
  unsigned maxConcurrentDownloads() const { return m_queue->max_concurrent(); }
  // The number of transfers that may run at once (1 unless changed; 0 is
  // taken as 1). A larger number starts waiting transfers at once.
  void setMaxConcurrentDownloads(unsigned n) { m_queue->set_max_concurrent(n); }

  // A request for the URL (15 s without a byte ends it) with a copy of the
  // header table, queued; none, and nothing queued, for an empty URL or one
  // that is not an http or https URL.
  std::shared_ptr<QVDownloaderOperation> downloadWithURL(const std::string& url, const std::string& downloadToFile,
                                                          bool shouldContinueWhenAppEntersBackground,
                                                          QVDownloaderOperation::ProgressBlock progress,
                                                          QVDownloaderOperation::CompletedBlock completed,
                                                          QVDownloaderOperation::CancelledBlock cancelled,
                                                          QVDownloaderOperation::RestartedBlock restarted = {},
                                                          std::int64_t maxFileSize = 0);

  // The queue's idle-time bound (tests shorten it); 15 s by default.
  void setRequestTimeout(std::chrono::milliseconds t);
  std::size_t waiting() const { return m_queue->waiting(); }
  std::size_t running() const { return m_queue->running(); }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_headers;
  std::chrono::milliseconds m_timeout{15000};
  std::unique_ptr<platform::dispatch::operation_queue> m_queue;
};
