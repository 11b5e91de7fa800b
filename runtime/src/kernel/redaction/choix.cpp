/*
 * Assigns requirements to the points of an outline, then picks and fills the library paragraphs
 * that answer them. affecter_aux_points asks the model for a point number per requirement, with
 * word overlap as the fallback, and returns the lists by point. paragraphes_du_point reads the
 * requirements of one point, so assignment comes before it; it gathers base, triggered,
 * model-approved and title-announced paragraphs in one list of places, which also prevents
 * repeats, and appends the rendered blocks to the point. titre_tenu works on finished text,
 * cutting from a title the optional subjects that the text does not treat.
 */
#include "kernel/redaction/choix.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "commun/commun.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace choix_interne {

// Runs of a to z of a text already normalised.
std::vector<std::string> mots_az(std::string_view normalise) {
  // An accented letter left in the text would split a word, "béton" giving "b" and "ton"; the
  // callers here pass the output of normaliser.
  static const commun::Motif lettres("[a-z]+");
  std::vector<std::string> trouves;
  for (const auto& c : lettres.toutes(normalise)) trouves.emplace_back(normalise.substr(c.debut, c.fin - c.debut));
  return trouves;
}

// The title cut at commas and at " et " into trimmed, non-empty segments.
std::vector<std::string> segments_du_titre(std::string_view titre) {
  // The blanks required around "et" keep words such as "projet" whole. "Accès, stockage et
  // circulation" gives three segments.
  static const commun::Motif coupe(R"(,\s*|\s+et\s+)");
  std::vector<std::string> segments;
  std::size_t debut = 0;
  const auto garder = [&](std::string_view morceau) {
    auto segment = rogne(morceau);
    if (!segment.empty()) segments.push_back(std::move(segment));
  };
  for (const auto& c : coupe.toutes(titre)) {
    garder(titre.substr(debut, c.debut - debut));
    debut = c.fin;
  }
  // The piece after the last cut, or the whole title when nothing cuts it.
  garder(titre.substr(debut));
  return segments;
}

// The alternatives are joined into one pattern, built on the first call and kept. It demands the
// start of a word but not its end, so an entry also matches longer words that begin with it.
// Entries go in unescaped and are read as regular expressions.
bool sujet_facultatif(std::string_view segment) {
  static const commun::Motif facultatif = [] {
    std::string source = R"((?<!\w)(?:)";
    for (std::size_t i = 0; i < SUJETS_FACULTATIFS.size(); ++i) {
      if (i > 0) source += '|';
      source += SUJETS_FACULTATIFS[i];
    }
    return commun::Motif(source + ")");
  }();
  return facultatif.trouve_dans(normaliser(segment));
}

// Some word of the sorted set begins with the root.
bool un_mot_commence_par(const std::set<std::string>& mots_du_texte, std::string_view racine) {
  // In a sorted set, the words sharing a prefix follow one another from lower_bound on, so looking
  // at the first is enough: for "circul" it would be "circulation" or no match at all.
  const auto it = mots_du_texte.lower_bound(std::string(racine));
  return it != mots_du_texte.end() && it->starts_with(racine);
}

// The covered term must begin with the root, so a term shorter than the root does not cover it.
bool couvre_la_racine(const ParagrapheDeBibliotheque& paragraphe, std::string_view racine) {
  return std::any_of(paragraphe.couvre.begin(), paragraphe.couvre.end(),
                     [&](const std::string& mot) { return normaliser(mot).starts_with(racine); });
}

// Contexts are cumulative: one that is missing from the options excludes the paragraph. Triggers
// are a further condition, and a paragraph without them passes on its contexts alone.
bool est_candidat(const ParagrapheDeBibliotheque& paragraphe, const OptionsDuChoix& options,
                  const std::vector<ExigenceDeDeclenchement>& exigences_du_lot) {
  for (const auto& contexte : paragraphe.contextes)
    if (!options.contextes.contains(contexte)) return false;
  return paragraphe.declencheurs.empty() || declenche(paragraphe, exigences_du_lot);
}

// For the paragraphs a title announces: a missing deadline then drops only its sentence.
ParagrapheDeBibliotheque sans_delais_exiges(const ParagrapheDeBibliotheque& paragraphe) {
  // Works on a copy, as the library paragraph is shared by the other points.
  auto relache = paragraphe;
  std::erase_if(relache.exige, [](const std::string& nom) { return nom.starts_with("delai_"); });
  return relache;
}

std::set<std::string> mots_de_l_exigence(const Exigence& exigence) {
  return portee(exigence.texte + " " + exigence.citation);
}

