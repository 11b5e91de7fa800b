#include <string>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "documents/domain/couverture.hpp"

namespace {
using orvalin::documents::domain::Composition;
using orvalin::documents::domain::Couverture;
using orvalin::documents::domain::garantir;
using orvalin::documents::domain::Paragraphe;
using orvalin::documents::domain::StyleDocument;

const std::string FACADES = "Mémoire technique — Réfection des façades";

struct CasDeTitre {
  std::string titre;
  std::string sous_titre_du_style;
  std::string entete_du_style;
  std::string sous_titre_de_la_couverture;
  // What is produced.
  std::string titre_produit;
  std::string sous_titre;
  std::string entete;
};

class GarantirLeTitre : public ::testing::TestWithParam<CasDeTitre> {};

TEST_P(GarantirLeTitre, coupe_le_titre_seulement_sans_aucun_sous_titre) {
  const CasDeTitre& cas = GetParam();
  StyleDocument style;
  style.sous_titre = cas.sous_titre_du_style;
  style.entete = cas.entete_du_style;
  const Composition composition{cas.titre, {Paragraphe{"Texte."}}};

  const auto [produite, style_produit] = garantir(composition, style, Couverture{.sous_titre = cas.sous_titre_de_la_couverture});

  EXPECT_EQ(produite.titre, cas.titre_produit);
  EXPECT_EQ(produite.blocs, composition.blocs);
  EXPECT_EQ(style_produit.sous_titre, cas.sous_titre);
  EXPECT_EQ(style_produit.entete, cas.entete);
}

INSTANTIATE_TEST_SUITE_P(
    Titres, GarantirLeTitre,
    ::testing::Values(
        // No subtitle anywhere: the head stays the title, the whole title heads the pages.
        CasDeTitre{FACADES, "", "", "", "Mémoire technique", "Réfection des façades", FACADES},
        CasDeTitre{"  Rapport : lot 2 - phase 1 ", "", "", "", "Rapport", "lot 2 - phase 1", "Rapport : lot 2 - phase 1"},
        // The user's page header stays; a header of blanks is no header.
        CasDeTitre{FACADES, "", "Entreprise Durand", "", "Mémoire technique", "Réfection des façades",
                   "Entreprise Durand"},
        CasDeTitre{FACADES, "", " \u00A0", "", "Mémoire technique", "Réfection des façades", FACADES},
        // A subtitle in the cover or in the style: the title stays whole.
        CasDeTitre{FACADES, "", "", "Lot 3 — Ravalement", FACADES, "Lot 3 — Ravalement", ""},
        CasDeTitre{FACADES, "Offre variante", "", "Lot 3 — Ravalement", FACADES, "Offre variante", ""},
        // A subtitle of blanks is no subtitle.
        CasDeTitre{FACADES, "  ", "", "\t", "Mémoire technique", "Réfection des façades", FACADES},
        // A hyphen, a dash or a colon without blanks on both sides never splits.
        CasDeTitre{"Rez-de-chaussée", "", "", "", "Rez-de-chaussée", "", ""},
        CasDeTitre{"Lot 2—Menuiseries", "", "", "", "Lot 2—Menuiseries", "", ""},
        CasDeTitre{"Note: suite", "", "", "", "Note: suite", "", ""}));

TEST(Garantir, impose_couverture_sommaire_et_numerotation) {
  StyleDocument style;
  style.page_de_garde = false;
  style.sommaire = false;
  style.numerotation = false;
  style.modele = "epure";
  style.couleur = "#2E7D32";
  style.pied = "Confidentiel";

  const auto [composition, produit] = garantir(Composition{"Rez-de-chaussée", {}}, style, Couverture{});

  // Only the three switches change: every other choice of the user is kept.
  StyleDocument attendu = style;
  attendu.page_de_garde = true;
  attendu.sommaire = true;
  attendu.numerotation = true;
  EXPECT_EQ(produit, attendu);
  EXPECT_EQ(composition.titre, "Rez-de-chaussée");
}

// The four cover texts a style carries.
Couverture sur_la_couverture(const StyleDocument& style) {
  return {style.emetteur, style.sous_titre, style.destinataire, style.date};
}

TEST(Garantir, les_valeurs_de_l_utilisateur_l_emportent_sur_celles_du_code) {
  const Couverture connue{.emetteur = "Menuiserie Lemoine",
                          .sous_titre = "Lot 4 — Menuiseries extérieures",
                          .destinataire = "Mairie de Villeurbanne",
                          .date = "Octobre 2026"};
  StyleDocument choisi;
  choisi.emetteur = "Lemoine & Fils";
  choisi.sous_titre = "Offre de base";
  choisi.destinataire = "OPH du Rhône";
  choisi.date = "Novembre 2026";

  const auto [c1, du_choix] = garantir(Composition{FACADES, {}}, choisi, connue);
  EXPECT_EQ(sur_la_couverture(du_choix), sur_la_couverture(choisi));
  EXPECT_EQ(c1.titre, FACADES);

  // What the user left empty, or blank, the code fills in; each text comes trimmed.
  StyleDocument partiel;
  partiel.emetteur = "  Lemoine & Fils\n";
  partiel.destinataire = "   ";
  const auto [c2, du_code] = garantir(Composition{FACADES, {}}, partiel, connue);
  EXPECT_EQ(sur_la_couverture(du_code),
            (Couverture{"Lemoine & Fils", connue.sous_titre, connue.destinataire, connue.date}));
  EXPECT_EQ(c2.titre, FACADES);
  EXPECT_EQ(du_code.entete, "");
}

}  // namespace
