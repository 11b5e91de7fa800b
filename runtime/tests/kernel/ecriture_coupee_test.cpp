// Writes cut by the model's output cap: what is salvaged, how the file is
// followed until finished, and what the end of the run puts back.

#include <gtest/gtest.h>

#include "kernel/domain/ecriture_coupee.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;

// A call as the model clients hand a cut one: its raw, unfinished JSON.
AppelOutil coupe(std::string id, std::string nom, std::string brut) {
  // The unfinished text travels as one string under a single key instead of as parsed arguments,
  // so a test can hand over any broken JSON, even with its last escape cut in half.
  return appel(std::move(id), std::move(nom), Json{{"_arguments_illisibles", std::move(brut)}});
}

ReponseLLM coupee(std::vector<AppelOutil> appels) {
  return ReponseLLM{.texte = {}, .appels = std::move(appels), .coupee = true};
}

std::string lire(const std::filesystem::path& chemin) { return tests::lire_fichier(chemin); }

TEST(RecupererUneEcriture, garde_les_lignes_completes_et_rien_de_moins) {
  // Used both as a complete line and as the cut tail after it, so one case has a million
  // characters to keep and a million to drop.
  const std::string million(1'000'000, 'x');
  // The same escapes met again and again, as in a long body.
  std::string repete;
  std::string repete_lu;
  for (int i = 0; i < 20'000; ++i) {
    repete += R"(ligne \"é\u00e9\\\n)";
    repete_lu += "ligne \"éé\\\n";
  }
  const struct {
    std::string nom;
    std::string brut;
    std::optional<std::string> chemin;
    std::optional<std::string> contenu;
  } cas[] = {
      {"write_file", R"({"path": "/d/a.md", "content": "l1\nl2\nl3 coup)", "/d/a.md", "l1\nl2\n"},
      {"write_file", R"({"path": "/d/a.md", "content": "sans saut de ligne)", std::nullopt, std::nullopt},
      {"write_file", R"({"path": "/d/a.md", "content": "é\n\u00e9\n\u00)", "/d/a.md", "é\né\n"},
      {"write_file", R"({"path": "/d/a.md", "content": "a\nb\\)", "/d/a.md", "a\n"},
      // Escapes decoded as the JSON reader does, the text between them kept as written.
      {"write_file", R"({"path": "/d/a.md", "content": "\uD83D\uDE00 \"a\\b\/)" "\t" R"(c\ncoup)", "/d/a.md",
       "\xF0\x9F\x98\x80 \"a\\b/\tc\n"},
      {"write_file", R"({"path": "/d/a.md", "content": "x\n\uD83Dy\nz)", std::nullopt, std::nullopt},
      // Raw control characters are written as escapes first, one after a backslash too.
      {"write_file", "{\"path\": \"/d/a.md\", \"content\": \"a\\\x01\\nb", "/d/a.md", "a\\u0001\n"},
      {"write_file", "{\"path\": \"/d/a.md\", \"content\": \"x\\n\xFF\\nla suite", std::nullopt, std::nullopt},
      {"append_file", R"(  {"content": "x\ny", "path": "/d/b.md")", "/d/b.md", "x\n"},
      {"append_file", R"({"content": "x\ny)", std::nullopt, "x\n"},
      {"append_file", R"({"path": "", "content": "un\ndeux)", std::nullopt, "un\n"},
      {"write_file", R"({"path": "/d/a.md", "conte)", std::nullopt, std::nullopt},
      {"write_file", R"({"path": "/d/a.md", "mode": 3, "content": "a\nb)", std::nullopt, std::nullopt},
      {"write_file", "[\"a\\nb", std::nullopt, std::nullopt},
      {"read_file", R"({"path": "/d/a.md", "content": "a\nb)", std::nullopt, std::nullopt},
      {"write_file", R"({"path": "/d/%20a.md", "content": ")" + million + R"(\n)" + million, "/d/%20a.md",
       million + "\n"},
      // Escapes met again: each time decoded the same; one bad escape spoils the body
      // however often the others come.
      {"write_file", R"({"path": "/d/a.md", "content": "a\"b\"\n\u00e9\n\u00e9\\\n\"c\n\"\uD83D\uDE00\n\uD83D\uDE00 coup)",
       "/d/a.md", "a\"b\"\né\né\\\n\"c\n\"\xF0\x9F\x98\x80\n"},
      {"write_file", R"({"path": "/d/a.md", "content": "a\n\"b\"\n\q\n\"c)", std::nullopt, std::nullopt},
      {"write_file", R"({"path": "/d/a.md", "content": ")" + repete + "coup", "/d/a.md", repete_lu},
      // A quote closes a string after an even count of backslashes only.
      {"write_file", R"({"path": "/d/a\\\\", "content": "x\ny)", "/d/a\\\\", "x\n"},
      {"write_file", R"({"path": "/d/\"a\\\"b.md", "content": "x\ny)", "/d/\"a\\\"b.md", "x\n"},
      {"write_file", R"({"path": "/d/a\\", "content": "x\n\\\"y\n\\\\\"z)", "/d/a\\", "x\n\\\"y\n"},
  };
  for (const auto& c : cas) {
    const auto recuperee = domain::recuperer(coupe("c", c.nom, c.brut));
    // Presence is settled first because the lines below dereference both optionals. The raw text
    // is trimmed to 80 bytes in messages, as some bodies exceed a million.
    ASSERT_EQ(recuperee.has_value(), c.contenu.has_value()) << c.brut.substr(0, 80);
    if (!recuperee) continue;
    EXPECT_EQ(recuperee->contenu, *c.contenu) << c.brut.substr(0, 80);
    EXPECT_EQ(recuperee->chemin, c.chemin) << c.brut.substr(0, 80);
    // Salvaged text ends on a line feed, so its line count equals its number of line feeds, with
    // no extra one for a last partial line.
    EXPECT_EQ(recuperee->lignes, std::count(c.contenu->begin(), c.contenu->end(), '\n'));
  }
  // The final line feed is dropped from the quoted tail, and asking for more lines than there are
  // gives them all.
  EXPECT_EQ(domain::dernieres_lignes("a\nb\nc\nd\n", 3), "b\nc\nd");
  EXPECT_EQ(domain::dernieres_lignes("a\n", 3), "a");
}

