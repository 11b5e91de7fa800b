#include "guided/domain/document_texte.hpp"

#include "commun/commun.hpp"
#include "guided/domain/points.hpp"

namespace orvalin::guided::domain {

namespace {

bool saut_de_ligne(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool fin_de_phrase(char32_t c) {
  return c == '.' || c == '!' || c == '?' || c == U'…' || c == ':' || c == ';' || c == U'—';
}

// What may open the next sentence: a quotation mark, a bracket, a capital, a
// digit, a bullet or a dash.
bool ouverture(char32_t c) {
  return c == U'«' || c == '"' || c == '\'' || c == '(' || c == '[' || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xDD) || (c >= '0' && c <= '9') || c == U'•' || c == '-' || c == U'–';
}

// A piece cut to PHRASE_MAX: at its last space past the middle, else hard.
void emettre(std::string_view piece, std::vector<std::string>& sortie) {
  // Only the head is counted: a long piece is walked once, not once per cut.
  for (std::string_view tete; (tete = commun::premiers_points(piece, PHRASE_MAX)).size() < piece.size();) {
    const std::size_t espace = tete.rfind(' ');
    std::size_t coupe = tete.size();
    std::size_t reprise = tete.size();
    if (espace != std::string_view::npos && commun::longueur_utf8(tete.substr(0, espace)) > PHRASE_MAX / 2) {
      coupe = espace;
      reprise = espace + 1;
    }
    sortie.emplace_back(piece.substr(0, coupe));
    piece.remove_prefix(reprise);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  }
  if (commun::longueur_utf8(piece) >= PHRASE_MIN) sortie.emplace_back(piece);
}

}  // namespace

std::vector<std::string> phrases(std::string_view texte) {
  std::vector<std::string> sortie;
  std::string piece;
  // The last three code points before the current one (0: none), for the
  // period of an initial ("M.", "p.") which ends no sentence.
  char32_t c1 = 0, c2 = 0, c3 = 0;
  std::size_t i = 0;
  while (i < texte.size()) {
    const char32_t c = point_suivant(texte, i);
    if (!est_blanc(c)) {
      ajouter_point(piece, c);
      c3 = c2;
      c2 = c1;
      c1 = c;
      continue;
    }
    bool saut = saut_de_ligne(c);
    std::size_t j = i;
    char32_t suivant = 0;
    while (j < texte.size()) {
      std::size_t k = j;
      const char32_t d = point_suivant(texte, k);
      if (!est_blanc(d)) {
        suivant = d;
        break;
      }
      saut = saut || saut_de_ligne(d);
      j = k;
    }
    i = j;
    const bool initiale = c1 == '.' && est_lettre(c2) && (c3 == 0 || !est_de_mot(c3));
    const bool coupe = saut || (suivant != 0 && fin_de_phrase(c1) && !initiale && ouverture(suivant));
    if (coupe) {
      emettre(piece, sortie);
      piece.clear();
    } else if (!piece.empty() && suivant != 0) {
      piece.push_back(' ');
    }
    // White space is a non-word character for the initial's rule.
    c3 = c2;
    c2 = c1;
    c1 = ' ';
  }
  emettre(piece, sortie);
  return sortie;
}

}  // namespace orvalin::guided::domain
