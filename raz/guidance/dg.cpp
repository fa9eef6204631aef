// Guidance: life cycle, guidance states and their controls, the GPS and
// emulator threads, the position hand-off, the notifications after a step
// and the flushing of announcements.

#include "raz/guidance/dg.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_for_dg.hpp"

using RAZ_BaseLib::Lock;

namespace {

// The single instance, made by the first GetInstance and set back to null by Release. No lock
// guards it, so the caller must keep those two from overlapping.
CDG* g_instance = nullptr;

}  // namespace

IDG* CDGFactory::GetInstance() {
  if (g_instance == nullptr) g_instance = new CDG();
  return g_instance;
}

// Deletes through CDG's destructor, so this returns only after both threads have ended. Pointers
// handed out earlier are dead afterwards, and a later GetInstance builds a new object with none of
// the old state. Without an instance it does nothing.
void CDGFactory::Release() {
  delete g_instance;
  g_instance = nullptr;
}

CDG::CDG() {
  m_arrivals.reserve(64);
  m_cross = new CCrossPlugin();
  // These pointers aim into the object's own buffers, whose contents change with the guidance
  // step. A copy of m_naviInfo therefore still points here, which is why notices carry the names
  // as separate strings.
  m_naviInfo.currentRoadName = m_inRoadName;
  m_naviInfo.nextRoadName = m_outRoadName;
}

CDG::~CDG() {
  // Set before any wake-up, because both loops test it while holding the mutex they wait on. Flag
  // first, then notify under that same mutex, means a thread about to wait cannot miss the call
  // and leave join hanging.
  m_destroying.store(1);
  if (m_emulatorThread != nullptr) {
    {
      Lock hold(&m_emulatorMutex);
      m_emulatorMutex.notifyAll();
    }
    m_emulatorThread->join();
  }
  delete m_emulatorThread;
  delete m_emulatorRunnable;
  // The GPS thread can be waiting in either of two places: on the location mutex for a position,
  // or on the GPS mutex while guidance is off or paused. Both are woken before the join.
  if (m_gpsThread != nullptr) {
    {
      Lock hold(&m_locationMutex);
      m_locationMutex.notifyAll();
    }
    {
      Lock hold(&m_gpsMutex);
      m_gpsMutex.notifyAll();
    }
    m_gpsThread->join();
  }
  delete m_gpsThread;
  delete m_gpsRunnable;
  // Freed only after both joins, since a running cycle still uses the picture plug-in and the
  // route view.
  delete m_cross;
  delete m_routeView;
}

int CDG::Init(IFrameForDG* frame, char* workPath) {
  if (frame == nullptr) return 0;
  // A second Init keeps the running threads: it only takes the new frame
  // and work path.
  m_frame = frame;
  // The result is not looked at: Init still returns 1 when the city data could not be loaded.
  ReloadWorkPath(workPath, 1);
  // The exchange lets just one caller see 0, so the threads are created once however often Init is
  // called. m_frame is already set by then, as the cycles read it.
  if (m_threadsStarted.exchange(1) == 0) {
    m_emulatorRunnable = new CEmulatorThread(this);
    m_emulatorThread = new RAZ_BaseLib::Thread(m_emulatorRunnable);
    m_emulatorThread->start();
    m_gpsRunnable = new CGPSThread(this);
    m_gpsThread = new RAZ_BaseLib::Thread(m_gpsRunnable);
    m_gpsThread->start();
  }
  m_cross->Init(this, frame);
  return 1;
}

int CDG::ReloadWorkPath(char const* path, int flag) {
  if (path == nullptr) return 0;
  if (flag == 0) return 1;
  char file[512];
  // snprintf returns the length the whole name needs, without its terminator. "/cityinfo.dat"
  // takes 13 characters and the buffer holds 511, so a path of up to 498 characters passes; with
  // 499 the result is 512 and the path is refused.
  const int n = std::snprintf(file, sizeof file, "%s/cityinfo.dat", path);
  // A path too long for the name is refused rather than cut to another file.
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return 0;
  return m_cityCode.LoadData(file);
}

// ---------------------------------------------------------------------------
// States and controls

int CDG::GetNaviState() {
  // 0 idle, 1 GPS, 2 emulator, 3 both; 4, 5 and 6 are the paused forms of 1, 2 and 3. With both on
  // only the emulator's pause counts: GPS on and paused beside a running emulator gives 3, not 6.
  const int gps = m_gpsOn.load(), emulator = m_emulatorOn.load();
  if (gps == 0 && emulator == 0) return 0;
  if (emulator == 0) return m_gpsPaused.load() != 0 ? 4 : 1;
  if (gps == 0) return m_emulatorPaused.load() != 0 ? 5 : 2;
  return m_emulatorPaused.load() != 0 ? 6 : 3;
}

