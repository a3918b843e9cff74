#pragma once
// A folder setting: a free-text edit with a browse button that opens the
// folder chooser. A chosen folder is written with a trailing '/', since the
// station joins folders and file names directly.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace widgets {

class FolderEdit : public QWidget {
  Q_OBJECT
public:
  explicit FolderEdit(QWidget *parent = nullptr);

  QString text() const;
  void setText(const QString &text);
  QLineEdit *edit() const { return m_edit; }
  QToolButton *browseButton() const { return m_browse; }

signals:
  // A folder picked in the chooser is longer than the edit's maximal
  // length: the edit keeps its text rather than a cut folder name.
  void chosenTooLong(const QString &folder);

private:
  void browse();

  QLineEdit *m_edit;
  QToolButton *m_browse;
};

} // namespace widgets
