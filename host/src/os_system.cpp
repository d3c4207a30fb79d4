// Clock, pauses and identifiers of the host's operating-system layer.
#include <uuid/uuid.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "vxhost/os.h"

namespace {

void RealSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::mutex g_sleeperMutex;
COsThread::Sleeper g_sleeper = RealSleep;

}  // namespace

_STSystemTime COsSystemTime::GetSystemTime() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local {};
  localtime_r(&now.tv_sec, &local);
  _STSystemTime time;
  time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);  // 0 is Sunday in both
  time.wDay = static_cast<uint16_t>(local.tm_mday);
  time.wHour = static_cast<uint16_t>(local.tm_hour);
  time.wMinute = static_cast<uint16_t>(local.tm_min);
  time.wSecond = static_cast<uint16_t>(local.tm_sec);
  time.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return time;
}

void COsThread::Sleep(uint32_t milliseconds) {
  // A copy, so a long pause does not hold up another thread's pause or a change of sleeper.
  Sleeper sleeper;
  {
    std::lock_guard<std::mutex> lock(g_sleeperMutex);
    sleeper = g_sleeper;
  }
  sleeper(milliseconds);
}

void COsThread::SetSleeper(Sleeper sleeper) {
  std::lock_guard<std::mutex> lock(g_sleeperMutex);
  g_sleeper = sleeper ? std::move(sleeper) : Sleeper(RealSleep);
}

std::string COsGuid::NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}
