// The quote: its number forms and the composition of its mentions.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "commun/decimal.hpp"
#include "documents/adapters/production_du_devis.hpp"
#include "documents/documents.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

namespace d = orvalin::documents::domain;
using orvalin::commun::Decimal;
using orvalin::documents::A_COMPLETER;
using orvalin::documents::compact;
using orvalin::documents::composition_du_devis;
using orvalin::documents::Devis;
using orvalin::documents::euros;
using orvalin::documents::LigneDeDevis;
using orvalin::documents::nombre;

// U+202F, the narrow no-break space that groups thousands. It takes three bytes in UTF-8, which
// sans_espaces relies on when skipping it.
const std::string FINE = "\u202F";

// Dereferences the parse result directly, so it is meant for literals known to be valid. Exponent
// forms such as "1e3" are accepted.
Decimal dec(const char* texte) { return *Decimal::lire(texte); }

// --- Number forms ------------------------------------------------------------------

struct CasDeForme {
  const char* valeur;
  std::optional<int> decimales;  // compact only
  std::string attendu;
};

// Ties go to the even last digit: 0.125 gives 0,12 while 0.135 gives 0,14. The sign is settled
// after rounding, which is why -0.001 loses its minus while -0.125 keeps it.
TEST(FormesDuDevis, euros_groupe_par_fines_insecables_et_arrondit_au_pair) {
  const std::vector<CasDeForme> cas{
      {"12345.5", {}, "12" + FINE + "345,50 €"},
      {"46469.5", {}, "46" + FINE + "469,50 €"},
      {"1234567.891", {}, "1" + FINE + "234" + FINE + "567,89 €"},
      {"-1234.5", {}, "-1" + FINE + "234,50 €"},
      {"999", {}, "999,00 €"},
      {"0", {}, "0,00 €"},
      {"0.125", {}, "0,12 €"},
      {"0.135", {}, "0,14 €"},
      {"-0.125", {}, "-0,12 €"},
      {"-0.001", {}, "0,00 €"},  // no "-0,00 €"
  };
  for (const auto& c : cas) EXPECT_EQ(euros(dec(c.valeur)), c.attendu) << c.valeur;
}

// With a number of decimals the result is padded or rounded to exactly that many; without one,
// trailing zeros of the fraction go, but those of the integer part stay (2.50 gives 2,5 and 1000
// stays 1000). The pair 1.5 and 2.5, both giving 2, shows the rounding to even.
TEST(FormesDuDevis, compact_sans_aucun_separateur) {
  const std::vector<CasDeForme> cas{
      {"12345.5", 2, "12345,50"}, {"2.50", {}, "2,5"},  {"1000", {}, "1000"},    {"1e3", {}, "1000"},
      {"18.5", 2, "18,50"},       {"46.25", 2, "46,25"}, {"0.125", 2, "0,12"},   {"0.375", 2, "0,38"},
      {"2.0", {}, "2"},           {"-3.10", {}, "-3,1"}, {"1234567", 0, "1234567"}, {"0.000", {}, "0"},
      {"1.5", 0, "2"},            {"2.5", 0, "2"},
  };
  for (const auto& c : cas) {
    const std::string ecrit = compact(dec(c.valeur), c.decimales);
    EXPECT_EQ(ecrit, c.attendu) << c.valeur;
    EXPECT_EQ(ecrit.find(' '), std::string::npos) << c.valeur;
    EXPECT_EQ(ecrit.find(FINE), std::string::npos) << c.valeur;
  }
}

// Joins the trimming of compact to the grouping of euros: -12345.60 loses its last zero and gains
// a narrow space after the 12. An exponent is written out before grouping, so 1e6 becomes a one
// with two groups of zeros.
TEST(FormesDuDevis, nombre_au_plus_court_groupe_et_signe) {
  const std::vector<CasDeForme> cas{
      {"3.750", {}, "3,75"},  {"1500", {}, "1" + FINE + "500"}, {"20.0", {}, "20"},
      {"5.5", {}, "5,5"},     {"-12345.60", {}, "-12" + FINE + "345,6"}, {"0.0", {}, "0"},
      {"1e6", {}, "1" + FINE + "000" + FINE + "000"}, {"150", {}, "150"},
  };
  for (const auto& c : cas) EXPECT_EQ(nombre(dec(c.valeur)), c.attendu) << c.valeur;
}

