#include "knowledge/adapters/obligations.hpp"

#include "langues/langues.hpp"

namespace orvalin::knowledge::adapters {

namespace {

// A missing pattern is said, never passed over: the page then counts as
// imposing nothing in that language.
bool correspond(langues::Langue langue, std::string_view texte) {
  const auto motif = langues::motif(langue, CLE_OBLIGATION);
  if (!motif) {
    (void)langues::non_verifie(langue);
    return false;
  }
  return motif->trouve_dans(texte);
}

}  // namespace

bool impose(std::string_view texte) {
  // The market's own wording binds whatever language surrounds it: a French
  // clause inside an English page still counts.
  if (correspond(langues::LANGUE_DU_MARCHE, texte)) return true;
  const langues::Langue langue = langues::langue_du_texte(texte);
  if (langue == langues::LANGUE_DU_MARCHE) return false;
  return correspond(langue, texte);
}

std::vector<int> pages_d_obligations_sans_exigence(const domain::Pages& pages, const std::set<int>& citees) {
  std::vector<int> sans_exigence;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int numero = static_cast<int>(i) + 1;
    if (!citees.contains(numero) && impose(pages[i])) sans_exigence.push_back(numero);
  }
  return sans_exigence;
}

}  // namespace orvalin::knowledge::adapters
