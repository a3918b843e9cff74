// The colour screen offscreen: schemes, the chooser's colour texts and the
// sample panels.
#include "settings/ColourSchemes.h"
#include "settings/ColourText.h"
#include "settings/SettingsStore.h"
#include "settings/Tfrm_cores.h"
#include "testsupport/FakeServices.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace settings;

class ColourScreen : public ::testing::Test {
protected:
  void SetUp() override { defaultColours(registro); }
  RegistroPrincipal registro;
  testsupport::FakeServices fakes;
};

TEST_F(ColourScreen, SchemesSetAllNineSlots) {
  ASSERT_EQ(colourSchemeNames().size(), 6);
  EXPECT_EQ(colourSchemeNames().at(2), "03 - Floresta");
  Tfrm_cores frm(registro, fakes.messages);
  auto *combo = frm.findChild<QComboBox *>("ComboBox1");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentIndex(), -1) << "no choice at first";
  combo->setCurrentIndex(2);
  EXPECT_EQ(registro.cores[corsuspenso], "$6BA873");
  EXPECT_EQ(registro.cores[corsuspenso], registro.cores[corbotao]);
  EXPECT_EQ(registro.cores[corprincipal], "$FAFAFA");
  EXPECT_EQ(registro.cores[corpadrao], "clWindowText");
  const QPalette pal = QApplication::palette();
  EXPECT_EQ(frm.findChild<QLabel *>("t_coredicao")->palette().color(QPalette::Window), *colourFromText("$BEEABC", pal));
  EXPECT_EQ(frm.palette().color(QPalette::Window), *colourFromText("$DAE6D6", pal));

  // Typed text counts like a choice; text of no scheme changes nothing.
  const auto floresta = registro.cores;
  combo->setEditText("99 - nenhum");
  EXPECT_EQ(registro.cores, floresta);
  combo->setEditText("02");
  EXPECT_EQ(registro.cores[corprincipal], "clwindow");
  EXPECT_EQ(*colourFromText(registro.cores[corprincipal], pal), pal.color(QPalette::Base)) << "the desktop's colours";
  // "Sair" keeps what was chosen.
  frm.show();
  frm.findChild<QToolButton *>("SpeedButton4")->click();
  EXPECT_EQ(registro.cores[corprincipal], "clwindow");
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
}

TEST_F(ColourScreen, ChooserColoursAreStoredAsNameOrBgrNumber) {
  Tfrm_cores frm(registro, fakes.messages);
  const struct {
    QColor chosen; // invalid: the chooser closed without a choice
    const char *text;
  } cases[] = {{QColor(255, 0, 0), "clRed"}, {QColor(1, 2, 3), "$00030201"}, {QColor(), "$00030201"},
               {QColor(0, 0, 128), "clNavy"}};
  QVector<QColor> starts;
  QColor last = Qt::black;
  frm.chooser = [&](const QColor &start) {
    starts << start;
    return last;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.chosen.isValid()) last = c.chosen;
    QTest::mouseClick(frm.findChild<QLabel *>("t_corbotao"), Qt::LeftButton);
    EXPECT_EQ(registro.cores[corbotao], c.text);
    EXPECT_EQ(frm.findChild<QLabel *>("t_corbotao")->palette().color(QPalette::Window), last);
  }
  EXPECT_EQ(starts.first(), QColor(Qt::black)) << "black the first time";
  EXPECT_EQ(starts.at(1), QColor(255, 0, 0)) << "then the last colour";
  // Confirmar applies and closes; the slots stay.
  frm.show();
  frm.findChild<QToolButton *>("bt_confirma")->click();
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(registro.cores[corbotao], "clNavy");
}

