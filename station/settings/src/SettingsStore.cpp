/*
 * Lays the settings record out as a fixed 2668-byte image and moves it between memory and disk. A
 * single field table, forEachField, gives the offset and maximum length of every field, and both
 * encode and decode walk it, so a field changed there changes in both directions at once. Reading
 * goes from arquivoausente through open and read to decode and then applyFallbacks; writing
 * encodes the record and hands the image to wholefile::replace. configuracaopadrao fills the
 * default fields, while applyFallbacks only patches empty fields after a read.
 */
#include "settings/SettingsStore.h"

#include "textcodec/Cp1252.h"
#include "wholefile/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace settings {

const char *const kDefaultFolder = "c:\\halvorsten\\zeltron\\";
const char *const kDigitalPersona = "DIGITALPERSONA";
const char *const kNenhum = "NENHUM";

namespace {

// Calls f(offset, maxLength, field) for every field in file order. The one
// table both directions share.
template <class Record, class F> void forEachField(Record &r, F &&f) {
  // Each field takes its length byte at offset and up to max bytes after it, so the next field
  // starts at offset + max + 1: cb_data at 0 with 10 ends at byte 10, and cb_Codemp starts at 11.
  f(0, 10, r.cb_data);
  f(11, 20, r.cb_Codemp);
  f(32, 20, r.w_codemp);
  f(53, 20, r.w_pontocoleta);
  f(74, 100, r.PastaDados);
  f(175, 100, r.pastabio);
  f(276, 100, r.PastaExp);
  f(377, 30, r.rb_biometria);
  f(408, 30, r.arquivo);
  f(439, 20, r.wsenhacontrole);
  static constexpr int reserved[13][2] = {{460, 20}, {481, 1},  {483, 20}, {504, 3},  {508, 4},
                                          {513, 3},  {517, 10}, {528, 10}, {539, 20}, {560, 50},
                                          {611, 10}, {622, 5},  {628, 5}};
  // The reserved fields are decoded and encoded like any other, so their stored text survives a
  // read followed by a write.
  for (int i = 0; i < 13; ++i) f(reserved[i][0], reserved[i][1], r.reservado[i]);
  for (int k = 0; k < 12; ++k) {
    // Each of the 12 function entries spans 62 bytes, 11 for the code and 51 for the description;
    // entry k = 11 ends at 1327 + 50 = 1377, just before wseg at 1378.
    f(634 + 62 * k, 10, r.cod[k]);
    f(645 + 62 * k, 50, r.desc[k]);
  }
  f(1378, 1, r.wseg);
  f(1380, 1, r.wter);
  f(1382, 1, r.wqua);
  f(1384, 1, r.wqui);
  f(1386, 1, r.wsex);
  f(1388, 1, r.wsab);
  f(1390, 1, r.wdom);
  f(1392, 1, r.wbloq);
  for (int k = 0; k < 20; ++k) {
    // Interval pairs are 12 bytes apart; pair k = 19 ends at 1400 + 228 + 5 = 1633, just before
    // the first campo at 1634.
    f(1394 + 12 * k, 5, r.wi[k]);
    f(1400 + 12 * k, 5, r.wf[k]);
  }
  for (int k = 0; k < 12; ++k) {
    f(1634 + 62 * k, 30, r.campo[k]);
    f(1665 + 62 * k, 30, r.campop[k]);
  }
  f(2378, 10, r.divisor);
  // Slots are 31 bytes apart; the ninth (j = 8) starts at 2637 and ends at byte 2667, the last of
  // the 2668-byte record.
  for (int j = 0; j < kCorSlots; ++j) f(2389 + 31 * j, 30, r.cores[j]);
}

} // namespace

QByteArray encode(const RegistroPrincipal &r) {
  // Zero-filled, so every byte past a value's length stays zero.
  QByteArray image(kRecordSize, '\0');
  forEachField(r, [&](int offset, int max, const QString &value) {
    // The cut is applied after conversion, so max counts bytes, which in Windows-1252 is also one
    // per character.
    const QByteArray bytes = textcodec::toCp1252(value).left(max);
    image[offset] = char(bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset + 1);
  });
  return image;
}

bool fitsRecord(const QString &text) { return textcodec::fromCp1252(textcodec::toCp1252(text)) == text; }

