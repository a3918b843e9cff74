#pragma once
// Runs the station's punch sequences one at a time. A sequence shows message
// boxes, a release dialog and pumps window messages, so a second
// identification or Enter can arrive in the middle of one: it is queued and
// runs when the sequence in progress has ended, in arrival order, none lost.

#include <deque>
#include <functional>

namespace punch {

class PunchQueue {
public:
  using Job = std::function<void()>;

  // Runs job now when nothing runs, else after what runs and what waits.
  void post(Job job) {
    if (m_closed) return;
    m_waiting.push_back(std::move(job));
    drain();
  }

  // A stop: what waits is dropped, nothing new is taken, and last runs as
  // soon as the sequence in progress has ended (now when none runs).
  void finish(Job last) {
    if (m_closed) return;
    m_closed = true;
    m_waiting.clear();
    m_waiting.push_back(std::move(last));
    drain();
  }

  // The screen is closing: what waits is dropped and nothing new is taken,
  // so no sequence runs on a closed table. The one running finishes.
  void close() {
    m_closed = true;
    m_waiting.clear();
  }

  bool busy() const { return m_running; }
  std::size_t waiting() const { return m_waiting.size(); }

private:
  void drain() {
    if (m_running) return;
    m_running = true;
    struct Done {
      bool &running;
      ~Done() { running = false; }
    } done{m_running};
    while (!m_waiting.empty()) {
      Job next = std::move(m_waiting.front());
      m_waiting.pop_front();
      next();
    }
  }

  std::deque<Job> m_waiting;
  bool m_running = false;
  bool m_closed = false;
};

} // namespace punch
