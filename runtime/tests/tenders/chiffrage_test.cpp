// The costing of a bill with the company's grid: units, header roles, cell
// numbers, the bill read from its rows, unit prices, line statuses and
// totals; then the quote record, its issuer and the text for the model.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tenders/tenders.hpp"

namespace orvalin::tenders {
namespace {

namespace ch = chiffrage;
using commun::Decimal;
using commun::Json;

// Checks the costing from its smallest pieces up to the finished quote. Units, header cells and
// cell numbers come first, then the bill read from rows, then `chiffrer`, whose result feeds both
// `devis_du_chiffrage` and `resume`. `grille_type` and `bordereau_type` form a matched pair shared
// by several tests, so a change to either moves expected statuses, notes and totals in all of
// them. Amounts are exact decimals built by `dec`, which dereferences the parse result unchecked
// and therefore needs a well-formed number.
Decimal dec(const char* texte) { return *Decimal::lire(texte); }

// Case, accents, outer spaces and dots do not count, and a misspelling such as `jounee` is a known
// synonym. `m` and `ml` stay distinct, which the costing test relies on when it expects a unit
// mismatch.
TEST(Chiffrage, les_unites_se_normalisent_par_leurs_synonymes) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"M²", "m2"},     {"m2", "m2"},         {" ML ", "ml"},      {"m.l.", "ml"},   {"Heures", "h"},
      {"Journée", "jour"}, {"jounee", "jour"}, {"U.", "u"},         {"Unité", "u"},   {"Élément", "elem"},
      {"Ens.", "ens"},  {"Forfait", "ft"},    {"M3", "m3"},        {"%", "%"},       {"m", "m"},
      {"KM", "km"}};
  for (const auto& [ecrit, attendu] : cas) EXPECT_EQ(ch::unite_normalisee(ecrit), attendu) << ecrit;
}

