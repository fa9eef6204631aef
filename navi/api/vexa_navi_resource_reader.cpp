/*
 * Finds the VexaNavi.bundle folder once, at construction, and from then on turns picture names
 * into decoded images. The lookups for turn icons, lanes and the HUD only build a relative name
 * and end in imageNamed, which checks the name, picks a file by screen scale, reads it and decodes
 * the PNG. The logos take another path, from Base64 text inside the library, so they work without
 * a bundle. A reader's own state does not change after construction; only the environment meant
 * for the shared reader is global, and a mutex guards it.
 */
#include "navi/api/vexa_navi_resource_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/dispatch/main_queue.hpp"
#include "platform/foundation/base64.hpp"
#include "platform/foundation/resource_bundle.hpp"

// The navigation's bundle as the library carries it (made by the build).
extern const platform::foundation::embedded_bundle vexa_navi_embedded_bundle;

namespace {

constexpr std::int64_t kFallbackIcon = 9;

std::mutex g_sharedMutex;
std::optional<VexaNaviResourceReader::Environment> g_sharedEnvironment;

// Fills only what the host left empty. The log must be settled before the alert, because the
// default alert captures a copy of it; the other way round it could capture an empty function, and
// calling that throws.
void FillDefaults(VexaNaviResourceReader::Environment& env) {
  if (!env.mainQueue) env.mainQueue = &platform::dispatch::main_queue::shared();
  if (!env.log) env.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  if (!env.showAlert) {
    auto log = env.log;
    env.showAlert = [log](const VexaNaviAlert& alert) { log("[alert] " + alert.title); };
  }
}

// A picture name that stays inside the bundle's picture folder.
bool SafeName(const std::string& name) {
  // A NUL byte would cut the name short once the path goes to open() as a C string.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  const std::filesystem::path p(name);
  // Appending an absolute path with operator/ would replace the bundle folder instead of going
  // below it.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Whole parts are compared, so "hud/../x" is refused while "a..b" passes.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// The bytes of a picture file: a plain file opened without following a link
// in its place, at most 16 MiB.
std::optional<std::string> ReadPictureFile(const std::filesystem::path& path) {
  constexpr std::size_t kMaxPicture = std::size_t(16) << 20;
  // O_NONBLOCK keeps open() from waiting when the name turns out to be a FIFO; the S_ISREG test
  // below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  // The checks ask the open descriptor, so they describe the very file that is read. The size is
  // bounded before the buffer is allocated: 16 << 20 is 16,777,216 bytes, and a file of exactly
  // that size still passes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::size_t>(st.st_size) <= kMaxPicture) {
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // read() may deliver fewer bytes than asked for, so each round goes on from where the last one
    // stopped.
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that ended early or failed to read is dropped whole, so the decoder does not get a
    // buffer with a zero-filled tail.
    if (done == out.size()) bytes = std::move(out);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

void VexaNaviResourceReader::setSharedEnvironment(Environment environment) {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  g_sharedEnvironment = std::move(environment);
}

VexaNaviResourceReader& VexaNaviResourceReader::sharedResourceReader() {
  // The reader is never deleted, so references to it stay valid during program exit. Its
  // constructor runs with g_sharedMutex held, so the environment's log function must not call
  // setSharedEnvironment or this method from there.
  static VexaNaviResourceReader* reader = [] {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    return new VexaNaviResourceReader(g_sharedEnvironment.value_or(Environment{}));
  }();
  return *reader;
}

// With no mainBundle the bundle is searched for; with one, only that folder is looked at and there
// is no fall back to the search. The defaults come first because the log and the queue are already
// used here when the bundle is missing.
VexaNaviResourceReader::VexaNaviResourceReader(Environment environment) : m_env(std::move(environment)) {
  FillDefaults(m_env);
  if (m_env.mainBundle.empty()) {
    m_bundle = platform::foundation::find_resource_bundle("VexaNavi.bundle", &vexa_navi_embedded_bundle);
    if (!m_bundle) m_env.log("[VexaNaviKit] " + platform::foundation::missing_resource_bundle_text("VexaNavi.bundle"));
  } else {
    std::error_code ec;
    const std::filesystem::path path = m_env.mainBundle / "VexaNavi.bundle";
    // The error_code overload makes an unreadable or absent path count as "no bundle" instead of
    // throwing.
    if (std::filesystem::is_directory(path, ec)) m_bundle = path;
  }
  if (!m_bundle) tellMissingBundle();
}

void VexaNaviResourceReader::tellMissingBundle() const {
  m_env.log(std::string("[VexaNaviKit] ") + kMissingBundleText);
  // The task gets its own copy of the alert function, so it does not depend on the reader still
  // being alive when the main queue runs it.
  auto show = m_env.showAlert;
  m_env.mainQueue->post([show] { show(VexaNaviAlert{kMissingBundleText, std::nullopt, {"OK"}}); });
}

bool VexaNaviResourceReader::checkIsBundleValid() const {
  // Tests the result of the search made at construction; a bundle installed later is not noticed,
  // and each failing call posts another alert.
  if (m_bundle) return true;
  tellMissingBundle();
  return false;
}

VexaNaviImage VexaNaviResourceReader::imageNamed(const std::optional<std::string>& name) const {
  if (!name || !m_bundle || !SafeName(*name)) return nullptr;
  // The picture drawn for the screen: "<name>@3x.png" on a screen of scale
  // 3 or more, "<name>@2x.png" from 2, else (or when that one is missing or
  // bad) the next smaller one, down to "<name>.png"; the image carries the
  // scale it was drawn for, so its size in points is the same in each.
  const double screen = m_env.screenScale;
  for (int scale = 3; scale >= 1; --scale) {
    // Scale 1 is tried whatever the screen. A screen of 2.5 skips 3 and tries "@2x", then the
    // plain file. Written as a negated >=, the test also skips the larger pictures when the screen
    // scale is NaN.
    if (scale > 1 && !(screen >= scale)) continue;
    const std::string file = *name + (scale > 1 ? "@" + std::to_string(scale) + "x" : std::string()) + ".png";
    const std::optional<std::string> bytes = ReadPictureFile(*m_bundle / "images" / file);
    if (!bytes) continue;
    auto picture = platform::graphics::decode_png(*bytes);
    if (!picture) continue;
    picture->scale = scale;
    return std::make_shared<const platform::graphics::image>(std::move(*picture));
  }
  return nullptr;
}

// For type 12 under "hud/default_navi_hud_" this tries "hud/default_navi_hud_12", then
// "hud/default_navi_hud_9". The fallback also applies when the file exists but cannot be decoded,
// and the answer is still nothing if the picture of type 9 fails too.
VexaNaviImage VexaNaviResourceReader::iconWithFallback(const char* folderAndPrefix, std::int64_t iconType) const {
  if (iconType < 0) return nullptr;
  if (VexaNaviImage icon = imageNamed(folderAndPrefix + std::to_string(iconType))) return icon;
  return imageNamed(folderAndPrefix + std::to_string(kFallbackIcon));
}

VexaNaviImage VexaNaviResourceReader::turnIconImageWithIconType(std::int64_t iconType) const {
  return iconWithFallback("turnIcon/default_navi_action_", iconType);
}

bool VexaNaviResourceReader::isResourceCode(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    // With '/' and '.' left out, a code can neither add a folder to the name nor form a ".." part.
    const bool allowed =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

VexaNaviImage VexaNaviResourceReader::laneBackImageWithLaneBackType(const std::optional<std::string>& back) const {
  if (!back || !isResourceCode(*back)) return nullptr;
  return imageNamed("laneInfo/default_navi_landback_" + *back);
}

VexaNaviImage VexaNaviResourceReader::laneSelectImageWithLaneBackType(const std::optional<std::string>& back,
                                                                      const std::optional<std::string>& select) const {
  // The codes are checked before "(null)" is put in, since its parentheses would fail
  // isResourceCode. Without a background, selection "3" gives
  // "laneInfo/default_navi_landfront_(null)3"; with background "a" it gives "..._a3".
  if (!select || !isResourceCode(*select) || (back && !isResourceCode(*back))) return nullptr;
  // A missing background code is spelled "(null)", as the file names have it.
  return imageNamed("laneInfo/default_navi_landfront_" + back.value_or("(null)") + *select);
}

VexaNaviImage VexaNaviResourceReader::hudImageNamed(const std::optional<std::string>& name) const {
  if (!name) return nullptr;
  return imageNamed("hud/" + *name);
}

VexaNaviImage VexaNaviResourceReader::hudTurnIconImageWithIconType(std::int64_t iconType) const {
  return iconWithFallback("hud/default_navi_hud_", iconType);
}

VexaNaviImage VexaNaviResourceReader::logoImage() const { return embeddedImageNamed("telvoran"); }

VexaNaviImage VexaNaviResourceReader::hudLogoImage() const { return embeddedImageNamed("telvoranHUD"); }

// Callers pass the base name without a scale suffix: on a scale-2 screen "telvoran2x" would become
// "telvoran2x2x" and find nothing.
VexaNaviImage VexaNaviResourceReader::embeddedImageNamed(std::string name) const {
  const double scale = m_env.screenScale;
  // Exactly 2 or 3 take the pictures drawn for that scale; any other scale
  // the ones of scale 1 (at the screen's scale).
  if (scale == 2.0) name += "2x";
  if (scale == 3.0) name += "3x";
  std::string_view text;
  if (name == "telvoran") text = telvoran();
  else if (name == "telvoran2x") text = telvoran2x();
  else if (name == "telvoran3x") text = telvoran3x();
  else if (name == "telvoranHUD") text = telvoranHUD();
  else if (name == "telvoranHUD2x") text = telvoranHUD2x();
  else if (name == "telvoranHUD3x") text = telvoranHUD3x();
  if (text.empty()) {
    m_env.log("Could not find an embedded image for " + name);
    return nullptr;
  }
  const std::optional<std::string> bytes = platform::foundation::base64_decode(text);
  if (!bytes) return nullptr;
  auto picture = platform::graphics::decode_png(*bytes);
  if (!picture) return nullptr;
  // A scale of zero, below zero or NaN is replaced by 1, as the size in points is the pixel size
  // divided by it. The 244 × 58 logo at scale 2 measures 122 × 29 points.
  picture->scale = scale > 0 ? scale : 1.0;
  return std::make_shared<const platform::graphics::image>(std::move(*picture));
}
