#pragma once
// The map kit's resources and data folders.
//
// Resource bundle: the folder "Vexa.bundle", found through the setting
// VEXA_RESOURCE_DIR, beside the program or in the install prefix's
// share/vexa (platform/foundation/resource_bundle.hpp), or where the host
// points it; its "images" folder holds PNG pictures and its
// inner folder "Vexa3D.bundle" the engine's built-in style and texture files
// (name + ".data"), addressed by style type (8 slots) and texture type (29).
//
// Data folders: the data root is the user's documents folder followed by
// "telvoran/data" (or what the host sets before first use), with "vmap"
// (offline city files), "cache", "cache/vmap4tiles" and "cache/vmap4res"
// made on first use.
//
// Names that become path components are checked: each part of a resource
// name must match [0-9A-Za-z_-]+ (parts joined by '/' for images in
// sub-folders), so no name reaches outside the bundle.
//
// Any thread: the tables and the bundle path are guarded by one lock.
//
// Ownership: one process-wide object (sharedResources, a reference); images are shared read-only.

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/image.hpp"

class QVResources {
 public:
  static constexpr int kStyleSlots = 8;
  static constexpr int kTextureSlots = 29;
  static constexpr std::size_t kImageCacheLimit = 21;

  static QVResources& sharedResources();

  // The bundle folder; empty when none was found (every lookup then answers
  // nothing). Setting it fills the style and texture tables anew.
  std::filesystem::path bundlePath() const;
  void setBundlePath(const std::filesystem::path& bundle);

  // The path of the engine data file "Vexa3D.bundle/<name>.data"; nothing
  // for a bad name or a missing file.
  std::optional<std::filesystem::path> pathForVexa3DDataName(const std::string& name) const;
  // The whole file of the slot, read on every call; nothing for a slot
  // outside the table or a file that cannot be read.
  std::optional<std::string> vexa3DDataForStyleType(int type) const;
  std::optional<std::string> vexa3DDataForTextureType(int type) const;
  void replaceDataPathForStyleType(int type, const std::filesystem::path& path);
  void replaceDataPathForTextureType(int type, const std::filesystem::path& path);
  static const char* styleFileName(int type);
  static const char* textureFileName(int type);

  // The PNG "images/<name>.png" of the bundle, through a cache of 21. A name
  // ending in "@2x" or "@3x" is a picture for that screen scale: its image
  // has that scale (its point size is its pixel size over it).
  std::shared_ptr<const platform::graphics::image> imageNamed(const std::string& name);
  // The picture of `name` for a screen of `screenScale`: "<name>@3x" on a
  // screen of scale 3 or more, "<name>@2x" from scale 2, else (or when the
  // bundle lacks that one) the next smaller, down to "<name>" itself.
  std::shared_ptr<const platform::graphics::image> imageNamed(const std::string& name, double screenScale);
  // A picture compiled into the kit: on a screen of scale exactly 2 the one
  // named name + "2x", else the one of the name, marked with the screen's
  // scale (a scale-3 screen gets the scale-1 picture at scale 3). Nothing,
  // and the log line "Could not find an embedded image for <name>", for a
  // name without one.
  std::shared_ptr<const platform::graphics::image> embeddedImageNamed(std::string name) const;
  // The map's logo: the embedded picture "telvoran", 55 x 13 points.
  std::shared_ptr<const platform::graphics::image> logoImage() const { return embeddedImageNamed("telvoran"); }
  // The embedded logo pictures as Base64 texts of PNG files: 55 x 13 pixels
  // and 110 x 26 pixels (written by tools/gen_map_resources.py).
  static std::string_view telvoran();
  static std::string_view telvoran2x();

  // The certificate of the log payloads: one line of base64 text of a DER
  // X.509 certificate, compiled in when the kit is built.
  static std::string publicKey();
  // Its bytes; nothing when the text is not base64.
  std::optional<std::string> publicKeyData() const;
  // Another certificate text for a host with its own log service, or nothing
  // to return to the built-in one; an empty text leaves none at all.
  void setPublicKey(std::optional<std::string> base64);

  // The data root with a trailing '/', made with its sub-folders on first use.
  std::string coreBasePath();
  // Before first use: another data root, used as given (a '/' is added).
  void setCoreBasePath(const std::string& path);
  std::string coreCachePath();
  std::string offlineDataPath();
  std::string indoorDataPath();
  // The offline package that ships with the kit, "offline/offlinePackage.plist"
  // in the bundle; none when the bundle lacks it.
  std::optional<std::string> offlinePackagePath() const;

 private:
  friend struct QVServicesAccess;
  // Files read for imageNamed so far.
  int filesRead() const;
  QVResources();
  void fillTables();
  std::optional<std::string> readSlot(const std::vector<std::filesystem::path>& table, int type) const;

  mutable std::mutex m_mutex;
  std::filesystem::path m_bundle;
  std::vector<std::filesystem::path> m_styleDataPaths;
  std::vector<std::filesystem::path> m_textureDataPaths;
  std::string m_basePath;
  std::list<std::string> m_imageCacheOrder;  // least recently used first
  std::map<std::string, std::shared_ptr<const platform::graphics::image>> m_imageCache;
  int m_filesRead = 0;
  std::optional<std::string> m_publicKey;
};

// Whether `name` may become one path component: [0-9A-Za-z_-]+.
bool vx_is_safe_name(const std::string& name);

// A folder of the user's own for one program's map data root, so no other
// user's files and no fixed shared path are involved:
// "$XDG_CACHE_HOME/<name>", else "$HOME/.cache/<name>", else
// "<temporary folder>/<name>-<uid>" when that is this user's own folder
// (made with mode 0700 when missing; one another user could write in or a
// link is passed over for a fresh "<name>-<uid>-XXXXXX" beside it). Empty
// for a name vx_is_safe_name refuses. Only in the temporary folder is
// anything made on disk.
std::filesystem::path vx_user_cache_folder(const std::string& name);

// Whether the device's system version (the application's, as "9" or
// "10.3"), compared part by part as whole numbers, is at least `version`
// ("5.1", "5.0.1"): "10.3" is below "10.10". Missing parts, and parts that
// are no number, count as 0.
bool systemVersionGreaterThanOrEqualTo(const std::string& version);

// Makes the folder with its parents (an existing folder counts), then marks
// it as not to be backed up. Logs "Error create directory %s with: %s" on a
// failure.
bool createDirectoryAndForbidBackup(const std::filesystem::path& folder);
// Marks an existing folder as not to be backed up with a cache directory tag
// (the "CACHEDIR.TAG" file that backup programs skip); false for a path that
// does not exist.
bool forbidBackup(const std::filesystem::path& folder);
// The name of that file.
inline constexpr const char* kQVBackupTagName = "CACHEDIR.TAG";
