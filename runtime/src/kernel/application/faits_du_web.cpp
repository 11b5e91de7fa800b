/*
 * Checks a run's final answer against what its web research read. `apres` collects tool results,
 * questions, addresses and sources under the run's id; `examiner` then takes that record out, so
 * it must come after the run's tool calls. It cuts the answer into sentences and keeps those whose
 * addresses and facts are supported, with references moved to a page that carries them and older
 * values dated or refused. What remains gets a renumbered source list, or, when too much was lost,
 * gives way to the quotations themselves. The lock guards the records and the conversation
 * memories; the examination works on its own copies.
 */
#include "kernel/application/faits_du_web.hpp"

#include <algorithm>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"
#include "kernel/application/recherche_web.hpp"
#include "kernel/application/recherche_web_locale.hpp"

namespace orvalin::kernel::application {

using commun::Correspondance;
using commun::Motif;

namespace {

// Placed between the lines of a source. It is not among the blanks that `Appui` drops when
// compacting, whereas a newline would be, and digits on both sides of it would then join.
constexpr std::string_view SEPARATEUR_D_UNITE = "\x1F";

// Four groups: number, title, address, reading date. The anchors make the whole line match, so a
// header quoted inside a sentence opens no source.
const Motif& entete_de_source() {
  static const Motif motif(R"(^\[([0-9]+)\] (.*) — (https?://\S+) \(lue le ([^)]*)\)$)");
  return motif;
}

const Motif& premiere_ligne() {
  static const Motif motif(R"(^Recherche web : « (.*) »$)");
  return motif;
}

// Not anchored, unlike the header pattern: it is run over a whole result to collect the addresses
// read.
const Motif& adresse_lue() {
  static const Motif motif(R"(— (\S+) \(lue le )");
  return motif;
}

// Stops at a closing bracket, parenthesis or guillemet, so an address written between such marks
// comes out without them.
const Motif& adresse() {
  static const Motif motif(R"(https?://[^\s)\]>»]+)");
  return motif;
}

// A group of references: numbers in brackets, separated by commas or semicolons.
const Motif& renvois() {
  static const Motif motif(R"(\[\s*[0-9]+(?:\s*[,;]\s*[0-9]+)*\s*\])");
  return motif;
}

const Motif& chiffres() {
  static const Motif motif(R"([0-9]+)");
  return motif;
}

// Covers 1900 to 2099. The word boundaries keep four digits inside a longer number, as in 120195,
// from being read as a year.
const Motif& annee() {
  static const Motif motif(R"(\b(?:19|20)[0-9]{2}\b)");
  return motif;
}

const Motif& norme() {
  // Letters, then optional further letter groups, then the number with its parts: « NF EN 12464-1
  // » and « NF P 01-012 » each match whole.
  static const Motif motif(
      R"(\b(?:NF|EN|ISO|DTU|CEI|IEC|XP|FD|DIN|BS)\b(?:[ /]+(?:[A-Z]{1,4}|P)\b)*[ /]*[0-9][0-9.]*(?:-[0-9]+)*)");
  return motif;
}

// Words that tie a year to a company's or a product's history, not to a figure.
const Motif& origine() {
  // Up to 25 characters may stand between the word and the year, but no full stop, semicolon or
  // bar: « fondée à Lyon en 1987 » matches, and a year in the next cell of a table does not.
  static const Motif motif(
      R"((?i)\b(?:depuis|cr[ée]ation|cr[ée]{2}e?s?|fond[ée]e?s?|fondation|naissance|histoire|d[ée]bute|commence)\b)"
      R"([^.;|]{0,25}?\b(?:19|20)[0-9]{2}\b)");
  return motif;
}

// An inner apostrophe stays in the word, so « l'isolant » is one match; `elision` is what
// separates the article afterwards.
const Motif& mot_de_question() {
  static const Motif motif(R"([\p{L}\p{N}_]+(?:['’][\p{L}\p{N}_]+)*)");
  return motif;
}

const Motif& elision() {
  static const Motif motif(R"(^(?:[ldjmnstc]|qu|jusqu|lorsqu|puisqu)['’])");
  return motif;
}

const Motif& lettre_ou_chiffre() {
  static const Motif motif(R"([\p{L}\p{N}])");
  return motif;
}

// The blank is required but not consumed, so « 3.5 » is not cut. Punctuation at the very end of a
// line does not match; `phrases_de` takes that last piece as the remainder.
const Motif& fin_de_phrase() {
  static const Motif motif(R"([.!?](?=\s))");
  return motif;
}

const Motif& element_de_liste() {
  static const Motif motif(R"(^\s*(?:[-*•+]\s|[0-9]+[.)]\s))");
  return motif;
}

// Removing a reference leaves « texte . »; this closes the gap. The lookbehind spares the
// indentation of a line, and the lookahead spares a mark directly followed by a character, as in «
// .5 ».
const Motif& blanc_avant_ponctuation() {
  static const Motif motif(R"((?<=\S)[ \t]+(?=[.,](?:\s|$)))");
  return motif;
}

std::string sous_texte(std::string_view texte, const Correspondance& c) {
  return std::string(texte.substr(c.debut, c.fin - c.debut));
}

// The text of capture group `i` (from 1).
std::string groupe(std::string_view texte, const Correspondance& c, std::size_t i) {
  // Groups are stored without the whole match, hence the shift by one. A group that took no part
  // in the match gives an empty text, while an index past the last group throws.
  const auto& g = c.groupes.at(i - 1);
  return g ? std::string(texte.substr(g->first, g->second - g->first)) : std::string();
}

std::string rogne(std::string_view texte, std::string_view bords = " \t\r\n") {
  const auto debut = texte.find_first_not_of(bords);
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(bords) - debut + 1));
}

