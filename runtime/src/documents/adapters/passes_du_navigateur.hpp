#pragma once
// The two passes a browser render makes over a page written to a file: the
// page's DOM once its scripts have run (to read what they measured), then a
// capture of the window. Two ways serve them: a browser started for each pass,
// and one browser kept warm for the process and driven over its debugging
// pipe; the render tries the warm one first and falls back to the other.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvalin::documents::adapters {

// True when the user asked the call to stop: a pass then ends within 100 ms
// and gives nothing.
using ArretDuRendu = std::function<bool()>;

class PassesDuNavigateur {
 public:
  virtual ~PassesDuNavigateur() = default;

  // The page's serialised DOM once its scripts have run (6 s of virtual time),
  // in a window of `largeur` × `hauteur` CSS pixels. Nothing when the pass did
  // not finish (time-out, stop, a browser that would not start or answer).
  virtual std::optional<std::string> dom(const std::filesystem::path& page, int largeur, int hauteur,
                                         const ArretDuRendu& arret) = 0;

  // Writes to `sortie` a PNG capture of the page in a window of `largeur` ×
  // `hauteur` CSS pixels at `echelle` device pixels per CSS pixel. False when
  // no capture was written.
  virtual bool capture(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
                       const std::filesystem::path& sortie, const ArretDuRendu& arret) = 0;
};

}  // namespace orvalin::documents::adapters
