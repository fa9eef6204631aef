#pragma once
// The next junction inside the current segment that the route passes
// straight through, with its distance to the segment's end and whether it
// has a traffic light, for a prompt of that junction. Initialised at every
// segment change and advanced by the position bookkeeping. Used under the
// guidance mutex only.

namespace raz {
class CRouteSegment;
}
class CRouteForDG;

class CPlayCrossPlugin {
 public:
  CPlayCrossPlugin() { reset(); }
  void reset();
  int Init(CRouteForDG* view, unsigned int segment);
  // `segmentRemain`: metres from the car to the segment's end.
  int Update(CRouteForDG* view, unsigned int segmentRemain);
  // 1 while the car is 0 to 150 m before the junction and it was not
  // announced yet (or `force`).
  int IsNeedPlay(unsigned int segmentRemain, int force);
  void SetPlayState() { m_announced = 1; }
  int HasTrafficLight() const { return m_trafficLight; }
  int JunctionDistance() const { return m_junctionDist; }
  int JunctionLink() const { return m_junctionLink; }
  int EndReached() const { return m_endReached; }

  static int isCross(const raz::CRouteSegment& segment, int link);
  static int getDistToEnd(const raz::CRouteSegment& segment, int link);

 private:
  void search(CRouteForDG* view, int fromLink);

  int m_endReached = 0;
  int m_segment = -1;
  int m_searchedLink = -1;
  int m_junctionLink = -1;
  int m_junctionDist = -1;
  int m_trafficLight = 0;
  int m_announced = 0;
};
