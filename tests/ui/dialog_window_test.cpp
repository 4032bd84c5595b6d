#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qx::ui
