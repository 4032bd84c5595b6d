// The DRDA application server of one conversation, one turn's request chain at a time.
#include "hostsim/drda_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostsim/ddm_codes.h"
#include "hostsim/host_decimal.h"
#include "hostsim/host_values.h"
#include "hostsim/request_log.h"
#include "hostsim/sql_lexer.h"
#include "platform/c_number.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

// Width of each name field in a fixed-form package name and of the RDB name sent back in reply
// messages; names read from such a field lose their trailing blanks through TrimRight.
constexpr size_t kNameFieldSize = 18;
// The longest statement text the host takes, in bytes as sent; a longer one
// is "too long or complex" (-101).
constexpr size_t kLongestStatement = 32767;
// Length of the consistency token that follows the three names in a package name.
constexpr size_t kTokenSize = 8;
// Lower bound for the query block size a client asks for; OPNQRY and CNTQRY clamp QRYBLKSZ into
// the range from this value to the largest DSS length.
constexpr size_t kMinBlockSize = 512;
constexpr char kTypeDefinitionName[] = "QTDSQL400";  // big-endian IEEE, the host's own
constexpr char kServerClass[] = "QAS";
// Prpsqlstt compares this with the upper-cased start of the statement text, after skipping leading
// blanks.
constexpr char kDeclareCursor[] = "DECLARE";

// Only trailing blanks are removed, so leading blanks remain; an empty or all-blank string comes
// back empty.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using qx::platform::AsciiUpper;

}  // namespace

// The user is upper-cased once here, so the package owner check and the store's authority lookups
// all compare against the upper-case form.
DrdaSession::DrdaSession(HostStore& store, const ServerIdentity& identity, std::string user)
    : store_(store), identity_(identity), user_(AsciiUpper(std::move(user))) {}

DrdaSession::~DrdaSession() {
  sections_.clear();  // statements before the handle that made them
  sql_.reset();
}

// Must succeed before HandleTurn, since every reply encodes through codec_. It fails when the
// host's CCSID has no codec. Otherwise it returns whatever ClientSql::Open returns for this user
// and RDB name.
bool DrdaSession::Open(std::string& error) {
  codec_ = EbcdicCodec::ForCcsid(identity_.ccsid);
  if (!codec_) {
    error = "host CCSID not supported";
    return false;
  }
  sql_ = std::make_unique<ClientSql>(store_, user_, identity_.rdb_name);
  return sql_->Open(error);
}

// Does nothing until Open has created sql_; after that it hands the conversation's descriptor to
// ClientSql.
void DrdaSession::WatchConversation(int fd) {
  if (sql_) sql_->StopWhenPartnerActs(fd);
}

// Built anew on each call, so the SQLCA writers pick up the codec that ACCRDB may have switched
// to.
SqlcaContext DrdaSession::Context() const { return SqlcaContext{codec_.get(), identity_.rdb_name}; }

// Splits the turn into DSSs and runs each request DSS as one command. A malformed or empty chain
// gets one SYNTAXRM and ends the conversation. Replies from every command collect in one
// ReplyChain and are serialized once at the end.
std::vector<uint8_t> DrdaSession::HandleTurn(const std::vector<uint8_t>& request, bool& end) {
  end = false;
  ReplyChain replies;
  auto chain = SplitChain(request);
  if (!chain || chain->empty()) {
    DdmWriter w;
    w.BeginObject(ddm::SYNTAXRM);
    w.ObjectU16(ddm::SVRCOD, ddm::kSvrError);
    w.ObjectU8(ddm::SYNERRCD, 0x01);  // DSS less than 6 bytes or malformed
    w.End();
    // No request correlator can be read from a malformed chain, so the reply uses correlator 1.
    replies.Add(ddm::kDssReply, 1, w.Take());
    end = true;
    return replies.Serialize();
  }
  for (size_t i = 0; i < chain->size(); ++i) {
    const Dss& dss = (*chain)[i];
    if (dss.type() != ddm::kDssRequest) continue;  // objects are taken with their command
    Command command;
    command.correlator = dss.correlator;
    DdmReader body(dss.body);
    // Only the DSS's first object is read; it is the command, and its data becomes the parameter
    // reader. Anything after it in the same DSS is not looked at.
    if (!body.NextObject(command.code_point, command.parameters)) {
      DdmWriter w;
      w.BeginObject(ddm::SYNTAXRM);
      w.ObjectU16(ddm::SVRCOD, ddm::kSvrError);
      w.ObjectU8(ddm::SYNERRCD, 0x0E);  // object length not valid
      w.End();
      replies.Add(ddm::kDssReply, dss.correlator, w.Take());
      end = true;
      // A command that cannot be read stops the rest of the chain. The replies collected so far
      // are still sent, followed by this SYNTAXRM.
      break;
    }
    // Collects the object DSSs directly behind the request that share its correlator. It stops at
    // the first DSS that is not an object or that answers another request. The pointers stay valid
    // only while the chain is alive, which is until this method returns.
    for (size_t k = i + 1; k < chain->size() && (*chain)[k].type() == ddm::kDssObject &&
                           (*chain)[k].correlator == dss.correlator;
         ++k)
      command.objects.push_back(&(*chain)[k]);
    Dispatch(command, replies);
  }
  return replies.Serialize();
}

