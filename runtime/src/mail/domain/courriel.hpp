#pragma once
// A saved e-mail as one plain text: the headers a reader needs, the names of
// the attachments so that none passes unnoticed, then the body.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::mail::domain {

// The largest e-mail read.
inline constexpr std::uintmax_t OCTETS_MAX = 268'435'456;

// Appended to every refusal of an Outlook item.
inline constexpr std::string_view RECOURS = "enregistrer le mail au format .eml depuis la messagerie";

// An e-mail that cannot be read; the message is French and shown as is.
class CourrielIllisible : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// What both readers extract, before it is written out as text.
struct Courriel {
  std::string de;
  std::string a;
  std::string cc;
  std::string date;
  std::string objet;
  std::vector<std::string> pieces_jointes;  // a nameless one is "sans nom"
  std::string corps;
};

// The e-mail text: "De", "À", "Cc", "Date", "Objet" lines when not empty, the
// attachments line, an empty line, the trimmed body and a final line end.
std::string texte_du_courriel(const Courriel& courriel);

// An HTML text as plain lines.
std::string html_vers_texte(std::string_view html);

}  // namespace orvalin::mail::domain
