// The field engine's time: a steady clock drives schedules, time-outs and device status; wall time only
// stamps values. One place, so that the engine never mixes the two.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

struct CFieldClock {
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    static TimePoint Now() { return std::chrono::steady_clock::now(); }
    // The stamp of a value: seconds since 1970.
    static std::int64_t Stamp() { return static_cast<std::int64_t>(std::time(nullptr)); }
};
