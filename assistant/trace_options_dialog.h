// The trace and debug options dialog: the master trace switch, the choice of
// one global trace file, a data source's own trace (all functions or a
// chosen set) with its trace file, and its statement inspection. Every save
// goes to "QX400.INI" and to the memory exchange areas, so that running
// drivers pick it up at their next call.
#pragma once

#include <string>
#include <string_view>

#include "exchange/trace_settings.h"
#include "ui/dialog.h"

namespace qx::exchange {
class CMemoryExchange;
}

namespace qx::assistant {

class CTraceOptionsDialog : public ui::Dialog {
 public:
  // Edits `state` (kept by the program between openings) and the areas of
  // `exchange` (null: the areas are missing, only the file is written).
  CTraceOptionsDialog(exchange::OptionState& state, exchange::CMemoryExchange* exchange);

  bool OnInitDialog(ui::DialogWindow& window) override;
  void OnCommand(ui::DialogWindow& window, int id, int code) override;
  void OnOK(ui::DialogWindow& window) override;

 private:
  void OnDataSourceDoubleClick(ui::DialogWindow& window);
  void OnTraceOnOff(ui::DialogWindow& window);
  void OnGlobalTrace(ui::DialogWindow& window);
  void OnDataSourceTrace(ui::DialogWindow& window);
  void OnDataSourceTraceAll(ui::DialogWindow& window);
  void OnDebugOnOff(ui::DialogWindow& window);

  // Saves the loaded data source and the global switches; false (nothing
  // written) when the data source's trace file name is refused.
  bool SaveSettings(ui::DialogWindow& window);
  void SaveDsnDebugKeys();
  void SaveDsnTraceKeys();
  void SaveGlobalTrace(ui::DialogWindow& window);
  // The checks of the data source's trace file name, with their boxes
  // (before anything is written and before the areas' semaphore is taken);
  // true when the name is valid.
  bool CheckDsnTraceFileName(ui::DialogWindow& window);
  void SaveDsnTraceFileName(ui::DialogWindow& window);
  // Whether another data source of the list already writes its trace into
  // the file that `name` names.
  bool TraceFileTaken(std::string_view name) const;

  void EnableStatementKinds(ui::DialogWindow& window, bool enabled);

  exchange::OptionState& state_;
  exchange::CMemoryExchange* exchange_;
  bool first_double_click_ = true;
};

}  // namespace qx::assistant
