#pragma once
// The setup record: all of the operator's configuration, 1928 bytes, laid out exactly as
// in the setup file.
#include "platform/IndexedArray.h"

#include <array>
#include <cstdint>
#include <vector>

using ZoneName = std::array<uint8_t, 32>;  // Windows-1252, NUL-terminated when shorter
using PsName = std::array<uint8_t, 8>;

struct TSetupRecord {
  static constexpr std::size_t kSize = 1928;

  PsArray<int32_t> FullScale;       // "Full Scale" of the settings dialog
  PsArray<int32_t> MinVolts;        // minimum output, whole volts
  PsArray<int32_t> MaxVoltsTenths;  // maximum output, tenths of a volt
  PsArray<int32_t> MaxAmps;         // maximum current, whole amps
  PsArray<uint8_t> PsEnabled;       // 1: the supply takes part in its zone
  uint8_t Unused255 = 0;
  PsArray<int32_t> UpOrder;    // power-up step 1..5
  PsArray<int32_t> DownOrder;  // power-down step 1..5
  PsArray<double> Tolerance;   // volts
  PsArray<double> SetVolts;    // volts
  int32_t SetTemp = 0;         // degrees Celsius, as last entered
  ZoneArray<ZoneName> ZoneNames;
  PsArray<PsName> PsNames;
  PsArray<int32_t> AmpsRange;  // current input range code: 0, 1 or 4
  std::array<uint8_t, 1024> Unused896{};
  uint32_t PowerDelayMs = 0;  // step duration of the sequences, milliseconds
  std::array<uint8_t, 4> Unused1924{};

  bool operator==(const TSetupRecord&) const = default;
};

// The names of the zones and supplies, as the names dialog gives them.
struct NamesRecord {
  ZoneArray<ZoneName> zones{};
  PsArray<PsName> supplies{};

  bool operator==(const NamesRecord&) const = default;
};

// Field offsets in the file image.
namespace setup_layout {
constexpr std::size_t kFullScale = 0, kMinVolts = 60, kMaxVoltsTenths = 120, kMaxAmps = 180;
constexpr std::size_t kPsEnabled = 240, kUnused255 = 255, kUpOrder = 256, kDownOrder = 316;
constexpr std::size_t kTolerance = 376, kSetVolts = 496, kSetTemp = 616, kZoneNames = 620;
constexpr std::size_t kPsNames = 716, kAmpsRange = 836, kUnused896 = 896, kPowerDelayMs = 1920;
constexpr std::size_t kUnused1924 = 1924, kEnd = 1928;
static_assert(kEnd == TSetupRecord::kSize);
static_assert(kUnused896 + 1024 == kPowerDelayMs && kAmpsRange + 60 == kUnused896);
static_assert(kPsNames + 15 * 8 == kAmpsRange && kZoneNames + 3 * 32 == kPsNames);
}  // namespace setup_layout

std::vector<uint8_t> EncodeSetup(const TSetupRecord& record);
// Decodes a 1928-byte image (shorter images are zero-padded).
TSetupRecord DecodeSetup(const std::vector<uint8_t>& bytes);
// The defaults of a first run; SetTemp and the unused bytes are left as they are.
void FillSetupDefaults(TSetupRecord& record);

// The longest step delay of the zone sequences, milliseconds. It is both a supply's settle
// time-out, during which nothing else is supervised, and the pause after each step: the
// settings dialog refuses more, and a longer delay from a file written elsewhere is cut to
// it where it is used.
constexpr uint32_t kMaxPowerDelayMs = 30000;

