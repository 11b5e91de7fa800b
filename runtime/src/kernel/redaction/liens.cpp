/*
 * Reads a trade's table of links into records and picks those that answer a point's quotations,
 * with their provisions filled from the register. Index words and quotations go through the same
 * canonical form, so spelling variants meet before the comparison. An index word then becomes a
 * pattern that tolerates agreement endings, kept in a process-wide cache under a mutex.
 * `indice_present` canonicalises only the index word: its caller must pass a text already in that
 * form, as `liens_du_point` does once for all its links.
 */
#include "kernel/redaction/liens.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commun/commun.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {

using commun::Correspondance;
using commun::JsonOrdonne;
using commun::Motif;

std::string remplacer_par(const Motif& motif, const std::string& texte, std::string_view par) {
  return motif.remplacer(texte, [&](const Correspondance&) { return std::string(par); });
}

// An index word made a pattern: its words with their agreement endings, apart
// by white space, standing as whole words; a leading "nf" of several words is
// optional. `litteraux` are stems the text must hold for a match to be possible.
struct IndiceCompile {
  // Stays null when the index word holds no word at all; `indice_present` then answers false.
  std::unique_ptr<Motif> motif;
  std::vector<std::string> litteraux;
};

// Escapes ASCII punctuation so that it matches literally: "15.100" becomes "15\.100". Bytes from
// 0x80 up are copied untouched, which keeps multi-byte characters whole. The unsigned cast matters
// because `isalnum` is undefined for negative values.
std::string echappe_pour_motif(std::string_view mot) {
  std::string s;
  for (char c : mot) {
    const auto o = static_cast<unsigned char>(c);
    if (o < 0x80 && !std::isalnum(o)) s += '\\';
    s += c;
  }
  return s;
}

// Drops a plural mark, then allows endings after the stem: "portes" becomes "porte" with an
// optional "e", "s" or "es", and "materiel" also admits "materielle". `radical` receives the
// unescaped stem, which a match necessarily contains. Words under four characters keep their final
// "s" or "x", as do those where a digit precedes it.
std::string avec_accords(std::string mot, std::string& radical) {
  if (commun::longueur_utf8(mot) >= 4 && (mot.back() == 's' || mot.back() == 'x')) {
    const char avant = mot[mot.size() - 2];
    if (avant >= 'a' && avant <= 'z') mot.pop_back();
  }
  radical = mot;
  if (mot.ends_with("e")) return echappe_pour_motif(mot) + "(?:e|s|es)?";
  if (mot.ends_with("el")) return echappe_pour_motif(mot) + "(?:s|le|les)?";
  return echappe_pour_motif(mot) + "(?:s|x)?";
}

// For "NF C15-100" the canonical form is "nf c 15.100". The pattern then takes an optional "nf",
// "c" and "15.100" separated by white space, and the required stems are "c" and "15.100".
std::shared_ptr<const IndiceCompile> compiler_l_indice(std::string_view indice) {
  auto compile = std::make_shared<IndiceCompile>();
  const std::string forme = canonique(indice);
  std::vector<std::string> morceaux;
  for (std::size_t d = 0; d < forme.size();) {
    // Without a further space `find` gives `npos`, brought back to the size so that the last word
    // is taken and the loop ends.
    const std::size_t f = std::min(forme.find(' ', d), forme.size());
    if (f > d) morceaux.push_back(forme.substr(d, f - d));
    d = f + 1;
  }
  if (morceaux.empty()) return compile;
  std::string source = R"((?<![\p{L}\p{N}]))";
  std::size_t i = 0;
  // A lone "nf" stays required, since the pattern would otherwise have no word left. When
  // optional, it is left out of `litteraux`, or texts without it would be ruled out before the
  // pattern is tried.
  if (morceaux.size() > 1 && morceaux.front() == "nf") {
    source += R"((?:nf\s+)?)";
    i = 1;
  }
  for (std::size_t k = i; k < morceaux.size(); ++k) {
    if (k > i) source += R"(\s+)";
    std::string radical;
    source += avec_accords(morceaux[k], radical);
    compile->litteraux.push_back(std::move(radical));
  }
  source += R"((?![\p{L}\p{N}]))";
  compile->motif = std::make_unique<Motif>(source);
  return compile;
}

