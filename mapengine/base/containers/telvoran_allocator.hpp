#pragma once
// The allocator of telvoran::vector: raw storage from the global allocation
// functions, elements copy-constructed into it and destroyed in place.

#include <cstddef>
#include <new>

namespace telvoran {

template <class T>
class irrAllocator {
 public:
  virtual ~irrAllocator() = default;

  T* allocate(size_t count) { return static_cast<T*>(internal_new(count * sizeof(T))); }
  void deallocate(T* block) { internal_delete(block); }
  void construct(T* slot, const T& element) { new (static_cast<void*>(slot)) T(element); }
  void destruct(T* slot) { slot->~T(); }

 protected:
  virtual void* internal_new(size_t bytes) { return ::operator new(bytes); }
  virtual void internal_delete(void* block) { ::operator delete(block); }
};

}  // namespace telvoran
