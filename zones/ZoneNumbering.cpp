/*
 * Maps a zone to its consecutive supply numbers, which depend on the output board fitted, so
 * callers can loop over a zone's supplies without knowing the board.
 */
#include "io/Boards.h"
#include "platform/IndexedArray.h"
#include "zones/Zones.h"
#include "state/SupervisionState.h"

std::pair<int, int> ZonePsRange(int zone) {
  if (zone < 1 || zone > kZoneCount) return {-1, -1};
  // Five supplies to a zone: zone 2 gives 6 to 10.
  if (Sv().Boards.Dac16) return {5 * (zone - 1) + 1, 5 * zone};
  // The 8-channel output board feeds PS1-4, PS6-8 and PS11-12 only.
  static const ZoneArray<std::pair<int, int>> kEightChannelRanges = [] {
    ZoneArray<std::pair<int, int>> ranges;
    ranges[1] = {1, 4};
    ranges[2] = {6, 8};
    ranges[3] = {11, 12};
    return ranges;
  }();
  return kEightChannelRanges[zone];
}

std::vector<int> ZoneSupplies(int zone) {
  const auto [first, last] = ZonePsRange(zone);
  std::vector<int> supplies;
  // An invalid zone's first of -1 fails n >= 1 at once, which leaves the list empty.
  for (int n = first; n >= 1 && n <= last; ++n) supplies.push_back(n);
  return supplies;
}
