// The closing fact check of the local research's answers: what it reads back
// from `web_research`, the sentences it keeps, moves to their page, dates or
// removes, the answer it writes in place of a mutilated one, and what it
// remembers of a run and of a conversation.

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/contexte_d_outil.hpp"

namespace orvalin::kernel {
namespace {

using Lignes = std::vector<std::string>;

// A page as a test describes it. The text fed to the check and the text expected from it are both
// built from these values, so a test changes a number or a sentence in one place. The default
// initialisers let a test name only the fields it needs.
struct SourceLue {
  std::int64_t numero = 1;
  std::string titre{};
  std::string url{};
  std::string reponse{};  // the short answer line, when the citation step gave one
  Lignes phrases{};
  // A caveat about the page, written in brackets after its quotes.
  std::optional<std::string> reserve{};
};

std::string entete(const SourceLue& s) {
  // Without a title the address takes its place and so appears twice in the line.
  return "[" + std::to_string(s.numero) + "] " + (s.titre.empty() ? s.url : s.titre) + " — " + s.url +
         " (lue le 2026-12-15)";
}

// The answer of `web_research` in its fixed format.
std::string rendu_de(const std::string& question, const std::vector<SourceLue>& sources, const Lignes& notes = {}) {
  std::string t = "Recherche web : « " + question + " »";
  // With no source there is neither frame sentence nor citation heading, and the notes follow
  // directly without their "Notes :" title. The reader has to cope with both shapes.
  if (sources.empty()) {
    t += "\n" + std::string(RIEN_TROUVE);
    for (const auto& n : notes) t += "\n- " + n;
    return t;
  }
  t += "\n\n" + std::string(PHRASE_CADRE) + "\n\n" + std::string(ENTETE_DES_CITATIONS);
  for (const auto& s : sources) {
    // The order within a source is fixed: header, short answer, quotes indented by four spaces,
    // caveat. What follows a header belongs to that source until the next header.
    t += "\n" + entete(s);
    if (!s.reponse.empty()) t += "\n" + std::string(REPONSE_LUE) + s.reponse;
    for (const auto& p : s.phrases) t += "\n    « " + p + " »";
    if (s.reserve) t += "\n    (réserve : " + *s.reserve + ")";
  }
  if (!notes.empty()) {
    t += "\n\nNotes :";
    for (const auto& n : notes) t += "\n- " + n;
  }
  return t;
}

const std::string QUESTION = "Quelle est l'épaisseur de la plaque Placo BA13 ?";

// The page that carries 12,5 mm and 9 kg. Its short answer repeats its first quote, so it can be
// confirmed on the page itself.
const SourceLue FICHE{.numero = 1, .titre = "Fiche BA13", .url = "https://placo.fr/ba13",
                      .reponse = "La plaque BA13 a une épaisseur de 12,5 mm.",
                      .phrases = {"La plaque BA13 a une épaisseur de 12,5 mm.", "Elle pèse 9 kg par mètre carré."}};
// Shares no figure with the other page and has no short answer. A sentence with 48 mm, 72 mm or
// 2019 can therefore belong only here, which makes a moved reference easy to see.
const SourceLue GUIDE{.numero = 2, .titre = "Guide des cloisons", .url = "https://cloisons.fr/guide",
                      .phrases = {"Une cloison de 72 mm se monte sur des rails de 48 mm.",
                                  "Essais réalisés en 2019 par le laboratoire."}};

// Stands for what is known from outside the web. It holds no measurement, so an invented figure
// finds no support in it.
const std::string PROFIL = "Profil : Menuiserie Dubois, Lyon. Demande : épaisseur de la plaque BA13.";

// Tests follow the path of a real run: tool results go in through apres under a run and a
// conversation, then examiner takes the final answer of that run and returns the text to show.
// Records are kept per run and what was read is remembered per conversation, so the two ids decide
// what a sentence may rest on.
class FaitsDuWeb : public ::testing::Test {
 protected:
  void rechercher(const std::string& run, const std::string& rendu, const std::string& question = QUESTION,
                  const std::string& conversation = "c1") {
    AppelOutil appel{.id = "a", .nom = "web_research", .arguments = {{"question", question}}};
    const ResultatOutil r = controle->apres(appel, ResultatOutil{.ok = true, .contenu = rendu},
                                            soutien::contexte_d_outil(conversation, run));
    // The check only listens to tool results; what the model receives stays as the search wrote
    // it.
    EXPECT_EQ(r.contenu, rendu);
  }

