#include "wholefile/WholeFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace wholefile {

bool replace(const QString &path, const QByteArray &bytes, Mode mode, QString *error) {
  const bool ownerOnly = mode == Mode::OwnerOnly || (mode == Mode::OwnerOnlyWhenNew && !QFileInfo(path).exists());
  QSaveFile file(path);
  // The explicit flush: commit does not see a failure of the last buffer, and
  // would put a cut file (a full disk) in place of the whole one.
  if (!file.open(QIODevice::WriteOnly) ||
      (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
      file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

} // namespace wholefile
