// The process's session engine: the state of the running export, the reply
// walker with its code-point handlers, the receive flows, the request writers
// and the row fetch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drda/ddm/records.h"
#include "drda/drda_api.h"

namespace qx::drda {

// The step of the running export (DRDAPhaseCode).
enum DRDAPhaseCode : uint16_t {
  kPhaseOk = 0,
  // The call succeeded, and a reply of it carried a warning (a positive
  // SQLCODE other than +100): result 1.
  kPhaseWarning = 1,
  kPhasePoolLookup = 4096,
  kPhasePoolCreate = 4097,
  kPhasePoolShare = 4098,
  kPhaseKeepNames = 4099,
  kPhaseAllocate = 4100,
  kPhaseConnectSend = 4101,
  kPhaseConnectReply = 4102,
  kPhaseBindSend = 4103,
  kPhaseBindReply = 4104,
  kPhaseDisconnect = 4105,
  kPhaseHandleLookup = 4106,
  kPhasePrepareSend = 4107,
  kPhasePrepareReply = 4108,
  kPhaseSelectSend = 4109,
  kPhaseSelectReply = 4110,
  kPhaseSelectParamsSend = 4111,
  kPhaseSelectParamsReply = 4113,
  kPhaseExecuteSend = 4114,
  kPhaseExecuteReply = 4115,
  kPhaseExecuteParamsSend = 4116,
  kPhaseExecuteParamsReply = 4117,
  kPhaseExecDirectSend = 4118,
  kPhaseExecDirectReply = 4119,
  kPhaseFetch = 4120,
  kPhaseFetchEnd = 4121,
  kPhaseClose = 4122,
  kPhaseCommitSend = 4123,
  kPhaseCommitReply = 4124,
  kPhaseRollbackSend = 4125,
  kPhaseRollbackReply = 4126,
  kPhaseCursorNumber = 4128,
  kPhaseCursorFree = 4129,
  kPhaseColumnNumber = 4130,
  kPhaseGrant = 4131,
};

// Step codes the flows record in the command error code.
enum CommandStep : uint16_t {
  kStepConnectBuild = 8198,
  kStepConnectBuilt = 8199,
  kStepConnectReply = 8200,
  kStepBindBegin = 8203,
  kStepBindStatements = 8204,
  kStepBindEnd = 8205,
  kStepBindCommit = 8206,
  kStepBindReply = 8207,
  kStepPrepareCommand = 8208,
  kStepPrepareText = 8209,
  kStepPrepareSend = 8210,
  kStepPrepareReply = 8211,
  kStepCommitReply = 8212,
};

class CDRDAEngine;
// What the commands of a request chain may be answered with, walked along
// with their reply (engine.cpp).
class ReplyPlan;
using ReplyHandler = void (*)(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                              uint16_t length);

enum class HandlerRole : uint8_t { kParameter, kManager, kCollection, kReply };

struct HandlerEntry {
  HandlerRole role;
  ReplyHandler handler;  // null for collections
};

struct EngineState {
  uint16_t phase = 0;
  uint16_t command_error = 0;
  uint16_t appc_error = 0;
  uint32_t appc_second = 0;
  uint16_t router_type = 1;
  // The protocol error (one of the codes IsProtocolError names) that ended
  // the running call, 0 when none: what DRDA_ErrorMsg explains first.
  int32_t protocol_error = 0;
  // What kind of failure ended the running call (DRDAFailureKind): a reply
  // that did not come in time, a conversation that is gone, or neither.
  uint16_t failure_kind = 0;
  // A sign-on whose code page the library could not keep to: the CCSID the
  // connection asked for and, when the host answered in another, that one
  // (0 when it was the lack of a conversion table for the first). Or a
  // result column (from 1) whose CCSID, in code_page_asked, has no table.
  uint16_t code_page_asked = 0;
  uint16_t code_page_answered = 0;
  uint16_t code_page_column = 0;
  bool code_page_failed = false;
  // Why the conversation's allocation failed, as the router words it (the
  // address it tried and what answered there); empty when it said nothing.
  std::string allocate_failure;
  CSQLCARecord sqlca;
  // Worst outcome seen in the reply being read: a negative SQLCODE is never
  // hidden by a later SQLCA of the same reply, and an error reply message
  // (severity 8 or more) fails the step even without an SQLCA.
  bool negative_seen = false;
  int16_t worst_severity = -1;
  // Objects the reply being read carried, for the rules on whole replies: an
  // open that succeeded brought its OPNQRYRM and QRYDSC, and a reply carries
  // at most one query block.
  bool open_reply_seen = false;
  bool descriptor_seen = false;
  bool query_data_seen = false;
  // A reply of the running call carried an SQLCA whose SQLCODE is a warning
  // (positive, other than +100, the end of the rows): a call that succeeds
  // says so.
  bool warning_seen = false;
  // The code point of the object that a reply held out of place or without
  // any reader (kDrdaUnexpectedObject), for the explanation.
  uint16_t unexpected_code_point = 0;
};

// What the receive flows differ in. Each receives one whole reply (up to the
// host's send indication) into the connection's buffer, or the cursor's, and
// walks it to the DSS that ends its chain.
struct ReplyRule {
  uint16_t step = 0;              // command error code while the reply is awaited; 0: left as it is
  uint16_t largest_piece = 0;     // the most the router hands out at once; 0: the buffer length
  bool clears_step = false;       // the command error code is 0 once the reply is read
  bool attributes_first = false;  // the first two DSSs carry EXCSATRD and ACCRDBRM
};

// Whether a reply on a cursor answers an open (which brings a query) or an
// execute.
enum class QueryReply { kOpen, kExecute };

// The consistency token carried by the package and every request naming it.
inline constexpr char kConsistencyToken[] = "QXSNBR01";

class CDRDAEngine {
 public:
  CDRDAEngine();

