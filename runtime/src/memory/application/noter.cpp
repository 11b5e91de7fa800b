/*
 * Connects notebooks to a conversation in both directions. The save_note tool validates the text,
 * picks the conversation's notebook, and records the run and its outside sources with the note. At
 * the start of a run, contexte_de_depart selects notes for the request and wraps them as quoted
 * data in one user message.
 */
#include "memory/application/noter.hpp"

#include <utility>

#include "commun/commun.hpp"

namespace orvalin::memory::application {

namespace {

kernel::Modele modele_noter() {
  return kernel::modele("ArgsNoter")
      .champ("text", kernel::texte().description(
                         "Ce qu'il faut retenir pour les prochaines conversations, en une ou deux phrases."))
      .champ("key", kernel::texte().optionnel().description(
                        "Un nom court si la note remplace une valeur (ex. « format_des_devis »)."));
}

// Uses the same blank characters as the trimming in Carnet::noter, so accepted text cannot become
// empty there.
bool est_blanc(const std::string& texte) { return texte.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

Noter::Noter(std::shared_ptr<adapters::Carnet> carnet, TiersLus tiers_lus, CarnetDe carnet_de)
    : OutilGenerique("save_note", std::string(DESCRIPTION_DE_NOTER), kernel::Effet::ECRITURE, modele_noter()),
      carnet_(std::move(carnet)),
      tiers_lus_(std::move(tiers_lus)),
      carnet_de_(std::move(carnet_de)) {}

kernel::ResultatOutil Noter::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string& texte = a.texte("text");
  if (est_blanc(texte)) return kernel::ResultatOutil{.ok = false, .contenu = "save_note : la note est vide."};
  // The per-conversation lookup is optional and may return null; both cases fall back to carnet_,
  // which must then be non-null.
  std::shared_ptr<adapters::Carnet> carnet = carnet_de_ ? carnet_de_(contexte.conversation_id) : carnet_;
  if (!carnet) carnet = carnet_;
  const std::vector<std::string> sources = tiers_lus_ ? tiers_lus_(contexte.run_id) : std::vector<std::string>{};
  // A notebook that does not read fails here, with its line: the engine
  // gives the model that failure, and nothing is written.
  carnet->noter(texte, a.texte_optionnel("key"), contexte.run_id, sources);
  // Reached only once the note is written, since noter() throws on failure.
  return kernel::ResultatOutil{.ok = true, .contenu = "Note gardée.", .mutation = true};
}

std::vector<kernel::Message> contexte_de_depart(const adapters::Carnet& carnet, const std::string& demande) {
  std::vector<domain::EntreeMemoire> notes;
  try {
    // Only CarnetIllisible is absorbed; any other exception reaches the caller.
    notes = carnet.a_servir(demande);
  } catch (const domain::CarnetIllisible& e) {
    commun::journal("orvalin.memory")->warn("notes non servies : {}", e.what());
    return {};
  }
  const auto texte = domain::texte_du_contexte(notes);
  // With no notes there is no message at all, rather than a heading with nothing under it.
  if (!texte) return {};
  return {kernel::Message{.role = kernel::Role::UTILISATEUR,
                          .texte = "Notes de mémoire des conversations précédentes :\n" +
                                   kernel::donnee_citee(*texte, "mémoire")}};
}

}  // namespace orvalin::memory::application