// The real chooser: a colour tried in it and then cancelled is not stored;
// the slot takes the chooser's last chosen colour (black the first time).
TEST_F(ColourScreen, CancellingTheChooserKeepsItsLastChosenColour) {
  Tfrm_cores frm(registro, fakes.messages);
  frm.show();
  const struct {
    QColor shown; // what the chooser shows when it is left
    bool accepted;
    const char *text;
  } cases[] = {{QColor(255, 0, 0), false, "clBlack"},
               {QColor(1, 2, 3), true, "$00030201"},
               {QColor(0, 255, 0), false, "$00030201"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll.stop();
      seen = true;
      dialog->setCurrentColor(c.shown);
      if (c.accepted) dialog->accept();
      else dialog->reject();
    });
    poll.start();
    QTest::mouseClick(frm.findChild<QLabel *>("t_corbotao"), Qt::LeftButton);
    ASSERT_TRUE(seen) << "the chooser did not open";
    EXPECT_EQ(registro.cores[corbotao].toStdString(), c.text);
  }
}

// Typed text is read as typed: a first digit must not be completed to the
// first scheme's name and set its colours on the way to a number of none.
TEST_F(ColourScreen, TypingANumberOfNoSchemeChangesNothing) {
  registro.cores[corprincipal] = "clRed";
  const auto before = registro.cores;
  Tfrm_cores frm(registro, fakes.messages);
  frm.show();
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm, 30000));
  auto *combo = frm.findChild<QComboBox *>("ComboBox1");
  ASSERT_NE(combo, nullptr);
  combo->setFocus();
  QTest::keyClicks(combo, "09");
  EXPECT_EQ(combo->currentText(), "09");
  EXPECT_EQ(registro.cores, before);
  // A number of a scheme typed in full still chooses it.
  combo->clearEditText();
  QTest::keyClicks(combo, "03");
  EXPECT_EQ(registro.cores[corprincipal], "$FAFAFA");
}

// The first scheme's name is wider than the drop-down: its list shows every
// name whole, not "01 - Padrão Azul W…se em Cromoterapia".
TEST_F(ColourScreen, TheSchemeListShowsEveryNameWhole) {
  Tfrm_cores frm(registro, fakes.messages);
  frm.show();
  auto *combo = frm.findChild<QComboBox *>("ComboBox1");
  ASSERT_NE(combo, nullptr);
  combo->showPopup();
  QAbstractItemView *list = combo->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  for (int i = 0; i < combo->count(); ++i) {
    const QModelIndex item = list->model()->index(i, 0);
    EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(item).width()) << combo->itemText(i).toStdString();
  }
  EXPECT_GT(list->fontMetrics().horizontalAdvance(combo->itemText(0)), combo->width() - 30) << "the case in point";
  combo->hidePopup();
}

// Each of the six schemes, chosen from the drop-down, sets all nine slots to
// its texts, slot 7 repeating slot 3 in all but scheme 02; the screen and
// each sample are painted from the new slots.
TEST_F(ColourScreen, EverySchemeSetsItsNineTexts) {
  const struct {
    const char *name;
    const char *texts[kCorSlots];
  } schemes[] = {
      {"01 - Padrão Azul Win9x/XP - Com Base em Cromoterapia",
       {"$EEFFF8", "$FFCC00", "$FFDDAA", "clblue", "clblack", "cllime", "$FFDDAA", "$EEFFF8", "clWindowText"}},
      {"02 - Padrão Windows",
       {"clwindow", "clwindow", "clbtnface", "clactivecaption", "clbtnshadow", "clWindowText", "clInActiveBorder",
        "clcaptionText", "clWindowText"}},
      {"03 - Floresta",
       {"$FAFAFA", "$DAE6D6", "$6BA873", "clblue", "clblack", "cllime", "$6BA873", "$BEEABC", "clWindowText"}},
      {"04 - Areia",
       {"$DFEAF4", "$E2E9F1", "$E2E7FA", "clblue", "clblack", "cllime", "$E2E7FA", "$EEF2F7", "clWindowText"}},
      {"05 - Cinza",
       {"$F2F2F2", "$D3D2DA", "$E4EEF8", "clblue", "clblack", "cllime", "$E4EEF8", "$E9E7DD", "clWindowText"}},
      {"06 - Cinza Azulado",
       {"$FFFFDD", "$E9E7DD", "$F2F2F2", "clblue", "clblack", "cllime", "$F2F2F2", "$FBFCC4", "clWindowText"}},
  };
  const char *const samples[kCorSlots] = {"t_corprincipal", "t_corcontrole", "t_corbotao", "t_corbotaof", "t_correlogio",
                                          "t_correlogiof", "t_corsuspenso", "t_coredicao", "t_corpadrao"};
  QStringList names;
  for (const auto &s : schemes) names << QString::fromUtf8(s.name);
  EXPECT_EQ(colourSchemeNames(), names);

  const QPalette pal = QApplication::palette();
  Tfrm_cores frm(registro, fakes.messages);
  auto *combo = frm.findChild<QComboBox *>("ComboBox1");
  ASSERT_NE(combo, nullptr);
  // Backwards, so that no scheme is already in the slots when chosen.
  for (int i = int(std::size(schemes)) - 1; i >= 0; --i) {
    SCOPED_TRACE(schemes[i].name);
    for (QString &slot : registro.cores) slot = "clRed";
    combo->setCurrentIndex(i);
    for (int j = 0; j < kCorSlots; ++j) {
      EXPECT_EQ(registro.cores[j].toStdString(), schemes[i].texts[j]) << "slot " << j + 1;
      EXPECT_EQ(frm.findChild<QLabel *>(samples[j])->palette().color(QPalette::Window),
                *colourFromText(schemes[i].texts[j], pal))
          << samples[j];
    }
    EXPECT_EQ(frm.palette().color(QPalette::Window), *colourFromText(schemes[i].texts[corcontrole], pal));
  }
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
}

