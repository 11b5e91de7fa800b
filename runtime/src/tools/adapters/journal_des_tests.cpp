/*
 * Keeps, per conversation, the first recorded text of test files and test configurations, then
 * compares it with the disk to report what changed. noter and photographier fill the store, bilan
 * compares, and bloc_verifie puts the result beside pytest's last line. The first text recorded is
 * the baseline, so a file must be noted before it is changed. One mutex guards the store and the
 * set of folders already walked, and is not held while files are read.
 */
#include "tools/adapters/journal_des_tests.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kernel/kernel.hpp"
#include "tools/domain/dossiers_ignores.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {
namespace fs = std::filesystem;

namespace {

bool est_a_noter(std::string_view chemin) {
  return domain::est_fichier_de_tests(chemin) || domain::est_config_de_tests(chemin);
}

bool est_ignore(const std::string& nom) {
  if (nom.starts_with(".")) return true;
  const std::string minuscule = kernel::minuscules(nom);
  return std::find(domain::DOSSIERS_IGNORES.begin(), domain::DOSSIERS_IGNORES.end(), minuscule) !=
         domain::DOSSIERS_IGNORES.end();
}

}  // namespace

// The normalisation of dots works on the text alone, so a file deleted since it was noted still
// gets the same key. If no absolute path can be formed, the path is keyed as given.
std::string chemin_normalise(std::string_view chemin) {
  std::error_code ec;
  fs::path absolu = fs::absolute(fs::path(chemin), ec);
  if (ec) absolu = fs::path(chemin);
  return kernel::cle(absolu.lexically_normal().string(), kernel::dialecte_du_systeme());
}

std::optional<std::string> lire_pour_le_journal(const std::string& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::string octets(OCTETS_DU_JOURNAL_MAX, '\0');
  flux.read(octets.data(), static_cast<std::streamsize>(octets.size()));
  // A file shorter than the buffer sets the end and fail bits but not bad, so it is not an error;
  // a 12-byte file is then cut to 12 by gcount.
  if (flux.bad()) return std::nullopt;
  octets.resize(static_cast<std::size_t>(flux.gcount()));
  return domain::decoder_en_utf8(octets);
}

void JournalDesTests::noter(const std::string& conversation_id, std::string_view chemin,
                            const std::optional<std::string>& texte) {
  if (!est_a_noter(chemin)) return;
  const std::string cle = chemin_normalise(chemin);
  std::lock_guard garde(verrou_);
  auto it = std::find_if(premiers_textes_.begin(), premiers_textes_.end(),
                         [&](const auto& p) { return p.first == conversation_id; });
  if (it == premiers_textes_.end()) {
    premiers_textes_.emplace_back(conversation_id, PremiersTextes{});
  } else {
    // Moves the conversation to the back without copying its texts, so the front stays the least
    // recently written and back() is the right entry in both branches.
    premiers_textes_.splice(premiers_textes_.end(), premiers_textes_, it);
  }
  // An existing key keeps its text. A missing text is stored as empty, which bilan cannot tell
  // from an empty file.
  premiers_textes_.back().second.try_emplace(cle, texte.value_or(std::string()));
  while (premiers_textes_.size() > CONVERSATIONS_MAX) {
    const std::string partie = premiers_textes_.front().first;
    premiers_textes_.pop_front();
    // Forgetting the evicted conversation's folders lets photographier walk them again if it
    // returns.
    std::erase_if(parcourus_, [&](const auto& paire) { return paire.first == partie; });
  }
}

