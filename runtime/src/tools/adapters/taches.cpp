/*
 * Keeps the task lists in one shared vector, which a write replaces entry by entry and the closing
 * control reads back by conversation. Each call brings a whole list, so there is no merging: a
 * list is either refused before the store is touched or takes the place of the former one. Both
 * sides take the same lock, since one instance may be used by several runs at once.
 */
#include "tools/adapters/taches.hpp"

#include <algorithm>

#include "commun/commun.hpp"

namespace orvalin::tools::adapters {

namespace {

// A status outside the table gets the mark of a pending task.
std::string_view marque(std::string_view statut) {
  for (const auto& [s, m] : STATUTS)
    if (s == statut) return m;
  return "[ ]";
}

kernel::Modele modele_taches() {
  const auto tache =
      kernel::modele("Tache")
          .champ("content", kernel::texte().min(1).description("La tâche, en une phrase à l'impératif."))
          .champ("status", kernel::enumere({"pending", "in_progress", "completed"})
                               .description("pending (à faire), in_progress (en cours, une seule à la fois) ou "
                                            "completed (faite)."));
  return kernel::modele("ArgsTaches")
      .champ("todos", kernel::liste(kernel::objet(tache))
                          .description("La liste entière, dans l'ordre ; elle remplace la précédente."));
}

}  // namespace

ListeDeTaches::ListeDeTaches()
    : OutilGenerique("todo_write",
                     "Tient ta liste de tâches pour un travail en plusieurs étapes : envoie la liste entière à chaque "
                     "appel (une seule tâche in_progress), marque une tâche completed dès qu'elle est faite.",
                     kernel::Effet::PAROLE, modele_taches()) {}

std::vector<Tache> ListeDeTaches::taches(const std::string& conversation_id) const {
  // The list is returned as a copy made under the lock, so the caller can go through it while
  // another run writes.
  std::lock_guard verrou(verrou_);
  for (const auto& [id, liste] : listes_)
    if (id == conversation_id) return liste;
  return {};
}

kernel::ResultatOutil ListeDeTaches::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  std::vector<Tache> liste;
  for (const auto& t : a.objets("todos")) liste.push_back({t.texte("content"), t.texte("status")});
  // Counted before the store is touched: a refused list leaves the previous one in force.
  const auto en_cours = std::count_if(liste.begin(), liste.end(), [](const Tache& t) { return t.statut == "in_progress"; });
  if (en_cours > 1) {
    auto refus = echec(std::to_string(en_cours) +
                       " tâches in_progress ; une seule à la fois. Renvoie la liste avec une seule tâche in_progress, "
                       "les autres pending ou completed.");
    // Nothing was stored, so the refusal must not count as a change.
    refus.mutation = false;
    return refus;
  }

  {
    std::lock_guard verrou(verrou_);
    // Erasing then appending moves the conversation to the end, which keeps the least recently
    // written one in front. When a 51st conversation is added, that front entry is dropped;
    // reading a list does not protect it.
    std::erase_if(listes_, [&](const auto& l) { return l.first == contexte.conversation_id; });
    listes_.emplace_back(contexte.conversation_id, liste);
    while (listes_.size() > CONVERSATIONS_MAX) listes_.erase(listes_.begin());
  }

  // With one completed task out of three, the heading reads "(1/3 faites)".
  const auto faites = std::count_if(liste.begin(), liste.end(), [](const Tache& t) { return t.statut == "completed"; });
  std::string texte = "Liste de tâches (" + std::to_string(faites) + "/" + std::to_string(liste.size()) + " faites) :";
  for (std::size_t i = 0; i < liste.size(); ++i)
    texte += "\n" + std::to_string(i + 1) + ". " + std::string(marque(liste[i].statut)) + " " + liste[i].contenu;
  return kernel::ResultatOutil{.ok = true, .contenu = std::move(texte), .mutation = false};
}

kernel::Examen ControleDesTaches::examiner(const std::string& conversation_id, const std::string&,
                                           const std::string& texte) {
  std::vector<std::string> restantes;
  for (const auto& t : liste_->taches(conversation_id))
    if (t.statut != "completed") restantes.push_back("« " + t.contenu + " »");
  // A conversation without a list also lands here: its text passes unchanged, with no repair
  // asked.
  if (restantes.empty()) return kernel::Examen{.texte = texte};
  return kernel::Examen{.texte = texte,
                        .reparation = "Ta liste de tâches n'est pas finie : " + commun::joindre(restantes, " ; ") +
                                      ". Termine-les et vérifie-les, puis mets la liste à jour ; si l'une ne peut pas "
                                      "être faite, dis exactement pourquoi dans ton compte rendu."};
}

}  // namespace orvalin::tools::adapters
