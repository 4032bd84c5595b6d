// The records the DRDA client library keeps per conversation, per cursor and
// per reply. A connection is also its own DDM buffer (requests and
// connection-level replies); each cursor has its own buffer in which its rows
// stay until the next fetch or close.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drda/ddm/ddm_buffer.h"
#include "drda/ddm/exceptions.h"

namespace qx::drda {

class CConversationTransport;
class CDRDAConnection;
std::unique_ptr<CConversationTransport> MakeRouterTransport(CDRDAConnection& connection);

// Router kinds: 1, 3, 4 the IBM router interface, 2 SNA Server.
enum RouterType : uint16_t {
  kRouterIbm = 1,
  kRouterSnaServer = 2,
  kRouterIbmEhnap = 3,
  kRouterIbmAlt = 4,
};

// An opaque window token; never dereferenced.
using WindowHandle = uintptr_t;

struct CSQLCARecord {
  CSQLCARecord() { Reset(); }
  void Reset();

  uint8_t null_indicator = 0xFF;
  int32_t sqlcode = -1;
  char sqlstate[6] = {};
  char sqlerrproc[9] = {};
  uint8_t extension_indicator = 0xFF;  // not reset
  char sqlrdbname[19] = {};
  int32_t sqlerrd[6] = {};
  uint8_t sqlwarn[11] = {};
  char message_mixed[71] = {};
  char message_single[71] = {};
  // The message tokens of each text as the host delimits them (by X'FF'),
  // each converted on its own, so that the delimiter is never taken for a
  // character of the connection's code page nor a character for a
  // delimiter. Empty when the text is.
  std::vector<std::string> tokens_mixed;
  std::vector<std::string> tokens_single;
};

struct CReplyMessageRecord {
  void Reset() {
    severity_code = -1;
    rdb_name[0] = '\0';
  }
  int16_t severity_code = -1;
  char rdb_name[19] = {};
};

// What the row fetch checks of a column's value: the forms its type forbids.
enum class ValueCheck : uint8_t {
  kNone,
  kPacked,  // digit nibbles 0 to 9, the last nibble a sign, A to F
  kZoned,   // digits 0 to 9 in the zone F, the last zone a sign, A to F
  kReal,        // a 4-byte floating value that is a number, finite, not denormal
  kDouble,      // the same in 8 bytes
};

struct CColumnDescriptor {
  uint16_t precision = 0;
  uint16_t scale = 0;
  uint32_t length = 0;  // bytes of the value in a row
  uint16_t sql_type = 0;
  uint16_t ccsid = 0;
  std::string name, label, comment;
  uint8_t fdoca_type = 0;
  uint8_t nullable = 0;
  uint8_t varying = 0;
  ValueCheck check = ValueCheck::kNone;
  // Character data in another CCSID than the connection's: each byte of a
  // value becomes the connection's byte for the same PC character (or, for
  // CCSID 65535, the byte that the connection's table gives back
  // unchanged), so that whoever converts it with the connection's table
  // reads it in its own page. 256 bytes, or empty when the value is the
  // connection's already.
  std::vector<uint8_t> recode;
};

struct SqlTypeEntry {
  uint16_t sql_type = 0;
  uint8_t nullable = 0;
  uint8_t varying = 0;
};

struct LocalTypeEntry {
  uint8_t current_type = 0;  // FD:OCA type of the preceding 0x78 triplet
  uint8_t own_type = 0;      // kept, not used
};

// The longest row a fetch hands out: its column offsets are 16-bit.
inline constexpr uint32_t kMaxRowLength = 0xFFFF;

// One open statement: its buffer holds the replies of query, execute, fetch
// and close requests, and the rows handed to the caller in place.
class CDRDACursor : public CDDMBuffer {
 public:
  uint8_t query_open = 0;
  std::vector<CColumnDescriptor> columns;
  uint32_t rows_begin_with_sqlca = 0;
  uint32_t next_row = 0;    // start of the next unread row
  uint32_t qrydta_end = 0;  // position of the last data byte; 0 while none
  std::map<uint16_t, LocalTypeEntry> local_types;
  std::vector<uint16_t> row_offsets;  // column count + 1 entries
  bool recodes_text = false;          // some column has a recode table
  // The SQLCA of a reply that ended the query with an error, kept until the
  // rows sent before it are read: the fetch that runs out of them reports it,
  // whatever other calls have left in the engine meanwhile.
  std::optional<CSQLCARecord> ending_error;
};

// The APPC conversation state that the router adapters work on.
class CAPPCConversation : public CDDMBuffer {
 public:
  explicit CAPPCConversation(uint16_t routerType) : router_type(routerType) {}
  virtual WindowHandle FindOwnerWindow() = 0;

