// Reading a guided document's files into notes: the inventory of a real
// folder, passages cut from real PDFs, Word files and e-mails, the framing
// of copied sentences, the spread and bm25 choices, the reading-turn notes,
// and the reading steps answered by the scripted model by their instruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "support/llm_scripte.hpp"
#include "support/pdf_d_essai.hpp"

namespace orvalin::guided {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// --- Inventory -----------------------------------------------------------------

std::vector<std::string> relatifs(const std::vector<std::string>& chemins, const fs::path& dossier) {
  // The comparison is on path text alone: lexically_relative asks nothing of the disk and resolves
  // no link, so the expected lists can be written as plain relative paths whatever temporary
  // folder the test got.
  std::vector<std::string> r;
  for (const auto& c : chemins) r.push_back(fs::path(c).lexically_relative(dossier).string());
  return r;
}

// Accepts whatever path it is given, so that tests of the folder rules are not mixed up with the
// rights filter, which has its own test below.
const auto TOUT_LISIBLE = [](const std::string&) { return true; };

// The expected order shows two keys. README.md and AGENTS.md come first wherever they stand, so
// sous/AGENTS.md passes alpha.md although it lies deeper. The others go by number of path parts,
// then by name: alpha.md, ventes.csv and zeta.txt at one part, a/rapport.docx at two, a/b/c.pdf at
// three. a/b/c/d.pdf, at four parts, is past the depth limit.
TEST(InventaireDuDocument, tete_profondeur_dossiers_ecartes_et_ordre) {
  DossierTemporaire d;
  // The paths cover one reason each for being left out: an image, a file one level too deep,
  // dependency and cache folders, and hidden names, both as a file at the top and as a folder
  // further down.
  for (const char* f : {"README.md", "zeta.txt", "alpha.md", "ventes.csv", "photo.png", "sous/AGENTS.md",
                        "a/b/c.pdf", "a/b/c/d.pdf", "a/rapport.docx", ".git/notes.md", "node_modules/x.md",
                        "venv/y.md", "__pycache__/z.md", ".cache/w.md", ".brouillon.md", "a/.cache/v.md"})
    ecrire_fichier(d / f, "texte");
  const auto liste = relatifs(inventaire(d.chemin(), {}, TOUT_LISIBLE), d.chemin());
  const std::vector<std::string> attendue{"README.md",  "sous/AGENTS.md", "alpha.md",
                                          "ventes.csv", "zeta.txt",       "a/rapport.docx",
                                          "a/b/c.pdf"};
  EXPECT_EQ(liste, attendue);
}

// The walked folder holds nothing but links, so an empty result means that none was followed.
// Following the one to the root would walk the whole disk, and following the loop would come back
// to the same folder again and again.
TEST(InventaireDuDocument, aucun_lien_n_est_suivi_ni_une_boucle_ni_la_racine) {
  DossierTemporaire d;
  ecrire_fichier(d / "vrai.md", "texte");
  ecrire_fichier(d / "ailleurs" / "secret.md", "texte");
  fs::create_directory(d / "dossier");
  fs::create_directory_symlink("/", d / "dossier" / "racine");
  fs::create_directory_symlink(d / "dossier", d / "dossier" / "boucle");
  fs::create_symlink(d / "ailleurs" / "secret.md", d / "dossier" / "lien.md");
  const auto liste = relatifs(inventaire(d / "dossier", {}, TOUT_LISIBLE), d / "dossier");
  // GoogleTest evaluates the streamed message only when the expectation fails, that is when the
  // list has an element, so front() is not called on an empty list.
  EXPECT_TRUE(liste.empty()) << liste.front();
  // A joined file that is a link is not followed either.
  EXPECT_TRUE(inventaire({}, {(d / "dossier" / "lien.md").string()}, TOUT_LISIBLE).empty());
}

// Exercises the joined files together with the folder's own: a file reached both ways, one refused
// by the rights predicate, and more candidates than the limit lets through.
TEST(InventaireDuDocument, joints_d_abord_sans_doublon_dans_les_droits_et_au_plus_24) {
  DossierTemporaire d;
  // Numbering from 100 gives each name three digits, so that sorting by name is also sorting by
  // number. The last file kept can then be worked out.
  for (int i = 0; i < 30; ++i) ecrire_fichier(d / "dossier" / ("piece-" + std::to_string(100 + i) + ".md"), "x");
  ecrire_fichier(d / "joint.txt", "x");
  ecrire_fichier(d / "refuse.txt", "x");
  const std::string joint = (d / "joint.txt").string();
  const std::string refuse = (d / "refuse.txt").string();
  // The refused file is joined explicitly, which shows that the predicate is applied to joined
  // files too and not only to those found in the folder.
  const auto lisible = [&](const std::string& chemin) { return chemin != refuse; };
  const auto liste = inventaire(d / "dossier", {joint, refuse, (d / "dossier" / "piece-100.md").string()}, lisible);
  ASSERT_EQ(liste.size(), FICHIERS_MAX);
  // Fewer parts first: the joined file stands one folder above the others.
  EXPECT_EQ(liste[0], joint);
  // piece-100.md is given as a joined file and also found by walking the folder; the two must
  // merge into one entry, or the duplicate would use up a place under the limit.
  EXPECT_EQ(std::count(liste.begin(), liste.end(), (d / "dossier" / "piece-100.md").string()), 1);
  EXPECT_EQ(std::find(liste.begin(), liste.end(), refuse), liste.end());
  // Of the 24 places the joined file takes one, leaving 23 for the folder: piece-100 to piece-122.
  // The seven after that are cut, so the limit is applied once the list is sorted.
  EXPECT_EQ(fs::path(liste.back()).filename(), "piece-122.md");
  // A folder that does not exist leaves the joined files.
  EXPECT_EQ(inventaire(d / "absent", {joint}, lisible), std::vector<std::string>{joint});
}

// --- Passages -------------------------------------------------------------------

// A word of letters for `n`: lines that differ by it do not repeat from page to page.
std::string mot_de(int n) {
  // Writes n in base 26, lowest digit first, with a for 0: 30 gives 30 % 26 = 4, then 1, hence
  // "eb". Distinct numbers give distinct words. The do-while makes 0 yield "a" rather than an
  // empty word. Expects n to be zero or more.
  std::string mot;
  do {
    mot += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return mot;
}

// Flattens the passages in reading order, for tests that care about the sentences and not about
// where the text was cut into passages.
std::vector<std::string> toutes_les_phrases(const std::vector<Plage>& plages) {
  std::vector<std::string> phrases;
  for (const auto& p : plages) phrases.insert(phrases.end(), p.phrases.begin(), p.phrases.end());
  return phrases;
}

// Looks for the fragment inside each sentence rather than for an equal sentence, so a footer glued
// to another line would be found as well.
bool contient(const std::vector<std::string>& phrases, const std::string& morceau) {
  return std::any_of(phrases.begin(), phrases.end(), [&](const std::string& p) { return p.find(morceau) != p.npos; });
}

// The footers differ from page to page only by their number, so removing them takes a comparison
// that sees past the digits. Two pages are too few to call a line repeated, and there the footers
// must survive.
TEST(PassagesDuDocument, le_pied_de_page_repete_disparait_des_187_pages_mais_pas_de_deux) {
  DossierTemporaire d;
  const auto pages = [](int n) {
    std::vector<std::string> textes;
    for (int p = 1; p <= n; ++p)
      textes.push_back("Chapitre " + std::to_string(p) + " du rapport.\nLe lot " + mot_de(p) +
                       " est livré en semaine " + std::to_string(p % 50 + 1) + ".\nPage " + std::to_string(p) + "/" +
                       std::to_string(n));
    return textes;
  };
  soutien::ecrire_pdf(d / "long.pdf", pages(187));
  soutien::ecrire_pdf(d / "court.pdf", pages(2));
  const auto longues = toutes_les_phrases(plages((d / "long.pdf").string()));
  EXPECT_FALSE(contient(longues, "/187")) << "le pied de page est resté";
  // Page 186 is a body line near the end: 186 % 50 + 1 = 37 gives the week. The lot is named in
  // letters, so this line does not look like its neighbours once digits are disregarded, and it
  // must stay when the footer goes.
  EXPECT_TRUE(contient(longues, "Le lot " + mot_de(186) + " est livré en semaine 37."));
  const auto courtes = toutes_les_phrases(plages((d / "court.pdf").string()));
  EXPECT_TRUE(contient(courtes, "Page 1/2"));
  EXPECT_TRUE(contient(courtes, "Page 2/2"));
}

TEST(PassagesDuDocument, une_phrase_coupee_par_la_page_est_recousue_apres_l_en_tete_repete) {
  // The header stands on 3 pages of 8: not removed as repeated, but an edge.
  std::vector<std::string> pages;
  // Page 1 ends without a full stop and page 2 resumes in lower case, but the header stands
  // between the two halves. Joining neighbouring lines blindly would give a sentence with the
  // header in its middle.
  for (int p = 1; p <= 8; ++p) {
    std::string texte = p <= 3 ? "Compte rendu de chantier\n" : "";
    if (p == 1) texte += "Le planning est validé.\nLes travaux du lot gros œuvre se poursuivent";
    else if (p == 2) texte += "jusqu'à la fin\ndu mois de juin.\nLa réception aura lieu ensuite.";
    else texte += "Réunion numéro " + std::to_string(p) + " tenue sur place.";
    pages.push_back(texte);
  }
  const auto plages = plages_des_pages(knowledge::Pages(pages), "/d/cr.pdf");
  const auto phrases = toutes_les_phrases(plages);
  // The rebuilt sentence takes text from three lines: the end of page 1 and the first two lines
  // under the header of page 2, up to the first full stop.
  const auto recousue = std::find(phrases.begin(), phrases.end(),
                                  "Les travaux du lot gros œuvre se poursuivent jusqu'à la fin du mois de juin.");
  ASSERT_NE(recousue, phrases.end()) << commun::joindre(phrases, " | ");
  // The neighbours fix where the rebuilt sentence goes: it stays at the end of page 1, and the
  // header of page 2 that used to split it now follows it. Nothing is lost or moved further away.
  EXPECT_EQ(*(recousue - 1), "Le planning est validé.");
  EXPECT_EQ(*(recousue + 1), "Compte rendu de chantier");
  // Without a closing stop within 6 lines, nothing moves.
  const auto sans_fin = plages_des_pages(
      knowledge::Pages({"Le lot démarre", "sans point final\nsur\ncette\npage\nni\nla\nsuivante"}), "/d/b.pdf");
  // Here the second page offers seven lines and no full stop, so the opening line must come out
  // unchanged instead of drawing in a whole column of short lines.
  EXPECT_EQ(toutes_les_phrases(sans_fin).front(), "Le lot démarre");
}

// Checks when a line break is only layout. An unfinished line is joined to the next one, but a
// label with its value, a bare label and a bullet each remain sentences of their own.
TEST(PassagesDuDocument, lignes_jointes_etiquettes_et_petits_mots_avant_un_chiffre) {
  const auto plages = plages_des_pages(
      knowledge::Pages({"Objet : Réfection de la toiture\nObjet :\n• premier point\nLe chantier commence le\n12 mars "
                        "et dure\ntrois semaines.\nBudget pour\n2024 : voir annexe."}),
      "/d/note.txt");
  ASSERT_EQ(plages.size(), 1u);
  EXPECT_FALSE(plages[0].page) << "un fichier d'une page n'a pas de page";
  // Two of the joins put a number at the start of a line, "12 mars" and "2024 : voir annexe",
  // which could pass for list items or headings. The small word ending the line before, "le" or
  // "pour", shows that the sentence goes on.
  const std::vector<std::string> attendues{"Objet : Réfection de la toiture", "Objet :", "• premier point",
                                           "Le chantier commence le 12 mars et dure trois semaines.",
                                           "Budget pour 2024 : voir annexe."};
  EXPECT_EQ(plages[0].phrases, attendues);
}

// The thread is the path of numbered headings above a sentence. fils runs parallel to phrases, one
// entry per sentence, so a sentence's index is also the index of its thread.
TEST(PassagesDuDocument, fil_des_titres_numerotes) {
  const std::string texte =
      "1 Contexte général\nLe bâtiment date de 1975.\n1.2 Délais d'exécution\nLe délai est de douze semaines.\n"
      "2 Coûts prévus\nLe coût total est connu.\n401 Fournisseurs divers\n2.5 Ratio charges/produits\n";
  const auto plages = plages_des_pages(knowledge::Pages({texte}), "/d/ccap.txt");
  ASSERT_EQ(plages.size(), 1u);
  const auto& p = plages[0];
  // A sentence that is not found gives an index equal to the number of sentences, and at() then
  // throws instead of reading past the end, so a changed split shows up as a clear test failure.
  const auto fil_de = [&](const std::string& phrase) {
    const auto i = std::find(p.phrases.begin(), p.phrases.end(), phrase) - p.phrases.begin();
    return p.fils.at(static_cast<std::size_t>(i));
  };
  EXPECT_EQ(fil_de("Le bâtiment date de 1975."), "Contexte général");
  // A heading carries the thread of its parent and not its own title; the title joins the thread
  // only from the following sentence on.
  EXPECT_EQ(fil_de("1.2 Délais d'exécution"), "Contexte général");
  EXPECT_EQ(fil_de("Le délai est de douze semaines."), "Contexte général › Délais d'exécution");
  // A new heading of level 1 closes the deeper ones: "Délais d'exécution" is gone from the thread,
  // and "Coûts prévus" replaces "Contexte général".
  EXPECT_EQ(fil_de("Le coût total est connu."), "Coûts prévus");
  // An account line and a ratio are no headings.
  EXPECT_EQ(fil_de("2.5 Ratio charges/produits"), "Coûts prévus");

  // "1.2 Délais" has one word: no heading; two headings left give no thread at all.
  const auto peu = plages_des_pages(
      knowledge::Pages({"1 Contexte général\nUn.\n1.2 Délais\nDeux mots.\n2 Coûts prévus\nTrois phrases."}),
      "/d/court.txt");
  for (const auto& fil : peu[0].fils) EXPECT_EQ(fil, "");
}

TEST(PassagesDuDocument, un_texte_en_windows_1252_est_lu_en_utf_8) {
  DossierTemporaire d;
  // In Windows-1252 the byte e9 is é and 80 is the euro sign, and neither is valid UTF-8 where it
  // stands. The euro byte matters most: in ISO 8859-1 it would be a control character. In the
  // literals, no hexadecimal digit follows an escape, as it would be absorbed into it.
  ecrire_fichier(d / "consignes.txt", "Le d\xe9lai est de 5 jours ouvr\xe9s.\nMontant : 1 200 \x80 HT.\n");
  // The qualified name is needed: the variable being declared is already in scope in its own
  // initializer and hides the function plages.
  const auto plages = guided::plages((d / "consignes.txt").string());
  ASSERT_EQ(plages.size(), 1u);
  EXPECT_EQ(plages[0].phrases, (std::vector<std::string>{"Le délai est de 5 jours ouvrés.", "Montant : 1 200 € HT."}));
}

// Six pages of thirty sentences, each about 70 characters long, come to nearly 13 000 characters,
// so the text has to be cut more than once. The loop then checks what holds for each passage,
// wherever the cuts fall.
TEST(PassagesDuDocument, passages_de_5000_caracteres_avec_leurs_pages_et_ce_qui_precede) {
  std::vector<std::string> pages;
  for (int p = 1; p <= 6; ++p) {
    std::string texte;
    for (int i = 0; i < 30; ++i)
      texte += "Phrase " + mot_de(i) + " de la page " + mot_de(p) +
               " qui parle du chantier de rénovation énergétique.\n";
    pages.push_back(texte);
  }
  const auto plages = plages_des_pages(knowledge::Pages(pages), "/d/r.pdf");
  ASSERT_GE(plages.size(), 2u);
  for (std::size_t i = 0; i < plages.size(); ++i) {
    std::size_t taille = 0;
    // The size is counted in characters and not in bytes, since the accented letters take two
    // bytes in UTF-8, and one more is added per sentence for its separator.
    for (const auto& ph : plages[i].phrases) taille += commun::longueur_utf8(ph) + 1;
    EXPECT_LE(taille, PLAGE);
    ASSERT_FALSE(plages[i].pages.empty());
    // page is the first of pages: a passage may run over several pages, and it is cited by the one
    // where it starts.
    EXPECT_EQ(plages[i].page, plages[i].pages.front());
    EXPECT_EQ(plages[i].fils.size(), plages[i].phrases.size());
    if (i == 0) {
      EXPECT_TRUE(plages[i].avant.empty());
    } else {
      const auto& precedentes = plages[i - 1].phrases;
      // avant holds the last AVANT sentences of the passage before, in order, so that a bullet at
      // the top of a passage can still find the sentence announcing it. The first passage has
      // nothing before it and keeps avant empty.
      EXPECT_EQ(plages[i].avant, std::vector<std::string>(precedentes.end() - AVANT, precedentes.end()));
    }
  }
  EXPECT_EQ(plages.front().pages.front(), 1);
  EXPECT_EQ(plages.back().pages.back(), 6);
}

// --- Framing and chosen sentences -----------------------------------------------

TEST(FaitsLus, une_phrase_qui_annonce_une_liste_donne_une_note_par_puce) {
  // The answer numbers sentences from 1, so 2 means "Sont pris en charge :". Copied alone, it
  // would say nothing. It is spread over its two bullets, each note repeating the title and the
  // announcement, and the last sentence, not being a bullet, ends the list.
  Plage plage{.fichier = "/d/contrat.pdf",
              .page = 4,
              .phrases = {"Garanties", "Sont pris en charge :", "• les frais de déplacement", "• les pièces",
                          "Les exclusions sont listées en annexe."},
              .pages = {4},
              .fils = {"", "", "", "", ""}};
  const auto notes = faits_lus(plage, JsonOrdonne{{"sentences", {2}}});
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].texte, "Garanties — Sont pris en charge : • les frais de déplacement");
  EXPECT_EQ(notes[1].texte, "Garanties — Sont pris en charge : • les pièces");
  EXPECT_EQ(notes[0].fichier, "contrat.pdf");
  EXPECT_EQ(notes[0].page, 4);
  // A bullet chosen with its announcement is copied once.
  EXPECT_EQ(faits_lus(plage, JsonOrdonne{{"sentences", {2, 3}}}).size(), 2u);
}

