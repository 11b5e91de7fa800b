// The workstation's ffmpeg: its finding (the variable, the PATH, the winget
// installs), its sibling ffprobe, a file's length, one frame of a video, and
// the encoder's command line.

#include "video/adapters/encodeur/encodeur.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/adapters/encodeur/diffusion.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Sets (or removes, for none) environment variables for the life of the object.
class Environnement {
 public:
  // The old value is recorded before the new one is set. Being unset is kept apart from being
  // empty: a variable that was "" comes back as "", and one that was absent is removed again. The
  // change touches the whole process, so no other thread should read the environment meanwhile.
  explicit Environnement(const std::map<std::string, std::optional<std::string>>& valeurs) {
    for (const auto& [nom, valeur] : valeurs) {
      const char* avant = std::getenv(nom.c_str());
      // Copied into a string at once, because the pointer from getenv may no longer hold after the
      // setenv or unsetenv below.
      anciennes_[nom] = avant ? std::optional<std::string>(avant) : std::nullopt;
      if (valeur) {
        ::setenv(nom.c_str(), valeur->c_str(), 1);
      } else {
        ::unsetenv(nom.c_str());
      }
    }
  }
  ~Environnement() {
    for (const auto& [nom, valeur] : anciennes_) {
      if (valeur) {
        ::setenv(nom.c_str(), valeur->c_str(), 1);
      } else {
        ::unsetenv(nom.c_str());
      }
    }
  }

 private:
  // None means the variable did not exist before, so the destructor removes it instead of setting
  // it empty.
  std::map<std::string, std::optional<std::string>> anciennes_;
};

// The mode is set explicitly both ways, so neither the umask nor an earlier file at the same path
// decides whether it can be executed. The path is returned so that a test can use it as the
// expected result.
fs::path fichier(const fs::path& chemin, const std::string& contenu = "#!/bin/sh\n", bool executable = true) {
  tests::ecrire_fichier(chemin, contenu);
  ::chmod(chemin.c_str(), executable ? 0755 : 0644);
  return chemin;
}

