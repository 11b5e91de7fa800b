/*
 * Checks the text side of a composition: which texts its blocks give and in what order, which
 * values are placed in them, and with what sentence and source pointers. Further tests cover the
 * typography applied to those texts, namely no-break spaces and joined lines, then the status word
 * read at the head of a table cell. The last ones cover the texts kept for each language and the
 * current language of a thread, which a scope object changes and puts back. Most tests run a table
 * of inputs against expected results. The language tests start from a thread with no scope open,
 * where French is in force.
 */
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/domain/composition.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/mention_ia.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "langues/langues.hpp"

namespace {
using namespace orvalin::documents::domain;
using orvalin::langues::Langue;

// A no-break space, to write expectations readably.
const std::string N(INSECABLE);

// Two sources on purpose: a text that carries them must give two pointers, so a count of 2 or 0
// tells a sourced text from a bare one. The first has a page and the second has none, which lets
// the pointer test check both forms.
const Sources DEVIS{SourceCitee{.fichier = "/dossier/devis.pdf", .extrait = "Gros œuvre 12 500 €", .page = 3},
                    SourceCitee{.fichier = "https://exemple.fr/prix", .extrait = "prix du lot", .page = {}}};

// One expected row of the rendered texts. A flag is enough for the sources because every block
// below carries either DEVIS or nothing.
struct Attendu {
  std::string texte;
  std::optional<std::string> contexte;
  // True stands for the whole DEVIS list, compared entry by entry, not just for the presence of
  // some source.
  bool sources;  // the block's sources (DEVIS), or none
};

// ------------------------------------------------------------ render order

TEST(TextesRendus, suivent_l_ordre_du_rendu_avec_contexte_et_sources) {
  // One composition that mixes the block types, so that the order across blocks is checked along
  // with each block's own order. Fields whose text says "hors du parcours" or "hors parcours" are
  // traps: they are filled in, yet must not come out. Empty texts, such as the second image's
  // caption or the second signatory, must give no row either; the page break, the blank and the
  // grid markers give none.
  const Composition c{
      .titre = "Offre du lot 2",
      .blocs = {
          Titre{.texte = "Chantier", .niveau = 1, .sources = DEVIS, .exigences = {}, .rappel = "Le point demandé"},
          Paragraphe{.texte = "Corps", .sources = DEVIS},
          Liste{.elements = {"un", "deux"}, .numerotee = false, .sources = DEVIS},
          Tableau{.colonnes = {"Poste", "Montant"},
                  .lignes = {{"Gros œuvre", "12 500 €"}},
                  .sources = DEVIS,
                  .titre = "Légende hors du parcours",
                  .source = "devis",
                  .totaux = {},
                  .note = "note hors du parcours"},
          Encadre{.texte = "Sans titre", .titre = "", .sources = DEVIS},
          Encadre{.texte = "Le fond", .titre = "À retenir", .sources = DEVIS},
          Citation{.texte = "Dit", .auteur = "", .sources = DEVIS},
          Citation{.texte = "Redit", .auteur = "M. Roux", .sources = DEVIS},
          Image{.chemin = "/i.png", .legende = "Façade", .sources = DEVIS},
          Image{.chemin = "/j.png", .legende = ""},
          Graphique{.style = "bar", .libelles = {"2024 hors du parcours"}, .series = {}, .legende = "Hausse",
                    .unite = "€", .sources = DEVIS},
          SautDePage{},
          Gantt{.taches = {}, .legende = "Planning", .sources = DEVIS},
          Schema{.nature = "flow", .noeuds = {{"a", "Nœud hors du parcours"}}, .liens = {}, .legende = "Flux",
                 .mermaid = "", .sources = DEVIS},
          Dessin{.svg = "<svg/>", .legende = "Coupe", .sources = DEVIS},
          Frise{.evenements = {{"3 mai", "Début"}}, .legende = "Étapes", .sources = DEVIS},
          Blanc{.hauteur_cm = 1},
          TeteDeLettre{.expediteur = "SARL Roux",
                       .destinataire = "",
                       .lieu_date = "Lyon, le 3 mai",
                       .mentions = {{"Objet", "Devis"}, {"Envoi", ""}}},
          Signatures{.signataires = {"M. Roux", ""}, .formule = "Cordialement"},
          Case{.parts = {1, 1}},
          Colonnes{.cellules = {Cellule{.titre = "T", .texte = "tx"},
                                Cellule{.titre = "", .texte = "", .elements = {"e1", "e2"}},
                                Cellule{.titre = "V", .texte = "", .elements = {}, .valeur = "42 %"}},
                   .sources = DEVIS},
          Case{},
          ChiffresCles{.chiffres = {{"12 %", "de marge"}}, .sources = DEVIS, .comparaisons = {"10 % hors parcours"},
                       .statuts = {"ok"}},
          FinDeGrille{},
          Synthese{.lignes = {{"Délai", "RC art. 4", "6 semaines", "2"}}, .titre = "Synthèse hors parcours",
                   .sources = DEVIS},
          Champs{.paires = {{"Lot", "2"}}, .sources = DEVIS},
      }};
  // The context is what gives a short text its meaning. A table header is its own context, while a
  // body cell gets the header row followed by its own row: "12 500 €" comes with "Poste Montant
  // Gros œuvre 12 500 €". A key figure gives only its value as text, its label being in the
  // context. A synthesis row gives three texts, but its context leaves the reference out: "Délai 6
  // semaines". The image caption "Façade" comes without sources although its block has some.
  const std::vector<Attendu> attendus{
      {"Offre du lot 2", std::nullopt, false},
      {"Chantier", std::nullopt, true},
      {"Le point demandé", std::nullopt, true},
      {"Corps", std::nullopt, true},
      {"un", std::nullopt, true},
      {"deux", std::nullopt, true},
      {"Poste", "Poste", true},
      {"Montant", "Montant", true},
      {"Gros œuvre", "Poste Montant Gros œuvre 12 500 €", true},
      {"12 500 €", "Poste Montant Gros œuvre 12 500 €", true},
      {"Sans titre", std::nullopt, true},
      {"À retenir", std::nullopt, true},
      {"Le fond", std::nullopt, true},
      {"Dit", std::nullopt, true},
      {"Redit", std::nullopt, true},
      {"M. Roux", std::nullopt, true},
      {"Façade", std::nullopt, false},
      {"Hausse", std::nullopt, true},
      {"Planning", std::nullopt, true},
      {"Flux", std::nullopt, true},
      {"Coupe", std::nullopt, true},
      {"Étapes", std::nullopt, true},
      {"3 mai", "3 mai Début", true},
      {"Début", "3 mai Début", true},
      {"SARL Roux", std::nullopt, false},
      {"Lyon, le 3 mai", std::nullopt, false},
      {"Devis", std::nullopt, false},
      {"Cordialement", std::nullopt, false},
      {"M. Roux", std::nullopt, false},
      {"T", std::nullopt, true},
      {"tx", std::nullopt, true},
      {"e1", std::nullopt, true},
      {"e2", std::nullopt, true},
      {"V", std::nullopt, true},
      {"42 %", std::nullopt, true},
      {"12 %", "12 % de marge", true},
      {"Délai", "Délai 6 semaines", true},
      {"RC art. 4", "Délai 6 semaines", true},
      {"6 semaines", "Délai 6 semaines", true},
      {"Lot", "Lot 2", true},
      {"2", "Lot 2", true},
  };
  // The order is part of the result: a callout's title comes before its text, a quotation before
  // its author, and the closing formula before the signatories.
  const auto textes = textes_rendus(c);
  // Stops the test on a size mismatch, because the loop indexes the expected rows with the same
  // counter and would read past their end.
  ASSERT_EQ(textes.size(), attendus.size());
  for (std::size_t i = 0; i < textes.size(); ++i) {
    // The rank is needed next to the text, since some texts occur twice: "M. Roux" is once a
    // quotation's author and once a signatory.
    SCOPED_TRACE(attendus[i].texte + " (rang " + std::to_string(i) + ")");
    EXPECT_EQ(textes[i].texte, attendus[i].texte);
    EXPECT_EQ(textes[i].contexte, attendus[i].contexte);
    // Compares the full list, so a text that kept only one of the two sources would fail.
    EXPECT_EQ(textes[i].sources, attendus[i].sources ? DEVIS : Sources{});
  }
}

// The title always opens the list, even with no block after it, and has neither context nor
// sources. Code that walks the result can therefore meet a text that no block produced.
TEST(TextesRendus, une_composition_sans_bloc_donne_son_seul_titre) {
  const auto textes = textes_rendus(Composition{.titre = "Note", .blocs = {}});
  ASSERT_EQ(textes.size(), 1u);
  EXPECT_EQ(textes[0], (TexteRendu{"Note", std::nullopt, {}}));
}

// ------------------------------------------------------------ placed values

struct Place {
  // The value exactly as written in the text, unit included when it is part of the value: "1 200
  // €", but "12" in "12 semaines".
  std::string surface;
  // The sentence around the value, or the context when the text has one.
  std::string phrase;
  // Only the number of pointers is kept; their content has its own test below.
  std::size_t pointeurs;
};

// Reduces the placed values to the three things the tables compare, in the order valeurs_placees
// gives them. Offsets are dropped here and checked by the tests that call valeurs_placees
// directly.
std::vector<Place> places(const Composition& c) {
  std::vector<Place> sortie;
  for (const auto& v : valeurs_placees(c)) sortie.push_back({v.valeur.surface, v.phrase, v.pointeurs.size()});
  return sortie;
}

// Compares two lists row by row. It returns void because a fatal gtest assertion can only be used
// in such a function. A size mismatch leaves this helper alone, not the calling test, so a caller
// that goes on to index the list would need its own check.
void attendre(const std::vector<Place>& obtenues, const std::vector<Place>& attendues) {
  // Guards the indexing of both lists in the loop.
  ASSERT_EQ(obtenues.size(), attendues.size());
  for (std::size_t i = 0; i < obtenues.size(); ++i) {
    SCOPED_TRACE(attendues[i].surface);
    EXPECT_EQ(obtenues[i].surface, attendues[i].surface);
    EXPECT_EQ(obtenues[i].phrase, attendues[i].phrase);
    EXPECT_EQ(obtenues[i].pointeurs, attendues[i].pointeurs);
  }
}

// A paragraph or a title has no context, so the value is given with its sentence; a table cell is
// given with its context instead. The title and the first paragraph both hold "3 mai 2025" and
// each gives its own entry: equal values are not merged.
TEST(ValeursPlacees, prennent_la_phrase_autour_de_la_valeur_ou_le_contexte) {
  const Composition c{
      .titre = "Offre du 3 mai 2025",
      .blocs = {
          Paragraphe{.texte = "Le chantier démarre le 3 mai 2025. Il dure 12 semaines.", .sources = DEVIS},
          // After a colon the sentence starts again; a colon after the value ends nothing.
          Paragraphe{.texte = "Montant : 1 200 €", .sources = {}},
          Paragraphe{.texte = "Total 1 500 € : réglé; reste 300 € ! Fin", .sources = {}},
          // Marks not followed by white space cut nothing.
          Paragraphe{.texte = "Voir la note:le taux de 15 %.Suite", .sources = {}},
          Tableau{.colonnes = {"Poste", "Montant"}, .lignes = {{"Gros œuvre", "12 500 €"}}, .sources = DEVIS},
      }};
  // A sentence keeps its closing mark and the white space after it, hence the trailing blanks in
  // the expected texts. In "Total 1 500 € : réglé; reste 300 € ! Fin" the first value runs to
  // "réglé; " and the second starts at "reste". In "Montant : 1 200 €" the colon comes before the
  // value, so only "1 200 €" is left.
  attendre(places(c), {
                          {"3 mai 2025", "Offre du 3 mai 2025", 0},
                          {"3 mai 2025", "Le chantier démarre le 3 mai 2025. ", 2},
                          {"12", "Il dure 12 semaines.", 2},
                          {"1 200 €", "1 200 €", 0},
                          {"1 500 €", "Total 1 500 € : réglé; ", 0},
                          {"300 €", "reste 300 € ! ", 0},
                          {"15 %", "Voir la note:le taux de 15 %.Suite", 0},
                          {"12 500 €", "Poste Montant Gros œuvre 12 500 €", 2},
                      });
}

// Each source of the text becomes one pointer, in the order of the sources: its file or address
// goes into piece, while the extract and the page are carried over. A source without a page gives
// a pointer without one, not page 0.
TEST(ValeursPlacees, font_un_pointeur_par_source_du_texte) {
  const Composition c{.titre = "T", .blocs = {Paragraphe{.texte = "Prix : 12 500 €", .sources = DEVIS}}};
  const auto valeurs = valeurs_placees(c);
  // The title "T" holds no value, so the only entry comes from the paragraph. The check must stop
  // the test, as the next lines read the first entry.
  ASSERT_EQ(valeurs.size(), 1u);
  // A reference into valeurs, valid as long as that vector is neither changed nor destroyed.
  const auto& p = valeurs[0].pointeurs;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].piece, "/dossier/devis.pdf");
  EXPECT_EQ(p[0].extrait, "Gros œuvre 12 500 €");
  EXPECT_EQ(p[0].page, 3);
  EXPECT_EQ(p[1].piece, "https://exemple.fr/prix");
  EXPECT_EQ(p[1].page, std::nullopt);
  // The value keeps its place in its own text.
  EXPECT_EQ(std::string("Prix : 12 500 €").substr(valeurs[0].valeur.debut,
                                                   valeurs[0].valeur.fin - valeurs[0].valeur.debut),
            "12 500 €");
}

