// The vector types and helpers of the smooth style's row loop, for groups of
// eight and sixteen lanes. Included by each build of the row loop inside its
// own namespace, after the standard headers (smooth_filter.h).

// Eight lanes of the compiler's vector extensions, for every target: eight
// pixels, corners or samples worked on at once (kLanes). On x86-64 with AVX2
// one register each; elsewhere the compiler splits them.
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int16_t Shorts16 __attribute__((vector_size(32)));
typedef uint64_t Words4 __attribute__((vector_size(32)));
// Sixteen lanes, for the shadow's factors and a group's bytes: two
// registers under AVX2, one under AVX-512.
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));
typedef uint8_t Bytes64 __attribute__((vector_size(64)));
typedef int16_t Shorts32 __attribute__((vector_size(64)));
typedef uint64_t Words8 __attribute__((vector_size(64)));
// The vectors for a group of N lanes.
template <int N>
struct Lanes;
template <>
struct Lanes<8> {
  typedef F8 F;
  typedef I8 I;
};
template <>
struct Lanes<16> {
  typedef F16 F;
  typedef I16 I;
};
template <class V, class T>
inline V LoadLanes(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline F8 SplatF(float x) { return F8{} + x; }
inline I8 SplatI(int32_t x) { return I8{} + x; }
inline F8 LoadF(const float* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// For vectors of eight or sixteen lanes alike.
template <class V>
inline V Min(V a, V b) {
  return a < b ? a : b;
}
template <class V>
inline V Max(V a, V b) {
  return a > b ? a : b;
}
template <class F>
inline F Abs(F a) {
  return (F)((decltype(a < a))a & 0x7fffffff);
}
template <class F>
inline auto Truncate(F a) {
  return __builtin_convertvector(a, decltype(a < a));
}
inline F8 ToFloat(I8 a) { return __builtin_convertvector(a, F8); }
// Sixteen lanes, for the AVX-512 code.
inline F16 ToFloat(I16 a) { return __builtin_convertvector(a, F16); }
// The low eight lanes of sixteen, and eight and eight joined.
inline F8 Low(F16 a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7); }
inline I8 Low(I16 a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7); }
inline F16 Join(F8 a, F8 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
inline I16 Join(I8 a, I8 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Comparisons of a vector's lanes with a number, to be combined with &, |
// and ~, and a choice of lanes by their result: here the result is a
// vector of whole numbers (all bits set where it holds).
struct VectorMasks {
  template <class F>
  static auto Below(F a, float b) {
    return a < b;
  }
  template <class F>
  static auto Above(F a, float b) {
    return a > b;
  }
  template <class F>
  static auto AtLeast(F a, float b) {
    return a >= b;
  }
  template <class F>
  static auto AtMost(F a, float b) {
    return a <= b;
  }
  template <class M, class V>
  static V Pick(M m, V yes, V no) {
    return m ? yes : no;
  }
};

// Lanes chosen from a and b (a's lanes first, then b's), lane i of the
// result being lane Pick::At(i): index tables worked out when compiling
// rather than written out.
template <class Pick, int kCount, class V, size_t... I>
inline auto Shuffled(V a, V b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, Pick::At(static_cast<int>(I))...);
}
template <class Pick, int kCount, class V>
inline auto Shuffled(V a, V b) {
  return Shuffled<Pick, kCount>(a, b, std::make_index_sequence<kCount>{});
}

// The tables the row loop shuffles with, for pixels of P bytes.
// Byte i of kFirst + i, as many as the vector holds, from the lane of its
// pixel: one lane a pixel spread over the pixel's bytes.
template <int P, int kFirst>
struct SpreadOverBytes {
  static constexpr int At(int i) { return (kFirst + i) / P; }
};
// The first N pixels of P bytes in the opposite order; the bytes after them
// as they are.
template <int P, int N>
struct ReversedPixels {
  static constexpr int At(int i) { return i < N * P ? (N - 1 - i / P) * P + i % P : i; }
};
// The lanes in the opposite order.
template <int N>
struct ReversedLanes {
  static constexpr int At(int i) { return N - 1 - i; }
};
// Each 8 bytes holding a pair of pixels, P bytes each, the first in storage
// first, as the pairs of their channels: (first, second) red, green, blue,
// then what is left (the alpha bytes, or two bytes past the pair).
template <int P>
struct ChannelPairs {
  static constexpr int At(int i) {
    const int j = i % 8;
    return i - j + (j < 2 * P ? (j % 2) * P + j / 2 : j);
  }
};
// The bytes of N pixels of P bytes side by side, from lanes of four bytes
// (lane i's byte j at 4 i + j; for 3-byte pixels the fourth is left out);
// past the group's bytes, byte 0.
template <int P, int N>
struct PackedPixels {
  static constexpr int At(int i) { return i < N * P ? (i / P) * 4 + i % P : 0; }
};
// The same for sixteen lanes held as four parts of 16 bytes, lane 4 c + k in
// part c of the k-th 16 bytes.
template <int P>
struct PackedPixels16 {
  static constexpr int At(int i) { return i < 16 * P ? 16 * (i / P % 4) + 4 * (i / P / 4) + i % P : 0; }
};
// 255 in every fourth byte, the alpha bytes of 4-byte pixels, 0 elsewhere.
template <class V>
inline V AlphaBytes() {
  V v{};
  for (int i = 3; i < static_cast<int>(sizeof(V)); i += 4) v[i] = 255;
  return v;
}
// A policy for pixels of P bytes (3, or 4 with an alpha byte written as 255).
template <class Policy, int P>
struct Pixels : Policy {
  static constexpr int kPixelBytes = P;
};
