// GANTEL32, the installer program. Driver installation from ODBC.INF is not
// built yet; say so instead of pretending to install.
#include <cstdio>

int main() {
  std::fprintf(stderr, "gantel32: the installer is not available in this build.\n");
  return 2;
}
