// Prints the digests of frame_digests.h, a line per frame:
//   frame_digests CASES [--check-reference]
// With --check-reference every frame is also drawn by the plain reference,
// and the exit status is 1 if any differs from it.
#include <cstdlib>
#include <cstring>

#include "frame_digests.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--check-reference") != 0)) {
    std::fprintf(stderr, "usage: %s CASES [--check-reference]\n", argv[0]);
    return 2;
  }
  const uint32_t cases = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const bool check = argc == 3;
  int status = 0;
  for (const std::string& line : frame_digests::Digests(cases, check)) {
    std::printf("%s\n", line.c_str());
    if (line.find("differs") != std::string::npos) status = 1;
  }
  return status;
}
