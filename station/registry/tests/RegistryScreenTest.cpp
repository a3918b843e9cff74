// The registry screen offscreen, on a real SQLite table, widgets found by
// their object names.
#include "RegistryFixture.h"

#include "biodb/BaseBiometrica.h"
#include "controls/ctrl_cadastrar.h"
#include "controls/ctrl_fpdb.h"
#include "registry/BiometriaAvulsa.h"
#include "registry/EmployeeListModel.h"
#include "registry/Tfrm_DigitalPersonaCAD.h"
#include "settings/ColourText.h"
#include "testsupport/Files.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using registry::EmployeeTable;
using registry::Tfrm_DigitalPersonaCAD;

namespace {

QByteArray jpegBytes(QSize size = {48, 64}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 60));
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "JPG", 90);
  return bytes;
}

} // namespace

class RegistryScreen : public RegistryFixture {
protected:
  void click(const char *name) {
    QAbstractButton *b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr);
    b->click();
  }
  void type(const char *name, const QString &text) {
    QLineEdit *e = find<QLineEdit>(name);
    ASSERT_NE(e, nullptr);
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  // Runs `act` on the enrollment screen once it is shown modally.
  void whenEnrollmentShows(std::function<void(Tfrm_DigitalPersonaCAD &)> act) {
    auto *timer = new QTimer(screen.get());
    timer->setInterval(5);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, screen.get(), [this, timer, act, ticks] {
      if (++*ticks > 1000) { // never hang the run: give up after about 5 s
        timer->stop();
        ADD_FAILURE() << "the enrollment screen did not show";
        if (auto *cad = screen->findChild<Tfrm_DigitalPersonaCAD *>()) cad->reject();
        return;
      }
      auto *cad = screen->findChild<Tfrm_DigitalPersonaCAD *>();
      if (!cad || !cad->isVisible()) return;
      timer->stop();
      ++enrollmentsShown;
      act(*cad);
    });
    timer->start();
  }
  void selectRow(int row) {
    auto *grid = find<QTableView>("DBGrid1");
    grid->setCurrentIndex(grid->model()->index(row, 0));
  }
  QString status() { return find<QLabel>("Label7")->text(); }
  int listed() { return find<QTableView>("DBGrid1")->model()->rowCount(); }
  int enrollmentsShown = 0;
};

TEST_F(RegistryScreen, EmptyTable) {
  open();
  EXPECT_EQ(listed(), 0);
  EXPECT_EQ(status(), QString::fromUtf8("Biometria Não Cadastrada"));
  EXPECT_EQ(screen->windowTitle(), "Cadastro Biometrico");
  click("SpeedButton2");
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Registro Não Localizado")});
  EXPECT_FALSE(find<QProgressBar>("Gauge1")->isVisible());
  EXPECT_FALSE(find<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_FALSE(find<QLabel>("Image1")->isVisible()) << "reader setting NENHUM";
  // The first employee can be typed straight in, without New.
  fakes.messages.shown.clear();
  type("DBEdit1", "1");
  type("DBEdit5", "Ana");
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Cadastro Confirmado!"});
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_EQ(table.text("nome"), "Ana");
  EXPECT_EQ(listed(), 1);
}

TEST_F(RegistryScreen, NewEmployeeGetsTheDefaultsAndEditsKeepTheFieldWidths) {
  addEmployee("1", "Ana");
  open();
  click("SpeedButton1");
  EXPECT_EQ(table.state(), EmployeeTable::State::Insert);
  EXPECT_EQ(find<QLineEdit>("DBEdit2")->text(), "0007");
  EXPECT_EQ(table.text("Empresa"), "0007");
  for (const char *f : {"seg", "ter", "qua", "qui", "sex", "sab", "dom", "bloqdia"}) EXPECT_EQ(table.text(f), "N") << f;
  for (int n = 2; n <= 8; ++n) EXPECT_FALSE(find<QCheckBox>(QString("DBCheckBox%1").arg(n).toLatin1())->isChecked());
  EXPECT_EQ(screen->focusWidget(), find<QLineEdit>("DBEdit1")) << "the code is typed first";

  const struct {
    const char *edit;
    const char *field;
    int width;
  } widths[] = {{"DBEdit1", "Codigo", 20}, {"DBEdit2", "Empresa", 20}, {"DBEdit3", "rg", 20}, {"DBEdit5", "nome", 100},
                {"DBEdit8", "obs", 100},   {"DBEdit6", "motivobloq", 100}, {"DBEdit7", "e1", 5}, {"DBEdit9", "s1", 5},
                {"DBEdit31", "s12", 5}};
  for (const auto &w : widths) {
    SCOPED_TRACE(w.edit);
    type(w.edit, QString(w.width + 1, 'a'));
    EXPECT_EQ(find<QLineEdit>(w.edit)->text().size(), w.width) << "one character more cannot be typed";
    EXPECT_EQ(table.text(w.field), QString(w.width, 'a'));
  }
  screen->dataescolhida(QDate(1990, 5, 17));
  EXPECT_EQ(find<QLineEdit>("DBEdit4")->text(), "17/05/1990");
  EXPECT_EQ(table.date("nascimento"), QDate(1990, 5, 17)) << "the picked date is the row's";
  find<QCheckBox>("DBCheckBox9")->click();
  EXPECT_EQ(table.text("bloqdia"), "S");
}

TEST_F(RegistryScreen, TypingIntoAStoredRowEditsItAndConfirmStoresIt) {
  addEmployee("1", "Ana");
  addEmployee("2", "Bia");
  open();
  EXPECT_EQ(listed(), 2);
  EXPECT_EQ(find<QLineEdit>("DBEdit1")->text(), "1") << "the first row";
  selectRow(1);
  EXPECT_EQ(find<QLineEdit>("DBEdit5")->text(), "Bia");
  EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
  type("DBEdit5", "Beatriz");
  find<QCheckBox>("DBCheckBox1")->click();
  type("DBEdit6", "ferias");
  EXPECT_EQ(table.state(), EmployeeTable::State::Edit);
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Cadastro Confirmado!"});
  ASSERT_EQ(table.findKey("2"), registry::Lookup::Found);
  EXPECT_EQ(table.text("nome"), "Beatriz");
  EXPECT_EQ(table.text("bloqueado"), "S");
  EXPECT_EQ(table.text("motivobloq"), "ferias");
  EXPECT_EQ(table.text("Biometria"), "N") << "NENHUM leaves the flag alone";
}

struct ConfirmCase {
  const char *name;
  const char *reader;
  bool registrar;
  enum { None, Success, Failure, Cancel } enrollment;
  const char *biometria;
  const char *status;
};

TEST_F(RegistryScreen, ConfirmAndTheEnrollmentHandOff) {
  registerDactilox();
  const ConfirmCase cases[] = {
      {"NENHUM", "NENHUM", true, ConfirmCase::None, "", "Biometria Não Cadastrada"},
      {"unticked", "DIGITALPERSONA", false, ConfirmCase::None, "N", "Biometria Não Cadastrada"},
      {"enrolled", "DIGITALPERSONA", true, ConfirmCase::Success, "S", "Biometria Cadastrada"},
      {"failed", "DIGITALPERSONA", true, ConfirmCase::Failure, "N", "Biometria Não Cadastrada"},
      {"cancelled", "DIGITALPERSONA", true, ConfirmCase::Cancel, "N", "Biometria Não Cadastrada"},
  };
  int n = 0;
  for (const ConfirmCase &c : cases) {
    SCOPED_TRACE(c.name);
    registro.rb_biometria = c.reader;
    fakes.messages.shown.clear();
    enrollmentsShown = 0;
    open();
    click("SpeedButton1");
    const QString code = QString("E%1").arg(++n);
    type("DBEdit1", code);
    type("DBEdit5", "Nome " + code);
    find<QCheckBox>("CheckBox1")->setChecked(c.registrar);
    if (c.enrollment != ConfirmCase::None) {
      whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
        EXPECT_EQ(cad.windowTitle(), "Cadastro Biometrico - DigitalPersona");
        if (c.enrollment == ConfirmCase::Cancel) return cad.findChild<QPushButton *>("bt_cancela")->click();
        // What the control raises when its enrollment ends.
        emit cad.control()->CadastroConcluido(c.enrollment == ConfirmCase::Success ? 1 : 0, 1);
      });
    }
    click("bt_confirma");
    EXPECT_EQ(enrollmentsShown, c.enrollment == ConfirmCase::None ? 0 : 1);
    ASSERT_EQ(table.findKey(code), registry::Lookup::Found);
    EXPECT_EQ(table.text("Biometria"), c.biometria);
    EXPECT_EQ(status(), QString::fromUtf8(c.status));
    const bool cadastrada = c.enrollment == ConfirmCase::Success;
    const QPalette label = find<QLabel>("Label7")->palette();
    EXPECT_EQ(label.color(QPalette::WindowText), cadastrada ? QColor(Qt::blue) : QColor(Qt::red));
    EXPECT_EQ(label.color(QPalette::Window), cadastrada ? QColor(Qt::white) : QColor(Qt::black));
    EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
    EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
    EXPECT_EQ(listed(), n) << "the new employee is listed";
    screen->close();
  }
}

