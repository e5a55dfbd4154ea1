/*
 * Builds PNG and JPEG files and Exif blocks in memory for the tests, and reads RGB pictures back
 * out of such files. PNGs are written through libpng but read by hand with zlib: one shared step
 * checks the chunks and inflates the rows, and then either the encoding choices are looked up in
 * them or the row filters are undone to get pixels. The PNG readers report trouble as text, an
 * empty string meaning success, while the libpng, libjpeg and libexif paths throw
 * std::runtime_error. Both picture libraries leave a failed call by longjmp, so a jump point is
 * set before any picture data is handed over.
 */
#include "pictures_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <zlib.h>

namespace tool_test {

namespace {

uint32_t Big32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// PNG's predictor from left (a), above (b) and above-left (c): whichever lies nearest to a + b -
// c. Ties must go to a, then b, or decoding drifts from the encoder. For a=10, b=20, c=15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

namespace {

// Checks the chunks of an 8-bit RGB, non-interlaced PNG and inflates its
// pixel data: each row a filter byte, then the row's filtered bytes.
std::string InflatePng(const std::vector<uint8_t>& file, Picture& picture, std::vector<uint8_t>& compressed,
                       std::vector<uint8_t>& raw) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "no PNG signature";
  bool header = false, end = false;
  for (size_t at = 8; at < file.size() && !end;) {
    if (file.size() - at < 12) return "chunk cut short";
    const uint32_t length = Big32(&file[at]);
    // The check above guarantees at least 12 bytes here (length, type and CRC fields), so this
    // subtraction cannot wrap; adding length to at + 12 is only done once it is known to fit.
    if (length > file.size() - at - 12) return "chunk longer than the file";
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* data = &file[at + 8];
    // A chunk's CRC covers its four type bytes and its data, but not the length field.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[at + 4], length + 4));
    if (crc != Big32(data + length)) return type + " CRC mismatch";
    if (type == "IHDR") {
      if (length != 13) return "bad IHDR";
      picture.width = static_cast<int32_t>(Big32(data));
      picture.height = static_cast<int32_t>(Big32(data + 4));
      if (data[8] != 8 || data[9] != 2 || data[12] != 0) return "not 8-bit RGB non-interlaced";
      header = true;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
      // joined before inflating.
      compressed.insert(compressed.end(), data, data + length);
    } else if (type == "IEND") {
      end = true;
    }
    at += 12 + length;
  }
  if (!header || !end) return "no IHDR or IEND";
  // One filter byte precedes each row: a 37 x 23 picture needs (37 * 3 + 1) * 23 = 2576 bytes.
  raw.assign((static_cast<size_t>(picture.width) * 3 + 1) * static_cast<size_t>(picture.height), 0);
  uLongf rawSize = raw.size();
  // rawSize goes in as the room available and comes back as the bytes produced, so a stream that
  // is too long fails in uncompress and one that is too short fails the comparison.
  if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK || rawSize != raw.size())
    return "pixel data does not inflate to the picture's size";
  return "";
}

}  // namespace

// Leaves encoding untouched on failure. The filters are collected from the first byte of each
// inflated row, without undoing them.
std::string InspectPng(const std::vector<uint8_t>& file, PngEncoding& encoding) {
  Picture picture;
  std::vector<uint8_t> compressed, raw;
  const std::string why = InflatePng(file, picture, compressed, raw);
  if (!why.empty()) return why;
  if (compressed.size() < 2) return "no zlib header";
  // The top two bits of the second zlib header byte hold a coarse level from 0 to 3, not the exact
  // one the encoder was given: 0x9C gives 2.
  encoding.zlibLevel = compressed[1] >> 6;
  encoding.rowFilters.clear();
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int32_t y = 0; y < picture.height; ++y) encoding.rowFilters.insert(raw[y * (stride + 1)]);
  return "";
}

std::string DecodeRgbPng(const std::vector<uint8_t>& file, Picture& picture) {
  std::vector<uint8_t> compressed, raw;
  const std::string why = InflatePng(file, picture, compressed, raw);
  if (!why.empty()) return why;
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  picture.rgb.assign(stride * static_cast<size_t>(picture.height), 0);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &picture.rgb[y * stride];
    const uint8_t* up = y > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours come from out, not in, since filters predict from bytes already restored; the
      // left one is 3 bytes back, the same channel of the previous pixel. Outside the picture they
      // count as 0.
      const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int predicted;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: return "unknown row filter " + std::to_string(filter);
      }
      // The sum wraps modulo 256 as the format requires: 250 + 10 is stored as 4.
      out[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  return "";
}

namespace {

// libpng's write callback: the io pointer is the output vector handed to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Samples per pixel; a palette picture has one, the index.
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

}  // namespace

