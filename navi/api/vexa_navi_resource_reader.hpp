#pragma once
// The navigation UI's pictures: PNG files in the resource bundle folder
// "VexaNavi.bundle" (the host's "main bundle" folder, or found where the
// SDK's bundles are installed), and six logo pictures carried inside the
// library.
//
// Threads: the shared reader is made once, on first use, from any thread;
// pictures are read on the caller's thread (the navigation UI's main
// thread). The missing-bundle alert is always shown from the main queue.
//
// Ownership: one process-wide reader (a reference); pictures are shared read-only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/image.hpp"

namespace platform::dispatch {
class main_queue;
}

// An alert with a title, a message (nothing when absent) and its buttons.
struct VexaNaviAlert {
  std::string title;
  std::optional<std::string> message;
  std::vector<std::string> buttons;
};

// A picture, or nothing.
using VexaNaviImage = std::shared_ptr<const platform::graphics::image>;

class VexaNaviResourceReader {
 public:
  // Where the reader looks and how it tells of a missing bundle.
  struct Environment {
    // The folder that holds "VexaNavi.bundle"; by default the bundle is
    // looked for as platform/foundation/resource_bundle.hpp tells (the
    // setting VEXA_RESOURCE_DIR, beside the program, the install prefix).
    std::filesystem::path mainBundle;
    // The queue the alert is shown from; by default the process's main queue.
    platform::dispatch::main_queue* mainQueue = nullptr;
    // Log lines; by default written to standard error.
    std::function<void(const std::string&)> log;
    // Shows an alert (on the main queue); by default written to the log.
    std::function<void(const VexaNaviAlert&)> showAlert;
    // Scale of the main screen.
    double screenScale = 2.0;
  };

  // The environment of the shared reader; takes effect only before its first
  // use.
  static void setSharedEnvironment(Environment environment);
  static VexaNaviResourceReader& sharedResourceReader();

  // Looks for the bundle once; a missing bundle is told of at once.
  explicit VexaNaviResourceReader(Environment environment);

  // The bundle folder, or nothing when there is none.
  const std::optional<std::filesystem::path>& bundle() const { return m_bundle; }
  // True when the bundle is there; else tells of the missing bundle again.
  bool checkIsBundleValid() const;

  // The picture "images/<name>.png" of the bundle, drawn for the screen
  // ("<name>@2x.png" or "@3x.png" where the screen scale calls for it and the
  // bundle has it; the image carries its scale). The name may hold
  // sub-folders but never leaves the bundle: absolute names and ".." parts
  // answer nothing.
  VexaNaviImage imageNamed(const std::optional<std::string>& name) const;
  // Turn icon of a type (0 and up), or of type 9 when there is none of that
  // type; nothing for a negative type.
  VexaNaviImage turnIconImageWithIconType(std::int64_t iconType) const;
  // Lane codes come from route data: a code that is not a resource code
  // answers nothing.
  VexaNaviImage laneBackImageWithLaneBackType(const std::optional<std::string>& laneBackType) const;
  // Nothing without a selection code, whatever the background code.
  VexaNaviImage laneSelectImageWithLaneBackType(const std::optional<std::string>& laneBackType,
                                                const std::optional<std::string>& laneSelectType) const;
  VexaNaviImage hudImageNamed(const std::optional<std::string>& name) const;
  VexaNaviImage hudTurnIconImageWithIconType(std::int64_t iconType) const;

  VexaNaviImage logoImage() const;     // "telvoran"
  VexaNaviImage hudLogoImage() const;  // "telvoranHUD"
  // An embedded picture: on a scale-2 screen the name gains "2x", on a
  // scale-3 screen "3x"; the picture carries the screen's scale, so its size
  // in points is its pixel size divided by the scale (each logo is drawn for
  // scales 1, 2 and 3 at one size in points). Nothing (and a log line) for
  // an unknown name.
  VexaNaviImage embeddedImageNamed(std::string name) const;

  // The embedded PNG files, as Base64 texts (tools/gen_navi_resources.py
  // draws them).
  static std::string_view telvoran();       // 122 × 29
  static std::string_view telvoran2x();     // 244 × 58
  static std::string_view telvoran3x();     // 366 × 87
  static std::string_view telvoranHUD();    // 70 × 20
  static std::string_view telvoranHUD2x();  // 140 × 40
  static std::string_view telvoranHUD3x();  // 210 × 60

  // True for a code that may become part of a picture's file name:
  // one or more of 0-9, A-Z, a-z, '_' and '-'.
  static bool isResourceCode(std::string_view code);

  static constexpr const char* kMissingBundleText = "无效的资源bundle，请检查VexaNavi.bundle是否正确导入。";

 private:
  void tellMissingBundle() const;
  VexaNaviImage iconWithFallback(const char* folderAndPrefix, std::int64_t iconType) const;

  Environment m_env;
  std::optional<std::filesystem::path> m_bundle;
};
