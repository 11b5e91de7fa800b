/*
 * Cuts the pages of a file into bounded passages of whole sentences, each sentence with its page
 * and its heading thread. Pages become lines first; repeated lines go out before the halves of a
 * cut sentence are sewn together, because a header left in place would stand between them. Line
 * breaks are then joined and each page is split into sentences, and these are packed in order into
 * passages. The page list keeps its length through all of this, so an index still gives the page
 * number at the end. The framing of a single sentence works apart, on any finished list of
 * sentences.
 */
#include "guided/application/passages_du_document.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "commun/commun.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/points.hpp"

namespace orvalin::guided::application {

namespace {

using domain::est_blanc;
using domain::est_lettre;
using domain::point_suivant;

using LignesDePage = std::vector<std::string>;

// Strips blanks at both ends by whole code points, so a blank of several bytes is not cut in two.
// The result is a view into the argument and lives no longer than the argument's buffer.
std::string_view sans_blancs_de_plage(std::string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t i = debut;
    if (!est_blanc(point_suivant(texte, i))) break;
    debut = i;
  }
  std::size_t fin = texte.size();
  // UTF-8 is decoded forward, so from the end the loop first steps back over continuation bytes
  // (10xxxxxx) to the lead byte. A final character coded C2 A0 is thus read from C2, and `fin`
  // drops by two bytes if it is blank.
  while (fin > debut) {
    std::size_t i = fin - 1;
    while (i > debut && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
    std::size_t j = i;
    if (!est_blanc(point_suivant(texte, j))) break;
    fin = i;
  }
  return texte.substr(debut, fin - debut);
}

// Strips the left side alone. The offset comes from subtracting the two data pointers, which is
// valid because `coeur` is a view into `texte`; a blank text returns the empty view.
std::string_view sans_blancs_devant_la_phrase(std::string_view texte) {
  const std::string_view coeur = sans_blancs_de_plage(texte);
  return coeur.empty() ? coeur : texte.substr(static_cast<std::size_t>(coeur.data() - texte.data()));
}

// ASCII digits are settled without a call to ICU; above 0x80, digits of other scripts count too.
bool chiffre_de_plage(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && u_isdigit(static_cast<UChar32>(c))); }

// The longest run of letters, counted up to `n`, and how many runs reach `n`.
std::size_t suites_de_lettres(std::string_view texte, std::size_t n) {
  std::size_t suites = 0;
  std::size_t suite = 0;
  for (std::size_t i = 0; i < texte.size();) {
    const auto octet = static_cast<unsigned char>(texte[i]);
    // Both branches must move `i` forward: the ASCII one by the comma expression, the other inside
    // the decoder.
    const char32_t c = octet < 0x80 ? (++i, octet) : point_suivant(texte, i);
    if (est_lettre(c)) {
      // A run counts at the moment it reaches `n`, thus once however long it grows: with n = 3,
      // "le chat noir" gives 2.
      if (++suite == n) ++suites;
    } else {
      suite = 0;
    }
  }
  return suites;
}

bool a_une_lettre(std::string_view texte) { return suites_de_lettres(texte, 1) > 0; }

// The line stripped, every run of digits written "#": the form under which a
// running header or footer ("Page 12/187") repeats from page to page.
std::string forme_de_ligne(std::string_view ligne) {
  const std::string_view coeur = sans_blancs_de_plage(ligne);
  std::string forme;
  forme.reserve(coeur.size());
  bool dans_un_nombre = false;
  for (std::size_t i = 0; i < coeur.size();) {
    const std::size_t debut = i;
    const auto octet = static_cast<unsigned char>(coeur[i]);
    // Most of a page is ASCII: its bytes are read without decoding.
    const char32_t c = octet < 0x80 ? (++i, octet) : point_suivant(coeur, i);
    if (chiffre_de_plage(c)) {
      // The first digit of a run writes "#" and the following ones nothing, so "Page 9/187" and
      // "Page 12/187" both become "Page #/#".
      if (!dans_un_nombre) forme += '#';
      dans_un_nombre = true;
      continue;
    }
    dans_un_nombre = false;
    forme.append(coeur.substr(debut, i - debut));
  }
  return forme;
}

// Zero stands for "no character"; callers test for it before classifying the result.
char32_t premier_point_de(std::string_view texte) {
  std::size_t i = 0;
  return texte.empty() ? 0 : point_suivant(texte, i);
}

char32_t dernier_point_de(std::string_view texte) {
  if (texte.empty()) return 0;
  std::size_t i = texte.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) --i;
  return point_suivant(texte, i);
}

