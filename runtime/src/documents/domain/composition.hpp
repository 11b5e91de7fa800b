#pragma once
// The records a document is made of: a title and an ordered run of typed
// blocks, each carrying where its kind allows the sources the agent cited.
//
// Records are values: no input or output, never changed once built; an
// operation hands back a copy with some fields replaced. Fields are declared in
// the order a block is built positionally, which the translation to and from
// the agent's JSON relies on. Each block kind carries its wire type as the
// class constant `genre` (the `type` key of the block in the agent's JSON, in
// the stored state and in the line source); it is not a field of the record.
// An empty text means "not given": renderers and serialisation skip it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvalin::documents::domain {

// One cited source.
struct SourceCitee {
  std::string fichier{};  // absolute path of a file read in the conversation, or the URL of a page read
  std::string extrait{};  // the excerpt, word for word, that carries the information
  std::optional<std::int64_t> page{};  // page of the file where the excerpt stands, from 1
  bool operator==(const SourceCitee&) const = default;
};

using Sources = std::vector<SourceCitee>;
// A (label, value) pair, or a (value, label) pair for key figures.
using Paire = std::pair<std::string, std::string>;

// Statuses of a key figure against its reference.
inline constexpr std::array<std::string_view, 3> STATUTS{"ok", "watch", "alert"};
inline constexpr std::array<std::string_view, 6> STYLES_DE_GRAPHIQUE{"bar",  "horizontal_bar", "line",
                                                                      "pie",  "stacked_bar",    "waterfall"};
// Which values a chart writes on its marks.
inline constexpr std::array<std::string_view, 5> ANNOTATIONS{"auto", "all", "last", "extremes", "none"};

// --- Records that are not blocks -------------------------------------------

// One row of a synthesis.
struct LigneDeSynthese {
  std::string exigence{};    // the requirement of the tender file
  std::string source{};      // where the requirement stands
  std::string engagement{};  // the commitment that answers it
  std::string section{};     // the section of the document that treats it
  bool operator==(const LigneDeSynthese&) const = default;
};

// One series of a chart.
struct Serie {
  std::string nom{};
  std::vector<double> valeurs{};  // one per label
  std::string role = "main";      // "reference": the budget, target or previous year compared against
  bool operator==(const Serie&) const = default;
};

// One task of a Gantt chart; `fin` is inclusive and equals `debut` for a milestone.
struct Tache {
  std::string nom{};
  std::chrono::year_month_day debut{};
  std::chrono::year_month_day fin{};
  std::string groupe{};  // phase or work package
  bool operator==(const Tache&) const = default;
};

struct Noeud {
  std::string id{};
  std::string libelle{};
  bool operator==(const Noeud&) const = default;
};

// An arrow between two declared nodes.
struct Lien {
  std::string de{};
  std::string vers{};
  std::string libelle{};  // the text on the arrow
  bool operator==(const Lien&) const = default;
};

struct Evenement {
  std::string date{};  // as the source gives it
  std::string libelle{};
  bool operator==(const Evenement&) const = default;
};

// One cell of a columns block: a title and exactly one of a text, a list or a
// figure (`valeur`, labelled by `titre`).
struct Cellule {
  std::string titre{};
  std::string texte{};
  std::vector<std::string> elements{};
  std::string valeur{};
  bool operator==(const Cellule&) const = default;
};

// --- Block kinds, in the order of `Bloc` ------------------------------------

struct Titre {
  static constexpr std::string_view genre = "heading";
  std::string texte{};
  int niveau = 1;  // 1 chapter, 2 section, 3 sub-section
  Sources sources{};
  std::vector<std::string> exigences{};  // requirement ids (E01…) this section answers
  std::string rappel{};  // for a chapter: the point of the request it answers, copied; shown under it
  bool operator==(const Titre&) const = default;
};

struct Paragraphe {
  static constexpr std::string_view genre = "paragraph";
  std::string texte{};
  Sources sources{};
  bool operator==(const Paragraphe&) const = default;
};

struct Liste {
  static constexpr std::string_view genre = "list";
  std::vector<std::string> elements{};
  bool numerotee = false;
  Sources sources{};
  bool operator==(const Liste&) const = default;
};

struct Tableau {
  static constexpr std::string_view genre = "table";
  std::vector<std::string> colonnes{};
  std::vector<std::vector<std::string>> lignes{};  // as many cells as columns each
  Sources sources{};
  std::string titre{};   // caption, after the table word, its number and " — "
  std::string source{};  // displayed source line under the table
  std::vector<std::int64_t> totaux{};  // ranks (from 0) in `lignes` of the total rows
  std::string note{};    // what the reader must know to read the table
  bool operator==(const Tableau&) const = default;
};

