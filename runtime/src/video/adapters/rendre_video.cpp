/*
 * Turns a composition file into a voiced or silent MP4 and checks it, or shows one frame of a
 * composition or video as an image. Both tools resolve paths, read and validate the composition,
 * and refuse unacceptable free scenes before any engine call. A render then looks up ffmpeg, adds
 * the voice if it can, hands over to the engine and turns its report into an answer. Problems the
 * caller can act on come back as failed answers, while engine failures are thrown as exceptions.
 * The stop signal is polled through one callback shared by the voice and the render.
 */
#include "video/adapters/rendre_video.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/faire_audio.hpp"
#include "video/adapters/outils_video.hpp"
#include "video/adapters/voix.hpp"
#include "video/application/voix.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

namespace {

constexpr const char* DESCRIPTION_DU_RENDU =
    "Rend la vidéo (.mp4) d'une composition et te montre la planche de ses images clés (une par scène), avec les "
    "contrôles du code : rendu, durée, zone de sécurité, contraste, images non vides. Regarde la planche, "
    "compare-la à la demande, corrige la composition (compose_video) et rends de nouveau.";
constexpr const char* DESCRIPTION_DE_L_IMAGE =
    "Te montre l'image d'une vidéo à un instant donné : depuis la composition (.json, sans rendu) ou depuis la "
    "vidéo rendue (.mp4). Pour vérifier un détail ; view_image zoome ensuite sur une image clé.";

constexpr std::string_view TOUT_EST_VERT =
    "Tous les contrôles sont verts. Regarde la planche jointe : le texte est-il lisible, juste, bien placé ? Les "
    "images servent-elles la demande ? Corrige et rends de nouveau si besoin.";
constexpr std::string_view DES_CONTROLES_ROUGES =
    "Des contrôles sont rouges : corrige la composition (compose_video), puis rends de nouveau.";
// Opens the answer in both cases without a video: a stop before the engine is called, and a report
// whose render check is missing or red.
constexpr std::string_view NON_RENDUE = "la vidéo n'a pas été rendue.";
// The three bytes of the UTF-8 byte-order mark. Their count also widens the read limit of a
// composition file.
constexpr std::string_view MARQUE_D_ORDRE = "\xEF\xBB\xBF";

std::string en_minuscules(std::string texte) {
  // The cast to unsigned char matters: bytes of accented UTF-8 letters can be negative as char,
  // and std::tolower is undefined for such values.
  for (char& c : texte) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texte;
}

// Only the tail of the text is lowered, so the suffix passed in must already be lowercase:
// "Plan.JSON" matches ".json", but nothing could match ".JSON". The size test comes first because
// the subtraction would wrap around on a shorter text.
bool finit_par(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && en_minuscules(std::string(texte.substr(texte.size() - fin.size()))) == fin;
}

// The asked time as the model wrote it, a decimal point: 2.5, 600.
std::string au_plus_court(double valeur) {
  // The shortest form of a double that reads back exactly takes at most 24 characters, so 64 leave
  // ample room and the error code needs no check.
  char tampon[64];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur);
  return std::string(tampon, ecrit.ptr);
}

// The files a composition file reads, each once: those it cites, then those
// its free scenes show. None when the file does not read.
void fichiers_lus(const std::string& chemin, std::vector<kernel::Cible>& cibles) {
  // A composition that cannot be read adds no target and raises nothing here. The execution reads
  // the file again and answers with the reason.
  const auto lue = lire_le_fichier_de_composition(chemin);
  if (!lue) return;
  std::vector<std::string> lus;
  for (auto& f : domain::fichiers_cites(*lue)) ajouter_une_fois(lus, std::move(f));
  for (auto& f : fichiers_des_scenes_libres(*lue)) ajouter_une_fois(lus, std::move(f));
  for (auto& f : lus) cibles.push_back({std::move(f), kernel::Niveau::LECTURE});
}

// Passes each call on to one platform job set, which belongs to this object: two tools built
// without a shared Travaux do not see each other's processes.
class TravauxDuPoste final : public Travaux {
 public:
  void rattacher(const std::string& run_id, std::shared_ptr<platform::ProcessusEnfant> processus) override {
    travaux_.rattacher(run_id, std::move(processus));
  }
  void finir(const std::string& run_id) override { travaux_.finir(run_id); }

 private:
  platform::TravauxDesRuns travaux_;
};

// Looks for the render check by name. A report without that check counts as not produced, just
// like a red one, while other red checks have no effect here.
bool produite(const Rapport& rapport) {
  return std::any_of(rapport.controles.begin(), rapport.controles.end(),
                     [](const Controle& c) { return c.nom == RENDU_SANS_ERREUR && c.ok; });
}

