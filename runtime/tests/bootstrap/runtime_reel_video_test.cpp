// The real orvalin-runtime's video and audio tools, offered to the video maker
// whose card lists them, on the scripted model of the fake hub: spoken audio
// mixed to its destination's loudness, by a stand-in of Piper speaking
// through espeak-ng in the user's Piper folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/piper_de_doublure.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"
#include "video/video.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
namespace lignes = soutien::lignes_hub;
using tests::commande;
using tests::fin_de_run;

class VideoDuRuntime : public ::testing::Test {
 protected:
  VideoDuRuntime() {
    authentification_.ajouter_compte(
        {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
    env_ = tests::environnement_de_maison(maison_.chemin());
    env_["ORVALIN_BASE_AUTH"] = authentification_.base();
    env_["ORVALIN_BASE_HUB"] = hub_.adresse();
    // A team whose only member is the video maker, whose card lists the video tools.
    tests::ecrire_fichier(maison_.chemin() / ".config/Orvalin/equipe.json",
                          R"({"version": 1, "members": [{"id": "agt-video", "template": "motion-designer", )"
                          R"("name": "Vidéaste"}]})");
    hub_.repondre_selon([](const Json&) {
      return std::vector<std::string>{lignes::texte("C'est fait."), lignes::decision("C'est fait.")};
    });
  }

  // The user's Piper folder, as the runtime's environment names it.
  fs::path dossier_de_piper() const { return video::dossier_piper(env_); }

  void connecter(tests::RuntimeEnfant& runtime) {
    ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
    runtime.envoyer(commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
    const auto compte = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; });
    ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();
  }

  // The model calls `outil` once with `arguments`, then concludes; every
  // approval asked is given once. The tool's result event once the run ended.
  Json jouer(tests::RuntimeEnfant& runtime, const std::string& id, const std::string& outil, const Json& arguments,
             const std::string& conversation, const std::string& message) {
    const Json appel = Json::array({{{"id", id}, {"name", outil}, {"arguments", arguments.dump()}}});
    hub_.diffuser({lignes::texte("Je m'en occupe."), lignes::decision("Je m'en occupe.", appel, "tool_calls")});
    runtime.envoyer(commande("send_message", "m" + id,
                             {{"conversation_id", conversation}, {"agent_id", "agt-video"}, {"text", message}}));
    const auto resultat = runtime.attendre([&](const Json& l) {
      if (l.value("type", "") == "confirmation_request")
        runtime.envoyer(commande("answer_confirmation", "a" + l["request_id"].get<std::string>(),
                                 {{"run_id", l["run_id"]}, {"request_id", l["request_id"]}, {"decision", "allow_once"}}));
      return l.value("type", "") == "tool_result" && l.value("call_id", "") == id;
    });
    EXPECT_TRUE(resultat) << runtime.recu();
    if (!resultat) return Json::object();
    const Json run = (*resultat)["run_id"];
    EXPECT_TRUE(runtime.attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; }))
        << runtime.recu();
    return *resultat;
  }

  // Whether a request sent to the model holds `texte` (a tool's result it read).
  bool lu_par_le_modele(const std::string& texte) const {
    for (const auto& r : hub_.requetes())
      if (r.corps.find(texte) != std::string::npos) return true;
    return false;
  }

  tests::DossierTemporaire maison_;
  tests::ServiceAuthFactice authentification_;
  soutien::ServeurHubFactice hub_;
  std::map<std::string, std::string> env_;
};

TEST_F(VideoDuRuntime, make_audio_ecrit_mp3_et_wav_a_la_sonie_de_leur_destination) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg absent du poste";
  tests::installer_piper_de_doublure(dossier_de_piper());
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  connecter(runtime);
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin" / "Audio";
  struct Cas {
    std::string fichier;
    std::string destination;
    std::string musique;
    double visee;
  };
  const std::vector<Cas> cas{{"annonce.mp3", "web", "calm", -16}, {"reseaux.wav", "social", "none", -14}};
  int n = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier);
    const std::string id = "a" + std::to_string(++n);
    const Json r = jouer(runtime, id, "make_audio",
                         {{"path", (dossier / c.fichier).string()},
                          {"text", "Bonjour, voici nos chantiers de l'année."},
                          {"music", c.musique},
                          {"destination", c.destination}},
                         "audio-" + id, "Fais l'annonce sonore de nos chantiers.");
    EXPECT_EQ(r["ok"], true) << r.dump() << runtime.recu();
    ASSERT_TRUE(fs::exists(dossier / c.fichier)) << r.dump();
    const auto sonie = video::adapters::sonie_du_fichier(*ffmpeg, dossier / c.fichier);
    ASSERT_TRUE(sonie);
    EXPECT_NEAR(*sonie, c.visee, 1.0);
    EXPECT_TRUE(lu_par_le_modele("Audio écrit : " + (dossier / c.fichier).string())) << r.dump();
  }
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

}  // namespace
}  // namespace orvalin
