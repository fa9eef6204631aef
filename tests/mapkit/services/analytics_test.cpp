/*
 * Exercises the process-wide analytics store from logging to upload. An entry passes the switches
 * and limits of its type, is encrypted, and ends up in a file of that type's folder; errors and
 * events go through a queue, so a case flushes before it looks at the folder. Uploading first asks
 * the service's manifest, then sends the signed document, and removes entries only after an
 * accepted reply. Separate cases cover the file decoder, the reply check, the signature and the
 * terminate handler, the last of which runs in child processes that share the parent's caches
 * folder.
 */
#include "mapkit/services/qv_analytics.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>


#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/foundation/gzip.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/keyed_archive.hpp"
#include "tests/mapkit/services/log_service_fixture.hpp"
#include "tests/support/common/file_size_limit.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

namespace fs = std::filesystem;

class QVAnalyticsTest : public mapkit_test::LogServiceFixture {
 protected:
  QVAnalytics& store() { return QVAnalytics::sharedInstance(); }
  // Flushes the queue.
  void Flush() { ASSERT_TRUE(store().waitUntilIdle(std::chrono::seconds(20))); }
  // `n` files of the type's folder that are not log files (only counted).
  void Fill(unsigned type, int n) {
    // The store may not have made the folder yet, and creating an existing one is no error. The
    // names start at "90" each time, so a second call for the same type would overwrite files
    // rather than add to them.
    fs::create_directories(store().logPathWithType(type));
    for (int i = 0; i < n; ++i) test_support::write_file(store().logPathWithType(type) / ("9" + std::to_string(i)), "x");
  }
  // Undoes the stored form, which is the encrypted payload followed by "||1". The length is tested
  // first because size() - 3 would wrap round on a shorter entry and make substr throw. An entry
  // without the suffix gives no value.
  std::optional<std::string> Decrypt(const std::string& entry) {
    if (entry.size() < 3 || entry.substr(entry.size() - 3) != "||1") return std::nullopt;
    return vexa_tools::decrypt_payload(*m_key, entry.substr(0, entry.size() - 3));
  }
};

TEST_F(QVAnalyticsTest, EntryIsTheEncryptedBodyWithoutBracesAndSuffix) {
  store().setLogEnabled(true);
  platform::net::set_cellular_provider_name(std::string("中国联通"));
  store().logInfo("location \"denied\"", kQVAnalyticsLocationFailedError, QVAnalyticsLogTypeError);
  Flush();
  const auto logs = store().logsWithType(QVAnalyticsLogTypeError);
  ASSERT_EQ(logs.size(), 1u);
  const auto body = Decrypt(logs[0]);
  ASSERT_TRUE(body);
  // The body is stored without its outer braces, so they are put back before parsing. ordered_json
  // keeps the keys in written order, which the next check compares; the plain json type would sort
  // them.
  const auto parsed = nlohmann::ordered_json::parse("{" + *body + "}");
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"nt", "np", "timestamp", "et", "classname", "detail"}));
  EXPECT_EQ(parsed["nt"], "1");
  EXPECT_EQ(parsed["np"], "Unicom");
  EXPECT_EQ(parsed["et"], "error");
  EXPECT_EQ(parsed["classname"], "LOCATION_FAILED_ERROR");
  EXPECT_EQ(parsed["detail"], "location \"denied\"");
  // The timestamp is a string of milliseconds. A value in seconds would have only ten digits at
  // present and fail this bound.
  EXPECT_GT(std::stoll(parsed["timestamp"].get<std::string>()), 1600000000000LL);
}

