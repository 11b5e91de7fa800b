/*
 * Runs a model-written Python script in a bubblewrap sandbox and turns its outcome into a tool
 * result. executer_avec makes a fresh run folder, writes the script there and calls
 * executer_isole, which takes the command line from commande, starts the process with its output
 * journalled to sortie.txt and waits for an exit, a stop or the deadline. The run folder links the
 * steps: script, output and produced files share it, so it must exist before the launch and is
 * listed only after the process ends. A set-up failure travels as IsolationImpossible and becomes
 * a failed result; an absent exit code means a time-out or a stop.
 */
#include "tools/adapters/python_isole.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "tools/adapters/bac_a_sable.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {
namespace fs = std::filesystem;

const std::string AVERTISSEMENT_PYTHON =
    "C'est sa première utilisation dans cette conversation : le petit programme qu'il écrit n'a pas accès à "
    "Internet, ne lit que les dossiers que vous lui avez accordés et n'enregistre que dans son propre dossier.";

namespace {

using kernel::Arguments;
using kernel::ContexteOutil;
using kernel::ResultatOutil;

constexpr auto PAS_D_ATTENTE = std::chrono::milliseconds(200);

// The name pattern admits no slash and demands a .py ending, so "calcul.py" passes while
// "../calcul.py" does not: the script stays directly in its run folder and can never take the name
// sortie.txt. The delay runs from 1 to 120 seconds, 60 when omitted.
kernel::Modele modele_python() {
  return kernel::modele("ArgsPython")
      .champ("code", kernel::texte().min(1).description("Le code Python à exécuter."))
      .champ("nom", kernel::texte()
                        .motif(R"(^[A-Za-z0-9_\-]{1,60}\.py$)")
                        .optionnel("script.py")
                        .description("Nom du script."))
      .champ("timeout_s", kernel::entier()
                              .min(1)
                              .max(PYTHON_DELAI_MAX_S)
                              .optionnel(PYTHON_DELAI_PAR_DEFAUT_S)
                              .description("Délai en secondes."));
}

// The order of the candidates is the order of preference, and the first one this process may
// execute wins.
std::optional<fs::path> premier_executable(std::initializer_list<const char*> candidats) {
  for (const char* c : candidats)
    if (::access(c, X_OK) == 0) return fs::path(c);
  return std::nullopt;
}

// A sanitized build reserves terabytes of shadow memory, which no data limit
// admits: it hands the script to the system's interpreter of the same version,
// isolated as the embedded one is.
std::vector<std::string> interprete_par_defaut() {
#if defined(__SANITIZE_ADDRESS__)
  // -I and -E make Python ignore the PYTHON* variables that commande sets, so UTF-8 mode has to be
  // asked for on the command line.
  return {"/usr/bin/python3.11", "-I", "-S", "-E", "-X", "utf8"};
#else
  // The link /proc/self/exe names the running program whatever its working directory or argv[0].
  // The script's path is not part of this list: commande appends it last, right after
  // --executer-script.
  std::error_code ec;
  const fs::path programme = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw IsolationImpossible("programme du runtime introuvable");
  return {programme.string(), "--executer-script"};
#endif
}

// The trailing slash in each prefix keeps a sibling such as /usrlocal/python from passing for
// /usr.
bool sous_le_systeme(const fs::path& p) {
  for (const char* racine : {"/usr/", "/bin/", "/lib/", "/lib64/", "/sbin/"})
    if (p.string().starts_with(racine)) return true;
  return false;
}

// Reads at most `octets` bytes. The buffer is allocated at full size, then shrunk to what was
// really read, so a short file gives its exact content and one that cannot be opened gives an
// empty string.
std::string lire_la_tete(const fs::path& fichier, std::size_t octets) {
  std::ifstream flux(fichier, std::ios::binary);
  std::string tete(octets, '\0');
  flux.read(tete.data(), static_cast<std::streamsize>(octets));
  tete.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, flux.gcount())));
  return tete;
}

std::string sans_blancs_autour(std::string_view t) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blanc(t.front())) t.remove_prefix(1);
  while (!t.empty() && blanc(t.back())) t.remove_suffix(1);
  return std::string(t);
}

