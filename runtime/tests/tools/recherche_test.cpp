// The folder search tools on real trees: the name pattern table, what the walks
// never enter or list (secret files, hidden, package and linked folders, links
// leaving the root, link loops), the bounds and their remarks, and the content
// search's literal, case-blind matching over the files it may read as text.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/domain/motif_de_noms.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The paths of a find_files answer, after its header line.
std::vector<std::string> chemins_de(const std::string& contenu) {
  std::vector<std::string> lignes;
  // Starting at the first line end skips the header. An answer of one line, such as "0 fichier…",
  // has none and gives an empty list.
  std::size_t debut = contenu.find('\n');
  while (debut != std::string::npos) {
    const std::size_t fin = contenu.find('\n', debut + 1);
    // With "h\na\nb", debut is 1 and fin 3, which gives "a"; then fin is npos and the rest, "b",
    // is taken whole. A line end closing the answer would add an empty entry.
    lignes.push_back(contenu.substr(debut + 1, fin == std::string::npos ? std::string::npos : fin - debut - 1));
    debut = fin;
  }
  return lignes;
}

void dater(const fs::path& chemin, int secondes_d_avance) {
  // Files written in a row may share one timestamp, so each gets a date of its own. Starting an
  // hour back keeps every date in the past, even with the 149 seconds used below.
  fs::last_write_time(chemin, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                  std::chrono::seconds(secondes_d_avance));
}

// A new tool on each call keeps the calls independent. The default context carries no raised stop;
// a test that needs one passes its own.
kernel::ResultatOutil trouver(const fs::path& racine, const std::string& motif, kernel::ContexteOutil contexte = {}) {
  TrouverDesFichiers outil;
  return outil.executer({{"path", racine.string()}, {"pattern", motif}}, contexte);
}

// The default "*" reaches files in subfolders too, as "a/notes.md" shows below, whereas a lone
// star in find_files stays at the root.
kernel::ResultatOutil chercher(const fs::path& racine, const std::string& requete, const std::string& glob = "*") {
  ChercherDansLesFichiers outil;
  return outil.executer({{"path", racine.string()}, {"query", requete}, {"glob", glob}}, {});
}

// --- find_files: the pattern table ---------------------------------------------

TEST(MotifDeNoms, chaque_piece_du_motif_couvre_ce_que_dit_la_table) {
  struct Cas {
    const char* motif;
    const char* chemin;
    bool attendu;
  };
  const std::vector<Cas> cas{
      {"*.toml", "pyproject.toml", true},
      {"*.toml", "sous/pyproject.toml", false},
      {"**/*.py", "a.py", true},
      {"**/*.py", "a/b/c.py", true},
      {"src/**/*.ts", "src/x.ts", true},
      {"src/**/*.ts", "src/a/b/x.ts", true},
      {"src/**/*.ts", "lib/src/x.ts", false},
      {"**", "a/b/c", true},
      {"a**", "a/b/c", true},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", "é.txt", true},
      {"a?b", "a/b", false},
      {"*.{json,toml}", "x.json", true},
      {"*.{json,toml}", "x.toml", true},
      {"*.{json,toml}", "x.yaml", false},
      {"{a.b}", "a.b", true},
      {"{a.b}", "axb", false},
      {"{*}", "*", true},
      {"{*}", "x", false},
      {"plan{.pdf", "plan{.pdf", true},
      {"a}b", "a}b", true},
      {"a.b", "axb", false},
      {"a+b(1)", "a+b(1)", true},
      {"**\\*.PY", "d/X.py", true},
      {"DEVIS.pdf", "devis.PDF", true},
      {"[ab].txt", "a.txt", false},
      {"[ab].txt", "[ab].txt", true},
  };
  for (const auto& c : cas) {
    const commun::Motif m(domain::expression_du_motif(c.motif));
    EXPECT_EQ(m.trouve_dans(c.chemin), c.attendu) << c.motif << " sur " << c.chemin;
  }
}

