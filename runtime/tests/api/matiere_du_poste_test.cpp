// The workstation's drafting material: the profile and the grid turned by code
// into facts, roles, means rows and named slots, and the proposal produced by
// the real document workshop with its buyer chapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/poste/matiere_du_poste.hpp"
#include "api/poste/matiere_du_poste_regles.hpp"
#include "documents/documents.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
namespace mp = matiere_du_poste;
using commun::JsonOrdonne;
using kernel::redaction::LigneDeMoyens;
using kernel::redaction::Registre;
using kernel::redaction::RoleExclusif;

JsonOrdonne json(const char* texte) { return JsonOrdonne::parse(texte); }

std::optional<std::string> valeur(const Registre& r, const std::string& nom) {
  const auto it = r.find(nom);
  if (it == r.end()) return std::nullopt;
  return it->second;
}

// A painter's profile with every section filled.
JsonOrdonne profil_complet() {
  return json(R"~({
    "identite": {"raison_sociale": " Peintures Martin ", "forme_juridique": "SARL", "adresse": "12 rue des Lilas, Nantes",
                 "zone_intervention": "Loire-Atlantique", "interlocuteur_unique": "Claire Petit, chargée d'affaires",
                 "dirigeant": "Paul Martin, gérant"},
    "effectifs": {"personnes": [{"nom": "Paul Martin", "role": "Gérant", "experience": "25 ans"},
                                {"nom": "Claire Petit", "role": "Chargée d'affaires", "experience": "10 ans"},
                                {"nom": "Jean Roux", "role": "Conducteur de travaux", "experience": "15 ans"}],
                  "total": 14, "detail": "dont 9 peintres et 2 apprentis"},
    "equipe_affectee": {"encadrant": "Jean Roux, conducteur de travaux",
                        "personnes": [{"nom": "Luc Bernard", "role": "Chef d'équipe", "habilitations": "BO-HO"},
                                      {"nom": "Ali Diallo", "role": "Compagnon peintre", "habilitations": ""}],
                        "effectif": 4, "detail": "2 chefs d'équipe et 4 plaquistes"},
    "qualifications": [{"intitule": "Qualibat — Peinture et ravalement (technicité courante)"},
                       {"intitule": "RGE Qualibat"}],
    "assurances": [{"nature": "décennale", "assureur": "SMABTP"}],
    "moyens_materiels": [{"designation": "Nacelles ciseaux (hauteur 8 m)", "quantite": "2"},
                         {"designation": "Bâches de protection", "quantite": "lot"},
                         {"designation": "Dépôt de 200 m² à Rezé", "quantite": "1"},
                         {"designation": "Ponceuses avec aspirateur HEPA", "quantite": "3"}],
    "produits": ["Peintures en phase aqueuse", "Fournisseurs : Tollens, Seigneurie (agences locales)"],
    "methodes": ["Zone témoin validée avant application"],
    "qse_rse": ["Tri des déchets sur site"],
    "formations": ["Formation échafaudage de l'équipe", "CACES nacelle"],
    "references": [{"client": "CHU de Nantes", "objet": "Peinture des services", "periode": "2023", "montant": "120 k€"},
                   {"client": "Ville de Rezé", "objet": "Accord-cadre d'entretien des écoles", "periode": "2021-2024"}],
    "habilitations": [{"personne": "Jean Roux", "intitule": "B1V / H0V"}],
    "chiffres": {"part_marches_publics": "65 %",
                 "chiffre_affaires": [{"annee": "2025", "montant": "2 730 000 € HT"}]}
  })~");
}

// --- The site manager ---------------------------------------------------------------------

struct CasDEncadrant {
  const char* nom;
  const char* equipe;
  std::optional<std::string> conducteur;
};

class SiteManager : public ::testing::TestWithParam<CasDEncadrant> {};

