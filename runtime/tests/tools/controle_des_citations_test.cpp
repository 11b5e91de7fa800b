// The citation control of web answers: what the hook keeps of the pages read
// (from the real fetch_url over a scripted site), what the closing control
// takes out of an answer, when it asks for a repair, when it replaces the
// answer, and one whole run where the engine plays the repair turn.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/banc_du_noyau.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/llm_scripte.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A site that answers each address from a table as plain text (404 elsewhere,
// so robots.txt is absent), behind a resolver that names a public address.
std::shared_ptr<web::Lecteur> lecteur_de(std::map<std::string, std::string> site) {
  return std::make_shared<web::Lecteur>(
      [site = std::move(site)](const web::Demande& demande) {
        if (const auto it = site.find(demande.url); it != site.end())
          return web::Reponse{.statut = 200, .type = "text/plain", .corps = it->second, .location = {}};
        return web::Reponse{.statut = 404, .type = "text/html", .corps = {}, .location = {}};
      },
      [](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; }, web::HorlogeMonotone{},
      [] { return std::string("2026-12-15"); });
}

const std::map<std::string, std::string> SITE{
    {"https://isolants.fr/laine-gr32",
     "Présentation de la gamme. La conductivité thermique de la laine GR32 est de 0,032 W/(m.K). Stocker au sec."},
    {"https://isolants.fr/laine-gr35",
     "Fiche produit. La laine GR35 a une conductivité de 0,035 W/(m.K). Sa réaction au feu est A1."},
};

// The sentences fetch_url with a question returns, the real tool choosing
// by the scripted citation model's numbers.
kernel::ResultatOutil lire(LirePage& outil, soutien::PortLLMScripte& citation, const std::string& url,
                           const std::string& phrases, const std::string& run = "run-1") {
  citation.repondre(kernel::ReponseLLM{.texte = R"({"reponse": "La conductivité de la laine.", "phrases": )" + phrases + "}"});
  return outil.executer({{"url", url}, {"question", "conductivité des laines GR32 et GR35"}},
                        soutien::contexte_d_outil("conv", run));
}

kernel::AppelOutil fetch_url() { return soutien::appel("f", "fetch_url"); }

class ControleDesCitationsTest : public ::testing::Test {
 protected:
  ControleDesCitationsTest() {
    adresses->ajouter("conv", {"https://isolants.fr/laine-gr32", "https://isolants.fr/laine-gr35"});
  }

  // Reads a page through fetch_url and hands its result to the hook.
  kernel::ResultatOutil lire_et_garder(const std::string& url, const std::string& phrases,
                                       const std::string& run = "run-1") {
    kernel::ResultatOutil r = lire(lecture, *citation, url, phrases, run);
    return controle.apres(fetch_url(), std::move(r), soutien::contexte_d_outil("conv", run));
  }

  // The page counts as read in the conversation, and the run as one that touched the web.
  void lue(const std::string& url, const std::string& run = "run-1") {
    pages->noter("conv", {url});
    pages->noter_activite(run);
  }

  kernel::Examen examiner(const std::string& texte, const std::string& run = "run-1") {
    return controle.examiner("conv", run, texte);
  }

  std::shared_ptr<PagesLues> pages = std::make_shared<PagesLues>();
  std::shared_ptr<AdressesConnues> adresses = std::make_shared<AdressesConnues>();
  std::shared_ptr<soutien::PortLLMScripte> citation = std::make_shared<soutien::PortLLMScripte>();
  LirePage lecture{OptionsLirePage{
      .adresses = adresses, .lecteur = lecteur_de(SITE), .llm = [this] { return citation; }, .pages = pages}};
  std::string profil;
  ControleDesCitations controle{pages, [this](const std::string& conversation) {
                                  EXPECT_EQ(conversation, "conv");
                                  return profil;
                                }};
};

