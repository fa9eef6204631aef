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

  // The outcome of a silent (background) route request. For state 1 the
  // newest route is proposed to the host (`RerouteForTMC`) when it is worth
  // it for the navigated route's avoid mode (1 avoid jam, 3 avoid
  // restriction); otherwise it and its team are removed. The request ends
  // in every case (routing state 1); the host hears no request state.
  void SetSilenceRequestState(int state);
  // 1 when the new route differs from the navigated route within the first
  // 10 km of their aligned segments (or there is no navigated route).
  int IsRouteDifferent(int newRouteUID);
  // The avoid-jam decision; `savedSeconds` is the time the new route saves.
  int IsSilentRouteDif(int newRouteUID, int& savedSeconds);
  int IsRestrictRouteDif(int newRouteUID);
  // The navigated route's ETA status, 0 without one.
  int GetAvoidRouteMode();
  // Longest new route (metres) worth proposing with `remain` metres to go.
  static int SilentRouteLengthLimit(int remain);

 private:
  CTBT* m_facade;
};
