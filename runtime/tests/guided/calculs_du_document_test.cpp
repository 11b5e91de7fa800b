// Computations of a guided document on real CSV and XLSX files: the step per
// table or sheet, the computations a comparison needs added by code, the
// readable names the code accepts, the facts without repeats, and the tables
// skipped (a damaged workbook) while the others are computed.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "guided/banc_du_document.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

using LignesCsv = std::vector<std::vector<std::string>>;

// Joins cells with bare commas and no quoting, so a cell holding a comma, a quote or a line break
// would change the columns of the file written. The test data must avoid them.
std::string en_csv(const LignesCsv& lignes) {
  std::string s;
  for (const auto& l : lignes) s += commun::joindre(l, ",") + "\n";
  return s;
}

// The number of the proposal whose label holds `fragment` in a "calculs"
// step's material; 0 when none does.
std::int64_t numero_du_libelle(const std::string& matiere, const std::string& fragment) {
  // A proposal is recognised by a line break followed by "[", so one on the very first line of the
  // material would be missed. The first label holding the fragment wins: a fragment must be long
  // enough to single out its proposal.
  std::size_t debut = 0;
  while ((debut = matiere.find("\n[", debut)) != std::string::npos) {
    const auto fin = matiere.find('\n', debut + 1);
    const std::string ligne = matiere.substr(debut + 1, fin == std::string::npos ? std::string::npos : fin - debut - 1);
    // For "[12] total", the bracket closes at index 3, so two characters are read from index 1 and
    // the result is 12.
    if (ligne.find(fragment) != std::string::npos) return std::stoll(ligne.substr(1, ligne.find(']') - 1));
    // Steps past this line break only, not to the end of the line: the next search must still find
    // the break that opens the following proposal.
    debut += 1;
  }
  return 0;
}

// The scripted model: the "calculs" step answered by a function of its
// material, the "noms" step by a fixed text; any other step fails the test.
struct BancDesCalculs : soutien_du_document::BancDesPas {
  // Read when the step runs, not when the rule is registered, so a test may replace it, or `noms`,
  // at any time before the call.
  std::function<std::string(const std::string&)> calculs = [](const std::string&) { return "{}"; };
  std::string noms = "{}";
  std::vector<std::string> matieres_des_calculs;

  // The rules capture `this`. They stay valid because the base forbids copying, which keeps the
  // bench at one address.
  BancDesCalculs() {
    sans_regle_echoue = true;
    selon(CONSIGNE_CALCULS, [this](const std::string& matiere) {
      matieres_des_calculs.push_back(matiere);
      return calculs(matiere);
    });
    selon(CONSIGNE_NOMS, [this](const std::string&) { return noms; });
  }

  // Chooses the proposals whose labels hold these fragments, in order.
  void choisir(std::vector<std::string> fragments) {
    // The numbers are looked up again in each step's material, so the same fragments work for
    // several tables or sheets whose proposals are numbered differently.
    calculs = [fragments = std::move(fragments)](const std::string& matiere) {
      Json liste = Json::array();
      for (const auto& f : fragments)
        if (const auto n = numero_du_libelle(matiere, f)) liste.push_back(n);
      return Json{{"computations", liste}}.dump();
    };
  }
};

// Monthly sales of three agencies over 2025 and 2026.
std::string ventes_mensuelles(const DossierTemporaire& d) {
  LignesCsv l = {{"mois", "agence", "ventes"}};
  // Grows by one per row across both years, from 1 to 72, so sales run from 103 to 316 and no two
  // rows are equal. Any two periods of the same length therefore have different totals.
  int k = 0;
  for (int annee = 2025; annee <= 2026; ++annee)
    for (int mois = 1; mois <= 12; ++mois)
      for (const char* agence : {"Nord", "Sud", "Est"}) {
        // The month is padded to two digits, as in "2025-07", the form the period labels and
        // filters of the tests expect.
        const std::string date = std::to_string(annee) + (mois < 10 ? "-0" : "-") + std::to_string(mois);
        ++k;
        l.push_back({date, agence, std::to_string(100 + k * 3)});
      }
  const auto chemin = (d / "ventes.csv").string();
  ecrire_fichier(chemin, en_csv(l));
  return chemin;
}

