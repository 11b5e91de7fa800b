/*
 * Checks a run's final answer against the web pages read for it, and gathers beforehand what could
 * replace that answer. `apres` stores the sentences quoted in `fetch_url` results, by run, under a
 * lock. `examiner` then strips the answer, separates body from sources, marks references and
 * addresses that were not read, and decides whether to ask for a repair. If the correction cost
 * the answer too much, the stored sentences are sent instead. The stored entry must therefore
 * outlive that last test.
 */
#include "tools/adapters/controle_des_citations.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "tools/adapters/outils_web.hpp"
#include "tools/adapters/web_langues.hpp"
#include "tools/domain/texte_de_fichier.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters {

using commun::Correspondance;
using commun::Motif;

namespace {

// Built on the first call and kept; C++ makes the initialisation of a local static thread-safe.
// The other patterns below follow the same form.
const Motif& meta() {
  static const Motif motif(_META);
  return motif;
}

const Motif& adresse() {
  static const Motif motif(_URL);
  return motif;
}

const Motif& ligne_numerotee() {
  static const Motif motif(_SOURCE);
  return motif;
}

const Motif& fait() {
  static const Motif motif(_FAIT);
  return motif;
}

const Motif& etiquette() {
  static const Motif motif(_ETIQUETTE_DE_SOURCE);
  return motif;
}

// A reference written with one number; its group is the number.
const Motif& renvoi_simple() {
  static const Motif motif(R"(\[\s*(\d+)\s*\])");
  return motif;
}

// The literal "[n]" the marks replace.
const Motif& renvoi_exact() {
  static const Motif motif(R"(\[(\d+)\])");
  return motif;
}

// A sentence ends after ".", "!", "?" or ":" followed by white space.
const Motif& fin_de_phrase() {
  static const Motif motif(R"((?<=[.!?:])\s+)");
  return motif;
}

const Motif& chiffre() {
  static const Motif motif(R"(\d)");
  return motif;
}

const Motif& sauts_en_trop() {
  static const Motif motif(R"(\n{3,})");
  return motif;
}

const Motif& ligne_blanche() {
  static const Motif motif(R"(\n[ \t\r\f\v]*\n)");
  return motif;
}

// What a paragraph may number or count without stating a fact of the web:
// bracketed groups, list numbers at line starts, counts of pages, steps,
// points, sources or results.
const Motif& hors_faits() {
  static const Motif motif(
      R"((?im)\[[^\]]*\]|^\s*\d+[.)]\s|\b\d+\s*(?:pages?|étapes?|points?|sources?|résultats?)\b)");
  return motif;
}

// Index 0 is the first capturing group, not the whole match, which `sous_texte` returns. A group
// that took no part gives an empty string.
std::string groupe(std::string_view texte, const Correspondance& c, std::size_t i = 0) {
  const auto& g = c.groupes.at(i);
  return g ? std::string(texte.substr(g->first, g->second - g->first)) : std::string();
}

std::string sous_texte(std::string_view texte, const Correspondance& c) {
  return std::string(texte.substr(c.debut, c.fin - c.debut));
}

// The pieces are views into `texte`, which must outlive them. N separators give N + 1 pieces,
// empty ones included; with `fin_de_phrase`, "Oui. Non." gives "Oui." and "Non.", the look-behind
// leaving the full stop in place.
std::vector<std::string_view> decouper(std::string_view texte, const Motif& separateur) {
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  for (const auto& c : separateur.toutes(texte)) {
    morceaux.push_back(texte.substr(debut, c.debut - debut));
    debut = c.fin;
  }
  morceaux.push_back(texte.substr(debut));
  return morceaux;
}

// Even an empty text gives one line, so `front()` on the result is valid; "a\n" gives "a" and an
// empty line.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> lignes;
  for (std::size_t debut = 0;;) {
    const std::size_t fin = texte.find('\n', debut);
    lignes.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return lignes;
    debut = fin + 1;
  }
}

std::string_view sans_blancs_a_droite(std::string_view texte) {
  const std::string_view autour = domain::sans_blancs_autour(texte);
  if (autour.empty()) return {};
  // Keeps the leading blanks by measuring from the start of `texte`, which needs the trimmed view
  // to point into that same text.
  return texte.substr(0, static_cast<std::size_t>(autour.data() - texte.data()) + autour.size());
}

