// The lines of a multi-line edit control as it holds them.
#include "ui/edit_lines.h"

namespace qx::ui {

namespace {

void WrapLine(std::string_view line, std::size_t columns, std::vector<std::string>& out) {
  while (columns != 0 && line.size() > columns) {
    // Blanks right after the part that fits still belong to this line.
    std::size_t end = columns;
    if (line[end] == ' ') {
      while (end < line.size() && line[end] == ' ') ++end;
    } else {
      const std::size_t blank = line.rfind(' ', columns - 1);
      if (blank != std::string_view::npos && line.find_first_not_of(' ') < blank) {
        end = blank + 1;
        while (end < line.size() && line[end] == ' ') ++end;
      }
    }
    out.emplace_back(line.substr(0, end));
    line.remove_prefix(end);
    if (line.empty()) return;
  }
  out.emplace_back(line);
}

}  // namespace

std::vector<std::string> EditLines(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    WrapLine(line, columns, lines);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace qx::ui