// --- Composition -------------------------------------------------------------------

Devis devis_type() {
  // The complete quote that the tests below start from, each changing only the fields it is about.
  // Its totals agree: 46.25 + 46423.25 = 46469.5, 20 % of that is 9293.9, and together they make
  // 55763.4. Expected strings in several tests come from these figures, so change them together.
  Devis devis;
  devis.numero = "D-2026-014";
  devis.date = "2026-11-05";
  devis.validite_jours = 30;
  devis.emetteur = {.raison_sociale = "Maçonnerie Vidal",
                    .forme_juridique = "SARL",
                    .adresse = "4 rue des Tanneurs, 31000 Toulouse",
                    .siret = "812 345 678 00021",
                    .assurance_decennale = "RC décennale n° 55-12, valable jusqu'au 31/12/2027"};
  devis.client = "Mairie de Blagnac";
  devis.lieu = "École Jean-Jaurès";
  devis.objet = "Reprise de façade";
  devis.lignes = {
      {.code = "1.1", .designation = "Échafaudage", .unite = "m²", .quantite = dec("2.50"),
       .prix_unitaire = dec("18.5"), .montant = dec("46.25")},
      {.code = "1.2", .designation = "Enduit", .unite = "m²", .quantite = dec("1000"),
       .prix_unitaire = dec("46.4235"), .montant = dec("46423.25")},
  };
  devis.taux_tva = dec("20.0");
  devis.total_ht = dec("46469.5");
  devis.tva = dec("9293.9");
  devis.total_ttc = dec("55763.4");
  devis.taux_horaire_ht = dec("45");
  devis.conditions_de_paiement = "30 % à la commande, solde à réception";
  devis.frais_de_deplacement = "inclus";
  return devis;
}

// Searches for the first block of fields instead of taking block 0, because a fictive price grid
// puts a warning box ahead of it. The reference points into the composition, which must outlive
// it. Without such a block the exception fails the running test.
const d::Champs& champs(const d::Composition& c) {
  for (const auto& bloc : c.blocs)
    if (const auto* ch = std::get_if<d::Champs>(&bloc)) return *ch;
  throw std::runtime_error("pas de champs");
}

std::string champ(const d::Composition& c, const std::string& libelle) {
  for (const auto& [l, v] : champs(c).paires)
    if (l == libelle) return v;
  // A non-fatal failure, since the ASSERT macros can't be used in a function that returns a value.
  // The caller then goes on with an empty string.
  ADD_FAILURE() << "champ absent : " << libelle;
  return {};
}

// Pointers into the composition, in block order: the price lines come first and the summary
// second. They are valid only as long as the composition lives.
std::vector<const d::Tableau*> tableaux(const d::Composition& c) {
  std::vector<const d::Tableau*> t;
  for (const auto& bloc : c.blocs)
    if (const auto* tab = std::get_if<d::Tableau>(&bloc)) t.push_back(tab);
  return t;
}

std::vector<const d::Encadre*> encadres(const d::Composition& c) {
  std::vector<const d::Encadre*> e;
  for (const auto& bloc : c.blocs)
    if (const auto* enc = std::get_if<d::Encadre>(&bloc)) e.push_back(enc);
  return e;
}

TEST(CompositionDuDevis, blocs_dans_l_ordre_des_mentions) {
  auto devis = devis_type();
  // The source adds the last list and the note on the second line adds the callout. Both are
  // needed to see every kind of block in the order expected below.
  devis.source = "bordereau.xlsx";
  devis.lignes[1].note = "Prix à fournir : pas dans la grille";
  const auto c = composition_du_devis(devis);
  std::vector<std::string> genres;
  for (const auto& bloc : c.blocs) genres.emplace_back(d::genre_de(bloc));
  EXPECT_EQ(genres, (std::vector<std::string>{"fields", "heading", "table", "table", "callout", "heading", "list",
                                              "list"}));
  std::vector<std::string> libelles;
  for (const auto& [l, v] : champs(c).paires) libelles.push_back(l);
  EXPECT_EQ(libelles, (std::vector<std::string>{"Entreprise", "Adresse", "SIRET", "Assurance décennale", "Client",
                                                "Lieu d'exécution", "Objet", "Devis n°", "Date",
                                                "Validité de l'offre"}));
  // The company name and its legal form are joined by a space into one field.
  EXPECT_EQ(champ(c, "Entreprise"), "Maçonnerie Vidal SARL");
  EXPECT_EQ(std::get<d::Titre>(c.blocs[1]).texte, "Détail des prix");
  EXPECT_EQ(std::get<d::Titre>(c.blocs[5]).texte, "Conditions");
  EXPECT_EQ(std::get<d::Liste>(c.blocs[7]).elements, std::vector<std::string>{"Bordereau chiffré : bordereau.xlsx."});
  EXPECT_EQ(c.titre, "Devis D-2026-014 — Reprise de façade");
}

