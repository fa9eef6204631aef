/*
 * Drives the shared QVResources object and the folder and version helpers around it, mostly
 * against bundles and roots built in temporary folders. The fixture points the object at a bundle
 * of its own, a case plants files and looks them up, and the fixture then restores the old path.
 * That object, the screen and the application outlive a single case, so cases reset what they
 * changed as their last step. The cases outside the fixture check the pictures and the bundle
 * carried in the library, version comparison, data folders and the choice of a user's cache
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/resource_bundle.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::temp_dir;
using test_support::write_file;

// Gives each case an empty bundle with the two folders lookups go to: Vexa3D.bundle for data files
// and images for pictures.
class QVResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old path is read before it is replaced, since TearDown has nothing else to restore it
    // from.
    saved = QVResources::sharedResources().bundlePath();
    fs::create_directories(dir / "Vexa.bundle" / "Vexa3D.bundle");
    fs::create_directories(dir / "Vexa.bundle" / "images");
    QVResources::sharedResources().setBundlePath(dir / "Vexa.bundle");
  }
  void TearDown() override { QVResources::sharedResources().setBundlePath(saved); }
  // Takes the name without its extension, as the lookups do: "dash" is written as dash.data.
  void Data(const std::string& name, const std::string& bytes) {
    write_file(dir / "Vexa.bundle" / "Vexa3D.bundle" / (name + ".data"), bytes);
  }
  temp_dir dir;
  fs::path saved;
};

TEST_F(QVResourcesTest, SlotsReadTheirFilesAndSharedNamesGiveTheSameBytes) {
  Data("style_5_7_1445391719", "night");
  Data("dash", "D");
  QVResources& r = QVResources::sharedResources();
  EXPECT_EQ(r.vexa3DDataForStyleType(1), "night");
  // Styles 1 and 4 share one file name, so the single file planted above answers both.
  EXPECT_EQ(r.vexa3DDataForStyleType(4), "night");
  EXPECT_EQ(r.vexa3DDataForTextureType(9), "D");
  EXPECT_FALSE(r.vexa3DDataForStyleType(0));   // missing file
  EXPECT_FALSE(r.vexa3DDataForStyleType(8));   // outside the table
  EXPECT_FALSE(r.vexa3DDataForTextureType(-1));
  EXPECT_FALSE(r.vexa3DDataForTextureType(29));
}

TEST_F(QVResourcesTest, NamesThatWouldLeaveTheBundleAreRefused) {
  // This file really exists one level above the data folder, so "../secret" would find it if the
  // name were simply joined to the path; a refusal cannot come from a missing file.
  write_file(dir / "Vexa.bundle" / "secret.data", "x");
  Data("ok_name-1", "y");
  QVResources& r = QVResources::sharedResources();
  // Shows that the check is not too strict: letters, digits, underscore and hyphen pass, while the
  // list below fails on dots, slashes and the empty name.
  EXPECT_TRUE(r.pathForVexa3DDataName("ok_name-1"));
  for (const char* bad : {"../secret", "", "a/b", "a.b", "/etc/passwd"}) EXPECT_FALSE(r.pathForVexa3DDataName(bad)) << bad;
  EXPECT_FALSE(r.imageNamed("../../x"));
  EXPECT_FALSE(r.imageNamed("pin/../x"));
}

TEST_F(QVResourcesTest, ImagesAreLoadedOnceAndMissingOnesNeverCached) {
  test_support::rgba_image img;
  img.width = img.height = 2;
  // 2 x 2 pixels of four bytes each make 16.
  img.pixels.assign(16, 0x80);
  test_support::write_png(dir / "Vexa.bundle" / "images" / "redPin.png", img);
  QVResources& r = QVResources::sharedResources();
  // The counter belongs to the shared object and may have moved in earlier cases, so only
  // differences from this value are compared.
  const int before = QVServicesAccess::imageLoads(r);
  auto a = r.imageNamed("redPin");
  auto b = r.imageNamed("redPin");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(QVServicesAccess::imageLoads(r) - before, 1);
  EXPECT_FALSE(r.imageNamed("nothing"));
  EXPECT_FALSE(r.imageNamed("nothing"));
  // One load for redPin and one for each of the two failed lookups make 3: a miss counts as a load
  // and is not remembered, so a picture added later can still be found.
  EXPECT_EQ(QVServicesAccess::imageLoads(r) - before, 3);
}

// Pictures for screens of scale 2 and 3 are found by their suffix and keep
// the point size of the plain one; a screen's scale picks the largest one
// the bundle holds that is not beyond it.
TEST_F(QVResourcesTest, PicturesForTheScreensScale) {
  // Writes a square picture. The cast widens the side before multiplying, and the 4 stands for the
  // bytes of an RGBA pixel.
  auto write = [&](const std::string& name, int side) {
    test_support::rgba_image img;
    img.width = img.height = side;
    img.pixels.assign(static_cast<size_t>(side) * side * 4, 0x80);
    test_support::write_png(dir / "Vexa.bundle" / "images" / (name + ".png"), img);
  };
  // The sides are 4 points times the suffix's scale, so every variant measures 4 points, and the
  // width in pixels tells which file was picked.
  write("dot", 4);
  write("dot@2x", 8);
  write("dot@3x", 12);
  write("ring", 4);
  write("ring@2x", 8);
  QVResources& r = QVResources::sharedResources();
  struct Case {
    const char* name;
    double scale;
    int pixels;
  } cases[] = {{"dot", 1, 4}, {"dot", 2, 8}, {"dot", 2.5, 8}, {"dot", 3, 12}, {"ring", 3, 8}, {"ring", 1.5, 4}};
  // "dot" at 2.5 must not go beyond its scale, so it takes the @2x file: 8 pixels / 2 = 4 points.
  // "ring" has no @3x file, so at 3 it falls back to @2x, and at 1.5 to the plain one.
  for (const Case& c : cases) {
    auto img = r.imageNamed(c.name, c.scale);
    ASSERT_TRUE(img) << c.name << " " << c.scale;
    EXPECT_EQ(img->width, c.pixels) << c.name << " " << c.scale;
    EXPECT_DOUBLE_EQ(img->point_width(), 4) << c.name << " " << c.scale;
  }
  EXPECT_FALSE(r.imageNamed("../dot", 2));
  // A suffix with no name before it names no picture.
  EXPECT_FALSE(r.imageNamed("@2x"));
}

// The logo is compiled in: it needs no bundle. The screen's scale picks the
// picture, and the picture keeps 55 x 13 points on screens of scale 1 and 2.
TEST(QVResourcesEmbedded, LogoFollowsTheScreenScaleWithoutABundle) {
  QVResources& r = QVResources::sharedResources();
  const fs::path saved = r.bundlePath();
  r.setBundlePath("");
  // Width and height are in pixels. At scale 3 the picture has the 55 x 13 pixels of the small one
  // but still reports scale 3, so it covers fewer points there.
  const struct {
    double scale;
    int width, height;
  } rows[] = {{1, 55, 13}, {2, 110, 26}, {3, 55, 13}};
  for (const auto& row : rows) {
    // The scale is set before the call because logoImage takes no scale and reads the main
    // screen's.
    platform::ui::screen::main().set_scale(row.scale);
    std::shared_ptr<const platform::graphics::image> logo = r.logoImage();
    ASSERT_TRUE(logo) << row.scale;
    EXPECT_EQ(logo->width, row.width) << row.scale;
    EXPECT_EQ(logo->height, row.height) << row.scale;
    EXPECT_EQ(logo->scale, row.scale);
    ASSERT_EQ(logo->rgba.size(), static_cast<std::size_t>(row.width * row.height * 4));
    // A rounded translucent plate (clear corners) with dark letters on it.
    EXPECT_EQ(logo->rgba[3], 0) << row.scale;
    // Counts nearly opaque pixels with little red and limited blue, which tells the letters from
    // the plate. More than a twentieth must match: for 55 x 13 = 715 pixels the bound is 35, so at
    // least 36.
    int dark = 0;
    for (std::size_t i = 0; i < logo->rgba.size(); i += 4)
      if (logo->rgba[i + 3] > 200 && logo->rgba[i] < 100 && logo->rgba[i + 2] < 140) ++dark;
    EXPECT_GT(dark, row.width * row.height / 20) << row.scale;
  }
  // Both objects are shared with later cases, which would otherwise see the last row's scale and
  // no bundle.
  platform::ui::screen::main().reset();
  r.setBundlePath(saved);
}

TEST(QVResourcesEmbedded, NamesWithoutAPictureAreLoggedAndGiveNothing) {
  std::vector<std::string> logged;
  // The observer holds a reference to the local vector, so it has to be removed before the case
  // returns.
  mapkit::SetSystemLogObserver([&](const std::string& line) { logged.push_back(line); });
  QVResources& r = QVResources::sharedResources();
  // At scale 2 the lookup appends "2x" to the name it is given; at scale 1 it uses the name as it
  // stands. The logged names show which one was tried.
  platform::ui::screen::main().set_scale(2);
  EXPECT_FALSE(r.embeddedImageNamed("telvoran2x"));  // asks for "telvoran2x2x"
  EXPECT_FALSE(r.embeddedImageNamed("greenPin"));
  platform::ui::screen::main().set_scale(1);
  EXPECT_TRUE(r.embeddedImageNamed("telvoran2x"));  // the large one, at scale 1
  EXPECT_FALSE(r.embeddedImageNamed(""));
  mapkit::SetSystemLogObserver(nullptr);
  platform::ui::screen::main().reset();
  // Four lookups leave three lines, because the one that finds its picture logs nothing. The last
  // line ends after "for " since the name was empty.
  EXPECT_EQ(logged, (std::vector<std::string>{"Could not find an embedded image for telvoran2x2x",
                                              "Could not find an embedded image for greenPin2x",
                                              "Could not find an embedded image for "}));
}

TEST(QVResourcesFolders, SystemVersionsCompareByTheirNumbers) {
  auto& app = platform::ui::application::shared();
  // Parts are compared as whole numbers from left to right, not as decimals: 10.3 is below 10.10
  // because 3 < 10. Parts left out count as zero, so 9.0 reaches 9.0.0 but not 9.0.1. Text without
  // numbers asks for nothing and is met, and a number too long for an integer still counts as
  // larger.
  const struct {
    double device;
    const char* version;
    bool atLeast;
  } rows[] = {
      {9.0, "5.1", true},     {9.0, "9", true},     {9.0, "9.0.0", true}, {9.0, "9.0.1", false},
      {9.0, "10", false},     {10.3, "10.2.9", true}, {10.3, "10.10", false}, {5.1, "5.0.1", true},
      {5.0, "5.0.1", false},  {9.0, "", true},      {9.0, "x.y", true},   {9.0, "99999999999999999999999", false},
  };
  for (const auto& row : rows) {
    app.set_system_version(row.device);
    EXPECT_EQ(systemVersionGreaterThanOrEqualTo(row.version), row.atLeast) << row.device << " " << row.version;
  }
  app.reset();
}

TEST(QVResourcesFolders, DataRootEndsWithSlashAndHoldsItsFolders) {
  temp_dir dir;
  QVResources& r = QVResources::sharedResources();
  // The path is passed without a trailing slash, so the slash checked below was added by the
  // setter or the getter. Callers append folder names directly to the result and depend on it.
  r.setCoreBasePath((dir / "root").string());
  const std::string base = r.coreBasePath();
  EXPECT_EQ(base.back(), '/');
  for (const char* sub : {"vmap", "cache", "cache/vmap4tiles", "cache/vmap4res"})
    EXPECT_TRUE(fs::is_directory(fs::path(base) / sub)) << sub;
  EXPECT_EQ(r.coreCachePath(), base + "cache");
  EXPECT_EQ(r.offlineDataPath(), base + "vmap");
  EXPECT_EQ(r.indoorDataPath(), base + "cache/vmap_indoor");
  // The indoor folder is only named at this point; unlike the four above, it is not created along
  // with the root.
  EXPECT_FALSE(fs::exists(r.indoorDataPath()));
  r.setCoreBasePath("");
}

TEST(QVResourcesFolders, BackupExclusion) {
  temp_dir dir;
  // A folder that does not exist is reported as a failure and is not created on the way; creating
  // is left to the other function.
  EXPECT_FALSE(forbidBackup(dir / "missing"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // Neither "a" nor "b" exists yet, so missing parents are created too. CACHEDIR.TAG is the marker
  // file by which backup tools recognise a cache folder.
  EXPECT_TRUE(createDirectoryAndForbidBackup(dir / "a" / "b"));
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "CACHEDIR.TAG"));
  EXPECT_TRUE(createDirectoryAndForbidBackup(dir / "a" / "b"));  // an existing folder is fine
  test_support::write_file(dir / "file", "x");
  // A plain file already holds the name, so no folder can be made and the call has to say so.
  EXPECT_FALSE(createDirectoryAndForbidBackup(dir / "file"));
}

}  // namespace

// Declared outside the unnamed namespaces: inside one it would name a different object, private to
// this file, and would not link to the library's. The extern also matters because a const at
// namespace scope is otherwise local to its file.
extern const platform::foundation::embedded_bundle vexa_mapkit_embedded_bundle;

namespace {

// The map kit's library carries its bundle byte for byte as the tree holds
// it, so a program whose install moved still draws with the right look.
TEST(QVResourcesCarried, TheLibraryCarriesTheTreesBundle) {
  const fs::path tree = test_support::source_path("mapkit/resources/Vexa.bundle");
  const platform::foundation::embedded_bundle& carried = vexa_mapkit_embedded_bundle;
  EXPECT_STREQ(carried.name, "Vexa.bundle");
  std::size_t files = 0;
  // Folders are skipped because the carried table lists files only. Equal counts show that a file
  // new in the tree was not left out, which the loop below, walking only the carried entries,
  // could not notice.
  for (const auto& e : fs::recursive_directory_iterator(tree)) files += e.is_regular_file() ? 1 : 0;
  ASSERT_EQ(carried.count, files);
  for (std::size_t i = 0; i < carried.count; ++i) {
    const platform::foundation::embedded_file& f = carried.files[i];
    // Binary mode keeps line ends and zero bytes as they are. A carried path the tree lacks reads
    // as empty and so fails against any carried content.
    std::ifstream in(tree / f.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The end pointer is one past the last byte, so the two pointers give the length without a
    // terminator.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(f.data), reinterpret_cast<const char*>(f.end)), bytes) << f.path;
  }
}

}  // namespace

namespace {

// The environment variables a case changes, put back as they were.
struct ScopedEnvironment {
  // Copies the values at once, since the text getenv points to may change with the next setenv. An
  // unset variable is kept as nullopt, apart from one set to an empty text.
  explicit ScopedEnvironment(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~ScopedEnvironment() {
    // A variable that was unset is removed again rather than set to an empty text, which programs
    // may treat differently.
    for (const auto& [n, v] : saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A host's cache folder comes from $XDG_CACHE_HOME, else $HOME; without
// either it is in the temporary folder, which every user shares: there the
// folder is taken only when it is this user's own, never one another user
// could write in or a link someone put in its place.
TEST(QVResourcesUserCache, InTheSharedTemporaryFolderOnlyAFolderOfTheUsersOwn) {
  namespace fs = std::filesystem;
  // Has to come before the first setenv below, or it would save the case's own values.
  ScopedEnvironment env({"XDG_CACHE_HOME", "HOME", "TMPDIR"});
  test_support::temp_dir dir;
  ::setenv("XDG_CACHE_HOME", (dir.path() / "xdg").c_str(), 1);
  EXPECT_EQ(vx_user_cache_folder("host"), dir.path() / "xdg" / "host");
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: not used
  ::setenv("HOME", (dir.path() / "home").c_str(), 1);
  EXPECT_EQ(vx_user_cache_folder("host"), dir.path() / "home" / ".cache" / "host");
  // A name with a path separator could lead out of the cache folder, so the answer is an empty
  // path.
  EXPECT_EQ(vx_user_cache_folder("../host"), fs::path());

  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  const fs::path shared = dir.path() / "tmp";
  ::setenv("TMPDIR", shared.c_str(), 1);
  // The user's number is part of the name, so users sharing the temporary folder do not compete
  // for one folder.
  const fs::path own = shared / ("host-" + std::to_string(::getuid()));
  using Prepare = void (*)(const fs::path& own);
  // Each row sets up what already stands at the expected path and says whether that very path may
  // be used. The lambdas capture nothing, which lets them convert to the plain function pointer.
  struct Row {
    const char* what;
    Prepare prepare;
    bool taken;
  } rows[] = {
      {"nothing there", [](const fs::path&) {}, true},
      {"a folder of the user's own", [](const fs::path& o) { fs::create_directory(o); fs::permissions(o, fs::perms::owner_all); }, true},
      {"a folder anyone may write in",
       [](const fs::path& o) {
         fs::create_directory(o);
         // Set explicitly because the umask usually strips write permission for others from a
         // newly created folder, and the row would then test nothing.
         fs::permissions(o, fs::perms::all);
       },
       false},
      {"a folder its group may write in",
       [](const fs::path& o) {
         fs::create_directory(o);
         fs::permissions(o, fs::perms::owner_all | fs::perms::group_all);
       },
       false},
      {"a link to a folder elsewhere",
       [](const fs::path& o) {
         fs::create_directory(o.parent_path() / "elsewhere");
         // The target is private to the user, so the link itself is the only reason left to
         // refuse. It lies inside the shared folder and is wiped with it before the next row.
         fs::permissions(o.parent_path() / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(o.parent_path() / "elsewhere", o);
       },
       false},
      {"a file", [](const fs::path& o) { std::ofstream(o) << "x"; }, false},
  };
  for (const Row& r : rows) {
    // Each row starts from an empty shared folder, or a folder left by the row before would decide
    // the result.
    fs::remove_all(shared);
    fs::create_directories(shared);
    r.prepare(own);
    const fs::path got = vx_user_cache_folder("host");
    ASSERT_FALSE(got.empty()) << r.what;
    // A refused folder does not mean failure: the call must then give another folder, still
    // directly inside the shared one.
    EXPECT_EQ(got == own, r.taken) << r.what << ": " << got;
    EXPECT_EQ(got.parent_path(), shared) << r.what;
    struct stat st {};
    // lstat looks at the path itself, where stat would follow a link and report the folder behind
    // it as fine.
    ASSERT_EQ(::lstat(got.c_str(), &st), 0) << r.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << r.what;
    // 077 covers all group and other bits: mode 0700 leaves 0, while 0770 would leave 070.
    EXPECT_EQ(st.st_mode & 077, 0u) << r.what;
  }
}

}  // namespace
