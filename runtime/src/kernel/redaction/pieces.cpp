/*
 * Draws facts from the names and passages of tender documents: the kind of a document and its
 * readable label, the lot numbers a text cites, whether a passage concerns another lot, and the
 * actor a sentence names. Most comparisons run on a flattened text, so accents and ligatures do
 * not matter. The lookup tables are read in order and the first match wins, which makes the order
 * of their rows part of the behaviour. The functions share no mutable state.
 */
#include "kernel/redaction/pieces.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <optional>
#include <utility>

#include "commun/commun.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {

using commun::Motif;

// The search resumes after the inserted text, so a replacement containing `quoi` is not replaced
// again. `quoi` must not be empty, or the loop would not end.
std::string remplacer_tout(std::string texte, std::string_view quoi, std::string_view par) {
  for (std::size_t p = texte.find(quoi); p != std::string::npos; p = texte.find(quoi, p + par.size()))
    texte.replace(p, quoi.size(), par);
  return texte;
}

// The value of a run of decimal digits of any script; none past two digits'
// worth of what a lot number can be.
std::optional<std::int64_t> valeur_des_chiffres(std::string_view chiffres) {
  std::int64_t n = 0;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(chiffres.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(chiffres.data()), i, static_cast<std::int32_t>(chiffres.size()), c);
    // Reads digits by their Unicode value rather than by subtracting '0'. A character that is no
    // digit, or malformed UTF-8, gives no value; an empty run gives 0.
    const std::int32_t v = c < 0 ? -1 : u_charDigitValue(c);
    if (v < 0) return std::nullopt;
    n = n * 10 + v;
  }
  return n;
}

}  // namespace

// Spells out the ligatures so that "œuvre" meets the "oeuvre" of the tables.
std::string aplatir(std::string_view texte) {
  return remplacer_tout(remplacer_tout(normaliser(texte), "œ", "oe"), "æ", "ae");
}

std::string nature_de_la_piece(std::string_view nom) {
  static const Motif separateurs(R"([\W_]+)");
  static const std::array<std::pair<std::string_view, std::array<std::string_view, 3>>, 6> natures = {{
      {"reglement_interieur", {"reglement interieur", "", ""}},
      {"rc", {"reglement de consultation", "reglement de la consultation", "rc"}},
      {"ccap", {"ccap", "", ""}},
      {"cctp", {"cctp", "", ""}},
      {"prevention", {"prevention", "pgc", "ppsps"}},
      {"bpu", {"bpu", "bordereau des prix", "dqe"}},
  }};
  // Separators become single spaces and the name is padded at both ends, so that roots match as
  // whole words: "CCTP_lot3.pdf" gives " cctp lot3 pdf ", and "rc" is not found inside "marche".
  const std::string mots_du_nom =
      " " + separateurs.remplacer(aplatir(nom), [](const commun::Correspondance&) { return std::string(" "); }) + " ";
  for (const auto& [nature, racines] : natures)
    for (const auto racine : racines)
      if (!racine.empty() && mots_du_nom.find(" " + std::string(racine) + " ") != std::string::npos)
        return std::string(nature);
  return "autre";
}

// Accepts both slash styles. A path without separator comes back whole, and one ending in a
// separator gives an empty name.
std::string nom_de_fichier(std::string_view chemin) {
  const auto fin = chemin.find_last_of("/\\");
  return std::string(fin == std::string_view::npos ? chemin : chemin.substr(fin + 1));
}

std::string piece_en_clair(std::string_view nom) {
  static const std::array<std::pair<std::string_view, std::string_view>, 6> noms = {{
      {"cctp", "CCTP"},
      {"ccap", "CCAP"},
      {"rc", "RC"},
      {"prevention", "plan de prévention"},
      {"reglement_interieur", "règlement intérieur"},
      {"bpu", "bordereau des prix"},
  }};
  const std::string nature = nature_de_la_piece(nom);
  for (const auto& [n, en_clair] : noms)
    if (n == nature) return std::string(en_clair);
  // A document of no known kind keeps its own name, less the extension and leading numbering:
  // "03_Notice technique.pdf" gives "Notice technique". A name made only of digits and separators
  // gives an empty text.
  std::string_view base = nom;
  if (const auto point = base.rfind('.'); point != std::string_view::npos) base = base.substr(0, point);
  const auto debut = base.find_first_not_of("0123456789._ \t\n\r\f\v-");
  return rogne(debut == std::string_view::npos ? std::string_view{} : base.substr(debut));
}

