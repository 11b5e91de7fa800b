// The watch's SQLite store: rows kept for ever, states and first-seen times
// that survive a rewrite, merges that hide and hand a decided state over, the
// passes by source, and stored rows that no longer read.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cmath>

#include "support/capture_du_journal.hpp"
#include "support/disque_minuscule.hpp"
#include "support/dossier_temporaire.hpp"
#include "tenders/adapters/sqlite.hpp"
#include "tenders/application/veille.hpp"
#include "veille_d_essai.hpp"

namespace orvalin {
namespace {

using namespace tests::veille;
using tenders::adapters::MagasinVeille;
using tenders::adapters::sqlite::BaseIndisponible;
using tenders::adapters::sqlite::Cause;
namespace fs = std::filesystem;

void executer_sql(const fs::path& chemin, const std::string& sql) {
  sqlite3* base = nullptr;
  ASSERT_EQ(sqlite3_open(chemin.c_str(), &base), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(base, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(base);
  sqlite3_close(base);
}

std::vector<std::string> ids(const std::vector<Entree>& entrees) {
  std::vector<std::string> sortie;
  for (const auto& e : entrees) sortie.push_back(e.avis.id);
  return sortie;
}

std::optional<Entree> entree(MagasinVeille& m, const std::string& id) {
  for (auto& e : m.entrees())
    if (e.avis.id == id) return e;
  return std::nullopt;
}

class MagasinVeilleTest : public ::testing::Test {
 protected:
  tests::DossierTemporaire dossier;
  fs::path chemin = dossier / "espaces" / "personnel" / "veille.sqlite";
  MagasinVeille magasin{chemin};
};

TEST_F(MagasinVeilleTest, cree_son_dossier_et_rend_les_nouveaux_dans_l_ordre_une_seule_fois) {
  EXPECT_TRUE(fs::exists(chemin));
  const auto premiere = a_midi(dans(-3));
  Avis b = avis_retenu("boamp:B");
  Avis b_maj = b;
  b_maj.objet = "Peinture des classes";
  EXPECT_EQ(magasin.enregistrer({b, avis_retenu("boamp:A"), b_maj}, premiere),
            (std::vector<std::string>{"boamp:B", "boamp:A"}));
  // Same first-seen time: by id; the second occurrence updated the row.
  EXPECT_EQ(ids(magasin.entrees()), (std::vector<std::string>{"boamp:A", "boamp:B"}));
  EXPECT_EQ(entree(magasin, "boamp:B")->avis.objet, "Peinture des classes");
  EXPECT_EQ(magasin.enregistrer({b}, premiere + 1h), std::vector<std::string>{});
}

TEST_F(MagasinVeilleTest, une_reecriture_garde_l_etat_et_la_premiere_vue_et_change_les_donnees) {
  const auto avant = a_midi(dans(-3));
  magasin.enregistrer({avis_retenu("boamp:A")}, avant);
  ASSERT_TRUE(magasin.marquer("boamp:A", Etat::suivi));
  Avis modifie = avis_retenu("boamp:A");
  modifie.echeance = dans(40);
  magasin.enregistrer({modifie, avis_retenu("ted:T")}, avant + 24h);
  const auto a = entree(magasin, "boamp:A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->etat, Etat::suivi);
  EXPECT_EQ(a->vu_le, avant);
  EXPECT_EQ(a->avis.echeance, dans(40));
  // The later first-seen time sorts after.
  EXPECT_EQ(ids(magasin.entrees()), (std::vector<std::string>{"boamp:A", "ted:T"}));
}

TEST_F(MagasinVeilleTest, rattacher_cache_l_alias_et_transmet_un_etat_decide_sans_en_ecraser_un) {
  struct Cas {
    const char* nom;
    std::optional<Etat> alias;  // none: the alias has no row
    Etat garde;
    Etat attendu;
    bool cache;
  };
  const Cas cas[] = {
      {"suivi passe au gardien nouveau", Etat::suivi, Etat::nouveau, Etat::suivi, true},
      {"écarté passe au gardien vu", Etat::ecarte, Etat::vu, Etat::ecarte, true},
      {"écarté ne remplace pas suivi", Etat::ecarte, Etat::suivi, Etat::suivi, true},
      {"vu ne se transmet pas", Etat::vu, Etat::nouveau, Etat::nouveau, true},
      {"alias absent", std::nullopt, Etat::nouveau, Etat::nouveau, false},
  };
  int n = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string garde = "boamp:G" + std::to_string(n);
    const std::string alias = "ted:A" + std::to_string(n++);
    magasin.enregistrer({avis_retenu(garde)}, a_midi(dans(-1)));
    magasin.marquer(garde, c.garde);
    if (c.alias) {
      magasin.enregistrer({avis_retenu(alias)}, a_midi(dans(-1)));
      magasin.marquer(alias, *c.alias);
    }
    magasin.rattacher({{alias, garde}});
    EXPECT_EQ(entree(magasin, garde)->etat, c.attendu);
    EXPECT_FALSE(entree(magasin, alias).has_value());
  }
  // An alias already hidden is skipped: its first keeper keeps it.
  magasin.enregistrer({avis_retenu("boamp:X")}, a_midi(dans(-1)));
  magasin.marquer("ted:A0", Etat::ecarte);
  magasin.rattacher({{"ted:A0", "boamp:X"}});
  EXPECT_EQ(entree(magasin, "boamp:X")->etat, Etat::nouveau);
  // A pair naming one notice twice is left alone.
  magasin.rattacher({{"boamp:X", "boamp:X"}});
  EXPECT_TRUE(entree(magasin, "boamp:X").has_value());
}

TEST_F(MagasinVeilleTest, marquer_atteint_une_ligne_cachee_et_refuse_un_id_inconnu) {
  magasin.enregistrer({avis_retenu("boamp:G"), avis_retenu("ted:A")}, a_midi(dans(-1)));
  magasin.rattacher({{"ted:A", "boamp:G"}});
  EXPECT_TRUE(magasin.marquer("ted:A", Etat::vu));
  EXPECT_FALSE(magasin.marquer("ted:inconnu", Etat::vu));
}

TEST_F(MagasinVeilleTest, la_derniere_reussite_avance_sur_un_succes_et_survit_a_un_echec) {
  magasin.noter_passe("ted", "echec", a_midi(dans(-5)), 0, 0, "reseau : refusé", false);
  EXPECT_FALSE(magasin.passes().at("ted").derniere_reussite);
  magasin.noter_passe("boamp", "ok", a_midi(dans(-2)), 12, 3, "", true);
  magasin.noter_passe("boamp", "echec", a_midi(dans(-1)), 0, 0, "http : 500", false);
  const auto p = magasin.passes().at("boamp");
  EXPECT_EQ(p.statut, "echec");
  EXPECT_EQ(p.moment, a_midi(dans(-1)));
  EXPECT_EQ(p.detail, "http : 500");
  EXPECT_EQ(p.lus, 0);
  ASSERT_TRUE(p.derniere_reussite);
  EXPECT_EQ(Jour(std::chrono::floor<std::chrono::days>(*p.derniere_reussite)), dans(-2));
}

TEST_F(MagasinVeilleTest, les_criteres_et_les_reglages_se_relisent) {
  EXPECT_FALSE(magasin.criteres());
  Criteres c = criteres_peinture();
  c.montant_max = 500000;
  c.acheteurs_exclus = {"Société Générale"};
  magasin.enregistrer_criteres(c);
  EXPECT_EQ(magasin.criteres(), c);
  magasin.regler("flux", "{}");
  EXPECT_EQ(magasin.reglage("flux"), "{}");
  EXPECT_FALSE(magasin.reglage("absent"));
  // Missing or null keys are read as empty.
  executer_sql(chemin, "UPDATE reglages SET valeur = '{\"departements\": null, \"familles\": [\"vrd\"]}' "
                       "WHERE cle = 'criteres'");
  Criteres lus;
  lus.familles = {"vrd"};
  EXPECT_EQ(magasin.criteres(), lus);
}

TEST(DonneesDeVeille, un_avis_complet_se_relit_a_l_identique_accents_compris) {
  Avis a = avis_retenu("boamp:24-1");
  a.nature = Nature::projet;
  a.objet = "Réfection des façades — lot 2";
  a.procedure = "proc-1";
  a.lie = "24-0";
  a.rectificatif = true;
  a.rectifie_le = dans(-1);
  a.type_marche = "Travaux";
  a.texte = "Texte « long »";
  a.aussi_sur = {"ted:1-2026"};
  const std::string donnees = tenders::adapters::donnees_de(a);
  EXPECT_NE(donnees.find("Réfection des façades"), std::string::npos);
  EXPECT_EQ(donnees.find("{\"id\":\"boamp:24-1\",\"source\":\"boamp\",\"nature\":\"projet\""), 0u);
  EXPECT_EQ(tenders::adapters::avis_des_donnees(donnees), a);
}

// The stored JSON as a tree built for the notice alone, field by field.
std::string donnees_par_un_arbre(const Avis& a) {
  using commun::JsonOrdonne;
  const auto jour = [](const std::optional<Jour>& j) { return j ? JsonOrdonne(commun::texte_iso(*j)) : JsonOrdonne(nullptr); };
  const auto texte = [](const std::optional<std::string>& t) { return t ? JsonOrdonne(*t) : JsonOrdonne(nullptr); };
  JsonOrdonne o = JsonOrdonne::object();
  o["id"] = a.id;
  o["source"] = a.source;
  o["nature"] = code_de_nature(a.nature);
  o["objet"] = a.objet;
  o["acheteur"] = a.acheteur;
  o["lieu"] = a.lieu;
  o["departements"] = a.departements;
  o["cpv"] = a.cpv;
  o["publie"] = jour(a.publie);
  o["echeance"] = jour(a.echeance);
  o["montant"] = a.montant ? JsonOrdonne(*a.montant) : JsonOrdonne(nullptr);
  o["url_avis"] = a.url_avis;
  o["url_dossier"] = a.url_dossier;
  o["procedure"] = texte(a.procedure);
  o["lie"] = texte(a.lie);
  o["rectificatif"] = a.rectificatif;
  o["rectifie_le"] = jour(a.rectifie_le);
  o["type_marche"] = a.type_marche;
  o["texte"] = a.texte;
  o["aussi_sur"] = a.aussi_sur;
  return commun::ecrire_json(o, commun::FormeJson::compacte());
}

// Notices written one after the other (the writer reuses its room): each
// text as a tree of its own gives it, whatever the notice before held.
TEST(DonneesDeVeille, chaque_avis_s_ecrit_comme_un_arbre_a_lui_seul_quel_que_soit_le_precedent) {
  Avis plein = avis_retenu("boamp:24-1", "Réfection des façades « Nord »");
  plein.nature = Nature::projet;
  plein.departements = {"74", "73", "2A", "01"};
  plein.cpv = {"45442100-8", "45262500"};
  plein.procedure = "P-1";
  plein.lie = "24-0";
  plein.rectificatif = true;
  plein.rectifie_le = dans(-1);
  plein.type_marche = "TRAVAUX, SERVICES";
  plein.texte = std::string(5000, 'x') + "\n\t\"\\\x01\x1f é €";
  plein.aussi_sur = {"ted:1", "approch:2"};
  Avis vide;
  vide.id = "ted:";
  vide.source = "ted";
  Avis invalide = avis_retenu("approch:9", std::string("mal \xC3\x28 codé \xFF"));
  invalide.acheteur = std::string("\x00\x01", 2);
  invalide.departements = {"", "75"};
  invalide.montant = -0.0;
  Avis nombres = avis_retenu("boamp:N");
  std::vector<Avis> suite = {plein, vide, plein, invalide, nombres, vide, invalide, plein};
  for (const double m : std::vector<double>{0.1, 1e16, 1e-5, 123456789.125, std::nan(""), -INFINITY, 2.0}) {
    nombres.montant = m;
    suite.push_back(nombres);
  }
  suite.push_back(vide);
  for (std::size_t i = 0; i < suite.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tenders::adapters::donnees_de(suite[i]), donnees_par_un_arbre(suite[i]));
  }
}

TEST(DonneesDeVeille, la_lecture_complete_les_defauts_et_refuse_ce_qui_n_est_pas_un_avis) {
  struct Cas {
    const char* donnees;
    bool lisible;
  };
  const Cas cas[] = {
      {R"({"id":"boamp:1","source":"boamp","nature":"avis","objet":"x"})", true},
      {R"({"id":"boamp:1","source":"boamp","nature":"avis","objet":"x","publie":"","cpv":null})", true},
      {R"({"source":"boamp","nature":"avis","objet":"x"})", false},
      {R"({"id":"boamp:1","source":"boamp","nature":"avis","objet":"x","inconnu":1})", false},
      {R"({"id":"boamp:1","source":"boamp","nature":"autre","objet":"x"})", false},
      {R"({"id":"boamp:1","source":"boamp","nature":"avis","objet":"x","echeance":"2026-02-30"})", false},
      {R"({"id":"boamp:1","source":"boamp","nature":"avis","objet":"x","montant":"40k - 100k€"})", false},
      {R"(pas du json)", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.donnees);
    const auto lu = tenders::adapters::avis_des_donnees(c.donnees);
    EXPECT_EQ(lu.has_value(), c.lisible);
    if (lu) {
      EXPECT_FALSE(lu->publie);
      EXPECT_TRUE(lu->cpv.empty());
    }
  }
}

TEST(DonneesDeVeille, le_moment_stocke_a_six_decimales_sauf_a_la_seconde_ronde) {
  const Instant rond = Instant(std::chrono::sys_days(AUJOURD_HUI)) + 8h + 30min + 12s;
  EXPECT_EQ(tenders::adapters::moment_stocke(rond), "2026-10-15T08:30:12+00:00");
  EXPECT_EQ(tenders::adapters::moment_stocke(rond + 1234us), "2026-10-15T08:30:12.001234+00:00");
  EXPECT_EQ(tenders::adapters::moment_lu("2026-10-15T08:30:12.001234+00:00"), rond + 1234us);
  EXPECT_EQ(tenders::adapters::moment_lu("2026-10-15T08:30:12+00:00"), rond);
}

TEST_F(MagasinVeilleTest, une_ligne_illisible_reste_hors_des_vues_et_n_est_signalee_qu_une_fois) {
  magasin.enregistrer({avis_retenu("boamp:A"), avis_retenu("boamp:B")}, a_midi(dans(-1)));
  executer_sql(chemin, "UPDATE avis SET donnees = '{\"id\": 3}' WHERE id = 'boamp:A'");
  soutien::CaptureDuJournal journal;
  EXPECT_EQ(ids(magasin.entrees()), std::vector<std::string>{"boamp:B"});
  EXPECT_EQ(ids(magasin.entrees()), std::vector<std::string>{"boamp:B"});
  EXPECT_EQ(journal.combien_contiennent("boamp:A"), 1u);
  // The row is still there: a later pass rewrites it readable.
  EXPECT_EQ(magasin.enregistrer({avis_retenu("boamp:A")}, a_midi(dans(0))), std::vector<std::string>{});
  EXPECT_EQ(ids(magasin.entrees()), (std::vector<std::string>{"boamp:A", "boamp:B"}));
}

// The rows' data are replaced behind the store's back, their `maj_le` kept: what
// the views show then tells whether they read the row or the parsed copy.
TEST_F(MagasinVeilleTest, une_reecriture_a_l_identique_garde_la_copie_lue_et_un_changement_la_relit) {
  const auto avant = a_midi(dans(-2));
  Avis b = avis_retenu("boamp:B");
  magasin.enregistrer({avis_retenu("boamp:A"), b}, avant);
  ASSERT_EQ(ids(magasin.entrees()), (std::vector<std::string>{"boamp:A", "boamp:B"}));
  b.objet = "Peinture des classes";
  EXPECT_EQ(magasin.enregistrer({avis_retenu("boamp:A"), b}, avant + 24h), std::vector<std::string>{});
  executer_sql(chemin, "UPDATE avis SET donnees = '{\"id\": 3}'");
  soutien::CaptureDuJournal journal;
  // A, rewritten as it was, is served from its parsed copy; B changed, so its row is read, and no longer reads.
  EXPECT_EQ(ids(magasin.entrees()), std::vector<std::string>{"boamp:A"});
  EXPECT_EQ(journal.combien_contiennent("boamp:B"), 1u);
  // A store object of its own reads every row.
  MagasinVeille autre(chemin);
  EXPECT_EQ(ids(autre.entrees()), std::vector<std::string>{});
}

// Every row as stored, in rowid order.
struct LigneStockee {
  std::string id, source, donnees, vu_le, maj_le;
};

std::vector<LigneStockee> lignes_stockees(const fs::path& chemin) {
  std::vector<LigneStockee> sortie;
  sqlite3* base = nullptr;
  EXPECT_EQ(sqlite3_open(chemin.c_str(), &base), SQLITE_OK);
  sqlite3_stmt* r = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(base, "SELECT id, source, donnees, vu_le, maj_le FROM avis ORDER BY rowid", -1, &r,
                               nullptr),
            SQLITE_OK);
  const auto colonne = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(r, i))); };
  while (sqlite3_step(r) == SQLITE_ROW) sortie.push_back({colonne(0), colonne(1), colonne(2), colonne(3), colonne(4)});
  sqlite3_finalize(r);
  sqlite3_close(base);
  return sortie;
}

