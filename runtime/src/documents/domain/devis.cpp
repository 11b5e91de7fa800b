/*
 * Builds the blocks of a quote from amounts it receives ready-made: nothing is added up or checked
 * here. Numbers pass through one chain, where the decimal's text is split into sign, integer
 * digits and decimals, then shortened or grouped, then written with a comma. Free texts are
 * trimmed, and blank mentions are replaced by the missing-value wording. `composition_du_devis`
 * calls these helpers while appending blocks in reading order, so the order of its statements is
 * the order of the document.
 */
#include "documents/domain/devis.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::domain {

namespace {

using commun::Arrondi;
using commun::Decimal;

constexpr std::string_view FINE_INSECABLE = "\u202F";

// "-" apart, the digits before the point and those after it.
struct Chiffres {
  bool negatif = false;
  std::string entiers;
  std::string decimales;
};

// Works on the decimal's text, so no digit passes through a floating-point value. "-1234.50" gives
// the sign, "1234" and "50"; without a point, `substr` up to `npos` takes everything as integer
// digits.
Chiffres chiffres_de(const Decimal& valeur) {
  std::string texte = valeur.texte();
  Chiffres c;
  c.negatif = !texte.empty() && texte[0] == '-';
  if (c.negatif) texte.erase(0, 1);
  const auto point = texte.find('.');
  c.entiers = texte.substr(0, point);
  if (point != std::string::npos) c.decimales = texte.substr(point + 1);
  return c;
}

// The shortest form: trailing zeros after the point dropped.
Chiffres au_plus_court(Chiffres c) {
  while (!c.decimales.empty() && c.decimales.back() == '0') c.decimales.pop_back();
  return c;
}

std::string groupe(const std::string& entiers) {
  std::string sortie;
  for (std::size_t i = 0; i < entiers.size(); ++i) {
    // A separator goes in when the digits still to write are a multiple of three: in "12345" that
    // is at index 2, before "345". The test on `i` keeps "123" from starting with one.
    if (i > 0 && (entiers.size() - i) % 3 == 0) sortie += FINE_INSECABLE;
    sortie += entiers[i];
  }
  return sortie;
}

// The comma is written only when decimals remain, so a value shortened to an integer ends on its
// last digit.
std::string ecrit(const Chiffres& c, bool grouper) {
  std::string sortie = c.negatif ? "-" : "";
  sortie += grouper ? groupe(c.entiers) : c.entiers;
  if (!c.decimales.empty()) sortie += "," + c.decimales;
  return sortie;
}

std::string nettoye(std::string_view texte) { return std::string(sans_blancs_autour(texte)); }

std::string ou_a_completer(std::string_view texte) {
  std::string propre = nettoye(texte);
  return propre.empty() ? std::string(A_COMPLETER) : propre;
}

// A value the renderers would hide as fictive (a SIRET of zeros) is shown
// flagged, so the gap cannot go unnoticed on a quote about to be sent.
std::string visible(std::string_view valeur) {
  // The blank test comes first, so an empty result from `valeur_affichable` below concerns a value
  // that has content, and that content stays readable before the flag.
  const std::string propre = nettoye(valeur);
  if (propre.empty()) return std::string(A_COMPLETER);
  if (valeur_affichable(valeur).empty()) return propre + " (fictif, invalide)";
  return std::string(valeur);
}

bool chiffres_seuls(std::string_view texte) {
  // The `unsigned char` parameter matters: `isdigit` is undefined for the negative values that
  // bytes of accented letters may take as plain `char`.
  return !texte.empty() && std::all_of(texte.begin(), texte.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string date_fr(std::string_view date) {
  const std::string propre = nettoye(date);
  // The shape is checked before any conversion, because `std::stoi` throws on text without digits.
  if (propre.size() == 10 && propre[4] == '-' && propre[7] == '-' && chiffres_seuls(propre.substr(0, 4)) &&
      chiffres_seuls(propre.substr(5, 2)) && chiffres_seuls(propre.substr(8, 2))) {
    const std::chrono::year_month_day jour{std::chrono::year{std::stoi(propre.substr(0, 4))},
                                           std::chrono::month{static_cast<unsigned>(std::stoi(propre.substr(5, 2)))},
                                           std::chrono::day{static_cast<unsigned>(std::stoi(propre.substr(8, 2)))}};
    // A well-formed but impossible day fails `ok()`: "2026-10-05" becomes "05/10/2026", while
    // "2026-02-30" is shown as it was given.
    if (jour.ok()) return propre.substr(8, 2) + "/" + propre.substr(5, 2) + "/" + propre.substr(0, 4);
  }
  return ou_a_completer(propre);
}

// Lower case for the comparison of a note's start; "À" folds to "à".
std::string en_minuscules(std::string_view texte) {
  std::string sortie;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    // In UTF-8 "À" is the two bytes C3 80, which `tolower` cannot fold one byte at a time, so the
    // pair is replaced and its second byte skipped.
    if (c == 0xC3 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0x80) {
      sortie += "\u00E0";
      ++i;
    } else {
      sortie += static_cast<char>(std::tolower(c));
    }
  }
  return sortie;
}

// The start of the note alone decides; the price and amount fields are not consulted. A line with
// an empty price but another note is therefore not listed among the prices to supply.
bool sans_prix(const LigneDeDevis& ligne) {
  const std::string debut = en_minuscules(sans_blancs_autour(ligne.note));
  return debut.starts_with("prix \u00E0 fournir") || debut.starts_with("taux \u00E0 fournir");
}

std::string ou_vide(const std::optional<Decimal>& valeur, std::optional<int> decimales) {
  return valeur ? compact(*valeur, decimales) : std::string();
}

}  // namespace

std::string euros(const Decimal& montant) {
  // Rounding comes before the split, so a carry reaches the integer digits: 999.995 becomes
  // 1000.00 and is then grouped as a four-digit number.
  Chiffres c = chiffres_de(montant.arrondi(2, Arrondi::DEMI_PAIR));
  return ecrit(c, true) + " \u20AC";
}

std::string compact(const Decimal& valeur, std::optional<int> decimales) {
  // A negative count of decimals is treated as 0. Rounded values keep their trailing zeros, unlike
  // those of the shortest form.
  if (decimales) return ecrit(chiffres_de(valeur.arrondi(std::max(*decimales, 0), Arrondi::DEMI_PAIR)), false);
  return ecrit(au_plus_court(chiffres_de(valeur)), false);
}

std::string nombre(const Decimal& valeur) { return ecrit(au_plus_court(chiffres_de(valeur)), true); }

Composition composition_du_devis(const Devis& devis) {
  Composition composition;
  auto& blocs = composition.blocs;

  if (devis.fictive) blocs.emplace_back(Encadre{.texte = std::string(AVERTISSEMENT_FICTIF), .titre = "Grille d'essai fictive"});

  const Emetteur& e = devis.emetteur;
  std::string entreprise = nettoye(e.raison_sociale);
  const std::string forme = nettoye(e.forme_juridique);
  // The legal form stands alone when the company name is blank, without a leading space; the
  // mention is flagged as missing only when both are blank.
  if (!forme.empty()) entreprise += entreprise.empty() ? forme : " " + forme;
  // A negative validity is no period at all: shown missing like 0.
  const std::string validite = devis.validite_jours && *devis.validite_jours > 0
                                   ? std::to_string(*devis.validite_jours) + " jours à compter de sa date"
                                   : std::string(A_COMPLETER);
  blocs.emplace_back(Champs{.paires = {
                                {"Entreprise", ou_a_completer(entreprise)},
                                {"Adresse", ou_a_completer(e.adresse)},
                                {"SIRET", visible(e.siret)},
                                {"Assurance décennale", ou_a_completer(e.assurance_decennale)},
                                {"Client", ou_a_completer(devis.client)},
                                {"Lieu d'exécution", ou_a_completer(devis.lieu)},
                                {"Objet", ou_a_completer(devis.objet)},
                                {"Devis n°", ou_a_completer(devis.numero)},
                                {"Date", date_fr(devis.date)},
                                {"Validité de l'offre", validite},
                            }});

  blocs.emplace_back(Titre{.texte = "Détail des prix", .niveau = 1});
  Tableau detail{.colonnes = {"N°", "Désignation", "U.", "Qté", "PU HT €", "Montant HT €"}};
  for (const LigneDeDevis& ligne : devis.lignes) {
    std::string designation = ligne.designation;
    if (!nettoye(ligne.note).empty()) designation += " — " + ligne.note;
    // A missing quantity, price or amount leaves its cell empty, unlike the mentions above. The
    // quantity takes its shortest form, whereas price and amount keep two decimals: 2.50 units at
    // 12.5 read "2,5" and "12,50".
    detail.lignes.push_back({ligne.code, designation, ligne.unite, ou_vide(ligne.quantite, std::nullopt),
                             ou_vide(ligne.prix_unitaire, 2), ou_vide(ligne.montant, 2)});
  }
  blocs.emplace_back(std::move(detail));

  // The totals are printed as received, so a change to the lines must be costed by the caller
  // before it shows here.
  blocs.emplace_back(Tableau{.colonnes = {"Récapitulatif", "Montant"},
                             .lignes = {{"Total HT", euros(devis.total_ht)},
                                        {"TVA " + nombre(devis.taux_tva) + " %", euros(devis.tva)},
                                        {"Total TTC", euros(devis.total_ttc)}}});

  std::vector<std::string> codes;
  // Codes are gathered before the callout is built because its text opens with their number; when
  // there are none, the whole block is left out.
  for (const LigneDeDevis& ligne : devis.lignes)
    if (sans_prix(ligne)) codes.push_back(ligne.code);
  if (!codes.empty()) {
    std::string liste;
    for (const std::string& code : codes) liste += (liste.empty() ? "" : ", ") + code;
    blocs.emplace_back(Encadre{
        .texte = std::to_string(codes.size()) +
                 " ligne(s) du bordereau sans prix dans la grille de l'entreprise : elles ne sont pas comptées "
                 "dans le total et doivent être complétées avant la remise de l'offre (" +
                 liste + ").",
        .titre = "Prix à fournir"});
  }

  blocs.emplace_back(Titre{.texte = "Conditions", .niveau = 1});
  // A zero hourly rate counts as unknown, otherwise the quote would offer labour at 0,00 €.
  const bool taux = devis.taux_horaire_ht && !devis.taux_horaire_ht->est_nul();
  blocs.emplace_back(Liste{.elements = {
                               "Taux horaire de main-d'œuvre : " +
                                   (taux ? euros(*devis.taux_horaire_ht) + " HT de l'heure" : std::string(A_COMPLETER)) +
                                   " ; décompte du temps à l'heure passée sur le chantier.",
                               "Frais de déplacement : " + ou_a_completer(devis.frais_de_deplacement) + ".",
                               "Conditions de paiement : " + ou_a_completer(devis.conditions_de_paiement),
                               "Les lignes en % (plus-values, moins-values, dégressivités) s'appliquent aux lignes "
                               "qu'elles visent et ne s'additionnent pas au total.",
                               "Devis établi à titre gratuit.",
                               "Bon pour accord : date, signature et cachet du client, précédés de la mention « Bon "
                               "pour accord ».",
                           }});
  if (!nettoye(devis.source).empty())
    blocs.emplace_back(Liste{.elements = {"Bordereau chiffré : " + devis.source + "."}});

  // The outer trim removes the blank left after "Devis" when the number is empty. The subject is
  // appended afterwards, so its dash appears only when there is a subject.
  composition.titre = nettoye("Devis " + nettoye(devis.numero));
  const std::string objet = nettoye(devis.objet);
  if (!objet.empty()) composition.titre += " — " + objet;
  return composition;
}

}  // namespace orvalin::documents::domain