TEST_P(SiteManager, se_lit_dans_l_encadrant_ou_dans_l_unique_conducteur_affecte) {
  JsonOrdonne profil = json(R"({"effectifs": {"personnes": [{"nom": "Nom Prénom", "experience": "12 ans"}]}})");
  profil["equipe_affectee"] = JsonOrdonne::parse(GetParam().equipe);
  EXPECT_EQ(mp::equipe(profil), GetParam().conducteur);
  const auto roles = mp::roles_du_profil(profil);
  const auto moyens = mp::moyens_du_profil(profil);
  const auto registre = mp::emplacements_du_profil(profil);
  if (GetParam().conducteur) {
    ASSERT_FALSE(roles.exclusifs.empty());
    EXPECT_EQ(roles.exclusifs.back(), (RoleExclusif{*GetParam().conducteur, "conducteur de travaux"}));
    ASSERT_FALSE(moyens.empty());
    EXPECT_EQ(moyens.front(), (LigneDeMoyens{*GetParam().conducteur + ", conducteur de travaux",
                                             *GetParam().conducteur == "Nom Prénom" ? "12 ans" : "",
                                             "Conducteur de travaux"}));
    EXPECT_EQ(valeur(registre, "conducteur"), GetParam().conducteur);
  } else {
    EXPECT_TRUE(roles.exclusifs.empty());
    // One row a person assigned, none for a site manager.
    EXPECT_EQ(moyens.size(), profil["equipe_affectee"].value("personnes", JsonOrdonne::array()).size());
    EXPECT_FALSE(valeur(registre, "conducteur"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, SiteManager,
    ::testing::Values(
        CasDEncadrant{"nom_puis_fonction", R"({"encadrant": "Nom Prénom, conducteur de travaux"})", "Nom Prénom"},
        CasDEncadrant{"fonction_puis_nom", R"({"encadrant": "Conducteur de travaux : Nom Prénom"})", "Nom Prénom"},
        CasDEncadrant{"fonction_entre_parentheses", R"~({"encadrant": "M. Nom Prénom (conducteur de travaux)"})~",
                      "M. Nom Prénom"},
        CasDEncadrant{"nom_avant_les_deux_points", R"({"encadrant": "Nom Prénom : conductrice"})", std::nullopt},
        CasDEncadrant{"un_seul_conducteur_affecte",
                      R"({"personnes": [{"nom": "Nom Prénom", "role": "Conducteur de travaux"},
                                        {"nom": "Eva Blanc", "role": "Peintre"}]})",
                      "Nom Prénom"},
        CasDEncadrant{"deux_conducteurs_sans_encadrant",
                      R"({"personnes": [{"nom": "Nom Prénom", "role": "Conducteur de travaux"},
                                        {"nom": "Eva Blanc", "role": "Conductrice d'engins, conducteur"}]})",
                      std::nullopt}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// --- Facts, roles, means ------------------------------------------------------------------

TEST(FaitsDuProfil, suivent_l_ordre_du_profil_et_laissent_les_faits_vides) {
  const auto faits = mp::faits_du_profil(profil_complet());
  ASSERT_GE(faits.size(), 10U);
  EXPECT_EQ(faits[0], "Peintures Martin, SARL, 12 rue des Lilas, Nantes ; zone d'intervention : Loire-Atlantique");
  EXPECT_EQ(faits[1], "Interlocuteur unique : Claire Petit, chargée d'affaires");
  EXPECT_EQ(faits[2], "Paul Martin, Gérant, 25 ans");
  EXPECT_EQ(faits[5], "Effectif total 14 : dont 9 peintres et 2 apprentis");
  EXPECT_EQ(faits[6],
            "Équipe affectée au marché : Jean Roux, conducteur de travaux ; Luc Bernard, Chef d'équipe, BO-HO ; "
            "Ali Diallo, Compagnon peintre ; effectif 4 ; 2 chefs d'équipe et 4 plaquistes");
  EXPECT_EQ(faits[7], "Qualification Qualibat — Peinture et ravalement (technicité courante)");
  EXPECT_EQ(faits[9], "Assurance décennale : SMABTP");
  EXPECT_EQ(faits[10], "Nacelles ciseaux (hauteur 8 m) : 2");
  EXPECT_EQ(faits.back(), "Référence Ville de Rezé : Accord-cadre d'entretien des écoles (2021-2024)");
  EXPECT_EQ(faits[faits.size() - 2], "Référence CHU de Nantes : Peinture des services (2023, 120 k€)");
  // A person with no text and an equipment with neither designation nor quantity say nothing.
  const auto vides = mp::faits_du_profil(json(R"({"effectifs": {"personnes": [{"nom": " "}]},
                                                   "moyens_materiels": [{"designation": ""}]})"));
  EXPECT_TRUE(vides.empty()) << vides.front();
  // A part left empty leaves no blank, colon or parentheses behind.
  EXPECT_EQ(mp::faits_du_profil(json(R"({"effectifs": {"total": 14},
                                          "references": [{"client": "Ville de Rezé", "objet": "Écoles"}]})")),
            (std::vector<std::string>{"Effectif total 14", "Référence Ville de Rezé : Écoles"}));
}

