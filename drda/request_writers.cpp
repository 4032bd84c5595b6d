// The request writers: every command the library sends, built in the
// connection's buffer with back-patched lengths, and the sends.
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "drda/result_codes.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/big_endian.h"
#include "platform/text_case.h"

namespace qx::drda {

namespace {

// Handed to SendData as its argument on every send.
constexpr uint16_t kSendPiece = 512;
// Width the RDB, collection and package names are padded to in the package name objects;
// StoreConnectSettings also pads the RDB name to it with spaces, and WriteACCRDB cuts RDBNAM to
// it.
constexpr size_t kNameWidth = 18;
// EBCDIC space, used for name padding and as the single byte sent for an empty non-null CHAR
// parameter.
constexpr uint8_t kEbcdicBlank = 0x40;
// The one byte an empty DECIMAL parameter is sent as.
constexpr uint8_t kEmptyDecimal = 0x00;

// String ids of the library's own identification texts.
constexpr unsigned kTextServerClass = 1;
// kTextProductId is sent as PRDID in ACCRDB; kTextExternalName starts the EXTNAM of EXCSAT.
constexpr unsigned kTextProductId = 3;
constexpr unsigned kTextExternalName = 4;

using qx::platform::Upper;

// Builds objects and DSSs with their starts kept on a stack. One longer than
// the plain 15-bit length can say goes in the long form the data stream has
// for it: an object with an extended length, a DSS segmented.
class ObjectWriter {
 public:
  explicit ObjectWriter(CDDMBuffer& b) : b_(b) {}
  // Pushes the start that BeginObject returns so the matching End can back-patch the length once
  // the body is written. Calls must nest, last opened first closed, and each writer closes only
  // what it opened, so a helper that makes its own writer must finish inside the caller's open
  // object.
  void Begin(uint16_t codePoint) {
    starts_.push_back({b_.BeginObject(), false});
    b_.WriteShort(codePoint);
  }
  // Closes the innermost open entry: a DSS through EndDss, anything else through EndLongObject,
  // which takes the long form when the body outgrew a 15-bit length.
  void End() {
    const Open open = starts_.back();
    starts_.pop_back();
    open.dss ? b_.EndDss(open.start) : b_.EndLongObject(open.start);
  }
  // Helpers for a whole object holding one value: Short writes two bytes, Byte one, String the
  // text through WriteString, Empty only the header.
  void Short(uint16_t codePoint, uint16_t value) {
    Begin(codePoint);
    b_.WriteShort(value);
    End();
  }
  void Byte(uint16_t codePoint, uint8_t value) {
    Begin(codePoint);
    b_.WriteByte(value);
    End();
  }
  void String(uint16_t codePoint, const std::string& text) {
    Begin(codePoint);
    b_.WriteString(text.c_str());
    End();
  }
  void Empty(uint16_t codePoint) {
    Begin(codePoint);
    End();
  }
  // A DSS: length, 0xD0, format, correlator.
  void BeginDss(uint8_t format, uint16_t correlator) {
    // Marked as a DSS so End finishes it with EndDss; the header is the reserved length, the DSS
    // id byte, the format byte and the two-byte correlator.
    starts_.push_back({b_.BeginObject(), true});
    b_.WriteByte(cp::kDssId);
    b_.WriteByte(format);
    b_.WriteShort(correlator);
  }
  CDDMBuffer& Buffer() { return b_; }

