#pragma once
// Archiving of the navigation values that support it (points, bounds, the
// guidance snapshot and guide entries): a value's keyed archive as bytes, and
// the value read back from such bytes.
//
// Ownership: plain functions; values are copied in and out.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/keyed_archive.hpp"

namespace navi {

template <class T>
std::string ArchivedData(const T& value) {
  platform::foundation::keyed_archiver coder;
  value.encodeWithCoder(coder);
  return coder.bytes();
}

// Nothing when the bytes are not a well-formed archive; keys the archive
// lacks read as 0 or nothing.
template <class T>
std::optional<T> UnarchiveObject(std::string_view bytes) {
  const auto coder = platform::foundation::keyed_unarchiver::open(bytes);
  if (!coder) return std::nullopt;
  return T::initWithCoder(*coder);
}

}  // namespace navi
