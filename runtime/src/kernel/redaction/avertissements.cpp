// What the drafting tool tells the user about the tender file and the
// profile, never written in the document: the habilitations and asbestos
// attestations the tender file requires and the profile does not declare,
// and the lot fractions the proposal leaves unanswered.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"
#include "kernel/redaction/liens.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/section_bibliotheque_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace avertissements {

using commun::Motif;
using section_bibliotheque_detail::citation_ou_texte;
using section_bibliotheque_detail::source;

// A missing key reads as an empty string, so the checks below treat it as nothing declared.
std::string valeur_du_registre(const Registre& registre, const std::string& cle) {
  const auto it = registre.find(cle);
  return it == registre.end() ? std::string() : it->second;
}

std::vector<std::string> mots_du_texte(std::string_view texte) {
  std::vector<std::string> mots;
  for (const auto mot : bibliotheque_interne::mots_par_les_blancs(texte)) mots.emplace_back(mot);
  return mots;
}

// Two to six in words, digits beyond.
std::string en_lettres(std::int64_t n) {
  static const char* const lettres[] = {"zéro", "une", "deux", "trois", "quatre", "cinq", "six"};
  // The bounds keep the index inside the table; 0, 1 and negative numbers also come out in digits.
  if (n >= 2 && n <= 6) return lettres[n];
  return std::to_string(n);
}

