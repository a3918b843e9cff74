#include "punch/Tfrm_principal.h"

#include "biodb/BaseBiometrica.h"
#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_identificar.h"
#include "controls/ctrl_sensor.h"
#include "punch/PunchExport.h"
#include "punch/Tfrm_libera.h"
#include "punch/Tfrm_sobre.h"
#include "settings/ColourText.h"
#include "settings/SettingsStore.h"
#include "settings/StationSettings.h"
#include "settings/Tfrm_config.h"
#include "widgets/Colouring.h"
#include "widgets/Logo.h"
#include "widgets/ShadowLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

namespace punch {

using settings::RegistroPrincipal;

namespace {

const char *const kCaption = "ZELTRON - Gerador de Marcações Com Suporte Biometrico";

QString dayName(const QDate &d) {
  static const char *const names[] = {"SEGUNDA", "TERÇA", "QUARTA", "QUINTA", "SEXTA", "SABADO", "DOMINGO"};
  return QString::fromUtf8(names[d.dayOfWeek() - 1]);
}

bool aniversario(const QDate &born, const QDate &today) {
  if (!born.isValid()) return false;
  if (born.day() == today.day() && born.month() == today.month()) return true;
  // Born on 29 February: greeted on the 28th in years without the 29th,
  // instead of only every fourth year.
  return born.month() == 2 && born.day() == 29 && today.month() == 2 && today.day() == 28 &&
         !QDate::isLeapYear(today.year());
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &hint, const QString &text,
                        QStyle::StandardPixmap icon, int x) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setText(text);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(24, 24));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setGeometry(x, 2, 64, 53);
  // Like the function buttons (and the screen design's speed buttons), the
  // toolbar never takes the focus from the code field: a Tab put it on a
  // button that shows no focus, and every code typed after it was lost.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  // Names, observations and descriptions come from files: never markup.
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(geometry);
  return l;
}

} // namespace

Tfrm_principal::Tfrm_principal(Station &station, QWidget *parent) : QWidget(parent), m_station(station) {
  setObjectName("frm_principal");
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(792, 545);
  buildScreen();
  // The screen sees key presses before its controls do.
  qApp->installEventFilter(this);
}

Tfrm_principal::~Tfrm_principal() { qApp->removeEventFilter(this); }

