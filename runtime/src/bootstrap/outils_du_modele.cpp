/*
 * Adapts a run's tool list to its model and derives the step sequence a card imposes on the
 * engine. The list passes through in stages: off a local model it returns untouched, otherwise one
 * tool is removed, video entries are swapped in place, and a document writer may be appended last.
 * The video swap depends on whether a model port is present, and the document writer is added only
 * with one. The remaining functions supply the profile and folder inventory as optional values,
 * where an empty result means there is nothing to offer.
 */
#include "bootstrap/outils_du_modele.hpp"

#include <algorithm>
#include <system_error>

#include "guided/guided.hpp"
#include "video/video.hpp"

namespace orvalin::bootstrap {

namespace {

constexpr std::string_view CREER_DOCUMENT = "create_document";
constexpr std::string_view COMPOSER_VIDEO = "compose_video";

bool porte(const std::vector<std::string>& noms, std::string_view nom) {
  return std::find(noms.begin(), noms.end(), nom) != noms.end();
}

// compose_video in its online form: the brief form is a local tool already.
bool composition_en_ligne(const std::shared_ptr<kernel::Outil>& outil) {
  // Both forms answer to the same tool name, so the name alone cannot tell them apart; the dynamic
  // type does.
  return outil->spec().nom == COMPOSER_VIDEO && !dynamic_cast<const video::ComposerVideoLocale*>(outil.get());
}

std::shared_ptr<kernel::Outil> faire_video(const OptionsSelonLeModele& options) {
  video::OptionsDeFaireVideo o;
  o.demandes = options.demandes;
  o.profil = options.profil;
  o.voit = options.voit;
  o.instructions = options.instructions;
  o.inventaire = options.inventaire;
  o.specialisation = options.specialisation;
  o.dossier_partage = options.dossier_partage;
  o.dossier_des_conversations = options.dossier_des_conversations;
  o.dossier_local = options.dossier_local;
  return std::make_shared<video::FaireVideo>(options.llm, std::move(o));
}

}  // namespace

std::vector<std::shared_ptr<kernel::Outil>> outils_selon_le_modele(std::vector<std::shared_ptr<kernel::Outil>> outils,
                                                                   const OptionsSelonLeModele& options) {
  if (!options.local) return outils;
  std::erase_if(outils, [](const std::shared_ptr<kernel::Outil>& o) { return o->spec().nom == "run_python_code"; });
  if (!options.llm) {
    if (options.composer_video_local)
      for (auto& o : outils)
        if (composition_en_ligne(o)) o = options.composer_video_local;
    return outils;
  }
  // One guided tool for the run, built only when it has a place to take.
  std::shared_ptr<kernel::Outil> guide;
  // Replacing the pointer in its slot keeps the list's order. Two online entries would end up
  // sharing the same guided instance.
  for (auto& o : outils)
    if (composition_en_ligne(o)) {
      if (!guide) guide = faire_video(options);
      o = guide;
    }
  if (!options.document_guide) return outils;
  // Searched only after the removal and swaps above. The iterator is dereferenced to build the
  // writer before push_back runs, since the append may reallocate the list and invalidate it.
  const auto creer = std::find_if(outils.begin(), outils.end(),
                                  [](const std::shared_ptr<kernel::Outil>& o) { return o->spec().nom == CREER_DOCUMENT; });
  if (creer != outils.end())
    outils.push_back(std::make_shared<guided::EcrireDocument>(options.llm, *creer, options.dossier_partage));
  return outils;
}

std::optional<commun::JsonOrdonne> profil_rempli(const spaces::DepotProfil& profil) {
  if (profil.vide()) return std::nullopt;
  return profil.lire();
}

std::optional<spaces::Inventaire> inventaire_du_dossier(const std::filesystem::path& dossier,
                                                        const std::filesystem::path& documents,
                                                        const std::vector<std::filesystem::path>& communs) {
  // The trailing empty component makes "/a/docs" and "/a/x/../docs/" both normalize to "/a/docs/",
  // which also works for folders that do not exist. The error_code overload keeps equivalent from
  // throwing on a missing path, which then counts as a different folder.
  std::error_code code;
  // One folder however written, and through a link when both exist.
  if ((dossier / "").lexically_normal() == (documents / "").lexically_normal() ||
      std::filesystem::equivalent(dossier, documents, code))
    return spaces::inventorier_le_profil(communs);
  return spaces::inventorier(dossier, {.communs = communs});
}

std::optional<kernel::DerouleImpose> deroule_impose(const agents::FicheAgent* fiche) {
  if (fiche == nullptr) return std::nullopt;
  // A card that plays a sequence of its own starts it only from a known start.
  if (const auto propre = kernel::deroule_depuis(fiche->deroule_outil, fiche->deroule); propre.ok() && propre.valeur()) {
    const kernel::Deroule& deroule = *propre.valeur();
    const auto depart = video::DEPARTS.find(deroule.depart);
    // An unknown start ends here: the card does not fall back to the document writer below, even
    // if it offers create_document.
    if (depart == video::DEPARTS.end()) return std::nullopt;
    kernel::Domaine departs;
    departs.depart.emplace(deroule.depart, depart->second);
    return kernel::impose_depuis(deroule, departs);
  }
  if (fiche->redaction || !porte(fiche->outils, CREER_DOCUMENT)) return std::nullopt;
  kernel::DerouleImpose d;
  d.outil = std::string(guided::ECRIRE_DOCUMENT);
  d.arguments = guided::depart_du_document;
  d.lecture = guided::OUTILS_DE_LECTURE_LOCALE;
  // The writer joins this sequence's own copy of the reading tools; the shared constant stays
  // unchanged.
  d.lecture.push_back(std::string(guided::ECRIRE_DOCUMENT));
  d.tours_de_lecture = guided::TOURS_DE_LECTURE_LOCALE;
  d.consigne_de_lecture = std::string(guided::CONSIGNE_DE_LECTURE_LOCALE);
  d.outils_ensuite = {};
  d.consigne_ensuite = std::string(guided::RENDRE_COMPTE_DU_DOCUMENT);
  d.tours_ensuite = guided::TOURS_DU_COMPTE_RENDU;
  return d;
}

}  // namespace orvalin::bootstrap