// A table of clients of one year; two years share their columns.
std::string clients_de(const DossierTemporaire& d, const std::string& nom, int decalage) {
  // Ten rows: `ref` is different on each, while `client` comes back every five rows. `decalage`
  // moves all the sales together, so offsets 40 and 50 give two tables whose matching rows differ
  // by 10.
  LignesCsv l = {{"client", "ref", "agence", "ventes"}};
  for (int i = 0; i < 10; ++i)
    l.push_back({"Client " + std::to_string(i % 5), "R" + std::to_string(100 + i), i % 2 ? "Nord" : "Sud",
                 std::to_string(decalage + i * 17)});
  ecrire_fichier(d / nom, en_csv(l));
  return (d / nom).string();
}

// Nine rows whose total is 9 × base + 180; rows 0, 3 and 6 go to Sud, the other six to Nord. A
// distinct base per sheet lets a test tell from the total which sheet was read.
FeuilleXlsx feuille_de_ventes(const std::string& titre, int base) {
  FeuilleXlsx f{titre, {{CelluleXlsx::texte("agence"), CelluleXlsx::texte("ventes")}}};
  for (int i = 0; i < 9; ++i)
    f.rangees.push_back({CelluleXlsx::texte(i % 3 ? "Nord" : "Sud"), CelluleXlsx::nombre(std::to_string(base + i * 5))});
  return f;
}

const Genre& rapport() { return *genre_de("report"); }

// Three of the four paths must leave no trace, neither a step nor a computation, and must not stop
// the workbook placed after them from being handled.
TEST(CalculsDuDocument, un_classeur_de_trois_feuilles_a_un_pas_par_feuille_et_un_classeur_abime_est_saute) {
  DossierTemporaire d;
  const auto classeur = (d / "Ventes.xlsx").string();
  soutien::ecrire_xlsx(classeur, {feuille_de_ventes("2024", 10), feuille_de_ventes("2025", 20),
                                  feuille_de_ventes("2026", 30)});
  const auto abime = (d / "abime.xlsx").string();
  // Starts with the signature of a ZIP archive, the container of XLSX, but nothing readable
  // follows. The space after \x04 matters: the "c" of "ceci" is a hexadecimal digit and would
  // otherwise join the escape.
  ecrire_fichier(abime, "PK\x03\x04 ceci n'est pas un classeur");
  // Only a path: no file is written there.
  const auto texte = (d / "notes.pdf").string();
  // Text alone: nothing to compute, no step.
  const auto villes = (d / "villes.csv").string();
  ecrire_fichier(villes, "nom,ville\nA,Paris\nB,Lyon\nC,Lille\n");

  BancDesCalculs banc;
  banc.choisir({"total de « ventes » sur tout le tableau"});
  const auto resultat = calculer_le_document("Le total des ventes", rapport(), {texte, villes, abime, classeur}, banc.guide);
  // One "calculs" step per sheet, in workbook order, then a single "noms" step for the whole
  // document.
  EXPECT_THAT(banc.noms_des_pas(), ElementsAre("calculs", "calculs", "calculs", "noms"));
  ASSERT_THAT(banc.matieres_des_calculs, SizeIs(3));
  EXPECT_EQ(banc.matieres_des_calculs[0].rfind("Request:\nLe total des ventes\nDocument to make: a report or "
                                               "study\n\nTable Ventes.xlsx, sheet 2024. Computations that make "
                                               "sense:\n[1] ",
                                               0),
            0u);
  EXPECT_THAT(banc.matieres_des_calculs[2], HasSubstr("Table Ventes.xlsx, sheet 2026."));
  ASSERT_THAT(resultat.calculs, SizeIs(3));
  const std::string feuilles[] = {"2024", "2025", "2026"};
  // Nine rows each: 10 + 5 × (0 + … + 8) = 270, then 360 and 450.
  const std::string totaux[] = {"270", "360", "450"};
  // The file name is the same for the three results, without its directory; only `sheet` in the
  // choice tells them apart.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(resultat.calculs[i].fichier, "Ventes.xlsx");
    EXPECT_EQ(resultat.calculs[i].choix["sheet"], feuilles[i]);
    EXPECT_EQ(resultat.calculs[i].choix["operation"], "sum");
    EXPECT_THAT(resultat.calculs[i].sortie, HasSubstr(totaux[i]));
  }
  const auto schema = *banc.llm.requetes().at(0).format_json;
  EXPECT_EQ(schema["properties"]["computations"]["maxItems"], 4);
  EXPECT_EQ(schema["properties"]["computations"]["description"], "numbers of the computations");
}

