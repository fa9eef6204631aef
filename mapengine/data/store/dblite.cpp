#include "mapengine/data/store/dblite.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "mapengine/data/store/crc16.hpp"
#include "mapengine/data/store/disk_file.hpp"
#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

constexpr char kIndexMagic[16] = "ZorbitHugeIndex";
constexpr char kDataMagic[] = "ZorbitHugeData";
constexpr uint32_t kRoot = 16;
constexpr uint32_t kDataHeader = 27;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kMaxDepth = 48;
constexpr uint32_t kMaxRecord = 64u << 20;

struct Node {
  uint32_t offset = 0;
  std::vector<std::string> keys;
  std::vector<uint32_t> values;
  std::vector<uint32_t> children;  // empty for a leaf
  bool leaf() const { return children.empty(); }
};

}  // namespace

struct tv_dblite {
  std::string base;
  std::string index_path;
  std::string data_path;
  int t = 0;
  int K = 0;
  size_t node_size = 0;
  DiskFile index;
  DiskFile data;
  std::mutex index_mutex;
  std::mutex data_mutex;
  bool damaged = false;
};

namespace {

size_t MaxKeys(const tv_dblite& s) { return static_cast<size_t>(2 * s.t - 1); }

bool ReadNode(tv_dblite& s, uint32_t offset, Node* node) {
  const int64_t size = s.index.Size();
  if (offset < kRoot || (offset - kRoot) % s.node_size != 0 || offset + s.node_size > static_cast<uint64_t>(size)) {
    s.damaged = true;
    return false;
  }
  std::vector<uint8_t> b(s.node_size);
  if (!s.index.ReadAt(offset, b.data(), b.size())) {
    s.damaged = true;
    return false;
  }
  const size_t max = MaxKeys(s);
  const uint32_t n = get_u32(b.data() + 4);
  // A node holds at most 2t - 1 keys; a larger count would read past it.
  if (get_u32(b.data()) != offset || n > max) {
    s.damaged = true;
    return false;
  }
  node->offset = offset;
  node->keys.clear();
  node->values.clear();
  node->children.clear();
  const uint8_t* keys = b.data() + 8;
  const uint8_t* values = keys + max * static_cast<size_t>(s.K);
  const uint8_t* children = values + max * 4;
  for (uint32_t i = 0; i < n; ++i) {
    const char* k = reinterpret_cast<const char*>(keys + i * static_cast<size_t>(s.K));
    const int len = FieldTextLength(k, static_cast<size_t>(s.K));
    if (len <= 0 || (i > 0 && node->keys.back().compare(std::string(k, static_cast<size_t>(len))) >= 0)) {
      s.damaged = true;
      return false;
    }
    node->keys.emplace_back(k, static_cast<size_t>(len));
    node->values.push_back(get_u32(values + 4 * i));
  }
  if (get_u32(children) != kNone) {
    for (uint32_t i = 0; i <= n; ++i) {
      const uint32_t c = get_u32(children + 4 * i);
      if (c < kRoot || c == offset || (c - kRoot) % s.node_size != 0 || c + s.node_size > static_cast<uint64_t>(size)) {
        s.damaged = true;
        return false;
      }
      node->children.push_back(c);
    }
    if (n == 0) {
      s.damaged = true;
      return false;
    }
  }
  return true;
}

bool WriteNode(tv_dblite& s, const Node& node) {
  const size_t max = MaxKeys(s);
  std::vector<uint8_t> b(s.node_size, 0);
  put_u32(b.data(), node.offset);
  put_u32(b.data() + 4, static_cast<uint32_t>(node.keys.size()));
  uint8_t* keys = b.data() + 8;
  uint8_t* values = keys + max * static_cast<size_t>(s.K);
  uint8_t* children = values + max * 4;
  for (size_t i = 0; i < node.keys.size(); ++i) {
    std::memcpy(keys + i * static_cast<size_t>(s.K), node.keys[i].data(), node.keys[i].size());
    put_u32(values + 4 * i, node.values[i]);
  }
  for (size_t i = 0; i <= max; ++i) put_u32(children + 4 * i, i < node.children.size() ? node.children[i] : kNone);
  return s.index.WriteAt(node.offset, b.data(), b.size());
}

// A new node at the end of the index file.
bool AllocNode(tv_dblite& s, Node* node) {
  const int64_t size = s.index.Size();
  if (size < kRoot + static_cast<int64_t>(s.node_size) || (size - kRoot) % s.node_size != 0 ||
      size + static_cast<int64_t>(s.node_size) > 0xFFFFFFF0ll) {
    s.damaged = true;
    return false;
  }
  node->offset = static_cast<uint32_t>(size);
  return WriteNode(s, *node);
}

bool CreateFiles(tv_dblite& s) {
  if (!s.index.Create(s.index_path) || !s.data.Create(s.data_path)) return false;
  uint8_t header[kDataHeader] = {};
  std::memcpy(header, kDataMagic, sizeof(kDataMagic) - 1);
  if (!s.data.WriteAt(0, header, sizeof(header)) || !s.index.WriteAt(0, kIndexMagic, 16)) return false;
  Node root;
  root.offset = kRoot;
  return WriteNode(s, root);
}

bool OpenFiles(tv_dblite& s, bool fresh) {
  if (!fresh && s.index.OpenExisting(s.index_path) && s.data.OpenExisting(s.data_path)) {
    char im[16], dm[15];
    if (s.index.ReadAt(0, im, 16) && std::memcmp(im, kIndexMagic, 16) == 0 && s.data.ReadAt(0, dm, 15) &&
        std::memcmp(dm, kDataMagic, sizeof(kDataMagic)) == 0 && s.data.Size() >= kDataHeader) {
      Node root;
      if (ReadNode(s, kRoot, &root)) return true;
    }
  }
  s.damaged = false;
  s.index.Close();
  s.data.Close();
  return CreateFiles(s);
}

// Appends a record; its offset, or 0 on failure.
uint32_t AppendRecord(tv_dblite& s, const void* bytes, uint32_t length) {
  const int64_t end = s.data.Size();
  if (end < kDataHeader || end + 12 + static_cast<int64_t>(length) > 0xFFFFFFF0ll) return 0;
  std::vector<uint8_t> rec(12 + static_cast<size_t>(length));
  put_u32(rec.data(), length);
  put_u32(rec.data() + 4, vmap_crc16(rec.data(), 4));
  if (length > 0) std::memcpy(rec.data() + 8, bytes, length);
  put_u32(rec.data() + 8 + length, vmap_crc16(bytes, length));
  return s.data.WriteAt(static_cast<uint64_t>(end), rec.data(), rec.size()) ? static_cast<uint32_t>(end) : 0;
}

// The record's bytes when both checksums hold.
bool ReadRecord(tv_dblite& s, uint32_t offset, std::vector<uint8_t>* out) {
  const int64_t size = s.data.Size();
  if (offset < kDataHeader || offset + 8ll > size) return false;
  uint8_t h[8];
  if (!s.data.ReadAt(offset, h, 8)) return false;
  const uint32_t length = get_u32(h);
  if (get_u32(h + 4) != vmap_crc16(h, 4) || length > kMaxRecord || offset + 12ll + length > size) return false;
  out->resize(static_cast<size_t>(length) + 4);
  if (!s.data.ReadAt(offset + 8, out->data(), out->size())) return false;
  if (get_u32(out->data() + length) != vmap_crc16(out->data(), length)) return false;
  out->resize(length);
  return true;
}

size_t LowerBound(const Node& n, const std::string& key) {
  return static_cast<size_t>(std::lower_bound(n.keys.begin(), n.keys.end(), key) - n.keys.begin());
}

// Finds the node holding `key`.
bool Search(tv_dblite& s, const std::string& key, Node* found, size_t* index) {
  Node n;
  if (!ReadNode(s, kRoot, &n)) return false;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const size_t i = LowerBound(n, key);
    if (i < n.keys.size() && n.keys[i] == key) {
      *found = std::move(n);
      *index = i;
      return true;
    }
    if (n.leaf()) return false;
    const uint32_t child = n.children[i];
    if (!ReadNode(s, child, &n)) return false;
  }
  s.damaged = true;
  return false;
}

