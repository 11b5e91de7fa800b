// The web rules bound to the shipped language tables: request patterns per
// language, the manufacturer's page, values declared not found in French and
// in the answer's language, and pages set aside for their regime or language.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using langues::Langue;

TEST(MotifsDeDemande, LusUneFoisParLangue) {
  for (const Langue langue : langues::LANGUES_LIVREES) {
    const auto motifs = motifs_de_demande(langue);
    ASSERT_NE(motifs, nullptr) << langues::code(langue);
    EXPECT_EQ(motifs, motifs_de_demande(langue));
    for (const auto* m : {&motifs->interrogatif, &motifs->fait, &motifs->sur_l_utilisateur, &motifs->consigne,
                          &motifs->production, &motifs->sur_l_agent, &motifs->article, &motifs->texte_officiel,
                          &motifs->relance})
      EXPECT_NE(*m, nullptr);
    EXPECT_FALSE(motifs->mots_vides_de_requete.empty());
  }
  EXPECT_TRUE(motifs_de_demande(Langue::FR)->fait->trouve_dans("quelles valeurs"));
  EXPECT_TRUE(motifs_de_demande(Langue::EN)->fait->trouve_dans("which values"));
  // The text's language chooses the patterns.
  EXPECT_EQ(_motifs("What is the value of the thermal conductivity of this board?"), motifs_de_demande(Langue::EN));
  EXPECT_EQ(_motifs("Quelle est la valeur de la conductivité de cette plaque ?"), motifs_de_demande(Langue::FR));
}

TEST(PageOfficielleDesTables, MotDuFaitExcluDansLaLangueDeLaQuestion) {
  const std::vector<std::tuple<std::string, std::string, bool>> cas{
      {"Quelles sont les valeurs du produit Isover GR32 ?", "https://www.isover.fr/gr32", true},
      {"Quelles sont les valeurs du produit Isover GR32 ?", "https://valeurs.example/", false},
      {"What are the values of the Knauf board?", "https://www.knauf.com/board", true},
      {"What are the values of the Knauf board?", "https://values.example/", false},
      {"Quel est le délai de paiement des marchés publics ?", "https://www.economie.gouv.fr/daj", true},
  };
  for (const auto& [question, url, attendu] : cas) EXPECT_EQ(page_officielle(question, url), attendu) << url;
}

TEST(SansValeurNonTrouveeDesTables, FrancaisPuisLangueDeLaReponse) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cas{
      {"La masse volumique est de 12 kg/m³. Je n'ai pas trouvé cette valeur dans une source.", "",
       "Je n'ai pas trouvé cette valeur dans une source."},
      {"The density is 12 kg/m3. I could not find this value in any source.", "",
       "I could not find this value in any source."},
      {"La masse volumique est de 12 kg/m³. Je n'ai pas trouvé cette valeur dans une source.", "Fiche : 12 kg/m³",
       "La masse volumique est de 12 kg/m³. Je n'ai pas trouvé cette valeur dans une source."},
      {"La masse volumique est de 12 kg/m³ [1].", "", "La masse volumique est de 12 kg/m³ [1]."},
  };
  for (const auto& [texte, appui, attendu] : cas) EXPECT_EQ(sans_valeur_non_trouvee(texte, appui), attendu) << texte;
}

TEST(PageAEcarter, AncienRegimePuisLangueEtrangere) {
  const std::vector<std::string> anglaise{
      "The thermal conductivity of the board is given in the table and it is measured by the maker for this range."};
  const std::vector<std::string> francaise{
      "La conductivité thermique de la plaque est donnée dans le tableau et elle est mesurée par le fabricant."};
  EXPECT_EQ(page_a_ecarter("Quel lambda pour la plaque ?", "https://www.Example.co.uk/board", anglaise),
            "version étrangère : www.example.co.uk est en anglais, hors du marché français");
  EXPECT_EQ(page_a_ecarter("Quel lambda pour la plaque ?", "https://www.example.fr/plaque", francaise), std::nullopt);
  // For an English market the English page is kept, and the French one is set aside.
  EXPECT_EQ(page_a_ecarter("Which lambda?", "https://www.example.co.uk/board", anglaise, Langue::EN), std::nullopt);
  EXPECT_EQ(page_a_ecarter("Which lambda?", "https://www.example.fr/plaque", francaise, Langue::EN),
            "version étrangère : www.example.fr est en français, hors du marché anglais");
  // The old regime is the first reason, whatever the page's language.
  EXPECT_EQ(page_a_ecarter("Quel délai de paiement pour un marché public ?", "https://www.example.fr/ccmp",
                           {"Le Code des marchés publics fixe le délai à 45 jours pour la collectivité."}),
            std::string(RAISON_ANCIEN_REGIME));
}

}  // namespace
}  // namespace orvalin::tools
