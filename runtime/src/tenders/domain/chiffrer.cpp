/*
 * Turns the rows of a sheet into a bill of quantities and prices it with the company's grid.
 * Reading finds the header row, gives each known heading a column, and collects the priced lines
 * below it; costing then matches each line to a grid article, checks the units and sets a state, a
 * price and an amount. Headings and units are compared in a folded form without accents, so
 * spelling variants meet. A line that cannot be priced stays in the result with its reason,
 * whereas a bill without header or lines throws.
 */
#include "tenders/domain/chiffrer.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvalin::tenders::domain::chiffrage {

namespace {

icu::UnicodeString unicode(std::string_view texte) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

std::string utf8(const icu::UnicodeString& texte) {
  std::string sortie;
  texte.toUTF8String(sortie);
  return sortie;
}

// Moves by code point rather than by UTF-16 unit, so a surrogate pair is never split. Text made
// only of white space comes out empty.
icu::UnicodeString rogne_unicode(const icu::UnicodeString& texte) {
  int32_t debut = 0;
  int32_t fin = texte.length();
  while (debut < fin && u_isUWhiteSpace(texte.char32At(debut))) debut = texte.moveIndex32(debut, 1);
  while (fin > debut) {
    const int32_t avant = texte.moveIndex32(fin, -1);
    if (!u_isUWhiteSpace(texte.char32At(avant))) break;
    fin = avant;
  }
  return icu::UnicodeString(texte, debut, fin - debut);
}

// NFKD, then every combining mark dropped.
icu::UnicodeString sans_marques(const icu::UnicodeString& texte) {
  // If ICU cannot supply or apply the normaliser, the text goes on undecomposed: precomposed
  // accents then stay, but nothing fails.
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(statut);
  icu::UnicodeString decompose = U_SUCCESS(statut) ? nfkd->normalize(texte, statut) : texte;
  if (U_FAILURE(statut)) decompose = texte;
  icu::UnicodeString sortie;
  for (int32_t i = 0; i < decompose.length();) {
    const UChar32 c = decompose.char32At(i);
    i += U16_LENGTH(c);
    if (u_getCombiningClass(c) == 0) sortie.append(c);
  }
  return sortie;
}

std::string rogner_ascii(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(" \t\r\n\f\v") - debut + 1));
}

bool blanc(std::string_view texte) { return rogne_unicode(unicode(texte)).isEmpty(); }

std::string rogner(std::string_view texte) { return utf8(rogne_unicode(unicode(texte))); }

// Columns count from 1, and 0 stands for a heading that was not found. That case and a row too
// short both give the shared empty string, so callers need no bounds check. The reference
// otherwise points into the row and lives as long as it does.
const std::string& cellule(const std::vector<std::string>& cellules, int colonne) {
  static const std::string vide;
  return colonne >= 1 && static_cast<std::size_t>(colonne) <= cellules.size()
             ? cellules[static_cast<std::size_t>(colonne - 1)]
             : vide;
}

struct Colonnes {
  int code = 0, designation = 0, unite = 0, quantite = 0, prix = 0, montant = 0;
  // Returns a reference so that the caller can both test the column and set it.
  int& de(Role role) {
    switch (role) {
      case Role::code: return code;
      case Role::designation: return designation;
      case Role::unite: return unite;
      case Role::quantite: return quantite;
      case Role::prix: return prix;
      case Role::montant: return montant;
    }
    return code;
  }
};

Colonnes roles_de_la_rangee(const std::vector<std::string>& cellules) {
  Colonnes colonnes;
  for (std::size_t i = 0; i < cellules.size(); ++i) {
    const auto role = role_de(cellules[i]);
    if (!role) continue;
    int& colonne = colonnes.de(*role);
    // The leftmost heading of a role wins; a second "Prix" column further right is ignored.
    if (colonne == 0) colonne = static_cast<int>(i) + 1;
  }
  return colonnes;
}

}  // namespace

