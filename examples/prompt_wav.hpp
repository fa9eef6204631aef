#pragma once
// Host-side speech of the drive example: speaks guidance prompts with the
// espeak-ng program (Mandarin voice "cmn") when it is installed and joins
// them into one WAV file, half a second of silence between prompts.

#include <string>
#include <vector>

namespace vexa_example {

// The full path of `program` on PATH, empty when it is not there.
std::string FindProgram(const std::string& program);

// Speaks every prompt (UTF-8) with espeak-ng and writes them to `path` as one
// 16-bit PCM WAV file. Returns an empty string on success, else what failed.
std::string WritePromptsWav(const std::vector<std::string>& prompts, const std::string& path);

}  // namespace vexa_example
