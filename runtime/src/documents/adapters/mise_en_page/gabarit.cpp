/*
 * Paints what surrounds the flowed content of each page: background, running header, footer,
 * first-page band and closing mention. `modeles_de_page` builds the page templates, each pairing a
 * frame with a painter that runs on a page's canvas. What needs the page count is queued in the
 * page's `a_la_fin` list, because the total is not known while pages are still being laid out. The
 * painters place everything from the bottom left corner, in points, with y growing upward, and
 * later drawing covers earlier drawing, so grounds come first. Text is measured with the same face
 * and size it is drawn with, then cut or wrapped to its room.
 */
#include "documents/adapters/mise_en_page/gabarit.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::adapters {

namespace {

// One character but three bytes in UTF-8, so the cutting code below removes it as a character and
// not as a byte.
constexpr std::string_view POINTS = "…";
constexpr double HAUTEUR_DE_LA_BANDE_D_ACCENT = 2.5;
constexpr double BANDE_D_ACCENT_D_UNE = 5.0;
constexpr double SOUS_LA_BANDE_D_UNE = 0.8 * CM;
constexpr double DEPART_D_UNE = 1.2 * CM;
constexpr double BLANC_DU_LOGO_D_UNE = 5.0;
constexpr double SOUS_LE_LOGO_D_UNE = 0.6 * CM;
constexpr double INTERLIGNE_DU_TITRE_D_UNE = 1.12;
constexpr double SOUS_TITRE_SOUS_LA_POSITION = 4.0;
constexpr double PAS_DU_SOUS_TITRE = 15.0;
constexpr double BLANC_DU_LOGO_D_ENTETE = 3.0;
constexpr double LOGO_SOUS_LA_LIGNE_D_ENTETE = 0.12 * CM;
constexpr double APRES_LE_LOGO_D_ENTETE = 0.4 * CM;
constexpr double ESPACEMENT_DISCRET = 0.9;
// Share of the text size by which a baseline sits under the middle of the banner, so that the
// letters, which rise from their baseline, look centred in it.
constexpr double REMONTEE_DU_BANDEAU = 0.35;
constexpr double FILET_SOUS_L_ENTETE = 0.22 * CM;
constexpr double EPAISSEUR_DES_FILETS = 0.6;
constexpr double RESERVE_DU_NUMERO = 18.0;
constexpr double BLANC_DU_PIED = 8.0;
// Total for both sides: the number is centred in its box, which leaves 7 pt to its left and 7 pt
// to its right.
constexpr double MARGE_DE_LA_BOITE_DU_NUMERO = 14.0;
constexpr double HAUTEUR_DE_LA_BOITE_DU_NUMERO = TAILLE_D_ENTETE + 9.0;
constexpr double BOITE_DU_NUMERO_SOUS_LA_LIGNE = 5.0;
constexpr double SOUS_LE_PIED = 0.35 * CM;
// Total for both sides as well: the mention is centred, so its lines stay at least 2 cm from each
// page edge.
constexpr double MENTION_EN_RETRAIT = 4.0 * CM;

// The face of that name, kept by each thread once looked up.
const FaceChargee& face_de(std::string_view nom) {
  // One map per thread, so lookups take no lock. Inserting into a `std::map` does not move its
  // entries and nothing is erased here, so a returned reference stays valid until the thread ends.
  // `std::less<>` lets a `string_view` be looked up without building a string.
  static thread_local std::map<std::string, std::shared_ptr<const FaceChargee>, std::less<>> faces;
  auto it = faces.find(nom);
  if (it == faces.end()) it = faces.emplace(std::string(nom), face_ou_helvetica(nom)).first;
  return *it->second;
}

double largeur_de(std::string_view texte, std::string_view face, double taille) {
  // Built once, on the first call, and then shared by all threads through its const interface.
  static const Mesureur mesureur;
  return mesureur.largeur(face_de(face), texte, taille);
}

// The text without its last character.
void oter_le_dernier(std::string& texte) {
  // Works backwards over UTF-8: continuation bytes (10xxxxxx) are popped until the lead byte has
  // gone too. For "é", stored as C3 A9, A9 is popped and the loop goes on, then C3 is popped and
  // it stops. An empty text is left as it is.
  while (!texte.empty()) {
    const auto octet = static_cast<unsigned char>(texte.back());
    texte.pop_back();
    if ((octet & 0xC0) != 0x80) break;
  }
}

void oter_les_espaces_finaux(std::string& texte) {
  while (!texte.empty() && texte.back() == ' ') texte.pop_back();
}

std::string en_capitales(std::string_view texte) {
  std::string r;
  // Full Unicode case mapping, so accented letters are raised too ("é" gives "É"). The result can
  // be longer than the input, as "ß" becomes "SS", so the text must be measured after this step
  // and not before.
  icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())))
      .toUpper(icu::Locale::getFrench())
      .toUTF8String(r);
  return r;
}

