#pragma once
// The VMP4 encoder lives in tools/vmp4 (library vexa_vmp4_encoder), shared
// by the fixtures, the benchmarks and the tile converter.
#include "tools/vmp4/chapter_writers.hpp"
