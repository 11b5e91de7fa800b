// The working folder's instructions and the common files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

// Folds the optional result into one string, name then bar then text, so a single comparison
// checks both which file was chosen and how its text was expanded.
std::string instructions(const fs::path& dossier) {
  auto lues = spaces::instructions_du_dossier(dossier);
  return lues ? lues->nom + "|" + lues->texte : "(aucune)";
}

// Each case writes a small tree under chantier and compares the whole expanded text, so a
// directive that must stay unexpanded is checked as exactly as one that must be replaced.
TEST(InstructionsDuDossier, deplie_les_inclusions_dans_le_dossier_seulement) {
  tests::DossierTemporaire tmp;
  const fs::path d = tmp / "chantier";
  // The file sits beside chantier, where ../secret.md really leads. The directive must therefore
  // stay because it leaves the folder, not because its target is absent.
  tests::ecrire_fichier(tmp / "secret.md", "SECRET");
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> fichiers;
    std::string attendu;
  };
  // An include resolves against the file that holds it: @sous.md inside docs/regles.md reads
  // docs/sous.md. Blanks after the path are ignored. In the cycle, the first x comes from the file
  // and four more from the expansions, then the fifth directive stays as plain text.
  const std::vector<Cas> cas = {
      {"AGENTS.md avant CLAUDE.md", {{"AGENTS.md", "A"}, {"CLAUDE.md", "C"}}, "AGENTS.md|A"},
      {"CLAUDE.md seul", {{"CLAUDE.md", "C"}}, "CLAUDE.md|C"},
      {"aucun fichier", {{"README.md", "R"}}, "(aucune)"},
      {"inclusion dépliée sur place",
       {{"AGENTS.md", "Début\n@docs/regles.md  \nFin"}, {"docs/regles.md", "Règle 1\n@sous.md"}, {"docs/sous.md", "Sous"}},
       "AGENTS.md|Début\nRègle 1\nSous\nFin"},
      {"hors du dossier et absolue laissées telles quelles",
       {{"AGENTS.md", "@../secret.md\n@/etc/passwd\n@absent.md"}},
       "AGENTS.md|@../secret.md\n@/etc/passwd\n@absent.md"},
      {"un cycle se déplie quatre fois", {{"AGENTS.md", "x\n@AGENTS.md"}}, "AGENTS.md|x\nx\nx\nx\nx\n@AGENTS.md"},
      {"commentaires sur leur ligne retirés, pas après du texte",
       {{"AGENTS.md", "a\n<!-- brouillon -->\nb <!-- reste -->\n  <!-- sur\n deux lignes -->\t\nc"}},
       "AGENTS.md|a\nb <!-- reste -->\nc"},
      {"octets invalides remplacés", {{"AGENTS.md", "caf\xC3 ok"}}, "AGENTS.md|caf\xEF\xBF\xBD ok"},
  };
  for (const auto& c : cas) {
    // The folder is emptied between cases, since an AGENTS.md left by the first case would win
    // over the lone CLAUDE.md of the second.
    fs::remove_all(d);
    fs::create_directories(d);
    for (const auto& [nom, contenu] : c.fichiers) tests::ecrire_fichier(d / nom, contenu);
    EXPECT_EQ(instructions(d), c.attendu) << c.nom;
  }
}

TEST(InstructionsDuDossier, un_lien_vers_l_exterieur_ou_un_fichier_special_n_est_pas_deplie) {
  tests::DossierTemporaire tmp;
  const fs::path d = tmp / "chantier";
  tests::ecrire_fichier(tmp / "secret.md", "SECRET");
  tests::ecrire_fichier(d / "AGENTS.md", "@lien.md\n@tube.md\n@docs");
  // The link's own path lies inside the folder and only its target is outside, so comparing the
  // written path would not be enough to keep the directive closed.
  fs::create_symlink(tmp / "secret.md", d / "lien.md");
  // Opening a FIFO for reading normally waits for a writer. No one writes here, so a plain open
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((d / "tube.md").c_str(), 0600), 0);
  fs::create_directories(d / "docs");
  // A link leading outside, a FIFO and a directory each leave their directive as written, and the
  // text around them is still returned.
  EXPECT_EQ(instructions(d), "AGENTS.md|@lien.md\n@tube.md\n@docs");
  // A FIFO as the instructions file itself gives none, without blocking.
  fs::remove(d / "AGENTS.md");
  ASSERT_EQ(::mkfifo((d / "AGENTS.md").c_str(), 0600), 0);
  EXPECT_EQ(instructions(d), "(aucune)");
}

