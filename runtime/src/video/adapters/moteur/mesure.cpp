// Measuring the text-like layers and the readable-colour rules.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters {
namespace {


// Measures texts, lists, figures, calls to action and charts at a given width and size factor, and
// returns either an Element with its size or nothing when the content does not fit, so that a
// caller can try another factor. Text is cut into lines, sized from the font alone, then drawn
// unless `esquisse` is set; a sketch and its drawing must therefore agree on size. Colours are
// chosen on the way by contrast with the plain background when there is one. Highlighting comes
// last for a text, because it needs the lines, font and word places already settled.
Alignement alignement_de(const std::string& aligne) {
  return aligne == "left" ? Alignement::gauche : Alignement::centre;
}

// A unit or contact made of blanks alone counts as absent.
bool vide_ou_blanc(std::string_view texte) { return domain::sans_blancs_autour(texte).empty(); }

// The theme's faces: titles and numbers fall back on the body face.
const std::string& face_des_titres(const domain::Theme& t) { return t.title_font ? *t.title_font : t.font; }
// Returns a reference into the theme, valid as long as the theme itself.
const std::string& face_des_nombres(const domain::Theme& t) { return t.number_font ? *t.number_font : t.font; }

// The size of `lutin_texte`'s sprite for those lines, without drawing it:
// a sketch must take the room its drawing will.
std::pair<int, int> taille_du_lutin(const Lignes& lignes, const Fonte& fonte, double echelle,
                                    const OptionsDuLutin& options = {}) {
  const double s = fonte.taille();
  int plus_large = 0;
  for (const auto& l : lignes) plus_large = std::max(plus_large, entier(fonte.avance(adapter(l, fonte))));
  const int retrait = !options.puce ? 0 : options.coche ? entier(1.25 * s) : entier(0.9 * s);
  const int marge = entier(10 * echelle);
  const int barre = options.barre ? entier(0.4 * s) : 0;
  return {std::max(plus_large, 1) + retrait + 2 * marge,
          entier(1.25 * s) * static_cast<int>(lignes.size()) + 2 * marge + barre};
}

// One ordinary space stands for each line break, so `mots_entre_espaces` sees a break as a word
// boundary, and the pieces follow one another across the lines.
std::string joindre_les_lignes(const Lignes& lignes) {
  std::string t;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i > 0) t += ' ';
    t += lignes[i];
  }
  return t;
}

// Byte spans [debut, fin) of a text's pieces.
using Etendue = std::pair<std::size_t, std::size_t>;

// The runs between Unicode white space: the words `mots_surlignes` counts.
std::vector<Etendue> mots_entre_blancs(std::string_view t) {
  // With a no-break space between "10" and "%", "10 % off" gives [0, 2), [4, 5) and [6, 9): that
  // space takes two bytes and separates words here. `mots_entre_espaces` gives [0, 5) and [6, 9)
  // for the same text.
  std::vector<Etendue> mots;
  std::optional<std::size_t> debut;
  const auto n = static_cast<int32_t>(t.size());
  for (int32_t i = 0; i < n;) {
    const int32_t ici = i;
    UChar32 c = 0;
    // Moves `i` past the whole character, hence the copy in `ici`, which is where a word ends.
    // Ill-formed bytes give a negative `c` and count as part of a word.
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), i, n, c);
    const bool blanc = c >= 0 && u_isUWhiteSpace(c);
    if (blanc && debut) {
      mots.emplace_back(*debut, static_cast<std::size_t>(ici));
      debut.reset();
    } else if (!blanc && !debut) {
      debut = static_cast<std::size_t>(ici);
    }
  }
  // The last word has no white space after it to close it.
  if (debut) mots.emplace_back(*debut, t.size());
  return mots;
}

// The pieces between ordinary spaces, empty ones included: the words of the
// word places.
std::vector<Etendue> mots_entre_espaces(std::string_view t) {
  // "a", two spaces and "b" give [0, 1), [2, 2) and [3, 4). An empty text gives one empty piece,
  // so the result is never empty.
  std::vector<Etendue> mots;
  std::size_t debut = 0;
  while (true) {
    const auto fin = t.find(' ', debut);
    if (fin == std::string_view::npos) {
      mots.emplace_back(debut, t.size());
      return mots;
    }
    mots.emplace_back(debut, fin);
    debut = fin + 1;
  }
}

}  // namespace

// --- Tables -----------------------------------------------------------------------

const RoleDeTexte& role_de_texte(std::string_view role) {
  for (const auto& r : ROLES)
    if (r.role == role) return r;
  // An unknown role takes the third entry, so reordering the table changes this fallback. The
  // reference points into the table.
  return ROLES[2];
}

double contraste_min(std::string_view role) {
  for (const auto& c : CONTRASTE_MIN)
    if (c.role == role) return c.minimum;
  // A role missing from the table is still held to 4.5; `a_un_contraste_min` tells whether the
  // figure comes from the table.
  return 4.5;
}