TEST(CompositionDuDevis, mentions_manquantes_ou_fictives_restent_visibles) {
  struct Cas {
    std::string siret, date;
    std::optional<long long> validite;
    std::string siret_vu, date_vue, validite_vue;
  };
  const std::string manque(A_COMPLETER);
  // Text is trimmed before it is judged, so a SIRET of three spaces counts as missing. Fourteen
  // zeros, spaced or not, are shown but marked as fictitious. Only a real date in strict
  // year-month-day form is turned round: 30 February and the one-digit month in 2026-1-05 stay as
  // typed. A validity of zero, below zero or absent is missing; 1 is accepted and keeps the plural
  // "jours".
  const std::vector<Cas> cas{
      {"812 345 678 00021", "2026-11-05", 30, "812 345 678 00021", "05/11/2026", "30 jours à compter de sa date"},
      {"", "prochainement", 0, manque, "prochainement", manque},
      {"   ", "", std::nullopt, manque, manque, manque},
      {"000 000 000 00000", " 2026-02-30 ", -5, "000 000 000 00000 (fictif, invalide)", "2026-02-30", manque},
      {" 00000000000000 ", "2026-1-05", 1, "00000000000000 (fictif, invalide)", "2026-1-05",
       "1 jours à compter de sa date"},
  };
  for (const auto& k : cas) {
    auto devis = devis_type();
    devis.emetteur.siret = k.siret;
    devis.date = k.date;
    devis.validite_jours = k.validite;
    const auto c = composition_du_devis(devis);
    EXPECT_EQ(champ(c, "SIRET"), k.siret_vu) << k.siret;
    EXPECT_EQ(champ(c, "Date"), k.date_vue) << k.date;
    EXPECT_EQ(champ(c, "Validité de l'offre"), k.validite_vue);
  }
  // A default quote must show the marker in each field, the joined company name included, and its
  // title falls back to the bare word with no dangling dash.
  Devis vide;
  const auto c = composition_du_devis(vide);
  for (const auto& [libelle, valeur] : champs(c).paires) EXPECT_EQ(valeur, manque) << libelle;
  EXPECT_EQ(c.titre, "Devis");
}

TEST(CompositionDuDevis, lignes_et_recapitulatif_dans_leurs_formes) {
  auto devis = devis_type();
  // The quantity, price and amount are left out here. They must come out as empty cells, not as
  // zeros, and the note is appended to the designation after a dash.
  devis.lignes.push_back({.code = "2", .designation = "Plus-value", .unite = "%", .note = "+5 % (hors total)"});
  const auto c = composition_du_devis(devis);
  const auto t = tableaux(c);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]->colonnes, (std::vector<std::string>{"N°", "Désignation", "U.", "Qté", "PU HT €", "Montant HT €"}));
  // Line cells use the ungrouped forms: quantities are trimmed (2.50 gives 2,5), prices and
  // amounts have two decimals (46.4235 gives 46,42). Grouping and the euro sign appear only in the
  // summary table.
  EXPECT_EQ(t[0]->lignes, (std::vector<std::vector<std::string>>{
                              {"1.1", "Échafaudage", "m²", "2,5", "18,50", "46,25"},
                              {"1.2", "Enduit", "m²", "1000", "46,42", "46423,25"},
                              {"2", "Plus-value — +5 % (hors total)", "%", "", "", ""},
                          }));
  EXPECT_EQ(t[1]->colonnes, (std::vector<std::string>{"Récapitulatif", "Montant"}));
  EXPECT_EQ(t[1]->lignes, (std::vector<std::vector<std::string>>{
                              {"Total HT", "46" + FINE + "469,50 €"},
                              {"TVA 20 %", "9" + FINE + "293,90 €"},
                              {"Total TTC", "55" + FINE + "763,40 €"},
                          }));
  // A percentage line outside the total is no missing price.
  EXPECT_TRUE(encadres(c).empty());
  // Only the rate changes, and only its label is checked: the fraction is kept in 5,5 where 20.0
  // was shown as 20.
  devis.taux_tva = dec("5.5");
  const auto reduite = composition_du_devis(devis);
  EXPECT_EQ(tableaux(reduite)[1]->lignes[1][0], "TVA 5,5 %");
}

