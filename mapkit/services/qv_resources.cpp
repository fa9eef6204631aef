/*
 * Finds the map kit's resource bundle, serves its data files and images, and works out the folders
 * for caches and map data. The shared object fills two tables of file paths, indexed by type
 * number, when it is made; the style and texture reads go through them, and single slots can be
 * pointed at other files. One mutex guards the bundle path, the tables, the image cache and the
 * base path, while file contents are read with it released.
 */
#include "mapkit/services/qv_resources.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/base64.hpp"
#include "platform/foundation/resource_bundle.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"

// The map kit's bundle as the library carries it (made by the build).
extern const platform::foundation::embedded_bundle vexa_mapkit_embedded_bundle;

namespace fs = std::filesystem;

namespace {

// The index is the type number, so the order must stay; types 1 and 4 share a file. fillTables
// builds a std::string from each entry, so a slot without a name would hand it a null pointer.
const char* const kStyleFiles[QVResources::kStyleSlots] = {
    "style_1_7_1445219169", "style_5_7_1445391719", "style_3_7_1445827513", "style_4_7_1445391691",
    "style_5_7_1445391719", "style_6_7_1445325996", "style_6_7_1445325996", "style_50_7_1445670996"};

const char* const kTextureFiles[QVResources::kTextureSlots] = {
    "icons_1_7_1444880368", "icons_2_7_1445580283", "icons_3_7_1444880372", "icons_4_6_1437480571",
    "icons_50_7_1444880375", "bktile_1", "bktile_2", "roadarrow", "lineround", "dash", "dash_tq", "dash_cd",
    "tgl", "tgl_n", "tgl_l", "tyl", "tyl_n", "tyl_l", "trl", "trl_n", "trl_l", "tbl", "tbl_n", "tbl_l",
    "tnl", "tnl_n", "tnl_l", "3d_sky_1", "3d_sky_2"};

// The bundle where the SDK's bundles are looked for (the setting
// VEXA_RESOURCE_DIR, beside the program, the install prefix), else the copy
// the library carries, or none.
fs::path FindBundle() {
  if (std::optional<fs::path> found =
          platform::foundation::find_resource_bundle("Vexa.bundle", &vexa_mapkit_embedded_bundle))
    return *found;
  std::fprintf(stderr, "%s\n", "[QVMapKit] 无效的资源bundle，请检查Vexa.bundle是否正确导入。");
  std::fprintf(stderr, "[QVMapKit] %s\n", platform::foundation::missing_resource_bundle_text("Vexa.bundle").c_str());
  return {};
}

std::optional<std::string> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

fs::path DocumentsFolder() {
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / "Documents";
}

// "a/b" is accepted when each part is a safe name.
bool SafeRelativeName(const std::string& name) {
  if (name.empty()) return false;
  std::size_t from = 0;
  // Every part between slashes must be a safe name, so "/a", "a//b" and "a/" fail on their empty
  // part and ".." on its dots.
  while (true) {
    const std::size_t slash = name.find('/', from);
    if (!vx_is_safe_name(name.substr(from, slash == std::string::npos ? std::string::npos : slash - from)))
      return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

constexpr const char kLogCertificate[] =
#include "mapkit/qv_log_certificate.inc"
    ;

}  // namespace

std::string QVResources::publicKey() {
  QVResources& r = sharedResources();
  std::lock_guard<std::mutex> lock(r.m_mutex);
  return r.m_publicKey ? *r.m_publicKey : std::string(kLogCertificate);
}

// Setting none brings the compiled-in certificate back, while setting an empty text makes this
// method answer none. The text is copied under the lock and decoded after it.
std::optional<std::string> QVResources::publicKeyData() const {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    text = m_publicKey ? *m_publicKey : std::string(kLogCertificate);
  }
  if (text.empty()) return std::nullopt;
  return platform::foundation::base64_decode(text);
}

void QVResources::setPublicKey(std::optional<std::string> base64) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_publicKey = std::move(base64);
}

// Tries XDG_CACHE_HOME, then HOME, then the temporary folder; a relative value in either variable
// is passed over. The first two paths are returned without being made, the temporary one exists on
// return.
std::filesystem::path vx_user_cache_folder(const std::string& name) {
  if (!vx_is_safe_name(name)) return {};
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / name;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return fs::path(home) / ".cache" / name;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};
  // The temporary folder is every user's: the folder there is taken only
  // when it is this user's own (made 0700 when missing, a real folder, no
  // one else may write in it); else a fresh one is made, so no other user
  // can have put files or a link where the caches go.
  const std::string stem = name + "-" + std::to_string(::getuid());
  const fs::path own = temp / stem;
  if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report on the folder it points
    // to.
    if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
      return own;
  }
  // mkdtemp replaces the six X's in place. Each call that gets this far makes another folder, so a
  // caller must keep the path to use the same one again.
  std::string fresh = (temp / (stem + "-XXXXXX")).string();
  if (::mkdtemp(fresh.data()) == nullptr) return {};
  return fresh;
}

