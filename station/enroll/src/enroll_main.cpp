// talvenox-enroll: enrolls one finger of an employee from fingerprint image
// files, through the enrollment control's own touch processing, into the
// template store of the station's settings.
#include "biodb/BaseBiometrica.h"
#include "paths/StationPaths.h"
#include "settings/SettingsStore.h"
#include "settings/StationSettings.h"

#include "enrollment.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_store.h"
#include "vistrel_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <vector>

namespace {

// Printed after every usage error, which exits with status 2, and before kHelp for --help.
const char *const kUsage =
    "usage: talvenox-enroll [--home DIR] [--allow-duplicate] CODE FINGER IMAGE1 [IMAGE2 IMAGE3]\n";

const char *const kHelp =
    "Enrolls finger FINGER of employee CODE from fingerprint images, as the enrollment\n"
    "screen does from the reader: three images are three touches combined into one\n"
    "template; one image is enrolled on its own.\n"
    "\n"
    "  CODE      the employee code (the Codigo of the registry), at most 20 characters\n"
    "  FINGER    0 to 9: right thumb, index, middle, ring, little, then the left hand's\n"
    "  IMAGE     a 500 dpi grey image: .tif (TIFF), .bmp (Windows bitmap) or .dat (raw)\n"
    "\n"
    "  --home DIR         the station's home folder (default: $TALVENOX_HOME, else\n"
    "                     ~/.local/share/talvenox); its zeltron.sys names the template\n"
    "                     store (pastabio: a folder holding biometrica.mdb, or a\n"
    "                     postgresql:// URI) and the collection point\n"
    "  --allow-duplicate  enroll even when a touch matches another employee's finger\n"
    "                     (the enrollment screen asks; here the answer is no)\n"
    "  --help             this text\n"
    "\n"
    "Each touch needs at least 10 minutiae. The template replaces an earlier one of the\n"
    "same finger. A station that is running on a biometrica.mdb file loads it at its next\n"
    "start; stations on a server load it within seconds.\n"
    "\n"
    "Exit status: 0 stored, 1 not stored (the reason is printed), 2 wrong arguments.\n";

// Function-local static streams are made on first use and shared by every writer; Qt::endl
// flushes, so a line reaches the terminal before a later failure.
QTextStream &out() {
  static QTextStream s(stdout);
  return s;
}
QTextStream &err() {
  static QTextStream s(stderr);
  return s;
}

// Prints what the enrollment does, as the control would show it.
class Relato : public dactilox::OuvinteCadastro {
public:
  Relato(bool permitirDuplicada) : m_permitir(permitirDuplicada) {}
  // Set by main to the file name before each touch and printed as the prefix of every line about
  // that touch.
  QString imagem;
  // Reset by main before each touch; left empty when fim is not called for that touch.
  std::optional<dactilox::Fim> resultado;

  void extraido(const dactilox::ToqueExtraido &t) override {
    out() << imagem << ": " << t.largura << " x " << t.altura << ", " << t.minucias() << " minutiae" << Qt::endl;
  }
  // Returns the --allow-duplicate flag, so without it every duplicate question is answered no and
  // the touch is not stored.
  bool confirmarDuplicidade(const QString &outro, uint8_t dedo) override {
    out() << imagem << ": matches finger " << dedo << " of employee " << outro << " ("
          << QString(dactilox::kTextoDuplicidadeTitulo) << ")"
          << (m_permitir ? "; enrolled anyway (--allow-duplicate)" : "") << Qt::endl;
    return m_permitir;
  }
  void progresso(const QString &) override {}
  void combinado(const dactilox::ToqueExtraido &, const dactilox::RegistroMinucias &) override {}
  // Guardado and Gravado go to standard output; every other end goes to standard error.
  void fim(dactilox::Fim f, int, const QString &erroMsg, const QString &motivo) override {
    resultado = f;
    QTextStream &s = f == dactilox::Fim::Guardado || f == dactilox::Fim::Gravado ? out() : err();
    s << imagem << ": " << motivo;
    // Carriage returns become spaces, so a multi-line error stays on one printed line.
    if (!erroMsg.isEmpty()) s << " - \"" << QString(erroMsg).replace('\r', ' ') << "\"";
    s << Qt::endl;
  }

private:
  bool m_permitir;
};

// One loaded image: its size in pixels and the pixel data the image library filled in.
struct Imagem {
  QString path;
  int32_t largura = 0, altura = 0;
  component::Value pixels;
};

} // namespace