bool blanche(std::string_view ligne) { return domain::sans_blancs_autour(ligne).empty(); }

// The punctuation that closes a sentence after an address, which the address
// pattern takes along but which no address ends with once normalised.
std::size_t ponctuation_finale(std::string_view url) {
  std::size_t n = 0;
  while (n < url.size() && std::string_view(".,;:").find(url[url.size() - 1 - n]) != std::string_view::npos) ++n;
  return n;
}

// Judges paragraph by paragraph. One with a fact passes if it carries at least one number from
// `valides`, which then covers the whole paragraph, or if its figures are all supported by
// `appui`; the first that does neither settles the answer.
bool fait_sans_source(std::string_view corps, const std::set<std::string>& valides, std::string_view appui) {
  for (const std::string_view paragraphe : decouper(corps, ligne_blanche())) {
    // A space, not nothing, takes the place of what is removed: "12[3]45" must not become the
    // figure 1245. References are looked for in the untouched paragraph, since this copy has lost
    // its brackets.
    const std::string sans_comptes =
        hors_faits().remplacer(paragraphe, [](const Correspondance&) { return std::string(" "); });
    if (!fait().trouve_dans(sans_comptes)) continue;
    const auto renvois = renvoi_simple().toutes(paragraphe);
    if (std::any_of(renvois.begin(), renvois.end(),
                    [&](const Correspondance& r) { return valides.contains(groupe(paragraphe, r)); }))
      continue;
    // A figure the user or the company gave needs no page.
    std::vector<std::string> chiffres;
    for (const auto& f : kernel::faits_durs(sans_comptes))
      if (!f.empty() && f.front() >= '0' && f.front() <= '9') chiffres.push_back(f);
    // `all_of` is true on an empty list, so without the first test a fact with no figure would
    // pass as supported.
    if (!chiffres.empty() &&
        std::all_of(chiffres.begin(), chiffres.end(), [&](const std::string& f) { return kernel::appuye(f, appui); }))
      continue;
    return true;
  }
  return false;
}

}  // namespace

ControleDesCitations::ControleDesCitations(std::shared_ptr<domain::PagesLues> pages, AppuiHorsWeb appui_hors_web)
    : pages_(std::move(pages)), appui_hors_web_(std::move(appui_hors_web)) {
  if (!pages_) throw std::invalid_argument("le contrôle des citations a besoin des pages lues");
}

std::optional<std::string> ControleDesCitations::avant(const kernel::AppelOutil&, const kernel::ContexteOutil&) {
  return std::nullopt;
}

// Returns the result unchanged on each path; the call only records. The first line serves as the
// page's heading, and lines opening with "- « " as its quoted sentences, stored without the dash.
kernel::ResultatOutil ControleDesCitations::apres(const kernel::AppelOutil& appel, kernel::ResultatOutil resultat,
                                                  const kernel::ContexteOutil& contexte) {
  if (appel.nom != "fetch_url" || !resultat.ok || resultat.contenu.find(ENTETE_DES_PHRASES) == std::string::npos)
    return resultat;
  const auto lignes = lignes_de(resultat.contenu);
  const std::string entete(lignes.front());
  std::vector<std::string> phrases;
  for (const std::string_view ligne : lignes)
    if (ligne.starts_with("- « ")) phrases.emplace_back(domain::sans_blancs_autour(ligne.substr(2)));
  if (entete.empty() || phrases.empty()) return resultat;

  // Runs are kept in order of arrival, so the loop at the end drops the oldest first. `recopies`
  // refers into that container and must not be used once the erasing has begun. A heading already
  // stored for the run is not added twice.
  std::lock_guard garde(verrou_);
  auto run = std::find_if(recopiees_.begin(), recopiees_.end(),
                          [&](const auto& r) { return r.first == contexte.run_id; });
  if (run == recopiees_.end()) {
    recopiees_.emplace_back(contexte.run_id, std::vector<Recopie>{});
    run = std::prev(recopiees_.end());
  }
  auto& recopies = run->second;
  if (std::none_of(recopies.begin(), recopies.end(), [&](const Recopie& r) { return r.first == entete; }))
    recopies.emplace_back(entete, std::move(phrases));
  while (recopiees_.size() > kernel::RUNS_SUIVIS) recopiees_.erase(recopiees_.begin());
  return resultat;
}

