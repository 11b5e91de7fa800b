/*
 * Reads, stores and applies a document's style through one table, CHAMPS, that ties a JSON key to
 * its reading rule and its member. `depuis` walks the table to lay values over a base and
 * `vers_dict` walks it again to write them, so one row serves both directions; the box palette and
 * the title block are not in it and are handled by hand in both. `appliquer` then merges the style
 * into a copy of a theme, where later assignments win. The last two functions return a copy
 * adjusted to the genre or to the page count.
 */
#include "documents/domain/style.hpp"

#include <algorithm>

#include "kernel/kernel.hpp"

namespace orvalin::documents::domain {

using commun::JsonOrdonne;

namespace {

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& liste, std::string_view valeur) {
  return std::find(liste.begin(), liste.end(), valeur) != liste.end();
}

// The kind picks both the test a value must pass and the member pointer of Champ that is followed:
// texte for MODELE, TEXTE, GENRE and FORMAT, booleen for BOOLEEN, reel for REGLAGE, optionnel for
// the others. A row whose kind and pointer disagree would go through a null member pointer.
enum class Sorte { MODELE, POLICE, COULEUR, VARIANTE, CHEMIN, TEXTE, BOOLEEN, GENRE, FORMAT, DENSITE, REGLAGE };

using Optionnel = std::optional<std::string> StyleDocument::*;
using Texte = std::string StyleDocument::*;
using Booleen = bool StyleDocument::*;
using Reel = std::optional<double> StyleDocument::*;

// One plain field of the style: its name, how it is read, where it lives.
struct Champ {
  std::string_view nom;
  Sorte sorte;
  // A row sets one of these four pointers and leaves the others null.
  Optionnel optionnel = nullptr;
  Texte texte = nullptr;
  Booleen booleen = nullptr;
  Reel reel = nullptr;
  // Inclusive bounds, read for REGLAGE only.
  double min = 0.0;
  double max = 0.0;
};

// These helpers fill Champ by position, with nullptr for the pointers they skip, so reordering its
// members means changing all four.
constexpr Champ opt(std::string_view nom, Sorte sorte, Optionnel champ) { return {nom, sorte, champ}; }
constexpr Champ txt(std::string_view nom, Sorte sorte, Texte champ) { return {nom, sorte, nullptr, champ}; }
constexpr Champ bin(std::string_view nom, Booleen champ) { return {nom, Sorte::BOOLEEN, nullptr, nullptr, champ}; }
constexpr Champ reg(std::string_view nom, Reel champ, double min, double max) {
  return {nom, Sorte::REGLAGE, nullptr, nullptr, nullptr, champ, min, max};
}

using S = StyleDocument;

// The plain fields in declaration order.
constexpr std::array<Champ, 42> CHAMPS{{
    txt("modele", Sorte::MODELE, &S::modele),
    opt("police", Sorte::POLICE, &S::police),
    opt("couleur", Sorte::COULEUR, &S::couleur),
    opt("garde", Sorte::VARIANTE, &S::garde),
    opt("fond_de_page", Sorte::VARIANTE, &S::fond_de_page),
    opt("encadres", Sorte::VARIANTE, &S::encadres),
    opt("photos", Sorte::VARIANTE, &S::photos),
    opt("titres", Sorte::VARIANTE, &S::titres),
    opt("tableaux", Sorte::VARIANTE, &S::tableaux),
    opt("habillage", Sorte::VARIANTE, &S::habillage),
    opt("colonne", Sorte::VARIANTE, &S::colonne),
    opt("paragraphes", Sorte::VARIANTE, &S::paragraphes),
    opt("graisse_titres", Sorte::VARIANTE, &S::graisse_titres),
    opt("hierarchie", Sorte::VARIANTE, &S::hierarchie),
    opt("tete", Sorte::VARIANTE, &S::tete),
    opt("accent", Sorte::COULEUR, &S::accent),
    opt("couleur_discrete", Sorte::COULEUR, &S::couleur_discrete),
    opt("teinte", Sorte::COULEUR, &S::teinte),
    opt("couleur_filets", Sorte::COULEUR, &S::couleur_filets),
    opt("logo", Sorte::CHEMIN, &S::logo),
    opt("photo", Sorte::CHEMIN, &S::photo),
    txt("entete", Sorte::TEXTE, &S::entete),
    txt("pied", Sorte::TEXTE, &S::pied),
    bin("page_de_garde", &S::page_de_garde),
    txt("emetteur", Sorte::TEXTE, &S::emetteur),
    txt("sous_titre", Sorte::TEXTE, &S::sous_titre),
    txt("destinataire", Sorte::TEXTE, &S::destinataire),
    txt("date", Sorte::TEXTE, &S::date),
    bin("sommaire", &S::sommaire),
    bin("numerotation", &S::numerotation),
    txt("genre", Sorte::GENRE, &S::genre),
    txt("format", Sorte::FORMAT, &S::format),
    opt("couleur_de_fond", Sorte::COULEUR, &S::couleur_de_fond),
    opt("couleur_texte", Sorte::COULEUR, &S::couleur_texte),
    opt("police_titres", Sorte::POLICE, &S::police_titres),
    opt("densite", Sorte::DENSITE, &S::densite),
    reg("taille_corps", &S::taille_corps, TAILLE_MIN, TAILLE_MAX),
    reg("interligne", &S::interligne, INTERLIGNE_MIN, INTERLIGNE_MAX),
    reg("marge_haut", &S::marge_haut, MARGE_MIN, MARGE_MAX),
    reg("marge_bas", &S::marge_bas, MARGE_MIN, MARGE_MAX),
    reg("marge_gauche", &S::marge_gauche, MARGE_MIN, MARGE_MAX),
    reg("marge_droite", &S::marge_droite, MARGE_MIN, MARGE_MAX),
}};

// The style's variant fields and the theme fields they override, in the order of VARIANTES.
constexpr std::array<std::pair<Optionnel, std::string Theme::*>, 12> VARIANTES_DU_THEME{{
    {&S::garde, &Theme::garde},
    {&S::titres, &Theme::titres},
    {&S::tableaux, &Theme::tableaux},
    {&S::encadres, &Theme::encadres},
    {&S::fond_de_page, &Theme::fond_de_page},
    {&S::habillage, &Theme::habillage},
    {&S::colonne, &Theme::colonne},
    {&S::paragraphes, &Theme::paragraphes},
    {&S::graisse_titres, &Theme::graisse_titres},
    {&S::photos, &Theme::photos},
    {&S::hierarchie, &Theme::hierarchie},
    {&S::tete, &Theme::tete},
}};

// The same pairs as JETONS_DE_COULEUR in the header, as member pointers; the two lists have to
// change together.
constexpr std::array<std::pair<Optionnel, std::string Theme::*>, 4> JETONS_DU_THEME{{
    {&S::accent, &Theme::accent},
    {&S::couleur_discrete, &Theme::discret},
    {&S::teinte, &Theme::fond},
    {&S::couleur_filets, &Theme::ligne},
}};

// Checks the form only, 1 to MODELE_MAX characters: "standard" passes, "Standard" does not, and a
// well-formed name that matches no template is still accepted.
bool identifiant_de_modele(std::string_view v) {
  if (v.empty() || v.size() > MODELE_MAX) return false;
  return std::all_of(v.begin(), v.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Only a to f are touched, which is enough for hexadecimal digits: "#1f3864" becomes "#1F3864", so
// one colour has one stored spelling.
std::string majuscules(std::string texte) {
  for (char& c : texte)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return texte;
}

// The pointer leads into `v` and is good only while `v` lives; null means the value is not a
// string.
const std::string* texte_de(const JsonOrdonne& v) { return v.is_string() ? &v.get_ref<const std::string&>() : nullptr; }

// Lays one given value over the style when it passes the field's test.
void lire(StyleDocument& s, const Champ& champ, const JsonOrdonne& v) {
  const std::string* t = texte_de(v);
  switch (champ.sorte) {
    case Sorte::MODELE:
      if (t && identifiant_de_modele(*t)) s.*champ.texte = *t;
      return;
    case Sorte::TEXTE:
      // Trimmed before the cut, so that outer blanks do not use up the limit. A text that is too
      // long is shortened, not refused.
      if (t) s.*champ.texte = commun::tronquer_utf8(detail::elague(*t), TEXTE_DU_STYLE_MAX);
      return;
    case Sorte::GENRE:
      // An empty genre is accepted and clears the one in the base, whereas an empty format is
      // refused below.
      if (t && (t->empty() || parmi(GENRES_DE_STYLE, *t))) s.*champ.texte = *t;
      return;
    case Sorte::FORMAT:
      if (t && parmi(FORMATS, *t)) s.*champ.texte = *t;
      return;
    case Sorte::BOOLEEN:
      if (v.is_boolean()) s.*champ.booleen = v.get<bool>();
      return;
    case Sorte::REGLAGE:
      // Null clears the setting, while a number out of bounds or a value of another type keeps the
      // base's.
      if (v.is_null()) {
        s.*champ.reel = std::nullopt;
      } else if (const auto n = detail::nombre(v); n && *n >= champ.min && *n <= champ.max) {
        s.*champ.reel = *n;
      }
      return;
    default:
      break;
  }
  // The fields that may be absent: a JSON null resets them.
  auto& cible = s.*champ.optionnel;
  if (v.is_null()) {
    cible = std::nullopt;
    return;
  }
  // Null is already dealt with, so any other value that is not a string leaves the field as it
  // was.
  if (!t) return;
  switch (champ.sorte) {
    case Sorte::POLICE:
      if (police_valide(std::string_view(*t))) cible = *t;
      return;
    case Sorte::COULEUR:
      if (couleur_valide(std::string_view(*t))) cible = majuscules(*t);
      return;
    case Sorte::VARIANTE:
      // The field's own key goes along with the value, since each variant field has its own set of
      // accepted words.
      if (variante_valide(champ.nom, *t)) cible = *t;
      return;
    case Sorte::CHEMIN:
      // An empty path clears the field just as null does; a path that is not absolute is ignored.
      if (t->empty()) cible = std::nullopt;
      else if (kernel::est_absolu(*t, kernel::dialecte_du_systeme())) cible = *t;
      return;
    case Sorte::DENSITE:
      if (parmi(DENSITES, *t)) cible = *t;
      return;
    default:
      return;
  }
}

}  // namespace

StyleDocument StyleDocument::depuis(const JsonOrdonne& donnees, const StyleDocument& base) {
  StyleDocument s = base;
  // Null or any other value that is not an object gives the base back unchanged.
  if (!donnees.is_object()) return s;
  const auto police = donnees.find("police");
  const auto couleur = donnees.find("couleur");
  // Both old values must be present and match exactly. "Arial" with another colour counts as a
  // choice and is read; when the pair matches, both fields keep what the base holds.
  const bool ancien_defaut = police != donnees.end() && couleur != donnees.end() && police->is_string() &&
                             couleur->is_string() && police->get_ref<const std::string&>() == ANCIENNE_POLICE &&
                             couleur->get_ref<const std::string&>() == ANCIENNE_COULEUR;
  for (const Champ& champ : CHAMPS) {
    if (ancien_defaut && (champ.nom == "police" || champ.nom == "couleur")) continue;
    if (const auto it = donnees.find(champ.nom); it != donnees.end()) lire(s, champ, *it);
  }
  // A given palette replaces the base's as a whole, with no merging entry by entry.
  if (const auto it = donnees.find("styles_d_encadre"); it != donnees.end())
    s.styles_d_encadre = styles_d_encadre_depuis(*it);
  // An object is read without regard to the base's title block, null empties it, and any other
  // type keeps it.
  if (const auto it = donnees.find("cartouche"); it != donnees.end()) {
    if (it->is_object()) s.cartouche = Cartouche::depuis(*it);
    else if (it->is_null()) s.cartouche = Cartouche{};
  }
  return s;
}

StyleDocument StyleDocument::depuis(const JsonOrdonne& donnees) { return depuis(donnees, StyleDocument{}); }

JsonOrdonne StyleDocument::vers_dict() const {
  JsonOrdonne d = JsonOrdonne::object();
  for (const Champ& champ : CHAMPS) {
    const std::string cle(champ.nom);
    switch (champ.sorte) {
      case Sorte::MODELE:
      case Sorte::TEXTE:
      case Sorte::GENRE:
      case Sorte::FORMAT:
        d[cle] = this->*champ.texte;
        break;
      case Sorte::BOOLEEN:
        d[cle] = this->*champ.booleen;
        break;
      case Sorte::REGLAGE:
        // Left out when unset, so reading the result over a base that has this setting keeps the
        // base's value.
        if (const auto& r = this->*champ.reel) d[cle] = *r;
        break;
      case Sorte::DENSITE:
        if (const auto& o = this->*champ.optionnel) d[cle] = *o;
        break;
      // The remaining optional fields are written as null when unset, and `lire` takes that null
      // as a reset, so being unset survives a reading over any base.
      default:
        if (const auto& o = this->*champ.optionnel) d[cle] = *o;
        else d[cle] = nullptr;
        break;
    }
  }
  if (!styles_d_encadre.empty()) {
    JsonOrdonne palette = JsonOrdonne::array();
    for (const auto& style : styles_d_encadre) palette.push_back(style.vers_dict());
    d["styles_d_encadre"] = std::move(palette);
  }
  if (cartouche != Cartouche{}) d["cartouche"] = cartouche.vers_dict();
  return d;
}

// The order runs from general to specific: the common font before the heading font, the main
// colour before the accent token, the density before the exact settings. Moving a step up would
// let the general choice overwrite the specific one.
Theme StyleDocument::appliquer(const Theme& theme) const {
  Theme t = theme;
  if (police) {
    t.police_titres = *police;
    t.police_corps = *police;
  }
  if (police_titres) t.police_titres = *police_titres;
  if (couleur_texte) t.texte = *couleur_texte;
  if (couleur) {
    // A colour too light for text also becomes the accent.
    if (contraste(*couleur, BLANC) < CONTRASTE_AA) t.accent = *couleur;
    t.primaire = *couleur;
  }
  for (const auto& [du_style, du_theme] : VARIANTES_DU_THEME)
    if (const auto& v = this->*du_style) t.*du_theme = *v;
  for (const auto& [du_style, du_theme] : JETONS_DU_THEME)
    if (const auto& v = this->*du_style) t.*du_theme = *v;
  // An unset density compares unequal to both words and, like "standard", changes nothing. The
  // half point is counted from the incoming theme: a body size of 11 gives 10.5 when compact and
  // 11.5 when airy. The column set here replaces the one from the variants above.
  if (densite == "compacte") {
    t.taille_corps = theme.taille_corps - 0.5;
    t.colonne = "large";
    t.interligne = 1.3;
  } else if (densite == "aeree") {
    t.taille_corps = theme.taille_corps + 0.5;
    t.colonne = "centree";
    t.interligne = 1.45;
  }
  // An exact size or line spacing replaces the density's, whose column stays.
  if (taille_corps) t.taille_corps = *taille_corps;
  if (interligne) t.interligne = *interligne;
  if (marge_gauche) t.marge_gauche = *marge_gauche;
  if (marge_droite) t.marge_droite = *marge_droite;
  if (!styles_d_encadre.empty()) t.styles_d_encadre = styles_d_encadre;
  return t.valide();
}

StyleDocument style_selon_le_genre(const StyleDocument& style) {
  StyleDocument s = style;
  const std::string_view g = s.genre;
  // The three groups share no genre. "report" and the empty genre are in none of them, so their
  // style comes back unchanged.
  const bool sans_couverture = g == "note" || g == "sheet" || g == "procedure";
  const bool sans_numeros = g == "brochure" || g == "letter" || g == "contract";
  const bool paysage = g == "slides" || g == "dashboard";
  if (sans_couverture || sans_numeros || paysage) {
    s.page_de_garde = false;
    s.sommaire = false;
  }
  // Notes, sheets and procedures keep the numbering the style asks for.
  if (sans_numeros || paysage) s.numerotation = false;
  if (paysage) s.format = "paysage";
  return s;
}

StyleDocument style_selon_les_pages(const StyleDocument& style, std::size_t pages_de_contenu) {
  StyleDocument s = style;
  if (s.genre != "report") return s;
  // Both tests are strict and only switch things off: 9 pages lose contents and cover, 10 or 11
  // lose the contents alone, 12 keep both as the style set them.
  if (pages_de_contenu < PAGES_POUR_UN_SOMMAIRE) s.sommaire = false;
  if (pages_de_contenu < PAGES_POUR_UNE_COUVERTURE) s.page_de_garde = false;
  return s;
}

}  // namespace orvalin::documents::domain
