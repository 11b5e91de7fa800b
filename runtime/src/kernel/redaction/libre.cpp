// Free drafting of the method section: the choice of the mode, the trade's
// relevance filter, the source a quote is shown with, and the writing of the
// section point by point, each point's answer held sentence by sentence
// against what was served to it.

#include "kernel/redaction/libre.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/libre_interne.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace libre_section {

using commun::Motif;

// Fills a request field that has nothing to say, so that the template never shows a blank.
constexpr std::string_view AUCUN = "—";

// The quote a requirement is served and filtered by: its quotation, else its text.
const std::string& citation_ou_texte(const Exigence& exigence) {
  // Returns a reference into the requirement, which must outlive its use.
  return exigence.citation.empty() ? exigence.texte : exigence.citation;
}

std::string lignes_ou_aucune(const std::vector<std::string>& lignes) {
  return lignes.empty() ? std::string(AUCUN) : commun::joindre(lignes, "\n");
}

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The answer's paragraphs (cut at blank lines) cleaned of their markers, as the
// model wrote them: those under PARAGRAPHE_MIN characters are dropped.
std::vector<std::string> paragraphes_de_la_reponse(std::string_view reponse) {
  std::vector<std::string> bruts;
  std::string courant;
  std::size_t debut = 0;
  // `debut` goes to `fin + 1`, so it passes the size after the last line and ends the loop,
  // whether or not the answer ends with a line break.
  while (debut <= reponse.size()) {
    std::size_t fin = reponse.find('\n', debut);
    if (fin == std::string_view::npos) fin = reponse.size();
    const std::string_view ligne = reponse.substr(debut, fin - debut);
    if (rogne(ligne).empty()) {
      if (!courant.empty()) bruts.push_back(std::move(courant));
      // A moved-from string has an unspecified value, so it is cleared before the next paragraph
      // is gathered.
      courant.clear();
    } else {
      if (!courant.empty()) courant += '\n';
      courant += ligne;
    }
    debut = fin + 1;
  }
  if (!courant.empty()) bruts.push_back(std::move(courant));
  std::vector<std::string> sortie;
  for (auto& brut : bruts) {
    std::string_view t = brut;
    // Strips any run of markers and blanks, so "## " and "- **" both go. The bullet is several
    // bytes long and is compared and removed as a whole.
    while (!t.empty()) {
      if (t.front() == '#' || t.front() == '*' || t.front() == '-' || blanc(t.front())) {
        t.remove_prefix(1);
      } else if (t.starts_with("•")) {
        t.remove_prefix(std::string_view("•").size());
      } else {
        break;
      }
    }
    std::string sans_gras;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Removes the inner and closing "**" that the loop above does not reach; a single "*" inside
      // the text stays.
      if (t.substr(i, 2) == "**") {
        ++i;
        continue;
      }
      sans_gras += t[i];
    }
    // Measured before the blanks are collapsed, so line breaks and repeated blanks count towards
    // the minimum.
    if (commun::longueur_utf8(sans_gras) < PARAGRAPHE_MIN) continue;
    sortie.push_back(resserre(sans_gras));
  }
  return sortie;
}

// The journal entry of a sentence withdrawn from the answer. With a null `motif` the key is left
// out rather than written empty.
commun::JsonOrdonne retrait(std::string_view controle, std::string_view point, std::string_view phrase,
                            const std::string* motif) {
  commun::JsonOrdonne e = commun::JsonOrdonne::object();
  e["controle"] = std::string(controle);
  e["point"] = std::string(point);
  e["phrase"] = std::string(phrase);
  if (motif) e["motif"] = *motif;
  e["operation"] = "retirer_phrase";
  return e;
}

}  // namespace libre_section
}  // namespace

// The cloud mode needs both a model that is not local and a context of at least
// CONTEXTE_DU_MODE_CLOUD; a context exactly at the threshold qualifies.
std::string_view mode_de_redaction(const domain::Capacites& capacites) {
  if (capacites.local || capacites.contexte < CONTEXTE_DU_MODE_CLOUD) return MODE_SUR;
  return MODE_CLOUD;
}