  uint32_t process_id = 0;
  uint16_t router_return_code = 0;
  uint32_t second_return_code = 0;
  // Why the allocation failed, as the router words it; empty when it says
  // nothing (an IBM router without the bundled router's own entry).
  std::string allocate_failure;
  uint16_t router_type;
  uint16_t host_ccsid = 0;
  const uint8_t* ebcdic_to_ascii = nullptr;  // 256 bytes, owned by the router or table cache
  const uint8_t* ascii_to_ebcdic = nullptr;
  std::string lu_alias;
  std::string tp_id;  // at most 8 characters
  WindowHandle owner_window = 0;
  uint16_t buffer_length = 0;
  uint8_t conversation_type = 0;
  uint8_t sync_level = 0;
  std::string location, tp_name, mode_name, user_id, password;
  int32_t conversation_id = -1;  // the export handle; -1 while none
  uint8_t what_received = 0;
  uint16_t what_received_sna = 0x0100;
  uint16_t received_length = 0;
  uint8_t request_to_send = 0;
};

// Arguments of an allocate, as the connect flow passes them.
struct AllocateRequest {
  uint16_t buffer_length = 0;
  uint8_t conversation_type = 0;
  uint8_t sync_level = 0;
  std::string location, tp_name, mode_name;
  uint8_t security = 2;
  std::string user_id, password;
  uint16_t pip_length = 0;
  const void* pip = nullptr;
  std::string tp_id, lu_alias;
  uint16_t ccsid = 0;
};

class CDRDAConnection : public CAPPCConversation, public CTextCodec {
 public:
  explicit CDRDAConnection(uint16_t routerType);
  ~CDRDAConnection() override;

  // Router operations: delegated to the connection's transport (see
  // conversation_transport.h). Failures raise CAPPCException.
  void Allocate(const AllocateRequest& request);
  void SendData(uint16_t largestChunk);
  void ReceiveAndWait(uint8_t fill, uint16_t largestLength, uint8_t stopAtSend, CDDMBuffer* target,
                      uint32_t startOffset);
  uint16_t QueryConvState();
  void Deallocate(uint16_t type);
  WindowHandle FindOwnerWindow() override;
  // CAPPCException 2052 (nothing sent) when the conversation was lost.
  void FailWhenLost();
  // Marks the conversation lost when the router failure says it has ended.
  void NoteFailure(const CAPPCException& e);
  // Ends the conversation at once and marks it lost.
  void Abandon();

  // Text conversion with the connection's tables, fetched on first use.
  void EbcdicToAnsiInPlace(uint8_t* text, uint16_t length) override;
  void AnsiToEbcdicInPlace(uint8_t* text, uint16_t length) override;
  void EbcdicToAnsi(uint8_t* destination, const uint8_t* source, uint16_t length);
  void AsciiToEbcdic(uint8_t* destination, const uint8_t* source, uint16_t length);
  // The table towards the PC for text in another host CCSID than the
  // connection's (a column of its own page); null when there is none.
  const uint8_t* EbcdicToAsciiTableOf(uint16_t ccsid);
  // The CCSID the connection's texts are converted from: the one it signed
  // on with, else the one the host announced; 0 when neither is known.
  uint16_t TextCcsid() const { return host_ccsid != 0 ? host_ccsid : server_sbcs_ccsid; }

