/*
 * Turns the measures read from an existing document into a document style, with a trace of the
 * choices made. Colours are first put in one written form, then fonts, colours, margins, cover and
 * callout styles are each decided into one JSON object under the style's own keys. StyleDocument
 * builds the style from that object, and comparing its output with the request shows which keys
 * were refused. Colour comparisons rest on a perceptual distance, and most choices take the
 * heaviest or largest candidate first. What the style cannot express is collected as keys in
 * hors_vocabulaire.
 */
#include "documents/domain/copie_de_mise_en_page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvalin::documents::domain::copie {

using commun::JsonOrdonne;

namespace {

// The spread between max and min serves as a measure of saturation, and the sum as a measure of
// lightness.
struct Rvb {
  int r = 0;
  int v = 0;
  int b = 0;
  int max() const { return std::max({r, v, b}); }
  int min() const { return std::min({r, v, b}); }
  int somme() const { return r + v + b; }
};

// Gives nothing for a text that couleur_valide refuses, so the colour tests below answer false on
// such a text instead of reading channels from it.
std::optional<Rvb> canaux(std::string_view couleur) {
  if (!couleur_valide(couleur)) return std::nullopt;
  return Rvb{detail::canal(couleur, 0), detail::canal(couleur, 1), detail::canal(couleur, 2)};
}

struct Lab {
  double l = 0.0;
  double a = 0.0;
  double b = 0.0;
};

// Converts sRGB to CIE L*a*b* under the D65 white point, a space where plain distance follows
// perceived difference. White gives x, y and z close to 1, hence l = 100 with a and b near 0;
// black gives l = 0.
Lab lab(const Rvb& c) {
  const auto lineaire = [](int canal) {
    const double v = canal / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = lineaire(c.r);
  const double g = lineaire(c.v);
  const double b = lineaire(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// "#RRGGBB" in upper case; empty for a text that is not a colour.
std::string normalisee(std::string_view couleur) {
  if (!couleur_valide(couleur)) return {};
  std::string sortie(couleur);
  // Only the letters a to f change: "#a1b2c3" becomes "#A1B2C3". With one spelling per colour,
  // style_depuis can look a colour up with plain string equality.
  for (char& c : sortie)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return sortie;
}

// Absent and unreadable both become nullopt, so callers only have to test for presence.
std::optional<std::string> normalisee_si_mesuree(const std::optional<std::string>& couleur) {
  if (!couleur) return std::nullopt;
  std::string n = normalisee(*couleur);
  if (n.empty()) return std::nullopt;
  return n;
}

// Rounding to the nearest 1 / `parts`, ties to even: 2 for the half point, 100 for two decimals.
double arrondi(double valeur, double parts) { return std::nearbyint(valeur * parts) / parts; }

// A fraction of the page as a whole percentage: "92%".
std::string pourcent(double part) { return std::to_string(static_cast<long long>(std::nearbyint(part * 100.0))) + "%"; }

// A linear search rather than a set keeps the keys in the order they were first found, which is
// the order the last trace line prints.
void ajouter_une_fois(std::vector<std::string>& cles, std::string_view cle) {
  if (std::find(cles.begin(), cles.end(), cle) == cles.end()) cles.emplace_back(cle);
}

// A text that is not a colour is at infinite distance, so it is close to nothing, not even to
// itself.
bool proche(std::string_view a, std::string_view b) { return ecart(a, b) < MEME_COULEUR; }

// Sorts in decreasing order of the key. The sort is stable, so equal weights or areas keep the
// reader's order and the choices that follow are repeatable.
template <typename T, typename Cle>
void du_plus_grand(std::vector<T>& elements, Cle cle) {
  std::stable_sort(elements.begin(), elements.end(), [&](const T& a, const T& b) { return cle(a) > cle(b); });
}

// The colour a block shows: the one seen, else the one the file gives.
std::string_view couleur_du_bloc(const Rectangle& bloc) {
  return bloc.visible.empty() ? std::string_view(bloc.couleur) : std::string_view(bloc.visible);
}

// The colours of a reader's shape in upper case; a text that is not a colour becomes "not seen".
Rectangle normalise(Rectangle r) {
  r.couleur = normalisee(r.couleur);
  r.visible = normalisee(r.visible);
  r.bord_gauche = normalisee(r.bord_gauche);
  r.cadre = normalisee(r.cadre);
  r.carte = normalisee(r.carte);
  return r;
}

// Also drops weights that are infinite or NaN: a NaN would break the ordering the later sort
// needs, and an infinite one would swamp every sum.
std::vector<Poids> normalises(const std::vector<Poids>& couleurs) {
  std::vector<Poids> sortie;
  for (const auto& [couleur, poids] : couleurs)
    if (std::string n = normalisee(couleur); !n.empty() && std::isfinite(poids))
      sortie.emplace_back(std::move(n), poids);
  return sortie;
}

// The measures with every colour in upper case and those that are not colours
// left out, so that the rules only ever compare colours.
Mesures normalisees(Mesures m) {
  m.couleur_titres = normalisee_si_mesuree(m.couleur_titres);
  m.sol = normalisee_si_mesuree(m.sol);
  m.couleurs_du_texte = normalises(m.couleurs_du_texte);
  m.couleurs = normalises(m.couleurs);
  m.teintes = normalises(m.teintes);
  for (auto& bloc : m.blocs) bloc = normalise(std::move(bloc));
  if (m.couverture) {
    for (auto& aplat : m.couverture->aplats) aplat = normalise(std::move(aplat));
    for (auto& image : m.couverture->images) image = normalise(std::move(image));
  }
  return m;
}

// The middle element of the sorted values, the upper one of an even count.
double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  // The list must not be empty. palette_d_encadres respects this because a group is created only
  // for a block that joins it at once. With 2, 4, 6, 8 the index is 2 and the result 6.
  return valeurs[valeurs.size() / 2];
}

// Blocks of one shape with close colours. The members point into the caller's blocks, which must
// outlive the group.
struct GroupeDEncadres {
  std::string forme;
  std::string fond;
  std::string trait;
  double aire = 0.0;
  std::vector<const Rectangle*> membres;
};

// The name depends on shape and background only, so two groups may receive the same one;
// palette_d_encadres numbers the repeats.
std::string nom_du_groupe(const GroupeDEncadres& g) {
  if (g.forme == "carte") return "carte";
  if (g.forme == "barre") return "encadré à barre";
  if (g.forme == "cadre") return "encadré bordé";
  if (g.forme == "doux") return teintee(g.fond) ? "encadré teinté" : "encadré gris";
  return contraste(g.fond, BLANC) >= CONTRASTE_AA ? "encadré sombre" : "encadré plein clair";
}

}  // namespace

// An unknown key gives an empty view, not an error.
std::string_view explication_de(std::string_view cle) {
  for (const auto& h : HORS_VOCABULAIRE)
    if (h.cle == cle) return h.explication;
  return {};
}

// --- Colours ----------------------------------------------------------------------

bool vive(std::string_view couleur) {
  // A spread of 40 between the strongest and weakest channel is enough: "#805858" gives 128 - 88 =
  // 40 and passes, while a pure grey has spread 0.
  const auto c = canaux(couleur);
  return c && c->max() - c->min() >= 40;
}

// The mean channel must reach 215, so "#D7D7D7" just passes. An unreadable text gives false too,
// so a negated call proves a dark colour only once the text is known to be a colour.
bool claire(std::string_view couleur) {
  const auto c = canaux(couleur);
  return c && c->somme() / 3.0 >= 215.0;
}

// Light but not neutral: "#F0F0F8" has a spread of 8 and passes, "#F0F0F0" does not.
bool teintee(std::string_view couleur) {
  const auto c = canaux(couleur);
  return c && claire(couleur) && c->max() - c->min() >= 8;
}

// Euclidean distance in Lab; black to white is about 100. Infinity for an unreadable text makes
// every "same colour" test fail and every "different colour" test succeed.
double ecart(std::string_view a, std::string_view b) {
  const auto ca = canaux(a);
  const auto cb = canaux(b);
  if (!ca || !cb) return std::numeric_limits<double>::infinity();
  const Lab la = lab(*ca);
  const Lab lb = lab(*cb);
  return std::sqrt((la.l - lb.l) * (la.l - lb.l) + (la.a - lb.a) * (la.a - lb.a) + (la.b - lb.b) * (la.b - lb.b));
}

// Greedy grouping: from the heaviest down, each colour joins the first group whose representative
// is close, or starts its own. The representative stays the group's heaviest single colour and is
// never averaged.
std::vector<Poids> regrouper(std::span<const Poids> couleurs) {
  std::vector<Poids> tries(couleurs.begin(), couleurs.end());
  du_plus_grand(tries, [](const Poids& p) { return p.second; });
  std::vector<Poids> groupes;
  for (const auto& [couleur, poids] : tries) {
    const auto groupe =
        std::find_if(groupes.begin(), groupes.end(), [&](const Poids& g) { return proche(g.first, couleur); });
    if (groupe != groupes.end())
      groupe->second += poids;
    else
      groupes.emplace_back(couleur, poids);
  }
  // Merging can change the ranking: with weights A 5, B 4 and C 3, where C is close to B alone,
  // the groups become A 5 and B 7, so B must now come first.
  du_plus_grand(groupes, [](const Poids& p) { return p.second; });
  return groupes;
}

// --- Cover --------------------------------------------------------------------------

Garde garde_de(const Couverture& couverture, std::optional<std::string_view> primaire) {
  Garde garde;
  // Areas are simply added, as fractions of the page, so overlapping photos count twice.
  double photos = 0.0;
  for (const auto& image : couverture.images) photos += image.aire();
  if (photos >= 0.2) garde.non_gardes.emplace_back("photo-de-couverture");
  if (couverture.alignement_du_titre == "centre" || couverture.alignement_du_titre == "droite")
    garde.non_gardes.emplace_back("alignement-du-titre");

  // Only straight, coloured, non-light shapes can decide the variant. Sorting by area lets the
  // largest one that fits a rule win.
  std::vector<const Rectangle*> candidats;
  for (const auto& aplat : couverture.aplats)
    if (!aplat.courbe && !aplat.couleur.empty() && !claire(aplat.couleur)) candidats.push_back(&aplat);
  du_plus_grand(candidats, [](const Rectangle* r) { return r->aire(); });

  // Fills the shared garde and returns a copy, so keys already put in non_gardes leave with
  // whichever variant is chosen.
  const auto decide = [&](std::string variante, std::string raison) {
    garde.variante = std::move(variante);
    garde.raisons.push_back(std::move(raison));
    return garde;
  };

  // Only the largest shape needs testing for a full-page cover. Without a main colour there is
  // nothing to compare, and no colour difference is noted.
  if (!candidats.empty() && candidats.front()->aire() >= 0.85) {
    const Rectangle& r = *candidats.front();
    if (primaire && ecart(r.couleur, *primaire) >= MEME_COULEUR) garde.non_gardes.emplace_back("couleur-de-couverture");
    return decide("pleine", "aplat " + r.couleur + " sur " + pourcent(r.aire()) + " de la page");
  }
  // The first rule that fits ends the search, so their order matters. A shape that fits none
  // leaves the decision to the next smaller one.
  for (const Rectangle* candidat : candidats) {
    const Rectangle& r = *candidat;
    const double bas = r.y + r.hauteur;
    // A full-width band at the top: height 0.35 gives "haute", 0.5 gives "bandeau".
    if (r.largeur >= 0.9 && r.y <= 0.02 && r.hauteur >= 0.2 && r.hauteur <= 0.7)
      return decide(r.hauteur < 0.4 ? "haute" : "bandeau",
                    "bandeau " + r.couleur + " en haut, jusqu'à " + pourcent(r.hauteur) + " de la page");
    // A narrower band must touch the left or right edge: x = 0.4 with width 0.6 ends at 1.0 and
    // qualifies.
    if (r.largeur >= 0.5 && r.y <= 0.1 && r.hauteur < 0.4 && (r.x <= 0.02 || r.x + r.largeur >= 0.98))
      return decide("haute", "bande " + r.couleur + " en haut, sur " + pourcent(r.largeur) + " de la largeur");
    if (r.largeur >= 0.9 && bas >= 0.98 && r.hauteur >= 0.15 && r.hauteur <= 0.6)
      return decide("basse", "socle " + r.couleur + " en bas, sur " + pourcent(r.hauteur) + " de la page");
    // A strip down the left side: width 0.05 gives "filet", 0.3 gives "colonne".
    if (r.hauteur >= 0.9 && r.x <= 0.02 && r.largeur <= 0.4)
      return decide(r.largeur < 0.1 ? "filet" : "colonne",
                    "colonne " + r.couleur + " à gauche, " + pourcent(r.largeur) + " de la largeur");
    // The loosest rule comes last, so that it does not claim bands and columns. It asks for a
    // shape clear of the left edge that starts in the upper half.
    if (r.aire() >= 0.05 && r.x > 0.01 && r.y < 0.5)
      return decide("carte", "carte " + r.couleur + " sur " + pourcent(r.aire()) + " de la page");
  }
  // Photos decide only when no flat shape did.
  if (photos >= 0.85) return decide("pleine", "photo sur " + pourcent(photos) + " de la page");
  std::string raison = "page blanche, titre posé dessus";
  if (photos > 0.0) raison += ", photo sur " + pourcent(photos);
  return decide("epure", std::move(raison));
}

// --- Callouts -------------------------------------------------------------------------

std::optional<std::string> forme_du_bloc(const Rectangle& bloc) {
  const std::string_view couleur = couleur_du_bloc(bloc);
  // A block whose colour was never read cannot be told from the page.
  if (!couleur_valide(couleur)) return std::nullopt;
  // A block this wide is not counted as a callout.
  if (bloc.largeur >= PLEINE_LARGEUR) return std::nullopt;
  if (!bloc.carte.empty()) return "carte";
  const bool clair = claire(couleur);
  // The edge must be vivid and not light to count as a bar. From here on the order ranks the
  // signs: card, bar, frame, then plain fill.
  if (clair && vive(bloc.bord_gauche) && !claire(bloc.bord_gauche)) return "barre";
  if (clair && !bloc.cadre.empty() && !claire(bloc.cadre)) return "cadre";
  if (!clair) return "plein";
  // Reached by light blocks without bar or frame. Without a tint, one too close to white cannot be
  // told from the page and gives nothing.
  if (teintee(couleur) || ecart(couleur, BLANC) >= PRESQUE_BLANC) return "doux";
  return std::nullopt;
}

// Groups the callouts by look and keeps the styles that cover enough area, largest first. Blocks
// are visited by decreasing area, so each group takes its colours from its largest member.
std::vector<StyleDEncadre> palette_d_encadres(std::span<const Rectangle> blocs, bool formes_lues) {
  std::vector<const Rectangle*> tries;
  for (const auto& bloc : blocs) tries.push_back(&bloc);
  du_plus_grand(tries, [](const Rectangle* r) { return r->aire(); });

  std::vector<GroupeDEncadres> groupes;
  for (const Rectangle* bloc : tries) {
    const auto forme = forme_du_bloc(*bloc);
    if (!forme) continue;
    const std::string fond = normalisee(couleur_du_bloc(*bloc));
    // "doux" and "plein" have no separate rim, so their line takes the background colour.
    std::string trait = fond;
    if (*forme == "barre")
      trait = normalisee(bloc->bord_gauche);
    else if (*forme == "cadre")
      trait = normalisee(bloc->cadre);
    else if (*forme == "carte")
      trait = normalisee(bloc->carte);
    // A rim that is not a colour is drawn in the block's own colour.
    if (trait.empty()) trait = fond;
    auto groupe = std::find_if(groupes.begin(), groupes.end(), [&](const GroupeDEncadres& g) {
      return g.forme == *forme && proche(g.fond, fond) && proche(g.trait, trait);
    });
    if (groupe == groupes.end()) {
      groupes.push_back({*forme, fond, trait, 0.0, {}});
      groupe = std::prev(groupes.end());
    }
    groupe->aire += bloc->aire();
    groupe->membres.push_back(bloc);
  }

  double totale = 0.0;
  for (const auto& g : groupes) totale += g.aire;
  std::vector<const GroupeDEncadres*> gardes;
  // The share is measured against callout area alone, not the page. Pointers into groupes are
  // sound here because the vector no longer grows.
  for (const auto& g : groupes)
    if (g.aire >= PART_D_UN_STYLE * totale) gardes.push_back(&g);
  du_plus_grand(gardes, [](const GroupeDEncadres* g) { return g->aire; });
  if (gardes.size() > STYLES_D_ENCADRE_MAX) gardes.resize(STYLES_D_ENCADRE_MAX);

  std::vector<StyleDEncadre> palette;
  std::vector<std::string> noms;
  for (const GroupeDEncadres* g : gardes) {
    const std::string nom = nom_du_groupe(*g);
    // The plain name is stored, not the numbered one, so the count stays right: a third "carte"
    // finds two before it and becomes "carte (3)".
    const auto deja = std::count(noms.begin(), noms.end(), nom);
    noms.push_back(nom);
    StyleDEncadre style{deja == 0 ? nom : nom + " (" + std::to_string(deja + 1) + ")",
                        g->forme,
                        g->fond,
                        g->trait,
                        std::nullopt,
                        std::nullopt};
    // When shapes were not read, radius and shadow stay unset, which differs from a radius of 0 or
    // no shadow.
    if (formes_lues) {
      std::vector<double> rayons;
      std::size_t ombres = 0;
      for (const Rectangle* membre : g->membres) {
        rayons.push_back(membre->rayon);
        if (membre->ombre) ++ombres;
      }
      // The median keeps one odd block from setting the radius. It is capped, then rounded to the
      // half point: 4.3 gives 8.6, then 9, then 4.5.
      style.rayon = arrondi(std::min(mediane(std::move(rayons)), RAYON_MAX), 2.0);
      // A strict majority is needed: one shadowed block out of two gives no shadow.
      style.ombre = 2 * ombres > g->membres.size();
    }
    palette.push_back(std::move(style));
  }
  return palette;
}

// --- Style ----------------------------------------------------------------------------

Copie style_depuis(const Mesures& lues, const TrouverUnePolice& trouver) {
  // Everything below reads this cleaned copy, never lues. It must live to the end, since the font
  // table and the callout groups refer into it.
  const Mesures m = normalisees(lues);
  Copie copie;
  copie.trace = m.trace;
  for (const auto& cle : m.hors_vocabulaire) ajouter_une_fois(copie.hors_vocabulaire, cle);
  JsonOrdonne decides = JsonOrdonne::object();
  auto& trace = copie.trace;

  struct PoliceLue {
    std::string_view champ;
    const std::optional<std::string>& police;
    const std::optional<std::string>& indice;
  };
  const PoliceLue polices[] = {{"police", m.police_corps, m.indice_corps},
                               {"police_titres", m.police_titres, m.indice_titres}};
  for (const auto& [champ, police, indice] : polices) {
    if (!police) continue;
    const PoliceTrouvee trouvee = trouver(*police, indice ? std::optional<std::string_view>(*indice) : std::nullopt);
    const std::string nom(champ);
    // No value means the font is not taken over: the key is left undecided and the style keeps its
    // default for it.
    if (!trouvee.valeur) {
      trace.push_back("décidé : " + nom + " « " + trouvee.lue + " » décorative, non reprise");
      ajouter_une_fois(copie.hors_vocabulaire, "police-decorative");
      continue;
    }
    decides[nom] = *trouvee.valeur;
    std::string ligne = "décidé : " + nom + " = " + *trouvee.valeur;
    if (trouvee.remplacee) {
      copie.polices_remplacees.emplace_back(trouvee.lue, *trouvee.valeur);
      ligne += " (remplace « " + trouvee.lue + " », absente)";
    }
    trace.push_back(std::move(ligne));
  }

  if (m.taille_corps) decides["taille_corps"] = arrondi(*m.taille_corps, 2.0);

  std::vector<Poids> vives;
  for (const auto& p : m.couleurs)
    if (vive(p.first)) vives.push_back(p);
  const std::vector<Poids> groupes = regrouper(vives);
  std::optional<std::string> primaire;
  // A vivid title colour is the main colour outright. Otherwise the heaviest vivid group replaces
  // it, provided it weighs enough beside the title colour.
  if (m.couleur_titres && vive(*m.couleur_titres)) {
    primaire = m.couleur_titres;
  } else {
    // Stays 0 when the title colour is absent or not among the weighted colours, so the vivid
    // group then has almost nothing to beat. With no vivid group, the title colour is kept, or no
    // main colour at all.
    double poids_du_titre = 0.0;
    if (m.couleur_titres) {
      const auto it = std::find_if(m.couleurs.begin(), m.couleurs.end(),
                                   [&](const Poids& p) { return p.first == *m.couleur_titres; });
      if (it != m.couleurs.end()) poids_du_titre = it->second;
    }
    if (!groupes.empty() && groupes.front().second >= PART_DE_LA_COULEUR_VIVE * poids_du_titre)
      primaire = groupes.front().first;
    else
      primaire = m.couleur_titres;
  }
  if (primaire) {
    decides["couleur"] = *primaire;
    trace.push_back("décidé : couleur principale " + *primaire);
    // A main colour too light for text is already drawn as the accent.
    if (contraste(*primaire, BLANC) >= CONTRASTE_AA) {
      // The groups are sorted, so this finds the heaviest vivid colour clearly different from the
      // main one.
      const auto accent = std::find_if(groupes.begin(), groupes.end(),
                                       [&](const Poids& g) { return ecart(g.first, *primaire) >= MEME_COULEUR; });
      if (accent != groupes.end()) {
        decides["accent"] = accent->first;
        trace.push_back("décidé : accent " + accent->first);
      }
    }
  }

  if (!m.couleurs_du_texte.empty()) {
    // The reader's order is trusted here: the first entry is taken as the text colour without
    // sorting. Entries that are not colours are already gone, so canaux has a value for each.
    const std::string& texte = m.couleurs_du_texte.front().first;
    decides["couleur_texte"] = texte;
    const int somme_du_texte = canaux(texte)->somme();
    for (const auto& [couleur, part] : m.couleurs_du_texte) {
      // A lighter grey that covers a tenth of the text is the discreet colour.
      if (vive(couleur) || claire(couleur) || part < 0.1) continue;
      // With text "#333333" (sum 153), "#808080" (sum 384) is lighter and qualifies if it is also
      // far enough from the text colour. The first match in the reader's order wins.
      if (canaux(couleur)->somme() > somme_du_texte && ecart(couleur, texte) >= MEME_COULEUR) {
        decides["couleur_discrete"] = couleur;
        break;
      }
    }
  }

  // Merged tints come heaviest first, so the first one still light and tinted is kept.
  for (const auto& [couleur, poids] : regrouper(m.teintes)) {
    if (!teintee(couleur)) continue;
    decides["teinte"] = couleur;
    break;
  }

  if (m.marge_gauche) decides["marge_gauche"] = arrondi(*m.marge_gauche, 100.0);
  if (m.marge_droite) decides["marge_droite"] = arrondi(*m.marge_droite, 100.0);

  if (m.couverture) {
    // Must follow the choice of the main colour, which garde_de compares with a full-page cover.
    const Garde garde = garde_de(*m.couverture, primaire ? std::optional<std::string_view>(*primaire) : std::nullopt);
    decides["garde"] = garde.variante;
    for (const auto& cle : garde.non_gardes) ajouter_une_fois(copie.hors_vocabulaire, cle);
    trace.push_back("décidé : couverture « " + garde.variante + " » (" + commun::joindre(garde.raisons, "; ") + ")");
  }

  if (m.titres) decides["titres"] = *m.titres;
  if (m.tableaux) decides["tableaux"] = *m.tableaux;
  if (m.encadres) decides["encadres"] = *m.encadres;

  if (m.sol) {
    decides["couleur_de_fond"] = *m.sol;
    trace.push_back("décidé : fond de page " + *m.sol);
  }

  // Radius and shadow are counted as read only for the "pdf" format.
  const std::vector<StyleDEncadre> palette = palette_d_encadres(m.blocs, m.format == "pdf");
  if (!palette.empty()) {
    JsonOrdonne styles = JsonOrdonne::array();
    std::vector<std::string> nommes;
    for (const auto& style : palette) {
      styles.push_back(style.vers_dict());
      nommes.push_back("« " + style.nom + " » " + style.fond);
    }
    decides["styles_d_encadre"] = std::move(styles);
    trace.push_back("décidé : styles d'encadré " + commun::joindre(nommes, " ; "));
  }

  // Starts from a default style, so keys left undecided keep their default values.
  copie.style = StyleDocument::depuis(decides, StyleDocument{});
  const JsonOrdonne retenus = copie.style.vers_dict();
  std::vector<std::string> refuses;
  // Reads the finished style back: a key that is missing or whose value came out different counts
  // as refused. A value changed on the way in is therefore reported, not silently accepted.
  for (const auto& [cle, valeur] : decides.items()) {
    const auto retenu = retenus.find(cle);
    if (retenu == retenus.end() || *retenu != valeur) refuses.push_back(cle);
  }
  // Sorted by name, so the trace line does not depend on the order in which keys were decided.
  std::sort(refuses.begin(), refuses.end());
  if (!refuses.empty()) trace.push_back("refusé par le vocabulaire : " + commun::joindre(refuses, ", "));

  trace.push_back("hors vocabulaire : " + (copie.hors_vocabulaire.empty()
                                               ? std::string("rien")
                                               : commun::joindre(copie.hors_vocabulaire, ", ")));
  return copie;
}

}  // namespace orvalin::documents::domain::copie
