// The engagements of a library-built section: the sentence the code writes
// from a clause's own words, the model's sentence under its checks, the
// sentences written from the card's engagement templates with the clause's
// values, and what tells an engagement already said.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/section_bibliotheque_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace section_engagements {

using commun::Correspondance;
using commun::Motif;

// Groups count from 0 at the first parenthesis of the pattern, not at the whole match. A group
// that does not exist or took no part in the match gives "", so callers test for emptiness. The
// offsets are those of the matched string, so `texte` must be that same string.
std::string groupe_de(std::string_view texte, const Correspondance& c, std::size_t rang) {
  if (rang >= c.groupes.size() || !c.groupes[rang]) return {};
  return std::string(texte.substr(c.groupes[rang]->first, c.groupes[rang]->second - c.groupes[rang]->first));
}

const Motif& motif_du_delai() {
  // Group 0 is the quantity, group 1 the unit with any qualifier joined to it, group 2 a separate
  // mention of days. "5 jours ouvrés" fills only the first two; "24 heures, jours ouvrés" fills
  // all three.
  static const Motif m(
      R"((?i)\b(\d+(?:[.,]\d+)?|une?|deux|trois|quatre|cinq|six|sept|huit|dix|quinze|trente|quarante-huit)\s+(heures?(?:\s+ouvr[ée]es)?|jours?(?:\s+(?:ouvr[ée]s|calendaires|ouvrables))?|semaines?|mois)\b(?:,?\s+(jours?\s+(?:ouvr[ée]s|ouvrables|calendaires)))?)");
  return m;
}

const Motif& motif_du_nombre() {
  static const Motif m(R"((?i)\b(\d+|deux|trois|quatre|cinq|six)\s+(?:personnes|salariés|agents)\b)");
  return m;
}

// The sign is copied as written: only the word that announces it ignores case.
const Motif& motif_de_l_habilitation() {
  // At most one lowercase word may stand between the announcing word and the sign: "habilitation
  // électrique B1V-BR" gives "B1V-BR".
  static const Motif m(R"((?i:habilit)\w*\s+(?:[a-zé]+\s+)?([A-Z0-9][A-Z0-9]*(?:[-/][A-Z0-9]+)*)\b)");
  return m;
}

const Motif& motif_de_la_hauteur() {
  // The unit is part of the group, so "3,5 m" is captured whole. The closing word boundary keeps
  // "3 mois" from being read as a height.
  static const Motif m(R"(\b(\d+(?:[.,]\d+)?\s*m)\b)");
  return m;
}

const Motif& motif_des_horaires() {
  // There is no group here: callers take the whole match, with its leading "de" when there is one,
  // as in "de 8h30 à 17h".
  static const Motif m(R"((?i)\b(?:de\s+)?\d{1,2}\s*h(?:\s*\d{2})?\s*(?:à|a|-)\s*\d{1,2}\s*h(?:\s*\d{2})?)");
  return m;
}

const Motif& motif_du_modal() {
  // The lazy prefix stops at the first modal form, so the group holds everything that follows it,
  // later modal verbs included.
  static const Motif m(
      R"((?i)^.*?\b(?:doit|doivent|devra|devront|s'engage à|s'engagent à|est tenu de|sont tenus de|est tenue de|a l'obligation de|ont l'obligation de)\s+(.+)$)");
  return m;
}

const Motif& motif_de_l_infinitif() {
  // The capital is required, so this must be tried on the clause as written and not on its form
  // with a small initial.
  static const Motif m(R"(^[A-ZÉÈÊÀÂÎÔÛ][a-zéèêàâîôûç'-]*(?:er|ir|re|oir)\b)");
  return m;
}

const Motif& motif_d_etre() {
  static const Motif m(R"((?i)^(?:être|etre)\b)");
  return m;
}

const Motif& motif_du_renvoi() {
  // Takes out "(p. 12)", "selon la clause p. 12" and a bare "selon l'exigence". A page number left
  // in the model's sentence would count as a number foreign to the requirement and have the
  // sentence refused.
  static const Motif m(
      R"((?i)\s*\(?\s*(?:(?:selon|conformément à|d'après)\s+(?:l'exigence|la clause)\s+)?\bp\.\s*\d+\s*\)?|\s+(?:selon|conformément à|d'après)\s+(?:l'exigence|la clause)\b)");
  return m;
}

