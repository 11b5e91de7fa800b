/*
 * Checks how a specialisation is merged into an agent card and how a card becomes a sub-agent. The
 * specialisation tests build a small shared card through one helper, pass it to
 * avec_specialisation with an id or with nothing, and compare the merged lists and text or the
 * pointer itself. The card is shared and const, so a real change must come back as a new card,
 * while a request that changes nothing must hand back the same one.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "agents/agents.hpp"

namespace {
using orvalin::agents::FicheAgent;
using orvalin::agents::FichePartagee;
using orvalin::agents::Specialisation;
using orvalin::agents::avec_specialisation;
using orvalin::agents::specialisation_par_defaut;

FichePartagee carte_specialisee(std::vector<Specialisation> specialisations, std::string langue = "fr") {
  FicheAgent f;
  f.id = "juriste";
  f.nom = "Juriste";
  f.consignes = "Relis le contrat.";
  f.outils = {"read_file", "create_document"};
  f.langue_des_consignes = std::move(langue);
  f.specialisations = std::move(specialisations);
  return std::make_shared<const FicheAgent>(std::move(f));
}

TEST(FichesSpecialisation, sans_defaut_la_carte_reste_telle_mais_la_premiere_est_proposee) {
  const auto f = carte_specialisee({{.id = "btp", .nom = "BTP", .savoir = "Savoir BTP"}, {.id = "cgv", .nom = "CGV"}});
  // Shared pointers compare by address, so an equal copy would fail here. With no specialisation
  // marked as default, asking for none applies none, although the first one is still proposed
  // below.
  EXPECT_EQ(avec_specialisation(f, std::nullopt), f);
  EXPECT_EQ(specialisation_par_defaut(*f), "btp");
}

TEST(FichesSpecialisation, la_specialisation_par_defaut_est_celle_qui_est_marquee) {
  const auto f = carte_specialisee({{.id = "btp"}, {.id = "cgv", .defaut = true}});
  EXPECT_EQ(specialisation_par_defaut(*f), "cgv");
  EXPECT_FALSE(specialisation_par_defaut(*carte_specialisee({})).has_value());
}

TEST(FichesSpecialisation, ajoute_le_savoir_sous_un_titre_et_les_outils_nouveaux_une_fois) {
  const auto f = carte_specialisee({{.id = "btp",
                                     .nom = "BTP",
                                     .outils = {"read_file", "web_search", "fetch_url"},
                                     .controles = {"nombres"},
                                     .savoir = "\n  Vérifie la retenue de garantie.\n\n"}});
  const auto appliquee = avec_specialisation(f, std::string("btp"));
  // The blanks around the know-how are trimmed, and one blank line separates the card's text, the
  // title and the know-how.
  EXPECT_EQ(appliquee->consignes, "Relis le contrat.\n\n## Spécialité : BTP\n\nVérifie la retenue de garantie.");
  // The card's own tools keep their place and the new ones follow in their declared order;
  // read_file, listed on both sides, appears once.
  EXPECT_EQ(appliquee->outils, (std::vector<std::string>{"read_file", "create_document", "web_search", "fetch_url"}));
  EXPECT_EQ(appliquee->controles, (std::vector<std::string>{"nombres"}));
  // The shared card is left as it was.
  EXPECT_EQ(f->consignes, "Relis le contrat.");
  EXPECT_EQ(f->outils.size(), 2u);
}

TEST(FichesSpecialisation, le_titre_suit_la_langue_des_consignes_et_prend_l_id_sans_nom) {
  const auto f = carte_specialisee({{.id = "web", .nom = "", .defaut = true, .savoir = "Use tests."}}, "en");
  // Passing no id applies the specialisation marked as default. Its empty name makes the title
  // fall back to the id, and "en" selects the English heading.
  EXPECT_EQ(avec_specialisation(f, std::nullopt)->consignes, "Relis le contrat.\n\n## Specialization: web\n\nUse tests.");
}

TEST(FichesSpecialisation, rend_la_meme_carte_quand_rien_ne_change) {
  // "vide" brings a tool the card already has and no know-how, so merging it has no effect.
  const auto f = carte_specialisee({{.id = "vide", .outils = {"read_file"}}, {.id = "btp", .savoir = "x"}});
  EXPECT_EQ(avec_specialisation(f, std::string("vide")), f);
  EXPECT_EQ(avec_specialisation(f, std::string("carrelage")), f);  // not a declared specialisation
}

TEST(FichesSousAgent, ne_borne_que_la_carte_appelee_comme_sous_agent) {
  FicheAgent f;
  f.id = "lecteur-dce";
  f.description = "Lit les pièces.";
  f.consignes = "Lis tout.";
  f.outils = {"read_file"};
  f.limite_de_tours = 60;
  f.budget_jetons = 400000;
  const auto s = orvalin::agents::en_sous_agent(f);
  // The sub-agent is named after the card's id, since that is the value expected although nom is
  // left unset here.
  EXPECT_EQ(s.nom, "lecteur-dce");
  EXPECT_EQ(s.description, "Lit les pièces.");
  EXPECT_EQ(s.consignes, "Lis tout.");
  EXPECT_EQ(s.outils, f.outils);
  EXPECT_EQ(s.limite_de_tours, 60);
  EXPECT_EQ(s.budget_jetons, 400000);
}

}  // namespace
