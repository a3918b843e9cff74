#include "punch/PunchExport.h"

#include "textcodec/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// Appends one line and makes sure it is on the disk before returning. A line
// that cannot be stored whole is taken back out.
bool appendDurably(const QString &path, const QByteArray &line, QString *error) {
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
  return !created || syncFolder(QFileInfo(path).absolutePath(), error);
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
  const QString exportPath = paths.native(r.PastaExp + "\\" + exportFileName(r, punch.empresa, today));
  if (!appendDurably(exportPath, line, &error)) return {ExportResult::IoError, error};
  const QString monthly = paths.inHome(QStringLiteral("zeltron_%1.txt").arg(today.toString("yyyyMM")));
  if (!appendDurably(monthly, line, &error)) return {ExportResult::IoError, error};

  QSaveFile online(paths.inHome("zeltron_OnLine.txt"));
  const QByteArray onlineLine = textcodec::toCp1252(punch.codigo + ";" + punch.funcao) + "\r\n";
  // The explicit flush: commit does not see a failure of the last buffer.
  if (!online.open(QIODevice::WriteOnly) || online.write(onlineLine) != onlineLine.size() || !online.flush() ||
      !online.commit())
    return {ExportResult::IoError, QStringLiteral("%1: %2").arg(online.fileName(), online.errorString())};
  // The rename that replaced the online file is durable once the folder is.
  if (!syncFolder(QFileInfo(online.fileName()).absolutePath(), &error)) return {ExportResult::IoError, error};
  return {};
}

void setFolderSyncObserver(FolderSyncObserver observer) { g_folderSynced = observer; }

} // namespace punch
