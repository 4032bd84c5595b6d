// The upload through the transfer library: the file description, the
// requests, the host's field descriptions and the conversion of each record.
#include "support/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "contract/rispel32.h"
#include "platform/text_case.h"
#include "shared/packed_zoned.h"
#include "shared/resource_text.h"
#include "shared/text.h"
#include "support/regular_file.h"

namespace qx::support {
namespace {

constexpr std::uint8_t kEbcdicBlank = 0x40;
constexpr std::uint8_t kNullMapValue = 0xF0;
constexpr std::size_t kDescriptionSize = 35;
constexpr std::size_t kDescriptionFlags = 34;
// Far more fields than a host record can have: a partner that keeps sending
// descriptions is not followed for ever.
constexpr std::size_t kMaxDescriptions = 8000;
// The description's line of its first field line: no line is empty or
// skipped, so field i stands on line kFirstFieldLine + i.
constexpr std::size_t kFirstFieldLine = 4;
// What a REPLACE accepted without a handle gets after the upload's text.
constexpr const char* kNothingOpened =
    "the host accepted the request but opened nothing to send the records to";

// Option texts by position (time format, time separator, date format, date
// separator) and value 1 to 10; any other value takes the last of its column.
constexpr const char* kOptionTexts[4][10] = {
    {" TIMFMT(HMS) ", " TIMFMT(ISO) ", " TIMFMT(USA) ", " TIMFMT(EUR) ", " TIMFMT(JIS) ",
     " TIMFMT(DDS) ", " TIMFMT(DFT) ", " TIMFMT(DFT) ", " TIMFMT(DFT) ", " TIMFMT(DFT) "},
    {" TIMSEP(':') ", " TIMSEP('.') ", " TIMSEP(',') ", " TIMSEP(' ') ", " TIMSEP(NUL) ",
     " TIMSEP(DFT) ", " TIMSEP(DFT) ", " TIMSEP(DFT) ", " TIMSEP(DFT) ", " TIMSEP(DFT) "},
    {" DATFMT(MDY) ", " DATFMT(DMY) ", " DATFMT(YMD) ", " DATFMT(Julian) ", " DATFMT(ISO) ",
     " DATFMT(USA) ", " DATFMT(EUR) ", " DATFMT(JIS) ", " DATFMT(DDS) ", " DATFMT(DFT) "},
    {" DATSEP('/') ", " DATSEP('-') ", " DATSEP('.') ", " DATSEP(',') ", " DATSEP(' ') ",
     " DATSEP(NUL) ", " DATSEP(DFT) ", " DATSEP(DFT) ", " DATSEP(DFT) ", " DATSEP(DFT) "},
};

const char* OptionText(std::size_t position, int value) {
  return kOptionTexts[position][value >= 1 && value <= 10 ? value - 1 : 9];
}

std::string ErrorText(unsigned id) {
  std::string text;
  qx::shared::LoadResString(id, text);
  return text;
}

enum class LineRead { kLine, kEnd, kTooLong, kError };

// The next line with its line end (a line feed, or a carriage return and a
// line feed), of at most kMaxPcRecord characters before that line end; a
// longer line is not cut into two. A read that fails is an error, never the
// end of the file.
LineRead ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = 0;
  // Room for the characters and a carriage return that may still turn out
  // to begin the line end.
  while (line.size() <= kMaxPcRecord && (c = std::getc(file)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') return LineRead::kLine;
  }
  if (std::ferror(file) != 0) return LineRead::kError;
  if (c == EOF) return line.empty() ? LineRead::kEnd : LineRead::kLine;
  // kMaxPcRecord + 1 characters and no line feed yet: only a carriage return
  // as the last of them followed by the line feed is a line within its size.
  if (line.back() == '\r') {
    c = std::getc(file);
    if (c == '\n') {
      line.push_back('\n');
      return LineRead::kLine;
    }
    if (std::ferror(file) != 0) return LineRead::kError;
  }
  return LineRead::kTooLong;
}

// The characters of a text line without its line end (a line feed, or a
// carriage return and a line feed): a line end is never part of the
// record's last field. A carriage return without its line feed stays.
void DropLineEnd(std::string& line) {
  if (!line.ends_with('\n')) return;
  line.pop_back();
  if (line.ends_with('\r')) line.pop_back();
}

// The lines of a text file of the upload, data or description, read by one
// rule: each ends with a line feed or a carriage return and a line feed (the
// file's last line may have neither), holds at most kMaxPcRecord characters
// before that end, at least one character, and no carriage return that ends
// no line (a lone one, or one after a line feed). A line that breaks the rule
// is refused by its number, never read as something else.
class TextLineReader {
 public:
  explicit TextLineReader(std::FILE* file) : file_(file) {}
  enum class Result { kLine, kEnd, kRefused, kError };
  // The next line without its line end. kRefused leaves what is wrong, with
  // the line's number, in problem().
  Result Next(std::string& line) {
    ++number_;
    switch (ReadLine(file_, line)) {
      case LineRead::kLine:
        break;
      case LineRead::kEnd:
        return Result::kEnd;
      case LineRead::kTooLong:
        return Refuse("more than " + std::to_string(kMaxPcRecord) + " characters");
      case LineRead::kError:
        return Result::kError;
    }
    DropLineEnd(line);
    if (line.find('\r') != std::string::npos) return Refuse("a carriage return that ends no line");
    if (line.empty()) return Refuse("an empty line");
    return Result::kLine;
  }
  // "line 3": the line last read, as an error names it.
  std::string Where() const { return "line " + std::to_string(number_); }
  Result Refuse(const std::string& what) {
    problem_ = Where() + ": " + what;
    return Result::kRefused;
  }
  const std::string& problem() const { return problem_; }

