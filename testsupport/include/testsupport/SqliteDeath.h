#pragma once
// A SQLite file as a death leaves it in its first transaction, for tests of
// what the next start makes of it. Needs Qt's Sql module.

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace testsupport {

// Writes `target` and `target-journal` as they stand when a process dies in
// the first transaction of a new file, after its pages spilled into the file
// (a copy of both made while the transaction is open). `scratch` is a path
// for the live file. False when the state could not be made.
inline bool writeSqliteCutShortByADeath(const QString &target, const QString &scratch) {
  bool made = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "testsupport-death");
    db.setDatabaseName(scratch);
    if (db.open()) {
      QSqlQuery q(db);
      bool filled = q.exec("PRAGMA cache_size = 10") && q.exec("BEGIN") && q.exec("CREATE TABLE filler (a)");
      for (int i = 0; filled && i < 300; ++i) filled = q.exec("INSERT INTO filler VALUES (randomblob(1000))");
      made = filled && QFileInfo(scratch).size() > 0 && QFile::exists(scratch + "-journal") &&
             QFile::copy(scratch, target) && QFile::copy(scratch + "-journal", target + "-journal");
      q.exec("ROLLBACK");
      q.clear();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase("testsupport-death");
  return made;
}

} // namespace testsupport
