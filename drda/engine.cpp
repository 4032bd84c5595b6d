// The process's session engine: the reply walker and its code-point handlers, the receive flows.
#include "drda/engine.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "drda/ddm/code_points.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/big_endian.h"

namespace qx::drda {

namespace {

// Reads `length` bytes of EBCDIC text from the connection's buffer into a
// field, converted to ASCII.
void ReadText(CDRDAConnection& connection, uint16_t length, std::string& field) {
  std::string text(length, '\0');
  connection.ReadBytes(text.data(), length);
  connection.EbcdicToAnsiInPlace(reinterpret_cast<uint8_t*>(text.data()), length);
  field = std::move(text);
}

// The data-stream trace of a received reply, in the target buffer.
void TraceReceived(CDRDAConnection& connection, CDDMBuffer* target) {
  if (CDRDAStreamTracer* tracer = StreamTracer())
    tracer->DumpBuffer("ReceiveAndWaitDRDA Buffer", connection, target);
}

// Parameter handlers: each consumes exactly its object.
#define TEXT_HANDLER(name, field)                                              \
  void name(CDRDAEngine&, CDRDAConnection& c, CDRDACursor*, uint16_t length) { \
    ReadText(c, length, c.field);                                              \
  }
#define SHORT_HANDLER(name, field)                                                 \
  void name(CDRDAEngine&, CDRDAConnection& c, CDRDACursor*, uint16_t length) {     \
    c.field = ReadU16(c);                                                          \
    if (length != 0xFFFF && length > 2) c.Skip(static_cast<uint16_t>(length - 2)); \
  }

TEXT_HANDLER(OnTypdefnam, server_typdef_name)
TEXT_HANDLER(OnSrvclsnm, server_class_name)
TEXT_HANDLER(OnExtnam, server_external_name)
TEXT_HANDLER(OnSrvnam, server_name)
TEXT_HANDLER(OnPrdid, server_product_id)
TEXT_HANDLER(OnUsrid, server_user_id)
TEXT_HANDLER(OnRdbinttkn, interrupt_token)
TEXT_HANDLER(OnRdbnam, server_rdb_name)
TEXT_HANDLER(OnCrrtkn, correlation_token)
SHORT_HANDLER(OnSvrcod, severity_code)
SHORT_HANDLER(OnCcsid, server_ccsid)
SHORT_HANDLER(OnRdbacccl, rdb_access_class)
SHORT_HANDLER(OnSttstrdel, server_string_delimiter)
SHORT_HANDLER(OnSttdecdel, server_decimal_delimiter)
SHORT_HANDLER(OnPkgdftcst, default_character_subtype)
SHORT_HANDLER(OnAgent, agent_level)
SHORT_HANDLER(OnCmnappc, cmnappc_level)
SHORT_HANDLER(OnCmnsyncpt, cmnsyncpt_level)
SHORT_HANDLER(OnCcsidmgr, ccsidmgr_level)
SHORT_HANDLER(OnSqlam, sqlam_level)
SHORT_HANDLER(OnRdb, rdb_level)
#undef TEXT_HANDLER
#undef SHORT_HANDLER

void OnSkip(CDRDAEngine&, CDRDAConnection& c, CDRDACursor*, uint16_t length) { c.Skip(length); }

// The single-byte CCSID is also kept apart: it is the page the server's
// texts come in, which the connect checks against its own.
void OnCcsidSbc(CDRDAEngine& e, CDRDAConnection& c, CDRDACursor* cursor, uint16_t length) {
  OnCcsid(e, c, cursor, length);
  c.server_sbcs_ccsid = c.server_ccsid;
}

void OnRdbalwupd(CDRDAEngine&, CDRDAConnection& c, CDRDACursor*, uint16_t length) {
  c.server_update_allowed = ReadU8(c) == cp::kTrue ? 1 : 0;
  if (length > 1) c.Skip(static_cast<uint16_t>(length - 1));
}

void OnTrgdftrt(CDRDAEngine&, CDRDAConnection& c, CDRDACursor*, uint16_t length) {
  c.target_default = ReadU8(c);
  if (length > 1) c.Skip(static_cast<uint16_t>(length - 1));
}

void OnTypdefovr(CDRDAEngine& e, CDRDAConnection& c, CDRDACursor*, uint16_t length) {
  // Only the first inner parameter is dispatched here; the enclosing
  // collection's loop meets the rest.
  uint32_t end = c.GetReadPosition() + length;
  if (c.HasRoom(end, 4)) e.ParseParameter(c);
}

void OnMgrlvlls(CDRDAEngine& e, CDRDAConnection& c, CDRDACursor*, uint16_t length) {
  uint32_t end = c.GetReadPosition() + length;
  while (c.HasRoom(end, 2)) e.ParseManagerLevel(c);
}

}  // namespace

CDRDAEngine::CDRDAEngine() {
  RegisterHandlers();
  FillTypeMap();
  FillMessageMap();
  Reset();
}

void CDRDAEngine::Reset() {
  live_ = EngineState{};
  // An image of all 0xFF bytes: no SQLCA, SQLCODE -1.
  live_.sqlca.null_indicator = 0xFF;
  live_.sqlca.sqlcode = -1;
  saved_ = live_;
}

void CDRDAEngine::BeginReply() {
  live_.negative_seen = false;
  live_.worst_severity = -1;
  live_.open_reply_seen = false;
  live_.descriptor_seen = false;
  live_.query_data_seen = false;
}

bool CDRDAEngine::ReplySucceeded() const {
  if (live_.worst_severity >= 8) return false;
  return !HasSqlca() || live_.sqlca.sqlcode >= 0;
}

void CDRDAEngine::RegisterHandlers() {
  using R = HandlerRole;
  const struct {
    uint16_t cp;
    R role;
    ReplyHandler h;
  } table[] = {
      {cp::TYPDEFNAM, R::kParameter, OnTypdefnam},
      {cp::TYPDEFOVR, R::kParameter, OnTypdefovr},
      {cp::EXCSAT, R::kParameter, OnSkip},
      {cp::SRVCLSNM, R::kParameter, OnSrvclsnm},
      {cp::SVRCOD, R::kParameter, OnSvrcod},
      {cp::SRVRLSLV, R::kParameter, OnSkip},
      {cp::EXTNAM, R::kParameter, OnExtnam},
      {cp::SRVNAM, R::kParameter, OnSrvnam},
      {cp::CCSIDSBC, R::kParameter, OnCcsidSbc},
      {cp::CCSIDDBC, R::kParameter, OnCcsid},
      {cp::CCSIDMBC, R::kParameter, OnCcsid},
      {cp::PRDID, R::kParameter, OnPrdid},
      {cp::USRID, R::kParameter, OnUsrid},
      {cp::AGENT, R::kManager, OnAgent},
      {cp::MGRLVLLS, R::kParameter, OnMgrlvlls},
      {cp::EXCSATRD, R::kCollection, OnSkip},
      {cp::CMNAPPC, R::kManager, OnCmnappc},
      {cp::CMNSYNCPT, R::kManager, OnCmnsyncpt},
      {cp::CCSIDMGR, R::kManager, OnCcsidmgr},
      {cp::ACCRDB, R::kParameter, OnSkip},
      {cp::RDBINTTKN, R::kParameter, OnRdbinttkn},
      {cp::RDBACCCL, R::kParameter, OnRdbacccl},
      {cp::RDBNAM, R::kParameter, OnRdbnam},
      {cp::RDBALWUPD, R::kParameter, OnRdbalwupd},
      {cp::STTSTRDEL, R::kParameter, OnSttstrdel},
      {cp::STTDECDEL, R::kParameter, OnSttdecdel},
      {cp::PKGDFTCST, R::kParameter, OnPkgdftcst},
      {cp::CRRTKN, R::kParameter, OnCrrtkn},
      {cp::TRGDFTRT, R::kParameter, OnTrgdftrt},
      {cp::ACCRDBRM, R::kCollection, OnSkip},
      {cp::OPNQRYRM, R::kReply, ReadOpnqryrm},
      {cp::ENDQRYRM, R::kReply, ReadEndqryrm},
      {cp::ENDUOWRM, R::kReply, ReadEnduowrm},
      {cp::RDBNFNRM, R::kReply, ReadReplyMessage},
      {cp::OPNQFLRM, R::kReply, ReadReplyMessage},
      {cp::SQLERRRM, R::kReply, ReadReplyMessage},
      {cp::SQLAM, R::kManager, OnSqlam},
      {cp::SQLCARD, R::kReply, ReadSqlcard},
      {cp::RDB, R::kManager, OnRdb},
      {cp::SQLDARD, R::kReply, ReadSqldard},
      {cp::QRYDSC, R::kReply, ReadQrydsc},
      {cp::QRYDTA, R::kReply, ReadQrydta},
  };
  for (const auto& e : table) handlers_[e.cp] = HandlerEntry{e.role, e.h};
}

const HandlerEntry* CDRDAEngine::FindHandler(uint16_t codePoint) const {
  auto it = handlers_.find(codePoint);
  return it == handlers_.end() ? nullptr : &it->second;
}

void CDRDAEngine::FillTypeMap() {
  // Pairs of FD:OCA type bytes (even: not nullable) and their SQL types.
  static constexpr struct {
    uint8_t first_byte;
    uint16_t sql_type;
    uint8_t varying;
  } kPairs[] = {
      {0x02, 496, 0}, {0x04, 500, 0}, {0x08, 480, 0}, {0x0A, 480, 0}, {0x0C, 480, 0},
      {0x0E, 484, 0}, {0x10, 488, 0}, {0x12, 504, 0}, {0x20, 384, 0}, {0x22, 388, 0},
      {0x24, 392, 0}, {0x26, 452, 0}, {0x28, 448, 1}, {0x2A, 456, 1}, {0x2C, 460, 0},
      {0x2E, 460, 0}, {0x30, 452, 0}, {0x32, 448, 1}, {0x34, 456, 1}, {0x36, 468, 0},
      {0x38, 464, 1}, {0x3A, 472, 1}, {0x3C, 452, 0}, {0x3E, 448, 1}, {0x40, 456, 1},
      {0x42, 460, 0}, {0x44, 476, 0}, {0x46, 476, 0}, {0x48, 476, 0},
  };
  for (const auto& p : kPairs) {
    type_map_[p.first_byte] = SqlTypeEntry{p.sql_type, 0, p.varying};
    type_map_[static_cast<uint8_t>(p.first_byte + 1)] =
        SqlTypeEntry{static_cast<uint16_t>(p.sql_type + 1), 1, p.varying};
  }
}

const SqlTypeEntry* CDRDAEngine::FindType(uint8_t fdocaType) const {
  auto it = type_map_.find(fdocaType);
  return it == type_map_.end() ? nullptr : &it->second;
}

uint8_t CDRDAEngine::FindTypeByteForSqlType(uint16_t sqlType, SqlTypeEntry* entry) const {
  for (const auto& [byte, e] : type_map_) {
    if (e.sql_type == sqlType) {
      if (entry != nullptr) *entry = e;
      return byte;
    }
  }
  return 0;
}

CDRDACursor& CDRDAEngine::RequireCursor(CDRDAConnection& connection, uint16_t number) {
  CDRDACursor* cursor = connection.Cursor(number);
  if (cursor == nullptr) throw CDRDAException(kDrdaCursorSlotFree);
  return *cursor;
}

// --- walker ---

namespace {

// The header of a received DSS, checked: its framing parses and it lies
// whole in the received data.
struct DssHeader {
  uint32_t end = 0;
  uint8_t format = 0;
  uint16_t correlator = 0;
  bool Chained() const { return (format & cp::kDssChained) != 0; }
  bool SameCorrelatorNext() const { return (format & cp::kDssSameCorrelator) != 0; }
};

// The length of a continuation header, which counts itself.
constexpr uint32_t kContinuationHeaderLength = 2;

// Joins the pieces of a segmented DSS whose first piece ends at `firstEnd`:
// each further piece comes behind a 2-byte header that gives its length
// (header included), the top bit set while another piece follows. The
// headers are taken out in place, so that the DSS lies in one run for the
// walk, and what follows the DSS moves up behind it. Returns the end of the
// joined DSS. A piece that runs past the received data is a cut reply; a
// header shorter than itself a malformed one. Only a reply that holds a
// segmented DSS pays for the moves.
uint32_t JoinSegments(CDDMBuffer& b, uint32_t firstEnd) {
  const uint32_t dataEnd = b.DataEnd();
  if (firstEnd > dataEnd) throw CDRDAException(kDrdaReplyCut);
  uint8_t* data = b.GetData();
  uint32_t write = firstEnd;
  uint32_t read = firstEnd;
  for (bool more = true; more;) {
    if (uint64_t{read} + kContinuationHeaderLength > dataEnd) throw CDRDAException(kDrdaReplyCut);
    const uint16_t header = platform::LoadBE16(data + read);
    more = (header & cp::kSegmentedLength) != 0;
    const uint32_t length = header & static_cast<uint16_t>(~cp::kSegmentedLength);
    if (length < kContinuationHeaderLength) throw CDRDAException(kDrdaReplyMalformed);
    if (uint64_t{read} + length > dataEnd) throw CDRDAException(kDrdaReplyCut);
    const uint32_t piece = length - kContinuationHeaderLength;
    std::memmove(data + write, data + read + kContinuationHeaderLength, piece);
    write += piece;
    read += length;
  }
  std::memmove(data + write, data + read, dataEnd - read);
  b.SetDataEnd(dataEnd - (read - write));
  return write;
}

DssHeader ReadDssHeader(CDDMBuffer& b) {
  uint32_t start = b.GetReadPosition();
  if (uint64_t{start} + cp::kDssHeaderLength > b.DataEnd()) throw CDRDAException(kDrdaReplyCut);
  DssHeader dss;
  uint16_t length = ReadU16(b);
  uint8_t id = ReadU8(b);
  dss.format = ReadU8(b);
  dss.correlator = ReadU16(b);
  uint8_t type = dss.format & cp::kDssTypeMask;
  // A DSS longer than its 15-bit length can say comes segmented: the length
  // with its top bit set is that of the first piece, continuations follow.
  const bool segmented = (length & cp::kSegmentedLength) != 0;
  length &= static_cast<uint16_t>(~cp::kSegmentedLength);
  if (length < cp::kDssHeaderLength || id != cp::kDssId ||
      (type != cp::kDssTypeReply && type != cp::kDssTypeObject))
    throw CDRDAException(kDrdaReplyMalformed);
  dss.end = segmented ? JoinSegments(b, start + length) : start + length;
  if (dss.end > b.DataEnd()) throw CDRDAException(kDrdaReplyCut);
  return dss;
}

// The correlators a reply may carry: those of the request chain last sent,
// never going back, and the same one again where a DSS announced it.
class ReplyCorrelation {
 public:
  explicit ReplyCorrelation(const CDRDAConnection& connection)
      : first_(connection.chain_first_correlator), last_(connection.chain_last_correlator) {}
  void Check(const DssHeader& dss) {
    uint16_t c = dss.correlator;
    bool fits = last_ != 0 && c >= first_ && c <= last_ && c >= previous_ &&
                (!same_next_ || c == previous_);
    if (!fits) throw CDRDAException(kDrdaWrongCorrelator);
    previous_ = c;
    same_next_ = dss.SameCorrelatorNext();
  }