// The point sharing the most meaningful words with the requirement; the earliest on a tie.
PointDeBibliotheque& point_le_plus_proche(std::vector<PointDeBibliotheque>& points, const std::set<std::string>& mots) {
  // `points` must not be empty; affecter_dans_l_atelier returns early in that case. When no point
  // shares a word, the index stays 0 and the first point takes the requirement.
  std::size_t meilleur = 0;
  std::size_t partages_max = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto partages = communs(mots, points[i].mots());
    if (partages > partages_max) {
      partages_max = partages;
      meilleur = i;
    }
  }
  return points[meilleur];
}

// A paragraph placed in a point, in the form it is rendered in.
struct Place {
  // Borrowed from the vector given to paragraphes_du_point, which must stay alive and unmoved
  // while places exist. Identity and order are read through it, the text through rendu().
  const ParagrapheDeBibliotheque* paragraphe = nullptr;
  std::optional<ParagrapheDeBibliotheque> relache{};  // an announced paragraph, without its deadlines
  const ParagrapheDeBibliotheque& rendu() const { return relache ? *relache : *paragraphe; }
};

bool deja_place(const std::vector<Place>& places, const ParagrapheDeBibliotheque& paragraphe) {
  return std::any_of(places.begin(), places.end(), [&](const Place& p) { return p.paragraphe->id == paragraphe.id; });
}

std::optional<std::string> rendu(const ParagrapheDeBibliotheque& paragraphe, const OptionsDuChoix& options) {
  auto texte = remplir(variante(paragraphe, options.graine), paragraphe, options.registre);
  if (texte && texte->empty()) return std::nullopt;
  return texte;
}

// For each title root that no placed paragraph covers, adds the first candidate in order that
// covers it and can be filled. The list grows during the loop, so a paragraph added for one root
// can settle the next.
void placer_l_annonce(std::vector<Place>& places, std::string_view titre,
                      const std::vector<const ParagrapheDeBibliotheque*>& candidats_par_ordre,
                      const Registre& registre) {
  for (const auto& racine : racines_du_titre(titre)) {
    const bool traitee =
        std::any_of(places.begin(), places.end(), [&](const Place& p) { return couvre_la_racine(p.rendu(), racine); });
    if (traitee) continue;
    for (const auto* candidat : candidats_par_ordre) {
      // The test for empty `textes` must stay ahead of the front() call below.
      if (candidat->textes.empty() || deja_place(places, *candidat) || !couvre_la_racine(*candidat, racine)) continue;
      auto relache = sans_delais_exiges(*candidat);
      // A trial fill: a candidate that would give no text is passed over and the next one gets its
      // chance.
      if (!remplir(relache.textes.front(), relache, registre)) continue;
      places.push_back(Place{candidat, std::move(relache)});
      break;
    }
  }
}

}  // namespace choix_interne

PointDeBibliotheque PointDeBibliotheque::de_la_trame(const PointDeTrame& point) {
  return PointDeBibliotheque{
      .titre = point.titre, .attendu = point.attendu, .site = point.site, .moyens = point.moyens};
}

// Includes the requirements already attached, so the result changes while affecter_dans_l_atelier
// runs and a point draws in requirements close to those it holds.
std::set<std::string> PointDeBibliotheque::mots() const {
  std::string texte = titre + " " + attendu;
  for (const auto& exigence : exigences) texte += " " + exigence.texte;
  return portee(texte);
}

std::size_t score_du_paragraphe(const ParagrapheDeBibliotheque& paragraphe, const Exigence& exigence) {
  const auto texte = normaliser(exigence.texte + " " + exigence.citation);
  std::size_t occurrences = 0;
  for (const auto& mot : paragraphe.couvre) {
    const auto couvert = normaliser(mot);
    // An empty term names no subject and is kept out of the count.
    if (!couvert.empty()) occurrences += occurrences_en_debut_de_mot(texte, couvert);
  }
  // A covered term weighs twice a word shared with the meaning: two occurrences and three shared
  // words score 7. A score of 0 keeps the paragraph from being proposed to the model.
  return 2 * occurrences + communs(portee(paragraphe.sens), portee(texte));
}

// Keeps the first six letters of each word of at least six, in title order and without repeats:
// "circulation" and "circuler" both give "circul". Shorter words and the listed words without a
// subject give nothing, so the result may be empty.
std::vector<std::string> racines_du_titre(std::string_view titre) {
  std::vector<std::string> racines;
  for (const auto& mot : choix_interne::mots_az(normaliser(titre))) {
    if (mot.size() < 6) continue;
    if (std::find(MOTS_DE_TITRE_SANS_SUJET.begin(), MOTS_DE_TITRE_SANS_SUJET.end(), mot) !=
        MOTS_DE_TITRE_SANS_SUJET.end())
      continue;
    auto racine = mot.substr(0, 6);
    if (std::find(racines.begin(), racines.end(), racine) == racines.end()) racines.push_back(std::move(racine));
  }
  return racines;
}

