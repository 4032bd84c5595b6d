// The resources of KAVIRA32: ids, dialog templates, the main frame and its string table.
#include "assistant/assistant_resources.h"

#include <array>
#include <string_view>

#include "resources/string_table.h"

namespace qx::assistant {

namespace {

using ui::ControlKind;

// The tool bar's pictures (bitmap 2), 16 by 15 pixels each, one character
// per pixel.
constexpr int kImageWidth = 16;
constexpr int kImageHeight = 15;
using Picture = std::array<std::string_view, kImageHeight>;

// The trace settings: a page of trace lines.
constexpr Picture kTracePicture = {"................", "..KKKKKKKKK.....", "..KWWWWWWWKK....",
                                   "..KWWWWWWWKWK...", "..KWBBBBBWKKKK..", "..KWWWWWWWWWWK..",
                                   "..KWBBBBBBBBWK..", "..KWWWWWWWWWWK..", "..KWBBBBBBBBWK..",
                                   "..KWWWWWWWWWWK..", "..KWBBBBBBWWWK..", "..KWWWWWWWWWWK..",
                                   "..KWBBBBBBBBWK..", "..KWWWWWWWWWWK..", "..KKKKKKKKKKKK.."};
// The environment test: a tick.
constexpr Picture kTestPicture = {"................", "................", "............GG..",
                                  "...........GGG..", "..........GGG...", ".........GGG....",
                                  "..GG....GGG.....", "..GGG..GGG......", "...GGGGGGG......",
                                  "....GGGGG.......", ".....GGG........", "......G.........",
                                  "................", "................", "................"};
// Help: a question mark.
constexpr Picture kHelpPicture = {"................", ".....BBBBB......", "....BBB.BBB.....",
                                  "....BB...BB.....", ".........BB.....", "........BBB.....",
                                  ".......BBB......", "......BBB.......", "......BB........",
                                  "......BB........", "................", "......BB........",
                                  "......BB........", "................", "................"};
// About: an "i" on a disc.
constexpr Picture kAboutPicture = {"................", ".....BBBBBB.....", "...BBBBBBBBBB...",
                                   "..BBBBBWWBBBBB..", "..BBBBBWWBBBBB..", ".BBBBBBBBBBBBBB.",
                                   ".BBBBBWWWBBBBBB.", ".BBBBBBWWBBBBBB.", ".BBBBBBWWBBBBBB.",
                                   ".BBBBBBWWBBBBBB.", "..BBBBBWWBBBBB..", "..BBBBWWWWBBBB..",
                                   "...BBBBBBBBBB...", ".....BBBBBB.....", "................"};
// On top: a pin.
constexpr Picture kOnTopPicture = {"................", "......RRRR......", ".....RRRRRR.....",
                                   ".....RRWRRR.....", ".....RRRRRR.....", "......RRRR......",
                                   ".....RRRRRR.....", "....RRRRRRRR....", "....KKKKKKKK....",
                                   ".......KK.......", ".......KK.......", ".......K........",
                                   ".......K........", ".......K........", "................"};

ui::ToolBarImage Image(const Picture& picture) {
  ui::ToolBarImage image;
  image.width = kImageWidth;
  image.height = kImageHeight;
  for (std::string_view row : picture) {
    for (char c : row) {
      // Each character becomes one pixel: K black, W white, B dark blue, G green, R red. Any other
      // character, the '.' of the pictures included, keeps this grey and so blends into the tool
      // bar.
      std::uint8_t r = 192, g = 192, b = 192;  // the tool bar's grey shows through
      switch (c) {
        case 'K':
          r = g = b = 0;
          break;
        case 'W':
          r = g = b = 255;
          break;
        case 'B':
          r = 0, g = 0, b = 160;
          break;
        case 'G':
          r = 0, g = 128, b = 0;
          break;
        case 'R':
          r = 200, g = 0, b = 0;
          break;
        default:
          break;
      }
      // Pixels are appended row by row, three bytes each in red, green, blue order, so a 16 by 15
      // picture yields 720 bytes.
      image.rgb.insert(image.rgb.end(), {r, g, b});
    }
  }
  return image;
}

// The command id doubles as the string-table id, so a button's status text and tool tip are one
// entry's text; an id with no entry leaves both empty. Only a button made with check set keeps a
// pressed state, which CMainFrame::OnOnTop reads.
ui::ToolBarEntry Button(int command, const Picture& picture, bool check = false) {
  ui::ToolBarEntry entry;
  entry.command = command;
  entry.check = check;
  entry.status_text = LoadString(static_cast<unsigned>(command));
  entry.tool_tip = entry.status_text;
  entry.image = Image(picture);
  return entry;
}

}  // namespace

// The table's text is copied into a std::string, so the caller owns it apart from the table.
std::string LoadString(unsigned id) { return std::string(resources::kKavira32Strings.Load(id)); }

// The template is built on the first call only, as a function-local static; every later call
// returns the same object, so the reference stays valid for the program's life.
const ui::FrameTemplate& MainFrameTemplate() {
  static const ui::FrameTemplate kTemplate = [] {
    ui::FrameTemplate t;
    t.title = kMainWindowTitle;
    t.width = kFrameWidth;
    t.tool_bar_height = kToolBarHeight;
    t.status_bar_height = kStatusBarHeight;
    t.placement = ui::FramePlacement::kScreenTopRight;
    t.idle_status = LoadString(kIdsIdle);
    // A default-constructed entry serves as the separator, and one stands before each of the five
    // buttons.
    const ui::ToolBarEntry separator;
    // The order here is the order of the buttons: trace, test, help, about, on top. Only On Top is
    // made a check button, since its pressed state decides whether the frame stays above the
    // others.
    t.tool_bar = {separator, Button(kCmdTraceOptions, kTracePicture),
                  separator, Button(kCmdTestEnvironment, kTestPicture),
                  separator, Button(kCmdHelp, kHelpPicture),
                  separator, Button(kCmdAbout, kAboutPicture),
                  separator, Button(kCmdOnTop, kOnTopPicture, true)};
    return t;
  }();
  return kTemplate;
}

// The id -1 marks static texts that no code addresses; only the OK button has an id the dialog can
// answer to.
const ui::DialogTemplate& AboutDialogTemplate() {
  static const ui::DialogTemplate kTemplate{
      kAboutDialogTemplate,
      "About VL/Rovadu",
      {
          {-1, ControlKind::kStatic, "VL/Rovadu"},
          {-1, ControlKind::kStatic, "Version 3.0"},
          {ui::kIdOk, ControlKind::kButton, "OK", ui::kStyleDefault},
      }};
  return kTemplate;
}

// The password edit hides what is typed. The log edit is sized by kLogColumns and kLogRows. The
// Close button carries kIdOk, the same id with which RunHostStep ends the dialog when it is closed
// during a host step.
const ui::DialogTemplate& EnvironmentTestTemplate() {
  static const ui::DialogTemplate kTemplate{
      kEnvironmentTestTemplate,
      "VL/Rovadu Test",
      {
          {-1, ControlKind::kStatic, "Data Source Name"},
          {kDataSourceCombo, ControlKind::kComboBox, "", ui::kStyleDropList},
          {-1, ControlKind::kStatic, "User ID"},
          {kUserIdEdit, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "Password"},
          {kPasswordEdit, ControlKind::kEdit, "", ui::kStylePassword},
          {kLogEdit, ControlKind::kEdit, "", ui::kStyleMultiLine, kLogColumns, kLogRows},
          {kStartTestButton, ControlKind::kButton, "Start Test", ui::kStyleDefault},
          {kSaveOnFileButton, ControlKind::kButton, "Save On File"},
          {ui::kIdOk, ControlKind::kButton, "Close"},
      }};
  return kTemplate;
}

// The flag kPlaceNewColumn on the Single DSN Trace group starts the second column, and
// kPlaceInGroup puts the seven statement-kind boxes inside the unlabelled group. As the inline
// comments show, placement follows this list and not the numeric order of the ids in the header.
const ui::DialogTemplate& TraceOptionsTemplate() {
  static const ui::DialogTemplate kTemplate{
      kTraceOptionsTemplate,
      "Debug/Trace Options",
      {
          {kDataSourceLabel, ControlKind::kStatic, "Data Source"},
          {kDataSourceList, ControlKind::kListBox, "", ui::kStyleSorted},
          {kTraceGroup, ControlKind::kGroupBox, "Trace"},
          {kTraceOnOffCheck, ControlKind::kCheckBox, "Trace On/Off"},
          {kGlobalTraceGroup, ControlKind::kGroupBox, "Global Trace"},
          {kGlobalTraceCheck, ControlKind::kCheckBox, "Global Trace"},
          {kGlobalFileLabel, ControlKind::kStatic, "File Name:"},
          {kGlobalFileEdit, ControlKind::kEdit, ""},
          // The data source's own trace and its statement inspection stand
          // in a second column, so that the dialog fits a small screen.
          {kDsnTraceGroup, ControlKind::kGroupBox, "Single DSN Trace", ui::kStyleNone, 0, 0,
           ui::kPlaceNewColumn},
          {kDsnTraceCheck, ControlKind::kCheckBox, "Data SourceTrace "},
          {kDsnFileLabel, ControlKind::kStatic, "File Name:"},
          {kDsnFileEdit, ControlKind::kEdit, ""},
          {kFunctionList, ControlKind::kListBox, "", ui::kStyleSorted | ui::kStyleMultiSelect},
          {kDsnTraceAllCheck, ControlKind::kCheckBox, "Data Source Trace All"},
          {kDebugGroup, ControlKind::kGroupBox, "Debug"},
          {kDebugOnOffCheck, ControlKind::kCheckBox, "Debug On/Off"},
          // The statement kinds stand in an unlabelled group box of their own.
          {-1, ControlKind::kGroupBox, "", ui::kStyleNone, 0, 0, ui::kPlaceInGroup},
          {kSelectCheck, ControlKind::kCheckBox, "SELECT"},
          {kInsertCheck, ControlKind::kCheckBox, "INSERT"},
          {kUpdateCheck, ControlKind::kCheckBox, "UPDATE"},
          {kDeleteCheck, ControlKind::kCheckBox, "DELETE"},
          {kCreateCheck, ControlKind::kCheckBox, "CREATE"},
          {kDropCheck, ControlKind::kCheckBox, "DROP"},
          {kGeneralCheck, ControlKind::kCheckBox, "General"},
          {ui::kIdOk, ControlKind::kButton, "OK", ui::kStyleDefault},
          {ui::kIdCancel, ControlKind::kButton, "Cancel"},
      }};
  return kTemplate;
}

}  // namespace qx::assistant