// Long bodies of many escapes, most of them met again far apart (more than the
// salvage keeps at hand): the text salvaged is what the JSON reader makes of
// the whole string, up to its last line feed.
TEST(RecupererUneEcriture, un_long_corps_se_lit_comme_le_lecteur_json_le_lit) {
  const auto echappe = [](unsigned point) {
    static constexpr char HEX[] = "0123456789abcdef";
    return std::string{'\\', 'u', HEX[(point >> 12) & 0xF], HEX[(point >> 8) & 0xF], HEX[(point >> 4) & 0xF],
                       HEX[point & 0xF]};
  };
  std::string distincts;  // 3,000 different escapes, each followed by a letter, twice over
  // Each escape returns only after the 2,999 others have passed. Points divisible by 40 get a line
  // feed in place of the letter, 75 times a round; the seven escapes after the last one belong to
  // the unfinished line and must vanish from the result.
  for (int tour = 0; tour < 2; ++tour)
    for (unsigned point = 0x4E00; point < 0x4E00 + 3000; ++point)
      distincts += echappe(point) + (point % 40 ? "a" : "\\n");
  std::string paires;  // surrogate pairs and every short escape, back to back or apart
  // Both halves of a pair have to be decoded together into one character, from U+1F600 to U+1F64F
  // here. When i is a multiple of 3 plain text separates the pairs, otherwise short escapes follow
  // directly, so runs of different lengths and contents arise.
  for (unsigned i = 0; i < 2000; ++i)
    paires += echappe(0xD83D) + echappe(0xDE00 + i % 80) + (i % 3 ? "\\\"\\\\\\/\\t" : " é ") + (i % 7 ? "" : "\\n");
  std::string longues;  // long runs of escapes, all alike but their last one
  for (unsigned i = 0; i < 1500; ++i) longues += echappe(0x00E9) + echappe(0x00E8) + echappe(0x20 + i % 90) + "x\\n";
  for (const std::string& corps : {distincts, paires, longues}) {
    // With its closing quote the body is valid JSON, so the library's own decoding serves as the
    // expected value and none has to be written by hand.
    const std::string entier = Json::parse("\"" + corps + "\"").get<std::string>();
    const auto recuperee =
        domain::recuperer(coupe("c", "write_file", R"({"path": "/d/a.md", "content": ")" + corps + "coup"));
    ASSERT_TRUE(recuperee.has_value()) << corps.substr(0, 80);
    // Adding 1 to the position of the last line feed keeps that line feed. The word "coup" exists
    // only in the cut call and has none, so it never shows in the salvage.
    EXPECT_EQ(recuperee->contenu, entier.substr(0, entier.rfind('\n') + 1)) << corps.substr(0, 80);
  }
}

// Googletest builds a new fixture for each test, so the execution counters of the tools start
// afresh and one test's open files don't reach the next.
class EcritureCoupee : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no scenario goes ahead without write
  // access to its folder.
  void SetUp() override { ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE)); }

  // The closing quote and brace are left off on purpose, which cuts the call inside its content.
  // The content must already be in escaped JSON form, hence the raw literals of the callers, and
  // the path is pasted as is.
  std::string brut(const std::string& chemin, const std::string& contenu_json) {
    return R"({"path": ")" + chemin + R"(", "content": ")" + contenu_json;
  }

  BancDuNoyau banc;
  // The tools are shared with the kernel, so a test can still read their execution counts after
  // the run.
  std::shared_ptr<soutien::EcrireFichierEssai> ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  std::shared_ptr<soutien::AjouterFichierEssai> ajouter = std::make_shared<soutien::AjouterFichierEssai>();
  std::shared_ptr<soutien::LireFichierEssai> lire_fichier = std::make_shared<soutien::LireFichierEssai>();
};

