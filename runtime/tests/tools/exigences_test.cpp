// The case-file tools: the folder map (files the run may read, order, sizes,
// titles, term pages, bounds) and the requirement grid (ids, quotation checks,
// refusals, links, its file's layout, a damaged file set aside once).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/lecteur_de_pieces_factice.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// Only the conversation id is set; the read filter `lisible` and the progress callback `avancer`
// stay default-built unless a test assigns them. The id decides which grid a requirements call
// works on.
kernel::ContexteOutil contexte(const std::string& conversation = "conv") {
  kernel::ContexteOutil c;
  c.conversation_id = conversation;
  return c;
}

// --- map_folder ---------------------------------------------------------------------

TEST(CarteDuDossier, decrit_les_pieces_lisibles_dans_l_ordre_avec_taille_titre_et_termes) {
  // The mixed-case names show that the order ignores case: plain byte order would put B-cctp.md
  // before a-rc.txt. notes.log gets no line, and the file in the sub-folder is named relative to
  // the mapped folder.
  DossierTemporaire d;
  // The title skips the blank line and the [feuille 1] marker, then folds runs of spaces and tabs
  // into one space. In a-rc.txt below, the two-letter line RC is passed over for the next one.
  ecrire_fichier(d / "dce/B-cctp.md", "\n  [feuille 1]\n  Cahier   des clauses\ttechniques\nLe titulaire doit poser.\n");
  ecrire_fichier(d / "dce/a-rc.txt", "RC\nRèglement de la consultation : ÉCHÉANCE le 3 mai\n");
  ecrire_fichier(d / "dce/notes.log", "ignoré");
  // This content is no PDF, yet the piece still counts among the three and keeps its line, with
  // the error code in place of pages and title.
  ecrire_fichier(d / "dce/sous/plan.pdf", "pas un PDF");
  // The blank term is dropped instead of being reported absent, and « échéance » finds ÉCHÉANCE,
  // so case folding covers accented letters too.
  const auto r = CarteDuDossier().executer({{"path", (d / "dce").string()}, {"terms", {"échéance", "  ", "poser", "grue"}}},
                                           contexte());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.provenance, (d / "dce").string());
  EXPECT_TRUE(r.tiers);
  // Files of a few dozen bytes show as 1 Ko, not 0.
  EXPECT_EQ(r.contenu, "[map_folder " + (d / "dce").string() + " — 3 pièce(s) lisible(s)]\n"
                       "- a-rc.txt — 1 page(s), 1 Ko — « Règlement de la consultation : ÉCHÉANCE le 3 mai »\n"
                       "- B-cctp.md — 1 page(s), 1 Ko — « Cahier des clauses techniques »\n"
                       "- sous/plan.pdf — illisible (PieceIllisible)\n"
                       "Termes :\n"
                       "- « échéance » : a-rc.txt p. 1\n"
                       "- « poser » : B-cctp.md p. 1\n"
                       "- « grue » : absent");
}

// Two filters leave cctp.md alone: the predicate drops .env.md and prive/note.md, while the walk
// drops symbolic links by itself, since the predicate would accept a path such as lien.md.
TEST(CarteDuDossier, ne_garde_que_les_fichiers_que_la_run_peut_lire_et_ne_suit_aucun_lien) {
  DossierTemporaire d;
  ecrire_fichier(d / "dce/cctp.md", "CCTP");
  ecrire_fichier(d / "dce/.env.md", "SECRET");
  ecrire_fichier(d / "dce/prive/note.md", "Privé");
  ecrire_fichier(d / "dehors/autre.md", "Ailleurs");
  fs::create_symlink(d / "dehors/autre.md", d / "dce/lien.md");
  fs::create_directory_symlink(d / "dehors", d / "dce/dossier_lie");
  // This link points back at its own parent, so a walk that followed directory links would come
  // round to the same files again.
  fs::create_directory_symlink(d / "dce", d / "dce/boucle");
  auto c = contexte();
  // The path received includes the parent folders, which is why "/prive/" can be looked for
  // between its slashes.
  c.lisible = [&](const std::string& chemin) {
    return chemin.find("/prive/") == std::string::npos && chemin.find(".env") == std::string::npos;
  };
  const auto r = CarteDuDossier().executer({{"path", (d / "dce").string()}}, c);
  EXPECT_EQ(r.contenu, "[map_folder " + (d / "dce").string() + " — 1 pièce(s) lisible(s)]\n- cctp.md — 1 page(s), 1 Ko — « CCTP »");
}