// Moves the upper half of the full child y of x (at position i) to a new node.
// Written new node first, then the parent, then the shortened child, so a
// stop in between leaves keys twice, never lost.
bool SplitChild(tv_dblite& s, Node& x, size_t i, Node& y) {
  const size_t t = static_cast<size_t>(s.t);
  Node z;
  z.keys.assign(y.keys.begin() + static_cast<std::ptrdiff_t>(t), y.keys.end());
  z.values.assign(y.values.begin() + static_cast<std::ptrdiff_t>(t), y.values.end());
  if (!y.leaf()) z.children.assign(y.children.begin() + static_cast<std::ptrdiff_t>(t), y.children.end());
  if (!AllocNode(s, &z)) return false;
  x.keys.insert(x.keys.begin() + static_cast<std::ptrdiff_t>(i), y.keys[t - 1]);
  x.values.insert(x.values.begin() + static_cast<std::ptrdiff_t>(i), y.values[t - 1]);
  x.children.insert(x.children.begin() + static_cast<std::ptrdiff_t>(i) + 1, z.offset);
  y.keys.resize(t - 1);
  y.values.resize(t - 1);
  if (!y.leaf()) y.children.resize(t);
  return WriteNode(s, x) && WriteNode(s, y);
}

bool Insert(tv_dblite& s, const std::string& key, uint32_t value) {
  Node x;
  if (!ReadNode(s, kRoot, &x)) return false;
  if (x.keys.size() == MaxKeys(s)) {
    // The root moves to the end of the file; a new root at 16 gets its halves.
    Node moved = x;
    if (!AllocNode(s, &moved)) return false;
    Node root;
    root.offset = kRoot;
    root.children.push_back(moved.offset);
    if (!SplitChild(s, root, 0, moved)) return false;
    x = std::move(root);
  }
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    size_t i = LowerBound(x, key);
    if (x.leaf()) {
      x.keys.insert(x.keys.begin() + static_cast<std::ptrdiff_t>(i), key);
      x.values.insert(x.values.begin() + static_cast<std::ptrdiff_t>(i), value);
      return WriteNode(s, x);
    }
    Node c;
    if (!ReadNode(s, x.children[i], &c)) return false;
    if (c.keys.size() == MaxKeys(s)) {
      if (!SplitChild(s, x, i, c)) return false;
      if (key > x.keys[i]) {
        ++i;
        if (!ReadNode(s, x.children[i], &c)) return false;
      }
    }
    x = std::move(c);
  }
  s.damaged = true;
  return false;
}

