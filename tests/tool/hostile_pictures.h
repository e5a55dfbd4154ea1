// Picture files made to cost far more than the picture they hold, one of
// each kind the loader is held to: written by the test (the large ones are
// only large once written), and used small as fuzzing seeds.
#pragma once

#include <cstdint>
#include <vector>

namespace tool_test {

// A small RGB PNG carrying `chunks` zTXt chunks, each of `inflatedBytes`
// of zeros compressed, an iCCP profile of the same and unknown ancillary
// chunks: a few MB of file that inflate to gigabytes.
std::vector<uint8_t> MetadataBombPng(int chunks, uint32_t inflatedBytes);

// A flat gray progressive JPEG of side x side pixels whose scan script
// refines every coefficient bit by bit: 10 scans for the DC coefficients,
// then 10 for each AC coefficient 1 .. acCoefficients.
std::vector<uint8_t> ManyScansJpeg(int32_t side, int acCoefficients);

// Headers that declare width x height and data that ends after a few
// hundred bytes.
std::vector<uint8_t> LyingHeaderPng(uint32_t width, uint32_t height);
std::vector<uint8_t> LyingHeaderJpeg(uint16_t width, uint16_t height);

}  // namespace tool_test
