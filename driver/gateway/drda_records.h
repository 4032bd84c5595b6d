// The records that cross the DRDA client library's interface (a column's
// description, a parameter block entry) and its result codes, as the host
// side uses them: the host side reaches the library only through this
// gateway.
#pragma once

#include "drda/drda_api.h"