// Lines without a match keep their spacing. A matching line is rebuilt from its remaining
// sentences, joined by single spaces, or vanishes if none remains.
std::string ControleDesCitations::sans_meta_dialogue(std::string_view texte) {
  std::vector<std::string> gardees;
  for (const std::string_view ligne : lignes_de(texte)) {
    if (!meta().trouve_dans(ligne)) {
      gardees.emplace_back(ligne);
      continue;
    }
    std::vector<std::string_view> phrases;
    for (const std::string_view phrase : decouper(ligne, fin_de_phrase())) {
      const std::string_view nette = domain::sans_blancs_autour(phrase);
      // A matching sentence that holds a digit is kept, as it may carry a figure of the answer.
      if (nette.empty() || (meta().trouve_dans(nette) && !chiffre().trouve_dans(nette))) continue;
      phrases.push_back(nette);
    }
    if (!phrases.empty()) gardees.push_back(commun::joindre(phrases, " "));
  }
  // Removed lines leave their blank neighbours behind: "a", blank, removed, blank, "b" joins as
  // three newlines, reduced here to two.
  const std::string joint =
      sauts_en_trop().remplacer(commun::joindre(gardees, "\n"), [](const Correspondance&) { return std::string("\n\n"); });
  return std::string(domain::sans_blancs_autour(joint));
}

std::optional<std::size_t> ControleDesCitations::debut_des_sources(std::string_view texte) {
  return kernel::debut_des_sources(texte);
}

