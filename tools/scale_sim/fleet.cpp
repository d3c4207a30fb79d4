/*
 * Runs a group of scale simulators and one extra thread that stops and restarts some of them on a
 * timetable. The constructor only builds the simulators; Start opens their ports and then launches
 * the timetable thread if there are spells. That thread and Stop both start or stop simulators, so
 * Stop ends the thread first. The online flags are atomic because the thread changes them while
 * callers read them; the mutex guards the stop flag the thread sleeps on.
 */
#include "scale_sim/fleet.h"

#include "vxhost/file_path.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace n27 {
namespace {

// Seconds as written, from 0 to a day.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& out) {
  // Keeps out signs, exponents, blanks, "inf" and "nan", which stod would accept.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  try {
    size_t used = 0;
    const double seconds = std::stod(text, &used);
    // stod reads only "1.2" of "1.2.3", so the count of used characters exposes the rest.
    if (used != text.size() || !(seconds >= 0 && seconds <= 86400)) return false;
    out = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

OfflineSpell ParseOfflineSpell(const std::string& text, size_t scales) {
  const std::string expected = "--offline " + text + ": expected SCALE:AFTER:FOR (SCALE from 1 to " +
                               std::to_string(scales) + ", AFTER and FOR in seconds)";
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
  if (second == std::string::npos) throw SimulatorError(expected);
  const std::string scale = text.substr(0, first);
  OfflineSpell spell;
  // Six digits at most, so stoul cannot overflow.
  if (scale.empty() || scale.size() > 6 || scale.find_first_not_of("0123456789") != std::string::npos) throw SimulatorError(expected);
  const size_t number = std::stoul(scale);
  if (number < 1 || number > scales) throw SimulatorError(expected);
  spell.scale = number - 1;
  // "2:10:1.5" gives index 1, 10000 ms and 1500 ms. A third colon lands in the last field and is
  // refused there.
  if (!ParseSeconds(text.substr(first + 1, second - first - 1), spell.after) || !ParseSeconds(text.substr(second + 1), spell.lasting))
    throw SimulatorError(expected);
  return spell;
}

ScaleFleet::ScaleFleet(FleetOptions options)
    : m_options(std::move(options)), m_ports(m_options.scales), m_online(m_options.scales) {
  for (size_t k = 0; k < m_options.scales; ++k) {
    const int port = m_options.firstPort == 0 ? 0 : m_options.firstPort + static_cast<int>(k);
    m_scales.push_back(std::make_unique<ScaleSimulator>(SimulatorOptions{m_options.address, port, PatternMemory(m_options.memorySize)}));
    if (!m_options.stateFolder.empty())
      m_scales.back()->KeepStateIn(
          vxhost::PathText(vxhost::FilePath(m_options.stateFolder) / ("scale-" + std::to_string(k + 1))));
  }
}

ScaleFleet::~ScaleFleet() { Stop(); }

void ScaleFleet::InjectFault(size_t scale, int request, Fault fault) { m_scales.at(scale)->InjectFault(request, fault); }

void ScaleFleet::Start() {
  try {
    for (size_t k = 0; k < m_scales.size(); ++k) {
      m_scales[k]->Start();
      // Kept here because a stopped simulator reports port 0.
      m_ports[k] = m_scales[k]->Port();
      m_online[k] = true;
    }
  } catch (const SimulatorError&) {
    Stop();
    throw;
  }
  m_stopping = false;
  if (!m_options.offline.empty()) m_spells = std::thread([this] { RunSpells(); });
}

void ScaleFleet::Stop() {
  {
    // Set under the mutex, so the change cannot slip between the thread's check of the flag and
    // its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_spells.joinable()) m_spells.join();
  for (size_t k = 0; k < m_scales.size(); ++k) {
    m_scales[k]->Stop();
    m_online[k] = false;
  }
}

bool ScaleFleet::Online(size_t scale) const { return m_online.at(scale); }

// Each spell is two moments: the scale stops answering (it goes away, connections and all)
// and it listens again on its port with the state it had. Moments are taken in time order.
void ScaleFleet::RunSpells() {
  struct Moment {
    std::chrono::milliseconds at;
    size_t scale;
    bool back;
  };
  std::vector<Moment> moments;
  for (const OfflineSpell& spell : m_options.offline) {
    moments.push_back({spell.after, spell.scale, false});
    moments.push_back({spell.after + spell.lasting, spell.scale, true});
  }
  // Stable, so a spell of zero length still goes away before it comes back.
  std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.at < b.at; });
  const auto start = std::chrono::steady_clock::now();
  for (const Moment& moment : moments) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Measured from the common start, so time spent stopping or starting one scale does not shift
    // later moments.
    if (m_wake.wait_until(lock, start + moment.at, [this] { return m_stopping; })) return;
    lock.unlock();
    ScaleSimulator& scale = *m_scales[moment.scale];
    // With spells 10 to 30 and 15 to 20 on one scale, it leaves at 10 and is back at 20; the
    // moments at 15 and 30 change nothing.
    if (moment.back == m_online[moment.scale]) continue;  // overlapping spells
    if (moment.back) {
      try {
        scale.Start();
      } catch (const SimulatorError&) {
        continue;  // its port is taken meanwhile: it stays away
      }
    } else {
      scale.Stop();
    }
    m_online[moment.scale] = moment.back;
  }
}

}  // namespace n27
