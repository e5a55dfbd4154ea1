// The smooth style aimed at any angle with any curl (smooth_render.h,
// "Aimed"): against a plain rendering of that geometry at eight samples a
// pixel each way, its builds against each other, and the properties a user
// sees (where the incoming picture shows, mirror images, the band's width,
// the pace).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "easing.h"
#include "frame.h"
#include "frames.h"
#include "guard_page.h"
#include "picture_frames.h"
#include "pictures.h"
#include "smooth_render.h"
#include "smooth_testing.h"

namespace {

using testing_frames::Frame;

Frame Solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Frame f(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) f.at(x, y)[0] = r, f.at(x, y)[1] = g, f.at(x, y)[2] = b;
  return f;
}

const uint8_t* PixelOf(const Frame& f, int32_t x, int32_t y) {
  return f.bytes.data() + static_cast<ptrdiff_t>(y) * f.stride + 3 * x;
}

// The aimed frame through the frame interface, as every host draws it.
// radius 0: the module's curl.
Frame Aimed(const Frame& first, const Frame& second, float progress, double angle, double radius,
            float shadow = 0.0f, bool reverse = false) {
  Frame out(first.width, first.height);
  mirol::PeelRequest request;
  request.progress = progress;
  request.reverse = reverse;
  request.style = mirol::Style::kSmooth;
  request.shadow = shadow;
  request.aimed = true;
  request.angle = static_cast<float>(angle);
  request.radius = static_cast<float>(radius);
  EXPECT_TRUE(mirol::DrawFrame(request, {first.bytes.data(), first.width, first.height, first.stride, 3},
                               {second.bytes.data(), second.width, second.height, second.stride, 3},
                               {out.bytes.data(), out.width, out.height, out.stride, 3}));
  return out;
}

// ---- The geometry, written out plainly in picture coordinates ----

constexpr double kQuarterTurn = 1.570795;  // the effect's quarter turn

struct Geometry {
  double dx, dy;   // direction of travel
  double fold;     // the fold line: x dx + y dy = fold
  double radius;   // in pixels
  int32_t width, height;
  // foldDistance: above 0 behind the fold (uncovered).
  double Fd(double x, double y) const { return fold - (x * dx + y * dy); }
};

Geometry GeometryOf(int32_t w, int32_t h, double angle, double radius, float progress) {
  Geometry g{};
  const double t = angle * (M_PI / 180.0);
  g.dx = std::cos(t);
  g.dy = std::sin(t);
  g.width = w, g.height = h;
  const double s[4] = {0.0, w * g.dx, h * g.dy, w * g.dx + h * g.dy};
  const double lo = *std::min_element(s, s + 4), hi = *std::max_element(s, s + 4);
  // Progress as the frame interface hands it on: percent in single precision.
  const float percent = progress * 100.0f;
  g.fold = lo + 0.01 * percent * (hi - lo);
  if (radius > 0.0) {
    g.radius = radius * std::hypot(w, h);
  } else {
    // The module's curl at this progress, along its fold's normal.
    const double fold = 60.0 * 3.14159 / 180.0;
    const double c = std::cos(fold), sn = std::sin(fold);
    const double curl = c / ((percent + 70.0f) * (3.14159 / 180.0) + (kQuarterTurn - 1.0)) * 2.0;
    const double extent = (std::tan(fold) + 1.0) * percent * 0.01;
    g.radius = curl * 0.5 * extent / std::sqrt(sn * sn / (w * w) + c * c / (h * h));
  }
  return g;
}