// Gives at least one line, even for an empty text, and `apres` relies on that when it takes the
// first. A final newline yields a last empty line. The views point into `texte`, which must
// outlive them.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> lignes;
  for (std::size_t debut = 0; debut <= texte.size();) {
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    std::string_view ligne = texte.substr(debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    lignes.push_back(ligne);
    debut = fin + 1;
  }
  return lignes;
}

// Brings written forms of a number together: « 1 200 € » becomes « 1200 ».
std::string seulement_chiffres(std::string_view texte) {
  std::string sortie;
  for (const char c : texte)
    if (c >= '0' && c <= '9') sortie += c;
  return sortie;
}

// The whole text must be a number that fits; an empty text, a stray character or an overflow gives
// nothing.
std::optional<std::int64_t> entier(std::string_view texte) {
  std::int64_t n = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  if (texte.empty() || erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return n;
}

bool a_une_lettre_ou_un_chiffre(std::string_view texte) { return lettre_ou_chiffre().trouve_dans(texte); }

std::size_t points(std::string_view texte) { return commun::longueur_utf8(texte); }

bool chiffres_seuls(std::string_view texte) {
  return !texte.empty() && std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A support flattened once: an answer's facts are looked up in it by the hundred.
class Appui {
 public:
  // Flattens the raw text, then hands it to the private constructor. The unused `bool` there only
  // tells the two overloads apart, so that `joint` does not flatten twice.
  explicit Appui(std::string_view texte) : Appui(forme_plate(texte), true) {}
  // Supports already flat, joined, are one support.
  static Appui joint(const Appui& a, const Appui& b) { return Appui(a.plat_ + "\n" + b.plat_, true); }

  // As `appuye` reads a fact: a number inside the support without blanks, any
  // other fact as a whole word.
  bool porte(std::string_view fait) const {
    const std::string plat = forme_plate(fait);
    if (plat.empty()) return false;
    if (plat.front() >= '0' && plat.front() <= '9') {
      std::string compact;
      for (const char c : plat)
        if (c != ' ' && c != '\t') compact += c;
      return nombre_entier_dans(compact_, compact);
    }
    // Tries the occurrences in turn until one stands between non-word characters: « inox » is
    // refused inside « inoxydable » but a later « inox » alone still counts. Advancing by one byte
    // keeps overlapping occurrences in play.
    for (auto p = plat_.find(plat); p != std::string::npos; p = plat_.find(plat, p + 1))
      if (!mot_avant(p) && !mot_apres(p + plat.size())) return true;
    return false;
  }

 private:
  // Builds the second form, without blanks, in which numbers are looked up: « 12 500 » becomes «
  // 12500 » whether the thousands are parted by an ordinary or a no-break space.
  Appui(std::string plat, bool) : plat_(std::move(plat)) {
    compact_.reserve(plat_.size());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(plat_.data());
    const auto taille = static_cast<std::int32_t>(plat_.size());
    for (std::int32_t i = 0; i < taille;) {
      if (octets[i] < 0x80) {
        const char c = plat_[static_cast<std::size_t>(i++)];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') compact_ += c;
        continue;
      }
      // `U8_NEXT` moves `i` past the character, so its start is kept to copy its bytes. An
      // ill-formed sequence gives a negative code, which is no blank, and is copied unchanged.
      const std::int32_t debut = i;
      UChar32 c = 0;
      U8_NEXT(octets, i, taille, c);
      // The no-break spaces a page writes between thousands are blanks too.
      if (c == 0xA0 || c == 0x202F || u_isUWhiteSpace(c)) continue;
      compact_.append(plat_, static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut));
    }
  }

  static bool de_mot(UChar32 c) { return c == '_' || u_isalnum(c); }

  // The start of the text counts as a boundary, and so does an ill-formed sequence, whose code is
  // negative.
  bool mot_avant(std::size_t i) const {
    if (i == 0) return false;
    UChar32 c = 0;
    auto j = static_cast<std::int32_t>(i);
    U8_PREV(reinterpret_cast<const std::uint8_t*>(plat_.data()), 0, j, c);
    return c >= 0 && de_mot(c);
  }

  bool mot_apres(std::size_t i) const {
    if (i >= plat_.size()) return false;
    UChar32 c = 0;
    auto j = static_cast<std::int32_t>(i);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(plat_.data()), j, static_cast<std::int32_t>(plat_.size()), c);
    return c >= 0 && de_mot(c);
  }

  // Whole words are searched here, where the boundaries are still visible; numbers are searched in
  // `compact_`.
  std::string plat_;
  std::string compact_;
};

// A text with its standard references blanked, so that neither their numbers
// nor a year they carry is read as a figure.
std::string sans_normes(std::string_view texte) {
  return norme().remplacer(texte, [](const Correspondance& c) { return std::string(c.fin - c.debut, ' '); });
}

// In order of writing, repeats included: `dater_dans_un_tableau` counts them. Four digits are
// certain here, so the conversion cannot fail or overflow.
std::vector<int> annees(std::string_view texte) {
  const std::string propre = sans_normes(texte);
  std::vector<int> liste;
  for (const auto& c : annee().toutes(propre)) liste.push_back(std::stoi(sous_texte(propre, c)));
  return liste;
}

