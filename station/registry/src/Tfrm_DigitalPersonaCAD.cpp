#include "registry/Tfrm_DigitalPersonaCAD.h"

#include "controls/ctrl_cadastrar.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace registry {

Tfrm_DigitalPersonaCAD::Tfrm_DigitalPersonaCAD(services::Messages &messages, QWidget *parent)
    : QDialog(parent), m_messages(messages) {
  setObjectName("frm_DigitalPersonaCAD");
  setWindowTitle("Cadastro Biometrico - DigitalPersona");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ctrlCadastrar1 = new controls::CtrlCadastrar("ctrlCadastrar1", this);
  layout->addWidget(ctrlCadastrar1);
  // The screen would have no exit when the employee cannot finish: a cancel
  // that ends the enrollment as failed.
  bt_cancela = new QPushButton("Cancelar", this);
  bt_cancela->setObjectName("bt_cancela");
  bt_cancela->setToolTip("Abandona o Cadastro da Digital");
  layout->addWidget(bt_cancela, 0, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(bt_cancela, &QPushButton::clicked, this, &QDialog::reject);
  // The outcome is taken when the control raises it: a close that came in the
  // middle of the touch does not stop the touch from storing the template.
  connect(ctrlCadastrar1, &controls::CtrlCadastrar::CadastroConcluido, this, &Tfrm_DigitalPersonaCAD::concluido);
  connect(ctrlCadastrar1, &controls::CtrlCadastrar::ErroMsg, this, &Tfrm_DigitalPersonaCAD::erroMsg);
}

Tfrm_DigitalPersonaCAD::~Tfrm_DigitalPersonaCAD() {
  if (m_ativo) {
    ctrlCadastrar1->LimparImageDigital();
    ctrlCadastrar1->EncerrarBiometrica();
  }
}

bool Tfrm_DigitalPersonaCAD::cadastrar(const QString &codigo) {
  m_sucesso = false;
  if (!ctrlCadastrar1->ok()) {
    m_messages.show(parentWidget(), ctrlCadastrar1->errorText());
    return false;
  }
  ++m_vez;
  m_emCadastro = true;
  m_ativo = true;
  ctrlCadastrar1->InicializarBiometrica();
  ctrlCadastrar1->setVerificarDigitaisDuplicadas(1);
  ctrlCadastrar1->CadastrarDigital(1, codigo);
  exec();
  m_emCadastro = false;
  return m_sucesso;
}

bool Tfrm_DigitalPersonaCAD::excluir(const QString &codigo) {
  if (!ctrlCadastrar1->ok()) {
    m_messages.show(parentWidget(), ctrlCadastrar1->errorText());
    return false;
  }
  ctrlCadastrar1->InicializarBiometrica();
  ctrlCadastrar1->setVerificarDigitaisDuplicadas(1);
  // The result only tells whether templates were in memory; a removal the
  // store refused (after its own box) raises no UsuarioExcluido, and the
  // caller then keeps the employee instead of leaving the templates behind.
  bool removido = codigo.trimmed().isEmpty(); // a blank code names no templates
  const QMetaObject::Connection c = connect(ctrlCadastrar1, &controls::CtrlCadastrar::UsuarioExcluido, this,
                                            [&removido](const QString &) { removido = true; });
  ctrlCadastrar1->ExcluirUsuario(codigo);
  disconnect(c);
  ctrlCadastrar1->LimparImageDigital();
  ctrlCadastrar1->EncerrarBiometrica();
  return removido;
}

void Tfrm_DigitalPersonaCAD::concluido(quint8 sucesso, quint8) {
  if (!m_emCadastro) return; // a late event of an enrollment already handed back
  if (sucesso != 0) m_sucesso = true;
  // Closing runs after the control's own call has returned, and only closes
  // the enrollment that raised it (the screen may be shown for the next one).
  const int vez = m_vez;
  QMetaObject::invokeMethod(
      this,
      [this, vez] {
        if (vez == m_vez && isVisible()) accept();
      },
      Qt::QueuedConnection);
}

void Tfrm_DigitalPersonaCAD::done(int result) {
  if (m_ativo) {
    m_ativo = false;
    ctrlCadastrar1->LimparImageDigital();
    ctrlCadastrar1->EncerrarBiometrica();
  }
  QDialog::done(result);
}

void Tfrm_DigitalPersonaCAD::erroMsg(const QString &texto) {
  m_erros << texto;
  if (m_mostrandoErro) return;
  m_mostrandoErro = true;
  while (!m_erros.isEmpty()) m_messages.show(this, m_erros.takeFirst());
  m_mostrandoErro = false;
}

} // namespace registry
