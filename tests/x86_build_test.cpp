// A cross build's frames against the x86 build's: the native build's
// frame_digests program (run on the host, checking every frame against the
// plain reference there) and this build's library must give the same digest
// for every frame of frame_digests.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frame_digests.h"

namespace {

TEST(X86Build, SameFramesAsTheX86BuildAndTheReference) {
  const std::string program = MIROL_NATIVE_DIGESTS;
  if (access(program.c_str(), X_OK) != 0) {
    const std::string why = program + " not found: build the native preset first";
    // The test script builds it first, so there it must not be missing.
    if (std::getenv("MIROL_REQUIRE_NATIVE") != nullptr) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const uint32_t cases = MIROL_CROSS_CASES;
  const std::string command = "'" + program + "' " + std::to_string(cases) + " --check-reference";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::vector<std::string> native;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    native.push_back(text);
  }
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the x86 build differs from the reference";

  const std::vector<std::string> ours = frame_digests::Digests(cases, false);
  ASSERT_EQ(native.size(), ours.size()) << command;
  int mismatches = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (native[i] != ours[i] && ++mismatches <= 10) ADD_FAILURE() << "x86: " << native[i] << ", here: " << ours[i];
  }
  EXPECT_EQ(mismatches, 0) << "of " << ours.size() << " frames";
}

}  // namespace
