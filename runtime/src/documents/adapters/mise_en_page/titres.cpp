/*
 * Composes and draws section headings, the reminder placed under a heading, and the document's
 * title block. For headings, the constructor turns the theme's variant into sizes, indents,
 * margins and a separate number marker, so measuring stays common to the variants and drawing adds
 * their decoration. Both heading classes compose their text when measured, keep the result for
 * that width and draw from it, so envelopper must come before dessiner.
 */
#include "documents/adapters/mise_en_page/titres.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/domain/couleurs.hpp"

namespace orvalin::documents::adapters {

namespace {

constexpr std::string_view INSECABLE = "\u00A0";
constexpr double TOLERANCE_DES_TITRES = 1e-6;
constexpr double EPAISSEUR_DU_FILET_D_ACCENT = 2.2;

// Text made of nothing but blanks gives an empty string, which callers use to detect a missing
// number or reminder.
std::string sans_blancs(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\n\r");
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(" \t\n\r");
  return std::string(texte.substr(debut, fin - debut + 1));
}

// Goes through ICU because a byte-by-byte conversion would miss accented letters: "é" becomes "É".
// The result may be longer than the input, as "ß" becomes "SS".
std::string en_capitales(std::string_view texte) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.toUpper(icu::Locale::getFrench());
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

std::string repete(std::string_view texte, int fois) {
  std::string r;
  for (int i = 0; i < fois; ++i) r += texte;
  return r;
}

}  // namespace

// Members are initialised in declaration order, so texte_brut_ has to be declared before texte_,
// whose initialiser moves the text away. Only level 1 headings follow the theme's variant.
ElementTitre::ElementTitre(std::string numero, std::string texte, StyleDeParagraphe style, int niveau,
                           const domain::Theme& theme)
    : niveau_(niveau),
      texte_brut_(numero + texte),
      variante_(niveau == 1 ? theme.titres : "simple"),
      texte_(std::move(texte)),
      style_(std::move(style)),
      couleur_de_marque_(domain::encre_des_titres(theme)),
      primaire_(domain::couleur_de(theme.primaire)),
      accent_(domain::couleur_de(theme.accent)),
      ligne_(domain::couleur_de(theme.ligne)),
      encre_sur_primaire_(domain::encre_sur(theme)) {
  const std::string n = sans_blancs(numero);
  // The number alone, for the variants that show it apart from the text.
  std::string seul = n;
  // Drops one final full stop: "2." becomes "2" and "1.2." becomes "1.2".
  if (!seul.empty() && seul.back() == '.') seul.pop_back();
  // These two variants are built around the number, so a heading without one falls back to the
  // plain look.
  if ((variante_ == "numero" || variante_ == "pastille") && seul.empty()) variante_ = "simple";

  // Kept apart because a variant may change style_.taille below while other measures still refer
  // to the original size.
  const double s = style_.taille;
  taille_de_marque_ = s;
  // The trailing spaces belong to the marker, so its measured width already includes the gap
  // before the text.
  if (!n.empty()) marque_ = n + repete(INSECABLE, 2);
  if (variante_ == "bandeau") {
    style_.nom = "h1-bandeau";
    style_.couleur = encre_sur_primaire_;
    couleur_de_marque_ = encre_sur_primaire_;
    // Insets the text within the coloured band: at size 20, 12 on either side and 10 above and
    // below.
    style_.retrait_gauche = 0.6 * s;
    retrait_droite_ = 0.6 * s;
    marge_haut_ = 0.5 * s;
    marge_bas_ = 0.5 * s;
    style_.avant += 8.0;
    style_.apres += 8.0;
  } else if (variante_ == "numero") {
    style_.nom = "h1-numero";
    // A tenth of a point, as a size is written.
    taille_de_marque_ = std::round(16.0 * s) / 10.0;
    marque_ = seul + repete(INSECABLE, 3);
    couleur_de_marque_ = domain::couleur_de(domain::lisible_en_grand(theme.accent, theme));
    style_.interligne = 1.6 * s * 1.1;
    abaissement_ = taille_de_marque_ - s;
  } else if (variante_ == "capitales") {
    style_.nom = "h1-capitales";
    texte_ = en_capitales(texte_);
    // The order matters: the marker size and top margin below use the reduced size. From 20 it
    // becomes 17.2, which gives a margin of 18.92.
    style_.taille = 0.86 * s;
    style_.interligne *= 0.95;
    taille_de_marque_ = style_.taille;
    marge_haut_ = 1.1 * style_.taille;
  } else if (variante_ == "barre") {
    style_.nom = "h1-barre";
    style_.retrait_gauche = 0.9 * s;
  } else if (variante_ == "filet") {
    // The rules lie 0.42 s under the text. Kept inside the heading, down to the
    // accent rule's lower edge, they never run into the text that follows.
    marge_bas_ = 0.42 * s + EPAISSEUR_DU_FILET_D_ACCENT / 2.0;
  } else if (variante_ == "pastille") {
    style_.nom = "h1-pastille";
    // At size 20 the square is 31 wide, the text starts at 44 and lines are 30.38 high. The marker
    // is emptied because the number is drawn inside the square instead.
    const double c = 1.55 * s;
    style_.retrait_gauche = c + 0.65 * s;
    style_.interligne = 0.98 * c;
    pastille_ = seul;
    marque_.clear();
  }
}

Taille ElementTitre::envelopper(double largeur, double /*hauteur*/) {
  // Composes again only when there are no lines yet or the width has changed.
  if (compose_.lignes.empty() || std::abs(taille_.largeur - largeur) > TOLERANCE_DES_TITRES) {
    // The marker's width is added to a copy: added to style_, it would pile up at each new width
    // and also shift the marker, which is drawn at the original indent.
    StyleDeParagraphe pose = style_;
    if (!marque_.empty()) {
      const std::string marque = sur_la_face(marque_, style_.face);
      pose.retrait_premiere_ligne += Mesureur{}.largeur(*face_ou_helvetica(style_.face), marque, taille_de_marque_);
    }
    // In a column narrower than the right inset, the width stops at zero instead of going
    // negative.
    compose_ = paragraphe(texte_, pose, std::max(0.0, largeur - retrait_droite_));
    taille_ = {largeur, marge_haut_ + compose_.hauteur() + marge_bas_};
  }
  return taille_;
}

void ElementTitre::dessiner(Canevas& canevas, double x, double y) {
  const double w = taille_.largeur;
  const double h = taille_.hauteur;
  const double s = style_.taille;
  // Painted first, so that the marker and text lie on top of the band.
  if (variante_ == "bandeau") canevas.rectangle({x, y, w, h}, {.fond = primaire_, .trait = {}});

  // y is the bottom edge of the heading, so positions in the text are taken down from the top,
  // past the upper margin.
  const double haut_du_texte = y + h - marge_haut_;
  if (!marque_.empty()) {
    const double base = haut_du_texte - s - abaissement_;
    canevas.texte(x + style_.retrait_gauche + style_.retrait_premiere_ligne, base, sur_la_face(marque_, style_.face),
                  *face_ou_helvetica(style_.face), taille_de_marque_, couleur_de_marque_);
  }
  adapters::dessiner(canevas, compose_, x, haut_du_texte - abaissement_);

  if (variante_ == "capitales") {
    canevas.ligne(x, y + h - 1.5, x + w, y + h - 1.5, ligne_, 0.8);
    // Drawn after the thin rule to cover its left end, and shortened when the heading is narrower
    // than 1.2 cm.
    canevas.ligne(x, y + h - 1.5, x + std::min(w, 1.2 * CM), y + h - 1.5, accent_, 3.0);
  } else if (variante_ == "pastille") {
    // Same factor as in the constructor, whose indent leaves room for this square: change the two
    // together.
    const double c = 1.55 * s;
    // At size 20 the lower edge falls 29.71 under the heading's top, so the 31-high square rises
    // 1.29 above it.
    const double bas = y + h - c + (style_.interligne - c) / 2.0 + 0.08 * s;
    canevas.rectangle({x, bas, c, c}, {.fond = primaire_, .trait = {}});
    canevas.rectangle({x, bas, c, 2.5}, {.fond = accent_, .trait = {}});
    const auto face = face_ou_helvetica(style_.face);
    const std::string numero = sur_la_face(pastille_, style_.face);
    const double l = Mesureur{}.largeur(*face, numero, 0.95 * s);
    // Subtracting half the measured width centres the number across the square, whatever its
    // digits.
    canevas.texte(x + c / 2.0 - l / 2.0, bas + c / 2.0 - 0.33 * s, numero, *face, 0.95 * s, encre_sur_primaire_);
  } else if (variante_ == "barre") {
    canevas.rectangle({x, y - 0.1 * s, 4.0, h - 0.05 * s + 0.1 * s}, {.fond = accent_, .trait = {}});
  } else if (variante_ == "filet") {
    // Comes to half the accent rule's thickness, 1.1 above the bottom, so that the rule, centred
    // on this line, ends exactly at the heading's edge.
    const double filet = y + marge_bas_ - 0.42 * s;
    canevas.ligne(x, filet, x + w, filet, ligne_, 0.6);
    canevas.ligne(x, filet, x + std::min(w, 1.6 * CM), filet, accent_, EPAISSEUR_DU_FILET_D_ACCENT);
  }
}

std::string ElementTitre::designation() const { return "le titre « " + extrait_pour_designer(texte_brut_) + " »"; }

// Returns null for a blank reminder, so the caller has to test the result before adding it to the
// content.
ElementPtr rappel_sous_titre(std::string_view rappel, const FeuilleDeStyles& feuille, const domain::Theme& theme) {
  if (sans_blancs(rappel).empty()) return nullptr;
  StyleDeParagraphe style = feuille["citation"];
  style.apres += 0.6 * theme.taille_corps;
  // Keeps the reminder on the same page as what comes after it.
  style.avec_le_suivant = true;
  return std::make_shared<ElementParagraphe>(std::string(rappel), std::move(style));
}

BlocTitre::BlocTitre(std::string titre, const FeuilleDeStyles& feuille, const domain::Theme& theme)
    : titre_(std::move(titre)),
      style_(feuille["titre_doc"]),
      sobre_(theme.tete == "sobre"),
      accent_(domain::couleur_de(theme.accent)),
      ligne_(domain::couleur_de(theme.ligne)) {}

Taille BlocTitre::envelopper(double largeur, double /*hauteur*/) {
  if (compose_.lignes.empty() || std::abs(taille_.largeur - largeur) > TOLERANCE_DES_TITRES) {
    compose_ = paragraphe(titre_, style_, largeur);
    // The 26 extra units hold the decoration: 12 above the text for the accent bar and 14 below
    // it, where the thin rule lies 2 from the bottom. The plain form needs just 6 of space
    // underneath.
    taille_ = {largeur, compose_.hauteur() + (sobre_ ? 6.0 : 26.0)};
  }
  return taille_;
}

void BlocTitre::dessiner(Canevas& canevas, double x, double y) {
  const double haut = y + taille_.hauteur;
  if (sobre_) {
    adapters::dessiner(canevas, compose_, x, haut);
    return;
  }
  canevas.rectangle({x, haut - 4.0, std::min(taille_.largeur, 1.6 * CM), 4.0}, {.fond = accent_, .trait = {}});
  adapters::dessiner(canevas, compose_, x, haut - 12.0);
  canevas.ligne(x, y + 2.0, x + taille_.largeur, y + 2.0, ligne_, 0.6);
}

std::string BlocTitre::designation() const {
  return "le titre du document « " + extrait_pour_designer(titre_) + " »";
}

}  // namespace orvalin::documents::adapters