// The colour at point (x, y) of the plane, sources enlarged by replication;
// no shadow.
void PointColour(const Geometry& g, const Frame& first, const Frame& second, double x, double y, double rgb[3]) {
  const auto take = [&](const Frame& f, double px, double py, int darken) {
    const int32_t ix = std::min(f.width - 1, std::max(0, static_cast<int32_t>(std::floor(px))));
    const int32_t iy = std::min(f.height - 1, std::max(0, static_cast<int32_t>(std::floor(py))));
    const uint8_t* p = PixelOf(f, ix, iy);
    for (int c = 0; c < 3; ++c) rgb[c] = std::max(0, p[c] - darken);
  };
  const auto onSheet = [&](double px, double py) {
    return px >= 0.0 && px <= g.width && py >= 0.0 && py <= g.height;
  };
  const double r = g.radius, fd = g.Fd(x, y);
  if (fd > 0.0) return take(second, x, y, 0);
  if (fd < -2.0 * r) return take(first, x, y, 0);
  const double a = std::acos(std::min(1.0, std::max(-1.0, 1.0 + fd / r)));
  const double back = r * (a + kQuarterTurn) - r - fd;
  if (onSheet(x - g.dx * back, y - g.dy * back)) {
    const int darken = static_cast<int>(std::floor(40.0 * std::min(std::fabs(1.0 + fd / r), 1.0)));
    return take(first, x - g.dx * back, y - g.dy * back, darken);
  }
  if (fd < -r) return take(first, x, y, 0);
  const double front = r * (kQuarterTurn - a) - r - fd;
  if (onSheet(x - g.dx * front, y - g.dy * front)) return take(first, x - g.dx * front, y - g.dy * front, 0);
  take(first, x, y, 0);
}

// The yardstick: each pixel the average of scale x scale points at the
// centres of its sub-squares, as width x height x 3 reals.
std::vector<double> Yardstick(const Geometry& g, const Frame& first, const Frame& second, int scale) {
  std::vector<double> out(static_cast<size_t>(g.width) * g.height * 3, 0.0);
  const auto rows = [&](int32_t from, int32_t to) {
    for (int32_t y = from; y < to; ++y)
      for (int32_t x = 0; x < g.width; ++x) {
        double sum[3] = {0, 0, 0}, rgb[3];
        for (int j = 0; j < scale; ++j)
          for (int i = 0; i < scale; ++i) {
            PointColour(g, first, second, x + (i + 0.5) / scale, y + (j + 0.5) / scale, rgb);
            for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
          }
        for (int c = 0; c < 3; ++c) out[(static_cast<size_t>(y) * g.width + x) * 3 + c] = sum[c] / (scale * scale);
      }
  };
  std::vector<std::thread> threads;
  const int32_t n = 8;
  for (int32_t t = 0; t < n; ++t) threads.emplace_back(rows, g.height * t / n, g.height * (t + 1) / n);
  for (std::thread& t : threads) t.join();
  return out;
}

double Psnr(const Frame& frame, const std::vector<double>& yardstick) {
  double sum = 0.0;
  size_t k = 0;
  for (int32_t y = 0; y < frame.height; ++y)
    for (int32_t x = 0; x < 3 * frame.width; ++x, ++k) {
      const double d = PixelOf(frame, 0, y)[x] - yardstick[k];
      sum += d * d;
    }
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(k) / sum);
}

// On the demo's pictures at 640 x 360, no shadow: every angle, radius and
// progress of the table at least 36 dB from the yardstick.
TEST(AimedSmoothStyle, MatchesTheAreaAverageOfItsGeometry) {
  const Frame first = FrameOf(TestCard(kBuiltInWidth, kBuiltInHeight));
  const Frame second = FrameOf(GriddedGradient(kBuiltInWidth, kBuiltInHeight));
  const double angles[] = {0, 30, 45, 100, 200, 315};
  const double radii[] = {0.05, 0.2, 0.0};  // 0: the module's curl
  const float progresses[] = {0.2f, 0.5f, 0.75f};
  std::printf("PSNR against the 8x area average of the aimed geometry, dB (radius 0: the module's curl)\n");
  std::printf("%-7s %-7s", "angle", "radius");
  for (float p : progresses) std::printf("  p %.2f", p);
  std::printf("\n");
  double worst = 1e9;
  for (double angle : angles)
    for (double radius : radii) {
      std::printf("%-7g %-7g", angle, radius);
      for (float p : progresses) {
        const Geometry g = GeometryOf(first.width, first.height, angle, radius, p);
        const double db = Psnr(Aimed(first, second, p, angle, radius), Yardstick(g, first, second, 8));
        std::printf("  %6.2f", db);
        std::fflush(stdout);
        worst = std::min(worst, db);
        EXPECT_GE(db, 36.0) << "angle " << angle << " radius " << radius << " progress " << p;
      }
      std::printf("\n");
    }
  std::printf("worst %.2f dB\n", worst);
}