// Each element of the colour screen takes its own slot.
TEST_F(ColourScreen, EachElementTakesItsOwnSlot) {
  const QColor colours[kCorSlots] = {QColor(1, 0, 0), QColor(2, 0, 0), QColor(3, 0, 0), QColor(4, 0, 0), QColor(5, 0, 0),
                                     QColor(6, 0, 0), QColor(7, 0, 0), QColor(8, 0, 0), QColor(9, 0, 0)};
  for (int j = 0; j < kCorSlots; ++j) registro.cores[j] = colourToText(colours[j]);
  Tfrm_cores frm(registro, fakes.messages);
  EXPECT_EQ(frm.palette().color(QPalette::Window), colours[corcontrole]);
  EXPECT_EQ(frm.findChild<QWidget *>("Panel1")->palette().color(QPalette::Window), colours[corbotao]);
  for (const char *button : {"bt_confirma", "SpeedButton4"})
    EXPECT_EQ(frm.findChild<QToolButton *>(button)->palette().color(QPalette::ButtonText), colours[corbotaof])
        << button;
  auto *combo = frm.findChild<QComboBox *>("ComboBox1");
  EXPECT_EQ(combo->palette().color(QPalette::Text), colours[corpadrao]);
  EXPECT_EQ(combo->palette().color(QPalette::Base), colours[coredicao]);
  int labels = 0;
  for (QLabel *l : frm.findChildren<QLabel *>()) {
    if (l->objectName().startsWith("t_")) continue;
    ++labels;
    EXPECT_EQ(l->palette().color(QPalette::WindowText), colours[corpadrao]) << l->text().toStdString();
  }
  EXPECT_EQ(labels, kCorSlots + 1);
  // A slot number out of range is no slot.
  const auto before = registro.cores;
  int asked = 0;
  frm.chooser = [&](const QColor &start) {
    ++asked;
    return start;
  };
  frm.escolhecor(-1);
  frm.escolhecor(kCorSlots);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(registro.cores, before);
}

// A slot that is no colour says so when the screen opens; a scheme mends it.
TEST_F(ColourScreen, ASlotThatIsNoColourSaysSo) {
  registro.cores[corpadrao] = "clNoSuch";
  Tfrm_cores frm(registro, fakes.messages);
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].contains("clNoSuch")) << fakes.messages.shown[0].toStdString();
  frm.findChild<QComboBox *>("ComboBox1")->setCurrentIndex(3);
  EXPECT_EQ(registro.cores[corpadrao], "clWindowText");
  EXPECT_TRUE(frm.atualizacores());
  EXPECT_EQ(fakes.messages.shown.size(), 1);
}