bool parmi_les_points(char32_t c, std::u32string_view liste) { return c != 0 && liste.find(c) != liste.npos; }

// The loop runs one step past the last byte so that the final line is emitted too. "\r\n" is one
// break, a lone "\r" or "\n" is one as well, and an empty page gives one empty line.
LignesDePage lignes_de_la_page(const std::string& page) {
  LignesDePage lignes;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= page.size(); ++i) {
    if (i < page.size() && page[i] != '\n' && page[i] != '\r') continue;
    lignes.emplace_back(page.substr(debut, i - debut));
    if (i + 1 < page.size() && page[i] == '\r' && page[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  return lignes;
}

// Lines whose form is found on at least half of the pages and holds a word
// are running headers or footers: removed from every page.
void sans_les_repetitions(std::vector<LignesDePage>& pages) {
  // Each line's form, once (none for a blank line).
  std::vector<std::vector<std::string>> formes(pages.size());
  // The keys are views into the strings of `formes`. Each row is complete before views are taken
  // from it, and the rows must stay unchanged until the filtering below is over.
  std::unordered_map<std::string_view, std::size_t> comptes;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    formes[p].reserve(pages[p].size());
    for (const std::string& ligne : pages[p])
      formes[p].push_back(sans_blancs_de_plage(ligne).empty() ? std::string() : forme_de_ligne(ligne));
    // Counted once per page.
    std::vector<std::string_view> distinctes;
    for (const std::string& forme : formes[p])
      if (!forme.empty()) distinctes.push_back(forme);
    std::sort(distinctes.begin(), distinctes.end());
    distinctes.erase(std::unique(distinctes.begin(), distinctes.end()), distinctes.end());
    for (const std::string_view forme : distinctes) ++comptes[forme];
  }
  std::unordered_set<std::string_view> repetees;
  // With 5 pages a form must be on 3 of them, with 4 pages on 2. The run of three letters spares
  // forms such as "#" or "- # -", which could be figures of the body.
  for (const auto& [forme, n] : comptes)
    if (2 * n >= pages.size() && suites_de_lettres(forme, 3) > 0) repetees.insert(forme);
  if (repetees.empty()) return;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    LignesDePage gardees;
    gardees.reserve(pages[p].size());
    // `formes[p]` and `pages[p]` share their indexes, so the kept lines go to a new list instead
    // of being erased in place. Blank lines stay.
    for (std::size_t i = 0; i < pages[p].size(); ++i)
      if (formes[p][i].empty() || !repetees.contains(formes[p][i])) gardees.push_back(std::move(pages[p][i]));
    pages[p] = std::move(gardees);
  }
}

// Tells what may stand between the two halves of a cut sentence: a blank line, a page number with
// its separators ("– 12 –", "12 / 187"), or a line whose form recurs at page edges.
bool ligne_de_bord(std::string_view ligne, const std::set<std::string>& formes_de_bord) {
  const std::string_view coeur = sans_blancs_de_plage(ligne);
  if (coeur.empty()) return true;
  bool que_des_signes = true;
  for (std::size_t i = 0; i < coeur.size() && que_des_signes;) {
    const char32_t c = point_suivant(coeur, i);
    que_des_signes = chiffre_de_plage(c) || c == ' ' || c == '-' || c == U'–' || c == '/' || c == '|' || c == '.';
  }
  return que_des_signes || formes_de_bord.contains(forme_de_ligne(coeur));
}

