// Rows of YUV samples moved in and out of the renderers' 3-byte pixels (the
// forms peel_frames.h states), and 4:2:2 packed rows split into planes and
// joined again. On x86-64 processors with SSSE3 sixteen samples at a time,
// elsewhere one by one; both give the same bytes.
//
// `n` samples are read and written; source and destination never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirol_mlt {

// Luma: sample y becomes the pixel (y, 0, 0), and back from its first byte.
void PackLumaRow(const uint8_t* samples, uint8_t* pixels, size_t n);
void UnpackLumaRow(const uint8_t* pixels, uint8_t* samples, size_t n);

// Chroma: sample c becomes (c - 128 or 0, 128 - c or 0, 0), and a pixel
// (p, m, any) becomes 128 + p - m; p is at most 127 and m at most 128 in
// whatever the renderers make of such pixels.
void PackChromaRow(const uint8_t* samples, uint8_t* pixels, size_t n);
void UnpackChromaRow(const uint8_t* pixels, uint8_t* samples, size_t n);

// A 4:2:2 row of `pairs` pixel pairs (Y0 U Y1 V) split into its planes, Y
// 2 * pairs samples and U, V pairs samples each, and joined again.
void SplitYuyvRow(const uint8_t* packed, uint8_t* y, uint8_t* u, uint8_t* v, size_t pairs);
void JoinYuyvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed,
                 size_t pairs);

// The one-by-one forms, which the tests hold the others to.
namespace scalar {
void PackLumaRow(const uint8_t* samples, uint8_t* pixels, size_t n);
void UnpackLumaRow(const uint8_t* pixels, uint8_t* samples, size_t n);
void PackChromaRow(const uint8_t* samples, uint8_t* pixels, size_t n);
void UnpackChromaRow(const uint8_t* pixels, uint8_t* samples, size_t n);
void SplitYuyvRow(const uint8_t* packed, uint8_t* y, uint8_t* u, uint8_t* v, size_t pairs);
void JoinYuyvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed,
                 size_t pairs);
}  // namespace scalar

}  // namespace mirol_mlt
