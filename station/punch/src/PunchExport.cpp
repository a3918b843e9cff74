#include "punch/PunchExport.h"

#include "textcodec/Cp1252.h"
#include "wholefile/WholeFile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace punch {

using settings::isYes;
using settings::RegistroPrincipal;

QString exportFileName(const RegistroPrincipal &r, const QString &empresa, const QDate &date) {
  const QString &name = r.arquivo;
  const qsizetype L = name.size();
  QString base = name, ext;
  for (int e = 4; e >= 2; --e) {
    // A position before the name is no dot: reading it as the first character
    // would double the dot of short names such as ".TXT" ("..TXT").
    if (L - e >= 1 && name.at(L - e - 1) == '.') {
      base = name.left(L - e - 1);
      ext = "." + name.right(e);
      break;
    }
  }
  QString out = base;
  if (isYes(r.cb_Codemp)) out += empresa;
  if (isYes(r.cb_data)) out += date.toString("yyyyMMdd");
  return out + r.w_pontocoleta + ext;
}

namespace {

bool kindIs(const QString &kind, const char *name) {
  return kind.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0;
}

QString fieldValue(const QString &kind, const QString &fixed, const RegistroPrincipal &r, const Punch &punch,
                   const QDateTime &moment) {
  if (kindIs(kind, "Empresa")) return punch.empresa;
  if (kindIs(kind, "CodigoBio")) return punch.codigo;
  if (kindIs(kind, "DataComBarras")) return moment.date().toString("dd/MM/yyyy");
  if (kindIs(kind, "DataSemBarras")) return moment.date().toString("ddMMyyyy");
  if (kindIs(kind, "HoraComSegComPontos")) return moment.time().toString("hh:mm:ss");
  if (kindIs(kind, "HoraComSegSemPontos")) return moment.time().toString("hhmmss");
  if (kindIs(kind, "HoraSemSegComPontos")) return moment.time().toString("hh:mm");
  if (kindIs(kind, "HoraSemSegSemPontos")) return moment.time().toString("hhmm");
  if (kindIs(kind, "Função")) return punch.funcao;
  if (kindIs(kind, "PontoColeta")) return r.w_pontocoleta;
  if (kindIs(kind, "Fixo")) return fixed;
  return {};
}

// Whether the layout writes a field of this kind.
bool layoutHas(const RegistroPrincipal &r, const char *kind) {
  for (const QString &k : r.campo)
    if (kindIs(k, kind)) return true;
  return false;
}

// Why a value from the employee table or the template store cannot stand in
// the punch line: a line end or another control character would split the
// record for the payroll, the separator would shift its fields. Empty when
// the value fits.
QString unfitFor(const QString &value, const QString &separator) {
  for (QChar c : value)
    if (c.unicode() < 0x20) return QString::fromUtf8("caractere de controle");
  if (!separator.isEmpty() && value.contains(separator)) return QString::fromUtf8("separador \"%1\"").arg(separator);
  return {};
}

// The value for a message: control characters as their code, so the box shows one line.
QString shown(const QString &value) {
  QString out;
  for (QChar c : value)
    out += c.unicode() < 0x20 ? QStringLiteral("[%1]").arg(c.unicode(), 2, 16, QChar('0')).toUpper() : QString(c);
  return out;
}

FolderSyncObserver g_folderSynced = nullptr;

// A new file's name lives in its folder: until the folder reaches the disk a
// power cut can lose the file, with the punch in it.
bool syncFolder(const QString &folder, QString *error) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (!ok) *error = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  if (fd >= 0) ::close(fd);
  if (ok && g_folderSynced) g_folderSynced(folder);
  return ok;
}

// The fd's error text for the last call that failed.
QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Where an append put its bytes: the file's size before it and the bytes
// written (the line, with the line end the file lacked before it).
struct Appended {
  off_t before = -1;
  QByteArray bytes;
};

