// A section written with locked facts: every requirement and every fact is
// given to one frame point by code, the model chooses among them what it
// writes, and every number it writes must be in what it was served.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kernel/redaction/section_passes.hpp"

namespace orvalin::kernel::redaction::section_detail {

namespace section_verrouillee_detail {
namespace {

// Requirements without a usable number and facts are both measured against this same word set, so
// the two assignments judge closeness to a point alike.
std::set<std::string> portee_du_point(const PointEnCours& point) { return portee(texte_de_reference(point, true)); }

// Ids count from one and are padded to two digits: index 0 gives F01, index 99 gives F100. The
// index is the fact's rank in options.faits, so its id does not depend on the point that receives
// it.
std::string identifiant_du_fait(std::size_t i) {
  char id[24];
  std::snprintf(id, sizeof id, "F%02zu", i + 1);
  return id;
}

// What the model chose of `tous`, in their order: everything when the member
// is missing or not a list, or when it names nothing known.
template <typename T, typename Id>
std::vector<T> choisis(const commun::JsonOrdonne* reponse, const char* cle, const std::vector<T>& tous, Id id_de) {
  if (reponse == nullptr) return tous;
  const auto membre = reponse->find(cle);
  if (membre == reponse->end() || !membre->is_array()) return tous;
  const auto ids = textes_lus(*membre);
  std::vector<T> gardes;
  // The walk goes over the offered items, not over the returned ids, so an id the model repeats
  // gives one entry and an invented id gives none.
  for (const auto& t : tous)
    if (std::find(ids.begin(), ids.end(), id_de(t)) != ids.end()) gardes.push_back(t);
  // An explicit empty list also ends here, so the model cannot choose to write nothing of a point.
  return gardes.empty() ? tous : gardes;
}

std::string lignes_des_faits_numerotes(const std::vector<std::pair<std::string, std::string>>& faits) {
  std::vector<std::string> lignes;
  for (const auto& [id, texte] : faits) lignes.push_back("- " + id + " : " + texte);
  return lignes.empty() ? std::string("(aucun)") : commun::joindre(lignes, "\n");
}

// Ids serve only for choosing; the writing prompts get the bare texts.
std::vector<std::string> textes_des_faits_numerotes(const std::vector<std::pair<std::string, std::string>>& faits) {
  std::vector<std::string> textes;
  for (const auto& f : faits) textes.push_back(f.second);
  return textes;
}

// The text a point's numbers may come from.
std::string servi(const PointEnCours& point, const std::vector<const Exigence*>& exigences,
                  const std::vector<std::pair<std::string, std::string>>& faits) {
  // Fact ids stay out of this text on purpose: nombres would read "01" in F01 and let the model
  // write that number.
  std::string texte = point.titre + "\n" + point.attendu;
  for (const Exigence* e : exigences) texte += "\n" + texte_et_citation(*e);
  for (const auto& f : faits) texte += "\n" + f.second;
  return texte;
}

}  // namespace
}  // namespace section_verrouillee_detail

// Makes at most two requests. The first answer is kept if it has enough words and no number absent
// from `servis`; otherwise a second is asked for and kept whatever its length, minus the sentences
// that still hold foreign numbers. `servis` must cover every fact and clause put in `champs`, or
// legitimate numbers are cut.
Blocs verrouiller(Atelier& atelier, std::string_view nom, std::string_view gabarit, const Champs& champs,
                  std::string_view servis, std::int64_t mots_min) {
  std::string reponse = atelier.demander(nom, gabarit, champs);
  auto hors = nombres_hors_registre(reponse, servis);
  const std::int64_t n = nombre_de_mots(reponse);
  // A `mots_min` of 0 turns the length test off, and only the numbers can then cause a second
  // request.
  if (hors.empty() && n >= mots_min) return blocs_du_texte(reponse);
  // The added text brings no braces, since `hors` holds only digits and dots, so the longer
  // template asks for the same fields and `champs` still fits it.
  std::string relance = std::string(gabarit) + "\n\nTa première réponse faisait " + std::to_string(n) + " mots";
  if (!hors.empty())
    relance += " et écrivait des nombres qui ne sont dans aucun fait ni aucune clause servis : " +
               commun::joindre(hors, ", ");
  relance += ". Écris 200 à 300 mots ; n'écris un nombre que s'il figure dans les faits ou les clauses ci-dessus.";
  reponse = atelier.demander(nom, relance, champs);
  // Measured again because the second answer may bring foreign numbers the first did not have.
  hors = nombres_hors_registre(reponse, servis);
  Blocs blocs = blocs_du_texte(reponse);
  if (!hors.empty())
    changer_les_paragraphes(blocs, [&hors](const std::string& texte) { return sans_les_nombres(texte, hors); });
  return blocs;
}

// `points` keeps the size and order of the frame from start to end, and steps 1, 2 and 7 index
// into it. The points hold pointers into `exigences`, which must stay alive and unmoved during the
// call; uncovered and out-of-section requirements are reported by id.
SectionRedigee section_verrouillee(Atelier& atelier, std::string_view titre, const std::vector<Exigence>& exigences,
                                   const OptionsDeSection& options) {
  using namespace section_verrouillee_detail;
  const Consignes& consignes = atelier.consignes();
  SectionRedigee section;
  std::vector<PointEnCours> points;
  for (const auto& p : options.trame) points.push_back({.titre = p.titre, .attendu = p.attendu});

  // 1. Requirements to points, without a cap; the code's out-of-section clauses ask nothing.
  const std::string trame = trame_numerotee(options.trame);
  for (const auto& e : exigences) {
    // Tested before the model is asked, so a clause excluded by code costs no request.
    if (hors_par_le_code(e, options.hors_section)) {
      section.hors_section.push_back(e.id);
      continue;
    }
    const auto numero = numero_d_affectation(atelier, trame, e, points.size());
    // An absent number is not equal to 0, so it goes on to the nearest point. A 0 puts the
    // requirement out of the section only when the code finds no link with the frame either.
    if (numero == 0 && !concerne_la_trame(e, options.trame)) {
      section.hors_section.push_back(e.id);
      continue;
    }
    // Numbers count from one: 3 means points[2].
    const std::size_t cible = numero && *numero > 0
                                  ? static_cast<std::size_t>(*numero - 1)
                                  : point_le_plus_proche(points, portee(texte_et_citation(e)), portee_du_point, false);
    points[cible].exigences.push_back(&e);
  }

  // 2. Facts to the nearest point; a fact that concerns no point is served nowhere.
  std::vector<std::string> lignes_du_profil;
  {
    // Scopes are taken once, before any fact is given out, so a fact's place does not depend on
    // the facts handled before it.
    std::vector<std::set<std::string>> portees;
    for (const auto& p : points) portees.push_back(portee_du_point(p));
    for (std::size_t i = 0; i < options.faits.size(); ++i) {
      // Every fact enters the profile, even one that no point receives; the proofs below read it.
      lignes_du_profil.push_back(options.faits[i]);
      const auto siens = portee(options.faits[i]);
      std::size_t meilleur = points.size();
      std::size_t meilleurs_communs = 0;
      for (std::size_t k = 0; k < points.size(); ++k) {
        const std::size_t n = communs(siens, portees[k]);
        // The strict comparison gives a tie to the earlier point: with 2, 3 and 3 common words,
        // index 1 wins. No common word leaves `meilleur` at points.size(), which means no point.
        if (n > meilleurs_communs) {
          meilleur = k;
          meilleurs_communs = n;
        }
      }
      if (meilleur < points.size()) points[meilleur].faits.emplace_back(identifiant_du_fait(i), options.faits[i]);
    }
  }

  // 3-4. The model chooses what it writes of each point; it writes under the number check.
  const std::string roles = ou_tiret(options.roles);
  for (auto& point : points) {
    const std::string reponse = atelier.demander(
        "b-attribuer", consignes.attribuer,
        {{"point", point.titre},
         {"attendu", point.attendu},
         {"exigences", point.exigences.empty() ? std::string("(aucune)") : liste(point.exigences, false)},
         {"faits", lignes_des_faits_numerotes(point.faits)}});
    const auto lu = premier_json(reponse);
    // A list or unreadable answer becomes null here, and choisis then keeps everything.
    const commun::JsonOrdonne* objet = lu && lu->is_object() ? &*lu : nullptr;
    const auto exigences_choisies =
        choisis(objet, "exigences", point.exigences, [](const Exigence* e) { return e->id; });
    const auto faits_choisis =
        choisis(objet, "faits", point.faits, [](const std::pair<std::string, std::string>& f) { return f.first; });

    // Only the chosen clauses and facts count as served, so a number from an item the model set
    // aside is treated as foreign.
    point.blocs = verrouiller(
        atelier, "b-paragraphes", consignes.paragraphes,
        {{"titre", std::string(titre)},
         {"point", point.titre},
         {"attendu", point.attendu},
         {"roles", roles},
         {"exigences", exigences_choisies.empty() ? std::string("(aucune clause : écris le savoir-faire)")
                                         : liste(exigences_choisies, true)},
         {"profil", lignes_de_puces(textes_des_faits_numerotes(faits_choisis), "(rien de plus)")},
         {"deja_dit", "(rien encore)"}},
        servi(point, exigences_choisies, faits_choisis), options.mots_min);
    if (point.blocs.empty()) point.blocs.push_back(bloc_paragraphe(point.titre));
  }

  // 5-6. Repeats, then proofs on the whole profile.
  sans_redites(blocs_des_points(points));
  // The full fact list replaces options.profil as soon as there is one fact.
  const std::string profil = options.faits.empty() ? options.profil : lignes_de_puces(lignes_du_profil, "");
  const std::string texte_de_section = texte_des_points(points);
  Blocs preuves_de_la_section = preuves(atelier, {.titre = titre,
                                                  .figure = options.figure,
                                                  .profil = profil,
                                                  .photos = &options.photos,
                                                  .texte_de_section = texte_de_section,
                                                  .exclusifs = &options.exclusifs,
                                                  .figure_citee_exigee = true});

  // 7. Coverage; a point that leaves requirements uncovered is rewritten whole, once.
  const auto manquantes = non_couvertes(atelier, titre, points);
  // Ids are recorded before the rewrite, and coverage is not measured again after it.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (const Exigence* e : manquantes[i]) section.non_couvertes.push_back(e->id);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (manquantes[i].empty()) continue;
    auto& point = points[i];
    // Here all the point's clauses and facts are served, not just the chosen ones, because the
    // missing requirements may be among those set aside.
    Blocs reecrits = verrouiller(
        atelier, "d-reecriture", consignes.reecrire,
        {{"point", point.titre},
         {"attendu", point.attendu},
         {"texte", texte_du_point(point)},
         {"exigences", liste(manquantes[i], true)},
         {"profil", lignes_de_puces(textes_des_faits_numerotes(point.faits), "(rien de plus)")},
         {"roles", roles}},
        servi(point, point.exigences, point.faits), 0);
    // An empty rewrite leaves the earlier text in place.
    if (!reecrits.empty()) point.blocs = std::move(reecrits);
  }

  // 8. Repeats again, the form pass, assembly.
  sans_redites(blocs_des_points(points));
  passe_de_forme(atelier, points);
  section.blocs = assembler(titre, points, std::move(preuves_de_la_section), options.exclusifs);
  section.passes = atelier.passes();
  return section;
}

}  // namespace orvalin::kernel::redaction::section_detail
