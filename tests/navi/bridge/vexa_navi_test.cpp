/*
 * Tests the car navigation bridge from its small conversions up to whole drives. The first part
 * checks pure functions: texts, points, GPS fixes, password and device id files, and junction
 * pictures. The second part runs the real engine against a loopback HTTP server that answers with
 * an encoded one-link route. Engine events are posted to a main queue that the test drains itself,
 * so they arrive on the test's thread, while events that need an answer run on the engine's
 * thread. RecordingDelegate notes what arrived and where, under a mutex, because both threads
 * write to it.
 */
#include "navi/bridge/vexa_navi.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ctime>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/route/geo_types.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/navi/fast_clock.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace std::chrono_literals;

// ---- conversions ----

TEST(VexaNaviConversions, LaneBytesBecomeHexTexts) {
  // The texts are lower-case hex without padding: 10 gives "a" and not "0a", while 0x3a gives
  // "3a".
  const unsigned char bytes[8] = {0, 10, 255, 1, 15, 16, 0x3a, 0xff};
  EXPECT_EQ(navi::LaneTexts(bytes), (std::vector<std::string>{"0", "a", "ff", "1", "f", "10", "3a", "ff"}));
}

TEST(VexaNaviConversions, FailedRouteRequestError) {
  const navi::Error error = navi::RouteRequestError(7);
  EXPECT_EQ(error.domain, "VexaNaviErrorDomain");
  EXPECT_EQ(error.code, 7);
  EXPECT_EQ(error.description, "CalculateRouteError: 7;");
  // Without a cause the underlying code stays 0 and the description ends at the semicolon; with
  // one, a space and the cause's description follow it.
  EXPECT_EQ(error.underlyingCode, 0);
  navi::Error timedOut;
  timedOut.domain = "VexaNaviInternalNetworkingErrorDomain";
  timedOut.code = -5;
  timedOut.description = "Request Timeout";
  const navi::Error caused = navi::RouteRequestError(2, timedOut);
  EXPECT_EQ(caused.code, 2);
  EXPECT_EQ(caused.description, "CalculateRouteError: 2; Request Timeout");
  EXPECT_EQ(caused.underlyingDomain, timedOut.domain);
  EXPECT_EQ(caused.underlyingCode, -5);
  EXPECT_EQ(caused.underlyingDescription, "Request Timeout");
}

TEST(VexaNaviConversions, Utf16TextsOfExactLength) {
  // Lengths count UTF-16 units: three characters take units 0 to 2, the surrogate pair units 3 and
  // 4, a lone high surrogate unit 5 and the x unit 6. The lone surrogate has no valid UTF-8 form,
  // so U+FFFD is expected in its place.
  const char16_t text[] = u"长安街\xD83D\xDE97\xD800x";
  EXPECT_EQ(navi::TextFromUtf16(text, 3), std::optional<std::string>("长安街"));
  EXPECT_EQ(navi::TextFromUtf16(text, 5), std::optional<std::string>("长安街\U0001F697"));
  EXPECT_EQ(navi::TextFromUtf16(text, 7), std::optional<std::string>("长安街\U0001F697\uFFFDx"));
  // An empty text is reported as no value and not as an empty string, just like a null pointer.
  EXPECT_EQ(navi::TextFromUtf16(text, 0), std::nullopt);
  EXPECT_EQ(navi::TextFromUtf16(nullptr, 3), std::nullopt);
}

TEST(VexaNaviConversions, PointsGoLongitudeFirst) {
  EXPECT_EQ(navi::PairsFromPoints({VexaNaviPoint::locationWithLatitude(39.9, 116.4)}), (std::vector<double>{116.4, 39.9}));
  // Each pair is longitude, then latitude, and the count passed below is in pairs: these four
  // doubles make two points.
  const double pairs[] = {116.4, 39.9, 116.5, 40.0};
  const auto points = navi::PointsFromPairs(pairs, 2);
  ASSERT_TRUE(points);
  EXPECT_EQ((*points)[1].latitude(), 40.0);
  EXPECT_EQ((*points)[1].longitude(), 116.5);
  EXPECT_EQ(navi::PointsFromPairs(pairs, 0), std::nullopt);
}

