// transfer_client: runs file-transfer requests through RISPEL32 and prints
// what comes back, decoded: the field descriptions and records of a SELECT,
// the records of the EXTRACT requests, or the host's refusal message. Test
// infrastructure for the transfer library and the simulated host.
//
//   transfer_client [--port P] [--system NAME] [--user U] [--ccsid N] [TEXT]...
//
// The password is read from $QX_TRANSFER_PASSWORD, else from the first line
// of standard input, never from the command line. With --port, a private
// Windows directory with a "ROUTER.INI" naming 127.0.0.1:P for the system is
// used. Without TEXT, the sample requests are run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "contract/rispel32.h"

namespace {

// One column of a SELECT's result as its description gives it; offset and size place its data
// within a record, and size counts the two-byte length prefix of a varying field.
struct Field {
  std::string name;
  uint8_t type = 0;
  int length = 0;
  int scale = 0;
  uint8_t flags = 0;
  int offset = 0;
  int size = 0;
};

struct Args {
  std::string system = "HOSTSYS";
  std::string user = "TESTER";
  std::string password;
  uint32_t ccsid = 37;
  std::vector<std::string> texts;
};

// Copies n bytes and converts them in place with the handle's conversion; n is cast to 16 bits for
// the call.
std::string Ansi(int32_t handle, const uint8_t* data, size_t n) {
  std::string out(reinterpret_cast<const char*>(data), n);
  STF_EbcdicToAnsi(handle, out.data(), out.data(), static_cast<uint16_t>(n));
  return out;
}

// Builds decimal digits with an optional point and sign. Packed: each byte gives two digits except
// the last, whose low nibble is the sign, so bytes 0x12 0x3D with scale 1 give "123", then "12.3",
// then "-12.3". Zoned: each byte's low nibble is a digit and the last byte's high nibble is the
// sign.
std::string Digits(const uint8_t* data, int count, bool packed, int scale) {
  std::string digits;
  bool negative;
  if (packed) {
    for (int i = 0; i < count; ++i) {
      digits += static_cast<char>('0' + (data[i] >> 4));
      if (i + 1 < count) digits += static_cast<char>('0' + (data[i] & 0x0F));
    }
    uint8_t sign = data[count - 1] & 0x0F;
    negative = sign == 0x0B || sign == 0x0D;
  } else {
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + (data[i] & 0x0F));
    uint8_t zone = data[count - 1] >> 4;
    negative = zone == 0x0B || zone == 0x0D || zone == 0x07;
  }
  if (scale > 0 && scale < static_cast<int>(digits.size()))
    digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  // Leading zeros go, but one stays before the point or alone.
  size_t first = digits.find_first_not_of('0');
  // All zeros leaves the last digit, so "000" gives "0"; when the first non-zero is the point, the
  // zero before it stays, so "000.50" gives "0.50".
  if (first == std::string::npos)
    first = digits.size() - 1;
  else if (digits[first] == '.' && first > 0)
    --first;
  digits = digits.substr(first);
  return (negative ? "-" : "") + digits;
}

std::string Value(int32_t handle, const Field& f, const uint8_t* p) {
  switch (f.type) {
    case 1: {
      // Binary fields are big-endian, two bytes when the length is 2 and four otherwise; a scale
      // divides the value, so 12345 with scale 2 prints 123.45.
      int64_t v = f.length == 2 ? static_cast<int16_t>(p[0] << 8 | p[1])
                                : static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                                       static_cast<uint32_t>(p[1]) << 16 |
                                                       static_cast<uint32_t>(p[2]) << 8 | p[3]);
      if (f.scale == 0) return std::to_string(v);
      char buf[64];
      double d = static_cast<double>(v);
      for (int i = 0; i < f.scale; ++i) d /= 10;
      std::snprintf(buf, sizeof buf, "%.*f", f.scale, d);
      return buf;
    }
    case 3:
      return Digits(p, f.length, false, f.scale);
    case 4:
      return Digits(p, f.length, true, f.scale);
    default:
      // A varying field starts with a big-endian two-byte length, clamped to the field's declared
      // length before conversion.
      if (f.flags & 0x40) {
        size_t n = static_cast<size_t>(p[0] << 8 | p[1]);
        if (n > static_cast<size_t>(f.length)) n = static_cast<size_t>(f.length);
        return "'" + Ansi(handle, p + 2, n) + "'";
      }
      return "'" + Ansi(handle, p, static_cast<size_t>(f.size)) + "'";
  }
}

void PrintMessage(int32_t handle, int16_t result) {
  void* data = nullptr;
  uint16_t* length = nullptr;
  std::printf("  result %d", result);
  // Without a fetchable message only the result code is printed.
  if (STF_Fetch(handle, kStfMessage, &data, &length) == kStfOk)
    std::printf(": %.*s", static_cast<int>(*length), static_cast<const char*>(data));
  std::printf("\n");
}

