#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "agents/agents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using orvalin::agents::Catalogue;
using orvalin::agents::FicheInvalide;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

constexpr const char* MINIMALE = R"(
id = "assistant"
nom = "Assistant"
consignes = "Aide."
outils = ["read_file"]
)";

class CatalogueEssai : public ::testing::Test {
 protected:
  void fiche(const std::string& fichier, const std::string& contenu) {
    ecrire_fichier(dossier / "agents" / "fiches" / fichier, contenu);
  }
  void reference(const std::string& chemin, const std::string& contenu) {
    ecrire_fichier(dossier / "agents" / "references" / chemin, contenu);
  }
  Catalogue catalogue() const {
    return Catalogue(dossier.chemin(), [this] {
      ++lectures_du_jour;
      return jour;
    });
  }

  DossierTemporaire dossier;
  year_month_day jour = 2026y / March / 2;
  mutable int lectures_du_jour = 0;
};

TEST_F(CatalogueEssai, lit_une_carte_minimale_avec_ses_valeurs_par_defaut) {
  fiche("a.toml", std::string(MINIMALE) + "consignes_inutiles = 1\n");
  fiche("notes.txt", "pas une carte");
  const auto f = catalogue().fiche("assistant");
  EXPECT_EQ(f->nom, "Assistant");
  EXPECT_EQ(f->outils, (std::vector<std::string>{"read_file"}));
  EXPECT_EQ(f->accueil, "");
  EXPECT_EQ(f->role, "agent");
  EXPECT_EQ(f->limite_de_tours, 40);
  EXPECT_FALSE(f->budget_jetons.has_value());
  EXPECT_EQ(f->statut, "stable");
  EXPECT_EQ(f->langue_des_consignes, "fr");
  EXPECT_FALSE(f->redaction || f->web || f->go_no_go || f->deroule_outil);
  EXPECT_TRUE(f->deroule.empty() && f->specialisations.empty() && f->controles.empty());
}

TEST_F(CatalogueEssai, nettoie_les_textes_et_lit_les_bornes_de_sous_agent) {
  fiche("a.toml", R"(
id = "lecteur"
nom = "Lecteur"
consignes = """

  Lis tout.
"""
accueil = "  Bonjour  "
description = "\tLit les pièces.\n"
outils = ["read_file", "requirements"]
role = "sous-agent"
limite_de_tours = 60
budget_jetons = 400000
)");
  const auto f = catalogue().fiche("lecteur");
  EXPECT_EQ(f->consignes, "Lis tout.");
  EXPECT_EQ(f->accueil, "Bonjour");
  EXPECT_EQ(f->description, "Lit les pièces.");
  EXPECT_EQ(f->limite_de_tours, 60);
  EXPECT_EQ(f->budget_jetons, 400000);
}

TEST_F(CatalogueEssai, une_section_donnee_en_texte_compte_pour_absente) {
  fiche("a.toml", std::string(MINIMALE) + R"(
redaction = "plan"
web = "partout"
go_no_go = "oui"
deroule_outil = "outil"
)");
  const auto f = catalogue().fiche("assistant");
  EXPECT_FALSE(f->redaction || f->web || f->go_no_go || f->deroule_outil);
}

TEST_F(CatalogueEssai, garde_une_copie_du_deroule_meme_non_jouable) {
  fiche("a.toml", std::string(MINIMALE) + R"(
[web]
domaines_permis = ["legifrance.gouv.fr"]
recherches_par_run = 4

[deroule_outil]
nom = "faire"
description = "Fait."

[[deroule]]
nom = "sans_type"

[[deroule]]
type = "outils"
nom = "fin"
outils = ["read_file"]
)");
  const auto f = catalogue().fiche("assistant");
  ASSERT_EQ(f->deroule.size(), 2u);
  EXPECT_EQ(f->deroule[0].at("nom"), "sans_type");
  EXPECT_EQ(f->deroule[1].at("outils")[0], "read_file");
  EXPECT_EQ(f->deroule_outil->at("nom"), "faire");
  EXPECT_EQ(f->web->at("recherches_par_run"), 4);
  EXPECT_EQ(f->web->at("domaines_permis")[0], "legifrance.gouv.fr");
}

