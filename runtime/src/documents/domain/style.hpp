#pragma once
// What the user chooses for a document: a layout template, overrides of some
// of its tokens, logo and photo, header, footer and cover texts, cover,
// contents and numbering, genre and orientation. Stored in its dict form and
// read back with `depuis`, which never fails: an invalid value leaves the base
// value in place, so a style never makes a rendering fail.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/cartouche.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain {

inline constexpr std::string_view MODELE_PAR_DEFAUT = "standard";
inline constexpr std::string_view ANCIEN_MODELE_PAR_DEFAUT = "essentiel";
inline constexpr std::array<std::string_view, 2> FORMATS{"portrait", "paysage"};
inline constexpr std::array<std::string_view, 3> DENSITES{"aeree", "standard", "compacte"};
inline constexpr std::size_t PAGES_POUR_UNE_COUVERTURE = 10;
inline constexpr std::size_t PAGES_POUR_UN_SOMMAIRE = 12;
inline constexpr std::size_t TEXTE_DU_STYLE_MAX = 200;
inline constexpr std::size_t MODELE_MAX = 40;

// The genres a style may carry (the same words as the document genres).
inline constexpr std::array<std::string_view, 9> GENRES_DE_STYLE{
    "report", "note", "sheet", "brochure", "slides", "letter", "procedure", "contract", "dashboard"};

// The free settings with their inclusive bounds.
struct ReglageLibre {
  std::string_view nom;
  double min;
  double max;
};
inline constexpr std::array<ReglageLibre, 6> REGLAGES_LIBRES{{
    {"taille_corps", TAILLE_MIN, TAILLE_MAX},
    {"interligne", INTERLIGNE_MIN, INTERLIGNE_MAX},
    {"marge_haut", MARGE_MIN, MARGE_MAX},
    {"marge_bas", MARGE_MIN, MARGE_MAX},
    {"marge_gauche", MARGE_MIN, MARGE_MAX},
    {"marge_droite", MARGE_MIN, MARGE_MAX},
}};

// Settings written in the dict form only when set.
inline constexpr std::array<std::string_view, 7> PAR_DOCUMENT{
    "densite", "taille_corps", "interligne", "marge_haut", "marge_bas", "marge_gauche", "marge_droite"};

inline constexpr std::array<std::string_view, 7> COULEURS_DU_STYLE{
    "couleur", "couleur_de_fond", "couleur_texte", "accent", "couleur_discrete", "teinte", "couleur_filets"};

// Which theme token a colour field of the style overrides.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> JETONS_DE_COULEUR{{
    {"accent", "accent"},
    {"couleur_discrete", "discret"},
    {"teinte", "fond"},
    {"couleur_filets", "ligne"},
}};

// The built-in defaults of an earlier version: given together, they are
// dropped so that they do not mask the template's font and colour.
inline constexpr std::string_view ANCIENNE_POLICE = "Arial";
inline constexpr std::string_view ANCIENNE_COULEUR = "#1F3864";
inline constexpr std::pair<std::string_view, std::string_view> ANCIEN_DEFAUT{ANCIENNE_POLICE, ANCIENNE_COULEUR};

struct StyleDocument {
  std::string modele{MODELE_PAR_DEFAUT};
  std::optional<std::string> police;
  std::optional<std::string> couleur;
  std::optional<std::string> garde;
  std::optional<std::string> fond_de_page;
  std::optional<std::string> encadres;
  std::optional<std::string> photos;
  std::optional<std::string> titres;
  std::optional<std::string> tableaux;
  std::optional<std::string> habillage;
  std::optional<std::string> colonne;
  std::optional<std::string> paragraphes;
  std::optional<std::string> graisse_titres;
  std::optional<std::string> hierarchie;
  std::optional<std::string> tete;
  std::optional<std::string> accent;
  std::optional<std::string> couleur_discrete;
  std::optional<std::string> teinte;
  std::optional<std::string> couleur_filets;
  std::optional<std::string> logo;
  std::optional<std::string> photo;
  std::string entete;
  std::string pied;
  bool page_de_garde = false;
  std::string emetteur;
  std::string sous_titre;
  std::string destinataire;
  std::string date;
  bool sommaire = false;
  bool numerotation = true;
  std::string genre;
  std::string format{"portrait"};
  std::optional<std::string> couleur_de_fond;
  std::optional<std::string> couleur_texte;
  std::optional<std::string> police_titres;
  std::optional<std::string> densite;
  std::optional<double> taille_corps;
  std::optional<double> interligne;
  std::optional<double> marge_haut;
  std::optional<double> marge_bas;
  std::optional<double> marge_gauche;
  std::optional<double> marge_droite;
  std::vector<StyleDEncadre> styles_d_encadre;
  // The document's title block (empty when none); never a user setting.
  Cartouche cartouche;

  // `base` with every valid value of `donnees` (a mapping, or null for none)
  // laid over it; a JSON null resets a field that may be absent.
  static StyleDocument depuis(const commun::JsonOrdonne& donnees, const StyleDocument& base);
  static StyleDocument depuis(const commun::JsonOrdonne& donnees);
  // The stored form: plain fields in declaration order (the per-document
  // settings only when set), then the palette and the title block when not empty.
  commun::JsonOrdonne vers_dict() const;
  // The template's theme with the style's overrides.
  Theme appliquer(const Theme& theme) const;

  bool operator==(const StyleDocument&) const = default;
};

// The shape a genre imposes: no cover or contents for the short genres, no
// heading numbers for the letter-like ones, landscape for slides and dashboards.
StyleDocument style_selon_le_genre(const StyleDocument& style);

// A short report drops its contents under PAGES_POUR_UN_SOMMAIRE content
// pages and also its cover under PAGES_POUR_UNE_COUVERTURE.
StyleDocument style_selon_les_pages(const StyleDocument& style, std::size_t pages_de_contenu);

}  // namespace orvalin::documents::domain
