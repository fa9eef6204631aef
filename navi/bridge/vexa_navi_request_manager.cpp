#include "navi/bridge/vexa_navi_request_manager.hpp"

namespace {

// An operation on its way to the networking thread. A work item that is
// dropped without running (the thread stopped first) cancels its operation,
// so the engine still hears how the request ended.
struct PendingOperation {
  std::shared_ptr<VexaNaviRequestOperation> operation;
  explicit PendingOperation(std::shared_ptr<VexaNaviRequestOperation> op) : operation(std::move(op)) {}
  PendingOperation(PendingOperation&& other) noexcept = default;
  ~PendingOperation() {
    if (operation) operation->cancel();
  }
};

}  // namespace

std::shared_ptr<VexaNaviRequestManager> VexaNaviRequestManager::create(unsigned maxConcurrent) {
  return std::shared_ptr<VexaNaviRequestManager>(new VexaNaviRequestManager(maxConcurrent));
}

std::shared_ptr<VexaNaviRequestManager> VexaNaviRequestManager::sharedInstance() {
  static const std::shared_ptr<VexaNaviRequestManager> shared = create();
  return shared;
}

VexaNaviRequestManager::VexaNaviRequestManager(unsigned maxConcurrent)
    : m_requestQueue(std::make_unique<platform::dispatch::operation_queue>(maxConcurrent, "VexaNaviRequest")),
      m_loadThread(std::make_unique<platform::dispatch::serial_queue>("VexaNaviNetworking")) {}

VexaNaviRequestManager::~VexaNaviRequestManager() {
  // No work item can be pending here (each holds the manager), so the stop
  // is done in place.
  m_startOperating.store(false);
  m_requestQueue->cancel_all();
  m_loadThread.reset();    // stops and joins, or lets the thread end on its own
  m_requestQueue.reset();  // cancels what is left and joins the workers
}

void VexaNaviRequestManager::addRequestOperation(std::shared_ptr<VexaNaviRequestOperation> operation) {
  if (!operation) return;
  auto self = shared_from_this();
  // A refused post drops the item at once, which cancels the operation.
  m_loadThread->post([self, pending = std::make_shared<PendingOperation>(std::move(operation))] {
    self->processOperation(std::move(pending->operation));
  });
}

void VexaNaviRequestManager::processOperation(std::shared_ptr<VexaNaviRequestOperation> operation) {
  if (!m_startOperating.load()) {
    operation->cancel();
    return;
  }
  m_requestQueue->add(std::move(operation));
}

void VexaNaviRequestManager::cancelAllOperations() {
  if (!m_startOperating.load()) return;
  auto self = shared_from_this();
  m_loadThread->post([self] { self->m_requestQueue->cancel_all(); });
}

void VexaNaviRequestManager::stopLoadThread() {
  if (!m_startOperating.load()) return;
  auto self = shared_from_this();
  m_loadThread->post([self] {
    self->setStartOperating(false);
    self->m_requestQueue->cancel_all();
    self->m_loadThread->stop();
  });
}

void VexaNaviRequestManager::waitUntilStopped() {
  m_loadThread->stop();
  m_loadThread->join();
}

void VexaNaviRequestManager::cancelAllOperationsAndStopManager() {
  cancelAllOperations();
  stopLoadThread();
}
