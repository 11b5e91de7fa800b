#include "tools/adapters/visuel.hpp"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace {

using commun::Correspondance;
using commun::Motif;

// Blanks are spaces, tabs and no-break spaces.
#define BLANC "[ \\t\\x{A0}]"
#define APOSTROPHE "['\\x{2019}]"

const Motif& motif_courriel() {
  static const Motif m("(?<![\\w.+\\-])[\\w.+\\-]+@[\\w\\-]+(?:\\.[\\w\\-]+)+");
  return m;
}

// An address or a dotted name is looked for from the start of a word only: a
// start inside a word would find nothing that the word's own start does not,
// at a cost that grows with the square of the word.
const Motif& motif_site() {
  static const Motif m(
      "(?i)(?:(?:https?://|www\\.)[^\\s,;)]+"
      "|(?<![\\w\\-])[\\w\\-]+(?:\\.[\\w\\-]+)*\\.(?:fr|com|org|net|eu|io|be|ch|ca|info|shop|bzh)\\b(?:/[^\\s,;)]*)?)");
  return m;
}

const Motif& motif_telephone() {
  static const Motif m("\\+?\\(?[0-9][0-9 \\t\\x{A0}\\x{202F}.()\\-]{7,}[0-9]");
  return m;
}

// A number grouped by spaces in threes is one value: « 1 200 € » is 1200, not 200.
#define NOMBRE "(?<![0-9])((?:[0-9]{1,3}(?:[ \\x{A0}\\x{202F}][0-9]{3})+|[0-9]+)(?:[.,][0-9]{1,2})?)"
const Motif& motif_prix() {
  static const Motif m(NOMBRE "\\s?(?:\\x{20AC}|(?i:euros|euro|eur)\\b)|\\x{20AC}\\s?" NOMBRE);
  return m;
}

const Motif& motif_adresse() {
  static const Motif m(
      "(?m)(?<!\\w)[0-9]{1,4}(?:\\s?(?:bis|ter))?,?\\s+"
      "(?i:rue|avenue|av\\.|boulevard|bd|place|chemin|all\\x{E9}e|allee|impasse|quai|route|square|passage)\\s+"
      "(?:(?:de la|des|de|du|la|les|le|d" APOSTROPHE "|l" APOSTROPHE ")\\s*)?"
      "[A-Z\\x{C0}-\\x{DD}][\\w'\\x{2019}\\- ]{1,40}?(?=$|[,<.;)|\\x{B7}\\n]| [\\-\\x{2013}\\x{2014}] )"
      "|(?<!\\w)[0-9]{1,5}[A-Z]?\\s+(?:[A-Z][a-z]+\\s){1,3}(?:Street|St|Road|Rd|Avenue|Ave|Lane|Drive|Boulevard)\\b");
  return m;
}

#define MOT_PROPRE "[A-Z\\x{C0}-\\x{DD}][\\w'\\x{2019}\\-]+"
const Motif& motif_lieu() {
  static const Motif m(
      "(?<!\\w)(?:"
      "(?i:pr\\x{E8}s|\\x{E0} deux pas|\\x{E0} proximit\\x{E9}|au c\\x{153}ur|au pied|en face|\\x{E0} c\\x{F4}t\\x{E9}"
      "|non loin|proche)" BLANC "+(?i:du|des|de la|de l" APOSTROPHE "|de|d" APOSTROPHE ")" BLANC "*"
      "|(?i:face)" BLANC "+(?i:\\x{E0} la" BLANC "+|\\x{E0} l" APOSTROPHE "|\\x{E0}" BLANC "+|aux" BLANC "+|au" BLANC "+)"
      "|(?i:quartiers?)" BLANC "+(?:(?i:de la)" BLANC "+|(?i:des|dus|du|de)" BLANC "+|(?i:d)" APOSTROPHE ")?"
      "|(?i:near|next to|steps from|in the heart of|close to|across from|opposite)" BLANC "+(?:the" BLANC "+)?"
      ")(" MOT_PROPRE "(?:" BLANC "+(?:(?:des|de|du|la|le|of|the)" BLANC "+)?" MOT_PROPRE ")*)");
  return m;
}

