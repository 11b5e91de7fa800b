/*
 * Builds the JSON schemas a model must answer by, and turns its answers into notes, a proof card
 * and scenes the project can use. The validators do not count on the schema having been obeyed:
 * they check shapes, drop or replace unknown names, and cut long texts. Notes go from
 * notes_du_document through toutes_les_notes to the numbered list and the card's schema;
 * carte_valable then resolves the numbers, so these steps need the same notes in the same order.
 * Scenes are checked against the blocks of the Etalonnage, while titres_trop_longs words a
 * complaint from the raw answer.
 */
#include "video/adapters/projet/choix_du_projet.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>

#include "kernel/kernel.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters::projet {

namespace {
// Named apart: a unity build may compile this file in one unit with the other
// files of the project's assembly.
namespace choix {

using commun::JsonOrdonne;

// What the model answers when a scene shows no element, no layer or no screenshot.
constexpr std::string_view AUCUN = "aucun";
// The feminine form goes with layers and screenshots, the masculine one with elements.
constexpr std::string_view AUCUNE = "aucune";
// Layers the model may stack in one scene.
constexpr std::size_t COUCHES_PAR_SCENE = 3;
// Lines of a proof card.
constexpr std::size_t LIGNES_MIN = 2;
// Must stay above LIGNES_MIN: carte_valable may cut a card to the minimum and then add one line.
constexpr std::size_t LIGNES_MAX = 3;

// The text form of a value: a text as it stands, a number or a truth value as
// JSON writes it; nothing for null, objects and lists.
template <typename J>
std::optional<std::string> forme_texte(const J& valeur) {
  // Lenient on purpose of type: 12 reads as "12" and true as "true", so a model that forgets the
  // quotes is still understood.
  if (valeur.is_string()) return valeur.template get<std::string>();
  if (valeur.is_number() || valeur.is_boolean()) return commun::ecrire_json(valeur);
  return std::nullopt;
}

// The text form of an object's member, or nothing when it is absent.
template <typename J>
std::optional<std::string> membre(const J& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  // A null, an object or a list reads like an absent member, so a caller's value_or covers all
  // these cases.
  return forme_texte(*it);
}

// The comparison is exact: case and surrounding blanks count.
template <typename Valeurs>
bool parmi(const Valeurs& valeurs, std::string_view valeur) {
  return std::find(valeurs.begin(), valeurs.end(), valeur) != valeurs.end();
}

JsonOrdonne texte_borne(std::size_t maximum) {
  JsonOrdonne p = JsonOrdonne::object();
  p["type"] = "string";
  p["maxLength"] = maximum;
  return p;
}

// A text among `valeurs`. An empty enumeration would leave a constrained model
// nothing to write: the property is then a plain text, and the validation
// that follows every answer drops what it names.
template <typename Valeurs>
JsonOrdonne texte_parmi(const Valeurs& valeurs) {
  JsonOrdonne p = JsonOrdonne::object();
  p["type"] = "string";
  if (!std::empty(valeurs)) {
    JsonOrdonne permises = JsonOrdonne::array();
    for (const auto& v : valeurs) permises.push_back(std::string(v));
    p["enum"] = std::move(permises);
  }
  return p;
}

// Without a minimum, "minItems" is left out and an empty list satisfies the schema.
JsonOrdonne liste_de(JsonOrdonne elements, std::optional<std::size_t> minimum, std::size_t maximum) {
  JsonOrdonne p = JsonOrdonne::object();
  p["type"] = "array";
  if (minimum) p["minItems"] = *minimum;
  p["maxItems"] = maximum;
  p["items"] = std::move(elements);
  return p;
}

// An object whose properties are all required and nothing else allowed, in
// the order given; titled when `titre` is not empty.
JsonOrdonne objet_ferme(std::string_view titre, JsonOrdonne proprietes) {
  JsonOrdonne requis = JsonOrdonne::array();
  // The names are gathered before the properties are moved into the schema below; afterwards there
  // would be none left to read.
  for (auto it = proprietes.begin(); it != proprietes.end(); ++it) requis.push_back(it.key());
  JsonOrdonne schema = JsonOrdonne::object();
  if (!titre.empty()) schema["title"] = std::string(titre);
  schema["type"] = "object";
  schema["properties"] = std::move(proprietes);
  schema["required"] = std::move(requis);
  schema["additionalProperties"] = false;
  return schema;
}

// Ranks start at 1, so the note at index 0 is "N1"; rang_nomme is the inverse and must change with
// this.
std::string identifiant_de_note(std::size_t rang) { return "N" + std::to_string(rang); }

// The rank (from 1) a card line names: "N" and digits only, within the notes.
std::optional<std::size_t> rang_nomme(std::string_view texte, std::size_t notes) {
  // The length test comes first because front() needs a character, and because "N" alone would
  // pass the digit test on an empty text.
  if (texte.size() < 2 || texte.front() != 'N') return std::nullopt;
  const std::string_view chiffres = texte.substr(1);
  if (!std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::size_t rang = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), rang);
  // A number too large for the type is reported as an error rather than wrapped, so a very long
  // run of digits names nothing.
  if (erreur != std::errc{} || fin != chiffres.data() + chiffres.size()) return std::nullopt;
  // With 5 notes, "N3" gives 3 while "N0" and "N6" give nothing. Leading zeros are accepted: "N03"
  // gives 3 as well.
  if (rang < 1 || rang > notes) return std::nullopt;
  return rang;
}

// Every genre other than SOURCEE, a missing one included, reads as A_VERIFIER, so a malformed note
// is not shown as sourced. Missing texts become empty.
LigneDeCarte ligne_de(const JsonOrdonne& note) {
  const std::string genre = membre(note, "genre").value_or("");
  return LigneDeCarte{.libelle = membre(note, "libelle").value_or(""),
                      .valeur = membre(note, "valeur").value_or(""),
                      .genre = std::string(genre == SOURCEE ? SOURCEE : A_VERIFIER),
                      .source = membre(note, "source").value_or("")};
}

std::string sans_blancs(const std::optional<std::string>& texte) {
  return texte ? domain::sans_blancs_autour(*texte) : std::string();
}

}  // namespace choix
}  // namespace

