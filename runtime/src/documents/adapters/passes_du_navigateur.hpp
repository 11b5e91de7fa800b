#pragma once
// The two passes a browser render makes over a page written to a file: the
// page's DOM once its scripts have run (to read what they measured), then a
// capture of the window. Two ways serve them: a browser started for each pass
// (the tools' cold runs), and one browser kept warm for the process and
// driven over its debugging pipe; the render tries the warm one first and
// falls back to the other.
//
// The warm browser also keeps one tab with a page loaded once (the diagrams'
// frame: Mermaid and its settings), lent to one render at a time, which draws
// in it by script calls and captures it without loading anything.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {

using tools::ArretDuRendu;
using tools::PassesDuNavigateur;

// The kept tab as its borrower sees it.
class OngletDuCadre {
 public:
  virtual ~OngletDuCadre() = default;
  // `fonction`, a JavaScript function's text, called on the page's window with
  // `argument` as its one argument (a value, never script text), its promise
  // awaited: the value it gives (null for none). Nothing when it threw, when
  // the tab did not answer in time, or on the caller's stop.
  virtual std::optional<commun::Json> appeler(std::string_view fonction, const commun::Json& argument) = 0;
  // Writes to `sortie` a PNG capture of the top-left `largeur` × `hauteur`
  // CSS pixels of a window of `fenetre_l` × `fenetre_h` CSS pixels at
  // `echelle` device pixels each. False when none was written.
  virtual bool capturer(int largeur, int hauteur, int fenetre_l, int fenetre_h, double echelle,
                        const std::filesystem::path& sortie) = 0;
};

enum class IssueDuCadre {
  SERVI,   // the work was done in the kept tab
  OCCUPE,  // another render held the tab for too long
  ECHEC,   // the tab could not be loaded, or failed the work: it is built again next time
};

class CadresDuNavigateur {
 public:
  virtual ~CadresDuNavigateur() = default;
  // Lends the kept tab holding `page` (its HTML), loaded in a window of
  // `largeur` × `hauteur` CSS pixels at one device pixel each, to `travail`,
  // which returns false when the tab failed it. The tab is loaded first when
  // none is, when it holds another page, when its browser changed or when its
  // page died; every lend finds the page's window as it was loaded.
  virtual IssueDuCadre dans_le_cadre(const std::string& page, int largeur, int hauteur,
                                     const std::function<bool(OngletDuCadre&)>& travail,
                                     const ArretDuRendu& arret) = 0;
  // Loads the kept tab of `page` ahead, in the background: returns at once.
  virtual void preparer_le_cadre(const std::string& page, int largeur, int hauteur) = 0;
};

}  // namespace orvalin::documents::adapters
