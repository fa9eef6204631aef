#pragma once
// Base64 (the standard alphabet with '=' padding).

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

std::string base64_encode(std::string_view bytes);
// Nothing for text that is not Base64: a character outside the alphabet, a
// length that is not a multiple of 4, or padding before the end. Line breaks
// are not accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace platform::foundation
