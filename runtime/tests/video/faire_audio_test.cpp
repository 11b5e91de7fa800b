// `make_audio`: its arguments and targets, the mix command it hands ffmpeg,
// its refusals in order, and real mixes through the workstation's ffmpeg
// (MP3 and WAV, with and without music, at each destination's loudness); a
// failed mix and a stopped one leave the earlier file whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/processus.hpp"
#include "support/attente.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;
namespace kernel = orvalin::kernel;
namespace soutien = orvalin::soutien;
namespace video = orvalin::video;
using Synthese = video::FaireAudio::Synthese;

// Both the voice chain and the music chain open with this filter, so delay, compression and mixing
// work on one rate and one layout whatever the inputs were: the test voice, for one, is mono at
// 22,050 Hz.
const std::string STEREO = "aformat=sample_rates=48000:channel_layouts=stereo";
// loudnorm can put out 192 kHz audio, so aresample has to come after it to bring the mix back to
// 48 kHz. The label [son] is the one that -map picks up in the expected commands.
const std::string FIN_A_16 = "loudnorm=I=-16.0:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[son]";

// A synthesis that writes nothing ffmpeg must read: the stand-ins of ffmpeg
// read no input.
Synthese voix_muette(std::vector<std::string>* dits = nullptr) {
  // The closure keeps the raw pointer, so the vector must outlive the synthesis. Texts are
  // recorded in call order, and an empty vector at the end of a test means that the voice was
  // never asked to speak.
  return [dits](const std::string& texte, const fs::path& wav) {
    if (dits) dits->push_back(texte);
    ecrire_fichier(wav, "RIFF");
    // The length is claimed, not measured: the file holds four letters, and the mix is planned on
    // these 2 seconds.
    return 2.0;
  };
}

// A synthesis of `secondes` of a 220 Hz tone, mono at 22,050 Hz as the
// workstation's voice writes it, through the workstation's ffmpeg.
Synthese voix_de_sinus(const fs::path& ffmpeg, double secondes, std::vector<std::string>* dits = nullptr) {
  // The path and the duration are captured by value because the closure outlives this call; `dits`
  // stays a pointer to the test's own list.
  return [ffmpeg, secondes, dits](const std::string& texte, const fs::path& wav) {
    if (dits) dits->push_back(texte);
    const auto r = orvalin::platform::executer_avec_delai(
        {ffmpeg.string(), "-v", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=220:sample_rate=22050:duration=" + std::to_string(secondes), "-ac", "1", wav.string()},
        std::chrono::seconds(60));
    // A lambda that must return a double cannot use gtest's ASSERT macros, so a failed setup is
    // reported by throwing, with ffmpeg's own message attached.
    if (r.code != 0) throw std::runtime_error("ffmpeg n'a pas écrit la voix : " + r.erreur);
    return secondes;
  };
}

// The default context is built anew for each call, so a stop raised in one context cannot leak
// into a later call. A test that needs to raise the stop passes its own.
kernel::ResultatOutil faire(video::FaireAudio& outil, const Json& arguments,
                            const kernel::ContexteOutil& contexte = soutien::contexte_d_outil("c", "r")) {
  return outil.executer(arguments, contexte);
}

// A stand-in for ffmpeg: a shell script run in its place.
fs::path ffmpeg_de_remplacement(const DossierTemporaire& d, const std::string& corps) {
  const fs::path script = d / "ffmpeg";
  ecrire_fichier(script, "#!/bin/sh\n" + corps);
  // A freshly written file is normally not executable; without this permission the script could
  // not be started in ffmpeg's place.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string sonde_audio(const fs::path& ffmpeg, const fs::path& fichier) {
  // ffprobe is expected in the same folder as ffmpeg, so both come from one installation. The exit
  // code is not looked at: a failed probe shows up as text that differs from the expected
  // "mp3,48000,2".
  const fs::path ffprobe = ffmpeg.parent_path() / "ffprobe";
  const auto r = orvalin::platform::executer_avec_delai(
      {ffprobe.string(), "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
       fichier.string()},
      std::chrono::seconds(60));
  std::string texte = r.sortie;
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
  return texte;
}

// The hidden names ffmpeg writes to beside the output, left behind.
std::vector<std::string> provisoires_restes(const fs::path& dossier) {
  std::vector<std::string> restes;
  // directory_iterator throws if the folder does not exist, so callers must pass one that the test
  // or the mix has already created.
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().filename().string().find(".en-cours-") != std::string::npos)
      restes.push_back(e.path().filename().string());
  return restes;
}

