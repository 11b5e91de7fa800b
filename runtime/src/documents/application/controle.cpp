/*
 * Examines a composed document, the PDF written from it and the requirement grid, and turns what
 * it finds into French sentences that say what is wrong and how to correct it. The block texts are
 * gathered once, then the numbered checks run in a fixed sequence and append to one shared list,
 * so their order is the order of the report. A check whose input is absent or unreadable returns
 * without a word instead of claiming a result. Most checks read the composition alone; the
 * obligations check opens the files the grid cites, and the last one opens the PDF, which must
 * therefore already be in its final state.
 */
#include "documents/application/controle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/application/controle_figures.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/theme.hpp"
#include "kernel/kernel.hpp"
#include "langues/langues.hpp"

namespace orvalin::documents::application {

namespace {
// The checks' own helpers, apart from the other files of the library.
namespace controles {

namespace fs = std::filesystem;
using commun::Json;
using langues::Motif;
using Textes = std::vector<std::string>;
using Jour = std::chrono::sys_days;

// --- Texts -------------------------------------------------------------------

std::string coupe(std::string_view texte, std::size_t n) { return commun::tronquer_utf8(texte, n); }

std::size_t longueur(std::string_view texte) { return commun::longueur_utf8(texte); }

std::string entre_guillemets(std::string_view texte) { return "« " + std::string(texte) + " »"; }

// Quotes at most `n` texts and gives no sign that others were left out; the default quotes them
// all.
std::string guillemets_joints(const std::vector<std::string>& textes, std::size_t n = std::string::npos) {
  std::vector<std::string> cites;
  for (std::size_t i = 0; i < textes.size() && i < n; ++i) cites.push_back(entre_guillemets(textes[i]));
  return commun::joindre(cites, ", ");
}

std::string sans_blancs(std::string_view texte) { return std::string(domain::sans_blancs_autour(texte)); }

// Trims the end only. It serves after a cut, so that the ellipsis added behind a sample touches
// its last word.
std::string sans_blancs_a_droite(std::string texte) {
  while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t' || texte.back() == '\n' ||
                            texte.back() == '\r'))
    texte.pop_back();
  return texte;
}

std::string nom_de_fichier(std::string_view chemin) { return fs::path(std::string(chemin)).filename().string(); }

// The bounds of a match are byte offsets into the very text that was searched, with `fin`
// excluded; pairing a match with another text would cut at the wrong place.
std::string sous_texte(std::string_view texte, const commun::Correspondance& c) {
  return std::string(texte.substr(c.debut, c.fin - c.debut));
}

// The distinct matches of `motifs` in `textes`, each as `forme` makes it, sorted.
template <typename Forme>
std::vector<std::string> correspondances(const std::vector<std::shared_ptr<const Motif>>& motifs,
                                         const Textes& textes, Forme&& forme) {
  // The set is filled after `forme` has run, so two matches that differ only by what `forme`
  // removes, such as case or outer blanks, are reported once.
  std::set<std::string> vues;
  for (const auto& motif : motifs) {
    // A missing pattern counts as one that matches nothing.
    if (!motif) continue;
    for (const auto& texte : textes)
      for (const auto& c : motif->toutes(texte)) vues.insert(forme(sous_texte(texte, c)));
  }
  // A `forme` that trims may leave nothing of a match made of blanks; that empty entry would show
  // as an empty quotation.
  vues.erase("");
  return {vues.begin(), vues.end()};
}

// The patterns of a language-table section for a text of `langue`; none when
// the tables cannot be read.
std::vector<std::shared_ptr<const Motif>> motifs_de(std::string_view section, langues::Langue langue) {
  // An exception let out of here would end the whole control and lose the defects already found.
  // Returning no pattern silences just the check that asked for the section.
  try {
    return langues::motifs_pour(section, langue);
  } catch (const std::exception&) {
    return {};
  }
}

// A count of digits of any length, compared by value without converting it.
struct Numero {
  // Both comparisons below rely on this form, so values should be built through `de`, never from
  // raw digits.
  std::string chiffres;  // without leading zeros ("0" for zero)