 private:
  uint16_t first_;
  uint16_t last_;
  uint16_t previous_ = 0;
  bool same_next_ = false;
};

// Limits the reads of a buffer to the end of one DSS while it is walked, so
// that no reader takes the next DSS's bytes for its own.
class ReadLimit {
 public:
  ReadLimit(CDDMBuffer& buffer, uint32_t end) : buffer_(buffer), saved_(buffer.DataEnd()) {
    if (end < saved_) buffer_.SetDataEnd(end);
  }
  ~ReadLimit() { buffer_.SetDataEnd(saved_); }
  ReadLimit(const ReadLimit&) = delete;
  ReadLimit& operator=(const ReadLimit&) = delete;

 private:
  CDDMBuffer& buffer_;
  uint32_t saved_;
};

// The header of the DDM object at the read position. `valid` is false for
// a length shorter than a header, and for an extended length of another
// width than 4, 6 or 8 bytes (a streamed object, of no stated length, is not
// read: the objects this library reads always say how long they are).
struct ObjectHeader {
  uint32_t start = 0;
  uint16_t code_point = 0;
  uint32_t data = 0;  // bytes after the header
  uint64_t end = 0;   // position just past the object
  bool valid = false;
};

ObjectHeader ReadObjectHeader(CDDMBuffer& b) {
  ObjectHeader h;
  h.start = b.GetReadPosition();
  uint16_t length = ReadU16(b);
  h.code_point = ReadU16(b);
  if ((length & cp::kExtendedLength) == 0) {
    h.valid = length >= cp::kObjectHeaderLength;
    h.data = h.valid ? length - cp::kObjectHeaderLength : 0;
    h.end = uint64_t{h.start} + length;
    return h;
  }
  uint16_t header = length & static_cast<uint16_t>(~cp::kExtendedLength);
  if (header != 8 && header != 10 && header != 12) return h;
  uint64_t data = 0;
  for (uint16_t i = cp::kObjectHeaderLength; i < header; ++i) data = data << 8 | ReadU8(b);
  // Beyond any buffer: the object cannot lie in its DSS.
  if (data > 0xFFFFFFFFu) return h;
  h.valid = true;
  h.data = static_cast<uint32_t>(data);
  h.end = uint64_t{h.start} + header + data;
  return h;
}

}  // namespace

// --- what each command may be answered with ---

namespace {

// How far the answer to one command of a chain has come. An answer may end
// in any state but kAwaiting (no answer at all) and kOpened (an open whose
// rows were never described).
enum AnswerState : uint8_t {
  kAwaiting,    // nothing yet
  kRefused,     // an error reply message: its SQLCA may follow
  kAnswered,    // the final SQLCA, or the prepare's SQLDARD, which holds one
  kAttributes,  // EXCSATRD or ACCRDBRM
  kOpened,      // OPNQRYRM: the query's description must follow
  kDescribed,   // QRYDSC
  kRows,        // QRYDTA, to which more QRYDTA may be added at once
  kEnded,       // ENDQRYRM
  kUnitEnded,   // ENDUOWRM
};

// Command groups of the steps below, beside single commands.
constexpr uint16_t kAnyCommand = 0;
constexpr uint16_t kAnySqlCommand = 0xFFFE;    // every command but EXCSAT and ACCRDB
constexpr uint16_t kAnyQueryCommand = 0xFFFF;  // OPNQRY and CNTQRY

struct AnswerStep {
  uint16_t command;
  AnswerState from;
  uint16_t object;
  AnswerState to;
};

// The objects each command may be answered with, in the order the host sends
// them. Anything else, at any point, is a reply the library cannot use.
constexpr AnswerStep kAnswerSteps[] = {
    // Any command may be refused by an error reply message, its SQLCA after it.
    {kAnyCommand, kAwaiting, cp::SQLERRRM, kRefused},
    {kAnyCommand, kAwaiting, cp::RDBNFNRM, kRefused},
    {kAnyCommand, kRefused, cp::SQLCARD, kAnswered},
    // The attributes of the connect, and ACCRDB's SQLCA.
    {cp::EXCSAT, kAwaiting, cp::EXCSATRD, kAttributes},
    {cp::ACCRDB, kAwaiting, cp::ACCRDBRM, kAttributes},
    {cp::ACCRDB, kAttributes, cp::SQLCARD, kAnswered},
    // SQL commands end with their SQLCA; a prepare's SQLDARD holds its own.
    {kAnySqlCommand, kAwaiting, cp::SQLCARD, kAnswered},
    {cp::PRPSQLSTT, kAwaiting, cp::SQLDARD, kAnswered},
    {cp::PRPSQLSTT, kRefused, cp::SQLDARD, kAnswered},
    // An open: its reply message (or its failure), the query's description,
    // then as for a continuation.
    {cp::OPNQRY, kAwaiting, cp::OPNQFLRM, kRefused},
    {cp::OPNQRY, kAwaiting, cp::OPNQRYRM, kOpened},
    {cp::OPNQRY, kOpened, cp::QRYDSC, kDescribed},
    {cp::OPNQRY, kDescribed, cp::QRYDTA, kRows},
    {cp::OPNQRY, kDescribed, cp::ENDQRYRM, kEnded},
    {cp::OPNQRY, kDescribed, cp::SQLCARD, kAnswered},
    // Rows, the end of the query, its SQLCA.
    {cp::CNTQRY, kAwaiting, cp::QRYDTA, kRows},
    {cp::CNTQRY, kAwaiting, cp::ENDQRYRM, kEnded},
    {kAnyQueryCommand, kRows, cp::QRYDTA, kRows},
    {kAnyQueryCommand, kRows, cp::ENDQRYRM, kEnded},
    {kAnyQueryCommand, kRows, cp::SQLCARD, kAnswered},
    {kAnyQueryCommand, kEnded, cp::SQLCARD, kAnswered},
    // A commit or rollback: the end of the unit of work, then its SQLCA.
    {cp::RDBCMM, kAwaiting, cp::ENDUOWRM, kUnitEnded},
    {cp::RDBRLLBCK, kAwaiting, cp::ENDUOWRM, kUnitEnded},
    {cp::RDBCMM, kUnitEnded, cp::SQLCARD, kAnswered},
    {cp::RDBRLLBCK, kUnitEnded, cp::SQLCARD, kAnswered},
};

bool StepCovers(uint16_t group, uint16_t command) {
  switch (group) {
    case kAnyCommand:
      return true;
    case kAnySqlCommand:
      return command != 0 && command != cp::EXCSAT && command != cp::ACCRDB;
    case kAnyQueryCommand:
      return command == cp::OPNQRY || command == cp::CNTQRY;
    default:
      return group == command;
  }
}

}  // namespace

// Walks along with a reply: which command of the chain each DSS answers (by
// its correlator, ReplyCorrelation having checked it), and whether each
// object may answer that command at that point. Every command must be
// answered, unless the reply failed anyway (the host may stop at the first
// error).
class ReplyPlan {
 public:
  ReplyPlan(CDRDAEngine& engine, const CDRDAConnection& connection)
      : engine_(engine), connection_(connection) {}