TEST_F(QVAnalyticsTest, GatesAndLimitsPerType) {
  // Logging off keeps errors and events out, not crashes.
  store().logInfo("e", "E", QVAnalyticsLogTypeError);
  // This crash entry stays in its folder and counts towards the crash limit checked at the end of
  // the case.
  store().logInfo("c", "C", QVAnalyticsLogTypeCrash);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 0u);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 1u);
  store().setLogEnabled(true);
  store().logInfo("u", "U", QVAnalyticsLogTypeUnknown);
  store().logInfo("u", "U", 7);
  Flush();
  // A rejected type must not even leave an empty folder behind.
  EXPECT_FALSE(fs::exists(store().logPathWithType(QVAnalyticsLogTypeUnknown)));
  // 199 files in the error folder: one more is written; at 200 it is dropped.
  Fill(QVAnalyticsLogTypeError, 199);
  store().logInfo("e", "E", QVAnalyticsLogTypeError);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 200u);
  store().logInfo("e", "E", QVAnalyticsLogTypeError);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 200u);
  // 9 crash files and one more; at 10 the next is dropped.
  Fill(QVAnalyticsLogTypeCrash, 8);
  // The folder holds 1 + 8 = 9 files here, so this entry is the tenth and last to fit. There is no
  // Flush before the count: a crash entry must be on disk when logInfo returns, since a dying
  // process gets no later chance to write it.
  store().logInfo("c", "C", QVAnalyticsLogTypeCrash);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 10u);
  store().logInfo("c", "C", QVAnalyticsLogTypeCrash);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 10u);
}

TEST_F(QVAnalyticsTest, EventsAreWrittenTenAtATime) {
  store().setLogEnabled(true);
  // Nine events stay in memory; the tenth turns them into one file holding ten entries. That is
  // why the file count and the number of logs read differ below.
  for (int i = 0; i < 9; ++i) store().logInfo("ev" + std::to_string(i), "EVENT", QVAnalyticsLogTypeEvent);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 0u);
  EXPECT_EQ(store().pendingEventCount(), 9u);
  store().logInfo("ev9", "EVENT", QVAnalyticsLogTypeEvent);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 1u);
  const auto logs = store().logsWithType(QVAnalyticsLogTypeEvent);
  ASSERT_EQ(logs.size(), 10u);
  // The last entry read is the last one logged, so a batch keeps the logging order.
  EXPECT_NE(Decrypt(logs[9])->find("\"detail\":\"ev9\""), std::string::npos);
  store().logInfo("late", "EVENT", QVAnalyticsLogTypeEvent);
  // Without a Flush in between, saveTempEvents has to take in the event just logged and write the
  // incomplete batch before it returns.
  store().saveTempEvents();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 2u);
  EXPECT_EQ(store().pendingEventCount(), 0u);
}

TEST_F(QVAnalyticsTest, EntriesOfOneMillisecondKeepTheirOwnFiles) {
  store().setLogEnabled(true);
  // A tight loop can log several entries within one millisecond, so a file name made from the time
  // alone would let one entry overwrite another. The check by index also requires reading to
  // return them in logging order.
  for (int i = 0; i < 6; ++i) store().logInfo("e" + std::to_string(i), "E", QVAnalyticsLogTypeError);
  Flush();
  const auto logs = store().logsWithType(QVAnalyticsLogTypeError);
  ASSERT_EQ(logs.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NE(Decrypt(logs[i])->find("\"e" + std::to_string(i) + "\""), std::string::npos);
}

TEST_F(QVAnalyticsTest, ADamagedFileGoesAloneAndReadingGoesOn) {
  store().setLogEnabled(true);
  store().logInfo("a", "E", QVAnalyticsLogTypeError);
  Flush();
  test_support::write_file(store().logPathWithType(QVAnalyticsLogTypeError) / "1", "VXKA\x01\xff");
  store().logInfo("c", "C", QVAnalyticsLogTypeCrash);
  store().logInfo("b", "E", QVAnalyticsLogTypeError);
  Flush();
  // Reading has to come before the count, because reading is what removes the damaged file: three
  // files go in, two entries come out and two files remain. The crash folder must not be touched
  // by this.
  EXPECT_EQ(store().logsWithType(QVAnalyticsLogTypeError).size(), 2u);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 2u);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 1u);
}