// "12 Voir l'annexe": a footnote, which no sentence of the next page continues.
bool debut_de_note(std::string_view ligne) {
  // One to three ASCII digits, then a blank, then some text. "2024 rapport" has too many digits,
  // "12" alone has no text, and "12. Voir" has no blank right after its digits: none of these is a
  // note.
  std::size_t chiffres = 0;
  while (chiffres < ligne.size() && ligne[chiffres] >= '0' && ligne[chiffres] <= '9') ++chiffres;
  if (chiffres == 0 || chiffres > 3) return false;
  std::size_t i = chiffres;
  std::size_t espaces = 0;
  while (i < ligne.size()) {
    std::size_t j = i;
    if (!est_blanc(point_suivant(ligne, j))) break;
    i = j;
    ++espaces;
  }
  return espaces > 0 && i < ligne.size();
}

constexpr std::u32string_view FINS_DE_PHRASE = U".!?…";
// The wider list tells whether a page ended cleanly, where a colon or semicolon is enough. The
// narrower one above tells where a carried sentence closes.
constexpr std::u32string_view FINS_DE_PHRASE_OU_DE_MEMBRE = U".!?…:;";

// A sentence that ends a page without its final punctuation and goes on in
// lower case on the next one, closed within SUITE_DE_PAGE lines, is brought
// back whole to the end of the first page.
void recoudre_les_pages(std::vector<LignesDePage>& pages) {
  // Counts, once per page, the forms of the first two and last two lines that hold a word. Those
  // found on three pages or more are treated as page edges.
  std::map<std::string, std::size_t> comptes;
  for (const LignesDePage& page : pages) {
    std::vector<const std::string*> textes;
    for (const std::string& l : page)
      if (suites_de_lettres(l, 3) > 0) textes.push_back(&l);
    std::set<std::string> formes;
    // Written `i + 2 >= size` because `size - 2` would wrap on a page with fewer than two such
    // lines. With 10 lines, indexes 0, 1, 8 and 9 are taken.
    for (std::size_t i = 0; i < textes.size(); ++i)
      if (i < 2 || i + 2 >= textes.size()) formes.insert(forme_de_ligne(*textes[i]));
    for (const std::string& forme : formes) ++comptes[forme];
  }
  std::set<std::string> de_bord;
  for (const auto& [forme, n] : comptes)
    if (n >= 3) de_bord.insert(forme);

  // Pages go in order: a page that has given its first lines to the one before is then compared,
  // without them, with the one after.
  for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
    LignesDePage& page = pages[p];
    LignesDePage& suite = pages[p + 1];
    std::optional<std::size_t> fin;
    for (std::size_t i = page.size(); i-- > 0;)
      if (!ligne_de_bord(page[i], de_bord)) {
        fin = i;
        break;
      }
    std::optional<std::size_t> reprise;
    for (std::size_t i = 0; i < suite.size(); ++i)
      if (!ligne_de_bord(suite[i], de_bord)) {
        reprise = i;
        break;
      }
    // A page made of edge lines alone has no sentence to cut or to continue.
    if (!fin || !reprise) continue;
    const std::string_view derniere = sans_blancs_de_plage(page[*fin]);
    const char32_t ouverture = premier_point_de(sans_blancs_de_plage(suite[*reprise]));
    if (ouverture == 0 || !u_islower(static_cast<UChar32>(ouverture))) continue;
    if (parmi_les_points(dernier_point_de(derniere), FINS_DE_PHRASE_OU_DE_MEMBRE) || debut_de_note(derniere)) continue;
    std::optional<std::size_t> close;
    for (std::size_t i = *reprise; i < suite.size() && i < *reprise + SUITE_DE_PAGE; ++i)
      if (parmi_les_points(dernier_point_de(sans_blancs_de_plage(suite[i])), FINS_DE_PHRASE)) {
        close = i;
        break;
      }
    // No closing punctuation within reach: both pages stay as they are, rather than moving a
    // fragment.
    if (!close) continue;
    const auto de = suite.begin() + static_cast<std::ptrdiff_t>(*reprise);
    const auto a = suite.begin() + static_cast<std::ptrdiff_t>(*close) + 1;
    // The lines go right after the last body line, ahead of the page's own footer. Copy first,
    // erase second: erasing from `suite` invalidates both iterators.
    page.insert(page.begin() + static_cast<std::ptrdiff_t>(*fin) + 1, de, a);
    suite.erase(de, a);
  }
}

