/*
 * Turns an agent card's web section into checked limits, then keeps the in-memory state those
 * limits and the citation rules are tested against. The parsing helpers throw on a value of the
 * wrong kind, so a bad card stops at `depuis` and yields no policy. The counter and the two
 * conversation-keyed classes each hold their own mutex and share no state with one another. The
 * bounded sets underneath take no lock, so their owners lock around each call to them.
 */
#include "tools/domain/politique_web.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "tools/domain/web.hpp"

namespace orvalin::tools::domain {

namespace {

using commun::JsonOrdonne;

// An element that is not a string is kept as its JSON text instead of being refused: 42 becomes
// "42". An absent or null key gives an empty list.
std::vector<std::string> domaines(const JsonOrdonne& section, std::string_view cle) {
  const auto it = section.find(cle);
  if (it == section.end() || it->is_null()) return {};
  if (!it->is_array())
    throw std::invalid_argument("[web] " + std::string(cle) + " doit être une liste de noms de domaine");
  std::vector<std::string> liste;
  for (const auto& element : *it) liste.push_back(element.is_string() ? element.get<std::string>() : element.dump());
  return liste;
}

std::int64_t compte(const JsonOrdonne& section, std::string_view cle, std::int64_t defaut) {
  const auto it = section.find(cle);
  if (it == section.end() || it->is_null()) return defaut;
  // Builds the exception without throwing it, so that each branch below throws for itself and the
  // message quotes the value as the card wrote it.
  const auto refus = [&] {
    return std::invalid_argument("[web] " + std::string(cle) + " doit être un nombre entier positif ou nul, pas " +
                                 it->dump());
  };
  std::int64_t valeur = 0;
  if (it->is_number_integer()) {
    valeur = it->get<std::int64_t>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // 8.0 passes as 8 while 8.5 is refused. Up to 1e15 a double holds whole numbers exactly, so
    // the cast loses nothing and cannot overflow.
    if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 1e15) throw refus();
    valeur = static_cast<std::int64_t>(d);
  } else if (it->is_string()) {
    const std::string texte = it->get<std::string>();
    std::string_view t = texte;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    const auto [fin, erreur] = std::from_chars(t.data(), t.data() + t.size(), valeur);
    // The whole trimmed text must be consumed: " 12 " gives 12, but "12a" stops at the "a" and is
    // refused.
    if (t.empty() || erreur != std::errc() || fin != t.data() + t.size()) throw refus();
  } else {
    throw refus();
  }
  if (valeur < 0) throw refus();
  return valeur;
}

}  // namespace

PolitiqueWeb PolitiqueWeb::depuis(const std::optional<JsonOrdonne>& section) {
  // Emptiness is tested before the type, so an empty list also gives the defaults.
  if (!section || section->is_null() || section->empty()) return {};
  if (!section->is_object()) throw std::invalid_argument("[web] doit être une table");
  return PolitiqueWeb{.permis = domaines(*section, "domaines_permis"),
                      .exclus = domaines(*section, "domaines_exclus"),
                      .recherches = compte(*section, "recherches_par_run", RECHERCHES_PAR_RUN),
                      .lectures = compte(*section, "lectures_par_run", LECTURES_PAR_RUN)};
}

// Trimming comes before the search because erasing from the vector would invalidate the iterator
// found. A new run is appended after it, so 17 entries can remain until the next call.
bool Compteur::prendre(const std::string& run_id, std::int64_t plafond) {
  std::lock_guard garde(verrou_);
  while (comptes_.size() > RUNS_SUIVIS) comptes_.erase(comptes_.begin());
  auto it = std::find_if(comptes_.begin(), comptes_.end(), [&](const auto& c) { return c.first == run_id; });
  if (it == comptes_.end()) {
    comptes_.emplace_back(run_id, 0);
    it = std::prev(comptes_.end());
  }
  // With a cap of 8, the eighth call raises the count from 7 to 8 and the ninth is refused without
  // being counted. A cap of 0 refuses from the first call.
  if (it->second >= plafond) return false;
  ++it->second;
  return true;
}

void EnsemblesParConversation::ajouter(const std::string& conversation_id, const std::vector<std::string>& textes) {
  std::set<std::string> ensemble;
  const auto it = std::find_if(ensembles_.begin(), ensembles_.end(),
                               [&](const auto& e) { return e.first == conversation_id; });
  if (it != ensembles_.end()) {
    ensemble = std::move(it->second);
    ensembles_.erase(it);
  }
  ensemble.insert(textes.begin(), textes.end());
  ensembles_.emplace_back(conversation_id, std::move(ensemble));
  // The set just written is last and trimming starts at the front, so it survives: a 33rd
  // conversation pushes out the one written longest ago.
  borner();
}

std::set<std::string> EnsemblesParConversation::de(const std::string& conversation_id) const {
  for (const auto& [id, ensemble] : ensembles_)
    if (id == conversation_id) return ensemble;
  return {};
}

bool EnsemblesParConversation::contient(const std::string& conversation_id, const std::string& texte) const {
  for (const auto& [id, ensemble] : ensembles_)
    if (id == conversation_id) return ensemble.contains(texte);
  return false;
}

void EnsemblesParConversation::borner() {
  while (ensembles_.size() > CONVERSATIONS_SUIVIES) ensembles_.erase(ensembles_.begin());
}

void AdressesConnues::ajouter(const std::string& conversation_id, const std::vector<std::string>& adresses) {
  std::lock_guard garde(verrou_);
  adresses_.ajouter(conversation_id, adresses);
}

bool AdressesConnues::connue(const std::string& conversation_id, const std::string& adresse) const {
  // Computed before locking, since it touches no shared state.
  const std::string securisee = en_https(adresse);
  std::lock_guard garde(verrou_);
  return adresses_.contient(conversation_id, adresse) || adresses_.contient(conversation_id, securisee);
}

void PagesLues::noter_utilisateur(const std::string& conversation_id, const std::vector<std::string>& urls) {
  std::lock_guard garde(verrou_);
  utilisateur_.ajouter(conversation_id, urls);
}

// Returns a copy, which the caller can go on using once the lock is released.
std::set<std::string> PagesLues::de_l_utilisateur(const std::string& conversation_id) const {
  std::lock_guard garde(verrou_);
  return utilisateur_.de(conversation_id);
}

void PagesLues::noter(const std::string& conversation_id, const std::vector<std::string>& urls) {
  std::lock_guard garde(verrou_);
  lues_.ajouter(conversation_id, urls);
}

std::set<std::string> PagesLues::lues(const std::string& conversation_id) const {
  std::lock_guard garde(verrou_);
  return lues_.de(conversation_id);
}

// No cap applies to these ids: one stays until `fin_de_run` is called for it.
void PagesLues::noter_activite(const std::string& run_id) {
  std::lock_guard garde(verrou_);
  runs_actives_.insert(run_id);
}

bool PagesLues::actif(const std::string& run_id) const {
  std::lock_guard garde(verrou_);
  return runs_actives_.contains(run_id);
}

void PagesLues::fin_de_run(const std::string& run_id) {
  std::lock_guard garde(verrou_);
  runs_actives_.erase(run_id);
}

}  // namespace orvalin::tools::domain
