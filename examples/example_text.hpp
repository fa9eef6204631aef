#pragma once
// Text helpers of the example hosts: UTF-16 texts of the engine as UTF-8,
// and a plain name for each turn icon.

#include <string>

namespace vexa_example {

std::string Utf8(const char16_t* text, int length);
const char* IconName(int icon);

}  // namespace vexa_example
