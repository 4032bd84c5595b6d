// Included first by every exports_*.cpp: the ODBC declarations are read with
// default visibility so that their definitions in this library are exported
// (everything else stays hidden; driver/morven32.map lists the exports).
#pragma once

#pragma GCC visibility push(default)
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

#define QX_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
