/* An application that adds or changes data sources through unixODBC's
 * SQLConfigDataSource (which calls the setup library's ConfigDSN without a
 * window), one line per call: "<dsn> <result> <installer error code>".
 *
 *   config_dsn_client REQUEST PREFIX FIRST COUNT [FSIZE]
 *
 * calls REQUEST (1 add, 2 configure, 4 add a system data source) for the
 * data sources PREFIX<FIRST> .. PREFIX<FIRST+COUNT-1>, each with
 * Description=PREFIX<n> and Server=S<n>. With FSIZE the process may write
 * files of at most FSIZE bytes (RLIMIT_FSIZE) and ignores SIGXFSZ, so that a
 * write beyond it fails as on a full disk. Each line is flushed before the
 * next call, so that a caller that kills the process knows which calls
 * answered. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <odbcinst.h>

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: config_dsn_client REQUEST PREFIX FIRST COUNT [FSIZE]\n");
    return 2;
  }
  const int request = atoi(argv[1]);
  const char* prefix = argv[2];
  const int first = atoi(argv[3]);
  const int count = atoi(argv[4]);
  if (argc > 5) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)strtoull(argv[5], NULL, 10);
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      perror("setrlimit");
      return 2;
    }
  }
  for (int n = first; n < first + count; ++n) {
    char attributes[512];
    int length = snprintf(attributes, sizeof attributes, "DSN=%s%d", prefix, n) + 1;
    length += snprintf(attributes + length, sizeof attributes - length, "Description=%s%d", prefix,
                       n) + 1;
    length += snprintf(attributes + length, sizeof attributes - length, "Server=S%d", n) + 1;
    attributes[length] = '\0';
    const BOOL ok = SQLConfigDataSource(NULL, (WORD)request, "VL/ODBC R/O", attributes);
    DWORD code = 0;
    char message[512] = "";
    WORD message_length = 0;
    if (!ok) SQLInstallerError(1, &code, message, sizeof message, &message_length);
    printf("%s%d %d %lu %s\n", prefix, n, ok ? 1 : 0, (unsigned long)code, message);
    fflush(stdout);
  }
  return 0;
}
