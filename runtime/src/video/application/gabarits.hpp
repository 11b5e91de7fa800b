#pragma once
// Templates: a few fields of content turned into a whole composition, with the
// pacing, transitions and layouts of a short professional video. The content
// is repaired before it is read; a template refuses with the fields it lacks.

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/composition.hpp"

namespace orvalin::video::application {

using domain::Calque;
using domain::Composition;
using domain::Enregistrement;
using domain::Scene;
using domain::Theme;

inline constexpr std::size_t TITRE_DE_SCENE_MAX = 40;  // longer captions or points become subtitles
inline constexpr std::array<std::string_view, 4> MOUVEMENTS{"zoom_in", "pan_left", "zoom_out", "pan_right"};
inline constexpr std::array<std::string_view, 8> UNITES_DE_SURFACE{"m²", "m2", "m³", "m3", "ml", "ha", "sq ft", "ft²"};

// The motion template's own bounds.
inline constexpr std::size_t TITRE_A_COTE_MAX = 57;       // a point set as a title beside a drawn motif
inline constexpr std::size_t CITATION_EN_TITRE_MAX = 80;  // a quotation alone set as a title
inline constexpr int COMPTE_PAR_DEFAUT = 10;              // where a countdown starts
inline constexpr double LOGO_LARGE = 2.0;                 // width to height from which a logo writes the name
inline constexpr int OPACITE_DES_COINS = 250;             // least alpha of the four corners of an opaque logo

// What the templates read of the workstation's photos and logos. Each answer
// is nothing for a file that cannot be opened as an image.
class Photos {
 public:
  virtual ~Photos() = default;
  // Width and height as the photo is shown (its orientation tag applied),
  // from its header alone.
  virtual std::optional<std::pair<int, int>> taille_affichee(const std::string& chemin) const = 0;
  // Width, height and the alpha of the four corner pixels (top left, top
  // right, bottom left, bottom right), 255 where the image has no alpha.
  struct Logo {
    int largeur = 0;
    int hauteur = 0;
    std::array<int, 4> alphas{};
  };
  virtual std::optional<Logo> logo(const std::string& chemin) const = 0;
};

// The content of a template, read by its model.
class ContenuDeGabarit : public Enregistrement {
 public:
  ContenuDeGabarit() = default;
  ContenuDeGabarit(commun::Json valeurs, bool theme_donne)
      : Enregistrement(std::move(valeurs)), theme_donne_(theme_donne) {}
  // The input named a theme of its own, even an empty one.
  bool theme_donne() const { return theme_donne_; }
  std::vector<std::string> textes(std::string_view champ) const;
  ContenuDeGabarit avec(std::string champ, commun::Json valeur) const;

 private:
  bool theme_donne_ = false;
};

const kernel::Modele& modele_de_la_serie();
// The drawn motifs a point may take, then `none` for a point without one.
const std::vector<std::string>& MOTIFS_OU_RIEN();
const kernel::Modele& modele_du_contenu();
// The content read from a mapping: repaired first (the notes are the tool's to
// collect), then the format from the destination, then the fields.
commun::Resultat<ContenuDeGabarit> lire_contenu(const commun::Json& valeurs);

// Matter a template cannot do without: a value error that names the missing
// fields in order, `figures.label` standing for figures without a label.
class ChampManquant : public std::invalid_argument {
 public:
  ChampManquant(const std::string& message, std::vector<std::string> champs)
      : std::invalid_argument(message), champs_(std::move(champs)) {}
  const std::vector<std::string>& champs() const { return champs_; }

 private:
  std::vector<std::string> champs_;
};

// Why a template gives no composition. `code` is "gabarit_inconnu",
// "champ_manquant" (then `champs` names the missing fields in order, with
// `figures.label` for figures without a label) or "composition_invalide" (a
// record the template built breaks its bounds).
struct EchecDuGabarit {
  std::string code;
  std::string message;
  std::vector<std::string> champs;
  bool champ_manquant() const { return code == "champ_manquant"; }
};

// The names of the templates, in the table's order.
const std::vector<std::string>& GABARITS();

commun::Resultat<Composition, EchecDuGabarit> depuis_gabarit(std::string_view nom, const ContenuDeGabarit& contenu,
                                                             const Photos& photos);
// What the template chose in the model's place, told without blocking.
std::vector<std::string> notes_du_gabarit(std::string_view nom, const ContenuDeGabarit& contenu);
// The theme of the video: the charter of the style, the content's own theme
// and choices over it.
Theme theme_du_contenu(const ContenuDeGabarit& contenu);
// The figures scene of a composition built from a brief.
commun::Resultat<Scene, EchecDuGabarit> recapitulatif(const ContenuDeGabarit& contenu);
// The words set by code: `avant`, `apres`, `appel`; and the seniority line.
std::string mot_du_code(std::string_view langue, std::string_view cle);
std::string anciennete(std::string_view langue, std::int64_t annee);
// A figure's visual and pictogram, from its unit and pictogram alone.
std::pair<std::string, std::string> visuel_par_defaut(const commun::Json& chiffre);
// Whether a photo's orientation goes against the frame of `format`.
bool orientation_contraire(const Photos& photos, const std::string& chemin, std::string_view format);

}  // namespace orvalin::video::application