constexpr std::string_view PAS_DES_LIEUX[] = {"noël", "été", "pâques", "nous", "vous", "hiver", "automne", "printemps"};

icu::UnicodeString unicode(std::string_view texte) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}


// White space as the patterns' \s reads it with Unicode properties: a
// separator (Z), a horizontal space (\h) or a vertical one (\v).
bool blanc_unicode(UChar32 c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x180E: case 0x202F: case 0x205F: case 0x2028: case 0x2029: case 0x3000:
      return true;
    default:
      break;
  }
  if (c >= 0x2000 && c <= 0x200A) return true;
  const auto sorte = u_charType(c);
  return sorte == U_SPACE_SEPARATOR || sorte == U_LINE_SEPARATOR || sorte == U_PARAGRAPH_SEPARATOR;
}

// Case-folded, every run of white space one space. One walk over the folded
// text: a pattern's match per run cost a 200 KB thread tens of thousands of
// calls.
std::string plie_et_resserre(std::string_view texte) {
  const icu::UnicodeString plie = unicode(texte).foldCase();
  std::string sortie;
  sortie.reserve(texte.size());
  bool dans_un_blanc = false;
  for (int32_t i = 0; i < plie.length();) {
    UChar32 c = plie.char32At(i);
    i += U16_LENGTH(c);
    if (blanc_unicode(c)) {
      if (!dans_un_blanc) sortie += ' ';
      dans_un_blanc = true;
      continue;
    }
    dans_un_blanc = false;
    // As ICU writes a lone surrogate out.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    char octets[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(octets, n, c);
    sortie.append(octets, static_cast<std::size_t>(n));
  }
  return sortie;
}

std::string_view piece(std::string_view texte, const Correspondance& c) { return texte.substr(c.debut, c.fin - c.debut); }

// The i-th capturing group, from 0; empty when it took no part.
std::string_view groupe(std::string_view texte, const Correspondance& c, std::size_t i) {
  if (i >= c.groupes.size() || !c.groupes[i]) return {};
  return texte.substr(c.groupes[i]->first, c.groupes[i]->second - c.groupes[i]->first);
}

std::string sans_blancs_unicode_autour(std::string_view texte) {
  static const Motif bords("^\\s+|\\s+$");
  return bords.remplacer(texte, [](const Correspondance&) { return std::string(); });
}

// Each match replaced by a space, so that what it held is read by no later kind.
std::string blanchir(std::string_view texte, const Motif& motif) {
  return motif.remplacer(texte, [](const Correspondance&) { return std::string(" "); });
}

std::string chiffres_de(std::string_view texte) {
  std::string sortie;
  for (char c : texte)
    if (c >= '0' && c <= '9') sortie += c;
  return sortie;
}

// The number a telephone number stands for: an international French number
// of 11 digits is the national one.
std::string numero_de(std::string_view ecrit) {
  std::string chiffres = chiffres_de(ecrit);
  if (chiffres.size() == 11 && chiffres.starts_with("33")) chiffres = "0" + chiffres.substr(2);
  return chiffres;
}

// A price's value in hundredths, so that 12,50 and 12.5 are the same value.
std::int64_t centimes(std::string_view nombre) {
  std::int64_t entier = 0;
  std::int64_t decimales = 0;
  int chiffres_decimaux = 0;
  bool apres_la_virgule = false;
  for (char c : nombre) {
    if (c == '.' || c == ',') {
      apres_la_virgule = true;
    } else if (c >= '0' && c <= '9') {
      if (apres_la_virgule) {
        decimales = decimales * 10 + (c - '0');
        ++chiffres_decimaux;
      } else {
        entier = std::min<std::int64_t>(entier * 10 + (c - '0'), INT64_MAX / 1000);
      }
    }
  }
  if (chiffres_decimaux == 1) decimales *= 10;
  return entier * 100 + decimales;
}

