#pragma once
// Point records of the raster drawing interfaces.

template <class T>
struct TPNT {
  T x;
  T y;
};

template <class T>
struct TPNTNEW {
  T x;
  T y;
};
