/*
 * Turns the byte streams of a child runtime into lines and passes them on. Each thread body pulls
 * lines from its own LecteurDeLignes, skips overlong ones and stops at the end of the stream, a
 * read failure or a line that is not UTF-8. On standard output, the first line that parses goes to
 * the handshake callback; later ones go to the reply waiting under their command_id, or else to
 * the event callback. When that reading ends, the callers still waiting are released before the
 * phase changes and a loss is reported.
 */
#include "sidecar/relais.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvalin::coquille::sidecar {

namespace {
constexpr std::size_t TAILLE_TAMPON = 8192;
// A line longer than this is not kept once handled.
constexpr std::size_t CAPACITE_GARDEE = std::size_t{1} << 20;
}  // namespace

void diagnostic_sur_stderr(std::string_view ligne) {
  std::string tout;
  tout.reserve(ligne.size() + 1);
  // Text and newline are joined first so that one write can carry both; the loop repeats only
  // after a short write or EINTR.
  tout.append(ligne).push_back('\n');
  std::string_view reste = tout;
  while (!reste.empty()) {
    const ssize_t n = ::write(2, reste.data(), reste.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    reste.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool utf8_valide(std::string_view texte) {
  const auto* p = reinterpret_cast<const unsigned char*>(texte.data());
  const auto* fin = p + texte.size();
  while (p < fin) {
    // Runs of ASCII eight bytes at a time.
    while (fin - p >= 8) {
      std::uint64_t bloc;
      std::memcpy(&bloc, p, 8);
      // The mask tests the top bit of all eight bytes at once; one set bit sends the block to the
      // decoder below.
      if (bloc & 0x8080808080808080ULL) break;
      p += 8;
    }
    // The block loop may have used up the text exactly, as with 16 ASCII bytes, and *p would then
    // be out of bounds.
    if (p >= fin) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t point;
    // C0 and C1 could only begin overlong forms, so they are refused here and the later range
    // check needs no two-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      point = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its n followers must all be present: E2 82 at the end has 2 bytes left and
    // n = 2, so it fails.
    if (static_cast<std::size_t>(fin - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each follower adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      point = (point << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF.
    if ((n == 2 && point < 0x800) || (n == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

LecteurDeLignes::LecteurDeLignes(int fd, std::size_t longueur_max)
    : fd_(fd), longueur_max_(longueur_max), tampon_(new char[TAILLE_TAMPON]) {}

LecteurDeLignes::Issue LecteurDeLignes::suivante(std::string& ligne) {
  ligne.clear();
  // Set by any byte, even a dropped one, so that the end of the stream can tell an unfinished last
  // line from no line.
  bool accumule = false;
  bool debordement = false;
  auto ajouter = [&](const char* debut, std::size_t n) {
    accumule = accumule || n > 0;
    if (debordement) return;
    if (ligne.size() + n > longueur_max_) {
      // The rest of this line is dropped as it comes, never held.
      debordement = true;
      // Swapping frees the memory, which clear() would keep.
      std::string().swap(ligne);
      return;
    }
    ligne.append(debut, n);
  };
  auto finir = [&](bool avec_saut) -> Issue {
    if (debordement) return Issue::trop_longue;
    if (avec_saut && !ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    return utf8_valide(ligne) ? Issue::ligne : Issue::non_utf8;
  };
  for (;;) {
    if (debut_ < fin_) {
      const char* debut = tampon_.get() + debut_;
      const auto* saut = static_cast<const char*>(std::memchr(debut, '\n', fin_ - debut_));
      if (saut) {
        ajouter(debut, static_cast<std::size_t>(saut - debut));
        // Bytes after the newline wait for the next call: with "ab\ncd" buffered, debut_ becomes 3
        // and fin_ stays 5.
        debut_ += static_cast<std::size_t>(saut - debut) + 1;
        return finir(true);
      }
      ajouter(debut, fin_ - debut_);
      debut_ = fin_ = 0;
    }
    if (termine_) {
      if (!accumule) return Issue::fin;
      return finir(false);
    }
    const ssize_t n = ::read(fd_, tampon_.get(), TAILLE_TAMPON);
    if (n < 0) {
      if (errno == EINTR) continue;
      termine_ = true;
      return Issue::echec;
    }
    if (n == 0) {
      // Loops once more so that bytes without a final newline are still returned before fin.
      termine_ = true;
      continue;
    }
    debut_ = 0;
    fin_ = static_cast<std::size_t>(n);
  }
}

std::string encoder(const commun::Json& valeur) { return commun::ecrire_json(valeur, commun::FormeJson::canonique()); }

void lecteur_de_sortie(ContexteLecteur contexte) {
  LecteurDeLignes lecteur(contexte.sortie, contexte.longueur_max);
  auto poignee_de_main = std::move(contexte.poignee_de_main);
  bool poignee_attendue = true;
  std::string ligne;
  for (;;) {
    const auto issue = lecteur.suivante(ligne);
    if (issue == LecteurDeLignes::Issue::trop_longue) {
      contexte.diagnostic("[coquille] ligne du runtime de plus de " + std::to_string(contexte.longueur_max) +
                          " octets ignorée : une réponse ou un événement est perdu");
      continue;
    }
    if (issue != LecteurDeLignes::Issue::ligne) break;
    auto valeur = commun::Json::parse(ligne, nullptr, false);
    // suivante() clears the string but keeps its capacity, so one huge line would otherwise hold
    // its memory until the thread ends.
    if (ligne.capacity() > CAPACITE_GARDEE) std::string().swap(ligne);
    if (valeur.is_discarded()) {
      contexte.diagnostic("[coquille] ligne illisible du runtime ignorée");
      continue;
    }
    if (poignee_attendue) {
      poignee_attendue = false;
      poignee_de_main(std::move(valeur));
      poignee_de_main = nullptr;
      continue;
    }
    if (valeur.is_object()) {
      auto id = valeur.find("command_id");
      if (id != valeur.end() && id->is_string()) {
        if (auto place = contexte.reponses->prendre(id->get_ref<const std::string&>())) {
          place->deposer(std::move(valeur));
          continue;
        }
      }
    }
    contexte.sur_evenement(valeur);
  }
  ::close(contexte.sortie);
  if (poignee_attendue) poignee_de_main(std::nullopt);
  contexte.reponses->tout_abandonner();
  Phase avant;
  {
    std::lock_guard verrou(contexte.phase->verrou);
    // Reading the old phase and setting the new one under one lock lets no other thread change it
    // in between.
    avant = std::exchange(contexte.phase->valeur, Phase::SortieFermee);
  }
  // Called after the lock is released, so the callback may take it again.
  if (avant == Phase::Acceptee && contexte.sur_perte) contexte.sur_perte();
}

void echo_des_erreurs(int erreurs, Diagnostic diagnostic, std::size_t longueur_max) {
  LecteurDeLignes lecteur(erreurs, longueur_max);
  std::string ligne;
  for (;;) {
    const auto issue = lecteur.suivante(ligne);
    if (issue == LecteurDeLignes::Issue::trop_longue) {
      diagnostic("[coquille] ligne d'erreur du runtime trop longue ignorée");
      continue;
    }
    if (issue != LecteurDeLignes::Issue::ligne) break;
    diagnostic("[runtime] " + ligne);
    if (ligne.capacity() > CAPACITE_GARDEE) std::string().swap(ligne);
  }
  ::close(erreurs);
}

}  // namespace orvalin::coquille::sidecar
