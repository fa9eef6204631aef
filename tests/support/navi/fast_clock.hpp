#pragma once
// Engine time for the navigation suites that runs as fast as the engine
// waits: the examples' clock, left free-running (a timed wait or sleep moves
// it to its deadline after a brief real pause, so a notify can still wake it
// first).

#include "examples/example_clock.hpp"

namespace navi_test {

using FastClock = vexa_example::ExampleClock;

}  // namespace navi_test