std::string_view nombre_du_prix(std::string_view texte, const Correspondance& c) {
  const std::string_view premier = groupe(texte, c, 0);
  return premier.empty() ? groupe(texte, c, 1) : premier;
}

std::string normal_du_site(std::string_view site) {
  std::string s = domain::en_minuscules_unicode(site);
  for (std::string_view prefixe : {"http://", "https://"})
    if (s.starts_with(prefixe)) {
      s.erase(0, prefixe.size());
      break;
    }
  if (s.starts_with("www.")) s.erase(0, 4);
  while (!s.empty() && (s.back() == '/' || s.back() == '.')) s.pop_back();
  return s;
}

// The sources that came before the model first wrote what `donne` finds in
// its text: `en_plus`, then every text of the thread not from the model, up to
// the first model text that gives it. Without a thread, the conversation's
// sources.
template <typename Donne>
std::string sources_d_avant(const kernel::ContexteOutil& contexte, std::string_view en_plus, Donne donne) {
  const kernel::Fil fil = contexte.fil();
  if (fil.empty()) return contexte.sources() + "\n" + std::string(en_plus);
  std::vector<std::string> avant{std::string(en_plus)};
  for (const auto& [du_modele, texte] : fil) {
    if (!du_modele) {
      avant.push_back(texte);
      continue;
    }
    // A model's HTML would hide a fact behind its character references.
    if (donne(knowledge::decoder_references(texte))) break;
  }
  return commun::joindre(avant, "\n");
}

// A word: at least five letters. Its folded form: case-folded, decomposed and
// without combining marks.
const Motif& motif_mot() {
  static const Motif m("\\p{L}{5,}");
  return m;
}

std::u32string plie(std::string_view mot) {
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(statut);
  icu::UnicodeString u = unicode(mot).foldCase();
  if (U_SUCCESS(statut)) u = nfd->normalize(u, statut);
  std::u32string sortie;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_getCombiningClass(c) == 0 && u_charType(c) != U_NON_SPACING_MARK) sortie += static_cast<char32_t>(c);
  }
  return sortie;
}

std::u32string reduit(const std::u32string& plie) {
  std::u32string sortie;
  for (char32_t c : plie)
    if (sortie.empty() || sortie.back() != c) sortie += c;
  return sortie;
}

std::string refus_des_mots(const std::vector<std::pair<std::string, std::string>>& paires) {
  std::vector<std::string> morceaux;
  for (const auto& [mot, source] : paires) morceaux.push_back("« " + mot + " » (« " + source + " »)");
  return commun::joindre(morceaux, ", ") + ": miscopied from the user's words. Copy them exactly, spelling included.";
}

}  // namespace

namespace {

// What one source text gives, read once.
struct Lecture {
  std::string minuscules;
  std::set<std::string> sites;
  std::set<std::int64_t> prix;
  std::string pliees;
  // The digits of every run of digits and separators, runs apart by "|", and
  // for each digit whether a digit touches it in the text before or after.
  std::string chiffres;
  std::vector<bool> chiffre_avant;
  std::vector<bool> chiffre_apres;

  // What decides whether texts read apart, then put end to end with a line
  // break between them, give what the joined text gives (`joindre`).
  // Patterns match nothing in a text that is not UTF-8.
  bool utf8 = true;
  // A price may begin or end at an edge: a digit, the euro sign, or (at the
  // start) the "e" of "euros".
  bool prix_au_debut = false;
  bool prix_a_la_fin = false;
  // Past the separators of a run of digits (white space, dots, brackets,
  // dashes), the edge holds a digit, or a character that may be a Unicode
  // space; `que_des_separateurs` when the text holds nothing else.
  bool chiffre_au_debut = false;
  bool chiffre_a_la_fin = false;
  bool que_des_separateurs = true;

  Lecture() = default;

