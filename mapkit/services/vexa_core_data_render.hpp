#pragma once
// The interface the map data provider hands downloaded data to: the
// renderer host implements it.
//
// Ownership: an interface; the provider holds its implementer as a plain pointer its owner clears.

#include <cstdint>

#include "mapkit/services/mapkit_error.hpp"

// What the provider needs of its renderer host.
class VexaCoreDataRender {
 public:
  virtual ~VexaCoreDataRender() = default;
  virtual void putMapDataWithDataType(int kind, const std::uint8_t* bytes, int size) = 0;
  virtual void updataTmcCacheWithDatatype(int kind, const std::uint8_t* bytes, int size, const char* key) = 0;
  // result: -1 not cached, 0 cached but out of date, 1 current; the tag (up
  // to 255 bytes) for 0 and 1. Without an engine the presets stand.
  virtual void getTmcDataFromCacheWithKey(const char* key, bool checkOutOfDate, bool deleteOutOfDate, int* result,
                                          std::uint8_t* tag, int* tagLength) = 0;
  // Loading events, called by the callback bridge on the thread that causes
  // them; the renderer host passes them to its delegate.
  virtual void willStartLoading() {}
  virtual void didFinishLoadingWithDataSize(long /*size*/) {}
  virtual void didFailLoadingWithError(const mapkit::Error& /*error*/) {}
};
