/*
 * Applies one block edit to a copy of the document's blocks and returns either the changed blocks
 * or a refusal in French for the agent. Structure is not stored anywhere: it is derived from the
 * order of the blocks and the levels of the headings, by walking the list before and after the
 * change and comparing the two. changer_un_bloc makes the change, notes its side effects in Effets
 * and hands both lists to verifier, whose first failing check gives the answer. An edit of the
 * source text goes through refus_de_la_source instead, with stricter rules on empty sections. The
 * functions keep no state between calls.
 */
#include "documents/application/gardes_d_edition.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "documents/domain/source_json.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

using domain::Bloc;
using domain::Titre;

namespace {

// Null for a block that is not a heading, so callers use the result both as a test and as access.
// The pointer leads into `bloc` and lasts no longer than it.
const Titre* titre_de(const Bloc& bloc) { return std::get_if<Titre>(&bloc); }

std::string entre_chevrons(std::string_view texte) { return "« " + std::string(texte) + " »"; }

// "bloc {rang} ({type}, {n} caractères : « {aperçu} »)"
std::string bloc_decrit(std::size_t rang, const Bloc& bloc, std::size_t caracteres) {
  return "bloc " + std::to_string(rang) + " (" + std::string(domain::genre_de(bloc)) + ", " +
         std::to_string(caracteres) + " caractères : " + entre_chevrons(apercu(bloc)) + ")";
}

// The texts empty after the change and not before, less `ouvert`, sorted.
std::vector<std::string> nouvelles_sections_vides(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres,
                                                  const std::optional<std::string>& ouvert) {
  // Sections are matched by heading text, not by position, since an insertion or a removal shifts
  // the positions. A section that was already empty before the change does not block an unrelated
  // edit.
  const auto deja = sections_vides(avant);
  std::set<std::string> nouvelles;
  // When `ouvert` is nullopt the comparison with it is true for every text, so nothing is
  // exempted. The set drops repeated texts and sorts the rest, which makes the front element that
  // the refusals quote independent of document order.
  for (auto& texte : sections_vides(apres))
    if (std::find(deja.begin(), deja.end(), texte) == deja.end() && texte != ouvert) nouvelles.insert(texte);
  return {nouvelles.begin(), nouvelles.end()};
}

// What a block action did, for the checks after it.
struct Effets {
  std::optional<std::string> ouvert{};   // a heading inserted at the very end
  std::optional<std::string> deplace{};  // the section whose content moved
  std::optional<std::string> promu{};    // the heading moved up a level
};

// Returns the first refusal in a fixed order, or nothing when the change stands. The order decides
// which advice the agent gets: a promoted heading that also leaves a section empty is reported as
// the empty section. The last two checks rely on what the caller recorded in `effets`; with a
// default Effets they do not fire.
std::optional<std::string> verifier(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres,
                                    std::string_view action, const Effets& effets) {
  if (apres.empty()) return "un document garde au moins un bloc.";
  if (auto grilles = domain::grilles_bien_formees(apres); !grilles) return grilles.erreur().texte;
  if (const auto vides = nouvelles_sections_vides(avant, apres, effets.ouvert); !vides.empty())
    return std::string(action) + " laisserait vide la section " + entre_chevrons(vides.front()) +
           " (son titre suivi directement d'un titre de même niveau ou plus haut) : refusé. Un sous-titre garde son "
           "niveau ; le document reste tel quel.";
  if (effets.deplace)
    return std::string(action) + " rangerait sous un autre titre le contenu de la section " +
           entre_chevrons(*effets.deplace) +
           " : refusé. Un titre se place avant un titre de même niveau ou en fin de document, et un sous-titre garde "
           "son niveau ; pour un nouveau chapitre, insère-le en fin de document puis son contenu après lui.";
  if (effets.promu)
    return "replace_block monterait le sous-titre " + entre_chevrons(*effets.promu) +
           " d'un niveau : refusé, un point garde son niveau dans son chapitre (le renommer au même niveau reste "
           "permis). Pour un nouveau chapitre, insère-le en fin de document puis son contenu après lui.";
  return std::nullopt;
}

}  // namespace

