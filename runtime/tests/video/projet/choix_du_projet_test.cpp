// The model's choices for a video made in the user's Remotion project: the
// closed schemas offered to it and the code that brings each answer back to
// the calibration's identifiers and the screen's bounds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "video/adapters/projet/choix_du_projet.hpp"

// Named, and names brought in one by one: this file may share a unity unit
// with other video tests that bring whole namespaces in.
namespace essais_des_choix_du_projet {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::video::adapters::projet::A_VERIFIER;
using orvalin::video::adapters::projet::Bloc;
using orvalin::video::adapters::projet::Carte;
using orvalin::video::adapters::projet::carte_valable;
using orvalin::video::adapters::projet::Etalonnage;
using orvalin::video::adapters::projet::LigneDeCarte;
using orvalin::video::adapters::projet::liste_des_notes;
using orvalin::video::adapters::projet::Mesure;
using orvalin::video::adapters::projet::notes_du_document;
using orvalin::video::adapters::projet::schema_de_la_carte;
using orvalin::video::adapters::projet::schema_de_la_note;
using orvalin::video::adapters::projet::schema_des_scenes;
using orvalin::video::adapters::projet::scenes_valables;
using orvalin::video::adapters::projet::SOURCEE;
using orvalin::video::adapters::projet::titres_trop_longs;
using orvalin::video::adapters::projet::toutes_les_notes;

JsonOrdonne j(const char* texte) { return JsonOrdonne::parse(texte); }

// Counts characters, not bytes: "é" takes two bytes in UTF-8 and counts as one.
std::size_t points(const std::string& texte) { return orvalin::commun::longueur_utf8(texte); }

// Enters a block and its measure under the same id. The nature, kept in the measure, decides which
// field of a scene may name the block; the moves, kept in the block, make an element a character.
void ajouter(Etalonnage& e, const std::string& id, const std::string& nom, std::string_view nature,
             std::vector<std::string> gestes = {}, const std::string& fichier = "") {
  Bloc bloc;
  bloc.nom = nom;
  bloc.jsx = "<" + nom + " />";
  // The first move becomes the block's own, the one used when an answer names a move it does not
  // have. It is read before the list is moved away on the next line.
  if (!gestes.empty()) bloc.geste = gestes.front();
  bloc.gestes = std::move(gestes);
  bloc.fichier = fichier;
  e.blocs.emplace(id, std::move(bloc));
  Mesure mesure;
  mesure.nature = std::string(nature);
  mesure.cadre = {0, 0, 100, 100};
  e.mesures.emplace(id, std::move(mesure));
}

// Two backgrounds, two layers, a character with two moves (its own the
// first), an element without moves and two screenshots. B10 sorts after B9.
Etalonnage etalonnage_complet() {
  // B5 is there to be left out: once a character exists, an element without moves is no longer
  // offered. The two screenshots share a name and differ only by their file.
  Etalonnage e;
  ajouter(e, "B1", "Ciel", "fond");
  ajouter(e, "B2", "Sol", "couche");
  ajouter(e, "B3", "Brume", "couche");
  ajouter(e, "B4", "Robot", "element", {"marche", "salue"});
  ajouter(e, "B5", "Badge", "element");
  ajouter(e, "B6", "Img", "capture", {}, "captures/appli.png");
  ajouter(e, "B7", "Img", "capture", {}, "captures/site.png");
  ajouter(e, "B10", "Degrade", "fond");
  return e;
}

// One background and one element without moves: no layer, no character, no screenshot.
Etalonnage etalonnage_simple() {
  // The counterpart of the full calibration: it shows which fields vanish from the schema and
  // which keep a single "none" choice.
  Etalonnage e;
  ajouter(e, "B1", "Ciel", "fond");
  ajouter(e, "B2", "Badge", "element");
  return e;
}

// ---- Notes of a document ------------------------------------------------------------

TEST(SchemaDeLaNote, objet_ferme_de_trois_notes_au_plus) {
  // The 48 characters allowed here are wider than what is kept: `notes_du_document` later cuts
  // labels and values to 22.
  EXPECT_EQ(schema_de_la_note(), j(R"({
    "title": "document_notes", "type": "object",
    "properties": {"notes": {"type": "array", "maxItems": 3, "items": {
      "type": "object",
      "properties": {"libelle": {"type": "string", "maxLength": 48},
                     "valeur": {"type": "string", "maxLength": 48},
                     "genre": {"type": "string", "enum": ["sourced", "to_check"]}},
      "required": ["libelle", "valeur", "genre"], "additionalProperties": false}}},
    "required": ["notes"], "additionalProperties": false})"));
}

// An absent `reponse` stands for a model that gave no answer, which is different from an answer of
// the wrong shape; both must give no notes.
struct CasDeNotes {
  const char* nom;
  std::optional<JsonOrdonne> reponse;
  std::vector<JsonOrdonne> attendues;
};

TEST(NotesDuDocument, garde_trois_notes_completes_au_genre_connu) {
  const auto note = [](const char* libelle, const char* valeur, std::string_view genre) {
    JsonOrdonne n = JsonOrdonne::object();
    n["libelle"] = libelle;
    n["valeur"] = valeur;
    n["genre"] = std::string(genre);
    // The source comes from the document's path, not from the answer: none of the answers below
    // gives one, yet each note kept carries it.
    n["source"] = "bilan 2025.pdf";
    return n;
  };
  // The limit of three counts the notes kept, not the entries read. In the second case "Trois" is
  // the sixth entry and still gets in, its number 3 turned into text, while "Quatre" finds the
  // list full. In the third, 22 characters of the label end in "pa", so the cut goes back to
  // "Économies réalisées".
  const CasDeNotes cas[] = {
      {"un genre inconnu est à vérifier, les blancs autour retirés",
       j(R"({"notes": [{"libelle": " Chantiers livrés ", "valeur": "120\n", "genre": "estimated"},
                      {"libelle": "Clients", "valeur": "450", "genre": "sourced"},
                      {"libelle": "Avis", "valeur": "4,8/5"}]})"),
       {note("Chantiers livrés", "120", A_VERIFIER), note("Clients", "450", SOURCEE),
        note("Avis", "4,8/5", A_VERIFIER)}},
      {"une valeur vide, un libellé absent et ce qui n'est pas un objet passent ; la quatrième tombe",
       j(R"({"notes": ["N1", {"libelle": "Vide", "valeur": "   ", "genre": "sourced"},
                      {"valeur": "12", "genre": "sourced"},
                      {"libelle": "Un", "valeur": "1", "genre": "sourced"},
                      {"libelle": "Deux", "valeur": "2", "genre": "to_check"},
                      {"libelle": "Trois", "valeur": 3, "genre": "sourced"},
                      {"libelle": "Quatre", "valeur": "4", "genre": "sourced"}]})"),
       {note("Un", "1", SOURCEE), note("Deux", "2", A_VERIFIER), note("Trois", "3", SOURCEE)}},
      {"30 caractères coupés au dernier mot dans 22, comptés en caractères",
       j(R"({"notes": [{"libelle": "Économies réalisées par foyers", "valeur": "Quarante-deux mille euros HT",
                       "genre": "sourced"}]})"),
       {note("Économies réalisées", "Quarante-deux mille", SOURCEE)}},
      {"pas de réponse", std::nullopt, {}},
      {"notes qui ne sont pas une liste", j(R"({"notes": {"libelle": "Un", "valeur": "1"}})"), {}},
      {"réponse qui n'est pas un objet", j(R"(["notes"])"), {}},
  };
  // The full path goes in, and only the file name is expected as the source.
  for (const CasDeNotes& c : cas)
    EXPECT_EQ(notes_du_document(c.reponse, "/tmp/dossier/docs/bilan 2025.pdf"), c.attendues) << c.nom;
}

