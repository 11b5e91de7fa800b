/*
 * Turns the plain text printed by a computation into sentences, a title and chart blocks, in
 * French or English. The text is first made valid UTF-8, then `lire` finds the header line and
 * picks one of four readers by operation and by the shape of the next line, filling one
 * `CalculLu`. The writers take that structure with a `Contexte`, which carries the readable column
 * names and the words of the language. Charts either come from one computation's own series or
 * join several computations that share a grouping. The public functions that read such text catch
 * standard exceptions and return an empty result, so text that cannot be read yields nothing
 * rather than an error.
 */
#include "guided/domain/donnees_phrases.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include <unicode/uchar.h>

#include "documents/documents.hpp"
#include "guided/domain/points.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::domain {

namespace {

using langues::Langue;

// Texts of the schema's chart block: labels and series names, the unit, and
// the caption's shortest length.
constexpr std::size_t LIBELLE_DU_GRAPHIQUE = 40;
constexpr std::size_t UNITE_DU_GRAPHIQUE = 12;
constexpr std::size_t LEGENDE_MIN = 3;
// Labels a chart block holds at most.
constexpr std::size_t LIBELLES_DU_GRAPHIQUE = 24;
// The operations whose groups may share a grouped figure.
constexpr std::string_view AGREGATS[] = {"mean", "sum", "median"};

// Matches years 1800 to 2099. The digit checks on both sides refuse a year inside a longer number:
// "ventes_2023.csv" gives 2023, while "120235" gives nothing.
const commun::Motif& annee_dans_le_texte() {
  static const commun::Motif m(R"((?<!\d)(1[89]\d\d|20\d\d)(?!\d))");
  return m;
}

// Unlike the pattern above, this one is anchored, so a label must be a year and nothing else. The
// groups' sentence relies on it before turning labels into integers.
const commun::Motif& annee_seule() {
  static const commun::Motif m(R"(^(1[89]\d\d|20\d\d)$)");
  return m;
}

// Accepts a year, a year and month, or a full date: 2023, 2023-05 and 2023-05-31 all pass. Only
// the digits are checked, not the range of the month or day.
const commun::Motif& borne_de_date() {
  static const commun::Motif m(R"(^(1[89]\d\d|20\d\d)(-\d\d){0,2}$)");
  return m;
}

// The note a header adds after its last filter.
const commun::Motif& sans_nombre() {
  // Anchored at the end, so only a closing note matches. `intervalle_de` cuts it off before
  // testing the value: "2023-12-31, 4 sans nombre écartées" must become "2023-12-31" to pass as a
  // date.
  static const commun::Motif m(R"(, \d+ sans nombre écartées$)");
  return m;
}

// Compares bytes against ASCII blanks only, so the bytes of a multi-byte character, a no-break
// space included, are never trimmed away in part.
bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result is a view into the argument's storage, like the lines and cells built from it, so the
// text must outlive them.
std::string_view sans_blancs(std::string_view s) {
  while (!s.empty() && blanc_ascii(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanc_ascii(s.back())) s.remove_suffix(1);
  return s;
}

// The lines that are not blank, each trimmed.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> lignes;
  // The loop ends after the piece that has no line feed behind it, so a last line without one is
  // still read. Trimming also removes the carriage return of a CRLF ending.
  for (;;) {
    const auto saut = texte.find('\n');
    const auto ligne = sans_blancs(texte.substr(0, saut));
    if (!ligne.empty()) lignes.push_back(ligne);
    if (saut == std::string_view::npos) break;
    texte.remove_prefix(saut + 1);
  }
  return lignes;
}

// The cells of a line, each trimmed. A trimmed line that starts with its
// separator lost the empty cell before it (a ranked row with a blank shown
// cell); it is put back, and so is one at the end.
std::vector<std::string_view> cellules(std::string_view ligne) {
  std::vector<std::string_view> sortie;
  // Example: a row printed as " | Nord | " arrives here as "| Nord |". The leading bar gives back
  // an empty first cell, the closing bar an empty last one, and the result is "", "Nord", "".
  if (ligne.starts_with("| ")) {
    sortie.emplace_back();
    ligne.remove_prefix(2);
  } else if (ligne == "|") {
    // A row of two blank cells is trimmed down to its lone separator. As the other path pushes at
    // least one cell, the result is never empty and callers may use `front()` unchecked.
    return {{}, {}};
  }
  const bool vide_a_la_fin = ligne.ends_with(" |");
  if (vide_a_la_fin) ligne.remove_suffix(2);
  for (;;) {
    // The separator is the bar with a space on each side, three bytes in all; a bar set tight
    // against its neighbours stays part of the cell.
    const auto barre = ligne.find(" | ");
    sortie.push_back(sans_blancs(ligne.substr(0, barre)));
    if (barre == std::string_view::npos) break;
    ligne.remove_prefix(barre + 3);
  }
  if (vide_a_la_fin) sortie.emplace_back();
  return sortie;
}

std::optional<double> nombre(std::string_view cellule) { return tools::nombre_simple(cellule); }

std::optional<double> part(std::string_view cellule) { return tools::pourcentage(cellule); }

// The whole number a text starts with; none when it starts with no digit or
// the number does not fit.
std::optional<std::size_t> entier_en_tete(std::string_view texte) {
  std::size_t n = 0;
  // `from_chars` skips no white space and, for an unsigned type, accepts no sign, so the text must
  // begin with a digit. Reading stops at the first other character: "12 groupes" gives 12.
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  if (erreur != std::errc() || fin == texte.data()) return std::nullopt;
  return n;
}

bool que_des_chiffres(std::string_view mot) {
  return !mot.empty() && std::all_of(mot.begin(), mot.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The distinct years a text names.
std::set<std::string_view> annees_de(std::string_view texte) {
  // The set holds views into `texte` and merges repeats, so a name that gives 2023 twice still
  // counts as naming one year.
  std::set<std::string_view> annees;
  for (const auto& c : annee_dans_le_texte().toutes(texte, true)) annees.insert(texte.substr(c.debut, c.fin - c.debut));
  return annees;
}

// Two different years leave the period unknown, since neither can stand for the whole:
// "ventes_2022_2023.csv" gives an empty string.
std::string une_annee_ou_rien(std::string_view texte) {
  const auto annees = annees_de(texte);
  return annees.size() == 1 ? std::string(*annees.begin()) : std::string();
}

// A period of an evolution named as a reader names it: its year, else the
// file name without its extension.
std::string nom_de_periode(std::string_view nom) {
  if (auto annee = une_annee_ou_rien(nom); !annee.empty()) return annee;
  // Only the last extension goes: "budget.v2.csv" becomes "budget.v2".
  if (const auto point = nom.rfind('.'); point != std::string_view::npos) return std::string(nom.substr(0, point));
  return std::string(nom);
}

// The date bounds of the header's filters.
std::optional<std::pair<std::string, std::string>> intervalle_de(std::string_view entete) {
  // The bracket that closes the header would otherwise stick to the last filter's value and make
  // the date test fail.
  if (entete.ends_with("]")) entete.remove_suffix(1);
  // Per column, in the order first met: its bound under each operator.
  std::vector<std::pair<std::string, std::map<std::string_view, std::string>>> bornes;
  for (;;) {
    const auto coupe = entete.find(" ; ");
    std::string_view piece = entete.substr(0, coupe);
    if (piece.starts_with(FILTRE)) {
      piece.remove_prefix(FILTRE.size());
      for (const std::string_view op : {">=", "<=", "="}) {
        // The spaces around the operator keep " = " from being found inside " >= " or " <= ", so a
        // filter is not taken for an equality by mistake.
        const std::string entoure = " " + std::string(op) + " ";
        const auto place = piece.find(entoure);
        if (place == std::string_view::npos) continue;
        const std::string colonne(sans_blancs(piece.substr(0, place)));
        std::string_view valeur = piece.substr(place + entoure.size());
        if (const auto note = sans_nombre().premiere(valeur, 0, true)) valeur = valeur.substr(0, note->debut);
        valeur = sans_blancs(valeur);
        // A filter on something other than a date is passed over: the remaining operators are
        // tried, then the next piece.
        if (!borne_de_date().trouve_dans(valeur)) continue;
        auto deja = std::find_if(bornes.begin(), bornes.end(), [&](const auto& b) { return b.first == colonne; });
        // The insertion may move the vector's storage, so the iterator is taken again from its
        // result before use.
        if (deja == bornes.end()) deja = bornes.insert(bornes.end(), {colonne, {}});
        // `emplace` keeps the first bound when a column repeats an operator. The key is a view of
        // a string literal, which lives as long as the program.
        deja->second.emplace(op, std::string(valeur));
        break;
      }
    }
    if (coupe == std::string_view::npos) break;
    entete.remove_prefix(coupe + 3);
  }
  // The first column with an equality or with both bounds wins. An equality gives the same date
  // twice, which `quand` later writes as a single date. A column with only a lower or only an
  // upper bound gives no interval.
  for (const auto& [colonne, par_operateur] : bornes) {
    if (const auto egal = par_operateur.find("="); egal != par_operateur.end())
      return std::make_pair(egal->second, egal->second);
    const auto bas = par_operateur.find(">="), haut = par_operateur.find("<=");
    if (bas != par_operateur.end() && haut != par_operateur.end()) return std::make_pair(bas->second, haut->second);
  }
  return std::nullopt;
}

// Reads the rows under the title at index `titre`: label, value and, when there is a third cell, a
// share. Rows end at the first line whose second cell is not a number, and that line is then
// examined as the footer. Returns false when no row was read.
bool groupes_lus(CalculLu& lu, const std::vector<std::string_view>& lignes, std::size_t titre) {
  lu.groupe = std::string(cellules(lignes[titre]).front());
  std::optional<std::size_t> trouves;
  std::size_t i = titre + 1;
  for (; i < lignes.size(); ++i) {
    const auto cases = cellules(lignes[i]);
    const auto valeur = cases.size() >= 2 ? nombre(cases[1]) : std::nullopt;
    if (!valeur) break;
    lu.groupes.push_back({std::string(cases[0]), *valeur, cases.size() >= 3 ? part(cases[2]) : std::nullopt});
  }
  if (i < lignes.size()) {
    const std::string_view pied = lignes[i];
    // The footer's first word must be digits throughout to count as the number of groups found, so
    // a word like "12e" is not mistaken for 12. A count too large to fit is ignored as well.
    if (const auto mot = pied.substr(0, pied.find(' ')); que_des_chiffres(mot)) trouves = entier_en_tete(mot);
  }
  // Searches upwards from the last line, so the lowest line that carries the marker decides. If no
  // number follows the marker there, the total stays unknown and the search still stops. The
  // decrement inside the condition keeps the unsigned index from going below the first row.
  for (std::size_t k = lignes.size(); k-- > titre + 1;) {
    const auto marque = lignes[k].rfind(TOTAL);
    if (marque == std::string_view::npos) continue;
    lu.total = nombre(sans_blancs(lignes[k].substr(marque + TOTAL.size())));
    break;
  }
  // Without a count in the footer, the rows read are taken as the complete list, and the sentence
  // then mentions no further groups.
  lu.total_groupes = trouves.value_or(lu.groupes.size());
  return !lu.groupes.empty();
}

// Reads ranked rows, whose last cell is the value and whose other cells identify the row. A row
// with a different number of cells than the title, or with no number at its end, closes the
// ranking. Returns false when no row ends up with a name.
bool classement_lu(CalculLu& lu, const std::vector<std::string_view>& lignes, std::size_t titre) {
  const std::size_t largeur = cellules(lignes[titre]).size();
  std::vector<std::vector<std::string_view>> rangs;
  std::vector<double> valeurs;
  for (std::size_t i = titre + 1; i < lignes.size(); ++i) {
    auto cases = cellules(lignes[i]);
    if (cases.size() != largeur) break;
    const auto valeur = nombre(cases.back());
    if (!valeur) break;
    valeurs.push_back(*valeur);
    rangs.push_back(std::move(cases));
  }
  // One flag per column before the value: a column counts as text once one of its cells is neither
  // empty nor a number. Purely numeric columns are left out of the names, so a ranking with no
  // text column is refused.
  std::vector<bool> de_texte(largeur > 0 ? largeur - 1 : 0, false);
  for (const auto& r : rangs)
    for (std::size_t c = 0; c + 1 < largeur; ++c)
      if (!r[c].empty() && !nombre(r[c])) de_texte[c] = true;
  std::set<std::string> pris;
  for (std::size_t k = 0; k < rangs.size(); ++k) {
    std::vector<std::string_view> mots;
    for (std::size_t c = 0; c + 1 < largeur; ++c) {
      if (!de_texte[c]) continue;
      std::string_view reste = rangs[k][c];
      while (!reste.empty()) {
        const auto debut = reste.find_first_not_of(" \t");
        if (debut == std::string_view::npos) break;
        reste.remove_prefix(debut);
        const auto fin = reste.find_first_of(" \t");
        const auto mot = reste.substr(0, fin);
        // A word already used for this row is not repeated, whichever column it comes from: cells
        // "Paris Nord" and "Nord" give the name "Paris Nord".
        if (std::find(mots.begin(), mots.end(), mot) == mots.end()) mots.push_back(mot);
        if (fin == std::string_view::npos) break;
        reste.remove_prefix(fin);
      }
    }
    std::string nom(sans_blancs(commun::premiers_points(commun::joindre(mots, " "), NOM_MAX)));
    // After the cut to `NOM_MAX`, two rows may share a name; the first one met is kept. The value
    // is looked up by `k`, so skipping a row does not shift the others.
    if (nom.empty() || !pris.insert(nom).second) continue;
    lu.classees.push_back({std::move(nom), valeurs[k]});
  }
  return !lu.classees.empty();
}

// Scans all lines after the header for three landmarks: the title row with the two source names,
// the "tout" row with the overall figures, and the list of differences by group. Only the "tout"
// row is required for success.
bool evolution_lue(CalculLu& lu, const std::vector<std::string_view>& lignes, std::size_t entete) {
  bool periodes = false, liste = false;
  for (std::size_t i = entete + 1; i < lignes.size(); ++i) {
    const auto cases = cellules(lignes[i]);
    if (!periodes && cases.front() == "périmètre" && cases.size() >= 3) {
      lu.periodes = {nom_de_periode(cases[1]), nom_de_periode(cases[2])};
      periodes = true;
    }
    if (!lu.avant_apres && cases.front() == "tout" && cases.size() >= 5) {
      const auto avant = nombre(cases[1]), apres = nombre(cases[2]), ecart = nombre(cases[3]);
      if (avant && apres && ecart) {
        lu.avant_apres = CalculLu::AvantApres{*avant, *apres, *ecart, part(cases[4])};
        // The two lines after the overall row hold the group counts. The first starts with the
        // number present on both sides; the second starts with the number only before and, after
        // its last comma, gives the number only after. Lines shaped like "12 | x" and "3 y, 2 z"
        // give 12, 3 and 2. All three must be readable, or none is kept.
        if (i + 2 < lignes.size() && lignes[i + 1].find('|') != std::string_view::npos &&
            lignes[i + 2].find(", ") != std::string_view::npos) {
          const auto deux = entier_en_tete(lignes[i + 1]), avant_seul = entier_en_tete(lignes[i + 2]);
          const auto apres_seul = entier_en_tete(lignes[i + 2].substr(lignes[i + 2].rfind(", ") + 2));
          if (deux && avant_seul && apres_seul) lu.perimetre = CalculLu::Perimetre{*deux, *avant_seul, *apres_seul};
        }
      }
    }
    if (!liste && lignes[i].starts_with("les ") && lignes[i].ends_with(":")) {
      liste = true;
      const std::string_view l = lignes[i];
      // The grouping column is taken from the last parentheses of the list's heading: "les écarts
      // (region):" gives "region".
      if (const auto ouvre = l.rfind('('); ouvre != std::string_view::npos) {
        const auto ferme = l.find(')', ouvre);
        if (ferme != std::string_view::npos) lu.groupe = std::string(l.substr(ouvre + 1, ferme - ouvre - 1));
      }
      for (std::size_t k = i + 1; k < lignes.size(); ++k) {
        const auto listee = cellules(lignes[k]);
        // A listed row needs five cells, with the difference in the fourth and the relative change
        // in the fifth. The first line that does not fit ends the list.
        const auto ecart = listee.size() >= 5 ? nombre(listee[3]) : std::nullopt;
        if (!ecart) break;
        lu.ecarts.push_back({std::string(listee[0]), *ecart, part(listee[4])});
      }
    }
  }
  return lu.avant_apres.has_value();
}

// The text as valid UTF-8: as it stands when it is one (the usual case, read
// without a copy), else copied into `copie` with each bad byte as U+FFFD.
std::string_view en_utf8(std::string_view texte, std::string& copie) {
  for (std::size_t i = 0; i < texte.size();) {
    if (static_cast<unsigned char>(texte[i]) < 0x80) {
      ++i;
    } else if (point_suivant(texte, i) == U'\uFFFD') {
      copie = commun::decoder_utf8(texte);
      return copie;
    }
  }
  return texte;
}

// `texte` is valid UTF-8.
std::optional<CalculLu> lire(std::string_view texte) {
  // These views point into `texte`; what is kept in the result is copied into strings, so it can
  // outlive the text.
  const auto lignes = lignes_de(texte);
  const auto trouvee = std::find_if(lignes.begin(), lignes.end(),
                                    [](std::string_view l) { return l.starts_with(tools::ENTETE_DU_CALCUL); });
  // A header with no non-blank line after it has no result to read.
  if (trouvee == lignes.end() || trouvee + 1 == lignes.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(trouvee - lignes.begin());
  const std::string_view entete = *trouvee;
  CalculLu lu;
  const std::string_view apres = entete.substr(tools::ENTETE_DU_CALCUL.size());
  lu.operation = std::string(apres.substr(0, apres.find(' ')));
  if (const auto ouvre = entete.find("« "); ouvre != std::string_view::npos) {
    // The opening mark takes more than one byte in UTF-8, so its length comes from the literal's
    // size rather than from a count of characters.
    const auto debut = ouvre + std::string_view("« ").size();
    if (const auto ferme = entete.find(" »", debut); ferme != std::string_view::npos)
      lu.colonne = std::string(entete.substr(debut, ferme - debut));
  }
  if (const auto sur = entete.find(" sur "); sur != std::string_view::npos) {
    const std::string_view source = entete.substr(sur + 5);
    // Only the part between " sur " and the next " : " is searched, so that a year in a filter
    // further on is not taken for the year of the source.
    lu.periode = une_annee_ou_rien(source.substr(0, source.find(" : ")));
  }
  lu.intervalle = intervalle_de(entete);

  const std::string_view premiere = lignes[i + 1];
  bool lu_ok = false;
  // The operation is tested before the shape, because an evolution has its own layout. Otherwise a
  // bar in the line after the header means a table, and " : " means a single value.
  if (lu.operation == "change") {
    lu_ok = evolution_lue(lu, lignes, i);
  } else if (premiere.find(" | ") != std::string_view::npos) {
    lu_ok = lu.operation == "top" ? classement_lu(lu, lignes, i + 1) : groupes_lus(lu, lignes, i + 1);
  } else if (const auto deux_points = premiere.find(" : "); deux_points != std::string_view::npos) {
    lu.valeur = nombre(sans_blancs(premiere.substr(deux_points + 3)));
    lu_ok = lu.valeur.has_value();
  }
  // A result that leaves here holds an overall evolution, at least one ranked row, at least one
  // group, or a single value. The sentence writers depend on this when they dereference those
  // fields unchecked.
  if (!lu_ok) return std::nullopt;
  return lu;
}

// --- Words and names ------------------------------------------------------------------

class Mots {
 public:
  explicit Mots(Langue langue) : langue_(langue) {}
  Langue langue() const { return langue_; }
  std::string operator()(std::string_view nom) const {
    return langues::texte(langue_, "livrables.faits_" + std::string(nom));
  }
  // A missing operation word: the operation code stands.
  std::string operation(std::string_view code) const {
    // The code is a word read from the text, so the language tables may have no entry for it. The
    // other words go through `operator()`, whose exception is left to the public functions.
    try {
      return (*this)(code);
    } catch (const langues::CleAbsente&) {
      return std::string(code);
    }
  }

 private:
  Langue langue_;
};

// Works on a whole code point, so "école" becomes "École" and not a broken byte. The changed
// character may need more bytes than the old one, hence the small extra reserve. ICU's simple
// mapping gives one character for one.
std::string premier_point_change(std::string_view texte, bool majuscule) {
  if (texte.empty()) return {};
  std::size_t i = 0;
  const char32_t c = point_suivant(texte, i);
  const auto change = static_cast<char32_t>(majuscule ? u_toupper(static_cast<UChar32>(c))
                                                      : u_tolower(static_cast<UChar32>(c)));
  std::string sortie;
  sortie.reserve(texte.size() + 2);
  ajouter_point(sortie, change);
  sortie.append(texte.substr(i));
  return sortie;
}

std::string majuscule(std::string_view texte) { return premier_point_change(texte, true); }

// Holds the map of names by reference, so it must not outlive the caller's map.
struct Contexte {
  const NomsLisibles& noms;
  Mots mots;

  std::string lisible(const std::string& colonne) const {
    // An empty readable name counts as missing; the column's own name then serves with its
    // underscores turned into spaces: "montant_ht" reads "montant ht".
    if (const auto n = noms.find(colonne); n != noms.end() && !n->second.empty()) return n->second;
    std::string nom = colonne;
    std::replace(nom.begin(), nom.end(), '_', ' ');
    return std::string(sans_blancs(nom));
  }
  std::string mesure(const CalculLu& lu) const { return majuscule(lisible(lu.colonne)); }
  // A group's name in mid-sentence: lower-cased unless it reads as an acronym.
  std::string au_milieu(const std::string& colonne) const {
    const std::string nom = lisible(colonne);
    std::size_t i = 0;
    bool lettre = false, minuscule = false;
    // Two code points are enough to decide. "TVA" starts with letters and shows no lower case, so
    // it stays; "Région" has a lower-case second letter and becomes "région".
    for (int k = 0; k < 2 && i < nom.size(); ++k) {
      const char32_t c = point_suivant(nom, i);
      lettre = lettre || est_lettre(c);
      minuscule = minuscule || u_islower(static_cast<UChar32>(c));
    }
    if (lettre && !minuscule) return nom;
    return premier_point_change(nom, false);
  }
  // The measure's name as a chart label or series name; a count of rows,
  // which names no column, is named by its operation.
  std::string nom_de_mesure(const CalculLu& lu) const {
    auto m = mesure(lu);
    return m.empty() ? majuscule(mots.operation(lu.operation)) : m;
  }
  // The measure and the operation's word.
  std::string entree(const CalculLu& lu) const {
    const auto m = mesure(lu);
    return m.empty() ? majuscule(mots.operation(lu.operation)) : m + ", " + mots.operation(lu.operation);
  }
  std::string chiffre(double v, bool signe = false) const { return ecrit(v, mots.langue(), signe); }
  std::string pourcent(double v, bool signe = false) const { return chiffre(v, signe) + mots("pourcent"); }
  // When the computation holds: its interval, else (for sentences) its source's year.
  std::string quand(const CalculLu& lu, bool avec_l_annee) const {
    // The result begins with its own space, or is empty, so callers append it directly. The
    // interval comes before the source's year because it says more exactly which rows were
    // counted.
    if (lu.intervalle) {
      const auto& [a, b] = *lu.intervalle;
      if (a == b) return " " + mots("en") + " " + a;
      return " " + langues::remplir(mots("periode"), {{"a", a}, {"b", b}});
    }
    if (avec_l_annee && !lu.periode.empty()) return " " + mots("en") + " " + lu.periode;
    return {};
  }
};

// --- Sentences ------------------------------------------------------------------------

std::vector<std::string> phrases_d_evolution(const CalculLu& lu, const Contexte& x) {
  // Safe to dereference only for a "change" result, since `evolution_lue` succeeds only once this
  // field is set.
  const auto& e = *lu.avant_apres;
  const std::string en = x.mots("en"), deux_points = x.mots("deux_points");
  std::vector<std::string> phrases;
  std::string p = x.mesure(lu) + deux_points + " " + x.chiffre(e.avant) + " " + en + " " + lu.periodes.first + ", " +
                  x.chiffre(e.apres) + " " + en + " " + lu.periodes.second + ", " + x.mots("soit") + " " +
                  x.chiffre(e.ecart, true);
  if (e.evolution) p += " (" + x.pourcent(*e.evolution, true) + ")";
  phrases.push_back(p + ".");
  const std::string groupe = lu.groupe.empty() ? std::string() : x.au_milieu(lu.groupe);
  if (!lu.ecarts.empty()) {
    std::vector<std::string> listes;
    for (std::size_t k = 0; k < std::min(lu.ecarts.size(), ECARTS_MONTRES); ++k) {
      const auto& g = lu.ecarts[k];
      std::string item = g.libelle + " " + x.chiffre(g.ecart, true);
      if (g.evolution) item += " (" + x.pourcent(*g.evolution, true) + ")";
      listes.push_back(std::move(item));
    }
    phrases.push_back(majuscule(langues::remplir(x.mots("ecarts"), {{"g", groupe}})) + deux_points + " " +
                      commun::joindre(listes, x.mots("liste")) + ".");
  }
  // The counts are rebuilt from the three parts: with 12 groups on both sides, 3 only before and 2
  // only after, the sentence gives 15 before and 14 after. Without a grouping name there is
  // nothing to call them, so the sentence is left out.
  if (lu.perimetre && !lu.groupe.empty()) {
    const auto& s = *lu.perimetre;
    const auto n = [&](std::size_t v) { return x.chiffre(static_cast<double>(v)); };
    phrases.push_back(langues::remplir(x.mots("perimetre"), {{"g", groupe},
                                                             {"ta", n(s.deux_cotes + s.avant_seul)},
                                                             {"tb", n(s.deux_cotes + s.apres_seul)},
                                                             {"n", n(s.deux_cotes)},
                                                             {"na", n(s.avant_seul)},
                                                             {"nb", n(s.apres_seul)},
                                                             {"a", lu.periodes.first},
                                                             {"b", lu.periodes.second}}) +
                      ".");
  }
  return phrases;
}

std::vector<std::string> phrases_de_classement(const CalculLu& lu, const Contexte& x) {
  const auto& c = lu.classees;
  // A ranking where all values are equal ranks nothing, so it gives no sentence. The list must not
  // be empty, which `lire` ensures for a ranking.
  if (std::all_of(c.begin(), c.end(), [&](const auto& r) { return r.valeur == c.front().valeur; })) return {};
  std::string p = x.mesure(lu);
  if (lu.intervalle && lu.intervalle->first == lu.intervalle->second)
    p += " " + x.mots("en") + " " + lu.intervalle->first;
  // The direction is read from the two ends: 3, 7, 9 rises and takes the "bas" word, while 9, 7, 3
  // takes "haut".
  p += ", " + x.mots(c.front().valeur <= c.back().valeur ? "bas" : "haut") + x.mots("deux_points") + " ";
  std::vector<std::string> rangs;
  for (std::size_t k = 0; k < std::min(c.size(), LIGNES_CLASSEES); ++k) rangs.push_back(c[k].nom + " " + x.chiffre(c[k].valeur));
  return {p + commun::joindre(rangs, x.mots("liste")) + "."};
}

std::vector<std::string> phrases_de_groupes(const CalculLu& lu, const Contexte& x) {
  const auto& g = lu.groupes;
  // One group with a share of at least `DOMINANTE` makes the breakdown say little, so nothing is
  // written.
  if (std::any_of(g.begin(), g.end(), [](const auto& v) { return v.part && *v.part >= DOMINANTE; })) return {};
  // At most one non-zero value also makes a breakdown pointless, but this is judged only when the
  // list is complete; with groups left unlisted, their values are unknown.
  if (lu.total_groupes == g.size() &&
      std::count_if(g.begin(), g.end(), [](const auto& v) { return v.valeur != 0; }) <= 1)
    return {};
  const std::string tete = x.entree(lu) + " " + x.mots("par") + " " + x.au_milieu(lu.groupe) + x.quand(lu, true) +
                           x.mots("deux_points") + " ";
  // Three or more groups that are all years are told as a course over time rather than a list. For
  // 2021: 5, 2020: 8 and 2022: 3, the sentence goes from 2020 to 2022, with 2020 as the highest
  // and 2022 as the lowest.
  if (g.size() > 2 &&
      std::all_of(g.begin(), g.end(), [](const auto& v) { return annee_seule().trouve_dans(v.libelle); })) {
    std::vector<const CalculLu::Groupe*> annees;
    for (const auto& v : g) annees.push_back(&v);
    // `stoi` cannot fail here because the labels were just matched as four-digit years.
    std::stable_sort(annees.begin(), annees.end(),
                     [](const auto* a, const auto* b) { return std::stoi(a->libelle) < std::stoi(b->libelle); });
    const auto* haut = annees.front();
    const auto* bas = annees.front();
    // The comparisons are strict, so on a tie the earliest year is the one named.
    for (const auto* a : annees) {
      if (a->valeur > haut->valeur) haut = a;
      if (a->valeur < bas->valeur) bas = a;
    }
    return {tete + langues::remplir(x.mots("annees"), {{"a", annees.front()->libelle},
                                                        {"va", x.chiffre(annees.front()->valeur)},
                                                        {"b", annees.back()->libelle},
                                                        {"vb", x.chiffre(annees.back()->valeur)},
                                                        {"h", haut->libelle},
                                                        {"vh", x.chiffre(haut->valeur)},
                                                        {"l", bas->libelle},
                                                        {"vl", x.chiffre(bas->valeur)}}) +
            "."};
  }
  const std::string liste = x.mots("liste");
  const std::size_t montres = std::min(g.size(), GROUPES_MONTRES);
  std::vector<std::string> items;
  for (std::size_t k = 0; k < montres; ++k) {
    std::string item = g[k].libelle + " " + x.chiffre(g[k].valeur);
    if (g[k].part) item += " (" + x.pourcent(*g[k].part) + ")";
    items.push_back(std::move(item));
  }
  std::string p = tete + commun::joindre(items, liste);
  // The test also protects the unsigned subtraction from wrapping. With 30 groups found and 6
  // written, the sentence would announce 24 others.
  if (lu.total_groupes > montres)
    p += liste + langues::remplir(x.mots("autres"), {{"n", x.chiffre(static_cast<double>(lu.total_groupes - montres))}});
  // Only a sum's groups add up to a meaningful total; means and medians do not.
  if (lu.operation == "sum" && lu.total) p += liste + langues::remplir(x.mots("total"), {{"t", x.chiffre(*lu.total)}});
  return {p + "."};
}

// The last case dereferences `valeur` unchecked: when the operation is not "change" and there are
// neither ranked rows nor groups, `lire` can only have succeeded by reading a single value.
std::vector<std::string> phrases_de(const CalculLu& lu, const Contexte& x) {
  if (lu.operation == "change") return phrases_d_evolution(lu, x);
  if (!lu.classees.empty()) return phrases_de_classement(lu, x);
  if (!lu.groupes.empty()) return phrases_de_groupes(lu, x);
  return {x.entree(lu) + " " + x.mots("tout") + x.quand(lu, true) + x.mots("deux_points") + " " +
          x.chiffre(*lu.valeur) + "."};
}

// Unlike a sentence, a title never falls back on the year of the source; it carries only an
// interval set by the filters.
std::string titre_de(const CalculLu& lu, const Contexte& x) {
  if (!lu.classees.empty()) return x.mesure(lu);
  std::string titre = x.entree(lu);
  if (!lu.groupe.empty()) titre += " " + x.mots("par") + " " + x.au_milieu(lu.groupe);
  return titre + x.quand(lu, false);
}

// --- Figures --------------------------------------------------------------------------

std::string coupe(std::string_view texte, std::size_t n) { return std::string(commun::premiers_points(texte, n)); }

commun::Json graphique(std::string_view style, commun::Json libelles, commun::Json series, std::string_view unite,
                       std::string_view legende) {
  return commun::Json{{"type", "chart"},
                      {"style", std::string(style)},
                      {"labels", std::move(libelles)},
                      {"series", std::move(series)},
                      {"unit", coupe(unite, UNITE_DU_GRAPHIQUE)},
                      {"caption", std::string(legende)}};
}

// The computation's own figure, when its series draws more than one value.
std::optional<FigureDOffice> figure_propre(std::size_t position, std::string_view texte, const CalculLu& lu,
                                           const Contexte& x) {
  // The series are read again from the text itself, not from `lu`, so both arguments must come
  // from the same computation. Only the first set of series is drawn.
  const auto series = tools::series_du_calcul(texte);
  if (series.empty()) return std::nullopt;
  const auto& s = series.front();
  std::set<double> distinctes;
  for (const auto& serie : s.series) distinctes.insert(serie.valeurs.begin(), serie.valeurs.end());
  // Values are pooled over all series: 4, 4, 4 counts as one distinct value, and such a flat chart
  // is not drawn.
  if (distinctes.size() < 2 || s.libelles.empty()) return std::nullopt;
  FigureDOffice figure{{position}, {}, titre_de(lu, x)};
  if (commun::longueur_utf8(figure.titre) < LEGENDE_MIN) return std::nullopt;
  // A timeline of years keeps its latest years, anything else its first labels.
  const std::size_t n = std::min(s.libelles.size(), LIBELLES_DU_GRAPHIQUE);
  // For a line of 30 years, 24 are kept and the slice starts at index 6; for other styles it
  // starts at 0. Labels and values must use the same start to stay aligned.
  const std::size_t debut = s.style == "line" ? s.libelles.size() - n : 0;
  commun::Json libelles = commun::Json::array();
  for (std::size_t k = debut; k < debut + n; ++k) libelles.push_back(coupe(s.libelles[k], LIBELLE_DU_GRAPHIQUE));
  commun::Json lignes = commun::Json::array();
  for (std::size_t k = 0; k < std::min(s.series.size(), SERIES_MAX); ++k) {
    const auto& serie = s.series[k];
    // The slice below is measured on the labels, so a series of another length could be read past
    // its end or paired with the wrong labels. The whole figure is given up instead.
    if (serie.valeurs.size() != s.libelles.size()) return std::nullopt;
    lignes.push_back({{"name", coupe(s.series.size() == 1 ? x.nom_de_mesure(lu) : serie.nom, LIBELLE_DU_GRAPHIQUE)},
                      {"values", std::vector<double>(serie.valeurs.begin() + static_cast<std::ptrdiff_t>(debut),
                                                     serie.valeurs.begin() + static_cast<std::ptrdiff_t>(debut + n))}});
  }
  figure.graphique = graphique(s.style, std::move(libelles), std::move(lignes), s.unite, figure.titre);
  return figure;
}

// Uses absolute values, so a large negative group weighs as much as a positive one. It is 0 when
// there are no groups.
double plus_forte(const CalculLu& lu) {
  double v = 0;
  for (const auto& g : lu.groupes) v = std::max(v, std::fabs(g.valeur));
  return v;
}

std::set<std::string_view> libelles_de(const CalculLu& lu) {
  std::set<std::string_view> libelles;
  for (const auto& g : lu.groupes) libelles.insert(g.libelle);
  return libelles;
}

// The grouped figures of computations of one operation by the same groups:
// each packet of values within an order of magnitude gives one chart.
std::vector<FigureDOffice> figures_groupees(const std::vector<std::size_t>& candidats,
                                            const std::vector<std::optional<CalculLu>>& lus, const Contexte& x) {
  // The first candidate sets the groups of reference. Computations with other labels are dropped,
  // whatever their own agreement; the order of the rows does not matter.
  const auto ensemble = libelles_de(*lus[candidats.front()]);
  std::vector<std::size_t> gardes;
  for (const auto c : candidats)
    if (libelles_de(*lus[c]) == ensemble) gardes.push_back(c);
  std::stable_sort(gardes.begin(), gardes.end(),
                   [&](std::size_t a, std::size_t b) { return plus_forte(*lus[a]) > plus_forte(*lus[b]); });
  std::vector<std::vector<std::size_t>> paquets;
  for (const auto c : gardes) {
    // Each computation is compared with the first of the packet, its largest, not with the one
    // just before, so small steps cannot add up to a wide spread. With a factor of 10, peaks of
    // 900, 100 and 50 give {900, 100} and {50}.
    if (paquets.empty() || ORDRE_DE_GRANDEUR * plus_forte(*lus[c]) < plus_forte(*lus[paquets.back().front()]))
      paquets.emplace_back();
    paquets.back().push_back(c);
  }
  std::vector<FigureDOffice> figures;
  for (auto& paquet : paquets) {
    if (paquet.size() < 2) continue;
    // Packets were filled by size; sorting the indexes puts the measures back in the order of the
    // input.
    std::sort(paquet.begin(), paquet.end());
    const CalculLu& premier = *lus[paquet.front()];
    FigureDOffice figure{paquet, {}, majuscule(x.mots.operation(premier.operation)) + " " + x.mots("par") + " " +
                                         x.au_milieu(premier.groupe)};
    commun::Json libelles = commun::Json::array();
    for (const auto c : paquet) libelles.push_back(coupe(x.nom_de_mesure(*lus[c]), LIBELLE_DU_GRAPHIQUE));
    commun::Json series = commun::Json::array();
    // The measures are the chart's labels and each group becomes a series, holding one value per
    // measure in the order of `paquet`.
    for (const auto& g : premier.groupes) {
      std::vector<double> valeurs;
      for (const auto c : paquet) {
        const auto& groupes = lus[c]->groupes;
        valeurs.push_back(
            std::find_if(groupes.begin(), groupes.end(), [&](const auto& h) { return h.libelle == g.libelle; })->valeur);
      }
      series.push_back({{"name", coupe(g.libelle, LIBELLE_DU_GRAPHIQUE)}, {"values", std::move(valeurs)}});
    }
    figure.graphique = graphique("bar", std::move(libelles), std::move(series), "", figure.titre);
    figures.push_back(std::move(figure));
  }
  return figures;
}

}  // namespace

std::optional<CalculLu> lire_sortie(std::string_view texte) {
  try {
    std::string copie;
    return lire(en_utf8(texte, copie));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// What `ecrire` makes of the computation `sortie` holds; nothing when it
// holds none or a word is missing.
template <typename Ecrire>
auto du_calcul(std::string_view sortie, const NomsLisibles& noms, Langue langue, Ecrire ecrire)
    -> decltype(ecrire(std::declval<const CalculLu&>(), std::declval<const Contexte&>())) {
  try {
    // Declared before the call because the view returned by `en_utf8` may point into it.
    std::string copie;
    const auto lu = lire(en_utf8(sortie, copie));
    if (!lu) return {};
    return ecrire(*lu, Contexte{noms, Mots(langue)});
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<std::string> faits_du_calcul(std::string_view sortie, const NomsLisibles& noms, Langue langue) {
  return du_calcul(sortie, noms, langue, phrases_de);
}

std::string titre_du_calcul(std::string_view sortie, const NomsLisibles& noms, Langue langue) {
  return du_calcul(sortie, noms, langue, titre_de);
}

std::vector<FigureDOffice> figures_d_office(const std::vector<std::string>& sorties, const NomsLisibles& noms,
                                            Langue langue) {
  try {
    const Contexte x{noms, Mots(langue)};
    // Indexed like `sorties`, with empty places for unreadable texts, so that a position in a
    // figure refers to the same computation everywhere.
    std::vector<std::optional<CalculLu>> lus(sorties.size());
    std::vector<FigureDOffice> figures;
    // A vector searched in order, rather than a map, keeps the grouped figures in the order in
    // which their keys were first met.
    std::vector<std::pair<std::pair<std::string, std::string>, std::vector<std::size_t>>> candidats;
    for (std::size_t i = 0; i < sorties.size(); ++i) {
      std::string copie;
      const std::string_view texte = en_utf8(sorties[i], copie);
      lus[i] = lire(texte);
      if (!lus[i]) continue;
      const CalculLu& lu = *lus[i];
      // A computation that has its own chart is left out of the grouped ones, so it is not drawn
      // twice.
      if (auto propre = figure_propre(i, texte, lu, x)) {
        figures.push_back(std::move(*propre));
        continue;
      }
      const bool agregat = std::find(std::begin(AGREGATS), std::end(AGREGATS), lu.operation) != std::end(AGREGATS);
      // Each group will become a series, so there must be at least two and no more than
      // `SERIES_MAX`, and the list must be complete: a chart of partial groups would pass for the
      // whole.
      if (lu.groupe.empty() || !agregat || lu.groupes.size() < 2 || lu.groupes.size() > SERIES_MAX ||
          lu.total_groupes != lu.groupes.size())
        continue;
      const std::pair cle{lu.groupe, lu.operation};
      auto place = std::find_if(candidats.begin(), candidats.end(), [&](const auto& c) { return c.first == cle; });
      if (place == candidats.end()) place = candidats.insert(candidats.end(), {cle, {}});
      place->second.push_back(i);
    }
    for (const auto& [cle, positions] : candidats)
      for (auto& f : figures_groupees(positions, lus, x)) figures.push_back(std::move(f));
    return figures;
  } catch (const std::exception&) {
    return {};
  }
}

// The match is exact: any code other than "en", even "EN", gives French.
Langue langue_du_code(std::string_view code) { return code == "en" ? Langue::EN : Langue::FR; }

std::vector<std::string> faits_du_calcul(std::string_view sortie, const NomsLisibles& noms, std::string_view langue) {
  return faits_du_calcul(sortie, noms, langue_du_code(langue));
}

std::string titre_du_calcul(std::string_view sortie, const NomsLisibles& noms, std::string_view langue) {
  return titre_du_calcul(sortie, noms, langue_du_code(langue));
}

std::vector<FigureDOffice> figures_d_office(const std::vector<std::string>& sorties, const NomsLisibles& noms,
                                            std::string_view langue) {
  return figures_d_office(sorties, noms, langue_du_code(langue));
}

std::string ecrit(double valeur, Langue langue, bool signe) {
  if (!std::isfinite(valeur)) return {};
  const double absolue = std::fabs(valeur);
  // Precision shrinks as the value grows: 1234.56 is written without decimals, 12.34 with one and
  // 3.456 with two. Whole numbers such as 7 get none.
  const int decimales = absolue >= 100 || valeur == std::floor(valeur) ? 0 : absolue >= 10 ? 1 : 2;
  std::string corps = documents::nombre_fr(absolue, decimales);
  if (langue == Langue::EN) {
    std::string anglais;
    anglais.reserve(corps.size());
    // Both replacements are made in one pass. Done one after the other, the commas just put
    // between thousands could be turned into decimal points. The index jumps over the remaining
    // bytes of the no-break space.
    for (std::size_t i = 0; i < corps.size(); ++i) {
      if (corps.compare(i, INSECABLE.size(), INSECABLE) == 0) {
        anglais += ',';
        i += INSECABLE.size() - 1;
      } else {
        anglais += corps[i] == ',' ? '.' : corps[i];
      }
    }
    corps = std::move(anglais);
  }
  // A value written as zero takes no sign.
  if (corps.find_first_of("123456789") == std::string::npos) return corps;
  // The sign is added here because the digits were formatted from the absolute value. Negatives
  // take the typographic minus sign, not a hyphen. A value such as -0.004, rounded to zeros, has
  // already returned without a sign.
  if (valeur < 0) return "\u2212" + corps;
  return signe ? "+" + corps : corps;
}

namespace {

// The first three letters of each run of at least three letters a to z.
std::set<std::string_view> racines(std::string_view plie) {
  // The roots are views into `plie`, so the folded string must stay alive as long as the set;
  // `nom_fidele` keeps both strings in local variables for this.
  std::set<std::string_view> sortie;
  for (const auto mot : tools::mots_plies(plie))
    if (mot.size() >= 3) sortie.insert(mot.substr(0, 3));
  return sortie;
}

}  // namespace

// One shared root is enough: "montant_ht" and "Montants hors taxes" meet on "mon". A name with no
// run of three letters has no root and is never judged faithful.
bool nom_fidele(std::string_view colonne, std::string_view lisible) {
  try {
    const std::string c = tools::plie(colonne), l = tools::plie(lisible);
    const auto de_la_colonne = racines(c);
    for (const auto r : racines(l))
      if (de_la_colonne.contains(r)) return true;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvalin::guided::domain