std::string apercu(const Bloc& bloc) {
  // The member tests are made at compile time for each alternative of the variant, so a new block
  // type takes part as soon as it has one of these member names, and yields an empty preview
  // otherwise. An empty member falls through to the next test, which is why the order of the tests
  // is the order of preference.
  const std::string texte = std::visit(
      [](const auto& b) -> std::string {
        if constexpr (requires { b.texte; }) {
          if (!b.texte.empty()) return b.texte;
        }
        if constexpr (requires { b.legende; }) {
          if (!b.legende.empty()) return b.legende;
        }
        if constexpr (requires { b.colonnes; }) {
          if (!b.colonnes.empty()) return commun::joindre(b.colonnes, " | ");
        }
        if constexpr (requires { b.elements; }) {
          if (!b.elements.empty()) return commun::joindre(b.elements, " ; ");
        }
        if constexpr (requires { b.paires; }) {
          std::vector<std::string> paires;
          for (const auto& [libelle, valeur] : b.paires) paires.push_back(libelle + " : " + valeur);
          return commun::joindre(paires, " ; ");
        }
        return {};
      },
      bloc);
  // The preview goes through the same function as section names, which does the shortening and the
  // collapsing of blanks.
  return domain::nom_de_section(texte);
}

// The sign is tested before the cast to an unsigned type, where a negative index would become a
// huge number. With 3 blocks, 0 to 2 pass, while 3, -1 and a missing index get the text "index
// attendu entre 0 et 2".
commun::Resultat<std::size_t, std::string> rang(std::optional<std::int64_t> index, std::size_t nombre) {
  if (index && *index >= 0 && static_cast<std::size_t>(*index) < nombre) return static_cast<std::size_t>(*index);
  return "index attendu entre 0 et " + std::to_string(static_cast<std::int64_t>(nombre) - 1);
}

std::vector<std::vector<std::size_t>> rattachements(const std::vector<Bloc>& blocs) {
  std::vector<std::vector<std::size_t>> chaines;
  chaines.reserve(blocs.size());
  // The headings open at the current block, as position and level. Levels rise strictly from
  // bottom to top, because a heading first closes those of its own level or deeper.
  std::vector<std::pair<std::size_t, int>> pile;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const Titre* titre = titre_de(blocs[i]);
    // The order is close, record, open: a heading's own chain holds its parents but not itself.
    // For level 1, content, level 2, content, level 1 at positions 0 to 4, the chains are {}, {0},
    // {0}, {0, 2} and {}.
    if (titre)
      while (!pile.empty() && pile.back().second >= titre->niveau) pile.pop_back();
    std::vector<std::size_t> chaine;
    for (const auto& ouvert : pile) chaine.push_back(ouvert.first);
    chaines.push_back(std::move(chaine));
    if (titre) pile.emplace_back(i, titre->niveau);
  }
  return chaines;
}

std::vector<std::string> sections_vides(const std::vector<Bloc>& blocs) {
  std::vector<std::string> vides;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const Titre* titre = titre_de(blocs[i]);
    if (!titre) continue;
    const Titre* suivant = i + 1 < blocs.size() ? titre_de(blocs[i + 1]) : nullptr;
    // A heading followed by a deeper one counts as filled by its points. For headings of levels 1,
    // 2, 1 in a row, the first is not empty, the second is (1 <= 2), and the third is because it
    // ends the document.
    if (i + 1 == blocs.size() || (suivant && suivant->niveau <= titre->niveau)) vides.push_back(titre->texte);
  }
  return vides;
}

