// The shipped drafting data of every trade, drafted through the agent
// service: the trade's fixture lot (its grid and its tender documents), the
// fixture profile and the model answering the shipped card's passes by rule,
// by the library path on the local capacities and by free drafting on the
// hub's. The frame chosen from the lot is the trade's, its points are
// headings of the document and no slot is left in it. (That each lot's title
// chooses its own trade's frame and no other is the data checker's.)

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "bootstrap/bootstrap.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/poste_de_redaction.hpp"
#include "support/redaction_livree.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;
namespace redaction = kernel::redaction;

// The shipped card's drafting table and the plan read from it.
struct PlanLivre {
  agents::FichePartagee fiche;
  redaction::PlanDeRedaction plan;
};
PlanLivre plan_livre() {
  const agents::Catalogue catalogue(platform::dossier_des_donnees());
  auto fiche = catalogue.fiche("memoire-technique");
  if (!fiche->redaction) throw std::runtime_error("la fiche memoire-technique n'a pas de plan de rédaction");
  const commun::JsonOrdonne& table = fiche->redaction->table();
  const auto trames = table.find("trames_chargees");
  auto plan = redaction::plan_depuis(table, trames != table.end() ? *trames : commun::JsonOrdonne::array());
  return {std::move(fiche), std::move(plan)};
}

const redaction::Trame* trame_de(const redaction::PlanDeRedaction& plan, const std::string& metier) {
  const auto it =
      std::find_if(plan.trames.begin(), plan.trames.end(), [&](const redaction::Trame& t) { return t.id == metier; });
  return it == plan.trames.end() ? nullptr : &*it;
}

enum class Chemin { bibliotheque, libre };
struct Cas {
  std::string metier;
  Chemin chemin;
};

void PrintTo(const Cas& cas, std::ostream* os) {
  *os << cas.metier << (cas.chemin == Chemin::libre ? " en rédaction libre" : " par la bibliothèque");
}

class RedigerLivre : public ::testing::TestWithParam<Cas> {};

TEST_P(RedigerLivre, le_lot_du_metier_donne_un_memoire_sur_sa_trame) {
  const auto& [metier, chemin] = GetParam();
  const auto livre = plan_livre();
  const redaction::Trame* trame = trame_de(livre.plan, metier);
  ASSERT_NE(trame, nullptr) << "pas de trame livrée pour " << metier;
  const tests::LotDEssai lot =
      tests::lot_d_essai(fs::path(getenv("ORVALIN_DOSSIER_DES_TESTS")) / "bootstrap" / "lots" / (metier + ".toml"));
  ASSERT_FALSE(lot.exigences.empty()) << metier;

  const tests::PassesDeLaFiche passes(livre.fiche->redaction->table());
  tests::PosteDeRedaction poste(
      [chemin](OptionsDeComposition& o) {
        if (chemin == Chemin::libre) o.capacites = [] { return kernel::Capacites{.contexte = 200000, .local = false}; };
      },
      false);
  poste.conversation.passes = [&passes](const std::string& demande) { return passes.repondre(demande); };
  poste.conversation.exigences = lot.exigences;
  poste.conversation.sous_titre = lot.lot;
  poste.conversation.acheteur = lot.acheteur;
  poste.conversation.cctp = poste.conversation.cctp.parent_path() / "CCTP.pdf";
  tests::ecrire_les_pieces(poste.conversation.cctp.parent_path(), lot.exigences, lot.lot);
  const auto fin = poste.envoyer();

  ASSERT_TRUE(fin) << metier;
  EXPECT_EQ((*fin)["reason"], "done");
  const auto resultat = poste.resultat_de("rediger");
  ASSERT_TRUE(resultat) << poste.resultat_de_rediger;
  EXPECT_EQ((*resultat)["ok"], true) << poste.resultat_de_rediger;
  EXPECT_NE(poste.resultat_de_rediger.find("Trame de méthode : " + trame->nom + "."), std::string::npos)
      << poste.resultat_de_rediger;
  EXPECT_TRUE(fs::exists(poste.docx()));
  const std::string pdf = poste.texte_du_pdf();
  EXPECT_EQ(pdf.find('{'), std::string::npos) << "emplacement resté dans le PDF :\n" << pdf;
  EXPECT_TRUE(tests::contient(pdf, trame->section, "section de la trame"));
  // On the library path a point stands when it has paragraphs: one whose base
  // paragraph asks for nothing (no trigger, context or slot) always does, the
  // others when the lot's clauses call for them; its title is held to what its
  // text treats (an optional subject it leaves out is dropped). The site point
  // stands on the survey of the quotes the assignment gives it.
  const auto bibliotheque = livre.plan.bibliotheque.find(metier);
  ASSERT_NE(bibliotheque, livre.plan.bibliotheque.end()) << "pas de bibliothèque livrée pour " << metier;
  for (const auto& point : trame->points) {
    if (chemin == Chemin::bibliotheque) {
      const auto paragraphes = bibliotheque->second.find(point.titre);
      const bool toujours = !point.site && paragraphes != bibliotheque->second.end() &&
                            std::any_of(paragraphes->second.begin(), paragraphes->second.end(), [](const auto& p) {
                              return p.socle && p.declencheurs.empty() && p.contextes.empty() && p.exige.empty();
                            });
      if (!toujours) continue;
    }
    const std::string tenu = redaction::titre_tenu(point.titre, "");
    EXPECT_TRUE(pdf.find(point.titre) != std::string::npos ||
                (chemin == Chemin::bibliotheque && pdf.find(tenu) != std::string::npos))
        << "point de la trame absent des titres : « " << point.titre << " »\n"
        << pdf;
  }

  // Every pass was one of the card's, and the section took its path.
  EXPECT_EQ(passes.inconnues(), std::vector<std::string>{});
  const auto reconnues = passes.reconnues();
  EXPECT_GT(reconnues.count("affectation"), 0u);
  if (chemin == Chemin::libre)
    EXPECT_GT(reconnues.count("rediger_libre"), 0u);
  else
    EXPECT_EQ(reconnues.count("rediger_libre"), 0u);
}

std::vector<Cas> tous_les_cas() {
  std::vector<Cas> cas;
  for (const auto& metier : tests::metiers_livres())
    for (const Chemin chemin : {Chemin::bibliotheque, Chemin::libre}) cas.push_back({metier, chemin});
  return cas;
}

INSTANTIATE_TEST_SUITE_P(Metiers, RedigerLivre, ::testing::ValuesIn(tous_les_cas()),
                         [](const ::testing::TestParamInfo<Cas>& cas) {
                           return cas.param.metier + (cas.param.chemin == Chemin::libre ? "_libre" : "_bibliotheque");
                         });

}  // namespace
}  // namespace orvalin::bootstrap
