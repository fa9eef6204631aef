#pragma once
// Opens the body of an off-route report as the route-status service would:
// checks the CRC-16 (GENIBUS, little-endian, over everything after it), the
// padding length (1 to 12) and the check byte against the lengths, unmasks
// the first two bytes of the zlib stream and inflates it. Written from the
// envelope's description, independently of the reporter's code.

#include <optional>
#include <string>

namespace raz_test {

// The report document, or nullopt when any check fails.
std::optional<std::string> open_off_route_envelope(const std::string& body);

}  // namespace raz_test
