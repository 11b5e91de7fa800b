// Piper as the voice-over runs it: the user's Piper folder and what must be in
// it, the install message, the WAV files it writes, and a synthesis through a
// stand-in that takes Piper's command line and speaks through espeak-ng:
// said, failed, past its time, cut short, stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/piper_de_doublure.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::platform::Environnement;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;
using namespace orvalin::video;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- WAV files built byte by byte ----

void petit_boutiste(std::string& o, std::uint32_t v, int octets) {
  for (int i = 0; i < octets; ++i) o += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string bloc_wav(const std::string& id, const std::string& corps) {
  std::string b = id;
  petit_boutiste(b, static_cast<std::uint32_t>(corps.size()), 4);
  b += corps;
  if (corps.size() % 2 == 1) b += '\0';
  return b;
}

std::string fmt_wav(int canaux, int frequence, int bits, int format = 1) {
  std::string f;
  const int largeur = (bits + 7) / 8;
  petit_boutiste(f, static_cast<std::uint32_t>(format), 2);
  petit_boutiste(f, static_cast<std::uint32_t>(canaux), 2);
  petit_boutiste(f, static_cast<std::uint32_t>(frequence), 4);
  petit_boutiste(f, static_cast<std::uint32_t>(frequence * canaux * largeur), 4);
  petit_boutiste(f, static_cast<std::uint32_t>(canaux * largeur), 2);
  petit_boutiste(f, static_cast<std::uint32_t>(bits), 2);
  return bloc_wav("fmt ", f);
}

std::string riff(const std::string& blocs) {
  std::string r = "RIFF";
  petit_boutiste(r, static_cast<std::uint32_t>(4 + blocs.size()), 4);
  return r + "WAVE" + blocs;
}

std::string echantillons(std::size_t octets) {
  std::string s(octets, '\0');
  for (std::size_t i = 0; i < octets; ++i) s[i] = static_cast<char>(i * 37 % 251);
  return s;
}

TEST(WavDeLaVoix, la_duree_est_ses_trames_sur_sa_frequence_ses_blocs_parcourus) {
  const std::string liste = bloc_wav("LIST", "INFOISFT" + std::string("\x05\0\0\0Lavf\0", 9));  // odd: padded
  struct Cas {
    const char* nom;
    std::string octets;
    double duree;
    int largeur;
  };
  const std::vector<Cas> cas{
      {"PCM 16 bits mono à 22 050 Hz", riff(fmt_wav(1, 22050, 16) + bloc_wav("data", echantillons(2 * 33075))), 1.5,
       2},
      {"8 bits stéréo à 8 000 Hz", riff(fmt_wav(2, 8000, 8) + bloc_wav("data", echantillons(2 * 4000))), 0.5, 1},
      {"LIST avant fmt et entre fmt et data, de longueur impaire",
       riff(liste + fmt_wav(1, 16000, 16) + liste + bloc_wav("data", echantillons(2 * 8000))), 0.5, 2},
      {"une trame entamée ne compte pas", riff(fmt_wav(2, 1000, 16) + bloc_wav("data", echantillons(4 * 250 + 3))),
       0.25, 2},
      {"data avant fmt", riff(bloc_wav("data", echantillons(2 * 100)) + fmt_wav(1, 100, 16)), 1.0, 2},
      {"sans échantillon", riff(fmt_wav(1, 22050, 16) + bloc_wav("data", "")), 0.0, 2},
  };
  orvalin::tests::DossierTemporaire d;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path chemin = d / "essai.wav";
    ecrire_fichier(chemin, c.octets);
    EXPECT_DOUBLE_EQ(duree_du_wav(chemin), c.duree);
    const Wav lu = lire_wav(chemin);
    EXPECT_EQ(lu.largeur, c.largeur);
    EXPECT_DOUBLE_EQ(lu.duree(), c.duree);
  }
  ecrire_fichier(d / "lu.wav", riff(liste + fmt_wav(1, 100, 16) + bloc_wav("data", echantillons(6))));
  const Wav lu = lire_wav(d / "lu.wav");
  EXPECT_EQ(std::string(lu.donnees.begin(), lu.donnees.end()), echantillons(6));
  EXPECT_EQ(lu.trames(), 3u);
}

