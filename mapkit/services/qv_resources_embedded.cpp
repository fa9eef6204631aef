// Written by tools/gen_map_resources.py; do not edit.
// The map's embedded logo pictures as Base64 texts of PNG files.

#include "mapkit/services/qv_resources.hpp"

std::string_view QVResources::telvoran() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAADcAAAANCAYAAAANOvaNAAAAxElEQVR42mNgAIL///9rA3EoEK8aBhjkD20GJI8R1KRhEfa/"
      "rmPWVXziIDYujKyGkDkgDGKjm0GiJ7UZiI0xYj3nH1P6CsRHx9v3Ht8PczQMg/ggcXxqcJlDTAwyEBsSxHoOmxp0DIsVdDYp"
      "dhGDB8Rz5HpiwD2HLVmSYyY2cwbcc9gwOWYSKpio6jlK8sqgT5bU9BxyCYkt6Q5pz9GztCS5ZUJJXqGk1CXRc6FEt1DQQx5b"
      "ZUpM5YtPLylqiGqhDOe2JQDsiAChgKbiYgAAAABJRU5ErkJggg==";
  return std::string_view(kText, sizeof kText - 1);
}

std::string_view QVResources::telvoran2x() {
  static constexpr char kText[] =
      "iVBORw0KGgoAAAANSUhEUgAAAG4AAAAaCAYAAABW6GksAAAArUlEQVR42u3aQQqDMBAF0BynR/AkHrKXjCAIdtHSYGbGlhf4"
      "G5Ew5C0S47T2ZvTen1Kf9s2wUD+IOGvyx7L2I1fePz8fTUQ9o7Wl4M2cGFws3AseOHAhcNG1jWJFrMMw3OxJwcXD7XjgwN0e"
      "LhMCHDhw4G74OZBZZ3Rt4MCB+3u4quO3PQ4cOHDg3JyAAweuEi6rZaHq+F11kxP+WwccOHDZcDq8dHqJHkv5hLUBrn/owlpk"
      "OpgAAAAASUVORK5CYII=";
  return std::string_view(kText, sizeof kText - 1);
}