TEST(FaireAudioCommande, sans_musique_la_voix_est_completee_de_silence_et_finit_en_stereo) {
  // The length adds 0.4 s of lead-in, the voice and 0.3 s of tail: 0.4 + 4.6 + 0.3 = 5.3. The
  // upper-case extension checks that the codec choice ignores case.
  const auto commande = video::commande_de_melange("/usr/bin/ffmpeg", "/t/voix.wav", 4.6, std::nullopt, -16.0,
                                                   "/sortie/annonce.WAV");
  const std::vector<std::string> attendue = {
      "/usr/bin/ffmpeg", "-y", "-v", "error", "-i", "/t/voix.wav", "-filter_complex",
      "[0:a]" + STEREO + ",adelay=400:all=1,apad,atrim=0:5.3," + FIN_A_16, "-map", "[son]", "-c:a", "pcm_s16le",
      "/sortie/annonce.WAV"};
  EXPECT_EQ(commande, attendue);
}

TEST(FaireAudioCommande, avec_musique_elle_boucle_baisse_sous_la_voix_et_dure_jusqu_a_la_traine) {
  // With music the tail grows to 1.2 s: 0.4 + 3.712 + 1.2 = 5.312. The closing fade lasts 1 s and
  // so starts at 5.312 - 1.0 = 4.312.
  const auto commande = video::commande_de_melange("ffmpeg", "/t/voix.wav", 3.712, fs::path("/m/fond.ogg"), -14.0,
                                                   "/sortie/a.Mp3");
  // A filter label can be consumed once, so asplit makes two copies of the voice: [v] is heard and
  // [vc] drives the compressor that lowers the music. amix takes its length from its first input,
  // the trimmed music, because the padded voice never ends; normalize=0 stops it from scaling both
  // inputs down.
  const std::string graphe =
      "[0:a]" + STEREO + ",adelay=400:all=1,apad,asplit=2[v][vc];" + "[1:a]" + STEREO +
      ",atrim=0:5.312,afade=t=in:st=0:d=0.4,afade=t=out:st=4.312:d=1.0,volume=-8.0dB[m];" +
      "[m][vc]sidechaincompress=threshold=0.03:ratio=8:attack=20:release=300[md];" +
      "[md][v]amix=inputs=2:normalize=0:duration=first,atrim=0:5.312," +
      "loudnorm=I=-14.0:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[son]";
  // -stream_loop is an input option and must stand before the -i it applies to, here the music's.
  // The loop is endless, and the atrim in the graph ends it.
  const std::vector<std::string> attendue = {"ffmpeg", "-y", "-v", "error", "-i", "/t/voix.wav", "-stream_loop",
                                             "-1", "-i", "/m/fond.ogg", "-filter_complex", graphe, "-map", "[son]",
                                             "-c:a", "libmp3lame", "-q:a", "2", "/sortie/a.Mp3"};
  EXPECT_EQ(commande, attendue);
  // Shorter than the fade: it starts at 0.
  const auto courte = video::commande_de_melange("ffmpeg", "/v.wav", 0.1234, fs::path("/m.ogg"), -16.0, "/a.wav");
  // Element 11 is the graph when there is music. 0.1234 + 1.6 = 1.7234 is written to three
  // decimals as 1.723, and the fade starts one second earlier, at 0.723.
  EXPECT_NE(courte[11].find(",atrim=0:1.723,afade=t=in:st=0:d=0.4,afade=t=out:st=0.723:d=1.0,"), std::string::npos)
      << courte[11];
  const auto tres_courte = video::commande_de_melange("ffmpeg", "/v.wav", 0.0, std::nullopt, -16.0, "/a.wav");
  // Without music the four loop and music arguments are gone, so the graph is element 7. A voice
  // of zero length still leaves 0.4 + 0.3 = 0.7 s of sound.
  EXPECT_NE(tres_courte[7].find(",apad,atrim=0:0.7,"), std::string::npos) << tres_courte[7];
}

