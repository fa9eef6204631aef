#pragma once
// telvoran::SmartPointer: a reference-counted pointer. Every smart pointer has
// a count, also one holding null. The count is a plain integer, not atomic:
// all smart pointers sharing one pointee are used by one thread at a time.

#include <new>

// g++ 12 cannot see that a count shared by two pointers outlives the release
// of one of them and warns about a use after free that cannot happen.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#define TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#endif

namespace telvoran {

// How the last reference frees its pointee: `delete`, and `delete[]` for byte
// blocks, which are made with `new unsigned char[n]`.
template <class T>
struct SmartPointerDeleter {
  static void destroy(T* p) { delete p; }
};
template <>
struct SmartPointerDeleter<unsigned char> {
  static void destroy(unsigned char* p) { delete[] p; }
};

template <class T>
class SmartPointer {
 public:
  SmartPointer(T* pointee = nullptr) : m_pointee(pointee), m_count(new int(1)) {}
  SmartPointer(const SmartPointer& other) : m_pointee(other.m_pointee), m_count(other.m_count) { ++*m_count; }
  // Shares the pointee of a smart pointer to a derived type.
  template <class U>
  SmartPointer(const SmartPointer<U>& other) : m_pointee(other.m_pointee), m_count(other.m_count) {
    ++*m_count;
  }
  ~SmartPointer() { release(); }

  SmartPointer& operator=(const SmartPointer& other) {
    if (m_pointee == other.m_pointee) return *this;
    release();
    m_pointee = other.m_pointee;
    m_count = other.m_count;
    ++*m_count;
    return *this;
  }

  // Drops its reference, then holds `pointee` with a new count of 1.
  void reset(T* pointee = nullptr) {
    int* count = new int(1);
    release();
    m_pointee = pointee;
    m_count = count;
  }

  T* get() const { return m_pointee; }
  T* operator->() const { return m_pointee; }
  T& operator*() const { return *m_pointee; }
  explicit operator bool() const { return m_pointee != nullptr; }
  bool isNull() const { return m_pointee == nullptr; }
  int use_count() const { return *m_count; }

 private:
  template <class U>
  friend class SmartPointer;

  void release() {
    if (--*m_count == 0) {
      SmartPointerDeleter<T>::destroy(m_pointee);
      delete m_count;
    }
  }

  T* m_pointee;
  int* m_count;
};

template <class T, class U>
bool operator==(const SmartPointer<T>& a, const SmartPointer<U>& b) {
  return a.get() == b.get();
}

}  // namespace telvoran

#ifdef TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#pragma GCC diagnostic pop
#undef TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#endif