void Tfrm_principal::buildScreen() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 792, 57);
  SpeedButton2 = toolButton(Panel1, "SpeedButton2", "Cadastro de Usuarios", "Cadastro", QStyle::SP_FileDialogContentsView, 4);
  lb_config = toolButton(Panel1, "lb_config", QString::fromUtf8("Configurações do Sistema"), "Config.",
                         QStyle::SP_FileDialogDetailedView, 70);
  SpeedButton14 = toolButton(Panel1, "SpeedButton14", QString::fromUtf8("Informações Sobre o Sistema"), "Sobre",
                             QStyle::SP_MessageBoxInformation, 136);
  SpeedButton3 = toolButton(Panel1, "SpeedButton3", "Ajuda", "Ajuda", QStyle::SP_DialogHelpButton, 202);
  SpeedButton4 = toolButton(Panel1, "SpeedButton4", "Sair do Sistema", "Sair", QStyle::SP_DialogCloseButton, 268);
  connect(SpeedButton2, &QToolButton::clicked, this, &Tfrm_principal::cadastro);
  connect(lb_config, &QToolButton::clicked, this, &Tfrm_principal::configuracoes);
  connect(SpeedButton14, &QToolButton::clicked, this, &Tfrm_principal::sobre);
  connect(SpeedButton3, &QToolButton::clicked, this, &Tfrm_principal::ajuda);
  connect(SpeedButton4, &QToolButton::clicked, this, &Tfrm_principal::sair);

  bt_confirma = new QPushButton("Confirmar", Panel1);
  bt_confirma->setObjectName("bt_confirma");
  bt_confirma->setGeometry(340, 14, 80, 28);
  bt_confirma->hide();
  connect(bt_confirma, &QPushButton::clicked, this, &Tfrm_principal::confirma);

  RxLabel1 = label(Panel1, "RxLabel1", "Zeltron", QRect(560, 4, 220, 50));
  QFont product("Serif", 28, QFont::Bold, true);
  RxLabel1->setFont(product);
  RxLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  widgets::paintText(RxLabel1, QPalette::WindowText, QColor(0, 0, 128));

  Image1 = label(this, "Image1", {}, QRect(10, 64, 120, 90));
  Image1->setPixmap(widgets::logo(QSize(120, 90)));

  Label6 = label(this, "Label6", {}, QRect(150, 66, 492, 26));
  Label6->setAlignment(Qt::AlignCenter);
  QFont f6 = Label6->font();
  f6.setPointSize(12);
  f6.setBold(true);
  Label6->setFont(f6);

  label3 = new widgets::ShadowLabel(this);
  label3->setObjectName("label3");
  label3->setTextFormat(Qt::PlainText);
  label3->setGeometry(150, 92, 492, 90);
  label3->setAlignment(Qt::AlignCenter);
  QFont clock("Sans", 48, QFont::Bold);
  label3->setFont(clock);

  Label11 = label(this, "Label11", {}, QRect(150, 182, 492, 26));
  Label11->setAlignment(Qt::AlignCenter);
  Label11->setFont(f6);

  for (int k = 0; k < 12; ++k) {
    auto *b = new QPushButton(QStringLiteral("F%1").arg(k + 1), this);
    b->setObjectName(QStringLiteral("bt_%1").arg(k + 1));
    b->setGeometry(36 + k * 61, 218, 58, 30);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide(); // shown by preenchecombo for the configured functions
    connect(b, &QPushButton::clicked, this, [this, k] { selecionafuncao(k + 1); });
    bt[k] = b;
  }

  Label7 = label(this, "Label7", QString::fromUtf8("Aguardando Identificação..."), QRect(0, 262, 792, 26));
  Label7->setAlignment(Qt::AlignCenter);
  QFont f7 = Label7->font();
  f7.setPointSize(14);
  Label7->setFont(f7);

  // The embedded fingerprint controls, created by class identity from the
  // component registry; without Dactilox they stay empty and hidden.
  QString notRegistered;
  controls::registrarDactilox(m_station.paths.home(), m_station.paths.libraryFolder("libdactilox.so"),
                              m_station.paths.libraryFolder("libqdxcom.so"), &notRegistered);
  ctrlIdentificar1 = new controls::CtrlIdentificar("ctrlIdentificar1", this);
  ctrlIdentificar1->setToolTip(QString::fromUtf8("Sistema de Identificação Biometrica"));
  ctrlIdentificar1->setGeometry(304, 296, 183, 200);
  ctrlIdentificar1->hide();
  ctrlSensor1 = new controls::CtrlSensor("ctrlSensor1", this);
  ctrlSensor1->setGeometry(700, 470, 67, 74);
  ctrlSensor1->hide();
  ctrlFPdb1 = new controls::CtrlFPdb("ctrlFPdb1", this);
  ctrlFPdb1->setGeometry(630, 470, 65, 75);
  ctrlFPdb1->hide();
  excluirUsuario = [this](const QString &code) { ctrlIdentificar1->ExcluirUsuario(code); };
  connect(ctrlIdentificar1, &controls::CtrlIdentificar::UsuarioIdentificado, this,
          &Tfrm_principal::usuarioIdentificado);
  connect(ctrlIdentificar1, &controls::CtrlIdentificar::MinuciasEncontradas, this,
          &Tfrm_principal::minuciasEncontradas);
  connect(ctrlIdentificar1, &controls::CtrlIdentificar::BaixoNumeroPontos, this,
          [this] { m_baixoNumeroPontos = true; });
  connect(ctrlIdentificar1, &controls::CtrlIdentificar::ErroMsg, this,
          [this](const QString &texto) { erroControle(texto, false); });
  connect(ctrlSensor1, &controls::CtrlSensor::ErroMsg, this, [this](const QString &texto) { erroControle(texto, true); });
  connect(ctrlFPdb1, &controls::CtrlFPdb::ErroMsg, this, [this](const QString &texto) { erroControle(texto, true); });

  t_manual = new QLineEdit(this);
  t_manual->setObjectName("t_manual");
  t_manual->setToolTip(QString::fromUtf8("Sistema Para Identificação Via TECLADO"));
  t_manual->setGeometry(246, 320, 300, 48);
  QFont fm = t_manual->font();
  fm.setPixelSize(32);
  fm.setBold(true);
  t_manual->setFont(fm);
  t_manual->setAlignment(Qt::AlignCenter);
  t_manual->hide();
  connect(t_manual, &QLineEdit::returnPressed, this, &Tfrm_principal::teclado);

  CheckBox1 = new QCheckBox(QString::fromUtf8("Ativar Liberação de Marcação"), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setToolTip(QString::fromUtf8("Ativa/Desativa Sistema de Liberação de Marcações"));
  CheckBox1->setGeometry(10, 516, 260, 22);
  CheckBox1->setFocusPolicy(Qt::NoFocus);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(40, 256, 712, 250);
  auto *foto = label(Panel2, "foto", {}, QRect(10, 10, 170, 200));
  foto->setScaledContents(true);
  foto->setFrameShape(QFrame::Box);
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSize(12);
  QFont plain = font();
  plain.setPointSize(12);
  const struct {
    const char *caption;
    const char *field;
    int y;
    bool bold;
  } rows[] = {{"Codigo de Identificação", "codigo", 12, false},
              {"Empresa", "empresa", 62, false},
              {"Nome", "nome", 112, true},
              {"Observação", "obs", 162, false}};
  for (const auto &r : rows) {
    auto *caption = new QLabel(QString::fromUtf8(r.caption), Panel2);
    caption->setGeometry(196, r.y, 500, 20);
    auto *value = label(Panel2, r.field, {}, QRect(196, r.y + 20, 500, 26));
    value->setFont(r.bold ? bold : plain);
  }
  Panel4 = label(Panel2, "Panel4", QString::fromUtf8("FELIZ   ANIVERSÁRIO!"), QRect(196, 214, 500, 30));
  Panel4->setAlignment(Qt::AlignCenter);
  QFont banner = bold;
  banner.setPointSize(16);
  Panel4->setFont(banner);
  widgets::paintBackground(Panel4, Qt::blue);
  widgets::paintText(Panel4, QPalette::WindowText, QColor(0, 255, 0));
  Panel2->hide();

  // The message line takes the waiting line's place (and hides it while it
  // shows), above the keyboard field and the image box, so it covers neither.
  Label10 = label(this, "Label10", {}, QRect(0, 250, 792, 46));
  Label10->setAlignment(Qt::AlignCenter);
  Label10->setWordWrap(true);
  QFont f10 = Label10->font();
  f10.setPixelSize(19);
  f10.setBold(true);
  Label10->setFont(f10);
  Label10->hide();

  wid = new QLineEdit(this);
  wid->setObjectName("wid");
  wid->setReadOnly(true);
  wid->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_principal::tick);
}

