/*
 * Translates between language tags and numeric codes through one table, searched in order one way
 * and indexed the other. Reordering the table changes the codes.
 */
#include "mapengine/data/vmp4/language_code.hpp"


namespace Telvoran {
namespace {

// Tags by code; code 0 is the empty tag.
constexpr const char* kTags[kLanguageCodeCount] = {
    "", "am", "ar", "az", "be", "bet", "bg", "bn", "bs", "bun",
    "ca", "chl", "cs", "cy", "da", "de", "dv", "dz", "el", "en",
    "es", "et", "eu", "fa", "fi", "fo", "fr", "fry", "ga", "gem",
    "gl", "grl", "he", "hi", "hr", "hu", "hy", "id", "is", "it",
    "ja", "ja-kj", "ja-kt", "ka", "khm", "kk", "ko", "ky", "lb", "lo",
    "lt", "lv", "mat", "mk", "mn", "mol", "ms", "mt", "my", "nb",
    "ne", "nl", "pl", "pt", "pt-pt", "rm", "ro", "ru", "rul", "scc",
    "si", "sk", "sl", "sla", "so", "sq", "sr", "sv", "ta", "tg",
    "th", "thl", "tk", "tl", "tr", "tra", "uk", "ukl", "ur", "uz",
    "vi", "zh-hans", "zh-hant", "crs", "to", "pa", "or", "kn", "as", "mr",
    "ml", "gu", "te", "ks",
};

}  // namespace

LanguageCode string_to_language_code(std::string_view tag) {
  // Starting at 0 lets an empty tag match at once, giving the same result as no match. "en" stops
  // at 19, while "EN" runs through and gives 0.
  for (int code = 0; code < kLanguageCodeCount; ++code) {
    if (tag == kTags[code]) return static_cast<LanguageCode>(code);
  }
  return 0;
}

std::string_view language_code_tag(LanguageCode code) {
  // The code is signed, so both ends are checked before indexing: -1 and 104 give an empty view,
  // 103 gives "ks".
  if (code < 0 || code >= kLanguageCodeCount) return {};
  return kTags[code];
}

}  // namespace Telvoran