TEST_F(RegistryScreen, AnEmployeeIsStoredAsEnrolledOnlyOnceTheEnrollmentSucceeded) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  for (const bool sucesso : {false, true}) {
    SCOPED_TRACE(sucesso ? "enrolled" : "failed");
    const QString code = sucesso ? "E2" : "E1";
    open();
    click("SpeedButton1");
    type("DBEdit1", code);
    type("DBEdit5", "Nome");
    find<QCheckBox>("CheckBox1")->setChecked(true);
    QString storedMeanwhile = "?";
    whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
      // What the file holds while the employee is at the reader, as a crash would leave it.
      registry::EmployeeTable other;
      EXPECT_TRUE(other.open(home.filePath("zeltron.db"))) << other.errorString().toStdString();
      if (other.findKey(code) == registry::Lookup::Found) storedMeanwhile = other.text("Biometria");
      emit cad.control()->CadastroConcluido(sucesso ? 1 : 0, 1);
    });
    click("bt_confirma");
    EXPECT_EQ(enrollmentsShown, 1);
    EXPECT_NE(storedMeanwhile, "?") << "the row is stored before the enrollment";
    EXPECT_NE(storedMeanwhile, "S") << "marked enrolled without a fingerprint";
    ASSERT_EQ(table.findKey(code), registry::Lookup::Found);
    EXPECT_EQ(table.text("Biometria"), sucesso ? "S" : "N");
    EXPECT_EQ(status(), sucesso ? "Biometria Cadastrada" : QString::fromUtf8("Biometria Não Cadastrada"));
    EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
    EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
    screen->close();
    enrollmentsShown = 0;
  }
}

// The employee shown was enrolled at another station meanwhile: confirming an
// edit of the name here neither marks the employee not enrolled again nor
// offers the enrollment a second time.
TEST_F(RegistryScreen, AnEnrollmentMadeAtAnotherStationMeanwhileIsKept) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  addEmployee("7", "Ana");
  for (const bool registrar : {false, true}) {
    SCOPED_TRACE(registrar ? "Registrar Biometria ticked" : "unticked");
    open();
    type("DBEdit5", "Ana Lima");
    find<QCheckBox>("CheckBox1")->setChecked(registrar);
    {
      registry::EmployeeTable other;
      ASSERT_TRUE(other.open(home.filePath("zeltron.db"))) << other.errorString().toStdString();
      ASSERT_EQ(other.findKey("7"), registry::Lookup::Found);
      ASSERT_TRUE(other.edit() && other.setValue("Biometria", "S") && other.post()) << other.errorString().toStdString();
    }
    if (registrar)
      whenEnrollmentShows([](Tfrm_DigitalPersonaCAD &cad) { emit cad.control()->CadastroConcluido(0, 1); });
    click("bt_confirma");
    EXPECT_EQ(enrollmentsShown, 0);
    ASSERT_EQ(table.findKey("7"), registry::Lookup::Found);
    EXPECT_EQ(table.text("nome"), "Ana Lima");
    EXPECT_EQ(table.text("Biometria"), "S");
    EXPECT_EQ(status(), "Biometria Cadastrada");
    EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
    screen->close();
    enrollmentsShown = 0;
    if (auto *cad = screen->findChild<Tfrm_DigitalPersonaCAD *>(); cad && cad->isVisible()) cad->reject();
    ASSERT_TRUE(table.edit() && table.setValue("Biometria", "N") && table.setValue("nome", "Ana") && table.post());
  }

  // Its code is not changed either: the templates stay under the code they
  // were enrolled with.
  open();
  type("DBEdit1", "8");
  {
    registry::EmployeeTable other;
    ASSERT_TRUE(other.open(home.filePath("zeltron.db"))) << other.errorString().toStdString();
    ASSERT_EQ(other.findKey("7"), registry::Lookup::Found);
    ASSERT_TRUE(other.edit() && other.setValue("Biometria", "S") && other.post()) << other.errorString().toStdString();
  }
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown.last(),
            QString::fromUtf8("Usuario Com Biometria Cadastrada: o Codigo (BIO) Não Pode Ser Alterado!"));
  EXPECT_EQ(table.hasKey("8"), registry::Lookup::NotFound);
  EXPECT_EQ(table.hasKey("7"), registry::Lookup::Found);
}

// A close that reaches the screen while the control is still in the middle of
// a touch (a window close during its pumps) does not stop that touch: when
// it stores the template and reports success, the employee is enrolled. Taken
// as a failure, the employee was listed without a fingerprint that the
// station identifies; and on the screen kept for the next enrollment the
// late event closed that one as enrolled.
TEST_F(RegistryScreen, ASuccessReportedAfterTheScreenWasClosedIsTheEnrollmentsOwn) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  open();
  const struct {
    const char *code;
    bool closedThenStored;
    const char *biometria;
  } steps[] = {{"E1", true, "S"}, {"E2", false, "N"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.code);
    click("SpeedButton1");
    type("DBEdit1", step.code);
    type("DBEdit5", "Nome");
    find<QCheckBox>("CheckBox1")->setChecked(true);
    whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
      cad.close();
      if (step.closedThenStored) emit cad.control()->CadastroConcluido(1, 1);
    });
    click("bt_confirma");
    EXPECT_EQ(enrollmentsShown, 1);
    enrollmentsShown = 0;
    ASSERT_EQ(table.findKey(step.code), registry::Lookup::Found);
    EXPECT_EQ(table.text("Biometria").toStdString(), step.biometria);
    EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
  }
}

// A new row that cannot be read back once stored (here another station
// deletes it at once) must not leave the cursor on the employee shown
// before: the enrollment then ran under that employee's code and marked
// that employee enrolled.
TEST_F(RegistryScreen, TheEnrollmentRunsForTheRowJustStoredEvenWhenItCannotBeReadBack) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  addEmployee("1", "Ana");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other station");
    db.setDatabaseName(home.filePath("zeltron.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TRIGGER other_station AFTER INSERT ON zeltron WHEN NEW.Codigo = '9' "
                       "BEGIN DELETE FROM zeltron WHERE Codigo = '9'; END"))
        << q.lastError().text().toStdString();
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("other station");
  open();
  ASSERT_EQ(find<QLineEdit>("DBEdit1")->text(), "1");
  click("SpeedButton1");
  type("DBEdit1", "9");
  type("DBEdit5", "Nova");
  find<QCheckBox>("CheckBox1")->setChecked(true);
  QString enrolledFor;
  whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
    enrolledFor = find<QLineEdit>("DBEdit1")->text();
    emit cad.control()->CadastroConcluido(1, 1);
  });
  click("bt_confirma");
  EXPECT_EQ(enrolledFor.toStdString(), "9");
  // Its flag cannot be stored on a row that is gone: the row stays in editing.
  table.cancel();
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_EQ(table.text("Biometria").toStdString(), "N") << "another employee marked enrolled";
  EXPECT_FALSE(fakes.messages.shown.contains("Cadastro Confirmado!")) << fakes.messages.shown.join(" | ").toStdString();
}