TEST_F(EcritureCoupee, la_partie_sauvee_est_ecrite_puis_completee_par_ajout) {
  const std::string cible = banc.chemin("rapport.md");
  tests::ecrire_fichier(banc.dossier / "notes.txt", "notes");
  // The replies are served in this order, one per model request. The cut one also holds a finished
  // read_file, which must still run beside the salvaged write.
  banc.llm
      ->repondre(coupee({appel("r", "read_file", {{"path", banc.chemin("notes.txt")}}),
                         coupe("w", "write_file", brut(cible, R"(# Titre\nun\ndeux\ntrois\nquat)"))}))
      .repondre(avec_appels({appel("a", "append_file", {{"path", cible}, {"content", "quatre\n"}})}))
      .repondre("Rapport écrit.");
  Noyau noyau(banc.llm, {lire_fichier, ecrire, ajouter});
  auto run = banc.nouvelle_run(noyau, "Écris le rapport");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(fin.texte, "Rapport écrit.");
  // Four whole lines come from the cut write and "quat" is thrown away, so the append supplies
  // "quatre" in full and the word is neither doubled nor broken.
  EXPECT_EQ(lire(banc.dossier / "rapport.md"), "# Titre\nun\ndeux\ntrois\nquatre\n");
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 3u);
  // Only the last three of the four lines are quoted, so the title is absent, and the line to
  // resume from is the saved count plus one.
  EXPECT_EQ(resultats[1].texte,
            "[Noyau] Ton écriture a été coupée par la limite de sortie. " + cible +
                " est enregistré jusqu'à sa dernière ligne complète : 4 lignes, et il est INACHEVÉ. Il finit par :\n"
                "un\ndeux\ntrois\nContinue maintenant avec append_file (même path), à partir de la ligne 5 : n'écris "
                "que la suite, ne réécris pas le début.");
  // A half-written file isn't announced as produced. Index 1 is the cut write, after the read_file
  // result.
  EXPECT_TRUE(BancDuNoyau::donnees(*run, "tool_result").at(1)["produced_files"].empty());
  EXPECT_TRUE(run->ecritures_ouvertes.empty());
  // A cut whose lines could be saved doesn't count as one; the next test shows a cut with no
  // complete line bringing this to 1.
  EXPECT_EQ(run->coupures, 0);
}