TEST(CarteDuDossier, borne_a_trois_cents_pieces_et_douze_pages_listees) {
  DossierTemporaire d;
  // Zero padding makes name order equal number order, so the one piece beyond the limit is
  // p300.txt. The files exist on disk for the walk; their pages come from the reader double filled
  // below.
  for (int i = 0; i < 301; ++i) ecrire_fichier(d / "dce" / ("p" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".txt"), "x");
  auto lecteur = std::make_shared<soutien::LecteurDePiecesFactice>();
  for (int i = 0; i < 301; ++i) {
    const std::string nom = "p" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".txt";
    // p000.txt has 20 pages, the first 15 holding the word: the answer lists pages 1 to 12 and
    // sums up the other three as (+3).
    std::vector<std::string> pages(i == 0 ? 20 : 1, "rien");
    if (i == 0)
      for (int p = 0; p < 15; ++p) pages[static_cast<std::size_t>(p)] = "une grue ici";
    lecteur->poser((d / "dce" / nom).string(), pages);
  }
  std::vector<std::string> etapes;
  auto c = contexte();
  // Progress calls are kept as text, so that their number, bounds and label can all be checked
  // afterwards.
  c.avancer = [&](std::int64_t etape, std::int64_t total, const std::string& libelle) {
    etapes.push_back(std::to_string(etape) + "/" + std::to_string(total) + " " + libelle);
  };
  // The term is given in capitals while the pages hold it in lower case; it matches, and is echoed
  // as typed.
  const auto r = CarteDuDossier(lecteur).executer({{"path", (d / "dce").string()}, {"terms", {"GRUE"}}}, c);
  EXPECT_THAT(r.contenu, StartsWith("[map_folder " + (d / "dce").string() + " — 301 pièce(s) lisible(s)]\n- p000.txt — 20 page(s), 1 Ko"));
  EXPECT_THAT(r.contenu, HasSubstr("- p299.txt — 1 page(s)"));
  EXPECT_THAT(r.contenu, Not(HasSubstr("p300.txt —")));
  EXPECT_THAT(r.contenu, HasSubstr("\n(… 1 pièce(s) de plus non cartographiées)\nTermes :\n- « GRUE » : p000.txt p. 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 (+3)"));
  // The total is the 300 pieces mapped, not the 301 found. The size has to be asserted first,
  // because front() on an empty vector is undefined.
  ASSERT_EQ(etapes.size(), 300U);
  EXPECT_EQ(etapes.front(), "1/300 p000.txt");
}

TEST(CarteDuDossier, refuse_ce_qui_n_est_pas_un_dossier) {
  DossierTemporaire d;
  const auto r = CarteDuDossier().executer({{"path", (d / "absent").string()}}, contexte());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "map_folder : " + (d / "absent").string() + " n'est pas un dossier.");
}

// --- requirements --------------------------------------------------------------------

const std::string CITATION = "Le titulaire remet le planning sous huit jours.";

// Members are built in declaration order and grille takes both the folder and the reader, so it
// must stay last. The reader is shared, which lets a test add pieces after the grid is built.
struct Banc {
  DossierTemporaire d;
  std::shared_ptr<soutien::LecteurDePiecesFactice> lecteur = std::make_shared<soutien::LecteurDePiecesFactice>();
  GrilleDExigences grille{d / "exigences", lecteur};

  Banc() {
    std::vector<std::string> pages(10, "Page sans rien de notable.");
    // Pages count from 1, so index 4 is page 5. The quotation sits inside other text: the check
    // has to search the page, not compare it whole.
    pages[4] = "Article 5 : " + CITATION + " Fin.";
    lecteur->poser("/dce/cctp.pdf", pages);
  }

  // The defaults make a valid item as soon as the page is 5, so a test changes just the part it
  // wants refused.
  static Json item(const std::string& texte, int page, const std::string& citation = CITATION,
                   const std::string& fichier = "/dce/cctp.pdf") {
    return {{"text", texte}, {"file", fichier}, {"page", page}, {"quote", citation}};
  }
  kernel::ResultatOutil ajouter(Json items) { return grille.executer({{"action", "add"}, {"items", items}}, contexte()); }
};

