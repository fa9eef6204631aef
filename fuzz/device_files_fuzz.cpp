// The files the car bridge reads at set-up, holding any bytes: the kept
// device id and the service password. The device id handed out always has
// the form the bridge writes (8-4-4-4-12 hexadecimal digits), is the file's
// own when that file holds one, and is kept for the next call (unless the
// file is empty, as one just made by another caller); a password is
// nothing or the file's first line, of 1 to 127 bytes without a control
// character.
//
// Input: byte 0 says which file gets the rest; odd bytes make the password
// file readable by others, which must refuse it.

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_store_folder.hpp"
#include "navi/bridge/vexa_navi_bridge_support.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool WellFormed(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& folder = fuzz_store::Folder();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) == 0) {
    fuzz_store::WriteFile("VexaNavi.device-id", data + 1, size - 1);
    const std::string id = navi::DeviceUDID(folder);
    Check(WellFormed(id));
    const std::string_view line = text.substr(0, text.find('\n'));
    if (WellFormed(std::string(line))) Check(id == line);
    // An empty file is left to the caller that made it: no id is kept then.
    if (!text.empty()) {
      Check(navi::DeviceUDID(folder) == id);
      Check(navi::ReadDeviceId(folder + "/VexaNavi.device-id").value_or("") == id);
    }
    return 0;
  }
  fuzz_store::WriteFile("password", data + 1, size - 1);
  const std::string path = folder + "/password";
  const bool shared = (data[0] & 1) != 0;
  chmod(path.c_str(), shared ? 0644 : 0600);
  const std::optional<std::string> password = navi::ReadServicePassword(path);
  if (shared) Check(!password);
  if (password) {
    Check(!password->empty() && password->size() <= 127);
    for (char c : *password) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    Check(text.substr(0, password->size()) == *password);
  }
  return 0;
}
