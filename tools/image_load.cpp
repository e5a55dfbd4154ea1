#include "image_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

std::string TooLarge(uint64_t width, uint64_t height) {
  return "picture is " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels; the largest side allowed is " + std::to_string(kMaxPictureSide);
}

// ---- PNG ----

// Everything a PNG decode fills in, kept outside the function that calls
// setjmp so that a longjmp out of libpng skips no destructor.
struct PngDecode {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool truncated = false;
  char message[256] = {};
  std::string failure;  // set by the decoder itself (size, memory)
  uint32_t width = 0, height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA) after the transforms
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> exif;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
  if (length > d->size - d->at) {
    d->truncated = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, d->data + d->at, length);
  d->at += length;
}

void PngError(png_structp png, png_const_charp message) {
  auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}  // ancillary trouble is not the user's concern

// Every chunk but the pixels (IHDR, PLTE, IDAT) and the transparency (tRNS)
// goes libpng's way for chunks it does not know: held whole only up to
// kMostPngChunkBytes (a longer one is skipped), never inflated, never kept,
// and handed to this function, which keeps the EXIF block alone. (libpng's
// own eXIf reading would allocate whatever length the file claims.)
int TakePngChunk(png_structp png, png_unknown_chunkp chunk) {
  auto* d = static_cast<PngDecode*>(png_get_user_chunk_ptr(png));
  if (std::memcmp(chunk->name, "eXIf", 4) == 0 && d->exif.empty() && chunk->data != nullptr)
    d->exif.assign(chunk->data, chunk->data + chunk->size);
  return 1;  // handled: libpng keeps nothing of it
}

void SkipUnusedPngChunks(png_structp png, PngDecode& d) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  static const png_byte kKnownButUnread[] =
      "bKGD\0cHRM\0cICP\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "sTER\0tEXt\0tIME\0zTXt\0acTL\0fcTL\0fdAT\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kKnownButUnread,
                              static_cast<int>(sizeof kKnownButUnread / 5));
  png_set_read_user_chunk_fn(png, &d, TakePngChunk);
  png_set_chunk_malloc_max(png, kMostPngChunkBytes);
}

// Deflate packs at most 1032 bytes into one (a 258-byte match in two bits),
// so a file that declares more rows than its bytes could ever hold is cut
// short, and is refused before its pixels are allocated.
constexpr uint64_t kMostDeflateRatio = 1032;

bool DecodePng(PngDecode& d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, PngError, PngWarning);
  if (png == nullptr) {
    d.failure = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    d.failure = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &d, PngRead);
  SkipUnusedPngChunks(png, d);
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  if (d.width > static_cast<uint32_t>(kMaxPictureSide) || d.height > static_cast<uint32_t>(kMaxPictureSide)) {
    d.failure = TooLarge(d.width, d.height);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const uint64_t storedBytes = uint64_t{d.height} * (uint64_t{png_get_rowbytes(png, info)} + 1);  // a filter byte a row
  if (storedBytes / kMostDeflateRatio > d.size) {
    d.failure = "truncated PNG (far too little data for a " + std::to_string(d.width) + "x" +
                std::to_string(d.height) + " picture)";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Whatever the file holds, libpng hands over 8-bit RGB or RGBA rows.
  png_set_expand(png);  // palette to RGB, low-bit gray to 8 bits, transparency chunk to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  d.channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if ((d.channels != 3 && d.channels != 4) || rowBytes != size_t{d.width} * static_cast<size_t>(d.channels)) {
    d.failure = "unsupported PNG layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  try {
    d.pixels.resize(rowBytes * d.height);
    d.rows.resize(d.height);
  } catch (const std::bad_alloc&) {
    d.failure = "out of memory";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (uint32_t y = 0; y < d.height; ++y) d.rows[y] = d.pixels.data() + rowBytes * y;
  png_read_image(png, d.rows.data());
  png_read_end(png, info);  // a file cut after the pixels is still a truncated file
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Alpha over black, rounded to nearest: value * alpha / 255.
uint8_t OverBlack(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((unsigned{value} * alpha + 127) / 255);
}

LoadResult LoadPng(const uint8_t* data, size_t size) {
  LoadResult result;
  PngDecode d;
  d.data = data;
  d.size = size;
  if (!DecodePng(d)) {
    if (!d.failure.empty()) result.error = d.failure;
    else if (d.truncated) result.error = "truncated PNG (the file ends early)";
    else result.error = std::string("corrupt PNG (") + d.message + ")";
    return result;
  }
  Image& image = result.image;
  image.width = static_cast<int32_t>(d.width);
  image.height = static_cast<int32_t>(d.height);
  result.exif = std::move(d.exif);
  if (d.channels == 3) {
    image.rgb = std::move(d.pixels);
    return result;
  }
  // In place: pixel i moves from 4 i to 3 i, never over a pixel still to read.
  const size_t pixels = size_t{d.width} * d.height;
  uint8_t* rgba = d.pixels.data();
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = rgba + i * 4;
    const uint8_t alpha = p[3];
    const uint8_t r = OverBlack(p[0], alpha), g = OverBlack(p[1], alpha), b = OverBlack(p[2], alpha);
    rgba[i * 3] = r;
    rgba[i * 3 + 1] = g;
    rgba[i * 3 + 2] = b;
  }
  d.pixels.resize(pixels * 3);
  image.rgb = std::move(d.pixels);
  return result;
}

// ---- JPEG ----

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  bool tooManyScans;
  bool tooMuchWork;
  uint64_t workAllowed;  // pixel passes: see CountScans
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  f->truncated = cinfo->err->msg_code == JWRN_JPEG_EOF;
  (*cinfo->err->format_message)(cinfo, f->message);
  std::longjmp(f->jump, 1);
}

