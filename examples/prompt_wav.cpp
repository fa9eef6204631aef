/*
 * Turns text prompts into one WAV file by running espeak-ng once per prompt. Text and speech pass
 * through two files in a work folder that are overwritten for the next prompt, so prompts must be
 * handled one after another. The samples gather in memory, with a pause after each prompt, and are
 * written at the end behind a single new header.
 */
#include "examples/example_command_line.hpp"
#include "examples/prompt_wav.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace vexa_example {

namespace {

// Lowest byte first. The casts through unsigned char stop bytes from 0x80 up being sign-extended
// over the others: 44 AC 00 00 gives 44100. The caller must ensure that four bytes exist at `at`.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The format chunk and the samples of a RIFF/WAVE file; false when the file
// is not one.
bool readWav(const std::string& bytes, std::string& format, std::string& data) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = le32(bytes, at + 4);
    // The loop condition keeps this subtraction from wrapping below zero; a chunk that claims more
    // bytes than remain rejects the file.
    if (size > bytes.size() - at - 8) return false;
    if (id == "fmt ") format = bytes.substr(at + 8, size);
    // espeak-ng writes the data size of an unfinished stream; what follows
    // the header is taken as it is.
    if (id == "data") data = bytes.substr(at + 8, size);
    // Chunks are padded to an even length, and the pad byte is not counted in the size: a 5-byte
    // chunk advances by 14.
    at += 8 + size + (size & 1);
  }
  // WritePromptsWav reads the format up to byte 13, so a shorter one must not get through.
  return format.size() >= 16 && !data.empty();
}

// Runs espeak-ng on a text file without a shell: the prompt is never parsed
// as an option or a command.
bool speak(const std::string& program, const std::string& textFile, const std::string& wavFile) {
  std::vector<std::string> args = {program, "-v", "cmn", "-w", wavFile, "-f", textFile};
  std::vector<char*> argv;
  // These pointers refer into the strings of `args`, which must stay unchanged until the spawn;
  // the null pointer ends the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal has no exit status and counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry, as in "/usr/bin::/bin", is skipped and not taken as the current directory.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

std::string WritePromptsWav(const std::vector<std::string>& prompts, const std::string& path) {
  const std::string program = FindProgram("espeak-ng");
  if (program.empty()) return "espeak-ng is not installed (Debian package espeak-ng)";
  std::error_code ec;
  const std::filesystem::path work = vexa_example::DefaultExampleFolder("vexa_drive_example") / "speech";
  std::filesystem::create_directories(work, ec);
  const std::string textFile = (work / "prompt.txt").string();
  const std::string wavFile = (work / "prompt.wav").string();
  std::string format, samples;
  for (const std::string& prompt : prompts) {
    // The temporary stream closes at the end of this statement, so the text is on file before
    // espeak-ng opens it.
    std::ofstream(textFile, std::ios::binary) << prompt << "\n";
    if (!speak(program, textFile, wavFile)) return "espeak-ng failed on: " + prompt;
    std::ifstream in(wavFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string f, d;
    if (!readWav(bytes, f, d)) return "espeak-ng wrote no WAV for: " + prompt;
    if (format.empty()) format = f;
    // One header describes the joined samples, so each prompt's format must equal the first byte
    // for byte.
    if (f != format) return "espeak-ng changed its sample format";
    const uint32_t byteRate = le32(format, 8);
    const uint16_t align = static_cast<uint16_t>(static_cast<unsigned char>(format[12]) |
                                                 static_cast<unsigned char>(format[13]) << 8);
    samples += d;
    size_t silence = byteRate / 2;
    // The pause must be whole sample frames or later samples would shift: a byte rate of 22050
    // gives 11025, cut to 11024 for 2-byte frames. The test also avoids a modulo by zero.
    if (align > 1) silence -= silence % align;
    samples.append(silence, '\0');
  }
  if (format.empty()) return "no prompts to speak";
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte header: a 16-byte format and 1000 sample bytes give
  // 1036.
  put32(out, static_cast<uint32_t>(4 + 8 + format.size() + 8 + samples.size()));
  out += "WAVEfmt ";
  put32(out, static_cast<uint32_t>(format.size()));
  out += format;
  out += "data";
  put32(out, static_cast<uint32_t>(samples.size()));
  out += samples;
  std::ofstream file(path, std::ios::binary);
  file << out;
  if (!file.good()) return "could not write " + path;
  std::filesystem::remove_all(work, ec);
  return {};
}

}  // namespace vexa_example