TEST_F(EcritureCoupee, sans_ligne_complete_la_boucle_relance_avec_les_fichiers_deja_ecrits) {
  const std::string cible = banc.chemin("rapport.md");
  // The first cut saves two lines and leaves the file open. The second has no line feed, so
  // nothing of it can be saved and the loop has to relaunch the model.
  banc.llm->repondre(coupee({coupe("w", "write_file", brut(cible, R"(un\ndeux\ntr)"))}))
      .repondre(coupee({coupe("w2", "write_file", brut(banc.chemin("autre.md"), "sans fin"))}))
      .repondre(avec_appels({appel("a", "append_file", {{"path", cible}, {"content", "trois\n"}})}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {ecrire, ajouter});
  auto run = banc.nouvelle_run(noyau, "Écris");
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::TERMINEE);
  const auto& requetes = banc.llm->requetes();
  ASSERT_GE(requetes.size(), 3u);
  // Request 0 opens the run, 1 follows the salvaged cut and 2 follows the lost one. Its last
  // message names the file still open, with its line count, so that the model appends instead of
  // starting over.
  EXPECT_EQ(requetes[2].messages.back().texte,
            std::string(application::RELANCE_DE_COUPURE) + std::string(domain::CONSIGNE_D_AJOUT) + " " + cible +
                " a déjà 2 lignes : continue avec append_file, ne le réécris pas.");
  EXPECT_EQ(run->coupures, 1);
}