// Expects samples row by row, channels interleaved, at least width * channels * height of them;
// the count is not checked.
std::vector<uint8_t> EncodePng(const PngContent& content) {
  std::vector<uint8_t> out;
  // Packs each row by hand: MSB-first below 8 bits, big-endian at 16.
  const int channels = ChannelsOf(content.colorType);
  const size_t samplesPerRow = static_cast<size_t>(content.width) * channels;
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(content.height));
  for (int32_t y = 0; y < content.height; ++y) {
    std::vector<uint8_t>& row = rows[y];
    // Rounds up to whole bytes, so ten 1-bit samples take 2. The zero fill matters because narrow
    // samples are ORed in.
    row.assign((samplesPerRow * content.bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < samplesPerRow; ++i) {
      const uint16_t v = content.samples[y * samplesPerRow + i];
      if (content.bitDepth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else if (content.bitDepth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * content.bitDepth;
        // At depth 2, sample 1 starts at bit 2 and shifts left by 8 - 2 - 2 = 4, so a value of 3
        // becomes 0x30. A value wider than the bit depth would spill into its neighbour.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - content.bitDepth - bit % 8));
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng could not write the test picture");
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(content.width), static_cast<png_uint_32>(content.height), content.bitDepth,
               content.colorType, content.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (!content.palette.empty())
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(content.palette.data()),
                 static_cast<int>(content.palette.size() / 3));
  if (!content.transparency.empty())
    png_set_tRNS(png, info, content.transparency.data(), static_cast<int>(content.transparency.size()), nullptr);
  if (!content.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(content.exif.size()), const_cast<uint8_t*>(content.exif.data()));
  png_write_info(png, info);
  // Takes all the rows at once because Adam7 goes over the picture in several passes.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Sets only size and samples, so it relies on PngContent's defaults meaning 8-bit RGB.
std::vector<uint8_t> EncodeRgbPng(const Picture& picture) {
  PngContent content;
  content.width = picture.width;
  content.height = picture.height;
  content.samples.assign(picture.rgb.begin(), picture.rgb.end());
  return EncodePng(content);
}

namespace {

// manager must stay the first member: libjpeg only knows its address, and the exit handler casts
// that back to the whole struct.
struct JpegTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; the 1 makes setjmp take its failure branch.
void JpegTrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegTrap*>(cinfo->err)->jump, 1); }

}  // namespace

std::vector<uint8_t> EncodeJpeg(const JpegContent& content) {
  jpeg_compress_struct cinfo;
  JpegTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JpegTrapExit;
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and grow it as needed,
  // hence the free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.jump)) throw std::runtime_error("libjpeg could not write the test picture");
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(content.width);
  cinfo.image_height = static_cast<JDIMENSION>(content.height);
  const int components = content.components;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Derives its settings from in_color_space, so that must be set first.
  jpeg_set_defaults(&cinfo);
  if (components == 4) {
    jpeg_set_colorspace(&cinfo, content.ycck ? JCS_YCCK : JCS_CMYK);
    // Must follow jpeg_set_colorspace, which turns the Adobe marker on for four-component files.
    cinfo.write_Adobe_marker = content.adobe ? TRUE : FALSE;
  }
  jpeg_set_quality(&cinfo, content.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are accepted only between jpeg_start_compress and the first scanline.
  if (!content.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, content.app1.data(), static_cast<unsigned>(content.app1.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&content.pixels[static_cast<size_t>(cinfo.next_scanline) * content.width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // buffer and size are final only after jpeg_finish_compress has flushed the last bytes.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int components, const std::vector<uint8_t>& pixels,
                                int quality) {
  JpegContent content;
  content.width = width;
  content.height = height;
  content.components = components;
  content.pixels = pixels;
  content.quality = quality;
  return EncodeJpeg(content);
}

// The orientation is not range-checked, so a test can also ask for a value outside 1 to 8.
std::vector<uint8_t> ExifWithOrientation(int orientation, bool bigEndian) {
  ExifData* data = exif_data_new();
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  const ExifByteOrder order = bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
  exif_data_set_byte_order(data, order);
  ExifEntry* entry = exif_entry_new();
  // The entry has to belong to an IFD before it is initialized: libexif takes the byte order from
  // the parent and allocates nothing without one.
  exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  // The value is stored as raw bytes, so it must use the same order as the block around it.
  exif_set_short(entry->data, order, static_cast<ExifShort>(orientation));
  // The IFD holds its own reference; this drops only the local one.
  exif_entry_unref(entry);
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  exif_data_unref(data);
  if (bytes == nullptr) throw std::runtime_error("libexif could not write the test block");
  std::vector<uint8_t> out(bytes, bytes + size);
  std::free(bytes);
  return out;
}

Picture DecodeJpeg(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo;
  JpegTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JpegTrapExit;
  Picture picture;
  if (setjmp(trap.jump)) throw std::runtime_error("libjpeg could not read the test picture");
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which picks a default, and before jpeg_start_decompress,
  // which acts on it. Grayscale files thus also fill three bytes a pixel, as the row arithmetic
  // below assumes.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  picture.width = static_cast<int32_t>(cinfo.output_width);
  picture.height = static_cast<int32_t>(cinfo.output_height);
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &picture.rgb[static_cast<size_t>(cinfo.output_scanline) * picture.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return picture;
}

}  // namespace tool_test