// Appends one line and makes sure it is on the disk before returning. A line
// that cannot be stored whole is taken back out.
bool appendDurably(const QString &path, const QByteArray &line, QString *error, Appended *appended = nullptr) {
  const bool created = !QFileInfo::exists(path);
  // Unbuffered: nothing of a failed line may stay behind to be written at close.
  // Read too: the last byte tells whether the file ends a line.
  const QByteArray name = QFile::encodeName(path);
  constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = ::open(name.constData(), kFlags | O_NOFOLLOW, 0666);
  struct stat link {};
  // A link refuses O_NOFOLLOW (ELOOP, or EACCES in a sticky folder).
  if (const int why = errno; fd < 0 && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Deliberate: a link at the file's name is followed only when it is this
    // user's or root's (one set up on purpose); another user's link in a
    // folder others may write would lead the punches into a file of his choice.
    if (link.st_uid != ::geteuid() && link.st_uid != 0) {
      *error = QString::fromUtf8("%1: ligação simbólica de outro usuário, não seguida").arg(path);
      return false;
    }
    fd = ::open(name.constData(), kFlags, 0666);
  } else if (fd < 0) {
    errno = why;
  }
  if (fd < 0) {
    *error = QStringLiteral("%1: %2").arg(path, lastError());
    return false;
  }
  QFile f;
  if (!f.open(fd, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
  }
  const off_t before = ::lseek(fd, 0, SEEK_END);
  QString why = before < 0 ? lastError() : QString();
  // A file left without its last line end (a payroll tool, a hand edit) would
  // have this punch glued to its last record: end that line first.
  QByteArray bytes = line;
  char last = '\n';
  if (why.isEmpty() && before > 0 && ::pread(fd, &last, 1, before - 1) != 1) why = lastError();
  if (last == '\r') bytes.prepend('\n');
  else if (last != '\n') bytes.prepend("\r\n");
  qsizetype done = 0;
  while (why.isEmpty() && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) done += n;
    else if (n == 0) why = QString::fromLocal8Bit(std::strerror(EIO));
    else if (errno != EINTR) why = lastError();
  }
  if (why.isEmpty() && ::fsync(fd) != 0) why = lastError();
  if (!why.isEmpty()) {
    *error = QStringLiteral("%1: %2").arg(path, why);
    // A disk that fills mid-line keeps the line's first part: cut it off, or
    // the next punch's line would be glued to it. Only while the file ends
    // with our piece: another station appending to a shared file meanwhile
    // keeps its line.
    struct stat st {};
    if (before >= 0 && ::fstat(fd, &st) == 0 && st.st_size == before + off_t(done) && ::ftruncate(fd, before) != 0)
      *error += QStringLiteral(" (%1)").arg(lastError());
    return false;
  }
  if (appended) *appended = {before, bytes};
  return !created || syncFolder(QFileInfo(path).absolutePath(), error);
}

// Takes an append of this punch back out of a file, while the file still
// ends with it: a line another station appended after it stays, and so does
// ours. The name is followed as the append followed it.
void takeBack(const QString &path, const Appended &appended) {
  if (appended.before < 0) return;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  QByteArray tail(appended.bytes.size(), '\0');
  if (::fstat(fd, &st) == 0 && st.st_size == appended.before + off_t(appended.bytes.size()) &&
      ::pread(fd, tail.data(), size_t(tail.size()), appended.before) == ssize_t(tail.size()) && tail == appended.bytes &&
      ::ftruncate(fd, appended.before) == 0)
    ::fsync(fd);
  ::close(fd);
}

// Replaces the online file with its one line, beside and renamed over it.
bool replaceOnline(const QString &path, const QByteArray &line, QString *error) {
  QString why;
  if (!wholefile::replace(path, line, wholefile::Mode::Keep, &why)) {
    *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  }
  // The rename that replaced the online file is durable once the folder is.
  return syncFolder(QFileInfo(path).absolutePath(), error);
}

// A punch between its first file and its last, as a record in the home
// folder: a station that dies meanwhile (power cut, kill) finishes it before
// its next punch, so that no file lacks the line the others hold.
const char *const kPendingName = "zeltron_pendente.dat";
constexpr quint32 kPendingMagic = 0x54504e44;

struct Pending {
  QByteArray exportPath, monthlyPath, onlinePath; // local 8-bit names
  qint64 exportBefore = 0, monthlyBefore = 0;     // sizes before the punch
  QByteArray line, onlineLine;
};

QByteArray encodePending(const Pending &p) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << kPendingMagic << p.exportPath << p.exportBefore << p.monthlyPath << p.monthlyBefore << p.onlinePath << p.line
      << p.onlineLine;
  return bytes;
}

