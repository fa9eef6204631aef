#pragma once
// Read-write properties of the navigation values: a getter named like the
// property and a setter `setName`, over a member `m_name` with its start value.
//
// Ownership: properties are members of their value, copied with it.

#define VEXA_NAVI_PROPERTY(type, name, setter, start)    \
 public:                                                 \
  const type& name() const { return m_##name; }          \
  void setter(type value) { m_##name = std::move(value); } \
                                                         \
 private:                                                \
  type m_##name = start;
