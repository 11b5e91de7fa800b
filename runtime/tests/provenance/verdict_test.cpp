// Verdicts of values against the pointers the model cites and the sources the
// conversation served; the source register as a hook of runs.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "provenance/provenance.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/lecteur_de_pieces_factice.hpp"

namespace orvalin::provenance {
namespace {

const std::string DEVIS = "/chantier/devis.pdf";
const std::string PAGE_WEB = "https://www.exemple.fr/tarifs";

Valeur premiere_valeur(const std::string& phrase) {
  const auto valeurs = valeurs_de(phrase);
  EXPECT_FALSE(valeurs.empty()) << phrase;
  return valeurs.empty() ? Valeur{} : valeurs.front();
}

class Jugement : public ::testing::Test {
 protected:
  Jugement() {
    lecteur_.poser(DEVIS, {"Page de garde", "Conditions", "Le montant des travaux de maçonnerie est de 12 500 € HT.",
                           "", "", "", "La surface de la dalle est de 30 m² environ."});
    servies_.noter_piece(DEVIS);
    servies_.noter_page_web(PAGE_WEB, "Tarif horaire du maçon : 45 € de l'heure.");
  }

  Verdict juge(const std::string& phrase, std::vector<Pointeur> pointeurs, const Lisible& lisible = {}) {
    return juger(premiere_valeur(phrase), phrase, pointeurs, servies_, lecteur_, lisible);
  }