// Each scan of a progressive picture is a pass over all its blocks, and a
// scan of nothing but end-of-block runs takes a few bytes, so a small file
// can ask for many passes over a large picture. The work is bounded twice:
// by the number of scans (usual progressive pictures have about ten), and by
// the pixels passed over, scans times pixels, counted as each row of blocks
// is read, against what the file's data can account for (JpegWorkAllowed).
// libjpeg calls this for every row of blocks it reads.
void CountScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  if (d->input_scan_number > kMostJpegScans) {
    f->tooManyScans = true;
    std::longjmp(f->jump, 1);
  }
  if (d->input_scan_number < 1 || d->total_iMCU_rows == 0) return;
  const uint64_t pixels = uint64_t{d->image_width} * d->image_height;
  const uint64_t rowsRead = std::min<uint64_t>(d->input_iMCU_row, d->total_iMCU_rows);
  const uint64_t passed = (uint64_t(d->input_scan_number) - 1) * pixels + pixels * rowsRead / d->total_iMCU_rows;
  if (passed <= f->workAllowed) return;
  f->tooMuchWork = true;
  std::longjmp(f->jump, 1);
}

// The pixel passes a JPEG picture of `size` bytes may take beyond its first:
// kMostJpegWork, or more for a file with more data.
uint64_t JpegWorkAllowed(size_t size) { return std::max(kMostJpegWork, kJpegWorkPerByte * uint64_t{size}); }

// A Huffman-coded scan spends at least one bit on every block it covers,
// and the first scan covers every block of some component; a file shorter
// than that is cut short. (Arithmetic coding has no such floor.)
bool JpegTooShort(const jpeg_decompress_struct& cinfo, size_t size) {
  if (cinfo.arith_code) return false;
  uint64_t fewest = UINT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c)
    fewest = std::min(fewest, uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks);
  return fewest / 8 > size;
}

// libjpeg only warns about corrupt or missing data and fills the gap with
// gray; a picture with a gap is refused instead.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);
}

struct JpegDecode {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string failure;
  Image image;
  std::vector<uint8_t> exif;
  std::vector<uint8_t> cmykRow;
};

// One CMYK row to RGB: each colour is what its ink and the black leave of
// full intensity, (255 - ink) * (255 - K) / 255, rounded to nearest. Adobe's
// files store every sample inverted (255 - ink), so there the stored values
// are the complements already.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned left = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<uint8_t>((left * k + 127) / 255);
    }
  }
}