 private:
  // One open entry: where its length field starts and whether End must close it as a DSS.
  struct Open {
    uint32_t start;
    bool dss;
  };
  CDDMBuffer& b_;
  std::vector<Open> starts_;
};

// A name written whole, followed by EBCDIC blanks up to 18 characters.
void WritePaddedName(CDDMBuffer& b, const std::string& name, size_t width) {
  b.WriteString(name.c_str());
  // Padding counts the characters of name, so a name at or beyond width gets none; the consistency
  // token is padded to 8 instead of 18.
  for (size_t i = name.size(); i < width; ++i) b.WriteByte(kEbcdicBlank);
}

}  // namespace

// True only when a commit was asked for and the isolation level is not ISOLVLNC; callers then
// chain an RDBCMM behind the command.
bool CDRDAEngine::CommitsInChain(const CDRDAConnection& connection, bool commit) {
  return commit && connection.isolation_level != cp::ISOLVLNC;
}

// Copies the caller's settings into the connection, upper-casing the names; the request writers
// read these fields later, so it must run before BuildConnect.
void CDRDAEngine::StoreConnectSettings(CDRDAConnection& connection, const ConnectSettings& s) {
  std::string rdb = Upper(s.rdb_name);
  // Pads with ASCII spaces to 18, so "sample" becomes SAMPLE plus 12 spaces; a name of 18 or more
  // is kept whole.
  if (rdb.size() < kNameWidth) rdb.append(kNameWidth - rdb.size(), ' ');
  connection.rdb_name = rdb;
  connection.collection = Upper(s.collection);
  connection.package = Upper(s.package);
  connection.typdef_name = Upper(s.typdef_name);
  connection.host_ccsid = s.ccsid;
  // Commit levels 1 to 4 pick ALL, CHG, CS and RR; 0, negatives and anything above 4 fall to
  // ISOLVLNC, which turns off chained commits and adds an RDBCMM to the end of a bind.
  switch (s.commit_level) {
    case 1:
      connection.isolation_level = cp::ISOLVLALL;
      break;
    case 2:
      connection.isolation_level = cp::ISOLVLCHG;
      break;
    case 3:
      connection.isolation_level = cp::ISOLVLCS;
      break;
    case 4:
      connection.isolation_level = cp::ISOLVLRR;
      break;
    default:
      connection.isolation_level = cp::ISOLVLNC;
      break;
  }
  connection.update_allowed = s.allow_update;
  // The delimiters and formats are fixed values, not taken from the settings; ACCRDB and BGNBND
  // send them.
  connection.decimal_delimiter = cp::kDecimalDelimiterValue;
  connection.string_delimiter = cp::kStringDelimiterValue;
  connection.date_format = cp::kDateFormatValue;
  connection.time_format = cp::kTimeFormatValue;
}

// Package name plus consistency token, the form BGNBND and ENDBND carry: the same four fields as
// PKGNAMCSN without the section number.
void CDRDAEngine::WritePKGNAMCT(CDRDAConnection& c) {
  ObjectWriter w(c);
  w.Begin(cp::PKGNAMCT);
  // The RDB name was padded when stored; a longer one goes whole.
  WritePaddedName(c, c.rdb_name, kNameWidth);
  WritePaddedName(c, c.collection, kNameWidth);
  WritePaddedName(c, c.package, kNameWidth);
  WritePaddedName(c, Upper(kConsistencyToken), 8);
  w.End();
}

void CDRDAEngine::WritePKGNAMCSN(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::PKGNAMCSN);
  WritePaddedName(c, c.rdb_name, kNameWidth);
  WritePaddedName(c, c.collection, kNameWidth);
  WritePaddedName(c, c.package, kNameWidth);
  WritePaddedName(c, Upper(kConsistencyToken), 8);
  // Two-byte section number; the senders pass a cursor number here, so it names the statement's
  // section.
  c.WriteShort(section);
  w.End();
}

void CDRDAEngine::WriteSQLSTT(CDRDAConnection& c, const std::string& text) {
  // The text goes whole, however long: the object takes an extended length
  // and its DSS is segmented where they pass 32,767 bytes, and the host
  // answers a text longer than it takes with its own error.
  if (text.size() > UINT32_MAX - 64) throw CDRDAException(kDrdaObjectTooLong);
  ObjectWriter w(c);
  w.Begin(cp::SQLSTT);
  // A long length field inside the object, back-patched by EndLongLength once all the text is
  // written.
  uint32_t at = c.BeginLongLength();
  std::vector<char> copy(text.begin(), text.end());
  for (size_t done = 0; done < copy.size();) {
    // The count is cut to 16 bits, so the text goes in pieces: 70,000 bytes go as 65,535 and then
    // 4,465.
    const auto piece = static_cast<uint16_t>(std::min<size_t>(copy.size() - done, UINT16_MAX));
    c.WriteText(copy.data() + done, piece);
    done += piece;
  }
  c.EndLongLength(at);
  w.End();
}

void CDRDAEngine::WriteEXCSAT(CDRDAConnection& c, const std::string& serverName,
                              uint32_t processId) {
  ObjectWriter w(c);
  w.Begin(cp::EXCSAT);
  w.Begin(cp::EXTNAM);
  c.WriteString(LibraryText(kTextExternalName).c_str());
  c.WriteString(".");
  // Only the low 16 bits of the process id go, as two binary bytes: process 70000 is sent as 4464.
  c.WriteShort(static_cast<uint16_t>(processId));
  w.End();
  w.Begin(cp::MGRLVLLS);
  // Each entry is a manager code point and its level, all at level 3.
  const uint16_t managers[][2] = {{cp::AGENT, 3}, {cp::CMNAPPC, 3}, {cp::RDB, 3}, {cp::SQLAM, 3}};
  for (const auto& m : managers) {
    c.WriteShort(m[0]);
    c.WriteShort(m[1]);
  }
  w.End();
  w.String(cp::SRVCLSNM, LibraryText(kTextServerClass));
  // An empty server name is replaced by a fixed default.
  w.String(cp::SRVNAM, serverName.empty() ? std::string("ODBC_Client") : serverName);
  w.End();
}