// Temporaries of writes killed half way are removed when the folder is first
// used again (as by a new process); one a live writer holds stays.
TEST_F(QVAnalyticsTest, TemporariesOfKilledWritesAreRemovedAtOpen) {
  // Ten events make exactly one complete batch, which must survive the clean-up of the temporaries
  // placed beside it.
  store().setLogEnabled(true);
  for (int i = 0; i < 10; ++i) store().logInfo("ev", "EVENT", QVAnalyticsLogTypeEvent);
  Flush();
  const fs::path dir = store().logPathWithType(QVAnalyticsLogTypeEvent);
  ASSERT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 1u);
  const std::vector<std::string> left = {".1700000000000.4242.0.tmp", ".1700000000001.4242.1.tmp",
                                         ".1700000000002.4343.7.tmp"};
  for (const std::string& name : left) test_support::write_file(dir / name, "half a batch");
  const fs::path live = dir / ".1700000000003.4444.0.tmp";
  test_support::write_file(live, "being written");
  // A flock lock belongs to the open file description, so this descriptor stands for another
  // writer even inside the same process. LOCK_NB makes a conflict fail at once instead of hanging
  // the test.
  const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  test_support::write_file(dir / ".profile", "not a temporary");

  // Two parents up from a type's folder is the caches folder, so the path set is the one already
  // in use; setting it again is enough to make the next use check for temporaries.
  store().setCachesFolder(dir.parent_path().parent_path());  // opened afresh
  // Ten entries means that no temporary was read as a batch. The file ".profile" shows that a
  // leading dot alone does not get a file removed.
  EXPECT_EQ(store().logsWithType(QVAnalyticsLogTypeEvent).size(), 10u);
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(dir / ".profile"));
  // The writer gone, the next opening removes its temporary too.
  ::close(fd);
  // Closing the descriptor released its lock. This time the first use after reopening is a write,
  // not a read, so both ways into the folder must do the clean-up.
  store().setCachesFolder(dir.parent_path().parent_path());
  for (int i = 0; i < 10; ++i) store().logInfo("ev", "EVENT", QVAnalyticsLogTypeEvent);
  Flush();
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 2u);
}

// Entries a full disk drops (writes past 16 bytes of any file fail) are
// logged once, not once each, and again after a write went through.
TEST_F(QVAnalyticsTest, EntriesAFullDiskDropsAreLoggedOnce) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  // The observer may be called from the thread that does the writing, hence the mutex around the
  // lines. Lines that do not mention QVAnalytics are skipped so that other messages cannot disturb
  // the counts.
  mapkit::SetSystemLogObserver([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(lines_mutex);
    if (line.find("QVAnalytics") != std::string::npos) lines.push_back(line);
  });
  auto logged = [&] {
    std::lock_guard<std::mutex> lock(lines_mutex);
    return lines.size();
  };
  store().setLogEnabled(true);
  // The limit lasts only as long as `full`, so the work passed in must flush before it returns;
  // entries still queued after that would be written normally.
  auto full_disk = [&](const std::function<void()>& work) {
    test_support::file_size_limit full(16);
    ASSERT_TRUE(full.ok());
    work();
  };
  full_disk([&] {
    // Thirty events are three batches, and the error below makes a fourth failing write, yet a
    // single line is expected.
    for (int i = 0; i < 30; ++i) store().logInfo("ev", "EVENT", QVAnalyticsLogTypeEvent);
    store().logInfo("e", "E", QVAnalyticsLogTypeError);
    Flush();
  });
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 0u);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 0u);
  EXPECT_EQ(logged(), 1u);
  // These ten give one file, not four, so the earlier batches were dropped and not kept for a
  // retry. The successful write also rearms the message, which the second full disk then brings
  // out again.
  for (int i = 0; i < 10; ++i) store().logInfo("ev", "EVENT", QVAnalyticsLogTypeEvent);
  Flush();
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeEvent), 1u);
  full_disk([&] {
    for (int i = 0; i < 10; ++i) store().logInfo("ev", "EVENT", QVAnalyticsLogTypeEvent);
    Flush();
  });
  EXPECT_EQ(logged(), 2u);
  // The observer refers to local variables, so it is taken off before they go out of scope.
  mapkit::SetSystemLogObserver(nullptr);
  std::lock_guard<std::mutex> lock(lines_mutex);
  for (const std::string& line : lines) EXPECT_NE(line.find("dropped"), std::string::npos) << line;
}