// Regular files at any depth, in path order; links are neither listed nor followed.
std::vector<std::string> fichiers_produits(const fs::path& dossier, const std::string& nom) {
  std::vector<std::string> fichiers;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code e;
    // is_regular_file follows a link to its target, so a link to a regular file would pass the
    // first test; the second one drops it.
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    const std::string n = it->path().filename().string();
    if (n == nom || n == "sortie.txt") continue;
    fichiers.push_back(it->path().string());
  }
  std::sort(fichiers.begin(), fichiers.end());
  return fichiers;
}

}  // namespace

std::optional<fs::path> trouver_bubblewrap(const std::optional<fs::path>& donne) {
  // A path given by the caller is final: when it cannot be executed the answer is nothing, and the
  // usual paths are not tried.
  if (donne) return ::access(donne->c_str(), X_OK) == 0 ? donne : std::nullopt;
  return premier_executable({"/usr/bin/bwrap", "/bin/bwrap", "/usr/local/bin/bwrap"});
}

std::string borner_la_sortie(std::string texte) {
  // The bound counts characters, not bytes. A text of exactly 30,000 comes back untouched; one of
  // 30,001 keeps its first 30,000 and gains the notice, which comes on top of the bound.
  if (tools::domain::caracteres(texte) <= SORTIE_MAX) return texte;
  std::string coupe(commun::premiers_points(texte, SORTIE_MAX));
  return coupe + "\n[… sortie tronquée à " + std::to_string(SORTIE_MAX) + " caractères]";
}

// For a time 1.5 s after the epoch, us is 1,500,000: the seconds part is 1 and the remainder
// 500,000, giving 19700101_000001_500000 followed by the hash. Fixed-width fields make the names
// sort by time.
std::string nom_du_dossier_d_execution(std::chrono::system_clock::time_point t, std::string_view code) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const std::time_t secondes = static_cast<std::time_t>(us / 1'000'000);
  std::tm utc{};
  ::gmtime_r(&secondes, &utc);
  char tampon[40];
  std::snprintf(tampon, sizeof tampon, "%04d%02d%02d_%02d%02d%02d_%06lld", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(us % 1'000'000));
  return std::string(tampon) + "_" + commun::sha256_hex(code).substr(0, 8);
}

PythonIsole::PythonIsole(fs::path dossier_des_executions, OptionsPythonIsole options)
    : OutilGenerique("run_python_code",
                     "Exécute un script Python isolé (bibliothèque standard seulement). Il n'écrit que dans son "
                     "dossier d'exécution ; sa sortie standard est rendue.",
                     kernel::Effet::EXECUTION, modele_python(), AVERTISSEMENT_PYTHON),
      dossier_des_executions_(std::move(dossier_des_executions)),
      options_(std::move(options)) {}