void CDRDAEngine::WriteACCRDB(CDRDAConnection& c) {
  ObjectWriter w(c);
  w.Begin(cp::ACCRDB);
  // The stored name is padded to at least 18; RDBNAM takes at most the first 18, so a longer name
  // is cut here though the package name objects send it whole.
  w.String(cp::RDBNAM, c.rdb_name.substr(0, kNameWidth));
  w.Short(cp::RDBACCCL, cp::SQLAM);
  w.String(cp::TYPDEFNAM, c.typdef_name);
  w.Begin(cp::TYPDEFOVR);
  // TYPDEFOVR carries the single-byte CCSID from the settings.
  w.Short(cp::CCSIDSBC, c.host_ccsid);
  w.End();
  // Any non-zero update_allowed sends kTrue.
  w.Byte(cp::RDBALWUPD, c.update_allowed != 0 ? cp::kTrue : cp::kFalse);
  w.String(cp::PRDID, LibraryText(kTextProductId));
  w.Short(cp::STTDECDEL, c.decimal_delimiter);
  w.Short(cp::STTSTRDEL, c.string_delimiter);
  w.Byte(cp::TRGDFTRT, cp::kTrue);
  w.End();
}

void CDRDAEngine::WritePRPSQLSTT(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::PRPSQLSTT);
  WritePKGNAMCSN(c, section);
  // Asks the host to return the SQLDA of the prepared statement.
  w.Byte(cp::RTNSQLDA, cp::kTrue);
  w.End();
}

void CDRDAEngine::WriteBGNBND(CDRDAConnection& c) {
  ObjectWriter w(c);
  w.Begin(cp::BGNBND);
  WritePKGNAMCT(c);
  w.Short(cp::BNDCRTCTL, cp::kBindCreateControlValue);
  w.String(cp::DFTRDBCOL, c.collection);
  w.Short(cp::PKGATHOPT, cp::kPackageAuthorityOptionValue);
  w.Begin(cp::PKGDFTCC);
  w.Short(cp::CCSIDSBC, c.host_ccsid);
  w.End();
  std::string product = Upper(c.server_product_id);
  // Compared upper-cased, so the product id matches in any letter case; for these two ids the
  // package isolation goes as ISOLVLCHG whatever the connection's level.
  bool oldRelease = product == "QSQ02010" || product == "QSQ02020";
  w.Short(cp::PKGISOLVL, oldRelease ? cp::ISOLVLCHG : c.isolation_level);
  w.Short(cp::PKGRPLOPT, cp::kPackageReplaceOptionValue);
  w.Short(cp::QRYBLKCTL, cp::kQueryBlockControlValue);
  w.Short(cp::STTDATFMT, c.date_format);
  w.Short(cp::STTDECDEL, c.decimal_delimiter);
  w.Short(cp::STTSTRDEL, c.string_delimiter);
  w.Short(cp::STTTIMFMT, c.time_format);
  w.String(cp::TITLE, "Zor Software Package");
  w.End();
}

void CDRDAEngine::WriteBNDSQLSTT(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::BNDSQLSTT);
  WritePKGNAMCSN(c, section);
  w.End();
}

void CDRDAEngine::WriteENDBND(CDRDAConnection& c) {
  ObjectWriter w(c);
  w.Begin(cp::ENDBND);
  WritePKGNAMCT(c);
  // Ten sections: bind pieces 1 to 10 each bind one DECLARE statement into sections 1 to 10.
  w.Short(cp::MAXSCTNBR, 10);
  w.End();
}

// Commit and rollback are bare objects with no parameters.
void CDRDAEngine::WriteRDBCMM(CDRDAConnection& c) { ObjectWriter(c).Empty(cp::RDBCMM); }
void CDRDAEngine::WriteRDBRLLBCK(CDRDAConnection& c) { ObjectWriter(c).Empty(cp::RDBRLLBCK); }

void CDRDAEngine::WriteEXCSQLSTT(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::EXCSQLSTT);
  WritePKGNAMCSN(c, section);
  w.End();
}

void CDRDAEngine::WriteEXCSQLIMM(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::EXCSQLIMM);
  WritePKGNAMCSN(c, section);
  w.End();
}

// OPNQRY and CNTQRY share this shape: the command, its package name and section, and QRYBLKSZ
// holding the connection's buffer_length written with WriteLong.
void CDRDAEngine::WriteQueryCommand(CDRDAConnection& c, uint16_t codePoint, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(codePoint);
  WritePKGNAMCSN(c, section);
  w.Begin(cp::QRYBLKSZ);
  c.WriteLong(c.buffer_length);
  w.End();
  w.End();
}