// Repeats one sentence 400 times so that a search that stopped at the first match, or a sentence
// that ran into its neighbour, would show at once. Every copy must give its own offsets and the
// same sentence.
TEST(ValeursPlacees, un_long_paragraphe_donne_chaque_valeur_avec_sa_propre_phrase) {
  const std::string phrase = "Le lot 12 coûte 1 200 €. ";
  std::string texte;
  for (int i = 0; i < 400; ++i) texte += phrase;
  const auto valeurs = valeurs_placees(Composition{.titre = "T", .blocs = {Paragraphe{.texte = texte}}});
  // Two values in each of the 400 sentences, "12" and "1 200 €", make 800; the title gives none.
  ASSERT_EQ(valeurs.size(), 800u);
  for (std::size_t i = 0; i < valeurs.size(); ++i) {
    // Fatal on purpose: an error in the splitting would repeat for hundreds of values and drown
    // the report.
    ASSERT_EQ(valeurs[i].phrase, phrase) << i;
    // Offsets count bytes from the start of the paragraph, not characters. Even ranks are "12",
    // after the 7 bytes of "Le lot "; odd ranks are the price, at 17 because "û" takes two bytes
    // in UTF-8. For i = 3 the expected start is one sentence length plus 17.
    ASSERT_EQ(valeurs[i].valeur.debut, (i / 2) * phrase.size() + (i % 2 == 0 ? 7 : 17)) << i;
  }
}

