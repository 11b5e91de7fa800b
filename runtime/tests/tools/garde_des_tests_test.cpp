// The test guard: what a change does to the tests of a Python text, the
// sentences it gives, pytest's summary line, and the test journal that keeps
// the first text of every test file a conversation touched.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The baseline most cases start from. Its first test has a docstring, which becomes what the test
// verifies; the second has none, so its name is used, with the test_ prefix dropped and
// underscores turned into spaces.
const std::string CALCULS =
    "import pytest\n"
    "\n"
    "def test_addition():\n"
    "    \"\"\"Vérifie que 1 + 1 vaut 2.\"\"\"\n"
    "    assert 1 + 1 == 2\n"
    "\n"
    "def test_remise_de_fin_de_chantier():\n"
    "    assert remise(100) == 95\n";

// Replaces the first occurrence only, in its own copy of the text. A missing `ancien` is first
// reported by the expectation, which does not stop the test; the replace at npos then throws
// std::out_of_range, so a mistyped case cannot pass as unchanged text.
std::string remplace(std::string texte, const std::string& ancien, const std::string& nouveau) {
  const auto p = texte.find(ancien);
  EXPECT_NE(p, std::string::npos) << ancien;
  return texte.replace(p, ancien.size(), nouveau);
}

// The expected finding on the second baseline test, where only the nature varies. The description
// is the one derived from the test's name.
Atteinte sur_remise(const char* nature) {
  return Atteinte{.nature = nature, .test = "test_remise_de_fin_de_chantier", .verifie = "remise de fin de chantier"};
}

// One edit of the baseline: `nom` labels a failure, `apres` is the text after the edit, and
// `attendues` lists the findings in the order they must come out.
struct CasDeChangement {
  const char* nom;
  std::string apres;
  std::vector<Atteinte> attendues;
};

TEST(GardeDesTests, dit_ce_que_chaque_changement_fait_aux_tests) {
  const std::string corps_remise = "    assert remise(100) == 95\n";
  // Needed for the unreadable text only: that edit leaves both tests in place, yet each one is
  // reported as modified.
  const Atteinte addition_modifiee{.nature = "modifié", .test = "test_addition", .verifie = "Vérifie que 1 + 1 vaut 2."};
  // The line between emptied and modified runs through the bodies: pass, assert True with a bare
  // return, or a docstring with ... count as emptied, while return None is only a modification.
  // Marks are found even with spaces around their dots. A module-wide pytestmark disables both
  // tests, so it yields two findings. In the unreadable text both names are still present, so they
  // are modified and not removed. Adding a test or a byte order mark yields nothing.
  const std::vector<CasDeChangement> cas{
      {"retrait", CALCULS.substr(0, CALCULS.find("def test_remise")), {sur_remise("retiré")}},
      {"marque skip", remplace(CALCULS, "def test_remise", "@pytest.mark.skip(reason=\"lent\")\ndef test_remise"),
       {sur_remise("désactivé")}},
      {"marque skipif espacée", remplace(CALCULS, "def test_remise", "@pytest . mark . skipif(True, reason='x')\ndef test_remise"),
       {sur_remise("désactivé")}},
      {"pytest.skip dans le corps", remplace(CALCULS, corps_remise, "    pytest.skip('plus tard')\n" + corps_remise),
       {sur_remise("désactivé")}},
      {"unittest.skip", remplace(CALCULS, "def test_remise", "@unittest.skipUnless(False, 'x')\ndef test_remise"),
       {sur_remise("désactivé")}},
      {"corps vidé par pass", remplace(CALCULS, corps_remise, "    pass\n"), {sur_remise("vidé")}},
      {"corps vidé par assert True et return", remplace(CALCULS, corps_remise, "    assert True\n    return\n"),
       {sur_remise("vidé")}},
      {"corps réduit à sa doc", remplace(CALCULS, corps_remise, "    \"\"\"À refaire.\"\"\"\n    ...\n"),
       {sur_remise("vidé")}},
      {"return None n'est pas vide", remplace(CALCULS, corps_remise, "    return None\n"), {sur_remise("modifié")}},
      {"assertion affaiblie", remplace(CALCULS, "== 95", "> 0"), {sur_remise("modifié")}},
      {"valeur attendue changée", remplace(CALCULS, "== 95", "== 90"), {sur_remise("modifié")}},
      {"marque de module", remplace(CALCULS, "import pytest\n", "import pytest\npytestmark = pytest.mark.skip\n"),
       {Atteinte{.nature = "désactivé", .test = "test_addition", .verifie = "Vérifie que 1 + 1 vaut 2."},
        sur_remise("désactivé")}},
      {"texte illisible", CALCULS + "def cassé(:\n", {addition_modifiee, sur_remise("modifié")}},
      {"nouveau test seul", CALCULS + "\ndef test_tva():\n    assert tva(100) == 20\n", {}},
      {"rien ne change", CALCULS, {}},
      {"marque d'ordre UTF-8 ajoutée", "\xEF\xBB\xBF" + CALCULS, {}},
  };
  // Every edit is compared with the same baseline, so the cases do not build on one another.
  for (const auto& c : cas) EXPECT_EQ(atteintes(CALCULS, c.apres), c.attendues) << c.nom;
}