TEST(TrouverDesFichiers, une_etoile_reste_a_la_racine_et_deux_etoiles_descendent) {
  DossierTemporaire d;
  ecrire_fichier(d / "src/app.py", "");
  const auto plat = trouver(d.chemin(), "*.py");
  EXPECT_TRUE(plat.ok);
  // With nothing found, the answer quotes nothing from the folder, so it carries neither a
  // provenance nor the tiers mark; the next search, which finds a file, sets both.
  EXPECT_EQ(plat.contenu, "0 fichier pour « *.py » sous " + d.chemin().string() + ".");
  EXPECT_FALSE(plat.provenance);
  EXPECT_FALSE(plat.tiers);

  const auto profond = trouver(d.chemin(), "**/*.py");
  EXPECT_EQ(profond.contenu, "1 fichier(s) pour « **/*.py » :\n" + (d / "src/app.py").string());
  EXPECT_EQ(profond.provenance, d.chemin().string());
  EXPECT_TRUE(profond.tiers);
  EXPECT_EQ(profond.mutation, false);
}

TEST(TrouverDesFichiers, ne_liste_ni_secret_ni_dossier_cache_ignore_ou_lie_ni_lien_qui_sort) {
  DossierTemporaire d;
  // The root is a subfolder of the temporary folder, which leaves room for "dehors" beside it:
  // outside the root, but removed with the rest.
  ecrire_fichier(d / "racine/.env", "CLE=1");
  ecrire_fichier(d / "racine/.git/config", "");
  ecrire_fichier(d / "racine/.cache/x.txt", "");
  ecrire_fichier(d / "racine/node_modules/y.txt", "");
  // The capital letter shows that the names of skipped folders are compared without regard to
  // case.
  ecrire_fichier(d / "racine/Build/z.txt", "");
  ecrire_fichier(d / "racine/devis.txt", "");
  ecrire_fichier(d / "dehors/secret.txt", "");
  fs::create_symlink(d / "dehors/secret.txt", d / "racine/lien.txt");
  fs::create_directory_symlink(d / "dehors", d / "racine/dossier_lie");
  // A loop: the walk must end.
  fs::create_directory_symlink(d / "racine", d / "racine/boucle");

  // "**" matches every path, so whatever is missing from the answer was left out by the walk and
  // not by the pattern.
  const auto r = trouver(d / "racine", "**");
  EXPECT_EQ(chemins_de(r.contenu), std::vector<std::string>{(d / "racine/devis.txt").string()});
  EXPECT_THAT(r.contenu, StartsWith("1 fichier(s) pour « ** » :"));
}

// Links are judged by where they lead, whatever the folder they sit in: a
// root reached through a link, links written relative to their folder, links
// to links.
TEST(TrouverDesFichiers, juge_chaque_lien_par_sa_cible_sous_une_racine_liee) {
  DossierTemporaire d;
  ecrire_fichier(d / "vraie/devis.txt", "");
  ecrire_fichier(d / "vraie/lot/plan.txt", "");
  ecrire_fichier(d / "dehors/secret.txt", "");
  // The root given to the tool is itself a link, so the targets of inner links resolve under
  // "vraie" and not under "racine". Comparing them with the root as written would reject them all.
  fs::create_directory_symlink(d / "vraie", d / "racine");
  // Relative targets are read from the folder of the link: from vraie/lot, "../devis.txt" is
  // vraie/devis.txt, inside the root, while "../../dehors" on the next line leaves it.
  fs::create_symlink("../devis.txt", d / "vraie/lot/vers_devis.txt");
  fs::create_symlink("../../dehors/secret.txt", d / "vraie/lot/vers_dehors.txt");
  // Its direct target is a neighbour inside the root; only following the chain to its end shows
  // that it leads out.
  fs::create_symlink("vers_dehors.txt", d / "vraie/lot/lien_de_lien.txt");
  fs::create_symlink("plan.txt", d / "vraie/lot/vers_plan.txt");

  const auto r = trouver(d / "racine", "**/*.txt");
  auto chemins = chemins_de(r.contenu);
  // The tool lists the most recent first, and these files are created almost together, so the
  // order is made stable before comparing.
  std::sort(chemins.begin(), chemins.end());
  // Paths are given under the root as it was asked for, and an accepted link keeps its own name,
  // so the same devis appears twice.
  EXPECT_EQ(chemins, (std::vector<std::string>{(d / "racine/devis.txt").string(), (d / "racine/lot/plan.txt").string(),
                                               (d / "racine/lot/vers_devis.txt").string(),
                                               (d / "racine/lot/vers_plan.txt").string()}));
}

