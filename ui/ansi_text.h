// Text between the system's code page and UTF-8. Every dialog's logic, the
// data sources, the settings and the host's texts are kept in Windows-1252
// (one byte, one character); the drawing toolkit shows UTF-8, and a person's
// keyboard gives UTF-8. The drawing back end converts at that boundary, both
// ways, so that what a person types is what is stored and sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::ui {

// The code point of a Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same number, as the system's own conversion takes them, so that every byte
// has a form and comes back unchanged.
char32_t AnsiCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point; false when the code page has none.
bool AnsiByteOf(char32_t code_point, unsigned char& byte);

// Windows-1252 text as UTF-8; every byte has a form.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 text as Windows-1252. False when a character has no Windows-1252
// form, or the text is not UTF-8 (a byte that begins no character, a
// sequence cut short or longer than it needs to be): `ansi` is then left
// empty and `unstorable` names that character (U+FFFD for bytes that are no
// character at all).
bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, char32_t* unstorable = nullptr);

// The number of bytes at the end of `utf8` that begin a character without
// finishing it (0 when the text ends with a whole character): what a cut at a
// byte count leaves of the last character.
std::size_t IncompleteUtf8Tail(std::string_view utf8);

// "U+03A9": how a message names a character it cannot show.
std::string CodePointName(char32_t code_point);

// What a dialog says when a person types or pastes a character that cannot
// be stored.
std::string UnstorableCharacterText(char32_t code_point);

}  // namespace qx::ui
