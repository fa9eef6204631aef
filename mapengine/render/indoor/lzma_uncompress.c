/*
 * Decodes one LZMA stream in a single call to the SDK decoder, which the #include builds into this
 * unit, with malloc and free as its allocator.
 */
#include "mapengine/render/indoor/lzma_uncompress.h"

#include <stdlib.h>

#include <lzma/LzmaDec.c>

static void* VxLzmaAlloc(void* p, size_t size) {
  (void)p;
  return size != 0 ? malloc(size) : NULL;
}
static void VxLzmaFree(void* p, void* address) {
  (void)p;
  free(address);
}

int LzmaUncompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
                   const unsigned char* props, size_t propsSize) {
  ISzAlloc alloc = {VxLzmaAlloc, VxLzmaFree};
  ELzmaStatus status;
  SizeT outSize = *destLen, inSize = *srcLen;
  SRes res = LzmaDecode(dest, &outSize, src, &inSize, props, (unsigned)propsSize, LZMA_FINISH_ANY, &status, &alloc);
  *destLen = outSize;
  *srcLen = inSize;
  /* A stream cut short shows in the status, so SZ_OK alone is not success. */
  if (res == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT) res = SZ_ERROR_INPUT_EOF;
  return res;
}
