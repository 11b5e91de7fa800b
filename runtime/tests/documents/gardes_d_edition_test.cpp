/*
 * Pins down which edits to a list of document blocks go through and the exact French sentence
 * returned when one does not. Each case applies one block action or one source edit to a small
 * document, then compares the resulting blocks or the whole refusal text. The helpers are tried on
 * their own first (preview, rank check, heading chains, empty sections), then the guards that
 * compare the document before and after. Many cases share one ten-block report, so changing it
 * shifts the indexes, previews and character counts they expect.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/application/gardes_d_edition.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/traduction.hpp"

namespace {

using namespace orvalin::documents::domain;
using orvalin::documents::application::apercu;
using orvalin::documents::application::changer_un_bloc;
using orvalin::documents::application::Compteur;
using orvalin::documents::application::contenu_deplace;
using orvalin::documents::application::ligne_du_remplacement;
using orvalin::documents::application::occurrences;
using orvalin::documents::application::rang;
using orvalin::documents::application::rattachements;
using orvalin::documents::application::refus_apres_le_changement;
using orvalin::documents::application::refus_de_la_source;
using orvalin::documents::application::sections_vides;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Paragraphe para(std::string texte) { return Paragraphe{std::move(texte)}; }
// Level 1, the default, is a chapter; the cases pass 2 for a point inside it and 3 for a level
// below that.
Titre titre(std::string texte, int niveau = 1) { return Titre{std::move(texte), niveau}; }

// As the tool counts: every text of the block, empty fields joined too.
const Compteur compter = orvalin::documents::application::caracteres_ecrits;

// Two chapters around one with two points, and annexes of two paragraphs.
std::vector<Bloc> rapport() {
  // The numbers on the right are the block indexes that the cases pass and the refusals quote.
  // Blocks 4 and 6 are each the only content of their point, so removing one empties a section; 8
  // and 9 share a chapter, so either can go alone.
  return {titre("Contexte"),                   // 0
          para("Le chantier commence lundi."),  // 1
          titre("Planning"),                   // 2
          titre("Gros œuvre", 2),              // 3
          para("Fondations en mars."),          // 4
          titre("Second œuvre", 2),            // 5
          para("Cloisons en mai."),             // 6
          titre("Annexes"),                    // 7
          para("Plans joints."),                // 8
          para("Photos jointes.")};             // 9
}

// Works on its own copy, so the caller's list stays whole. rang must be below the size, since
// erasing at end() is undefined; inside this body the name hides the rang function imported above.
std::vector<Bloc> sans(std::vector<Bloc> blocs, std::size_t rang) {
  blocs.erase(blocs.begin() + static_cast<std::ptrdiff_t>(rang));
  return blocs;
}

// --- Preview, rank, attachments, empty sections ----------------------------------

TEST(Apercu, prend_le_premier_texte_du_bloc_blancs_resserres_et_coupe_a_80) {
  Tableau tableau;
  tableau.colonnes = {"Lot", "Montant"};
  // The row is there to show that a table is previewed by its column names alone: "Lot | Montant"
  // is expected, with no trace of "A" or "1".
  tableau.lignes = {{"A", "1"}};
  Liste liste;
  liste.elements = {"béton", "acier"};
  Champs champs;
  champs.paires = {{"Maître d'ouvrage", "Ville"}, {"Lot", "2"}};
  Image image;
  image.chemin = "/d/photo.png";
  // The caption wins over the path, and its line feed and two spaces shrink to one space, giving
  // "Façade nord".
  image.legende = "Façade\n  nord";
  Encadre encadre;
  // A box that has a title but no text is expected to give an empty preview, so the title does not
  // count.
  encadre.titre = "À retenir";
  // 100 characters against a limit of 80: the cut text is exactly 80 long, with no ellipsis added.
  const std::string long_texte(100, 'x');
  const std::vector<std::pair<Bloc, std::string>> cas{
      {para("  Un   texte\tsur\ndeux lignes "), "Un texte sur deux lignes"},
      {para(long_texte), std::string(80, 'x')},
      {image, "Façade nord"},
      {tableau, "Lot | Montant"},
      {liste, "béton ; acier"},
      {champs, "Maître d'ouvrage : Ville ; Lot : 2"},
      {encadre, ""},
      {SautDePage{}, ""},
  };
  // The block's kind is printed on failure, because the loop gives no other hint of which row
  // broke.
  for (const auto& [bloc, attendu] : cas) EXPECT_EQ(apercu(bloc), attendu) << genre_de(bloc);
}

TEST(Rang, donne_l_index_dans_les_bornes_sinon_le_dernier_rang_permis) {
  // The second argument is how many ranks are allowed, not the last one: with 3, ranks 0 to 2
  // pass.
  EXPECT_EQ(*rang(0, 3), 0u);
  EXPECT_EQ(*rang(2, 3), 2u);
  // One past the end, far past it and no index at all get the same refusal, whose upper bound is 3
  // - 1 = 2.
  for (const auto index : {std::optional<std::int64_t>(3), std::optional<std::int64_t>(99), std::optional<std::int64_t>()})
    EXPECT_EQ(rang(index, 3).erreur(), "index attendu entre 0 et 2");
}

TEST(Rattachements, donnent_les_titres_du_chapitre_au_point_le_plus_proche) {
  const auto chaines = rattachements({para("avant"), titre("A"), titre("A.1", 2), titre("A.1.a", 3), para("x"),
                                      titre("A.2", 2), para("y"), titre("B"), para("z")});
  using V = std::vector<std::size_t>;
  // One chain per block, outermost heading first, and a heading leaves itself out of its own:
  // A.1.a at 3 gives {1, 2}. A.2 at 5 has level 2, so it closes A.1 and A.1.a, and the paragraph
  // at 6 gives {1, 5}. B at 7 closes everything before it and starts again from an empty chain.
  EXPECT_THAT(chaines, ElementsAre(V{}, V{}, V{1}, V{1, 2}, V{1, 2, 3}, V{1}, V{1, 5}, V{}, V{7}));
}

TEST(SectionsVides, sont_les_titres_suivis_d_un_titre_de_meme_rang_ou_plus_haut_ou_en_fin) {
  // A heading followed by a deeper one is not empty, which spares A. A.2 is followed by B, of a
  // higher rank, and C ends the document, so those two come out in document order.
  EXPECT_THAT(sections_vides({titre("A"), titre("A.1", 2), para("x"), titre("A.2", 2), titre("B"), para("y"),
                              titre("C")}),
              ElementsAre("A.2", "C"));
  // The shared report starts without an empty section, so in the cases below one that appears
  // after an edit was caused by that edit.
  EXPECT_THAT(sections_vides(rapport()), ElementsAre());
}

// --- The block actions -----------------------------------------------------------

struct CasDeGarde {
  // Printed beside a failed expectation, to tell the rows of the table apart.
  std::string nom;
  std::vector<Bloc> blocs;
  std::string action;
  // nullopt stands for an argument left out; insert_block then adds at the end, while 0 means
  // before the first block.
  std::optional<std::int64_t> index;
  std::optional<Bloc> bloc;
  std::string refus;  // empty: accepted
};

TEST(ChangerUnBloc, refuse_ce_qui_perd_ou_deplace_du_contenu_avec_le_geste_a_faire) {
  auto chapitre_introduit = rapport();
  // Gives Planning a paragraph of its own, at index 3. Without it, Planning lowered to level 2
  // would be followed directly by "Gros œuvre" at level 2 and count as an empty section; with it,
  // the case reaches the refusal about moved content.
  chapitre_introduit.insert(chapitre_introduit.begin() + 3, Bloc(para("Trois phases.")));
  auto avec_une_section_deja_vide = rapport();
  // "Vide" lands just before Planning, both at level 1, so one section is empty before any edit.
  // Everything after it shifts by one: index 10 is "Photos jointes.", and removing it passes
  // because the empty section was already there.
  avec_une_section_deja_vide.insert(avec_une_section_deja_vide.begin() + 2, titre("Vide"));
  // Where a new chapter lands decides the refusal. Before the second paragraph of "Annexes" (9) it
  // takes part of the section, so content has moved. Before its only paragraph (8) it takes
  // everything and leaves "Annexes" empty. Before the chapter itself (7) the new heading is the
  // empty one. Past the end, insert_block still appends, whereas remove_block and replace_block
  // refuse index 10 in a list of ten.
  const std::vector<CasDeGarde> cas{
      {"chapitre suivi de son point", rapport(), "remove_block", 2, std::nullopt,
       "retirer le titre « Planning » laisserait ses points (« Gros œuvre »…) sans chapitre : refusé. Le chapitre et "
       "ses points restent."},
      {"titre suivi d'un paragraphe", rapport(), "remove_block", 0, std::nullopt, ""},
      {"seul bloc d'une section", rapport(), "remove_block", 6, std::nullopt,
       "remove_block laisserait vide la section « Second œuvre » (son titre suivi directement d'un titre de même "
       "niveau ou plus haut) : refusé. Un sous-titre garde son niveau ; le document reste tel quel."},
      {"section déjà vide ailleurs", avec_une_section_deja_vide, "remove_block", 10, std::nullopt, ""},
      {"titre inséré en fin", rapport(), "insert_block", std::nullopt, titre("Conclusion"), ""},
      {"titre inséré au-delà de la fin", rapport(), "insert_block", 99, titre("Conclusion"), ""},
      {"titre inséré avant le dernier paragraphe", rapport(), "insert_block", 9, titre("Conclusion"),
       "insert_block rangerait sous un autre titre le contenu de la section « Annexes » : refusé. Un titre se place "
       "avant un titre de même niveau ou en fin de document, et un sous-titre garde son niveau ; pour un nouveau "
       "chapitre, insère-le en fin de document puis son contenu après lui."},
      {"titre inséré avant le seul paragraphe", sans(rapport(), 9), "insert_block", 8, titre("Conclusion"),
       "insert_block laisserait vide la section « Annexes » (son titre suivi directement d'un titre de même niveau "
       "ou plus haut) : refusé. Un sous-titre garde son niveau ; le document reste tel quel."},
      {"titre inséré avant un chapitre", rapport(), "insert_block", 7, titre("Budget"),
       "insert_block laisserait vide la section « Budget » (son titre suivi directement d'un titre de même niveau "
       "ou plus haut) : refusé. Un sous-titre garde son niveau ; le document reste tel quel."},
      {"point monté en chapitre", rapport(), "replace_block", 5, titre("Second œuvre", 1),
       "replace_block monterait le sous-titre « Second œuvre » d'un niveau : refusé, un point garde son niveau dans "
       "son chapitre (le renommer au même niveau reste permis). Pour un nouveau chapitre, insère-le en fin de "
       "document puis son contenu après lui."},
      {"point renommé à son niveau", rapport(), "replace_block", 3, titre("Structure", 2), ""},
      {"paragraphe écrasé par un titre", rapport(), "replace_block", 4, titre("Fondations"),
       "replace_block écraserait le bloc 4 (paragraph, 19 caractères : « Fondations en mars. ») par un titre : "
       "refusé, un contenu ne se remplace pas par un titre. Pour ouvrir une section ici, insert_block avec index 4 "
       "(le titre se place avant ce bloc) ; pour retirer ce bloc, remove_block ; pour renommer une section, "
       "replace_block sur son titre."},
      {"titre à contenu remplacé par un paragraphe", rapport(), "replace_block", 3, para("Les fondations."),
       "replace_block rangerait sous un autre titre le contenu de la section « Gros œuvre » : refusé. Un titre se "
       "place avant un titre de même niveau ou en fin de document, et un sous-titre garde son niveau ; pour un "
       "nouveau chapitre, insère-le en fin de document puis son contenu après lui."},
      {"chapitre à points rétrogradé", chapitre_introduit, "replace_block", 2, titre("Planning", 2),
       "replace_block rangerait sous un autre titre le contenu de la section « Gros œuvre » : refusé. Un titre se "
       "place avant un titre de même niveau ou en fin de document, et un sous-titre garde son niveau ; pour un "
       "nouveau chapitre, insère-le en fin de document puis son contenu après lui."},
      {"chapitre sans point rétrogradé", rapport(), "replace_block", 7, titre("Annexes", 2), ""},
      {"remplacement au-delà de la fin", rapport(), "replace_block", 10, para("x"), "index attendu entre 0 et 9"},
      {"retrait au-delà de la fin", rapport(), "remove_block", 10, std::nullopt, "index attendu entre 0 et 9"},
      {"dernier bloc retiré", {para("Seul.")}, "remove_block", 0, std::nullopt,
       "un document garde au moins un bloc."},
      {"insertion sans bloc", rapport(), "insert_block", 0, std::nullopt, "insert_block exige block."},
      {"remplacement sans bloc", rapport(), "replace_block", 0, std::nullopt, "replace_block exige block."},
  };
  for (const auto& c : cas) {
    // The counting function is an argument, so the length quoted in a refusal is whatever it
    // returns: 19 for "Fondations en mars.".
    const auto resultat = changer_un_bloc(c.blocs, c.action, c.index, c.bloc, compter);
    if (c.refus.empty())
      EXPECT_TRUE(resultat.ok()) << c.nom << " : " << resultat.erreur();
    else
      EXPECT_EQ(resultat ? std::string("accepté") : resultat.erreur(), c.refus) << c.nom;
  }
}

TEST(ChangerUnBloc, applique_le_changement_accepte_a_la_bonne_place) {
  // A removal carries no note, unlike the replacement tested further down.
  const auto retire = changer_un_bloc(rapport(), "remove_block", 0, std::nullopt, compter);
  EXPECT_EQ(retire->blocs, sans(rapport(), 0));
  EXPECT_FALSE(retire->note);

  // The index is far past the end, so the heading is appended: ten blocks become eleven and the
  // new one is last.
  const auto insere = changer_un_bloc(rapport(), "insert_block", 99, titre("Conclusion"), compter);
  ASSERT_TRUE(insere.ok());
  EXPECT_EQ(insere->blocs.size(), 11u);
  EXPECT_EQ(insere->blocs.back(), Bloc(titre("Conclusion")));

  // Insertion is before the given index: the new paragraph takes rank 1 and the former block 1
  // moves to 2.
  const auto devant = changer_un_bloc(rapport(), "insert_block", 1, para("Rappel du marché."), compter);
  ASSERT_TRUE(devant.ok());
  EXPECT_EQ(devant->blocs[1], Bloc(para("Rappel du marché.")));
  EXPECT_EQ(devant->blocs[2], rapport()[1]);
}

TEST(ChangerUnBloc, un_remplacement_note_le_bloc_remplace_pour_le_rapport) {
  // The level stays 2, so the rename is accepted. "Gros œuvre" counts for ten characters, œ being
  // one.
  const auto renomme = changer_un_bloc(rapport(), "replace_block", 3, titre("Structure", 2), compter);
  ASSERT_TRUE(renomme.ok());
  EXPECT_EQ(renomme->blocs[3], Bloc(titre("Structure", 2)));
  // The heading's text and its empty reminder, one line feed between them.
  EXPECT_EQ(renomme->note, "Remplacé : bloc 3 (heading, 11 caractères : « Gros œuvre »). Si ce n'était pas voulu, "
                           "remets-le avec insert_block.");
}

TEST(ChangerUnBloc, une_case_ou_une_fin_de_grille_seule_ne_laisse_pas_de_grille_boiteuse) {
  // A well-formed grid: a Case with values opens it, a bare Case separates, FinDeGrille closes.
  // Each edit below breaks it once: a bare Case before the opening one, a second end mark, the end
  // mark removed, or the separating Case replaced by text.
  const std::vector<Bloc> grille{para("Avant."), Case{{3, 2}}, para("Gauche."), Case{}, para("Droite."),
                                 FinDeGrille{}};
  // If the starting grid were already malformed, the refusals below would say nothing about the
  // edits.
  ASSERT_TRUE(grilles_bien_formees(grille).ok());
  for (const auto& [action, index, bloc] : std::vector<std::tuple<std::string, std::int64_t, std::optional<Bloc>>>{
           {"insert_block", 1, Bloc(Case{})},
           {"insert_block", 6, Bloc(FinDeGrille{})},
           {"remove_block", 5, std::nullopt},
           {"replace_block", 3, Bloc(para("Plus de case."))}}) {
    const auto resultat = changer_un_bloc(grille, action, index, bloc, compter);
    ASSERT_FALSE(resultat.ok()) << action << " " << index;
    // Replays the edit by hand so that the expected text comes from grilles_bien_formees itself:
    // the refusal must be that rule's own sentence, word for word.
    auto apres = grille;
    // Index 6 equals the size here, so begin() + 6 is end(), a valid place to insert.
    if (action == "insert_block") apres.insert(apres.begin() + index, *bloc);
    if (action == "remove_block") apres.erase(apres.begin() + index);
    if (action == "replace_block") apres[static_cast<std::size_t>(index)] = *bloc;
    EXPECT_EQ(resultat.erreur(), grilles_bien_formees(apres).erreur().texte);
  }
}

TEST(ContenuDeplace, un_titre_insere_devant_un_contenu_sans_titre_le_range_sous_lui) {
  const std::vector<Bloc> avant{para("Introduction  sans titre."), titre("Suite"), para("x")};
  auto apres = avant;
  apres.insert(apres.begin(), Bloc(titre("Préambule")));
  // The paragraph had no heading above it and now has one, which counts as moved. There is no
  // former section to name, so the answer is the paragraph's preview, its double space reduced to
  // one. The third argument is the rank touched; the last is true for this insertion and false for
  // the replacement below.
  EXPECT_EQ(contenu_deplace(avant, apres, 0, true), "Introduction sans titre.");
  auto renomme = avant;
  renomme[1] = titre("Et la suite");
  // Renaming at the same level leaves the paragraph at 2 under the heading at 1, so nothing has
  // moved.
  EXPECT_EQ(contenu_deplace(avant, renomme, 1, false), std::nullopt);
}

TEST(RefusApresLeChangement, une_mise_en_page_seule_passe) {
  // Both sides hold the same blocks, as when only the style changes, so there is nothing to
  // refuse.
  EXPECT_EQ(refus_apres_le_changement(rapport(), rapport(), "set_style"), std::nullopt);
}

// --- A source edit ---------------------------------------------------------------

TEST(RefusDeLaSource, refuse_une_section_videe_puis_un_contenu_range_ailleurs) {
  // Only the lists before and after are given, with no action or index, so the guard has to find
  // the loss by comparing them. Its sentences name edit and differ from those of the block
  // actions.
  EXPECT_EQ(refus_de_la_source(rapport(), sans(rapport(), 6)),
            "edit laisserait vide la section « Second œuvre » (son titre suivi directement d'un titre de même niveau "
            "ou plus haut, ou en fin de document) : refusé. Retire la section entière (titre compris) ou garde-lui un "
            "contenu ; le document reste tel quel.");
  auto chapitre_insere = rapport();
  // At index 9 the new chapter takes "Photos jointes." while "Plans joints." stays, so "Annexes"
  // is not empty and the refusal about moved content is the one returned.
  chapitre_insere.insert(chapitre_insere.begin() + 9, Bloc(titre("Photos")));
  EXPECT_EQ(refus_de_la_source(rapport(), chapitre_insere),
            "edit rangerait sous un autre titre le contenu de la section « Annexes » : refusé. Un titre ajouté ou monté "
            "d'un niveau prend les blocs qui le suivent ; place-le avant un titre de même niveau, ou déplace aussi les "
            "lignes voulues. Le document reste tel quel.");
  auto sans_annexes = rapport();
  // Dropping the heading along with both its paragraphs passes: no section is left empty and no
  // remaining block changes heading.
  sans_annexes.erase(sans_annexes.begin() + 7, sans_annexes.end());
  EXPECT_EQ(refus_de_la_source(rapport(), sans_annexes), std::nullopt);
}

TEST(LigneDuRemplacement, compte_les_occurrences_et_les_blocs_retires) {
  EXPECT_EQ(ligne_du_remplacement(3, {}, compter), "Remplacé : 3 occurrence(s).");
  // The count uses the text as written, three spaces included: 15 for the first block plus 7 for
  // the second makes 22. The preview does collapse the spaces, and only the first block is quoted.
  EXPECT_EQ(ligne_du_remplacement(1, {para("Plans   joints."), para("Photos.")}, compter),
            "Remplacé : 1 occurrence(s). Retiré : 2 bloc(s), 22 caractères (« Plans joints. »…) ; si ce n'était pas "
            "voulu, remets-les par edit.");
}

TEST(Occurrences, se_comptent_sans_chevauchement) {
  // The search resumes after a whole match: "aa" is found at 0 and the single letter left over
  // cannot make another.
  EXPECT_EQ(occurrences("aaa", "aa"), 1u);
  EXPECT_EQ(occurrences("abab ab", "ab"), 3u);
  EXPECT_EQ(occurrences("abc", "x"), 0u);
}

}  // namespace