int compte_sql(const fs::path& chemin, const std::string& sql) {
  sqlite3* base = nullptr;
  EXPECT_EQ(sqlite3_open(chemin.c_str(), &base), SQLITE_OK);
  sqlite3_stmt* r = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(base, sql.c_str(), -1, &r, nullptr), SQLITE_OK);
  const int n = sqlite3_step(r) == SQLITE_ROW ? sqlite3_column_int(r, 0) : -1;
  sqlite3_finalize(r);
  sqlite3_close(base);
  return n;
}

// Passes in a row, each checked against what writing every notice given, one
// after the other, leaves: each row holds the data of the last notice given for
// it and the time of the last pass that gave it, first-seen times and rowids in
// order of first appearance. Between passes the views read the rows (filling the
// parsed copies), and some rows are touched behind the store's back.
TEST_F(MagasinVeilleTest, chaque_passe_laisse_chaque_ligne_telle_que_la_reecriture_de_chaque_avis_donne) {
  Avis a = avis_retenu("boamp:A");
  Avis a2 = a;
  a2.objet = "Ravalement des façades – mairie";
  Avis b = avis_retenu("boamp:B");
  b.montant = 0.0;
  Avis b_moins = b;
  b_moins.montant = -0.0;  // equal to b, yet stored "-0.0"
  Avis c = avis_retenu("ted:C");
  c.montant.reset();
  c.aussi_sur = {"boamp:D"};
  Avis d = avis_retenu("boamp:D");
  Avis e = avis_retenu("approch:E");
  e.texte = std::string("ligne\n\"citée\"\t\x01") + std::string(3000, 'x');
  struct Passe {
    const char* nom;
    std::vector<Avis> avis;
    std::vector<std::string> nouveaux;
    std::string avant;  // SQL run before the pass
  };
  const std::vector<Passe> passes = {
      {"nouveaux, dont un donné deux fois", {a, b, a2, c}, {"boamp:A", "boamp:B", "ted:C"}, ""},
      {"les mêmes à l'identique", {a2, b, c}, {}, ""},
      {"un montant nul de l'autre signe", {b_moins, a2}, {}, ""},
      {"un ancien donné deux fois, le dernier gagne, et des nouveaux", {d, b, c, e, b_moins, a}, {"boamp:D", "approch:E"}, ""},
      {"une ligne réécrite par un autre, sous un autre maj_le", {a, b_moins, d, e},  {},
       "UPDATE avis SET donnees = '{\"id\": 3}', maj_le = '2020-01-01T00:00:00+00:00' WHERE id = 'boamp:A'"},
      {"une ligne cachée", {c, d, a}, {}, ""},
      {"une ligne changée puis rendue comme avant", {a2, d}, {}, ""},
      {"puis comme avant encore", {a, d}, {}, ""},
  };
  std::map<std::string, std::pair<Avis, std::string>> attendu;  // id: last notice, its maj_le
  std::vector<std::string> ordre;
  std::map<std::string, std::string> vu_le;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& p = passes[i];
    SCOPED_TRACE(p.nom);
    if (!p.avant.empty()) executer_sql(chemin, p.avant);
    if (i == 5) magasin.rattacher({{"boamp:D", "ted:C"}});
    const Instant moment = a_midi(dans(-10 + static_cast<int>(i))) + std::chrono::microseconds(i * 1001);
    const std::string quand = tenders::adapters::moment_stocke(moment);
    EXPECT_EQ(magasin.enregistrer(p.avis, moment), p.nouveaux);
    for (const auto& n : p.avis) {
      if (!attendu.contains(n.id)) {
        ordre.push_back(n.id);
        vu_le[n.id] = quand;
      }
      attendu[n.id] = {n, quand};
    }
    const auto lignes = lignes_stockees(chemin);
    ASSERT_EQ(lignes.size(), ordre.size());
    for (std::size_t k = 0; k < lignes.size(); ++k) {
      const auto& [avis, maj_le] = attendu.at(ordre[k]);
      EXPECT_EQ(lignes[k].id, ordre[k]);
      EXPECT_EQ(lignes[k].donnees, tenders::adapters::donnees_de(avis)) << lignes[k].id;
      EXPECT_EQ(lignes[k].source, avis.source);
      EXPECT_EQ(lignes[k].maj_le, maj_le) << lignes[k].id;
      EXPECT_EQ(lignes[k].vu_le, vu_le.at(ordre[k]));
    }
    // The views read what was written (and fill the parsed copies for the next pass).
    for (const auto& entree : magasin.entrees()) EXPECT_EQ(entree.avis, attendu.at(entree.avis.id).first);
  }
  EXPECT_NE(lignes_stockees(chemin)[1].donnees.find("\"montant\":-0.0"), std::string::npos);
}