  soutien::LecteurDePiecesFactice lecteur_;
  SourcesServies servies_;
};

struct CasDeJugement {
  std::string nom;
  std::string phrase;
  std::vector<Pointeur> pointeurs;
  std::string etat;
  std::string motif;
  std::optional<int> page{};
};

class Verdicts : public Jugement, public ::testing::WithParamInterface<CasDeJugement> {};

TEST_P(Verdicts, un_pointeur_prouve_ou_dit_pourquoi_il_ne_prouve_pas) {
  const auto& cas = GetParam();
  const Verdict v = juge(cas.phrase, cas.pointeurs);
  EXPECT_EQ(v.etat, cas.etat) << cas.nom << " : " << v.motif;
  EXPECT_EQ(v.motif, cas.motif) << cas.nom;
  if (cas.etat != "absent") {
    ASSERT_TRUE(v.source) << cas.nom;
    EXPECT_EQ(v.source->page, cas.page) << cas.nom;
    EXPECT_EQ(v.source->empreinte, empreinte(v.source->extrait));
    EXPECT_EQ(v.encadre(), "bleu");
  } else {
    EXPECT_EQ(v.encadre(), "orange");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Provenance, Verdicts,
    ::testing::Values(
        CasDeJugement{"page citée juste",
                      "Les travaux de maçonnerie coûtent 12 500 € HT.",
                      {{DEVIS, "montant des travaux de maçonnerie est de 12 500 € HT", 3}},
                      "source", "", 3},
        CasDeJugement{"extrait trouvé page 7 alors que la page 3 est citée",
                      "La dalle fait 30 m².",
                      {{DEVIS, "La surface de la dalle est de 30 m²", 3}},
                      "source", "", 7},
        CasDeJugement{"extrait trop court", "Les travaux coûtent 12 500 € HT.", {{DEVIS, "p. 4", 3}}, "absent",
                      "extrait trop court pour être une preuve"},
        CasDeJugement{"même valeur, autre propos",
                      "L'équipe compte 30 personnes.",
                      {{DEVIS, "surface de la dalle est de 30 m²", 7}},
                      "absent", "même valeur, autre propos que l'extrait cité"},
        CasDeJugement{"valeur absente de l'extrait",
                      "Les travaux coûtent 13 000 € HT.",
                      {{DEVIS, "montant des travaux de maçonnerie", 3}},
                      "absent", "la valeur n'est pas dans l'extrait cité"},
        CasDeJugement{"extrait inventé",
                      "Les travaux coûtent 12 500 € HT.",
                      {{DEVIS, "le devis est signé par les deux parties", 3}},
                      "absent", "extrait introuvable dans la pièce citée"},
        CasDeJugement{"page web servie", "Le tarif horaire est de 45 €.", {{PAGE_WEB, "Tarif horaire du maçon : 45 €"}},
                      "web", ""},
        CasDeJugement{"page web jamais servie",
                      "Le tarif horaire est de 45 €.",
                      {{"https://www.ailleurs.fr/tarifs", "Tarif horaire du maçon : 45 €"}},
                      "absent", "le pointeur ne se rouvre pas : page web non servie pendant la conversation"},
        CasDeJugement{"aucun pointeur", "Les travaux coûtent 12 500 € HT.", {}, "absent", "aucune source citée"},
        // The first failed pointer's reason is the one kept.
        CasDeJugement{"plusieurs pointeurs, le second prouve",
                      "Les travaux de maçonnerie coûtent 12 500 € HT.",
                      {{DEVIS, "p. 3"}, {DEVIS, "montant des travaux de maçonnerie est de 12 500 €"}},
                      "source", "", 3}),
    [](const auto& cas) { return "cas_" + std::to_string(cas.index); });

// A cited path opens nothing the conversation could not read itself: the
// verdict must not tell whether an excerpt lies in a secret file.
TEST_F(Jugement, un_fichier_ni_servi_ni_accorde_ne_se_rouvre_pas) {
  const std::string cle = "/home/claire/.ssh/id_rsa";
  lecteur_.poser(cle, {"-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXktdjEAAAAA 2048"});
  lecteur_.poser("/home/claire/non-accorde/devis.txt", {"Le montant des travaux de maçonnerie est de 12 500 € HT."});
  for (const std::string& chemin : {cle, std::string("~/.ssh/id_rsa"), std::string("/home/claire/non-accorde/devis.txt"),
                                    std::string("../chantier/devis.pdf")}) {
    const Verdict v = juge("Les travaux de maçonnerie coûtent 12 500 € HT.",
                           {{chemin, "montant des travaux de maçonnerie est de 12 500 € HT"}},
                           [](const std::string& c) { return c.starts_with("/chantier/"); });
    EXPECT_EQ(v.etat, "absent") << chemin;
    EXPECT_EQ(v.motif, "le pointeur ne se rouvre pas : fichier ni servi ni lisible dans la conversation") << chemin;
  }
  EXPECT_EQ(lecteur_.lectures(cle), 0);
  EXPECT_EQ(lecteur_.lectures("/home/claire/non-accorde/devis.txt"), 0);
}

TEST_F(Jugement, un_fichier_accorde_mais_jamais_servi_se_rouvre_et_une_erreur_de_lecture_devient_un_motif) {
  lecteur_.poser("/chantier/cctp.txt", {"Le lot gros œuvre représente 38 % du marché."});
  const auto lisible = [](const std::string& c) { return c.starts_with("/chantier/"); };
  EXPECT_EQ(juge("Le gros œuvre pèse 38 % du marché.", {{"/chantier/cctp.txt", "gros œuvre représente 38 %"}}, lisible).etat,
            "source");
  const Verdict v = juge("Le gros œuvre pèse 38 % du marché.", {{"/chantier/absent.txt", "gros œuvre représente 38 %"}},
                         lisible);
  EXPECT_EQ(v.etat, "absent");
  EXPECT_TRUE(v.motif.starts_with("le pointeur ne se rouvre pas : ")) << v.motif;
  EXPECT_NE(v.motif.find("pièce absente"), std::string::npos) << v.motif;
}

TEST_F(Jugement, un_identifiant_est_prouve_par_sa_presence_dans_une_source_servie) {
  lecteur_.poser("/chantier/rib.txt", {"Coordonnées", "Banque Exemple IBAN FR7630006000011234567890189 titulaire Martin"});
  servies_.noter_piece("/chantier/rib.txt");
  const std::string phrase = "Virement sur FR76 3000 6000 0112 3456 7890 189.";
  const Verdict v = juge(phrase, {});
  ASSERT_EQ(v.etat, "source") << v.motif;
  EXPECT_EQ(v.source->piece, "/chantier/rib.txt");
  EXPECT_EQ(v.source->page, 2);
  // Only the compact form was found: the excerpt starts at the page's start.
  EXPECT_TRUE(v.source->extrait.starts_with("banque exemple iban")) << v.source->extrait;
  EXPECT_FALSE(identifiant_jamais_lu(premiere_valeur(phrase), servies_, lecteur_));
}

TEST_F(Jugement, un_identifiant_lu_nulle_part_est_signale_sauf_s_il_vient_de_l_utilisateur) {
  const Valeur courriel = premiere_valeur("Écrire à paul.durand@exemple.fr.");
  EXPECT_TRUE(identifiant_jamais_lu(courriel, servies_, lecteur_));
  servies_.noter_demande("Envoie le devis à Paul.Durand@exemple.fr stp");
  EXPECT_FALSE(identifiant_jamais_lu(courriel, servies_, lecteur_));
  // Not an identifier: never reported.
  EXPECT_FALSE(identifiant_jamais_lu(premiere_valeur("Coût : 99 999 €"), servies_, lecteur_));
}


TEST(RegistreDesSources, ne_garde_que_les_resultats_reussis_venus_de_dehors) {
  RegistreDesSources registre;
  const kernel::AppelOutil appel{};
  EXPECT_FALSE(registre.avant(appel, soutien::contexte_d_outil("c1", "r1")));
  auto tiers = [](std::string provenance, std::string contenu, bool ok = true, bool dehors = true) {
    return kernel::ResultatOutil{.ok = ok, .contenu = std::move(contenu), .provenance = std::move(provenance), .tiers = dehors};
  };
  registre.apres(appel, tiers("/chantier/devis.pdf", "texte"), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("https://www.exemple.fr/a", "première lecture"), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("https://www.exemple.fr/a", "seconde lecture"), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("/chantier/devis.pdf", "texte"), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("/chantier/echec.pdf", "erreur", false), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("/chantier/ecrit.txt", "écrit", true, false), soutien::contexte_d_outil("c1", "r1"));
  registre.apres(appel, tiers("/ailleurs.pdf", "texte"), soutien::contexte_d_outil("c2", "r2"));
  const auto resultat = registre.apres(appel, tiers("/chantier/b.txt", "inchangé"), soutien::contexte_d_outil("c1", "r3"));
  EXPECT_EQ(resultat.contenu, "inchangé");
  registre.noter_demande("c1", "Chiffre le devis");

  EXPECT_EQ(registre.tiers_lus("r1"), (std::vector<std::string>{"/chantier/devis.pdf", "https://www.exemple.fr/a"}));
  EXPECT_TRUE(registre.tiers_lus("inconnue").empty());
  const SourcesServies c1 = registre.de("c1");
  EXPECT_EQ(c1.pieces, (std::vector<std::string>{"/chantier/devis.pdf", "/chantier/b.txt"}));
  EXPECT_EQ(c1.pages_web.at("https://www.exemple.fr/a"), "seconde lecture");
  EXPECT_EQ(c1.demandes, (std::vector<std::string>{"Chiffre le devis"}));
  EXPECT_EQ(registre.de("c2").pieces, (std::vector<std::string>{"/ailleurs.pdf"}));
}

TEST(RegistreDesSources, les_sous_agents_paralleles_d_une_run_notent_sans_se_perdre) {
  RegistreDesSources registre;
  constexpr int FILS = 4, LECTURES = 200;
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f)
    fils.emplace_back([&, f] {
      for (int i = 0; i < LECTURES; ++i)
        registre.apres(kernel::AppelOutil{},
                       kernel::ResultatOutil{.ok = true, .contenu = "x",
                                             .provenance = "/p/" + std::to_string(f) + "-" + std::to_string(i),
                                             .tiers = true},
                       soutien::contexte_d_outil("c", "r"));
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(registre.tiers_lus("r").size(), static_cast<std::size_t>(FILS * LECTURES));
  EXPECT_EQ(registre.de("c").pieces.size(), static_cast<std::size_t>(FILS * LECTURES));
}

}  // namespace
}  // namespace orvalin::provenance