std::string texte_du_numero(int numero) { return std::to_string(numero); }

// The page label of the deliverable language ("Page 3").
std::string etiquette_de_page(int numero) {
  return langues::remplir(domain::textes_en_cours().page, {{"numero", texte_du_numero(numero)}});
}

// The characters (code points) of a UTF-8 text, one by one.
std::vector<std::string_view> un_a_un(std::string_view texte) {
  // The pieces are views into `texte`, so they must not outlive its storage.
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < texte.size()) {
    // Starting one byte past `i` makes each piece at least one byte long, so the loop advances
    // even on a stray continuation byte.
    std::size_t j = i + 1;
    while (j < texte.size() && (static_cast<unsigned char>(texte[j]) & 0xC0) == 0x80) ++j;
    r.push_back(texte.substr(i, j - i));
    i = j;
  }
  return r;
}

// The text drawn character by character, `espacement` points after each (the
// canvas has no letter spacing of its own; pairs are not kerned then, and the
// width is measured the same way).
void texte_espace(Canevas& canevas, double x, double y, std::string_view texte, std::string_view face,
                  double taille, const Couleur& couleur, double espacement) {
  // Without spacing the text goes out in a single call, which keeps its kerning. `largeur_espacee`
  // makes the same split, and the two must change together or fitted headers would no longer match
  // what is drawn.
  if (espacement == 0.0) {
    canevas.texte(x, y, texte, face_de(face), taille, couleur);
    return;
  }
  // The value returned by the canvas is used as the advance of the character just drawn.
  for (const auto c : un_a_un(texte)) x += canevas.texte(x, y, c, face_de(face), taille, couleur) + espacement;
}

// The width of the text as `texte_espace` draws it.
double largeur_espacee(std::string_view texte, std::string_view face, double taille, double espacement) {
  if (espacement == 0.0) return largeur_de(texte, face, taille);
  double r = 0.0;
  // The spacing is counted after the last character too, as in the drawing: three characters at
  // 0.9 pt add 2.7 pt, not 1.8 pt.
  for (const auto c : un_a_un(texte)) r += largeur_de(c, face, taille) + espacement;
  return r;
}

Couleur couleur(std::string_view texte) { return domain::couleur_de(texte); }

void fond_plein(Canevas& canevas, const domain::StyleDocument& style) {
  // Without a background colour nothing is painted and the page keeps its bare ground. Callers run
  // this first, since the rectangle covers the whole page.
  if (style.couleur_de_fond)
    canevas.rectangle({0.0, 0.0, canevas.largeur(), canevas.hauteur()},
                      Peinture{.fond = couleur(*style.couleur_de_fond), .trait = std::nullopt});
}

void attacher_la_mention(PageEnCours& page, ReglagesDeMention reglages) {
  // The settings are moved into the callback because it runs after the caller has returned. They
  // therefore hold the texts of the language in force when the page was started, not when it is
  // finished.
  page.a_la_fin.push_back([reglages = std::move(reglages)](Canevas& canevas, int numero, int total) {
    dessiner_la_mention(canevas, numero, total, reglages);
  });
}

}  // namespace

// --- Fitting --------------------------------------------------------------------

std::string tronque(std::string_view texte, std::string_view face, double taille, double largeur) {
  // A text that fits comes back unchanged, with no ellipsis. Otherwise characters go one at a time
  // until the rest plus the ellipsis fits, and the spaces left at the cut are dropped, so a cut
  // after "Rapport " gives "Rapport…". If not even one character fits, the result is the ellipsis
  // alone, even when that is wider than the room.
  if (largeur_de(texte, face, taille) <= largeur) return std::string(texte);
  std::string r(texte);
  while (!r.empty() && largeur_de(r + std::string(POINTS), face, taille) > largeur) oter_le_dernier(r);
  oter_les_espaces_finaux(r);
  return r + std::string(POINTS);
}