// With pictures of one colour each and no shadow, the incoming colour fills
// exactly what lies behind the fold: every pixel wholly behind it (its four
// corners) is the incoming colour, none wholly ahead of it is, so the
// boundary is the straight fold line perpendicular to the angle.
TEST(AimedSmoothStyle, UncoveredPictureEndsAtAStraightFoldPerpendicularToTheAngle) {
  constexpr int32_t kW = 96, kH = 64;
  const Frame first = Solid(kW, kH, 200, 40, 40), second = Solid(kW, kH, 20, 60, 220);
  const struct {
    double angle, radius;
    float progress;
  } cases[] = {{0, 0.1, 0.3f},   {30, 0.05, 0.5f}, {45, 0.2, 0.7f},  {90, 0.1, 0.4f},   {100, 0.0, 0.6f},
               {180, 0.1, 0.25f}, {200, 0.1, 0.5f}, {270, 0.3, 0.55f}, {315, 0.02, 0.8f}, {-30, 0.1, 0.5f},
               {725, 0.0, 0.35f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle) + " radius " + std::to_string(c.radius) + " progress " +
                 std::to_string(c.progress));
    const Frame frame = Aimed(first, second, c.progress, c.angle, c.radius);
    const Geometry g = GeometryOf(kW, kH, c.angle, c.radius, c.progress);
    int behind = 0, ahead = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const double fds[4] = {g.Fd(x, y), g.Fd(x + 1, y), g.Fd(x, y + 1), g.Fd(x + 1, y + 1)};
        const bool incoming = std::memcmp(PixelOf(frame, x, y), PixelOf(second, 0, 0), 3) == 0;
        if (*std::min_element(fds, fds + 4) > 1e-3) {
          ++behind;
          ASSERT_TRUE(incoming) << "pixel " << x << "," << y << " behind the fold";
        } else if (*std::max_element(fds, fds + 4) < -1e-3) {
          ++ahead;
          ASSERT_FALSE(incoming) << "pixel " << x << "," << y << " ahead of the fold";
        }
      }
    EXPECT_GT(behind, 0);
    EXPECT_GT(ahead, 0);
  }
}

// How much of the frame shows the incoming picture: the pixels nearer its
// colour than the outgoing one's.
int UncoveredPixels(const Frame& frame) {
  int n = 0;
  for (int32_t y = 0; y < frame.height; ++y)
    for (int32_t x = 0; x < frame.width; ++x) n += PixelOf(frame, x, y)[2] > 130;
  return n;
}

// The uncovered area grows with progress, from none at 0 to the whole
// frame at 1, in every direction, with or without a curl radius given.
TEST(AimedSmoothStyle, UncoveredAreaGrowsFromNoneToWhole) {
  constexpr int32_t kW = 80, kH = 45;
  const Frame first = Solid(kW, kH, 200, 40, 40), second = Solid(kW, kH, 20, 60, 220);
  for (double angle : {0.0, 30.0, 90.0, 135.0, 200.0, 300.0})
    for (double radius : {0.0, 0.1}) {
      SCOPED_TRACE("angle " + std::to_string(angle) + " radius " + std::to_string(radius));
      int previous = -1;
      for (int k = 0; k <= 20; ++k) {
        const float p = static_cast<float>(k) / 20.0f;
        const int n = UncoveredPixels(Aimed(first, second, p, angle, radius, 0.5f));
        if (k == 0) {
          EXPECT_EQ(n, 0);
        } else if (k == 20) {
          EXPECT_EQ(n, kW * kH);
        } else {
          EXPECT_GT(n, previous) << "progress " << p;
        }
        previous = n;
      }
      // Just before the end the curl has left all but the last pixels.
      EXPECT_GE(UncoveredPixels(Aimed(first, second, 0.9999f, angle, radius, 0.5f)), kW * kH - 3);
    }
}

Frame MirroredFrame(const Frame& f, bool columns, bool rows) {
  Frame m(f.width, f.height);
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x)
      std::memcpy(m.at(columns ? f.width - 1 - x : x, rows ? f.height - 1 - y : y), PixelOf(f, x, y), 3);
  return m;
}

bool SameFrame(const Frame& a, const Frame& b) {
  for (int32_t y = 0; y < a.height; ++y)
    if (std::memcmp(PixelOf(a, 0, y), PixelOf(b, 0, y), 3 * static_cast<size_t>(a.width)) != 0) return false;
  return true;
}