kernel::Examen ControleDesCitations::examiner(const std::string& conversation_id, const std::string& run_id,
                                              const std::string& texte) {
  if (!pages_->actif(run_id)) return kernel::Examen{.texte = texte, .reparation = std::nullopt};

  // Both sides of the comparison go through the same normalisation, so spellings it treats as
  // equal match. Addresses given by the user count as readable too.
  std::set<std::string> lisibles;
  for (const auto& url : pages_->lues(conversation_id)) lisibles.insert(kernel::normaliser_url(url));
  for (const auto& url : pages_->de_l_utilisateur(conversation_id)) lisibles.insert(kernel::normaliser_url(url));
  const auto lisible = [&](std::string_view url) { return lisibles.contains(kernel::normaliser_url(url)); };

  const std::string appui = appui_hors_web_ ? appui_hors_web_(conversation_id) : std::string();
  const std::string nettoye = sans_valeur_non_trouvee(sans_meta_dialogue(texte), appui);

  // The offset is taken in the stripped text and is valid only there. Without a sources section
  // the whole text is body, and the loop below meets one blank line.
  const std::size_t debut = debut_des_sources(nettoye).value_or(nettoye.size());
  std::string corps = nettoye.substr(0, debut);
  bool corrige = false;
  std::set<std::string> valides;
  std::set<std::string> non_lus;
  std::vector<std::string> restantes;
  for (const std::string_view ligne : lignes_de(std::string_view(nettoye).substr(debut))) {
    if (blanche(ligne)) continue;
    // The label is removed for matching only; a line that stays is kept as it was written.
    const std::string sans_etiquette =
        etiquette().remplacer(ligne, [](const Correspondance&) { return std::string(); });
    const auto adresses = adresse().toutes(sans_etiquette);
    const auto numero = ligne_numerotee().premiere(sans_etiquette);
    const bool une_lisible = std::any_of(adresses.begin(), adresses.end(), [&](const Correspondance& a) {
      return lisible(sous_texte(sans_etiquette, a));
    });
    // One readable address is enough to keep a line. If "[2]" has only unread ones, the line goes
    // and "2" is marked in the body. A line without an address stays, but does not make its number
    // valid.
    if (!adresses.empty() && !une_lisible) {
      corrige = true;
      if (numero) non_lus.insert(groupe(sans_etiquette, *numero));
      continue;
    }
    if (numero && une_lisible) valides.insert(groupe(sans_etiquette, *numero));
    restantes.emplace_back(ligne);
  }
  if (!non_lus.empty())
    corps = renvoi_exact().remplacer(corps, [&](const Correspondance& r) {
      const std::string n = groupe(corps, r);
      if (!non_lus.contains(n)) return sous_texte(corps, r);
      std::string marque(SOURCE_NON_LUE);
      // The constant must contain "{n}": otherwise `find` returns `npos` and `replace` throws.
      marque.replace(marque.find("{n}"), 3, n);
      return marque;
    });
  // The callback reads the old `corps`, which is assigned only after the replacement has finished,
  // so the match offsets still hold.
  corps = adresse().remplacer(corps, [&](const Correspondance& a) {
    const std::string url = sous_texte(corps, a);
    if (lisible(url)) return url;
    corrige = true;
    // The pattern takes closing punctuation along with the address, so it is put back: an unread
    // address ending in ".," leaves the mark followed by ".,".
    return std::string(ADRESSE_NON_LUE) + url.substr(url.size() - ponctuation_finale(url));
  });

  std::string reponse = nettoye;
  // Without a correction the stripped text keeps its own layout; otherwise it is put together
  // again from the body and the remaining source lines.
  if (corrige) {
    reponse = std::string(sans_blancs_a_droite(corps));
    // A single remaining line without an address is taken for the section's heading and dropped,
    // so that no empty list of sources is shown.
    const bool entete_seule = restantes.size() == 1 && !adresse().trouve_dans(restantes.front());
    if (!restantes.empty() && !entete_seule) reponse += "\n\n" + commun::joindre(restantes, "\n");
  }

  // Runs on the marked body. When a repair is wanted, neither the run's pages nor its stored
  // sentences are released here, so both remain for another examination.
  const bool a_reparer = fait_sans_source(corps, valides, appui);
  if (!a_reparer) pages_->fin_de_run(run_id);
  if (domain::amputee(texte, reponse)) {
    // May be the second `fin_de_run` for this run, after the one just above, so that method has to
    // bear being repeated. The comparison is with the text as received, and therefore counts what
    // the first stripping removed.
    pages_->fin_de_run(run_id);
    return kernel::Examen{.texte = _remplacement(run_id), .reparation = std::nullopt};
  }
  // Comes after the test above because `_remplacement` needs the stored sentences; removed
  // earlier, they would leave it only `RIEN_TROUVE_CLOUD`.
  if (!a_reparer) _retirer(run_id);
  return kernel::Examen{.texte = std::move(reponse),
                        .reparation = a_reparer ? std::optional<std::string>(REPARATION_DES_CITATIONS) : std::nullopt};
}

// Takes `verrou_` itself, so it is called without that lock held. The sentences are moved out and
// the entry erased: a second call for the same run returns nothing.
std::vector<ControleDesCitations::Recopie> ControleDesCitations::_retirer(const std::string& run_id) {
  std::lock_guard garde(verrou_);
  const auto run =
      std::find_if(recopiees_.begin(), recopiees_.end(), [&](const auto& r) { return r.first == run_id; });
  if (run == recopiees_.end()) return {};
  std::vector<Recopie> recopies = std::move(run->second);
  recopiees_.erase(run);
  return recopies;
}

// Numbers the stored pages from 1 in the order they were first recorded, each heading followed by
// its sentences indented by four spaces.
std::string ControleDesCitations::_remplacement(const std::string& run_id) {
  const std::vector<Recopie> recopies = _retirer(run_id);
  if (recopies.empty()) return std::string(RIEN_TROUVE_CLOUD);
  std::vector<std::string> lignes{std::string(PHRASE_CADRE_CLOUD), "", std::string(kernel::ENTETE_DES_CITATIONS)};
  for (std::size_t i = 0; i < recopies.size(); ++i) {
    lignes.push_back("[" + std::to_string(i + 1) + "] " + recopies[i].first);
    for (const auto& phrase : recopies[i].second) lignes.push_back("    " + phrase);
  }
  return commun::joindre(lignes, "\n");
}

}  // namespace orvalin::tools::adapters
