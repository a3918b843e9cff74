#include "hand_glyph.h"

#include <QPainter>

namespace dactilox {

void MaoGlifo::setCor(const QColor &c) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, c);
  setPalette(p);
}

QColor MaoGlifo::cor() const { return palette().color(QPalette::Active, QPalette::WindowText); }

void MaoGlifo::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are drawn in a 100 x 140 box, centred and scaled to two thirds of the width.
  const double escala = width() * 2.0 / 3.0 / 100.0;
  p.translate((width() - 100 * escala) / 2, (height() - 140 * escala) / 2);
  p.scale(escala, escala);
  QColor c = cor();
  if (!isEnabled()) {
    // Greyed: half way to the controls' dark grey background.
    c = QColor((c.red() + 64) / 2, (c.green() + 64) / 2, (c.blue() + 64) / 2);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  if (text() == kMaoAcima) {
    p.drawRoundedRect(QRectF(20, 60, 60, 65), 14, 14);  // fist
    p.drawRoundedRect(QRectF(40, 5, 18, 65), 9, 9);     // index finger
    p.drawRoundedRect(QRectF(8, 62, 20, 38), 9, 9);     // thumb
    return;
  }
  if (text() == kPolegarAbaixo) {
    p.translate(100, 140);
    p.rotate(180);
  }
  p.drawRoundedRect(QRectF(30, 55, 60, 70), 12, 12);  // fist
  p.drawRoundedRect(QRectF(30, 8, 22, 62), 11, 11);   // thumb
  p.drawRect(QRectF(10, 60, 18, 60));                  // cuff
  p.setPen(QPen(QColor(64, 64, 64), 3));
  for (int y : {75, 92, 109}) p.drawLine(QPointF(55, y), QPointF(90, y));  // the folded fingers
}

} // namespace dactilox