void CDRDAEngine::WriteOPNQRY(CDRDAConnection& c, uint16_t section) {
  WriteQueryCommand(c, cp::OPNQRY, section);
}
void CDRDAEngine::WriteCNTQRY(CDRDAConnection& c, uint16_t section) {
  WriteQueryCommand(c, cp::CNTQRY, section);
}

void CDRDAEngine::WriteCLSQRY(CDRDAConnection& c, uint16_t section) {
  ObjectWriter w(c);
  w.Begin(cp::CLSQRY);
  WritePKGNAMCSN(c, section);
  w.End();
}

namespace {

// The wire form of each parameter type: FD:OCA type byte and how the value
// goes out.
enum class ValueForm {
  kChar,
  kVarchar,
  kDecimal,
  kInt32,
  kReal,
  kInt16,
  kDouble,
  kDate,
  kTime,
  kTimestamp
};

// One row of the table below: an SQL type code, the FD:OCA type byte sent for it in the
// descriptor, and the shape of its value.
struct ParameterForm {
  int16_t sql_type;
  uint8_t type_byte;
  ValueForm form;
};

// Several type codes share a form: 12, -1, -3 and -4 all go as kVarchar with type byte 0x33. Codes
// not listed are refused by WriteSQLDTA before anything is written.
constexpr ParameterForm kParameterForms[] = {
    {1, 0x31, ValueForm::kChar},     {-2, 0x31, ValueForm::kChar},
    {12, 0x33, ValueForm::kVarchar}, {-1, 0x33, ValueForm::kVarchar},
    {-3, 0x33, ValueForm::kVarchar}, {-4, 0x33, ValueForm::kVarchar},
    {3, 0x0F, ValueForm::kDecimal},  {4, 0x03, ValueForm::kInt32},
    {7, 0x0D, ValueForm::kReal},     {5, 0x05, ValueForm::kInt16},
    {-7, 0x05, ValueForm::kInt16},   {-6, 0x05, ValueForm::kInt16},
    {6, 0x0B, ValueForm::kDouble},   {8, 0x0B, ValueForm::kDouble},
    {-5, 0x0B, ValueForm::kDouble},  {9, 0x21, ValueForm::kDate},
    {10, 0x23, ValueForm::kTime},    {11, 0x25, ValueForm::kTimestamp},
};

// Linear search: the first row with the code wins, and null comes back when no row has it.
const ParameterForm* FormOf(int16_t sqlType) {
  for (const ParameterForm& f : kParameterForms)
    if (f.sql_type == sqlType) return &f;
  return nullptr;
}

// Character values go through WriteText from a copy of count bytes taken at value; DECIMAL values
// go through WriteBytes instead.
void WriteConverted(CDDMBuffer& b, const void* value, uint16_t count) {
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(value),
                            static_cast<const uint8_t*>(value) + count);
  b.WriteText(copy.data(), count);
}

}  // namespace

