// KAVIRA32, the assistant program. Its frame, exchange areas and dialogs are
// not built yet; say so instead of pretending to run.
#include <cstdio>

int main() {
  std::fprintf(stderr, "kavira32: the assistant is not available in this build.\n");
  return 2;
}
