/*
 * Runs a bash command inside a bubblewrap sandbox and turns its outcome into a tool result. The
 * command is written to a temporary script behind a prelude that redefines deletion, then started
 * under a reaper process that applies the limits and reports the exit code on a pipe of its own,
 * apart from the output. One loop watches both pipes along with the stop request and the deadline.
 * Only after the shell's end are the limits checked, the output cleaned and the files produced
 * looked up. Set-up steps must keep their order: the state of the folder and the start time are
 * taken before anything runs.
 */
#include "tools/adapters/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "commun/commun.hpp"
#include "tools/adapters/bac_a_sable.hpp"
#include "tools/adapters/python_isole.hpp"
#include "tools/domain/regles_de_commande.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {
namespace fs = std::filesystem;

// Shell functions that come before the command in its script, so that its `rm`, `rmdir` and
// `unlink` move entries to the Trash. Options are dropped and what follows `--` is a path: `rm -rf
// -- -x` trashes "-x". The first failure stops the rest. In the manual move, `set -C` makes
// creating the information file fail if it exists, which reserves a name: "a.txt", then "a.txt.2".
// `command rm` there skips the functions above, or undoing a failed move would call the Trash
// again.
const std::string PRELUDE_BASH = R"PRELUDE(orvalin_corbeille() {
  local p complet
  for p in "$@"; do
    complet=$(realpath -s -- "$p" 2>/dev/null) || complet=$p
    if [ ! -e "$complet" ] && [ ! -L "$complet" ]; then
      printf 'introuvable, rien supprimé : %s\n' "$p" >&2
      return 1
    fi
    if ! gio trash -- "$complet" 2>/dev/null && ! orvalin_deplacer "$complet"; then
      printf 'corbeille impossible, rien supprimé : %s\n' "$complet" >&2
      return 1
    fi
    printf '[corbeille] %s\n' "$complet"
  done
}
# The working folder and the Trash are two mounts of the sandbox, which gio
# cannot rename across: the entry is then copied there, its information file
# written first, as the Trash's rules ask.
orvalin_deplacer() {
  local corbeille="${XDG_DATA_HOME:-$HOME/.local/share}/Trash" base nom i=1 chemin
  # What the sandbox may not write stays where it is, not copied.
  [ -w "$(dirname -- "$1")" ] || return 1
  mkdir -p -- "$corbeille/files" "$corbeille/info" || return 1
  base=${1##*/}
  nom=$base
  chemin=$(python3 -I -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1") || return 1
  until (set -C; printf '[Trash Info]\nPath=%s\nDeletionDate=%s\n' "$chemin" "$(date +%Y-%m-%dT%H:%M:%S)" \
      > "$corbeille/info/$nom.trashinfo") 2>/dev/null; do
    i=$((i + 1))
    nom="$base.$i"
    [ "$i" -gt 1000 ] && return 1
  done
  command mv -- "$1" "$corbeille/files/$nom" && return 0
  command rm -f -- "$corbeille/info/$nom.trashinfo"
  return 1
}
rm() {
  local a fin=0 chemins=()
  for a in "$@"; do
    if [ "$fin" = 0 ] && [ "$a" = "--" ]; then fin=1; continue; fi
    if [ "$fin" = 0 ] && [ "${a#-}" != "$a" ]; then continue; fi
    chemins+=("$a")
  done
  [ "${#chemins[@]}" -gt 0 ] || return 0
  orvalin_corbeille "${chemins[@]}"
}
rmdir() { rm "$@"; }
unlink() { rm "$@"; }
)PRELUDE";

namespace {

using kernel::Arguments;
using kernel::Cible;
using kernel::ContexteOutil;
using kernel::ResultatOutil;

// The longest wait before the stop request and the deadline are looked at again.
constexpr auto PAS_D_ATTENTE_DU_TERMINAL = std::chrono::milliseconds(200);
// What is still in the pipe when the shell ends is taken for this long at most:
// a background process may write on and on.
constexpr auto RELIQUAT_MAX = std::chrono::milliseconds(100);

kernel::Modele modele_terminal() {
  return kernel::modele("ArgsTerminal")
      .champ("command", kernel::texte().min(1).description("La commande bash."))
      .champ("cwd", kernel::texte().description("Dossier de travail (chemin absolu, accordé)."))
      .champ("timeout_s", kernel::entier()
                              .min(1)
                              .max(TERMINAL_DELAI_MAX_S)
                              .optionnel(TERMINAL_DELAI_PAR_DEFAUT_S)
                              .description("Délai en secondes."));
}

// Reads what is ready on `fd` into `texte`, keeping at most SORTIE_LUE_MAX
// bytes and draining the rest. False once the writers have all closed it.
bool lire_ce_qui_est_pret(int fd, std::string& texte) {
  char tampon[65536];
  const ssize_t lu = ::read(fd, tampon, sizeof tampon);
  if (lu > 0) {
    // Once the text is full this is zero: the bytes are still read, then dropped, so that the
    // writer never blocks on a full pipe. With 10 bytes of room left and 4096 read, 10 are kept.
    const std::size_t garde = std::min(static_cast<std::size_t>(lu), SORTIE_LUE_MAX - std::min(SORTIE_LUE_MAX, texte.size()));
    texte.append(tampon, garde);
    return true;
  }
  // An interrupted read or one with nothing ready leaves the pipe open; end of file and other
  // errors close it for the caller.
  return lu < 0 && (errno == EINTR || errno == EAGAIN);
}

// Holds the script in a temporary folder of its own for as long as the object lives. The sandbox
// mounts that file, so the object must outlive the start of the command; copying is forbidden
// because two owners would remove the same folder.
class Commande {
 public:
  explicit Commande(const std::string& script) {
    // An array and not a literal: mkdtemp writes the chosen name over the X's.
    char modele[] = "/tmp/orvalin-commande-XXXXXX";
    if (::mkdtemp(modele) == nullptr) throw std::runtime_error("dossier temporaire de la commande impossible à créer");
    dossier_ = modele;
    std::ofstream flux(fichier(), std::ios::binary);
    flux << script;
    // Flushed here so that a full disk is reported before a truncated script could run.
    if (!flux.flush()) throw std::runtime_error("script de la commande impossible à écrire");
  }
  ~Commande() {
    // A destructor must not throw, hence the error code, which is ignored.
    std::error_code ec;
    fs::remove_all(dossier_, ec);
  }
  Commande(const Commande&) = delete;
  Commande& operator=(const Commande&) = delete;
  fs::path fichier() const { return dossier_ / "commande.sh"; }

 private:
  fs::path dossier_;
};

}  // namespace

// The default rules: each entry forwards to its domain function. The terminal calls them only
// through its options, so another set can take their place.
ReglesDuTerminal regles_du_systeme() {
  return ReglesDuTerminal{
      .classe_de_risque = [](std::string_view c) { return domain::classe_de_risque(c); },
      .installe_ou_supprime = [](std::string_view c) { return domain::installe_ou_supprime(c); },
      .est_lecture_seule = [](std::string_view c) { return domain::est_lecture_seule(c); },
      .chemins_absolus = [](std::string_view c) { return domain::chemins_absolus(c); },
      .nettoyer_sortie = [](std::string t) { return domain::nettoyer_sortie(std::move(t)); },
      .lance_pytest = [](std::string_view c) { return domain::lance_pytest(c); },
  };
}

// Finds the files a command names and has just written, without following what the command did: a
// file it wrote but did not name is not found. The command is cut into pieces, then each piece
// must have a listed extension, be a regular file and be recent enough.
std::vector<std::string> livrables_de_la_commande(std::string_view commande, const fs::path& cwd,
                                                  fs::file_time_type debut) {
  std::vector<std::string> morceaux;
  for (std::size_t i = 0; i < commande.size();) {
    const char c = commande[i];
    if (c == '"' || c == '\'') {
      // A quoted piece keeps its spaces: `> "mon plan.txt"` gives `mon plan.txt`. An unclosed
      // quote runs to the end of the command. There is no handling of backslashes or variables.
      const std::size_t fin = commande.find(c, i + 1);
      morceaux.emplace_back(commande.substr(i + 1, (fin == std::string_view::npos ? commande.size() : fin) - i - 1));
      i = fin == std::string_view::npos ? commande.size() : fin + 1;
      continue;
    }
    const auto separe = [](char x) { return std::isspace(static_cast<unsigned char>(x)) || std::string_view("\"';|&<>").find(x) != std::string_view::npos; };
    if (separe(c)) {
      ++i;
      continue;
    }
    std::size_t fin = i;
    while (fin < commande.size() && !separe(commande[fin])) ++fin;
    morceaux.emplace_back(commande.substr(i, fin - i));
    i = fin;
  }
  std::vector<std::string> livrables;
  for (const auto& m : morceaux) {
    const std::string ext = kernel::minuscules(fs::path(m).extension().string());
    if (std::find(EXTENSIONS_LIVRABLES.begin(), EXTENSIONS_LIVRABLES.end(), ext) == EXTENSIONS_LIVRABLES.end()) continue;
    // Relative names are resolved against the folder where the command started; a `cd` inside it
    // is not followed.
    const fs::path chemin = fs::path(m).is_absolute() ? fs::path(m) : cwd / m;
    std::error_code ec;
    if (!fs::is_regular_file(chemin, ec)) continue;
    const auto quand = fs::last_write_time(chemin, ec);
    // One second of tolerance, since a file system may keep coarser times than the clock: a
    // command started at 10.7 s may leave a file stamped 10 s.
    if (ec || quand < debut - std::chrono::seconds(1)) continue;
    // The canonical path makes two spellings of one file, or a link and its target, count once.
    const std::string resolu = fs::canonical(chemin, ec).string();
    if (ec) continue;
    if (std::find(livrables.begin(), livrables.end(), resolu) == livrables.end()) livrables.push_back(resolu);
  }
  return livrables;
}

// Without a shared journal the terminal makes its own, so `journal_` is never null.
Terminal::Terminal(std::shared_ptr<JournalDesTests> journal, OptionsTerminal options)
    : OutilGenerique("run_powershell",
                     "Exécute une commande bash dans un dossier accordé (cwd absolu). Les suppressions vont à la "
                     "corbeille ; les commandes à risque demandent l'accord de l'utilisateur.",
                     kernel::Effet::EXECUTION, modele_terminal()),
      journal_(journal ? std::move(journal) : std::make_shared<JournalDesTests>()),
      options_(std::move(options)) {}

// The working folder and each absolute path found in the command become targets at the execution
// level, except the two system folders handled below.
std::vector<Cible> Terminal::cibles_avec(const Arguments& a) const {
  std::vector<Cible> cibles{Cible{.chemin = a.texte("cwd"), .niveau = kernel::Niveau::EXECUTION}};
  for (auto& c : options_.regles.chemins_absolus(a.texte("command"))) {
    // The sandbox has a /dev of its own (null, zero, the standard streams):
    // `>/dev/null` reaches no device of the system, and is no target to grant.
    if (c == "/dev" || c.starts_with("/dev/")) continue;
    // Its /proc is its own too, and only read there: a path in it is judged as a read.
    const bool proc = c == "/proc" || c.starts_with("/proc/");
    // `proc` must be computed before this line, which moves the path out of `c`.
    cibles.push_back(Cible{.chemin = std::move(c), .niveau = proc ? kernel::Niveau::LECTURE : kernel::Niveau::EXECUTION});
  }
  return cibles;
}

std::optional<std::string> Terminal::raison_d_accord_avec(const Arguments& a, const ContexteOutil&) const {
  return options_.regles.classe_de_risque(a.texte("command"));
}

std::optional<std::string> Terminal::accord_imperatif(const commun::Json& arguments, const kernel::ContexteOutil&) const {
  // Receives the raw arguments, so they are parsed first; when they do not parse there is no
  // command to judge.
  auto a = lire(arguments);
  if (!a) return std::nullopt;
  return options_.regles.installe_ou_supprime(a->texte("command"));
}

ResultatOutil Terminal::executer_avec(const Arguments& a, const ContexteOutil& contexte) {
  const std::string& commande = a.texte("command");
  const std::string& cwd = a.texte("cwd");
  const std::int64_t delai = a.entier("timeout_s");
  std::error_code ec;
  if (!fs::path(cwd).is_absolute() || !fs::is_directory(cwd, ec))
    return echec("dossier de travail introuvable, rien exécuté : " + cwd);
  // Taken before the command starts, to tell the files it wrote from older ones.
  const auto debut = fs::file_time_type::clock::now();
  // Recorded before the run, while the folder is still as the command will find it; the same
  // journal is consulted after a pytest command.
  journal_->photographier(contexte.conversation_id, cwd);

  const auto bwrap = trouver_bubblewrap(options_.bwrap);
  // Without a sandbox nothing runs: there is no fallback to a plain shell.
  if (!bwrap) throw std::runtime_error("bubblewrap introuvable");
  const fs::path faucheur =
      options_.faucheur ? *options_.faucheur : fs::read_symlink("/proc/self/exe").parent_path() / "orvalin-faucheur";
  if (::access(faucheur.c_str(), X_OK) != 0) throw std::runtime_error("faucheur introuvable : " + faucheur.string());
  const platform::Environnement env = platform::environnement_du_processus();
  const fs::path corbeille = platform::racine_locale_par_defaut(env) / "Trash";
  // Both folders are made beforehand, as the sandbox is given the Trash as a place to write.
  fs::create_directories(corbeille / "files", ec);
  fs::create_directories(corbeille / "info", ec);

  const Commande fichier(PRELUDE_BASH + "\n" + commande + "\n");
  int cote[2];
  // The reaper writes the exit code on this pipe and its closing marks the shell's end.
  // Close-on-exec keeps both ends out of other children; only the write end is passed on, through
  // `transmis`. The parent must close its own copy after the start, or the end of file would never
  // come.
  if (::pipe2(cote, O_CLOEXEC) != 0) throw std::runtime_error("tube de la commande impossible");
  const int fd_code = cote[1];

  PlanDuBac plan{.accordes = contexte.dossiers_accordes(),
                 .ecritures = {cwd},
                 .propres_en_ecriture = {corbeille.string()},
                 // The reaper lives beside the runtime, in the program's hidden folder,
                 // or under /tmp (an AppImage's mount).
                 .propres_en_lecture = {faucheur.string()},
                 .proteges = contexte.lieux_proteges()};
  // An install runs only once the user approved it: it may write where a user's installs go.
  if (options_.regles.installe_ou_supprime(commande) == domain::INSTALLATION) {
    for (const char* sous : {".local", ".cache"}) {
      const fs::path d = platform::dossier_personnel(env) / sous;
      // Created first, so that the folders exist when they are mounted.
      fs::create_directories(d, ec);
      plan.ecritures_approuvees.push_back(d.string());
    }
  }
  // The user's own rights, none above them: root keeps no capability inside.
  std::vector<std::string> args{bwrap->string(), "--unshare-user", "--cap-drop", "ALL", "--unshare-pid",
                                "--unshare-ipc", "--unshare-uts", "--die-with-parent", "--as-pid-1"};
  std::vector<std::string> montages;
  try {
    // Nothing has been started yet, so a refusal here only has to release the pipe.
    montages = montages_du_bac(plan);
  } catch (const IsolationImpossible& e) {
    ::close(cote[0]);
    ::close(cote[1]);
    return echec(std::string("bac à sable impossible, rien exécuté (") + e.what() + ").");
  }
  args.insert(args.end(), montages.begin(), montages.end());
  const auto variables = arguments_d_environnement(environnement_du_bac(env, true));
  args.insert(args.end(), variables.begin(), variables.end());
  // What precedes `--` is for bubblewrap, what follows is the reaper's command line, ending with
  // the shell it must start. The script is mounted read-only, and bash skips its start-up files,
  // which could redefine the prelude's functions. The shift turns bytes into MiB: 1073741824 would
  // be passed as 1024.
  args.insert(args.end(), {"--ro-bind", fichier.fichier().string(), "/tmp/.orvalin-commande.sh", "--chdir", cwd, "--",
                           faucheur.string(), std::to_string(fd_code), "--processus",
                           std::to_string(BAC_PROCESSUS_MAX), "--memoire-mio",
                           std::to_string(BAC_MEMOIRE_MAX >> 20), "/bin/bash", "--noprofile", "--norc",
                           "/tmp/.orvalin-commande.sh"});
  // A group of its own bounds the whole tree where one can be made (a runtime
  // running as root needs it: the process limit does not hold root); the
  // reaper's bound counts one process more, bubblewrap's own outside.
  std::optional<platform::GroupeDeProcessus> groupe =
      platform::GroupeDeProcessus::creer(BAC_PROCESSUS_MAX + 2, BAC_MEMOIRE_MAX);

  std::shared_ptr<platform::ProcessusEnfant> bac;
  try {
    // RLIMIT_FSIZE bounds each file written, not their sum. The group is optional: without it the
    // list is empty and the reaper's own limits remain.
    bac = std::make_shared<platform::ProcessusEnfant>(platform::ProcessusEnfant::demarrer(
        args, {.sortie_en_tube = true,
               .limites = {{RLIMIT_FSIZE, FICHIER_MAX}},
               .transmis = {fd_code},
               .nouvelle_session = true,
               .groupes = groupe ? groupe->entrees() : std::vector<fs::path>{}}));
  } catch (...) {
    ::close(cote[0]);
    ::close(cote[1]);
    throw;
  }
  ::close(fd_code);
  travaux_.rattacher(contexte.run_id, bac);

  std::string sortie, code_lu;
  // Reserved whole at once: grown by doubling, a flood's head would hold twice its size.
  sortie.reserve(SORTIE_LUE_MAX);
  bool code_ferme = false;
  pollfd fds[2] = {{bac->sortie(), POLLIN, 0}, {cote[0], POLLIN, 0}};
  const auto echeance = std::chrono::steady_clock::now() + std::chrono::seconds(delai);
  std::optional<std::string> refus;
  // The loop waits for the code pipe, not for the output: after `serveur &` the background process
  // may keep the output open long after the shell has ended.
  while (!code_ferme) {
    if (contexte.arret.est_leve()) {
      refus = "arrêté à la demande de l'utilisateur.";
      break;
    }
    const auto reste = echeance - std::chrono::steady_clock::now();
    if (reste <= std::chrono::steady_clock::duration::zero()) {
      refus = "délai de " + std::to_string(delai) + " s dépassé, arrêté.";
      break;
    }
    // The extra millisecond makes up for truncation: with 0.4 ms left the cast gives 0, and poll
    // would return at once, over and over. With 5 s left, the step is 200 ms.
    const auto pas = std::min<std::chrono::milliseconds>(
        PAS_D_ATTENTE_DU_TERMINAL, std::chrono::duration_cast<std::chrono::milliseconds>(reste) + std::chrono::milliseconds(1));
    const int n = ::poll(fds, 2, static_cast<int>(pas.count()));
    // A timeout or a signal: `revents` is not to be read, and the turn restarts with the stop and
    // deadline tests.
    if (n <= 0) continue;
    // poll ignores a negative descriptor. Left in place, a closed output would be reported ready
    // at every turn and the loop would spin until the shell ended.
    if (fds[0].fd >= 0 && fds[0].revents != 0 && !lire_ce_qui_est_pret(fds[0].fd, sortie)) fds[0].fd = -1;
    if (fds[1].revents != 0) {
      char tampon[32];
      const ssize_t lu = ::read(cote[0], tampon, sizeof tampon);
      if (lu > 0) code_lu.append(tampon, static_cast<std::size_t>(lu));
      // The code may come in several reads, so it is complete only at end of file; an interrupted
      // read is tried again.
      if (lu == 0 || (lu < 0 && errno != EINTR)) code_ferme = true;
    }
  }
  ::close(cote[0]);
  if (refus) {
    // A stop or a timeout ends the sandbox and gives only the reason: the output read so far is
    // not returned.
    bac->fermer();
    return echec(*refus);
  }
  // A bound reached ends the whole tree, background included.
  const auto borne = code_lu == "P" ? platform::GroupeDeProcessus::Borne::processus
                     : groupe       ? groupe->atteinte()
                                    : platform::GroupeDeProcessus::Borne::aucune;
  if (borne != platform::GroupeDeProcessus::Borne::aucune) {
    bac->fermer();
    if (groupe) groupe->tuer();
    return echec(phrase_de_borne(borne, BAC_PROCESSUS_MAX, BAC_MEMOIRE_MAX));
  }
  // The shell has ended: what it wrote is in the pipe; a background process
  // that holds the pipe open does not hold the answer.
  const auto fin_du_reliquat = std::chrono::steady_clock::now() + RELIQUAT_MAX;
  // The zero wait takes only what is already in the pipe: an empty pipe ends the loop at once, and
  // the time bound ends it when a background process keeps writing.
  while (fds[0].fd >= 0 && std::chrono::steady_clock::now() < fin_du_reliquat) {
    pollfd f{fds[0].fd, POLLIN, 0};
    if (::poll(&f, 1, 0) <= 0 || !lire_ce_qui_est_pret(f.fd, sortie)) break;
  }
  if (code_lu.empty()) {
    // The sandbox could not start the shell.
    bac->fermer();
    // The output then holds whatever was printed before the failure, so its first 500 characters
    // go into the message.
    throw std::runtime_error("le bac à sable de la commande n'a pas démarré : " +
                             std::string(commun::premiers_points(commun::decoder_utf8(sortie), 500)));
  }
  const int code = std::atoi(code_lu.c_str());
  std::string texte = [&] {
    // The raw head is passed on, not copied: valid UTF-8 (a flood's usual
    // case) is cleaned in its own buffer, so it is never held twice.
    std::string brute = std::exchange(sortie, {});
    if (!domain::est_utf8_valide(brute)) brute = commun::decoder_utf8(brute);
    return borner_la_sortie(options_.regles.nettoyer_sortie(std::move(brute)));
  }();
  std::string contenu = texte.empty() ? "code de sortie " + std::to_string(code) + " (aucune sortie)"
                                      : "code de sortie " + std::to_string(code) + "\n" + texte;
  // The block drawn from the journal goes ahead of the exit code and the output, and is built from
  // the output as cleaned and bounded.
  if (options_.regles.lance_pytest(commande)) contenu = bloc_verifie(texte, *journal_, contexte.conversation_id) + contenu;
  ResultatOutil r{.ok = code == 0, .contenu = std::move(contenu), .provenance = "terminal : " + cwd, .tiers = true};
  // Left at its default unless the rules recognise the command as read-only, whatever its exit
  // code.
  if (options_.regles.est_lecture_seule(commande)) r.mutation = false;
  // A failed command announces no file, even if it wrote some before failing.
  if (code == 0) r.fichiers_produits = livrables_de_la_commande(commande, cwd, debut);
  return r;
}

}  // namespace orvalin::tools::adapters
