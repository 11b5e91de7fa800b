// Raw frames streamed to stand-in encoders: order and progress with two
// drawing threads, the encoder's own reason when it dies, a talkative or stuck
// encoder, the stop, and nothing left running afterwards.

#include "video/adapters/encodeur/diffusion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/fin_de_fil.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::video::adapters {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A stand-in encoder: a shell script given the output path as its last argument.
fs::path doublure(const tests::DossierTemporaire& d, const std::string& corps) {
  const auto chemin = d / "encodeur";
  tests::ecrire_fichier(chemin, "#!/bin/sh\nfor a; do sortie=$a; done\n" + corps + "\n");
  ::chmod(chemin.c_str(), 0755);
  return chemin;
}

// Frame i: `taille` bytes that tell its index and each byte's place.
ImageBrute image_numero(int i, std::size_t taille) {
  ImageBrute octets(taille);
  for (std::size_t k = 0; k < taille; ++k) octets[k] = static_cast<std::uint8_t>((i * 31 + k) & 0xff);
  return octets;
}

std::string attendu(int n, std::size_t taille) {
  std::string tout;
  for (int i = 0; i < n; ++i) {
    const auto im = image_numero(i, taille);
    tout.append(im.begin(), im.end());
  }
  return tout;
}

bool disparu(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// What a stream did, as the callbacks saw it.
struct Journal {
  std::mutex verrou;
  std::vector<std::string> evenements;  // guarded by verrou
  pid_t pid = -1;                       // guarded by verrou
  void noter(std::string e) {
    std::lock_guard v(verrou);
    evenements.push_back(std::move(e));
  }
  OptionsDeDiffusion options() {
    OptionsDeDiffusion o;
    o.rattacher = [this](std::shared_ptr<platform::ProcessusEnfant> p) {
      std::lock_guard v(verrou);
      pid = p->pid();
      evenements.push_back("rattacher");
    };
    o.avancer = [this](int i, int n, const std::string& texte) {
      noter(std::to_string(i) + "/" + std::to_string(n) + " " + texte);
    };
    return o;
  }
};

// Frame 0 is held until frame 1 is drawn: the second thread draws ahead, and
// the encoder still gets 0 first. The encoder is bound before any frame is
// drawn, progress comes every `cadence` frames, and it is gone on return.
TEST(DiffusionVersLEncodeur, deux_fils_dessinent_d_avance_et_l_encodeur_recoit_dans_l_ordre) {
  tests::DossierTemporaire d;
  const auto encodeur = doublure(d, "cat > \"$sortie\"");
  constexpr int n = 10;
  constexpr std::size_t taille = 300'000;  // a few frames fill the pipe
  Journal journal;
  auto options = journal.options();
  options.cadence = 3;
  commun::FinDeFil une_dessinee;
  std::atomic<bool> zero_a_attendu{false};
  const auto dessiner = [&](int i) {
    journal.noter("dessin");
    if (i == 0) zero_a_attendu = une_dessinee.attendre(tests::DELAI_DE_BLOCAGE);
    auto im = image_numero(i, taille);
    if (i == 1) une_dessinee.finir();
    return im;
  };
  const auto issue = diffuser({encodeur.string(), (d / "video").string()}, n, dessiner, options);
  EXPECT_TRUE(zero_a_attendu) << "frame 1 was not drawn while frame 0 was";
  EXPECT_EQ(issue.ecrites, n);
  EXPECT_EQ(issue.code, 0);
  EXPECT_FALSE(issue.arretee);
  EXPECT_FALSE(issue.interruption);
  EXPECT_TRUE(tests::lire_fichier(d / "video") == attendu(n, taille)) << "frames lost, cut or out of order";
  std::vector<std::string> avancement;
  for (const auto& e : journal.evenements)
    if (e != "dessin" && e != "rattacher") avancement.push_back(e);
  EXPECT_EQ(journal.evenements.front(), "rattacher");
  EXPECT_EQ(avancement, (std::vector<std::string>{"0/10 image 0 sur 10", "3/10 image 3 sur 10",
                                                  "6/10 image 6 sur 10", "9/10 image 9 sur 10"}));
  EXPECT_TRUE(disparu(journal.pid));
}

// An encoder that dies early: its own exit code and error output come back,
// beside the broken pipe the next write met; one that exits 0 leaves only the
// broken pipe.
TEST(DiffusionVersLEncodeur, un_encodeur_qui_meurt_tot_rend_son_code_et_son_erreur) {
  struct Cas {
    const char* nom;
    std::string corps;
    int code;
    std::string raison;
  };
  const Cas cas[] = {
      {"2 Ko d'erreur puis 1", "head -c 2000 /dev/zero | tr '\\0' x >&2; echo >&2; echo 'codec libx264 introuvable' >&2; exit 1",
       1, "codec libx264 introuvable"},
      {"sort sans rien dire", "exit 3", 3, "ffmpeg a rendu 3"},
      {"sort à 0", "exit 0", 0, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tests::DossierTemporaire d;
    Journal journal;
    const auto issue = diffuser({doublure(d, c.corps).string(), (d / "video").string()}, 20,
                                [](int i) { return image_numero(i, 1 << 20); }, journal.options());
    EXPECT_EQ(issue.code, c.code);
    EXPECT_LT(issue.ecrites, 20);
    EXPECT_EQ(issue.interruption, std::generic_category().message(EPIPE));
    if (c.code != 0) {
      const auto raison = raison_de_l_encodeur(issue.erreur, c.code);
      EXPECT_THAT(raison, EndsWith(c.raison));
      EXPECT_LE(raison.size(), 400u);
    }
    EXPECT_TRUE(disparu(journal.pid));
  }
}

// An encoder that stops reading: with a stop, the blocked write sees it and
// the encoder is asked to end, and killed after its short grace if it does
// not; without
// one, it is given up once it has read nothing for the allowed delay. One
// that fills its error pipe before reading is drained and never blocks.
TEST(DiffusionVersLEncodeur, un_encodeur_qui_ne_lit_plus_n_arrete_pas_le_rendu_pour_toujours) {
  struct Cas {
    const char* nom;
    std::string corps;
    bool arret;
    bool arretee;
    std::optional<std::string> interruption;
    std::optional<int> code;
    int ecrites;
  };
  const Cas cas[] = {
      {"ne lit rien, arrêt : prié de finir", "exec sleep 300", true, true, std::nullopt, 128 + SIGTERM, 0},
      {"ne lit rien, arrêt, sourd à SIGTERM", "trap '' TERM; sleep 300", true, true, std::nullopt, std::nullopt, 0},
      {"ne lit rien, sans arrêt", "exec sleep 300", false, false, "rien lu en 0.3 s", std::nullopt, 0},
      {"remplit son erreur avant de lire", "head -c 300000 /dev/zero | tr '\\0' e >&2; cat > \"$sortie\"", false,
       false, std::nullopt, 0, 8},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tests::DossierTemporaire d;
    Journal journal;
    auto options = journal.options();
    options.sans_progres = 300ms;
    options.attente_apres_arret = 200ms;
    // The stop is asked once the first write has had to wait: never before the
    // first frame, always while it is blocked.
    int regards = 0;
    options.arret = [&] { return c.arret && ++regards > 1; };
    const auto debut = std::chrono::steady_clock::now();
    const auto issue = diffuser({doublure(d, c.corps).string(), (d / "video").string()}, 8,
                                [](int i) { return image_numero(i, 3 << 20); }, options);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
    EXPECT_EQ(issue.arretee, c.arretee);
    EXPECT_EQ(issue.interruption, c.interruption);
    EXPECT_EQ(issue.code, c.code);
    EXPECT_EQ(issue.ecrites, c.ecrites);
    if (c.code == 0) {
      EXPECT_EQ(tests::lire_fichier(d / "video").size(), 8u * (3u << 20));
    }
    EXPECT_TRUE(disparu(journal.pid));
  }
}

// A stop at frame 100 of 300: the encoder gets exactly the frames before it
// and, asked to end, finishes them; a stop while the encoder finishes gives it
// its grace, then it is killed; an encoder that never finishes, unstopped, is
// given up after the final wait.
TEST(DiffusionVersLEncodeur, l_arret_est_lu_avant_chaque_image_et_pendant_la_fin) {
  {
    SCOPED_TRACE("arrêt à l'image 100");
    tests::DossierTemporaire d;
    Journal journal;
    auto options = journal.options();
    options.cadence = 1;
    std::atomic<int> ecrites{0};
    options.avancer = [&](int i, int, const std::string&) { ecrites = i + 1; };
    options.arret = [&] { return ecrites >= 100; };
    // The stand-in says when it ignores the stop signal: sent before, on a
    // loaded machine, it would end the shell before its `trap`.
    const auto pret = d / "video.pret";
    const auto issue = diffuser(
        {doublure(d, "trap '' TERM; : > \"$sortie.pret\"; cat > \"$sortie\"").string(), (d / "video").string()}, 300,
        [&](int i) {
          if (i == 0) {
            EXPECT_TRUE(tests::sonder_jusqu_a([&] { return fs::exists(pret); }));
          }
          return image_numero(i, 48);
        },
        options);
    EXPECT_TRUE(issue.arretee);
    EXPECT_EQ(issue.ecrites, 100);
    EXPECT_EQ(issue.code, 0);
    EXPECT_TRUE(tests::lire_fichier(d / "video") == attendu(100, 48));
  }
  struct Cas {
    const char* nom;
    bool arret;
    bool arretee;
    std::optional<std::string> interruption;
  };
  const Cas cas[] = {
      {"jamais fini, arrêté pendant l'attente", true, true, std::nullopt},
      {"jamais fini, sans arrêt", false, false, "pas fini 0.4 s après la dernière image"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tests::DossierTemporaire d;
    Journal journal;
    auto options = journal.options();
    options.cadence = 1;
    options.attente_finale = 400ms;
    options.attente_apres_arret = 100ms;
    std::atomic<int> ecrites{0};
    options.avancer = [&](int i, int, const std::string&) { ecrites = i + 1; };
    options.arret = [&] { return c.arret && ecrites == 5; };
    const auto issue = diffuser({doublure(d, "trap '' TERM; cat > \"$sortie\"; sleep 300").string(), (d / "video").string()},
                                5, [](int i) { return image_numero(i, 48); }, options);
    EXPECT_EQ(issue.ecrites, 5);
    EXPECT_EQ(issue.arretee, c.arretee);
    EXPECT_EQ(issue.interruption, c.interruption);
    EXPECT_FALSE(issue.code);
    EXPECT_TRUE(disparu(journal.pid));
  }
}

// A frame that cannot be drawn ends the stream with its own error, the
// encoder killed and the drawing threads joined.
TEST(DiffusionVersLEncodeur, une_erreur_de_dessin_remonte_l_encodeur_tue) {
  tests::DossierTemporaire d;
  Journal journal;
  const auto dessiner = [](int i) {
    if (i == 5) throw std::runtime_error("dessin raté");
    return image_numero(i, 64);
  };
  EXPECT_THROW(
      {
        try {
          (void)diffuser({doublure(d, "cat > \"$sortie\"").string(), (d / "video").string()}, 40, dessiner,
                         journal.options());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "dessin raté");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(disparu(journal.pid));
  EXPECT_THROW((void)diffuser({(d / "absent").string()}, 1, dessiner), std::system_error);
}

TEST(DiffusionVersLEncodeur, la_raison_est_la_fin_de_l_erreur_en_utf8) {
  std::string longue, fin_de_la_longue;
  for (int i = 0; i < 300; ++i) longue += "é";
  for (int i = 0; i < 100; ++i) fin_de_la_longue += "é";
  longue += std::string(300, 'x');
  fin_de_la_longue += std::string(300, 'x');
  const std::pair<std::string, std::string> cas[] = {
      {"", "ffmpeg a rendu 1"},
      {" \n\n", "ffmpeg a rendu 1"},
      {"  [mp4] Permission denied\n", "[mp4] Permission denied"},
      {"fichier \xff\xfe abîmé\n", "fichier \xEF\xBF\xBD\xEF\xBF\xBD abîmé"},
      {longue + "\n", fin_de_la_longue},  // 400 characters, not bytes
  };
  for (const auto& [erreur, raison] : cas) EXPECT_EQ(raison_de_l_encodeur(erreur, 1), raison) << erreur;
}

}  // namespace
}  // namespace orvalin::video::adapters