TEST(FaitsLus, le_cadre_vient_aussi_du_passage_precedent_et_le_fil_precede) {
  // The first sentence is a bullet whose announcement was left in the passage before. The search
  // goes back through avant, skips the other bullet, stops at "Le titulaire s'engage à :" and
  // takes "Article 5" above it as the title.
  Plage plage{.fichier = "/d/ccap.pdf",
              .page = 7,
              .phrases = {"• une réunion par mois", "Le maître d'œuvre rédige les comptes rendus."},
              .pages = {7, 8},
              .avant = {"Article 5", "Le titulaire s'engage à :", "• un rapport hebdomadaire"},
              .fils = {"Exécution › Suivi", "Exécution › Suivi"}};
  const auto notes = faits_lus(plage, JsonOrdonne{{"sentences", {1, 2}}});
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].texte, "Exécution › Suivi › Article 5 — Le titulaire s'engage à : • une réunion par mois");
  // An ordinary sentence gets no frame, even right after a bullet; only the thread of headings is
  // put before it.
  EXPECT_EQ(notes[1].texte, "Exécution › Suivi › Le maître d'œuvre rédige les comptes rendus.");
  // A framed text that already starts with the thread's last heading is left as it is.
  plage.fils = {"Suivi", "Suivi"};
  // The title found in avant is the thread's own last heading. Adding the thread again would give
  // "Suivi › Suivi — Le titulaire s'engage à :".
  plage.avant = {"Suivi", "Le titulaire s'engage à :"};
  EXPECT_EQ(faits_lus(plage, JsonOrdonne{{"sentences", {1}}})[0].texte,
            "Suivi — Le titulaire s'engage à : • une réunion par mois");
}