TEST_F(EcritureCoupee, un_ajout_sans_chemin_suit_le_seul_fichier_ouvert_et_pas_deux) {
  const std::string a = banc.chemin("a.md");
  const std::string b = banc.chemin("b.md");
  // When the first pathless append arrives only a.md is open, so it goes there. By the second one
  // b.md is open too, and the target can no longer be inferred.
  banc.llm->repondre(coupee({coupe("w", "write_file", brut(a, R"(1\n2\n3)"))}))
      .repondre(coupee({coupe("x", "append_file", R"({"content": "3\n4\n5)")}))
      .repondre(coupee({coupe("y", "write_file", brut(b, R"(b1\nb2)"))}))
      .repondre(coupee({coupe("z", "append_file", R"({"content": "5\n6)")}))
      .repondre(ReponseLLM{.texte = "Je m'arrête."})
      .repondre(ReponseLLM{.texte = "Je m'arrête."});  // after the unfinished-file relaunch
  Noyau noyau(banc.llm, {ecrire, ajouter});
  auto run = banc.nouvelle_run(noyau, "Écris");
  const Fin fin = noyau.executer(*run, banc.arret);
  EXPECT_EQ(lire(banc.dossier / "a.md"), "1\n2\n3\n4\n");
  EXPECT_EQ(ajouter->executions, 1);  // the second cut append had two open files to choose from
  EXPECT_EQ(fin.texte, "Je m'arrête.\n\n[Fichier inachevé] " + a + " : 4 lignes écrites, sa suite manque.\n[Fichier inachevé] " + b +
                           " : 1 lignes écrites, sa suite manque.");
}

TEST_F(EcritureCoupee, une_reecriture_qui_ne_fait_pas_grandir_le_fichier_reste_une_coupure) {
  const std::string cible = banc.chemin("a.md");
  // The first cut saves three lines, the second would save only two and so shrink the file.
  banc.llm->repondre(coupee({coupe("w", "write_file", brut(cible, R"(1\n2\n3\n4)"))}))
      .repondre(coupee({coupe("w2", "write_file", brut(cible, R"(1\n2\n3)"))}))
      .repondre("Fini.")
      .repondre("Fini.");
  Noyau noyau(banc.llm, {ecrire, ajouter});
  auto run = banc.nouvelle_run(noyau, "Écris");
  noyau.executer(*run, banc.arret);
  // The shorter salvage never reaches the tool, so the three lines already saved stay in place and
  // the response counts as a cut instead.
  EXPECT_EQ(ecrire->executions, 1);
  EXPECT_EQ(run->coupures, 1);
}

TEST_F(EcritureCoupee, la_fin_de_run_remet_le_texte_d_avant_seulement_s_il_n_a_pas_change) {
  enum class Apres { RIEN, MODIFIE, RETIRE };
  for (const Apres apres : {Apres::RIEN, Apres::MODIFIE, Apres::RETIRE}) {
    // Each pass needs its own bench: the file contents and the withdrawn permission of one case
    // would otherwise carry over to the next.
    BancDuNoyau b;
    ASSERT_TRUE(b.permissions->autoriser(b.chemin(), Niveau::ECRITURE));
    tests::ecrire_fichier(b.dossier / "devis.md", "ancien devis\n");
    const std::string cible = b.chemin("devis.md");
    // Runs between the cut rewrite and the end of the run, which is the moment when the file or
    // its permission can change without the kernel's write tools. The captured locals outlive the
    // run, since both belong to the same pass.
    auto toucher = std::make_shared<soutien::OutilLibre>("toucher", Effet::LECTURE, [&](const auto&, const auto&) {
      if (apres == Apres::MODIFIE) tests::ecrire_fichier(b.dossier / "devis.md", "changé par l'utilisateur\n");
      if (apres == Apres::RETIRE) b.permissions->retirer(b.chemin());
      return ResultatOutil{.ok = true, .contenu = "vu"};
    });
    // The salvage replaces "ancien devis" with "nouveau" and nothing completes it. The closing
    // answer is scripted twice because ending with an unfinished file triggers one relaunch.
    b.llm->repondre(coupee({coupe("w", "write_file", R"({"path": ")" + cible + R"(", "content": "nouveau\nde)")}))
        .repondre(avec_appels({appel("t", "toucher")}))
        .repondre("Voilà.")
        .repondre("Voilà.");
    auto ecrire_ici = std::make_shared<soutien::EcrireFichierEssai>();
    Noyau noyau(b.llm, {ecrire_ici, std::make_shared<soutien::AjouterFichierEssai>(), toucher});
    auto run = b.nouvelle_run(noyau, "Réécris le devis");
    const Fin fin = noyau.executer(*run, b.arret);
    if (apres == Apres::RIEN) {
      EXPECT_EQ(lire(b.dossier / "devis.md"), "ancien devis\n");
      EXPECT_EQ(fin.texte, "Voilà.\n\n[Fichier restauré] " + cible +
                               " : sa réécriture a été coupée, sa version d'origine est remise.");
    } else {
      // The old text isn't put back over a user's change, nor once access has been withdrawn; in
      // that last case the salvaged line stays on disk.
      EXPECT_EQ(lire(b.dossier / "devis.md"), apres == Apres::MODIFIE ? "changé par l'utilisateur\n" : "nouveau\n");
      EXPECT_EQ(fin.texte, "Voilà.\n\n[Fichier inachevé] " + cible + " : 1 lignes écrites, sa suite manque.");
    }
    // The notice is also emitted as a text event of its own, without the model's answer. The
    // prefix length is taken from the string because "à" takes two bytes.
    EXPECT_EQ(BancDuNoyau::donnees(*run, "text").back()["text"], fin.texte.substr(std::string("Voilà.\n\n").size()));
  }
}

TEST_F(EcritureCoupee, les_reecritures_entieres_se_comptent_en_run_et_la_cinquieme_est_refusee) {
  const std::string cible = banc.chemin("Rapport.md");
  // Six complete rewrites of one path: the first two pass silently, the third and fourth run with
  // a warning, the fifth and sixth are refused.
  for (int i = 1; i <= 6; ++i)
    banc.llm->repondre(avec_appels({appel("w" + std::to_string(i), "write_file",
                                          {{"path", cible}, {"content", "version " + std::to_string(i) + "\n"}})}));
  banc.llm->repondre(avec_appels({appel("m", "write_file", {{"path", banc.chemin("rapport.md")}, {"content", "autre\n"}})}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {ecrire});
  auto run = banc.nouvelle_run(noyau, "Écris");
  noyau.executer(*run, banc.arret);

  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 7u);
  EXPECT_EQ(resultats[1].texte, "écrit : " + cible);
  EXPECT_EQ(resultats[2].texte, "écrit : " + cible +
                                    "\n[Noyau] Tu as déjà écrit ce fichier 3 fois en entier. Il existe : ne le réécris "
                                    "plus. Vérifie-le, corrige-le avec edit_file, ou conclus.");
  EXPECT_NE(resultats[3].texte.find("4 fois en entier"), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so this checks the beginning
  // of the message. The sixth attempt still reads 4, as refused writes don't add to the count.
  EXPECT_EQ(resultats[4].texte.rfind("Refusé : ce fichier a déjà été écrit 4 fois en entier", 0), 0u);
  EXPECT_EQ(resultats[5].texte.rfind("Refusé : ce fichier a déjà été écrit 4 fois en entier", 0), 0u);
  EXPECT_EQ(ecrire->executions, 5);  // four of Rapport.md, and rapport.md: another file on Linux
  EXPECT_EQ(lire(banc.dossier / "Rapport.md"), "version 4\n");
}

}  // namespace
}  // namespace orvalin::kernel
