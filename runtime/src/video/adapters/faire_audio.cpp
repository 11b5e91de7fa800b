/*
 * Turns a text into a finished audio file: a voice is synthesized into a work folder, ffmpeg mixes
 * it with optional music into a provisional file, and a rename puts that file at the requested
 * path. The result is then measured again so that the answer reports the file as written. A stop
 * request is looked at between the steps and handed to the workstation's voice and to the mix; up
 * to the rename, whatever was at the requested path is left as it was. The choice of music is made
 * by one function, shared by the declaration of the files touched and by the execution, so both
 * agree on what is read.
 */
#include "video/adapters/faire_audio.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/voix.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/mouvement.hpp"
#include "video/domain/reparation.hpp"
#include "video/domain/son.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

namespace {

constexpr const char* DESCRIPTION_AUDIO =
    "Makes an audio file (.mp3 or .wav): the text said by the local voice, over optional background music that "
    "fades under the voice, normalized for its destination. For a voice-over, an audio summary, an announcement. "
    "The code reports the duration and the measured loudness.";

std::string en_minuscules(std::string texte) {
  // std::tolower is undefined for negative values, which a plain char holding a UTF-8 byte can be,
  // hence the cast.
  for (char& c : texte) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texte;
}

// A number in its shortest decimal form: 5.3, 5.312, -14.
std::string au_plus_court(double valeur) {
  // Without a precision, std::to_chars writes the shortest text that reads back to the same
  // double, with a point whatever the locale, as an ffmpeg filter needs. 64 characters hold any
  // double in that form.
  char tampon[64];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur);
  return std::string(tampon, ecrit.ptr);
}

// What plays under the voice: nothing, a bank loop or the user's file.
struct MusiqueChoisie {
  std::optional<fs::path> chemin{};
  std::string nom{};     // as the answer names it
  bool du_poste = false;  // the user's own file, read under their grants
};

// The text is trimmed and compared in lower case, so " Calm " picks the bank loop and the answer
// names it "Calm". This needs the names in audio::MUSIQUES to be lower case. Whatever is neither
// empty, "none" nor a bank name is taken as a path, and its existence is checked later, in
// executer_avec.
MusiqueChoisie musique_choisie(std::string_view ecrite) {
  const std::string mot(domain::rogne(ecrite));
  const std::string plie = en_minuscules(mot);
  if (plie.empty() || plie == "none") return {std::nullopt, "aucune", false};
  for (const auto& [nom, fichier] : audio::MUSIQUES)
    if (plie == nom) return {domain::banque() / fichier, mot, false};
  return {fs::path(mot), fs::path(mot).filename().string(), true};
}

void effacer_le_provisoire(const fs::path& fichier) {
  // The error is dropped: this runs on failure paths, where a throw would hide the first failure.
  std::error_code e;
  fs::remove(fichier, e);
}

}  // namespace

const kernel::Modele& args_audio() {
  static const kernel::Modele modele =
      kernel::modele("ArgsAudio")
          .champ("path", kernel::texte().description("Absolute path of the audio file to write (.mp3 or .wav)."))
          .champ("text", kernel::texte()
                             .min(1)
                             .max(static_cast<std::int64_t>(audio::TEXTE_MAX))
                             .description("The text the voice says, as written."))
          .champ("music", kernel::texte().optionnel("none").description(
                              "Background music: none, calm or lively (royalty-free loops shipped with the app), or "
                              "the absolute path of a music file the user provided."))
          .champ("destination", kernel::enumere(domain::LIEUX_DE_DIFFUSION())
                                    .optionnel("web")
                                    .description("social (louder, -14 LUFS) ; web or presentation (-16 LUFS)."));
  return modele;
}

