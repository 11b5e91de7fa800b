/*
 * Works out the amounts, VAT totals, document numbers, due dates and late-payment penalties of the
 * invoicing documents, and renders them as French text. Line amounts are rounded first, then
 * summed per VAT rate by `totaliser`, whose totals `Piece::ttc` and `solde_le` build on. `arrondi`
 * is the single rounding rule, so sums stay consistent wherever they are shown. The functions keep
 * no state: the day, the existing numbers and the rates come in as arguments, apart from the
 * constants they quote. A missing legal rate or an unknown code comes back as an empty optional
 * rather than a default.
 */
#include "billing/domain/piece.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orvalin::billing::domain {

namespace {

std::string rang(int semestre) { return semestre == 1 ? "1er" : "2e"; }

// The decimal's own text with a comma for the point.
std::string virgule(const Decimal& valeur) {
  std::string texte = valeur.texte();
  std::replace(texte.begin(), texte.end(), '.', ',');
  return texte;
}

// "12.40" → "12,40".
std::string deux_decimales(const Decimal& taux) { return virgule(arrondi(taux)); }

std::string minuscules(std::string_view texte) {
  std::string sortie(texte);
  // `std::tolower` is undefined for negative values, which bytes of accented UTF-8 letters can be
  // where `char` is signed, hence the cast.
  for (char& c : sortie) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return sortie;
}

}  // namespace

// --- Records -----------------------------------------------------------------

std::string_view code_du_genre(Genre genre) {
  switch (genre) {
    case Genre::quote: return "quote";
    case Genre::invoice: return "invoice";
    case Genre::credit_note: return "credit_note";
  }
  return "invoice";
}

// Searches through `code_du_genre`, so the two directions cannot drift apart. The match is exact
// and case-sensitive.
std::optional<Genre> genre_du_code(std::string_view code) {
  for (const Genre g : {Genre::quote, Genre::invoice, Genre::credit_note})
    if (code_du_genre(g) == code) return g;
  return std::nullopt;
}

// `prochain_numero` finds earlier documents by this letter, so changing one restarts that series
// at 0001.
std::string_view prefixe_du_genre(Genre genre) {
  switch (genre) {
    case Genre::quote: return "D";
    case Genre::invoice: return "F";
    case Genre::credit_note: return "A";
  }
  return "F";
}

std::string_view libelle_du_genre(Genre genre) {
  switch (genre) {
    case Genre::quote: return "Devis";
    case Genre::invoice: return "Facture";
    case Genre::credit_note: return "Avoir";
  }
  return "Facture";
}

std::string_view code_de_la_nature(Nature nature) {
  switch (nature) {
    case Nature::services: return "services";
    case Nature::goods: return "goods";
    case Nature::both: return "both";
  }
  return "services";
}

std::optional<Nature> nature_du_code(std::string_view code) {
  for (const Nature n : {Nature::services, Nature::goods, Nature::both})
    if (code_de_la_nature(n) == code) return n;
  return std::nullopt;
}

std::string_view libelle_de_la_nature(Nature nature) {
  switch (nature) {
    case Nature::services: return "Prestations de services";
    case Nature::goods: return "Livraisons de biens";
    case Nature::both: return "Livraisons de biens et prestations de services";
  }
  return "Prestations de services";
}

// Rounded per line, before any sum: 3 × 0.335 = 1.005 counts as 1.01.
Decimal Ligne::montant() const { return arrondi(quantite * prix_unitaire); }

std::optional<Decimal> Reglages::taux_des_penalites(Jour jour_d_echeance) const {
  if (taux_penalites) return taux_penalites;
  return taux_legal(jour_d_echeance);
}

// Credit notes store lines like the others and turn negative only here, through the sign.
Totaux Piece::totaux() const { return totaliser(lignes, genre == Genre::credit_note ? -1 : 1); }

Decimal Piece::ttc() const { return importee ? ttc_importe : totaux().ttc; }

std::optional<Jour> Piece::solde_le() const {
  // A non-zero imported paid amount means no settlement day is given, whatever the recorded
  // payments add up to.
  if (!paye_importe.est_nul() || paiements.empty()) return std::nullopt;
  Decimal paye;
  Jour dernier = paiements.front().jour;
  for (const auto& p : paiements) {
    paye += p.montant;
    // Payments may be in any order, so the latest day is kept: 100 on 3 March listed before 50 on
    // 1 March settles 150 on 3 March.
    dernier = std::max(dernier, p.jour);
  }
  if (paye >= ttc()) return dernier;
  return std::nullopt;
}