// A notice given again as its parsed copy holds it, under the `maj_le` this
// store wrote, keeps its stored data; any other has them written again.
TEST_F(MagasinVeilleTest, seules_les_donnees_qui_changent_sont_reecrites) {
  executer_sql(chemin,
               "CREATE TABLE ecrits (id TEXT);"
               "CREATE TRIGGER note AFTER UPDATE OF donnees ON avis BEGIN INSERT INTO ecrits VALUES (NEW.id); END;");
  Avis b = avis_retenu("boamp:B");
  const std::vector<Avis> premiers = {avis_retenu("boamp:A"), b, avis_retenu("boamp:C")};
  magasin.enregistrer(premiers, a_midi(dans(-3)));
  // Not yet read by this store: everything is written.
  magasin.enregistrer(premiers, a_midi(dans(-2)));
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits"), 3);
  (void)magasin.entrees();
  magasin.enregistrer(premiers, a_midi(dans(-1)));
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits"), 6);  // read, not yet known as written here
  b.objet = "Peinture des classes";
  magasin.enregistrer({premiers[0], b, premiers[2]}, a_midi(dans(0)));
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits"), 7);
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits WHERE rowid = 7 AND id = 'boamp:B'"), 1);
  // Another store object knows none of them as written.
  MagasinVeille autre(chemin);
  (void)autre.entrees();
  autre.enregistrer({premiers[0]}, a_midi(dans(1)));
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits"), 8);
  // This one finds A under a `maj_le` it did not write, and writes it again; C
  // is still as it wrote it.
  magasin.enregistrer({premiers[0], premiers[2]}, a_midi(dans(2)));
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM ecrits WHERE rowid > 8"), 1);
  EXPECT_EQ(compte_sql(chemin, "SELECT count(*) FROM avis WHERE maj_le = '" +
                                   tenders::adapters::moment_stocke(a_midi(dans(2))) + "'"),
            2);
}