bool vx_is_safe_name(const std::string& name) {
  if (name.empty()) return false;
  // Plain ranges instead of isalnum keep the answer the same in every locale. Dots are out, so
  // callers add the file extension after this check.
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
      return false;
  return true;
}

namespace {

// The dot-separated parts of a version text as numbers (0 for a part that
// is not one; a part too long for the type counts as the largest).
std::vector<unsigned long> VersionParts(const std::string& text) {
  std::vector<unsigned long> parts;
  std::size_t from = 0;
  // The <= lets the text after a final dot count as a part: "3." gives 3 and 0, and an empty text
  // gives a single 0.
  while (from <= text.size()) {
    const std::size_t dot = std::min(text.find('.', from), text.size());
    unsigned long v = 0;
    const std::string part = text.substr(from, dot - from);
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    // Tested first, since an overflow also differs from std::errc() and would otherwise be set to
    // 0 by the next test.
    if (r.ec == std::errc::result_out_of_range) v = std::numeric_limits<unsigned long>::max();
    else if (r.ec != std::errc() || r.ptr != part.data() + part.size()) v = 0;
    parts.push_back(v);
    from = dot + 1;
  }
  return parts;
}

}  // namespace

bool systemVersionGreaterThanOrEqualTo(const std::string& version) {
  char device[32];
  std::snprintf(device, sizeof device, "%g", platform::ui::application::shared().system_version());
  std::vector<unsigned long> have = VersionParts(device);
  std::vector<unsigned long> want = VersionParts(version);
  // Vectors compare part by part and a shorter one ranks lower when the rest is equal, so both are
  // filled up with zeros: 10 against "10.0" becomes {10, 0} against {10, 0} and holds, while 9.3
  // against "10.0" fails at 9 < 10.
  const std::size_t n = std::max(have.size(), want.size());
  have.resize(n, 0);
  want.resize(n, 0);
  return have >= want;
}

bool forbidBackup(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  const fs::path tag = folder / kQVBackupTagName;
  if (fs::exists(tag, ec)) return true;
  std::ofstream out(tag, std::ios::binary);
  out << "Signature: 8a477f597d28d172789f06886806bc55\n"
         "# This folder holds map data that is fetched again when missing.\n";
  return static_cast<bool>(out);
}

bool createDirectoryAndForbidBackup(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A second error code keeps the message in ec for the log line below. An error is passed over
  // when the folder is there all the same.
  std::error_code dir_ec;
  if (ec && !fs::is_directory(folder, dir_ec)) {
    std::fprintf(stderr, "Error create directory %s with: %s\n", folder.c_str(), ec.message().c_str());
    return false;
  }
  return forbidBackup(folder);
}

QVResources& QVResources::sharedResources() {
  static QVResources* instance = new QVResources();
  return *instance;
}

QVResources::QVResources() {
  m_bundle = FindBundle();
  fillTables();
}

// Takes no lock: the constructor has the object to itself and setBundlePath already holds m_mutex,
// which must not be locked twice. Paths set by the replace methods are lost here.
void QVResources::fillTables() {
  m_styleDataPaths.assign(kStyleSlots, {});
  m_textureDataPaths.assign(kTextureSlots, {});
  if (m_bundle.empty()) return;
  for (int i = 0; i < kStyleSlots; ++i) m_styleDataPaths[i] = m_bundle / "Vexa3D.bundle" / (std::string(kStyleFiles[i]) + ".data");
  for (int i = 0; i < kTextureSlots; ++i)
    m_textureDataPaths[i] = m_bundle / "Vexa3D.bundle" / (std::string(kTextureFiles[i]) + ".data");
}

fs::path QVResources::bundlePath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bundle;
}

void QVResources::setBundlePath(const fs::path& bundle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bundle = bundle;
  // Cache keys do not name the bundle, so pictures of the old one would be served for the new. The
  // cache and its order list must be emptied together.
  m_imageCache.clear();
  m_imageCacheOrder.clear();
  fillTables();
}

const char* QVResources::styleFileName(int type) {
  return type >= 0 && type < kStyleSlots ? kStyleFiles[type] : nullptr;
}

const char* QVResources::textureFileName(int type) {
  return type >= 0 && type < kTextureSlots ? kTextureFiles[type] : nullptr;
}

std::optional<fs::path> QVResources::pathForVexa3DDataName(const std::string& name) const {
  if (!vx_is_safe_name(name)) return std::nullopt;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bundle.empty()) return std::nullopt;
  fs::path p = m_bundle / "Vexa3D.bundle" / (name + ".data");
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

// The table comes as a reference but its elements are read under the lock, as a replace method may
// be writing them. The path is copied so the file is read with the lock released.
std::optional<std::string> QVResources::readSlot(const std::vector<fs::path>& table, int type) const {
  fs::path p;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (type < 0 || static_cast<std::size_t>(type) >= table.size() || table[type].empty()) return std::nullopt;
    p = table[type];
  }
  return ReadFile(p);
}

