// Which installed face stands in for the templates' "ＭＳ Ｐゴシック": chosen by what a face is
// (Japanese, proportional) and by every name it goes by, whatever order the locale gives them.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/dialog_units.h"
#include "ui/stand_in_font.h"

namespace pelorin::ui {
namespace {

FontFace Face(std::vector<std::string> families, bool japanese = true, bool proportional = true) {
  return FontFace{std::move(families), japanese, proportional};
}

const FontFace kIpaGothicJa = Face({"IPAゴシック", "IPAGothic"}, true, false);  // dual width
const FontFace kIpaPGothicJa = Face({"IPA Pゴシック", "IPAPGothic"});
const FontFace kIpaPGothicC = Face({"IPAPGothic", "IPA Pゴシック"});
const FontFace kNoto = Face({"Noto Sans CJK JP"});
const FontFace kNotoMono = Face({"Noto Sans Mono CJK JP"}, true, false);
const FontFace kVl = Face({"VL Pゴシック", "VL PGothic"});
const FontFace kTakao = Face({"Takao Pゴシック", "TakaoPGothic"});
const FontFace kDejaVu = Face({"DejaVu Sans"}, false, true);
const FontFace kMs = Face({"ＭＳ Ｐゴシック", "MS PGothic"});

TEST(StandInFontTest, TheFaceIsChosenByWhatItIsAndByAnyOfItsNames) {
  struct Case {
    const char* name;
    std::vector<FontFace> faces;
    std::vector<FontFace> sansOrder;
    std::optional<std::string> chosen;  // the face's last name
  };
  const Case cases[] = {
      {"the template's own face, by its English name too", {kIpaPGothicC, kMs}, {}, "MS PGothic"},
      {"IPAPGothic under its Japanese name, before a fixed-width face fontconfig likes better",
       {kIpaGothicJa, kNoto, kIpaPGothicJa},
       {kIpaGothicJa, kNoto},
       "IPAPGothic"},
      {"IPAPGothic under its English name", {kNoto, kIpaPGothicC}, {}, "IPA Pゴシック"},
      {"Noto Sans CJK JP without IPAPGothic",
       {kIpaGothicJa, kNotoMono, kNoto},
       {},
       "Noto Sans CJK JP"},
      {"else the first proportional Japanese face of the sans-serif order",
       {kIpaGothicJa, kTakao, kVl},
       {kDejaVu, kIpaGothicJa, kNotoMono, kVl, kTakao},
       "VL PGothic"},
      {"else any proportional Japanese face, the same whatever the list's order",
       {kVl, kTakao},
       {kDejaVu},
       "TakaoPGothic"},
      {"none covers Japanese", {kDejaVu}, {kDejaVu}, std::nullopt},
      {"only fixed-width Japanese faces", {kIpaGothicJa, kNotoMono}, {kIpaGothicJa}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FontFace> chosen = ChooseStandIn("ＭＳ Ｐゴシック", c.faces, c.sansOrder);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->families.back(), *c.chosen);
    }
  }
}

TEST(StandInFontTest, TheInstalledStandInIsAProportionalJapaneseFace) {
  const std::vector<FontFace> faces = JapaneseFaces();
  if (faces.empty()) {
    GTEST_SKIP() << "no Japanese font is installed (scripts/install-deps installs "
                    "fonts-ipafont-gothic)";
  }
  const std::vector<std::string> names = StandInFamilies("ＭＳ Ｐゴシック");
  ASSERT_FALSE(names.empty());
  for (const FontFace& face : faces) {
    if (face.families == names) {
      EXPECT_TRUE(face.coversJapanese);
      EXPECT_TRUE(face.proportional);
    }
  }
}

}  // namespace
}  // namespace pelorin::ui

namespace pelorin::ui {
namespace {

// Qt's own message boxes, menus and file dialogs take the windows' font, not the desktop's
// sans-serif for Japanese (the fixed-width IPAGothic where no desktop says otherwise).
TEST(StandInFontTest, QtsOwnBoxesAndMenusUseTheWindowsFont) {
  const QFont windows = DialogFont("ＭＳ Ｐゴシック", 9);
  EXPECT_EQ(QApplication::font().families(), windows.families());
  EXPECT_EQ(QApplication::font().pointSize(), 9);
}

}  // namespace
}  // namespace pelorin::ui