  // A DSS that answers the command of `correlator` begins.
  void Enter(uint16_t correlator) {
    if (correlator == correlator_) return;
    Leave();
    NoteUnanswered(correlator_ == 0 ? connection_.chain_first_correlator : correlator_ + 1,
                   correlator);
    correlator_ = correlator;
    command_ = correlator <= CDRDAConnection::kMostChainCorrelator
                   ? connection_.chain_commands[correlator]
                   : 0;
    state_ = kAwaiting;
  }

  // An object at the top of a DSS.
  void Take(uint16_t codePoint) {
    for (const AnswerStep& step : kAnswerSteps) {
      if (step.from == state_ && step.object == codePoint && StepCovers(step.command, command_)) {
        state_ = step.to;
        return;
      }
    }
    // An open's rows that come without their description.
    if (command_ == cp::OPNQRY && engine_.FindHandler(codePoint) != nullptr &&
        (state_ == kOpened ||
         (state_ == kAwaiting &&
          (codePoint == cp::QRYDSC || codePoint == cp::QRYDTA || codePoint == cp::ENDQRYRM))))
      throw CDRDAException(kDrdaNoQueryDescription);
    engine_.State().unexpected_code_point = codePoint;
    throw CDRDAException(kDrdaUnexpectedObject);
  }