// Builds SQLDTA as an FDODSC describing each parameter and then an FDODTA with their values in the
// same order, both nested in the SQLDTA object; parameters must point at count entries.
void CDRDAEngine::WriteSQLDTA(CDRDAConnection& c, const DRDAParameter* parameters, uint16_t count) {
  // Refuse what cannot be described before a byte is written.
  for (uint16_t i = 0; i < count; ++i) {
    const DRDAParameter& p = parameters[i];
    if (FormOf(p.sqlType) == nullptr) throw CDRDAException(kDrdaUnsupportedParameter);
    // A parameter that is not null must supply a value pointer, since its bytes are read below.
    if (p.nullFlag == 0 && p.value == nullptr) throw CDRDAException(kDrdaUnsupportedParameter);
  }
  ObjectWriter w(c);
  w.Begin(cp::SQLDTA);
  w.Begin(cp::FDODSC);
  // The data group's columns, 84 to a triplet: the first triplet names the
  // group, each further one continues it.
  for (uint16_t first = 0; first < count; first += fdoca::kEntriesPerTriplet) {
    // Up to kEntriesPerTriplet columns go in each triplet: with 100 parameters and 84 a triplet,
    // the group triplet holds 84 and a continuation holds 16.
    uint16_t n =
        std::min<uint16_t>(fdoca::kEntriesPerTriplet, static_cast<uint16_t>(count - first));
    // One length byte: the triplet header plus one entry length per column.
    c.WriteByte(static_cast<uint8_t>(fdoca::kTripletHeaderLength + fdoca::kEntryLength * n));
    if (first == 0) {
      c.WriteByte(fdoca::kGroupTriplet);
      c.WriteByte(fdoca::kDataGroupId);
    } else {
      c.WriteByte(fdoca::kContinuationTriplet);
      c.WriteByte(fdoca::kNoLocalId);
    }
    for (uint16_t i = first; i < first + n; ++i) {
      const DRDAParameter& p = parameters[i];
      const ParameterForm& f = *FormOf(p.sqlType);
      // A null or zero-length value is described with length 1, matching the one byte sent for an
      // empty CHAR or DECIMAL value.
      bool empty = p.nullFlag != 0 || p.length == 0;
      c.WriteByte(f.type_byte);
      switch (f.form) {
        case ValueForm::kChar:
        case ValueForm::kVarchar:
          c.WriteShort(empty ? 1 : p.length);
          break;
        case ValueForm::kDecimal:
          if (empty) {
            c.WriteShort(1);
          } else {
            // A DECIMAL with a value is described by its precision and scale bytes instead of a
            // length.
            c.WriteByte(p.precision);
            c.WriteByte(p.scale);
          }
          break;
        case ValueForm::kInt32:
        case ValueForm::kReal:
          // The fixed-width forms are described by the byte counts copied for them below: 4, 2, 8,
          // 10, 8 and 26.
          c.WriteShort(4);
          break;
        case ValueForm::kInt16:
          c.WriteShort(2);
          break;
        case ValueForm::kDouble:
          c.WriteShort(8);
          break;
        case ValueForm::kDate:
          c.WriteShort(10);
          break;
        case ValueForm::kTime:
          c.WriteShort(8);
          break;
        case ValueForm::kTimestamp:
          c.WriteShort(26);
          break;
      }
    }
  }
  // The parameter row: one occurrence of the data group.
  c.WriteByte(fdoca::kParameterRowLayoutLength);
  // The row layout points at kDataGroupId, the id the first group triplet gave.
  c.WriteByte(fdoca::kRowLayoutTriplet);
  c.WriteByte(fdoca::kParameterRowId);
  c.WriteByte(fdoca::kDataGroupId);
  c.WriteShort(fdoca::kOneOccurrence);
  w.End();

  w.Begin(cp::FDODTA);
  c.WriteByte(fdoca::kIndicatorPresent);  // the data group
  for (uint16_t i = 0; i < count; ++i) {
    const DRDAParameter& p = parameters[i];
    // A null parameter sends only its null indicator, with no value bytes.
    if (p.nullFlag != 0) {
      c.WriteByte(fdoca::kIndicatorNull);
      continue;
    }
    c.WriteByte(fdoca::kIndicatorPresent);
    const ParameterForm& f = *FormOf(p.sqlType);
    switch (f.form) {
      case ValueForm::kChar:
        // An empty non-null CHAR sends one EBCDIC blank, so its value matches the length 1 in the
        // descriptor.
        if (p.length == 0) {
          c.WriteByte(kEbcdicBlank);
        } else {
          WriteConverted(c, p.value, p.length);
        }
        break;
      case ValueForm::kVarchar:
        // VARCHAR values carry their own two-byte length ahead of the bytes.
        c.WriteShort(p.length);
        WriteConverted(c, p.value, p.length);
        break;
      case ValueForm::kDecimal:
        // DECIMAL bytes go as given; an empty one sends a single zero byte.
        if (p.length == 0) {
          c.WriteByte(kEmptyDecimal);
        } else {
          c.WriteBytes(p.value, p.length);
        }
        break;
      case ValueForm::kInt32: {
        int32_t v;
        // memcpy reads the native value with no alignment needed; p.value must hold as many bytes
        // as the form's width, 4 here, 2 for kInt16 and 8 for kDouble, whatever length says.
        std::memcpy(&v, p.value, 4);
        c.WriteLong(static_cast<uint32_t>(v));
        break;
      }
      case ValueForm::kReal: {
        uint32_t v;
        std::memcpy(&v, p.value, 4);
        c.WriteLong(v);
        break;
      }
      case ValueForm::kInt16: {
        int16_t v;
        std::memcpy(&v, p.value, 2);
        c.WriteShort(static_cast<uint16_t>(v));
        break;
      }
      case ValueForm::kDouble: {
        uint64_t v;
        std::memcpy(&v, p.value, 8);
        c.WriteLongLong(v);
        break;
      }
      // Date, time and timestamp always read 10, 8 and 26 bytes from value, so shorter text must
      // be padded by the caller.
      case ValueForm::kDate:
        WriteConverted(c, p.value, 10);
        break;
      case ValueForm::kTime:
        WriteConverted(c, p.value, 8);
        break;
      case ValueForm::kTimestamp:
        WriteConverted(c, p.value, 26);
        break;
    }
  }
  w.End();
  w.End();
}

