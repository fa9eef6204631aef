/*
 * Keeps one lazily created planner; after Release the next GetInstance builds another.
 */
#include "raz/core/planning/rp.hpp"

namespace {
CRP* g_planner = nullptr;
}

IRP* CRPFactory::GetInstance() {
  if (g_planner == nullptr) g_planner = new CRP();
  return g_planner;
}

void CRPFactory::Release() {
  delete g_planner;
  g_planner = nullptr;
}
