#pragma once
// The pointer list: a growable array of untyped pointers. It never owns what
// its entries point to and takes no lock; a list shared between threads is
// guarded by its owner.

#include <cstdint>

extern "C" {

struct VexabaseArrayList {
  void** items;
  int32_t count;
  int32_t capacity;
};

// match(entry, user value) -> nonzero on a match.
typedef int (*VexabaseArrayListMatchFunc)(void* entry, void* user);
// compare(a, b) -> greater than 0 when a sorts after b.
typedef int (*VexabaseArrayListCompareFunc)(void* a, void* b);

// A capacity of 0 or less gives 16; slots are zeroed. Null when memory runs out.
VexabaseArrayList* Vexabase_ArraylistNew(int32_t capacity);
// Frees the slot array and the record (null ignored); the pointees stay.
void Vexabase_ArraylistFree(VexabaseArrayList* list);
// Appends every entry of src to dst. Nothing when src is null, is dst, is
// empty or has no slots, or when dst cannot grow enough.
void Vexabase_ArraylistCopy(VexabaseArrayList* dst, const VexabaseArrayList* src);
// 1 when inserted; 0 when index < 0, index > count or the list cannot grow.
int Vexabase_ArraylistInsert(VexabaseArrayList* list, int32_t index, void* pointer);
int Vexabase_ArraylistAppend(VexabaseArrayList* list, void* pointer);
int Vexabase_ArraylistPrepend(VexabaseArrayList* list, void* pointer);
// Removes n entries from start when start >= 0, n >= 0 and start + n <= count.
void Vexabase_ArraylistRemoveRange(VexabaseArrayList* list, int32_t start, int32_t n);
void Vexabase_ArraylistRemove(VexabaseArrayList* list, int32_t index);
// First index whose entry matches, -1 when none.
int32_t Vexabase_ArraylistIndexOf(VexabaseArrayList* list, VexabaseArrayListMatchFunc match, void* user);
// Count becomes 0; slots and capacity stay.
void Vexabase_ArraylistClear(VexabaseArrayList* list);
// Ascending exchange sort (quadratic, not stable): short lists only.
void Vexabase_ArraylistSort(VexabaseArrayList* list, VexabaseArrayListCompareFunc compare);

}  // extern "C"