int CDG::IsPause() {
  const int state = GetNaviState();
  return state >= 4 && state <= 6 ? 1 : 0;
}

int CDG::Pause() {
  Lock control(&m_controlMutex);
  return pauseLocked();
}

// Pauses one kind per call, GPS first. When GPS is off or already paused, as during a simulated
// drive started over it, the call reaches the emulator instead. Returns 0 when there was nothing
// left to pause. The control mutex must be held.
int CDG::pauseLocked() {
  {
    Lock hold(&m_gpsMutex);
    if (m_gpsOn.load() != 0 && m_gpsPaused.load() == 0) {
      m_gpsPaused.store(1);
      return 1;
    }
  }
  Lock hold(&m_emulatorMutex);
  if (m_emulatorOn.load() != 0 && m_emulatorPaused.load() == 0) {
    m_emulatorPaused.store(1);
    return 1;
  }
  return 0;
}

int CDG::Resume() {
  Lock control(&m_controlMutex);
  return resumeLocked();
}

// The emulator comes first here, the reverse of pauseLocked. While it is on, the answer is 1 even
// if it was not paused, and a paused GPS guidance stays paused; that one resumes only once the
// emulator is off.
int CDG::resumeLocked() {
  {
    Lock hold(&m_emulatorMutex);
    if (m_emulatorOn.load() != 0) {
      if (m_emulatorPaused.exchange(0) != 0) m_emulatorMutex.notifyAll();
      return 1;
    }
  }
  Lock hold(&m_gpsMutex);
  if (m_gpsOn.load() != 0 && m_gpsPaused.load() != 0) {
    m_gpsPaused.store(0);
    m_gpsMutex.notifyAll();
    return 1;
  }
  return 0;
}

int CDG::StartGPSNavi() {
  Lock control(&m_controlMutex);
  {
    Lock guidance(&m_guidanceMutex);
    if (m_routeView == nullptr || m_segCount == 0) return 0;
  }
  const int emulator = m_emulatorOn.load();
  int positioned = 0;
  {
    Lock hold(&m_gpsMutex);
    m_gpsOn.store(1);
    // A simulated drive in progress keeps its car position: GPS guidance is only marked as on, and
    // the GPS thread holds back until the emulator is off.
    if (emulator == 0) {
      Lock guidance(&m_guidanceMutex);
      positioned = initForStartNavi();
    }
    // Delivered before the GPS thread, waiting for this lock, can step.
    if (positioned == 1) notifyNaviInfo();
    m_gpsMutex.notifyAll();
  }
  return 1;
}

int CDG::StopGPSNavi(int showStatistics) {
  Lock control(&m_controlMutex);
  // Must come before m_gpsOn is cleared, because showStaticDue answers false once GPS guidance is
  // off.
  if (showStatistics != 0) notifyShowStaticInfo();
  {
    Lock hold(&m_gpsMutex);
    {
      Lock guidance(&m_guidanceMutex);
      // Makes VPLocationChange accept the next position whatever its segment, so a new start is
      // not held to the segment reached in this drive.
      m_positionSeen = 0;
      m_static.OnNaviStop(m_secondOfDay.load(), m_routeRemainDist);
      std::memcpy(m_stopRoadName, m_inRoadName, sizeof m_stopRoadName);
    }
    m_gpsOn.store(0);
    m_gpsPaused.store(0);
    m_gpsMutex.notifyAll();
  }
  const int result = hideInfo();
  int parallel = 0;
  {
    Lock guidance(&m_guidanceMutex);
    parallel = m_parallel.GetParalleRoadStatus();
    // The change is marked as delivered under the mutex, and the frame is told state 0 after the
    // release, in keeping with the rule that frame calls do not hold the guidance mutex.
    if (parallel != 0) m_parallel.AfterNotified();
  }
  if (parallel != 0 && m_frame != nullptr) m_frame->ChangeParalleRoadState(0);
  return result;
}