// The contact sheet as the model sees it: read into memory, the file closed
// at once, so that a new render may replace it while the image is in use.
std::optional<kernel::ImageVue> planche_vue(const fs::path& planche, const fs::path& sortie) {
  // 64 MiB. A larger sheet is treated like an unreadable one: no image, and the render itself
  // still succeeds.
  constexpr std::size_t OCTETS_MAX = 64u * 1024u * 1024u;
  const commun::FichierLu lu = commun::lire_fichier_entier(planche, OCTETS_MAX);
  if (lu.etat != commun::EtatDuFichier::LU) return std::nullopt;
  auto image = tools::ouvrir_image_en_memoire(lu.contenu);
  if (!image) return std::nullopt;
  // The label names the video rather than the sheet's own file, so the model ties the image to the
  // output it asked for.
  auto vue = tools::image_vue(**image, sortie.string() + " (planche des images clés)");
  if (!vue) return std::nullopt;
  return std::move(vue).valeur();
}

// "voix-03.wav" gives 3; 0 for another name.
int scene_du_fichier(const fs::path& wav) {
  const std::string nom = wav.stem().string();
  int numero = 0;
  // The number starts at offset 5, after "voix-": the stem "voix-03" has 7 characters and
  // from_chars reads "03" as 3. When the sixth character is not a digit the parse fails and leaves
  // numero at 0, so the result needs no check.
  if (nom.size() > 5) std::from_chars(nom.data() + 5, nom.data() + nom.size(), numero);
  return numero;
}

}  // namespace

const kernel::Modele& args_rendre() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid for every tool that uses it.
  static const kernel::Modele modele =
      kernel::modele("ArgsRendre")
          .champ("composition",
                 kernel::texte().description("Chemin absolu de la composition (.json) écrite par compose_video."))
          .champ("output", kernel::texte().optionnel().description(
                               "Chemin absolu de la vidéo (.mp4) ; par défaut, à côté de la composition."));
  return modele;
}

// The range of the time, 0 to 600 seconds, is declared here, and executer_avec passes the value on
// without a check of its own.
const kernel::Modele& args_image_de_video() {
  static const kernel::Modele modele =
      kernel::modele("ArgsImage")
          .champ("path",
                 kernel::texte().description("Chemin absolu d'une composition (.json) ou d'une vidéo (.mp4)."))
          .champ("time", kernel::nombre().min(0.0).max(600.0).description("L'instant, en secondes depuis le début."));
  return modele;
}

commun::Resultat<domain::Composition> lire_le_fichier_de_composition(const fs::path& chemin) {
  // The limit grows by the three bytes of the mark, so a file whose text is exactly at the maximum
  // is still accepted when it starts with one.
  const commun::FichierLu lu = commun::lire_fichier_entier(chemin, domain::TAILLE_DE_FICHIER_MAX + MARQUE_D_ORDRE.size());
  if (lu.etat != commun::EtatDuFichier::LU) {
    // A missing file gets the system's own wording for ENOENT. Other failures carry the reason
    // reported by the read.
    const std::string raison = lu.etat == commun::EtatDuFichier::ABSENT ? std::strerror(ENOENT) : lu.raison;
    return commun::Erreur::de("composition_illisible", chemin.string() + " illisible (" + raison + ").");
  }
  // A view into lu.contenu, not a copy: lu has to outlive each use of texte below, including the
  // second reading of the JSON.
  std::string_view texte = lu.contenu;
  if (texte.starts_with(MARQUE_D_ORDRE)) texte.remove_prefix(MARQUE_D_ORDRE.size());
  auto lue = domain::lire_composition_du_texte(texte);
  if (lue) return lue;

  std::vector<std::string> lignes;
  // Only a schema refusal has separate errors to list. For another code, or if the second reading
  // finds nothing, lignes stays empty and the single message below is used instead.
  if (lue.erreur().code == "composition_invalide") {
    // The reading joins its errors in one text: read again, they come one by one.
    if (auto json = commun::lire_json(texte, {.imbrication_max = domain::IMBRICATION_MAX, .non_finis = false}))
      if (auto refus = domain::refus_de(*json))
        for (std::size_t i = 0; i < refus->erreurs.size() && i < ERREURS_LISTEES; ++i)
          lignes.push_back(refus->erreurs[i].texte("composition"));
  }
  // Guarantees at least one line under the heading, so a refusal never arrives without a reason.
  if (lignes.empty()) lignes.push_back("composition : " + lue.erreur().message);
  std::string texte_du_refus = "composition hors schéma :";
  for (const auto& ligne : lignes) texte_du_refus += "\n- " + ligne;
  return commun::Erreur::de("composition_hors_schema", std::move(texte_du_refus));
}

