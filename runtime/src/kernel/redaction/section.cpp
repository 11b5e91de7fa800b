/*
 * Writes one section of the document through short model passes. `rediger_section` chooses between
 * a locked path and the guided path, which divides the requirements into points, writes them one
 * after the other, gathers proofs, checks coverage, writes complements and assembles the blocks.
 * The points hold pointers into the caller's requirements, so that vector must stay alive and
 * unchanged until the section is returned. The passes go through a single `Atelier`, whose count
 * is read at the end. Model answers that cannot be read have a fallback in code, so a poor answer
 * does not stop the section.
 */
#include "kernel/redaction/section.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "kernel/redaction/section_passes.hpp"

namespace orvalin::kernel::redaction {

namespace section_detail {

std::string texte_et_citation(const Exigence& exigence) {
  if (exigence.citation.empty()) return exigence.texte;
  return exigence.texte + "\n" + exigence.citation;
}

// The text grows with each requirement attached to the point, so a word comparison based on it
// depends on the order in which requirements are placed.
std::string texte_de_reference(const PointEnCours& point, bool avec_citations) {
  std::string texte = point.titre + "\n" + point.attendu;
  for (const Exigence* e : point.exigences) texte += "\n" + (avec_citations ? texte_et_citation(*e) : e->texte);
  return texte;
}

std::string texte_du_point(const PointEnCours& point) { return texte_des_blocs(point.blocs); }

std::string texte_des_points(const std::vector<PointEnCours>& points) {
  std::string texte;
  for (const auto& p : points) {
    const std::string t = texte_du_point(p);
    if (t.empty()) continue;
    if (!texte.empty()) texte += "\n";
    texte += t;
  }
  return texte;
}

// The pointers let a step edit the blocks of several points in place. They are valid only while
// `points` is neither resized nor destroyed.
std::vector<Blocs*> blocs_des_points(std::vector<PointEnCours>& points) {
  std::vector<Blocs*> blocs;
  blocs.reserve(points.size());
  for (auto& p : points) blocs.push_back(&p.blocs);
  return blocs;
}

std::vector<std::string> ids_des_exigences(const std::vector<const Exigence*>& exigences) {
  std::vector<std::string> ids;
  for (const Exigence* e : exigences)
    for (auto& id : e->ids()) ids.push_back(std::move(id));
  return ids;
}

std::string ou_tiret(std::string_view texte) { return texte.empty() ? std::string("—") : std::string(texte); }

// `sinon` replaces an empty list, so that a prompt field can say there is nothing instead of being
// left blank.
std::string lignes_de_puces(const std::vector<std::string>& textes, std::string_view sinon) {
  if (textes.empty()) return std::string(sinon);
  std::string lignes;
  for (const auto& t : textes) {
    if (!lignes.empty()) lignes += "\n";
    lignes += "- " + t;
  }
  return lignes;
}

// The addresses go into `exigences` and dangle as soon as that vector reallocates or is destroyed.
std::vector<const Exigence*> adresses(const std::vector<Exigence>& exigences) {
  std::vector<const Exigence*> a;
  a.reserve(exigences.size());
  for (const auto& e : exigences) a.push_back(&e);
  return a;
}

// A model may answer with one id or a list: "E1" and ["E1"] both give one entry. Values that are
// not text, and blank texts, are skipped.
std::vector<std::string> textes_lus(const commun::JsonOrdonne& valeur) {
  std::vector<std::string> ids;
  const auto garder = [&ids](const commun::JsonOrdonne& v) {
    if (!v.is_string()) return;
    std::string id = rogne(v.get<std::string>());
    if (!id.empty()) ids.push_back(std::move(id));
  };
  if (valeur.is_array()) {
    for (const auto& v : valeur) garder(v);
  } else {
    garder(valeur);
  }
  return ids;
}

// Returns the index of the point that shares the most words, or `points.size()` only when there
// are no points. With `par_charge`, a tie goes to the point with fewer requirements: for 2 shared
// words each and loads of 3 and 1, the second wins. Without it, the first wins.
std::size_t point_le_plus_proche(const std::vector<PointEnCours>& points, const std::set<std::string>& mots,
                                 const MotsDuPoint& mots_du_point, bool par_charge, std::size_t capacite) {
  // Full points are passed over only while another has room. Once all are full the capacity no
  // longer counts, so a requirement still finds a place.
  const bool de_la_place = std::any_of(points.begin(), points.end(),
                                       [&](const PointEnCours& p) { return p.exigences.size() < capacite; });
  std::size_t meilleur = points.size();
  std::size_t meilleurs_communs = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (de_la_place && points[i].exigences.size() >= capacite) continue;
    const std::size_t n = communs(mots, mots_du_point(points[i]));
    // The first eligible point is taken even with no shared word, which guarantees a result; later
    // ones must beat it.
    if (meilleur == points.size() || n > meilleurs_communs ||
        (n == meilleurs_communs && par_charge && points[i].exigences.size() < points[meilleur].exigences.size())) {
      meilleur = i;
      meilleurs_communs = n;
    }
  }
  return meilleur;
}

// The model answers 0 for no point of the frame, or a point number from 1. With 5 points, 0 to 5
// are accepted; 6 or a text without a number is reported as unreadable and gives none, and the
// caller then places the requirement by its words.
std::optional<std::int64_t> numero_d_affectation(Atelier& atelier, std::string_view trame, const Exigence& exigence,
                                                 std::size_t nombre_de_points) {
  const std::string reponse = atelier.demander(
      "a-affectation", atelier.consignes().affectation,
      {{"trame", std::string(trame)}, {"exigence", ligne(exigence, true)}});
  const auto numero = premier_numero(reponse);
  if (numero && *numero >= 0 && *numero <= static_cast<std::int64_t>(nombre_de_points)) return numero;
  atelier.illisible();
  return std::nullopt;
}

// One meaningful word shared with a single frame point is enough. The caller uses this to check a
// model answer of 0 before it sets the requirement aside.
bool concerne_la_trame(const Exigence& exigence, const std::vector<PointDeTrame>& trame) {
  const auto siens = portee(texte_et_citation(exigence));
  return std::any_of(trame.begin(), trame.end(), [&](const PointDeTrame& p) {
    return communs(siens, portee(p.titre + "\n" + p.attendu)) > 0;
  });
}

// The result has one list per point, in the same order, even when nothing is missing. With a
// coverage prompt, each requirement gets its own pass against the text of its own point; without
// one, a single pass rereads the whole section.
std::vector<std::vector<const Exigence*>> non_couvertes(Atelier& atelier, std::string_view titre,
                                                        const std::vector<PointEnCours>& points) {
  std::vector<std::vector<const Exigence*>> manquantes(points.size());
  const Consignes& consignes = atelier.consignes();
  if (!consignes.couverture.empty()) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string texte = texte_du_point(points[i]);
      for (const Exigence* e : points[i].exigences) {
        const std::string reponse = atelier.demander("d-couverture", consignes.couverture,
                                                     {{"exigence", ligne(*e, true)}, {"texte", texte}});
        // An answer that is not recognised as a yes counts as not covered, so doubt leads to a
        // complement rather than to a silent gap.
        if (!est_oui(reponse)) manquantes[i].push_back(e);
      }
    }
    return manquantes;
  }
  std::vector<const Exigence*> placees;
  std::string textes;
  for (const auto& p : points) {
    placees.insert(placees.end(), p.exigences.begin(), p.exigences.end());
    if (!textes.empty()) textes += "\n";
    textes += p.titre + "\n" + texte_du_point(p);
  }
  const std::string reponse = atelier.demander(
      "d-relecture", consignes.relecture,
      {{"titre", std::string(titre)}, {"exigences", liste(placees, false)}, {"texte", textes}});
  const auto lu = premier_json(reponse);
  // An unreadable rereading counts as nothing missing: the section goes on without complements
  // instead of rewriting every point.
  if (!lu || !lu->is_object() || !lu->contains("non_couvertes")) {
    atelier.illisible();
    return manquantes;
  }
  const auto ids = textes_lus((*lu)["non_couvertes"]);
  // Going through the placed requirements, not the ids read, means that an id invented by the
  // model has no effect.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (const Exigence* e : points[i].exigences)
      if (std::find(ids.begin(), ids.end(), e->id) != ids.end()) manquantes[i].push_back(e);
  return manquantes;
}