// Takes the text and the byte range of the value, and widens that range to the nearest marks on
// both sides. The start goes after the mark and its white space; the end includes them. In "A. B
// 12 C. D" the range of "12" widens to "B 12 C. ". With no mark on one side, the text's own edge
// is used.
TEST(PhraseAutour, commence_et_finit_aux_marques_suivies_d_un_blanc) {
  struct Cas {
    std::string texte;
    std::string valeur;
    std::string phrase;
  };
  // The start and the end treat a run of blanks differently: both spaces after "Avant ?" are
  // dropped before "Puis", while the space after "12 ;" stays in the sentence.
  for (const Cas& cas : std::vector<Cas>{
           {"A. B 12 C. D", "12", "B 12 C. "},
           {"12", "12", "12"},
           {"Avant ?  Puis 12 ; après", "12", "Puis 12 ; "},
           // The run of white space after a mark is left out of the start.
           {"Fin.\n\nDébut 12", "12", "Début 12"},
           // The mark must end the text or be followed by white space.
           {"Le 12.5 est là.", "12", "Le 12.5 est là."},
       }) {
    // Takes the first occurrence, so a new case must not hold its value earlier in the text.
    const auto debut = cas.texte.find(cas.valeur);
    EXPECT_EQ(phrase_autour(cas.texte, debut, debut + cas.valeur.size()), cas.phrase) << cas.texte;
  }
}

