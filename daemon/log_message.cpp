/*
 * Appends one line per call, reopening the file each time; failures are silent.
 */
#include "log_message.h"

#include <cstdio>

void log_message(const char* path, const char* message) {
  if (path == nullptr || message == nullptr) return;
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", message);
  std::fclose(file);
}