void Tfrm_principal::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!m_startupScheduled) {
    m_startupScheduled = true;
    QTimer::singleShot(0, this, &Tfrm_principal::iniciar);
  }
}

void Tfrm_principal::iniciar() {
  if (m_startedUp) return;
  m_startedUp = true;
  // Starting the reader pumps events: a toolbar click or an Enter that
  // arrives meanwhile waits until the station has started.
  m_sequencias.post([this] { partida(); });
}

void Tfrm_principal::partida() {
  RegistroPrincipal &reg = m_station.registro;
  const paths::StationPaths &paths = m_station.paths;

  QPalette tips = QToolTip::palette();
  tips.setColor(QPalette::ToolTipBase, Qt::yellow);
  tips.setColor(QPalette::ToolTipText, Qt::black);
  QToolTip::setPalette(tips);
  for (QWidget *w : findChildren<QWidget *>())
    if (!w->toolTip().isEmpty()) w->setToolTipDuration(100000);

  paths.ensureHome();
  m_station.settingsPath = settings::arquivoconfiguracao(paths);
  if (reg.cores[settings::corprincipal].isEmpty()) settings::defaultColours(reg);
  Panel4->hide();
  escondemensagem();
  QString leitura;
  // A settings file that is there but cannot be read stops start-up: the
  // station would punch on a record without functions, export layout or data
  // folder, and write that record over the file when it closes.
  if (settings::carregaconfiguracao(paths, reg, &leitura) == settings::SettingsRead::Failed) {
    m_station.services.messages->show(this, QStringLiteral("Erro no Registro Principal!\r") + leitura);
    return;
  }
  m_settingsLoaded = true;
  settings::criapastaspadrao(paths, reg);
  // A punch the last run left half-written reaches its files now, not at the
  // next punch; one that still cannot is reported by the next punch.
  QString pendente;
  if (!finishPendingPunch(paths, &pendente))
    qWarning("marcação pendente não concluída: %s", qUtf8Printable(pendente));

  registry::EmployeeTable &table = m_station.tb_biometria;
  table.close();
  // A server URI in PastaDados names the shared employee table.
  if (!table.open(biodb::noServidor(reg.PastaDados) ? reg.PastaDados : paths.native(reg.PastaDados + "zeltron.db"))) {
    m_station.services.messages->show(this, table.errorString());
    return;
  }

  m_liberacao.close();

  aplicamodo();

  preenchecombo();
  Timer1->start();
  tick();
  atualizacores();

  if (m_funcaoatual.isEmpty()) {
    selecionapadrao();
    mostrafuncao(m_funcaoatual, m_descricaoatual);
  }
  atualizadata();
}

void Tfrm_principal::aplicamodo() {
  t_manual->hide();
  ctrlIdentificar1->hide();
  if (m_station.registro.rb_biometria == QLatin1String(settings::kDigitalPersona)) {
    const QString why = controlesindisponiveis();
    if (why.isEmpty()) {
      // Layout 5: only the fingerprint image box, in its place on the screen.
      ctrlIdentificar1->setAparencia(5);
      ctrlIdentificar1->show();
      ativaDigitalPersona();
      return;
    }
    // A station without input would leave everyone unable to punch: say
    // why and take codes by keyboard; the setting itself stays.
    m_station.services.messages->show(
        this, QString::fromUtf8("Controles biométricos indisponíveis:") + "\r" + why + "\r" +
                  QString::fromUtf8("A identificação será feita pelo teclado."));
  }
  t_manual->show();
  t_manual->setFocus();
}

void Tfrm_principal::atualizadata() {
  const QDate today = m_station.services.clock->now().date();
  m_dateShown = today;
  Label11->setText(dayName(today) + "  -  " + today.toString("dd/MM/yyyy"));
}

void Tfrm_principal::tick() {
  const QDateTime now = m_station.services.clock->now();
  QFont f = label3->font();
  f.setPointSize(48);
  label3->setFont(f);
  label3->setText(now.time().toString("hh:mm:ss"));
  label3->repaint();
  // A station left running past midnight shows the new day.
  if (now.date() != m_dateShown && m_dateShown.isValid()) atualizadata();
}

void Tfrm_principal::preenchecombo() {
  const RegistroPrincipal &reg = m_station.registro;
  for (QPushButton *b : bt) b->hide();
  for (int k = 0; k < 12; ++k) {
    if (reg.cod[k].isEmpty()) continue;
    bt[k]->show();
    // Tool tips guess at markup: a description that looks like it is escaped.
    const QString &d = reg.desc[k];
    bt[k]->setToolTip(Qt::mightBeRichText(d) ? Qt::convertFromPlainText(d) : d);
    bt[k]->setToolTipDuration(100000);
  }
}