TEST(CompositionDuDevis, lignes_sans_prix_nommees_dans_un_encadre) {
  auto devis = devis_type();
  // The note alone decides that a price is missing: both lines keep their amounts from devis_type
  // and are still counted. Matching ignores case, accented letters included, and accepts "prix" as
  // well as "taux". The third line has no amount, yet its percentage note keeps it out, hence 2
  // lines and the codes 1.1 and 1.2.
  devis.lignes[0].note = "Prix à fournir : hors grille";
  devis.lignes[1].note = "TAUX À FOURNIR";
  devis.lignes.push_back({.code = "3", .designation = "Dépose", .note = "+5 % (hors total)"});
  const auto c = composition_du_devis(devis);
  const auto e = encadres(c);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]->titre, "Prix à fournir");
  EXPECT_EQ(e[0]->texte,
            "2 ligne(s) du bordereau sans prix dans la grille de l'entreprise : elles ne sont pas comptées dans le "
            "total et doivent être complétées avant la remise de l'offre (1.1, 1.2).");
}

TEST(CompositionDuDevis, grille_fictive_annoncee_en_tete) {
  auto devis = devis_type();
  // The warning has to be the very first block, and must not be there for an ordinary grid, where
  // another kind of block opens the quote.
  EXPECT_FALSE(std::holds_alternative<d::Encadre>(composition_du_devis(devis).blocs.front()));
  devis.fictive = true;
  const auto c = composition_du_devis(devis);
  const auto* e = std::get_if<d::Encadre>(&c.blocs.front());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->titre, "Grille d'essai fictive");
  EXPECT_EQ(e->texte, orvalin::documents::AVERTISSEMENT_FICTIF);
}

TEST(CompositionDuDevis, conditions_et_titre) {
  const std::string manque(A_COMPLETER);
  struct Cas {
    std::optional<const char*> taux;
    std::string frais, paiement, numero, objet;
    std::string ligne_taux, ligne_frais, ligne_paiement, titre;
  };
  // This ending follows the hourly rate even when the rate itself is still to be filled in.
  const std::string decompte = " ; décompte du temps à l'heure passée sur le chantier.";
  // A rate of 0 is treated like an absent one, and a payment term of one space like an empty one.
  // The number is trimmed before it enters the title. Number and subject are each optional there:
  // the dash appears only with a subject.
  const std::vector<Cas> cas{
      {"45", "inclus", "à 30 jours", "D-1", "Toiture", "Taux horaire de main-d'œuvre : 45,00 € HT de l'heure" + decompte,
       "Frais de déplacement : inclus.", "Conditions de paiement : à 30 jours", "Devis D-1 — Toiture"},
      {"0", "", " ", " D-2 ", "", "Taux horaire de main-d'œuvre : " + manque + decompte,
       "Frais de déplacement : " + manque + ".", "Conditions de paiement : " + manque, "Devis D-2"},
      {std::nullopt, "", "", "", "Toiture", "Taux horaire de main-d'œuvre : " + manque + decompte,
       "Frais de déplacement : " + manque + ".", "Conditions de paiement : " + manque, "Devis — Toiture"},
  };
  for (const auto& k : cas) {
    auto devis = devis_type();
    // Both branches must be optionals for the conditional to have one type; nullopt and a Decimal
    // alone share none.
    devis.taux_horaire_ht = k.taux ? std::optional<Decimal>(dec(*k.taux)) : std::nullopt;
    devis.frais_de_deplacement = k.frais;
    devis.conditions_de_paiement = k.paiement;
    devis.numero = k.numero;
    devis.objet = k.objet;
    const auto c = composition_du_devis(devis);
    // The conditions are the last block only because devis_type sets no source; with one, the list
    // naming the price schedule would follow.
    const auto& liste = std::get<d::Liste>(c.blocs.back());
    // Fatal on purpose: the elements are indexed just below.
    ASSERT_EQ(liste.elements.size(), 6u);
    EXPECT_FALSE(liste.numerotee);
    EXPECT_EQ(liste.elements[0], k.ligne_taux);
    EXPECT_EQ(liste.elements[1], k.ligne_frais);
    EXPECT_EQ(liste.elements[2], k.ligne_paiement);
    EXPECT_EQ(liste.elements[4], "Devis établi à titre gratuit.");
    EXPECT_EQ(c.titre, k.titre);
  }
}