// No minimum is set, so a document with nothing to note can answer an empty list. SAISIE_MAX
// bounds what the model writes; the shorter forms on screen come from the cuts in
// notes_du_document.
commun::JsonOrdonne schema_de_la_note() {
  using commun::JsonOrdonne;
  JsonOrdonne note = JsonOrdonne::object();
  note["libelle"] = choix::texte_borne(SAISIE_MAX);
  note["valeur"] = choix::texte_borne(SAISIE_MAX);
  note["genre"] = choix::texte_parmi(GENRES_DE_NOTE);
  JsonOrdonne proprietes = JsonOrdonne::object();
  proprietes["notes"] = choix::liste_de(choix::objet_ferme("", std::move(note)), std::nullopt, NOTES_MAX);
  return choix::objet_ferme("document_notes", std::move(proprietes));
}

// Keeps the usable notes of one document's answer, in the order given. An absent answer or one of
// the wrong shape gives no notes rather than an error.
std::vector<commun::JsonOrdonne> notes_du_document(const std::optional<commun::JsonOrdonne>& reponse,
                                                   const std::filesystem::path& chemin) {
  using commun::JsonOrdonne;
  std::vector<JsonOrdonne> notes;
  if (!reponse || !reponse->is_object()) return notes;
  const auto liste = reponse->find("notes");
  if (liste == reponse->end() || !liste->is_array()) return notes;
  // The source comes from the path, not from the answer, so the model cannot choose what a note
  // cites; the directory is left out.
  const std::string source = chemin.filename().string();
  for (const JsonOrdonne& item : *liste) {
    // The cap counts notes kept, not items read: an item dropped below does not use up a place.
    if (notes.size() == NOTES_MAX) break;
    if (!item.is_object()) continue;
    const std::string libelle = choix::sans_blancs(choix::membre(item, "libelle"));
    const std::string valeur = choix::sans_blancs(choix::membre(item, "valeur"));
    // Tested after trimming, so a label or value made of blanks drops the note too.
    if (libelle.empty() || valeur.empty()) continue;
    const std::string genre = choix::membre(item, "genre").value_or("");
    JsonOrdonne note = JsonOrdonne::object();
    note["libelle"] = kernel::couper_au_mot(libelle, static_cast<std::int64_t>(LIBELLE_MAX));
    note["valeur"] = kernel::couper_au_mot(valeur, static_cast<std::int64_t>(VALEUR_MAX));
    // An unknown genre falls back to the cautious one instead of losing the note.
    note["genre"] = std::string(choix::parmi(GENRES_DE_NOTE, genre) ? std::string_view(genre) : A_VERIFIER);
    note["source"] = source;
    notes.push_back(std::move(note));
  }
  return notes;
}