// Commit and rollback share EndUnitOfWork, so they are matched before the table. Every other
// command is found in the table by code point. An unknown code point gets CMDNSPRM carrying that
// code point and no RDB name.
void DrdaSession::Dispatch(const Command& c, ReplyChain& replies) {
  using Handler = void (DrdaSession::*)(const Command&, ReplyChain&);
  struct Row {
    uint16_t code_point;
    Handler handler;
    bool needs_access;
  };
  // Only EXCSAT and ACCRDB may arrive before access to the database is granted. Every other
  // command in this table gets RDBNACRM until Accrdb has set accessed_.
  static const Row kCommands[] = {
      {ddm::EXCSAT, &DrdaSession::Excsat, false},
      {ddm::ACCRDB, &DrdaSession::Accrdb, false},
      {ddm::PRPSQLSTT, &DrdaSession::Prpsqlstt, true},
      {ddm::OPNQRY, &DrdaSession::Opnqry, true},
      {ddm::CNTQRY, &DrdaSession::Cntqry, true},
      {ddm::CLSQRY, &DrdaSession::Clsqry, true},
      {ddm::EXCSQLSTT, &DrdaSession::Excsqlstt, true},
      {ddm::EXCSQLIMM, &DrdaSession::Excsqlimm, true},
      {ddm::BGNBND, &DrdaSession::Bgnbnd, true},
      {ddm::BNDSQLSTT, &DrdaSession::Bndsqlstt, true},
      {ddm::ENDBND, &DrdaSession::Endbnd, true},
  };
  if (c.code_point == ddm::RDBCMM || c.code_point == ddm::RDBRLLBCK) {
    if (!accessed_) return ReplyMessage(c, replies, ddm::RDBNACRM, ddm::kSvrError, true);
    return EndUnitOfWork(c, replies, c.code_point == ddm::RDBCMM);
  }
  for (const Row& row : kCommands) {
    if (row.code_point != c.code_point) continue;
    if (row.needs_access && !accessed_)
      return ReplyMessage(c, replies, ddm::RDBNACRM, ddm::kSvrError, true);
    return (this->*row.handler)(c, replies);
  }
  // Security commands and everything else: not supported by this server.
  ReplyMessage(c, replies, ddm::CMDNSPRM, ddm::kSvrError, false, c.code_point);
}

// Writes one reply message as a reply DSS. The RDB name goes in blank-padded to the fixed name
// width, and a code point parameter of 0 leaves CODPNT out.
void DrdaSession::ReplyMessage(const Command& c, ReplyChain& replies, uint16_t codePoint,
                               uint16_t severity, bool withRdbName, uint16_t codePointParameter) {
  DdmWriter w;
  w.BeginObject(codePoint);
  w.ObjectU16(ddm::SVRCOD, severity);
  if (withRdbName)
    w.ObjectBytes(ddm::RDBNAM, codec_->EncodeFixed(identity_.rdb_name, kNameFieldSize));
  if (codePointParameter != 0) w.ObjectU16(ddm::CODPNT, codePointParameter);
  w.End();
  replies.Add(ddm::kDssReply, c.correlator, w.Take());
}

// A null error gives the null SQLCA, meaning success. An SQLCA is always sent as an object DSS
// under the command's correlator, never as a reply DSS.
void DrdaSession::ReplySqlcard(const Command& c, ReplyChain& replies, const HostSqlError* error,
                               int rowCount) {
  DdmWriter w;
  if (error == nullptr)
    WriteNullSqlcard(w);
  else
    WriteSqlcard(w, Context(), *error, rowCount);
  replies.Add(ddm::kDssObject, c.correlator, w.Take());
}

// Scans a copy of the parameters, so each lookup starts from the first one. The first matching
// object wins. A malformed object ends the scan with false, as if the parameter were missing.
bool DrdaSession::FindParameter(const Command& c, uint16_t codePoint, DdmReader& out) const {
  DdmReader params = c.parameters;
  uint16_t cp;
  DdmReader body;
  while (params.NextObject(cp, body)) {
    if (cp == codePoint) {
      out = body;
      return true;
    }
  }
  return false;
}

// Only the exact fixed length is accepted. PKGNAMCSN with its section is 3×18+8+2 = 64 bytes, and
// PKGNAMCT without it is 62; any other length is refused.
bool DrdaSession::ReadPackageName(DdmReader body, bool withSection, PackageName& out) const {
  // Fixed form only: three 18-byte names, the 8-byte token, the section.
  size_t expected = 3 * kNameFieldSize + kTokenSize + (withSection ? 2 : 0);
  if (body.remaining() != expected) return false;
  out.rdb = TrimRight(codec_->Decode(body.Bytes(kNameFieldSize)));
  out.collection = TrimRight(codec_->Decode(body.Bytes(kNameFieldSize)));
  out.package = TrimRight(codec_->Decode(body.Bytes(kNameFieldSize)));
  out.token = body.Bytes(kTokenSize);
  out.section = withSection ? body.U16() : 0;
  return body.ok();
}

// Takes the first SQLSTT in the command's objects: a 4-byte length, then that many bytes. The
// length is counted before decoding, so the statement limit applies to bytes as sent. It returns
// false when there is no SQLSTT, or when the length claims more bytes than the object holds (for
// example 100 when 60 remain).
bool DrdaSession::StatementText(const Command& c, std::string& out, size_t* bytes) const {
  for (const Dss* dss : c.objects) {
    DdmReader objects(dss->body);
    uint16_t cp;
    DdmReader body;
    while (objects.NextObject(cp, body)) {
      if (cp != ddm::SQLSTT) continue;
      uint32_t length = body.U32();
      if (!body.ok() || length > body.remaining()) return false;
      std::vector<uint8_t> text = body.Bytes(length);
      out = codec_->Decode(text);
      if (bytes != nullptr) *bytes = length;
      return true;
    }
  }
  return false;
}

// The checks run in this order: the name parses and names this RDB, the package exists, the user
// may execute it, and the section is in range. The first check that fails sets its own SQLCODE and
// tokens. The name stays filled in after a later failure, and Prpsqlstt relies on that.
bool DrdaSession::CheckPackage(const Command& c, PackageName& name, HostSqlError& error) {
  DdmReader body;
  if (!FindParameter(c, ddm::PKGNAMCSN, body) || !ReadPackageName(body, true, name) ||
      AsciiUpper(name.rdb) != identity_.rdb_name) {
    error = MakeError(sqlcode::kPackageNotFound, std::vector<std::string>{});
    return false;
  }
  auto package = store_.FindPackage(name.collection, name.package);
  if (!package) {
    error = MakeError(sqlcode::kPackageNotFound,
                      std::vector<std::string>{name.package, name.collection});
    return false;
  }
  if (!store_.CanExecutePackage(user_, name.collection, name.package)) {
    error = MakeError(sqlcode::kNotAuthorised,
                      std::vector<std::string>{name.package, name.collection, "SQLPKG"});
    return false;
  }
  if (name.section < 1 || name.section > kMaxSection) {
    error = MakeError(sqlcode::kStatementNotPrepared, "section " + std::to_string(name.section));
    return false;
  }
  return true;
}