const Motif& motif_du_blanc_avant_la_ponctuation() {
  static const Motif m(R"(\s+(?=[.,;]))");
  return m;
}

const Motif& motif_du_type_nomme() {
  static const Motif m(R"re("type"\s*:\s*"([a-z_]+)")re");
  return m;
}

const Motif& motif_du_mot_a_tirets_bas() {
  // At least one underscore is needed, so an ordinary word of the answer is not mistaken for an
  // id; an id of a single word is therefore read only through the "type" member.
  static const Motif m(R"(\b[a-z]+(?:_[a-z]+)+\b)");
  return m;
}

std::string sans_rien(const Correspondance&) { return {}; }

// The type id the classification names, "" when it names none of them.
std::string type_nomme(std::string_view reponse, const std::vector<TypeDEngagement>& types) {
  std::string nom;
  // The "type" member is searched as text, so it is found even when prose surrounds it. The
  // bare-id search runs only when there is no such member: a member naming an unknown type is not
  // replaced by another word of the answer.
  if (const auto c = motif_du_type_nomme().premiere(reponse)) {
    nom = groupe_de(reponse, *c, 0);
  } else if (const auto m = motif_du_mot_a_tirets_bas().premiere(reponse)) {
    nom = std::string(reponse.substr(m->debut, m->fin - m->debut));
  }
  // The model may answer anything, so only an id of the list passes. "aucun" gives "" like any
  // other unlisted word.
  const bool connu = std::any_of(types.begin(), types.end(), [&](const TypeDEngagement& t) { return t.id == nom; });
  return connu ? nom : std::string();
}

// One line per type for the classification request, closed by "aucun" so that the model has an
// answer for a clause without engagement.
std::string lignes_des_types(const std::vector<TypeDEngagement>& types) {
  std::string lignes;
  for (const auto& t : types) lignes += "- " + t.id + " : " + t.nom + "\n";
  return lignes + "- aucun : clause sans engagement (Code civil, réception, facturation, autre)";
}

bool tous_remplis(const std::vector<std::string>& emplacements, const Registre& valeurs) {
  return std::all_of(emplacements.begin(), emplacements.end(),
                     [&](const std::string& nom) { return valeurs.contains(nom); });
}

bool valeur_exacte(const std::string& nom) {
  return std::find(VALEURS_EXACTES.begin(), VALEURS_EXACTES.end(), nom) != VALEURS_EXACTES.end();
}

// A type tried without the model naming it: its template has slots, one of
// them an exact value, none of them a deadline, all of them filled.
bool essaye_sans_classement(const TypeDEngagement& type, const Registre& inserables) {
  const auto emplacements = emplacements_du_texte(type.gabarit);
  if (emplacements.empty()) return false;
  if (std::none_of(emplacements.begin(), emplacements.end(), valeur_exacte)) return false;
  if (std::find(emplacements.begin(), emplacements.end(), "delai") != emplacements.end()) return false;
  return tous_remplis(emplacements, inserables);
}

// Sorting makes the comparison ignore the order of the numbers but not their repetition: "4 puis
// 2" equals "2 puis 4", while a 4 written twice differs from a 4 written once.
std::vector<std::string> nombres_tries(std::string_view texte) {
  auto n = nombres(texte);
  std::sort(n.begin(), n.end());
  return n;
}

}  // namespace section_engagements

// Only the first match of each pattern counts, and a value not found leaves its key absent rather
// than empty, because tous_remplis tests presence alone. "2 agents sous 24 heures, jours ouvrés"
// gives nombre "2" and delai "24 heures (jours ouvrés)".
Registre valeurs_de_la_clause(std::string_view texte) {
  using namespace section_engagements;
  Registre valeurs;
  if (const auto c = motif_du_delai().premiere(texte)) {
    std::string delai = groupe_de(texte, *c, 0) + " " + groupe_de(texte, *c, 1);
    if (const auto jours = groupe_de(texte, *c, 2); !jours.empty()) delai += " (" + jours + ")";
    valeurs["delai"] = std::move(delai);
  }
  if (const auto c = motif_du_nombre().premiere(texte)) valeurs["nombre"] = groupe_de(texte, *c, 0);
  if (const auto c = motif_de_l_habilitation().premiere(texte)) valeurs["habilitation"] = groupe_de(texte, *c, 0);
  if (const auto c = motif_de_la_hauteur().premiere(texte)) valeurs["hauteur"] = groupe_de(texte, *c, 0);
  if (const auto c = motif_des_horaires().premiere(texte))
    valeurs["horaires"] = std::string(texte.substr(c->debut, c->fin - c->debut));
  return valeurs;
}