const std::string REMPLACEMENT_GR32 = std::string(PHRASE_CADRE_CLOUD) +
                                      "\n\n"
                                      "Sources (phrases recopiées des pages) :\n"
                                      "[1] https://isolants.fr/laine-gr32 — https://isolants.fr/laine-gr32 (lue le "
                                      "2026-12-15)\n"
                                      "    « La conductivité thermique de la laine GR32 est de 0,032 W/(m.K). »";

TEST(ControleDesCitations, exige_les_pages_lues) {
  EXPECT_THROW(ControleDesCitations(nullptr), std::invalid_argument);
}

TEST_F(ControleDesCitationsTest, une_run_qui_n_a_touche_au_web_rend_sa_reponse_telle_quelle) {
  pages->noter("conv", {"https://isolants.fr/laine-gr32"});
  const std::string texte =
      "Vous avez raison, je corrige.\nLe lambda est 0,040 [3], voir https://ailleurs.fr/x.\n\nSources :\n"
      "[3] Blog — https://ailleurs.fr/x";

  const kernel::Examen examen = examiner(texte);

  EXPECT_EQ(examen.texte, texte);
  EXPECT_FALSE(examen.reparation);
  EXPECT_EQ(controle.avant(fetch_url(), soutien::contexte_d_outil("conv", "run-1")), std::nullopt);
}

TEST_F(ControleDesCitationsTest, tient_les_sources_et_les_adresses_aux_pages_lues_ou_donnees_par_l_utilisateur) {
  lue("https://x.fr/a/");
  pages->noter_utilisateur("conv", {"https://client.fr/plan.pdf"});
  struct Cas {
    std::string texte;
    std::string attendu;  // "=": unchanged
    bool reparation;
  };
  const std::vector<Cas> cas{
      // The trailing "/" and "http" against "https" do not matter.
      {"Le lambda vaut 0,032 [1].\n\nSources :\n[1] Titre — http://x.fr/a", "=", false},
      {"Le lambda vaut 0,032 [1].\n\nSources : [1] Titre — https://x.fr/a#tableau", "=", false},
      // An address the user gave may be cited without having been read.
      {"La cote est de 2,50 m [1].\n\nSources :\n[1] Votre plan — https://client.fr/plan.pdf", "=", false},
      // A source invented: its line goes, every [1] of the body is marked, the figure asks for a page.
      {"Le lambda vaut 0,032 [1]. La fiche [1] le confirme.\n\nSources :\n[1] Titre — https://x.fr/b",
       "Le lambda vaut 0,032 [1 : source non lue]. La fiche [1 : source non lue] le confirme.", true},
      // A reference to nothing: no line to drop, but [7] is no valid reference.
      {"La résistance thermique est de 3,15 [7].\n\nSources :\n[1] Titre — https://x.fr/a", "=", true},
      // The answer's own list mixes a page read with pages never read.
      {"Le lambda vaut 0,032 [1] et la densité 45 [2].\n\nSources :\n[1] Fiche — https://x.fr/a\n"
       "[2] Forum — https://forum.fr/t/9\n- https://autre.fr/z",
       "Le lambda vaut 0,032 [1] et la densité 45 [2 : source non lue].\n\nSources :\n[1] Fiche — https://x.fr/a",
       false},
      // Nothing left but the heading: no list.
      {"Le lambda vaut 0,032 [2].\n\nSources :\n[2] Forum — https://forum.fr/t/9",
       "Le lambda vaut 0,032 [2 : source non lue].", true},
      // An address of the body never read; the sentence keeps its full stop.
      {"Il faut poser deux couches croisées. Le détail est sur https://forum.fr/t/9.",
       "Il faut poser deux couches croisées. Le détail est sur (adresse non lue retirée).", false},
      // « Sources de chaleur » with no reference near it is body, not a list.
      {"Pose du poêle.\n\nSources de chaleur : le poêle et la chaudière.\nRien à signaler.", "=", false},
      // With an address on the line, it opens a list: the unread address takes the line out.
      {"Pose du poêle.\n\nSources de chaleur : le poêle, voir https://forum.fr/t/9.", "Pose du poêle.", false},
  };
  for (const auto& c : cas) {
    pages->noter_activite("run-1");
    const kernel::Examen examen = examiner(c.texte);
    EXPECT_EQ(examen.texte, c.attendu == "=" ? c.texte : c.attendu) << c.texte;
    EXPECT_EQ(examen.reparation.has_value(), c.reparation) << c.texte;
    EXPECT_EQ(examen.reparation.value_or(std::string(REPARATION_DES_CITATIONS)), REPARATION_DES_CITATIONS);
  }
}