TEST(TrouverDesFichiers, garde_les_cent_plus_recents_et_le_dit) {
  DossierTemporaire d;
  for (int i = 0; i < 150; ++i) {
    // Consecutive dates fall in different folders, so a folder-by-folder listing could not pass
    // for an order by date.
    const fs::path f = d / ("lot" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".txt");
    ecrire_fichier(f, "");
    dater(f, i);
  }
  const auto r = trouver(d.chemin(), "**/*.txt");
  // The header counts all 150 matches even though only 100 are listed.
  EXPECT_THAT(r.contenu, StartsWith("150 fichier(s) pour « **/*.txt » (les 100 plus récents ; précise le motif) :\n"));
  const auto chemins = chemins_de(r.contenu);
  ASSERT_EQ(chemins.size(), 100U);
  // Dates grow with i, so the hundred kept are 149 down to 50; 149 % 3 and 50 % 3 are both 2,
  // hence "lot2" at each end.
  EXPECT_EQ(chemins.front(), (d / "lot2/f149.txt").string());
  EXPECT_EQ(chemins.back(), (d / "lot2/f50.txt").string());
}

TEST(TrouverDesFichiers, borne_le_parcours_apres_le_dossier_qui_atteint_la_limite) {
  DossierTemporaire d;
  // The first folder walked holds the whole bound and one more file; the
  // second is never entered.
  fs::create_directory(d / "a");
  // The bound is included in the loop, so the folder holds one file more than it even before
  // cible.md. Each stream is a temporary, closed at once, so the files are never open together.
  for (std::size_t i = 0; i <= FICHIERS_PARCOURUS_MAX; ++i) std::ofstream(d / ("a/f" + std::to_string(i)));
  ecrire_fichier(d / "a/cible.md", "");
  ecrire_fichier(d / "a/sous/autre.md", "");
  const auto r = trouver(d / "a", "**/*.md");
  // The bound is judged once a folder has been read to its end: cible.md is found wherever the
  // listing places it, while "sous" is not entered.
  EXPECT_EQ(r.contenu, "1 fichier(s) pour « **/*.md » (parcours borné à 20000 fichiers ; précise le motif ou le "
                       "dossier) :\n" + (d / "a/cible.md").string());
}

TEST(TrouverDesFichiers, un_arret_leve_rend_ce_qui_est_garde_avec_la_remarque) {
  DossierTemporaire d;
  ecrire_fichier(d / "a.txt", "");
  kernel::ContexteOutil contexte;
  // Raised before the call, so the walk stops before it keeps a.txt. The answer is the usual one
  // for no file, plus its remark.
  contexte.arret.lever();
  EXPECT_EQ(trouver(d.chemin(), "*.txt", contexte).contenu,
            "0 fichier pour « *.txt » sous " + d.chemin().string() + " (interrompu).");
}

TEST(TrouverDesFichiers, refuse_une_racine_qui_n_est_pas_un_dossier) {
  DossierTemporaire d;
  ecrire_fichier(d / "f.txt", "");
  // A missing path and a regular file get the same refusal.
  for (const fs::path& p : {d / "absent", d / "f.txt"}) {
    const auto r = trouver(p, "*");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, "find_files : " + p.string() + " n'est pas un dossier.");
  }
}

// --- search_file_contents ---------------------------------------------------------

TEST(ChercherDansLesFichiers, sans_egard_a_la_casse_et_le_texte_pris_a_la_lettre) {
  DossierTemporaire d;
  // The three lines cover a match at the start, one inside a word, and one in capitals surrounded
  // by spaces that the excerpt must lose.
  ecrire_fichier(d / "b.txt", "Total : 12\nsous-total\n  TOTAL général   \n");
  // "axb" would match if the dot in "a.b" were read as a pattern, and "ÉCHÉANCE" needs case
  // folding beyond ASCII.
  ecrire_fichier(d / "a/notes.md", "a.b vaut\naxb ne compte pas\nÉCHÉANCE le 3\n");
  const auto r = chercher(d.chemin(), "total");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, "3 résultat(s) pour « total » :\n" + (d / "b.txt").string() + ":1: Total : 12\n" +
                           (d / "b.txt").string() + ":2: sous-total\n" + (d / "b.txt").string() +
                           ":3: TOTAL général");
  EXPECT_EQ(r.provenance, d.chemin().string());
  EXPECT_TRUE(r.tiers);

  EXPECT_EQ(chercher(d.chemin(), "a.b").contenu,
            "1 résultat(s) pour « a.b » :\n" + (d / "a/notes.md").string() + ":1: a.b vaut");
  EXPECT_EQ(chercher(d.chemin(), "échéance").contenu,
            "1 résultat(s) pour « échéance » :\n" + (d / "a/notes.md").string() + ":3: ÉCHÉANCE le 3");
  // Every "total" is in b.txt, so the glob alone accounts for the empty answer.
  EXPECT_EQ(chercher(d.chemin(), "total", "*.md").contenu,
            "0 résultat pour « total » sous " + d.chemin().string() + ".");
}