// Flattens the lists document after document. The resulting order decides which note is N1, N2 and
// so on, so it must not change between the list shown to the model and the reading of its card.
std::vector<commun::JsonOrdonne> toutes_les_notes(const commun::JsonOrdonne& notes_par_document) {
  std::vector<commun::JsonOrdonne> notes;
  if (!notes_par_document.is_array()) return notes;
  for (const auto& document : notes_par_document) {
    if (!document.is_array()) continue;
    for (const auto& note : document)
      if (note.is_object()) notes.push_back(note);
  }
  return notes;
}

std::string liste_des_notes(const std::vector<commun::JsonOrdonne>& notes) {
  using commun::JsonOrdonne;
  std::vector<std::string> lignes;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const LigneDeCarte n = choix::ligne_de(notes[i]);
    // The first note reads "- N1: label — value (genre, source)"; the identifier is what the model
    // writes back in the card's "lignes".
    lignes.push_back("- " + choix::identifiant_de_note(i + 1) + ": " + n.libelle + " — " + n.valeur + " (" +
                     n.genre + ", " + n.source + ")");
  }
  return commun::joindre(lignes, "\n");
}

commun::JsonOrdonne schema_de_la_carte(const std::vector<commun::JsonOrdonne>& notes) {
  using commun::JsonOrdonne;
  std::vector<std::string> noms;
  // With no notes the list stays empty and texte_parmi leaves the enumeration out.
  for (std::size_t i = 1; i <= notes.size(); ++i) noms.push_back(choix::identifiant_de_note(i));
  JsonOrdonne proprietes = JsonOrdonne::object();
  proprietes["titre"] = choix::texte_borne(TITRE_CARTE_MAX);
  proprietes["lignes"] = choix::liste_de(choix::texte_parmi(noms), choix::LIGNES_MIN, choix::LIGNES_MAX);
  proprietes["mention"] = choix::texte_borne(MENTION_MAX);
  return choix::objet_ferme("proof_card", std::move(proprietes));
}

// Resolves the notes the answer names into card lines, and gives nothing when fewer than
// LIGNES_MIN distinct ones remain. The content of the lines is taken from `notes`; the model
// supplies just their choice, the title and the mention.
std::optional<Carte> carte_valable(const commun::JsonOrdonne& reponse, const std::vector<commun::JsonOrdonne>& notes) {
  using commun::JsonOrdonne;
  // Stays empty when the answer has the wrong shape; the minimum tested further down then rejects
  // it.
  std::vector<std::size_t> rangs;
  if (reponse.is_object()) {
    const auto lignes = reponse.find("lignes");
    if (lignes != reponse.end() && lignes->is_array()) {
      std::vector<std::string> vus;
      for (const JsonOrdonne& item : *lignes) {
        const auto texte = choix::forme_texte(item);
        if (!texte || choix::parmi(vus, *texte)) continue;
        vus.push_back(*texte);
        if (const auto rang = choix::rang_nomme(*texte, notes.size())) rangs.push_back(*rang);
      }
    }
  }
  std::vector<LigneDeCarte> lignes;
  std::vector<std::string> valeurs;  // case folded
  for (const std::size_t rang : rangs) {
    // The limit applies after duplicates are dropped, so a later note can fill the place. If N1
    // and N2 both say "40 %", an answer of N1, N2, N3, N4 with other values distinct gives the
    // lines N1, N3, N4.
    if (lignes.size() == choix::LIGNES_MAX) break;
    LigneDeCarte ligne = choix::ligne_de(notes[rang - 1]);
    std::string pliee = domain::plier_la_casse(ligne.valeur);
    // Two notes with the same value, case aside, would show the same thing twice. This also
    // catches one note named in two ways, such as "N3" and "N03".
    if (choix::parmi(valeurs, pliee)) continue;
    valeurs.push_back(std::move(pliee));
    lignes.push_back(std::move(ligne));
  }
  if (lignes.size() < choix::LIGNES_MIN) return std::nullopt;
  // A card that proves everything it shows would hide what is still to check:
  // the first such note takes the third line.
  const bool toutes_sourcees =
      std::all_of(lignes.begin(), lignes.end(), [](const LigneDeCarte& l) { return l.genre == SOURCEE; });
  if (toutes_sourcees) {
    const auto a_verifier = std::find_if(notes.begin(), notes.end(),
                                         [](const JsonOrdonne& n) { return choix::ligne_de(n).genre == A_VERIFIER; });
    if (a_verifier != notes.end()) {
      // Leaves room for the note to check: sourced lines N1, N2, N3 with N5 the first to check
      // become N1, N2, N5, and a card of two lines gains a third. When no note is left to check,
      // the card stays as it is.
      lignes.resize(choix::LIGNES_MIN);
      lignes.push_back(choix::ligne_de(*a_verifier));
    }
  }
  Carte carte;
  carte.titre = commun::premiers_points(choix::sans_blancs(choix::membre(reponse, "titre")), TITRE_CARTE_MAX);
  // An empty title or mention gets a visible placeholder, so neither field of a returned card is
  // empty.
  if (carte.titre.empty()) carte.titre = "—";
  carte.mention = commun::premiers_points(choix::sans_blancs(choix::membre(reponse, "mention")), MENTION_MAX);
  if (carte.mention.empty()) carte.mention = "?";
  carte.lignes = std::move(lignes);
  return carte;
}

