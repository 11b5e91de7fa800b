/*
 * Finds the installed Remotion project of a folder, calibrates its reusable components, then
 * writes, registers and renders a new composition built from them. The data runs from `trouver` to
 * `etalonner`, whose Etalonnage feeds `assembler`, and the name that `assembler` registers is the
 * one `rendre` asks for. Root-file edits are made while holding GardeDeLaRacine, and node work
 * goes through one shared launcher so that `fin_de_run` can stop it. The object remembers nothing
 * about a project: the folder is passed in, and the root file is looked up again when it is
 * needed.
 */
#include "video/adapters/projet/projet_du_dossier.hpp"

#include <algorithm>
#include <system_error>

#include "tools/tools.hpp"
#include "video/adapters/projet/ecriture_tsx.hpp"
#include "video/adapters/projet/garde_de_la_racine.hpp"
#include "video/adapters/projet/mesure.hpp"
#include "video/adapters/projet/outils_du_projet.hpp"
#include "video/adapters/projet/releve.hpp"

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;
using commun::Json;

namespace {

std::optional<spaces::ProjetVideo> lire_le_projet(const fs::path& projet) {
  return spaces::projet_remotion(projet, projet);
}

fs::path dossier_local_ou_temporaire(const fs::path& dossier_local) {
  if (!dossier_local.empty()) return dossier_local;
  return fs::temp_directory_path() / "orvalin-projets-video";
}

}  // namespace

ProjetDuDossier::ProjetDuDossier(std::shared_ptr<Lanceur> lanceur, OptionsDuProjet options)
    : lanceur_(lanceur ? std::move(lanceur) : std::make_shared<LanceurDeNode>()), options_(std::move(options)) {
  // Normalised once here, so every guard this object takes uses the same non-empty folder.
  options_.dossier_local = dossier_local_ou_temporaire(options_.dossier_local);
  if (!options_.moteur) options_.moteur = moteur_video_du_module();
}

std::optional<fs::path> ProjetDuDossier::trouver(const std::optional<spaces::Inventaire>& inventaire) {
  if (!inventaire) return std::nullopt;
  for (const auto& p : inventaire->projets_video) {
    // A project without a root file is passed over even when installed, because both calibration
    // and assembly edit that file.
    if (!p.installe || p.racine.empty()) continue;
    const fs::path dossier = fs::path(inventaire->dossier) / p.chemin;
    // The error code keeps an unreadable folder from throwing; it then counts as having no
    // command-line file.
    std::error_code erreur;
    if (fs::is_regular_file(dossier / CLI, erreur)) return dossier.lexically_normal();
  }
  return std::nullopt;
}

commun::Resultat<Etalonnage, std::string> ProjetDuDossier::etalonner(const fs::path& projet, const std::string& run_id,
                                                                     const std::function<bool()>& arreter) const {
  // A root file left edited by a runtime that died is restored first, and the
  // project's root-file edits are taken one at a time.
  auto garde = GardeDeLaRacine::prendre(options_.dossier_local, projet, arreter);
  if (!garde) return std::string(ETALONNAGE_ARRETE);
  const auto lu = lire_le_projet(projet);
  if (!lu || lu->racine.empty()) return std::string(SANS_RACINE);
  const fs::path racine = projet / lu->racine;
  const fs::path source = racine.parent_path();
  const fs::path public_ = projet / "public";

  std::vector<Bloc> blocs = relever_les_blocs(source);
  // Blocks that name a media file missing from `public` go first, before positions in the list get
  // their meaning as frame numbers.
  std::erase_if(blocs, [&](const Bloc& b) { return nomme_un_absent(b.jsx, public_); });
  if (blocs.empty()) return std::string(SANS_COMPOSANT);
  // Images are appended after the emptiness test: they complete a calibration but cannot justify
  // one alone. From here the order of `blocs` is fixed, since block i is shown on frame i.
  for (auto& image : relever_les_images(source, public_)) blocs.push_back(std::move(image));

  const fs::path fichier = source / (std::string(ETALONNAGE) + ".tsx");
  const fs::path cible = projet / "out" / IMAGES_DE_L_ETALONNAGE;
  // The guard must hold its copy before `inscrire` touches the root file; without one, nothing
  // could be restored.
  if (auto copie = garde->garder(racine, fichier); !copie) return copie.erreur().message;
  // From here the guard restores the root file and deletes the calibration
  // file whatever happens, before the calibration answers.
  // Registered first: a root file that cannot take the registration (not
  // UTF-8, no <Composition) stops the calibration before anything is written.
  if (auto inscrit = inscrire(racine, fichier, ETALONNAGE, static_cast<int>(blocs.size())); !inscrit)
    return inscrit.erreur().message;
  if (auto ecrit = commun::ecrire_atomiquement(fichier, ecrire_l_etalonnage(blocs, fichier)); !ecrit)
    return ecrit.erreur().message;
  const ImagesRendues rendu = rendre_les_images(*lanceur_, projet, ETALONNAGE, cible, run_id, arreter);
  if (!rendu.raison.empty()) return std::string(ETALONNAGE_ECHOUE) + rendu.raison;

  // One slot per block, empty until its frame is read. A frame that is missing or cannot be
  // decoded leaves its slot empty, so the later blocks keep their own pictures.
  std::vector<std::optional<knowledge::ImageRgb>> images(blocs.size());
  for (const auto& png : rendu.images) {
    // The digits of the file name give the block's index: a name whose digits form 07 fills slot
    // 7. A number past the last block is ignored.
    const auto rang = numero_de_l_image(png);
    if (rang >= images.size()) continue;
    auto pixels = tools::pixels_droits(png, 3);
    if (!pixels) continue;
    images[rang] = knowledge::ImageRgb{pixels->largeur, pixels->hauteur, std::move(pixels->pixels)};
  }
  // The qualifier is needed: inside the class, the bare name finds this member and not the
  // namespace's function.
  auto etalonnage = projet::etalonner(blocs, images, *options_.moteur);
  if (!etalonnage) return etalonnage.erreur().message;
  if (etalonnage->de_nature(FOND).empty()) return std::string(SANS_FOND);
  return std::move(*etalonnage);
}