bool decodePending(const QByteArray &bytes, Pending &p) {
  QDataStream in(bytes);
  quint32 magic = 0;
  in >> magic >> p.exportPath >> p.exportBefore >> p.monthlyPath >> p.monthlyBefore >> p.onlinePath >> p.line >>
      p.onlineLine;
  return in.status() == QDataStream::Ok && in.atEnd() && magic == kPendingMagic && !p.line.isEmpty() &&
         !p.exportPath.isEmpty() && !p.monthlyPath.isEmpty() && !p.onlinePath.isEmpty();
}

qint64 sizeNow(const QString &path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

bool writePending(const QString &path, const Pending &p, QString *error) {
  // Owner only, as the files of the punch it holds.
  QString why;
  if (!wholefile::replace(path, encodePending(p), wholefile::Mode::OwnerOnly, &why)) {
    *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
  }
  // On the disk before the first line is: else a power cut could keep the
  // line and lose the record of what else it owes.
  return syncFolder(QFileInfo(path).absolutePath(), error);
}

// Whether the file holds line as a whole line at or after offset from.
bool holdsLine(const QString &path, qint64 from, const QByteArray &line, QString *error) {
  QFile f(path);
  if (!f.exists()) return false;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
  }
  // A file that shrank since (cut by hand) is searched whole.
  if (from > f.size()) from = 0;
  // From the byte before: a line counts only from a line start.
  const qint64 start = from > 0 ? from - 1 : 0;
  QByteArray tail;
  if (f.seek(start)) tail = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
  }
  if (start == 0) tail.prepend('\n');
  return tail.contains('\n' + line);
}

// Removes the record once its punch is in every file, and makes the removal
// durable: a record a power cut brought back would add the line again to an
// export file the payroll has taken away meanwhile.
bool forgetPending(const QString &journal, QString *error) {
  QFile f(journal);
  if (!f.remove()) {
    *error = QStringLiteral("%1: %2").arg(journal, f.errorString());
    return false;
  }
  QString ignored; // the punch is whole either way; a folder that cannot sync keeps only that risk
  syncFolder(QFileInfo(journal).absolutePath(), &ignored);
  return true;
}

// Finishes the punch a dead station left between its files: each file that
// lacks its line gets it, the online file shows it. False, with why, when a
// file cannot be finished; the record then stays for the next try.
bool finishPending(const QString &journal, QString *error) {
  QFile f(journal);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(journal, f.errorString());
    return false;
  }
  const QByteArray bytes = f.read(1 << 20);
  if (f.error() != QFileDevice::NoError) {
    *error = QStringLiteral("%1: %2").arg(journal, f.errorString());
    return false;
  }
  f.close();
  Pending p;
  if (!decodePending(bytes, p)) {
    // Written whole or not at all (renamed in place): this is no record of ours.
    qWarning("marcação pendente ilegível, descartada: %s", qUtf8Printable(journal));
    QFile::remove(journal);
    return true;
  }
  const QString files[2] = {QFile::decodeName(p.exportPath), QFile::decodeName(p.monthlyPath)};
  const qint64 before[2] = {p.exportBefore, p.monthlyBefore};
  for (int i = 0; i < 2; ++i) {
    const QString &path = files[i];
    QString why;
    const bool has = holdsLine(path, before[i], p.line, &why);
    if (!why.isEmpty()) {
      *error = why;
      return false;
    }
    if (!has && !appendDurably(path, p.line, error)) return false;
  }
  if (!replaceOnline(QFile::decodeName(p.onlinePath), p.onlineLine, error)) return false;
  qInfo("marcação pendente concluída: %s", qUtf8Printable(QString::fromLatin1(p.line).trimmed()));
  return forgetPending(journal, error);
}

} // namespace

QString buildLine(const RegistroPrincipal &r, const Punch &punch, const QDateTime &moment) {
  QString line = r.campo[0].isEmpty() ? QString::fromUtf8("Configuração de Exportação Incorreta!")
                                       : fieldValue(r.campo[0], r.campop[0], r, punch, moment);
  for (int k = 1; k < 12; ++k) {
    if (r.campo[k].isEmpty()) continue;
    line += r.divisor + fieldValue(r.campo[k], r.campop[k], r, punch, moment);
  }
  return line;
}