// ------------------------------------------------------------ no-break spaces

struct Transformation {
  // Input and expected output of one case; the three tests of text transformations below share
  // this pair.
  std::string entree;
  std::string sortie;
};

// Inside a value every space is tied, and next to a French mark only the touching one: before ":",
// ";", "?" and "!", after "«" and before "»". Spaces around a value stay ordinary, so the line can
// still break there: in "le 3 mai 2025 à Lyon" only the two spaces within the date change.
TEST(Insecable, lie_les_valeurs_et_la_ponctuation_francaise) {
  for (const Transformation& cas : std::vector<Transformation>{
           {"« Oui » : 1 200 €", "«" + N + "Oui" + N + "»" + N + ": 1" + N + "200" + N + "€"},
           {"Pourquoi ? Parce que !", "Pourquoi" + N + "? Parce que" + N + "!"},
           {"Note ; suite", "Note" + N + "; suite"},
           // One space each: the one next to the mark.
           {"Total  : 5", "Total " + N + ": 5"},
           {"«  mot", "«" + N + " mot"},
           {"« »", "«" + N + "»"},
           {"le 3 mai 2025 à Lyon", "le 3" + N + "mai" + N + "2025 à Lyon"},
           {"sans valeur ni marque", "sans valeur ni marque"},
           {"", ""},
       })
    EXPECT_EQ(insecable(cas.entree), cas.sortie) << cas.entree;
}

