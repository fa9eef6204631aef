#pragma once
// Text values of the JSON documents the engine uploads: quotes, backslashes
// and control characters are escaped, so a device id, navi id or host text
// can never end a string or add members. Bytes of 0x80 and above pass
// unchanged (the texts are UTF-8 or plain ASCII).

#include <string>

namespace raz::report {

// Appends `"text"` (escaped, in quotes); a null text writes "".
void AppendJsonString(std::string& out, const char* text);

}  // namespace raz::report