  // The transport the router operations go through; when none was given the
  // first operation that needs one asks MakeRouterTransport.
  void SetTransport(std::unique_ptr<CConversationTransport> transport);
  CConversationTransport* Transport();

  // Cursor slots: numbers are slot index + 1.
  uint16_t AllocateCursor();
  void FreeCursor(uint16_t number);
  // The cursor of a live slot, or null for 0, a number beyond the slots or a
  // free slot.
  CDRDACursor* Cursor(uint16_t number);
  size_t SlotCount() const { return cursor_slots.size(); }

  std::vector<std::unique_ptr<CDRDACursor>> cursor_slots;
  uint16_t current_cursor = 0;
  uint16_t column_count = 0;
  std::string rdb_name;  // 18 characters, blank-padded, upper case
  std::string collection, package, typdef_name;
  uint16_t isolation_level = 0;
  uint32_t update_allowed = 0;
  uint16_t decimal_delimiter = 0, string_delimiter = 0, date_format = 0, time_format = 0;
  uint16_t usage_count = 0;
  std::string server_class_name, server_external_name, server_name;
  uint16_t agent_level = 0, cmnappc_level = 0, sqlam_level = 0, rdb_level = 0, cmnsyncpt_level = 0,
           ccsidmgr_level = 0;
  std::string server_typdef_name;
  uint16_t server_ccsid = 0;
  uint16_t server_sbcs_ccsid = 0;  // the single-byte CCSID the server announced (CCSIDSBC)
  uint16_t severity_code = 0;
  std::string server_product_id;
  std::string server_user_id, interrupt_token;
  uint16_t rdb_access_class = 0;
  std::string server_rdb_name;
  uint32_t server_update_allowed = 0;
  uint16_t server_string_delimiter = 0, server_decimal_delimiter = 0, default_character_subtype = 0;
  std::string correlation_token;
  uint8_t target_default = 0;
  std::unique_ptr<CReplyMessageRecord> pending_reply;
  std::unique_ptr<CSQLCARecord> pending_sqlca;
  // The request chain last sent (noted by the sends): its lowest and highest
  // correlator, and whether its last DSS announced another (the bind goes out
  // in pieces). Every DSS of the reply carries one of these correlators.
  uint16_t chain_first_correlator = 0;
  uint16_t chain_last_correlator = 0;
  bool chain_open = false;
  // The command each correlator of that chain carries (by correlator; 0 for
  // none): what the reply's DSSs of that correlator answer. The library's
  // chains use correlators 1 to 13.
  static constexpr uint16_t kMostChainCorrelator = 15;
  std::array<uint16_t, kMostChainCorrelator + 1> chain_commands{};
  // The conversation has failed (the host went away, a reply did not come
  // in time, or could not be trusted to leave the conversation in step):
  // nothing is sent on it again, it is never shared again, and only the
  // disconnects of the connections that still hold it remain.
  bool lost = false;

 private:
  CConversationTransport& RequireTransport();
  std::unique_ptr<CConversationTransport> transport_;
};

// Whether a router failure (code and second code of a CAPPCException) says
// that the conversation no longer exists for the router type.
bool ConversationLost(uint16_t routerType, uint16_t code, uint32_t value);

// Overwrites a text that held a secret (a password), the whole of its block
// included, and empties it.
void WipeSecret(std::string& text);

// Wipes a secret text when the scope that used it ends, however it ends.
class CSecretWiper {
 public:
  explicit CSecretWiper(std::string& text) : text_(text) {}
  ~CSecretWiper() { WipeSecret(text_); }
  CSecretWiper(const CSecretWiper&) = delete;
  CSecretWiper& operator=(const CSecretWiper&) = delete;

 private:
  std::string& text_;
};

void DropReplyMessage(CDRDAConnection& connection);
void DropSqlca(CDRDAConnection& connection);
void ResetSqlca(CDRDAConnection& connection);
void ResetReplyMessage(CDRDAConnection& connection);

}  // namespace qx::drda