TEST(InstructionsDuDossier, coupe_a_trente_mille_caracteres_et_borne_les_inclusions_en_eventail) {
  tests::DossierTemporaire tmp;
  // The text is made of two-byte letters, so 45000 characters weigh 90000 bytes. A limit counted
  // in bytes would cut after 15000 characters and the length check below would show it.
  std::string long_texte;
  while (commun::longueur_utf8(long_texte) < 45000) long_texte += "é";
  tests::ecrire_fichier(tmp / "AGENTS.md", long_texte);
  const auto lues = spaces::instructions_du_dossier(tmp.chemin());
  ASSERT_TRUE(lues);
  // The notice is added after the 30000 kept characters and is not counted in them, so the
  // returned text is longer than the limit by the length of the notice.
  EXPECT_EQ(commun::longueur_utf8(lues->texte),
            30000 + commun::longueur_utf8("\n[… coupé à 30000 caractères : lis la suite avec read_file si elle sert]"));
  EXPECT_TRUE(lues->texte.ends_with("\n[… coupé à 30000 caractères : lis la suite avec read_file si elle sert]"));

  // A file including itself on many lines would grow as a power of four levels.
  std::string eventail(20000, 'x');
  // One level of expansion already gives 20000 + 200 × 20000 characters, a little over four
  // million, and each further level multiplies that by about 200. The limit has to act while
  // expanding, not only on the finished text.
  for (int i = 0; i < 200; ++i) eventail += "\n@AGENTS.md";
  tests::ecrire_fichier(tmp / "AGENTS.md", eventail);
  const auto bornees = spaces::instructions_du_dossier(tmp.chemin());
  ASSERT_TRUE(bornees);
  EXPECT_TRUE(bornees->texte.ends_with("si elle sert]"));
}

TEST(ContexteDuDossier, dit_le_dossier_puis_cite_ses_consignes) {
  tests::DossierTemporaire tmp;
  // With no instructions file there is still one message, which names the folder and nothing else.
  // The full comparison proves that no empty section of instructions follows.
  auto messages = spaces::contexte_du_dossier_de_travail(tmp.chemin());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].texte, "Ton dossier de travail est " + tmp.chemin().string() +
                                   " : tu le lis sans demander, tes livrables y vont. Y écrire suit le mode de travail "
                                   "(en copilote, l'utilisateur l'accorde) ; supprimer ou installer se demande toujours.");
  tests::ecrire_fichier(tmp / "AGENTS.md", "Toujours en français.");
  messages = spaces::contexte_du_dossier_de_travail(tmp.chemin());
  // The searched text runs from the blank line to the opening of the quote, so it also proves that
  // the instructions come right after the introduction and inside the quoted block.
  EXPECT_NE(messages[0].texte.find("\n\nConsignes du dossier (AGENTS.md, à sa racine), écrites par l'utilisateur ou "
                                   "son équipe : suis-les.\n<donnee_citee"),
            std::string::npos)
      << messages[0].texte;
  EXPECT_NE(messages[0].texte.find((tmp / "AGENTS.md").string()), std::string::npos);
  EXPECT_NE(messages[0].texte.find("Toujours en français."), std::string::npos);
}

