/*
 * Finds a llama-server program and model files on the workstation, checks the model and runs the
 * server as a child process on the loopback interface. `trouver` turns a catalogue entry into a
 * ConfigLlama. A ServeurLlama built from it then checks the digest, picks a port, writes a fresh
 * key to a file, launches the command and polls /health until a 200 comes. The process, address,
 * key and log path are shared state under one lock, which `demarrer` holds for its whole wait.
 * `arreter`, which the destructor also runs, ends the process.
 */
#include "llm/adapters/serveur_llama.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <array>
#include <fstream>
#include <thread>

#include "commun/commun.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::llm::adapters {

namespace libcurl = reseau::libcurl;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

std::shared_ptr<spdlog::logger> journal_llama() { return commun::journal("orvalin.llm.llama"); }

// The variable wins when it is set; the platform's default folder answers otherwise.
fs::path racine_locale(const platform::Environnement& env) {
  if (auto v = platform::variable(env, "LOCALAPPDATA")) return *v;
  return platform::racine_locale_par_defaut(env);
}

fs::path racine_itinerante(const platform::Environnement& env) {
  if (auto v = platform::variable(env, "APPDATA")) return *v;
  return platform::racine_itinerante_par_defaut(env);
}

// Goes through the link to the running executable, so the result does not depend on the current
// directory. An unreadable link gives an empty path instead of an exception.
fs::path dossier_du_runtime() {
  std::error_code ec;
  const auto programme = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : programme.parent_path();
}

// With the error code, a missing or unreadable path is a plain false: the searches then move on to
// the next folder.
bool est_fichier(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Nothing, not 0, on failure: compared with an expected size, a missing file is then never equal.
std::optional<std::uint64_t> taille(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return t;
}

// The status of a GET, or nothing when no answer came (refused, time-out…).
std::optional<long> statut_de(const std::string& adresse, std::chrono::milliseconds delai) {
  CURL* e = libcurl::easy_init();
  if (!e) return std::nullopt;
  libcurl::easy_setopt(e, CURLOPT_URL, adresse.c_str());
  libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(delai.count()));
  // Discards the body, which libcurl would otherwise print on standard output. Returning the full
  // count says that all bytes were taken; any other value would abort the transfer.
  libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t t, std::size_t n, void*) { return t * n; });
  const CURLcode r = libcurl::easy_perform(e);
  long statut = 0;
  if (r == CURLE_OK) libcurl::easy_getinfo(e, CURLINFO_RESPONSE_CODE, &statut);
  libcurl::easy_cleanup(e);
  if (r != CURLE_OK) return std::nullopt;
  return statut;
}

// A port the system gives on the loopback interface, free when asked.
int port_libre() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose; getsockname then reads the chosen port back into `adresse`.
  adresse.sin_port = 0;
  socklen_t longueur = sizeof adresse;
  if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
    // `close` may overwrite errno, so the cause is kept first.
    const int e = errno;
    ::close(s);
    throw std::system_error(e, std::generic_category(), "port libre");
  }
  ::close(s);
  return ntohs(adresse.sin_port);
}

// 32 bytes of the cryptographic source in URL-safe Base64 without padding.
std::string cle_aleatoire() {
  std::array<unsigned char, 32> octets{};
  if (RAND_bytes(octets.data(), static_cast<int>(octets.size())) != 1)
    throw std::runtime_error("source aléatoire indisponible");
  // 32 bytes make 11 groups of 4 characters, so 44, plus the NUL that EVP_EncodeBlock adds: 45 of
  // the 48 bytes are used. `n` is 44 without the NUL, and the one '=' of padding goes below,
  // leaving a key of 43 characters.
  std::array<unsigned char, 48> texte{};
  const int n = EVP_EncodeBlock(texte.data(), octets.data(), static_cast<int>(octets.size()));
  std::string cle(reinterpret_cast<const char*>(texte.data()), static_cast<std::size_t>(n));
  std::replace(cle.begin(), cle.end(), '+', '-');
  std::replace(cle.begin(), cle.end(), '/', '_');
  cle.erase(std::remove(cle.begin(), cle.end(), '='), cle.end());
  return cle;
}