TEST(ListeDesNotes, numerote_les_notes_de_tous_les_documents) {
  const JsonOrdonne par_document = j(R"([
    [{"libelle": "Chantiers livrés", "valeur": "120", "genre": "sourced", "source": "bilan.pdf"}],
    "pas une liste",
    [{"libelle": "Note clients", "valeur": "4,8/5", "genre": "to_check", "source": "avis.txt"}, 7]])");
  // The lists are joined in document order; a document that is not a list and an entry that is not
  // an object are dropped without using up a number. The note from "avis.txt" is therefore N2,
  // although its document is the third.
  const auto notes = toutes_les_notes(par_document);
  ASSERT_EQ(notes.size(), 2u);
  // Lines are separated by a newline with none after the last, so an empty list gives an empty
  // string.
  EXPECT_EQ(liste_des_notes(notes),
            "- N1: Chantiers livrés — 120 (sourced, bilan.pdf)\n- N2: Note clients — 4,8/5 (to_check, avis.txt)");
  EXPECT_EQ(liste_des_notes({}), "");
}

// ---- Proof card -----------------------------------------------------------------------

// Five notes; the first and the third differ only by case (and an accent's case).
std::vector<JsonOrdonne> cinq_notes() {
  // The numbering used by the card tests: N1 to N3 come from the first document, N4 and N5 from
  // the second. N4 is the only one to check, so it is the one a card has to bring in when the
  // answer names none.
  return toutes_les_notes(j(R"([
    [{"libelle": "Délai", "valeur": "Délai tenu", "genre": "sourced", "source": "bilan.pdf"},
     {"libelle": "Clients", "valeur": "450", "genre": "sourced", "source": "bilan.pdf"},
     {"libelle": "Chantiers", "valeur": "DÉLAI TENU", "genre": "sourced", "source": "bilan.pdf"}],
    [{"libelle": "Note clients", "valeur": "4,8/5", "genre": "to_check", "source": "avis.txt"},
     {"libelle": "Toitures", "valeur": "38", "genre": "sourced", "source": "avis.txt"}]])"));
}

