#pragma once
// Device predicates and screen scale factors, answered from a settable device
// profile (the stand-in for the platform's device and screen queries), and
// the mark that keeps a data file out of the device backup.
//
// The default profile is the largest device class (a pad whose screen mode is
// 2048 x 1536 at scale 2), which sizes viewport lists at 169 grids and task
// lists at 240. Answers never change unless a test sets another profile.

#include <string>

namespace telvoran {

enum class DeviceIdiom {
  kUnknown,  // the device does not answer the idiom query
  kPhone,
  kPad,
};

struct DeviceProfile {
  DeviceIdiom idiom = DeviceIdiom::kPad;
  // The hardware model identifier (empty: none reported, so no model test
  // answers 1); a simulator reports a processor name.
  std::string model;
  int modeWidth = 2048;
  int modeHeight = 1536;
  float screenScale = 2.0f;
};

// Replaces the profile (and every answer derived from it). Thread-safe;
// meant for start-up and tests.
void SetDeviceProfile(const DeviceProfile& profile);
DeviceProfile GetDeviceProfile();
// Back to the default profile.
void ResetDeviceProfile();

}  // namespace telvoran

extern "C" {

int isPad(void);
int isPad1(void);
int iPadRetina(void);
int isPhone5(void);
int isPhone6(void);
int isPhone6plus(void);
int isRetina(void);
// 1.0 for a mode 1024 pixels wide or high, 2.0 for 2048, else the screen scale.
float scaleFactor(void);
float styleScaleFactor(void);
// Marks the file or folder as excluded from the device backup through a user
// extended attribute holding the byte 1. 0 on success; the platform's -1 when
// the path is missing or its filesystem refuses extended attributes.
int AddSkipBackupAttributeToFile(const char* path);
int AddSkipBackupAttributeToFileHandle(int descriptor);

}  // extern "C"
