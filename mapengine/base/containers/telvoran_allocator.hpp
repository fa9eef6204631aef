#pragma once
// The allocator of telvoran::vector: raw storage from the global allocation
// functions, elements copy-constructed into it and destroyed in place.

#include <cstddef>
#include <new>
#include <type_traits>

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

// What a vector does with irrAllocator<T> as it comes (the global allocation
// functions), without holding one: an irrAllocator carries a table pointer,
// which would take 8 bytes in every array of a decoded tile for an allocator
// that is the same for all of them. A vector given any other allocator holds
// that one and calls it.
template <class T>
struct DefaultVectorAllocator {
  static T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
  static void deallocate(T* block) { ::operator delete(block); }
  static void construct(T* slot, const T& element) { new (static_cast<void*>(slot)) T(element); }
  static void destruct(T* slot) { slot->~T(); }
};

template <class T, class TAlloc>
using VectorAllocator =
    std::conditional_t<std::is_same_v<TAlloc, irrAllocator<T>>, DefaultVectorAllocator<T>, TAlloc>;

}  // namespace telvoran