TEST(SchemaDeLaCarte, nomme_les_notes_offertes) {
  // The names offered follow the number of notes, so the model can only point at a note that
  // exists. The card's text for each line is then taken from that note.
  EXPECT_EQ(schema_de_la_carte(cinq_notes()), j(R"({
    "title": "proof_card", "type": "object",
    "properties": {"titre": {"type": "string", "maxLength": 28},
                   "lignes": {"type": "array", "minItems": 2, "maxItems": 3,
                              "items": {"type": "string", "enum": ["N1", "N2", "N3", "N4", "N5"]}},
                   "mention": {"type": "string", "maxLength": 18}},
    "required": ["titre", "lignes", "mention"], "additionalProperties": false})"));
}

struct CasDeCarte {
  const char* nom;
  const char* lignes;  // the answer's `lignes`, as JSON
  std::vector<std::size_t> rangs;  // the notes (from 1) the card shows, in order; empty: no card
};

TEST(CarteValable, lignes_nommees_distinctes_et_une_a_verifier) {
  const auto notes = cinq_notes();
  // Names are filtered first: unknown ones, repeats and values equal but for case are dropped, and
  // at most three stay, in the answer's order. Fewer than two left means no card, even with N4
  // available. Only then is a note to check ensured: ["N1", "N2"] gains N4 at the end, while
  // ["N2", "N1", "N5"] is full and gives up N5 for it.
  const CasDeCarte cas[] = {
      {"la deuxième deux fois et une neuvième sur cinq : une ligne, pas de carte", R"(["N2", "N2", "N9"])", {}},
      {"la première et la troisième ne diffèrent que par la casse : pas de carte", R"(["N1", "N3"])", {}},
      {"deux sourcées, une à vérifier ailleurs : elle vient en troisième", R"(["N1", "N2"])", {1, 2, 4}},
      {"trois sourcées : la troisième cède sa place", R"(["N2", "N1", "N5"])", {2, 1, 4}},
      {"une à vérifier déjà nommée : rien d'ajouté", R"(["N4", "N5"])", {4, 5}},
      {"trois premières lignes gardées", R"(["N5", "N4", "N2", "N1"])", {5, 4, 2}},
      {"hors bornes, minuscule, nombre et objet écartés", R"(["N0", "N6", "n1", 2, {"N": 1}, "N12x", "N5", "N2"])",
       {5, 2, 4}},
      {"un rang démesuré", R"(["N99999999999999999999999", "N1"])", {}},
      {"pas une liste", R"("N1, N2")", {}},
  };
  for (const CasDeCarte& c : cas) {
    // The title and the mention are valid in every case, so only the lines can decide whether
    // there is a card.
    JsonOrdonne reponse = j(R"({"titre": "Nos chiffres", "mention": "à confirmer"})");
    reponse["lignes"] = JsonOrdonne::parse(c.lignes);
    const auto carte = carte_valable(reponse, notes);
    // No ranks means no card; the loop moves on before anything reads the missing value.
    if (c.rangs.empty()) {
      EXPECT_FALSE(carte) << c.nom;
      continue;
    }
    ASSERT_TRUE(carte) << c.nom;
    std::vector<LigneDeCarte> attendues;
    for (const std::size_t rang : c.rangs) {
      // Ranks count from 1 like the N names, the vector from 0.
      const JsonOrdonne& n = notes[rang - 1];
      attendues.push_back({n["libelle"].get<std::string>(), n["valeur"].get<std::string>(),
                           n["genre"].get<std::string>(), n["source"].get<std::string>()});
    }
    EXPECT_EQ(carte->lignes, attendues) << c.nom;
  }
}

