/*
 * Builds the settings dialog by hand. The constructor lays out the button bar and the five tab
 * pages, and each build function stores its controls in the member arrays. showEvent calls mostra
 * to copy m_registro into the controls. confirma refuses characters the record cannot hold, lists
 * times and folders the station cannot use, and then copiaControles copies the controls back.
 * fecha writes the file on every close, so Leave also stores whatever the in-memory record holds,
 * such as restored defaults or colour changes. The record is held by reference and shared with the
 * caller.
 */
#include "settings/Tfrm_config.h"

#include "settings/ColourText.h"
#include "settings/SettingsStore.h"
#include "settings/TimeText.h"
#include "widgets/Colouring.h"
#include "widgets/PasswordEdit.h"
#include "widgets/FolderEdit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace settings {

namespace {

// Source literals hold accented characters, so they are read as UTF-8.
QString u(const char *text) { return QString::fromUtf8(text); }

QLabel *label(QWidget *parent, const QString &text, const QRect &geometry) {
  auto *l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText); // "<F1>" is text, not markup
  l->setGeometry(geometry);
  return l;
}

// maxLength caps typing at the record's field length; showWhole may raise it for longer stored
// text.
QLineEdit *edit(QWidget *parent, const QString &name, const QString &hint, int maxLength, const QRect &geometry) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setToolTip(hint);
  e->setMaxLength(maxLength);
  e->setGeometry(geometry);
  return e;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &text, const QString &hint, const QRect &geometry) {
  auto *c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setToolTip(hint);
  c->setGeometry(geometry);
  return c;
}

widgets::FolderEdit *folder(QWidget *parent, const char *name, const QString &hint, const QRect &geometry) {
  auto *f = new widgets::FolderEdit(parent);
  f->setObjectName(name);
  f->setToolTip(hint);
  f->edit()->setToolTip(hint);
  // 100 matches the folder fields' maximum in the record.
  f->edit()->setMaxLength(100);
  f->setGeometry(geometry);
  return f;
}

QToolButton *infoButton(QWidget *parent, const char *name, const QString &hint, const QRect &geometry) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setIcon(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation));
  b->setIconSize(QSize(20, 20));
  b->setGeometry(geometry);
  return b;
}

// The reader seen from above: a body with the oval reading window.
QPixmap readerPicture(bool withFinger) {
  QPixmap pm(110, 130);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 70), 2));
  p.setBrush(QColor(150, 155, 165));
  p.drawRoundedRect(QRectF(10, 5, 90, 120), 30, 30);
  p.setBrush(QColor(40, 90, 160));
  p.drawEllipse(QRectF(32, 30, 46, 66));
  if (withFinger) {
    p.setPen(QPen(QColor(230, 230, 240), 1.5));
    p.setBrush(Qt::NoBrush);
    // Four arcs with radii 6, 12, 18 and 24 around (55, 63), each 1.4 times taller than wide;
    // angles are in sixteenths of a degree, so each starts at 20° and spans 320°, leaving a 40°
    // gap.
    for (int r = 6; r <= 24; r += 6) p.drawArc(QRectF(55 - r, 63 - 1.4 * r, 2 * r, 2.8 * r), 20 * 16, 320 * 16);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 40, 40));
  p.drawEllipse(QRectF(50, 108, 10, 10));
  return pm;
}

// Four colour swatches, for the colours button.
QIcon coloursIcon() {
  QPixmap pm(28, 28);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1));
  const QColor colours[] = {QColor(255, 204, 0), QColor(0, 102, 204), QColor(0, 170, 80), QColor(220, 40, 40)};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(colours[i]);
    // Laid out as a 2 × 2 grid: i % 2 picks the column and i / 2 the row, 13 px apart.
    p.drawRect(2 + (i % 2) * 13, 2 + (i / 2) * 13, 11, 11);
  }
  return QIcon(pm);
}

