// The workspace watch as the agent service serves it: the `tenders` fields,
// the criteria saved or drawn from the profile, one pass at a time on its own
// thread, an end event even for a failed pass, a stop within the shutdown
// deadline, and the notice sheet of a go/no-go request.

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "tenders/application/veille_du_poste.hpp"
#include "veille_d_essai.hpp"

namespace orvalin {
namespace {

using namespace tests::veille;
using namespace tenders::application;
using commun::Json;
namespace fs = std::filesystem;

// The end events a pass emits, for the test to wait on.
class Fins {
 public:
  VeilleDuPoste::Fin fin() {
    return [this](const Json& champs) {
      {
        std::lock_guard v(verrou_);
        recues_.push_back(champs);
      }
      sonnette_.sonner();
    };
  }
  std::optional<Json> attendre(std::size_t n = 1) {
    std::optional<Json> derniere;
    sonnette_.attendre_que([&] {
      std::lock_guard v(verrou_);
      if (recues_.size() >= n) derniere = recues_[n - 1];
      return derniere.has_value();
    });
    return derniere;
  }
  std::size_t nombre() {
    std::lock_guard v(verrou_);
    return recues_.size();
  }

 private:
  std::mutex verrou_;
  std::vector<Json> recues_;
  tests::Sonnette sonnette_;
};

class VeilleDuPosteTest : public ::testing::Test {
 protected:
  VeilleDuPosteTest() {
    profil = {{"identite", {{"raison_sociale", "Peintures Dupont"}, {"zone_intervention", "Haute-Savoie"}}},
              {"qualifications", {"Peinture intérieure"}}};
  }

  std::unique_ptr<VeilleDuPoste> veille(VeilleDuPoste::Sources sources) {
    VeilleDuPoste::Options o;
    o.chemin_du_magasin = [this] { return dossier / "espaces" / espace / "veille.sqlite"; };
    o.profil = [this] { return profil; };
    o.documents = dossier / "Documents" / "Orvalin";
    o.sources = std::move(sources);
    o.aujourd_hui = [] { return AUJOURD_HUI; };
    o.maintenant = [] { return a_midi(AUJOURD_HUI) + std::chrono::microseconds(250); };
    return std::make_unique<VeilleDuPoste>(std::move(o));
  }

  static VeilleDuPoste::Sources figees(std::vector<std::shared_ptr<SourceAvis>> sources) {
    return [sources](MagasinVeille&, const std::atomic<bool>&) { return sources; };
  }

