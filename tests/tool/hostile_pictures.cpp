/*
 * Builds broken or costly PNG and JPEG files in memory and hands them back as byte vectors. The
 * PNG builders assemble chunks through PutChunk, which adds length and checksum, around payloads
 * compressed by Deflate; the metadata one starts from a properly encoded picture and inserts
 * chunks before its pixel data. The many-scan JPEG is written by libjpeg from a custom scan
 * script, while the lying JPEG is an encoded 16 x 16 picture with its size patched. Errors from
 * zlib here, or from libjpeg during the many-scan write, come out as std::runtime_error.
 */
#include "hostile_pictures.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <zlib.h>

#include "pictures_io.h"

namespace tool_test {

namespace {

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG checksum covers the type and the data but not the length, so start is taken after the
// length is written. Exactly four characters of type are copied.
void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBig32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  // compressBound gives the worst-case size; compress2 then overwrites size with the real length,
  // and the resize drops the rest.
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress");
  out.resize(size);
  return out;
}

// The PNG's chunks from IHDR on, split at IDAT so that others can go before.
struct PngParts {
  std::vector<uint8_t> head, tail;  // signature and IHDR; IDAT and IEND
};

PngParts SplitPng(const std::vector<uint8_t>& png) {
  size_t at = 8;
  while (at + 8 <= png.size() && std::memcmp(&png[at + 4], "IDAT", 4) != 0) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    // Length, type and checksum take 4 bytes each, hence 12 beside the data: a 13-byte IHDR moves
    // at from 8 to 33.
    at += 12 + length;
  }
  return {std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at)),
          std::vector<uint8_t>(png.begin() + static_cast<std::ptrdiff_t>(at), png.end())};
}

struct JpegTrap {
  // Has to stay the first member: JpegTrapExit receives a pointer to the manager and casts it to
  // the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process; the jump
// brings control back to the setjmp instead.
void JpegTrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegTrap*>(cinfo->err)->jump, 1); }

}  // namespace

std::vector<uint8_t> MetadataBombPng(int chunks, uint32_t inflatedBytes) {
  Picture small{8, 8, std::vector<uint8_t>(8 * 8 * 3, 90)};
  const PngParts parts = SplitPng(EncodeRgbPng(small));
  const std::vector<uint8_t> zeros = Deflate(std::vector<uint8_t>(inflatedBytes, 0));
  std::vector<uint8_t> png = parts.head;
  // A keyword, its terminating zero, the compression method (0), the data.
  auto keyed = [&](const char* keyword) {
    std::vector<uint8_t> data(keyword, keyword + std::strlen(keyword) + 1);
    data.push_back(0);
    data.insert(data.end(), zeros.begin(), zeros.end());
    return data;
  };
  PutChunk(png, "iCCP", keyed("profile"));
  const std::vector<uint8_t> text = keyed("Comment");
  for (int i = 0; i < chunks; ++i) PutChunk(png, "zTXt", text);
  for (int i = 0; i < chunks; ++i) PutChunk(png, "quAk", zeros);  // an ancillary chunk nobody knows
  png.insert(png.end(), parts.tail.begin(), parts.tail.end());
  return png;
}

std::vector<uint8_t> ManyScansJpeg(int32_t side, int acCoefficients) {
  std::vector<jpeg_scan_info> script;
  auto refine = [&](int from, int to) {
    // The first scan sends the coefficients without their low 9 bits (Ah 0, Al 9); the loop then
    // adds one bit per scan, (9,8) down to (1,0).
    script.push_back({1, {0, 0, 0, 0}, from, to, 0, 9});
    for (int ah = 9; ah >= 1; --ah) script.push_back({1, {0, 0, 0, 0}, from, to, ah, ah - 1});
  };
  refine(0, 0);
  for (int k = 1; k <= acCoefficients; ++k) refine(k, k);

  jpeg_compress_struct cinfo;
  JpegTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JpegTrapExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) throw std::runtime_error("libjpeg could not write the many-scan picture");
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(side);
  cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  // libjpeg keeps this pointer, so script must not grow or go away before the compression is
  // finished.
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(side), 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The memory destination allocates buffer with malloc and leaves it to the caller, so it is
  // copied here and then freed.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> LyingHeaderPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBig32(ihdr, width);
  PutBig32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  PutChunk(png, "IHDR", ihdr);
  // The first rows, all zero, and then nothing.
  std::vector<uint8_t> rows = Deflate(std::vector<uint8_t>(size_t{width} * 3 + 1, 0));
  rows.resize(rows.size() - 4);  // no stream end, no checksum
  // The checksum is computed over the shortened data, so the chunk itself is well formed and just
  // the zlib stream inside it is cut.
  PutChunk(png, "IDAT", rows);
  return png;
}

std::vector<uint8_t> LyingHeaderJpeg(uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = EncodeJpeg(16, 16, 1, std::vector<uint8_t>(16 * 16, 128), 75);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the frame header: length, precision, height, width
      // High byte first: 16384 is 0x4000 and is stored as 0x40, 0x00.
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return jpeg;
}

}  // namespace tool_test