std::vector<std::string> commande_de_melange(const fs::path& ffmpeg, const fs::path& voix, double duree_de_la_voix,
                                             const std::optional<fs::path>& musique, double sonie,
                                             const fs::path& sortie) {
  const double apres = musique ? audio::APRES_S : audio::APRES_SANS_MUSIQUE_S;
  // A voice of 3.7 s gives 0.4 + 3.7 + 1.2 = 5.3 s with music and 0.4 + 3.7 + 0.3 = 4.4 s without.
  // This one length drives the trims, the fade-out and the normalization, so they must all take it
  // from here.
  const double longueur = domain::arrondi(audio::AVANT_S + duree_de_la_voix + apres, 3);
  const std::string d = au_plus_court(longueur);
  const std::string chaine_de_la_voix = "[0:a]" + std::string(domain::STEREO_48K) + ",adelay=" +
                                        std::to_string(std::llrint(audio::AVANT_S * 1000)) + ":all=1";

  std::vector<std::string> commande{ffmpeg.string(), "-y", "-v", "error", "-i", voix.string()};
  std::string graphe;
  if (!musique) {
    // apad makes the voice endless, so the atrim after it is what ends the stream.
    graphe = chaine_de_la_voix + ",apad,atrim=0:" + d + "," + domain::normalisation_du_son(sonie, longueur);
  } else {
    // -stream_loop applies to the input that follows it, so it must come before this -i. The loop
    // never ends by itself: the atrim in the graph bounds it. The fade-out starts one second
    // before the end, at 4.300 for a mix of 5.3 s, and at zero when the mix is shorter than a
    // second.
    commande.insert(commande.end(), {"-stream_loop", "-1", "-i", musique->string()});
    // The compressor ends with the shorter of its inputs: the voice goes on in
    // silence, so that the music plays to its fade and the mix lasts D.
    graphe = chaine_de_la_voix + ",apad,asplit=2[v][vc];" + "[1:a]" + std::string(domain::STEREO_48K) + ",atrim=0:" + d +
             ",afade=t=in:st=0:d=0.4,afade=t=out:st=" + domain::fixe(std::max(0.0, longueur - 1.0), 3) +
             ":d=1.0,volume=" + domain::decibels(audio::GAIN_MUSIQUE_DB) + "[m];" +
             std::string(domain::MUSIQUE_SOUS_LA_VOIX) + ";" +
             // The mix lasts as long as the music's chain: the whole length.
             "[md][v]amix=inputs=2:normalize=0:duration=first,atrim=0:" + d + "," +
             domain::normalisation_du_son(sonie, longueur);
  }
  // Nothing written here names [son]: the map relies on the normalization chain that closes both
  // graphs to give its output that label.
  commande.insert(commande.end(), {"-filter_complex", graphe, "-map", "[son]"});
  // The codec follows the ending of the path received, which executer_avec gives as the
  // provisional file's, not the final one's.
  if (en_minuscules(sortie.string()).ends_with(".mp3"))
    commande.insert(commande.end(), {"-c:a", "libmp3lame", "-q:a", "2"});
  else
    commande.insert(commande.end(), {"-c:a", "pcm_s16le"});
  commande.push_back(sortie.string());
  return commande;
}

std::optional<FaireAudio::Synthese> voix_de_piper(std::function<bool()> arreter) {
  const auto piper = trouver_piper();
  if (!piper) return std::nullopt;
  // The stop test travels in the options, so that the synthesis itself can end early and not just
  // be ignored afterwards.
  OptionsDeSynthese options;
  options.arret = std::move(arreter);
  return synthese_de(*piper, std::move(options));
}

// An empty std::function means "use the default": Piper for the voice, the adapters' own search
// for ffmpeg. A test can thus pass its own without either program being installed.
FaireAudio::FaireAudio(std::optional<Synthese> synthese, VoixDuPoste voix_du_poste, TrouverFfmpeg trouver_ffmpeg)
    : OutilGenerique(std::string(NOM_DE_L_OUTIL_AUDIO), DESCRIPTION_AUDIO, kernel::Effet::ECRITURE, args_audio()),
      synthese_(std::move(synthese)),
      voix_du_poste_(voix_du_poste ? std::move(voix_du_poste) : VoixDuPoste(voix_de_piper)),
      trouver_ffmpeg_(trouver_ffmpeg ? std::move(trouver_ffmpeg) : TrouverFfmpeg(adapters::trouver_ffmpeg)) {}

std::vector<kernel::Cible> FaireAudio::cibles_avec(const kernel::Arguments& a) const {
  // The output is declared for writing, and the music for reading when it is the user's own file.
  // A bank loop is not declared. The path can be dereferenced because musique_choisie sets it
  // whenever du_poste is true.
  std::vector<kernel::Cible> cibles{{a.texte("path"), kernel::Niveau::ECRITURE}};
  if (const MusiqueChoisie musique = musique_choisie(a.texte("music")); musique.du_poste)
    cibles.push_back({musique.chemin->string(), kernel::Niveau::LECTURE});
  return cibles;
}