// The answer comes from a model, so its shape cannot be relied on. A wrong shape must give no
// notes rather than an exception, and one bad entry must not spoil the good ones beside it.
TEST(FaitsLus, reponses_mal_formees) {
  Plage plage{.fichier = "/d/a.txt", .phrases = {}, .pages = {1}};
  for (int i = 1; i <= 12; ++i) {
    plage.phrases.push_back("Phrase numéro " + std::to_string(i) + ".");
    plage.fils.emplace_back();
  }
  // Pairs an answer with the texts it should give; the answer is dumped into the failure message
  // to tell which case broke.
  struct Cas {
    JsonOrdonne reponse;
    std::vector<std::string> attendues;
  };
  const auto phrase = [](int i) { return "Phrase numéro " + std::to_string(i) + "."; };
  // In the mixed list, the second 5 is a duplicate, and 2.5, "3" and true are not integers:
  // sentences 2 and 5 remain, in document order. In the last case, ten numbers from 12 down to 3
  // give sentences 3 to 10, so sorting comes before the cut at eight; cutting first would have
  // kept 5 to 12.
  const std::vector<Cas> cas{
      {JsonOrdonne::array({1, 2}), {}},
      {JsonOrdonne{{"sentences", nullptr}}, {}},
      {JsonOrdonne{{"sentences", "1, 2"}}, {}},
      {JsonOrdonne{{"sentences", {0, -3, 13, 99}}}, {}},
      {JsonOrdonne{{"sentences", {5, 2, 5, 2.5, "3", true}}}, {phrase(2), phrase(5)}},
      {JsonOrdonne{{"sentences", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}}},
       {phrase(3), phrase(4), phrase(5), phrase(6), phrase(7), phrase(8), phrase(9), phrase(10)}},
  };
  for (const auto& c : cas) {
    std::vector<std::string> textes;
    for (const auto& n : faits_lus(plage, c.reponse)) textes.push_back(n.texte);
    EXPECT_EQ(textes, c.attendues) << c.reponse.dump();
  }
}

