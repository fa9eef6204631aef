#pragma once
// The command line of the examples that draw the real-world tiles:
// "[FIXTURES_DIR|- [OUT_DIR]]". The fixtures are found in the cache folder
// tools/fetch_mvt_fixtures.sh fills when FIXTURES_DIR is not given or "-";
// OUT_DIR defaults to the example's own folder in the user's cache and is
// claimed for the example before anything is written (example_command_line.hpp).
//
// Ownership: a plain function; the result is the caller's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "examples/example_command_line.hpp"
#include "tools/tile_service/city_view.hpp"

namespace vexa_example {

struct FixturesAndOutput {
  std::filesystem::path fixtures;  // the fetched tiles' package folder
  std::filesystem::path out;       // claimed: the example's to write into
};

// `program` names the example's default folder (e.g. "vexa_map_example");
// `written` says what goes into OUT_DIR (e.g. "the pictures"). The status
// the program ends with (0 after --help, 2 after a refused command line or
// output folder, 77 when there are no fixtures, which a test runner counts
// as skipped), or none when it goes on with `into` filled.
inline std::optional<int> ParseFixturesAndOutput(int argc, char** argv, const std::string& program,
                                                 const std::string& written, FixturesAndOutput& into) {
  const std::string details =
      "  FIXTURES_DIR  the real-world tiles (tools/fetch_mvt_fixtures.sh prints the folder; found in its\n"
      "                cache folder when not given or \"-\"; without any the program ends with 77)\n"
      "  OUT_DIR       where " + written + " go: a new or empty folder, or one this example made before\n"
      "                (default ~/.cache/vexa/examples/" + program + ", under $XDG_CACHE_HOME when set)\n";
  const CommandLine commandLine{"[FIXTURES_DIR|- [OUT_DIR]]", details.c_str(), {}, 0, 2};
  std::vector<std::string> args;
  if (const std::optional<int> end = ParseCommandLine(argc, argv, commandLine, args)) return end;
  std::vector<char*> fixtureArgs = {argv[0]};
  for (std::string& a : args) fixtureArgs.push_back(a.data());
  const std::optional<std::filesystem::path> found =
      vexa_tiles::fixtures_from_arguments(static_cast<int>(fixtureArgs.size()), fixtureArgs.data());
  if (!found) return 77;
  into.fixtures = *found;
  into.out = args.size() > 1 ? std::filesystem::path(args[1]) : DefaultExampleFolder(program);
  // The example writes only into a folder it made (or one that was empty),
  // and clears there only what it writes itself.
  return ClaimOrRefuse(argv[0], into.out);
}

}  // namespace vexa_example
