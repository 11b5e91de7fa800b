/*
 * Decides whether a notice is kept for a set of criteria, then scores it out of the published
 * facts. juger runs its checks in a fixed order and stops at the first that hides the notice;
 * otherwise it returns the trade, the proof and the department. noter takes that Jugement as its
 * input and turns it, with the notice's deadline, amount and file link, into motives. Their totals
 * form a low and a high score, from which recommander picks the advice. Nothing is kept between
 * calls, and the current day comes in as an argument.
 */
#include "tenders/domain/jugement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tenders/domain/adresse.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::domain {

namespace {

struct Preuve {
  std::string famille;
  std::string par;
  std::string preuve;
};

// CPV division 45 is construction work. A family without CPV prefixes also passes, since all_of is
// true on an empty list.
bool metier_de_travaux(const Famille& f) {
  return std::all_of(f.cpv.begin(), f.cpv.end(), [](std::string_view p) { return p.starts_with("45"); });
}

// Only ASCII letters are raised to upper case, which is enough for the two words searched; either
// may stand anywhere in the type.
bool marche_de_travaux(std::string_view type_marche) {
  std::string haut(type_marche);
  for (char& c : haut)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return haut.find("TRAVAUX") != std::string::npos || haut.find("WORKS") != std::string::npos;
}

// CPV codes are tried first, and the order of criteres.familles decides which trade wins when
// several match. The proof is the notice's own code, or the family's word in its original
// spelling.
std::optional<Preuve> metier_prouve(const Avis& avis, const Criteres& criteres) {
  for (const auto& id : criteres.familles) {
    const Famille* f = famille(id);
    if (!f) continue;
    for (const auto& code : avis.cpv)
      if (cpv_dans(code, f->cpv)) return Preuve{id, "cpv", code};
  }
  // A notice that carries codes is judged on them alone: the words of its object count only when
  // it has none.
  if (!avis.cpv.empty()) return std::nullopt;
  const std::string objet = normaliser(avis.objet);
  for (const auto& id : criteres.familles) {
    const Famille* f = famille(id);
    if (!f) continue;
    const auto& normalises = mots_normalises(*f);
    std::optional<std::size_t> trouve;
    for (std::size_t i = 0; i < normalises.size() && !trouve; ++i)
      if (present(objet, normalises[i])) trouve = i;
    if (!trouve) continue;
    // A works trade found by a word is dropped when the notice states a market type that is not
    // works, and the next family is tried. An empty type does not count against it.
    if (metier_de_travaux(*f) && !avis.type_marche.empty() && !marche_de_travaux(avis.type_marche)) continue;
    return Preuve{id, "mot", std::string(f->mots[*trouve])};
  }
  return std::nullopt;
}

// The first match in the notice's order is returned, not the first in the order of the criteria.
std::optional<std::string> departement_commun(const Avis& avis, const Criteres& criteres) {
  for (const auto& d : avis.departements)
    if (std::find(criteres.departements.begin(), criteres.departements.end(), d) != criteres.departements.end())
      return d;
  return std::nullopt;
}

double arrondi(double x, int decimales) {
  const double e = std::pow(10.0, decimales);
  return std::round(x * e) / e;
}

}  // namespace

Jugement juger(const Avis& avis, const Criteres& criteres, Jour aujourd_hui) {
  if (avis.rectificatif && !avis.echeance) return {Masque::rectificatif};
  const std::string acheteur = normaliser(avis.acheteur);
  for (const auto& exclu : criteres.acheteurs_exclus) {
    const std::string e = normaliser(exclu);
    // An exclusion that normalises to nothing is skipped, because an empty string is found in any
    // buyer name and would hide every notice.
    if (!e.empty() && acheteur.find(e) != std::string::npos) return {Masque::acheteur_exclu};
  }
  if (avis.departements.size() >= NATIONAL) return {Masque::national};
  const auto departement = departement_commun(avis, criteres);
  if (!departement) return {Masque::hors_zone};
  // A deadline falling today still passes. From here on the department is known, so it is returned
  // even when the notice is hidden.
  if (avis.echeance && *avis.echeance < aujourd_hui) return {Masque::echeance_passee, {}, {}, {}, departement};
  const auto preuve = metier_prouve(avis, criteres);
  if (!preuve) return {Masque::hors_metier, {}, {}, {}, departement};
  return {std::nullopt, preuve->famille, preuve->par, preuve->preuve, departement};
}

