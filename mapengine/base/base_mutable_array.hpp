#pragma once
// The element array: fixed-size elements copied by value into one block. It
// takes no lock; an array shared between threads is guarded by its owner.

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies one element into a slot.
typedef void (*VexabaseAssignFunc)(void* slot, const void* source);
// -1, 0 or 1; 0 means equal. Only the lowest byte of the answer is read.
typedef int (*VexabaseCompareFunc)(const void* element, const void* other);

struct VexabaseMutableArray {
  void* items;
  VexabaseAssignFunc assignFunc;
  VexabaseCompareFunc compareFunc;
  uint32_t count;
  uint32_t capacity;
  uint16_t elementSize;
};

// Capacity 0 gives 16; storage is zero-filled. Null when memory runs out or
// capacity x element size does not fit.
VexabaseMutableArray* Vexabase_MutableArrayNew(uint32_t capacity, uint16_t elementSize, VexabaseAssignFunc assign,
                                               VexabaseCompareFunc compare);
void Vexabase_MutableArrayFree(VexabaseMutableArray* array);
// Appends src's elements as raw bytes. 1 on success; 0 when src is null, is
// dst, is empty, has no storage, has another element size, or dst cannot grow.
int Vexabase_MutableArrayCopy(VexabaseMutableArray* dst, const VexabaseMutableArray* src);
// 1 when inserted (copied in with the assign function); 0 when index > count
// or the array cannot grow (it then keeps its storage and capacity).
int Vexabase_MutableArrayInsert(VexabaseMutableArray* array, uint32_t index, const void* element);
int Vexabase_MutableArrayAppend(VexabaseMutableArray* array, const void* element);
int Vexabase_MutableArrayPrepend(VexabaseMutableArray* array, const void* element);
// Removes n elements from start when start + n <= count.
void Vexabase_MutableArrayRemoveRange(VexabaseMutableArray* array, uint32_t start, uint32_t n);
void Vexabase_MutableArrayRemove(VexabaseMutableArray* array, uint32_t index);
// An address inside the array's elements removes the element stored there;
// any other address removes the element that IndexOf finds, if any.
void Vexabase_MutableArrayRemoveElement(VexabaseMutableArray* array, const void* element);
// Index of the last element comparing equal; -1 when none (or no compare
// function, empty array, null arguments).
int32_t Vexabase_MutableArrayIndexOf(const VexabaseMutableArray* array, const void* element);
// Address of element index; null when the array is null or index >= count.
void* Vexabase_MutableArrayAt(const VexabaseMutableArray* array, uint32_t index);
void Vexabase_MutableArrayClear(VexabaseMutableArray* array);
// Ascending exchange sort with the compare function (quadratic, not stable).
void Vexabase_MutableArraySort(VexabaseMutableArray* array);
// Exchanges the `size` bytes at a and b through `temporary`.
void Vexabase_MutableArraySwap(void* ignored, void* a, void* b, void* temporary, size_t size);

}  // extern "C"