int CDG::StartEmulatorNavi() {
  Lock control(&m_controlMutex);
  {
    Lock guidance(&m_guidanceMutex);
    if (m_routeView == nullptr || m_segCount == 0) return 0;
  }
  // GPS guidance stays on but paused beneath the simulated drive, and stopEmulatorLocked resumes
  // it. If it was already paused and an emulator is running, this call pauses the emulator; the
  // branch below then resumes it, so a repeated start leaves the drive running.
  if (m_gpsOn.load() != 0) pauseLocked();
  {
    Lock hold(&m_emulatorMutex);
    {
      Lock guidance(&m_guidanceMutex);
      m_startSummaryState = 0;
    }
    if (m_emulatorOn.load() != 0 && m_emulatorPaused.load() != 0) {
      // resumeLocked takes the emulator mutex again while it is held here, as it does when called
      // from stopEmulatorLocked. Both calls depend on a mutex its owner can re-enter.
      resumeLocked();
      return 1;
    }
    if (m_emulatorOn.load() != 0) return 1;
    m_emulatorOn.store(1);
    int positioned = 0;
    {
      Lock guidance(&m_guidanceMutex);
      positioned = initForStartNavi();
    }
    if (positioned == 0) {
      m_emulatorOn.store(0);
      return 0;
    }
    // The start position goes to the frame before the emulator thread can
    // take its first step: it waits for this lock, so the frame never sees
    // the first step before the start.
    notifyNaviInfo();
    m_emulatorMutex.notifyAll();
  }
  return 1;
}

int CDG::StopEmulatorNavi() {
  Lock control(&m_controlMutex);
  return stopEmulatorLocked();
}

// With the emulator already off this only takes down the lanes and the junction picture. The
// result is that of HideCross, not whether a drive was stopped. The control mutex must be held.
int CDG::stopEmulatorLocked() {
  int positioned = 0;
  {
    Lock hold(&m_emulatorMutex);
    if (m_emulatorOn.load() != 0) {
      m_emulatorOn.store(0);
      m_emulatorPaused.store(0);
      // GPS guidance continues from the car's own place; without it there
      // is nothing to continue, and the car stays where the drive ended.
      if (m_destroying.load() == 0 && m_gpsOn.load() != 0) {
        Lock guidance(&m_guidanceMutex);
        positioned = initForStartNavi();
      }
      m_emulatorMutex.notifyAll();
      // Works only because m_emulatorOn is already 0: resumeLocked then passes over its emulator
      // branch and reaches the paused GPS guidance.
      if (m_gpsOn.load() != 0) resumeLocked();
    }
  }
  if (positioned == 1) notifyNaviInfo();
  return hideInfo();
}

// Only leaves a request and wakes the thread that is guiding; the sentence is made there by
// playCurrent. A second call while a request is pending returns 0, as does a call with no guidance
// on. With both kinds on, the emulator thread gets the request.
int CDG::ManualPlay() {
  if (m_manualRequest.load() != 0) return 0;
  if (m_emulatorOn.load() != 0) {
    m_manualRequest.store(1);
    Lock hold(&m_emulatorMutex);
    m_emulatorMutex.notifyAll();
    return 1;
  }
  if (m_gpsOn.load() != 0) {
    m_manualRequest.store(1);
    // A running GPS thread waits on the location mutex and a paused one on the GPS mutex, so both
    // are notified.
    m_locationMutex.notify();
    Lock hold(&m_gpsMutex);
    m_gpsMutex.notifyAll();
    return 1;
  }
  return 0;
}

int CDG::hideInfo() {
  bool lanes = false;
  {
    Lock guidance(&m_guidanceMutex);
    // The flag is taken and cleared under the mutex and the frame called after it, so lanes that
    // were shown are hidden once even if two threads get here.
    if (m_lanesShown != 0) {
      lanes = true;
      m_lanesShown = 0;
    }
  }
  if (lanes && m_frame != nullptr) m_frame->HideLaneInfo();
  return m_cross != nullptr ? m_cross->HideCross() : 0;
}

// A true answer uses up the notice: m_endStaticSent is set here, so the caller must pass it on.
// Call it with the guidance mutex held. The plug-in is asked last, only when GPS guidance is on
// without the emulator and nothing was sent yet.
bool CDG::showStaticDue() {
  if (m_endStaticSent == 0 && m_emulatorOn.load() == 0 && m_gpsOn.load() != 0 &&
      m_static.IsNeedShow(m_secondOfDay.load(), m_routeRemainDist) != 0) {
    m_endStaticSent = 1;
    return true;
  }
  return false;
}

void CDG::notifyShowStaticInfo() {
  bool show = false;
  {
    Lock guidance(&m_guidanceMutex);
    show = showStaticDue();
  }
  if (show && m_frame != nullptr) m_frame->ReadyToShowEndInfo();
}

// Without a frame the step works with spare time 1 and speed 0. Call it before taking the guidance
// mutex, since the frame is asked first and the answers are stored under the lock afterwards.
void CDG::askFrame() {
  IFrameForDG* frame = m_frame;
  const int spare = frame != nullptr ? frame->IsSpareTime() : 1;
  const int speed = frame != nullptr ? frame->GetCarSpeed() : 0;
  Lock guidance(&m_guidanceMutex);
  m_askedSpare = spare;
  m_askedSpeed = speed;
}

