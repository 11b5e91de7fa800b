// The method section built from the trade's library: the lot's requirements
// kept, the register completed with what the tender file names, the
// requirements given to the frame's points, each point's paragraphs, its
// engagements or its anchoring sentences, repeats removed, lone engagements
// merged, coverage asked, the means or the model's proofs table, and the
// blocks assembled under the section's headings.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"
#include "kernel/redaction/choix.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/section_bibliotheque_interne.hpp"
#include "kernel/redaction/section_passes.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace section_bibliotheque {

using commun::Motif;

// Words of `racines` that no letter or digit precedes in a normalised text.
std::string motif_de_racines(const std::vector<std::string_view>& racines) {
  // The lookbehind anchors only the start of a word and nothing closes its end, so each root works
  // as a prefix: "incendie" also finds "incendies", but not the same letters in the middle of a
  // longer word. The roots go into the pattern unescaped, so they have to be plain text, in the
  // normalised form of the text searched.
  std::string source = R"((?<![\p{L}\p{N}])(?:)";
  for (std::size_t i = 0; i < racines.size(); ++i) {
    if (i > 0) source += '|';
    source += racines[i];
  }
  return source + ")";
}

const Motif& motif_des_clauses_generales() {
  // The pattern is built at the first call and kept for the later ones, so its cost is not paid
  // for each requirement.
  static const Motif m(motif_de_racines({CLAUSES_GENERALES.begin(), CLAUSES_GENERALES.end()}));
  return m;
}

// What the internal rules may say that concerns the works.
const Motif& motif_du_reglement_interieur() {
  static const Motif m(motif_de_racines({"securit", "incendie", "acces", "badge", "entreprise", "travaux", "chantier",
                                         "intervention", "intervenant", "stationnement", "vehicule", "circul", "fumer",
                                         "alcool", "cle", "consigne", "prestataire"}));
  return m;
}

std::vector<std::string> ids_de(const std::vector<Exigence>& exigences) {
  std::vector<std::string> ids;
  // The order of the requirements is kept and an id met twice stays twice.
  for (const auto& e : exigences)
    for (auto& id : e.ids()) ids.push_back(std::move(id));
  return ids;
}

bool a_un_paragraphe(const PointDeBibliotheque& point) {
  return std::any_of(point.blocs.begin(), point.blocs.end(),
                     [](const Bloc& b) { return type_du_bloc(b) == "paragraph"; });
}

bool que_des_listes(const PointDeBibliotheque& point) {
  // The emptiness test is needed because all_of holds on an empty range: without it a point with
  // no block at all would pass for one made of lists.
  return !point.blocs.empty() && std::all_of(point.blocs.begin(), point.blocs.end(),
                                             [](const Bloc& b) { return type_du_bloc(b) == "list"; });
}

// The register completed with the site elements and schedules the lot's
// requirements name and the schedules the profile names; the caller's values win.
Registre registre_de_la_section(const std::vector<Exigence>& exigences_du_lot, const std::vector<std::string>& faits,
                                const Registre& emplacements) {
  std::vector<std::string> textes;
  textes.reserve(exigences_du_lot.size());
  // Text and quote are searched together, so an element that only one of them names is still
  // found.
  for (const auto& e : exigences_du_lot) textes.push_back(e.texte + " " + e.citation);
  std::vector<std::string> du_dce(ELEMENTS_DU_DCE.begin(), ELEMENTS_DU_DCE.end());
  const std::vector<std::string> horaires(HORAIRES.begin(), HORAIRES.end());
  du_dce.insert(du_dce.end(), horaires.begin(), horaires.end());
  Registre registre = elements_portes(textes, du_dce);
  // The profile is searched for schedules only, and what it gives replaces the schedule read in
  // the requirements under the same key.
  for (auto& [cle, valeur] : elements_portes(faits, horaires)) registre[cle] = std::move(valeur);
  for (const auto& [cle, valeur] : emplacements) {
    // A blank value is no value: it leaves what the tender file declares.
    if (bibliotheque_interne::est_vide(valeur) && registre.contains(cle)) continue;
    // A blank value whose key the register lacks is still stored, so a key being present does not
    // prove that it holds something; the readers below test the value itself.
    registre[cle] = valeur;
  }
  return registre;
}

std::string texte_du_registre(const Registre& registre) {
  std::vector<std::string> lignes;
  for (const auto& [cle, valeur] : registre)
    if (!bibliotheque_interne::est_vide(valeur)) lignes.push_back(cle + " : " + valeur);
  return commun::joindre(lignes, "\n");
}

