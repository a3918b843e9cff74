#include "registry/EmployeeTable.h"

#include "sqlconnect/SqlConnect.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace registry {
namespace {

constexpr FieldDef kFields[] = {
    {"Codigo", FieldKind::Text, 20},     {"Empresa", FieldKind::Text, 20}, {"Biometria", FieldKind::Text, 1},
    {"nome", FieldKind::Text, 100},      {"rg", FieldKind::Text, 20},      {"obs", FieldKind::Text, 100},
    {"bloqueado", FieldKind::Text, 1},   {"motivobloq", FieldKind::Text, 100}, {"nascimento", FieldKind::Date, 0},
    {"seg", FieldKind::Text, 1},         {"ter", FieldKind::Text, 1},      {"qua", FieldKind::Text, 1},
    {"qui", FieldKind::Text, 1},         {"sex", FieldKind::Text, 1},      {"sab", FieldKind::Text, 1},
    {"dom", FieldKind::Text, 1},         {"bloqdia", FieldKind::Text, 1},
    {"e1", FieldKind::Text, 5},  {"s1", FieldKind::Text, 5},  {"e2", FieldKind::Text, 5},  {"s2", FieldKind::Text, 5},
    {"e3", FieldKind::Text, 5},  {"s3", FieldKind::Text, 5},  {"e4", FieldKind::Text, 5},  {"s4", FieldKind::Text, 5},
    {"e5", FieldKind::Text, 5},  {"s5", FieldKind::Text, 5},  {"e6", FieldKind::Text, 5},  {"s6", FieldKind::Text, 5},
    {"e7", FieldKind::Text, 5},  {"s7", FieldKind::Text, 5},  {"e8", FieldKind::Text, 5},  {"s8", FieldKind::Text, 5},
    {"e9", FieldKind::Text, 5},  {"s9", FieldKind::Text, 5},  {"e10", FieldKind::Text, 5}, {"s10", FieldKind::Text, 5},
    {"e11", FieldKind::Text, 5}, {"s11", FieldKind::Text, 5}, {"e12", FieldKind::Text, 5}, {"s12", FieldKind::Text, 5},
    {"foto", FieldKind::Bytes, 0},
};
static_assert(std::size(kFields) == 42);

const char *const kTable = "zeltron";

// A stored birth date. The station writes yyyy-mm-dd; a table other tools
// filled may hold the day/month/year text of the screens and the import, or
// the day followed by a time. Anything else is no date.
QDate storedDate(const QVariant &v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  if (v.typeId() != QMetaType::QString) return {};
  QString s = v.toString();
  if (s.size() > 10 && (s.at(10) == ' ' || s.at(10) == 'T')) s.truncate(10);
  if (s.size() != 10) return {};
  const QDate iso = QDate::fromString(s, Qt::ISODate);
  return iso.isValid() ? iso : QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
}

// A column's value as the current row holds it, from its stored form.
QVariant asRead(FieldKind kind, const QVariant &v) {
  switch (kind) {
  case FieldKind::Text: return v.isNull() ? QString() : v.toString();
  case FieldKind::Date: return storedDate(v);
  case FieldKind::Bytes: return v.toByteArray();
  }
  return v;
}

const QString &columnList() {
  static const QString list = [] {
    QStringList names;
    for (const FieldDef &f : kFields) names << QString::fromLatin1(f.name);
    return names.join(", ");
  }();
  return list;
}

QString createStatement(bool server) {
  QStringList columns;
  for (const FieldDef &f : kFields) {
    const QString name = QString::fromLatin1(f.name);
    if (server) {
      // PostgreSQL enforces the widths itself; the code keeps byte order,
      // as in the file.
      switch (f.kind) {
      case FieldKind::Text:
        columns << QStringLiteral("%1 VARCHAR(%2)%3").arg(name).arg(f.width)
                       .arg(name == "Codigo" ? QStringLiteral(" COLLATE \"C\" NOT NULL") : QString());
        break;
      case FieldKind::Date: columns << name + " DATE"; break;
      case FieldKind::Bytes: columns << name + " BYTEA"; break;
      }
      continue;
    }
    switch (f.kind) {
    case FieldKind::Text:
      columns << QStringLiteral("%1 TEXT%2 CHECK (length(%1) <= %3)")
                     .arg(name, name == "Codigo" ? QStringLiteral(" NOT NULL") : QString())
                     .arg(f.width);
      break;
    case FieldKind::Date:
      // Stored as yyyy-mm-dd; date() normalises impossible days, so they fail.
      columns << QStringLiteral("%1 TEXT CHECK (%1 IS NULL OR date(%1) IS %1)").arg(name);
      break;
    case FieldKind::Bytes: columns << name + " BLOB"; break;
    }
  }
  columns << QStringLiteral("CONSTRAINT iCod PRIMARY KEY (Codigo)");
  return QStringLiteral("CREATE TABLE %1 (%2)").arg(kTable, columns.join(", "));
}

QString sqlError(const QSqlError &e) { return sqlconnect::errorText(e); }

// Dates come as QDate or as "dd/mm/yyyy" or "yyyy-mm-dd" texts.
QDate toDate(const QVariant &v) {
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  const QString s = v.toString().trimmed();
  QDate d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
  if (!d.isValid()) d = QDate::fromString(s, Qt::ISODate);
  return d;
}

// Whether a checked value (as checkRow leaves it) is the one the row held
// when it was read (as asRead gives it).
bool sameAsStored(FieldKind kind, const QVariant &checked, const QVariant &read) {
  switch (kind) {
  case FieldKind::Text: return checked.toString() == read.toString();
  case FieldKind::Date: {
    const QDate d = read.toDate();
    return (checked.isNull() ? QString() : checked.toString()) == (d.isValid() ? d.toString(Qt::ISODate) : QString());
  }
  case FieldKind::Bytes: return checked.toByteArray() == read.toByteArray();
  }
  return false;
}

bool isBlank(const QVariant &v) {
  return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

} // namespace

std::span<const FieldDef> employeeFields() { return kFields; }

EmployeeTable::EmployeeTable() {
  static std::atomic<int> counter{0};
  m_connection = QStringLiteral("tb_biometria_%1").arg(counter++);
}

EmployeeTable::~EmployeeTable() { close(); }

bool EmployeeTable::fail(const QString &text) {
  m_error = text;
  m_databaseFailed = false;
  return false;
}

bool EmployeeTable::sqlFail(const QSqlError &error) {
  // Qt keeps a server connection that broke (a restart, a network cut) and
  // fails every later statement on it: the next use opens a new one.
  if (m_server) m_reconnect = true;
  fail(sqlError(error));
  m_databaseFailed = true;
  return false;
}

bool EmployeeTable::reconnect() {
  if (!m_reconnect || m_batch) return true;
  // The kept statements belong to the old connection.
  m_statements.clear();
  QString problem;
  const QSqlDatabase db = sqlconnect::open(sqlconnect::parse(m_path), m_connection, &problem);
  if (!db.isOpen()) {
    fail(QStringLiteral("Erro ao abrir a tabela %1: %2").arg(sqlconnect::describe(sqlconnect::parse(m_path)), problem));
    m_databaseFailed = true;
    return false;
  }
  m_reconnect = false;
  return true;
}

QSqlQuery *EmployeeTable::read(const QString &sql, const QVariantList &binds) {
  QSqlQuery *q = statement(sql);
  if (!q) return nullptr;
  if (run(*q, binds)) return q;
  // Only reads are tried again: a write whose answer was lost may have been done.
  if (!m_reconnect || m_batch) return nullptr;
  q = statement(sql);
  return q && run(*q, binds) ? q : nullptr;
}

bool EmployeeTable::open(const QString &path) {
  close();
  m_error.clear();
  const bool server = sqlconnect::isServerUri(path);
  const sqlconnect::Target target = server ? sqlconnect::parse(path) : sqlconnect::Target{};
  const QString shown = server ? sqlconnect::describe(target) : path;
  const bool existed = server || QFileInfo::exists(path);
  // An empty file holds no database yet (a first start cut short between
  // making the file and its table): it gets the table, as a new file does.
  bool empty = !server && existed && QFileInfo(path).isFile() && QFileInfo(path).size() == 0;
  // A new table file is the owner's alone (names, codes, photos): made here
  // empty, SQLite fills it and gives its journals the same mode.
  if (!server && !existed)
    QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  {
    QSqlDatabase db;
    QString problem;
    if (server) {
      db = sqlconnect::open(target, m_connection, &problem);
    } else {
      db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
      db.setDatabaseName(path);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
      if (!db.open()) problem = sqlError(db.lastError());
      // So does a file whose first table a death cut short: SQLite's first
      // read rolls its journal back, and nothing is left in it.
      if (problem.isEmpty() && existed && !empty) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
          problem = sqlError(q.lastError());
        else
          empty = q.value(0).toLongLong() == 0;
      }
    }
    // Read only: the names of the table's columns.
    const QString columnsQuery =
        server ? QStringLiteral("SELECT column_name FROM information_schema.columns "
                                "WHERE table_schema = current_schema() AND table_name = '%1'").arg(kTable)
               : QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(kTable);
    QStringList have;
    auto readColumns = [&] {
      QSqlQuery q(db);
      if (!q.exec(columnsQuery)) {
        problem = sqlError(q.lastError());
        return;
      }
      have.clear();
      while (q.next()) have << q.value(0).toString().toLower();
    };
    if (problem.isEmpty() && server) readColumns();
    // A new file, or a server database without the table, gets it empty.
    if (problem.isEmpty() && (!existed || empty || (server && have.isEmpty()))) {
      QSqlQuery q(db);
      if (!q.exec(createStatement(server))) problem = sqlError(q.lastError());
    }
    // Another station starting at the same time made the table first (on a
    // server, or in the same new file: the station and talvenox-registry on
    // one home): its table is this one's too.
    if (!problem.isEmpty() && db.isOpen() && have.isEmpty()) {
      const QString refused = problem;
      problem.clear();
      readColumns();
      if (problem.isEmpty() && have.isEmpty()) problem = refused;
    }
    if (problem.isEmpty()) readColumns();
    if (problem.isEmpty()) {
      if (have.isEmpty()) {
        problem = QStringLiteral("O arquivo não contém a tabela de funcionários");
      } else {
        for (const FieldDef &f : kFields)
          if (!have.contains(QString::fromLatin1(f.name).toLower())) {
            problem = QStringLiteral("A tabela de funcionários não tem o campo %1").arg(f.name);
            break;
          }
      }
    }
    if (!problem.isEmpty()) {
      db.close();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(m_connection);
      // A new file is not removed: another program making the same file at
      // this moment may hold it (and store into it); an empty one gets the
      // table at the next open.
      return fail(QStringLiteral("Erro ao abrir a tabela %1: %2").arg(shown, problem));
    }
  }
  m_path = path;
  m_server = server;
  m_state = State::Browse;
  first();
  return true;
}