ExportResult gravaascii(const RegistroPrincipal &r, const Punch &punch, const paths::StationPaths &paths,
                        const services::Clock &clock) {
  if (r.PastaExp.isEmpty())
    return {ExportResult::ConfigError,
            QString::fromUtf8("Pasta de Exportação Não Localizada. Verifique a Configuração!")};
  if (r.arquivo.isEmpty())
    return {ExportResult::ConfigError,
            QString::fromUtf8("Nome do Arquivo de Exportação Incorreto. Verifique a Configuração!")};
  // The company code comes from the employee table or an import file: one
  // with a path separator would put the export file in another folder, so
  // that punch is refused as an input/output failure and nothing is written.
  if (isYes(r.cb_Codemp) && (punch.empresa.contains('/') || punch.empresa.contains('\\')))
    return {ExportResult::IoError,
            QString::fromUtf8("Código de empresa inválido para o nome do arquivo de exportação: %1").arg(punch.empresa)};
  // The employee code always stands in the online line, before its ";".
  QString why = unfitFor(punch.codigo, layoutHas(r, "CodigoBio") ? r.divisor : QString());
  if (why.isEmpty()) why = unfitFor(punch.codigo, QStringLiteral(";"));
  if (!why.isEmpty())
    return {ExportResult::IoError,
            QString::fromUtf8("Código do funcionário inválido para a linha de exportação (%1): %2").arg(why, shown(punch.codigo))};
  // The company only where the layout or the file name writes it.
  if (layoutHas(r, "Empresa") || isYes(r.cb_Codemp)) {
    why = unfitFor(punch.empresa, layoutHas(r, "Empresa") ? r.divisor : QString());
    if (!why.isEmpty())
      return {ExportResult::IoError,
              QString::fromUtf8("Código de empresa inválido para a linha de exportação (%1): %2").arg(why, shown(punch.empresa))};
  }
  // One reading for the whole punch, not one per field: a punch in the last
  // second of a day would otherwise get the next day's date or time, or go to
  // the file of a day that its line does not name.
  const QDateTime moment = clock.now();
  const QDate today = moment.date();
  const QByteArray line = textcodec::toCp1252(buildLine(r, punch, moment)) + "\r\n";

  QString error;
  const QString journal = paths.inHome(kPendingName);
  // The punch a dead station left half-written goes first, in its place in the files.
  if (!finishPending(journal, &error))
    return {ExportResult::IoError, QString::fromUtf8("Marcação anterior não concluída: %1").arg(error)};
  const QString exportPath = paths.native(r.PastaExp + "\\" + exportFileName(r, punch.empresa, today));
  const QString monthly = paths.inHome(QStringLiteral("zeltron_%1.txt").arg(today.toString("yyyyMM")));
  const QString online = paths.inHome("zeltron_OnLine.txt");
  const QByteArray onlineLine = textcodec::toCp1252(punch.codigo + ";" + punch.funcao) + "\r\n";
  const Pending pending{QFile::encodeName(exportPath), QFile::encodeName(monthly), QFile::encodeName(online),
                        sizeNow(exportPath), sizeNow(monthly), line, onlineLine};
  if (!writePending(journal, pending, &error)) return {ExportResult::IoError, error};

  // Deliberate: a failure at a later file takes the line back out of the
  // earlier ones, so that a punch reported as not recorded is in no file and
  // the employee's punch again is not doubled there.
  // (An append that failed only at its folder's sync holds its line whole: it goes too.)
  Appended exported, inMonth;
  const bool ok = appendDurably(exportPath, line, &error, &exported) &&
                  appendDurably(monthly, line, &error, &inMonth) && replaceOnline(online, onlineLine, &error);
  if (!ok) {
    takeBack(monthly, inMonth);
    takeBack(exportPath, exported);
  }
  QString kept; // a record that cannot go is finished again before the next punch: it finds its line where it is
  forgetPending(journal, &kept);
  if (!ok) return {ExportResult::IoError, error};
  return {};
}

bool finishPendingPunch(const paths::StationPaths &paths, QString *error) {
  return finishPending(paths.inHome(kPendingName), error);
}

void setFolderSyncObserver(FolderSyncObserver observer) { g_folderSynced = observer; }

} // namespace punch