Note noter(const Avis& avis, const Jugement& jugement, const Criteres& criteres, Jour aujourd_hui) {
  std::vector<Motif> motifs;
  {
    const Famille* f = jugement.famille ? famille(*jugement.famille) : nullptr;
    const std::string nom = f ? std::string(f->nom) : std::string();
    if (jugement.par == "cpv")
      motifs.push_back({"metier", GRILLE.metier, GRILLE.metier, nom + " (CPV " + jugement.preuve + ")"});
    else if (jugement.par == "mot")
      motifs.push_back({"metier", 3, GRILLE.metier, nom + " (« " + jugement.preuve + " » dans l'objet)"});
    else
      motifs.push_back({"metier", 0, GRILLE.metier, "métier non reconnu"});
  }
  if (jugement.departement)
    motifs.push_back({"zone", GRILLE.zone, GRILLE.zone, "dépt " + *jugement.departement});
  else
    motifs.push_back({"zone", 0, GRILLE.zone, "hors de la zone"});
  if (!avis.echeance) {
    motifs.push_back({"delai", 0, GRILLE.delai, "échéance non publiée", false});
  } else {
    // The gap is counted in whole calendar days; a past deadline is brought up to 0 and shows as
    // J-0.
    const auto ecart = (std::chrono::sys_days(*avis.echeance) - std::chrono::sys_days(aujourd_hui)).count();
    const long jours = std::max<long>(0, static_cast<long>(ecart));
    const double points = jours >= DELAI_CONFORT ? GRILLE.delai : jours >= DELAI_COURT ? 1 : 0;
    motifs.push_back({"delai", points, GRILLE.delai, "J-" + std::to_string(jours)});
  }
  if (!avis.montant) {
    motifs.push_back({"montant", 0, GRILLE.montant, "montant non publié", false});
  } else {
    const double m = *avis.montant;
    // Each bound is optional and inclusive: an amount equal to the minimum or maximum is within
    // the range.
    const bool hors = (criteres.montant_min && m < *criteres.montant_min) ||
                      (criteres.montant_max && m > *criteres.montant_max);
    const std::string texte = "montant ≈ " + euros(m);
    if (hors)
      motifs.push_back({"montant", 0, GRILLE.montant, texte + " (hors de votre fourchette)"});
    else
      motifs.push_back({"montant", GRILLE.montant, GRILLE.montant, texte});
  }
  if (avis.url_dossier.empty())
    motifs.push_back({"dossier", 0, GRILLE.dossier, "lien du dossier non publié", false});
  else if (racine_de_plateforme(avis.url_dossier))
    motifs.push_back({"dossier", 0.5, GRILLE.dossier, "racine de la plateforme seulement"});
  else
    motifs.push_back({"dossier", GRILLE.dossier, GRILLE.dossier, "dossier en ligne"});

  double basse = 0, haute = 0;
  for (const auto& m : motifs) {
    // A motive without published data adds nothing to the low score and its full weight to the
    // high one. With 6 points known and one unpublished motive worth 1, the range is 6 to 7.
    basse += m.renseigne ? m.points : 0;
    haute += m.renseigne ? m.points : m.sur;
  }
  Note note;
  // The advice is taken from the unrounded totals; the one-decimal values below are stored in the
  // note.
  note.recommandation = recommander(basse, haute, avis.nature == Nature::projet);
  note.basse = arrondi(basse, 1);
  note.haute = arrondi(haute, 1);
  note.motifs = std::move(motifs);
  return note;
}

Recommandation recommander(double basse, double haute, bool projet) {
  if (projet) return Recommandation::projet;
  // Rounding to two decimals keeps a tiny floating-point error from moving a total across a
  // threshold. The low score must reach the upper threshold to advise answering, while even the
  // high score must miss the lower one to advise passing.
  if (arrondi(basse, 2) >= SEUIL_REPONDRE) return Recommandation::repondre;
  if (arrondi(haute, 2) < SEUIL_PASSER) return Recommandation::passer;
  return Recommandation::approfondir;
}

std::string euros(double montant) {
  char tampon[64];
  if (montant >= 1'000'000) {
    std::snprintf(tampon, sizeof tampon, "%.1f M€", montant / 1'000'000);
    std::string t(tampon);
    // This is the only branch that prints decimals, so it alone needs the French comma: 1500000
    // prints as 1.5 and becomes 1,5.
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
  }
  if (montant >= 1'000) {
    std::snprintf(tampon, sizeof tampon, "%.0f k€", montant / 1'000);
    return tampon;
  }
  std::snprintf(tampon, sizeof tampon, "%.0f €", montant);
  return tampon;
}

bool racine_de_plateforme(std::string_view adresse) {
  // An empty path passes too. A query is enough to make the address more than a root, as it may
  // designate a given file.
  const AdresseDecoupee a = decouper(adresse);
  return !a.hote.empty() && std::all_of(a.chemin.begin(), a.chemin.end(), [](char c) { return c == '/'; }) &&
         a.requete.empty();
}

}  // namespace orvalin::tenders::domain