  // Stops one digit before the end, so that "007" becomes "7" and "000" becomes "0" rather than an
  // empty text.
  static Numero de(std::string_view texte) {
    std::size_t i = 0;
    while (i + 1 < texte.size() && texte[i] == '0') ++i;
    return Numero{std::string(texte.substr(i))};
  }
  // Without leading zeros the longer number is the larger one, and numbers of equal length sort as
  // text: "9" comes before "10" on length, "12" before "15" on digits.
  bool operator<(const Numero& autre) const {
    if (chiffres.size() != autre.chiffres.size()) return chiffres.size() < autre.chiffres.size();
    return chiffres < autre.chiffres;
  }
  bool operator==(const Numero&) const = default;
  // True when the value is strictly above `n`: with three figures, "3" does not exceed and "12"
  // does.
  bool depasse(std::size_t n) const { return Numero::de(std::to_string(n)) < *this; }
  // The value, when it fits.
  std::optional<std::int64_t> valeur() const {
    // Digits beyond the 64-bit range make from_chars report an error and the answer is then empty.
    // The end pointer is checked too, so a text that is not digits throughout gives no value
    // either.
    std::int64_t v = 0;
    const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
    if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
    return v;
  }
};

// --- Patterns ----------------------------------------------------------------

const Motif& recto_verso() {
  // Matches "recto-verso", "recto verso" and "rectoverso" as well as "double-sided" and "two
  // sided"; `pages_demandees` takes any of them for two pages.
  static const Motif m("(?i)recto[\\s\\-]*verso|(?:double|two)[ \\-]sided");
  return m;
}

// Words are stored in lower case without accents because `pages_demandees` folds the matched word
// before comparing. The array size must equal the number of rows: a spare row would hold an empty
// word and put an empty alternative in the pattern of `longueur_demandee`. "six" serves both
// languages and appears once.
constexpr std::array<std::pair<std::string_view, int>, 21> MOTS_DE_COMPTE{{
    {"une", 1},    {"un", 1},     {"one", 1},  {"single", 1}, {"deux", 2},  {"two", 2},  {"trois", 3},
    {"three", 3},  {"quatre", 4}, {"four", 4}, {"cinq", 5},   {"five", 5},  {"six", 6},  {"sept", 7},
    {"seven", 7},  {"huit", 8},   {"eight", 8}, {"neuf", 9},  {"nine", 9},  {"dix", 10}, {"ten", 10},
}};

// The first group is the count, in one or two digits or as a word. "une seule page" and
// "one-pager" both match. The look-behind refuses a letter, a digit or a hyphen before the count,
// so "120 pages" is not read as 20 and "1-2 pages" gives nothing. The last look-ahead leaves out
// "deux pages de garde", which speaks of covers and not of length.
const Motif& longueur_demandee() {
  static const Motif m = [] {
    std::vector<std::string> mots;
    for (const auto& [mot, _] : MOTS_DE_COMPTE) mots.emplace_back(mot);
    // Longer words first, so that «une» is not read as «un».
    std::stable_sort(mots.begin(), mots.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return Motif("(?i)(?<![\\p{L}\\p{N}_\\-])([0-9]{1,2}|" + commun::joindre(mots, "|") +
                 ")(?:\\s*seule)?[\\s\\-]+(?:pages?|pager)(?![\\p{L}\\p{N}_])(?!\\s+de\\s+garde)");
  }();
  return m;
}

// Held by shared pointer because `correspondances` takes a list of them. The line marks need a
// blank behind them, so a line that starts with "-5" is not taken for a list item, while `**`,
// `__` and a backtick count anywhere.
const std::shared_ptr<const Motif>& markdown() {
  static const auto m = std::make_shared<const Motif>("(?m)\\*\\*|__|`|^\\h*#{1,6}\\h|^\\h*[\\-*]\\h");
  return m;
}

// The first group holds the digits alone, in any number, which is why they are read into a
// `Numero` and not an int.
const Motif& figure_citee() {
  static const Motif m("(?i)(?<![\\p{L}\\p{N}_])figure\\s+([0-9]+)(?![\\p{L}\\p{N}_])");
  return m;
}

const Motif& limite_de_pages() {
  static const Motif m("(?i)([0-9]+)\\s*pages?(?![\\p{L}\\p{N}_])");
  return m;
}

// Recognises a line that holds nothing but "Page 3". `page_vide` ignores such lines, otherwise a
// page with its footer alone could seem to have content.
const Motif& pied_de_page() {
  static const Motif m("(?i)^\\s*page\\s+[0-9]+\\s*$");
  return m;
}

// A word in capitals made of Roman digits; `romain` says whether it is a numeral.
const Motif& mot_en_chiffres_romains() {
  static const Motif m("(?<![\\p{L}\\p{N}_])[IVXLCDM]+(?![\\p{L}\\p{N}_])");
  return m;
}

// Every part is optional, so the pattern also accepts an empty text; `romain` rules that out
// first.
const Motif& numeral_romain() {
  static const Motif m("^M{0,3}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})$");
  return m;
}

// Words made of X alone are refused although they are valid numerals: "XXX" is the filler that
// `ecriture` looks for, and it must not serve as proof that the document counts in Roman numerals.
bool romain(std::string_view mot) {
  return !mot.empty() && mot.find_first_not_of('X') != std::string_view::npos && numeral_romain().trouve_dans(mot);
}

// A number may stand bare but a letter needs a dot or a bracket: "2.1 Moyens" and "a) Accès"
// match, "A propos" does not. Some text must follow the mark, so a heading that is just a number
// does not match.
const Motif& numero_de_titre() {
  static const Motif m("^\\s*(?:[0-9]+(?:\\.[0-9]+)*[.)]?|[A-Za-z][.)])\\s+\\S");
  return m;
}

// Phrases by which a caption says what its photo is not. The straight and the curly apostrophe are
// both accepted, and "sans attribu" is a stem left open for its endings.
const Motif& legende_defensive() {
  static const Motif m(
      "(?i)sans\\sconstituer|sans\\sreprésenter|sans\\sprésenter|sans\\smontrer|sans\\sattribu|"
      "ne\\sreprésente\\spas|ne\\smontre\\spas|ne\\sconstitue\\spas|n['\u2019]est\\spas\\sune\\sphoto|"
      "n['\u2019]est\\spas\\sun\\schantier|n['\u2019]est\\spas\\sle\\smatériel");
  return m;
}

// Exactly six digits: a code with eight, such as "#1F4E79AA", does not match at all instead of
// being cut to its first six.
const Motif& code_couleur() {
  static const Motif m("#[0-9A-Fa-f]{6}(?![\\p{L}\\p{N}_])");
  return m;
}

// Each family of POLICES as a whole word, in its exact case.
const std::vector<std::unique_ptr<Motif>>& polices_nommees() {
  // The patterns keep the order of POLICES, and `charte` uses that shared index to find the family
  // name back. Names enter the pattern as written, so they must hold no character that has a
  // meaning in patterns.
  static const auto motifs = [] {
    std::vector<std::unique_ptr<Motif>> m;
    for (const auto famille : domain::POLICES)
      m.push_back(std::make_unique<Motif>("(?<![\\p{L}\\p{N}_])" + std::string(famille) + "(?![\\p{L}\\p{N}_])"));
    return m;
  }();
  return motifs;
}

// --- The composition ---------------------------------------------------------

Textes textes_de_la_composition(const domain::Composition& composition) {
  // The composition's own title is not among these texts; a check that needs it, as `charte` does,
  // adds it itself.
  Textes tous;
  for (const auto& bloc : composition.blocs)
    for (auto& t : textes_ecrits(bloc)) tous.push_back(std::move(t));
  return tous;
}

// A block type without a `legende` field yields an empty view, decided at compile time, so a new
// block type needs no change here. The view points into the block and must not outlive it.
std::string_view legende_de(const domain::Bloc& bloc) {
  return std::visit(
      [](const auto& b) -> std::string_view {
        if constexpr (requires { b.legende; })
          return b.legende;
        else
          return {};
      },
      bloc);
}

bool a_une_image(const domain::Composition& composition) {
  return std::any_of(composition.blocs.begin(), composition.blocs.end(),
                     [](const domain::Bloc& b) { return std::holds_alternative<domain::Image>(b); });
}

// The numbered figures: block index and number, in block order.
std::vector<std::pair<std::size_t, std::size_t>> figures_numerotees(const domain::Composition& composition) {
  // Numbers start at 1 and count figures alone, while indexes start at 0 and count every block:
  // text, figure, text, figure gives (1, 1) and (3, 2).
  std::vector<std::pair<std::size_t, std::size_t>> figures;
  for (std::size_t i = 0; i < composition.blocs.size(); ++i)
    if (domain::est_une_figure(composition.blocs[i])) figures.emplace_back(i, figures.size() + 1);
  return figures;
}

// Kept as values, so "figure 02" and "figure 2" are the same citation, and sorted by value, so 5
// comes before 12.
std::set<Numero> numeros_de_figure(const Textes& textes) {
  std::set<Numero> numeros;
  for (const auto& texte : textes)
    for (const auto& c : figure_citee().toutes(texte))
      if (const auto& g = c.groupes[0]) numeros.insert(Numero::de(std::string_view(texte).substr(g->first, g->second - g->first)));
  return numeros;
}

// --- The grid ----------------------------------------------------------------

std::vector<const Json*> entrees_de(const Json& grille) {
  // A grid that is not an array counts as empty and entries that are not objects are skipped. The
  // pointers lead into `grille`, which must outlive the result.
  std::vector<const Json*> entrees;
  if (!grille.is_array()) return entrees;
  for (const auto& e : grille)
    if (e.is_object()) entrees.push_back(&e);
  return entrees;
}

// An absent key and a value of another type give the same empty answer, which is distinct from a
// text that is present but empty.
std::optional<std::string> texte_de(const Json& entree, const char* cle) {
  const auto it = entree.find(cle);
  if (it == entree.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A page number written as a whole number (never a text such as "12").
std::optional<int> page_de(const Json& entree) {
  const auto it = entree.find("page");
  if (it == entree.end()) return std::nullopt;
  // The unsigned test comes first because the integer test also accepts unsigned values, and a
  // very large one read as signed would come out negative.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(v);
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) return static_cast<int>(v);
  }
  return std::nullopt;
}

// Entries of this kind bound the shape of the document: `couverture` asks no section for them and
// `rendu` reads page limits from them. An entry without a kind is not one of them.
bool de_forme(const Json& entree) { return texte_de(entree, "kind") == std::optional<std::string>("form"); }

// --- 1. Length ---------------------------------------------------------------

void longueur_du_document(const DemandeDeControle& d, Textes& defauts) {
  // Slides are not held to a page count. Without the measured fills the number of pages is unknown
  // here, so nothing is said.
  if (d.demande.empty() || d.style.genre == "slides" || !d.remplissages) return;
  const auto voulues = pages_demandees(d.demande);
  if (!voulues) return;
  // One fill share stands for one page of the PDF, so the cover and the table of contents count as
  // well. A request for 2 pages that gives 3 shares is reported; exactly 2, or fewer, is not.
  const std::size_t pages = d.remplissages->size();
  if (pages <= static_cast<std::size_t>(*voulues)) return;
  const std::string v = std::to_string(*voulues);
  defauts.push_back("la demande fixe " + v + " page(s), le document en fait " + std::to_string(pages) +
                    " : resserre pour tenir en " + v +
                    " (phrases plus courtes, une section fusionnée, une figure plus petite ou de côté : position "
                    "left ou right, un encadré de méthode retiré), sans perdre un fait utile.");
}

// --- 2. Illustrations --------------------------------------------------------

struct Section {
  std::string titre;
  std::string texte;  // without accents, lower case
  // Starts just after the heading, then moves once to just after the section's first block that is
  // not an image. With a heading at 4, an image at 5 and a paragraph at 6, it ends at 7.
  std::size_t rang;   // where a photo goes
  // True once that first block has been met, so that later blocks of the section leave the
  // position alone.
  bool rang_pose = false;
};

// A heading of any level opens a section, so a subsection does not feed the text of its parent.
// Blocks before the first heading belong to no section and are passed over.
std::vector<Section> sections_de(const domain::Composition& composition) {
  std::vector<Section> sections;
  for (std::size_t i = 0; i < composition.blocs.size(); ++i) {
    const auto& bloc = composition.blocs[i];
    if (const auto* titre = std::get_if<domain::Titre>(&bloc)) {
      sections.push_back(Section{titre->texte, knowledge::sans_accents(titre->texte), i + 1});
      continue;
    }
    if (sections.empty()) continue;
    Section& s = sections.back();
    // The space in front keeps the last word of one text from merging with the first word of the
    // next, which would create false matches.
    for (const auto& t : textes_ecrits(bloc)) s.texte += " " + knowledge::sans_accents(t);
    if (!s.rang_pose && !std::holds_alternative<domain::Image>(bloc)) {
      s.rang = i + 1;
      s.rang_pose = true;
    }
  }
  return sections;
}

// What a photo shows: its description after the label, its first sentence.
std::string ce_que_montre(std::string_view description) {
  // Traced on "Illustration : mur peint. Vue nord.": the label goes up to the colon, the text is
  // cut at the first dot followed by a space, and "mur peint" remains. A description without a
  // colon is taken from its start.
  if (const auto deux_points = description.find(':'); deux_points != std::string_view::npos)
    description.remove_prefix(deux_points + 1);
  std::string texte = sans_blancs(description);
  if (const auto point = texte.find(". "); point != std::string::npos) texte.resize(point);
  while (!texte.empty() && (texte.back() == '.' || texte.back() == ' ' || texte.back() == '\t')) texte.pop_back();
  return sans_blancs(texte);
}

// Distinct words of five letters or more, in order of appearance, minus those that tell nothing
// about the subject. "Accès aux plafonds" gives "acces" and "plafonds".
std::vector<std::string> mots_de(std::string_view texte) {
  static const std::set<std::string_view> VIDES{"avec",   "dans",  "pour",    "sous",        "libre",
                                                "photo",  "banque", "archive", "illustration"};
  const std::string plie = knowledge::sans_accents(texte);
  std::vector<std::string> mots;
  std::size_t i = 0;
  while (i < plie.size()) {
    // After folding, anything outside a to z separates words, digits and apostrophes included.
    if (plie[i] < 'a' || plie[i] > 'z') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < plie.size() && plie[j] >= 'a' && plie[j] <= 'z') ++j;
    std::string mot = plie.substr(i, j - i);
    if (mot.size() >= 5 && !VIDES.count(mot) && std::find(mots.begin(), mots.end(), mot) == mots.end())
      mots.push_back(std::move(mot));
    i = j;
  }
  return mots;
}

// Pairs each described photo with the section whose text shares the most words with it. Each photo
// is judged on its own, so several may be sent to the same section.
std::vector<std::string> placements(const domain::Composition& composition, const DemandeDeControle& d) {
  const auto sections = sections_de(composition);
  std::vector<std::string> lignes;
  if (sections.empty()) return lignes;
  for (const auto& [chemin, description] : d.images) {
    const std::string montre = ce_que_montre(description);
    const auto mots = mots_de(montre);
    const Section* meilleure = nullptr;
    int meilleur = -1;
    for (const auto& s : sections) {
      int score = 0;
      // Only the first six letters are searched, anywhere in the section, as a rough stem:
      // "plafonds" looks for "plafon" and so also finds "plafonnier". A word of five letters is
      // searched whole.
      for (const auto& mot : mots) score += s.texte.find(mot.substr(0, 6)) != std::string::npos ? 1 : 0;
      // The strict comparison gives a tie to the earlier section. Starting at -1 lets a section
      // with no shared word be retained for now; the threshold below then discards it.
      if (score > meilleur) {
        meilleur = score;
        meilleure = &s;
      }
    }
    if (meilleure && meilleur >= MOTS_COMMUNS_MIN)
      lignes.push_back(nom_de_fichier(chemin) + " (« " + montre + " ») → section « " + meilleure->titre +
                       " » : insert_block index " + std::to_string(meilleure->rang) + ", bloc image");
  }
  return lignes;
}

void illustrations(const DemandeDeControle& d, Textes& defauts) {
  // One image block anywhere in the document silences this check, however many photos remain
  // unused.
  if (d.images.empty() || a_une_image(d.composition)) return;
  std::vector<std::string> noms;
  for (std::size_t i = 0; i < d.images.size() && i < ILLUSTRATIONS_NOMMEES; ++i)
    noms.push_back(nom_de_fichier(d.images[i].first));
  // Counts the photos that are available but not named. The placement lines below are not bound by
  // the same limit and may concern those photos too.
  const std::size_t reste = d.images.size() - noms.size();
  std::string message = "Ajoute des illustrations : " + std::to_string(d.images.size()) +
                        " photo(s) décrite(s) sont disponibles pour ce mémoire (" + commun::joindre(noms, ", ") +
                        (reste > 0 ? " et " + std::to_string(reste) + " autre(s)" : std::string()) +
                        ") et le document n'en porte aucune. Chaque photo se place après le paragraphe qui parle de "
                        "ce qu'elle montre, ce paragraphe la cite (« figure N »), sa légende dit en quelques mots ce "
                        "qu'elle apporte à la section ; une photo sans rapport avec le marché ne se place pas.";
  // The indexes refer to the composition as it stands, and each insertion shifts the blocks behind
  // it. Hence the advice to insert from the end backwards: the lines themselves follow the order
  // of the photos, not that of the indexes.
  if (const auto lignes = placements(d.composition, d); !lignes.empty())
    message += " Où les placer (insère de la fin vers le début, les rangs ne bougent pas) : " +
               commun::joindre(lignes, " ; ") + ".";
  defauts.push_back(std::move(message));
}

// --- 3. Coverage -------------------------------------------------------------

void couverture(const DemandeDeControle& d, Textes& defauts) {
  // Compares two sets in both directions: requirements of the grid that no heading declares, then
  // identifiers that headings declare but the grid does not hold.
  std::set<std::string> declarees;
  for (const auto& bloc : d.composition.blocs)
    if (const auto* titre = std::get_if<domain::Titre>(&bloc))
      declarees.insert(titre->exigences.begin(), titre->exigences.end());

  std::set<std::string> connues;
  std::size_t manquantes = 0;
  for (const Json* e : entrees_de(d.grille)) {
    const auto id = texte_de(*e, "id");
    if (!id) continue;
    // Recorded before the form entries are set aside, so that a heading which declares one of them
    // is not accused of using an unknown identifier.
    connues.insert(*id);
    if (de_forme(*e) || declarees.count(*id)) continue;
    // Counting goes on past the limit while the detailed lines stop, which lets the closing line
    // give the exact number left out.
    if (++manquantes <= LISTES_MAX)
      defauts.push_back(*id + " (" + coupe(texte_de(*e, "text").value_or(""), 90) +
                        ") n'est traitée par aucune section : traite-la dans la section qui convient, en reprenant ce "
                        "que sa citation demande, et ajoute « " +
                        *id + " » aux requirements de son titre.");
  }
  if (manquantes > LISTES_MAX)
    defauts.push_back("… et " + std::to_string(manquantes - LISTES_MAX) +
                      " autre(s) exigence(s) sans section (requirements view).");

  // With an empty grid, whatever the headings declare ends up here.
  std::vector<std::string> inconnues;
  for (const auto& id : declarees)
    if (!connues.count(id)) inconnues.push_back(id);
  if (!inconnues.empty())
    defauts.push_back(commun::joindre(inconnues, ", ") +
                      " : identifiant(s) inconnu(s) de la grille dans requirements ; retire-les, ou pose d'abord "
                      "l'exigence avec sa citation (requirements add).");
}

// --- 4. Figure references ----------------------------------------------------

void figures(const DemandeDeControle& d, Textes& defauts) {
  const auto& blocs = d.composition.blocs;
  // Citations are searched outside the figures, so a caption that mentions its own number does not
  // pass for a reference from the text.
  Textes hors_figures;
  for (const auto& bloc : blocs)
    if (!domain::est_une_figure(bloc))
      for (auto& t : textes_ecrits(bloc)) hors_figures.push_back(std::move(t));
  const auto citees = numeros_de_figure(hors_figures);
  for (const auto& [i, n] : figures_numerotees(d.composition)) {
    const auto* image = std::get_if<domain::Image>(&blocs[i]);
    const std::string nom = image ? nom_de_fichier(image->chemin) : coupe(legende_de(blocs[i]), 40);
    const std::string numero = std::to_string(n);
    if (!citees.count(Numero::de(numero)))
      defauts.push_back("figure " + numero + " (" + nom + ") n'est citée nulle part : cite-la (« figure " + numero +
                        " ») dans le paragraphe de la section qu'elle illustre, et place-la juste après ce "
                        "paragraphe ; si aucune section ne parle de ce qu'elle montre, retire-la.");
    // Independent of the citation test: one figure can receive both messages.
    if (image && legende_defensive().trouve_dans(image->legende))
      defauts.push_back("la légende de la figure " + numero + " (" + nom +
                        ") dit ce que la photo n'est pas : écris en une phrase ce qu'elle apporte à la section.");
  }
}

// --- 5. Copied captions ------------------------------------------------------

void legendes_recopiees(const DemandeDeControle& d, Textes& defauts) {
  // Photos are matched by file name, whatever their folder. When two share a name, `emplace` keeps
  // the description of the first.
  std::map<std::string, std::string> descriptions;
  for (const auto& [chemin, description] : d.images)
    descriptions.emplace(nom_de_fichier(chemin), normaliser_legende(description));
  for (const auto& [i, n] : figures_numerotees(d.composition)) {
    const auto* image = std::get_if<domain::Image>(&d.composition.blocs[i]);
    if (!image) continue;
    const auto trouvee = descriptions.find(nom_de_fichier(image->chemin));
    // Without this test a photo with no description and a figure with no caption would compare
    // equal and be reported as a copy.
    if (trouvee == descriptions.end() || trouvee->second.empty()) continue;
    const std::string& description = trouvee->second;
    const std::string legende = normaliser_legende(image->legende);
    // Equality counts at any length, but inclusion only above 20 characters: a short description
    // such as "mur peint" can appear naturally inside a caption that does say something more.
    if (description == legende || (description.size() > 20 && legende.find(description) != std::string::npos))
      defauts.push_back("la légende de la figure " + std::to_string(n) +
                        " recopie la description de la photo : écris ce qu'elle apporte à la section, en quelques "
                        "mots (« Finition au rouleau des murs des circulations », « Accès aux plafonds jusqu'à 8 m "
                        "»).");
  }
}

// --- 6. Headings numbered by hand --------------------------------------------

void numeros_a_la_main(const DemandeDeControle& d, Textes& defauts) {
  // When the layout does not number headings, a typed number is the only one shown and is no
  // defect.
  if (!d.numerotation) return;
  std::vector<std::string> numerotes;
  for (const auto& bloc : d.composition.blocs)
    if (const auto* titre = std::get_if<domain::Titre>(&bloc))
      if (numero_de_titre().trouve_dans(titre->texte)) numerotes.push_back(titre->texte);
  if (numerotes.empty()) return;
  std::vector<std::string> exemples;
  for (std::size_t i = 0; i < numerotes.size() && i < 3; ++i) exemples.push_back(coupe(numerotes[i], 40));
  defauts.push_back(std::to_string(numerotes.size()) + " titre(s) numéroté(s) à la main (" +
                    guillemets_joints(exemples) +
                    ") : retire le numéro du texte du titre, la mise en page numérote déjà (sinon le rendu porte "
                    "deux numéros).");
}

// --- 7. Obligations without requirement --------------------------------------

// The page texts of a file, or none when it cannot be read (missing, not a
// regular file, too large, unreadable, or a PDF the engine refuses).
std::optional<knowledge::Pages> pages_lisibles(const std::string& chemin,
                                               const std::function<knowledge::Pages(const std::string&)>& lire) {
  // Every failure gives the same empty answer, so that one unreadable file costs its own check and
  // not the rest of the control.
  try {
    std::error_code ec;
    const fs::path p(chemin);
    // A FIFO or a device would block the reader: only regular files are read.
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    // The extension is lowered so that ".PDF" also takes the locked path below. Other formats do
    // not go through PDFium and are read without the lock.
    if (kernel::minuscules(p.extension().string()) != ".pdf") return lire(chemin);
    // PDFium is not thread-safe, so the lock covers the whole read; `lire` runs while it is held.
    const std::lock_guard moteur(knowledge::VERROU_PDFIUM);
    return lire(chemin);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void obligations(const DemandeDeControle& d, knowledge::LecteurDuPoste& pieces, Textes& defauts) {
  // A vector searched in sequence rather than a map: files are reported in the order the grid
  // first cites them. Form entries count here too, since a page they quote has been read.
  std::vector<std::pair<std::string, std::set<int>>> citees;
  for (const Json* e : entrees_de(d.grille)) {
    const auto fichier = texte_de(*e, "file");
    const auto page = page_de(*e);
    // An entry without a file or a usable page says nothing about what has been read, and a file
    // that no such entry cites is never opened.
    if (!fichier || !page) continue;
    auto it = std::find_if(citees.begin(), citees.end(), [&](const auto& c) { return c.first == *fichier; });
    if (it == citees.end()) {
      citees.emplace_back(*fichier, std::set<int>{});
      it = std::prev(citees.end());
    }
    it->second.insert(*page);
  }
  for (const auto& [fichier, pages_citees] : citees) {
    const auto pages = pages_lisibles(fichier, [&](const std::string& c) { return pieces.pages(c); });
    if (!pages) continue;
    // Compares the pages the grid cites with those of the file that impose an obligation; what
    // comes back are the obligation pages nobody drew a requirement from.
    const auto sans_exigence = knowledge::pages_d_obligations_sans_exigence(*pages, pages_citees);
    if (sans_exigence.empty()) continue;
    std::vector<std::string> numeros;
    for (std::size_t i = 0; i < sans_exigence.size() && i < LISTES_MAX; ++i)
      numeros.push_back(std::to_string(sans_exigence[i]));
    defauts.push_back(nom_de_fichier(fichier) + " : pages " + commun::joindre(numeros, ", ") +
                      ", qui imposent une obligation, sans exigence tirée : relis-les, pose les exigences qui "
                      "concernent le mémoire (requirements add), traite-les dans la section qui convient et "
                      "déclare-les dans les requirements de son titre.");
  }
}

// --- 8. Structure ------------------------------------------------------------

void structure(const DemandeDeControle& d, Textes& defauts) {
  const auto& blocs = d.composition.blocs;
  std::size_t messages = 0;
  // Written as `i + 1 < size` because `size - 1` would wrap around on an empty composition. The
  // other condition stops the search once enough messages have been given.
  for (std::size_t i = 0; i + 1 < blocs.size() && messages < LISTES_MAX; ++i) {
    const auto* titre = std::get_if<domain::Titre>(&blocs[i]);
    const auto* suivant = std::get_if<domain::Titre>(&blocs[i + 1]);
    // A larger level is a deeper one. A level 2 heading directly followed by level 3 merely
    // introduces it, whereas followed by level 2 or 1 it has no content of its own.
    if (!titre || !suivant || suivant->niveau > titre->niveau) continue;
    const std::string a = std::to_string(i);
    const std::string texte = sans_blancs(titre->texte);
    // Two equal headings in a row are more likely one heading entered twice than an empty section,
    // so the advice is to remove the first and not to write content for it.
    if (texte == sans_blancs(suivant->texte))
      defauts.push_back("titre « " + texte + " » en double (blocs " + a + " et " + std::to_string(i + 1) +
                        ") : retire le premier (edit_document, remove_block, index " + a +
                        ") ; vérifie que le contenu de la section est là.");
    else
      defauts.push_back("section « " + texte + " » vide (bloc " + a +
                        ", suivie d'un titre) : écris son contenu (insert_block après ce titre) ou retire le titre.");
    ++messages;
  }
}

// --- 9. Long cells -----------------------------------------------------------

void cases_longues(const DemandeDeControle& d, Textes& defauts) {
  const auto& blocs = d.composition.blocs;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const auto* tableau = std::get_if<domain::Tableau>(&blocs[i]);
    if (!tableau) continue;
    std::size_t longues = 0;
    // One message covers the whole table, with the first long cell as its sample. The pointer is
    // set along with the first count, so it is never null once `longues` is above zero, and it
    // leads into the composition, which does not change here.
    const std::string* premiere = nullptr;
    for (const auto& ligne : tableau->lignes)
      for (const auto& c : ligne)
        if (longueur(c) > CASE_LONGUE) {
          ++longues;
          if (!premiere) premiere = &c;
        }
    if (longues == 0) continue;
    defauts.push_back("tableau du bloc " + std::to_string(i) + " : " + std::to_string(longues) +
                      " case(s) trop longue(s) (plus de " + std::to_string(CASE_LONGUE) +
                      " caractères, la première : « " + sans_blancs_a_droite(coupe(*premiere, 60)) +
                      "… ») : une case dit une valeur ou un libellé de quelques mots ; mets l'explication dans la note "
                      "du tableau (note) ou dans le texte qui le suit (edit_document, replace_block).");
  }
}

// --- 10. Writing -------------------------------------------------------------

bool numerote_en_romain(const Textes& textes) {
  // Looks for at least one numeral of two letters or more, such as "IV" or "XXIX". A single
  // capital like "C" or "D" is too common in ordinary text to prove anything.
  for (const auto& texte : textes)
    for (const auto& c : mot_en_chiffres_romains().toutes(texte))
      if (c.fin - c.debut >= 2 && romain(std::string_view(texte).substr(c.debut, c.fin - c.debut))) return true;
  return false;
}

void ecriture(const DemandeDeControle& d, const Textes& textes, Textes& defauts) {
  // The language is judged on the whole text at once, then selects the patterns of the three
  // table-driven checks below.
  const langues::Langue langue = langues::langue_du_texte(commun::joindre(textes, " "));

  // Contracts are exempt from this check alone; the ones after it apply to them as well.
  if (d.style.genre != "contract") {
    auto restes = correspondances(motifs_de("documents.restes", langue), textes, [](std::string s) { return s; });
    // "XXX" is also the numeral thirty. It is withdrawn when the document uses Roman numerals
    // elsewhere, while the other leftovers found stay in the report.
    if (std::find(restes.begin(), restes.end(), "XXX") != restes.end() && numerote_en_romain(textes))
      restes.erase(std::find(restes.begin(), restes.end(), "XXX"));
    if (!restes.empty())
      defauts.push_back("reste(s) à remplir : " + guillemets_joints(restes, LISTES_MAX) +
                        " ; remplace-les par l'information (demande-la si tu ne l'as pas) ou retire la phrase : rien "
                        "ne se livre « à compléter ».");
  }

  // Trimming merges the same mark found with different indents: "- " and "  - " both become "-".
  if (const auto marques = correspondances({markdown()}, textes, [](const std::string& s) { return sans_blancs(s); });
      !marques.empty())
    defauts.push_back("syntaxe Markdown dans le texte (" + guillemets_joints(marques) +
                      ") : écris en texte brut ; la structure passe par les blocs (titre, liste, tableau).");

  // Lowering the case lists a phrase once, whether it opens a sentence or not.
  if (const auto renvois = correspondances(motifs_de("documents.renvois", langue), textes,
                                           [](const std::string& s) { return kernel::minuscules(s); });
      !renvois.empty())
    defauts.push_back("renvoi(s) " + guillemets_joints(renvois) +
                      " : la mise en page peut les démentir ; renvoie par « figure N » ou par le titre de la section.");

  if (const auto en_bloc = correspondances(motifs_de("documents.renvois_en_bloc", langue), textes,
                                           [](const std::string& s) { return sans_blancs(s); });
      !en_bloc.empty())
    defauts.push_back("source(s) citée(s) en bloc : " + guillemets_joints(en_bloc, LISTES_MAX) +
                      " ; cite l'article, la clause, la page ou la décision précise là où tu t'en sers, au niveau où "
                      "le dossier la donne (n°, juridiction, date, grade).");

  // Unlike the citation check, this one reads the captions too. With 3 figures, "figure 5" is
  // reported and "figure 3" is not; a document without figures has each number above zero
  // reported.
  const std::size_t figures = figures_numerotees(d.composition).size();
  std::vector<std::string> casses;
  for (const auto& n : numeros_de_figure(textes))
    if (n.depasse(figures)) casses.push_back("« figure " + n.chiffres + " »");
  if (!casses.empty())
    defauts.push_back(commun::joindre(casses, ", ") + " ne renvoie(nt) à aucune figure (le document en compte " +
                      std::to_string(figures) + ") : corrige le numéro ou ajoute l'image.");
}

// --- 11. Announced charter ---------------------------------------------------

std::string en_capitales(std::string texte) {
  // Changes ASCII letters only, which is enough for hexadecimal colour codes.
  for (char& c : texte)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return texte;
}

// Looks for colours and fonts that the text announces but the layout does not use. The title is
// added because `textes` holds the blocks alone.
void charte(const DemandeDeControle& d, const Textes& textes, Textes& defauts) {
  const std::string texte = d.composition.titre + "\n" + commun::joindre(textes, "\n");
  const domain::Theme theme = adapters::theme_de(d.style);
  // Colours are compared in capitals, so "#1f4e79" in the text equals "#1F4E79" in the theme.
  std::set<std::string> appliquees;
  for (const auto* c : {&theme.primaire, &theme.accent, &theme.texte, &theme.discret, &theme.fond, &theme.ligne})
    appliquees.insert(en_capitales(*c));
  // Colours the style names count as applied too, even where the resolved theme holds a different
  // value.
  for (const auto* c : {&d.style.couleur, &d.style.couleur_de_fond, &d.style.couleur_texte})
    if (*c) appliquees.insert(en_capitales(**c));

  std::set<std::string> absentes;
  for (const auto& c : code_couleur().toutes(texte))
    if (auto code = en_capitales(sous_texte(texte, c)); !appliquees.count(code)) absentes.insert(std::move(code));
  std::set<std::string> polices;
  const auto& motifs = polices_nommees();
  // The index is shared with POLICES, so pattern and name must be read at the same position. A
  // font used for either the body or the headings counts as applied.
  for (std::size_t i = 0; i < motifs.size(); ++i) {
    const std::string famille(domain::POLICES[i]);
    if (famille != theme.police_corps && famille != theme.police_titres && motifs[i]->trouve_dans(texte))
      polices.insert(famille);
  }
  if (absentes.empty() && polices.empty()) return;
  std::vector<std::string> annonce(absentes.begin(), absentes.end());
  annonce.insert(annonce.end(), polices.begin(), polices.end());
  defauts.push_back("le texte annonce " + commun::joindre(annonce, ", ") +
                    ", que le rendu n'applique pas : applique la charte par le style (couleur, couleur_texte, "
                    "couleur_de_fond, police, police_titres — chemin du fichier de police du dossier) ou retire la "
                    "phrase qui l'annonce.");
}

// --- 12. Work dates on a weekend ---------------------------------------------

// A date read in a text, with the days it covers (none: a range backwards).
struct DateLue {
  std::string texte;
  std::optional<std::pair<Jour, Jour>> jours;
};

// Turns the standard numbering, where Sunday is 0, into one that starts on Monday: Monday gives 0,
// Saturday (6 + 6) % 7 = 5 and Sunday 6. The weekend is thus the top of the scale and one
// comparison with SAMEDI separates it.
unsigned indice_du_jour(Jour jour) { return (std::chrono::weekday(jour).c_encoding() + 6) % 7; }

// True when no day of the range is a working day. Saturday 7 to Sunday 8 November 2026 qualifies;
// Friday 6 to Saturday 7 does not, because work can be done on the Friday.
bool au_week_end(Jour debut, Jour fin) {
  // Three days in a row always hold a working day.
  if (fin < debut || (fin - debut).count() >= 2) return false;
  for (Jour j = debut; j <= fin; j += std::chrono::days(1))
    if (indice_du_jour(j) < domain::SAMEDI) return false;
  return true;
}

// A range written backwards carries no days and so never counts as a weekend.
bool au_week_end(const DateLue& date) { return date.jours && au_week_end(date.jours->first, date.jours->second); }

// Digits that are missing or too large for an int leave the value at 0, which `jour_de` refuses as
// a day.
int entier(std::string_view chiffres) {
  int v = 0;
  std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  return v;
}

std::optional<Jour> jour_de(int jour, int mois, int annee) {
  const std::chrono::year_month_day date{std::chrono::year(annee), std::chrono::month(static_cast<unsigned>(mois)),
                                         std::chrono::day(static_cast<unsigned>(jour))};
  // `ok()` refuses days the month does not have, such as 31 November or 29 February in a common
  // year. The month is also tested as a plain int, since the calendar type stores it in a narrower
  // one.
  if (mois < 1 || mois > 12 || jour < 1 || !date.ok()) return std::nullopt;
  return Jour(date);
}

// Day, month and year of «5/11/2026», read as a typed date is.
std::optional<Jour> jour_numerique(std::string_view texte) {
  const auto date = domain::date_lue(texte);
  if (!date) return std::nullopt;
  return Jour(*date);
}

// «1er mars 2026», any case: its month and year read as a typed date is, its own day.
std::optional<Jour> jour_en_lettres(std::string_view texte) {
  const auto mois = domain::date_lue(texte);
  if (!mois) return std::nullopt;
  // The day is the run of digits at the very start: in "1er" the scan stops at the "e" and keeps
  // 1. A text that starts otherwise gives day 0 and no date.
  std::size_t chiffres = 0;
  while (chiffres < texte.size() && texte[chiffres] >= '0' && texte[chiffres] <= '9') ++chiffres;
  return jour_de(entier(texte.substr(0, chiffres)), static_cast<int>(static_cast<unsigned>(mois->month())),
                 static_cast<int>(mois->year()));
}

// Reads a text in three passes: ranges, numeric dates, then dates in letters. The result follows
// the passes, not the order of the text.
std::vector<DateLue> jours_de(std::string_view texte) {
  std::vector<DateLue> dates;
  std::vector<std::pair<std::size_t, std::size_t>> plages;
  for (const auto& c : plage_de_jours().toutes(texte)) {
    // Recorded before the range is understood, so that even an unreadable range keeps its end date
    // from being taken for a date of its own in the next pass.
    plages.emplace_back(c.debut, c.fin);
    const std::string_view vue = texte.substr(c.debut, c.fin - c.debut);
    std::size_t i = 0;
    while (i < vue.size() && vue[i] >= '0' && vue[i] <= '9') ++i;
    // Only the end of a range carries month and year, and the start borrows them. With "7 au
    // 8/11/2026", 7 is read first, the scan skips to "8/11/2026", and the range runs from 7 to 8
    // November 2026.
    const int premier = entier(vue.substr(0, i));
    std::size_t j = i;
    while (j < vue.size() && (vue[j] < '0' || vue[j] > '9')) ++j;
    const auto dernier = jour_numerique(vue.substr(j));
    if (!dernier) continue;
    const std::chrono::year_month_day fin(*dernier);
    const auto debut = jour_de(premier, static_cast<int>(static_cast<unsigned>(fin.month())),
                               static_cast<int>(fin.year()));
    if (!debut) continue;
    DateLue lue{std::string(vue), std::nullopt};
    // A start after its end, as in "28 au 3/11/2026", keeps its text but no days: it still counts
    // among the dates of a schedule and cannot fall on a weekend.
    if (!(*dernier < *debut)) lue.jours = std::pair{*debut, *dernier};
    dates.push_back(std::move(lue));
  }
  for (const auto& c : date_numerique().toutes(texte)) {
    // The start of the match decides: a date that begins inside a range has already been counted
    // with it.
    const bool dans_une_plage = std::any_of(plages.begin(), plages.end(), [&](const auto& p) {
      return c.debut >= p.first && c.debut < p.second;
    });
    if (dans_une_plage) continue;
    const std::string_view vue = texte.substr(c.debut, c.fin - c.debut);
    if (const auto jour = jour_numerique(vue)) dates.push_back({std::string(vue), std::pair{*jour, *jour}});
  }
  for (const auto& c : date_en_lettres().toutes(texte)) {
    const std::string_view vue = texte.substr(c.debut, c.fin - c.debut);
    if (const auto jour = jour_en_lettres(vue)) dates.push_back({std::string(vue), std::pair{*jour, *jour}});
  }
  return dates;
}

std::string jj_mm_aaaa(const std::chrono::year_month_day& date) {
  const auto deux = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return deux(static_cast<unsigned>(date.day())) + "/" + deux(static_cast<unsigned>(date.month())) + "/" +
         std::to_string(static_cast<int>(date.year()));
}

void jours_ouvres(const DemandeDeControle& d, Textes& defauts) {
  std::vector<std::string> trouvees;
  for (const auto& bloc : d.composition.blocs) {
    if (const auto* gantt = std::get_if<domain::Gantt>(&bloc)) {
      // Validity is tested before the conversion, because an impossible calendar date has no
      // meaningful day to compare. The task is named with its start date, although its whole span
      // was judged.
      for (const auto& tache : gantt->taches)
        if (tache.debut.ok() && tache.fin.ok() && au_week_end(Jour(tache.debut), Jour(tache.fin)))
          trouvees.push_back(tache.nom + " (" + jj_mm_aaaa(tache.debut) + ")");
    } else if (const auto* tableau = std::get_if<domain::Tableau>(&bloc)) {
      std::vector<DateLue> dates;
      for (const auto& ligne : tableau->lignes)
        for (const auto& c : ligne)
          for (auto& date : jours_de(c)) dates.push_back(std::move(date));
      // A table with few dates is not taken for a schedule. The count covers all its cells
      // together, backward ranges included.
      if (dates.size() < DATES_D_UN_PLANNING) continue;
      const DateLue* seule = nullptr;
      std::size_t au_repos = 0;
      for (const auto& date : dates)
        if (au_week_end(date)) {
          ++au_repos;
          seule = &date;
        }
      // Exactly one weekend date among the others is treated as a slip. Two or more leave the
      // table unreported. The pointer stays valid because `dates` no longer grows once the search
      // has begun.
      if (au_repos == 1) trouvees.push_back(seule->texte);
    }
  }
  for (const auto& t : trouvees)
    defauts.push_back("« " + t +
                      " » tombe un week-end (samedi ou dimanche) : une date de travail se pose un jour ouvré ; si "
                      "c'est voulu (salon, voyage, permanence), garde-la.");
}

// --- 13. Rendered pages ------------------------------------------------------

// The share in per cent, halves to the even neighbour.
long long pour_cent(double part) { return std::llround(std::nearbyint(part * 100.0)); }

bool page_vide(std::string_view texte) {
  std::vector<std::string> utiles;
  std::size_t debut = 0;
  // The `<=` lets a last line without a line break be read; the step past the end then stops the
  // loop. An empty text makes one turn, collects nothing and is judged empty.
  while (debut <= texte.size()) {
    const auto fin = std::min(texte.find('\n', debut), texte.size());
    const std::string ligne = sans_blancs(texte.substr(debut, fin - debut));
    if (!ligne.empty() && !pied_de_page().trouve_dans(ligne)) utiles.push_back(ligne);
    debut = fin + 1;
  }
  return longueur(commun::joindre(utiles, "\n")) < TEXTE_MIN_D_UNE_PAGE;
}

void rendu(const DemandeDeControle& d, MoteurDeRendu& moteur, Textes& defauts) {
  // Without readable page texts the whole check ends here, the page limits of the grid included.
  const auto pages = pages_lisibles(d.chemin.string(), [](const std::string& c) { return knowledge::lire_pages(c); });
  if (!pages) return;
  const bool diapositives = d.style.genre == "slides";

  // Page numbers from 1, as shown to the reader. The fill checks below consult it so that an empty
  // page is not reported again as poorly filled or as having a blank foot.
  std::set<std::size_t> vides;
  for (std::size_t i = 0; i < pages->size(); ++i)
    if (page_vide((*pages)[i])) {
      vides.insert(i + 1);
      defauts.push_back("page " + std::to_string(i + 1) +
                        " vide ou presque : retire ce qui la crée ou complète la section.");
    }

  if (d.remplissages) {
    const auto& parts = *d.remplissages;
    const std::size_t n = parts.size();
    const double seuil = diapositives ? DIAPOSITIVE_MIN : REMPLISSAGE_MIN;
    // Skips the cover, when there is one, and stops before the last page, which has its own
    // threshold below. Page `p` is at index `p - 1`: a document of 4 pages with a cover has pages
    // 2 and 3 examined.
    for (std::size_t p = d.style.page_de_garde ? 2 : 1; p < n; ++p)
      if (!vides.count(p) && parts[p - 1] < seuil)
        defauts.push_back("page " + std::to_string(p) + " remplie à moins d'un tiers (" +
                          std::to_string(pour_cent(parts[p - 1])) +
                          " %) : rapproche ce qui suit (une figure de côté du texte : position left ou right), retire "
                          "ce qui la coupe (sommaire ou couverture d'un document court, figure trop haute) ou "
                          "resserre la section.");
    // A single page cannot be pulled back onto the one before, so it is left alone. Testing `n`
    // first also keeps `back()` away from an empty list.
    if (n > 1 && parts.back() < DERNIERE_PAGE_MIN && !diapositives) {
      double hauteur = 0;
      {
        // The usable height depends on the page format in force, which this object sets from the
        // style for as long as it lives. It must exist before the call, and the braces end its
        // effect straight after.
        const adapters::AuFormat format(d.style);
        hauteur = adapters::hauteur_utile();
      }
      // Turns the filled share into an estimated number of lines, at least one. With a height of
      // 700 and a spacing of 14, for instance, a share of 0.1 would give 5 lines.
      const long long lignes = std::max(1LL, std::llround(std::nearbyint(parts.back() * hauteur / INTERLIGNE_ESTIME)));
      defauts.push_back("dernière page (" + std::to_string(n) + ") remplie à " + std::to_string(pour_cent(parts.back())) +
                        " % (≈ " + std::to_string(lignes) +
                        " lignes) : resserre pour finir sur la page d'avant (texte plus court, tableau resserré, "
                        "figure plus petite ou de côté : position left ou right), ou étoffe ce qui manque au lecteur.");
    }

    // Tells, by page number from 1, what each page opens with. A blank foot is put down to a table
    // or a figure only when the next page opens with one.
    const auto ouvertures = moteur.ouvertures_des_pages(d.chemin);
    for (std::size_t p = 1; p < n; ++p) {
      if (vides.count(p)) continue;
      const auto suivante = ouvertures.find(static_cast<int>(p + 1));
      if (suivante == ouvertures.end()) continue;
      // A page opening can list several items; the first table or figure among them is retained,
      // even behind something else, and its nature words the message.
      const auto renvoi = std::find_if(suivante->second.begin(), suivante->second.end(), [](adapters::Nature nature) {
        return nature == adapters::Nature::tableau || nature == adapters::Nature::figure;
      });
      const double blanc = 1.0 - parts[p - 1];
      // Fills come to the thousandth: a share of exactly the threshold is at it.
      if (renvoi == suivante->second.end() || blanc < BLANC_AVANT_UN_RENVOI - 1e-9) continue;
      defauts.push_back("bas de la page " + std::to_string(p) + " vide (" + std::to_string(pour_cent(blanc)) +
                        " %) : " + (*renvoi == adapters::Nature::tableau ? "un tableau" : "une figure") +
                        " n'y tenait pas et ouvre la page " + std::to_string(p + 1) +
                        " ; resserre-le (moins de lignes, figure plus petite ou de côté : position left ou right), ou "
                        "déplace avant lui un paragraphe de la suite.");
    }
  }

  // Runs even when the fills could not be measured, since it counts the pages read from the PDF.
  for (const Json* e : entrees_de(d.grille)) {
    if (!de_forme(*e)) continue;
    const auto id = texte_de(*e, "id");
    if (!id) continue;
    // The quotation comes before the rewording, so when both give a number of pages the quoted one
    // is the limit.
    const std::string texte = texte_de(*e, "quote").value_or("") + " " + texte_de(*e, "text").value_or("");
    const auto limite = limite_de_pages().premiere(texte);
    if (!limite || !limite->groupes[0]) continue;
    const auto& g = *limite->groupes[0];
    // A limit too large to count never binds.
    const auto valeur = Numero::de(std::string_view(texte).substr(g.first, g.second - g.first)).valeur();
    // Reaching the limit is allowed: with "40 pages", a document of 40 passes and one of 43 is
    // reported.
    if (!valeur || static_cast<std::int64_t>(pages->size()) <= *valeur) continue;
    defauts.push_back(std::to_string(pages->size()) + " pages : le document dépasse la limite de " +
                      std::to_string(*valeur) + " page(s) de " + *id +
                      " : resserre d'abord les sections des critères les moins pondérés.");
  }
}

}  // namespace controles
}  // namespace