TEST_F(CatalogueEssai, sert_les_sous_agents_a_part_mais_les_trouve_par_id) {
  fiche("a.toml", MINIMALE);
  fiche("b.toml", R"(
id = "lecteur-dce"
nom = "Lecteur de DCE"
consignes = "Lis."
outils = []
role = "sous-agent"
)");
  const auto cat = catalogue();
  const auto recrutables = cat.fiches();
  EXPECT_TRUE(recrutables.count("assistant") == 1);
  EXPECT_EQ(recrutables.count("lecteur-dce"), 0u);
  EXPECT_EQ(cat.sous_agents().size(), 1u);
  EXPECT_EQ(cat.fiche("lecteur-dce")->role, "sous-agent");
  EXPECT_EQ(cat.fiche("lecteur-dce"), cat.sous_agents().at("lecteur-dce"));
}

TEST_F(CatalogueEssai, refuse_un_id_inconnu) {
  fiche("a.toml", MINIMALE);
  try {
    (void)catalogue().fiche("plombier");
    FAIL() << "carte inconnue acceptée";
  } catch (const FicheInvalide& e) {
    EXPECT_STREQ(e.what(), "agent inconnu : plombier");
  }
}

TEST_F(CatalogueEssai, une_carte_plus_loin_du_meme_id_remplace_la_premiere_a_sa_place) {
  fiche("a.toml", MINIMALE);
  fiche("b.toml", R"(
id = "juriste"
nom = "Juriste"
consignes = "Relis."
outils = []
)");
  fiche("c.toml", R"(
id = "assistant"
nom = "Assistant 2"
consignes = "Aide."
outils = []
)");
  const auto cartes = catalogue().fiches();
  ASSERT_EQ(cartes.size(), 2u);
  EXPECT_EQ(cartes.begin()->first, "assistant");
  EXPECT_EQ(cartes.begin()->second->nom, "Assistant 2");
}

TEST_F(CatalogueEssai, chaque_appel_rend_une_carte_des_fiches_neuve) {
  fiche("a.toml", MINIMALE);
  const auto cat = catalogue();
  auto premiere = cat.fiches();
  premiere.erase("assistant");
  EXPECT_TRUE(cat.fiches().count("assistant") == 1);
}

struct CasDeRefus {
  const char* nom;
  std::string carte;
  std::string savoir;  // know-how of the specialisation "a", when given
  std::string message;
};

class CatalogueRefus : public ::testing::TestWithParam<CasDeRefus> {};

TEST_P(CatalogueRefus, une_carte_malformee_refuse_tout_le_catalogue) {
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "agents" / "fiches" / "bonne.toml", MINIMALE);
  ecrire_fichier(dossier / "agents" / "fiches" / "x.toml", GetParam().carte);
  if (!GetParam().savoir.empty())
    ecrire_fichier(dossier / "agents" / "references" / "x" / "specialisations" / "a.md", GetParam().savoir);
  const Catalogue cat(dossier.chemin(), [] { return 2026y / March / 2; });
  try {
    (void)cat.fiche("assistant");
    FAIL() << "catalogue accepté";
  } catch (const FicheInvalide& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_THROW((void)cat.fiches(), FicheInvalide);
}

const std::string TETE = "id = \"x\"\nnom = \"X\"\nconsignes = \"C\"\noutils = []\n";

INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueRefus,
    ::testing::Values(
        CasDeRefus{"sans_consignes", "id = \"x\"\nnom = \"X\"\noutils = []\n", "",
                   "fiche d'agent incomplète : 'consignes'"},
        CasDeRefus{"sans_outils", "id = \"x\"\nnom = \"X\"\nconsignes = \"C\"\n", "",
                   "fiche d'agent incomplète : 'outils'"},
        CasDeRefus{"outils_en_nombre", "id = \"x\"\nnom = \"X\"\nconsignes = \"C\"\noutils = 3\n", "",
                   "fiche d'agent incomplète : 'outils' doit être une liste de textes"},
        CasDeRefus{"limite_en_texte", TETE + "limite_de_tours = \"beaucoup\"\n", "",
                   "fiche d'agent incomplète : 'limite_de_tours' doit être un nombre entier"},
        CasDeRefus{"specialisations_sans_id", TETE + "[[specialisations]]\nnom = \"A\"\n[[specialisations]]\nnom = \"B\"\n",
                   "", "spécialisations de x : un id manque ou se répète."},
        CasDeRefus{"specialisation_id_vide", TETE + "[[specialisations]]\nid = \"\"\n", "",
                   "spécialisations de x : un id manque ou se répète."},
        CasDeRefus{"specialisations_meme_id", TETE + "[[specialisations]]\nid = \"a\"\n[[specialisations]]\nid = \"a\"\n",
                   "", "spécialisations de x : un id manque ou se répète."},
        CasDeRefus{"deux_par_defaut",
                   TETE + "[[specialisations]]\nid = \"a\"\ndefaut = true\n[[specialisations]]\nid = \"b\"\ndefaut = true\n",
                   "", "spécialisations de x : une seule par défaut."},
        CasDeRefus{"controle_inconnu", TETE + "[[specialisations]]\nid = \"a\"\ncontroles = [\"sources\"]\n", "",
                   "spécialisation a : contrôle inconnu ['sources']."},
        CasDeRefus{"controles_inconnus_tries",
                   TETE + "[[specialisations]]\nid = \"a\"\ncontroles = [\"zz\", \"nombres\", \"sources\"]\n", "",
                   "spécialisation a : contrôle inconnu ['sources', 'zz']."},
        CasDeRefus{"valeur_servie_inconnue", TETE + "[[specialisations]]\nid = \"a\"\n", "Taux : {{inconnu}}.",
                   "fiche d'agent incomplète : 'inconnu'"},
        CasDeRefus{"deroule_fini_par_produire",
                   TETE + "[deroule_outil]\nnom = \"t\"\ndescription = \"d\"\narguments = \"a\"\n"
                          "[[deroule]]\ntype = \"produire\"\nnom = \"p\"\n",
                   "", "déroulé de x : le déroulé finit par un pas « outils » (rendre compte)"},
        CasDeRefus{"deroule_type_inconnu",
                   TETE + "[deroule_outil]\nnom = \"t\"\ndescription = \"d\"\narguments = \"a\"\n"
                          "[[deroule]]\ntype = \"danser\"\nnom = \"p\"\n[[deroule]]\ntype = \"outils\"\nnom = \"fin\"\n",
                   "", "déroulé de x : type de pas inconnu : danser (connus : matiere, par_element, extraire, rediger, "
                       "outils, controler, corriger, produire)"},
        CasDeRefus{"langue_inconnue", TETE + "langue_des_consignes = \"de\"\n", "",
                   "langue_des_consignes inconnue : de (connues : fr, en)."},
        CasDeRefus{"go_no_go_rubrique_sans_id",
                   TETE + "[go_no_go]\n[[go_no_go.rubriques]]\nid = \"objet\"\ntitre = \"Objet\"\n"
                          "[[go_no_go.rubriques]]\ntitre = \"Date limite\"\n",
                   "", "go_no_go de x : la rubrique 2 n'a pas de texte « id »."},
        CasDeRefus{"go_no_go_rubrique_sans_titre", TETE + "[go_no_go]\n[[go_no_go.rubriques]]\nid = \"objet\"\n", "",
                   "go_no_go de x : la rubrique 1 n'a pas de texte « titre »."},
        CasDeRefus{"go_no_go_titre_vide", TETE + "[go_no_go]\n[[go_no_go.rubriques]]\nid = \"a\"\ntitre = \"\"\n", "",
                   "go_no_go de x : la rubrique 1 n'a pas de texte « titre »."},
        CasDeRefus{"go_no_go_rubriques_en_texte", TETE + "[go_no_go]\nrubriques = \"objet\"\n", "",
                   "go_no_go de x : « rubriques » est une liste de tables."}),
    [](const ::testing::TestParamInfo<CasDeRefus>& cas) { return std::string(cas.param.nom); });

