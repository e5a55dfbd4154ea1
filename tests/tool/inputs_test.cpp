// What mirol reads: every PNG colour type and depth and JPEG, as 8-bit RGB;
// and every kind of bad input, refused with one line naming the file and the
// reason, the right exit status, and nothing written.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <random>

#include "pictures_io.h"
#include "run_tool.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// Nine pixels of 1, 2 or 4 bits (9, 18 or 36 bits) do not fill whole bytes, so rows of the low
// depths end in padding bits.
constexpr int32_t kWidth = 9, kHeight = 5;

// Rounds to nearest instead of dropping the low byte: 128 gives 0 and 129 gives 1, where a shift
// by 8 would give 0 for both.
uint8_t To8(uint16_t v16) { return static_cast<uint8_t>(std::lround(v16 * 255.0 / 65535.0)); }
// Black adds nothing to the blend, so it comes down to scaling: 200 at alpha 128 is 100.39 and
// gives 100, and alpha 255 leaves v as it is.
uint8_t OverBlack(uint8_t v, uint8_t alpha) { return static_cast<uint8_t>(std::lround(v * alpha / 255.0)); }

// One input file with the picture the tool should make of it. The name goes into the failure
// trace, since the file itself is written under the same name for all cases.
struct FormatCase {
  std::string name;
  std::vector<uint8_t> file;
  Picture expected;
};

// Builds a PNG of the given type from random samples, with the 8-bit RGB
// picture those samples stand for.
FormatCase PngCase(const std::string& name, int colorType, int bitDepth, bool interlaced, std::mt19937& rng) {
  PngContent content;
  content.width = kWidth;
  content.height = kHeight;
  content.colorType = colorType;
  content.bitDepth = bitDepth;
  content.interlaced = interlaced;
  // The largest sample value. For depths 1, 2, 4 and 8 it divides 255 evenly (255, 85, 17 and 1
  // times), so the scaling in eight is exact: a 4-bit 5 becomes 85, the bits 0101 repeated.
  const uint16_t top = static_cast<uint16_t>((1u << bitDepth) - 1);
  Picture expected{kWidth, kHeight, {}};
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // As many entries as the depth can index, so a random sample cannot point past the palette. At
    // 2 bits that is 4 entries: 12 palette bytes and 2 alpha values.
    const int entries = 1 << bitDepth;
    for (int i = 0; i < entries * 3; ++i) content.palette.push_back(static_cast<uint8_t>(rng()));
    for (int i = 0; i < entries / 2; ++i) content.transparency.push_back(static_cast<uint8_t>(rng()));  // the rest opaque
  }
  for (int32_t i = 0; i < kWidth * kHeight; ++i) {
    auto sample = [&] {
      // The 1u makes the sum unsigned and wider than 16 bits: for 16-bit samples the modulus is
      // 65536, and top itself can come up.
      const uint16_t v = static_cast<uint16_t>(rng() % (top + 1u));
      content.samples.push_back(v);
      return v;
    };
    // Any depth to 8 bits: 16 bits rounds, lower depths repeat their bits.
    auto eight = [&](uint16_t v) { return bitDepth == 16 ? To8(v) : static_cast<uint8_t>(v * 255 / top); };
    uint8_t rgb[3];
    uint8_t alpha = 255;
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY: rgb[0] = rgb[1] = rgb[2] = eight(sample()); break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        // sample() appends to the file's samples as it draws, so the calls must run in the PNG's
        // channel order: gray first, then alpha.
        rgb[0] = rgb[1] = rgb[2] = eight(sample());
        alpha = eight(sample());
        break;
      case PNG_COLOR_TYPE_PALETTE: {
        // The sample is an index, so it is looked up as it stands and not scaled to 8 bits like
        // the other types.
        const uint16_t index = sample();
        for (int c = 0; c < 3; ++c) rgb[c] = content.palette[index * 3 + c];
        // At 2 bits, indices 0 and 1 take an alpha from the list, while 2 and 3 lie past its end
        // and keep 255.
        if (index < content.transparency.size()) alpha = content.transparency[index];
        break;
      }
      default:
        // RGB and RGBA share this branch: the three colours are drawn in order, and a fourth
        // sample follows just for RGBA.
        for (uint8_t& c : rgb) c = eight(sample());
        if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) alpha = eight(sample());
    }
    // Colour and alpha have both been brought to 8 bits by now and the blend rounds once more. For
    // 16-bit input, blending first and reducing afterwards could differ by one, and the test
    // compares exactly.
    for (uint8_t c : rgb) expected.rgb.push_back(OverBlack(c, alpha));
  }
  return {name, EncodePng(content), expected};
}

