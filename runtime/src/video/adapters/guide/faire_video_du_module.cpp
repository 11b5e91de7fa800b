// make_video over every capability of the flow and the card's step run. Apart
// from the tool's own rules, which play over any step run and domain.

#include <utility>

#include "video/adapters/composer_video.hpp"
#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/rendre_video.hpp"

namespace orvalin::video::adapters::guide {

namespace {

OperationOutil execution_de(std::shared_ptr<kernel::Outil> outil) {
  return [outil = std::move(outil)](const commun::Json& arguments, const kernel::ContexteOutil& contexte) {
    return outil->executer(arguments, contexte);
  };
}

OptionsDesCapacites options_des_capacites(const OptionsDeFaireVideo& options,
                                          const std::shared_ptr<kernel::Outil>& rendu) {
  const std::shared_ptr<MoteurVideo> moteur = options.moteur ? options.moteur : moteur_video_du_module();
  OptionsDesCapacites c = options;
  if (!c.rendre) c.rendre = execution_de(rendu);
  if (!c.composer) {
    kernel::LireProfil profil;
    if (options.profil)
      profil = [lire = options.profil] {
        const auto lu = lire();
        return lu ? commun::Json::parse(lu->dump()) : commun::Json();
      };
    c.composer = execution_de(std::make_shared<ComposerVideoLocale>(options.demandes, std::move(profil), moteur));
  }
  return c;
}

}  // namespace

FaireVideo::FaireVideo(std::shared_ptr<kernel::PortLLM> llm, OptionsDeFaireVideo options) {
  kernel::Deroule deroule = deroule_du_motion_designer();
  if (!options.rendre)
    rendu_ = std::make_shared<RendreVideo>(nullptr, options.moteur ? options.moteur : moteur_video_du_module());
  // One project driver for the tool's life: its launcher keeps each run's
  // processes until the run's end.
  if (!options.projet)
    options.projet = std::make_shared<projet::ProjetDuDossier>(
        options.lanceur, projet::OptionsDuProjet{.dossier_local = options.dossier_local, .moteur = options.moteur});
  projet_ = options.projet;
  kernel::Domaine capacites = capacites_video(options_des_capacites(options, rendu_));
  assembler(std::move(llm), std::move(deroule), std::move(capacites), options);
}

}  // namespace orvalin::video::adapters::guide