  explicit Lecture(std::string_view texte)
      : minuscules(domain::en_minuscules_unicode(texte)), pliees(plie_et_resserre(texte)) {
    utf8 = knowledge::est_utf8(texte);
    const std::string blanchies = blanchir(texte, motif_courriel());
    for (const auto& c : motif_site().toutes(blanchies)) sites.insert(normal_du_site(piece(blanchies, c)));
    for (const auto& c : motif_prix().toutes(texte)) prix.insert(centimes(nombre_du_prix(texte, c)));
    static const Motif suites("[0-9](?:[\\s.()\\-]*[0-9])*");
    for (const auto& c : suites.toutes(texte)) {
      for (std::size_t i = c.debut; i < c.fin; ++i) {
        if (texte[i] < '0' || texte[i] > '9') continue;
        chiffres += texte[i];
        chiffre_avant.push_back(i > c.debut && texte[i - 1] >= '0' && texte[i - 1] <= '9');
        chiffre_apres.push_back(i + 1 < c.fin && texte[i + 1] >= '0' && texte[i + 1] <= '9');
      }
      chiffres += '|';
      chiffre_avant.push_back(false);
      chiffre_apres.push_back(false);
    }
    lire_les_bords(texte);
  }

  // Texts read apart, joined by line breaks; nothing when a pattern could
  // match across a break, or when one is not UTF-8: the joined text must then
  // be read whole.
  static std::optional<Lecture> joindre(const std::vector<std::shared_ptr<const Lecture>>& morceaux) {
    bool prix_ouvert = false;
    bool chiffre_ouvert = false;
    for (std::size_t i = 0; i < morceaux.size(); ++i) {
      const Lecture& m = *morceaux[i];
      if (!m.utf8) return std::nullopt;
      if (i > 0 && prix_ouvert && m.prix_au_debut) return std::nullopt;
      prix_ouvert = m.prix_a_la_fin;
      // A run of digits crosses any number of breaks and separators.
      if (m.que_des_separateurs) continue;
      if (chiffre_ouvert && m.chiffre_au_debut) return std::nullopt;
      chiffre_ouvert = m.chiffre_a_la_fin;
    }
    Lecture jointe;
    for (std::size_t i = 0; i < morceaux.size(); ++i) {
      const Lecture& m = *morceaux[i];
      if (i > 0) jointe.minuscules += '\n';
      jointe.minuscules += m.minuscules;
      // The break joins the white space around it into one space.
      std::string_view pliees = m.pliees;
      if (i > 0) {
        if (!jointe.pliees.ends_with(' ')) jointe.pliees += ' ';
        if (pliees.starts_with(' ')) pliees.remove_prefix(1);
      }
      jointe.pliees += pliees;
      jointe.sites.insert(m.sites.begin(), m.sites.end());
      jointe.prix.insert(m.prix.begin(), m.prix.end());
      jointe.chiffres += m.chiffres;
      jointe.chiffre_avant.insert(jointe.chiffre_avant.end(), m.chiffre_avant.begin(), m.chiffre_avant.end());
      jointe.chiffre_apres.insert(jointe.chiffre_apres.end(), m.chiffre_apres.begin(), m.chiffre_apres.end());
    }
    return jointe;
  }

 private:
  static bool chiffre(char c) { return c >= '0' && c <= '9'; }
  static bool separateur(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '.' || c == '(' || c == ')' || c == '-';
  }
  // A digit, or a byte beyond ASCII: it may belong to a Unicode space.
  static bool chiffre_ou_inconnu(char c) { return chiffre(c) || static_cast<unsigned char>(c) >= 0x80; }

  void lire_les_bords(std::string_view texte) {
    constexpr std::string_view EURO = "\u20AC";
    if (!texte.empty()) {
      const char premier = texte.front();
      prix_au_debut = chiffre(premier) || premier == 'e' || premier == 'E' || texte.starts_with(EURO);
      prix_a_la_fin = chiffre(texte.back()) || texte.ends_with(EURO);
    }
    const auto debut = std::find_if_not(texte.begin(), texte.end(), separateur);
    que_des_separateurs = debut == texte.end();
    if (que_des_separateurs) return;
    chiffre_au_debut = chiffre_ou_inconnu(*debut);
    const auto fin = std::find_if_not(texte.rbegin(), texte.rend(), separateur);
    chiffre_a_la_fin = chiffre_ou_inconnu(*fin);
  }
};

// What a source text gives, read once however many facts are judged against it.
struct Sources : Lecture {
  // Where a number may begin (a digit with no digit just before it, followed
  // by at least TETE digits of its run), keyed by those first digits and
  // sorted: a number is looked up at those places instead of along the whole
  // text.
  static constexpr std::size_t TETE = 8;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> debuts;