// A line break inside a sentence (before a lower-case word) becomes a space,
// and so does one after a small word that the next line's figure completes
// ("le\n12 mars", "pour\n2024").
const commun::Motif& coupure_de_phrase() {
  // The captured character is put back by the replacement, and the lookahead leaves the lower-case
  // letter out of the match. "un grand\nprojet" is joined, "fin.\nle" is not, and an empty line
  // between the two also prevents the join.
  static const commun::Motif motif("([^\\s.!?…:;])\\h*\\n\\h*(?=[a-zà-ÿ])");
  return motif;
}

const commun::Motif& petit_mot_avant_un_chiffre() {
  // The lookbehind asks for a whole word: "le\n12" is joined, while "table\n12" stays on two lines
  // although it ends in "le".
  static const commun::Motif motif(
      "(?im)(?<!\\S)(le|la|les|l'|l’|un|une|des|de|du|d'|d’|à|au|aux|en|dans|par|pour|sur|sous|avec|sans|entre|"
      "vers|chez|et|ou|ni|que|qu'|qu’|dont|soit|the|a|of|in|on|at|to|for|with|within|by|from|and|or|than|about|"
      "over|under|after|before)\\h*\\n\\h*(?=\\d)");
  return motif;
}

// Every match replaced by its first group and a space.
std::string groupe_et_espace(const commun::Motif& motif, const std::string& texte) {
  // Group 0 is the first capture group, not the whole match. It is read unchecked, so a pattern
  // given here must have a first group that takes part in every match.
  return motif.remplacer(texte, [&texte](const commun::Correspondance& c) {
    const auto& [debut, fin] = *c.groupes.at(0);
    return texte.substr(debut, fin - debut) + " ";
  });
}

std::string lignes_jointes(const std::string& texte) {
  return groupe_et_espace(petit_mot_avant_un_chiffre(), groupe_et_espace(coupure_de_phrase(), texte));
}

// A label ("Objet :") stands with the sentence that follows it, unless a
// bullet follows: then it introduces a list and stays alone.
std::vector<std::string> avec_les_etiquettes(std::vector<std::string> phrases) {
  std::vector<std::string> jointes;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const bool etiquette = commun::longueur_utf8(phrases[i]) <= ETIQUETTE && dernier_point_de(phrases[i]) == ':';
    if (etiquette && i + 1 < phrases.size() && !est_puce(phrases[i + 1])) {
      jointes.push_back(phrases[i] + " " + phrases[i + 1]);
      // The sentence just joined is skipped, so it is not tried as a label itself: "Objet :",
      // "Réf. :", "X" give "Objet : Réf. :" and "X".
      ++i;
    } else {
      jointes.push_back(std::move(phrases[i]));
    }
  }
  return jointes;
}

// "2.3 Analyse des risques" is held as {2, 3} with the text alone.
struct TitreNumerote {
  std::vector<int> numero{};
  std::string texte{};
};

const commun::Motif& motif_de_titre() {
  // One to four parts of one or two digits, an optional mark, a blank, then 2 to 81 characters
  // without a digit, the first of them not a lower-case letter.
  static const commun::Motif motif("^\\s*(\\d{1,2}(?:\\.\\d{1,2}){0,3})\\s*[-–.)]?\\s+([^\\W\\d_a-zà-ÿ][^\\d]{1,80})\\z");
  return motif;
}