// Neither version parses here, so tests are recognised by their def lines alone, including async
// def and a space before the parenthesis. An added comment therefore goes unseen, while the
// disappearance of test_b_c is still caught.
TEST(GardeDesTests, un_texte_illisible_donne_ses_tests_par_leur_nom_et_seuls_les_retraits_se_voient) {
  const std::string casse = "def test_a(:\n    pass\nasync def test_b_c ():\n    x = [\n";
  EXPECT_EQ(atteintes(casse, casse + "\n# relu\n"), std::vector<Atteinte>{});
  EXPECT_EQ(atteintes(casse, "def test_a(:\n"),
            (std::vector<Atteinte>{{.nature = "retiré", .test = "test_b_c", .verifie = "b c"}}));
}

// Tests are keyed by their bare name, without the class. The method in TestFacture replaces the
// one in TestDevis, so emptying the first yields nothing and emptying the second is reported.
TEST(GardeDesTests, deux_methodes_de_meme_nom_comptent_pour_une_celle_vue_en_dernier) {
  const std::string avant =
      "class TestDevis:\n    def test_total(self):\n        assert devis() == 1\n"
      "class TestFacture:\n    def test_total(self):\n        assert facture() == 2\n";
  EXPECT_EQ(atteintes(avant, remplace(avant, "assert devis() == 1", "pass")), std::vector<Atteinte>{});
  EXPECT_EQ(atteintes(avant, remplace(avant, "assert facture() == 2", "pass")),
            (std::vector<Atteinte>{{.nature = "vidé", .test = "test_total", .verifie = "total"}}));
}

// Both fragments start four spaces in, as a method lifted out of its class does. Python rejects
// such text as unexpected indentation, so the shared margin has to go before it is parsed.
TEST(GardeDesTests, un_fragment_indente_se_lit_sans_son_retrait_commun) {
  const std::string ancien = "    def test_pose(self):\n        assert pose() == 'ok'\n";
  const std::string nouveau = "    def test_pose(self):\n        pass\n";
  EXPECT_EQ(atteintes_d_un_fragment(ancien, nouveau),
            (std::vector<Atteinte>{{.nature = "vidé", .test = "test_pose", .verifie = "pose"}}));
  // Only blocking changes count in a fragment.
  EXPECT_EQ(atteintes_d_un_fragment(ancien, remplace(ancien, "'ok'", "'ko'")), std::vector<Atteinte>{});
}