  explicit Sources(std::string_view texte) : Sources(Lecture(texte)) {}

  explicit Sources(Lecture lue) : Lecture(std::move(lue)) {
    for (std::size_t k = 0; k + TETE <= chiffres.size(); ++k) {
      if (chiffre_avant[k]) continue;
      if (const auto tete = tete_de(std::string_view(chiffres).substr(k, TETE)))
        debuts.emplace_back(*tete, static_cast<std::uint32_t>(k));
    }
    std::sort(debuts.begin(), debuts.end());
  }

  // The value of TETE digits; nothing when another character is among them.
  static std::optional<std::uint32_t> tete_de(std::string_view debut) {
    std::uint32_t valeur = 0;
    for (char c : debut) {
      if (c < '0' || c > '9') return std::nullopt;
      valeur = valeur * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return valeur;
  }

  // The digits in order with any separators between two of them and no digit
  // just before or after; a national number beginning with 0 in its
  // international form too (33, separators, an optional (0), the rest).
  bool tient_le_numero(const std::string& numero) const {
    auto tient = [&](const std::string& suite) {
      const auto tete = suite.size() >= TETE ? tete_de(std::string_view(suite).substr(0, TETE)) : std::nullopt;
      if (tete) {
        const auto [premier, dernier] =
            std::equal_range(debuts.begin(), debuts.end(), std::make_pair(*tete, std::uint32_t{0}),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto it = premier; it != dernier; ++it)
          if (chiffres.compare(it->second, suite.size(), suite) == 0 && !chiffre_apres[it->second + suite.size() - 1])
            return true;
        return false;
      }
      for (auto k = chiffres.find(suite); k != std::string::npos; k = chiffres.find(suite, k + 1))
        if (!chiffre_avant[k] && !chiffre_apres[k + suite.size() - 1]) return true;
      return false;
    };
    if (tient(numero)) return true;
    if (numero.size() < 2 || numero.front() != '0') return false;
    return tient("33" + numero.substr(1)) || tient("33" + numero);
  }
};

enum class Sorte { COURRIEL, SITE, TELEPHONE, PRIX, ADRESSE, LIEU };

// One fact of a text and what decides whether a source gives it.
struct FaitTrouve {
  Sorte sorte;
  std::string texte;
  std::string cle;
  std::int64_t valeur = 0;
};

bool donne(const Sources& s, const FaitTrouve& f) {
  switch (f.sorte) {
    case Sorte::COURRIEL: return s.minuscules.find(f.cle) != std::string::npos;
    case Sorte::SITE: return s.sites.contains(f.cle) || s.minuscules.find(f.cle) != std::string::npos;
    case Sorte::TELEPHONE: return s.tient_le_numero(f.cle);
    case Sorte::PRIX: return s.prix.contains(f.valeur);
    case Sorte::ADRESSE:
    case Sorte::LIEU: return s.pliees.find(f.cle) != std::string::npos;
  }
  return false;
}

// Facts of one kind keyed by what they stand for: reported once, at the place
// of the first occurrence and as written at the last.
template <typename Cle>
void une_fois(std::vector<std::pair<std::size_t, FaitTrouve>>& faits, std::map<Cle, std::size_t>& vus, Cle cle,
              std::size_t position, FaitTrouve fait) {
  const auto [it, nouveau] = vus.emplace(std::move(cle), faits.size());
  if (nouveau) faits.emplace_back(position, std::move(fait));
  else faits[it->second].second.texte = std::move(fait.texte);
}

void ajouter_dans_l_ordre(std::vector<FaitTrouve>& faits, std::vector<std::pair<std::size_t, FaitTrouve>> sorte) {
  std::stable_sort(sorte.begin(), sorte.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [position, fait] : sorte) faits.push_back(std::move(fait));
}

// The facts of a text in the order they are reported: e-mail addresses, sites,
// telephone numbers, prices, street addresses, places; each text once.
std::vector<FaitTrouve> faits_de(std::string_view textes) {
  std::vector<FaitTrouve> faits;
  for (const auto& c : motif_courriel().toutes(textes)) {
    std::string courriel(piece(textes, c));
    faits.push_back({Sorte::COURRIEL, courriel, domain::en_minuscules_unicode(courriel)});
  }
  // The domains of e-mail addresses are no sites, and their digits no numbers.
  const std::string blanchi = blanchir(textes, motif_courriel());
  for (const auto& c : motif_site().toutes(blanchi)) {
    std::string site(piece(blanchi, c));
    faits.push_back({Sorte::SITE, site, normal_du_site(site)});
  }
  {
    std::vector<std::pair<std::size_t, FaitTrouve>> numeros;
    std::map<std::string, std::size_t> vus;
    for (const auto& c : motif_telephone().toutes(blanchi)) {
      std::string ecrit(piece(blanchi, c));
      if (chiffres_de(ecrit).size() < 9) continue;
      std::string numero = numero_de(ecrit);
      une_fois(numeros, vus, numero, c.debut, {Sorte::TELEPHONE, std::move(ecrit), numero});
    }
    ajouter_dans_l_ordre(faits, std::move(numeros));
  }
  {
    std::vector<std::pair<std::size_t, FaitTrouve>> prix;
    std::map<std::int64_t, std::size_t> vus;
    for (const auto& c : motif_prix().toutes(textes)) {
      const std::int64_t valeur = centimes(nombre_du_prix(textes, c));
      une_fois(prix, vus, valeur, c.debut, {Sorte::PRIX, sans_blancs_unicode_autour(piece(textes, c)), "", valeur});
    }
    ajouter_dans_l_ordre(faits, std::move(prix));
  }
  for (const auto& c : motif_adresse().toutes(textes)) {
    std::string adresse = sans_blancs_unicode_autour(piece(textes, c));
    std::string cle = plie_et_resserre(adresse);
    faits.push_back({Sorte::ADRESSE, std::move(adresse), std::move(cle)});
  }
  for (const auto& c : motif_lieu().toutes(textes)) {
    const std::string_view nom = groupe(textes, c, 0);
    std::string nom_plie = plie_et_resserre(nom);
    const bool en_capitales = utf8(unicode(nom).toUpper()) == nom;
    const bool exclu = std::find(std::begin(PAS_DES_LIEUX), std::end(PAS_DES_LIEUX), nom_plie) != std::end(PAS_DES_LIEUX);
    if (en_capitales || exclu) continue;
    faits.push_back({Sorte::LIEU, sans_blancs_unicode_autour(piece(textes, c)), std::move(nom_plie)});
  }
  std::vector<FaitTrouve> uniques;
  for (auto& f : faits)
    if (std::none_of(uniques.begin(), uniques.end(), [&](const FaitTrouve& u) { return u.texte == f.texte; }))
      uniques.push_back(std::move(f));
  return uniques;
}

bool tous_donnes(const Sources& s, const std::vector<FaitTrouve>& faits) {
  return std::all_of(faits.begin(), faits.end(), [&](const FaitTrouve& f) { return donne(s, f); });
}

// Readings of lately read texts, keyed by their whole text and shared by
// every run's thread: the figures of a document, and each page a run shows,
// are judged against the same thread, read again at each call while it has
// not changed. A thread that grew is another text: its messages read before
// are kept apart, so only the new ones are read.
template <typename Lu>
class Lus {
 public:
  template <typename Lire>
  std::shared_ptr<const Lu> de(std::string texte, Lire lire) {
    {
      std::lock_guard verrou(verrou_);
      if (auto deja = trouver(texte)) return deja;
    }
    // Read outside the lock: another thread's reading of another text does not wait.
    std::shared_ptr<const Lu> lu = lire(std::string_view(texte));
    if (texte.size() > OCTETS_MAX) return lu;
    std::lock_guard verrou(verrou_);
    // Another thread may have read the same text meanwhile.
    if (auto deja = trouver(texte)) return deja;
    octets_ += texte.size();
    recents_.emplace_front(std::move(texte), lu);
    while (recents_.size() > TEXTES_MAX || octets_ > OCTETS_MAX) {
      octets_ -= recents_.back().first.size();
      recents_.pop_back();
    }
    return lu;
  }

