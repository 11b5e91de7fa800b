/*
 * Turns a receivables report into ledger documents in two stages. lire_balance feeds the rows of a
 * workbook or a delimited text one at a time to a LectureDesRangees, which first looks for the
 * heading row and then makes each later row an invoice, a rejection note or nothing. fusionner
 * then merges those invoices into the ledger's documents by number. Headings, kinds, amounts and
 * dates each pass through a small reader that gives an empty result for a text it can't read, and
 * the row reader decides whether that costs the row. A report that can't be used as a whole ends
 * in BalanceIllisible, and nothing of it is returned.
 */
#include "billing/adapters/importation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::billing::adapters {
namespace fs = std::filesystem;
using domain::Piece;

namespace {

// The result is a view into `t`, so the text behind it must outlive it; a cell of blanks alone
// gives an empty view.
std::string_view rogner_la_cellule(std::string_view t) {
  const auto debut = t.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  const auto fin = t.find_last_not_of(" \t\r\n");
  return t.substr(debut, fin - debut + 1);
}

std::string minuscules(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Whole digits of `t` from `debut`, one to `max` of them; the position after.
std::optional<std::pair<int, std::size_t>> chiffres(std::string_view t, std::size_t debut, std::size_t min,
                                                    std::size_t max) {
  // Stops after `max` digits even when more follow, so the caller must look at the character at
  // the returned position: "20261" with a bound of 4 gives 2026 and position 4, where a "1" still
  // stands. The callers' bound of at most 4 also keeps `v` far from overflow.
  std::size_t i = debut;
  int v = 0;
  while (i < t.size() && i - debut < max && t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i++] - '0');
  if (i - debut < min) return std::nullopt;
  return std::pair{v, i};
}

std::optional<Jour> jour_de(int annee, int mois, int jour_du_mois) {
  // The ranges are tested before the casts to unsigned; ok() then refuses days the month doesn't
  // have, such as 31 April or 29 February 2026.
  if (mois < 1 || mois > 12 || jour_du_mois < 1 || jour_du_mois > 31) return std::nullopt;
  const Jour j{std::chrono::year(annee), std::chrono::month(static_cast<unsigned>(mois)),
               std::chrono::day(static_cast<unsigned>(jour_du_mois))};
  if (!j.ok()) return std::nullopt;
  return j;
}

std::string joindre_non_vides(const std::vector<std::string>& cellules) {
  std::vector<std::string> gardees;
  for (const auto& c : cellules)
    if (const auto t = rogner_la_cellule(c); !t.empty()) gardees.emplace_back(t);
  return commun::joindre(gardees, ", ");
}

// The delimiter of a text table: the most frequent of ";", tab and "," in the
// first non-blank line, ties to the earlier of the three.
char separateur(std::string_view texte) {
  std::size_t debut = 0;
  std::string_view ligne;
  // With "\r\n" line ends, the "\n" left after each "\r" makes an empty line here, which is passed
  // over like a blank one.
  while (debut <= texte.size()) {
    auto fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    ligne = texte.substr(debut, fin - debut);
    if (!rogner_la_cellule(ligne).empty()) break;
    debut = fin + 1;
  }
  char meilleur = ';';
  std::size_t plus = 0;
  for (char c : {';', '\t', ','}) {
    const auto n = static_cast<std::size_t>(std::count(ligne.begin(), ligne.end(), c));
    // The strict comparison keeps the earlier candidate on a tie, and ";" when the line holds none
    // of the three. "Client;Numéro;Total, TTC" counts two ";" against one ",", so ";" is chosen.
    if (n > plus) {
      plus = n;
      meilleur = c;
    }
  }
  return meilleur;
}

// The refusal of a report past the table bound: a part of it would pass for
// the whole, so nothing of it is read into the ledger.
[[noreturn]] void trop_long(const fs::path& chemin) {
  // The shift by 20 turns the bound from bytes into Mio for the message.
  throw BalanceIllisible("« " + chemin.filename().string() + " » dépasse " +
                         std::to_string(knowledge::OCTETS_DE_TABLEAU_MAX >> 20) +
                         " Mio : rien n'est importé ; demande à l'utilisateur une balance plus courte (les factures "
                         "ouvertes seulement, ou une seule période)");
}

// A file the system gives the size of is refused on it before it is read; any
// other (a device, a pipe) once more than the bound has come.
std::string lire_le_fichier_importe(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw fs::filesystem_error("lecture impossible", chemin, std::error_code(errno, std::generic_category()));
  std::error_code erreur;
  std::string octets;
  if (fs::is_regular_file(chemin, erreur)) {
    const auto taille = fs::file_size(chemin, erreur);
    // Refusing on the announced size avoids loading the file at all. When the size can't be had,
    // the loop below applies the same bound to what is really read, which also covers a file that
    // grows meanwhile.
    if (!erreur && taille > knowledge::OCTETS_DE_TABLEAU_MAX) trop_long(chemin);
    if (!erreur) octets.reserve(static_cast<std::size_t>(taille));
  }
  std::array<char, 1 << 16> tampon{};
  // The last, shorter block makes read() fail although it delivered bytes; testing gcount() as
  // well keeps that tail.
  while (flux.read(tampon.data(), tampon.size()) || flux.gcount() > 0) {
    octets.append(tampon.data(), static_cast<std::size_t>(flux.gcount()));
    if (octets.size() > knowledge::OCTETS_DE_TABLEAU_MAX) trop_long(chemin);
  }
  if (flux.bad()) throw fs::filesystem_error("lecture interrompue", chemin, std::make_error_code(std::errc::io_error));
  return octets;
}

// Columns of the heading row: for each field, its leftmost column.
using Colonnes = std::map<Champ, std::size_t>;

Colonnes colonnes_de(const std::vector<std::string>& rangee) {
  Colonnes colonnes;
  // Going left to right with emplace, which doesn't replace an existing key, is what makes the
  // leftmost column win: with "Client" in column 0 and "Nom client" in column 3, the client is
  // read from column 0.
  for (std::size_t i = 0; i < rangee.size(); ++i) {
    const std::string cle = cle_de_titre(rangee[i]);
    for (const auto& s : SYNONYMES)
      if (std::find(s.titres.begin(), s.titres.end(), cle) != s.titres.end()) colonnes.emplace(s.champ, i);
  }
  return colonnes;
}

}  // namespace