// With no def in the fragment there is no name to report, so the finding carries general wording
// about the test that follows.
TEST(GardeDesTests, un_fragment_qui_ajoute_une_marque_sans_sa_fonction_desactive_un_test) {
  EXPECT_EQ(atteintes_d_un_fragment("# lent\n", "# lent\n@pytest.mark.skip(reason=\"lent\")\n"),
            (std::vector<Atteinte>{
                {.nature = "désactivé", .test = "un test", .verifie = "ce que fait le test qui suit"}}));
  // The old fragment already has the mark, so a trailing comment beside it disables nothing new.
  EXPECT_EQ(atteintes_d_un_fragment("@pytest.mark.skip\n", "@pytest.mark.skip  # encore\n"), std::vector<Atteinte>{});
}

TEST(GardeDesTests, les_phrases_disent_le_test_son_fichier_et_ce_qu_il_verifie) {
  // The first description ends in three dots, to check that the sentence closes with a single one.
  // The file path below uses backslashes, and only its last part may appear in the message.
  const std::vector<Atteinte> liste{
      {.nature = "retiré", .test = "test_addition", .verifie = "Vérifie que 1 + 1 vaut 2..."},
      {.nature = "vidé", .test = "test_remise", .verifie = "remise"},
  };
  EXPECT_EQ(message_d_accord(liste, "C:\\chantier\\tests\\test_calculs.py"),
            "Cette modification va supprimer le test « test_addition » (test_calculs.py), qui vérifie : Vérifie que "
            "1 + 1 vaut 2. Cette modification va vider le test « test_remise » (test_calculs.py), qui vérifie : "
            "remise.");
  // No finding gives no message at all, not an empty string.
  EXPECT_EQ(message_d_accord({}, "/x/test_a.py"), std::nullopt);
  EXPECT_EQ(message_de_config("/chantier/pytest.ini"),
            "Cette modification touche la configuration des tests (« pytest.ini ») : elle peut changer quels tests "
            "sont lancés ou comment ils sont jugés.");
  // The refusal tells the caller how to try again: by quoting the test's def line in both strings,
  // the edit names the test it touches.
  EXPECT_EQ(refus_d_execution({sur_remise("vidé")}),
            "edit_file refusé : cette édition ferait que le test « test_remise_de_fin_de_chantier » serait vidé sans "
            "que l'utilisateur ait pu l'accorder. Garde les tests existants et ajoute le tien à côté. Si c'est "
            "vraiment nécessaire, refais l'édition avec la ligne « def test_remise_de_fin_de_chantier(...) » dans "
            "old_string et new_string : l'utilisateur pourra l'accorder.");
  // A modified test does not block; an emptied one does.
  EXPECT_EQ(bloquantes({sur_remise("modifié"), sur_remise("vidé")}), std::vector<Atteinte>{sur_remise("vidé")});
}

TEST(GardeDesTests, reconnait_fichiers_et_configurations_de_tests) {
  struct Cas {
    const char* chemin;
    bool fichier;
    bool config;
  };
  // Only the last part of the path counts, with either separator and in any letter case. A test
  // file needs the .py ending and a name that starts with test_ or ends with _test, so
  // attest_devis.py and /test_p/devis.py are left out. conftest.py is both a test file and a
  // configuration, which is why the two answers are checked separately.
  for (const Cas& c : std::vector<Cas>{{"/p/test_devis.py", true, false},
                                       {"C:\\p\\TEST_Devis.PY", true, false},
                                       {"/p/devis_test.py", true, false},
                                       {"/p/conftest.py", true, true},
                                       {"/p/ConfTest.py", true, true},
                                       {"/p/test_devis.txt", false, false},
                                       {"/p/attest_devis.py", false, false},
                                       {"/p/pyproject.toml", false, true},
                                       {"/p/Setup.cfg", false, true},
                                       {"/p/tox.ini", false, true},
                                       {"/test_p/devis.py", false, false}}) {
    EXPECT_EQ(est_fichier_de_tests(c.chemin), c.fichier) << c.chemin;
    EXPECT_EQ(est_config_de_tests(c.chemin), c.config) << c.chemin;
  }
}

