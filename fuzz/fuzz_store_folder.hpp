#pragma once
// A scratch folder per fuzz process for the disk store harnesses: the input
// bytes are written as store files there, then the store opens them. The
// folder and all in it go when the process ends normally (a run that ends
// on a finding leaves it for the reproduction).

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz_store {

inline std::string MakeFolder() {
  // Memory-backed when the system has it: the harnesses rewrite whole store
  // files for every input.
  char shm[] = "/dev/shm/vexa-store-fuzz-XXXXXX";
  if (const char* made = mkdtemp(shm)) return std::string(made);
  char tmp[] = "/tmp/vexa-store-fuzz-XXXXXX";
  if (const char* made = mkdtemp(tmp)) return std::string(made);
  abort();  // never fall back to a shared folder the exit step would empty
}

inline const std::string& Folder() {
  // Never destroyed, so the exit step can still read it.
  static const std::string* folder = [] {
    auto* made = new std::string(MakeFolder());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return made;
  }();
  return *folder;
}

inline void WriteFile(const std::string& name, const uint8_t* data, size_t size, size_t extend_to = 0) {
  const std::string path = Folder() + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  if (extend_to > size && ftruncate(fd, static_cast<off_t>(extend_to)) != 0) abort();
  close(fd);
}

inline void Remove(const std::string& name) { unlink((Folder() + "/" + name).c_str()); }

}  // namespace fuzz_store