// Returns the reason for leaving a text out, or "" when it is kept. The tests run in order and the
// first that matches names the reason: a clause that states an amount is reported as "montant".
// The first three read the raw text, the later ones its normalised form.
std::string motif_hors_sujet(std::string_view texte, const std::vector<std::string>& hors_section,
                             const std::vector<std::string>& hors_du_lot) {
  // "12 500 €" matches through its figure and currency; "HT" or "TTC" as a whole word is enough
  // without any figure.
  static const commun::Motif montant(R"((?i)\d[\d\s.,]*\s?(?:€|euros?\b|eur\b)|\b(?:HT|TTC)\b)");
  static const commun::Motif sommaire(R"(_{4,}|\.{5,}|…{2,})");
  // Matches a name with a known extension, or a word holding at least two underscores, such as
  // "plan_rdc_v2".
  static const commun::Motif fichier(R"((?i)\w\.(?:xlsx?|pdf|docx?|csv|odt|ods)\b|\b\w+_\w+_\w+)");
  static const commun::Motif premiere_partie(R"([.;:]\s| en cas de)");
  // Written without accents or capitals because they are searched in normalised text. "cotraitan"
  // is a stem shared by "cotraitant" and "cotraitance".
  static const std::array<std::string_view, 13> racines_juridiques = {
      "force majeure", "resiliation", "nantissement", "contestation", "litige",           "tribunal", "rgpd",
      "groupement",    "mandataire",  "cotraitan",    "reconduction", "revision des prix", "avance forfaitaire"};
  if (montant.trouve_dans(texte)) return "montant";
  if (sommaire.trouve_dans(texte)) return "sommaire";
  if (fichier.trouve_dans(texte)) return "fichier";
  // "assurance qualite" is taken out first, so that a root such as "assurance" in the trade's list
  // does not reject a sentence about quality assurance. The search resumes at the point of
  // removal.
  std::string n = normaliser(texte);
  for (std::size_t p = n.find("assurance qualite"); p != std::string::npos; p = n.find("assurance qualite", p))
    n.erase(p, std::string_view("assurance qualite").size());
  for (const auto racine : racines_juridiques)
    if (libre_interne::mot_entier(n, racine, 0, true) != std::string::npos) return "clause";
  // The trade's own roots count in the opening part alone, up to the first stop or " en cas de". A
  // sentence that states a duty and mentions an excluded matter afterwards is thus kept. The legal
  // roots above were searched in the whole text.
  const auto coupure = premiere_partie.premiere(n);
  const std::string_view tete = std::string_view(n).substr(0, coupure ? coupure->debut : n.size());
  for (const auto& racine : hors_section) {
    const std::string r = normaliser(racine);
    if (libre_interne::mot_entier(tete, r, 0, true) != std::string::npos) return "clause";
  }
  // Words of another lot are searched in the whole text again, not just its opening part.
  for (const auto& mot : hors_du_lot) {
    const std::string m = resserre(normaliser(mot));
    if (libre_interne::mot_entier(n, m) != std::string::npos) return "autre lot";
  }
  return {};
}

// The lists are copied into the closure, so the filter stays valid after the frame is gone.
FiltreDePertinence filtre_de_pertinence(const Trame& trame) {
  return [hors_section = trame.hors_section, hors_du_lot = trame.hors_du_lot](std::string_view texte) {
    return motif_hors_sujet(texte, hors_section, hors_du_lot);
  };
}

// Gives "Plan.v2 p. 12" for page 12 of a file named "Plan.v2.pdf" whose nature is not among the
// five listed: the last extension alone is cut. Those five get their plain name instead.
std::string source_de(const Exigence& exigence) {
  const std::string fichier = nom_de_fichier(exigence.piece);
  const std::string_view nom = fichier;
  static const std::array<std::string_view, 5> en_clair = {"cctp", "ccap", "rc", "prevention", "reglement_interieur"};
  std::string source;
  if (std::find(en_clair.begin(), en_clair.end(), nature_de_la_piece(nom)) != en_clair.end()) {
    source = piece_en_clair(nom);
  } else {
    // A name without a dot is kept whole.
    const auto point = nom.rfind('.');
    source = std::string(point == std::string_view::npos ? nom : nom.substr(0, point));
  }
  // The test must come first, since the page is an optional that is dereferenced here.
  if (exigence.a_une_page()) source += " p. " + std::to_string(*exigence.page);
  return source;
}

