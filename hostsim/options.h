// The command line:
//   hostsim --port P --data DIR [--sample] [--script FILE]... [--user NAME:PASSWORD]...
//           [--rdb NAME] [--release N|PRDID] [--ccsid N] [--wire-log FILE]
//           [--request-log FILE]
//           [--generate-library LIB:FILES:COLUMNS] | --help
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::hostsim {

// A library of generated files (for catalog benchmarks): FILES files of
// COLUMNS columns each.
struct GeneratedLibrary {
  std::string name;
  int files = 0;
  int columns = 0;
};

struct Options {
  bool help = false;
  int port = -1;
  std::string data_dir;
  bool sample = false;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> users;  // name, password
  std::string rdb = "HOSTSIM";
  std::string release = "QSQ03070";  // the product identifier announced
  int release_index = 7;             // the release the catalog is built for
  uint16_t ccsid = 37;
  std::string wire_log;
  std::string request_log;
  std::vector<GeneratedLibrary> generated;
};

// The usage text that --help prints.
extern const char kUsage[];

// Parses argv (options as "--name value" or "--name=value"); false with a
// message on a bad or missing argument. With --help only `help` is set and
// nothing else is required. The password part of each --user argument is
// wiped from argv once read, so that it does not stay visible in the
// process list.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);

}  // namespace qx::hostsim