// The items every field selector offers; the record stores the chosen or typed text, not an index.
const char *const kCampos[] = {"Empresa",
                               "CodigoBio",
                               "DataComBarras",
                               "DataSemBarras",
                               "HoraComSegComPontos",
                               "HoraComSegSemPontos",
                               "HoraSemSegComPontos",
                               "HoraSemSegSemPontos",
                               "Função",
                               "Fixo",
                               "PontoColeta"};

// The file holds codes of 10 and descriptions of 50 characters, the edits
// take 5 and 30 when typed: a longer stored text widens its edit, since
// setText would cut it and a Confirm would store it cut.
void showWhole(QLineEdit *e, const QString &text, int typed) {
  // A stored code "ABCDEFG" raises the limit to 7, while an empty one keeps the typed limit of 5.
  e->setMaxLength(std::max(typed, int(text.size())));
  e->setText(text);
  // Wider than the edit, it shows from its start, not its last words; one
  // that fits keeps the cursor after it for typing on.
  if (e->fontMetrics().horizontalAdvance(text) > e->contentsRect().width() - 8) e->setCursorPosition(0);
}

// Check boxes are stored as "S" or "N".
QString flag(const QCheckBox *c) { return c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"); }

} // namespace

Tfrm_config::Tfrm_config(RegistroPrincipal &registro, const QString &settingsPath, const paths::StationPaths &paths,
                         services::Messages &messages, QWidget *parent)
    : QDialog(parent), m_registro(registro), m_settingsPath(settingsPath), m_paths(paths), m_messages(messages) {
  setObjectName("frm_config");
  setWindowTitle(u("Configurações"));
  // Fixed size, no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(720, 480);
  setModal(true);

  m_barra = new QWidget(this);
  m_barra->setObjectName("Panel1");
  m_barra->setGeometry(0, 0, 56, 480);
  const struct {
    const char *name;
    const char *hint;
    QIcon icon;
    void (Tfrm_config::*action)();
  } buttons[] = {
      {"bt_padrao", "Restaura Configurações Padrões", style()->standardIcon(QStyle::SP_BrowserReload),
       &Tfrm_config::restaurapadrao},
      {"bt_cadastro", "Cadastro de Usuarios", style()->standardIcon(QStyle::SP_FileDialogContentsView),
       &Tfrm_config::cadastro},
      {"bt_cores", "Configurações das Cores do Sistema", coloursIcon(), &Tfrm_config::cores},
      {"bt_confirma", "Confirma Alteração das Configurações do Sistema",
       style()->standardIcon(QStyle::SP_DialogApplyButton), &Tfrm_config::confirma},
      {"bt_sair", "Abandona Tela", style()->standardIcon(QStyle::SP_DialogCloseButton), &Tfrm_config::sair},
  };
  int y = 10;
  // Buttons are stacked 52 px apart, at y = 10, 62, 114, 166 and 218, in the order of the table.
  for (const auto &b : buttons) {
    auto *button = new QToolButton(m_barra);
    button->setObjectName(b.name);
    button->setToolTip(u(b.hint));
    button->setIcon(b.icon);
    button->setIconSize(QSize(28, 28));
    button->setAutoRaise(true);
    button->setGeometry(6, y, 44, 44);
    connect(button, &QToolButton::clicked, this, b.action);
    y += 52;
  }

  m_paginas = new QTabWidget(this);
  m_paginas->setObjectName("PageControl1");
  m_paginas->setGeometry(62, 6, 652, 468);
  const struct {
    const char *name;
    const char *title;
    void (Tfrm_config::*build)(QWidget *);
  } pages[] = {
      {"ts_funcoes", "Funções", &Tfrm_config::buildFuncoes},
      {"ts_intervalos", "Intervalos de Marcações", &Tfrm_config::buildIntervalos},
      {"ts_configuracoes", "Configurações", &Tfrm_config::buildConfiguracoes},
      {"ts_layout", "LayOut de Saida", &Tfrm_config::buildLayout},
      {"ts_biometria", "BIOMETRIA", &Tfrm_config::buildBiometria},
  };
  for (const auto &p : pages) {
    auto *page = new QWidget;
    page->setObjectName(p.name);
    (this->*p.build)(page);
    m_paginas->addTab(page, u(p.title));
  }
  // A picked folder the record cannot hold whole is refused, not cut.
  for (widgets::FolderEdit *f : {PastaDados, PastaExp, pastabio})
    connect(f, &widgets::FolderEdit::chosenTooLong, this, [this, f](const QString &folder) {
      // The limit shown is the edit's maxLength, 100 as set in folder().
      m_messages.show(this, u("A pasta escolhida tem mais de %1 caracteres e não pode ser gravada:\r%2")
                                .arg(QString::number(f->edit()->maxLength()), folder));
    });
}