bool decode(const QByteArray &bytes, RegistroPrincipal &r) {
  // Checked before the loop, so a short input leaves every field of r as it was.
  if (bytes.size() < kRecordSize) return false;
  forEachField(r, [&](int offset, int max, QString &value) {
    // A corrupt length byte is clamped, so reading never runs into the next field: a length of 200
    // in cb_data reads only 10 characters.
    const int length = std::min(int(static_cast<unsigned char>(bytes[offset])), max);
    value = textcodec::fromCp1252(bytes.constData() + offset + 1, length);
  });
  return true;
}

void defaultColours(RegistroPrincipal &r) {
  r.cores = {"$EEFFF8", "$FFCC00", "$FFDDAA", "clblue", "clblack", "cllime", "$FFDDAA", "$EEFFF8", "clWindowText"};
}

void applyFallbacks(RegistroPrincipal &r) {
  // Order matters: pastabio is filled first, so an empty PastaExp takes pastabio's value, whether
  // stored or just defaulted.
  if (r.pastabio.isEmpty()) r.pastabio = kDefaultFolder;
  if (r.PastaExp.isEmpty()) r.PastaExp = r.pastabio;
  if (r.arquivo.isEmpty()) r.arquivo = QStringLiteral("zeltron.TXT");
  // Only the corprincipal slot is tested; when it is empty, all nine slots are replaced, including
  // any that were set.
  if (r.cores[corprincipal].isEmpty()) defaultColours(r);
}

void configuracaopadrao(RegistroPrincipal &r, const QString &identificationKind) {
  r.cb_data = "S";
  r.cb_Codemp = "S";
  r.w_codemp = "0001";
  r.w_pontocoleta = "1";
  r.PastaDados = kDefaultFolder;
  r.PastaExp = kDefaultFolder;
  r.pastabio = kDefaultFolder;
  r.rb_biometria = identificationKind;
  r.arquivo = "TX.TXT";
  r.wsenhacontrole.clear();
  r.reservado[1] = "S";
  r.cod[0] = "0001";
  r.desc[0] = QStringLiteral("Marcação de Ponto");
  for (QString *day : {&r.wseg, &r.wter, &r.wqua, &r.wqui, &r.wsex, &r.wsab, &r.wdom}) *day = "S";
  r.wbloq = "N";
  r.wi[0] = "00:00";
  r.wf[0] = "23:59";
  r.campo[0] = "Empresa";
  r.campo[1] = "CodigoBio";
  r.campo[2] = "DataComBarras";
  r.campo[3] = "HoraSemSegComPontos";
  r.campo[4] = QStringLiteral("Função");
  r.campo[5] = "PontoColeta";
  r.divisor = ";";
}

QString detectIdentificationKind(const QStringList &folders) {
  for (const QString &folder : folders)
    if (QFileInfo(QDir(folder).filePath("libdactilox.so")).isFile()) return kDigitalPersona;
  return kNenhum;
}

bool arquivoausente(const QString &path, QString *error) {
  struct stat st {};
  // Any successful stat means something is there, whatever its type.
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) return false;
  const int why = errno;
  // ENOTDIR means a part of the path is not a folder, so nothing can be at the path.
  if (why == ENOENT || why == ENOTDIR) return true;
  if (error) *error = QString::fromLocal8Bit(std::strerror(why));
  return false;
}

bool leconfiguracao(const QString &path, RegistroPrincipal &r, QString *error) {
  QString problem;
  // A missing file returns true with r unchanged, and the fallbacks are not applied.
  if (arquivoausente(path, &problem)) return true;
  QFile file(path);
  if (!problem.isEmpty()) {
    // Something is there that could not be looked at: problem says why.
  } else if (!file.open(QIODevice::ReadOnly)) {
    problem = file.errorString();
  } else {
    const QByteArray bytes = file.read(kRecordSize);
    if (file.error() != QFileDevice::NoError)
      problem = file.errorString();
    else if (!decode(bytes, r))
      problem = QString::fromUtf8("tem %1 bytes, menos que os %2 do registro").arg(bytes.size()).arg(kRecordSize);
  }
  // The fallbacks run even on failure, so the caller gets usable folders and colours either way.
  applyFallbacks(r);
  if (problem.isEmpty()) return true;
  if (error) *error = QString::fromUtf8("O arquivo %1 não pôde ser lido: %2").arg(path, problem);
  return false;
}

bool gravaconfiguracao(const QString &path, const RegistroPrincipal &r, QString *error) {
  // Deliberate: the record holds the supervisor password in plain text, so
  // the file is the owner's alone, also when an older one was open to others.
  return wholefile::replace(path, encode(r), wholefile::Mode::OwnerOnly, error);
}

} // namespace settings
