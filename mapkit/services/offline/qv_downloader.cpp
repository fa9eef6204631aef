/*
 * Downloads a URL into a file, resuming what the file already holds, with transfers run from a
 * queue. The downloader builds a request from its header table and queues an operation; start()
 * opens the target and blocks in the session's stream(), which calls back into on_reply and then
 * on_data. Received bytes pass through m_buffer to m_fd, both under m_mutex, as are the sizes and
 * the session pointer that cancel() uses from other threads. Whoever wins claimEnd() reports the
 * end, and finish() then drops the callbacks, closes the file and wakes waiters.
 */
#include "mapkit/services/offline/qv_downloader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/foundation/fd_io.hpp"
#include "platform/ui/application.hpp"

namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}

// One override for the whole process, read by both free-space functions; every access holds
// overrideMutex().
std::optional<std::uint64_t>& overrideSlot() {
  static std::optional<std::uint64_t> slot;
  return slot;
}

mapkit::Error constructOutOfSpaceError() {
  return {mapkit::kCocoaErrorDomain, mapkit::kFileWriteOutOfSpaceError, mapkit::kOutOfSpaceDescription};
}

mapkit::Error urlError(long code, std::string description) {
  return {mapkit::kURLErrorDomain, code, std::move(description)};
}

mapkit::Error tooLarge() {
  return urlError(mapkit::kURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.");
}

// The whole of `text` as a non-negative decimal number.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up, so "12x" fails. from_chars accepts a minus sign, hence the
  // test for v < 0; a number too large for 64 bits sets r.ec.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// The first byte of "Range: bytes=N-" in the request, 0 without one.
std::int64_t rangeStartOf(const platform::net::request& req) {
  const std::string* range = platform::net::find_header(req.headers, "Range");
  if (range == nullptr) return 0;
  std::string_view v(*range);
  if (v.substr(0, 6) != "bytes=") return 0;
  v.remove_prefix(6);
  const std::size_t dash = v.find('-');
  if (dash == std::string_view::npos) return 0;
  // "bytes=1000-" gives 1000. An unreadable number counts as 0, the same as asking for the whole
  // file.
  return decimal(v.substr(0, dash)).value_or(0);
}

}  // namespace

bool QVParseContentRange(std::string_view v, std::int64_t* first, std::int64_t* last) {
  if (v.substr(0, 6) != "bytes ") return false;
  v.remove_prefix(6);
  const std::size_t dash = v.find('-');
  const std::size_t slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  const auto a = decimal(v.substr(0, dash));
  const auto b = decimal(v.substr(dash + 1, slash - dash - 1));
  if (!a || !b || *b < *a) return false;
  const std::string_view total = v.substr(slash + 1);
  if (total != "*") {
    const auto t = decimal(total);
    if (!t || *t <= *b) return false;
  }
  *first = *a;
  *last = *b;
  return true;
}

std::uint64_t QVSystemUtility::freeDiskSpace() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (overrideSlot()) return *overrideSlot();
  }
  struct statvfs s {};
  const std::string root = QVResources::sharedResources().coreBasePath();
  // A failure answers 0, which the size comparisons of a transfer treat as a full disk.
  if (::statvfs(root.c_str(), &s) != 0) return 0;
  // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize; both are
  // widened before multiplying so that the product is made in 64 bits.
  return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

std::uint64_t QVSystemUtility::freeDiskSpaceForPath(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (overrideSlot()) return *overrideSlot();
  }
  // The nearest folder on the way up that exists (the target may not yet).
  std::filesystem::path at = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  struct statvfs s {};
  while (::statvfs(at.c_str(), &s) != 0) {
    if (!at.has_relative_path()) return 0;
    at = at.parent_path();
    if (at.empty()) at = ".";
  }
  return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

void QVSystemUtility::setFreeDiskSpaceOverride(std::optional<std::uint64_t> bytes) {
  std::lock_guard<std::mutex> lock(overrideMutex());
  overrideSlot() = bytes;
}

// ---- operation ----