 private:
  std::FILE* file_;
  std::size_t number_ = 0;
  std::string problem_;
};

// Where the records of a data file come from, by its PC file type: text lines,
// or fixed-length records of the fields' PC lengths. A text line (read by the
// rule above) is one record: it holds no more than the record (a shorter one
// reads as if blanks filled it); characters after the last field are no
// record. Such a line is refused, by its number, never read as a record that
// would shift the fields of the next.
class RecordReader {
 public:
  RecordReader(std::FILE* file, int pc_file_type, const UploadFields& fields)
      : file_(file), lines_(IsTextLineFileType(pc_file_type)), line_reader_(file) {
    for (const auto& field : fields) record_length_ += field->pc_length;
  }
  enum class Result { kRecord, kEnd, kRefused, kError };
  // The next record; after a short fixed-length record, the end. kRefused
  // leaves what is wrong, with the line's number, in problem().
  Result Next(std::string& record) {
    if (ended_) return Result::kEnd;
    if (lines_) {
      switch (line_reader_.Next(record)) {
        case TextLineReader::Result::kLine:
          break;
        case TextLineReader::Result::kEnd:
          return Result::kEnd;
        case TextLineReader::Result::kRefused:
          return Result::kRefused;
        case TextLineReader::Result::kError:
          return Result::kError;
      }
      if (record.size() > record_length_) {
        const std::size_t extra = record.size() - record_length_;
        line_reader_.Refuse(std::to_string(extra) + (extra == 1 ? " character" : " characters") +
                            " after the last field");
        return Result::kRefused;
      }
      return Result::kRecord;
    }
    ++number_;
    record.resize(record_length_);
    const std::size_t got = std::fread(record.data(), 1, record_length_, file_);
    if (std::ferror(file_) != 0) return Result::kError;
    if (got == 0) return Result::kEnd;
    if (got < record_length_) {
      record.resize(got);
      ended_ = true;
    }
    return Result::kRecord;
  }
  // "line 3" or "record 3": the record last read, as an error names it.
  std::string Where() const {
    return lines_ ? line_reader_.Where() : "record " + std::to_string(number_);
  }
  const std::string& problem() const { return line_reader_.problem(); }