bool DecodeJpeg(JpegDecode& d, JpegFailure& failure) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFail;
  failure.manager.emit_message = JpegMessage;
  failure.truncated = false;
  failure.tooManyScans = false;
  failure.tooMuchWork = false;
  failure.workAllowed = UINT64_MAX;  // until the header gives the size
  failure.message[0] = '\0';
  jpeg_progress_mgr progress{};
  progress.progress_monitor = CountScans;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, d.data, static_cast<unsigned long>(d.size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      d.exif.assign(m->data, m->data + m->data_length);
      break;
    }
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxPictureSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kMaxPictureSide)) {
    d.failure = TooLarge(cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The first pass over the pixels is what any picture of this size costs.
  failure.workAllowed = uint64_t{cinfo.image_width} * cinfo.image_height + JpegWorkAllowed(d.size);
  if (JpegTooShort(cinfo, d.size)) {
    d.failure = "truncated JPEG (far too little data for a " + std::to_string(cinfo.image_width) + "x" +
                std::to_string(cinfo.image_height) + " picture)";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != (cmyk ? 4 : 3)) {
    d.failure = "unsupported JPEG layout";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  try {
    d.image = Image(static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height));
    if (cmyk) d.cmykRow.resize(size_t{cinfo.output_width} * 4);
  } catch (const std::bad_alloc&) {
    d.failure = "out of memory";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* rgb = d.image.at(0, static_cast<int32_t>(cinfo.output_scanline));
    JSAMPROW row = cmyk ? d.cmykRow.data() : rgb;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) CmykRowToRgb(row, rgb, cinfo.output_width, cinfo.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

LoadResult LoadJpeg(const uint8_t* data, size_t size) {
  LoadResult result;
  JpegDecode d;
  d.data = data;
  d.size = size;
  JpegFailure failure;
  if (!DecodeJpeg(d, failure)) {
    if (!d.failure.empty()) result.error = d.failure;
    else if (failure.tooManyScans)
      result.error = "JPEG picture of more than " + std::to_string(kMostJpegScans) + " scans refused (too costly to decode)";
    else if (failure.tooMuchWork)
      result.error = "JPEG picture refused: its scans pass over its pixels more often than its data accounts for "
                     "(too costly to decode)";
    else if (failure.truncated) result.error = "truncated JPEG (the file ends early)";
    else result.error = std::string("corrupt JPEG (") + failure.message + ")";
    return result;
  }
  result.image = std::move(d.image);
  result.exif = std::move(d.exif);
  return result;
}

}  // namespace

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, kPngSignature, 8) == 0; }
bool IsJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::string ReadError() { return std::string("cannot read (") + std::strerror(errno) + ")"; }

std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Reads into bytes until the end or until it holds limit bytes.
bool ReadUpTo(int fd, std::vector<uint8_t>& bytes, size_t limit, std::string& error) {
  uint8_t chunk[1 << 16];
  while (bytes.size() < limit) {
    const ssize_t got = read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ReadError();
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return true;
}

LoadResult ReadAndDecode(int fd, const struct stat& st) {
  LoadResult result;
  if (S_ISDIR(st.st_mode)) {
    result.error = "is a folder, not an image";
    return result;
  }
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMostFileBytes) {
    result.error = "file of " + MiB(static_cast<uint64_t>(st.st_size)) + "; the largest picture file read is " +
                   MiB(kMostFileBytes);
    return result;
  }
  std::vector<uint8_t> bytes;
  // The signature decides first, so an endless stream of anything else
  // (/dev/zero) is refused after its first bytes.
  if (!ReadUpTo(fd, bytes, 8, result.error)) return result;
  if (!IsPng(bytes.data(), bytes.size()) && !IsJpeg(bytes.data(), bytes.size()))
    return LoadImageMemory(bytes.data(), bytes.size());
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  if (!ReadUpTo(fd, bytes, kMostFileBytes + 1, result.error)) return result;
  if (bytes.size() > kMostFileBytes) {
    result.error = "more than " + MiB(kMostFileBytes) + " of data; the largest picture file read is " +
                   MiB(kMostFileBytes);
    return result;
  }
  return LoadImageMemory(bytes.data(), bytes.size());
}

}  // namespace

LoadResult LoadImageMemory(const uint8_t* data, size_t size) {
  try {
    if (IsPng(data, size)) return LoadPng(data, size);
    if (IsJpeg(data, size)) return LoadJpeg(data, size);
  } catch (const std::bad_alloc&) {
    LoadResult result;
    result.error = "out of memory";
    return result;
  }
  LoadResult result;
  result.error = size == 0 ? "empty file" : "not a PNG or JPEG image";
  return result;
}

LoadResult LoadImageFile(const std::string& path) {
  LoadResult result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = ReadError();
    return result;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result.error = ReadError();
  } else {
    try {
      result = ReadAndDecode(fd, st);
    } catch (const std::bad_alloc&) {
      result = LoadResult{};
      result.error = "out of memory";
    }
  }
  close(fd);
  return result;
}
