// The upload of a PC data file into a host file through the transfer
// library: the PC file description (FDF) that gives the file type, the date
// and time options and one line per field; the REPLACE request with its
// OPTIONS; the host's field descriptions; and each record converted field by
// field into host form (EBCDIC text, big-endian binary, zoned or packed
// decimal) and sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/transfer_library.h"

namespace qx::support {

// One field of the upload: its PC side from the description's field line,
// its host side from the host's field description.
class CUploadField {
 public:
  virtual ~CUploadField() = default;

  std::uint8_t host_type = 0;     // 1 binary, 3 zoned, 4 packed, 2 character, ...
  std::uint16_t host_length = 0;  // bytes; digits for zoned and packed
  std::uint8_t host_scale = 0;
  std::uint8_t host_flags = 0;  // 0x40 varying
  std::uint8_t pc_type = 0;     // 1 text, 2 numeric text
  std::uint16_t pc_length = 0;  // characters of the field in a data record
  std::string name;             // as the field line gives it, for the errors that name it
};

using UploadFields = std::vector<std::unique_ptr<CUploadField>>;

// The converted record is built in an area of this size; a PC record (the sum
// of the fields' PC lengths, or a text line) holds at most kMaxPcRecord
// characters.
inline constexpr std::size_t kRecordArea = 4096;
inline constexpr std::size_t kMaxPcRecord = 4095;

inline constexpr std::uint8_t kHostBinary = 1;
inline constexpr std::uint8_t kHostCharacter = 2;
inline constexpr std::uint8_t kHostZoned = 3;
inline constexpr std::uint8_t kHostPacked = 4;
inline constexpr std::uint8_t kHostDate = 11;
inline constexpr std::uint8_t kHostTime = 12;
inline constexpr std::uint8_t kHostTimestamp = 13;
inline constexpr std::uint8_t kHostVarying = 0x40;
inline constexpr std::uint8_t kPcText = 1;
inline constexpr std::uint8_t kPcNumericText = 2;

// Error texts of the support library's string table.
inline constexpr unsigned kErrorOpeningFdf = 514;
inline constexpr unsigned kErrorInFdf = 515;
inline constexpr unsigned kErrorClosingConversation = 519;
inline constexpr unsigned kErrorOpeningDataFile = 522;
inline constexpr unsigned kErrorSendingRecords = 523;

// When the line holds the separator: the text before its first occurrence
// becomes the token and the line the text after it; otherwise the token is the
// whole line and the line stays. True when the separator was found.
bool SplitToken(std::string& line, std::string& token, char separator);

// The first apostrophe or double quote goes with everything before it, then
// the next one with everything after it; a name without quotes stays.
std::string StripQuotes(std::string name);

// PC file types with a reading rule: text lines (1, 3) or fixed-length
// records (2, 4, 5, 6, 8).
bool IsTextLineFileType(int pc_file_type);
bool IsFixedRecordFileType(int pc_file_type);

struct FileDescription {
  int pc_file_type = 0;
  std::string option_text;   // "OPTIONS " and one text per given option
  std::string request_text;  // "REPLACE f1, f2 INTO host file"
};

// Reads the description file into `out` and the field list (deleted first
// once the option line was read). 0 on success, else the error text's id:
// 514 when the file cannot be opened or read (missing, not a regular file, a
// read that fails), 515 for any line the reader does not take, with `detail`
// naming the line and what was wrong ("line 4: field A: no PC length").
// Lines are cut as the data file's text lines are (a line feed or a carriage
// return and a line feed; no empty line, no carriage return that ends no
// line, no NUL, at most kMaxPcRecord characters) and stripped of blanks at
// both ends. "PCFDF" alone; "PCFT" and a file type with a reading rule;
// "PCFO" and up to four option values, each empty or 0 to 10; then at least
// one "PCFL name type length[/decimals]": a host field name not given
// before, PC type 1 or 2, a PC length from 1 with all lengths adding up to
// at most kMaxPcRecord, decimals only for numeric text and within its
// length. A keyword is followed by blanks or ends its line; the items of a
// field line are separated by one blank; nothing may follow the last item.
unsigned ReadFileDescription(const std::string& description_file, const std::string& host_file,
                             FileDescription& out, UploadFields& fields,
                             std::string* detail = nullptr);

// Numeric text as a big-endian 16- or 32-bit binary: blanks around it, an
// optional sign ("-" negates) and digits, nothing else; all blanks is 0.
// False, and nothing written, for any other text ("12.5", "1e3", "1-2") and
// for a number that does not fit.
bool TextToBinary16(std::string_view text, std::uint8_t* out);
bool TextToBinary32(std::string_view text, std::uint8_t* out);

// Empty when the upload converts a field of its PC type into a host field of
// its host type: text (PC type 1) into a character, date, time or timestamp
// field, numeric text (PC type 2) into a binary, zoned or packed one. Else
// what is wrong with the pairing ("text (PC type 1) cannot fill the host's
// binary field; ..."): any other pairing would put the PC characters into
// bytes of another form, or leave the field out of the record.
std::string PairingProblem(const CUploadField& field);

// One PC record (`record`; a text line without its line end, which is never
// data) converted into `area` (kRecordArea bytes, zeroed by the caller): the
// fields in order, then one 0xF0 per field. The converted length, or -1 when
// the record cannot be converted, with what was wrong in `failure` (naming
// the field) when given: a pairing of PC and host type it does not convert
// (PairingProblem), text with more characters than its host field holds
// (trailing blanks aside), a field that does not fit the area, numeric text
// that is no number (blanks, a sign, digits and, for zoned and packed fields,
// a decimal point; all blanks is 0), a number that does not fit its host
// field or has more nonzero decimals than its scale, or a binary form whose
// width is not the host field's.
long ConvertUploadRecord(TransferCalls& transfer, std::int32_t handle, std::string_view record,
                         const UploadFields& fields, std::uint8_t* area,
                         std::string* failure = nullptr);

// Reads every record of the data file without sending anything: 0 when the
// file is a plain file that reads whole and every record is one the reader
// takes, else the error text's id: 522 (missing, no regular file, a read
// that fails), 523 (a file type without a reading rule, or a text line that
// is no record: over kMaxPcRecord characters, longer than the record, empty,
// or holding a carriage return that ends no line; each line ends with a
// line feed or a carriage return and a line feed). `detail` receives what
// was wrong, naming the line ("line 3: an empty line").
unsigned CheckDataFile(const std::string& data_file, int pc_file_type, const UploadFields& fields,
                       std::string* detail = nullptr);

// Reads, converts and sends every record of the data file. 0 on success, else
// the error text's id (522, 523), with `detail` naming the line (or the
// fixed-length record) and field that failed, or, for a record the host or
// the link did not take, the line and what the transfer library said.
unsigned SendDataFile(TransferCalls& transfer, std::int32_t handle, const std::string& data_file,
                      int pc_file_type, const UploadFields& fields, std::string* detail = nullptr);

// The connection items and files of one upload.
struct UploadRequest {
  std::uint16_t router_index = 1;
  std::string lu_alias, system_name, user_id, password;
  std::uint16_t host_code_page = 0;
  std::uint16_t buffer_length = 0;
  std::string data_file;         // as the call names it: quotes are removed here
  std::string description_file;  // likewise
  std::string host_file;         // LIB.FILE; its first "." becomes "/"
};

// The whole upload: 0 when the data was sent and kept, -1 with `error_text`
// set otherwise (a record refused by our own checks: the error text, ": "
// and what was wrong, naming the line). `pc_file_type` receives the description's file type. The
// description and the data file are checked whole before the REPLACE
// request; the pairing of each field's PC type with the host's type of it
// is checked once the host has described the fields, before any record (515,
// naming the field's description line); a failure after the REPLACE request
// releases the request without keeping what was sent (end of data, then
// release), so the host file keeps its old records whatever fails; only an
// upload whose every record was sent asks the host to keep them (end of
// data, then commit).
std::int32_t Upload(TransferCalls& transfer, const UploadRequest& request, UploadFields& fields,
                    int& pc_file_type, std::string& error_text);

}  // namespace qx::support
