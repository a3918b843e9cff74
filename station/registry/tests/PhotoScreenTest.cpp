// The photo screen on a fake camera: driver selection and "vcap.ini", freeze
// and release with the sound, the JPEG written, and the registry's webcam
// button end to end.
#include "RegistryFixture.h"

#include "registry/Tfrm_capturafoto.h"
#include "registry/VideoCap.h"
#include "settings/ColourText.h"
#include "testsupport/Files.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QShowEvent>
#include <QtTest/qtestspontaneevent.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using registry::FakeCameraBackend;
using registry::Tfrm_capturafoto;

namespace {
// The first entry of the luminance quantisation table: quality 90 scales the
// standard table's 16 to 3.
int firstLuminanceQuantiser(const QByteArray &jpeg) {
  for (qsizetype i = 2; i + 5 < jpeg.size(); ++i)
    if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == 0xDB) return uchar(jpeg[i + 5]);
  return -1;
}
} // namespace

class PhotoScreen : public RegistryFixture {
protected:
  std::unique_ptr<Tfrm_capturafoto> capture(const QStringList &devices, int storedIndex = -2) {
    if (storedIndex != -2) QSettings(home.filePath("vcap.ini"), QSettings::IniFormat).setValue("Driver/index", storedIndex);
    auto camera = std::make_unique<FakeCameraBackend>(devices, QSize(320, 240));
    fake = camera.get();
    return std::make_unique<Tfrm_capturafoto>(registro, home.path() + "/", fakes.services(), std::move(camera));
  }
  // The screen on an opened camera, shown with `name` (temp.jpg by default)
  // and one frame when asked; null when the camera did not open.
  std::unique_ptr<Tfrm_capturafoto> showing(QString name = {}, bool frame = true) {
    auto frm = capture({"USB Camera"});
    QString error;
    if (!frm->abre(error)) {
      ADD_FAILURE() << "the camera did not open: " << error.toStdString();
      return nullptr;
    }
    frm->setCaminho(name.isEmpty() ? home.filePath("temp.jpg") : name);
    frm->show();
    if (frame) fake->emitFrame();
    return frm;
  }
  // Runs act on the photo screen that the registry opens, once its camera
  // gave a frame.
  void onPhotoScreen(std::function<void(Tfrm_capturafoto &)> act) {
    auto *timer = new QTimer(screen.get());
    timer->setInterval(5);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, screen.get(), [this, timer, ticks, act] {
      auto *frm = screen->findChild<Tfrm_capturafoto *>();
      if (!frm || !frm->isVisible()) return;
      if (++*ticks > 2000) { // never hang the run
        timer->stop();
        ADD_FAILURE() << "no frame reached the photo screen";
        frm->reject();
        return;
      }
      if (frm->video()->frame().isNull()) return;
      timer->stop();
      act(*frm);
    });
    timer->start();
  }
  int storedIndex() { return QSettings(home.filePath("vcap.ini"), QSettings::IniFormat).value("Driver/index", 99).toInt(); }
  int sounds() { return int(fakes.sounds.played.count(home.filePath("pict.wav"))); }
  FakeCameraBackend *fake = nullptr;
};

TEST_F(PhotoScreen, DriverSelectionAndTheStoredIndex) {
  const struct {
    const char *name;
    QStringList devices;
    int stored;
    int used; // -1: opening fails
  } cases[] = {
      {"named driver wins over the stored index", {"A", "B", "Microsoft WDM Image Capture (Win32)"}, 0, 2},
      {"a Linux camera stands for the named driver", {"USB Camera", "Other"}, 1, 0},
      {"no camera", {}, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto frm = capture(c.devices, c.stored);
      EXPECT_EQ(frm->video()->driverIndex(), c.used);
      QString error;
      EXPECT_EQ(frm->abre(error), c.used >= 0);
      if (c.used < 0) {
        EXPECT_EQ(error, "No capture driver selected");
      } else {
        EXPECT_EQ(fake->started(), c.used);
      }
    }
    EXPECT_EQ(storedIndex(), c.used) << "written back when the screen goes";
  }
}

