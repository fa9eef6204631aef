#pragma once
// Where the SDK's resource bundles ("Vexa.bundle", "VexaNavi.bundle") are
// found at run time. Folders are looked at in this order, the first that
// holds the bundle wins:
//   1. each folder of the setting VEXA_RESOURCE_DIR (folders separated by ':');
//   2. the folder of the running program (the build tree's examples have
//      their bundles copied beside them);
//   3. "<program folder>/../share/vexa" (a program installed into the same
//      prefix as the SDK, wherever that prefix was moved);
//   4. the folders of the installed packages the program was built against
//      (package_resources.hpp: where that install lies now);
//   5. the SDK's configure-time data folder, "<install prefix>/share/vexa".
// A host that knows better hands its own path to the bundle's reader.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The folders above, in order (those that do not exist included).
std::vector<std::filesystem::path> resource_search_folders();
// The first "<folder>/<name>" that is a folder; nothing when there is none.
// `name` must be a single plain file name (no separator, not "." or "..").
std::optional<std::filesystem::path> find_resource_bundle(std::string_view name);
// "<name> was not found in <folder>, <folder>, ... (set VEXA_RESOURCE_DIR to
// the folder that holds it)", for the error of a call that needs it.
std::string missing_resource_bundle_text(std::string_view name);

}  // namespace platform::foundation