// Each MGRLVLLS entry is 4 bytes: a manager and a level. The client's level is skipped and any
// trailing bytes shorter than an entry are ignored. Only managers this server knows are echoed,
// always at level 3; a missing list gives an empty one, and a manager the client lists twice is
// echoed twice.
void DrdaSession::Excsat(const Command& c, ReplyChain& replies) {
  // Echo the managers the client asked for that this server has, at level 3.
  std::vector<uint16_t> managers;
  DdmReader list;
  if (FindParameter(c, ddm::MGRLVLLS, list)) {
    while (list.remaining() >= 4) {
      uint16_t manager = list.U16();
      list.U16();
      for (uint16_t known : {ddm::AGENT, ddm::CMNAPPC, ddm::RDB, ddm::SQLAM})
        if (manager == known) managers.push_back(manager);
    }
  }
  DdmWriter w;
  w.BeginObject(ddm::EXCSATRD);
  // The RDB name serves as both the external name and the server name; SRVRLSLV carries the
  // product identifier.
  w.ObjectBytes(ddm::EXTNAM, codec_->Encode(identity_.rdb_name));
  w.BeginObject(ddm::MGRLVLLS);
  for (uint16_t manager : managers) {
    w.U16(manager);
    w.U16(ddm::kManagerLevel);
  }
  w.End();
  w.ObjectBytes(ddm::SRVCLSNM, codec_->Encode(kServerClass));
  w.ObjectBytes(ddm::SRVNAM, codec_->Encode(identity_.rdb_name));
  w.ObjectBytes(ddm::SRVRLSLV, codec_->Encode(identity_.product_id));
  w.End();
  replies.Add(ddm::kDssReply, c.correlator, w.Take());
}

// Grants access only when the requested RDB name, trimmed and upper-cased, equals the host's name;
// a missing RDBNAM compares as empty. A refusal also withdraws any access granted earlier in the
// conversation.
void DrdaSession::Accrdb(const Command& c, ReplyChain& replies) {
  DdmReader body;
  std::string rdb;
  if (FindParameter(c, ddm::RDBNAM, body))
    rdb = AsciiUpper(TrimRight(codec_->Decode(body.Bytes(body.remaining()))));
  if (rdb != identity_.rdb_name) {
    // Another relational database: refused as the host does.
    accessed_ = false;
    return ReplyMessage(c, replies, ddm::RDBNFNRM, ddm::kSvrError, true);
  }
  DdmReader override;
  if (FindParameter(c, ddm::TYPDEFOVR, override)) {
    uint16_t cp;
    DdmReader inner;
    // When several CCSIDSBC overrides appear, the last supported one decides. An unsupported one
    // leaves the current codec in place without any error.
    while (override.NextObject(cp, inner)) {
      if (cp != ddm::CCSIDSBC) continue;
      uint16_t ccsid = inner.U16();
      // The session speaks the client's code page when the host has it.
      if (inner.ok() && EbcdicCodec::IsSupported(ccsid)) codec_ = EbcdicCodec::ForCcsid(ccsid);
    }
  }
  accessed_ = true;
  DdmWriter w;
  w.BeginObject(ddm::ACCRDBRM);
  w.ObjectU16(ddm::SVRCOD, ddm::kSvrInfo);
  w.ObjectBytes(ddm::PRDID, codec_->Encode(identity_.product_id));
  w.ObjectBytes(ddm::TYPDEFNAM, codec_->Encode(kTypeDefinitionName));
  w.BeginObject(ddm::TYPDEFOVR);
  // Reports the CCSID actually in use, so the client sees whether its override was taken.
  w.ObjectU16(ddm::CCSIDSBC, codec_->ccsid());
  w.End();
  w.End();
  replies.Add(ddm::kDssReply, c.correlator, w.Take());
}