int main(int argc, char **argv) {
  // A write past a file size limit (ulimit -f, LimitFSIZE) must fail with
  // EFBIG and be reported like a full disk; SIGXFSZ's default would kill us
  // mid-write, with half a line or record left on disk.
  std::signal(SIGXFSZ, SIG_IGN);
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool permitirDuplicada = false;
  QStringList posicionais;
  // Options and positional arguments may be mixed; the first help option exits 0 before any later
  // argument is checked.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args.at(i);
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      out() << kUsage << '\n' << kHelp;
      return 0;
    }
    // An empty folder would be the current one: its own store, made there.
    if (a == QLatin1String("--home") || a.startsWith(QLatin1String("--home="))) {
      // Only validated here: the folder itself is read again from app.arguments() by resolveHome
      // further down.
      const bool separate = a == QLatin1String("--home");
      // "--home" takes the next argument, and i moves past it; "--home" at the end, "--home ''"
      // and "--home=" (mid(7) of that is empty) all exit 2.
      if ((separate && ++i >= args.size()) || (separate ? args.at(i) : a.mid(7)).isEmpty()) {
        err() << "talvenox-enroll: --home needs a folder\n" << kUsage;
        return 2;
      }
    } else if (a == QLatin1String("--allow-duplicate")) {
      permitirDuplicada = true;
    } else if (a == QLatin1String("--")) {
      // Everything after "--" is positional, so a code that starts with '-' can still be given.
      posicionais += args.mid(i + 1);
      break;
    } else if (a.startsWith('-') && a.size() > 1) {
      err() << "talvenox-enroll: unknown option " << a << '\n' << kUsage;
      return 2;
    } else {
      posicionais << a;
    }
  }
  // Code, finger and one or three images: two or four images are refused, with exit 2.
  if (posicionais.size() != 3 && posicionais.size() != 5) {
    err() << "talvenox-enroll: give one image or three\n" << kUsage;
    return 2;
  }
  const QString codigo = posicionais.at(0);
  // A code of spaces only is refused, as is one longer than 20 characters, for example 21 digits.
  if (codigo.trimmed().isEmpty() || codigo.size() > 20) {
    err() << "talvenox-enroll: CODE must have 1 to 20 characters\n" << kUsage;
    return 2;
  }
  bool ok = false;
  // toInt clears ok for text such as "x", so it is refused like -1 or 10.
  const int dedo = posicionais.at(1).toInt(&ok);
  if (!ok || dedo < 0 || dedo > 9) {
    err() << "talvenox-enroll: FINGER must be 0 to 9\n" << kUsage;
    return 2;
  }

  // The images first: nothing is opened for a file that cannot be read.
  std::vector<Imagem> imagens;
  for (const QString &path : posicionais.mid(2)) {
    Imagem im;
    im.path = path;
    const QByteArray nome = QFile::encodeName(path);
    // An empty result means the image library itself could not be used, and its lastError is
    // printed; a non-zero value is that file's own load error.
    const std::optional<int32_t> r =
        dactilox::vistrel().loadImageFromFile(nome.constData(), &im.largura, &im.altura, im.pixels.get());
    if (!r) {
      err() << "talvenox-enroll: " << dactilox::vistrel().lastError() << '\n';
      return 1;
    }
    if (*r != 0) {
      err() << "talvenox-enroll: " << path << ": not a readable .tif, .bmp or .dat fingerprint image (error " << *r
            << ")\n";
      return 1;
    }
    imagens.push_back(std::move(im));
  }

  // The station's settings and its template store, as its fingerprint mode
  // sets up ctrlFPdb1.
  const paths::StationPaths paths(paths::StationPaths::resolveHome(app.arguments()));
  settings::RegistroPrincipal registro;
  QString leitura;
  const settings::SettingsRead carga = settings::carregaconfiguracao(paths, registro, &leitura);
  // Without its settings the tool would pick a template store by the defaults.
  if (carga == settings::SettingsRead::Failed) {
    err() << "talvenox-enroll: " << leitura << '\n';
    return 1;
  }
  // Any outcome other than Failed or Read leaves the defaults in registro, and the template store
  // is picked from them.
  const bool comConfiguracao = carga == settings::SettingsRead::Read;
  // The default folders are made before the store is opened, so a missing template folder does not
  // fail the open.
  settings::criapastaspadrao(paths, registro);

  // The connection fields are set on the shared state that the store functions read when
  // OpenConnection is called below.
  dactilox::ConfiguracaoBanco &banco = dactilox::estado().banco;
  banco.conexaoSQL = biodb::conexao(registro.pastabio, paths);
  banco.delimitadorString = QStringLiteral("'");
  QString error;
  // A server store also needs this station's collection point number, read from w_pontocoleta, and
  // the number of points the server knows.
  if (biodb::noServidor(registro.pastabio)) {
    const std::optional<int> pontos =
        biodb::prepararServidor(registro.pastabio, registro.w_pontocoleta.trimmed().toInt(), &error);
    if (!pontos) {
      err() << "talvenox-enroll: cannot use the template database on the server: " << error << '\n';
      return 1;
    }
    // Both values are clamped before the cast to uint8_t, so 300 becomes 255 and -1 becomes 0
    // instead of wrapping round.
    banco.numeroPontoIdentificador = uint8_t(qBound(0, registro.w_pontocoleta.trimmed().toInt(), 255));
    banco.quantidadePontosIdentificadores = uint8_t(qBound(0, *pontos, 255));
    // Only the part after the last '@' of the store's address is printed.
    out() << "template store: " << registro.pastabio.section('@', -1) << " (server, " << *pontos
          << " collection points)" << Qt::endl;
  } else {
    const QString file = biodb::arquivo(registro.pastabio, paths);
    // Made as the station's first start in fingerprint mode makes it.
    if (biodb::aCriar(file) && !biodb::criarArquivo(file, &error)) {
      err() << "talvenox-enroll: no template database " << file << ": " << error << '\n';
      return 1;
    }
    out() << "template store: " << file << Qt::endl;
  }
  // The note is shown only when settings were actually read; with defaults the mode was never
  // chosen.
  if (comConfiguracao && registro.rb_biometria != QLatin1String(settings::kDigitalPersona))
    out() << "note: the station's settings use the keyboard (" << registro.rb_biometria
          << "); choose DIGITALPERSONA to punch by finger" << Qt::endl;

  // The engine as ctrlFPdb1 and ctrlCadastrar1 start it.
  dactilox::Papilo &motor = dactilox::papilo();
  const std::optional<int32_t> contexto = motor.createContext();
  // A failure to initialise, a missing or non-positive context, or a refused enrollment threshold
  // all exit 1 with the engine's error, or a fixed text when it gives none.
  if (!motor.initialize() || !contexto || *contexto <= 0 ||
      !motor.setParameters(*contexto, PAPILO_PARAM_ENROLL_THRESHOLD, dactilox::estado().limiarCadastro)) {
    err() << "talvenox-enroll: "
          << (motor.lastError().isEmpty() ? QStringLiteral("the matching engine refused to start") : motor.lastError())
          << '\n';
    return 1;
  }
  dactilox::estado().contextosSensor[0] = *contexto;

  // Without a screen the store's boxes are printed; its retry box gives up.
  Relato relato(permitirDuplicada);
  // Boxes that offer a retry answer Desistir, so the store never waits for an answer that nobody
  // can give.
  dactilox::store::definirCaixaMensagem(
      [](dactilox::store::Icone, const QString &texto, bool podeRepetir) {
        err() << "talvenox-enroll: " << QString(texto).replace('\r', ' ') << '\n';
        return podeRepetir ? dactilox::store::Resposta::Desistir : dactilox::store::Resposta::Ok;
      });
  // Stays 1 when the store cannot be opened or loaded, and also when the enrollment ends without
  // Gravado.
  int status = 1;
  if (dactilox::store::OpenConnection() && dactilox::store::LoadData()) {
    dactilox::PedidoCadastro pedido;
    pedido.usuario = codigo;
    pedido.dedo = uint8_t(dedo);
    // Three images are combined into one template; a single image is enrolled on its own.
    pedido.tresToques = imagens.size() == 3;
    pedido.minimoPontos = 10;
    pedido.verificarDuplicadas = true;
    dactilox::Cadastro cadastro;
    // Each touch but the last has to end Guardado (kept until the next touch), and the loop stops
    // at any other end; a single image has to end Gravado at once.
    for (Imagem &im : imagens) {
      relato.imagem = QFileInfo(im.path).fileName();
      relato.resultado.reset();
      cadastro.processar(im.largura, im.altura, im.pixels.get(), 0, pedido, relato);
      if (relato.resultado != dactilox::Fim::Guardado) break;
    }
    // Only Gravado means the template was written; after three images the third touch has to give
    // it.
    if (relato.resultado == dactilox::Fim::Gravado) {
      out() << "stored: finger " << dedo << " of employee " << codigo << Qt::endl;
      status = 0;
    } else {
      err() << "talvenox-enroll: nothing stored" << Qt::endl;
    }
  }
  // Cleanup runs on both paths once the engine has started, including when OpenConnection failed.
  dactilox::store::CloseConnection();
  motor.freeContext(*contexto);
  motor.finalize();
  return status;
}
