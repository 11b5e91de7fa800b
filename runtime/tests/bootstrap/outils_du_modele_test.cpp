#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bootstrap/outils_du_modele.hpp"
#include "guided/guided.hpp"
#include "support/llm_scripte.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::bootstrap {
namespace {

using commun::JsonOrdonne;

std::vector<std::string> noms_des_outils(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  std::vector<std::string> n;
  for (const auto& o : outils) n.push_back(o->spec().nom);
  return n;
}

std::shared_ptr<kernel::Outil> outil_libre(const char* nom) {
  return std::make_shared<soutien::OutilLibre>(
      nom, kernel::Effet::LECTURE,
      [](const kernel::Arguments&, const kernel::ContexteOutil&) { return kernel::ResultatOutil{.ok = true}; });
}

TEST(OutilsDuModele, LeModeleLocalGagneLEcrivainGuideEtPerdLeLanceurDeScripts) {
  const std::vector<std::shared_ptr<kernel::Outil>> outils{outil_libre("read_file"), outil_libre("run_python_code"),
                                                           outil_libre("create_document")};
  const auto llm = std::make_shared<soutien::PortLLMScripte>();
  EXPECT_EQ(outils_selon_le_modele(outils, {.local = false, .llm = llm, .document_guide = true}), outils);
  EXPECT_EQ(noms_des_outils(outils_selon_le_modele(outils, {.local = true})),
            (std::vector<std::string>{"read_file", "create_document"}));
  const auto guides = outils_selon_le_modele(outils, {.local = true, .llm = llm, .document_guide = true});
  EXPECT_EQ(noms_des_outils(guides), (std::vector<std::string>{"read_file", "create_document", "write_document"}));
  EXPECT_EQ(guides.back()->spec().effet, kernel::Effet::ECRITURE);
  // A drafting card writes its own way; without create_document nothing is written.
  EXPECT_EQ(noms_des_outils(outils_selon_le_modele(outils, {.local = true, .llm = llm, .document_guide = false})),
            (std::vector<std::string>{"read_file", "create_document"}));
  EXPECT_EQ(noms_des_outils(outils_selon_le_modele({outil_libre("read_file")},
                                                   {.local = true, .llm = llm, .document_guide = true})),
            (std::vector<std::string>{"read_file"}));
}

TEST(OutilsDuModele, LeModeleLocalComposeSesVideosParLeBriefASaPlace) {
  const auto brief = outil_libre("compose_video");
  const std::vector<std::shared_ptr<kernel::Outil>> outils{outil_libre("read_file"), outil_libre("compose_video"),
                                                           outil_libre("render_video")};
  // On the hub, the online form stays; on a local model, with a model port or
  // not, the brief form takes its place.
  EXPECT_EQ(outils_selon_le_modele(outils, {.local = false, .composer_video_local = brief}), outils);
  for (const auto& llm : {std::shared_ptr<kernel::PortLLM>(), std::shared_ptr<kernel::PortLLM>(
                                                                  std::make_shared<soutien::PortLLMScripte>())}) {
    const auto locaux = outils_selon_le_modele(outils, {.local = true, .llm = llm, .composer_video_local = brief});
    ASSERT_EQ(locaux.size(), 3u);
    EXPECT_EQ(locaux[0], outils[0]);
    EXPECT_EQ(locaux[1], brief);
    EXPECT_EQ(locaux[2], outils[2]);
  }
}

TEST(OutilsDuModele, LaFicheQuiProduitDesDocumentsSeJoueEnDerouleImpose) {
  EXPECT_FALSE(deroule_impose(nullptr));

  agents::FicheAgent redacteur;
  redacteur.outils = {"read_file", "create_document"};
  const auto d = deroule_impose(&redacteur);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->outil, "write_document");
  EXPECT_EQ(d->lecture,
            (std::vector<std::string>{"list_directory", "read_file", "view_image", "search_documents", "write_document"}));
  EXPECT_EQ(d->tours_de_lecture, 8);
  EXPECT_EQ(d->consigne_de_lecture, guided::CONSIGNE_DE_LECTURE_LOCALE);
  EXPECT_TRUE(d->outils_ensuite.empty());
  EXPECT_EQ(d->tours_ensuite, 3);
  EXPECT_EQ(d->consigne_ensuite, guided::RENDRE_COMPTE_DU_DOCUMENT);
  const auto appel = d->appel("/home/u/Chantier", {"/home/u/devis.pdf"}, "Une note de synthèse");
  EXPECT_EQ(appel.nom, "write_document");
  EXPECT_EQ(appel.arguments["path"], "/home/u/Chantier/document.pdf");
  EXPECT_EQ(appel.arguments["files"], commun::Json::array({"/home/u/devis.pdf"}));

  agents::FicheAgent sans_document;
  sans_document.outils = {"read_file"};
  EXPECT_FALSE(deroule_impose(&sans_document));

  agents::FicheAgent memoire = redacteur;
  memoire.redaction = std::make_shared<const agents::PlanDeLaFiche>(JsonOrdonne{{"sections", JsonOrdonne::array()}});
  EXPECT_FALSE(deroule_impose(&memoire));

  agents::FicheAgent video = redacteur;
  video.deroule_outil = JsonOrdonne{{"nom", "faire_video"},
                                    {"description", "Fait une vidéo."},
                                    {"arguments", "video.faire"},
                                    {"systeme", "Tu fais des vidéos."},
                                    {"depart", "video.depart"}};
  video.deroule = JsonOrdonne::array(
      {JsonOrdonne{{"type", "outils"}, {"nom", "rendre"}, {"outils", {"note"}}, {"consigne", "Dis ce qui est fait."}}});
  ASSERT_TRUE(kernel::deroule_depuis(video.deroule_outil, video.deroule).valeur());
  EXPECT_FALSE(deroule_impose(&video));
}

}  // namespace
}  // namespace orvalin::bootstrap
