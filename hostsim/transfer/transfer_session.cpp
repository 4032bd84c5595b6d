// The host's file-transfer function on one APPC conversation.
#include "hostsim/transfer/transfer_session.h"

#include "hostsim/host_decimal.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "hostsim/host_decimal.h"
#include "hostsim/host_messages.h"
#include "hostsim/request_log.h"
#include "hostsim/sql_lexer.h"
#include "outside/router/appc_frame.h"
#include "platform/text_case.h"

namespace qx::hostsim::transfer {
namespace {

namespace appc = qx::outside::appc;
using std::chrono::seconds;

// The two waits given to each ReadFrame below and the limit on each reply write; a read or write
// that is not kOk ends the conversation.
constexpr auto kIdleWait = seconds(600);
constexpr auto kRecordRest = seconds(30);
constexpr auto kWriteWait = seconds(30);
// A turn may gather at most 1 MiB of DATA payloads; a larger one ends the conversation instead of
// being answered.
constexpr size_t kMaxTurn = 1024 * 1024;

// Skips leading ASCII spaces and returns the following run of ASCII letters in upper case,
// stopping at the first non-letter, so "  select*from t" gives "SELECT"; text starting with a
// digit gives an empty word, which Start sends down the SELECT path.
std::string FirstWord(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && qx::platform::IsAsciiSpace(text[i])) ++i;
  std::string word;
  while (i < text.size() && qx::platform::IsAsciiLetter(text[i]))
    word += qx::platform::AsciiUpper(text[i++]);
  return word;
}

std::vector<uint8_t> StatusReply(wire::Status status) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(status));
  return w.Take();
}

std::vector<uint8_t> Refuse(Refusal refusal) { return RefusalReply(MessageFor(refusal)); }

// The host's own message: its id and text, naming what the DRDA path names.
std::string SqlMessage(const HostSqlError& e) { return HostMessage(e); }

// Splits the reply into DATA records of at most appc::kMaxPayload bytes and sets the send
// indication on the last one only, matching how ServeTransferConversation gathers a turn. A reply
// of 2.5 times kMaxPayload goes as two full records, then a flagged half record. Because of the
// do-while, an empty reply still goes out as one empty flagged record.
bool SendReply(int fd, const std::vector<uint8_t>& reply) {
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(appc::kMaxPayload, reply.size() - at);
    bool last = at + n == reply.size();
    auto record = appc::EncodeData(reply.data() + at, n, last ? appc::kFlagSendIndication : 0);
    if (appc::WriteAll(fd, record, kWriteWait) != appc::IoStatus::kOk) return false;
    at += n;
  } while (at < reply.size());
  return true;
}

}  // namespace

std::vector<uint8_t> RefusalReply(const std::string& message) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kRefused));
  // The message is cut to its first 1024 bytes.
  w.Text(message.substr(0, 1024));
  return w.Take();
}

std::vector<uint8_t> TransferSession::HandleTurn(const std::vector<uint8_t>& request) {
  wire::MessageReader reader(request);
  uint8_t version = 0, op = 0;
  uint32_t handle = 0;
  // Every message starts with version, op and a handle; a start carries a handle too, which Start
  // ignores. A short header or another version gets kBadRequest.
  if (!reader.U8(version) || version != wire::kVersion || !reader.U8(op) || !reader.U32(handle)) {
    wire::MessageWriter w;
    w.U8(static_cast<uint8_t>(wire::Status::kBadRequest));
    w.Text("WS9015 Request not valid.");
    return w.Take();
  }
  switch (static_cast<wire::Op>(op)) {
    case wire::Op::kStart:
      return Start(reader);
    case wire::Op::kFetch:
      return Fetch(handle);
    case wire::Op::kEnd: {
      uint8_t how = 0;
      // An end without its how byte leaves `how` at 0.
      reader.U8(how);
      return End(handle, how);
    }
    case wire::Op::kSend:
      return Send(handle, reader);
  }
  // An op value outside the enum falls out of the switch to the same kBadRequest reply.
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kBadRequest));
  w.Text("WS9015 Request not valid.");
  return w.Take();
}

std::vector<uint8_t> TransferSession::Accepted(uint32_t handle,
                                               const std::vector<wire::Description>& d) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U32(handle);
  w.U16(static_cast<uint16_t>(d.size()));
  for (const wire::Description& one : d) w.Raw(one.data(), one.size());
  return w.Take();
}