// The mean difference of a byte between two frames, 0 only for the same
// frame.
double MeanDifference(const Frame& a, const Frame& b) {
  double sum = 0.0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < 3 * a.width; ++x) sum += std::abs(PixelOf(a, 0, y)[x] - PixelOf(b, 0, y)[x]);
  return sum / (3.0 * a.width * a.height);
}

// Mirroring the pictures left to right mirrors the frame when the angle
// becomes 180 - angle; top to bottom, when it becomes -angle: byte for byte,
// since the renderer draws both in one layout mirrored. An angle along the
// mirror's own axis (0 top to bottom, 90 left to right) is its own mirror
// image and is drawn in one layout for both, where the filter's sample
// grid is not symmetric: there the frames differ only in a few pixels that
// the fold crosses, a little.
TEST(AimedSmoothStyle, MirroredPicturesGiveTheMirroredFrame) {
  std::mt19937 rng(30);
  Frame first(53, 31), second(53, 31);  // odd width: rows padded
  first.Randomize(rng);
  second.Randomize(rng);
  const struct {
    double angle, radius;
    float progress;
    double acrossMost, downMost;  // the mean difference allowed, left to right and top to bottom
  } cases[] = {{0, 0.1, 0.3f, 0, 0.3},   {30, 0.0, 0.5f, 0, 0},  {45, 0.2, 0.45f, 0, 0}, {100, 0.05, 0.7f, 0, 0},
               {200, 0.1, 0.5f, 0, 0}, {315, 0.0, 0.8f, 0, 0}, {90, 0.1, 0.6f, 0.3, 0},  {180, 0.0, 0.4f, 0, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle));
    const Frame one = Aimed(first, second, c.progress, c.angle, c.radius, 0.7f);
    EXPECT_LE(MeanDifference(Aimed(MirroredFrame(first, true, false), MirroredFrame(second, true, false),
                                      c.progress, 180.0 - c.angle, c.radius, 0.7f),
                                MirroredFrame(one, true, false)),
              c.acrossMost)
        << "left to right";
    EXPECT_LE(MeanDifference(Aimed(MirroredFrame(first, false, true), MirroredFrame(second, false, true),
                                      c.progress, -c.angle, c.radius, 0.7f),
                                MirroredFrame(one, false, true)),
              c.downMost)
        << "top to bottom";
  }
}

// A larger radius widens the curled band: more pixels show neither picture
// where it lies (noise pictures, so that any moved sample shows).
TEST(AimedSmoothStyle, LargerRadiusWidensTheCurledBand) {
  std::mt19937 rng(31);
  Frame first(120, 68), second(120, 68);
  first.Randomize(rng);
  second.Randomize(rng);
  const auto curled = [&](const Frame& frame) {
    int n = 0;
    for (int32_t y = 0; y < frame.height; ++y)
      for (int32_t x = 0; x < frame.width; ++x)
        n += std::memcmp(PixelOf(frame, x, y), PixelOf(first, x, y), 3) != 0 &&
             std::memcmp(PixelOf(frame, x, y), PixelOf(second, x, y), 3) != 0;
    return n;
  };
  for (double angle : {0.0, 45.0, 100.0, 250.0}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    int previous = 0;
    for (double radius : {0.01, 0.03, 0.06, 0.12}) {
      const int n = curled(Aimed(first, second, 0.4f, angle, radius));
      EXPECT_GT(n, previous) << "radius " << radius;
      previous = n;
    }
  }
}

// ease-in-out uncovers less than linear at progress 0.25 and more at 0.75,
// and the same at the middle and the ends.
TEST(AimedSmoothStyle, EaseInOutUncoversLessEarlyAndMoreLate) {
  constexpr int32_t kW = 80, kH = 45;
  const Frame first = Solid(kW, kH, 200, 40, 40), second = Solid(kW, kH, 20, 60, 220);
  Easing easeInOut;
  ASSERT_EQ(ParseEasing("ease-in-out", easeInOut), "");
  const struct {
    float t;
    int order;  // eased against linear: -1 less, 0 the same, 1 more
  } cases[] = {{0.0f, 0}, {0.25f, -1}, {0.5f, 0}, {0.75f, 1}, {1.0f, 0}};
  for (double angle : {0.0, 45.0, 200.0})
    for (const auto& c : cases) {
      const int linear = UncoveredPixels(Aimed(first, second, c.t, angle, 0.1));
      const int eased = UncoveredPixels(Aimed(first, second, Eased(easeInOut, c.t), angle, 0.1));
      const int order = (eased > linear) - (eased < linear);
      EXPECT_EQ(order, c.order) << "angle " << angle << " t " << c.t << ": " << eased << " against " << linear;
    }
}

