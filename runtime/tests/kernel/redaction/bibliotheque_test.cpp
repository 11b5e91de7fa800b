// The paragraph library: its files and their faults, contexts and triggers,
// the stable wording, the elements rule, the filling of a text (neutral roles,
// falling sentences, the team leaders' plural, prepositions) and the number
// rule of the library's data.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commun/json.hpp"
#include "kernel/redaction/redaction.hpp"

// The helpers' own namespace: another test file of the same unity batch may
// name its helpers alike.
namespace orvalin::kernel::redaction::essais_de_bibliotheque {
namespace {

using Liste = std::vector<std::string>;
using commun::JsonOrdonne;

// The tests hand over their tables already parsed, written as JSON literals, so the `.toml` paths
// further down are plain strings that label a table. `valeur()` unwraps the result of the parse,
// so each literal has to be valid JSON.
JsonOrdonne json(std::string_view texte) { return commun::lire_json_ordonne(texte).valeur(); }

// Sets the id and three lists and leaves `ordre`, `socle`, `contextes` and `declencheurs` at their
// defaults; a test that needs one of those assigns it afterwards. In `textes` the main text comes
// first and its variants follow.
ParagrapheDeBibliotheque paragraphe(Liste textes, Liste sources = {}, Liste exige = {}) {
  ParagrapheDeBibliotheque p;
  p.id = "p-essai";
  p.textes = std::move(textes);
  p.sources = std::move(sources);
  p.exige = std::move(exige);
  return p;
}

// The text goes to `remplir` twice: as the text to fill and as the single wording of the paragraph
// built around it. `sources` can declare a schedule that the text names, and `exige` lists the
// slots whose absence may keep the whole paragraph out. An empty result means that nothing of the
// text may be shown.
std::optional<std::string> rempli(std::string_view texte, const Registre& registre, Liste sources = {},
                                  Liste exige = {}) {
  return remplir(texte, paragraphe({std::string(texte)}, std::move(sources), std::move(exige)), registre);
}

// ---------------------------------------------------------------------------
// Files

TEST(BibliothequeFichiers, un_paragraphe_lit_ses_champs_et_leurs_defauts) {
  // The table has no `ordre` key, so the 50 expected below is the default. The main text and the
  // variant are trimmed and end up in one list, in that order, and the scalars 3, 59.1 and true
  // inside lists are turned into the strings "3", "59.1" and "true".
  const auto p = paragraphe_depuis(json(R"({"id": "p1", "texte": "  Le texte.  ", "variantes": [" Autre. "],
      "couvre": ["pose", 3], "sources": ["NF DTU 25.41", 59.1, true], "exige": ["conducteur"],
      "contextes": ["sante"], "declencheurs": ["onduleur+piece:cctp"], "sens": "La pose.", "socle": true})"));
  // The comparison covers the whole structure, so a field that is not assigned here is expected to
  // keep its default value. A new field with a default needs no change here, unless the reader
  // fills it from one of these keys.
  ParagrapheDeBibliotheque attendu;
  attendu.id = "p1";
  attendu.textes = {"Le texte.", "Autre."};
  attendu.ordre = 50;
  attendu.socle = true;
  attendu.couvre = {"pose", "3"};
  attendu.sources = {"NF DTU 25.41", "59.1", "true"};
  attendu.exige = {"conducteur"};
  attendu.contextes = {"sante"};
  attendu.declencheurs = {"onduleur+piece:cctp"};
  attendu.sens = "La pose.";
  EXPECT_EQ(p, attendu);

  // A negative rank is accepted as it stands. The keys that are missing give empty lists, an empty
  // meaning and a `socle` that is false, none of which is an error; only `id` and a text that is
  // not blank are needed here.
  const auto nu = paragraphe_depuis(json(R"({"id": "p2", "texte": "Seul.", "ordre": -3})"));
  EXPECT_EQ(nu.textes, Liste{"Seul."});
  EXPECT_EQ(nu.ordre, -3);
  EXPECT_FALSE(nu.socle);
  EXPECT_TRUE(nu.couvre.empty() && nu.sources.empty() && nu.exige.empty() && nu.sens.empty());
}

TEST(BibliothequeFichiers, deux_fichiers_d_un_meme_point_se_fondent_dans_l_ordre) {
  // `b` has no rank and takes the default 50, which ties it with `c` from the later file. Sorting
  // a=60, b=50, c=50, d=10 therefore gives d, b, c, a. Three of the four tables lack `corps`, so
  // that key is optional when reading.
  const std::vector<FichierDeBibliotheque> fichiers = {
      {"platrerie/pose.toml", json(R"({"corps": "platrerie", "point": "Pose", "paragraphes": [
          {"id": "a", "texte": "A.", "ordre": 60}, {"id": "b", "texte": "B."}]})")},
      {"platrerie/controles.toml", json(R"({"point": "Contrôles", "paragraphes": [{"id": "x", "texte": "X."}]})")},
      {"platrerie/pose_suite.toml", json(R"({"point": "Pose", "paragraphes": [
          {"id": "c", "texte": "C.", "ordre": 50}, {"id": "d", "texte": "D.", "ordre": 10}]})")},
      {"platrerie/vide.toml", json(R"({"point": "Vide"})")},
  };
  const auto bibliotheque = bibliotheque_depuis(fichiers);
  // Four files give three entries, because the two files that name "Pose" share one. An ASSERT
  // stops the test here, before `at` is called on a point that might be absent.
  ASSERT_EQ(bibliotheque.size(), 3u);
  Liste ids;
  for (const auto& p : bibliotheque.at("Pose")) ids.push_back(p.id);
  // Equal `ordre` keeps the file order, then the entry order.
  EXPECT_EQ(ids, (Liste{"d", "b", "c", "a"}));
  EXPECT_EQ(bibliotheque.at("Contrôles").size(), 1u);
  // A point without a `paragraphes` key is still an entry of the library, with an empty list. A
  // lookup can thus tell a point that has a file but no paragraph from a point that has no file.
  EXPECT_TRUE(bibliotheque.at("Vide").empty());
}

