#include "support/processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace orvalin::tests {

Enfant lancer(const std::string& programme, const std::vector<std::string>& arguments,
              const std::optional<std::map<std::string, std::string>>& environnement) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> args{programme};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_textes;
  std::vector<char*> envp;
  if (environnement) {
    for (const auto& [k, v] : *environnement) env_textes.push_back(k + "=" + v);
    for (auto& e : env_textes) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(),
                              environnement ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (r != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    throw std::runtime_error("posix_spawn " + programme);
  }
  return Enfant{.pid = pid, .entree = in[1], .sortie = out[0], .erreur = err[0]};
}

Sortie executer(const std::string& programme, const std::vector<std::string>& arguments,
                const std::optional<std::map<std::string, std::string>>& environnement, const std::string& entree) {
  const Enfant enfant = lancer(programme, arguments, environnement);
  const pid_t pid = enfant.pid;
  const int sortie = enfant.sortie;
  const int erreur = enfant.erreur;
  Sortie s;
  std::size_t ecrit = 0;
  int fd_entree = enfant.entree;
  if (entree.empty()) {
    ::close(fd_entree);
    fd_entree = -1;
  }
  bool ouverts[2] = {true, true};
  while (ouverts[0] || ouverts[1] || fd_entree >= 0) {
    pollfd fds[3] = {{ouverts[0] ? sortie : -1, POLLIN, 0}, {ouverts[1] ? erreur : -1, POLLIN, 0},
                     {fd_entree, POLLOUT, 0}};
    if (::poll(fds, 3, 30000) <= 0) break;
    char tampon[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, tampon, sizeof tampon);
      if (n <= 0) {
        ouverts[i] = false;
        continue;
      }
      (i == 0 ? s.sortie : s.erreur).append(tampon, static_cast<std::size_t>(n));
    }
    if (fd_entree >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(fd_entree, entree.data() + ecrit, entree.size() - ecrit);
      if (n > 0) ecrit += static_cast<std::size_t>(n);
      if (n <= 0 || ecrit == entree.size()) {
        ::close(fd_entree);
        fd_entree = -1;
      }
    }
  }
  ::close(sortie);
  ::close(erreur);
  if (fd_entree >= 0) ::close(fd_entree);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  s.statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  return s;
}

std::vector<std::string> lignes_de_commande_marquees(const std::string& marque) {
  std::vector<std::string> lignes;
  std::error_code ec;
  for (const auto& entree : std::filesystem::directory_iterator("/proc", ec)) {
    // A process that ends meanwhile reads as empty: its file fails to open
    // or, once open, its read fails with ESRCH (which a stream iterator would
    // throw, hence the plain read).
    std::string ligne;
    const int fd = ::open((entree.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char morceau[4096];
    ssize_t lus;
    while ((lus = ::read(fd, morceau, sizeof morceau)) > 0) ligne.append(morceau, static_cast<std::size_t>(lus));
    ::close(fd);
    if (lus < 0) continue;
    if (ligne.find(marque) != std::string::npos) lignes.push_back(std::move(ligne));
  }
  return lignes;
}

std::string chemin_d_essai(const char* variable) {
  const char* c = std::getenv(variable);
  if (!c || !*c) throw std::runtime_error(std::string(variable) + " non défini");
  return c;
}

std::string chemin_du_runtime() { return chemin_d_essai("ORVALIN_RUNTIME"); }

std::filesystem::path dossier_des_tests() { return chemin_d_essai("ORVALIN_DOSSIER_DES_TESTS"); }

}  // namespace orvalin::tests