// Reads paragraphs and the text items of lists; titles, tables and malformed blocks add nothing.
// The result is used to see which facts have already been written.
std::string texte_du_point(const Blocs& blocs) {
  std::vector<std::string> lignes;
  for (const auto& b : blocs) {
    const std::string type = type_du_bloc(b);
    if (type == "paragraph" && b.contains("text") && b["text"].is_string()) {
      lignes.push_back(b["text"].get<std::string>());
    } else if (type == "list" && b.contains("items") && b["items"].is_array()) {
      for (const auto& i : b["items"])
        if (i.is_string()) lignes.push_back(i.get<std::string>());
    }
  }
  return commun::joindre(lignes, "\n");
}

// Assembles the final section: its title, then each point that has something to show, with the
// means tables placed in their own point.
Blocs SectionLibre::blocs() const {
  std::vector<Bloc> tableaux;
  const std::vector<std::string> colonnes(COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end());
  // Long means lists are split into several tables, each with the column headings again; the last
  // one takes the remaining rows.
  for (std::size_t d = 0; d < moyens.size(); d += LIGNES_PAR_TABLEAU) {
    std::vector<std::vector<std::string>> lignes;
    for (std::size_t i = d; i < moyens.size() && i < d + LIGNES_PAR_TABLEAU; ++i)
      lignes.emplace_back(moyens[i].begin(), moyens[i].end());
    tableaux.push_back(bloc_tableau(colonnes, lignes));
  }
  // Null when the title is unknown, in which case the point's heading carries no ids.
  auto ids_du_point = [&](const std::string& titre_du_point) -> const std::vector<std::string>* {
    for (const auto& [t, ids] : exigences)
      if (t == titre_du_point) return &ids;
    return nullptr;
  };
  // Every id once, in order of first appearance. The section title carries them all, including
  // those of points skipped below for want of text.
  std::vector<std::string> tous;
  for (const auto& [t, ids] : exigences)
    for (const auto& id : ids)
      if (std::find(tous.begin(), tous.end(), id) == tous.end()) tous.push_back(id);
  Blocs sortie{bloc_titre(titre, 1, tous)};
  bool tableaux_places = false;
  for (const auto& [t, blocs_du_point] : par_point) {
    // The means point is shown even without any text, as long as there are tables to put in it.
    const bool des_moyens = !point_des_moyens.empty() && t == point_des_moyens && !tableaux.empty();
    if (blocs_du_point.empty() && !des_moyens) continue;
    const auto* ids = ids_du_point(t);
    sortie.push_back(bloc_titre(t, 2, ids ? *ids : std::vector<std::string>{}));
    sortie.insert(sortie.end(), blocs_du_point.begin(), blocs_du_point.end());
    if (des_moyens) {
      sortie.insert(sortie.end(), tableaux.begin(), tableaux.end());
      tableaux_places = true;
    }
  }
  // When no point took the tables, they close the section instead of being lost.
  if (!tableaux_places) sortie.insert(sortie.end(), tableaux.begin(), tableaux.end());
  return sortie;
}

