#pragma once
// Connection texts to Qt Sql connections, shared by the template store and
// the employee table.
//
// Two kinds of text are understood:
//  - an OLE DB text of the Jet kind ("Provider=...;Data Source=C:\x\biometrica.mdb;...")
//    names a database file: it opens the SQLite file at that path, after the
//    station's path rule (drive letters, backslashes). The file must exist;
//    opening never creates it.
//  - a "postgresql://" (or "postgres://") URI names a database on a server,
//    reached through Qt's QPSQL driver: postgresql://user:password@host:port/db,
//    with libpq's query options (host=/socket/folder, connect_timeout=5, ...).
//
// Every function runs on the caller's thread and uses only Qt Sql.

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace sqlconnect {

enum class Kind { Invalid, SQLite, PostgreSQL };

struct Target {
  Kind kind = Kind::Invalid;
  QString file;  // SQLite: native path
  QString host;  // PostgreSQL: host name or socket folder (empty: libpq's default)
  int port = -1;
  QString database, user, password;
  QString options;  // QPSQL connect options, "k=v;k=v"
  QString error;    // why the text is Invalid
};

// True for a text that names a database on a server, not a folder or file.
bool isServerUri(const QString &text);

// Reads a connection text. nativePath maps a stored Windows path to a native
// one (the station's path rule); without it the path is only de-backslashed.
Target parse(const QString &text, const std::function<QString(const QString &)> &nativePath = {});

// A value for an OLE DB text: as it is when plain, else in double quotes
// with its double quotes doubled, so that parse() reads it back whole (a
// ';' in it ends no pair; leading and trailing blanks stay).
QString jetValue(const QString &value);

// The text with any password left out, fit to show in a message.
QString describe(const Target &t);

// The QPSQL options open() hands the driver: the target's own, and a 10 s
// connect_timeout unless the target names that option itself.
QString connectOptions(const Target &t);

// Opens a named connection (replacing one of that name). Returns the open
// database, or an invalid one with *error set: a missing file, a server that
// does not answer, a missing driver.
QSqlDatabase open(const Target &t, const QString &connectionName, QString *error);

// Closes and forgets the named connection; nothing when there is none.
void close(const QString &connectionName);

// The database's own error text, else Qt's.
QString errorText(const class QSqlError &e);

}  // namespace sqlconnect