TEST(WavDeLaVoix, un_wav_tronque_ou_qui_n_en_est_pas_un_est_refuse_avec_sa_raison) {
  const std::string entier = riff(fmt_wav(1, 22050, 16) + bloc_wav("data", echantillons(2000)));
  struct Cas {
    const char* nom;
    std::string octets;
    std::string raison;
  };
  const std::vector<Cas> cas{
      {"données coupées", entier.substr(0, entier.size() - 100), "fichier tronqué"},
      {"coupé dans l'en-tête d'un bloc", entier.substr(0, 12 + 24 + 3), "fichier tronqué"},
      {"coupé dans fmt", entier.substr(0, 12 + 8 + 10), "fichier tronqué"},
      {"coupé dans RIFF", entier.substr(0, 7), "fichier tronqué"},
      {"pas un RIFF", "ID3\x04" + entier.substr(4), "ce n'est pas un fichier RIFF WAVE"},
      {"flottants", riff(fmt_wav(1, 22050, 32, 3) + bloc_wav("data", echantillons(400))), "format 3 et non PCM"},
      {"sans data", riff(fmt_wav(1, 22050, 16)), "pas de bloc data"},
      {"sans fmt", riff(bloc_wav("data", echantillons(400))), "pas de bloc fmt"},
      {"fréquence nulle", riff(fmt_wav(1, 0, 16) + bloc_wav("data", echantillons(400))),
       "format sans fréquence, canal ou échantillon"},
  };
  orvalin::tests::DossierTemporaire d;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path chemin = d / "refuse.wav";
    ecrire_fichier(chemin, c.octets);
    for (const bool entierement : {false, true}) {
      try {
        entierement ? lire_wav(chemin).duree() : duree_du_wav(chemin);
        ADD_FAILURE() << "lu";
      } catch (const WavIllisible& e) {
        EXPECT_EQ(std::string(e.what()), "WAV illisible : " + chemin.string() + " (" + c.raison + ")");
      }
    }
  }
  EXPECT_THROW(duree_du_wav(d / "absent.wav"), WavIllisible);
}

// ---- The Piper folder ----