 private:
  std::FILE* file_;
  bool lines_;
  TextLineReader line_reader_;
  bool ended_ = false;
  std::size_t record_length_ = 0;
  std::size_t number_ = 0;
};

// Numeric text as its parts: blanks around it, an optional sign, then digits
// with an optional decimal point among or before them. All blanks (or
// nothing) is a field left empty, read as 0. Anything else is no number:
// "12.5" into a field without decimals, "1e3", "1-2", "0x1F" and "abc" are
// refused, never read as the digits they happen to hold.
struct NumberText {
  bool negative = false;
  bool point = false;
  std::string_view integer;
  std::string_view fraction;
};

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<NumberText> ReadNumberText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return NumberText{};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  NumberText number;
  if (text.front() == '-' || text.front() == '+') {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  number.point = point != std::string_view::npos;
  number.integer = text.substr(0, point);
  if (number.point) number.fraction = text.substr(point + 1);
  if (number.integer.empty() && number.fraction.empty()) return std::nullopt;
  if (!IsDigits(number.integer) || !IsDigits(number.fraction)) return std::nullopt;
  return number;
}

enum class NumberFit { kFits, kNoNumber, kTooLarge };

NumberFit TextToBinary(std::string_view text, std::int64_t max, std::uint8_t* out,
                       std::size_t width) {
  const std::optional<NumberText> number = ReadNumberText(text);
  // A binary field holds whole numbers: a decimal point is no part of one.
  if (!number || number->point) return NumberFit::kNoNumber;
  const std::int64_t limit = number->negative ? max + 1 : max;
  std::int64_t value = 0;
  for (const char c : number->integer) {
    value = value * 10 + (c - '0');
    if (value > limit) return NumberFit::kTooLarge;
  }
  const auto bits = static_cast<std::uint64_t>(number->negative ? -value : value);
  for (std::size_t i = 0; i < width; ++i)
    out[i] = static_cast<std::uint8_t>(bits >> (8 * (width - 1 - i)));
  return NumberFit::kFits;
}

std::string FetchMessage(TransferCalls& transfer, std::int32_t handle) {
  void* data = nullptr;
  std::uint16_t* length = nullptr;
  if (transfer.Fetch(handle, kStfMessage, &data, &length) != kStfOk || data == nullptr ||
      length == nullptr)
    return {};
  return std::string(static_cast<const char*>(data), *length);
}

// Our error text and the host's message after it (or what our own check
// found, naming the line), set apart: the host's message (a message id and
// its text) is a sentence of its own.
std::string WithHostMessage(unsigned id, const std::string& message) {
  std::string text = ErrorText(id);
  if (!message.empty()) text += ": " + message;
  return text;
}

// The host's description of one field: its type, length, scale and flags.
void TakeDescription(const std::uint8_t* description, CUploadField& field) {
  field.host_type = description[0];
  if (field.host_type == kHostBinary || field.host_type == kHostZoned ||
      field.host_type == kHostPacked) {
    // One byte each; a length is never negative.
    field.host_length = description[1];
    field.host_scale = description[2];
  } else {
    std::memcpy(&field.host_length, description + 1, sizeof field.host_length);
    field.host_scale = 0;
  }
  field.host_flags = description[kDescriptionFlags];
}

// ---------------------------------------------------------------- description

// What a description line holds, shown in an error: at most 20 characters,
// each one that is not printable as its byte value.
std::string Shown(std::string_view text) {
  constexpr std::size_t kShown = 20;
  std::string out = "\"";
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out + (text.size() > kShown ? "...\"" : "\"");
}

// A decimal number of digits only, no sign and no blanks, within [low, high].
std::optional<unsigned> ReadDecimal(std::string_view text, unsigned low, unsigned high) {
  if (text.empty() || !IsDigits(text)) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > high) return std::nullopt;
  }
  if (value < low) return std::nullopt;
  return value;
}

// An option value read as a number by the C rules for atoi: a sign, then
// the digits up to the first other character; no digits give 0. Values the
// option table lacks all write the last text of their column, so anything
// past 10 is as good as 11.
int OptionNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > 10) return 11;
  }
  return negative ? -value : value;
}

// A field name as the host takes it in the REPLACE request: a letter, "$",
// "#" or "@", then letters, digits, "$", "#", "@" and "_", ten at most.
// Nothing else may reach the request text, where a comma or a blank would
// name other fields or another file.
bool IsHostFieldName(std::string_view name) { return qx::shared::IsHostLibraryName(name); }

// The host file as the REPLACE request names it: FILE or LIBRARY/FILE, the
// library a host name, the file one too, in which a "." may also stand after
// the first character (the host's names allow it; "UP.LOADS").
bool IsHostFileName(std::string_view name) {
  const std::size_t slash = name.find('/');
  std::string_view file = name;
  if (slash != std::string_view::npos) {
    if (!qx::shared::IsHostLibraryName(name.substr(0, slash))) return false;
    file = name.substr(slash + 1);
  }
  std::string plain(file);
  if (plain.size() > 1) std::replace(plain.begin() + 1, plain.end(), '.', '_');
  return qx::shared::IsHostLibraryName(plain);
}

// A description line is its keyword, exactly as written, and after it (and
// one or more blanks) its items, each separated from the next by one blank;
// blanks around the line are not part of it. `items` receives the text after
// the keyword's blanks.
bool SplitKeyword(const std::string& line, std::string_view keyword, std::string& items) {
  if (!line.starts_with(keyword)) return false;
  if (line.size() == keyword.size()) {
    items.clear();
    return true;
  }
  if (line[keyword.size()] != ' ') return false;
  items = line.substr(keyword.size());
  qx::shared::TrimLeftBlanks(items);
  return true;
}