void Tfrm_config::buildFuncoes(QWidget *page) {
  for (int k = 0; k < 12; ++k) {
    // Two columns of six: k = 0 to 5 on the left at x = 10 and k = 6 to 11 at x = 324, with rows
    // 68 px apart.
    const int x = k < 6 ? 10 : 324;
    const int y = 10 + (k % 6) * 68;
    // The number is zero-padded to two digits: k = 8 gives "Função 09 (<F9>)".
    const QString caption = k == 0 ? u("Função 01 (<F1> -  PADRÃO)") : u("Função %1 (<F%2>)").arg(k + 1, 2, 10, QChar('0')).arg(k + 1);
    label(page, caption, QRect(x, y, 300, 18));
    cod[k] = edit(page, QStringLiteral("cod%1").arg(k + 1), u("Codigo AlfaNumerico de Identificação da Função"), 5,
                  QRect(x, y + 20, 60, 24));
    desc[k] = edit(page, QStringLiteral("desc%1").arg(k + 1), u("Descrição da Função"), 30,
                   QRect(x + 64, y + 20, 236, 24));
  }
}

void Tfrm_config::buildIntervalos(QWidget *page) {
  auto *diasBox = new QGroupBox(u("Dias de Controle"), page);
  diasBox->setGeometry(8, 6, 628, 84);
  const char *const names[] = {"wseg", "wter", "wqua", "wqui", "wsex", "wsab", "wdom"};
  const char *const texts[] = {"Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sabado", "Domingo"};
  for (int d = 0; d < 7; ++d)
    dias[d] = check(diasBox, names[d], u(texts[d]), u("Dia Para Verificação de Intervalo (Controle do Horario)"),
                    QRect(10 + d * 87, 24, 86, 22));
  wbloq = check(diasBox, "wbloq", u("Bloqueia Dias Sem Controle"), u("Bloqueia Marcação Para Dias Não Liberados"),
                QRect(10, 52, 300, 22));

  auto *horas = new QGroupBox(u("Horarios de Controle"), page);
  horas->setGeometry(8, 96, 628, 336);
  for (int k = 0; k < 20; ++k) {
    // Four columns of five rows: k = 5 lands at x = 166, y = 86.
    const int x = 12 + (k % 4) * 154;
    const int y = 24 + (k / 4) * 62;
    label(horas, QStringLiteral("Intervalo %1").arg(k + 1), QRect(x, y, 140, 18));
    wi[k] = edit(horas, QStringLiteral("w%1i").arg(k + 1), u("Inicio do Intervalo Geral"), 5, QRect(x, y + 20, 56, 24));
    label(horas, u("a"), QRect(x + 60, y + 22, 14, 20));
    wf[k] = edit(horas, QStringLiteral("w%1f").arg(k + 1), u("Termino do Limite de Intervalo de Marcações"), 5,
                 QRect(x + 76, y + 20, 56, 24));
  }
}

