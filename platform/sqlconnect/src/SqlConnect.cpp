#include "sqlconnect/SqlConnect.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace sqlconnect {

bool isServerUri(const QString &text) {
  const QString t = text.trimmed();
  return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
         t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

namespace {

Target invalid(const QString &why) {
  Target t;
  t.error = why;
  return t;
}

// libpq reads the options Qt hands it as blank-separated key=value pairs: a
// value that is not plainly safe goes in quotes, with its quotes and
// backslashes escaped, so it cannot carry a second option (a host, a password).
bool plainOptionKey(const QString &key) {
  if (key.isEmpty()) return false;
  for (const QChar c : key)
    if (!(c == '_' || (c.unicode() < 128 && c.isLetterOrNumber()))) return false;
  return true;
}

QString optionValue(const QString &value) {
  bool plain = !value.isEmpty();
  for (const QChar c : value)
    if (!(c.unicode() < 128 && (c.isLetterOrNumber() || QStringView(u"._-:/,+@").contains(c)))) plain = false;
  if (plain) return value;
  QString quoted = value;
  quoted.replace('\\', QLatin1String("\\\\")).replace('\'', QLatin1String("\\'"));
  return '\'' + quoted + '\'';
}

// QUrl's error text quotes the whole address, password included.
QString urlProblem(const QUrl &url) {
  const QString full = url.errorString();
  const qsizetype source = full.indexOf(QLatin1String("; source was"));
  return source > 0 ? full.left(source) : QString();
}

Target parseUri(const QString &text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) {
    const QString why = urlProblem(url);
    return invalid(QStringLiteral("endereço do servidor inválido") + (why.isEmpty() ? QString() : ": " + why));
  }
  Target t;
  t.kind = Kind::PostgreSQL;
  t.host = url.host(QUrl::FullyDecoded);
  t.port = url.port(-1);
  t.database = url.path(QUrl::FullyDecoded);
  while (t.database.startsWith('/')) t.database.remove(0, 1);
  t.user = url.userName(QUrl::FullyDecoded);
  t.password = url.password(QUrl::FullyDecoded);
  QStringList options;
  const QUrlQuery query(url);
  for (const auto &[key, rawValue] : query.queryItems(QUrl::FullyDecoded)) {
    const QString value = rawValue;
    if (key == QLatin1String("host")) t.host = value;
    else if (key == QLatin1String("port")) {
      bool ok = false;
      t.port = value.toInt(&ok);
      if (!ok || t.port <= 0 || t.port > 65535) return invalid(QStringLiteral("porta inválida: ") + value);
    } else if (key == QLatin1String("dbname")) t.database = value;
    else if (key == QLatin1String("user")) t.user = value;
    else if (key == QLatin1String("password")) t.password = value;
    else {
      // Qt turns every ';' into a blank, even inside quotes.
      if (value.contains(';') || !plainOptionKey(key)) return invalid(QStringLiteral("opção inválida: ") + key);
      options << key + '=' + optionValue(value);
    }
  }
  if (t.database.isEmpty()) return invalid(QStringLiteral("o endereço do servidor não diz o banco de dados"));
  t.options = options.join(';');
  return t;
}

Target parseJet(const QString &text, const std::function<QString(const QString &)> &nativePath) {
  // Pairs "key=value" split at ';', except inside a value in double or single
  // quotes (a doubled quote stands for one): a folder whose name holds a ';'
  // must not cut the path short, nor smuggle in a second Data Source.
  QString source;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const qsizetype eq = text.indexOf('=', i);
    const qsizetype semi = text.indexOf(';', i);
    if (eq < 0 || (semi >= 0 && semi < eq)) {
      if (semi < 0) break;
      i = semi + 1; // a part without '='
      continue;
    }
    const QString key = text.mid(i, eq - i).trimmed();
    i = eq + 1;
    while (i < n && text.at(i).isSpace()) ++i;
    QString value;
    if (i < n && (text.at(i) == '"' || text.at(i) == '\'')) {
      const QChar quote = text.at(i++);
      bool closed = false;
      while (i < n) {
        if (text.at(i) == quote) {
          if (i + 1 < n && text.at(i + 1) == quote) {
            value += quote;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text.at(i++);
      }
      if (!closed) return invalid(QStringLiteral("aspas sem fim no texto de conexão"));
      while (i < n && text.at(i).isSpace()) ++i;
      if (i < n && text.at(i) != ';') return invalid(QStringLiteral("texto após as aspas no texto de conexão"));
    } else {
      const qsizetype end = semi < 0 ? n : semi;
      value = text.mid(i, end - i).trimmed();
      i = end;
    }
    if (i < n) ++i; // the ';'
    if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0) source = value;
  }
  if (source.isEmpty()) return invalid(QStringLiteral("o texto de conexão não diz o arquivo (Data Source)"));
  Target t;
  t.kind = Kind::SQLite;
  if (nativePath) {
    t.file = nativePath(source);
  } else {
    t.file = source;
    t.file.replace('\\', '/');
  }
  return t;
}

}  // namespace

