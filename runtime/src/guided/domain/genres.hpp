#pragma once
// The genres of a guided document: what the request is classed into, and
// what each fixes of the document (its expected sections and their kinds,
// whether questions, answers, decisions and the code-built forms apply).

#include <optional>
#include <string_view>
#include <vector>

namespace orvalin::guided::domain {

// How a section is written: prose, a table with column hints, quotations
// copied by code from the notes, or the computed ranking set as it is.
enum class Sorte { TEXT, TABLE, QUOTES, RANKING };

std::string_view code_de_sorte(Sorte sorte);

struct Role {
  std::string_view cle;   // English word
  std::string_view quoi;  // what the section says, shown to the model
  Sorte sorte = Sorte::TEXT;
  std::vector<std::string_view> colonnes{};  // column hints
};

// A free section.
extern const Role LIBRE;

struct Genre {
  std::string_view cle;
  std::string_view quoi;   // description sent to the model
  std::string_view rendu;  // render kind given to create_document as its genre
  std::vector<Role> roles{};
  double tete = 0.5;    // share of a file's reading budget taken from its start
  bool frise = true;    // a timeline may be added
  bool formes = true;   // questions, answers, decisions, figure facts, check and forms apply
  bool titres = true;   // sections get headings
};

// The 14 genres, in the order the model is shown them.
extern const std::vector<Genre> GENRES;

// The genre of that key, or nothing.
const Genre* genre_de(std::string_view cle);

// The density a render kind has of its own ("compacte", "aeree"), or nothing.
std::optional<std::string_view> densite_du_genre(std::string_view rendu);

}  // namespace orvalin::guided::domain