void RunOne(const Args& a, const std::string& text) {
  std::printf("REQUEST %s\n", text.c_str());
  int32_t handle = -1;
  // On failure the handle is neither ended nor released; the function returns after printing the
  // message.
  int16_t result = STF_Request(1, "", a.system.c_str(), a.user.c_str(), a.password.c_str(),
                               kStfStart, text.c_str(), a.ccsid, 4096, &handle);
  if (result != kStfOk) {
    PrintMessage(handle, result);
    return;
  }
  std::vector<Field> fields;
  int offset = 0;
  void* data = nullptr;
  uint16_t* length = nullptr;
  // Descriptions are fetched until the fetch stops returning OK. Each field is laid directly after
  // the previous one, so after the loop offset is the width of a record's data.
  while (STF_Fetch(handle, kStfNextDescription, &data, &length) == kStfOk) {
    const auto* d = static_cast<const uint8_t*>(data);
    Field f;
    f.type = d[0];
    if (f.type == 1 || f.type == 3 || f.type == 4) {
      // For the three numeric types the length and scale are single signed bytes; other types
      // carry a two-byte length in host byte order.
      f.length = static_cast<int8_t>(d[1]);
      f.scale = static_cast<int8_t>(d[2]);
    } else {
      uint16_t l;
      std::memcpy(&l, d + 1, sizeof l);
      f.length = l;
    }
    // The name is a 30-byte blank-padded area, trimmed of its trailing spaces.
    f.name.assign(reinterpret_cast<const char*>(d + 3), 30);
    f.name.erase(f.name.find_last_not_of(' ') + 1);
    f.flags = d[34] & 0xF0;
    f.size = f.length + ((f.flags & 0x40) ? 2 : 0);
    f.offset = offset;
    offset += f.size;
    std::printf("  FIELD %-10s type %2d length %3d scale %d %s%s offset %d\n", f.name.c_str(),
                f.type, f.length, f.scale, (f.flags & 0x80) ? "nullable " : "",
                (f.flags & 0x40) ? "varying " : "", f.offset);
    fields.push_back(f);
  }
  bool columns = text.rfind("EXTRACT COLUMNS", 0) == 0;
  int rows = 0;
  while ((result = STF_Fetch(handle, kStfNextRecord, &data, &length)) == kStfOk) {
    const auto* r = static_cast<const uint8_t*>(data);
    ++rows;
    if (!fields.empty()) {
      std::printf("  RECORD");
      for (size_t i = 0; i < fields.size(); ++i) {
        // The null indicators follow the data, one byte per field, starting at the total data
        // width; 0xF1 marks a null field.
        bool isNull = r[offset + static_cast<int>(i)] == 0xF1;
        std::printf(" %s=%s", fields[i].name.c_str(),
                    isNull ? "NULL" : Value(handle, fields[i], r + fields[i].offset).c_str());
      }
      std::printf("\n");
    } else if (columns) {
      // EXTRACT COLUMNS records have a fixed layout read at set offsets, with two-byte big-endian
      // numbers.
      auto u16 = [&](int at) { return r[at] << 8 | r[at + 1]; };
      std::printf("  RECORD name '%s' type '%s' length %d digits %d decimals %d null '%s'\n",
                  Ansi(handle, r, 10).c_str(), Ansi(handle, r + 10, 5).c_str(), u16(15), u16(17),
                  u16(19), Ansi(handle, r + 71, 3).c_str());
    } else {
      // Other records print as text as wide as the largest of the first four entries of the length
      // array, with trailing spaces trimmed.
      size_t whole = length[0];
      for (size_t i = 1; i < 4; ++i) whole = std::max<size_t>(whole, length[i]);
      std::string shown = Ansi(handle, r, whole);
      shown.erase(shown.find_last_not_of(' ') + 1);
      std::printf("  RECORD '%s'\n", shown.c_str());
    }
  }
  // Any ending other than end of data is reported with the host's message.
  if (result != kStfEndOfData) PrintMessage(handle, result);
  std::printf("  %d records\n", rows);
  // Each request is closed with end-data and then release on its own handle before the next
  // request runs.
  STF_Request(1, "", a.system.c_str(), a.user.c_str(), a.password.c_str(), kStfEndData, "", a.ccsid,
              0, &handle);
  STF_Request(1, "", a.system.c_str(), a.user.c_str(), a.password.c_str(), kStfRelease, "", a.ccsid,
              0, &handle);
}

int Usage() {
  std::fprintf(stderr,
               "usage: transfer_client [--port P] [--system NAME] [--user U] [--ccsid N] "
               "[TEXT]...\n(password from $QX_TRANSFER_PASSWORD or standard input)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  std::string port;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the argument after an option; returns false when the option is last, which leads to
    // the usage text.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string ccsid;
    if (arg == "--port") {
      if (!value(port)) return Usage();
    } else if (arg == "--system") {
      if (!value(a.system)) return Usage();
    } else if (arg == "--user") {
      if (!value(a.user)) return Usage();
    } else if (arg == "--ccsid") {
      if (!value(ccsid)) return Usage();
      a.ccsid = static_cast<uint32_t>(std::strtoul(ccsid.c_str(), nullptr, 10));
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      a.texts.push_back(arg);
    }
  }
  if (const char* p = std::getenv("QX_TRANSFER_PASSWORD")) {
    a.password = p;
  } else {
    // Only the first line of standard input is read; it is empty when input has ended.
    std::getline(std::cin, a.password);
  }
  std::filesystem::path windir;
  if (!port.empty()) {
    // A fresh directory is made so that the ROUTER.INI written below maps only this system to the
    // local port; QX400_WINDIR is overwritten so that this is the Windows directory used.
    char pattern[] = "/tmp/transfer_client.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    windir = pattern;
    std::ofstream(windir / "ROUTER.INI") << "[Locations]\n"
                                         << a.system << "=127.0.0.1:" << port << "\n";
    setenv("QX400_WINDIR", windir.c_str(), 1);
  }
  if (a.texts.empty())
    a.texts = {"SELECT * FROM QIWS/QCUSTCDT", "EXTRACT TABLES ",
               "EXTRACT TABLES QIWS/",        "EXTRACT COLUMNS QIWS/QCUSTCDT",
               "EXTRACT TABLES(AUT) QIWS/",   "SELECT DBL FROM TESTLIB/ALLTYPES"};
  for (const std::string& text : a.texts) RunOne(a, text);
  int32_t none = -1;
  // The conversation is ended once after all requests, with a handle of -1, and the private
  // directory is removed afterwards.
  STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
  if (!windir.empty()) std::filesystem::remove_all(windir);
  return 0;
}
