// The file writing tools: whole writes, appends and exact edits on real files,
// what they keep of the file's text and line ends, their refusals, the test
// guard's approval reasons, and whole runs in which a model uses them.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// Two tests in one Python file, so that removing or emptying one leaves the other as a witness.
// Several cases search for exact pieces of this text, including its four-space indentation, and
// have to change with it.
const std::string CALCULS =
    "import pytest\n"
    "\n"
    "def test_addition():\n"
    "    \"\"\"Vérifie que 1 + 1 vaut 2.\"\"\"\n"
    "    assert 1 + 1 == 2\n"
    "\n"
    "def test_remise():\n"
    "    assert remise(100) == 95\n";

// The conversation id is the key under which the journal files what it has seen; bilan must be
// asked with the same id to find it.
kernel::ContexteOutil contexte(const std::string& conversation = "conv") {
  kernel::ContexteOutil c;
  c.conversation_id = conversation;
  c.run_id = "run-1";
  return c;
}

// Files left in a folder by a write, temporary files included.
std::vector<std::string> noms_dans(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before being compared with a
  // literal list.
  std::sort(noms.begin(), noms.end());
  return noms;
}

class OutilsDEcriture : public ::testing::Test {
 protected:
  std::string chemin(const std::string& relatif) const { return (dossier / relatif).string(); }

  DossierTemporaire dossier;
  // Declared before the three tools because members are initialised in declaration order and each
  // tool is built from this pointer. Sharing it gathers the notes of all three tools in one
  // journal.
  std::shared_ptr<JournalDesTests> journal = std::make_shared<JournalDesTests>();
  EcrireFichier ecrire{journal};
  AjouterAuFichier ajouter{journal};
  EditerFichier editer{journal};
};

TEST_F(OutilsDEcriture, write_file_cree_les_dossiers_puis_remplace_en_gardant_l_ancien_texte) {
  const std::string cible = chemin("chantier/lots/devis.txt");
  // Mixes a CRLF and an LF ending to show that neither is changed. The text has 38 characters but
  // 40 bytes, since é and â take two bytes each in UTF-8, so the reply counts characters.
  const std::string contenu = "Lot 1 : démolition\r\nLot 2 : plâtrerie\n";

  const kernel::ResultatOutil cree = ecrire.executer({{"path", cible}, {"content", contenu}}, contexte());
  EXPECT_TRUE(cree.ok);
  EXPECT_EQ(cree.contenu, cible + " créé (38 caractères).");
  EXPECT_EQ(cree.mutation, std::optional<bool>(true));
  EXPECT_EQ(cree.fichiers_produits, std::vector<std::string>{cible});
  ASSERT_TRUE(cree.ecrit);
  // Lines are counted by their "\n": two here, and none for "vide" further down, which has no line
  // end.
  EXPECT_EQ(cree.ecrit->lignes, 2);
  EXPECT_EQ(cree.ecrit->avant, std::nullopt);
  // Written exactly as given: no mark, no line-end translation.
  EXPECT_EQ(lire_fichier(cible), contenu);

  const kernel::ResultatOutil remplace = ecrire.executer({{"path", cible}, {"content", "vide"}}, contexte());
  EXPECT_EQ(remplace.contenu, cible + " remplacé (4 caractères).");
  ASSERT_TRUE(remplace.ecrit);
  EXPECT_EQ(remplace.ecrit->lignes, 0);
  // The text before the write is kept whole, CRLF included. A first write has none, which is told
  // apart from an empty file by nullopt.
  EXPECT_EQ(remplace.ecrit->avant, contenu);
  EXPECT_EQ(lire_fichier(cible), "vide");
  EXPECT_EQ(noms_dans(dossier / "chantier/lots"), std::vector<std::string>{"devis.txt"});
}

