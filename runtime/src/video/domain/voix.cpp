#include "video/domain/voix.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "video/domain/composition.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::domain {

std::string phrase(std::string_view texte) {
  std::string p = sans_blancs_autour(texte);
  if (p.empty()) return p;
  for (std::string_view fin : {".", "!", "?", "…"})
    if (p.ends_with(fin)) return p;
  return p + ".";
}

std::string nombre_dit(double valeur, int decimales) {
  // The screen's form with a plain space between the groups: the voice reads
  // both alike, and its text is no screen text.
  std::string dit = nombre_fr(valeur, decimales);
  constexpr std::string_view fine = "\u202F";
  for (auto i = dit.find(fine); i != std::string::npos; i = dit.find(fine, i + 1)) dit.replace(i, fine.size(), " ");
  return dit;
}

std::string minuscule(std::string_view libelle) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(libelle.data(), static_cast<int32_t>(libelle.size())));
  if (u.countChar32() < 2) return std::string(libelle);
  const UChar32 premier = u.char32At(0);
  const int32_t second = u.moveIndex32(0, 1);
  if (!u_isupper(premier) || !u_islower(u.char32At(second))) return std::string(libelle);
  icu::UnicodeString baisse(u_tolower(premier));
  baisse.append(u, second, u.length() - second);
  std::string sortie;
  baisse.toUTF8String(sortie);
  return sortie;
}

std::optional<std::string_view> unite_dite(std::string_view unite) {
  const std::string u = sans_blancs_autour(unite);
  for (const auto& [ecrite, cle] : UNITES_DITES)
    if (u == ecrite) return cle;
  return std::nullopt;
}

}  // namespace orvalin::video::domain