std::string cle_de_titre(std::string_view titre) {
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(statut);
  std::string decompose;
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(titre.data(), static_cast<int32_t>(titre.size())));
  // The decomposition splits an accented letter into its base letter and a combining mark. The
  // mark is outside ASCII and falls away below, so "Échéance" becomes "echeance". Should ICU fail,
  // the heading is compared undecomposed.
  if (U_SUCCESS(statut)) nfkd->normalize(source, statut).toUTF8String(decompose);
  if (U_FAILURE(statut)) decompose = std::string(titre);
  std::string cle;
  bool blanc = false;
  for (char c : decompose) {
    const auto o = static_cast<unsigned char>(c);
    // A dropped character doesn't count as a separator: "N° Facture" becomes "n facture" because
    // of its space, not its sign.
    if (o >= 0x80) continue;  // outside ASCII: dropped
    const char m = static_cast<char>(std::tolower(o));
    if ((m >= 'a' && m <= 'z') || (m >= '0' && m <= '9')) {
      // The space is written just before the next kept character, so a run of separators gives one
      // space and none is left at either end: "Date d'échéance" becomes "date d echeance".
      if (blanc && !cle.empty()) cle += ' ';
      blanc = false;
      cle += m;
    } else {
      blanc = true;
    }
  }
  return cle;
}

bool entre_parentheses(std::string_view cellule) {
  const auto t = rogner_la_cellule(cellule);
  // The digit may stand anywhere in the cell, so "12,00 (EUR)" counts too; donnee then rejects the
  // row rather than guess the sign.
  const auto ouvre = t.find('(');
  return ouvre != std::string_view::npos && t.find(')', ouvre) != std::string_view::npos &&
         t.find_first_of("0123456789") != std::string_view::npos;
}

std::optional<Decimal> montant(std::string_view cellule) {
  if (entre_parentheses(cellule)) return std::nullopt;
  std::string t;
  for (char c : cellule)
    if ((c >= '0' && c <= '9') || c == ',' || c == '.' || c == '-') t += c;
  // When both marks are present, the one further right is the decimal mark and each occurrence of
  // the other is a thousands mark: "1.234,56" and "1,234.56" both end as "1234.56". Currency signs
  // and blanks were already left out by the loop above.
  const auto virgule = t.rfind(','), point = t.rfind('.');
  if (virgule != std::string::npos && point != std::string::npos) {
    const char autre = virgule > point ? '.' : ',';
    t.erase(std::remove(t.begin(), t.end(), autre), t.end());
  }
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return std::nullopt;
  const auto d = Decimal::lire(t);
  if (!d) return std::nullopt;
  return d->arrondi(2);
}