std::string site_du_registre(const Registre& registre) {
  // The order is a preference: the buyer stands in only when the register has no site or a blank
  // one, and the result is empty when neither is filled.
  for (const char* cle : {"site", "acheteur"})
    if (const auto it = registre.find(cle); it != registre.end() && !bibliotheque_interne::est_vide(it->second))
      return it->second;
  return {};
}

// Pass "c-ancrage": one or two sentences tying the point to the requirements
// no paragraph answers, each sentence holding a number no one served dropped.
std::optional<Bloc> ancrage(Atelier& atelier, const PointDeBibliotheque& point, const std::vector<Exigence>& exigences,
                            std::string_view site, std::string_view registre) {
  std::vector<std::string> lignes;
  // Collects what the answer's numbers are checked against: the register, then each requirement's
  // text and quote. The quote goes in whole although the prompt shows it cut to CITATION_MAX, so a
  // number lying past the cut still counts as served.
  std::string servis(registre);
  for (const auto& e : exigences) {
    std::string l = "- " + e.texte;
    if (!e.citation.empty())
      l += " (« " + std::string(commun::premiers_points(e.citation, CITATION_MAX)) + " »)";
    lignes.push_back(std::move(l));
    servis += "\n" + e.texte + "\n" + e.citation;
  }
  // Page references go before the numbers are checked; otherwise the 12 of "(p. 12)" could count
  // as a number no one served and cost the whole sentence.
  const std::string reponse = section_bibliotheque_detail::sans_renvoi(
      atelier.demander("c-ancrage", atelier.consignes().ancrer,
                       {{"point", point.titre},
                        {"site", section_detail::ou_tiret(site)},
                        {"exigences", commun::joindre(lignes, "\n")},
                        {"faits", section_detail::ou_tiret(registre)}}));
  const std::string texte = sans_les_nombres(reponse, nombres_hors_registre(reponse, servis));
  // When no sentence survives the check, the answer is recorded as unreadable and the point simply
  // keeps the blocks it had.
  if (rogne(texte).empty()) {
    atelier.illisible();
    return std::nullopt;
  }
  return bloc_paragraphe(texte);
}

// The model's proofs, of which only the table stands, each row holding a
// number that neither the register nor the facts give dropped.
Blocs preuves_du_modele(Atelier& atelier, std::string_view titre, const OptionsDeBibliotheque& options,
                        std::string_view texte_des_points, std::string_view registre) {
  const std::string faits = section_detail::lignes_de_puces(options.faits, "");
  const Blocs preuves = section_detail::preuves(atelier, section_detail::DemandeDePreuves{
                                                             .titre = titre,
                                                             .figure = options.figure,
                                                             .profil = faits,
                                                             .photos = &options.photos,
                                                             .texte_de_section = texte_des_points,
                                                             .exclusifs = &options.exclusifs,
                                                         });
  // The rows are checked against the register and the facts alone. The text of the points, though
  // shown to the model, does not count as a source for a number.
  const std::string servis = std::string(registre) + "\n" + commun::joindre(options.faits, "\n");
  Blocs tableaux;
  for (const auto& bloc : preuves) {
    if (type_du_bloc(bloc) != "table") continue;
    std::vector<std::string> colonnes = bloc.at("columns").get<std::vector<std::string>>();
    std::vector<std::vector<std::string>> lignes;
    for (const auto& ligne_lue : bloc.at("rows")) {
      auto cellules = ligne_lue.get<std::vector<std::string>>();
      // The cells are checked as one text, so a single unknown number in any column removes the
      // whole row: with no 4 in the register or the facts, a row "Nacelle | 4" goes.
      if (nombres_hors_registre(commun::joindre(cellules, " "), servis).empty()) lignes.push_back(std::move(cellules));
    }
    // A table that lost all its rows is left out rather than shown with its header alone.
    if (!lignes.empty()) tableaux.push_back(bloc_tableau(colonnes, lignes));
  }
  return tableaux;
}

enum class ModeDEngagement { gabarits, engagements, ancrage };

ModeDEngagement mode_d_engagement(const OptionsDeBibliotheque& options) {
  // The templates need both the types and the classification prompt; with only one of the two, the
  // choice falls to the next tests.
  if (!options.types_d_engagement.empty() && !options.consignes.classer.empty()) return ModeDEngagement::gabarits;
  // This is also the default when neither `engager` nor `ancrer` is given, since the engagement
  // sentence can be written without the model. Anchoring is thus reached only with `ancrer` given
  // and `engager` empty.
  if (!options.consignes.engager.empty() || options.consignes.ancrer.empty()) return ModeDEngagement::engagements;
  return ModeDEngagement::ancrage;
}

}  // namespace section_bibliotheque