// Prepares the statement into the named section, replacing what the section held. It replies with
// an SQLDARD that carries either the error, the result columns for a query, or no columns for any
// other statement.
void DrdaSession::Prpsqlstt(const Command& c, ReplyChain& replies) {
  PackageName name;
  HostSqlError error;
  std::string text;
  size_t sent = 0;
  std::unique_ptr<PreparedQuery> prepared;
  if (CheckPackage(c, name, error)) {
    if (!StatementText(c, text, &sent)) {
      error = MakeError(sqlcode::kSyntax, "");
    } else if (sent > kLongestStatement) {
      error = MakeError(sqlcode::kTooComplex, "");
    } else {
      // Leading blanks are skipped first. An all-blank text keeps offset 0, so "  declare c1
      // cursor" is tested as "DECLARE".
      std::string first = text.substr(
          text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
      if (AsciiUpper(first.substr(0, std::strlen(kDeclareCursor))) == kDeclareCursor) {
        // A declaration is bound, never prepared.
        error = MakeError(sqlcode::kUnacceptableStatement, "DECLARE");
      } else {
        prepared = sql_->Prepare(text, error);
      }
    }
  }
  DdmWriter w;
  if (!prepared) {
    // A failed prepare drops whatever the section held before, so a later OPNQRY of it reports it
    // as not prepared.
    if (name.section >= 1) sections_.erase(name.section);
    WriteSqldard(w, Context(), &error, {});
  } else {
    std::vector<HostColumn> columns =
        prepared->kind == StatementKind::kQuery ? prepared->columns : std::vector<HostColumn>{};
    // Creates the section if it is new. Any open query on it is dropped, since its rows came from
    // the statement being replaced.
    Section& section = sections_[name.section];
    section.query.reset();
    section.prepared = std::move(prepared);
    // The text is kept so that OPNQRY can log it together with the bound values.
    section.text = text;
    WriteSqldard(w, Context(), nullptr, columns);
  }
  replies.Add(ddm::kDssObject, c.correlator, w.Take());
}

namespace {

// A decimal text that is a whole number within 64 bits (every BIGINT is).
bool WholeInt64(const std::string& text, long long& value) {
  if (text.find('.') != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

// How the request log shows a bound value: its wire type and the value as
// bound ("INTEGER 42", "DECIMAL(7,2) -12.50", "VARCHAR 'abc'", "NULL").
void ShowValue(std::string* shown, const std::string& value) {
  if (shown == nullptr) return;
  *shown += '\t';
  *shown += value;
}

// 17 significant digits give back the exact double when read again.
std::string ShownDouble(double d) { return qx::platform::CGeneralText(d, 17); }

// A number given as decimal text, bound so that it compares exactly: a
// whole number within 64 bits as an integer, one that a double gives back
// digit for digit as a double, any other as its text (a blob, which the
// host's comparison reads as an exact decimal); as a double when it is
// compared with a floating-point value.
void BindNumber(sqlite3_stmt* stmt, int index, const std::string& text, bool asFloat) {
  long long whole = 0;
  if (!asFloat && WholeInt64(text, whole)) {
    sqlite3_bind_int64(stmt, index, whole);
  } else if (asFloat || DecimalStorageOf(text) != DecimalStorage::kText) {
    sqlite3_bind_double(stmt, index, qx::platform::ReadCDouble(text));
  } else {
    sqlite3_bind_blob(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

// A character value (or a date or time in its host form) bound to a marker:
// converted to a number when the marker is compared with a number, to the
// host form of a date, time or timestamp when with one of those; a value
// that does not convert is refused, as the host refuses an input value it
// cannot convert (SQLCODE -302 for a number, -180 or -181 for a date or
// time).
bool BindText(sqlite3_stmt* stmt, int index, const std::string& text, CompareAs as,
              HostSqlError& error) {
  if (as == CompareAs::kExact || as == CompareAs::kFloat) {
    std::string exact;
    double value = 0;
    // ReadNumberText supplies the exact text that is bound. The double it also returns is not used
    // here.
    if (!ReadNumberText(text, exact, value)) {
      error = MakeError(kHostVariableValue, std::vector<std::string>{"*N"});
      return false;
    }
    BindNumber(stmt, index, exact, as == CompareAs::kFloat);
    return true;
  }
  if (as == CompareAs::kDate || as == CompareAs::kTime || as == CompareAs::kTimestamp) {
    std::string form;
    int sqlcode = 0;
    if (!ReadHostDateTime(as, text, form, sqlcode)) {
      // The SQLCODE chosen by ReadHostDateTime is reported with the offending text as its token.
      error = MakeError(sqlcode, text);
      return false;
    }
    sqlite3_bind_text(stmt, index, form.c_str(), static_cast<int>(form.size()), SQLITE_TRANSIENT);
    return true;
  }
  sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return true;
}

}  // namespace

// Resets the statement and clears old bindings first, so a reopen starts clean. It finds SQLDTA's
// FDODSC and FDODTA in the command's objects, with the last of each winning. It reads the
// descriptor into one entry per value, which must match the statement's marker count, then binds
// the values from FDODTA in order and appends each one to shown.
bool DrdaSession::BindParameters(const Command& c, PreparedQuery& prepared, HostSqlError& error,
                                 std::string* shown) {
  sqlite3_stmt* stmt = prepared.stmt;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  DdmReader descriptor, data;
  bool haveData = false;
  for (const Dss* dss : c.objects) {
    DdmReader objects(dss->body);
    uint16_t cp;
    DdmReader body;
    while (objects.NextObject(cp, body)) {
      if (cp != ddm::SQLDTA) continue;
      uint16_t inner;
      DdmReader part;
      while (body.NextObject(inner, part)) {
        if (inner == ddm::FDODSC) descriptor = part;
        if (inner == ddm::FDODTA) data = part;
      }
      // Only the last SQLDTA's parse decides. A malformed one counts as no data.
      haveData = body.ok();
    }
  }
  if (!haveData) {
    if (prepared.parameter_count == 0) return true;
    error = MakeError(sqlcode::kParameterCount, "");
    return false;
  }
  // The descriptor: group triplets (0x76 then 0x7F continuations) with
  // 3-byte entries, ended by the row layout triplet 0x71.
  struct Entry {
    uint8_t type;
    uint16_t length;
  };
  std::vector<Entry> entries;
  bool layout = false;
  // Each triplet's length byte counts the length, the type and the group id. A group of n entries
  // is 3+3n bytes, so a length of 9 holds two entries of type(1) and length(2). The row layout
  // 0x71 must be the last thing in the descriptor; any byte after it makes it invalid.
  while (!descriptor.AtEnd() && descriptor.ok()) {
    uint8_t length = descriptor.U8();
    uint8_t type = descriptor.U8();
    // A length under 3, an unknown type, or an entry count that does not divide evenly leaves
    // layout false, and the descriptor is refused.
    if (length < 3 || !descriptor.ok()) break;
    if (type == 0x71) {
      descriptor.Skip(length - 2);
      layout = descriptor.ok() && descriptor.AtEnd();
      break;
    }
    if ((type != 0x76 && type != 0x7F) || (length - 3) % 3 != 0) break;
    descriptor.U8();  // group id
    for (int k = 0; k < (length - 3) / 3; ++k) {
      Entry e;
      e.type = descriptor.U8();
      e.length = descriptor.U16();
      entries.push_back(e);
    }
  }
  if (!layout || !descriptor.ok()) {
    error = MakeError(sqlcode::kBadParameters, "parameter descriptor not valid");
    return false;
  }
  if (static_cast<int>(entries.size()) != prepared.parameter_count) {
    error = MakeError(sqlcode::kParameterCount, "");
    return false;
  }
  // The group's indicator is read past and its value ignored.
  data.U8();  // the group's null indicator
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    int index = static_cast<int>(k + 1);
    // Odd type codes are nullable. An indicator of 0xFF binds NULL; any other indicator value is
    // followed by the data.
    bool nullable = (e.type & 1) != 0;
    if (nullable && data.U8() == 0xFF) {
      sqlite3_bind_null(stmt, index);
      ShowValue(shown, "NULL");
      continue;
    }
    // What the marker is compared with decides how its value converts, as
    // the host converts an input value to the marker's type.
    const CompareAs as = k < prepared.markers.size() ? prepared.markers[k] : CompareAs::kValue;
    switch (e.type & 0xFE) {
      case 0x02: {
        const int32_t v = static_cast<int32_t>(data.U32());
        sqlite3_bind_int64(stmt, index, v);
        ShowValue(shown, "INTEGER " + std::to_string(v));
        break;
      }
      case 0x04: {
        const int16_t v = static_cast<int16_t>(data.U16());
        sqlite3_bind_int(stmt, index, v);
        ShowValue(shown, "SMALLINT " + std::to_string(v));
        break;
      }
      case 0x0A: {
        uint64_t bits = data.U64();
        double d;
        // The 8 bytes are read big-endian and reinterpreted as a double, matching the IEEE type
        // definition announced in ACCRDB.
        std::memcpy(&d, &bits, sizeof d);
        sqlite3_bind_double(stmt, index, d);
        ShowValue(shown, "DOUBLE " + ShownDouble(d));
        break;
      }
      case 0x0C: {
        uint32_t bits = data.U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // The float is widened before binding and display, so REAL 0.1 shows as
        // 0.10000000149011612.
        sqlite3_bind_double(stmt, index, f);
        ShowValue(shown, "REAL " + ShownDouble(f));
        break;
      }
      case 0x0E: {
        // The described length packs precision in its high byte and scale in its low byte. A
        // packed value takes precision/2+1 bytes: 0x0702 is DECIMAL(7,2) in 4 bytes, and
        // DECIMAL(6,2) also needs 4.
        int precision = e.length >> 8, scale = e.length & 0xFF;
        std::vector<uint8_t> packed = data.Bytes(static_cast<size_t>(precision / 2 + 1));
        std::string text;
        // A precision of 0, a scale above the precision, or packed bytes that DecodePacked rejects
        // all fail the bind.
        if (!data.ok() || precision == 0 || scale > precision ||
            !DecodePacked(packed.data(), precision, scale, text)) {
          error = MakeError(sqlcode::kBadParameters, "decimal parameter not valid");
          return false;
        }
        BindNumber(stmt, index, text, as == CompareAs::kFloat);
        ShowValue(shown, "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) +
                             ") " + text);
        break;
      }
      case 0x30:
      case 0x20:
      case 0x22:
      case 0x24:
      case 0x32: {
        // Only VARCHAR carries its own 2-byte length. Fixed types use the described length, and a
        // VARCHAR described as 10 that arrives with a length of 12 is refused.
        const bool varying = (e.type & 0xFE) == 0x32;
        uint16_t length = varying ? data.U16() : e.length;
        if (length > e.length) {
          error = MakeError(sqlcode::kBadParameters, "parameter longer than described");
          return false;
        }
        // Decoded with the session's codec, so an override accepted in ACCRDB applies here.
        std::string text = codec_->Decode(data.Bytes(length));
        ShowValue(shown, std::string(varying                   ? "VARCHAR"
                                     : (e.type & 0xFE) == 0x30 ? "CHAR"
                                     : (e.type & 0xFE) == 0x20 ? "DATE"
                                     : (e.type & 0xFE) == 0x22 ? "TIME"
                                                               : "TIMESTAMP") +
                             " '" + text + "'");
        if (!BindText(stmt, index, text, as, error)) return false;
        break;
      }
      default:
        error = MakeError(sqlcode::kBadParameters, "parameter type not supported");
        return false;
    }
  }
  // A read past FDODTA's end yields zeros and fails the reader, which is checked only here. A
  // short FDODTA therefore fails the whole call even after some values were bound.
  if (!data.ok()) {
    error = MakeError(sqlcode::kBadParameters, "parameter data too short");
    return false;
  }
  return true;
}

// Fills up to room bytes with encoded rows. q.pending holds the row bytes not yet sent, either a
// whole row or the rest of a split one. The statement is stepped only when pending is empty.
// Reaching the end of the rows, or any error, sets done; an error also sets the error.
std::vector<uint8_t> DrdaSession::NextBlock(Section& section, size_t room, HostSqlError& error) {
  std::vector<uint8_t> block;
  OpenQuery& q = *section.query;
  for (;;) {
    if (q.pending.empty()) {
      if (q.done) break;
      int rc = section.prepared->Step();
      if (rc == SQLITE_DONE) {
        q.done = true;
        break;
      }
      if (rc != SQLITE_ROW) {
        error = ErrorFromSqlite(sqlite3_errmsg(sqlite3_db_handle(section.prepared->stmt)));
        q.done = true;
        break;
      }
      if (!EncodeRow(section.prepared->stmt, section.prepared->columns, *codec_, q.pending)) {
        // A value beyond its column's type: the host's overflow, -802.
        q.pending.clear();
        error = MakeError(kArithmeticError, kOverflowType);
        q.done = true;
        break;
      }
      q.pending_row_start = 0;
    }
    size_t space = room - block.size();
    // A row that fits whole is appended, and the loop moves on to the next row.
    if (q.pending.size() <= space) {
      block.insert(block.end(), q.pending.begin(), q.pending.end());
      q.pending.clear();
      continue;
    }
    // A row is split between blocks only after its two indicator bytes, so
    // that the client finds them with the row's first part.
    size_t minimum = q.pending_row_start == 0 ? 3 : 1;
    if (space >= minimum) {
      block.insert(block.end(), q.pending.begin(), q.pending.begin() + static_cast<long>(space));
      q.pending.erase(q.pending.begin(), q.pending.begin() + static_cast<long>(space));
      q.pending_row_start = 1;  // what is left continues a row
    }
    // The block is full, or too little room is left to start the row.
    break;
  }
  return block;
}

// Sends the block as QRYDTA when it is not empty. Once the query is done and nothing is pending,
// it adds ENDQRYRM and one SQLCA, frees the query and returns true, so the caller sends no further
// SQLCA.
bool DrdaSession::QueryReplyTail(const Command& c, ReplyChain& replies, Section& section,
                                 std::vector<uint8_t> block, const HostSqlError& error) {
  if (!block.empty()) {
    DdmWriter w;
    w.BeginObject(ddm::QRYDTA);
    w.Bytes(block);
    w.End();
    replies.Add(ddm::kDssObject, c.correlator, w.Take());
  }
  OpenQuery& q = *section.query;
  if (q.done && q.pending.empty()) {
    // The query ends: one SQLCA, the error that ended it or the end of data.
    ReplyMessage(c, replies, ddm::ENDQRYRM, ddm::kSvrWarning, true);
    HostSqlError end = MakeError(sqlcode::kEndOfData, "");
    ReplySqlcard(c, replies, error.sqlcode != 0 ? &error : &end);
    section.query.reset();  // the query ends with its last row
    // Reset so that a later OPNQRY runs the statement from its first row.
    sqlite3_reset(section.prepared->stmt);
    return true;
  }
  return false;
}

// Opens the prepared query of a section. Within the same turn it replies with OPNQRYRM, the QRYDSC
// and the first block of rows. A query still open on the section is replaced by the new OpenQuery.
void DrdaSession::Opnqry(const Command& c, ReplyChain& replies) {
  PackageName name;
  HostSqlError error;
  if (!CheckPackage(c, name, error)) return ReplySqlcard(c, replies, &error);
  auto found = sections_.find(name.section);
  if (found == sections_.end() || !found->second.prepared) {
    error = MakeError(sqlcode::kStatementNotPrepared, "S" + std::to_string(name.section));
    return ReplySqlcard(c, replies, &error);
  }
  Section& section = found->second;
  if (section.prepared->kind != StatementKind::kQuery) {
    error = MakeError(sqlcode::kUpdateProhibited, "");
    return ReplySqlcard(c, replies, &error);
  }
  std::string shown;
  if (!BindParameters(c, *section.prepared, error, &shown)) return ReplySqlcard(c, replies, &error);
  DdmReader sizeParam;
  size_t blockSize = ddm::kMaxDssLength;
  // QRYBLKSZ is read as 4 bytes; a shorter parameter reads as 0. The clamp then turns 0 or 100
  // into 512, and 1,000,000 into 32767.
  if (FindParameter(c, ddm::QRYBLKSZ, sizeParam)) blockSize = sizeParam.U32();
  blockSize = std::clamp(blockSize, kMinBlockSize, ddm::kMaxDssLength);
  section.query = std::make_unique<OpenQuery>();
  LogRequest("DRDA OPNQRY", section.text + shown);

  DdmWriter rm;
  rm.BeginObject(ddm::OPNQRYRM);
  rm.ObjectU16(ddm::SVRCOD, ddm::kSvrInfo);
  rm.ObjectU16(ddm::QRYPRCTYP, ddm::kLimitedBlockProtocol);
  rm.End();
  replies.Add(ddm::kDssReply, c.correlator, rm.Take());
  DdmWriter dsc;
  WriteQrydsc(dsc, section.prepared->columns);
  // Counts the QRYDSC's DSS header and bytes, plus the DSS and object headers of the coming
  // QRYDTA, so that descriptor and first rows share one block. For example 6+200+6+4 = 216 leaves
  // 32551 bytes for rows in a 32767 block. A descriptor that fills the block sends no rows with
  // the open.
  size_t used = ddm::kDssHeaderSize + dsc.size() + ddm::kDssHeaderSize + ddm::kObjectHeaderSize;
  replies.Add(ddm::kDssObject, c.correlator, dsc.Take());
  std::vector<uint8_t> block;
  if (used < blockSize) block = NextBlock(section, blockSize - used, error);
  if (error.sqlcode != 0 && !block.empty()) {
    // The rows before the error go out with the open, as the host's block
    // fetch sends them; the error ends the query at the next continuation.
    section.query->held_error = error;
    error = HostSqlError{};
    section.query->done = false;  // so that this reply leaves the query open
    QueryReplyTail(c, replies, section, std::move(block), error);
    // With done set and held_error kept, the next CNTQRY finds no rows and ends the query with the
    // held error.
    section.query->done = true;
    return;
  }
  // When the tail did not end the query, an error that is still set is sent as its own SQLCA.
  if (!QueryReplyTail(c, replies, section, std::move(block), error) && error.sqlcode != 0)
    ReplySqlcard(c, replies, &error);
}

// Shared by CNTQRY and CLSQRY. On failure it has already replied with the SQLCA, so callers just
// return. The returned pointer is used only within the same command.
DrdaSession::Section* DrdaSession::SectionWithOpenQuery(const Command& c, ReplyChain& replies) {
  PackageName name;
  HostSqlError error;
  if (!CheckPackage(c, name, error)) {
    ReplySqlcard(c, replies, &error);
    return nullptr;
  }
  auto found = sections_.find(name.section);
  if (found == sections_.end() || !found->second.query) {
    error = MakeError(sqlcode::kCursorNotOpen, "CUR" + std::to_string(name.section));
    ReplySqlcard(c, replies, &error);
    return nullptr;
  }
  return &found->second;
}

// Fetches the next block of an open query. Its room is the block size minus the DSS and object
// headers, for example 32767−6−4 = 32757.
void DrdaSession::Cntqry(const Command& c, ReplyChain& replies) {
  Section* section = SectionWithOpenQuery(c, replies);
  if (section == nullptr) return;
  // Starting from the error held since OPNQRY, if any, lets the tail end the query with it.
  HostSqlError error = section->query->held_error;
  DdmReader sizeParam;
  size_t blockSize = ddm::kMaxDssLength;
  if (FindParameter(c, ddm::QRYBLKSZ, sizeParam)) blockSize = sizeParam.U32();
  blockSize = std::clamp(blockSize, kMinBlockSize, ddm::kMaxDssLength);
  std::vector<uint8_t> block =
      NextBlock(*section, blockSize - ddm::kDssHeaderSize - ddm::kObjectHeaderSize, error);
  if (!QueryReplyTail(c, replies, *section, std::move(block), error) && error.sqlcode != 0)
    ReplySqlcard(c, replies, &error);
}

// Drops the open query and any rows still pending. The prepared statement stays in the section, so
// OPNQRY can open it again.
void DrdaSession::Clsqry(const Command& c, ReplyChain& replies) {
  Section* section = SectionWithOpenQuery(c, replies);
  if (section == nullptr) return;
  section->query.reset();
  sqlite3_reset(section->prepared->stmt);
  ReplySqlcard(c, replies, nullptr);
}

// Never runs anything. Each case ends in an error: the section is not prepared, the statement is a
// query (SELECT is unacceptable here), or it is any other statement (updates are prohibited).
void DrdaSession::Excsqlstt(const Command& c, ReplyChain& replies) {
  PackageName name;
  HostSqlError error;
  if (!CheckPackage(c, name, error)) return ReplySqlcard(c, replies, &error);
  auto found = sections_.find(name.section);
  if (found == sections_.end() || !found->second.prepared) {
    error = MakeError(sqlcode::kStatementNotPrepared, "S" + std::to_string(name.section));
  } else if (found->second.prepared->kind == StatementKind::kQuery) {
    error = MakeError(sqlcode::kUnacceptableStatement, "SELECT");
  } else {
    // Client SQL never changes data on this host.
    error = MakeError(sqlcode::kUpdateProhibited, "");
  }
  ReplySqlcard(c, replies, &error);
}

// GRANT EXECUTE ON PACKAGE is the only statement it carries out. Every other text is tokenized,
// classified and refused with an SQLCA.
void DrdaSession::Excsqlimm(const Command& c, ReplyChain& replies) {
  PackageName name;
  HostSqlError error;
  std::string text;
  if (!CheckPackage(c, name, error)) return ReplySqlcard(c, replies, &error);
  size_t sent = 0;
  if (!StatementText(c, text, &sent)) {
    error = MakeError(sqlcode::kSyntax, "");
    return ReplySqlcard(c, replies, &error);
  }
  if (sent > kLongestStatement) {
    error = MakeError(sqlcode::kTooComplex, "");
    return ReplySqlcard(c, replies, &error);
  }
  std::vector<Token> t;
  std::string bad;
  if (!Tokenize(text, t, bad)) {
    error = MakeError(sqlcode::kSyntax, bad);
    return ReplySqlcard(c, replies, &error);
  }
  // GRANT EXECUTE ON PACKAGE coll.pkg TO grantee[, grantee]: the one
  // statement that changes anything, and only for the package's owner.
  if (t.size() > 8 && t[0].Is("GRANT") && t[1].Is("EXECUTE") && t[2].Is("ON") &&
      t[3].Is("PACKAGE")) {
    size_t i = 4;
    std::string collection = t[i].upper, package;
    // The collection and package are separated by "." or "/".
    if (!(t[i + 1].IsSymbol(".") || t[i + 1].IsSymbol("/")) || !IsHostName(collection)) {
      error = MakeError(sqlcode::kSyntax, t[i + 1].text);
      return ReplySqlcard(c, replies, &error);
    }
    package = t[i + 2].upper;
    i += 3;
    auto found = store_.FindPackage(collection, package);
    // An invalid package name is checked only after the lookup and is reported as an object not
    // found of type SQLPKG.
    if (!IsHostName(package) || !found) {
      error = MakeError(sqlcode::kObjectNotFound,
                        std::vector<std::string>{package, collection, "SQLPKG"});
      return ReplySqlcard(c, replies, &error);
    }
    // Only the package's owner may grant. user_ was upper-cased at construction.
    if (found->owner != user_) {
      error = MakeError(sqlcode::kNotAuthorised,
                        std::vector<std::string>{package, collection, "SQLPKG"});
      return ReplySqlcard(c, replies, &error);
    }
    if (!t[i].Is("TO")) {
      error = MakeError(sqlcode::kSyntax, t[i].text);
      return ReplySqlcard(c, replies, &error);
    }
    std::vector<std::string> grantees;
    // Grantees are comma-separated identifiers, each of which must pass IsHostName. A grantee
    // listed twice is handed to the store twice.
    do {
      ++i;
      if (t[i].kind != TokenKind::kIdent || !IsHostName(t[i].upper)) {
        error = MakeError(sqlcode::kSyntax, t[i].text);
        return ReplySqlcard(c, replies, &error);
      }
      grantees.push_back(t[i].upper);
      ++i;
    } while (t[i].IsSymbol(","));
    // Any token after the grantee list is a syntax error that names that token.
    if (t[i].kind != TokenKind::kEnd) {
      error = MakeError(sqlcode::kSyntax, t[i].text);
      return ReplySqlcard(c, replies, &error);
    }
    // Grants go to the store one at a time. A failure replies -904 at that grantee, and grants
    // made before it are not undone here.
    for (const std::string& grantee : grantees) {
      std::string failure;
      if (!store_.GrantPackage(collection, package, grantee, failure)) {
        error = MakeError(-904, "");
        return ReplySqlcard(c, replies, &error);
      }
    }
    return ReplySqlcard(c, replies, nullptr);
  }
  switch (ClassifyStatement(text)) {
    case StatementKind::kQuery:
      error = MakeError(sqlcode::kUnacceptableStatement, "SELECT");
      break;
    case StatementKind::kOther:
      // A statement that is not recognised is a syntax error naming its first token.
      error = MakeError(sqlcode::kSyntax, t.empty() ? "" : t[0].text);
      break;
    default:
      error = MakeError(sqlcode::kUpdateProhibited, "");
      break;
  }
  ReplySqlcard(c, replies, &error);
}

// Keeps the error, so that the BNDSQLSTT and ENDBND of this failed bind answer with the same
// SQLCA.
void DrdaSession::FailBind(const Command& c, ReplyChain& replies, const HostSqlError& error) {
  bind_failure_ = error;
  ReplySqlcard(c, replies, &error);
}

// Starts a package bind. It validates the PKGNAMCT (which has no section), then that the library
// exists, then that any existing package with this name belongs to the user. Nothing is stored
// until ENDBND.
void DrdaSession::Bgnbnd(const Command& c, ReplyChain& replies) {
  DdmReader body;
  PackageName name;
  HostSqlError error;
  binding_ = false;
  bind_failure_.reset();
  if (!FindParameter(c, ddm::PKGNAMCT, body) || !ReadPackageName(body, false, name) ||
      AsciiUpper(name.rdb) != identity_.rdb_name || !IsHostName(name.collection) ||
      !IsHostName(name.package)) {
    error = MakeError(sqlcode::kPackageNotFound, std::vector<std::string>{});
    return FailBind(c, replies, error);
  }
  if (!store_.LibraryExists(name.collection)) {
    error = MakeError(sqlcode::kObjectNotFound,
                      std::vector<std::string>{name.collection, "QSYS", "LIB"});
    return FailBind(c, replies, error);
  }
  auto existing = store_.FindPackage(name.collection, name.package);
  if (existing && existing->owner != user_) {
    error = MakeError(sqlcode::kNotAuthorised,
                      std::vector<std::string>{name.package, name.collection, "SQLPKG"});
    return FailBind(c, replies, error);
  }
  binding_ = true;
  // The name, including its consistency token, is kept for checking later bind commands and for
  // storing the package.
  bind_name_ = name;
  bind_sections_ = 0;
  ReplySqlcard(c, replies, nullptr);
}

// Checks only that a statement text is present; the text is neither prepared nor kept. Only the
// highest section number bound so far is recorded.
void DrdaSession::Bndsqlstt(const Command& c, ReplyChain& replies) {
  DdmReader body;
  PackageName name;
  HostSqlError error;
  std::string text;
  if (!binding_ && bind_failure_) return ReplySqlcard(c, replies, &*bind_failure_);
  if (!binding_ || !FindParameter(c, ddm::PKGNAMCSN, body) || !ReadPackageName(body, true, name) ||
      name.collection != bind_name_.collection || name.package != bind_name_.package ||
      name.section < 1 || name.section > kMaxSection) {
    error = MakeError(sqlcode::kPackageNotFound,
                      std::vector<std::string>{name.package, name.collection});
    return ReplySqlcard(c, replies, &error);
  }
  // No byte count is asked for here, so the statement length limit does not apply to bound
  // statements.
  if (!StatementText(c, text)) {
    error = MakeError(sqlcode::kSyntax, "");
    return ReplySqlcard(c, replies, &error);
  }
  bind_sections_ = std::max(bind_sections_, name.section);
  ReplySqlcard(c, replies, nullptr);
}

// A failed bind's error is replied once and then cleared, so a further ENDBND gets
// package-not-found instead. A name that does not match the bind ends it. Success stores the
// package with BGNBND's token and the user as owner.
void DrdaSession::Endbnd(const Command& c, ReplyChain& replies) {
  DdmReader body;
  PackageName name;
  HostSqlError error;
  if (!binding_ && bind_failure_) {
    error = *bind_failure_;
    bind_failure_.reset();
    return ReplySqlcard(c, replies, &error);
  }
  if (!binding_ || !FindParameter(c, ddm::PKGNAMCT, body) || !ReadPackageName(body, false, name) ||
      name.collection != bind_name_.collection || name.package != bind_name_.package) {
    binding_ = false;
    error = MakeError(sqlcode::kPackageNotFound,
                      std::vector<std::string>{name.package, name.collection});
    return ReplySqlcard(c, replies, &error);
  }
  binding_ = false;
  int sections = bind_sections_;
  DdmReader maxSection;
  if (FindParameter(c, ddm::MAXSCTNBR, maxSection))
    sections = std::max<int>(sections, maxSection.U16());
  std::string failure;
  if (!store_.StorePackage(name.collection, name.package, bind_name_.token, sections, user_,
                           failure)) {
    error = MakeError(-904, "");
    return ReplySqlcard(c, replies, &error);
  }
  ReplySqlcard(c, replies, nullptr);
}

// Touches no stored data. It replies ENDUOWRM at warning severity with the disposition, followed
// by a null SQLCA.
void DrdaSession::EndUnitOfWork(const Command& c, ReplyChain& replies, bool commit) {
  DdmWriter w;
  w.BeginObject(ddm::ENDUOWRM);
  w.ObjectU16(ddm::SVRCOD, ddm::kSvrWarning);
  w.ObjectU8(ddm::UOWDSP, commit ? ddm::kUowCommitted : ddm::kUowRolledBack);
  w.End();
  replies.Add(ddm::kDssReply, c.correlator, w.Take());
  ReplySqlcard(c, replies, nullptr);
}

}  // namespace qx::hostsim