TEST(ChercherDansLesFichiers, ne_lit_ni_secret_ni_binaire_ni_piece_ni_lien_qui_sort) {
  DossierTemporaire d;
  ecrire_fichier(d / "racine/.env", "MOT=clef");
  ecrire_fichier(d / "racine/.git/config", "clef");
  // The length is given because a plain literal would end at the zero byte: 4 + 1 + 4 = 9 bytes,
  // with the word on both sides of it.
  ecrire_fichier(d / "racine/binaire.dat", std::string("clef\0clef", 9));
  ecrire_fichier(d / "racine/cctp.pdf", "%PDF clef");
  // The content is plain text, so it is the name that keeps this file from being searched.
  ecrire_fichier(d / "racine/cctp.docx", "clef");
  ecrire_fichier(d / "dehors/x.txt", "clef");
  fs::create_symlink(d / "dehors/x.txt", d / "racine/lien.txt");
  fs::create_directory_symlink(d / "dehors", d / "racine/dossier_lie");
  fs::create_directory_symlink(d / "racine", d / "racine/boucle");
  const auto r = chercher(d / "racine", "clef", "*");
  EXPECT_EQ(r.contenu, "0 résultat pour « clef » sous " + (d / "racine").string() + ".");
  EXPECT_FALSE(r.provenance);
  EXPECT_FALSE(r.tiers);
  // Naming the extension in the glob does not open such files either.
  EXPECT_EQ(chercher(d / "racine", "clef", "*.pdf").contenu,
            "0 résultat pour « clef » sous " + (d / "racine").string() + ".");
}

TEST(ChercherDansLesFichiers, s_arrete_a_cent_resultats_dans_l_ordre_des_chemins) {
  DossierTemporaire d;
  std::string texte;
  for (int i = 0; i < 70; ++i) texte += "ligne trouvée\n";
  // b.txt is written first, so the order of creation differs from the order of paths that the
  // answer must follow.
  ecrire_fichier(d / "b.txt", texte);
  ecrire_fichier(d / "a.txt", texte);
  const auto r = chercher(d.chemin(), "trouvée");
  EXPECT_THAT(r.contenu, StartsWith("100 résultat(s) pour « trouvée » :\n" + (d / "a.txt").string() + ":1: "));
  EXPECT_THAT(r.contenu, HasSubstr((d / "b.txt").string() + ":30: ligne trouvée"));
  EXPECT_THAT(r.contenu, Not(HasSubstr((d / "b.txt").string() + ":31:")));
}

TEST(ChercherDansLesFichiers, coupe_l_extrait_a_deux_cents_caracteres) {
  DossierTemporaire d;
  ecrire_fichier(d / "long.txt", "mot " + std::string(300, 'e'));
  const auto r = chercher(d.chemin(), "mot");
  // "mot " takes 4 characters and 196 letters complete the 200; nothing marks the cut.
  EXPECT_EQ(r.contenu, "1 résultat(s) pour « mot » :\n" + (d / "long.txt").string() + ":1: mot " +
                           std::string(196, 'e'));
}

TEST(ChercherDansLesFichiers, refuse_une_racine_qui_n_est_pas_un_dossier) {
  DossierTemporaire d;
  const auto r = chercher(d / "absent", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "search_file_contents : " + (d / "absent").string() + " n'est pas un dossier.");
}

}  // namespace
}  // namespace orvalin::tools