bool Tfrm_principal::atualizacores() {
  settings::Colours c;
  QString error;
  if (!settings::slotColours(m_station.registro, QApplication::palette(), c, &error)) {
    m_station.services.messages->show(this, error);
    return false;
  }
  using namespace settings;
  widgets::paintBackground(this, c[corprincipal]);
  widgets::paintBackground(Panel1, c[corbotao]);
  // The embedded controls keep their own colours.
  auto embedded = [this](QWidget *w) {
    return ctrlIdentificar1->isAncestorOf(w) || ctrlSensor1->isAncestorOf(w) || ctrlFPdb1->isAncestorOf(w);
  };
  for (QAbstractButton *b : findChildren<QAbstractButton *>())
    if ((qobject_cast<QPushButton *>(b) || qobject_cast<QToolButton *>(b)) && !embedded(b))
      widgets::paintText(b, QPalette::ButtonText, c[corbotaof]);
  for (QLabel *l : findChildren<QLabel *>()) {
    if (l == label3 || l == RxLabel1 || l == Panel4 || l == Image1 || embedded(l)) continue;
    widgets::paintText(l, QPalette::WindowText, c[corpadrao]);
  }
  widgets::paintBackground(label3, c[correlogio]);
  label3->setShadowColour(c[correlogio]);
  widgets::paintText(label3, QPalette::WindowText, c[correlogiof]);
  for (QLabel *l : {Label6, Label11}) {
    widgets::paintBackground(l, c[correlogio]);
    widgets::paintText(l, QPalette::WindowText, c[correlogiof]);
  }
  widgets::paintBackground(Panel2, c[corsuspenso]);
  update();
  return true;
}

void Tfrm_principal::selecionafuncao(int k) {
  // A choice made while a punch is still shown is for the next punch: it
  // waits, or the punch on display would be written with it.
  m_sequencias.post([this, k] { escolhefuncao(k); });
}

void Tfrm_principal::escolhefuncao(int k) {
  const RegistroPrincipal &reg = m_station.registro;
  if (k < 1 || k > 12) return;
  if (reg.cod[k - 1].isEmpty()) {
    m_station.services.messages->show(this, QString::fromUtf8("Função Não Cadastrada!"));
    return;
  }
  m_funcaoatual = reg.cod[k - 1];
  m_descricaoatual = reg.desc[k - 1];
  mostrafuncao(m_funcaoatual, m_descricaoatual);
}

void Tfrm_principal::tocasom(const QString &name) {
  const QString found = m_station.paths.findData(name);
  m_station.services.sounds->play(found.isEmpty() ? m_station.paths.inHome(name) : found);
}

void Tfrm_principal::mostramensagem(const QString &text, const QColor &colour, const QString &sound) {
  tocasom(sound);
  QString shown = text;
  // What the person at the station reads also goes to the log, one line.
  qInfo("mensagem: %s", qUtf8Printable(QString(text).replace('\r', ' ').simplified()));
  Label10->setText(shown.replace('\r', '\n'));
  widgets::paintText(Label10, QPalette::WindowText, colour);
  Label7->hide();
  Label10->show();
  Label10->raise();
}

void Tfrm_principal::escondemensagem() {
  Label10->hide();
  Label7->show();
}

void Tfrm_principal::mensagem(const QString &text, const QColor &colour, const QString &sound) {
  mostramensagem(text, colour, sound);
  aguarda();
  escondemensagem();
}

void Tfrm_principal::aguarda() {
  m_station.services.waits->wait(this, 3000);
  // What was typed or touched during the wait is handled now, by the screen
  // it was meant for: a box or the release dialog opened next would take it
  // instead (a screen under a modal box drops its keys, or they answer the
  // box) and a code typed for the next punch was lost. Every handler here
  // queues its work behind the sequence that waited.
  QCoreApplication::processEvents();
}

void Tfrm_principal::mostrafuncao(const QString &code, const QString &description) {
  Label6->setText(code + " - " + description);
}

void Tfrm_principal::selecionapadrao() {
  m_funcaoatual = m_station.registro.cod[0];
  m_descricaoatual = m_station.registro.desc[0];
}

bool Tfrm_principal::funcaopadraoconfigurada() {
  if (!m_station.registro.cod[0].isEmpty()) return true;
  wid->clear();
  Panel2->hide();
  mensagem(QString::fromUtf8("Função Padrão Não Está Configurada. Verifique!"), Qt::yellow, "bloq.wav");
  return false;
}

void Tfrm_principal::marca(const QString &code) {
  wid->setText(code);
  atualizatela();
  if (!wid->text().isEmpty()) {
    if (m_funcaoatual.isEmpty()) selecionapadrao();
    bt_confirma->click();
  }
  wid->clear();
}