  // --- state ---
  void Reset();
  void SaveState() { saved_ = live_; }
  // Moves the kept state back (nothing to allocate, so it cannot fail when
  // memory is short); what was kept is used up.
  void RestoreState() noexcept { live_ = std::move(saved_); }
  EngineState& State() { return live_; }
  const EngineState& State() const { return live_; }
  uint16_t Phase() const { return live_.phase; }
  void SetPhase(uint16_t phase) { live_.phase = phase; }
  // The image holds an SQLCA (its null indicator is not 0xFF).
  bool HasSqlca() const { return live_.sqlca.null_indicator != 0xFF; }
  // The reply judged as the exports judge it: no SQLCA or SQLCODE >= 0, and
  // no error reply message.
  bool ReplySucceeded() const;
  // The phase a step that succeeded ends in: kPhaseWarning when a reply of
  // the call carried a warning, else kPhaseOk.
  uint16_t SucceededPhase() const { return live_.warning_seen ? kPhaseWarning : kPhaseOk; }
  // Starts judging a new reply.
  void BeginReply();

  // --- lookup tables ---
  const HandlerEntry* FindHandler(uint16_t codePoint) const;
  const SqlTypeEntry* FindType(uint8_t fdocaType) const;
  // The type byte whose entry has this SQL type, or 0 when none.
  uint8_t FindTypeByteForSqlType(uint16_t sqlType, SqlTypeEntry* entry) const;
  // String id of an SQLCODE's message, or 0.
  unsigned MessageIdFor(int32_t sqlcode) const;

  // --- reply walker and receive flows ---
  // Walks the DSS at the read position of the reading buffer (the cursor's
  // when one is given) and answers whether the chain continues after it. At
  // the end of the data it raises CAPPCException 2049; a DSS that does not
  // parse raises one of the protocol codes.
  bool WalkReply(CDRDAConnection& connection, CDRDACursor* cursor);
  // Reads one parameter of a collection; its code point.
  uint16_t ParseParameter(CDRDAConnection& connection);
  void ParseManagerLevel(CDRDAConnection& connection);
  // Receives and walks one reply as the rule says, into the cursor's buffer
  // from `start` on when a cursor is given.
  void ReceiveReply(CDRDAConnection& connection, CDRDACursor* cursor, const ReplyRule& rule,
                    uint32_t start = 0);
  void ReceiveConnectReply(CDRDAConnection& connection);
  void ReceiveBindReply(CDRDAConnection& connection);
  void ReceivePrepareReply(CDRDAConnection& connection);
  void ReceiveQueryReply(CDRDAConnection& connection, uint16_t cursorNumber, QueryReply kind);
  void ReceiveExecDirectReply(CDRDAConnection& connection, uint16_t cursorNumber);
  void ReceiveContinuation(CDRDAConnection& connection, uint16_t cursorNumber, uint32_t start);
  void ReceiveCloseReply(CDRDAConnection& connection, uint16_t cursorNumber);
  void ReceiveCommitReply(CDRDAConnection& connection);
  void ReceiveRollbackReply(CDRDAConnection& connection);
  void ReceiveErrorReply(CDRDAConnection& connection, uint16_t appcError);