TEST(RolesDuProfil, une_ligne_par_personne_et_les_fonctions_exclusives_dans_l_ordre) {
  const auto roles = mp::roles_du_profil(profil_complet());
  EXPECT_EQ(roles.texte,
            "- Paul Martin : Gérant (25 ans)\n"
            "- Claire Petit : Chargée d'affaires (10 ans) ; interlocuteur unique de l'acheteur\n"
            "- Jean Roux : Conducteur de travaux (15 ans)\n"
            "- Autres : dont 9 peintres et 2 apprentis");
  EXPECT_EQ(roles.exclusifs, (std::vector<RoleExclusif>{{"Claire Petit", "interlocuteur unique"},
                                                        {"Paul Martin", "gérant"},
                                                        {"Jean Roux", "conducteur de travaux"}}));
}

TEST(MoyensDuProfil, l_equipe_affectee_puis_son_effectif_puis_le_materiel_sans_le_depot) {
  const auto moyens = mp::moyens_du_profil(profil_complet());
  const std::vector<LigneDeMoyens> attendus{
      {"Jean Roux, conducteur de travaux", "15 ans", "Conducteur de travaux"},
      {"Luc Bernard, chef d'équipe", "habilitations BO-HO", "Chef d'équipe"},
      {"Ali Diallo, compagnon peintre", "", "Compagnon peintre"},
      {"Équipe affectée au marché", "4 personnes : 2 chefs d'équipe et 4 plaquistes", "Exécution des bons de commande"},
      {"Nacelles ciseaux", "2", "Accès aux ouvrages en hauteur"},
      {"Bâches de protection", "lot", "Moyen mobilisable sur le marché"},
      {"Ponceuses avec aspirateur HEPA", "3", "Captage des poussières à la source en locaux occupés"},
  };
  EXPECT_EQ(moyens, attendus);
}

TEST(MoyensDuProfil, sans_equipe_affectee_l_encadrement_de_l_entreprise_sans_ses_dirigeants_puis_l_effectif) {
  const auto profil = json(R"({
    "effectifs": {"personnes": [{"nom": "Paul Martin", "role": "Président", "experience": "25 ans"},
                                {"nom": "Anne Roy", "role": "Gérante"},
                                {"nom": "Jean Roux", "role": "Conducteur de travaux", "experience": "15 ans"},
                                {"nom": "Eva Blanc", "role": "Cheffe d'équipe", "experience": "8 ans"}],
                  "total": "14", "detail": "dont 9 peintres"},
    "equipe_affectee": {}
  })");
  EXPECT_EQ(mp::moyens_du_profil(profil),
            (std::vector<LigneDeMoyens>{
                {"Jean Roux, conducteur de travaux", "15 ans", "Encadrement de l'entreprise"},
                {"Eva Blanc, cheffe d'équipe", "8 ans", "Encadrement de l'entreprise"},
                {"Effectif de l'entreprise", "14 personnes : dont 9 peintres",
                 "Personnel où se prend l'équipe affectée au marché"},
            }));
  // The one « conducteur de travaux » of the staff holds the function alone.
  EXPECT_EQ(mp::roles_du_profil(profil).exclusifs.back(), (RoleExclusif{"Jean Roux", "conducteur de travaux"}));
}

// --- Equipment and qualifications in words ---------------------------------------------------

struct CasDeMoyen {
  const char* designation;
  const char* quantite;
  const char* attendu;
};

TEST(MoyenEnClair, suit_la_quantite_et_le_pluriel_de_la_designation) {
  const std::vector<CasDeMoyen> cas{
      {"Nacelles ciseaux (hauteur 8 m)", "2", "2 nacelles ciseaux"},
      {"Camion benne", "1", "Camion benne"},
      {"Bâches de protection", "lot", "des bâches de protection (lot)"},
      {"EPIs", "lot", "EPIs (lot)"},
      {"Échafaudage de pied", "", "Échafaudage de pied"},
      {"Ponceuse", "3 unités", "Ponceuse (3 unités)"},
  };
  for (const auto& c : cas) EXPECT_EQ(mp::moyen_en_clair(c.designation, c.quantite), c.attendu) << c.designation;
}

TEST(QualificationEnClair, deplace_la_precision_apres_le_libelle) {
  EXPECT_EQ(mp::qualification_en_clair("Organisme — Peinture et ravalement (technicité courante)"),
            "la qualification Organisme « Peinture et ravalement » (technicité courante)");
  EXPECT_EQ(mp::qualification_en_clair("Qualibat 6111"), "la qualification « Qualibat 6111 »");
  EXPECT_EQ(mp::qualification_en_clair("Qualifelec — IRVE"), "la qualification Qualifelec « IRVE »");
}