TEST(FaireAudioArguments, le_modele_strict_et_les_cibles) {
  video::FaireAudio outil(voix_muette());
  EXPECT_EQ(outil.spec().nom, "make_audio");
  EXPECT_EQ(outil.spec().effet, kernel::Effet::ECRITURE);
  // The boolean is the expected verdict. The limit counts characters, not bytes: "é" followed by
  // 2,999 letters is 3,001 bytes in UTF-8 but 3,000 characters, and passes. An unknown key such as
  // "voice" is refused, not ignored.
  const std::vector<std::pair<Json, bool>> cas = {
      {Json{{"path", "/a.mp3"}, {"text", "Bonjour"}}, true},
      {Json{{"path", "/a.mp3"}, {"text", std::string(3000, 'a')}, {"music", "calm"}, {"destination", "social"}},
       true},
      {Json{{"path", "/a.mp3"}, {"text", "é" + std::string(2999, 'a')}}, true},
      {Json{{"path", "/a.mp3"}, {"text", std::string(3001, 'a')}}, false},
      {Json{{"path", "/a.mp3"}, {"text", ""}}, false},
      {Json{{"text", "Bonjour"}}, false},
      {Json{{"path", "/a.mp3"}, {"text", "Bonjour"}, {"destination", "radio"}}, false},
      {Json{{"path", "/a.mp3"}, {"text", "Bonjour"}, {"voice", "narrator"}}, false},
      {Json{{"path", "/a.mp3"}, {"text", 12}}, false},
  };
  for (const auto& [arguments, valide] : cas)
    EXPECT_EQ(!outil.valider(arguments).has_value(), valide) << arguments.dump();

  const auto cibles_de = [&outil](const std::string& musique) {
    return outil.cibles(Json{{"path", "/sortie/a.mp3"}, {"text", "Bonjour"}, {"music", musique}});
  };
  // None of these values is a path, so the output is the sole target. " Calm " shows that spaces
  // and case are ignored before a bank name is recognised; otherwise it would appear as a file to
  // read.
  for (const std::string musique : {"", "none", "calm", "lively", " Calm "}) {
    const auto cibles = cibles_de(musique);
    ASSERT_EQ(cibles.size(), 1u) << musique;
    EXPECT_EQ(cibles[0].chemin, "/sortie/a.mp3");
    EXPECT_EQ(cibles[0].niveau, kernel::Niveau::ECRITURE);
  }
  // Any path given as music adds a read target after the write target. The targets come from the
  // arguments alone: nothing here creates this file.
  const auto avec_fichier = cibles_de("/musiques/fond.mp3");
  ASSERT_EQ(avec_fichier.size(), 2u);
  EXPECT_EQ(avec_fichier[1].chemin, "/musiques/fond.mp3");
  EXPECT_EQ(avec_fichier[1].niveau, kernel::Niveau::LECTURE);
}

// Points the runtime's data, and so the sound bank, at another folder.
class DonneesAilleurs {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid afterwards.
  explicit DonneesAilleurs(const fs::path& dossier) {
    if (const char* v = std::getenv("ORVALIN_DONNEES")) avant_ = v;
    ::setenv("ORVALIN_DONNEES", dossier.c_str(), 1);
  }
  // A variable that was absent is removed again, since an empty value is not the same as none.
  // Running in the destructor restores the environment even when a test leaves early.
  ~DonneesAilleurs() {
    if (avant_) ::setenv("ORVALIN_DONNEES", avant_->c_str(), 1);
    else ::unsetenv("ORVALIN_DONNEES");
  }

