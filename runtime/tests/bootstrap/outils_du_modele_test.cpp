#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bootstrap/outils_du_modele.hpp"
#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/outils_d_essai.hpp"
#include "video/video.hpp"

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

TEST(OutilsDuModele, SansPortLeModeleLocalComposeSesVideosParLeBriefASaPlace) {
  const auto brief = outil_libre("compose_video");
  const std::vector<std::shared_ptr<kernel::Outil>> outils{outil_libre("read_file"), outil_libre("compose_video"),
                                                           outil_libre("render_video")};
  // On the hub, the online form stays; on a local model without a model
  // port, the brief form takes its place.
  EXPECT_EQ(outils_selon_le_modele(outils, {.local = false, .composer_video_local = brief}), outils);
  const auto locaux = outils_selon_le_modele(outils, {.local = true, .composer_video_local = brief});
  ASSERT_EQ(locaux.size(), 3u);
  EXPECT_EQ(locaux[0], outils[0]);
  EXPECT_EQ(locaux[1], brief);
  EXPECT_EQ(locaux[2], outils[2]);
}

TEST(OutilsDuModele, AvecUnPortLeModeleLocalFaitSesVideosParLeFluxGuide) {
  const auto llm = std::make_shared<soutien::PortLLMScripte>();
  const auto brief = std::make_shared<video::ComposerVideoLocale>();
  const std::vector<std::shared_ptr<kernel::Outil>> outils{
      outil_libre("read_file"), std::make_shared<video::ComposerVideo>(), outil_libre("render_video"),
      outil_libre("video_frame"), outil_libre("create_document")};
  const auto locaux = outils_selon_le_modele(outils, {.local = true, .llm = llm, .document_guide = false,
                                                      .composer_video_local = brief});
  // make_video at compose_video's place, the brief form never offered, and a
  // drafting card gets no write_document.
  EXPECT_EQ(noms_des_outils(locaux),
            (std::vector<std::string>{"read_file", "make_video", "render_video", "video_frame", "create_document"}));
  EXPECT_NE(std::dynamic_pointer_cast<video::FaireVideo>(locaux[1]), nullptr);
  for (const auto& o : locaux) EXPECT_EQ(std::dynamic_pointer_cast<video::ComposerVideoLocale>(o), nullptr);
  EXPECT_EQ(outils_selon_le_modele(outils, {.local = false, .llm = llm}), outils);
}

TEST(OutilsDuModele, LaFormeBriefDejaPresenteResteEtRienNEstConstruitSansCompositionEnLigne) {
  // A brief form in the list is a local tool already: it stays, with or
  // without a model port, and no guided tool is built.
  const auto llm = std::make_shared<soutien::PortLLMScripte>();
  const std::shared_ptr<kernel::Outil> brief = std::make_shared<video::ComposerVideoLocale>();
  const std::vector<std::shared_ptr<kernel::Outil>> outils{outil_libre("read_file"), brief,
                                                           outil_libre("render_video")};
  for (const auto& port : {std::shared_ptr<kernel::PortLLM>(), std::shared_ptr<kernel::PortLLM>(llm)})
    EXPECT_EQ(outils_selon_le_modele(outils, {.local = true, .llm = port, .composer_video_local = outil_libre("x")}),
              outils);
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
  const auto guide = deroule_impose(&video);
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->outil, "faire_video");
  EXPECT_EQ(guide->outils_ensuite, std::vector<std::string>{"note"});
  EXPECT_EQ(guide->consigne_ensuite, "Dis ce qui est fait.");
  EXPECT_EQ(guide->tours_ensuite, 3);
  EXPECT_TRUE(guide->lecture.empty());
  EXPECT_EQ(guide->tours_de_lecture, 0);
  const tests::DossierTemporaire dossier;
  tests::ecrire_fichier(dossier / "boulangerie-martin-lyon.mp4", "mp4");
  const auto appel_video = guide->appel(dossier.chemin().string(), {"/u/devis.pdf", "/u/four.jpg"},
                                        "Une vidéo pour la Boulangerie Martin à Lyon. Merci !");
  EXPECT_EQ(appel_video.nom, "faire_video");
  EXPECT_EQ(appel_video.arguments["path"], (dossier / "boulangerie-martin-lyon-2.mp4").string());
  EXPECT_EQ(appel_video.arguments["photos"], commun::Json::array({"/u/four.jpg"}));

  // Another start is never played by the engine, even on a card that lists
  // create_document: the card keeps its sequence, the document guide none.
  for (const char* depart : {"devis.depart", ""}) {
    agents::FicheAgent autre = video;
    if (*depart) (*autre.deroule_outil)["depart"] = depart;
    else autre.deroule_outil->erase("depart");
    ASSERT_TRUE(kernel::deroule_depuis(autre.deroule_outil, autre.deroule).valeur());
    EXPECT_FALSE(deroule_impose(&autre)) << depart;
  }
}

TEST(OutilsDuModele, UnProfilQueRienNeRemplitNEstPasUneMatiere) {
  const tests::DossierTemporaire dossier;
  spaces::DepotProfil profil(dossier / "profil");
  EXPECT_FALSE(profil_rempli(profil));
  profil.ecrire(commun::Json{{"identite", {{"raison_sociale", "Boulangerie Martin"}}}});
  const auto lu = profil_rempli(profil);
  ASSERT_TRUE(lu);
  EXPECT_EQ((*lu)["identite"]["raison_sociale"], "Boulangerie Martin");
}

TEST(OutilsDuModele, LeDossierDesDocumentsNInventorieQueLesFichiersCommuns) {
  const tests::DossierTemporaire racine;
  const auto documents = racine / "Documents";
  const auto chantier = racine / "Chantier";
  tests::ecrire_fichier(documents / "facture.md", "# Facture");
  tests::ecrire_fichier(chantier / "devis.md", "# Devis");
  const auto plaquette = racine / "communs" / "plaquette.md";
  tests::ecrire_fichier(plaquette, "# Plaquette de la boulangerie");
  const auto titres = [](const spaces::Inventaire& inventaire) {
    std::vector<std::pair<std::string, bool>> t;
    for (const auto& d : inventaire.documents) t.emplace_back(std::filesystem::path(d.chemin).filename(), d.commun);
    std::sort(t.begin(), t.end());
    return t;
  };

  // The documents folder: the common files alone, none when they bring nothing.
  EXPECT_FALSE(inventaire_du_dossier(documents, documents, {}));
  // However written, and even before it exists.
  const std::pair<std::filesystem::path, std::filesystem::path> ecritures[] = {
      {documents, documents}, {documents / "." / "", documents}, {racine / "Absent" / "", racine / "Absent"}};
  for (const auto& [dossier, partage] : ecritures) {
    const auto communs = inventaire_du_dossier(dossier, partage, {plaquette});
    ASSERT_TRUE(communs) << dossier;
    EXPECT_EQ(titres(*communs), (std::vector<std::pair<std::string, bool>>{{"plaquette.md", true}}));
  }
  // Any other folder: its own documents, the common ones marked.
  const auto propre = inventaire_du_dossier(chantier, documents, {plaquette});
  ASSERT_TRUE(propre);
  EXPECT_EQ(titres(*propre),
            (std::vector<std::pair<std::string, bool>>{{"devis.md", false}, {"plaquette.md", true}}));
}

}  // namespace
}  // namespace orvalin::bootstrap
