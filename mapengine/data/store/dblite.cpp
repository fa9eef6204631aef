#include "mapengine/data/store/dblite.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <zlib.h>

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
constexpr const char* kBTreeWhat = "B-tree store";
constexpr uint32_t kMaxRecord = 64u << 20;

struct Node {
  uint32_t offset = 0;
  // False for a node written before nodes carried a check value.
  bool checked = true;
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
  std::string journal_path;
  int t = 0;
  int K = 0;
  size_t node_size = 0;
  DiskFile index;
  DiskFile data;
  DiskFile journal;
  // Mutable: asking whether the last operation met damage takes it too.
  mutable std::mutex index_mutex;
  std::mutex data_mutex;
  // Set and cleared under the index mutex.
  bool damaged = false;
  // Node images an operation has made, written together when it ends; reads
  // see them first. `end` is the index size counting nodes not yet written.
  std::map<uint32_t, std::vector<uint8_t>> pending;
  uint64_t end = 0;
  // Clear for the scratch stores of a compaction or rebuild: they write
  // straight to files nobody reads until they are complete.
  bool journaled = true;
  // A journal whose nodes could not all be written: applied before the next
  // operation.
  bool replay_due = false;
  // "<base>.lock", held while the store is open: one owner per store.
  StoreLock lock;
  // Calls from a child made by fork() are refused.
  OwnerProcess owner;
};

namespace {

size_t MaxKeys(const tv_dblite& s) { return static_cast<size_t>(2 * s.t - 1); }

uint64_t IndexSize(const tv_dblite& s) {
  const int64_t size = s.index.Size();
  return std::max<uint64_t>(size < 0 ? 0 : static_cast<uint64_t>(size), s.end);
}

bool NodeOffsetFits(const tv_dblite& s, uint32_t offset, uint64_t size) {
  return offset >= kRoot && (offset - kRoot) % s.node_size == 0 && offset + s.node_size <= size;
}

// The node's count word: the key count in the low 15 bits, kChecked, and in
// the high 16 bits a CRC-16 of the whole image taken with those 16 bits
// zero. A CRC of 0 is stored as 1, so a checked node never has a zero check
// and a single flipped bit anywhere in it is seen: in the image or the check
// the CRC differs, in kChecked the word reads as an older node's with
// high bits set. Nodes written before the check have the bare count (high 17
// bits zero); they are read as before and rewritten with it on open.
constexpr uint32_t kChecked = 0x8000u;

uint16_t NodeCheck(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> copy(b);
  copy[6] = 0;
  copy[7] = 0;
  const uint16_t c = vmap_crc16(copy.data(), copy.size());
  return c == 0 ? 1 : c;
}

// Decodes the node image `b` that was read at `offset`.
bool DecodeNode(tv_dblite& s, uint32_t offset, const std::vector<uint8_t>& b, uint64_t size, Node* node) {
  const size_t max = MaxKeys(s);
  const uint32_t word = get_u32(b.data() + 4);
  const bool checked = (word & kChecked) != 0;
  if (checked ? (word >> 16) != NodeCheck(b) : (word >> 15) != 0) return false;
  const uint32_t n = word & (kChecked - 1);
  // A node holds at most 2t - 1 keys; a larger count would read past it.
  if (get_u32(b.data()) != offset || n > max) return false;
  node->offset = offset;
  node->checked = checked;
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
      return false;
    }
    node->keys.emplace_back(k, static_cast<size_t>(len));
    node->values.push_back(get_u32(values + 4 * i));
  }
  if (get_u32(children) != kNone) {
    for (uint32_t i = 0; i <= n; ++i) {
      const uint32_t c = get_u32(children + 4 * i);
      if (c == offset || !NodeOffsetFits(s, c, size)) return false;
      node->children.push_back(c);
    }
    if (n == 0) return false;
  }
  return true;
}