std::string entete_ajustee(std::string_view texte, std::string_view face, double taille, double espacement,
                           double largeur) {
  // Each pass drops two characters and adds the ellipsis. The first pass removes two letters, and
  // later ones remove the previous ellipsis and one letter: "Le plan" gives "Le pl…", then "Le
  // p…", then "Le…", the space being stripped. The test against the lone ellipsis ends the loop:
  // in a room too narrow for it, it would otherwise be removed and put back forever.
  std::string r(texte);
  while (!r.empty() && r != POINTS && largeur_espacee(r, face, taille, espacement) > largeur) {
    oter_le_dernier(r);
    oter_le_dernier(r);
    oter_les_espaces_finaux(r);
    r += POINTS;
  }
  return r;
}

// --- Frames ---------------------------------------------------------------------

Cadre cadre_corps(const domain::Theme& theme) {
  return Cadre{.nom = "corps",
               .x = marges(theme).first,
               .y = marge_bas(),
               .largeur = largeur_utile(theme),
               .hauteur = hauteur_utile()};
}

Cadre cadre_une(const domain::Theme& theme) {
  Cadre cadre = cadre_corps(theme);
  cadre.nom = "une";
  // The bottom stays that of the body frame and only the top comes down, under the coloured band
  // and a 0.8 cm gap. The accent strip is drawn inside that gap, so thickening it eats into the
  // space above the text.
  cadre.hauteur = hauteur_de_page() - PAGE_D_UNE - SOUS_LA_BANDE_D_UNE - marge_bas();
  return cadre;
}

// --- Mention ----------------------------------------------------------------------

ReglagesDeMention reglages_de_mention(const domain::Theme& theme, bool contenu) {
  ReglagesDeMention r;
  r.face = polices_de(theme.police_corps).italique;
  r.couleur = couleur(theme.discret);
  // `contenu` is false for the cover template, which does not draw the page border, so the mention
  // keeps its ordinary height there whatever the theme's background.
  r.bas = contenu && theme.fond_de_page == "liseré" ? BAS_DE_MENTION_SOUS_LISERE : BAS_DE_MENTION;
  // The highest baseline wanted for the mention's first line, kept 0.35 cm under the footer's line
  // so that the two do not touch.
  r.plafond = place_du_pied() - SOUS_LE_PIED;
  const auto& textes = domain::textes_en_cours();
  r.courte = textes.mention_ia_courte;
  r.complete = textes.mention_ia;
  return r;
}

std::vector<double> lignes_de_mention(int lignes, const ReglagesDeMention& reglages) {
  if (lignes <= 0) return {};
  // The last line sits at `bas`, or lower when the lines above it would climb past `plafond`. The
  // minimum is applied last and so wins: with too many lines the block stops sinking and grows
  // upward instead, past the ceiling if it must.
  const double derniere =
      std::max(BAS_DE_MENTION_MIN, std::min(reglages.bas, reglages.plafond - (lignes - 1) * TAILLE_DE_MENTION *
                                                                                 INTERLIGNE_DE_MENTION));
  std::vector<double> r;
  // Baselines come out from top to bottom, so entry i belongs to wrapped line i. For three lines
  // they are `derniere` plus two steps, plus one step, then `derniere` itself.
  for (int i = lignes - 1; i >= 0; --i) r.push_back(derniere + i * PAS_DE_MENTION);
  return r;
}

void dessiner_la_mention(Canevas& canevas, int numero, int total, const ReglagesDeMention& reglages) {
  const std::string* texte = nullptr;
  // The last page is tested first, so a one-page document carries the complete text and not the
  // short one. In a three-page document, page 1 has the short text, page 2 none and page 3 the
  // complete one.
  if (numero == total)
    texte = &reglages.complete;
  else if (numero == 1)
    texte = &reglages.courte;
  if (texte == nullptr || texte->empty()) return;
  // The face substitution comes before the wrapping, so that the widths measured are those of the
  // characters really drawn.
  const auto lignes = decoupe(sur_la_face(*texte, reglages.face), reglages.face, TAILLE_DE_MENTION,
                                         canevas.largeur() - MENTION_EN_RETRAIT);
  const auto hauteurs = lignes_de_mention(static_cast<int>(lignes.size()), reglages);
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    const double x = (canevas.largeur() - largeur_de(lignes[i], reglages.face, TAILLE_DE_MENTION)) / 2.0;
    canevas.texte(x, hauteurs[i], lignes[i], face_de(reglages.face), TAILLE_DE_MENTION, reglages.couleur);
  }
}