void JournalDesTests::photographier(const std::string& conversation_id, std::string_view dossier) {
  const std::string cle = chemin_normalise(dossier);
  {
    std::lock_guard garde(verrou_);
    // The folder is marked before the walk, so a concurrent second call returns at once, perhaps
    // before the first has finished. The lock ends with this block because noter takes the same
    // non-recursive mutex.
    if (!parcourus_.emplace(conversation_id, cle).second) return;
  }
  // Top-down, depth first, as a folder walk without followed links goes.
  std::vector<fs::path> a_parcourir{fs::path(dossier)};
  std::size_t vus = 0;
  while (!a_parcourir.empty()) {
    const fs::path courant = std::move(a_parcourir.back());
    a_parcourir.pop_back();
    std::error_code ec;
    std::vector<fs::directory_entry> entrees;
    for (fs::directory_iterator it(courant, ec), fin; !ec && it != fin; it.increment(ec)) entrees.push_back(*it);
    std::sort(entrees.begin(), entrees.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    std::vector<fs::path> sous_dossiers;
    for (const fs::directory_entry& entree : entrees) {
      std::error_code e;
      if (entree.is_directory(e)) {
        // is_directory follows links, so a linked folder must be skipped here, which also prevents
        // endless loops.
        if (entree.is_symlink(e)) continue;
        if (!est_ignore(entree.path().filename().string())) sous_dossiers.push_back(entree.path());
        continue;
      }
      ++vus;
      const std::string chemin = entree.path().string();
      if (est_a_noter(chemin)) noter(conversation_id, chemin, lire_pour_le_journal(chemin));
    }
    // Checked only after a whole folder, so the count may pass the limit and that folder's files
    // are still noted.
    if (vus >= domain::FICHIERS_PHOTOGRAPHIES_MAX) return;
    // Pushed in reverse because the stack is popped from the back: with a and b, a is walked
    // first.
    a_parcourir.insert(a_parcourir.end(), sous_dossiers.rbegin(), sous_dossiers.rend());
  }
}

std::vector<std::string> JournalDesTests::bilan(const std::string& conversation_id) const {
  PremiersTextes copie;
  {
    std::lock_guard garde(verrou_);
    const auto it = std::find_if(premiers_textes_.begin(), premiers_textes_.end(),
                                 [&](const auto& p) { return p.first == conversation_id; });
    if (it == premiers_textes_.end()) return {};
    // Working on a copy lets the slow file reads and syntax analysis run without blocking noter.
    copie = it->second;
  }
  std::vector<std::string> lignes;
  for (const auto& [chemin, premier] : copie) {
    // A deleted or unreadable file reads as empty, so it counts as changed unless its first text
    // was empty too.
    const std::string actuel = lire_pour_le_journal(chemin).value_or(std::string());
    const std::string nom = domain::nom_du_fichier(chemin);
    const bool change = actuel != premier;
    const std::string ligne_de_config = "- configuration des tests (" + nom + ") : modifiée";
    // A file that is only configuration gets at most one line; one that also counts as a test file
    // goes on to the comparison of its tests.
    if (domain::est_config_de_tests(chemin) && !domain::est_fichier_de_tests(chemin)) {
      if (change) lignes.push_back(ligne_de_config);
      continue;
    }
    if (kernel::minuscules(nom) == "conftest.py" && change) lignes.push_back(ligne_de_config);
    if (!change) continue;
    for (const domain::Atteinte& a : domain::atteintes(premier, actuel, analyseur_))
      lignes.push_back("- " + a.test + " (" + nom + ") : " + a.nature);
  }
  return lignes;
}

std::size_t JournalDesTests::conversations() const {
  std::lock_guard garde(verrou_);
  return premiers_textes_.size();
}

std::string bloc_verifie(std::string_view sortie, const JournalDesTests& journal, const std::string& conversation_id) {
  const std::optional<std::string> ligne = domain::derniere_ligne_pytest(sortie);
  const std::vector<std::string> bilan = journal.bilan(conversation_id);
  std::string bloc = "[Vérifié par Orvalin]\n";
  bloc += "Dernière ligne de pytest : « " + ligne.value_or("aucune (pytest n'a pas rendu de bilan)") + " »\n";
  bloc += "Tests retirés, désactivés, vidés ou modifiés depuis le début :";
  if (bilan.empty()) {
    bloc += " aucun.";
  } else {
    for (const std::string& l : bilan) bloc += "\n" + l;
  }
  bloc += "\nRecopie ce bloc tel quel dans ton compte rendu.\n\n";
  return bloc;
}

}  // namespace orvalin::tools::adapters
