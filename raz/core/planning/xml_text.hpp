#pragma once
// Text that goes into the route request: XML escaping and the checks for
// settings that end up in the document or in a header line.

#include <initializer_list>
#include <string>
#include <string_view>

namespace raz::planning {

// Appends `text` with & < > " ' escaped. False (nothing appended) when the
// text holds a control character, which no XML attribute or element may carry.
bool AppendXmlEscaped(std::string& out, const char* text);

// True when the text has no control characters (below 0x20, or 0x7F).
bool IsPlainText(const char* text);

// `xml` with the value of every attribute named in `names` replaced by
// "***", wherever it stands (the route request record in the log keeps the
// request's shape without the user id, device id or plate). An attribute
// whose value has no closing quote is masked to the end.
std::string MaskXmlAttributes(std::string_view xml, std::initializer_list<std::string_view> names);

}  // namespace raz::planning