TEST(VexaNaviConversions, GpsFixesInKilometresPerHourWithLocalDateFields) {
  const auto stamp = std::chrono::system_clock::now();
  // Starts ten seconds in the past, so that the fixes stamped one and two seconds after `stamp`
  // count as newer.
  VexaNaviGPSInfo info(stamp - 10s);
  EXPECT_EQ(navi::GPSArgumentsFrom(info), std::nullopt) << "no fix yet";
  EXPECT_EQ(navi::GPSArgumentsFrom(std::nullopt), std::nullopt);
  int n = 0;
  // Metres per second times 3.6: 10 becomes 36. A negative speed is converted the same way and not
  // clamped to zero, so -1 becomes -3.6.
  for (const auto& [speed, kmh] : {std::pair{10.0, 36.0}, std::pair{-1.0, -3.6}}) {
    platform::location::fix fix;
    fix.position = {39.9, 116.4};
    fix.speed = speed;
    fix.course = 90;
    fix.horizontal_accuracy = 12.7;
    fix.timestamp = stamp + std::chrono::seconds(++n);  // each newer than the last
    info.setLocation(fix);
    const auto a = navi::GPSArgumentsFrom(info);
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->speedKmh, kmh);
    EXPECT_EQ(a->longitude, 116.4);
    EXPECT_EQ(a->latitude, 39.9);
    EXPECT_EQ(a->accuracy, 12.7);
    // 400 lies outside the range of a compass angle and marks a missing heading; the fix's course
    // of 90 is not used in its place.
    EXPECT_EQ(a->heading, 400) << "no device heading";
    // The expected fields are worked out from the stored timestamp in the local zone, so the test
    // holds in any time zone.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(info.timestamp());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // std::tm counts years from 1900 and months from 0, while the arguments carry calendar
    // numbers.
    EXPECT_EQ(a->year, local.tm_year + 1900);
    EXPECT_EQ(a->month, local.tm_mon + 1);
    EXPECT_EQ(a->day, local.tm_mday);
    EXPECT_EQ(a->hour, local.tm_hour);
    EXPECT_EQ(a->minute, local.tm_min);
    EXPECT_EQ(a->second, local.tm_sec);
  }
  // Once a device heading is set it replaces the 400, without a new location fix.
  platform::location::heading heading;
  heading.true_heading = 45;
  info.setHeading(heading);
  EXPECT_EQ(navi::GPSArgumentsFrom(info)->heading, 45);
}