// --- Slots of the profile ---------------------------------------------------------------------

TEST(EmplacementsDuProfil, remplissent_la_table_des_emplacements) {
  const auto r = mp::emplacements_du_profil(profil_complet());
  EXPECT_EQ(valeur(r, "entreprise"), "Peintures Martin");
  EXPECT_EQ(valeur(r, "conducteur"), "Jean Roux");
  EXPECT_EQ(valeur(r, "interlocuteur"), "Claire Petit");
  EXPECT_EQ(valeur(r, "dirigeant"), "Paul Martin");
  EXPECT_EQ(valeur(r, "chefs_equipe"), "Luc Bernard");
  EXPECT_EQ(valeur(r, "effectif_total"), "14 personnes");
  EXPECT_EQ(valeur(r, "effectif_peintres"), "9 peintres");
  EXPECT_EQ(valeur(r, "qualifications"),
            "la qualification Qualibat « Peinture et ravalement » (technicité courante) et la qualification « RGE "
            "Qualibat »");
  EXPECT_EQ(valeur(r, "qualification_rge"), "RGE Qualibat");
  EXPECT_FALSE(valeur(r, "qualification_irve"));
  EXPECT_EQ(valeur(r, "materiel_acces"), "2 nacelles ciseaux");
  EXPECT_EQ(valeur(r, "materiel_poncage"), "3 ponceuses avec aspirateur HEPA");
  EXPECT_FALSE(valeur(r, "materiel_application"));
  EXPECT_EQ(valeur(r, "produits"), "Peintures en phase aqueuse");
  EXPECT_EQ(valeur(r, "fournisseurs"), "Tollens, Seigneurie");
  EXPECT_EQ(valeur(r, "reference_entretien"), "Ville de Rezé : Accord-cadre d'entretien des écoles (2021-2024)");
  EXPECT_EQ(valeur(r, "reference_sante"), "CHU de Nantes : Peinture des services (2023)");
  EXPECT_EQ(valeur(r, "depot"), "le dépôt de 200 m² à Rezé");
  EXPECT_EQ(valeur(r, "zone"), "Loire-Atlantique");
  // Elements of the profile text and of the equipment text.
  for (const char* oui : {"zone_temoin", "formation_echafaudage", "caces", "materiel_nacelle", "materiel_aspirateur",
                          "aspiration_a_la_source"})
    EXPECT_EQ(valeur(r, oui), "oui") << oui;
  for (const char* non : {"gmao", "formation_amiante", "habilitations_de_l_equipe", "materiel_laser"})
    EXPECT_FALSE(valeur(r, non)) << non;
}

TEST(EmplacementsDuProfil, bo_ho_se_lit_b0_h0_pour_le_profil_et_pour_la_personne) {
  const auto r = mp::emplacements_du_profil(profil_complet());
  EXPECT_EQ(valeur(r, "habilitations_declarees"), "B0 H0 B1V H0V");
  EXPECT_EQ(valeur(r, "habilitations_par_personne"), "Jean Roux : B1V H0V ; Luc Bernard : B0 H0");
  EXPECT_EQ(valeur(r, "attestations_declarees"), "B1V / H0V ; BO-HO");
  // Lower case and glued letters are no symbols.
  const auto rien = mp::emplacements_du_profil(
      json(R"({"habilitations": [{"personne": "Eva", "intitule": "bo-ho, BOHO, B1VX, HEX"}]})"));
  EXPECT_FALSE(valeur(rien, "habilitations_par_personne"));
  // A title without its holder declares its symbols, but for no one.
  const auto sans_titulaire =
      mp::emplacements_du_profil(json(R"({"habilitations": [{"intitule": "B2V"}, {"personne": "Eva", "intitule": "BR"}]})"));
  EXPECT_EQ(valeur(sans_titulaire, "habilitations_declarees"), "B2V BR");
  EXPECT_EQ(valeur(sans_titulaire, "habilitations_par_personne"), "Eva : BR");
  EXPECT_EQ(valeur(rien, "attestations_declarees"), "bo-ho, BOHO, B1VX, HEX");
}

struct CasDElement {
  const char* nom;
  const char* texte;
  const char* emplacement;
  bool oui;
};