bool pertinente_au_lot(const Exigence& exigence, const FiltreDePertinence& pertinence, std::string_view lot) {
  const std::string texte = exigence.texte + " " + exigence.citation;
  // This test comes first, so even a surveyed clause is refused when it concerns another lot. The
  // clause test just after then spares the others the general clauses, the trade's filter and the
  // internal rules.
  if (d_un_autre_lot(texte, lot)) return false;
  if (exigence.indice.starts_with("clause:")) return true;
  const std::string forme = normaliser(texte);
  if (section_bibliotheque::motif_des_clauses_generales().trouve_dans(forme)) return false;
  // The filter reads the text as written, not the normalised form, and answers with a reason to
  // refuse: an empty answer keeps the requirement. It is tested before the call because it may be
  // unset.
  if (pertinence && !pertinence(texte).empty()) return false;
  if (nature_de_la_piece(exigence.piece) == "reglement_interieur")
    return section_bibliotheque::motif_du_reglement_interieur().trouve_dans(forme);
  return true;
}

namespace section_bibliotheque_detail {

void ranger_les_engagements(std::vector<PointDeBibliotheque>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    auto& seul = points[i];
    // Site and means points keep their place even when they hold only lists. A means point may
    // still receive another point's lists, while a site point may not.
    if (seul.site || seul.moyens || !section_bibliotheque::que_des_listes(seul)) continue;
    const auto accueille = [&](std::size_t k) { return !points[k].site && section_bibliotheque::a_un_paragraphe(points[k]); };
    std::optional<std::size_t> voisin;
    // The test decrements k before the body runs, so the search goes from i - 1 down to 0 without
    // the unsigned index wrapping, and does nothing for the first point.
    for (std::size_t k = i; k-- > 0;)
      if (accueille(k)) {
        voisin = k;
        break;
      }
    // Runs only when nothing was found backwards. With points [list, paragraph, list], the first
    // goes forward to the second and the third goes back to it.
    for (std::size_t k = i + 1; !voisin && k < points.size(); ++k)
      if (accueille(k)) voisin = k;
    if (!voisin) continue;
    // The items of all the point's lists are merged, so the host receives one list block whatever
    // their number.
    std::vector<std::string> elements;
    for (const auto& bloc : seul.blocs)
      for (const auto& element : bloc.at("items")) elements.push_back(element.get<std::string>());
    auto& hote = points[*voisin];
    if (!elements.empty()) hote.blocs.push_back(bloc_liste(elements));
    // The requirements follow their sentences, so coverage is later asked against the text that
    // now holds the engagement, and their ids appear under the host's heading.
    hote.exigences.insert(hote.exigences.end(), seul.exigences.begin(), seul.exigences.end());
    // Emptying the point makes the assembly skip its heading, and clearing its requirements keeps
    // their ids from being counted under two points.
    seul.blocs.clear();
    seul.exigences.clear();
  }
}

}  // namespace section_bibliotheque_detail

