/*
 * Serves texts, lists, word sets and compiled patterns from one TOML table per language, read on
 * first use. Lookups follow a dotted path through the table; plain values are copied out, while
 * word sets and patterns are cached beside the table under the same per-language lock. That lock
 * is not recursive, so code holding it must not call a function that loads or looks up through the
 * table. The later functions build on these lookups to fill phrases, gather check patterns and
 * guess a text's language from its function words.
 */
#include "langues/adapters/tables.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "commun/commun.hpp"
#include "platform/platform.hpp"

namespace orvalin::langues::adapters {

namespace fs = std::filesystem;
using domain::code;
using domain::LANGUES_LIVREES;

namespace {

// One language's table and what is derived from it. The table is set once and
// never replaced, so references handed out stay valid for the process.
struct Etat {
  std::mutex verrou;
  std::unique_ptr<const toml::table> table;                                      // guarded by verrou
  std::map<std::string, std::unique_ptr<const std::set<std::string>>, std::less<>> mots;  // guarded by verrou
  std::map<std::string, std::shared_ptr<const Motif>, std::less<>> motifs;       // guarded by verrou
  // Paths whose text is empty, remembered so that later calls answer null without looking the text
  // up again.
  std::set<std::string, std::less<>> motifs_vides;                               // guarded by verrou
};

// The enum value is the array index, so each Langue must stay below the size of LANGUES_LIVREES.
Etat& etat(Langue langue) {
  static Etat etats[LANGUES_LIVREES.size()];
  return etats[static_cast<std::size_t>(langue)];
}

std::string nom_de_cle(Langue langue, std::string_view chemin) {
  return "clé absente de la table " + std::string(code(langue)) + " : " + std::string(chemin);
}

std::unique_ptr<const toml::table> charger(Langue langue) {
  const fs::path chemin = dossier_des_tables() / (std::string(code(langue)) + ".toml");
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw TableIllisible("table de langue illisible : " + chemin.string() + " (fichier absent ou fermé)");
  std::ostringstream contenu;
  contenu << flux.rdbuf();
  try {
    return std::make_unique<const toml::table>(toml::parse(contenu.str(), chemin.string()));
  } catch (const toml::parse_error& e) {
    std::ostringstream raison;
    raison << e.description() << ", ligne " << e.source().begin.line;
    throw TableIllisible("table de langue illisible : " + chemin.string() + " (" + raison.str() + ")");
  }
}

const toml::table& table_chargee(Etat& e, Langue langue) {
  // Caller holds e.verrou. A failure leaves nothing behind, so the next
  // lookup reads the file again.
  if (!e.table) e.table = charger(langue);
  return *e.table;
}

// Walks one key per dot. For "controles.non_verifie" the first turn takes "controles" and sets
// debut to 10, and the second takes the rest and returns its node. A step through something that
// is not a table leaves courante null, which throws on the next turn; an empty path or a doubled
// dot throws as an empty key. A key that itself contains a dot cannot be reached.
const toml::node& chercher(const toml::table& racine, Langue langue, std::string_view chemin) {
  const toml::node* noeud = nullptr;
  const toml::table* courante = &racine;
  std::size_t debut = 0;
  while (true) {
    const auto point = chemin.find('.', debut);
    const std::string_view cle = chemin.substr(debut, point == std::string_view::npos ? chemin.npos : point - debut);
    if (!courante || cle.empty()) throw CleAbsente(nom_de_cle(langue, chemin));
    noeud = courante->get(cle);
    if (!noeud) throw CleAbsente(nom_de_cle(langue, chemin));
    if (point == std::string_view::npos) return *noeud;
    courante = noeud->as_table();
    debut = point + 1;
  }
}

// No conversion is made: a number or a boolean is refused like a missing key.
std::string texte_du_noeud(const toml::node& n, Langue langue, std::string_view chemin) {
  const auto* t = n.as_string();
  if (!t) throw CleAbsente(nom_de_cle(langue, chemin) + " (un texte est attendu)");
  return t->get();
}

}  // namespace

fs::path dossier_des_tables() { return platform::dossier_des_donnees() / "langues" / "tables"; }

// The lock covers the loading only. Callers read the returned table without it, which works
// because the table does not change once loaded.
const toml::table& table(Langue langue) {
  Etat& e = etat(langue);
  std::lock_guard verrou(e.verrou);
  return table_chargee(e, langue);
}

const toml::node& section(Langue langue, std::string_view chemin) { return chercher(table(langue), langue, chemin); }

std::string texte(Langue langue, std::string_view chemin) {
  return texte_du_noeud(section(langue, chemin), langue, chemin);
}

std::vector<std::string> liste(Langue langue, std::string_view chemin) {
  const auto* l = section(langue, chemin).as_array();
  if (!l) throw CleAbsente(nom_de_cle(langue, chemin) + " (une liste est attendue)");
  std::vector<std::string> resultat;
  // One element that is not a text makes the whole call throw; no partial list is returned.
  for (const toml::node& n : *l) resultat.push_back(texte_du_noeud(n, langue, chemin));
  return resultat;
}

// Reads a single level: a nested table among the values throws. The result is ordered by key, not
// by place in the file.
std::map<std::string, std::string> carte(Langue langue, std::string_view chemin) {
  const auto* t = section(langue, chemin).as_table();
  if (!t) throw CleAbsente(nom_de_cle(langue, chemin) + " (une table est attendue)");
  std::map<std::string, std::string> resultat;
  for (const auto& [cle, valeur] : *t) resultat.emplace(std::string(cle.str()), texte_du_noeud(valeur, langue, chemin));
  return resultat;
}

const std::set<std::string>& mots(Langue langue, std::string_view chemin) {
  Etat& e = etat(langue);
  {
    // Released before the list is read, because that path locks the same mutex and would deadlock
    // here.
    std::lock_guard verrou(e.verrou);
    if (auto it = e.mots.find(chemin); it != e.mots.end()) return *it->second;
  }
  const auto textes = liste(langue, chemin);
  auto ensemble = std::make_unique<const std::set<std::string>>(textes.begin(), textes.end());
  std::lock_guard verrou(e.verrou);
  // Two threads may build the set at once; the first stored is the one kept.
  auto [it, insere] = e.mots.try_emplace(std::string(chemin), std::move(ensemble));
  return *it->second;
}

// Null means the text is present but empty. A missing key or an invalid pattern throws instead,
// and nothing is cached then, so the next call tries again.
std::shared_ptr<const Motif> motif(Langue langue, std::string_view chemin) {
  Etat& e = etat(langue);
  {
    std::lock_guard verrou(e.verrou);
    if (auto it = e.motifs.find(chemin); it != e.motifs.end()) return it->second;
    if (e.motifs_vides.count(chemin)) return nullptr;
  }
  const std::string source = texte(langue, chemin);
  std::shared_ptr<const Motif> compile = source.empty() ? nullptr : std::make_shared<const Motif>(source);
  std::lock_guard verrou(e.verrou);
  if (!compile) {
    e.motifs_vides.emplace(chemin);
    return nullptr;
  }
  // If another thread stored this pattern meanwhile, its copy is kept and returned, and the one
  // just compiled is dropped.
  auto [it, insere] = e.motifs.try_emplace(std::string(chemin), std::move(compile));
  return it->second;
}

// Replaces {name} by its value. With x = 1, "a {x} {y}" gives "a 1 {y}": an unknown name or an
// unclosed brace is copied as it stands. Inserted values are not scanned again, so braces inside
// them stay literal.
std::string remplir(std::string_view modele, const std::map<std::string, std::string>& valeurs) {
  std::string resultat;
  std::size_t i = 0;
  while (i < modele.size()) {
    if (modele[i] == '{') {
      const auto fin = modele.find('}', i + 1);
      if (fin != std::string_view::npos) {
        if (auto it = valeurs.find(std::string(modele.substr(i + 1, fin - i - 1))); it != valeurs.end()) {
          resultat += it->second;
          i = fin + 1;
          continue;
        }
      }
    }
    // After an unknown name only the brace is copied, so a placeholder starting just behind it is
    // still found: "{{x}" gives "{1".
    resultat += modele[i++];
  }
  return resultat;
}

namespace {

// The table read is that of dans, and cle picks the entry by its language code. The whole map is
// read first, so one entry that is not a text makes every lookup in it fail.
std::string valeur_de_carte(Langue dans, std::string_view chemin, Langue cle) {
  const auto c = carte(dans, chemin);
  const auto it = c.find(std::string(code(cle)));
  if (it == c.end()) throw CleAbsente(nom_de_cle(dans, std::string(chemin) + "." + std::string(code(cle))));
  return it->second;
}

}  // namespace

std::string nom_de_langue(Langue langue, Langue dans) { return valeur_de_carte(dans, "noms", langue); }

std::string adjectif_de_langue(Langue langue, Langue dans) { return valeur_de_carte(dans, "adjectifs", langue); }

// Logs the phrase as well as returning it; motifs_pour calls it for the log alone.
std::string non_verifie(Langue langue, Langue dans) {
  std::string phrase = remplir(texte(dans, "controles.non_verifie"), {{"langue", nom_de_langue(langue, dans)}});
  commun::journal("orvalin.langues")->info("contrôle {}", phrase);
  return phrase;
}

// Puts the base pattern first, then that of the language when it differs, so the result holds zero
// to two patterns. An empty pattern is logged and skipped, while a missing key still throws.
std::vector<std::shared_ptr<const Motif>> motifs_pour(std::string_view chemin, Langue langue, Langue base) {
  std::vector<std::shared_ptr<const Motif>> resultat;
  if (auto m = motif(base, chemin))
    resultat.push_back(std::move(m));
  else
    // Not passed over in silence: the base check itself could not run.
    non_verifie(base);
  if (langue != base) {
    if (auto m = motif(langue, chemin))
      resultat.push_back(std::move(m));
    else
      non_verifie(langue);
  }
  return resultat;
}

std::string ligne_de_langue_de_sortie(Langue sortie, Langue consignes) {
  return remplir(texte(consignes, "sortie.ligne"), {{"langue", nom_de_langue(sortie, consignes)}});
}

// The example comes first in the pair and the reminder second, both written in the language of
// consignes.
std::pair<std::string, std::string> parade_de_langue(Langue sortie, Langue consignes) {
  return {valeur_de_carte(consignes, "parade.exemples", sortie), valeur_de_carte(consignes, "parade.rappels", sortie)};
}

// Copies each cached set, so the caller owns the result.
std::map<Langue, std::set<std::string>> mots_outils() {
  std::map<Langue, std::set<std::string>> resultat;
  for (const Langue l : LANGUES_LIVREES) resultat.emplace(l, mots(l, "detection.mots_outils"));
  return resultat;
}

ComptesDeMotsOutils comptes_de_mots_outils(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.toLower(icu::Locale::getRoot());
  const auto outils = mots_outils();
  ComptesDeMotsOutils comptes;
  // Each shipped language gets an entry even when none of its words occur.
  for (const Langue l : LANGUES_LIVREES) comptes.par_langue[l] = 0;

  auto compter = [&](const icu::UnicodeString& mot) {
    std::string utf8;
    mot.toUTF8String(utf8);
    ++comptes.mots;
    // A word found in several sets counts once for each of those languages, but once in the total.
    for (const auto& [l, ensemble] : outils)
      if (ensemble.count(utf8)) ++comptes.par_langue[l];
  };
  icu::UnicodeString mot;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // Whatever falls outside these ranges ends the word, apostrophes and digits included: "l'été"
    // counts as "l" and "été".
    const bool lettre = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFF);
    if (lettre) {
      mot.append(c);
    } else if (!mot.isEmpty()) {
      compter(mot);
      mot.remove();
    }
  }
  // A text ending in a letter has no separator to close its last word.
  if (!mot.isEmpty()) compter(mot);
  return comptes;
}

Langue langue_du_texte(std::string_view texte, Langue defaut) {
  const auto comptes = comptes_de_mots_outils(texte);
  std::size_t meilleur = 0;
  std::optional<Langue> gagnante;
  for (const auto& [l, n] : comptes.par_langue) {
    if (n > meilleur) {
      meilleur = n;
      gagnante = l;
    } else if (n == meilleur) {
      // A tie clears the winner but keeps the best count, so a later language must beat it
      // strictly. Counts of 3 and 3 give defaut; 3, 3 and 4 give the third. When all are zero,
      // defaut is returned too.
      gagnante.reset();
    }
  }
  return (meilleur > 0 && gagnante) ? *gagnante : defaut;
}

}  // namespace orvalin::langues::adapters