// Only paragraphs are changed; other blocks pass through untouched and in order. A paragraph whose
// new text is blank is removed, and one without a readable text is passed to `changer` as "".
void changer_les_paragraphes(Blocs& blocs, const std::function<std::string(const std::string&)>& changer) {
  Blocs gardes;
  gardes.reserve(blocs.size());
  for (auto& bloc : blocs) {
    if (type_du_bloc(bloc) == "paragraph") {
      const auto texte = bloc.find("text");
      std::string nouveau = changer(texte != bloc.end() && texte->is_string() ? texte->get<std::string>() : "");
      if (rogne(nouveau).empty()) continue;
      bloc["text"] = std::move(nouveau);
    }
    gardes.push_back(std::move(bloc));
  }
  blocs = std::move(gardes);
}

// The blocks are moved out of `points`, so nothing may read the text of the points afterwards. The
// section title carries the ids of all the points, each subtitle only its own, and the proofs come
// after the last point.
Blocs assembler(std::string_view titre, std::vector<PointEnCours>& points, Blocs preuves,
                const std::vector<RoleExclusif>& exclusifs) {
  const auto roles_rendus = [&exclusifs](const std::string& texte) { return rendre_les_roles(texte, exclusifs); };
  std::vector<std::string> tous;
  for (const auto& p : points)
    for (auto& id : ids_des_exigences(p.exigences)) tous.push_back(std::move(id));
  Blocs blocs;
  blocs.push_back(bloc_titre(titre, 1, tous));
  for (auto& p : points) {
    changer_les_paragraphes(p.blocs, roles_rendus);
    blocs.push_back(bloc_titre(p.titre, 2, ids_des_exigences(p.exigences)));
    for (auto& b : p.blocs) blocs.push_back(std::move(b));
  }
  changer_les_paragraphes(preuves, roles_rendus);
  for (auto& b : preuves) blocs.push_back(std::move(b));
  return blocs;
}

}  // namespace section_detail