// ---------------------------------------------------------------------------
// Position hand-off

void CDG::VPLocationChange(VPLocation const& location) {
  {
    Lock hold(&m_locationMutex);
    // Only a position on the guided route moves the segment reference: an
    // unmatched one (or one on another route) must not raise it and lock out
    // the positions that follow.
    const bool onGuided = location.onRoute == 1 && location.routeUID == m_routeUID.load();
    // On the guided route the segment may stay or rise, not fall: after segment 5 was accepted, 5
    // and 6 pass and 4 is dropped. The check is off before the first position is seen and while no
    // segment has been accepted.
    const bool accept = m_positionSeen.load() == 0 || !onGuided || m_acceptedSeg < 0 ||
                        static_cast<uint32_t>(location.segIndex) >= static_cast<uint32_t>(m_acceptedSeg);
    if (accept) {
      // Only the newest position is kept. One that has not been stepped on yet is overwritten, so
      // a slow step skips positions instead of queuing them.
      m_pending = location;
      m_pendingFlag = 1;
      if (onGuided) m_acceptedSeg = location.segIndex;
      m_locationMutex.notify();
    }
  }
  // Taken only after the location mutex is released: RunGPSCycle nests the two the other way
  // round, guidance first, and holding both here could deadlock. What follows also runs for a
  // position that was dropped above.
  Lock guidance(&m_guidanceMutex);
  m_jamPlay.UpdateSpeed(location.speed);
  if (m_exitControl.IsClose() != 0) m_exitControl.UpdateMatchState(location.onRoute == 1 ? 1 : 0);
  // Statistics wait for a clock from SetGPSTime, second 0 counting as not set, and for a road
  // grade of 0 to 2.
  if (m_secondOfDay.load() != 0 && m_roadGrade >= 0 && m_roadGrade <= 2) {
    m_static.UpdateStaticInfo(location.pos, location.speed, m_roadGrade, m_secondOfDay.load(), location.roadClass,
                              m_trafficState, m_routeRemainDist);
  }
}

// ---------------------------------------------------------------------------
// Threads

void CDG::CGPSThread::run() { m_owner->ThreadGPS(); }
void CDG::CEmulatorThread::run() { m_owner->ThreadEmulator(); }

void CDG::ThreadGPS() {
  bool emulatorSeen = false;
  while (m_destroying.load() == 0) {
    if (m_manualRequest.load() != 0 && m_emulatorOn.load() == 0 && m_gpsOn.load() != 0) {
      {
        Lock guidance(&m_guidanceMutex);
        // Read again under the mutex, because the request may have been dealt with between the
        // first test and the lock.
        if (m_manualRequest.load() != 0) playCurrent();
      }
      flushNaviSound(kSceneOrdinary);
      continue;
    }
    // While the emulator is on this thread looks again every 500 ms. It sleeps before taking the
    // GPS mutex, so controls are not held up, but GPS guidance may pick up half a second after a
    // simulated drive ends.
    if (emulatorSeen) {
      RAZ_BaseLib::GetClock().Sleep(std::chrono::milliseconds(500));
      emulatorSeen = false;
    }
    m_gpsMutex.lock();
    if (m_gpsOn.load() == 0 || m_gpsPaused.load() != 0) {
      // The run flags are changed under this mutex and notified under it, so a start or resume
      // cannot slip in between the test and the wait.
      if (m_destroying.load() == 0 && m_manualRequest.load() == 0) m_gpsMutex.wait();
      m_gpsMutex.unlock();
      continue;
    }
    if (m_emulatorOn.load() != 0) {
      m_gpsMutex.unlock();
      emulatorSeen = true;
      continue;
    }
    m_gpsMutex.unlock();
    m_locationMutex.lock();
    // A position that is already waiting is stepped on at once.
    if (m_pendingFlag == 0 && m_destroying.load() == 0 && m_manualRequest.load() == 0) m_locationMutex.wait(1000);
    const bool leave = m_destroying.load() != 0;
    m_locationMutex.unlock();
    if (leave) break;
    RunGPSCycle();
  }
}

