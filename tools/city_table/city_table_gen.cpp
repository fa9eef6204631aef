// Writes the sample city table: vexa_city_table_gen OUTPUT_FILE
#include <cstdio>

#include "tools/city_table/city_table.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s cityinfo.dat\n", argv[0]);
    return 2;
  }
  // The exit code is 2 for wrong arguments and 1 for a failed write, so a calling script can tell
  // them apart.
  if (!vexa_city_table::Write(argv[1], vexa_city_table::SampleCities())) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