  // --- request writers (the connection's buffer) ---
  struct ConnectSettings {
    std::string rdb_name, collection, package, typdef_name;
    uint16_t ccsid = 0;
    uint16_t commit_level = 0;
    uint32_t allow_update = 0;
  };
  static void StoreConnectSettings(CDRDAConnection& connection, const ConnectSettings& settings);
  void BuildConnect(CDRDAConnection& connection, const std::string& serverName, uint32_t processId);
  void WriteEXCSAT(CDRDAConnection& connection, const std::string& serverName, uint32_t processId);
  void WriteACCRDB(CDRDAConnection& connection);
  void WritePRPSQLSTT(CDRDAConnection& connection, uint16_t section);
  void WriteSQLSTT(CDRDAConnection& connection, const std::string& text);
  void WritePKGNAMCSN(CDRDAConnection& connection, uint16_t section);
  void WritePKGNAMCT(CDRDAConnection& connection);
  void WriteBGNBND(CDRDAConnection& connection);
  void WriteBNDSQLSTT(CDRDAConnection& connection, uint16_t section);
  void WriteENDBND(CDRDAConnection& connection);
  void WriteRDBCMM(CDRDAConnection& connection);
  void WriteRDBRLLBCK(CDRDAConnection& connection);
  void WriteEXCSQLSTT(CDRDAConnection& connection, uint16_t section);
  void WriteEXCSQLIMM(CDRDAConnection& connection, uint16_t section);
  void WriteOPNQRY(CDRDAConnection& connection, uint16_t section);
  void WriteCLSQRY(CDRDAConnection& connection, uint16_t section);
  void WriteCNTQRY(CDRDAConnection& connection, uint16_t section);
  void WriteSQLDTA(CDRDAConnection& connection, const DRDAParameter* parameters, uint16_t count);
  // Requests that fit one send: the bind sends after each of its pieces, so
  // BuildBindPiece(n) builds piece n of 0..11.
  void BuildBindPiece(CDRDAConnection& connection, int piece);
  void BuildPrepare(CDRDAConnection& connection, const std::string& text, uint16_t section);
  void BuildOpenOrExecute(CDRDAConnection& connection, uint16_t section, bool commit, int kind,
                          const DRDAParameter* parameters, uint16_t count, bool withData);
  void BuildExecuteImmediate(CDRDAConnection& connection, const std::string& text, uint16_t section,
                             bool commit);
  void BuildCloseQuery(CDRDAConnection& connection, uint16_t section);
  void BuildCommit(CDRDAConnection& connection);
  void BuildRollback(CDRDAConnection& connection);
  void BuildContinueQuery(CDRDAConnection& connection, uint16_t section);

  // --- sends (build, then send in pieces of at most 512 bytes) ---
  void SendConnect(CDRDAConnection& connection, const ConnectSettings& settings,
                   const std::string& serverName);
  void SendBind(CDRDAConnection& connection);
  uint16_t SendPrepare(CDRDAConnection& connection, const std::string& text, uint16_t* cursorOut);
  void SendOpenOrExecute(CDRDAConnection& connection, uint16_t cursorNumber, bool commit, int kind);
  void SendOpenOrExecuteWithData(CDRDAConnection& connection, uint16_t cursorNumber, bool commit,
                                 int kind, const DRDAParameter* parameters, uint16_t count);
  uint16_t SendExecuteImmediate(CDRDAConnection& connection, const std::string& text, bool commit);
  void SendCloseQuery(CDRDAConnection& connection, uint16_t cursorNumber);
  void SendCommit(CDRDAConnection& connection);
  void SendRollback(CDRDAConnection& connection);
  void SendContinueQuery(CDRDAConnection& connection, uint16_t cursorNumber);

