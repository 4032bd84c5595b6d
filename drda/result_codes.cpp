// Result codes of the exports and the explanation of the last call.
#include "drda/result_codes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "drda/engine.h"
#include "platform/text_case.h"
#include "resources/string_table.h"

namespace qx::drda {

// Copies the table entry into an owned string, so callers such as BuildErrorText can append the
// result line to it or replace markers in it.
std::string LibraryText(unsigned id) {
  return std::string(qx::resources::kWendok32Strings.Load(id));
}

namespace {

// String ids of the explanation texts.
enum : unsigned {
  // The ids are string-table indexes; ids 20 to 31 are reached only through kTextResultBase, which
  // ResultText offsets by 1 to 12 for results 257 to 268.
  kTextOk = 5,
  kTextCannotAllocateLu = 6,
  kTextCannotFindLu = 7,
  kTextPoolError = 8,
  kTextCannotAllocate = 9,
  kTextConnectionError = 10,
  kTextBadLogon = 11,
  kTextCheckRdbName = 12,
  kTextCannotDeallocate = 13,
  kTextPrepareError = 14,
  kTextExecDirectError = 15,
  kTextInvalidCursor = 17,
  kTextCursorClosed = 18,
  kTextResultBase = 19,  // + (result - 256)
  kTextLibraryNotFound = 36,
  kTextInvalidServer = 37,
  kTextProtocolBase = 38,  // + (protocol code - kDrdaNoQueryData)
  kTextReplyTimedOut = 46,
  kTextConversationLost = 47,
  kTextCodePageMismatch = 48,
  kTextNoCodePageTable = 49,
  kTextColumnCodePage = 50,
  kTextValueNotValid = 51,
  kTextUnexpectedObject = 52,
  kTextOutOfMemory = 53,
  kTextRequestTooLong = 54,
};

// The explanation of a protocol error (a code IsProtocolError names).
unsigned ProtocolText(int32_t code) {
  // These two codes have ids of their own, outside the range counted from kTextProtocolBase.
  if (code == kDrdaValueNotValid) return kTextValueNotValid;
  if (code == kDrdaUnexpectedObject) return kTextUnexpectedObject;
  // Every other code is counted from kDrdaNoQueryData: that code itself gives 38, and the code one
  // past it gives 39.
  return kTextProtocolBase + static_cast<unsigned>(code - kDrdaNoQueryData);
}

// Pairs a phase with the DRDAResultCode that ComputeResultCode reports for it.
struct PhaseResult {
  uint16_t phase;
  uint16_t result;
};

// Each phase appears once, so the order of the entries does not matter. Several phases share a
// result: 4099 and 4100 both give 258. Some phases keep their own value, as 4106 gives 4106. A
// phase absent from the table, such as 4112, comes back unchanged from ComputeResultCode.
constexpr PhaseResult kPhaseResults[] = {
    {0, 0},       {1, 1},       {4096, 256},  {4097, 256}, {4098, 257},  {4099, 258},
    {4100, 258},  {4101, 259},  {4102, 259},  {4103, 260}, {4104, 260},  {4131, 260},
    {4105, 261},  {4106, 4106}, {4107, 262},  {4108, 262}, {4109, 263},  {4110, 263},
    {4111, 264},  {4113, 264},  {4114, 265},  {4115, 265}, {4116, 266},  {4117, 266},
    {4118, 267},  {4119, 267},  {4120, 268},  {4121, 511}, {4122, 4122}, {4123, 4123},
    {4124, 4124}, {4125, 4125}, {4126, 4126}, {4128, 270}, {4129, 510},  {4130, 4130},
};

// The position of each SQLCODE fixes its string id through MessageIdOfKey, so inserting or
// removing a key shifts the id of every key after it; -512, the last entry, gets 484 whatever the
// count.
constexpr int32_t kMessageKeys[] = {
    12,     30,     88,     100,    138,    178,    180,    181,    183,    191,    204,    304,
    326,    331,    335,    445,    551,    552,    569,    570,    595,    596,    645,    802,
    863,    990,    7905,   -7,     -10,    -29,    -51,    -60,    -80,    -84,    -90,    -101,
    -102,   -103,   -104,   -105,   -106,   -107,   -109,   -110,   -111,   -112,   -113,   -114,
    -115,   -117,   -118,   -119,   -120,   -121,   -122,   -125,   -128,   -129,   -130,   -131,
    -132,   -133,   -134,   -136,   -137,   -138,   -144,   -145,   -150,   -151,   -152,   -153,
    -154,   -156,   -157,   -158,   -159,   -160,   -161,   -170,   -171,   -175,   -180,   -181,
    -182,   -183,   -184,   -187,   -188,   -189,   -191,   -192,   -197,   -198,   -199,   -203,
    -204,   -205,   -206,   -208,   -212,   -221,   -225,   -226,   -227,   -228,   -231,   -250,
    -251,   -301,   -302,   -303,   -304,   -305,   -306,   -311,   -312,   -313,   -330,   -331,
    -332,   -334,   -401,   -402,   -404,   -405,   -406,   -407,   -408,   -410,   -412,   -414,
    -415,   -417,   -418,   -419,   -421,   -428,   -440,   -442,   -443,   -444,   -446,   -448,
    -449,   -451,   -469,   -470,   -501,   -502,   -503,   -504,   -507,   -508,   -509,   -510,
    -511,   -514,   -516,   -517,   -518,   -519,   -520,   -525,   -527,   -530,   -531,   -532,
    -536,   -537,   -538,   -539,   -541,   -542,   -551,   -552,   -557,   -573,   -574,   -601,
    -602,   -603,   -604,   -607,   -612,   -613,   -614,   -615,   -624,   -628,   -629,   -631,
    -637,   -642,   -666,   -667,   -675,   -679,   -683,   -751,   -752,   -802,   -803,   -804,
    -805,   -811,   -818,   -822,   -827,   -840,   -842,   -843,   -858,   -862,   -871,   -900,
    -901,   -904,   -906,   -907,   -910,   -913,   -917,   -918,   -950,   -951,   -952,   -969,
    -971,   -5001,  -5002,  -5003,  -5005,  -5012,  -5016,  -5017,  -5021,  -5023,  -5024,  -5047,
    -5051,  -7001,  -7002,  -7003,  -7006,  -7007,  -7008,  -7010,  -7011,  -7017,  -7018,  -7021,
    -7022,  -7024,  -7026,  -7027,  -7028,  -7941,  -9012,  -30000, -30001, -30020, -30021, -30040,
    -30041, -30050, -30051, -30052, -30053, -30060, -30061, -30070, -30071, -30072, -30073, -30074,
    -30080, -30090, -512,
};

// Texts for an SQLCA whose SQLCODE is 0, by SQLSTATE.
constexpr struct {
  // Compared over exactly five characters with strncmp, so it needs no terminator in the SQLCA.
  const char* sqlstate;
  // String id of the text that becomes the whole template; it goes through the same token
  // substitution as an SQLCODE message.
  unsigned id;
} kWarningTexts[] = {
    {"01004", 479}, {"01003", 480}, {"01503", 481}, {"01504", 482}, {"01506", 483},
};

// Router types 1, 3 and 4 share one set of codes in RouterText; type 2 has its own branch, and any
// other type gets no router text.
bool IsIbm(uint16_t routerType) { return routerType == 1 || routerType == 3 || routerType == 4; }

// Only results 257 to 268 have a text, and it is put on a line of its own. Phase 4098 gives 257
// and the text of id 20, while phase 4096 (result 256) or phase 4121 (result 511) adds nothing.
std::string ResultText(uint16_t phase) {
  uint16_t result = ComputeResultCode(phase);
  if (result < 257 || result > 268) return "";
  return "\r\n" + LibraryText(kTextResultBase + (result - 256u));
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const int32_t> MessageKeys() { return kMessageKeys; }

// Ids run from 200 to 203 for the first four keys, skip 204, then run on from 205, except for the
// last key, which gets 484.
unsigned MessageIdOfKey(size_t index) {
  if (index < 4) return static_cast<unsigned>(200 + index);
  if (index + 1 == std::size(kMessageKeys)) return 484;
  return static_cast<unsigned>(201 + index);  // 205 for the fifth key
}

// A linear search over kPhaseResults; a phase without an entry passes through as its own result.
uint16_t ComputeResultCode(uint16_t phase) {
  for (const PhaseResult& p : kPhaseResults)
    if (p.phase == phase) return p.result;
  return phase;
}

// `second` is read only for router type 2; the IBM router types decide on `code` alone.
std::string RouterText(uint16_t routerType, uint16_t code, uint32_t second) {
  // The library's own codes for a conversation that ended, on every router.
  if (code == kAppcReplyTimedOut) return LibraryText(kTextReplyTimedOut);
  if (code == kAppcConversationLost) return LibraryText(kTextConversationLost);
  // Every code not listed here falls to the connection-error text, so an IBM router type always
  // gets a string-table text.
  if (IsIbm(routerType)) {
    if (code == 2 || code == 3) return LibraryText(kTextCheckRdbName);
    if (code >= 50 && code <= 54) return LibraryText(kTextCannotAllocate);
    if (code == 55) return LibraryText(kTextBadLogon);
    if (code == 135) return LibraryText(kTextInvalidServer);
    return LibraryText(kTextConnectionError);
  }
  if (routerType == 2) {
    // This is the only case of type 2 that yields no text: code 1 with any other second code.
    if (code == 0x0001) return second == 0x0000015B ? LibraryText(kTextInvalidServer) : "";
    if (code == 0x0003) {
      if (second == 0x10086021 || second == 0x084C0000 || second == 0x084B6031)
        return LibraryText(kTextCannotAllocate);
      if (second == 0x080F6051) return LibraryText(kTextBadLogon);
      return LibraryText(kTextConnectionError);
    }
    // Codes 12 to 14, both ends included.
    if (code >= 0x000C && code <= 0x000E) return LibraryText(kTextCheckRdbName);
    return LibraryText(kTextConnectionError);
  }
  // Other router types get no text, so callers then show only what they append, such as the result
  // line.
  return "";
}

std::string SqlcodeText(const CDRDAEngine& engine) {
  // The tokens and message fields come from whatever SQLCA the engine's state holds at this
  // moment.
  const CSQLCARecord& s = engine.State().sqlca;
  // The tokens as the host delimited them (by X'FF'), each whole: a name
  // holds underscores, #, @, $ and national letters, none of which ends it.
  // The single-byte text's when it has any, else the mixed one's.
  const std::vector<std::string>& tokens =
      s.message_single[0] != '\0' ? s.tokens_single : s.tokens_mixed;

  // Stays empty when the SQLCODE is 0 and no listed SQLSTATE matches; the output is then the
  // SQLCODE line alone.
  std::string templ;
  if (s.sqlcode != 0) {
    unsigned id = engine.MessageIdFor(s.sqlcode);
    // When this SQLCODE has no host message, the first five tokens are shown in order.
    templ = id != 0 ? LibraryText(id) : "&1 &2 &3 &4 &5";
  } else {
    // The SQLSTATEs in the table all differ, so at most one entry sets the template.
    for (const auto& w : kWarningTexts)
      if (std::strncmp(s.sqlstate, w.sqlstate, 5) == 0) templ = LibraryText(w.id);
  }

  std::string out;
  // Kept across markers. An '&' not followed by a digit reuses the previous token, or the first
  // token if none came before, and '&0' selects no token at all.
  size_t index = 0;
  size_t pos = 0;
  for (;;) {
    // Worked example: the template "Table &1 in &2" with tokens {"T1", "LIB"} gives "Table  T1  in
    // LIB ". Each token is framed by a space on both sides, next to any space already in the
    // template.
    size_t amp = templ.find('&', pos);
    if (amp == std::string::npos) break;
    if (amp + 1 < templ.size() && qx::platform::IsAsciiDigit(templ[amp + 1])) {
      int d = templ[amp + 1] - '0';
      index = d >= 1 ? static_cast<size_t>(d - 1) : static_cast<size_t>(-1);
    }
    out.append(templ, pos, amp - pos);
    out += ' ';
    // A marker whose token is missing still leaves its two spaces.
    if (index < tokens.size()) out += tokens[index];
    out += ' ';
    // Skips the '&' and the character after it, digit or not; the min keeps a trailing '&' from
    // moving pos past the end.
    pos = std::min(amp + 2, templ.size());
  }
  out.append(templ, pos, std::string::npos);
  // The SQLSTATE ends at five characters or at its first zero byte, whichever comes first.
  out += "\r\n SQLCODE=" + std::to_string(s.sqlcode) +
         " SQLSTATE=" + std::string(s.sqlstate, strnlen(s.sqlstate, 5));
  return out;
}

// The checks run from the most specific failure down to the plain phase, and the first one that
// applies gives the whole text. Every check before the switch needs a nonzero phase, so phase 0
// always reads as success, whatever else the state records.
std::string BuildErrorText(const CDRDAEngine& engine) {
  const EngineState& st = engine.State();
  uint16_t phase = st.phase;
  // Memory that ran out is named before what the step had read so far,
  // which it cut short.
  if (phase != 0 && st.failure_kind == DRDA_FAILURE_MEMORY)
    return LibraryText(kTextOutOfMemory) + ResultText(phase);
  // A reply that could not be used explains a failed step before anything
  // it may have carried.
  if (phase != 0 && IsProtocolError(st.protocol_error)) {
    std::string text = LibraryText(ProtocolText(st.protocol_error));
    // The object found where none of its kind may stand, by its code point.
    const size_t at = text.find("&1");
    // A text without "&1" is used as it stands.
    if (at != std::string::npos) {
      char hex[8];
      // Four uppercase hex digits, e.g. code point 0x12AB gives "12AB"; the buffer has room for a
      // 16-bit value and its terminator.
      std::snprintf(hex, sizeof hex, "%04X", st.unexpected_code_point);
      text.replace(at, 2, hex);
    }
    return text + ResultText(phase);
  }
  // So does a code page the library could not keep to.
  if (phase != 0 && st.code_page_failed) {
    // The column's code page takes precedence over the one the host answered with; when neither is
    // set, the text for a missing table is chosen.
    std::string text = LibraryText(st.code_page_column != 0     ? kTextColumnCodePage
                                   : st.code_page_answered != 0 ? kTextCodePageMismatch
                                                                : kTextNoCodePageTable);
    // Replaces only the first occurrence of the marker with the decimal value; a text without the
    // marker is left alone.
    auto put = [&text](const char* mark, uint16_t value) {
      size_t at = text.find(mark);
      if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
    };
    put("&1", st.code_page_asked);
    // The second marker shows the same page that chose the text.
    put("&2", st.code_page_column != 0 ? st.code_page_column : st.code_page_answered);
    return text + ResultText(phase);
  }
  // A request the data stream cannot carry was never sent: the limit it
  // passed is named, not the step alone.
  if (phase != 0 && st.command_error == kDrdaObjectTooLong)
    return LibraryText(kTextRequestTooLong) + ResultText(phase);
  // Read once; for several phases below it decides between the host's SQLCA text and the library's
  // own text.
  bool sqlca = engine.HasSqlca();
  // Built before the switch; it is used by the failure-kind check and by the phases that report
  // the router's codes.
  std::string router = RouterText(st.router_type, st.appc_error, st.appc_second);
  // A reply that did not come in time, or a conversation that is gone, is
  // what ended the step, whatever the step was.
  if (phase != 0 && st.failure_kind != DRDA_FAILURE_NONE) return router + ResultText(phase);
  switch (phase) {
    case 0:
      return LibraryText(kTextOk);
    case kPhaseWarning:
      // The call succeeded; the host's warning says what it noticed.
      return sqlca ? SqlcodeText(engine) : LibraryText(kTextOk);
    case 4096:
    case 4097:
      // A command error of 4 selects the cannot-find text and any other value selects the
      // cannot-allocate text; neither gets the result line.
      return LibraryText(st.command_error == 4 ? kTextCannotFindLu : kTextCannotAllocateLu);
    case 4098:
      return LibraryText(kTextPoolError) + ResultText(phase);
    case 4099:
    case 4100:
      // The router's own words say where the partner was looked for and what
      // answered there.
      if (!st.allocate_failure.empty())
        return router + ": " + st.allocate_failure + ResultText(phase);
      return router + ResultText(phase);
    case 4101:
    case 4102:
      // The host's SQLCA, when one came, is shown in place of the router's codes.
      return (sqlca ? SqlcodeText(engine) : router) + ResultText(phase);
    case 4103:
    case 4104:
    case 4131:
      if (!sqlca) return router + ResultText(phase);
      // SQLCODE -204 in these phases is shown as the library-not-found text alone, without the
      // host's message or the result line.
      if (st.sqlca.sqlcode == -204) return LibraryText(kTextLibraryNotFound);
      return SqlcodeText(engine) + ResultText(phase);
    case 4105:
      return LibraryText(kTextCannotDeallocate) + ResultText(phase);
    case 4107:
    case 4108:
      return (sqlca ? SqlcodeText(engine) : LibraryText(kTextPrepareError)) + ResultText(phase);
    case 4109:
    case 4110:
    case 4111:
    case 4113:
    case 4114:
    case 4115:
    case 4116:
    case 4117:
    case 4118:
    case 4119:
      return (sqlca ? SqlcodeText(engine) : LibraryText(kTextExecDirectError)) + ResultText(phase);
    case 4120:
      // Without an SQLCA, this phase shows only the result line.
      return (sqlca ? SqlcodeText(engine) : std::string()) + ResultText(phase);
    case 4128:
      // The two cursor texts come without a result line.
      return LibraryText(kTextInvalidCursor);
    case 4129:
      return LibraryText(kTextCursorClosed);
    default:
      // Any other phase gets no explanation.
      return "";
  }
}

// Unlike LibraryText, this gives back what Load returns without constructing a std::string.
std::string_view OutOfMemoryText() {
  return qx::resources::kWendok32Strings.Load(kTextOutOfMemory);
}

// On entry, *length is the buffer's size; when the text fits, it becomes the text's size plus the
// terminator. For example, 10 characters into 64 bytes copy 10 and set *length to 11, while 100
// characters into 64 bytes copy 63, put a zero at byte 63 and leave 64.
void CopyErrorText(std::string_view text, char* buffer, uint16_t* length) {
  // A null argument or a zero size writes nothing, not even a terminator.
  if (buffer == nullptr || length == nullptr || *length == 0) return;
  // Here text.size() + 1 is at most *length, so the cast keeps the whole value.
  if (text.size() < *length) *length = static_cast<uint16_t>(text.size() + 1);
  size_t copy = std::min<size_t>(text.size(), *length - 1u);
  std::memcpy(buffer, text.data(), copy);
  buffer[*length - 1] = '\0';
}

// Must run before MessageIdFor is used; a key listed twice would keep the id of its later
// position.
void CDRDAEngine::FillMessageMap() {
  for (size_t i = 0; i < std::size(kMessageKeys); ++i)
    message_map_[kMessageKeys[i]] = MessageIdOfKey(i);
}

// 0 means no host message, and SqlcodeText answers that with its token-only template.
unsigned CDRDAEngine::MessageIdFor(int32_t sqlcode) const {
  auto it = message_map_.find(sqlcode);
  return it == message_map_.end() ? 0 : it->second;
}

}  // namespace qx::drda
