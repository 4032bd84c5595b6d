// The APPC verb trace: every router call of the adapters with its arguments and results.
#include "drda/trace/appc_verb_tracer.h"

#include <exception>
#include <span>

#include "contract/winappc_blocks.h"
#include "drda/ddm/records.h"
#include "platform/name_table.h"

namespace qx::drda {
namespace {

namespace wa = qx::outside::winappc;

// One value of a router field with the text the trace prints for it; the tables below are arrays
// of these, searched by NameInTable.
struct Name {
  uint32_t value;
  const char* name;
};

// `width` is the column that NameOf pads every name of the table to, so the values written after
// one field's caption line up; `names` points at a static array of `count` entries.
struct Table {
  size_t width;
  const Name* names;
  size_t count;
};

// Shared by both router traces: IbmAllocateBefore uses it for bType, and SnaBlockBefore uses it
// for conv_type and for opext.
constexpr Name kConversationTypes[] = {{0, "BASIC CONV"}, {1, "MAPPED CONV"}};
constexpr Name kSyncLevels[] = {{0, "SYNCHRONIZATION NONE"}, {1, "SYNCHRONIZATION CONFIRM"}};
constexpr Name kReturnControls[] = {{0, "AP_WHEN_SESSION_ALLOCATED"},
                                    {1, "AP_IMMEDIATE"},
                                    {2, "AP_WHEN_SESSION_FREE"},
                                    {3, "AP_WHEN_CONWINNER_ALLOCATED"},
                                    {4, "AP_WHEN_CONV_GROUP_ALLOCATED"}};
// Used by both IbmAllocateBefore and SnaBlockBefore for the security field.
constexpr Name kSecurities[] = {{0, "SECURITY NONE"}, {1, "SECURITY SAME"}, {2, "SECURITY PGM"}};
// Values of the IBM receive's what-received byte, written by IbmReceiveEnd.
constexpr Name kIbmWhatReceived[] = {{0, "EHNAPPC_DATA"},
                                     {1, "EHNAPPC_DATACOMPLETE"},
                                     {2, "EHNAPPC_DATAINCOMPLETE"},
                                     {3, "EHNAPPC_RECEIVEDCONFIRM"},
                                     {4, "EHNAPPC_RECEIVEDCONFIRMSEND"},
                                     {5, "EHNAPPC_RECEIVEDCONFIRMDEALLOC"},
                                     {6, "EHNAPPC_RECEIVEDSEND"}};
// Written by IbmQueryStateAfter for the state the query returned.
constexpr Name kIbmStates[] = {
    {0, "EHNAPPC_RESET_STATE"},           {1, "EHNAPPC_SEND_STATE"},
    {2, "EHNAPPC_RECEIVE_STATE"},         {3, "EHNAPPC_RCVD_CONF_STATE"},
    {4, "EHNAPPC_RCVD_CONF_SEND_STATE"},  {5, "EHNAPPC_RCVD_CONF_DEALL_STATE"},
    {6, "EHNAPPC_PEND_DEALLOCATE_STATE"}, {7, "EHNAPPC_INVALID_STATE"}};
// The fill byte of both receive verbs, the IBM one and the SNA one.
constexpr Name kFills[] = {{0, "APPC BUFFER"}, {1, "APPC LL"}};
// Values not listed, such as 9 or 36, have no name; WriteIbmReturn then prints the number instead.
constexpr Name kIbmReturnCodes[] = {
    {0, "EHNAPPC_OK"},
    {1, "EHNAPPC_DEALLOCNORMAL"},
    {2, "EHNAPPC_PROGRAMERRNOTRUNCATION"},
    {3, "EHNAPPC_PROGRAMERRTRUNCATION"},
    {4, "EHNAPPC_PROGRAMERRPURGING"},
    {5, "EHNAPPC_RESOURCEFAILURERETRY"},
    {6, "EHNAPPC_RESOURCEFAILURENORETRY"},
    {7, "EHNAPPC_UNSUCCESSFUL"},
    {8, "EHNAPPC_APPCBUSY"},
    {20, "EHNAPPC_PARMCHKINVALIDVERB"},
    {21, "EHNAPPC_PARMCHKINVALIDCONVERID"},
    {22, "EHNAPPC_PARMCHKBUFFERCROSSSEG"},
    {23, "EHNAPPC_PARMCHKTPNAMELENGTH"},
    {24, "EHNAPPC_PARMCHKINVCONVERTYPE"},
    {25, "EHNAPPC_PARMCHKBADSYNCLVLALLOC"},
    {26, "EHNAPPC_PARMCHKBADRETURNCTRL"},
    {27, "EHNAPPC_PARMCHKPIPTOOLONG"},
    {28, "EHNAPPC_PARMCHKBADPARTNERNAME"},
    {29, "EHNAPPC_PARMCHKCONFNOTALLOWED"},
    {30, "EHNAPPC_PARMCHKBADDEALLOCTYPE"},
    {31, "EHNAPPC_PARMCHKPREPTORCVTYPE"},
    {32, "EHNAPPC_PARMCHKBADFILLTYPE"},
    {33, "EHNAPPC_PARMCHKRECMAXLEN"},
    {34, "EHNAPPC_PARMCHKUNKNOWNSECTYPE"},
    {35, "EHNAPPC_PARMCHKRESFLDNOTZERO"},
    {40, "EHNAPPC_STATECHKNOTINCONFSTAT"},
    {41, "EHNAPPC_STATECHKNOTINRECEIVE"},
    {42, "EHNAPPC_STATECHKREQSNDBADSTAT"},
    {43, "EHNAPPC_STATECHKSNDINBADSTATE"},
    {44, "EHNAPPC_STATECHKSNDERRBADSTAT"},
    {50, "EHNAPPC_ALLOCERRNORETRY"},
    {51, "EHNAPPC_ALLOCERRRETRY"},
    {52, "EHNAPPC_ALLOCERRPGMNOTAVAILNR"},
    {53, "EHNAPPC_ALLOCERRTPNNOTRECOG"},
    {54, "EHNAPPC_ALLOCERRPGMNOTAVAILR"},
    {55, "EHNAPPC_ALLOCERRSECNOTVALID"},
    {56, "EHNAPPC_ALLOCERRCONVTYP"},
    {57, "EHNAPPC_ALLOCERRPIPNOTALLOWED"},
    {58, "EHNAPPC_ALLOCERRPIPNOTCORRECT"},
    {59, "EHNAPPC_ALLOCERRSYNCHLEVEL"},
    {70, "EHNAPPC_DEALLOCABENDPROGRAM"},
    {71, "EHNAPPC_INSUFFICIENTMEMORY"},
    {72, "EHNAPPC_MEMORYALLOCERROR"},
    {73, "EHNAPPC_TOOMANYCONVERSATIONS"},
    {74, "EHNAPPC_CONVTABLEFULL"},
    {75, "EHNAPPC_ROUTERNOTINSTALLED"},
    {76, "EHNAPPC_ROUTERWRONGLEVEL"},
    {77, "EHNAPPC_PCSWINNOTLOADED"},
    {78, "EHNAPPC_PCSWINOUTOFMEMORY"},
    {79, "EHNAPPC_INVALIDUSERIDLEN"},
    {80, "EHNAPPC_INVALIDPASSWORDLEN"},
    {81, "EHNAPPC_INVALIDLUNAME"},
    {99, "EHNAPPC_UNDEFINED"},
};
// Only the listed opcodes print a name, and SnaBlockBefore writes field lines for just four of
// them: allocate, receive-and-wait, send-data and deallocate.
constexpr Name kSnaOpcodes[] = {{1, "ALLOCATE"},
                                {3, "CONFIRM"},
                                {4, "CONFIRMED"},
                                {5, "DEALLOCATE"},
                                {6, "FLUSH"},
                                {7, "GET_ATTRIBUTES"},
                                {10, "PREPARE_TO_RECEIVE"},
                                {11, "RECEIVE_AND_WAIT"},
                                {12, "RECEIVE_IMMEDIATE"},
                                {13, "RECEIVE_AND_POST"},
                                {14, "REQUEST_TO_SEND"},
                                {15, "SEND_DATA"},
                                {16, "SEND_ERROR"},
                                {18, "TEST_RTS"},
                                {19, "AP_TP_ENDED"},
                                {20, "AP_TP_STARTED"},
                                {22, "AP_RECEIVE_ALLOCATE"},
                                {24, "SEND_CONVERSATION"}};
// The send type of a SEND_DATA block.
constexpr Name kSnaSendTypes[] = {{0, "AP_SEND"},
                                  {1, "AP_SEND_DATA_FLUSH"},
                                  {2, "AP_SEND_DATA_CONFIRM"},
                                  {3, "AP_SEND_DATA_P_TO_R_FLUSH"},
                                  {4, "AP_SEND_DATA_P_TO_R_SYNC_LEVEL"},
                                  {5, "AP_SEND_DATA_DEALLOC_FLUSH"},
                                  {6, "AP_SEND_DATA_DEALLOC_SYNC_LEVEL"},
                                  {7, "AP_SEND_DATA_DEALLOC_ABEND"}};
// SnaBlockAfter reads this code big-endian, unlike the little-endian opcode and secondary code.
constexpr Name kSnaPrimaryCodes[] = {{0x0000, "AP_OK"},
                                     {0x0001, "AP_PARAMETER_CHECK"},
                                     {0x0002, "AP_STATE_CHECK"},
                                     {0x0003, "AP_ALLOCATION_ERROR"},
                                     {0x0005, "AP_DEALLOC_ABEND"},
                                     {0x0006, "AP_DEALLOC_ABEND_PROG"},
                                     {0x0007, "AP_DEALLOC_ABEND_SVC"},
                                     {0x0008, "AP_DEALLOC_ABEND_TIMER"},
                                     {0x0009, "AP_DEALLOC_NORMAL"},
                                     {0x000C, "AP_PROG_ERROR_NO_TRUNC"},
                                     {0x000D, "AP_PROG_ERROR_TRUNC"},
                                     {0x000E, "AP_PROG_ERROR_PURGING"},
                                     {0x0010, "AP_CONV_FAILURE_NO_RETRY"},
                                     {0x0011, "AP_SVC_ERROR_NO_TRUNC"},
                                     {0x0012, "AP_SVC_ERROR_TRUNC"},
                                     {0x0013, "AP_SVC_ERROR_PURGING"},
                                     {0x0014, "AP_UNSUCCESSFUL"},
                                     {0x0019, "AP_CONVERSATION_TYPE_MIXED"},
                                     {0x0021, "AP_CANCELLED"},
                                     {0x0022, "AP_SECURITY_REQUESTED_NOT_SUPPORTED"},
                                     {0xF002, "AP_TP_BUSY"},
                                     {0xF003, "AP_COMM_SUBSYSTEM_ABENDED"},
                                     {0xF004, "AP_COMM_SUBSYSTEM_NOT_LOADED"},
                                     {0xF005, "AP_CONV_BUSY"},
                                     {0xF006, "AP_THREAD_BLOCKING"},
                                     {0xF008, "AP_INVALID_VERB_SEGMENT"},
                                     {0xF011, "AP_UNEXPECTED_DOS_ERROR"},
                                     {0xF015, "AP_STACK_TOO_SMALL"},
                                     {0xFFFF, "AP_INVALID_VERB"}};
// Also read big-endian. A value is matched as a whole: 0x0102 has an entry of its own rather than
// being built from 0x0100 and 0x0002, so a value without an entry prints no name.
constexpr Name kSnaWhatReceived[] = {{0x0001, "AP_DATA"},
                                     {0x0002, "AP_DATA_COMPLETE"},
                                     {0x0004, "AP_DATA_INCOMPLETE"},
                                     {0x0100, "AP_SEND"},
                                     {0x0200, "AP_CONFIRM_WHAT_RECEIVED"},
                                     {0x0300, "AP_CONFIRM_SEND"},
                                     {0x0400, "AP_CONFIRM_DEALLOCATE"},
                                     {0x0102, "AP_DATA_COMPLETE_SEND"},
                                     {0x0202, "AP_DATA_COMPLETE_CONFIRM"}};

// Takes the count from the array's type, so a table's count follows its entries when names are
// added or removed.
template <size_t N>
constexpr Table Of(size_t width, const Name (&names)[N]) {
  return Table{width, names, N};
}

// Each table has its own column width. For kSyncLevel it is 26, so "SYNCHRONIZATION NONE" (20
// characters) gets six spaces and "SYNCHRONIZATION CONFIRM" (23) gets three.
Table TableFor(CAPPCVerbTracer::NameTable table) {
  using T = CAPPCVerbTracer::NameTable;
  switch (table) {
    case T::kConversationType:
      return Of(16, kConversationTypes);
    case T::kSyncLevel:
      return Of(26, kSyncLevels);
    case T::kReturnControl:
      return Of(30, kReturnControls);
    case T::kSecurity:
      return Of(26, kSecurities);
    case T::kIbmWhatReceived:
      return Of(31, kIbmWhatReceived);
    case T::kIbmConversationState:
      return Of(31, kIbmStates);
    case T::kFill:
      return Of(31, kFills);
    case T::kIbmReturnCode:
      return Of(30, kIbmReturnCodes);
    case T::kSnaOpcode:
      return Of(20, kSnaOpcodes);
    case T::kSnaSendType:
      return Of(32, kSnaSendTypes);
    case T::kSnaPrimaryReturnCode:
      return Of(36, kSnaPrimaryCodes);
    case T::kSnaWhatReceived:
      return Of(24, kSnaWhatReceived);
  }
  // Reached only for a value outside the enumeration; the table returned holds no names.
  return Table{0, nullptr, 0};
}

// Opens a group of lines for its scope; the writers drop everything while
// the file could not be opened.
class Group {
 public:
  // Opens at construction, so every write in the scope falls inside one group.
  explicit Group(CDRDATracer& tracer) : tracer_(tracer) { tracer_.Open(); }
  // Closes even when a write throws, since the destructor runs during unwinding.
  ~Group() { tracer_.Close(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  CDRDATracer& tracer_;
};

// The lines of a verb before its call: they open the verb's record, which
// stays open over the call (see CDRDATracer::BeginVerb).
struct VerbBefore {
  // Only begins the record and closes nothing; the VerbAfter of the matching After method ends it
  // once the router call is over.
  explicit VerbBefore(CDRDATracer& tracer) { tracer.BeginVerb(); }
};

// The lines of a verb after its call, which end its record.
class VerbAfter {
 public:
  // group_ is declared after tracer_, so the reference is bound first and the group then opens the
  // tracer.
  explicit VerbAfter(CDRDATracer& tracer) : tracer_(tracer), group_(tracer) {}
  // A destructor's body runs before its members are destroyed, so EndVerb is called while group_
  // is still open, and the group closes afterwards.
  ~VerbAfter() { tracer_.EndVerb(); }  // after the group: the verb's last lines are in
  VerbAfter(const VerbAfter&) = delete;
  VerbAfter& operator=(const VerbAfter&) = delete;

 private:
  CDRDATracer& tracer_;
  Group group_;
};

// Reads at most `limit` bytes and stops at the first zero, for fixed-width fields that may or may
// not end in a zero. With limit 8, "AB" followed by zeros gives "AB", and eight non-zero bytes
// give all eight.
std::string FixedText(const uint8_t* bytes, size_t limit) {
  size_t n = 0;
  while (n < limit && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

// An unknown value gives "" with no padding, so WriteName then prints the caption alone. A known
// name shorter than the width is padded with spaces, and a longer one is kept whole.
std::string CAPPCVerbTracer::NameOf(NameTable table, uint32_t value) {
  const Table t = TableFor(table);
  const char* found = qx::platform::NameInTable(std::span<const Name>(t.names, t.count), value);
  if (found == nullptr) return "";
  std::string name = found;
  if (name.size() < t.width) name.resize(t.width, ' ');
  return name;
}

// Indents by four spaces and pads the caption to 20 characters. "hwnd" gives "    hwnd:" plus 11
// spaces, while "nReceivedLength" already fills all 20; a longer field name would push its value
// to the right.
std::string CAPPCVerbTracer::Caption(const char* field) {
  std::string caption = std::string("    ") + field + ":";
  if (caption.size() < 20) caption.resize(20, ' ');
  return caption;
}

void CAPPCVerbTracer::WriteName(const char* field, NameTable table, uint32_t value) {
  WriteCaption(Caption(field) + NameOf(table, value));
}

// A code with no name in the table is written as its number, e.g. 9 gives "Error number: 9".
void CAPPCVerbTracer::WriteIbmReturn(uint16_t rc) {
  std::string name = NameOf(NameTable::kIbmReturnCode, rc);
  if (name.empty()) name = "Error number: " + std::to_string(rc);
  WriteCaption(Caption("return") + name);
}

// --- IBM router interface ---

void CAPPCVerbTracer::IbmAllocateBefore(CDRDAConnection& connection, uint64_t hwnd,
                                        const AllocateRequest& request, uint8_t type, uint8_t sync,
                                        uint8_t security) {
  // Any std::exception thrown while writing is caught here, so it stays in the tracer and does not
  // reach the router call being traced; every verb method below does the same.
  try {
    VerbBefore g(*this);
    WriteCaption("EXTENDED_ALLOCATE - EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteShort(Caption("nBufferLength"), request.buffer_length);
    WriteName("bType", NameTable::kConversationType, type);
    WriteName("bSynchLevel", NameTable::kSyncLevel, sync);
    WriteText(Caption("lpLocationName"), request.location.c_str());
    // A name beginning with the character '0' is dumped as bytes over its full size, where c_str()
    // would end the text at the first zero byte.
    if (!request.tp_name.empty() && request.tp_name[0] == '0') {
      WriteBuffer(Caption("lpTpn"), request.tp_name.data(), request.tp_name.size());
    } else {
      WriteText(Caption("lpTpn"), request.tp_name.c_str());
    }
    WriteText(Caption("lpModeName"), request.mode_name.c_str());
    WriteName("bSecurity", NameTable::kSecurity, security);
    WriteText(Caption("lpUserId"), request.user_id.c_str());
    // Only the caption is written.
    WriteCaption(Caption("lpPassword"));  // never the password itself
    WriteShort(Caption("nPipLength"), request.pip_length);
    WriteEbcdicText(&connection, Caption("lpPipData"), request.pip, request.pip_length, true);
  } catch (const std::exception&) {
  }
}

// Ends the record that IbmAllocateBefore began, so the two calls must come in pairs around the
// router call.
void CAPPCVerbTracer::IbmAllocateAfter(uint32_t conversation, uint16_t rc) {
  try {
    VerbAfter g(*this);
    // The 32-bit id is cast to signed for WriteLong, as is every dwConversation below.
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
    WriteIbmReturn(rc);
  } catch (const std::exception&) {
  }
}

// Begins the record that IbmSendAfter ends; the buffer is dumped for exactly `length` bytes from
// `data`.
void CAPPCVerbTracer::IbmSendBefore(uint64_t hwnd, uint32_t conversation, const uint8_t* data,
                                    uint16_t length) {
  try {
    VerbBefore g(*this);
    WriteCaption("SEND_DATA           EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
    WriteShort(Caption("nSendDataLength"), length);
    WriteBuffer(Caption("Buffer"), data, length);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmSendAfter(uint8_t requestToSend, uint16_t rc) {
  try {
    VerbAfter g(*this);
    WriteShort(Caption("nReqToSendRcvd"), requestToSend);
    WriteIbmReturn(rc);
  } catch (const std::exception&) {
  }
}

// Begins the record that IbmQueryStateAfter ends.
void CAPPCVerbTracer::IbmQueryStateBefore(uint64_t hwnd, uint32_t conversation) {
  try {
    VerbBefore g(*this);
    WriteCaption("QUERY_CONV_STATE    EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmQueryStateAfter(uint16_t state) {
  try {
    VerbAfter g(*this);
    WriteName("Conv_State", NameTable::kIbmConversationState, state);
  } catch (const std::exception&) {
  }
}

// Begins the record that IbmPrepareAfter ends.
void CAPPCVerbTracer::IbmPrepareBefore(uint64_t hwnd, uint32_t conversation) {
  try {
    VerbBefore g(*this);
    WriteCaption("PREPARE_TO_RECEIVE  EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmPrepareAfter(uint16_t rc) {
  try {
    VerbAfter g(*this);
    WriteIbmReturn(rc);
  } catch (const std::exception&) {
  }
}

// Begins the record that IbmReceiveEnd ends.
void CAPPCVerbTracer::IbmReceiveBefore(uint64_t hwnd, uint32_t conversation, uint8_t fill,
                                       uint16_t maxLength) {
  try {
    VerbBefore g(*this);
    WriteCaption("RECEIVE_AND_WAIT    EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
    WriteName("bFill", NameTable::kFill, fill);
    WriteShort(Caption("nMaxLength"), maxLength);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmReceiveEnd(uint16_t rc, const uint8_t* area, uint16_t receivedLength,
                                    uint8_t whatReceived, uint8_t requestToSend) {
  try {
    VerbAfter g(*this);
    // On a failed receive the data area is not dumped, though the received length is still
    // written.
    if (rc == 0) WriteBuffer(Caption("Buffer"), area, receivedLength);
    WriteName("WhatReceived", NameTable::kIbmWhatReceived, whatReceived);
    WriteShort(Caption("nReqToSendRcvd"), requestToSend);
    WriteShort(Caption("nReceivedLength"), receivedLength);
    WriteIbmReturn(rc);
  } catch (const std::exception&) {
  }
}

// Begins the record that IbmDeallocateAfter ends.
void CAPPCVerbTracer::IbmDeallocateBefore(uint64_t hwnd, uint32_t conversation, uint8_t type) {
  try {
    VerbBefore g(*this);
    WriteCaption("DEALLOCATE          EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
    WriteLong(Caption("dwConversation"), static_cast<int32_t>(conversation));
    // The deallocate type is written as a plain number; it has no name table.
    WriteShort(Caption("bType"), type);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmDeallocateAfter(uint16_t rc) {
  try {
    VerbAfter g(*this);
    WriteIbmReturn(rc);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmTableBefore(bool ebcdicToAscii, uint64_t hwnd) {
  try {
    VerbBefore g(*this);
    // A table verb begins with a line break, which sets it apart from the verbs written before it.
    WriteCaption(ebcdicToAscii ? "\r\nEBCDICToASCII   - EHNAPPC" : "\r\nASCIIToEBCDIC   - EHNAPPC");
    WriteHandle(Caption("hwnd"), hwnd);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::IbmTableAfter(bool ebcdicToAscii, const uint8_t* table) {
  try {
    VerbAfter g(*this);
    // A null table is written with length 0 rather than 256.
    WriteTable(Caption(ebcdicToAscii ? "lpEToATable" : "lpAToETable"), table, table ? 256 : 0);
  } catch (const std::exception&) {
  }
}

// --- SNA Server verb blocks ---

void CAPPCVerbTracer::SnaBlockBefore(CDRDAConnection& connection, const uint8_t* block) {
  // Decodes the verb block by the contract's offsets, and the opcode decides which fields are
  // written. An opcode without a case still begins the record but writes no lines to it.
  try {
    VerbBefore g(*this);
    // Little-endian, as are the lengths read below; only primary_rc and what_rcvd in SnaBlockAfter
    // are read big-endian.
    uint16_t opcode = wa::GetLe16(block, wa::kOpcode);
    // Called right after each verb's caption, so the caption is the record's first line and the
    // shared fields follow it.
    auto common = [&] {
      WriteName("opcode", NameTable::kSnaOpcode, opcode);
      WriteName("opext", NameTable::kConversationType, block[wa::kOpext]);
      // tp_id is dumped as raw bytes over its fixed length.
      WriteBuffer(Caption("tp_id"), block + wa::kTpId, wa::kTpIdLength);
    };
    switch (opcode) {
      case wa::kOpAllocate: {
        namespace a = wa::allocate;
        WriteCaption("ALLOCATE          - WINAPPC");
        common();
        WriteName("conv_type", NameTable::kConversationType, block[a::kConvType]);
        WriteName("sync_level", NameTable::kSyncLevel, block[a::kSyncLevel]);
        WriteName("rtn_ctl", NameTable::kReturnControl, block[a::kRtnCtl]);
        WriteLong(Caption("conv_group_id"),
                  static_cast<int32_t>(wa::GetLe32(block, a::kConvGroupId)));
        WriteLong(Caption("sense_data"), static_cast<int32_t>(wa::GetLe32(block, a::kSenseData)));
        // plu_alias is written as fixed-width text, while mode_name and user_id are passed to
        // WriteEbcdicText with the connection.
        WriteFixedText(Caption("plu_alias"), block + a::kPluAlias, a::kPluAliasLength);
        WriteEbcdicText(&connection, Caption("mode_name"), block + a::kModeName, a::kModeNameLength,
                        false);
        // tp_name is dumped as bytes rather than as text.
        WriteBuffer(Caption("tp_name"), block + a::kTpName, a::kTpNameLength);
        WriteName("security", NameTable::kSecurity, block[a::kSecurity]);
        WriteCaption(Caption("pwd"));  // never the password itself
        WriteEbcdicText(&connection, Caption("user_id"), block + a::kUserId, a::kUserIdLength,
                        false);
        // The length comes from the block, and the PIP pointer stored beside it is read for that
        // many bytes.
        uint16_t pipLength = wa::GetLe16(block, a::kPipDlen);
        WriteShort(Caption("pip_dlen"), pipLength);
        WriteEbcdicText(&connection, Caption("pip_dptr"),
                        wa::GetPointer<uint8_t>(block, a::kPipDptr), pipLength, false);
        // FixedText bounds the name by its field width, since WriteText takes a zero-terminated
        // string.
        WriteText(Caption("fqplu_name"),
                  FixedText(block + a::kFqpluName, a::kFqpluNameLength).c_str());
        break;
      }
      case wa::kOpReceiveAndWait: {
        namespace r = wa::receive;
        WriteCaption("RECEIVE_AND_WAIT  - WINAPPC");
        common();
        // conv_id is shown through WritePointer rather than as a number.
        WritePointer(Caption("conv_id"), wa::GetLe32(block, wa::kConvId));
        WriteShort(Caption("rtn_status"), block[r::kRtnStatus]);
        WriteName("fill", NameTable::kFill, block[r::kFill]);
        WriteShort(Caption("max_len"), wa::GetLe16(block, r::kMaxLen));
        break;
      }
      case wa::kOpSendData: {
        namespace s = wa::send;
        WriteCaption("SEND_DATA         - WINAPPC");
        common();
        WritePointer(Caption("conv_id"), wa::GetLe32(block, wa::kConvId));
        uint16_t length = wa::GetLe16(block, s::kDlen);
        WriteShort(Caption("dlen"), length);
        // The data is dumped for dlen bytes from the pointer stored in the block.
        WriteBuffer(Caption("dptr"), wa::GetPointer<uint8_t>(block, s::kDptr), length);
        WriteName("type", NameTable::kSnaSendType, block[s::kType]);
        break;
      }
      case wa::kOpDeallocate: {
        namespace d = wa::deallocate;
        WriteCaption("DEALLOCATE        - WINAPPC");
        common();
        WritePointer(Caption("conv_id"), wa::GetLe32(block, wa::kConvId));
        WriteShort(Caption("dealloc_type"), block[d::kDeallocType]);
        uint16_t length = wa::GetLe16(block, d::kLogDlen);
        WriteShort(Caption("log_dlen"), length);
        // The log data is dumped for log_dlen bytes from the block's pointer.
        WriteBuffer(Caption("log_dptr"), wa::GetPointer<uint8_t>(block, d::kLogDptr), length);
        break;
      }
      default:
        break;
    }
  } catch (const std::exception&) {
  }
}

// `ran` is what the call itself returned, shown next to the codes the router wrote into the same
// block. Ends the record that SnaBlockBefore began.
void CAPPCVerbTracer::SnaBlockAfter(const uint8_t* block, uint16_t ran) {
  try {
    VerbAfter g(*this);
    WriteShort(Caption("return (bool)"), ran);
    // In the block, the primary code is big-endian and the secondary code little-endian.
    WriteName("primary_rc", NameTable::kSnaPrimaryReturnCode, wa::GetBe16(block, wa::kPrimaryRc));
    WriteLong(Caption("secondary_rc"), static_cast<int32_t>(wa::GetLe32(block, wa::kSecondaryRc)));
    // The block's opcode selects the fields that the call filled in, which are written after the
    // two codes.
    switch (wa::GetLe16(block, wa::kOpcode)) {
      case wa::kOpAllocate:
        WritePointer(Caption("conv_id"), wa::GetLe32(block, wa::kConvId));
        break;
      case wa::kOpReceiveAndWait: {
        namespace r = wa::receive;
        // Read before what_rcvd but written after it, so the dump follows its length line.
        uint16_t length = wa::GetLe16(block, r::kDlen);
        WriteName("what_rcvd", NameTable::kSnaWhatReceived, wa::GetBe16(block, r::kWhatRcvd));
        WriteShort(Caption("rts_rcvd"), block[r::kRtsRcvd]);
        WriteShort(Caption("dlen"), length);
        WriteBuffer(Caption("dptr"), wa::GetPointer<uint8_t>(block, r::kDptr), length);
        break;
      }
      case wa::kOpSendData:
        WriteShort(Caption("rts_rcvd"), block[wa::send::kRtsRcvd]);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::CodePageBefore(bool toEbcdic, uint16_t source, uint16_t target) {
  try {
    VerbBefore g(*this);
    // Only the ASCII-to-EBCDIC caption begins with a line break.
    WriteCaption(toEbcdic ? "\r\nASCIIToEBCDIC   - WINAPPC" : "EBCDICTOASCII   - WINAPPC");
    WriteShort(Caption("source_cp"), source);
    WriteShort(Caption("target_cp"), target);
  } catch (const std::exception&) {
  }
}

void CAPPCVerbTracer::CodePageAfter(bool toEbcdic, const uint8_t* table) {
  try {
    VerbAfter g(*this);
    // As with the IBM table, a null table is written with length 0.
    WriteTable(Caption(toEbcdic ? "lpAToETable" : "lpEToATable"), table, table ? 256 : 0);
  } catch (const std::exception&) {
  }
}

}  // namespace qx::drda
