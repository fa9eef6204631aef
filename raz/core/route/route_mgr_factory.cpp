/*
 * Keeps one route manager behind a mutex that covers both creation and deletion; pointers handed
 * out earlier must not be used once Release has deleted the object.
 */
#include "raz/core/route/route_mgr_factory.hpp"

#include <mutex>

#include "raz/core/route/route_manager.hpp"

namespace raz {
namespace {

std::mutex g_instanceMutex;
IRouteManager* g_instance = nullptr;

}  // namespace

IRouteManager* CRouteMgrFactory::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) g_instance = new CRouteManager;
  return g_instance;
}

void CRouteMgrFactory::Release() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

}  // namespace raz