TEST(BibliothequeFichiers, un_fichier_fautif_rend_la_bibliotheque_illisible_et_se_nomme) {
  // `table` is the content of the faulty file and `raison` a fragment that its message must hold.
  // Entries are counted from one, so the second table of a list is "entrée 2". The value 50.0 is
  // refused like 50.5: the rule looks at the type of the number, not at whether its value is
  // whole. A text made of spaces counts as no text.
  const struct {
    const char* table;
    const char* raison;
  } cas[] = {
      {R"({"paragraphes": [{"id": "a", "texte": "A."}]})", "fichier sans « point »"},
      {R"({"point": 3})", "« point » n'est pas un texte"},
      {R"({"point": "P", "paragraphes": {"id": "a"}})", "« paragraphes » n'est pas une liste de tables"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A."}, {"texte": "B."}]})",
       "paragraphe sans « id » (entrée 2 de « paragraphes »)"},
      {R"({"point": "P", "paragraphes": [{"id": "a"}]})", "paragraphe « a » sans « texte »"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "   "}]})", "paragraphe « a » sans « texte »"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "ordre": 50.5}]})",
       "paragraphe « a » : « ordre » n'est pas un nombre entier : 50.5"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "ordre": "50"}]})",
       "paragraphe « a » : « ordre » n'est pas un nombre entier : \"50\""},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "ordre": 50.0}]})",
       "« ordre » n'est pas un nombre entier"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "couvre": "pose"}]})",
       "« couvre » n'est pas une liste de textes"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "sources": [["NF"]]}]})",
       "« sources » n'est pas une liste de textes"},
      {R"({"point": "P", "paragraphes": [{"id": "a", "texte": "A.", "socle": "oui"}]})",
       "« socle » n'est pas un booléen"},
  };
  for (const auto& c : cas) {
    // The good file comes first and names the same point. The message must therefore name the
    // second file and not simply the first one read, and one faulty file makes the whole reading
    // throw instead of being skipped.
    const std::vector<FichierDeBibliotheque> fichiers = {
        {"plomberie/bon.toml", json(R"({"point": "P", "paragraphes": [{"id": "z", "texte": "Z."}]})")},
        {"plomberie/essais.toml", json(c.table)}};
    // `ADD_FAILURE` is reached only when the reading returns normally. An exception of a type
    // other than `DonneesInvalides` is not caught here, so it leaves the test body and googletest
    // reports it as a failure.
    try {
      bibliotheque_depuis(fichiers);
      ADD_FAILURE() << "lue : " << c.table;
    } catch (const DonneesInvalides& e) {
      const std::string message = e.what();
      // The start of the message is fixed up to the path and its colon. The reason is searched for
      // anywhere in the message, so further words may stand around it.
      EXPECT_TRUE(message.starts_with("bibliothèque illisible : plomberie/essais.toml : ")) << message;
      EXPECT_NE(message.find(c.raison), std::string::npos) << message;
    }
  }
}

TEST(BibliothequeFichiers, les_emplacements_demandes_sont_ceux_des_textes_et_des_variantes) {
  Bibliotheque bibliotheque;
  bibliotheque["Pose"] = {paragraphe({"{conducteur} suit {site}.", "{site} et {materiel_laser}."})};
  bibliotheque["Essais"] = {paragraphe({"Le {delai_essais} et {conducteur} ; {Majuscule} {pas-un}."})};
  // The library-wide list is sorted and free of duplicates: `conducteur` and `site` are each asked
  // for twice and come out once. `{Majuscule}` and `{pas-un}` are not slots, since a capital
  // letter or a hyphen breaks the form.
  EXPECT_EQ(emplacements_demandes(bibliotheque), (Liste{"conducteur", "delai_essais", "materiel_laser", "site"}));
  // The list for a single text keeps the reading order and the repeats. Doubled braces do not hide
  // a slot here, so `{{a}}` gives one more "a".
  EXPECT_EQ(emplacements_du_texte("{a} puis {b_c}, {a} et {{a}}"), (Liste{"a", "b_c", "a", "a"}));
}

// ---------------------------------------------------------------------------
// Contexts, triggers, wording

