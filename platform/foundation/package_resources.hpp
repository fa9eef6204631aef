#pragma once
// How a program built against an installed Vexa finds the resource bundles
// of that install. The installed package (VexaConfig.cmake, vexa.pc) defines
// VEXA_PACKAGE_RESOURCE_DIR for the programs that link it, as the folder of
// the bundles relative to where the package itself lies, so an install
// moved to another prefix still finds its bundles once the program is
// configured against the new place. The SDK's public entry headers include
// this one: the program then hands that folder to the bundle look-up before
// main runs. Inside the build tree the name is not defined and nothing
// happens.

#include <string_view>

namespace platform::foundation {

// Adds a folder to look for bundles in, after the setting and the program's
// own folders and before the SDK's configure-time prefix. Safe from several
// translation units: a folder added twice is kept once. Always true.
bool add_package_resource_folder(std::string_view folder);

#if defined(VEXA_PACKAGE_RESOURCE_DIR)
inline const bool package_resource_folder_added = add_package_resource_folder(VEXA_PACKAGE_RESOURCE_DIR);
#endif

}  // namespace platform::foundation
