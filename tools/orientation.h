// Turning a picture upright by its EXIF orientation, as image viewers do.
// A camera stores the pixels as the sensor read them and records in tag
// 0x0112 of the first image directory how they are to be shown:
//   1 as stored          2 mirrored left to right   3 turned 180 degrees
//   4 mirrored top to bottom                         5 mirrored along the
//   main diagonal (transposed)   6 turned 90 degrees clockwise
//   7 mirrored along the other diagonal   8 turned 90 degrees anticlockwise
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"

// The orientation an EXIF block records, 1 to 8; 1 when the block is
// empty, damaged or holds no valid orientation. The block is either a JPEG
// APP1 payload ("Exif\0\0" then the TIFF data) or the TIFF data alone, as
// in a PNG eXIf chunk.
int ExifOrientation(const std::vector<uint8_t>& exif);

// The picture as it is to be shown under orientation (1 to 8); orientations
// 5 to 8 swap width and height. Any other value leaves it as stored.
Image Upright(Image stored, int orientation);