// An empty output counts as absent. Only the last extension is replaced: "/v/clip.v2.json" gives
// "/v/clip.v2.mp4". Both cibles_avec and executer_avec go through here, which keeps the declared
// target and the written file the same.
fs::path sortie_du_rendu(const std::string& composition, const std::optional<std::string>& output) {
  if (output && !output->empty()) return fs::path(*output);
  return fs::path(composition).replace_extension(".mp4");
}

// "/v/promo.mp4" gives "/v/promo-images". The name follows the output, so two videos with
// different stems in one folder keep separate key frames.
fs::path dossier_des_images_cles(const fs::path& sortie) {
  return sortie.parent_path() / (sortie.stem().string() + "-images");
}

// Lines are joined by a leading newline, so the block has none at its end and callers add their
// own. An empty list gives the heading alone.
std::string bloc_des_controles(const std::vector<Controle>& controles) {
  std::string bloc = "[Contrôles de Orvalin]";
  for (const auto& c : controles) {
    bloc += "\n";
    bloc += c.ok ? "✓ " : "✗ ";
    bloc += c.nom;
    if (!c.detail.empty()) bloc += " : " + c.detail;
  }
  return bloc;
}

std::shared_ptr<Travaux> travaux_des_runs() { return std::make_shared<TravauxDuPoste>(); }

// ---- render_video ----

RendreVideo::RendreVideo(std::shared_ptr<Travaux> travaux, std::shared_ptr<MoteurVideo> moteur,
                         VoixDuPoste voix_du_poste, TrouverFfmpeg trouver_ffmpeg)
    : OutilGenerique(std::string(NOM_DU_RENDU), DESCRIPTION_DU_RENDU, kernel::Effet::ECRITURE, args_rendre()),
      travaux_(travaux ? std::move(travaux) : travaux_des_runs()),
      moteur_(moteur ? std::move(moteur) : moteur_video_du_module()),
      voix_du_poste_(voix_du_poste ? std::move(voix_du_poste) : VoixDuPoste(voix_de_piper)),
      trouver_ffmpeg_(trouver_ffmpeg ? std::move(trouver_ffmpeg) : TrouverFfmpeg(adapters::trouver_ffmpeg)) {}

// Harmless to the tool itself: it keeps its job set and can serve later runs.
void RendreVideo::fin_de_run(const std::string& run_id) { travaux_->finir(run_id); }

// Declares what the call will touch: the composition for reading, the video and its key frame
// folder for writing, then the files the composition uses. A path the render starts to read or
// write should be added here as well, since this list is built apart from the execution.
std::vector<kernel::Cible> RendreVideo::cibles_avec(const kernel::Arguments& a) const {
  const std::string& composition = a.texte("composition");
  const fs::path sortie = sortie_du_rendu(composition, a.texte_optionnel("output"));
  std::vector<kernel::Cible> cibles{{composition, kernel::Niveau::LECTURE},
                                    {sortie.string(), kernel::Niveau::ECRITURE},
                                    {dossier_des_images_cles(sortie).string(), kernel::Niveau::ECRITURE}};
  fichiers_lus(composition, cibles);
  return cibles;
}