TEST(BibliothequeContextes, une_racine_ouvre_un_mot_du_dce_sans_accents) {
  // The comparison ignores case and accents, as "RÉHABILITATION" shows. "occupés" said of premises
  // gives `site_occupe`, but said of dwellings it gives `logement_occupe` alone. In "taperp" the
  // letters "erp" do not open the word, so nothing is found, and an empty list of texts gives an
  // empty set.
  const struct {
    Liste textes;
    std::set<std::string> attendu;
  } cas[] = {
      {{"Travaux à l'Hôpital Nord", "en présence des patients"}, {"sante", "site_occupe"}},
      {{"Centre hospitalier"}, {"sante"}},
      {{"Locaux occupés pendant la RÉHABILITATION"}, {"site_occupe", "rehabilitation"}},
      {{"L'école maternelle"}, {"scolaire"}},
      {{"Les occupations du site"}, {"site_occupe"}},
      {{"ERP de 4e catégorie"}, {"erp"}},
      {{"Logements occupés par les locataires"}, {"logement_occupe"}},
      {{"Construction neuve"}, {"neuf"}},
      {{"Service de psychiatrie"}, {"psychiatrie"}},
      // A root must begin a word.
      {{"La taperp et les besoins"}, {}},
      {{"centre", "hospitalier"}, {"sante"}},
      {{}, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(contextes_du_dce(c.textes), c.attendu) << c.textes.size();
}

// The first two parameters are both strings, so swapping the text and the document name would
// compile without a word. The id is the same for each requirement built here.
Exigence exigence(std::string texte, std::string piece, std::string citation = {}) {
  Exigence e;
  e.id = "E1";
  e.texte = std::move(texte);
  e.piece = std::move(piece);
  e.citation = std::move(citation);
  return e;
}

TEST(BibliothequeDeclencheurs, toutes_les_parts_tiennent_dans_une_meme_exigence) {
  auto p = paragraphe({"Les coupures sont annoncées."});
  // A "+" joins parts that must hold together, and spaces around it are ignored. A part that opens
  // with `piece:` looks at the nature of the document, told from its file name: a PGC counts as
  // `prevention`, a CCTP does not.
  p.declencheurs = {"coupure + piece:prevention"};
  const auto du_pgc = exigence("Coupures de réseau à prévoir", "PGC_lot_03.pdf");
  const auto du_cctp = exigence("Coupures de réseau à prévoir", "Lot_03-CCTP.pdf");
  const auto pgc_sans_le_mot = exigence("Accès au site", "PGC_lot_03.pdf");
  EXPECT_TRUE(declenche(p, {du_pgc}));
  EXPECT_FALSE(declenche(p, {du_cctp}));
  // The word stands in one requirement and the right document in the other. Testing the parts over
  // the whole list would fire here; testing them within one requirement at a time does not.
  EXPECT_FALSE(declenche(p, {du_cctp, pgc_sans_le_mot}));
  EXPECT_TRUE(declenche(p, {pgc_sans_le_mot, du_pgc}));

  // The entries of `declencheurs` are alternatives: with "badge" and "onduleur", the second is
  // enough. The quotation is searched as well as the text. A plural still matches, "onduleur" in
  // "onduleurs", but "arret" does not match "Arrêté", so a trigger is stricter than a mere
  // beginning of a word. Spacing inside a reference does not count: "nf c 15-100" finds
  // "NFC15-100".
  const struct {
    Liste declencheurs;
    Exigence exigence;
    bool attendu;
  } cas[] = {
      {{"onduleur"}, exigence("Maintien des onduleurs", "CCTP.pdf"), true},
      {{"onduleur"}, exigence("Réseau", "CCTP.pdf", "« les ONDULEURS sont maintenus »"), true},
      {{"arret"}, exigence("Arrêté du 23 février", "CCTP.pdf"), false},
      {{"nf c 15-100"}, exigence("Selon la NFC15-100", "CCTP.pdf"), true},
      {{"badge", "onduleur"}, exigence("Maintien des onduleurs", "CCTP.pdf"), true},
      {{"onduleur+piece:cctp"}, exigence("Maintien des onduleurs", "Lot_03-CCTP.pdf"), true},
      // A nature no document has never fires.
      {{"onduleur+piece:planete"}, exigence("Maintien des onduleurs", "planete.pdf"), false},
      {{"piece:planete"}, exigence("Tout", "CCTP.pdf"), false},
      // A stray "+" is a part that holds nowhere.
      {{"onduleur+"}, exigence("Maintien des onduleurs", "CCTP.pdf"), false},
      {{}, exigence("Maintien des onduleurs", "CCTP.pdf"), false},
  };
  for (const auto& c : cas) {
    auto q = paragraphe({"Texte."});
    q.declencheurs = c.declencheurs;
    EXPECT_EQ(declenche(q, {c.exigence}), c.attendu) << c.exigence.texte;
    // `declenche` also accepts requirements that were prepared beforehand. Both forms must give
    // the same answer, so a change to the matching has to reach the two of them.
    EXPECT_EQ(declenche(q, exigences_de_declenchement({c.exigence})), c.attendu) << c.exigence.texte;
  }
  EXPECT_TRUE(declenche(p, exigences_de_declenchement({pgc_sans_le_mot, du_pgc})));
  EXPECT_FALSE(declenche(p, exigences_de_declenchement({du_cctp, pgc_sans_le_mot})));
  // Naming the element type picks the overload; bare braces would not say which of the two lists
  // is meant. With no requirement at all, no trigger fires in either form.
  EXPECT_FALSE(declenche(p, std::vector<Exigence>{}));
  EXPECT_FALSE(declenche(p, std::vector<ExigenceDeDeclenchement>{}));
}

TEST(BibliothequeVariantes, le_meme_document_garde_la_meme_formulation) {
  auto p = paragraphe({"Texte principal.", "Première variante.", "Seconde variante."});
  // The id is part of what is hashed, after the seed and a "|". Changing this id or the seed below
  // changes the digest, and with it the two remainders on which the expected wordings rest.
  p.id = "p-pose";
  // The SHA-256 digest of "rapport.docx|Lot 02 plâtrerie|p-pose", read as one
  // integer, leaves 1 modulo 3 and 0 modulo 7 (computed apart from this code).
  const std::string graine = "rapport.docx|Lot 02 plâtrerie";
  // The remainder is an index into `textes`: 1 modulo 3 selects `textes[1]`, the first variant,
  // since the main text holds index 0.
  EXPECT_EQ(variante(p, graine), "Première variante.");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(variante(p, graine), "Première variante.");
  // The copy keeps the id, so the digest is the same and only the divisor changes. With seven
  // wordings the remainder is 0, which selects "t0".
  auto sept = p;
  sept.textes = {"t0", "t1", "t2", "t3", "t4", "t5", "t6"};
  EXPECT_EQ(variante(sept, graine), "t0");

  std::set<std::string> vues;
  // Each seed differs by its number alone. The set collects the distinct wordings, and its size of
  // 3 shows that forty seeds reach each of them.
  for (int i = 0; i < 40; ++i) vues.insert(variante(p, "doc" + std::to_string(i) + ".docx|Lot 02"));
  EXPECT_EQ(vues.size(), 3u) << "d'autres documents prennent d'autres formulations";

  auto seul = paragraphe({"Toujours lui."});
  // With one wording the remainder modulo 1 is 0 whatever the digest, so the seed has no
  // influence.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(variante(seul, "doc" + std::to_string(i)), "Toujours lui.");
}

// ---------------------------------------------------------------------------
// The elements rule

TEST(BibliothequeElements, la_table_a_ses_53_cles_dans_l_ordre) {
  const auto& cles = cles_des_elements();
  // The size and three positions pin the table. Adding a key means changing this count, and a key
  // put at either end also changes the `front` or `back` expectation.
  ASSERT_EQ(cles.size(), 53u);
  EXPECT_EQ(cles.front(), "formation_amiante");
  EXPECT_EQ(cles[1], "materiel_nacelle");
  EXPECT_EQ(cles.back(), "horaire_veille");
  // The names in `HORAIRES` and `ELEMENTS_DU_DCE` must exist in the table of keys. Renaming a key
  // in one place but not in the other fails here, and the failure prints the name that was not
  // found.
  for (const auto h : HORAIRES) EXPECT_NE(std::find(cles.begin(), cles.end(), h), cles.end()) << h;
  for (const auto e : ELEMENTS_DU_DCE) EXPECT_NE(std::find(cles.begin(), cles.end(), e), cles.end()) << e;
}

TEST(BibliothequeElements, symboles_d_habilitation) {
  // The letter O is read as a zero, so "BO" gives B0 and "HOV" gives H0V. Symbols come out in
  // reading order and once each: "B1V/BR et B1V" gives B1V, then BR. A symbol must stand alone, so
  // a letter, a digit or an underscore touching it cancels it, and lower case is not read.
  const struct {
    const char* texte;
    Liste attendu;
  } cas[] = {
      {"Habilitations B0-H0V", {"B0", "H0V"}},
      // B0V is no symbol of the standard.
      {"titre BO, HOV ou BOV", {"B0", "H0V"}},
      {"B1V/BR et B1V", {"B1V", "BR"}},
      {"B2V BC BE BS BF BP H1 H1V H2 H2V HC HE", {"B2V", "BC", "BE", "BS", "BF", "BP", "H1", "H1V", "H2", "H2V", "HC", "HE"}},
      {"XB1, B1x, B12, B1_, BOB, HOVA", {}},
      {"selon la NF C 18-510", {}},
      {"b1v minuscule", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(symboles_exiges(c.texte), c.attendu) << c.texte;
}

TEST(BibliothequeElements, ce_que_la_phrase_engage_sans_que_le_registre_le_declare) {
  // A blank registry value declares nothing, while "oui" declares the element as well as a full
  // description does. The sources are matched by schedule and not by wording: "quotidien" covers
  // "chaque jour", "chaque semaine" does not. Two phrases for one schedule give one key. A
  // telephone in itself means nothing; being reachable by it gives `permanence_telephonique`. With
  // B2V declared, "B2V et HOV" leaves H0V alone to report.
  const struct {
    const char* phrase;
    Registre registre;
    const char* sources;
    Liste attendu;
  } cas[] = {
      {"Une nacelle est mise en place.", {}, "", {"materiel_nacelle"}},
      {"Une NACELLE est mise en place.", {{"materiel_nacelle", "  "}}, "", {"materiel_nacelle"}},
      {"Une nacelle est mise en place.", {{"materiel_nacelle", "Nacelle 12 m"}}, "", {}},
      {"Une nacelle est mise en place.", {{"materiel_nacelle", "oui"}}, "", {}},
      {"Le site dispose d'onduleurs.", {}, "", {"onduleurs"}},
      // A site element in a conditional sentence commits to nothing; an element of the company does.
      {"Lorsque le site dispose d'onduleurs, leur charge est relevée.", {}, "", {}},
      {"Si les badges sont remis, ils sont rendus.", {}, "", {}},
      {"Le cas échéant, leur électricien est prévenu.", {}, "", {}},
      {"Si le réseau l'exige, une nacelle est utilisée.", {}, "", {"materiel_nacelle"}},
      // A schedule that the sources name is declared.
      {"Le chantier est nettoyé chaque jour.", {}, "", {"horaire_chaque_jour"}},
      {"Le chantier est nettoyé chaque jour.", {}, "Règle 4 : nettoyage quotidien", {}},
      {"Le chantier est nettoyé chaque jour.", {}, "contrôle chaque semaine", {"horaire_chaque_jour"}},
      {"Un nettoyage à toute heure et 24h/24.", {}, "", {"horaire_toute_heure"}},
      {"L'astreinte est déclenchée par téléphone.", {}, "", {}},
      {"Le conducteur est joignable par téléphone.", {}, "", {"permanence_telephonique"}},
      {"Les EPI et les gants sont portés.", {}, "", {"equipements_de_protection"}},
      {"Les locaux prêtés par le site servent de base vie.", {}, "", {"locaux_du_site"}},
      {"Nos électriciens B2V et HOV posent la nacelle.", {{"habilitations_declarees", "B2V"}}, "",
       {"habilitation_H0V", "materiel_nacelle"}},
      // A declared B1V does not declare B1.
      {"Le titre B1 est exigé.", {{"habilitations_declarees", "B1V BR"}}, "", {"habilitation_B1"}},
      {"Les murs sont enduits.", {}, "", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(elements_non_declares(c.phrase, c.registre, c.sources), c.attendu) << c.phrase;
  // Bytes that are not UTF-8 do not hide what the sentence commits to, nor what the sources declare.
  EXPECT_EQ(elements_non_declares("Une nacelle \xff est mise.", {}), Liste{"materiel_nacelle"});
  // The byte 0xC3 opens a two-byte UTF-8 sequence that the space after it cannot complete. The
  // space also ends the hex escape in the literal: written without it, the "c" of "chaque" would
  // be taken as one more hex digit.
  EXPECT_TRUE(elements_non_declares("Nettoyage chaque jour.", {}, "\xc3 chaque jour").empty());
  // The sentence with the stray byte falls because the platform it names is undeclared, and the
  // next sentence stays. The bad byte thus neither stops the filling nor spoils the split into
  // sentences.
  EXPECT_EQ(rempli("Une nacelle \xff est mise. Le sol est propre.", {}), "Le sol est propre.");
}

TEST(BibliothequeElements, les_elements_que_nomment_les_textes) {
  // The second argument lists the keys of interest, and a key that is found comes out with the
  // flag "oui". A key unknown to the table is passed over without an error. `horaire_chaque_jour`
  // stays out of the result although the second text holds its words across a line break.
  const auto portes = elements_portes({"Le site a des ONDULEURS", "nettoyage chaque\njour", "badge\nd'accès"},
                                      {"onduleurs", "horaire_chaque_jour", "badges", "materiel_nacelle", "inconnue"});
  EXPECT_EQ(portes, (std::map<std::string, std::string>{{"badges", "oui"}, {"onduleurs", "oui"}}));
  EXPECT_TRUE(elements_portes({}, {"onduleurs"}).empty());
}

// ---------------------------------------------------------------------------
// Inserting values

TEST(BibliothequeInsertion, prepositions_articles_et_majuscules) {
  // "de" and "à" merge with a following "le" or "les": du, des, au, aux. They stay apart when the
  // article is the whole value, when it has a capital as in a name, or when "de" merely ends a
  // word such as "Aide". A value that opens a sentence gets a capital, accented letters included.
  // Inside a sentence, an equipment value loses its capital only if its second word is in lower
  // case: "Nacelle articulée" does, "Nacelle Genie" and "Nacelle 12 m" do not.
  const struct {
    const char* texte;
    Registre valeurs;
    const char* attendu;
  } cas[] = {
      {"Livraison de {depot}.", {{"depot", "le dépôt de la zone nord"}}, "Livraison du dépôt de la zone nord."},
      {"Les plans vont à {acheteur}.", {{"acheteur", "la ville"}}, "Les plans vont à la ville."},
      {"Rendez-vous à {lieu}.", {{"lieu", "le portail"}}, "Rendez-vous au portail."},
      {"Les clés vont à {lieu}.", {{"lieu", "les gardiens du site"}}, "Les clés vont aux gardiens du site."},
      {"De {lieu} partent les réseaux.", {{"lieu", "les locaux techniques"}}, "Des locaux techniques partent les réseaux."},
      {"À {lieu} se tient la réunion.", {{"lieu", "le bureau"}}, "Au bureau se tient la réunion."},
      {"Un mot de {x}.", {{"x", "le"}}, "Un mot de le."},
      {"Le mot de {x}.", {{"x", "Le Corbusier"}}, "Le mot de Le Corbusier."},
      {"Aide {x}.", {{"x", "le chef"}}, "Aide le chef."},
      {"{acheteur} valide les plans.", {{"acheteur", "la ville"}}, "La ville valide les plans."},
      {"{acheteur} valide.", {{"acheteur", "état"}}, "État valide."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "Nacelle articulée 12 m"}},
       "Nous levons avec nacelle articulée 12 m."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "Élévateur à mât"}},
       "Nous levons avec élévateur à mât."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "PEMP 3B"}}, "Nous levons avec PEMP 3B."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "Nacelle"}}, "Nous levons avec Nacelle."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "Nacelle Genie Z-45"}},
       "Nous levons avec Nacelle Genie Z-45."},
      {"Nous levons avec {materiel_nacelle}.", {{"materiel_nacelle", "Nacelle 12 m"}}, "Nous levons avec Nacelle 12 m."},
      {"Matériel : {materiel_laser}.", {{"materiel_laser", "Laser rotatif"}}, "Matériel : Laser rotatif."},
      {"{materiel_laser} sert au tracé.", {{"materiel_laser", "Laser rotatif"}}, "Laser rotatif sert au tracé."},
      {"Le tracé. {materiel_laser} sert.", {{"materiel_laser", "Laser rotatif"}}, "Le tracé. Laser rotatif sert."},
      {"Un {site} sans {autre}.", {{"site", "x"}, {"autre", "y"}}, "Un x sans y."},
      // In a text of several sentences, each opens anew.
      {"Le point est fait. {acheteur} valide ! {x} signe.", {{"acheteur", "la ville"}, {"x", "le maire"}},
       "Le point est fait. La ville valide ! Le maire signe."},
      {"Le tracé. Puis {materiel_laser} sert.", {{"materiel_laser", "Laser rotatif"}},
       "Le tracé. Puis laser rotatif sert."},
  };
  for (const auto& c : cas) EXPECT_EQ(inserer(c.texte, c.valeurs), c.attendu) << c.texte;
}