TEST_F(MagasinVeilleTest, une_ecriture_qui_echoue_ne_laisse_rien_de_sa_transaction) {
  magasin.enregistrer({avis_retenu("boamp:A")}, a_midi(dans(-1)));
  // A trigger makes the second row of the batch fail.
  executer_sql(chemin,
               "CREATE TRIGGER refus BEFORE INSERT ON avis WHEN NEW.id = 'boamp:C' "
               "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
  EXPECT_THROW(magasin.enregistrer({avis_retenu("boamp:B"), avis_retenu("boamp:C")}, a_midi(dans(0))),
               std::runtime_error);
  EXPECT_EQ(ids(magasin.entrees()), std::vector<std::string>{"boamp:A"});
}

// The failure of `faire`, which must be the store's.
std::optional<BaseIndisponible> indisponibilite(const std::function<void()>& faire) {
  try {
    faire();
  } catch (const BaseIndisponible& e) {
    return e;
  }
  ADD_FAILURE() << "la base a répondu";
  return std::nullopt;
}

TEST(CauseDIndisponibilite, se_lit_du_code_etendu_de_sqlite_et_de_l_errno_du_systeme) {
  struct Cas {
    int code;
    int systeme;
    Cause attendue;
  };
  const std::vector<Cas> cas{
      {SQLITE_FULL, 0, Cause::disque_plein},
      {SQLITE_IOERR_WRITE, ENOSPC, Cause::disque_plein},
      {SQLITE_IOERR_FSYNC, EDQUOT, Cause::disque_plein},
      {SQLITE_CANTOPEN, ENOSPC, Cause::disque_plein},
      {SQLITE_NOTADB, 0, Cause::fichier_abime},
      {SQLITE_CORRUPT, 0, Cause::fichier_abime},
      {SQLITE_CORRUPT_INDEX, 0, Cause::fichier_abime},
      {SQLITE_BUSY, 0, Cause::occupe},
      {SQLITE_BUSY_SNAPSHOT, 0, Cause::occupe},
      {SQLITE_LOCKED, 0, Cause::occupe},
      {SQLITE_IOERR_READ, EIO, Cause::autre},
      {SQLITE_CANTOPEN, EACCES, Cause::autre},
      {SQLITE_READONLY, 0, Cause::autre},
  };
  for (const auto& c : cas) EXPECT_EQ(tenders::adapters::sqlite::cause_de(c.code, c.systeme), c.attendue) << c.code;
}

// A store whose file no longer reads as SQLite is refused with its cause, by
// every operation, and the file is never written: the user's notices may
// still be saved from it.
TEST(MagasinAbime, chaque_operation_refuse_le_fichier_abime_en_le_nommant_sans_jamais_l_ecrire) {
  tests::DossierTemporaire dossier;
  const fs::path chemin = dossier / "veille.sqlite";
  std::optional<MagasinVeille> magasin(std::in_place, chemin);
  magasin->enregistrer({avis_retenu("boamp:A")}, a_midi(dans(-1)));
  // The header and the first page overwritten, as a disk failure leaves them.
  std::string octets = tests::lire_fichier(chemin);
  for (std::size_t i = 0; i < 4096 && i < octets.size(); ++i) octets[i] = static_cast<char>('#' + i % 7);
  tests::ecrire_fichier(chemin, octets);
  const auto temps = fs::last_write_time(chemin);

  const std::vector<std::pair<std::string, std::function<void()>>> operations{
      {"ouverture", [&] { MagasinVeille autre(chemin); }},
      {"vues", [&] { (void)magasin->entrees(); }},
      {"passes", [&] { (void)magasin->passes(); }},
      {"marque", [&] { (void)magasin->marquer("boamp:A", Etat::suivi); }},
      {"enregistrement", [&] { magasin->enregistrer({avis_retenu("boamp:B")}, a_midi(dans(0))); }},
      {"réglage", [&] { magasin->regler("flux", "{}"); }},
      {"critères", [&] { (void)magasin->criteres(); }},
  };
  for (const auto& [nom, faire] : operations) {
    SCOPED_TRACE(nom);
    const auto e = indisponibilite(faire);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cause(), Cause::fichier_abime);
    EXPECT_EQ(e->fichier(), chemin);
    EXPECT_EQ(std::string(e->phrase()),
              "veille des appels d'offres indisponible : le fichier " + chemin.string() +
                  " est abîmé, il ne se lit plus comme une base SQLite ; il est laissé tel quel");
    // The log's detail keeps SQLite's words.
    EXPECT_NE(std::string(e->what()).find("file is not a database"), std::string::npos) << e->what();
  }
  EXPECT_EQ(tests::lire_fichier(chemin), octets);
  EXPECT_EQ(fs::last_write_time(chemin), temps);
  EXPECT_FALSE(fs::exists(chemin.string() + "-journal"));
}

