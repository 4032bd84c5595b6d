// LUMBRA32 entry points. The setup dialog and the data-source writer are not
// built yet: ConfigDSN reports failure rather than pretending to have written
// a data source.
#include <sql.h>
#include <odbcinst.h>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

QX_EXPORT BOOL ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) { return 0; }

QX_EXPORT BOOL ConfigDlgProc(HWND, unsigned, unsigned long, long) { return 0; }
