// The frame window and the common save dialog under the headless back end,
// and the lines of a word-wrapping multi-line edit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/ui/headless_fixture.h"
#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/edit_lines.h"
#include "ui/file_dialog.h"
#include "ui/frame.h"

namespace qx::ui {
namespace {

namespace fs = std::filesystem;

using ScriptedUiTest = test_support::HeadlessUiTest;

// ---------------------------------------------------------------- the frame

FrameTemplate Tools() {
  FrameTemplate t;
  t.title = "Tools";
  t.width = 120;
  t.tool_bar_height = 30;
  t.status_bar_height = 20;
  t.idle_status = "Ready";
  ToolBarEntry open;
  open.command = 10;
  open.status_text = "Open a dialog";
  ToolBarEntry pin;
  pin.command = 20;
  pin.check = true;
  pin.status_text = "Pin it";
  // The default-constructed entries sit between the two commands; the scripts below name only
  // commands 10 and 20, plus 99, which appears nowhere in this list.
  t.tool_bar = {ToolBarEntry{}, open, ToolBarEntry{}, pin};
  return t;
}

// Records its commands; command 10 shows a dialog of its own.
class ToolsLogic : public FrameLogic {
 public:
  void OnCommand(FrameWindow& frame, int command) override {
    commands.push_back(command);
    // Command 10 runs a modal dialog with id 300 owned by the frame's handle, so a script's
    // "dialog 300" step drives it before the next frame step runs.
    if (command == 10) {
      static const DialogTemplate tmpl{
          300, "Opened", {{kIdOk, ControlKind::kButton, "OK", kStyleDefault}}};
      Dialog logic;
      dialog_result = RunModalDialog(tmpl, logic, frame.handle());
    }
    // The check state of button 20 is read after the command is handled; one "command 20" must
    // leave it pressed for the first test to pass.
    if (command == 20) pinned = frame.IsPressed(20);
  }
  std::vector<int> commands;
  // The value -99 is never a dialog result, so a value left unchanged shows that RunModalDialog
  // never returned.
  int dialog_result = -99;
  bool pinned = false;
};

TEST_F(ScriptedUiTest, HeadlessFrameRunsItsScriptedStepsAndClosesWhenAsked) {
  // Hovering 10 shows that entry's status text, and hovering 0 falls back to the idle status
  // "Ready"; "command 99" is refused before it reaches the logic.
  UseScript(
      "hover 10\n"
      "command 10\n"
      "dialog 300\n"
      "click 1\n"
      "hover 0\n"
      "command 20\n"
      "command 99\n"
      "close\n");
  ToolsLogic logic;
  FrameWindow frame(Tools(), logic);
  RunFrame(frame);
  EXPECT_TRUE(frame.closed());
  // Command 99 is missing here because the frame refused it, as the transcript check below
  // confirms.
  EXPECT_EQ(logic.commands, (std::vector<int>{10, 20}));
  EXPECT_EQ(logic.dialog_result, kIdOk);
  EXPECT_TRUE(logic.pinned);
  const std::string t = Transcript();
  EXPECT_NE(t.find("frame \"Tools\" shown headless\nstep hover 10\nstatus \"Open a dialog\"\nstep "
                   "command 10\n"
                   "dialog 300 \"Opened\" shown owner=window\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("step hover 0\nstatus \"Ready\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("step command 99\nrefused: the frame has no such button\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("step close\nframe \"Tools\" closed\n"), std::string::npos) << t;
}

TEST_F(ScriptedUiTest, HeadlessFrameWaitsForItsWatchedDescriptors) {
  // Without steps the frame waits; a descriptor becoming readable runs its
  // handler, which here brings the frame to the front and then closes it.
  int pair[2];
  // The socket pair gives a descriptor the frame can watch without any script steps.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ToolsLogic logic;
  FrameWindow frame(Tools(), logic);
  int calls = 0;
  frame.AddWatch(pair[0], [&] {
    char c;
    ASSERT_EQ(::read(pair[0], &c, 1), 1);
    // The first byte only raises the frame, and the second closes it, so the frame must keep
    // waiting after the first call for calls to reach 2.
    if (++calls == 1) {
      frame.BringToFront();
    } else {
      frame.UserClose();
    }
  });
  // Both bytes are written before RunFrame, so two reads of one byte each are pending and the
  // handler runs exactly twice.
  ASSERT_EQ(::write(pair[1], "ab", 2), 2);
  RunFrame(frame);
  EXPECT_EQ(calls, 2);
  EXPECT_NE(Transcript().find("frame \"Tools\" brought to the front\n"), std::string::npos)
      << Transcript();
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(ScriptedUiTest, FrameWithNothingToWaitForEnds) {
  ToolsLogic logic;
  FrameWindow frame(Tools(), logic);
  // No script steps and no watches are given, so RunFrame is expected to return with the frame
  // closed and no window shown.
  RunFrame(frame);
  EXPECT_TRUE(frame.closed());
  EXPECT_FALSE(ShowsWindows());
}

TEST_F(ScriptedUiTest, DialogStepsStopAtAFrameStep) {
  // The dialog opened by a command ends (Escape) where the script goes back
  // to the frame.
  UseScript("command 10\ndialog 300\ncommand 20\nclose\n");
  ToolsLogic logic;
  FrameWindow frame(Tools(), logic);
  RunFrame(frame);
  // The dialog had no click of its own, so reaching "command 20" ends it the way Escape would,
  // giving kIdCancel.
  EXPECT_EQ(logic.dialog_result, kIdCancel);
  EXPECT_EQ(logic.commands, (std::vector<int>{10, 20}));
}

// ---------------------------------------------------------------- the save dialog

TEST_F(ScriptedUiTest, SaveDialogChecksTheFolderAndAsksBeforeReplacing) {
  const fs::path existing = dir_ / "old.txt";
  std::ofstream(existing) << "x";
  // Each case pairs a step script with the expected result; std::nullopt stands for a cancelled
  // dialog.
  const struct {
    const char* name;
    std::string steps;
    std::optional<std::string> chosen;
  } cases[] = {
      {"initial name taken as it is", "click 1\n", std::string("TEST.TXT")},
      {"cancel", "click 2\n", std::nullopt},
      {"missing folder keeps the dialog open",
       "set 1152 \"" + (dir_ / "nowhere" / "x.txt").string() +
           "\"\nclick 1\nmsgbox ok\nset 1152 \"" + (dir_ / "new.txt").string() + "\"\nclick 1\n",
       (dir_ / "new.txt").string()},
      {"existing file: No keeps the dialog open, Yes replaces",
       "set 1152 \"" + existing.string() + "\"\nclick 1\nmsgbox no\nclick 1\nmsgbox yes\n",
       existing.string()},
  };
  for (const auto& c : cases) {
    // Each script starts by naming the dialog through its title, "Save As".
    UseScript("dialog \"Save As\"\n" + c.steps);
    SaveFileRequest request;
    request.initial_name = "TEST.TXT";
    // The filter alternates display names and patterns separated by '|'; the transcript is
    // expected to list only the two display names, with the first one selected.
    request.filter = "Text (*.TXT)| *.txt | All (*.*)| *.* ||";
    request.path_must_exist = true;
    request.overwrite_prompt = true;
    EXPECT_EQ(RunSaveFileDialog(request, nullptr), c.chosen) << c.name;
  }
  const std::string t = Transcript();
  EXPECT_NE(t.find("items=[\"Text (*.TXT)\",\"All (*.*)\"] sel=0"), std::string::npos) << t;
  EXPECT_NE(t.find("The path does not exist."), std::string::npos) << t;
  // The doubled backslash matches a literal backslash-n in the transcript, so the transcript
  // records the message's line break in escaped form.
  EXPECT_NE(t.find("already exists.\\nDo you want to replace it?\" buttons=yes|no"),
            std::string::npos)
      << t;
}

// ---------------------------------------------------------------- wrapped edit lines

TEST(EditLines, BreaksAtLineEndsAndWrapsAtBlanksThatFit) {
  const struct {
    const char* name;
    std::string text;
    std::size_t columns;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text is one empty line", "", 10, {""}},
      {"a trailing break ends with an empty line", "ab\r\n", 10, {"ab", ""}},
      {"empty lines stay", "a\r\n\r\nb", 10, {"a", "", "b"}},
      {"lone line feeds break too", "a\nb", 10, {"a", "b"}},
      {"no wrapping without columns", std::string(30, 'x'), 0, {std::string(30, 'x')}},
      {"a line that fits exactly", "abcde", 5, {"abcde"}},
      {"wraps after the last blank that fits", "one two three", 9, {"one two ", "three"}},
      {"blanks at the wrap hang on the line", "abcde   fgh", 5, {"abcde   ", "fgh"}},
      {"a word longer than the line is cut", "abcdefghij kl", 4, {"abcd", "efgh", "ij ", "kl"}},
      {"leading blanks are no place to wrap", "   abcdefgh", 5, {"   ab", "cdefg", "h"}},
      {"each hard line wraps on its own", "aaa bbb\r\nccc ddd", 4, {"aaa ", "bbb", "ccc ", "ddd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(EditLines(c.text, c.columns), c.lines) << c.name;
}

TEST(EditLines, DialogWindowGivesTheLinesOfItsWrappingEditAndWipesText) {
  static const DialogTemplate tmpl{1,
                                   "Log",
                                   {{5, ControlKind::kEdit, "", kStyleMultiLine, 6},
                                    {6, ControlKind::kEdit, "", kStylePassword}}};
  Dialog logic;
  DialogWindow window(tmpl, logic, nullptr);
  window.SetText(5, "Hello world\r\n");
  // The text wraps after "Hello ", and the trailing CR LF adds an empty last line, as it does with
  // EditLines.
  EXPECT_EQ(window.GetLines(5), (std::vector<std::string>{"Hello ", "world", ""}));
  window.SetText(6, "secret");
  // After the wipe, the password edit is expected to read back as empty.
  window.WipeText(6);
  EXPECT_EQ(window.GetText(6), "");
}

}  // namespace
}  // namespace qx::ui
