/* A library planted in a program's working directory under the name of one
   that the program needs or loads by name. Were it ever loaded, its
   constructor would leave a line in the file named by QX_PLANTED_MARK. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void MarkLoaded(void) {
  const char* mark = getenv("QX_PLANTED_MARK");
  if (mark == NULL) return;
  int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, "loaded\n", 7) != 7) {
    /* the mark is lost; nothing else to do */
  }
  close(fd);
}
