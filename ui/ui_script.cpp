// Scripted answers for the headless back end, read from a file of steps.
#include "ui/ui_script.h"

#include <charconv>
#include <optional>

namespace qx::ui {

namespace {

// A word of a step, and whether it was written in quotes: a quoted word is
// always text ("500" names the entry 500, not the 501st entry).
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a line into words; a word in double quotes keeps blanks and reads
// the C escapes \n \r \t \\ \" and \xNN.
std::optional<std::vector<Word>> Tokenise(std::string_view line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    // Blanks and tabs only separate words. A quote that is not at the start of a word is kept as a
    // plain character, so ab"c reads as the one word ab"c.
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
      words.push_back({std::move(word), false});
      continue;
    }
    ++i;
    bool closed = false;
    while (i < line.size()) {
      const char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        word += c;
        continue;
      }
      // A backslash that ends the line has nothing to escape, so the whole line is unreadable.
      if (i >= line.size()) return std::nullopt;
      const char e = line[i++];
      switch (e) {
        case 'n':
          word += '\n';
          break;
        case 'r':
          word += '\r';
          break;
        case 't':
          word += '\t';
          break;
        case '\\':
          word += '\\';
          break;
        case '"':
          word += '"';
          break;
        case 'x': {
          // \x takes exactly two hex digits, parsed as base 16. For example, \x41 gives 65, while
          // \x4" fails the end-pointer check because the quote is not a hex digit.
          if (i + 2 > line.size()) return std::nullopt;
          unsigned value = 0;
          const auto r = std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
          if (r.ec != std::errc() || r.ptr != line.data() + i + 2) return std::nullopt;
          word += static_cast<char>(value);
          i += 2;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // A quote that is never closed makes the line unreadable rather than running to the end of the
    // line.
    if (!closed) return std::nullopt;
    // No blank is needed after the closing quote: "ab"cd yields the quoted word ab and then the
    // plain word cd.
    words.push_back({std::move(word), true});
  }
  return words;
}

// A word counts as a number only if it is unquoted and its whole text is a decimal int. So 12x and
// "12" are not numbers, -1 is one, and values too large for int fail with result_out_of_range.
std::optional<int> Number(const Word& word) {
  if (word.quoted) return std::nullopt;
  int value = 0;
  const auto r = std::from_chars(word.text.data(), word.text.data() + word.text.size(), value);
  if (r.ec != std::errc() || r.ptr != word.text.data() + word.text.size()) return std::nullopt;
  return value;
}

struct Verb {
  std::string_view word;
  ScriptStep::Kind kind;
  int args;  // words after the verb
};

constexpr Verb kVerbs[] = {
    {"dialog", ScriptStep::kDialog, 1},     {"set", ScriptStep::kSet, 2},
    {"click", ScriptStep::kClick, 1},       {"check", ScriptStep::kCheck, 2},
    {"select", ScriptStep::kSelect, 2},     {"dblclick", ScriptStep::kDoubleClick, 2},
    {"dropdown", ScriptStep::kDropDown, 1}, {"escape", ScriptStep::kEscape, 0},
    {"enter", ScriptStep::kEnter, 0},       {"snapshot", ScriptStep::kSnapshot, 0},
    {"msgbox", ScriptStep::kMessageBox, 1}, {"command", ScriptStep::kCommand, 1},
    {"hover", ScriptStep::kHover, 1},       {"close", ScriptStep::kClose, 0},
};

// words is never empty here, because the caller skips blank lines and a nonblank line yields at
// least one word. A quoted verb never matches any entry.
std::optional<ScriptStep> ParseLine(const std::vector<Word>& words, std::string& error) {
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs) {
    if (!words[0].quoted && words[0].text == v.word) verb = &v;
  }
  if (verb == nullptr) {
    error = "unknown step \"" + words[0].text + "\"";
    return std::nullopt;
  }
  // The count must be exact: for example, "click 5 6" has three words where click needs two, and
  // it fails.
  if (static_cast<int>(words.size()) != verb->args + 1) {
    error = "\"" + words[0].text + "\" takes " + std::to_string(verb->args) + " argument(s)";
    return std::nullopt;
  }
  ScriptStep step;
  step.kind = verb->kind;
  switch (verb->kind) {
    case ScriptStep::kDialog:
      // An unquoted number names the dialog by id in number, which keeps its default of -1
      // otherwise. Anything else, including a quoted "500", is matched as a caption.
      if (auto n = Number(words[1])) {
        step.number = *n;
      } else {
        step.text = words[1].text;
      }
      return step;
    case ScriptStep::kMessageBox:
      step.text = words[1].text;
      return step;
    case ScriptStep::kEscape:
    case ScriptStep::kEnter:
    case ScriptStep::kSnapshot:
    case ScriptStep::kClose:
      return step;
    default:
      break;
  }
  // Every verb not handled above takes a numeric control id as its first argument.
  const auto id = Number(words[1]);
  if (!id) {
    error = "control id expected, not \"" + words[1].text + "\"";
    return std::nullopt;
  }
  step.id = *id;
  // The second argument is read per verb. For check, it is a state from 0 to 2. For set, it is
  // always text, even when it looks numeric. For select and dblclick, it is an index when numeric
  // and entry text otherwise.
  if (verb->args == 2) {
    if (verb->kind == ScriptStep::kCheck) {
      const auto state = Number(words[2]);
      if (!state || *state < 0 || *state > 2) {
        error = "check state 0, 1 or 2 expected";
        return std::nullopt;
      }
      step.number = *state;
    } else if (verb->kind == ScriptStep::kSet) {
      step.text = words[2].text;
    } else if (auto n = Number(words[2])) {
      step.number = *n;
    } else {
      step.text = words[2].text;
    }
  }
  return step;
}

}  // namespace

std::deque<ScriptStep> ParseUiScript(std::string_view text, std::vector<std::string>& errors) {
  std::deque<ScriptStep> steps;
  // Every physical line is counted, blank and # lines included, so messages match the file.
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When there is no final newline, the rest of the text is the last line. A trailing newline
    // adds no empty step, because the loop stops once the text is empty.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const auto words = Tokenise(line);
    std::string error;
    std::optional<ScriptStep> step;
    if (!words) {
      error = "unreadable quoted text";
    } else {
      step = ParseLine(*words, error);
    }
    // A bad line is reported and dropped, and parsing goes on with the next line.
    if (!step) {
      errors.push_back("line " + std::to_string(line_number) + ": " + error);
      continue;
    }
    step->line = line_number;
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace qx::ui