// Ties a short word or a number to what follows it, never a number to the word before: "livré 12
// m²" breaks before 12 but not after. Capitals of acronym length and abbreviations such as "art."
// or "chap." are tied forward too. The end of the text is held together up to 12 characters,
// counted from the space: "le chantier." has 12 and is tied to "sur", while "le chantiers." has 13
// and is not, though "le" still holds the last word.
TEST(InsecablesDuCorps, lient_les_mots_courts_les_nombres_et_le_dernier_mot) {
  for (const Transformation& cas : std::vector<Transformation>{
           {"La PME a livré 12 m² le 3 mai au client.",
            "La" + N + "PME" + N + "a" + N + "livré 12" + N + "m² le" + N + "3" + N + "mai" + N + "au" + N +
                "client."},
           {"voir § 3", "voir" + N + "§" + N + "3"},
           // Thousands groups keep their spaces; a last word of exactly 12 characters is tied.
           {"Il reste 12 345 briques à poser sur le chantier.",
            "Il" + N + "reste 12 345" + N + "briques à" + N + "poser sur" + N + "le" + N + "chantier."},
           // Thirteen characters after the last space: not tied.
           {"Il reste 12 345 briques à poser sur le chantiers.",
            "Il" + N + "reste 12 345" + N + "briques à" + N + "poser sur le" + N + "chantiers."},
           // After a hyphen or an apostrophe a short word is no word of its own.
           {"Jean-Di va à l'école demain matin.", "Jean-Di va" + N + "à" + N + "l'école demain" + N + "matin."},
           {"c’en est là", "c’en est" + N + "là"},
           // Seven capitals make no acronym.
           {"Les ABCDEFG sont là-bas depuis toujours et pour longtemps.",
            "Les ABCDEFG sont là-bas depuis toujours et" + N + "pour" + N + "longtemps."},
           {"Selon l'ÉTAT les travaux reprennent bientôt en grande pompe.",
            "Selon l'ÉTAT" + N + "les travaux reprennent bientôt en" + N + "grande" + N + "pompe."},
           {"Voir l'art. 12 et le n° 5 du chap. 3 pour la suite des opérations.",
            "Voir l'art." + N + "12" + N + "et" + N + "le" + N + "n°" + N + "5" + N + "du" + N + "chap." + N +
                "3" + N + "pour la" + N + "suite des" + N + "opérations."},
           // A run of spaces becomes one no-break space.
           {"Fini en 3   semaines pour le client final du lot.",
            "Fini en" + N + "3" + N + "semaines pour le" + N + "client final" + N + "du" + N + "lot."},
           // Trailing white space stays; nothing follows it to tie.
           {"Il part demain. \n", "Il" + N + "part" + N + "demain. \n"},
           {"le   ", "le   "},
           {" demain", " demain"},
           {"", ""},
       })
    EXPECT_EQ(insecables_du_corps(cas.entree), cas.sortie) << cas.entree;
}

