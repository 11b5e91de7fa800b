/*
 * Shrinks a conversation until its token estimate meets a target, and returns it with the calls
 * whose results were erased or forgotten. The target is tested between steps, so the work stops as
 * soon as it is met. The order runs from long old results, through old call arguments, to small
 * and recent results, and finally to dropping whole exchanges. If all of that is not enough, the
 * conversation is returned as far as it could be reduced, without an error.
 */
#include "kernel/domain/compactage.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace orvalin::kernel::domain {

using commun::Json;

namespace {

std::int64_t longueur(std::string_view texte) { return static_cast<std::int64_t>(commun::longueur_utf8(texte)); }

std::string rogner_les_notes(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

bool est_resultat(const Message& m) { return m.role == Role::OUTIL; }
bool est_question(const Message& m) { return m.nom_outil && *m.nom_outil == "ask_user"; }
bool porte_le_bloc(const Message& m) { return est_resultat(m) && m.texte.find(BLOC_VERIFIE) != std::string::npos; }

// Strings longer than the limit, at any depth, become the reduced-argument text.
bool reduire(Json& valeur) {
  if (valeur.is_string()) {
    const std::int64_t n = longueur(valeur.get_ref<const std::string&>());
    if (n <= ARGUMENT_REDUIT_AU_DELA) return false;
    valeur = std::string(ARGUMENT_EFFACE) + " : " + std::to_string(n) + " caractères, déjà exécuté]";
    return true;
  }
  // Below, the recursive call stands left of || so that every element is visited even once one has
  // changed.
  bool change = false;
  if (valeur.is_structured())
    for (auto& element : valeur) change = reduire(element) || change;
  return change;
}

// The conversation being lightened, with its running estimate: each action
// measures only the message it changes.
class Allegement {
 public:
  // The three callables are kept by reference, so the object must not outlive the caller's
  // arguments; compacter uses it within one expression.
  Allegement(std::vector<Message> messages, std::int64_t fixes, const Estimateur& estimer, double cible,
             const EstLecture& est_lecture, const PreneurDeNotes& noter)
      : messages_(std::move(messages)), estimer_(estimer), cible_(cible), est_lecture_(est_lecture), noter_(noter) {
    // The fixed share counts towards the target but belongs to no message, so no step can lower
    // it.
    total_ = fixes;
    for (const auto& m : messages_) {
      poids_.push_back(caracteres_du_message(m));
      total_ += poids_.back();
      // Copied by id before any argument is shortened, so a result erased late is still described
      // by the original call. A repeated id keeps its first call.
      for (const auto& appel : m.appels) appels_.emplace(appel.id, appel);
    }
  }

  bool atteint() const { return static_cast<double>(estimer_(total_)) <= cible_; }

  Compactage jouer() {
    // 1. What is kept longest.
    std::vector<std::size_t> resultats, appelants;
    std::optional<std::size_t> dernier_bloc;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      if (est_resultat(messages_[i])) resultats.push_back(i);
      if (messages_[i].role == Role::ASSISTANT && !messages_[i].appels.empty()) appelants.push_back(i);
      if (porte_le_bloc(messages_[i])) dernier_bloc = i;
    }
    // The min keeps the iterator in range: with fewer results than RESULTATS_GARDES, all of them
    // are kept.
    std::set<std::size_t> gardes(resultats.end() - std::min(resultats.size(), RESULTATS_GARDES), resultats.end());
    if (dernier_bloc) gardes.insert(*dernier_bloc);
    const std::vector<std::size_t> appelants_gardes(appelants.end() - std::min(appelants.size(), RESULTATS_GARDES),
                                                    appelants.end());
    const std::vector<std::size_t> anciens(appelants.begin(), appelants.end() - appelants_gardes.size());

    // 2. Erasable results, in three groups.
    std::vector<std::size_t> petits, grandes_lectures, grands;
    for (const std::size_t i : resultats) {
      if (gardes.contains(i) || !effacable(messages_[i])) continue;
      if (longueur(messages_[i].texte) <= PETIT_RESULTAT) petits.push_back(i);
      else if (lit(messages_[i])) grandes_lectures.push_back(i);
      else grands.push_back(i);
    }
    // 3. The late group: kept results that are not protected.
    std::set<std::size_t> proteges;
    if (!gardes.empty()) proteges.insert(*gardes.rbegin());
    for (auto it = gardes.rbegin(); it != gardes.rend(); ++it)
      if (lit(messages_[*it])) {
        proteges.insert(*it);
        break;
      }
    if (dernier_bloc) proteges.insert(*dernier_bloc);
    std::vector<std::size_t> tardifs;
    // Results that are not reads come first, then reads, each from oldest to newest.
    for (const bool lecture : {false, true})
      for (const std::size_t i : gardes)
        if (!proteges.contains(i) && lit(messages_[i]) == lecture) tardifs.push_back(i);

    // 4. The stages, cheapest first for the model.
    if (effacer_tous(grandes_lectures) || effacer_tous(grands)) return fin();
    // Old calls lose only their long strings at first; a second pass replaces whole arguments, and
    // only while the target is still missed.
    for (const std::size_t i : anciens)
      if (atteint() || reduire_les_arguments(i)) return fin();
    for (const std::size_t i : anciens)
      if (effacer_les_arguments(i)) return fin();
    if (effacer_tous(petits) || effacer_tous(tardifs)) return fin();
    // The oldest of the kept callers gives up its arguments only when that group is full; a
    // shorter conversation keeps them all.
    if (appelants_gardes.size() == RESULTATS_GARDES && effacer_les_arguments(appelants_gardes.front())) return fin();
    if (atteint()) return fin();
    oublier(dernier_bloc);
    return fin();
  }

 private:
  bool lit(const Message& m) const { return m.nom_outil && est_lecture_(*m.nom_outil); }

  // The EFFACE prefix marks a result already erased, so another lightening does not erase the mark
  // or take notes from it.
  static bool effacable(const Message& m) { return !est_question(m) && !m.texte.starts_with(EFFACE); }

  void remplacer(std::size_t i) {
    const std::int64_t poids = caracteres_du_message(messages_[i]);
    // With a total of 1000, a message going from 400 to 150 adds 150 - 400 and leaves 750.
    total_ += poids - poids_[i];
    poids_[i] = poids;
  }

  // True once the target is reached (before or after the actions).
  bool effacer_tous(const std::vector<std::size_t>& positions) {
    for (const std::size_t i : positions) {
      if (atteint()) return true;
      effacer(i);
    }
    return atteint();
  }

  void effacer(std::size_t i) {
    Message& m = messages_[i];
    // The late group is not filtered beforehand, so a kept question is turned back here.
    if (!effacable(m)) return;
    const std::string nom = m.nom_outil.value_or("outil");
    const AppelOutil* appel = nullptr;
    if (m.id_appel)
      if (const auto it = appels_.find(*m.id_appel); it != appels_.end()) appel = &it->second;
    const std::string arguments =
        appel ? commun::tronquer_utf8(texte_des_arguments(appel->arguments), ARGUMENTS_GARDES_EN_ENTIER) : "{}";
    std::string texte = std::string(EFFACE) + " Appel : " + nom + " " + arguments +
                        ". Tes notes et la grille gardent ce qui compte ; refais le même appel si tu dois relire.]";
    // Notes must be taken before the text is replaced, since the note taker is handed the message
    // itself. Only reads longer than NOTES_AU_DELA qualify, and an empty noter_ turns notes off.
    if (noter_ && lit(m) && longueur(m.texte) > NOTES_AU_DELA) {
      const std::string notes = commun::tronquer_utf8(rogner_les_notes(noter_(m, appel)), NOTES_MAX);
      if (!notes.empty()) texte += "\n" + std::string(NOTES_PRISES) + "\n" + notes;
    }
    m.texte = std::move(texte);
    remplacer(i);
    if (appel) effaces_.push_back(*appel);
  }

  bool reduire_les_arguments(std::size_t i) {
    bool change = false;
    for (auto& appel : messages_[i].appels) change = reduire(appel.arguments) || change;
    if (change) remplacer(i);
    return atteint();
  }

  bool effacer_les_arguments(std::size_t i) {
    for (auto& appel : messages_[i].appels) {
      // Tested before each call, so a message can keep its later calls whole once the target is
      // met.
      if (atteint()) return true;
      const std::int64_t taille = longueur(texte_des_arguments(appel.arguments));
      if (taille <= ARGUMENTS_GARDES_EN_ENTIER) continue;
      appel.arguments = Json{{"_efface", "[arguments effacés pour tenir le contexte : " + std::to_string(taille) +
                                             " caractères, déjà exécuté]"}};
      remplacer(i);
    }
    return atteint();
  }

  void oublier(std::optional<std::size_t> dernier_bloc) {
    // An assistant message opens an exchange, its results join it, a user
    // message closes it and counts as an empty one.
    std::vector<std::vector<std::size_t>> echanges;
    // A result met while no exchange is open joins none and so cannot be forgotten.
    bool ouvert = false;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      const Message& m = messages_[i];
      if (m.role == Role::ASSISTANT) {
        echanges.push_back({i});
        ouvert = true;
      } else if (m.role == Role::OUTIL && ouvert) {
        echanges.back().push_back(i);
      } else if (m.role == Role::UTILISATEUR) {
        echanges.emplace_back();
        ouvert = false;
      }
    }
    std::set<std::size_t> oublies;
    std::int64_t reste = total_;
    std::int64_t nombre = 0;
    // The last RESULTATS_GARDES exchanges, empty ones included, are out of reach: if the limit
    // were 4, with 10 exchanges only those at 0 to 5 could go.
    const std::size_t bornes = echanges.size() - std::min(echanges.size(), RESULTATS_GARDES);
    for (std::size_t e = 0; e < bornes; ++e) {
      if (static_cast<double>(estimer_(reste)) <= cible_) break;
      const auto& echange = echanges[e];
      if (echange.empty()) continue;
      // An exchange with a question or the last block stays whole, and the search moves on to the
      // next one.
      const bool intouchable = std::any_of(echange.begin(), echange.end(), [&](std::size_t i) {
        return est_question(messages_[i]) || (dernier_bloc && i == *dernier_bloc);
      });
      if (intouchable) continue;
      for (const std::size_t i : echange) {
        oublies.insert(i);
        reste -= poids_[i];
        for (const auto& appel : messages_[i].appels) effaces_.push_back(appel);
      }
      ++nombre;
    }
    if (oublies.empty()) return;
    std::vector<Message> gardes;
    gardes.reserve(messages_.size() - oublies.size() + 1);
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      if (!oublies.contains(i)) {
        gardes.push_back(std::move(messages_[i]));
      } else if (i == *oublies.begin()) {
        // One line stands at the first forgotten position for all exchanges dropped, even when
        // kept ones lie between them. Its wording must hold OUBLI before the first closing
        // bracket, as ligne_d_oubli looks for it there.
        gardes.push_back(Message{.role = Role::ASSISTANT,
                                 .texte = "[" + std::to_string(nombre) + std::string(OUBLI) +
                                          "la grille, le document et les échanges récents gardent ce qui compte.]"});
      }
    }
    // From here poids_ and total_ no longer match the messages, so no further step may run.
    messages_ = std::move(gardes);
  }

  Compactage fin() { return Compactage{.messages = std::move(messages_), .effaces = std::move(effaces_)}; }

  std::vector<Message> messages_;
  std::vector<std::int64_t> poids_;
  std::int64_t total_ = 0;
  std::map<std::string, AppelOutil> appels_;  // as they stood when the lightening began
  std::vector<AppelOutil> effaces_;
  const Estimateur& estimer_;
  const double cible_;
  const EstLecture& est_lecture_;
  const PreneurDeNotes& noter_;
};

}  // namespace

Compactage compacter(std::vector<Message> messages, std::int64_t fixes, const Estimateur& estimer, double cible,
                     const EstLecture& est_lecture, const PreneurDeNotes& noter) {
  return Allegement(std::move(messages), fixes, estimer, cible, est_lecture, noter).jouer();
}

bool ligne_d_oubli(const Message& message) {
  if (message.role != Role::ASSISTANT || !message.appels.empty()) return false;
  // Only the part before the first closing bracket is searched, so an answer that quotes the
  // phrase after one is not taken for the line. Without a bracket the whole text is searched.
  const auto fin = message.texte.find(']');
  return std::string_view(message.texte).substr(0, fin).find(OUBLI) != std::string_view::npos;
}

}  // namespace orvalin::kernel::domain