// --- whole requests ---

void CDRDAEngine::BuildConnect(CDRDAConnection& c, const std::string& serverName,
                               uint32_t processId) {
  // command_error records how far building got: kStepConnectBuild until all four DSSs are in the
  // buffer, then kStepConnectBuilt.
  live_.command_error = kStepConnectBuild;
  c.Clear();
  ObjectWriter w(c);
  // EXCSAT and ACCRDB go chained under correlators 1 and 2; PRPSQLSTT for section 2 and its SQLSTT
  // share correlator 3, the text in an object DSS that ends the request.
  w.BeginDss(cp::kFormatRequestChained, 1);
  WriteEXCSAT(c, serverName, processId);
  w.End();
  w.BeginDss(cp::kFormatRequestChained, 2);
  WriteACCRDB(c);
  w.End();
  w.BeginDss(cp::kFormatRequestSameCorrelator, 3);
  WritePRPSQLSTT(c, 2);
  w.End();
  w.BeginDss(cp::kFormatObjectLast, 3);
  WriteSQLSTT(c, "DECLARE CUR2 CURSOR FOR C2");
  w.End();
  live_.command_error = kStepConnectBuilt;
}

// One send's worth of the bind, chosen by piece: 0 begins it, 1 to 10 bind one statement each,
// above 10 ends it. Each call clears the buffer, so SendBind sends pieces one at a time.
void CDRDAEngine::BuildBindPiece(CDRDAConnection& c, int piece) {
  c.Clear();
  ObjectWriter w(c);
  if (piece == 0) {
    live_.command_error = kStepBindBegin;
    w.BeginDss(cp::kFormatRequestChained, 1);
    WriteBGNBND(c);
    w.End();
  } else if (piece <= 10) {
    live_.command_error = kStepBindStatements;
    uint16_t n = static_cast<uint16_t>(piece);
    // The correlator is the piece plus one, since 1 went to BGNBND: piece 4 binds section 4 under
    // correlator 5 with "DECLARE CUR4 CURSOR FOR C4".
    w.BeginDss(cp::kFormatRequestSameCorrelator, static_cast<uint16_t>(n + 1));
    WriteBNDSQLSTT(c, n);
    w.End();
    // The object DSS is left chained, so NoteRequestChain keeps one chain open across the sends
    // from BGNBND to ENDBND.
    w.BeginDss(cp::kFormatObjectChained, static_cast<uint16_t>(n + 1));
    char text[64];
    std::snprintf(text, sizeof text, "DECLARE CUR%d CURSOR FOR C%d", piece, piece);
    WriteSQLSTT(c, text);
    w.End();
  } else {
    live_.command_error = kStepBindEnd;
    // Without commit control the ENDBND is chained to an RDBCMM under correlator 13; otherwise it
    // ends the request by itself.
    bool noCommitControl = c.isolation_level == cp::ISOLVLNC;
    w.BeginDss(noCommitControl ? cp::kFormatRequestChained : cp::kFormatRequestLast, 12);
    WriteENDBND(c);
    w.End();
    if (noCommitControl) {
      live_.command_error = kStepBindCommit;
      w.BeginDss(cp::kFormatRequestLast, 13);
      WriteRDBCMM(c);
      w.End();
    }
  }
}

// Prepares text into the given section; the PRPSQLSTT and its SQLSTT object share correlator 1.
void CDRDAEngine::BuildPrepare(CDRDAConnection& c, const std::string& text, uint16_t section) {
  live_.command_error = kStepPrepareCommand;
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestSameCorrelator, 1);
  WritePRPSQLSTT(c, section);
  w.End();
  // Set before the text is written, so a throw from WriteSQLSTT leaves this step recorded.
  live_.command_error = kStepPrepareText;
  w.BeginDss(cp::kFormatObjectLast, 1);
  WriteSQLSTT(c, text);
  w.End();
}

