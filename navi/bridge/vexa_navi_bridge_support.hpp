#pragma once
// What both engine bridges share: text and value conversions of engine
// records, the junction picture decoder, the service password and the
// device id; the settings and the delegate holder (vexa_navi_bridge_settings.hpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_error.hpp"
#include "navi/api/vexa_navi_location.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/bridge/vexa_navi_bridge_settings.hpp"
#include "navi/bridge/vexa_navi_engine_requests.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/image.hpp"

namespace navi {

// Exactly `length` UTF-16 code units as UTF-8; surrogate pairs are joined,
// a lone surrogate becomes U+FFFD. Nothing for a null text or a length
// below 1.
std::optional<std::string> TextFromUtf16(const char16_t* text, int length);

// Each of the 8 lane bytes as lower-case hexadecimal without leading zeros.
std::vector<std::string> LaneTexts(const unsigned char* bytes);

// The error of a failed route request: the engine's route request state as
// code, "CalculateRouteError: <state>;" as description. With the networking
// error that made the request fail, that error is its cause, and its
// description follows: "CalculateRouteError: 2; Request Timeout".
Error RouteRequestError(int state, const std::optional<Error>& cause = std::nullopt);

// A point of the engine (longitude east from 0 to 360 degrees) as the host
// reads it, longitude from -180 to 180; the host's points go in as they are
// (the car engine takes west longitudes as negative).
VexaNaviPoint PointFromEngine(double longitude, double latitude);
// Pairs of doubles (longitude, latitude) of the engine as points; nothing
// for no list or a count below 1.
std::optional<std::vector<VexaNaviPoint>> PointsFromPairs(const double* pairs, int count);
// Points as the engine takes them: longitude, latitude per point.
std::vector<double> PairsFromPoints(const std::vector<VexaNaviPoint>& points);

VexaNaviCarLocation CarLocationFrom(double longitude, double latitude, int direction, int speed, int match);

// The sides of a junction picture are capped here; pictures larger than this
// are refused before any pixel memory is taken.
inline constexpr int kMaxJunctionPictureSide = 4096;

// A junction picture handed by the engine. Format 2: one uncompressed
// 32-bit BMP of width `size1` and height `size2` in `buffer1` (its 54-byte
// header checked against the sizes before a pixel is read). Format 1: a PNG
// background of `size1` bytes and a PNG arrow of `size2` bytes of the same
// pixel size; every arrow pixel of opaque magenta takes the background's
// pixel, the result is opaque. Nothing for any other format, undecodable
// bytes or pictures of different sizes.
std::optional<platform::graphics::image> JunctionPicture(int format, const unsigned char* buffer1,
                                                         const unsigned char* buffer2, int size1, int size2);

// What a fix holder hands an engine's SetGPSInfo: degrees, speed in km/h
// (a negative platform speed stays negative), course, the accuracy, the
// device heading (above 360 without one) and the holder's time stamp broken
// into local calendar fields.
struct GPSArguments {
  double longitude = 0, latitude = 0, speedKmh = 0, course = 0, accuracy = 0, heading = 400;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::optional<GPSArguments> GPSArgumentsFrom(const std::optional<VexaNaviGPSInfo>& info);

// A random id made once per folder and kept in `folder`/"VexaNavi.device-id"
// (owner read/write only); a new one each call when the folder cannot be
// written.
std::string DeviceUDID(const std::filesystem::path& folder);
// The id kept in `file`: its first line when that has the form DeviceUDID
// writes (8-4-4-4-12 hexadecimal digits). Nothing for a missing or damaged
// file, a link or anything but a plain file; `present` (when given) tells
// whether something is there under the name, other than an empty plain file
// (one that another caller is about to write).
std::optional<std::string> ReadDeviceId(const std::filesystem::path& file, bool* present = nullptr);

// The service password kept in `file`: the first line, without its line
// end. Nothing when the file cannot be read, is not a plain file owned by
// this user, can be read or written by anyone else, is a link, or its line
// is empty, longer than 127 bytes or holds a control character.
std::optional<std::string> ReadServicePassword(const std::filesystem::path& file);

// The handle create() gives out for a bridge that `owner` owns: when the
// last handle goes, `release` runs at once (the engine goes back to its
// factory) and the handle's share of the bridge goes; the bridge object lives
// on while tasks on the main queue still hold it, and is destroyed when the
// last of them has run.
template <class Bridge, class Release>
std::shared_ptr<Bridge> BridgeHandle(std::shared_ptr<Bridge> owner, Release release) {
  Bridge* bridge = owner.get();
  return std::shared_ptr<Bridge>(bridge, [owner = std::move(owner), release](Bridge* b) mutable {
    release(*b);
    owner.reset();
  });
}

}  // namespace navi