  // The result of a tool other than the web search. It adds to the record of a run that has
  // already searched, but opens none by itself.
  void autre_outil(const std::string& run, const std::string& contenu, const std::string& conversation = "c1") {
    AppelOutil appel{.id = "b", .nom = "read_file", .arguments = {{"path", "devis.pdf"}}};
    controle->apres(appel, ResultatOutil{.ok = true, .contenu = contenu}, soutien::contexte_d_outil(conversation, run));
  }

  std::string examiner(const std::string& run, const std::string& texte, const std::string& conversation = "c1") {
    const Examen e = controle->examiner(conversation, run, texte);
    // The check corrects the answer itself and never asks the model for a repair in these tests.
    EXPECT_FALSE(e.reparation.has_value());
    return e.texte;
  }

  // The source list expected at the end of an answer. Pages are written in the given order with
  // their own numbers, so a test passes them as they should be after renumbering.
  std::string liste(const std::vector<SourceLue>& sources) {
    std::string t = "\n\n" + std::string(ENTETE_DES_SOURCES);
    for (const auto& s : sources) t += "\n" + entete(s);
    return t;
  }

  std::string hors_web = PROFIL;
  // The lambda reads hors_web when it is called, not when it is made, so a test may change the
  // text after the fixture is built.
  std::unique_ptr<ControleDesFaitsDuWeb> controle = std::make_unique<ControleDesFaitsDuWeb>(
      [this](const std::string&) { return hors_web; });
};

// ---------------------------------------------------------------- flat form

TEST(FormePlate, chaque_etendue_hors_ascii_comme_le_texte_entier) {
  // An accent goes whether the letter is a single character or is followed by a combining mark.
  // Guillemets, dashes, the euro sign and no-break spaces stay, as do ligatures, which are only
  // lowered. Text is flattened on both sides of a comparison only if these rules hold for the
  // whole string, hence the mixed cases.
  const struct {
    std::string texte;
    std::string attendu;
  } cas[] = {
      {"Élève de l'ÉCOLE", "eleve de l'ecole"},
      {"e\u0301te\u0301 de\u0301compose\u0301", "ete decompose"},
      {"« Œuvre » — 12\u00A0500 €", "« œuvre » — 12\u00A0500 €"},
      {"ΟΔΟΣ Straße", "\u03BF\u03B4\u03BF\u03C2 stra\u00DFe"},  // the final sigma keeps its form
      {"ça, ça et ÇA", "ca, ca et ca"},
  };
  for (const auto& c : cas) EXPECT_EQ(forme_plate(c.texte), c.attendu) << c.texte;
}

// ---------------------------------------------------------------- reading back

TEST(LireLeRendu, sources_reponses_et_pages_illisibles) {
  SourceLue sans_titre{.numero = 4, .url = "https://exemple.fr/fds", .phrases = {"Point éclair : 62 °C."},
                       .reserve = "fiche de 2009"};
  // Numbered 3 and 4 rather than from 1: the sources are found by the number in their header, not
  // by their position.
  SourceLue fiche = FICHE;
  fiche.numero = 3;
  // Two notes name an unreadable page and one speaks of the time limit. The tail adds a header
  // without an address, then a quote and a short answer that hang from it and so belong to no
  // source.
  const std::string texte =
      rendu_de(QUESTION, {fiche, sans_titre},
               {"https://a.fr/x : page non lisible (HTTP 403)", "durée maximale atteinte : réponse avec les pages déjà lues",
                "https://b.fr/y : page officielle non lisible (robots.txt)"}) +
      "\n[9] sans adresse (lue le 2026-12-15)\n    « orpheline »\n" + std::string(REPONSE_LUE) + "hors source";
  const RenduLu lu = lire_le_rendu(texte);

  // Checked first, as the lookups below throw on a missing number; the header numbered 9 must not
  // have made a third source.
  ASSERT_EQ(lu.sources.size(), 2u);
  // The header and the quotes are kept word for word, indentation included. The short answer is
  // not among these lines, since it is stored apart.
  EXPECT_EQ(lu.sources.at(3), (Lignes{entete(fiche), "    « La plaque BA13 a une épaisseur de 12,5 mm. »",
                                      "    « Elle pèse 9 kg par mètre carré. »"}));
  EXPECT_EQ(lu.sources.at(4), (Lignes{"[4] https://exemple.fr/fds — https://exemple.fr/fds (lue le 2026-12-15)",
                                      "    « Point éclair : 62 °C. »", "    (réserve : fiche de 2009)"}));
  // Only source 3 had a short answer, and the stray one after the malformed header is attached to
  // nothing.
  EXPECT_EQ(lu.reponses, (std::map<std::int64_t, std::string>{{3, "La plaque BA13 a une épaisseur de 12,5 mm."}}));
  // The note on the time limit names no page and is left out; the other two keep their dash, ready
  // to be copied into an answer.
  EXPECT_EQ(lu.illisibles, (Lignes{"- https://a.fr/x : page non lisible (HTTP 403)",
                                   "- https://b.fr/y : page officielle non lisible (robots.txt)"}));
}

// ---------------------------------------------------------------- kept, moved, removed

TEST_F(FaitsDuWeb, une_run_sans_recherche_web_garde_sa_reponse) {
  autre_outil("r1", "Devis de 12 400 € pour 35 m².");
  // Without a web search there is no record for the run.
  EXPECT_EQ(controle->runs_suivis(), 0u);
  // Figures and a standard that nothing supports still come back unchanged, because only runs that
  // searched the web are checked.
  const std::string reponse = "Le devis s'élève à 99 999 € pour 1 234 m² selon la norme NF DTU 25.41.";
  EXPECT_EQ(examiner("r1", reponse), reponse);
}

TEST_F(FaitsDuWeb, une_phrase_va_a_la_page_qui_porte_son_chiffre) {
  rechercher("r1", rendu_de(QUESTION, {FICHE, GUIDE}));
  // The answer cites page 2, but 12,5 mm is read on page 1, so the reference is moved. The list
  // then holds the first page alone, as the guide is no longer cited.
  EXPECT_EQ(examiner("r1", "La plaque BA13 a une épaisseur de 12,5 mm [2]."),
            "La plaque BA13 a une épaisseur de 12,5 mm [1]." + liste({FICHE}));
}

TEST_F(FaitsDuWeb, des_faits_de_deux_pages_ou_d_ailleurs_ne_tiennent_pas) {
  // A sound opening sentence, so that only the sentence after it is at stake; losing the opening
  // one would replace the whole answer.
  const std::string tete = "La plaque BA13 a une épaisseur de 12,5 mm [1].";
  // In the first case both facts were read, 12,5 mm on one page and 2019 on the other, yet the
  // sentence falls because no single page carries both. The others each hold something no page
  // gives.
  const struct {
    std::string phrase;
    std::string raison;
  } cas[] = {
      {"Cette valeur de 12,5 mm a été mesurée en 2019 [1].", "un chiffre de la page 1, une date de la page 2"},
      {"Elle pèse 11 kg par mètre carré [1].", "un chiffre qu'aucune page ne donne"},
      {"La fiche complète est sur https://placo.fr/autre-fiche [1].", "une adresse jamais lue"},
      {"L'épaisseur varie selon les modèles de 12,5 mm [1].", "une nuance que les pages ne portent pas"},
  };
  for (const auto& c : cas) {
    // The cases reuse the same run and conversation, so each starts from a new check with no
    // memory of the one before.
    controle = std::make_unique<ControleDesFaitsDuWeb>([this](const std::string&) { return hors_web; });
    rechercher("r1", rendu_de(QUESTION, {FICHE, GUIDE}));
    EXPECT_EQ(examiner("r1", tete + " " + c.phrase), tete + liste({FICHE})) << c.raison;
  }
}

TEST_F(FaitsDuWeb, un_chiffre_de_l_utilisateur_et_une_adresse_lue_restent) {
  hors_web = PROFIL + " Surface du chantier : 85 m².";
  rechercher("r1", rendu_de(QUESTION, {FICHE, GUIDE}));
  // The address differs from the one read by its scheme and its final slash and still counts as
  // the same page. The 85 m² come from the user's side and need no page, while 48 mm is on the
  // guide, so that sentence moves from 1 to 2. The first sentence had no reference and gains one.
  EXPECT_EQ(examiner("r1", "La plaque BA13 a une épaisseur de 12,5 mm (http://placo.fr/ba13/). Pour vos 85 m², "
                           "prévoyez des rails de 48 mm [1]."),
            "La plaque BA13 a une épaisseur de 12,5 mm (http://placo.fr/ba13/) [1]. Pour vos 85 m², prévoyez des "
            "rails de 48 mm [2]." +
                liste({FICHE, GUIDE}));
}

TEST_F(FaitsDuWeb, les_renvois_sans_source_disparaissent_et_la_liste_est_celle_du_code) {
  // The numbers are swapped against the constants, so the order of the search differs from the
  // order in which the answer uses the pages.
  SourceLue guide = GUIDE;
  guide.numero = 1;
  SourceLue fiche = FICHE;
  fiche.numero = 2;
  rechercher("r1", rendu_de(QUESTION, {guide, fiche}));
  // Holds a wrong reference, one to a page that does not exist, a double one, and a source list
  // written by the model with an address that was never read.
  const std::string reponse =
      "La plaque BA13 a une épaisseur de 12,5 mm [1].\n"
      "Cette plaque convient à une pose courante [7] .\n"
      "Sur ossature, une cloison de 72 mm [1, 2].\n\n"
      "Sources :\n1. https://cloisons.fr/guide\n2. https://inventee.fr/page";
  // Pages are renumbered by first use in the answer: the sheet was 2 and becomes 1, the guide was
  // 1 and becomes 2. The reference 7 goes together with the space before its full stop, the double
  // one shrinks to the page that has 72 mm, and the model's list gives way to the one built from
  // the pages.
  EXPECT_EQ(examiner("r1", reponse),
            "La plaque BA13 a une épaisseur de 12,5 mm [1].\n"
            "Cette plaque convient à une pose courante.\n"
            "Sur ossature, une cloison de 72 mm [2]." +
                liste({FICHE, GUIDE}));
}

TEST_F(FaitsDuWeb, sources_de_chaleur_n_est_pas_une_liste_de_sources) {
  const SourceLue poele{.numero = 1, .titre = "Poêles", .url = "https://poeles.fr/guide",
                        .phrases = {"Un poêle de 8 kW chauffe environ 80 m²."}};
  rechercher("r1", rendu_de("Quelle surface chauffe un poêle ?", {poele}), "Quelle surface chauffe un poêle ?");
  // The last paragraph starts with the word "Sources" and has a colon, yet it is ordinary text:
  // cutting there would lose the end of the answer.
  EXPECT_EQ(examiner("r1", "Un poêle de 8 kW chauffe environ 80 m² [1].\n\nSources de chaleur d'appoint : "
                           "le poêle reste la plus simple."),
            "Un poêle de 8 kW chauffe environ 80 m² [1].\n\nSources de chaleur d'appoint : le poêle reste la plus "
            "simple." +
                liste({poele}));
}

// ---------------------------------------------------------------- dating

TEST_F(FaitsDuWeb, les_valeurs_d_un_tableau_date_et_d_une_ligne_datee) {
  // The years stand in the header row and the values below them, so 3280 gets its year from its
  // column, 2023. The last sentence holds two years and one figure, to see which of them dates it.
  const SourceLue prix{.numero = 1, .titre = "Indice du prix de l'acier", .url = "https://indices.fr/acier",
                       .reponse = "Le prix moyen est de 3410 €/t en 2024.",
                       .phrases = {"| Indicateur | 2022 | 2023 | 2024 |", "| Prix moyen (€/t) | 3150 | 3280 | 3410 |",
                                   "L'entreprise, fondée en 1998, a livré 4500 tonnes en 2023."}};
  // An undated figure gets its year written before the reference. If the question names no year,
  // the 2024 value is kept and the older 3280 is removed; once the question asks for 2023, 3280
  // stays. A sentence that already says 2024 gets nothing more.
  const struct {
    std::string question;
    std::string phrase;
    std::optional<std::string> attendue;  // nothing: the sentence is removed
  } cas[] = {
      {"Quel est le prix moyen de l'acier ?", "Le prix moyen est de 3410 €/t [1].",
       "Le prix moyen est de 3410 €/t (chiffre de 2024) [1]."},
      {"Quel est le prix moyen de l'acier ?", "Le prix moyen était de 3280 €/t.", std::nullopt},
      {"Quel était le prix moyen de l'acier en 2023 ?", "Le prix moyen était de 3280 €/t [1].",
       "Le prix moyen était de 3280 €/t (chiffre de 2023) [1]."},
      {"Quel est le prix moyen de l'acier ?", "En 2024, le prix moyen est de 3410 €/t [1].",
       "En 2024, le prix moyen est de 3410 €/t [1]."},
      // The year the company was founded dates no figure: 2023 alone does.
      {"Quel est le prix moyen de l'acier ?", "Elle a livré 4500 tonnes [1].",
       "Elle a livré 4500 tonnes (chiffre de 2023) [1]."},
  };
  for (const auto& c : cas) {
    controle = std::make_unique<ControleDesFaitsDuWeb>([this](const std::string&) { return hors_web; });
    rechercher("r1", rendu_de(c.question, {prix}), c.question);
    // Opens the answer so that removing the tested sentence leaves a valid one in front, and the
    // answer is trimmed instead of replaced.
    const std::string tete = "L'indice suit le prix de l'acier depuis 2022 [1].";
    const std::string attendu = c.attendue ? tete + " " + *c.attendue : tete;
    EXPECT_EQ(examiner("r1", tete + " " + c.phrase), attendu + liste({prix})) << c.phrase;
  }
}

TEST_F(FaitsDuWeb, une_norme_n_est_ni_datee_ni_prise_pour_une_valeur) {
  // The number of the standard looks like a value and its edition like a date, in the same
  // sentence as a real figure.
  const SourceLue fiche{.numero = 1, .titre = "Réaction au feu", .url = "https://placo.fr/feu",
                        .phrases = {"Plaque de 12,5 mm classée A2-s1,d0 selon la norme NF EN 13501-1 (édition 2018).",
                                    "Résistance thermique de 0,05 m².K/W."}};
  rechercher("r1", rendu_de(QUESTION, {fiche}));
  const std::string reponse =
      "Selon la norme NF EN 13501-1, la plaque de 12,5 mm est classée A2-s1,d0 [1]. Sa résistance thermique est "
      "de 0,05 m².K/W [1].";
  // Nothing is added to the text: 2018 dates the edition of the standard, not the 12,5 mm.
  EXPECT_EQ(examiner("r1", reponse), reponse + liste({fiche}));
}

// ---------------------------------------------------------------- replaced

TEST_F(FaitsDuWeb, une_reponse_sans_sa_phrase_de_tete_est_remplacee_par_les_citations) {
  SourceLue guide = GUIDE;
  // The search gives the numbers 3, 5 and 6, while the replacement must count its own from 1.
  guide.numero = 3;
  SourceLue fiche = FICHE;
  fiche.numero = 5;
  SourceLue sans_titre{.numero = 6, .url = "https://exemple.fr/fds", .phrases = {"Point éclair : 62 °C."}};
  // The expected end of the replacement. Sources 5 and 6 have become 2 and 3, and the untitled
  // page shows its address once here, unlike in the search result.
  const std::string corps =
      "[2] Fiche BA13 — https://placo.fr/ba13 (lue le 2026-12-15)\n"
      "    « La plaque BA13 a une épaisseur de 12,5 mm. »\n"
      "    « Elle pèse 9 kg par mètre carré. »\n"
      "[3] https://exemple.fr/fds (lue le 2026-12-15)\n"
      "    « Point éclair : 62 °C. »";
  const std::string guide_lu =
      "[1] Guide des cloisons — https://cloisons.fr/guide (lue le 2026-12-15)\n"
      "    « Une cloison de 72 mm se monte sur des rails de 48 mm. »\n"
      "    « Essais réalisés en 2019 par le laboratoire. »\n";
  // The opening sentence claims 11 kg where the page says 9, so it falls. The second one is sound,
  // but what remains no longer has its lead, so the whole answer is replaced.
  const std::string mutilee = "La plaque BA13 pèse 11 kg par mètre carré [2]. Elle mesure 12,5 mm [2].";

  // The citation step's own sentence leads when its facts read on its page.
  rechercher("r1", rendu_de(QUESTION, {guide, fiche, sans_titre}));
  // The lead is the short answer of the second page, with the new number 2. The citations that
  // follow cover the three pages read, not just the one the lead comes from.
  EXPECT_EQ(examiner("r1", mutilee), "La plaque BA13 a une épaisseur de 12,5 mm [2].\n\n" +
                                        std::string(ENTETE_DES_CITATIONS) + "\n" + guide_lu + corps);

  // A short answer that its page does not carry gives way to the frame sentence.
  fiche.reponse = "La plaque BA13 a une épaisseur de 15 mm.";
  rechercher("r2", rendu_de(QUESTION, {guide, fiche, sans_titre}));
  EXPECT_EQ(examiner("r2", mutilee),
            std::string(PHRASE_CADRE) + "\n\n" + std::string(ENTETE_DES_CITATIONS) + "\n" + guide_lu + corps);
}

TEST_F(FaitsDuWeb, une_annonce_sans_suite_est_remplacee) {
  // The text expected when the answer is replaced: the short answer with its reference, then the
  // quotes. It has no separate source list, as the quotes already carry the headers.
  const std::string remplacee = "La plaque BA13 a une épaisseur de 12,5 mm [1].\n\n" +
                                std::string(ENTETE_DES_CITATIONS) + "\n" + entete(FICHE) +
                                "\n    « La plaque BA13 a une épaisseur de 12,5 mm. »"
                                "\n    « Elle pèse 9 kg par mètre carré. »";
  const std::string tete = "La plaque BA13 a une épaisseur de 12,5 mm [1].";
  // In the first case 11 kg and 8 € are found nowhere, so both items go and "Autres valeurs :"
  // announces nothing. The second ends on its announcement. In the third a plain paragraph
  // follows, which does not count as the list announced. Only the last one has an item that holds,
  // and it is kept whole.
  const struct {
    std::string reponse;
    bool remplacee;
  } cas[] = {
      {tete + " Autres valeurs :\n- Poids : 11 kg par mètre carré.\n- Prix : 8 € la plaque.", true},
      {tete + "\n\nVoici ce qu'il faut retenir :", true},
      {tete + "\n\nVoici ce qu'il faut retenir :\n\nLa plaque se pose sur ossature.", true},
      {tete + "\n\nVoici ce qu'il faut retenir :\n\n- Elle pèse 9 kg par mètre carré [1].", false},
  };
  for (const auto& c : cas) {
    controle = std::make_unique<ControleDesFaitsDuWeb>([this](const std::string&) { return hors_web; });
    rechercher("r1", rendu_de(QUESTION, {FICHE}));
    const std::string texte = examiner("r1", c.reponse);
    if (c.remplacee)
      EXPECT_EQ(texte, remplacee) << c.reponse;
    else
      EXPECT_EQ(texte, c.reponse + liste({FICHE})) << c.reponse;
  }
}

TEST_F(FaitsDuWeb, rien_de_trouve_donne_la_phrase_du_code_et_les_pages_illisibles) {
  // Only the first note speaks of an unreadable page. The second page was read but did not answer,
  // so it must not be listed as unreadable.
  const Lignes notes{"https://a.fr/x : page non lisible (HTTP 403)", "https://b.fr/y : aucun passage ne répond à la question"};
  rechercher("r1", rendu_de(QUESTION, {}, notes));
  // The answer's figures disappear with it: when the search found nothing, the text shown is a
  // fixed sentence, whatever the model wrote.
  EXPECT_EQ(examiner("r1", "La plaque BA13 mesure 12,5 mm et pèse 9 kg [1]."),
            std::string(RIEN_TROUVE) + "\n\n" + std::string(ENTETE_DES_ILLISIBLES) +
                "\n- https://a.fr/x : page non lisible (HTTP 403)");

  rechercher("r2", rendu_de(QUESTION, {}));
  // With no unreadable page the heading is left out too, rather than standing over an empty list.
  EXPECT_EQ(examiner("r2", "La plaque mesure 12,5 mm."), RIEN_TROUVE);
}

TEST_F(FaitsDuWeb, le_nettoyage_et_le_test_de_mutilation_des_regles_web_sont_appeles) {
  std::string nettoyage_recu;
  std::pair<std::string, std::string> mutilation_recue;
  bool amputee = false;
  // Takes three functions: the text from outside the web, the cleaning of an answer, and the test
  // that says whether too much was cut. The last two are replaced here to record what they are
  // given.
  controle = std::make_unique<ControleDesFaitsDuWeb>(
      [](const std::string&) { return PROFIL; },
      [&](const std::string& texte, const std::string& appui) {
        nettoyage_recu = appui;
        // When the sentence is not there, find gives npos and substr returns the whole text.
        return texte.substr(0, texte.find(" Le poids n'est pas indiqué."));
      },
      [&](const std::string& avant, const std::string& apres) {
        mutilation_recue = {avant, apres};
        return amputee;
      });
  const std::string reponse = "La plaque BA13 a une épaisseur de 12,5 mm [1]. Le poids n'est pas indiqué.";
  rechercher("r1", rendu_de(QUESTION, {FICHE}));
  // The sentence on the weight holds no figure to check; it goes only because the cleaning
  // function removed it.
  EXPECT_EQ(examiner("r1", reponse), "La plaque BA13 a une épaisseur de 12,5 mm [1]." + liste({FICHE}));
  // The support text handed to the cleaning includes what is known from outside the web, not just
  // the pages.
  EXPECT_NE(nettoyage_recu.find(PROFIL), std::string::npos);
  // The "before" text no longer has the sentence on the weight, so the cleaning comes first and
  // its cuts are not counted as mutilation.
  EXPECT_EQ(mutilation_recue.first, "La plaque BA13 a une épaisseur de 12,5 mm [1].");

  amputee = true;
  rechercher("r2", rendu_de(QUESTION, {FICHE}));
  // Same answer and same pages, but the test now says it is mutilated: the text ends on the last
  // quote, which shows that the citations took its place.
  EXPECT_TRUE(examiner("r2", reponse).ends_with("    « Elle pèse 9 kg par mètre carré. »"));
}

// ---------------------------------------------------------------- memory

TEST_F(FaitsDuWeb, une_run_suivante_de_la_conversation_garde_un_chiffre_deja_lu) {
  rechercher("r1", rendu_de(QUESTION, {FICHE}), QUESTION, "c1");
  // Called for what it does to the conversation, not for its text: the first run is over before
  // the next one starts.
  examiner("r1", "La plaque BA13 a une épaisseur de 12,5 mm [1].", "c1");

  const std::string suite = "Comme vu plus haut, la plaque BA13 mesure 12,5 mm.";
  rechercher("r2", rendu_de("Et pour le BA18 ?", {}), "Et pour le BA18 ?", "c1");
  // This run found nothing, yet the fixed sentence does not replace the answer, because 12,5 mm
  // was read earlier in the same conversation. No reference or source list is added.
  EXPECT_EQ(examiner("r2", suite, "c1"), suite);
  // Another conversation never read that page.
  rechercher("r3", rendu_de("Et pour le BA18 ?", {}), "Et pour le BA18 ?", "c2");
  EXPECT_EQ(examiner("r3", suite, "c2"), RIEN_TROUVE);
}

TEST_F(FaitsDuWeb, la_memoire_garde_huit_textes_et_seize_conversations) {
  const std::string suite = "Comme vu plus haut, la plaque BA13 mesure 12,5 mm.";
  // Each conversation gets its own run id, so no record is shared between them.
  const auto lire_la_fiche = [&](const std::string& conversation) {
    rechercher("r0-" + conversation, rendu_de(QUESTION, {FICHE}), QUESTION, conversation);
    examiner("r0-" + conversation, "La plaque BA13 a une épaisseur de 12,5 mm [1].", conversation);
  };
  // Tells whether the conversation still remembers the sheet, by whether the sentence comes back
  // unchanged. It is not a neutral look: the run it makes adds its own search text to the memory.
  const auto garde_le_chiffre = [&](const std::string& conversation, const std::string& run) {
    rechercher(run, rendu_de("Et pour le BA18 ?", {}), "Et pour le BA18 ?", conversation);
    return examiner(run, suite, conversation) == suite;
  };

  lire_la_fiche("c1");
  rechercher("r1", rendu_de("Et pour le BA18 ?", {}), "Et pour le BA18 ?", "c1");
  // These six and the search just before make seven texts for this run, which with the sheet fill
  // the memory of eight.
  for (int i = 0; i < 6; ++i) autre_outil("r1", "Lecture " + std::to_string(i), "c1");
  examiner("r1", "Rien de plus.", "c1");
  // The page and the seven texts of the next run: eight, and this run's own one pushes the page out.
  EXPECT_TRUE(garde_le_chiffre("c1", "r2"));
  EXPECT_FALSE(garde_le_chiffre("c1", "r3"));

  // Sixteen other conversations examined after a web run push the first out.
  lire_la_fiche("c2");
  // Fifteen others and c2 itself make sixteen, so c2 is still held.
  for (int i = 0; i < 15; ++i) lire_la_fiche("x" + std::to_string(i));
  EXPECT_TRUE(garde_le_chiffre("c2", "r4"));
  lire_la_fiche("c3");
  // One more than above: with c3 that makes seventeen, and c3, the oldest, is dropped.
  for (int i = 0; i < 16; ++i) lire_la_fiche("y" + std::to_string(i));
  EXPECT_FALSE(garde_le_chiffre("c3", "r5"));
}

TEST_F(FaitsDuWeb, des_runs_de_plusieurs_fils_a_la_fois_gardent_chacune_leur_examen) {
  const std::string gardee = "La plaque BA13 a une épaisseur de 12,5 mm [1]." + liste({FICHE});
  // Sized before the threads start, and each thread writes only to its own entry, so the test
  // needs no lock of its own; the check is the one object they share.
  std::vector<std::vector<std::string>> textes(4);
  std::vector<std::thread> fils;
  for (std::size_t f = 0; f < textes.size(); ++f)
    fils.emplace_back([&, f] {
      for (int i = 0; i < 25; ++i) {
        // The id is unique across threads and turns and also names the conversation, so no run can
        // lean on a page read by another. Odd turns find nothing and must get the fixed sentence,
        // even ones the sheet.
        const std::string run = "r" + std::to_string(f) + "-" + std::to_string(i);
        const std::string conversation = run;
        controle->apres(AppelOutil{.id = "a", .nom = "web_research", .arguments = {{"question", QUESTION}}},
                        ResultatOutil{.ok = true, .contenu = rendu_de(QUESTION, i % 2 ? std::vector<SourceLue>{}
                                                                                       : std::vector{FICHE})},
                        soutien::contexte_d_outil(conversation, run));
        // Cites page 2 although only page 1 exists, so an even turn also has its reference moved.
        // With four threads at most four records are open at once, far from the limit tested
        // below.
        textes[f].push_back(
            controle->examiner(conversation, run, "La plaque BA13 a une épaisseur de 12,5 mm [2].").texte);
      }
    });
  for (auto& f : fils) f.join();
  for (const auto& t : textes)
    for (std::size_t i = 0; i < t.size(); ++i)
      EXPECT_EQ(t[i], i % 2 ? std::string(RIEN_TROUVE) : gardee) << i;
  // Each of the hundred examinations removed its own record.
  EXPECT_EQ(controle->runs_suivis(), 0u);
}

TEST_F(FaitsDuWeb, seize_runs_sans_reponse_finale_au_plus) {
  // These runs search but are never examined, as when a run ends without a final answer, so their
  // records stay.
  for (std::size_t i = 1; i <= RUNS_SUIVIS; ++i) rechercher("r" + std::to_string(i), rendu_de(QUESTION, {}));
  EXPECT_EQ(controle->runs_suivis(), RUNS_SUIVIS);
  // Another tool of a recorded run adds to its record, not a run.
  autre_outil("r1", "Lecture");
  EXPECT_EQ(controle->runs_suivis(), RUNS_SUIVIS);

  // One run beyond the limit: the count stays the same because the oldest record makes room.
  rechercher("r17", rendu_de(QUESTION, {}));
  EXPECT_EQ(controle->runs_suivis(), RUNS_SUIVIS);
  // The first run's record is forgotten: its answer goes unchecked, as a run without web research.
  EXPECT_EQ(examiner("r1", "La plaque mesure 12,5 mm."), "La plaque mesure 12,5 mm.");
  EXPECT_EQ(examiner("r2", "La plaque mesure 12,5 mm."), RIEN_TROUVE);
  // Examining r2 used up its record, while examining r1 removed nothing since it was already gone,
  // so the count is down by one and not by two.
  EXPECT_EQ(controle->runs_suivis(), RUNS_SUIVIS - 1);
  // Examined once: a second examination finds no record.
  EXPECT_EQ(examiner("r2", "La plaque mesure 12,5 mm."), "La plaque mesure 12,5 mm.");
}

}  // namespace
}  // namespace orvalin::kernel
