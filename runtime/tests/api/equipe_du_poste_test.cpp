// The team adapter over its own small catalogue: experimental cards on a local
// model, trades a card no longer offers, and the store's failures as contract
// errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/api.hpp"
#include "support/carte_go_no_go.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The trailing text is pasted as it stands after the four fixed keys, so it must be complete TOML
// lines. Top-level keys such as statut have to come before any [[specialisations]] table, since
// TOML attaches later keys to the table just opened.
std::string carte(const std::string& id, const std::string& nom, const std::string& suite = "") {
  return "id = \"" + id + "\"\nnom = \"" + nom + "\"\nconsignes = \"Méthode.\"\noutils = [\"read_file\"]\n" + suite;
}

OptionsDeRecrutement options(std::optional<std::string> depuis, std::optional<std::string> couleur = std::nullopt,
                             std::optional<std::string> forme = std::nullopt) {
  OptionsDeRecrutement o;
  o.from_agent = std::move(depuis);
  o.color = std::move(couleur);
  o.shape = std::move(forme);
  return o;
}

// Returns a copy of the error so the caller can check both its code and its message. Only
// ErreurDeCommande is caught; any other exception leaves the helper and fails the test through
// GoogleTest.
ErreurDeCommande refus_de_l_equipe(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErreurDeCommande& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on, which a function returning a value needs:
  // FAIL() contains a bare return and would not compile here.
  ADD_FAILURE() << "aucun refus";
  return {};
}

class EquipeAdaptee : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the catalogue is built on the folder before
  // the three cards exist. The tests rely on it offering them all the same.
  EquipeAdaptee() {
    const fs::path fiches = d.chemin() / "donnees" / "agents" / "fiches";
    ecrire_fichier(fiches / "assistant.toml", carte("assistant", "Assistant"));
    ecrire_fichier(fiches / "essai.toml", carte("essai", "Essai", "statut = \"experimental\"\n"));
    // The second speciality has no nom on purpose, so that the fallback to its id can be checked.
    ecrire_fichier(fiches / "juriste.toml",
                   carte("juriste", "Juriste",
                         "[[specialisations]]\nid = \"btp\"\nnom = \"BTP\"\n[[specialisations]]\nid = \"travail\"\n"));
  }
  // Each call builds an adapter over the same equipe.json. The model state is passed as a function
  // reading the fixture's flag, so a test can flip the flag after construction. The catalogue is
  // passed by address and must outlive the adapter.
  std::unique_ptr<EquipeDuPoste> equipe(bool avec_reglages = true) {
    return std::make_unique<EquipeDuPoste>(d.chemin() / "equipe.json", "assistant",
                                           avec_reglages ? reglages : nullptr, [this] { return local; }, &cartes);
  }
  static std::vector<std::string> cartes_offertes(const Champs& etat) {
    std::vector<std::string> ids;
    for (const auto& f : etat["catalog"]) ids.push_back(f["template"]);
    return ids;
  }

  // Declared first because the catalogue and the settings take their paths from it; it is also
  // destroyed last, after both of them.
  DossierTemporaire d;
  agents::Catalogue cartes{d.chemin() / "donnees"};
  std::shared_ptr<Reglages> reglages = std::make_shared<Reglages>(d.chemin() / "reglages.json");
  bool local = false;
};

TEST_F(EquipeAdaptee, une_carte_experimentale_se_cache_avec_le_modele_local_mais_un_double_reste_possible) {
  auto e = equipe();
  EXPECT_EQ(cartes_offertes(e->etat()), (std::vector<std::string>{"assistant", "essai", "juriste"}));
  const Champs avec = e->recruter("essai", {});
  // The team starts with the assistant at index 0, so the first recruit is at index 1 and the next
  // at 2.
  const std::string id_essai = avec["members"][1]["id"];

  local = true;
  EXPECT_EQ(cartes_offertes(e->etat()), (std::vector<std::string>{"assistant", "juriste"}));
  const auto refus = refus_de_l_equipe([&] { e->recruter("essai", {}); });
  EXPECT_EQ(refus.code, CodeErreur::not_found);
  EXPECT_EQ(refus.message, FICHE_EXPERIMENTALE);
  // Naming a source member lifts the refusal that the same card has just met: the team goes from
  // two members to three, though the catalogue hides the card.
  const Champs double_ = e->recruter("essai", options(id_essai));
  EXPECT_EQ(double_["members"].size(), 3u);
  EXPECT_EQ(double_["members"][2]["template"], "essai");
}

TEST_F(EquipeAdaptee, les_specialites_offertes_portent_leur_nom_ou_leur_id) {
  auto e = equipe();
  const Champs etat = e->etat();
  // Index 2 is juriste, after assistant and essai. The speciality "btp" shows its nom, while
  // "travail" has none and shows its id as the name.
  EXPECT_EQ(etat["catalog"][2]["specialties"],
            Champs::parse(R"([{"id": "btp", "name": "BTP"}, {"id": "travail", "name": "travail"}])"));
  EXPECT_EQ(etat["catalog"][0]["specialties"], Champs::array());
  EXPECT_EQ(etat["members"][0]["trades"], Champs::array());
}