TEST_F(ControleDesCitationsTest, un_fait_sans_page_lue_demande_une_reparation_sauf_s_il_vient_de_l_entreprise) {
  lue("https://x.fr/a");
  const std::string sources = "\n\nSources :\n[1] Fiche — https://x.fr/a";
  struct Cas {
    std::string corps;
    std::string profil;
    bool reparation;
  };
  const std::vector<Cas> cas{
      {"La conductivité est de 0,032 W/(m.K).", "", true},
      {"La conductivité est de 0,032 W/(m.K) [1].", "", false},
      {"La conductivité est de 0,032 W/(m.K).", "Isolant de référence : laine GR32, lambda 0,032", false},
      // Only part of the paragraph's figures come from the company.
      {"La conductivité est de 0,032 W/(m.K) pour 45 kg/m³.", "lambda 0,032", true},
      {"J'ai consulté 3 sources et 12 pages.", "", false},
      {"Étapes :\n1. Poser le pare-vapeur.\n2) Jointoyer les lés.", "", false},
      {"Voir le point [2] du devis.", "", false},
      // A standard without a digit, and a standard reference beside a figure.
      {"La pose suit le DTU.", "", true},
      {"Classement NF EN 13501-1 : A1 [1].", "", false},
      {"Classement NF EN 13501-1 : A1.", "", true},
      // Every paragraph is judged: one without its page is enough.
      {"Le lambda est de 0,032 [1].\n\nLa densité est de 45 kg/m³.", "", true},
  };
  for (const auto& c : cas) {
    pages->noter_activite("run-1");
    profil = c.profil;
    const kernel::Examen examen = examiner(c.corps + sources);
    EXPECT_EQ(examen.reparation.has_value(), c.reparation) << c.corps << " / " << c.profil;
    // An answer that passes ends the run's web activity; one sent for repair keeps it.
    EXPECT_EQ(pages->actif("run-1"), c.reparation) << c.corps;
  }
}

TEST_F(ControleDesCitationsTest, sans_source_trouvable_toute_la_reponse_est_le_corps) {
  lue("https://x.fr/a");
  const std::string texte = "Le lambda vaut 0,032 [1].\n\nFiche : https://x.fr/a";
  const kernel::Examen examen = examiner(texte);
  EXPECT_EQ(examen.texte, texte);
  EXPECT_TRUE(examen.reparation) << "no list found, so no reference is valid";
}

TEST(SansMetaDialogue, retire_les_phrases_sur_la_correction_mais_jamais_un_chiffre) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Vous avez raison, je corrige.\nLa valeur est 12 [1].", "La valeur est 12 [1]."},
      {"Vous avez raison, la valeur est 12.", "Vous avez raison, la valeur est 12."},
      {"Correction : la valeur est 12.", "la valeur est 12."},
      {"Intro.\n\nJe retire cette source. Elle n'était pas lue.\n\nFin.", "Intro.\n\nElle n'était pas lue.\n\nFin."},
      {"Intro.\n\nComme demandé, voici la suite.\n\n\nFin.", "Intro.\n\nFin."},
      {"Dans ma réponse précédente, j'ai donné 0,04 W/(m.K) : la bonne valeur est 0,032.",
       "Dans ma réponse précédente, j'ai donné 0,04 W/(m.K) : la bonne valeur est 0,032."},
      // A figure in a reference is a figure too.
      {"La mention [2] doit être retirée !", "La mention [2] doit être retirée !"},
      {"Cette mention doit être retirée ! Je ne peux pas sourcer ce point.\n  - Pose : 2 couches.",
       "- Pose : 2 couches."},
      // Lines the pattern does not match stay whole, indentation included.
      {"Pose :\n  - Première couche.\n\tSeconde couche.", "Pose :\n  - Première couche.\n\tSeconde couche."},
      {"Une correction : ce n'est pas du méta.", "Une correction : ce n'est pas du méta."},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(ControleDesCitations::sans_meta_dialogue(texte), attendu) << texte;
}

