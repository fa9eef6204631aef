#pragma once
// Text values of the JSON documents the engine uploads: quotes, backslashes
// and control characters are escaped, so a device id, navi id or host text
// can never end a string or add members. Bytes of 0x80 and above pass
// unchanged (the texts are UTF-8 or plain ASCII).

#include <initializer_list>
#include <string>
#include <string_view>

namespace raz::report {

// Appends `"text"` (escaped, in quotes); a null text writes "".
void AppendJsonString(std::string& out, const char* text);

// `json` with the string value of every member named in `names` replaced by
// "***": the report documents are logged without the device id they carry.
// A value without its closing quote is masked to the end.
std::string MaskJsonStrings(std::string_view json, std::initializer_list<std::string_view> names);

}  // namespace raz::report