bool ReadNode(tv_dblite& s, uint32_t offset, Node* node) {
  const uint64_t size = IndexSize(s);
  if (!NodeOffsetFits(s, offset, size)) {
    s.damaged = true;
    return false;
  }
  std::vector<uint8_t> b;
  const auto it = s.pending.find(offset);
  if (it != s.pending.end()) {
    b = it->second;
  } else {
    b.resize(s.node_size);
    if (!s.index.ReadAt(offset, b.data(), b.size())) {
      s.damaged = true;
      return false;
    }
  }
  if (!DecodeNode(s, offset, b, size, node)) {
    s.damaged = true;
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeNode(const tv_dblite& s, const Node& node) {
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
  put_u32(b.data() + 4, static_cast<uint32_t>(node.keys.size()) | kChecked);
  put_u16(b.data() + 6, NodeCheck(b));
  return b;
}

// Keeps the node's new image for the end of the operation.
bool WriteNode(tv_dblite& s, const Node& node) {
  s.pending[node.offset] = EncodeNode(s, node);
  return true;
}

// A new node at the end of the index file.
bool AllocNode(tv_dblite& s, Node* node) {
  const uint64_t size = IndexSize(s);
  if (size < kRoot + s.node_size || (size - kRoot) % s.node_size != 0 || size + s.node_size > 0xFFFFFFF0ull) {
    s.damaged = true;
    return false;
  }
  node->offset = static_cast<uint32_t>(size);
  s.end = size + s.node_size;
  return WriteNode(s, *node);
}

// ---- the journal ----
//
// <base>.jnl holds the change in progress: magic "DbJournal1\0\0", kind (u32),
// body length (u32), CRC-32 of kind, length and body (u32), body. Kind 1: the
// new images of every node an operation changed, each after its offset (u32),
// written to the index once the journal is whole. Kind 2: a compaction whose
// scratch files are complete and replace the store's files. An empty journal
// means no change is in progress. Opening finishes a whole journal, so a stop
// at any write leaves the tree as it was before or after the operation.

constexpr char kJournalMagic[12] = "DbJournal1\0";
constexpr size_t kJournalHeader = 24;
constexpr uint32_t kJournalNodes = 1;
constexpr uint32_t kJournalSwap = 2;
constexpr uint32_t kMaxJournal = 64u << 20;

uint32_t JournalCrc(const uint8_t* header_fields, const uint8_t* body, size_t length) {
  uLong c = crc32(0L, header_fields, 8);
  if (length > 0) c = crc32(c, body, static_cast<uInt>(length));
  return static_cast<uint32_t>(c);
}

bool WriteJournal(tv_dblite& s, uint32_t kind, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> j(kJournalHeader + body.size());
  std::memcpy(j.data(), kJournalMagic, 12);
  put_u32(j.data() + 12, kind);
  put_u32(j.data() + 16, static_cast<uint32_t>(body.size()));
  if (!body.empty()) std::memcpy(j.data() + kJournalHeader, body.data(), body.size());
  put_u32(j.data() + 20, JournalCrc(j.data() + 12, j.data() + kJournalHeader, body.size()));
  return s.journal.WriteAt(0, j.data(), j.size());
}

bool ClearJournal(tv_dblite& s) {
  if (!s.journal.IsOpen()) return true;
  return s.journal.Size() == 0 || s.journal.Truncate(0);
}

// A whole journal's kind and body; false for an empty, cut or damaged one.
bool ReadJournal(tv_dblite& s, uint32_t* kind, std::vector<uint8_t>* body) {
  const int64_t size = s.journal.Size();
  if (size < static_cast<int64_t>(kJournalHeader)) return false;
  uint8_t h[kJournalHeader];
  if (!s.journal.ReadAt(0, h, sizeof(h)) || std::memcmp(h, kJournalMagic, 12) != 0) return false;
  const uint32_t length = get_u32(h + 16);
  if (length > kMaxJournal || kJournalHeader + static_cast<uint64_t>(length) > static_cast<uint64_t>(size)) {
    return false;
  }
  body->resize(length);
  if (length > 0 && !s.journal.ReadAt(kJournalHeader, body->data(), length)) return false;
  if (JournalCrc(h + 12, body->data(), length) != get_u32(h + 20)) return false;
  *kind = get_u32(h + 12);
  return true;
}

// Writes a node journal's images into the index. Entries that do not fit
// (a journal made for another node size, or past the room the operation
// could have added) leave the index as it is.
bool ApplyNodeJournal(tv_dblite& s, const std::vector<uint8_t>& body) {
  const size_t entry = 4 + s.node_size;
  if (body.empty() || body.size() % entry != 0) return false;
  const uint64_t count = body.size() / entry;
  const int64_t size = s.index.Size();
  if (size < static_cast<int64_t>(kRoot + s.node_size)) return false;
  const uint64_t room = static_cast<uint64_t>(size) + count * s.node_size;
  for (size_t at = 0; at < body.size(); at += entry) {
    const uint32_t offset = get_u32(body.data() + at);
    if (!NodeOffsetFits(s, offset, room) || get_u32(body.data() + at + 4) != offset) return false;
  }
  for (size_t at = 0; at < body.size(); at += entry) {
    if (!s.index.WriteAt(get_u32(body.data() + at), body.data() + at + 4, s.node_size)) return false;
  }
  return true;
}

// Finishes the operation: the journal, then the nodes, then an empty journal.
bool Commit(tv_dblite& s) {
  bool ok = true;
  if (!s.pending.empty()) {
    std::vector<uint8_t> body;
    body.reserve(s.pending.size() * (4 + s.node_size));
    for (const auto& [offset, b] : s.pending) {
      uint8_t o[4];
      put_u32(o, offset);
      body.insert(body.end(), o, o + 4);
      body.insert(body.end(), b.begin(), b.end());
    }
    if (s.journaled && !WriteJournal(s, kJournalNodes, body)) {
      ok = false;  // nothing of it reached the index
    } else {
      for (const auto& [offset, b] : s.pending) {
        if (!s.index.WriteAt(offset, b.data(), b.size())) {
          ok = false;
          break;
        }
      }
      if (s.journaled) {
        if (!ok) s.replay_due = true;
        else if (!ClearJournal(s)) ok = false;
      }
    }
  }
  s.pending.clear();
  s.end = 0;
  return ok;
}

void Abort(tv_dblite& s) {
  s.pending.clear();
  s.end = 0;
}

// Before an operation: a journal left by a failed write goes in first.
bool Ready(tv_dblite& s) {
  s.damaged = false;
  Abort(s);
  if (!s.replay_due) return true;
  uint32_t kind = 0;
  std::vector<uint8_t> body;
  if (ReadJournal(s, &kind, &body) && kind == kJournalNodes && !ApplyNodeJournal(s, body)) return false;
  if (!ClearJournal(s)) return false;
  s.replay_due = false;
  return true;
}

bool CreateIndex(tv_dblite& s) {
  if (!s.index.Create(s.index_path) || !s.index.WriteAt(0, kIndexMagic, 16)) return false;
  Node root;
  root.offset = kRoot;
  const std::vector<uint8_t> b = EncodeNode(s, root);
  return s.index.WriteAt(kRoot, b.data(), b.size());
}

bool CreateFiles(tv_dblite& s) {
  // A journal never outlives the files it was made for.
  if (!ClearJournal(s)) return false;
  if (!s.index.Create(s.index_path) || !s.data.Create(s.data_path)) return false;
  uint8_t header[kDataHeader] = {};
  std::memcpy(header, kDataMagic, sizeof(kDataMagic) - 1);
  if (!s.data.WriteAt(0, header, sizeof(header))) return false;
  s.index.Close();
  return CreateIndex(s);
}

std::string ScratchIndex(const tv_dblite& s) { return s.base + ".indtmp"; }
std::string ScratchData(const tv_dblite& s) { return s.base + ".dattmp"; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool Rename(const std::string& from, const std::string& to) {
  BeforeChange();
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
}

void Remove(const std::string& path) {
  if (!Exists(path)) return;
  BeforeChange();
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Puts a complete compaction's scratch files in place; each rename is done
// at most once, so this can be repeated after a stop half way.
bool FinishSwap(tv_dblite& s) {
  if (Exists(ScratchData(s)) && !Rename(ScratchData(s), s.data_path)) return false;
  if (Exists(ScratchIndex(s)) && !Rename(ScratchIndex(s), s.index_path)) return false;
  return true;
}

struct SoundWalk {
  std::set<uint32_t> seen;
  std::vector<uint32_t> unchecked;
  int leaf_depth = -1;
  bool have_last = false;
  std::string last;
};

// Every node linked once, all leaves at one depth, every node but the root
// holding at least t - 1 keys, and the keys ascending across the tree.
bool Sound(tv_dblite& s, uint32_t offset, int depth, SoundWalk& w) {
  if (depth > kMaxDepth || !w.seen.insert(offset).second) return false;
  Node n;
  if (!ReadNode(s, offset, &n)) return false;
  if (!n.checked) w.unchecked.push_back(offset);
  if (offset != kRoot && n.keys.size() + 1 < static_cast<size_t>(s.t)) return false;
  if (n.leaf()) {
    if (w.leaf_depth < 0) w.leaf_depth = depth;
    if (w.leaf_depth != depth) return false;
  }
  for (size_t i = 0; i <= n.keys.size(); ++i) {
    if (!n.leaf() && !Sound(s, n.children[i], depth + 1, w)) return false;
    if (i == n.keys.size()) break;
    if (w.have_last && w.last >= n.keys[i]) return false;
    w.have_last = true;
    w.last = n.keys[i];
  }
  return true;
}

bool ReadRecord(tv_dblite& s, uint32_t offset, std::vector<uint8_t>* out);
bool Insert(tv_dblite& s, const std::string& key, uint32_t value);

// Every key the reachable nodes hold, with its newest intact record: records
// are only appended, so the larger offset is the later one.
void Salvage(tv_dblite& s, uint32_t offset, int depth, std::set<uint32_t>& seen, std::map<std::string, uint32_t>& best) {
  if (depth > kMaxDepth || !seen.insert(offset).second) return;
  Node n;
  if (!ReadNode(s, offset, &n)) return;
  for (size_t i = 0; i < n.keys.size(); ++i) {
    auto it = best.find(n.keys[i]);
    if (it != best.end() && it->second >= n.values[i]) continue;
    std::vector<uint8_t> bytes;
    if (ReadRecord(s, n.values[i], &bytes)) best[n.keys[i]] = n.values[i];
  }
  for (uint32_t c : n.children) Salvage(s, c, depth + 1, seen, best);
}

// Builds a new index of the keys an unsound tree still holds and puts it in
// place of the old one in one rename; the data file stays as it is.
bool Rebuild(tv_dblite& s) {
  std::set<uint32_t> seen;
  std::map<std::string, uint32_t> best;
  Salvage(s, kRoot, 0, seen, best);
  s.damaged = false;
  tv_dblite fresh;
  fresh.base = s.base;
  fresh.index_path = ScratchIndex(s);
  fresh.t = s.t;
  fresh.K = s.K;
  fresh.node_size = s.node_size;
  fresh.journaled = false;
  if (!CreateIndex(fresh)) return false;
  for (const auto& [key, offset] : best) {
    if (!Insert(fresh, key, offset)) return false;
  }
  if (!Commit(fresh)) return false;
  fresh.index.Close();
  s.index.Close();
  const bool renamed = Rename(fresh.index_path, s.index_path);
  return s.index.OpenExisting(s.index_path) && renamed;
}

// A sound tree's nodes from before the check value get it, in one journaled
// change; they stay readable as they are when that write fails.
bool AddChecks(tv_dblite& s, const SoundWalk& w) {
  for (uint32_t offset : w.unchecked) {
    Node n;
    if (!ReadNode(s, offset, &n) || !WriteNode(s, n)) {
      Abort(s);
      s.damaged = false;
      return true;
    }
  }
  Commit(s);
  return true;
}

// After an operation met a damaged node: the index is rebuilt from the keys
// the intact nodes still hold, as on open, so the operation can be tried
// again. Both mutexes held.
bool Repair(tv_dblite& s) {
  Abort(s);
  s.damaged = false;
  bool ok = Rebuild(s);
  if (ok) {
    SoundWalk w;
    ok = Sound(s, kRoot, 0, w);
  }
  s.damaged = !ok;
  return ok;
}

bool OpenFiles(tv_dblite& s) {
  s.damaged = false;
  Abort(s);
  s.replay_due = false;
  // The store's files are locked as they open; files another open store
  // holds are neither read nor changed.
  if (!s.journal.OpenExisting(s.journal_path) && (s.journal.Busy() || !s.journal.Create(s.journal_path))) {
    return false;
  }
  uint32_t kind = 0;
  std::vector<uint8_t> journal;
  const bool whole = ReadJournal(s, &kind, &journal);
  if (whole && kind == kJournalSwap) {
    if (!FinishSwap(s)) return false;
  } else {
    // Scratch files of a compaction or rebuild that stopped before it was
    // complete.
    Remove(ScratchIndex(s));
    Remove(ScratchData(s));
  }
  const bool have_index = s.index.OpenExisting(s.index_path);
  const bool have_data = !s.index.Busy() && s.data.OpenExisting(s.data_path);
  if (s.index.Busy() || s.data.Busy()) return false;
  if (have_index && have_data) {
    char im[16], dm[15];
    if (s.index.ReadAt(0, im, 16) && std::memcmp(im, kIndexMagic, 16) == 0 && s.data.ReadAt(0, dm, 15) &&
        std::memcmp(dm, kDataMagic, sizeof(kDataMagic)) == 0 && s.data.Size() >= kDataHeader) {
      if (whole && kind == kJournalNodes) ApplyNodeJournal(s, journal);
      if (!ClearJournal(s)) return false;
      Node root;
      if (ReadNode(s, kRoot, &root)) {
        SoundWalk w;
        if (Sound(s, kRoot, 0, w)) return AddChecks(s, w);
        s.damaged = false;
        if (Rebuild(s)) {
          SoundWalk again;
          if (Sound(s, kRoot, 0, again)) return true;
        }
      }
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
// The three nodes reach the file together with the rest of the operation.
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
  return s != nullptr && key != nullptr && IsSafeName(key, static_cast<size_t>(s->K - 1)) && s->owner.Here(kBTreeWhat);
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
  s->journal_path = s->base + ".jnl";
  s->t = t;
  s->K = K;
  s->node_size = 8 + static_cast<size_t>(2 * t - 1) * static_cast<size_t>(K) + static_cast<size_t>(2 * t - 1) * 4 +
                 static_cast<size_t>(2 * t) * 4;
  s->index.SetOwnedBy(kBTreeWhat);
  s->data.SetOwnedBy(kBTreeWhat);
  s->journal.SetOwnedBy(kBTreeWhat);
  // Before any file is read or changed: a store open elsewhere is not
  // touched.
  if (s->lock.Acquire(s->base + ".lock", "B-tree store") != StoreLockResult::kLocked || !OpenFiles(*s)) {
    delete s;
    return nullptr;
  }
  return s;
}

void tv_dblite_close(tv_dblite* store) { delete store; }

bool tv_dblite_damaged(const tv_dblite* store) {
  if (store == nullptr || !store->owner.Here(kBTreeWhat)) return false;
  std::lock_guard<std::mutex> a(store->index_mutex);
  return store->damaged;
}

namespace {

int PutOnce(tv_dblite& s, const char* key, const void* bytes, uint32_t length, bool replace) {
  Node found;
  size_t index = 0;
  const bool present = Search(s, key, &found, &index);
  if (s.damaged) return 0;
  if (present && !replace) {
    std::vector<uint8_t> old;
    if (ReadRecord(s, found.values[index], &old)) return 0;
  }
  // The record goes in first: a node never points at bytes not yet written.
  const uint32_t offset = AppendRecord(s, bytes, length);
  if (offset == 0) return 0;
  bool ok = false;
  if (present) {
    found.values[index] = offset;
    ok = WriteNode(s, found);
  } else {
    ok = Insert(s, key, offset);
  }
  if (!ok) {
    Abort(s);
    return 0;
  }
  return Commit(s) ? 1 : 0;
}

// Whether an operation that met a damaged node runs again: once, after the
// index is rebuilt. Takes the data mutex for the rebuild's record reads.
bool RepairedForRetry(tv_dblite& s, int attempt) {
  if (!s.damaged || attempt > 0) return false;
  std::lock_guard<std::mutex> b(s.data_mutex);
  return Repair(s);
}

}  // namespace

int tv_dblite_put(tv_dblite* s, const char* key, const void* bytes, uint32_t length, bool replace) {
  if (!ValidKey(s, key) || (bytes == nullptr && length != 0) || length > kMaxRecord) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  std::lock_guard<std::mutex> b(s->data_mutex);
  if (!Ready(*s)) return 0;
  for (int attempt = 0;; ++attempt) {
    const int r = PutOnce(*s, key, bytes, length, replace);
    if (!s->damaged || attempt > 0 || !Repair(*s)) return r;
  }
}

int tv_dblite_contains(tv_dblite* s, const char* key) {
  if (!ValidKey(s, key)) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  if (!Ready(*s)) return 0;
  for (int attempt = 0;; ++attempt) {
    Node found;
    size_t index = 0;
    if (Search(*s, key, &found, &index)) return 1;
    if (!RepairedForRetry(*s, attempt)) return 0;
  }
}

namespace {

// A get with the index mutex held; `*damaged` tells whether it met damage
// that the repair did not mend, read under the same lock.
uint8_t* GetLocked(tv_dblite* s, const char* key, uint32_t* length, bool* damaged) {
  std::lock_guard<std::mutex> a(s->index_mutex);
  struct Tell {
    tv_dblite* s;
    bool* damaged;
    ~Tell() {
      if (damaged != nullptr) *damaged = s->damaged;
    }
  } tell{s, damaged};
  if (!Ready(*s)) return nullptr;
  Node found;
  size_t index = 0;
  for (int attempt = 0; !Search(*s, key, &found, &index); ++attempt) {
    if (!RepairedForRetry(*s, attempt)) return nullptr;
  }
  std::lock_guard<std::mutex> b(s->data_mutex);
  std::vector<uint8_t> bytes;
  if (!ReadRecord(*s, found.values[index], &bytes)) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (out == nullptr) return nullptr;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  if (length != nullptr) *length = static_cast<uint32_t>(bytes.size());
  return out;
}

}  // namespace

uint8_t* tv_dblite_get(tv_dblite* s, const char* key, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!ValidKey(s, key)) return nullptr;
  return GetLocked(s, key, length, nullptr);
}

int tv_dblite_delete(tv_dblite* s, const char* key) {
  if (!ValidKey(s, key)) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  if (!Ready(*s)) return 0;
  for (int attempt = 0;; ++attempt) {
    bool removed = false;
    if (Delete(*s, key, &removed)) return Commit(*s) && removed ? 1 : 0;
    Abort(*s);
    if (!RepairedForRetry(*s, attempt)) return 0;
  }
}

namespace {

int CountAll(const char*, uint32_t, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

}  // namespace

int tv_dblite_count(tv_dblite* s) {
  if (s == nullptr || !s->owner.Here(kBTreeWhat)) return -1;
  std::lock_guard<std::mutex> a(s->index_mutex);
  if (!Ready(*s)) return -1;
  for (int attempt = 0;; ++attempt) {
    int n = 0;
    std::string ignored;
    Walk(*s, kRoot, 0, CountAll, &n, &ignored);
    if (!s->damaged) return n;
    if (!RepairedForRetry(*s, attempt)) return -1;
  }
}

bool tv_dblite_traverseTree(tv_dblite* s, uint32_t node, tv_dblite_test test, std::string* out, void* user) {
  if (s == nullptr || test == nullptr || out == nullptr || !s->owner.Here(kBTreeWhat)) return false;
  std::lock_guard<std::mutex> a(s->index_mutex);
  if (!Ready(*s)) return false;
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
  if (s == nullptr || !s->owner.Here(kBTreeWhat)) return 0;
  std::lock_guard<std::mutex> a(s->index_mutex);
  std::lock_guard<std::mutex> b(s->data_mutex);
  if (!Ready(*s)) return 0;
  Collected all;
  std::string ignored;
  Walk(*s, kRoot, 0, Collect, &all, &ignored);
  if (s->damaged) return 0;

  // The copy is built in scratch files, complete before anything of the
  // store changes; a swap journal then marks it as the store, and opening
  // finishes the renames when a stop comes between them.
  tv_dblite fresh;
  fresh.base = s->base;
  fresh.index_path = ScratchIndex(*s);
  fresh.data_path = ScratchData(*s);
  fresh.t = s->t;
  fresh.K = s->K;
  fresh.node_size = s->node_size;
  fresh.journaled = false;
  if (!CreateFiles(fresh)) return 0;
  for (const auto& [key, offset] : all.entries) {
    std::vector<uint8_t> bytes;
    if (!ReadRecord(*s, offset, &bytes)) continue;  // a damaged record leaves with its key
    const uint32_t at = AppendRecord(fresh, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (at == 0 || !Insert(fresh, key, at)) return 0;
  }
  if (!Commit(fresh)) return 0;
  fresh.index.Close();
  fresh.data.Close();
  if (!WriteJournal(*s, kJournalSwap, {})) return 0;
  s->index.Close();
  s->data.Close();
  const bool ok = FinishSwap(*s) && ClearJournal(*s);
  if (!OpenFiles(*s)) return 0;
  return ok ? 1 : 0;
}

// ---- the sharded set ----

struct tv_dbset {
  std::filesystem::path folder;
  int t = 0;
  int K = 0;
  std::mutex mutex;
  // Calls from a child made by fork() are refused.
  OwnerProcess owner;
  // "<folder>/dbset.lock", held from creation (or, for a folder made later,
  // from the first store opened) until the set is freed.
  StoreLock lock;
  struct Open {
    std::string base;
    tv_dblite* store;
    int uses;
  };
  std::vector<Open> open;
};

namespace {

constexpr size_t kMaxOpenStores = 12;
constexpr const char* kSetLockName = "dbset.lock";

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
  if (set == nullptr || key == nullptr || !IsSafeName(key, static_cast<size_t>(set->K - 1)) ||
      !set->owner.Here("B-tree store set")) {
    return nullptr;
  }
  std::lock_guard<std::mutex> g(set->mutex);
  if (!set->lock.IsHeld() &&
      set->lock.Acquire((set->folder / kSetLockName).string(), "B-tree store folder") != StoreLockResult::kLocked) {
    return nullptr;
  }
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
  // Any lock error refuses the set: only a folder that is not there yet is
  // owned later, at the first store.
  const StoreLockResult r = set->lock.Acquire((set->folder / kSetLockName).string(), "B-tree store folder");
  if (r != StoreLockResult::kLocked && r != StoreLockResult::kNoFolder) {
    delete set;
    return nullptr;
  }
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
  // Whether this get met damage is read under the store's lock with the get
  // itself: another thread's operation on the store may run right after.
  bool damaged = false;
  uint8_t* r = ValidKey(s, key) ? GetLocked(s, key, length, &damaged) : nullptr;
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
      BeforeChange();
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
  if (set == nullptr || !set->owner.Here("B-tree store set")) return 0;
  std::lock_guard<std::mutex> g(set->mutex);
  return static_cast<int>(set->open.size());
}