int CDG::RunGPSCycle() {
  {
    // Without a new position the frame is not even asked.
    Lock location(&m_locationMutex);
    // Turning notice 2 means buildNotice has dealt with a passed turning point. Until the
    // confirmation stage is done, the cycle goes on without a new position and steps again on the
    // last one, still in m_working.
    if (m_pendingFlag == 0 && !(m_turningNotice.load() == 2 && m_confirmDone.load() == 0)) return 0;
  }
  askFrame();
  bool stepped = false;
  bool carStart = false;
  {
    Lock guidance(&m_guidanceMutex);
    bool have = false;
    {
      Lock location(&m_locationMutex);
      if (m_pendingFlag != 0) {
        m_working = m_pending;
        // The position counts as used from here on, even if guidance turns out to be paused or the
        // step below fails.
        m_pendingFlag = 0;
        have = true;
      }
    }
    if (!have && !(m_turningNotice.load() == 2 && m_confirmDone.load() == 0)) return 0;
    // Only a step that returns kStepDone leads to the arrival check and the notifications; any
    // other result ends the cycle with 0.
    if (m_gpsOn.load() != 0 && m_gpsPaused.load() == 0 && vpLocationUpdateProc(m_working) == kStepDone) {
      judgeArrive();
      stepped = true;
    }
    // A pause or stop does not take the guidance mutex, so it can arrive during the step. The step
    // then still counts as run (1), but the frame is told nothing of it.
    if (!stepped || m_gpsOn.load() == 0 || m_gpsPaused.load() != 0) return stepped ? 1 : 0;
    if (m_carStartSent == 0) {
      m_carStartSent = 1;
      carStart = true;
    }
    if (m_statisticsStarted == 0) {
      m_statisticsStarted = 1;
      m_static.OnNaviStart(m_secondOfDay.load(), m_routeRemainDist);
    }
  }
  if (carStart && m_frame != nullptr) m_frame->CarStartMoving();
  notifyAfterChanged();
  return 1;
}

void CDG::ThreadEmulator() {
  while (m_destroying.load() == 0) {
    if (m_manualRequest.load() != 0 && m_emulatorOn.load() != 0) {
      {
        Lock guidance(&m_guidanceMutex);
        if (m_manualRequest.load() != 0) playCurrent();
      }
      flushNaviSound(kSceneOrdinary);
      continue;
    }
    m_emulatorMutex.lock();
    if (m_emulatorOn.load() == 0 || m_emulatorPaused.load() != 0) {
      if (m_destroying.load() == 0) m_emulatorMutex.wait();
      m_emulatorMutex.unlock();
      continue;
    }
    m_emulatorMutex.unlock();
    RunEmulatorCycle();
    m_emulatorMutex.lock();
    // Spaces the ticks one second apart. A notify cuts the wait short, so a stop or a manual
    // request need not wait the second out; a request already pending skips the wait altogether.
    if (m_destroying.load() == 0 && m_manualRequest.load() == 0) m_emulatorMutex.wait(1000);
    m_emulatorMutex.unlock();
  }
}

