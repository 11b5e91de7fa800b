// `search_tenders`: the watch listed for an agent, narrowed and never widened,
// with the header's counts of the whole narrowed view.

#include <gtest/gtest.h>

#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "tenders/application/chercher_avis.hpp"
#include "veille_d_essai.hpp"

namespace orvalin {
namespace {

using namespace tests::veille;
using namespace tenders::application;
using commun::Json;

// Drives `search_tenders` over a real watch store kept in a temporary folder and compares its
// French answer, mostly word for word. The constructor plugs the store and the criteria into the
// shared reader that the tool already holds. Tests then fill the store or change `criteres` and go
// through `appeler`. The criteria bound the search: arguments can shrink the view inside them and
// cannot reach past them.
class ChercherAvisTest : public ::testing::Test {
 protected:
  ChercherAvisTest() {
    Criteres c = criteres_peinture();
    c.departements = {"73", "74"};
    c.familles = {"peinture", "nettoyage"};
    criteres = c;
    // The lambda captures the fixture and copies `criteres` when it runs, so a test that edits the
    // member afterwards is answered with the new criteria.
    lecteur->brancher([this] { return std::make_pair(magasin, criteres); }, [] { return AUJOURD_HUI; });
  }
  // Runs the tool without calling `valider` first, so a test of the argument model has to call
  // `valider` itself.
  kernel::ResultatOutil appeler(Json arguments) {
    return outil.executer(arguments, soutien::contexte_d_outil("c1", "r1"));
  }