std::string engagement_du_code(const Exigence& exigence) {
  using namespace section_engagements;
  // Final periods are removed because each sentence built below adds its own; the second trim
  // catches a blank that stood before the period.
  std::string texte = rogne(exigence.texte);
  while (!texte.empty() && texte.back() == '.') texte.pop_back();
  texte = rogne(texte);
  const std::string clause = minuscule_initiale(texte);
  std::optional<std::string> reste;
  // "Le titulaire doit remettre un rapport." leaves "remettre un rapport", which follows
  // ENGAGEMENT directly. Without a modal verb, a clause opening on an infinitive, such as "Fournir
  // un planning", is used whole. Any other clause has no verb to attach and is quoted after a
  // colon.
  if (const auto c = motif_du_modal().premiere(texte)) {
    reste = groupe_de(texte, *c, 0);
  } else if (motif_de_l_infinitif().trouve_dans(texte)) {
    reste = clause;
  }
  if (!reste) return "Nous respectons cette clause : " + clause + ".";
  // In "Les agents doivent être habilités" the subject is lost with the modal verb, and "être
  // habilités" would then apply to "nous". The whole clause is quoted instead.
  if (motif_d_etre().trouve_dans(*reste)) return "Nous nous engageons à ce que cette clause soit tenue : " + clause + ".";
  return std::string(ENGAGEMENT) + *reste + ".";
}

// For each clause, the type named by the classification is tried first, then the types whose exact
// values the clause or the registry supplies. Every candidate passes the same checks, and one
// clause can yield several sentences. The order of the requirements matters: the first clause that
// satisfies a type uses it up for the whole call.
std::vector<std::string> engagements_par_gabarits(const std::vector<Exigence>& exigences,
                                                  const std::vector<TypeDEngagement>& types,
                                                  const Registre& registre, const ClasserLExigence& classer) {
  using namespace section_engagements;
  std::vector<std::string> phrases;
  if (types.empty()) return phrases;
  const std::string liste_des_types = lignes_des_types(types);
  // Blank entries are dropped here because a key that is merely present would count as a filled
  // slot.
  Registre du_registre;
  for (const auto& [cle, valeur] : registre)
    if (!bibliotheque_interne::est_vide(valeur)) du_registre.emplace(cle, valeur);
  std::set<std::string> utilises;

  for (const auto& exigence : exigences) {
    const std::string clause = normaliser(exigence.texte + " " + exigence.citation);
    // What declares an element (flags included), and what may be written.
    Registre valeurs = du_registre;
    // The clause's own value replaces the registry's under the same key, so a deadline written in
    // the clause wins over a general one.
    for (auto& [cle, valeur] : valeurs_de_la_clause(exigence.texte)) valeurs[cle] = std::move(valeur);
    // Flags stay in `valeurs`, where they can declare an element, but not here, so a slot whose
    // only value is a flag counts as unfilled.
    Registre inserables;
    for (const auto& [cle, valeur] : valeurs)
      if (!est_drapeau(valeur)) inserables.emplace(cle, valeur);

    // An empty `classe` means no classifier, or an answer naming no known type; only the types
    // accepted without classification then remain.
    const std::string classe = classer ? type_nomme(classer(exigence, liste_des_types), types) : std::string();
    std::vector<const TypeDEngagement*> a_essayer;
    for (const auto& t : types)
      if (t.id == classe) {
        a_essayer.push_back(&t);
        break;
      }
    for (const auto& t : types)
      if (t.id != classe && essaye_sans_classement(t, inserables)) a_essayer.push_back(&t);

    for (const TypeDEngagement* type : a_essayer) {
      // A type is marked as used only once its sentence is written, so a type refused for one
      // clause can still serve a later one.
      if (utilises.contains(type->id)) continue;
      // A type without clue words applies to any clause; otherwise at least one clue must begin a
      // word of the normalised text or quotation.
      if (!type->indices.empty() &&
          std::none_of(type->indices.begin(), type->indices.end(),
                       [&](const std::string& indice) { return en_debut_de_mot(clause, indice); }))
        continue;
      if (!tous_remplis(emplacements_du_texte(type->gabarit), inserables)) continue;
      // The template's own wording is checked first, against the registry and the clause's values
      // together.
      if (!elements_non_declares(type->gabarit, valeurs).empty()) continue;
      std::string phrase = inserer(type->gabarit, inserables);
      // The finished sentence is checked again, against the registry alone: a value copied from
      // the clause may bring in an element that the template did not show.
      if (!elements_non_declares(phrase, registre).empty()) continue;
      // The means sentence is optional. When a slot is unfilled or an element undeclared, it is
      // left out and the engagement stands without it.
      if (!type->moyen.empty() && tous_remplis(emplacements_du_texte(type->moyen), inserables) &&
          elements_non_declares(type->moyen, valeurs).empty())
        phrase += " " + inserer(type->moyen, inserables);
      phrases.push_back(std::move(phrase));
      utilises.insert(type->id);
    }
  }
  return phrases;
}

