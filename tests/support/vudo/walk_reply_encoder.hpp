#pragma once
// The walking reply writer under the name tests use.

#include "vudo/writer/walk_reply_encoder.hpp"

namespace vudo_test {
using namespace vudo_writer;
}  // namespace vudo_test
