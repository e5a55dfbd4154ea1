// The join's stages on their own: the render threads' failures, and an
// input read from memory through the same stages as a file, for each
// container of the fuzzers' seed clips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "join.h"
#include "memory_input.h"
#include "render_pool.h"

using namespace media;

namespace {

// A job that throws is that job's failure, reported by its ticket, and the
// threads go on with the next ones: never std::terminate.
TEST(RenderPool, AThrowingJobIsItsOwnFailure) {
  RenderPool pool;
  ASSERT_EQ(pool.Start(3), "");
  EXPECT_EQ(pool.Threads(), 3);
  std::vector<std::shared_ptr<RenderPool::Ticket>> tickets;
  for (int i = 0; i < 12; ++i)
    tickets.push_back(pool.Submit([i]() -> std::string {
      if (i == 4) throw std::bad_alloc();
      if (i == 7) throw std::runtime_error("no room");
      return i == 9 ? "cannot convert the pictures" : "";
    }));
  for (int i = 0; i < 12; ++i) {
    const std::string& outcome = tickets[static_cast<size_t>(i)]->Wait();
    EXPECT_EQ(outcome, i == 4 ? "out of memory" : i == 7 ? "no room" : i == 9 ? "cannot convert the pictures" : "") << i;
  }
}

// Each seed clip opens, measures and decodes from memory; bytes that are no
// video are refused with one line.
TEST(MemoryInput, EachContainerReadsFromMemory) {
  QuietLibraries();
  // keyframes: where a join could cut its pictures. Three frames at 10 fps,
  // each a keyframe in the intra-only codecs, the first only in H.264 and
  // VP9; none where the first frame is off the stream's start (opus.mkv's
  // 8 ms). soundPackets: the AAC packets at 48 kHz it could copy, the
  // priming one and 14 more for 0.3 s; the others' sound is at 8 kHz.
  struct Case {
    const char* file;
    int width, height;
    bool audio;
    int64_t keyframes, soundPackets;
  } cases[] = {
      {"clip.mp4", 16, 16, true, 1, 0},   {"clip.mkv", 16, 16, true, 1, 0},  {"clip.webm", 16, 16, true, 1, 0},
      {"clip.ts", 16, 16, true, 1, 0},    {"clip.nut", 16, 16, false, 3, 0}, {"clip.y4m", 16, 16, false, 3, 0},
      {"clip.avi", 16, 16, false, 3, 0},  {"interlaced.mkv", 16, 16, false, 1, 0},
      {"opus.mkv", 16, 16, true, 0, 0},   {"rotated.mp4", 16, 16, true, 1, 0},
      {"aac48k.mp4", 16, 16, true, 1, 15},
  };
  for (const Case& c : cases) {
    std::ifstream in(std::filesystem::path(MIROL_MEDIA_CORPUS) / c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    MemoryInputLimits limits;
    limits.frames = 5;
    limits.samples = 2000;
    MemoryInputResult r;
    ASSERT_EQ(ReadInputFromMemory(bytes.data(), bytes.size(), limits, r), "") << c.file;
    EXPECT_EQ(r.width, c.width) << c.file;
    EXPECT_EQ(r.height, c.height) << c.file;
    EXPECT_NEAR(r.seconds, 0.3, 0.06) << c.file;
    EXPECT_EQ(r.audio, c.audio) << c.file;
    EXPECT_EQ(r.frames, 5) << c.file;
    EXPECT_EQ(r.samples, c.audio ? 2000 : 0) << c.file;
    EXPECT_EQ(r.keyframes, c.keyframes) << c.file;
    EXPECT_EQ(r.soundPackets, c.soundPackets) << c.file;
  }
  const std::vector<uint8_t> text(3000, 'x');
  MemoryInputResult r;
  const std::string why = ReadInputFromMemory(text.data(), text.size(), MemoryInputLimits(), r);
  EXPECT_NE(why, "");
  EXPECT_EQ(why.find('\n'), std::string::npos);
}

}  // namespace
