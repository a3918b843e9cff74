// The station program as a supervisor uses it to enroll a finger, driven by
// clicks and keys on its own screens: main screen -> registry (toolbar's
// first button) -> New -> code and name -> "Registrar Biometria" -> Confirm
// -> the enrollment screen takes three touches from the reader -> leave the
// registry. Everything is the real program except the message boxes, which
// are logged and answered at once. Each stage is a line on stdout; the
// touches come from outside (talvenox-touch) when it says it waits for them.
// Usage: enroll_driver --home DIR CODE NAME
// With ENROLL_DRIVER_SERVER=URI the station's settings name that server for
// its employee table and templates, as collection point ENROLL_DRIVER_POINT;
// ENROLL_DRIVER_LATER_POINT=N registers point N on the server once the
// station is ready, as a station started after this one does.
#include "app/StationScreens.h"
#include "biodb/BaseBiometrica.h"
#include "controls/ctrl_cadastrar.h"
#include "controls/ctrl_sensor.h"
#include "punch/Tfrm_principal.h"
#include "services/TerminationSignals.h"
#include "settings/SettingsStore.h"
#include "settings/StationSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Boxes go to the log as the real ones do; questions take their default, No.
class LoggedMessages final : public services::Messages {
public:
  void show(QWidget *, const QString &text) override {
    qInfo("caixa: %s", qUtf8Printable(QString(text).replace('\r', ' ').simplified()));
    shown << text;
  }
  bool ask(QWidget *, const QString &text) override {
    qInfo("pergunta: %s", qUtf8Printable(QString(text).replace('\r', ' ').simplified()));
    return false;
  }
  QStringList shown;
};

void say(const QString &line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

// Runs act once, on the GUI thread, as soon as ready() holds (polled, so it
// also runs inside the modal screens' own event loops).
void when(QObject *owner, std::function<bool()> ready, std::function<void()> act) {
  auto *poll = new QTimer(owner);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, owner, [poll, ready = std::move(ready), act = std::move(act)] {
    if (!ready()) return;
    poll->stop();
    poll->deleteLater();
    act();
  });
  poll->start();
}

QDialog *modal(const char *name) {
  auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
  return d && d->objectName() == QLatin1String(name) && d->isVisible() ? d : nullptr;
}

