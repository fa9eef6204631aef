// A minimal avoid-jam plug-in: never asks for a silent route. Replaced whole
// when the plug-in is built (remove this file from the build).

#include "raz/guidance/avoid_jam_plugin.hpp"

void CAvoidJamPlugin::Init(CTBT* facade) { m_facade = facade; }
void CAvoidJamPlugin::LocationChanged() {}
void CAvoidJamPlugin::ResetState() {}
void CAvoidJamPlugin::SetSuggestion(int) {}