// The description's lines, read by the rule of the data file's text lines,
// with blanks off both ends; a line holding a NUL is refused.
class DescriptionReader {
 public:
  explicit DescriptionReader(std::FILE* file) : lines_(file) {}
  enum class Result { kLine, kEnd, kRefused, kError };
  Result Next(std::string& line) {
    switch (lines_.Next(line)) {
      case TextLineReader::Result::kLine:
        break;
      case TextLineReader::Result::kEnd:
        return Result::kEnd;
      case TextLineReader::Result::kRefused:
        problem_ = lines_.problem();
        return Result::kRefused;
      case TextLineReader::Result::kError:
        return Result::kError;
    }
    if (line.find('\0') != std::string::npos) return Refuse("a NUL character");
    qx::shared::TrimBlanks(line);
    if (line.empty()) return Refuse("a line of blanks");
    return Result::kLine;
  }
  Result Refuse(const std::string& what) {
    problem_ = lines_.Where() + ": " + what;
    return Result::kRefused;
  }
  // A line that should be there: the file ended where it belongs.
  Result Missing(std::string_view what) {
    problem_ = lines_.Where() + ": the description ends where " + std::string(what) + " belongs";
    return Result::kRefused;
  }
  const std::string& problem() const { return problem_; }

 private:
  TextLineReader lines_;
  std::string problem_;
};

}  // namespace

bool SplitToken(std::string& line, std::string& token, char separator) {
  const std::size_t at = line.find(separator);
  if (at == std::string::npos) {
    token = line;
    return false;
  }
  token = line.substr(0, at);
  line.erase(0, at + 1);
  return true;
}

std::string StripQuotes(std::string name) {
  const std::size_t first = name.find_first_of("'\"");
  if (first == std::string::npos) return name;
  name.erase(0, first + 1);
  const std::size_t next = name.find_first_of("'\"");
  if (next != std::string::npos) name.erase(next);
  return name;
}

bool IsTextLineFileType(int pc_file_type) { return pc_file_type == 1 || pc_file_type == 3; }

bool IsFixedRecordFileType(int pc_file_type) {
  return pc_file_type == 2 || pc_file_type == 4 || pc_file_type == 5 || pc_file_type == 6 ||
         pc_file_type == 8;
}