std::optional<Jour> jour(std::string_view cellule) {
  const auto t = rogner_la_cellule(cellule);
  // Year-month-day, then nothing, or a blank or "T" and anything.
  if (const auto a = chiffres(t, 0, 4, 4); a && a->second < t.size() && t[a->second] == '-') {
    const auto m = chiffres(t, a->second + 1, 1, 2);
    // Four digits and a hyphen commit the cell to the year-first form: a failure from here on
    // gives no date, without trying the day-first form.
    if (!m || m->second >= t.size() || t[m->second] != '-') return std::nullopt;
    const auto j = chiffres(t, m->second + 1, 1, 2);
    if (!j) return std::nullopt;
    // chiffres stops after two digits, so this test is what refuses "2026-03-051" while letting
    // "2026-03-05T10:00" through as 5 March.
    if (j->second < t.size() && t[j->second] != ' ' && t[j->second] != 'T' && t[j->second] != '\t')
      return std::nullopt;
    return jour_de(a->first, m->first, j->first);
  }
  // Day, month, four-digit year; each separator "/", "." or "-".
  auto separe = [&](std::size_t i) { return i < t.size() && (t[i] == '/' || t[i] == '.' || t[i] == '-'); };
  // The order is day then month, whatever the language of the headings: "05/03/2026" is 5 March. A
  // two-digit year and any text after the year are refused.
  const auto j = chiffres(t, 0, 1, 2);
  if (!j || !separe(j->second)) return std::nullopt;
  const auto m = chiffres(t, j->second + 1, 1, 2);
  if (!m || !separe(m->second)) return std::nullopt;
  const auto a = chiffres(t, m->second + 1, 4, 4);
  if (!a || a->second != t.size()) return std::nullopt;
  return jour_de(a->first, m->first, j->first);
}

namespace {

// The rows of a report in file order, each made its invoice or its note as it
// comes, so that no row is held once read.
class LectureDesRangees {
 public:
  // Row `numero` (from 1) of the file. Throws BalanceIllisible as soon as the
  // report is known unusable.
  void rangee(std::size_t numero, const std::vector<std::string>& cellules) {
    // Until the headings are found `colonnes_` is empty and each row is tried as the heading row;
    // from then on each row is data. Rows must therefore come in file order.
    if (!colonnes_) {
      chercher_les_titres(numero, cellules);
      return;
    }
    donnee(numero, cellules);
  }

  BalanceLue finir() && {
    // A report that ends before the heading search gave up, such as one of three rows without
    // headings, is refused here. The method consumes the reader: the result is moved out.
    if (!colonnes_) introuvables();
    return std::move(lue_);
  }

 private:
  void chercher_les_titres(std::size_t numero, const std::vector<std::string>& cellules) {
    // Kept for the refusal message, so that the user sees what stands where headings were
    // expected.
    if (!premiere_lue_)
      if (std::string lues = joindre_non_vides(cellules); !lues.empty()) premiere_lue_ = std::move(lues);
    if (numero <= RANGEES_DE_TITRES) {
      auto c = colonnes_de(cellules);
      // Client and number together identify the heading row; a title such as "Balance âgée" above
      // it doesn't have both and is passed over. Once both are there, a lacking due date or amount
      // refuses the report at once instead of trying the next row.
      if (c.contains(Champ::client) && c.contains(Champ::numero)) {
        std::vector<std::string_view> manquantes;
        if (!c.contains(Champ::echeance)) manquantes.push_back(NOMS.echeance);
        // One of the two amounts is enough, since donnee derives the other.
        if (!c.contains(Champ::total) && !c.contains(Champ::reste)) manquantes.push_back(NOMS.montant);
        if (!manquantes.empty())
          throw BalanceIllisible("colonne(s) manquante(s) : " + commun::joindre(manquantes, ", ") +
                                 " ; colonnes lues : " + joindre_non_vides(cellules));
        colonnes_ = std::move(c);
        return;
      }
    }
    // Past the rows headings may stand in, the report is refused once the
    // first row that holds something is known.
    if (numero >= RANGEES_DE_TITRES && premiere_lue_) introuvables();
  }