  // Declared before the store so that it is destroyed after it: members go in reverse order, and
  // the database file lives in this folder.
  tests::DossierTemporaire dossier;
  std::shared_ptr<MagasinVeille> magasin = std::make_shared<MagasinVeille>(dossier / "veille.sqlite");
  Criteres criteres;
  std::shared_ptr<LecteurDeVeille> lecteur = std::make_shared<LecteurDeVeille>();
  ChercherAvis outil{lecteur};
};

// A reader that was never plugged in gives an ordinary failed result with a readable text, and the
// tool can still state its spec.
TEST(ChercherAvisSansVeille, un_lecteur_jamais_branche_repond_que_la_veille_n_est_pas_la) {
  ChercherAvis outil(std::make_shared<LecteurDeVeille>());
  EXPECT_EQ(outil.spec().nom, "search_tenders");
  const auto r = outil.executer(Json::object(), soutien::contexte_d_outil("c1", "r1"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "search_tenders : la veille des appels d'offres n'est pas disponible ici.");
}

// An empty store is a success, not an error: the header is printed with zero counts, followed by
// the sentence for no match.
TEST_F(ChercherAvisTest, une_veille_vide_dit_jamais_et_aucun_avis) {
  const auto r = appeler(Json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu,
            "Veille : 73, 74 ; peinture, nettoyage ; dernière passe : jamais ; vue a_trier : 0 avis (à trier 0, "
            "suivis 0, masqués par le juge 0).\nAucun avis ne répond à ces critères.");
  // No source is named here, whereas the test with stored notices and a recorded pass expects the
  // list of sources in brackets.
  EXPECT_EQ(r.provenance, "veille des appels d'offres");
  EXPECT_TRUE(r.tiers);
  EXPECT_EQ(r.mutation, false);
}

TEST_F(ChercherAvisTest, un_corps_d_etat_hors_de_la_veille_est_refuse_avec_les_valeurs_admises) {
  // One unknown trade refuses the whole call even though `peinture` is valid, and the message
  // names just the unknown one.
  const auto r = appeler({{"trades", {"vrd", "peinture"}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu,
            "search_tenders : corps d'état hors de la veille de l'espace : vrd. Valeurs admises (identifiants, tels "
            "quels) : peinture, nettoyage.");
  criteres.familles.clear();
  EXPECT_EQ(appeler({{"trades", {"vrd"}}}).contenu,
            "search_tenders : corps d'état hors de la veille de l'espace : vrd. Valeurs admises (identifiants, tels "
            "quels) : aucune.");
  // Arguments outside the model are refused by the tool base.
  EXPECT_TRUE(outil.valider({{"limit", 0}}).has_value());
  // The header counts the masked notices, yet `masques` is not accepted as a view.
  EXPECT_TRUE(outil.valider({{"view", "masques"}}).has_value());
  EXPECT_TRUE(outil.valider({{"autre", 1}}).has_value());
}

TEST_F(ChercherAvisTest, la_requete_et_la_limite_reduisent_les_lignes_pas_les_comptes_de_l_entete) {
  Avis ecole = avis_retenu("boamp:E", "Rénovation de l'ÉCOLE : peintures");
  Avis mairie = avis_retenu("boamp:M", "Peinture de la mairie");
  mairie.echeance = dans(16);
  mairie.lieu.clear();
  mairie.url_dossier = "https://marches.example.fr/consultation?id=13";
  Avis projet = avis_retenu("approch:P", "Peinture du gymnase");
  projet.nature = Nature::projet;
  projet.url_dossier.clear();
  Avis hz = avis_retenu("boamp:H");
  // Department 13 lies outside 73 and 74, so this notice is the one counted as masked and the
  // other three are left to sort.
  hz.departements = {"13"};
  magasin->enregistrer({ecole, mairie, projet, hz}, a_midi(dans(-1)));
  // The date in the header comes from this recorded pass. Storing notices is not enough: the last
  // test stores one without a pass and still reads `jamais`.
  magasin->noter_passe("boamp", "ok", a_midi(dans(-1)), 3, 3, "", true);

  // The query without accent or capitals finds `ÉCOLE`. The view shows 1 notice while the brackets
  // keep the 3 to sort.
  const auto ecoles = appeler({{"query", "ecole"}});
  EXPECT_EQ(ecoles.contenu,
            "Veille : 73, 74 ; peinture, nettoyage ; dernière passe : 2026-10-14 ; vue a_trier : 1 avis (à trier 3, "
            "suivis 0, masqués par le juge 1).\n"
            "- [boamp:E] Rénovation de l'ÉCOLE : peintures — Commune d'Annecy · Annecy · J-20 · 250 k€\n"
            "  note 10.0/10 (repondre) : Peinture (CPV 45442100-8) · dépt 74 ; avis : https://www.boamp.fr/avis/boamp:E"
            " ; dossier : https://marches.example.fr/consultation?id=12");
  EXPECT_EQ(ecoles.provenance, "veille des appels d'offres (BOAMP, TED, APProch)");

  // Three titles contain `peint`; the limit keeps one, and J-16 comes before J-20.
  const auto une = appeler({{"query", "peint"}, {"limit", 1}});
  EXPECT_NE(une.contenu.find("vue a_trier : 1 avis (à trier 3, suivis 0, masqués par le juge 1)"), std::string::npos);
  // The earlier deadline sorts first; an empty place gives the departments.
  EXPECT_NE(une.contenu.find("- [boamp:M] Peinture de la mairie — Commune d'Annecy · 74 · J-16 · 250 k€\n"), std::string::npos);

  const auto projets = appeler({{"query", "gymnase"}});
  EXPECT_NE(projets.contenu.find("(PROJET d'achat (pas encore de consultation))"), std::string::npos);
  // The project's file address was emptied above, so its label must disappear too instead of
  // standing before nothing.
  EXPECT_EQ(projets.contenu.find("dossier :"), std::string::npos);
}

// Unlike an unknown trade, a department outside the criteria is no error. The intersection of 13
// with 73 and 74 is empty, so the stored notice moves from the count to sort to the masked count.
TEST_F(ChercherAvisTest, un_departement_hors_des_criteres_ne_laisse_rien_a_trier) {
  magasin->enregistrer({avis_retenu("boamp:E")}, a_midi(dans(-1)));
  const auto r = appeler({{"departments", {"13"}}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu,
            "Veille : aucun département ; peinture, nettoyage ; dernière passe : jamais ; vue a_trier : 0 avis (à "
            "trier 0, suivis 0, masqués par le juge 1).\nAucun avis ne répond à ces critères.");
  // Narrowed to one trade and one department, the notice stays.
  EXPECT_NE(appeler({{"departments", {"74"}}, {"trades", {"peinture"}}}).contenu.find("Veille : 74 ; peinture ;"),
            std::string::npos);
}

}  // namespace
}  // namespace orvalin