unsigned ReadFileDescription(const std::string& description_file, const std::string& host_file,
                             FileDescription& out, UploadFields& fields, std::string* detail) {
  RegularFile opened(description_file);
  std::FILE* const file = opened.Stream();
  if (file == nullptr) return kErrorOpeningFdf;
  DescriptionReader reader(file);
  // 515 with what the reader found wrong, naming the line.
  const auto fail = [&] {
    if (detail != nullptr) *detail = reader.problem();
    return kErrorInFdf;
  };
  const auto refuse = [&](const std::string& what) {
    reader.Refuse(what);
    return fail();
  };
  std::string line, items;
  // The next line, which must begin with `keyword`; `what` names it when the
  // file ends before it.
  const auto keyword_line = [&](std::string_view keyword, std::string_view what) {
    switch (reader.Next(line)) {
      case DescriptionReader::Result::kLine:
        break;
      case DescriptionReader::Result::kEnd:
        // The field lines end with the file, once there is one.
        return what.empty() ? DescriptionReader::Result::kEnd : reader.Missing(what);
      case DescriptionReader::Result::kRefused:
        return DescriptionReader::Result::kRefused;
      case DescriptionReader::Result::kError:
        return DescriptionReader::Result::kError;
    }
    if (!SplitKeyword(line, keyword, items)) {
      std::string found = line.substr(0, line.find(' '));
      return reader.Refuse(Shown(found) + " where the keyword " + std::string(keyword) +
                           " belongs");
    }
    return DescriptionReader::Result::kLine;
  };
  // A read that fails is 514, as a file that cannot be opened; a line the
  // reader refused is 515.
  const auto failed = [&](DescriptionReader::Result result) {
    return result == DescriptionReader::Result::kError ? kErrorOpeningFdf : fail();
  };

  // The heading line holds its keyword alone.
  if (const auto r = keyword_line("PCFDF", "the heading line PCFDF");
      r != DescriptionReader::Result::kLine)
    return failed(r);
  if (!items.empty()) return refuse(Shown(items) + " after PCFDF");

  // The file type: one with a reading rule; any other would never end its
  // record loop.
  if (const auto r = keyword_line("PCFT", "the file type line PCFT");
      r != DescriptionReader::Result::kLine)
    return failed(r);
  {
    std::string type;
    const bool more = SplitToken(items, type, ' ');
    if (type.empty()) return refuse("no file type");
    if (more) return refuse(Shown(items) + " after the file type");
    const std::optional<unsigned> value = ReadDecimal(type, 1, 8);
    if (!value || (!IsTextLineFileType(static_cast<int>(*value)) &&
                   !IsFixedRecordFileType(static_cast<int>(*value))))
      return refuse("file type " + Shown(type) + " is none of 1, 2, 3, 4, 5, 6 and 8");
    out.pc_file_type = static_cast<int>(*value);
  }

  // Up to four option values: an empty one writes no option, any other is
  // read as a number (leading blanks, a sign, the digits up to the first
  // other character) and writes its text of the option table; a value the
  // table lacks (0, no number, beyond 10) writes the last text of its
  // column. Values after the fourth are ignored.
  if (const auto r = keyword_line("PCFO", "the option line PCFO");
      r != DescriptionReader::Result::kLine)
    return failed(r);
  out.option_text = "OPTIONS ";
  for (std::size_t position = 0; position < 4; ++position) {
    std::string value;
    const bool more = SplitToken(items, value, ',');
    qx::shared::TrimBlanks(value);
    if (!value.empty()) out.option_text += OptionText(position, OptionNumber(value));
    if (!more) break;
  }

  // The field lines, to the end of the file; the previous field list goes
  // once the heading lines were read.
  fields.clear();
  out.request_text = "REPLACE ";
  std::size_t record_length = 0;
  std::vector<std::string> names;
  for (;;) {
    const auto r = keyword_line("PCFL", fields.empty() ? "the first field line PCFL" : "");
    if (r == DescriptionReader::Result::kEnd) break;
    if (r != DescriptionReader::Result::kLine) return failed(r);
    // Name, PC type and PC length[/decimals], one blank between each.
    std::string name, type, length;
    const bool has_type = SplitToken(items, name, ' ');
    const bool has_length = has_type && SplitToken(items, type, ' ');
    const bool more = has_length && SplitToken(items, length, ' ');
    if (has_length && !more) length = items;
    if (!IsHostFieldName(name))
      return refuse(name.empty()
                        ? std::string("no field name")
                        : "field name " + Shown(name) +
                              " is no host name (a letter, $, # or @, then letters, digits, $, "
                              "#, @ or _, 10 at most)");
    // The host reads a name in upper case: "id" after "ID" names the same
    // field. Names are ASCII, so the locale has no say in it.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& given) {
          return qx::platform::EqualNoAsciiCase(given, name);
        }))
      return refuse("field " + name + " a second time");
    if (!has_type || type.empty())
      return refuse("field " + name + ": no PC type (one blank after the name)");
    if (!has_length || length.empty())
      return refuse("field " + name + ": no PC length (one blank after the PC type)");
    if (more) return refuse("field " + name + ": " + Shown(items) + " after the PC length");
    const std::optional<unsigned> pc_type = ReadDecimal(type, kPcText, kPcNumericText);
    if (!pc_type)
      return refuse("field " + name + ": PC type " + Shown(type) +
                    " is neither 1 (text) nor 2 (numeric text)");
    // The length may be written length/decimals.
    std::string decimals;
    const std::size_t slash = length.find('/');
    const bool has_decimals = slash != std::string::npos;
    if (has_decimals) {
      decimals = length.substr(slash + 1);
      length.erase(slash);
    }
    const std::optional<unsigned> pc_length =
        ReadDecimal(length, 1, static_cast<unsigned>(kMaxPcRecord));
    if (!pc_length)
      return refuse("field " + name + ": PC length " + Shown(length) + " is no number from 1 to " +
                    std::to_string(kMaxPcRecord));
    // The decimals are not used; they are digits all the same.
    if (has_decimals && (decimals.empty() || !IsDigits(decimals)))
      return refuse("field " + name + ": decimals " + Shown(decimals) + " are no number");
    // A record longer than the record area is refused here, before anything
    // is sent.
    if (*pc_length > kMaxPcRecord - record_length)
      return refuse("the fields' PC lengths add up to more than " + std::to_string(kMaxPcRecord) +
                    " characters");
    record_length += *pc_length;

    auto field = std::make_unique<CUploadField>();
    field->pc_type = static_cast<std::uint8_t>(*pc_type);
    field->pc_length = static_cast<std::uint16_t>(*pc_length);
    field->name = name;
    out.request_text += (fields.empty() ? "" : ", ") + name;
    fields.push_back(std::move(field));
    names.push_back(name);
  }
  out.request_text += " INTO " + host_file;
  return 0;
}

namespace {

// A host type as an error names it.
std::string HostTypeName(std::uint8_t type) {
  switch (type) {
    case kHostBinary:
      return "binary";
    case kHostCharacter:
      return "character";
    case kHostZoned:
      return "zoned decimal";
    case kHostPacked:
      return "packed decimal";
    case kHostDate:
      return "date";
    case kHostTime:
      return "time";
    case kHostTimestamp:
      return "timestamp";
    default:
      return "type " + std::to_string(type);
  }
}

bool IsNumberHostType(std::uint8_t type) {
  return type == kHostBinary || type == kHostZoned || type == kHostPacked;
}

bool IsTextHostType(std::uint8_t type) {
  return type == kHostCharacter || type == kHostDate || type == kHostTime || type == kHostTimestamp;
}

}  // namespace

