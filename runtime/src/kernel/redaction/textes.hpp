#pragma once
// The text rules every drafting path shares: the normal form that texts are
// compared in, word sets, the reading of a model's answer (JSON wrapped in
// prose, prose made blocks), the lines that show a requirement, numbers, the
// removal of repeated sentences, and the strict filling of a pass template.

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/recherche_web.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

// A template that names a field its pass does not supply, or whose braces do
// not close: a fault of the card's data, which ends the call.
class ErreurDeGabarit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields of one pass, by name.
using Champs = std::vector<std::pair<std::string, std::string>>;

// The template with each "{champ}" replaced by the field's text, "{{" and "}}"
// standing for literal braces. A value is inserted once, never read again.
std::string remplir_le_gabarit(std::string_view gabarit, const Champs& champs);

// Lower case, compatibility decomposition without its combining marks, the
// typographic apostrophe made straight, white space runs made one space, trimmed.
std::string normaliser(std::string_view texte);

// Runs of a-z and digits of at least 4 characters in the normalised text.
std::set<std::string> mots(std::string_view texte);
// The words that carry no meaning when texts are compared.
const std::set<std::string>& mots_sans_sens();
// `mots` less the words without meaning.
std::set<std::string> portee(std::string_view texte);
// Number of words of `a` also in `b`.
std::size_t communs(const std::set<std::string>& a, const std::set<std::string>& b);

// True when `debut` occurs at the start of a word of `texte` (no letter, digit
// or "_" just before it); `occurrences_en_debut_de_mot` counts the places.
bool en_debut_de_mot(std::string_view texte, std::string_view debut);
std::size_t occurrences_en_debut_de_mot(std::string_view texte, std::string_view debut);

// The first JSON array or object of an answer that may wrap it in prose or
// code fences; absent when none parses.
std::optional<commun::JsonOrdonne> premier_json(std::string_view reponse);

// Without "**", "__", backquotes, nor the "#" runs that open a line; trimmed.
std::string texte_propre(std::string_view texte);

// A writing pass's answer as paragraph and list blocks.
Blocs blocs_du_texte(std::string_view reponse);
// One line per heading, paragraph and list item ("- " and the item).
std::string texte_des_blocs(const Blocs& blocs);

// The line that shows a requirement: "- {id} : {texte}" without quotation;
// with it, the text only and, when there is a quotation, a second line
// "  ({place} : « {first 300 characters} »)".
std::string ligne(const Exigence& exigence, bool avec_citation);
std::string liste(const std::vector<Exigence>& exigences, bool avec_citation);
std::string liste(const std::vector<const Exigence*>& exigences, bool avec_citation);

// The first whole number standing alone as a word.
std::optional<std::int64_t> premier_numero(std::string_view reponse);

// The numbers of a text as digit strings (a decimal comma made a point; the
// number words deux to mille counted, "un" and "une" not).
std::vector<std::string> nombres(std::string_view texte);
// The numbers of `texte`, each once in order, that the served text does not hold.
std::vector<std::string> nombres_hors_registre(std::string_view texte, std::string_view servis);
// The text without each sentence (cut after ". ! ? ;") holding a forbidden number.
std::string sans_les_nombres(std::string_view texte, const std::vector<std::string>& interdits);

// The text cut after each character of `fins` that white space follows; each
// piece trimmed, empty pieces dropped.
std::vector<std::string> phrases_coupees(std::string_view texte, std::string_view fins = ".!?");
// White-space separated words.
std::int64_t nombre_de_mots(std::string_view texte);
// Runs of white space made one space, trimmed: the engine's own rule.
using application::resserre;
std::string rogne(std::string_view texte);

// One of the word starts begins a word of the requirement's normalised text and quotation.
bool hors_par_le_code(const Exigence& exigence, const std::vector<std::string>& debuts);
// The photo's description (bracketed parts left out) shares a meaningful word with the text.
bool photo_utile(const Photo& photo, std::string_view texte_de_section);
// Each sentence that gives an exclusive function to another holder named in it
// gets the function's holder instead.
std::string rendre_les_roles(std::string_view texte, const std::vector<RoleExclusif>& exclusifs);

// The points as the assignment pass shows them: "{i}. {titre} : {attendu}"
// from 1, then the out-of-section line. Any record with those two members serves.
inline constexpr std::string_view LIGNE_HORS_SECTION =
    "0. Hors section : clause administrative ou financière, sans réponse de méthode";
template <typename Points>
std::string trame_numerotee(const Points& points) {
  std::string lignes;
  std::size_t i = 0;
  for (const auto& p : points) lignes += std::to_string(++i) + ". " + p.titre + " : " + p.attendu + "\n";
  return lignes + std::string(LIGNE_HORS_SECTION);
}

// Removes repeated sentences from the paragraphs of the points, in place.
void sans_redites(const std::vector<Blocs*>& points, bool entier = false);

// A yes of the model: its normalised answer begins with "oui".
bool est_oui(std::string_view reponse);
// "oui", "non", "true", "false" (trimmed, any case): a flag, never inserted in a text.
bool est_drapeau(std::string_view valeur);

// The text with its first letter in upper (or lower) case; unchanged when it
// does not open on a letter of the other case.
std::string capitale_initiale(std::string_view texte);
std::string minuscule_initiale(std::string_view texte);

}  // namespace orvalin::kernel::redaction
