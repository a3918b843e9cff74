#pragma once
// The main screen: clock, punch function, date, identification input and,
// for three seconds after each identification, the employee or a message.
// Element names are the screen's own object names, so tests and later
// screens find them by name.

#include "punch/Admission.h"
#include "punch/PunchQueue.h"
#include "punch/Station.h"

#include <QDate>
#include <QSet>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace settings {
class Tfrm_config;
}

namespace widgets {
class ShadowLabel;
}

namespace controls {
class HostedControl;
class CtrlFPdb;
class CtrlIdentificar;
class CtrlSensor;
} // namespace controls

namespace punch {

class Tfrm_principal : public QWidget {
  Q_OBJECT
public:
  explicit Tfrm_principal(Station &station, QWidget *parent = nullptr);
  ~Tfrm_principal() override;

  // The start-up sequence; runs once, when the screen is first shown.
  void iniciar();
  // Shows the function buttons of the configured functions.
  void preenchecombo();
  // Applies the colour slots; false (after a message) for a text that is no colour.
  bool atualizacores();
  // A click on the button of function k (1..12) or its key; like Enter it
  // waits for a punch sequence in progress.
  void selecionafuncao(int k);

  // Enter in t_manual: the employee code as typed runs the punch sequence.
  void teclado();
  // Fingerprint mode: starts the sensor, the template store and the
  // identification control.
  void ativaDigitalPersona();
  // Events of ctrlIdentificar1. Like Enter, they run one at a time: one that
  // arrives while a punch sequence shows something waits for its end.
  void usuarioIdentificado(quint8 indiceDedo, const QString &code, quint8 indiceSensor);
  void minuciasEncontradas(qint32 count);
  // ErroMsg of the controls: the sensor's and the store's (start failures)
  // in a message box, the identification control's on the red message line.
  void erroControle(const QString &texto, bool caixa);
  // The punch sequence for the code in wid: lookup, admission, display.
  void atualizatela();
  // Steps of the admission decision after the blocked test; true = admitted.
  bool confirmamarca();
  // The supervisor release dialog behind CheckBox1; true = granted.
  bool liberamarca();
  // bt_confirma: writes the punch of wid with the selected function.
  void confirma();

  // Asks the identification control to forget a code's templates
  // (ExcluirUsuario of ctrlIdentificar1; tests may put a recorder here).
  std::function<void(const QString &)> excluirUsuario;

  // The clock tick of Timer1.
  void tick();

  // The toolbar. Like the punch sequences its actions run one at a time: one
  // clicked while a sequence shows a message waits for the sequence's end.
  void cadastro();      // SpeedButton2: password gate, then the registry
  void configuracoes(); // lb_config: password gate, then the settings screen
  void sobre();         // SpeedButton14: the about screen (a touch closes it)
  void ajuda();         // SpeedButton3: the help, with the desktop's viewer
  void sair();          // SpeedButton4: closes the screen
  // A stop from the system (SIGTERM, SIGINT): the screens and boxes an
  // action has open are closed as they come up, and the screen closes once
  // that action has unwound; actions still waiting are dropped.
  void pedeencerramento();
  // Shows the input of the identification kind in the settings and starts
  // the fingerprint controls in fingerprint mode.
  void aplicamodo();

  // Message line: shows text in the colour with the sound for 3 seconds.
  void mensagem(const QString &text, const QColor &colour, const QString &sound);
  void tocasom(const QString &name);

  const QString &funcaoatual() const { return m_funcaoatual; }
  const QString &descricaoatual() const { return m_descricaoatual; }
  bool startedUp() const { return m_startedUp; }

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildScreen();
  // iniciar's work, run as a sequence of its own.
  void partida();
  void atualizadata();
  void encerrar();
  // Closes the screen from a sequence of its own, at its turn.
  void fechar();
  // One step of a stop: closes the modal screen or box on top.
  void fechatelas();

