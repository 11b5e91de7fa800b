/*
 * Builds the blocks that are more than running text: synthesis table, key figures, letter head,
 * signatures, column cards, two contents side by side and the title slide. Most builders adapt
 * copies of the sheet's styles, derive sizes or column shares from measured texts or the usable
 * width, and return a table or a list of elements for the layout to place. Tiles and cards are
 * tables of two rows, a thin coloured rule above the content. The bullet and the title slide are
 * elements of their own: wrapping stores the sizes and lines that drawing then reads, so it must
 * come first.
 */
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/tableau.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/disposition.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters {
namespace d = domain;

namespace {

// A shape filled in that colour.
Peinture remplie(const Couleur& couleur) { return {.fond = couleur, .trait = std::nullopt, .epaisseur = 0.0}; }

// The widest of the texts in that face at size 1 (0 for none).
double plus_large(const std::vector<std::string>& textes, std::string_view face) {
  // Width grows in proportion to size, so the result is a factor: multiplied by a size it gives
  // points, and an available width divided by it gives the greatest size that fits. An
  // unregistered face gives 0, like an empty list, so callers that divide raise the result to at
  // least 1.0 first.
  const auto chargee = face_enregistree(face);
  if (!chargee) return 0.0;
  const Mesureur mesureur;
  double max = 0.0;
  for (const auto& t : textes) max = std::max(max, mesureur.largeur(*chargee, sur_la_face(t, face), 1.0));
  return max;
}

std::string face_du_corps(const d::Theme& theme) { return polices_de(theme.police_corps).normale; }
std::string face_des_titres(const d::Theme& theme) { return titres_de(theme).titres; }

ElementPtr para(std::string texte, const StyleDeParagraphe& style) {
  return std::make_shared<ElementParagraphe>(std::move(texte), style);
}

// A cell's content inside its own insets (the tables here set their insets per cell).
ElementPtr dans_ses_retraits(Elements contenu, RetraitsDeCase retraits, std::string designation) {
  return std::make_shared<CaseDEncadre>(std::move(contenu), retraits, HabillageDeCase{}, std::nullopt,
                                        std::move(designation));
}

// Zero insets leave each column's whole width to its content; the letter head and the signatures
// then set 6 points on the right themselves.
DispositionDeTableau sans_retraits(std::vector<double> largeurs, AlignementVertical vertical) {
  DispositionDeTableau disposition;
  disposition.largeurs = std::move(largeurs);
  disposition.retraits = {0.0, 0.0, 0.0, 0.0};
  disposition.vertical = vertical;
  return disposition;
}

// A row of rules FILET_DES_TUILES tall: each column filled in its colour (none: blank).
LigneDeTableau rangee_de_filets(const std::vector<std::optional<Couleur>>& couleurs) {
  // The fixed-height space gives the row its height and the case's fill gives the colour. The list
  // needs one entry per column of the row beneath, separators included.
  LigneDeTableau ligne;
  for (const auto& couleur : couleurs)
    ligne.cases.push_back({{std::make_shared<Espace>(FILET_DES_TUILES)}, couleur});
  return ligne;
}

// A bullet in the accent before an item paragraph indented by 1.2 t.
class Puce : public Element {
 public:
  Puce(std::string texte, StyleDeParagraphe style, Couleur couleur, double taille, std::string face)
      : paragraphe_(std::make_shared<ElementParagraphe>(std::move(texte), std::move(style))),
        couleur_(couleur),
        taille_(taille),
        face_(std::move(face)) {}
  Taille envelopper(double largeur, double hauteur) override {
    // Kept because dessiner places the bullet from this height.
    taille_posee_ = paragraphe_->envelopper(largeur, hauteur);
    return taille_posee_;
  }
  void dessiner(Canevas& canevas, double x, double y) override {
    paragraphe_->dessiner(canevas, x, y);
    const auto face = face_enregistree(face_);
    if (!face) return;
    // y is the bottom edge and grows upwards, so the first baseline is taken as one text size
    // below the top: with y 100, a height of 42 and a size of 10, the bullet sits at 132, level
    // with the first line however many lines follow.
    const double base = y + taille_posee_.hauteur - paragraphe_->style().taille;
    canevas.texte(x, base, "\u2022", *face, taille_, couleur_);
  }
  double espace_apres() const override { return paragraphe_->espace_apres(); }
  std::vector<Nature> natures() const override { return {Nature::texte}; }
  std::string designation() const override { return paragraphe_->designation(); }

 private:
  std::shared_ptr<ElementParagraphe> paragraphe_;
  Couleur couleur_;
  double taille_;
  std::string face_;
  Taille taille_posee_;
};

}  // namespace

// --- Measures ------------------------------------------------------------------------

std::optional<std::string_view> couleur_du_statut(std::string_view statut) {
  for (const auto& [nom, couleur] : COULEURS_DES_STATUTS)
    if (nom == statut) return couleur;
  // An unknown or empty status gives no colour; its tile then keeps the accent rule and shows no
  // status word.
  return std::nullopt;
}

std::array<double, 3> parts_de_synthese(const d::Synthese& synthese, const d::Theme& theme) {
  std::vector<std::string> sources;
  for (const auto& ligne : synthese.lignes) sources.push_back(d::insecable(ligne.source));
  // The source column is sized for its longest entry on one line, at 0.88 of the body size plus 16
  // points, then held between its usual share and its maximum. The other two split what is left 40
  // to 60, so the shares add up to 1: a source of 0.25 leaves 0.75, giving 0.30, 0.25 and 0.45.
  const double largeur = plus_large(sources, face_du_corps(theme)) * 0.88 * theme.taille_corps + 16.0;
  const double source = std::clamp(largeur / largeur_utile(theme), PARTS_DE_SYNTHESE[1], PART_MAX_DE_LA_SOURCE);
  const double reste = 1.0 - source;
  return {0.4 * reste, source, 0.6 * reste};
}

std::array<std::string, 3> ligne_de_synthese(const d::LigneDeSynthese& ligne) {
  std::string r;
  // Working byte by byte is sound in UTF-8, where the byte of a plain space cannot occur inside a
  // longer character.
  for (const char c : ligne.source) r += c == ' ' ? std::string("\u00A0") : std::string(1, c);
  return {ligne.exigence, r, ligne.engagement};
}

bool chiffres_en_couverture(const d::StyleDocument& style, const d::Theme& theme) {
  // Two cover kinds are excluded by name, so any other value of garde, even an unknown one, allows
  // the figures on the cover.
  return style.page_de_garde && theme.garde != "pleine" && theme.garde != "basse";
}

double taille_des_chiffres(const d::ChiffresCles& chiffres, const d::Theme& theme) {
  const double t = theme.taille_corps;
  const double n = static_cast<double>(std::max<std::size_t>(1, chiffres.chiffres.size()));
  // One size serves all the figures, set by the widest value. With a usable width of 480 and four
  // figures, each has 480 / 4 - 12 = 108 points; a value 6 wide at size 1 then gets 18 points,
  // under the ceiling of 21 for a body size of 10.
  const double interieure = largeur_utile(theme) / n - 12.0;
  std::vector<std::string> valeurs;
  for (const auto& [valeur, libelle] : chiffres.chiffres) valeurs.push_back(valeur);
  return std::min(2.1 * t, interieure / std::max(plus_large(valeurs, face_des_titres(theme)), 1.0));
}

double taille_des_valeurs(const d::Colonnes& colonnes, const d::Theme& theme) {
  const double t = theme.taille_corps;
  std::vector<std::string> valeurs, mots;
  for (const auto& c : colonnes.cellules) {
    if (c.valeur.empty()) continue;
    valeurs.push_back(c.valeur);
    std::istringstream flux(c.valeur);
    for (std::string mot; flux >> mot;) mots.push_back(mot);
  }
  // Without a value in the cards this size is not drawn, so the ceiling will do.
  if (valeurs.empty()) return 2.1 * t;
  const double n = static_cast<double>(std::max<std::size_t>(1, colonnes.cellules.size()));
  // A card's width less its two side margins, with 2 points to spare.
  const double interieure =
      (largeur_utile(theme) - ECART_DES_COLONNES * (n - 1.0)) / n - 2.0 * MARGE_DES_CARTES - 2.0;
  const auto face = face_des_titres(theme);
  const auto tient = [&](const std::vector<std::string>& textes) {
    return std::min(2.1 * t, interieure / std::max(plus_large(textes, face), 1.0));
  };
  // Values stay whole as long as that leaves them at least 1.4 t; below that the widest single
  // word sets the size and values may wrap at their spaces. With t 10 and 120 points inside, a
  // value 10 wide at size 1 would get 12, under 14; if its longest word is 5 wide, the size
  // becomes min(21, 24) = 21.
  const double entieres = tient(valeurs);
  return entieres >= 1.4 * t ? entieres : tient(mots);
}

// --- Stacked groups ----------------------------------------------------------------

std::vector<Nature> Groupe::natures() const {
  // Natures are listed in stacking order with duplicates kept, so a group answers for everything
  // it holds.
  std::vector<Nature> r;
  for (const auto& e : contenu())
    for (const auto n : e->natures()) r.push_back(n);
  return r;
}

// --- Synthesis -------------------------------------------------------------------------

ElementPtr tableau_de_synthese(const d::Synthese& synthese, const FeuilleDeStyles& styles, const d::Theme& theme) {
  // The first row holds the column titles. The cells of the later rows follow the same order as
  // the shares from parts_de_synthese, so the two must change together.
  std::vector<std::vector<std::string>> lignes{d::colonnes_de_la_synthese(synthese.consultation)};
  for (const auto& ligne : synthese.lignes) {
    auto cases = ligne_de_synthese(ligne);
    lignes.push_back({cases.begin(), cases.end()});
  }
  const auto parts = parts_de_synthese(synthese, theme);
  return tableau_de_donnees(lignes, styles, theme, true, std::vector<double>(parts.begin(), parts.end()), {},
                            synthese.titre);
}

// --- Key figures --------------------------------------------------------------------

ElementPtr chiffres_cles(const d::ChiffresCles& chiffres, const FeuilleDeStyles& styles, const d::Theme& theme) {
  // An empty list gives a space of no height rather than a null pointer, so the result can be
  // placed like any other element.
  if (chiffres.chiffres.empty()) return std::make_shared<Espace>(0.0);
  const std::size_t n = std::max<std::size_t>(1, chiffres.chiffres.size());
  const double u = largeur_utile(theme);
  const double tuile = u / static_cast<double>(n);
  const double taille = taille_des_chiffres(chiffres, theme);

  // The style is a copy, so the sheet stays as it is. Its spacing is cleared because the tile's
  // own insets give the room above and below.
  StyleDeParagraphe valeur = styles["titre_doc"];
  valeur.nom = "chiffre";
  valeur.face = face_des_titres(theme);
  valeur.taille = taille;
  valeur.interligne = 1.15 * taille;
  valeur.couleur = d::encre_des_titres(theme);
  valeur.alignement = Alignement::centre;
  valeur.avant = valeur.apres = 0.0;
  valeur.avec_le_suivant = false;

  std::vector<std::string> libelles;
  for (const auto& [v, l] : chiffres.chiffres) libelles.push_back(l);
  const double plus_large_libelle = plus_large(libelles, face_du_corps(theme));
  // Labels shrink until the widest fits its tile less 10 points, but not under PLANCHER, where a
  // long one may wrap. A 120-point tile and a label 16 wide at size 1 ask for 110 / 16, about 6.9
  // points, used only if the floor is no higher.
  const double taille_libelle =
      std::max(d::PLANCHER, std::min(d::roles(theme).libelle, (tuile - 10.0) / std::max(plus_large_libelle, 1.0)));
  StyleDeParagraphe libelle = styles["corps"];
  libelle.nom = "libelle_de_chiffre";
  libelle.face = face_du_corps(theme);
  libelle.taille = taille_libelle;
  libelle.interligne = 1.3 * taille_libelle;
  libelle.couleur = d::couleur_de(theme.discret);
  libelle.alignement = Alignement::centre;
  libelle.avant = libelle.apres = 0.0;
  libelle.retrait_gauche = libelle.retrait_premiere_ligne = 0.0;
  libelle.avec_le_suivant = false;

  // Tiles, with a 0.6 pt rule column between two.
  constexpr double SEPARATION = 0.6;
  // The separators are taken out before dividing, so the columns add up to the usable width: 480
  // points and four tiles give (480 - 1.8) / 4 = 119.55 each.
  const double largeur_de_tuile = (u - SEPARATION * static_cast<double>(n - 1)) / static_cast<double>(n);
  std::vector<double> largeurs;
  std::vector<std::optional<Couleur>> filets;
  LigneDeTableau tuiles;
  const auto fond = d::couleur_de(theme.fond);
  for (std::size_t i = 0; i < chiffres.chiffres.size(); ++i) {
    // Widths, rules and cases grow together, one entry per column, which makes 2n - 1 columns for
    // n figures. The accent above the separator joins the rules of its neighbours.
    if (i > 0) {
      largeurs.push_back(SEPARATION);
      filets.push_back(d::couleur_de(theme.accent));
      tuiles.cases.push_back({{std::make_shared<Espace>(0.0)}, d::couleur_de(theme.ligne)});
    }
    const auto& [v, l] = chiffres.chiffres[i];
    // The lists of statuses and comparisons may be shorter than the figures; a missing entry reads
    // as empty.
    const std::string statut = i < chiffres.statuts.size() ? chiffres.statuts[i] : std::string{};
    const std::string comparaison = i < chiffres.comparaisons.size() ? chiffres.comparaisons[i] : std::string{};
    const auto couleur = couleur_du_statut(statut);
    Elements contenu{para(v, valeur), para(l, libelle)};
    if (couleur) {
      // The status word in its colour, then the comparison in the label's.
      const auto& mots = d::textes_en_cours().statuts;
      const auto mot = mots.find(statut);
      StyleDeParagraphe colore = libelle;
      colore.couleur = d::couleur_de(*couleur);
      // A status with a colour but no word in the current texts is shown under its own key.
      const std::string texte_du_statut = mot != mots.end() ? mot->second : statut;
      if (comparaison.empty()) {
        contenu.push_back(para(texte_du_statut, colore));
      } else {
        contenu.push_back(para(texte_du_statut, colore));
        contenu.push_back(para(comparaison, libelle));
      }
    } else if (!comparaison.empty()) {
      contenu.push_back(para(comparaison, libelle));
    }
    largeurs.push_back(largeur_de_tuile);
    filets.push_back(couleur ? d::couleur_de(*couleur) : d::couleur_de(theme.accent));
    // The side insets take 8 points, less than the 12 and 10 set aside when the value and the
    // label were sized. Widening them beyond that would make texts wrap that were measured to fit
    // on one line.
    tuiles.cases.push_back({{dans_ses_retraits(std::move(contenu), {9.0, 10.0, 4.0, 4.0}, "une tuile")}, fond});
  }
  std::vector<LigneDeTableau> lignes{rangee_de_filets(filets), std::move(tuiles)};
  auto disposition = sans_retraits(std::move(largeurs), AlignementVertical::milieu);
  return std::make_shared<ElementTableau>(std::move(lignes), std::move(disposition), 0, "les chiffres clés");
}

// --- Letter head and signatures -----------------------------------------------------

Elements tete_de_lettre(const d::TeteDeLettre& tete, const FeuilleDeStyles& styles, const d::Theme& theme) {
  const StyleDeParagraphe& corps = styles["corps"];
  // Paragraph spacing is cleared because the spacer rows alone set the gaps in the table.
  StyleDeParagraphe serre = corps;
  serre.avant = serre.apres = 0.0;
  const double lambda = corps.interligne;
  const double u = largeur_utile(theme);
  const auto vide = [] { return CaseDeTableau{{std::make_shared<Espace>(0.0)}, std::nullopt}; };
  const auto texte = [&](const std::string& t) { return CaseDeTableau{{para(t, serre)}, std::nullopt}; };
  const auto espace = [&] { return CaseDeTableau{{std::make_shared<Espace>(1.5 * lambda)}, std::nullopt}; };
  // Sender and recipient are in separate rows, so a long sender's address pushes the recipient
  // down instead of standing beside it. Each empty side holds a space of no height and adds
  // nothing to its row.
  std::vector<LigneDeTableau> lignes{
      {{texte(tete.expediteur), vide()}, {}, {}},
      {{vide(), espace()}, {}, {}},
      {{vide(), texte(tete.destinataire)}, {}, {}},
      {{vide(), espace()}, {}, {}},
      {{vide(), texte(tete.lieu_date)}, {}, {}},
  };
  auto disposition = sans_retraits({u * (1.0 - PART_DU_DESTINATAIRE), u * PART_DU_DESTINATAIRE},
                                   AlignementVertical::haut);
  disposition.retraits.droite = 6.0;
  Elements r{std::make_shared<ElementTableau>(std::move(lignes), std::move(disposition), 0, "l'en-tête de lettre"),
             std::make_shared<Espace>(1.5 * lambda)};
  for (const auto& [libelle, valeur] : tete.mentions) {
    // The label and its colon in bold, the value after a space.
    std::string t = "**" + libelle + " :**";
    // An empty value leaves the label and its colon alone, without a trailing space.
    if (!valeur.empty()) t += " " + valeur;
    r.push_back(para(std::move(t), corps));
  }
  r.push_back(std::make_shared<Espace>(lambda));
  return r;
}

ElementPtr signatures(const d::Signatures& signatures, const FeuilleDeStyles& styles, const d::Theme& theme) {
  const StyleDeParagraphe& corps = styles["corps"];
  const double lambda = corps.interligne;
  const double u = largeur_utile(theme);
  const auto signataire = [&](const std::string& t) {
    // The blank space belongs to the same case as the name, which keeps the room to sign directly
    // under it.
    return CaseDeTableau{{para(t, corps), std::make_shared<Espace>(PLACE_DE_LA_SIGNATURE)}, std::nullopt};
  };
  LigneDeTableau ligne;
  std::vector<double> largeurs;
  // A single signatory takes the right-hand column, in line with the recipient of the letter head,
  // beside an empty case. Several share the width equally: three over 480 points get 160 each.
  if (signatures.signataires.size() == 1) {
    ligne.cases = {{{std::make_shared<Espace>(0.0)}, std::nullopt}, signataire(signatures.signataires.front())};
    largeurs = {u * (1.0 - PART_DU_DESTINATAIRE), u * PART_DU_DESTINATAIRE};
  } else {
    for (const auto& s : signatures.signataires) {
      ligne.cases.push_back(signataire(s));
      largeurs.push_back(u / static_cast<double>(signatures.signataires.size()));
    }
  }
  auto disposition = sans_retraits(std::move(largeurs), AlignementVertical::haut);
  disposition.retraits.droite = 6.0;
  Elements contenu;
  if (!signatures.formule.empty()) {
    contenu.push_back(para(signatures.formule, styles["texte"]));
    contenu.push_back(std::make_shared<Espace>(lambda));
  }
  // This space is added with or without a formula, so a formula stands two body line heights above
  // the names.
  contenu.push_back(std::make_shared<Espace>(lambda));
  // Without signatories there is no row to lay out, and the group keeps only its spacing and the
  // formula, if there is one.
  if (!ligne.cases.empty())
    contenu.push_back(std::make_shared<ElementTableau>(std::vector<LigneDeTableau>{std::move(ligne)},
                                                       std::move(disposition), 0, "les signatures"));
  return std::make_shared<Groupe>(std::move(contenu), "les signatures");
}

// --- Column cards ----------------------------------------------------------------------

ElementPtr colonnes(const d::Colonnes& colonnes, const FeuilleDeStyles& styles, const d::Theme& theme,
                    const d::StyleDocument& style) {
  if (colonnes.cellules.empty()) return std::make_shared<Espace>(0.0);
  const double t = theme.taille_corps;
  const std::size_t n = std::max<std::size_t>(1, colonnes.cellules.size());
  // The gaps come off before dividing: with 480 points, three cards and a gap of 12, each card
  // would be 152 wide.
  const double carte =
      (largeur_utile(theme) - ECART_DES_COLONNES * static_cast<double>(n - 1)) / static_cast<double>(n);
  const auto accent = d::couleur_de(theme.accent);

  StyleDeParagraphe titre = styles["corps"];
  titre.nom = "cellule_titre";
  titre.face = face_des_titres(theme);
  titre.taille = 1.05 * t;
  titre.interligne = 1.3 * t;
  titre.couleur = d::encre_des_titres(theme);
  titre.avant = 0.0;
  titre.apres = 0.35 * t;
  titre.retrait_gauche = titre.retrait_premiere_ligne = 0.0;
  titre.alignement = Alignement::gauche;
  // The value style starts from the title style, so a change of face, alignment or indent made
  // above reaches both.
  StyleDeParagraphe valeur = titre;
  valeur.nom = "cellule_valeur";
  valeur.taille = taille_des_valeurs(colonnes, theme);
  valeur.interligne = 1.15 * valeur.taille;
  valeur.couleur = d::couleur_de(d::lisible_en_grand(theme.accent, theme));
  valeur.apres = 2.0;
  StyleDeParagraphe texte = styles["corps"];
  texte.nom = "cellule_texte";
  texte.apres = 0.0;
  StyleDeParagraphe item = texte;
  item.retrait_gauche = 1.2 * t;

  // A document with its own background colour gets cards in one fixed fill; otherwise they take a
  // tint of the accent.
  const std::optional<Couleur> fond = style.couleur_de_fond
                                          ? Couleur{1.0, 1.0, 1.0, 1.0}
                                          : d::teinte(accent, d::TEINTE_D_ENCADRE);
  std::vector<double> largeurs;
  std::vector<std::optional<Couleur>> filets;
  LigneDeTableau cartes;
  for (std::size_t i = 0; i < colonnes.cellules.size(); ++i) {
    // The gap column has no fill in either row, so the rules stop at each card's edge, unlike
    // those of the key figures.
    if (i > 0) {
      largeurs.push_back(ECART_DES_COLONNES);
      filets.push_back(std::nullopt);
      cartes.cases.push_back({{std::make_shared<Espace>(0.0)}, std::nullopt});
    }
    const auto& c = colonnes.cellules[i];
    Elements contenu;
    if (!c.valeur.empty()) contenu.push_back(para(c.valeur, valeur));
    // Under a value the title serves as its caption and takes the text style; without one it heads
    // the card in the title style.
    if (!c.titre.empty()) contenu.push_back(para(c.titre, c.valeur.empty() ? titre : texte));
    if (!c.texte.empty()) contenu.push_back(para(d::insecables_du_corps(c.texte), texte));
    for (const auto& e : c.elements)
      contenu.push_back(std::make_shared<Puce>(d::insecables_du_corps(d::attaque_en_gras(e)), item, accent, t,
                                               face_du_corps(theme)));
    largeurs.push_back(carte);
    filets.push_back(accent);
    // A cell with nothing filled in still gets its card, which keeps the cases in step with the
    // widths and rules.
    cartes.cases.push_back(
        {{dans_ses_retraits(std::move(contenu), {10.0, 12.0, MARGE_DES_CARTES, MARGE_DES_CARTES}, "une carte")},
         fond});
  }
  std::vector<LigneDeTableau> lignes{rangee_de_filets(filets), std::move(cartes)};
  return std::make_shared<ElementTableau>(std::move(lignes), sans_retraits(std::move(largeurs),
                                                                          AlignementVertical::haut),
                                          0, "les colonnes");
}

// --- Side by side ----------------------------------------------------------------------

ElementPtr cote_a_cote(Elements gauche, Elements droite, double part_gauche, const d::Theme& theme) {
  const double u = largeur_utile(theme);
  LigneDeTableau ligne;
  // Each content keeps 8 points clear on its inner side, 16 between the two. With 480 points and a
  // left share of 0.6, the columns are 288 and 192 wide and their contents 280 and 184. The share
  // must lie strictly between 0 and 1, or one side has no width.
  ligne.cases.push_back({{dans_ses_retraits(std::move(gauche), {2.0, 2.0, 0.0, 8.0}, "à gauche")}, std::nullopt});
  ligne.cases.push_back({{dans_ses_retraits(std::move(droite), {2.0, 2.0, 8.0, 0.0}, "à droite")}, std::nullopt});
  return std::make_shared<ElementTableau>(std::vector<LigneDeTableau>{std::move(ligne)},
                                          sans_retraits({u * part_gauche, u * (1.0 - part_gauche)},
                                                        AlignementVertical::haut),
                                          0, "deux contenus côte à côte");
}

bool trop_haute_de_cote(Element& figure, const d::Theme& theme) {
  const double hauteur = hauteur_utile();
  // The figure is wrapped at the width it would have beside a text: its share of the page less the
  // 8-point inner inset of cote_a_cote. This trial may leave it sized for that width, so it must
  // be wrapped again before being drawn elsewhere.
  const double largeur = largeur_utile(theme) * d::PART_DE_LA_FIGURE - 8.0;
  return figure.envelopper(largeur, hauteur).hauteur > FIGURE_DE_COTE_MAX * hauteur;
}

// --- Title slide --------------------------------------------------------------------------

DiapositiveDeTitre::DiapositiveDeTitre(std::string titre, const d::StyleDocument& style, const d::Theme& theme)
    : titre_(std::move(titre)), theme_(theme) {
  // Empty entries are dropped here, so dessiner leaves no blank line between those that remain.
  for (const auto* info : {&style.sous_titre, &style.emetteur, &style.date})
    if (!info->empty()) infos_.push_back(*info);
}

Taille DiapositiveDeTitre::envelopper(double largeur, double hauteur) {
  // The slide claims all the width and the height offered less one point, whatever the length of
  // its title.
  cadre_ = {largeur, std::max(0.0, hauteur - 1.0)};
  StyleDeParagraphe style;
  style.face = face_des_titres(theme_);
  style.alignement = Alignement::gauche;
  // Sizes go down from 34 by 2 until the title takes at most three lines. At 22 the loop stops in
  // any case, so a very long title keeps more than three. The last size and lines tried are the
  // ones drawn.
  for (taille_ = 34.0;; taille_ -= 2.0) {
    style.taille = taille_;
    style.interligne = 1.15 * taille_;
    const auto compose = paragraphe(titre_, style, 0.85 * largeur);
    lignes_.clear();
    for (const auto& ligne : compose.lignes) {
      std::string t;
      // Joining the fragments keeps only their text: the whole line is drawn in the title face,
      // whatever styling the fragments carried.
      for (const auto& f : ligne.fragments) t += f.texte;
      lignes_.push_back(std::move(t));
    }
    if (lignes_.size() <= 3 || taille_ <= 22.0) break;
  }
  return cadre_;
}

void DiapositiveDeTitre::dessiner(Canevas& canevas, double x, double y) {
  const double h = cadre_.hauteur;
  const auto encre = d::encre_sur(theme_);
  // The fill covers the whole page, margins included, not just the frame. It must come first, or
  // it would hide the bar and the texts.
  canevas.rectangle({0.0, 0.0, canevas.largeur(), canevas.hauteur()}, remplie(d::couleur_de(theme_.primaire)));
  canevas.rectangle({x, y + 0.36 * h, 2.4 * CM, 5.0}, remplie(d::couleur_de(theme_.accent)));
  const auto titres = face_enregistree(face_des_titres(theme_));
  const double n = static_cast<double>(lignes_.size());
  // The last title line sits 22 points above the foot of the bar and the others stack upwards from
  // it. Three lines at size 30 start 22 + 2 × 34.5 = 91 points above it, so a longer title does
  // not run into the bar.
  double base = y + 0.36 * h + 22.0 + (n - 1.0) * 1.15 * taille_;
  if (titres)
    for (const auto& ligne : lignes_) {
      canevas.texte(x, base, ligne, *titres, taille_, encre);
      base -= 1.15 * taille_;
    }
  const auto face = face_du_corps(theme_);
  const auto corps = face_enregistree(face);
  // The other details run downwards from below the bar, away from the title, so neither block's
  // length moves the other.
  base = y + 0.36 * h - 26.0;
  if (corps)
    for (const auto& info : infos_) {
      canevas.texte(x, base, sur_la_face(info, face), *corps, 15.0, encre);
      base -= 22.0;
    }
}

std::string DiapositiveDeTitre::designation() const {
  return "la diapositive de titre (« " + extrait_pour_designer(titre_) + " »)";
}

}  // namespace orvalin::documents::adapters