template <class W> W *child(QWidget *parent, const char *name) {
  W *w = parent->findChild<W *>(name);
  if (!w) {
    say(QStringLiteral("driver: no %1 on %2").arg(name, parent->objectName()));
    std::exit(3); // a screen without its element: nothing further can be driven
  }
  return w;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Zeltron - Gerador de Marcações"));
  QApplication::setStyle("Fusion");
  const QStringList args = app.arguments();
  if (args.size() != 5 || args[1] != "--home") {
    std::fprintf(stderr, "usage: enroll_driver --home DIR CODE NAME\n");
    return 2;
  }
  const QString code = args[3], name = args[4];

  const QString server = qEnvironmentVariable("ENROLL_DRIVER_SERVER");
  if (!server.isEmpty()) {
    const paths::StationPaths paths(args[2]);
    paths.ensureHome();
    settings::RegistroPrincipal r;
    settings::defaultColours(r);
    settings::configuracaopadrao(r, QString::fromLatin1(settings::kDigitalPersona));
    r.PastaDados = r.pastabio = server;
    r.PastaExp = paths.home();
    r.w_pontocoleta = qEnvironmentVariable("ENROLL_DRIVER_POINT", "1");
    QString error;
    if (!settings::gravaconfiguracao(settings::arquivoconfiguracao(paths), r, &error)) {
      say("driver: settings not written: " + error);
      return 3;
    }
  }
  const int laterPoint = qEnvironmentVariableIntValue("ENROLL_DRIVER_LATER_POINT");

  LoggedMessages messages;
  services::Services services = services::realServices();
  services.messages = &messages;
  punch::Station station(paths::StationPaths(args[2]), services);
  stationapp::ligaTelas(station);
  punch::Tfrm_principal frm(station);
  services::TerminationSignals stop([&] { frm.close(); });
  frm.show();

  QWidget *ident = frm.findChild<QWidget *>("ctrlIdentificar1");
  // The station shows a start failure of the reader only once the running
  // sequence (here: the registry) has ended; the driver says it at once.
  if (auto *sensor = frm.findChild<controls::CtrlSensor *>("ctrlSensor1"))
    QObject::connect(sensor, &controls::CtrlSensor::ErroMsg, &frm,
                     [](const QString &texto) { say(QStringLiteral("sensor error: ") + texto); });
  // The supervisor clicks as soon as the main screen shows, even while the
  // reader is still starting.
  when(&frm, [ident] { return ident && ident->isVisible(); }, [&] {
    say("station ready");
    if (laterPoint > 0) {
      QString error;
      if (!biodb::prepararServidor(server, laterPoint, &error)) say("driver: point not registered: " + error);
      else say(QStringLiteral("point %1 registered").arg(laterPoint));
    }
    QTest::mouseClick(child<QToolButton>(&frm, "SpeedButton2"), Qt::LeftButton);
  });

  when(&frm, [] { return modal("frm_cadBio") != nullptr; }, [&] {
    QDialog *reg = modal("frm_cadBio");
    say("registry open");
    QTest::mouseClick(child<QToolButton>(reg, "SpeedButton1"), Qt::LeftButton);
    QTest::keyClicks(child<QLineEdit>(reg, "DBEdit1"), code);
    QTest::keyClicks(child<QLineEdit>(reg, "DBEdit5"), name);
    auto *registrar = child<QCheckBox>(reg, "CheckBox1");
    if (!registrar->isChecked()) QTest::mouseClick(registrar, Qt::LeftButton, {}, QPoint(8, registrar->height() / 2));
    say(registrar->isChecked() ? "registrar biometria ticked" : "driver: registrar biometria not ticked");
    // Confirm opens the enrollment screen and waits in it: clicked from the
    // loop so that this step returns first.
    QPushButton *confirm = child<QPushButton>(reg, "bt_confirma");
    QTimer::singleShot(0, confirm, [confirm] { QTest::mouseClick(confirm, Qt::LeftButton); });
  });

  int toques = 0;
  bool enrolled = false;
  when(&frm, [] { return modal("frm_DigitalPersonaCAD") != nullptr; }, [&] {
    QDialog *cad = modal("frm_DigitalPersonaCAD");
    auto *ctrl = cad->findChild<controls::CtrlCadastrar *>("ctrlCadastrar1");
    if (!ctrl) {
      say("driver: no ctrlCadastrar1 on the enrollment screen");
      std::exit(3);
    }
    QObject::connect(ctrl, &controls::CtrlCadastrar::MinuciasEncontradas, &frm, [&](qint32 n) {
      ++toques;
      say(QStringLiteral("touch %1: %2 minutiae").arg(toques).arg(n));
      if (toques < 3) say(QStringLiteral("waiting for touch %1").arg(toques + 1));
    });
    QObject::connect(ctrl, &controls::CtrlCadastrar::CadastroConcluido, &frm, [&](quint8 ok, quint8 dedo) {
      enrolled = ok != 0;
      say(QStringLiteral("%1 finger %2").arg(enrolled ? "enrolled" : "enrollment failed").arg(dedo));
    });
    say("enrollment screen open");
    say("waiting for touch 1");
  });

  // Back on the registry once the enrollment screen has closed and the
  // registry has said its last word: leave it.
  when(&frm,
       [&] {
         return modal("frm_cadBio") && messages.shown.contains(QString::fromUtf8("Cadastro Confirmado!"));
       },
       [&] {
         QDialog *reg = modal("frm_cadBio");
         say("registry confirmed");
         QTest::mouseClick(child<QToolButton>(reg, "SpeedButton4"), Qt::LeftButton);
       });

  when(&frm,
       [&] {
         return messages.shown.contains(QString::fromUtf8("Cadastro Confirmado!")) &&
                !QApplication::activeModalWidget() && ident->isVisible();
       },
       [&] {
         say("registry closed");
         say("waiting for punches");
       });

  return app.exec();
}
