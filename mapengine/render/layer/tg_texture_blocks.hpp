#pragma once
// Software decoders of the block-compressed texture layouts a texture file
// may carry: PVRTC (first generation, 2 and 4 bits per pixel) and ETC1. The
// GL the engine runs on offers no extension for them, so a level is decoded
// to 8-bit RGBA before it is uploaded.
//
// PVRTC: 64-bit words in Morton order over the block grid (the row bit
// lowest), each a 32-bit modulation word then a 32-bit colour word (two
// low-resolution colours and the mode bit). Blocks are 4 x 4 pixels (4 bpp)
// or 8 x 4 (2 bpp); a level has at least 2 x 2 blocks, the picture being
// the top-left corner of the padded one, and its sides are powers of two.
// ETC1: 64-bit big-endian blocks of 4 x 4 pixels in row order, opaque.
//
// Plain functions without state; any thread.

#include <cstddef>
#include <cstdint>

enum class TgBlockLayout : uint8_t { kPvrtc2, kPvrtc4, kEtc1 };

// Bytes a level of w x h pixels takes; 0 for a zero side, a PVRTC side that
// is not a power of two, or a side over 65536.
size_t TgBlockLevelBytes(TgBlockLayout layout, uint32_t width, uint32_t height);

// Decodes a level of w x h pixels from `size` bytes into w * h * 4 bytes of
// RGBA at `rgba`. False (nothing written) when the bytes are fewer than
// TgBlockLevelBytes gives or that gives 0.
bool TgDecodeBlocks(TgBlockLayout layout, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                    uint8_t* rgba);