QVDownloaderOperation::QVDownloaderOperation(platform::net::request request, ProgressBlock progress,
                                             CompletedBlock completed, CancelledBlock cancelled)
    : m_request(std::move(request)),
      m_progress(std::move(progress)),
      m_completed(std::move(completed)),
      m_cancelled(std::move(cancelled)) {
  // Read from m_request, since the parameter has been moved from by now.
  m_rangeStart = rangeStartOf(m_request);
}

// Covers an operation destroyed without finishing; reset() sets m_fd to -1, so a finished one is
// not closed twice.
QVDownloaderOperation::~QVDownloaderOperation() {
  if (m_fd >= 0) ::close(m_fd);
}

// Answers whether the operation finished, false when the limit passed first. Called from the
// completed callback it can only run into the limit, because finish() follows that callback on the
// same thread.
bool QVDownloaderOperation::waitUntilFinished(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(m_finishMutex);
  return m_finishedCv.wait_for(lock, limit, [this] { return m_finished.load(); });
}

// Unlinking during a transfer removes only the name: the open descriptor keeps taking the writes.
void QVDownloaderOperation::removeDownloadFile() {
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

std::int64_t QVDownloaderOperation::receivedSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_receivedSize;
}

std::int64_t QVDownloaderOperation::expectedSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_expectedSize;
}

// reset() comes first, so that whoever sees the operation finished finds its file closed and its
// callbacks gone.
void QVDownloaderOperation::finish() {
  reset();
  {
    // The flag changes under the waiters' mutex; otherwise a waiter could test it, miss the
    // notification and sleep until its limit.
    std::lock_guard<std::mutex> lock(m_finishMutex);
    m_executing.store(false);
    m_finished.store(true);
  }
  m_finishedCv.notify_all();
}

// Dropping the callbacks also frees what they captured, which breaks the cycle when a callback
// holds the operation itself.
void QVDownloaderOperation::reset() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress = nullptr;
    m_completed = nullptr;
    m_cancelled = nullptr;
    m_restarted = nullptr;
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  // Called after m_mutex is released; the background slot has a mutex of its own.
  endBackgroundTask();
}

void QVDownloaderOperation::beginBackgroundTask() {
  if (!isMultitaskingSupported() || !m_background) return;
  const std::shared_ptr<BackgroundSlot> slot = m_backgroundSlot;
  // Held until the id is stored, so the expiry block and endBackgroundTask() cannot look at the
  // slot between the task's start and its recording.
  std::lock_guard<std::mutex> lock(slot->mutex);
  if (slot->task != platform::ui::application::invalid_background_task) return;
  // A weak reference, so the application's expiry block does not keep a finished operation alive.
  const std::weak_ptr<QVDownloaderOperation> self = weak_from_this();
  slot->task = platform::ui::application::shared().begin_background_task([self, slot] {
    // The time is up: on the main queue, the task still held is ended and
    // the transfer cancelled.
    platform::dispatch::main_queue::shared().post([self, slot] {
      std::uint64_t task;
      {
        std::lock_guard<std::mutex> held(slot->mutex);
        // Taking the id and clearing the slot is one step. Expiry and the normal end may both have
        // a block on the main queue; the first gets the id, the second finds the invalid one, and
        // the task is ended once.
        task = std::exchange(slot->task, platform::ui::application::invalid_background_task);
      }
      if (task == platform::ui::application::invalid_background_task) return;
      platform::ui::application::shared().end_background_task(task);
      if (std::shared_ptr<QVDownloaderOperation> op = self.lock()) op->cancel();
    });
  });
}

// The task is only scheduled to end here: backgroundTask() may still answer its id until the main
// queue has run the block.
void QVDownloaderOperation::endBackgroundTask() {
  const std::shared_ptr<BackgroundSlot> slot = m_backgroundSlot;
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->task == platform::ui::application::invalid_background_task) return;
  }
  platform::dispatch::main_queue::shared().post([slot] {
    std::uint64_t task;
    {
      std::lock_guard<std::mutex> lock(slot->mutex);
      // Taken again rather than carried over from the test above, because the expiry block may
      // have ended the task in the meantime.
      task = std::exchange(slot->task, platform::ui::application::invalid_background_task);
    }
    if (task != platform::ui::application::invalid_background_task)
      platform::ui::application::shared().end_background_task(task);
  });
}

