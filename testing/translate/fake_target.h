// A statement stand-in for the translation's tests and its bench: every fact
// the translation reads is a plain field, and a failure throws FailError.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/translate/action_stream.h"
#include "driver/translate/sql_parser.h"
#include "driver/translate/translation_target.h"

namespace qx::translate::testing {

struct FailError {
  MessagePair pair;
  std::string detail;  // what FailWithDetail added to the message
};

inline bool SamePair(MessagePair a, MessagePair b) {
  return a.state_id == b.state_id && a.message_id == b.message_id;
}

class FakeTarget : public TranslationTarget {
 public:
  FakeTarget() { translation.stream = std::make_unique<CActionStream>(); }
  FakeTarget(const FakeTarget&) = delete;
  FakeTarget& operator=(const FakeTarget&) = delete;

  std::string sql;
  // What a translation writes, and the replay reads; the names below are the
  // same fields.
  Translation translation;
  std::unique_ptr<CActionStream>& stream = translation.stream;
  std::uint16_t& kind = translation.kind;
  std::uint16_t& parameter_count = translation.parameter_count;
  bool& has_host = translation.has_host_statement;
  std::uint16_t& configured = translation.configured_path;
  std::uint16_t& runtime = translation.runtime_path;
  std::int32_t& preference = translation.drda_preference;
  std::int32_t& builtin = translation.builtin_procedure;
  bool has_connection = true;
  ConnectionFacts facts;
  std::string opt_select;
  std::map<std::string, std::uint16_t> cursors;
  std::vector<std::optional<ParameterBinding>> bindings;
  std::optional<DateTimeSettings> settings;
  std::optional<std::string> download_select;  // what the conversion gives
  std::string download_failure;                // what it tells when it gives nothing
  std::vector<std::string> download_requests;
  std::vector<MessagePair> warnings;  // what Warn was told, in order

  std::string_view SqlText() const override { return sql; }
  bool GetConnectionFacts(ConnectionFacts& out) const override {
    if (!has_connection) return false;
    out = facts;
    return true;
  }
  std::string OptSelectFlagValue() const override { return opt_select; }
  std::uint16_t CursorNumberOf(std::string_view name) const override {
    auto it = cursors.find(std::string(name));
    return it == cursors.end() ? 0 : it->second;
  }
  bool GetParameter(std::uint16_t index, ParameterBinding& out) const override {
    if (index >= bindings.size() || !bindings[index]) return false;
    out = *bindings[index];
    return true;
  }
  const DateTimeSettings* DateTimeFormats() const override {
    return settings ? &*settings : nullptr;
  }
  [[noreturn]] void Fail(MessagePair pair) override { throw FailError{pair, std::string()}; }
  [[noreturn]] void FailWithDetail(MessagePair pair, std::string_view detail) override {
    throw FailError{pair, std::string(detail)};
  }
  void Warn(MessagePair pair) override { warnings.push_back(pair); }
  // The support library's DOWNLOAD conversion as the test sets it up.
  DownloadConverter Converter() {
    return [this](const std::string& request, std::string& select_text, std::string& failure) {
      download_requests.push_back(request);
      if (!download_select) {
        failure = download_failure;
        return false;
      }
      select_text = *download_select;
      return true;
    };
  }
};

// What the statement does with the translation library, on the fake.
inline void ParseAndTranslate(FakeTarget& t) {
  qx::translate::ParseAndTranslate(t, t.translation);
  qx::translate::ResolveDownload(t, t.translation, t.Converter());
}
inline void Respell(FakeTarget& t) {
  qx::translate::Run(t, t.translation);
  qx::translate::ResolveDownload(t, t.translation, t.Converter());
}
inline void OptimizeSelect(FakeTarget& t) { qx::translate::OptimizeSelect(t, t.translation); }
inline int SetParameterIndex(FakeTarget& t, std::uint16_t n) {
  return qx::translate::SetParameterIndex(t.translation, n);
}
inline std::uint16_t GetParameterIndex(FakeTarget& t) {
  return qx::translate::GetParameterIndex(t.translation);
}

// Builds a stream record by record.
class StreamBuilder {
 public:
  explicit StreamBuilder(CActionStream& stream) : s_(stream) {}
  StreamBuilder& Rec(ActionCode code) {
    s_.WriteRecord(code);
    return *this;
  }
  StreamBuilder& Text(ActionCode code, std::string_view text) {
    s_.WriteTextRecord(code, text);
    return *this;
  }
  StreamBuilder& Host(std::string_view text) { return Text(HostTextAction, text); }
  StreamBuilder& Flag(ActionCode code, std::uint16_t flag) {
    s_.WriteFlagRecord(code, flag);
    return *this;
  }
  StreamBuilder& Num(ActionCode code, std::int32_t value) {
    s_.WriteNumberRecord(code, value);
    return *this;
  }
  std::int32_t Here() const { return static_cast<std::int32_t>(s_.size()); }

 private:
  CActionStream& s_;
};

}  // namespace qx::translate::testing
