// `orvalin-banc`: the shell's core and the built interface for end-to-end
// scenarios in a headless browser.
//
//   orvalin-banc --interface <ui/dist> --runtime <…/orvalin-runtime> [--maison <folder>]
//
// Prints one JSON line {"page", "pont", "maison", "pid"} once it listens,
// then lives until its standard input closes or it gets SIGINT or SIGTERM;
// the runtime is stopped before it ends. Each line of its standard input is a
// window gesture the scenario plays or the answer of the next native dialog
// (see `lire_ligne_de_scenario`); each dialog the page opens is reported as
// one more JSON line on its standard output (see `rapport_de_dialogue`).

#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "banc/banc.hpp"
#include "commun/json.hpp"
#include "lib/coquille.hpp"

namespace coquille = orvalin::coquille;
namespace fs = std::filesystem;

namespace {

int erreur(const std::string& texte) {
  std::fprintf(stderr, "[banc] %s\n", texte.c_str());
  return 2;
}

// The runtime reaches only loopback stand-ins: an address left unset points
// at a closed local port, and any other host is refused outright.
bool adresse_de_service(const char* variable, const char* par_defaut) {
  const char* valeur = std::getenv(variable);
  if (!valeur || !*valeur) {
    setenv(variable, par_defaut, 1);
    return true;
  }
  return std::string_view(valeur).rfind("http://127.0.0.1:", 0) == 0;
}

// A home of its own: the runtime's settings, stores and credential fallback
// land there, never in the user's, and no session bus is reached.
bool preparer_la_maison(const fs::path& maison) {
  std::error_code e;
  fs::create_directories(maison / "config", e);
  fs::create_directories(maison / "donnees", e);
  fs::create_directories(maison / "cache", e);
  fs::create_directories(maison / "execution", e);
  if (e) return false;
  ::chmod((maison / "execution").c_str(), 0700);
  setenv("HOME", maison.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (maison / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (maison / "donnees").c_str(), 1);
  setenv("XDG_CACHE_HOME", (maison / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (maison / "execution").c_str(), 1);
  for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "APPDATA", "LOCALAPPDATA", "XDG_STATE_HOME"}) unsetenv(v);
  return true;
}

// The standard input: scenario gestures, one a line, until it closes.
struct EntreeDesScenarios {
  GMainLoop* boucle;
  std::shared_ptr<coquille::banc::ServeurBanc> banc;
  std::string tampon;
};

gboolean lire_l_entree(gint fd, GIOCondition, gpointer p) {
  auto* entree = static_cast<EntreeDesScenarios*>(p);
  char morceau[4096];
  const ssize_t lus = read(fd, morceau, sizeof morceau);
  if (lus <= 0) {
    g_main_loop_quit(entree->boucle);
    return G_SOURCE_REMOVE;
  }
  entree->tampon.append(morceau, static_cast<std::size_t>(lus));
  for (auto fin = entree->tampon.find('\n'); fin != std::string::npos; fin = entree->tampon.find('\n')) {
    const std::string ligne = entree->tampon.substr(0, fin);
    entree->tampon.erase(0, fin + 1);
    if (ligne.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto lue = coquille::banc::lire_ligne_de_scenario(ligne);
    if (!lue.ok()) {
      erreur("entrée ignorée : " + lue.erreur());
      continue;
    }
    if (auto* reponse = std::get_if<coquille::banc::ReponseDeDialogue>(&*lue)) {
      std::fprintf(stderr, "[banc] réponse de dialogue : %s\n", reponse->valeur.c_str());
      entree->banc->repondre_au_dialogue(std::move(reponse->valeur));
      continue;
    }
    auto& geste = std::get<coquille::banc::GesteDeScenario>(*lue);
    std::fprintf(stderr, "[banc] geste : %s\n", geste.evenement.c_str());
    entree->banc->emettre(coquille::lib::FENETRE_PRINCIPALE, geste.evenement, std::move(geste.charge));
  }
  // A line without its end that keeps growing is not a gesture.
  if (entree->tampon.size() > (1u << 20)) {
    erreur("entrée ignorée : ligne trop longue");
    entree->tampon.clear();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || !options.count("--interface") || !options.count("--runtime"))
    return erreur("usage : orvalin-banc --interface <dossier> --runtime <orvalin-runtime> [--maison <dossier>]");
  const fs::path interface = options["--interface"];
  const fs::path runtime = options["--runtime"];
  if (runtime.filename() != coquille::sidecar::NOM_DU_RUNTIME || !fs::exists(runtime))
    return erreur("runtime introuvable : " + runtime.string());

  fs::path maison;
  if (options.count("--maison")) {
    maison = options["--maison"];
  } else {
    std::string modele = (fs::temp_directory_path() / "orvalin-banc-XXXXXX").string();
    if (!mkdtemp(modele.data())) return erreur("dossier temporaire impossible");
    maison = modele;
  }
  if (!preparer_la_maison(maison)) return erreur("maison impossible : " + maison.string());
  if (!adresse_de_service("ORVALIN_BASE_AUTH", "http://127.0.0.1:9/api/v1/auth") ||
      !adresse_de_service("ORVALIN_BASE_HUB", "http://127.0.0.1:9") ||
      !adresse_de_service("ORVALIN_URL_CGU", "http://127.0.0.1:9/cgu"))
    return erreur("les services doivent être sur 127.0.0.1");
  // Google's sign-in page is never reached from the rig: a reserved name.
  setenv("ORVALIN_HOTE_GOOGLE", "accounts.google.test", 1);

  auto serveur = coquille::banc::ServeurBanc::creer(interface);
  if (!serveur.ok()) return erreur(serveur.erreur());
  auto banc = std::move(serveur).valeur();

  coquille::lib::Parametres parametres;
  // The core looks for the runtime beside its own program.
  parametres.programme = [dossier = fs::absolute(runtime).parent_path()]()
      -> orvalin::commun::Resultat<fs::path, std::string> { return dossier / "orvalin-banc"; };
  auto coeur = coquille::lib::Coquille::creer(banc, std::move(parametres));
  banc->attacher_coquille(coeur);
  banc->rapporter_les_dialogues([](const std::string& rapport) {
    std::printf("%s\n", rapport.c_str());
    std::fflush(stdout);
  });
  coeur->demarrer_lanceur();

  const std::string origine = coquille::banc::origine_du_banc(banc->port());
  orvalin::commun::Json annonce = {{"page", origine + "/index.html?banc=1"},
                                   {"pont", "ws://127.0.0.1:" + std::to_string(banc->port()) +
                                                std::string(coquille::banc::CHEMIN_DU_PONT)},
                                   {"maison", maison.string()},
                                   {"pid", static_cast<long long>(getpid())}};
  std::printf("%s\n", orvalin::commun::ecrire_json(annonce, orvalin::commun::FormeJson::compacte()).c_str());
  std::fflush(stdout);

  GMainLoop* boucle = g_main_loop_new(nullptr, FALSE);
  const auto quitter = +[](gpointer b) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(b));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quitter, boucle);
  g_unix_signal_add(SIGTERM, quitter, boucle);
  EntreeDesScenarios entree{boucle, banc, {}};
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &lire_l_entree, &entree);
  g_main_loop_run(boucle);

  coeur->arreter_runtime();
  banc->fermer();
  // Answers still queued for the loop hold sockets: let them run out.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(boucle);
  return 0;
}