std::optional<TitreNumerote> titre_numerote(std::string_view phrase) {
  const std::string_view coeur = sans_blancs_de_plage(phrase);
  if (!ligne_de_titre(coeur)) return std::nullopt;
  const auto c = motif_de_titre().premiere(coeur);
  if (!c) return std::nullopt;
  const auto& [nd, nf] = *c->groupes.at(0);
  const auto& [td, tf] = *c->groupes.at(1);
  const std::string_view texte = coeur.substr(td, tf - td);
  if (texte.find("http") != texte.npos || texte.find("www") != texte.npos || texte.find('/') != texte.npos)
    return std::nullopt;
  // Two runs of three letters are required, so "2. Analyse des risques" passes and a number
  // followed by a single word does not.
  if (suites_de_lettres(texte, 3) < 2) return std::nullopt;
  TitreNumerote titre;
  const std::string_view numero = coeur.substr(nd, nf - nd);
  // "2.10" pushes 2 at the dot and 10 after the loop. The pattern allows two digits per part, so
  // the sum cannot overflow.
  int n = 0;
  for (const char ch : numero) {
    if (ch == '.') {
      titre.numero.push_back(n);
      n = 0;
    } else {
      n = n * 10 + (ch - '0');
    }
  }
  titre.numero.push_back(n);
  // A first number above 20 is not taken for a chapter: "45 Avenue Centrale" is refused here.
  if (titre.numero.front() > 20) return std::nullopt;
  titre.texte = std::string(sans_blancs_de_plage(texte));
  return titre;
}

// {2} is a strict prefix of {2, 1}, not of {2} or {3}. The size test comes first because
// `std::equal` would otherwise read past the end of `b`.
bool prefixe_strict(const std::vector<int>& a, const std::vector<int>& b) {
  return a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The thread of each sentence: the last two numbered headings open before
// it. A file whose threads name fewer than 3 headings has none.
std::vector<std::string> fils_des_phrases(const std::vector<std::string>& phrases) {
  // `ouverts` works as a stack of nested headings. With 2 and 2.1 open, 2.2 removes 2.1, takes the
  // text of 2 as its thread, and is pushed once that thread is recorded.
  std::vector<TitreNumerote> ouverts;
  std::vector<std::vector<std::string>> noms;
  noms.reserve(phrases.size());
  for (const std::string& phrase : phrases) {
    auto titre = titre_numerote(phrase);
    // A heading closes those that do not contain it; its own thread is its parents'.
    if (titre) std::erase_if(ouverts, [&](const TitreNumerote& t) { return !prefixe_strict(t.numero, titre->numero); });
    std::vector<std::string> fil;
    for (std::size_t i = ouverts.size() > 2 ? ouverts.size() - 2 : 0; i < ouverts.size(); ++i)
      fil.push_back(ouverts[i].texte);
    noms.push_back(std::move(fil));
    if (titre) ouverts.push_back(std::move(*titre));
  }
  std::set<std::string> distincts;
  for (const auto& fil : noms) distincts.insert(fil.begin(), fil.end());
  // The result has one entry per sentence even when the threads are given up, because the caller
  // reads it by the same index.
  std::vector<std::string> joints(phrases.size());
  if (distincts.size() < 3) return joints;
  for (std::size_t i = 0; i < noms.size(); ++i) joints[i] = commun::joindre(noms[i], " › ");
  return joints;
}

}  // namespace

bool est_puce(std::string_view phrase) {
  const std::string_view tete = sans_blancs_devant_la_phrase(phrase);
  return std::any_of(PUCES.begin(), PUCES.end(), [&](std::string_view p) { return tete.starts_with(p); });
}

bool annonce_une_suite(std::string_view phrase) { return dernier_point_de(sans_blancs_de_plage(phrase)) == ':'; }

bool ligne_de_titre(std::string_view phrase) {
  const std::string_view coeur = sans_blancs_de_plage(phrase);
  const std::size_t n = commun::longueur_utf8(coeur);
  return n >= 2 && n <= TITRE_MAX && !est_puce(coeur) &&
         !parmi_les_points(dernier_point_de(coeur), U".!?;,…:") && a_une_lettre(coeur);
}