bool a_un_contraste_min(std::string_view role) {
  return std::any_of(CONTRASTE_MIN.begin(), CONTRASTE_MIN.end(), [&](const auto& c) { return c.role == role; });
}

// A multiplier of the base figure size: the fewer the columns, the larger the figure. Zero columns
// count as one.
double chiffre_par_colonnes(int colonnes) { return colonnes <= 1 ? 1.8 : colonnes == 2 ? 1.3 : 1.0; }

// Unlike the factor for figures, this is a size in itself, still to be multiplied by the scale and
// the size factor.
int libelle_par_colonnes(int colonnes) { return colonnes <= 1 ? 48 : colonnes == 2 ? 42 : LIBELLE; }

// Used when the layer names no entrance; roles other than these two, unknown ones included, slide
// up.
std::string entree_par_role(std::string_view role) {
  if (role == "title") return "spring";
  if (role == "caption") return "fade";
  return "slide_up";
}

// The highlight's words and the places are matched by their byte spans in the
// joined lines, never by their rank: the two counts differ as soon as a
// no-break space joins two words.
std::vector<bool> places_surlignees(std::string_view lignes_jointes, std::string_view texte_du_calque,
                                    std::string_view mots, std::size_t nombre_de_places) {
  std::vector<bool> surlignee(nombre_de_places, false);
  if (nombre_de_places == 0) return surlignee;
  // `r` is a range of ranks among the words of `mots_entre_blancs`, its end excluded. In the "10 %
  // off" of that function's example, highlighting "%" gives rank 1 with bytes [4, 5), which
  // overlap the piece [0, 5): the whole of "10 %" is lit.
  if (const auto r = domain::mots_surlignes(lignes_jointes, mots)) {
    const auto cherches = mots_entre_blancs(lignes_jointes);
    const auto places = mots_entre_espaces(lignes_jointes);
    // Spans exclude their end, so two that merely touch do not overlap, and an empty piece between
    // two spaces is not lit. The bound on `nombre_de_places` keeps writes inside the vector if the
    // layout has fewer places than the text has pieces.
    for (std::size_t k = 0; k < places.size() && k < nombre_de_places; ++k)
      for (std::size_t m = r->first; m < r->second && m < cherches.size(); ++m)
        if (cherches[m].first < places[k].second && places[k].first < cherches[m].second) surlignee[k] = true;
    return surlignee;
  }
  // Found only in the layer's own text (a kicker, whose lines are its text
  // letter-spaced): its words are the places, one for one.
  if (const auto r = domain::mots_surlignes(texte_du_calque, mots))
    for (std::size_t k = r->first; k < r->second && k < nombre_de_places; ++k) surlignee[k] = true;
  return surlignee;
}

// --- Readable colours ----------------------------------------------------------------

Rgb Moteur::lisible(Rgb couleur, const std::string& role) const {
  // Without a plain background there is nothing to compare with, and the colour is kept as it is.
  if (!fond_uni) return couleur;
  if (domain::contraste(couleur, *fond_uni) >= contraste_min(role)) return couleur;
  // The replacement is the better of white and `encre`; it is not itself checked against the
  // role's minimum.
  return plus_lisible(*fond_uni);
}

Rgb Moteur::plus_lisible(Rgb fond) const {
  // White wins a tie.
  return domain::contraste(BLANC, fond) >= domain::contraste(encre, fond) ? BLANC : encre;
}

// The order of `preferees` is the order of preference: the first to reach the role's minimum is
// taken, not the one with the most contrast. `repli` is returned unchecked, so callers pass a
// colour they accept as it is.
Rgb Moteur::lisible_parmi(const std::vector<Rgb>& preferees, Rgb repli, const std::string& role) const {
  if (!fond_uni) return preferees.empty() ? repli : preferees.front();
  for (const Rgb p : preferees)
    if (domain::contraste(p, *fond_uni) >= contraste_min(role)) return p;
  return repli;
}

// --- Number texts -----------------------------------------------------------------------

// The number and its unit, the unit agreeing with the number shown.
std::string Moteur::nombre(double valeur, const domain::Calque& graphique) const {
  const int decimales = static_cast<int>(graphique.nombre("decimals"));
  std::string t = domain::nombre(valeur, decimales, c.texte("language"));
  const std::string unite = graphique.texte("unit");
  // The no-break space keeps number and unit together wherever text is split at ordinary spaces.
  if (!unite.empty()) t += "\u00A0" + domain::unite_accordee(unite, valeur, decimales, c.texte("language"));
  return t;
}

std::string Moteur::valeur(const domain::Calque& chiffre, double k) const {
  // `k` scales the number before it is written, so the unit agrees with the number shown at that
  // moment; 1.0 gives the final one.
  return nombre(chiffre.nombre("value") * k, chiffre);
}

// --- Texts and lists --------------------------------------------------------------------

