#pragma once
// Text that goes into the route request: XML escaping and the checks for
// settings that end up in the document or in a header line.

#include <string>

namespace raz::planning {

// Appends `text` with & < > " ' escaped. False (nothing appended) when the
// text holds a control character, which no XML attribute or element may carry.
bool AppendXmlEscaped(std::string& out, const char* text);

// True when the text has no control characters (below 0x20, or 0x7F).
bool IsPlainText(const char* text);

}  // namespace raz::planning