// The schema follows what the Etalonnage offers: a property the model could not fill meaningfully
// is left out or given a single neutral value. scenes_valables must go on accepting each form this
// can take.
commun::JsonOrdonne schema_des_scenes(const Etalonnage& etalonnage) {
  using commun::JsonOrdonne;
  const auto personnages = etalonnage.personnages();
  std::vector<std::string> couches = etalonnage.de_nature(COUCHE);
  // Keeps the enumeration from being empty. The placeholder names no layer of the Etalonnage, so
  // the validation leaves it out of the stack.
  if (couches.empty()) couches.emplace_back(choix::AUCUNE);
  std::vector<std::string> elements = personnages;
  // When there are characters, each scene must show one of them; the other elements, and the
  // choice of none, are offered just when there are no characters.
  if (elements.empty()) {
    elements = etalonnage.de_nature(ELEMENT);
    elements.emplace_back(choix::AUCUN);
  }
  std::vector<std::string> captures = etalonnage.de_nature(CAPTURE);

  JsonOrdonne scene = JsonOrdonne::object();
  scene["fond"] = choix::texte_parmi(etalonnage.de_nature(FOND));
  scene["couches"] = choix::liste_de(choix::texte_parmi(couches), std::nullopt, choix::COUCHES_PAR_SCENE);
  scene["element"] = choix::texte_parmi(elements);
  // Gestures belong to characters, so the question is not put without one.
  if (!personnages.empty()) scene["geste"] = choix::texte_parmi(etalonnage.gestes());
  if (!captures.empty()) {
    // Added after the emptiness test, so that the property exists only with a real screenshot to
    // choose, and the model can still decline it.
    captures.emplace_back(choix::AUCUNE);
    scene["capture"] = choix::texte_parmi(captures);
  }
  // This bound is distinct from TITRE_MAX, the limit titres_trop_longs judges by and
  // scenes_valables cuts to.
  scene["titre"] = choix::texte_borne(SAISIE_TITRE);
  scene["sous_titre"] = choix::texte_borne(SOUS_TITRE_MAX);
  scene["animation"] = choix::texte_parmi(ANIMATIONS);

  JsonOrdonne proprietes = JsonOrdonne::object();
  // The same number as minimum and maximum asks for exactly that many scenes.
  proprietes["scenes"] = choix::liste_de(choix::objet_ferme("", std::move(scene)), SCENES_A_CHOISIR, SCENES_A_CHOISIR);
  return choix::objet_ferme("project_scenes", std::move(proprietes));
}