void EmployeeTable::close() {
  if (m_state == State::Inactive) return;
  m_row.clear();
  m_buffer.clear();
  m_key.clear();
  m_state = State::Inactive;
  m_batch = false;
  m_reconnect = false;
  // The kept statements hold the connection; they go before it.
  m_statements.clear();
  {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(m_connection);
}

int EmployeeTable::fieldIndex(const QString &name) const {
  for (int i = 0; i < int(std::size(kFields)); ++i)
    if (name.compare(QLatin1String(kFields[i].name), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

Lookup EmployeeTable::loadRow(const QString &where, const QVariantList &binds) {
  if (m_state == State::Inactive) {
    fail(QStringLiteral("A tabela de funcionários não está aberta"));
    return Lookup::Failed;
  }
  if (m_state != State::Browse) {
    fail(QStringLiteral("Grave ou cancele o registro em edição"));
    return Lookup::Failed;
  }
  QSqlQuery *q = read(QStringLiteral("SELECT %1 FROM %2 %3").arg(columnList(), kTable, where), binds);
  if (!q) return Lookup::Failed;
  if (!q->next()) {
    // A step that fails after a good exec (a lock taken meanwhile) is an error too.
    const bool failed = q->lastError().isValid();
    if (failed) sqlFail(q->lastError());
    q->finish();
    return failed ? Lookup::Failed : Lookup::NotFound;
  }
  QVector<QVariant> row(int(std::size(kFields)));
  for (int i = 0; i < row.size(); ++i) row[i] = asRead(kFields[i].kind, q->value(i));
  // A statement left open would keep the file's read lock.
  q->finish();
  m_row = row;
  m_key = row[0].toString();
  return Lookup::Found;
}

Lookup EmployeeTable::findKey(const QString &codigo) {
  return loadRow(QStringLiteral("WHERE Codigo = ?"), {codigo});
}

Lookup EmployeeTable::hasKey(const QString &codigo) {
  if (m_state == State::Inactive) {
    fail(QStringLiteral("A tabela de funcionários não está aberta"));
    return Lookup::Failed;
  }
  QSqlQuery *q = read(QStringLiteral("SELECT 1 FROM %1 WHERE Codigo = ?").arg(kTable), {codigo});
  if (!q) return Lookup::Failed;
  const bool found = q->next();
  const bool failed = !found && q->lastError().isValid();
  if (failed) sqlFail(q->lastError());
  q->finish();
  return failed ? Lookup::Failed : found ? Lookup::Found : Lookup::NotFound;
}

QSqlQuery *EmployeeTable::statement(const QString &sql) {
  if (!reconnect()) return nullptr;
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return &it->second;
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    sqlFail(q.lastError());
    return nullptr;
  }
  return &m_statements.emplace(sql, q).first->second;
}

bool EmployeeTable::run(QSqlQuery &q, const QVariantList &binds) {
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
  if (q.exec()) return true;
  sqlFail(q.lastError());
  q.finish();
  return false;
}
Lookup EmployeeTable::first() { return loadRow(QStringLiteral("ORDER BY Codigo LIMIT 1"), {}); }
Lookup EmployeeTable::last() { return loadRow(QStringLiteral("ORDER BY Codigo DESC LIMIT 1"), {}); }
Lookup EmployeeTable::next() {
  if (!hasRow()) return Lookup::NotFound;
  return loadRow(QStringLiteral("WHERE Codigo > ? ORDER BY Codigo LIMIT 1"), {m_key});
}
Lookup EmployeeTable::prior() {
  if (!hasRow()) return Lookup::NotFound;
  return loadRow(QStringLiteral("WHERE Codigo < ? ORDER BY Codigo DESC LIMIT 1"), {m_key});
}

std::optional<int> EmployeeTable::recordCount() {
  if (m_state == State::Inactive) {
    fail(QStringLiteral("A tabela de funcionários não está aberta"));
    return std::nullopt;
  }
  QSqlQuery *q = read(QStringLiteral("SELECT count(*) FROM %1").arg(kTable), {});
  if (!q) return std::nullopt;
  if (!q->next()) {
    sqlFail(q->lastError());
    q->finish();
    return std::nullopt;
  }
  const int count = q->value(0).toInt();
  q->finish();
  return count;
}

QVariant EmployeeTable::value(const QString &field) const {
  const int i = fieldIndex(field);
  if (i < 0) return {};
  const QVector<QVariant> &row = (m_state == State::Edit || m_state == State::Insert) ? m_buffer : m_row;
  if (row.isEmpty()) {
    switch (kFields[i].kind) {
    case FieldKind::Text: return QString();
    case FieldKind::Date: return QDate();
    case FieldKind::Bytes: return QByteArray();
    }
  }
  return row[i];
}

QDate EmployeeTable::date(const QString &field) const { return toDate(value(field)); }

bool EmployeeTable::edit() {
  if (m_state != State::Browse) return fail(QStringLiteral("A tabela não está em modo de consulta"));
  if (!hasRow()) return fail(QStringLiteral("Não há registro para editar"));
  m_buffer = m_row;
  m_state = State::Edit;
  return true;
}

bool EmployeeTable::insert() {
  if (m_state != State::Browse) return fail(QStringLiteral("A tabela não está em modo de consulta"));
  m_buffer = QVector<QVariant>(int(std::size(kFields)));
  for (int i = 0; i < m_buffer.size(); ++i) {
    switch (kFields[i].kind) {
    case FieldKind::Text: m_buffer[i] = QString(); break;
    case FieldKind::Date: m_buffer[i] = QDate(); break;
    case FieldKind::Bytes: m_buffer[i] = QByteArray(); break;
    }
  }
  m_state = State::Insert;
  return true;
}

bool EmployeeTable::setValue(const QString &field, const QVariant &value) {
  if (m_state != State::Edit && m_state != State::Insert)
    return fail(QStringLiteral("A tabela não está em modo de edição"));
  const int i = fieldIndex(field);
  if (i < 0) return fail(QStringLiteral("Campo %1 não encontrado").arg(field));
  m_buffer[i] = value;
  return true;
}

// Turns the edited values into stored ones; false with the reason otherwise.
bool EmployeeTable::checkRow(QVector<QVariant> &row) {
  for (int i = 0; i < row.size(); ++i) {
    const FieldDef &f = kFields[i];
    QVariant &v = row[i];
    switch (f.kind) {
    case FieldKind::Text: {
      const QString s = v.toString();
      if (s.size() > f.width)
        return fail(QStringLiteral("O valor do campo %1 tem mais de %2 caracteres").arg(f.name).arg(f.width));
      v = s;
      break;
    }
    case FieldKind::Date:
      if (isBlank(v) || (v.typeId() == QMetaType::QDate && v.toDate().isNull())) {
        v = QVariant();
      } else {
        const QDate d = toDate(v);
        // A year past 9999 has no yyyy-mm-dd text: it would be stored as no date.
        const QString iso = d.isValid() ? d.toString(Qt::ISODate) : QString();
        if (iso.isEmpty()) return fail(QStringLiteral("\"%1\" não é uma data válida (campo %2)").arg(v.toString(), f.name));
        v = iso;
      }
      break;
    case FieldKind::Bytes: v = v.toByteArray(); break;
    }
  }
  if (row[0].toString().isEmpty()) return fail(QStringLiteral("O campo Codigo precisa ter um valor"));
  return true;
}

bool EmployeeTable::post() {
  if (m_state != State::Edit && m_state != State::Insert)
    return fail(QStringLiteral("A tabela não está em modo de edição"));
  QVector<QVariant> row = m_buffer;
  if (!checkRow(row)) return false;
  // On a server a failed statement spoils the open transaction: within a
  // group each store gets a savepoint, so a refused row leaves the others.
  const bool savepoint = m_batch && m_server;
  if (savepoint) {
    QSqlQuery sp(QSqlDatabase::database(m_connection, false));
    if (!sp.exec(QStringLiteral("SAVEPOINT stored_row"))) return sqlFail(sp.lastError());
  }
  const bool stored = storeRow(row);
  if (savepoint) {
    QSqlQuery sp(QSqlDatabase::database(m_connection, false));
    if (!stored) sp.exec(QStringLiteral("ROLLBACK TO SAVEPOINT stored_row"));
    sp.exec(QStringLiteral("RELEASE SAVEPOINT stored_row"));
  }
  if (!stored) return false;
  const QString code = row[0].toString();
  m_state = State::Browse;
  m_buffer.clear();
  // Reading each row back would double an import's work.
  if (!m_batch && findKey(code) == Lookup::Found) return true;
  // The row as written: left on the row current before, callers would go on
  // with another employee (the registry enrolled a finger under that code).
  for (int i = 0; i < row.size(); ++i) row[i] = asRead(kFields[i].kind, row[i]);
  m_row = row;
  m_key = code;
  return true;
}

// The statements of post(): the key check, then the insert or the update.
bool EmployeeTable::storeRow(const QVector<QVariant> &row) {
  const QString code = row[0].toString();
  if (m_state == State::Insert || code != m_key) {
    const Lookup dup = hasKey(code);
    if (dup == Lookup::Failed) return false;
    if (dup == Lookup::Found) return fail(QStringLiteral("Violação de chave: o Codigo \"%1\" já existe").arg(code));
  }
  static const QString insertSql = [] {
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(kTable, columnList(), QStringList(int(std::size(kFields)), "?").join(", "));
  }();
  if (m_state == State::Insert) {
    QSqlQuery *q = statement(insertSql);
    if (!q) return false;
    if (!run(*q, QVariantList(row.begin(), row.end()))) return false;
    q->finish();
    return true;
  }
  if (!singleRow(m_key)) return false;
  // Only the fields this edit changed: another station's store meanwhile (a
  // block, the enrolled flag) is not put back by an edit of another field.
  // The code is always set, so a row deleted meanwhile still shows.
  QStringList names{QStringLiteral("Codigo")};
  QVariantList binds{row[0]};
  for (int i = 1; i < row.size(); ++i) {
    if (sameAsStored(kFields[i].kind, row[i], m_row.value(i))) continue;
    names << QString::fromLatin1(kFields[i].name);
    binds << row[i];
  }
  binds << m_key;
  QSqlQuery update(QSqlDatabase::database(m_connection, false));
  update.setForwardOnly(true);
  if (!update.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE Codigo = ?").arg(kTable, names.join(" = ?, "))))
    return fail(sqlError(update.lastError()));
  if (!run(update, binds)) return false;
  const int changed = update.numRowsAffected();
  update.finish();
  // No row under the stored code: another station deleted it meanwhile.
  if (changed == 0)
    return fail(QStringLiteral("O registro \"%1\" foi excluído por outra estação; nada foi gravado").arg(m_key));
  return true;
}

bool EmployeeTable::singleRow(const QString &codigo) {
  QSqlQuery *q = read(QStringLiteral("SELECT count(*) FROM %1 WHERE Codigo = ?").arg(kTable), {codigo});
  if (!q) return false;
  if (!q->next()) {
    sqlFail(q->lastError());
    q->finish();
    return false;
  }
  const int rows = q->value(0).toInt();
  q->finish();
  // A table made by another program without the key: a statement by this
  // code would change or delete another employee's row as well.
  if (rows > 1)
    return fail(QStringLiteral("O Codigo \"%1\" está em %2 registros da tabela; nada foi gravado nem excluído")
                    .arg(codigo)
                    .arg(rows));
  return true;
}

void EmployeeTable::cancel() {
  if (m_state != State::Edit && m_state != State::Insert) return;
  m_buffer.clear();
  m_state = State::Browse;
}

bool EmployeeTable::remove() {
  if (m_state != State::Browse || !hasRow()) return fail(QStringLiteral("Não há registro para excluir"));
  if (!singleRow(m_key)) return false;
  QSqlQuery *q = statement(QStringLiteral("DELETE FROM %1 WHERE Codigo = ?").arg(kTable));
  if (!q || !run(*q, {m_key})) return false;
  const int deleted = q->numRowsAffected();
  q->finish();
  // A code another tool stored so that it does not read back as itself (no
  // code, bytes that are not UTF-8) deleted nothing; a code that reads back
  // as itself was deleted by another station first, and is gone as asked.
  if (deleted == 0 && (m_key.isEmpty() || m_key.contains(QChar::ReplacementCharacter)))
    return fail(QStringLiteral("Nenhum registro com o Codigo \"%1\" foi encontrado; nada foi excluído").arg(m_key));
  const QString gone = m_key;
  if (loadRow(QStringLiteral("WHERE Codigo > ? ORDER BY Codigo LIMIT 1"), {gone}) != Lookup::Found &&
      loadRow(QStringLiteral("WHERE Codigo < ? ORDER BY Codigo DESC LIMIT 1"), {gone}) != Lookup::Found) {
    m_row.clear();
    m_key.clear();
  }
  return true;
}

bool EmployeeTable::allCodes(QStringList &out) {
  out.clear();
  if (m_state == State::Inactive) return fail(QStringLiteral("A tabela de funcionários não está aberta"));
  QSqlQuery *q = read(QStringLiteral("SELECT Codigo FROM %1 ORDER BY Codigo").arg(kTable), {});
  if (!q) return false;
  while (q->next()) out << q->value(0).toString();
  const bool failed = q->lastError().isValid();
  if (failed) sqlFail(q->lastError());
  q->finish();
  if (failed) out.clear();
  return !failed;
}

bool EmployeeTable::readRows(const QStringList &fields, const QString &fromCode, int count,
                             QVector<QVector<QVariant>> &out) {
  out.clear();
  if (m_state == State::Inactive) return fail(QStringLiteral("A tabela de funcionários não está aberta"));
  QStringList names;
  for (const QString &f : fields) {
    const int i = fieldIndex(f);
    if (i < 0) return fail(QStringLiteral("Campo %1 não encontrado").arg(f));
    names << QString::fromLatin1(kFields[i].name);
  }
  QSqlQuery *q = read(
      QStringLiteral("SELECT %1 FROM %2 WHERE Codigo >= ? ORDER BY Codigo LIMIT ?").arg(names.join(", "), kTable),
      {fromCode, count});
  if (!q) return false;
  while (q->next()) {
    QVector<QVariant> row(names.size());
    for (int i = 0; i < names.size(); ++i) row[i] = q->value(i);
    out << row;
  }
  const bool failed = q->lastError().isValid();
  if (failed) sqlFail(q->lastError());
  q->finish();
  if (failed) out.clear();
  return !failed;
}

bool EmployeeTable::readRowsOf(const QStringList &fields, const QStringList &codes, QVector<QVector<QVariant>> &out) {
  out.clear();
  if (m_state == State::Inactive) return fail(QStringLiteral("A tabela de funcionários não está aberta"));
  QStringList names{QStringLiteral("Codigo")};
  for (const QString &f : fields) {
    const int i = fieldIndex(f);
    if (i < 0) return fail(QStringLiteral("Campo %1 não encontrado").arg(f));
    names << QString::fromLatin1(kFields[i].name);
  }
  if (codes.isEmpty()) return true;
  // No reconnecting here: the list reads its rows while it paints, and a
  // server that does not answer would hold every paint for the connect time.
  // One statement per call: the number of codes varies, and a kept one per
  // count would pile up.
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.setForwardOnly(true);
  const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE Codigo IN (%3)")
                          .arg(names.join(", "), kTable, QStringList(codes.size(), "?").join(", "));
  if (!q.prepare(sql)) return sqlFail(q.lastError());
  for (int i = 0; i < codes.size(); ++i) q.bindValue(i, codes[i]);
  if (!q.exec()) return sqlFail(q.lastError());
  QHash<QString, QVector<QVariant>> found;
  while (q.next()) {
    QVector<QVariant> row(names.size() - 1);
    for (int i = 1; i < names.size(); ++i) row[i - 1] = q.value(i);
    found.insert(q.value(0).toString(), row);
  }
  const bool failed = q.lastError().isValid();
  if (failed) return sqlFail(q.lastError());
  q.finish();
  out.reserve(codes.size());
  for (const QString &code : codes) out << found.value(code);
  return true;
}

bool EmployeeTable::beginBatch() {
  if (m_state == State::Inactive) return fail(QStringLiteral("A tabela de funcionários não está aberta"));
  if (m_batch) return fail(QStringLiteral("Um grupo de gravações já está aberto"));
  if (!reconnect()) return false;
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  if (!db.transaction()) return sqlFail(db.lastError());
  m_batch = true;
  return true;
}

bool EmployeeTable::endBatch() {
  if (m_state == State::Inactive) return fail(QStringLiteral("A tabela de funcionários não está aberta"));
  if (!m_batch) return fail(QStringLiteral("Nenhum grupo de gravações está aberto"));
  m_batch = false;
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  if (!db.commit()) {
    sqlFail(db.lastError());
    // What the caller reports as not stored must not be committed later.
    db.rollback();
    return false;
  }
  return true;
}

} // namespace registry
