#include "hostsim/options.h"

#include <cctype>
#include <cstring>

#include "hostsim/host_forms.h"
#include "hostsim/sql_lexer.h"

namespace qx::hostsim {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ParseNumber(const char* text, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= 0 && out <= max;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--sample") {
      out.sample = true;
    } else if (arg == "--port") {
      long port;
      if (!value(v) || !ParseNumber(v, 65535, port)) {
        if (error.empty()) error = "--port needs a number from 0 to 65535";
        return false;
      }
      out.port = static_cast<int>(port);
    } else if (arg == "--data") {
      if (!value(v)) return false;
      out.data_dir = v;
    } else if (arg == "--script") {
      if (!value(v)) return false;
      out.scripts.emplace_back(v);
    } else if (arg == "--user") {
      if (i + 1 >= argc) {
        error = "--user needs NAME:PASSWORD";
        return false;
      }
      char* text = argv[++i];
      char* colon = std::strchr(text, ':');
      std::string name = colon != nullptr ? std::string(text, colon) : "";
      if (colon == nullptr || !IsHostName(Upper(name)) || colon[1] == '\0' ||
          std::strlen(colon + 1) > 128) {
        error = "--user needs NAME:PASSWORD (a host name of at most 10 characters)";
        return false;
      }
      out.users.emplace_back(Upper(name), colon + 1);
      std::memset(colon + 1, 'x', std::strlen(colon + 1));
    } else if (arg == "--rdb") {
      if (!value(v)) return false;
      out.rdb = Upper(v);
      if (!IsHostName(out.rdb, 18)) {
        error = "--rdb needs a name of 1 to 18 letters, digits, $, # or @";
        return false;
      }
    } else if (arg == "--release") {
      if (!value(v)) return false;
      out.release = v;
      if (out.release.size() != 8) {
        error = "--release needs an 8-character product identifier";
        return false;
      }
    } else if (arg == "--ccsid") {
      long ccsid;
      if (!value(v) || !ParseNumber(v, 65535, ccsid) ||
          !EbcdicCodec::IsSupported(static_cast<uint16_t>(ccsid))) {
        if (error.empty())
          error = "--ccsid needs one of 37, 273, 277, 278, 280, 284, 285, 297, 500, 871";
        return false;
      }
      out.ccsid = static_cast<uint16_t>(ccsid);
    } else if (arg == "--wire-log") {
      if (!value(v)) return false;
      out.wire_log = v;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  if (out.port < 0 || out.data_dir.empty()) {
    error = "--port and --data are required";
    return false;
  }
  return true;
}

}  // namespace qx::hostsim