Jour Piece::validite(std::int64_t jours) const { return domain::echeance(jour, jours); }

bool Emetteur::entrepreneur_individuel() const {
  const std::string forme = minuscules(rogne(forme_juridique));
  // The short forms must match whole, since "ei" could occur inside other words; the longer ones
  // match anywhere, as in "Entreprise individuelle".
  return forme == "ei" || forme == "eirl" || forme.find("individuel") != std::string::npos ||
         forme.find("micro") != std::string::npos;
}

// --- Money rules -----------------------------------------------------------------

Decimal arrondi(const Decimal& montant) { return montant.arrondi(2, commun::Arrondi::DEMI_LOIN_DE_ZERO); }

Totaux totaliser(const std::vector<Ligne>& lignes, int signe) {
  // Rates compare by value: 20 and 20.0 are one base.
  std::map<Decimal, Decimal> bases;
  for (const auto& ligne : lignes) bases[ligne.taux_tva] += ligne.montant() * Decimal(signe);
  Totaux totaux;
  Decimal somme_des_bases;
  Decimal somme_des_tva;
  for (const auto& [taux, base] : bases) {
    // VAT is rounded once per rate, on the summed base. Three lines of 0.99 at 20 % give 2.97 and
    // 0.59 of VAT, where rounding line by line would give 0.60.
    const Decimal tva = arrondi((base * taux).divise_par(Decimal(100)));
    totaux.tva_par_taux.push_back({taux, base, tva});
    somme_des_bases += base;
    somme_des_tva += tva;
  }
  totaux.ht = arrondi(somme_des_bases);
  totaux.tva = arrondi(somme_des_tva);
  // Added from the two rounded figures, so the printed net and VAT always add up to the total.
  totaux.ttc = arrondi(totaux.ht + totaux.tva);
  return totaux;
}