// The digit runs of each reference taken apart: « NF EN 12464-1 » gives « 12464 » and « 1 ».
// `dater_les_valeurs` uses them to leave such numbers undated.
std::set<std::string> numeros_de_normes(std::string_view texte) {
  std::set<std::string> numeros;
  for (const auto& n : norme().toutes(texte)) {
    const std::string ref = sous_texte(texte, n);
    for (const auto& c : chiffres().toutes(ref)) numeros.insert(sous_texte(ref, c));
  }
  return numeros;
}

// The sentences of a line: each ends with ".", "!" or "?" followed by a blank.
std::vector<std::string> phrases_de(std::string_view ligne) {
  std::vector<std::string> phrases;
  std::size_t debut = 0;
  for (const auto& c : fin_de_phrase().toutes(ligne)) {
    if (std::string p = rogne(ligne.substr(debut, c.fin - debut)); !p.empty()) phrases.push_back(std::move(p));
    debut = c.fin;
  }
  if (std::string p = rogne(ligne.substr(debut)); !p.empty()) phrases.push_back(std::move(p));
  return phrases;
}

// The numbers of every reference group, in order, each as often as written.
std::vector<std::int64_t> numeros_renvoyes(std::string_view texte) {
  std::vector<std::int64_t> numeros;
  for (const auto& g : renvois().toutes(texte)) {
    const std::string r = sous_texte(texte, g);
    // A number too long for 64 bits is dropped: it can name no source.
    for (const auto& c : chiffres().toutes(r))
      if (const auto n = entier(sous_texte(r, c))) numeros.push_back(*n);
  }
  return numeros;
}

struct Entete {
  std::int64_t numero = 0;
  std::string titre{};
  std::string url{};
  std::string date{};
};

// The one test of what a source header is, shared by the reading of a result and the renumbering.
// A number that overflows makes the line no header.
std::optional<Entete> entete_lue(std::string_view ligne) {
  const auto c = entete_de_source().premiere(ligne);
  if (!c) return std::nullopt;
  const auto n = entier(groupe(ligne, *c, 1));
  if (!n) return std::nullopt;
  return Entete{.numero = *n, .titre = groupe(ligne, *c, 2), .url = groupe(ligne, *c, 3), .date = groupe(ligne, *c, 4)};
}

// A source's header under its new number; a title that repeats the address is not written twice.
std::string entete_renumerotee(std::string_view ligne, std::int64_t numero) {
  const auto e = entete_lue(ligne);
  // A line that is no header is handed back as it stands, under no new number.
  if (!e) return std::string(ligne);
  const std::string debut = "[" + std::to_string(numero) + "] ";
  if (e->titre == e->url) return debut + e->url + " (lue le " + e->date + ")";
  return debut + e->titre + " — " + e->url + " (lue le " + e->date + ")";
}

// A sentence cut into its words, the references it ended with and its final punctuation.
struct Decoupe {
  std::string corps{};
  std::string renvois{};
  std::string ponctuation{};

  // Puts the references back between the words and the final mark: « Il coûte 1200 € », « [2] »
  // and « . » give « Il coûte 1200 € [2]. »
  std::string texte() const {
    std::string t = corps;
    if (!renvois.empty()) t += " " + renvois;
    return t + ponctuation;
  }
};

// The sentence without its references, which come back as "[n]" each once, in
// order, before the final punctuation.
Decoupe renvoyer(std::string_view phrase, const std::vector<std::int64_t>& gardes) {
  // The references go first, since removing them is what leaves a blank before the punctuation.
  // From « Il coûte 1200 € [2] . » remains « Il coûte 1200 €. », whose full stop is then set aside
  // so that a note or a reference can be added before it.
  std::string corps = renvois().remplacer(phrase, [](const Correspondance&) { return std::string(); });
  corps = blanc_avant_ponctuation().remplacer(corps, [](const Correspondance&) { return std::string(); });
  corps = rogne(corps);
  Decoupe d;
  if (!corps.empty() && std::string_view(".!?;:").find(corps.back()) != std::string_view::npos) {
    d.ponctuation = std::string(1, corps.back());
    corps.pop_back();
    corps = rogne(corps);
  }
  d.corps = resserre(corps);
  // A source cited twice in the sentence is written once, at its first place.
  std::vector<std::int64_t> vus;
  for (const std::int64_t n : gardes) {
    if (std::find(vus.begin(), vus.end(), n) != vus.end()) continue;
    vus.push_back(n);
    d.renvois += "[" + std::to_string(n) + "]";
  }
  return d;
}

// The lines a source's values are dated against: its copied lines, trimmed of
// blanks and guillemets. Its header says when the page was read, not of when a figure is.
std::vector<std::string> lignes_a_dater(const std::vector<std::string>& source) {
  std::vector<std::string> lignes;
  for (std::size_t i = 1; i < source.size(); ++i) lignes.push_back(rogne(source[i], " \t«»\u00A0\u202F"));
  return lignes;
}

// Empty cells are kept, so « | a | b | » gives four. Rows written in the same way thus have equal
// counts, and a column keeps its index from one row to another.
std::vector<std::string> cellules_de(std::string_view ligne) {
  std::vector<std::string> cellules;
  std::size_t debut = 0;
  for (auto barre = ligne.find('|'); ; barre = ligne.find('|', debut)) {
    cellules.emplace_back(ligne.substr(debut, (barre == std::string_view::npos ? ligne.size() : barre) - debut));
    if (barre == std::string_view::npos) break;
    debut = barre + 1;
  }
  return cellules;
}

struct Datation {
  int annee = 0;
  int derniere = 0;  // the latest year of the table or line that dates the value
};