TEST(BibliothequeInsertion, une_valeur_entre_une_fois_telle_qu_elle_est_ecrite) {
  // The first value contains text that looks like slots, one of them the name of a real registry
  // key. A second pass over the result would replace the inner `{site}`; with a single pass only
  // the `{site}` of the sentence itself is filled.
  const Registre valeurs = {{"citation", "« {profil} » et {{x}} {site}"}, {"site", "le site"}};
  EXPECT_EQ(inserer("Il est écrit {citation}, sur {site}.", valeurs),
            "Il est écrit « {profil} » et {{x}} {site}, sur le site.");
  EXPECT_EQ(*rempli("Le DCE cite {citation}.", valeurs), "Le DCE cite « {profil} » et {{x}} {site}.");
  // `inserer` needs a value for each slot and throws when one is missing. `remplir` has to drop
  // such sentences before inserting, which is why it can return an empty result where this call
  // throws.
  EXPECT_THROW(inserer("Un {manque}.", valeurs), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Filling a text

TEST(BibliothequeRemplissage, roles_neutres_et_emplacements_exiges) {
  // A role slot followed by its job title does not need a name: the title takes its place with an
  // article, even when the slot is required. The closing comma goes when the title ends there;
  // when more words follow the title, as in the next case, the comma stays.
  EXPECT_EQ(rempli("{conducteur}, conducteur de travaux, suit le chantier.", {}, {}, {"conducteur"}),
            "Le conducteur de travaux suit le chantier.");
  EXPECT_EQ(rempli("{conducteur}, conducteur de travaux de l'agence, suit le chantier.", {}),
            "Le conducteur de travaux de l'agence, suit le chantier.");
  EXPECT_EQ(rempli("{conducteur}, conducteur de travaux, suit le chantier.", {{"conducteur", "M. Roux"}}),
            "M. Roux, conducteur de travaux, suit le chantier.");
  EXPECT_EQ(rempli("{chefs_equipe}, chef d'équipe, organise la pose.", {}), "Le chef d'équipe organise la pose.");
  // The neutral wording passes through the same contraction as a value: "à" and "le chef d'équipe"
  // become "au chef d'équipe".
  EXPECT_EQ(rempli("Le plan est remis à {chefs_equipe}, chef d'équipe plaquiste, chaque lundi.", {}),
            "Le plan est remis au chef d'équipe plaquiste, chaque lundi.");

  // A missing required slot keeps the paragraph out; a missing head count only drops its sentence.
  EXPECT_EQ(rempli("Une nacelle {materiel_nacelle} sert.", {}, {}, {"materiel_nacelle"}), std::nullopt);
  EXPECT_EQ(rempli("L'équipe compte {effectif_peintres} peintres. Les supports sont contrôlés.", {}, {},
                   {"effectif_peintres"}),
            "Les supports sont contrôlés.");
  EXPECT_EQ(rempli("L'équipe compte {effectif_peintres} peintres.", {{"effectif_peintres", "4"}}, {},
                   {"effectif_peintres"}),
            "L'équipe compte 4 peintres.");
  // A value made of spaces counts as missing, so the sentence falls. It was the only one, and a
  // text left with no sentence gives an empty result, not an empty string.
  EXPECT_EQ(rempli("Le site {site} est visité.", {{"site", "   "}}), std::nullopt);
}

TEST(BibliothequeRemplissage, les_phrases_qui_tombent) {
  // The value "OUI " is recognised as a flag despite its capitals and its space, and "non" cannot
  // be inserted either. The fall of a pronoun sentence depends on its first word as a whole with
  // its capital: "Ilot" is not "Il", and a lower-case "il" does not count as an opening.
  const struct {
    const char* texte;
    Registre registre;
    Liste sources;
    std::optional<std::string> attendu;
  } cas[] = {
      // A flag declares an element but never enters a text.
      {"Une inspection par {materiel_camera} est faite. Le réseau est curé.", {{"materiel_camera", "oui"}}, {},
       "Le réseau est curé."},
      {"Une caméra contrôle le réseau.", {{"materiel_camera", "OUI "}}, {}, "Une caméra contrôle le réseau."},
      {"Le site {site} est visité.", {{"site", "non"}}, {}, std::nullopt},
      {"Une nacelle est mise en place.", {}, {}, std::nullopt},
      {"Une nacelle est mise en place.", {{"materiel_nacelle", "Nacelle 12 m"}}, {}, "Une nacelle est mise en place."},
      {"Lorsque le site dispose d'onduleurs, leur alimentation est maintenue. Le site dispose d'onduleurs.", {}, {},
       "Lorsque le site dispose d'onduleurs, leur alimentation est maintenue."},
      {"Le site dispose d'onduleurs.", {{"onduleurs", "oui"}}, {}, "Le site dispose d'onduleurs."},
      {"Le contrôle est fait chaque jour.", {}, {"Guide 4 : contrôle chaque jour"}, "Le contrôle est fait chaque jour."},
      {"Le contrôle est fait chaque jour. Les joints sont repris.", {}, {}, "Les joints sont repris."},
      // A sentence opening on a pronoun falls with the sentence before it, and a run of them together.
      {"Une nacelle est mise en place. Il vérifie l'accès. Elle est balisée. Le sol est propre.", {}, {},
       "Le sol est propre."},
      {"Le chef arrive. Il vérifie l'accès.", {}, {}, "Le chef arrive. Il vérifie l'accès."},
      {"Une nacelle sert ! Ilot central posé ? Oui.", {}, {}, "Ilot central posé ? Oui."},
      {"Une nacelle sert. il vérifie.", {}, {}, "il vérifie."},
      {"Les électriciens B1V interviennent.", {{"habilitations_declarees", "B1V BR"}}, {},
       "Les électriciens B1V interviennent."},
      {"Les électriciens B1V interviennent.", {{"habilitations_declarees", "B1 BR"}}, {}, std::nullopt},
      {"   ", {}, {}, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(rempli(c.texte, c.registre, c.sources), c.attendu) << c.texte;
}

TEST(BibliothequeRemplissage, plusieurs_chefs_d_equipe_mettent_la_phrase_au_pluriel) {
  const Registre deux = {{"chefs_equipe", "A et B"}};
  // The " et " in the registry value marks several leaders. The trade word takes an "s" unless it
  // has one already, and verbs, reflexive forms, participles and a later "il" follow the plural.
  // The change stops at a semicolon, where "il ferme" stays singular. With the value "A" the
  // sentence is left as written.
  const struct {
    const char* texte;
    Registre registre;
    const char* attendu;
  } cas[] = {
      {"{chefs_equipe}, chef d'équipe plaquiste, organise et vérifie la pose.", deux,
       "A et B, chefs d'équipe plaquistes, organisent et vérifient la pose."},
      {"{chefs_equipe}, chef d'équipe plaquiste, organise et vérifie la pose.", {{"chefs_equipe", "A"}},
       "A, chef d'équipe plaquiste, organise et vérifie la pose."},
      {"{chefs_equipe}, chef de chantier, se répartit les zones, note les relevés puis valide le registre; il ferme.",
       deux, "A et B, chefs de chantier, se répartissent les zones, notent les relevés puis valident le registre; il ferme."},
      {"{chefs_equipe} arrive tôt et il vérifie les accès.", deux, "A et B arrive tôt et ils vérifient les accès."},
      {"{chefs_equipe} est présent, affecté au lot.", deux, "A et B sont présents, affectés au lot."},
      {"{chefs_equipe} s'assure du tri et l'enregistre.", deux, "A et B s'assurent du tri et l'enregistre."},
      {"{chefs_equipe}, chef d'équipe peintre, reçoit les plans.", deux,
       "A et B, chefs d'équipe peintres, reçoivent les plans."},
      {"{chefs_equipe}, chef d'équipe couvreurs, fait le point.", deux,
       "A et B, chefs d'équipe couvreurs, font le point."},
      // After a preposition the leaders are not the subject.
      {"Le registre est tenu par {chefs_equipe} qui signe.", deux, "Le registre est tenu par A et B qui signe."},
      {"Le plan est remis à {chefs_equipe} qui signe.", deux, "Le plan est remis à A et B qui signe."},
  };
  for (const auto& c : cas) EXPECT_EQ(rempli(c.texte, c.registre), c.attendu) << c.texte;
}

TEST(BibliothequeRemplissage, sans_anaphore_orpheline) {
  // The opening sentences that begin with a pronoun, a possessive or a demonstrative are dropped
  // one after the other until one stands on its own. From there nothing more is removed: "Il
  // part." stays, since "Le chef signe." now comes before it. Outer spaces go too, and a text made
  // of such sentences becomes empty.
  const struct {
    const char* texte;
    const char* attendu;
  } cas[] = {
      {"Il vérifie. Ces contrôles sont notés. Le chef signe. Il part.", "Le chef signe. Il part."},
      {"  Leurs relevés sont faits ! Sa fiche aussi ? Oui.  ", "Oui."},
      {"Ilot central. Il part.", "Ilot central. Il part."},
      {"Elles partent.", ""},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(sans_anaphore_orpheline(c.texte), c.attendu) << c.texte;
}

TEST(BibliothequeRemplissage, les_motifs_se_partagent_entre_fils) {
  const auto p = paragraphe({"{chefs_equipe}, chef d'équipe plaquiste, organise et vérifie la pose. Une nacelle sert. "
                             "Il vérifie. Le contrôle est fait chaque jour."},
                            {"contrôle chaque jour"});
  const Registre registre = {{"chefs_equipe", "A et B"}};
  // The reference is computed on the main thread before the others start, and the ASSERT makes
  // sure that it holds a text before it is dereferenced at the end.
  const auto attendu = remplir(p.textes[0], p, registre);
  ASSERT_TRUE(attendu);
  // The vector gets its full size before the threads start and is not resized afterwards. Each
  // thread writes its own element, so no lock is needed. `i` is captured by value because the loop
  // goes on changing it while the threads run; the rest is captured by reference and outlives
  // them.
  std::vector<std::optional<std::string>> obtenus(4);
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < obtenus.size(); ++i)
    fils.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) obtenus[i] = remplir(p.textes[0], p, registre);
    });
  // Joining comes before the results are read. Without it the reads would race with the writes,
  // and destroying a thread that is still joinable ends the program.
  for (auto& f : fils) f.join();
  for (const auto& o : obtenus) EXPECT_EQ(o, attendu);
  // The platform is undeclared, so its sentence falls and takes "Il vérifie." with it. The daily
  // check stays because the paragraph's source names the same schedule.
  EXPECT_EQ(*attendu,
            "A et B, chefs d'équipe plaquistes, organisent et vérifient la pose. Le contrôle est fait chaque jour.");
}

// ---------------------------------------------------------------------------
// The number rule of the library's data

TEST(BibliothequeNombres, un_nombre_du_texte_se_lit_entier_dans_les_sources) {
  // Numbers are compared as whole tokens: 5 is not found in "15-100", nor 1 in "59.1", nor 2 in
  // "2.5". A point that merely ends the sentence is not part of the number, so "au 2." does
  // provide 2. The longer reference "15-100-1" still covers "15-100". Main text and variants are
  // read together, and a number that lacks a source is reported once, as with the two 12s.
  const struct {
    Liste textes;
    Liste sources;
    Liste attendu;
  } cas[] = {
      {{"Conforme à la NF C 15-100."}, {"NF C 15-100-1"}, {}},
      {{"Section de 5 mm²."}, {"NF C 15-100"}, {"5"}},
      {{"Selon l'article 1."}, {"Article 59.1"}, {"1"}},
      {{"Selon l'article 59.1."}, {"Article 59.1 du code"}, {}},
      {{"Un taux de 59,1 %."}, {"taux : 59,1"}, {}},
      {{"Un taux de 2 %."}, {"taux 2.5"}, {"2"}},
      {{"Un taux de 2 %."}, {"au 2."}, {}},
      {{"Un délai de {delai_essais} jours, puis 12 jours et 12 heures."}, {}, {"12"}},
      {{"Le décret 2012-639.", "Variante : 3 et 7 et 2012-639."}, {"Décret n° 2012-639", "3 fois"}, {"7"}},
      {{"Sans nombre."}, {}, {}},
  };
  for (const auto& c : cas) {
    auto p = paragraphe(c.textes, c.sources);
    EXPECT_EQ(nombres_sans_source(p), c.attendu) << c.textes.front();
  }
}

}  // namespace
}  // namespace orvalin::kernel::redaction::essais_de_bibliotheque