namespace section_bibliotheque_detail {

// References go first, since removing them can leave a blank before a punctuation mark, which the
// second replacement closes up.
std::string sans_renvoi(std::string_view texte) {
  using namespace section_engagements;
  const std::string sans = motif_du_renvoi().remplacer(texte, sans_rien);
  return rogne(motif_du_blanc_avant_la_ponctuation().remplacer(sans, sans_rien));
}

// The share is measured on the smaller set, so a short sentence contained in a long one counts as
// a repeat: with 5 and 12 words and 4 in common, the share is 4 / 5. Empty sets are turned away
// because 0 >= 0 would make them match everything.
bool quasi_identiques(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return false;
  return static_cast<double>(communs(a, b)) >= DOUBLON_D_ENGAGEMENT * static_cast<double>(std::min(a.size(), b.size()));
}

// Cuts at semicolons as well as sentence ends, so each part of an enumeration is compared by
// itself. Blocks other than paragraphs are ignored.
std::vector<std::set<std::string>> phrases_dites(const std::vector<PointDeBibliotheque>& points) {
  std::vector<std::set<std::string>> dites;
  for (const auto& point : points)
    for (const auto& bloc : point.blocs) {
      if (type_du_bloc(bloc) != "paragraph") continue;
      const auto texte = bloc.find("text");
      if (texte == bloc.end() || !texte->is_string()) continue;
      for (const auto& phrase : phrases_coupees(texte->get<std::string>(), ".!?;")) dites.push_back(portee(phrase));
    }
  return dites;
}

// The sentence is compared with each earlier one separately; words scattered over several of them
// do not add up to a repeat.
bool deja_dit(std::string_view phrase, const std::vector<std::set<std::string>>& dites) {
  const auto siens = portee(phrase);
  return std::any_of(dites.begin(), dites.end(),
                     [&](const std::set<std::string>& dite) { return quasi_identiques(siens, dite); });
}

// The code's sentence is computed first because it serves twice: shown to the model as a starting
// point, and returned when the template is empty or the answer fails a check.
std::string engagement(Atelier& atelier, const Exigence& exigence) {
  std::string du_code = engagement_du_code(exigence);
  const std::string& gabarit = atelier.consignes().engager;
  if (gabarit.empty()) return du_code;
  std::string reponse = sans_renvoi(
      atelier.demander("c-engagement", gabarit, {{"exigence", exigence.texte}, {"phrase", du_code}}));
  // The answer must open as an engagement, hold on one line of at most 300 characters and carry
  // exactly the requirement's numbers. For "sous 4 heures", an answer adding "2 agents" has the
  // numbers 2 and 4 against 4 alone and is refused.
  const bool tenue = normaliser(reponse).starts_with("nous nous engageons") &&
                     commun::longueur_utf8(reponse) <= 300 && reponse.find_first_of("\r\n") == std::string::npos &&
                     section_engagements::nombres_tries(reponse) == section_engagements::nombres_tries(exigence.texte);
  if (tenue) return reponse;
  // The code's sentence stands in; the answer gave nothing the section keeps.
  atelier.illisible();
  return du_code;
}

}  // namespace section_bibliotheque_detail

}  // namespace orvalin::kernel::redaction