// kind 1 executes the statement with EXCSQLSTT; any other kind opens a query with OPNQRY, and only
// an execute can chain a commit.
void CDRDAEngine::BuildOpenOrExecute(CDRDAConnection& c, uint16_t section, bool commit, int kind,
                                     const DRDAParameter* parameters, uint16_t count,
                                     bool withData) {
  bool chainCommit = kind == 1 && CommitsInChain(c, commit);
  c.Clear();
  ObjectWriter w(c);
  // Parameter data follows the command under the same correlator 1; the SQLDTA DSS stays chained
  // when a commit follows.
  if (withData) {
    w.BeginDss(cp::kFormatRequestSameCorrelator, 1);
    kind == 1 ? WriteEXCSQLSTT(c, section) : WriteOPNQRY(c, section);
    w.End();
    w.BeginDss(chainCommit ? cp::kFormatObjectChained : cp::kFormatObjectLast, 1);
    WriteSQLDTA(c, parameters, count);
    w.End();
  } else if (kind == 1) {
    w.BeginDss(chainCommit ? cp::kFormatRequestChained : cp::kFormatRequestLast, 1);
    WriteEXCSQLSTT(c, section);
    w.End();
  } else {
    // An open without data always ends the request.
    w.BeginDss(cp::kFormatRequestLast, 1);
    WriteOPNQRY(c, section);
    w.End();
  }
  // The commit takes correlator 2 and ends the request, so an execute with data and a commit goes
  // out as three DSSs under correlators 1, 1 and 2.
  if (chainCommit) {
    w.BeginDss(cp::kFormatRequestLast, 2);
    WriteRDBCMM(c);
    w.End();
  }
}

// EXCSQLIMM with its text in an object DSS under correlator 1, and an RDBCMM under correlator 2
// when CommitsInChain holds.
void CDRDAEngine::BuildExecuteImmediate(CDRDAConnection& c, const std::string& text,
                                        uint16_t section, bool commit) {
  bool chainCommit = CommitsInChain(c, commit);
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestSameCorrelator, 1);
  WriteEXCSQLIMM(c, section);
  w.End();
  w.BeginDss(chainCommit ? cp::kFormatObjectChained : cp::kFormatObjectLast, 1);
  WriteSQLSTT(c, text);
  w.End();
  if (chainCommit) {
    w.BeginDss(cp::kFormatRequestLast, 2);
    WriteRDBCMM(c);
    w.End();
  }
}

// Close, commit, rollback and continue each go as a single request DSS under correlator 1 that
// ends the request.
void CDRDAEngine::BuildCloseQuery(CDRDAConnection& c, uint16_t section) {
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestLast, 1);
  WriteCLSQRY(c, section);
  w.End();
}

void CDRDAEngine::BuildCommit(CDRDAConnection& c) {
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestLast, 1);
  WriteRDBCMM(c);
  w.End();
}

void CDRDAEngine::BuildRollback(CDRDAConnection& c) {
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestLast, 1);
  WriteRDBRLLBCK(c);
  w.End();
}

void CDRDAEngine::BuildContinueQuery(CDRDAConnection& c, uint16_t section) {
  c.Clear();
  ObjectWriter w(c);
  w.BeginDss(cp::kFormatRequestLast, 1);
  WriteCNTQRY(c, section);
  w.End();
}

// --- sends ---

namespace {

// Notes the correlators of the DSSs about to go out, and the command each
// request DSS carries: a chain starts with the first DSS after one that
// ended a chain, and its reply may carry only them, each DSS answering the
// command of its correlator.
void NoteRequestChain(CDRDAConnection& c) {
  // Walks the buffer from offset 0 DSS by DSS, reading each header's length at bytes 0-1, format
  // at byte 3 and correlator at bytes 4-5.
  const uint8_t* p = c.GetData();
  for (uint32_t at = 0; at + cp::kDssHeaderLength <= c.DataEnd();) {
    uint16_t length = platform::LoadBE16(p + at);
    uint16_t correlator = platform::LoadBE16(p + at + 4);
    // Only a new chain resets the notes; while the last DSS of an earlier send was chained, the
    // range and commands carry on, so the bind's twelve sends add to one chain.
    if (!c.chain_open) {
      c.chain_first_correlator = correlator;
      c.chain_last_correlator = correlator;
      c.chain_commands.fill(0);
    }
    const bool request = (p[at + 3] & cp::kDssTypeMask) == cp::kDssTypeRequest;
    // The command code point is the last two bytes of the first object header after the DSS
    // header; it is stored only if that lies in the buffer and the correlator fits chain_commands.
    const uint32_t command = at + cp::kDssHeaderLength + cp::kObjectHeaderLength;
    if (request && command <= c.DataEnd() && correlator <= CDRDAConnection::kMostChainCorrelator)
      c.chain_commands[correlator] = platform::LoadBE16(p + command - 2);
    // For the connect request the range becomes 1 to 3.
    c.chain_first_correlator = std::min(c.chain_first_correlator, correlator);
    c.chain_last_correlator = std::max(c.chain_last_correlator, correlator);
    // After the loop this holds the chained bit of the last DSS walked.
    c.chain_open = (p[at + 3] & cp::kDssChained) != 0;
    // A segmented DSS goes on in continuations behind its first piece.
    const bool segmented = (length & cp::kSegmentedLength) != 0;
    // With the flag cleared, length is the first piece's size, header included.
    length &= static_cast<uint16_t>(~cp::kSegmentedLength);
    assert(length >= cp::kDssHeaderLength);  // the writers never build less
    // A short length would never move at forward, so the walk stops instead of looping.
    if (length < cp::kDssHeaderLength) break;
    at += length;
    // Each continuation starts with its own two-byte length, flagged while more follow; at steps
    // over them until one clears the flag or the buffer ends.
    for (bool more = segmented; more && at + 2 <= c.DataEnd();) {
      const uint16_t piece = platform::LoadBE16(p + at);
      more = (piece & cp::kSegmentedLength) != 0;
      const uint16_t size = piece & static_cast<uint16_t>(~cp::kSegmentedLength);
      assert(size >= 2);
      if (size < 2) return;
      at += size;
    }
  }
}

}  // namespace

