#pragma once
// One GL texture name and one used flag per slot of the raster texture cache.
// Every call runs on the thread where the engine's GL context is current.
//
// Each slot holds at most one live name: names are made once (Prepare fills
// only empty slots, so a surface size change keeps the slots in use), a free
// slot hands out the name it holds, and releasing a slot deletes its texture
// and empties the slot.

#include <cstddef>
#include <cstdint>
#include <vector>

class TextureNamePool {
 public:
  explicit TextureNamePool(int32_t slots);
  ~TextureNamePool();
  TextureNamePool(const TextureNamePool&) = delete;
  TextureNamePool& operator=(const TextureNamePool&) = delete;

  // Generates names for every empty slot in one call.
  void Prepare();
  // Takes the first slot whose used flag is clear and gives its name (made
  // now when the slot is empty); false when every slot is used.
  bool TakeUnused(uint32_t* name);
  // Sets the used flag of the slot holding `name`; clearing it deletes the
  // texture. False when no slot holds the name.
  bool SetUsed(uint32_t name, bool used);
  // Deletes every name.
  void Clear();

  int32_t UsedCount() const;
  int32_t Slots() const { return static_cast<int32_t>(m_names.size()); }
  uint32_t NameAt(int32_t slot) const { return m_names[static_cast<size_t>(slot)]; }

 private:
  std::vector<uint32_t> m_names;
  std::vector<uint8_t> m_used;
};