std::string PairingProblem(const CUploadField& field) {
  const std::uint8_t host = field.host_type;
  if (field.pc_type == kPcText) {
    if (IsTextHostType(host)) return {};
    return "text (PC type 1) cannot fill the host's " + HostTypeName(host) + " field" +
           (IsNumberHostType(host) ? "; a number is described as numeric text (PC type 2)" : "");
  }
  if (field.pc_type == kPcNumericText) {
    if (IsNumberHostType(host)) return {};
    return "numeric text (PC type 2) cannot fill the host's " + HostTypeName(host) + " field" +
           (IsTextHostType(host) ? "; text is described as PC type 1" : "");
  }
  return "PC type " + std::to_string(field.pc_type) + " is neither text nor numeric text";
}

bool TextToBinary16(std::string_view text, std::uint8_t* out) {
  return TextToBinary(text, 32767, out, 2) == NumberFit::kFits;
}

bool TextToBinary32(std::string_view text, std::uint8_t* out) {
  return TextToBinary(text, 2147483647, out, 4) == NumberFit::kFits;
}

long ConvertUploadRecord(TransferCalls& transfer, std::int32_t handle, std::string_view record,
                         const UploadFields& fields, std::uint8_t* area, std::string* failure) {
  std::size_t used = 0;
  std::size_t consumed = 0;
  std::size_t position = 0;
  const auto room = [&](std::size_t size) { return size <= kRecordArea - used; };
  const auto refuse = [&](const CUploadField& f, const std::string& what) {
    if (failure != nullptr) {
      *failure = "field " + std::to_string(position);
      if (!f.name.empty()) *failure += " (" + f.name + ")";
      *failure += ": " + what;
    }
    return -1L;
  };
  const auto too_long = [&] {
    if (failure != nullptr)
      *failure = "the record is longer than " + std::to_string(kRecordArea) + " bytes in host form";
    return -1L;
  };
  for (const auto& field : fields) {
    const CUploadField& f = *field;
    ++position;
    const std::size_t rest = record.size() - consumed;
    std::size_t n = f.pc_length;
    if (n >= rest) {
      // The field takes the rest of the record without its line end.
      n = rest;
      while (n > 0 && (record[consumed + n - 1] == '\r' || record[consumed + n - 1] == '\n')) --n;
    }
    const std::string_view chars = record.substr(consumed, n);
    std::uint8_t* target = area + used;

    // Text copied into binary or decimal bytes, or a field left out of the
    // record, would be stored as some other value.
    if (const std::string problem = PairingProblem(f); !problem.empty()) return refuse(f, problem);
    if (f.pc_type == kPcText) {
      const bool varying = (f.host_flags & kHostVarying) != 0;
      const std::size_t size = f.host_length + (varying ? 2u : 0u);
      if (!room(size)) return too_long();
      // Blanks at the end are padding; any other character beyond the host
      // field would be lost, as a decimal that would lose digits is refused.
      std::size_t m = chars.size();
      while (m > 0 && chars[m - 1] == ' ') --m;
      if (m > f.host_length)
        return refuse(f, std::to_string(m) + " characters (trailing blanks aside) for the host's " +
                             std::to_string(f.host_length));
      std::memset(target, kEbcdicBlank, size);
      const std::size_t count = std::min<std::size_t>(chars.size(), f.host_length);
      if (varying) {
        target[0] = static_cast<std::uint8_t>(m >> 8);
        target[1] = static_cast<std::uint8_t>(m);
        target += 2;
      }
      if (count > 0)
        transfer.AsciiToEbcdic(handle, target, chars.data(), static_cast<std::uint16_t>(count));
      used += size;
    } else {
      if (f.host_type == kHostBinary) {
        if (!room(f.host_length)) return too_long();
        std::memset(target, 0, f.host_length);
        if (rest > 0) {
          // The PC length chooses the form; it must be the host field's size,
          // or the number would land in the wrong bytes.
          const std::size_t width = f.pc_length == 6 ? 2 : 4;
          if (width != f.host_length)
            return refuse(f, "its PC length gives a binary number of " + std::to_string(width) +
                                 " bytes, the host field has " + std::to_string(f.host_length));
          switch (TextToBinary(chars, width == 2 ? 32767 : 2147483647, target, width)) {
            case NumberFit::kFits:
              break;
            case NumberFit::kNoNumber:
              return refuse(f, "no whole number");
            case NumberFit::kTooLarge:
              return refuse(f, "a number the host field cannot hold");
          }
        }
        used += f.host_length;
      } else {
        const bool packed = f.host_type == kHostPacked;
        const std::size_t size = packed ? qx::shared::PackedLength(f.host_length) : f.host_length;
        if (!room(size)) return too_long();
        // The encoders drop decimals beyond the field's scale: a digit that
        // would be lost is refused here, so that 12.5 never lands as 12.
        const std::optional<NumberText> number = ReadNumberText(chars);
        if (!number) return refuse(f, "no number");
        if (number->fraction.size() > f.host_scale &&
            number->fraction.find_first_not_of('0', f.host_scale) != std::string_view::npos)
          return refuse(f, "more decimals than the host field's " + std::to_string(f.host_scale));
        std::string text(chars);
        qx::shared::TrimBlanks(text);
        const SQLLEN length = static_cast<SQLLEN>(text.size());
        const auto status = packed ? qx::shared::TextToPacked(text.c_str(), &length, target,
                                                              f.host_length, f.host_scale)
                                   : qx::shared::TextToZoned(text.c_str(), &length, target,
                                                             f.host_length, f.host_scale);
        if (status != qx::shared::DecimalStatus::kOk)
          return refuse(f, "a number the host field cannot hold");
        used += size;
      }
    }
    if (rest > 0) consumed += n;
  }
  if (!room(fields.size())) return too_long();
  std::memset(area + used, kNullMapValue, fields.size());
  used += fields.size();
  return static_cast<long>(used);
}

