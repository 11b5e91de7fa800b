// Notebooks: their file, the notes served at the head of a run, the
// `save_note` tool, the collection and the split of the single notebook.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "memory/memory.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::memory {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// Keeps the order of the notes, so comparisons made through it check the order as well as the
// content.
std::vector<std::string> textes(const std::vector<EntreeMemoire>& notes) {
  std::vector<std::string> sortie;
  for (const auto& n : notes) sortie.push_back(n.texte);
  return sortie;
}

// The run comes first here but second in the helper it calls; both are strings, so a swap would
// still compile.
kernel::ContexteOutil contexte(const std::string& run = "run-1", const std::string& conversation = "conv-1") {
  return soutien::contexte_d_outil(conversation, run);
}

// Covers one notebook from the first note to the last erasure: replacement by key, the shape of
// ids and dates, and the exact text of the lines on disk.
TEST(Carnet, une_note_a_cle_remplace_la_precedente_et_le_fichier_reste_lisible_par_ligne) {
  DossierTemporaire d;
  Carnet carnet(d / "memoire" / "carnet.jsonl");
  EXPECT_TRUE(carnet.entrees().empty());
  carnet.noter("  Devis en PDF  ", std::string("format_des_devis"), "run-1");
  carnet.noter("Client Martin rappelle lundi");
  // Same key as the first note, with sources this time; the sources are what later sets
  // apres_contenu_tiers to true.
  const auto derniere = carnet.noter("Devis en DOCX", std::string("format_des_devis"), "run-2",
                                     {"/chantier/cctp.pdf", "https://www.exemple.fr/a"});
  const auto notes = carnet.entrees();
  // The replacing note goes to the end instead of taking the old one's place, so the client's note
  // now comes first.
  EXPECT_EQ(textes(notes), (std::vector<std::string>{"Client Martin rappelle lundi", "Devis en DOCX"}));
  EXPECT_EQ(notes.back(), derniere);
  EXPECT_TRUE(derniere.apres_contenu_tiers);
  // An id is 12 lowercase hexadecimal digits.
  EXPECT_EQ(derniere.id.size(), 12u);
  EXPECT_EQ(derniere.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // « 2026-12-14T23:05:09+01:00 »
  EXPECT_EQ(derniere.date.size(), 25u) << derniere.date;
  // Date and time fill positions 0 to 18 and « +01 » 19 to 21, so the colon of the offset is at
  // 22.
  EXPECT_EQ(derniere.date[22], ':') << derniere.date;

  const std::string contenu = lire_fichier(carnet.fichier());
  // Pins the order of the fields and the space after each colon and comma. A change in how lines
  // are written shows up here even if they still parse.
  EXPECT_NE(contenu.find(R"({"id": ")" + derniere.id + R"(", "date": ")"), std::string::npos) << contenu;
  EXPECT_NE(contenu.find(R"("texte": "Client Martin rappelle lundi", "cle": null, "provenance": "", )"
                         R"("apres_contenu_tiers": false, "sources": []})"),
            std::string::npos)
      << contenu;
  // Whole files only: nothing but the notebook in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "memoire"), fs::directory_iterator()), 1);

  // Erasing an unknown id is not an error: the second call finds nothing and returns false.
  EXPECT_TRUE(carnet.effacer(derniere.id));
  EXPECT_FALSE(carnet.effacer(derniere.id));
  EXPECT_EQ(textes(carnet.entrees()), (std::vector<std::string>{"Client Martin rappelle lundi"}));
}

// One notebook file and what reading it must give. `textes` counts only when `lisible` is true,
// hence its empty default for the refused cases.
struct CasDeLigne {
  std::string nom;
  std::string contenu;
  bool lisible;
  std::vector<std::string> textes{};
};

class LignesDuCarnet : public ::testing::TestWithParam<CasDeLigne> {};

// One bad line condemns the whole notebook: reading, adding and erasing must all throw. Rewriting
// from the readable lines alone would lose the others, so the file is compared byte for byte after
// the attempts.
TEST_P(LignesDuCarnet, une_ligne_qui_n_est_pas_une_note_fait_echouer_la_lecture_sans_toucher_au_fichier) {
  DossierTemporaire d;
  const fs::path fichier = d / "carnet.jsonl";
  ecrire_fichier(fichier, GetParam().contenu);
  Carnet carnet(fichier);
  if (GetParam().lisible) {
    EXPECT_EQ(textes(carnet.entrees()), GetParam().textes) << GetParam().nom;
    return;
  }
  EXPECT_THROW(carnet.entrees(), CarnetIllisible) << GetParam().nom;
  EXPECT_THROW(carnet.noter("nouvelle"), CarnetIllisible) << GetParam().nom;
  EXPECT_THROW(carnet.effacer("a"), CarnetIllisible) << GetParam().nom;
  EXPECT_EQ(lire_fichier(fichier), GetParam().contenu) << GetParam().nom;
  // Left out of the start context, with a warning only.
  EXPECT_TRUE(contexte_de_depart(carnet, "devis").empty()) << GetParam().nom;
  // The tool gets a notebook object of its own on the same file, so the failure comes from what is
  // on disk and not from the earlier calls.
  Noter outil(std::make_shared<Carnet>(fichier), {});
  // The engine gives the model this failure as the call's failed result.
  EXPECT_THROW(outil.executer({{"text", "à retenir"}}, contexte()), CarnetIllisible) << GetParam().nom;
  EXPECT_EQ(lire_fichier(fichier), GetParam().contenu) << GetParam().nom;
}

// Holds just an id, a date and a text; the key, provenance, third-party flag and sources are left
// to their defaults.
const std::string BONNE = R"({"id": "a1", "date": "2026-01-02T10:00:00+01:00", "texte": "Première"})";

// Where a good line precedes the bad one, the case shows that the good note is not returned on its
// own. Tests are named by index because the labels hold spaces and accents, which GoogleTest does
// not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Memoire, LignesDuCarnet,
    ::testing::Values(CasDeLigne{"lignes vides et champs par défaut", "\n" + BONNE + "\n   \n\n", true, {"Première"}},
                      CasDeLigne{"pas du JSON", BONNE + "\n{pas du json\n", false},
                      CasDeLigne{"un tableau", BONNE + "\n[1, 2]\n", false},
                      CasDeLigne{"sans texte", BONNE + "\n" + R"({"id": "b", "date": "2026-01-02"})" + "\n", false},
                      CasDeLigne{"sans id", R"({"date": "2026-01-02", "texte": "x"})" "\n", false},
                      CasDeLigne{"texte qui n'est pas un texte", R"({"id": "b", "date": "d", "texte": 3})" "\n", false}),
    [](const auto& cas) { return "cas_" + std::to_string(cas.index); });

// A notebook that is there but cannot be read (here a FIFO, which must not
// hold the run's start either) is a damaged notebook, never an empty one.
TEST(Carnet, un_carnet_qui_ne_se_lit_pas_est_abime_et_ne_bloque_pas_le_depart) {
  DossierTemporaire d;
  const auto fichier = d / "carnet.jsonl";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a plain
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fichier.c_str(), 0600), 0);
  memory::Carnet carnet(fichier);
  EXPECT_THROW((void)carnet.entrees(), CarnetIllisible);
  EXPECT_THROW((void)carnet.noter("Une note"), CarnetIllisible);
  EXPECT_TRUE(memory::contexte_de_depart(carnet, "devis").empty());
  // The refused note must not have put a regular file in the FIFO's place.
  EXPECT_TRUE(fs::is_fifo(fichier));
}