// A file is an archive holding either one entry under "log" or a batch: a "count" and members
// named "0", "1" and so on. A member of the wrong kind is skipped and the ones after it are still
// read. An archive without entries gives an empty list, while bytes that cannot be decoded give no
// value, so callers can tell the two apart.
TEST(QVAnalyticsFile, DecoderReadsEntriesAndBatchesAndRefusesTheRest) {
  platform::foundation::keyed_archiver one;
  one.encode_string("log", "x||1");
  platform::foundation::keyed_archiver batch, e0, e2;
  e0.encode_string("log", "a||1");
  e2.encode_string("log", "c||1");
  batch.encode_integer("count", 3);
  batch.encode_object("0", e0);
  batch.encode_string("1", "not an entry");
  batch.encode_object("2", e2);
  platform::foundation::keyed_archiver other, huge;
  other.encode_string("something", "else");
  // The count comes from the file and must not be believed: 1LL << 40 is about 1.1 trillion, far
  // too many to reserve or step through when no member exists.
  huge.encode_integer("count", 1LL << 40);
  EXPECT_EQ(QVAnalytics::logsFromFileBytes(one.bytes()), (std::vector<std::string>{"x||1"}));
  EXPECT_EQ(QVAnalytics::logsFromFileBytes(batch.bytes()), (std::vector<std::string>{"a||1", "c||1"}));
  EXPECT_EQ(QVAnalytics::logsFromFileBytes(other.bytes())->size(), 0u);
  EXPECT_EQ(QVAnalytics::logsFromFileBytes(huge.bytes())->size(), 0u);
  EXPECT_FALSE(QVAnalytics::logsFromFileBytes(one.bytes().substr(0, 10)));
  EXPECT_FALSE(QVAnalytics::logsFromFileBytes(""));
}

// The number may be written 1 or 1.0, but the string "1" does not count. An array, an empty body,
// cut-off JSON and a missing "code" must give false rather than throw.
TEST(QVAnalyticsReply, SucceedsOnlyWithCodeNumberOne) {
  const struct {
    const char* body;
    bool ok;
  } rows[] = {{R"({"code":1})", true},     {R"({"code":1.0,"msg":"ok"})", true}, {R"({"code":"1"})", false},
              {R"({"code":0})", false},    {R"([1])", false},                    {"", false},
              {"{\"code\":1", false},      {R"({"status":1})", false}};
  for (const auto& row : rows) EXPECT_EQ(QVAnalytics::isUploadSucceededWithResponseData(row.body), row.ok) << row.body;
}

TEST(QVAnalyticsSignature, SignsTheFirstFiftyBytesWithTheText) {
  const std::string body(80, 'z');
  // Only the first 50 of the 80 bytes enter the MD5, with the text appended. Exactly 50 bytes are
  // enough; 49 give no signature at all.
  EXPECT_EQ(QVAnalytics::signatureForBody(body, "abcdefgh"),
            platform::security::md5_hex(std::string(50, 'z') + "abcdefgh"));
  EXPECT_TRUE(QVAnalytics::signatureForBody(std::string(50, 'z'), "abcdefgh"));
  EXPECT_FALSE(QVAnalytics::signatureForBody(std::string(49, 'z'), "abcdefgh"));
}

