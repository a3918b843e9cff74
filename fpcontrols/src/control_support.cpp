#include "control_support.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace dactilox {

namespace {
bool g_hourglass = false;
}

// Timers, paints and the reader's images run; what a person types or clicks
// meanwhile is held by Qt and arrives when the operation is over, in order. A
// click let in here opened the password gate and the registry inside a touch's
// search, whose duplicate check then searched again on the same slot and context.
void pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void ampulheta() {
  if (g_hourglass || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  g_hourglass = true;
}

void seta() {
  if (!g_hourglass) return;
  QGuiApplication::restoreOverrideCursor();
  g_hourglass = false;
}

void EventSource::quandoLivre(std::function<void()> f) {
  if (emUso()) m_quandoLivre.push_back(std::move(f));
  else f();
}

EventSource::EmUso::~EmUso() {
  if (--m_s.m_emUso > 0) return;
  for (std::function<void()> &f : std::exchange(m_s.m_quandoLivre, {})) f();
}

void EventSource::emOrdem(std::function<void()> op) {
  if (m_processando) {
    m_fila.push_back(std::move(op));
    return;
  }
  m_processando = true;
  EmUso emUso(*this);
  op();
  while (!m_fila.empty()) {
    std::function<void()> proxima = std::move(m_fila.front());
    m_fila.pop_front();
    proxima();
  }
  // Cleared before emUso goes: its end may let the host delete us.
  m_processando = false;
}

IntervalTimer::IntervalTimer(QObject *owner, int intervalMs, bool enabled, std::function<void()> onTick)
    : m_timer(new QTimer(owner)), m_interval(intervalMs), m_enabled(enabled) {
  QObject::connect(m_timer, &QTimer::timeout, owner, std::move(onTick));
  apply();
}

void IntervalTimer::setInterval(int ms) {
  m_interval = ms;
  apply();
}

void IntervalTimer::setEnabled(bool on) {
  m_enabled = on;
  apply();
}

void IntervalTimer::apply() {
  if (m_enabled && m_interval > 0) m_timer->start(m_interval);  // restarts the count, like re-enabling
  else m_timer->stop();
}

} // namespace dactilox