std::uint64_t QVDownloaderOperation::backgroundTask() const {
  std::lock_guard<std::mutex> lock(m_backgroundSlot->mutex);
  return m_backgroundSlot->task;
}

bool QVDownloaderOperation::isFreeDiskSpaceLargerThanSize(std::uint64_t size) const {
  return QVSystemUtility::freeDiskSpaceForPath(m_path) >= size;
}

// An empty buffer succeeds without looking at the disk or the descriptor, which is what lets
// cancel() call this on an operation that has not opened its file.
std::optional<mapkit::Error> QVDownloaderOperation::writeDataToDownloadFileWithError() {
  std::optional<mapkit::Error> error;
  if (!m_buffer.empty()) {
    if (!isFreeDiskSpaceLargerThanSize(m_buffer.size())) {
      error = constructOutOfSpaceError();
    } else if (m_fd < 0) {
      error = mapkit::Error{mapkit::kCocoaErrorDomain, mapkit::kFileWriteUnknownError, "the target file is not open"};
    } else {
      int e = 0;
      if (!platform::foundation::write_all(m_fd, m_buffer.data(), m_buffer.size(), &e)) {
        // The disk can fill up, or a quota be hit, after the space check has passed; both are
        // reported as the same out-of-space error.
        error = e == ENOSPC || e == EDQUOT
                    ? constructOutOfSpaceError()
                    : mapkit::Error{mapkit::kCocoaErrorDomain, mapkit::kFileWriteUnknownError, std::strerror(e)};
      }
    }
  }
  // Bytes that did not fit are dropped: the file holds what was written.
  std::string().swap(m_buffer);
  return error;
}

