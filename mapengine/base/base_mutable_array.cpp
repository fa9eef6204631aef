/*
 * Keeps fixed-size elements packed in one heap block that grows by doubling. Append and prepend go
 * through insert, which grows a full block, shifts the tail up and fills the gap; removal by index
 * or by element ends in the range removal, which shifts the tail down. Search and sort read the
 * compare function through one helper. Growth may move the block, so an element address holds only
 * until the next insert or copy into the array.
 */
#include "mapengine/base/base_mutable_array.hpp"

#include "mapengine/base/base_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Computes the offset in size_t, so it is not cut to 32 bits. There is no range check: callers
// also pass index == count, the place just past the last element.
unsigned char* Slot(const VexabaseMutableArray* array, uint32_t index) {
  return static_cast<unsigned char*>(array->items) + size_t{index} * array->elementSize;
}

// Only the low byte of a compare answer carries its sign.
int CompareResult(const VexabaseMutableArray* array, const void* a, const void* b) {
  // An answer of 256 has a low byte of 0 and counts as equal; 255 counts as -1.
  return static_cast<int8_t>(array->compareFunc(a, b));
}

// Doubles the capacity until more than `needed_free` slots are free. A
// capacity of 0 cannot grow. On overflow or allocation failure the array keeps
// its storage and capacity.
bool GrowMutableFor(VexabaseMutableArray* array, uint64_t needed_free) {
  // Held in 64 bits so that doubling past UINT32_MAX is noticed instead of wrapping.
  uint64_t capacity = array->capacity;
  if (capacity == 0) return false;
  // One slot more than `needed_free` must be free. With count and capacity both 16, a need of 0
  // gives 32, while a need of 16 gives 64, because 32 - 16 is not more than 16.
  while (capacity - array->count <= needed_free) {
    capacity *= 2;
    if (capacity > UINT32_MAX) return false;
  }
  if (capacity == array->capacity) return true;
  if (array->elementSize != 0 && capacity > SIZE_MAX / array->elementSize) return false;
  void* grown = Vexabase_Realloc(array->items, static_cast<size_t>(capacity) * array->elementSize);
  if (grown == nullptr) return false;
  // The fields change only after the reallocation succeeded; until then `items` still owns the old
  // block.
  array->items = grown;
  array->capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

extern "C" {

VexabaseMutableArray* Vexabase_MutableArrayNew(uint32_t capacity, uint16_t elementSize, VexabaseAssignFunc assign,
                                               VexabaseCompareFunc compare) {
  if (capacity == 0) capacity = 16;
  auto* array = static_cast<VexabaseMutableArray*>(Vexabase_malloc(sizeof(VexabaseMutableArray)));
  if (array == nullptr) return nullptr;
  array->items = Vexabase_calloc(capacity, elementSize);
  // For elements of zero bytes the allocator may answer null without having failed, so null counts
  // as failure only with a real element size.
  if (array->items == nullptr && elementSize != 0) {
    std::free(array);
    return nullptr;
  }
  array->assignFunc = assign;
  array->compareFunc = compare;
  array->count = 0;
  array->capacity = capacity;
  array->elementSize = elementSize;
  return array;
}

void Vexabase_MutableArrayFree(VexabaseMutableArray* array) {
  if (array == nullptr) return;
  std::free(array->items);
  std::free(array);
}

int Vexabase_MutableArrayCopy(VexabaseMutableArray* dst, const VexabaseMutableArray* src) {
  if (dst == nullptr || src == nullptr || src == dst || src->count == 0 || src->items == nullptr ||
      src->elementSize != dst->elementSize)
    return 0;
  // Growth comes before the target address is taken, because it may move dst's block.
  if (!GrowMutableFor(dst, src->count)) return 0;
  std::memcpy(Slot(dst, dst->count), src->items, size_t{src->count} * src->elementSize);
  dst->count += src->count;
  return 1;
}

int Vexabase_MutableArrayInsert(VexabaseMutableArray* array, uint32_t index, const void* element) {
  if (array == nullptr || element == nullptr || index > array->count) return 0;
  if (uint64_t{array->count} + 1 > array->capacity && !GrowMutableFor(array, 0)) return 0;
  // Opens the gap by moving the tail up one slot; the two ranges overlap, hence memmove. With
  // count 5 and index 2, elements 2 to 4 move to slots 3 to 5. `element` is read after this, so it
  // has to live outside the array's block.
  std::memmove(Slot(array, index + 1), Slot(array, index), size_t{array->count - index} * array->elementSize);
  if (array->assignFunc != nullptr) {
    // The slot is not cleared first: the assign function finds the bytes of the element that moved
    // up, or whatever lay past the end.
    array->assignFunc(Slot(array, index), element);
  } else {
    std::memcpy(Slot(array, index), element, array->elementSize);
  }
  ++array->count;
  return 1;
}

int Vexabase_MutableArrayAppend(VexabaseMutableArray* array, const void* element) {
  return array == nullptr ? 0 : Vexabase_MutableArrayInsert(array, array->count, element);
}

int Vexabase_MutableArrayPrepend(VexabaseMutableArray* array, const void* element) {
  return Vexabase_MutableArrayInsert(array, 0, element);
}

void Vexabase_MutableArrayRemoveRange(VexabaseMutableArray* array, uint32_t start, uint32_t n) {
  // The 64-bit sum cannot wrap. A range that runs past the end is refused whole, not trimmed.
  if (array == nullptr || uint64_t{start} + n > array->count) return;
  // With count 5, start 1 and n 2, elements 3 and 4 move to slots 1 and 2 and the count becomes 3.
  // Nothing is called for the removed elements, so whatever they point to stays with the caller.
  std::memmove(Slot(array, start), Slot(array, start + n), size_t{array->count - start - n} * array->elementSize);
  array->count -= n;
}

void Vexabase_MutableArrayRemove(VexabaseMutableArray* array, uint32_t index) {
  Vexabase_MutableArrayRemoveRange(array, index, 1);
}

void Vexabase_MutableArrayRemoveElement(VexabaseMutableArray* array, const void* element) {
  if (array == nullptr || element == nullptr) return;
  const auto* begin = static_cast<const unsigned char*>(array->items);
  const auto* at = static_cast<const unsigned char*>(element);
  const size_t stored = size_t{array->count} * array->elementSize;
  if (begin != nullptr && array->elementSize != 0 && at >= begin && at < begin + stored) {
    // The division rounds down, so an address in the middle of an element names that element:
    // offset 20 with 8-byte elements gives index 2.
    Vexabase_MutableArrayRemove(array, static_cast<uint32_t>((at - begin) / array->elementSize));
    return;
  }
  const int32_t index = Vexabase_MutableArrayIndexOf(array, element);
  if (index >= 0) Vexabase_MutableArrayRemove(array, static_cast<uint32_t>(index));
}

int32_t Vexabase_MutableArrayIndexOf(const VexabaseMutableArray* array, const void* element) {
  if (array == nullptr || element == nullptr || array->compareFunc == nullptr || array->count == 0) return -1;
  int32_t found = -1;
  // The walk does not stop at a match, so the last equal element wins. The stored element is the
  // first argument of the compare function, the sought one the second.
  for (uint32_t i = 0; i < array->count; ++i) {
    if (CompareResult(array, Slot(array, i), element) == 0) found = static_cast<int32_t>(i);
  }
  return found;
}

void* Vexabase_MutableArrayAt(const VexabaseMutableArray* array, uint32_t index) {
  if (array == nullptr || index >= array->count) return nullptr;
  return Slot(array, index);
}

void Vexabase_MutableArrayClear(VexabaseMutableArray* array) {
  // Storage and capacity stay for reuse, and the old bytes remain until overwritten.
  if (array != nullptr) array->count = 0;
}

void Vexabase_MutableArraySort(VexabaseMutableArray* array) {
  if (array == nullptr || array->count < 2 || array->compareFunc == nullptr) return;
  void* temporary = Vexabase_malloc(array->elementSize);
  if (temporary == nullptr) return;
  // After pass i the smallest of the remaining elements is in slot i: 3, 1, 2 becomes 1, 3, 2 and
  // then 1, 2, 3.
  for (uint32_t i = 0; i + 1 < array->count; ++i) {
    for (uint32_t j = i + 1; j < array->count; ++j) {
      if (CompareResult(array, Slot(array, i), Slot(array, j)) > 0) {
        Vexabase_MutableArraySwap(nullptr, Slot(array, i), Slot(array, j), temporary, array->elementSize);
      }
    }
  }
  std::free(temporary);
}

void Vexabase_MutableArraySwap(void* /*ignored*/, void* a, void* b, void* temporary, size_t size) {
  if (a == nullptr || b == nullptr || temporary == nullptr || a == b) return;
  std::memcpy(temporary, a, size);
  std::memcpy(a, b, size);
  std::memcpy(b, temporary, size);
}

}  // extern "C"