// A half cent moves away from zero: 2.345 becomes 2.35 and -2.345 becomes -2.35.
Decimal au_centime(const Decimal& valeur) { return valeur.arrondi(2, commun::Arrondi::DEMI_LOIN_DE_ZERO); }

// The left side is compared with text already folded and stripped of accents, so a new spelling
// belongs here in that form. The right side is the unit that both bill and grid are reduced to.
const std::vector<std::pair<std::string_view, std::string_view>> SYNONYMES_D_UNITE = {
    {"m2", "m2"},     {"m²", "m2"},           {"ml", "ml"},        {"m.l.", "ml"},     {"h", "h"},
    {"heure", "h"},   {"heures", "h"},        {"j", "jour"},       {"jour", "jour"},   {"jours", "jour"},
    {"journee", "jour"}, {"jounee", "jour"},  {"u", "u"},          {"u.", "u"},        {"unite", "u"},
    {"elem", "elem"}, {"elem.", "elem"},      {"element", "elem"}, {"km", "km"},       {"%", "%"},
    {"ens", "ens"},   {"ens.", "ens"},        {"ensemble", "ens"}, {"ft", "ft"},       {"forfait", "ft"},
};

// "Journée" becomes "journee" and then "jour"; "M²" becomes "m2". A unit outside the table is
// returned in its folded form, so "Kg" and "kg" still compare equal.
std::string unite_normalisee(std::string_view unite) {
  icu::UnicodeString u = rogne_unicode(unicode(unite));
  u.foldCase();
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00B2)), icu::UnicodeString(u'2'));
  const std::string forme = utf8(sans_marques(u));
  for (const auto& [ecrit, synonyme] : SYNONYMES_D_UNITE)
    if (forme == ecrit) return std::string(synonyme);
  return forme;
}

// NFKD also turns a no-break space into a plain one, which the word test in role_de relies on.
// Trimming comes last because decomposition can itself produce spaces at the ends.
std::string forme_clef(std::string_view texte) {
  icu::UnicodeString u = unicode(texte);
  u.foldCase();
  return utf8(rogne_unicode(sans_marques(u)));
}

// The names must be written as forme_clef yields them, since role_de folds only the cell and not
// this table.
const std::vector<ColonneDuBordereau> COLONNES = {
    {Role::code, {"n°", "no", "numero", "num", "code", "article", "repere", "ref", "reference", "poste"}},
    {Role::designation, {"designation", "libelle", "description", "nature des ouvrages"}},
    {Role::unite, {"u", "u.", "unite", "unites"}},
    {Role::quantite, {"quantite", "qte", "qte.", "quantites"}},
    {Role::prix, {"prix unitaire", "pu", "p.u.", "prix"}},
    {Role::montant, {"montant", "total", "prix total"}},
};

// The longest matching name decides, not the first: "Prix total HT" matches "prix" and "prix
// total", and becomes an amount column. A prefix counts only before a space, so "Usage" is not
// taken for the unit heading "u".
std::optional<Role> role_de(std::string_view cellule) {
  const std::string clef = forme_clef(cellule);
  if (clef.empty()) return std::nullopt;
  std::optional<Role> role;
  std::size_t longueur = 0;
  for (const auto& colonne : COLONNES)
    for (const auto nom : colonne.noms) {
      const bool egal = clef == nom;
      const bool prefixe = clef.size() > nom.size() && clef.starts_with(nom) && clef[nom.size()] == ' ';
      if ((egal || prefixe) && nom.size() > longueur) {
        role = colonne.role;
        longueur = nom.size();
      }
    }
  return role;
}

// Spaces go and the comma becomes a point, so "1 234,50" is read as "1234.50". A blank cell gives
// none, which is different from a quantity of zero.
std::optional<Decimal> nombre_de_cellule(std::string_view cellule) {
  std::string propre;
  for (std::size_t i = 0; i < cellule.size(); ++i) {
    const char c = cellule[i];
    if (c == ' ') continue;
    // Narrow no-break space (U+202F) and no-break space (U+00A0), the two
    // thousands separators French spreadsheets write.
    if (cellule.compare(i, 3, "\xE2\x80\xAF") == 0) {
      // Together with the loop's own step this passes the three bytes of the character.
      i += 2;
      continue;
    }
    if (cellule.compare(i, 2, "\xC2\xA0") == 0) {
      i += 1;
      continue;
    }
    propre += c == ',' ? '.' : c;
  }
  propre = rogner_ascii(propre);
  if (propre.empty()) return std::nullopt;
  return Decimal::lire(propre);
}