// The model picks a single proposal and two computations come out: the chosen one first, then the
// added one, with both bounds of the period moved back a year.
TEST(CalculsDuDocument, une_somme_filtree_sur_une_periode_amene_la_meme_un_an_plus_tot) {
  DossierTemporaire d;
  const auto ventes = ventes_mensuelles(d);
  BancDesCalculs banc;
  banc.choisir({"total de « ventes », de 2026-07 à 2026-09"});
  const auto resultat =
      calculer_le_document("Les ventes du troisième trimestre 2026", rapport(), {ventes}, banc.guide);
  ASSERT_THAT(resultat.calculs, SizeIs(2));
  EXPECT_EQ(resultat.calculs[0].choix["where"][0]["value"], "2026-07");
  EXPECT_EQ(resultat.calculs[1].choix["where"][0]["value"], "2025-07");
  EXPECT_EQ(resultat.calculs[1].choix["where"][1]["value"], "2025-09");
  EXPECT_EQ(resultat.calculs[1].choix["group_by"], "");
  // July to September adds up to 2493 in 2026 and 1521 in 2025, so equal outputs would mean the
  // shifted filter was not applied.
  EXPECT_NE(resultat.calculs[0].sortie, resultat.calculs[1].sortie);
}

// Both tables choose the total, yet the pair gives one "change" computation, attached to the
// earlier file. Other operations are ignored by the loop, so the test does not fix the full number
// of computations.
TEST(CalculsDuDocument, l_ecart_ligne_a_ligne_d_une_mesure_choisie_est_ajoute_une_fois_par_paire) {
  DossierTemporaire d;
  const auto avant = clients_de(d, "ventes-2025.csv", 40);
  const auto apres = clients_de(d, "ventes-2026.csv", 50);
  BancDesCalculs banc;
  banc.choisir({"total de « ventes » sur tout le tableau"});
  const auto resultat = calculer_le_document("L'évolution des ventes", rapport(), {avant, apres}, banc.guide);
  std::vector<std::string> lignes_a_lignes, totaux;
  for (const auto& c : resultat.calculs) {
    if (c.choix["operation"] == "change") {
      EXPECT_EQ(c.choix["show"], Json::array({"client"}));
      lignes_a_lignes.push_back(c.fichier);
    }
    if (c.choix["operation"] == "sum") totaux.push_back(c.fichier);
  }
  EXPECT_THAT(totaux, ElementsAre("ventes-2025.csv", "ventes-2026.csv"));
  EXPECT_THAT(lignes_a_lignes, ElementsAre("ventes-2025.csv"));
  EXPECT_THAT(banc.noms_des_pas(), ElementsAre("calculs", "calculs", "noms"));
}

