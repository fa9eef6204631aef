#pragma once
// Language tags of label texts and their numeric codes: the code is the tag's
// position in a fixed table of 104 tags, and code 0 (the empty tag) stands for
// "unknown".

#include <cstdint>
#include <string_view>

namespace Telvoran {

using LanguageCode = std::int32_t;

inline constexpr int kLanguageCodeCount = 104;

// Exact, case-sensitive match against the table; no match gives 0.
LanguageCode string_to_language_code(std::string_view tag);
// The tag of `code`, or an empty view for codes outside the table.
std::string_view language_code_tag(LanguageCode code);

}  // namespace Telvoran