struct Encadre {
  static constexpr std::string_view genre = "callout";
  std::string texte{};
  std::string titre{};
  Sources sources{};
  std::string style{};  // a callout style of the layout's palette; empty: the first one
  std::string role{};   // "attention" or empty (the essential, or a free callout)
  bool operator==(const Encadre&) const = default;
};

struct Citation {
  static constexpr std::string_view genre = "quote";
  std::string texte{};
  std::string auteur{};
  Sources sources{};
  bool operator==(const Citation&) const = default;
};

struct Image {
  static constexpr std::string_view genre = "image";
  std::string chemin{};  // absolute path of a PNG or JPEG
  std::string legende{};
  Sources sources{};     // an image accepted from the agent carries none
  std::string position = "auto";  // auto, full, left, right
  bool legende_visible = true;
  std::optional<double> largeur_cm{};
  std::string alignement = "center";  // left, center, right
  // (x, y, width) in cm from the page's top-left corner, outside the text flow.
  std::optional<std::array<double, 3>> ancre{};
  std::string source{};
  bool operator==(const Image&) const = default;
};

struct Champs {
  static constexpr std::string_view genre = "fields";
  std::vector<Paire> paires{};  // (label, value)
  Sources sources{};
  bool operator==(const Champs&) const = default;
};

struct Synthese {
  static constexpr std::string_view genre = "synthesis";
  std::vector<LigneDeSynthese> lignes{};
  std::string titre{};
  Sources sources{};
  bool consultation = false;  // the consultation column headings instead of the commitment ones
  bool operator==(const Synthese&) const = default;
};

struct ChiffresCles {
  static constexpr std::string_view genre = "key_figures";
  std::vector<Paire> chiffres{};  // (value, label)
  Sources sources{};
  std::vector<std::string> comparaisons{};  // one per figure, or none at all
  std::vector<std::string> statuts{};       // one per figure (STATUTS or empty), or none at all
  bool operator==(const ChiffresCles&) const = default;
};

struct Graphique {
  static constexpr std::string_view genre = "chart";
  std::string style{};  // one of STYLES_DE_GRAPHIQUE
  std::vector<std::string> libelles{};
  std::vector<Serie> series{};
  std::string legende{};  // the finding the chart shows
  std::string unite{};
  Sources sources{};
  std::string position = "auto";
  bool legende_visible = true;
  std::string largeur = "auto";  // auto, small, half, wide, full
  std::string source{};
  std::vector<std::string> mises_en_avant{};  // labels drawn in the accent colour
  std::string annoter = "auto";  // one of ANNOTATIONS
  std::string commentaire{};     // what to read in the figure, rendered small under it
  bool operator==(const Graphique&) const = default;
};

// Durations are the code's, never the agent's.
struct Gantt {
  static constexpr std::string_view genre = "gantt";
  std::vector<Tache> taches{};
  std::string legende{};
  Sources sources{};
  std::string position = "auto";
  bool legende_visible = true;
  std::string source{};
  bool operator==(const Gantt&) const = default;
};

// Nodes and links turned into a flowchart, or Mermaid text from an online model.
struct Schema {
  static constexpr std::string_view genre = "diagram";
  std::string nature{};  // org_chart or flow
  std::vector<Noeud> noeuds{};
  std::vector<Lien> liens{};
  std::string legende{};
  std::string mermaid{};
  Sources sources{};
  std::string position = "auto";
  bool legende_visible = true;
  std::string source{};
  std::string commentaire{};
  bool operator==(const Schema&) const = default;
};

// A self-contained SVG written by an online model.
struct Dessin {
  static constexpr std::string_view genre = "drawing";
  std::string svg{};
  std::string legende{};
  Sources sources{};
  std::string position = "auto";
  bool legende_visible = true;
  std::string source{};
  std::string commentaire{};
  bool operator==(const Dessin&) const = default;
};

// Events on a horizontal axis, in order.
struct Frise {
  static constexpr std::string_view genre = "timeline";
  std::vector<Evenement> evenements{};
  std::string legende{};
  Sources sources{};
  std::string position = "auto";
  bool legende_visible = true;
  std::string source{};
  bool operator==(const Frise&) const = default;
};

// Two to four cells side by side; flat: a cell never holds a block.
struct Colonnes {
  static constexpr std::string_view genre = "columns";
  std::vector<Cellule> cellules{};
  Sources sources{};
  bool operator==(const Colonnes&) const = default;
};