// The result reads from the outside in: bwrap and its options, "--", setpriv when root, prlimit,
// "--", the interpreter, the script. Each program launches what follows it, so the order of
// insertion is the order of execution. A missing helper throws before anything is started.
std::vector<std::string> PythonIsole::commande(const fs::path& script, const fs::path& dossier,
                                               const PlanDuBac& acces) const {
  const std::optional<fs::path> bwrap = trouver_bubblewrap(options_.bwrap);
  if (!bwrap) throw IsolationImpossible("bubblewrap introuvable");
  const std::vector<std::string> interprete = options_.interprete ? *options_.interprete : interprete_par_defaut();
  if (interprete.empty() || ::access(interprete.front().c_str(), X_OK) != 0)
    throw IsolationImpossible("interpréteur introuvable : " + (interprete.empty() ? "" : interprete.front()));
  const bool root = ::geteuid() == 0;
  std::vector<std::string> prefixe;
  if (root) {
    const auto setpriv = premier_executable({"/usr/bin/setpriv", "/bin/setpriv"});
    if (!setpriv) throw IsolationImpossible("setpriv introuvable");
    const std::string u = std::to_string(UTILISATEUR_SANS_DROITS);
    // setpriv refuses to change the group without a choice about supplementary groups, hence
    // --clear-groups. It stands before prlimit so that the process limit is applied to the
    // unprivileged user, whom it binds.
    prefixe = {setpriv->string(), "--reuid=" + u, "--regid=" + u, "--clear-groups", "--inh-caps=-all"};
  }
  const auto prlimit = premier_executable({"/usr/bin/prlimit", "/bin/prlimit"});
  if (!prlimit) throw IsolationImpossible("prlimit introuvable");

  std::vector<std::string> a{bwrap->string()};
  // Root is never held by a process limit: it drops to an unprivileged user
  // inside, which needs those two capabilities and nothing else.
  if (root) {
    a.insert(a.end(), {"--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
  } else {
    a.push_back("--unshare-user");
  }
  a.insert(a.end(), {"--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try",
                     "--die-with-parent"});
  // Every grant read-only; the run folder writable; of the program, its
  // executable and the Python module beside it, when the program runs the script.
  PlanDuBac plan = acces;
  plan.accordes_en_lecture = true;
  plan.propres_en_ecriture.push_back(dossier.string());
  const fs::path programme(interprete.front());
  // An interpreter outside the system directories is added by its own path, not by its folder, so
  // its neighbours are not exposed with it. For /opt/x/runtime, only that file and
  // /opt/x/orvalin-python.so, if present, are added.
  if (!sous_le_systeme(programme)) {
    plan.propres_en_lecture.push_back(programme.string());
    std::error_code ec;
    if (const fs::path module = programme.parent_path() / "orvalin-python.so"; fs::exists(module, ec))
      plan.propres_en_lecture.push_back(module.string());
  }
  const std::vector<std::string> montages = montages_du_bac(plan);
  a.insert(a.end(), montages.begin(), montages.end());
  // Relative paths in the script resolve against the run folder, which is also its HOME, so files
  // opened by bare name land where fichiers_produits looks.
  a.insert(a.end(), {"--chdir", dossier.string()});
  const auto variables = arguments_d_environnement({{"HOME", dossier.string()},
                                                    {"LANG", "C.UTF-8"},
                                                    {"PATH", "/usr/bin:/bin"},
                                                    {"PYTHONIOENCODING", "utf-8"},
                                                    {"PYTHONUTF8", "1"},
                                                    {"TMPDIR", "/tmp"}});
  a.insert(a.end(), variables.begin(), variables.end());
  // Ends bubblewrap's own options; from here on the words are the command it runs inside.
  a.push_back("--");
  a.insert(a.end(), prefixe.begin(), prefixe.end());
  a.insert(a.end(), {prlimit->string(), "--nproc=" + std::to_string(PROCESSUS_MAX), "--"});
  a.insert(a.end(), interprete.begin(), interprete.end());
  a.push_back(script.string());
  return a;
}

PythonIsole::Issue PythonIsole::executer_isole(const fs::path& script, const fs::path& dossier,
                                               std::chrono::seconds delai, const kernel::EvenementArret& arret,
                                               const PlanDuBac& acces) const {
  const std::vector<std::string> arguments = commande(script, dossier, acces);
  const fs::path sortie = dossier / "sortie.txt";
  // Created before the launch so that the file can change owner below, and so that a folder that
  // cannot be written is reported as an isolation failure. O_TRUNC clears the output of an earlier
  // run in the same folder.
  const int fd = ::open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw IsolationImpossible("sortie.txt impossible à ouvrir : " + std::error_code(errno, std::generic_category()).message());
  ::close(fd);
  if (::geteuid() == 0) {
    // The unprivileged user the script runs as owns its folder and nothing else.
    for (const fs::path& p : {dossier, script, sortie})
      if (::chown(p.c_str(), UTILISATEUR_SANS_DROITS, UTILISATEUR_SANS_DROITS) != 0)
        throw IsolationImpossible("dossier d'exécution impossible à confier au script");
  }
  std::optional<platform::ProcessusEnfant> processus;
  try {
    // These limits pass to the children by inheritance and hold for each process separately:
    // 209,715,200 bytes is 200 MiB of data, 268,435,456 is 256 MiB per file. The process count is
    // left to prlimit, inside the sandbox.
    processus = platform::ProcessusEnfant::demarrer(
        arguments, {.journal = sortie,
                    .limites = {{RLIMIT_DATA, MEMOIRE_MAX}, {RLIMIT_FSIZE, FICHIER_MAX}},
                    .nouvelle_session = true});
  } catch (const std::system_error& e) {
    throw IsolationImpossible("bubblewrap n'a pas pu démarrer (" + e.code().message() + ")");
  }
  Issue issue;
  // A steady clock keeps the delay right when the system time is changed. Counting starts after
  // the launch.
  const auto echeance = std::chrono::steady_clock::now() + delai;
  for (;;) {
    // The exit is tested before the stop and the deadline, so a script that ends during the last
    // wait still yields its code. Each wait is given 200 ms, which is how often a stop is looked
    // at.
    if (auto code = processus->attendre(PAS_D_ATTENTE)) {
      issue.code = *code;
      break;
    }
    // Leaving here keeps issue.code empty, which is how executer_avec recognises a time-out or a
    // stop.
    if (arret.est_leve() || std::chrono::steady_clock::now() >= echeance) break;
  }
  // Whatever is left in the sandbox ends with it.
  processus->fermer();
  const std::string tete = lire_la_tete(sortie, SORTIE_LUE_MAX);
  // A sandbox that could not be set up said so before anything of the script ran.
  if (issue.code && *issue.code != 0) {
    for (const std::string_view outil : {"bwrap: ", "setpriv: ", "prlimit: "})
      if (tete.starts_with(outil)) {
        // Without a newline, find returns npos and substr keeps the whole text.
        const std::string ligne = tete.substr(0, tete.find('\n'));
        throw IsolationImpossible(sans_blancs_autour(ligne));
      }
  }
  issue.sortie = commun::decoder_utf8(tete);
  return issue;
}

ResultatOutil PythonIsole::executer_avec(const Arguments& a, const ContexteOutil& contexte) {
  const std::string& code = a.texte("code");
  const std::string nom = a.texte("nom");
  const std::int64_t delai = a.entier("timeout_s");
  const fs::path dossier =
      dossier_des_executions_ / contexte.conversation_id /
      nom_du_dossier_d_execution(std::chrono::system_clock::now(), code);
  // A failure here or in writing the script throws outside the try below, so it is not reported as
  // an isolation failure.
  fs::create_directories(dossier);
  const fs::path script = dossier / nom;
  {
    // The inner scope closes the file before the sandbox starts, and the explicit flush brings out
    // a write error, such as a full disk, while nothing has run yet.
    std::ofstream flux(script, std::ios::binary | std::ios::trunc);
    flux << code;
    if (!flux.flush()) throw std::runtime_error("écriture du script " + script.string() + " impossible");
  }
  Issue issue;
  try {
    issue = executer_isole(script, dossier, std::chrono::seconds(delai), contexte.arret,
                           PlanDuBac{.accordes = contexte.dossiers_accordes(), .proteges = contexte.lieux_proteges()});
  } catch (const IsolationImpossible& e) {
    return echec(std::string("isolation impossible, rien exécuté (") + e.what() + ").");
  }
  // Blanks are trimmed first so that they do not use up the character bound.
  const std::string sortie = borner_la_sortie(sans_blancs_autour(issue.sortie));
  if (!issue.code)
    return echec("délai de " + std::to_string(delai) + " s dépassé ou arrêt.\n" + sortie);
  const std::string contenu = "code de sortie " + std::to_string(*issue.code) + " (dossier : " + dossier.string() + ")\n" + sortie;
  // A non-zero exit still returns the output and the files produced, with ok false; the time-out
  // path above returns the output without a file list.
  return ResultatOutil{.ok = *issue.code == 0,
                       .contenu = contenu,
                       .provenance = "python : " + dossier.string(),
                       .tiers = true,
                       .fichiers_produits = fichiers_produits(dossier, nom)};
}

}  // namespace orvalin::tools::adapters