// Compares, block by block, the innermost heading before and after, with later positions
// translated back to the old list. Example: in a chapter at 0 with content at 1, inserting a level
// 2 heading at 1 pushes the content to 2. Its heading was 0 and is now the inserted one, which has
// no old position, so the chapter's text is returned.
std::optional<std::string> contenu_deplace(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres,
                                           std::size_t index, bool insertion) {
  // The position before the change of a block after it; nothing for the inserted block.
  const auto position_avant = [&](std::size_t j) -> std::optional<std::size_t> {
    if (!insertion || j < index) return j;
    if (j == index) return std::nullopt;
    return j - 1;
  };
  const auto chaines_avant = rattachements(avant);
  const auto chaines_apres = rattachements(apres);
  for (std::size_t j = 0; j < apres.size(); ++j) {
    if (j == index) continue;
    const auto i = position_avant(j);
    if (!i || *i >= avant.size()) continue;
    const auto& chaine_avant = chaines_avant[*i];
    const auto& chaine_apres = chaines_apres[j];
    const std::optional<std::size_t> titre_avant =
        chaine_avant.empty() ? std::nullopt : std::optional<std::size_t>(chaine_avant.back());
    // Headings are compared by position, not by text, so renaming one in place does not count as
    // moving its content, and two headings with the same text stay distinct.
    bool meme_titre = false;
    if (chaine_apres.empty()) {
      meme_titre = !titre_avant;
    } else {
      // The inserted heading stands for no earlier heading, not even for none.
      const auto correspondant = position_avant(chaine_apres.back());
      meme_titre = correspondant && titre_avant && *correspondant == *titre_avant;
    }
    if (meme_titre) continue;
    if (const Titre* titre = titre_de(apres[j])) return titre->texte;
    if (!titre_avant) return apercu(apres[j]);
    // The get cannot throw: rattachements puts nothing but heading positions in its chains.
    return std::get<Titre>(avant[*titre_avant]).texte;
  }
  return std::nullopt;
}

std::optional<std::string> refus_d_ecrasement(std::size_t rang, const Bloc& ancien, const Bloc& nouveau,
                                              std::size_t caracteres) {
  // Lets through a heading replaced by anything and content replaced by content. What those do to
  // the sections around them is judged later, on the changed list.
  if (titre_de(ancien) || !titre_de(nouveau)) return std::nullopt;
  const std::string r = std::to_string(rang);
  return "replace_block écraserait le " + bloc_decrit(rang, ancien, caracteres) +
         " par un titre : refusé, un contenu ne se remplace pas par un titre. Pour ouvrir une section ici, "
         "insert_block avec index " +
         r + " (le titre se place avant ce bloc) ; pour retirer ce bloc, remove_block ; pour renommer une section, "
             "replace_block sur son titre.";
}

// This catches a case contenu_deplace does not see. With level 1, content, level 2, content,
// raising the heading at 2 to level 1 leaves the last block under position 2, so no content has
// moved, yet the point has left its chapter. Lowering a heading, or keeping its level, returns
// nothing.
std::optional<std::string> titre_promu(const Bloc& ancien, const Bloc& nouveau) {
  const Titre* avant = titre_de(ancien);
  const Titre* apres = titre_de(nouveau);
  if (avant && apres && apres->niveau < avant->niveau) return avant->texte;
  return std::nullopt;
}

commun::Resultat<Changement, std::string> changer_un_bloc(const std::vector<Bloc>& blocs, std::string_view action,
                                                          std::optional<std::int64_t> index,
                                                          const std::optional<Bloc>& bloc,
                                                          const Compteur& caracteres) {
  // The change is made on this copy. `blocs` stays as it was, so the checks can compare the two
  // lists and a refusal leaves the caller's document unchanged.
  Changement changement{blocs};
  Effets effets;
  if (action == "remove_block") {
    const std::size_t r = ESSAYER(rang(index, blocs.size()));
    const Titre* titre = titre_de(blocs[r]);
    const Titre* suivant = r + 1 < blocs.size() ? titre_de(blocs[r + 1]) : nullptr;
    // The refusal looks at the block right after the heading: a level 1 heading directly followed
    // by a level 2 one cannot be removed.
    if (titre && suivant && suivant->niveau > titre->niveau)
      return "retirer le titre " + entre_chevrons(titre->texte) + " laisserait ses points (" +
             entre_chevrons(suivant->texte) + "…) sans chapitre : refusé. Le chapitre et ses points restent.";
    changement.blocs.erase(changement.blocs.begin() + static_cast<std::ptrdiff_t>(r));
  } else if (action == "replace_block" || action == "insert_block") {
    if (!bloc) return std::string(action) + " exige block.";
    if (action == "replace_block") {
      const std::size_t r = ESSAYER(rang(index, blocs.size()));
      // Counted once on the old block, for both the refusal and the note.
      const std::size_t n = caracteres(blocs[r]);
      if (auto refus = refus_d_ecrasement(r, blocs[r], *bloc, n)) return *std::move(refus);
      // The note describes the old block so that the agent can restore it. It travels inside
      // `changement` and is lost with it when verifier refuses.
      changement.note = "Remplacé : " + bloc_decrit(r, blocs[r], n) +
                        ". Si ce n'était pas voulu, remets-le avec insert_block.";
      changement.blocs[r] = *bloc;
      effets.deplace = contenu_deplace(blocs, changement.blocs, r, false);
      effets.promu = titre_promu(blocs[r], *bloc);
    } else {
      // Unlike rang, an insertion corrects its index instead of refusing it. With 3 blocks, -5
      // gives 0, 99 gives 3, and a missing index gives 3, the end. The negative value is raised to
      // 0 before the unsigned cast, where it would otherwise turn into a large position.
      const std::size_t r =
          index ? std::min(static_cast<std::size_t>(std::max<std::int64_t>(*index, 0)), blocs.size()) : blocs.size();
      changement.blocs.insert(changement.blocs.begin() + static_cast<std::ptrdiff_t>(r), *bloc);
      effets.deplace = contenu_deplace(blocs, changement.blocs, r, true);
      // A heading appended at the end has no content yet, and sections_vides would report it.
      // Recording its text lets the agent open a section in one call and fill it in the next. `r`
      // is compared with the size before the insertion, so a heading placed before an existing
      // block gets no exemption.
      if (const Titre* titre = titre_de(*bloc); titre && r == blocs.size()) effets.ouvert = titre->texte;
    }
  } else {
    return "action inconnue : " + std::string(action);
  }
  if (auto refus = verifier(blocs, changement.blocs, action, effets)) return *std::move(refus);
  return changement;
}