// Quality 90 is lossy, so the random pixels cannot serve as the expected picture; the encoded file
// is decoded again to get it. The comparison thus checks the tool against libjpeg's result, not
// against the source pixels.
FormatCase JpegCase(const std::string& name, int components, std::mt19937& rng) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * components);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  FormatCase c{name, EncodeJpeg(kWidth, kHeight, components, pixels, 90), {}};
  c.expected = DecodeJpeg(c.file);  // libjpeg's own reading, with its defaults
  return c;
}

std::vector<FormatCase> FormatCases() {
  // One generator with a fixed seed feeds all the cases, and a braced list is evaluated from left
  // to right, so the files are the same on each run. A case added in the middle changes the random
  // data of those after it.
  std::mt19937 rng(7);
  return {
      PngCase("gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, rng),
      PngCase("gray 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, rng),
      PngCase("gray 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, rng),
      PngCase("gray 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, rng),
      PngCase("gray+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, rng),
      PngCase("gray+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, rng),
      PngCase("palette 2-bit with transparency", PNG_COLOR_TYPE_PALETTE, 2, false, rng),
      PngCase("palette 8-bit with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, rng),
      PngCase("RGB 8-bit interlaced", PNG_COLOR_TYPE_RGB, 8, true, rng),
      PngCase("RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, rng),
      PngCase("RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rng),
      PngCase("RGBA 16-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, rng),
      JpegCase("JPEG colour", 3, rng),
      JpegCase("JPEG gray", 1, rng),
  };
}

TEST(Inputs, EveryPngTypeAndJpegIsReadAsEightBitRgb) {
  ScratchFolder folder;
  // The second picture of the pair has the same 9 x 5 size, so no fitting is needed, and frame 0
  // should not show any of its gray.
  Picture plain{kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 3, 77)};
  WriteBytes(folder.path / "plain.png", EncodeRgbPng(plain));
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the tool has to tell PNG from JPEG by the content.
    WriteBytes(folder.path / "in", c.file);
    // The command runs without --force, so the frames of the case before would make it fail; a
    // fresh folder also rules out reading a stale 0.png.
    fs::remove_all(folder.path / "out");
    fs::create_directory(folder.path / "out");
    // Frame 0 is the first picture as the tool read it.
    const Outcome run = RunMirol({"render", "in", "plain.png", "-o", "out/%d.png", "--frames", "2", "--quiet"}, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture frame;
    ASSERT_EQ(DecodeRgbPng(ReadBytes(folder.path / "out/0.png"), frame), "");
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    EXPECT_EQ(frame.rgb, c.expected.rgb);
  }
}

// ---- EXIF orientation ----

// Six 8 x 8 blocks of colour, A B C over D E F, as the picture is meant to be
// seen; each orientation stores them in its own arrangement (worked out by
// hand from the EXIF definitions: which stored row and column show where).
constexpr int32_t kBlock = 8;
// Indexed by label letter minus 'A', so the order here is A to F.
const uint8_t kLabelColours[6][3] = {{220, 30, 30},  {30, 200, 40},  {30, 40, 210},
                                     {230, 220, 30}, {200, 40, 200}, {40, 200, 210}};
// Orientations 5 to 8 swap the sides: their layouts are two labels wide and three high, 16 x 24
// pixels stored for a picture seen at 24 x 16.
const struct {
  int orientation;
  const char* stored;  // rows of labels, top to bottom, separated by '/'
} kStoredLayouts[] = {
    {1, "ABC/DEF"}, {2, "CBA/FED"}, {3, "FED/CBA"}, {4, "DEF/ABC"},
    {5, "AD/BE/CF"}, {6, "CF/BE/AD"}, {7, "FC/EB/DA"}, {8, "DA/EB/FC"},
};

// Paints a layout as kBlock-sized squares. The rows must be of equal length, as the width is taken
// from the first one, and the labels must be A to F.
Picture BlockPicture(const std::string& layout) {
  std::vector<std::string> rows;
  for (size_t start = 0;;) {
    const size_t slash = layout.find('/', start);
    // For the last row slash is npos, so the count is huge; substr stops at the end of the string,
    // and the loop ends after the row has been stored.
    rows.push_back(layout.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  Picture p{static_cast<int32_t>(rows[0].size()) * kBlock, static_cast<int32_t>(rows.size()) * kBlock, {}};
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      // In "AD/BE/CF" the pixel x 9, y 17 falls in row 17 / 8 = 2 and column 9 / 8 = 1, which is
      // label F, colour 5.
      const uint8_t* c = kLabelColours[rows[y / kBlock][x / kBlock] - 'A'];
      p.rgb.insert(p.rgb.end(), c, c + 3);
    }
  return p;
}

// Every pixel within tolerance of the expected picture (0: exact).
::testing::AssertionResult Near(const Picture& actual, const Picture& expected, int tolerance) {
  // The size check comes first because the loop below uses one index for both pictures.
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  // The index is turned back into a position for the message: in a picture 24 wide, i = 100 is
  // pixel 33, reported as (9, 1), channel 1.
  for (size_t i = 0; i < actual.rgb.size(); ++i)
    if (std::abs(int{actual.rgb[i]} - int{expected.rgb[i]}) > tolerance)
      return ::testing::AssertionFailure() << "pixel (" << i / 3 % actual.width << ", " << i / 3 / actual.width
                                           << ") channel " << i % 3 << " is " << int{actual.rgb[i]} << ", expected "
                                           << int{expected.rgb[i]};
  return ::testing::AssertionSuccess();
}

// One pixel from the middle of each block: what a lossy JPEG keeps of it,
// away from the colour bleeding across the blocks' edges.
Picture BlockCentres(const Picture& p) {
  Picture c{p.width / kBlock, p.height / kBlock, {}};
  for (int32_t by = 0; by < c.height; ++by)
    for (int32_t bx = 0; bx < c.width; ++bx) {
      // Rows and columns are offset by half a block. In a picture 24 wide, block (1, 0) is read at
      // x 12, y 4, which is byte (4 * 24 + 12) * 3 = 324.
      const auto at = p.rgb.begin() + ((by * kBlock + kBlock / 2) * p.width + bx * kBlock + kBlock / 2) * 3;
      c.rgb.insert(c.rgb.end(), at, at + 3);
    }
  return c;
}

// The first picture as the tool shows it: frame 0 of a render is FIRST.
Picture AsShown(const fs::path& folder, const std::string& name, bool ignoreOrientation) {
  // The picture is paired with itself, so the sizes agree whatever its orientation. --force is
  // needed because the tests call this repeatedly and shown.png stays in the folder.
  std::vector<std::string> args = {"render", name, name, "--at", "0", "-o", "shown.png", "--force", "--quiet"};
  if (ignoreOrientation) args.push_back("--ignore-orientation");
  const Outcome run = RunMirol(args, folder);
  // EXPECT and not ASSERT, since gtest's fatal checks work only in functions returning void. After
  // a failure the caller still gets a Picture, and its comparison may fail as well.
  EXPECT_EQ(run.status, 0) << run.err;
  Picture shown;
  EXPECT_EQ(DecodeRgbPng(ReadBytes(folder / "shown.png"), shown), "");
  return shown;
}

// A JPEG's APP1 and a PNG's eXIf chunk, in either byte order: the picture
// comes out as seen, whatever the orientation, and as stored when told to
// ignore it.
TEST(Inputs, ExifOrientationTurnsPicturesUpright) {
  ScratchFolder folder;
  const Picture seen = BlockPicture("ABC/DEF");
  for (const auto& layout : kStoredLayouts) {
    const Picture stored = BlockPicture(layout.stored);
    // Odd orientations are written big-endian and even ones little-endian, so both byte orders
    // meet upright as well as side-swapping layouts without running each orientation twice.
    const bool bigEndian = layout.orientation % 2 == 1;
    const std::vector<uint8_t> app1 = ExifWithOrientation(layout.orientation, bigEndian);
    SCOPED_TRACE("orientation " + std::to_string(layout.orientation));

    PngContent png;
    png.width = stored.width;
    png.height = stored.height;
    png.samples.assign(stored.rgb.begin(), stored.rgb.end());
    // The six bytes skipped are the "Exif" identifier with its two zero bytes, which belongs to
    // the JPEG segment.
    png.exif.assign(app1.begin() + 6, app1.end());  // an eXIf chunk holds the TIFF data alone
    WriteBytes(folder.path / "photo.png", EncodePng(png));
    // PNG is lossless, so turning the picture must give the seen pixels exactly, over the whole
    // area.
    EXPECT_TRUE(Near(AsShown(folder.path, "photo.png", false), seen, 0)) << "PNG";
    EXPECT_TRUE(Near(AsShown(folder.path, "photo.png", true), stored, 0)) << "PNG, ignored";

    JpegContent jpeg;
    jpeg.width = stored.width;
    jpeg.height = stored.height;
    jpeg.pixels = stored.rgb;
    jpeg.quality = 95;
    jpeg.app1 = app1;
    WriteBytes(folder.path / "photo.jpg", EncodeJpeg(jpeg));
    // JPEG changes the colours, above all near block edges, so just the block centres are
    // compared, with 16 levels of slack. That is still far less than the difference between any
    // two labels, so a wrong turn shows up.
    EXPECT_TRUE(Near(BlockCentres(AsShown(folder.path, "photo.jpg", false)), BlockCentres(seen), 16)) << "JPEG";
    EXPECT_TRUE(Near(BlockCentres(AsShown(folder.path, "photo.jpg", true)), BlockCentres(stored), 16))
        << "JPEG, ignored";
  }
}

// A phone photo on its side (orientation 6) pairs with an upright picture
// of the size it is seen at; without the turn the sizes differ.
TEST(Inputs, TurnedPhotoPairsWithAnUprightPicture) {
  ScratchFolder folder;
  // Stored at 16 x 24; orientation 6 makes it 24 x 16, the size of the "DEF/ABC" picture it is
  // paired with below.
  const Picture stored = BlockPicture("CF/BE/AD");
  JpegContent jpeg;
  jpeg.width = stored.width;
  jpeg.height = stored.height;
  jpeg.pixels = stored.rgb;
  jpeg.app1 = ExifWithOrientation(6, false);
  WriteBytes(folder.path / "phone.jpg", EncodeJpeg(jpeg));
  WriteBytes(folder.path / "upright.png", EncodeRgbPng(BlockPicture("DEF/ABC")));
  const Outcome run = RunMirol({"sheet", "phone.jpg", "upright.png", "-o", "sheet.png", "--quiet"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  // Taken as stored, the photo keeps its stored size and the upright
  // picture is fitted to it.
  const Outcome ignored = RunMirol({"render", "phone.jpg", "upright.png", "-o", "f_%d.png", "--ignore-orientation"}, folder.path);
  EXPECT_EQ(ignored.status, 0);
  // Without --quiet the summary appears on stderr, and it tells the frame size: 16x24 is the
  // stored size, where a turned photo would give 24x16. No --frames is given, so 25 is the tool's
  // default count.
  EXPECT_EQ(ignored.err, "mirol: wrote 25 frames, 16x24: f_0.png .. f_24.png\n");
}

// A picture of another size is fitted quietly in every mode: nothing but the
// tool's own line on stderr, and none with --quiet. A 64 x 4 strip fitted to
// 640 x 360 takes the scaler's two-tap path, which the libraries announce
// unless they are kept quiet.
TEST(Inputs, FittingAPictureOfAnotherSizeIsQuiet) {
  ScratchFolder folder;
  Picture wide{640, 360, std::vector<uint8_t>(640 * 360 * 3, 90)};
  Picture strip{64, 4, std::vector<uint8_t>(64 * 4 * 3, 200)};
  WriteBytes(folder.path / "wide.png", EncodeRgbPng(wide));
  WriteBytes(folder.path / "strip.png", EncodeRgbPng(strip));
  for (const char* fit : {"pad", "crop", "stretch"})
    for (const auto& [first, second] : {std::pair{"wide.png", "strip.png"}, std::pair{"strip.png", "wide.png"}}) {
      SCOPED_TRACE(std::string(fit) + " " + first + " " + second);
      const Outcome run = RunMirol({"render", first, second, "-o", "f_%d.png", "--frames", "2", "--fit", fit, "-q",
                                    "--force"},
                                   folder.path);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    }
}

// ---- CMYK JPEG ----

// Inks (C, M, Y, K) and the RGB they compose to, worked by hand from
// (255 - ink) * (255 - K) / 255, rounded.
const struct {
  // For {51, 102, 153, 51}, 255 - K is 204: red is 204 * 204 / 255 = 163.2, green 153 * 204 / 255
  // = 122.4 and blue 102 * 204 / 255 = 81.6, rounded to 163, 122 and 82.
  uint8_t ink[4];
  uint8_t rgb[3];
} kInks[] = {
    {{0, 0, 0, 0}, {255, 255, 255}},     {{255, 0, 0, 0}, {0, 255, 255}},  {{0, 255, 255, 0}, {255, 0, 0}},
    {{0, 0, 0, 128}, {127, 127, 127}},   {{51, 102, 153, 51}, {163, 122, 82}},
    {{0, 0, 0, 255}, {0, 0, 0}},
};

// Plain CMYK, Adobe's inverted CMYK and Adobe's inverted YCCK all come out
// as the same RGB: a row of 8 x 8 patches, one per ink.
TEST(Inputs, CmykJpegIsComposedToRgb) {
  ScratchFolder folder;
  const int32_t patches = static_cast<int32_t>(std::size(kInks));
  const struct {
    const char* name;
    bool adobe, ycck;
  } kinds[] = {{"plain CMYK", false, false}, {"Adobe CMYK", true, false}, {"Adobe YCCK", true, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    JpegContent jpeg;
    jpeg.width = patches * kBlock;
    jpeg.height = kBlock;
    jpeg.components = 4;
    jpeg.quality = 100;
    jpeg.adobe = kind.adobe;
    jpeg.ycck = kind.ycck;
    Picture expected{jpeg.width, jpeg.height, {}};
    for (int32_t y = 0; y < jpeg.height; ++y)
      for (int32_t x = 0; x < jpeg.width; ++x) {
        const auto& patch = kInks[x / kBlock];
        // Both Adobe kinds get inverted values, so an ink of 51 goes in as 204; the YCCK kind
        // differs from Adobe CMYK just in its ycck flag. The expected RGB is built from the plain
        // inks and so is the same for all three.
        for (uint8_t ink : patch.ink) jpeg.pixels.push_back(kind.adobe ? static_cast<uint8_t>(255 - ink) : ink);
        expected.rgb.insert(expected.rgb.end(), patch.rgb, patch.rgb + 3);
      }
    WriteBytes(folder.path / "print.jpg", EncodeJpeg(jpeg));
    // Even at quality 100 the coding rounds, hence the tolerance of 3 at the patch centres.
    EXPECT_TRUE(Near(BlockCentres(AsShown(folder.path, "print.jpg", false)), BlockCentres(expected), 3));
  }
}

// A picture of side 16385, small as a file: one row of gray (or a JPEG strip).
std::vector<uint8_t> GrayPng(int32_t width, int32_t height) {
  PngContent content;
  content.width = width;
  content.height = height;
  content.colorType = PNG_COLOR_TYPE_GRAY;
  // The cast comes before the multiplication, so the pixel count is computed in size_t and not in
  // 32-bit int.
  content.samples.assign(static_cast<size_t>(width) * height, 128);
  return EncodePng(content);
}

// Gives each test its own scratch folder, filled with a few good pictures and with files that are
// cut, corrupt, oversized, empty or not pictures at all. The tests name these files in their
// command lines, so renaming one here changes what a case checks.
struct BadInputs : ::testing::Test {
  ScratchFolder folder;
  void SetUp() override {
    std::mt19937 rng(3);
    // Random pixels hardly compress, so the pixel data makes up most of the PNG and the middle of
    // the file, where it is cut or altered below, lies inside that data.
    Picture a{37, 23, std::vector<uint8_t>(37 * 23 * 3)};
    for (auto& b : a.rgb) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> png = EncodeRgbPng(a);
    const std::vector<uint8_t> jpeg = EncodeJpeg(37, 23, 3, a.rgb, 90);
    WriteBytes(folder.path / "a.png", png);
    // The same bytes under a second name: a valid pair of equal size, so that a failing case fails
    // for the reason it is meant to show.
    WriteBytes(folder.path / "b.png", png);
    WriteBytes(folder.path / "a.jpg", jpeg);
    WriteBytes(folder.path / "narrow.png", GrayPng(36, 23));
    // One pixel over the largest side of 16384; the other side is kept tiny so that the size limit
    // is reached with little data. tall.jpg does the same for the height.
    WriteBytes(folder.path / "wide.png", GrayPng(16385, 1));
    std::vector<uint8_t> gray(8 * 16385, 100);
    WriteBytes(folder.path / "tall.jpg", EncodeJpeg(8, 16385, 1, gray, 50));
    WriteBytes(folder.path / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    WriteBytes(folder.path / "empty.png", {});
    WriteBytes(folder.path / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    WriteBytes(folder.path / "cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    std::vector<uint8_t> corruptPng = png;
    corruptPng[png.size() / 2] ^= 0x5A;  // inside the pixel data: its checksum no longer holds
    WriteBytes(folder.path / "corrupt.png", corruptPng);
    std::vector<uint8_t> corruptJpeg = jpeg;
    for (size_t i = 0; i + 1 < corruptJpeg.size(); ++i)
      if (corruptJpeg[i] == 0xFF && corruptJpeg[i + 1] == 0xC0) {  // the frame header
        // The marker takes 2 bytes and the segment length 2 more, so the precision is at offset 4.
        // The rest of the header stays as encoded.
        corruptJpeg[i + 4] = 12;  // a sample precision baseline JPEG cannot have
        break;
      }
    WriteBytes(folder.path / "corrupt.jpg", corruptJpeg);
    // A folder with a picture's name: it exists and has the right extension, so it has to be
    // refused for what it is.
    fs::create_directory(folder.path / "folder.png");
    fs::create_directory(folder.path / "out");
    // This is the second frame of the pattern out/kept_%d.png. kept_0.png does not exist, so a
    // tool that checked each name just before writing it would leave frame 0 behind before it
    // failed.
    WriteBytes(folder.path / "out/kept_1.png", {'o', 'l', 'd'});
  }
};

TEST_F(BadInputs, FailWithOneLineTheRightStatusAndNothingWritten) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of the one line after "mirol: "
  } cases[] = {
      // Failures: the files.
      {{"render", "missing.png", "b.png", "-o", "out/f_%d.png"}, 1, "missing.png: cannot read (No such file or directory)"},
      {{"render", "folder.png", "b.png", "-o", "out/f_%d.png"}, 1, "folder.png: is a folder, not an image"},
      {{"render", "a.png", "notes.txt", "-o", "out/f_%d.png"}, 1, "notes.txt: not a PNG or JPEG image"},
      {{"render", "empty.png", "b.png", "-o", "out/f_%d.png"}, 1, "empty.png: empty file"},
      {{"render", "cut.png", "b.png", "-o", "out/f_%d.png"}, 1, "cut.png: truncated PNG (the file ends early)"},
      {{"render", "a.png", "corrupt.png", "-o", "out/f_%d.png"}, 1, "corrupt.png: corrupt PNG ("},
      {{"render", "cut.jpg", "b.png", "-o", "out/f_%d.png"}, 1, "cut.jpg: truncated JPEG (the file ends early)"},
      {{"render", "corrupt.jpg", "a.jpg", "-o", "out/f_%d.png"}, 1, "corrupt.jpg: corrupt JPEG ("},
      {{"render", "wide.png", "wide.png", "-o", "out/f_%d.png"}, 1,
       "wide.png: picture is 16385x1 pixels; the largest side allowed is 16384"},
      {{"sheet", "tall.jpg", "tall.jpg", "-o", "out/s.png"}, 1,
       "tall.jpg: picture is 8x16385 pixels; the largest side allowed is 16384"},
      {{"render", "a.png", "b.png", "-o", "nowhere/f_%d.png"}, 1, "nowhere/f_0.png: folder nowhere does not exist"},
      {{"sheet", "a.png", "b.png", "-o", "nowhere/s.png"}, 1, "nowhere/s.png: folder nowhere does not exist"},
      {{"render", "a.png", "b.png", "-o", "out/kept_%d.png"}, 1,
       "out/kept_1.png: already exists (use --force to replace it)"},
      {{"sheet", "-o", "out/s.png", "--frames", "60", "--columns", "1"}, 1, "a sheet of 60 frames in 1 columns would be"},
      // Usage errors.
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--frames", "1"}, 2, "--frames must be a whole number from 2"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--frames", "ten"}, 2, "--frames must be a whole number from 2"},
      {{"render", "a.png", "b.png", "-o", "out/frame.png"}, 2, "pattern 'out/frame.png': it holds no frame-number conversion"},
      {{"render", "a.png", "b.png", "-o", "out/%d_%d.png"}, 2, "pattern 'out/%d_%d.png': it holds more than one conversion"},
      {{"render", "a.png", "b.png", "-o", "out/%s.png"}, 2, "pattern 'out/%s.png': '%s' is not an integer conversion"},
      {{"render", "a.png", "b.png", "-o", "out/%5.2f.png"}, 2, "pattern 'out/%5.2f.png': '%5.2f' is not an integer conversion"},
      {{"render", "a.png", "b.png", "-o", "out/%n.png"}, 2, "pattern 'out/%n.png': '%n' is not an integer conversion"},
      {{"render", "a.png", "b.png", "-o", "out/%*d.png"}, 2, "pattern 'out/%*d.png': a '*' width"},
      {{"render", "a.png", "b.png"}, 2, "say where the frames go with -o PATTERN"},
      {{"render", "a.png", "-o", "out/f_%d.png"}, 2, "give both FIRST and SECOND"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--corner", "middle"}, 2, "--corner must be top-left"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--jobs", "0"}, 2, "--jobs must be a whole number from 1"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--colour", "red"}, 2, "unknown option '--colour'"},
      {{"info", "--reverse"}, 2, "unknown option '--reverse'"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.jpg"}, 2, "'out/f_%d.jpg' does not end in .png; the output is written as PNG"},
      {{"sheet", "a.png", "b.png", "-o", "out/s.jpeg"}, 2, "'out/s.jpeg' does not end in .png"},
      {{"render", "a.png", "b.png", "--at", "0.5", "-o", "out/f"}, 2, "'out/f' does not end in .png"},
      {{"render", "a.png", "b.png", "--at", "1.5", "-o", "out/f.png"}, 2, "--at must be a number from 0 to 1, not '1.5'"},
      {{"render", "a.png", "b.png", "--at", "half", "-o", "out/f.png"}, 2, "--at must be a number from 0 to 1, not 'half'"},
      {{"render", "a.png", "b.png", "--at", "nan", "-o", "out/f.png"}, 2, "--at must be a number from 0 to 1, not 'nan'"},
      {{"render", "a.png", "b.png", "--at", "-0.1", "-o", "out/f.png"}, 2, "--at must be a number from 0 to 1"},
      {{"render", "a.png", "b.png", "--at", "0.5", "--frames", "3", "-o", "out/f.png"}, 2,
       "--at renders one frame; leave out --frames"},
      {{"sheet", "a.png", "b.png", "-o", "out/s.png", "--png-compression", "max"}, 2,
       "--png-compression must be fast, default or best, not 'max'"},
      {{"render", "a.png", "b.png", "--at", "0.5", "-o", "out/kept_1.png"}, 1,
       "out/kept_1.png: already exists (use --force to replace it)"},
      {{"render", "a.png", "b.png", "--at", "0.5", "-o", "nowhere/f.png"}, 1, "nowhere/f.png: folder nowhere does not exist"},
  };
  // Taken once, before the first case: all cases share the folder, so a file left behind by one
  // fails that case and the ones after it.
  const std::set<std::string> before = folder.Names();
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome run = RunMirol(c.args, folder.path);
    // The checks in this loop are EXPECTs, so a failing case does not keep the rest from running;
    // the trace holds its full command line.
    EXPECT_EQ(run.status, c.status);
    // With position 0, rfind can match only at the start, so this is a prefix test. The part after
    // the prefix, such as libpng's own reason for a corrupt file, is left open.
    EXPECT_EQ(run.err.rfind("mirol: " + c.message, 0), 0u) << run.err;
    // Exactly one newline: a silent failure is rejected just like a second line of output.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.Names(), before);
  }
  // The name checks above would not notice new content under an old name, so the bytes are
  // compared too.
  EXPECT_EQ(ReadBytes(folder.path / "out/kept_1.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Three frames are numbered 0 to 2, so the existing kept_1.png is the middle one.
TEST_F(BadInputs, ForceReplacesAnExistingFrame) {
  const Outcome run = RunMirol({"render", "a.png", "b.png", "-o", "out/kept_%d.png", "--frames", "3", "--force"}, folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  Picture frame;
  // The old content was the three letters "old", which do not decode as PNG; success here, with
  // a.png's width of 37, shows that the file was really replaced.
  EXPECT_EQ(DecodeRgbPng(ReadBytes(folder.path / "out/kept_1.png"), frame), "");
  EXPECT_EQ(frame.width, 37);
}

}  // namespace