TEST_F(RegistryScreen, EnrolledEmployeeIsNeverOfferedTheEnrollmentAgain) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  addEmployee("5", "Eva", "S");
  open();
  EXPECT_EQ(status(), "Biometria Cadastrada");
  EXPECT_TRUE(find<QLabel>("Image1")->isVisible());
  find<QCheckBox>("CheckBox1")->setChecked(true);
  type("DBEdit8", "nova obs");
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Cadastro Confirmado!"});
  EXPECT_EQ(screen->findChild<Tfrm_DigitalPersonaCAD *>(), nullptr);
  ASSERT_EQ(table.findKey("5"), registry::Lookup::Found);
  EXPECT_EQ(table.text("obs"), "nova obs");
  EXPECT_EQ(table.text("Biometria"), "S");
}

// An enrolled employee's templates are kept under the code: under a new code
// the employee stayed marked enrolled without a fingerprint, and the station
// removed the templates left under the old one at the next touch.
TEST_F(RegistryScreen, TheCodeOfAnEnrolledEmployeeIsNotChanged) {
  const QString refused = QString::fromUtf8("Usuario Com Biometria Cadastrada: o Codigo (BIO) Não Pode Ser Alterado!");
  addEmployee("1", "Ana", "S");
  addEmployee("5", "Bia");
  for (const char *reader : {"DIGITALPERSONA", "NENHUM"}) {
    SCOPED_TRACE(reader);
    registro.rb_biometria = reader;
    fakes.messages.shown.clear();
    open();
    type("DBEdit1", "2");
    type("DBEdit5", "Ana Lima");
    click("bt_confirma");
    EXPECT_EQ(fakes.messages.shown, QStringList{refused});
    EXPECT_EQ(table.hasKey("1"), registry::Lookup::Found);
    EXPECT_EQ(table.hasKey("2"), registry::Lookup::NotFound);
    // Put back, the other edits are stored.
    type("DBEdit1", "1");
    click("bt_confirma");
    EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    EXPECT_EQ(table.text("nome"), "Ana Lima");
    EXPECT_EQ(table.text("Biometria"), "S");
    screen->close();
    ASSERT_TRUE(table.edit() && table.setValue("nome", "Ana") && table.post());
  }
  // Without a fingerprint the code may change.
  open();
  selectRow(1);
  type("DBEdit1", "7");
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
  EXPECT_EQ(table.hasKey("5"), registry::Lookup::NotFound);
  EXPECT_EQ(table.hasKey("7"), registry::Lookup::Found);
}

// Only the button confirms: Enter in an edit, typed by habit after a field
// or by a code reader, stored the row half typed.
TEST_F(RegistryScreen, EnterInAnEditConfirmsNothing) {
  addEmployee("1", "Ana");
  open();
  for (const char *edit : {"DBEdit1", "DBEdit5", "DBEdit8"}) {
    SCOPED_TRACE(edit);
    type(edit, "9");
    QLineEdit *e = find<QLineEdit>(edit);
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClick(e, Qt::Key_Enter);
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
    EXPECT_EQ(table.state(), EmployeeTable::State::Edit);
  }
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Cadastro Confirmado!"});
}

TEST_F(RegistryScreen, ConfirmRefusals) {
  addEmployee("1", "Ana");
  open();
  const struct {
    const char *name;
    QString code, nome, nascimento;
    QString message; // prefix
  } cases[] = {
      {"no code", "", "Ze", "", QString::fromUtf8("Codigo Não Preenchido")},
      {"neither", "", "", "", QString::fromUtf8("Codigo Não Preenchido")},
      {"no name", "9", "", "", QString::fromUtf8("Nome Não Preenchido")},
      {"existing code", "1", "Ze", "", QString::fromUtf8("Violação de chave")},
      {"no such date", "9", "Ze", "31/02/2000", "\"31/02/2000\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fakes.messages.shown.clear();
    fakes.messages.answers = {false}; // a pending row is discarded
    click("SpeedButton1");
    fakes.messages.shown.clear();
    type("DBEdit1", c.code);
    type("DBEdit5", c.nome);
    type("DBEdit4", c.nascimento);
    click("bt_confirma");
    ASSERT_FALSE(fakes.messages.shown.isEmpty());
    EXPECT_TRUE(fakes.messages.shown.first().startsWith(c.message)) << fakes.messages.shown.first().toStdString();
    EXPECT_FALSE(fakes.messages.shown.contains("Cadastro Confirmado!"));
    EXPECT_EQ(table.state(), EmployeeTable::State::Insert) << "the row stays unstored";
    EXPECT_EQ(table.recordCount(), 1);
  }
}

TEST_F(RegistryScreen, ListRowColoursBlockedBeforeEnrolled) {
  addEmployee("1", "Bloqueado e cadastrado", "S", "S");
  addEmployee("2", "Cadastrado", "S", "N");
  addEmployee("3", "Sem biometria", "N", "N");
  addEmployee("4", "Bloqueado", "", "S");
  addEmployee("5", "Sem flags", "", "");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  ASSERT_TRUE(table.edit() && table.setValue("Empresa", "0009") && table.setValue("obs", "Ferias") && table.post());
  open();
  QAbstractItemModel *m = find<QTableView>("DBGrid1")->model();
  const QColor want[] = {Qt::red, Qt::blue, QColor(0, 0, 128), Qt::red, QColor(0, 0, 128)};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(m->data(m->index(row, 0), Qt::ForegroundRole).value<QColor>(), want[row]) << row;
    EXPECT_EQ(m->data(m->index(row, 1), Qt::DisplayRole).toString(), QString::number(row + 1));
  }
  ASSERT_EQ(m->columnCount(), 4);
  const char *const heads[] = {"nome", "codigo", "empresa", "obs"};
  const char *const first[] = {"Bloqueado e cadastrado", "1", "0009", "Ferias"};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), heads[column]);
    EXPECT_EQ(m->data(m->index(0, column), Qt::DisplayRole).toString(), first[column]) << heads[column];
  }
}

// Another station (or the station beside the registry program) adds and
// deletes employees while the list is open: a row read later must still show
// the employee that clicking it opens, or the operator edits or deletes
// someone else.
TEST_F(RegistryScreen, ListRowsShowTheEmployeeTheirClickOpensAfterOthersChangeTheTable) {
  ASSERT_TRUE(table.beginBatch());
  for (int i = 0; i < 300; ++i) {
    const QString code = QString("%1").arg(2 * i, 4, 10, QChar('0'));
    addEmployee(code, "Nome " + code);
  }
  ASSERT_TRUE(table.endBatch());
  open();
  // Rows past the first page are read only when the list scrolls to them.
  registry::EmployeeTable other;
  ASSERT_TRUE(other.open(home.filePath("zeltron.db"))) << other.errorString().toStdString();
  ASSERT_TRUE(other.insert() && other.setValue("Codigo", "0513") && other.setValue("nome", "Intrusa") && other.post());
  ASSERT_EQ(other.findKey("0520"), registry::Lookup::Found);
  ASSERT_TRUE(other.remove());

  auto *grid = find<QTableView>("DBGrid1");
  auto *model = static_cast<registry::EmployeeListModel *>(grid->model());
  for (int row = 250; row < model->rowCount(); ++row) {
    const QString code = model->codeAt(row);
    const QString shown = model->data(model->index(row, 1), Qt::DisplayRole).toString();
    if (code == "0520") EXPECT_TRUE(shown.isEmpty()) << "a deleted employee shows nothing";
    else EXPECT_EQ(shown.toStdString(), code.toStdString()) << "row " << row;
  }
  const int row = model->rowOf("0514");
  ASSERT_GE(row, 0);
  const QString name = model->data(model->index(row, 0), Qt::DisplayRole).toString();
  selectRow(row);
  EXPECT_EQ(find<QLineEdit>("DBEdit5")->text().toStdString(), name.toStdString());
  EXPECT_EQ(name.toStdString(), "Nome 0514");
}

