// Runs host SQL scripts with full rights before the host serves: CREATE
// COLLECTION, CREATE TABLE, CREATE VIEW, CREATE [UNIQUE] INDEX, INSERT,
// GRANT / REVOKE on files and LABEL ON (the texts of files and columns).
#pragma once

#include <string>

#include "hostsim/host_store.h"

namespace qx::hostsim {

// Runs every statement of the script in order; stops at the first failure
// with a message naming the statement.
bool RunHostScript(HostStore& store, const std::string& script, std::string& error);

// Creates library `lib` with `files` empty files F0001, F0002, ... of
// `columns` columns each (types in turn: INTEGER, CHAR, DECIMAL, VARCHAR,
// DATE, SMALLINT, NUMERIC, TIME, TIMESTAMP), readable by everyone; a
// library that exists already is left as it is.
bool GenerateLibrary(HostStore& store, const std::string& lib, int files, int columns,
                     std::string& error);

}  // namespace qx::hostsim