unsigned CheckDataFile(const std::string& data_file, int pc_file_type, const UploadFields& fields,
                       std::string* detail) {
  if (!IsTextLineFileType(pc_file_type) && !IsFixedRecordFileType(pc_file_type))
    return kErrorSendingRecords;
  RegularFile opened(data_file);
  std::FILE* const file = opened.Stream();
  if (file == nullptr) return kErrorOpeningDataFile;
  RecordReader reader(file, pc_file_type, fields);
  for (std::string record;;) {
    switch (reader.Next(record)) {
      case RecordReader::Result::kRecord:
        break;
      case RecordReader::Result::kEnd:
        return 0;
      case RecordReader::Result::kRefused:
        if (detail != nullptr) *detail = reader.problem();
        return kErrorSendingRecords;
      case RecordReader::Result::kError:
        return kErrorOpeningDataFile;
    }
  }
}

unsigned SendDataFile(TransferCalls& transfer, std::int32_t handle, const std::string& data_file,
                      int pc_file_type, const UploadFields& fields, std::string* detail) {
  if (!IsTextLineFileType(pc_file_type) && !IsFixedRecordFileType(pc_file_type))
    return kErrorSendingRecords;
  RegularFile opened(data_file);
  std::FILE* const file = opened.Stream();
  if (file == nullptr) return kErrorOpeningDataFile;
  RecordReader reader(file, pc_file_type, fields);
  std::vector<std::uint8_t> area(kRecordArea);
  for (std::string record;;) {
    switch (reader.Next(record)) {
      case RecordReader::Result::kRecord:
        break;
      case RecordReader::Result::kEnd:
        return 0;
      case RecordReader::Result::kRefused:
        if (detail != nullptr) *detail = reader.problem();
        return kErrorSendingRecords;
      // Records that were never read must not end the upload as if they
      // had all been sent.
      case RecordReader::Result::kError:
        return kErrorSendingRecords;
    }
    std::fill(area.begin(), area.end(), 0);
    std::string failure;
    const long length =
        ConvertUploadRecord(transfer, handle, record, fields, area.data(), &failure);
    if (length < 0) {
      if (detail != nullptr) *detail = reader.Where() + ", " + failure;
      return kErrorSendingRecords;
    }
    if (const std::uint16_t status =
            transfer.Send(handle, area.data(), static_cast<std::uint16_t>(length));
        status != kStfOk) {
      // What the host said of the record (which field, which value), or what
      // ended the link (lost, timed out), is the one thing that tells why.
      if (detail != nullptr) {
        const std::string said = FetchMessage(transfer, handle);
        *detail = reader.Where() + (status == static_cast<std::uint16_t>(kStfRefused)
                                        ? ": the host refused the record"
                                        : ": the record could not be sent");
        if (!said.empty())
          *detail += ": " + said;
        else if (status != static_cast<std::uint16_t>(kStfRefused))
          *detail += " (status " + std::to_string(status) + ")";
      }
      return kErrorSendingRecords;
    }
  }
}