// The key is readable by the user alone: other accounts of the machine could
// otherwise read it while the server loads.
void ecrire_la_cle(const fs::path& chemin, const std::string& cle) {
  // A stale file of the same name (an earlier process with this pid) may carry
  // another mode or owner: it goes first, and the new one is created afresh.
  if (::unlink(chemin.c_str()) != 0 && errno != ENOENT)
    throw std::system_error(errno, std::generic_category(), chemin.string());
  // O_EXCL fails if the name exists again since the unlink, and O_NOFOLLOW refuses a symbolic
  // link. The mode is given at creation, so the file is never open to others, even briefly.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), chemin.string());
  ::fchmod(fd, 0600);
  const bool ecrit = ::write(fd, cle.data(), cle.size()) == static_cast<ssize_t>(cle.size());
  // Saved before `close`, which may change errno.
  const int e = errno;
  ::close(fd);
  if (!ecrit) throw std::system_error(e, std::generic_category(), chemin.string());
}

// Removes the key file however the wait ends.
struct EffaceurDeCle {
  fs::path chemin;
  // The error code keeps the destructor from throwing, since it also runs while a failed start
  // unwinds.
  ~EffaceurDeCle() {
    std::error_code ec;
    fs::remove(chemin, ec);
  }
};


}  // namespace

int fils_par_defaut() {
  static const int fils = [] {
    // An unknown count (0) is taken as 2 and gives 1 thread. 1 processor halves to 0 and is raised
    // to 1, 8 give 4, and 16 give 8, lowered to 6. The static keeps the first answer for the life
    // of the process.
    const unsigned processeurs = std::thread::hardware_concurrency();
    const int n = processeurs == 0 ? 2 : static_cast<int>(processeurs);
    return std::clamp(n / 2, 1, 6);
  }();
  return fils;
}

// The message carries the exit code alone; the end of the server's log travels apart, in
// `journal()`.
ArretAuDemarrage::ArretAuDemarrage(int code, std::string journal)
    : std::runtime_error("llama-server s'est arrêté au démarrage (code " + std::to_string(code) + ")"),
      code_(code),
      journal_(std::move(journal)) {}

EmplacementsLlama emplacements_par_defaut(std::string_view variante, const platform::Environnement& env) {
  const std::string v = std::string(domain::BUILD_LLAMA) + "-" + std::string(variante);
  const fs::path local = racine_locale(env);
  const fs::path itinerant = racine_itinerante(env);
  const fs::path maison = platform::dossier_personnel(env);
  EmplacementsLlama e;
  // The order is the search priority: beside the runtime first, then the user's folders. Each ends
  // in the build and variant, so another build's program is not picked up.
  e.programmes = {dossier_du_runtime() / "llama-server" / v, local / "Orvalin" / "llama-server" / v,
                  maison / ".orvalin" / "llama-server" / v,
                  itinerant / "Orvalin Agent" / "data" / "llama_server" / v};
  // These do not depend on the variant, which is why callers that want models alone can pass
  // "vulkan". The first folder is also the one `dossier_des_modeles` returns, so reordering the
  // list moves the downloads.
  e.modeles = {local / "Orvalin" / "modeles", maison / ".orvalin" / "modeles",
               itinerant / "Orvalin Agent" / "data" / "models_cache" / "gguf"};
  return e;
}

