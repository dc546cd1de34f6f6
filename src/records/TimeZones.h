#pragma once
// Time zones as values WITH TIME ZONE store them: a 16-bit id that names either a fixed offset
// from UTC or a region, whose offset at a moment the system's time zone data gives.

#include <cstdint>
#include <string>

namespace morvane {

// TIME WITH TIME ZONE values are placed on this day (2020-01-01, days since 1858-11-17) to find
// their region's offset.
constexpr int64_t kTimeTzBaseDate = 58849;

// "+03:00" for an offset id, the region's name for a region id, "zone N" for an id no version
// assigns.
std::string TimeZoneName(uint16_t id);
// Minutes to add to the UTC moment (ten-thousandths of a second since 1858-11-17) for the zone's
// local time; 0 for a region the system's time zone data lacks.
int64_t TimeZoneOffsetMinutes(uint16_t id, int64_t utcTicks);

} // namespace morvane
