/*
 * Pins down how titre_depuis makes a title from a request: courtesies and request phrases go, the
 * rest starts with a capital, blank text gives a default title, and a long text is cut and ends
 * with an ellipsis.
 */
#include <gtest/gtest.h>

#include "conversations/conversations.hpp"

namespace orvalin::conversations {
namespace {

// A text that is nothing but a courtesy, such as "Merci !" or "Hello", keeps its words rather than
// ending up empty.
TEST(Titre, nettoie_la_politesse_et_coupe_au_mot) {
  const std::pair<std::string, std::string> cas[] = {
      {"Bonjour, peux-tu me faire un devis ?", "Me faire un devis"},
      {"Merci !", "Merci !"},
      {"", "Nouvelle conversation"},
      {"  \n \t\n", "Nouvelle conversation"},
      {"\n\n  salut\n  rédige la lettre de relance stp", "Rédige la lettre de relance"},
      {"Est-ce que tu peux vérifier la facture 12 ?", "Vérifier la facture 12"},
      {"Pourriez-vous préparer le mémoire technique, s'il vous plaît.", "Préparer le mémoire technique"},
      {"merci d'avance pour le chiffrage", "D'avance pour le chiffrage"},
      {"Merci beaucoup de relire ce DCE", "Relire ce DCE"},
      {"Bonjour Marie, voici le plan", "Bonjour Marie, voici le plan"},  // a greeting not followed by a request
      {"Hello", "Hello"},
      {"Voici les pieces du marché", "Du marché"},
      {"j'aimerais que tu analyses l'appel d'offres…", "Analyses l'appel d'offres"},
      {"salutations distinguées", "Salutations distinguées"},  // "salut" is not a whole word here
      {"svp: élaborer un planning, merci svp !!", "Élaborer un planning"},
  };
  for (const auto& [texte, attendu] : cas) {
    SCOPED_TRACE(texte);
    EXPECT_EQ(titre_depuis(texte), attendu);
  }
}

TEST(Titre, un_titre_long_est_coupe_a_un_espace_sans_ponctuation_finale) {
  const std::string texte = "Préparer le devis de rénovation complète, toiture, zinguerie et charpente du bâtiment B";
  const std::string titre = titre_depuis(texte);
  // Character 50 is the comma after "toiture"; it is dropped, which leaves 49 characters and the
  // ellipsis.
  EXPECT_EQ(titre, "Préparer le devis de rénovation complète, toiture…");
  // Without any space, the first 50 characters are kept.
  const std::string sans_espace(80, 'x');
  // The first letter is still capitalised, so the title is one X, 49 x and the ellipsis.
  EXPECT_EQ(titre_depuis(sans_espace), std::string(50, 'X').substr(0, 1) + std::string(49, 'x') + "…");
}

}  // namespace
}  // namespace orvalin::conversations
