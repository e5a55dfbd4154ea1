// n pixels of 4 bytes side by side copied with their alpha byte, the fourth,
// written as 255, a word at a time; from may be to itself. Included inside
// the including file's own namespace, so that each build of the smooth
// style's row loop compiles it for its own instruction set.
inline void CopyOpaque(const uint8_t* from, uint8_t* to, size_t n) {
  constexpr uint8_t kAlphaBytes[4] = {0, 0, 0, 255};
  uint32_t alpha;
  std::memcpy(&alpha, kAlphaBytes, 4);
  for (size_t i = 0; i < n; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + 4 * i, 4);
    pixel |= alpha;
    std::memcpy(to + 4 * i, &pixel, 4);
  }
}