  // Queues the sequence of a touch (identification, minutiae).
  void toque(PunchQueue::Job job);
  void escolhefuncao(int k);
  void processaidentificacao(const QString &code);
  void avisaminucias(qint32 count);
  void escondemensagem();
  // The 3-second wait of the message line and the employee panel.
  void aguarda();
  // Why the fingerprint controls cannot run (empty when they can).
  QString controlesindisponiveis() const;
  void selecionapadrao();
  void mostrafuncao(const QString &code, const QString &description);
  // The message line without its wait.
  void mostramensagem(const QString &text, const QColor &colour, const QString &sound);
  bool funcaopadraoconfigurada();
  void marca(const QString &code);
  // The password gate in front of the registry and settings screens; true
  // when the screen may open.
  bool portao();
  // The registry or settings screen once past the gate, and what is applied
  // again after it closed.
  void telaprotegida(bool config);
  // On a server: the points registered now, for the enrollments of the screen
  // about to open. Counted only at the start, a station started after this
  // one got no pending rows from them and never loaded their templates.
  void contapontos();
  void abretela(const std::function<void(QWidget *)> &opener, QWidget *parent);
  // A toolbar button's action, queued as a sequence; a click while the same
  // button's action waits or runs is the same request and is dropped.
  void acaobotao(const QObject *botao, std::function<void()> acao);
  // The same for an action in steps: a step may hand back the next one,
  // queued behind what arrived during this one (touches identified while the
  // supervisor typed the gate's password punch before the screen opens, at
  // their own time). The button stays pending until the last step ends.
  using Etapa = std::function<std::function<void()>()>;
  void acaoemetapas(const QObject *botao, Etapa etapa);
  void proximaetapa(const QObject *botao, Etapa etapa);

  Station &m_station;
  PunchQueue m_sequencias;
  QSet<const QObject *> m_botoesPendentes; // toolbar buttons whose action waits or runs
  ReleaseWindow m_liberacao;
  QString m_tempoliberacao = QStringLiteral("00:01");
  QString m_empresaMarcacao; // company of the punch in progress, apart from the default
  QString m_funcaoatual;
  QString m_tecladoCodigo;      // the code of the last Enter
  int m_tecladoPendentes = 0;   // Enters whose sequence has not ended
  QString m_descricaoatual;
  bool m_startupScheduled = false;
  bool m_startedUp = false;
  bool m_closed = false;
  bool m_encerrado = false;   // the closing steps have all run
  bool m_parando = false;     // a stop from the system is under way
  bool m_fechando = false;    // the close runs at its turn in the sequences
  QTimer *m_fechaTelas = nullptr;
  bool m_settingsLoaded = false;
  bool m_baixoNumeroPontos = false; // the next ErroMsg repeats what the minutiae box says
  bool m_biometriaPreparada = false; // the first ativaDigitalPersona made biometrica.mdb if missing
  QString m_bancoIniciado; // connection and point the template store was started with
  QDate m_dateShown;

  QWidget *Panel1 = nullptr;
  QToolButton *SpeedButton2 = nullptr;
  QToolButton *lb_config = nullptr;
  QToolButton *SpeedButton14 = nullptr;
  QToolButton *SpeedButton3 = nullptr;
  QToolButton *SpeedButton4 = nullptr;
  QPushButton *bt_confirma = nullptr;
  QLabel *RxLabel1 = nullptr;
  QLabel *Image1 = nullptr;
  QLabel *Label6 = nullptr;
  widgets::ShadowLabel *label3 = nullptr;
  QLabel *Label11 = nullptr;
  std::array<QPushButton *, 12> bt{};
  QLabel *Label7 = nullptr;
  controls::CtrlIdentificar *ctrlIdentificar1 = nullptr;
  controls::CtrlSensor *ctrlSensor1 = nullptr;
  controls::CtrlFPdb *ctrlFPdb1 = nullptr;
  QLineEdit *t_manual = nullptr;
  QCheckBox *CheckBox1 = nullptr;
  QWidget *Panel2 = nullptr;
  QLabel *Panel4 = nullptr;
  QLabel *Label10 = nullptr;
  QLineEdit *wid = nullptr;
  QTimer *Timer1 = nullptr;
  settings::Tfrm_config *frm_config = nullptr; // made at its first opening, kept
  QDialog *m_sobre = nullptr;                    // the about screen while it is open
};

} // namespace punch
