// Argument parsing shared by the reader commands.
#ifndef READERTOOLS_ARGUMENTS_H
#define READERTOOLS_ARGUMENTS_H

#include <cerrno>
#include <cstdlib>

namespace readertools {

// Whole seconds from 0 to a day; anything else is a mistyped argument.
inline bool parseSeconds(const char *text, int *seconds) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 86400) return false;
  *seconds = static_cast<int>(v);
  return true;
}

} // namespace readertools

#endif
