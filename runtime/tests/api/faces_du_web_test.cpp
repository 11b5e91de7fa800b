// What the runtime front calls of the workstation and web tools, under the
// names it calls them, on the tools' and the engine's public faces. Compiling
// this file is most of the test: a name moved or renamed breaks it here first.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/tools.hpp"

namespace orvalin {
namespace {

// True for a struct or class, false for an enum, a union, a pointer or a builtin. A name below
// that stays but becomes an alias of such a type therefore breaks the build as well.
template <typename T>
constexpr bool est_un_type = std::is_class_v<T>;

// Apart from the two EXPECT_EQ at the end, the checks are static_assert: they fail at build time
// and cost nothing when the test runs.
TEST(FacesDuWeb, le_front_trouve_chaque_nom_sur_la_face_des_outils_ou_du_noyau) {
  // Types.
  static_assert(est_un_type<tools::AdressesConnues> && est_un_type<tools::PagesLues> &&
                est_un_type<tools::PolitiqueWeb> && est_un_type<tools::GrilleDExigences> &&
                est_un_type<tools::LirePage> && est_un_type<tools::RechercheWeb> &&
                est_un_type<tools::ListeDeTaches> && est_un_type<tools::ControleDesTaches> &&
                est_un_type<tools::ControleDesCitations> && est_un_type<tools::RechercheImposee> &&
                est_un_type<tools::web::Lecteur> && est_un_type<tools::web::MoteurAvecSecours> &&
                est_un_type<tools::web::MoteurHub> && est_un_type<tools::web::MoteurDuckDuckGo> &&
                est_un_type<kernel::ControleDesFaitsDuWeb> && est_un_type<kernel::RechercheWebLocale>);
  // Operations, by the calls the front makes.
  static_assert(std::is_same_v<decltype(tools::PolitiqueWeb::depuis(std::nullopt)), tools::PolitiqueWeb>);
  // decltype does not evaluate its operand, so none of these functions is called. Overload
  // resolution still takes place: each argument must convert to its parameter, and here the result
  // must be exactly bool.
  static_assert(std::is_same_v<decltype(tools::question_de_fait(std::string())), bool>);
  static_assert(std::is_same_v<decltype(tools::question_sans_livrable(std::string())), bool>);
  // Asks just for a result that is not void, which leaves the return type free to change.
  static_assert(!std::is_void_v<decltype(tools::donnee_de_l_entreprise(std::string_view(),
                                                                      std::vector<std::string>()))>);
  static_assert(!std::is_void_v<decltype(tools::variantes_hors_question(std::string_view(), std::string_view()))>);
  static_assert(!std::is_void_v<decltype(tools::reserve_des_phrases(std::vector<std::string>()))>);
  static_assert(std::is_same_v<decltype(tools::adapters::page_officielle(std::string_view(), std::string_view())), bool>);
  static_assert(!std::is_void_v<decltype(tools::page_a_ecarter(std::string_view(), std::string_view(),
                                                              std::vector<std::string>()))>);
  static_assert(!std::is_void_v<decltype(tools::ordonner(std::string_view(), std::vector<tools::ResultatDeRecherche>(),
                                                        std::vector<tools::ResultatDeRecherche>()))>);
  // The null pointer is never followed, since the call is not evaluated; it shows that the first
  // parameter accepts nullptr.
  static_assert(!std::is_void_v<decltype(tools::chercher_pour_le_local(nullptr, tools::PolitiqueWeb{}))>);
  static_assert(!std::is_void_v<decltype(tools::lire_pour_le_local(nullptr, tools::PolitiqueWeb{}))>);
  static_assert(!std::is_void_v<decltype(tools::cible_d_ouverture(std::string()))>);
  static_assert(!std::is_void_v<decltype(tools::vue_d_une_image(std::string()))>);
  // Also requires that OptionsDuPoste can be built from empty braces.
  static_assert(!std::is_void_v<decltype(tools::outils_du_poste(std::string(), tools::OptionsDuPoste{}))>);

  // The values the front relies on.
  EXPECT_EQ(kernel::WEB_RESEARCH, "web_research");
  // Copying into a set on both sides makes order and repeats irrelevant, while an extension added
  // or removed still fails.
  EXPECT_EQ(std::set<std::string>(tools::IMAGES_JOINTES.begin(), tools::IMAGES_JOINTES.end()),
            (std::set<std::string>{".bmp", ".gif", ".jpg", ".png", ".jpeg", ".webp"}));
}

}  // namespace
}  // namespace orvalin