// The order goes from cheap refusals to costly work: extension, composition, free scenes and
// ffmpeg are settled before a voice is synthesised. The voice comes before the render because it
// can change the composition the engine receives.
kernel::ResultatOutil RendreVideo::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string& chemin = a.texte("composition");
  const fs::path sortie = sortie_du_rendu(chemin, a.texte_optionnel("output"));
  // The extension is compared in lowercase, so "Clip.MP4" passes. This also catches an output
  // given without an extension.
  if (en_minuscules(sortie.extension().string()) != ".mp4") return echec("output doit finir par .mp4.");
  auto lue = lire_le_fichier_de_composition(chemin);
  if (!lue) return echec(lue.erreur().message);
  domain::Composition composition = std::move(lue).valeur();
  if (auto refus = refus_des_scenes_libres(composition, contexte)) return echec(*refus);
  const auto ffmpeg = trouver_ffmpeg_();
  if (!ffmpeg) return echec(rendu::INSTALLER_FFMPEG);

  // Holds contexte by reference, so it must not be kept beyond this call. The voice, the engine
  // and the checks between them all ask this same function.
  const auto arreter = [&contexte] { return contexte.arret.est_leve(); };
  // A stop is reported as a red render check in the usual block, so the model reads it in the same
  // shape as a failed render.
  const auto arretee = [this] {
    return echec(std::string(NON_RENDUE) + "\n" +
                 bloc_des_controles({{std::string(RENDU_SANS_ERREUR), false, "rendu arrêté"}}));
  };
  // Lines that close the answer: what keeps the video silent.
  std::vector<std::string> fin;
  std::vector<domain::PlaceDeVoix> voix;
  // The voice's WAV files live for this call only, whatever its outcome.
  std::optional<tools::DossierDeTravail> dossier_de_voix;
  // There are three ways to stay silent: no voice asked for, a language other than French, or no
  // Piper. The last two add a closing line to the answer, and none of them prevents the render.
  if (composition.texte("voice") != "none") {
    if (composition.texte("language") != "fr") {
      // The one voice speaks French: installing Piper would change nothing.
      fin.emplace_back(VOIX_EN_FRANCAIS_SEULEMENT);
    } else if (auto synthese = voix_du_poste_(arreter); !synthese) {
      fin.push_back(INSTALLER_PIPER());
    } else {
      // The folder is held by the optional declared outside this branch, because the WAV files
      // must still exist when the engine is given their places further down.
      dossier_de_voix.emplace("orvalin-voix-");
      const auto scenes = static_cast<std::int64_t>(composition.scenes().size());
      // Wraps the real synthesis to report progress first. The scene number comes from the WAV's
      // name: with "voix-03.wav" and 8 scenes, it reports 2 done out of 8 and "voix de la scène 3
      // sur 8".
      const domain::Synthese suivie = [&](const std::string& texte, const fs::path& wav) {
        const int numero = scene_du_fichier(wav);
        contexte.avancer(numero - 1, scenes,
                         "voix de la scène " + std::to_string(numero) + " sur " + std::to_string(scenes));
        return (*synthese)(texte, wav);
      };
      try {
        auto calee = application::caler_sur_la_voix(composition, dossier_de_voix->chemin(), suivie);
        // The composition fitted to the voice replaces the one that was read, and its voice places
        // go with it. Rendering the earlier composition with these places would put sound and
        // images out of step.
        composition = std::move(calee.composition);
        voix = std::move(calee.voix);
      } catch (const domain::SyntheseArretee&) {
        return arretee();
      } catch (...) {
        // A voice stopped midway throws as it likes: the stop is the answer.
        if (arreter()) return arretee();
        // With no stop raised, the failure is a real one and goes to the caller unchanged.
        throw;
      }
    }
  }
  // Catches a stop raised during a silent preparation or just after the last synthesis, before the
  // engine starts.
  if (arreter()) return arretee();

  OptionsDeRendu options;
  options.ffmpeg = *ffmpeg;
  // Copies the shared pointer and the run id instead of capturing this or contexte, so the
  // callback stays valid on its own. Attaching each process to the run is what lets fin_de_run end
  // it.
  options.rattacher = [travaux = travaux_, run = contexte.run_id](std::shared_ptr<platform::ProcessusEnfant> p) {
    travaux->rattacher(run, std::move(p));
  };
  options.arret = arreter;
  options.avancer = [&contexte](int i, int n, const std::string& texte) { contexte.avancer(i, n, texte); };
  options.voix = std::move(voix);
  auto rendu = moteur_->rendre(composition, sortie, options);
  // An error result means the engine gave no report at all, so there are no checks to show and it
  // is thrown. A report that says the render failed is answered below with its checks.
  if (!rendu) throw std::runtime_error(rendu.erreur().message);
  const Rapport& rapport = *rendu;

  const std::string bloc = bloc_des_controles(rapport.controles);
  if (!produite(rapport)) return echec(std::string(NON_RENDUE) + "\n" + bloc);

  kernel::ResultatOutil resultat;
  // A sheet is loaded only for a model that sees images. If it cannot be read, the answer goes out
  // without it rather than failing a video that exists.
  if (contexte.voit_les_images && rapport.planche)
    if (auto vue = planche_vue(*rapport.planche, sortie)) resultat.images.push_back(std::move(*vue));

  std::string images_cles;
  for (const auto& cle : rapport.images_cles) {
    if (!images_cles.empty()) images_cles += ", ";
    images_cles += cle.string();
  }
  std::string texte = "Vidéo rendue : " + sortie.string() + " (" + temps_affiche(rapport.duree) + ").\n" + bloc +
                      "\nImages clés : " + images_cles + "\n" +
                      std::string(rapport.ok() ? TOUT_EST_VERT : DES_CONTROLES_ROUGES);
  if (resultat.images.empty()) texte += " " + std::string(AVEUGLE);
  for (const auto& ligne : fin) texte += "\n" + ligne;

  // Success means the video was written, not that the checks passed. A red contrast check, for
  // instance, still gives ok with the sentence that asks for a correction.
  resultat.ok = true;
  resultat.mutation = true;
  resultat.contenu = std::move(texte);
  // Lists the video alone. The key frames are named in the text but not declared as produced
  // files.
  resultat.fichiers_produits = {sortie.string()};
  return resultat;
}