// --- Footer -----------------------------------------------------------------------

void dessiner_le_pied(Canevas& canevas, int numero, int total, const domain::StyleDocument& style,
                      const domain::Theme& theme) {
  const Polices corps = polices_de(theme.police_corps);
  const std::string titres = titres_de(theme).titres;
  const auto [gauche, droite] = marges(theme);
  const double bord_droit = canevas.largeur() - droite;
  const double utile = canevas.largeur() - gauche - droite;
  const double ligne = place_du_pied();
  const Couleur discret = couleur(theme.discret);

  if (!style.pied.empty()) {
    // The room for the number is measured on the last page's label rather than on the current one,
    // so the footer text is cut at the same place on each page of the document.
    const std::string plus_large = etiquette_de_page(total) + " / " + texte_du_numero(total);
    const double reserve = largeur_de(plus_large, titres, TAILLE_D_ENTETE) + RESERVE_DU_NUMERO;
    // With the number centred, the text on its left has half the width less half the number's
    // reserve. For 480 pt usable and 80 pt reserved, that is 240 - 40 - 8 = 192 pt. With the
    // number on the right it has 480 - 80 - 8 = 392 pt.
    const double place = theme.habillage == "discret" ? utile / 2.0 - reserve / 2.0 - BLANC_DU_PIED
                                                      : utile - reserve - BLANC_DU_PIED;
    const std::string texte = tronque(sur_la_face(style.pied, corps.normale), corps.normale, TAILLE_D_ENTETE, place);
    canevas.texte(gauche, ligne, texte, face_de(corps.normale), TAILLE_D_ENTETE, discret);
  }

  // The page number is drawn even when the style has no footer text.
  const std::string sur_total = texte_du_numero(numero) + " / " + texte_du_numero(total);
  if (theme.habillage == "bandeau") {
    const double largeur = largeur_de(sur_total, titres, TAILLE_D_ENTETE);
    // The box ends exactly on the right margin and grows leftward with the number. Its bottom is 5
    // pt under the baseline that the footer text also uses, so both stay on one line.
    const Rectangle boite{bord_droit - largeur - MARGE_DE_LA_BOITE_DU_NUMERO, ligne - BOITE_DU_NUMERO_SOUS_LA_LIGNE,
                          largeur + MARGE_DE_LA_BOITE_DU_NUMERO, HAUTEUR_DE_LA_BOITE_DU_NUMERO};
    canevas.rectangle(boite, Peinture{.fond = couleur(theme.primaire), .trait = std::nullopt});
    canevas.texte(boite.x + (boite.largeur - largeur) / 2.0, ligne, sur_total, face_de(titres), TAILLE_D_ENTETE,
                  couleur(theme.encre_sur_primaire()));
  } else if (theme.habillage == "discret") {
    const double largeur = largeur_de(sur_total, titres, TAILLE_D_ENTETE);
    canevas.texte(gauche + (utile - largeur) / 2.0, ligne, sur_total, face_de(titres), TAILLE_D_ENTETE,
                  couleur(theme.encre_des_titres()));
  } else {
    // Laid out from right to left, since the two parts use different faces: the total is set
    // against the right margin, then the page label ends where the total begins.
    const std::string fin = " / " + texte_du_numero(total);
    const double x_fin = bord_droit - largeur_de(fin, corps.normale, TAILLE_D_ENTETE);
    canevas.texte(x_fin, ligne, fin, face_de(corps.normale), TAILLE_D_ENTETE, discret);
    const std::string etiquette = sur_la_face(etiquette_de_page(numero), titres);
    canevas.texte(x_fin - largeur_de(etiquette, titres, TAILLE_D_ENTETE), ligne, etiquette, face_de(titres),
                  TAILLE_D_ENTETE, couleur(theme.encre_des_titres()));
  }
}

// --- Running header ---------------------------------------------------------------