Target parse(const QString &text, const std::function<QString(const QString &)> &nativePath) {
  if (text.trimmed().isEmpty()) return invalid(QStringLiteral("texto de conexão vazio"));
  if (isServerUri(text)) return parseUri(text);
  return parseJet(text, nativePath);
}

QString jetValue(const QString &value) {
  const bool plain = !value.isEmpty() && value == value.trimmed() && !value.contains(';') && !value.contains('"') &&
                     !value.contains('\'');
  if (plain) return value;
  QString quoted = value;
  return '"' + quoted.replace('"', QLatin1String("\"\"")) + '"';
}

QString describe(const Target &t) {
  switch (t.kind) {
  case Kind::SQLite: return t.file;
  case Kind::PostgreSQL: {
    QString s = QStringLiteral("postgresql://");
    if (!t.user.isEmpty()) s += t.user + '@';
    if (!t.host.startsWith('/')) s += t.host;
    if (t.port > 0) s += ':' + QString::number(t.port);
    s += '/' + t.database;
    if (t.host.startsWith('/')) s += QStringLiteral("?host=") + t.host;
    return s;
  }
  case Kind::Invalid: break;
  }
  return {};
}

QString errorText(const QSqlError &e) {
  QString s = e.databaseText().trimmed();
  if (s.isEmpty()) s = e.text().trimmed();
  if (s.isEmpty()) s = e.driverText().trimmed();
  return s;
}

QString connectOptions(const Target &t) {
  // Options are "k=v" joined by ';' (a value never holds one): only an
  // option's name counts, not text inside another option's quoted value.
  bool ownTimeout = false;
  for (const QString &option : t.options.split(';', Qt::SkipEmptyParts))
    if (option.section('=', 0, 0).trimmed() == QLatin1String("connect_timeout")) ownTimeout = true;
  if (ownTimeout) return t.options;
  // A server that does not answer must not hang the station for minutes.
  return t.options.isEmpty() ? QStringLiteral("connect_timeout=10") : t.options + QStringLiteral(";connect_timeout=10");
}

QSqlDatabase open(const Target &t, const QString &connectionName, QString *error) {
  close(connectionName);
  auto fail = [&](const QString &why) {
    if (error) *error = why;
    return QSqlDatabase();
  };
  if (t.kind == Kind::Invalid) return fail(t.error);
  if (t.kind == Kind::SQLite) {
    // Opening must not make an empty file that later looks like a database.
    if (!QFileInfo(t.file).isFile()) return fail(QStringLiteral("arquivo não encontrado: ") + t.file);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
      return fail(QStringLiteral("driver QSQLITE indisponível"));
  } else if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    return fail(QStringLiteral("driver QPSQL indisponível (pacote libqt6sql6-psql)"));
  }
  QString why;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        t.kind == Kind::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connectionName);
    if (t.kind == Kind::SQLite) {
      db.setDatabaseName(t.file);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
      db.setDatabaseName(t.database);
      if (!t.host.isEmpty()) db.setHostName(t.host);
      if (t.port > 0) db.setPort(t.port);
      if (!t.user.isEmpty()) db.setUserName(t.user);
      if (!t.password.isEmpty()) db.setPassword(t.password);
      db.setConnectOptions(connectOptions(t));
    }
    if (db.open()) return db;
    why = errorText(db.lastError());
  }
  close(connectionName);
  return fail(why.isEmpty() ? QStringLiteral("falha ao abrir ") + describe(t) : why);
}

void close(const QString &connectionName) {
  if (!QSqlDatabase::contains(connectionName)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
}

}  // namespace sqlconnect