// Runs the whole transfer on the calling thread and returns once the operation is finished. Each
// path ends in finish(), directly after a cancel or through endWith otherwise.
void QVDownloaderOperation::start() {
  // Cancelled while it waited: it ends without a word.
  if (is_cancelled()) {
    finish();
    return;
  }
  m_executing.store(true);
  // Must be called without m_mutex, which it takes itself and which is not recursive. The callback
  // is copied under the lock and run outside it, so it may call back into the operation; if a
  // cancel has claimed the end, completed is not called.
  auto endWith = [this](std::optional<mapkit::Error> error) {
    CompletedBlock completed;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      completed = m_completed;
    }
    if (claimEnd() && completed) completed(error);
    finish();
  };

  // The target: a file, made when missing, written at its end.
  struct stat st {};
  if (m_path.empty()) {
    mapkit::SystemLog("-[QVDownloaderOperation start]: downloadToFilePath is nil. ");
    endWith(urlError(mapkit::kURLErrorCannotCreateFile, "downloadToFilePath is nil"));
    return;
  }
  if (::stat(m_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    mapkit::SystemLog("-[QVDownloaderOperation start]: downloadToFilePath can not be a directory. ");
    endWith(urlError(mapkit::kURLErrorCannotCreateFile, "downloadToFilePath can not be a directory"));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and 0600
    // keeps a new file to its owner. There is no O_APPEND: the position is set by lseek, so
    // on_reply can move it back to 0 for a restart.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const off_t end = m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_END) : -1;
    if (m_fd >= 0 && end < 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    m_fileBase = end > 0 ? static_cast<std::int64_t>(end) : 0;
  }
  if (m_fd < 0) {
    const int e = errno;
    endWith(mapkit::Error{mapkit::kCocoaErrorDomain, mapkit::kFileWriteUnknownError,
                          std::string("cannot open the target file: ") + std::strerror(e)});
    return;
  }

  beginBackgroundTask();
  platform::net::transfer_options transfer;
  transfer.min_stream_bytes = kMinTransferBytes;
  platform::net::http_session session(transfer);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Points at a local object, published so that cancel() can wake the exchange; it has to be
    // cleared before the session goes out of scope.
    m_session = &session;
  }
  ProgressBlock progress;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    progress = m_progress;
  }
  // The total is -1 here because no header has come yet; on_reply reports again with the length.
  if (progress && !is_cancelled()) progress(0, -1);
  // Blocks until the exchange ends; on_reply and on_data run during this call, and returning false
  // from either stops it.
  const platform::net::response r = session.stream(m_request, m_netCancel, *this);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared under the mutex that cancel() holds while it calls wake(), so the session cannot be
    // destroyed in the middle of that call.
    m_session = nullptr;
  }
  if (is_cancelled()) {
    // cancel() has written the buffer and made the end report.
    finish();
    return;
  }

  std::optional<mapkit::Error> error;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked at first, so that the reason on_reply or on_data gave is not replaced by what the
    // session says of the stopped exchange.
    if (m_replyError) {
      error = m_replyError;
      std::string().swap(m_buffer);
    } else if (r.error != platform::net::failure::none) {
      // What arrived before the failure stays in the file for a resume.
      const std::optional<mapkit::Error> writeError = writeDataToDownloadFileWithError();
      using platform::net::failure;
      using platform::net::fault;
      if (r.error == failure::timed_out) error = urlError(mapkit::kURLErrorTimedOut, "The request timed out.");
      else if (r.cause == fault::refused) error = urlError(0, "Connection can't be initialized");
      else if (r.cause == fault::cannot_connect) error = urlError(mapkit::kURLErrorCannotConnect, "Could not connect to the server.");
      else if (r.cause == fault::reset) error = urlError(mapkit::kURLErrorNetworkConnectionLost, "The network connection was lost.");
      else if (r.cause == fault::too_large) error = urlError(mapkit::kURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.");
      else error = urlError(mapkit::kURLErrorBadServerResponse, r.error_text);
      // A failed write outranks the network error, since the file then lacks bytes that did
      // arrive.
      if (writeError) error = writeError;
    } else {
      error = writeDataToDownloadFileWithError();
      // Catches a body that ended early without a session error: 900 bytes received of 1000
      // expected is a lost connection. An expected size of 0 means the length is unknown, and
      // nothing is compared.
      if (!error && m_expectedSize > 0 && m_receivedSize != m_expectedSize) {
        error = urlError(mapkit::kURLErrorNetworkConnectionLost, "The network connection was lost.");
      }
    }
    // Success is reported only after the data has been flushed to the device; a failed flush turns
    // the end into an error.
    if (!error && m_fd >= 0 && ::fsync(m_fd) != 0) {
      error = mapkit::Error{mapkit::kCocoaErrorDomain, mapkit::kFileWriteUnknownError, std::strerror(errno)};
    }
  }
  endWith(error);
}

// Decides from its arguments alone and touches no file; on_reply carries out the result.
QVDownloaderReplyCheck QVDownloaderCheckReply(int status, const platform::net::header_list& headers,
                                              std::int64_t rangeStart, std::uint64_t freeSpace) {
  QVDownloaderReplyCheck out;
  if (status != 200 && status != 206) {
    // The status is the code; there is no description.
    out.error = mapkit::Error{mapkit::kURLErrorDomain, status, ""};
    return out;
  }
  std::int64_t length = 0;
  // A missing or unreadable length becomes 0, which turns off the length, space and completeness
  // checks that depend on it.
  if (const std::string* cl = platform::net::find_header(headers, "Content-Length")) length = decimal(*cl).value_or(0);
  if (status == 206) {
    // The range must start where the request asked, and cover the length.
    std::int64_t first = 0, last = 0;
    const std::string* cr = platform::net::find_header(headers, "Content-Range");
    // Resuming at 1000 with Content-Length 4000 needs "bytes 1000-4999/...": the first position
    // equals rangeStart, and 4999 - 1000 is 4000 - 1. Bytes from any other position would be
    // written at the wrong place in the file.
    if (cr == nullptr || !QVParseContentRange(*cr, &first, &last) || first != rangeStart ||
        (length > 0 && last - first != length - 1)) {
      out.error = urlError(mapkit::kURLErrorBadServerResponse, "the reply's Content-Range is not the range asked for");
      return out;
    }
  } else if (rangeStart > 0) {
    out.restart = true;
  }
  // The free space is measured with the target still intact, so what a restart would release is
  // not counted.
  if (length > 0 && freeSpace < static_cast<std::uint64_t>(length)) {
    out.error = constructOutOfSpaceError();
    out.restart = false;
    return out;
  }
  out.expected = length;
  return out;
}

