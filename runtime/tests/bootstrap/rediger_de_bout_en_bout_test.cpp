// The drafting conversation through the agent service, on the fixture's
// trade with the engine and the scripted model answering by rule: the member
// fills the grid, calls `rediger` and gets the PDF and its DOCX by each
// section path, with a progress line per section; a stop produces what was
// written, and a section that reaches its cap of passes is named. The
// catalogue is the process's, read once: each case runs in a fresh copy of
// this program, its data folder the fixture's.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "support/attente.hpp"
#include "support/composition_d_essai.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/processus.hpp"
#include "support/processus_neuf.hpp"
#include "support/redaction_par_regle.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;

// A tender member composed over the fixture's data folder (call it in a fresh
// process: the catalogue is read once), its company profile filled in, the
// tender file in the documents folder, the model answering by rule and the
// service's events kept.
struct PosteDeRedaction {
  explicit PosteDeRedaction(const std::function<void(OptionsDeComposition&)>& regler = {}) {
    tests::ecrire_les_donnees_de_redaction(platform::dossier_des_donnees(), racine / "donnees");
    setenv("ORVALIN_DONNEES", (racine / "donnees").c_str(), 1);
    const auto emplacements = commun::Emplacements::sous(racine.chemin(), racine / "Documents");
    tests::ecrire_fichier(emplacements.equipe(),
                          R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})");
    // The user's documents stand apart from the application's own folders,
    // which the agent never writes.
    const fs::path documents = ailleurs / "Documents";
    fs::create_directories(documents);
    conversation.cctp = documents / "DCE" / "Lot_05-CCTP.pdf";
    conversation.pdf = documents / "Mémoire technique.pdf";
    auto options = tests::options_de_composition(racine.chemin(), llm);
    options.emplacements = commun::Emplacements(options.emplacements->itinerant(), options.emplacements->local(), documents);
    if (regler) regler(options);
    composition = composer(std::move(options));
    composition.service->brancher([this](const api::Champs& e) {
      {
        std::lock_guard garde(verrou);
        evenements.push_back(e);
      }
      sonnette.sonner();
    });
    composition.service->dependances().profil->ecrire_profil(tests::profil_d_essai());
    llm->repondre_selon([this](const kernel::RequeteLLM& requete) { return repondre(requete); });
  }
  ~PosteDeRedaction() {
    composition.service->fermer();
    composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4));
  }

  kernel::ReponseLLM repondre(const kernel::RequeteLLM& requete) {
    tests::TourDeRedaction tour{.demande = requete.messages.empty() ? std::string() : requete.messages.back().texte,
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
    if (reponse.appel) r.appels.push_back({.id = reponse.appel->id, .nom = reponse.appel->nom,
                                           .arguments = reponse.appel->arguments});
    return r;
  }

  // Sends the request and waits for the end of its run; the end event.
  std::optional<commun::Json> rediger(std::string sous_titre = tests::LOT_DU_MEMOIRE) {
    conversation.sous_titre = std::move(sous_titre);
    tests::ecrire_le_cctp(conversation.cctp, conversation.exigences);
    composition.service->envoyer("m1", "conv-memoire", "Rédige le mémoire technique du lot 05.", {}, std::string("agt-ao"),
                                 std::nullopt, std::nullopt, std::nullopt);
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
    std::string texte = tests::executer("/usr/bin/pdftotext", {conversation.pdf.string(), "-"}).sortie;
    for (auto at = texte.find("\u2019"); at != std::string::npos; at = texte.find("\u2019", at)) texte.replace(at, 3, "'");
    std::string joint;
    for (const char c : texte) {
      const bool blanc = c == '\n' || c == ' ' || c == '\t' || c == '\f';
      if (!blanc) joint += c;
      else if (!joint.empty() && joint.back() != ' ') joint += ' ';
    }
    return joint;
  }
  fs::path docx() const { return fs::path(conversation.pdf).replace_extension(".docx"); }

  tests::DossierTemporaire racine;
  tests::DossierTemporaire ailleurs;
  // Before the service: its threads may still emit while it stops.
  std::mutex verrou;
  std::vector<commun::Json> evenements;  // guarded by verrou
  std::string resultat_de_rediger;       // as the model read it, guarded by verrou
  tests::Sonnette sonnette;
  tests::ConversationDeRedaction conversation;
  std::function<void(const std::string& demande)> avant_la_passe;
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  Composition composition;
};