 private:
  // The reading of `texte`, then the most recent; nothing when not kept. Under verrou_.
  std::shared_ptr<const Lu> trouver(const std::string& texte) {
    for (auto it = recents_.begin(); it != recents_.end(); ++it)
      if (it->first == texte) {
        recents_.splice(recents_.begin(), recents_, it);
        return it->second;
      }
    return nullptr;
  }

  // A text's reading takes about five times its size.
  static constexpr std::size_t TEXTES_MAX = 16;
  static constexpr std::size_t OCTETS_MAX = 8u << 20;
  std::mutex verrou_;
  // Most recent first; guarded by verrou_, as is octets_ (the texts' sizes).
  std::list<std::pair<std::string, std::shared_ptr<const Lu>>> recents_;
  std::size_t octets_ = 0;
};

std::shared_ptr<const Sources> sources_lues(std::string texte) {
  static Lus<Sources> lues;
  return lues.de(std::move(texte), [](std::string_view t) { return std::make_shared<const Sources>(t); });
}

// The sources of texts joined by line breaks: each text read once, apart,
// when no pattern can match across a break.
std::shared_ptr<const Sources> sources_jointes(const std::vector<std::string>& morceaux) {
  static Lus<Sources> jointes;
  static Lus<Lecture> lus;
  return jointes.de(commun::joindre(morceaux, "\n"), [&](std::string_view tout) {
    std::vector<std::shared_ptr<const Lecture>> lectures;
    lectures.reserve(morceaux.size());
    for (const auto& m : morceaux)
      lectures.push_back(lus.de(m, [](std::string_view t) { return std::make_shared<const Lecture>(t); }));
    if (auto jointe = Lecture::joindre(lectures)) return std::make_shared<const Sources>(std::move(*jointe));
    return std::make_shared<const Sources>(tout);
  });
}

}  // namespace

std::vector<std::string> faits_absents(std::string_view textes, std::string_view sources) {
  const Sources index(sources);
  std::vector<std::string> absents;
  for (const auto& f : faits_de(textes))
    if (!donne(index, f)) absents.push_back(f.texte);
  return absents;
}

std::vector<std::string> faits_absents_du_fil(std::string_view textes, const kernel::ContexteOutil& contexte,
                                              std::string_view en_plus) {
  const auto index_en_plus = sources_lues(std::string(en_plus));
  const kernel::Fil fil = contexte.fil();
  // Each model text and each point where the walk of the thread stops is read
  // once, whatever the number of candidates.
  std::map<std::size_t, std::shared_ptr<const Sources>> textes_du_modele;
  std::map<std::size_t, std::shared_ptr<const Sources>> avant_l_arret;
  std::shared_ptr<const Sources> sans_fil;

  std::vector<std::string> rapportes;
  for (const FaitTrouve& candidat : faits_de(textes)) {
    if (donne(*index_en_plus, candidat)) continue;
    const auto seul = faits_de(candidat.texte);
    if (seul.empty()) {
      rapportes.push_back(candidat.texte);
      continue;
    }
    const Sources* avant = nullptr;
    if (fil.empty()) {
      if (!sans_fil) sans_fil = sources_lues(contexte.sources() + "\n" + std::string(en_plus));
      avant = sans_fil.get();
    } else {
      std::size_t arret = fil.size();
      for (std::size_t i = 0; i < fil.size(); ++i) {
        if (!fil[i].first) continue;
        auto it = textes_du_modele.find(i);
        if (it == textes_du_modele.end())
          it = textes_du_modele.emplace(i, sources_lues(knowledge::decoder_references(fil[i].second))).first;
        if (tous_donnes(*it->second, seul)) {
          arret = i;
          break;
        }
      }
      auto it = avant_l_arret.find(arret);
      if (it == avant_l_arret.end()) {
        std::vector<std::string> morceaux{std::string(en_plus)};
        for (std::size_t i = 0; i < arret; ++i)
          if (!fil[i].first) morceaux.push_back(fil[i].second);
        it = avant_l_arret.emplace(arret, sources_jointes(morceaux)).first;
      }
      avant = it->second.get();
    }
    if (!tous_donnes(*avant, seul)) rapportes.push_back(candidat.texte);
  }
  return rapportes;
}

std::optional<std::string> faits_inventes(std::string_view textes, const kernel::ContexteOutil& contexte,
                                          std::string_view en_plus) {
  const auto faits = faits_absents_du_fil(textes, contexte, en_plus);
  if (faits.empty()) return std::nullopt;
  std::vector<std::string> cites;
  for (const auto& f : faits) cites.push_back("« " + f + " »");
  return commun::joindre(cites, ", ") +
         " : absent de la demande, des fichiers lus et du Profil. Retire-le, ou demande-le à l'utilisateur : un "
         "visuel ne publie jamais une coordonnée ni un prix supposés.";
}

std::vector<std::pair<std::string, std::string>> mots_mal_recopies(std::string_view textes, std::string_view sources) {
  std::map<std::u32string, std::string> connus;
  std::map<std::u32string, std::string> reduits;
  for (const auto& c : motif_mot().toutes(sources)) {
    const std::string mot(piece(sources, c));
    const std::u32string p = plie(mot);
    connus.emplace(p, mot);
    reduits.emplace(reduit(p), mot);
  }
  std::vector<std::pair<std::string, std::string>> paires;
  std::set<std::string> vus;
  for (const auto& c : motif_mot().toutes(textes)) {
    const std::string mot(piece(textes, c));
    if (!vus.insert(mot).second) continue;
    const std::u32string p = plie(mot);
    if (connus.contains(p)) continue;
    if (const auto r = reduits.find(reduit(p)); r != reduits.end()) {
      paires.emplace_back(mot, r->second);
      continue;
    }
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      std::u32string echange = p;
      std::swap(echange[i], echange[i + 1]);
      if (const auto k = connus.find(echange); k != connus.end()) {
        paires.emplace_back(mot, k->second);
        break;
      }
    }
  }
  return paires;
}