TEST(EmplacementsDuProfil, un_element_est_declare_par_ses_motifs_et_pas_par_leur_negation) {
  const std::vector<CasDElement> cas{
      {"tous_habilites", "Les compagnons sont tous habilités.", "habilitations_de_l_equipe", true},
      {"pas_tous_habilites", "Ils ne sont pas tous habilités.", "habilitations_de_l_equipe", false},
      {"formation_amiante", "Formation SS4 de l'équipe", "formation_amiante", true},
      {"amiante_puis_formation", "Amiante : deux compagnons formés", "formation_amiante", true},
      {"amiante_sans_formation", "Repérage amiante. Formation au tri", "formation_amiante", false},
      {"astreinte", "Astreinte le week-end", "permanence_telephonique", true},
      {"rep", "Filière REP pour les bois", "filiere_rep", true},
      {"reparation", "Réparation des fissures", "filiere_rep", false},
  };
  for (const auto& c : cas) {
    JsonOrdonne profil = JsonOrdonne::object();
    profil["methodes"] = JsonOrdonne::array({c.texte});
    EXPECT_EQ(valeur(mp::emplacements_du_profil(profil), c.emplacement).has_value(), c.oui) << c.nom;
  }
}

TEST(EmplacementsDuProfil, un_profil_sans_sections_ou_aux_listes_en_objets_ne_donne_rien) {
  for (const char* texte : {R"({})", R"(null)", R"("profil")", R"([1, 2])",
                            R"({"identite": "Martin", "effectifs": [], "equipe_affectee": "Jean",
                                "qualifications": {"intitule": "Qualibat"}, "moyens_materiels": {"designation": "Nacelle"},
                                "produits": {"a": "Fournisseur : Tollens"}, "references": "CHU",
                                "habilitations": {"intitule": "B0"}, "methodes": [12, null, {"x": 1}]})"}) {
    const auto profil = json(texte);
    EXPECT_TRUE(mp::faits_du_profil(profil).empty()) << texte;
    EXPECT_TRUE(mp::moyens_du_profil(profil).empty()) << texte;
    const auto roles = mp::roles_du_profil(profil);
    EXPECT_TRUE(roles.texte.empty() && roles.exclusifs.empty()) << texte;
    EXPECT_TRUE(mp::emplacements_du_profil(profil).empty()) << texte;
    EXPECT_EQ(mp::emplacements(profil, JsonOrdonne::array(), "", std::chrono::year{2026} / 3 / 5, {"materiel_nacelle"}, ""),
              (Registre{{"annee", "2026"}, {"date_document", "05/03/2026"}}))
        << texte;
  }
}

TEST(EmplacementsDuProfil, une_ligne_de_fournisseurs_sans_deux_points_ne_donne_pas_de_fournisseurs) {
  const auto r = mp::emplacements_du_profil(
      json(R"({"produits": ["Fournisseur habituel Tollens", "Fournisseurs : Seigneurie", "Enduits"]})"));
  EXPECT_FALSE(valeur(r, "fournisseurs"));
  EXPECT_EQ(valeur(r, "produits"), "Enduits");
}

// --- Slots asked -----------------------------------------------------------------------------

TEST(Emplacements, un_materiel_demande_remplace_oui_par_le_moyen_en_clair) {
  const auto profil = profil_complet();
  const auto jour = std::chrono::year{2026} / 3 / 5;
  const auto sans = mp::emplacements(profil, JsonOrdonne::array(), "", jour, {}, "");
  EXPECT_EQ(valeur(sans, "materiel_nacelle"), "oui");
  const auto r = mp::emplacements(profil, JsonOrdonne::array(), "", jour,
                                  {"materiel_nacelle", "materiel_bache", "materiel_laser", "materiel_acces"}, "");
  EXPECT_EQ(valeur(r, "materiel_nacelle"), "2 nacelles ciseaux");
  EXPECT_EQ(valeur(r, "materiel_bache"), "des bâches de protection (lot)");
  EXPECT_FALSE(valeur(r, "materiel_laser"));
  EXPECT_EQ(valeur(r, "materiel_acces"), "2 nacelles ciseaux");  // a value of its own stays
  EXPECT_EQ(valeur(r, "date_document"), "05/03/2026");
  EXPECT_EQ(valeur(r, "annee"), "2026");
}

