// The trace and debug options dialog driven by scripted event sequences, as
// a person would use it: each case starts the assistant's side of the areas
// from a settings file, runs the dialog and compares the whole "QX400.INI"
// and the bytes of the memory exchange areas afterwards.
#include "assistant/trace_options_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "exchange/exchange_areas.h"
#include "exchange/memory_exchange.h"
#include "platform/shared_memory.h"
#include "platform/windows_dir.h"
#include "tests/assistant/odbc_sandbox.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::assistant {
namespace {

namespace fs = std::filesystem;
using exchange::DsnRecordLayout;
using qx::platform::testing::ReadWholeFile;
using qx::platform::testing::WriteWholeFile;

// One record as the areas hold it: function bits and record flags (10 bytes),
// debug bits (2 bytes), trace file, all as hex or text.
struct RecordBytes {
  std::string name;
  std::string function_bits;  // 20 hex digits
  std::string debug_bits;     // 4 hex digits
  std::string trace_file;
};

struct OptionsCase {
  const char* name;
  std::string ini_before;
  std::string steps;  // the steps of dialog 103
  std::string ini_after;
  unsigned global_flags;
  std::string global_file;
  std::vector<RecordBytes> records;
  std::string message;  // a message box the case must show ("" for none)
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The defaults of a record loaded from a section without keys.
RecordBytes Untouched(const char* name) {
  return {name, "00000000000000000000", "0000", "\\dtrace.log"};
}

const std::string kGlobalOff =
    "[GlobalTraceSection]\nGlobalTrace=0\nGlobalTraceFileName= "
    "\nGlobalTraceFileNameOld=\\gtrace.log\n";

const OptionsCase kCases[] = {
    {"OK at once writes the global section only",
     "",
     "click 1\n",
     kGlobalOff,
     0x00,
     "",
     {Untouched("Sales"), Untouched("Stock")},
     ""},
    {"choosing the global trace turns every data source's own trace off",
     "[Sales]\nTraceFlag=1\nTraceAll=1\n",
     "check 1017 1\ncheck 1028 1\nclick 1\n",
     "[Sales]\nTraceFlag=0\nTraceAll=1\n\n"
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\gtrace."
     "log\nGlobalTraceFileNameOld=\\gtrace.log\n\n"
     "[Stock]\nTraceFlag=0\n",
     0x31,  // master, global selected, start the global trace
     "\\gtrace.log",
     {{"Sales", "00000000000000000002", "0000", "\\dtrace.log"}, Untouched("Stock")},
     ""},
    {"a data source traces the functions chosen into its own file",
     "",
     "check 1017 1\ndblclick 1016 \"Sales\"\ncheck 1008 1\nselect 1007 \"SQLConnect\"\nselect 1007 "
     "\"SQLFetch\"\n"
     "set 1023 \"\\\\sales.log\"\nclick 1\n",
     "[Sales]\nDebugFlag=0\nTraceFlag=1\nTraceAll=0\nSQLConnect=1\nSQLFetch=1\nTraceFileName="
     "\\sales.log\n\n"
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n",
     0x1c,  // master, start and restart the data source's trace (a new file)
     "",
     {{"Sales", "40100000000000000011", "0000", "\\sales.log"}, Untouched("Stock")},
     ""},
    {"tracing all functions keeps the chosen set aside",
     "[Sales]\nTraceFileName=\\s.log\nSQLFetch=1\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\ncheck 1013 1\nclick 1\n",
     "[Sales]\nTraceFileName=\\s.log\nSQLFetch=1\nDebugFlag=0\nTraceFlag=1\nTraceAll=1\n"
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n",
     0x14,  // master, start the data source's trace (same file)
     "",
     {{"Sales", "00100000000000000013", "0000", "\\s.log"}, Untouched("Stock")},
     ""},
    {"statement inspection of the kinds chosen",
     "",
     "dblclick 1016 \"Sales\"\ncheck 1001 1\ncheck 1002 1\ncheck 1010 1\nclick 1\n",
     "[Sales]\nDebugFlag=1\nSelect=1\nDrop=1\nTraceFlag=0\n\n" + kGlobalOff,
     0x00,
     "",
     {{"Sales", "00000000000000000000", "2101", "\\dtrace.log"}, Untouched("Stock")},
     ""},
    {"a second double-click saves the first data source; Cancel keeps that save",
     "",
     "dblclick 1016 \"Sales\"\ncheck 1001 1\ncheck 1006 1\ndblclick 1016 \"Stock\"\nclick 2\n",
     "[Sales]\nDebugFlag=1\nDelete=1\nTraceFlag=0\n\n" + kGlobalOff,
     0x00,
     "",
     {{"Sales", "00000000000000000000", "0801", "\\dtrace.log"}, Untouched("Stock")},
     ""},
    // The data source has no file of its own: it keeps the default, and OK
    // stores no name that nobody typed.
    {"a function key the dialog does not offer goes at the next save",
     "[Sales]\nTraceFlag=1\nSQLAllocEnv=1\nSQLExecute=1\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\nclick 1\n",
     "[Sales]\nTraceFlag=1\nSQLExecute=1\nDebugFlag=0\nTraceAll=0\n"
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n",
     0x14,
     "",
     {{"Sales", "00080000000000000011", "0000", "\\dtrace.log"}, Untouched("Stock")},
     ""},
    {"turning the master switch off asks running traces to stop",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\s.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1017 0\nclick 1\n",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\s.log\nDebugFlag=0\nTraceAll=0\n"
     "[GlobalTraceSection]\nGlobalTrace=0\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n",
     0x08,
     "",
     {{"Sales", "00000000000000000001", "0000", "\\s.log"}, Untouched("Stock")},
     ""},
    // A refused name keeps the dialog open and writes nothing, neither to
    // the file nor to the areas: the script then walks away (Cancel).
    {"a trace file another data source has is refused",
     "[Stock]\nTraceFileName=\\shared.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"\\\\shared.log\"\nclick 1\nmsgbox ok\n",
     "[Stock]\nTraceFileName=\\shared.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     0x10,
     "",
     {Untouched("Sales"), {"Stock", "00000000000000000000", "0000", "\\shared.log"}},
     "Duplicated Data Source Trace Filename"},
    // Without a file of its own a data source shows the default one, which
    // no other data source has here: OK stores no name for it.
    {"a data source without a file of its own keeps the default",
     "[Stock]\nTraceFileName=\\gtrace.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nclick 1\n",
     "[Stock]\nTraceFileName=\\gtrace.log\n[GlobalTraceSection]\nGlobalTrace="
     "1\nGlobalTraceFileName= \n"
     "GlobalTraceFileNameOld=\\gtrace.log\n\n[Sales]\nDebugFlag=0\nTraceFlag=1\nTraceAll=0\n",
     0x14,
     "",
     {{"Sales", "00000000000000000011", "0000", "\\dtrace.log"},
      {"Stock", "00000000000000000000", "0000", "\\gtrace.log"}},
     ""},
    // The default file is another data source's while that one traces into
    // it: Sales would empty Stock's trace.
    {"the default file of a data source tracing into it is refused",
     "[Stock]\nTraceFlag=1\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"\\\\dtrace.log\"\nclick 1\nmsgbox ok\n",
     "[Stock]\nTraceFlag=1\n[GlobalTraceSection]\nGlobalTrace=1\n",
     0x10,
     "",
     {Untouched("Sales"), {"Stock", "00000000000000000001", "0000", "\\dtrace.log"}},
     "Duplicated Data Source Trace Filename"},
    // A second data source without a file of its own that does not trace
    // takes nothing from the first.
    {"the default file is free while no other data source traces into it",
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nclick 1\n",
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n\n"
     "[Sales]\nDebugFlag=0\nTraceFlag=1\nTraceAll=0\n",
     0x14,
     "",
     {{"Sales", "00000000000000000011", "0000", "\\dtrace.log"}, Untouched("Stock")},
     ""},
    {"another spelling of a taken file is refused",
     "[Stock]\nTraceFileName=\\logs\\same.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"logs\\\\old\\\\..\\\\same.log\"\nclick "
     "1\nmsgbox ok\n",
     "[Stock]\nTraceFileName=\\logs\\same.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     0x10,
     "",
     {Untouched("Sales"), {"Stock", "00000000000000000000", "0000", "\\logs\\same.log"}},
     "Duplicated Data Source Trace Filename"},
    {"a refused name leaves the data source tracing into the file of its own",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\mine.log\n[Stock]\nTraceFileName=\\shared.log\n"
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\nset 1023 \"\\\\shared.log\"\nclick 1\nmsgbox ok\n",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\mine.log\n[Stock]\nTraceFileName=\\shared.log\n"
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     0x10,
     "",
     {{"Sales", "00000000000000000001", "0000", "\\mine.log"},
      {"Stock", "00000000000000000000", "0000", "\\shared.log"}},
     "Duplicated Data Source Trace Filename"},
    // The second double-click saves the first data source: a refused name
    // keeps that one loaded, and OK saves it once the name is mended.
    {"a refusal at the next double-click keeps the data source loaded",
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"\\\\LONGNAME.LOG\"\ndblclick 1016 "
     "\"Stock\"\nmsgbox ok\nset 1023 \"\\\\ok.log\"\nclick 1\n",
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n\n"
     "[Sales]\nDebugFlag=0\nTraceFlag=1\nTraceAll=0\nTraceFileName=\\ok.log\n",
     0x1c,
     "",
     {{"Sales", "00000000000000000011", "0000", "\\ok.log"}, Untouched("Stock")},
     "Data Source Trace Filename too long. Max 6 char"},
    {"a data source keeps the file it already has",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\mine.log\n[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\nclick 1\n",
     "[Sales]\nTraceFlag=1\nTraceFileName=\\mine.log\nDebugFlag=0\nTraceAll=0\n"
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n",
     0x14,
     "",
     {{"Sales", "00000000000000000011", "0000", "\\mine.log"}, Untouched("Stock")},
     ""},
    {"a base name over six characters is refused",
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"\\\\any\\\\LONGNAME.LOG\"\nclick 1\nmsgbox "
     "ok\n",
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     0x10,
     "",
     {Untouched("Sales"), Untouched("Stock")},
     "Data Source Trace Filename too long. Max 6 char"},
    {"a base name of five characters is taken",
     "[GlobalTraceSection]\nGlobalTrace=1\n",
     "dblclick 1016 \"Sales\"\ncheck 1008 1\nset 1023 \"\\\\x\\\\MYLOG.TXT\"\nclick 1\n",
     "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
     "\nGlobalTraceFileNameOld=\\gtrace.log\n\n"
     "[Sales]\nDebugFlag=0\nTraceFlag=1\nTraceAll=0\nTraceFileName=\\x\\MYLOG.TXT\n",
     0x1c,
     "",
     {{"Sales", "00000000000000000011", "0000", "\\x\\MYLOG.TXT"}, Untouched("Stock")},
     ""},
};

class TraceOptionsDialogTest : public ::testing::TestWithParam<OptionsCase> {
 protected:
  void SetUp() override {
    odbc_ = testing::StartOdbcSandbox("odbc",
                                      "[Sales]\nDriver=VL/ODBC R/O\n[Stock]\nDriver=VL/ODBC R/O\n");
    ini_ = testing::SettingsFile();
  }
  void TearDown() override { testing::EndOdbcSandbox(); }
  fs::path odbc_;
  fs::path ini_;
};

TEST_P(TraceOptionsDialogTest, EventsGiveTheSettingsFileAndTheAreas) {
  const OptionsCase& c = GetParam();
  if (!c.ini_before.empty()) WriteWholeFile(ini_, c.ini_before);
  exchange::CMemoryExchange memory;
  exchange::OptionState state;
  exchange::LoadTraceSettings(memory, exchange::ListSystemDataSources(), state);

  WriteWholeFile(odbc_ / "script.txt", "dialog 103\n" + c.steps);
  ::setenv("QX400_UI_SCRIPT", (odbc_ / "script.txt").c_str(), 1);
  qx::ui::ResetBackend();
  CTraceOptionsDialog dialog(state, &memory);
  qx::ui::RunModalDialog(TraceOptionsTemplate(), dialog, nullptr);

  EXPECT_EQ(ReadWholeFile(ini_), c.ini_after);

  const auto global =
      exchange::OpenArea(exchange::kGlobalBlockArea, exchange::kGlobalBlockSize, false);
  ASSERT_TRUE(global);
  const auto* block = static_cast<const std::uint8_t*>(global->data());
  EXPECT_EQ(block[0], c.global_flags);
  EXPECT_EQ(exchange::ReadTextField(block + exchange::GlobalBlockLayout::kFileName), c.global_file);

  const auto table = exchange::OpenArea(exchange::kDsnTableArea, exchange::kDsnTableSize, false);
  ASSERT_TRUE(table);
  exchange::DsnTableView view(static_cast<std::uint8_t*>(table->data()), table->size());
  ASSERT_EQ(view.Count(), c.records.size());
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    const exchange::DsnRecord record = exchange::DsnTableView::Read(view.Record(i));
    const RecordBytes& want = c.records[i];
    EXPECT_EQ(record.name, want.name);
    EXPECT_EQ(Hex(record.function_bits, DsnRecordLayout::kFunctionBitsSize), want.function_bits)
        << want.name;
    EXPECT_EQ(Hex(record.debug_bits, DsnRecordLayout::kDebugBitsSize), want.debug_bits)
        << want.name;
    EXPECT_EQ(record.trace_file, want.trace_file) << want.name;
  }

  const std::string transcript = ReadWholeFile(odbc_ / "transcript.txt");
  if (c.message.empty()) {
    EXPECT_EQ(transcript.find("msgbox "), std::string::npos) << transcript;
  } else {
    const std::size_t box = transcript.find("msgbox caption=\"VL/Rovadu\" text=\"" + c.message +
                                            "\" buttons=ok icon=exclamation");
    EXPECT_NE(box, std::string::npos) << transcript;
    // The box leaves the dialog open: it ends only after it, by the
    // script's own last step.
    EXPECT_GT(transcript.find("closed result="), box) << transcript;
  }
  EXPECT_EQ(transcript.find("refused"), std::string::npos) << "a step a person could not do:\n"
                                                           << transcript;
}

std::string CaseName(const ::testing::TestParamInfo<OptionsCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    const char ch = *p;
    const bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += keep ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sequences, TraceOptionsDialogTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace qx::assistant
