// bench_importfile [MB]: reading an import file of MB (200) megabytes of
// employee lines (the largest the import takes is 256 MB): time and peak
// memory of reading and splitting it, as "Importar Dados" does before the
// first line is stored; plain ASCII and with accents (Windows-1252).
#include "registry/ImportFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {
long statusKb(const char *key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 200;
  const bool accents = argc > 2;
  QTemporaryDir dir;
  const QString path = dir.filePath("funcionarios.txt");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    // Lines of about 256 bytes: the most lines the import takes (a million) fill its 256 MB.
    const QByteArray pad(190, 'o');
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i)
      block += QByteArray("0001;") + QByteArray::number(i) + (accents ? ";RG;Funcion\xe1rio da Concei\xe7\xe3o;01/02/1980;N;;" + pad + "\r\n"
                                                                       : ";RG;Funcionario da Conceicao;01/02/1980;N;;" + pad + "\r\n");
    for (qint64 i = 0; i < mb; ++i) f.write(block);
  }
  const long before = statusKb("VmRSS:");
  QElapsedTimer t;
  t.start();
  QStringList lines;
  QString error;
  const bool ok = registry::readImportFile(path, lines, error);
  std::printf("%lld MB%s: %s, %lld lines, %.0f ms; RSS %ld -> %ld kB, peak %ld kB\n", mb, accents ? " (accents)" : "",
              ok ? "read" : qPrintable(error), qlonglong(lines.size()), double(t.elapsed()), before, statusKb("VmRSS:"),
              statusKb("VmHWM:"));
  return 0;
}