TEST(CarteValable, titre_et_mention_bornes_ou_remplaces) {
  const auto notes = cinq_notes();
  struct Cas {
    const char* titre;
    const char* mention;
    const char* titre_attendu;
    const char* mention_attendue;
  };
  // Blanks are removed before the text is judged empty, so "   " and "" get the same replacement.
  // The mention is cut at 18 characters, also in the middle of a word: "confirmer" loses its last
  // letter.
  const Cas cas[] = {
      {"", "", "—", "?"},
      {"   ", "\t", "—", "?"},
      // Cut at 28 characters, not at a word.
      {"Nos résultats de l'année écoulée en bref", "Chiffre à confirmer auprès du client",
       "Nos résultats de l'année éco", "Chiffre à confirme"},
      {"  Bilan  ", " à revoir ", "Bilan", "à revoir"},
  };
  for (const Cas& c : cas) {
    // N4 is already to check, so the lines stay as named and only the texts vary.
    JsonOrdonne reponse = j(R"({"lignes": ["N1", "N4"]})");
    reponse["titre"] = c.titre;
    reponse["mention"] = c.mention;
    const auto carte = carte_valable(reponse, notes);
    ASSERT_TRUE(carte) << c.titre;
    EXPECT_EQ(carte->titre, c.titre_attendu);
    EXPECT_EQ(carte->mention, c.mention_attendue);
    // The answer gives no colours; these two come from the code.
    EXPECT_EQ(carte->bleu, "#3B82F6");
    EXPECT_EQ(carte->orange, "#F59E0B");
  }
  // Without a title or a mention at all.
  const auto sans = carte_valable(j(R"({"lignes": ["N1", "N2"]})"), notes);
  ASSERT_TRUE(sans);
  EXPECT_EQ(sans->titre, "—");
  EXPECT_EQ(sans->mention, "?");
}

// ---- Scenes -----------------------------------------------------------------------------

