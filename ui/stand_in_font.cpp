/*
 * Turns fontconfig's patterns into plain FontFace values and picks one of them to stand in for a
 * wanted family. StandInFamilies runs the whole path: JapaneseFaces and JapaneseSansOrder query
 * fontconfig, and ChooseStandIn then ranks the two lists without calling fontconfig itself. A
 * query that fails yields an empty list, so the ranks that depend on it simply find nothing.
 */
#include "ui/stand_in_font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace pelorin::ui {
namespace {

// The names each rank goes by, in any of the languages fontconfig knows them in.
constexpr std::string_view kMsPGothic[] = {"ＭＳ Ｐゴシック", "MS PGothic"};
constexpr std::string_view kIpaPGothic[] = {"IPAPGothic", "IPA Pゴシック", "IPA P Gothic"};
constexpr std::string_view kNotoSansCjkJp[] = {"Noto Sans CJK JP"};

// Compares every family name of the face with every given name, byte for byte: "ms pgothic" does
// not match "MS PGothic".
template <std::size_t N>
bool GoesBy(const FontFace& face, const std::string_view (&names)[N]) {
  return std::any_of(face.families.begin(), face.families.end(), [&](const std::string& family) {
    return std::find(std::begin(names), std::end(names), family) != std::end(names);
  });
}

// The check for an empty name list is what lets ChooseStandIn call families.back() on a face that
// passed.
bool Fits(const FontFace& face) {
  return face.coversJapanese && face.proportional && !face.families.empty();
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The names are copied out of the pattern, so the face outlives the font set it was read from.
FontFace FaceOf(FcPattern* pattern, const FcLangSet* japanese) {
  FontFace face;
  FcChar8* family = nullptr;
  // Fontconfig numbers the values of a property from 0; the first index past the last name ends
  // the loop.
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    face.families.emplace_back(reinterpret_cast<const char*>(family));
  }
  int spacing = FC_PROPORTIONAL;
  // A face that says nothing of its spacing is proportional; IPAGothic says "dual" (90), a
  // fixed-width face "mono" (100): both have the wide Latin letters of a terminal font.
  FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing);
  face.proportional = spacing == FC_PROPORTIONAL;
  // The language set still belongs to the pattern and must not be destroyed here.
  FcLangSet* langs = nullptr;
  face.coversJapanese = FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) == FcResultMatch &&
                        FcLangSetContains(langs, japanese) == FcTrue;
  return face;
}

// Owns its language set, hence no copying: two copies would destroy the same set twice.
struct JapaneseLang {
  JapaneseLang() : set(FcLangSetCreate()) {
    FcLangSetAdd(set, reinterpret_cast<const FcChar8*>("ja"));
  }
  ~JapaneseLang() { FcLangSetDestroy(set); }
  JapaneseLang(const JapaneseLang&) = delete;
  JapaneseLang& operator=(const JapaneseLang&) = delete;
  FcLangSet* set;
};

// A null family leaves the pattern asking for the language alone.
Pattern JapanesePattern(const char* family) {
  Pattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  if (family != nullptr) {
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  }
  return pattern;
}

}  // namespace

std::optional<FontFace> ChooseStandIn(std::string_view wanted, const std::vector<FontFace>& faces,
                                      const std::vector<FontFace>& sansOrder) {
  const std::string_view wantedNames[] = {wanted};
  for (const FontFace& face : faces) {
    // Fits is not asked here, so a wanted face with fixed-width spacing is still accepted; the
    // later ranks for substitutes do ask it.
    if (face.coversJapanese && GoesBy(face, wantedNames)) {
      return face;
    }
  }
  for (const FontFace& face : faces) {
    if (face.coversJapanese && GoesBy(face, kMsPGothic)) {
      return face;
    }
  }
  for (const FontFace& face : faces) {
    if (Fits(face) && GoesBy(face, kIpaPGothic)) {
      return face;
    }
  }
  for (const FontFace& face : faces) {
    if (Fits(face) && GoesBy(face, kNotoSansCjkJp)) {
      return face;
    }
  }
  for (const FontFace& face : sansOrder) {
    if (Fits(face)) {
      return face;
    }
  }
  // Any other Japanese face, the same one whatever the order of the font list: the one whose
  // last name (the one the locale does not put first) sorts first.
  const FontFace* pick = nullptr;
  for (const FontFace& face : faces) {
    // With last names "Gamma" then "Beta", the pick moves to "Beta"; on equal names the strict
    // comparison keeps the earlier face.
    if (Fits(face) && (pick == nullptr || face.families.back() < pick->families.back())) {
      pick = &face;
    }
  }
  if (pick != nullptr) {
    return *pick;
  }
  return std::nullopt;
}

std::vector<FontFace> JapaneseFaces() {
  std::vector<FontFace> faces;
  if (FcInit() != FcTrue) {
    return faces;
  }
  const JapaneseLang japanese;
  const Pattern pattern = JapanesePattern(nullptr);
  // Listed patterns carry only the properties named here, so this must cover all that FaceOf
  // reads. Without FC_SPACING, every face would pass as proportional.
  const std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, nullptr));
  const std::unique_ptr<FcFontSet, FontSetDeleter> list(
      FcFontList(nullptr, pattern.get(), objects.get()));
  if (list == nullptr) {
    return faces;
  }
  for (int i = 0; i < list->nfont; ++i) {
    faces.push_back(FaceOf(list->fonts[i], japanese.set));
  }
  return faces;
}

std::vector<FontFace> JapaneseSansOrder() {
  std::vector<FontFace> faces;
  if (FcInit() != FcTrue) {
    return faces;
  }
  const JapaneseLang japanese;
  const Pattern pattern = JapanesePattern("sans-serif");
  // FcFontSort expects both substitutions to have been made first: the configuration's rules, then
  // the defaults for what is still unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // FcFalse keeps the faces that add no new characters. The order can also hold faces without
  // Japanese, which Fits passes over later.
  const std::unique_ptr<FcFontSet, FontSetDeleter> sorted(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (sorted == nullptr) {
    return faces;
  }
  for (int i = 0; i < sorted->nfont; ++i) {
    faces.push_back(FaceOf(sorted->fonts[i], japanese.set));
  }
  return faces;
}

std::vector<std::string> StandInFamilies(std::string_view wanted) {
  // Both lists are temporaries, which is fine because ChooseStandIn returns a copy of the face.
  const std::optional<FontFace> face = ChooseStandIn(wanted, JapaneseFaces(), JapaneseSansOrder());
  return face ? face->families : std::vector<std::string>{};
}

}  // namespace pelorin::ui