TEST_F(RegistryScreen, DeleteRemovesTheTemplatesThenTheRow) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  addEmployee("1", "Ana", "S");
  addEmployee("2", "Bia", "S");
  open();
  selectRow(1);
  click("SpeedButton2");
  EXPECT_EQ(table.findKey("2"), registry::Lookup::NotFound);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(find<QLineEdit>("DBEdit1")->text(), "1");
  EXPECT_EQ(screen->findChild<Tfrm_DigitalPersonaCAD *>(), nullptr) << "the hidden screen is gone";
  EXPECT_FALSE(fakes.messages.shown.contains(QString::fromUtf8("Não Foi Possivel Excluir. Selecione o Registro.")));
  // Deleting a row still being typed discards only it.
  click("SpeedButton1");
  type("DBEdit1", "3");
  click("SpeedButton2");
  EXPECT_EQ(table.recordCount(), 1);
  EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
}

// A delete that stops because the table cannot be read keeps the edits on
// the screen: discarded underneath, the next Confirm stored the old values
// and still said "Cadastro Confirmado!".
TEST_F(RegistryScreen, ADeleteRefusedOnAnUnreadableTableKeepsTheEditsShown) {
  addEmployee("1", "Ana");
  open();
  type("DBEdit5", "Ana Lima");
  ASSERT_EQ(table.state(), EmployeeTable::State::Edit);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
    db.setDatabaseName(home.filePath("zeltron.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(q.exec("UPDATE zeltron SET obs = 'x'"));
    click("SpeedButton2");
    q.exec("ROLLBACK");
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("locker");
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].contains("locked")) << fakes.messages.shown[0].toStdString();
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::Found);
  const QString shown = find<QLineEdit>("DBEdit5")->text();
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_EQ(table.text("nome").toStdString(), shown.toStdString()) << "Confirm stores what the screen shows";
}

// Without the enrollment control the templates cannot be removed: deleting the
// row anyway left them under a code the next new employee could be given.
TEST_F(RegistryScreen, DeleteKeepsTheRowWhenTheTemplatesCannotBeRemoved) {
  registro.rb_biometria = "DIGITALPERSONA"; // the control library is not registered here
  addEmployee("1", "Ana", "S");
  open();
  click("SpeedButton2");
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_NE(fakes.messages.shown[0].indexOf("not registered"), -1) << fakes.messages.shown[0].toStdString();
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::Found);
  EXPECT_EQ(listed(), 1);
  // With NENHUM the row goes, as before.
  screen->close();
  registro.rb_biometria = "NENHUM";
  fakes.messages.shown.clear();
  open();
  click("SpeedButton2");
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::NotFound);
}

// A template store that fails to remove the templates (its box tells why)
// leaves them under the code: deleting the row anyway let them identify
// whoever is given the code next.
TEST_F(RegistryScreen, DeleteKeepsTheRowWhenTheStoreFailsToRemoveTheTemplates) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  const QString file = home.filePath("biometrica.mdb");
  QString error;
  ASSERT_TRUE(biodb::criarArquivo(file, &error)) << error.toStdString();
  auto sql = [&](const char *statement) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template admin");
    db.setDatabaseName(file);
    bool ok = db.open();
    if (ok) {
      QSqlQuery q(db);
      ok = q.exec(statement);
      EXPECT_TRUE(ok) << statement << ": " << q.lastError().text().toStdString();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("template admin");
    return ok;
  };
  ASSERT_TRUE(sql("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) "
                  "VALUES ('1', 1, x'0107', 2)"));
  auto templates = [&] {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template count");
    db.setDatabaseName(file);
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT COUNT(*) FROM tblBiometrica WHERE CodUsuario = '1'") && q.next()) n = q.value(0).toInt();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("template count");
    return n;
  };
  // The store as the main screen starts it.
  auto fpdb = std::make_unique<controls::CtrlFPdb>("ctrlFPdb1");
  ASSERT_TRUE(fpdb->ok());
  fpdb->setConexaoSQL(biodb::conexao(home.path() + "/", paths::StationPaths(home.path())));
  fpdb->setSQLDelimitadorString(1);
  fpdb->InicializarFPdb();
  struct Stop {
    controls::CtrlFPdb &c;
    ~Stop() { c.EncerrarFPdb(); }
  } stop{*fpdb};

  addEmployee("1", "Ana", "S");
  open();
  ASSERT_TRUE(sql("ALTER TABLE tblBiometrica RENAME TO tblGuardada"));
  click("SpeedButton2");
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::Found) << "row deleted, templates left behind";
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(screen->findChild<Tfrm_DigitalPersonaCAD *>(), nullptr);

  // Once the store can remove them, the delete goes ahead.
  ASSERT_TRUE(sql("ALTER TABLE tblGuardada RENAME TO tblBiometrica"));
  click("SpeedButton2");
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::NotFound);
  EXPECT_EQ(templates(), 0);
}

// The registry program on its own (an office PC beside the stations) starts
// the template store the settings name: deleting an employee there left the
// templates in the template database, under a code the next new employee
// could be given. It clears no collection point's pending rows.
TEST_F(RegistryScreen, OnItsOwnTheRegistryRemovesADeletedEmployeesTemplates) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  const QString file = home.filePath("biometrica.mdb");
  QString error;
  ASSERT_TRUE(biodb::criarArquivo(file, &error)) << error.toStdString();
  auto count = [&](const char *query) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template count");
    db.setDatabaseName(file);
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QString::fromLatin1(query)) && q.next()) n = q.value(0).toInt();
      else ADD_FAILURE() << query << ": " << q.lastError().text().toStdString();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("template count");
    return n;
  };
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template admin");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const char *sql : {"INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) VALUES ('1', 1, x'0107', 2)",
                            "INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) VALUES ('1', 6, x'0108', 2)",
                            "INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, '2', 1)"})
      ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql << ": " << q.lastError().text().toStdString();
    q = QSqlQuery();
    db = QSqlDatabase();
  }
  QSqlDatabase::removeDatabase("template admin");
  registro.w_pontocoleta = "1";

  {
    registry::BiometriaAvulsa biometria(registro, paths::StationPaths(home.path()), fakes.messages);
    ASSERT_TRUE(biometria.iniciar());
    addEmployee("1", "Ana", "S");
    addEmployee("2", "Bia", "S");
    open();
    click("SpeedButton2");
    EXPECT_EQ(table.hasKey("1"), registry::Lookup::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblBiometrica WHERE CodUsuario = '1'"), 0) << "templates left behind";
    EXPECT_EQ(count("SELECT COUNT(*) FROM tblBiometricaUpdate WHERE Ponto = 1"), 1) << "a station's pending row";
    screen.reset();
  }
}