// Continues from the highest number of the same kind and year, not from the count, so gaps are not
// refilled: F-2025-0007 and F-2025-0012 lead to F-2025-0013.
std::string prochain_numero(Genre genre, int annee, const std::vector<std::string>& numeros) {
  const std::string prefixe = std::string(prefixe_du_genre(genre)) + "-" + std::to_string(annee) + "-";
  std::optional<Decimal> plus_grand;
  for (const auto& numero : numeros) {
    // The size test also drops a bare prefix, whose empty remainder would pass the digits test
    // below.
    if (numero.size() <= prefixe.size() || numero.compare(0, prefixe.size(), prefixe) != 0) continue;
    const std::string_view chiffres = std::string_view(numero).substr(prefixe.size());
    if (!std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const auto valeur = Decimal::lire(chiffres);
    if (valeur && (!plus_grand || *valeur > *plus_grand)) plus_grand = valeur;
  }
  const std::string suivant = ((plus_grand ? *plus_grand : Decimal(0)) + Decimal(1)).texte();
  // Pads to four digits at least; 9999 is followed by 10000, and comparing by value keeps that one
  // the highest.
  return prefixe + std::string(suivant.size() < 4 ? 4 - suivant.size() : 0, '0') + suivant;
}

Jour echeance(Jour jour, std::int64_t jours) {
  // Goes through a day count so month ends carry over: 31 January 2025 plus 30 days is 2 March
  // 2025.
  return Jour(std::chrono::sys_days(jour) + std::chrono::days(jours));
}

int semestre_de(Jour jour) { return static_cast<unsigned>(jour.month()) <= 6 ? 1 : 2; }

std::optional<Decimal> taux_legal(Jour jour) {
  const int annee = static_cast<int>(jour.year());
  const int semestre = semestre_de(jour);
  for (const auto& t : TAUX_LEGAL_DES_PENALITES)
    if (t.annee == annee && t.semestre == semestre) return Decimal::lire(t.taux);
  return std::nullopt;
}

std::map<std::string, std::string> montants_legaux(Jour jour) {
  const std::string annee = std::to_string(static_cast<int>(jour.year()));
  const int semestre = semestre_de(jour);
  std::string taux;
  if (auto legal = taux_legal(jour))
    taux = deux_decimales(*legal) + " % (" + rang(semestre) + " semestre " + annee + ")";
  else
    taux = "taux du " + rang(semestre) + " semestre " + annee + " à confirmer (" + FICHE_DES_PENALITES + ")";
  return {
      {"indemnite_forfaitaire", std::to_string(INDEMNITE_FORFAITAIRE) + " €"},
      {"taux_des_penalites", std::move(taux)},
      {"delai_de_paiement_par_defaut", std::to_string(DELAI_PAR_DEFAUT) + " jours"},
  };
}

std::optional<Decimal> penalites_de_retard(const Decimal& reste, Jour jour_d_echeance, Jour jour,
                                           const std::optional<Decimal>& taux) {
  // The legal rate is that of the half-year of the due date, even when the delay runs into later
  // ones.
  const auto applique = taux ? taux : taux_legal(jour_d_echeance);
  if (!applique) return std::nullopt;
  const auto retard = (std::chrono::sys_days(jour) - std::chrono::sys_days(jour_d_echeance)).count();
  // Before or on the due date the delay counts as zero, giving a zero penalty, distinct from the
  // empty result for an unknown rate. For 1000 at 10 % and 73 days: 100 × 73 / 365 = 20.00.
  const Decimal jours(std::max<std::int64_t>(0, retard));
  // balance × rate / 100 × days / 365, one rounding at the end.
  const Decimal annuel = (reste * *applique).divise_par(Decimal(100));
  return arrondi((annuel * jours).divise_par(Decimal(365)));
}

// --- Text forms ---------------------------------------------------------------------

std::string euros(const Decimal& montant) {
  const std::string texte = arrondi(montant).texte();
  const bool negatif = !texte.empty() && texte[0] == '-';
  // The sign is set aside so that it is not counted as a digit when grouping; -123456 would
  // otherwise start with "- ".
  const std::string absolu = negatif ? texte.substr(1) : texte;
  const auto point = absolu.find('.');
  const std::string entiers = absolu.substr(0, point);
  // Relies on the rounded text carrying a decimal point.
  const std::string decimales = absolu.substr(point + 1);
  std::string groupes;
  for (std::size_t i = 0; i < entiers.size(); ++i) {
    // Groups are counted from the right: 1234567.50 becomes "1 234 567,50 €".
    if (i > 0 && (entiers.size() - i) % 3 == 0) groupes += ' ';
    groupes += entiers[i];
  }
  return (negatif ? "-" : "") + groupes + "," + decimales + " €";
}

std::string pourcent(const Decimal& taux) {
  std::string texte = taux.texte();
  // Zeros are stripped only after a decimal point, otherwise 20 would become 2. 5.50 gives "5,5"
  // and 20.00 gives "20".
  if (texte.find('.') != std::string::npos) {
    while (texte.back() == '0') texte.pop_back();
    if (texte.back() == '.') texte.pop_back();
  }
  if (texte == "-0") texte = "0";
  std::replace(texte.begin(), texte.end(), '.', ',');
  return texte;
}

std::string date_fr(Jour jour) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%02u/%02u/%04d", static_cast<unsigned>(jour.day()),
                static_cast<unsigned>(jour.month()), static_cast<int>(jour.year()));
  return tampon;
}

// Groups from the left, unlike `euros`, so a short group falls at the end: 14 digits split as 3,
// 3, 3, 3 and 2.
std::string groupe(std::string_view chiffres) {
  std::string sortie;
  for (std::size_t i = 0; i < chiffres.size(); ++i) {
    if (i > 0 && i % 3 == 0) sortie += ' ';
    sortie += chiffres[i];
  }
  return sortie;
}

std::string rogne(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(" \t\r\n");
  return std::string(texte.substr(debut, fin - debut + 1));
}

// Separators are skipped, and fewer than nine digits give an empty string rather than a partial
// number.
std::string siren_du_siret(std::string_view siret) {
  std::string chiffres;
  for (const char c : siret)
    if (c >= '0' && c <= '9') chiffres += c;
  return chiffres.size() < 9 ? std::string() : chiffres.substr(0, 9);
}

}  // namespace orvalin::billing::domain
