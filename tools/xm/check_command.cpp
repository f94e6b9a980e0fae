// tessaly-xm check: what FastTracker 2 would not play as the file's writer intended.
#include <cstdio>
#include <string>

#include "xm_tool.h"

int Check(const std::string& path) {
  std::fprintf(stderr, "tessaly-xm: check %s: not yet\n", path.c_str());
  return kExitRefused;
}