// Finds the value's cell, then climbs to the nearest row of the same width that has at least two
// years and one in that column. Under « | Année | 2022 | 2023 | », the row « | Prix | 1 150 € | 1
// 200 € | » dates 1150 to 2022, with 2023 as the latest year. Without such a row the value stays
// undated.
std::optional<Datation> dater_dans_un_tableau(const std::vector<std::string>& lignes, std::size_t rang,
                                              std::string_view valeur) {
  const std::vector<std::string> rangee = cellules_de(lignes[rang]);
  // The whole cell must reduce to the value: 150 is not found in a cell of 1150.
  const auto colonne = std::find_if(rangee.begin(), rangee.end(),
                                    [&](const std::string& c) { return seulement_chiffres(c) == valeur; });
  if (colonne == rangee.end()) return std::nullopt;
  const auto indice = static_cast<std::size_t>(colonne - rangee.begin());
  for (std::size_t i = rang; i-- > 0;) {
    if (lignes[i].find('|') == std::string::npos) continue;
    const std::vector<std::string> entete = cellules_de(lignes[i]);
    if (entete.size() != rangee.size()) continue;
    const std::vector<int> toutes = annees(lignes[i]);
    // A single year may be a remark in an ordinary row; two are needed to take the row as a
    // heading by years.
    if (toutes.size() < 2) continue;
    const std::vector<int> dans_la_colonne = annees(entete[indice]);
    if (dans_la_colonne.empty()) continue;
    return Datation{.annee = dans_la_colonne.front(), .derniere = *std::max_element(toutes.begin(), toutes.end())};
  }
  return std::nullopt;
}

// Dates a value by the only year its line leaves in question. In « Depuis 1998, tarif 2023 : 1 200
// € » the first year is removed as an origin, so 1200 is dated 2023. Both fields get that same
// year, so a value dated this way is not refused as outdated.
std::optional<Datation> dater_dans_une_ligne(std::string_view ligne, std::string_view valeur) {
  if (seulement_chiffres(ligne).find(valeur) == std::string::npos) return std::nullopt;
  const std::string sans_origine = origine().remplacer(ligne, [](const Correspondance&) { return std::string(" "); });
  std::set<int> autres;
  for (const int a : annees(sans_origine))
    if (std::to_string(a) != valeur) autres.insert(a);
  // With two different years left nothing tells which one applies, so no date is given.
  if (autres.size() != 1) return std::nullopt;
  return Datation{.annee = *autres.begin(), .derniere = *autres.begin()};
}

// The first line that yields a date decides. A line with a bar is read only as a table row, even
// when the table reading fails.
std::optional<Datation> dater(const std::vector<std::string>& lignes, std::string_view valeur) {
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    const auto d = lignes[i].find('|') != std::string::npos ? dater_dans_un_tableau(lignes, i, valeur)
                                                            : dater_dans_une_ligne(lignes[i], valeur);
    if (d) return d;
  }
  return std::nullopt;
}

bool est_une_annee(std::string_view fait) { return fait.size() == 4 && annee().trouve_dans(fait); }

// Dates the sentence's values against the lines of its pages: nothing when a
// value is older than its table's latest year and the question did not ask for it.
std::optional<Decoupe> dater_les_valeurs(Decoupe phrase, const std::set<std::string>& faits,
                                         const std::vector<std::string>& lignes, const std::set<int>& demandees) {
  const std::set<std::string> de_normes = numeros_de_normes(phrase.corps);
  for (const std::string& fait : faits) {
    const std::string valeur = seulement_chiffres(fait);
    // Leaves out what has no use for a date or would be misread: words, values under four digits,
    // years themselves and the numbers of standards.
    if (fait.empty() || fait.front() < '0' || fait.front() > '9' || valeur.size() < 4 || est_une_annee(fait) ||
        de_normes.count(fait) || de_normes.count(valeur))
      continue;
    const auto d = dater(lignes, valeur);
    if (!d) continue;
    // A single outdated value condemns the sentence. With 1150 dated 2022 in a table that reaches
    // 2023, it survives only if the question names 2022.
    if (d->annee < d->derniere && !demandees.count(d->annee)) return std::nullopt;
    const std::string an = std::to_string(d->annee);
    // Read again for each value, notes already added included, so two values of 2022 get one «
    // (chiffre de 2022) » and a year the sentence already states is not repeated.
    const auto dites = annees(phrase.texte());
    if (std::find(dites.begin(), dites.end(), d->annee) == dites.end()) phrase.corps += " (chiffre de " + an + ")";
  }
  return phrase;
}

// Removes the sentences the citation step wrote, keeping the other lines. Left in the support,
// such a sentence would serve as proof of its own facts.
void retirer_les_lignes_de_reponse(std::string_view texte, std::string& sortie) {
  bool premiere = true;
  for (const std::string_view ligne : lignes_de(texte)) {
    if (ligne.starts_with(REPONSE_LUE)) continue;
    if (!premiere) sortie += '\n';
    sortie += ligne;
    premiere = false;
  }
}

std::string texte_de_source(const std::vector<std::string>& lignes) { return commun::joindre(lignes, SEPARATEUR_D_UNITE); }

// What one examination works on, out of the lock.
struct Examinee {
  std::vector<std::string> questions{};
  // In the form `normaliser_url` gives; `sure` puts the answer's addresses through the same
  // function before comparing.
  std::set<std::string> lues{};
  RenduLu rendu{};
  std::string appui_web{};
  // What the host supplies for the conversation, followed by the texts remembered from its earlier
  // runs. A fact found here needs no web reference.
  std::string hors_web{};
};

