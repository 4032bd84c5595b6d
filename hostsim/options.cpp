// The simulated host's command line, read into its options.
#include "hostsim/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hostsim/cross_reference.h"
#include "hostsim/host_forms.h"
#include "hostsim/sql_lexer.h"
#include "platform/text_case.h"

namespace qx::hostsim {

// The port range and the generate-library limits stated here are the ones Apply and ParseGenerated
// enforce.
const char kUsage[] =
    "usage: hostsim --port P --data DIR [options]\n"
    "  --port P                 loopback port to listen on (0: a free one)\n"
    "  --data DIR               the host's data directory (created when missing)\n"
    "  --sample                 load the bundled sample libraries QIWS and TESTLIB\n"
    "  --script FILE            run a host SQL script before serving (repeatable)\n"
    "  --user NAME:PASSWORD     add a user profile (repeatable)\n"
    "  --rdb NAME               relational database name (default HOSTSIM)\n"
    "  --release N|PRDID        release index 0 to 7 or an 8-character product\n"
    "                           identifier to announce (default 7, QSQ03070)\n"
    "  --ccsid N                host code page (37, 273, 277, 278, 280, 284, 285,\n"
    "                           297, 500, 871; default 37)\n"
    "  --wire-log FILE          write the DRDA conversations as a pcap file\n"
    "  --request-log FILE       write a line for every query the host starts\n"
    "  --generate-library LIB:FILES:COLUMNS\n"
    "                           create a library of FILES files of COLUMNS columns\n"
    "                           (readable by everyone) unless it exists\n"
    "  --help                   print this text\n";

namespace {

using qx::platform::AsciiUpper;

// Accepts only a whole decimal string from 0 to max: "12x", "", "-1" and values past max fail, and
// errno catches an overflow of long.
bool ParseNumber(const char* text, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= 0 && out <= max;
}

// The ids start at 1000, so none collides with the values getopt_long returns for errors (':' and
// '?') or with -1.
enum OptionId {
  kPort = 1000,
  kData,
  kSample,
  kScript,
  kUser,
  kRdb,
  kRelease,
  kCcsid,
  kWireLog,
  kRequestLog,
  kGenerate,
  kHelp,
};

// With a null flag pointer getopt_long returns the entry's value; the all-zero entry ends the
// table.
constexpr option kLongOptions[] = {
    {"port", required_argument, nullptr, kPort},
    {"data", required_argument, nullptr, kData},
    {"sample", no_argument, nullptr, kSample},
    {"script", required_argument, nullptr, kScript},
    {"user", required_argument, nullptr, kUser},
    {"rdb", required_argument, nullptr, kRdb},
    {"release", required_argument, nullptr, kRelease},
    {"ccsid", required_argument, nullptr, kCcsid},
    {"wire-log", required_argument, nullptr, kWireLog},
    {"request-log", required_argument, nullptr, kRequestLog},
    {"generate-library", required_argument, nullptr, kGenerate},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// LIB:FILES:COLUMNS; file names (a letter and four digits) leave room for
// 9999 files, and a record of 1000 columns stays within the host's limits.
bool ParseGenerated(const char* text, GeneratedLibrary& out) {
  // Both colons must be found. "A:1:2:3" passes this step but then fails, because ParseNumber
  // needs everything after the second colon to be a number. "bench:100:50" is read as BENCH, 100
  // and 50.
  const char* first = std::strchr(text, ':');
  const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
  if (second == nullptr) return false;
  out.name = AsciiUpper(std::string(text, first));
  long files = 0, columns = 0;
  std::string filesText(first + 1, second);
  // QSYS is refused as a library to generate.
  if (!IsHostName(out.name) || out.name == "QSYS" || !ParseNumber(filesText.c_str(), 9999, files) ||
      !ParseNumber(second + 1, 1000, columns) || files < 1 || columns < 1)
    return false;
  out.files = static_cast<int>(files);
  out.columns = static_cast<int>(columns);
  return true;
}

bool Apply(int id, char* value, Options& out, std::string& error) {
  switch (id) {
    case kSample:
      out.sample = true;
      return true;
    case kHelp:
      out.help = true;
      return true;
    case kPort: {
      long port;
      if (!ParseNumber(value, 65535, port)) {
        error = "--port needs a number from 0 to 65535";
        return false;
      }
      out.port = static_cast<int>(port);
      return true;
    }
    case kData:
      out.data_dir = value;
      return true;
    case kScript:
      out.scripts.emplace_back(value);
      return true;
    case kUser: {
      // The name is upper-cased before it is checked, and the password must be 1 to 128
      // characters.
      char* colon = std::strchr(value, ':');
      std::string name = colon != nullptr ? std::string(value, colon) : "";
      if (colon == nullptr || !IsHostName(AsciiUpper(name)) || colon[1] == '\0' ||
          std::strlen(colon + 1) > 128) {
        error = "--user needs NAME:PASSWORD (a host name of at most 10 characters)";
        return false;
      }
      out.users.emplace_back(AsciiUpper(name), colon + 1);
      // The password is copied into users first; only then is its text in argv overwritten with x
      // characters.
      std::memset(colon + 1, 'x', std::strlen(colon + 1));
      return true;
    }
    case kRdb:
      out.rdb = AsciiUpper(value);
      if (!IsHostName(out.rdb, 18)) {
        error = "--rdb needs a name of 1 to 18 letters, digits, $, # or @";
        return false;
      }
      return true;
    case kRelease: {
      std::string release = value;
      // A single digit 0 to 7 is an index, and the product identifier comes from it. Any
      // 8-character value is taken as the identifier, and one not known as a release gets
      // kNewestRelease as its index.
      if (release.size() == 1 && release[0] >= '0' && release[0] <= '7') {
        out.release_index = release[0] - '0';
        out.release = ProductOfReleaseIndex(out.release_index);
        return true;
      }
      if (release.size() != 8) {
        error = "--release needs a release index 0 to 7 or an 8-character product identifier";
        return false;
      }
      out.release = release;
      out.release_index = ReleaseIndexOfProduct(release).value_or(kNewestRelease);
      return true;
    }
    case kCcsid: {
      long ccsid;
      // The range check comes first, so the cast to uint16_t cannot wrap a large number onto a
      // supported code page.
      if (!ParseNumber(value, 65535, ccsid) ||
          !EbcdicCodec::IsSupported(static_cast<uint16_t>(ccsid))) {
        error = "--ccsid needs one of 37, 273, 277, 278, 280, 284, 285, 297, 500, 871";
        return false;
      }
      out.ccsid = static_cast<uint16_t>(ccsid);
      return true;
    }
    case kWireLog:
      out.wire_log = value;
      return true;
    case kRequestLog:
      out.request_log = value;
      return true;
    case kGenerate: {
      GeneratedLibrary library;
      if (!ParseGenerated(value, library)) {
        error = "--generate-library needs LIB:FILES:COLUMNS (1 to 9999 files, 1 to 1000 columns)";
        return false;
      }
      out.generated.push_back(library);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& out, std::string& error) {
  // getopt keeps its place in globals: start afresh on every call, and
  // report errors ourselves.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading colon in the option string makes getopt_long return ':' for a missing value
    // instead of '?', so the two errors can be told apart.
    int id = getopt_long(argc, argv, ":", kLongOptions, nullptr);
    if (id == -1) break;
    if (id == ':' || id == '?') {
      // argv[optind - 1] is the argument getopt_long stopped on; for a missing value only the part
      // before any '=' is named.
      const char* arg = argv[optind - 1];
      std::string name = arg != nullptr ? arg : "";
      if (id == ':')
        error = name.substr(0, name.find('=')) + " needs a value";
      else
        error = "unknown argument " + name;
      return false;
    }
    if (!Apply(id, optarg, out, error)) return false;
  }
  // Any argument left after the options is refused, and the message names the first of them.
  if (optind < argc) {
    error = std::string("unknown argument ") + argv[optind];
    return false;
  }
  // --help skips the check for required options, so "hostsim --help" succeeds without --port or
  // --data.
  if (out.help) return true;
  // port starts at -1, so it is still negative only when --port was never given.
  if (out.port < 0 || out.data_dir.empty()) {
    error = "--port and --data are required";
    return false;
  }
  return true;
}

}  // namespace qx::hostsim
