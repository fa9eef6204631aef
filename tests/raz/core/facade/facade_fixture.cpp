/*
 * Implements the shared engine fixture and the helpers that read its log folder back. SetUp makes
 * the recording modules, MakeEngine gets the engine and ties the host to it, and InitEngine starts
 * it; they have to run in that order. LogTexts builds on LogLines, which filters by kind what
 * LogFiles finds.
 */
#include "tests/raz/core/facade/facade_fixture.hpp"

#include <fstream>

#include "raz/core/facade/module_factories.hpp"
#include "raz/core/planning/rp.hpp"

namespace facade_test {

std::vector<std::filesystem::path> LogFiles(const test_support::temp_dir& work) {
  std::vector<std::filesystem::path> files;
  const auto folder = work / "kvtbtlog";
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

std::vector<std::string> LogLines(const test_support::temp_dir& work, const std::string& kind) {
  std::vector<std::string> lines;
  for (const auto& file : LogFiles(work)) {
    const std::string name = file.filename().string();
    const std::string suffix = "_" + kind + ".txt";
    // The length test comes first because the subtraction would wrap for a shorter name. An end
    // match alone is not enough: kind "upload" also fits "log_20240305_probe_upload.txt", which
    // the exact length check below sorts out.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    // "log_YYYYMMDD" + suffix: the kind is the whole rest of the name.
    if (name.size() != 12 + suffix.size()) continue;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LogTexts(const test_support::temp_dir& work, const std::string& kind) {
  std::vector<std::string> texts;
  for (const std::string& line : LogLines(work, kind)) {
    // "hh:mm:ss.mmm, " is 14 characters.
    if (line.size() >= 14 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ',') {
      texts.push_back(line.substr(14));
    } else {
      texts.push_back(line);
    }
  }
  return texts;
}

void FacadeTest::SetUp() { m_modules = std::make_unique<test_support::RecordingModules>(); }

void FacadeTest::TearDown() {
  // Host deliveries stop before the engine goes, and the recording modules go last because Destroy
  // still releases modules through them. A test that never made an engine skips the middle part.
  m_host.StopDeliveries();
  if (m_engine != nullptr) {
    m_engine->Destroy();
    CTBTFactory::Release();
    m_engine = nullptr;
  }
  m_modules.reset();
}

void FacadeTest::MakeEngine(bool withLogFolder) {
  if (withLogFolder) std::filesystem::create_directory(m_work / "kvtbtlog");
  m_engine = CTBTFactory::GetInstance();
  m_host.SetEngine(m_engine);
}

int FacadeTest::InitEngine() { return m_engine->Init(&m_host, m_work.str().c_str(), "user-code", "0", "device-1"); }

namespace {
CRP* g_planner = nullptr;
IRP* GetRealPlanner() {
  if (g_planner == nullptr) g_planner = new CRP();
  return g_planner;
}
void ReleaseRealPlanner() {
  delete g_planner;
  // Back to null, so that the next request for a planner makes a new one instead of returning the
  // deleted one.
  g_planner = nullptr;
}
}  // namespace

void UseRealPlanner() {
  raz::ModuleFactories& f = raz::ActiveModuleFactories();
  f.getRP = &GetRealPlanner;
  f.releaseRP = &ReleaseRealPlanner;
}

}  // namespace facade_test