std::optional<std::string> QVResources::vexa3DDataForStyleType(int type) const { return readSlot(m_styleDataPaths, type); }
std::optional<std::string> QVResources::vexa3DDataForTextureType(int type) const {
  return readSlot(m_textureDataPaths, type);
}

void QVResources::replaceDataPathForStyleType(int type, const fs::path& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (type >= 0 && type < kStyleSlots) m_styleDataPaths[type] = path;
}

void QVResources::replaceDataPathForTextureType(int type, const fs::path& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (type >= 0 && type < kTextureSlots) m_textureDataPaths[type] = path;
}

std::shared_ptr<const platform::graphics::image> QVResources::imageNamed(const std::string& name) {
  // A scale suffix is checked apart from the name it follows.
  const bool scaled = name.size() > 3 && (name.ends_with("@2x") || name.ends_with("@3x"));
  if (!SafeRelativeName(scaled ? name.substr(0, name.size() - 3) : name)) return nullptr;
  const std::string key = "/images/" + name;
  fs::path file;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto hit = m_imageCache.find(key);
    if (hit != m_imageCache.end()) {
      // Moved to the back, which keeps the name used longest ago at the front, where eviction
      // takes from.
      m_imageCacheOrder.remove(key);
      m_imageCacheOrder.push_back(key);
      return hit->second;
    }
    if (m_bundle.empty()) return nullptr;
    file = m_bundle / "images" / (name + ".png");
    ++m_filesRead;
  }
  std::optional<platform::graphics::image> img = platform::graphics::load_png(file);
  if (!img) return nullptr;
  if (scaled) img->scale = name.ends_with("@2x") ? 2 : 3;
  auto shared = std::make_shared<const platform::graphics::image>(std::move(*img));
  std::lock_guard<std::mutex> lock(m_mutex);
  // Another thread may have loaded the same picture while the lock was free. The later one
  // replaces it, and the key leaves the list before it is added, or it would stand there twice.
  m_imageCache[key] = shared;
  m_imageCacheOrder.remove(key);
  m_imageCacheOrder.push_back(key);
  while (m_imageCache.size() > kImageCacheLimit) {
    m_imageCache.erase(m_imageCacheOrder.front());
    m_imageCacheOrder.pop_front();
  }
  return shared;
}

std::shared_ptr<const platform::graphics::image> QVResources::imageNamed(const std::string& name, double screenScale) {
  // Scale 3 tries "@3x", "@2x", then the plain name; 2.5 begins at "@2x"; 1 goes straight to the
  // plain name.
  for (int s = 3; s >= 2; --s) {
    if (!(screenScale >= s)) continue;
    if (auto img = imageNamed(name + "@" + std::to_string(s) + "x")) return img;
  }
  return imageNamed(name);
}

// Decodes anew on each call, without the image cache. On a screen of scale 2 "telvoran" becomes
// "telvoran2x", so callers pass the plain name.
std::shared_ptr<const platform::graphics::image> QVResources::embeddedImageNamed(std::string name) const {
  const double scale = platform::ui::screen::main().scale();
  if (scale == 2.0) name += "2x";
  std::string_view text;
  if (name == "telvoran") text = telvoran();
  else if (name == "telvoran2x") text = telvoran2x();
  if (text.empty()) {
    mapkit::SystemLog("Could not find an embedded image for " + name);
    return nullptr;
  }
  const std::optional<std::string> bytes = platform::foundation::base64_decode(text);
  std::optional<platform::graphics::image> picture = bytes ? platform::graphics::decode_png(*bytes) : std::nullopt;
  if (!picture) return nullptr;
  picture->scale = scale;
  return std::make_shared<const platform::graphics::image>(std::move(*picture));
}

int QVResources::filesRead() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_filesRead;
}

void QVResources::setCoreBasePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The path getters append to this text directly, so "/data/map" is kept as "/data/map/". An
  // empty path brings the default back at the next coreBasePath call.
  m_basePath = path.empty() || path.back() == '/' ? path : path + "/";
}

std::string QVResources::coreBasePath() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_basePath.empty()) m_basePath = (DocumentsFolder() / "telvoran" / "data").string() + "/";
  const fs::path root(m_basePath);
  std::error_code ec;
  // Runs on each call, so folders removed meanwhile are made again. Errors are dropped, and the
  // path is returned even if a folder could not be made.
  for (const char* sub : {"", "vmap", "cache", "cache/vmap4tiles", "cache/vmap4res"}) fs::create_directories(root / sub, ec);
  return m_basePath;
}

std::string QVResources::coreCachePath() { return coreBasePath() + "cache"; }
std::string QVResources::offlineDataPath() { return coreBasePath() + "vmap"; }
// Unlike the cache and vmap folders, this one is not made by coreBasePath.
std::string QVResources::indoorDataPath() { return coreBasePath() + "cache/vmap_indoor"; }

std::optional<std::string> QVResources::offlinePackagePath() const {
  const std::filesystem::path bundle = bundlePath();
  if (bundle.empty()) return std::nullopt;
  const std::filesystem::path file = bundle / "offline" / "offlinePackage.plist";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file.string();
}