// All checks come before the truncation, so a refused reply leaves the target's old content in
// place.
bool QVDownloaderOperation::on_reply(int status, const platform::net::header_list& headers) {
  if (is_cancelled()) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  const QVDownloaderReplyCheck check =
      QVDownloaderCheckReply(status, headers, m_rangeStart, QVSystemUtility::freeDiskSpaceForPath(m_path));
  if (check.error) {
    m_replyError = check.error;
    return false;
  }
  // After a restart the old content no longer counts towards the size limit.
  const std::int64_t base = check.restart ? 0 : m_fileBase;
  // With a limit of 1000 and 600 bytes held, 400 remain, so a length of 500 is refused. The min()
  // keeps the remainder from going negative when the file is already past the limit. An unknown
  // length (0) passes here and is bounded in on_data.
  if (m_maxFileSize > 0 && check.expected > m_maxFileSize - std::min(base, m_maxFileSize)) {
    // More than the file may hold: refused before any byte of the body.
    m_replyError = tooLarge();
    return false;
  }
  // Both calls are needed: truncating does not move the file position, and writing at the old one
  // would leave a gap of zeros at the front.
  if (check.restart && (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)) {
    // The whole file: what the target held goes.
    m_replyError = mapkit::Error{mapkit::kCocoaErrorDomain, mapkit::kFileWriteUnknownError, std::strerror(errno)};
    return false;
  }
  m_fileBase = base;
  m_expectedSize = check.expected;
  // Counts this body only; bytes the file held before are in m_fileBase.
  m_receivedSize = 0;
  std::string().swap(m_buffer);
  RestartedBlock restartedBlock = check.restart ? m_restarted : nullptr;
  ProgressBlock progress = m_progress;
  lock.unlock();
  // Comes before the progress report, so the caller knows the count starts from byte 0 when (0,
  // expected) arrives.
  if (restartedBlock) restartedBlock();
  if (progress && !is_cancelled()) progress(0, check.expected);
  return true;
}

bool QVDownloaderOperation::on_data(const char* data, std::size_t size) {
  // The cancel test and the append share one hold of the mutex. A chunk is therefore either in the
  // buffer before cancel() writes it out, or refused.
  std::unique_lock<std::mutex> lock(m_mutex);
  // After a cancel nothing more is taken: cancel() has written the buffer.
  if (is_cancelled()) return false;
  // With a limit of 1000, 600 held before and 300 received, 100 bytes of room are left: a chunk of
  // 150 is refused whole, not cut to fit.
  if (m_maxFileSize > 0 && static_cast<std::int64_t>(size) > m_maxFileSize - m_fileBase - m_receivedSize) {
    // The body passes what the file may hold: what came before it is kept.
    m_replyError = tooLarge();
    (void)writeDataToDownloadFileWithError();
    return false;
  }
  m_buffer.append(data, size);
  m_receivedSize += static_cast<std::int64_t>(size);
  // Exactly kWriteThreshold bytes stay buffered; one more triggers the write.
  if (m_buffer.size() > kWriteThreshold) {
    if (std::optional<mapkit::Error> e = writeDataToDownloadFileWithError()) {
      m_replyError = std::move(e);
      return false;
    }
  }
  const std::int64_t received = m_receivedSize, expected = m_expectedSize;
  ProgressBlock progress = m_progress;
  // Released before the callback, which may call cancel() or receivedSize(); both lock m_mutex.
  lock.unlock();
  if (progress) progress(received, expected);
  return true;
}

