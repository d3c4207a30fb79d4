// Clock, pauses and identifiers of the host's operating-system layer.
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "os_platform.h"
#include "vxhost/os.h"

namespace {

void RealSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::mutex g_sleeperMutex;
COsThread::Sleeper g_sleeper = RealSleep;

}  // namespace

_STSystemTime COsSystemTime::GetSystemTime() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = vxhost::platform::LocalCalendar(seconds);
  _STSystemTime time;
  time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);  // 0 is Sunday in both
  time.wDay = static_cast<uint16_t>(local.tm_mday);
  time.wHour = static_cast<uint16_t>(local.tm_hour);
  time.wMinute = static_cast<uint16_t>(local.tm_min);
  time.wSecond = static_cast<uint16_t>(local.tm_sec);
  time.wMilliseconds = static_cast<uint16_t>(milliseconds);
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

std::string COsGuid::NewGuid() { return vxhost::platform::NewGuid(); }