// Finds the lists that follow "lot" or "lots", then reads their numbers one by one. "lots 1 à 3 et
// 5" gives 1, 2, 3 and 5.
std::set<std::int64_t> numeros_de_lots(std::string_view texte) {
  static const Motif liste_de_lots(
      R"((?i)\blots?\s+(?:n[°o]s?\s*)?(\d{1,2}(?:\s*[a-z]\b)?(?:\s*(?:,|et|à|a|-|/)\s*\d{1,2}(?!\s*(?:h\b|heures?|jours?|mois|semaines?|minutes?))(?:\s*[a-z]\b)?)*))");
  static const Motif jeton(R"(\d+|\b(?:à|a)\b)");
  std::set<std::int64_t> lots;
  for (const auto& c : liste_de_lots.toutes(texte)) {
    const auto& g = *c.groupes[0];
    const std::string_view liste = texte.substr(g.first, g.second - g.first);
    std::optional<std::int64_t> precedent;
    bool jusqu_a = false;
    for (const auto& j : jeton.toutes(liste)) {
      const std::string_view t = liste.substr(j.debut, j.fin - j.debut);
      if (t == "à" || t == "a") {
        jusqu_a = true;
        continue;
      }
      const auto n = valeur_des_chiffres(t);
      if (!n) continue;
      // A range needs a number before the "à". The bounds are inserted on their own as well, so a
      // descending range such as "5 à 3" yields just 5 and 3.
      if (jusqu_a && precedent)
        for (std::int64_t k = *precedent; k <= *n; ++k) lots.insert(k);
      lots.insert(*n);
      precedent = n;
      jusqu_a = false;
    }
  }
  return lots;
}

// Answers true only when the text cites numbered lots and ours is not among them. With our lot 4,
// "le lot 2 fournit" is another lot's business, but "avec le lot 2" describes an interface and
// stays ours.
bool d_un_autre_lot(std::string_view texte, std::string_view notre_lot) {
  static const Motif interface_entre_lots(
      R"(\b(?:avec (?:le|les) lots?|coordin\w*|coordonn\w*|interfaces?|en liaison|entre (?:le|les) lots?)\b)");
  const std::set<std::int64_t> nos_lots = numeros_de_lots(notre_lot);
  std::set<std::int64_t> cites = numeros_de_lots(texte);
  // A passage citing only lot 0 is treated as citing none.
  cites.erase(0);
  if (interface_entre_lots.trouve_dans(normaliser(texte))) return false;
  // Without numbers on both sides there is nothing to compare, so the passage is kept as ours.
  if (nos_lots.empty() || cites.empty()) return false;
  for (const auto n : cites)
    if (nos_lots.contains(n)) return false;
  return true;
}

std::string acteur_de(std::string_view phrase) {
  static const std::array<std::pair<std::string_view, std::string_view>, 5> acteurs = {{
      {"maitre d'oeuvre", "maître d'œuvre"},
      {"maitrise d'oeuvre", "maître d'œuvre"},
      {"maitre d'ouvrage", "maître d'ouvrage"},
      {"exploitant", "exploitant"},
      {"coordonnateur", "coordonnateur SPS"},
  }};
  const std::string plate = aplatir(phrase);
  // Roots match anywhere, so plurals are recognised. A sentence naming both the "maître d'œuvre"
  // and the "maître d'ouvrage" gives the former, whatever their order in it; one naming no known
  // actor gives an empty text.
  for (const auto& [racine, acteur] : acteurs)
    if (plate.find(racine) != std::string::npos) return std::string(acteur);
  return {};
}

}  // namespace orvalin::kernel::redaction
