#pragma once
// Number formatting for the one-line descriptions of the navigation values.
// Doubles are written as "%f" would in the C locale whatever locale the host
// set, so a log line never carries a decimal comma.
//
// Ownership: plain functions; texts are returned by value.

#include <cstdint>
#include <optional>
#include <string>

namespace navi {

std::string FormatDouble(double value);          // six decimals
std::string FormatInteger(std::int64_t value);
// "(null)" for nothing, as an object placeholder prints a missing object.
std::string FormatText(const std::optional<std::string>& text);

}  // namespace navi