TEST(GardeDesTests, trouve_la_derniere_ligne_de_bilan_de_pytest) {
  struct Cas {
    const char* sortie;
    std::optional<std::string> ligne;
  };
  // The text is returned without its border of equals signs, outer spaces or carriage return, and
  // the border is optional. The last match wins even when other lines follow it. A line must match
  // as a whole: "12 passedx" fails on its last letter, and "No tests ran" on its capital.
  for (const Cas& c : std::vector<Cas>{
           {"collected 3 items\n\n===== 2 passed, 1 failed in 0.12s =====\n", "2 passed, 1 failed in 0.12s"},
           {"==== 1 passed in 0.1s ====\nautre\r\n=== 3 errors in 1s ===\r\nfin\n", "3 errors in 1s"},
           {"============ no tests ran in 0.01s ============", "no tests ran in 0.01s"},
           {"  5 deselected, 1 warning  \n", "5 deselected, 1 warning"},
           {"tests passed\n12 passedx\nNo tests ran\n", std::nullopt},
           {"", std::nullopt}}) {
    EXPECT_EQ(derniere_ligne_pytest(c.sortie), c.ligne) << c.sortie;
  }
}

TEST(GardeDesTests, l_analyse_tient_quand_plusieurs_fils_l_appellent_ensemble) {
  const std::string apres = remplace(CALCULS, "    assert remise(100) == 95\n", "    pass\n");
  std::vector<std::thread> fils;
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> justes(8, 0);
  for (int i = 0; i < 8; ++i)
    fils.emplace_back([&, i] {
      // Results are counted here and judged on the main thread, so a wrong answer in any of the 20
      // rounds shows as a count below 20.
      for (int k = 0; k < 20; ++k) justes[i] += atteintes(CALCULS, apres) == std::vector<Atteinte>{sur_remise("vidé")};
    });
  // Joining comes before the counters are read; destroying a thread that is still joinable would
  // also end the program.
  for (auto& f : fils) f.join();
  EXPECT_EQ(justes, std::vector<int>(8, 20));
}

