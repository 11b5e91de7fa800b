/*
 * Moves bytes between file descriptors or memory and the session: one side writes text out, the
 * other cuts input into lines. The line reader pulls blocks from its input into one buffer,
 * searches it for "\n" and hands out a line per call, keeping any later lines for the next calls.
 * A line past the limit is reduced to a running byte count until its end comes.
 */
#include "api/session/flux.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commun/commun.hpp"

namespace orvalin::api {

std::size_t FluxDeFd::write(std::string_view texte) {
  if (rompu_.load(std::memory_order_relaxed)) return 0;
  std::size_t ecrits = 0;
  while (ecrits < texte.size()) {
    const ssize_t n = ::write(fd_, texte.data() + ecrits, texte.size() - ecrits);
    if (n > 0) {
      ecrits += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno, so EIO stands in; the loop then ends instead of spinning.
    const int code = n < 0 ? errno : EIO;
    // The exchange lets a single caller log, even if several fail at once.
    if (!rompu_.exchange(true))
      commun::journal("orvalin.api.stdio")
          ->warn("sortie standard inutilisable ({}) : les événements suivants sont perdus", std::strerror(code));
    break;
  }
  return ecrits;
}

std::size_t EntreeDeFd::lire(char* tampon, std::size_t taille) {
  for (;;) {
    const ssize_t n = ::read(fd_, tampon, taille);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    commun::journal("orvalin.api.stdio")->warn("lecture de l'entrée standard impossible : {}", std::strerror(errno));
    return 0;
  }
}

std::size_t EntreeDeTexte::lire(char* tampon, std::size_t taille) {
  const std::size_t n = std::min(taille, texte_.size() - position_);
  std::memcpy(tampon, texte_.data() + position_, n);
  position_ += n;
  return n;
}

std::optional<Ligne> LecteurDeLignes::suivante() {
  for (;;) {
    // Only the bytes not searched yet: a long line is scanned once.
    const std::size_t fin_de_ligne = tampon_.find('\n', std::max(debut_, examine_));
    if (fin_de_ligne != std::string::npos) {
      Ligne ligne;
      if (debordement_) {
        ligne.trop_longue = true;
        // With a limit of 10, a 70000-byte line read as 65536 then 4464 bytes gives 65536 + 4464 =
        // 70000.
        ligne.octets = octets_perdus_ + (fin_de_ligne - debut_);
        debordement_ = false;
        octets_perdus_ = 0;
      } else {
        ligne.texte.assign(tampon_, debut_, fin_de_ligne - debut_);
        ligne.octets = ligne.texte.size();
        // A line can arrive whole in one block and still exceed the limit, without having set
        // debordement_.
        if (ligne.octets > max_) {
          ligne.trop_longue = true;
          ligne.texte.clear();
        }
      }
      debut_ = fin_de_ligne + 1;
      examine_ = debut_;
      return ligne;
    }

    // No end of line in what is held: past the limit, the line's bytes are
    // only counted from now on.
    if (debordement_ || tampon_.size() - debut_ > max_) {
      debordement_ = true;
      octets_perdus_ += tampon_.size() - debut_;
      tampon_.clear();
      debut_ = 0;
    } else if (debut_ > 0) {
      tampon_.erase(0, debut_);
      debut_ = 0;
    }
    examine_ = tampon_.size();

    if (fin_) {
      // Input ending in "\n" gives no extra empty line, but an overflowed line is still reported
      // though its buffer is empty.
      if (!debordement_ && tampon_.empty()) return std::nullopt;
      Ligne ligne;
      if (debordement_) {
        ligne.trop_longue = true;
        ligne.octets = octets_perdus_ + tampon_.size();
      } else {
        ligne.texte = std::move(tampon_);
        ligne.octets = ligne.texte.size();
      }
      // A moved-from string has unspecified content; clearing it makes the next call return none.
      tampon_.clear();
      examine_ = 0;
      debordement_ = false;
      octets_perdus_ = 0;
      return ligne;
    }

    const std::size_t avant = tampon_.size();
    tampon_.resize(avant + BLOC);
    const std::size_t lus = entree_.lire(tampon_.data() + avant, BLOC);
    tampon_.resize(avant + lus);
    if (lus == 0) fin_ = true;
  }
}

}  // namespace orvalin::api
