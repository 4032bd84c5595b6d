// The host's message for an SQL error, as its file-transfer function reports
// it: the message id, then the first-level text with the error's tokens put
// in ("SQL0204 QCUSTCDX in QIWS type *FILE not found."). The texts are the
// host's own wording, the wording the DRDA client's message table has for
// the same SQLCODEs, so that both query paths name the same things.
#pragma once

#include <string>

#include "hostsim/sql_translate.h"

namespace qx::hostsim {

std::string HostMessage(const HostSqlError& error);

}  // namespace qx::hostsim