// Reads the number of pages a request asks for. A mention of two-sided printing wins over any
// count, so "une page recto verso" gives 2; otherwise the first count found decides, and a request
// without one gives nothing.
std::optional<int> pages_demandees(std::string_view demande) {
  if (controles::recto_verso().trouve_dans(demande)) return 2;
  const auto m = controles::longueur_demandee().premiere(demande);
  if (!m || !m->groupes[0]) return std::nullopt;
  const auto& g = *m->groupes[0];
  const std::string compte = knowledge::sans_accents(demande.substr(g.first, g.second - g.first));
  // The group always holds a digit or a word when the pattern matches, so `front()` has a
  // character to read.
  if (compte.front() >= '0' && compte.front() <= '9') return controles::entier(compte);
  for (const auto& [mot, valeur] : controles::MOTS_DE_COMPTE)
    if (mot == compte) return valeur;
  return std::nullopt;
}

// Reduces a caption to what can be compared. "Illustration : Mur peint, côté nord." becomes "mur
// peint cote nord": case and accents are folded first, the label is removed while its colon is
// still there to recognise it, then punctuation goes.
std::string normaliser_legende(std::string_view texte) {
  static const langues::Motif ILLUSTRATION("^illustration\\s*:\\s*");
  std::string plie = knowledge::sans_accents(texte);
  if (const auto m = ILLUSTRATION.premiere(plie)) plie.erase(0, m->fin);
  std::string reduit;
  for (const char c : plie)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') reduit += c;
  return controles::sans_blancs(reduit);
}