std::optional<fs::path> binaire_llama(std::string_view variante, const platform::Environnement& env) {
  for (const auto& dossier : emplacements_par_defaut(variante, env).programmes) {
    const auto chemin = dossier / NOM_DU_BINAIRE;
    // A file without execute permission is passed over and the search goes on to the next folder.
    if (est_fichier(chemin) && ::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return std::nullopt;
}

bool llama_server_present(const platform::Environnement& env) {
  return binaire_llama("vulkan", env) || binaire_llama("cpu", env);
}

fs::path dossier_des_modeles(const platform::Environnement& env) {
  return emplacements_par_defaut("vulkan", env).modeles.front();
}

// Compares sizes without reading the content, which keeps it cheap for files of several gigabytes.
// A truncated copy in one folder does not hide a complete one in a later folder.
bool modele_present(const domain::ModeleLocal& modele, const platform::Environnement& env) {
  for (const auto& dossier : emplacements_par_defaut("vulkan", env).modeles)
    if (taille(dossier / modele.fichier) == modele.octets) return true;
  return false;
}

std::string empreinte_du_fichier(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw std::system_error(errno, std::generic_category(), chemin.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  std::vector<char> bloc(BLOC_D_EMPREINTE);
  // The last read usually comes up short and sets the end-of-file state, yet `gcount` still tells
  // how many bytes arrived. They are digested before the loop test ends the reading.
  while (flux) {
    flux.read(bloc.data(), static_cast<std::streamsize>(bloc.size()));
    const auto lus = flux.gcount();
    if (lus > 0) EVP_DigestUpdate(ctx.get(), bloc.data(), static_cast<std::size_t>(lus));
  }
  // The loop ends in the same way at the end of the file and on a read error; `bad` tells them
  // apart, so a partial read does not yield a digest.
  if (flux.bad()) throw std::system_error(EIO, std::generic_category(), chemin.string());
  std::array<unsigned char, EVP_MAX_MD_SIZE> empreinte{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), empreinte.data(), &n);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string texte;
  // High half first: the byte 0xA7 becomes "a7". The 32 bytes of SHA-256 give 64 characters.
  for (unsigned int i = 0; i < n; ++i) {
    texte += HEX[empreinte[i] >> 4];
    texte += HEX[empreinte[i] & 0xF];
  }
  return texte;
}

void verifier_modele(const fs::path& chemin, std::string_view sha256) {
  if (!est_fichier(chemin)) throw ModeleCorrompu("modèle absent : " + chemin.string());
  const auto trouvee = empreinte_du_fichier(chemin);
  // A comparison of text: `sha256` must be in lower case, as `empreinte_du_fichier` writes it.
  if (trouvee != sha256)
    throw ModeleCorrompu("empreinte inattendue pour " + chemin.filename().string() + " : " + trouvee);
}

std::optional<Trouvaille> trouver(std::string_view id, bool sur_gpu, const platform::Environnement& env) {
  auto modele = domain::modele_du_catalogue(id);
  if (!modele) return std::nullopt;
  // The variant is a preference: when its program is missing, the other one is used rather than
  // giving up.
  const std::string_view preferee = sur_gpu ? "vulkan" : "cpu";
  const std::string_view autre = sur_gpu ? "cpu" : "vulkan";
  auto binaire = binaire_llama(preferee, env);
  if (!binaire) binaire = binaire_llama(autre, env);

  const auto dossiers = emplacements_par_defaut("vulkan", env).modeles;
  const auto premiere_copie = [&](const std::string& fichier) -> std::optional<fs::path> {
    for (const auto& d : dossiers)
      if (est_fichier(d / fichier)) return d / fichier;
    return std::nullopt;
  };
  // Only the file's existence is tested here; its content is checked by `demarrer` when
  // verification is on.
  const auto chemin_modele = premiere_copie(modele->fichier);
  if (!binaire || !chemin_modele) return std::nullopt;

  std::optional<fs::path> projecteur;
  if (modele->projecteur) {
    projecteur = premiere_copie(modele->projecteur->fichier);
    // The projector is optional: a missing one, or one of the wrong size, is left out and the
    // model is still returned.
    if (projecteur && taille(*projecteur) != modele->projecteur->octets) projecteur.reset();
  }
  // Without a GPU the layer count is forced to 0. With one it stays empty, so `commande` omits
  // -ngl and leaves the choice to the server.
  ConfigLlama config{.binaire = *binaire,
                     .modele = *chemin_modele,
                     .couches_gpu = sur_gpu ? std::nullopt : std::optional<int>(0),
                     .projecteur = projecteur};
  return Trouvaille{std::move(config), std::move(*modele)};
}

ServeurLlama::ServeurLlama(ConfigLlama config, domain::ModeleLocal modele, bool verifier)
    : config_(std::move(config)), modele_(std::move(modele)), verifier_(verifier) {}

ServeurLlama::~ServeurLlama() { arreter(); }

// Builds the argument list without touching any state. The key is given as a file path because a
// command line can be seen by other accounts of the machine.
std::vector<std::string> ServeurLlama::commande(int port, const fs::path& fichier_de_cle) const {
  std::vector<std::string> c{config_.binaire.string(), "-m", config_.modele.string(), "--host", "127.0.0.1",
                             "--port", std::to_string(port), "-c", std::to_string(config_.contexte)};
  if (config_.couches_gpu) {
    c.push_back("-ngl");
    c.push_back(std::to_string(*config_.couches_gpu));
  }
  // Both halves of the key-value cache get the same type, and "-fa on" goes with them: llama.cpp
  // needs flash attention for a quantised value cache. The pointers from `c_str` stay valid
  // because `config_` is const.
  for (const char* a : {"-ctk", config_.kv.c_str(), "-ctv", config_.kv.c_str(), "-fa", "on", "--jinja", "--reasoning",
                        modele_.raisonnement_coupe ? "off" : "auto", "--no-webui", "--parallel", "1", "--cache-ram",
                        "0", "-fit", "on", "--threads"})
    c.emplace_back(a);
  c.push_back(std::to_string(config_.fils));
  c.push_back("--api-key-file");
  c.push_back(fichier_de_cle.string());
  if (config_.projecteur) {
    c.push_back("--mmproj");
    c.push_back(config_.projecteur->string());
  }
  return c;
}

// Runs wholly under the lock, health wait included, so `arreter`, `pid` or `url` called from
// another thread waits until the start has succeeded or failed.
void ServeurLlama::demarrer(const std::optional<fs::path>& journal, const SurPhase& sur_phase) {
  std::lock_guard verrou(verrou_);
  const auto phase = [&](std::string_view p) {
    if (sur_phase) sur_phase(p);
  };
  journal_ = journal;
  // Comes before the port, the key and the process: a corrupt model throws here while an earlier
  // server of this object is still running.
  if (verifier_) {
    phase("checking");
    verifier_modele(config_.modele, modele_.sha256);
  }
  const int port = port_libre();
  cle_ = cle_aleatoire();
  // The key goes beside the server's log; without one, into a private
  // temporary folder (never into the user's home).
  fs::path dossier_de_cle;
  if (journal) {
    dossier_de_cle = journal->parent_path();
    fs::create_directories(dossier_de_cle);
  } else {
    // mkdtemp replaces the six X in place, hence the mutable string, and creates the folder with
    // access for its owner alone.
    std::string modele = (fs::temp_directory_path() / "orvalin-cle-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::system_error(errno, std::generic_category(), "dossier de la clé");
    dossier_de_cle = modele;
  }
  // Declared before the file is written, so that a failed write is cleaned up too. It lives until
  // this method returns: the server needs the file while it starts, and no longer once it answers.
  EffaceurDeCle effaceur{dossier_de_cle / (".cle-llama-" + std::to_string(::getpid()))};
  ecrire_la_cle(effaceur.chemin, cle_);

  // A server from an earlier start of this object is closed first: never two.
  processus_.reset();
  processus_ = platform::ProcessusEnfant::demarrer(commande(port, effaceur.chemin),
                                                   platform::OptionsProcessus{.journal = journal});
  url_ = "http://127.0.0.1:" + std::to_string(port);
  phase("starting");
  attendre_la_sante(phase);
}

// Called with the lock held and `processus_` set. No answer, or a status other than 200 and 503,
// just means another turn. The limit is tested once per turn, so a 180 s wait can last about 2.5 s
// more: one probe of 2 s and one pause of 0.5 s.
void ServeurLlama::attendre_la_sante(const SurPhase& sur_phase) {
  const auto limite = Horloge::now() + attente_;
  bool chargement_annonce = false;
  while (Horloge::now() < limite) {
    // Tested before each probe, so a server that died is reported at once with its code and log
    // instead of running out the whole wait.
    if (auto code = processus_->code_de_sortie()) throw ArretAuDemarrage(*code, fin_du_journal());
    const auto statut = statut_de(url_ + "/health", DELAI_DE_SANTE);
    if (statut == 200) {
      journal_llama()->info("llama-server prêt sur {}", url_);
      return;
    }
    // The server answers 503 while it loads the model; the flag makes the phase announced once,
    // not at every probe.
    if (statut == 503 && !chargement_annonce) {
      chargement_annonce = true;
      sur_phase("loading");
    }
    std::this_thread::sleep_for(PAUSE_DE_SANTE);
  }
  throw DemarrageTropLong();
}

std::string ServeurLlama::fin_du_journal() const {
  if (!journal_) return {};
  std::ifstream flux(*journal_, std::ios::binary);
  if (!flux) return {};
  flux.seekg(0, std::ios::end);
  const auto fin = static_cast<std::size_t>(std::max<std::streamoff>(flux.tellg(), 0));
  // A log of 10000 bytes is read from byte 6000; one of 3000 is read whole. A failed `tellg` gives
  // -1, raised to 0 above, and the result is empty.
  const auto debut = fin > FIN_DU_JOURNAL ? fin - FIN_DU_JOURNAL : 0;
  flux.seekg(static_cast<std::streamoff>(debut));
  std::string octets(fin - debut, '\0');
  flux.read(octets.data(), static_cast<std::streamsize>(octets.size()));
  // Keeps just the bytes really read.
  octets.resize(static_cast<std::size_t>(flux.gcount()));
  // Invalid UTF-8 (a sequence cut by the 4000-byte window) becomes U+FFFD.
  return commun::decoder_utf8(octets);
}

std::optional<pid_t> ServeurLlama::pid() const {
  std::lock_guard verrou(verrou_);
  if (!processus_) return std::nullopt;
  return processus_->pid();
}

bool ServeurLlama::vivant() const {
  std::lock_guard verrou(verrou_);
  return processus_ && processus_->vivant();
}

void ServeurLlama::arreter() { arreter(std::chrono::steady_clock::now() + DELAI_D_ARRET); }

// Does nothing without a process, so the destructor may follow an explicit stop. `url_` and `cle_`
// keep their last values afterwards.
void ServeurLlama::arreter(std::chrono::steady_clock::time_point echeance) {
  std::lock_guard verrou(verrou_);
  if (!processus_) return;
  if (processus_->vivant()) {
    processus_->terminer();
    // The wait stays between 0 and 10 s: a deadline 3 s away gives 3 s, one 30 s away gives 10 s,
    // and one already past gives 0 rather than a negative duration.
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
    processus_->attendre(std::clamp(reste, std::chrono::milliseconds(0), std::chrono::milliseconds(DELAI_D_ARRET)));
  }
  processus_->fermer();
  processus_.reset();
}

// Returns a copy made under the lock, since a later `demarrer` replaces the string.
std::string ServeurLlama::url() const {
  std::lock_guard verrou(verrou_);
  return url_;
}

std::string ServeurLlama::cle() const {
  std::lock_guard verrou(verrou_);
  return cle_;
}

}  // namespace orvalin::llm::adapters