// The candidates in order: the variable when it names a file, the PATH (an
// executable only), the winget installs highest first, then winget's link.
TEST(EncodeurDuPoste, trouver_ffmpeg_suit_l_ordre_des_candidats) {
  tests::DossierTemporaire d;
  const auto donne = fichier(d / "donne" / "ffmpeg");
  const auto sur_le_path = fichier(d / "bin" / "ffmpeg");
  // The right name without the execute bit: the PATH search has to pass over it.
  fichier(d / "bin-sans" / "ffmpeg", "#!/bin/sh\n", false);
  const fs::path paquets = d / "local" / "Microsoft" / "WinGet" / "Packages";
  fichier(paquets / "Gyan.FFmpeg_Microsoft.Winget.Source_8wekyb3d8bbwe" / "ffmpeg-6.1-full_build" /
                          "bin" / "ffmpeg.exe");
  const auto v7 = fichier(paquets / "Gyan.FFmpeg_Microsoft.Winget.Source_8wekyb3d8bbwe" / "ffmpeg-7.1-full_build" /
                          "bin" / "ffmpeg.exe");
  // Two decoys with numbers above 7.1. This one has the ffmpeg- folder but sits in another
  // package; the next is in a Gyan.FFmpeg package but its folder lacks the ffmpeg- prefix. Neither
  // may win over v7.
  fichier(paquets / "Autre.Paquet_x" / "ffmpeg-9.0" / "bin" / "ffmpeg.exe");
  fichier(paquets / "Gyan.FFmpeg_y" / "sans-prefixe-8.0" / "bin" / "ffmpeg.exe");
  // Kept under a root of its own with no Packages folder, so the link is the only candidate when
  // LOCALAPPDATA points there.
  const auto lien = fichier(d / "lien" / "Microsoft" / "WinGet" / "Links" / "ffmpeg.exe");
  // An existing but empty folder. As PATH it hides any ffmpeg installed on the machine running the
  // test; as LOCALAPPDATA it stands for a profile without winget.
  const std::string vide = (d / "vide").string();
  fs::create_directories(vide);

  // For the three variables, none removes the variable while "" sets it to an empty value; for
  // trouve, none means no ffmpeg is found.
  struct Cas {
    const char* nom;
    std::optional<std::string> variable, path, local;
    std::optional<fs::path> trouve;
  };
  const Cas cas[] = {
      {"la variable d'abord", donne.string(), (d / "bin").string(), (d / "local").string(), donne},
      {"variable vers rien : le PATH", (d / "absent").string(), vide + ":" + (d / "bin").string(), std::nullopt,
       sur_le_path},
      {"variable vide : le PATH", "", (d / "bin").string(), std::nullopt, sur_le_path},
      {"non exécutable sur le PATH : winget, la plus haute", std::nullopt, (d / "bin-sans").string(),
       (d / "local").string(), v7},
      {"winget sans paquet : le lien", std::nullopt, vide, (d / "lien").string(), lien},
      {"rien", (d / "absent").string(), vide, std::nullopt, std::nullopt},
      {"LOCALAPPDATA sans rien", std::nullopt, vide, vide, std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Built anew in each turn and destroyed at its end, so every case starts from the real
    // environment and not from the previous case's.
    const Environnement env({{"ORVALIN_FFMPEG", c.variable}, {"PATH", c.path}, {"LOCALAPPDATA", c.local}});
    EXPECT_EQ(trouver_ffmpeg(), c.trouve);
  }
}

// Only the ffmpeg part of the name changes and the rest is kept, as in ffmpeg-5 giving ffprobe-5.
// The sibling must exist, but the ffmpeg paths here are never created.
TEST(EncodeurDuPoste, ffprobe_est_le_voisin_au_nom_de_ffmpeg) {
  tests::DossierTemporaire d;
  fichier(d / "ffprobe");
  fichier(d / "win" / "ffprobe.exe");
  fichier(d / "v" / "ffprobe-5");
  const std::pair<fs::path, std::optional<fs::path>> cas[] = {
      {d / "ffmpeg", d / "ffprobe"},
      {d / "win" / "ffmpeg.exe", d / "win" / "ffprobe.exe"},
      {d / "v" / "ffmpeg-5", d / "v" / "ffprobe-5"},
      {d / "seul" / "ffmpeg", std::nullopt},
      {d / "ffprobe", std::nullopt},  // a program not named ffmpeg has no sibling
  };
  for (const auto& [ffmpeg, ffprobe] : cas) EXPECT_EQ(ffprobe_de(ffmpeg), ffprobe) << ffmpeg;
}

// ffprobe is asked for the format's duration as bare CSV; a number, trimmed,
// is the length, anything else none, and without ffprobe none either.
TEST(EncodeurDuPoste, la_duree_d_un_fichier_est_le_nombre_que_rend_ffprobe) {
  tests::DossierTemporaire d;
  const auto ffmpeg = fichier(d / "ffmpeg");
  const auto media = fichier(d / "clip.mp4", "x", false);
  struct Cas {
    std::string sortie;
    std::optional<double> duree;
  };
  // The whole output must be a number once trimmed: "3.2 s" gives none, not 3.2.
  const Cas cas[] = {{"12.345000\n", 12.345}, {"  7\n", 7.0}, {"N/A\n", std::nullopt}, {"", std::nullopt},
                     {"3.2 s", std::nullopt}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.sortie);
    fichier(d / "ffprobe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (d / "arguments").string() + "'\nprintf '" +
                               c.sortie + "'\n");
    EXPECT_EQ(duree_du_fichier(ffmpeg, media), c.duree);
  }
  // Each run overwrites the saved arguments, so this checks the last case's call.
  EXPECT_EQ(tests::lire_fichier(d / "arguments"),
            "-v\nerror\n-show_entries\nformat=duration\n-of\ncsv=p=0\n" + media.string() + "\n");
  fs::remove(d / "ffprobe");
  EXPECT_EQ(duree_du_fichier(ffmpeg, media), std::nullopt);
}