TEST_F(EquipeAdaptee, un_corps_que_la_carte_n_offre_plus_se_lit_nul_et_ne_joue_pas) {
  auto e = equipe();
  const std::string id = e->recruter("juriste", {})["members"][1]["id"];
  e->personnaliser(id, std::nullopt, std::nullopt, {{"trade", "btp"}});
  EXPECT_EQ(e->corps_de(id), "btp");
  // The card is then shipped without that speciality.
  ecrire_fichier(d.chemin() / "donnees" / "agents" / "fiches" / "juriste.toml",
                 carte("juriste", "Juriste", "[[specialisations]]\nid = \"travail\"\n"));
  // A new catalogue and a new adapter read the changed card, over the same team file and settings,
  // where the trade "btp" is still stored.
  agents::Catalogue relu{d.chemin() / "donnees"};
  EquipeDuPoste apres(d.chemin() / "equipe.json", "assistant", reglages, [] { return false; }, &relu);
  // A stored trade missing from the card reads as no trade, and an unknown member gives the same
  // answer without throwing. The lookup of member and card below does throw not_found for an
  // unknown member.
  EXPECT_EQ(apres.corps_de(id), std::nullopt);
  EXPECT_EQ(apres.etat()["members"][1]["trade"], nullptr);
  EXPECT_EQ(apres.corps_de("personne"), std::nullopt);
  auto [membre, fiche] = apres.membre_et_fiche(id);
  EXPECT_EQ(membre["id"], id);
  EXPECT_EQ(fiche->id, "juriste");
  EXPECT_EQ(refus_de_l_equipe([&] { apres.membre_et_fiche("personne"); }).code, CodeErreur::not_found);
}

TEST_F(EquipeAdaptee, un_double_reprend_les_choix_textes_de_sa_source) {
  auto e = equipe();
  const std::string id = e->recruter("juriste", options(std::nullopt, "#AABBCC"))["members"][1]["id"];
  e->personnaliser(id, std::nullopt, std::nullopt, {{"trade", "travail"}, {"effort", "low"}});
  // The shape given here applies to the copy, while the colour left out is taken from the source,
  // along with the trade and the effort that were set after its recruitment.
  const Champs etat = e->recruter("juriste", options(id, std::nullopt, "cube"));
  const auto& copie = etat["members"][2];
  EXPECT_EQ(copie["color"], "#AABBCC");
  EXPECT_EQ(copie["trade"], "travail");
  EXPECT_EQ(copie["effort"], "low");
  EXPECT_EQ(copie["shape"], "cube");
  EXPECT_EQ(e->choix_de(copie["id"]).effort, "low");
}

TEST_F(EquipeAdaptee, sans_reglages_aucun_choix_n_est_lu_ni_ecrit) {
  auto e = equipe(false);
  // Without settings, recruiting with a colour and choosing a trade still succeed; the choices
  // simply read back as null, and no settings file appears.
  const std::string id = e->recruter("juriste", options(std::nullopt, "#AABBCC"))["members"][1]["id"];
  e->personnaliser(id, std::nullopt, std::nullopt, {{"trade", "btp"}});
  EXPECT_EQ(e->etat()["members"][1]["color"], nullptr);
  EXPECT_EQ(e->corps_de(id), std::nullopt);
  EXPECT_FALSE(fs::exists(d.chemin() / "reglages.json"));
}

TEST_F(EquipeAdaptee, une_couleur_stockee_hors_forme_se_lit_nulle) {
  auto e = equipe();
  // Written straight into the settings under the member's id, without going through the adapter,
  // to show that the form of a colour is also checked on reading.
  reglages->changer("agents", Champs{{"assistant", {{"color", "rouge"}}}});
  EXPECT_EQ(e->etat()["members"][0]["color"], nullptr);
}

// Whose card prepares go / no go sheets: the first such member in team order,
// whoever is put first, and none once they are dismissed.
TEST_F(EquipeAdaptee, le_premier_membre_dont_la_carte_repond_au_test_dans_l_ordre_de_l_equipe) {
  // The card is recruited below as analyste-ao although its file is analyste.toml, so the file
  // name does not decide the id.
  ecrire_fichier(d.chemin() / "donnees" / "agents" / "fiches" / "analyste.toml", tests::CARTE_GO_NO_GO);
  agents::Catalogue avec_analyste{d.chemin() / "donnees"};
  auto e = std::make_unique<EquipeDuPoste>(d.chemin() / "equipe.json", "assistant", reglages, [] { return false; },
                                           &avec_analyste);
  const auto analyste = [&] {
    return e->premier_membre_dont_la_fiche([](const agents::FicheAgent& f) { return f.go_no_go.has_value(); });
  };
  EXPECT_EQ(analyste(), std::nullopt);
  const std::string premier = e->recruter("analyste-ao", {})["members"][1]["id"];
  const std::string second = e->recruter("analyste-ao", {})["members"][2]["id"];
  EXPECT_EQ(analyste(), premier);
  // Both members share one card, so only their order separates them: moving the second to the
  // front changes the answer from the first id to the second.
  e->mettre_en_tete(second);
  EXPECT_EQ(analyste(), second);
  e->renvoyer(second);
  e->renvoyer(premier);
  EXPECT_EQ(analyste(), std::nullopt);
}

TEST_F(EquipeAdaptee, un_fichier_d_equipe_illisible_repond_indisponible_sans_etre_ecrase) {
  // A directory in place of the file makes reading fail whatever the account's permissions.
  // Building the adapter does not throw; the refusal comes with the first read of the state.
  fs::create_directories(d.chemin() / "equipe.json");
  auto e = equipe();
  const auto refus = refus_de_l_equipe([&] { e->etat(); });
  EXPECT_EQ(refus.code, CodeErreur::unavailable);
  EXPECT_NE(refus.message.find("equipe.json"), std::string::npos) << refus.message;
  EXPECT_TRUE(fs::is_directory(d.chemin() / "equipe.json"));
}

}  // namespace
}  // namespace orvalin::api