Bordereau bordereau_depuis(std::string feuille, const std::vector<RangeeLue>& rangees) {
  // The row count serves as "not found". The search ends at the first row numbered beyond the
  // header limit, so it expects rows in ascending order.
  std::size_t entete = rangees.size();
  Colonnes colonnes;
  for (std::size_t i = 0; i < rangees.size() && rangees[i].numero <= RANGEES_D_EN_TETE; ++i) {
    const Colonnes c = roles_de_la_rangee(rangees[i].cellules);
    // Code, designation and unit are required; quantity, price and amount may be missing and then
    // keep column 0.
    if (c.code && c.designation && c.unite) {
      entete = i;
      colonnes = c;
      break;
    }
  }
  if (entete == rangees.size())
    throw BordereauIllisible(
        "en-tête du bordereau introuvable : il faut des colonnes N° / Désignation / Unité (et Quantité, Prix)");

  Bordereau bordereau{.feuille = std::move(feuille), .lignes = {}};
  bordereau.colonne_prix = colonnes.prix;
  bordereau.colonne_montant = colonnes.montant;
  std::string titre;
  // The title is built from the first column of the rows above the header, joined by dashes, with
  // blank cells left out.
  for (std::size_t i = 0; i < entete; ++i) {
    const std::string valeur = rogner(cellule(rangees[i].cellules, 1));
    if (valeur.empty()) continue;
    if (!titre.empty()) titre += " — ";
    titre += valeur;
  }
  bordereau.titre = std::move(titre);

  for (std::size_t i = entete + 1; i < rangees.size(); ++i) {
    const auto& r = rangees[i].cellules;
    const std::string& code = cellule(r, colonnes.code);
    const std::string& unite = cellule(r, colonnes.unite);
    const std::string& designation = cellule(r, colonnes.designation);
    // Code and unit together make a priced line, even if its designation contains "total". Other
    // rows, such as chapter headings, are dropped unless they mention a total.
    if (!blanc(code) && !blanc(unite)) {
      LigneDuBordereau ligne{.code = rogner(code), .designation = rogner(designation), .unite = rogner(unite)};
      if (colonnes.quantite) ligne.quantite = nombre_de_cellule(cellule(r, colonnes.quantite));
      ligne.rangee = rangees[i].numero;
      bordereau.lignes.push_back(std::move(ligne));
    } else if (forme_clef(designation).find("total") != std::string::npos ||
               forme_clef(code).find("total") != std::string::npos) {
      // Each later total row replaces the earlier one, so the last one in the sheet is kept.
      bordereau.rangee_total = rangees[i].numero;
    }
  }
  if (bordereau.lignes.empty()) throw BordereauIllisible("aucune ligne de prix sous l'en-tête du bordereau");
  return bordereau;
}

// The link goes through the grid's correspondence table only; a bill code equal to an article code
// does not match by itself. The pointer refers into the grid and must not outlive it.
const ArticleDeGrille* article(const Grille& grille, std::string_view code_du_bordereau) {
  const auto entree = grille.correspondances.find(std::string(code_du_bordereau));
  if (entree == grille.correspondances.end()) return nullptr;
  for (const auto& a : grille.articles)
    if (a.code == entree->second) return &a;
  return nullptr;
}

std::optional<Decimal> taux_horaire_de_vente(const Grille& grille) {
  if (!grille.taux_horaire_ht) return std::nullopt;
  return au_centime(*grille.taux_horaire_ht * grille.coefficient);
}