// A single line feed between two lines of text becomes one space and takes the blanks and tabs
// around it along: "a  \t\n\t b" gives "a b". A blank line separates paragraphs and is kept as it
// is, even when it holds blanks. A line feed at either edge of the text joins nothing and stays,
// and a carriage return before it also keeps the line as it was.
TEST(LignesJointes, coulent_les_retours_simples_et_gardent_les_lignes_blanches) {
  for (const Transformation& cas : std::vector<Transformation>{
           {"a\nb", "a b"},
           {"a\n\nb", "a\n\nb"},
           {"a\n \t\nb", "a\n \t\nb"},
           {"a  \t\n\t b", "a b"},
           {"a\nb\nc\n\nd\ne", "a b c\n\nd e"},
           {"a\n", "a\n"},
           {"\nb", "\nb"},
           {"a\r\nb", "a\r\nb"},
           {"", ""},
       })
    EXPECT_EQ(lignes_jointes(cas.entree), cas.sortie) << cas.entree;
}

// ------------------------------------------------------------ cell status

TEST(StatutDeCase, lit_le_mot_d_etat_en_tete_de_case_dans_chaque_langue) {
  // A cell and the status expected from it; a cell with no status word gives an empty one.
  struct Cas {
    std::string texte;
    // A view is enough here, as the expected statuses are string literals that outlive the loop.
    std::string_view statut;
  };
  // The word must open the cell, after any blanks, and end there or at a separator: "Partiel/à
  // compléter" gives vigilance, but "OK2" and "Okay" give nothing. Case does not count, accented
  // capitals included. The longer wording must win, since "Non conforme" is an alert although it
  // contains the word for ok. Words of several languages are accepted without saying which
  // language the cell is in.
  for (const Cas& cas : std::vector<Cas>{
           {"OK", "ok"},
           {"  ok  ", "ok"},
           {"Conforme – voir annexe", "ok"},
           {"CONFORME: livré", "ok"},
           {"Compliant - see annex", "ok"},
           {"✓", "ok"},
           {"À surveiller : délai", "vigilance"},
           {"à SURVEILLER", "vigilance"},
           {"Partiel/à compléter", "vigilance"},
           {"In progress", "vigilance"},
           {"Non conforme", "alerte"},
           {"Alerte — retard", "alerte"},
           {"Missing", "alerte"},
           // The word only begins the first word: no status.
           {"Conformément au CCTP", ""},
           {"Okay", ""},
           {"OK2", ""},
           {"Alertes multiples", ""},
           // A neutral answer announces nothing.
           {"Non applicable", ""},
           {"12 500 €", ""},
           {"", ""},
       })
    EXPECT_EQ(statut_de_case(cas.texte), cas.statut) << cas.texte;
}

