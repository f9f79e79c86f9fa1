// The font that takes the place of the templates' "ＭＳ Ｐゴシック" where it is not installed,
// found by what it is rather than by one of its names: fontconfig gives a face a name in every
// language it was named in, and which of them comes first follows the user's locale
// ("IPAPGothic" in C.UTF-8, "IPA Pゴシック" in ja_JP.UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::ui {

// One installed face as fontconfig describes it.
struct FontFace {
  std::vector<std::string> families;  // UTF-8, every localised name, the locale's first
  bool coversJapanese = false;
  bool proportional = false;  // no fixed or dual-width spacing
};

// Which of `faces` stands in for `wanted`, best first: the wanted face itself under any of its
// names; IPAPGothic (metric-compatible with MS PGothic); Noto Sans CJK JP; then `sansOrder`'s
// first proportional face that covers Japanese (the faces fontconfig sorts for "sans-serif",
// lang ja); then any such face, by name. Nothing when no face covers Japanese.
std::optional<FontFace> ChooseStandIn(std::string_view wanted, const std::vector<FontFace>& faces,
                                      const std::vector<FontFace>& sansOrder);

// The installed faces that cover Japanese, and fontconfig's order of sans-serif faces for
// Japanese, read through fontconfig.
std::vector<FontFace> JapaneseFaces();
std::vector<FontFace> JapaneseSansOrder();

// The names of the face that stands in for `wanted` (its every localised family name), or
// nothing when no installed face covers Japanese.
std::vector<std::string> StandInFamilies(std::string_view wanted);

}  // namespace pelorin::ui