std::string titre_tenu(std::string_view titre, std::string_view texte_du_point) {
  const auto segments = choix_interne::segments_du_titre(titre);
  const auto liste_des_mots = choix_interne::mots_az(normaliser(texte_du_point));
  const std::set<std::string> mots_du_texte(liste_des_mots.begin(), liste_des_mots.end());
  std::vector<std::string> tenus;
  for (const auto& segment : segments) {
    // A segment that is not optional is kept without looking at the text.
    bool tenu = !choix_interne::sujet_facultatif(segment);
    if (!tenu) {
      const auto racines = racines_du_titre(segment);
      // With no root there is nothing to look for in the text, so the segment is kept.
      tenu = racines.empty() || std::any_of(racines.begin(), racines.end(), [&](const std::string& racine) {
               return choix_interne::un_mot_commence_par(mots_du_texte, racine);
             });
    }
    if (tenu) tenus.push_back(segment);
  }
  // When nothing or everything is held, the title comes back untouched, with its own spacing and
  // capitals, and is never reduced to an empty string.
  if (tenus.empty() || tenus.size() == segments.size()) return std::string(titre);
  std::string resultat;
  for (std::size_t i = 0; i < tenus.size(); ++i) {
    // Three kept segments read "A, b et c", two read "A et b". Cases are set again because the
    // segment that now comes first may have stood in the middle.
    if (i > 0) resultat += i + 1 == tenus.size() ? " et " : ", ";
    resultat += i == 0 ? capitale_initiale(tenus[i]) : minuscule_initiale(tenus[i]);
  }
  return resultat;
}

// Appends to point.blocs and returns the ids that gave text, with the requirements for which no
// paragraph was chosen. `candidats` and `places` point into `paragraphes`.
ParagraphesDuPoint paragraphes_du_point(Atelier& atelier, PointDeBibliotheque& point,
                                        const std::vector<ParagrapheDeBibliotheque>& paragraphes,
                                        const OptionsDuChoix& options) {
  using choix_interne::Place;
  // The lot's requirements are read once for every paragraph's triggers.
  const auto exigences_du_lot = exigences_de_declenchement(options.exigences_du_lot);
  std::vector<const ParagrapheDeBibliotheque*> candidats;
  for (const auto& paragraphe : paragraphes)
    if (choix_interne::est_candidat(paragraphe, options, exigences_du_lot)) candidats.push_back(&paragraphe);
  // A sorted copy: `candidats` keeps the library's order, which breaks ties between scores further
  // down.
  auto par_ordre = candidats;
  std::stable_sort(par_ordre.begin(), par_ordre.end(),
                   [](const auto* a, const auto* b) { return a->ordre < b->ordre; });
  std::vector<const ParagrapheDeBibliotheque*> declenches;
  for (const auto* candidat : par_ordre)
    if (!candidat->declencheurs.empty()) declenches.push_back(candidat);

  ParagraphesDuPoint resultat;
  std::vector<Place> places;
  // A paragraph that fills to nothing leaves neither a block nor an id.
  const auto rendre = [&](const Place& place) {
    if (auto texte = choix_interne::rendu(place.rendu(), options)) {
      point.blocs.push_back(bloc_paragraphe(*texte));
      resultat.places.push_back(place.paragraphe->id);
    }
  };

  // A site point asks the model nothing. With a site record, the base paragraphs introduce the
  // list and the triggered ones follow it; without one, just the triggered ones appear. Rendering
  // happens on the spot to hold that sequence, and the requirements all go back as having no
  // paragraph.
  if (point.site) {
    if (!options.releve_du_site.empty()) {
      for (const auto* candidat : candidats)
        if (candidat->socle) places.push_back(Place{candidat});
      for (const auto& place : places) rendre(place);
      point.blocs.push_back(bloc_liste(options.releve_du_site));
    }
    for (const auto* candidat : declenches) {
      if (choix_interne::deja_place(places, *candidat)) continue;
      places.push_back(Place{candidat});
      rendre(places.back());
    }
    resultat.sans_paragraphe = point.exigences;
    return resultat;
  }

  for (const auto* candidat : candidats)
    if (candidat->socle) places.push_back(Place{candidat});
  // A paragraph can be both base and triggered, hence the check.
  for (const auto* candidat : declenches)
    if (!choix_interne::deja_place(places, *candidat)) places.push_back(Place{candidat});

  for (const auto& exigence : point.exigences) {
    std::vector<std::pair<std::size_t, const ParagrapheDeBibliotheque*>> notes;
    for (const auto* candidat : candidats) {
      // A paragraph already placed is not offered for another requirement.
      if (choix_interne::deja_place(places, *candidat)) continue;
      const auto note = score_du_paragraphe(*candidat, exigence);
      if (note > 0) notes.emplace_back(note, candidat);
    }
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Caps the questions put to the model for one requirement. The sort before it is stable, so
    // equal scores keep library order and the cut is repeatable.
    if (notes.size() > CANDIDATS_PAR_EXIGENCE) notes.resize(CANDIDATS_PAR_EXIGENCE);
    bool place = false;
    for (const auto& [note, candidat] : notes) {
      // A paragraph without a stated meaning is judged on the text variant picked by the seed.
      const auto sens = candidat->sens.empty() ? variante(*candidat, options.graine) : candidat->sens;
      const auto reponse = atelier.demander("b-choix", atelier.consignes().choisir,
                                            {{"exigence", ligne(exigence, true)}, {"sens", sens}});
      if (est_oui(reponse)) {
        places.push_back(Place{candidat});
        place = true;
        break;
      }
    }
    if (!place) resultat.sans_paragraphe.push_back(exigence);
  }

  // Comes after the requirements, whose paragraphs may already cover the title, and before the
  // sort, which gives the additions their rank.
  choix_interne::placer_l_annonce(places, point.titre, par_ordre, options.registre);

  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.paragraphe->ordre < b.paragraphe->ordre; });
  for (const auto& place : places) rendre(place);
  return resultat;
}

