// The readers of the reply objects: SQLCA, column descriptions, query
// descriptor and data, and the reply messages.
#include <algorithm>
#include <array>
#include <cstring>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"

namespace qx::drda {

namespace {

// Reads `count` EBCDIC bytes into a fixed field of `capacity` characters plus
// terminator. A longer value keeps its first `capacity` characters; the rest
// is consumed so that the reader stays on its object.
void ReadFixedText(CDRDAConnection& connection, CDDMBuffer& b, uint16_t count, char* field,
                   size_t capacity) {
  uint16_t kept = static_cast<uint16_t>(std::min<size_t>(count, capacity));
  b.ReadBytes(field, kept);
  field[kept] = '\0';
  connection.EbcdicToAnsiInPlace(reinterpret_cast<uint8_t*>(field), kept);
  if (count > kept) b.Skip(static_cast<uint16_t>(count - kept));
}

// A 2-byte length and that many bytes of text, into a string; each nonempty
// one replaces the value before.
void ReadVarText(CDRDAConnection& connection, CDDMBuffer& b, std::string& field) {
  uint16_t length = ReadU16(b);
  if (length == 0) return;
  std::string text(length, '\0');
  b.ReadBytes(text.data(), length);
  connection.EbcdicToAnsiInPlace(reinterpret_cast<uint8_t*>(text.data()), length);
  field = std::move(text);
}

// Packed (484) and zoned (488) decimals, each with its nullable form.
bool IsPackedType(uint16_t sqlType) { return (sqlType | 1u) == 485; }
bool IsDecimalType(uint16_t sqlType) { return (sqlType | 1u) == 485 || (sqlType | 1u) == 489; }
// Character types whose description and query descriptor both give the
// length in bytes: fixed, varying and long varying.
bool IsCharacterType(uint16_t sqlType) {
  uint16_t base = sqlType | 1u;
  return base == 453 || base == 449 || base == 457;
}
// The SQLCODE of the end of a query's rows: no warning.
constexpr int32_t kEndOfRowsSqlcode = 100;
// The most digits a decimal of the data stream has.
constexpr uint16_t kMostDecimalDigits = 63;

// Types whose values have a size of their own: the lengths a value of each
// can have (a date in its short forms, a timestamp with fewer or more
// fraction digits). Any other length would lay the rows out wrongly.
bool FixedLengthFits(uint16_t sqlType, uint32_t length) {
  switch (sqlType | 1u) {
    case 497:  // INTEGER
      return length == 4;
    case 501:  // SMALLINT
      return length == 2;
    case 481:  // FLOAT: REAL or DOUBLE
      return length == 4 || length == 8;
    case 385:  // DATE
      return length == 6 || length == 8 || length == 10;
    case 389:  // TIME
      return length == 8;
    case 393:  // TIMESTAMP
      return length == 19 || (length >= 21 && length <= 32);
    default:
      return true;
  }
}
bool HasFixedLength(uint16_t sqlType) {
  uint16_t base = sqlType | 1u;
  return base == 497 || base == 501 || base == 481 || base == 385 || base == 389 || base == 393;
}

// Single-byte character data, and the date and time texts: values read
// with a code page.
bool IsTextType(uint16_t sqlType) {
  uint16_t base = sqlType | 1u;
  return base == 453 || base == 449 || base == 457 || base == 461 || base == 477 || base == 385 ||
         base == 389 || base == 393;
}
// Bytes that are no characters of any page: handed on as they are.
constexpr uint16_t kBinaryCcsid = 65535;

ValueCheck CheckOf(const CColumnDescriptor& d) {
  switch (d.sql_type | 1u) {
    case 485:
      return ValueCheck::kPacked;
    case 489:
      return ValueCheck::kZoned;
    case 481:
      return d.length == 4 ? ValueCheck::kReal : ValueCheck::kDouble;
    default:
      return ValueCheck::kNone;
  }
}

// A text column in another CCSID than the connection's texts: its values
// are recoded into the connection's page as each row is fetched, so that
// the caller, which converts with the connection's table, reads each in the
// page its column names (65535: the bytes as they came). A CCSID without a
// table fails the description: its values could not be read.
void PlanColumnText(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor& cursor,
                    CColumnDescriptor& d, uint16_t column) {
  d.recode.clear();
  uint16_t own = connection.TextCcsid();
  if (!IsTextType(d.sql_type) || own == 0 || d.ccsid == 0 || d.ccsid == own) return;
  std::array<uint8_t, 256> pc{};  // the PC character each byte of the column stands for
  if (d.ccsid == kBinaryCcsid) {
    for (size_t b = 0; b < pc.size(); ++b) pc[b] = static_cast<uint8_t>(b);
  } else {
    const uint8_t* table = connection.EbcdicToAsciiTableOf(d.ccsid);
    if (table == nullptr) {
      EngineState& s = engine.State();
      s.code_page_failed = true;
      s.code_page_asked = d.ccsid;
      s.code_page_column = column;
      throw CDRDAException(kDrdaColumnCodePage);
    }
    std::memcpy(pc.data(), table, pc.size());
  }
  d.recode.resize(pc.size());
  connection.AsciiToEbcdic(d.recode.data(), pc.data(), static_cast<uint16_t>(pc.size()));
  cursor.recodes_text = true;
}

// A query descriptor's entry for a prepared column must say what the
// prepared description said: the same type, nullable or not as described
// (the rows carry a null indicator or none by it), and for decimals the same
// precision and scale, for characters the same length, for a floating type
// the width its type byte names. Rows read with another layout than the
// description would be taken apart wrongly, and a caller told of another
// column than the one read.
void CheckEntryAgainstDescription(const CColumnDescriptor& d, const SqlTypeEntry& e,
                                  uint8_t layoutType, uint16_t entryLength) {
  if (e.sql_type != d.sql_type) throw CDRDAException(kDrdaDescriptionMismatch);
  if (IsDecimalType(d.sql_type) && entryLength != ((d.precision << 8) | d.scale))
    throw CDRDAException(kDrdaDescriptionMismatch);
  // (A length beyond 16 bits is said by the entry's largest, 0xFFFF.)
  if (IsCharacterType(d.sql_type) && entryLength != std::min<uint32_t>(d.length, 0xFFFF))
    throw CDRDAException(kDrdaDescriptionMismatch);
  // A type of fixed size has the description's length (one of its own).
  if (HasFixedLength(d.sql_type) && entryLength != d.length)
    throw CDRDAException(kDrdaDescriptionMismatch);
  // The 8-byte and the 4-byte floating type bytes.
  constexpr uint8_t kDoubleType = 0x0A, kRealType = 0x0C;
  const uint8_t floating = layoutType & 0xFE;
  if ((floating == kDoubleType && d.length != 8) || (floating == kRealType && d.length != 4))
    throw CDRDAException(kDrdaDescriptionMismatch);
}

// The host separates message tokens by the byte X'FF'.
constexpr uint8_t kTokenDelimiter = 0xFF;
constexpr size_t kMessageCapacity = 70;

// A message text: the field gets its first 70 characters converted, and the
// tokens are split from the same bytes before any conversion, up to the
// first zero byte (where the field's text ends too), each then converted on
// its own in the connection's code page.
void ReadMessage(CDRDAConnection& connection, CDDMBuffer& b, char* field,
                 std::vector<std::string>& tokens) {
  tokens.clear();
  uint16_t length = ReadU16(b);
  if (length == 0) return;
  const auto kept = static_cast<uint16_t>(std::min<size_t>(length, kMessageCapacity));
  std::string raw(kept, '\0');
  b.ReadBytes(raw.data(), kept);
  if (length > kept) b.Skip(static_cast<uint16_t>(length - kept));
  std::memcpy(field, raw.data(), kept);
  field[kept] = '\0';
  connection.EbcdicToAnsiInPlace(reinterpret_cast<uint8_t*>(field), kept);

  raw.resize(std::min(raw.find('\0'), raw.size()));
  for (size_t start = 0;;) {
    const size_t end = std::min(raw.find(static_cast<char>(kTokenDelimiter), start), raw.size());
    std::string token = raw.substr(start, end - start);
    connection.EbcdicToAnsiInPlace(reinterpret_cast<uint8_t*>(token.data()),
                                   static_cast<uint16_t>(token.size()));
    tokens.push_back(std::move(token));
    if (end == raw.size()) break;
    start = end + 1;
  }
}

// A row layout triplet (after its length and type bytes): a query row (E0)
// of the SQLCA group (54) and the data group (D0), or of the data group
// alone, one occurrence each; or the answer set (F0) of such rows. Any other
// layout would read the rows wrongly.
void ReadRowLayout(CDDMBuffer& b, CDRDACursor& cursor, uint8_t declared) {
  constexpr uint8_t kGroupEntryLength = 3;  // a group id and a 2-byte count
  uint8_t id = ReadU8(b);
  if (id == fdoca::kAnswerSetId) {
    uint8_t row = ReadU8(b);
    ReadU16(b);  // occurrences: as many rows as come
    if (declared != fdoca::kTripletHeaderLength + kGroupEntryLength || row != fdoca::kQueryRowId)
      throw CDRDAException(kDrdaReplyMalformed);
    return;
  }
  if (id != fdoca::kQueryRowId || declared < fdoca::kTripletHeaderLength + kGroupEntryLength ||
      (declared - fdoca::kTripletHeaderLength) % kGroupEntryLength != 0)
    throw CDRDAException(kDrdaReplyMalformed);
  const size_t groups = (declared - fdoca::kTripletHeaderLength) / kGroupEntryLength;
  for (size_t g = 0; g < groups; ++g) {
    uint8_t group = ReadU8(b);
    uint16_t occurrences = ReadU16(b);
    const bool last = g + 1 == groups;
    const bool fits =
        occurrences == fdoca::kOneOccurrence &&
        (last ? group == fdoca::kDataGroupId : g == 0 && group == fdoca::kSqlcaGroupId);
    if (!fits) throw CDRDAException(kDrdaReplyMalformed);
  }
  cursor.rows_begin_with_sqlca = groups == 2 ? 1 : 0;
}

}  // namespace

void ReadSqlcard(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor, uint16_t) {
  CDDMBuffer& b = ObjectSource(connection, cursor);
  ResetSqlca(connection);
  CSQLCARecord& r = *connection.pending_sqlca;
  r.null_indicator = ReadU8(b);
  if (r.null_indicator == 0xFF) return;
  uint32_t code = 0;
  b.ReadLong(code);
  r.sqlcode = static_cast<int32_t>(code);
  ReadFixedText(connection, b, 5, r.sqlstate, 5);
  ReadFixedText(connection, b, 8, r.sqlerrproc, 8);

  // The SQLCA group is present: its SQLCODE counts whether or not the
  // extension group follows, and a negative SQLCODE of this reply is never
  // replaced by a later non-negative one. A positive one other than +100
  // (the end of the rows) is a warning the call passes on.
  EngineState& s = engine.State();
  if (r.sqlcode > 0 && r.sqlcode != kEndOfRowsSqlcode) s.warning_seen = true;
  bool keepEarlier = s.negative_seen && r.sqlcode >= 0;
  if (!keepEarlier) {
    s.sqlca = r;
    s.sqlca.extension_indicator = 0xFF;
    s.sqlca.sqlrdbname[0] = '\0';
    s.sqlca.message_mixed[0] = '\0';
    s.sqlca.message_single[0] = '\0';
    s.sqlca.tokens_mixed.clear();
    s.sqlca.tokens_single.clear();
    for (int32_t& e : s.sqlca.sqlerrd) e = -1;
    std::memset(s.sqlca.sqlwarn, 0x20, sizeof s.sqlca.sqlwarn);
    if (r.sqlcode < 0) s.negative_seen = true;
  }

  r.extension_indicator = ReadU8(b);
  if (r.extension_indicator == 0xFF) return;
  ReadFixedText(connection, b, 18, r.sqlrdbname, 18);
  for (int32_t& e : r.sqlerrd) {
    uint32_t v = 0;
    b.ReadLong(v);
    e = static_cast<int32_t>(v);
  }
  b.ReadBytes(r.sqlwarn, sizeof r.sqlwarn);
  r.message_mixed[0] = '\0';
  r.message_single[0] = '\0';
  ReadMessage(connection, b, r.message_mixed, r.tokens_mixed);
  ReadMessage(connection, b, r.message_single, r.tokens_single);
  if (!keepEarlier) s.sqlca = r;
}

void ReadSqldard(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor*, uint16_t length) {
  ReadSqlcard(engine, connection, nullptr, length);
  connection.column_count = ReadU16(connection);
  if (connection.column_count == 0) return;
  CDRDACursor* cursor = connection.Cursor(connection.current_cursor);
  if (cursor == nullptr) return;
  cursor->row_offsets.assign(connection.column_count + 1u, 0);
  cursor->columns.clear();
  cursor->recodes_text = false;
  for (uint16_t i = 0; i < connection.column_count; ++i) {
    cursor->columns.emplace_back();
    CColumnDescriptor& d = cursor->columns.back();
    d.precision = ReadU16(connection);
    d.scale = ReadU16(connection);
    uint32_t len = 0;
    connection.ReadLong(len);
    d.length = len;
    d.sql_type = ReadU16(connection);
    d.ccsid = ReadU16(connection);
    if (IsDecimalType(d.sql_type)) {
      // Precision and scale lay out the value's bytes and place its point:
      // a scale beyond the digits would read every value wrongly.
      if (d.precision == 0 || d.precision > kMostDecimalDigits || d.scale > d.precision)
        throw CDRDAException(kDrdaDescriptionMismatch);
      d.length = IsPackedType(d.sql_type) ? d.precision / 2u + 1u : d.precision;
    }
    if (!FixedLengthFits(d.sql_type, d.length)) throw CDRDAException(kDrdaDescriptionMismatch);
    d.check = CheckOf(d);
    SqlTypeEntry entry;
    uint8_t byte = engine.FindTypeByteForSqlType(d.sql_type, &entry);
    // A type the library has no layout for cannot be read from the rows.
    if (byte == 0) throw CDRDAException(kDrdaDescriptionMismatch);
    d.fdoca_type = byte;
    d.nullable = entry.nullable;
    d.varying = entry.varying;
    ReadVarText(connection, connection, d.name);
    ReadVarText(connection, connection, d.name);
    ReadVarText(connection, connection, d.label);
    ReadVarText(connection, connection, d.label);
    ReadVarText(connection, connection, d.comment);
    ReadVarText(connection, connection, d.comment);
    PlanColumnText(engine, connection, *cursor, d, static_cast<uint16_t>(i + 1));
  }
}

void ReadQrydsc(CDRDAEngine& engine, CDRDAConnection&, CDRDACursor* cursor, uint16_t length) {
  // A query descriptor only means something for a cursor.
  if (cursor == nullptr) throw CDRDAException(kDrdaReplyMalformed);
  CDDMBuffer& b = *cursor;
  cursor->query_open = 1;
  engine.State().descriptor_seen = true;
  uint32_t end = b.GetReadPosition() + length;
  uint8_t currentType = 0;
  // The length byte a group or continuation triplet of `entries` columns has.
  auto tripletLength = [](size_t entries) {
    return static_cast<uint8_t>(fdoca::kTripletHeaderLength + fdoca::kEntryLength * entries);
  };
  bool described = false;
  while (b.GetReadPosition() < end) {
    uint32_t tripletStart = b.GetReadPosition();
    uint8_t declared = ReadU8(b);
    if (tripletStart + declared > end) throw CDRDAException(kDrdaReplyMalformed);
    uint8_t type = ReadU8(b);
    // Where the triplet's own bytes end (a group's continuation triplets
    // come after them).
    uint32_t tripletEnd = tripletStart + declared;
    switch (type) {
      case fdoca::kEnvironmentTriplet: {
        b.Skip(4);
        uint8_t drdaType = ReadU8(b);
        if (drdaType >= 0x02 && drdaType <= 0x49) currentType = drdaType;
        break;
      }
      case fdoca::kLocalTypeTriplet: {
        uint8_t id = ReadU8(b);
        uint8_t own = ReadU8(b);
        b.Skip(8);
        cursor->local_types.try_emplace(id, LocalTypeEntry{currentType, own});
        break;
      }
      case fdoca::kGroupTriplet: {
        // The data group, once: the only group whose columns are described.
        uint8_t group = ReadU8(b);
        if (group != fdoca::kDataGroupId || described) throw CDRDAException(kDrdaReplyMalformed);
        described = true;
        // The entries must describe exactly the prepared columns, or the rows
        // would be read with the wrong layout.
        size_t count = cursor->columns.size();
        if (declared != tripletLength(std::min<size_t>(count, fdoca::kEntriesPerTriplet)))
          throw CDRDAException(kDrdaReplyMalformed);
        for (size_t i = 0; i < count; ++i) {
          // Each further 84 columns come in a continuation triplet.
          if (i != 0 && i % fdoca::kEntriesPerTriplet == 0) {
            uint8_t continued = ReadU8(b);
            uint8_t continuation = ReadU8(b);
            uint8_t noId = ReadU8(b);
            if (continuation != fdoca::kContinuationTriplet || noId != fdoca::kNoLocalId ||
                continued != tripletLength(std::min<size_t>(count - i, fdoca::kEntriesPerTriplet)))
              throw CDRDAException(kDrdaReplyMalformed);
          }
          uint8_t typeByte = ReadU8(b);
          uint16_t entryLength = ReadU16(b);
          CColumnDescriptor& d = cursor->columns[i];
          // A type byte the library has no layout for (directly or through a
          // local type) describes rows it cannot read.
          uint8_t layoutType = typeByte;
          const SqlTypeEntry* e = engine.FindType(typeByte);
          if (e == nullptr) {
            auto it = cursor->local_types.find(typeByte);
            if (it == cursor->local_types.end()) throw CDRDAException(kDrdaDescriptionMismatch);
            layoutType = it->second.current_type;
            e = engine.FindType(layoutType);
            if (e == nullptr) throw CDRDAException(kDrdaDescriptionMismatch);
          }
          CheckEntryAgainstDescription(d, *e, layoutType, entryLength);
          d.fdoca_type = layoutType;
          d.nullable = e->nullable;
          d.varying = e->varying;
        }
        tripletEnd = b.GetReadPosition();
        break;
      }
      case fdoca::kRowLayoutTriplet:
        ReadRowLayout(b, *cursor, declared);
        break;
      default:
        // A triplet the library does not read could say how the rows are
        // laid out.
        throw CDRDAException(kDrdaReplyMalformed);
    }
    // Each triplet is exactly as long as it says.
    if (b.GetReadPosition() != tripletEnd) throw CDRDAException(kDrdaReplyMalformed);
  }
  // Without the data group the rows were never described.
  if (!described) throw CDRDAException(kDrdaReplyMalformed);
}

void ReadQrydta(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                uint16_t length) {
  // Query data only means something for a cursor.
  if (cursor == nullptr) throw CDRDAException(kDrdaReplyMalformed);
  if (length == 0) return;
  uint32_t start = cursor->GetReadPosition();
  uint32_t end = start + length;
  // An object that runs past the received data is not taken for a shorter one.
  if (end > cursor->DataEnd()) throw CDRDAException(kDrdaReplyCut);
  EngineState& s = engine.State();
  if (s.query_data_seen) {
    // The block goes on in this object (the reply's plan lets QRYDTA follow
    // only QRYDTA): its bytes are moved up against the data before, over
    // the headers between, so that the rows lie back to back, a row cut by
    // the objects' boundary included.
    uint8_t* data = cursor->GetData();
    std::memmove(data + cursor->qrydta_end + 1, data + start, length);
    cursor->qrydta_end += length;
    cursor->SeekRead(end);
    return;
  }
  s.query_data_seen = true;
  cursor->next_row = start;
  cursor->qrydta_end = end - 1;
  // Only rows that begin with an SQLCA group can carry one; for other rows
  // the first byte is row data, not an SQLCA indicator.
  if (start == 10 && cursor->rows_begin_with_sqlca != 0) {
    uint8_t first = ReadU8(*cursor);
    if (first != fdoca::kIndicatorNull) {
      cursor->UnreadByte();
      ReadSqlcard(engine, connection, cursor, length);
      if (engine.State().sqlca.sqlcode != 0) throw CDRDAException(kDrdaContinuationSqlca);
    }
  }
  cursor->query_open = 1;
  cursor->SeekRead(end);
}

void ReadReplyMessage(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                      uint16_t length) {
  CDDMBuffer& b = ObjectSource(connection, cursor);
  ResetReplyMessage(connection);
  CReplyMessageRecord& r = *connection.pending_reply;
  uint32_t sum = 0;
  bool severity = false;
  do {
    uint16_t l = ReadU16(b);
    uint16_t code = ReadU16(b);
    uint16_t data = l >= 4 ? static_cast<uint16_t>(l - 4) : 0;
    if (code == cp::SVRCOD) {
      r.severity_code = static_cast<int16_t>(ReadU16(b));
      if (data > 2) b.Skip(static_cast<uint16_t>(data - 2));
      EngineState& s = engine.State();
      s.worst_severity = std::max(s.worst_severity, r.severity_code);
      severity = true;
    } else if (code == cp::RDBNAM) {
      ReadFixedText(connection, b, data, r.rdb_name, 18);
    } else {
      b.Skip(data);
    }
    // A parameter shorter than its header still moves the sum on.
    sum += std::max<uint16_t>(l, 4);
  } while (sum < length);
  // Every reply message says how severe it is.
  if (!severity) throw CDRDAException(kDrdaReplyMalformed);
}

void ReadEndqryrm(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                  uint16_t length) {
  ReadReplyMessage(engine, connection, cursor, length);
  if (cursor != nullptr) cursor->query_open = 0;
}

namespace {
// Consumes a reply message, reading the named 2- or 1-byte parameters.
void ConsumeMessage(CDDMBuffer& b, uint16_t length, uint16_t second, uint16_t secondWidth) {
  uint32_t sum = 0;
  bool severity = false;
  while (sum < length) {
    uint16_t l = ReadU16(b);
    uint16_t code = ReadU16(b);
    uint16_t data = l >= 4 ? static_cast<uint16_t>(l - 4) : 0;
    uint16_t read = 0;
    if (code == cp::SVRCOD) {
      ReadU16(b);
      read = 2;
      severity = true;
    } else if (code == second) {
      secondWidth == 2 ? (void)ReadU16(b) : (void)ReadU8(b);
      read = secondWidth;
    }
    if (data > read) b.Skip(static_cast<uint16_t>(data - read));
    sum += std::max<uint16_t>(l, 4);
  }
  // Every reply message says how severe it is: an empty one says nothing.
  if (!severity) throw CDRDAException(kDrdaReplyMalformed);
}
}  // namespace

void ReadOpnqryrm(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                  uint16_t length) {
  engine.State().open_reply_seen = true;
  ConsumeMessage(ObjectSource(connection, cursor), length, cp::QRYPRCTYP, 2);
}

void ReadEnduowrm(CDRDAEngine&, CDRDAConnection& connection, CDRDACursor* cursor, uint16_t length) {
  ConsumeMessage(ObjectSource(connection, cursor), length, cp::UOWDSP, 1);
}

}  // namespace qx::drda