TEST(SchemaDesScenes, offre_ce_que_l_etalonnage_a_mesure) {
  // Only B4 is offered as the element, without a "none" choice, because a character exists. The
  // title may reach 80 characters here although the screen shows 48: a longer one is reported by
  // `titres_trop_longs` or cut by `scenes_valables`.
  EXPECT_EQ(schema_des_scenes(etalonnage_complet()), j(R"({
    "title": "project_scenes", "type": "object",
    "properties": {"scenes": {"type": "array", "minItems": 3, "maxItems": 3, "items": {
      "type": "object",
      "properties": {
        "fond": {"type": "string", "enum": ["B1", "B10"]},
        "couches": {"type": "array", "maxItems": 3, "items": {"type": "string", "enum": ["B2", "B3"]}},
        "element": {"type": "string", "enum": ["B4"]},
        "geste": {"type": "string", "enum": ["marche", "salue"]},
        "capture": {"type": "string", "enum": ["B6", "B7", "aucune"]},
        "titre": {"type": "string", "maxLength": 80},
        "sous_titre": {"type": "string", "maxLength": 90},
        "animation": {"type": "string", "enum": ["monte", "apparait", "machine"]}},
      "required": ["fond", "couches", "element", "geste", "capture", "titre", "sous_titre", "animation"],
      "additionalProperties": false}}},
    "required": ["scenes"], "additionalProperties": false})"));
}

TEST(SchemaDesScenes, sans_personnage_ni_capture_ni_couche) {
  // Without moves or screenshots, `geste` and `capture` leave both the properties and the required
  // list, since a required field with nothing to choose could not be answered. The layers keep
  // "aucune" so that their enum is not empty.
  const JsonOrdonne scene = schema_des_scenes(etalonnage_simple())["properties"]["scenes"]["items"];
  EXPECT_EQ(scene["properties"], j(R"({
    "fond": {"type": "string", "enum": ["B1"]},
    "couches": {"type": "array", "maxItems": 3, "items": {"type": "string", "enum": ["aucune"]}},
    "element": {"type": "string", "enum": ["B2", "aucun"]},
    "titre": {"type": "string", "maxLength": 80},
    "sous_titre": {"type": "string", "maxLength": 90},
    "animation": {"type": "string", "enum": ["monte", "apparait", "machine"]}})"));
  EXPECT_EQ(scene["required"], j(R"(["fond", "couches", "element", "titre", "sous_titre", "animation"])"));
}