// `Prix total` contains the name of the price role and the longer name of the amount role; the
// longer one wins, so it is an amount. Names match on whole words, which is why `Prixunitaire` has
// no role.
TEST(Chiffrage, une_cellule_d_en_tete_prend_le_role_de_son_nom_le_plus_long) {
  using R = ch::Role;
  const std::vector<std::pair<std::string, std::optional<R>>> cas = {
      {"N°", R::code},
      {"Nº", R::code},  // the masculine ordinal reads "no"
      {"Réf.", std::nullopt},
      {"Repère", R::code},
      {"Désignation des ouvrages", R::designation},
      {"Nature des ouvrages", R::designation},
      {"U", R::unite},
      {"Unités", R::unite},
      {"Qté", R::quantite},
      {"Prix unitaire HT", R::prix},
      {"P.U.", R::prix},
      {"Prix", R::prix},
      {"Prix total", R::montant},
      {"PRIX TOTAL HT", R::montant},
      {"Montant", R::montant},
      {"Total", R::montant},
      {"Observations", std::nullopt},
      {"Prixunitaire", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [cellule, role] : cas) EXPECT_EQ(ch::role_de(cellule), role) << cellule;
}

// The whole cell has to be a number once its spaces are dropped: `12 m2` gives nothing rather than
// 12. The narrow and the ordinary no-break space are accepted as thousands separators, like the
// plain space.
TEST(Chiffrage, un_nombre_de_cellule_accepte_espaces_et_virgule) {
  const std::vector<std::pair<std::string, std::optional<Decimal>>> cas = {
      {"1 234,5", dec("1234.5")},
      {"1\u202F234,5", dec("1234.5")},
      {"1\u00A0234,5", dec("1234.5")},
      {"12", dec("12")},
      {"1.1", dec("1.1")},
      {"-3,25", dec("-3.25")},
      {"environ 12", std::nullopt},
      {"12 m2", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt}};
  for (const auto& [cellule, attendu] : cas) EXPECT_EQ(ch::nombre_de_cellule(cellule), attendu) << cellule;
}

// Numbers the rows consecutively from `premiere`, as a spreadsheet does, so the row expected for
// the list at index 5 is 6.
std::vector<ch::RangeeLue> rangees(const std::vector<std::vector<std::string>>& lignes, int premiere = 1) {
  std::vector<ch::RangeeLue> sortie;
  for (std::size_t i = 0; i < lignes.size(); ++i) sortie.push_back({premiere + static_cast<int>(i), lignes[i]});
  return sortie;
}

// Row 4 is the header. Row 5 has a code but no unit, so it is a section heading; row 8 has a blank
// code and is dropped; rows 9 and 10 are totals. Rows 6 and 7 remain as priced lines.
TEST(Chiffrage, le_bordereau_se_lit_sous_son_en_tete_jusqu_au_dernier_total) {
  const auto b = ch::bordereau_depuis(
      "BPU", rangees({{"Lot 02 — Plâtrerie"},
                      {"", "DCE mars 2026"},
                      {"Marché de la mairie"},
                      {"Nº", "Désignation", "U", "Quantité", "Prix unitaire", "Prix total"},
                      {"1", "Cloisons"},
                      {"1.1", " Cloison 72/48 ", "M²", "1 234,5"},
                      {"1.2", "", "ml", "environ 12"},
                      {"  ", "Note sans code", "u"},
                      {"", "TOTAL HT"},
                      {"", "TOTAL TTC"}}));
  EXPECT_EQ(b.feuille, "BPU");
  // The title joins the texts found above the header. Row 2, whose first cell is empty, does not
  // contribute.
  EXPECT_EQ(b.titre, "Lot 02 — Plâtrerie — Marché de la mairie");
  // Columns count from 1: `Prix unitaire` is the fifth header cell and `Prix total` the sixth.
  EXPECT_EQ(b.colonne_prix, 5);
  EXPECT_EQ(b.colonne_montant, 6);
  // Of the two total rows, 9 and 10, the last one is kept.
  EXPECT_EQ(b.rangee_total, 10);
  ASSERT_EQ(b.lignes.size(), 2u);
  EXPECT_EQ(b.lignes[0].code, "1.1");
  EXPECT_EQ(b.lignes[0].designation, "Cloison 72/48");
  // The unit stays as the bill writes it; normalising is left to the comparison with the grid, so
  // the quote can show the original.
  EXPECT_EQ(b.lignes[0].unite, "M²");
  EXPECT_EQ(b.lignes[0].quantite, dec("1234.5"));
  EXPECT_EQ(b.lignes[0].rangee, 6);
  // `environ 12` is not a number, so the quantity is absent, but the line itself stays in the
  // bill.
  EXPECT_EQ(b.lignes[1].quantite, std::nullopt);
  EXPECT_EQ(b.lignes[1].rangee, 7);

  // Prix unitaire and Montant: the amounts go to Montant; without a
  // quantity column no line has a quantity.
  const auto m = ch::bordereau_depuis("F", rangees({{"Code", "Libellé", "Unité", "Montant", "Prix unitaire"},
                                                    {"A", "Dépose", "ens"}}));
  // Roles follow the header names and not their usual order: here the amount column stands before
  // the price column.
  EXPECT_EQ(m.colonne_prix, 5);
  EXPECT_EQ(m.colonne_montant, 4);
  // Without a total row the field is empty, so code using it has to test it first.
  EXPECT_EQ(m.rangee_total, std::nullopt);
  EXPECT_EQ(m.lignes.at(0).quantite, std::nullopt);
}

TEST(Chiffrage, un_bordereau_sans_en_tete_dans_40_rangees_ou_sans_ligne_est_illisible) {
  const std::vector<std::string> entete = {"N°", "Désignation", "U"};
  const std::vector<std::string> ligne = {"1", "Enduit", "m2"};
  // Row 40 is still searched; row 41 is not.
  EXPECT_EQ(ch::bordereau_depuis("F", {{40, entete}, {41, ligne}}).lignes.size(), 1u);
  try {
    // The header is the second element of the list but carries row number 41: the limit applies to
    // sheet row numbers, not to the number of rows received.
    ch::bordereau_depuis("F", {{1, {"Titre"}}, {41, entete}, {42, ligne}});
    FAIL() << "en-tête trouvé en rangée 41";
  } catch (const ch::BordereauIllisible& e) {
    EXPECT_STREQ(e.what(),
                 "en-tête du bordereau introuvable : il faut des colonnes N° / Désignation / Unité (et Quantité, Prix)");
  }
  try {
    // The header is found, but a code without a unit is a heading and a total is no line, so
    // nothing is left to price and the bill is refused.
    ch::bordereau_depuis("F", {{1, entete}, {2, {"1", "Titre de section"}}, {3, {"", "TOTAL"}}});
    FAIL() << "bordereau sans ligne de prix accepté";
  } catch (const ch::BordereauIllisible& e) {
    EXPECT_STREQ(e.what(), "aucune ligne de prix sous l'en-tête du bordereau");
  }
}

TEST(Chiffrage, le_prix_unitaire_vient_du_prix_ou_du_debourse_arrondi_une_fois) {
  ch::Grille g{.nom = "g"};
  g.taux_horaire_ht = dec("40");
  g.coefficient = dec("1.25");
  const ch::ArticleDeGrille pose{.code = "P", .unite = "m2", .temps_h = dec("0.5"), .fournitures_ht = dec("3.20")};
  // 0.5 h at 40 is 20, plus 3.20 of supplies is 23.20, times 1.25 is 29.00.
  EXPECT_EQ(ch::prix_unitaire(g, pose), dec("29.00"));
  const ch::ArticleDeGrille vendu{.code = "V", .unite = "u", .prix_ht = dec("100.005"), .temps_h = dec("3")};
  // A set price wins over the time: 3 h would have given 150.00. It is still rounded to the cent,
  // so 100.005 becomes 100.01.
  EXPECT_EQ(ch::prix_unitaire(g, vendu), dec("100.01"));
  const ch::ArticleDeGrille sans{.code = "S", .unite = "u"};
  EXPECT_EQ(ch::prix_unitaire(g, sans), std::nullopt);
  // The selling rate is the hourly rate times the coefficient, 40 × 1.25.
  EXPECT_EQ(ch::taux_horaire_de_vente(g), dec("50.00"));
  g.taux_horaire_ht.reset();
  // An article costed by time has no price without an hourly rate; it is not priced on its
  // supplies alone.
  EXPECT_EQ(ch::prix_unitaire(g, pose), std::nullopt);
  EXPECT_EQ(ch::taux_horaire_de_vente(g), std::nullopt);
  EXPECT_EQ(ch::au_centime(dec("100.005")), dec("100.01"));
  // Halves round away from zero on both sides, so a negative amount mirrors the positive one.
  EXPECT_EQ(ch::au_centime(dec("-100.005")), dec("-100.01"));
  EXPECT_EQ(ch::au_centime(dec("0.004")), dec("0"));
}

// One article for each way of being priced or not: by time and supplies, at a set price, by rate,
// by rate without a value, and with nothing at all. The VAT rate is left at its default, which the
// totals below show to be 20 %.
ch::Grille grille_type() {
  ch::Grille g{.nom = "Grille plâtrerie"};
  g.taux_horaire_ht = dec("40");
  g.coefficient = dec("1.25");
  g.articles = {{.code = "CL72", .libelle = "Cloison", .unite = "m2", .temps_h = dec("0.5"), .fournitures_ht = dec("3.20")},
                {.code = "BD", .unite = "m", .prix_ht = dec("4")},
                {.code = "PV5", .unite = "%", .taux_pct = dec("5")},
                {.code = "PV", .unite = "%"},
                {.code = "X", .unite = "u"},
                {.code = "1.9", .unite = "u", .prix_ht = dec("1")}};
  // Maps bill codes to article codes. 1.7 and 1.9 have no entry, and 1.8 points to an article that
  // the grid does not hold; all three must end up as missing.
  g.correspondances = {{"1.1", "CL72"}, {"1.2", "BD"}, {"1.3", "PV5"}, {"1.4", "PV"},
                       {"1.5", "X"},    {"1.6", "CL72"}, {"1.8", "ABSENT"}};
  return g;
}

ch::Bordereau bordereau_type() {
  ch::Bordereau b{.feuille = "BPU", .lignes = {}};
  b.colonne_prix = 5;
  b.colonne_montant = 6;
  b.rangee_total = 20;
  b.lignes = {{.code = "1.1", .designation = "Cloison", .unite = "M²", .quantite = dec("12.5"), .rangee = 5},
              {.code = "1.2", .designation = "Bande", .unite = "ml", .quantite = dec("3"), .rangee = 6},
              {.code = "1.3", .designation = "Plus-value", .unite = "%", .rangee = 7},
              {.code = "1.4", .designation = "Plus-value hauteur", .unite = "%", .rangee = 8},
              {.code = "1.5", .designation = "Trappe", .unite = "u", .quantite = dec("2"), .rangee = 9},
              {.code = "1.6", .designation = "Cloison sans métré", .unite = "m2", .rangee = 10},
              {.code = "1.7", .designation = "Faux plafond", .unite = "m2", .quantite = dec("1"), .rangee = 11},
              {.code = "1.9", .designation = "Porte", .unite = "u", .quantite = dec("1"), .rangee = 12},
              {.code = "1.8", .designation = "Joint", .unite = "%", .rangee = 13}};
  return b;
}

TEST(Chiffrage, chaque_ligne_prend_son_statut_et_son_motif) {
  const ch::Chiffrage c = ch::chiffrer(bordereau_type(), grille_type());
  ASSERT_EQ(c.lignes.size(), 9u);
  using S = ch::Statut;
  // An empty optional is an expectation too: the costed line must then leave that field unset.
  struct Attendu {
    S statut;
    std::optional<std::string> article;
    std::optional<Decimal> prix, taux, montant;
    std::string motif;
  };
  // The first amount is 12.5 × 29.00 = 362.50. An article found but unusable is still reported, as
  // BD for 1.2, while a missing entry and a dangling one both leave it empty. With no article
  // found, the bill's own unit decides the status: `%` asks for a rate, other units for a price.
  const std::vector<Attendu> attendus = {
      {S::chiffree, "CL72", dec("29.00"), {}, dec("362.50"), ""},
      {S::prix_a_fournir, "BD", {}, {}, {}, "unité différente : « ml » au DCE, « m » à la grille (BD)"},
      {S::taux, "PV5", {}, dec("5"), {}, ""},
      {S::taux_a_fournir, "PV", {}, {}, {}, "taux absent de l'article"},
      {S::prix_a_fournir, "X", {}, {}, {}, "article sans prix ni déboursé"},
      {S::sans_quantite, "CL72", dec("29.00"), {}, {}, "quantité non donnée par le DCE"},
      {S::prix_a_fournir, {}, {}, {}, {}, "absent de la grille de prix de l'entreprise"},
      // An article bearing the bill's very code is not found without an entry.
      {S::prix_a_fournir, {}, {}, {}, {}, "absent de la grille de prix de l'entreprise"},
      {S::taux_a_fournir, {}, {}, {}, {}, "absent de la grille de prix de l'entreprise"}};
  for (std::size_t i = 0; i < attendus.size(); ++i) {
    const auto& l = c.lignes[i];
    const auto& a = attendus[i];
    // Costed lines keep the order of the bill, one for one, which lets the expectations be matched
    // by index.
    EXPECT_EQ(l.ligne.code, bordereau_type().lignes[i].code);
    EXPECT_EQ(l.statut, a.statut) << l.ligne.code;
    EXPECT_EQ(l.article, a.article) << l.ligne.code;
    EXPECT_EQ(l.prix_unitaire, a.prix) << l.ligne.code;
    EXPECT_EQ(l.taux_pct, a.taux) << l.ligne.code;
    EXPECT_EQ(l.montant, a.montant) << l.ligne.code;
    EXPECT_EQ(l.motif, a.motif) << l.ligne.code;
  }
  EXPECT_EQ(c.total_ht, dec("362.50"));
  EXPECT_EQ(c.tva, dec("72.50"));
  EXPECT_EQ(c.total_ttc, dec("435.00"));
  std::vector<std::string> manquants;
  for (const auto* l : ch::a_fournir(c)) manquants.push_back(l->ligne.code);
  EXPECT_EQ(manquants, (std::vector<std::string>{"1.2", "1.4", "1.5", "1.7", "1.9", "1.8"}));
}

// Rounding VAT on each line would let cents pile up: the tax is taken from the total already
// rounded, then rounded once itself.
TEST(Chiffrage, la_tva_se_calcule_une_fois_sur_le_total) {
  ch::Grille g{.nom = "g"};
  g.articles = {{.code = "A", .unite = "u", .prix_ht = dec("0.03")}};
  g.correspondances = {{"1", "A"}, {"2", "A"}};
  ch::Bordereau b{.feuille = "F", .lignes = {{.code = "1", .unite = "u", .quantite = dec("1"), .rangee = 2},
                                             {.code = "2", .unite = "u", .quantite = dec("1"), .rangee = 3}}};
  // Per line the VAT would be 0.01 + 0.01; on the total of 0.06 it is 0.01.
  auto c = ch::chiffrer(b, g);
  EXPECT_EQ(c.total_ht, dec("0.06"));
  EXPECT_EQ(c.tva, dec("0.01"));
  EXPECT_EQ(c.total_ttc, dec("0.07"));
  b.lignes.pop_back();
  // 1.6666 × 0.03 is 0.049998, so the line amount is rounded to 0.05 before VAT is taken: 20 % of
  // it is 0.01.
  b.lignes[0].quantite = dec("1.6666");
  c = ch::chiffrer(b, g);
  EXPECT_EQ(c.total_ht, dec("0.05"));
  EXPECT_EQ(c.tva, dec("0.01"));
  // A rate of zero is a real rate and must not fall back to the default 20 %.
  g.taux_tva = Decimal(0);
  EXPECT_EQ(ch::chiffrer(b, g).tva, Decimal(0));
}

// The name must start with `grille-de-prix` and end with `.toml`, whatever the case; anything may
// stand between the two.
TEST(Chiffrage, une_piece_est_la_grille_par_son_nom) {
  EXPECT_TRUE(ch::est_une_grille("grille-de-prix.toml"));
  EXPECT_TRUE(ch::est_une_grille("Grille-De-Prix 2026.TOML"));
  EXPECT_FALSE(ch::est_une_grille("ma-grille-de-prix.toml"));
  EXPECT_FALSE(ch::est_une_grille("grille-de-prix.toml.bak"));
  EXPECT_FALSE(ch::est_une_grille("grille de prix.toml"));
}

// --- The quote record, its issuer and the text for the model ------------------------

TEST(DevisDuChiffrage, l_emetteur_vient_de_l_identite_et_de_la_premiere_decennale) {
  // The address is a number and not a text, so it must read as empty. The insurance list puts a
  // liability policy first and two ten-year policies after it, to show which one is picked.
  const Json profil = {
      {"identite",
       {{"raison_sociale", " Plâtrerie Martin "}, {"forme_juridique", "SARL"}, {"adresse", 12}, {"siret", "123 456 789 00012"}}},
      {"assurances", Json::array({{{"nature", "Responsabilité civile"}, {"assureur", "MAAF"}},
                                  {{"nature", "Garantie DÉCENNALE"}, {"assureur", "SMABTP"}, {"validite", "2026-12-31"}},
                                  {{"nature", "decennale"}, {"assureur", "Autre"}}})}};
  const auto e = ch::emetteur_du_profil(profil);
  EXPECT_EQ(e.raison_sociale, "Plâtrerie Martin");
  EXPECT_EQ(e.forme_juridique, "SARL");
  EXPECT_EQ(e.adresse, "");
  EXPECT_EQ(e.siret, "123 456 789 00012");
  // The nature is matched without case or accents and inside a longer text. The first match wins,
  // so `Autre` is ignored.
  EXPECT_EQ(e.assurance_decennale, "Garantie DÉCENNALE — SMABTP — valide jusqu'au 2026-12-31");

  // Missing parts bring no dash with them: a policy with just its nature gives that word alone.
  EXPECT_EQ(ch::emetteur_du_profil({{"assurances", Json::array({{{"nature", "Décennale"}}})}}).assurance_decennale,
            "Décennale");
  const auto vide = ch::emetteur_du_profil(Json::object());
  EXPECT_EQ(vide.raison_sociale, "");
  EXPECT_EQ(vide.assurance_decennale, "");
  // A profile that is not an object yields empty fields instead of an exception.
  EXPECT_EQ(ch::emetteur_du_profil(Json("pas un objet")).siret, "");
}

TEST(DevisDuChiffrage, le_devis_reprend_lignes_notes_totaux_et_se_numerote_au_jour) {
  auto grille = grille_type();
  // Adds a rate with a decimal part, so the notes below can show it written with a comma, as `+2,5
  // %`.
  grille.articles.push_back({.code = "PV25", .unite = "%", .taux_pct = dec("2.5")});
  grille.correspondances["1.10"] = "PV25";
  grille.validite_jours = 90;
  grille.conditions_de_paiement = "30 jours fin de mois";
  grille.fictive = true;
  auto bordereau = bordereau_type();
  bordereau.lignes.push_back({.code = "1.10", .designation = "Hauteur", .unite = "%", .rangee = 14});
  const auto c = ch::chiffrer(bordereau, grille);
  const documents::Emetteur emetteur{.raison_sociale = "Plâtrerie Martin"};
  using namespace std::chrono;
  // No number is given, so one is built from the day: 3 March 2026 gives `D-20260303`. Two quotes
  // of the same day would get the same number unless the caller passes one.
  const auto d = ch::devis_du_chiffrage(c, emetteur,
                                        {.client = "Mairie de Rennes",
                                         .objet = "Lot 02",
                                         .lieu = "Rennes",
                                         .jour = year(2026) / March / 3,
                                         .source = "BPU lot 02.xlsx"});
  EXPECT_EQ(d.numero, "D-20260303");
  EXPECT_EQ(d.date, "2026-03-03");
  EXPECT_EQ(d.validite_jours, 90);
  EXPECT_EQ(d.emetteur.raison_sociale, "Plâtrerie Martin");
  EXPECT_EQ(d.client, "Mairie de Rennes");
  EXPECT_EQ(d.objet, "Lot 02");
  EXPECT_EQ(d.lieu, "Rennes");
  EXPECT_EQ(d.source, "BPU lot 02.xlsx");
  EXPECT_EQ(d.taux_tva, Decimal(20));
  // The quote shows the selling rate, 40 × 1.25, and not the grid's own 40.
  EXPECT_EQ(d.taux_horaire_ht, dec("50.00"));
  EXPECT_EQ(d.conditions_de_paiement, "30 jours fin de mois");
  EXPECT_TRUE(d.fictive);
  EXPECT_EQ(d.total_ht, c.total_ht);
  EXPECT_EQ(d.tva, c.tva);
  EXPECT_EQ(d.total_ttc, c.total_ttc);
  // Lines without a price stay in the quote; their note tells the reader what is missing.
  ASSERT_EQ(d.lignes.size(), 10u);
  EXPECT_EQ(d.lignes[0].code, "1.1");
  EXPECT_EQ(d.lignes[0].unite, "M²");
  EXPECT_EQ(d.lignes[0].quantite, dec("12.5"));
  EXPECT_EQ(d.lignes[0].prix_unitaire, dec("29.00"));
  EXPECT_EQ(d.lignes[0].montant, dec("362.50"));
  // The note depends on the status: empty for a priced line, the reason after a prefix for
  // something to supply, and the mention `hors total` for a rate or a missing quantity.
  const std::vector<std::string> notes = {"",
                                          "Prix à fournir : unité différente : « ml » au DCE, « m » à la grille (BD)",
                                          "+5 % (hors total)",
                                          "Taux à fournir : taux absent de l'article",
                                          "Prix à fournir : article sans prix ni déboursé",
                                          "quantité non donnée par le DCE (hors total)",
                                          "Prix à fournir : absent de la grille de prix de l'entreprise",
                                          "Prix à fournir : absent de la grille de prix de l'entreprise",
                                          "Taux à fournir : absent de la grille de prix de l'entreprise",
                                          "+2,5 % (hors total)"};
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(d.lignes[i].note, notes[i]) << i;

  // A number given by the caller replaces the one built from the date.
  const auto numerote = ch::devis_du_chiffrage(c, emetteur, {.numero = "D-2026-014", .jour = year(2026) / March / 3});
  EXPECT_EQ(numerote.numero, "D-2026-014");
}

TEST(DevisDuChiffrage, le_resume_donne_fichiers_decomptes_totaux_et_prix_a_demander) {
  auto grille = grille_type();
  grille.fictive = true;
  // 5.5 % of 362.50 is 19.9375, rounded to 19.94, which makes 382.44 with tax. The rate is printed
  // with a dot while amounts take a comma.
  grille.taux_tva = dec("5.5");
  auto bordereau = bordereau_type();
  bordereau.lignes[6].designation = std::string(70, 'x') + "é";
  const auto c = ch::chiffrer(bordereau, grille);
  // The four counts add up to the lines of the bill, 1 + 1 + 1 + 6 = 9. The missing prices follow
  // in bill order, each with its reason.
  const std::string attendu =
      "GRILLE D'ESSAI FICTIVE : ce devis n'est pas une offre réelle.\n"
      "Devis : /d/Devis - BPU.pdf ; Word : /d/Devis - BPU.docx ; bordereau rempli : /d/Devis - BPU.xlsx.\n"
      "9 lignes : 1 chiffrées depuis la grille, 1 taux reportés hors total, 1 sans quantité, 6 à fournir.\n"
      "Total HT 362,50 € ; TVA 5.5 % 19,94 € ; total TTC 382,44 € (calculés par le code : à "
      "recopier tels quels).\n"
      "Prix à demander à l'utilisateur : 1.2 Bande (unité différente : « ml » au DCE, « m » à la grille (BD)) ; "
      "1.4 Plus-value hauteur (taux absent de l'article) ; 1.5 Trappe (article sans prix ni déboursé) ; 1.7 " +
      std::string(60, 'x') +
      " (absent de la grille de prix de l'entreprise) ; 1.9 Porte (absent de la grille de prix de l'entreprise) ; "
      "1.8 Joint (absent de la grille de prix de l'entreprise)";
  EXPECT_EQ(ch::resume(c, "/d/Devis - BPU.pdf", "/d/Devis - BPU.docx", "/d/Devis - BPU.xlsx"), attendu);

  // A real grid, nothing to supply: neither the warning nor the request.
  ch::Grille reelle{.nom = "r"};
  reelle.articles = {{.code = "A", .unite = "u", .prix_ht = dec("1234.5")}};
  reelle.correspondances = {{"1", "A"}};
  // The unit `U` matches the grid's `u` through normalisation. 2 × 1234.50 is 2469.00, its VAT
  // 493.80 and the sum 2962.80, with a narrow no-break space between the thousands.
  const auto simple =
      ch::chiffrer({.feuille = "F", .lignes = {{.code = "1", .unite = "U", .quantite = dec("2"), .rangee = 2}}}, reelle);
  EXPECT_EQ(ch::resume(simple, "a.pdf", "a.docx", "a.xlsx"),
            "Devis : a.pdf ; Word : a.docx ; bordereau rempli : a.xlsx.\n"
            "1 lignes : 1 chiffrées depuis la grille, 0 taux reportés hors total, 0 sans quantité, 0 à fournir.\n"
            "Total HT 2\u202F469,00 € ; TVA 20 % 493,80 € ; total TTC 2\u202F962,80 € (calculés par le "
            "code : à recopier tels quels).");
}

}  // namespace
}  // namespace orvalin::tenders
