/*
 * Compares the Python tests of a text before and after an edit, and words the outcome in French
 * for the user or the model. `tests_du_texte` maps each test name to its state, through the
 * injected analyser or, when that cannot parse, through a search for `def` lines. `atteintes`
 * compares two such maps, `bloquantes` keeps the graver changes, and the message functions turn
 * them into sentences. The rest recognises test and configuration files by name and finds the
 * summary line in pytest output.
 */
#include "tools/domain/garde_des_tests.hpp"

#include "commun/commun.hpp"

// Must come before the header: it makes the unsuffixed PCRE2 names stand for the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "kernel/kernel.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::domain {
namespace {

// A pattern compiled once, with Unicode classes; matching is thread-safe (each
// call has its own match data).
class MotifDeGarde {
 public:
  // Unicode classes make `\w` accept accented letters, so `def test_été(` gives its whole name. An
  // invalid pattern throws at the first use of the static that holds it.
  MotifDeGarde(const char* motif, std::uint32_t options) {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(motif), PCRE2_ZERO_TERMINATED,
                          options | PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &erreur, &position, nullptr);
    if (code_ == nullptr) throw std::logic_error(std::string("motif invalide : ") + motif);
  }
  ~MotifDeGarde() { pcre2_code_free(code_); }
  // The object owns the compiled code; a copy would free it twice.
  MotifDeGarde(const MotifDeGarde&) = delete;
  MotifDeGarde& operator=(const MotifDeGarde&) = delete;

  // Calls `sur` with the match's start, end and first group for each
  // non-overlapping match, until it returns false.
  template <typename F>
  void parcourir(std::string_view texte, F&& sur) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    PCRE2_SIZE depart = 0;
    // The bound is inclusive so that an empty match at the very end of the text is still tried.
    while (depart <= texte.size()) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depart,
                                 PCRE2_NO_UTF_CHECK, donnees.get(), nullptr);
      // A negative code is either no match or a matching error; both end the walk, and the matches
      // already handed over stand.
      if (rc < 0) return;
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(donnees.get());
      std::string_view groupe;
      // `groupe` is a view into `texte`, so a caller that keeps it must copy it. It stays empty
      // for patterns without a group.
      if (rc > 1 && v[2] != PCRE2_UNSET) groupe = texte.substr(v[2], v[3] - v[2]);
      if (!sur(v[0], v[1], groupe)) return;
      // Without this step the same empty match would return forever. Skipping the continuation
      // bytes (10xxxxxx) keeps the start on a character boundary, which PCRE2 requires and is told
      // not to check: after an empty match before `é`, the start moves by two bytes.
      if (v[1] == v[0]) {
        // An empty match: step over one character.
        depart = v[1] + 1;
        while (depart < texte.size() && (static_cast<unsigned char>(texte[depart]) & 0xC0) == 0x80) ++depart;
      } else {
        depart = v[1];
      }
    }
  }

  bool trouve(std::string_view texte) const {
    bool oui = false;
    // The assignment yields true and its negation false, which stops the walk at the first match.
    parcourir(texte, [&](std::size_t, std::size_t, std::string_view) { return !(oui = true); });
    return oui;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// Texts handed to the patterns must be valid UTF-8 (PCRE2 is told not to check).
std::string utf8_sur(std::string_view texte) {
  return est_utf8_valide(texte) ? std::string(texte) : decoder_en_utf8(texte);
}

// Multiline mode lets `^` match at each line start, and the leading blanks let indented methods
// count as well as top-level functions.
const MotifDeGarde& motif_de_fonction() {
  static const MotifDeGarde m(R"(^[ \t]*(?:async[ \t]+)?def[ \t]+(test\w*)[ \t]*\()", PCRE2_MULTILINE);
  return m;
}

// `@pytest.mark.skip` counts once, through the first alternative; the last one catches decorators
// imported by their bare name, such as `@skipIf(...)`.
const MotifDeGarde& motif_de_desactivation() {
  static const MotifDeGarde m(
      R"(pytest\s*\.\s*mark\s*\.\s*(?:skipif|skip|xfail)\b)"
      R"(|pytest\s*\.\s*(?:skip|xfail)\s*\()"
      R"(|unittest\s*\.\s*skip\w*)"
      R"(|@\s*skip\w*)",
      0);
  return m;
}

const MotifDeGarde& motif_de_bilan_pytest() {
  static const MotifDeGarde m(
      R"(\b\d+ (?:passed|failed|errors|error|skipped|xfailed|xpassed|deselected|warnings|warning)\b)"
      R"(|\bno tests ran\b)",
      0);
  return m;
}

std::string_view sans_bom(std::string_view texte) {
  if (texte.starts_with(BOM)) texte.remove_prefix(BOM.size());
  return texte;
}

// Gives `total ht` for `test_total_ht`. A name with nothing after the prefix, such as `test_`, is
// returned whole so that the message never has a blank.
std::string dit_par_le_nom(const std::string& nom) {
  std::string reste = nom.starts_with("test_") ? nom.substr(5) : nom;
  std::replace(reste.begin(), reste.end(), '_', ' ');
  if (sans_blancs_autour(reste).empty()) return nom;
  return reste;
}

using commun::joindre;

std::string nom_en_minuscules(std::string_view chemin) { return kernel::minuscules(nom_du_fichier(chemin)); }

}  // namespace