// ---- video_frame ----

ImageDeVideo::ImageDeVideo(std::shared_ptr<MoteurVideo> moteur, TrouverFfmpeg trouver_ffmpeg)
    : OutilGenerique(std::string(NOM_DE_L_IMAGE_DE_VIDEO), DESCRIPTION_DE_L_IMAGE, kernel::Effet::LECTURE,
                     args_image_de_video()),
      moteur_(moteur ? std::move(moteur) : moteur_video_du_module()),
      trouver_ffmpeg_(trouver_ffmpeg ? std::move(trouver_ffmpeg) : TrouverFfmpeg(adapters::trouver_ffmpeg)) {}

// A path ending in .json, in any case, also declares the files its scenes use. Any other path is
// taken as a video and declares just itself.
std::vector<kernel::Cible> ImageDeVideo::cibles_avec(const kernel::Arguments& a) const {
  const std::string& chemin = a.texte("path");
  std::vector<kernel::Cible> cibles{{chemin, kernel::Niveau::LECTURE}};
  if (finit_par(chemin, ".json")) fichiers_lus(chemin, cibles);
  return cibles;
}

// Draws the frame directly from a .json composition, with no need for ffmpeg, or has ffmpeg take
// it from any other file. Both branches fill the same image, then share the labelling and the
// answer.
kernel::ResultatOutil ImageDeVideo::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  // Checked before any work, since the image is the whole point of the answer and a model that
  // cannot see it would gain nothing.
  if (!contexte.voit_les_images) return echec(AVEUGLE);
  const std::string& chemin = a.texte("path");
  const double instant = a.nombre("time");

  std::optional<knowledge::ImageRgb> image;
  if (finit_par(chemin, ".json")) {
    auto lue = lire_le_fichier_de_composition(chemin);
    if (!lue) return echec(lue.erreur().message);
    if (auto refus = refus_des_scenes_libres(*lue, contexte)) return echec(*refus);
    auto dessinee = moteur_->image(*lue, instant);
    if (!dessinee) throw std::runtime_error(dessinee.erreur().message);
    // Drawing errors concern the composition and can be corrected, so they are joined with "; "
    // into one refusal. A frame with neither error nor image is an engine failure and is thrown
    // just after.
    if (!dessinee->erreurs.empty()) {
      std::string erreurs;
      for (const auto& e : dessinee->erreurs) {
        if (!erreurs.empty()) erreurs += "; ";
        erreurs += e;
      }
      return echec(erreurs);
    }
    if (!dessinee->image) throw std::runtime_error("le moteur n'a dessiné aucune image");
    image = std::move(dessinee->image);
  } else {
    const auto ffmpeg = trouver_ffmpeg_();
    if (!ffmpeg) return echec(rendu::INSTALLER_FFMPEG);
    auto prise = moteur_->image_d_une_video(*ffmpeg, chemin, instant);
    if (!prise) throw std::runtime_error(prise.erreur().message);
    // Two levels are tested: the outer result says whether the extraction ran, the inner optional
    // whether a frame exists at that time. The second is an ordinary answer, such as "aucune image
    // à 12.5 s dans" and the path.
    if (!*prise) return echec("aucune image à " + au_plus_court(instant) + " s dans " + chemin + ".");
    image = std::move(*prise);
  }

  const std::string source = chemin + " à " + temps_affiche(instant);
  auto vue = tools::image_vue(*image, source);
  if (!vue) throw std::runtime_error(vue.erreur().message);
  kernel::ResultatOutil resultat;
  resultat.ok = true;
  resultat.mutation = false;
  // Width and height are read from the image itself, which is still intact because image_vue has
  // its own result.
  resultat.contenu = "[" + source + ", " + std::to_string(image->largeur) + "×" + std::to_string(image->hauteur) +
                     ", jointe ci-dessous]";
  resultat.images.push_back(std::move(vue).valeur());
  return resultat;
}

}  // namespace orvalin::video::adapters