void QVDownloaderOperation::cancel() {
  // Once finished there is nothing to cancel, and the cancelled callback is not called.
  if (m_finished.load()) return;
  // The end is claimed, and the callback taken, before the cancel is seen:
  // a worker that sees it winds up at once and drops the callbacks.
  CancelledBlock cancelled;
  bool won = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // False when a completed end or an earlier cancel came first; the rest still runs, but no
    // second end is reported.
    won = claimEnd();
    if (won) cancelled = m_cancelled;
  }
  platform::dispatch::operation::cancel();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A shortage of space drops the bytes silently.
    (void)writeDataToDownloadFileWithError();
    // The flag tells the exchange to stop, and wake() lets a session that is waiting notice it
    // now. The session pointer is null before and after the exchange.
    m_netCancel.store(true);
    if (m_session != nullptr) m_session->wake();
  }
  if (won && cancelled) cancelled();
  // A running transfer is finished by its worker once the exchange has
  // wound down; a waiting one when the queue starts it.
}

// ---- downloader ----

QVDownloader& QVDownloader::sharedDownloader() {
  static QVDownloader d;
  return d;
}

QVDownloader::QVDownloader() : m_queue(std::make_unique<platform::dispatch::operation_queue>(1, "QVDownloader")) {}

// Cancelling first lets the running transfer wind down early, so that destroying the queue does
// not wait for a whole download.
QVDownloader::~QVDownloader() {
  m_queue->cancel_all();
  m_queue.reset();
}

void QVDownloader::setValueForHTTPHeaderField(const std::optional<std::string>& value, const std::string& field) {
  if (field.empty()) return;
  // The length 3 is given because the NUL would otherwise end the literal and not be searched for.
  auto bad = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!value) {
    m_headers.erase(field);
    return;
  }
  // A line break would let a value add further fields to the request. A refused value leaves any
  // earlier one for the field in place.
  if (bad(field) || bad(*value)) {
    mapkit::SystemLog("QVDownloader: a header field with a line break or NUL is refused: " + field);
    return;
  }
  m_headers[field] = *value;
}

std::optional<std::string> QVDownloader::valueForHTTPHeaderField(const std::string& field) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_headers.find(field);
  if (it == m_headers.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> QVDownloader::HTTPHeaders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_headers;
}

// Applies to requests made from now on; queued operations carry their own copy of the time-out.
void QVDownloader::setRequestTimeout(std::chrono::milliseconds t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timeout = t;
}

// A null result means that none of the callbacks will come. A resume needs its Range field in the
// header table before this call, and the field stays there for later downloads until it is
// removed.
std::shared_ptr<QVDownloaderOperation> QVDownloader::downloadWithURL(
    const std::string& url, const std::string& downloadToFile, bool shouldContinueWhenAppEntersBackground,
    QVDownloaderOperation::ProgressBlock progress, QVDownloaderOperation::CompletedBlock completed,
    QVDownloaderOperation::CancelledBlock cancelled, QVDownloaderOperation::RestartedBlock restarted,
    std::int64_t maxFileSize) {
  if (url.empty()) return nullptr;
  platform::net::request req;
  req.url = url;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    req.timeout = m_timeout;
    for (const auto& [name, value] : m_headers) req.headers.push_back({name, value});
  }
  const platform::net::refusal why = platform::net::check_request(req);
  // Only these two refusals are answered with null; a request refused for another reason is still
  // queued.
  if (why == platform::net::refusal::bad_url || why == platform::net::refusal::bad_scheme) return nullptr;
  auto op = std::make_shared<QVDownloaderOperation>(std::move(req), std::move(progress), std::move(completed),
                                                    std::move(cancelled));
  op->setShouldContinueWhenAppEntersBackground(shouldContinueWhenAppEntersBackground);
  op->setDownloadToFilePath(downloadToFile);
  op->setRestartedBlock(std::move(restarted));
  op->setMaxFileSize(maxFileSize);
  // Last, after every setter: the queue may start the operation on its worker at once, and the
  // path, the limit and the restarted callback are set without a lock.
  m_queue->add(op);
  return op;
}
