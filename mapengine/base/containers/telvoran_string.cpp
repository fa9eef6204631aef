/*
 * Makes, fills, grows and frees the blocks behind a counted byte string. Operations that need room
 * get the new block first, fill it and only then let the old one go, so a failed allocation loses
 * no text. Assignment and substr end in assign, while append, resize and the + operators grow
 * through reserve. A block comes from the heap or, through assignPooled, from a memory pool; a
 * flag bit in the head tells FreeRep which. The length stays within the capacity, and code that
 * changes it also writes the zero byte behind the text.
 */
#include "mapengine/base/containers/telvoran_string.hpp"

#include "mapengine/base/base_log.hpp"
#include "mapengine/base/containers/telvoran_memory_pool.hpp"

#include <cstddef>
#include <cstring>
#include <new>

namespace telvoran {
namespace {
// Larger blocks are refused rather than allowed to overflow the block size.
constexpr uint64_t kMaxCapacity = uint64_t{1} << 40;
const char kEmpty[1] = {0};

// The n bytes (W <= n <= 2 * W) at `src` as two overlapping moves of W
// bytes, both read before either is written.
template <std::size_t W>
void copyEnds(char* to, const char* src, uint64_t n) {
  // As n is at most 2 * W, the two moves leave no gap: with W = 8 and n = 13 they cover bytes 0 to
  // 7 and 5 to 12, and bytes 5 to 7 are written twice with the same values.
  char head[W], tail[W];
  std::memcpy(head, src, W);
  std::memcpy(tail, src + n - W, W);
  std::memcpy(to, head, W);
  std::memcpy(to + n - W, tail, W);
}

// memcpy of n bytes; up to 32 (labels, names) as two overlapping moves of
// the widest width that fits, without a library call.
void copyBytes(char* to, const void* from, uint64_t n) {
  const char* src = static_cast<const char*>(from);
  if (n > 32) {
    std::memcpy(to, src, n);
  } else if (n >= 16) {
    copyEnds<16>(to, src, n);
  } else if (n >= 8) {
    copyEnds<8>(to, src, n);
  } else if (n >= 4) {
    copyEnds<4>(to, src, n);
  } else if (n != 0) {
    // One to three bytes need no further branch: n = 1 takes byte 0 three times, n = 2 takes bytes
    // 0, 1 and 1, n = 3 takes 0, 1 and 2.
    const char first = src[0], middle = src[n / 2], last = src[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}
}  // namespace

string::Rep* string::NewRep(uint64_t capacity) {
  if (capacity > kMaxCapacity) return nullptr;
  // Blocks are (capacity + 27) bytes rounded down to a multiple of 4: the
  // 16-byte head, the bytes and their terminator always fit.
  const uint64_t bytes = (capacity + 27) & ~uint64_t{3};
  // Capacity 5 gives 32 bytes here, of which 16 + 5 + 1 = 22 are needed.
  auto* block = new (std::nothrow) unsigned char[bytes];
  if (block == nullptr) return nullptr;
  Rep* rep = reinterpret_cast<Rep*>(block);
  rep->length = 0;
  // The capacity is at most 2^40, so bit 63 stays clear and FreeRep takes the block for heap
  // memory.
  rep->capacity_and_flag = capacity;
  rep->bytes()[0] = 0;
  return rep;
}

void string::FreeRep(Rep* rep) {
  if (rep != nullptr && (rep->capacity_and_flag & kPooled) != 0) {
    MemoryPool* pool = nullptr;
    // A pooled block must not reach delete[]: its pool's address lies just before the head, and
    // the reference taken in assignPooled is handed back instead.
    std::memcpy(&pool, reinterpret_cast<char*>(rep) - MemoryPool::kAlign, sizeof pool);
    pool->release();
    return;
  }
  delete[] reinterpret_cast<unsigned char*>(rep);
}

string::string(const char* text) {
  // Null leaves the string without a block, whereas an empty text gives it one of capacity 0.
  if (text != nullptr) assign(text, std::strlen(text));
}

string::string(const void* bytes, uint64_t n) { assign(bytes, n); }

string::string(const string& other) {
  if (other.m_rep == nullptr) return;
  m_rep = NewRep(other.m_rep->length);
  if (m_rep == nullptr) return;
  std::memcpy(m_rep->bytes(), other.m_rep->bytes(), other.m_rep->length);
  m_rep->length = other.m_rep->length;
  m_rep->bytes()[m_rep->length] = 0;
}

string& string::operator=(const string& other) {
  if (this == &other) return *this;
  if (other.m_rep == nullptr) {
    // A source without a block still gives this string an empty one; a present block is kept only
    // up to capacity 24, which is 3 * 0 + 24.
    assign(kEmpty, 0);
  } else {
    assign(other.m_rep->bytes(), other.m_rep->length);
  }
  return *this;
}

void string::reserve(uint64_t n) {
  // The null test makes reserve(0) create a block for a string that has none, which append relies
  // on.
  if (m_rep != nullptr && m_rep->capacity() >= n) return;
  Rep* rep = NewRep(n);
  if (rep == nullptr) return;
  if (m_rep != nullptr) {
    std::memcpy(rep->bytes(), m_rep->bytes(), m_rep->length);
    rep->length = m_rep->length;
  }
  rep->bytes()[rep->length] = 0;
  FreeRep(m_rep);
  m_rep = rep;
}

void string::assign(const void* bytes, uint64_t n) {
  if (bytes == nullptr && n != 0) return;
  // For n = 10 a block of capacity 10 to 54 is reused; a larger one is replaced, so a short text
  // does not hold on to a long one's memory.
  if (m_rep == nullptr || m_rep->capacity() < n || m_rep->capacity() > 3 * n + 24) {
    Rep* rep = NewRep(n);
    if (rep == nullptr) return;
    if (n != 0) std::memcpy(rep->bytes(), bytes, n);
    rep->length = n;
    rep->bytes()[n] = 0;
    // The old block goes only after the copy, because the source bytes may lie in it.
    FreeRep(m_rep);
    m_rep = rep;
    return;
  }
  if (n != 0) std::memmove(m_rep->bytes(), bytes, n);
  m_rep->length = n;
  m_rep->bytes()[n] = 0;
}

void string::assignPooled(MemoryPool& pool, const void* bytes, uint64_t n) {
  // The limit on n also keeps bit 63 free for the flag and the size sum below from wrapping.
  if (m_rep != nullptr || n > kMaxCapacity || (bytes == nullptr && n != 0)) {
    assign(bytes, n);
    return;
  }
  char* block = nullptr;
  try {
    block = static_cast<char*>(pool.allocate(MemoryPool::kAlign + sizeof(Rep) + n + 1));
  } catch (const std::bad_alloc&) {
    assign(bytes, n);
    return;
  }
  // The reference is taken once allocate has succeeded, so the fallback above has none to give
  // back.
  pool.retainForBlock();
  MemoryPool* const named = &pool;
  std::memcpy(block, &named, sizeof named);
  Rep* rep = reinterpret_cast<Rep*>(block + MemoryPool::kAlign);
  rep->length = n;
  rep->capacity_and_flag = n | kPooled;
  copyBytes(rep->bytes(), bytes, n);
  rep->bytes()[n] = 0;
  m_rep = rep;
}

void string::append(const void* bytes, uint64_t n) {
  if (bytes == nullptr || n == 0) {
    if (m_rep == nullptr) reserve(0);
    return;
  }
  const uint64_t old_length = length();
  // Testing n by itself first keeps the sum from wrapping.
  if (n > kMaxCapacity || old_length + n > kMaxCapacity) return;
  const uint64_t total = old_length + n;
  // Bytes from this string's own block must be found again after it moves.
  const char* src = static_cast<const char*>(bytes);
  const bool own = m_rep != nullptr && src >= m_rep->bytes() && src <= m_rep->bytes() + m_rep->length;
  const uint64_t own_offset = own ? static_cast<uint64_t>(src - m_rep->bytes()) : 0;
  if (m_rep == nullptr || m_rep->capacity() < total) {
    // Length 10 in capacity 10 plus 5 bytes reserves 25. reserve reports no failure, so the
    // capacity is checked again before anything is written.
    reserve(total + capacity());
    if (m_rep == nullptr || m_rep->capacity() < total) return;
    if (own) src = m_rep->bytes() + own_offset;
  }
  std::memmove(m_rep->bytes() + old_length, src, n);
  m_rep->length = total;
  m_rep->bytes()[total] = 0;
}

void string::append(const char* text) {
  if (text != nullptr) append(text, std::strlen(text));
}

void string::clear() {
  Rep* rep = NewRep(0);
  if (rep == nullptr) {
    // Without a new block the old one stays and is cut to length 0, so the string reads as empty
    // either way.
    if (m_rep != nullptr) {
      m_rep->length = 0;
      m_rep->bytes()[0] = 0;
    }
    return;
  }
  FreeRep(m_rep);
  m_rep = rep;
}

string string::substr(uint64_t position, uint64_t n) const {
  const uint64_t len = length();
  if (position > len) position = len;
  // With position already cut to len the subtraction cannot wrap: length 5, position 3 and n = 10
  // give n = 2.
  if (n > len - position) n = len - position;
  return string(c_str() + position, n);
}

int string::compare(const string& other) const {
  const uint64_t n = length();
  if (n != other.length()) return 1;
  return n == 0 ? 0 : (std::memcmp(c_str(), other.c_str(), n) == 0 ? 0 : 1);
}

int string::compare(const char* text) const {
  if (text == nullptr) text = kEmpty;
  // strlen stops at the first zero byte, so a string that holds one inside its length equals no
  // text.
  const uint64_t n = std::strlen(text);
  if (n != length()) return 1;
  return n == 0 ? 0 : (std::memcmp(c_str(), text, n) == 0 ? 0 : 1);
}

void string::set_size(uint64_t n) {
  if (m_rep == nullptr) {
    callback("Vmap4decoder m_string set_size() : rep_ == NULL !!!");
    return;
  }
  if (n > m_rep->capacity()) return;
  // Unlike resize, this leaves the bytes between the old and the new length as they are.
  m_rep->length = n;
  m_rep->bytes()[n] = 0;
}

void string::resize(uint64_t n) {
  const uint64_t old_length = length();
  reserve(n);
  if (m_rep == nullptr || m_rep->capacity() < n) return;
  // reserve does not clear memory, and the block may still hold the rest of a longer text.
  if (n > old_length) std::memset(m_rep->bytes() + old_length, 0, n - old_length);
  m_rep->length = n;
  m_rep->bytes()[n] = 0;
}

char string::at(uint64_t index) const {
  // An index equal to the length is refused too, so the terminator cannot be read here.
  if (m_rep == nullptr || index >= m_rep->length) {
    callback("Vmap4decoder m_string at() : index < length() || rep_ !!!");
    return 0;
  }
  return m_rep->bytes()[index];
}

namespace {
string Join(const char* a, uint64_t na, const char* b, uint64_t nb) {
  string out;
  // One block sized for both parts spares the appends a second move.
  out.reserve(na + nb);
  out.append(a, na);
  out.append(b, nb);
  return out;
}
}  // namespace

string operator+(const string& a, const string& b) { return Join(a.c_str(), a.length(), b.c_str(), b.length()); }
string operator+(const string& a, const char* b) {
  return Join(a.c_str(), a.length(), b == nullptr ? "" : b, b == nullptr ? 0 : std::strlen(b));
}
string operator+(const char* a, const string& b) {
  return Join(a == nullptr ? "" : a, a == nullptr ? 0 : std::strlen(a), b.c_str(), b.length());
}
// The length is passed explicitly, so a zero byte is appended like any other.
string operator+(const string& a, char b) { return Join(a.c_str(), a.length(), &b, 1); }

}  // namespace telvoran