TEST(DebutDesSources, une_liste_de_sources_seulement_si_des_references_la_suivent) {
  // The line where the list begins, or nothing.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Texte.\n\nSources :\n[1] https://x.fr", "Sources :"},
      {"Texte.\n**Sources**\n\n- aucune", "**Sources**"},
      {"Sources de chaleur : le poêle.\nFin.", ""},
      {"Sources de chaleur : le poêle.\nTexte.\nSuite.\nSource : [1] https://x.fr", "Source :"},
      {"Sources :\nrien\nrien\nrien\n[1] https://x.fr", ""},
  };
  for (const auto& [texte, ligne] : cas)
    EXPECT_EQ(ControleDesCitations::debut_des_sources(texte),
              ligne.empty() ? std::nullopt : std::optional<std::size_t>(texte.find(ligne)))
        << texte;
}

TEST_F(ControleDesCitationsTest, les_valeurs_non_trouvees_partent_sauf_celles_de_l_entreprise) {
  lue("https://x.fr/a");
  const std::string tete = "Le lambda est de 0,032 W/(m.K) [1].\n\n";
  const std::string doute = "La densité serait de 45 kg/m³, mais je n'ai pas pu vérifier cette valeur.\n\n";
  const std::string sources = "Sources :\n[1] Fiche — https://x.fr/a";

  kernel::Examen examen = examiner(tete + doute + sources);
  EXPECT_EQ(examen.texte, tete + sources);
  EXPECT_FALSE(examen.reparation);

  pages->noter_activite("run-1");
  profil = "Densité de notre isolant : 45 kg/m³";
  examen = examiner(tete + doute + sources);
  EXPECT_EQ(examen.texte, tete + doute + sources);
}

TEST_F(ControleDesCitationsTest, une_reponse_mutilee_devient_les_phrases_recopiees_ou_rien_trouve) {
  const std::vector<std::string> mutilees{
      "Vous avez raison, je corrige.\nLe lambda est de 0,032 [1].\n\nSources :\n[1] https://isolants.fr/laine-gr32",
      "https://forum.fr/t/9 : le lambda est de 0,032.",
  };
  for (const auto& texte : mutilees) {
    const kernel::ResultatOutil lu = lire_et_garder("https://isolants.fr/laine-gr32", "[2]");
    ASSERT_TRUE(lu.ok) << lu.contenu;
    ASSERT_THAT(lu.contenu, HasSubstr(std::string(ENTETE_DES_PHRASES)));
    ASSERT_TRUE(pages->actif("run-1"));

    const kernel::Examen examen = examiner(texte);

    EXPECT_EQ(examen.texte, REMPLACEMENT_GR32) << texte;
    EXPECT_FALSE(examen.reparation);
    EXPECT_FALSE(pages->actif("run-1"));
  }
  // The replacement took the sentences out: a run with none says so.
  pages->noter_activite("run-1");
  const kernel::Examen rien = examiner(mutilees.front());
  EXPECT_EQ(rien.texte, RIEN_TROUVE_CLOUD);
  EXPECT_FALSE(rien.reparation);
}