 private:
  std::optional<std::string> avant_;
};

// Most cases carry later faults as well, so the message shows which check comes first. The "ogg"
// case also lacks its music, a voice and ffmpeg, yet the extension is what gets reported. The
// order is extension, music, Piper, ffmpeg.
TEST(FaireAudioRefus, chaque_refus_dans_son_ordre_sans_rien_ecrire) {
  DossierTemporaire d;
  std::vector<std::string> dits;
  const auto sans_ffmpeg = [] { return std::optional<fs::path>(); };
  const auto ffmpeg_present = [] { return std::optional<fs::path>("/usr/bin/ffmpeg"); };
  const auto sans_piper = [](std::function<bool()>) { return std::optional<Synthese>(); };
  struct Cas {
    std::string nom;
    Json arguments;
    bool avec_synthese;
    bool avec_ffmpeg;
    std::string attendu;
  };
  // The folder "sous" is deliberately not created: if it exists at the end, a refused call has
  // touched the disk.
  const std::string sortie = (d / "sous" / "a.mp3").string();
  const std::vector<Cas> cas = {
      {"ogg", Json{{"path", (d / "a.ogg").string()}, {"text", "Bonjour"}, {"music", "/absente.mp3"}}, false, false,
       "make_audio : le chemin doit finir par .mp3 ou .wav."},
      {"sans extension", Json{{"path", (d / "a").string()}, {"text", "Bonjour"}}, true, true,
       "make_audio : le chemin doit finir par .mp3 ou .wav."},
      {"musique absente", Json{{"path", sortie}, {"text", "Bonjour"}, {"music", "/absente.mp3"}}, false, false,
       "make_audio : musique introuvable : /absente.mp3."},
      {"banque absente", Json{{"path", sortie}, {"text", "Bonjour"}, {"music", "calm"}}, false, false,
       "make_audio : musique introuvable : " + (d / "vide" / "sons" / "musique_calme.ogg").string() + "."},
      {"sans piper", Json{{"path", sortie}, {"text", "Bonjour"}}, false, false,
       "make_audio : " + video::INSTALLER_PIPER()},
      {"sans ffmpeg", Json{{"path", sortie}, {"text", "Bonjour"}, {"music", "none"}}, true, false,
       "make_audio : " + std::string(video::INSTALLER_FFMPEG)},
  };
  fs::create_directories(d / "vide" / "sons");
  // The bank folder exists but is empty, so "calm" resolves to a path that the refusal can name.
  // Declared after `d`, this guard restores the variable before the folder is deleted.
  const DonneesAilleurs donnees(d / "vide");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A given synthesis means that Piper is not looked up; with nullopt the tool falls back on
    // `sans_piper`, which finds nothing.
    video::FaireAudio outil(c.avec_synthese ? std::optional(voix_muette(&dits)) : std::nullopt, sans_piper,
                            c.avec_ffmpeg ? video::FaireAudio::TrouverFfmpeg(ffmpeg_present)
                                          : video::FaireAudio::TrouverFfmpeg(sans_ffmpeg));
    const auto r = faire(outil, c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, c.attendu);
  }
  // In the case without ffmpeg a voice is available, so this also shows that ffmpeg is looked for
  // before any text is spoken.
  EXPECT_TRUE(dits.empty());
  EXPECT_FALSE(fs::exists(d / "sous"));
  EXPECT_NE(video::INSTALLER_FFMPEG.find("`sudo apt install ffmpeg`"), std::string_view::npos);
}