// Every slot a different colour, so an element painted from the wrong slot shows.
TEST_F(PhotoScreen, EveryElementTakesItsOwnSlot) {
  using namespace settings;
  const char *texts[kCorSlots] = {"clRed", "clLime", "clBlue", "clYellow", "clFuchsia",
                                  "clAqua", "clMaroon", "clGreen", "clNavy"};
  for (int i = 0; i < kCorSlots; ++i) registro.cores[i] = texts[i];
  auto frm = capture({"USB Camera"});
  ASSERT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  auto slot = [&](CorSlot s) { return *colourFromText(texts[s], QApplication::palette()); };

  QWidget *video = frm->video();
  QWidget *bar = frm->findChild<QToolButton *>("BtSPict")->parentWidget();
  ASSERT_NE(bar, frm.get());
  EXPECT_EQ(bar, frm->findChild<QToolButton *>("SpeedButton2")->parentWidget());
  const struct {
    const char *element;
    QWidget *widget;
    QPalette::ColorRole role;
    CorSlot slot;
  } cases[] = {
      {"screen", frm.get(), QPalette::Window, corcontrole},
      {"video frame", video->parentWidget(), QPalette::Window, corcontrole},
      {"video area", video, QPalette::Window, corcontrole},
      {"name edit", frm->findChild<QLineEdit *>("EditSPict"), QPalette::Base, coredicao},
      {"button bar", bar, QPalette::Window, corbotao},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.element);
    ASSERT_NE(c.widget, nullptr);
    EXPECT_EQ(c.widget->palette().color(c.role), slot(c.slot)) << "slot " << int(c.slot);
    if (c.role == QPalette::Window) {
      EXPECT_TRUE(c.widget->autoFillBackground());
    }
  }
  EXPECT_NE(video->parentWidget(), frm.get()) << "the video area sits in its own frame";
}

TEST_F(PhotoScreen, SaveFreezesWritesAJpegAndHandsThePathBack) {
  for (bool frozenFirst : {true, false}) {
    SCOPED_TRACE(frozenFirst ? "frozen first" : "live");
    fakes.sounds.played.clear();
    const QString path = home.filePath(frozenFirst ? "rg123.jpg" : "temp.jpg");
    auto frm = showing({}, false);
    ASSERT_TRUE(frm);
    EXPECT_EQ(frm->windowTitle(), "Captura de Foto");
    auto *check = frm->findChild<QCheckBox *>("CheckPrev");
    auto *name = frm->findChild<QLineEdit *>("EditSPict");
    ASSERT_TRUE(check && name);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(name->text(), home.filePath("temp.jpg"));
    fake->emitFrame();
    EXPECT_FALSE(frm->video()->frame().isNull());
    if (frozenFirst) {
      check->click();
      EXPECT_FALSE(frm->video()->preview());
      EXPECT_EQ(sounds(), 1);
    }
    const QImage shown = frm->video()->frame();
    name->setText(path);
    const int before = sounds();
    frm->findChild<QToolButton *>("BtSPict")->click();
    EXPECT_EQ(sounds() - before, frozenFirst ? 1 : 2) << "the save's sound, and the toggle's when it was live";
    fake->emitFrame(); // frozen: a new frame does not replace the one shown
    EXPECT_EQ(frm->video()->frame(), shown);
    EXPECT_TRUE(frm->gravada());
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->caminho(), path);
    QImage written(path, "JPG");
    EXPECT_EQ(written.size(), QSize(320, 240));
    EXPECT_EQ(firstLuminanceQuantiser(testsupport::readFile(path)), 3) << "quality 90";
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(320, 240));
  }
}

