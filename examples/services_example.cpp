// The services example: the map kit's own reporting and its hand-off, as a
// host sees them. A sample configuration and log service runs on
// 127.0.0.1; the kit logs a failure to locate the user and some events, a
// child process dies of an uncaught exception raised in the map layer,
// the error and crash logs are uploaded (signed, compressed, every entry
// encrypted), and each entry is printed as the log service decrypted it.
// Then the three hand-off URLs to the external map application.
//
//   vexa_services_example              # everything in a fresh temporary folder
//   vexa_services_example --crash DIR  # (the child) die in the map layer

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "examples/example_command_line.hpp"
#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_map_url_search.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "platform/security/keychain.hpp"
#include "platform/ui/application.hpp"
#include "tools/log_service/sample_log_service.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sample log service's signature text. A real host sets the text of its
// own log service, from its configuration.
constexpr const char* kSampleSignatureText = "Smpl8Sig";

// The host application, as the kit sees it, and its private folders.
void SetUpHost(const fs::path& folder) {
  auto& app = platform::ui::application::shared();
  app.set_info("CFBundleDisplayName", std::string("Vexa Services Example"));
  app.set_info("CFBundleShortVersionString", std::string("1.0.2"));
  app.set_info("CFBundleIdentifier", std::string("com.example.vexa.services"));
  app.set_info("CFBundleURLTypes",
               std::vector<QVBundleURLType>{{"com.example.vexa.services", {"vexaservicesexample"}}});
  platform::security::keychain::set_folder(folder / "keychain");
  platform::net::set_reachability_flags(platform::net::kReachReachable);  // on Wi-Fi
  QVAnalytics::sharedInstance().setCachesFolder(folder / "caches");
  QVMapServices::sharedServices().setApiKey("example-key");
  QVMapServices::sharedServices().initAnalytics();
}

}  // namespace

// The map layer failing in a way nobody catches. Outside the anonymous
// namespace and not inlined, so the crash entry's call stack names it.
[[noreturn]] __attribute__((noinline)) void StartRendererHost() {
  throw std::runtime_error("QVMapView: the renderer host could not make its GL context current");
}