void dessiner_l_entete(Canevas& canevas, const domain::Composition& composition, const domain::StyleDocument& style,
                       const domain::Theme& theme, const std::optional<LogoALaTaille>& logo) {
  const std::string face = polices_de(theme.police_corps).normale;
  const bool discret = theme.habillage == "discret";
  const bool bandeau = theme.habillage == "bandeau";
  // Must be the same value for the fitting and the drawing of the header text, or it could run
  // past its room.
  const double espacement = discret ? ESPACEMENT_DISCRET : 0.0;
  std::string texte = style.entete.empty() ? composition.titre : style.entete;
  // Done before the fitting, as capitals are usually wider than small letters.
  if (discret) texte = en_capitales(texte);
  // The text keeps clear of the logo: it is cut to the room beside it.
  const double place = largeur_utile(theme) - (logo ? logo->largeur + APRES_LE_LOGO_D_ENTETE : 0.0);
  texte = sur_la_face(entete_ajustee(texte, face, TAILLE_D_ENTETE, espacement, place), face);

  const double w = canevas.largeur();
  const double h = canevas.hauteur();
  const auto [gauche, droite] = marges(theme);
  const double ligne = h - place_de_l_entete();
  const double milieu_du_bandeau = h - HAUTEUR_DU_BANDEAU / 2.0;
  // The banner comes before the logo and the text because they are drawn on top of it.
  if (bandeau) {
    canevas.rectangle({0.0, h - HAUTEUR_DU_BANDEAU, w, HAUTEUR_DU_BANDEAU},
                      Peinture{.fond = couleur(theme.primaire), .trait = std::nullopt});
    canevas.rectangle({0.0, h - HAUTEUR_DU_BANDEAU - HAUTEUR_DE_LA_BANDE_D_ACCENT, w, HAUTEUR_DE_LA_BANDE_D_ACCENT},
                      Peinture{.fond = couleur(theme.accent), .trait = std::nullopt});
  }

  double x = gauche;
  if (logo) {
    // In the banner the logo is centred on the banner's middle. Elsewhere its bottom is 0.12 cm
    // under the text's baseline and it rises from there.
    const double bas = bandeau ? milieu_du_bandeau - logo->hauteur / 2.0 : ligne - LOGO_SOUS_LA_LIGNE_D_ENTETE;
    const Rectangle cadre{gauche, bas, logo->largeur, logo->hauteur};
    // A white plate, 3 pt larger than the logo on each side, separates it from the banner's
    // colour. The other headers have no coloured ground behind the logo and do without.
    if (bandeau)
      canevas.rectangle({cadre.x - BLANC_DU_LOGO_D_ENTETE, cadre.y - BLANC_DU_LOGO_D_ENTETE,
                         cadre.largeur + 2 * BLANC_DU_LOGO_D_ENTETE, cadre.hauteur + 2 * BLANC_DU_LOGO_D_ENTETE},
                        Peinture{.fond = couleur(domain::BLANC), .trait = std::nullopt});
    dessiner_le_logo(canevas, *logo, cadre.x, cadre.y);
    // The plain header sets its text against the right margin and does not use `x`, so only the
    // two left-aligned headers step past the logo.
    if (bandeau || discret) x += logo->largeur + APRES_LE_LOGO_D_ENTETE;
  }

  if (bandeau) {
    canevas.texte(x, milieu_du_bandeau - REMONTEE_DU_BANDEAU * TAILLE_D_ENTETE, texte, face_de(face), TAILLE_D_ENTETE,
                  couleur(theme.encre_sur_primaire()));
  } else if (discret) {
    texte_espace(canevas, x, ligne, texte, face, TAILLE_D_ENTETE, couleur(theme.encre_des_titres()), espacement);
  } else {
    // The start is the right margin less the measured width, so the text must already be in its
    // final, fitted form.
    canevas.texte(w - droite - largeur_de(texte, face, TAILLE_D_ENTETE), ligne, texte, face_de(face), TAILLE_D_ENTETE,
                  couleur(theme.discret));
    canevas.ligne(gauche, ligne - FILET_SOUS_L_ENTETE, w - droite, ligne - FILET_SOUS_L_ENTETE, couleur(theme.ligne),
                  EPAISSEUR_DES_FILETS);
  }
}

// --- Backgrounds ------------------------------------------------------------------