TEST_F(OutilsDEcriture, une_ecriture_impossible_echoue_sans_toucher_la_cible_ni_laisser_de_temporaire) {
  fs::create_directories(dossier / "un_dossier");
  EXPECT_ANY_THROW(ecrire.executer({{"path", chemin("un_dossier")}, {"content", "x"}}, contexte()));

  // On POSIX, a rename over this file would need rights on the folder only, so the file's own mode
  // has to be respected for the write to fail.
  ecrire_fichier(dossier / "lecture_seule.txt", "ancien");
  fs::permissions(dossier / "lecture_seule.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_ANY_THROW(ecrire.executer({{"path", chemin("lecture_seule.txt")}, {"content", "nouveau"}}, contexte()));
  EXPECT_EQ(lire_fichier(dossier / "lecture_seule.txt"), "ancien");

  ecrire_fichier(dossier / "verrou/f.txt", "ancien");
  // Read and execute rights let the folder be listed and crossed, but no entry can be created in
  // it, a temporary file included.
  fs::permissions(dossier / "verrou", fs::perms::owner_read | fs::perms::owner_exec);
  if (::access((dossier / "verrou").c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_ANY_THROW(ecrire.executer({{"path", chemin("verrou/f.txt")}, {"content", "nouveau"}}, contexte()));
    EXPECT_EQ(lire_fichier(dossier / "verrou/f.txt"), "ancien");
  }
  // The rights are given back so that the folder's entries can be deleted afterwards. The checks
  // above use EXPECT and not ASSERT, so this line is reached even when one of them fails.
  fs::permissions(dossier / "verrou", fs::perms::owner_all);
  EXPECT_EQ(noms_dans(dossier / "verrou"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(noms_dans(dossier.chemin()), (std::vector<std::string>{"lecture_seule.txt", "un_dossier", "verrou"}));
}

TEST_F(OutilsDEcriture, ecrit_a_travers_un_lien_sans_remplacer_le_lien) {
  ecrire_fichier(dossier / "accorde/devis.txt", "ancien");
  fs::create_directories(dossier / "ailleurs");
  // The link and its target are in different folders, so a write that replaced the link would
  // leave the target with its old text.
  fs::create_symlink(dossier / "accorde/devis.txt", dossier / "ailleurs/lien.txt");
  ASSERT_TRUE(ecrire.executer({{"path", chemin("ailleurs/lien.txt")}, {"content", "nouveau"}}, contexte()).ok);
  // is_symlink looks at the link itself, without following it. A plain file in its place would
  // hold the right text and still be wrong.
  EXPECT_TRUE(fs::is_symlink(dossier / "ailleurs/lien.txt"));
  EXPECT_EQ(lire_fichier(dossier / "accorde/devis.txt"), "nouveau");
  EXPECT_EQ(noms_dans(dossier / "ailleurs"), std::vector<std::string>{"lien.txt"});
}

struct CasDeTexte {
  const char* nom;
  std::string initial;  // bytes on disk
  bool edition;         // edit_file "B" -> "Z", else append_file "suite\n"
  std::string attendu;  // bytes on disk after
};

TEST_F(OutilsDEcriture, un_fichier_reecrit_revient_en_utf8_sans_marque_avec_ses_fins_de_ligne) {
  // Bytes that are not UTF-8 are read as windows-1252: \xE9 becomes é, \x80 becomes € and \x81,
  // which has no character there, becomes U+FFFD. CRLF and lone CR endings stay as they were.
  // Appended text keeps its own "\n", even in a CRLF file, and a last line without an end is
  // closed first. In these literals a hexadecimal escape takes in all the hex digits that follow
  // it, so the next character must not be one.
  const std::vector<CasDeTexte> cas{
      {"windows-1252 complété", "Caf\xE9 B\r\nPr\xEAt\r\n", false, "Café B\r\nPrêt\r\nsuite\n"},
      {"windows-1252 édité", "Caf\xE9 B\r\n\x80 15\r\n", true, "Café Z\r\n€ 15\r\n"},
      {"marque UTF-8 complétée", "\xEF\xBB\xBFligne B\r\nfin", false, "ligne B\r\nfin\nsuite\n"},
      {"marque UTF-8 éditée", "\xEF\xBB\xBF\xC3\xA9 B\rfin\r", true, "é Z\rfin\r"},
      {"octet indéfini en windows-1252", "A\x81 B\n", true, "A\xEF\xBF\xBD Z\n"},
      {"fichier vide complété", "", false, "suite\n"},
  };
  for (const auto& c : cas) {
    const std::string cible = chemin("texte.txt");
    ecrire_fichier(cible, c.initial);
    // The edit does not ask for replace_all, so the initial text of an edited case must contain
    // "B" exactly once.
    const kernel::ResultatOutil r =
        c.edition ? editer.executer({{"path", cible}, {"old_string", "B"}, {"new_string", "Z"}}, contexte())
                  : ajouter.executer({{"path", cible}, {"content", "suite\n"}}, contexte());
    EXPECT_TRUE(r.ok) << c.nom << " : " << r.contenu;
    EXPECT_EQ(lire_fichier(cible), c.attendu) << c.nom;
  }
}

TEST_F(OutilsDEcriture, append_file_n_ajoute_que_la_suite_d_un_contenu_qui_se_repete) {
  const std::string cible = chemin("memoire.md");
  const std::string debut = "# Mémoire technique\nIntroduction du chantier de l'école\nLot 1 : démolition des cloisons\n";
  struct Cas {
    const char* nom;
    std::string fichier;
    std::string contenu;
    std::string reponse;  // after the path
    std::string apres;
  };
  // In the first case the content opens with the file's last two lines, so only the third is
  // added: 3 + 1 = 4. A single short line in common, "b", is too little to count as a repeat and
  // is written again. In the last case the file is closed with a "\n" before "b" is added; the
  // content has no line end of its own, hence 0 added for 1 in all.
  const std::vector<Cas> cas{
      {"deux dernières lignes redites", debut,
       "Introduction du chantier de l'école\nLot 1 : démolition des cloisons\nLot 2 : plâtrerie\n",
       " : 1 lignes ajoutées (4 lignes en tout).", debut + "Lot 2 : plâtrerie\n"},
      {"redite trop courte", "a\nb\n", "b\nc\n", " : 2 lignes ajoutées (4 lignes en tout).", "a\nb\nb\nc\n"},
      {"sans saut de ligne final", "a", "b", " : 0 lignes ajoutées (1 lignes en tout).", "a\nb"},
  };
  for (const auto& c : cas) {
    ecrire_fichier(cible, c.fichier);
    const kernel::ResultatOutil r = ajouter.executer({{"path", cible}, {"content", c.contenu}}, contexte());
    EXPECT_TRUE(r.ok) << c.nom;
    EXPECT_EQ(r.contenu, cible + c.reponse) << c.nom;
    EXPECT_EQ(lire_fichier(cible), c.apres) << c.nom;
    ASSERT_TRUE(r.ecrit) << c.nom;
    // The reported total is the number of "\n" in the final file, not the number of lines that
    // were added.
    EXPECT_EQ(r.ecrit->lignes, static_cast<std::int64_t>(std::count(c.apres.begin(), c.apres.end(), '\n')));
    // An append does not carry the earlier text, even though the file existed.
    EXPECT_EQ(r.ecrit->avant, std::nullopt);
  }
}

TEST_F(OutilsDEcriture, append_file_refuse_un_contenu_deja_ecrit_ou_un_fichier_absent) {
  const std::string cible = chemin("memoire.md");
  const std::string texte = "# Mémoire\nIntroduction du chantier de l'école\nLot 1 : démolition des cloisons\nFin\n";
  ecrire_fichier(cible, texte);
  struct Cas {
    std::string chemin;
    std::string contenu;
    std::string refus;
  };
  for (const Cas& c : std::vector<Cas>{
           {cible, "# Mémoire\nIntroduction du chantier de l'école\nLot 1 : démolition des cloisons\nLot 2\n",
            "append_file : ce contenu reprend le début du fichier, qui compte déjà 4 lignes. Envoie seulement la "
            "suite, à partir de la ligne 5."},
           {cible, "Lot 1 : démolition des cloisons\nFin\n", "append_file : ce contenu est déjà à la fin du fichier."},
           {chemin("absent.md"), "texte", "append_file : " + chemin("absent.md") + " n'existe pas ; crée-le avec write_file."},
       }) {
    const kernel::ResultatOutil r = ajouter.executer({{"path", c.chemin}, {"content", c.contenu}}, contexte());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mutation, std::optional<bool>(false));
    EXPECT_EQ(r.contenu, c.refus);
  }
  // Checked once after the loop, so it covers all the refusals together.
  EXPECT_EQ(lire_fichier(cible), texte);
  EXPECT_FALSE(fs::exists(chemin("absent.md")));
}

TEST_F(OutilsDEcriture, edit_file_remplace_une_occurrence_unique_ou_toutes_sur_demande) {
  const std::string cible = chemin("devis.txt");
  ecrire_fichier(cible, "TVA 10 %\nremise\nTVA 10 %\n");
  auto editer_tva = [&](bool partout) {
    return editer.executer(
        {{"path", cible}, {"old_string", "TVA 10 %"}, {"new_string", "TVA 20 %"}, {"replace_all", partout}}, contexte());
  };
  // Two occurrences without replace_all leave the choice open, so nothing is replaced, not even
  // the first one.
  const kernel::ResultatOutil refuse = editer_tva(false);
  EXPECT_FALSE(refuse.ok);
  EXPECT_EQ(refuse.contenu, "edit_file : 2 occurrences ; précise le texte ou passe replace_all.");
  EXPECT_EQ(lire_fichier(cible), "TVA 10 %\nremise\nTVA 10 %\n");

  const kernel::ResultatOutil fait = editer_tva(true);
  EXPECT_TRUE(fait.ok);
  EXPECT_EQ(fait.contenu, cible + " modifié (2 remplacement(s)).");
  EXPECT_EQ(fait.mutation, std::optional<bool>(true));
  EXPECT_EQ(fait.fichiers_produits, std::vector<std::string>{cible});
  // A successful edit lists the file as produced but gives no record of a whole write, unlike the
  // two other tools.
  EXPECT_EQ(fait.ecrit, std::nullopt);
  EXPECT_EQ(lire_fichier(cible), "TVA 20 %\nremise\nTVA 20 %\n");

  const kernel::ResultatOutil absent = editer.executer(
      {{"path", chemin("non.txt")}, {"old_string", "a"}, {"new_string", "b"}}, contexte());
  EXPECT_EQ(absent.contenu, "edit_file : " + chemin("non.txt") + " n'existe pas.");
  // Set to false and not left empty: the tool knows that nothing was changed.
  EXPECT_EQ(absent.mutation, std::optional<bool>(false));
}

TEST_F(OutilsDEcriture, edit_file_refuse_de_vider_un_test_en_cachette_mais_laisse_passer_le_reste) {
  const std::string cible = chemin("tests/test_calculs.py");
  // The file is put back to its first state on each call, so no case depends on the one before.
  // The edit is run whatever the reason says: asking the user is up to the caller, and only a
  // refusal by the tool itself blocks the write here.
  auto edition = [&](const std::string& ancien, const std::string& nouveau) {
    ecrire_fichier(cible, CALCULS);
    const Json arguments{{"path", cible}, {"old_string", ancien}, {"new_string", nouveau}};
    return std::make_pair(editer.raison_d_accord(arguments, contexte()), editer.executer(arguments, contexte()));
  };

  // The body alone, without its `def` line: nothing to ask, and refused when run.
  auto [raison_cachee, vide] = edition("    assert remise(100) == 95\n", "    pass\n");
  // No reason for approval does not mean the edit goes through. What the call shows does not name
  // the test, so the user could not judge it, and the refusal comes when the tool runs.
  EXPECT_EQ(raison_cachee, std::nullopt);
  EXPECT_FALSE(vide.ok);
  EXPECT_EQ(vide.mutation, std::optional<bool>(false));
  EXPECT_THAT(vide.contenu, HasSubstr("le test « test_remise » serait vidé"));
  EXPECT_EQ(lire_fichier(cible), CALCULS);

  // The whole function shown: the user is asked, and once granted it is written.
  auto [raison, retire] = edition("def test_remise():\n    assert remise(100) == 95\n", "");
  EXPECT_EQ(raison, "Cette modification va supprimer le test « test_remise » (test_calculs.py), qui vérifie : remise.");
  EXPECT_TRUE(retire.ok);
  EXPECT_EQ(lire_fichier(cible).find("test_remise"), std::string::npos);

  // A changed expectation, or a file left unparseable, only modifies: written.
  auto [raison_modif, modifie] = edition("== 95", "== 90");
  EXPECT_EQ(raison_modif, std::nullopt);
  EXPECT_TRUE(modifie.ok);
  auto [raison_casse, casse] = edition("def test_remise():", "def test_remise(:");
  EXPECT_EQ(raison_casse, std::nullopt);
  EXPECT_TRUE(casse.ok) << casse.contenu;
}

TEST_F(OutilsDEcriture, les_raisons_d_accord_suivent_les_fichiers_et_configurations_de_tests) {
  // This pyproject.toml has no pytest section, yet rewriting it whole needs approval because it
  // exists. The same content under neuf/ asks for nothing.
  ecrire_fichier(dossier / "existant/pyproject.toml", "[project]\n");
  ecrire_fichier(dossier / "existant/test_devis.py", CALCULS);
  const std::string config_pyproject = message_de_config(chemin("existant/pyproject.toml"));
  const std::string fichier_de_tests =
      "« test_devis.py » est un fichier de tests : le réécrire en entier peut effacer des vérifications.";
  struct Cas {
    const kernel::Outil* outil;
    Json arguments;
    std::optional<std::string> raison;
  };
  // A test file raises a question only when it exists and is rewritten whole; appending to it does
  // not. The files tox.ini, conftest.py, setup.cfg and pytest.ini do so even when absent. For an
  // edit of pyproject.toml, the fragments "[tool.py" and "test]" still count although neither
  // names pytest alone. The last case has a skip mark with no test after it, hence the general
  // wording.
  const std::vector<Cas> cas{
      {&ecrire, {{"path", chemin("neuf/pyproject.toml")}, {"content", "[project]\n"}}, std::nullopt},
      {&ecrire, {{"path", chemin("neuf/pyproject.toml")}, {"content", "[tool.pytest.ini_options]\n"}},
       message_de_config("pyproject.toml")},
      {&ecrire, {{"path", chemin("existant/pyproject.toml")}, {"content", "[project]\n"}}, config_pyproject},
      {&ecrire, {{"path", chemin("neuf/tox.ini")}, {"content", ""}}, message_de_config("tox.ini")},
      {&ecrire, {{"path", chemin("existant/test_devis.py")}, {"content", ""}}, fichier_de_tests},
      {&ecrire, {{"path", chemin("neuf/test_devis.py")}, {"content", ""}}, std::nullopt},
      {&ecrire, {{"path", chemin("existant/conftest.py")}, {"content", ""}}, message_de_config("conftest.py")},
      {&ajouter, {{"path", chemin("existant/test_devis.py")}, {"content", "x"}}, std::nullopt},
      {&ajouter, {{"path", chemin("existant/setup.cfg")}, {"content", "x"}}, message_de_config("setup.cfg")},
      {&editer, {{"path", chemin("existant/pyproject.toml")}, {"old_string", "a"}, {"new_string", "b"}}, std::nullopt},
      {&editer, {{"path", chemin("existant/pyproject.toml")}, {"old_string", "[tool.py"}, {"new_string", "test]"}},
       config_pyproject},
      {&editer, {{"path", chemin("existant/pytest.ini")}, {"old_string", "a"}, {"new_string", "b"}},
       message_de_config("pytest.ini")},
      {&editer, {{"path", chemin("notes.txt")}, {"old_string", "x\n"}, {"new_string", "x\n@pytest.mark.skip\n"}},
       "Cette modification va désactiver le test « un test » (notes.txt), qui vérifie : ce que fait le test qui "
       "suit."},
  };
  // Only the reasons are asked for and no tool is run, so the files stay as set up and the cases
  // do not affect one another.
  for (std::size_t i = 0; i < cas.size(); ++i)
    EXPECT_EQ(cas[i].outil->raison_d_accord(cas[i].arguments, contexte()), cas[i].raison) << "cas " << i;
}

TEST_F(OutilsDEcriture, une_edition_refusee_note_quand_meme_le_fichier_au_journal) {
  const std::string cible = chemin("test_calculs.py");
  ecrire_fichier(cible, CALCULS);
  // The text is not found and the edit fails, but the tests present in the file are noted before
  // that.
  const kernel::ResultatOutil r =
      editer.executer({{"path", cible}, {"old_string", "introuvable"}, {"new_string", "x"}}, contexte());
  EXPECT_EQ(r.contenu, "edit_file : texte à remplacer introuvable.");
  // Written by the test's own helper and not by a tool. The summary still reports both tests as
  // removed, so it compares what was noted with the file as it now stands.
  ecrire_fichier(cible, "import pytest\n");
  EXPECT_EQ(journal->bilan("conv"), (std::vector<std::string>{"- test_addition (test_calculs.py) : retiré",
                                                                "- test_remise (test_calculs.py) : retiré"}));
  // Notes are kept per conversation: another id sees nothing of this file.
  EXPECT_EQ(journal->bilan("autre"), std::vector<std::string>{});
}

// --- Whole runs -----------------------------------------------------------------

using soutien::appel;
using soutien::avec_appels;
using soutien::BancDuNoyau;

class OutilsDEcritureEnRun : public ::testing::Test {
 protected:
  BancDuNoyau banc;
  // Comes before the tools, which are built from it in the initialiser below. The test keeps its
  // own pointer so that it can read the summary after the run.
  std::shared_ptr<JournalDesTests> journal = std::make_shared<JournalDesTests>();
  std::vector<std::shared_ptr<kernel::Outil>> outils{std::make_shared<EcrireFichier>(journal),
                                                     std::make_shared<AjouterAuFichier>(journal),
                                                     std::make_shared<EditerFichier>(journal)};
};

TEST_F(OutilsDEcritureEnRun, un_modele_ecrit_complete_et_edite_sous_accord) {
  const std::string memoire = banc.chemin("sortie/memoire.md");
  const std::string tests_py = banc.chemin("tests/test_calculs.py");
  tests::ecrire_fichier(tests_py, CALCULS);
  // The tests folder is granted in advance, so the pause on call "e" can only come from the test
  // guard. The folder sortie/ is left out on purpose.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin("tests"), kernel::Niveau::ECRITURE));
  // The replies are queued in the order in which the model gives them, one per turn. The last has
  // no tool call, which ends the run.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", memoire}, {"content", "# Mémoire\n"}})}));
  banc.llm->repondre(avec_appels({appel("a", "append_file", {{"path", memoire}, {"content", "Lot 1\n"}})}));
  banc.llm->repondre(avec_appels({appel(
      "e", "edit_file",
      {{"path", tests_py}, {"old_string", "def test_remise():\n    assert remise(100) == 95\n"}, {"new_string", ""}})}));
  banc.llm->repondre("Mémoire écrit, test retiré.");
  kernel::Noyau noyau(banc.llm, outils);
  auto run = banc.nouvelle_run(noyau, "Écris le mémoire.");

  // The first write lies outside every grant: the user grants it once.
  kernel::Fin fin = noyau.executer(*run, banc.arret);
  ASSERT_EQ(fin.raison, kernel::RaisonDeFin::ACCORD);
  EXPECT_EQ(std::get<kernel::DemandeAccord>(run->en_attente).appel.id, "w");
  // The grant covers the folder and not just this call, so the append to the same file runs
  // without a pause and the next stop is already the edit.
  auto suite = noyau.repondre(*run, kernel::DecisionAccord::AUTORISER_DOSSIER, banc.arret);
  ASSERT_TRUE(suite);
  // The test removal is inside a granted folder, yet the guard asks the user.
  ASSERT_EQ(suite->raison, kernel::RaisonDeFin::ACCORD);
  // A reference into the run's pending request: it is read before the next answer, after which the
  // request is no longer the one pending.
  const auto& demande = std::get<kernel::DemandeAccord>(run->en_attente);
  EXPECT_EQ(demande.appel.id, "e");
  EXPECT_EQ(demande.raison,
            "Cette modification va supprimer le test « test_remise » (test_calculs.py), qui vérifie : remise.");
  // While the question is open the file must be intact; the edit is written only after the answer.
  EXPECT_EQ(lire_fichier(tests_py), CALCULS);
  suite = noyau.repondre(*run, kernel::DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->raison, kernel::RaisonDeFin::TERMINEE);

  EXPECT_EQ(lire_fichier(memoire), "# Mémoire\nLot 1\n");
  EXPECT_EQ(lire_fichier(tests_py).find("test_remise"), std::string::npos);
  const auto resultats = BancDuNoyau::resultats(*run);
  // One result for each of the three calls: a call that waited for approval does not leave a
  // second result behind.
  ASSERT_EQ(resultats.size(), 3u);
  // Ten characters with the line end, though é makes it eleven bytes.
  EXPECT_THAT(resultats[0].texte, HasSubstr(memoire + " créé (10 caractères)."));
  EXPECT_THAT(resultats[1].texte, HasSubstr(memoire + " : 1 lignes ajoutées (2 lignes en tout)."));
  EXPECT_THAT(resultats[2].texte, HasSubstr(tests_py + " modifié (1 remplacement(s))."));
  // Only the removed test is listed; test_addition is still in the file and is not mentioned.
  EXPECT_EQ(journal->bilan("conv-1"), std::vector<std::string>{"- test_remise (test_calculs.py) : retiré"});
}

TEST_F(OutilsDEcritureEnRun, le_marqueur_de_compaction_n_est_jamais_ecrit) {
  const std::string cible = banc.chemin("sortie/resume.md");
  // The whole folder is granted, so a missing file at the end cannot be put down to a pending or
  // refused permission.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), kernel::Niveau::ECRITURE));
  // The content has the form of the marker left where older text was cleared from the context. A
  // model copying it back would replace real text with this placeholder.
  banc.llm->repondre(avec_appels(
      {appel("w", "write_file", {{"path", cible}, {"content", "[effacé pour tenir le contexte : 40 lignes]"}})}));
  banc.llm->repondre("Je n'ai rien écrit.");
  kernel::Noyau noyau(banc.llm, outils);
  auto run = banc.nouvelle_run(noyau, "Recopie le résumé.");
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, kernel::RaisonDeFin::TERMINEE);
  EXPECT_FALSE(fs::exists(cible));
  const auto resultats = BancDuNoyau::resultats(*run);
  // The call still gets its result, so the model learns that nothing was written, and the run goes
  // on to its normal end.
  ASSERT_EQ(resultats.size(), 1u);
  EXPECT_THAT(resultats[0].texte, ::testing::Not(HasSubstr("créé")));
}

}  // namespace
}  // namespace orvalin::tools