// Builds an entry in the form the store keeps. The order of the keys matters: the test on the
// saved text expects path first, where an alphabetical order would start with added_at.
JsonOrdonne entree(const std::string& chemin, const std::string& nom, const std::string& genre = "file",
                   JsonOrdonne source = nullptr) {
  return JsonOrdonne{{"path", chemin}, {"name", nom}, {"kind", genre}, {"size", 1}, {"source", source},
                     {"added_at", "2026-01-01T00:00:00.000Z"}};
}

TEST(FichiersCommuns, deux_cents_entrees_au_plus_et_pas_de_doublon) {
  tests::DossierTemporaire tmp;
  spaces::DepotFichiersCommuns depot(tmp / "fichiers-communs.json");
  std::vector<JsonOrdonne> deja;
  // 198 entries leave two places under the limit of 200, so the next batch of five has to be
  // split: n0 and n1 go in, n2 to n4 are refused by name.
  for (int i = 0; i < 198; ++i) deja.push_back(entree("/p/" + std::to_string(i), std::to_string(i)));
  EXPECT_EQ(depot.ajouter(deja).ajoutes.size(), 198u);
  std::vector<JsonOrdonne> cinq;
  for (int i = 0; i < 5; ++i) cinq.push_back(entree("/n/" + std::to_string(i), "n" + std::to_string(i)));
  const auto ajout = depot.ajouter(cinq);
  EXPECT_EQ(ajout.ajoutes, (std::vector<std::string>{"/n/0", "/n/1"}));
  ASSERT_EQ(ajout.refus.size(), 3u);
  EXPECT_EQ(ajout.refus[0].name, "n2");
  EXPECT_EQ(ajout.refus[0].reason, "le Profil garde déjà 200 fichiers et dossiers");
  // The store is full at this point, yet a path it already holds is neither added nor refused. The
  // duplicate has to be recognised before the limit is checked.
  const auto encore = depot.ajouter({entree("/p/3", "3")});
  EXPECT_TRUE(encore.ajoutes.empty());
  EXPECT_TRUE(encore.refus.empty());
  EXPECT_TRUE(depot.retirer("/p/3"));
  EXPECT_FALSE(depot.retirer("/p/3"));
  EXPECT_EQ(depot.entrees().size(), 199u);
  const std::string texte = tests::lire_fichier(tmp / "fichiers-communs.json");
  // The saved text is indented by one space per level and keeps the entries in the order they were
  // added, /p/0 first.
  EXPECT_TRUE(texte.starts_with("{\n \"version\": 1,\n \"entries\": [\n  {\n   \"path\": \"/p/0\",")) << texte.substr(0, 80);
}

TEST(FichiersCommuns, une_liste_abimee_se_lit_vide_et_est_mise_de_cote_avant_d_etre_remplacee) {
  // An object whose list is missing or malformed in part is ours, read as far as it goes.
  struct Cas {
    std::string contenu;
    std::size_t lues;
    // Number of copies set aside after the first write: one when the content is no JSON object,
    // none when it is an object with a poor list.
    std::size_t mis_de_cote;
  };
  // Cut JSON, an array at the root and bytes that are not UTF-8 count as damaged. In the last case
  // the 3 is skipped and the entry with only a path is kept, hence one entry read.
  const std::vector<Cas> cas = {{"{\"version\": 1, \"entries\": [", 0, 1},
                                {"[1, 2]", 0, 1},
                                {"\xFF\xFE", 0, 1},
                                {"{\"version\": 1, \"entries\": {\"a\": 1}}", 0, 0},
                                {"{\"version\": 1, \"entries\": [3, {\"path\": \"/a\"}]}", 1, 0}};
  for (const auto& c : cas) {
    tests::DossierTemporaire tmp;
    const fs::path fichier = tmp / "fichiers-communs.json";
    tests::ecrire_fichier(fichier, c.contenu);
    spaces::DepotFichiersCommuns depot(fichier);
    EXPECT_EQ(depot.entrees().size(), c.lues) << c.contenu;
    // Neither reading the list nor removing an unknown path rewrites the file: its bytes are
    // unchanged until something is really added.
    EXPECT_FALSE(depot.retirer("/absent"));
    EXPECT_EQ(tests::lire_fichier(fichier), c.contenu);
    // This first real write is what sets the damaged file aside. The copy must hold the old bytes
    // exactly, and the new list holds what could be read plus /b.
    depot.ajouter({entree("/b", "b")});
    std::size_t de_cote = 0;
    for (const auto& e : fs::directory_iterator(tmp.chemin()))
      if (e.path().filename().string().starts_with("fichiers-communs.json.abime-")) {
        ++de_cote;
        EXPECT_EQ(tests::lire_fichier(e.path()), c.contenu);
      }
    EXPECT_EQ(de_cote, c.mis_de_cote) << c.contenu;
    EXPECT_EQ(depot.entrees().size(), c.lues + 1) << c.contenu;
  }
}