// With nothing chosen there are no columns to name, so the "noms" step is not run either. The
// out-of-range case relies on this table having fewer than 31 proposals.
TEST(CalculsDuDocument, une_mauvaise_reponse_ne_choisit_rien_et_seules_les_quatre_premieres_comptent) {
  DossierTemporaire d;
  const auto ventes = ventes_mensuelles(d);
  const std::pair<std::string, std::string> mauvaises[] = {
      {"clôturée", "```json\n{\"computations\": [1]}\n```"},
      {"une liste", "[1, 2]"},
      {"null", "null"},
      {"hors de 1..n", R"({"computations": [0, 31, 99]})"},
      {"négatifs", R"({"computations": [-1, -2]})"},
      {"500 Ko", "{\"computations\": \"" + std::string(500'000, '1') + "\"}"},
      {"coupée par un arrêt", R"({"computations": [1, )"},
  };
  for (const auto& [cas, texte] : mauvaises) {
    BancDesCalculs banc;
    banc.calculs = [texte = texte](const std::string&) { return texte; };
    const auto resultat = calculer_le_document("Les ventes par agence", rapport(), {ventes}, banc.guide);
    EXPECT_THAT(resultat.calculs, IsEmpty()) << cas;
    EXPECT_THAT(resultat.noms, IsEmpty()) << cas;
    EXPECT_THAT(banc.noms_des_pas(), ElementsAre("calculs")) << cas;
  }

  BancDesCalculs banc;
  // Only 99, 1, 1 and 2 are looked at: 99 is out of range and the second 1 is a repeat, which
  // leaves proposals 1 and 2. Reading the whole list would give four computations.
  banc.calculs = [](const std::string&) { return R"({"computations": [99, 1, 1, 2, 3, 4]})"; };
  const auto resultat = calculer_le_document("Les ventes par agence", rapport(), {ventes}, banc.guide);
  EXPECT_THAT(resultat.calculs, SizeIs(2));
}

TEST(CalculsDuDocument, un_arret_termine_la_boucle_des_tables) {
  DossierTemporaire d;
  const auto avant = clients_de(d, "ventes-2025.csv", 40);
  const auto apres = clients_de(d, "ventes-2026.csv", 50);
  BancDesCalculs banc;
  // The stop is raised while the first table is being answered: the second table gets no step, but
  // the naming step still follows.
  banc.calculs = [&banc](const std::string&) {
    banc.contexte.arret.lever();
    return std::string(R"({"computations": [1]})");
  };
  const auto resultat = calculer_le_document("Les ventes", rapport(), {avant, apres}, banc.guide);
  EXPECT_THAT(banc.noms_des_pas(), ElementsAre("calculs", "noms"));
  for (const auto& c : resultat.calculs) EXPECT_EQ(c.fichier, "ventes-2025.csv");

  // Here the stop precedes the call, and the model is not asked anything.
  BancDesCalculs arrete;
  arrete.contexte.arret.lever();
  EXPECT_THAT(calculer_le_document("Les ventes", rapport(), {avant}, arrete.guide).calculs, IsEmpty());
  EXPECT_EQ(arrete.llm.nombre_d_appels(), 0u);
}

TEST(NomsLisibles, un_nom_qui_ajoute_un_montant_ou_perd_la_racine_est_refuse) {
  DossierTemporaire d;
  LignesCsv l = {{"montant_ht", "agence", "taux", "eleves", "client", "ref"}};
  for (int i = 1; i <= 6; ++i)
    l.push_back({std::to_string(i * 13), i % 2 ? "Nord" : "  Sud  ", "0.5" + std::to_string(i), std::to_string(20 + i),
                 "Client " + std::to_string(i) + " au nom bien trop long pour un exemple", "R" + std::to_string(i)});
  const auto chemin = (d / "ecoles.csv").string();
  ecrire_fichier(chemin, en_csv(l));
  // The expected numbering takes `column` and `group_by` computation by computation (c1 to c4),
  // then the shown columns, client before ref. The empty `group_by` adds no column.
  const std::vector<CalculDuDocument> calculs = {
      {"sortie", Json{{"operation", "sum"}, {"column", "montant_ht"}, {"group_by", "agence"}}, "ecoles.csv"},
      {"sortie", Json{{"operation", "top"}, {"column", "taux"}, {"show", {"ref", "client"}}}, "ecoles.csv"},
      {"sortie", Json{{"operation", "mean"}, {"column", "eleves"}, {"group_by", ""}}, "ecoles.csv"},
  };
  BancDesCalculs banc;
  // c1 and c2 bring in figures, c4 loses the root of the averaged column, and c6 has 70 characters
  // for a limit of 60. c3 is kept with its spaces collapsed, since a year is accepted; c5 is kept
  // although it shares no word with `client`, a column that is only shown.
  banc.noms = R"({"names": {"c1": "Montant de 1 250 €", "c2": "Agence 12,5", "c3": "Taux de   réussite 2024",
                 "c4": "Chiffre d'affaires", "c5": "Raison sociale",
                 "c6": "Une référence bien trop longue pour tenir dans les soixante caractères"}})";
  // The second path does not exist; the columns are still described from the first.
  const auto noms = nommer("Les écoles", calculs, {{chemin, std::nullopt}, {(d / "absent.csv").string(), {}}}, banc.guide);
  EXPECT_EQ(noms, (NomsLisibles{{"taux", "Taux de réussite 2024"}, {"client", "Raison sociale"}}));
  const auto requete = banc.llm.requetes().at(0);
  // Each column shows its first four distinct values, trimmed ("  Sud  " becomes "Sud") and cut to
  // thirty characters for the clients.
  EXPECT_EQ(requete.messages.at(0).texte,
            "Request:\nLes écoles\n\nColumns:\nc1: « montant_ht » (values: 13, 26, 39, 52)\nc2: « agence » (values: "
            "Nord, Sud)\nc3: « taux » (values: 0.51, 0.52, 0.53, 0.54)\nc4: « eleves » (values: 21, 22, 23, 24)\n"
            "c5: « client » (values: Client 1 au nom bien trop long, Client 2 au nom bien trop long, Client 3 au "
            "nom bien trop long, Client 4 au nom bien trop long)\nc6: « ref » (values: R1, R2, R3, R4)");
  const auto& proprietes = (*requete.format_json)["properties"]["names"];
  EXPECT_EQ(proprietes["required"], JsonOrdonne::array({"c1", "c2", "c3", "c4", "c5", "c6"}));
  EXPECT_EQ(proprietes["properties"]["c1"]["maxLength"], 60);

  for (const std::string texte : {R"({"names": ["Taux"]})", "null", "```json\n{\"names\": {}}\n```",
                                  R"({"names": {"c3": 12}})"}) {
    BancDesCalculs mauvais;
    mauvais.noms = texte;
    EXPECT_THAT(nommer("Les écoles", calculs, {{chemin, std::nullopt}}, mauvais.guide), IsEmpty()) << texte;
  }
  // A count uses no column, so there is nothing to name and no call is made.
  BancDesCalculs sans_colonne;
  EXPECT_THAT(nommer("Les écoles", {{"sortie", Json{{"operation", "count"}}, "ecoles.csv"}}, {}, sans_colonne.guide),
              IsEmpty());
  EXPECT_EQ(sans_colonne.llm.nombre_d_appels(), 0u);
}