std::optional<std::string> mots_mal_recopies_du_fil(std::string_view textes, const kernel::ContexteOutil& contexte,
                                                    std::string_view en_plus) {
  std::vector<std::pair<std::string, std::string>> paires;
  std::set<std::string> vus;
  for (const auto& c : motif_mot().toutes(textes)) {
    const std::string mot(piece(textes, c));
    if (!vus.insert(mot).second) continue;
    const std::string avant =
        sources_d_avant(contexte, en_plus, [&](const std::string& texte) { return texte.find(mot) != std::string::npos; });
    for (auto& paire : mots_mal_recopies(mot, avant)) paires.push_back(std::move(paire));
  }
  if (paires.empty()) return std::nullopt;
  return refus_des_mots(paires);
}

std::string texte_du_html(std::string_view html) {
  std::vector<std::string> noeuds;
  int masques = 0;  // open script and style elements
  for (const knowledge::JetonHtml& j : knowledge::jetons_html(html)) {
    const bool masquant = j.texte == "script" || j.texte == "style";
    if (j.genre == knowledge::GenreDeJeton::OUVRANTE && masquant && !j.auto_fermante) ++masques;
    else if (j.genre == knowledge::GenreDeJeton::FERMANTE && masquant) masques = std::max(0, masques - 1);
    else if (j.genre == knowledge::GenreDeJeton::TEXTE && masques == 0) noeuds.push_back(j.texte);
  }
  return commun::joindre(noeuds, "\n");
}

}  // namespace orvalin::tools::adapters
