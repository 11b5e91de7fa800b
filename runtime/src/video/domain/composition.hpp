#pragma once
// The composition of a video: its scenes, their layers and the values derived
// from it. Every record is declared once with the argument models, so the
// checks, the defaults and the schema the model reads come from one place.
// A read record is immutable: a variant is a copy with fields replaced, which
// is not checked again.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::video::domain {

inline constexpr double TRANSITION_S = 0.6;     // overlap of two scenes, every transition but `cut`
inline constexpr double ECART_CASCADE = 0.15;   // gap between two layers without a start of their own
inline constexpr std::size_t HTML_MAX = 20000;  // longest free-scene HTML, in characters
inline constexpr std::size_t BANDEAU_MAX = 50;  // longest main line of a lower third
inline constexpr std::size_t LEGENDE_MAX = 40;  // longest photo caption of a local brief
inline constexpr std::size_t LEGENDE_LONGUE = 60;  // longest photo caption of the photo story

// The largest composition file read: a few hundred kilobytes at most in use.
inline constexpr std::size_t TAILLE_DE_FICHIER_MAX = 4 * 1024 * 1024;
// Deepest nesting of a composition file (the composition itself nests 5 deep).
inline constexpr int IMBRICATION_MAX = 32;

// The closed lists of the record, in the order the schema gives them.
const std::vector<std::string>& ENTREES();
const std::vector<std::string>& MOUVEMENTS_DE_FOND();
const std::vector<std::string>& TRANSITIONS();
const std::vector<std::string>& NOMS_D_ICONES();
const std::vector<std::string>& NOMS_DE_MOTIFS();
const std::vector<std::string>& VISUELS();
const std::vector<std::string>& LANGUES();
const std::vector<std::string>& LIEUX_DE_DIFFUSION();

// The texts several field descriptions share.
extern const char* const DEBUT;
extern const char* const ENTREE;
extern const char* const DESTINATION;

// A record read by its model: the read value, every field present and defaults
// filled in. `avec` gives a copy with one field replaced, not checked again.
class Enregistrement {
 public:
  Enregistrement() = default;
  explicit Enregistrement(commun::Json valeurs) : valeurs_(std::move(valeurs)) {}

  const commun::Json& json() const { return valeurs_; }
  const commun::Json& operator[](std::string_view champ) const { return valeurs_.at(std::string(champ)); }
  // Declared and not null.
  bool present(std::string_view champ) const;
  std::string texte(std::string_view champ) const;
  std::optional<std::string> texte_optionnel(std::string_view champ) const;
  double nombre(std::string_view champ) const;

  bool operator==(const Enregistrement&) const = default;

 protected:
  commun::Json valeurs_ = commun::Json::object();
};

// A layer: one of the kinds chosen by its `type`.
class Calque : public Enregistrement {
 public:
  using Enregistrement::Enregistrement;
  std::string type() const { return texte("type"); }
  Calque avec(std::string champ, commun::Json valeur) const;
};

class Scene : public Enregistrement {
 public:
  using Enregistrement::Enregistrement;
  std::vector<Calque> calques() const;
  double duree() const { return nombre("duration"); }
  Scene avec(std::string champ, commun::Json valeur) const;
  Scene avec_les_calques(const std::vector<Calque>& calques) const;
};

class Composition : public Enregistrement {
 public:
  using Enregistrement::Enregistrement;
  std::vector<Scene> scenes() const;
  Composition avec(std::string champ, commun::Json valeur) const;
  Composition avec_les_scenes(const std::vector<Scene>& scenes) const;
};

// The models, as the schema offered to the model and the checks read them.
const kernel::Modele& modele_du_chiffre();
const kernel::Modele& modele_de_la_barre();
const kernel::Modele& modele_de_la_scene();
const kernel::Modele& modele_de_la_composition();
// Each kind of layer, in the order of the union (text first).
const std::vector<kernel::Modele>& modeles_des_calques();
// The field `type` chooses among them.
const kernel::Type& type_du_calque();

// Why a record is refused: every offending value with its location.
struct Refus {
  std::vector<kernel::ErreurDArgument> erreurs;
  // Each error's text joined by "; ", the record itself named `racine`.
  std::string texte(std::string_view racine = "composition") const;
};

// A composition read from a mapping (tool arguments) or a file's JSON text.
// A refusal's message is every located error joined by "; "; `refus_de` gives
// them one by one.
commun::Resultat<Composition> lire_composition(const commun::Json& valeurs);
commun::Resultat<Composition> lire_composition_du_texte(std::string_view texte);
std::optional<Refus> refus_de(const commun::Json& valeurs);

// One scene or layer read by its model; a template builds its records so.
commun::Resultat<Scene> lire_scene(const commun::Json& valeurs);
commun::Resultat<Calque> lire_calque(const commun::Json& valeurs);

// The file form: declared field order, two spaces, non-ASCII as it is,
// defaults written, decimals for number fields, an absent `html` left out.
std::string ecrire_composition(const Composition& composition);

// One overlap per scene: 0 for `cut`, TRANSITION_S for every other.
std::vector<double> transitions(const Composition& composition);
// The total duration in seconds.
double duree(const Composition& composition);
// Width and height of the frame in pixels.
std::pair<int, int> taille(const Composition& composition);
// The start of every layer, in seconds from the start of the scene.
std::vector<double> debuts_des_calques(const Scene& scene);
// The paths a composition cites, in order, duplicates kept.
std::vector<std::string> fichiers_cites(const Composition& composition);
// Those of the cited paths that name no existing regular file, now.
std::vector<std::string> fichiers_absents(const Composition& composition);
// Whether a figure's label only repeats its value.
bool repete_la_valeur(std::string_view libelle, std::string_view unite = "");

// A text without the Unicode white space at its ends.
std::string sans_blancs_autour(std::string_view texte);
// A number in general notation, at most six significant digits: 100, 2.5.
std::string nombre_general(double valeur);

}  // namespace orvalin::video::domain
