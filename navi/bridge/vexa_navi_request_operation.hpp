#pragma once
// One engine HTTP exchange as an operation of a request manager's queue.
//
// States: new -> executing (start() on a queue worker) -> finished, or new
// -> finished by a cancel. The completion runs exactly once for every
// operation, whichever way it ends:
//   reply 2xx with a body   data, no error
//   cancelled (any time)    -2 "Connection Cancle", on the cancelling thread
//   refused request         -1 "Connection Error"
//   status outside 2xx      -3 "Response Error: <status>"
//   other transfer failure  -3 "Request Error: <transfer error number>"
//   empty body              -4 "Response data is 0 byte"
//   time-out                -5 "Request Timeout"
// A cancel that comes while the completion runs (or after) does nothing. The
// reply bytes are valid only during the completion.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "navi/api/vexa_navi_error.hpp"
#include "navi/bridge/vexa_navi_request.hpp"
#include "platform/dispatch/operation_queue.hpp"
#include "platform/net/http_session.hpp"

inline constexpr const char* VexaNaviInternalNetworkingErrorDomain = "VexaNaviInternalNetworkingErrorDomain";

class VexaNaviRequestOperation final : public platform::dispatch::operation {
 public:
  // (module id, connection id, reply bytes or nothing, error or nothing)
  using CompleteBlock = std::function<void(std::int32_t, std::int32_t, const std::string_view*, const navi::Error*)>;

  VexaNaviRequestOperation(VexaNaviRequest request, CompleteBlock completeBlock,
                           platform::net::transfer_options transfer = {});

  const VexaNaviRequest& request() const { return m_request; }

  void start() override;
  void cancel() override;
  bool isConcurrent() const { return true; }
  bool isExecuting() const;
  bool isFinished() const;

 private:
  platform::net::request initURLRequest() const;
  // Takes the completion under the lock when the operation has not finished,
  // and marks it finished; empty when another path got there first.
  CompleteBlock finishLocked();

  const VexaNaviRequest m_request;
  const platform::net::transfer_options m_transfer;
  mutable std::mutex m_mutex;
  CompleteBlock m_completeBlock;
  bool m_executing = false;
  bool m_finished = false;
  platform::net::http_session* m_connection = nullptr;  // while the exchange runs
  std::atomic<bool> m_stop{false};
};
