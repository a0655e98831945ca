/*
 * Reads and writes numbers and byte arrays at a byte offset in the caller's buffer. The signed and
 * double codecs go through the unsigned 32-bit pair, which alone fixes the byte order, so the
 * layout is the same on any machine. The caller must keep the whole field inside the span.
 */
#pragma once
// Little-endian field codecs for the fixed binary records of the setup and log files.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace bytecodec {

inline uint32_t GetU32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline int32_t GetI32(std::span<const uint8_t> b, std::size_t at) { return static_cast<int32_t>(GetU32(b, at)); }
inline double GetF64(std::span<const uint8_t> b, std::size_t at) {
  // The low word comes first and the high word four bytes on, as PutF64 stores them.
  const uint64_t bits = uint64_t(GetU32(b, at)) | uint64_t(GetU32(b, at + 4)) << 32;
  return std::bit_cast<double>(bits);
}
inline void PutU32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
  // The lowest byte goes first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(std::span<uint8_t> b, std::size_t at, int32_t v) { PutU32(b, at, static_cast<uint32_t>(v)); }
inline void PutF64(std::span<uint8_t> b, std::size_t at, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  PutU32(b, at, static_cast<uint32_t>(bits));
  PutU32(b, at + 4, static_cast<uint32_t>(bits >> 32));
}
template <std::size_t N>
void GetBytes(std::span<const uint8_t> b, std::size_t at, std::array<uint8_t, N>& out) {
  std::memcpy(out.data(), b.data() + at, N);
}
template <std::size_t N>
void PutBytes(std::span<uint8_t> b, std::size_t at, const std::array<uint8_t, N>& in) {
  std::memcpy(b.data() + at, in.data(), N);
}

}  // namespace bytecodec