// The renderer must not be null: `controler` dereferences it at its last check without testing it.
ControleDesDocuments::ControleDesDocuments(std::shared_ptr<MoteurDeRendu> moteur) : moteur_(std::move(moteur)) {}

// The texts are collected here for the two checks that share them. An exception that escapes a
// check takes with it the defects already listed, which is why the helpers that read files and
// language tables catch their own.
std::vector<std::string> ControleDesDocuments::controler(const DemandeDeControle& demande) {
  std::vector<std::string> defauts;
  const auto textes = controles::textes_de_la_composition(demande.composition);
  controles::longueur_du_document(demande, defauts);
  controles::illustrations(demande, defauts);
  controles::couverture(demande, defauts);
  controles::figures(demande, defauts);
  controles::legendes_recopiees(demande, defauts);
  controles::numeros_a_la_main(demande, defauts);
  controles::obligations(demande, pieces_, defauts);
  controles::structure(demande, defauts);
  controles::cases_longues(demande, defauts);
  controles::ecriture(demande, textes, defauts);
  controles::charte(demande, textes, defauts);
  controles::jours_ouvres(demande, defauts);
  // Reads the PDF back from disk, so the file must be written and closed before the control is
  // called.
  controles::rendu(demande, *moteur_, defauts);
  return defauts;
}

}  // namespace orvalin::documents::application
