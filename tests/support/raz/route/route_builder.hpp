#pragma once
// The car engine's reply writers live in tools/raz_replies (library
// vexa_raz_replies), shared by the fixtures, the sample services and the
// benchmarks.
#include "tools/raz_replies/route_builder.hpp"