// Only accepted items take a number: "Encore", third in the list, becomes E02. One refusal does
// not fail the call, and a quotation found on another page is refused with that page named.
TEST(GrilleDExigences, numerote_dans_l_ordre_d_acceptation_et_liste_les_refus) {
  Banc b;
  const auto r = b.ajouter({Banc::item("Planning", 5), Banc::item("Mauvaise page", 4), Banc::item("Encore", 5)});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, true);
  EXPECT_EQ(r.contenu, "2 exigence(s) ajoutée(s) : E01, E02.\n« Mauvaise page » refusée : citation introuvable page 4 de "
                       "cctp.pdf (elle se lit page 5)");
  EXPECT_EQ(b.grille.lire_grille("conv").size(), 2U);

  // Numbering carries on from one call to the next: two items plus seven single additions reach
  // E09, and the next is E10.
  for (int i = 3; i <= 9; ++i) b.ajouter({Banc::item("Suite", 5)});
  EXPECT_THAT(b.ajouter({Banc::item("Dixième", 5)}).contenu, StartsWith("1 exigence(s) ajoutée(s) : E10."));
}

TEST(GrilleDExigences, chaque_controle_de_la_citation_refuse_avec_sa_raison) {
  Banc b;
  // The quotation is plain ASCII, so the bytes substr counts are also characters. Twenty is the
  // shortest length accepted.
  const std::string vingt = CITATION.substr(0, 20);
  // "Courte" is 23 characters raw and 19 once its outer spaces are trimmed, and 19 is what the
  // refusal reports. "Absente" has both an empty quotation and a missing file, and its refusal
  // shows that length is checked before the piece is opened.
  const auto r = b.ajouter({Banc::item("Courte", 5, "  " + CITATION.substr(1, 19) + "  "),
                            Banc::item("Juste", 5, vingt),
                            Banc::item("Absente", 5, "", "/dce/absent.pdf"),
                            Banc::item("Trop loin", 12),
                            Banc::item("Inventée", 5, "Le titulaire remet le planning sous dix jours."),
                            Banc::item("Longue", 5, std::string(601, 'x'))});
  EXPECT_EQ(r.contenu,
            "1 exigence(s) ajoutée(s) : E01.\n"
            "« Courte » refusée : citation de 19 caractères (de 20 à 600)\n"
            "« Absente » refusée : citation de 0 caractères (de 20 à 600)\n"
            "« Trop loin » refusée : cctp.pdf n'a que 10 page(s)\n"
            "« Inventée » refusée : citation introuvable page 5 de cctp.pdf ; relis la page et recopie mot pour mot\n"
            "« Longue » refusée : citation de 601 caractères (de 20 à 600)");
  // With a valid quotation, the same missing file now reaches the piece check.
  EXPECT_EQ(b.ajouter({Banc::item("Absente", 1, CITATION, "/dce/absent.pdf")}).contenu,
            "0 exigence(s) ajoutée(s).\n« Absente » refusée : pièce introuvable ou illisible : /dce/absent.pdf");
  EXPECT_FALSE(b.grille.executer({{"action", "add"}}, contexte()).ok);
}

TEST(GrilleDExigences, refuse_au_dela_de_trois_cents_exigences) {
  Banc b;
  Json items = Json::array();
  for (int i = 0; i < 60; ++i) items.push_back(Banc::item("Exigence", 5));
  // 4 × 60 items, then 59 more, leave exactly one free place: 299 out of 300.
  for (int k = 0; k < 4; ++k) b.ajouter(items);
  Json reste = Json::array();
  for (int i = 0; i < 59; ++i) reste.push_back(Banc::item("Exigence", 5));
  b.ajouter(reste);
  ASSERT_EQ(b.grille.lire_grille("conv").size(), 299U);
  // The limit is applied item by item, so a batch that crosses it is accepted up to the last free
  // place.
  const auto r = b.ajouter({Banc::item("Avant-dernière", 5), Banc::item("De trop", 5)});
  EXPECT_EQ(r.contenu, "1 exigence(s) ajoutée(s) : E300.\n« De trop » refusée : la grille compte déjà 300 exigences");
}