// ------------------------------------------------------------ deliverable texts

TEST(TextesDuLivrable, le_francais_porte_les_mentions_ia_du_modele) {
  // Called without a language, the function gives the French texts, as the address comparison at
  // the end of the test confirms.
  const TextesDuLivrable& fr = textes_du_livrable();
  EXPECT_EQ(fr.mention_ia_courte, MENTION_IA_COURTE);
  EXPECT_EQ(fr.mention_ia, MENTION_IA);
  EXPECT_EQ(fr.mots_cles_ia, MOTS_CLES_IA);
  // The sizes must agree before the next line, because std::equal with three iterators reads the
  // second range as far as the first one goes.
  ASSERT_EQ(fr.mois.size(), MOIS.size());
  EXPECT_TRUE(std::equal(fr.mois.begin(), fr.mois.end(), MOIS.begin()));
  // Kept: the same texts on every call.
  EXPECT_EQ(&textes_du_livrable(Langue::FR), &fr);
}

TEST(TextesDuLivrable, chaque_langue_a_des_textes_complets_et_utilisables) {
  // Lists the keys of a map, which iterates in sorted order, so two languages can be compared key
  // by key while their values differ.
  const auto cles_de = [](const std::map<std::string, std::string>& m) {
    std::vector<std::string> cles;
    for (const auto& [cle, valeur] : m) cles.push_back(cle);
    return cles;
  };
  const TextesDuLivrable& fr = textes_du_livrable(Langue::FR);
  // A language added to LANGUES_LIVREES is checked here without any change to the test, and fails
  // until all its texts are filled in.
  for (const Langue l : orvalin::langues::LANGUES_LIVREES) {
    SCOPED_TRACE(std::string(orvalin::langues::code(l)));
    const TextesDuLivrable& t = textes_du_livrable(l);
    EXPECT_EQ(t.mois.size(), 12u);
    EXPECT_EQ(t.mois_abreges.size(), 12u);
    EXPECT_EQ(t.colonnes_de_synthese.size(), 3u);
    EXPECT_EQ(t.colonnes_de_consultation.size(), 3u);
    // The page text is a template: a translation may move {numero} but must keep it spelled this
    // way.
    EXPECT_NE(t.page.find("{numero}"), std::string::npos);
    // The lookup throws on a missing status and so fails the test. With the size check that
    // follows, a language can have neither fewer nor more statuses than STATUTS.
    for (const std::string_view statut : STATUTS) EXPECT_FALSE(t.statuts.at(std::string(statut)).empty()) << statut;
    EXPECT_EQ(t.statuts.size(), STATUTS.size());
    // Only the keys must match French, so code that reads a cartouche entry by key finds it
    // whatever the language.
    EXPECT_EQ(cles_de(t.cartouche), cles_de(fr.cartouche));
    // Goes through pointers to avoid copying each text. A new text field has to be added to this
    // list to be checked.
    for (const std::string* texte : {&t.sommaire, &t.a_l_attention_de, &t.presente_par, &t.mention_ia_courte,
                                     &t.mention_ia, &t.mots_cles_ia, &t.tableau, &t.source})
      EXPECT_FALSE(texte->empty());
  }
  EXPECT_EQ(fr.cartouche.at("le"), "le");
  EXPECT_EQ(textes_du_livrable(Langue::EN).cartouche.at("le"), "");
  EXPECT_NE(textes_du_livrable(Langue::EN).mention_ia, fr.mention_ia);
}