// A table another program made holds a code longer than the code edit's 20
// characters. Deleting that employee removes the templates of its own code:
// taken from the edit, the code was cut to 20 characters and named another
// employee, whose fingerprints went instead.
TEST_F(RegistryScreen, DeletingAnEmployeeRemovesTheTemplatesOfItsStoredCode) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  const QString twenty(20, 'A');
  const QString longer = twenty + "X";
  // The employee table as another program made it: no width checks.
  table.close();
  ASSERT_TRUE(QFile::remove(home.filePath("zeltron.db")));
  auto run = [&](const QString &file, const QStringList &statements) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign admin");
    db.setDatabaseName(file);
    bool ok = db.open();
    if (ok) {
      QSqlQuery q(db);
      for (const QString &st : statements)
        if (ok && !(ok = q.exec(st))) ADD_FAILURE() << st.toStdString() << ": " << q.lastError().text().toStdString();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("foreign admin");
    return ok;
  };
  QStringList columns;
  for (const registry::FieldDef &f : registry::employeeFields()) columns << QString::fromLatin1(f.name);
  ASSERT_TRUE(run(home.filePath("zeltron.db"),
                  {"CREATE TABLE zeltron (" + columns.join(", ") + ")",
                   QStringLiteral("INSERT INTO zeltron (Codigo, nome, Biometria) VALUES ('%1', 'Ana', 'S')").arg(twenty),
                   QStringLiteral("INSERT INTO zeltron (Codigo, nome, Biometria) VALUES ('%1', 'Bia', 'S')").arg(longer)}));
  ASSERT_TRUE(table.open(home.filePath("zeltron.db"))) << table.errorString().toStdString();
  const QString file = home.filePath("biometrica.mdb");
  QString error;
  ASSERT_TRUE(biodb::criarArquivo(file, &error)) << error.toStdString();
  ASSERT_TRUE(run(file, {QStringLiteral("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) "
                                        "VALUES ('%1', 1, x'0107', 2)").arg(twenty),
                         QStringLiteral("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) "
                                        "VALUES ('%1', 1, x'0108', 2)").arg(longer)}));
  auto templatesOf = [&](const QString &code) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template count");
    db.setDatabaseName(file);
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      q.prepare("SELECT COUNT(*) FROM tblBiometrica WHERE CodUsuario = ?");
      q.addBindValue(code);
      if (q.exec() && q.next()) n = q.value(0).toInt();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("template count");
    return n;
  };
  {
    registry::BiometriaAvulsa biometria(registro, paths::StationPaths(home.path()), fakes.messages);
    ASSERT_TRUE(biometria.iniciar());
    open();
    selectRow(1);
    ASSERT_EQ(find<QLineEdit>("DBEdit5")->text(), "Bia");
    click("SpeedButton2");
    EXPECT_EQ(table.hasKey(longer), registry::Lookup::NotFound);
    EXPECT_EQ(templatesOf(longer), 0) << "the deleted employee's templates are gone";
    EXPECT_EQ(table.hasKey(twenty), registry::Lookup::Found);
    EXPECT_EQ(templatesOf(twenty), 1) << "the other employee keeps the fingerprint";
    screen.reset();
  }
}

// An empty biometrica.mdb is a first start cut short before its tables were
// made: the registry on its own makes them, as the station does.
TEST_F(RegistryScreen, OnItsOwnTheRegistryGivesAnEmptyTemplateFileItsTables) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  const QString file = home.filePath("biometrica.mdb");
  ASSERT_TRUE(testsupport::writeFile(file, QByteArray()));
  {
    registry::BiometriaAvulsa biometria(registro, paths::StationPaths(home.path()), fakes.messages);
    ASSERT_TRUE(biometria.iniciar());
  }
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template tables");
  db.setDatabaseName(file);
  ASSERT_TRUE(db.open());
  EXPECT_TRUE(db.tables().contains("tblBiometrica")) << db.tables().join(",").toStdString();
  EXPECT_TRUE(db.tables().contains("tblBiometricaUpdate"));
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("template tables");
}

TEST_F(RegistryScreen, LeavingWithAnUnstoredRowAsksWhetherToStoreIt) {
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "Yes" : "No");
    fakes.messages.shown.clear();
    fakes.messages.answers = {store};
    open();
    click("SpeedButton1");
    type("DBEdit1", store ? "10" : "11");
    type("DBEdit5", "Novo");
    click("SpeedButton4");
    EXPECT_FALSE(screen->isVisible());
    ASSERT_EQ(fakes.messages.shown.size(), 1);
    EXPECT_TRUE(fakes.messages.shown[0].startsWith("? "));
    EXPECT_EQ(table.findKey(store ? "10" : "11") == registry::Lookup::Found, store);
    EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
  }
  // Nothing pending: no question.
  fakes.messages.shown.clear();
  open();
  click("SpeedButton4");
  EXPECT_FALSE(screen->isVisible());
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
}

TEST_F(RegistryScreen, PhotoFromDiskFollowsTheJpgRule) {
  addEmployee("1", "Ana");
  const QByteArray jpeg = jpegBytes();
  for (const char *name : {"face.JPG", "face.jpeg"}) ASSERT_TRUE(testsupport::writeFile(home.filePath(name), jpeg));
  ASSERT_TRUE(testsupport::writeFile(home.filePath("notes.jpg"), "not a picture"));
  const struct {
    const char *file;
    bool stored; // foto holds a bitmap after confirm
  } cases[] = {{"face.JPG", true}, {"face.jpeg", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    QFile::remove(home.filePath("temp.Bmp"));
    open();
    screen->escolheFoto = [&] { return home.filePath(c.file); };
    click("SpeedButton5");
    EXPECT_EQ(table.state(), EmployeeTable::State::Edit);
    EXPECT_FALSE(find<QLabel>("DBImage1")->pixmap().isNull()) << "shown either way";
    EXPECT_EQ(QFile::exists(home.filePath("temp.Bmp")), c.stored);
    click("bt_confirma");
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    const QByteArray foto = table.value("foto").toByteArray();
    EXPECT_EQ(foto.startsWith("BM"), c.stored);
    EXPECT_EQ(foto.isEmpty(), !c.stored);
    if (c.stored) {
      QImage back;
      ASSERT_TRUE(back.loadFromData(foto, "BMP"));
      EXPECT_EQ(back.size(), QSize(48, 64));
    }
  }
  // A file that is no picture: a message, the frame keeps its picture.
  screen->escolheFoto = [&] { return home.filePath("face.JPG"); };
  click("SpeedButton5");
  const QImage before = screen->foto().image;
  fakes.messages.shown.clear();
  screen->escolheFoto = [&] { return home.filePath("notes.jpg"); };
  click("SpeedButton5");
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_EQ(screen->foto().image, before);
  // A dialog closed without a choice changes nothing.
  fakes.messages.shown.clear();
  screen->escolheFoto = [] { return QString(); };
  click("SpeedButton5");
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
  EXPECT_EQ(screen->foto().image, before);
}

TEST_F(RegistryScreen, AJpgPhotoLoadsWhenTheTemplatesAreOnAServer) {
  addEmployee("1", "Ana");
  registro.pastabio = "postgresql://talvenox@db.example/biometria";
  ASSERT_TRUE(testsupport::writeFile(home.filePath("face.jpg"), jpegBytes()));
  open();
  screen->escolheFoto = [&] { return home.filePath("face.jpg"); };
  click("SpeedButton5");
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
  EXPECT_TRUE(screen->foto().bitmap);
  // The program's folder takes the bitmap in place of the server's name.
  EXPECT_TRUE(QFile::exists(home.filePath("temp.Bmp")));
}

TEST_F(RegistryScreen, PhotoFrameClipboardKeys) {
  addEmployee("1", "Ana");
  open();
  auto *frame = find<QLabel>("DBImage1");
  QImage picture(30, 40, QImage::Format_RGB32);
  picture.fill(Qt::green);
  QGuiApplication::clipboard()->setImage(picture);
  QTest::keyClick(frame, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(table.state(), EmployeeTable::State::Edit);
  EXPECT_TRUE(screen->foto().bitmap);
  EXPECT_EQ(screen->foto().image.size(), QSize(30, 40));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(30, 40));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(frame, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(30, 40));
  // Esc shows the stored photo again: none.
  QTest::keyClick(frame, Qt::Key_Escape);
  EXPECT_TRUE(screen->foto().isNull());
  QTest::keyClick(frame, Qt::Key_Insert, Qt::ShiftModifier);
  click("bt_confirma");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_TRUE(table.value("foto").toByteArray().startsWith("BM"));
  // Cut (either key) empties the frame and, once stored, the field.
  for (const auto &[key, modifier] : {std::pair{Qt::Key_Delete, Qt::ShiftModifier}, std::pair{Qt::Key_X, Qt::ControlModifier}}) {
    SCOPED_TRACE(key == Qt::Key_X ? "Ctrl+X" : "Shift+Delete");
    QTest::keyClick(frame, Qt::Key_V, Qt::ControlModifier);
    click("bt_confirma");
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    ASSERT_FALSE(table.value("foto").toByteArray().isEmpty());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(frame, key, modifier);
    EXPECT_TRUE(screen->foto().isNull());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(30, 40));
    click("bt_confirma");
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    EXPECT_TRUE(table.value("foto").toByteArray().isEmpty());
  }
}