// A real full disk: the write fails as a whole, what was stored stays and
// reads, the sentence names the file and the mount point of its disk, and
// the store writes again once room is made.
TEST(MagasinSurDisquePlein, l_ecriture_refusee_nomme_le_disque_et_ne_perd_rien) {
  tests::DossierTemporaire dossier;
  const fs::path disque = dossier / "disque";
  const fs::path chemin = disque / "espaces" / "personnel" / "veille.sqlite";
  const auto raison = tests::dans_un_disque_minuscule(disque, 512, [&] {
    MagasinVeille magasin(chemin);
    magasin.enregistrer({avis_retenu("boamp:A")}, a_midi(dans(-1)));
    ASSERT_GT(tests::remplir_le_disque(disque), 0u);
    std::vector<Avis> nombreux;
    for (int i = 0; i < 200; ++i) {
      Avis a = avis_retenu("boamp:N" + std::to_string(i));
      a.texte = std::string(2000, 'n');
      nombreux.push_back(a);
    }
    for (const auto& [nom, faire] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"passe", [&] { magasin.enregistrer(nombreux, a_midi(dans(0))); }},
             {"critères", [&] { magasin.regler("criteres", std::string(64 * 1024, 'c')); }}}) {
      SCOPED_TRACE(nom);
      const auto e = indisponibilite(faire);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->cause(), Cause::disque_plein);
      EXPECT_EQ(std::string(e->phrase()),
                "veille des appels d'offres indisponible : le disque qui porte " + chemin.string() +
                    " est plein (point de montage " + disque.string() + ") ; libérez de la place, puis réessayez");
    }
    EXPECT_EQ(ids(magasin.entrees()), std::vector<std::string>{"boamp:A"});
    fs::remove(disque / "bourrage");
    magasin.enregistrer({avis_retenu("boamp:B")}, a_midi(dans(0)));
    EXPECT_EQ(ids(magasin.entrees()), (std::vector<std::string>{"boamp:A", "boamp:B"}));
  });
  if (raison) GTEST_SKIP() << "pas de disque minuscule sur cette machine : " << *raison;
}

}  // namespace
}  // namespace orvalin