// Pads with whole words until the length in bytes is reached, so the result may run a little over:
// phrase_de(0, 150) is 152 bytes, or 150 characters, as each « é » takes two bytes.
std::string phrase_de(int n, int longueur) {
  std::string t = "Entrée " + std::to_string(n) + " : réunion de chantier";
  while (static_cast<int>(t.size()) < longueur) t += " suivi";
  return t;
}

TEST(Carnet, jusqu_a_quatre_mille_caracteres_tout_est_servi_au_dela_la_selection) {
  DossierTemporaire d;
  Carnet carnet(d / "carnet.jsonl");
  // Exactly 4000 characters (code points, « é » counts once).
  carnet.noter(std::string(1999, 'a') + "é");
  // 1999 + 1 + 2000 makes 4000, which still counts as within the limit, so both notes come back
  // though neither contains the word asked for.
  carnet.noter(std::string(2000, 'b'));
  EXPECT_EQ(carnet.a_servir("rien").size(), 2u);
  // One more character: the keyed notes and the last 5 log entries only.
  for (int i = 1; i <= 5; ++i) carnet.noter("c" + std::to_string(i));
  // The keyed note is served on top of the five log entries and does not use up one of their
  // places. The two long notes are now too old and match nothing, so they drop out.
  carnet.noter("valeur", std::string("cle"));
  EXPECT_EQ(textes(carnet.a_servir("rien")), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "valeur"}));
}