std::string ProjetDuDossier::nom_libre(const fs::path& projet) {
  const auto lu = lire_le_projet(projet);
  // Without a readable root file there are no registered names to compare with, so the first name
  // is answered.
  if (!lu || lu->racine.empty()) return std::string(PREFIXE) + "1";
  return projet::nom_libre(lu->compositions, (projet / lu->racine).parent_path());
}

commun::Resultat<Assemblage, std::string> ProjetDuDossier::assembler(const fs::path& projet, const std::string& nom,
                                                                     const std::vector<Json>& scenes,
                                                                     const Etalonnage& etalonnage,
                                                                     const kernel::ContexteOutil& contexte,
                                                                     const std::optional<Carte>& carte) const {
  const auto lu = lire_le_projet(projet);
  if (!lu || lu->racine.empty()) return std::string(SANS_RACINE);
  const fs::path racine = projet / lu->racine;
  const fs::path source = racine.parent_path();
  const fs::path fichier = source / (nom + ".tsx");
  {
    // The new composition and its registration stay in the project: they
    // are the user's from now on. Its edit of the root waits for a
    // calibration of the same project to end, and so does the reading of
    // its sources, which the calibration's own files are no part of.
    auto garde = GardeDeLaRacine::prendre(options_.dossier_local, projet,
                                          [&contexte] { return contexte.arret.est_leve(); });
    if (!garde) return std::string(ETALONNAGE_ARRETE);
    // Read under the guard and before the new file is written, so the composition's own text does
    // not weigh on the font and colours chosen.
    const SourcesDuProjet sources = lire_les_sources(source);
    // A working copy, because the caller's card is const; its two accent colours are replaced by
    // the project's.
    std::optional<Carte> carte_du_projet = carte;
    if (carte_du_projet) {
      const CouleursDuProjet couleurs = couleurs_du_projet(sources);
      carte_du_projet->bleu = couleurs.bleu;
      carte_du_projet->orange = couleurs.orange;
    }
    const std::string texte =
        ecrire_la_composition(scenes, etalonnage, fichier, police_du_projet(sources), nom, carte_du_projet);
    // The file is written before its registration, so the root file does not come to import a
    // module that is not there.
    if (auto ecrit = commun::ecrire_atomiquement(fichier, texte); !ecrit) return ecrit.erreur().message;
    if (auto inscrit = inscrire(racine, fichier, nom, DUREE); !inscrit) return inscrit.erreur().message;
  }
  // The guard's scope has closed: the stills render without holding up other edits of the root
  // file.
  StillDuProjetVideo still(lanceur_);
  Json images = Json::array();
  for (const int image : IMAGES_DU_REGARD) images.push_back(image);
  const kernel::ResultatOutil vu =
      still.executer({{"project", projet.string()}, {"composition", nom}, {"frames", images}}, contexte);
  if (!vu.ok) return vu.contenu;
  Assemblage assemblage{nom, fichier, {}};
  // These paths are rebuilt, not returned by the tool, so they must follow its naming: frame 45 of
  // Raradedi1 is out/stills/Raradedi1-45.png.
  for (const int image : IMAGES_DU_REGARD)
    assemblage.stills.push_back(projet / "out" / "stills" / (nom + "-" + std::to_string(image) + ".png"));
  return assemblage;
}

kernel::ResultatOutil ProjetDuDossier::rendre(const fs::path& projet, const std::string& nom, const fs::path& video,
                                              const kernel::ContexteOutil& contexte) const {
  // A tool made for one call, given the shared launcher so that `fin_de_run` still reaches the
  // processes it starts.
  RenduDuProjetVideo rendu(lanceur_, options_.moteur);
  return rendu.executer({{"project", projet.string()}, {"composition", nom}, {"output", video.string()}}, contexte);
}

void ProjetDuDossier::fin_de_run(const std::string& run_id) const { lanceur_->finir(run_id); }

}  // namespace orvalin::video::adapters::projet
