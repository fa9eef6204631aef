#pragma once
// What the map kit's tests and benchmarks reach of the services' shared
// objects: their state put back between cases, and the resource reader's
// count of files read. Not installed and not included by any public header;
// a host uses the classes' public members only.

#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"

struct QVServicesAccess {
  // Every setting back to its default.
  static void resetToDefaults(QVMapServices& s) { s.restoreDefaults(); }
  // The store back to its state at creation, pending events dropped.
  static void resetForTesting(QVAnalytics& a) { a.resetToCreationState(); }
  // Files read for imageNamed so far.
  static int imageLoads(const QVResources& r) { return r.filesRead(); }
};
