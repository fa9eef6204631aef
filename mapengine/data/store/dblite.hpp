#pragma once
// A disk key/value store with fixed-length text keys: a B-tree of minimum
// degree t in an index file and checksummed records appended to a data file,
// and a set of such stores sharded by key.
//
//   <base>.ind  "ZorbitHugeIndex\0", then nodes; the root is always at 16.
//               Node: own offset, count word (u32), 2t-1 keys of K bytes
//               (sorted, NUL-terminated), 2t-1 data offsets (u32), 2t child
//               offsets (u32, 0xFFFFFFFF for none). The count word holds
//               the key count in bits 0-14, 0x8000, and in bits 16-31 a
//               CRC-16 of the node with those bits zero (1 for a CRC of 0);
//               nodes of older files hold the bare count and get the check
//               when the store opens.
//   <base>.dat  27-byte header "ZorbitHugeData", then records: length (u32),
//               CRC-16 of the length bytes (u32), bytes, CRC-16 of the bytes
//               (u32)
//
//   <base>.jnl  the change in progress (see dblite.cpp); empty between
//               operations
//
// Every node read back is checked (its check value, its own offset, a key
// count of at most 2t - 1, terminated and ascending keys, children inside the
// file, a bounded depth), so no damaged node can point a key at another
// key's record; an operation that meets a damaged node has the index rebuilt
// from the intact nodes, as on open, and runs once more. A record is only
// returned when both its checksums hold, and is appended before any node
// points at it.
//
// An operation that changes several nodes writes their new images to the
// journal first and then into the index, so a process killed at any write
// leaves the tree as it was before the operation or after it: opening
// finishes a whole journal and drops a cut one. Opening then checks the whole
// tree (each node linked once, leaves at one depth, node fill, keys ascending
// across nodes); a tree that fails is rebuilt from the keys it still holds,
// each with its newest intact record.
//
// One owner per store: an open store holds an exclusive lock on
// "<base>.lock" and on its own files, and a set on "<folder>/dbset.lock",
// until closed or freed. A second open of either, in this process or
// another, is refused before any file is read or changed, also when the lock
// file was removed meanwhile. Any lock error (a FIFO, a folder or a link in
// the lock file's place) refuses the open, with a log line.
//
// A store or set is used only by the process that opened it: in a child
// made by fork() (which holds none of its files and locks) every call is
// refused and logged, and no file is read or changed; close and free only
// free the memory.
//
// Threads: a store guards its index and data files with one mutex each; the
// set guards its table of open stores.

#include <cstdint>
#include <string>

struct tv_dblite;

// Opens the store at `base` (path without extension), creating both files
// when either is missing or its magic does not match. None on failure, when
// the store is open elsewhere, or for t < 2 or K outside 2..255.
tv_dblite* tv_dblite_open(const char* base, int t, int K);
void tv_dblite_close(tv_dblite* store);

// 1 when stored; 0 when the key is present with an intact record and
// `replace` is clear, for a key that does not fit K - 1 characters, or on a
// damaged tree or failed write.
int tv_dblite_put(tv_dblite* store, const char* key, const void* bytes, uint32_t length, bool replace);
int tv_dblite_contains(tv_dblite* store, const char* key);
// A malloc'ed copy of the record (caller frees) and its length, or none.
uint8_t* tv_dblite_get(tv_dblite* store, const char* key, uint32_t* length);
// 1 when the key was present (now removed), 0 otherwise.
int tv_dblite_delete(tv_dblite* store, const char* key);
// Number of keys (walks the tree); -1 on a damaged tree.
int tv_dblite_count(tv_dblite* store);
// True when the last operation met a damaged node.
bool tv_dblite_damaged(const tv_dblite* store);

// Depth-first walk from the node at `node`: a copy of the first key for which
// `test` answers 1 goes to `out` (true), else false.
typedef int (*tv_dblite_test)(const char* key, uint32_t data_offset, void* user);
bool tv_dblite_traverseTree(tv_dblite* store, uint32_t node, tv_dblite_test test, std::string* out, void* user);
// Deletes every key the test accepts, one at a time; returns how many.
int tv_dblite_deleteMatching(tv_dblite* store, tv_dblite_test test, void* user);

// Copies every intact record into a new data file ("<base>.dattmp"), with a
// new index beside it ("<base>.indtmp"), and replaces both. Keys whose
// records are damaged are dropped. 1 on success. A process killed half way
// leaves the old store or the compacted one, never keys pointing into the
// wrong file.
int tv_dblite_compact(tv_dblite* store);

// The sharded set: keys shorter than 9 characters go to "<folder>/wd"; keys
// of 9 to 11 to "<folder>/<first 6>/hd"; longer keys to "<folder>/<first
// 6>/<characters 7 to 10>". Keys are [0-9A-Za-z_-]+ of at most K - 1
// characters and are refused before any path is built. At most 12 stores
// stay open.
struct tv_dbset;
tv_dbset* tv_dbset_new(const char* folder, int t, int K);
void tv_dbset_free(tv_dbset* set);
int tv_dbset_put(tv_dbset* set, const char* key, const void* bytes, uint32_t length, bool replace);
uint8_t* tv_dbset_get(tv_dbset* set, const char* key, uint32_t* length);
int tv_dbset_delete(tv_dbset* set, const char* key);
int tv_dbset_openCount(tv_dbset* set);
