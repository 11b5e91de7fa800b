#pragma once
// The blocks of a PDF document that are not running text: the synthesis of
// commitments, the key-figure banner, the letter head and the signatures that
// code places in letters and contracts, the column cards, the title slide of
// a slide deck, and the borderless row that sets a figure beside text.
//
// Their measures (column shares, sizes of values, whether the key figures go
// on the cover) are shared with the DOCX export so that both formats agree.
// Lengths are points; U is the theme's usable width, t its body size.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/disposition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Reference shares of the synthesis columns (requirement, source, commitment);
// the middle one is the smallest share of the source column.
inline constexpr std::array<double, 3> PARTS_DE_SYNTHESE{0.34, 0.15, 0.51};
// The largest share of the source column.
inline constexpr double PART_MAX_DE_LA_SOURCE = 0.25;
// Colour of a key figure's status word and of the rule above its tile.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> COULEURS_DES_STATUTS{{
    {"ok", "#2E7D32"},
    {"watch", "#E08A00"},
    {"alert", "#C62828"},
}};
// Share of U of a letter head's right-hand column and of a lone signature.
inline constexpr double PART_DU_DESTINATAIRE = 0.45;
// Blank left under each signatory for the signature.
inline constexpr double PLACE_DE_LA_SIGNATURE = 2.0 * CM;
// The gutter between columns, as the grids have it.
using domain::ECART_DES_COLONNES;
// Left and right inset of a column card.
inline constexpr double MARGE_DES_CARTES = 10.0;
// A figure taller than this share of the usable height does not stand beside text.
inline constexpr double FIGURE_DE_COTE_MAX = 0.55;
// Thickness of the accent and status rules above tiles and cards.
inline constexpr double FILET_DES_TUILES = 2.5;

// --- Measures shared with the DOCX export --------------------------------------------

// The colour of a known status ("#RRGGBB"); absent for any other.
std::optional<std::string_view> couleur_du_statut(std::string_view statut);

// (requirement, source, commitment) shares of U: the source column as wide as
// its widest source at 0.88 t plus 16 pt, within [0.15, 0.25]; the others 0.4
// and 0.6 of what is left.
std::array<double, 3> parts_de_synthese(const domain::Synthese& synthese, const domain::Theme& theme);
// A synthesis row's three cells, the source's spaces made non-breaking.
std::array<std::string, 3> ligne_de_synthese(const domain::LigneDeSynthese& ligne);
// Whether the cover draws the key figures: a cover page whose variant's foot is free.
bool chiffres_en_couverture(const domain::StyleDocument& style, const domain::Theme& theme);
// The one size of a banner's values: each on one line of its tile, at most 2.1 t.
double taille_des_chiffres(const domain::ChiffresCles& chiffres, const domain::Theme& theme);
// The size of the column cards' values: the whole values when they fit at
// 1.4 t or more, else their longest word, at most 2.1 t.
double taille_des_valeurs(const domain::Colonnes& colonnes, const domain::Theme& theme);

// --- Elements ---------------------------------------------------------------------

// Elements stacked with their spaces, kept on one page: never split, moved whole.
class Groupe : public CaseDEncadre {
 public:
  Groupe(Elements contenu, std::string designation)
      : CaseDEncadre(std::move(contenu), {}, {}, std::nullopt, std::move(designation)) {}
  Elements couper(double, double) override { return {}; }
  std::vector<Nature> natures() const override;
};

// The synthesis table: its header row in the language in force, its rows, its column shares.
ElementPtr tableau_de_synthese(const domain::Synthese& synthese, const FeuilleDeStyles& styles,
                               const domain::Theme& theme);
// The key-figure banner: one row of equal tiles on the theme's ground.
ElementPtr chiffres_cles(const domain::ChiffresCles& chiffres, const FeuilleDeStyles& styles,
                         const domain::Theme& theme);
// The letter head: sender on the left, recipient lower on the right, then the mentions.
Elements tete_de_lettre(const domain::TeteDeLettre& tete, const FeuilleDeStyles& styles, const domain::Theme& theme);
// The closing formula and the signatories, one keep-together group.
ElementPtr signatures(const domain::Signatures& signatures, const FeuilleDeStyles& styles,
                      const domain::Theme& theme);
// The column cards, side by side with gutters.
ElementPtr colonnes(const domain::Colonnes& colonnes, const FeuilleDeStyles& styles, const domain::Theme& theme,
                    const domain::StyleDocument& style);
// Two contents in one borderless row, the left one `part_gauche` of U.
ElementPtr cote_a_cote(Elements gauche, Elements droite, double part_gauche, const domain::Theme& theme);
// Whether a figure measured at the width of a figure beside text is taller
// than FIGURE_DE_COTE_MAX of the usable height.
bool trop_haute_de_cote(Element& figure, const domain::Theme& theme);

// The title slide of a slide deck: the whole page in the main colour, an
// accent bar, the title above it and the subtitle, issuer and date under it.
class DiapositiveDeTitre : public Element {
 public:
  DiapositiveDeTitre(std::string titre, const domain::StyleDocument& style, const domain::Theme& theme);
  // The whole frame, less 1 pt.
  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  std::vector<Nature> natures() const override { return {Nature::titre}; }
  std::string designation() const override;

  // The title's lines for the last layout, and their size.
  const std::vector<std::string>& lignes() const { return lignes_; }
  double taille_du_titre() const { return taille_; }

 private:
  std::string titre_;
  std::vector<std::string> infos_;  // subtitle, issuer, date: the non-empty ones
  domain::Theme theme_;
  Taille cadre_;
  double taille_ = 34.0;
  std::vector<std::string> lignes_;
};

}  // namespace orvalin::documents::adapters
