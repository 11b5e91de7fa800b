#include "bootstrap/outils_du_modele.hpp"

#include <algorithm>

#include "guided/guided.hpp"

namespace orvalin::bootstrap {

namespace {

constexpr std::string_view CREER_DOCUMENT = "create_document";
constexpr std::string_view COMPOSER_VIDEO = "compose_video";

bool porte(const std::vector<std::string>& noms, std::string_view nom) {
  return std::find(noms.begin(), noms.end(), nom) != noms.end();
}

}  // namespace

std::vector<std::shared_ptr<kernel::Outil>> outils_selon_le_modele(std::vector<std::shared_ptr<kernel::Outil>> outils,
                                                                   const OptionsSelonLeModele& options) {
  if (!options.local) return outils;
  std::erase_if(outils, [](const std::shared_ptr<kernel::Outil>& o) { return o->spec().nom == "run_python_code"; });
  if (options.composer_video_local)
    for (auto& o : outils)
      if (o->spec().nom == COMPOSER_VIDEO) o = options.composer_video_local;
  if (!options.llm || !options.document_guide) return outils;
  const auto creer = std::find_if(outils.begin(), outils.end(),
                                  [](const std::shared_ptr<kernel::Outil>& o) { return o->spec().nom == CREER_DOCUMENT; });
  if (creer != outils.end())
    outils.push_back(std::make_shared<guided::EcrireDocument>(options.llm, *creer, options.dossier_partage));
  return outils;
}

std::optional<kernel::DerouleImpose> deroule_impose(const agents::FicheAgent* fiche) {
  if (fiche == nullptr) return std::nullopt;
  // A card that plays a sequence of its own: the video flow fills this branch.
  if (const auto propre = kernel::deroule_depuis(fiche->deroule_outil, fiche->deroule); propre.ok() && propre.valeur())
    return std::nullopt;
  if (fiche->redaction || !porte(fiche->outils, CREER_DOCUMENT)) return std::nullopt;
  kernel::DerouleImpose d;
  d.outil = std::string(guided::ECRIRE_DOCUMENT);
  d.arguments = guided::depart_du_document;
  d.lecture = guided::OUTILS_DE_LECTURE_LOCALE;
  d.lecture.push_back(std::string(guided::ECRIRE_DOCUMENT));
  d.tours_de_lecture = guided::TOURS_DE_LECTURE_LOCALE;
  d.consigne_de_lecture = std::string(guided::CONSIGNE_DE_LECTURE_LOCALE);
  d.outils_ensuite = {};
  d.consigne_ensuite = std::string(guided::RENDRE_COMPTE_DU_DOCUMENT);
  d.tours_ensuite = guided::TOURS_DU_COMPTE_RENDU;
  return d;
}

}  // namespace orvalin::bootstrap