// Every send goes through here: an optional trace dump of the buffer, the chain notes, then
// SendData.
void CDRDAEngine::Send(CDRDAConnection& c) {
  if (CDRDAStreamTracer* tracer = StreamTracer())
    tracer->DumpBuffer("SendDataDRDA Buffer", c, nullptr);
  // Runs after the request was built and before SendData, so the notes describe the bytes about to
  // go out.
  NoteRequestChain(c);
  c.SendData(kSendPiece);
}

void CDRDAEngine::SendConnect(CDRDAConnection& c, const ConnectSettings& settings,
                              const std::string& serverName) {
  // Settings are stored before BuildConnect, which reads rdb_name, the isolation level and the
  // rest from the connection.
  live_.command_error = kStepConnectBuild;
  StoreConnectSettings(c, settings);
  BuildConnect(c, serverName, CurrentProcessIdForRequests());
  Send(c);
}

// Twelve sends: piece 0 BGNBND, pieces 1 to 10 one statement each, piece 11 ENDBND; nothing is
// read between them here.
void CDRDAEngine::SendBind(CDRDAConnection& c) {
  for (int piece = 0; piece <= 11; ++piece) {
    BuildBindPiece(c, piece);
    Send(c);
  }
}

uint16_t CDRDAEngine::SendPrepare(CDRDAConnection& c, const std::string& text,
                                  uint16_t* cursorOut) {
  live_.command_error = kStepPrepareCommand;
  // The cursor number doubles as the section the statement is prepared into and becomes
  // current_cursor; it is returned and also stored through cursorOut when given.
  uint16_t number = c.AllocateCursor();
  if (cursorOut != nullptr) *cursorOut = number;
  c.current_cursor = number;
  BuildPrepare(c, text, number);
  live_.command_error = kStepPrepareSend;
  Send(c);
  return number;
}

void CDRDAEngine::SendOpenOrExecute(CDRDAConnection& c, uint16_t cursorNumber, bool commit,
                                    int kind) {
  // The cursor is checked before the buffer is cleared and rebuilt.
  RequireCursor(c, cursorNumber);
  BuildOpenOrExecute(c, cursorNumber, commit, kind, nullptr, 0, false);
  Send(c);
}

void CDRDAEngine::SendOpenOrExecuteWithData(CDRDAConnection& c, uint16_t cursorNumber, bool commit,
                                            int kind, const DRDAParameter* parameters,
                                            uint16_t count) {
  RequireCursor(c, cursorNumber);
  BuildOpenOrExecute(c, cursorNumber, commit, kind, parameters, count, true);
  Send(c);
}

uint16_t CDRDAEngine::SendExecuteImmediate(CDRDAConnection& c, const std::string& text,
                                           bool commit) {
  // The new cursor number is the section for the statement, as in SendPrepare.
  uint16_t number = c.AllocateCursor();
  c.current_cursor = number;
  try {
    BuildExecuteImmediate(c, text, number, commit);
    Send(c);
  } catch (...) {
    // A build or send that throws releases the cursor number before the exception goes on, so a
    // failed request doesn't keep one.
    c.FreeCursor(number);
    throw;
  }
  return number;
}

void CDRDAEngine::SendCloseQuery(CDRDAConnection& c, uint16_t cursorNumber) {
  BuildCloseQuery(c, cursorNumber);
  Send(c);
}

void CDRDAEngine::SendCommit(CDRDAConnection& c) {
  BuildCommit(c);
  Send(c);
}

void CDRDAEngine::SendRollback(CDRDAConnection& c) {
  BuildRollback(c);
  Send(c);
}

void CDRDAEngine::SendContinueQuery(CDRDAConnection& c, uint16_t cursorNumber) {
  BuildContinueQuery(c, cursorNumber);
  Send(c);
}

}  // namespace qx::drda