// Indexes count from 0 here, unlike the numbers in the model's answers. From "- l'attestation",
// the search climbs over the two other bullets to the announcement, then to the title above it.
TEST(AvecSonIntro, puces_remontees_titre_et_phrase_seule) {
  const std::vector<std::string> phrases{"Pièces à fournir", "Le dossier comprend :", "- le devis", "- le planning",
                                         "- l'attestation", "Fin de la liste."};
  EXPECT_EQ(avec_son_intro(phrases, 4), "Pièces à fournir — Le dossier comprend : - l'attestation");
  // This sentence directly follows the bullets but is not one, so it is not attached to their
  // announcement.
  EXPECT_EQ(avec_son_intro(phrases, 5), "Fin de la liste.");
  // The announcement itself is framed by its title, although no bullet was asked for.
  EXPECT_EQ(avec_son_intro(phrases, 1), "Pièces à fournir — Le dossier comprend :");
  EXPECT_EQ(avec_son_intro({"Une phrase sans cadre."}, 0), "Une phrase sans cadre.");
}

// --- Spread and relevant passages, ranked notes --------------------------------

std::vector<Plage> plages_numerotees(const std::string& fichier, int n,
                                     const std::function<std::string(int)>& texte = {}) {
  // Builds passages with one sentence and one page each, page i + 1 for index i, so that a choice
  // of passages can be checked by page numbers alone. An empty texte gives a default sentence that
  // names the file.
  std::vector<Plage> plages;
  for (int i = 0; i < n; ++i)
    plages.push_back(Plage{.fichier = fichier,
                           .page = i + 1,
                           .phrases = {texte ? texte(i) : "Passage " + mot_de(i) + " du fichier " + fichier + "."},
                           .pages = {i + 1}});
  return plages;
}

// Reduces the passages to file and page, which are easy to compare. It dereferences page without a
// test, so each passage passed in must have one, as those of plages_numerotees do.
std::vector<std::pair<std::string, std::int64_t>> places(const std::vector<Plage>& plages) {
  std::vector<std::pair<std::string, std::int64_t>> p;
  for (const auto& plage : plages) p.emplace_back(plage.fichier, *plage.page);
  return p;
}

TEST(ChoixDesPlages, la_part_de_chaque_fichier_son_debut_puis_le_reste_reparti) {
  // The budget of 24 is shared by size: 20 and 10 passages out of 30 give 16 and 8. The last
  // argument is the part of each share read from the start of the file, here one half.
  const std::vector<std::vector<Plage>> par_fichier{plages_numerotees("a", 20), plages_numerotees("b", 10)};
  const auto lues = places(plages_retenues(par_fichier, PLAGES_MAX, 0.5));
  std::vector<std::pair<std::string, std::int64_t>> attendues;
  // a: 16 passages, 8 from its start, then 8 spread over the 12 others;
  // b: 8 passages, 4 from its start, then 4 spread over the 6 others.
  for (int p : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18, 20}) attendues.emplace_back("a", p);
  for (int p : {1, 2, 3, 4, 5, 7, 8, 10}) attendues.emplace_back("b", p);
  EXPECT_EQ(lues, attendues);
  // All fit: all are read, file after file.
  EXPECT_EQ(plages_retenues({plages_numerotees("a", 3), plages_numerotees("b", 2)}, PLAGES_MAX, 0.5).size(), 5u);
  // A reading sheet reads a work throughout: a fifth from its start.
  const auto fiche = places(plages_retenues({plages_numerotees("livre", 100)}, PLAGES_MAX, 0.2));
  // A fifth of 24 is 4.8, rounded to 5 passages from the start. The remaining 19 are spread from
  // page 6 to page 100, which is why index 5 holds page 6 and the last entry is the end of the
  // book.
  ASSERT_EQ(fiche.size(), 24u);
  EXPECT_EQ(fiche[4].second, 5);
  EXPECT_EQ(fiche[5].second, 6);
  EXPECT_EQ(fiche.back().second, 100);
}

// The one passage about the roof is index 44, page 45, in the middle of a file whose other
// passages share no query word with it.
TEST(ChoixDesPlages, avec_des_questions_le_passage_qui_porte_les_mots_est_lu_meme_au_milieu) {
  const auto texte = [](int i) {
    return i == 44 ? std::string("L'étanchéité de la toiture terrasse est à reprendre entièrement.")
                   : "Passage " + mot_de(i) + " sur les menuiseries et les cloisons du bâtiment.";
  };
  const std::vector<std::vector<Plage>> par_fichier{plages_numerotees("rapport.pdf", 90, texte)};
  const auto spread = places(plages_retenues(par_fichier, PLAGES_MAX, 0.5));
  // A precondition for what follows: the spread takes pages 1 to 12, then every seventh page from
  // 13, so 41 and 48 but not 45. If it already held page 45, finding that page below would prove
  // nothing about the query.
  ASSERT_EQ(std::count(spread.begin(), spread.end(), std::pair<std::string, std::int64_t>("rapport.pdf", 45)), 0);
  // The query writes "Etancheite" without accents where the passage has "étanchéité", and its
  // short words "de" and "la" carry no weight. The matching passage goes first, ahead of page
  // order, and takes the place of the last spread one, so the budget stays at 24.
  const auto lues = places(plages_pertinentes(par_fichier, "État de la toiture ? Etancheite", PLAGES_MAX, 0.5));
  ASSERT_EQ(lues.size(), 24u);
  EXPECT_EQ(lues.front(), (std::pair<std::string, std::int64_t>("rapport.pdf", 45)));
  // The rest of the budget is the spread passages, in their order.
  EXPECT_EQ(std::vector(lues.begin() + 1, lues.end()), std::vector(spread.begin(), spread.end() - 1));
  // A query without a word of 4 characters reads the spread passages.
  EXPECT_EQ(places(plages_pertinentes(par_fichier, "la toi", PLAGES_MAX, 0.5)), spread);
}