// --- Production ----------------------------------------------------------------------

namespace fs = std::filesystem;
using orvalin::documents::adapters::produire_devis;
using orvalin::tests::DossierTemporaire;

// Both files' texts, blanks of every kind removed (the PDF breaks lines where it likes).
std::string sans_espaces(const std::string& texte) {
  std::string r;
  // Works on bytes, so a multi-byte blank is skipped by moving i over its extra bytes, the loop
  // adding the last step: one for U+00A0, two for U+202F. Near the end compare clamps its length,
  // so no read goes past the text. An amount written with a narrow group space and a space before
  // the euro sign becomes 46469,50€.
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c == ' ' || c == '\n' || c == '\t') continue;
    if (texte.compare(i, 2, "\u00A0") == 0) {
      ++i;
      continue;
    }
    if (texte.compare(i, 3, FINE) == 0) {
      i += 2;
      continue;
    }
    r += texte[i];
  }
  return r;
}

std::string texte_du_pdf(const fs::path& chemin) {
  auto pages = orvalin::knowledge::textes_des_pages(chemin);
  // An unreadable PDF gives an empty text, so the searches made in it fail and report what was
  // expected.
  if (!pages) return {};
  std::string t;
  for (const auto& p : *pages) t += p;
  return t;
}

std::string texte_du_docx(const std::string& octets) {
  // A DOCX is a zip whose body text sits in the w:t elements of word/document.xml. Joining them
  // without a separator lets a phrase split over several runs be found whole. Headers and footers
  // live in other entries and are not read.
  const auto entrees = orvalin::documents::essais::entrees_du_zip(octets);
  if (!entrees || !entrees->contains("word/document.xml")) return {};
  std::string t;
  for (const auto& morceau : orvalin::documents::essais::xpath(entrees->at("word/document.xml"), "//w:t")) t += morceau;
  return t;
}

TEST(ProductionDuDevis, pdf_puis_docx_avec_les_mentions_manquantes_visibles) {
  DossierTemporaire dossier;
  auto devis = devis_type();
  // Each change brings out a different marker: the fictitious SIRET, a date kept as typed, a
  // missing validity and one line without a price. Both files must show them all.
  devis.emetteur.siret = "000 000 000 00000";
  devis.date = "prochainement";
  devis.validite_jours = 0;
  devis.lignes[1].note = "Prix à fournir : hors grille";
  const fs::path cible = dossier / "devis" / "2026";  // created with its parents
  const auto fichiers = produire_devis(devis, cible, "D-2026-014");
  ASSERT_TRUE(fichiers) << fichiers.erreur().message;
  EXPECT_EQ(fichiers->pdf, cible / "D-2026-014.pdf");
  EXPECT_EQ(fichiers->docx, cible / "D-2026-014.docx");
  const std::string octets = orvalin::tests::lire_fichier(fichiers->docx);
  EXPECT_EQ(orvalin::documents::essais::defauts_du_paquet(octets), std::vector<std::string>{});
  const std::string pdf = sans_espaces(texte_du_pdf(fichiers->pdf));
  const std::string docx = sans_espaces(texte_du_docx(octets));
  // Written without any blanks, to match what sans_espaces leaves of both texts. A phrase cut by a
  // line break in the PDF is then still found.
  for (const std::string& attendu :
       {std::string("00000000000000(fictif,invalide)"), sans_espaces(std::string(A_COMPLETER)), std::string("prochainement"),
        std::string("46469,50€"), std::string("TVA20%"), std::string("1ligne(s)dubordereausansprix"),
        std::string("Devisétabliàtitregratuit.")}) {
    EXPECT_NE(pdf.find(attendu), std::string::npos) << "PDF : " << attendu;
    EXPECT_NE(docx.find(attendu), std::string::npos) << "DOCX : " << attendu;
  }
  // Nothing left beside them.
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(cible)) noms.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing. An exact
  // match also catches temporary files left behind.
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"D-2026-014.docx", "D-2026-014.pdf"}));
}

