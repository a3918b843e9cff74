/*
 * A modal dialog for editing nine colour slots that are kept as texts in the registro. Each slot
 * has a label and a sample panel whose background shows the slot's colour. Clicking a sample runs
 * chooser, stores the chosen colour's text in that slot and repaints only that sample. Choosing or
 * typing a scheme in the combo rewrites the slots and repaints the whole screen through
 * atualizacores. Slot texts change in the registro as each choice is made, so Sair rejects the
 * dialog without undoing them.
 */
#include "settings/Tfrm_cores.h"

#include "settings/ColourSchemes.h"
#include "settings/ColourText.h"
#include "widgets/Colouring.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace settings {
namespace {

// The entries are in slot order, and each sample panel is named "t_" plus the entry for its slot.
const char *const kSlotNames[kCorSlots] = {"corprincipal", "corcontrole", "corbotao", "corbotaof", "correlogio",
                                           "correlogiof", "corsuspenso", "coredicao", "corpadrao"};
// These labels follow the same slot order as kSlotNames.
const char *const kSlotLabels[kCorSlots] = {"Tela Principal", "Telas de Controle", "Paineis de Botões",
                                            "FONTE dos Botões", "Relogio", "FONTE do Relogio",
                                            "Campos Suspensos e Paineis Especiais", "Campos de Edição",
                                            "FONTE Padrão"};

} // namespace

Tfrm_cores::Tfrm_cores(RegistroPrincipal &registro, services::Messages &messages, QWidget *parent)
    : QDialog(parent), m_registro(registro), m_messages(messages) {
  setObjectName("frm_cores");
  setWindowTitle(QString::fromUtf8("Configuração de Cores"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  setFixedSize(420, 360);

  // Rows are 30 px apart, and each sample sits 2 px above its label and is 2 px taller. For j = 8
  // the label is at y 252 and the sample spans 250 to 276, which leaves the scheme row at 282
  // clear.
  for (int j = 0; j < kCorSlots; ++j) {
    auto *l = new QLabel(QString::fromUtf8(kSlotLabels[j]), this);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(12, 12 + j * 30, 260, 24);
    auto *amostra = new QLabel(this);
    amostra->setObjectName(QStringLiteral("t_%1").arg(kSlotNames[j]));
    amostra->setFrameShape(QFrame::Box);
    amostra->setGeometry(280, 10 + j * 30, 124, 26);
    amostra->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so clicks on the sample reach escolhecor through eventFilter.
    amostra->installEventFilter(this);
    m_amostras[j] = amostra;
  }
  auto *l = new QLabel("Esquema de Cores", this);
  l->setGeometry(12, 284, 140, 20);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(true);
  // Every change of the text is a choice: completing a first "0" to the first
  // scheme's name would set its colours while another number is typed.
  ComboBox1->setCompleter(nullptr);
  ComboBox1->addItems(colourSchemeNames());
  // No scheme is selected at opening, so the slots show as they were loaded. This runs before the
  // connect below, so filling the list applies no scheme.
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setGeometry(150, 282, 256, 24);
  // The first scheme's name is wider than the drop-down: its list opens wide
  // enough for every name whole.
  QAbstractItemView *list = ComboBox1->view();
  int widest = 0;
  for (int i = 0; i < ComboBox1->count(); ++i)
    widest = std::max(widest, list->sizeHintForIndex(ComboBox1->model()->index(i, 0)).width());
  // Both frame sides and the scrollbar's width are added so that the widest item still fits inside
  // the viewport.
  list->setMinimumWidth(widest + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &Tfrm_cores::escolheesquema);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 314, 420, 46);
  bt_confirma = new QToolButton(Panel1);
  bt_confirma->setObjectName("bt_confirma");
  bt_confirma->setText("Confirmar");
  bt_confirma->setToolTip("Confirma Cadastro");
  bt_confirma->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bt_confirma->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  bt_confirma->setGeometry(8, 6, 120, 34);
  SpeedButton4 = new QToolButton(Panel1);
  SpeedButton4->setObjectName("SpeedButton4");
  SpeedButton4->setText("Sair");
  SpeedButton4->setToolTip("Abandona Tela de Cadastro de Horario");
  SpeedButton4->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  SpeedButton4->setGeometry(292, 6, 120, 34);
  // The dialog closes even when atualizacores shows an error for a bad slot.
  connect(bt_confirma, &QToolButton::clicked, this, [this] {
    atualizacores();
    accept();
  });
  connect(SpeedButton4, &QToolButton::clicked, this, &QDialog::reject);

  chooser = [this](const QColor &start) {
    // The chooser opens modally, starting from the colour that escolhecor passes in.
    QColorDialog dialog(start, this);
    // Cancel hands back the colour it started from, not one tried and left.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedColor() : start;
  };
  // Painting at construction means that a slot holding no colour is reported as soon as the screen
  // opens.
  atualizacores();
}

bool Tfrm_cores::atualizacores() {
  Colours c;
  QString error;
  // Named colours are resolved against the application palette. On any bad slot, only the error is
  // shown and nothing is repainted.
  if (!slotColours(m_registro, QApplication::palette(), c, &error)) {
    m_messages.show(this, error);
    return false;
  }
  widgets::paintBackground(this, c[corcontrole]);
  widgets::paintBackground(Panel1, c[corbotao]);
  for (QToolButton *b : {bt_confirma, SpeedButton4}) widgets::paintText(b, QPalette::ButtonText, c[corbotaof]);
  // Every label except the samples takes the default text colour. The samples keep only the
  // background that is set below.
  for (QLabel *l : findChildren<QLabel *>())
    if (std::find(m_amostras.begin(), m_amostras.end(), l) == m_amostras.end())
      widgets::paintText(l, QPalette::WindowText, c[corpadrao]);
  widgets::paintText(ComboBox1, QPalette::Text, c[corpadrao]);
  widgets::paintEditBackground(ComboBox1, c[coredicao]);
  for (int j = 0; j < kCorSlots; ++j) widgets::paintBackground(m_amostras[j], c[j]);
  return true;
}

void Tfrm_cores::escolhecor(int slot) {
  if (slot < 0 || slot >= kCorSlots) return;
  // m_ultimaCor is shared by all slots, so the chooser starts from the last colour chosen in any
  // slot, not from this slot's own colour.
  m_ultimaCor = chooser(m_ultimaCor);
  m_registro.cores[slot] = colourToText(m_ultimaCor);
  widgets::paintBackground(m_amostras[slot], m_ultimaCor);
}

void Tfrm_cores::escolheesquema(const QString &text) {
  // Text that names no scheme leaves both the slots and the screen as they were.
  if (applyColourScheme(text, m_registro)) atualizacores();
}

bool Tfrm_cores::eventFilter(QObject *watched, QEvent *event) {
  // The sample acts on button release, and returning true keeps the release from going further.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int j = 0; j < kCorSlots; ++j)
      if (watched == m_amostras[j]) {
        escolhecor(j);
        return true;
      }
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace settings