std::optional<Element> Moteur::mesurer(const domain::Calque& calque, double largeur_, double facteur,
                                       const std::string& aligne, double agrandissement) {
  // An empty result has two meanings: a text or list that does not fit, or a layer of another
  // type, which has its own measuring method.
  const std::string type = calque.type();
  if (type == "text") return mesurer_texte(calque, largeur_, facteur, aligne, agrandissement);
  if (type != "list") return std::nullopt;

  const FontePartagee fonte = police(theme.font, false, entier(LISTE * echelle * facteur));
  const Rgb couleur = lisible(domain::couleur(theme.text), "list");
  const bool coche = calque.texte("marker") == "check";
  OptionsDuLutin options;
  options.puce = coche ? fort : accent;
  options.coche = coche;
  // Leaves room for the sprite's margins and the wider of the two markers. With a width of 1000,
  // px(24) = 24 and a font of size 40, the text gets 926; a full line with a check mark's inset of
  // 50 and margins of 20 then takes 996.
  const double place = largeur_ - px(24) - 1.25 * fonte->taille();

  Element e{.genre = "liste", .calque = calque};
  e.entree = "slide_left";
  e.role = "list";
  e.teinte = couleur;
  e.aligne = "left";
  e.fonte = fonte;
  const commun::Json& items = calque["items"];
  for (const auto& item : items) {
    const auto lignes = couper(item.get_ref<const std::string&>(), *fonte, place);
    // One item needing more than two lines turns down the whole list, so the items share one size.
    if (!lignes || lignes->size() > 2) return std::nullopt;
    const auto [l, h] = taille_du_lutin(*lignes, *fonte, echelle, options);
    e.largeur = std::max(e.largeur, l);
    e.hauteur += h;
    // The sprites follow the items' order; a sketch has none, though its size is the same.
    if (!esquisse) e.sous_lutins.push_back(lutin_texte(*lignes, *fonte, couleur, Alignement::gauche, echelle, options));
  }
  // Gaps lie between items only. The test also keeps `size() - 1` from wrapping round on an empty
  // list, since the size is unsigned.
  if (items.size() > 1) e.hauteur += px(8) * static_cast<int>(items.size() - 1);
  return e;
}