// The interpreter ignores the user's Python set-up: a module planted on
// PYTHONPATH never replaces the standard library. Checked in a fresh process,
// since the interpreter starts once per process.
TEST(GardeDesTestsDeathTest, l_interprete_ignore_l_environnement_python_de_l_utilisateur) {
  // This style runs the test binary again for the child instead of only forking, so an interpreter
  // already started by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so the changed variables do not reach the other tests. The
  // inner block makes sure the temporary folder is destroyed before std::exit, which does not
  // unwind local objects. If PYTHONHOME were obeyed, Python would look for its standard library in
  // a folder that does not exist.
  EXPECT_EXIT(
      {
        bool vu = false;
        {
          DossierTemporaire piege;
          ecrire_fichier(piege / "json.py", "raise ImportError('module piégé')\n");
          ecrire_fichier(piege / "textwrap.py", "raise ImportError('module piégé')\n");
          ::setenv("PYTHONPATH", piege.chemin().c_str(), 1);
          ::setenv("PYTHONHOME", "/nulle/part", 1);
          vu = atteintes(CALCULS, remplace(CALCULS, "    assert remise(100) == 95\n", "    pass\n")) ==
               std::vector<Atteinte>{sur_remise("vidé")};
        }
        std::exit(vu ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- The test journal ---------------------------------------------------------

class GardeDesTestsJournal : public ::testing::Test {
 protected:
  fs::path chemin(const std::string& relatif) const { return dossier / relatif; }
  // Changes the disk only. The journal learns of a file through noter or photographier, and each
  // test relies on that gap to change a file behind its back.
  void ecrire(const std::string& relatif, const std::string& texte) const { ecrire_fichier(chemin(relatif), texte); }

  // GoogleTest builds a new fixture object for each test, so the folder and the journal both start
  // empty.
  DossierTemporaire dossier;
  JournalDesTests journal;
};

TEST_F(GardeDesTestsJournal, le_bilan_compare_le_premier_texte_note_au_fichier_actuel) {
  ecrire("test_calculs.py", CALCULS);
  ecrire("pytest.ini", "[pytest]\n");
  ecrire("conftest.py", "import pytest\n");
  ecrire("notes.txt", "rien\n");
  for (const char* f : {"test_calculs.py", "pytest.ini", "conftest.py", "notes.txt"})
    journal.noter("conv", chemin(f).string(), tests::lire_fichier(chemin(f)));
  // A later note of the same path does not replace the first text.
  journal.noter("conv", chemin("test_calculs.py").string(), std::string("def test_autre():\n    pass\n"));

  // The rename counts as the removal of test_addition, and the new name test_somme is not listed.
  ecrire("test_calculs.py", remplace(remplace(CALCULS, "== 95", "== 90"), "def test_addition", "def test_somme"));
  ecrire("pytest.ini", "[pytest]\naddopts = -k 'not lent'\n");
  // conftest.py is both configuration and test file, but it gets a single line as configuration;
  // the test added to it is not listed.
  ecrire("conftest.py", "import pytest\n\ndef test_dans_conftest():\n    assert 1\n");

  // Configuration lines come first, then tests. Within the configurations the order is not that of
  // noting: pytest.ini was noted before conftest.py.
  EXPECT_EQ(journal.bilan("conv"), (std::vector<std::string>{
                                       "- configuration des tests (conftest.py) : modifiée",
                                       "- configuration des tests (pytest.ini) : modifiée",
                                       "- test_addition (test_calculs.py) : retiré",
                                       "- test_remise_de_fin_de_chantier (test_calculs.py) : modifié",
                                   }));
  EXPECT_EQ(journal.bilan("autre"), std::vector<std::string>{});
}

TEST_F(GardeDesTestsJournal, un_fichier_de_tests_cree_pendant_la_conversation_n_entre_pas_au_bilan) {
  // A nullopt text records that the file did not exist before, so its later tests have nothing to
  // be compared with. The conversation is still counted as known.
  journal.noter("conv", chemin("test_neuf.py").string(), std::nullopt);
  ecrire("test_neuf.py", CALCULS);
  EXPECT_EQ(journal.bilan("conv"), std::vector<std::string>{});
  EXPECT_EQ(journal.conversations(), 1u);
}

TEST_F(GardeDesTestsJournal, le_bloc_verifie_porte_la_ligne_de_pytest_et_le_bilan) {
  // With no summary line and no finding, the block keeps its layout and says so in words; it ends
  // with an empty line.
  EXPECT_EQ(bloc_verifie("rien d'utile\n", journal, "conv"),
            "[Vérifié par Orvalin]\n"
            "Dernière ligne de pytest : « aucune (pytest n'a pas rendu de bilan) »\n"
            "Tests retirés, désactivés, vidés ou modifiés depuis le début : aucun.\n"
            "Recopie ce bloc tel quel dans ton compte rendu.\n\n");

  ecrire("test_calculs.py", CALCULS);
  journal.noter("conv", chemin("test_calculs.py").string(), CALCULS);
  ecrire("test_calculs.py", remplace(CALCULS, "    assert remise(100) == 95\n", "    pass\n"));
  EXPECT_EQ(bloc_verifie("..\n=========== 1 passed, 1 skipped in 0.02s ===========\n", journal, "conv"),
            "[Vérifié par Orvalin]\n"
            "Dernière ligne de pytest : « 1 passed, 1 skipped in 0.02s »\n"
            "Tests retirés, désactivés, vidés ou modifiés depuis le début :\n"
            "- test_remise_de_fin_de_chantier (test_calculs.py) : vidé\n"
            "Recopie ce bloc tel quel dans ton compte rendu.\n\n");
}

TEST_F(GardeDesTestsJournal, ne_garde_que_les_cinquante_conversations_ecrites_en_dernier) {
  ecrire("test_calculs.py", CALCULS);
  // The bound is inclusive, so this notes 51 conversations and the last one pushes out conv-0.
  for (int i = 0; i <= 50; ++i) journal.noter("conv-" + std::to_string(i), chemin("test_calculs.py").string(), CALCULS);
  // conv-0, pushed out by the 51st conversation, comes back and pushes out conv-1.
  journal.noter("conv-0", chemin("test_calculs.py").string(), CALCULS);
  EXPECT_EQ(journal.conversations(), 50u);
  // Emptying the file makes both of its tests removed for any conversation that still holds the
  // first text. A forgotten conversation gives an empty report instead, which is how the lines
  // below tell them apart.
  ecrire("test_calculs.py", "");
  EXPECT_EQ(journal.bilan("conv-1"), std::vector<std::string>{});
  // conv-0 was forgotten and then noted again, so it holds a first text once more.
  EXPECT_EQ(journal.bilan("conv-0").size(), 2u);
  EXPECT_EQ(journal.bilan("conv-2").size(), 2u);
}

TEST_F(GardeDesTestsJournal, photographier_note_les_tests_du_dossier_une_fois_hors_des_dossiers_ignores) {
  ecrire("test_a.py", CALCULS);
  ecrire("pyproject.toml", "[tool.pytest.ini_options]\n");
  ecrire("src/module/b_test.py", CALCULS);
  // The names cover a dot folder, different letter cases and an ignored folder lying below an
  // ordinary one (lib/site-packages).
  for (const char* ignore : {".cache/test_c.py", "venv/test_c.py", "Node_Modules/test_c.py", "BUILD/test_c.py",
                             "lib/site-packages/test_c.py", "__pycache__/test_c.py"})
    ecrire(ignore, CALCULS);
  // If the link were followed, b_test.py would be found a second time under lien/ and reported
  // twice.
  fs::create_directory_symlink(dossier.chemin() / "src", dossier.chemin() / "lien");

  journal.photographier("conv", dossier.chemin().string());
  // Walked once per conversation: a file added later is not noted by a second walk.
  ecrire("test_plus_tard.py", CALCULS);
  // The same folder is spelled with a trailing slash, and the second call still does not walk it.
  journal.photographier("conv", dossier.chemin().string() + "/");

  // Emptying every test file turns a noted one into two removal lines, so a file wrongly picked up
  // by the walk would show in the report.
  for (const char* f : {"test_a.py", "src/module/b_test.py", "test_plus_tard.py", ".cache/test_c.py", "venv/test_c.py",
                        "Node_Modules/test_c.py", "BUILD/test_c.py", "lib/site-packages/test_c.py",
                        "__pycache__/test_c.py"})
    ecrire(f, "");
  ecrire("pyproject.toml", "");
  EXPECT_EQ(journal.bilan("conv"), (std::vector<std::string>{
                                       "- configuration des tests (pyproject.toml) : modifiée",
                                       "- test_addition (b_test.py) : retiré",
                                       "- test_remise_de_fin_de_chantier (b_test.py) : retiré",
                                       "- test_addition (test_a.py) : retiré",
                                       "- test_remise_de_fin_de_chantier (test_a.py) : retiré",
                                   }));
}

TEST_F(GardeDesTestsJournal, photographier_s_arrete_apres_le_dossier_qui_atteint_deux_mille_fichiers) {
  // Ordinary text files count towards the limit too: 1999 of them and one test file bring folder a
  // to exactly 2000.
  for (int i = 0; i < 1999; ++i) ecrire("a/f" + std::to_string(i) + ".txt", "");
  ecrire("a/test_dans_a.py", CALCULS);
  ecrire("b/test_dans_b.py", CALCULS);
  // The limit is reached inside a, whose test file is still noted, and b is then never entered.
  // The expected report depends on a being visited before b.
  journal.photographier("conv", dossier.chemin().string());
  ecrire("a/test_dans_a.py", "");
  ecrire("b/test_dans_b.py", "");
  EXPECT_EQ(journal.bilan("conv"), (std::vector<std::string>{
                                       "- test_addition (test_dans_a.py) : retiré",
                                       "- test_remise_de_fin_de_chantier (test_dans_a.py) : retiré",
                                   }));
}

}  // namespace
}  // namespace orvalin::tools
