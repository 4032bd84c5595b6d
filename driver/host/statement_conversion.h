// The conversion context of a statement's query: diagnostics go to the
// statement's error slot, host text is converted by the DRDA client library
// with the code page of the statement's conversation.
#pragma once

#include "driver/host/getdata_conversion.h"

#include <cstdint>

namespace qx::driver {

class CODBCStatement;

class StatementConversion : public ConversionContext {
 public:
  explicit StatementConversion(CODBCStatement& statement);
  void PostDiagnostic(DiagnosticPair pair) override;
  void HostTextToAnsi(char* destination, const char* source, std::size_t length) override;

 private:
  CODBCStatement& statement_;
  // The DRDA conversation, or on the transfer path the request handle.
  std::int32_t conversation_ = -1;
  bool transfer_ = false;
};

}  // namespace qx::driver
