// DOWNLOAD conversion. The reader of query-definition files is not built yet:
// the conversion reports failure (0) and writes nothing, never a made-up
// SELECT.
#include "support/telsar32.h"

int DownloadFile(const char*, char*, int) { return 0; }