std::optional<Element> Moteur::mesurer_texte(const domain::Calque& calque, double largeur_, double facteur,
                                             const std::string& aligne, double agrandissement) {
  const std::string role = calque.texte("role");
  const RoleDeTexte& r = role_de_texte(role);
  const bool titre = role == "title";
  // The allowances add up: a left-aligned title in portrait may take two lines more than its
  // role's table entry.
  int lignes_max = r.lignes;
  if (portrait && (titre || role == "subtitle")) ++lignes_max;
  if (titre && (aligne == "left" || partage)) ++lignes_max;

  // A title takes the whole enlargement and a subtitle half of it: 1.2 gives 1.2 and 1.1. Other
  // roles do not grow.
  const double croissance = titre ? agrandissement : role == "subtitle" ? 1 + (agrandissement - 1) / 2 : 1.0;
  const int taille_ = entier(r.taille * echelle * facteur * croissance);
  // `largeur` is the engine's own width, not the column's `largeur_`. In portrait a title too
  // small for it is refused even if it would fit.
  if (portrait && titre && taille_ < TITRE_PORTRAIT_MIN * largeur) return std::nullopt;
  const FontePartagee fonte = police(titre ? face_des_titres(theme) : theme.font, r.gras, taille_);

  std::string texte = calque.texte("text");
  // Letter-spacing changes the width, so it must come before the cut into lines.
  if (role == "kicker") texte = espacer_surtitre(texte);

  const std::optional<std::string> trait = traitement(calque);
  // Room for the trace around the text: at size 100, 42 on each side and 20 above and below. Both
  // sides are taken off the width before cutting, so the trace stays within the column along with
  // the text.
  const int mx = trait ? entier(0.42 * taille_) : 0;
  const int my = trait ? entier(0.2 * taille_) : 0;

  const auto lignes = couper(texte, *fonte, largeur_ - px(24) - 2 * mx);
  if (!lignes || static_cast<int>(lignes->size()) > lignes_max) return std::nullopt;

  const Rgb texte_du_theme = domain::couleur(theme.text);
  Rgb couleur = lisible(calque.present("color") ? domain::couleur(calque.texte("color")) : texte_du_theme, role);
  // For a kicker the accent colours come first, and the colour found above, the layer's own
  // included, is only the fallback.
  if (role == "kicker") couleur = lisible_parmi({accent, fort}, couleur, role);
  // These two traces are filled with `fort`, so the text is judged against that and not the
  // background, with a minimum of 3.0. It replaces the colour chosen above, even one given by the
  // layer.
  if (titre && trait && (*trait == "stroke" || *trait == "highlight"))
    couleur = domain::contraste(texte_du_theme, fort) >= 3.0 ? texte_du_theme : plus_lisible(fort);

  // The underline belongs to the text's sprite, while the other treatments are separate traces: a
  // title never has both.
  const bool barre = titre && (!theme.title_style || *theme.title_style == "underline") && !trait && !sur_photo &&
                     !sans_trait && !lignes->empty();
  OptionsDuLutin options;
  if (barre) options.barre = accent;
  const Alignement a = alignement_de(aligne);

  Element e{.genre = "texte", .calque = calque};
  e.entree = calque.present("entrance") ? calque.texte("entrance") : entree_par_role(role);
  e.role = role;
  e.lignes = *lignes;
  e.fonte = fonte;
  e.teinte = couleur;
  e.aligne = aligne;
  // The size comes from the measure and not from the sprite, so that a sketch, which returns below
  // without drawing, has the same box. The trace's margins are kept apart in `marge_trace` and are
  // not part of it.
  std::tie(e.largeur, e.hauteur) = taille_du_lutin(*lignes, *fonte, echelle, options);
  if (trait) {
    e.marge_trace = {mx, my};
    e.retard = RETARD_SOUS_TRACE;
  }
  if (esquisse) return e;

  e.lutin = lutin_texte(*lignes, *fonte, couleur, a, echelle, options);
  // The trace is the text's box enlarged by its margins on the four sides; it has to be pasted mx
  // to the left and my above.
  if (trait) e.trace = Lutin::de(trace_du_titre(*trait, e.largeur + 2 * mx, e.hauteur + 2 * my));

  const std::vector<PlaceDuMot> places = disposition(*lignes, *fonte, a, echelle);
  // Each word gets its own sprite and position, in addition to the sprite of the whole text.
  if (e.entree == "words") {
    const int marge = entier(10 * echelle);
    const int hauteur_de_ligne = entier(1.25 * taille_);
    const std::string jointes = joindre_les_lignes(*lignes);
    const auto mots = mots_entre_espaces(jointes);
    for (std::size_t k = 0; k < mots.size() && k < places.size(); ++k) {
      const std::string mot = jointes.substr(mots[k].first, mots[k].second - mots[k].first);
      // An empty piece is skipped but still counts in `k`, which keeps words and places in step.
      if (mot.empty()) continue;
      // A word's sprite has a margin of its own, so it starts that much before the word. Its top
      // margin matches that of the whole text, so the line offset is enough: at size 40 the third
      // line (rank 2) is at y = 100.
      e.mots.push_back({lutin_texte({mot}, *fonte, couleur, Alignement::gauche, echelle),
                        entier(places[k].debut) - marge, places[k].ligne * hauteur_de_ligne});
    }
  }
  // The layer's own text is passed, not the letter-spaced one, so that a kicker's highlight can be
  // found in it.
  if (calque.present("highlight") && !calque.texte("highlight").empty())
    surligner(e, calque.texte("text"), calque.texte("highlight"), places, aligne);
  return e;
}

std::optional<std::string> Moteur::traitement(const domain::Calque& calque) const {
  // A backdrop set on the layer wins, whatever the role and even over a photo; the theme's style
  // applies to titles off photos only.
  if (calque.present("backdrop")) return calque.texte("backdrop");
  if (!calque.present("role") || calque.texte("role") != "title" || sur_photo) return std::nullopt;
  // "underline" has no trace because `mesurer_texte` has the sprite draw it; "plain" has nothing
  // to draw.
  if (!theme.title_style || *theme.title_style == "underline" || *theme.title_style == "plain") return std::nullopt;
  return theme.title_style;
}

// The box must already include the margins of `marge_trace`. A treatment that matches no branch
// gives a canvas with nothing drawn on it.
Image Moteur::trace_du_titre(const std::string& traitement_, int largeur_, int hauteur_) const {
  const int w = std::max(1, largeur_);
  const int h = std::max(1, hauteur_);
  if (traitement_ == "stroke") return *trace_de_peinture(w, h, fort);
  Surface toile(w, h);
  const int t = std::max(2, px(4));
  if (traitement_ == "highlight") {
    // The band leaves 0.12 of the height free above and below: 12 to 88 in a height of 100.
    const int retrait = entier(0.12 * h);
    rectangle_arrondi(toile, 0, retrait, w, h - retrait, entier(0.12 * h), avec_alpha(fort));
  } else if (traitement_ == "box") {
    // Inset by the thickness of the stroke, so that the outline is not cut at the canvas's edge.
    contour_arrondi(toile, t, t, w - t, h - t, entier(0.08 * h), t, avec_alpha(accent));
  } else if (traitement_ == "rule") {
    const double x0 = entier(0.15 * w);
    const double x1 = entier(0.85 * w);
    const int epaisseur = std::max(1, t / 2);
    const double haut = entier(0.1 * h);
    const double bas = h - entier(0.1 * h);
    const Point dessus[]{{x0, haut}, {x1, haut}};
    const Point dessous[]{{x0, bas}, {x1, bas}};
    ligne(toile, dessus, epaisseur, avec_alpha(accent));
    ligne(toile, dessous, epaisseur, avec_alpha(accent));
  }
  return toile.rgba();
}

