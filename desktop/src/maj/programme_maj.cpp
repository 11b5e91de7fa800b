/*
 * Carries an update from manifest to running installer. verifier fetches the manifest and
 * describes only a strictly greater version; telecharger streams that version's file into a
 * private folder, feeding the signature check with the same bytes it writes; installer starts the
 * checked file and ends the program. Both requests go through executer, whose curl callbacks share
 * one Echange holding the status, the announced size and the caller's limits. A refusal by those
 * callbacks counts as a completed exchange, so each caller must look at the status and its own
 * flags before using the result.
 */
#include "maj/programme_maj.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>
#include <mutex>
#include <vector>

#include "commun/json.hpp"
#include "maj/version.hpp"

extern char** environ;

namespace orvalin::coquille::maj {
namespace {

using commun::Erreur;
using commun::Resultat;

Erreur echec_de_maj(std::string texte) { return Erreur::de("maj", std::move(texte)); }

std::string texte_systeme(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

void initialiser_curl() {
  static std::once_flag fait;
  std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool est_decimal(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// One GET. The body goes to `sur_corps`, which may refuse it (returns false);
// the status and the announced size are known before the first byte is passed.
struct Echange {
  // Set by executer, which also frees it; the callbacks may use it only while the transfer runs.
  CURL* poignee = nullptr;
  long statut = 0;
  std::optional<std::uint64_t> annonce;
  std::function<bool(std::string_view)> sur_corps;
  std::function<bool()> sur_entetes;  // once the status line and headers are in
  bool entetes_vus = false;
  bool refuse = false;
};

std::size_t recevoir_entete(char* donnees, std::size_t taille, std::size_t n, void* contexte) {
  auto& e = *static_cast<Echange*>(contexte);
  std::string_view ligne(donnees, taille * n);
  while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.remove_suffix(1);
  if (ligne.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue): forget the previous block.
    e.annonce.reset();
    e.entetes_vus = false;
  } else if (const auto deux_points = ligne.find(':'); deux_points != std::string_view::npos) {
    std::string nom(ligne.substr(0, deux_points));
    for (auto& c : nom) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto valeur = ligne.substr(deux_points + 1);
    while (!valeur.empty() && (valeur.front() == ' ' || valeur.front() == '\t')) valeur.remove_prefix(1);
    while (!valeur.empty() && (valeur.back() == ' ' || valeur.back() == '\t')) valeur.remove_suffix(1);
    if (nom == "content-length") {
      std::uint64_t n64 = 0;
      // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, while twenty digits
      // may not. The loop below runs on malformed values too, but its result is kept only when
      // this test passed; otherwise the size stays unannounced.
      bool ok = est_decimal(valeur) && valeur.size() <= 19;
      for (char c : valeur) n64 = n64 * 10 + static_cast<std::uint64_t>(c - '0');
      if (ok) e.annonce = n64;
    }
  }
  return taille * n;
}

std::size_t recevoir_corps(char* donnees, std::size_t taille, std::size_t n, void* contexte) {
  auto& e = *static_cast<Echange*>(contexte);
  // The first body chunk proves that the headers are complete. The status must be stored before
  // sur_entetes runs, since the callers' lambdas read it from the same Echange. Returning 0 for a
  // non-empty chunk makes curl abort the transfer.
  if (!e.entetes_vus) {
    e.entetes_vus = true;
    curl_easy_getinfo(e.poignee, CURLINFO_RESPONSE_CODE, &e.statut);
    if (e.sur_entetes && !e.sur_entetes()) {
      e.refuse = true;
      return 0;
    }
  }
  if (!e.sur_corps(std::string_view(donnees, taille * n))) {
    e.refuse = true;
    return 0;
  }
  return taille * n;
}

// Runs the exchange; answers curl's error text when the transfer itself failed
// (a refusal by the callbacks is the caller's to explain).
Resultat<void> executer(const ConfigurationMaj& conf, const std::string& adresse, const char* accepte, Echange& e) {
  initialiser_curl();
  CURL* curl = curl_easy_init();
  if (!curl) return echec_de_maj("client HTTP indisponible");
  e.poignee = curl;
  char message[CURL_ERROR_SIZE] = {0};
  curl_slist* entetes = curl_slist_append(nullptr, (std::string("Accept: ") + accepte).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, adresse.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, entetes);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, conf.protocoles.c_str());
  // Redirects are not followed: a 302 ends here with that status, which statut_reussi counts as a
  // failure.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would be unsound with passes running
  // on a background thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, ("Orvalin/" + conf.version_courante).c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(conf.delai_connexion.count()));
  // Less than 1 byte per second throughout delai_sans_debit aborts the transfer. This bounds a
  // stall, not the total time, so a slow but moving download may go on.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(conf.delai_sans_debit.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, recevoir_entete);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &e);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, recevoir_corps);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &e);
  const CURLcode code = curl_easy_perform(curl);
  // Read again because a response without a body, such as a 204, may never reach the code in
  // recevoir_corps that stores the status.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &e.statut);
  curl_slist_free_all(entetes);
  curl_easy_cleanup(curl);
  // A callback's refusal reaches curl as CURLE_WRITE_ERROR. Only with refuse set is it reported as
  // success, leaving the explanation to the caller; any other code is a genuine transfer failure.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && e.refuse)) return commun::Rien{};
  return echec_de_maj(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
}

bool statut_reussi(long s) { return s >= 200 && s <= 299; }

// Removes the download's name and private folder whatever happens.
struct DossierPrive {
  std::filesystem::path dossier;
  std::filesystem::path fichier;
  ~DossierPrive() {
    // The file goes first, as rmdir removes only an empty folder. Unlinking drops the name but not
    // the inode, which lives on while a descriptor is open; that is how the installer returned by
    // telecharger outlasts this cleanup.
    if (!fichier.empty()) ::unlink(fichier.c_str());
    if (!dossier.empty()) ::rmdir(dossier.c_str());
  }
};

struct Descripteur {
  int fd = -1;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

// write may accept only part of the bytes: if it takes 10000 of 16384, the loop goes on with the
// remaining 6384. On false, errno still holds the cause, which the caller reads at once.
bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Starts the installer from its descriptor in a detached grandchild, and learns
// through a close-on-exec pipe whether the exec itself went through.
Resultat<void> demarrer_detache(const InstallateurVerifie& installateur) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return echec_de_maj(texte_systeme(errno));
  const int fd = installateur.descripteur();
  // Two forks: the middle process opens a new session and exits at once, so the parent can reap it
  // without waiting for the installer. The orphaned grandchild is reaped by the system and leaves
  // no zombie here.
  const pid_t enfant = ::fork();
  if (enfant < 0) {
    const int e = errno;
    ::close(tube[0]);
    ::close(tube[1]);
    return echec_de_maj(texte_systeme(e));
  }
  if (enfant == 0) {
    ::close(tube[0]);
    ::setsid();
    const pid_t petit_enfant = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (petit_enfant != 0) ::_exit(petit_enfant < 0 ? 1 : 0);
    // A script's interpreter reopens the file through /proc/self/fd: the
    // descriptor has to survive the exec.
    const int drapeaux = ::fcntl(fd, F_GETFD);
    ::fcntl(fd, F_SETFD, drapeaux & ~FD_CLOEXEC);
    char nom[] = "orvalin-installateur";
    char passif[] = "--passive";
    char* arguments[] = {nom, passif, nullptr};
    ::fexecve(fd, arguments, environ);
    const int e = errno;
    // The parent has no other way to learn this errno, since it is not the one that waits for the
    // grandchild.
    [[maybe_unused]] auto ecrit = ::write(tube[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(tube[1]);
  int statut = 0;
  while (::waitpid(enfant, &statut, 0) < 0 && errno == EINTR) {
  }
  int erreur_exec = 0;
  ssize_t lu;
  // A successful exec closes the last write end, so read returns 0. A failed one delivers a whole
  // int, for instance 8 (ENOEXEC), reported with "(os error 8)". This end of file can come only
  // because the parent closed its own write end above.
  do {
    lu = ::read(tube[0], &erreur_exec, sizeof erreur_exec);
  } while (lu < 0 && errno == EINTR);
  ::close(tube[0]);
  if (lu == static_cast<ssize_t>(sizeof erreur_exec)) return echec_de_maj(texte_systeme(erreur_exec));
  // Catches a failed second fork: no errno was sent through the pipe, but the middle process
  // exited with 1.
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return echec_de_maj("l'installateur n'a pas pu être lancé");
  return commun::Rien{};
}

}  // namespace

std::string statut_et_raison(long statut) {
  static const std::pair<long, const char*> raisons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {204, "No Content"}, {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}};
  for (const auto& [code, raison] : raisons)
    if (code == statut) return std::to_string(statut) + " " + raison;
  return std::to_string(statut) + " <unknown status code>";
}

InstallateurVerifie::~InstallateurVerifie() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, which the destructor skips, so exactly one object closes the
// descriptor.
InstallateurVerifie::InstallateurVerifie(InstallateurVerifie&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), taille_(autre.taille_) {}

InstallateurVerifie& InstallateurVerifie::operator=(InstallateurVerifie&& autre) noexcept {
  if (this != &autre) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(autre.fd_, -1);
    taille_ = autre.taille_;
  }
  return *this;
}

// Reads at explicit offsets, leaving the descriptor's own position untouched. An error or an early
// end of file stops the loop, and the text is cut to what was read.
std::string InstallateurVerifie::lire() const {
  std::string contenu(taille_, '\0');
  std::size_t lu = 0;
  while (lu < contenu.size()) {
    const ssize_t n = ::pread(fd_, contenu.data() + lu, contenu.size() - lu, static_cast<off_t>(lu));
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  contenu.resize(lu);
  return contenu;
}

// _Exit runs no destructors or exit handlers and need not flush stdio, hence the explicit fflush
// before it.
Installation Installation::du_systeme() {
  return Installation{demarrer_detache, [] {}, [] {
                        std::fflush(nullptr);
                        std::_Exit(0);
                      }};
}

// The version, and the platform's url and signature, must be present as strings. Notes and date
// are optional: a missing or wrongly typed one is ignored. Each key is tested with contains before
// it is read.
Resultat<DescriptionMaj> lire_manifeste(std::string_view texte, std::string_view plateforme) {
  auto lu = commun::lire_json(texte);
  if (!lu.ok() || !lu->is_object()) return echec_de_maj("manifeste de mise à jour illisible : JSON invalide");
  const auto& m = *lu;
  DescriptionMaj d;
  if (!m.contains("version") || !m["version"].is_string())
    return echec_de_maj("manifeste de mise à jour illisible : version absente");
  d.version = m["version"].get<std::string>();
  if (m.contains("notes") && m["notes"].is_string()) d.notes = m["notes"].get<std::string>();
  if (m.contains("pub_date") && m["pub_date"].is_string()) d.date = m["pub_date"].get<std::string>();
  const std::string cle(plateforme);
  if (!m.contains("platforms") || !m["platforms"].is_object() || !m["platforms"].contains(cle) ||
      !m["platforms"][cle].is_object())
    return echec_de_maj("manifeste de mise à jour sans installateur pour " + cle);
  const auto& p = m["platforms"][cle];
  if (!p.contains("url") || !p["url"].is_string() || !p.contains("signature") || !p["signature"].is_string())
    return echec_de_maj("manifeste de mise à jour illisible : adresse ou signature absente pour " + cle);
  d.adresse = p["url"].get<std::string>();
  d.signature = p["signature"].get<std::string>();
  return d;
}

Resultat<ProgrammeMaj> ProgrammeMaj::creer(ConfigurationMaj configuration, Installation installation) {
  // verifier dereferences the parsed current version without testing it. That holds because this
  // is the only way to build a ProgrammeMaj and its configuration is not changed afterwards.
  if (!VersionSemantique::lire(configuration.version_courante))
    return echec_de_maj("version courante illisible : " + configuration.version_courante);
  if (configuration.adresse_manifeste.empty()) return echec_de_maj("adresse du manifeste de mise à jour absente");
  auto cle = ClePublique::lire(configuration.cle_publique);
  if (!cle.ok()) return echec_de_maj(cle.erreur().message);
  return ProgrammeMaj(std::move(configuration), std::move(installation), *cle);
}

Resultat<std::optional<DescriptionMaj>> ProgrammeMaj::verifier() const {
  std::string corps;
  bool trop_grand = false;
  Echange e;
  e.sur_entetes = [&] { return statut_reussi(e.statut); };
  e.sur_corps = [&](std::string_view morceau) {
    // Tested before appending, so the buffer never exceeds the limit; a body of exactly the limit
    // is accepted.
    if (corps.size() + morceau.size() > configuration_.taille_max_manifeste) {
      trop_grand = true;
      return false;
    }
    corps.append(morceau);
    return true;
  };
  ESSAYER(executer(configuration_, configuration_.adresse_manifeste, "application/json", e));
  // executer also succeeds when a callback refused, so both causes are sorted out here, before the
  // possibly partial body is parsed.
  if (!statut_reussi(e.statut))
    return echec_de_maj("manifeste de mise à jour inaccessible : statut " + statut_et_raison(e.statut));
  if (trop_grand) return echec_de_maj("manifeste de mise à jour trop volumineux");
  auto lu = commun::lire_json(corps);
  if (!lu.ok() || !lu->is_object()) return echec_de_maj("manifeste de mise à jour illisible : JSON invalide");
  if (!lu->contains("version") || !(*lu)["version"].is_string())
    return echec_de_maj("manifeste de mise à jour illisible : version absente");
  // The version is judged before the rest of the manifest is required. One that offers nothing
  // newer therefore gives an empty result, even if it lacks an entry for this platform.
  const auto offerte = VersionSemantique::lire((*lu)["version"].get<std::string>());
  if (!offerte) return echec_de_maj("manifeste de mise à jour illisible : version invalide");
  // Only a greater version is offered: an older installer, even validly
  // signed, must not take the program back to a release with known faults.
  if (*offerte <= *VersionSemantique::lire(configuration_.version_courante))
    return std::optional<DescriptionMaj>();
  auto description = ESSAYER(lire_manifeste(corps, configuration_.plateforme));
  return std::optional<DescriptionMaj>(std::move(description));
}

Resultat<InstallateurVerifie> ProgrammeMaj::telecharger(const DescriptionMaj& description,
                                                       const SurMorceau& sur_morceau) const {
  // The signature is parsed and the verifier opened before any folder or request is made, so an
  // unusable signature costs no download.
  auto signature = Signature::lire(description.signature);
  if (!signature.ok()) return echec_de_maj(signature.erreur().message);
  auto ouvert = VerificateurMinisign::ouvrir(cle_, *signature, description.version);
  if (!ouvert.ok()) return echec_de_maj(ouvert.erreur().message);
  auto verificateur = std::move(ouvert).valeur();

  std::error_code ec;
  const auto racine = configuration_.dossier_temporaire.empty() ? std::filesystem::temp_directory_path(ec)
                                                                : configuration_.dossier_temporaire;
  if (ec) return echec_de_maj("dossier temporaire introuvable : " + ec.message());
  // mkdtemp replaces the X characters in place, so the string must be writable and holds the real
  // path afterwards.
  std::string modele = (racine / "orvalin-maj-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700: nobody else can list or enter it.
  if (!::mkdtemp(modele.data())) return echec_de_maj("dossier temporaire : " + texte_systeme(errno));
  DossierPrive prive{modele, {}};
  const auto chemin = prive.dossier / "installateur";
  Descripteur ecriture{::open(chemin.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
  if (ecriture.fd < 0) return echec_de_maj("fichier de l'installateur : " + texte_systeme(errno));
  // Recorded only once the file was created here; the cleanup then has a name to unlink.
  prive.fichier = chemin;

  const std::uint64_t plafond = configuration_.taille_max_installateur;
  std::uint64_t recus = 0;
  std::optional<std::string> refus;
  Echange e;
  e.sur_entetes = [&] {
    if (!statut_reussi(e.statut)) return false;
    // An oversized announcement is refused before a single byte is written. The size can be
    // absent, so sur_corps counts for itself as well.
    if (e.annonce && *e.annonce > plafond) {
      refus = "installateur trop volumineux : " + std::to_string(*e.annonce) + " octets annoncés, plafond " +
              std::to_string(plafond);
      return false;
    }
    return true;
  };
  e.sur_corps = [&](std::string_view morceau) {
    // With the default limit of 536870912 bytes, 536870000 received and a chunk of 1000 would make
    // 536871000: the chunk is refused before it is written.
    if (recus + morceau.size() > plafond) {
      refus = "installateur trop volumineux : plus de " + std::to_string(plafond) + " octets";
      return false;
    }
    if (!ecrire_tout(ecriture.fd, morceau)) {
      refus = "écriture de l'installateur : " + texte_systeme(errno);
      return false;
    }
    verificateur.ajouter(morceau);
    recus += morceau.size();
    if (sur_morceau) sur_morceau(morceau.size(), e.annonce);
    return true;
  };
  auto transfert = executer(configuration_, description.adresse, "application/octet-stream", e);
  // The order matters. A bad status makes sur_entetes refuse without filling refus, and executer
  // still answers success, so it must be caught first. Status 0 means that no response came; the
  // transfer error below then explains it.
  if (e.statut != 0 && !statut_reussi(e.statut))
    return echec_de_maj("Download request failed with status: " + statut_et_raison(e.statut));
  if (refus) return echec_de_maj(*refus);
  if (!transfert.ok()) return std::move(transfert).erreur();
  if (e.annonce && *e.annonce != recus)
    return echec_de_maj("installateur incomplet : " + std::to_string(recus) + " octets reçus sur " +
                        std::to_string(*e.annonce));
  // Concluded only after the last chunk was added; until this succeeds the file on disk is
  // unverified and must not be handed out.
  if (auto verdict = verificateur.conclure(); !verdict.ok()) return echec_de_maj(verdict.erreur().message);

  // The descriptor that will be started is taken from the very inode that was
  // hashed, never from the name; the writer is closed so that the exec is not
  // refused with ETXTBSY.
  ::fchmod(ecriture.fd, 0500);
  const std::string par_descripteur = "/proc/self/fd/" + std::to_string(ecriture.fd);
  // Reopening gives a separate read-only open file; a dup would share the writer's access mode and
  // keep the inode open for writing.
  const int lecture = ::open(par_descripteur.c_str(), O_RDONLY | O_CLOEXEC);
  if (lecture < 0) return echec_de_maj("fichier de l'installateur : " + texte_systeme(errno));
  return InstallateurVerifie(lecture, recus);
}

Resultat<void> ProgrammeMaj::installer(MajPrete maj) const {
  char debut[4] = {0};
  const ssize_t lu = ::pread(maj.installateur.descripteur(), debut, sizeof debut, 0);
  // A failed read gives an empty view, which is refused as an unknown type. In the test below the
  // literal is split because E is a hexadecimal digit and would otherwise be absorbed into the
  // \x7f escape.
  const std::string_view tete(debut, lu > 0 ? static_cast<std::size_t>(lu) : 0);
  // The Linux stand-ins of an executable installer: an ELF program or a script.
  if (!tete.starts_with("\x7f" "ELF") && !tete.starts_with("#!"))
    return echec_de_maj("installateur de type inconnu");
  // Runs before the start, so the clean-up has already happened if the start then fails and the
  // error goes back to the caller.
  if (installation_.avant_sortie) installation_.avant_sortie();
  ESSAYER(installation_.demarrer(maj.installateur));
  installation_.terminer();
  return commun::Rien{};
}

}  // namespace orvalin::coquille::maj