bool contient(const std::string& texte, std::string_view morceau, const std::string& quoi) {
  const bool ok = texte.find(morceau) != std::string::npos;
  if (!ok) std::fprintf(stderr, "ÉCHEC : %s : « %s » absent de :\n%s\n", quoi.c_str(), std::string(morceau).c_str(),
                        texte.c_str());
  return ok;
}

// What every path delivers: the run done, the PDF and its DOCX, the cover, the
// contents, one progress line per section written.
bool livre_le_memoire(PosteDeRedaction& poste, const std::optional<commun::Json>& fin, int sections) {
  bool ok = tests::verifier(fin && (*fin)["reason"] == "done", "run terminée");
  const auto grille = poste.resultat_de("requirements");
  ok &= tests::verifier(grille && (*grille)["ok"] == true, "grille relevée");
  const auto resultat = poste.resultat_de("rediger");
  if (!tests::verifier(resultat && (*resultat)["ok"] == true, "rediger réussi")) {
    std::fprintf(stderr, "rediger : %s\n%s\n", resultat ? resultat->dump().c_str() : "",
                 poste.resultat_de_rediger.c_str());
    ok = false;
  }
  ok &= tests::verifier(fs::exists(poste.conversation.pdf), "PDF produit");
  ok &= tests::verifier(fs::exists(poste.docx()) && fs::file_size(poste.docx()) > 0, "DOCX produit");
  const std::string pdf = poste.texte_du_pdf();
  ok &= contient(pdf, tests::EMETTEUR_D_ESSAI, "émetteur de la page de garde");
  ok &= contient(pdf, poste.conversation.sous_titre, "sous-titre");
  ok &= contient(pdf, tests::ACHETEUR_D_ESSAI, "destinataire");
  ok &= contient(pdf, "Sommaire", "sommaire");
  // One section per heading that holds requirements; the penalty clause is only listed.
  for (const char* titre : {"Moyens humains et matériels", tests::SECTION_DE_LA_TRAME, "Qualité, sécurité et environnement"})
    ok &= contient(pdf, titre, "section");
  ok &= tests::verifier(pdf.find(tests::RUBRIQUE_ECARTEE) == std::string::npos, "rubrique écartée sans section");
  ok &= contient(poste.resultat_de_rediger, "Clauses administratives sans section (à vérifier par l'utilisateur) : E05.",
                 "clause administrative signalée");
  std::set<std::string> annonces;
  for (const auto& e : poste.du_type("progress")) annonces.insert(e.value("label", ""));
  for (int rang = 1; rang <= sections; ++rang) {
    const std::string debut = "Section " + std::to_string(rang) + " sur " + std::to_string(sections) + " : ";
    ok &= tests::verifier(std::any_of(annonces.begin(), annonces.end(),
                                      [&](const std::string& a) { return a.starts_with(debut); }),
                          ("avancement de la section " + std::to_string(rang)).c_str());
  }
  return ok;
}

// No frame word in the lot: every section by guided passes, without frame points.
TEST(RedigerDuMembre, guide_sans_trame_le_membre_produit_le_pdf_et_son_docx) {
  tests::dans_un_processus_neuf([] {
    PosteDeRedaction poste;
    const auto fin = poste.rediger(tests::LOT_SANS_TRAME);
    bool ok = livre_le_memoire(poste, fin, 3);
    ok &= tests::verifier(poste.resultat_de_rediger.find("Trame de méthode") == std::string::npos, "aucune trame");
    // The sections' paragraphs are the model's, kept by the guided passes.
    ok &= contient(poste.texte_du_pdf(), "Le chef d'équipe suit chaque étape", "paragraphe des passes guidées");
    return ok;
  });
}