void Tfrm_principal::teclado() {
  const QString code = t_manual->text();
  // Enter again on the code still in view and untouched since its Enter is
  // that Enter repeated: dropped, where it would otherwise punch twice.
  if (m_tecladoPendentes > 0 && !t_manual->isModified() && code == m_tecladoCodigo) return;
  // The code stays in view while it is processed; typing meanwhile replaces it.
  t_manual->setModified(false);
  t_manual->selectAll();
  m_tecladoCodigo = code;
  ++m_tecladoPendentes;
  m_sequencias.post([this, code] {
    struct Fim {
      int &pendentes;
      ~Fim() { --pendentes; }
    } fim{m_tecladoPendentes};
    if (!funcaopadraoconfigurada()) return; // the field keeps the code
    marca(code);
    // A code typed during the sequence waits in the field for its Enter.
    // setText, not clear(): clear() keeps what it removed as undo history,
    // which grew with every punch and gave the last code back on Ctrl+Z.
    if (t_manual->text() == code) t_manual->setText(QString());
    t_manual->setFocus();
  });
}

QString Tfrm_principal::controlesindisponiveis() const {
  for (const controls::HostedControl *c :
       {static_cast<const controls::HostedControl *>(ctrlSensor1), static_cast<const controls::HostedControl *>(ctrlFPdb1),
        static_cast<const controls::HostedControl *>(ctrlIdentificar1)})
    if (!c->ok()) return c->errorText();
  return {};
}