// Index words come from the trade's data files: a bounded set, each compiled
// on its first use and shared by every thread.
std::shared_ptr<const IndiceCompile> indice_compile(std::string_view indice) {
  static std::mutex verrou;
  static std::unordered_map<std::string, std::shared_ptr<const IndiceCompile>> cache;  // guarded by verrou
  {
    std::lock_guard garde(verrou);
    if (const auto it = cache.find(std::string(indice)); it != cache.end()) return it->second;
  }
  // Compiled outside the lock so that other threads do not wait. Two threads may compile the same
  // word; `emplace` keeps the first entry and the other thread returns its own equivalent copy.
  auto compile = compiler_l_indice(indice);
  std::lock_guard garde(verrou);
  // Bounds the cache. Patterns still in use outlive the clearing through their `shared_ptr`.
  if (cache.size() >= 4096) cache.clear();
  cache.emplace(std::string(indice), compile);
  return compile;
}

[[noreturn]] void liens_invalides(std::string_view ou, std::string_view quoi) {
  throw DonneesInvalides("liens illisibles : " + std::string(ou) + " : " + std::string(quoi));
}

// An absent optional key gives an empty text, but a value of the wrong type fails whether the key
// is required or not.
std::string texte_du_lien(const JsonOrdonne& table, const char* cle, std::string_view ou, bool requis) {
  const JsonOrdonne* it = champ_de_table(table, cle);
  if (!it) {
    if (requis) liens_invalides(ou, std::string("« ") + cle + " » manque");
    return {};
  }
  if (!it->is_string()) liens_invalides(ou, std::string("« ") + cle + " » doit être un texte");
  return it->get<std::string>();
}

// An absent key gives an empty list, whose effect in `liens_du_point` depends on the field:
// without `indices` or `points` a link is not served, while without `contextes` it has no
// condition to meet.
std::vector<std::string> textes_du_lien(const JsonOrdonne& table, const char* cle, std::string_view ou) {
  const JsonOrdonne* it = champ_de_table(table, cle);
  if (!it) return {};
  std::vector<std::string> sortie;
  if (it->is_array())
    for (const auto& e : *it) {
      if (!e.is_string()) liens_invalides(ou, std::string("« ") + cle + " » doit être une liste de textes");
      sortie.push_back(e.get<std::string>());
    }
  else
    liens_invalides(ou, std::string("« ") + cle + " » doit être une liste de textes");
  return sortie;
}

}  // namespace

const Motif& EMPLACEMENT() {
  static const Motif m(R"(\{([a-z_]+)\})");
  return m;
}

// The first malformed link throws, so the caller gets a complete list or none. An absent or null
// "liens" is a valid table without links. "corps" serves only to locate errors, with ranks counted
// from 1.
std::vector<Lien> liens_depuis(const JsonOrdonne& table) {
  if (!table.is_object()) liens_invalides("fichier", "une table est attendue");
  const auto corps = table.find("corps");
  const std::string nom = corps != table.end() && corps->is_string() ? corps->get<std::string>() : std::string();
  const auto liste = table.find("liens");
  if (liste == table.end() || liste->is_null()) return {};
  if (!liste->is_array()) liens_invalides(nom, "« liens » doit être une liste de tables");
  std::vector<Lien> liens;
  std::size_t rang = 0;
  for (const auto& l : *liste) {
    ++rang;
    const std::string ou = nom + ", lien " + std::to_string(rang);
    if (!l.is_object()) liens_invalides(ou, "une table est attendue");
    Lien lien;
    lien.id = texte_du_lien(l, "id", ou, true);
    lien.contrainte = texte_du_lien(l, "contrainte", ou, true);
    lien.indices = textes_du_lien(l, "indices", ou);
    lien.points = textes_du_lien(l, "points", ou);
    lien.reponse = texte_du_lien(l, "reponse", ou, true);
    lien.paragraphe = texte_du_lien(l, "paragraphe", ou, false);
    lien.contextes = textes_du_lien(l, "contextes", ou);
    liens.push_back(std::move(lien));
  }
  return liens;
}