TEST_F(RegistryScreen, ImportPage) {
  addEmployee("100", "Existente");
  open();
  auto *name = find<QLineEdit>("t_importacao");
  click("SpeedButton3");
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Arquivo de Importação!")});

  name->setText("\"" + home.filePath("com espaco.txt") + "\"");
  EXPECT_EQ(name->text(), home.filePath("com espaco.txt")) << "quotes stripped";
  QByteArray file = "0001;100;;Ana;;N;;\r\n0001;101;;Bia;01/02/1980;S;;\n\r\n0001;102;;Caio;31/02/2000;;;\r\n0001;103;;Dani;;;;";
  ASSERT_TRUE(testsupport::writeFile(name->text(), file));

  fakes.messages.shown.clear();
  fakes.messages.answers = {false};
  click("SpeedButton3");
  EXPECT_EQ(fakes.messages.shown.size(), 1) << "the question only";
  EXPECT_EQ(table.recordCount(), 1);

  fakes.messages.shown.clear();
  QProgressBar *gauge = find<QProgressBar>("Gauge1");
  QVector<int> seen;
  fakes.messages.duringShow = [&](const QString &) { seen << (gauge->isVisible() ? gauge->value() : -1); };
  click("SpeedButton3");
  fakes.messages.duringShow = nullptr;
  const QStringList &m = fakes.messages.shown;
  ASSERT_EQ(m.size(), 5) << m.join(" | ").toStdString();
  EXPECT_EQ(m[0], QString::fromUtf8("? Deseja Receber os Registros do Arquivo Selecionado?"));
  EXPECT_EQ(m[1], QString::fromUtf8("Codigo Biometrico 100 Já Está Registrado!"));
  EXPECT_TRUE(m[2].startsWith("ERRO!")) << "the empty line";
  EXPECT_TRUE(m[3].startsWith("ERRO!")) << "31 February";
  EXPECT_EQ(m[4], QString::fromUtf8("Importação concluída: 2 registrado(s), 1 já registrado(s), 2 recusado(s)."));
  EXPECT_EQ(seen, (QVector<int>{1, 3, 4, -1})) << "the gauge counts lines and hides at the end";
  EXPECT_EQ(gauge->maximum(), 5);
  EXPECT_EQ(listed(), 3);
  EXPECT_EQ(find<QLineEdit>("DBEdit1")->text(), "100") << "the first row";
  EXPECT_FALSE(gauge->isVisible());

  const struct {
    const char *name;
    QByteArray bytes;
    QString message;
  } bad[] = {{"empty file", "", QString::fromUtf8("Registros Não Localizados no Arquivo Indicado!")},
             {"binary", QByteArray("\x7f" "ELF\0\0\x01", 7), QString::fromUtf8("não é um arquivo de texto")}};
  for (const auto &c : bad) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testsupport::writeFile(home.filePath("bad.txt"), c.bytes));
    name->setText(home.filePath("bad.txt"));
    fakes.messages.shown.clear();
    click("SpeedButton3");
    ASSERT_EQ(fakes.messages.shown.size(), 2);
    EXPECT_TRUE(fakes.messages.shown[1].contains(c.message)) << fakes.messages.shown[1].toStdString();
    EXPECT_EQ(table.recordCount(), 3);
  }
}

TEST_F(RegistryScreen, InputWhileTheImportSpeaksNeitherStopsItNorEditsARow) {
  addEmployee("100", "Existente");
  open();
  find<QLineEdit>("t_importacao")->setText(home.filePath("lista.txt"));
  ASSERT_TRUE(testsupport::writeFile(home.filePath("lista.txt"), "0001;100;;Ana;;N;;\r\n0001;101;;Bia;;N;;\r\n0001;102;;Caio;;N;;"));
  bool typed = false;
  // The duplicate's box is open: the operator types a name and ticks a day.
  fakes.messages.duringShow = [&](const QString &) {
    if (typed) return;
    typed = true;
    QTest::keyClicks(find<QLineEdit>("DBEdit5"), "Zeca");
    find<QCheckBox>("DBCheckBox2")->click();
  };
  click("SpeedButton3");
  fakes.messages.duringShow = nullptr;
  ASSERT_TRUE(typed);
  EXPECT_EQ(fakes.messages.shown.value(2), QString::fromUtf8("Importação concluída: 2 registrado(s), 1 já registrado(s), 0 recusado(s)."))
      << fakes.messages.shown.join(" | ").toStdString();
  EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
  ASSERT_EQ(table.findKey("100"), registry::Lookup::Found);
  EXPECT_EQ(table.text("nome"), "Existente");
  EXPECT_TRUE(table.text("seg").isEmpty());
  EXPECT_EQ(table.findKey("102"), registry::Lookup::Found);
  // Afterwards the screen takes input again.
  EXPECT_TRUE(find<QLineEdit>("DBEdit5")->isEnabled());
  EXPECT_TRUE(find<QAbstractButton>("SpeedButton1")->isEnabled());
}

TEST_F(RegistryScreen, ColoursFollowTheSlots) {
  registro.cores[settings::corcontrole] = "$DAE6D6";
  registro.cores[settings::coredicao] = "$BEEABC";
  registro.cores[settings::corbotaof] = "clblue";
  open();
  const QPalette pal = QApplication::palette();
  EXPECT_EQ(screen->palette().color(QPalette::Window), *settings::colourFromText("$DAE6D6", pal));
  EXPECT_EQ(find<QLineEdit>("DBEdit1")->palette().color(QPalette::Base), *settings::colourFromText("$BEEABC", pal));
  EXPECT_EQ(find<QTableView>("DBGrid1")->palette().color(QPalette::Base), *settings::colourFromText("$BEEABC", pal));
  EXPECT_EQ(find<QPushButton>("bt_confirma")->palette().color(QPalette::ButtonText), QColor(Qt::blue));
  // A slot that is no colour: the message, the screen still opens.
  registro.cores[settings::corpadrao] = "azul";
  fakes.messages.shown.clear();
  open();
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_NE(fakes.messages.shown[0].indexOf("azul"), -1);
}

// A stored text longer than its edit shows from its first character: a name
// of 100 characters opened at its end showed only the last words.
TEST_F(RegistryScreen, LongStoredTextsShowFromTheirStart) {
  const QString nome = QString::fromUtf8("MARIA JOSÉ DA CONCEIÇÃO WANDERLEY MONTEIRO DE ALBUQUERQUE WESTPHALEN "
                                         "VASCONCELOS BARBOSA MAGALHÃES LIMA")
                           .left(100);
  addEmployee("1", nome);
  addEmployee("2", "Bia");
  const QString longo = QString(100, QChar(u'W'));
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  ASSERT_TRUE(table.edit() && table.setValue("obs", longo) && table.setValue("motivobloq", longo) && table.post());
  open();
  for (int row : {0, 1, 0}) { // opened, then another row clicked and back
    selectRow(row);
    for (const char *name : {"DBEdit5", "DBEdit8", "DBEdit6"}) {
      auto *edit = find<QLineEdit>(name);
      if (row == 0) {
        EXPECT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width()) << name;
      }
      EXPECT_EQ(edit->cursorPosition(), 0) << name << " row " << row;
    }
  }
  EXPECT_EQ(find<QLineEdit>("DBEdit5")->text(), nome);
}

