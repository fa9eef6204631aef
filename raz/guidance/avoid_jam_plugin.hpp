#pragma once
// The avoid-jam plug-in: turns a suggestion that a better route exists around
// congestion into a silent route request. Held by the facade by value.

class CTBT;

class CAvoidJamPlugin {
 public:
  void Init(CTBT* facade);
  // Called on every navigation update (guidance threads).
  void LocationChanged();
  // Allows an immediate new silent request.
  void ResetState();
  // 1: a better route is suggested (the traffic-update frame sets it).
  void SetSuggestion(int state);

 private:
  CTBT* m_facade = nullptr;
};
