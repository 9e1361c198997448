/*
 * Gives local time as text, a millisecond tick and a sleep. Times of day come from the system
 * clock, which can be set; the tick comes from the steady clock, which never runs back, so the two
 * must not be mixed.
 */
#include "platform/timing.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace platform {

std::tm utcTime(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

namespace {
std::tm localTime(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

// Local time minus UTC at t, in seconds. Worked out from the two broken-down times, since
// Windows' strftime gives the zone's name for %z, not its offset.
long utcOffsetSeconds(std::time_t t) {
    std::tm local = localTime(t), utc = utcTime(t);
    long days = local.tm_yday - utc.tm_yday;
    // At a new year tm_yday falls back to 0, so the year decides: 20:00 UTC on 31 December is
    // 05:00 on 1 January at +09:00, and (24 + 5 - 20) hours give 32400 seconds.
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    return ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
           (local.tm_sec - utc.tm_sec);
}
}  // namespace

std::string formatLocalTime() {
    std::tm local = localTime(std::time(nullptr));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string formatLocalIsoTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // Taken from the same reading as the seconds, so the two cannot straddle a second.
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local = localTime(seconds);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = utcOffsetSeconds(seconds) / 60;  // "+09:00"
    char sign = offset < 0 ? '-' : '+';
    // The sign is written apart, so -210 minutes gives "-03:30", without a second minus in the
    // minutes.
    if (offset < 0) offset = -offset;
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, ms, sign, offset / 60,
                  offset % 60);
    return text;
}

uint32_t tickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The cast keeps the low 32 bits, which start again from 0 after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void sleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