TEST_F(ControleDesCitationsTest, le_crochet_garde_une_page_une_fois_par_run_et_seulement_des_phrases_recopiees) {
  const kernel::ResultatOutil premiere = lire_et_garder("https://isolants.fr/laine-gr32", "[2]");
  const kernel::ResultatOutil brut = lire(lecture, *citation, "https://isolants.fr/laine-gr32", "[2]");
  EXPECT_EQ(premiere.contenu, brut.contenu) << "the hook hands the result on unchanged";
  EXPECT_EQ(premiere.tiers, brut.tiers);
  EXPECT_EQ(premiere.provenance, brut.provenance);
  // Results that carry no copied sentence: none of them is kept.
  lire_et_garder("https://isolants.fr/laine-gr35", "[]");
  controle.apres(soutien::appel("w", "web_search"), brut, soutien::contexte_d_outil("conv", "run-1"));
  controle.apres(fetch_url(), kernel::ResultatOutil{.ok = false, .contenu = brut.contenu},
                 soutien::contexte_d_outil("conv", "run-1"));
  lire_et_garder("https://isolants.fr/laine-gr32", "[1, 2]");

  EXPECT_EQ(examiner("Vous avez raison, je corrige.").texte, REMPLACEMENT_GR32);
}

TEST_F(ControleDesCitationsTest, deux_pages_numerotees_dans_l_ordre_de_lecture) {
  lire_et_garder("https://isolants.fr/laine-gr35", "[2, 3]");
  lire_et_garder("https://isolants.fr/laine-gr32", "[2]");

  EXPECT_EQ(examiner("Je rectifie.").texte,
            std::string(PHRASE_CADRE_CLOUD) +
                "\n\nSources (phrases recopiées des pages) :\n"
                "[1] https://isolants.fr/laine-gr35 — https://isolants.fr/laine-gr35 (lue le 2026-12-15)\n"
                "    « La laine GR35 a une conductivité de 0,035 W/(m.K). »\n"
                "    « Sa réaction au feu est A1. »\n"
                "[2] https://isolants.fr/laine-gr32 — https://isolants.fr/laine-gr32 (lue le 2026-12-15)\n"
                "    « La conductivité thermique de la laine GR32 est de 0,032 W/(m.K). »");
}

TEST_F(ControleDesCitationsTest, une_reparation_garde_les_phrases_et_la_reponse_qui_passe_les_oublie) {
  lire_et_garder("https://isolants.fr/laine-gr32", "[2]");

  const kernel::Examen premiere = examiner("Le lambda de la GR32 est de 0,032 W/(m.K).");
  ASSERT_TRUE(premiere.reparation);
  EXPECT_TRUE(pages->actif("run-1"));

  const std::string reparee =
      "Le lambda de la GR32 est de 0,032 W/(m.K) [1].\n\nSources :\n[1] Fiche GR32 — https://isolants.fr/laine-gr32";
  const kernel::Examen seconde = examiner(reparee);
  EXPECT_EQ(seconde.texte, reparee);
  EXPECT_FALSE(seconde.reparation);
  EXPECT_FALSE(pages->actif("run-1"));

  pages->noter_activite("run-1");
  EXPECT_EQ(examiner("Vous avez raison, je corrige.").texte, RIEN_TROUVE_CLOUD)
      << "the answer that passed dropped the run's sentences";
}

TEST_F(ControleDesCitationsTest, seize_runs_gardees_la_dix_septieme_fait_oublier_la_premiere) {
  const kernel::ResultatOutil lu = lire(lecture, *citation, "https://isolants.fr/laine-gr32", "[2]");
  ASSERT_THAT(lu.contenu, HasSubstr("- « La conductivité thermique"));
  for (int i = 0; i <= 16; ++i)
    controle.apres(fetch_url(), lu, soutien::contexte_d_outil("conv", "run-" + std::to_string(i)));
  // A second record of the first run kept does not make it younger.
  controle.apres(fetch_url(), lu, soutien::contexte_d_outil("conv", "run-1"));
  controle.apres(fetch_url(), lu, soutien::contexte_d_outil("conv", "run-17"));

  for (const std::string run : {"run-0", "run-1", "run-2", "run-17"}) pages->noter_activite(run);
  EXPECT_EQ(examiner("Je rectifie.", "run-0").texte, RIEN_TROUVE_CLOUD);
  EXPECT_EQ(examiner("Je rectifie.", "run-1").texte, RIEN_TROUVE_CLOUD);
  EXPECT_EQ(examiner("Je rectifie.", "run-2").texte, REMPLACEMENT_GR32);
  EXPECT_EQ(examiner("Je rectifie.", "run-17").texte, REMPLACEMENT_GR32);
}