namespace section_guidee {
namespace {

using section_detail::PointEnCours;

// Quotes are left out on the point's side, while the requirement being placed is compared with its
// quote included.
std::set<std::string> mots_du_point_guide(const PointEnCours& point) {
  return mots(section_detail::texte_de_reference(point, false));
}

// One fact of the profile with its meaningful words, reckoned once.
struct Fait {
  std::string texte;
  std::set<std::string> portee;
};

// Facts of which PART_DES_MOTS_DIT of the meaningful words are in the text
// already written: at most DEJA_DIT_MAX, in fact order.
std::vector<std::size_t> faits_deja_dits(const std::vector<Fait>& faits, std::string_view ecrit) {
  std::vector<std::size_t> dits;
  if (ecrit.empty()) return dits;
  const auto mots_ecrits = mots(ecrit);
  for (std::size_t i = 0; i < faits.size() && dits.size() < DEJA_DIT_MAX; ++i) {
    const auto& p = faits[i].portee;
    // The empty test matters: a fact without meaningful words would share 0 of 0, meet the
    // threshold and pass for already said.
    if (!p.empty() && static_cast<double>(communs(p, mots_ecrits)) >= PART_DES_MOTS_DIT * static_cast<double>(p.size()))
      dits.push_back(i);
  }
  return dits;
}

// The facts that concern the point: the FAITS_PAR_POINT that share the most
// meaningful words with it (ties in fact order), in fact order.
std::vector<std::size_t> part_du_profil(const std::vector<Fait>& faits, const PointEnCours& point,
                                        const std::vector<const Exigence*>& exigences,
                                        const std::vector<std::size_t>& exclus) {
  // The reference uses the requirements passed in, not all those of the point, so a complement
  // gets facts chosen for the uncovered requirements.
  std::string reference = point.titre + "\n" + point.attendu;
  for (const Exigence* e : exigences) reference += "\n" + section_detail::texte_et_citation(*e);
  const auto siens = portee(reference);
  std::vector<std::pair<std::size_t, std::size_t>> candidats;  // shared words, fact index
  for (std::size_t i = 0; i < faits.size(); ++i) {
    if (std::find(exclus.begin(), exclus.end(), i) != exclus.end()) continue;
    const std::size_t n = communs(faits[i].portee, siens);
    // A fact that shares nothing is left out even when there is room, so the part may be empty.
    if (n > 0) candidats.emplace_back(n, i);
  }
  // The sort by shared words decides who stays, the second sort restores the profile's order. With
  // room for two, facts 1, 2 and 4 sharing 3, 3 and 5 words are ranked 4, 1, 2, cut to 4 and 1,
  // and returned as 1, 4.
  std::stable_sort(candidats.begin(), candidats.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (candidats.size() > FAITS_PAR_POINT) candidats.resize(FAITS_PAR_POINT);
  std::vector<std::size_t> part;
  for (const auto& c : candidats) part.push_back(c.second);
  std::sort(part.begin(), part.end());
  return part;
}

std::vector<std::string> textes_des_faits(const std::vector<Fait>& faits, const std::vector<std::size_t>& choisis) {
  std::vector<std::string> textes;
  for (std::size_t i : choisis) textes.push_back(faits[i].texte);
  return textes;
}

// Holds the state of one section and serves for a single call of `rediger`, since the points and
// lists are never reset. It keeps references to the workshop, the requirements and the options,
// and a view of the title, so all four must outlive it.
class SectionGuidee {
 public:
  SectionGuidee(Atelier& atelier, std::string_view titre, const std::vector<Exigence>& exigences,
                const OptionsDeSection& options)
      : atelier_(atelier), titre_(titre), exigences_(exigences), options_(options) {
    for (const auto& f : options.faits) faits_.push_back({f, portee(f)});
  }

  SectionRedigee rediger() {
    const Consignes& consignes = atelier_.consignes();
    // The frame's points need the assignment prompt to receive requirements; if either is missing,
    // the model proposes the points.
    if (!options_.trame.empty() && !consignes.affectation.empty()) {
      points_de_la_trame();
    } else {
      points_du_modele();
    }
    std::string ecrit;
    for (auto& p : points_) {
      // Points are written in order because each pass receives the text of the previous ones:
      // facts found there are listed as already said and left out of the profile given to the
      // point.
      p.blocs = ecrire(p, p.exigences, ecrit, options_.mots_min, false);
      // An answer without usable blocks leaves the title as the paragraph, so the point is not an
      // empty heading.
      if (p.blocs.empty()) p.blocs.push_back(bloc_paragraphe(p.titre));
      ecrit += (ecrit.empty() ? "" : "\n") + section_detail::texte_du_point(p);
    }
    if (!faits_.empty()) sans_redites(section_detail::blocs_des_points(points_));

    // The text is taken after the repetitions step and before the complements, so the proofs are
    // chosen on the first writing only.
    const std::string texte_de_section = section_detail::texte_des_points(points_);
    Blocs preuves = section_detail::preuves(atelier_, {.titre = titre_,
                                                        .figure = options_.figure,
                                                        .profil = options_.profil,
                                                        .photos = &options_.photos,
                                                        .texte_de_section = texte_de_section,
                                                        .exclusifs = &options_.exclusifs});

    SectionRedigee section;
    // There are no points when the section has no requirements and no frame; it then holds just
    // its title and the proofs.
    if (!points_.empty()) {
      const auto manquantes = section_detail::non_couvertes(atelier_, titre_, points_);
      for (std::size_t i = 0; i < points_.size(); ++i) {
        // These are the gaps found before the complements. They are not checked again, so an id
        // stays listed even if a complement then covers it.
        for (const Exigence* e : manquantes[i]) section.non_couvertes.push_back(e->id);
      }
      for (std::size_t i = 0; i < points_.size(); ++i) {
        if (manquantes[i].empty()) continue;
        // The text is gathered again for each point, so a complement also sees those added before
        // it. A minimum of 0 words means it is never asked a second time.
        Blocs ajout = ecrire(points_[i], manquantes[i], section_detail::texte_des_points(points_), 0, true);
        for (auto& b : ajout) points_[i].blocs.push_back(std::move(b));
      }
      // The complements may repeat facts, hence a second run once they are all in place. The form
      // pass comes last so that it works on the final text of the points.
      if (!faits_.empty()) sans_redites(section_detail::blocs_des_points(points_));
      section_detail::passe_de_forme(atelier_, points_);
    }

    section.blocs = section_detail::assembler(titre_, points_, std::move(preuves), options_.exclusifs);
    section.passes = atelier_.passes();
    section.hors_section = std::move(hors_section_);
    return section;
  }

 private:
  // Points the model proposes, asked twice at most, else the code's own.
  void points_du_modele() {
    if (exigences_.empty()) return;
    const Champs champs{{"titre", std::string(titre_)}, {"exigences", liste(exigences_, false)}};
    // A failed reading leaves `points_` empty, so the second try and the fallback both start from
    // nothing.
    for (int essai = 0; essai < 2; ++essai) {
      const std::string reponse = atelier_.demander("a-points", atelier_.consignes().points, champs);
      if (lire_les_points(reponse)) {
        placer_les_oubliees();
        return;
      }
      atelier_.illisible();
    }
    points_de_repli();
  }

  // Accepts a bare list, or an object of which the first list found is taken whatever its key:
  // {"points": [...]} reads like [...]. It returns true only with at least one point, which
  // `placer_les_oubliees` relies on.
  bool lire_les_points(std::string_view reponse) {
    const auto lu = premier_json(reponse);
    if (!lu) return false;
    const commun::JsonOrdonne* tableau = nullptr;
    if (lu->is_array()) {
      tableau = &*lu;
    } else if (lu->is_object()) {
      for (const auto& [cle, valeur] : lu->items()) {
        if (valeur.is_array()) {
          tableau = &valeur;
          break;
        }
      }
    }
    if (tableau == nullptr) return false;
    // Marks the requirements already placed, so one cited by two points stays with the first.
    std::vector<bool> place(exigences_.size(), false);
    for (const auto& objet : *tableau) {
      // Points beyond the limit are ignored; their requirements are not lost, since they join the
      // forgotten ones below.
      if (points_.size() >= POINTS_MAX) break;
      if (!objet.is_object()) continue;
      const auto titre = objet.find("titre");
      if (titre == objet.end() || !titre->is_string()) continue;
      PointEnCours point{.titre = texte_propre(titre->get<std::string>())};
      if (point.titre.empty()) continue;
      const auto ids = objet.find("exigences");
      if (ids == objet.end()) continue;
      for (const auto& id : section_detail::textes_lus(*ids)) {
        // The loop does not stop at the first match, so requirements that share an id all go to
        // the same point.
        for (std::size_t i = 0; i < exigences_.size(); ++i) {
          if (!place[i] && exigences_[i].id == id) {
            place[i] = true;
            point.exigences.push_back(&exigences_[i]);
          }
        }
      }
      // A point that names no known or still free requirement is dropped, as there would be
      // nothing to answer in it.
      if (!point.exigences.empty()) points_.push_back(std::move(point));
    }
    if (points_.empty()) return false;
    for (std::size_t i = 0; i < exigences_.size(); ++i)
      if (!place[i]) oubliees_.push_back(&exigences_[i]);
    return true;
  }

  void placer_les_oubliees() {
    for (const Exigence* e : oubliees_) {
      // The words of the points are reckoned again for each requirement, so one just placed weighs
      // on the next choice. Ties go to the least loaded point.
      const std::size_t i =
          section_detail::point_le_plus_proche(points_, mots(section_detail::texte_et_citation(*e)), mots_du_point_guide, true);
      points_[i].exigences.push_back(e);
    }
  }

  void points_de_repli() {
    // Division rounded up: with groups of 4, 9 requirements give (9 + 3) / 4 = 3 groups, the last
    // with one requirement. Titles are numbered only when there are several groups.
    const std::size_t groupes =
        (exigences_.size() + EXIGENCES_PAR_POINT_DE_REPLI - 1) / EXIGENCES_PAR_POINT_DE_REPLI;
    for (std::size_t g = 0; g < groupes; ++g) {
      PointEnCours point{.titre = std::string(TITRE_DE_REPLI)};
      if (groupes > 1) point.titre += " (" + std::to_string(g + 1) + ")";
      for (std::size_t i = g * EXIGENCES_PAR_POINT_DE_REPLI;
           i < std::min(exigences_.size(), (g + 1) * EXIGENCES_PAR_POINT_DE_REPLI); ++i)
        point.exigences.push_back(&exigences_[i]);
      points_.push_back(std::move(point));
    }
  }

  // One point per frame point; one assignment pass per requirement.
  void points_de_la_trame() {
    // The points follow the frame's order, so the number n answered by the model is the point at
    // index n - 1.
    for (const auto& p : options_.trame) points_.push_back({.titre = p.titre, .attendu = p.attendu});
    const std::string trame = trame_numerotee(options_.trame);
    // The floor of 1 keeps a zero or negative option from making every point full, or from
    // becoming a huge value in the cast.
    const auto capacite = static_cast<std::size_t>(std::max<std::int64_t>(options_.exigences_max, 1));
    for (const auto& e : exigences_) {
      const auto numero = section_detail::numero_d_affectation(atelier_, trame, e, points_.size());
      // No number is not equal to 0, so an unreadable answer never sets a requirement aside. That
      // takes both an answer of 0 and no meaningful word shared with the frame.
      if (numero == 0 && !section_detail::concerne_la_trame(e, options_.trame)) {
        hors_section_.push_back(e.id);
        continue;
      }
      // `points_.size()` stands for no choice yet. It must be tested before the index is used in
      // the condition below.
      std::size_t cible = points_.size();
      if (numero && *numero > 0) cible = static_cast<std::size_t>(*numero - 1);
      // With a capacity of 3, an answer of 2 aims at index 1; if that point already holds 3
      // requirements, the closest one with room takes it instead.
      if (cible == points_.size() || points_[cible].exigences.size() >= capacite)
        cible = section_detail::point_le_plus_proche(points_, mots(section_detail::texte_et_citation(e)),
                                                     mots_du_point_guide, true, capacite);
      points_[cible].exigences.push_back(&e);
    }
  }

  // A writing pass for the given requirements of the point (its first
  // writing, or the complement of the uncovered ones); an answer shorter than
  // `mots_min` words is asked once more.
  Blocs ecrire(const PointEnCours& point, const std::vector<const Exigence*>& exigences, std::string_view ecrit,
               std::int64_t mots_min, bool complement) {
    // Without separate facts, the whole profile goes into each pass and nothing is reported as
    // already said.
    std::string profil = options_.profil;
    std::string deja_dit = "(rien encore)";
    if (!faits_.empty()) {
      const auto dits = faits_deja_dits(faits_, ecrit);
      // A complement excludes no fact: the uncovered requirement may need one that the section has
      // already used.
      const auto part = part_du_profil(faits_, point, exigences,
                                       complement ? std::vector<std::size_t>{} : dits);
      profil = section_detail::lignes_de_puces(textes_des_faits(faits_, part), "(rien de plus)");
      deja_dit = section_detail::lignes_de_puces(textes_des_faits(faits_, dits), "(rien encore)");
    }
    const Champs champs{
        {"titre", std::string(titre_)},
        {"point", point.titre},
        {"attendu", section_detail::ou_tiret(point.attendu)},
        {"roles", section_detail::ou_tiret(options_.roles)},
        {"exigences", exigences.empty() ? std::string("(aucune clause du DCE pour ce point : écris le savoir-faire de "
                                                   "l'entreprise)")
                                     : liste(exigences, true)},
        {"profil", profil},
        {"deja_dit", deja_dit},
    };
    const std::string& gabarit = atelier_.consignes().paragraphes;
    const char* nom = complement ? "d-complement" : "b-paragraphes";
    std::string reponse = atelier_.demander(nom, gabarit, champs);
    const std::int64_t n = nombre_de_mots(reponse);
    // The second answer replaces the first without being measured, even if it is shorter. With a
    // minimum of 120, an answer of 80 words is asked again, and the prompt quotes the 80.
    if (n < mots_min) {
      reponse = atelier_.demander(
          nom,
          gabarit + "\n\nTa première réponse faisait " + std::to_string(n) +
              " mots : développe ce point en 200 à 300 mots.",
          champs);
    }
    return blocs_du_texte(reponse);
  }

  Atelier& atelier_;
  const std::string_view titre_;
  const std::vector<Exigence>& exigences_;
  const OptionsDeSection& options_;
  std::vector<Fait> faits_;
  // Filled by one of the three ways of making points before any writing; each point keeps pointers
  // into `exigences_`.
  std::vector<PointEnCours> points_;
  std::vector<const Exigence*> oubliees_;
  std::vector<std::string> hors_section_;
};

}  // namespace
}  // namespace section_guidee

SectionRedigee rediger_section(application::PortLLM& llm, std::string_view titre,
                               const std::vector<Exigence>& exigences, const OptionsDeSection& options) {
  // The same workshop serves whichever path is taken, with the stop and the pass callback of the
  // options.
  Atelier atelier(llm, options.consignes, options.arret, options.sur_passe);
  const Consignes& c = options.consignes;
  // The locked path needs a frame and its three prompts. If one is empty the guided path takes
  // over, which can still use the frame as long as the assignment prompt is there.
  if (!options.trame.empty() && !c.affectation.empty() && !c.attribuer.empty() && !c.reecrire.empty())
    return section_detail::section_verrouillee(atelier, titre, exigences, options);
  return section_guidee::SectionGuidee(atelier, titre, exigences, options).rediger();
}

}  // namespace orvalin::kernel::redaction