// An employee's face is the owner's alone: a new temp.jpg cannot be read by
// another local user.
TEST_F(PhotoScreen, ANewPhotoFileIsTheOwnersAlone) {
  auto frm = showing({}, false);
  ASSERT_TRUE(frm);
  fake->emitFrame();
  const mode_t was = ::umask(022);
  frm->findChild<QToolButton *>("BtSPict")->click();
  ::umask(was);
  EXPECT_TRUE(frm->gravada());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(home.filePath("temp.jpg")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PhotoScreen, UnwritableNameKeepsTheScreenOpenAndLeavingHandsTheNameBack) {
  ASSERT_TRUE(QDir(home.path()).mkdir("fotos"));
  const struct {
    const char *name;
    const char *file;
  } cases[] = {
      {"a folder that does not exist", "no/such/folder/x.jpg"},
      {"a folder itself", "fotos"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fakes.messages.shown.clear();
    auto frm = showing();
    ASSERT_TRUE(frm);
    frm->findChild<QLineEdit *>("EditSPict")->setText(home.filePath(c.file));
    frm->findChild<QToolButton *>("BtSPict")->click();
    ASSERT_EQ(fakes.messages.shown.size(), 1);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_FALSE(frm->gravada());
    frm->findChild<QToolButton *>("SpeedButton2")->click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->caminho(), home.filePath(c.file));
  }
  EXPECT_TRUE(QFileInfo(home.filePath("fotos")).isDir());
}

// A disk that fills up while the photo is written: the error, the screen
// stays open, and the older file of that name is kept whole. A file-size
// limit makes the disk refuse bytes past it, as a full disk would: once only
// when the file is closed (a small photo stays in the write buffer until
// then), once in the middle of the photo.
TEST_F(PhotoScreen, ADiskThatFillsUpKeepsTheOlderPhoto) {
  const struct {
    const char *name;
    QSize frame;
    rlim_t limit;
  } cases[] = {
      {"refused at close", {320, 240}, 100},
      {"refused midway", {1600, 1200}, 30000},
  };
  const QString path = home.filePath("temp.jpg");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fakes.messages.shown.clear();
    ASSERT_TRUE(testsupport::writeFile(path, "an older photo"));
    auto owned = std::make_unique<FakeCameraBackend>(QStringList{"USB Camera"}, c.frame);
    FakeCameraBackend *camera = owned.get();
    auto frm = std::make_unique<Tfrm_capturafoto>(registro, home.path() + "/", fakes.services(), std::move(owned));
    QString error;
    ASSERT_TRUE(frm->abre(error)) << error.toStdString();
    frm->setCaminho(path);
    frm->show();
    camera->emitFrame();
    const qsizetype jpegBytes = [&] {
      QByteArray b;
      QBuffer buf(&b);
      buf.open(QIODevice::WriteOnly);
      frm->video()->frame().save(&buf, "JPG", 90);
      return b.size();
    }();
    ASSERT_GT(jpegBytes, qsizetype(c.limit)) << "the photo must pass the limit";

    {
      testsupport::FileSizeLimit full(c.limit);
      ASSERT_TRUE(full.ok);
      frm->findChild<QToolButton *>("BtSPict")->click();
    }

    EXPECT_EQ(fakes.messages.shown.size(), 1);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_FALSE(frm->gravada()) << "a photo not wholly written is not saved";
    EXPECT_EQ(testsupport::readFile(path), QByteArray("an older photo"));
    EXPECT_EQ(QDir(home.path()).entryList({"temp.jpg*"}, QDir::Files), QStringList{"temp.jpg"}) << "no leftovers";
  }
}

// Nothing on display yet: the save says so, writes nothing, and an older
// file of that name stays as it was.
TEST_F(PhotoScreen, SavingBeforeTheCameraGaveAFrameWritesNothing) {
  const QString path = home.filePath("temp.jpg");
  ASSERT_TRUE(testsupport::writeFile(path, "an older photo"));
  auto frm = showing(path, false);
  ASSERT_TRUE(frm);
  ASSERT_TRUE(frm->video()->frame().isNull());
  frm->findChild<QToolButton *>("BtSPict")->click();
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Não há imagem para gravar")});
  EXPECT_TRUE(frm->isVisible());
  EXPECT_FALSE(frm->gravada());
  EXPECT_EQ(testsupport::readFile(path), QByteArray("an older photo"));
}

// A camera that is there but will not start: its own error, and the screen
// is not opened on it.
TEST_F(PhotoScreen, ACameraThatCannotStartIsNotOpened) {
  class Refusing : public FakeCameraBackend {
  public:
    Refusing() : FakeCameraBackend({"USB Camera"}) {}
    bool start(int, QString &error) override {
      error = "Can not create capture window";
      return false;
    }
  };
  Tfrm_capturafoto frm(registro, home.path() + "/", fakes.services(), std::make_unique<Refusing>());
  QString error;
  EXPECT_FALSE(frm.abre(error));
  EXPECT_EQ(error, "Can not create capture window");
}