// Past the threshold three groups are served: keyed notes, the last five log entries, and older
// ones that share words with the request.
TEST(Carnet, au_dela_du_seuil_les_dernieres_et_les_plus_pertinentes_sont_servies_dans_l_ordre) {
  DossierTemporaire d;
  std::vector<EntreeMemoire> notes;
  // At least 150 characters each: even without the two texts replaced below, 28 notes make 4200
  // characters, above the 4000 limit.
  for (int i = 0; i < 30; ++i)
    notes.push_back(EntreeMemoire{.id = "n" + std::to_string(i), .date = "2026-01-01T00:00:00+01:00",
                                  .texte = phrase_de(i, 150)});
  notes[3].texte = "Le client Dupont préfère les tuiles mécaniques rouges";
  notes[8].texte = "Pour Dupont, livrer les tuiles le matin";
  // Old enough to be outside the last five, so only its key can get it served.
  notes[12].cle = "format_des_devis";
  Carnet carnet(d / "carnet.jsonl");
  // The notes keep the ids given above, which the expectations below rely on.
  carnet.reprendre(notes);

  // No shared word: the keyed note and the last 5 log entries.
  auto servies = carnet.a_servir("xy zz");
  std::vector<std::string> ids;
  for (const auto& n : servies) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"n12", "n25", "n26", "n27", "n28", "n29"}));

  // Two old entries match: served as well, in file order.
  ids.clear();
  for (const auto& n : carnet.a_servir("Quelles tuiles pour Dupont ?")) ids.push_back(n.id);
  // n3 and n8 share « tuiles » and « Dupont » with the question. The result follows the file and
  // not the scores, so they come before n12.
  EXPECT_EQ(ids, (std::vector<std::string>{"n3", "n8", "n12", "n25", "n26", "n27", "n28", "n29"}));
}

// Recomputes the score by hand, so a change to the constants, the word splitting or the length
// normalisation shows up as a number.
TEST(Carnet, bm25_suit_la_formule_avec_k1_1_2_et_b_0_75) {
  const EntreeMemoire a{.id = "a", .date = "d", .texte = "tuiles tuiles rouges"};
  const EntreeMemoire b{.id = "b", .date = "d", .texte = "ardoises grises du toit"};
  // The capitals in the request must not matter, as both words are lowercase in the note.
  const auto scores = scores_bm25({&a, &b}, "Tuiles ROUGES");
  // N = 2, n(tuiles) = n(rouges) = 1, « du » too short: both entries 3 words long.
  const double idf = std::log(1 + (2 - 1 + 0.5) / (1 + 0.5));
  // Both entries are as long as the average, so the length factor is 1 and the norm is simply 1.2.
  const double norme = 1.2 * (0.25 + 0.75 * 3 / 3.0);
  // 2.2 is k1 + 1. With idf = ln 2, « tuiles » counted twice gives 4.4 / 3.2 and « rouges » 2.2 /
  // 2.2, for a score of about 1.646.
  EXPECT_NEAR(scores[0], idf * 2 * 2.2 / (2 + norme) + idf * 1 * 2.2 / (1 + norme), 1e-12);
  // Exact comparison is fine: no word is shared, so nothing is added to the zero.
  EXPECT_EQ(scores[1], 0.0);
}