// `pages` is indexed from 0 and numbered from 1. A page emptied by the cleaning steps keeps its
// place, so the numbers after it do not shift.
std::vector<Plage> plages_des_pages(const knowledge::Pages& pages, const std::string& chemin) {
  std::vector<LignesDePage> lignes;
  lignes.reserve(pages.size());
  for (const std::string& page : pages) lignes.push_back(lignes_de_la_page(page));
  // Below three pages the half rule would be met by a line seen once: with two pages, 2 * 1 >= 2
  // would remove every line that holds a word.
  if (lignes.size() >= 3) sans_les_repetitions(lignes);
  recoudre_les_pages(lignes);

  std::vector<std::string> textes;
  std::vector<std::int64_t> pages_des_phrases;
  for (std::size_t p = 0; p < lignes.size(); ++p)
    for (std::string& phrase : avec_les_etiquettes(domain::phrases(lignes_jointes(commun::joindre(lignes[p], "\n"))))) {
      textes.push_back(std::move(phrase));
      pages_des_phrases.push_back(static_cast<std::int64_t>(p) + 1);
    }
  if (textes.empty()) return {};
  std::vector<std::string> fils = fils_des_phrases(textes);

  const bool une_seule_page = pages.size() == 1;
  std::vector<Plage> plages;
  std::size_t taille = 0;
  const auto ouvrir = [&](std::int64_t page) {
    Plage plage{.fichier = chemin, .page = une_seule_page ? std::nullopt : std::optional<std::int64_t>(page)};
    // Up to AVANT sentences are copied from the passage just closed, before `push_back`, which may
    // move the passages and invalidate the reference.
    if (!plages.empty()) {
      const auto& avant = plages.back().phrases;
      plage.avant.assign(avant.end() - static_cast<std::ptrdiff_t>(std::min(AVANT, avant.size())), avant.end());
    }
    plages.push_back(std::move(plage));
    taille = 0;
  };
  for (std::size_t i = 0; i < textes.size(); ++i) {
    const std::size_t poids = commun::longueur_utf8(textes[i]) + 1;
    const std::int64_t page = pages_des_phrases[i];
    // The sentence is never cut: one longer than PLAGE fills a passage alone. At 4900, a sentence
    // of 120 characters weighs 121, and 5021 > 5000 opens a new passage.
    if (plages.empty() || (taille + poids > PLAGE && !plages.back().phrases.empty())) ouvrir(page);
    Plage& plage = plages.back();
    plage.phrases.push_back(std::move(textes[i]));
    plage.fils.push_back(std::move(fils[i]));
    // Page numbers do not decrease, so comparing with the last one is enough to avoid repeats.
    if (plage.pages.empty() || plage.pages.back() != page) plage.pages.push_back(page);
    taille += poids;
  }
  return plages;
}

std::vector<Plage> plages(const std::string& chemin) { return plages_des_pages(knowledge::lire_pages(chemin), chemin); }

// With "Garanties", "Le contrat couvre :", "- vol", "- incendie" and n = 3, the walk passes "-
// vol", finds the introduction at 1 and the heading at 0, and gives "Garanties — Le contrat couvre
// : - incendie". An `n` out of range gives an empty text.
std::string avec_son_intro(const std::vector<std::string>& phrases, std::size_t n) {
  if (n >= phrases.size()) return {};
  std::optional<std::size_t> intro;
  if (n > 0 && annonce_une_suite(phrases[n - 1])) intro = n - 1;
  // Where the heading would stand: just before the introduction, or before
  // the sentence or its run of bullets.
  std::size_t avant = n;
  // The second case is a bullet that itself ends with a colon. It stays the introduction, and the
  // walk back then serves to find the heading above its list.
  if (est_puce(phrases[n]) || (intro && est_puce(phrases[*intro]))) {
    std::size_t k = intro ? *intro : n;
    for (std::size_t recul = 0; k > 0 && recul < INTRO_RECUL && est_puce(phrases[k - 1]); ++recul) --k;
    if (!intro && k > 0 && annonce_une_suite(phrases[k - 1])) intro = k - 1;
    avant = k;
  }
  if (intro) avant = *intro;
  const std::optional<std::size_t> titre =
      avant > 0 && ligne_de_titre(phrases[avant - 1]) ? std::optional<std::size_t>(avant - 1) : std::nullopt;
  if (!intro && !titre) return phrases[n];
  std::string texte = intro ? phrases[*intro] + " " + phrases[n] : phrases[n];
  if (titre) texte = phrases[*titre] + " — " + texte;
  return texte;
}

}  // namespace orvalin::guided::application
