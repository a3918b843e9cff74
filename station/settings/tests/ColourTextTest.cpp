/*
 * Checks the conversion between settings text and colours. colourFromText reads "$" plus hex
 * digits, with the lowest byte as red (so "$FFCC00" gives red 0, green 204, blue 255), or a "cl"
 * name in any letter case; system names are looked up in the palette it is given. colourToText
 * writes a fixed colour's name or "$" plus eight digits. slotColours turns each of the kCorSlots
 * texts of a RegistroPrincipal into Colours, or fails with an error that names the bad text.
 */
#include "settings/ColourText.h"

#include <gtest/gtest.h>

using settings::colourFromText;
using settings::colourToText;

TEST(ColourText, NamesAndBgrNumbers) {
  // Only the active Text role is set, so clWindowText in either case must give (1, 2, 3).
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Text, QColor(1, 2, 3));
  struct Case {
    const char *text;
    QColor want;
  } cases[] = {
      {"$FFCC00", QColor(0, 204, 255)}, {"$EEFFF8", QColor(0xF8, 0xFF, 0xEE)}, {"$00030201", QColor(1, 2, 3)},
      {"clblue", QColor(0, 0, 255)},    {"CLLIME", QColor(0, 255, 0)},         {"clBlack", QColor(0, 0, 0)},
      {"clWindowText", QColor(1, 2, 3)}, {"clwindowtext", QColor(1, 2, 3)},
  };
  for (const Case &c : cases) {
    auto got = colourFromText(c.text, palette);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->rgb(), c.want.rgb()) << c.text;
  }
  // Refused: empty text, a bare "$", non-hex digits, nine digits, a name without "cl", and an
  // unknown "cl" name.
  for (const char *bad : {"", "$", "$GG0000", "$123456789", "blue", "clNoSuch"})
    EXPECT_FALSE(colourFromText(bad, palette).has_value()) << bad;
}

TEST(ColourText, ChosenColoursAreStoredAsNameOrEightDigits) {
  EXPECT_EQ(colourToText(QColor(255, 0, 0)), "clRed");
  // The top byte is written as 00, then blue, green, red: (1, 2, 3) becomes 00 03 02 01.
  EXPECT_EQ(colourToText(QColor(1, 2, 3)), "$00030201");
  EXPECT_EQ(colourToText(QColor(0xAB, 0xCD, 0xEF)), "$00EFCDAB");
}

// The twenty fixed colours of the toolkit, by name in any case; a colour
// chosen equal to one of them is stored as its name.
TEST(ColourText, TheTwentyFixedColours) {
  const struct {
    const char *name;
    QColor rgb;
  } fixed[] = {
      {"clBlack", QColor(0, 0, 0)},         {"clMaroon", QColor(128, 0, 0)},      {"clGreen", QColor(0, 128, 0)},
      {"clOlive", QColor(128, 128, 0)},     {"clNavy", QColor(0, 0, 128)},        {"clPurple", QColor(128, 0, 128)},
      {"clTeal", QColor(0, 128, 128)},      {"clGray", QColor(128, 128, 128)},    {"clSilver", QColor(192, 192, 192)},
      {"clRed", QColor(255, 0, 0)},         {"clLime", QColor(0, 255, 0)},        {"clYellow", QColor(255, 255, 0)},
      {"clBlue", QColor(0, 0, 255)},        {"clFuchsia", QColor(255, 0, 255)},   {"clAqua", QColor(0, 255, 255)},
      {"clWhite", QColor(255, 255, 255)},   {"clMoneyGreen", QColor(192, 220, 192)},
      {"clSkyBlue", QColor(166, 202, 240)}, {"clCream", QColor(255, 251, 240)},   {"clMedGray", QColor(160, 160, 164)},
  };
  const QPalette palette;
  for (const auto &f : fixed) {
    SCOPED_TRACE(f.name);
    // Each name is tried as written, all lower case and all upper case.
    for (const QString &text : {QString(f.name), QString(f.name).toLower(), QString(f.name).toUpper()}) {
      const auto got = colourFromText(text, palette);
      ASSERT_TRUE(got.has_value()) << text.toStdString();
      EXPECT_EQ(got->rgb(), f.rgb.rgb()) << text.toStdString();
    }
    // Writing back gives the mixed-case name exactly, so a fixed colour survives a store and read.
    EXPECT_EQ(colourToText(f.rgb), f.name);
  }
}

// System colour names follow the desktop's palette, in any letter case: the
// names the schemes use and the plainest others.
TEST(ColourText, SystemColoursFollowThePalette) {
  const struct {
    const char *name;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
  } system[] = {
      {"clwindow", QPalette::Active, QPalette::Base},
      {"clWindowText", QPalette::Active, QPalette::Text},
      {"clbtnface", QPalette::Active, QPalette::Button},
      {"clBtnText", QPalette::Active, QPalette::ButtonText},
      {"clHighlight", QPalette::Active, QPalette::Highlight},
      {"clHighlightText", QPalette::Active, QPalette::HighlightedText},
      {"clGrayText", QPalette::Disabled, QPalette::Text},
      {"clInfoBk", QPalette::Active, QPalette::ToolTipBase},
      {"clInfoText", QPalette::Active, QPalette::ToolTipText},
  };
  // Every group and role its own colour.
  QPalette palette;
  // n grows across all three groups and every role, so each palette entry has its own red value.
  // Green 7 and blue 9 mark any colour taken from this palette.
  int n = 1;
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    for (int r = 0; r < QPalette::NColorRoles; ++r) palette.setColor(g, QPalette::ColorRole(r), QColor(n++, 7, 9));
  for (const auto &s : system) {
    const auto got = colourFromText(s.name, palette);
    ASSERT_TRUE(got.has_value()) << s.name;
    // clGrayText is read from the Disabled group; the others come from Active.
    EXPECT_EQ(*got, palette.color(s.group, s.role)) << s.name;
  }
  // The other names of scheme 02 are colours of the palette too.
  for (const char *name : {"clactivecaption", "clbtnshadow", "clInActiveBorder", "clcaptionText"}) {
    const auto got = colourFromText(name, palette);
    ASSERT_TRUE(got.has_value()) << name;
    // These names have no expected role here, so only the palette's green and blue marks are
    // checked.
    EXPECT_EQ(got->green(), 7) << name;
    EXPECT_EQ(got->blue(), 9) << name;
  }
}

// A slot that is no colour is found whichever of the nine it is.
TEST(ColourText, EverySlotIsChecked) {
  // Each slot in turn holds the bad name while the rest hold clRed, so the failure can only come
  // from that slot.
  for (int bad = 0; bad < settings::kCorSlots; ++bad) {
    settings::RegistroPrincipal r;
    for (int j = 0; j < settings::kCorSlots; ++j) r.cores[j] = j == bad ? "clNoSuch" : "clRed";
    settings::Colours out;
    QString error;
    EXPECT_FALSE(settings::slotColours(r, QPalette(), out, &error)) << bad;
    // The error text quotes the entry that could not be read.
    EXPECT_TRUE(error.contains("clNoSuch")) << bad;
  }
  settings::RegistroPrincipal r;
  // Slot j gets red j, so any slot stored at the wrong index in out would show up below.
  for (int j = 0; j < settings::kCorSlots; ++j) r.cores[j] = settings::colourToText(QColor(j, 0, 0));
  settings::Colours out;
  // A null error pointer is accepted when every slot parses.
  ASSERT_TRUE(settings::slotColours(r, QPalette(), out, nullptr));
  for (int j = 0; j < settings::kCorSlots; ++j) EXPECT_EQ(out[j], QColor(j, 0, 0)) << j;
}