TEST(FaireAudioRefus, une_voix_en_echec_se_dit_et_l_appel_arrete_avant_la_voix_ne_dit_rien) {
  DossierTemporaire d;
  const auto ffmpeg = ffmpeg_de_remplacement(d, "exit 0\n");
  // system_error appends the text of its error code to the message, which is why the expected
  // answer ends in "piper : code 1: Input/output error".
  const auto en_echec = [](const std::string&, const fs::path&) -> double {
    throw std::system_error(std::make_error_code(std::errc::io_error), "piper : code 1");
  };
  video::FaireAudio outil(Synthese(en_echec), {}, [ffmpeg] { return std::optional(ffmpeg); });
  const auto r = faire(outil, Json{{"path", (d / "a.wav").string()}, {"text", "Bonjour"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "make_audio : la voix n'a pas pu dire le texte (piper : code 1: Input/output error).");

  const auto piper_en_echec = [](const std::string&, const fs::path&) -> double {
    // The message ends in a line break, which must not reach the one-line answer.
    throw video::EchecDePiper(1, "modèle illisible\n");
  };
  video::FaireAudio avec_piper(Synthese(piper_en_echec), {}, [ffmpeg] { return std::optional(ffmpeg); });
  EXPECT_EQ(faire(avec_piper, Json{{"path", (d / "a.wav").string()}, {"text", "Bonjour"}}).contenu,
            "make_audio : la voix n'a pas pu dire le texte (Piper a échoué (code 1) : modèle illisible).");

  std::vector<std::string> dits;
  video::FaireAudio muette(voix_muette(&dits), {}, [ffmpeg] { return std::optional(ffmpeg); });
  auto contexte = soutien::contexte_d_outil("c", "r");
  // The stop is raised before the call, so the tool must notice it ahead of the synthesis; the
  // empty `dits` below confirms that.
  contexte.arret.lever();
  const auto arretee = faire(muette, Json{{"path", (d / "a.wav").string()}, {"text", "Bonjour"}}, contexte);
  EXPECT_FALSE(arretee.ok);
  EXPECT_EQ(arretee.contenu, "make_audio : arrêté à la demande de l'utilisateur.");
  EXPECT_TRUE(dits.empty());

  // The workstation's voice is handed the call's stop, and a voice stopped
  // midway answers as a stopped call, whatever it throws.
  auto pendant = soutien::contexte_d_outil("c", "r");
  video::FaireAudio du_poste(
      std::nullopt,
      [&pendant](std::function<bool()> arreter) {
        // The voice raises the stop itself, which places it midway through speaking without a
        // second thread or a delay. `arreter` was handed over before that moment, so it must read
        // the live state of the context, not a copy taken earlier.
        return std::optional<Synthese>([&pendant, arreter](const std::string&, const fs::path&) -> double {
          pendant.arret.lever();
          if (arreter()) throw std::runtime_error("voix arrêtée");
          return 1.0;
        });
      },
      [ffmpeg] { return std::optional(ffmpeg); });
  const auto coupee = faire(du_poste, Json{{"path", (d / "b.wav").string()}, {"text", "Bonjour"}}, pendant);
  EXPECT_FALSE(coupee.ok);
  EXPECT_EQ(coupee.contenu, "make_audio : arrêté à la demande de l'utilisateur.");
  EXPECT_FALSE(fs::exists(d / "b.wav"));
}

TEST(FaireAudioRefus, sans_voix_donnee_piper_est_cherche_dans_le_dossier_de_l_utilisateur) {
  DossierTemporaire d;
  const char* avant = std::getenv("LOCALAPPDATA");
  // The value is copied now because the setenv that follows may invalidate the pointer `avant`.
  const std::optional<std::string> garde = avant ? std::optional<std::string>(avant) : std::nullopt;
  ::setenv("LOCALAPPDATA", (d / "local").c_str(), 1);
  // The folder exists but holds no voice, so a Piper installed on the workstation cannot change
  // the result.
  fs::create_directories(d / "local" / "Orvalin" / "piper");
  const auto ffmpeg = ffmpeg_de_remplacement(d, "exit 0\n");
  video::FaireAudio outil(std::nullopt, {}, [ffmpeg] { return std::optional(ffmpeg); });
  const auto r = faire(outil, Json{{"path", (d / "a.wav").string()}, {"text", "Bonjour"}});
  // The instruction names the folder derived from LOCALAPPDATA, so it has to be built before the
  // variable is restored.
  const std::string attendu = "make_audio : " + video::INSTALLER_PIPER();
  if (garde) ::setenv("LOCALAPPDATA", garde->c_str(), 1);
  else ::unsetenv("LOCALAPPDATA");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, attendu);
  EXPECT_NE(attendu.find((d / "local" / "Orvalin" / "piper").string()), std::string::npos) << attendu;
}

TEST(FaireAudioEchec, un_melange_en_echec_laisse_le_fichier_d_avant_entier) {
  DossierTemporaire d;
  // The stand-in writes half a file where it is told to, then fails.
  const auto ffmpeg = ffmpeg_de_remplacement(
      d, "for a; do sortie=\"$a\"; done\nprintf 'moitie' > \"$sortie\"\necho '  Conversion failed!  ' >&2\nexit 1\n");
  ecrire_fichier(d / "sortie" / "annonce.mp3", "le fichier d'avant");
  video::FaireAudio outil(voix_muette(), {}, [ffmpeg] { return std::optional(ffmpeg); });
  const auto r = faire(outil, Json{{"path", (d / "sortie" / "annonce.mp3").string()}, {"text", "Bonjour"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "make_audio : le mélange a échoué (Conversion failed!).");
  EXPECT_EQ(lire_fichier(d / "sortie" / "annonce.mp3"), "le fichier d'avant");
  EXPECT_TRUE(provisoires_restes(d / "sortie").empty());
}

TEST(FaireAudioEchec, un_arret_pendant_le_melange_le_finit_et_garde_le_fichier_d_avant) {
  DossierTemporaire d;
  // This marker tells the second thread that the mix is running. Raising the stop sooner could end
  // the call before the mix and miss the case under test.
  const fs::path commence = d / "commence";
  // The stand-in marks that the mix started, then never ends by itself.
  const auto ffmpeg = ffmpeg_de_remplacement(d, "touch '" + commence.string() + "'\nexec tail -f /dev/null\n");
  ecrire_fichier(d / "sortie" / "annonce.wav", "le fichier d'avant");
  video::FaireAudio outil(voix_muette(), {}, [ffmpeg] { return std::optional(ffmpeg); });
  auto contexte = soutien::contexte_d_outil("c", "r");
  std::chrono::steady_clock::time_point leve;
  bool atteint = false;
  std::thread arreteur([&] {
    atteint = orvalin::tests::sonder_jusqu_a([&] { return fs::exists(commence); });
    // The time is taken just before the stop is raised, so the measured delay covers the whole
    // reaction.
    leve = std::chrono::steady_clock::now();
    contexte.arret.lever();
  });
  const auto r = faire(outil, Json{{"path", (d / "sortie" / "annonce.wav").string()}, {"text", "Bonjour"}}, contexte);
  const auto retour = std::chrono::steady_clock::now();
  // The join comes before any ASSERT: leaving the test with a joinable thread would terminate the
  // program. It also makes `leve` and `atteint`, written by that thread, readable here without a
  // lock.
  arreteur.join();
  ASSERT_TRUE(atteint) << "le mélange n'a jamais commencé";
  EXPECT_LT(retour - leve, orvalin::tests::DELAI_DE_BLOCAGE) << "le mélange arrêté n'a pas rendu la main";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "make_audio : arrêté à la demande de l'utilisateur.");
  EXPECT_EQ(lire_fichier(d / "sortie" / "annonce.wav"), "le fichier d'avant");
  EXPECT_TRUE(provisoires_restes(d / "sortie").empty());
}

TEST(FaireAudioReel, mp3_et_wav_a_la_sonie_de_leur_destination_avec_et_sans_musique) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg absent du poste : ignoré";
  DossierTemporaire d;
  // The user's own music: a louder tone an octave up.
  const fs::path fond = d / "musiques" / "fond.mp3";
  fs::create_directories(fond.parent_path());
  // The music lasts 2 s while the mixes that use it last 5.6 s, so it has to loop to fill them.
  ASSERT_EQ(orvalin::platform::executer_avec_delai({ffmpeg->string(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "sine=frequency=440:duration=2", fond.string()},
                                                   std::chrono::seconds(60))
                .code,
            0);
  struct Cas {
    std::string fichier;
    std::string destination;
    std::string musique;
    double visee;
    double longueur;  // 0.4 + 4 s of voice + the tail
    std::string sonde;
    std::string nom_de_la_musique;
    // Being last with a default lets the other rows leave it out.
    double voix = 4.0;  // seconds said
  };
  // Without music the length is 0.4 + 4 + 0.3 = 4.7 s, with music 0.4 + 4 + 1.2 = 5.6 s, and the
  // short voice gives 0.4 + 1.5 + 0.3 = 2.2 s. The name reported is "aucune", the bank name as
  // typed, or the file name of the user's music.
  const std::vector<Cas> cas = {
      {"web.mp3", "web", "none", -16, 4.7, "mp3,48000,2", "aucune"},
      // A WAV without music: the graph's closing aformat names its layout.
      {"reseaux.WAV", "social", "", -14, 4.7, "pcm_s16le,48000,2", "aucune"},
      {"salon.wav", "presentation", "calm", -16, 5.6, "pcm_s16le,48000,2", "calm"},
      {"reseaux.mp3", "social", "Lively", -14, 5.6, "mp3,48000,2", "Lively"},
      {"propre.wav", "web", fond.string(), -16, 5.6, "pcm_s16le,48000,2", "fond.mp3"},
      // Under the 3 s that loudnorm needs: normalised all the same, at its own length.
      {"court.wav", "social", "none", -14, 2.2, "pcm_s16le,48000,2", "aucune", 1.5},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier);
    std::vector<std::string> dits;
    video::FaireAudio outil(voix_de_sinus(*ffmpeg, c.voix, &dits));
    const fs::path sortie = d / "sortie" / c.fichier;
    // Spaces at the ends are dropped and each run of blanks, tabs or line breaks becomes one space
    // before the voice receives the text.
    const auto r = faire(outil, Json{{"path", sortie.string()},
                                     {"text", "  Bonjour,\n\tvoici   nos\r\nchantiers.  "},
                                     {"music", c.musique},
                                     {"destination", c.destination}});
    ASSERT_TRUE(r.ok) << r.contenu;
    EXPECT_EQ(r.mutation, true);
    EXPECT_EQ(dits, std::vector<std::string>{"Bonjour, voici nos chantiers."});
    EXPECT_EQ(sonde_audio(*ffmpeg, sortie), c.sonde);
    const auto duree = video::adapters::duree_du_fichier(*ffmpeg, sortie);
    ASSERT_TRUE(duree);
    // An MP3's frames round its end up.
    EXPECT_NEAR(*duree, c.longueur, 0.1);
    const auto sonie = video::adapters::sonie_du_fichier(*ffmpeg, sortie);
    ASSERT_TRUE(sonie);
    // The targets are 2 LU apart, so this tolerance still tells a mix made for one destination
    // from one that landed on the other's level.
    EXPECT_NEAR(*sonie, c.visee, 1.0);

    // The expected report is built from the values measured on the file, not from those aimed at.
    // The duration takes a decimal comma, while the loudness keeps its point.
    std::string longueur = video::domain::fixe(*duree, 1);
    std::replace(longueur.begin(), longueur.end(), '.', ',');
    const std::string attendu =
        "Audio écrit : " + sortie.string() + " (" + longueur + " s).\nSonie : " + video::domain::fixe(*sonie, 1) +
        " LUFS pour " + (c.visee == -14 ? "-14" : "-16") + " visés ; crête vraie -1.5 dBTP.\nMusique : " +
        c.nom_de_la_musique + ". Voix : Piper fr_FR-mls-medium (Multilingual LibriSpeech, CC BY 4.0).";
    EXPECT_EQ(r.contenu, attendu);
    EXPECT_TRUE(provisoires_restes(sortie.parent_path()).empty());
  }
}

}  // namespace