kernel::ResultatOutil FaireAudio::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const fs::path sortie = a.texte("path");
  const std::string extension = en_minuscules(sortie.extension().string());
  if (extension != ".mp3" && extension != ".wav") return echec("le chemin doit finir par .mp3 ou .wav.");
  const MusiqueChoisie musique = musique_choisie(a.texte("music"));
  // The error_code overload makes an unreachable path answer false instead of throwing, so it ends
  // in the same message as a file that does not exist.
  if (std::error_code e; musique.chemin && !fs::is_regular_file(*musique.chemin, e))
    return echec("musique introuvable : " + musique.chemin->string() + ".");
  // A stop ends the voice or the mix at once, and the earlier file stays.
  const auto arreter = [&contexte] { return contexte.arret.est_leve(); };
  // A voice given at construction wins over the workstation's. It does not receive the stop test,
  // so for it a stop takes effect at the check that follows the synthesis.
  std::optional<Synthese> synthese = synthese_;
  if (!synthese) synthese = voix_du_poste_(arreter);
  if (!synthese) return echec(INSTALLER_PIPER());
  const auto ffmpeg = trouver_ffmpeg_();
  if (!ffmpeg) return echec(INSTALLER_FFMPEG);
  const std::string texte = domain::blancs_en_un(a.texte("text"));
  const double visee = a.texte("destination") == "social" ? domain::SONIE_RESEAUX : domain::SONIE_AUTRE;

  const auto arretee = [this] { return echec("arrêté à la demande de l'utilisateur."); };
  // A bare file name has an empty parent, for which there is no folder to create.
  if (!sortie.parent_path().empty()) fs::create_directories(sortie.parent_path());
  if (arreter()) return arretee();
  double duree_de_la_voix = 0;
  // The mix goes to this name first, so a failed or stopped run never leaves a half-written file
  // at the requested path.
  const fs::path provisoire = nom_provisoire(sortie);
  {
    // The block bounds the life of the work folder: the mix needs the voice file, and nothing
    // after the block does.
    const tools::DossierDeTravail travail("orvalin-audio-");
    const fs::path voix = travail.chemin() / "voix.wav";
    try {
      duree_de_la_voix = (*synthese)(texte, voix);
    } catch (const std::system_error& e) {
      // Ending the voice can itself surface as a system error, so the stop is tested before the
      // error is reported as a failure of the voice.
      if (arreter()) return arretee();
      return echec("la voix n'a pas pu dire le texte (" + std::string(e.what()) + ").");
    } catch (const EchecDePiper& e) {
      return echec("la voix n'a pas pu dire le texte (" + std::string(e.what()) + ").");
    } catch (...) {
      // A voice stopped midway throws as it likes: the stop is the answer.
      if (arreter()) return arretee();
      throw;
    }
    if (arreter()) return arretee();

    platform::SortieCapturee melange;
    try {
      melange = platform::executer_avec_delai(
          commande_de_melange(*ffmpeg, voix, duree_de_la_voix, musique.chemin, visee, provisoire),
          DELAI_DU_MELANGE, arreter);
    } catch (...) {
      effacer_le_provisoire(provisoire);
      throw;
    }
    // No exit code means that the process did not finish by itself. The stop test tells the two
    // causes apart: a stop is an ordinary answer, a time-out is thrown. The partial file is
    // removed in both cases.
    if (!melange.code) {
      effacer_le_provisoire(provisoire);
      if (arreter()) return arretee();
      throw std::system_error(std::make_error_code(std::errc::timed_out),
                              "ffmpeg : mélange au-delà de " + std::to_string(DELAI_DU_MELANGE.count()) + " s");
    }
    std::error_code e;
    // A zero exit code is not enough, the file must be there too. The code can be dereferenced
    // since the branch above has handled its absence.
    if (*melange.code != 0 || !fs::exists(provisoire, e)) {
      effacer_le_provisoire(provisoire);
      const std::string erreur = commun::decoder_utf8(melange.erreur);
      return echec("le mélange a échoué (" + std::string(commun::premiers_points(domain::rogne(erreur), 300)) +
                   ").");
    }
  }
  try {
    // std::filesystem::rename replaces an existing file, so this is the moment the earlier audio
    // gives way to the new one.
    fs::rename(provisoire, sortie);
  } catch (...) {
    effacer_le_provisoire(provisoire);
    throw;
  }

  // The finished file is measured instead of repeating the target, which the mix may not hit
  // exactly. An absent measure is reported as "non mesurée".
  const std::optional<double> sonie = sonie_du_fichier(*ffmpeg, sortie);
  const std::optional<double> mesuree = duree_du_fichier(*ffmpeg, sortie);
  // Without a positive measured duration, the voice's length plus the 0.4 s lead serves instead,
  // leaving out the tail.
  const double duree = mesuree && *mesuree > 0 ? *mesuree : duree_de_la_voix + audio::AVANT_S;
  // The duration is shown with a French decimal comma: 5.3 becomes "5,3".
  std::string longueur = domain::fixe(duree, 1);
  std::replace(longueur.begin(), longueur.end(), '.', ',');

  kernel::ResultatOutil resultat;
  resultat.ok = true;
  resultat.mutation = true;
  resultat.contenu = "Audio écrit : " + sortie.string() + " (" + longueur + " s).\nSonie : " +
                     (sonie ? domain::fixe(*sonie, 1) + " LUFS" : std::string("non mesurée")) + " pour " +
                     au_plus_court(visee) + " visés ; crête vraie " + domain::fixe(domain::CRETE_VRAIE, 1) +
                     " dBTP.\nMusique : " + musique.nom + ". " + std::string(domain::CREDIT) + ".";
  return resultat;
}

}  // namespace orvalin::video::adapters