TEST(FichiersCommuns, le_contexte_liste_ce_qui_existe_encore) {
  tests::DossierTemporaire tmp;
  fs::create_directories(tmp / "plans");
  tests::ecrire_fichier(tmp / "tarifs.xlsx", "t");
  // When nothing listed exists on disk any more, there is no message at all rather than a heading
  // over an empty list.
  EXPECT_TRUE(spaces::contexte_des_fichiers_communs({entree((tmp / "parti").string(), "parti")}, {}).empty());
  // The first list is the Profile's, the second the agent's own. The folder entry carries a
  // source, which adds the mention of what it was extracted from; the archive itself does not
  // exist here.
  const auto messages = spaces::contexte_des_fichiers_communs(
      {entree((tmp / "plans").string(), "plans", "folder", "/x/plans.zip"), entree((tmp / "parti").string(), "parti")},
      {entree((tmp / "tarifs.xlsx").string(), "tarifs.xlsx")});
  ASSERT_EQ(messages.size(), 1u);
  const std::string& t = messages[0].texte;
  EXPECT_TRUE(t.starts_with("Fichiers communs de l'utilisateur (Profil) : fichiers et dossiers à long terme, accordés "
                            "en lecture seule à chaque conversation (à lire sur place quand ils servent la demande) :\n"
                            "<donnee_citee"))
      << t;
  // The agent's heading follows the Profile's last line directly, so both lists stand in the same
  // quoted block and the vanished entry leaves no empty line between them.
  EXPECT_NE(t.find("- " + (tmp / "plans").string() + " — dossier, extrait de « plans »\nDossiers et fichiers de cet "
                   "agent (lecture et écriture selon le mode ; rien ne se supprime sans l'accord de l'utilisateur) :\n- " +
                   (tmp / "tarifs.xlsx").string() + " — fichier"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("parti"), std::string::npos);
}

TEST(FichiersCommuns, les_fichiers_du_profil_ne_suivent_pas_les_liens) {
  tests::DossierTemporaire tmp;
  // b.pdf is written before a.pdf, and the order of a directory listing is not specified, so the
  // expected order at the end requires a sorted result.
  tests::ecrire_fichier(tmp / "commun" / "b.pdf", "b");
  tests::ecrire_fichier(tmp / "commun" / "a.pdf", "a");
  tests::ecrire_fichier(tmp / "commun" / "sous" / "c.pdf", "c");
  tests::ecrire_fichier(tmp / "ailleurs.pdf", "x");
  fs::create_symlink(tmp / "ailleurs.pdf", tmp / "commun" / "lien.pdf");
  ASSERT_EQ(::mkfifo((tmp / "commun" / "tube").c_str(), 0600), 0);
  // The first entry names a file that was never created. The second is a folder read one level
  // deep: the file in sous, the link and the FIFO are left out.
  const auto fichiers = spaces::fichiers_du_profil(
      {entree((tmp / "seul.txt").string(), "seul.txt"), entree((tmp / "commun").string(), "commun", "folder")});
  EXPECT_EQ(fichiers, (std::vector<fs::path>{tmp / "commun" / "a.pdf", tmp / "commun" / "b.pdf"}));
}

}  // namespace
}  // namespace orvalin
