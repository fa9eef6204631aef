#include "raz/core/facade/tbt.hpp"

namespace {
// The host creates and releases the instance from one thread.
ITBT* g_instance = nullptr;
}  // namespace

ITBT* CTBTFactory::GetInstance() {
  if (g_instance == nullptr) g_instance = new CTBT();
  return g_instance;
}

void CTBTFactory::Release() {
  delete g_instance;
  g_instance = nullptr;
}