// Prepares the supports once, then judges sentences one by one without changing them. It keeps a
// reference to the `Examinee`, which must outlive it.
class VerificationDesFaits {
 public:
  // `tout_` is joined from `hors_web_` and `web_`, so those two must stay declared before it.
  explicit VerificationDesFaits(const Examinee& e)
      : e_(e),
        hors_web_(e.hors_web),
        web_(e.appui_web),
        tout_(Appui::joint(hors_web_, web_)) {
    std::vector<std::string> textes;
    for (const auto& [numero, lignes] : e.rendu.sources) {
      textes_.emplace(numero, texte_de_source(lignes));
      textes.push_back(textes_.at(numero));
      // The header is left out of this copy, with a guard for a source that has no lines at all.
      std::vector<std::string> apres_l_entete(lignes.begin() + (lignes.empty() ? 0 : 1), lignes.end());
      lignes_.emplace(numero, lignes_a_dater(lignes));
      appuis_.emplace(numero, Appui(textes_.at(numero)));
      corps_.emplace(numero, texte_de_source(apres_l_entete));
    }
    toutes_les_sources_ = commun::joindre(textes, "\n");
    // What the user wrote needs no page to prove it: the facts and words of the questions become
    // free, and the years they name allow older values.
    for (const std::string& q : e.questions) {
      const std::set<std::string> faits = faits_durs(q);
      faits_des_questions_.insert(faits.begin(), faits.end());
      libres_.insert(faits.begin(), faits.end());
      const std::string plat = forme_plate(q);
      for (const auto& c : mot_de_question().toutes(plat)) {
        std::string m = sous_texte(plat, c);
        // Both forms are kept, « l'isolant » and « isolant », as the answer may use either. The
        // shorter one is taken before the word is moved away.
        if (const auto el = elision().premiere(m); el && el->fin < m.size()) libres_.insert(m.substr(el->fin));
        libres_.insert(std::move(m));
      }
      for (const int a : annees(q)) demandees_.insert(a);
    }
  }

  // Whether each sentence's addresses were read and its hard facts read in the whole support.
  bool sure(std::string_view phrase, const std::set<std::string>& faits) const {
    // One address that was not read is enough to refuse the sentence, whatever its facts.
    for (const auto& c : adresse().toutes(phrase))
      if (!e_.lues.count(normaliser_url(sous_texte(phrase, c)))) return false;
    return std::all_of(faits.begin(), faits.end(), [&](const std::string& f) { return tout_.porte(f); });
  }

  // The sentence with its references on the page that carries its web facts,
  // and its values dated; nothing when no single page carries them.
  std::optional<std::string> attribuer(std::string_view phrase, const std::set<std::string>& durs) const {
    std::set<std::string> faits;
    // Facts the questions already contain are not asked of a page.
    for (const auto& f : durs)
      if (!libre(f)) faits.insert(f);
    std::set<std::string> du_web;
    // Keeps what only the web can prove. A single character that is no digit is too weak to demand
    // a page; a single digit is not.
    for (const auto& f : faits)
      if ((points(f) > 1 || chiffres_seuls(f)) && !hors_web_.porte(f)) du_web.insert(f);
    // Tested before the early return, so a sentence with no web fact can still be refused here.
    if (nuance_sans_appui(phrase, toutes_les_sources_)) return std::nullopt;
    if (du_web.empty()) return std::string(phrase);

    std::vector<std::int64_t> porteuses;
    // One page must carry the facts together. Half on one page and half on another gives no
    // bearer, and the sentence is dropped.
    for (const auto& source : appuis_)
      if (std::all_of(du_web.begin(), du_web.end(), [&](const std::string& f) { return source.second.porte(f); }))
        porteuses.push_back(source.first);
    if (porteuses.empty()) return std::nullopt;
    std::vector<std::int64_t> gardes;
    for (const std::int64_t n : numeros_renvoyes(phrase))
      if (std::find(porteuses.begin(), porteuses.end(), n) != porteuses.end()) gardes.push_back(n);
    // References to pages that do not carry the facts are lost. If the sentence cites [2] while
    // sources 1 and 3 carry it, it comes out citing [1], the lowest number.
    if (gardes.empty()) gardes.push_back(porteuses.front());

    std::vector<std::string> lignes;
    for (const std::int64_t n : gardes) {
      const auto& l = lignes_.at(n);
      lignes.insert(lignes.end(), l.begin(), l.end());
    }
    const auto datee = dater_les_valeurs(renvoyer(phrase, gardes), du_web, lignes, demandees_);
    if (!datee) return std::nullopt;
    return datee->texte();
  }

  // Whether what remains of the answer still says something a page gave.
  bool porte_un_fait_du_web(std::string_view reponse) const {
    // Facts repeated from the questions do not count, since an answer made only of them tells
    // nothing the research found.
    for (const std::string_view ligne : lignes_de(reponse))
      for (const std::string& p : phrases_de(rogne(ligne, "*-• \t")))
        for (const std::string& f : faits_durs(p))
          if ((points(f) > 1 || chiffres_seuls(f)) && !faits_des_questions_.count(f) && web_.porte(f)) return true;
    return false;
  }