TEST_F(CatalogueEssai, garde_la_section_go_no_go_telle_que_la_carte_l_ecrit) {
  fiche("a.toml", std::string(MINIMALE) + R"(
[go_no_go]
consigne = "Relève les faits."
[[go_no_go.rubriques]]
id = "date_limite"
titre = "Date limite"
mots = ["date limite", "remise des offres"]
essentielle = true
)");
  const auto f = catalogue().fiche("assistant");
  ASSERT_TRUE(f->go_no_go);
  EXPECT_EQ((*f->go_no_go)["consigne"], "Relève les faits.");
  ASSERT_EQ((*f->go_no_go)["rubriques"].size(), 1u);
  EXPECT_EQ((*f->go_no_go)["rubriques"][0]["mots"][1], "remise des offres");
}

TEST_F(CatalogueEssai, une_erreur_de_syntaxe_toml_remonte_avec_le_fichier) {
  fiche("a.toml", MINIMALE);
  fiche("casse.toml", "id = \"x\"\nnom = \n");
  try {
    (void)catalogue().fiches();
    FAIL() << "TOML invalide accepté";
  } catch (const FicheInvalide&) {
    FAIL() << "une erreur de syntaxe n'est pas une carte malformée";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("casse.toml:2:"), std::string::npos) << e.what();
  }
}

TEST_F(CatalogueEssai, une_lecture_echouee_n_est_pas_gardee) {
  fiche("a.toml", "id = \"assistant\"\nnom = \"A\"\n");
  const auto cat = catalogue();
  EXPECT_THROW((void)cat.fiches(), FicheInvalide);
  fiche("a.toml", MINIMALE);
  EXPECT_EQ(cat.fiche("assistant")->nom, "Assistant");
}

TEST_F(CatalogueEssai, sert_au_savoir_les_montants_du_jour_de_la_lecture) {
  fiche("a.toml", std::string(MINIMALE) + R"(
[[specialisations]]
id = "recouvrement-btp"
nom = "Recouvrement"
[[specialisations]]
id = "sans-savoir"
)");
  reference("assistant/specialisations/recouvrement-btp.md",
            "Pénalités : {{taux_des_penalites}} ; indemnité {{indemnite_forfaitaire}} ; {{taux_des_penalites}}.");
  const auto cat = catalogue();
  const auto f = cat.fiche("assistant");
  ASSERT_EQ(f->specialisations.size(), 2u);
  EXPECT_EQ(f->specialisations[0].savoir,
            "Pénalités : 12,15 % (1er semestre 2026) ; indemnité 40 € ; 12,15 % (1er semestre 2026).");
  EXPECT_FALSE(f->specialisations[1].savoir.has_value());
  EXPECT_EQ(f->specialisations[1].nom, "sans-savoir");

  // Kept for the life of the catalogue: a later day changes nothing.
  jour = 2026y / September / 1;
  EXPECT_EQ(cat.fiche("assistant")->specialisations[0].savoir, f->specialisations[0].savoir);
  EXPECT_EQ(lectures_du_jour, 1);
}

