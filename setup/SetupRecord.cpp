/*
 * Converts the setup record to and from its fixed file image and supplies first-run values.
 * EncodeSetup and DecodeSetup both run VisitFields, which pairs each field with its offset; the
 * Encoder or Decoder passed in walks indexed arrays and hands single elements to the Put or Get
 * overload for their type. Since both directions share that table, they cannot disagree about
 * where a field lies.
 */
#include "setup/SetupRecord.h"

#include "platform/ByteCodec.h"

#include <algorithm>
#include <cstring>


namespace {
using namespace bytecodec;
using namespace setup_layout;

// Encodes or decodes every field with one table of (offset, field) pairs.
template <typename Bytes, typename Record, typename Visitor>
void VisitFields(Record& r, Bytes bytes, Visitor&& visit) {
  // The order of these calls does not matter, as each has its own offset. A field left out here
  // would be written as zeros and lost at the next load.
  visit(bytes, kFullScale, r.FullScale);
  visit(bytes, kMinVolts, r.MinVolts);
  visit(bytes, kMaxVoltsTenths, r.MaxVoltsTenths);
  visit(bytes, kMaxAmps, r.MaxAmps);
  visit(bytes, kPsEnabled, r.PsEnabled);
  visit(bytes, kUnused255, r.Unused255);
  visit(bytes, kUpOrder, r.UpOrder);
  visit(bytes, kDownOrder, r.DownOrder);
  visit(bytes, kTolerance, r.Tolerance);
  visit(bytes, kSetVolts, r.SetVolts);
  visit(bytes, kSetTemp, r.SetTemp);
  visit(bytes, kZoneNames, r.ZoneNames);
  visit(bytes, kPsNames, r.PsNames);
  visit(bytes, kAmpsRange, r.AmpsRange);
  visit(bytes, kUnused896, r.Unused896);
  visit(bytes, kPowerDelayMs, r.PowerDelayMs);
  visit(bytes, kUnused1924, r.Unused1924);
}

// Bytes one array element takes in the file: sizeof(T) for a number, the array length for a name,
// so 32 for a ZoneName.
template <typename T> constexpr std::size_t ElementSize() {
  if constexpr (requires(T t) { t.size(); }) return std::tuple_size_v<T>;
  else return sizeof(T);
}

void Get(std::span<const uint8_t> b, std::size_t at, int32_t& v) { v = GetI32(b, at); }
void Get(std::span<const uint8_t> b, std::size_t at, uint32_t& v) { v = GetU32(b, at); }
void Get(std::span<const uint8_t> b, std::size_t at, double& v) { v = GetF64(b, at); }
// This overload and the array one below do no bounds check; they rely on the image having the full
// kSize bytes.
void Get(std::span<const uint8_t> b, std::size_t at, uint8_t& v) { v = b[at]; }
template <std::size_t N> void Get(std::span<const uint8_t> b, std::size_t at, std::array<uint8_t, N>& v) {
  std::memcpy(v.data(), b.data() + at, N);
}
void Put(std::span<uint8_t> b, std::size_t at, int32_t v) { PutI32(b, at, v); }
void Put(std::span<uint8_t> b, std::size_t at, uint32_t v) { PutU32(b, at, v); }
void Put(std::span<uint8_t> b, std::size_t at, double v) { PutF64(b, at, v); }
void Put(std::span<uint8_t> b, std::size_t at, uint8_t v) { b[at] = v; }
template <std::size_t N> void Put(std::span<uint8_t> b, std::size_t at, const std::array<uint8_t, N>& v) {
  std::memcpy(b.data() + at, v.data(), N);
}

struct Decoder {
  template <typename T, int F, int L>
  void operator()(std::span<const uint8_t> b, std::size_t at, IndexedArray<T, F, L>& a) const {
    // Indexes start at F but the file image at 0, hence i - F: PsNames[3] is read at 716 + 2 * 8 =
    // 732.
    for (int i = F; i <= L; ++i) Get(b, at + static_cast<std::size_t>(i - F) * ElementSize<T>(), a[i]);
  }
  template <typename T> void operator()(std::span<const uint8_t> b, std::size_t at, T& v) const { Get(b, at, v); }
};

struct Encoder {
  template <typename T, int F, int L>
  void operator()(std::span<uint8_t> b, std::size_t at, const IndexedArray<T, F, L>& a) const {
    for (int i = F; i <= L; ++i) Put(b, at + static_cast<std::size_t>(i - F) * ElementSize<T>(), a[i]);
  }
  template <typename T> void operator()(std::span<uint8_t> b, std::size_t at, const T& v) const { Put(b, at, v); }
};

// The text must fit in N bytes, as the copy is not limited; the rest stays zero.
template <std::size_t N> std::array<uint8_t, N> PaddedName(const char* text) {
  std::array<uint8_t, N> name{};
  std::memcpy(name.data(), text, std::strlen(text));
  return name;
}
}  // namespace

std::vector<uint8_t> EncodeSetup(const TSetupRecord& record) {
  std::vector<uint8_t> bytes(TSetupRecord::kSize, 0);
  VisitFields(record, std::span<uint8_t>(bytes), Encoder{});
  return bytes;
}

TSetupRecord DecodeSetup(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> image(TSetupRecord::kSize, 0);
  // Bytes beyond kSize are ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());  // also for no bytes at all
  TSetupRecord record;
  VisitFields(record, std::span<const uint8_t>(image), Decoder{});
  return record;
}

void FillSetupDefaults(TSetupRecord& r) {
  r.PowerDelayMs = 4000;
  for (int n = 1; n <= kPsCount; ++n) {
    r.FullScale[n] = 5;
    r.MinVolts[n] = 0;
    // Tenths, so 1.0 V. The default set voltage of 3.1 V lies above it, which is why a start is
    // refused until Max V is raised.
    r.MaxVoltsTenths[n] = 10;
    r.MaxAmps[n] = 5;
    r.PsEnabled[n] = 1;
    r.DownOrder[n] = 1;
    r.UpOrder[n] = 1;
    r.Tolerance[n] = 0.1;
    r.SetVolts[n] = 3.1;
    r.AmpsRange[n] = 1;
  }
  static const char* const kZoneDefaults[] = {"Zone 1", "Zone 2", "Zone 3"};
  for (int z = 1; z <= kZoneCount; ++z) r.ZoneNames[z] = PaddedName<32>(kZoneDefaults[z - 1]);
  static const char* const kPsDefaults[] = {"PS 1", "PS 2", "PS 3", "PS 4", "PS 5"};
  // The five names repeat: supply 6 is "PS 1" again, and supply 15 is "PS 5".
  for (int n = 1; n <= kPsCount; ++n) r.PsNames[n] = PaddedName<8>(kPsDefaults[(n - 1) % 5]);
}
