// Message boxes. The headless back end (default, and always without a
// display) never blocks: it records the box and answers its default button, or
// the scripted answer when $QX400_UI_SCRIPT names one.
#pragma once

#include <string>
#include <string_view>

namespace qx::ui {

// An opaque window handle, never dereferenced.
using WindowHandle = const void*;

// Buttons and icons, with the Windows values so that callers read naturally.
enum MessageBoxStyle : unsigned {
  kOk = 0x0,
  kOkCancel = 0x1,
  kYesNoCancel = 0x3,
  kYesNo = 0x4,
  kIconError = 0x10,
  kIconQuestion = 0x20,
  kIconExclamation = 0x30,
  kIconInformation = 0x40,
  kDefaultButton2 = 0x100,
};
enum MessageBoxResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned style);

// Whether `owner` names a window that a person sees: one of the dialogs shown,
// or, with a display, a window of it (the X window id an application passes
// as its window handle). `title` then holds the window's title. Without a
// display nothing is named.
bool DescribeOwnerWindow(WindowHandle owner, std::string& title);

}  // namespace qx::ui
