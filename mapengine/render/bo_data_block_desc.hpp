#pragma once
// One block of the shared GL vertex buffer or the shared GL index buffer: a
// byte offset into the buffer and a size in bytes. A size of 0 means no block.

#include <cstdint>

struct BoDataBlockDesc {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Which of the two shared buffers a block belongs to.
enum BlockDescType : int32_t {
  kBlockVertex = 0,  // array buffer
  kBlockIndex = 1,   // element array buffer
};
