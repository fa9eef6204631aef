#include "raz/baselib/string_t.hpp"

#include <cstddef>

namespace RAZ_BaseLib::string_t_detail {
namespace {

// `GetEmptyStr()::InitData`: header {count -1, length 0, capacity 0} and a
// zero character. Never written and never freed.
struct alignas(8) EmptyBlock {
  int32_t refs;
  int32_t length;
  int32_t capacity;
  char32_t zero;
};
static_assert(offsetof(EmptyBlock, zero) == 3 * sizeof(int32_t));
EmptyBlock InitData = {-1, 0, 0, 0};

}  // namespace

void* EmptyStringChars() { return &InitData.zero; }

}  // namespace RAZ_BaseLib::string_t_detail
