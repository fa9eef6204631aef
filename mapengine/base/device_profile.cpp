/*
 * Answers C callers' questions about the device kind and screen scale, and sets the attribute that
 * keeps a file out of backups. Compute turns the stored profile into a set of atomics, on the
 * first question and again whenever the profile is replaced. The mutex guards the profile and its
 * recomputation; the query functions only load an atomic once the first computation is done.
 */
#include "mapengine/base/device_profile.hpp"

#include <sys/xattr.h>

#include <atomic>
#include <mutex>

namespace telvoran {
namespace {

// Every answer is worked out once per profile and read lock-free afterwards.
struct Answers {
  std::atomic<int> pad{0}, pad1{0}, padRetina{0}, phone5{0}, phone6{0}, phone6plus{0}, retina{0};
  std::atomic<float> scale{1.0f}, styleScale{1.0f};
};

std::mutex g_mutex;
DeviceProfile g_profile;
Answers g_answers;
std::once_flag g_first;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void Compute(const DeviceProfile& p) {
  const bool pad = p.idiom == DeviceIdiom::kPad;
  float scale = p.screenScale;
  // A mode side of 1024 or 2048 overrides the reported scale, with 1024 tested first; other modes
  // keep screenScale.
  if (p.modeWidth == 1024 || p.modeHeight == 1024) {
    scale = 1.0f;
  } else if (p.modeWidth == 2048 || p.modeHeight == 2048) {
    scale = 2.0f;
  }
  const bool phone6plus = p.model == "iPhone7,1";
  float style;
  // The order matters: a scale of 3 or more wins over the device kind. A pad with a 2048 mode gets
  // scale 2 and style 2.5, iPhone7,1 at scale 2 gets 3, and another phone at scale 2 gets 2.
  if (scale >= 3.0f) {
    style = scale;
  } else if (pad) {
    style = scale >= 2.0f ? 2.5f : 2.0f;
  } else if (phone6plus) {
    style = 3.0f;
  } else {
    style = scale >= 2.0f ? 2.0f : 1.5f;
  }
  g_answers.pad = pad;
  g_answers.pad1 = pad && p.model.find("iPad1") != std::string::npos;
  g_answers.padRetina = pad && scale > 1.0f;
  // This is a prefix test, so iPhone6,1 counts here while iPhone7,2 sets only phone6.
  g_answers.phone5 = StartsWith(p.model, "iPhone5") || StartsWith(p.model, "iPhone6");
  g_answers.phone6 = p.model == "iPhone7,2";
  g_answers.phone6plus = phone6plus;
  g_answers.retina = scale >= 2.0f;
  g_answers.scale = scale;
  g_answers.styleScale = style;
}

const Answers& Get() {
  std::call_once(g_first, [] {
    std::lock_guard<std::mutex> lock(g_mutex);
    Compute(g_profile);
  });
  return g_answers;
}

}  // namespace

void SetDeviceProfile(const DeviceProfile& profile) {
  // Get comes before the lock because its first call takes the same mutex, which is not recursive.
  Get();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_profile = profile;
  Compute(g_profile);
}

DeviceProfile GetDeviceProfile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The copy is made under the lock, so the caller cannot receive a half-replaced profile.
  return g_profile;
}

void ResetDeviceProfile() { SetDeviceProfile(DeviceProfile{}); }

}  // namespace telvoran

namespace {
constexpr char kBackupAttribute[] = "user.com.apple.MobileBackup";
const unsigned char kBackupValue = 1;
}  // namespace

extern "C" {

int isPad(void) { return telvoran::Get().pad.load(); }
int isPad1(void) { return telvoran::Get().pad1.load(); }
int iPadRetina(void) { return telvoran::Get().padRetina.load(); }
int isPhone5(void) { return telvoran::Get().phone5.load(); }
int isPhone6(void) { return telvoran::Get().phone6.load(); }
int isPhone6plus(void) { return telvoran::Get().phone6plus.load(); }
int isRetina(void) { return telvoran::Get().retina.load(); }
float scaleFactor(void) { return telvoran::Get().scale.load(); }
float styleScaleFactor(void) { return telvoran::Get().styleScale.load(); }

int AddSkipBackupAttributeToFile(const char* path) {
  if (path == nullptr) return -1;
  // Flags of 0 create the attribute or replace a present one; the result is 0, or -1 on failure.
  return ::setxattr(path, kBackupAttribute, &kBackupValue, 1, 0);
}

int AddSkipBackupAttributeToFileHandle(int descriptor) {
  return ::fsetxattr(descriptor, kBackupAttribute, &kBackupValue, 1, 0);
}

}  // extern "C"