// ------------------------------------------------------------ deliverable language

TEST(DansLaLangue, change_la_langue_du_fil_le_temps_de_la_portee) {
  // The default of a thread with no scope open. This also fails if an earlier test on the same
  // thread left its language behind.
  EXPECT_EQ(langue_en_cours(), Langue::FR);
  // Compares addresses, not contents: the current texts are the kept table itself, with no copy
  // made.
  EXPECT_EQ(&textes_en_cours(), &textes_du_livrable(Langue::FR));
  {
    // The returned object holds the change until it is destroyed, so it needs a name: a discarded
    // temporary would restore the language at the end of the statement.
    const auto portee = dans_la_langue(Langue::EN);
    EXPECT_EQ(langue_en_cours(), Langue::EN);
    EXPECT_EQ(&textes_en_cours(), &textes_du_livrable(Langue::EN));
    // The flag picks the set of columns, true for consultation and false for synthesis, and the
    // current language picks the wording.
    EXPECT_EQ(colonnes_de_la_synthese(true), textes_du_livrable(Langue::EN).colonnes_de_consultation);
    EXPECT_EQ(colonnes_de_la_synthese(false), textes_du_livrable(Langue::EN).colonnes_de_synthese);
    {
      // A nested scope must put back what it found, not the default. The check after the inner
      // block expects English, which a plain reset to French would fail.
      const auto dedans = dans_la_langue(Langue::FR);
      EXPECT_EQ(langue_en_cours(), Langue::FR);
    }
    EXPECT_EQ(langue_en_cours(), Langue::EN);
  }
  EXPECT_EQ(langue_en_cours(), Langue::FR);
  EXPECT_EQ(colonnes_de_la_synthese(true), textes_du_livrable(Langue::FR).colonnes_de_consultation);
}

// The second form takes a function, runs it in the given language and hands back its result. The
// previous language must return on both ways out, by value and by exception; otherwise one failed
// render would leave the thread in the wrong language for the next.
TEST(DansLaLangue, rend_la_langue_precedente_quand_le_rendu_echoue) {
  EXPECT_THROW(dans_la_langue(Langue::EN,
                              []() -> int {
                                // Shows that the language had really changed before the exception,
                                // without which the check after it would prove nothing.
                                EXPECT_EQ(textes_en_cours().sommaire, textes_du_livrable(Langue::EN).sommaire);
                                throw std::runtime_error("rendu interrompu");
                              }),
               std::runtime_error);
  EXPECT_EQ(langue_en_cours(), Langue::FR);
  // The function runs inside the scope, so it returns EN; the next line sees French again.
  EXPECT_EQ(dans_la_langue(Langue::EN, [] { return langue_en_cours(); }), Langue::EN);
  EXPECT_EQ(langue_en_cours(), Langue::FR);
}

// The current language belongs to a thread: a new thread starts in French even while the one that
// created it has an English scope open. Work handed to another thread must therefore open its own
// scope there.
TEST(DansLaLangue, chaque_fil_a_sa_propre_langue) {
  const auto portee = dans_la_langue(Langue::EN);
  // Both variables start with the opposite of the expected value, so a thread that never wrote
  // them would fail the test.
  Langue vue_par_l_autre = Langue::EN;
  Langue dans_sa_portee = Langue::FR;
  std::thread autre([&] {
    vue_par_l_autre = langue_en_cours();
    const auto sienne = dans_la_langue(Langue::EN);
    dans_sa_portee = langue_en_cours();
  });
  // The two variables are written by the other thread without a lock; joining before reading them
  // is what rules out a data race.
  autre.join();
  EXPECT_EQ(vue_par_l_autre, Langue::FR);
  EXPECT_EQ(dans_sa_portee, Langue::EN);
  // The other thread opened and closed its own scope meanwhile, and this thread's language has not
  // moved.
  EXPECT_EQ(langue_en_cours(), Langue::EN);
}

}  // namespace
