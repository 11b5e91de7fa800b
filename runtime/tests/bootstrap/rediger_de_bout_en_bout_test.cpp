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
#include "support/poste_de_redaction.hpp"
#include "support/redaction_par_regle.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;
using tests::contient;
using tests::PosteDeRedaction;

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