void dessiner_le_fond(Canevas& canevas, const domain::StyleDocument& style, const domain::Theme& theme) {
  // The plain ground goes first, or it would cover the band or border. A `fond_de_page` value
  // other than the three tested below leaves the page with this ground alone.
  fond_plein(canevas, style);
  const double w = canevas.largeur();
  const double h = canevas.hauteur();
  const Couleur primaire = couleur(theme.primaire);
  if (theme.fond_de_page == "bande") {
    canevas.rectangle({0.0, 0.0, BANDE, h}, Peinture{.fond = primaire, .trait = std::nullopt});
  } else if (theme.fond_de_page == "haut") {
    canevas.rectangle({0.0, h - BANDE, w, BANDE}, Peinture{.fond = primaire, .trait = std::nullopt});
  } else if (theme.fond_de_page == "liseré") {
    // An outline without a fill, so the ground stays visible. It is inset by `LISERE` on each of
    // the four sides, hence twice that value off the width and the height.
    canevas.rectangle({LISERE, LISERE, w - 2 * LISERE, h - 2 * LISERE},
                      Peinture{.fond = std::nullopt, .trait = primaire, .epaisseur = EPAISSEUR_DES_FILETS});
  }
}

// --- Brochure first page ----------------------------------------------------------

void dessiner_la_une(Canevas& canevas, const domain::Composition& composition, const domain::StyleDocument& style,
                     const domain::Theme& theme, const std::optional<LogoALaTaille>& logo) {
  fond_plein(canevas, style);
  const double w = canevas.largeur();
  const double h = canevas.hauteur();
  canevas.rectangle({0.0, h - PAGE_D_UNE, w, PAGE_D_UNE}, Peinture{.fond = couleur(theme.primaire), .trait = std::nullopt});
  canevas.rectangle({0.0, h - PAGE_D_UNE - BANDE_D_ACCENT_D_UNE, w, BANDE_D_ACCENT_D_UNE},
                    Peinture{.fond = couleur(theme.accent), .trait = std::nullopt});

  const double x = marges(theme).first;
  // `y` is a cursor that moves down the band: logo, then title, then subtitle. Without a logo the
  // title takes the logo's place at the top.
  double y = h - DEPART_D_UNE;
  if (logo) {
    const Rectangle cadre{x, y - logo->hauteur, logo->largeur, logo->hauteur};
    canevas.rectangle({cadre.x - BLANC_DU_LOGO_D_UNE, cadre.y - BLANC_DU_LOGO_D_UNE,
                       cadre.largeur + 2 * BLANC_DU_LOGO_D_UNE, cadre.hauteur + 2 * BLANC_DU_LOGO_D_UNE},
                      Peinture{.fond = couleur(domain::BLANC), .trait = std::nullopt});
    dessiner_le_logo(canevas, *logo, cadre.x, cadre.y);
    y -= logo->hauteur + SOUS_LE_LOGO_D_UNE;
  }

  const Couleur encre = couleur(theme.encre_sur_primaire());
  const double largeur = largeur_utile(theme);
  const std::string face_du_titre = titres_de(theme).titres;
  const std::string titre = sur_la_face(composition.titre, face_du_titre);
  double taille = TAILLE_DU_TITRE_D_UNE;
  auto lignes = decoupe(titre, face_du_titre, taille, largeur);
  // The title shrinks by 2 pt at a time and is wrapped again at each size, since a smaller size
  // changes the line breaks. It stops as soon as two lines are enough, or once the size has come
  // down to the minimum.
  while (lignes.size() > 2 && taille > TAILLE_DU_TITRE_D_UNE_MIN) {
    taille -= 2.0;
    lignes = decoupe(titre, face_du_titre, taille, largeur);
  }
  // Lines beyond the limit are dropped without an ellipsis.
  if (lignes.size() > static_cast<std::size_t>(LIGNES_DU_TITRE_D_UNE)) lignes.resize(LIGNES_DU_TITRE_D_UNE);
  // A baseline is where the letters stand, so the first one goes a full text size under the cursor
  // to keep the letters below it.
  double ligne = y - taille;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i > 0) ligne -= INTERLIGNE_DU_TITRE_D_UNE * taille;
    canevas.texte(x, ligne, lignes[i], face_de(face_du_titre), taille, encre);
  }
  // The subtitle starts from the title's last baseline. With an empty title the cursor stays where
  // the logo left it, and no blank line is reserved.
  if (!lignes.empty()) y = ligne;

  if (!style.sous_titre.empty()) {
    // From the title's last baseline, each line steps down and sits 4 pt under its step.
    const std::string face = polices_de(theme.police_corps).normale;
    auto sous_titre =
        decoupe(sur_la_face(style.sous_titre, face), face, TAILLE_DU_SOUS_TITRE_D_UNE, largeur);
    if (sous_titre.size() > static_cast<std::size_t>(LIGNES_DU_SOUS_TITRE_D_UNE))
      sous_titre.resize(LIGNES_DU_SOUS_TITRE_D_UNE);
    for (const auto& l : sous_titre) {
      // The first subtitle line lands 15 + 4 = 19 pt under the title's last baseline and the
      // second 34 pt under it: the 4 pt offset is not added up from line to line.
      y -= PAS_DU_SOUS_TITRE;
      canevas.texte(x, y - SOUS_TITRE_SOUS_LA_POSITION, l, face_de(face), TAILLE_DU_SOUS_TITRE_D_UNE, encre);
    }
  }
}