TEST(Emplacements, l_effectif_d_un_metier_se_lit_dans_l_equipe_affectee_comme_il_est_ecrit) {
  const auto jour = std::chrono::year{2026} / 3 / 5;
  const auto r = mp::emplacements(profil_complet(), JsonOrdonne::array(), "", jour,
                                  {"effectif_plaquistes", "effectif_chefs", "effectif_peintres", "effectif_electriciens"},
                                  "");
  EXPECT_EQ(valeur(r, "effectif_plaquistes"), "4 plaquistes");
  EXPECT_EQ(valeur(r, "effectif_chefs"), "2 chefs");
  // The company's staff is not the contract's team: 9 painters come from the staff, not the team.
  EXPECT_EQ(valeur(r, "effectif_peintres"), "9 peintres");
  EXPECT_FALSE(valeur(r, "effectif_electriciens"));
  // Accents before and inside the word move bytes, not the place read.
  JsonOrdonne accents = profil_complet();
  accents["equipe_affectee"]["detail"] = "Équipe « mixte » : 1 chef d'équipe, 3 électriciens qualifiés";
  EXPECT_EQ(mp::effectif_affecte(accents, "effectif_electriciens"), "3 électriciens");
  accents["equipe_affectee"]["detail"] = "des plaquistes selon le besoin";
  EXPECT_FALSE(mp::effectif_affecte(accents, "effectif_plaquistes"));
}

// --- Slots of the grid -----------------------------------------------------------------------

JsonOrdonne fiche(const std::string& texte, const std::string& citation = "") {
  JsonOrdonne f{{"id", "E1"}, {"text", texte}};
  if (!citation.empty()) f["quote"] = citation;
  return f;
}

TEST(EmplacementsDuDce, un_delai_pres_d_un_mot_cle_se_lit_comme_il_est_ecrit) {
  const JsonOrdonne grille = JsonOrdonne::array({
      fiche("Le titulaire répond sous 8 jours ouvrés à compter de la demande de devis."),
      fiche("En cas d'URGENCE, intervention sous 4 heures.", "article 5.2"),
      fiche("La levée des réserves intervient dans un délai de quinze jours."),
      fiche("Réunion de chantier hebdomadaire le mardi."),
      fiche("Aucun délai de permis de feu n'est fixé."),
  });
  const auto r = mp::emplacements_du_dce(grille, "", "");
  EXPECT_EQ(valeur(r, "delai_devis"), "8 jours ouvrés");
  EXPECT_EQ(valeur(r, "delai_urgence"), "4 heures");
  EXPECT_EQ(valeur(r, "delai_reserves"), "quinze jours");
  EXPECT_EQ(valeur(r, "reunion"), "la réunion de chantier hebdomadaire");
  EXPECT_FALSE(valeur(r, "delai_permis_feu"));
  EXPECT_FALSE(valeur(r, "delai_demarrage"));
  // A keyword of several words broken over two lines of a PDF's text.
  const auto coupe = mp::emplacements_du_dce(
      JsonOrdonne::array({fiche("La garantie de parfait\n  achèvement court un an ; reprise sous 10 jours ouvrés.")}), "", "");
  EXPECT_EQ(valeur(coupe, "delai_parfait_achevement"), "10 jours ouvrés");
}

TEST(EmplacementsDuDce, la_fenetre_compte_des_caracteres_de_l_ecrit_quand_le_pliage_decale_les_octets) {
  // Sixty accented letters before the keyword: its folded place is sixty bytes
  // before its written one. The delay stands 75 characters after the keyword.
  std::string avant;
  for (int i = 0; i < 20; ++i) avant += "été ";
  const std::string apres(75 - std::string(" : ").size(), 'x');
  const std::string texte = avant + "Démarrage" + " : " + apres + " 10 jours calendaires après notification.";
  const auto r = mp::emplacements_du_dce(JsonOrdonne::array({fiche(texte)}), "", "");
  EXPECT_EQ(valeur(r, "delai_demarrage"), "10 jours calendaires");
  // A delay beyond the window is not near the keyword.
  const std::string loin = avant + "Démarrage" + std::string(90, 'x') + " 10 jours.";
  EXPECT_FALSE(valeur(mp::emplacements_du_dce(JsonOrdonne::array({fiche(loin)}), "", ""), "delai_demarrage"));
  // Before the keyword, within 80 characters of the text as written (accents count one each).
  std::string proche;
  for (int i = 0; i < 10; ++i) proche += "été ";
  const std::string devant = std::string(20, 'x') + " Sous 3 semaines " + proche + "après l’ordre de service";
  EXPECT_EQ(valeur(mp::emplacements_du_dce(JsonOrdonne::array({fiche(devant)}), "", ""), "delai_demarrage"),
            "3 semaines");
}

struct CasDeLot {
  const char* nom;
  const char* lot;
  std::optional<std::string> delai;
};

class LotsDesClauses : public ::testing::TestWithParam<CasDeLot> {};