// The camera's selection: an index 0..9 of an installed camera, else -1; the
// name is looked for among cameras 0..9 and, never found on Linux, stands for
// the first camera.
TEST_F(PhotoScreen, DriverSelectionByIndexAndByName) {
  QStringList eleven;
  for (int i = 0; i < 11; ++i) eleven << QString("Camera %1").arg(i);
  QStringList namedLast = eleven;
  namedLast[10] = registry::VideoCap::kDriverName;
  QStringList namedThird = eleven;
  namedThird[3] = registry::VideoCap::kDriverName;
  const struct {
    const char *name;
    QStringList devices;
    int index; // given to setDriverIndex; -2: select by name
    int selected;
  } cases[] = {
      {"the only camera", {"A"}, 0, 0},
      {"past the installed cameras", {"A"}, 1, -1},
      {"negative", {"A"}, -1, -1},
      {"the tenth of eleven", eleven, 9, 9},
      {"the eleventh of eleven", eleven, 10, -1},
      {"name at index 3", namedThird, -2, 3},
      {"name only past index 9", namedLast, -2, 0},
      {"name without cameras", {}, -2, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    registry::VideoCap video(std::make_unique<FakeCameraBackend>(c.devices));
    if (c.index == -2) {
      video.setDriverName(registry::VideoCap::kDriverName);
    } else {
      video.setDriverIndex(c.index);
    }
    EXPECT_EQ(video.driverIndex(), c.selected);
  }
}

TEST_F(PhotoScreen, ShownAgainByTheWindowSystemKeepsTheNameAndTheFrozenFrame) {
  auto frm = showing();
  ASSERT_TRUE(frm);
  auto *check = frm->findChild<QCheckBox *>("CheckPrev");
  auto *name = frm->findChild<QLineEdit *>("EditSPict");
  check->click(); // frozen
  name->setText(home.filePath("rg123.jpg"));
  QShowEvent restored;
  QSpontaneKeyEvent::setSpontaneous(&restored);
  // Straight to the screen: sendEvent would clear the spontaneous mark.
  static_cast<QObject *>(frm.get())->event(&restored);
  EXPECT_EQ(name->text(), home.filePath("rg123.jpg"));
  EXPECT_FALSE(frm->video()->preview()) << "the frozen frame stays frozen";
  // Opened again, it starts from the name handed over.
  frm->hide();
  frm->show();
  EXPECT_EQ(name->text(), home.filePath("temp.jpg"));
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(frm->video()->preview()) << "the live image follows the unticked box";
}

TEST_F(PhotoScreen, RegistryWebcamButtonStoresTheCapturedPhotoAsABitmap) {
  addEmployee("1", "Ana");
  open();
  // The operator saves as soon as the photo screen shows.
  auto *timer = new QTimer(screen.get());
  timer->setInterval(5);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, screen.get(), [&, timer] {
    auto *frm = screen->findChild<Tfrm_capturafoto *>();
    if (!frm || !frm->isVisible()) return;
    if (++ticks > 1000) { // never hang the run: give up after about 5 s
      timer->stop();
      ADD_FAILURE() << "no frame reached the photo screen";
      frm->reject();
      return;
    }
    if (frm->video()->frame().isNull()) return; // the camera's first frame
    timer->stop();
    frm->findChild<QToolButton *>("BtSPict")->click();
  });
  timer->start();
  find<QToolButton>("SpeedButton6")->click();
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
  EXPECT_TRUE(QFile::exists(home.filePath("temp.jpg")));
  EXPECT_TRUE(QFile::exists(home.filePath("temp.Bmp")));
  EXPECT_TRUE(screen->foto().bitmap);
  find<QAbstractButton>("bt_confirma")->click();
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_TRUE(table.value("foto").toByteArray().startsWith("BM"));

  // Without a camera: the message, no photo screen, the photo unchanged.
  cameras.clear();
  fakes.messages.shown.clear();
  const QImage before = screen->foto().image;
  find<QToolButton>("SpeedButton6")->click();
  EXPECT_EQ(fakes.messages.shown, QStringList{"No capture driver selected"});
  EXPECT_EQ(screen->foto().image, before);
}

// Leaving the photo screen without saving keeps the employee's photo: the
// photo file an earlier capture left there is another employee's.
TEST_F(PhotoScreen, LeavingThePhotoScreenWithoutSavingKeepsTheEmployeesPhoto) {
  addEmployee("1", "Ana");
  QImage someoneElse(32, 24, QImage::Format_RGB32);
  someoneElse.fill(Qt::blue);
  ASSERT_TRUE(someoneElse.save(home.filePath("temp.jpg"), "JPG"));
  open();
  auto *timer = new QTimer(screen.get());
  timer->setInterval(5);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, screen.get(), [&, timer] {
    auto *frm = screen->findChild<Tfrm_capturafoto *>();
    if ((!frm || !frm->isVisible()) && ++ticks <= 1000) return; // never hang the run: about 5 s
    timer->stop();
    if (frm) frm->findChild<QToolButton *>("SpeedButton2")->click();
    else ADD_FAILURE() << "the photo screen did not show";
  });
  timer->start();
  find<QToolButton>("SpeedButton6")->click();
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
  EXPECT_TRUE(screen->foto().isNull()) << "another employee's photo in the frame";
  find<QAbstractButton>("bt_confirma")->click();
  ASSERT_EQ(table.findKey("1"), registry::Lookup::Found);
  EXPECT_TRUE(table.value("foto").toByteArray().isEmpty());
}