// The command line, silent and with sound and a voice.
TEST(EncodeurDuPoste, la_commande_d_encodage_dans_l_ordre) {
  // Raw frames carry no header, so the format, size and rate must come before the -i they
  // describe; "-" reads them from standard input.
  const std::vector<std::string> tete{"/usr/bin/ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                      "-s", "1280x720", "-r", "30", "-i", "-"};
  // Ends on "-t", so each case must append the length first and then the output path.
  std::vector<std::string> queue{"-vf", std::string(CONVERSION_BT709)};
  for (const auto e : ETIQUETTES_BT709) queue.emplace_back(e);
  for (const auto* a : {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-movflags", "+faststart", "-t"})
    queue.emplace_back(a);

  auto muette = tete;
  muette.insert(muette.end(), queue.begin(), queue.end());
  muette.insert(muette.end(), {"10.000", "/v/film.mp4"});
  EXPECT_EQ(commande_d_encodage("/usr/bin/ffmpeg", 1280, 720, 30, std::nullopt, false, 10.0, "/v/film.mp4"), muette);

  // The frames on standard input are input 0, which makes the music input 1, hence [1:a].
  const domain::EntreesEtFiltre son{{"-i", "/m.ogg"}, "[1:a]anull[son]"};
  auto sonore = tete;
  sonore.insert(sonore.end(), {"-i", "/m.ogg", "-filter_complex", "[1:a]anull[son]", "-map", "0:v", "-map", "[son]",
                               "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-metadata",
                               "comment=" + std::string(domain::CREDIT)});
  sonore.insert(sonore.end(), queue.begin(), queue.end());
  // The length is rounded to three decimals: 12.3466 becomes 12.347.
  sonore.insert(sonore.end(), {"12.347", "/v/film.mp4"});
  EXPECT_EQ(commande_d_encodage("/usr/bin/ffmpeg", 1280, 720, 30, son, true, 12.3466, "/v/film.mp4"), sonore);
}

// One frame of a real video through the workstation's ffmpeg: the colour at
// an instant, nothing past the end or from a file that is no video.
TEST(EncodeurDuPoste, image_d_une_video_par_ffmpeg) {
  const auto ffmpeg = trouver_ffmpeg();
  ASSERT_TRUE(ffmpeg) << "ffmpeg is part of the workstation's setup";
  tests::DossierTemporaire d;
  const auto video = d / "rouge-puis-bleu.mp4";
  // One second of red then one of blue at 10 frames a second, so 0.5 and 1.5 each fall well inside
  // one colour.
  const auto fait = platform::executer_avec_delai(
      {ffmpeg->string(), "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=1", "-f", "lavfi", "-i",
       "color=c=blue:s=64x36:r=10:d=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-pix_fmt",
       "yuv420p", video.string()},
      std::chrono::seconds(60));
  ASSERT_EQ(fait.code, 0) << fait.erreur;
  const auto rouge = image_d_une_video(*ffmpeg, video, 0.5);
  const auto bleu = image_d_une_video(*ffmpeg, video, 1.5);
  ASSERT_TRUE(rouge && bleu);
  EXPECT_EQ(rouge->largeur, 64);
  EXPECT_EQ(rouge->hauteur, 36);
  EXPECT_EQ(rouge->canaux, 3);
  // The centre pixel of the 64x36 frame, three bytes per pixel. The bounds are loose because the
  // yuv420p encoding does not give back exact colours.
  const auto* p = rouge->ligne(18) + 3 * 32;
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[2], 60);
  const auto* q = bleu->ligne(18) + 3 * 32;
  EXPECT_GT(q[2], 200);
  EXPECT_LT(q[0], 60);
  EXPECT_EQ(image_d_une_video(*ffmpeg, video, 5.0), std::nullopt);
  EXPECT_EQ(image_d_une_video(*ffmpeg, fichier(d / "texte.mp4", "pas une vidéo", false), 0.0), std::nullopt);
  const auto duree = duree_du_fichier(*ffmpeg, video);
  ASSERT_TRUE(duree);
  // The tolerance is half a frame, a frame lasting 0.1 s.
  EXPECT_NEAR(*duree, 2.0, 0.05);
  // A program that cannot be started throws, whereas an unreadable video only gives none.
  EXPECT_THROW((void)image_d_une_video(d / "absent", video, 0.0), std::system_error);
}

}  // namespace
}  // namespace orvalin::video::adapters
