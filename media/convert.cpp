/*
 * Converts one picture between pixel formats, sizes and colour encodings through libswscale,
 * cropped or padded as PlaceFrame decides. Run takes a source and a target rectangle from it,
 * blackens the output if the target leaves a border, then scales one rectangle into the other by
 * shifting the plane pointers. ColourOf turns a stream's declared colour into the Colour that Run
 * takes. The scaler is kept between calls, so one Converter must not run on two threads at once.
 */
#include "convert.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace media {

bool IsRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// Picks a matrix by size when none is declared: 1080 rows give BT.709, 576 give BT.601.
int GuessMatrix(int height) { return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG; }

Colour ColourOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, int height) {
  Colour c;
  if (IsRgb(format)) {
    c.matrix = AVCOL_SPC_RGB;
    c.full = true;
    return c;
  }
  // An RGB matrix on a format that is not RGB contradicts itself, so it counts as undeclared.
  c.matrix = space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED || space == AVCOL_SPC_RGB
                 ? GuessMatrix(height)
                 : space;
  // The YUVJ formats mean full range by themselves, whatever range says; otherwise an unspecified
  // range counts as limited.
  c.full = range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P;
  return c;
}

namespace {

// Moves each plane pointer to pixel (x, y); chroma planes by their
// subsampling. A plane's bytes per pixel is the smallest step of the
// components on it: on packed 4:2:2 (yuyv422, uyvy422) a luma sample is 2
// bytes on from the last while each chroma sample is 4.
void OffsetPlanes(AVPixelFormat format, const uint8_t* const in[4], const int linesize[4], int x, int y,
                  uint8_t* out[4]) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  for (int p = 0; p < 4; ++p) {
    out[p] = const_cast<uint8_t*>(in[p]);
    if (in[p] == nullptr) continue;
    // Plane 1 of a paletted format is the colour table, not pixels, so it stays at its start.
    if (p == 1 && (d->flags & AV_PIX_FMT_FLAG_PAL)) continue;
    int step = 0;
    for (int c = 0; c < d->nb_components; ++c)
      if (d->comp[c].plane == p) step = step == 0 ? d->comp[c].step : std::min(step, d->comp[c].step);
    const bool chroma = !(d->flags & AV_PIX_FMT_FLAG_RGB) && (p == 1 || p == 2);
    // In 4:2:0, pixel (6, 4) has its chroma at sample 3 of row 2. The shift rounds down, so an odd
    // x or y lands on the sample shared with the pixel before.
    const int px = chroma ? x >> d->log2_chroma_w : x, py = chroma ? y >> d->log2_chroma_h : y;
    out[p] += static_cast<ptrdiff_t>(py) * linesize[p] + static_cast<ptrdiff_t>(px) * step;
  }
}

}  // namespace

Converter::~Converter() { sws_freeContext(sws_); }

std::string Converter::Run(const uint8_t* const srcData[4], const int srcLinesize[4], int srcWidth, int srcHeight,
                  AVPixelFormat srcFormat, Colour srcColour, uint8_t* const dstData[4], const int dstLinesize[4],
                  int dstWidth, int dstHeight, AVPixelFormat dstFormat, Colour dstColour, Fit fit, double srcAspect,
                  double dstAspect) {
    const AVPixFmtDescriptor* sd = av_pix_fmt_desc_get(srcFormat);
    const AVPixFmtDescriptor* dd = av_pix_fmt_desc_get(dstFormat);
    if (sd == nullptr || dd == nullptr) return "unknown pixel format";
    const bool srcRgb = (sd->flags & AV_PIX_FMT_FLAG_RGB) != 0, dstRgb = (dd->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const Placement p = PlaceFrame(srcWidth, srcHeight, dstWidth, dstHeight, fit, srcRgb ? 1 : 1 << sd->log2_chroma_w,
                                   srcRgb ? 1 : 1 << sd->log2_chroma_h, dstRgb ? 1 : 1 << dd->log2_chroma_w,
                                   dstRgb ? 1 : 1 << dd->log2_chroma_h, srcAspect, dstAspect);
    // The fill covers the whole output, so it has to come before the scaling. Black depends on the
    // range: 8-bit luma 16 when limited, 0 when full.
    if (p.target.width != dstWidth || p.target.height != dstHeight) {
      uint8_t* planes[4] = {dstData[0], dstData[1], dstData[2], dstData[3]};
      const ptrdiff_t lines[4] = {dstLinesize[0], dstLinesize[1], dstLinesize[2], dstLinesize[3]};
      av_image_fill_black(planes, lines, dstFormat, dstColour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG, dstWidth,
                          dstHeight);
    }
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT;
    // Equal sizes, formats and flags reuse the scaler from the last call.
    SwsContext* next = sws_getCachedContext(sws_, p.source.width, p.source.height, srcFormat, p.target.width,
                                            p.target.height, dstFormat, flags, nullptr, nullptr, nullptr);
    if (next == nullptr) return "cannot convert the pictures";
    sws_ = next;
    // On every call: sws_getCachedContext may keep the same context and yet
    // drop the colour details set on it before (FFmpeg 5.1 does from the
    // third call on).
    const int* srcTable = sws_getCoefficients(srcRgb ? SWS_CS_DEFAULT : srcColour.matrix);
    const int* dstTable = sws_getCoefficients(dstRgb ? SWS_CS_DEFAULT : dstColour.matrix);
    // Brightness 0, with contrast and saturation at 1.0 in 16.16 fixed point, leaves the picture
    // unadjusted.
    if (sws_setColorspaceDetails(sws_, srcTable, srcColour.full ? 1 : 0, dstTable, dstColour.full ? 1 : 0, 0, 1 << 16,
                                 1 << 16) < 0)
      return "cannot convert the pictures' colours";
    uint8_t* src[4];
    uint8_t* dst[4];
    OffsetPlanes(srcFormat, srcData, srcLinesize, p.source.x, p.source.y, src);
    OffsetPlanes(dstFormat, dstData, dstLinesize, p.target.x, p.target.y, dst);
    // The slice starts at row 0 because the pointers already stand at the rectangles' corners.
    sws_scale(sws_, src, srcLinesize, 0, p.source.height, dst, dstLinesize);
    return "";
}


}  // namespace media
