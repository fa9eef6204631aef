#pragma once
// The grid disk store: raw vector tile data of the four vector data kinds,
// one pair of files per kind under one folder.
//
//   <folder>/<layer>.ind  magic "ZorbitHugeIndex\0", used-slot count, 5,000
//                         slots of 30 bytes (key, data offset, check word,
//                         slot number), free-extent count and extents
//   <folder>/<layer>.dat  27-byte header "ZorbitHugeData", then records in
//                         blocks of whole kilobytes: block size, length,
//                         CRC of the length, payload, CRC of the payload
//
// A key is "<grid name>-<data kind>"; its last character picks the layer
// ("0" roadmap, "1" building, "7" standard, "8" poi). Keys are at most 19
// characters of [0-9A-Za-z_-]; anything else is refused before a path or a
// key field is touched.
//
// Everything read back from the files is checked before it is used. Opening
// a layer reads its index in one read and checks what the index alone shows:
// a slot whose number, key or check word does not hold, a key held by two
// slots, two slots naming one record, and a free list that does not fit the
// data file or has a record starting inside it. The first use of an entry
// (get, delete, lookup, a second put of its key) checks its record header and
// that no other sound record shares its bytes; a put checks that the record
// before a free extent ends before it. What does not hold is dropped (and
// freed in the file): both entries of an overlap, or the whole free list. A
// damaged header or magic makes the layer start empty. A payload is served
// only under the key it was stored with, or not at all.
//
// One owner per folder: a set holds an exclusive lock on
// "<folder>/tilestore.lock" from its creation until it is freed (taken at its
// first layer when the folder was made after the set). A second set on the
// folder, in this process or another, is refused (vmap_tilestore_new gives
// none; a set whose folder another set took opens no layer) before any file
// of the folder is read or changed. Each layer also locks its own two files
// while open, so a set whose lock file was removed under it still keeps
// them: another set opens no layer of them. Any lock error (a FIFO, a folder
// or a link in the lock file's place) refuses the set, with a log line.
//
// A set is used only by the process that made it: in a child made by fork()
// (which holds none of its files and locks) every call is refused and
// logged, and no file is read or changed; vmap_tilestore_free only frees
// the memory.
//
// Threads: each layer guards itself (an index mutex, then a data mutex); the
// engine still serialises calls under its disk mutex.

#include <cstdint>

struct vmap_tilestore;
struct vmap_layerstore;

// A store set for `folder` (the folder must exist). None when the folder path
// is empty or longer than 255 characters, or when another set owns the
// folder. No layer is opened yet.
vmap_tilestore* vmap_tilestore_new(const char* folder);
void vmap_tilestore_free(vmap_tilestore* set);

// The layer store for `key`, opened (or created) on first use; none for a key
// that picks no layer or when its files can be neither opened nor created.
vmap_layerstore* vmap_tilestore_layer(vmap_tilestore* set, const char* key);

// Both check the entry's record as a first use does.
bool vmap_tilestore_contains(vmap_layerstore* layer, const char* key);
// The entry's data offset (0 for an entry without a record).
bool vmap_tilestore_lookup(vmap_layerstore* layer, const char* key, uint32_t* offset);

// Stores `length` bytes under `key`: the slot number (0 to 4,999), or -1 for
// a bad or present key, an empty payload, a full table or a failed write.
int vmap_tilestore_put(vmap_tilestore* set, const char* key, const void* payload,
                       uint32_t length);

// A malloc'ed copy of the payload (the caller frees it with free()) and its
// length, or none with length 0.
uint8_t* vmap_tilestore_get(vmap_tilestore* set, const char* key, uint32_t* length);

// Starts reading, without waiting, what gets (and lookups) of `keys` will
// read: for grids about to be shown, asked for together so that the disk
// reads them at once instead of one after another. Only those bytes are
// asked for (ranges closer than a page joined); records of keys the store
// does not hold, and bad or null keys, are passed over. A hint only: what
// any call returns is unchanged. Opens the keys' layers as a get would. The
// number of keys the store holds.
int vmap_tilestore_willNeed(vmap_tilestore* set, const char* const* keys, int count);

// 1 when the key had an entry (now removed), 0 otherwise.
int vmap_tilestore_delete(vmap_tilestore* set, const char* key);

// Empties every layer: each layer whose files exist (or that is open) gets
// fresh empty files, in the same formats. For bringing the store back in line
// with a status table that started empty. False when a layer's files could
// not be rewritten (those files are removed so nothing old is served).
bool vmap_tilestore_clear(vmap_tilestore* set);

void vmap_tilestore_writeFreeList(vmap_layerstore* layer);
void vmap_tilestore_writeCount(vmap_layerstore* layer);

// Number of entries of a layer (for the engine's housekeeping and tests),
// counting entries not used since the layer opened, whose records are not
// checked yet.
int vmap_tilestore_count(vmap_layerstore* layer);
