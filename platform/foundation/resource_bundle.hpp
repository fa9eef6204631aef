#pragma once
// Where the SDK's resource bundles ("Vexa.bundle", "VexaNavi.bundle") are
// found at run time. Folders are looked at in this order, the first that
// holds the bundle wins:
//   1. each folder of the setting VEXA_RESOURCE_DIR (folders separated by ':');
//   2. the folder of the running program (the build tree's examples have
//      their bundles copied beside them);
//   3. "<program folder>/../share/vexa" (a program installed into the same
//      prefix as the SDK, wherever that prefix was moved).
// When none holds it, the copy the library carries inside it (see
// embedded_bundle) is written out once into the user's cache folder and
// used from there (a copy found there is checked against the carried one
// once per process, and written again when a file of it is missing or
// differs), so a program finds its bundles however the SDK's install
// was moved after the program was built. A host that knows better hands its
// own path to the bundle's reader.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// One file of a bundle carried inside a library: its path inside the
// bundle ("images/redPin.png") and its bytes [data, end).
struct embedded_file {
  const char* path;
  const unsigned char* data;
  const unsigned char* end;
};
// A bundle carried inside a library (the build makes one per bundle with
// sdk_embed_bundle).
struct embedded_bundle {
  const char* name;  // "Vexa.bundle"
  const embedded_file* files;
  std::size_t count;
};

// The folders above, in order (those that do not exist included).
std::vector<std::filesystem::path> resource_search_folders();
// The first "<folder>/<name>" that is a folder; nothing when there is none.
// `name` must be a single plain file name (no separator, not "." or "..").
std::optional<std::filesystem::path> find_resource_bundle(std::string_view name);
// The same, and when no folder holds it and `embedded` is that bundle, its
// copy written out under the cache folder (resource_cache_folder); nothing
// when that cannot be written either.
std::optional<std::filesystem::path> find_resource_bundle(std::string_view name, const embedded_bundle* embedded);
// Where embedded bundles are written out: "$XDG_CACHE_HOME/vexa/bundles",
// else "$HOME/.cache/vexa/bundles", else "<temporary folder>/vexa-bundles-<uid>".
// Each bundle lies there under a name made of its contents, so programs
// built against different SDKs never share a copy.
std::filesystem::path resource_cache_folder();
// "<name> was not found in <folder>, <folder>, ... (set VEXA_RESOURCE_DIR to
// the folder that holds it)", for the error of a call that needs it.
std::string missing_resource_bundle_text(std::string_view name);

}  // namespace platform::foundation
