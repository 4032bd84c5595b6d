// The data-stream trace: every DDM buffer sent and every reply received, DSS by DSS.
#include "drda/trace/stream_tracer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "drda/ddm/code_points.h"
#include "drda/ddm/records.h"
#include "platform/big_endian.h"

namespace qx::drda {
namespace {

// Width of every name field in the trace; NameField pads shorter names with blanks and cuts longer
// ones to this width.
constexpr size_t kNameField = 15;
// Indent written before the statement text of an SQLSTT object.
constexpr char kTwentyBlanks[] = "                    ";

// Pairs a code point with the name written for it at the start of a DSS line.
struct ObjectName {
  uint16_t code_point;
  const char* name;
};

// Names written for the first object of each DSS.
constexpr ObjectName kObjectNames[] = {
    {cp::EXCSAT, "EXCSAT"},       {0x1253, "OBJNSPRM"},         {cp::EXCSATRD, "EXCSATRD"},
    {cp::ACCRDB, "ACCRDB"},       {cp::BGNBND, "BGNBND"},       {cp::BNDSQLSTT, "BNDSQLSTT"},
    {cp::CLSQRY, "CLSQRY"},       {cp::CNTQRY, "CNTQRY"},       {cp::ENDBND, "ENDBND"},
    {cp::EXCSQLIMM, "EXCSQLIMM"}, {cp::EXCSQLSTT, "EXCSQLSTT"}, {cp::OPNQRY, "OPNQRY"},
    {cp::PRPSQLSTT, "PRPSQLSTT"}, {cp::RDBCMM, "RDBCMM"},       {cp::ACCRDBRM, "ACCRDBRM"},
    {cp::OPNQRYRM, "OPNQRYRM"},   {0x220A, "DSCINVRM"},         {cp::ENDQRYRM, "ENDQRYRM"},
    {cp::ENDUOWRM, "ENDUOWRM"},   {cp::SQLERRRM, "SQLERRRM"},   {cp::SQLCARD, "SQLCARD"},
    {cp::SQLDARD, "SQLDARD"},     {cp::SQLDTA, "SQLDTA"},       {cp::SQLSTT, "SQLSTT"},
    {cp::QRYDSC, "QRYDSC"},       {cp::QRYDTA, "QRYDTA"},
};

// Objects whose contents are a list of parameters.
constexpr uint16_t kParameterObjects[] = {
    cp::EXCSAT,    0x1253,     cp::EXCSATRD,  cp::ACCRDB,   cp::BGNBND,
    cp::BNDSQLSTT, cp::CLSQRY, cp::CNTQRY,    cp::ENDBND,   cp::EXCSQLIMM,
    cp::EXCSQLSTT, cp::OPNQRY, cp::PRPSQLSTT, cp::RDBCMM,   cp::ACCRDBRM,
    cp::OPNQRYRM,  0x220A,     cp::ENDQRYRM,  cp::ENDUOWRM,
};

// Objects whose bytes after the header are dumped as hex.
constexpr uint16_t kPayloadObjects[] = {0x1253, 0x220A, cp::SQLDTA};

// How a parameter's value is written: converted text, a hex dump, or the fixed-width package-name
// fields, with or without the section number.
enum class ValueForm : uint8_t { kText, kHex, kPackageName, kPackageNameSection };

struct ParameterName {
  uint16_t code_point;
  const char* name;
  ValueForm form;
};

// A code point missing from this table still gets its code point and length, but with a blank name
// field, and its value is dumped as hex.
constexpr ParameterName kParameterNames[] = {
    {cp::TYPDEFNAM, "TYPDEFNAM", ValueForm::kText},
    {cp::TYPDEFOVR, "TYPDEFOVR", ValueForm::kHex},
    {cp::TITLE, "TITLE", ValueForm::kText},
    {cp::PRDID, "PRDID", ValueForm::kText},
    {cp::SRVCLSNM, "SRVCLSNM", ValueForm::kText},
    {cp::SVRCOD, "SRVCOD", ValueForm::kHex},
    {cp::EXTNAM, "EXTNAM", ValueForm::kText},
    {cp::SRVNAM, "SRVNAM", ValueForm::kText},
    {cp::PKGDFTCC, "PKGDFTCC", ValueForm::kHex},
    {cp::CCSIDSBC, "CCSIDSBC", ValueForm::kHex},
    {cp::USRID, "USRID", ValueForm::kText},
    {cp::MGRLVLLS, "MGRLVLLS", ValueForm::kHex},
    {cp::QRYPRCTYP, "QRYPRCTYP", ValueForm::kHex},
    {cp::RDBINTTKN, "RDBINTTKN", ValueForm::kText},
    {cp::RDBACCCL, "RDBACCCL", ValueForm::kHex},
    {cp::RDBNAM, "RDBNAM", ValueForm::kText},
    {cp::PKGNAMCT, "PKGNMACT", ValueForm::kPackageName},
    {cp::PKGNAMCSN, "PKGNAMCSN", ValueForm::kPackageNameSection},
    {cp::QRYBLKSZ, "QRYBLKSIZ", ValueForm::kText},
    {cp::UOWDSP, "UOWDSP", ValueForm::kHex},
    {cp::RTNSQLDA, "RTNSQLDA", ValueForm::kHex},
    {cp::RDBALWUPD, "RDBALWUPD", ValueForm::kHex},
    {cp::PKGRPLOPT, "PKGRPLOPT", ValueForm::kHex},
    {cp::BNDCRTCTL, "BNDCRTCTL", ValueForm::kHex},
    {cp::PKGATHOPT, "PKGATHOPT", ValueForm::kHex},
    {cp::STTSTRDEL, "STTSTRDEL", ValueForm::kHex},
    {cp::STTDECDEL, "STTDECDEL", ValueForm::kHex},
    {cp::STTDATFMT, "STTDATFMT", ValueForm::kHex},
    {cp::STTTIMFMT, "STTTIMFMT", ValueForm::kHex},
    {cp::PKGISOLVL, "PKGISOLVL", ValueForm::kHex},
    {cp::PKGDFTCST, "PKGDFTCST", ValueForm::kHex},
    {cp::MAXSCTNBR, "MAXCTNBR", ValueForm::kHex},
    {cp::DFTRDBCOL, "DFTRDBCOL", ValueForm::kText},
    {cp::QRYBLKCTL, "QRYBLKCTL", ValueForm::kHex},
    {cp::CRRTKN, "CRRTKN", ValueForm::kText},
    {cp::TRGDFTRT, "TRGDFTRT", ValueForm::kHex},
};

// Linear search over a code-point list, used for the parameter-object and payload-object lists.
bool Contains(const uint16_t* begin, const uint16_t* end, uint16_t value) {
  return std::find(begin, end, value) != end;
}

// Linear search; the first entry with a matching code point wins, and nullptr means the code point
// has no name.
const ParameterName* FindParameter(uint16_t codePoint) {
  for (const auto& p : kParameterNames)
    if (p.code_point == codePoint) return &p;
  return nullptr;
}

// A name in a 15-character field: object names from its start, parameter
// names after three blanks; an unnamed code point gets blanks.
std::string NameField(const char* name, bool parameter) {
  // For example, parameter "RDBNAM" becomes three blanks, the name, then six blanks (15 characters
  // in all); a null name gives 15 blanks for objects and parameters alike.
  std::string field = parameter ? "   " : "";
  if (name != nullptr) field += name;
  field.resize(kNameField, ' ');
  return field;
}

// Looks the code point up in kObjectNames; an unknown one still yields a 15-blank field so the
// columns after it stay aligned.
std::string ObjectNameField(uint16_t codePoint) {
  for (const auto& o : kObjectNames)
    if (o.code_point == codePoint) return NameField(o.name, false);
  return NameField(nullptr, false);
}

std::string ParameterNameField(uint16_t codePoint) {
  const ParameterName* p = FindParameter(codePoint);
  return NameField(p != nullptr ? p->name : nullptr, true);
}

// "%4s Length:%3d" with the code point in lower-case hex.
std::string CodePointAndLength(uint16_t codePoint, long length) {
  // For example, code point 0xabc with length 8 is written as " abc Length:  8".
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", codePoint);
  char text[48];
  std::snprintf(text, sizeof text, "%4s Length:%3ld", hex, length);
  return text;
}

// Fills a one-value printf format into a fixed 64-character buffer; longer output is cut by
// snprintf.
std::string Format(const char* format, long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The buffer is sized to the value plus 64, leaving room for the format's own text around the
// value.
std::string FormatText(const char* format, const std::string& value) {
  std::vector<char> text(value.size() + 64);
  std::snprintf(text.data(), text.size(), format, value.c_str());
  return text.data();
}

// Reads a bounded run of the bytes a part was given.
class Cursor {
 public:
  // Walks a byte run from its start; callers test Has before each Take, because Take moves the
  // position without checking the bound.
  Cursor(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  // True while at least count unread bytes remain, reckoned from the length given to the
  // constructor.
  bool Has(size_t count) const { return length_ - pos_ >= count; }
  const uint8_t* Take(size_t count) {
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
  }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
};

}  // namespace

// Returns a copy of the bytes, converted from EBCDIC through the current connection when one is
// set. Without a connection, or for zero bytes, the raw bytes come back unchanged. Only the first
// 65535 bytes are handed to the conversion.
std::string CDRDAStreamTracer::Converted(const uint8_t* bytes, size_t count) {
  std::string text(bytes, bytes + count);
  if (connection_ != nullptr && count > 0) {
    connection_->EbcdicToAnsi(reinterpret_cast<uint8_t*>(text.data()), bytes,
                              static_cast<uint16_t>(std::min<size_t>(count, UINT16_MAX)));
  }
  return text;
}

// Writes one buffer as a caption line, then one group of lines per DSS. The cursor's buffer is
// used when one is given, otherwise the connection's own. connection_ is set only for the time of
// the walk, so that text fields convert through this connection.
void CDRDAStreamTracer::DumpBuffer(const char* caption, CDRDAConnection& connection,
                                   CDDMBuffer* cursor) {
  Open();
  // Open may fail; in that case nothing is written and nothing is closed.
  if (!IsOpen()) return;
  try {
    connection_ = &connection;
    CDDMBuffer& buffer = cursor != nullptr ? *cursor : static_cast<CDDMBuffer&>(connection);
    const uint8_t* data = buffer.GetData();
    size_t end = buffer.DataEnd();
    // Header line: the caption followed by " - DRDA BLOCK ".
    Emit(std::string(caption) + " - DRDA BLOCK " + kTraceLineEnd);
    size_t offset = 0;
    while (offset < end) {
      const uint8_t* dss = data + offset;
      size_t present = end - offset;
      // A DSS whose third and fourth bytes match these values is written as SQLDARD, followed by a
      // hex dump of the whole buffer from its start; this ends the walk.
      if (present >= 4 && dss[2] == 0x24 && dss[3] == 0x08) {
        Emit("SQLDARD");
        WriteHexDump(data, end);
        break;
      }
      // Fewer than two bytes cannot hold the DSS length, so the walk stops.
      if (present < 2) break;
      uint16_t dssLength = platform::LoadBE16(dss);
      Emit(Format("BLOCK LENGTH:       %ld", dssLength));
      // Dumps the header bytes that follow the length field, up to four, or fewer when the buffer
      // ends first.
      WriteHexDump(dss + 2, std::min<size_t>(4, present - 2));
      // A length below the DSS header could never move the walk on.
      if (dssLength < 6) break;
      uint16_t codePoint = 0;
      // The first object's length and code point sit at offsets 6 and 8, so all four bytes must be
      // present before the object is decoded.
      if (present >= 10) {
        codePoint = platform::LoadBE16(dss + 8);
        TraceObject(platform::LoadBE16(dss + 6), codePoint, dss + 6, present - 6);
      }
      // A DSS that claims more bytes than the buffer holds: its payload is dumped from what is
      // present, the line is ended, and the walk stops.
      if (dssLength > present) {
        if (present >= 8) DumpObjectPayload(codePoint, dss + 8, present - 8);
        Emit(kTraceLineEnd);
        break;
      }
      // The payload dump starts at the object's code point and runs to the end of this DSS;
      // DumpObjectPayload writes it only for the code points listed in kPayloadObjects.
      if (dssLength >= 8) DumpObjectPayload(codePoint, dss + 8, dssLength - 8u);
      // An object that nothing decoded leaves its line open: end it here.
      if (!AtLineStart()) Emit(kTraceLineEnd);
      // For example, a DSS of length 16 at offset 0 moves the walk to offset 16; the check above
      // ensures that each step advances by at least 6 bytes.
      offset += dssLength;
    }
  } catch (const std::exception&) {
  }
  connection_ = nullptr;
  Close();
}

// Writes the object's name line and decodes its contents according to the code point. Returns the
// code point of the last object it handled, which after a QRYDSC chain can be a later object.
uint16_t CDRDAStreamTracer::TraceObject(uint16_t objectLength, uint16_t codePoint,
                                        const uint8_t* object, size_t remaining) {
  // Descriptors followed by further objects are walked in turn.
  for (;;) {
    Emit(ObjectNameField(codePoint) + CodePointAndLength(codePoint, objectLength));
    // The declared length is cut to the bytes actually present, and the 4-byte length and
    // code-point header is left out of the contents.
    size_t length = std::min<size_t>(objectLength, remaining);
    const uint8_t* contents = object + 4;
    size_t size = length >= 4 ? length - 4 : 0;
    if (Contains(std::begin(kParameterObjects), std::end(kParameterObjects), codePoint)) {
      TraceParameters(contents, size);
    } else if (codePoint == cp::SQLERRRM) {
      TraceReplyMessage(contents, size);
    } else if (codePoint == cp::SQLCARD) {
      TraceSQLCARD(contents, size);
    } else if (codePoint == cp::SQLDARD) {
      TraceSQLDARD(contents, size);
    } else if (codePoint == cp::SQLSTT) {
      TraceSQLSTT(contents, size);
    } else if (codePoint == cp::QRYDSC) {
      TraceQRYDSC(contents, size);
      // After a QRYDSC, the next object is decoded in turn when its 4-byte header lies wholly
      // within the bytes left. For example, a 20-byte QRYDSC with 40 bytes left moves on to the
      // object 20 bytes further, with 20 bytes remaining.
      if (objectLength >= 4 && remaining >= size_t{objectLength} + 4) {
        object += objectLength;
        remaining -= objectLength;
        objectLength = platform::LoadBE16(object);
        codePoint = platform::LoadBE16(object + 2);
        continue;
      }
    }
    return codePoint;
  }
}

// Walks the parameters of a command or reply object. Each one is written as a name line with its
// code point and length, then its value in the form its table entry gives; an unknown code point
// gets a hex dump.
void CDRDAStreamTracer::TraceParameters(const uint8_t* data, size_t length) {
  Emit(kTraceLineEnd);
  size_t pos = 0;
  while (length - pos >= 4) {
    uint16_t declared = platform::LoadBE16(data + pos);
    uint16_t codePoint = platform::LoadBE16(data + pos + 2);
    // A declared length under 4 could not advance the walk, so the rest of the object is left
    // undecoded.
    if (declared < 4) break;
    size_t shown = std::min<size_t>(declared, length);
    // A parameter running past the contents is cut to the bytes left. For example, declared length
    // 8 at position 0 gives a 4-byte value, and the next parameter starts at position 8.
    size_t taken = std::min<size_t>(declared, length - pos);
    Emit(ParameterNameField(codePoint) + CodePointAndLength(codePoint, static_cast<long>(shown)));
    const uint8_t* value = data + pos + 4;
    size_t valueLength = taken - 4;
    const ParameterName* p = FindParameter(codePoint);
    ValueForm form = p != nullptr ? p->form : ValueForm::kHex;
    switch (form) {
      case ValueForm::kText:
        WriteEbcdicText(connection_, " ", value, valueLength, false);
        break;
      case ValueForm::kHex:
        WriteHexDump(value, valueLength);
        break;
      case ValueForm::kPackageName:
        TracePackageName(value, valueLength, false);
        break;
      case ValueForm::kPackageNameSection:
        TracePackageName(value, valueLength, true);
        break;
    }
    pos += taken;
  }
}

// Writes the fields of a package name one after another: database name, collection and package (18
// bytes each), then an 8-byte consistency token. The walk stops at the first field that does not
// fit.
void CDRDAStreamTracer::TracePackageName(const uint8_t* value, size_t length, bool withSection) {
  static constexpr struct {
    const char* format;
    size_t width;
  } kParts[] = {
      {"\r\n       RDBNAME : %s", 18},
      {"\r\n       COLLID  : %s", 18},
      {" PACKAGE    : %s", 18},
      {"\r\n       CONS TKN: %s", 8},
  };
  Cursor c(value, length);
  bool whole = true;
  for (const auto& part : kParts) {
    if (!c.Has(part.width)) {
      whole = false;
      break;
    }
    Emit(FormatText(part.format, Converted(c.Take(part.width), part.width)));
  }
  // The 2-byte section number at bytes 62–63 is written only when all four fields were present and
  // the caller asked for it.
  if (whole && withSection && c.Has(2))
    Emit(Format("           SECTION NUM: %ld", platform::LoadBE16(c.Take(2))));
  Emit(kTraceLineEnd);
}

// Walks the parameters of the reply message. Only SVRCOD and RDBNAM start a new line with a name;
// every other parameter adds just its code point and declared length to the current line.
void CDRDAStreamTracer::TraceReplyMessage(const uint8_t* data, size_t length) {
  size_t pos = 0;
  while (length - pos >= 4) {
    uint16_t declared = platform::LoadBE16(data + pos);
    uint16_t codePoint = platform::LoadBE16(data + pos + 2);
    if (declared < 4) break;
    size_t taken = std::min<size_t>(declared, length - pos);
    if (codePoint == cp::SVRCOD || codePoint == cp::RDBNAM)
      Emit(kTraceLineEnd + ParameterNameField(codePoint));
    Emit(CodePointAndLength(codePoint, declared));
    // The severity value needs two bytes after the 4-byte parameter header, hence at least 6
    // bytes.
    if (codePoint == cp::SVRCOD && taken >= 6)
      Emit(Format(" Severity Code: %ld", platform::LoadBE16(data + pos + 4)));
    pos += taken;
  }
  Emit(kTraceLineEnd);
}

// Decodes an SQLCARD and returns how many bytes it used, so that TraceSQLDARD can carry on after
// it; an empty input uses 0 bytes.
size_t CDRDAStreamTracer::TraceSQLCARD(const uint8_t* data, size_t length) {
  Cursor c(data, length);
  if (!c.Has(1)) return 0;
  // A first byte of 0xFF stops the decoding after that byte, with only "Comm.Area OK" written.
  if (*c.Take(1) == 0xFF) {
    Emit(std::string(" Comm.Area OK") + kTraceLineEnd);
    return c.Position();
  }
  // SQLCODE, SQLSTATE and SQLERRPROC take 4, 5 and 8 bytes; if any of them is missing, only the
  // line end is written.
  if (c.Has(4 + 5 + 8)) {
    Emit(Format("\r\n   SQLCODE          %ld", platform::LoadBE32Signed(c.Take(4))));
    Emit(FormatText("     SQLSTATE %s", Converted(c.Take(5), 5)));
    Emit(FormatText("     SQLERRPROC %s", Converted(c.Take(8), 8)));
    // A further flag byte that is not 0xFF, followed by at least 53 bytes, is needed for the
    // second group: an 18-byte database name, six 4-byte values, and 11 bytes that are skipped.
    if (c.Has(1) && *c.Take(1) != 0xFF && c.Has(18 + 24 + 11)) {
      Emit(FormatText("\r\n   SQLRDBNAME       %s", Converted(c.Take(18), 18)));
      int32_t errd[6];
      for (int32_t& e : errd) e = platform::LoadBE32Signed(c.Take(4));
      char text[128];
      std::snprintf(text, sizeof text, "  SQLErrDx  %ld,%ld,%ld,%ld,%ld,%ld", long{errd[0]},
                    long{errd[1]}, long{errd[2]}, long{errd[3]}, long{errd[4]}, long{errd[5]});
      Emit(text);
      c.Take(11);
      // The mixed-byte text, then the single-byte one; the single-byte text
      // is shown when the mixed one is empty and the single one short.
      size_t mixedLength = c.Has(2) ? platform::LoadBE16(c.Take(2)) : 0;
      mixedLength = std::min(mixedLength, length - c.Position());
      const uint8_t* mixed = c.Take(mixedLength);
      size_t singleLength = c.Has(2) ? platform::LoadBE16(c.Take(2)) : 0;
      singleLength = std::min(singleLength, length - c.Position());
      const uint8_t* single = c.Take(singleLength);
      // For example, with an empty mixed text and a 40-byte single text, the single text is shown;
      // with a single text of 80 bytes the empty mixed text is shown instead. Either text is cut
      // to 70 characters.
      bool useSingle = mixedLength == 0 && singleLength < 71;
      const uint8_t* shown = useSingle ? single : mixed;
      size_t shownLength = std::min<size_t>(useSingle ? singleLength : mixedLength, 70);
      Emit(FormatText("\r\n   SQLERRMSG        %s", Converted(shown, shownLength)));
    }
  }
  Emit(kTraceLineEnd);
  return c.Position();
}

// Decodes the SQLCARD first, then reads the column count from the bytes that follow it and writes
// one line per column.
void CDRDAStreamTracer::TraceSQLDARD(const uint8_t* data, size_t length) {
  size_t used = TraceSQLCARD(data, length);
  Cursor c(data + used, length - used);
  if (c.Has(2)) {
    uint16_t columns = platform::LoadBE16(c.Take(2));
    Emit(Format("\r\n   SQLDARD          Numero Colonne: %ld", columns));
    // Reads one 2-byte-length-prefixed text. It returns false when the length or the text runs
    // past the data, and it leaves the field unchanged when the text is empty.
    auto readText = [&](std::string& field) {
      if (!c.Has(2)) return false;
      uint16_t n = platform::LoadBE16(c.Take(2));
      if (!c.Has(n)) return false;
      const uint8_t* text = c.Take(n);
      if (n != 0) field = Converted(text, n);
      return true;
    };
    // Each column begins with 12 fixed bytes: precision, scale, a signed 4-byte length, type and
    // CCSID. The loop stops early if fewer than 12 bytes remain.
    for (uint16_t i = 0; i < columns && c.Has(12); ++i) {
      const uint8_t* fixed = c.Take(12);
      uint16_t precision = platform::LoadBE16(fixed);
      uint16_t scale = platform::LoadBE16(fixed + 2);
      long columnLength = platform::LoadBE32Signed(fixed + 4);
      uint16_t type = platform::LoadBE16(fixed + 8);
      uint16_t ccsid = platform::LoadBE16(fixed + 10);
      // For these types the length written is derived from the precision: precision 7 gives 7/2+1
      // = 4 for types 484/485, and 7 for types 488/489.
      if (type == 484 || type == 485) columnLength = precision / 2 + 1;
      if (type == 488 || type == 489) columnLength = precision;
      Emit(Format("\r\n   Col: %2ld", i + 1L) + Format(" Prec.: %3ld", precision) +
           Format(" Scale: %3ld", scale) + Format(" Length: %4ld", columnLength) +
           Format(" Type: %3ld", type) + Format(" CCsid: %3ld", ccsid));
      std::string name, label, comment;
      // Six texts follow, two for each field; a later non-empty text replaces the earlier one. An
      // incomplete read still writes what it found, then ends the column loop.
      bool complete = readText(name) && readText(name) && readText(label) && readText(label) &&
                      readText(comment) && readText(comment);
      if (!name.empty()) Emit(FormatText("\r\n       Name: %12s", name));
      if (!label.empty()) Emit(FormatText(" Label: %20s", label));
      if (!comment.empty()) Emit(FormatText(" Commenti: %s", comment));
      if (!complete) break;
    }
  }
  Emit(kTraceLineEnd);
}

// Skips the first 4 bytes of the contents and writes the rest as converted text on its own
// indented line; with 4 bytes or fewer, nothing is written.
void CDRDAStreamTracer::TraceSQLSTT(const uint8_t* data, size_t length) {
  if (length <= 4) return;
  Emit(std::string(kTraceLineEnd) + kTwentyBlanks + Converted(data + 4, length - 4) +
       kTraceLineEnd);
}

void CDRDAStreamTracer::TraceQRYDSC(const uint8_t* data, size_t length) {
  WriteHexDump(data, length);
}

// Payloads are dumped only for the code points in kPayloadObjects; for any other object this
// writes nothing.
void CDRDAStreamTracer::DumpObjectPayload(uint16_t codePoint, const uint8_t* bytes, size_t count) {
  if (Contains(std::begin(kPayloadObjects), std::end(kPayloadObjects), codePoint))
    WriteHexDump(bytes, count);
}

// Works in two calls. A call with a null column only records the cursor's read position as the
// column's start. A later call with the column dumps that column's bytes from the recorded start.
// Without the first call, the dump starts from whatever start was recorded last.
void CDRDAStreamTracer::TraceColumnValue(CDRDAConnection& connection, CDRDACursor& cursor,
                                         const CColumnDescriptor* column, size_t index) {
  if (column == nullptr) {
    column_start_ = cursor.GetReadPosition();
    return;
  }
  Open();
  if (!IsOpen()) return;
  try {
    connection_ = &connection;
    const uint8_t* data = cursor.GetData();
    size_t end = cursor.DataEnd();
    size_t pos = column_start_;
    long number = static_cast<long>(index) + 1;
    // pos can step past end after the varying-length prefix is skipped, so the check requires pos
    // <= end before comparing lengths.
    auto has = [&](size_t count) { return pos <= end && end - pos >= count; };
    // For a nullable column, the indicator byte is consumed whenever it is present. A value of
    // 0xFF writes a NULL line; otherwise the value is read after that byte.
    if (column->nullable != 0 && has(1) && data[pos++] == 0xFF) {
      Emit(Format("Column Number: %ld - NULL VALUE", number) + kTraceLineEnd);
    } else if (column->varying != 0) {
      // A varying-length column carries a 2-byte size before its bytes. The dump is cut to the
      // bytes left when the size runs past the end of the data.
      uint16_t size = has(2) ? platform::LoadBE16(data + pos) : 0;
      pos += 2;
      Emit(Format("Column Number: %ld", number) + Format(" - VAR LEN Size: %ld", size));
      WriteHexDump(data + std::min(pos, end), has(size) ? size : (pos <= end ? end - pos : 0));
    } else {
      Emit(Format("Column Number: %ld", number) + Format(" - Size: %ld", column->length));
      size_t size = column->length;
      // A fixed-length column dumps the length from its descriptor, cut to the bytes available.
      WriteHexDump(data + std::min(pos, end), has(size) ? size : (pos <= end ? end - pos : 0));
    }
  } catch (const std::exception&) {
  }
  connection_ = nullptr;
  Close();
}

}  // namespace qx::drda
