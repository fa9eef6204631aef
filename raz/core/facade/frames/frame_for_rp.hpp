#pragma once
// Route planning's frame: files its requests as model 1 and routes the
// outcome of a route request to the facade. Runs on the caller's thread
// (the host's networking thread when a reply is handled).

#include "raz/core/planning/irp.hpp"

class CTBT;

class CFrameForRP final : public IFrameForRP {
 public:
  // The planner's request kind of a silent (background) route request.
  static constexpr int kSilentRequest = 3;

  explicit CFrameForRP(CTBT* facade) : m_facade(facade) {}

  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override;
  void SetRouteRequestState(int state, int requestId) override;
  int GetCanUTurn() override;
  void GetLastMatchLocation(VPLocation& location, int& segmentRemain) override;
  void NotifyNewPlanFinished() override;

  // The outcome of a silent request. Deciding whether the silently planned
  // route is worth proposing needs the route comparison of the reroute
  // logic, which is not built yet: for now the outcome only ends the
  // request (routing state 1) and the host hears nothing.
  void SetSilenceRequestState(int state);

 private:
  CTBT* m_facade;
};
