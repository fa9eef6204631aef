/*
 * Checks how the device predicates and scale factors follow from one process-wide profile, and how
 * a file is marked to be left out of backups. Each profile test installs a profile, queries the
 * free functions, and relies on a guard to restore the default. The backup test accepts a
 * filesystem that refuses the attribute, but demands that the path and descriptor variants agree.
 */
#include "mapengine/base/device_profile.hpp"

#include "tests/support/common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using telvoran::DeviceIdiom;
using telvoran::DeviceProfile;

namespace {
struct ProfileGuard {
  // Runs on every way out of the test, so a profile set here does not leak into later tests in the
  // same process.
  ~ProfileGuard() { telvoran::ResetDeviceProfile(); }
};
}  // namespace

TEST(DeviceProfile, DefaultIsTheLargestClass) {
  ProfileGuard guard;
  telvoran::ResetDeviceProfile();
  EXPECT_EQ(isPad(), 1);
  EXPECT_EQ(iPadRetina(), 1);
  EXPECT_EQ(isPad1(), 0);
  EXPECT_EQ(scaleFactor(), 2.0f);
  EXPECT_EQ(styleScaleFactor(), 2.5f);
}

TEST(DeviceProfile, PredicatesAndScalesFollowTheProfile) {
  ProfileGuard guard;
  struct Row {
    const char* what;
    DeviceProfile profile;
    int pad, pad1, padRetina, phone5, phone6, phone6plus, retina;
    float scale, style;
  };
  // A profile lists idiom, model, width, height and screen scale; the seven integers follow the
  // order of the predicate fields. Pads ignore the reported scale: 1536 x 2048 at scale 1 still
  // gives 2.0, while 1024 x 768 at scale 2 gives 1.0. Phones do follow it, so 750 x 1334 is a
  // phone 6 at scale 2 and matches no phone class at scale 1.
  const Row rows[] = {
      {"pad counted by its 2048 pixels whatever its scale", {DeviceIdiom::kPad, "", 1536, 2048, 1.0f},
       1, 0, 1, 0, 0, 0, 1, 2.0f, 2.5f},
      {"pad of 1024 pixels", {DeviceIdiom::kPad, "", 1024, 768, 2.0f}, 1, 0, 0, 0, 0, 0, 0, 1.0f, 2.0f},
      {"first pad", {DeviceIdiom::kPad, "iPad1,1", 1024, 768, 1.0f}, 1, 1, 0, 0, 0, 0, 0, 1.0f, 2.0f},
      {"phone at scale 2", {DeviceIdiom::kPhone, "iPhone7,2", 750, 1334, 2.0f}, 0, 0, 0, 0, 1, 0, 1, 2.0f, 2.0f},
      {"phone at scale 1", {DeviceIdiom::kPhone, "x86_64", 750, 1334, 1.0f}, 0, 0, 0, 0, 0, 0, 0, 1.0f, 1.5f},
      {"large phone model", {DeviceIdiom::kPhone, "iPhone7,1", 1242, 2208, 2.0f}, 0, 0, 0, 0, 0, 1, 1, 2.0f, 3.0f},
      {"screen scale 3 wins whatever the model", {DeviceIdiom::kPhone, "iPhone5,1", 1080, 1920, 3.0f},
       0, 0, 0, 1, 0, 0, 1, 3.0f, 3.0f},
      {"model family 6 counts as 5", {DeviceIdiom::kPhone, "iPhone6,2", 640, 1136, 2.0f}, 0, 0, 0, 1, 0, 0, 1, 2.0f, 2.0f},
      {"no idiom answer is not a pad", {DeviceIdiom::kUnknown, "iPad1,1", 2048, 1536, 2.0f}, 0, 0, 0, 0, 0, 0, 1, 2.0f, 2.0f},
  };
  for (const Row& r : rows) {
    telvoran::SetDeviceProfile(r.profile);
    EXPECT_EQ(isPad(), r.pad) << r.what;
    EXPECT_EQ(isPad1(), r.pad1) << r.what;
    EXPECT_EQ(iPadRetina(), r.padRetina) << r.what;
    EXPECT_EQ(isPhone5(), r.phone5) << r.what;
    EXPECT_EQ(isPhone6(), r.phone6) << r.what;
    EXPECT_EQ(isPhone6plus(), r.phone6plus) << r.what;
    EXPECT_EQ(isRetina(), r.retina) << r.what;
    EXPECT_EQ(scaleFactor(), r.scale) << r.what;
    EXPECT_EQ(styleScaleFactor(), r.style) << r.what;
  }
}

TEST(DeviceProfile, BackupExclusionIsBestEffort) {
  test_support::temp_dir dir;
  test_support::write_file(dir / "tiles.dat", "x");
  const std::string path = (dir / "tiles.dat").string();
  const int rc = AddSkipBackupAttributeToFile(path.c_str());
  if (rc == 0) {
    unsigned char value = 0;
    // The attribute is exactly one byte long and holds the value 1.
    EXPECT_EQ(getxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1), 1);
    EXPECT_EQ(value, 1);
  } else {
    // A filesystem without user attributes refuses; nothing else happens.
    EXPECT_EQ(rc, -1);
  }
  // Opening for reading is enough, and the result must equal that of the path variant because both
  // act on the same file.
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(AddSkipBackupAttributeToFileHandle(fd), rc);
  close(fd);
  EXPECT_EQ(AddSkipBackupAttributeToFile((dir / "missing").c_str()), -1);
  // A null path and an invalid descriptor must be reported as -1, just like a missing file.
  EXPECT_EQ(AddSkipBackupAttributeToFile(nullptr), -1);
  EXPECT_EQ(AddSkipBackupAttributeToFileHandle(-1), -1);
}