// Every build of the row loop draws the same aimed frames, at 3 and 4
// bytes a pixel (the 4-byte colour bytes the 3-byte ones, alpha 255), any
// size, angles on and between the axes, and bands of rows alike.
TEST(AimedSmoothStyle, EveryBuildDrawsTheSameBytes) {
  std::mt19937 rng(32);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double axes[] = {0, 90, 180, 270, 45, 135, 225, 315};
  int compared = 0;
  for (int n = 0; n < 160; ++n) {
    const int32_t w = n < 8 ? 1 + n % 3 : 1 + static_cast<int32_t>(rng() % 150);
    const int32_t h = n < 8 ? 1 + n / 3 : 1 + static_cast<int32_t>(rng() % 90);
    const double angle = n % 3 == 0 ? axes[n / 3 % 8] : -400.0 + 800.0 * unit(rng);
    mirol::SmoothAim aim;
    aim.aimed = n % 7 != 6;  // now and then a radius alone, in the corner's direction
    aim.angle = angle;
    aim.radius = n % 4 == 0 ? 0.0 : 0.005 + 0.495 * unit(rng);
    const float percent = static_cast<float>(100.0 * unit(rng)) + 1e-3f;
    const int32_t corner = 1 + static_cast<int32_t>(rng() % 4);
    const float shadow = static_cast<float>(unit(rng));
    const int32_t stride3 = 3 * w + static_cast<int32_t>(rng() % 9), stride4 = 4 * w + 4 * static_cast<int32_t>(rng() % 3);
    std::vector<uint8_t> first3(static_cast<size_t>(stride3) * h), second3(first3.size());
    std::vector<uint8_t> first4(static_cast<size_t>(stride4) * h), second4(first4.size());
    for (auto& b : first4) b = static_cast<uint8_t>(rng());
    for (auto& b : second4) b = static_cast<uint8_t>(rng());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          first3[static_cast<size_t>(y) * stride3 + 3 * x + c] = first4[static_cast<size_t>(y) * stride4 + 4 * x + c];
          second3[static_cast<size_t>(y) * stride3 + 3 * x + c] = second4[static_cast<size_t>(y) * stride4 + 4 * x + c];
        }
    std::vector<uint8_t> best3(first3.size(), 0xA5), best4(first4.size(), 0xA5);
    mirol::RenderSmoothAimedRows(first3.data(), second3.data(), best3.data(), w, h, stride3, percent, percent + 70.0f,
                                 corner, shadow, aim, 0, h, 3);
    mirol::RenderSmoothAimedRows(first4.data(), second4.data(), best4.data(), w, h, stride4, percent, percent + 70.0f,
                                 corner, shadow, aim, 0, h, 4);
    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " angle " + std::to_string(angle) +
                             " radius " + std::to_string(aim.radius) + " percent " + std::to_string(percent);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(0, std::memcmp(&best3[static_cast<size_t>(y) * stride3 + 3 * x],
                                 &best4[static_cast<size_t>(y) * stride4 + 4 * x], 3))
            << what << " pixel " << x << "," << y;
        ASSERT_EQ(best4[static_cast<size_t>(y) * stride4 + 4 * x + 3], 255) << what;
      }
    for (int32_t y = 0; y < h; ++y)
      for (int32_t k = 3 * w; k < stride3; ++k) ASSERT_EQ(best3[static_cast<size_t>(y) * stride3 + k], 0xA5) << what;
    for (mirol::SmoothCode code : {mirol::SmoothCode::kPortable, mirol::SmoothCode::kAvx2, mirol::SmoothCode::kAvx512}) {
      if (!mirol::SmoothCodeRuns(code)) continue;
      std::vector<uint8_t> out(first3.size(), 0xA5);
      // In two bands of rows, as a host's slice threads draw them.
      const int32_t split = static_cast<int32_t>(rng() % (h + 1));
      mirol::RenderSmoothAimedRowsWith(code, first3.data(), second3.data(), out.data(), w, h, stride3, percent,
                                       percent + 70.0f, corner, shadow, aim, 0, split, 3);
      mirol::RenderSmoothAimedRowsWith(code, first3.data(), second3.data(), out.data(), w, h, stride3, percent,
                                       percent + 70.0f, corner, shadow, aim, split, h - split, 3);
      ASSERT_EQ(out, best3) << what << " build " << static_cast<int>(code);
      std::vector<uint8_t> out4(first4.size(), 0xA5);
      mirol::RenderSmoothAimedRowsWith(code, first4.data(), second4.data(), out4.data(), w, h, stride4, percent,
                                       percent + 70.0f, corner, shadow, aim, 0, h, 4);
      ASSERT_EQ(out4, best4) << what << " build " << static_cast<int>(code);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(AimedSmoothStyle, ReadsNoByteBeyondThePictures) {
  std::mt19937 rng(33);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 3}, {7, 1}, {64, 36}, {37, 53}};
  for (int32_t pixelBytes : {3, 4})
    for (const auto& [w, h] : sizes) {
      const int32_t stride = pixelBytes * w;
      const size_t bytes = static_cast<size_t>(stride) * h;
      PictureBeforeGuardPage first(bytes), second(bytes);
      for (size_t i = 0; i < bytes; ++i) first.data()[i] = static_cast<uint8_t>(rng()), second.data()[i] = static_cast<uint8_t>(rng());
      std::vector<uint8_t> out(bytes);
      for (mirol::SmoothCode code : {mirol::SmoothCode::kPortable, mirol::SmoothCode::kAvx2, mirol::SmoothCode::kAvx512})
        for (double angle : {0.0, 45.0, 90.0, 160.0, 200.0, 300.0})
          for (float percent : {1.0f, 30.0f, 70.0f, 99.0f}) {
            mirol::SmoothAim aim;
            aim.aimed = true;
            aim.angle = angle;
            aim.radius = 0.1;
            mirol::RenderSmoothAimedRowsWith(code, first.data(), second.data(), out.data(), w, h, stride, percent,
                                             percent + 70.0f, 1, 0.5f, aim, 0, h, pixelBytes);
          }
    }
}