  // The sentence the citation step gave for a source, when its facts read on
  // that page after its header and it adds nothing the page does not carry.
  std::optional<std::string> phrase_de_tete(std::int64_t numero, std::int64_t nouveau) const {
    const auto r = e_.rendu.reponses.find(numero);
    if (r == e_.rendu.reponses.end()) return std::nullopt;
    const std::string reponse = resserre(r->second);
    if (reponse.empty()) return std::nullopt;
    std::set<std::string> faits;
    for (const auto& f : faits_durs(reponse))
      if (!libre(f)) faits.insert(f);
    // A sentence whose facts all come from the questions is not worth putting at the head.
    if (faits.empty()) return std::nullopt;
    // Checked against the copied lines alone, so a fact present only in the page's title or
    // address is refused.
    const std::string& corps = corps_.at(numero);
    const Appui appui(corps);
    if (!std::all_of(faits.begin(), faits.end(), [&](const std::string& f) { return appui.porte(f); }) ||
        nuance_sans_appui(reponse, corps))
      return std::nullopt;
    // Blanks and full stops are trimmed so that the sentence ends with exactly one, after its
    // reference. `nouveau` is its number in the list `remplacement` writes, not the recorded one.
    Decoupe d{.corps = rogne(reponse, " ."), .renvois = "[" + std::to_string(nouveau) + "]", .ponctuation = "."};
    const auto datee = dater_les_valeurs(std::move(d), faits, lignes_.at(numero), demandees_);
    if (!datee) return std::nullopt;
    return datee->texte();
  }

 private:
  // A fact may match as written or flattened, because `libres_` holds both the raw facts and the
  // flattened words of the questions.
  bool libre(const std::string& fait) const { return libres_.count(fait) || libres_.count(forme_plate(fait)); }

  const Examinee& e_;
  Appui hors_web_;
  Appui web_;
  Appui tout_;
  std::map<std::int64_t, std::string> textes_;
  std::map<std::int64_t, std::string> corps_;
  std::map<std::int64_t, std::vector<std::string>> lignes_;
  std::map<std::int64_t, Appui> appuis_;
  std::string toutes_les_sources_;
  std::set<std::string> libres_;
  std::set<std::string> faits_des_questions_;
  std::set<int> demandees_;
};

// Every reference group keeps only the recorded sources, each written "[n]".
std::string sans_renvois_orphelins(const std::string& texte, const RenduLu& rendu) {
  // With sources 1 and 2 recorded, « [1, 4; 2] » becomes « [1][2] », and a group with no known
  // number disappears. Writing one number per bracket is also what the renumbering needs later.
  std::string sortie = renvois().remplacer(texte, [&](const Correspondance& g) {
    std::string gardes;
    for (const std::int64_t n : numeros_renvoyes(sous_texte(texte, g)))
      if (rendu.sources.count(n)) gardes += "[" + std::to_string(n) + "]";
    return gardes;
  });
  // The blanks before punctuation are touched only when a group was rewritten.
  if (sortie == texte) return sortie;
  return blanc_avant_ponctuation().remplacer(sortie, [](const Correspondance&) { return std::string(); });
}

std::string sans_lignes_vides_en_trop(const std::string& texte) {
  static const Motif trop(R"(\n{3,})");
  return rogne(trop.remplacer(texte, [](const Correspondance&) { return std::string("\n\n"); }));
}

// A paragraph ending with ":" announces what follows: nothing, or a paragraph that is no list, leaves it hanging.
bool annonce_sans_suite(std::string_view texte) {
  // Cuts the text into paragraphs at its blank lines. An introduction followed directly by its
  // list forms one paragraph that no longer ends with a colon, so it passes.
  std::vector<std::string> paragraphes;
  std::string courant;
  for (const std::string_view ligne : lignes_de(texte)) {
    if (rogne(ligne).empty()) {
      if (!courant.empty()) paragraphes.push_back(std::move(courant));
      courant.clear();
      continue;
    }
    courant += (courant.empty() ? "" : "\n") + std::string(ligne);
  }
  if (!courant.empty()) paragraphes.push_back(std::move(courant));
  for (std::size_t i = 0; i < paragraphes.size(); ++i) {
    if (!rogne(paragraphes[i]).ends_with(':')) continue;
    if (i + 1 == paragraphes.size() || !element_de_liste().trouve_dans(paragraphes[i + 1])) return true;
  }
  return false;
}

std::string avec_illisibles(std::string texte, const RenduLu& rendu) {
  if (rendu.illisibles.empty()) return texte;
  return texte + "\n\n" + std::string(ENTETE_DES_ILLISIBLES) + "\n" + commun::joindre(rendu.illisibles, "\n");
}

std::string remplacement(const VerificationDesFaits& v, const RenduLu& rendu) {
  // With no source there is nothing to quote, so a fixed sentence and the unreadable pages make up
  // the answer.
  if (rendu.sources.empty()) return avec_illisibles(std::string(RIEN_TROUVE), rendu);
  std::optional<std::string> tete;
  std::int64_t nouveau = 0;
  for (const auto& [numero, lignes] : rendu.sources) {
    // Counted for each source, even once the head is found or when one has no usable sentence, so
    // the reference in the head agrees with the numbers of the list below.
    ++nouveau;
    if (!tete) tete = v.phrase_de_tete(numero, nouveau);
  }
  std::string texte = tete.value_or(std::string(PHRASE_CADRE)) + "\n\n" + std::string(ENTETE_DES_CITATIONS);
  nouveau = 0;
  for (const auto& [numero, lignes] : rendu.sources) {
    ++nouveau;
    // `lire_le_rendu` writes the header first in each source, so the first line exists and is the
    // one to renumber.
    texte += "\n" + entete_renumerotee(lignes.front(), nouveau);
    for (std::size_t i = 1; i < lignes.size(); ++i) texte += "\n" + lignes[i];
  }
  return avec_illisibles(std::move(texte), rendu);
}