TEST(ChoixDesNotes, deux_cents_notes_de_24_passages_en_gardent_90_par_tours) {
  // 8 passages of 9 notes and 16 of 8: 200 notes. In each, notes 5 to 8 name
  // the query's words, the others do not.
  std::vector<std::vector<Note>> par_plage;
  for (int p = 0; p < 24; ++p) {
    std::vector<Note> notes;
    const int n = p < 8 ? 9 : 8;
    for (int k = 0; k < n; ++k) {
      // Each passage has exactly four notes with the query's word, placed after four without it.
      // Keeping the first notes of each passage would therefore keep the wrong ones.
      const bool porte = k >= 4 && k < 8;
      notes.push_back(Note{.texte = (porte ? "Toiture note " : "Menuiserie note ") + mot_de(p) + " " + mot_de(k),
                           .fichier = "f" + std::to_string(p)});
    }
    par_plage.push_back(std::move(notes));
  }
  const auto gardees = notes_triees(par_plage, NOTES_MAX, "la toiture");
  ASSERT_EQ(gardees.size(), 90u);
  // There are 24 × 4 = 96 matching notes for 90 places. Taken one per passage and per round, three
  // rounds give 72, and the fourth has 18 places left. Passages 0 to 17 thus keep four notes and
  // the last six keep three: 18 × 4 + 6 × 3 = 90. The result is put back in reading order.
  std::vector<std::string> attendues;
  for (int p = 0; p < 24; ++p)
    for (int k = 4; k < (p < 18 ? 8 : 7); ++k) attendues.push_back("Toiture note " + mot_de(p) + " " + mot_de(k));
  std::vector<std::string> textes;
  for (const auto& n : gardees) textes.push_back(n.texte);
  EXPECT_EQ(textes, attendues);
  // Everything fits: everything is kept, in reading order.
  EXPECT_EQ(notes_triees({{Note{.texte = "a"}}, {Note{.texte = "b"}, Note{.texte = "c"}}}, NOTES_MAX, "x").size(), 3u);
}

// Words are lowercased, accented capitals included, then deduplicated, and those under 4
// characters are dropped, such as "toi" and "des". The order is by bytes, so "état" comes after
// "toiture": its first letter starts with a byte above the ASCII letters.
TEST(ChoixDesNotes, mots_de_la_requete) {
  EXPECT_EQ(mots_de_la_requete("État de la TOITURE, état des lieux 2024 ; toi"),
            (std::vector<std::string>{"2024", "lieux", "toiture", "état"}));
}

// --- Reading-turn notes -----------------------------------------------------------

kernel::ContexteOutil contexte_du_fil(kernel::Fil fil) {
  // The closure owns the thread and returns a copy at each call, so the context can outlive the
  // literal it was built from and be read several times.
  kernel::ContexteOutil contexte;
  contexte.fil = [fil = std::move(fil)] { return fil; };
  return contexte;
}

TEST(LecturesParTexte, seul_ce_que_le_modele_ecrit_apres_une_lecture_devient_une_note) {
  // In each pair, true marks a text of the model and false a text it received. The second entry
  // comes before any file is named and gives nothing; the third names a path on its last line and
  // opens the reading. The tool result is not the model's writing, so it gives no note either.
  const auto contexte = contexte_du_fil({
      {false, "Fais une note sur le budget du chantier."},
      {true, "Je vais commencer par regarder le dossier pour trouver le budget du chantier."},
      {true, "Je lis le fichier du budget.\n/docs/budget.pdf"},
      {false, "[page 3] Budget prévisionnel : 12 000 €"},
      {true, "**Budget** : le budget prévisionnel est de 12 000 € (budget.pdf, page 3).\n/docs/budget.pdf\n"
             "| Lot | Montant |\n|---|---|\n| Charpente | 4 000 € |"},
      {true, "Trop court pour être une note."},
  });
  // One model text makes one group, and only the fifth entry qualifies. Its bold marks, its path
  // line and the table's dashed row disappear, and table cells are joined with semicolons. The
  // minimum length applies to a whole text and not to its lines: "Lot ; Montant" is kept, yet the
  // longer last text is dropped.
  const auto groupes = lectures_par_texte(contexte);
  ASSERT_EQ(groupes.size(), 1u);
  std::vector<std::string> textes;
  for (const auto& n : groupes[0]) {
    // These notes come from what the model wrote and not from a file opened here, so they carry
    // the fixed LECTURE label and no page.
    EXPECT_EQ(n.fichier, LECTURE);
    EXPECT_FALSE(n.page);
    textes.push_back(n.texte);
  }
  const std::vector<std::string> attendus{
      "Budget : le budget prévisionnel est de 12 000 € (budget.pdf, page 3).", "Lot ; Montant",
      "Charpente ; 4 000 €"};
  EXPECT_EQ(textes, attendus);
}

TEST(LecturesParTexte, les_plus_recentes_d_abord_dans_4000_caracteres) {
  // A Windows path with a drive letter and backslashes must open the reading just as the slash
  // paths of the test above do.
  kernel::Fil fil{{true, "Lecture.\nC:\\Dossier\\plan.pdf"}, {false, "résultat"}};
  std::string long_texte;
  for (int i = 0; i < 30; ++i)
    long_texte += "Constat " + mot_de(i) + " : la façade nord présente des fissures de " + std::to_string(i + 10) +
                  " millimètres relevées sur place par le bureau d'études.\n";
  fil.emplace_back(true, "Ancienne lecture : la toiture a été refaite en 2019 selon le rapport joint.");
  // Each long text has thirty lines of about 109 characters, some 3 270 in all. The latest one and
  // part of the one before are enough to fill the 4 000 characters.
  for (int i = 0; i < 3; ++i) fil.emplace_back(true, long_texte);
  const auto groupes = lectures_par_texte(contexte_du_fil(fil));
  std::size_t total = 0;
  for (const auto& g : groupes)
    for (const auto& n : g) {
      total += commun::longueur_utf8(n.texte);
      EXPECT_LE(commun::longueur_utf8(n.texte), NOTE_DE_LECTURE_MAX);
    }
  EXPECT_LE(total, LECTURE_MAX);
  // Whole notes are kept or left, so a little of the budget may stay unused. A line is shorter
  // than 200 characters, hence the margin: stopping earlier would mean that available room was
  // wasted.
  EXPECT_GT(total, LECTURE_MAX - 200);
  // The budget went to the latest texts: the oldest one gave nothing.
  for (const auto& g : groupes)
    for (const auto& n : g) EXPECT_EQ(n.texte.find("2019"), std::string::npos);
}