TEST_F(QVAnalyticsTest, UploadSendsTheSignedDocumentAndRemovesOnlyWhatWentUp) {
  const std::size_t acceptedBefore = store().uploadsAccepted();
  store().setLogEnabled(true);
  store().logInfo("no fix", kQVAnalyticsLocationFailedError, QVAnalyticsLogTypeError);
  // Serves as the control: uploading the error type must leave this entry in its own folder.
  store().logInfo("boom", "std::runtime_error", QVAnalyticsLogTypeCrash);
  Flush();
  // The upload runs behind the queue, so the Flush after it waits until the reply has been dealt
  // with and the sent files are gone.
  store().uploadLogWithType(QVAnalyticsLogTypeError);
  Flush();
  const auto uploads = m_service->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& up = uploads[0];
  EXPECT_TRUE(up.signature_ok);
  EXPECT_TRUE(up.document_ok);
  EXPECT_EQ(up.query.at("product"), "1");
  EXPECT_EQ(up.query.at("type"), "1");
  EXPECT_EQ(up.query.at("platform"), "2");
  EXPECT_EQ(up.query.at("channel"), "open");
  EXPECT_EQ(up.query.at("sign"), store().signvalue());
  EXPECT_EQ(up.headers.at("Content-Type"), "application/gzip");
  // The length must be that of the gzip data sent, not of the document before compression.
  EXPECT_EQ(up.headers.at("Content-Length"), std::to_string(up.compressed_bytes));
  EXPECT_EQ(up.headers.at("User-Agent"), "VEXA_SDK_iOS_3DMap_3.2.0");
  EXPECT_EQ(up.headers.at("logversion"), "2.0");
  ASSERT_TRUE(up.header);
  // rfind with position 0 can match only at the start, so comparing with 0 means "begins with",
  // and the order of the first fields is checked too.
  EXPECT_EQ(up.header->rfind("\"platform\":\"iOS\",\"pkg\":\"Map Host\",", 0), 0u) << *up.header;
  EXPECT_NE(up.header->find("\"appversion\":\"2.4.1\""), std::string::npos);
  EXPECT_NE(up.header->find(",\"key\":\"K3y-42\","), std::string::npos);
  // The header is a fragment of an object without braces, and its closing comma lets further
  // fields follow directly.
  EXPECT_EQ(up.header->back(), ',');
  ASSERT_EQ(up.entries.size(), 1u);
  ASSERT_TRUE(up.entries[0]);
  EXPECT_NE(up.entries[0]->find("\"classname\":\"LOCATION_FAILED_ERROR\""), std::string::npos);
  EXPECT_EQ(store().uploadsAccepted(), acceptedBefore + 1);
  // The error folder is empty; the crash entry stays.
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeError), 0u);
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 1u);
}

TEST_F(QVAnalyticsTest, EntriesStayWhenTheUploadIsNotAccepted) {
  // The store is the process's one instance: other cases may have had
  // uploads accepted before this one.
  const std::size_t acceptedBefore = store().uploadsAccepted();
  // Logging was not switched on here; crash entries do not depend on that switch.
  store().logInfo("boom", "std::runtime_error", QVAnalyticsLogTypeCrash);
  // The service keeps its uploads from row to row, so the last column is a running total: 0, then
  // 1, 2 and 3. The second row pairs status 500 with an accepting body, so the HTTP status has to
  // be checked as well as the code.
  const struct {
    const char* ex;
    int status;
    const char* reply;
    std::size_t uploads;  // requests that reached the service
  } rows[] = {
      {"0", 200, R"({"code":1})", 0},    // the manifest forbids crash uploads
      {"1", 500, R"({"code":1})", 1},    // the service fails
      {"1", 200, R"({"code":0})", 2},    // the service refuses
      {"1", 200, "not json", 3},
  };
  for (const auto& row : rows) {
    m_service->set_upload_switches(row.ex, "1");
    m_service->set_upload_reply(row.status, row.reply);
    store().uploadLogWithType(QVAnalyticsLogTypeCrash);
    Flush();
    EXPECT_EQ(m_service->uploads().size(), row.uploads) << row.ex << " " << row.status;
    // The one entry must outlast every row; if a row removed it, the next would have nothing to
    // send and its total would be wrong as well.
    EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 1u);
  }
  // A manifest reply that is not JSON means no upload either.
  m_service->set_manifest_reply(std::string("<html>"));
  store().uploadLogWithType(QVAnalyticsLogTypeCrash);
  Flush();
  // Still 3, the total after the last row, so the unreadable manifest stopped the upload before
  // anything was sent.
  EXPECT_EQ(m_service->uploads().size(), 3u);
  EXPECT_EQ(store().uploadsAccepted(), acceptedBefore);
}