std::vector<uint8_t> TransferSession::Start(wire::MessageReader& reader) {
  std::string user, password;
  uint16_t ccsid = 0, buffer = 0;
  std::vector<uint8_t> textBytes;
  bool read = reader.Text(user) && reader.Text(password) && reader.U16(ccsid) &&
              reader.U16(buffer) && reader.Bytes16(textBytes);
  // The sign-on of this request is checked every time.
  bool signedOn = read && !user.empty() && store_.CheckPassword(user, password);
  // The password is wiped before any of the returns below, whether or not it was read, and whether
  // or not the sign-on succeeded.
  if (!password.empty()) explicit_bzero(password.data(), password.size());
  if (!read) return StatusReply(wire::Status::kBadRequest);
  if (!signedOn) return Refuse(Refusal::kBadPassword);

  OpenRequest request;
  // The client's CCSID is used when the codec supports it; otherwise the server identity's CCSID
  // is used.
  request.codec = EbcdicCodec::ForCcsid(EbcdicCodec::IsSupported(ccsid) ? ccsid : identity_.ccsid);
  if (request.codec == nullptr) return Refuse(Refusal::kNotSupported);
  // A client buffer size below 512, including 0, is raised to 512 bytes before Fetch uses it to
  // size its batches.
  request.batch_bytes = std::max<size_t>(buffer, 512);
  std::string text = request.codec->Decode(textBytes);
  std::string verb = FirstWord(text);

  if (verb == "OPTIONS") {
    DateTimeOptions options;
    // FirstWord returned OPTIONS, so the first O or o in the text begins that word, and skipping
    // its 7 letters leaves just the clauses.
    std::string clauses = text.substr(text.find_first_of("Oo") + 7);
    if (!ParseOptions(clauses, options)) return Refuse(Refusal::kBadOptions);
    next_options_ = options;
    return Accepted(0, {});
  }
  // The formats chosen by OPTIONS hold for this one request.
  request.options = next_options_;
  // The options are consumed here, before the limit check, so a request refused below still uses
  // them up.
  next_options_ = DateTimeOptions();
  if (open_.size() >= kMaxOpenRequests) return Refuse(Refusal::kTooManyRequests);

  std::vector<wire::Description> descriptions;
  // EXTRACT builds every record now; setting done means Fetch only drains `records` and never
  // steps a query.
  if (verb == "EXTRACT") {
    ExtractRequest extract;
    Refusal refusal;
    std::vector<wire::Record> records;
    if (!ParseExtract(text, extract, refusal) ||
        !catalog_.Run(extract, user, *request.codec, records, refusal))
      return Refuse(refusal);
    request.records.assign(std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
    request.done = true;
  } else if (verb == "REPLACE") {
    ReplaceRequest replace;
    // A parse failure always gives kBadName; Begin may replace this with its own refusal.
    Refusal refusal = Refusal::kBadName;
    if (!ParseReplace(text, replace)) return Refuse(refusal);
    auto upload = std::make_unique<ReplaceUpload>();
    if (!upload->Begin(store_, replace, catalog_.Privileges(user, replace.lib, replace.file),
                       request.options, refusal))
      return Refuse(refusal);
    for (const TransferField& f : upload->fields())
      descriptions.push_back(Describe(f, *request.codec, true));
    request.upload = std::move(upload);
    request.done = true;
  } else {
    std::string message;
    // StartSelect writes the message itself, which may be the host's SQL message rather than a
    // fixed refusal.
    if (!StartSelect(text, user, request, message)) return RefusalReply(message);
    LogRequest("TRANSFER SELECT", text);
    for (const TransferField& f : request.fields)
      descriptions.push_back(Describe(f, *request.codec, false));
  }
  // Handles count up from 1 and skip 0 when they wrap, since 0 is the handle an OPTIONS acceptance
  // returns.
  uint32_t handle = next_handle_++;
  if (next_handle_ == 0) next_handle_ = 1;
  open_.emplace(handle, std::move(request));
  return Accepted(handle, descriptions);
}

bool TransferSession::StartSelect(const std::string& text, const std::string& user,
                                  OpenRequest& request, std::string& message) {
  std::vector<Token> tokens;
  std::string bad;
  if (!Tokenize(text, tokens, bad)) {
    message = MessageFor(Refusal::kSyntax);
    return false;
  }
  if (tokens.empty() || !tokens[0].Is("SELECT")) {
    message = MessageFor(Refusal::kNotSupported);
    return false;
  }
  int selects = 0;
  // Set operations are checked token by token before SELECTs are counted, so "SELECT a FROM t
  // UNION SELECT b FROM u" is refused as a set operation, not as a subselect.
  for (const Token& t : tokens) {
    if (t.Is("UNION") || t.Is("EXCEPT") || t.Is("INTERSECT")) {
      message = MessageFor(Refusal::kSetOperation);
      return false;
    }
    if (t.Is("SELECT")) ++selects;
  }
  if (selects > 1) {
    message = MessageFor(Refusal::kSubselect);
    return false;
  }
  // Each SELECT gets its own ClientSql on the server's RDB name; the request owns it until End
  // erases the request.
  request.sql = std::make_unique<ClientSql>(store_, user, identity_.rdb_name);
  std::string error;
  if (!request.sql->Open(error)) {
    message = MessageFor(Refusal::kNotSupported);
    return false;
  }
  request.sql->StopWhenPartnerActs(watch_fd_);
  HostSqlError sqlError;
  request.query = request.sql->Prepare(text, sqlError, SqlDialect::kTransfer);
  // A failed prepare is mapped as follows: a query with no statement, a prohibited update or an
  // unacceptable statement is not supported, a syntax sqlcode gets the transfer syntax refusal,
  // and any other error is passed on as the host's message.
  if (request.query == nullptr || request.query->stmt == nullptr) {
    if (request.query != nullptr || sqlError.sqlcode == sqlcode::kUpdateProhibited ||
        sqlError.sqlcode == sqlcode::kUnacceptableStatement)
      message = MessageFor(Refusal::kNotSupported);
    else if (sqlError.sqlcode == sqlcode::kSyntax)
      message = MessageFor(Refusal::kSyntax);
    else
      message = SqlMessage(sqlError);
    return false;
  }
  size_t recordLength = 0;
  for (const HostColumn& column : request.query->columns) {
    std::optional<TransferField> field = FieldFor(column, request.options);
    if (!field) {
      message = MessageFor(Refusal::kFieldType);
      return false;
    }
    // Each field adds its size plus one byte, so fields of 10 and 4 bytes give 16; the total must
    // not exceed wire::kMaxRecord.
    recordLength += static_cast<size_t>(field->size) + 1;
    request.fields.push_back(*field);
  }
  if (recordLength > wire::kMaxRecord) {
    message = MessageFor(Refusal::kRecordTooLong);
    return false;
  }
  return true;
}

std::vector<uint8_t> TransferSession::Fetch(uint32_t handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) {
    wire::MessageWriter w;
    w.U8(static_cast<uint8_t>(wire::Status::kNoSuchRequest));
    w.Text(MessageFor(Refusal::kNoOpenRequest));
    return w.Take();
  }
  OpenRequest& r = found->second;
  // An upload has no records to read.
  if (r.upload != nullptr) return StatusReply(wire::Status::kEndOfData);
  std::vector<wire::Record> batch;
  size_t bytes = 0;
  // At least one record per reply; then as many as the client's buffer holds.
  while (batch.empty() || bytes < r.batch_bytes) {
    // A failed query stays failed: every later fetch is refused with its
    // message, never answered with the end of the data.
    if (r.records.empty() && !r.failure.empty() && batch.empty()) return RefusalReply(r.failure);
    // A row is stepped only when the buffer is empty, so a SELECT is read as batches are asked
    // for.
    if (r.records.empty() && !r.done && r.query != nullptr) {
      int rc = r.query->Step();
      bool fits = true;
      if (rc == SQLITE_ROW) {
        wire::Record record;
        // EncodeRecord reports through `fits` whether every value fits its field; a row that does
        // not fit is dropped and ends the query.
        record.bytes = EncodeRecord(r.query->stmt, r.fields, *r.codec, r.options, &fits);
        if (fits) r.records.push_back(std::move(record));
      }
      if (rc != SQLITE_ROW || !fits) {
        r.done = true;
        // A value beyond its field's type is the host's -802 (overflow).
        if (!fits)
          r.failure = SqlMessage(MakeError(kArithmeticError, kOverflowType));
        else if (rc != SQLITE_DONE)
          r.failure =
              SqlMessage(ErrorFromSqlite(sqlite3_errmsg(sqlite3_db_handle(r.query->stmt))));
        // The records before it go first.
        if (!r.failure.empty() && batch.empty()) continue;
      }
    }
    // Empty here means the query has ended: the batch gathered so far is sent, or end of data if
    // nothing was gathered.
    if (r.records.empty()) break;
    // Each record counts 8 bytes beyond its own, and the loop stops once the sum reaches
    // batch_bytes, so the last record may pass it. With batch_bytes 512 and 300-byte records the
    // sums are 308, then 616, so two records are sent.
    bytes += r.records.front().bytes.size() + 8;
    batch.push_back(std::move(r.records.front()));
    r.records.pop_front();
  }
  if (batch.empty()) return StatusReply(wire::Status::kEndOfData);
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U16(static_cast<uint16_t>(batch.size()));
  for (const wire::Record& record : batch) w.PutRecord(record);
  // A batch followed by a failure is not the last: the client's next fetch is
  // what hears of the failure.
  w.U8(r.done && r.records.empty() && r.failure.empty() ? 1 : 0);
  return w.Take();
}

