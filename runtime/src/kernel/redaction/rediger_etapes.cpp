// The steps before and after the sections: the requirements of the grid, the
// frame, the heading of each requirement, and the one means table.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/rediger.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace etapes_de_rediger {
namespace {

using commun::JsonOrdonne;

// A text member, or a number written as text (an id may come as one); else "".
std::string texte_du_releve(const JsonOrdonne& releve, std::string_view cle) {
  // A missing key, a null, a boolean, a list or an object all read as "", so callers need no
  // separate test for an absent field. The number 12 reads as "12".
  const auto it = releve.find(std::string(cle));
  if (it == releve.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// A page is a whole number from 1; a page written as text or 0 is no page.
std::optional<std::int64_t> page_du_releve(const JsonOrdonne& releve) {
  const auto it = releve.find("page");
  if (it == releve.end() || !it->is_number_integer()) return std::nullopt;
  // The unsigned case is tested apart because a value above INT64_MAX would change sign in the
  // cast. That value gives no page instead of a negative one.
  if (it->is_number_unsigned()) {
    const auto page = it->get<std::uint64_t>();
    if (page == 0 || page > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(page);
  }
  const auto page = it->get<std::int64_t>();
  if (page < 1) return std::nullopt;
  return page;
}

// The overlap is measured against the smaller set: 3 words shared by sets of 4 and 10 give 3/4 =
// 0.75, not 3/10, so a short text contained in a longer one can count as its duplicate. An empty
// set matches nothing, which also avoids dividing by zero.
bool doublon(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return false;
  return static_cast<double>(communs(a, b)) / static_cast<double>(std::min(a.size(), b.size())) >= SEUIL_DE_DOUBLON;
}

// With `pese`, each occurrence counts for the length of the word start: a start of 8 characters
// found twice adds 16, and only 2 without it. The text must already be normalised by the caller.
std::int64_t score_des_mots(std::string_view texte_normalise, const std::vector<std::string>& debuts, bool pese) {
  std::int64_t score = 0;
  for (const auto& mot : debuts) {
    if (mot.empty()) continue;
    const auto n = static_cast<std::int64_t>(occurrences_en_debut_de_mot(texte_normalise, mot));
    score += pese ? n * static_cast<std::int64_t>(commun::longueur_utf8(mot)) : n;
  }
  return score;
}

// The pointer goes into `rubriques` and lives only as long as that vector is unchanged. When two
// headings share a title, the first one answers.
const Rubrique* rubrique_de(const std::vector<Rubrique>& rubriques, std::string_view titre) {
  for (const auto& r : rubriques)
    if (r.titre == titre) return &r;
  return nullptr;
}

// The table is known by its column names alone, which must be the expected ones, in number and in
// order. The size test comes before the loop so that the index stays inside the array.
bool est_tableau_des_moyens(const Bloc& bloc) {
  if (type_du_bloc(bloc) != "table") return false;
  const auto it = bloc.find("columns");
  if (it == bloc.end() || !it->is_array() || it->size() != COLONNES_DES_MOYENS.size()) return false;
  for (std::size_t i = 0; i < COLONNES_DES_MOYENS.size(); ++i)
    if (!(*it)[i].is_string() || (*it)[i].get<std::string>() != COLONNES_DES_MOYENS[i]) return false;
  return true;
}

// The word must stand whole, in any letter case: "Tableau" matches, "tableaux" does not.
bool parle_d_un_tableau(const Bloc& bloc) {
  static const commun::Motif tableau("(?i)\\btableau\\b");
  if (type_du_bloc(bloc) != "paragraph") return false;
  const auto it = bloc.find("text");
  return it != bloc.end() && it->is_string() && tableau.trouve_dans(it->get<std::string>());
}

bool a_un_tableau_des_moyens(const SectionDuDocument& section) {
  return std::any_of(section.blocs.begin(), section.blocs.end(), est_tableau_des_moyens);
}

}  // namespace
}  // namespace etapes_de_rediger

// `mots_gardes` runs parallel to `exigences`: the words at index i are those of requirement i, so
// the two vectors must grow together.
std::vector<Exigence> exigences_de_la_grille(const commun::JsonOrdonne& grille) {
  using namespace etapes_de_rediger;
  std::vector<Exigence> exigences;
  std::vector<std::set<std::string>> mots_gardes;
  if (!grille.is_array()) return exigences;
  for (const auto& releve : grille) {
    if (!releve.is_object()) continue;
    const auto t = releve.find("text");
    if (t == releve.end() || !t->is_string()) continue;
    std::string texte = rogne(t->get<std::string>());
    if (texte.empty()) continue;
    std::set<std::string> les_mots = mots(texte);
    std::string id = texte_du_releve(releve, "id");
    const auto deja = std::find_if(mots_gardes.begin(), mots_gardes.end(),
                                   [&](const std::set<std::string>& m) { return doublon(les_mots, m); });
    if (deja != mots_gardes.end()) {
      // A duplicate leaves only its id on the kept requirement; its quote, file and page are
      // dropped. Its words are not merged either, so later records are compared with the first
      // text alone.
      exigences[static_cast<std::size_t>(deja - mots_gardes.begin())].doublons.push_back(std::move(id));
      continue;
    }
    Exigence e;
    e.id = std::move(id);
    e.texte = std::move(texte);
    e.citation = texte_du_releve(releve, "quote");
    e.piece = nom_de_fichier(texte_du_releve(releve, "file"));
    e.page = page_du_releve(releve);
    // Trimming removes the stray space left when the section or the criterion is missing.
    // `affecter` adds this hint to the words it scores.
    e.indice = rogne(texte_du_releve(releve, "section") + " " + texte_du_releve(releve, "criterion"));
    exigences.push_back(std::move(e));
    mots_gardes.push_back(std::move(les_mots));
  }
  return exigences;
}

// The result points into `trames`, which must outlive it. If the lot object holds a 6-character
// start of one frame twice (12) and a 10-character start of another once (10), the first frame is
// chosen.
const Trame* choisir_trame(std::string_view lot, const std::vector<Trame>& trames) {
  using namespace etapes_de_rediger;
  const std::string objet = normaliser(lot);
  const Trame* choisie = nullptr;
  std::int64_t meilleur = 0;
  for (const auto& trame : trames) {
    if (!trame.choix_automatique) continue;
    const std::int64_t score = score_des_mots(objet, trame.mots_du_lot, true);
    if (score > meilleur) {
      meilleur = score;
      choisie = &trame;
    }
  }
  return choisie;
}

// Headings with the same title share one entry of the plan, so the plan can be shorter than
// `rubriques`.
PlanDuDocument affecter(const std::vector<Exigence>& exigences, const std::vector<Rubrique>& rubriques) {
  using namespace etapes_de_rediger;
  PlanDuDocument plan;
  for (const auto& r : rubriques)
    if (std::none_of(plan.begin(), plan.end(), [&](const auto& p) { return p.first == r.titre; }))
      plan.emplace_back(r.titre, std::vector<Exigence>{});
  // Without this return, `front()` below would be called on an empty vector.
  if (rubriques.empty()) return plan;
  // A billing clause that mentions a quote calls for no answer: on a tie, the discarded heading wins.
  std::vector<const Rubrique*> ordre;
  for (const auto& r : rubriques)
    if (r.ecartee) ordre.push_back(&r);
  for (const auto& r : rubriques)
    if (!r.ecartee) ordre.push_back(&r);
  const auto repli = std::find_if(rubriques.begin(), rubriques.end(), [](const Rubrique& r) { return r.repli; });
  const Rubrique& par_defaut = repli != rubriques.end() ? *repli : rubriques.front();
  for (const auto& e : exigences) {
    const std::string texte = normaliser(e.texte + " " + e.citation + " " + e.indice);
    const Rubrique* choisie = nullptr;
    std::int64_t meilleur = 0;
    for (const Rubrique* r : ordre) {
      const std::int64_t score = score_des_mots(texte, r->mots, false);
      // The strict test lets the earlier heading in `ordre` keep a tie: 2 hits for a discarded
      // heading hold against 2 for a written one, but lose to 3. A score of 0 never chooses, which
      // leaves the default heading.
      if (score > meilleur) {
        meilleur = score;
        choisie = r;
      }
    }
    const std::string& titre = (choisie ? *choisie : par_defaut).titre;
    // The search cannot fail, because the first loop entered the title of every heading in the
    // plan.
    std::find_if(plan.begin(), plan.end(), [&](const auto& p) { return p.first == titre; })->second.push_back(e);
  }
  return plan;
}

// Only the frame's own section gains requirements, and discarded headings keep theirs even when
// the frame would attract them. If the plan has no heading with the frame's section title, nothing
// moves.
PlanDuDocument attirer(PlanDuDocument plan, const std::vector<Rubrique>& rubriques, const Trame* trame) {
  using namespace etapes_de_rediger;
  if (!trame || trame->attire.empty()) return plan;
  const auto section =
      std::find_if(plan.begin(), plan.end(), [&](const auto& p) { return p.first == trame->section; });
  if (section == plan.end()) return plan;
  std::vector<Exigence> attirees;
  for (auto& [titre, exigences] : plan) {
    if (titre == trame->section) continue;
    const Rubrique* r = rubrique_de(rubriques, titre);
    if (r && r->ecartee) continue;
    // The stable partition keeps both the remaining and the attracted requirements in their order.
    // The tail must be erased after the move, or emptied requirements would stay under the
    // heading.
    const auto part = std::stable_partition(exigences.begin(), exigences.end(),
                                            [&](const Exigence& e) { return !trame->attire_l_exigence(e); });
    attirees.insert(attirees.end(), std::make_move_iterator(part), std::make_move_iterator(exigences.end()));
    exigences.erase(part, exigences.end());
  }
  // The attracted requirements come after the section's own ones, grouped by the heading they
  // left.
  section->second.insert(section->second.end(), std::make_move_iterator(attirees.begin()),
                         std::make_move_iterator(attirees.end()));
  return plan;
}

Blocs un_seul_tableau_des_moyens(const std::vector<SectionDuDocument>& sections) {
  using namespace etapes_de_rediger;
  // The frame's section has priority for the means table, even when an earlier section has one
  // too. Otherwise the first section that has one keeps it.
  auto gardee = std::find_if(sections.begin(), sections.end(), [](const SectionDuDocument& s) {
    return s.de_la_trame && a_un_tableau_des_moyens(s);
  });
  if (gardee == sections.end()) gardee = std::find_if(sections.begin(), sections.end(), a_un_tableau_des_moyens);
  Blocs blocs;
  for (auto s = sections.begin(); s != sections.end(); ++s) {
    // With no means table anywhere, `gardee` is the end iterator and each section passes here
    // whole, its paragraphs about a table included.
    if ((s == gardee && s->de_la_trame) || !a_un_tableau_des_moyens(*s)) {
      blocs.insert(blocs.end(), s->blocs.begin(), s->blocs.end());
    } else if (s == gardee) {
      bool premier = true;
      for (const auto& b : s->blocs) {
        if (est_tableau_des_moyens(b)) {
          if (!premier) continue;
          premier = false;
        }
        blocs.push_back(b);
      }
    } else {
      // These sections lose their means table, so the paragraphs that speak of a table go with it;
      // they would otherwise point at something no longer there.
      for (const auto& b : s->blocs)
        if (!est_tableau_des_moyens(b) && !parle_d_un_tableau(b)) blocs.push_back(b);
    }
  }
  return blocs;
}

}  // namespace orvalin::kernel::redaction
