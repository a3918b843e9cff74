// The hand glyphs of the visual controls, drawn as shapes in the label's text
// colour so that they show without a symbol font; the label's text names the
// hand. A disabled glyph is drawn greyed.
#ifndef DACTILOX_HAND_GLYPH_H
#define DACTILOX_HAND_GLYPH_H

#include <QLabel>
#include <QString>

namespace dactilox {

// A hand pointing up (waiting), thumb up, thumb down.
inline const QString kMaoAcima = QStringLiteral("\u261D");
inline const QString kPolegarAcima = QStringLiteral("\U0001F44D");
inline const QString kPolegarAbaixo = QStringLiteral("\U0001F44E");

class MaoGlifo : public QLabel {
public:
  using QLabel::QLabel;
  // The colour the glyph is drawn in.
  void setCor(const QColor &c);
  QColor cor() const;

protected:
  void paintEvent(QPaintEvent *) override;
};

} // namespace dactilox

#endif