void Tfrm_config::buildConfiguracoes(QWidget *page) {
  label(page, u("Codigo da Empresa Padrão"), QRect(10, 8, 300, 18));
  w_codemp = edit(page, "w_codemp", u("Codigo de Identificação da Empresa  Padrão"), 20, QRect(10, 28, 160, 24));
  label(page, u("Ponto de Coleta"), QRect(320, 8, 300, 18));
  w_pontocoleta = edit(page, "w_pontocoleta", u("Codigo de identificação do Ponto de Coleta de Marcações"), 20,
                       QRect(320, 28, 160, 24));
  label(page, u("Senha de Controle e Liberação de Marcação"), QRect(10, 62, 400, 18));
  wsenhacontrole = edit(page, "wsenhacontrole", u("Senha Para Liberar Acesso/Marcações"), 20, QRect(10, 82, 160, 24));
  widgets::showAsAsterisks(wsenhacontrole);
  label(page, u("Pasta de Dados ZELTRON"), QRect(10, 116, 400, 18));
  PastaDados = folder(page, "PastaDados", u("Pasta Onde se Encontram os Arquivos de Dados do TALVENOX"),
                      QRect(10, 136, 620, 26));

  auto *exp = new QGroupBox(u("Arquivo de Exportação de Acessos (ASCII)"), page);
  exp->setGeometry(8, 176, 628, 210);
  label(exp, u("Pasta Para Exportação do Arquivo ASCII"), QRect(10, 24, 400, 18));
  PastaExp = folder(exp, "PastaExp", u("Pasta ao qual será destinado a exportação do Arquivo de Marcações"),
                    QRect(10, 44, 606, 26));
  label(exp, u("Nome do Arquivo de Exportação"), QRect(10, 80, 400, 18));
  arquivo = edit(exp, "arquivo", u("Nome do Arquivo de Exportação das Marcações"), 30, QRect(10, 100, 260, 24));
  cb_Codemp = check(exp, "cb_Codemp", u("Acrescentar Codigo da Empresa na Identificação do Arquivo"), {},
                    QRect(10, 134, 560, 22));
  cb_data = check(exp, "cb_data", u("Acrescentar Data(AAAAMMDD) na Identificação do Arquivo"), {},
                  QRect(10, 160, 560, 22));
  auto *info = infoButton(exp, "bt_infoexportacao", u("Informações Sobre o Arquivo de Exportação"),
                          QRect(584, 96, 32, 32));
  connect(info, &QToolButton::clicked, this, [this] {
    m_messages.show(this, u("1 - Sera Registrado um Arquivo MENSAL com Todas as Marcações Realizadas.\r"
                            "Arquivo: ZELTRON_ANOMES.TXT LOCAL: Pasta do Executavel\r"
                            "2 - Sera Registrado um Arquivo Com o Ultimo CODIGO BIO, Para Utilização Como MODO ONLINE.\r"
                            "Arquivo: ZELTRON_ONLINE.TXT LOCAL: Pasta do Executavel"));
  });
}

void Tfrm_config::buildLayout(QWidget *page) {
  for (int k = 0; k < 12; ++k) {
    const int y = 8 + k * 31;
    label(page, QStringLiteral("Campo%1").arg(k + 1), QRect(10, y + 3, 60, 18));
    auto *c = new QComboBox(page);
    c->setObjectName(QStringLiteral("campo%1").arg(k + 1));
    c->setToolTip(u("Campo de Dados Para Exportação das Marcações"));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert); // typed text is stored, not added to the list
    c->lineEdit()->setMaxLength(30);
    QStringList items;
    for (const char *item : kCampos) items << u(item);
    if (k == 0) items.swapItemsAt(items.size() - 2, items.size() - 1); // field 1 lists "PontoColeta" first
    c->addItems(items);
    // No item is preselected; mostra sets the stored text.
    c->setCurrentIndex(-1);
    c->setGeometry(72, y, 210, 26);
    campo[k] = c;
    label(page, u("Preencher Com"), QRect(296, y + 3, 100, 18));
    campop[k] = edit(page, QStringLiteral("campo%1p").arg(k + 1),
                     u("Campo de Dados Especifico Para o Tipo de Campo=FIXO"), 30, QRect(398, y, 236, 26));
  }
  const int y = 8 + 12 * 31 + 6;
  label(page, u("Divisor de Campos"), QRect(10, y + 3, 120, 18));
  divisor = edit(page, "divisor", u("Campo de Caractere Separador dos Dados"), 10, QRect(132, y, 60, 26));
  auto *info = infoButton(page, "bt_infolayout", u("Informações Sobre o LayOut de Saida"), QRect(602, y - 3, 32, 32));
  connect(info, &QToolButton::clicked, this,
          [this] { m_messages.show(this, u("PREENCHER COM - Somente Quando CAMPO For FIXO")); });
}

