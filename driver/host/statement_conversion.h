// The conversion context of a statement's query: diagnostics go to the
// statement's error slot, host text is converted by the DRDA client library
// with the code page of the statement's conversation, or by the transfer
// library with the tables of the statement's request.
#pragma once

#include <cstdint>

#include "driver/convert/getdata_conversion.h"

namespace qx::driver {

class CHostStatement;
class HostStatementRecord;
class OutsideLibraries;

class StatementConversion : public ConversionContext {
 public:
  // Without the libraries host text passes unchanged.
  StatementConversion(HostStatementRecord& statement, OutsideLibraries* libraries);
  // For a value of a query whose host statement and path the caller knows.
  StatementConversion(HostStatementRecord& statement, OutsideLibraries* libraries,
                      const CHostStatement& host, std::uint16_t path);
  void PostDiagnostic(DiagnosticPair pair) override;
  void PostHostForm(HostValueKind kind, std::string_view text, SQLUSMALLINT column) override;
  void HostTextToAnsi(char* destination, const char* source, std::size_t length) override;

 private:
  // Looked up at the first text converted: most values are not text.
  void FindConversation();

  HostStatementRecord& statement_;
  OutsideLibraries* libraries_;
  bool found_ = false;
  bool path_known_ = false;
  // The DRDA conversation, or on the transfer path the request handle.
  std::int32_t conversation_ = -1;
  bool transfer_ = false;
};

}  // namespace qx::driver