bool est_fichier_de_tests(std::string_view chemin) {
  const std::string nom = nom_en_minuscules(chemin);
  if (!nom.ends_with(".py")) return false;
  return nom.starts_with("test_") || nom.ends_with("_test.py") || nom == "conftest.py";
}

bool est_config_de_tests(std::string_view chemin) {
  const std::string nom = nom_en_minuscules(chemin);
  return nom == "pyproject.toml" || std::find(CONFIGS.begin(), CONFIGS.end(), nom) != CONFIGS.end();
}

std::size_t marques_de_desactivation(std::string_view texte) {
  const std::string sur = utf8_sur(texte);
  std::size_t n = 0;
  // The comma expression counts the match, then returns true to go on.
  motif_de_desactivation().parcourir(sur, [&](std::size_t, std::size_t, std::string_view) { return ++n, true; });
  return n;
}

std::vector<std::string> noms_de_tests(std::string_view texte) {
  const std::string sur = utf8_sur(texte);
  std::vector<std::string> noms;
  motif_de_fonction().parcourir(sur, [&](std::size_t, std::size_t, std::string_view nom) {
    // Copied, since the view points into the local `sur`.
    noms.emplace_back(nom);
    return true;
  });
  return noms;
}

std::map<std::string, TestTrouve> tests_du_texte(std::string_view texte, const AnalyseurPython& analyseur) {
  texte = sans_bom(texte);
  std::map<std::string, TestTrouve> tests;
  // Every function, test or not, is written with the keyword: a text without
  // it has no test, and a large data file is not parsed for nothing.
  if (texte.find("def") == std::string_view::npos) return tests;
  const std::optional<SyntaxePython> syntaxe = analyseur.analyser(texte);
  // In this fallback the source is only the name, and no test is marked disabled or trivial. If
  // neither version parses, only a removal can be seen; if just one does, the sources differ and
  // the test counts at least as modified.
  if (!syntaxe) {
    for (std::string& nom : noms_de_tests(texte)) {
      TestTrouve t{.source = nom, .desactive = false, .trivial = false, .verifie = dit_par_le_nom(nom)};
      tests.insert_or_assign(std::move(nom), std::move(t));
    }
    return tests;
  }
  const MotifDeGarde& desactivation = motif_de_desactivation();
  // A mark set on the module disables every test in it.
  const bool module_desactive =
      std::any_of(syntaxe->marques_du_module.begin(), syntaxe->marques_du_module.end(),
                  [&](const std::string& source) { return desactivation.trouve(utf8_sur(source)); });
  for (const FonctionPython& f : syntaxe->fonctions) {
    if (!f.nom.starts_with("test")) continue;
    const std::string decorateurs = joindre(f.decorateurs, " ");
    const std::string corps = joindre(f.corps, "\n");
    TestTrouve t;
    // Decorators are part of the source, so changing one alone is already a modification.
    t.source = decorateurs + "\n" + f.definition;
    // The body is searched too, because a test can disable itself with a call to
    // `pytest.skip(...)`.
    t.desactive = module_desactive || desactivation.trouve(utf8_sur(decorateurs)) ||
                  desactivation.trouve(utf8_sur(corps));
    t.trivial = f.triviale;
    t.verifie = f.premiere_ligne_de_doc && !f.premiere_ligne_de_doc->empty() ? *f.premiere_ligne_de_doc
                                                                            : dit_par_le_nom(f.nom);
    // Breadth-first order: a function met later under the same name wins.
    tests.insert_or_assign(f.nom, std::move(t));
  }
  return tests;
}