TEST(DossierDePiper, local_app_data_sinon_la_racine_locale_puis_orvalin_piper) {
  const std::vector<std::pair<Environnement, fs::path>> cas{
      {{{"LOCALAPPDATA", "/poste/local"}, {"HOME", "/home/a"}}, "/poste/local/Orvalin/piper"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/donnees"}, {"HOME", "/home/a"}}, "/donnees/Orvalin/piper"},
      {{{"HOME", "/home/a"}}, "/home/a/.local/share/Orvalin/piper"},
  };
  for (const auto& [env, attendu] : cas) EXPECT_EQ(dossier_piper(env), attendu);
}

// A Piper folder under a LOCALAPPDATA of the test's own.
struct PosteDePiper {
  orvalin::tests::DossierTemporaire racine;
  Environnement env{{"LOCALAPPDATA", racine.chemin().string()}, {"HOME", racine.chemin().string()}};
  fs::path dossier = racine / "Orvalin" / "piper";
  fs::path exe = dossier / "piper";
  fs::path modele = dossier / "voix" / "fr_FR-mls-medium.onnx";
  fs::path configuration = dossier / "voix" / "fr_FR-mls-medium.onnx.json";
};

TEST(DossierDePiper, piper_se_trouve_quand_le_programme_le_modele_et_sa_configuration_sont_des_fichiers) {
  PosteDePiper poste;
  EXPECT_FALSE(trouver_piper(poste.env).has_value());
  ecrire_fichier(poste.exe, "#!/bin/sh\n");
  EXPECT_FALSE(trouver_piper(poste.env).has_value());
  ecrire_fichier(poste.modele, "onnx");
  EXPECT_FALSE(trouver_piper(poste.env).has_value()) << "a model without its configuration";
  fs::create_directories(poste.configuration);
  EXPECT_FALSE(trouver_piper(poste.env).has_value()) << "a folder is no configuration";
  fs::remove(poste.configuration);
  ecrire_fichier(poste.configuration, "{}");
  EXPECT_EQ(trouver_piper(poste.env), (Piper{poste.exe, poste.modele, 3}));
  // The Windows program's name is not looked for.
  fs::rename(poste.exe, poste.dossier / "piper.exe");
  EXPECT_FALSE(trouver_piper(poste.env).has_value());
}

TEST(DossierDePiper, le_message_d_installation_nomme_l_archive_linux_de_la_version_et_le_dossier) {
  const Environnement env{{"LOCALAPPDATA", "/poste/local"}};
  EXPECT_EQ(INSTALLER_PIPER(env),
            "La voix off a besoin de Piper (programme libre, lancé à part comme ffmpeg) et de la voix fr_FR-mls-medium "
            "(CC BY 4.0). Propose à l'utilisateur de les installer avec run_powershell (l'installation se demande "
            "toujours) dans /poste/local/Orvalin/piper : https://github.com/rhasspy/piper/releases/download/"
            "2023.11.14-2/" +
                std::string(ARCHIVE_DE_PIPER) +
                " (le dossier piper de l'archive), puis voix/fr_FR-mls-medium.onnx et .onnx.json depuis "
                "https://huggingface.co/rhasspy/piper-voices/tree/main/fr/fr_FR/mls/medium/.");
  EXPECT_THAT(std::string(ARCHIVE_DE_PIPER), StartsWith("piper_linux_"));
}

TEST(DossierDePiper, la_ligne_de_commande_de_piper) {
  const Piper piper{"/p/piper", "/p/voix/fr_FR-mls-medium.onnx"};
  EXPECT_EQ(commande_de_piper(piper, "/t/voix-01.wav"),
            (std::vector<std::string>{"/p/piper", "-m", "/p/voix/fr_FR-mls-medium.onnx", "-s", "3", "--length_scale",
                                      "0.8", "-f", "/t/voix-01.wav"}));
}

// ---- A synthesis through the stand-in ----

struct PiperDeDoublure : PosteDePiper {
  Piper piper;
  PiperDeDoublure() {
    orvalin::tests::installer_piper_de_doublure(dossier);
    piper = trouver_piper(env).value();
  }
};

bool disparu_de_la_voix(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(SyntheseParPiper, la_doublure_dit_le_texte_recu_sur_son_entree_et_la_duree_est_celle_du_wav) {
  PiperDeDoublure p;
  const std::string texte = "Isolation des combles à Besançon : 1 250 mètres carrés.";
  const fs::path wav = p.racine / "voix-01.wav";
  const double duree = synthese(p.piper, texte, wav);
  EXPECT_GT(duree, 1.0);
  EXPECT_DOUBLE_EQ(duree, duree_du_wav(wav));
  EXPECT_EQ(lire_fichier(p.dossier / "entree"), texte) << "the text arrives whole, in UTF-8";
  // What follows the program's path, one argument a line.
  const auto commande = commande_de_piper(p.piper, wav);
  std::string arguments;
  for (std::size_t i = 1; i < commande.size(); ++i) arguments += commande[i] + "\n";
  EXPECT_EQ(commande.front(), p.exe.string());
  EXPECT_EQ(lire_fichier(p.dossier / "arguments"), arguments);
}

TEST(SyntheseParPiper, un_echec_un_depassement_ou_un_wav_tronque_remontent) {
  PiperDeDoublure p;
  const fs::path wav = p.racine / "voix.wav";
  try {
    synthese(p.piper, "Ceci échoue.", wav);
    ADD_FAILURE() << "said";
  } catch (const EchecDePiper& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(std::string(e.what()), "Piper a échoué (code 1) : fin");
  }
  const auto debut = std::chrono::steady_clock::now();
  try {
    synthese(p.piper, "Ceci attends.", wav, {.delai = std::chrono::milliseconds(300)});
    ADD_FAILURE() << "said";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::timed_out);
    EXPECT_THAT(e.what(), StartsWith("Piper : pas de fin en 0,3 s"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - debut, orvalin::tests::DELAI_DE_BLOCAGE);
  try {
    synthese(p.piper, "Ceci tronque le fichier.", wav);
    ADD_FAILURE() << "said";
  } catch (const WavIllisible& e) {
    EXPECT_THAT(e.what(), HasSubstr("(fichier tronqué)"));
  }
  // Piper missing from its folder: it cannot start.
  fs::remove(p.exe);
  EXPECT_THROW(synthese(p.piper, "Bonjour.", wav), std::system_error);
}

// The run's stop, raised once the stand-in runs, ends Piper and what it
// started at once, and the synthesis answers as stopped.
TEST(SyntheseParPiper, l_arret_de_la_run_finit_piper_et_son_groupe) {
  PiperDeDoublure p;
  const fs::path attente = p.dossier / "attente";
  int regards = 0;
  const auto debut = std::chrono::steady_clock::now();
  const Synthese dire = synthese_de(p.piper, {.arret = [&] {
                                                ++regards;
                                                return fs::exists(attente);
                                              }});
  EXPECT_THROW(dire("Ceci attends.", p.racine / "voix.wav"), SyntheseArretee);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, orvalin::tests::DELAI_DE_BLOCAGE);
  EXPECT_GT(regards, 0);
  const pid_t dormeur = std::stoi(lire_fichier(p.dossier / "dormeur"));
  EXPECT_TRUE(orvalin::tests::sonder_jusqu_a([&] { return disparu_de_la_voix(dormeur); }));
}

TEST(SyntheseParPiper, la_voix_calee_par_la_doublure_allonge_la_scene_de_sa_ligne) {
  PiperDeDoublure p;
  auto lue = lire_composition(Json{
      {"title", "Chantier"},
      {"voice", "narrator"},
      {"scenes", Json::array({{{"duration", 1},
                               {"layers", Json::array({{{"type", "text"},
                                                        {"text", "Isolation des combles en un jour"},
                                                        {"role", "title"}}})}}})}});
  ASSERT_TRUE(lue.ok());
  const fs::path dossier = p.racine / "orvalin-voix-essai";
  const VoixCalee calee = caler_sur_la_voix(*lue, dossier, synthese_de(p.piper));
  ASSERT_EQ(calee.voix.size(), 1u);
  EXPECT_EQ(calee.voix[0], (PlaceDeVoix{0.3, dossier / "voix-01.wav", "Isolation des combles en un jour."}));
  EXPECT_EQ(lire_fichier(p.dossier / "entree"), "Isolation des combles en un jour.");
  const double ligne = duree_du_wav(dossier / "voix-01.wav");
  EXPECT_DOUBLE_EQ(calee.composition.scenes()[0].duree(), arrondi(domain::AVANT_S + ligne + domain::APRES_S, 3));
}

}  // namespace