// --- Page templates ---------------------------------------------------------------

std::vector<ModeleDePage> modeles_de_page(const domain::Composition& composition, const domain::StyleDocument& style,
                                          const domain::Theme& theme, DessinDeGarde garde) {
  // The painters run after this function has returned, so they need their own copies of the
  // document, style and theme. They hold them through a shared pointer to const: copying a painter
  // or queuing a callback then shares one set of data instead of duplicating it.
  struct Partage {
    domain::Composition composition;
    domain::StyleDocument style;
    domain::Theme theme;
    std::optional<LogoALaTaille> logo;  // fitted to the template's box
  };
  std::vector<ModeleDePage> modeles;
  // A cover page wins over the brochure's first page: a brochure that asks for a cover gets no
  // "une" template. The opening template, if there is one, comes before "contenu" in the list.
  if (style.page_de_garde) {
    auto p = std::make_shared<const Partage>(Partage{composition, style, theme, std::nullopt});
    modeles.push_back({"garde", cadre_corps(theme), [p, garde = std::move(garde)](Canevas& c, PageEnCours& page) {
                         fond_plein(c, p->style);
                         // Without a cover painter the page still gets its ground and its mention.
                         if (garde) garde(c, page, p->composition, p->style, p->theme);
                         attacher_la_mention(page, reglages_de_mention(p->theme, false));
                       }});
  } else if (style.genre == "brochure") {
    // The logo is fitted once, when the template is built, and not for each page. The first page
    // and the running header use different boxes, so each template keeps its own fitted logo.
    auto p = std::make_shared<const Partage>(
        Partage{composition, style, theme, logo_a_la_taille(style.logo, LOGO_D_UNE_LARGEUR, LOGO_D_UNE_HAUTEUR)});
    modeles.push_back({"une", cadre_une(theme), [p](Canevas& c, PageEnCours& page) {
                         dessiner_la_une(c, p->composition, p->style, p->theme, p->logo);
                         attacher_la_mention(page, reglages_de_mention(p->theme, true));
                       }});
  }
  // A letter has no running header, so its logo is not fitted here either. It keeps the
  // background, the footer and the mention.
  const bool entete = style.genre != "letter";
  auto p = std::make_shared<const Partage>(
      Partage{composition, style, theme,
              entete ? logo_a_la_taille(style.logo, LARGEUR_DU_LOGO_D_ENTETE, LOGO_D_ENTETE) : std::nullopt});
  modeles.push_back({"contenu", cadre_corps(theme), [p, entete](Canevas& c, PageEnCours& page) {
                       dessiner_le_fond(c, p->style, p->theme);
                       if (entete) dessiner_l_entete(c, p->composition, p->style, p->theme, p->logo);
                       // Capturing `p` by value keeps the shared data alive until the footer is
                       // drawn, even if the templates themselves are gone by then.
                       page.a_la_fin.push_back([p](Canevas& canevas, int numero, int total) {
                         dessiner_le_pied(canevas, numero, total, p->style, p->theme);
                       });
                       attacher_la_mention(page, reglages_de_mention(p->theme, true));
                     }});
  return modeles;
}

// --- Before the render ------------------------------------------------------------

void avertir_avant_le_rendu(const domain::Composition& composition, const domain::StyleDocument& style,
                            langues::Langue langue) {
  // A date that is missing or cannot be read is replaced by the current day, taken in UTC, which
  // near midnight can differ from the local day.
  const auto reference = domain::date_lue(style.date).value_or(
      std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())});
  const auto journal = commun::journal("orvalin.documents");
  // One warning for each phrase found. These are only logged: nothing is returned and the render
  // is not stopped.
  for (const auto& phrase : domain::dates_posterieures(composition, reference))
    journal->warn("fait daté après la date du document : « {} »", phrase);
  if (langue != langues::Langue::FR) (void)langues::non_verifie(langue);
}

}  // namespace orvalin::documents::adapters