// Renumbers the sources by first citation: an answer citing [4] then [2] lists them as 1 and 2,
// and its references become [1] and [2]. The unreadable pages are added only when there are no
// sources.
std::string avec_la_liste_des_sources(const std::string& reponse, const RenduLu& rendu) {
  if (rendu.sources.empty()) return avec_illisibles(reponse, rendu);
  std::vector<std::int64_t> listees;
  for (const std::int64_t n : numeros_renvoyes(reponse))
    if (rendu.sources.count(n) && std::find(listees.begin(), listees.end(), n) == listees.end()) listees.push_back(n);
  // An answer left without references still shows its pages: all the recorded sources are listed.
  if (listees.empty())
    for (const auto& [numero, lignes] : rendu.sources) listees.push_back(numero);
  std::map<std::int64_t, std::int64_t> nouveaux;
  for (std::size_t i = 0; i < listees.size(); ++i) nouveaux.emplace(listees[i], static_cast<std::int64_t>(i) + 1);
  static const Motif simple(R"(\[([0-9]+)\])");
  // Done in a single pass over the original text, so when 4 becomes 1 and 1 becomes 2, no
  // reference is changed twice. A number outside the list stays as written.
  std::string texte = simple.remplacer(reponse, [&](const Correspondance& c) {
    const std::string tel = sous_texte(reponse, c);
    const auto n = entier(groupe(reponse, c, 1));
    const auto nouveau = n ? nouveaux.find(*n) : nouveaux.end();
    return nouveau == nouveaux.end() ? tel : "[" + std::to_string(nouveau->second) + "]";
  });
  texte += "\n\n" + std::string(ENTETE_DES_SOURCES);
  for (const std::int64_t n : listees) texte += "\n" + entete_renumerotee(rendu.sources.at(n).front(), nouveaux.at(n));
  return texte;
}

}  // namespace

// Reads a research result line by line with one piece of state, the current source. A header opens
// it, an answer line or a line indented by four blanks belongs to it, and another line closes it,
// so later indented text is not attached to the wrong page.
RenduLu lire_le_rendu(std::string_view texte) {
  RenduLu rendu;
  std::optional<std::int64_t> courante;
  for (const std::string_view ligne : lignes_de(texte)) {
    if (const auto e = entete_lue(ligne)) {
      courante = e->numero;
      // A number met again starts its source afresh instead of adding to the earlier lines.
      rendu.sources[*courante] = {std::string(ligne)};
      continue;
    }
    if (courante && ligne.starts_with(REPONSE_LUE)) {
      rendu.reponses[*courante] = rogne(ligne.substr(REPONSE_LUE.size()));
      continue;
    }
    if (courante && ligne.starts_with("    ")) {
      rendu.sources[*courante].emplace_back(ligne);
      continue;
    }
    courante.reset();
    if (ligne.starts_with("- ") && ligne.find("non lisible") != std::string_view::npos) rendu.illisibles.emplace_back(ligne);
  }
  return rendu;
}

ControleDesFaitsDuWeb::ControleDesFaitsDuWeb(AppuiHorsWeb appui_hors_web, Nettoyer nettoyer, Amputee amputee)
    : appui_hors_web_(std::move(appui_hors_web)), nettoyer_(std::move(nettoyer)), amputee_(std::move(amputee)) {}

std::optional<std::string> ControleDesFaitsDuWeb::avant(const AppelOutil&, const ContexteOutil&) {
  return std::nullopt;
}

// Records the result and hands it back unchanged. Parsing is done on local values first, then the
// lock is taken to merge them into the run's record.
ResultatOutil ControleDesFaitsDuWeb::apres(const AppelOutil& appel, ResultatOutil resultat,
                                           const ContexteOutil& contexte) {
  const bool recherche = appel.nom == WEB_RESEARCH;  // the local research, whose answers this control reads back
  // Read back out of the lock: the answer may be long.
  std::string appui;
  retirer_les_lignes_de_reponse(resultat.contenu, appui);
  RenduLu rendu;
  std::vector<std::string> questions;
  std::vector<std::string> lues;
  if (recherche) {
    rendu = lire_le_rendu(resultat.contenu);
    for (const char* cle : {"question", "suite_de"}) {
      const auto a = appel.arguments.is_object() ? appel.arguments.find(cle) : appel.arguments.end();
      questions.push_back(a != appel.arguments.end() && a->is_string() ? a->get<std::string>() : std::string());
    }
    // The result's first line repeats the question as the search ran it; its words become free
    // like those of the arguments.
    const std::string_view premiere = lignes_de(resultat.contenu).front();
    if (const auto c = premiere_ligne().premiere(premiere)) questions.push_back(groupe(premiere, *c, 1));
    for (const auto& c : adresse_lue().toutes(resultat.contenu))
      lues.push_back(normaliser_url(groupe(resultat.contenu, c, 1)));
  }

  const std::lock_guard verrou(verrou_);
  auto run = runs_.find(contexte.run_id);
  if (run == runs_.end()) {
    // Only a local research opens a record. Results of other tools are kept from then on, and
    // those that came before it are not.
    if (!recherche) return resultat;
    run = runs_.emplace(contexte.run_id, SuiviDeRun{}).first;
    // `ordre_des_runs_` must name exactly the runs in `runs_`, oldest first. The new one is at the
    // back, so the eviction leaves `run` valid as long as the bound is at least one.
    ordre_des_runs_.push_back(contexte.run_id);
    // A run stopped or failed before its final answer is never examined: the oldest record goes.
    while (ordre_des_runs_.size() > RUNS_SUIVIS) {
      runs_.erase(ordre_des_runs_.front());
      ordre_des_runs_.pop_front();
    }
  }
  SuiviDeRun& suivi = run->second;
  suivi.appui.push_back(std::move(appui));
  if (!recherche) return resultat;
  suivi.web = true;
  for (auto& q : questions) suivi.questions.push_back(std::move(q));
  for (auto& u : lues) suivi.lues.insert(std::move(u));
  // On a later research in the same run, a source with a known number replaces the earlier one.
  for (auto& [numero, lignes] : rendu.sources) suivi.rendu.sources.insert_or_assign(numero, std::move(lignes));
  for (auto& [numero, reponse] : rendu.reponses) suivi.rendu.reponses.insert_or_assign(numero, std::move(reponse));
  for (auto& note : rendu.illisibles)
    if (std::find(suivi.rendu.illisibles.begin(), suivi.rendu.illisibles.end(), note) == suivi.rendu.illisibles.end())
      suivi.rendu.illisibles.push_back(std::move(note));
  return resultat;
}