// A fixed price prevails and is taken without the coefficient. Otherwise the cost is hours times
// rate plus supplies, and the coefficient applies to that sum: 0.5 h at 40 plus 12 gives 32, and
// with 1.25 a price of 40.00. Absent supplies count as zero, but absent hours or an absent rate
// give no price. Rounding happens once, at the end.
std::optional<Decimal> prix_unitaire(const Grille& grille, const ArticleDeGrille& a) {
  if (a.prix_ht) return au_centime(*a.prix_ht);
  if (a.temps_h && grille.taux_horaire_ht) {
    const Decimal revient = *a.temps_h * *grille.taux_horaire_ht + a.fournitures_ht.value_or(Decimal());
    return au_centime(revient * grille.coefficient);
  }
  return std::nullopt;
}

Chiffrage chiffrer(const Bordereau& bordereau, const Grille& grille) {
  Chiffrage chiffrage{.bordereau = bordereau, .grille = grille, .lignes = {}};
  for (const auto& ligne : bordereau.lignes) {
    LigneChiffree c{.ligne = ligne};
    const bool pourcentage = unite_normalisee(ligne.unite) == "%";
    const Statut a_fournir = pourcentage ? Statut::taux_a_fournir : Statut::prix_a_fournir;
    // The line starts as "to be supplied", and only the branches that succeed change this, so
    // every early stop needs just its reason.
    c.statut = a_fournir;
    // The article code is recorded before the units are compared, so a line refused for its unit
    // still names the article it was matched to.
    const ArticleDeGrille* a = article(grille, ligne.code);
    if (!a) {
      c.motif = "absent de la grille de prix de l'entreprise";
    } else if (c.article = a->code; unite_normalisee(ligne.unite) != unite_normalisee(a->unite)) {
      c.motif = "unité différente : « " + ligne.unite + " » au DCE, « " + a->unite + " » à la grille (" + a->code + ")";
    } else if (pourcentage) {
      if (!a->taux_pct) {
        c.motif = "taux absent de l'article";
      } else {
        // A percentage line carries its rate but no amount, and therefore adds nothing to the
        // totals.
        c.statut = Statut::taux;
        c.taux_pct = a->taux_pct;
      }
    } else if (const auto prix = prix_unitaire(grille, *a); !prix) {
      c.motif = "article sans prix ni déboursé";
    } else if (!ligne.quantite) {
      c.statut = Statut::sans_quantite;
      c.prix_unitaire = prix;
      c.motif = "quantité non donnée par le DCE";
    } else {
      c.statut = Statut::chiffree;
      c.prix_unitaire = prix;
      // The quantity multiplies the rounded unit price, so the amount agrees with the price shown
      // on the line.
      c.montant = au_centime(*ligne.quantite * *prix);
    }
    if (c.montant) chiffrage.total_ht += *c.montant;
    chiffrage.lignes.push_back(std::move(c));
  }
  // VAT is computed once on the summed amounts instead of line by line: 1000.10 at 20 % gives
  // 200.02, and 1200.12 with tax.
  chiffrage.tva = au_centime((chiffrage.total_ht * grille.taux_tva).divise_par(Decimal(100)));
  chiffrage.total_ttc = chiffrage.total_ht + chiffrage.tva;
  return chiffrage;
}

// Lines lacking only a quantity are left out, as their price is known. The pointers refer into the
// costing passed in, which must outlive them with its lines unchanged.
std::vector<const LigneChiffree*> a_fournir(const Chiffrage& chiffrage) {
  std::vector<const LigneChiffree*> lignes;
  for (const auto& l : chiffrage.lignes)
    if (l.statut == Statut::prix_a_fournir || l.statut == Statut::taux_a_fournir) lignes.push_back(&l);
  return lignes;
}

// Both ends are tested on the case-folded name, so ".TOML" is accepted too; accents and
// surrounding spaces are kept and do count.
bool est_une_grille(std::string_view nom_de_fichier) {
  icu::UnicodeString u = unicode(nom_de_fichier);
  u.foldCase();
  const std::string nom = utf8(u);
  return nom.starts_with(MOTIF_GRILLE) && nom.ends_with(".toml");
}

}  // namespace orvalin::tenders::domain::chiffrage