// --- One whole run ----------------------------------------------------------------

TEST_F(ControleDesCitationsTest, le_noyau_joue_un_tour_de_reparation_puis_publie_la_reponse_corrigee) {
  using namespace soutien::essai_du_noyau;
  auto lecture_partagee = std::make_shared<LirePage>(OptionsLirePage{
      .adresses = adresses, .lecteur = lecteur_de(SITE), .llm = [this] { return citation; }, .pages = pages});
  auto controle_partage = std::make_shared<ControleDesCitations>(pages);
  citation->repondre(kernel::ReponseLLM{.texte = R"({"reponse": "La conductivité de la laine.", "phrases": [2]})"});
  BancDuNoyau banc;
  adresses->ajouter("conv-1", {"https://isolants.fr/laine-gr32"});
  banc.llm
      ->repondre(avec_appels({appel("f", "fetch_url",
                                    {{"url", "https://isolants.fr/laine-gr32"},
                                     {"question", "conductivité de la laine GR32"}})}))
      .repondre("Le lambda de la GR32 est de 0,032 W/(m.K).\n\nSources :\n[1] Forum — https://forum.fr/t/9")
      .repondre("Le lambda de la GR32 est de 0,032 W/(m.K) [2].\n\nSources :\n[1] Forum — https://forum.fr/t/9\n"
                "[2] Fiche GR32 — https://isolants.fr/laine-gr32");
  kernel::Noyau noyau(banc.llm, {lecture_partagee},
                      {.crochets = {controle_partage}, .controles = {controle_partage}});
  auto run = banc.nouvelle_run(noyau, "Quelle est la conductivité de la laine GR32 ?");

  const kernel::Fin fin = noyau.executer(*run, banc.arret);

  ASSERT_EQ(banc.llm->nombre_d_appels(), 3u);
  EXPECT_EQ(banc.llm->requetes().at(2).messages.back().texte, "[Noyau] " + std::string(REPARATION_DES_CITATIONS));
  EXPECT_EQ(run->reparations, 1);
  EXPECT_EQ(fin.texte,
            "Le lambda de la GR32 est de 0,032 W/(m.K) [2].\n\nSources :\n[2] Fiche GR32 — "
            "https://isolants.fr/laine-gr32");
  EXPECT_FALSE(pages->actif(run->id));
}

TEST_F(ControleDesCitationsTest, sans_reparation_restante_le_noyau_publie_la_reponse_corrigee) {
  using namespace soutien::essai_du_noyau;
  auto controle_partage = std::make_shared<ControleDesCitations>(pages);
  BancDuNoyau banc;
  banc.llm->repondre("Le lambda est de 0,032 [1].\n\nSources :\n[1] Forum — https://forum.fr/t/9")
      .repondre("Le lambda de cette laine de verre est de 0,032 [1], voir https://forum.fr/t/9.");
  kernel::Noyau noyau(banc.llm, {}, {.controles = {controle_partage}});
  auto run = banc.nouvelle_run(noyau, "Quel lambda ?");
  pages->noter_activite(run->id);

  const kernel::Fin fin = noyau.executer(*run, banc.arret);

  ASSERT_EQ(banc.llm->nombre_d_appels(), 2u);
  EXPECT_EQ(fin.texte, "Le lambda de cette laine de verre est de 0,032 [1], voir (adresse non lue retirée).");
  EXPECT_TRUE(pages->actif(run->id)) << "the last answer still lacked its page";
}

}  // namespace
}  // namespace orvalin::tools