  [[noreturn]] void introuvables() const {
    throw BalanceIllisible("colonnes client et numéro introuvables ; colonnes lues : " + premiere_lue_.value_or(""));
  }

  void donnee(std::size_t numero, const std::vector<std::string>& r) {
    const Colonnes& colonnes = *colonnes_;
    // Gives an empty text both for a field without a column and for a row shorter than the
    // headings.
    auto cellule = [&](Champ champ) -> std::string_view {
      const auto c = colonnes.find(champ);
      if (c == colonnes.end() || c->second >= r.size()) return {};
      return r[c->second];
    };
    const std::string client(rogner_la_cellule(cellule(Champ::client)));
    const std::string numero_lu(rogner_la_cellule(cellule(Champ::numero)));
    // Blank rows and subtotal rows, which have no client or no number, are passed over without a
    // rejection note.
    if (client.empty() || numero_lu.empty()) return;
    const std::string genre = cle_de_titre(cellule(Champ::genre));
    // A row without a kind counts as an invoice, because the empty text is in FACTURE; any other
    // kind, such as "Avoir", is left out without a note.
    if (std::find(FACTURE.begin(), FACTURE.end(), genre) == FACTURE.end()) return;

    const auto echeance = jour(cellule(Champ::echeance));
    auto total = montant(cellule(Champ::total));
    auto reste = montant(cellule(Champ::reste));
    const auto paye = montant(cellule(Champ::paye));
    // An absent paid amount counts as 0. A total of 120 with 20 paid gives a balance of 100, and a
    // balance of 100 with 20 paid gives a total of 120. When both are in the report they are taken
    // as they stand.
    if (!reste && total) reste = *total - paye.value_or(Decimal());
    if (!total && reste) total = *reste + paye.value_or(Decimal());
    // An amount in accounting parentheses is negative: read as positive it
    // would turn a credit into a debt, so the row is refused.
    const bool negatif = entre_parentheses(cellule(Champ::total)) || entre_parentheses(cellule(Champ::reste)) ||
                         entre_parentheses(cellule(Champ::paye));
    // `negatif` is needed besides the empty amounts: montant gives nothing for a total of
    // "(120,00)", and the derivation above would have filled it from a balance of 50, hiding the
    // credit.
    if (!echeance || !total || !reste || negatif) {
      lue_.rejets.push_back("ligne " + std::to_string(numero) + " (" + numero_lu +
                            ") : échéance ou montant illisible");
      return;
    }
    // The issue and payment dates are optional: an unreadable one is left empty and doesn't cost
    // the row.
    lue_.lignes.push_back({client, numero_lu, jour(cellule(Champ::date)), *echeance, *total, *reste,
                           jour(cellule(Champ::date_paiement))});
  }

  std::optional<Colonnes> colonnes_;
  std::optional<std::string> premiere_lue_;  // the non-empty cells of the first row that has one
  BalanceLue lue_;
};

}  // namespace

BalanceLue lire_rangees(const std::vector<std::vector<std::string>>& rangees) {
  LectureDesRangees lecture;
  for (std::size_t i = 0; i < rangees.size(); ++i) lecture.rangee(i + 1, rangees[i]);
  return std::move(lecture).finir();
}