void Tfrm_config::buildBiometria(QWidget *page) {
  auto *grupo = new QGroupBox(u("Identificação BIOMETRICA"), page);
  grupo->setObjectName("rb_biometria");
  grupo->setToolTip(u("Seleciona o Tipo de Identificação do Usuario"));
  grupo->setGeometry(8, 8, 200, 90);
  // Ids 0 and 1 are the codes indiceBiometria returns and copiaControles maps to DIGITALPERSONA
  // and NENHUM.
  m_biometria = new QButtonGroup(this);
  const char *const items[] = {"DIGITALPERSONA", "NENHUM"};
  for (int i = 0; i < 2; ++i) {
    auto *r = new QRadioButton(u(items[i]), grupo);
    r->setObjectName(QStringLiteral("rb_biometria_%1").arg(i));
    r->setGeometry(12, 26 + i * 28, 180, 22);
    m_biometria->addButton(r, i);
  }
  // Toggled, not clicked: the arrow keys select too.
  connect(m_biometria, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // A change of selection emits two toggles, one off for the old button and one on for the new;
    // only the on toggle decides visibility.
    if (on) p_digitalpersona->setVisible(id == 0);
  });

  p_digitalpersona = new QFrame(page);
  p_digitalpersona->setObjectName("p_digitalpersona");
  p_digitalpersona->setFrameShape(QFrame::StyledPanel);
  p_digitalpersona->setGeometry(220, 8, 416, 250);
  label(p_digitalpersona, u("Pasta de Dados Biometricos"), QRect(10, 8, 300, 18));
  pastabio = folder(p_digitalpersona, "pastabio", u("Pasta onde se encontram os dados das biometrias"),
                    QRect(10, 28, 396, 26));
  auto *leitor = new QToolButton(p_digitalpersona);
  leitor->setObjectName("im_leitor");
  leitor->setToolTip(u("Informações sobre o LEITOR BIOMETRICO"));
  leitor->setIcon(QIcon(readerPicture(false)));
  leitor->setIconSize(QSize(110, 130));
  leitor->setAutoRaise(true);
  leitor->setGeometry(20, 70, 120, 140);
  connect(leitor, &QToolButton::clicked, this, [this] { m_messages.show(this, avisoLeitor()); });
  auto *digital = new QLabel(p_digitalpersona);
  digital->setObjectName("im_digital");
  digital->setPixmap(readerPicture(true));
  digital->setGeometry(170, 75, 110, 130);
  // The frame stays hidden until mostra or a DIGITALPERSONA selection shows it.
  p_digitalpersona->hide();
}

QString Tfrm_config::avisoLeitor() {
  return u("Informações para o usuário final:\r\r"
           "a) Limpe o leitor somente com fita adesiva comum, colando-a e retirando-a da película de silicone; "
           "nunca use panos nem produtos químicos.\r"
           "b) Não deixe o leitor exposto à luz direta do sol.\r"
           "c) No cadastramento, cubra com o dedo toda a janela oval de leitura.\r"
           "d) Na identificação, apoie o dedo sobre a janela até a luz piscar e então retire-o.\r"
           "e) Nunca apoie o dedo em pé, na vertical: a unha pode danificar a película.\r"
           "f) Algumas pessoas têm digitais abaixo da qualidade mínima e precisam de outro meio de "
           "identificação (cartão, senha).\r\r"
           "Computador mínimo recomendado: processador de 1 GHz, 256 MB de memória e uma porta USB livre.");
}