  // --- row fetch ---
  void FetchRow(CDRDAConnection& connection, uint16_t cursorNumber, const uint8_t** row,
                const uint16_t** offsets);
  void ComputeRowOffsets(CDRDAConnection& connection, CDRDACursor& cursor);

  // Commits ride in the request chain unless the connection runs without
  // commitment control.
  static bool CommitsInChain(const CDRDAConnection& connection, bool commit);

 private:
  void RegisterHandlers();
  void FillTypeMap();
  void FillMessageMap();
  void WriteQueryCommand(CDRDAConnection& connection, uint16_t codePoint, uint16_t section);
  // Walks DSS after DSS until the one that ends the chain; the data must end
  // there too. Every object must be one that the command it answers (by its
  // DSS's correlator) may be answered with at that point (ReplyPlan).
  void WalkChain(CDRDAConnection& connection, CDRDACursor* cursor, bool attributesFirst);
  // The objects of one DSS, up to its end, each taken by the plan first.
  void WalkObjects(CDRDAConnection& connection, CDRDACursor* cursor, uint32_t end, ReplyPlan& plan);
  // The EXCSATRD (index 0) or ACCRDBRM (index 1) that begins a DSS of a
  // connect reply.
  void ReadAttributes(CDRDAConnection& connection, uint32_t end, int index, ReplyPlan& plan);
  // The parameters of an attribute collection (EXCSATRD, ACCRDBRM) up to its
  // end, and the ones it must carry.
  void ReadCollection(CDRDAConnection& connection, uint16_t codePoint, uint32_t end);
  CDRDACursor& RequireCursor(CDRDAConnection& connection, uint16_t number);
  // Keeps with the cursor the SQLCA of a reply that ended its query with an
  // error, for the fetch that runs out of the rows sent before it.
  void NoteEndingError(CDRDACursor& cursor);
  void Send(CDRDAConnection& connection);

  EngineState live_;
  EngineState saved_;
  std::map<uint16_t, HandlerEntry> handlers_;
  std::map<uint8_t, SqlTypeEntry> type_map_;
  std::map<int32_t, unsigned> message_map_;
};

// What the engine's handlers and the reply readers share: the buffer a reply
// object is read from (the cursor's when one is given), and its next 16-bit
// or 8-bit field.
inline CDDMBuffer& ObjectSource(CDRDAConnection& connection, CDRDACursor* cursor) {
  return cursor != nullptr ? static_cast<CDDMBuffer&>(*cursor)
                           : static_cast<CDDMBuffer&>(connection);
}

inline uint16_t ReadU16(CDDMBuffer& b) {
  uint16_t v = 0;
  b.ReadShort(v);
  return v;
}

inline uint8_t ReadU8(CDDMBuffer& b) {
  uint8_t v = 0;
  b.ReadByte(v);
  return v;
}

// The readers of the reply objects.
void ReadSqlcard(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                 uint16_t length);
void ReadSqldard(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                 uint16_t length);
void ReadQrydsc(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                uint16_t length);
void ReadQrydta(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                uint16_t length);
void ReadReplyMessage(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                      uint16_t length);
void ReadEndqryrm(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                  uint16_t length);
void ReadOpnqryrm(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                  uint16_t length);
void ReadEnduowrm(CDRDAEngine& engine, CDRDAConnection& connection, CDRDACursor* cursor,
                  uint16_t length);

// The process's engine (created with the library's application object).
CDRDAEngine& Engine();
// The exit step's deletion of the engine; the next Engine() makes a new one.
void DeleteEngine();

// The process id that requests carry (getpid() at call time). Unit tests fix
// it through SetProcessIdSourceForTesting so that a traced session compares
// byte for byte; nullptr restores getpid(). Not exported from the library.
uint32_t CurrentProcessIdForRequests();
void SetProcessIdSourceForTesting(uint32_t (*source)());

}  // namespace qx::drda
