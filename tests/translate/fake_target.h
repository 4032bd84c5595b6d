// A statement stand-in for the translation's tests: every fact the
// translation reads is a plain field, and a failure throws FailError.
#pragma once

#include "driver/translate/action_stream.h"
#include "driver/translate/translation_target.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::translate::testing {

// Thrown by Fail and FailWithDetail so that tests can catch a refusal and compare it; detail stays
// empty when Fail is used.
struct FailError {
  MessagePair pair;
  std::string detail;  // what FailWithDetail added to the message
};

// Two pairs match only when both state_id and message_id are equal.
inline bool SamePair(MessagePair a, MessagePair b) {
  return a.state_id == b.state_id && a.message_id == b.message_id;
}

// Tests set these fields before ParseAndTranslate and read them afterwards, because each setter
// writes back into the same field that its getter returns.
class FakeTarget : public TranslationTarget {
 public:
  // The stream starts non-null, so Stream() and the tests can dereference it right after
  // construction.
  FakeTarget() { stream = std::make_unique<CActionStream>(); }

  std::string sql;
  std::unique_ptr<CActionStream> stream;
  std::uint16_t kind = 0;
  std::uint16_t parameter_count = 0;
  // When this is false, the four path, preference and builtin setters do nothing, so those values
  // keep what the test set.
  bool has_host = true;
  std::uint16_t configured = kPathAutomatic;
  std::uint16_t runtime = kPathTransfer;
  std::int32_t preference = 0;
  std::int32_t builtin = 0;
  bool has_connection = true;
  ConnectionFacts facts;
  std::string opt_select;
  std::map<std::string, std::uint16_t> cursors;
  std::vector<std::optional<ParameterBinding>> bindings;
  std::optional<DateTimeSettings> settings;
  // Counts HostExecute calls, while host_text_at_execute keeps the stream's host text from the
  // latest call only.
  int host_executes = 0;
  std::optional<std::string> host_text_at_execute;
  std::optional<std::string> download_select;  // what the conversion gives
  // Every request handed to ConvertDownload is recorded, including requests whose conversion
  // fails.
  std::vector<std::string> download_requests;

  std::string_view SqlText() const override { return sql; }
  std::unique_ptr<CActionStream>& Stream() override { return stream; }
  std::uint16_t StatementKind() const override { return kind; }
  void SetStatementKindValue(std::uint16_t k) override { kind = k; }
  std::uint16_t ParameterCount() const override { return parameter_count; }
  void SetParameterCount(std::uint16_t n) override { parameter_count = n; }
  bool HasHostStatement() const override { return has_host; }
  std::uint16_t ConfiguredPath() const override { return configured; }
  void SetConfiguredPath(std::uint16_t p) override {
    // Guarded by has_host, like the three setters below it.
    if (has_host) configured = p;
  }
  std::uint16_t RuntimePath() const override { return runtime; }
  void SetRuntimePath(std::uint16_t p) override {
    if (has_host) runtime = p;
  }
  std::int32_t DrdaPreference() const override { return preference; }
  void SetDrdaPreference(std::int32_t v) override {
    if (has_host) preference = v;
  }
  std::int32_t BuiltinProcedure() const override { return builtin; }
  void SetBuiltinProcedure(std::int32_t n) override {
    if (has_host) builtin = n;
  }
  // Returns false and leaves out untouched when has_connection is false.
  bool GetConnectionFacts(ConnectionFacts& out) const override {
    if (!has_connection) return false;
    out = facts;
    return true;
  }
  std::string OptSelectFlagValue() const override { return opt_select; }
  std::uint16_t CursorNumberOf(std::string_view name) const override {
    auto it = cursors.find(std::string(name));
    // A name with no entry in cursors gives 0.
    return it == cursors.end() ? 0 : it->second;
  }
  bool GetParameter(std::uint16_t index, ParameterBinding& out) const override {
    // An index past the end or an empty slot means no binding, e.g. with four bindings index 4
    // returns false.
    if (index >= bindings.size() || !bindings[index]) return false;
    out = *bindings[index];
    return true;
  }
  const DateTimeSettings* DateTimeFormats() const override {
    // Points into the optional member, so the pointer is valid only while this target lives and
    // settings stays set.
    return settings ? &*settings : nullptr;
  }
  [[noreturn]] void Fail(MessagePair pair) override { throw FailError{pair, std::string()}; }
  [[noreturn]] void FailWithDetail(MessagePair pair, std::string_view detail) override {
    throw FailError{pair, std::string(detail)};
  }
  void HostExecute() override {
    ++host_executes;
    // A null stream or a null host text both record nullopt rather than an empty string.
    const char* text = stream ? stream->GetHostText() : nullptr;
    host_text_at_execute = text ? std::optional<std::string>(text) : std::nullopt;
  }
  bool ConvertDownload(const std::string& request, std::string& select_text) override {
    download_requests.push_back(request);
    // When download_select is unset, the conversion fails and select_text is left unchanged.
    if (!download_select) return false;
    select_text = *download_select;
    return true;
  }
};

// Builds a stream record by record.
class StreamBuilder {
 public:
  // Holds a reference, so the stream must outlive the builder; each method appends one record and
  // returns the builder for chaining.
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
  // The stream's size() narrowed to int32.
  std::int32_t Here() const { return static_cast<std::int32_t>(s_.size()); }

 private:
  CActionStream& s_;
};

}  // namespace qx::translate::testing