TEST_P(LotsDesClauses, une_clause_d_autres_lots_ne_donne_pas_de_delai) {
  const JsonOrdonne grille = JsonOrdonne::array(
      {fiche("Pour les lots 06 et 10, le démarrage a lieu un jour après l'ordre de service.")});
  EXPECT_EQ(valeur(mp::emplacements_du_dce(grille, "", GetParam().lot), "delai_demarrage"), GetParam().delai);
}

INSTANTIATE_TEST_SUITE_P(Cas, LotsDesClauses,
                         ::testing::Values(CasDeLot{"lot_05", "Lot 05 — Peinture", std::nullopt},
                                           CasDeLot{"lot_sans_numero", "Peinture intérieure", std::nullopt},
                                           CasDeLot{"lot_06", "Lot 06 : Plâtrerie", "un jour"},
                                           CasDeLot{"lot_10", "Lot n° 10", "un jour"}),
                         [](const auto& cas) { return std::string(cas.param.nom); });

TEST(EmplacementsDuDce, une_clause_sans_lot_vaut_pour_tout_lot) {
  const JsonOrdonne grille = JsonOrdonne::array({fiche("Le démarrage a lieu sous 2 semaines après OS.")});
  EXPECT_EQ(valeur(mp::emplacements_du_dce(grille, "", "Peinture"), "delai_demarrage"), "2 semaines");
  EXPECT_TRUE(mp::emplacements_du_dce(json(R"({"text": "devis sous 8 jours"})"), "", "").empty());
}

struct CasDAcheteur {
  const char* acheteur;
  const char* avec_article;
  const char* site;
};

TEST(EmplacementsDuDce, l_acheteur_prend_son_article_et_le_site_ses_batiments) {
  const std::vector<CasDAcheteur> cas{
      {"Hôpital local", "l'Hôpital local", "les bâtiments de l'Hôpital local"},
      {"Ville de Rezé", "la Ville de Rezé", "les bâtiments de la Ville de Rezé"},
      {"CHU, site Nord", "le CHU, site Nord", "les bâtiments du CHU, site Nord"},
      {"La Poste", "La Poste", "les bâtiments de La Poste"},
      {"Le Département de la Gironde", "Le Département de la Gironde", "les bâtiments du Département de la Gironde"},
      {"Les Résidences de l'Ouest", "Les Résidences de l'Ouest", "Les Résidences de l'Ouest"},
      {"Orange", "Orange", "les bâtiments d'Orange"},
      {"Nantes Habitat", "Nantes Habitat", "les bâtiments de Nantes Habitat"},
  };
  for (const auto& c : cas) {
    const auto r = mp::emplacements_du_dce(JsonOrdonne::array(), c.acheteur, "");
    EXPECT_EQ(valeur(r, "acheteur"), c.avec_article) << c.acheteur;
    EXPECT_EQ(valeur(r, "site"), c.site) << c.acheteur;
  }
  EXPECT_TRUE(mp::emplacements_du_dce(JsonOrdonne::array(), "  ", "").empty());
}

// --- The port and the production -------------------------------------------------------------

JsonOrdonne grille_du_marche() {
  return JsonOrdonne::array({
      {{"id", "E01"}, {"text", "Le candidat doit présenter les moyens de levage."}, {"file", "/dce/03_CCTP.pdf"},
       {"page", 12}},
      {{"id", "E02"}, {"text", "Le titulaire devra décrire les mesures de protection collective."},
       {"file", "/dce/RC.pdf"}, {"page", 4}},
      {{"id", "E03"}, {"text", "Le mémoire doit préciser le délai global d'exécution."}, {"file", "/dce/Planning.pdf"},
       {"page", 3}},
  });
}

