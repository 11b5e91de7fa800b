// The form pass of a section: typo corrections, renamed points and deleted
// sentences. A correction that would change a number is no typo: it is refused.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/permissions.hpp"
#include "kernel/redaction/section_passes.hpp"

namespace orvalin::kernel::redaction::section_detail {

namespace section_forme {
namespace {

// Digit runs and the number words, as whole words of the normalised text.
// This rule is the form pass's own: unlike the check of served numbers, "un"
// and "une" count, since a correction must not turn one into two.
const commun::Motif& motif_des_nombres_de_forme() {
  static const commun::Motif motif(
      R"([0-9]+|\b(?:zero|une?|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|onze|douze|treize|quatorze|quinze|seize|vingt|trente|quarante|cinquante|soixante|cents?|mille)\b)");
  return motif;
}

// Numbers are kept in reading order and in their written form: "Deux agents, 24 h" gives "deux"
// then "24". Digits and words are not equated, so changing "2" into "deux" counts as a changed
// number.
std::vector<std::string> nombres_de_forme(std::string_view texte) {
  const std::string forme = normaliser(texte);
  std::vector<std::string> trouves;
  for (const auto& c : motif_des_nombres_de_forme().toutes(forme, true))
    trouves.push_back(forme.substr(c.debut, c.fin - c.debut));
  return trouves;
}

struct Correction {
  std::string avant;
  std::string apres;
};

// Reading is tolerant: a missing or malformed list gives no pair, and a malformed entry is skipped
// without losing the others.
std::vector<Correction> paires(const commun::JsonOrdonne& reponse, const char* cle) {
  std::vector<Correction> lues;
  const auto membre = reponse.find(cle);
  if (membre == reponse.end() || !membre->is_array()) return lues;
  for (const auto& objet : *membre) {
    if (!objet.is_object()) continue;
    const auto avant = objet.find("avant");
    const auto apres = objet.find("apres");
    if (avant == objet.end() || apres == objet.end() || !avant->is_string() || !apres->is_string()) continue;
    Correction c{rogne(avant->get<std::string>()), rogne(apres->get<std::string>())};
    // An empty `avant` must never leave this function: it is found at every position, and the
    // replacement loop of `partout` would not end.
    if (c.avant.empty() || c.apres.empty() || c.avant == c.apres) continue;
    lues.push_back(std::move(c));
  }
  return lues;
}

std::string partout(std::string texte, const std::string& avant, const std::string& apres) {
  // The search resumes after the inserted text, so a correction whose result contains its source,
  // such as "poste" into "postes", is applied once per occurrence and the loop ends.
  for (std::size_t i = texte.find(avant); i != std::string::npos; i = texte.find(avant, i + apres.size())) {
    texte.replace(i, avant.size(), apres);
  }
  return texte;
}

}  // namespace
}  // namespace section_forme

// Both tests are needed. "3 agents" and "4 agents" are nearly alike but differ in their numbers,
// while two unrelated sentences without numbers have equal, empty lists and are stopped by the
// similarity.
bool correction_de_frappe(std::string_view avant, std::string_view apres) {
  using namespace section_forme;
  return nombres_de_forme(avant) == nombres_de_forme(apres) &&
         domain::ratio_de_similitude(avant, apres) >= RESSEMBLANCE_MIN;
}

void passe_de_forme(Atelier& atelier, std::vector<PointEnCours>& points) {
  using namespace section_forme;
  const std::string& gabarit = atelier.consignes().forme;
  if (gabarit.empty()) return;
  std::vector<std::string> titres;
  std::vector<std::string> textes;
  for (const auto& p : points) {
    titres.push_back(p.titre);
    textes.push_back(texte_du_point(p));
  }
  const std::string reponse = atelier.demander(
      "e-forme", gabarit, {{"titres", lignes_de_puces(titres, "")}, {"texte", commun::joindre(textes, "\n\n")}});
  const auto lu = premier_json(reponse);
  // An unreadable answer leaves every point as it was.
  if (!lu || !lu->is_object()) {
    atelier.illisible();
    return;
  }

  std::vector<Correction> corrections;
  // Each pair is judged alone, so a refused correction does not discard the rest of the answer.
  for (auto& c : paires(*lu, "corrections"))
    if (correction_de_frappe(c.avant, c.apres)) corrections.push_back(std::move(c));
  // A rename applies only where the whole title equals `avant`, and pairs run in the order given:
  // A to B followed by B to C leaves C. The typo test is not applied to titles.
  for (const auto& t : paires(*lu, "titres"))
    for (auto& p : points)
      if (p.titre == t.avant) p.titre = t.apres;
  std::vector<std::string> a_supprimer;
  if (const auto s = lu->find("supprimer"); s != lu->end() && s->is_array()) a_supprimer = textes_lus(*s);
  // Renames are already in place at this point; only the work on the paragraphs is skipped.
  if (corrections.empty() && a_supprimer.empty()) return;

  // Deletions come before corrections because they compare whole sentences with the text the model
  // was shown; a sentence corrected first might no longer match. Corrections then run one after
  // another, each on the result of the previous one.
  const auto corriger = [&](const std::string& texte) {
    std::vector<std::string> gardees;
    for (auto& phrase : phrases_coupees(texte))
      if (std::find(a_supprimer.begin(), a_supprimer.end(), phrase) == a_supprimer.end())
        gardees.push_back(std::move(phrase));
    std::string corrige = commun::joindre(gardees, " ");
    for (const auto& c : corrections) corrige = partout(std::move(corrige), c.avant, c.apres);
    return corrige;
  };
  // A paragraph whose sentences are all deleted comes back empty and is dropped.
  for (auto& p : points) changer_les_paragraphes(p.blocs, corriger);
}

}  // namespace orvalin::kernel::redaction::section_detail
