#pragma once
// Fixed arrays indexed the way the oven numbers things: supplies 1..15, zones 1..3.
#include <array>
#include <cstddef>

template <typename T, int First, int Last>
class IndexedArray {
 public:
  static constexpr int kFirst = First;
  static constexpr int kLast = Last;
  static constexpr std::size_t kSize = Last - First + 1;

  // Checked: an index outside First..Last throws std::out_of_range.
  T& operator[](int index) { return items_.at(static_cast<std::size_t>(index - First)); }
  const T& operator[](int index) const { return items_.at(static_cast<std::size_t>(index - First)); }

  void fill(const T& value) { items_.fill(value); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const IndexedArray&) const = default;

 private:
  std::array<T, kSize> items_{};
};

constexpr int kPsCount = 15;
constexpr int kZoneCount = 3;
constexpr int kPsPerZone = 5;  // zone z feeds supplies 5z-4 .. 5z
// The zone that supply ps (1..15) belongs to, and its row (1..5) in that zone.
constexpr int ZoneOfSupply(int ps) { return (ps - 1) / kPsPerZone + 1; }
constexpr int RowInZone(int ps) { return (ps - 1) % kPsPerZone + 1; }
template <typename T> using PsArray = IndexedArray<T, 1, kPsCount>;
template <typename T> using ZoneArray = IndexedArray<T, 1, kZoneCount>;