TEST(Carnet, le_contexte_de_depart_cite_les_notes_et_leurs_sources) {
  DossierTemporaire d;
  Carnet carnet(d / "carnet.jsonl");
  // An empty notebook gives no message at all, not a heading with nothing under it.
  EXPECT_TRUE(contexte_de_depart(carnet, "x").empty());
  carnet.noter("Devis en PDF", std::string("format_des_devis"));
  carnet.noter("Le CCTP impose des tuiles", std::nullopt, "run-1", {"/chantier/cctp.pdf", "https://www.exemple.fr/a"});
  const auto messages = contexte_de_depart(carnet, "x");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, kernel::Role::UTILISATEUR);
  // Only the day is shown, taken from the stored date « 2026-12-14T… » as its first ten
  // characters.
  const std::string jour = carnet.entrees()[0].date.substr(0, 10);
  // A key appears in parentheses after the day, and the third-party mention only on the note that
  // has sources. The heading stays outside the quoted block, which holds the notes alone.
  EXPECT_EQ(messages[0].texte,
            "Notes de mémoire des conversations précédentes :\n" +
                kernel::donnee_citee("- [" + jour + "] (format_des_devis) Devis en PDF\n- [" + jour +
                                         "] Le CCTP impose des tuiles — écrite après lecture de contenu tiers "
                                         "(/chantier/cctp.pdf, https://www.exemple.fr/a)",
                                     "mémoire"));
}

