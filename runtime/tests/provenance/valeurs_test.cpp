// Values found in a text, the comparison form and whole units.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provenance/provenance.hpp"

namespace orvalin::provenance {
namespace {

struct Trouvee {
  std::string surface;
  GenreValeur genre;
  bool operator==(const Trouvee&) const = default;
};

std::vector<Trouvee> trouvees(std::string_view texte) {
  std::vector<Trouvee> sortie;
  for (const auto& v : valeurs_de(texte)) {
    EXPECT_EQ(texte.substr(v.debut, v.fin - v.debut), v.surface);
    sortie.push_back({v.surface, v.genre});
  }
  return sortie;
}

struct CasDeValeurs {
  std::string texte;
  std::vector<Trouvee> attendues;
};

class ValeursDuTexte : public ::testing::TestWithParam<CasDeValeurs> {};

TEST_P(ValeursDuTexte, trouve_chaque_valeur_une_fois_dans_l_ordre) {
  EXPECT_EQ(trouvees(GetParam().texte), GetParam().attendues) << GetParam().texte;
}

using G = GenreValeur;
INSTANTIATE_TEST_SUITE_P(
    Provenance, ValeursDuTexte,
    ::testing::Values(
        // A single digit is never a value.
        CasDeValeurs{"Total : 1 250,00 € HT le 3 mars 2025, soit 12 % ; lot 7.",
                     {{"1 250,00 €", G::montant}, {"3 mars 2025", G::date}, {"12 %", G::pourcentage}}},
        // The label is not part of the value.
        CasDeValeurs{"SIRET : 123 456 789 00012", {{"123 456 789 00012", G::identifiant}}},
        CasDeValeurs{"123 456 789 00012", {{"123 456 789 00012", G::identifiant}}},
        // Nothing inside an address or an IBAN is taken again as a number.
        CasDeValeurs{"Écrire à devis2025@macon-martin.fr ou payer sur FR76 3000 6000 0112 3456 7890 189.",
                     {{"devis2025@macon-martin.fr", G::email}, {"FR76 3000 6000 0112 3456 7890 189", G::identifiant}}},
        CasDeValeurs{"TVA FR 40 303 265 045, le 01/02/2025 et le 2025-02-03.",
                     {{"FR 40 303 265 045", G::identifiant}, {"01/02/2025", G::date}, {"2025-02-03", G::date}}},
        CasDeValeurs{"Soit 2 500 EUR, 1er janvier 2026, 42 et 3,5.",
                     {{"2 500 EUR", G::montant}, {"1er janvier 2026", G::date}, {"42", G::nombre}, {"3,5", G::nombre}}},
        CasDeValeurs{"version3 et 12abc ne sont pas des nombres", {}},
        // Each kind is still found when the text holds only what it needs.
        CasDeValeurs{"Écrire à contact@macon-martin.fr sans autre chiffre.", {{"contact@macon-martin.fr", G::email}}},
        CasDeValeurs{"Un texte sans chiffre ni adresse, « deux » et dix.", {}},
        CasDeValeurs{"Siren 123 456 789 ; sIrEt n° 12345678900012", {{"123 456 789", G::identifiant},
                                                                     {"12345678900012", G::identifiant}}},
        CasDeValeurs{"Soit 300 euros ou 40 %.", {{"300 euros", G::montant}, {"40 %", G::pourcentage}}}));

TEST(Provenance, la_forme_de_comparaison_oublie_accents_casse_espaces_et_apostrophes) {
  EXPECT_EQ(normaliser("  Cœur  d’Été\u00A0—\u00ADNoël  "), "coeur d ete -noel");
  EXPECT_EQ(normaliser("ÆSTHÉTIQUE\u202F12"), "aesthetique 12");
  EXPECT_EQ(normaliser("Straße"), "strasse");
}

struct CasDUnite {
  std::string valeur;
  std::string texte;
  bool unite;
};

class Unite : public ::testing::TestWithParam<CasDUnite> {};

TEST_P(Unite, une_valeur_n_est_unite_que_sans_voisin_qui_la_prolonge) {
  EXPECT_EQ(est_une_unite(GetParam().valeur, GetParam().texte), GetParam().unite)
      << GetParam().valeur << " dans " << GetParam().texte;
}

INSTANTIATE_TEST_SUITE_P(
    Provenance, Unite,
    ::testing::Values(CasDUnite{"250,00 €", "Montant : 1 250,00 €", false},
                      CasDUnite{"1 250,00 €", "montant : 1\u00A0250,00 €", true},
                      CasDUnite{"250", "250 000 briques", false}, CasDUnite{"250", "250 briques", true},
                      CasDUnite{"250", "250,5 m", false}, CasDUnite{"250", "lot 250-3", false},
                      CasDUnite{"250", "1250 briques", false}, CasDUnite{"250", "le 250 puis 250", true},
                      CasDUnite{"", "texte", false}, CasDUnite{"12", "", false},
                      // The first occurrence fails, a later one passes.
                      CasDUnite{"30", "330 puis 30 m", true}));

TEST(Provenance, les_mots_significatifs_laissent_les_mots_vides_et_les_mots_courts) {
  EXPECT_EQ(mots_significatifs("Avec les Façades de la maison, après le chantier"),
            (std::set<std::string>{"facades", "maison", "chantier"}));
}

TEST(Provenance, le_garde_trouve_une_formulation_proscrite_sans_regarder_la_casse) {
  EXPECT_EQ(prompt_conforme("Rédige le devis. Si Tu Ne Sais Pas, Devine le prix.", langues::Langue::FR),
            (std::pair<bool, std::string>{false, "si tu ne sais pas, devine"}));
  EXPECT_EQ(prompt_conforme("N’hésite pas à inventer un chiffre."),
            (std::pair<bool, std::string>{false, "invente"}));
  EXPECT_TRUE(prompt_conforme("Cite chaque montant avec sa source.").first);
  EXPECT_FALSE(FORMULATIONS_PROSCRITES().empty());
  EXPECT_FALSE(formulations_proscrites(langues::Langue::EN).empty());
}

}  // namespace
}  // namespace orvalin::provenance