// Adds the highlight to an element whose lines and font are already set: one box per line in
// `segments`, and in `repeint` the same text in a colour readable on the accent. Nothing changes
// when no place is lit.
void Moteur::surligner(Element& element, const std::string& texte, const std::string& mots,
                       const std::vector<PlaceDuMot>& places, const std::string& aligne) const {
  if (!element.fonte) return;
  const Fonte& fonte = *element.fonte;
  const auto surlignee = places_surlignees(joindre_les_lignes(element.lignes), texte, mots, places.size());
  // The words in the order of their places: each line as the sprite draws
  // it, split at ordinary spaces.
  std::vector<std::string> mots_places;
  for (const std::string& ligne : element.lignes) {
    // Ink is measured on the adapted text, the one drawn, while the lit places were found in the
    // lines as they are.
    const std::string adaptee = adapter(ligne, fonte);
    for (std::size_t debut = 0;;) {
      const auto fin = adaptee.find(' ', debut);
      // `fin - debut` is a length; at the end of the line `npos` takes the rest. Empty pieces are
      // kept so that ranks match those of the places.
      mots_places.push_back(adaptee.substr(debut, fin == std::string::npos ? fin : fin - debut));
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
  }
  const double s = fonte.taille();
  const double marge = 8 * echelle;
  const double jeu = 0.05 * s;  // room left between the ink and the box's edge
  // A line is drawn with its middle halfway between the face's ascender and
  // descender lines: its baseline lies below the middle by half their
  // difference. The box reaches at least the descender line (a ç, a j), and
  // past the ink of its words wherever a letter goes further.
  const double base = (fonte.ascendant() - fonte.descendant()) / 2;
  const double descente = base + fonte.descendant();
  // Rounded outwards, low edges down and high edges up, so that conversion to whole pixels cannot
  // cut into the ink.
  const auto bas_ = [](double v) { return static_cast<int>(std::floor(v)); };
  const auto haut_ = [](double v) { return static_cast<int>(std::ceil(v)); };
  using Bornes = Zone;
  std::map<int, Bornes> par_ligne;
  for (std::size_t k = 0; k < places.size(); ++k) {
    if (!surlignee[k]) continue;
    const PlaceDuMot& p = places[k];
    // The starting box, before the ink is looked at: a word from 110 to 300 at scale 1 gives 102
    // to 308. The ink below can enlarge it but not shrink it.
    Bornes b{entier(p.debut - marge), entier(p.y - 0.56 * s), entier(p.fin + marge),
             std::max(entier(p.y + 0.62 * s), haut_(p.y + descente + jeu))};
    if (k < mots_places.size() && !mots_places[k].empty()) {
      // The ink's bounds are relative to the word's start and baseline, hence `p.debut` across and
      // `p.y + base` down.
      const Encre trace_ = fonte.encre(mots_places[k]);
      if (trace_.hauteur() > 0) {
        b.x0 = std::min(b.x0, bas_(p.debut + trace_.x0 - jeu));
        b.x1 = std::max(b.x1, haut_(p.debut + trace_.x1 + jeu));
        b.y0 = std::min(b.y0, bas_(p.y + base + trace_.y0 - jeu));
        b.y1 = std::max(b.y1, haut_(p.y + base + trace_.y1 + jeu));
      }
    }
    // The first lit word of a line opens its box and the next ones stretch it, so that the spaces
    // between them are covered too.
    auto [it, neuve] = par_ligne.try_emplace(p.ligne, b);
    if (!neuve) {
      it->second.x0 = std::min(it->second.x0, b.x0);
      it->second.y0 = std::min(it->second.y0, b.y0);
      it->second.x1 = std::max(it->second.x1, b.x1);
      it->second.y1 = std::max(it->second.y1, b.y1);
    }
  }
  if (par_ligne.empty()) return;
  element.segments.clear();
  // The map is sorted by line number, so the boxes run from top to bottom.
  for (const auto& [ligne_, b] : par_ligne) element.segments.push_back(b);
  OptionsDuLutin sans_ombre;
  sans_ombre.ombre = false;
  // Same lines, font and alignment as the element's main sprite, so the words fall on the same
  // places. The shadow is left out.
  element.repeint =
      lutin_texte(element.lignes, *element.fonte, plus_lisible(accent), alignement_de(aligne), echelle, sans_ombre);
}

// --- Figures -------------------------------------------------------------------------------

std::optional<Element> Moteur::mesurer_chiffre(const domain::Calque& calque, double largeur_colonne, double facteur,
                                               int colonnes) {
  // The size depends on the number of columns, then shrinks again for a portrait grid of two or
  // more.
  double base = CHIFFRE * chiffre_par_colonnes(colonnes);
  if (portrait && colonnes >= 2) base *= CHIFFRE_GRILLE_PORTRAIT;
  const std::string& face = face_des_nombres(theme);
  const FontePartagee fonte = police(face, true, entier(base * echelle * facteur));
  const FontePartagee fonte_unite = police(face, true, entier(0.42 * fonte->taille()));

  const bool visuel = calque.present("visual");
  const std::string unite = calque.texte("unit");
  const bool avec_unite = !vide_ou_blanc(unite);
  std::string montre;
  int largeur_unite = 0;
  // With a visual, number and unit are separate: the unit is set at 0.42 of the size, after a gap
  // of 12 times the scale. Without one they form a single text from `valeur`, measured at its
  // final value.
  if (visuel) {
    montre = adapter(
        domain::nombre(calque.nombre("value"), static_cast<int>(calque.nombre("decimals")), c.texte("language")),
        *fonte);
    if (avec_unite) largeur_unite = entier(fonte_unite->avance(adapter(unite, *fonte_unite)) + 12 * echelle);
    if (fonte->avance(montre) + largeur_unite > largeur_colonne) return std::nullopt;
  } else {
    montre = adapter(valeur(calque, 1.0), *fonte);
    if (fonte->avance(montre) > largeur_colonne) return std::nullopt;
  }

  Element e{.genre = "chiffre", .calque = calque};
  e.entree = "fade";
  e.role = "figure";
  e.fonte = fonte;
  // With no visual the figure is in an accent colour; the visual's branch below replaces this with
  // the text colour and gives the accent to the unit.
  e.teinte = lisible_parmi({accent, fort}, accent, "figure");
  e.largeur = entier(fonte->avance(montre)) + px(20);

  const std::string libelle = calque.present("label") ? calque.texte("label") : std::string();
  std::pair<int, int> taille_libelle{0, 0};
  if (!libelle.empty()) {
    const FontePartagee fonte_libelle =
        police(theme.font, false, entier(libelle_par_colonnes(colonnes) * echelle * facteur));
    const auto lignes = couper(libelle, *fonte_libelle, largeur_colonne);
    // The label may take two lines; beyond that the whole figure is refused at this factor.
    if (!lignes || lignes->size() > 2) return std::nullopt;
    taille_libelle = taille_du_lutin(*lignes, *fonte_libelle, echelle);
    if (!esquisse)
      e.sous_lutins.push_back(lutin_texte(*lignes, *fonte_libelle, lisible(domain::couleur(theme.text), "body"),
                                          visuel ? Alignement::gauche : Alignement::centre, echelle));
  }

  if (visuel) {
    e.aligne = "left";
    e.teinte = lisible(domain::couleur(theme.text), "figure");
    if (avec_unite) {
      if (!esquisse) {
        // The unit after the final number, and its singular while the count
        // shows one (when it differs).
        const int decimales = static_cast<int>(calque.nombre("decimals"));
        const std::string& langue = c.texte("language");
        const std::string finale = domain::unite_accordee(unite, calque.nombre("value"), decimales, langue);
        const std::string singulier = domain::unite_accordee(unite, 1.0, decimales, langue);
        const Rgb teinte_unite = lisible_parmi({accent, fort}, e.teinte, "figure");
        e.caches.emplace("unite", lutin_texte({finale}, *fonte_unite, teinte_unite, Alignement::gauche, echelle));
        // The second sprite exists only when the singular differs, so a reader of `caches` must
        // expect the key to be missing.
        if (singulier != finale)
          e.caches.emplace("unite au singulier",
                           lutin_texte({singulier}, *fonte_unite, teinte_unite, Alignement::gauche, echelle));
      }
      e.largeur += largeur_unite;
    }
    // Widened to the label when that is the wider of the two.
    e.largeur = std::max(e.largeur, taille_libelle.first);
  }
  // `hauteur_valeur` reads the font and alignment from the element, so both must be set before
  // this line.
  e.hauteur = hauteur_valeur(e) + taille_libelle.second;
  return e;
}

int Moteur::hauteur_valeur(const Element& element) const {
  if (!element.fonte) return 0;
  const double s = element.fonte->taille();
  // "left" is the mark of a figure with a visual, which takes a tighter line; the others get
  // px(40) more room.
  if (element.aligne == "left") return entier(1.2 * s);
  return entier(1.25 * s) + px(40);
}

// --- Calls to action ----------------------------------------------------------------------

std::optional<Element> Moteur::mesurer_appel(const domain::Calque& calque, double largeur_, double facteur) {
  // A contact that is not blank calls for the card; otherwise the text goes into a pill.
  if (calque.present("contact") && !vide_ou_blanc(calque.texte("contact")))
    return mesurer_contact(calque, largeur_, facteur);

  const FontePartagee fonte = police(theme.font, true, entier(44 * echelle * facteur));
  const std::string texte = adapter(calque.texte("text"), *fonte);
  // 32 on each side and 15 above and below, times the scale: a text 300 wide at size 44 makes a
  // pill of 364 x 85.
  const int largeur_pilule = entier(fonte->avance(texte) + 64 * echelle);
  const int hauteur_pilule = entier(1.25 * fonte->taille() + 30 * echelle);
  if (largeur_pilule > largeur_) return std::nullopt;

  // A margin around the pill inside the element's box, which leaves room for its shadow.
  const int m = px(12);
  Element e{.genre = "appel", .calque = calque};
  e.entree = "appel";
  e.role = "call_to_action";
  e.teinte = lisible(domain::couleur(theme.text), "call_to_action");
  e.largeur = largeur_pilule + 2 * m;
  e.hauteur = hauteur_pilule + 2 * m;
  if (esquisse) return e;

  Surface toile(e.largeur, e.hauteur);
  // A radius of half the height gives round ends.
  rectangle_arrondi(toile, m, m, m + largeur_pilule, m + hauteur_pilule, hauteur_pilule / 2, avec_alpha(accent));
  fonte->dessiner(toile, texte, m + largeur_pilule / 2.0, m + hauteur_pilule / 2.0, Ancre::centre_milieu,
                  avec_alpha(plus_lisible(accent)));
  e.sous_lutins.push_back(lutin_ombre(toile.rgba(), 8 * echelle, px(4)));
  return e;
}

std::optional<Element> Moteur::mesurer_contact(const domain::Calque& calque, double largeur_, double facteur) {
  const Rgb couleur = lisible(domain::couleur(theme.text), "call_to_action");

  const FontePartagee fonte_appel = police(face_des_titres(theme), true, entier(84 * echelle * facteur));
  // The call may take two lines, but the contact below must hold on one, as it is never cut.
  const auto lignes = couper(calque.texte("text"), *fonte_appel, largeur_ - px(24));
  if (!lignes || lignes->size() > 2) return std::nullopt;
  const auto [largeur_appel, hauteur_appel] = taille_du_lutin(*lignes, *fonte_appel, echelle);

  const FontePartagee fonte = police(face_des_nombres(theme), true, entier(74 * echelle * facteur));
  const std::string contact = adapter(calque.texte("contact"), *fonte);
  const double hc = 1.25 * fonte->taille();
  const double disque_ = 0.95 * hc;
  const double interieure = 30 * echelle;
  const double apres_disque = 18 * echelle;
  // Padding, disc, gap, contact, padding. At scale 1 with a font of size 80 and a contact 400
  // wide: 30 + 95 + 18 + 400 + 30 = 573, by 132 high.
  const int largeur_carte = entier(2 * interieure + disque_ + apres_disque + fonte->avance(contact));
  const int hauteur_carte = entier(hc + 2 * 16 * echelle);
  if (largeur_carte > largeur_) return std::nullopt;

  // The card's box is the card itself: its shadow spills around it (the
  // sprite's overhang), so the call and its card take no more height than
  // they show.
  Element e{.genre = "appel", .calque = calque};
  e.entree = "appel";
  e.role = "call_to_action";
  e.teinte = couleur;
  e.largeur = std::max(largeur_appel, largeur_carte);
  // The call, a gap of px(18), then the card.
  e.hauteur = hauteur_appel + hauteur_carte + px(18);
  if (esquisse) return e;

  Surface toile(largeur_carte, hauteur_carte);
  rectangle_arrondi(toile, 0, 0, largeur_carte, hauteur_carte, hauteur_carte / 2, avec_alpha(surface));
  const double cx = interieure + disque_ / 2;
  const double cy = hauteur_carte / 2.0;
  disque(toile, cx, cy, disque_ / 2, avec_alpha(encre));
  const int cote = std::max(1, entier(0.62 * disque_));
  // Drawn after the disc, which would otherwise cover it; half the side is subtracted to centre
  // the icon.
  toile.composer(*dessiner_icone("phone", cote, surface), entier(cx - cote / 2.0), entier(cy - cote / 2.0));
  fonte->dessiner(toile, contact, interieure + disque_ + apres_disque, cy, Ancre::gauche_milieu, avec_alpha(encre));
  // The order is the call, then the card.
  e.sous_lutins.push_back(lutin_texte(*lignes, *fonte_appel, couleur, Alignement::centre, echelle));
  e.sous_lutins.push_back(lutin_ombre(toile.rgba(), 10 * echelle, px(5)));
  return e;
}

// --- Charts ---------------------------------------------------------------------------------

std::optional<Element> Moteur::mesurer_graphique(const domain::Calque& calque, double largeur_, double hauteur_,
                                                 double facteur) {
  const Rgb couleur = lisible(domain::couleur(theme.text), "chart");
  const commun::Json& items = calque["items"];
  const auto n = static_cast<int>(items.size());
  // The bars divide by `n`, and there would be nothing to show.
  if (n == 0) return std::nullopt;
  Graphique g;

  if (calque.texte("style") == "progress") {
    // One or two rows alone are enlarged, by 1.5 and 1.25; from three on they keep the base size.
    const double croissance = (n == 1 ? 1.5 : n == 2 ? 1.25 : 1.0) * facteur;
    const FontePartagee fonte_libelle = police(theme.font, false, entier(36 * echelle * croissance));
    const FontePartagee fonte_valeur =
        police(theme.font, true, entier(36 * echelle * croissance * (n == 1 ? 1.4 : 1.0)));
    const double w = std::min(largeur_, 900 * echelle);
    const double plein = calque.present("max") ? calque.nombre("max") : 100.0;
    // The labels' room is the width less that of the full value (100 unless the layer gives a
    // maximum) and a gap, so the column of values is the same for all rows.
    const double place = w - fonte_valeur->avance(adapter(nombre(plein, calque), *fonte_valeur)) - 30 * echelle;
    int premiere = 0;
    for (const auto& item : items) {
      const auto lignes = couper(item.at("label").get_ref<const std::string&>(), *fonte_libelle, place);
      if (!lignes || lignes->size() > 1) return std::nullopt;
      // Compares addresses to recognise the first item. Its height is enough for the others, since
      // labels are held to one line of the same font.
      if (&item == &items.front()) premiere = taille_du_lutin(*lignes, *fonte_libelle, echelle).second;
      if (!esquisse) g.etiquettes.push_back(lutin_texte(*lignes, *fonte_libelle, couleur, Alignement::gauche, echelle));
    }
    g.piste = entier(26 * echelle * croissance);
    g.hauteur_valeur = std::max(entier(1.25 * fonte_valeur->taille() + 20 * echelle), premiere);
    g.hauteur_rangee = g.hauteur_valeur + px(4) + g.piste;
    const int ecart = entier(30 * echelle * croissance);
    // From the top of one row to the top of the next. Three rows of 100 with gaps of 30 have a
    // step of 130 and a total of 360, as no gap follows the last.
    g.pas = g.hauteur_rangee + ecart;
    g.fonte_valeur = fonte_valeur;

    Element e{.genre = "graphique", .calque = calque};
    e.largeur = entier(w);
    e.hauteur = n * g.hauteur_rangee + (n - 1) * ecart;
    e.entree = "graphique";
    e.role = "chart";
    e.teinte = couleur;
    e.graphique = std::move(g);
    return e;
  }

  const FontePartagee fonte_valeur = police(theme.font, true, entier(36 * echelle * facteur));
  const FontePartagee fonte_libelle = police(theme.font, false, entier(30 * echelle * facteur));
  // Few bars do not spread over the whole width: with a scale of 1 and 1200 available, four bars
  // take 1000, hence a step of 250 and bars 145 wide.
  const double w = std::min(largeur_, 250 * echelle * n);
  g.pas = w / n;
  g.largeur_barre = 0.58 * g.pas;
  int plus_haute = 0;
  for (const auto& item : items) {
    const auto lignes = couper(item.at("label").get_ref<const std::string&>(), *fonte_libelle, g.pas - 12 * echelle);
    if (!lignes || lignes->size() > 2) return std::nullopt;
    // The value is written above its own bar and must not run into its neighbour's column. The
    // values measured are the final ones.
    if (fonte_valeur->avance(adapter(nombre(item.at("value").get<double>(), calque), *fonte_valeur)) > g.pas)
      return std::nullopt;
    // The tallest label sets the room for all of them, so that the bars share one base line.
    plus_haute = std::max(plus_haute, taille_du_lutin(*lignes, *fonte_libelle, echelle).second);
    if (!esquisse) g.etiquettes.push_back(lutin_texte(*lignes, *fonte_libelle, couleur, Alignement::centre, echelle));
  }
  g.hauteur_valeur = entier(1.25 * fonte_valeur->taille() + 20 * echelle);
  // `hauteur` is the engine's height and `hauteur_` the room available; the smaller limit is then
  // reduced by the size factor.
  const int h = entier(std::min(hauteur_, 0.7 * hauteur) * facteur);
  // What is left for the bars: a height of 600 with labels of 100, values of 65 and px(10) = 10
  // leaves 425, and the base line is at 65 + 425 = 490.
  g.hauteur_barres = h - plus_haute - g.hauteur_valeur - px(10);
  // Refused when the bars would be too short to compare, even though the texts fit.
  if (g.hauteur_barres < 100 * echelle) return std::nullopt;
  g.base = g.hauteur_valeur + g.hauteur_barres;
  g.fonte_valeur = fonte_valeur;

  Element e{.genre = "graphique", .calque = calque};
  e.largeur = entier(w);
  e.hauteur = h;
  e.entree = "graphique";
  e.role = "chart";
  e.teinte = couleur;
  // `g` is moved from here, so it must not be read after this line.
  e.graphique = std::move(g);
  return e;
}

}  // namespace orvalin::video::adapters