// A camera that stops after it was opened says so. Before its first frame
// the screen closes as when it cannot be opened; after it, the last frame
// stays on display and can still be saved.
TEST_F(PhotoScreen, ACameraThatStopsIsReportedNotTakenForNoPhoto) {
  const QString error = "Can not connect capture driver with capture window";
  for (bool hadFrame : {false, true}) {
    SCOPED_TRACE(hadFrame ? "after a frame" : "before any frame");
    fakes.messages.shown.clear();
    const QString path = home.filePath(hadFrame ? "after.jpg" : "before.jpg");
    auto frm = showing(path, hadFrame);
    ASSERT_TRUE(frm);
    const QImage shown = frm->video()->frame();
    ASSERT_EQ(shown.isNull(), !hadFrame);
    fake->fail(error);
    EXPECT_EQ(fakes.messages.shown, QStringList{error});
    EXPECT_EQ(frm->isVisible(), hadFrame);
    if (!hadFrame) {
      EXPECT_FALSE(frm->gravada());
      continue;
    }
    frm->findChild<QToolButton *>("BtSPict")->click();
    EXPECT_TRUE(frm->gravada());
    EXPECT_EQ(QImage(path, "JPG").size(), shown.size());
  }
}

// Once the screen is left the camera is off: it neither keeps streaming nor
// speaks up about a failure while the registry goes on with the photo.
TEST_F(PhotoScreen, LeavingTheScreenStopsTheCamera) {
  for (bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved" : "left");
    fakes.messages.shown.clear();
    auto frm = showing(home.filePath("leave.jpg"));
    ASSERT_TRUE(frm);
    ASSERT_TRUE(fake->running());
    frm->findChild<QToolButton *>(save ? "BtSPict" : "SpeedButton2")->click();
    ASSERT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->gravada(), save);
    EXPECT_FALSE(fake->running()) << "the camera stays on after the screen closed";
    fake->fail("Can not connect capture driver with capture window");
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
    EXPECT_FALSE(frm->isVisible());
    if (save) {
      EXPECT_EQ(QImage(home.filePath("leave.jpg"), "JPG").size(), QSize(320, 240));
    }
  }
}

// What the registry takes from the photo screen: the file saved under the
// name the operator gave, and nothing when the operator left without saving,
// though an earlier employee's photo lies under the proposed name.
TEST_F(PhotoScreen, RegistryTakesTheFileSavedAndNothingWhenLeft) {
  addEmployee("1", "Ana");
  QImage earlier(64, 48, QImage::Format_RGB32);
  earlier.fill(Qt::red);
  ASSERT_TRUE(earlier.save(home.filePath("temp.jpg"), "JPG"));
  const struct {
    const char *name;
    const char *saveAs; // null: leave without saving
  } cases[] = {
      {"left without saving", nullptr},
      {"saved under the identity number", "rg123.jpg"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fakes.messages.shown.clear();
    open();
    const QImage before = screen->foto().image;
    onPhotoScreen([&](Tfrm_capturafoto &frm) {
      if (!c.saveAs) {
        frm.findChild<QToolButton *>("SpeedButton2")->click();
        return;
      }
      frm.findChild<QLineEdit *>("EditSPict")->setText(home.filePath(c.saveAs));
      frm.findChild<QToolButton *>("BtSPict")->click();
    });
    find<QToolButton>("SpeedButton6")->click();
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join(" | ").toStdString();
    EXPECT_EQ(table.state(), registry::EmployeeTable::State::Edit) << "the webcam button edits the row";
    if (c.saveAs) {
      EXPECT_TRUE(screen->foto().bitmap);
      EXPECT_EQ(screen->foto().image.size(), QSize(320, 240)) << "the frame saved, not the earlier photo";
    } else {
      EXPECT_EQ(screen->foto().image, before);
      EXPECT_FALSE(QFile::exists(home.filePath("temp.Bmp")));
    }
    EXPECT_EQ(QImage(home.filePath("temp.jpg"), "JPG").size(), QSize(64, 48)) << "the earlier photo is left alone";
  }
}
