#pragma once
// The document checks: after every production, the defects code can measure
// in what was just produced, each said to the agent with the correction
// expected. They read the composition as the agent wrote it, the PDF written
// (its page texts, the fills the workshop measured once, the openings its
// render recorded), the conversation's requirement grid and the pieces it
// cites, the profile's described photos and the user's request. Coverage is
// judged against the grid; everything else is about form.
//
// No reader throws on what a grid, a piece, a request or the PDF holds: a
// piece that cannot be read is skipped, a PDF that cannot be read silences
// the rendered-page check, a malformed grid entry counts for what it holds.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::application {

// Most items listed by one message, and most structure messages.
inline constexpr std::size_t LISTES_MAX = 15;
// Characters of useful text below which a rendered page is empty.
inline constexpr std::size_t TEXTE_MIN_D_UNE_PAGE = 20;
// Characters above which a table cell is too long.
inline constexpr std::size_t CASE_LONGUE = 120;
// Fill below which a page other than the last is hollow.
inline constexpr double REMPLISSAGE_MIN = 1.0 / 3.0;
// The same threshold for slides.
inline constexpr double DIAPOSITIVE_MIN = 0.05;
// Fill below which the last page is reported.
inline constexpr double DERNIERE_PAGE_MIN = 0.5;
// Points per line, to turn a fill into a number of lines.
inline constexpr double INTERLIGNE_ESTIME = 15.0;
// Empty share of a page bottom reported when a table or figure opens the next page.
inline constexpr double BLANC_AVANT_UN_RENVOI = 0.2;
// Photos named in the illustrations message.
inline constexpr std::size_t ILLUSTRATIONS_NOMMEES = 6;
// Shared words for a photo to be placed in a section.
inline constexpr int MOTS_COMMUNS_MIN = 2;
// Dates a table needs to count as a planning.
inline constexpr std::size_t DATES_D_UN_PLANNING = 3;

// The length in pages a request fixes («une note de deux pages» 2,
// «one-pager» 1, «recto-verso» 2), or none («une page de garde», «100 pages»).
std::optional<int> pages_demandees(std::string_view demande);

// A caption or a photo's description reduced for comparison: without
// accents, lower case, blanks merged, a leading «illustration :» dropped,
// only a–z, 0–9 and spaces kept, stripped.
std::string normaliser_legende(std::string_view texte);

// The workshop's control port: the thirteen checks in their order. The texts
// of the cited pieces are kept while each file is unchanged (path, size,
// modification time), for every production of the process.
class ControleDesDocuments final : public ControleDuDocument {
 public:
  explicit ControleDesDocuments(std::shared_ptr<MoteurDeRendu> moteur = moteur_du_module());

  std::vector<std::string> controler(const DemandeDeControle& demande) override;

 private:
  std::shared_ptr<MoteurDeRendu> moteur_;
  knowledge::LecteurDuPoste pieces_;  // guarded by its own lock
};

}  // namespace orvalin::documents::application
