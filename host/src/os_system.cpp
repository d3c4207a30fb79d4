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
  const auto field = [](int value) { return static_cast<uint16_t>(value); };
  return MakeSystemTime(field(local.tm_year + 1900), field(local.tm_mon + 1), field(local.tm_mday), field(local.tm_hour),
                        field(local.tm_min), field(local.tm_sec),
                        field(local.tm_wday),  // 0 is Sunday in both
                        static_cast<uint16_t>(milliseconds));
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
