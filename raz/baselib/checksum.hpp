#pragma once
// Standard checksums of the engine's binary replies and uploads. Every function
// takes a byte pointer and a signed length; a length of 0 or less (or a null
// pointer) yields 0, not the checksum of the empty input.

#include <cstdint>

namespace RAZ_BaseLib {

// CRC-32 as in zlib and ISO 3309: reflected polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final complement. Table-driven (the 256-entry table and
// its shifted copies, sixteen bytes per step); long inputs are folded with
// carry-less multiplication where the processor has it.
uint32_t CRC32(const unsigned char* data, int length);
// The same CRC-32 without a lookup table: each byte is folded in with eight
// precomputed single-bit terms. Same results as CRC32.
uint32_t CRCLT(const unsigned char* data, int length);
// CRC-16/GENIBUS: polynomial 0x1021 most significant bit first, initial value
// 0xFFFF, final complement; one nibble at a time, high nibble first.
uint16_t CRC16(const unsigned char* data, int length);
// CRC-16/X-25: reflected polynomial 0x8408, initial value 0xFFFF, final complement.
uint16_t CCITT(const unsigned char* data, int length);

}  // namespace RAZ_BaseLib
