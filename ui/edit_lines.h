// The lines of a multi-line edit control as it holds them: the text's own
// line breaks, and word wrapping at the control's width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::ui {

// Splits `text` at its line breaks ("\r\n", or a lone "\n"; the break itself
// belongs to no line) and, when `columns` is not 0, wraps every longer line
// as a word-wrapping edit control does: after the last blank that still fits
// (blanks at the end of a line hang there and count for no width), or,
// within a word longer than the line, after `columns` characters. An empty
// text is one empty line; a text ending in a line break ends with an empty
// line.
std::vector<std::string> EditLines(std::string_view text, std::size_t columns);

}  // namespace qx::ui