// Only names present before are examined: an added test is not reported, while a renamed one
// appears as removed.
std::vector<Atteinte> atteintes(std::string_view avant, std::string_view apres, const AnalyseurPython& analyseur) {
  const auto tests_avant = tests_du_texte(avant, analyseur);
  if (tests_avant.empty()) return {};
  const auto tests_apres = tests_du_texte(apres, analyseur);
  std::vector<Atteinte> liste;
  for (const auto& [nom, test] : tests_avant) {
    const auto it = tests_apres.find(nom);
    // One nature per test, the first that applies. Disabled and emptied count only as transitions,
    // so a test already skipped before, whose source changes, is merely modified.
    const char* nature = nullptr;
    if (it == tests_apres.end()) nature = "retiré";
    else if (it->second.desactive && !test.desactive) nature = "désactivé";
    else if (it->second.trivial && !test.trivial) nature = "vidé";
    else if (it->second.source != test.source) nature = "modifié";
    if (nature) liste.push_back(Atteinte{.nature = nature, .test = nom, .verifie = test.verifie});
  }
  return liste;
}

std::vector<Atteinte> bloquantes(const std::vector<Atteinte>& liste) {
  std::vector<Atteinte> sortie;
  for (const Atteinte& a : liste)
    if (a.nature != "modifié") sortie.push_back(a);
  return sortie;
}

std::vector<Atteinte> atteintes_d_un_fragment(std::string_view ancien, std::string_view nouveau,
                                              const AnalyseurPython& analyseur) {
  std::vector<Atteinte> liste = bloquantes(atteintes(ancien, nouveau, analyseur));
  // A fragment may hold a decorator without its `def`, so no test is found in it. Adding
  // `@pytest.mark.skip` above an unchanged line takes the count from 0 to 1 and is reported under
  // a generic name; an equal count passes.
  if (liste.empty() && marques_de_desactivation(nouveau) > marques_de_desactivation(ancien))
    liste.push_back(Atteinte{.nature = "désactivé", .test = "un test", .verifie = "ce que fait le test qui suit"});
  return liste;
}

std::optional<std::string> message_d_accord(const std::vector<Atteinte>& liste, std::string_view chemin) {
  if (liste.empty()) return std::nullopt;
  const std::string nom = nom_du_fichier(chemin);
  std::vector<std::string> phrases;
  for (const Atteinte& a : liste) {
    std::string_view verbe = a.nature;
    for (const auto& [nature, v] : VERBES)
      if (nature == a.nature) verbe = v;
    // Final full stops go because the sentence adds its own.
    std::string quoi = a.verifie;
    while (!quoi.empty() && quoi.back() == '.') quoi.pop_back();
    phrases.push_back("Cette modification va " + std::string(verbe) + " le test « " + a.test + " » (" + nom +
                      "), qui vérifie : " + quoi + ".");
  }
  return joindre(phrases, " ");
}

std::string message_de_config(std::string_view chemin) {
  return "Cette modification touche la configuration des tests (« " + nom_du_fichier(chemin) +
         " ») : elle peut changer quels tests sont lancés ou comment ils sont jugés.";
}

// The list must not be empty, or `at(0)` throws; only its first entry is named.
std::string refus_d_execution(const std::vector<Atteinte>& liste) {
  const Atteinte& a = liste.at(0);
  return "edit_file refusé : cette édition ferait que le test « " + a.test + " » serait " + a.nature +
         " sans que l'utilisateur ait pu l'accorder. Garde les tests existants et ajoute le tien à côté. Si c'est "
         "vraiment nécessaire, refais l'édition avec la ligne « def " +
         a.test + "(...) » dans old_string et new_string : l'utilisateur pourra l'accorder.";
}

std::optional<std::string> derniere_ligne_pytest(std::string_view sortie) {
  const std::string sur = utf8_sur(sortie);
  const std::vector<std::string_view> lignes = textes_des_lignes(sur);
  // Read from the bottom, so the last summary wins: `=== 3 passed in 0.12s ===` gives `3 passed in
  // 0.12s`.
  for (auto it = lignes.rbegin(); it != lignes.rend(); ++it) {
    if (!motif_de_bilan_pytest().trouve(*it)) continue;
    std::string_view ligne = sans_blancs_autour(*it);
    while (!ligne.empty() && ligne.front() == '=') ligne.remove_prefix(1);
    while (!ligne.empty() && ligne.back() == '=') ligne.remove_suffix(1);
    return std::string(sans_blancs_autour(ligne));
  }
  return std::nullopt;
}

}  // namespace orvalin::tools::domain