// The screen arms its control for the right index finger of the employee
// handed over, with the duplicate check on, every time it is shown, and
// shows the control's error texts.
TEST_F(RegistryScreen, TheEnrollmentScreenArmsTheRightIndexFingerOfTheEmployeeWithTheDuplicateCheck) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  open();
  for (const char *code : {"E1", "E2"}) {
    SCOPED_TRACE(code);
    click("SpeedButton1");
    type("DBEdit1", code);
    type("DBEdit5", "Nome");
    find<QCheckBox>("CheckBox1")->setChecked(true);
    QString mensagem, usuario;
    quint8 duplicadas = 0;
    fakes.messages.shown.clear();
    whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
      emit cad.control()->ErroMsg("<b>Sensor</b> ausente");
      QWidget *view = cad.control()->view();
      const auto *label = view ? view->findChild<QLabel *>("mensagem") : nullptr;
      const auto *box = view ? view->findChild<QLineEdit *>("usuario") : nullptr;
      mensagem = label ? label->text() : "no message label";
      usuario = box ? box->text() : "no user box";
      duplicadas = cad.control()->VerificarDigitaisDuplicadas();
      emit cad.control()->CadastroConcluido(1, 1);
    });
    click("bt_confirma");
    EXPECT_EQ(enrollmentsShown, 1);
    enrollmentsShown = 0;
    EXPECT_EQ(mensagem.toStdString(), "Indicador Direito - Toque o sensor!");
    EXPECT_EQ(usuario.toStdString(), code);
    EXPECT_EQ(duplicadas, 1);
    EXPECT_TRUE(fakes.messages.shown.contains("<b>Sensor</b> ausente")) << fakes.messages.shown.join(" | ").toStdString();
  }
}

// Every edit and check box shows the field it is bound to, for each row
// shown, and writes that field alone: two crossed either way stored a block,
// a day or a window into another field of the employee.
TEST_F(RegistryScreen, EachEditAndCheckBoxShowsAndStoresItsOwnField) {
  struct Bound {
    QByteArray edit;
    QString field;
    QString stored; // as the row holds it and the edit shows it
    QString typed;  // typed over it, then stored
  };
  QVector<Bound> edits = {{"DBEdit1", "Codigo", "1", "1b"},
                          {"DBEdit2", "Empresa", "EMP-1", "EMP-2"},
                          {"DBEdit3", "rg", "RG-1", "RG-2"},
                          {"DBEdit4", "nascimento", "17/05/1990", "03/11/1985"},
                          {"DBEdit5", "nome", "Ana", "Ana Lima"},
                          {"DBEdit8", "obs", "Obs 1", "Obs 2"},
                          {"DBEdit6", "motivobloq", "Motivo 1", "Motivo 2"}};
  // The windows: DBEdit7, then DBEdit9 to DBEdit31, for e1, s1, e2, ... s12.
  for (int n = 0; n < 24; ++n) {
    const QString hour = QStringLiteral("%1").arg(n / 2 + 1, 2, 10, QChar('0'));
    edits.push_back({n == 0 ? QByteArray("DBEdit7") : "DBEdit" + QByteArray::number(8 + n),
                     QStringLiteral("%1%2").arg(n % 2 == 0 ? 'e' : 's').arg(n / 2 + 1), hour + (n % 2 ? ":30" : ":00"),
                     hour + (n % 2 ? ":45" : ":15")});
  }
  // Neighbours differ, so a shift or a swap shows.
  const struct {
    const char *box;
    const char *field;
    bool stored;
  } flags[] = {{"DBCheckBox1", "bloqueado", true}, {"DBCheckBox2", "seg", true}, {"DBCheckBox3", "ter", false},
               {"DBCheckBox4", "qua", false},      {"DBCheckBox5", "qui", true}, {"DBCheckBox6", "sex", false},
               {"DBCheckBox7", "sab", true},       {"DBCheckBox8", "dom", false}, {"DBCheckBox9", "bloqdia", true}};
  ASSERT_TRUE(table.insert());
  for (const Bound &b : edits) ASSERT_TRUE(table.setValue(b.field, b.stored)) << b.field.toStdString();
  for (const auto &f : flags) table.setValue(f.field, f.stored ? "S" : "N");
  table.setValue("Biometria", "N");
  ASSERT_TRUE(table.post()) << table.errorString().toStdString();
  addEmployee("2", "Bia");

  open();
  auto shows = [&](bool first) {
    for (const Bound &b : edits) {
      const QString want = first ? b.stored : b.field == "Codigo" ? "2" : b.field == "nome" ? "Bia" : "";
      EXPECT_EQ(find<QLineEdit>(b.edit.constData())->text().toStdString(), want.toStdString()) << b.edit.constData();
    }
    for (const auto &f : flags) EXPECT_EQ(find<QCheckBox>(f.box)->isChecked(), first && f.stored) << f.box;
  };
  {
    SCOPED_TRACE("opened on the first row");
    shows(true);
  }
  selectRow(1);
  {
    SCOPED_TRACE("the second row clicked");
    shows(false);
  }
  selectRow(0);
  {
    SCOPED_TRACE("the first row clicked again");
    shows(true);
  }

  for (const Bound &b : edits) type(b.edit.constData(), b.typed);
  for (const auto &f : flags) find<QCheckBox>(f.box)->click();
  click("bt_confirma");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Cadastro Confirmado!"});
  EXPECT_EQ(table.hasKey("1"), registry::Lookup::NotFound);
  ASSERT_EQ(table.findKey("1b"), registry::Lookup::Found);
  for (const Bound &b : edits) {
    const QString stored = b.field == "nascimento" ? table.date(b.field).toString("dd/MM/yyyy") : table.text(b.field);
    EXPECT_EQ(stored.toStdString(), b.typed.toStdString()) << b.field.toStdString();
  }
  for (const auto &f : flags) EXPECT_EQ(table.text(f.field), f.stored ? "N" : "S") << f.field;
  EXPECT_EQ(table.text("Biometria"), "N");
  ASSERT_EQ(table.findKey("2"), registry::Lookup::Found);
  EXPECT_EQ(table.text("nome"), "Bia");
  EXPECT_TRUE(table.text("seg").isEmpty()) << "the other employee is untouched";
}