// Reads a count written as a word from one to six or in digits. Zero stands for everything else,
// including an empty word or one with a stray character such as "3a".
std::int64_t lu_en_nombre(std::string_view mot) {
  static const std::pair<std::string_view, std::int64_t> lettres[] = {
      {"un", 1}, {"une", 1}, {"deux", 2}, {"trois", 3}, {"quatre", 4}, {"cinq", 5}, {"six", 6}};
  const std::string forme = normaliser(mot);
  for (const auto& [l, n] : lettres)
    if (forme == l) return n;
  std::int64_t n = 0;
  for (const char c : forme) {
    if (c < '0' || c > '9') return 0;
    // Stops long before the multiplication could overflow: "9999999999" returns 9999999, which is
    // still far above a plausible head count.
    if (n > 1000000) return n;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The symbols are held when declared as written or followed by "V".
bool tient(const std::vector<std::string>& declares, const std::string& symbole) {
  // The tolerance goes one way: a required "B2" is met by a declared "B2V", but a required "B2V"
  // is not met by a declared "B2".
  return std::find(declares.begin(), declares.end(), symbole) != declares.end() ||
         std::find(declares.begin(), declares.end(), symbole + "V") != declares.end();
}

bool tient_tous(const std::vector<std::string>& declares, const std::vector<std::string>& symboles) {
  // True for an empty list of symbols, which is why the habilitation check returns before calling
  // this when it finds none.
  return std::all_of(symboles.begin(), symboles.end(), [&](const std::string& s) { return tient(declares, s); });
}

// The symbols of each person of "<nom> : <symboles>" entries joined by " ; ";
// an entry without symbols is no one.
std::vector<std::vector<std::string>> habilitations_des_personnes(std::string_view entrees) {
  std::vector<std::vector<std::string>> personnes;
  std::size_t debut = 0;
  while (debut <= entrees.size()) {
    // When no separator is left, `find` gives npos and the minimum turns it into the end of the
    // text, so the last entry is read like the others.
    const std::size_t fin = std::min(entrees.find(" ; ", debut), entrees.size());
    const std::string_view entree = entrees.substr(debut, fin - debut);
    // Moves past the three characters of the separator before the `continue` below, which would
    // otherwise loop forever on an entry without " : ". After the last entry it goes beyond the
    // end and stops the loop.
    debut = fin + 3;
    const std::size_t deux_points = entree.find(" : ");
    if (deux_points == std::string_view::npos) continue;
    auto symboles = mots_du_texte(entree.substr(deux_points + 3));
    if (!symboles.empty()) personnes.push_back(std::move(symboles));
  }
  return personnes;
}

// Warns in two cases: a required symbol is absent from the profile's overall list, or fewer people
// than the requirement asks for hold all the symbols. Requirements that do not speak of
// habilitation, or name no symbol, give nothing.
std::optional<std::string> avertissement_d_habilitation(const Exigence& exigence, const Registre& registre) {
  static const Motif au_moins(R"((?i)\bau\s+moins\s+(\d+|une?|deux|trois|quatre|cinq|six)\s+personnes?\b)");
  const std::string texte = citation_ou_texte(exigence);
  if (canonique(texte).find("habilit") == std::string::npos) return std::nullopt;
  const auto symboles = symboles_exiges(texte);
  if (symboles.empty()) return std::nullopt;

  const auto declares = mots_du_texte(valeur_du_registre(registre, "habilitations_declarees"));
  const auto personnes = habilitations_des_personnes(valeur_du_registre(registre, "habilitations_par_personne"));
  std::int64_t voulues = 0;
  if (const auto c = au_moins.premiere(texte)) {
    // The group is not optional in the pattern, so it is set whenever there is a match.
    const auto& g = *c->groupes[0];
    voulues = lu_en_nombre(std::string_view(texte).substr(g.first, g.second - g.first));
  }
  const bool manque = !tient_tous(declares, symboles);
  // A person counts only when holding all the required symbols; two people with one each of two
  // symbols count as zero.
  const auto titulaires = static_cast<std::int64_t>(std::count_if(
      personnes.begin(), personnes.end(), [&](const std::vector<std::string>& p) { return tient_tous(p, symboles); }));
  // The head count matters from two people upwards. With the symbols declared, 3 wanted and 2
  // holders warn, 3 holders do not, and "au moins une personne" is met by the overall list alone.
  if (!manque && !(voulues > 1 && titulaires < voulues)) return std::nullopt;

  const std::string combien = voulues > 1 ? "au moins " + en_lettres(voulues) + " personnes" : "des personnes";
  std::string declare;
  // A gap in the overall list takes precedence over the count by person, so the message says none
  // even if some entries by person hold the symbols.
  if (manque || titulaires == 0) {
    declare = "n'en déclare aucune";
  } else if (titulaires == 1) {
    declare = "n'en déclare qu'une seule";
  } else {
    declare = "n'en déclare que " + en_lettres(titulaires);
  }
  return "Le DCE exige " + combien + " habilitées " + commun::joindre(symboles, "-") + " (" + source(exigence) +
         ") : le profil " + declare + " (" + std::string(OU_DECLARER) + ").";
}

std::optional<std::string> avertissement_d_amiante(const Exigence& exigence, const Registre& registre) {
  const std::string texte = canonique(citation_ou_texte(exigence));
  // Both hints are needed, so a requirement that mentions sub-section 4 without asking for an
  // attestation gives no warning.
  if (!indice_present("sous section 4", texte) || !indice_present("attestation", texte)) return std::nullopt;
  const std::string declarees = canonique(valeur_du_registre(registre, "attestations_declarees"));
  // The word "amiante" alone is not enough: the declaration must also name sub-section 4, in one
  // of three spellings. The text searched has been through `canonique`, so the hints are written
  // in that form.
  const bool declaree = declarees.find("amiante") != std::string::npos &&
                        (indice_present("sous section 4", declarees) || indice_present("ss 4", declarees) ||
                         indice_present("ss4", declarees));
  if (declaree) return std::nullopt;
  return "Le DCE exige les attestations de formation amiante de sous-section 4 (encadrant et opérateur, " +
         source(exigence) + ") : le profil n'en déclare aucune (" + std::string(OU_DECLARER) + ").";
}

std::optional<std::string> avertissement_de_fractions(const std::vector<Exigence>& exigences, std::string_view lot) {
  // Captures the fraction letter after the lot number: "Lot 2 B - Toiture" gives B, while "Lot 2 -
  // Toiture" gives no match and ends the check. The word "lot" may be in either case, but the
  // letter must be a capital.
  static const Motif fraction_du_lot(R"(\b(?i:lots?)\s*(?:n[°o]\s*)?\d{1,2}\s*:?\s*([A-Z])\s*[-–:])");
  static const Motif toutes_les_fractions(R"((?i)\b(?:deux|2|toutes les)\s+fractions\b)");
  static const Motif paire(R"(\(([A-Z]) et ([A-Z])\))");
  const auto c = fraction_du_lot.premiere(lot);
  if (!c) return std::nullopt;
  const std::string notre = std::string(lot.substr(c->groupes[0]->first, c->groupes[0]->second - c->groupes[0]->first));
  // The first requirement that asks for the fractions together is enough, and it is the one whose
  // source the warning cites.
  const auto demandee = std::find_if(exigences.begin(), exigences.end(), [](const Exigence& e) {
    return toutes_les_fractions.trouve_dans(citation_ou_texte(e));
  });
  if (demandee == exigences.end()) return std::nullopt;

  std::set<std::string> autres;
  for (const auto& e : exigences) {
    // Pairs are looked for in the text and citation of all the requirements, not just the one
    // found above, since the letters may be spelled out elsewhere.
    const std::string texte = e.texte + " " + e.citation;
    for (const auto& p : paire.toutes(texte))
      for (const auto& g : p.groupes)
        if (g) autres.insert(texte.substr(g->first, g->second - g->first));
  }
  // With "(A et B)" found and A as our fraction, the set leaves B and the message names "la
  // fraction B". If no letter remains, it falls back to "les autres fractions".
  autres.erase(notre);
  const std::string lesquelles =
      autres.empty() ? std::string("les autres fractions") : "la fraction " + commun::joindre(autres, " et ");
  return "Le DCE exige une réponse à toutes les fractions du lot pour que l'offre soit prise en considération (" +
         source(*demandee) + ") : ce mémoire ne traite que la fraction " + notre + " ; préciser comment " +
         lesquelles + " est couverte (par l'entreprise seule ou en groupement solidaire avec mandataire).";
}

}  // namespace avertissements

// Gives at most one warning of each kind, so three at most. Habilitation and asbestos come in the
// order their requirements are met, and the fractions come last because that check needs the whole
// list.
std::vector<std::string> avertissements_du_dce(const std::vector<Exigence>& exigences, const Registre& registre,
                                               std::string_view lot) {
  using namespace avertissements;
  std::vector<std::string> dits;
  bool habilitation = false;
  bool amiante = false;
  for (const auto& exigence : exigences) {
    if (habilitation && amiante) break;
    if (!habilitation)
      if (auto texte = avertissement_d_habilitation(exigence, registre)) {
        dits.push_back(std::move(*texte));
        // Set only once a warning is produced, so a requirement the profile satisfies does not
        // stop later ones from being checked. The asbestos flag works the same way, and one
        // requirement can raise both warnings.
        habilitation = true;
      }
    if (!amiante)
      if (auto texte = avertissement_d_amiante(exigence, registre)) {
        dits.push_back(std::move(*texte));
        amiante = true;
      }
  }
  if (auto texte = avertissement_de_fractions(exigences, lot)) dits.push_back(std::move(*texte));
  return dits;
}

}  // namespace orvalin::kernel::redaction
