// The blocks built by code from the model's choices: every date, value and
// label read back in the chosen note, every block accepted by the document
// schema as create_document receives it, and loose or hostile choices giving
// nothing or the fallback, never an exception.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "guided/guided.hpp"

namespace orvalin::guided::essais_formes {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using langues::Langue;
using std::chrono::year;
using std::chrono::year_month_day;

// A note record as the pipeline holds it: more fields than this module reads.
struct Note {
  // The number by which a choice points to its note; it need not follow the note's place in the
  // list.
  std::int64_t numero = 0;
  std::string texte;
  // Read back after filtering, to show that the caller's own record type is returned with its
  // other fields intact.
  std::string fichier;
};

Json j(std::string_view texte) { return Json::parse(texte); }

// Every block returned must go straight into create_document.
void accepte_par_le_schema(const JsonOrdonne& bloc) {
  // The ordered block is first copied into the plain Json type. A refusal is reported with the
  // schema's error and the block itself, and it does not stop the test, so the checks that follow
  // still run.
  const auto lu = documents::bloc_depuis(Json(bloc));
  EXPECT_TRUE(lu.ok()) << (lu.ok() ? "" : lu.erreur().texte) << "\n" << bloc.dump();
}

// Collects one text field from each entry of a list in the block, in block order. A missing block
// gives an empty vector, so callers that index the result or call back() must first assert that
// the block exists.
std::vector<std::string> champs(const std::optional<JsonOrdonne>& bloc, const char* liste, const char* cle) {
  std::vector<std::string> valeurs;
  if (bloc)
    for (const auto& e : (*bloc)[liste]) valeurs.push_back(e[cle].get<std::string>());
  return valeurs;
}

// --- Full dates -----------------------------------------------------------------

struct CasDeDate {
  std::string texte;
  std::optional<year_month_day> date;
  // The date exactly as it stands in the text, line breaks included; left empty when no date is
  // expected.
  std::string ecrite;
};

class DateLue : public ::testing::TestWithParam<CasDeDate> {};

TEST_P(DateLue, lit_la_premiere_date_pleine) {
  const auto lue = date_lue(GetParam().texte);
  // This must stop the test on a mismatch, since the lines below dereference both optionals. When
  // both are empty there is nothing more to compare.
  ASSERT_EQ(lue.has_value(), GetParam().date.has_value()) << GetParam().texte;
  if (!lue) return;
  EXPECT_EQ(lue->date, *GetParam().date);
  EXPECT_EQ(lue->ecrite, GetParam().ecrite);
}

// No language is passed, so French and English months are read by the same call. A month placed
// before the day is not read, nor is a month or a year alone. A date that is part of a longer
// chain is refused too, as in "D-2025-03-18", where it continues a reference, or "3/12/2024/5",
// where another number follows.
INSTANTIATE_TEST_SUITE_P(
    Cas, DateLue,
    ::testing::Values(
        CasDeDate{"Signé le 1er mars 2024 à Lyon.", year{2024} / 3 / 1, "1er mars 2024"},
        CasDeDate{"Reçu le 3 janv. 2024 par courrier.", year{2024} / 1 / 3, "3 janv. 2024"},
        CasDeDate{"Signed on 5 March, 2024.", year{2024} / 3 / 5, "5 March, 2024"},
        CasDeDate{"Visite du 12/3/2024.", year{2024} / 3 / 12, "12/3/2024"},
        CasDeDate{"2024-03-12T10:00", year{2024} / 3 / 12, "2024-03-12"},
        CasDeDate{"Réception le 3 Août 2024", year{2024} / 8 / 3, "3 Août 2024"},
        CasDeDate{"On the 21st Sep 2023", year{2023} / 9 / 21, "21st Sep 2023"},
        // The first date of the text, not the earliest date.
        CasDeDate{"Réunion du 2024-05-02, après le 1er mars 2024.", year{2024} / 5 / 2, "2024-05-02"},
        CasDeDate{"Le 31/02/2024 n'existe pas ; le 01/03/2024 si.", year{2024} / 3 / 1, "01/03/2024"},
        CasDeDate{"12 lots 2024, livrés le 4 août 2024", year{2024} / 8 / 4, "4 août 2024"},
        // A date may start inside an impossible one.
        CasDeDate{"du 31/02/2024-05-06", year{2024} / 5 / 6, "2024-05-06"},
        CasDeDate{"le 3\n\n   septembre   2024", year{2024} / 9 / 3, "3\n\n   septembre   2024"},
        CasDeDate{"\xFF\xFE le 4 avril 2024", year{2024} / 4 / 4, "4 avril 2024"},
        CasDeDate{"March 5, 2024", std::nullopt, ""}, CasDeDate{"Pièce D-2025-0318", std::nullopt, ""},
        CasDeDate{"Pièce D-2025-03-18", std::nullopt, ""}, CasDeDate{"en mars 2024", std::nullopt, ""},
        CasDeDate{"l'exercice 2024", std::nullopt, ""}, CasDeDate{"le 29/02/2023", std::nullopt, ""},
        CasDeDate{"le 2025-13-01", std::nullopt, ""}, CasDeDate{"le 01/01/0000", std::nullopt, ""},
        CasDeDate{"3/12/2024/5", std::nullopt, ""}, CasDeDate{"", std::nullopt, ""}));

TEST(DatesDesDeuxLecteurs, garde_ce_que_les_dates_des_faits_ne_lisent_pas) {
  // A time stamp is a full date here, no date of a fact for the deadline rules.
  EXPECT_TRUE(date_lue("2024-03-12T10:00"));
  EXPECT_TRUE(dates_lues("2024-03-12T10:00", Langue::FR, 2024).empty());
}

TEST(DateLueBornee, un_mega_octet_sans_espace_ne_donne_rien) {
  const std::string bloc(1 << 20, '7');
  EXPECT_FALSE(date_lue(bloc));
  // The scan has to go through the whole megabyte to reach the date, and the letter touching its
  // first digit does not disqualify it.
  EXPECT_TRUE(date_lue(std::string(1 << 20, 'a') + "03/03/2024"));
}

TEST(NotesDatees, prend_tout_enregistrement_de_note_et_garde_l_ordre) {
  // The numbers 4, 7, 9, 2 are out of order on purpose: notes 4 and 9 must come back in list
  // order. Note 2 gives a month without a day, which is not a full date, and note 7 has an amount
  // but no date.
  const std::vector<Note> notes{{4, "Réunion le 2 mai 2024.", "a.pdf"},
                                {7, "Budget de 35 000 €.", "b.pdf"},
                                {9, "Visite le 12/03/2024.", "c.pdf"},
                                {2, "Courant mars 2024.", "d.pdf"}};
  const auto datees = notes_datees(notes);
  ASSERT_EQ(datees.size(), 2u);
  EXPECT_EQ(datees[0].numero, 4);
  EXPECT_EQ(datees[1].fichier, "c.pdf");
}

TEST(NotesChiffrees, garde_les_notes_aux_nombres_significatifs) {
  // A whole number as small as 42, a year and the parts of a date do not make a note count. The
  // decimal 12,4 does, although it is smaller than 42, and so do 1 250 300 and the ungrouped
  // 35000.
  const std::vector<VueDeNote> notes{{1, "La marge atteint 12,4 %."},  {2, "Une équipe de 42 compagnons."},
                                     {3, "Créée en 2024."},            {4, "Chiffre d'affaires : 1 250 300 €."},
                                     {5, "Visite le 12/03/2024."},     {6, "Carnet de 35000 € HT."}};
  std::vector<std::int64_t> numeros;
  for (const auto& n : notes_chiffrees(notes)) numeros.push_back(n.numero);
  EXPECT_EQ(numeros, (std::vector<std::int64_t>{1, 4, 6}));
}

// --- Hollow mentions ------------------------------------------------------------

struct CasCreux {
  std::string texte;
  Langue langue;
  bool creux;
};

class Creuse : public ::testing::TestWithParam<CasCreux> {};

TEST_P(Creuse, reconnait_les_mentions_creuses_et_les_restes) {
  EXPECT_EQ(creuse(GetParam().texte, GetParam().langue), GetParam().creux) << GetParam().texte;
}

// A placeholder is enough to make a longer text hollow, as in "Lot XXX" or "Le {x} du chantier".
// The look-alikes must stay out: the Roman numeral in "XXe", a ticked "[X]" and an empty text,
// which is not hollow by this rule.
INSTANTIATE_TEST_SUITE_P(
    Cas, Creuse,
    ::testing::Values(CasCreux{"Montant non communiqué", Langue::FR, true}, CasCreux{"Sans objet", Langue::FR, true},
                      CasCreux{"À définir", Langue::FR, true}, CasCreux{"N/A", Langue::FR, true},
                      CasCreux{"Délai : à préciser", Langue::FR, true}, CasCreux{"Lot XXX", Langue::FR, true},
                      CasCreux{"Le {x} du chantier", Langue::FR, true}, CasCreux{"[à compléter]", Langue::FR, true},
                      CasCreux{"[Nom du client]", Langue::FR, true}, CasCreux{"Signature : ______", Langue::FR, true},
                      CasCreux{"le XX/XX/XXXX", Langue::FR, true}, CasCreux{"TBD", Langue::FR, true},
                      CasCreux{"to be determined", Langue::EN, true}, CasCreux{"not available", Langue::EN, true},
                      CasCreux{"[insert date]", Langue::EN, true},
                      // The French patterns always apply; the English ones only to English.
                      CasCreux{"Non communiqué", Langue::EN, true}, CasCreux{"not available", Langue::FR, false},
                      CasCreux{"Rénovation de la toiture", Langue::FR, false},
                      CasCreux{"Chiffre d'affaires : 1 250 300 €", Langue::FR, false},
                      CasCreux{"Le XXe siècle", Langue::FR, false}, CasCreux{"Case [X] cochée", Langue::FR, false},
                      CasCreux{"Roof renovation", Langue::EN, false}, CasCreux{"", Langue::FR, false}));

TEST(Restes, le_motif_francais_rend_xxx_comme_correspondance_propre) {
  // The document checks drop a lone "XXX" when the document numbers in Roman
  // numerals: it must come back as a match of its own.
  const auto motif = langues::motif(Langue::FR, "documents.restes");
  // The pattern is looked up by key and may be missing, so its presence is asserted before it is
  // used.
  ASSERT_TRUE(motif);
  const std::string texte = "Voir le chapitre XXX du marché.";
  const auto c = motif->premiere(texte);
  ASSERT_TRUE(c);
  // The end offset is one past the match, so end minus start is its length. Both are byte offsets,
  // as substr needs. The match must be exactly the three letters, without the word before or the
  // space around them.
  EXPECT_EQ(texte.substr(c->debut, c->fin - c->debut), "XXX");
}

// The language is left to its default. A long run with no blank has to come back as ordinary text.
TEST(CreuseBornee, un_mega_octet_sans_espace_n_est_pas_creux) { EXPECT_FALSE(creuse(std::string(1 << 20, 'a'))); }

// --- Digit grouping -------------------------------------------------------------

struct CasDeGroupe {
  std::string valeur;
  Langue langue;
  std::string attendu;
};

class Groupe : public ::testing::TestWithParam<CasDeGroupe> {};

TEST_P(Groupe, separe_les_milliers_des_longs_nombres) {
  EXPECT_EQ(groupe(GetParam().valeur, GetParam().langue), GetParam().attendu);
}

// Grouping starts at five digits, so a four-digit year such as 2024 stays as it is. Digits are
// taken in threes from the right, 1250000 giving 1, 250 and 000, and text after the number is
// kept. Decimals are left alone: in "12345,678" the whole part alone is split. French uses a
// no-break space and English a comma.
INSTANTIATE_TEST_SUITE_P(Cas, Groupe,
                         ::testing::Values(CasDeGroupe{"35000", Langue::FR, "35\u00A0000"},
                                           CasDeGroupe{"35000", Langue::EN, "35,000"},
                                           CasDeGroupe{"2024", Langue::FR, "2024"},
                                           CasDeGroupe{"1250000 €", Langue::FR, "1\u00A0250\u00A0000 €"},
                                           CasDeGroupe{"12345,678", Langue::FR, "12\u00A0345,678"},
                                           CasDeGroupe{"0,123456", Langue::FR, "0,123456"},
                                           CasDeGroupe{"3.14159", Langue::EN, "3.14159"},
                                           CasDeGroupe{"12,4 %", Langue::FR, "12,4 %"},
                                           CasDeGroupe{"", Langue::FR, ""}));

// --- Timeline -------------------------------------------------------------------

// Ten dated notes, their dates out of order.
std::vector<VueDeNote> notes_de_chantier() {
  // Note 1 bears a June date and comes fifth in time, so an output left in note order would show
  // at once. The dates mix the slash, ISO and written forms, so that sorting them as text would
  // not work either.
  return {{1, "Le 12/06/2024, pose de la charpente du bâtiment B."},
          {2, "Le 3 janvier 2024, ouverture du chantier."},
          {3, "Le 15 février 2024, fin des terrassements."},
          {4, "Le 2 avril 2024, coulage des fondations."},
          {5, "Le 20/05/2024, élévation des murs."},
          {6, "Le 1er juillet 2024, mise hors d'eau."},
          {7, "Le 2024-08-19, début des travaux de plomberie."},
          {8, "Le 9 septembre 2024, pose des menuiseries."},
          {9, "Le 14 octobre 2024, réception des lots techniques."},
          {10, "Le 2 décembre 2024, réception des travaux."}};
}

// Both halves of a pair are Json and not a number and a string, so that the tests can also pass
// choices with a null, decimal, text or object in place of the note number.
Json choix_des(const std::vector<std::pair<Json, Json>>& paires) {
  Json choix = Json::array();
  for (const auto& [note, label] : paires) choix.push_back({{"note", note}, {"label", label}});
  return choix;
}

TEST(Frise, garde_les_huit_plus_anciens_dans_l_ordre_des_dates) {
  const auto notes = notes_de_chantier();
  Json choix = Json::array();
  // Choices are handed over in note order, so the order by date has to come from the code under
  // test.
  for (const auto& n : notes) choix.push_back({{"note", n.numero}, {"label", "Étape " + std::to_string(n.numero)}});
  const auto bloc = frise(notes, choix, Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ((*bloc)["type"], "timeline");
  EXPECT_EQ((*bloc)["caption"], "Chronologie");
  // Of ten events the eight earliest stay, and notes 9 and 10, dated 14 October and 2 December,
  // fall off the end. Sorting must come before the cut: cutting the choices first would keep notes
  // 1 to 8 by luck here but not in general. Each date keeps the form it has in its note.
  EXPECT_EQ(champs(bloc, "events", "date"),
            (std::vector<std::string>{"3 janvier 2024", "15 février 2024", "2 avril 2024", "20/05/2024", "12/06/2024",
                                      "1er juillet 2024", "2024-08-19", "9 septembre 2024"}));
  // The label has to travel with its date through the sort: note 2 is the earliest, so its label
  // comes first.
  EXPECT_EQ(champs(bloc, "events", "label")[0], "Étape 2");
}

TEST(Frise, deux_evenements_ne_font_pas_de_frise) {
  // Both choices are good and both notes are dated; what refuses the block is the count, since a
  // timeline needs at least three events.
  EXPECT_FALSE(frise(notes_de_chantier(), choix_des({{1, "Charpente"}, {2, "Ouverture"}}), Langue::FR));
}

TEST(Frise, saute_la_note_sans_date_pleine_et_lit_la_premiere_date_reelle) {
  // Note 1 has a month but no day and is skipped, which leaves just the three events required.
  // Note 2 opens with an impossible date, so its event takes the next one, 1 March, and falls
  // between January and April.
  const std::vector<VueDeNote> notes{{1, "Courant mars 2024, études de sol."},
                                     {2, "Le 31/02/2024 annoncé, le 01/03/2024 tenu : dépôt du permis."},
                                     {3, "Le 3 janvier 2024, ouverture du chantier."},
                                     {4, "Le 2 avril 2024, coulage des fondations."}};
  const auto bloc =
      frise(notes, choix_des({{1, "Études"}, {2, "Dépôt du permis"}, {3, "Ouverture"}, {4, "Fondations"}}), Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ(champs(bloc, "events", "date"), (std::vector<std::string>{"3 janvier 2024", "01/03/2024", "2 avril 2024"}));
  EXPECT_EQ(champs(bloc, "events", "label"), (std::vector<std::string>{"Ouverture", "Dépôt du permis", "Fondations"}));
}

TEST(Frise, une_date_coupee_par_des_sauts_de_ligne_tient_dans_le_schema) {
  // A PDF note breaks the date over lines: as matched, it exceeds the schema's 24 characters.
  const std::string coupee = "12\n\n     septembre     2024";
  // Guards the premise of the test: the string has 27 characters with its breaks and spaces. If it
  // fitted in 24, the checks below would prove nothing.
  ASSERT_GT(commun::longueur_utf8(coupee), 24u);
  const std::string reception = "Réception prononcée le " + coupee + " après levée des réserves.";
  const std::vector<VueDeNote> notes{{1, reception},
                                     {2, "Le 3 janvier 2024, ouverture du chantier."},
                                     {3, "Le 2 avril 2024, coulage des fondations."}};
  ASSERT_TRUE(date_lue(notes[0].texte));
  // The reader returns the date untouched; the blanks are folded later, when the timeline is
  // built. Folding them here would break callers that expect the matched text.
  EXPECT_EQ(date_lue(notes[0].texte)->ecrite, coupee);
  const auto bloc = frise(notes, choix_des({{1, "Réception"}, {2, "Ouverture"}, {3, "Fondations"}}), Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  // Each run of blanks becomes one space, which brings 27 characters down to 17. The event is last
  // because September follows the other two dates.
  EXPECT_EQ(champs(bloc, "events", "date").back(), "12 septembre 2024");
}

TEST(Frise, les_dates_egales_gardent_l_ordre_du_modele_et_une_note_sert_une_fois) {
  const std::vector<VueDeNote> notes{{1, "Le 3 mars 2024, visite A."},
                                     {2, "Le 03/03/2024, visite B."},
                                     {3, "Le 2024-03-03, visite C."},
                                     {4, "Le 1er mars 2024, visite D."}};
  // Notes 1, 2 and 3 bear the same day in three spellings, so the sort sees a tie and must be
  // stable: C, A, B is the order of the choices, not of the notes. The second choice of note 3 is
  // dropped, so its first label stands, and note 4, dated two days earlier, goes in front.
  const auto bloc = frise(notes, choix_des({{3, "Visite C"}, {1, "Visite A"}, {3, "Visite C bis"}, {2, "Visite B"}, {4, "Visite D"}}),
                          Langue::FR);
  ASSERT_TRUE(bloc);
  EXPECT_EQ(champs(bloc, "events", "label"),
            (std::vector<std::string>{"Visite D", "Visite C", "Visite A", "Visite B"}));
}

struct CasDeLibelle {
  std::string nom;
  // Raw Json, since a model may answer with null or an object where a text is expected.
  Json label;
};

class LibelleDeFrise : public ::testing::TestWithParam<CasDeLibelle> {};

// GoogleTest allows ASCII letters, digits and underscores in a test name, so other bytes become
// underscores. An accented letter in UTF-8 is two bytes and gives two: "91 caractères" at index 0
// becomes "91_caract__res_0". The index keeps names apart when two cases reduce to the same
// letters.
std::string nom_du_libelle(const ::testing::TestParamInfo<CasDeLibelle>& cas) {
  std::string nom;
  for (const char c : cas.param.nom) nom += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  return nom + "_" + std::to_string(cas.index);
}

TEST_P(LibelleDeFrise, un_libelle_qui_ne_tient_pas_devient_le_debut_de_la_note) {
  const std::string longue =
      "Le 3 janvier 2024, ouverture du chantier de la résidence Les Tilleuls en présence du maître d'ouvrage, "
      "de l'architecte et des entreprises.";
  const std::vector<VueDeNote> notes{{1, longue},
                                     {2, "Le 15 février 2024, fin des terrassements."},
                                     {3, "Le 2 avril 2024, coulage des fondations."}};
  // The first event alone carries the label under test. The other two are sound, so the block
  // reaches three events and the replacement can be seen, whatever that label is.
  const auto bloc =
      frise(notes, Json::array({{{"note", 1}, {"label", GetParam().label}}, {{"note", 2}, {"label", "Terrassements"}},
                                {{"note", 3}, {"label", "Fondations"}}}),
            Langue::FR);
  ASSERT_TRUE(bloc) << GetParam().nom;
  accepte_par_le_schema(*bloc);
  const std::string libelle = champs(bloc, "events", "label")[0];
  // The note is cut between words: the text up to "du" has 84 characters and the ellipsis makes
  // 85. The next word, with its space, would bring it to 91 before the ellipsis.
  EXPECT_EQ(libelle,
            "Le 3 janvier 2024, ouverture du chantier de la résidence Les Tilleuls en présence du…")
      << GetParam().nom;
  EXPECT_LE(commun::longueur_utf8(libelle), LIBELLE_FRISE);
  // A bad label is replaced for its own event and leaves its neighbours as they were chosen.
  EXPECT_EQ(champs(bloc, "events", "label")[1], "Terrassements");
}

// A label can fail by its length, its type, its emptiness or a placeholder, and also by its
// content: 45 000 € is a well-formed figure, but the note does not give it, so it may not appear
// in the timeline. None of these costs the event itself, since the date comes from the note.
INSTANTIATE_TEST_SUITE_P(
    Cas, LibelleDeFrise,
    ::testing::Values(CasDeLibelle{"91 caractères", std::string(91, 'o')}, CasDeLibelle{"creux", "À définir"},
                      CasDeLibelle{"reste à remplir", "Ouverture {x}"},
                      CasDeLibelle{"chiffre absent de la note", "Ouverture, acompte de 45 000 € versé"},
                      CasDeLibelle{"espaces", "   \n  "}, CasDeLibelle{"absent", nullptr},
                      CasDeLibelle{"objet", Json::object()}, CasDeLibelle{"un mégaoctet", std::string(1 << 20, 'a')}),
    nom_du_libelle);

TEST(Frise, le_debut_d_une_note_sans_espace_est_coupe_a_89_caracteres) {
  // With no blank to cut at, the start of the note is cut inside the run: 89 characters and the
  // ellipsis, 90 in all. The date stands at the very end, so it has to be found even though the
  // label shows none of it.
  const std::string sans_espace = std::string(1 << 20, 'x') + "03/03/2024";
  const std::vector<VueDeNote> notes{{1, sans_espace},
                                     {2, "Le 15 février 2024, fin des terrassements."},
                                     {3, "Le 2 avril 2024, coulage des fondations."}};
  const auto bloc = frise(notes, choix_des({{1, ""}, {2, "Terrassements"}, {3, "Fondations"}}), Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  // Index 1, because 3 March falls between 15 February and 2 April.
  EXPECT_EQ(champs(bloc, "events", "label")[1], std::string(89, 'x') + "…");
}

TEST(Frise, un_octet_egare_d_une_note_ne_passe_pas_dans_le_bloc) {
  // The schema takes the stray byte, but the document could not be written out as JSON.
  const std::vector<VueDeNote> notes{{1, "Le 3 janvier 2024, ouverture du chantier \xFF\xFE B."},
                                     {2, "Le 15 février 2024, fin des terrassements."},
                                     {3, "Le 2 avril 2024, coulage des fondations."}};
  // Two roads for a bad byte are tried at once: the blank label makes the code fall back to the
  // note's text with its two stray bytes, and the second label brings its own unfinished sequence.
  const auto bloc = frise(notes, choix_des({{1, "   "}, {2, "Terrassements \xC3"}, {3, "Fondations"}}), Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_NO_THROW((void)bloc->dump());
  // Each stray byte becomes one replacement character, so two bytes give two. The note is short
  // enough to be taken whole, without an ellipsis.
  EXPECT_EQ(champs(bloc, "events", "label")[0], "Le 3 janvier 2024, ouverture du chantier \uFFFD\uFFFD B.");
  EXPECT_EQ(champs(bloc, "events", "label")[1], "Terrassements \uFFFD");
  // The table builder needs the same repair in its headers and its cells, since either could make
  // the dump throw.
  const auto tableau = tableau_garde({"Lot", "Montant\xFF"}, {{"Gros \xFF", "1\xFE"}, {"Charpente", "2"}}, Langue::FR);
  ASSERT_TRUE(tableau);
  EXPECT_NO_THROW((void)tableau->dump());
}

TEST(Frise, des_choix_mal_formes_ne_donnent_rien) {
  const auto notes = notes_de_chantier();
  // A note number must be a JSON integer that exists in the notes: the text "3" is not converted,
  // 3.5 is not rounded, and 11 is one past the last note. With five choices refused, no event is
  // left.
  EXPECT_FALSE(frise(notes, choix_des({{"3", "A"}, {3.5, "B"}, {nullptr, "C"}, {Json::object(), "D"}, {11, "E"}}),
                     Langue::FR));
  // A single choice outside an array is refused as a whole, even though note 1 exists and is
  // dated. The next two checks do the same for null and for an array whose entries are not
  // objects.
  EXPECT_FALSE(frise(notes, j(R"({"note": 1, "label": "A"})"), Langue::FR));
  EXPECT_FALSE(frise(notes, Json(), Langue::FR));
  EXPECT_FALSE(frise(notes, j(R"([1, "deux", null, [3]])"), Langue::FR));
  EXPECT_FALSE(frise(std::vector<VueDeNote>{}, choix_des({{1, "A"}, {2, "B"}, {3, "C"}}), Langue::FR));
}

TEST(Frise, dix_mille_choix_donnent_une_frise_bornee) {
  const auto notes = notes_de_chantier();
  Json choix = Json::array();
  // The numbers run from 1 to 12, so 11 and 12 point to no note and the other ten come back
  // hundreds of times. Each label holds a placeholder, so the text shown must be taken from the
  // notes.
  for (int i = 0; i < 10'000; ++i) choix.push_back({{"note", 1 + i % 12}, {"label", "Étape {x}"}});
  const auto bloc = frise(notes, choix, Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  // Repeats do not use up places: ten distinct notes remain after them, and the cap brings these
  // down.
  EXPECT_EQ((*bloc)["events"].size(), FRISE_MAX);
  EXPECT_EQ(champs(bloc, "events", "label")[0], "Le 3 janvier 2024, ouverture du chantier.");
}

TEST(Frise, prend_les_enregistrements_de_note_et_ecrit_en_anglais) {
  // The fuller record is accepted directly, without first being turned into VueDeNote.
  const std::vector<Note> notes{{1, "On 3 January 2024, site opening.", "a.pdf"},
                                {2, "On 15 February 2024, earthworks completed.", "b.pdf"},
                                {3, "On 2 April 2024, foundations poured.", "c.pdf"}};
  const auto bloc = frise(notes, choix_des({{1, "Site opening"}, {2, "Earthworks"}, {3, "Foundations"}}), Langue::EN);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ((*bloc)["caption"], "Timeline");
}

// --- Key figures ----------------------------------------------------------------

std::vector<VueDeNote> notes_chiffrees_du_bilan() {
  // Notes 2, 3 and 7 write their amounts without grouping, so that any separator in the output was
  // added by the code. Note 4 is already grouped, which lets a case try the first part of a longer
  // number.
  return {{1, "La marge brute progresse à 12,4 % contre 10,1 % en 2022."},
          {2, "Le carnet de commandes atteint 35000 € HT au 31 décembre."},
          {3, "Le marché global s'élève à 1250000 € HT."},
          {4, "Le chiffre d'affaires atteint 1 250 300 € en 2023."},
          {5, "Le taux de fréquence des accidents est de 8,2 sur l'année."},
          {6, "Les effectifs progressent de 3,5 % sur l'exercice."},
          {7, "Le lot de serrurerie représente 125000 € HT."}};
}

// A null comparison leaves the key out altogether, so most cases exercise a choice that has no
// such field.
Json chiffre(Json note, Json valeur, Json libelle, Json comparaison = nullptr) {
  Json c = {{"note", std::move(note)}, {"value", std::move(valeur)}, {"label", std::move(libelle)}};
  if (!comparaison.is_null()) c["comparison"] = std::move(comparaison);
  return c;
}

struct CasDeChiffre {
  std::string nom;
  // Raw Json, because one case is not an object at all and others give the note as text, null or
  // an object.
  Json choix;
  std::optional<std::string> montre;  // the value shown, none when refused
};

class ChiffreCle : public ::testing::TestWithParam<CasDeChiffre> {};

TEST_P(ChiffreCle, ne_garde_que_ce_que_la_note_donne) {
  // Two figures always kept, so the band stands and shows whether the third passed.
  const Json choix = Json::array({chiffre(5, "8,2", "Taux de fréquence"), chiffre(6, "3,5 %", "Effectifs"),
                                  GetParam().choix});
  // No language is passed here, so the grouped values expected below follow the default, which
  // uses the French separator.
  const auto bloc = chiffres_cles(notes_chiffrees_du_bilan(), choix);
  ASSERT_TRUE(bloc) << GetParam().nom;
  accepte_par_le_schema(*bloc);
  const auto valeurs = champs(bloc, "items", "value");
  if (GetParam().montre) {
    ASSERT_EQ(valeurs.size(), 3u) << GetParam().nom;
    // Figures keep the order of the choices, so the one under test is third when it is accepted.
    EXPECT_EQ(valeurs[2], *GetParam().montre) << GetParam().nom;
  } else {
    EXPECT_EQ(valeurs.size(), 2u) << GetParam().nom;
  }
}

// Whole numbers are held to a strict rule: 12 % is refused although the note says 12,4 %. A scaled
// value may be rounded: 1,25 M€ is 1 250 000 and passes for 1 250 300. "1 250" is refused as a
// mere part of that same number. The words of the label are checked as well, "nette" being absent
// from note 1. Lengths count to the character: 33 for the label and 11 for the value are too many.
// 125000 € passes because it has 9 characters once grouped.
INSTANTIATE_TEST_SUITE_P(
    Cas, ChiffreCle,
    ::testing::Values(
        CasDeChiffre{"arrondi refusé par la règle des entiers", chiffre(1, "12 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"décimale de la note", chiffre(1, "12,4 %", "Marge brute"), "12,4 %"},
        CasDeChiffre{"petit entier", chiffre(1, "42", "Marge brute"), std::nullopt},
        CasDeChiffre{"entier absent", chiffre(1, "13,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"groupé en français", chiffre(2, "35000 €", "Carnet de commandes"), "35\u00A0000 €"},
        CasDeChiffre{"début d'un plus grand nombre", chiffre(4, "1 250", "Chiffre d'affaires"), std::nullopt},
        CasDeChiffre{"avec une échelle", chiffre(4, "1,25 M€", "Chiffre d'affaires"), "1,25 M€"},
        CasDeChiffre{"trop long une fois groupé", chiffre(3, "1250000 €", "Marché global"), std::nullopt},
        CasDeChiffre{"groupé qui tient", chiffre(7, "125000 €", "Lot de serrurerie"), "125\u00A0000 €"},
        CasDeChiffre{"mot absent de la note", chiffre(1, "12,4 %", "Marge nette"), std::nullopt},
        CasDeChiffre{"libellé creux", chiffre(1, "12,4 %", "Non communiqué"), std::nullopt},
        CasDeChiffre{"libellé à remplir", chiffre(1, "12,4 %", "Marge {x}"), std::nullopt},
        CasDeChiffre{"libellé d'espaces", chiffre(1, "12,4 %", "    "), std::nullopt},
        CasDeChiffre{"libellé de 33", chiffre(1, "12,4 %", "Marge brute " + std::string(21, 'e')), std::nullopt},
        CasDeChiffre{"valeur de 11", chiffre(1, "12,4 % env.", "Marge brute"), std::nullopt},
        CasDeChiffre{"note en texte", chiffre("1", "12,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"note décimale", chiffre(1.5, "12,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"note nulle", chiffre(nullptr, "12,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"note objet", chiffre(Json::object(), "12,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"note inconnue", chiffre(99, "12,4 %", "Marge brute"), std::nullopt},
        CasDeChiffre{"valeur d'un mégaoctet", chiffre(1, std::string(1 << 20, '1'), "Marge brute"), std::nullopt},
        CasDeChiffre{"pas un objet", Json("12,4 %"), std::nullopt}));

TEST(ChiffresCles, la_valeur_groupee_trop_longue_ne_saute_que_son_chiffre) {
  // 9 characters as chosen, 11 once grouped: the schema takes 10, and would
  // refuse the whole document.
  ASSERT_LE(commun::longueur_utf8("1250000 €"), VALEUR_MAX);
  ASSERT_GT(commun::longueur_utf8(groupe("1250000 €", Langue::FR)), VALEUR_MAX);
  const auto notes = notes_chiffrees_du_bilan();
  const Json choix = Json::array({chiffre(1, "12,4 %", "Marge brute"), chiffre(3, "1250000 €", "Marché global"),
                                  chiffre(2, "35000 €", "Carnet de commandes")});
  // Both separators count as one character, so the value reaches 11 in either language and the
  // same figure must drop out.
  for (const Langue langue : {Langue::FR, Langue::EN}) {
    const auto bloc = chiffres_cles(notes, choix, langue);
    ASSERT_TRUE(bloc);
    accepte_par_le_schema(*bloc);
    EXPECT_EQ(champs(bloc, "items", "label"), (std::vector<std::string>{"Marge brute", "Carnet de commandes"}));
  }
  EXPECT_EQ(champs(chiffres_cles(notes, choix, Langue::EN), "items", "value")[1], "35,000 €");
}

TEST(ChiffresCles, une_meme_valeur_ne_sert_qu_une_fois_et_un_seul_chiffre_ne_fait_pas_de_bande) {
  const std::vector<VueDeNote> notes{{1, "La marge brute atteint 12,4 % en 2023."},
                                     {2, "La marge commerciale est aussi de 12,4 % sur le lot."},
                                     {3, "Le carnet de commandes atteint 35000 € HT."}};
  // The second 12,4 % is dropped although its note and label differ from the first, which leaves
  // one figure, and a band needs two.
  EXPECT_FALSE(chiffres_cles(notes, Json::array({chiffre(1, "12,4 %", "Marge brute"),
                                                 chiffre(2, "12,4 %", "Marge commerciale")})));
  // With a third figure of another value the band stands. Of the two equal values, the first
  // chosen is kept.
  const auto bloc = chiffres_cles(notes, Json::array({chiffre(1, "12,4 %", "Marge brute"),
                                                      chiffre(2, "12,4 %", "Marge commerciale"),
                                                      chiffre(3, "35000 €", "Carnet de commandes")}));
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ(champs(bloc, "items", "label"), (std::vector<std::string>{"Marge brute", "Carnet de commandes"}));
}

TEST(ChiffresCles, garde_la_comparaison_que_la_note_donne) {
  const auto notes = notes_chiffrees_du_bilan();
  // A comparison is checked apart from its figure. The first and the last are borne out by their
  // notes; 9,5 is not in note 5, and "à confirmer" is a hollow mention. The last two of these lose
  // the comparison but keep their place in the band.
  const auto bloc = chiffres_cles(notes, Json::array({chiffre(1, "12,4 %", "Marge brute", "contre 10,1 % en 2022"),
                                                      chiffre(5, "8,2", "Taux de fréquence", "contre 9,5 visés"),
                                                      chiffre(6, "3,5 %", "Effectifs", "à confirmer"),
                                                      chiffre(2, "35000 €", "Carnet de commandes", "au 31 décembre")}));
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  const auto& items = (*bloc)["items"];
  // Four good choices fill the band exactly to its cap, so a figure wrongly dropped with its
  // comparison would show here.
  ASSERT_EQ(items.size(), CHIFFRES_MAX);
  EXPECT_EQ(items[0]["comparison"], "contre 10,1 % en 2022");
  EXPECT_FALSE(items[1].contains("comparison"));
  EXPECT_FALSE(items[2].contains("comparison"));
  EXPECT_EQ(items[3]["comparison"], "au 31 décembre");
}

TEST(ChiffresCles, dix_mille_choix_ne_gardent_que_les_chiffres_tenus) {
  const auto notes = notes_chiffrees_du_bilan();
  Json choix = Json::array();
  // Each of these carries a placeholder label and must be refused, whatever its value. Many also
  // point to notes that are not supplied, since the numbers run from 1 to 9 and only notes 1 and 5
  // are passed below.
  for (int i = 0; i < 10'000; ++i) choix.push_back(chiffre(1 + i % 9, std::to_string(i), "Marge {x}"));
  // The two sound figures come after ten thousand bad ones, so refused choices must not count
  // towards the cap, and reading must not stop early.
  choix.push_back(chiffre(1, "12,4 %", "Marge brute"));
  choix.push_back(chiffre(5, "8,2", "Taux de fréquence"));
  const auto bloc = chiffres_cles(std::vector<Note>{{1, std::string(notes[0].texte), ""}, {5, std::string(notes[4].texte), ""}},
                                  choix);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ((*bloc)["items"].size(), 2u);
}

// --- Guarded table --------------------------------------------------------------

TEST(TableauGarde, perd_la_colonne_clairsemee_quand_une_autre_reste) {
  // The amount column is filled in one row of five and goes, while the remarks, filled in four,
  // stay. Plomberie had nothing but its amount beside the name, so once the column is gone its row
  // is empty and goes too. The order matters: rows have to be judged after the columns are
  // removed.
  const auto bloc = tableau_garde({"Lot", "Montant", "Remarque"},
                                  {{"Gros œuvre", "", "Livré"},
                                   {"Charpente", "", "En cours"},
                                   {"Couverture", "", "Commandé"},
                                   {"Plomberie", "27 000 €", ""},
                                   {"Électricité", "", "Livré"}},
                                  Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  EXPECT_EQ((*bloc)["columns"], JsonOrdonne({"Lot", "Remarque"}));
  EXPECT_EQ((*bloc)["rows"].size(), 4u);
  // Électricité was the fifth row and moves up to the fourth place when Plomberie disappears; its
  // cells close up over the lost column.
  EXPECT_EQ((*bloc)["rows"][3], JsonOrdonne({"Électricité", "Livré"}));
}

TEST(TableauGarde, vide_les_cases_creuses_et_ote_la_ligne_sans_contenu) {
  // Rows need not match the header: a fourth cell is cut off and a missing third is filled in.
  // Hollow, blank and placeholder cells count as empty. Couverture is then left with its name
  // alone and goes, as does the row without cells.
  const auto bloc = tableau_garde({"Lot", "Montant", "Délai"},
                                  {{"Gros œuvre", "120 000 €", "6 mois"},
                                   {"Charpente", "non communiqué", "3 mois", "en trop"},
                                   {"Couverture", "   ", "{x}"},
                                   {},
                                   {"Plomberie", "27 000 €"}},
                                  Langue::FR);
  ASSERT_TRUE(bloc);
  accepte_par_le_schema(*bloc);
  // An emptied cell is written as a dash, so each remaining row keeps as many cells as there are
  // columns.
  EXPECT_EQ((*bloc)["rows"], JsonOrdonne({{"Gros œuvre", "120 000 €", "6 mois"},
                                          {"Charpente", "—", "3 mois"},
                                          {"Plomberie", "27 000 €", "—"}}));
}

TEST(TableauGarde, refuse_un_tableau_trop_vide) {
  // No column beside the first is filled in half the rows: all are kept, and
  // three cells of nine are too few.
  EXPECT_FALSE(tableau_garde({"Lot", "A", "B", "C"},
                             {{"un", "x", "", ""}, {"deux", "", "y", ""}, {"trois", "", "", "z"}, {"quatre", "", "", ""},
                              {"cinq", "", "", ""}},
                             Langue::FR));
  // The first column names the rows and is not content, so names with blank cells beside them make
  // no table. That is also why a single column is refused below, however many rows it has.
  EXPECT_FALSE(tableau_garde({"Lot", "Montant"}, {{"un", ""}, {"deux", " "}}, Langue::FR));
  EXPECT_FALSE(tableau_garde({"Lot"}, {{"un"}, {"deux"}}, Langue::FR));
  EXPECT_FALSE(tableau_garde({}, {{"un", "1"}}, Langue::FR));
  EXPECT_FALSE(tableau_garde({"Lot", "Montant"}, {}, Langue::FR));
}

// --- Summary table --------------------------------------------------------------

std::vector<VueDeNote> notes_des_lots() {
  // The synthesis checks cells against these texts, so the amounts and company names in the
  // fixture below must match them or differ on purpose.
  return {{1, "Lot gros œuvre : montant de 120 000 € HT, délai de 6 mois, entreprise Martin."},
          {2, "Lot charpente : montant de 45 000 € HT, délai de 3 mois, entreprise Durand."},
          {3, "Lot couverture : montant de 38 500 € HT, délai de 2 mois, entreprise Petit."},
          {4, "Lot plomberie : montant de 27 000 € HT, délai de 2 mois, entreprise Moreau."}};
}

// An answer from the model with faults among its rows: a bare string, a note number given as text,
// a second row for note 1, a false amount for note 3, and for note 4 a false figure in the first
// cell. The title and the columns are left to each test.
Json lu_des_lots(std::string titre, Json colonnes) {
  return {{"title", std::move(titre)},
          {"columns", std::move(colonnes)},
          {"rows",
           {{{"note", 1}, {"cells", {"Gros œuvre", "120 000 € HT", "Martin"}}},
            {{"note", 2}, {"cells", {"Charpente", "45 000 € HT", "Durand"}}},
            "pas une ligne",
            {{"note", "3"}, {"cells", {"Couverture", "38 500 € HT", "Petit"}}},
            {{"note", 1}, {"cells", {"Gros œuvre bis", "120 000 € HT", "Martin"}}},
            {{"note", 3}, {"cells", {"Couverture", "99 000 € HT", "Petit"}}},
            {{"note", 4}, {"cells", {"Lot de 90 000 €", "27 000 € HT", "Moreau"}}}}}};
}

TEST(Synthese, lit_les_lignes_de_notes_distinctes_et_vide_les_cases_trahies) {
  // The rows hold three cells, so the fourth column, Délai, is empty throughout. It is there to
  // show that the synthesis goes through the same pruning as the guarded table.
  const auto s = synthese(notes_des_lots(), lu_des_lots("Lots du marché", {"Lot", "Montant", "Entreprise", "Délai"}),
                          Langue::FR);
  ASSERT_TRUE(s);
  accepte_par_le_schema(s->tableau);
  EXPECT_EQ(s->tableau["caption"], "Lots du marché");
  EXPECT_EQ(s->tableau["columns"], JsonOrdonne({"Lot", "Montant", "Entreprise"}));
  // 99 000 € is not in note 3, so that cell alone becomes a dash and the row stays. For note 4 the
  // false figure is in the cell that names the row, and the whole row goes. The repeated note 1
  // keeps its first row.
  EXPECT_EQ(s->tableau["rows"], JsonOrdonne({{"Gros œuvre", "120 000 € HT", "Martin"},
                                             {"Charpente", "45 000 € HT", "Durand"},
                                             {"Couverture", "—", "Petit"}}));
  // The note numbers follow the rows that were kept, in the same order, so a caller can tell which
  // notes the table already covers. Note 4 must not be listed.
  EXPECT_EQ(s->notes, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Synthese, un_titre_trop_long_perd_la_legende_une_colonne_trop_longue_la_synthese) {
  // The caption is optional, so a title of 81 characters costs the caption and nothing else. A
  // hollow title is treated in the same way below.
  const auto sans_legende =
      synthese(notes_des_lots(), lu_des_lots(std::string(81, 't'), {"Lot", "Montant", "Entreprise"}), Langue::FR);
  ASSERT_TRUE(sans_legende);
  accepte_par_le_schema(sans_legende->tableau);
  EXPECT_FALSE(sans_legende->tableau.contains("caption"));
  const auto creuse_ = synthese(notes_des_lots(), lu_des_lots("À compléter", {"Lot", "Montant", "Entreprise"}), Langue::FR);
  ASSERT_TRUE(creuse_);
  EXPECT_FALSE(creuse_->tableau.contains("caption"));
  // A header cannot be dropped without shifting the cells under it, so one bad column refuses the
  // whole synthesis: 31 characters, a placeholder, too few columns or a value that is not an
  // array.
  EXPECT_FALSE(synthese(notes_des_lots(), lu_des_lots("Lots", {"Lot", std::string(31, 'c'), "Entreprise"}), Langue::FR));
  EXPECT_FALSE(synthese(notes_des_lots(), lu_des_lots("Lots", {"Lot"}), Langue::FR));
  EXPECT_FALSE(synthese(notes_des_lots(), lu_des_lots("Lots", {"Lot", "{x}"}), Langue::FR));
  EXPECT_FALSE(synthese(notes_des_lots(), lu_des_lots("Lots", Json("Lot")), Langue::FR));
}

TEST(Synthese, moins_de_trois_lignes_ne_font_pas_de_synthese) {
  Json lu = lu_des_lots("Lots", {"Lot", "Montant"});
  // Removes the row for note 2. Rows for notes 1 and 3 are then the only ones that hold, since the
  // row for note 4 is refused for its first cell, and two are below the minimum of three.
  lu["rows"].erase(1);
  EXPECT_FALSE(synthese(notes_des_lots(), lu, Langue::FR));
  EXPECT_FALSE(synthese(notes_des_lots(), Json::array(), Langue::FR));
  EXPECT_FALSE(synthese(notes_des_lots(), Json(), Langue::FR));
}

// --- Points of attention --------------------------------------------------------

JsonOrdonne o(std::string_view texte) { return JsonOrdonne::parse(texte); }

TEST(PointsDAttention, ferment_la_section_d_ou_viennent_leurs_phrases) {
  // The chosen budget sentence stands in a paragraph, a list and a table of the second section, to
  // show which of these give it up.
  const std::vector<JsonOrdonne> blocs{
      o(R"({"type": "heading", "text": "Contexte"})"),
      o(R"({"type": "paragraph", "text": "Le chantier a démarré en mars. La grue est en panne depuis lundi. Les lots avancent."})"),
      o(R"({"type": "heading", "text": "Suite"})"),
      o(R"({"type": "paragraph", "text": "Le planning tient. Le budget est tendu."})"),
      o(R"({"type": "list", "items": ["Réserve levée", "Le budget est tendu."]})"),
      o(R"({"type": "table", "columns": ["A", "B"], "rows": [["Le budget est tendu.", "1"]]})")};
  const auto resultat = avec_les_points_d_attention(
      blocs, {"La grue est en panne depuis lundi.", "Le budget est tendu.", "Absente du document."}, Langue::FR);
  // Six blocks and one callout for each of the two sections. The sentence that is not in the
  // document adds nothing, as a callout may only repeat what a block says.
  ASSERT_EQ(resultat.size(), 8u);
  for (const auto& b : resultat) accepte_par_le_schema(b);
  EXPECT_EQ(resultat[1]["text"], "Le chantier a démarré en mars. Les lots avancent.");
  // The callout closes its section: it stands after the paragraph that lost the sentence and
  // before the next heading.
  EXPECT_EQ(resultat[2], o(R"({"type": "callout", "text": "La grue est en panne depuis lundi.",
                              "title": "Point d'attention", "role": "attention"})"));
  EXPECT_EQ(resultat[3], blocs[2]);
  EXPECT_EQ(resultat[4]["text"], "Le planning tient.");
  EXPECT_EQ(resultat[5]["items"], JsonOrdonne({"Réserve levée"}));
  // A table is left whole, even when a cell equals the chosen sentence; removing it would leave a
  // hole in the row.
  EXPECT_EQ(resultat[6], blocs[5]);
  // The sentence was taken out of both the paragraph and the list, but the callout gives it once.
  EXPECT_EQ(resultat[7]["text"], "Le budget est tendu.");
}

TEST(PointsDAttention, le_paragraphe_vide_disparait_et_plusieurs_points_font_une_liste) {
  const std::vector<JsonOrdonne> blocs{
      o(R"({"type": "paragraph", "text": "Introduction du rapport."})"),
      o(R"({"type": "heading", "text": "Risques"})"),
      o(R"({"type": "paragraph", "text": "Le sol est argileux. La nappe est haute."})"),
      o(R"({"type": "list", "items": ["Le sol est argileux."]})"),
      o(R"({"type": "paragraph", "text": "Le permis est affiché."})")};
  // The second choice has stray spaces at its ends and between its words, and must still match the
  // sentence of the paragraph. Blanks are therefore folded before comparing.
  const auto resultat =
      avec_les_points_d_attention(blocs, {"Le sol est argileux.", " La nappe   est haute. "}, Langue::EN);
  // The paragraph and the list of the section lose all they held and disappear, and one callout
  // comes in: five blocks less two, plus one. An empty block left behind would be of no use to the
  // reader.
  ASSERT_EQ(resultat.size(), 4u);
  for (const auto& b : resultat) accepte_par_le_schema(b);
  EXPECT_EQ(resultat[0], blocs[0]);
  EXPECT_EQ(resultat[1], blocs[1]);
  EXPECT_EQ(resultat[2], blocs[4]);
  EXPECT_EQ(resultat[3]["type"], "callout");
  // The title is plural when there are several points, and its language follows the argument, not
  // the text of the blocks, which is French here.
  EXPECT_EQ(resultat[3]["title"], "Points to watch");
  // Several points become bulleted lines of one callout, in their folded form and without the
  // stray spaces of the choice.
  EXPECT_EQ(resultat[3]["text"], "• Le sol est argileux.\n• La nappe est haute.");
}

TEST(PointsDAttention, sans_phrase_choisie_les_blocs_restent_tels_quels) {
  // The double space and the line break would show any rewriting of a paragraph that lost no
  // sentence. The other two entries, a text that is a number and a block that is a string, must
  // pass through without an exception.
  const std::vector<JsonOrdonne> blocs{o(R"({"type": "paragraph", "text": "Un  texte\nlibre."})"),
                                       o(R"({"type": "paragraph", "text": 3})"), o(R"("pas un bloc")")};
  EXPECT_EQ(avec_les_points_d_attention(blocs, {"Autre chose."}, Langue::FR), blocs);
}

}  // namespace
}  // namespace orvalin::guided::essais_formes
