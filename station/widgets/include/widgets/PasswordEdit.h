#pragma once
// Password edits show each typed character as "*", whatever mask the style
// draws by default (a dot under Fusion).

#include <QLineEdit>
#include <QString>

namespace widgets {

inline void showAsAsterisks(QLineEdit *e) {
  e->setEchoMode(QLineEdit::Password);
  e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace widgets
