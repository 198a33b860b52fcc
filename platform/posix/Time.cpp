// Local time, file times, the tick count and sleeping.
#include "TwinInternal.h"

#include <ctime>

FILETIME FileTimeOf(const struct timespec& time) {
  // 100-nanosecond intervals since 1601-01-01.
  unsigned long long ticks =
      ((unsigned long long)time.tv_sec + 11644473600ULL) * 10000000ULL + time.tv_nsec / 100;
  return FILETIME{(DWORD)ticks, (DWORD)(ticks >> 32)};
}

struct timespec TimeSpecOf(const FILETIME& time) {
  long long ticks = (long long)(((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime);
  long long sinceEpoch = ticks - 11644473600LL * 10000000LL;
  long long seconds = sinceEpoch / 10000000LL;
  long long rest = sinceEpoch % 10000000LL;
  if (rest < 0) {
    seconds -= 1;
    rest += 10000000LL;
  }
  return timespec{(time_t)seconds, (long)(rest * 100)};
}

// Local time as the TZ environment gives it, to the millisecond.
void GetLocalTime(LPSYSTEMTIME time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  time->wYear = (WORD)(local.tm_year + 1900);
  time->wMonth = (WORD)(local.tm_mon + 1);
  time->wDayOfWeek = (WORD)local.tm_wday;
  time->wDay = (WORD)local.tm_mday;
  time->wHour = (WORD)local.tm_hour;
  time->wMinute = (WORD)local.tm_min;
  time->wSecond = (WORD)local.tm_sec;
  time->wMilliseconds = (WORD)(now.tv_nsec / 1000000);
}

// Milliseconds of a clock that only goes forward, wrapping at 2^32 as
// Windows' does after 49.7 days.
DWORD PosixGetTickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (DWORD)((unsigned long long)now.tv_sec * 1000u + (unsigned long long)now.tv_nsec / 1000000u);
}

// Sleeps the whole time, resuming after signals.
void PosixSleep(DWORD milliseconds) {
  struct timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}