int CDG::RunEmulatorCycle() {
  askFrame();
  {
    Lock guidance(&m_guidanceMutex);
    if (m_emulatorOn.load() == 0 || m_emulatorPaused.load() != 0) return 0;
    emulatorProc();
  }
  // The host may have paused or stopped the drive during the tick; its notifications are then
  // dropped, though the tick is still reported as run.
  if (m_emulatorOn.load() == 0 || m_emulatorPaused.load() != 0) return 1;
  notifyAfterChanged();
  bool end = false;
  {
    Lock guidance(&m_guidanceMutex);
    // The drive ends on the last segment with at most 9 left: with 3 segments, m_curSeg 2 gives 3
    // >= 3. Adding 1 on the left avoids m_segCount - 1, which would wrap round for an unsigned
    // count of 0.
    end = m_routeView != nullptr && m_routeRemainDist <= 9 && m_curSeg + 1 >= m_segCount;
  }
  if (end) {
    // Called with no mutex held, because it takes the control mutex, which must come before the
    // state mutexes. The frame hears of the end after the flags are cleared.
    StopEmulatorNavi();
    if (m_frame != nullptr) m_frame->EndEmulatorNavi();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Notifications

void CDG::takeNaviInfo(Notice& notice) {
  notice.info = m_naviInfo;
  notice.currentName.assign(m_inRoadName, static_cast<size_t>(m_inRoadNameLength));
  notice.nextName.assign(m_outRoadName, static_cast<size_t>(m_outRoadNameLength));
}

// Collects the step's results and resets most one-time flags as it reads them, so a notice that is
// built but not played is lost. The guidance mutex must be held.
void CDG::buildNotice(Notice& notice) {
  const bool gpsMode = m_emulatorOn.load() == 0 && m_gpsOn.load() != 0;
  if (m_showStaticDue != 0) {
    m_showStaticDue = 0;
    notice.readyToShowEnd = showStaticDue();
  }
  if (!m_arrivals.empty()) {
    if (gpsMode) {
      for (int n : m_arrivals) {
        // Number 0 and the count itself are both allowed: with 2 way points 0, 1 and 2 pass and 3
        // is dropped. Outside GPS guidance the arrivals are discarded unsent.
        if (n >= 0 && n <= static_cast<int>(m_vias.size())) notice.arrivals.push_back(n);
      }
    }
    m_arrivals.clear();
  }
  notice.laneNotice = m_laneNotice;
  if (m_laneNotice == 2) {
    notice.laneBack = m_laneBack;
    notice.laneSelect = m_laneSelect;
  }
  if (m_parallel.GetNotifiedStatus() == 0) {
    notice.parallel = true;
    notice.parallelStatus = m_parallel.GetParalleRoadStatus();
    m_parallel.AfterNotified();
  }
  takeNaviInfo(notice);
  if (m_cameraCount >= 1) {
    notice.cameras = true;
    m_camerasShown = 1;
  } else if (m_camerasShown != 0) {
    // One more notice goes out after the last camera, with a count of 0, so that the frame can
    // clear its display; after that the frame hears nothing until cameras return.
    notice.cameras = true;
    m_camerasShown = 0;
  }
  if (notice.cameras) {
    notice.cameraCount = m_cameraCount;
    for (int i = 0; i < 4; ++i) notice.cameraList[i] = m_cameras[i];
  }
  notice.passCamera = m_passCamera != 0;
  m_passCamera = 0;
  const int toll = m_tollGate.CheckState(m_segRemainDist);
  if (toll == 1) {
    notice.toll = 1;
  } else if (toll == 2) {
    notice.toll = 2;
    notice.tollCost = m_tollGate.GetChargeCost();
    if (const char16_t* name = m_tollGate.GetTollGateName()) notice.tollName = name;
    m_tollGate.AfterNotified();
  }
  if (m_turningNotice.load() == 1) {
    unsigned int length = 0;
    if (m_routeView != nullptr) m_routeView->GetSegLength(m_curSeg, length);
    const int seg = static_cast<int>(m_curSeg);
    // No turning point is reported for a toll gate, nor for a segment of 150 or less that is
    // m_thenSeg1 or m_thenSeg2. With m_thenSeg1 at 4, segment 4 is left out at length 120 and
    // reported at 200.
    if (m_assistantAction != raz::AssistantAction_TollGate &&
        (length > 150 || (seg != m_thenSeg1 && seg != m_thenSeg2))) {
      notice.passTurningPoint = true;
      // Drops text made before the turn, so takeSound further down finds nothing in this step, and
      // reopens the confirmation stage, which lets RunGPSCycle step again without a new position.
      m_soundLength = 0;
      m_sound[0] = 0;
      m_phrase = -1;
      m_confirmDone = 0;
    }
    m_turningNotice = 2;
  }
  if (m_frontTraffic != 0) {
    notice.frontTraffic = true;
    m_frontTraffic = 0;
  }
  notice.skipWay = m_skipWay;
  m_skipWay = 0;
  notice.trafficRequest = m_trafficChange;
  m_trafficChange = 0;
  if (m_lockTip) {
    notice.lockTip = true;
    notice.lockTipText = m_lockTipText;
    notice.lockTipIcon = m_lockTipIcon;
    notice.lockTipDistance = m_lockTipDistance;
    m_lockTip = false;
  }
  const bool atDestination = m_scene == kSceneEndSummary;
  if (!atDestination && m_viaPassed != 0 && m_viaIndex >= 0 && m_viaIndex < static_cast<int>(m_vias.size()) &&
      m_vias[static_cast<size_t>(m_viaIndex)].state == kViaPassed) {
    // Text waiting when a way point has just been passed is thrown away, not kept for the next
    // step.
    m_soundLength = 0;
    m_sound[0] = 0;
    m_phrase = -1;
  } else {
    notice.arriveDestination = atDestination && gpsMode;
    notice.sound = takeSound(m_scene, notice.announcement);
  }
  // The flag stays set: the on-route rules of the next step make up for the
  // passed way point (SkipWay) and clear it then. At the destination there
  // is nothing left to make up, and a way point passed just before it must
  // not cost the end summary and the arrival, which come once.
  if (atDestination) {
    m_viaPassed = 0;
    m_viaIndex = -1;
  }
}

// Works from the snapshot alone, without the guidance mutex. Without a frame the notice is dropped
// whole, and the junction pictures are not updated either.
void CDG::playNotice(Notice& notice) {
  IFrameForDG* frame = m_frame;
  if (frame == nullptr) return;
  if (notice.readyToShowEnd) frame->ReadyToShowEndInfo();
  for (int n : notice.arrivals) frame->ArriveWay(n);
  if (notice.laneNotice == 2) {
    frame->ShowLaneInfo(notice.laneBack.empty() ? nullptr : notice.laneBack.data(),
                        notice.laneSelect.empty() ? nullptr : notice.laneSelect.data());
  } else if (notice.laneNotice == 1) {
    frame->HideLaneInfo();
  }
  if (notice.parallel) frame->ChangeParalleRoadState(notice.parallelStatus);
  // The copied pointers still aim at the live name buffers, so they are turned to the notice's own
  // strings. Those last only as long as the notice: a frame that wants the names later must copy
  // them.
  notice.info.currentRoadName = notice.currentName.c_str();
  notice.info.currentRoadNameLength = static_cast<int32_t>(notice.currentName.size());
  notice.info.nextRoadName = notice.nextName.c_str();
  notice.info.nextRoadNameLength = static_cast<int32_t>(notice.nextName.size());
  frame->UpdateNaviInfor(notice.info);
  if (notice.cameras) frame->UpdateViewCameraInfo(notice.cameraCount, notice.cameraList);
  if (notice.toll == 1) {
    frame->ChangeTollState(0, 0, nullptr);
  } else if (notice.toll == 2) {
    frame->ChangeTollState(1, notice.tollCost, notice.tollName.c_str());
  }
  if (notice.passTurningPoint) frame->PassTurningPoint();
  if (notice.trafficRequest == 1) frame->OpenTrafficRequest();
  if (notice.trafficRequest == 2) frame->CloseTrafficRequest();
  if (notice.frontTraffic) frame->RequestFrontTraffic();
  if (notice.skipWay != 0) frame->SkipWay(notice.skipWay);
  if (notice.arriveDestination) frame->ArriveWay(0);
  if (notice.lockTip) {
    frame->LockScreenNaviTips(notice.lockTipText.c_str(), static_cast<int>(notice.lockTipText.size()),
                              notice.lockTipIcon, notice.lockTipDistance);
  }
  if (notice.passCamera) frame->PassCamera();
  if (notice.sound) playSound(notice.announcement);
  if (m_cross != nullptr) m_cross->NotifyAfterChanged();
}

void CDG::notifyAfterChanged() {
  Notice notice;
  {
    Lock guidance(&m_guidanceMutex);
    buildNotice(notice);
  }
  playNotice(notice);
}

// Sends the start position without building a full notice, so pending one-time notices stay for
// the first real step.
void CDG::notifyNaviInfo() {
  Notice notice;
  {
    Lock guidance(&m_guidanceMutex);
    takeNaviInfo(notice);
  }
  if (m_frame == nullptr) return;
  notice.info.currentRoadName = notice.currentName.c_str();
  notice.info.currentRoadNameLength = static_cast<int32_t>(notice.currentName.size());
  notice.info.nextRoadName = notice.nextName.c_str();
  notice.info.nextRoadNameLength = static_cast<int32_t>(notice.nextName.size());
  m_frame->UpdateNaviInfor(notice.info);
}

// Empties the buffer and notes when, where and for how long is spoken. False means there is
// nothing to play. The guidance mutex must be held; playing is left to playSound after the
// release.
bool CDG::takeSound(int scene, Sound& sound) {
  if (m_soundLength < 1) return false;
  m_flushTickMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch()).count();
  m_flushRemain = m_routeRemainDist;
  // Estimated speaking time: 10 characters at the default 280 ms give 2800 ms. The widening comes
  // before the multiplication, so the product is formed in 64 bits.
  m_speechMs = static_cast<int64_t>(m_msPerCharacter.load()) * m_soundLength;
  // A buffer holding just "前方" ("ahead") is a sentence opening with nothing after it. It is
  // cleared unsaid, though the time and distance marks above have already moved.
  const bool bare = m_soundLength == 2 && m_sound[0] == u'前' && m_sound[1] == u'方';
  if (!bare) {
    sound.text.assign(m_sound, static_cast<size_t>(m_soundLength));
    sound.scene = scene;
    sound.phrase = m_phrase;
  }
  m_soundLength = 0;
  m_sound[0] = 0;
  m_phrase = -1;
  return !bare;
}

void CDG::playSound(const Sound& sound) {
  if (m_frame == nullptr || sound.text.empty()) return;
  m_frame->PlayNaviSound(sound.scene, sound.text.c_str(), static_cast<int>(sound.text.size()), sound.phrase);
}

void CDG::flushNaviSound(int scene) {
  Sound sound;
  bool play = false;
  {
    Lock guidance(&m_guidanceMutex);
    play = takeSound(scene, sound);
  }
  if (play) playSound(sound);
}

int CDG::AppendSound(const char16_t* text, int length) {
  Lock guidance(&m_guidanceMutex);
  return appendText(text, length);
}

std::u16string CDG::SoundText() {
  Lock guidance(&m_guidanceMutex);
  return std::u16string(m_sound, static_cast<size_t>(m_soundLength));
}

// All or nothing: with 250 units in the buffer a text of 5 fits and one of 6 is refused whole,
// leaving the last of the 256 places for the terminator. Callers hold the guidance mutex;
// AppendSound takes it for outsiders.
int CDG::appendText(const char16_t* text, int length) {
  if (text == nullptr || length <= 0 || m_soundLength + length > 255) return 0;
  for (int i = 0; i < length; ++i) m_sound[m_soundLength + i] = text[i];
  m_soundLength += length;
  m_sound[m_soundLength] = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Settings and pass-throughs

void CDG::SetUserGuideFlag(int flags) {
  m_userGuideFlag.store(flags);
  Lock guidance(&m_guidanceMutex);
  if (m_cross != nullptr) m_cross->SetVecMagMapSwitch((flags & 4) != 0 ? 1 : 0);
}

tag_CameraInfo* CDG::GetAllCamera(int& count, raz::IRoute* route) {
  count = 0;
  if (route == nullptr) return nullptr;
  // A view of its own on the given route, so the list does not depend on the guided one and is
  // read before the guidance mutex is taken.
  CRouteForDG view(route);
  int total = 0;
  tag_DGCameraInfo* cameras = view.GetAllCamera(total);
  Lock guidance(&m_guidanceMutex);
  // The older of the two lists is replaced; the newest stays valid for a
  // caller still reading it.
  m_cameraListNewest ^= 1;
  std::vector<tag_CameraInfo>& list = m_cameraLists[m_cameraListNewest];
  list.clear();
  for (int i = 0; cameras != nullptr && i < total; ++i) {
    list.push_back(tag_CameraInfo{cameras[i].type, cameras[i].speedLimit, cameras[i].lon, cameras[i].lat});
  }
  delete[] cameras;
  count = static_cast<int>(list.size());
  // The list belongs to the module and must not be freed by the caller. With two lists used in
  // turn it survives the next call and is overwritten by the one after that.
  return list.empty() ? nullptr : list.data();
}

void CDG::InitDriveStatInfo(int a, int b, int c, int d) {
  Lock guidance(&m_guidanceMutex);
  (void)a;
  m_static.Init(b, c, d);
}

void CDG::ResetDriveStatInfo() {
  Lock guidance(&m_guidanceMutex);
  m_static.Reset();
}

int CDG::GetDriveStatInfo(tag_NaviStaticInfo* info) {
  Lock guidance(&m_guidanceMutex);
  if (info == nullptr) return 0;
  m_static.GetStaticInfo(*info, m_secondOfDay.load(), m_routeRemainDist);
  return 1;
}

int CDG::GetDriveDetail(DriveDetail* detail) {
  Lock guidance(&m_guidanceMutex);
  if (detail == nullptr) return 0;
  m_static.GetDriveDetail(*detail);
  return 1;
}

int CDG::GetEventCount() {
  Lock guidance(&m_guidanceMutex);
  return m_static.GetEventCount();
}

int CDG::GetEvents(tag_EventTip* events, int& count) {
  Lock guidance(&m_guidanceMutex);
  return m_static.GetEvents(events, count);
}

void CDG::SetGPSTime(unsigned int secondOfDay, int year, int month, int day) {
  m_secondOfDay.store(secondOfDay);
  m_year.store(year);
  m_month.store(month);
  m_day.store(day);
}

void CDG::SetContinueStateOnce() {
  Lock guidance(&m_guidanceMutex);
  m_continueOnce = 1;
}

// ---------------------------------------------------------------------------
// Read-outs

std::vector<tag_ViaPoint> CDG::ViaPoints() {
  Lock guidance(&m_guidanceMutex);
  return m_vias;
}

tag_DGNaviInfo CDG::NaviInfo() {
  Lock guidance(&m_guidanceMutex);
  tag_DGNaviInfo info = m_naviInfo;
  // Cleared because they would point into live buffers that change once the mutex is released.
  info.currentRoadName = nullptr;
  info.nextRoadName = nullptr;
  return info;
}

unsigned int CDG::RouteRemainDistance() {
  Lock guidance(&m_guidanceMutex);
  return m_routeRemainDist;
}

unsigned int CDG::SegmentRemainDistance() {
  Lock guidance(&m_guidanceMutex);
  return m_segRemainDist;
}

int CDG::DistanceToNextVoice() {
  Lock guidance(&m_guidanceMutex);
  return m_distToNextVoice;
}

int CDG::CurrentSegment() {
  Lock guidance(&m_guidanceMutex);
  return static_cast<int>(m_curSeg);
}

tag_GeoPoint CDG::CarPoint() {
  Lock guidance(&m_guidanceMutex);
  return m_carPoint;
}