// Repairs each scene where a sensible substitute exists and gives nothing when the whole cannot be
// used: no list of scenes, no background in the Etalonnage, or too few scenes that are objects.
std::optional<std::vector<commun::Json>> scenes_valables(const commun::JsonOrdonne& reponse,
                                                         const Etalonnage& etalonnage) {
  using commun::Json;
  using commun::JsonOrdonne;
  if (!reponse.is_object()) return std::nullopt;
  const auto donnees = reponse.find("scenes");
  if (donnees == reponse.end() || !donnees->is_array()) return std::nullopt;
  // Every scene stands on a background: without one there is nothing to give them.
  const auto fonds = etalonnage.de_nature(FOND);
  if (fonds.empty()) return std::nullopt;
  const auto couches = etalonnage.de_nature(COUCHE);
  const auto captures = etalonnage.de_nature(CAPTURE);
  const auto personnages = etalonnage.personnages();

  std::vector<Json> scenes;
  std::vector<std::string> captures_prises;
  // Scenes past the expected number are ignored, not held against the answer.
  const std::size_t lues = std::min(donnees->size(), SCENES_A_CHOISIR);
  for (std::size_t i = 0; i < lues; ++i) {
    const JsonOrdonne& item = (*donnees)[i];
    if (!item.is_object()) continue;
    // Starts from a copy, so members not handled below stay as the model wrote them; those handled
    // are overwritten with checked or defaulted values.
    Json scene = item;

    const auto fond = choix::membre(item, "fond");
    scene["fond"] = fond && choix::parmi(fonds, *fond) ? *fond : fonds.front();

    Json empilees = Json::array();
    if (const auto donnee = item.find("couches"); donnee != item.end() && donnee->is_array()) {
      std::vector<std::string> vues;
      for (const JsonOrdonne& c : *donnee) {
        const auto id = choix::forme_texte(c);
        // `vues` also remembers unknown names, so each distinct name is judged once and the stack
        // keeps the order of first mention.
        if (!id || choix::parmi(vues, *id)) continue;
        vues.push_back(*id);
        if (choix::parmi(couches, *id)) empilees.push_back(*id);
      }
    }
    scene["couches"] = std::move(empilees);

    std::string element = choix::membre(item, "element").value_or(std::string(choix::AUCUN));
    // When characters exist, a scene naming something else gets the first one. Without characters
    // the name stays as given, and the lookup below finds no gesture for it if no block bears it.
    if (!personnages.empty() && !choix::parmi(personnages, element)) element = personnages.front();
    scene["element"] = element;

    std::string geste;
    if (const auto bloc = etalonnage.blocs.find(element); bloc != etalonnage.blocs.end()) {
      const Bloc& b = bloc->second;
      const auto demande = choix::membre(item, "geste");
      // A gesture must belong to the chosen block, not just exist somewhere; otherwise the block's
      // own default is used. A block without gestures leaves the text empty.
      if (!b.gestes.empty()) geste = demande && choix::parmi(b.gestes, *demande) ? *demande : b.geste;
    }
    scene["geste"] = geste;

    std::string capture = choix::membre(item, "capture").value_or("");
    // A screenshot serves one scene: the first to name it keeps it, and a later scene naming it,
    // or an unknown name, gets an empty text.
    if (!choix::parmi(captures, capture) || choix::parmi(captures_prises, capture)) capture.clear();
    if (!capture.empty()) captures_prises.push_back(capture);
    scene["capture"] = capture;

    const std::string titre = choix::sans_blancs(choix::membre(item, "titre"));
    // The title is cut between words, whereas the subtitle below is cut at a plain character
    // count.
    scene["titre"] = kernel::couper_au_mot(titre, static_cast<std::int64_t>(TITRE_MAX));
    const std::string sous_titre = choix::membre(item, "sous_titre").value_or("");
    scene["sous_titre"] = std::string(commun::premiers_points(sous_titre, SOUS_TITRE_MAX));
    const std::string animation = choix::membre(item, "animation").value_or("");
    scene["animation"] = choix::parmi(ANIMATIONS, animation) ? animation : std::string(ANIMATIONS.front());
    scenes.push_back(std::move(scene));
  }
  // An item skipped above leaves the list short, and a short list is refused rather than padded.
  if (scenes.size() != SCENES_A_CHOISIR) return std::nullopt;
  return scenes;
}

// Words a request for shorter titles, empty when there is nothing to say. It needs the raw answer:
// in the output of scenes_valables the titles are already cut to TITRE_MAX.
std::string titres_trop_longs(const commun::JsonOrdonne& reponse) {
  using commun::JsonOrdonne;
  if (!reponse.is_object()) return {};
  const auto donnees = reponse.find("scenes");
  if (donnees == reponse.end() || !donnees->is_array()) return {};
  std::vector<std::string> raisons;
  // Looks at the same leading scenes as scenes_valables, so a title in a scene that is ignored
  // there raises no complaint.
  const std::size_t lues = std::min(donnees->size(), SCENES_A_CHOISIR);
  for (std::size_t i = 0; i < lues; ++i) {
    const JsonOrdonne& item = (*donnees)[i];
    if (!item.is_object()) continue;
    // Trimmed as in scenes_valables, so surrounding blanks do not make a title too long.
    const std::string titre = choix::sans_blancs(choix::membre(item, "titre"));
    const std::size_t longueur = commun::longueur_utf8(titre);
    if (longueur > TITRE_MAX)
      raisons.push_back("the title of scene " + std::to_string(i + 1) + " has " + std::to_string(longueur) +
                        " characters (« " + titre + " »)");
  }
  if (raisons.empty()) return {};
  return commun::joindre(raisons, "; ") + ": the screen shows " + std::to_string(TITRE_MAX) +
         " characters at most. Write a shorter title that is still a complete phrase (keep its idea; never cut it, "
         "never continue it in the subtitle).";
}

}  // namespace orvalin::video::adapters::projet