TEST(MatiereDuPoste, sert_la_grille_le_profil_et_les_photos_lus_a_chaque_appel) {
  int lectures = 0;
  JsonOrdonne profil = profil_complet();
  MatiereDuPoste matiere(
      [](const std::string& conversation) {
        return conversation == "conv-1" ? grille_du_marche() : JsonOrdonne::array();
      },
      [&] {
        ++lectures;
        return profil;
      },
      [] {
        return std::vector<std::pair<std::string, std::string>>{{"/photos/b.jpg", "Nacelle en façade"},
                                                                {"/photos/a.jpg", "Bâchage"}};
      },
      nullptr, [] { return std::chrono::year{2026} / 3 / 5; });
  EXPECT_EQ(matiere.grille("conv-1"), grille_du_marche());
  EXPECT_EQ(matiere.grille("autre"), JsonOrdonne::array());
  EXPECT_EQ(matiere.emetteur(), "Peintures Martin");
  EXPECT_EQ(matiere.photos(), (std::vector<kernel::redaction::Photo>{{"/photos/b.jpg", "Nacelle en façade"},
                                                                     {"/photos/a.jpg", "Bâchage"}}));
  EXPECT_EQ(matiere.faits(), mp::faits_du_profil(profil));
  EXPECT_EQ(matiere.moyens(), mp::moyens_du_profil(profil));
  const auto r = matiere.emplacements("conv-1", "Ville de Rezé", {"materiel_nacelle"}, "Lot 05");
  EXPECT_EQ(valeur(r, "date_document"), "05/03/2026");
  EXPECT_EQ(valeur(r, "acheteur"), "la Ville de Rezé");
  EXPECT_EQ(valeur(r, "materiel_nacelle"), "2 nacelles ciseaux");
  profil["identite"]["raison_sociale"] = "Martin et Fils";
  EXPECT_EQ(matiere.emetteur(), "Martin et Fils");
  EXPECT_EQ(lectures, 5);
  // Without a day given, today is the local date of the call.
  MatiereDuPoste du_jour([](const std::string&) { return JsonOrdonne::array(); }, [] { return JsonOrdonne::object(); },
                         [] { return std::vector<std::pair<std::string, std::string>>{}; }, nullptr);
  const auto annee = valeur(du_jour.emplacements("c", "", {}, ""), "annee");
  ASSERT_TRUE(annee);
  EXPECT_GE(std::stoi(*annee), 2025);
}

TEST(MatiereDuPoste, produit_le_pdf_et_son_docx_avec_la_couverture_et_le_chapitre_de_l_acheteur) {
  tests::DossierTemporaire dossier;
  const fs::path documents = dossier / "Documents";
  fs::create_directories(documents);
  documents::OptionsDeLAtelier options;
  options.export_par_defaut = "docx";
  options.docx = documents::docx_du_moteur();
  auto atelier = std::make_shared<documents::Atelier>(dossier / "donnees", options);
  int lectures_de_grille = 0;
  int lectures_de_profil = 0;
  MatiereDuPoste matiere(
      [&](const std::string&) {
        ++lectures_de_grille;
        return grille_du_marche();
      },
      [&] {
        ++lectures_de_profil;
        return profil_complet();
      },
      [] { return std::vector<std::pair<std::string, std::string>>{}; }, atelier);
  const kernel::redaction::Blocs blocs{
      kernel::redaction::bloc_titre("Moyens de levage", 1, {"E01"}),
      kernel::redaction::bloc_paragraphe(
          "Nos moyens de levage comprennent deux grues, mobilisées dès le premier jour."),
      kernel::redaction::bloc_titre("Sécurité", 1, {"E02"}),
      kernel::redaction::bloc_paragraphe(
          "Nous garantissons des mesures de protection collective sur chaque poste."),
      kernel::redaction::bloc_titre("Planning", 1, {"E03"}),
      kernel::redaction::bloc_paragraphe("Nous respectons un délai global de huit semaines d'exécution."),
  };
  const fs::path pdf = documents / "Mémoire technique.pdf";
  const auto r = matiere.produire(soutien::contexte_d_outil("conv-1", "run-1"), pdf, "Mémoire technique", blocs,
                                  JsonOrdonne{{"emetteur", "Peintures Martin"},
                                              {"sous_titre", "Lot 05 — Peinture intérieure"},
                                              {"destinataire", "Ville de Rezé"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu.rfind("Document produit : ", 0), 0U) << r.contenu;
  EXPECT_EQ(lectures_de_grille, 1);
  EXPECT_EQ(lectures_de_profil, 1);
  const fs::path docx = documents / "Mémoire technique.docx";
  EXPECT_TRUE(fs::is_regular_file(pdf));
  EXPECT_TRUE(fs::is_regular_file(docx));
  EXPECT_NE(std::find(r.fichiers_produits.begin(), r.fichiers_produits.end(), docx.string()), r.fichiers_produits.end());
  const auto sortie = tests::executer("/usr/bin/pdftotext", {pdf.string(), "-"});
  const std::string& texte = sortie.sortie;
  for (const char* attendu : {"Peintures Martin", "Lot 05 — Peinture intérieure", "Ville de Rezé",
                              documents::application::TITRE_DE_SYNTHESE.data(), "collaborateurs"})
    EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << "\n" << texte;
}

}  // namespace
}  // namespace orvalin::api