// The numbers of the material's "[n] …" lines that hold `mot`.
JsonOrdonne numeros_qui_portent(const std::string& matiere, const std::string& mot) {
  // Starting from an explicit array matters when nothing matches: the result is written as an
  // empty list, whereas a default JSON value would be written as null.
  JsonOrdonne numeros = JsonOrdonne::array();
  std::size_t debut = 0;
  while (debut < matiere.size()) {
    std::size_t fin = matiere.find('\n', debut);
    if (fin == std::string::npos) fin = matiere.size();
    const std::string ligne = matiere.substr(debut, fin - debut);
    // Only lines opening with a bracket are read, so the request quoted above them is not taken
    // for a choice. stoi stops at the closing bracket; it throws if no number follows the opening
    // one.
    if (ligne.starts_with("[") && ligne.find(mot) != std::string::npos) numeros.push_back(std::stoi(ligne.substr(1)));
    debut = fin + 1;
  }
  return numeros;
}

// The scripted model's standing answer for the sorting step: the notes that
// give an amount; a group that speaks of the budget gets a non-list answer.
kernel::ReponseLLM tri_par_consigne(const kernel::RequeteLLM& requete) {
  // The step is recognised by the start of its system prompt. Any other step gets an empty object,
  // which is valid JSON with no choice in it.
  if (!requete.systeme.starts_with(CONSIGNE_TRI_DE_LECTURE)) return {.texte = "{}"};
  const std::string& matiere = requete.messages.at(0).texte;
  // The word is searched in the whole material, request included, so the request of the test using
  // this must not contain it, or both groups would get the malformed answer.
  if (matiere.find("budget") != std::string::npos) return {.texte = R"({"notes": "toutes"})"};
  return {.texte = JsonOrdonne{{"notes", numeros_qui_portent(matiere, "€")}}.dump()};
}

TEST(TrierLaLecture, garde_les_notes_choisies_ou_tout_le_groupe_sans_liste) {
  soutien::PortLLMScripte llm;
  llm.repondre_selon(tri_par_consigne);
  // After the opening entry, the two model texts make two groups of two notes. The first goes
  // through a normal choice, which keeps the amount and drops the narration; the second gets a
  // string instead of a list and is kept whole, since a bad answer must not lose what was read.
  auto contexte = contexte_du_fil({
      {true, "Lecture du dossier.\n./devis.pdf"},
      {false, "…"},
      {true, "J'ai lu le devis page 2 et je vais maintenant ouvrir le CCAP. Le devis s'élève à 8 450 € TTC."},
      {true, "Le budget voté par le conseil est confirmé. Je passe au fichier suivant pour la suite."},
  });
  std::vector<std::string> avances;
  contexte.avancer = [&](std::int64_t, std::int64_t, const std::string& libelle) { avances.push_back(libelle); };
  Mesures mesures;
  Guide guide{llm, contexte, mesures};
  const auto notes = trier_la_lecture(guide, "Une note sur le devis");
  std::vector<std::string> textes;
  for (const auto& n : notes) textes.push_back(n.texte);
  const std::vector<std::string> attendus{"Le devis s'élève à 8 450 € TTC.", "Le budget voté par le conseil est confirmé.",
                                          "Je passe au fichier suivant pour la suite."};
  EXPECT_EQ(textes, attendus);
  ASSERT_EQ(mesures.pas.size(), 2u);
  EXPECT_EQ(mesures.pas[0].nom, "tri de la lecture");
  // Progress is reported once per group, with its rank and the total, and both groups count even
  // though one answer is malformed.
  EXPECT_EQ(avances, (std::vector<std::string>{"tri de la lecture 1 sur 2", "tri de la lecture 2 sur 2"}));
  const auto requete = llm.requetes().at(0);
  EXPECT_TRUE(requete.messages.at(0).texte.starts_with(
      "Request:\nUne note sur le devis\n\nNotes:\n[1] J'ai lu le devis page 2 et je vais maintenant ouvrir le CCAP."));
  // The schema caps the list at the number of notes in the group, two here, so the model is not
  // invited to return more numbers than exist.
  EXPECT_EQ(requete.format_json->at("properties").at("notes").at("maxItems"), 2);
}

// --- Reading the files ---------------------------------------------------------------

// The scripted model's standing answer for the reading steps: the sentences
// that give a deadline or an amount; with page images, one figure fact.
kernel::ReponseLLM lecture_par_consigne(const kernel::RequeteLLM& requete) {
  if (!requete.systeme.starts_with(CONSIGNE_LECTURE)) return {.texte = "{}"};
  const std::string& matiere = requete.messages.at(0).texte;
  // The numbers for deadlines come before those for amounts, so the list may be out of document
  // order or hold a sentence twice. faits_lus sorts and deduplicates it.
  JsonOrdonne choisis = numeros_qui_portent(matiere, "délai");
  for (const auto& n : numeros_qui_portent(matiere, "€")) choisis.push_back(n);
  JsonOrdonne reponse{{"sentences", choisis}};
  // Figures are given only when the request carries images. Of the three entries, the blank one
  // and the number 7 must be dropped, and just the sentence may become a note.
  if (!requete.messages.at(0).images.empty())
    reponse["figures"] = {"  ", "Le graphique donne 42 % de hausse des coûts en 2024.", 7};
  return {.texte = reponse.dump(), .jetons_entree = 900, .jetons_sortie = 12};
}

class LectureDesFichiers : public ::testing::Test {
 protected:
  LectureDesFichiers() {
    llm.repondre_selon(lecture_par_consigne);
    // The callback is set after guide was built. It still takes effect, because guide works on
    // this same context and not on a copy made at construction.
    contexte.avancer = [this](std::int64_t, std::int64_t, const std::string& libelle) { avances.push_back(libelle); };
  }

  // A long report: 14 pages of distinct sentences, a deadline on page 9.
  void ecrire_le_rapport() {
    std::vector<std::string> pages;
    for (int p = 1; p <= 14; ++p) {
      std::string texte;
      // p * 10 + i is unique because i stays under 10, so no sentence comes back on another page
      // and none is removed as a repeated line. The text exceeds 8 000 characters, enough for at
      // least two passages.
      for (int i = 0; i < 9; ++i)
        texte += "Observation " + mot_de(p * 10 + i) + " sur les menuiseries du bâtiment et leurs réglages.\n";
      if (p == 9) texte += "Le délai d'exécution est fixé à 14 semaines.\nLe montant du lot est de 18 400 €.\n";
      pages.push_back(texte);
    }
    soutien::ecrire_pdf(d / "rapport.pdf", pages);
  }