// Writes a parent and the child it merged into. A root left without keys is
// replaced by that child, written at 16, so no empty inner node is ever
// written.
bool WriteMerged(tv_dblite& s, Node& parent, Node& merged) {
  if (parent.offset == kRoot && parent.keys.empty()) {
    merged.offset = kRoot;
    return WriteNode(s, merged);
  }
  return WriteNode(s, merged) && WriteNode(s, parent);
}

// Makes the child at position i of x hold at least t keys before a deletion
// descends into it; returns the position of the child to descend into.
bool FillChild(tv_dblite& s, Node& x, size_t i, Node* child, size_t* into) {
  const size_t t = static_cast<size_t>(s.t);
  Node c;
  if (!ReadNode(s, x.children[i], &c)) return false;
  *into = i;
  if (c.keys.size() >= t) {
    *child = std::move(c);
    return true;
  }
  Node left, right;
  const bool has_left = i > 0 && ReadNode(s, x.children[i - 1], &left);
  const bool has_right = i + 1 < x.children.size() && ReadNode(s, x.children[i + 1], &right);
  if (s.damaged) return false;
  if (has_left && left.keys.size() >= t) {
    c.keys.insert(c.keys.begin(), x.keys[i - 1]);
    c.values.insert(c.values.begin(), x.values[i - 1]);
    x.keys[i - 1] = left.keys.back();
    x.values[i - 1] = left.values.back();
    left.keys.pop_back();
    left.values.pop_back();
    if (!left.leaf()) {
      c.children.insert(c.children.begin(), left.children.back());
      left.children.pop_back();
    }
    if (!WriteNode(s, c) || !WriteNode(s, x) || !WriteNode(s, left)) return false;
  } else if (has_right && right.keys.size() >= t) {
    c.keys.push_back(x.keys[i]);
    c.values.push_back(x.values[i]);
    x.keys[i] = right.keys.front();
    x.values[i] = right.values.front();
    right.keys.erase(right.keys.begin());
    right.values.erase(right.values.begin());
    if (!right.leaf()) {
      c.children.push_back(right.children.front());
      right.children.erase(right.children.begin());
    }
    if (!WriteNode(s, c) || !WriteNode(s, x) || !WriteNode(s, right)) return false;
  } else {
    // Merge with a sibling: the right one when there is one.
    size_t at = has_right ? i : i - 1;
    Node& a = has_right ? c : left;
    Node& b = has_right ? right : c;
    a.keys.push_back(x.keys[at]);
    a.values.push_back(x.values[at]);
    a.keys.insert(a.keys.end(), b.keys.begin(), b.keys.end());
    a.values.insert(a.values.end(), b.values.begin(), b.values.end());
    a.children.insert(a.children.end(), b.children.begin(), b.children.end());
    x.keys.erase(x.keys.begin() + static_cast<std::ptrdiff_t>(at));
    x.values.erase(x.values.begin() + static_cast<std::ptrdiff_t>(at));
    x.children.erase(x.children.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    if (!WriteMerged(s, x, a)) return false;
    *into = at;
    *child = std::move(a);
    return true;
  }
  *child = std::move(c);
  return true;
}

bool Delete(tv_dblite& s, const std::string& key, bool* removed) {
  const size_t t = static_cast<size_t>(s.t);
  Node x;
  if (!ReadNode(s, kRoot, &x)) return false;
  std::string target = key;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const size_t i = LowerBound(x, target);
    const bool here = i < x.keys.size() && x.keys[i] == target;
    if (x.leaf()) {
      if (here) {
        x.keys.erase(x.keys.begin() + static_cast<std::ptrdiff_t>(i));
        x.values.erase(x.values.begin() + static_cast<std::ptrdiff_t>(i));
        if (!WriteNode(s, x)) return false;
        *removed = true;
      }
      return true;
    }
    if (here) {
      Node y, z;
      if (!ReadNode(s, x.children[i], &y) || !ReadNode(s, x.children[i + 1], &z)) return false;
      if (y.keys.size() >= t || z.keys.size() >= t) {
        // Replace by the in-order predecessor (or successor), then delete that
        // one from the subtree, which can spare a key.
        const bool pred = y.keys.size() >= t;
        Node w = pred ? y : z;
        for (int d = 0; !w.leaf(); ++d) {
          if (d > kMaxDepth || !ReadNode(s, pred ? w.children.back() : w.children.front(), &w)) {
            s.damaged = true;
            return false;
          }
        }
        x.keys[i] = pred ? w.keys.back() : w.keys.front();
        x.values[i] = pred ? w.values.back() : w.values.front();
        if (!WriteNode(s, x)) return false;
        target = x.keys[i];
        *removed = true;
        x = pred ? std::move(y) : std::move(z);
        continue;
      }
      // Both neighbours minimal: merge them around the key and go on there.
      y.keys.push_back(x.keys[i]);
      y.values.push_back(x.values[i]);
      y.keys.insert(y.keys.end(), z.keys.begin(), z.keys.end());
      y.values.insert(y.values.end(), z.values.begin(), z.values.end());
      y.children.insert(y.children.end(), z.children.begin(), z.children.end());
      x.keys.erase(x.keys.begin() + static_cast<std::ptrdiff_t>(i));
      x.values.erase(x.values.begin() + static_cast<std::ptrdiff_t>(i));
      x.children.erase(x.children.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      if (!WriteMerged(s, x, y)) return false;
      x = std::move(y);
      continue;
    }
    Node c;
    size_t into = 0;
    if (!FillChild(s, x, i, &c, &into)) return false;
    x = std::move(c);
  }
  s.damaged = true;
  return false;
}

bool Walk(tv_dblite& s, uint32_t offset, int depth, tv_dblite_test test, void* user, std::string* out) {
  if (depth > kMaxDepth) {
    s.damaged = true;
    return false;
  }
  Node n;
  if (!ReadNode(s, offset, &n)) return false;
  for (size_t i = 0; i <= n.keys.size(); ++i) {
    if (!n.leaf() && Walk(s, n.children[i], depth + 1, test, user, out)) return true;
    if (s.damaged) return false;
    if (i < n.keys.size() && test(n.keys[i].c_str(), n.values[i], user) == 1) {
      *out = n.keys[i];
      return true;
    }
  }
  return false;
}

bool ValidKey(const tv_dblite* s, const char* key) {
  return s != nullptr && key != nullptr && IsSafeName(key, static_cast<size_t>(s->K - 1));
}

}  // namespace

