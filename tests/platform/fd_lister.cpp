// Writes the descriptors this program was started with, one per line, into
// the file named by its first argument.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    list += entry->d_name;
    list += '\n';
  }
  closedir(dir);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 4;
  std::fputs(list.c_str(), out);
  std::fclose(out);
  return 0;
}
