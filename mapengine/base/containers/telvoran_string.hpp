#pragma once
// telvoran::string: a byte string (zero bytes allowed, the length counts) in
// one heap block holding length, capacity and capacity + 1 bytes, the text
// always followed by a zero byte. A new string has no block and reads as
// empty. When memory for a new block cannot be had, an operation leaves the
// string as it was. No lock: one thread at a time.

#include <cstddef>
#include <cstdint>

namespace telvoran {

class MemoryPool;

class string {
 public:
  string() = default;
  string(const char* text);
  string(const void* bytes, uint64_t n);
  // A new block of capacity equal to the source's length.
  string(const string& other);
  string& operator=(const string& other);
  // Inline for a string without a block, which has nothing to free.
  ~string() {
    if (m_rep != nullptr) FreeRep(m_rep);
  }

  // Moves the bytes into a block of capacity n when the capacity is below n.
  void reserve(uint64_t n);
  // Becomes the n bytes. A block of capacity exactly n is made when there is
  // none, when the capacity is below n or above 3n + 24; otherwise the bytes
  // move into the present block (they may overlap it).
  void assign(const void* bytes, uint64_t n);
  // As assign for a string without a block: the new block (of capacity n)
  // comes from `pool`, which it keeps alive until the string lets go of it
  // (a later operation that needs a new block takes it from the heap). A
  // string that has a block assigns as usual. Only the thread filling the
  // pool may call it.
  void assignPooled(MemoryPool& pool, const void* bytes, uint64_t n);
  // Appends n bytes (they may lie in this string), growing to length + n plus
  // the old capacity when they do not fit.
  void append(const void* bytes, uint64_t n);
  void append(const char* text);
  void append(char byte) { append(&byte, 1); }
  // Exchanges blocks with other; nothing is copied or allocated.
  void swap(string& other) {
    Rep* rep = m_rep;
    m_rep = other.m_rep;
    other.m_rep = rep;
  }
  // Frees the block and makes a new empty one (length 0, capacity 0).
  void clear();
  // The n bytes from position, cut to what the string holds.
  string substr(uint64_t position, uint64_t n) const;
  // 0 when both hold the same bytes, nonzero otherwise (equality tests only).
  int compare(const string& other) const;
  int compare(const char* text) const;

  // Sets the length within the capacity (logs and does nothing without a
  // block or beyond the capacity).
  void set_size(uint64_t n);
  // Sets the length, growing the block when needed; new bytes are zero.
  void resize(uint64_t n);
  // The byte at index; logs and gives 0 outside the length.
  char at(uint64_t index) const;

  uint64_t length() const { return m_rep == nullptr ? 0 : m_rep->length; }
  uint64_t size() const { return length(); }
  uint64_t capacity() const { return m_rep == nullptr ? 0 : m_rep->capacity(); }
  bool empty() const { return length() == 0; }
  bool hasBlock() const { return m_rep != nullptr; }
  // True when the block came from a pool (see assignPooled).
  bool pooled() const { return m_rep != nullptr && (m_rep->capacity_and_flag & kPooled) != 0; }
  // Never null: an empty text for a string without a block.
  const char* c_str() const { return m_rep == nullptr ? kEmptyText : m_rep->bytes(); }
  const char* data() const { return c_str(); }
  // Writable bytes; null without a block.
  char* data() { return m_rep == nullptr ? nullptr : m_rep->bytes(); }

  bool operator==(const string& other) const { return compare(other) == 0; }
  bool operator!=(const string& other) const { return compare(other) != 0; }
  bool operator==(const char* text) const { return compare(text) == 0; }

 private:
  // A block from a pool has kPooled set in its capacity field and its pool
  // named in the 16 bytes before it.
  static constexpr uint64_t kPooled = uint64_t{1} << 63;
  static constexpr char kEmptyText[1] = {0};
  struct Rep {
    uint64_t length;
    uint64_t capacity_and_flag;
    uint64_t capacity() const { return capacity_and_flag & ~kPooled; }
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
  };
  static Rep* NewRep(uint64_t capacity);
  static void FreeRep(Rep* rep);

  Rep* m_rep = nullptr;
};

string operator+(const string& a, const string& b);
string operator+(const string& a, const char* b);
string operator+(const char* a, const string& b);
string operator+(const string& a, char b);

}  // namespace telvoran