  tests::DossierTemporaire dossier;
  std::string espace = "personnel";
  Json profil;
  Fins fins;
};

TEST_F(VeilleDuPosteTest, une_passe_rend_ses_champs_a_la_fin_et_la_vue_montre_les_avis_juges) {
  Avis b = avis_retenu("boamp:B");
  Avis hz = avis_retenu("ted:H", "Ravalement du collège");
  hz.departements = {"13"};
  hz.url_dossier = "https://autre.example.fr/consultation?id=99";
  auto v = veille(figees({std::make_shared<SourceFigee>("boamp", lot_de({b})),
                          std::make_shared<SourceFigee>("ted", lot_de({hz}))}));
  const Json tout_de_suite = v->lancer(std::nullopt, fins.fin());
  EXPECT_TRUE(tout_de_suite["watch"]["running"].get<bool>());
  const auto fin = fins.attendre();
  ASSERT_TRUE(fin);
  const Json& f = *fin;
  EXPECT_EQ(f["view"], "a_trier");
  EXPECT_FALSE(f["watch"]["running"].get<bool>());
  EXPECT_EQ(f["watch"]["last_run"], "2026-10-15T12:00:00+00:00");
  EXPECT_EQ(f["watch"]["new_since_last"], 2);
  EXPECT_EQ(f["counts"], (Json{{"a_trier", 1}, {"suivis", 0}, {"ecartes", 0}, {"masques", 1}}));
  EXPECT_EQ(f["hidden_reasons"], (Json{{"hors_zone", 1}}));
  ASSERT_EQ(f["watch"]["sources"].size(), 2u);
  EXPECT_EQ(f["watch"]["sources"][0],
            (Json{{"source", "boamp"}, {"status", "ok"}, {"read", 1}, {"new", 1}, {"detail", ""},
                  {"last_success", "2026-10-15"}}));
  EXPECT_EQ(f["criteria"], (Json{{"departments", {"74"}},
                                 {"trades", {"peinture"}},
                                 {"amount_min", nullptr},
                                 {"amount_max", nullptr},
                                 {"from_profile", true}}));
  EXPECT_EQ(f["trade_options"].size(), FAMILLES.size());
  EXPECT_EQ(f["trade_options"][0], (Json{{"id", "peinture"}, {"name", "Peinture"}}));
  EXPECT_EQ(f["prepared"], nullptr);
  ASSERT_EQ(f["items"].size(), 1u);
  const Json& article = f["items"][0];
  EXPECT_EQ(article["id"], "boamp:B");
  EXPECT_EQ(article["state"], "nouveau");
  EXPECT_EQ(article["days_left"], 20);
  EXPECT_EQ(article["deadline"], "2026-11-04");
  EXPECT_EQ(article["rectified_on"], nullptr);
  EXPECT_EQ(article["amount"], 250000.0);
  EXPECT_EQ(article["score_low"], 10.0);
  EXPECT_EQ(article["recommendation"], "repondre");
  EXPECT_EQ(article["reason"], "Peinture (CPV 45442100-8) · dépt 74");
  EXPECT_EQ(article["highlight"], Json::array({"peinture"}));
  EXPECT_EQ(article["hidden_reason"], nullptr);
  ASSERT_EQ(article["motives"].size(), 5u);
  EXPECT_EQ(article["motives"][2],
            (Json{{"criterion", "delai"}, {"text", "J-20"}, {"points", 2.0}, {"of", 2.0}, {"known", true}}));
  // A view name outside the four shows `a_trier`.
  EXPECT_EQ(v->etat("partout")["view"], "a_trier");
}

TEST_F(VeilleDuPosteTest, deux_demandes_rapprochees_ne_lancent_qu_une_passe) {
  auto retenue = std::make_shared<SourceRetenue>("boamp", lot_de({avis_retenu("boamp:B")}));
  auto v = veille(figees({retenue}));
  Fins secondes;
  const Json premiere = v->lancer(std::nullopt, fins.fin());
  ASSERT_TRUE(retenue->entree.attendre_que([&] { return retenue->entrees() == 1; }));
  const Json seconde = v->lancer(Json{{"departments", {"73"}}, {"trades", {"vrd"}}}, secondes.fin());
  EXPECT_TRUE(premiere["watch"]["running"].get<bool>());
  EXPECT_TRUE(seconde["watch"]["running"].get<bool>());
  // The second request saved its criteria, and started nothing.
  EXPECT_FALSE(seconde["criteria"]["from_profile"].get<bool>());
  EXPECT_EQ(seconde["criteria"]["departments"], Json::array({"73"}));
  retenue->liberer();
  ASSERT_TRUE(fins.attendre());
  EXPECT_EQ(retenue->entrees(), 1);
  v.reset();  // joins the pass thread
  EXPECT_EQ(secondes.nombre(), 0u);
  EXPECT_EQ(fins.nombre(), 1u);
}

TEST_F(VeilleDuPosteTest, une_passe_qui_echoue_rend_quand_meme_sa_fin_avec_l_echec_dans_les_sources) {
  auto v = veille([](MagasinVeille&, const std::atomic<bool>&) -> std::vector<std::shared_ptr<SourceAvis>> {
    throw std::runtime_error("table des plateformes illisible");
  });
  v->lancer(std::nullopt, fins.fin());
  const auto fin = fins.attendre();
  ASSERT_TRUE(fin);
  EXPECT_FALSE((*fin)["watch"]["running"].get<bool>());
  ASSERT_EQ((*fin)["watch"]["sources"].size(), 5u);
  for (const auto& s : (*fin)["watch"]["sources"]) {
    EXPECT_EQ(s["status"], "echec");
    EXPECT_EQ(s["detail"], "passe : table des plateformes illisible");
  }
  // A store that no longer reads: the end still comes, built without it.
  Fins autres;
  espace = "autre";
  auto casse = veille([](MagasinVeille& m, const std::atomic<bool>&) {
    tests::ecrire_fichier(m.chemin(), std::string(8192, 'x'));
    return std::vector<std::shared_ptr<SourceAvis>>{};
  });
  casse->lancer(std::nullopt, autres.fin());
  const auto sans_magasin = autres.attendre();
  ASSERT_TRUE(sans_magasin);
  EXPECT_FALSE((*sans_magasin)["watch"]["running"].get<bool>());
  EXPECT_TRUE((*sans_magasin)["items"].empty());
  ASSERT_EQ((*sans_magasin)["watch"]["sources"].size(), 5u);
  EXPECT_EQ((*sans_magasin)["watch"]["sources"][4]["source"], "approch");
  EXPECT_EQ((*sans_magasin)["watch"]["sources"][4]["status"], "echec");
  // The store's sentence, not the statement that failed.
  EXPECT_EQ((*sans_magasin)["watch"]["sources"][4]["detail"],
            "passe : veille des appels d'offres indisponible : le fichier " +
                (dossier / "espaces" / "autre" / "veille.sqlite").string() +
                " est abîmé, il ne se lit plus comme une base SQLite ; il est laissé tel quel");
}

TEST_F(VeilleDuPosteTest, l_arret_interrompt_la_passe_en_cours_dans_le_delai_sans_fin) {
  std::shared_ptr<SourceRetenue> retenue;
  auto v = veille([&](MagasinVeille&, const std::atomic<bool>& arret) -> std::vector<std::shared_ptr<SourceAvis>> {
    retenue = std::make_shared<SourceRetenue>("boamp", lot_de({avis_retenu("boamp:B")}), &arret);
    return {retenue};
  });
  v->lancer(std::nullopt, fins.fin());
  tests::Sonnette jamais;
  ASSERT_TRUE(jamais.attendre_que([&] { return retenue && retenue->entrees() == 1; }, std::chrono::seconds(30)));
  const auto debut = std::chrono::steady_clock::now();
  v->arreter(debut + std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));
  EXPECT_EQ(fins.nombre(), 0u);
  EXPECT_TRUE(v->magasin()->entrees().empty());
  // Once stopped, no pass starts.
  EXPECT_FALSE(v->lancer(std::nullopt, fins.fin())["watch"]["running"].get<bool>());
}

TEST_F(VeilleDuPosteTest, marquer_et_preparer_une_fiche_pour_le_go_no_go) {
  auto v = veille(figees({}));
  Avis a = avis_retenu("boamp:24/../1");
  a.objet = "Peinture : école";
  v->magasin()->enregistrer({a}, a_midi(dans(-1)));
  EXPECT_FALSE(v->marquer("boamp:inconnu", "follow"));
  EXPECT_FALSE(v->marquer("boamp:24/../1", "delete"));
  EXPECT_FALSE(v->preparer("boamp:inconnu"));

  const auto preparee = v->preparer("boamp:24/../1");
  ASSERT_TRUE(preparee);
  const fs::path attendu = dossier / "Documents" / "Orvalin" / "Veille des appels d'offres" /
                           "Avis boamp 241 - Peinture  école.md";
  EXPECT_EQ((*preparee)["path"], attendu.string());
  EXPECT_EQ(tests::lire_fichier(attendu), fiche_de_l_avis(a));
  EXPECT_EQ((*preparee)["tender_id"], "boamp:24/../1");
  EXPECT_EQ((*preparee)["agent_id"], nullptr);
  EXPECT_EQ((*preparee)["prompt"],
            "Fais l'analyse go / no go de cet appel d'offres à partir de l'avis publié : " + attendu.string() +
                "\nSi le dossier de consultation (RC, CCAP…) n'est pas encore dans le dossier, dis-moi lesquelles "
                "de ses pièces récupérer avant de conclure.");
  const Json etat = v->etat("a_trier", preparee);
  EXPECT_EQ(etat["items"][0]["state"], "vu");
  EXPECT_EQ(etat["prepared"], *preparee);

  ASSERT_TRUE(v->marquer("boamp:24/../1", "follow"));
  EXPECT_EQ(v->etat("suivis")["items"][0]["state"], "suivi");
  // Preparing again leaves a followed notice followed.
  ASSERT_TRUE(v->preparer("boamp:24/../1"));
  EXPECT_EQ(v->etat("suivis")["counts"]["suivis"], 1);
}

TEST_F(VeilleDuPosteTest, chaque_espace_a_son_magasin_garde_en_cache) {
  auto v = veille(figees({}));
  const auto personnel = v->magasin();
  EXPECT_EQ(v->magasin(), personnel);
  espace = "equipe-1";
  const auto equipe = v->magasin();
  EXPECT_NE(equipe, personnel);
  EXPECT_EQ(equipe->chemin(), dossier / "espaces" / "equipe-1" / "veille.sqlite");
}

}  // namespace
}  // namespace orvalin