// Each requirement ends either in the returned list or in exactly one point.
std::vector<Exigence> affecter_dans_l_atelier(Atelier& atelier, std::vector<PointDeBibliotheque>& points,
                                              const std::vector<Exigence>& exigences,
                                              const std::vector<std::string>& hors_section) {
  std::vector<Exigence> dehors;
  // Without a point, no answer could place a requirement: all go out of the section unasked.
  if (points.empty()) return exigences;

  const std::string trame = trame_numerotee(points);
  std::vector<std::set<std::string>> sujets;
  // Taken from title and expectation before anything is attached, so the check on a 0 answer does
  // not depend on the order of the requirements.
  for (const auto& point : points) sujets.push_back(portee(point.titre + " " + point.attendu));

  for (const auto& exigence : exigences) {
    if (hors_par_le_code(exigence, hors_section)) {
      dehors.push_back(exigence);
      continue;
    }
    const auto reponse = atelier.demander("a-affectation", atelier.consignes().affectation,
                                          {{"trame", trame}, {"exigence", ligne(exigence, true)}});
    // An answer without a number becomes -1, kept apart from 0, which says that no point fits.
    const auto rang = premier_numero(reponse).value_or(-1);
    const auto mots = choix_interne::mots_de_l_exigence(exigence);
    // A 0 is accepted when the requirement shares no word with any point's subject. Numbers count
    // from 1: with three points, 3 means index 2, while 4 is noted as unreadable and the
    // requirement goes to the closest point.
    if (rang == 0 &&
        std::none_of(sujets.begin(), sujets.end(), [&](const auto& sujet) { return communs(mots, sujet) > 0; })) {
      dehors.push_back(exigence);
    } else if (rang >= 1 && static_cast<std::size_t>(rang) <= points.size()) {
      points[static_cast<std::size_t>(rang - 1)].exigences.push_back(exigence);
    } else {
      // A 0 that shares a word with a point stays readable: the model only missed the point.
      if (rang != 0) atelier.illisible();
      choix_interne::point_le_plus_proche(points, mots).exigences.push_back(exigence);
    }
  }
  return dehors;
}

Affectation affecter_aux_points(application::PortLLM& llm, const std::vector<PointDeTrame>& points,
                                const std::vector<Exigence>& exigences, const OptionsDAffectation& options) {
  Atelier atelier(llm, options.consignes, options.arret, options.sur_passe);
  std::vector<PointDeBibliotheque> travail;
  travail.reserve(points.size());
  for (const auto& point : points) travail.push_back(PointDeBibliotheque::de_la_trame(point));
  Affectation affectation;
  affectation.hors_section = affecter_dans_l_atelier(atelier, travail, exigences, options.hors_section);
  // One entry per point in the order received, with an empty list for a point that got nothing.
  // The requirements are moved out, as `travail` ends here.
  for (auto& point : travail) affectation.par_point.emplace_back(point.titre, std::move(point.exigences));
  return affectation;
}

}  // namespace orvalin::kernel::redaction