std::vector<uint8_t> TransferSession::End(uint32_t handle, uint8_t how) {
  auto found = open_.find(handle);
  if (found == open_.end()) {
    wire::MessageWriter w;
    w.U8(static_cast<uint8_t>(wire::Status::kNoSuchRequest));
    w.Text(MessageFor(Refusal::kNoOpenRequest));
    return w.Take();
  }
  OpenRequest& r = found->second;
  // kEndData keeps the handle open with nothing left to read, so Fetch answers end of data until a
  // later End erases it.
  if (how == static_cast<uint8_t>(wire::EndHow::kEndData)) {
    // No more records are read; a query's statement is let go now.
    r.query.reset();
    r.records.clear();
    r.failure.clear();
    r.done = true;
    return StatusReply(wire::Status::kOk);
  }
  std::vector<uint8_t> reply = StatusReply(wire::Status::kOk);
  // Only a commit end writes an upload; any other how value discards the request. The handle is
  // erased even when the commit fails.
  if (how == static_cast<uint8_t>(wire::EndHow::kCommit) && r.upload != nullptr) {
    std::string error;
    if (!r.upload->Commit(store_, error)) reply = Refuse(Refusal::kReplaceFailed);
  }
  open_.erase(found);
  return reply;
}

std::vector<uint8_t> TransferSession::Send(uint32_t handle, wire::MessageReader& reader) {
  auto found = open_.find(handle);
  // Only a handle opened by REPLACE accepts records.
  if (found == open_.end() || found->second.upload == nullptr) {
    wire::MessageWriter w;
    w.U8(static_cast<uint8_t>(wire::Status::kNoSuchRequest));
    w.Text(MessageFor(Refusal::kNoOpenRequest));
    return w.Take();
  }
  std::vector<uint8_t> record;
  if (!reader.Bytes16(record)) return StatusReply(wire::Status::kBadRequest);
  if (std::string why;
      !found->second.upload->Add(record.data(), record.size(), *found->second.codec, why))
    return RefusalReply(std::string(MessageFor(Refusal::kBadRecord)) + " " + why);
  return StatusReply(wire::Status::kOk);
}

