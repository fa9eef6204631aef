#include "platform/foundation/resource_bundle.hpp"

#include "platform/foundation/package_resources.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

// The build sets the installed data folder; a build without one looks only
// at the setting and beside the program.
#ifndef VEXA_INSTALL_RESOURCE_DIR
#define VEXA_INSTALL_RESOURCE_DIR ""
#endif

namespace platform::foundation {

namespace {

bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The folders installed packages handed in (package_resources.hpp), in the
// order they came.
struct PackageFolders {
  std::mutex mutex;
  std::vector<fs::path> folders;
};

PackageFolders& Packages() {
  static PackageFolders packages;
  return packages;
}

}  // namespace

bool add_package_resource_folder(std::string_view folder) {
  if (folder.empty()) return true;
  PackageFolders& packages = Packages();
  const std::lock_guard<std::mutex> lock(packages.mutex);
  fs::path path = fs::path(std::string(folder)).lexically_normal();
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();  // "dir/" is "dir"
  if (std::find(packages.folders.begin(), packages.folders.end(), path) == packages.folders.end())
    packages.folders.push_back(path);
  return true;
}

std::vector<fs::path> resource_search_folders() {
  std::vector<fs::path> folders;
  if (const char* setting = std::getenv("VEXA_RESOURCE_DIR")) {
    std::string_view rest(setting);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (!part.empty()) folders.emplace_back(std::string(part));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !program.empty()) {
    folders.push_back(program.parent_path());
    folders.push_back((program.parent_path().parent_path() / "share" / "vexa").lexically_normal());
  }
  {
    PackageFolders& packages = Packages();
    const std::lock_guard<std::mutex> lock(packages.mutex);
    folders.insert(folders.end(), packages.folders.begin(), packages.folders.end());
  }
  const fs::path installed(VEXA_INSTALL_RESOURCE_DIR);
  if (!installed.empty()) folders.push_back(installed);
  return folders;
}

std::optional<fs::path> find_resource_bundle(std::string_view name) {
  if (!PlainName(name)) return std::nullopt;
  for (const fs::path& folder : resource_search_folders()) {
    std::error_code ec;
    const fs::path bundle = folder / std::string(name);
    if (fs::is_directory(bundle, ec)) return bundle;
  }
  return std::nullopt;
}

std::string missing_resource_bundle_text(std::string_view name) {
  std::string text = std::string(name) + " was not found in ";
  const std::vector<fs::path> folders = resource_search_folders();
  for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i].string();
  if (folders.empty()) text += "(no folder)";
  text += " (set VEXA_RESOURCE_DIR to the folder that holds it)";
  return text;
}

}  // namespace platform::foundation