std::optional<std::string> refus_apres_le_changement(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres,
                                                     std::string_view action) {
  // No effects are passed, so the checks on moved content and promoted headings stay silent. When
  // the two lists are equal no section can be newly empty either, which leaves the tests for a
  // remaining block and well-formed grids.
  return verifier(avant, apres, action, {});
}

std::optional<std::string> refus_de_la_source(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres) {
  // No heading is exempted here, not even one added at the very end: a source edit can bring the
  // heading and its content together, so one left bare is refused.
  if (const auto vides = nouvelles_sections_vides(avant, apres, std::nullopt); !vides.empty())
    return "edit laisserait vide la section " + entre_chevrons(vides.front()) +
           " (son titre suivi directement d'un titre de même niveau ou plus haut, ou en fin de document) : refusé. "
           "Retire la section entière (titre compris) ou garde-lui un contenu ; le document reste tel quel.";
  // An empty string from contenu_range_ailleurs means that nothing moved. This comparison gets no
  // index, since a source edit may touch several places at once.
  if (const std::string section = domain::contenu_range_ailleurs(avant, apres); !section.empty())
    return "edit rangerait sous un autre titre le contenu de la section " + entre_chevrons(section) +
           " : refusé. Un titre ajouté ou monté d'un niveau prend les blocs qui le suivent ; place-le avant un titre "
           "de même niveau, ou déplace aussi les lignes voulues. Le document reste tel quel.";
  return std::nullopt;
}

std::string ligne_du_remplacement(std::size_t nombre, const std::vector<Bloc>& retires, const Compteur& caracteres) {
  std::string ligne = "Remplacé : " + std::to_string(nombre) + " occurrence(s).";
  // This return also protects the front() below, which needs at least one removed block. The total
  // covers the removed blocks together, while the preview shows just the first.
  if (retires.empty()) return ligne;
  std::size_t total = 0;
  for (const auto& bloc : retires) total += caracteres(bloc);
  return ligne + " Retiré : " + std::to_string(retires.size()) + " bloc(s), " + std::to_string(total) +
         " caractères (" + entre_chevrons(apercu(retires.front())) +
         "…) ; si ce n'était pas voulu, remets-les par edit.";
}

std::size_t occurrences(std::string_view texte, std::string_view motif) {
  // find matches an empty pattern at its starting position, and adding a size of 0 would not
  // advance, so the loop would not end.
  if (motif.empty()) return 0;
  std::size_t nombre = 0;
  // The search resumes after the whole match: "aa" is found twice in "aaaa", not three times.
  for (auto p = texte.find(motif); p != std::string_view::npos; p = texte.find(motif, p + motif.size())) ++nombre;
  return nombre;
}

}  // namespace orvalin::documents::application
