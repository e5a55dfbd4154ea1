// FFmpeg's text for one of its error codes (inside media/ only).
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace media {

inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace media