void Tfrm_principal::ativaDigitalPersona() {
  const settings::RegistroPrincipal &reg = m_station.registro;
  const bool servidor = biodb::noServidor(reg.pastabio);
  int pontos = 0;
  if (servidor) {
    // Several stations on one server: no file to look for; this station's
    // point is registered and the number of points read, so that an
    // enrollment here reaches every other station.
    QString error;
    const std::optional<int> n = biodb::prepararServidor(reg.pastabio, reg.w_pontocoleta.trimmed().toInt(), &error);
    if (!n) {
      m_station.services.messages->show(
          this, QString::fromUtf8("Erro ao conectar com a base de dados biométrica:") + "\r" + error);
      return;
    }
    pontos = qBound(0, *n, 255);
  } else {
    const QString file = biodb::arquivo(reg.pastabio, m_station.paths);
    // The first start makes the embedded database, as it makes zeltron.db;
    // an empty file is a first start cut short before its tables were made.
    if (!m_biometriaPreparada && biodb::aCriar(file)) {
      QString error;
      if (!biodb::criarArquivo(file, &error)) qWarning("biometrica.mdb: %s", qPrintable(error));
    }
    m_biometriaPreparada = true;
    if (!QFileInfo::exists(file)) {
      m_station.services.messages->show(
          this, QString::fromUtf8("Arquivo de Dados Biometricos Não Localizados em:") + "\r" + reg.pastabio);
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ctrlSensor1->InicializarSensor();
  const QString conexao = biodb::conexao(reg.pastabio, m_station.paths);
  const QString banco = conexao + '\n' + (servidor ? reg.w_pontocoleta.trimmed() : QString());
  // A store already started ignores InicializarFPdb: after the settings moved
  // the biometric folder it would go on with the old database, and
  // enrollments made meanwhile would be missing at the next start. It is
  // stopped first, so that it starts on the database configured now.
  if (!m_bancoIniciado.isEmpty() && m_bancoIniciado != banco) ctrlFPdb1->EncerrarFPdb();
  m_bancoIniciado = banco;
  ctrlFPdb1->setConexaoSQL(conexao);
  ctrlFPdb1->setSQLDelimitadorString(1);
  if (servidor) {
    ctrlFPdb1->setNumeroPontoIdentificador(quint8(qBound(0, reg.w_pontocoleta.trimmed().toInt(), 255)));
    ctrlFPdb1->setQuantidadePontosIdentificadores(quint8(pontos));
    ctrlIdentificar1->setIntervaloAtualizarDigitais(biodb::kIntervaloAtualizacao);
  }
  ctrlFPdb1->InicializarFPdb();
  QApplication::restoreOverrideCursor();
  ctrlIdentificar1->setAparencia(5);
  ctrlIdentificar1->setRelogio(1);
  ctrlIdentificar1->setMostrarMinucias(1);
  ctrlIdentificar1->setNumeroMinimoPontos(10);
  ctrlIdentificar1->InicializarBiometrica();
  // After a punch the selection is empty and the next punch takes function 1:
  // say so, not an empty code beside the last punch's description.
  if (m_funcaoatual.isEmpty())
    mostrafuncao(reg.cod[0], reg.desc[0]);
  else
    mostrafuncao(m_funcaoatual, m_descricaoatual);
}

void Tfrm_principal::toque(PunchQueue::Job job) {
  // Deliberate: a touch closes the about screen. Its sequence would wait
  // behind the screen for as long as it stays open, and be written with the
  // time somebody closed it.
  if (m_sobre) m_sobre->reject();
  m_sequencias.post(std::move(job));
}

void Tfrm_principal::usuarioIdentificado(quint8, const QString &code, quint8) {
  toque([this, code] { processaidentificacao(code); });
}

void Tfrm_principal::processaidentificacao(const QString &code) {
  if (!funcaopadraoconfigurada()) return;
  if (code != QLatin1String("0")) {
    marca(code);
    return;
  }
  wid->clear();
  Panel2->hide();
  const std::optional<int> rows = m_station.tb_biometria.recordCount();
  if (!rows) {
    // An unreadable table is not an empty one.
    m_station.services.messages->show(this, m_station.tb_biometria.errorString());
    return;
  }
  mensagem(*rows == 0 ? QStringLiteral("BASE DE DADOS VAZIA. Cadastre Algum Usuario!")
                      : QString::fromUtf8("Usuario Não Cadastrado"),
           Qt::red, "erro.wav");
}

void Tfrm_principal::minuciasEncontradas(qint32 count) {
  toque([this, count] { avisaminucias(count); });
}

void Tfrm_principal::erroControle(const QString &texto, bool caixa) {
  if (!caixa && m_baixoNumeroPontos) {
    // Too few minutiae: the station's own box (MinuciasEncontradas) tells it.
    m_baixoNumeroPontos = false;
    return;
  }
  m_sequencias.post([this, texto, caixa] {
    if (caixa) m_station.services.messages->show(this, texto);
    else mensagem(texto, Qt::red, "erro.wav");
  });
}

void Tfrm_principal::avisaminucias(qint32 count) {
  const int minimum = ctrlIdentificar1->NumeroMinimoPontos();
  if (count >= minimum) return;
  const QString blanks(20, ' ');
  const QString breaks(8, '\r');
  m_station.services.messages->show(
      this, QString::fromUtf8("A  T  E  N  Ç  Ã  O  !") + breaks + blanks + "COLOQUE O DEDO NOVAMENTE " + "\r" +
                blanks + QStringLiteral("O NUMERO DE PONTOS BIOMETRICOS (%1)").arg(count) + "\r" + blanks +
                QStringLiteral("ESTA ABAIXO DO MINIMO ESPERADO (%1)").arg(minimum) + breaks);
}

void Tfrm_principal::atualizatela() {
  registry::EmployeeTable &table = m_station.tb_biometria;
  const services::Services &sv = m_station.services;
  const QString code = wid->text();
  const registry::Lookup found = table.findKey(code);
  if (found == registry::Lookup::Failed) {
    // The table could not be read: say so, and never take the employee for
    // unknown (that would delete the employee's fingerprints).
    Panel2->hide();
    wid->clear();
    sv.messages->show(this, table.errorString());
  } else if (found == registry::Lookup::NotFound) {
    Panel2->hide();
    mostramensagem(QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)"), Qt::red, "erro.wav");
    if (excluirUsuario) excluirUsuario(code);
    aguarda();
    escondemensagem();
    wid->clear();
  } else if (settings::isYes(table.text("bloqueado"))) {
    wid->clear();
    Panel2->hide();
    mensagem(QString::fromUtf8("Usuario Bloqueado!") + "\r" + table.text("motivobloq"), Qt::yellow, "bloq.wav");
  } else if (confirmamarca()) {
    const QDate born = table.date("nascimento");
    const QDate today = sv.clock->now().date();
    if (aniversario(born, today)) {
      Panel4->show();
      tocasom("pbens.wav");
    } else {
      tocasom("ok.wav");
    }
    m_empresaMarcacao = table.text("empresa");
    QPixmap photo;
    photo.loadFromData(table.value("foto").toByteArray());
    Panel2->findChild<QLabel *>("foto")->setPixmap(photo);
    for (const char *field : {"codigo", "empresa", "nome", "obs"})
      Panel2->findChild<QLabel *>(field)->setText(table.text(field));
    Panel2->show();
    Panel2->raise();
    aguarda();
    Panel2->hide();
  }
  Panel4->hide();
}

bool Tfrm_principal::confirmamarca() {
  registry::EmployeeTable &table = m_station.tb_biometria;
  const QDateTime now = m_station.services.clock->now();
  bool admitted = m_liberacao.admits(now);
  if (!admitted) {
    const Schedule schedule =
        scheduleFor(m_station.registro, [&table](const QString &field) { return table.text(field); });
    const Decision d = judge(schedule, now);
    switch (d.verdict) {
    case Verdict::Admitted: admitted = true; break;
    case Verdict::BadTime:
      m_station.services.messages->show(this, d.error);
      wid->clear();
      return false;
    case Verdict::OutsideHours:
    case Verdict::DayBlocked:
      Panel2->hide();
      // The message stays up until the release was decided.
      mostramensagem(d.verdict == Verdict::OutsideHours ? "Usuario Fora do Horario Permitido"
                                                        : "Usuario Com Horario Bloqueado",
                     Qt::yellow, "bloq.wav");
      aguarda();
      break;
    case Verdict::RefusedQuietly: break;
    }
    if (!admitted) {
      if (liberamarca()) {
        // The window starts at the grant, not at the identification: the
        // message and the dialog took their time.
        m_liberacao.grant(m_station.services.clock->now(), m_tempoliberacao);
        admitted = true;
      } else {
        wid->clear();
      }
    }
  }
  escondemensagem();
  return admitted;
}

bool Tfrm_principal::liberamarca() {
  QString senha;
  if (!CheckBox1->isChecked()) return false;
  const QString &password = m_station.registro.wsenhacontrole;
  if (password.isEmpty()) {
    CheckBox1->setChecked(false);
    return false;
  }
  {
    Tfrm_libera frm_libera(m_station.registro, *m_station.services.messages, this);
    frm_libera.exec();
    senha = frm_libera.senhaliberacao();
    m_tempoliberacao = frm_libera.tempoliberacao();
  }
  const bool granted = senha.toUpper() == password.toUpper();
  if (!granted) m_station.services.messages->show(this, QString::fromUtf8("Senha de Liberação Inválida!"));
  CheckBox1->setChecked(false);
  return granted;
}

void Tfrm_principal::confirma() {
  const services::Services &sv = m_station.services;
  if (m_empresaMarcacao.isEmpty()) {
    sv.messages->show(this, "Empresa Incorreta.");
  } else if (wid->text().isEmpty()) {
    sv.messages->show(this, QString::fromUtf8("Funcionário Incorreto."));
  } else {
    const ExportResult result =
        gravaascii(m_station.registro, {m_empresaMarcacao, wid->text(), m_funcaoatual}, m_station.paths, *sv.clock);
    if (result.kind == ExportResult::IoError) {
      sv.messages->show(this, result.message);
    } else {
      if (result.kind == ExportResult::ConfigError) {
        sv.messages->show(this, result.message);
        m_descricaoatual = QString::fromUtf8("ERRO na Exportação!");
      } else {
        qInfo("marcação: %s %s função %s", qUtf8Printable(m_empresaMarcacao), qUtf8Printable(wid->text()),
              qUtf8Printable(m_funcaoatual));
      }
      Timer1->stop();
      QFont f = label3->font();
      f.setPointSize(12);
      label3->setFont(f);
      label3->setText(m_descricaoatual);
      label3->repaint();
      Timer1->start();
    }
  }
  m_funcaoatual.clear();
  m_empresaMarcacao.clear();
  // The line above the clock shows the function the next punch will use.
  mostrafuncao(m_station.registro.cod[0], m_station.registro.desc[0]);
}

bool Tfrm_principal::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto *w = static_cast<QWidget *>(watched);
    auto *key = static_cast<QKeyEvent *>(event);
    // A held Enter is one Enter. Its repeats pile up while the punch holds
    // the screen and came afterwards: each ran the emptied code field as an
    // unknown code for three seconds more, or answered the box or release
    // dialog the punch opened before anybody read it.
    if (key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) return true;
    if (w->window() == this && key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) {
      selecionafuncao(key->key() - Qt::Key_F1 + 1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Tfrm_principal::acaobotao(const QObject *botao, std::function<void()> acao) {
  acaoemetapas(botao, [acao = std::move(acao)] {
    acao();
    return std::function<void()>();
  });
}

void Tfrm_principal::acaoemetapas(const QObject *botao, Etapa etapa) {
  // A double-click, or clicks while a punch runs, would open the screen once
  // per click, one after the other.
  if (m_botoesPendentes.contains(botao)) return;
  m_botoesPendentes.insert(botao);
  proximaetapa(botao, std::move(etapa));
}

void Tfrm_principal::proximaetapa(const QObject *botao, Etapa etapa) {
  m_sequencias.post([this, botao, etapa = std::move(etapa)] {
    struct Fim {
      QSet<const QObject *> &pendentes;
      const QObject *botao;
      bool segue = false;
      ~Fim() {
        if (!segue) pendentes.remove(botao);
      }
    } fim{m_botoesPendentes, botao};
    std::function<void()> seguinte = etapa();
    if (!seguinte) return;
    // The button's request goes on: it stays pending until that step ends.
    fim.segue = true;
    proximaetapa(botao, [seguinte = std::move(seguinte)] {
      seguinte();
      return std::function<void()>();
    });
  });
}

void Tfrm_principal::cadastro() {
  acaoemetapas(SpeedButton2, [this]() -> std::function<void()> {
    if (!portao()) return {};
    return [this] { telaprotegida(false); };
  });
}

void Tfrm_principal::configuracoes() {
  acaoemetapas(lb_config, [this]() -> std::function<void()> {
    if (!portao()) return {};
    return [this] { telaprotegida(true); };
  });
}

void Tfrm_principal::abretela(const std::function<void(QWidget *)> &opener, QWidget *parent) {
  if (opener)
    opener(parent);
  else
    m_station.services.messages->show(parent, QString::fromUtf8("Tela não disponível."));
}

bool Tfrm_principal::portao() {
  // Before start-up read the settings there is nothing to edit yet.
  if (!m_settingsLoaded) return false;
  return liberamarca() || m_station.registro.wsenhacontrole.isEmpty();
}

void Tfrm_principal::telaprotegida(bool config) {
  ctrlIdentificar1->EncerrarBiometrica();
  contapontos();
  if (config) {
    if (!frm_config) {
      frm_config = new settings::Tfrm_config(m_station.registro, m_station.settingsPath, m_station.paths,
                                             *m_station.services.messages, this);
      frm_config->abreCadastro = [this](QWidget *parent) { abretela(m_station.abridores.cadastro, parent); };
      frm_config->abreCores = [this](QWidget *parent) { abretela(m_station.abridores.cores, parent); };
    }
    frm_config->exec();
    // A stop came while the screen was open: the closing steps follow, and
    // nothing is started again.
    if (m_parando) return;
    preenchecombo();
    atualizacores();
  } else {
    abretela(m_station.abridores.cadastro, this);
    if (m_parando) return;
  }
  aplicamodo();
  if (config) {
    preenchecombo();
    // The functions may have changed under the selection: the next punch
    // takes function 1 as it is now, and the line above the clock says so.
    selecionapadrao();
    mostrafuncao(m_funcaoatual, m_descricaoatual);
  }
}

void Tfrm_principal::contapontos() {
  const RegistroPrincipal &reg = m_station.registro;
  if (m_bancoIniciado.isEmpty() || reg.rb_biometria != QLatin1String(settings::kDigitalPersona) ||
      !biodb::noServidor(reg.pastabio))
    return;
  QString error;
  const std::optional<int> n = biodb::prepararServidor(reg.pastabio, reg.w_pontocoleta.trimmed().toInt(), &error);
  // Unreachable now: the count of the start stays, and the store reports its own failures.
  if (n) ctrlFPdb1->setQuantidadePontosIdentificadores(quint8(qBound(0, *n, 255)));
  else qWarning("tblPontos: %s", qPrintable(error));
}

void Tfrm_principal::sobre() {
  acaobotao(SpeedButton14, [this] {
    {
      Tfrm_sobre frm_sobre(this);
      m_sobre = &frm_sobre;
      frm_sobre.exec();
      m_sobre = nullptr;
    }
    if (t_manual->isVisible() && t_manual->isEnabled()) t_manual->setFocus();
  });
}

void Tfrm_principal::ajuda() {
  acaobotao(SpeedButton3, [this] {
    const paths::StationPaths &paths = m_station.paths;
    // A help file of the program folder wins over the help we ship.
    QString path = paths.inHome("Zeltron.CHM");
    if (!QFileInfo(path).isFile()) path = paths.findData("Zeltron-Ajuda.html");
    if (path.isEmpty()) {
      m_station.services.messages->show(this, QString::fromUtf8("Arquivo de Ajuda Não Localizado!"));
      return;
    }
    const auto &documento = m_station.abridores.documento;
    const bool opened = documento ? documento(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
      m_station.services.messages->show(this, QString::fromUtf8("Não Foi Possível Abrir a Ajuda:") + "\r" + path);
  });
}

void Tfrm_principal::sair() {
  m_sequencias.post([this] { fechar(); });
}

void Tfrm_principal::pedeencerramento() {
  // A close under way still shows its boxes: they are closed too, or the stop
  // would wait on a box nobody answers.
  if (m_encerrado || m_parando) return;
  m_parando = true;
  // Closing under an open screen would stop the controls and close the table
  // while the screen still uses them, and a screen left open at an unattended
  // station would hold the stop for ever: close what is open, as it comes up.
  m_fechaTelas = new QTimer(this);
  m_fechaTelas->setInterval(10);
  connect(m_fechaTelas, &QTimer::timeout, this, &Tfrm_principal::fechatelas);
  m_fechaTelas->start();
  m_sequencias.finish([this] { fechar(); }); // nothing when the close is under way
}

// Marks a screen asked once to close by a stop.
static const char *const kRecusada = "talvenox_fechamento_pedido";

void Tfrm_principal::fechatelas() {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal) return;
  // Queued: a screen that answers with a box of its own runs it outside this
  // timer, which can then close that box too.
  auto *dialog = qobject_cast<QDialog *>(modal);
  if (!dialog) {
    QMetaObject::invokeMethod(modal, [modal] { modal->close(); }, Qt::QueuedConnection);
  } else if (dialog->property(kRecusada).toBool()) {
    // It refused to close (a question nobody is there to answer).
    QMetaObject::invokeMethod(dialog, [dialog] { dialog->done(QDialog::Rejected); }, Qt::QueuedConnection);
  } else {
    dialog->setProperty(kRecusada, true);
    QMetaObject::invokeMethod(dialog, [dialog] { dialog->reject(); }, Qt::QueuedConnection);
  }
}

void Tfrm_principal::closeEvent(QCloseEvent *event) {
  // A close from the window system may come while a sequence pumps events
  // (the reader starting): the closing steps wait for its end, or it would
  // start the controls and the clock again after them.
  if (!m_closed && !m_fechando && m_sequencias.busy()) {
    event->ignore();
    m_sequencias.finish([this] { fechar(); });
    return;
  }
  encerrar();
  event->accept();
}

void Tfrm_principal::fechar() {
  m_fechando = true;
  close();
}

void Tfrm_principal::encerrar() {
  if (m_closed) return;
  m_closed = true;
  m_sequencias.close();
  Timer1->stop();
  // Before start-up read the settings the record is empty: saving it then
  // would wipe the stored settings.
  bool naoGravou = false;
  if (m_settingsLoaded) {
    QString error;
    if (!settings::gravaconfiguracao(m_station.settingsPath, m_station.registro, &error)) {
      // Also for the journal: a stop from the system closes the box at once.
      qWarning("Erro no Registro Principal: %s", qUtf8Printable(error));
      naoGravou = true;
    }
  }
  if (m_station.registro.rb_biometria == QLatin1String(settings::kDigitalPersona)) {
    ctrlIdentificar1->EncerrarBiometrica();
    ctrlFPdb1->EncerrarFPdb();
    ctrlSensor1->EncerrarSensor();
  }
  // Deliberately after the controls stopped, not at the save: while the box
  // waited for a click the reader took touches and showed them identified,
  // and the closing station dropped them.
  if (naoGravou) m_station.services.messages->show(this, "Erro no Registro Principal!");
  m_station.tb_biometria.close();
  m_encerrado = true;
  if (m_fechaTelas) m_fechaTelas->stop();
}

} // namespace punch
