// The command line:
//   hostsim --port P --data DIR [--sample] [--script FILE]... [--user NAME:PASSWORD]...
//           [--rdb NAME] [--release PRDID] [--ccsid N] [--wire-log FILE]
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::hostsim {

struct Options {
  int port = -1;
  std::string data_dir;
  bool sample = false;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> users;  // name, password
  std::string rdb = "HOSTSIM";
  std::string release = "QSQ03070";
  uint16_t ccsid = 37;
  std::string wire_log;
};

// Parses argv; false with a message on a bad or missing argument. The
// password part of each --user argument is wiped from argv once read, so
// that it does not stay visible in the process list.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);

}  // namespace qx::hostsim