  // Writes eight files and refuses one, so the inventory returns seven. The unreadable ones are
  // still listed, as the inventory does not open them; it is the reading that must get past them
  // without stopping.
  std::vector<std::string> dossier_de_bonne_et_mauvaise_foi() {
    ecrire_le_rapport();
    soutien::ecrire_docx(d / "note.docx", soutien::document_docx({"Objet : reprise des menuiseries.",
                                                                  "Le délai de garantie court jusqu'en 2027.",
                                                                  "Merci de votre retour."}));
    ecrire_fichier(d / "message.eml",
                   "From: Jean <jean@exemple.fr>\r\nTo: bureau@exemple.fr\r\nSubject: Relance chantier\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nMerci de confirmer la date de visite.\r\n");
    // Windows-1252: a table, left to the computations.
    ecrire_fichier(d / "ventes.csv", "Mois;Montant\nF\xe9vrier;1 200 \x80\n");
    // A page without any text, as a scanned document gives when nothing has recognised its
    // characters.
    soutien::ecrire_pdf(d / "scan.pdf", {""});
    // 8 << 20 is 8 MiB of spaces, which compress to a very small archive. The size on disk says
    // nothing about what unpacking the document would take.
    soutien::ecrire_zip(d / "bombe.docx", {{"word/document.xml", std::string(8 << 20, ' ')}});
    {
      // The temporary stream is closed at the end of the statement, so the file exists with one
      // byte before it is resized to one byte over the limit, without writing that much content.
      std::ofstream(d / "enorme.txt").put('x');
      fs::resize_file(d / "enorme.txt", knowledge::OCTETS_MAX + 1);
    }
    // The text speaks of a deadline, the very thing the scripted model picks, so it would show up
    // in the notes if the refused file were read.
    ecrire_fichier(d / "hors_droits.md", "Le délai secret est de 3 jours.");
    const std::string refuse = (d / "hors_droits.md").string();
    return inventaire(d.chemin(), {}, [refuse](const std::string& c) { return c != refuse; });
  }

  std::vector<std::string> textes_de(const std::vector<Note>& notes) {
    std::vector<std::string> textes;
    for (const auto& n : notes) textes.push_back(n.texte);
    return textes;
  }

  DossierTemporaire d;
  soutien::PortLLMScripte llm;
  kernel::ContexteOutil contexte;
  Mesures mesures;
  // Must be declared after llm, contexte and mesures: members are built in declaration order, and
  // guide is built from these three. The tests change contexte and read mesures afterwards,
  // counting on guide sharing them.
  Guide guide{llm, contexte, mesures};
  std::vector<std::string> avances;
};

TEST_F(LectureDesFichiers, fichiers_courts_entiers_passages_lus_et_fichiers_illisibles_ecartes) {
  const auto fichiers = dossier_de_bonne_et_mauvaise_foi();
  ASSERT_EQ(fichiers.size(), 7u);
  std::vector<std::string> cas_vus;
  // Records what it is asked and returns fixed questions, so the test can check both how often it
  // is called and the text it receives.
  const Questionner questionner = [&](const std::string& cas) {
    cas_vus.push_back(cas);
    return std::vector<std::string>{"Quel est le délai d'exécution ?", "Quel est le montant du lot ?"};
  };
  const std::string demande = "Fais un rapport sur les menuiseries.";
  const Lecture lecture = lire(guide, demande, *genre_de("report"), fichiers, questionner);

  EXPECT_EQ(lecture.questions, (std::vector<std::string>{"Quel est le délai d'exécution ?", "Quel est le montant du lot ?"}));
  ASSERT_EQ(cas_vus.size(), 1u);
  // The questions are drawn from the short files alone, one line per file headed by its name, in
  // inventory order. The notes are ordered differently: there note.docx comes first, having fewer
  // sentences. The table and the unreadable files appear in neither.
  EXPECT_EQ(cas_vus[0],
            "(message.eml) " + std::string() +
                commun::joindre(toutes_les_phrases(plages((d / "message.eml").string())), " ") + "\n(note.docx) " +
                "Objet : reprise des menuiseries. Le délai de garantie court jusqu'en 2027. Merci de votre retour.");

  // The short files first, whole, the one with fewer sentences first; then
  // the report's chosen sentences; numbered from 1.
  const auto textes = textes_de(lecture.notes);
  std::vector<std::string> attendues{"Objet : reprise des menuiseries.", "Le délai de garantie court jusqu'en 2027.",
                                     "Merci de votre retour."};
  const auto eml = toutes_les_phrases(plages((d / "message.eml").string()));
  // Guards the expected order: it rests on the e-mail having more than the three sentences of
  // note.docx, and its headers are what bring it there.
  ASSERT_GT(eml.size(), 3u) << "le courriel, avec ses en-têtes, a plus de phrases que la note";
  attendues.insert(attendues.end(), eml.begin(), eml.end());
  attendues.push_back("Le délai d'exécution est fixé à 14 semaines.");
  attendues.push_back("Le montant du lot est de 18 400 €.");
  EXPECT_EQ(textes, attendues);
  for (std::size_t i = 0; i < lecture.notes.size(); ++i) EXPECT_EQ(lecture.notes[i].numero, static_cast<std::int64_t>(i) + 1);
  const auto& delai = lecture.notes[lecture.notes.size() - 2];
  EXPECT_EQ(delai.fichier, "rapport.pdf");
  ASSERT_TRUE(delai.page);
  // A note cites the page where its passage starts. The deadline stands on page 9, but its passage
  // may have begun earlier, so only an upper bound can be checked.
  EXPECT_LE(*delai.page, 9);
  EXPECT_FALSE(lecture.notes.front().page);

  // One reading step per passage of the report, the only long file.
  const auto passages = plages((d / "rapport.pdf").string());
  ASSERT_GE(passages.size(), 2u);
  // The model is called once per passage of the report and not at all for the short files, whose
  // sentences are copied directly into the notes.
  ASSERT_EQ(mesures.pas.size(), passages.size());
  for (const auto& p : mesures.pas) EXPECT_EQ(p.nom, "lecture");
  EXPECT_EQ(avances.front(), "lecture 1 sur " + std::to_string(passages.size()));
  const auto requete = llm.requetes().front();
  EXPECT_EQ(requete.systeme.rfind(std::string(CONSIGNE_LECTURE) + "\n\n", 0), 0u);
  EXPECT_TRUE(requete.messages.at(0).texte.starts_with(
      "Request:\n" + demande + "\nDocument to make: a report or study\n\nPassage of rapport.pdf, from page "))
      << requete.messages.at(0).texte;
  // Without page images, the schema offers no figures field, so the model is not asked for facts
  // it could not see. The cap of eight sentences is the one faits_lus applies to the answer.
  const auto& schema = *requete.format_json;
  EXPECT_EQ(schema.at("required"), JsonOrdonne::array({"sentences"}));
  EXPECT_FALSE(schema.at("properties").contains("figures"));
  EXPECT_EQ(schema.at("properties").at("sentences").at("maxItems"), 8);
}