TEST(ProductionDuDevis, rien_d_ecrit_pour_un_nom_dangereux_ni_de_docx_sans_pdf) {
  DossierTemporaire dossier;
  // The explicit length 3 keeps the zero byte inside the name; built from the literal alone, the
  // string would stop at "a".
  for (const std::string& nom : std::vector<std::string>{"", ".", "..", "../evade", "sous/devis", std::string("a\0b", 3)}) {
    const auto r = produire_devis(devis_type(), dossier / "q", nom);
    ASSERT_FALSE(r) << nom;
    EXPECT_EQ(r.erreur().code, "nom_invalide");
  }
  // The name is refused before anything is created, so even the target folder is absent. The next
  // check is for where "../evade" would have landed from inside q.
  EXPECT_FALSE(fs::exists(dossier / "q"));
  EXPECT_FALSE(fs::exists(dossier / "evade.pdf"));
  // The PDF cannot take its place (a folder holds its name): no DOCX either.
  fs::create_directories(dossier / "q" / "D.pdf" / "occupe");
  const auto r = produire_devis(devis_type(), dossier / "q", "D");
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(dossier / "q" / "D.docx"));
  EXPECT_TRUE(fs::exists(dossier / "q" / "D.pdf" / "occupe"));
}

TEST(ProductionDuDevis, libreoffice_ouvre_le_docx_d_un_devis_au_meme_nombre_de_pages) {
  std::string soffice;
  // No break on a match: if several folders hold soffice, the last one listed is used.
  for (const char* dossier_ : {"/usr/bin", "/usr/local/bin", "/opt/libreoffice/program"})
    if (fs::exists(fs::path(dossier_) / "soffice")) soffice = (fs::path(dossier_) / "soffice").string();
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice absent (libreoffice-writer-nogui)";
  DossierTemporaire dossier;
  auto devis = devis_type();
  devis.fictive = true;
  // With the SIRET empty, the missing-value marker is sure to be in the document, and it is the
  // text searched for in LibreOffice's own PDF at the end.
  devis.emetteur.siret = "";
  for (int i = 0; i < 40; ++i)
    devis.lignes.push_back({.code = "3." + std::to_string(i), .designation = "Ouvrage " + std::to_string(i),
                            .unite = "u", .quantite = dec("2"), .prix_unitaire = dec("10.5"), .montant = dec("21")});
  // Index 2 is the first line added by the loop, after the two of devis_type, so the callout is
  // laid out as well.
  devis.lignes[2].note = "Prix à fournir";
  const auto fichiers = produire_devis(devis, dossier / "devis", "D");
  ASSERT_TRUE(fichiers) << fichiers.erreur().message;
  // A profile of its own, so that conversions running at once share nothing.
  const std::string profil = "file://" + (dossier / "profil").string();
  const auto sortie = orvalin::tests::executer(
      soffice, {"-env:UserInstallation=" + profil, "--headless", "--convert-to", "pdf", "--outdir",
                  (dossier / "lo").string(), fichiers->docx.string()});
  ASSERT_EQ(sortie.statut, 0) << sortie.erreur;
  const auto nos_pages = orvalin::knowledge::textes_des_pages(fichiers->pdf);
  // LibreOffice names its output after the input file, so D.docx becomes D.pdf in the folder given
  // as --outdir.
  const auto ses_pages = orvalin::knowledge::textes_des_pages(dossier / "lo" / "D.pdf");
  ASSERT_TRUE(nos_pages);
  ASSERT_TRUE(ses_pages);
  // The sizes are unsigned, and 2 - 3 would wrap to a huge number, hence the casts before
  // subtracting. One page of difference is tolerated, as the two layouts need not break lines
  // alike.
  EXPECT_LE(std::abs(static_cast<long>(nos_pages->size()) - static_cast<long>(ses_pages->size())), 1L);
  std::string lu;
  for (const auto& p : *ses_pages) lu += p;
  EXPECT_NE(sans_espaces(lu).find(sans_espaces(std::string(A_COMPLETER))), std::string::npos);
}

}  // namespace