// A row typed but not stored is stored or discarded, as the operator answers,
// before the screen shows another row or closes (by its button or by Esc); a
// row that cannot be stored keeps the screen open. Left in editing, the table
// the station shares refused every lookup afterwards.
TEST_F(RegistryScreen, AnUnstoredRowIsStoredOrDiscardedBeforeTheScreenMovesOn) {
  addEmployee("1", "Ana");
  addEmployee("2", "Bia");
  const QString question = "? " + QString::fromUtf8("O registro em edição não foi gravado. Deseja gravá-lo?");
  enum Step { OtherRow, Leave, Esc };
  auto act = [&](Step step) {
    if (step == OtherRow) selectRow(1);
    else if (step == Leave) click("SpeedButton4");
    else QTest::keyClick(find<QLineEdit>("DBEdit5"), Qt::Key_Escape);
  };
  const struct {
    const char *name;
    Step step;
    bool store;
  } cases[] = {{"another row, stored", OtherRow, true}, {"another row, discarded", OtherRow, false},
               {"Esc, stored", Esc, true},              {"Esc, discarded", Esc, false},
               {"leave, stored", Leave, true},          {"leave, discarded", Leave, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    open();
    type("DBEdit5", "Ana Lima");
    fakes.messages.shown.clear();
    fakes.messages.answers = {c.store};
    act(c.step);
    EXPECT_EQ(fakes.messages.shown, QStringList{question});
    EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
    if (c.step == OtherRow) {
      EXPECT_TRUE(screen->isVisible());
      EXPECT_EQ(find<QLineEdit>("DBEdit5")->text(), "Bia");
    } else {
      EXPECT_FALSE(screen->isVisible());
    }
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    EXPECT_EQ(table.text("nome"), c.store ? "Ana Lima" : "Ana");
    if (c.store) {
      ASSERT_TRUE(table.edit() && table.setValue("nome", "Ana") && table.post());
    }
  }

  // A new row under an existing code cannot be stored: the screen stays, the
  // row with it, until the operator discards it.
  for (const Step step : {Leave, Esc}) {
    SCOPED_TRACE(step == Leave ? "leave" : "Esc");
    open();
    click("SpeedButton1");
    type("DBEdit1", "1");
    type("DBEdit5", "Outra Ana");
    fakes.messages.shown.clear();
    fakes.messages.answers = {true};
    act(step);
    EXPECT_TRUE(screen->isVisible());
    ASSERT_EQ(fakes.messages.shown.size(), 2) << fakes.messages.shown.join(" | ").toStdString();
    EXPECT_EQ(fakes.messages.shown[0], question);
    EXPECT_TRUE(fakes.messages.shown[1].startsWith(QString::fromUtf8("Violação de chave"))) << fakes.messages.shown[1].toStdString();
    EXPECT_EQ(table.state(), EmployeeTable::State::Insert);
    fakes.messages.answers = {false};
    act(step);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
    EXPECT_EQ(table.recordCount(), 2);
    ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
    EXPECT_EQ(table.text("nome"), "Ana");
  }
}

// Delete removes the employee shown, also while an edit of it is unstored.
TEST_F(RegistryScreen, DeleteRemovesTheEmployeeShownEvenWhileItIsBeingEdited) {
  addEmployee("1", "Ana");
  addEmployee("2", "Bia");
  addEmployee("3", "Caio");
  open();
  selectRow(1);
  type("DBEdit5", "Beatriz");
  click("SpeedButton2");
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
  EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
  EXPECT_EQ(table.hasKey("2"), registry::Lookup::NotFound);
  EXPECT_EQ(table.recordCount(), 2);
  EXPECT_EQ(listed(), 2);
  EXPECT_EQ(find<QLineEdit>("DBEdit1")->text(), "3") << "the next row is shown";
}

// A delete the table refuses (a table another program made holds the code
// twice: deleting by it would take both employees) says so and keeps them.
TEST_F(RegistryScreen, ADeleteTheTableRefusesSaysSoAndKeepsTheRows) {
  table.close();
  const QString file = home.filePath("foreign.db");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign admin");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QStringList columns;
    for (const registry::FieldDef &f : registry::employeeFields()) columns << QString::fromLatin1(f.name);
    QSqlQuery q(db);
    for (const QString &sql : {"CREATE TABLE zeltron (" + columns.join(", ") + ")",
                               QStringLiteral("INSERT INTO zeltron (Codigo, nome) VALUES ('7', 'Ana')"),
                               QStringLiteral("INSERT INTO zeltron (Codigo, nome) VALUES ('7', 'Bia')")})
      ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("foreign admin");
  ASSERT_TRUE(table.open(file)) << table.errorString().toStdString();
  open();
  click("SpeedButton2");
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Não Foi Possivel Excluir. Selecione o Registro.")});
  EXPECT_EQ(table.recordCount(), 2);
  EXPECT_EQ(listed(), 2);
}

// Esc in the photo frame shows the stored photo again and puts it back into
// the row: Confirm stores the photo the frame shows.
TEST_F(RegistryScreen, EscInThePhotoFrameBringsBackTheStoredPhoto) {
  QImage stored(20, 10, QImage::Format_RGB32);
  stored.fill(Qt::red);
  const QByteArray storedBytes = registry::bitmapFileBytes(stored);
  addEmployee("1", "Ana");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  ASSERT_TRUE(table.edit() && table.setValue("foto", storedBytes) && table.post());
  open();
  EXPECT_EQ(screen->foto().image.size(), QSize(20, 10));
  auto *frame = find<QLabel>("DBImage1");
  QImage pasted(30, 40, QImage::Format_RGB32);
  pasted.fill(Qt::green);
  QGuiApplication::clipboard()->setImage(pasted);
  QTest::keyClick(frame, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(screen->foto().image.size(), QSize(30, 40));
  QTest::keyClick(frame, Qt::Key_Escape);
  EXPECT_TRUE(screen->isVisible()) << "Esc in the frame does not close the screen";
  EXPECT_EQ(screen->foto().image.size(), QSize(20, 10));
  click("bt_confirma");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_EQ(table.value("foto").toByteArray(), storedBytes);
}

// An employee already stored is enrolled by ticking "Registrar Biometria" and
// confirming, with nothing typed: under the code shown, that row alone.
TEST_F(RegistryScreen, AStoredEmployeeIsEnrolledWithNothingTyped) {
  registerDactilox();
  registro.rb_biometria = "DIGITALPERSONA";
  addEmployee("1", "Ana");
  addEmployee("2", "Bia");
  open();
  selectRow(1);
  find<QCheckBox>("CheckBox1")->setChecked(true);
  QString usuario;
  whenEnrollmentShows([&](Tfrm_DigitalPersonaCAD &cad) {
    QWidget *view = cad.control()->view();
    const auto *box = view ? view->findChild<QLineEdit *>("usuario") : nullptr;
    usuario = box ? box->text() : "no user box";
    emit cad.control()->CadastroConcluido(1, 1);
  });
  click("bt_confirma");
  EXPECT_EQ(enrollmentsShown, 1);
  EXPECT_EQ(usuario.toStdString(), "2");
  ASSERT_FALSE(fakes.messages.shown.isEmpty());
  EXPECT_EQ(fakes.messages.shown.last(), "Cadastro Confirmado!"); // after the control's word on the missing engine
  EXPECT_EQ(status(), "Biometria Cadastrada");
  ASSERT_EQ(table.findKey("2"), registry::Lookup::Found);
  EXPECT_EQ(table.text("Biometria"), "S");
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_EQ(table.text("Biometria"), "N");
}

// A table another program holds locked is no empty table: opening the screen
// and clicking a row say why the table could not be read, and the row shown
// stays.
TEST_F(RegistryScreen, ALockedTableIsReportedNotShownAsEmpty) {
  addEmployee("1", "Ana");
  addEmployee("2", "Bia");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
    db.setDatabaseName(home.filePath("zeltron.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    auto lock = [&] { return q.exec("BEGIN EXCLUSIVE") && q.exec("UPDATE zeltron SET obs = 'x'"); };
    auto locked = [&] {
      for (const QString &m : fakes.messages.shown)
        if (m.contains("locked")) return true;
      return false;
    };

    open();
    ASSERT_TRUE(lock());
    fakes.messages.shown.clear();
    selectRow(1);
    EXPECT_TRUE(locked()) << fakes.messages.shown.join(" | ").toStdString();
    EXPECT_EQ(find<QLineEdit>("DBEdit5")->text(), "Ana") << "the row shown stays";
    q.exec("ROLLBACK");

    screen.reset();
    ASSERT_TRUE(lock());
    fakes.messages.shown.clear();
    open();
    EXPECT_TRUE(locked()) << fakes.messages.shown.join(" | ").toStdString();
    q.exec("ROLLBACK");
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("locker");
  // Once the lock is gone the rows show again.
  open();
  EXPECT_EQ(listed(), 2);
}
