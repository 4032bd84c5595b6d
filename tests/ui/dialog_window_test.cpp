#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/code_page_model.h"
#include "ui/backend.h"
#include "ui/dialog.h"

namespace qx::ui {
namespace {

// Logic that records the commands it receives.
class Recorder : public Dialog {
 public:
  void OnCommand(DialogWindow& window, int id, int code) override {
    commands.emplace_back(id, code);
    Dialog::OnCommand(window, id, code);
  }
  std::vector<std::pair<int, int>> commands;
};

const DialogTemplate kTemplate{7,
                               "Model",
                               {
                                   {10, ControlKind::kEdit, "", kStyleNone},
                                   {11, ControlKind::kEdit, "", kStyleMultiLine},
                                   {12, ControlKind::kListBox, "", kStyleSorted},
                                   {13, ControlKind::kListBox, "", kStyleMultiSelect},
                                   {14, ControlKind::kComboBox, "", kStyleSorted},
                                   {15, ControlKind::kCheckBox, "Box", kStyleDisabled},
                                   {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                                   {kIdCancel, ControlKind::kButton, "Cancel", kStyleNone},
                               }};

TEST(DialogWindowTest, EditChangesNotifyLikeTheWindowsControls) {
  Recorder logic;
  DialogWindow w(kTemplate, logic, nullptr);
  w.SetText(10, "a");  // single-line edit: EN_CHANGE even when set by the program
  w.SetText(11, "b");  // multi-line edit: none
  w.SetText(14, "c");  // combo box: none
  EXPECT_EQ(logic.commands, (std::vector<std::pair<int, int>>{{10, kEditChange}}));
  EXPECT_EQ(w.GetText(10), "a");
  EXPECT_EQ(w.GetText(99), "");
  w.SetText(99, "nowhere");  // a missing control is ignored
  EXPECT_FALSE(w.IsEnabled(99));
}

TEST(DialogWindowTest, ListsKeepOrderAndSelection) {
  Recorder logic;
  DialogWindow w(kTemplate, logic, nullptr);
  for (const char* s : {"delta", "Alpha", "charlie", "Bravo"}) w.AddString(12, s);
  EXPECT_EQ(w.GetItemText(12, 0), "Alpha");
  EXPECT_EQ(w.GetItemText(12, 1), "Bravo");
  EXPECT_EQ(w.GetItemText(12, 3), "delta");
  EXPECT_EQ(w.FindStringExact(12, "CHARLIE"), 2);
  EXPECT_EQ(w.FindStringExact(12, "echo"), -1);
  ASSERT_TRUE(w.SetCurSel(12, 2));
  EXPECT_EQ(w.InsertString(12, 0, "first"), 0);
  EXPECT_EQ(w.GetCurSel(12), 3);  // the selection moves with its entry
  EXPECT_TRUE(w.DeleteString(12, 3));
  EXPECT_EQ(w.GetCurSel(12), -1);
  EXPECT_FALSE(w.DeleteString(12, 10));
  EXPECT_FALSE(w.SetCurSel(12, 10));
  EXPECT_EQ(w.GetItemText(12, -1), "");

  for (const char* s : {"a", "b", "c"}) w.AddString(13, s);
  EXPECT_TRUE(w.SetSel(13, -1, true));
  EXPECT_TRUE(w.SetSel(13, 1, false));
  EXPECT_EQ(w.GetSelItems(13), (std::vector<int>{0, 2}));
  EXPECT_FALSE(w.SetSel(12, 0, true));  // single-selection lists have no SetSel

  w.AddString(14, "LIB2");
  w.AddString(14, "lib1");
  ASSERT_TRUE(w.SetCurSel(14, 1));
  EXPECT_EQ(w.GetText(14), "LIB2");  // a combo's edit follows its selection
  w.ResetContent(14);
  EXPECT_EQ(w.GetCount(14), 0);
  EXPECT_EQ(w.GetCurSel(14), -1);
}

TEST(DialogWindowTest, PersonsActionsRespectControlState) {
  Recorder logic;
  DialogWindow w(kTemplate, logic, nullptr);
  EXPECT_FALSE(w.UserClick(15));  // disabled
  w.Enable(15, true);
  EXPECT_TRUE(w.UserClick(15));
  EXPECT_EQ(w.GetCheck(15), kChecked);
  w.Show(15, false);
  EXPECT_FALSE(w.UserClick(15));  // hidden
  w.LimitText(10, 3);
  EXPECT_TRUE(w.UserSetText(10, "abcdef"));
  EXPECT_EQ(w.GetText(10), "abc");       // a person cannot type past the limit
  EXPECT_FALSE(w.UserSetText(12, "x"));  // not a text control
  EXPECT_FALSE(w.UserSelect(12, 0));     // no entries
  EXPECT_EQ(w.default_button(), kIdOk);
  EXPECT_TRUE(w.UserEnter());
  EXPECT_TRUE(w.ended());
  EXPECT_EQ(w.result(), kIdOk);
}

using qx::test::FromWindows1252;
using qx::test::Repeat;
using qx::test::ToWindows1252;

// What a person types into an edit (UTF-8, as a keyboard gives it) and what
// the dialog keeps: the text's Windows-1252 bytes, and of what was put into
// a limited edit only the characters that fit, where they were put. The
// expected bytes are the C library's conversion cut by that rule.
TEST(DialogWindowTest, TypedTextIsKeptInTheCodePageWithinTheLimit) {
  const struct {
    const char* name;
    std::string before;  // the edit's text (Windows-1252), as the logic set it
    std::size_t at;      // where the person puts the new text
    std::string put;     // what the person types or pastes (UTF-8)
    std::size_t limit;
  } kCases[] = {
      {"a blank and an e acute after a stored word", "Caf\xE9", 4, " \xC3\xA9", 255},
      {"290 characters into a box of 255", "", 0, Repeat("LIB", 97).substr(0, 290), 255},
      {"250 e acute into a box of 255", "", 0, Repeat("\xC3\xA9", 250), 255},
      {"300 e acute into a box of 255", "", 0, Repeat("\xC3\xA9", 300), 255},
      {"three euro signs count three", "x", 1, Repeat("\xE2\x82\xAC", 3), 3},
      {"a paste in the middle keeps both ends", "ABCDEFGH", 4, "1234567", 10},
      {"a paste at the start", "tail", 0, "\xC3\xBC\xC3\xBC\xC3\xBC", 5},
      {"no limit", "", 0, Repeat("\xC3\xA9", 600), 0},
      {"the limit exactly", "", 0, Repeat("\xC3\xBC", 18), 18},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder logic;
    DialogWindow w(kTemplate, logic, nullptr);
    w.LimitText(10, c.limit);
    w.SetText(10, c.before);
    logic.commands.clear();
    const std::string typed =
        FromWindows1252(c.before.substr(0, c.at)) + c.put + FromWindows1252(c.before.substr(c.at));
    ASSERT_TRUE(w.UserSetText(10, typed));

    const std::optional<std::string> put = ToWindows1252(c.put);
    ASSERT_TRUE(put.has_value());
    const std::size_t room = c.limit == 0 ? put->size() : c.limit - c.before.size();
    const std::string expected =
        c.before.substr(0, c.at) + put->substr(0, room) + c.before.substr(c.at);
    EXPECT_EQ(w.GetText(10), expected);
    EXPECT_EQ(logic.commands, (std::vector<std::pair<int, int>>{{10, kEditChange}}));
  }
}

// A character without a Windows-1252 form is never kept as some other byte:
// the text stays as it was, nothing is notified, and a box says which
// character it was.
TEST(DialogWindowTest, ACharacterWithoutAFormLeavesTheTextAndIsTold) {
  ::setenv("QX400_UI", "headless", 1);
  ResetBackend();
  for (const std::string& put : {std::string("\xCE\xA9"), std::string("a\xE2\x88\x9A"),
                                 std::string("\xF0\x9F\x98\x80"), std::string("\xC3")}) {
    SCOPED_TRACE(put);
    Recorder logic;
    DialogWindow w(kTemplate, logic, nullptr);
    w.SetText(10, "Caf\xE9");
    logic.commands.clear();
    EXPECT_FALSE(ToWindows1252("Caf\xC3\xA9" + put).has_value());
    EXPECT_TRUE(w.UserSetText(10, "Caf\xC3\xA9" + put));
    EXPECT_EQ(w.GetText(10), "Caf\xE9");
    EXPECT_TRUE(logic.commands.empty());
    EXPECT_FALSE(w.UserCanType(put));
    EXPECT_TRUE(w.UserCanType("\xC3\xA9\xE2\x82\xAC"));
  }
}

TEST(DialogWindowTest, EnterOpensTheSelectedEntryOfAFocusedList) {
  Recorder logic;
  DialogWindow w(kTemplate, logic, nullptr);
  for (const char* s : {"Sales", "Stock"}) w.AddString(12, s);
  for (const char* s : {"a", "b"}) w.AddString(13, s);
  // Arrow keys select; Enter opens the entry, as its double-click does.
  ASSERT_TRUE(w.UserSelect(12, 1));
  logic.commands.clear();
  EXPECT_TRUE(w.UserEnter());
  EXPECT_EQ(logic.commands, (std::vector<std::pair<int, int>>{{12, kListDoubleClick}}));
  EXPECT_FALSE(w.ended());
  // A list of several selections has no entry to open: Enter presses OK.
  ASSERT_TRUE(w.UserSelect(13, 0));
  EXPECT_TRUE(w.UserEnter());
  EXPECT_TRUE(w.ended());
  EXPECT_EQ(w.result(), kIdOk);
}

TEST(DialogWindowTest, SelectTextCountsForEditsOnly) {
  Recorder logic;
  DialogWindow w(kTemplate, logic, nullptr);
  w.SelectText(10);
  w.SelectText(14);
  w.SelectText(15);  // a check box has no text to select
  const auto count = [&](int id) {
    for (const DialogWindow::Control& c : w.controls())
      if (c.layout.id == id) return c.select_count;
    return 99u;
  };
  EXPECT_EQ(count(10), 1u);
  EXPECT_EQ(count(14), 1u);
  EXPECT_EQ(count(15), 0u);
}

}  // namespace
}  // namespace qx::ui