TEST(VexaNaviSettings, ServicePasswordComesOnlyFromAnOwnerOnlyFile) {
  using std::filesystem::perms;
  test_support::temp_dir dir;
  struct Case {
    std::string bytes;
    perms mode;
    std::optional<std::string> password;
  };
  const perms owner = perms::owner_read | perms::owner_write;
  // Only the first line counts, and its line end, "\n" or "\r\n", is dropped. 127 bytes is the
  // longest password taken and 128 is refused, not cut short. Any group or other permission bit
  // tried here refuses the file, as do an empty first line and a control byte. The case with a
  // null byte passes its length of 7, since the constructor would otherwise stop at that byte.
  const Case cases[] = {
      {"s3cret\n", owner, "s3cret"},
      {"s3cret\r\nsecond line\n", perms::owner_read, "s3cret"},
      {std::string(127, 'p'), owner, std::string(127, 'p')},
      {std::string(128, 'p') + "\n", owner, std::nullopt},
      {"s3cret\n", owner | perms::group_read, std::nullopt},
      {"s3cret\n", owner | perms::others_read, std::nullopt},
      {"s3cret\n", owner | perms::others_write, std::nullopt},
      {"\n", owner, std::nullopt},
      {"", owner, std::nullopt},
      {std::string("s3\0cret", 7), owner, std::nullopt},
      {"s3\tcret\n", owner, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto file = dir / ("password" + std::to_string(++n));
    std::ofstream(file, std::ios::binary) << c.bytes;
    // The mode is set after the bytes are written, because a file that is already read-only could
    // not be opened for writing.
    std::filesystem::permissions(file, c.mode);
    EXPECT_EQ(navi::ReadServicePassword(file), c.password) << "case " << n;
  }
  // password1 is itself a valid file, so the refusal below can only come from the link.
  std::filesystem::create_symlink(dir / "password1", dir / "link");
  EXPECT_EQ(navi::ReadServicePassword(dir / "link"), std::nullopt) << "a link is not followed";
  EXPECT_EQ(navi::ReadServicePassword(dir.path()), std::nullopt) << "a folder";
  EXPECT_EQ(navi::ReadServicePassword(dir / "missing"), std::nullopt);
}

// The kept device id is taken only in the form it was written in; anything
// else in its place (damaged bytes, a link, a folder) gives way to a new id,
// which is kept from then on.
TEST(VexaNaviSettings, DeviceIdFileHoldsOnlyAWellFormedId) {
  test_support::temp_dir dir;
  // 36 characters: five hex groups of 8, 4, 4, 4 and 12 digits, with four hyphens between them.
  const std::string good = "0A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D";
  // Target of the link case. It is read again at the end to show that the new id replaced the link
  // and was not written through it.
  test_support::write_file(dir / "elsewhere", good + "\n");
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool kept;
  };
  // Two of the bad contents are also 36 characters long, 35 times x plus a quote and 35 good
  // characters plus a control byte, so checking the length alone would let them through. The long
  // line is 1 MiB without a line end.
  const Case cases[] = {
      {"a written id", [&](const std::filesystem::path& f) { test_support::write_file(f, good + "\n"); }, true},
      {"an id without a line end", [&](const std::filesystem::path& f) { test_support::write_file(f, good); }, true},
      {"36 bytes of another form",
       [](const std::filesystem::path& f) { test_support::write_file(f, std::string(35, 'x') + "\"\n"); }, false},
      {"control bytes", [&](const std::filesystem::path& f) { test_support::write_file(f, good.substr(0, 35) + "\x01"); },
       false},
      {"a long line", [](const std::filesystem::path& f) { test_support::write_file(f, std::string(1 << 20, 'A')); },
       false},
      {"a link to an id", [&](const std::filesystem::path& f) { std::filesystem::create_symlink(dir / "elsewhere", f); },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A folder for each case, since DeviceUDID works on a folder and looks for a fixed file name
    // inside it.
    const std::filesystem::path folder = dir / ("case" + std::to_string(++n));
    std::filesystem::create_directory(folder);
    c.make(folder / "VexaNavi.device-id");
    const std::string id = navi::DeviceUDID(folder);
    EXPECT_EQ(navi::ReadDeviceId(folder / "VexaNavi.device-id").value_or("<none>"), c.kept ? good : id) << c.what;
    if (c.kept) {
      EXPECT_EQ(id, good) << c.what;
    } else {
      EXPECT_NE(id, good) << c.what;
    }
    EXPECT_EQ(navi::DeviceUDID(folder), id) << c.what << ": kept from then on";
  }
  EXPECT_EQ(test_support::read_file(dir / "elsewhere"), good + "\n");
  // A folder in its place stays; each call makes a new id of the right form.
  std::filesystem::create_directories(dir / "folder" / "VexaNavi.device-id");
  // The new id cannot be stored over a folder, so the second call below finds nothing kept and
  // returns a different one.
  const std::string id = navi::DeviceUDID(dir / "folder");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE(id, navi::DeviceUDID(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder" / "VexaNavi.device-id"));
}

TEST(VexaNaviConversions, CarLocationMatchFlag) {
  // State 0 means the car is not matched to the route; the other states tried, 1 to 3, all count
  // as matched.
  EXPECT_FALSE(navi::CarLocationFrom(116.4, 39.9, 90, 30, 0).isMatchNaviPath());
  for (int match : {1, 2, 3}) EXPECT_TRUE(navi::CarLocationFrom(116.4, 39.9, 90, 30, match).isMatchNaviPath());
}

// A 32-bit BMP of `w` x `h` with a 54-byte header, pixel (x, y) of row y from
// the top = blue x, green y, red 7.
std::vector<unsigned char> Bmp(int w, int h) {
  // Four bytes a pixel, so rows need no padding: 2 x 3 gives 54 + 24 = 78 bytes. The zero fill
  // also leaves the compression field at 0, which means uncompressed.
  std::vector<unsigned char> b(54 + std::size_t(w) * h * 4, 0);
  // Writes the lowest byte first, as BMP headers require: 78 becomes 4E 00 00 00.
  auto le32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // File size at 2, pixel data offset at 10, information header size at 14, width at 18 and height
  // at 22; planes and bits per pixel follow as 16-bit fields. The positive height is what makes
  // the rows run from the bottom up.
  le32(2, static_cast<std::uint32_t>(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<std::uint32_t>(w));
  le32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 32;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // For a 2 x 3 picture, x 1 and y 2 land at 54 + (0 * 2 + 1) * 4 = 58, in the first stored
      // row. The fourth byte of the pixel stays 0.
      unsigned char* p = b.data() + 54 + (std::size_t(h - 1 - y) * w + x) * 4;  // bottom-up rows
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = 7;
    }
  return b;
}

TEST(VexaNaviJunctionPictures, BmpOfTwoByThreeReadsItsSeventyEightBytes) {
  std::vector<unsigned char> bytes = Bmp(2, 3);
  ASSERT_EQ(bytes.size(), 78u);
  // An exact-size heap buffer: a read past it shows under AddressSanitizer.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[78]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  const auto picture = navi::JunctionPicture(2, exact.get(), nullptr, 2, 3);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 2);
  EXPECT_EQ(picture->height, 3);
  // The result is RGBA from the top down, so this is byte 20 of 24, the last pixel. It was stored
  // as blue 1, green 2, red 7 and has to come back as 7, 2, 1.
  const std::uint8_t* last = picture->rgba.data() + (2 * 2 + 1) * 4;  // x 1, y 2
  EXPECT_EQ(last[0], 7);
  EXPECT_EQ(last[1], 2);
  EXPECT_EQ(last[2], 1);
  // The source's fourth byte is 0, so an alpha of 255 shows that this byte is not taken as
  // transparency.
  EXPECT_EQ(last[3], 255);
}

TEST(VexaNaviJunctionPictures, BmpHeadersThatDisagreeAreRefused) {
  struct Case {
    const char* what;
    int at;
    unsigned char value;
    int width, height;
  };
  // Each case changes one header byte of a valid 2 x 3 picture while the caller still asks for 2 x
  // 3. The width byte becomes 3 and the height byte 2, so header and arguments disagree.
  const Case cases[] = {
      {"signature", 0, 'X', 2, 3},      {"16 bits a pixel", 28, 16, 2, 3}, {"data offset", 10, 60, 2, 3},
      {"width", 18, 3, 2, 3},           {"height", 22, 2, 2, 3},           {"compressed", 30, 1, 2, 3},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = Bmp(2, 3);
    bytes[c.at] = c.value;
    EXPECT_FALSE(navi::JunctionPicture(2, bytes.data(), nullptr, c.width, c.height)) << c.what;
  }
  std::vector<unsigned char> bytes = Bmp(2, 3);
  EXPECT_FALSE(navi::JunctionPicture(2, bytes.data(), nullptr, 0, 3));
  // 100000 x 100000 pixels of four bytes come to 40,000,000,000, more than 32 bits hold. The size
  // has to be refused before any pixel is read, as the buffer has only 78 bytes.
  EXPECT_FALSE(navi::JunctionPicture(2, bytes.data(), nullptr, 100000, 100000));
  EXPECT_FALSE(navi::JunctionPicture(2, nullptr, nullptr, 2, 3));
  // The bytes are a valid picture, so here the kind 3 is what gets refused.
  EXPECT_FALSE(navi::JunctionPicture(3, bytes.data(), nullptr, 2, 3));
}

// Encodes through a file and reads it back. The check is EXPECT_TRUE because ASSERT_TRUE cannot be
// used in a function that returns a value. Callers give each picture its own name, since they
// share one folder.
std::string PngBytes(const test_support::rgba_image& image, const test_support::temp_dir& dir, const char* name) {
  const auto path = dir.path() / name;
  EXPECT_TRUE(test_support::write_png(path, image));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VexaNaviJunctionPictures, OpaqueMagentaArrowPixelsShowTheBackground) {
  test_support::temp_dir dir;
  test_support::rgba_image back{2, 1, {10, 20, 30, 255, 40, 50, 60, 255}};
  // Both pixels are magenta and differ only in alpha, 255 and 254, so the test pins the exact key
  // value.
  test_support::rgba_image arrow{2, 1, {255, 0, 255, 255, 255, 0, 255, 254}};
  const std::string b = PngBytes(back, dir, "back.png");
  const std::string a = PngBytes(arrow, dir, "arrow.png");
  // For kind 1 the last two arguments are the byte lengths of the two PNGs, not a width and a
  // height as for kind 2.
  const auto picture = navi::JunctionPicture(1, reinterpret_cast<const unsigned char*>(b.data()),
                                             reinterpret_cast<const unsigned char*>(a.data()), int(b.size()),
                                             int(a.size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(std::vector<std::uint8_t>(picture->rgba.begin(), picture->rgba.begin() + 4),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
  // Alpha 254 is not the key: the arrow pixel stays (premultiplied, then opaque).
  EXPECT_EQ(std::vector<std::uint8_t>(picture->rgba.begin() + 4, picture->rgba.end()),
            (std::vector<std::uint8_t>{254, 0, 254, 255}));

  // Three pixels wide against the arrow's two.
  test_support::rgba_image wide{3, 1, std::vector<std::uint8_t>(12, 255)};
  const std::string w = PngBytes(wide, dir, "wide.png");
  EXPECT_FALSE(navi::JunctionPicture(1, reinterpret_cast<const unsigned char*>(w.data()),
                                     reinterpret_cast<const unsigned char*>(a.data()), int(w.size()), int(a.size())))
      << "pictures of different sizes are not composed";
  // Half the background's bytes: a truncated PNG gives no picture at all, not a partly decoded
  // one.
  EXPECT_FALSE(navi::JunctionPicture(1, reinterpret_cast<const unsigned char*>(b.data()),
                                     reinterpret_cast<const unsigned char*>(a.data()), int(b.size()) / 2,
                                     int(a.size())));
}

// ---- the bridge over the real car engine ----

constexpr const char* kCarPlanningPath = "/route";

// One segment with one link of 1200 m due east. The tests below rely on these numbers: one
// segment, one link, a length near 1200, a rising longitude, the road name and the city code.
raz_test::RouteDecl CarShortRoute() {
  return raz_test::RouteDecl{}.from(116.3, 39.9).segment(
      raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(1200).name(u"长安街").road_class(2).city(110100)));
}

using navi_test::FastClock;

// Records every event with the thread it arrived on.
struct RecordingDelegate final : VexaNaviDrivingDelegate {
  // Guards the vectors that the callbacks fill. std::mutex is not recursive, so a test that holds
  // it must not call add, seen or has.
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::vector<navi::Error> errors;
  std::vector<VexaNaviInfo> infos;
  std::vector<int> wayPoints;
  std::vector<std::vector<std::string>> lanes;
  // `playing` and `ignored` are read without the mutex, so tests change them only while no engine
  // call is running.
  bool playing = false;
  std::vector<VexaNaviDelegateMethod> ignored;

  // Both vectors grow under one lock, so entry i of `threads` belongs to entry i of `events`.
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
    threads.push_back(std::this_thread::get_id());
  }
  // Returns a copy, so the caller can look through it while further events arrive.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  bool has(const std::string& e) {
    const auto all = seen();
    return std::find(all.begin(), all.end(), e) != all.end();
  }
  // Every method counts as present unless a test lists it in `ignored`.
  bool respondsTo(VexaNaviDelegateMethod m) const override {
    return std::find(ignored.begin(), ignored.end(), m) == ignored.end();
  }
  // The value is stored in its own scope, so the lock is gone before add takes it again. Storing
  // it before the event also means that a test which sees "failure" will find the error; the other
  // callbacks that keep values do the same.
  void onCalculateRouteFailure(VexaNaviBridge&, const navi::Error& e) override {
    { std::lock_guard<std::mutex> lock(mutex); errors.push_back(e); }
    add("failure");
  }
  void onCalculateRouteSuccess(VexaNaviBridge&) override { add("success"); }
  void onOffRoute(VexaNaviBridge&, int status) override { add("offRoute " + std::to_string(status)); }
  void onRouteDestory(VexaNaviBridge&) override { add("routeDestroy"); }
  void onEndEmulatorNavi(VexaNaviBridge&) override { add("endEmulator"); }
  void onUpdateNaviInfo(VexaNaviBridge&, const VexaNaviInfo& info) override {
    { std::lock_guard<std::mutex> lock(mutex); infos.push_back(info); }
    add("info");
  }
  void onCarLocationChangeToLocation(const VexaNaviCarLocation&) override { add("location"); }
  std::optional<bool> getSoundPlayState(VexaNaviBridge&) override {
    add("playState");
    return playing;
  }
  void onGetNaviSoundString(VexaNaviBridge&, const std::string& text, int type) override {
    add("sound " + std::to_string(type) + " " + text);
  }
  void onArrivedDestination(VexaNaviBridge&) override { add("arrived"); }
  void onArrivedWayPoint(VexaNaviBridge&, int index) override {
    { std::lock_guard<std::mutex> lock(mutex); wayPoints.push_back(index); }
    add("wayPoint");
  }
  std::optional<bool> onMatchRouteChangedToRouteID(VexaNaviBridge&, int id) override {
    add("matchRoute " + std::to_string(id));
    return true;
  }
  void onShowCrossImage(VexaNaviBridge&, const platform::graphics::image& image, int type) override {
    add("cross " + std::to_string(type) + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  void onHideCrossImage(VexaNaviBridge&) override { add("hideCross"); }
  // Each event adds two entries, the back texts at an even index and the select texts at the odd
  // one after it.
  void onShowLaneWithLaneBackInfo(VexaNaviBridge&, const std::vector<std::string>& back,
                                  const std::vector<std::string>& select) override {
    { std::lock_guard<std::mutex> lock(mutex); lanes.push_back(back); lanes.push_back(select); }
    add("lane");
  }
};

// Owns everything one bridge needs. Members are destroyed in reverse order, so the queue outlives
// the bridge that points to it, and the reply, hold flag and status outlive the server whose
// handler reads them.
struct VexaNaviThreads : ::testing::Test {
  std::string reply;
  std::atomic<bool> holdReplies{false};
  std::atomic<int> status{200};
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server& self) {
    s.Post(kCarPlanningPath, [this, &self](const httplib::Request&, httplib::Response& res) {
      // Keeps the request open for up to 20 seconds, or until release is called, so a test can act
      // while it is in flight.
      if (holdReplies) self.hold(20s);
      res.status = status;
      // Any status other than 200 is sent without a body.
      if (status == 200) res.set_content(reply, "application/octet-stream");
    });
  }};
  test_support::temp_dir work;
  platform::dispatch::main_queue mainQueue;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<VexaNavi> navi;

  // The bridge gets a pointer to the fixture's queue and keeps its files in the temporary folder,
  // so nothing from one test reaches the next.
  navi::VexaNaviBridgeSettings Settings() {
    navi::VexaNaviBridgeSettings settings;
    settings.workPath = work.path();
    settings.userPassword = "testpwd";
    settings.mainQueue = &mainQueue;
    return settings;
  }
  void SetUp() override {
    raz_test::ReplyDecl decl;
    decl.route(CarShortRoute());
    decl.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
    reply.assign(bytes.begin(), bytes.end());
    navi = VexaNavi::create(Settings());
    ASSERT_TRUE(navi);
    // Has to come before the first request, so that planning goes to the loopback server. SetParam
    // answers 1 when it takes the value.
    ASSERT_EQ(navi->itbt()->SetParam("rpAddress", server.url(kCarPlanningPath).c_str()), 1);
    navi->setDelegate(delegate);
  }
  // Held replies are let go first, so no handler sits out its 20 seconds. The queue is drained
  // last, because an event still posted there can keep the bridge alive until it runs.
  void TearDown() override {
    server.release();
    navi.reset();
    mainQueue.drain();
  }
  // Drains the main queue until `pred` holds.
  template <class Pred>
  bool DrainUntil(Pred pred, std::chrono::milliseconds bound = 20s) {
    // Draining here, on the test's own thread, is what makes that thread the main thread for
    // posted events. The predicate is asked again after every drain.
    return test_support::wait_until([&] {
      mainQueue.drain();
      return pred();
    }, bound);
  }
  // Takes the first or last shape point of the same route that the server replies with, so request
  // and reply agree. The engine's points hold longitude in x and latitude in y, and are converted
  // to degrees.
  std::vector<VexaNaviPoint> Ends(bool start) {
    const auto route = raz_test::build_route(CarShortRoute());
    const raz::CRouteSegment* seg = route->GetSegment(0);
    const tag_GeoPoint p = start ? seg->shapePoints[0] : seg->shapePoints[seg->pointCount - 1];
    return {VexaNaviPoint::locationWithLatitude(raz::ToDegrees(p.y), raz::ToDegrees(p.x))};
  }
  bool RequestRoute() { return navi->calculateDriveRouteWithStartPoints(Ends(true), Ends(false), {}, 0); }
};

TEST_F(VexaNaviThreads, RouteRequestOverHttpGivesSuccessOnTheMainQueueAndQueriesAnswerValues) {
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  EXPECT_EQ(server.hits(), 1);
  // Nothing in this flow may arrive on another thread, since posted events run only inside drain.
  for (std::thread::id id : delegate->threads) EXPECT_EQ(id, std::this_thread::get_id());

  const auto ids = navi->getAllRouteID();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  // A route is selected before the queries below, which take segment and link indexes but no route
  // id.
  EXPECT_TRUE(navi->selectRouteWithRouteID(int((*ids)[0])));
  EXPECT_EQ(navi->getSegmentNumber(), 1);
  EXPECT_NEAR(navi->getCurrentRouteLength(), 1200, 5);
  EXPECT_EQ(navi->getSegmentLinkNumberWithSegmentIndex(0), 1);
  EXPECT_EQ(navi->getLinkRoadNameWithSegmentIndex(0, 0), std::optional<std::string>("长安街"));
  EXPECT_EQ(navi->getLinkCityCodeWithSegmentIndex(0, 0), 110100);
  const auto shape = navi->getSegmentCoordinateArrayWithSegmentIndex(0);
  ASSERT_TRUE(shape);
  ASSERT_GE(shape->size(), 2u);
  EXPECT_NEAR(shape->front().longitude(), 116.3, 1e-5);
  EXPECT_NEAR(shape->front().latitude(), 39.9, 1e-5);
  EXPECT_GT(shape->back().longitude(), shape->front().longitude());
  EXPECT_TRUE(navi->getLinkCoordinateArrayWithSegmentIndex(0, 0));
  // The route has only segment 0 and link 0, so an index past the end has to answer nothing
  // instead of an empty value.
  EXPECT_EQ(navi->getSegmentCoordinateArrayWithSegmentIndex(5), std::nullopt);
  EXPECT_EQ(navi->getLinkRoadNameWithSegmentIndex(0, 9), std::nullopt);
  const auto guides = navi->getNaviGuideList();
  ASSERT_TRUE(guides);
  EXPECT_EQ(guides->size(), 1u);
  EXPECT_EQ(navi->getRestAreasWithMaxCount(5), std::nullopt);
  EXPECT_EQ(navi->getCameraAtIndex(-1), std::nullopt);
  EXPECT_EQ(navi->getCameraAtIndex(0), std::nullopt);  // this route has no camera
  // -7 is a marker: when the call answers 0, neither output may have been touched.
  int mainAction = -7, assistAction = -7;
  if (navi->getSegNaviActionWithSegmentIndex(9, &mainAction, &assistAction) == 0) {
    EXPECT_EQ(mainAction, -7);
    EXPECT_EQ(assistAction, -7);
  }
  EXPECT_FALSE(navi->getVersion().empty());
}

TEST_F(VexaNaviThreads, EmptyPointListsMakeNoRequest) {
  EXPECT_FALSE(navi->calculateDriveRouteWithEndPoints({}, {}, 0));
  EXPECT_FALSE(navi->calculateDriveRouteWithStartPoints({}, Ends(false), {}, 0));
  EXPECT_FALSE(navi->calculateDriveRouteWithStartPoints(Ends(true), {}, {}, 0));
  mainQueue.drain();
  // Zero hits and an empty record show that the call fails at once, without a request and without
  // a failure event.
  EXPECT_EQ(server.hits(), 0);
  EXPECT_TRUE(delegate->seen().empty());
}

// A failed route request reaches the delegate as its route request state
// and says why: a service error, a refused connection, a time-out and an
// address no connection can be made for give different causes under the
// same state.
TEST_F(VexaNaviThreads, AFailedRouteRequestTellsWhyItFailed) {
  std::string closed;
  {
    test_support::loopback_server gone{[](httplib::Server&, test_support::loopback_server&) {}};
    // The server is gone when this scope ends, so nothing listens at its address any more and a
    // connection is refused.
    closed = gone.url(kCarPlanningPath);
  }
  struct Case {
    const char* name;
    std::string address;
    bool held;
    long cause;
    std::string text;
  };
  // The text is only the start of the description, because what follows "Request Error: " depends
  // on the kind of failure. The held case reaches its time-out before the 404 could be sent.
  const Case cases[] = {
      {"service error", server.url(kCarPlanningPath), false, -3, "Response Error: 404"},
      {"refused", closed, false, -3, "Request Error: "},
      {"timed out", server.url(kCarPlanningPath), true, -5, "Request Timeout"},
      {"malformed address", "http://exa mple/route", false, -1, "Connection Error"},
  };
  status = 404;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdReplies = c.held;
    // The old bridge is released before the next is created, so each case runs with its own
    // time-out and address.
    navi.reset();
    navi::VexaNaviBridgeSettings settings = Settings();
    // Far below the 20 seconds a reply is held, so the held case ends by time-out.
    settings.requests.timeout = 300ms;
    navi = VexaNavi::create(settings);
    ASSERT_TRUE(navi);
    ASSERT_EQ(navi->itbt()->SetParam("rpAddress", c.address.c_str()), 1);
    navi->setDelegate(delegate);
    {
      // Records are cleared for each case, because the delegate is shared and exactly one error is
      // expected below.
      std::lock_guard<std::mutex> lock(delegate->mutex);
      delegate->errors.clear();
      delegate->events.clear();
    }
    ASSERT_TRUE(RequestRoute());
    ASSERT_TRUE(DrainUntil([&] { return delegate->has("failure"); }));
    // Taken only after DrainUntil, whose predicate locks the same mutex through has.
    std::lock_guard<std::mutex> lock(delegate->mutex);
    ASSERT_EQ(delegate->errors.size(), 1u);
    const navi::Error& e = delegate->errors[0];
    EXPECT_EQ(e.domain, "VexaNaviErrorDomain");
    // The route request state is the same 2 in all cases; only the underlying code and text tell
    // the causes apart.
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.underlyingDomain, "VexaNaviInternalNetworkingErrorDomain");
    EXPECT_EQ(e.underlyingCode, c.cause);
    // rfind with position 0 can only match at the very start, so this is a test for a prefix.
    EXPECT_EQ(e.underlyingDescription.rfind(c.text, 0), 0u) << e.underlyingDescription;
    EXPECT_EQ(e.description, "CalculateRouteError: 2; " + e.underlyingDescription);
  }
  server.release();
}

TEST_F(VexaNaviThreads, EmulatedDriveReportsGuidanceAndArrivalInOrder) {
  // The engine's emulator steps once per second of engine time; on this
  // clock every timed wait is over at once.
  navi.reset();
  FastClock clock;
  // The clock is shared by the whole engine, so it is set before the bridge is created and has to
  // outlive it.
  RAZ_BaseLib::SetClock(&clock);
  navi = VexaNavi::create(Settings());
  ASSERT_TRUE(navi);
  ASSERT_EQ(navi->itbt()->SetParam("rpAddress", server.url(kCarPlanningPath).c_str()), 1);
  navi->setDelegate(delegate);
  ASSERT_TRUE(RequestRoute());
  ASSERT_TRUE(DrainUntil([&] { return delegate->has("success"); }));
  navi->setEmulatorNaviSpeed(120);
  ASSERT_TRUE(navi->startEmulatorNavi());
  // The outcome is kept and asserted only after the cleanup below, because a failing ASSERT
  // returns at once and would leave the engine pointing at a local clock that is gone.
  const bool arrived = DrainUntil([&] { return delegate->has("endEmulator"); }, 30s);
  navi->stopNavi();
  navi.reset();  // before the clock goes
  RAZ_BaseLib::SetClock(nullptr);
  ASSERT_TRUE(arrived);
  const auto events = delegate->seen();
  // Posted events on the main queue; the play state is asked on the
  // engine's thread while it waits.
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(delegate->threads[i] == std::this_thread::get_id(), events[i] != "playState") << events[i];
  // An event that never came gets the index events.size(), so the comparisons fail when their
  // first event is missing.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  // The emulated drive ends with the arrival prompt, then the end of the
  // emulation (arrival events belong to GPS guidance).
  const std::string arrival = "sound 1 您已到达目的地附近，本次导航结束";
  EXPECT_LT(at("success"), at("info"));
  EXPECT_LT(at("info"), at(arrival));
  EXPECT_LT(at(arrival), at("endEmulator"));
  std::lock_guard<std::mutex> lock(delegate->mutex);
  ASSERT_FALSE(delegate->infos.empty());
  EXPECT_EQ(delegate->infos.front().currentRoadName(), std::optional<std::string>("长安街"));
  // The mode reported during an emulated drive.
  EXPECT_EQ(delegate->infos.front().naviMode(), 2);
  ASSERT_TRUE(delegate->infos.front().carCoordinate());
  EXPECT_NEAR(delegate->infos.front().carCoordinate()->latitude(), 39.9, 0.01);
  // The remaining distance may stand still between two reports but must not grow.
  for (std::size_t i = 1; i < delegate->infos.size(); ++i)
    EXPECT_LE(delegate->infos[i].routeRemainDistance(), delegate->infos[i - 1].routeRemainDistance());
}

TEST_F(VexaNaviThreads, EventsFromOneEngineThreadArriveInTheirOrder) {
  IFrameForRAZ* frame = navi->frame();
  std::thread engine([frame] {
    // Ids from 1 up arrive as way points with that index; id 0 arrives as the destination.
    for (int i = 1; i <= 200; ++i) frame->ArriveWay(i);
    frame->ArriveWay(0);
  });
  // Joined before the first drain, so all 201 events are queued at once and their order comes from
  // the queue alone.
  engine.join();
  mainQueue.drain();
  std::lock_guard<std::mutex> lock(delegate->mutex);
  ASSERT_EQ(delegate->wayPoints.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(delegate->wayPoints[i], i + 1);
  EXPECT_EQ(delegate->events.back(), "arrived");
}

TEST_F(VexaNaviThreads, EngineEventsBecomeValues) {
  IFrameForRAZ* frame = navi->frame();
  const unsigned char back[8] = {0, 10, 255, 15, 15, 15, 15, 15};
  const unsigned char select[8] = {0, 1, 0, 15, 15, 15, 15, 15};
  std::vector<unsigned char> bmp = Bmp(2, 3);
  const char16_t text[] = u"前方右转";
  std::thread engine([&] {
    frame->ShowLaneInfo(back, select);
    frame->ShowCross(2, bmp.data(), nullptr, 2, 3);
    // Kind 5 is not a picture kind the bridge shows, so only one "cross" text is expected although
    // the bytes are valid.
    frame->ShowCross(5, bmp.data(), nullptr, 2, 3);  // dropped
    frame->PlayNaviSound(3, text, 4, 9);
    // Reaches the delegate as "failure" with error code 7, as the last line checks.
    frame->SetRouteRequestState(7);
    frame->OffRoute(1);
    frame->HideCross();
  });
  engine.join();
  // Buffers may go as soon as the engine's call returned.
  bmp.assign(bmp.size(), 0);
  mainQueue.drain();
  EXPECT_EQ(delegate->seen(), (std::vector<std::string>{"lane", "cross 2 2x3", "sound 3 前方右转", "failure",
                                                        "offRoute 1", "hideCross"}));
  std::lock_guard<std::mutex> lock(delegate->mutex);
  EXPECT_EQ(delegate->lanes[0], (std::vector<std::string>{"0", "a", "ff", "f", "f", "f", "f", "f"}));
  EXPECT_EQ(delegate->lanes[1], (std::vector<std::string>{"0", "1", "0", "f", "f", "f", "f", "f"}));
  EXPECT_EQ(delegate->errors.at(0).code, 7);
}

TEST_F(VexaNaviThreads, AnsweredEventsRunOnTheEngineThread) {
  IFrameForRAZ* frame = navi->frame();
  delegate->playing = true;
  // Start at -1, which neither call answers, so the checks for 1 show that both values were set.
  int play = -1, match = -1;
  std::thread::id engineThread;
  std::thread engine([&] {
    engineThread = std::this_thread::get_id();
    play = frame->GetPlayState();
    match = frame->MatchRouteChanged(3);
  });
  engine.join();
  EXPECT_EQ(play, 1);
  EXPECT_EQ(match, 1);
  EXPECT_EQ(delegate->seen(), (std::vector<std::string>{"playState", "matchRoute 3"}));
  EXPECT_EQ(delegate->threads.at(0), engineThread);
  // Answered events are called directly and leave nothing behind on the main queue.
  EXPECT_EQ(mainQueue.pending(), 0u);
  // A delegate without the method gives 0, though `playing` is still true; with no delegate at all
  // the route question gives 0 too.
  delegate->ignored = {VexaNaviDelegateMethod::getSoundPlayState};
  EXPECT_EQ(frame->GetPlayState(), 0);
  navi->setDelegate(nullptr);
  EXPECT_EQ(frame->MatchRouteChanged(3), 0);
}

TEST_F(VexaNaviThreads, NothingIsBuiltForAMethodTheDelegateLacksNorDeliveredAfterItLeft) {
  delegate->ignored = {VexaNaviDelegateMethod::onHideCrossImage};
  navi->frame()->HideCross();
  // The delegate is asked whether it has the method before anything is posted, so an ignored event
  // does not even reach the queue.
  EXPECT_EQ(mainQueue.pending(), 0u);
  navi->frame()->HideLaneInfo();
  EXPECT_EQ(mainQueue.pending(), 1u);
  // The event is already queued here. The delegate is looked up again on delivery, so one that
  // left in between gets nothing.
  navi->setDelegate(nullptr);
  mainQueue.drain();
  EXPECT_TRUE(delegate->seen().empty());
}

TEST_F(VexaNaviThreads, ReleasingTheBridgeWithARequestInFlightCallsNothingBack) {
  holdReplies = true;
  ASSERT_TRUE(RequestRoute());
  // Waits until the server really holds the request; releasing the bridge earlier could miss the
  // case of a request in flight.
  ASSERT_TRUE(test_support::wait_until([&] { return server.holding() == 1; }));
  navi->frame()->OffRoute(1);  // an event still on the main queue
  navi.reset();
  // The reply is let go only after the test gave up its bridge, so it comes too late to call
  // anything back.
  server.release();
  mainQueue.drain();
  // The event posted before the release holds the bridge and arrives; the
  // request in flight calls nothing back.
  EXPECT_EQ(delegate->seen(), std::vector<std::string>{"offRoute 1"});
  // A second drain catches anything that was posted while the first one ran and let go of the
  // bridge.
  mainQueue.drain();
  EXPECT_EQ(delegate->seen(), std::vector<std::string>{"offRoute 1"});
  // The engine went back to its factory: a new bridge gets a fresh one.
  navi = VexaNavi::create(Settings());
  ASSERT_TRUE(navi);
}

TEST_F(VexaNaviThreads, RefusedServiceUserGivesNoBridge) {
  navi.reset();
  navi::VexaNaviBridgeSettings settings = Settings();
  // A line break inside the password makes create return null.
  settings.userPassword = "bad\npassword";
  EXPECT_EQ(VexaNavi::create(settings), nullptr);
  settings.userPassword = "testpwd";
  // Only the password differs from the refused settings, so success here shows that it was the
  // reason, and that the failed attempt does not block the next one.
  navi = VexaNavi::create(settings);
  EXPECT_TRUE(navi);
}

TEST_F(VexaNaviThreads, DeviceIdIsMadeOnceAndKeptPrivate) {
  const std::string id = navi->getDeviceUDID();
  EXPECT_EQ(id.size(), 36u);
  // Asking again with the same folder reads the kept file and so gives the same id.
  EXPECT_EQ(navi::DeviceUDID(work.path()), id);
  const auto perms = std::filesystem::status(work.path() / "VexaNavi.device-id").permissions();
  // Exactly read and write for the owner; any further bit fails the comparison.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