std::size_t ControleDesFaitsDuWeb::runs_suivis() const {
  const std::lock_guard verrou(verrou_);
  return runs_.size();
}

// Takes the record and updates the conversation's memory under the lock, then examines outside it.
// A run without local research gets its text back untouched.
Examen ControleDesFaitsDuWeb::examiner(const std::string& conversation_id, const std::string& run_id,
                                      const std::string& texte) {
  std::optional<SuiviDeRun> suivi;
  std::string anterieur;
  {
    const std::lock_guard verrou(verrou_);
    if (const auto run = runs_.find(run_id); run != runs_.end()) {
      // The record is moved out and erased, so a second call for the same run finds nothing and
      // returns its text as given.
      suivi = std::move(run->second);
      runs_.erase(run);
      ordre_des_runs_.erase(std::find(ordre_des_runs_.begin(), ordre_des_runs_.end(), run_id));
    }
    auto memoire = std::find_if(memoires_.begin(), memoires_.end(),
                                [&](const auto& m) { return m.first == conversation_id; });
    // Joined before this run's texts are added and before the deque is moved: these earlier texts
    // count as support outside the web, and the present ones must not.
    if (memoire != memoires_.end()) anterieur = commun::joindre(memoire->second, " ");
    if (suivi && suivi->web) {
      std::deque<std::string> textes = memoire != memoires_.end() ? std::move(memoire->second) : std::deque<std::string>();
      // Erased here and put back at the end, so the front is the conversation whose last web run
      // is the oldest, and that one is forgotten first.
      if (memoire != memoires_.end()) memoires_.erase(memoire);
      // Copied, not moved: the same texts are joined below as the web support.
      for (const auto& a : suivi->appui) textes.push_back(a);
      while (textes.size() > APPUIS_PAR_CONVERSATION) textes.pop_front();
      memoires_.emplace_back(conversation_id, std::move(textes));
      while (memoires_.size() > CONVERSATIONS_SUIVIES) memoires_.pop_front();
    }
  }
  if (!suivi || !suivi->web) return Examen{.texte = texte};

  Examinee e{.questions = std::move(suivi->questions), .lues = std::move(suivi->lues),
             .rendu = std::move(suivi->rendu), .appui_web = commun::joindre(suivi->appui, " ")};
  e.hors_web = (appui_hors_web_ ? appui_hors_web_(conversation_id) : std::string()) + "\n" + anterieur;
  const VerificationDesFaits v(e);

  std::string reponse = texte;
  // The model's own source list is cut off before the sentences are judged; a new one is built
  // from the recorded pages.
  if (const auto debut = debut_des_sources(reponse)) reponse.resize(*debut);
  if (nettoyer_) reponse = nettoyer_(reponse, e.hors_web);
  const std::string avant = reponse;

  bool retiree = false;
  // Unset until the first sentence that holds a letter or a digit, then true if that sentence was
  // dropped. A lone mark such as « - » does not decide it.
  std::optional<bool> tete_retiree;
  std::string gardee;
  for (const std::string_view ligne : lignes_de(reponse)) {
    if (rogne(ligne).empty()) {
      gardee += "\n";
      continue;
    }
    std::vector<std::string> restantes;
    for (const std::string& p : phrases_de(ligne)) {
      std::optional<std::string> ecrite;
      // Both tests must pass: the support as a whole has to hold the facts before one page is
      // sought for them.
      if (const std::set<std::string> faits = faits_durs(p); v.sure(p, faits)) ecrite = v.attribuer(p, faits);
      if (!tete_retiree && a_une_lettre_ou_un_chiffre(p)) tete_retiree = !ecrite.has_value();
      if (ecrite) restantes.push_back(std::move(*ecrite));
      else retiree = true;
    }
    // A line that lost all its sentences vanishes with its newline, while lines that were blank
    // already are kept as paragraph breaks.
    if (!restantes.empty()) gardee += commun::joindre(restantes, " ") + "\n";
  }
  gardee = sans_lignes_vides_en_trop(sans_renvois_orphelins(gardee, e.rendu));

  // Patching is given up when no words remain, an announcement hangs, the opening sentence is
  // gone, the host's test says so, or sentences were removed and no web fact is left. The last
  // test needs a removal: an answer that lost nothing may stand without a web fact.
  const bool mutilee = !a_une_lettre_ou_un_chiffre(gardee) || annonce_sans_suite(gardee) ||
                       tete_retiree.value_or(false) || (amputee_ && amputee_(avant, gardee)) ||
                       (retiree && !v.porte_un_fait_du_web(gardee));
  if (mutilee) return Examen{.texte = remplacement(v, e.rendu)};
  return Examen{.texte = avec_la_liste_des_sources(gardee, e.rendu)};
}

}  // namespace orvalin::kernel::application