// Placed by code from the title block only.
struct TeteDeLettre {
  static constexpr std::string_view genre = "letter_head";
  std::string expediteur{};    // on the left
  std::string destinataire{};  // on the right
  std::string lieu_date{};
  std::vector<Paire> mentions{};  // (label, value): sending mode, references, subject
  bool operator==(const TeteDeLettre&) const = default;
};

// Placed by code: one signer on the right for a letter, several side by side for a contract.
struct Signatures {
  static constexpr std::string_view genre = "signatures";
  std::vector<std::string> signataires{};
  std::string formule{};  // the closing formula
  bool operator==(const Signatures&) const = default;
};

struct SautDePage {
  static constexpr std::string_view genre = "page_break";
  bool operator==(const SautDePage&) const = default;
};

// A vertical blank asked for.
struct Blanc {
  static constexpr std::string_view genre = "spacer";
  double hauteur_cm = 0;
  bool operator==(const Blanc&) const = default;
};

// Opens a cell of a grid; with parts it also opens a row and gives one share
// per cell, left to right (3 and 2: three fifths and two fifths). The cell's
// blocks follow the marker up to the next `Case` or the `FinDeGrille`: the grid
// stays flat so that every check sees its blocks.
struct Case {
  static constexpr std::string_view genre = "cell";
  std::vector<double> parts{};
  bool operator==(const Case&) const = default;
};

// Closes a grid.
struct FinDeGrille {
  static constexpr std::string_view genre = "grid_end";
  bool operator==(const FinDeGrille&) const = default;
};

using Bloc = std::variant<Titre, Paragraphe, Liste, Tableau, Encadre, Citation, Image, Champs, Synthese,
                          ChiffresCles, Graphique, Gantt, Schema, Dessin, Frise, Colonnes, TeteDeLettre,
                          Signatures, SautDePage, Blanc, Case, FinDeGrille>;
// The figures code draws as vector drawings.
using Dessinee = std::variant<Graphique, Gantt, Frise>;
// The blocks numbered and captioned as figures.
using Figure = std::variant<Image, Graphique, Gantt, Schema, Dessin, Frise>;

struct Composition {
  std::string titre{};
  std::vector<Bloc> blocs{};
  bool operator==(const Composition&) const = default;
};

// The wire types of the eight basic kinds (not the document genres of a style).
inline constexpr std::array<std::string_view, 8> GENRES{
    Titre::genre,   Paragraphe::genre, Liste::genre, Tableau::genre,
    Encadre::genre, Citation::genre,   Image::genre, Champs::genre};

// The wire type of a block.
std::string_view genre_de(const Bloc& bloc);

// Whether the record kind `T` is one of the kinds of the union `U`.
template <typename T, typename U>
struct est_dans : std::false_type {};
template <typename T, typename... Membres>
struct est_dans<T, std::variant<Membres...>> : std::bool_constant<(std::is_same_v<T, Membres> || ...)> {};
template <typename T, typename U>
inline constexpr bool est_dans_v = est_dans<T, U>::value;

// Whether the block is of a kind of the narrower union `U` (Figure, Dessinee).
template <typename U>
bool appartient_a(const Bloc& bloc) {
  return std::visit([](const auto& b) { return est_dans_v<std::decay_t<decltype(b)>, U>; }, bloc);
}

// The block as a member of the narrower union `U`, or nothing when its kind is not one of U's.
template <typename U>
std::optional<U> comme(const Bloc& bloc) {
  return std::visit(
      [](const auto& b) -> std::optional<U> {
        if constexpr (est_dans_v<std::decay_t<decltype(b)>, U>)
          return U{b};
        else
          return std::nullopt;
      },
      bloc);
}

// The composition with a section number the agent copied at the start of a
// heading removed ("1.2 Planning" becomes "Planning"), for a style that numbers
// headings itself. Every other block, and every heading without such a number,
// comes back as it was.
Composition sans_numero_recopie(Composition composition);
// The heading text without its copied section number, or as it is when it has none.
std::string sans_numero_de_section(std::string_view texte);

// The displayed form of a source line: its ";"-separated parts trimmed, those
// empty or naming a file (bilan.pdf) dropped, the rest joined with " ; ".
std::string source_lisible(std::string_view source);

// The text without the white space at its ends, white space as Python's
// str.strip() sees it (Unicode spaces and separators included).
std::string_view sans_blancs_autour(std::string_view texte);
// The text with each run of white space made one space, and no space at its ends.
std::string blancs_fusionnes(std::string_view texte);
// Whether the code point is white space as Python's str.isspace() sees it: the
// bidirectional classes WS, B and S, and the space separators.
bool est_blanc(char32_t point);

}  // namespace orvalin::documents::domain