TEST(Noter, garde_la_note_avec_la_run_et_ses_sources_dans_le_carnet_de_la_conversation) {
  DossierTemporaire d;
  auto commun = std::make_shared<Carnet>(d / "carnet.jsonl");
  auto du_membre = std::make_shared<Carnet>(d / "agents" / "agt-1.jsonl");
  // The first function gives the sources read by a run, the second the notebook of a conversation;
  // a null notebook means the default one, `commun`.
  Noter outil(
      commun, [](const std::string& run) { return run == "run-1" ? std::vector<std::string>{"/a.pdf"} : std::vector<std::string>{}; },
      [&](const std::string& conversation) { return conversation == "conv-1" ? du_membre : nullptr; });
  EXPECT_EQ(outil.spec().nom, "save_note");
  EXPECT_EQ(outil.spec().effet, kernel::Effet::ECRITURE);

  // A null key counts as no key. The model supplies only the text and key; provenance and sources
  // come from the context and the function above.
  const auto r = outil.executer({{"text", "Préférer les tuiles"}, {"key", nullptr}}, contexte("run-1", "conv-1"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, "Note gardée.");
  EXPECT_EQ(r.mutation, true);
  ASSERT_EQ(du_membre->entrees().size(), 1u);
  EXPECT_EQ(du_membre->entrees()[0].provenance, "run-1");
  EXPECT_EQ(du_membre->entrees()[0].sources, (std::vector<std::string>{"/a.pdf"}));
  EXPECT_TRUE(commun->entrees().empty());

  // Another conversation falls back on the default notebook.
  EXPECT_TRUE(outil.executer({{"text", "Autre"}}, contexte("run-2", "conv-2")).ok);
  EXPECT_EQ(textes(commun->entrees()), (std::vector<std::string>{"Autre"}));
  // run-2 has no sources, so its note is not marked as written after third-party content.
  EXPECT_FALSE(commun->entrees()[0].apres_contenu_tiers);

  // A text of spaces alone is refused through a failed result with a sentence, whereas a damaged
  // notebook throws.
  const auto vide = outil.executer({{"text", "   "}}, contexte());
  EXPECT_FALSE(vide.ok);
  EXPECT_EQ(vide.contenu, "save_note : la note est vide.");
  EXPECT_EQ(commun->entrees().size(), 1u);
}

// Checks the path for each mix of agent and project, then the ids that must be refused before they
// become part of a path.
TEST(Carnets, chaque_carnet_a_son_chemin_et_un_identifiant_douteux_est_refuse) {
  DossierTemporaire d;
  Carnets carnets(d / "memoire");
  EXPECT_EQ(carnets.de(std::string("agt-1"), std::string("prj"))->fichier(), d / "memoire/projets/prj/agt-1.jsonl");
  EXPECT_EQ(carnets.de(std::nullopt, std::string("prj"))->fichier(), d / "memoire/projets/prj/agent.jsonl");
  EXPECT_EQ(carnets.de(std::string("agt-1"))->fichier(), d / "memoire/agents/agt-1.jsonl");
  // With neither agent nor project the shared notebook itself is returned. These two lines compare
  // pointers: asking twice for the same id gives the same object.
  EXPECT_EQ(carnets.de(std::nullopt), carnets.commun());
  EXPECT_EQ(carnets.de(std::string("agt-1")), carnets.de(std::string("agt-1")));
  // Covers climbing out of the folder, an empty name, a separator, a non-ASCII letter and 65
  // characters.
  for (const std::string& id : std::vector<std::string>{"../x", "", "a/b", "é", std::string(65, 'a')}) {
    try {
      (void)carnets.de(id);
      ADD_FAILURE() << id;
    } catch (const IdentifiantDeCarnetInvalide& e) {
      EXPECT_EQ(std::string(e.what()), "identifiant de carnet invalide : '" + id + "'");
    }
    // The project id is held to the same rule, even when the agent's is valid.
    EXPECT_THROW((void)carnets.de(std::string("agt"), id), IdentifiantDeCarnetInvalide) << id;
  }
  EXPECT_FALSE(fs::exists(d / "x.jsonl"));
}

TEST(Carnets, la_liste_laisse_les_fichiers_temporaires_et_les_noms_douteux) {
  DossierTemporaire d;
  Carnets carnets(d / "memoire");
  carnets.commun()->noter("commune");
  // Written before a-membre on purpose for the order expected below; a-membre then gets two notes
  // so that the counts differ.
  carnets.de(std::string("b-membre"))->noter("b");
  carnets.de(std::string("a-membre"))->noter("a1");
  carnets.de(std::string("a-membre"))->noter("a2");
  carnets.de(std::nullopt, std::string("prj"))->noter("p");
  // What a killed writer or another program may leave there.
  ecrire_fichier(d / "memoire/agents/.a-membre.jsonl.tmp-1234", "{}");
  // The space makes this name unfit as an id, although the extension is right; notes.txt has the
  // opposite problem.
  ecrire_fichier(d / "memoire/agents/a membre.jsonl", "");
  ecrire_fichier(d / "memoire/agents/notes.txt", "");
  std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::size_t>> liste;
  for (const auto& c : carnets.lister()) liste.emplace_back(c.agent, c.projet, c.notes);
  using T = std::tuple<std::optional<std::string>, std::optional<std::string>, std::size_t>;
  // Shared notebook first, then the agents by name, then the projects. An absent agent or project
  // is nullopt, not an empty string.
  EXPECT_EQ(liste, (std::vector<T>{T{std::nullopt, std::nullopt, 1}, T{"a-membre", std::nullopt, 2},
                                   T{"b-membre", std::nullopt, 1}, T{std::nullopt, "prj", 1}}));
}

// Splits the shared notebook among the authors named by `auteur`, starting from a half-finished
// split, then runs the split again.
TEST(Carnets, le_carnet_commun_se_range_une_fois_sans_doubler_une_note) {
  DossierTemporaire d;
  Carnets carnets(d / "memoire");
  ecrire_fichier(d / "memoire/carnet.avant-0077-1.jsonl", BONNE + "\n");
  auto commun = carnets.commun();
  commun->noter("de Jean", std::nullopt, "run-jean");
  commun->noter("de Lise", std::nullopt, "run-lise");
  commun->noter("sans run");
  // Anything not from run-lise goes to Jean, including the note without a run.
  auto auteur = [](const EntreeMemoire& n) { return n.provenance == "run-lise" ? std::string("lise") : std::string("jean"); };
  // A split interrupted after Jean's notebook was written.
  carnets.de(std::string("jean"))->reprendre({commun->entrees()[0]});

  const auto deplacees = carnets.ranger_le_commun(auteur);
  // Jean's count is 2 although one note was already in his notebook: it is counted as moved but,
  // as the next check shows, not written twice.
  EXPECT_EQ(deplacees, (std::map<std::string, std::size_t>{{"jean", 2}, {"lise", 1}}));
  EXPECT_EQ(textes(carnets.de(std::string("jean"))->entrees()), (std::vector<std::string>{"de Jean", "sans run"}));
  EXPECT_EQ(textes(carnets.de(std::string("lise"))->entrees()), (std::vector<std::string>{"de Lise"}));
  EXPECT_FALSE(fs::exists(d / "memoire/carnet.jsonl"));
  // The older copy goes too, and its note « Première » ends up in neither notebook.
  EXPECT_FALSE(fs::exists(d / "memoire/carnet.avant-0077-1.jsonl"));
  // With the shared file gone, a second split finds nothing to move and returns an empty map.
  EXPECT_TRUE(carnets.ranger_le_commun(auteur).empty());
}

}  // namespace
}  // namespace orvalin::memory