SectionRedigee rediger_section_de_bibliotheque(application::PortLLM& llm, std::string_view titre,
                                               const std::vector<Exigence>& exigences,
                                               const OptionsDeBibliotheque& options) {
  using namespace section_bibliotheque;
  namespace detail = section_bibliotheque_detail;
  // One workshop serves the whole section: each model question goes through it, and its passes are
  // read at the end for the result.
  Atelier atelier(llm, options.consignes, options.arret, options.sur_passe);

  // 1. The lot's requirements.
  const auto pertinente = [&](const Exigence& e) { return pertinente_au_lot(e, options.pertinence, options.lot); };
  std::vector<Exigence> gardees;
  for (const auto& e : exigences)
    if (pertinente(e)) gardees.push_back(e);
  std::optional<std::map<std::string, std::vector<Exigence>>> affectees;
  std::vector<Exigence> exigences_du_lot = gardees;
  if (options.affectees) {
    // The lists given by the caller go through the same relevance test as the requirements. A
    // requirement may stay under several points, but its id enters exigences_du_lot once: with A
    // and B kept and lists {A, C} and {C}, the lot holds A, B, C.
    affectees.emplace();
    std::set<std::string> du_lot;
    for (const auto& e : gardees) du_lot.insert(e.id);
    for (const auto& [point, liste] : *options.affectees) {
      auto& siennes = (*affectees)[point];
      for (const auto& e : liste) {
        if (!pertinente(e)) continue;
        siennes.push_back(e);
        if (du_lot.insert(e.id).second) exigences_du_lot.push_back(e);
      }
    }
  }

  // 2. The register.
  const Registre registre = registre_de_la_section(exigences_du_lot, options.faits, options.emplacements);
  const std::string registre_en_texte = texte_du_registre(registre);
  const std::string site = site_du_registre(registre);

  // 3. The points.
  std::vector<PointDeBibliotheque> points;
  points.reserve(options.trame.size());
  for (const auto& p : options.trame) points.push_back(PointDeBibliotheque::de_la_trame(p));
  std::vector<Exigence> hors_section;
  if (affectees) {
    // The lists are matched on the exact title of the frame's point. In this branch hors_section
    // stays empty, as no assignment pass runs.
    for (auto& point : points)
      if (const auto it = affectees->find(point.titre); it != affectees->end()) point.exigences = it->second;
  } else {
    hors_section = affecter_dans_l_atelier(atelier, points, gardees, options.hors_section);
  }

  // 4. The paragraphs.
  static const std::vector<ParagrapheDeBibliotheque> sans_paragraphes;
  OptionsDuChoix choix{.contextes = options.contextes,
                       .exigences_du_lot = exigences_du_lot,
                       .registre = registre,
                       .graine = options.graine};
  // Same indices as `points`: step 5 reads here which requirements of a point no paragraph
  // answers.
  std::vector<std::vector<Exigence>> sans_paragraphe(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto it = options.bibliotheque.find(points[i].titre);
    // `choix` is shared by the whole loop, so the survey is reset to empty for the other points;
    // otherwise they would inherit the one of the site point before them.
    choix.releve_du_site = points[i].site ? detail::releve_du_site(points[i].exigences) : std::vector<std::string>{};
    sans_paragraphe[i] =
        paragraphes_du_point(atelier, points[i], it == options.bibliotheque.end() ? sans_paragraphes : it->second, choix)
            .sans_paragraphe;
  }

  // 5. Engagements or anchor.
  const ModeDEngagement mode = mode_d_engagement(options);
  // Taken before any engagement is added, so the templates' sentences are compared with what the
  // paragraphs say; repeats among the engagements themselves are left to `placees`.
  const auto dites = detail::phrases_dites(points);
  // Kept across points: the templates use each type once per call, and a call covers one point, so
  // two points can yield the same sentence.
  std::set<std::string> placees;
  std::vector<std::set<std::string>> engagees;
  const ClasserLExigence classer = [&](const Exigence& e, std::string_view types) {
    return atelier.demander("c-classement", options.consignes.classer,
                            {{"exigence", ligne(e, true)}, {"types", std::string(types)}});
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    auto& point = points[i];
    if (point.site) continue;
    std::vector<Exigence> engageables;
    for (const auto& e : point.exigences)
      if (!hors_par_le_code(e, options.sans_engagement)) engageables.push_back(e);
    std::vector<std::string> phrases;
    if (mode == ModeDEngagement::gabarits) {
      for (auto& phrase : engagements_par_gabarits(engageables, options.types_d_engagement, registre, classer)) {
        if (placees.contains(phrase) || detail::deja_dit(phrase, dites)) continue;
        placees.insert(phrase);
        phrases.push_back(std::move(phrase));
      }
    } else if (mode == ModeDEngagement::engagements) {
      for (const auto& e : engageables) {
        // Compared on word sets across all the points seen so far, before the sentence is asked,
        // so a repeat costs no model pass. Sets of 4 and 8 words sharing 3 give 3 / 4 = 0.75 and
        // count as one engagement. A requirement with an empty set is never taken for a repeat.
        auto siens = portee(e.texte);
        if (std::any_of(engagees.begin(), engagees.end(),
                        [&](const std::set<std::string>& deja) { return detail::quasi_identiques(siens, deja); }))
          continue;
        engagees.push_back(std::move(siens));
        phrases.push_back(detail::engagement(atelier, e));
      }
    } else if (!sans_paragraphe[i].empty()) {
      if (auto bloc = ancrage(atelier, point, sans_paragraphe[i], site, registre_en_texte))
        point.blocs.push_back(std::move(*bloc));
    }
    // A list block without items would make the whole document refused.
    if (!phrases.empty()) point.blocs.push_back(bloc_liste(phrases));
  }

  // 6. Repeats and orphan pronouns.
  std::vector<Blocs*> blocs_des_points;
  // These pointers reach into `points`, which must not grow or shrink while they are in use.
  for (auto& point : points) blocs_des_points.push_back(&point.blocs);
  // The points are handled together, so a repeat can be removed across two of them. The pronoun
  // pass has to follow, because a removed sentence may have held the noun that the next one refers
  // to.
  sans_redites(blocs_des_points, true);
  for (auto& point : points)
    section_detail::changer_les_paragraphes(point.blocs,
                                            [](const std::string& texte) { return sans_anaphore_orpheline(texte); });

  // 7. Lone engagements.
  detail::ranger_les_engagements(points);

  // 8. Coverage.
  SectionRedigee section;
  for (const auto& point : points) {
    // The requirements of site points are not asked about, so they do not appear among the
    // uncovered ones.
    if (point.site) continue;
    // Read after the repeats and the moves, so the model judges what the section will keep.
    const std::string texte = texte_des_blocs(point.blocs);
    for (const auto& e : point.exigences) {
      const std::string reponse = atelier.demander("d-couverture", options.consignes.couverture,
                                                   {{"exigence", ligne(e, true)}, {"texte", texte}});
      // Any answer not read as a yes leaves the requirement uncovered. The id is only reported:
      // nothing is rewritten here.
      if (!est_oui(reponse)) section.non_couvertes.push_back(e.id);
    }
  }

  // 9. Proofs.
  Blocs preuves;
  Blocs annexe;
  // With means rows supplied, the tables come from the code and the model is not asked for proofs;
  // only this branch can produce an annex.
  if (!options.moyens.empty()) {
    auto tableaux = detail::tableaux_des_moyens(options.moyens);
    preuves = std::move(tableaux.dans_la_section);
    annexe = std::move(tableaux.annexe);
  } else {
    std::vector<std::string> textes;
    for (const auto& point : points)
      if (auto t = texte_des_blocs(point.blocs); !t.empty()) textes.push_back(std::move(t));
    preuves = preuves_du_modele(atelier, titre, options, commun::joindre(textes, "\n"), registre_en_texte);
  }

  // 10. Assembly.
  std::vector<std::string> tous;
  // The main heading carries the ids of all the points, including a point that is skipped below
  // for want of blocks.
  for (const auto& point : points)
    for (auto& id : ids_de(point.exigences)) tous.push_back(std::move(id));
  section.blocs.push_back(bloc_titre(titre, 1, tous));
  // Computed before the loop moves the blocks away, with one entry per point so that
  // `contraintes[i]` matches `points[i]`.
  const auto contraintes = detail::contraintes_des_points(points);
  // Without a means point this equals points.size(), which no index reaches: the proofs then wait
  // for the end of the section.
  const auto point_des_moyens =
      std::find_if(points.begin(), points.end(), [](const PointDeBibliotheque& p) { return p.moyens; }) - points.begin();
  const auto roles_rendus = [&](const std::string& texte) { return rendre_les_roles(texte, options.exclusifs); };
  bool preuves_placees = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    auto& point = points[i];
    const bool des_moyens = static_cast<std::ptrdiff_t>(i) == point_des_moyens;
    // A point without blocks gets neither heading nor constraint, except the means point when
    // there are proofs to put under it.
    if (point.blocs.empty() && !(des_moyens && !preuves.empty())) continue;
    // The means point keeps its title as it is, since its content may be only the tables, which
    // its text does not include.
    const std::string titre_du_point = point.moyens ? point.titre : titre_tenu(point.titre, texte_des_blocs(point.blocs));
    section.blocs.push_back(bloc_titre(titre_du_point, 2, ids_de(point.exigences)));
    if (contraintes[i]) section.blocs.push_back(bloc_paragraphe(*contraintes[i]));
    // Roles are rendered last, after the coverage question and the heading have read the text with
    // its roles as they stood.
    section_detail::changer_les_paragraphes(point.blocs, roles_rendus);
    // The blocks are moved out, so nothing after this loop may read them from the points.
    for (auto& bloc : point.blocs) section.blocs.push_back(std::move(bloc));
    if (des_moyens) {
      for (auto& bloc : preuves) section.blocs.push_back(std::move(bloc));
      preuves_placees = true;
    }
  }
  if (!preuves_placees)
    for (auto& bloc : preuves) section.blocs.push_back(std::move(bloc));
  for (auto& bloc : annexe) section.blocs.push_back(std::move(bloc));

  // 11. Result.
  section.passes = atelier.passes();
  // Only the ids are returned. These requirements belong to the lot all the same, so they count in
  // the warnings below.
  for (const auto& e : hors_section) section.hors_section.push_back(e.id);
  section.avertissements = avertissements_du_dce(exigences_du_lot, registre, options.lot);
  return section;
}

}  // namespace orvalin::kernel::redaction