namespace {

int Child(const fs::path& folder) {
  SetUpHost(folder);
  StartRendererHost();
}

// Runs this program again as the child and waits for it.
int RunCrashingChild(const fs::path& folder) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--crash", folder.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child's own abort report is not part of the transcript.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void PrintEntry(const std::optional<std::string>& body) {
  if (!body) {
    std::cout << "    (an entry that did not decrypt)\n";
    return;
  }
  const nlohmann::ordered_json entry = nlohmann::ordered_json::parse("{" + *body + "}", nullptr, false);
  if (!entry.is_object()) {
    std::cout << "    " << *body << "\n";
    return;
  }
  std::cout << "    {";
  bool first = true;
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    if (it.key() == "detail") continue;
    std::cout << (first ? "" : ", ") << '"' << it.key() << "\": " << it.value().dump();
    first = false;
  }
  std::cout << "}\n";
  if (entry.contains("detail") && entry["detail"].is_string()) {
    std::string detail = entry["detail"];
    std::string indented = "      ";
    for (char c : detail) {
      indented += c;
      if (c == '\n') indented += "      ";
    }
    std::cout << "      detail: " << indented.substr(6) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--crash") return Child(argv[2]);
  const vexa_example::CommandLine commandLine{
      "",
      "  Uploads the map kit's encrypted error and crash logs to a sample log service on 127.0.0.1,\n"
      "  prints what it received, then the hand-off URLs; works in a fresh temporary folder.\n",
      {},
      0,
      0};
  std::vector<std::string> args;
  if (const std::optional<int> end = vexa_example::ParseCommandLine(argc, argv, commandLine, args)) return *end;

  char folder_template[] = "/tmp/vexa_services_example.XXXXXX";
  if (!mkdtemp(folder_template)) return 1;
  const fs::path folder = folder_template;
  {
    const auto key = vexa_tools::read_text_file(vexa_tools::build_log_service_key_file());
    if (!key) {
      std::cerr << "the build's log service key is missing: " << vexa_tools::build_log_service_key_file() << "\n";
      return 1;
    }
    vexa_tools::sample_log_service service(*key, kSampleSignatureText);
    if (!service.running()) return 1;
    std::cout << "sample configuration and log service on " << service.base() << "\n";
    SetUpHost(folder);
    QVMapServices::sharedServices().setManifestServerAddress(service.manifest_address());
    QVAnalytics& store = QVAnalytics::sharedInstance();
    store.setLogServerAddress(service.upload_address());
    store.setSignatureText(kSampleSignatureText);

    // What the map view logs when locating the user fails, and some events.
    store.logInfo("The operation couldn't be completed. (location services are off)", kQVAnalyticsLocationFailedError,
                  QVAnalyticsLogTypeError);
    for (int i = 1; i <= 10; ++i) store.logInfo("zoom level " + std::to_string(10 + i % 5), "MAP_ZOOM", QVAnalyticsLogTypeEvent);
    store.waitUntilIdle(std::chrono::seconds(10));
    std::cout << "stored: " << store.countOfLogsWithType(QVAnalyticsLogTypeError) << " error log, "
              << store.countOfLogsWithType(QVAnalyticsLogTypeEvent) << " event file\n";

    const int status = RunCrashingChild(folder);
    if (WIFSIGNALED(status)) {
      std::cout << "child process died of signal " << WTERMSIG(status) << " (uncaught exception in the map layer)\n";
    } else {
      std::cout << "child process ended with status " << status << "\n";
    }
    std::cout << "stored: " << store.countOfLogsWithType(QVAnalyticsLogTypeCrash) << " crash log\n";

    // What a map view asks for when it is set up (error logs on Wi-Fi).
    // One after the other, so the transcript keeps its order.
    store.uploadLogWithType(QVAnalyticsLogTypeCrash);
    if (!store.waitUntilIdle(std::chrono::seconds(30))) std::cout << "the crash upload did not finish in time\n";
    store.uploadLogWithType(QVAnalyticsLogTypeError);
    if (!store.waitUntilIdle(std::chrono::seconds(30))) std::cout << "the error upload did not finish in time\n";
    for (const vexa_tools::log_upload& up : service.uploads()) {
      std::cout << "\nlog service received an upload: " << up.compressed_bytes << " bytes gzip, signature "
                << (up.signature_ok ? "valid" : "INVALID") << ", " << up.entries.size() << " entr"
                << (up.entries.size() == 1 ? "y" : "ies") << "\n";
      // The header carries the API key; it is not printed.
      std::string header = up.header.value_or("(did not decrypt)");
      const std::string key_field = "\"key\":\"" + QVMapServices::sharedServices().apiKey() + "\"";
      if (std::size_t at = header.find(key_field); at != std::string::npos)
        header.replace(at, key_field.size(), "\"key\":\"<set>\"");
      std::cout << "  header: " << header << "\n";
      for (const auto& e : up.entries) PrintEntry(e);
    }
    std::cout << "\nafter the uploads: " << store.countOfLogsWithType(QVAnalyticsLogTypeError) << " error and "
              << store.countOfLogsWithType(QVAnalyticsLogTypeCrash) << " crash logs left on disk\n";
  }

  // The hand-off: the external map application is "installed" as a
  // handler of its scheme that prints what it is asked to open.
  std::cout << "\nhand-off to the external map application\n";
  platform::ui::application::shared().set_url_handler("iosvexa", [](const std::string& url) {
    std::cout << "  opened " << url << "\n";
    return true;
  });
  const std::string name = QVMapURLSearch::applicationName().value_or("");
  const std::string scheme = QVMapURLSearch::applicationScheme().value_or("");
  QVNaviConfig navi;
  navi.appName = name;
  navi.appScheme = scheme;
  navi.destination = {39.9087, 116.3975};
  QVMapURLSearch::openVexaNavigation(navi);
  QVRouteConfig route;
  route.appName = name;
  route.appScheme = scheme;
  route.startCoordinate = {39.9151, 116.4039};
  route.destinationCoordinate = {39.9990, 116.2755};
  route.drivingStrategy = 2;
  QVMapURLSearch::openVexaRouteSearch(route);
  QVPOIConfig poi;
  poi.appName = name;
  poi.appScheme = scheme;
  poi.keywords = "咖啡 coffee";
  poi.leftTopCoordinate = {39.95, 116.35};
  poi.rightBottomCoordinate = {39.88, 116.45};
  QVMapURLSearch::openVexaPOISearch(poi);

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