  // The chain has ended.
  void Finish() {
    Leave();
    if (correlator_ != 0)
      NoteUnanswered(static_cast<uint16_t>(correlator_ + 1),
                     static_cast<uint16_t>(connection_.chain_last_correlator + 1));
    else
      unanswered_ = true;
    // A reply that leaves a command unanswered, and did not fail (by a
    // negative SQLCODE or an error reply message of its own), was cut short.
    const EngineState& s = engine_.State();
    if (unanswered_ && !s.negative_seen && s.worst_severity < 8)
      throw CDRDAException(kDrdaReplyCut);
  }

 private:
  void Leave() {
    if (correlator_ == 0) return;
    if (state_ == kOpened) throw CDRDAException(kDrdaNoQueryDescription);
    if (state_ == kAwaiting) unanswered_ = true;
  }
  // The commands of the correlators from `first` up to before `end`.
  void NoteUnanswered(uint32_t first, uint32_t end) {
    for (uint32_t c = first; c < end && c <= CDRDAConnection::kMostChainCorrelator; ++c)
      if (connection_.chain_commands[c] != 0) unanswered_ = true;
  }

  CDRDAEngine& engine_;
  const CDRDAConnection& connection_;
  uint16_t correlator_ = 0;  // of the command being answered; 0 before the first DSS
  uint16_t command_ = 0;
  AnswerState state_ = kAwaiting;
  bool unanswered_ = false;
};

void CDRDAEngine::WalkObjects(CDRDAConnection& connection, CDRDACursor* cursor, uint32_t end,
                              ReplyPlan& plan) {
  CDDMBuffer& b = ObjectSource(connection, cursor);
  ReadLimit limit(b, end);
  while (b.GetReadPosition() < end) {
    ObjectHeader object = ReadObjectHeader(b);
    if (!object.valid || object.end > end) throw CDRDAException(kDrdaReplyMalformed);
    // Only what the command may be answered with here is read; the plan
    // names no object without a reader.
    plan.Take(object.code_point);
    uint32_t objectEnd = static_cast<uint32_t>(object.end);
    // Only a prepare's description may pass 16 bits (an entry for each of
    // thousands of columns), and its reader measures it by its entries;
    // every other reader is handed a length that fits its type.
    if (object.data > UINT16_MAX && object.code_point != cp::SQLDARD)
      throw CDRDAException(kDrdaReplyMalformed);
    uint16_t data = static_cast<uint16_t>(std::min<uint32_t>(object.data, UINT16_MAX));
    const HandlerEntry* h = FindHandler(object.code_point);
    if (h == nullptr) throw CDRDAException(kDrdaUnexpectedObject);
    if (h->role == HandlerRole::kCollection) {
      // The connection-level attribute collections; never in a cursor's reply.
      if (cursor != nullptr) throw CDRDAException(kDrdaReplyMalformed);
      ReadCollection(connection, object.code_point, objectEnd);
    } else {
      h->handler(*this, connection, cursor, data);
    }
    // Every reader consumes exactly its object; one that stops short or runs
    // on has met contents it cannot take apart.
    if (b.GetReadPosition() != objectEnd) throw CDRDAException(kDrdaReplyMalformed);
  }
}

void CDRDAEngine::ReadCollection(CDRDAConnection& connection, uint16_t codePoint, uint32_t end) {
  bool levels = false, severity = false, product = false;
  // The manager levels are this reply's own.
  if (codePoint == cp::EXCSATRD) connection.sqlam_level = 0;
  while (connection.HasRoom(end, 4)) {
    const uint16_t parameter = ParseParameter(connection);
    levels = levels || parameter == cp::MGRLVLLS;
    severity = severity || parameter == cp::SVRCOD;
    product = product || parameter == cp::PRDID;
  }
  // What each must carry: the managers the server agrees to speak (SQL among
  // them), and the severity and product of the access.
  const bool whole =
      codePoint == cp::EXCSATRD ? levels && connection.sqlam_level != 0 : severity && product;
  if (!whole) throw CDRDAException(kDrdaReplyMalformed);
}

void CDRDAEngine::ReadAttributes(CDRDAConnection& connection, uint32_t end, int index,
                                 ReplyPlan& plan) {
  static constexpr uint16_t kExpected[2] = {cp::EXCSATRD, cp::ACCRDBRM};
  static constexpr int32_t kMissing[2] = {kDrdaNoExcsatrd, kDrdaNoAccrdbrm};
  ReadLimit limit(connection, end);
  ObjectHeader object = ReadObjectHeader(connection);
  if (object.code_point != kExpected[index]) throw CDRDAException(kMissing[index]);
  if (!object.valid || object.end > end) throw CDRDAException(kDrdaReplyMalformed);
  plan.Take(object.code_point);
  uint32_t objectEnd = static_cast<uint32_t>(object.end);
  ReadCollection(connection, object.code_point, objectEnd);
  if (connection.GetReadPosition() != objectEnd) throw CDRDAException(kDrdaReplyMalformed);
  // Whatever else the DSS holds is read as what may follow the attributes.
  WalkObjects(connection, nullptr, end, plan);
}

bool CDRDAEngine::WalkReply(CDRDAConnection& connection, CDRDACursor* cursor) {
  CDDMBuffer& b = ObjectSource(connection, cursor);
  if (b.GetReadPosition() >= b.DataEnd()) {
    connection.router_return_code = 0;
    throw CAPPCException(kAppcReadPastData, 0);
  }
  DssHeader dss = ReadDssHeader(b);
  ReplyPlan plan(*this, connection);
  plan.Enter(dss.correlator);
  WalkObjects(connection, cursor, dss.end, plan);
  live_.command_error = 0;
  return dss.Chained();
}

void CDRDAEngine::WalkChain(CDRDAConnection& connection, CDRDACursor* cursor,
                            bool attributesFirst) {
  CDDMBuffer& b = ObjectSource(connection, cursor);
  ReplyCorrelation correlation(connection);
  ReplyPlan plan(*this, connection);
  int walked = 0;
  try {
    for (bool more = true; more; ++walked) {
      // Before the first DSS, or after one that announced another, the data
      // must go on.
      if (b.GetReadPosition() >= b.DataEnd()) throw CDRDAException(kDrdaReplyCut);
      DssHeader dss = ReadDssHeader(b);
      correlation.Check(dss);
      plan.Enter(dss.correlator);
      if (attributesFirst && walked < 2) {
        ReadAttributes(connection, dss.end, walked, plan);
      } else {
        WalkObjects(connection, cursor, dss.end, plan);
      }
      live_.command_error = 0;
      more = dss.Chained();
    }
  } catch (const CAPPCException& e) {
    // A read past a DSS or object: contents that do not parse.
    if (e.Code() != kAppcReadPastData) throw;
    throw CDRDAException(kDrdaReplyMalformed);
  }
  if (attributesFirst && walked < 2) throw CDRDAException(kDrdaNoAccrdbrm);
  // The chain has ended: so must the reply, and so must every answer in it.
  if (b.GetReadPosition() != b.DataEnd()) throw CDRDAException(kDrdaReplyMalformed);
  plan.Finish();
}

uint16_t CDRDAEngine::ParseParameter(CDRDAConnection& connection) {
  ObjectHeader object = ReadObjectHeader(connection);
  const HandlerEntry* h = FindHandler(object.code_point);
  // Only parameters: a reply object, a collection or a manager in a
  // collection's place is no attribute the library reads.
  if (h == nullptr || h->handler == nullptr || h->role != HandlerRole::kParameter)
    throw CDRDAException(kDrdaUnknownParameter);
  // A parameter lies in the data received (bounded by its DSS while walked).
  if (!object.valid || object.end > connection.DataEnd()) throw CDRDAException(kDrdaReplyMalformed);
  uint16_t data = static_cast<uint16_t>(object.data);
  h->handler(*this, connection, nullptr, data);
  live_.command_error = 0;
  return object.code_point;
}

void CDRDAEngine::ParseManagerLevel(CDRDAConnection& connection) {
  uint16_t codePoint = ReadU16(connection);
  const HandlerEntry* h = FindHandler(codePoint);
  if (h == nullptr || h->role != HandlerRole::kManager) throw CDRDAException(kDrdaUnknownManager);
  h->handler(*this, connection, nullptr, 0xFFFF);
}

// --- receive flows ---

void CDRDAEngine::ReceiveReply(CDRDAConnection& connection, CDRDACursor* cursor,
                               const ReplyRule& rule, uint32_t start) {
  if (rule.step != 0) live_.command_error = rule.step;
  BeginReply();
  // The host answers once the chain has been sent: the next send starts a
  // new one.
  connection.chain_open = false;
  uint16_t piece = rule.largest_piece != 0 ? rule.largest_piece : connection.buffer_length;
  connection.ReceiveAndWait(1, piece, 1, cursor, start);
  TraceReceived(connection, cursor);
  ObjectSource(connection, cursor).SeekRead(start);
  try {
    WalkChain(connection, cursor, rule.attributes_first);
  } catch (const CDRDAException& e) {
    // A reply to another request: the conversation is out of step, and
    // whatever the host sends next could answer yet another one.
    if (e.Code() == kDrdaWrongCorrelator) connection.Abandon();
    throw;
  }
  if (rule.clears_step) live_.command_error = 0;
}

namespace {

// The rules of the receive flows side by side. Connection-level replies
// land in the connection's buffer, cursor replies in the cursor's; the
// connect and bind replies are asked for in pieces of 512 bytes, the others
// in pieces of the buffer length.
constexpr uint16_t kSmallReplyPiece = 512;
constexpr ReplyRule kConnectReply{.step = kStepConnectReply,
                                  .largest_piece = kSmallReplyPiece,
                                  .clears_step = true,
                                  .attributes_first = true};
constexpr ReplyRule kBindReply{
    .step = kStepBindReply, .largest_piece = kSmallReplyPiece, .clears_step = true};
constexpr ReplyRule kPrepareReply{.step = kStepPrepareReply};
constexpr ReplyRule kCommitReply{.step = kStepCommitReply};  // and the rollback's
constexpr ReplyRule kStatementReply{};  // open, execute, execute immediate, a router's error
constexpr ReplyRule kRowsReply{.clears_step = true};  // continuation and close

}  // namespace

void CDRDAEngine::ReceiveConnectReply(CDRDAConnection& connection) {
  ReceiveReply(connection, nullptr, kConnectReply);
}

void CDRDAEngine::ReceiveBindReply(CDRDAConnection& connection) {
  ReceiveReply(connection, nullptr, kBindReply);
}

void CDRDAEngine::ReceivePrepareReply(CDRDAConnection& connection) {
  ReceiveReply(connection, nullptr, kPrepareReply);
}

void CDRDAEngine::ReceiveQueryReply(CDRDAConnection& connection, uint16_t cursorNumber,
                                    QueryReply kind) {
  CDRDACursor& cursor = RequireCursor(connection, cursorNumber);
  // A new query: what the cursor held from an earlier open is gone.
  cursor.qrydta_end = 0;
  cursor.next_row = 0;
  cursor.ending_error.reset();
  ReceiveReply(connection, &cursor, kStatementReply);
  NoteEndingError(cursor);
  if (kind == QueryReply::kOpen && ReplySucceeded() &&
      (!live_.open_reply_seen || !live_.descriptor_seen))
    throw CDRDAException(kDrdaNoQueryDescription);
  if (cursor.query_open != 0 && cursor.qrydta_end == 0 && ReplySucceeded()) {
    SendContinueQuery(connection, cursorNumber);
    ReceiveContinuation(connection, cursorNumber, 0);
    // A query the host keeps open must bring rows: no answer is not an
    // empty result.
    if (cursor.query_open != 0 && cursor.qrydta_end == 0 && ReplySucceeded())
      throw CDRDAException(kDrdaNoQueryData);
  }
}

void CDRDAEngine::ReceiveExecDirectReply(CDRDAConnection& connection, uint16_t cursorNumber) {
  ReceiveReply(connection, &RequireCursor(connection, cursorNumber), kStatementReply);
}

void CDRDAEngine::ReceiveContinuation(CDRDAConnection& connection, uint16_t cursorNumber,
                                      uint32_t start) {
  CDRDACursor& cursor = RequireCursor(connection, cursorNumber);
  ReceiveReply(connection, &cursor, kRowsReply, start);
  NoteEndingError(cursor);
}

void CDRDAEngine::NoteEndingError(CDRDACursor& cursor) {
  if (cursor.query_open == 0 && !ReplySucceeded()) cursor.ending_error = live_.sqlca;
}

void CDRDAEngine::ReceiveCloseReply(CDRDAConnection& connection, uint16_t cursorNumber) {
  CDRDACursor& cursor = RequireCursor(connection, cursorNumber);
  // The reply takes the place of the rows: none is left to fetch.
  cursor.qrydta_end = 0;
  cursor.next_row = 0;
  ReceiveReply(connection, &cursor, kRowsReply);
}

void CDRDAEngine::ReceiveCommitReply(CDRDAConnection& connection) {
  ReceiveReply(connection, nullptr, kCommitReply);
}

void CDRDAEngine::ReceiveRollbackReply(CDRDAConnection& connection) {
  ReceiveCommitReply(connection);
}

void CDRDAEngine::ReceiveErrorReply(CDRDAConnection& connection, uint16_t appcError) {
  bool ibm =
      connection.router_type == 1 || connection.router_type == 3 || connection.router_type == 4;
  bool run = (ibm && (appcError == 2 || appcError == 4)) ||
             (connection.router_type == 2 && (appcError == 12 || appcError == 14));
  if (run) ReceiveReply(connection, nullptr, kStatementReply);
}

namespace {
uint32_t (*g_process_id_source)() = nullptr;
}

uint32_t CurrentProcessIdForRequests() {
  return g_process_id_source != nullptr ? g_process_id_source() : static_cast<uint32_t>(getpid());
}

void SetProcessIdSourceForTesting(uint32_t (*source)()) { g_process_id_source = source; }

namespace {
// Made at first need, deleted by the library's exit step, and never by the
// unloading itself: a call still running in another thread when the process
// exits keeps its engine (the exit step then leaves it).
CDRDAEngine* g_engine = nullptr;
}  // namespace

CDRDAEngine& Engine() {
  if (g_engine == nullptr) g_engine = new CDRDAEngine;
  return *g_engine;
}

void DeleteEngine() {
  delete g_engine;
  g_engine = nullptr;
}

}  // namespace qx::drda