std::int32_t Upload(TransferCalls& transfer, const UploadRequest& request, UploadFields& fields,
                    int& pc_file_type, std::string& error_text) {
  std::string host_file = request.host_file;
  if (const std::size_t dot = host_file.find('.'); dot != std::string::npos) host_file[dot] = '/';

  FileDescription description;
  std::string detail;
  const unsigned described = ReadFileDescription(StripQuotes(request.description_file), host_file,
                                                 description, fields, &detail);
  pc_file_type = description.pc_file_type;
  if (described != 0) {
    error_text = WithHostMessage(described, detail);
    return -1;
  }
  // The REPLACE request opens the host file for its new records: every
  // check that needs no host (the data file there, a plain readable file,
  // each record within its size) is made before it, so that such a failure
  // leaves the host untouched without a single request.
  const std::string data_file = StripQuotes(request.data_file);
  if (const unsigned checked = CheckDataFile(data_file, pc_file_type, fields, &detail)) {
    error_text = WithHostMessage(checked, detail);
    return -1;
  }

  // The host file goes into the REPLACE request's text: only a host name,
  // with its library or without, may get there; nothing is asked of the host
  // for any other.
  if (!IsHostFileName(host_file)) {
    error_text = WithHostMessage(kErrorSendingRecords,
                                 "the host file " + Shown(request.host_file) +
                                     " is no host file name (LIBRARY.FILE or FILE, each name a "
                                     "letter, $, # or @, then letters, digits, $, #, @ or _, "
                                     "10 at most)");
    return -1;
  }
  std::int32_t handle = -1;
  const auto send_request = [&](std::uint16_t kind, const std::string& text,
                                std::uint16_t buffer_length) {
    return transfer.Request(request.router_index, request.lu_alias.c_str(),
                            request.system_name.c_str(), request.user_id.c_str(),
                            request.password.c_str(), kind, text.c_str(), request.host_code_page,
                            buffer_length, &handle);
  };
  // The records are kept (kind 6) only when every one of them was sent;
  // after any failure the request is released (kind 7), which drops what
  // was sent, so the host file keeps its old records.
  const auto keep = [&] {
    send_request(kStfEndData, "", 0);
    return send_request(kStfCommit, "", 0);
  };
  const auto abandon = [&] {
    send_request(kStfEndData, "", 0);
    send_request(kStfRelease, "", 0);
  };

  send_request(kStfStart, description.option_text, request.buffer_length);
  if (send_request(kStfStart, description.request_text, request.buffer_length) != kStfOk) {
    error_text = WithHostMessage(kErrorSendingRecords, FetchMessage(transfer, handle));
    abandon();
    return -1;
  }
  // Only an OPTIONS request may open nothing: a REPLACE accepted without a
  // handle has nowhere to send the records to, and its descriptions and
  // records would go to no request at all. There is nothing to close.
  if (handle == -1) {
    error_text = WithHostMessage(kErrorSendingRecords, kNothingOpened);
    return -1;
  }

  std::size_t descriptions = 0;
  for (;; ++descriptions) {
    void* data = nullptr;
    std::uint16_t* length = nullptr;
    const std::uint16_t status = transfer.Fetch(handle, kStfNextDescription, &data, &length);
    if (status == kStfEndOfData) break;
    if (status != kStfOk || data == nullptr || length == nullptr || *length < kDescriptionSize ||
        descriptions >= kMaxDescriptions) {
      error_text = WithHostMessage(kErrorClosingConversation,
                                   status != kStfOk ? FetchMessage(transfer, handle) : "");
      abandon();
      return -1;
    }
    if (descriptions < fields.size())
      TakeDescription(static_cast<const std::uint8_t*>(data), *fields[descriptions]);
  }
  // A field the host left undescribed would go into the record as nothing.
  if (descriptions < fields.size()) {
    error_text = WithHostMessage(
        kErrorSendingRecords, "the host described " + std::to_string(descriptions) +
                                  " fields for the description's " + std::to_string(fields.size()));
    abandon();
    return -1;
  }
  // Each field's PC type against the host's type, before any record: a
  // pairing the upload does not convert is the description's fault, named
  // by its line (the three heading lines, then one line a field).
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (const std::string problem = PairingProblem(*fields[i]); !problem.empty()) {
      error_text = WithHostMessage(kErrorInFdf, "line " + std::to_string(kFirstFieldLine + i) +
                                                    ": field " + fields[i]->name + ": " + problem);
      abandon();
      return -1;
    }
  }

  const unsigned sent = SendDataFile(transfer, handle, data_file, pc_file_type, fields, &detail);
  if (sent != 0) {
    error_text = WithHostMessage(sent, detail);
    abandon();
    return -1;
  }
  const std::uint16_t kept = keep();
  // Records the host did not keep were not uploaded.
  if (kept != kStfOk) {
    error_text = WithHostMessage(kErrorSendingRecords, FetchMessage(transfer, handle));
    return -1;
  }
  return 0;
}

}  // namespace qx::support
