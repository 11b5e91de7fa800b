/*
 * Reads document themes from JSON, checks them, writes them back and derives the colours and
 * callout styles that drawing needs. `Theme::depuis` starts from a default theme and overwrites
 * only the fields whose value passes its test; `Theme::valide` applies the same limits to a theme
 * already in memory. Both rest on the shared value tests and on tables that pair a key with a
 * member. Colours are kept as "#" and six uppercase hex digits, and the contrast functions index
 * into that form without checking it, so a colour must be validated before it reaches them.
 */
#include "documents/domain/theme.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "documents/domain/composition.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::domain {

namespace fs = std::filesystem;
using JsonDuTheme = commun::JsonOrdonne;

namespace detail {

// Python's str.strip(), as the composition's texts are trimmed.
std::string elague(std::string_view texte) { return std::string(sans_blancs_autour(texte)); }

// Integers and reals both come out as a double; a number written as a string is refused.
std::optional<double> nombre(const JsonDuTheme& valeur) {
  if (!valeur.is_number()) return std::nullopt;  // a truth value is not a number here
  return valeur.get<double>();
}

}  // namespace detail

namespace {

template <std::size_t N>
bool dans_la_liste(const std::array<std::string_view, N>& liste, std::string_view valeur) {
  return std::find(liste.begin(), liste.end(), valeur) != liste.end();
}

std::string hex_en_majuscules(std::string_view couleur) {
  std::string sortie(couleur);
  for (char& c : sortie)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return sortie;
}

// Expects a hex digit, in either case: 'b' and 'B' both give 11. Other characters give a
// meaningless number, not an error.
int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// `rang` is 0 for red, 1 for green and 2 for blue. In "#1A2B3C", rank 1 reads "2B", which is 2 *
// 16 + 11 = 43. Nothing checks the length, so the colour must already be valid.
int detail::canal(std::string_view couleur, int rang) {
  return hexa(couleur[1 + 2 * rang]) * 16 + hexa(couleur[2 + 2 * rang]);
}

namespace {

using detail::canal;

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear before the weighted sum, and the weights add up to 1.
double luminance(std::string_view couleur) {
  static constexpr double POIDS[3] = {0.2126, 0.7152, 0.0722};
  double l = 0.0;
  for (int rang = 0; rang < 3; ++rang) {
    const double v = canal(couleur, rang) / 255.0;
    l += POIDS[rang] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return l;
}

bool lisible(std::string_view encre, std::string_view fond) { return contraste(encre, fond) >= CONTRASTE_AA; }

// Zero is accepted apart from the range, even when it lies below `MARGE_MIN`. A NaN fails each
// comparison and is refused.
bool marge_valide(double m) { return m == 0.0 || (m >= MARGE_MIN && m <= MARGE_MAX); }

// --- Typed field tests, shared by `depuis` and `valide` ----------------------

std::optional<std::string> couleur_lue(const JsonDuTheme& v) {
  // Like the other readers here, answers nothing for a bad value, and the caller then keeps the
  // default.
  if (!couleur_valide(v)) return std::nullopt;
  return hex_en_majuscules(v.get<std::string>());
}

std::optional<std::string> police_lue(const JsonDuTheme& v) {
  if (!police_valide(v)) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::string> texte_lu(const JsonDuTheme& v) {
  if (!v.is_string()) return std::nullopt;
  // A string that is blank once trimmed is still a value: it replaces the default with an empty
  // text.
  return detail::elague(v.get_ref<const std::string&>());
}

std::optional<double> borne_lue(const JsonDuTheme& v, double min, double max) {
  const auto n = detail::nombre(v);
  // Written as the negation of "inside the range" so that a NaN, for which both comparisons are
  // false, is refused.
  if (!n || !(*n >= min && *n <= max)) return std::nullopt;
  return n;
}

std::optional<double> marge_lue(const JsonDuTheme& v) {
  const auto n = detail::nombre(v);
  if (!n || !marge_valide(*n)) return std::nullopt;
  return n;
}

using ChampTexte = std::string Theme::*;
using ChampReel = double Theme::*;

struct ChampDeVariante {
  std::string_view nom;
  ChampTexte champ;
};

// Each name serves both as the JSON key and as the element looked up in `VARIANTES`. `depuis`,
// `vers_dict` and `valide` all loop over this table, so a variant field left out of it would be
// neither read, written nor checked by them.
constexpr std::array<ChampDeVariante, 12> CHAMPS_DE_VARIANTE{{
    {"garde", &Theme::garde},
    {"titres", &Theme::titres},
    {"tableaux", &Theme::tableaux},
    {"encadres", &Theme::encadres},
    {"fond_de_page", &Theme::fond_de_page},
    {"habillage", &Theme::habillage},
    {"colonne", &Theme::colonne},
    {"paragraphes", &Theme::paragraphes},
    {"graisse_titres", &Theme::graisse_titres},
    {"photos", &Theme::photos},
    {"hierarchie", &Theme::hierarchie},
    {"tete", &Theme::tete},
}};

// Plays the same part for the colours: one row makes a colour read, written and checked.
constexpr std::array<std::pair<std::string_view, ChampTexte>, 6> CHAMPS_DE_COULEUR{{
    {"primaire", &Theme::primaire},
    {"accent", &Theme::accent},
    {"texte", &Theme::texte},
    {"discret", &Theme::discret},
    {"fond", &Theme::fond},
    {"ligne", &Theme::ligne},
}};

}  // namespace

// --- Values -----------------------------------------------------------------

bool variante_valide(std::string_view element, std::string_view valeur) {
  // The values allowed depend on the element, and an element without a row accepts none.
  for (const auto& rangee : VARIANTES)
    if (rangee.element == element)
      return std::find(rangee.variantes.begin(), rangee.variantes.end(), valeur) != rangee.variantes.end();
  return false;
}

bool police_valide(std::string_view valeur) {
  // Known font names pass at once; otherwise the value must be an absolute path to an existing
  // font file. The disk is asked last, after the cheaper tests, so the same theme can pass on one
  // machine and lose its font on another.
  if (dans_la_liste(POLICES, valeur) || dans_la_liste(POLICES_LIVREES, valeur)) return true;
  if (!kernel::est_absolu(valeur, kernel::dialecte_du_systeme())) return false;
  // Without this test, `size() - 4` would wrap around for a shorter value. The last four
  // characters are then lowered, so that ".TTF" is looked up as ".ttf".
  if (valeur.size() < 4) return false;
  std::string extension(valeur.substr(valeur.size() - 4));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!dans_la_liste(EXTENSIONS_DE_POLICE, extension)) return false;
  // With an error code, a path that cannot be examined gives false instead of throwing.
  std::error_code erreur;
  return fs::is_regular_file(fs::path(std::string(valeur)), erreur);
}

bool police_valide(const JsonDuTheme& valeur) {
  // The explicit view selects the text overload; a plain `std::string` could also convert to the
  // JSON type.
  return valeur.is_string() && police_valide(std::string_view(valeur.get_ref<const std::string&>()));
}

bool couleur_valide(std::string_view valeur) {
  // Exactly seven characters: the short form "#FFF" is refused, since `canal` reads fixed
  // positions.
  if (valeur.size() != 7 || valeur[0] != '#') return false;
  return std::all_of(valeur.begin() + 1, valeur.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool couleur_valide(const JsonDuTheme& valeur) {
  return valeur.is_string() && couleur_valide(std::string_view(valeur.get_ref<const std::string&>()));
}

// The order of the arguments does not matter. The result runs from 1 for equal colours to 21 for
// black on white (1.05 / 0.05), and the 0.05 keeps the division defined when one colour is black.
double contraste(std::string_view a, std::string_view b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `part` is the share of the colour kept over white: 0 gives white, 1 the colour itself. A channel
// of 55 with a part of 0.5 becomes 255 - 200 * 0.5 = 155. For a tie, a channel of 254 gives 254.5,
// rounded to 254.
std::string pale(std::string_view couleur, double part) {
  // Ties go to the even integer, as the stored colours were computed.
  const auto sur_blanc = [&](int rang) {
    return static_cast<int>(std::nearbyint(255.0 - (255.0 - canal(couleur, rang)) * part));
  };
  return couleur_hexa(sur_blanc(0), sur_blanc(1), sur_blanc(2));
}

// Clamping keeps each channel to two hex digits, so the seven characters and the final null fit
// the buffer exactly.
std::string couleur_hexa(int rouge, int vert, int bleu) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "#%02X%02X%02X", std::clamp(rouge, 0, 255), std::clamp(vert, 0, 255),
                std::clamp(bleu, 0, 255));
  return texte;
}

// --- Callout styles ---------------------------------------------------------

std::optional<StyleDEncadre> StyleDEncadre::depuis(const JsonDuTheme& valeur) {
  // The name, the form and both colours are required, and one bad value among them rejects the
  // whole style.
  if (!valeur.is_object()) return std::nullopt;
  const auto nom = valeur.find("nom");
  const auto forme = valeur.find("forme");
  const auto fond = valeur.find("fond");
  const auto trait = valeur.find("trait");
  if (nom == valeur.end() || !nom->is_string()) return std::nullopt;
  const std::string nom_elague = detail::elague(nom->get_ref<const std::string&>());
  // Measured after trimming, so a name made only of blanks is refused too.
  const std::size_t longueur = commun::longueur_utf8(nom_elague);
  if (longueur < 1 || longueur > NOM_DE_STYLE_MAX) return std::nullopt;
  if (forme == valeur.end() || !forme->is_string() || !dans_la_liste(variantes::ENCADRES, forme->get<std::string>()))
    return std::nullopt;
  if (fond == valeur.end() || !couleur_valide(*fond)) return std::nullopt;
  if (trait == valeur.end() || !couleur_valide(*trait)) return std::nullopt;
  StyleDEncadre style{nom_elague, forme->get<std::string>(), hex_en_majuscules(fond->get<std::string>()),
                      hex_en_majuscules(trait->get<std::string>()), std::nullopt, std::nullopt};
  // The radius and the shadow are optional: a bad value leaves them unset, and `rayon_rendu` and
  // `ombre_rendue` then choose from the form.
  if (const auto rayon = valeur.find("rayon"); rayon != valeur.end()) style.rayon = borne_lue(*rayon, 0.0, RAYON_MAX);
  if (const auto ombre = valeur.find("ombre"); ombre != valeur.end() && ombre->is_boolean())
    style.ombre = ombre->get<bool>();
  return style;
}

JsonDuTheme StyleDEncadre::vers_dict() const {
  JsonDuTheme d = JsonDuTheme::object();
  d["nom"] = nom;
  d["forme"] = forme;
  d["fond"] = fond;
  d["trait"] = trait;
  // Unset options are left out instead of being written with their rendered value, so that reading
  // the style back keeps them unset.
  if (rayon) d["rayon"] = *rayon;
  if (ombre) d["ombre"] = *ombre;
  return d;
}

double StyleDEncadre::rayon_rendu() const {
  // A stored radius wins even when it is 0, which gives a "carte" square corners.
  if (rayon) return *rayon;
  return forme == "carte" ? RAYON_DE_CARTE : 0.0;
}

// The order of the tests decides. A fill too far from white gets no shadow, even when `ombre` asks
// for one; next comes the stored choice, then the form. A "plein" or "doux" callout has a shadow
// only when its fill is hard to tell from `sol`, the colour behind it.
bool StyleDEncadre::ombre_rendue(std::string_view sol) const {
  if (contraste(fond, BLANC) > CLAIRE_MAX) return false;
  if (ombre) return *ombre;
  if (forme == "carte") return true;
  if (forme == "plein" || forme == "doux") return contraste(fond, sol) < SOL_CONFONDU;
  return false;
}

bool StyleDEncadre::a_barre() const { return forme == "barre" || forme == "titre"; }

// White is preferred whenever it reads well on the fill, then the given text colour; black is what
// remains and is returned without a test.
std::string StyleDEncadre::encre(std::string_view texte) const {
  if (lisible(BLANC, fond)) return std::string(BLANC);
  if (lisible(texte, fond)) return std::string(texte);
  return std::string(NOIR);
}

// The title takes the line colour when it is readable on the fill, and otherwise the same ink as
// the body.
std::string StyleDEncadre::encre_du_titre(std::string_view texte) const {
  if (lisible(trait, fond)) return trait;
  return encre(texte);
}

std::vector<StyleDEncadre> styles_d_encadre_depuis(const JsonDuTheme& valeur) {
  std::vector<StyleDEncadre> palette;
  if (!valeur.is_array()) return palette;
  for (const JsonDuTheme& element : valeur) {
    // Only styles already kept count towards the limit, so rejected or repeated entries before
    // them use up no place. Of two styles with the same name, the first is kept.
    if (palette.size() >= STYLES_D_ENCADRE_MAX) break;
    auto style = StyleDEncadre::depuis(element);
    if (!style) continue;
    const bool deja = std::any_of(palette.begin(), palette.end(), [&](const StyleDEncadre& s) { return s.nom == style->nom; });
    if (!deja) palette.push_back(std::move(*style));
  }
  return palette;
}

// --- Theme ------------------------------------------------------------------

Theme Theme::depuis(const JsonDuTheme& donnees) {
  // Anything but an object gives the default theme. Below, each field is handled alone, so one bad
  // value does not affect the others.
  Theme t;
  if (!donnees.is_object()) return t;
  // Returns a pointer into `donnees`, or null for a missing key, which leaves the default in
  // place.
  const auto lire = [&](std::string_view cle) -> const JsonDuTheme* {
    const auto it = donnees.find(cle);
    return it == donnees.end() ? nullptr : &*it;
  };
  for (auto [cle, champ] : std::array<std::pair<std::string_view, ChampTexte>, 4>{
           {{"id", &Theme::id}, {"nom", &Theme::nom}, {"description", &Theme::description}, {"usage", &Theme::usage}}})
    if (const JsonDuTheme* v = lire(cle))
      if (auto lu = texte_lu(*v)) t.*champ = std::move(*lu);
  for (const auto& [cle, champ] : CHAMPS_DE_COULEUR)
    if (const JsonDuTheme* v = lire(cle))
      if (auto lu = couleur_lue(*v)) t.*champ = std::move(*lu);
  for (auto [cle, champ] : std::array<std::pair<std::string_view, ChampTexte>, 2>{
           {{"police_titres", &Theme::police_titres}, {"police_corps", &Theme::police_corps}}})
    if (const JsonDuTheme* v = lire(cle))
      if (auto lu = police_lue(*v)) t.*champ = std::move(*lu);
  if (const JsonDuTheme* v = lire("taille_corps"))
    if (auto lu = borne_lue(*v, TAILLE_MIN, TAILLE_MAX)) t.taille_corps = *lu;
  if (const JsonDuTheme* v = lire("interligne"))
    if (auto lu = borne_lue(*v, INTERLIGNE_MIN, INTERLIGNE_MAX)) t.interligne = *lu;
  for (auto [cle, champ] : std::array<std::pair<std::string_view, ChampReel>, 2>{
           {{"marge_gauche", &Theme::marge_gauche}, {"marge_droite", &Theme::marge_droite}}})
    if (const JsonDuTheme* v = lire(cle))
      if (auto lu = marge_lue(*v)) t.*champ = *lu;
  for (const auto& [element, champ] : CHAMPS_DE_VARIANTE)
    if (const JsonDuTheme* v = lire(element))
      if (v->is_string() && variante_valide(element, v->get_ref<const std::string&>()))
        t.*champ = v->get<std::string>();
  // The palette is replaced as a whole as soon as the key is present: a value that is not an array
  // leaves it empty.
  if (const JsonDuTheme* v = lire("styles_d_encadre")) t.styles_d_encadre = styles_d_encadre_depuis(*v);
  return t;
}

// Writes the keys that `depuis` reads, so the result can be loaded again; a font given as a path
// is then checked against the disk once more.
JsonDuTheme Theme::vers_dict() const {
  JsonDuTheme d = JsonDuTheme::object();
  d["id"] = id;
  d["nom"] = nom;
  d["description"] = description;
  for (const auto& [cle, champ] : CHAMPS_DE_COULEUR) d[std::string(cle)] = this->*champ;
  d["police_titres"] = police_titres;
  d["police_corps"] = police_corps;
  d["taille_corps"] = taille_corps;
  for (const auto& [element, champ] : CHAMPS_DE_VARIANTE) d[std::string(element)] = this->*champ;
  d["interligne"] = interligne;
  d["usage"] = usage;
  d["marge_gauche"] = marge_gauche;
  d["marge_droite"] = marge_droite;
  JsonDuTheme palette = JsonDuTheme::array();
  for (const auto& s : styles_d_encadre) palette.push_back(s.vers_dict());
  d["styles_d_encadre"] = std::move(palette);
  return d;
}

// Works on a copy and leaves the theme itself unchanged. Its limits repeat those of `depuis` and
// `StyleDEncadre::depuis`, so a rule changed in one place must be changed in the other. Texts are
// only trimmed, while other bad fields return to their default.
Theme Theme::valide() const {
  const Theme defaut;
  Theme t = *this;
  for (auto champ : {&Theme::id, &Theme::nom, &Theme::description, &Theme::usage})
    t.*champ = detail::elague(t.*champ);
  for (const auto& [cle, champ] : CHAMPS_DE_COULEUR)
    t.*champ = couleur_valide(std::string_view(t.*champ)) ? hex_en_majuscules(t.*champ) : defaut.*champ;
  for (auto champ : {&Theme::police_titres, &Theme::police_corps})
    if (!police_valide(std::string_view(t.*champ))) t.*champ = defaut.*champ;
  if (!(t.taille_corps >= TAILLE_MIN && t.taille_corps <= TAILLE_MAX)) t.taille_corps = defaut.taille_corps;
  if (!(t.interligne >= INTERLIGNE_MIN && t.interligne <= INTERLIGNE_MAX)) t.interligne = defaut.interligne;
  for (auto champ : {&Theme::marge_gauche, &Theme::marge_droite})
    if (!marge_valide(t.*champ)) t.*champ = defaut.*champ;
  for (const auto& [element, champ] : CHAMPS_DE_VARIANTE)
    if (!variante_valide(element, t.*champ)) t.*champ = defaut.*champ;
  // The copy's palette is emptied and refilled from this theme's own list, which stays intact. A
  // style with a bad name, form or colour is dropped, whereas a radius out of range is merely
  // unset.
  t.styles_d_encadre.clear();
  for (const auto& s : styles_d_encadre) {
    if (t.styles_d_encadre.size() >= STYLES_D_ENCADRE_MAX) break;
    StyleDEncadre style = s;
    style.nom = detail::elague(s.nom);
    const std::size_t longueur = commun::longueur_utf8(style.nom);
    if (longueur < 1 || longueur > NOM_DE_STYLE_MAX || !dans_la_liste(variantes::ENCADRES, style.forme) ||
        !couleur_valide(std::string_view(style.fond)) || !couleur_valide(std::string_view(style.trait)))
      continue;
    style.fond = hex_en_majuscules(style.fond);
    style.trait = hex_en_majuscules(style.trait);
    if (style.rayon && !(*style.rayon >= 0.0 && *style.rayon <= RAYON_MAX)) style.rayon.reset();
    // Names are compared after trimming, so " Note " and "Note" are duplicates and the first one
    // stays.
    const bool deja = std::any_of(t.styles_d_encadre.begin(), t.styles_d_encadre.end(),
                                  [&](const StyleDEncadre& autre) { return autre.nom == style.nom; });
    if (!deja) t.styles_d_encadre.push_back(std::move(style));
  }
  return t;
}

// An exact name wins over the role. For the attention role the second style of the palette serves;
// with fewer than two, a style is made from the accent colour, even if the palette holds one.
// Other roles take the first style, or a card in the primary colour when the theme's callouts are
// cards. Nothing is returned when none of these applies, so the caller must handle that case.
std::optional<StyleDEncadre> Theme::style_d_encadre(std::string_view nom_, std::string_view role) const {
  for (const auto& s : styles_d_encadre)
    if (s.nom == nom_) return s;
  if (role == ROLE_ATTENTION) {
    if (styles_d_encadre.size() > 1) return styles_d_encadre[1];
    if (encadres == "carte") return StyleDEncadre{"attention", "carte", std::string(BLANC), accent, {}, {}};
    return StyleDEncadre{"attention", "barre", pale(accent, FOND_D_ENCADRE), accent, {}, {}};
  }
  if (!styles_d_encadre.empty()) return styles_d_encadre.front();
  if (encadres == "carte") return StyleDEncadre{"carte", "carte", std::string(BLANC), primaire, {}, {}};
  return std::nullopt;
}

// Follows the order of `StyleDEncadre::encre`: white, the theme's text colour, then black
// untested.
std::string Theme::encre_sur_primaire() const {
  if (lisible(BLANC, primaire)) return std::string(BLANC);
  if (lisible(texte, primaire)) return texte;
  return std::string(NOIR);
}

// Readability is judged against white; a primary colour too light for it gives way to the text
// colour.
std::string Theme::encre_des_titres() const { return lisible(primaire, BLANC) ? primaire : texte; }

}  // namespace orvalin::documents::domain