TEST_F(CatalogueEssai, charge_les_references_du_plan_de_redaction) {
  fiche("m.toml", R"(
id = "memoire-technique"
nom = "Appels d'offres"
consignes = "Rédige."
outils = []
[redaction]
trames = ["peinture", "cvc"]
consigne_generale = "Suis la trame."
)");
  reference("memoire_technique/trames/peinture.toml", "titre = \"Peinture\"\n");
  reference("memoire_technique/trames/cvc.toml", "titre = \"CVC\"\n");
  reference("memoire_technique/bibliotheque/peinture/02_finitions.toml", "point = \"finitions\"\ncorps = \"peinture\"\n");
  reference("memoire_technique/bibliotheque/peinture/01_supports.toml", "point = \"supports\"\ncorps = \"peinture\"\n");
  reference("memoire_technique/bibliotheque/peinture/lisez-moi.md", "pas une fiche");
  reference("memoire_technique/liens/cvc.toml", "corps = \"cvc\"\n");
  const auto cat = catalogue();
  const auto plan = cat.fiche()->redaction->table();
  EXPECT_EQ(plan.at("consigne_generale"), "Suis la trame.");
  EXPECT_EQ(plan.at("trames_chargees")[0].at("titre"), "Peinture");
  EXPECT_EQ(plan.at("trames_chargees")[1].at("titre"), "CVC");
  ASSERT_EQ(plan.at("bibliotheque_chargee").size(), 2u);
  EXPECT_EQ(plan.at("bibliotheque_chargee")[0].at("point"), "supports");
  EXPECT_EQ(plan.at("engagements_charges"), orvalin::commun::JsonOrdonne::object());
  ASSERT_EQ(plan.at("liens_charges").size(), 1u);
  EXPECT_EQ(plan.at("liens_charges")[0].at("corps"), "cvc");
  EXPECT_EQ(cat.trames().size(), 2u);
}

// The references are read apart from the cards: a missing one fails the
// plan's every use, not the catalogue, and a malformed list of trades still
// refuses the card.
TEST_F(CatalogueEssai, une_trame_declaree_sans_fichier_est_une_erreur_de_fichier) {
  fiche("m.toml", std::string(MINIMALE) + "[redaction]\ntrames = [\"vrd\"]\n");
  const auto cat = catalogue();
  const auto f = cat.fiche("assistant");
  ASSERT_TRUE(f->redaction);
  EXPECT_THROW((void)f->redaction->table(), fs::filesystem_error);
  EXPECT_THROW((void)cat.trames("assistant"), fs::filesystem_error);
}

TEST_F(CatalogueEssai, une_liste_de_trames_mal_formee_refuse_la_carte) {
  for (const char* trames : {"trames = \"vrd\"\n", "trames = [1]\n", "trames = [\"../vrd\"]\n"}) {
    fiche("m.toml", std::string(MINIMALE) + "[redaction]\n" + trames);
    EXPECT_THROW((void)catalogue().fiches(), FicheInvalide) << trames;
  }
}

TEST_F(CatalogueEssai, une_carte_sans_plan_n_a_pas_de_trames) {
  fiche("a.toml", MINIMALE);
  EXPECT_TRUE(catalogue().trames("assistant").empty());
}

TEST_F(CatalogueEssai, le_savoir_faire_est_lu_tel_qu_ecrit) {
  reference("motion_designer/savoir_faire/brief.md", "Délai : {{delai_de_paiement_par_defaut}}\r\nFin");
  const auto cat = catalogue();
  EXPECT_EQ(cat.savoir_faire("motion-designer", "brief"), "Délai : {{delai_de_paiement_par_defaut}}\nFin");
  EXPECT_THROW((void)cat.savoir_faire("motion-designer", "photo"), fs::filesystem_error);
  EXPECT_THROW((void)cat.savoir_faire("motion-designer", "../../fiches/a"), std::invalid_argument);
  EXPECT_EQ(lectures_du_jour, 0);  // no catalogue reading needed
}

TEST(CatalogueValeursServies, remplace_chaque_nom_servi_du_jour_donne) {
  EXPECT_EQ(orvalin::agents::avec_valeurs_servies(
                "{{indemnite_forfaitaire}}, {{delai_de_paiement_par_defaut}}, {{taux_des_penalites}}, { {x} }, {{ x }}",
                2026y / July / 1),
            "40 €, 30 jours, 12,40 % (2e semestre 2026), { {x} }, {{ x }}");
  EXPECT_EQ(orvalin::agents::avec_valeurs_servies("Sans valeur.", 2026y / July / 1), "Sans valeur.");
}

TEST(CatalogueValeursServies, un_nom_non_servi_est_une_cle_manquante) {
  for (const char* texte : {"{{inconnu}}", "{{échéance}}"}) {
    try {
      (void)orvalin::agents::avec_valeurs_servies(texte, 2026y / July / 1);
      FAIL() << texte;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(texte).substr(2, std::string(texte).size() - 4) + "'");
    }
  }
}

}  // namespace