// The plumbing lot on the local capacities (an injected model, no provider):
// the frame's section from the library, its constraint quoted, its means annexed.
TEST(RedigerDuMembre, par_la_bibliotheque_sur_les_capacites_locales) {
  tests::dans_un_processus_neuf([] {
    PosteDeRedaction poste;
    const auto fin = poste.rediger();
    bool ok = livre_le_memoire(poste, fin, 3);
    ok &= contient(poste.resultat_de_rediger, "Trame de méthode : Plomberie sanitaire.", "trame choisie");
    const std::string pdf = poste.texte_du_pdf();
    ok &= contient(pdf, "Contrainte relevée au CCTP", "contrainte citée");
    ok &= contient(pdf, "Annexe : autres moyens de l'entreprise", "annexe des moyens");
    ok &= contient(pdf, "Les réseaux existants sont repérés avant toute dépose.", "paragraphe de bibliothèque");
    return ok;
  });
}

// The plumbing lot on the hub's capacities: the frame's section drafted freely.
TEST(RedigerDuMembre, en_redaction_libre_sur_les_capacites_du_hub) {
  tests::dans_un_processus_neuf([] {
    PosteDeRedaction poste([](OptionsDeComposition& o) {
      o.capacites = [] { return kernel::Capacites{.contexte = 200000, .local = false}; };
    });
    const auto fin = poste.rediger();
    bool ok = livre_le_memoire(poste, fin, 3);
    const std::string pdf = poste.texte_du_pdf();
    ok &= contient(pdf, "calorifugeons les réseaux d'eau chaude", "paragraphe libre");
    ok &= contient(pdf, "Moyen", "tableau des moyens");
    return ok;
  });
}

// A stop during the second section: the sections written are produced, the
// third is never started.
TEST(RedigerDuMembre, un_arret_produit_ce_qui_est_ecrit) {
  tests::dans_un_processus_neuf([] {
    PosteDeRedaction poste;
    bool arrete = false;
    poste.avant_la_passe = [&](const std::string&) {
      if (arrete) return;
      for (const auto& e : poste.du_type("progress"))
        if (e.value("label", "").starts_with("Section 2 sur 3")) {
          arrete = true;
          poste.composition.service->stop(std::nullopt, true);
          return;
        }
    };
    const auto fin = poste.rediger();
    bool ok = tests::verifier(fin.has_value(), "run finie");
    ok &= tests::verifier(fs::exists(poste.conversation.pdf), "PDF des sections écrites");
    const std::string pdf = poste.texte_du_pdf();
    ok &= contient(pdf, "Moyens humains et matériels", "première section");
    ok &= tests::verifier(pdf.find("Qualité, sécurité et environnement") == std::string::npos,
                          "troisième section non écrite");
    for (const auto& e : poste.du_type("progress"))
      ok &= tests::verifier(!e.value("label", "").starts_with("Section 3 sur 3"), "pas d'avancement de la 3e section");
    return ok;
  });
}

// A hundred and fifty requirements of the method section on the library path:
// the section stops at its cap of passes and the result names it.
TEST(RedigerDuMembre, une_section_bornee_est_nommee) {
  tests::dans_un_processus_neuf([] {
    PosteDeRedaction poste;
    poste.conversation.exigences = tests::exigences_nombreuses(150);
    const auto fin = poste.rediger();
    bool ok = tests::verifier(fin && (*fin)["reason"] == "done", "run terminée");
    ok &= contient(poste.resultat_de_rediger,
                   "Section « Méthodologie d'exécution » : borne de 400 passes atteinte, section arrêtée là (à relire "
                   "et compléter).",
                   "section bornée nommée");
    return ok;
  });
}

}  // namespace
}  // namespace orvalin::bootstrap
