#pragma once
// Files replaced whole or not at all.

#include <QByteArray>
#include <QString>

namespace wholefile {

// Who may read the file once replaced.
enum class Mode {
  Keep,             // the mode the old file had (a new one: the umask's)
  OwnerOnlyWhenNew, // a new file the owner's alone; an old one keeps its mode
  OwnerOnly,        // the owner's alone, also when the old one was open to others
};

// Writes `bytes` beside `path` and renames them over it. False, with the
// reason in `error`, when any step failed (a full disk among them): the old
// file then stays as it was.
bool replace(const QString &path, const QByteArray &bytes, Mode mode, QString *error);

} // namespace wholefile
