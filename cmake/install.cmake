# Installing the SDK: the libraries a program links, their public headers
# (and only what those include) under include/vexa, the resource bundles under share/vexa, the exported
# CMake targets (namespace Vexa::) with VexaConfig.cmake and its version
# file, and vexa.pc for pkg-config. Examples, tools, sample services and
# test fixtures are not installed.
#
#   cmake --install build --prefix /opt/vexa
#   find_package(Vexa 0.3 REQUIRED COMPONENTS navi mapkit)   # Vexa::navi, Vexa::mapkit
#   pkg-config --cflags --libs vexa

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

# The SDK's archives in link order: each one before the archives it calls.
# vexa.pc lists them in this order; the exported targets carry the same
# dependencies, so neither needs a link group.
set(vexa_link_order
  navi_manager navi_ui navi_bridge navi_api mapkit mapkit_overlay_geometry mapengine mapengine_base
  raz raz_vector_cross_mgr raz_cross_render raz_cross_vector raz_cross_mgr raz_cross_package raz_cross_rtree
  raz_maneuver raz_raster
  vudo vudo_baselib raz_datum_shift raz_baselib
  platform_ui_desktop platform_ui platform)
# The components a consumer may ask for, each the target of its name.
set(vexa_components platform raz vudo navi mapengine mapkit)
# The desktop backend (map views in real SDL2 windows) is installed where the
# build had SDL2, as the component and target Vexa::desktop; only programs
# that link it need SDL2, and vexa.pc leaves it to vexa-desktop.pc.
if(TARGET platform_ui_desktop)
  list(APPEND vexa_components desktop)
endif()

set(vexa_installed "")
foreach(lib ${vexa_link_order})
  if(TARGET ${lib})
    list(APPEND vexa_installed ${lib})
    # Installed archive names carry the SDK's name (libvexa_navi.a), so they
    # sit beside other libraries in a shared lib folder.
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME vexa_${lib} EXPORT_NAME ${lib})
    target_compile_features(${lib} PUBLIC cxx_std_20)
  endif()
endforeach()
if(TARGET platform_ui_desktop)
  set_target_properties(platform_ui_desktop PROPERTIES EXPORT_NAME desktop)
endif()
# Vexa::navi is the navigation half as a whole (the manager and all it
# links); it has no archive of its own.
set(vexa_archives ${vexa_installed})
if(TARGET navi)
  list(APPEND vexa_installed navi)
endif()

set(VEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexa)
set(VEXA_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/vexa)

install(TARGETS ${vexa_installed} EXPORT VexaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers that are the API: the map kit's classes, the navigation API,
# manager and UI, the map engine's plain function interface, and the
# platform a host drives them with (windows, run loop and screen, queues and
# clock, reachability, location, pictures); with them only the headers they
# include, in the folders of the tree.
set(vexa_public_headers
  mapkit/mapview/*.hpp mapkit/overlay/*.hpp mapkit/services/*.hpp mapkit/services/offline/*.hpp
  navi/api/*.hpp navi/manager/*.hpp navi/ui/*.hpp
  mapengine/render/engine/vx_mapengine.hpp
  platform/ui/*.hpp platform/dispatch/*.hpp platform/net/reachability.hpp platform/location/*.hpp
  platform/graphics/image.hpp
  # Scripted touches drive the tests' and examples' headless windows; a
  # host's touches come from its window system.
  -platform/ui/touch_script.hpp)
if(NOT TARGET platform_ui_desktop)
  # Built without SDL2: no desktop library, so no header for it.
  list(APPEND vexa_public_headers -platform/ui/desktop.hpp)
endif()
if(VEXA_TESTS)
  add_test(NAME PublicHeaders COMMAND ${CMAKE_COMMAND} -DVEXA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    "-DVEXA_HEADER_ROOTS=${vexa_public_headers}" -P ${CMAKE_CURRENT_LIST_DIR}/check_public_headers.cmake)
endif()
install(CODE "
  set(VEXA_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(VEXA_HEADER_ROOTS \"${vexa_public_headers}\")
  set(VEXA_HEADER_DEST \"${CMAKE_INSTALL_INCLUDEDIR}/vexa\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_headers.cmake\")")

install(DIRECTORY mapkit/resources/Vexa.bundle navi/resources/VexaNavi.bundle DESTINATION ${VEXA_RESOURCE_DIR})

# A sanitizer build's archives need the sanitizer's run time in the program.
set(VEXA_PACKAGE_LINK_OPTIONS "")
if(vexa_sanitizers)
  set(VEXA_PACKAGE_LINK_OPTIONS "-fsanitize=${vexa_sanitizers}")
endif()

install(EXPORT VexaTargets NAMESPACE Vexa:: DESTINATION ${VEXA_CMAKE_DIR})
string(REPLACE ";" " " VEXA_COMPONENT_LIST "${vexa_components}")
# The installed targets by the names they are exported under.
set(vexa_exported "")
foreach(lib ${vexa_installed})
  get_target_property(exported ${lib} EXPORT_NAME)
  if(NOT exported)
    set(exported ${lib})
  endif()
  list(APPEND vexa_exported ${exported})
endforeach()
string(REPLACE ";" " " VEXA_INSTALLED_LIST "${vexa_exported}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VexaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VexaConfig.cmake
  INSTALL_DESTINATION ${VEXA_CMAKE_DIR}
  PATH_VARS VEXA_RESOURCE_DIR)
# 0.x: a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VexaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VexaConfig.cmake ${PROJECT_BINARY_DIR}/package/VexaConfigVersion.cmake
  DESTINATION ${VEXA_CMAKE_DIR})

# vexa.pc finds its prefix from its own folder, so the installed tree may move.
file(RELATIVE_PATH VEXA_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VEXA_PC_PREFIX "${VEXA_PC_PREFIX}")
set(VEXA_PC_LIBS "")
foreach(lib ${vexa_archives})
  if(NOT lib STREQUAL "platform_ui_desktop")
    string(APPEND VEXA_PC_LIBS " -lvexa_${lib}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa.pc.in ${PROJECT_BINARY_DIR}/package/vexa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET platform_ui_desktop)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa-desktop.pc.in ${PROJECT_BINARY_DIR}/package/vexa-desktop.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/vexa-desktop.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
