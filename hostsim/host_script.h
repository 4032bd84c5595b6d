// Runs host SQL scripts with full rights before the host serves: CREATE
// COLLECTION, CREATE TABLE, CREATE VIEW, CREATE [UNIQUE] INDEX, INSERT, and
// GRANT / REVOKE on files.
#pragma once

#include <string>

#include "hostsim/host_store.h"

namespace qx::hostsim {

// Runs every statement of the script in order; stops at the first failure
// with a message naming the statement.
bool RunHostScript(HostStore& store, const std::string& script, std::string& error);

}  // namespace qx::hostsim
