/*
 * Tests the headless UI back end through HeadlessUiTest, which gives each test its own directory,
 * transcript and optional answer script. Each test first sets a script with UseScript where one is
 * wanted, then calls MessageBox or RunModalDialog, and checks the returned value and the lines the
 * back end wrote to the transcript. Script steps are used in order by whichever box or dialog
 * comes next, and a "dialog" line names the dialog that the steps after it belong to. SignOn
 * supplies dialog logic that covers disabling, message boxes raised from OK, a combo filled on
 * drop-down, and a nested dialog.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/ui/headless_fixture.h"
#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/message_box.h"

namespace qx::ui {
namespace {

namespace fs = std::filesystem;

// A sign-on dialog in the manner of the system's dialogs: OK is enabled only
// with a user id, a missing database is reported and keeps the dialog open,
// the list of databases is filled when it drops down, Cancel ends with 0, and
// "Details" opens a nested dialog.
class SignOn : public Dialog {
 public:
  // Dialog id 101 is the number that scripts name in "dialog 101", and the transcript snapshot
  // lists the controls in this order.
  static const DialogTemplate& Template() {
    static const DialogTemplate tmpl{101,
                                     "Sign On",
                                     {
                                         {907, ControlKind::kStatic, "Data Source"},
                                         {900, ControlKind::kEdit, ""},
                                         {902, ControlKind::kEdit, "", kStylePassword},
                                         {906, ControlKind::kComboBox, "", kStyleSorted},
                                         {950, ControlKind::kButton, "Details"},
                                         {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                                         {kIdCancel, ControlKind::kButton, "Cancel"},
                                     }};
    return tmpl;
  }
  // The initialised flag lets DialogWithoutScriptIsNotShown prove that no logic ran for a dialog
  // that was not shown.
  bool OnInitDialog(DialogWindow& w) override {
    initialised = true;
    w.SetText(907, "Sales");
    w.SetText(900, "");
    return true;
  }
  // The transcript expects OK to start out disabled, so a click 1 before any user id is typed is
  // refused.
  void OnCommand(DialogWindow& w, int id, int code) override {
    if (id == 900 && code == kEditChange) w.Enable(kIdOk, !w.GetText(900).empty());
    // The combo is filled only while it is empty, so dropping it down again adds no duplicates;
    // with kStyleSorted the transcript shows alib, Mlib, ZLIB.
    if (id == 906 && code == kComboDropDown && w.GetCount(906) == 0) {
      for (const char* lib : {"ZLIB", "alib", "Mlib"}) w.AddString(906, lib);
    }
    // The nested dialog is owned by this dialog's handle, which the transcript records as
    // "owner=dialog 101".
    if (id == 950 && code == kButtonClicked)
      nested_result = RunModalDialog(Nested(), nested, w.handle());
    // Every command is still passed to Dialog::OnCommand after the handling above, including the
    // commands that handling acted on.
    Dialog::OnCommand(w, id, code);
  }
  void OnOK(DialogWindow& w) override {
    // This returns without EndDialog, so the dialog stays open; in the scripted test the "msgbox
    // ok" step answers this box.
    if (w.GetText(906).empty()) {
      w.MessageBox("Database Name Missing!", "Check", kOk | kIconExclamation);
      w.SetFocus(906);
      return;
    }
    user = w.GetText(900);
    password = w.GetText(902);
    database = w.GetText(906);
    w.EndDialog(1);
  }
  // The 0 here is the result that escape produces when a script runs out or ends with "escape".
  void OnCancel(DialogWindow& w) override { w.EndDialog(0); }

  static const DialogTemplate& Nested() {
    static const DialogTemplate tmpl{113,
                                     "Details",
                                     {{1008, ControlKind::kEdit, "", kStyleMultiLine},
                                      {kIdOk, ControlKind::kButton, "Proceed"}}};
    return tmpl;
  }

  bool initialised = false;
  std::string user, password, database;
  Dialog nested;
  // The value -99 shows that the Details button never ran the nested dialog.
  int nested_result = -99;
};

using HeadlessTest = test_support::HeadlessUiTest;

TEST_F(HeadlessTest, UnscriptedMessageBoxesAnswerTheirDefaultButton) {
  const struct {
    unsigned style;
    int expected;
  } cases[] = {
      {kOk | kIconError, kIdOk},
      {kOkCancel, kIdOk},
      {kOkCancel | kDefaultButton2, kIdCancel},
      {kYesNo | kIconQuestion, kIdYes},
      {kYesNo | kDefaultButton2, kIdNo},
      {kYesNoCancel | 0x200, kIdCancel},  // third button
      {kYesNo | 0x300, kIdYes},           // no fourth button: the first
  };
  // On a failure, the style is streamed out so the case that failed can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", c.style), c.expected) << c.style;
  // Only the first case is checked in the transcript; "default" marks an answer that did not come
  // from the script.
  EXPECT_NE(
      Transcript().find("msgbox caption=\"caption\" text=\"text\" buttons=ok icon=error owner=none "
                        "answer=ok default\n"),
      std::string::npos)
      << Transcript();
}

TEST_F(HeadlessTest, ScriptedMessageBoxAnswersMustBeOffered) {
  // The unusable "retry" still uses up its line, so the third box finds the script empty and
  // answers its default, Cancel.
  UseScript("# answers in order\nmsgbox no\nmsgbox retry\n");
  EXPECT_EQ(MessageBox(nullptr, "Delete?", "Q", kYesNo), kIdNo);
  EXPECT_EQ(MessageBox(nullptr, "Line1\r\nLine2", "Q", kOk), kIdOk);  // "retry" is not on an OK box
  EXPECT_EQ(MessageBox(nullptr, "More", "Q", kOkCancel | kDefaultButton2),
            kIdCancel);  // script used up
  const std::string t = Transcript();
  // CR LF in the text is written to the transcript escaped, so each entry stays on a single
  // transcript line.
  EXPECT_NE(t.find("text=\"Line1\\r\\nLine2\""), std::string::npos) << t;
  EXPECT_NE(t.find("answer=ok default (scripted \"retry\" not offered)"), std::string::npos) << t;
  EXPECT_NE(t.find("answer=no scripted"), std::string::npos) << t;
}

TEST_F(HeadlessTest, DialogWithoutScriptIsNotShown) {
  SignOn logic;
  // With no script at all, the dialog is not shown and its OnInitDialog never runs.
  EXPECT_EQ(RunModalDialog(SignOn::Template(), logic, nullptr), kDialogNotShown);
  EXPECT_FALSE(logic.initialised);
  EXPECT_NE(Transcript().find("dialog 101 \"Sign On\" not shown (needs a person)"),
            std::string::npos);
  // A script whose next dialog is another one leaves this one unshown too,
  // and keeps its steps for that other dialog.
  UseScript("dialog \"Other\"\nclick 1\n");
  EXPECT_EQ(RunModalDialog(SignOn::Template(), logic, nullptr), kDialogNotShown);
  // This box answers its default No, because the script's next step still belongs to the dialog
  // "Other".
  EXPECT_EQ(MessageBox(nullptr, "t", "c", kYesNo | kDefaultButton2), kIdNo);
}

TEST_F(HeadlessTest, ScriptedDialogRunsItsLogicAndRecordsWhatWasShown) {
  UseScript(
      "dialog 101\n"
      "click 1\n"  // refused: OK is disabled without a user id
      "set 900 \"bob\"\n"
      "set 902 \"s3cret\"\n"
      "click 1\n"  // no database: message box, dialog stays
      "msgbox ok\n"
      "dropdown 906\n"
      "select 906 \"mlib\"\n"
      "click 1\n");
  SignOn logic;
  // A non-null owner is recorded as "owner=window"; the steps are traced in the script comments
  // above.
  EXPECT_EQ(RunModalDialog(SignOn::Template(), logic, reinterpret_cast<WindowHandle>(0x10)), 1);
  EXPECT_EQ(logic.user, "bob");
  EXPECT_EQ(logic.password, "s3cret");
  EXPECT_EQ(logic.database, "Mlib");
  const std::string t = Transcript();
  EXPECT_NE(t.find("dialog 101 \"Sign On\" shown owner=window\n"
                   "  static 907 \"Sales\"\n"
                   "  edit 900 text=\"\" focus\n"
                   "  edit 902 password=empty\n"
                   "  combo 906 text=\"\" items=[]\n"
                   "  button 950 \"Details\"\n"
                   "  button 1 \"OK\" disabled default\n"),
            std::string::npos)
      << t;
  // The refused click is logged straight after its step line, and the dialog stays open.
  EXPECT_NE(t.find("step click 1\nrefused:"), std::string::npos) << t;
  EXPECT_NE(t.find("step set 902 <hidden>"), std::string::npos) << t;
  EXPECT_NE(
      t.find("msgbox caption=\"Check\" text=\"Database Name Missing!\" buttons=ok icon=exclamation "
             "owner=dialog 101 answer=ok scripted"),
      std::string::npos)
      << t;
  EXPECT_NE(t.find("dialog 101 \"Sign On\" closed result=1\n"), std::string::npos) << t;
  // Selecting "mlib" picked "Mlib", and the sorted list puts it at index 1.
  EXPECT_NE(t.find("  combo 906 text=\"Mlib\" items=[\"alib\",\"Mlib\",\"ZLIB\"] sel=1\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("  edit 902 password=set\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("s3cret"), std::string::npos) << "a password reached the transcript";
}

// A quoted entry is text even when it reads as a number: "2" names the
// entry 2, an unquoted 2 the third entry.
TEST_F(HeadlessTest, QuotedNumbersNameEntriesByText) {
  UseScript(
      "dialog 101\ndropdown 906\nselect 906 \"2\"\nsnapshot\nselect 906 2\nsnapshot\nescape\n");
  // Numbered returns before SignOn's own filling, so the combo holds only "1", "2" and "3".
  struct Numbered : SignOn {
    void OnCommand(DialogWindow& w, int id, int code) override {
      if (id == 906 && code == kComboDropDown && w.GetCount(906) == 0) {
        for (const char* entry : {"1", "2", "3"}) w.AddString(906, entry);
        return;
      }
      SignOn::OnCommand(w, id, code);
    }
  } logic;
  // The result is not checked; the trailing "escape" ends the dialog after the two snapshots.
  RunModalDialog(SignOn::Template(), logic, nullptr);
  const std::string t = Transcript();
  EXPECT_NE(t.find("combo 906 text=\"2\" items=[\"1\",\"2\",\"3\"] sel=1"), std::string::npos) << t;
  EXPECT_NE(t.find("combo 906 text=\"3\" items=[\"1\",\"2\",\"3\"] sel=2"), std::string::npos) << t;
}

TEST_F(HeadlessTest, ScriptThatRunsOutPressesEscape) {
  UseScript("dialog \"Sign On\"\nset 900 \"x\"\n");
  SignOn logic;
  // The script ends after the set step, so the back end presses escape, and OnCancel returns 0.
  EXPECT_EQ(RunModalDialog(SignOn::Template(), logic, nullptr), 0);  // OnCancel's result
  EXPECT_NE(Transcript().find("script ends for dialog 101 \"Sign On\": escape\n"),
            std::string::npos);
}

TEST_F(HeadlessTest, NestedDialogsTakeTheirOwnSteps) {
  UseScript(
      "dialog 101\n"
      "click 950\n"
      "dialog 113\n"
      "set 1008 \"SELECT 1\"\n"
      "snapshot\n"
      "click 1\n"
      "escape\n");  // back in 101
  SignOn logic;
  // The steps after "dialog 113" drive the nested dialog; its click 1 ends it, and the final
  // escape closes 101 with 0.
  EXPECT_EQ(RunModalDialog(SignOn::Template(), logic, nullptr), 0);
  EXPECT_EQ(logic.nested_result, kIdOk);
  const std::string t = Transcript();
  EXPECT_NE(t.find("dialog 113 \"Details\" shown owner=dialog 101\n"), std::string::npos) << t;
  EXPECT_NE(t.find("snapshot dialog 113 \"Details\"\n  edit 1008 text=\"SELECT 1\" focus\n"),
            std::string::npos)
      << t;
  // The nested dialog must close before its owner does.
  EXPECT_LT(t.find("dialog 113 \"Details\" closed result=1"),
            t.find("dialog 101 \"Sign On\" closed result=0"));
}

TEST_F(HeadlessTest, BadScriptLinesAreReportedAndSkipped) {
  // These lines are an unknown step, a non-numeric id, a set with no text and an unterminated
  // quote; each is reported by its line number and skipped, and "msgbox no" still answers the box.
  UseScript("frobnicate 1\nclick x\nset 900\nmsgbox \"unterminated\nmsgbox no\n");
  EXPECT_EQ(MessageBox(nullptr, "t", "c", kYesNo), kIdNo);
  const std::string t = Transcript();
  EXPECT_NE(t.find("script error line 1: unknown step \"frobnicate\""), std::string::npos) << t;
  EXPECT_NE(t.find("script error line 2:"), std::string::npos) << t;
  EXPECT_NE(t.find("script error line 3:"), std::string::npos) << t;
  EXPECT_NE(t.find("script error line 4:"), std::string::npos) << t;
}

}  // namespace
}  // namespace qx::ui