BalanceLue lire_balance(const fs::path& chemin) {
  // The spelling of the path is kept for the message; the comparison ignores case, so
  // "BALANCE.XLSX" is accepted.
  const std::string ecrite = chemin.extension().string();
  const std::string extension = minuscules(ecrite);
  LectureDesRangees lecture;
  if (extension == ".xlsx" || extension == ".xlsm") {
    std::error_code erreur;
    if (!fs::is_regular_file(chemin, erreur))
      throw fs::filesystem_error("lecture impossible", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
    if (const auto taille = fs::file_size(chemin, erreur); !erreur && taille > knowledge::OCTETS_DE_TABLEAU_MAX)
      trop_long(chemin);
    const knowledge::Classeur classeur(chemin, knowledge::FormeDesNombres::TABLEAU);
    const auto active = classeur.feuille_active();
    if (!active) throw BalanceIllisible("classeur sans feuille");
    // The bound holds for the text of the cells, however small the archive.
    std::size_t octets = 0;
    classeur.parcourir_rangees(*active, [&](std::int64_t numero, std::vector<std::string>& rangee) {
      // The count runs over all rows so far and is tested before the row is read, so the walk
      // stops by exception as soon as the bound is passed.
      for (const auto& c : rangee) octets += c.size();
      if (octets > knowledge::OCTETS_DE_TABLEAU_MAX) trop_long(chemin);
      lecture.rangee(static_cast<std::size_t>(numero), rangee);
      return true;
    });
  } else if (extension == ".csv" || extension == ".tsv" || extension == ".txt") {
    const std::string texte = knowledge::decoder_texte(lire_le_fichier_importe(chemin));
    knowledge::ChampsCsv champs(texte, separateur(texte));
    std::vector<std::string> rangee;
    std::size_t numero = 0;
    for (knowledge::ChampsCsv::Champ champ; champs.suivant(champ);) {
      rangee.emplace_back(champ.valeur);
      // Fields pile up until the one that ends the row; the number given to the reader counts rows
      // so ended, and clear() starts the next one.
      if (!champ.fin_de_ligne) continue;
      lecture.rangee(++numero, rangee);
      rangee.clear();
    }
  } else {
    throw BalanceIllisible("format « " + ecrite + " » : donne un CSV ou un XLSX");
  }
  return std::move(lecture).finir();
}

Fusion fusionner(std::vector<Piece> pieces, const std::vector<LigneImportee>& lignes) {
  std::map<std::string, std::size_t> par_numero;
  // If the ledger holds a number twice, the first document stands for it, since emplace keeps the
  // existing entry.
  for (std::size_t i = 0; i < pieces.size(); ++i) par_numero.emplace(pieces[i].numero, i);
  std::size_t nouvelles = 0, mises_a_jour = 0;
  std::vector<std::string> laissees;
  std::set<std::string> deja_notees;
  for (const auto& l : lignes) {
    const auto trouvee = par_numero.find(l.numero);
    const Piece* avant = nullptr;
    if (trouvee != par_numero.end()) {
      // This pointer into `pieces` stays valid for the whole turn, because the vector grows only
      // when no earlier document was found.
      avant = &pieces[trouvee->second];
      if (!avant->importee) {
        // A number repeated in the report is listed once in the note.
        if (deja_notees.insert(l.numero).second) laissees.push_back(l.numero);
        continue;
      }
    }
    Piece p{.numero = l.numero, .genre = domain::Genre::invoice};
    // The report's date comes first, then the one already held, then the due date as a last
    // resort. The client of a known invoice is kept whole, so details the report doesn't carry,
    // such as the address, survive a new import.
    p.jour = l.jour ? *l.jour : avant ? avant->jour : l.echeance;
    p.client = avant ? avant->client : domain::Client{.nom = l.client};
    p.echeance = l.echeance;
    p.importee = true;
    p.ttc_importe = l.total;
    // The paid part is held in one place only: with a total of 120 and a balance of 100, the 20
    // becomes a payment when its date is known, else the undated imported amount. A balance above
    // the total gives a negative amount, which goes to the undated field even with a date.
    const Decimal paye = l.total - l.reste;
    if (l.date_paiement && paye > Decimal()) {
      p.paiements.push_back({*l.date_paiement, paye});
    } else {
      p.paye_importe = paye;
    }
    if (avant) {
      // The new record replaces the old one entirely, apart from the client and the date taken
      // over above; payments of the earlier import are not added to.
      pieces[trouvee->second] = std::move(p);
      ++mises_a_jour;
    } else {
      // Registering the new number makes a second row with it update the first instead of adding a
      // duplicate: the two rows count as one imported and one updated, and the later row stands.
      par_numero.emplace(l.numero, pieces.size());
      pieces.push_back(std::move(p));
      ++nouvelles;
    }
  }
  Fusion f{std::move(pieces), {}};
  f.notes.push_back(std::to_string(nouvelles) + " facture(s) importée(s), " + std::to_string(mises_a_jour) +
                    " mise(s) à jour ; numéros d'origine gardés ; HT et TVA inconnus (balance), restes dus repris "
                    "tels quels. Pour savoir qui relancer : action chase.");
  if (!laissees.empty())
    f.notes.push_back("Déjà émises ici, laissées telles quelles : " + commun::joindre(laissees, ", "));
  return f;
}

}  // namespace orvalin::billing::adapters