void ServeTransferConversation(int fd, HostStore& store, const ServerIdentity& identity) {
  // The attach is answered before any turn is read; if that write fails, no session is created.
  if (appc::WriteAll(fd, appc::EncodeSense(appc::FrameType::kAttachResult, appc::kSenseAccepted),
                     kWriteWait) != appc::IoStatus::kOk)
    return;
  TransferSession session(store, identity);
  // Lets a running SELECT stop when the partner acts on this fd.
  session.WatchConversation(fd);
  std::vector<uint8_t> turn;
  for (;;) {
    appc::Frame record;
    if (appc::ReadFrame(fd, record, kIdleWait, kRecordRest) != appc::IoStatus::kOk) break;
    if (record.type == appc::FrameType::kDeallocate) break;
    // An error frame makes the loop wipe and drop the partially gathered turn, then keep reading.
    if (record.type == appc::FrameType::kError) {
      explicit_bzero(turn.data(), turn.size());
      turn.clear();
      continue;
    }
    // Any frame type other than DATA, or a turn that would grow past kMaxTurn, ends the
    // conversation.
    if (record.type != appc::FrameType::kData || turn.size() + record.payload.size() > kMaxTurn)
      break;
    turn.insert(turn.end(), record.payload.begin(), record.payload.end());
    // Payloads are gathered until a record carries the send indication; only then is the turn
    // answered.
    if ((record.flags & appc::kFlagSendIndication) == 0) continue;
    std::vector<uint8_t> reply;
    try {
      reply = session.HandleTurn(turn);
    } catch (const std::exception&) {
      reply = RefusalReply(MessageFor(Refusal::kNotSupported));
    }
    // A start request holds a password.
    explicit_bzero(turn.data(), turn.size());
    turn.clear();
    if (!SendReply(fd, reply)) break;
  }
  // A turn left partly gathered when the loop ends is wiped as well.
  if (!turn.empty()) explicit_bzero(turn.data(), turn.size());
}

}  // namespace qx::hostsim::transfer