tv_dblite* tv_dblite_open(const char* base, int t, int K) {
  if (base == nullptr || std::strlen(base) == 0 || std::strlen(base) > 255 || t < 2 || t > 512 || K < 2 || K > 255) {
    return nullptr;
  }
  auto* s = new tv_dblite;
  s->base = base;
  s->index_path = s->base + ".ind";
  s->data_path = s->base + ".dat";
  s->t = t;
  s->K = K;
  s->node_size = 8 + static_cast<size_t>(2 * t - 1) * static_cast<size_t>(K) + static_cast<size_t>(2 * t - 1) * 4 +
                 static_cast<size_t>(2 * t) * 4;
  if (!OpenFiles(*s, false)) {
    delete s;
    return nullptr;
  }
  return s;
}

void tv_dblite_close(tv_dblite* store) { delete store; }

bool tv_dblite_damaged(const tv_dblite* store) { return store != nullptr && store->damaged; }

int tv_dblite_put(tv_dblite* s, const char* key, const void* bytes, uint32_t length, bool replace) {
  if (!ValidKey(s, key) || (bytes == nullptr && length != 0) || length > kMaxRecord) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  std::lock_guard<std::mutex> b(s->data_mutex);
  s->damaged = false;
  Node found;
  size_t index = 0;
  const bool present = Search(*s, key, &found, &index);
  if (s->damaged) return 0;
  if (present && !replace) {
    std::vector<uint8_t> old;
    if (ReadRecord(*s, found.values[index], &old)) return 0;
  }
  // The record goes in first: a node never points at bytes not yet written.
  const uint32_t offset = AppendRecord(*s, bytes, length);
  if (offset == 0) return 0;
  if (present) {
    found.values[index] = offset;
    return WriteNode(*s, found) ? 1 : 0;
  }
  return Insert(*s, key, offset) ? 1 : 0;
}

