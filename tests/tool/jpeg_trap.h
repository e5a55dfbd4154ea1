// libjpeg's errors turned into a jump back to the test's own setjmp, so
// that a picture the library cannot write or read fails the test instead of
// ending the program: cinfo.err = jpeg_std_error(&trap.manager), then
// trap.manager.error_exit = JpegTrapExit.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tool_test {

struct JpegTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

inline void JpegTrapExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegTrap*>(cinfo->err)->jump, 1);
}

}  // namespace tool_test