// The evolution sentence sits in a later group than the totals it replaces, so removal must look
// at all the groups. A repeated fact keeps its first place, and the Nord sentence stays: it shares
// an amount and a year with the evolution but is not the total.
TEST(FaitsDesCalculs, un_total_que_l_evolution_donne_deja_est_retire) {
  const std::vector<std::vector<std::string>> faits = {
      {"Total des ventes en 2025 : 1 200 €.", "Total des ventes en 2026 : 1 500 €.", "Aucune agence ne domine.",
       "Aucune agence ne domine."},
      {"Les ventes passent de 1 200 € en 2025 à 1 500 € en 2026, soit +300 €.", "Moyenne : 12,5 ventes par mois."},
      {"Moyenne : 12,5 ventes par mois.", "Le Nord fait 1\u00a0200 € en 2025.", "Aucune agence ne domine."},
  };
  EXPECT_EQ(faits_sans_redite(faits),
            (std::vector<std::vector<std::string>>{
                {"Aucune agence ne domine."},
                {"Les ventes passent de 1 200 € en 2025 à 1 500 € en 2026, soit +300 €.",
                 "Moyenne : 12,5 ventes par mois."},
                {"Le Nord fait 1\u00a0200 € en 2025."}}));
}

TEST(FaitsDesCalculs, une_sortie_illisible_devient_une_ligne_et_une_sortie_lue_des_phrases) {
  // Bracketed lines, the tag line and blank lines go; the others are trimmed and joined with " ;
  // ".
  EXPECT_EQ(calcul_en_note("[compute_data — somme]\n  Nord : 120  \n\n<données>\n Sud : 80\n[fin]\n"),
            "Nord : 120 ; Sud : 80");
  std::string longue;
  for (int i = 0; i < 200; ++i) longue += "ligne numéro " + std::to_string(i) + "\n";
  // Joined whole, the 200 lines would make 3687 characters. The limit counts characters, not
  // bytes, which differ here because of the "é".
  EXPECT_EQ(commun::longueur_utf8(calcul_en_note(longue)), 1200u);

  DossierTemporaire d;
  const auto ventes = ventes_mensuelles(d);
  BancDesCalculs banc;
  banc.choisir({"total de « ventes » par « agence »"});
  banc.noms = R"({"names": {"c1": "Ventes du mois", "c2": "Agence commerciale"}})";
  const auto resultat = calculer_le_document("Les ventes par agence", rapport(), {ventes}, banc.guide);
  ASSERT_THAT(resultat.calculs, SizeIs(1));
  EXPECT_EQ(resultat.noms, (NomsLisibles{{"ventes", "Ventes du mois"}, {"agence", "Agence commerciale"}}));
  auto calculs = resultat.calculs;
  // Stands for an output that cannot be read as results: plain text with an empty choice.
  calculs.push_back({"Le calcul n'a pas abouti\nfaute de colonne.", Json::object(), "ventes.csv"});
  const auto faits = faits_des_calculs(calculs, resultat.noms, langues::Langue::FR);
  ASSERT_THAT(faits, SizeIs(2));
  EXPECT_EQ(faits[0], faits_du_calcul(resultat.calculs[0].sortie, resultat.noms, langues::Langue::FR));
  // Without this check, the equality above would also hold if both sides were empty.
  EXPECT_THAT(faits[0], testing::Not(IsEmpty()));
  // The first letter is left out so that the match holds whether the sentence writes the name with
  // a capital or not.
  EXPECT_THAT(faits[0][0], HasSubstr("entes du mois"));
  EXPECT_THAT(faits[1], ElementsAre("Le calcul n'a pas abouti ; faute de colonne."));
}

}  // namespace
}  // namespace orvalin::guided