// Writes the section one point per request. What is served to the model is also what its answer is
// checked against, so the sources must be gathered and the register completed before the first
// request. A stop leaves the remaining points without text, yet the clean-up and the controls
// still run on what was written.
SectionLibre rediger_section_libre(application::PortLLM& llm, std::string_view titre, const OptionsLibres& options) {
  namespace ls = libre_section;
  // 1. The section: every frame point without blocks, the ids given to it, the means.
  SectionLibre section;
  section.titre = std::string(titre);
  section.moyens = options.moyens;
  // The pointer leads into `options.notes`; null means that no entry has this title.
  auto notes_du_point = [&](const std::string& titre_du_point) -> const std::vector<Exigence>* {
    for (const auto& [t, exigences] : options.notes)
      if (t == titre_du_point) return &exigences;
    return nullptr;
  };
  for (const auto& p : options.trame) {
    // One entry per frame point, in frame order: the answers are later stored by the same index
    // `i`.
    section.par_point.emplace_back(p.titre, Blocs{});
    // The ids are gathered before the relevance filter, so a requirement that is set aside below
    // still appears among its point's ids.
    std::vector<std::string> ids;
    if (const auto* notes = notes_du_point(p.titre))
      for (const auto& e : *notes)
        for (auto& id : e.ids()) ids.push_back(std::move(id));
    section.exigences.emplace_back(p.titre, std::move(ids));
    // If several points are flagged for the means, the first one receives the tables.
    if (p.moyens && section.point_des_moyens.empty()) section.point_des_moyens = p.titre;
  }

  // 2. Relevance: what calls for no disposition of the lot is not served.
  std::vector<std::vector<const Exigence*>> servies(options.trame.size());
  for (std::size_t i = 0; i < options.trame.size(); ++i) {
    const auto* notes = notes_du_point(options.trame[i].titre);
    if (!notes) continue;
    for (const auto& e : *notes) {
      const std::string& t = ls::citation_ou_texte(e);
      std::string motif;
      // The lot test applies to every note. The trade's filter spares those whose index starts
      // with "clause:", as a surveyed clause could otherwise be rejected by the very words it was
      // sought for.
      if (d_un_autre_lot(t, options.lot)) {
        motif = "autre lot";
      } else if (!e.indice.starts_with("clause:") && options.pertinence) {
        motif = options.pertinence(t);
      }
      if (motif.empty()) {
        servies[i].push_back(&e);
        continue;
      }
      // A note set aside is recorded with its reason and quote, so the omission can be traced.
      commun::JsonOrdonne ecartee = commun::JsonOrdonne::object();
      ecartee["note"] = e.id;
      ecartee["point"] = options.trame[i].titre;
      ecartee["motif"] = motif;
      ecartee["citation"] = t;
      section.ecartees.push_back(std::move(ecartee));
    }
  }

  // 3. The quotes of the whole section, in point order.
  std::vector<std::string> citations;
  // Quotes from all the points are pooled, so a sentence in one point may rest on a quote served
  // to another.
  for (const auto& point : servies)
    for (const auto* e : point) citations.push_back(ls::citation_ou_texte(*e));
  const libre_interne::CitationsLues citations_lues(citations);
  const std::string toutes_les_citations = commun::joindre(citations, "\n");

  // 4. The register: the site elements and schedules the quotes name, then the
  //    elements the means rows name; the caller's values always win.
  std::vector<std::string> du_site(ELEMENTS_DU_DCE.begin(), ELEMENTS_DU_DCE.end());
  du_site.insert(du_site.end(), HORAIRES.begin(), HORAIRES.end());
  Registre registre = elements_portes(citations, du_site);
  // Assignment replaces what the quotes gave, whereas `emplace` further down leaves existing keys
  // alone. The precedence is therefore caller, then quotes, then means rows.
  for (const auto& [cle, valeur] : options.emplacements) registre[cle] = valeur;
  if (!section.moyens.empty()) {
    std::vector<std::string> rangees;
    for (const auto& ligne : section.moyens) rangees.push_back(commun::joindre(ligne, " "));
    for (auto& [cle, valeur] : elements_portes(rangees, cles_des_elements())) registre.emplace(cle, valeur);
  }

  // 5. The facts presented once, and their homes.
  const FaitsCles faits = cles_des_faits(registre, section.moyens);
  const FoyersDesFaits foyers = foyers_des_faits(faits, registre, options.trame, options.bibliotheque);

  // 6. Each point, one request, while the stop is not set.
  Atelier atelier(llm, Consignes{.systeme = options.systeme}, options.arret, options.sur_passe);
  for (std::size_t i = 0; i < options.trame.size() && !options.arret.est_leve(); ++i) {
    const PointDeTrame& point = options.trame[i];
    // a. The shortest quotes first.
    std::vector<const Exigence*> exigences = servies[i];
    // The sort puts short quotes first, so the longest are the ones left out when the limit is
    // reached. Being stable, it keeps the original order between quotes of equal length.
    std::stable_sort(exigences.begin(), exigences.end(), [](const Exigence* a, const Exigence* b) {
      return commun::longueur_utf8(ls::citation_ou_texte(*a)) < commun::longueur_utf8(ls::citation_ou_texte(*b));
    });
    // b. The constraints.
    std::vector<std::string> contraintes;
    std::vector<std::string> citations_du_point;
    for (const auto* e : exigences) {
      const std::string& t = ls::citation_ou_texte(*e);
      // Recorded before the limits are applied, so a quote too long to be served can still call
      // for a disposition. This is also why the next line skips on instead of leaving the loop.
      citations_du_point.push_back(t);
      if (contraintes.size() >= CONTRAINTES_SERVIES_MAX || commun::longueur_utf8(t) > CITATION_SERVIE_MAX) continue;
      contraintes.push_back("- « " + t + " » (" + source_de(*e) + ")");
    }
    // c. The library's know-how for the point, filled by code.
    std::vector<std::string> matiere;
    std::set<std::string> emplacements_du_point;
    if (const auto it = options.bibliotheque.find(point.titre); it != options.bibliotheque.end()) {
      for (const auto& p : it->second) {
        // Every context the entry names must be active; an entry that names none fits everywhere.
        if (!std::all_of(p.contextes.begin(), p.contextes.end(),
                         [&](const std::string& c) { return options.contextes.contains(c); }))
          continue;
        const std::string choisi = variante(p, options.graine);
        // The slots are collected before the filling is tried, so the register lines they refer to
        // are served even when the entry itself is dropped.
        for (auto& e : emplacements_du_texte(choisi)) emplacements_du_point.insert(std::move(e));
        const auto rendu = remplir(choisi, p, registre);
        // An entry that cannot be filled is dropped, and so is one that states a site fact the
        // quotes do not carry.
        if (!rendu || !libre_interne::faits_de_site_absents(*rendu, citations_lues).empty()) continue;
        matiere.push_back("- " + *rendu);
      }
    }
    // d. The trade's dispositions for the constraints the quotes carry.
    const auto liens = liens_tenus(
        liens_du_point(options.liens, point.titre, citations_du_point, registre, options.contextes), registre,
        toutes_les_citations);
    std::vector<std::string> dispositions;
    for (const auto& [lien, reponse] : liens) {
      dispositions.push_back("- " + lien.contrainte + " : " + reponse);
      for (auto& e : emplacements_du_texte(lien.reponse)) emplacements_du_point.insert(std::move(e));
    }
    // e. The register lines the point needs.
    std::vector<std::string> lignes_du_registre;
    // This step must follow the two above, which fill `emplacements_du_point`. The means point
    // gets every line that has a value; other points get the identity, the "delai_" keys and the
    // slots their own material uses.
    for (const auto& [cle, valeur] : registre) {
      if (rogne(valeur).empty()) continue;
      const bool utile = point.moyens ||
                         std::find(IDENTITE.begin(), IDENTITE.end(), cle) != IDENTITE.end() ||
                         cle.starts_with("delai_") || emplacements_du_point.contains(cle);
      if (utile) lignes_du_registre.push_back(cle + " : " + valeur);
    }
    // f. The facts already presented elsewhere.
    std::string ecrit;
    // The points not yet drafted are empty, so this gathers just what earlier requests produced.
    for (const auto& [t, blocs] : section.par_point) ecrit += texte_du_point(blocs) + "\n";
    std::set<std::string> deja_dit;
    for (const auto& cle : faits_cites(ecrit, faits)) {
      const auto foyer = foyers.find(cle);
      // A fact whose home is this point is not listed as already said, so the point remains free
      // to present it.
      if (foyer != foyers.end() && foyer->second.contains(point.titre)) continue;
      deja_dit.insert("- " + faits.at(cle));
    }
    // g. The request.
    const std::string texte_matiere = ls::lignes_ou_aucune(matiere);
    const std::string texte_liens = ls::lignes_ou_aucune(dispositions);
    const std::string texte_registre = ls::lignes_ou_aucune(lignes_du_registre);
    const std::string reponse = atelier.demander(
        "libre", options.consigne,
        {{"point", point.titre},
         {"attendu", point.attendu.empty() ? std::string(ls::AUCUN) : point.attendu},
         {"contraintes", ls::lignes_ou_aucune(contraintes)},
         {"matiere", texte_matiere},
         {"liens", texte_liens},
         {"registre", texte_registre},
         {"deja_dit", ls::lignes_ou_aucune(std::vector<std::string>(deja_dit.begin(), deja_dit.end()))}});
    // h. What the sentences are held against.
    const std::string servis = commun::joindre(
        std::vector<std::string>{commun::joindre(lignes_du_registre, "\n"), commun::joindre(matiere, "\n"),
                                 commun::joindre(dispositions, "\n"), toutes_les_citations},
        "\n");
    // The served numbers are read once for all the point's sentences.
    const std::vector<std::string> nombres_servis = nombres(servis);
    const std::set<std::string> connus(nombres_servis.begin(), nombres_servis.end());
    // One unknown number is enough: if a sentence says "48" and nothing served contains it, the
    // sentence goes, even when its other numbers are known.
    const auto nombre_hors_des_servis = [&](std::string_view phrase) {
      const auto siens = nombres(phrase);
      return std::any_of(siens.begin(), siens.end(), [&](const std::string& n) { return !connus.contains(n); });
    };
    // i. The answer's paragraphs, sentence by sentence.
    Blocs& blocs = section.par_point[i].second;
    for (const auto& paragraphe : ls::paragraphes_de_la_reponse(reponse)) {
      std::vector<std::string> tenues;
      // The checks form a chain and the first to fail names the control in the journal, so a
      // sentence is withdrawn once, under one reason. Sentences that pass keep their order and are
      // joined again.
      for (const auto& phrase : phrases_coupees(paragraphe, ".!?")) {
        if (std::string motif = libre_interne::faute_de_fait(phrase, registre, servis, citations_lues);
            !motif.empty()) {
          section.journal.push_back(ls::retrait("fait", point.titre, phrase, &motif));
        } else if (nombre_hors_des_servis(phrase)) {
          section.journal.push_back(ls::retrait("nombres", point.titre, phrase, nullptr));
        } else if (libre_interne::recopie_sans_disposition(phrase, citations_lues)) {
          section.journal.push_back(ls::retrait("recopie", point.titre, phrase, nullptr));
        } else if (libre_interne::attribution_douteuse(phrase, citations_lues)) {
          section.journal.push_back(ls::retrait("attribution", point.titre, phrase, nullptr));
        } else {
          tenues.push_back(phrase);
        }
      }
      // A paragraph that lost all its sentences gives no block.
      if (!tenues.empty()) blocs.push_back(bloc_paragraphe(commun::joindre(tenues, " ")));
    }
  }

  // 7. Repeated sentences across the points.
  std::vector<Blocs*> points;
  // These pointers lead into `par_point`, which must not grow or shrink while they are in use.
  for (auto& [t, blocs] : section.par_point) points.push_back(&blocs);
  sans_redites(points, false);
  // Clears the paragraphs left blank or without text, so that a point emptied this way is treated
  // as having no blocks. Other block types are left alone.
  for (auto& [t, blocs] : section.par_point)
    std::erase_if(blocs, [](const Bloc& b) {
      return type_du_bloc(b) == "paragraph" && (!b.contains("text") || !b["text"].is_string() ||
                                                rogne(b["text"].get<std::string>()).empty());
    });

  // 8. The controls over the whole section.
  controler_la_section(section, faits, foyers, options.roles, &options.contextes);
  // Read at the end, once the loop has made its last request.
  section.passes = atelier.passes();
  return section;
}

}  // namespace orvalin::kernel::redaction
