#pragma once
// The runs a render makes of the headless browser over a page written to a
// file: the page's DOM once its scripts have run (to read what they
// measured), a capture of the window, a print to PDF. The cold way starts a
// browser for each run, on the arguments that leave it no way to the network;
// the capture is then cut to the measured box and written as a PNG that
// records its resolution. Diagrams and visuals render through these.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::tools::adapters {

// True when the user asked the call to stop: a run then ends within 100 ms
// and gives nothing.
using ArretDuRendu = std::function<bool()>;

class PassesDuNavigateur {
 public:
  virtual ~PassesDuNavigateur() = default;

  // The page's serialised DOM once its scripts have run, in a window of
  // `largeur` × `hauteur` CSS pixels. Nothing when the run did not finish
  // (time-out, stop, a browser that would not start or answer).
  virtual std::optional<std::string> dom(const std::filesystem::path& page, int largeur, int hauteur,
                                         const ArretDuRendu& arret) = 0;

  // Writes to `sortie` a PNG capture of the page in a window of `largeur` ×
  // `hauteur` CSS pixels at `echelle` device pixels per CSS pixel. False when
  // no capture was written.
  virtual bool capture(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
                       const std::filesystem::path& sortie, const ArretDuRendu& arret) = 0;
};

// A browser started for each run, killed with its group at `delai`; its
// profile folder is `profil` beside the page. Its arguments are those of
// navigateur_sans_reseau, then `reglages` (the render's own switches), then
// the run's.
class PassesFroides : public PassesDuNavigateur {
 public:
  using TrouverLeNavigateur = std::function<std::optional<std::string>()>;

  // Without `trouver`, the browser `navigateur()` finds.
  PassesFroides(std::chrono::milliseconds delai, std::vector<std::string> reglages,
                TrouverLeNavigateur trouver = {});

  std::optional<std::string> dom(const std::filesystem::path& page, int largeur, int hauteur,
                                 const ArretDuRendu& arret) override;
  bool capture(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
               const std::filesystem::path& sortie, const ArretDuRendu& arret) override;
  // Prints the page to `pdf`, without the browser's header and footer, its
  // size from the page's `@page` rule. False when no file, or an empty one, came.
  bool impression(const std::filesystem::path& page, const std::filesystem::path& pdf, const ArretDuRendu& arret);

 private:
  // The run's standard output; nothing when it timed out, was stopped or
  // could not start.
  std::optional<std::string> lancer(const std::filesystem::path& page, const std::vector<std::string>& propres,
                                    const ArretDuRendu& arret) const;

  std::chrono::milliseconds delai_;
  std::vector<std::string> reglages_;
  TrouverLeNavigateur trouver_;
};

// The box (left, top, right, bottom) of the RGB pixels, copied out.
knowledge::ImageRgb recadree(const knowledge::ImageRgb& image, const std::array<int, 4>& boite);

// The capture's top-left box of `largeur` × `hauteur` CSS pixels at `echelle`
// device pixels each (rounded to whole pixels, within the capture), RGB on
// white, as PNG bytes recording `ppp` pixels per inch.
commun::Resultat<std::string> png_de_la_capture(const std::filesystem::path& capture, double largeur, double hauteur,
                                                double echelle, int ppp);

}  // namespace orvalin::tools::adapters
