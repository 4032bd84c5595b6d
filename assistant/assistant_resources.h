// The resources of KAVIRA32: command and control ids, the dialog templates
// (About 100, environment test 101, trace and debug options 103), the main
// frame with its tool bar (bitmap 2), and the program's string table.
#pragma once

#include <string>

#include "ui/dialog.h"
#include "ui/frame.h"

namespace qx::assistant {

// Commands of the tool bar.
enum Command : int {
  kCmdHelp = 32779,
  kCmdAbout = 32780,
  kCmdTraceOptions = 32782,
  kCmdTestEnvironment = 32783,
  kCmdOnTop = 32785,
};

// The main window's title: the driver and a second copy look for it.
inline constexpr char kMainWindowTitle[] = "VL/Rovadu";
inline constexpr char kMessageCaption[] = "VL/Rovadu";

// Frame geometry: 180 pixels wide at the top right of the screen; below the
// caption (drawn by the window manager) a tool bar of 34 and a status bar of
// 25 pixels.
inline constexpr int kFrameWidth = 180;
inline constexpr int kToolBarHeight = 34;
inline constexpr int kStatusBarHeight = 25;

// Dialog templates.
inline constexpr int kAboutDialogTemplate = 100;
inline constexpr int kEnvironmentTestTemplate = 101;
inline constexpr int kTraceOptionsTemplate = 103;

// Controls of the environment test dialog (101).
enum EnvironmentTestControl : int {
  kLogEdit = 1000,
  kUserIdEdit = 1001,
  kPasswordEdit = 1002,
  kDataSourceCombo = 1003,
  kStartTestButton = 1004,
  kSaveOnFileButton = 1005,
};
// The log edit is 215 dialog units wide: about 50 average characters of the
// dialog font fit on one of its lines beside the scroll bar.
inline constexpr std::size_t kLogColumns = 50;
// Lines the log shows at once: a whole test's log (router, libraries,
// transfer and DRDA steps) without scrolling; a longer one scrolls.
inline constexpr int kLogRows = 28;

// Controls of the trace and debug options dialog (103).
enum TraceOptionsControl : int {
  kDebugOnOffCheck = 1001,
  kSelectCheck = 1002,
  kInsertCheck = 1003,
  kGeneralCheck = 1004,
  kUpdateCheck = 1005,
  kDeleteCheck = 1006,
  kFunctionList = 1007,
  kDsnTraceCheck = 1008,
  kCreateCheck = 1009,
  kDropCheck = 1010,
  kDsnTraceAllCheck = 1013,
  kDataSourceList = 1016,
  kTraceOnOffCheck = 1017,
  kGlobalFileEdit = 1018,
  kDataSourceLabel = 1019,
  kGlobalFileLabel = 1020,
  kDsnFileLabel = 1021,
  kDsnFileEdit = 1023,
  kTraceGroup = 1024,
  kDebugGroup = 1025,
  kGlobalTraceGroup = 1026,
  kDsnTraceGroup = 1027,
  kGlobalTraceCheck = 1028,
};

// String-table ids.
enum StringId : unsigned {
  kIdsLoadErrorFirst = 190,  // 190 to 206: why a library did not load
  kIdsLoadGeneralError = 206,
  kIdsFileErrorTooManyOpen = 219,
  kIdsFileErrorAccessDenied = 220,
  kIdsFileErrorHardware = 221,
  kIdsFileErrorSharing = 222,
  kIdsFileErrorLock = 223,
  kIdsFileErrorDiskFull = 224,
  kIdsFileErrorGeneric = 225,
  kIdsTransferUndefined = 599,
  kIdsTransferFirst = 600,  // 600 to 609: result codes 0 to 9
  kIdsTransferBadConversation = 610,
  kIdsTransferNoAnswerFirst = 611,  // 611 and 612: the library's codes 13 and 14
  kIdsDriverNameFirst = 3100,       // 3100 to 3105
  kIdsRouterLibrary = 3200,
  kIdsRouterModule = 3201,
  kIdsRouterSupplierEntry = 3202,
  kIdsSnaAppcLibrary = 3203,
  kIdsSnaCsvLibrary = 3204,
  kIdsRumbaLibrary = 3205,
  kIdsPoolLibrary = 3206,
  kIdsDrdaLibrary = 3207,
  kIdsTransferLibrary = 3208,
  kIdsIdle = 57345,
};

// The text of a string-table entry, empty when the table has none.
std::string LoadString(unsigned id);

const ui::FrameTemplate& MainFrameTemplate();
const ui::DialogTemplate& AboutDialogTemplate();
const ui::DialogTemplate& EnvironmentTestTemplate();
const ui::DialogTemplate& TraceOptionsTemplate();

}  // namespace qx::assistant
