#include "tools/application/outils_du_poste.hpp"

#include <algorithm>

#include "tools/adapters/donnees_calcul.hpp"
#include "tools/adapters/donnees_profil.hpp"
#include "tools/adapters/exigences.hpp"
#include "tools/adapters/fichiers.hpp"
#include "tools/adapters/journal_des_tests.hpp"
#include "tools/adapters/outils_d_ecriture.hpp"
#include "tools/adapters/outils_web.hpp"
#include "tools/adapters/page.hpp"
#include "tools/adapters/python_isole.hpp"
#include "tools/adapters/recherche.hpp"
#include "tools/adapters/recherche_documentaire.hpp"
#include "tools/adapters/taches.hpp"
#include "tools/adapters/terminal.hpp"
#include "tools/adapters/visuel.hpp"

namespace orvalin::tools::application {

std::vector<std::shared_ptr<kernel::Outil>> outils_du_poste(const std::filesystem::path& dossier_des_executions,
                                                            const OptionsDuPoste& options) {
  const std::filesystem::path racine = dossier_des_executions.parent_path();
  const std::filesystem::path index = options.index.value_or(racine / "index");
  const std::filesystem::path exigences = options.exigences.value_or(racine / "exigences");
  const auto journal = std::make_shared<adapters::JournalDesTests>();

  std::vector<std::shared_ptr<kernel::Outil>> outils;
  outils.push_back(std::make_shared<adapters::LireFichier>(options.decrire_images));
  outils.push_back(std::make_shared<adapters::VoirImage>());
  // A page the model wrote is checked for facts that no source gave before it;
  // a loopback server the user named is seen without asking.
  outils.push_back(std::make_shared<adapters::VoirPage>(adapters::OptionsVoirPage{
      .faits_absents = [](const std::string& html, const kernel::ContexteOutil& contexte) {
        return adapters::faits_absents_du_fil(adapters::texte_du_html(html), contexte);
      },
      .adresses = options.adresses}));
  outils.push_back(std::make_shared<adapters::ListerDossier>());
  outils.push_back(std::make_shared<adapters::ChercherDansLesFichiers>());
  outils.push_back(std::make_shared<adapters::TrouverDesFichiers>());
  outils.push_back(std::make_shared<adapters::ListeDeTaches>());
  outils.push_back(std::make_shared<adapters::EcrireFichier>(journal));
  outils.push_back(std::make_shared<adapters::AjouterAuFichier>(journal));
  outils.push_back(std::make_shared<adapters::EditerFichier>(journal));
  outils.push_back(std::make_shared<adapters::PythonIsole>(dossier_des_executions));
  outils.push_back(std::make_shared<adapters::ChercherDansLesDocuments>(index));
  outils.push_back(std::make_shared<adapters::CarteDuDossier>());
  outils.push_back(std::make_shared<adapters::GrilleDExigences>(exigences));
  // Then the video tools (compose_video, render_video, video_frame), the data
  // tools, then the audio and video project tools (make_audio, video_project,
  // video_project_still, video_project_render).
  outils.insert(outils.end(), options.video.begin(), options.video.end());
  outils.push_back(std::make_shared<adapters::ProfilerDonnees>());
  outils.push_back(std::make_shared<adapters::CalculerDonnees>());
  outils.insert(outils.end(), options.audio.begin(), options.audio.end());
  if (!options.cloud) outils.push_back(std::make_shared<adapters::Terminal>(journal));
  // Without a card, the plain web tools: DuckDuckGo alone, the default policy,
  // no company value to guard and no citation model.
  if (options.web) {
    const auto adresses = options.adresses ? options.adresses : std::make_shared<domain::AdressesConnues>();
    outils.push_back(
        std::make_shared<adapters::RechercheWeb>(
            adapters::OptionsRechercheWeb{.adresses = adresses, .moteur = options.moteur, .pages = options.pages}));
    outils.push_back(
        std::make_shared<adapters::LirePage>(adapters::OptionsLirePage{.adresses = adresses, .pages = options.pages}));
  }
  return outils;
}

}  // namespace orvalin::tools::application