TEST(ScenesValables, ramene_chaque_choix_a_l_etalonnage) {
  // The first scene gets nearly every choice wrong, the second mixes valid choices with a list
  // that is not one and a screenshot already used, and the third leaves fields out.
  JsonOrdonne reponse = j(R"({"scenes": [
    {"fond": "B2", "couches": ["B3", "B3", "B1", "B2", 7, "aucune"], "element": "aucun", "geste": "vole",
     "capture": "B6", "titre": "  Des couvreurs qui répondent présents même les jours fériés !  ",
     "animation": "zoom", "note": "gardée"},
    {"fond": "B10", "couches": "B2", "element": "B4", "geste": "salue", "capture": "B6",
     "titre": "Nos chiffres", "sous_titre": "Vérifiés", "animation": "machine"},
    {"couches": [], "capture": "B7", "titre": 2026, "sous_titre": "Devis gratuit", "animation": "apparait"}]})");
  // One hundred characters of two bytes each, with no space: a limit counted in bytes would stop
  // at 45 characters, and there is no word end to go back to.
  std::string long_sous_titre;
  for (int i = 0; i < 100; ++i) long_sous_titre += "é";
  reponse["scenes"][0]["sous_titre"] = long_sous_titre;

  const auto scenes = scenes_valables(reponse, etalonnage_complet());
  ASSERT_TRUE(scenes);
  ASSERT_EQ(scenes->size(), 3u);
  const Json& s1 = (*scenes)[0];
  EXPECT_EQ(s1["fond"], "B1");                    // not a background: the first one
  // Of the six entries, the second B3 is a repeat, B1 is a background, 7 is not text and "aucune"
  // names no layer. What remains keeps the answer's order, not the calibration's.
  EXPECT_EQ(s1["couches"], Json::parse(R"(["B3", "B2"])"));
  EXPECT_EQ(s1["element"], "B4");                 // characters exist: the first one
  EXPECT_EQ(s1["geste"], "marche");               // not one of its moves: its own
  EXPECT_EQ(s1["capture"], "B6");
  // 48 characters end inside "jours", so the title goes back to the end of "les", at 45.
  EXPECT_EQ(s1["titre"], "Des couvreurs qui répondent présents même les");
  EXPECT_EQ(s1["sous_titre"], long_sous_titre.substr(0, 90 * 2));  // 90 characters of two bytes
  // An unknown animation becomes the first one offered.
  EXPECT_EQ(s1["animation"], "monte");
  // A key the schema does not know is kept as it is.
  EXPECT_EQ(s1["note"], "gardée");

  const Json& s2 = (*scenes)[1];
  EXPECT_EQ(s2["fond"], "B10");
  EXPECT_EQ(s2["couches"], Json::array());        // not a list
  EXPECT_EQ(s2["geste"], "salue");
  // A repeated screenshot is emptied, not replaced by the unused B7.
  EXPECT_EQ(s2["capture"], "");                   // the first scene shows it already
  EXPECT_EQ(s2["titre"], "Nos chiffres");
  EXPECT_EQ(s2["sous_titre"], "Vérifiés");
  EXPECT_EQ(s2["animation"], "machine");

  const Json& s3 = (*scenes)[2];
  // Missing fields get the same fallbacks as wrong ones: first background, first character and
  // that character's own move.
  EXPECT_EQ(s3["fond"], "B1");
  EXPECT_EQ(s3["element"], "B4");
  EXPECT_EQ(s3["geste"], "marche");
  // Not shown by an earlier scene, so it is kept.
  EXPECT_EQ(s3["capture"], "B7");
  // A number given as the title is turned into text.
  EXPECT_EQ(s3["titre"], "2026");
  EXPECT_EQ(s3["animation"], "apparait");
}

TEST(ScenesValables, sans_personnage_l_element_reste_celui_demande) {
  // With no character, "aucun" is a real choice and is kept, and a missing element means the same.
  // B2 is refused as a layer but accepted as the element, since its nature is what counts.
  const auto scenes = scenes_valables(j(R"({"scenes": [
    {"fond": "B1", "couches": ["B1", "aucune", "B2"], "element": "B2", "geste": "marche", "capture": "B6"},
    {"fond": "B1", "element": "aucun"},
    {"fond": "B1"}]})"),
                                      etalonnage_simple());
  ASSERT_TRUE(scenes);
  // Every scene comes out with all its fields: `geste` and `capture` are empty strings here
  // although the schema did not ask for them. Code reading a scene can therefore rely on the keys
  // being present.
  const Json attendues = Json::parse(R"([
    {"fond": "B1", "couches": [], "element": "B2", "geste": "", "capture": "", "titre": "", "sous_titre": "",
     "animation": "monte"},
    {"fond": "B1", "couches": [], "element": "aucun", "geste": "", "capture": "", "titre": "", "sous_titre": "",
     "animation": "monte"},
    {"fond": "B1", "couches": [], "element": "aucun", "geste": "", "capture": "", "titre": "", "sous_titre": "",
     "animation": "monte"}])");
  // Comparing the whole list also catches a field too many.
  EXPECT_EQ(Json(*scenes), attendues);
}