TEST_F(LectureDesFichiers, sans_formes_pas_de_question_et_un_arret_laisse_les_fichiers_courts) {
  const auto fichiers = dossier_de_bonne_et_mauvaise_foi();
  bool questionne = false;
  // Returns something when called, so that an unwanted call would show both in the flag and in the
  // questions of the reading.
  const Questionner questionner = [&](const std::string&) {
    questionne = true;
    return std::vector<std::string>{"?"};
  };
  const Lecture prose = lire(guide, "Écris le chapitre 3.", *genre_de("prose"), fichiers, questionner);
  EXPECT_FALSE(questionne);
  EXPECT_TRUE(prose.questions.empty());
  EXPECT_FALSE(mesures.pas.empty());

  const std::size_t appels = llm.nombre_d_appels();
  // The stop is raised between two readings with the same guide. The second one must make no model
  // call, yet still return the notes of the short files, which need none.
  contexte.arret.lever();
  const Lecture arretee = lire(guide, "Fais un rapport.", *genre_de("report"), fichiers, questionner);
  EXPECT_EQ(llm.nombre_d_appels(), appels);
  for (const auto& n : arretee.notes) EXPECT_NE(n.fichier, "rapport.pdf");
  EXPECT_EQ(arretee.notes.size(), 3 + toutes_les_phrases(plages((d / "message.eml").string())).size());
}

TEST_F(LectureDesFichiers, les_pages_de_figures_sont_montrees_deux_par_passage_dix_en_tout) {
  std::vector<tests::PageDEssai> pages;
  // The page number is captured by value because the drawing function runs only once the loop is
  // over, when the PDF is made; a reference would then point to a dead variable.
  for (int p = 1; p <= 20; ++p)
    pages.push_back({[p](cairo_t* cr) {
      // Sixteen bars of different height and colour make the page count as a figure page. The
      // colour component reaches 0.05 × 15 = 0.75 at most, within the 0 to 1 range of cairo.
      for (int i = 0; i < 16; ++i) {
        cairo_set_source_rgb(cr, 0.05 * i, 0.3, 0.6);
        cairo_rectangle(cr, 60 + 25 * i, 600, 12, 40 + 5 * i);
        cairo_fill(cr);
      }
      // p * 30 + l is unique because l stays under 30, so no line looks repeated. With 24 lines
      // per page the text comes to more than 25 000 characters, enough for at least six passages.
      for (int l = 0; l < 24; ++l)
        tests::ecrire_texte(cr, 50, 60 + 20 * l,
                            "Mesure " + mot_de(p * 30 + l) + " des coûts du chantier, relevée sur la période.", 9);
    }});
  ecrire_fichier(d / "graphiques.pdf", tests::pdf_d_essai(pages));
  // Set after guide was built, and it must still be seen: this flag is what makes the reading
  // attach page images.
  contexte.voit_les_images = true;
  const Lecture lecture = lire(guide, "Rapport des coûts", *genre_de("report"), {(d / "graphiques.pdf").string()}, {});

  std::size_t images = 0;
  const auto requetes = llm.requetes();
  for (const auto& r : requetes) {
    const auto& message = r.messages.at(0);
    EXPECT_LE(message.images.size(), VUES_PAR_PLAGE);
    images += message.images.size();
    // Once the ten images are used up, the later passages are read as text only, with neither the
    // image instruction nor the figures field.
    if (message.images.empty()) continue;
    EXPECT_TRUE(r.systeme.starts_with(std::string(CONSIGNE_LECTURE) + std::string(LECTURE_VUE)));
    EXPECT_NE(message.texte.find("\nImages: graphiques.pdf, page "), std::string::npos);
    EXPECT_TRUE(r.format_json->at("properties").contains("figures"));
  }
  EXPECT_EQ(images, VUES_MAX);
  // Two images per passage spend the ten on five passages, so more than five requests are needed
  // to see a reading without images. That is why the first step is named vision and the last one
  // lecture.
  ASSERT_GT(requetes.size(), 5u);
  EXPECT_EQ(mesures.pas.front().nom, "vision");
  EXPECT_EQ(mesures.pas.back().nom, "lecture");
  // The drawn sentences hold neither a deadline nor an amount, so the scripted model chooses none
  // of them, and the count rests on the figure facts. Five passages with images give at least
  // five.
  std::size_t figures = 0;
  for (const auto& n : lecture.notes)
    if (n.texte == "Le graphique donne 42 % de hausse des coûts en 2024.") {
      ++figures;
      EXPECT_EQ(n.fichier, "graphiques.pdf");
      EXPECT_TRUE(n.page);
    }
  EXPECT_GE(figures, 5u);
}

TEST(ChiffresDesPdf, les_tableaux_a_deux_annees_donnent_des_notes_de_leur_page) {
  DossierTemporaire d;
  // Numbers are aligned on their right edge, at 430 and 530, as in printed accounts. The years use
  // the same edges, which puts each of them over its column; the header row has no label to draw.
  const auto ligne = [](cairo_t* cr, double y, const std::string& libelle, const std::string& a,
                        const std::string& b) {
    if (!libelle.empty()) tests::ecrire_texte(cr, 72, y, libelle, 10);
    tests::ecrire_texte_a_droite(cr, 430, y, a, 10);
    tests::ecrire_texte_a_droite(cr, 530, y, b, 10);
  };
  ecrire_fichier(d / "releve.pdf",
                 tests::pdf_d_essai({{tests::texte_de_page({"Rapport de gestion"})}, {[&](cairo_t* cr) {
                                       ligne(cr, 80, "", "2024", "2023");
                                       ligne(cr, 96, "Achats de marchandises", "812 400", "760 100");
                                       ligne(cr, 112, "Impôts et taxes", "35 120", "30 000");
                                       ligne(cr, 128, "TOTAL DES CHARGES", "1 482 300", "1 377 950");
                                     }}}));
  // A file with a PDF signature but no valid content must give nothing and not prevent the next
  // one from being read. The Markdown file holds two years but is not a PDF, so it gives no note.
  ecrire_fichier(d / "abime.pdf", "%PDF-1.4 pas un vrai fichier");
  ecrire_fichier(d / "note.md", "2024 2023");
  const auto notes = chiffres_des_pdf(
      {(d / "note.md").string(), (d / "abime.pdf").string(), (d / "releve.pdf").string()}, langues::Langue::FR);
  // One note per row of figures; the row of years gives none but names the columns in the three
  // others, which is why each text must hold 2024. The page is 2, as page 1 has only a title.
  ASSERT_EQ(notes.size(), 3u);
  for (const auto& n : notes) {
    EXPECT_EQ(n.fichier, "releve.pdf");
    EXPECT_EQ(n.page, 2);
    EXPECT_NE(n.texte.find("2024"), std::string::npos) << n.texte;
  }
  // The total is the last row on the page but the first note, so the notes are not simply in page
  // order.
  EXPECT_NE(notes.front().texte.find("TOTAL DES CHARGES"), std::string::npos) << notes.front().texte;
}

}  // namespace
}  // namespace orvalin::guided