// The request's fields reach the aimed geometry only when they ask for it:
// a non-finite angle or a radius outside (0, 0.5] draws the corner's frame,
// and the exact style ignores both.
TEST(AimedSmoothStyle, RequestsAimOnlyWithAFiniteAngleOrARadius) {
  std::mt19937 rng(34);
  Frame first(41, 27), second(41, 27);
  first.Randomize(rng);
  second.Randomize(rng);
  const auto draw = [&](mirol::Style style, bool aimed, float angle, float radius) {
    Frame out(first.width, first.height);
    mirol::PeelRequest r;
    r.progress = 0.4f;
    r.style = style;
    r.aimed = aimed;
    r.angle = angle;
    r.radius = radius;
    mirol::DrawFrame(r, {first.bytes.data(), first.width, first.height, first.stride, 3},
                     {second.bytes.data(), second.width, second.height, second.stride, 3},
                     {out.bytes.data(), out.width, out.height, out.stride, 3});
    return out;
  };
  const Frame corner = draw(mirol::Style::kSmooth, false, 0.0f, 0.0f);
  const struct {
    bool aimed;
    float angle, radius;
    bool same;
  } cases[] = {{true, NAN, 0.0f, true},  {true, INFINITY, 0.0f, true}, {false, 30.0f, 0.0f, true},
               {false, 0.0f, 0.6f, true}, {false, 0.0f, -0.1f, true},   {false, 0.0f, NAN, true},
               {true, 30.0f, 0.0f, false}, {false, 0.0f, 0.1f, false}};
  for (const auto& c : cases)
    EXPECT_EQ(SameFrame(draw(mirol::Style::kSmooth, c.aimed, c.angle, c.radius), corner), c.same)
        << c.aimed << " " << c.angle << " " << c.radius;
  EXPECT_TRUE(SameFrame(draw(mirol::Style::kExact, true, 30.0f, 0.1f), draw(mirol::Style::kExact, false, 0.0f, 0.0f)));
}

}  // namespace