void Tfrm_config::showEvent(QShowEvent *event) {
  // Shown again by the window system (restored from an icon): the edits stay.
  if (!event->spontaneous()) {
    mostra();
    // Centres the dialog in the screen's available area each time it is opened.
    if (QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

void Tfrm_config::mostra() {
  const RegistroPrincipal &r = m_registro;
  for (int k = 0; k < 12; ++k) {
    showWhole(cod[k], r.cod[k], 5);
    showWhole(desc[k], r.desc[k], 30);
    // On an editable combo, a text missing from the list is still shown and kept.
    campo[k]->setCurrentText(r.campo[k]);
    campop[k]->setText(r.campop[k]);
  }
  for (int k = 0; k < 20; ++k) {
    wi[k]->setText(r.wi[k]);
    wf[k]->setText(r.wf[k]);
  }
  w_codemp->setText(r.w_codemp);
  w_pontocoleta->setText(r.w_pontocoleta);
  wsenhacontrole->setText(r.wsenhacontrole);
  PastaDados->setText(r.PastaDados);
  PastaExp->setText(r.PastaExp);
  arquivo->setText(r.arquivo);
  divisor->setText(r.divisor);
  pastabio->setText(r.pastabio);

  // The frame is shown directly because setChecked on an already checked button emits no toggle,
  // so the idToggled handler would not run.
  p_digitalpersona->hide();
  if (r.rb_biometria == QLatin1String(kDigitalPersona)) {
    selecionaBiometria(0);
    p_digitalpersona->show();
  } else if (r.rb_biometria == QLatin1String(kNenhum)) {
    selecionaBiometria(1);
  }

  const QString *flags[] = {&r.wseg, &r.wter, &r.wqua, &r.wqui, &r.wsex, &r.wsab, &r.wdom};
  for (int d = 0; d < 7; ++d) dias[d]->setChecked(isYes(*flags[d]));
  wbloq->setChecked(isYes(r.wbloq));
  cb_Codemp->setChecked(isYes(r.cb_Codemp));
  cb_data->setChecked(isYes(r.cb_data));

  // The first page is always selected on show.
  m_paginas->setCurrentIndex(0);
  atualizacores();
}

int Tfrm_config::indiceBiometria() const { return m_biometria->checkedId(); }

void Tfrm_config::selecionaBiometria(int index) {
  if (QAbstractButton *b = m_biometria->button(index)) b->setChecked(true);
}

bool Tfrm_config::atualizacores() {
  Colours c;
  QString error;
  // Any slot text that is no colour stops the painting, and the message names the problem.
  if (!slotColours(m_registro, QApplication::palette(), c, &error)) {
    m_messages.show(this, error);
    return false;
  }
  widgets::paintBackground(this, c[corcontrole]);
  widgets::paintText(this, QPalette::WindowText, c[corpadrao]);
  for (int i = 0; i < m_paginas->count(); ++i) widgets::paintBackground(m_paginas->widget(i), c[corcontrole]);
  widgets::paintText(m_paginas->tabBar(), QPalette::WindowText, c[corpadrao]);
  widgets::paintText(m_paginas->tabBar(), QPalette::ButtonText, c[corpadrao]);
  widgets::paintBackground(m_barra, c[corbotao]);
  // Covers every tool button: the bar's buttons, the information buttons and the reader picture.
  for (QToolButton *b : findChildren<QToolButton *>()) widgets::paintText(b, QPalette::ButtonText, c[corbotaof]);
  // This also reaches the line edits inside the combos and folder edits.
  for (QLineEdit *e : findChildren<QLineEdit *>()) widgets::paintEditBackground(e, c[coredicao]);
  for (QComboBox *b : findChildren<QComboBox *>()) widgets::paintEditBackground(b, c[coredicao]);
  widgets::paintBackground(p_digitalpersona, c[corsuspenso]);
  update();
  return true;
}

void Tfrm_config::avisoInstalacao() {
  // Only the configured system folder is searched, unlike the program's folder as well.
  if (detectIdentificationKind({m_paths.systemFolder()}) == QLatin1String(kDigitalPersona)) return;
  m_messages.show(this, u("ATENÇÃO!\r\rSistema de Comunicação com o Leitor Biometrico, DACTILOX Não Instalado!"));
}

QStringList Tfrm_config::conferencias() {
  QStringList found;
  for (int k = 0; k < 20; ++k) {
    const QString start = wi[k]->text(), end = wf[k]->text();
    // An interval with an empty start is skipped when punching; any other
    // text in the pair must read as a time.
    if (start.isEmpty() && end.isEmpty()) continue;
    if (!readTime(start)) found << u("Intervalo %1, início \"%2\" não é um horário").arg(k + 1).arg(start);
    if (!readTime(end)) found << u("Intervalo %1, término \"%2\" não é um horário").arg(k + 1).arg(end);
  }
  struct Folder {
    const char *caption;
    const widgets::FolderEdit *edit;
  };
  std::vector<Folder> folders = {{"Pasta de Dados", PastaDados}, {"Pasta Para Exportação", PastaExp}};
  // The biometric folder is checked only while DIGITALPERSONA is selected.
  if (indiceBiometria() == 0) folders.push_back({"Pasta de Dados Biometricos", pastabio});
  for (const Folder &f : folders) {
    const QString text = f.edit->text();
    if (text.contains(QLatin1String("://"))) continue; // a database server, not a folder
    const QString native = m_paths.native(text);
    // The station makes its default folder itself.
    if (text == QLatin1String(kDefaultFolder)) QDir().mkpath(native);
    const QFileInfo info(native);
    // An empty text is reported as a folder that does not exist.
    if (text.isEmpty() || !info.isDir())
      found << u("%1 \"%2\" não existe").arg(u(f.caption), text);
    else if (!info.isWritable())
      found << u("%1 \"%2\" não pode ser gravada").arg(u(f.caption), text);
  }
  // The table's file name is joined to this folder as it is.
  const QString dados = PastaDados->text();
  // Database addresses are left out; "/dados" is reported, while "/dados/" and "c:\dados\" are
  // not.
  if (!dados.isEmpty() && !dados.contains(QLatin1String("://")) && !dados.endsWith('/') && !dados.endsWith('\\'))
    found << u("Pasta de Dados \"%1\" não termina com \"/\"").arg(dados);
  return found;
}

QStringList Tfrm_config::naoGravaveis() const {
  QStringList found;
  for (const QLineEdit *e : findChildren<QLineEdit *>()) {
    if (fitsRecord(e->text())) continue;
    // Folder choosers and field selectors carry the hint themselves.
    const QWidget *owner = e;
    const QWidget *parent = e->parentWidget();
    // A combo or folder edit is named by its own hint and name, not by those of its inner line
    // edit.
    if (qobject_cast<const QComboBox *>(parent) || qobject_cast<const widgets::FolderEdit *>(parent)) owner = parent;
    const QString item = u("%1 (%2)").arg(owner->toolTip(), owner->objectName());
    if (!found.contains(item)) found << item;
  }
  return found;
}

void Tfrm_config::copiaControles() {
  RegistroPrincipal &r = m_registro;
  for (int k = 0; k < 12; ++k) {
    r.cod[k] = cod[k]->text();
    r.desc[k] = desc[k]->text();
    r.campo[k] = campo[k]->currentText();
    r.campop[k] = campop[k]->text();
  }
  for (int k = 0; k < 20; ++k) {
    r.wi[k] = wi[k]->text();
    r.wf[k] = wf[k]->text();
  }
  r.w_codemp = w_codemp->text();
  r.w_pontocoleta = w_pontocoleta->text();
  r.wsenhacontrole = wsenhacontrole->text();
  r.PastaDados = PastaDados->text();
  r.PastaExp = PastaExp->text();
  r.arquivo = arquivo->text();
  r.divisor = divisor->text();
  r.pastabio = pastabio->text();
  QString *flags[] = {&r.wseg, &r.wter, &r.wqua, &r.wqui, &r.wsex, &r.wsab, &r.wdom};
  for (int d = 0; d < 7; ++d) *flags[d] = flag(dias[d]);
  r.wbloq = flag(wbloq);
  r.cb_Codemp = flag(cb_Codemp);
  r.cb_data = flag(cb_data);
  // Any selection but 0, including none (-1), stores NENHUM.
  r.rb_biometria = indiceBiometria() == 0 ? kDigitalPersona : kNenhum;
}

void Tfrm_config::confirma() {
  // Only a warning; confirming goes on whether or not the library is found.
  if (indiceBiometria() == 0) avisoInstalacao();
  // Stored as "?", such text came back changed at the next start: a password
  // no longer opened the gate, a folder no longer existed.
  const QStringList naoGravam = naoGravaveis();
  // Refused before anything is copied, so the record still holds its earlier values.
  if (!naoGravam.isEmpty()) {
    m_messages.show(this, u("Caracteres que não podem ser gravados:\r") + naoGravam.join('\r'));
    return;
  }
  // Texts are stored as typed, but the supervisor learns now, not at the
  // next refused punch, which of them the station cannot use.
  const QStringList problems = conferencias();
  // Declining returns with the record untouched and the edits still on screen.
  if (!problems.isEmpty() &&
      !m_messages.ask(this, u("Verifique as configurações:\r") + problems.join('\r') + u("\r\rGravar assim mesmo?")))
    return;
  // From here the record holds the edits; an empty default code keeps the dialog open with them
  // already in memory.
  copiaControles();
  if (m_registro.cod[0].isEmpty()) {
    m_messages.show(this, u("FUNÇÃO PADRÃO OBRIGATORIA!"));
    return;
  }
  fecha(Accepted);
}

void Tfrm_config::sair() {
  // Tests the stored kind, not the radio buttons, since leaving does not copy them.
  if (m_registro.rb_biometria == QLatin1String(kDigitalPersona)) avisoInstalacao();
  // Tests the edit, so leaving is blocked while the default function's code is blank on screen.
  if (cod[0]->text().isEmpty()) {
    m_messages.show(this, u("FUNÇÃO PADRÃO OBRIGATORIA!"));
    return;
  }
  fecha(Rejected);
}

void Tfrm_config::reject() { sair(); }

void Tfrm_config::fecha(int result) {
  QString error;
  // The error text itself is not shown; the dialog closes even when writing failed.
  if (!gravaconfiguracao(m_settingsPath, m_registro, &error)) m_messages.show(this, u("Erro no Registro Principal!"));
  QDialog::done(result);
}

void Tfrm_config::restaurapadrao() {
  if (!m_messages.ask(this, u("Esse processo irá Restaurar as Configurações PADRÕES DO SISTEMA,\r"
                              "substituindo as configurações Atuais\r"
                              "Deseja Restaurar as Configurações Padrões?")))
    return;
  // Only the default fields change, and they change in memory at once; even Leave then writes
  // them, because fecha always writes.
  configuracaopadrao(m_registro, detectIdentificationKind({m_paths.systemFolder()}));
  mostra();
}

void Tfrm_config::abre(const std::function<void(QWidget *)> &opener) {
  if (opener)
    opener(this);
  else
    m_messages.show(this, u("Tela não disponível."));
}

void Tfrm_config::cadastro() { abre(abreCadastro); }

void Tfrm_config::cores() {
  abre(abreCores);
  // Colour changes in the colour screen take effect in memory at once, so the screen is repainted
  // after it closes.
  atualizacores();
}

} // namespace settings
