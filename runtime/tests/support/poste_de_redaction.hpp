#pragma once
// A member of the tender card on the drafting conversation answered by rule,
// through the agent service: composed over a data folder, its profile filled
// in, its documents folder apart from the application's, the service's events
// kept and the PDF's text read back.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "support/attente.hpp"
#include "support/composition_d_essai.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/processus.hpp"
#include "support/redaction_par_regle.hpp"

namespace orvalin::tests {

// A tender member composed over the fixture's data folder (call it in a fresh
// process: the catalogue is read once), or over the shipped data when
// `donnees_d_essai` is false, its company profile filled in, the tender file
// in the documents folder, the model answering by rule and the service's
// events kept.
struct PosteDeRedaction {
  explicit PosteDeRedaction(const std::function<void(bootstrap::OptionsDeComposition&)>& regler = {},
                            bool donnees_d_essai = true) {
    if (donnees_d_essai) {
      ecrire_les_donnees_de_redaction(platform::dossier_des_donnees(), racine / "donnees");
      setenv("ORVALIN_DONNEES", (racine / "donnees").c_str(), 1);
    }
    const auto emplacements = commun::Emplacements::sous(racine.chemin(), racine / "Documents");
    ecrire_fichier(emplacements.equipe(),
                   R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})");
    // The user's documents stand apart from the application's own folders,
    // which the agent never writes.
    const std::filesystem::path documents = ailleurs / "Documents";
    std::filesystem::create_directories(documents);
    conversation.cctp = documents / "DCE" / "Lot_05-CCTP.pdf";
    conversation.pdf = documents / "Mémoire technique.pdf";
    auto options = options_de_composition(racine.chemin(), llm);
    options.emplacements =
        commun::Emplacements(options.emplacements->itinerant(), options.emplacements->local(), documents);
    if (regler) regler(options);
    composition = bootstrap::composer(std::move(options));
    composition.service->brancher([this](const api::Champs& e) {
      {
        std::lock_guard garde(verrou);
        evenements.push_back(e);
      }
      sonnette.sonner();
    });
    composition.service->dependances().profil->ecrire_profil(profil_d_essai());
    llm->repondre_selon([this](const kernel::RequeteLLM& requete) { return repondre(requete); });
  }
  ~PosteDeRedaction() {
    composition.service->fermer();
    composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4));
  }

  kernel::ReponseLLM repondre(const kernel::RequeteLLM& requete) {
    TourDeRedaction tour{.demande = requete.messages.empty() ? std::string() : requete.messages.back().texte,
                         .avec_outils = !requete.outils.empty()};
    for (const auto& m : requete.messages)
      if (m.role == kernel::Role::OUTIL) {
        tour.resultats.push_back(m.nom_outil.value_or(""));
        if (m.nom_outil == "rediger") {
          std::lock_guard garde(verrou);
          resultat_de_rediger = m.texte;
        }
      }
    if (avant_la_passe && !tour.avec_outils) avant_la_passe(tour.demande);
    const auto reponse = conversation.repondre(tour);
    kernel::ReponseLLM r{.texte = reponse.texte};
    if (reponse.appel)
      r.appels.push_back({.id = reponse.appel->id, .nom = reponse.appel->nom, .arguments = reponse.appel->arguments});
    return r;
  }

  // Writes the CCTP, sends the request and waits for the end of its run; the
  // end event.
  std::optional<commun::Json> rediger(std::string sous_titre = LOT_DU_MEMOIRE) {
    conversation.sous_titre = std::move(sous_titre);
    ecrire_le_cctp(conversation.cctp, conversation.exigences);
    return envoyer();
  }
  // Sends the request, the tender file already written, and waits for the end
  // of its run.
  std::optional<commun::Json> envoyer() {
    composition.service->envoyer("m1", "conv-memoire", "Rédige le mémoire technique du lot 05.", {},
                                 std::string("agt-ao"), std::nullopt, std::nullopt, std::nullopt);
    return attendre([](const commun::Json& e) { return e.value("type", "") == "run_finished"; });
  }

  std::optional<commun::Json> attendre(const std::function<bool(const commun::Json&)>& condition) {
    std::optional<commun::Json> trouve;
    sonnette.attendre_que([&] {
      std::lock_guard garde(verrou);
      for (const auto& e : evenements)
        if (condition(e)) {
          trouve = e;
          return true;
        }
      return false;
    });
    return trouve;
  }
  std::vector<commun::Json> du_type(const std::string& type) {
    std::lock_guard garde(verrou);
    std::vector<commun::Json> sortie;
    for (const auto& e : evenements)
      if (e.value("type", "") == type) sortie.push_back(e);
    return sortie;
  }
  std::optional<commun::Json> resultat_de(const std::string& outil) {
    for (const auto& e : du_type("tool_result"))
      if (e.value("tool", "") == outil) return e;
    return std::nullopt;
  }
  // The PDF's text with its lines joined, blanks collapsed and typographic
  // apostrophes made straight, so that a sentence reads across a line break.
  std::string texte_du_pdf() const {
    std::string texte = executer("/usr/bin/pdftotext", {conversation.pdf.string(), "-"}).sortie;
    for (auto at = texte.find("\u2019"); at != std::string::npos; at = texte.find("\u2019", at))
      texte.replace(at, 3, "'");
    std::string joint;
    for (const char c : texte) {
      const bool blanc = c == '\n' || c == ' ' || c == '\t' || c == '\f';
      if (!blanc)
        joint += c;
      else if (!joint.empty() && joint.back() != ' ')
        joint += ' ';
    }
    return joint;
  }
  std::filesystem::path docx() const { return std::filesystem::path(conversation.pdf).replace_extension(".docx"); }

  DossierTemporaire racine;
  DossierTemporaire ailleurs;
  // Before the service: its threads may still emit while it stops.
  std::mutex verrou;
  std::vector<commun::Json> evenements;  // guarded by verrou
  std::string resultat_de_rediger;       // as the model read it, guarded by verrou
  Sonnette sonnette;
  ConversationDeRedaction conversation;
  std::function<void(const std::string& demande)> avant_la_passe;
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  bootstrap::Composition composition;
};

inline bool contient(const std::string& texte, std::string_view morceau, const std::string& quoi) {
  const bool ok = texte.find(morceau) != std::string::npos;
  if (!ok)
    std::fprintf(stderr, "ÉCHEC : %s : « %s » absent de :\n%s\n", quoi.c_str(), std::string(morceau).c_str(),
                 texte.c_str());
  return ok;
}

}  // namespace orvalin::tests
