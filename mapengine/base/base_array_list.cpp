/*
 * Keeps pointers packed in slots 0 to count - 1; slots past that hold leftovers which no function
 * here reads. Additions end in the insert or the copy, which make room through GrowFor before they
 * write, and removals end in the range removal, which closes the gap. Growing may move the slot
 * array, so an items pointer saved earlier is stale after an addition.
 */
#include "mapengine/base/base_array_list.hpp"

#include "mapengine/base/base_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Doubles the capacity until more than `needed_free` slots are free. The new
// slots are not cleared. On overflow or allocation failure the list keeps its
// slots and capacity and the answer is false.
bool GrowFor(VexabaseArrayList* list, int64_t needed_free) {
  int64_t capacity = list->capacity;
  if (capacity <= 0) return false;
  // Free space must exceed the need, not just meet it: with 10 of 16 slots used, a need of 6 still
  // doubles to 32. The 64-bit capacity lets a doubling pass INT32_MAX and be refused instead of
  // wrapping.
  while (capacity - list->count <= needed_free) {
    capacity *= 2;
    if (capacity > INT32_MAX) return false;
  }
  if (capacity == list->capacity) return true;
  // The result stays in a local until it is checked, so a failed reallocation leaves the list
  // pointing at its old array.
  void* grown = Vexabase_Realloc(list->items, static_cast<size_t>(capacity) * sizeof(void*));
  if (grown == nullptr) return false;
  list->items = static_cast<void**>(grown);
  list->capacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

extern "C" {

VexabaseArrayList* Vexabase_ArraylistNew(int32_t capacity) {
  if (capacity <= 0) capacity = 16;
  auto* list = static_cast<VexabaseArrayList*>(Vexabase_malloc(sizeof(VexabaseArrayList)));
  if (list == nullptr) return nullptr;
  list->items = static_cast<void**>(Vexabase_calloc(static_cast<size_t>(capacity), sizeof(void*)));
  if (list->items == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->count = 0;
  list->capacity = capacity;
  return list;
}

void Vexabase_ArraylistFree(VexabaseArrayList* list) {
  if (list == nullptr) return;
  std::free(list->items);
  std::free(list);
}

void Vexabase_ArraylistCopy(VexabaseArrayList* dst, const VexabaseArrayList* src) {
  if (dst == nullptr || src == nullptr || src == dst || src->count <= 0 || src->items == nullptr) return;
  if (!GrowFor(dst, src->count)) return;
  std::memcpy(dst->items + dst->count, src->items, static_cast<size_t>(src->count) * sizeof(void*));
  dst->count += src->count;
}

int Vexabase_ArraylistInsert(VexabaseArrayList* list, int32_t index, void* pointer) {
  if (list == nullptr || index < 0 || index > list->count) return 0;
  // A need of 0 is enough for one entry, because GrowFor leaves more slots free than it is asked
  // for.
  if (list->count >= list->capacity && !GrowFor(list, 0)) return 0;
  // Source and target overlap, hence memmove. Inserting at count moves zero bytes.
  std::memmove(list->items + index + 1, list->items + index,
               static_cast<size_t>(list->count - index) * sizeof(void*));
  list->items[index] = pointer;
  ++list->count;
  return 1;
}

int Vexabase_ArraylistAppend(VexabaseArrayList* list, void* pointer) {
  // The null check belongs here because count is read before the insert can test the list; the
  // prepend below can leave that test to the insert.
  return list == nullptr ? 0 : Vexabase_ArraylistInsert(list, list->count, pointer);
}

int Vexabase_ArraylistPrepend(VexabaseArrayList* list, void* pointer) {
  return Vexabase_ArraylistInsert(list, 0, pointer);
}

void Vexabase_ArraylistRemoveRange(VexabaseArrayList* list, int32_t start, int32_t n) {
  // The sum is 64-bit so that a large start plus a large n cannot wrap and pass the test.
  if (list == nullptr || start < 0 || n < 0 || int64_t{start} + n > list->count) return;
  std::memmove(list->items + start, list->items + start + n,
               static_cast<size_t>(list->count - start - n) * sizeof(void*));
  list->count -= n;
}

void Vexabase_ArraylistRemove(VexabaseArrayList* list, int32_t index) { Vexabase_ArraylistRemoveRange(list, index, 1); }

int32_t Vexabase_ArraylistIndexOf(VexabaseArrayList* list, VexabaseArrayListMatchFunc match, void* user) {
  if (list == nullptr || match == nullptr) return -1;
  for (int32_t i = 0; i < list->count; ++i) {
    if (match(list->items[i], user) != 0) return i;
  }
  return -1;
}

void Vexabase_ArraylistClear(VexabaseArrayList* list) {
  if (list != nullptr) list->count = 0;
}

void Vexabase_ArraylistSort(VexabaseArrayList* list, VexabaseArrayListCompareFunc compare) {
  if (list == nullptr || compare == nullptr) return;
  // After each outer pass slot i holds the smallest of the entries from i on. Entries comparing
  // equal are not swapped with each other.
  for (int32_t i = 0; i + 1 < list->count; ++i) {
    for (int32_t j = i + 1; j < list->count; ++j) {
      if (compare(list->items[i], list->items[j]) > 0) {
        void* t = list->items[i];
        list->items[i] = list->items[j];
        list->items[j] = t;
      }
    }
  }
}

}  // extern "C"