// Traced on "NFC15-100": "nfc15-100", "nf c15-100", "nf c 15-100", then "nf c 15.100". Likewise
// "12 000" becomes "12.000", and "sous-couche" becomes "sous couche". A change here affects index
// words and quotations alike.
std::string canonique(std::string_view texte) {
  static const Motif nf_colle(R"((?<![a-z0-9])nf(?=[a-z]\s*[0-9]))");
  static const Motif lettres_du_nombre(R"((?<![a-z0-9])([a-z]{1,3})-?(?=[0-9]))");
  // The digits are only looked at, not consumed, so successive separators are all replaced:
  // "1-2-3" gives "1.2.3".
  static const Motif entre_chiffres(R"((?<=[0-9])[ .\-](?=[0-9]))");
  static const Motif apres_virgule(R"(,\s+(?=[a-z0-9]))");
  static const Motif entre_lettres(R"((?<=[a-z])-(?=[a-z]))");
  std::string t = normaliser(texte);
  t = remplacer_par(nf_colle, t, "nf ");
  t = lettres_du_nombre.remplacer(t, [&](const Correspondance& c) {
    const auto& g = *c.groupes[0];
    return t.substr(g.first, g.second - g.first) + " ";
  });
  t = remplacer_par(entre_chiffres, t, ".");
  t = remplacer_par(apres_virgule, t, ",");
  return remplacer_par(entre_lettres, t, " ");
}

bool indice_present(std::string_view indice, std::string_view texte_canonique) {
  const auto compile = indice_compile(indice);
  if (!compile->motif) return false;
  // A cheap substring test spares the pattern search when a stem is missing.
  for (const auto& l : compile->litteraux)
    if (texte_canonique.find(l) == std::string_view::npos) return false;
  return compile->motif->trouve_dans(texte_canonique);
}

std::vector<std::pair<Lien, std::string>> liens_du_point(const std::vector<Lien>& liens, std::string_view titre,
                                                         const std::vector<std::string>& citations,
                                                         const Registre& registre,
                                                         const std::set<std::string>& contextes) {
  const std::string texte = canonique(commun::joindre(citations, " "));
  // A flag declares an element; it never stands in a provision's text.
  auto valeur = [&](const std::string& nom) -> std::optional<std::string> {
    const auto it = registre.find(nom);
    if (it == registre.end()) return std::nullopt;
    std::string v = rogne(it->second);
    if (v.empty() || est_drapeau(v)) return std::nullopt;
    return v;
  };
  std::vector<std::pair<Lien, std::string>> servis;
  for (const auto& lien : liens) {
    // Table order is the priority: once the limit is reached, later links are not examined.
    if (servis.size() >= LIENS_SERVIS_MAX) break;
    if (std::find(lien.points.begin(), lien.points.end(), titre) == lien.points.end()) continue;
    if (!std::all_of(lien.contextes.begin(), lien.contextes.end(),
                     [&](const std::string& c) { return contextes.contains(c); }))
      continue;
    if (!std::any_of(lien.indices.begin(), lien.indices.end(),
                     [&](const std::string& i) { return indice_present(i, texte); }))
      continue;
    // All slots are checked before the replacement, which dereferences `valeur` without testing
    // it. A provision without slots passes as it is.
    bool complet = true;
    for (const auto& c : EMPLACEMENT().toutes(lien.reponse)) {
      const auto& g = *c.groupes[0];
      if (!valeur(lien.reponse.substr(g.first, g.second - g.first))) complet = false;
    }
    if (!complet) continue;
    std::string disposition = EMPLACEMENT().remplacer(lien.reponse, [&](const Correspondance& c) {
      const auto& g = *c.groupes[0];
      return *valeur(lien.reponse.substr(g.first, g.second - g.first));
    });
    servis.emplace_back(lien, std::move(disposition));
  }
  return servis;
}

}  // namespace orvalin::kernel::redaction