TEST(ScenesValables, exactement_trois_scenes_parmi_les_trois_premieres) {
  const Etalonnage e = etalonnage_complet();
  // In the second answer a valid fourth scene does not make up for the third, which is plain text:
  // the first three are taken by position, not by validity.
  const char* cas[] = {
      R"({"scenes": [{"fond": "B1"}, {"fond": "B1"}, "la troisième"]})",
      R"({"scenes": [{"fond": "B1"}, {"fond": "B1"}, "la troisième", {"fond": "B1"}]})",
      R"({"scenes": [{"fond": "B1"}, {"fond": "B1"}]})",
      R"({"scenes": {"fond": "B1"}})",
      R"({"scene": [{"fond": "B1"}, {"fond": "B1"}, {"fond": "B1"}]})",
      R"([{"fond": "B1"}, {"fond": "B1"}, {"fond": "B1"}])",
  };
  for (const char* reponse : cas) EXPECT_FALSE(scenes_valables(j(reponse), e)) << reponse;
  // An empty object is a valid scene, since each of its fields has a fallback. The fourth is
  // ignored and does not refuse the answer.
  const auto quatre = scenes_valables(j(R"({"scenes": [{"fond": "B1"}, {}, {}, {"fond": "B10"}]})"), e);
  ASSERT_TRUE(quatre);
  EXPECT_EQ(quatre->size(), 3u);
  // No background to stand a scene on: nothing valid can be made.
  Etalonnage sans_fond;
  // The background is the one field with no "none" choice and no default outside the calibration,
  // so the refusal comes from the calibration and not from the answer.
  ajouter(sans_fond, "B1", "Sol", "couche");
  EXPECT_FALSE(scenes_valables(j(R"({"scenes": [{}, {}, {}]})"), sans_fond));
}

TEST(TitresTropLongs, nomme_chaque_titre_avec_sa_longueur) {
  const std::string long_titre = "Des couvreurs qui répondent présents même les jours fériés !";
  // Secures the figure that the messages below quote; if the text changed, the test would stop
  // here.
  ASSERT_EQ(points(long_titre), 60u);
  // Exactly at the limit, and 96 bytes long: it must pass, which shows that the limit is inclusive
  // and counted in characters.
  std::string titre_48;
  for (int i = 0; i < 48; ++i) titre_48 += "é";
  // The instruction comes once, at the end, however many titles are named before it.
  const std::string fin =
      ": the screen shows 48 characters at most. Write a shorter title that is still a complete phrase (keep its "
      "idea; never cut it, never continue it in the subtitle).";

  JsonOrdonne reponse = JsonOrdonne::object();
  reponse["scenes"] = JsonOrdonne::array();
  reponse["scenes"].push_back({{"titre", "Court"}});
  // The spaces around the title are neither counted nor quoted: 60 characters are reported, not
  // 62.
  reponse["scenes"].push_back({{"titre", " " + long_titre + " "}});
  reponse["scenes"].push_back({{"titre", "  " + titre_48 + "  "}});  // 48 once trimmed
  EXPECT_EQ(titres_trop_longs(reponse),
            "the title of scene 2 has 60 characters (« " + long_titre + " »)" + fin);

  // The added words and their leading space make 12 characters, hence 72. This title now comes
  // first in the message, as titles are named in scene order and joined by "; ".
  reponse["scenes"][0]["titre"] = long_titre + " et le reste";
  reponse["scenes"].push_back({{"titre", long_titre}});  // a fourth scene is not read
  EXPECT_EQ(titres_trop_longs(reponse), "the title of scene 1 has 72 characters (« " + long_titre +
                                            " et le reste »); the title of scene 2 has 60 characters (« " +
                                            long_titre + " »)" + fin);

  // A badly shaped answer has no title to report and gives an empty message; refusing such a shape
  // is left to `scenes_valables`.
  EXPECT_EQ(titres_trop_longs(j(R"({"scenes": [{"titre": "Court"}, "texte", {}]})")), "");
  EXPECT_EQ(titres_trop_longs(j(R"({"scenes": "une"})")), "");
  EXPECT_EQ(titres_trop_longs(j(R"("rien")")), "");
}

}  // namespace essais_des_choix_du_projet