int tv_dblite_contains(tv_dblite* s, const char* key) {
  if (!ValidKey(s, key)) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  s->damaged = false;
  Node found;
  size_t index = 0;
  return Search(*s, key, &found, &index) ? 1 : 0;
}

uint8_t* tv_dblite_get(tv_dblite* s, const char* key, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!ValidKey(s, key)) return nullptr;
  std::lock_guard<std::mutex> a(s->index_mutex);
  s->damaged = false;
  Node found;
  size_t index = 0;
  if (!Search(*s, key, &found, &index)) return nullptr;
  std::lock_guard<std::mutex> b(s->data_mutex);
  std::vector<uint8_t> bytes;
  if (!ReadRecord(*s, found.values[index], &bytes)) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (out == nullptr) return nullptr;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  if (length != nullptr) *length = static_cast<uint32_t>(bytes.size());
  return out;
}

int tv_dblite_delete(tv_dblite* s, const char* key) {
  if (!ValidKey(s, key)) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  s->damaged = false;
  bool removed = false;
  if (!Delete(*s, key, &removed)) return 0;
  return removed ? 1 : 0;
}

namespace {

int CountAll(const char*, uint32_t, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

}  // namespace

int tv_dblite_count(tv_dblite* s) {
  if (s == nullptr) return -1;
  std::lock_guard<std::mutex> a(s->index_mutex);
  s->damaged = false;
  int n = 0;
  std::string ignored;
  Walk(*s, kRoot, 0, CountAll, &n, &ignored);
  return s->damaged ? -1 : n;
}

bool tv_dblite_traverseTree(tv_dblite* s, uint32_t node, tv_dblite_test test, std::string* out, void* user) {
  if (s == nullptr || test == nullptr || out == nullptr) return false;
  std::lock_guard<std::mutex> a(s->index_mutex);
  s->damaged = false;
  return Walk(*s, node, 0, test, user, out);
}

int tv_dblite_deleteMatching(tv_dblite* s, tv_dblite_test test, void* user) {
  int n = 0;
  std::string key;
  while (tv_dblite_traverseTree(s, kRoot, test, &key, user)) {
    if (tv_dblite_delete(s, key.c_str()) != 1) break;
    ++n;
  }
  return n;
}

namespace {

struct Collected {
  std::vector<std::pair<std::string, uint32_t>> entries;
};

int Collect(const char* key, uint32_t offset, void* user) {
  static_cast<Collected*>(user)->entries.emplace_back(key, offset);
  return 0;
}

}  // namespace

int tv_dblite_compact(tv_dblite* s) {
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  std::lock_guard<std::mutex> b(s->data_mutex);
  s->damaged = false;
  Collected all;
  std::string ignored;
  Walk(*s, kRoot, 0, Collect, &all, &ignored);
  if (s->damaged) return 0;

  tv_dblite fresh;
  fresh.base = s->base;
  fresh.index_path = s->base + ".indtmp";
  fresh.data_path = s->base + ".dattmp";
  fresh.t = s->t;
  fresh.K = s->K;
  fresh.node_size = s->node_size;
  if (!OpenFiles(fresh, true)) return 0;
  for (const auto& [key, offset] : all.entries) {
    std::vector<uint8_t> bytes;
    if (!ReadRecord(*s, offset, &bytes)) continue;  // a damaged record leaves with its key
    const uint32_t at = AppendRecord(fresh, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (at == 0 || !Insert(fresh, key, at)) return 0;
  }
  fresh.index.Close();
  fresh.data.Close();
  // The old index goes first: a stop before the new one is in place leaves no
  // index, and the store starts empty, instead of old offsets into new data.
  std::error_code ec;
  s->index.Close();
  s->data.Close();
  std::filesystem::remove(s->index_path, ec);
  std::filesystem::rename(fresh.data_path, s->data_path, ec);
  if (!ec) std::filesystem::rename(fresh.index_path, s->index_path, ec);
  const bool ok = !ec;
  if (!OpenFiles(*s, false)) return 0;
  return ok ? 1 : 0;
}

// ---- the sharded set ----

struct tv_dbset {
  std::filesystem::path folder;
  int t = 0;
  int K = 0;
  std::mutex mutex;
  struct Open {
    std::string base;
    tv_dblite* store;
    int uses;
  };
  std::vector<Open> open;
};

namespace {

constexpr size_t kMaxOpenStores = 12;

std::string StoreBaseFor(const tv_dbset& set, const std::string& key, bool make_folder) {
  std::filesystem::path p;
  if (key.size() < 9) {
    p = set.folder / "wd";
  } else {
    std::filesystem::path sub = set.folder / key.substr(0, 6);
    if (make_folder) {
      std::error_code ec;
      std::filesystem::create_directories(sub, ec);
    }
    p = key.size() <= 11 ? sub / "hd" : sub / key.substr(6, 4);
  }
  return p.string();
}

tv_dblite* Acquire(tv_dbset* set, const char* key) {
  if (set == nullptr || key == nullptr || !IsSafeName(key, static_cast<size_t>(set->K - 1))) return nullptr;
  std::lock_guard<std::mutex> g(set->mutex);
  const std::string base = StoreBaseFor(*set, key, true);
  for (auto& o : set->open) {
    if (o.base == base) {
      ++o.uses;
      return o.store;
    }
  }
  if (set->open.size() >= kMaxOpenStores) {
    auto idle = std::find_if(set->open.begin(), set->open.end(), [](const tv_dbset::Open& o) { return o.uses == 0; });
    if (idle == set->open.end()) return nullptr;
    tv_dblite_close(idle->store);
    set->open.erase(idle);
  }
  tv_dblite* store = tv_dblite_open(base.c_str(), set->t, set->K);
  if (store == nullptr) return nullptr;
  set->open.push_back({base, store, 1});
  return store;
}

void Release(tv_dbset* set, tv_dblite* store) {
  std::lock_guard<std::mutex> g(set->mutex);
  for (auto& o : set->open) {
    if (o.store == store && o.uses > 0) --o.uses;
  }
}

}  // namespace

tv_dbset* tv_dbset_new(const char* folder, int t, int K) {
  if (folder == nullptr || std::strlen(folder) == 0 || std::strlen(folder) > 200 || t < 2 || K < 2 || K > 255) {
    return nullptr;
  }
  auto* set = new tv_dbset;
  set->folder = folder;
  set->t = t;
  set->K = K;
  return set;
}

void tv_dbset_free(tv_dbset* set) {
  if (set == nullptr) return;
  for (auto& o : set->open) tv_dblite_close(o.store);
  delete set;
}

int tv_dbset_put(tv_dbset* set, const char* key, const void* bytes, uint32_t length, bool replace) {
  tv_dblite* s = Acquire(set, key);
  if (s == nullptr) return 0;
  const int r = tv_dblite_put(s, key, bytes, length, replace);
  Release(set, s);
  return r;
}

uint8_t* tv_dbset_get(tv_dbset* set, const char* key, uint32_t* length) {
  if (length != nullptr) *length = 0;
  tv_dblite* s = Acquire(set, key);
  if (s == nullptr) return nullptr;
  uint8_t* r = tv_dblite_get(s, key, length);
  const bool damaged = tv_dblite_damaged(s);
  Release(set, s);
  if (damaged) {
    // A damaged tree is not repaired: every store closes, that store's index
    // goes, and the set starts afresh.
    std::lock_guard<std::mutex> g(set->mutex);
    const std::string base = StoreBaseFor(*set, key, false);
    bool busy = false;
    for (auto& o : set->open) busy = busy || o.uses > 0;
    if (!busy) {
      for (auto& o : set->open) tv_dblite_close(o.store);
      set->open.clear();
      std::error_code ec;
      std::filesystem::remove(base + ".ind", ec);
    }
  }
  return r;
}

int tv_dbset_delete(tv_dbset* set, const char* key) {
  tv_dblite* s = Acquire(set, key);
  if (s == nullptr) return 0;
  const int r = tv_dblite_delete(s, key);
  Release(set, s);
  return r;
}

int tv_dbset_openCount(tv_dbset* set) {
  if (set == nullptr) return 0;
  std::lock_guard<std::mutex> g(set->mutex);
  return static_cast<int>(set->open.size());
}
