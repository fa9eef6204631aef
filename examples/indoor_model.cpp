#include "examples/indoor_model.hpp"

namespace indoor_example {

bool DrawModel(const std::filesystem::path&, std::string* line) {
  *line = "model.png: not drawn yet";
  return false;
}

}  // namespace indoor_example