TEST_F(QVAnalyticsTest, NoSignatureTextNoUpload) {
  store().setSignatureText("");
  store().logInfo("boom", "std::runtime_error", QVAnalyticsLogTypeCrash);
  store().uploadLogWithType(QVAnalyticsLogTypeCrash);
  Flush();
  // The upload has to stop before the manifest is asked for, not merely before entries are sent.
  EXPECT_TRUE(m_service->manifest_requests().empty());
  EXPECT_TRUE(m_service->uploads().empty());
}

// A match in either the reason or a stack frame is enough. The second row has an empty reason and
// its match only in the second frame, so the search must go past the first one.
TEST_F(QVAnalyticsTest, CrashFilterLooksAtTheReasonAndTheCallStack) {
  const struct {
    const char* reason;
    std::vector<std::string> stack;
    bool saved;
  } rows[] = {
      {"QVMapView lost its engine", {}, true},
      {"", {"prog(main+0x10)", "libvexa(QVOverlayContainerView::draw()+0x8)"}, true},
      {"qvmapview lower case", {}, false},  // the match is case-sensitive
      {"something else", {"prog(main+0x10)"}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(store().shouldSaveWithException(row.reason, row.stack), row.saved) << row.reason;
  const std::string text = QVAnalytics::crashLogText("std::logic_error", "bad", {"f1", "f2"});
  EXPECT_EQ(text.rfind("name: std::logic_error\nreason: bad\ntime: ", 0), 0u);
  // The time in the middle varies, so only the two ends are compared. The tail is 19 characters
  // long, which also shows that no newline follows the last frame.
  EXPECT_EQ(text.substr(text.size() - 19), "\ncallstacks: \nf1\nf2");
}

// The reason names QVMapView, so the crash filter keeps this exception; the one thrown by the next
// function matches nothing.
void ThrowFromTheMapView() { throw std::runtime_error("QVMapView could not start its renderer"); }
void ThrowSomethingElse() { throw std::runtime_error("unrelated"); }
// A terminate handler must not return. _exit ends the child at once without running exit handlers,
// and status 3 tells the parent that this handler was reached, since the default one would abort
// with a signal.
[[noreturn]] void EarlierHandler() { ::_exit(3); }

// A death test's child is this program run afresh: a fork of it alone would
// inherit whatever lock another thread (the log service's, the allocator's)
// held at that instant, and could wait for it for ever. The child runs the
// test again from its start, in a temporary folder of its own, so its store
// is pointed at the parent's caches folder, which it finds in its
// environment.
constexpr const char* kParentCaches = "VEXA_TEST_PARENT_CACHES";

// Hands the parent's caches folder to death-test children through the environment they inherit.
// Finding the variable set means this process is a child, so the store is pointed at that folder;
// otherwise this is the parent, which sets it.
class CachesSharedWithChildren {
 public:
  explicit CachesSharedWithChildren(const fs::path& mine) {
    if (const char* parent = std::getenv(kParentCaches)) {
      QVAnalytics::sharedInstance().setCachesFolder(parent);
    } else {
      ::setenv(kParentCaches, mine.c_str(), 1);
      m_set = true;
    }
  }
  ~CachesSharedWithChildren() {
    // Only the process that set the variable removes it. If it stayed, a later test in the parent
    // would take itself for a child and use an old folder.
    if (m_set) ::unsetenv(kParentCaches);
  }
  CachesSharedWithChildren(const CachesSharedWithChildren&) = delete;
  CachesSharedWithChildren& operator=(const CachesSharedWithChildren&) = delete;

 private:
  bool m_set = false;
};

TEST_F(QVAnalyticsTest, CrashHandlerRecordsMapLayerExceptionsAndChains) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Has to stand before the first EXPECT_EXIT: the child runs the test from its start and must
  // have switched folders by the time it reaches the statement that crashes.
  const CachesSharedWithChildren shared(CachesFolder());
  // Each child installs its own earlier handler, which must still be called.
  EXPECT_EXIT(
      {
        std::set_terminate(&EarlierHandler);
        QVAnalytics::sharedInstance().setCrashReportEnabled(true);
        try {
          ThrowSomethingElse();
        } catch (...) {
          // Calling terminate inside the catch block keeps the exception current, so the handler
          // can look up its type and message. Left to escape, it would be caught by gtest and
          // would not reach the handler.
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(3), "");
  // The unrelated exception still ended in the earlier handler with status 3, but left no entry:
  // filtering affects the recording, not the chaining.
  EXPECT_EQ(store().countOfLogsWithType(QVAnalyticsLogTypeCrash), 0u);
  EXPECT_EXIT(
      {
        std::set_terminate(&EarlierHandler);
        QVAnalytics::sharedInstance().setCrashReportEnabled(true);
        try {
          ThrowFromTheMapView();
        } catch (...) {
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(3), "");
  // The entry was written by the child and is read here by the parent. It must have been complete
  // before the earlier handler ran, because _exit leaves no time for queued work.
  const auto logs = store().logsWithType(QVAnalyticsLogTypeCrash);
  ASSERT_EQ(logs.size(), 1u);
  const auto body = Decrypt(logs[0]);
  ASSERT_TRUE(body);
  const auto parsed = nlohmann::json::parse("{" + *body + "}");
  EXPECT_EQ(parsed["et"], "crash");
  // The class name is the readable C++ name, not the mangled one that typeid gives on some
  // platforms.
  EXPECT_EQ(parsed["classname"], "std::runtime_error");
  const std::string detail = parsed["detail"];
  EXPECT_EQ(detail.rfind("name: std::runtime_error\nreason: QVMapView could not start its renderer\ntime: ", 0), 0u);
  EXPECT_NE(detail.find("\ncallstacks: \n"), std::string::npos);
  // Switching off puts the earlier handler back.
  std::terminate_handler before = std::get_terminate();
  store().setCrashReportEnabled(true);
  EXPECT_NE(std::get_terminate(), before);
  store().setCrashReportEnabled(false);
  EXPECT_EQ(std::get_terminate(), before);
}

TEST_F(QVAnalyticsTest, SettingsPassTheCrashSwitchOnWhenItChanges) {
  QVMapServices& s = QVMapServices::sharedServices();
  s.setCrashReportEnabled(true);  // already on: nothing passed on
  // Setting the value it already has is not forwarded, so the store's own switch stays off. Going
  // off and then on is a change and reaches the store.
  EXPECT_FALSE(store().isCrashReportEnabled());
  s.setCrashReportEnabled(false);
  s.setCrashReportEnabled(true);
  EXPECT_TRUE(store().isCrashReportEnabled());
  // Switches the store off directly, so that it disagrees with the settings; initAnalytics then
  // has to bring it back in line with them.
  store().setCrashReportEnabled(false);
  s.initAnalytics();
  EXPECT_TRUE(store().isCrashReportEnabled());
  EXPECT_TRUE(store().isLogEnabled());
}

}  // namespace