TEST(GrilleDExigences, rattache_une_section_et_montre_la_grille) {
  Banc b;
  // Written out by hand because item() sets no criterion, weight or kind.
  b.ajouter({Banc::item("Planning", 5), {{"text", "Mémoire de 20 pages"}, {"file", "/dce/cctp.pdf"}, {"page", 5},
                                         {"quote", CITATION}, {"criterion", "Valeur technique"}, {"weight", "40 %"},
                                         {"kind", "form"}}});
  const auto lier = [&](Json id, Json section) {
    return b.grille.executer({{"action", "link"}, {"id", id}, {"section", section}}, contexte());
  };
  EXPECT_EQ(lier("E09", "Planning").contenu, "requirements link : exigence E09 inconnue, ou section vide.");
  EXPECT_FALSE(lier("E01", "   ").ok);
  // The section is trimmed before it is stored, and the next link replaces it instead of adding a
  // second one.
  EXPECT_EQ(lier("E01", " Délais ").contenu, "E01 → Délais");
  EXPECT_EQ(lier("E01", "Planning détaillé").contenu, "E01 → Planning détaillé");
  const auto vue = b.grille.executer({{"action", "view"}}, contexte());
  EXPECT_TRUE(vue.ok);
  EXPECT_EQ(vue.mutation, false);
  // The kind is tagged for E02 alone, and the parentheses appear only where a criterion and weight
  // were given.
  EXPECT_EQ(vue.contenu, "[grille — 2 exigence(s), 1 sans section]\n"
                         "E01 Planning — cctp.pdf p. 5 → Planning détaillé\n"
                         "E02 [forme] Mémoire de 20 pages (Valeur technique, 40 %) — cctp.pdf p. 5 → sans section");
  EXPECT_EQ(b.grille.executer({{"action", "view"}}, contexte("autre")).contenu,
            "Aucune exigence dans la grille de cette conversation.");
}

TEST(GrilleDExigences, signale_les_pages_d_obligation_sans_exigence) {
  Banc b;
  // Page 1 imposes an obligation but also carries the quotation added below, so it is covered;
  // page 2 imposes nothing; page 3 says « devra » without a requirement and is the one reported.
  b.lecteur->poser("/dce/rc.pdf", {"Le titulaire doit remettre le planning des travaux avant le démarrage. " + CITATION,
                                   "Présentation générale du site.", "Le candidat devra fournir une attestation d'assurance."});
  const auto r = b.ajouter({Banc::item("Planning", 1, CITATION, "/dce/rc.pdf")});
  EXPECT_THAT(r.contenu, HasSubstr("\nPages qui imposent une obligation (« doit », « devra », un délai…) et d'où aucune "
                                   "exigence n'est tirée : relis-les et ajoute ce qui concerne le mémoire.\n- rc.pdf p. 3"));
}

TEST(GrilleDExigences, ecrit_la_grille_dans_sa_forme_et_met_de_cote_un_fichier_abime_une_fois) {
  Banc b;
  // Three characters, '/', 'é' and ':', give three underscores: 'é' counts once although it takes
  // two bytes in UTF-8.
  const fs::path fichier = b.grille.fichier_de("conv/é:1");
  EXPECT_EQ(fichier, b.d / "exigences" / "conv___1.json");
  // The damaged file is in place before the first addition, which moves it away and starts again
  // from an empty grid, hence E01 below.
  ecrire_fichier(fichier, "pas du JSON");
  b.grille.executer({{"action", "add"}, {"items", {Banc::item("Planning é", 5)}}}, contexte("conv/é:1"));
  // The whole text is compared, so key order, one-space indent, unescaped accents and the defaults
  // (empty criterion and weight, kind "content", null section) are all fixed by this test.
  EXPECT_EQ(tests::lire_fichier(fichier),
            "{\n \"exigences\": [\n  {\n   \"id\": \"E01\",\n   \"text\": \"Planning é\",\n   \"file\": \"/dce/cctp.pdf\",\n"
            "   \"page\": 5,\n   \"quote\": \"" + CITATION + "\",\n   \"criterion\": \"\",\n   \"weight\": \"\",\n"
            "   \"kind\": \"content\",\n   \"section\": null\n  }\n ]\n}");
  // The end of the set-aside name is not known here, so files are matched by prefix and their
  // contents compared; a second copy would make the vector longer.
  std::vector<std::string> de_cote;
  for (const auto& e : fs::directory_iterator(b.d / "exigences"))
    if (e.path().filename().string().starts_with("conv___1.json.abime-")) de_cote.push_back(tests::lire_fichier(e.path()));
  EXPECT_EQ(de_cote, std::vector<std::string>{"pas du JSON"});

  // A second addition finds a sound grid and sets nothing more aside.
  b.grille.executer({{"action", "add"}, {"items", {Banc::item("Suite", 5)}}}, contexte("conv/é:1"));
  // Two files are the grid and the damaged copy; a third would mean that a sound grid had been
  // moved away.
  std::size_t fichiers = 0;
  for (const auto& e : fs::directory_iterator(b.d / "exigences")) (void)e, ++fichiers;
  EXPECT_EQ(fichiers, 2U);
  EXPECT_EQ(b.grille.lire_grille("conv/é:1").size(), 2U);
}

}  // namespace
}  // namespace orvalin::tools
