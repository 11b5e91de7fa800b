/*
 * Downloads a model file with resumption and digest control, then measures the generation speed of
 * a running local server. `telecharger_modele` writes to a partial file through repeated calls to
 * `recevoir`, whose libcurl callbacks share one EtatReception, and renames it to its final name
 * once size and SHA-256 match. A stop request or an HTTP refusal ends the download at once, while
 * other failures of an attempt are retried from the bytes already on disk. `mesurer` sends one
 * completion request while a second thread samples the server's memory; the two meet in a shared,
 * locked state.
 */
#include "llm/adapters/telechargement.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "llm/domain/materiel.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::llm::adapters {

namespace libcurl = reseau::libcurl;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

std::shared_ptr<spdlog::logger> journal_telechargement() { return commun::journal("orvalin.llm.telechargement"); }

// A failure of the connection or of the stream: retried.
class EchecReseau : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A missing partial file counts as 0 bytes, which makes the first attempt and a resumption the
// same case.
std::uint64_t taille_ou_zero(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::file_size(p, ec);
  return ec ? 0 : t;
}

// An unreadable volume counts as full, so the download is refused with PlaceInsuffisante rather
// than begun blindly.
std::uint64_t espace_libre(const fs::path& dossier) {
  std::error_code ec;
  const auto s = fs::space(dossier, ec);
  return ec ? 0 : s.available;
}

// The bundle of trusted roots shipped with the runtime, when it is there.
std::optional<fs::path> certificats_du_runtime() {
  const auto chemin = platform::dossier_des_donnees() / "certificats" / "racines.pem";
  std::error_code ec;
  if (fs::is_regular_file(chemin, ec)) return chemin;
  return std::nullopt;
}

// 64 lower-case hexadecimal digits.
bool empreinte_valide(std::string_view sha256) {
  // Upper case is refused because `empreinte_du_fichier` writes lower case and the comparison is
  // textual: such a digest would never match, even for the right file.
  return sha256.size() == 64 &&
         std::all_of(sha256.begin(), sha256.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One attempt's state, filled by the callbacks while libcurl runs and read by `recevoir`
// afterwards. A callback can only tell libcurl to abort, so the reason is left here, in `arrete`,
// `statut` or `erreur_d_ecriture`.
struct EtatReception {
  const OptionsTelechargement* options;
  CURL* easy;
  fs::path partiel;
  bool plage_demandee;
  // Counts from the start of the model, not of the attempt: it begins at the size of the partial
  // file.
  std::uint64_t recus;
  std::uint64_t total;
  std::FILE* fichier = nullptr;
  // Handed to stdio as the file's buffer, so it must outlive `fichier`.
  std::vector<char> tampon = std::vector<char>(BLOC);
  long statut = 0;
  bool arrete = false;
  int erreur_d_ecriture = 0;
};

// Called by libcurl about once a second even when no byte arrives: a stop
// asked while connecting or while the server is silent ends the attempt too.
int surveiller_l_arret(void* donnees, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& r = *static_cast<EtatReception*>(donnees);
  if (!r.options->arret.est_leve()) return 0;
  // The flag lets `recevoir` tell this abort from a network failure, which would be retried.
  r.arrete = true;
  return 1;
}

// The file is opened at the first block, when the status is known, so an error answer leaves the
// partial file untouched. Returning a count other than the one received makes libcurl end the
// transfer.
std::size_t recevoir_bloc(char* octets, std::size_t taille, std::size_t n, void* donnees) {
  auto& r = *static_cast<EtatReception*>(donnees);
  const std::size_t longueur = taille * n;
  if (!r.fichier) {
    libcurl::easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &r.statut);
    if (r.statut >= 300) return 0;  // an error's body is not the model
    // A server that ignores the range sends the whole file: start again from 0.
    const bool reprise = r.plage_demandee && r.statut == 206;
    // With 2000 bytes on disk, a 206 appends after them. A 200 carries the whole model: the count
    // returns to 0 and "wb" empties the file, as appending would duplicate its beginning.
    if (!reprise) r.recus = 0;
    r.fichier = std::fopen(r.partiel.c_str(), reprise ? "ab" : "wb");
    if (!r.fichier) {
      r.erreur_d_ecriture = errno;
      return 0;
    }
    // Must come before the first write to the stream.
    std::setvbuf(r.fichier, r.tampon.data(), _IOFBF, r.tampon.size());
  }
  if (r.options->arret.est_leve()) {
    r.arrete = true;
    return 0;
  }
  if (std::fwrite(octets, 1, longueur, r.fichier) != longueur) {
    // `fwrite` may fail without setting errno; EIO then keeps the field from staying 0, which
    // means no error.
    r.erreur_d_ecriture = errno ? errno : EIO;
    return 0;
  }
  r.recus += longueur;
  if (r.options->progression) r.options->progression(r.recus, r.total);
  return longueur;
}

// One attempt: appends to the partial file what the server sends. Returns the
// bytes received; throws EchecReseau, RefusHttp, TelechargementArrete or an
// operating-system error.
std::uint64_t recevoir(const std::string& adresse, const fs::path& partiel, std::uint64_t total,
                       const OptionsTelechargement& options) {
  const std::uint64_t deja = taille_ou_zero(partiel);
  // Nothing is left to ask for. A partial file that is too large also returns here, and the
  // caller's size check rejects it.
  if (deja >= total) return deja;

  std::unique_ptr<CURL, decltype(&libcurl::easy_cleanup)> easy(libcurl::easy_init(), libcurl::easy_cleanup);
  if (!easy) throw EchecReseau(libcurl::echec_d_initialisation());
  EtatReception etat{.options = &options, .easy = easy.get(), .partiel = partiel, .plage_demandee = deja > 0,
                     .recus = deja, .total = total};
  char erreur[CURL_ERROR_SIZE] = {};
  const std::string plage = std::to_string(deja) + "-";
  CURL* e = easy.get();
  libcurl::easy_setopt(e, CURLOPT_URL, adresse.c_str());
  // An open range, "2000-" for 2000 bytes held, asks for all the rest. Without a partial file no
  // range is sent and a plain 200 is expected.
  if (deja > 0) libcurl::easy_setopt(e, CURLOPT_RANGE, plage.c_str());
  libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(e, CURLOPT_ERRORBUFFER, erreur);
  libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, recevoir_bloc);
  libcurl::easy_setopt(e, CURLOPT_WRITEDATA, &etat);
  libcurl::easy_setopt(e, CURLOPT_XFERINFOFUNCTION, surveiller_l_arret);
  libcurl::easy_setopt(e, CURLOPT_XFERINFODATA, &etat);
  libcurl::easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  // Limits the connection alone. No limit is set on the whole transfer, since a large model may
  // rightly take hours.
  libcurl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(DELAI_TELECHARGEMENT.count()));
  // A read time-out: less than one byte a second for 30 s ends the attempt.
  libcurl::easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  libcurl::easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(DELAI_TELECHARGEMENT.count()));
  // The hub answers with a redirect to its content network, over https only.
  libcurl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  libcurl::easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  libcurl::easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  libcurl::easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A bundle given by the caller wins over the runtime's own; with neither, libcurl keeps its
  // default roots.
  const auto certificats = options.certificats ? options.certificats : certificats_du_runtime();
  if (certificats) libcurl::easy_setopt(e, CURLOPT_CAINFO, certificats->c_str());

  const CURLcode code = libcurl::easy_perform(e);
  // Closing flushes the buffer, so a full disk may show up only now. An earlier write error is
  // kept, as it is nearer the cause.
  if (etat.fichier && std::fclose(etat.fichier) != 0 && etat.erreur_d_ecriture == 0) etat.erreur_d_ecriture = errno;
  etat.fichier = nullptr;
  long statut = etat.statut;
  // Without a body the write callback never ran and the status is still unread. It stays 0 when no
  // answer came at all.
  if (statut == 0) libcurl::easy_getinfo(e, CURLINFO_RESPONSE_CODE, &statut);

  // The order matters: a callback that aborts also makes `code` an error, so the reasons it left
  // are examined before libcurl's own result. A stop comes first, then the disk.
  if (etat.arrete) throw TelechargementArrete();
  if (etat.erreur_d_ecriture != 0)
    throw std::system_error(etat.erreur_d_ecriture, std::generic_category(), partiel.string());
  // A 503 may pass and is retried; a 404 would come back the same, so RefusHttp ends the download.
  if (statut >= 500) throw EchecReseau("statut HTTP " + std::to_string(statut));
  if (statut >= 300) throw RefusHttp(statut, adresse);
  if (code != CURLE_OK) throw EchecReseau(erreur[0] ? erreur : libcurl::easy_strerror(code));
  // A transfer can end without a libcurl error and still be shorter than the catalogue's size.
  if (etat.recus < total)
    throw EchecReseau("flux interrompu à " + std::to_string(etat.recus) + " octets sur " + std::to_string(total));
  return etat.recus;
}

}  // namespace

PlaceInsuffisante::PlaceInsuffisante(std::uint64_t besoin, std::uint64_t libre)
    : std::runtime_error(domain::place_insuffisante(besoin, libre)), besoin_et_libre_(std::pair{besoin, libre}) {}

// The figures are kept so that the sentence can be built again in the language asked for; without
// them the stored message is the only text.
std::string PlaceInsuffisante::phrase(langues::Langue langue) const {
  if (!besoin_et_libre_) return what();
  return domain::place_insuffisante(besoin_et_libre_->first, besoin_et_libre_->second, langue);
}

namespace {

std::string phrase_sans_empreinte(const std::string& nom, langues::Langue langue) {
  if (langue == langues::Langue::EN)
    return "The model “" + nom + "” cannot be downloaded: this version does not know its checksum. Update the software.";
  return "Le modèle « " + nom + " » ne peut pas être téléchargé : cette version ne connaît pas son empreinte de contrôle. "
         "Mettez le logiciel à jour.";
}

}  // namespace

// The message is fixed in French for `what()`, and the name is kept so that `phrase` can rebuild
// it in another language. The name is moved only after the message has used it.
EmpreinteInconnue EmpreinteInconnue::du_modele(std::string nom) {
  EmpreinteInconnue e(phrase_sans_empreinte(nom, langues::Langue::FR));
  e.modele_ = std::move(nom);
  return e;
}

std::string EmpreinteInconnue::phrase(langues::Langue langue) const {
  return modele_ ? phrase_sans_empreinte(*modele_, langue) : std::string(what());
}

RefusHttp::RefusHttp(long statut, const std::string& adresse)
    : std::runtime_error("statut HTTP " + std::to_string(statut) + " pour " + adresse), statut_(statut) {}

// Returns the final path, at once when a file of the right size is already there: that shortcut
// does not compute the digest again. A failed attempt leaves its partial file for a later call to
// resume; a completed one with the wrong content is deleted.
fs::path telecharger_modele(const domain::ModeleLocal& modele, const fs::path& dossier,
                            const OptionsTelechargement& options) {
  fs::create_directories(dossier);
  const fs::path cible = dossier / modele.fichier;
  {
    std::error_code ec;
    if (fs::is_regular_file(cible, ec) && taille_ou_zero(cible) == modele.octets) return cible;
  }
  // Without a digest a download could never be accepted: refuse before the
  // first byte rather than after gigabytes.
  if (!empreinte_valide(modele.sha256))
    throw EmpreinteInconnue::du_modele(modele.nom.empty() ? modele.id : modele.nom);
  fs::path partiel = cible;
  partiel += SUFFIXE_PARTIEL;

  const std::uint64_t recus = taille_ou_zero(partiel);
  // For a model of 5000 bytes with 2000 already held, 3000 plus the GIO margin are needed. The
  // `min` covers a partial file larger than the model: the unsigned subtraction gives 0 instead of
  // wrapping round to a huge number.
  const std::uint64_t besoin = modele.octets - std::min(recus, modele.octets) + domain::GIO;
  const std::uint64_t libre = options.disque_libre ? options.disque_libre(dossier) : espace_libre(dossier);
  if (libre < besoin)
    throw PlaceInsuffisante(besoin, libre);

  const std::string adresse = options.url ? *options.url : modele.url(options.hub);
  std::uint64_t obtenus = 0;
  // One first attempt and up to REPRISES more. Each call to `recevoir` measures the partial file
  // again and so goes on from what the last one saved.
  for (int tentative = 0;; ++tentative) {
    try {
      obtenus = recevoir(adresse, partiel, modele.octets, options);
      break;
    } catch (const RefusHttp&) {
      // These two handlers must stand before the general one, which would otherwise retry a
      // refusal or a requested stop.
      throw;
    } catch (const TelechargementArrete&) {
      throw;
    } catch (const std::exception& e) {
      // Network failures, time-outs, streams ended early, disk errors.
      if (tentative >= REPRISES) throw;
      // The pause grows with each failure: with `attente_s` at 2, it is 2 s, then 4 s, then 6 s.
      journal_telechargement()->warn("téléchargement coupé ({}) ; reprise {}/{}", e.what(), tentative + 1, REPRISES);
      // A stop asked during the wait ends it at once.
      if (options.arret.attendre(std::chrono::duration<double>(options.attente_s * (tentative + 1))))
        throw TelechargementArrete();
    }
  }

  // The sizes are compared first: a wrong one spares reading gigabytes for the digest.
  bool conforme = obtenus == modele.octets && taille_ou_zero(partiel) == modele.octets;
  if (conforme) {
    conforme = empreinte_du_fichier(partiel) == modele.sha256;
    if (options.progression) options.progression(modele.octets, modele.octets);
  }
  if (!conforme) {
    std::error_code ec;
    // Kept, the bad file would be taken for a finished download by the next call and fail again;
    // removed, that call starts from 0.
    fs::remove(partiel, ec);
    throw ModeleCorrompu("le modèle téléchargé n'a pas l'empreinte attendue : " + modele.fichier);
  }
  // A rename within one folder replaces the name in a single step, so a half-written model never
  // appears under the final name.
  fs::rename(partiel, cible);
  return cible;
}

// Each level is tested before it is read, so an answer without the figure ends in one clear error.
// The speed is the server's own count for generation, without the network or the reading of the
// prompt.
double vitesse(const commun::Json& reponse) {
  if (!reponse.is_object() || !reponse.contains("timings") || !reponse["timings"].is_object() ||
      !reponse["timings"].contains("predicted_per_second") || !reponse["timings"]["predicted_per_second"].is_number())
    throw std::runtime_error("réponse du serveur local sans vitesse de génération");
  return reponse["timings"]["predicted_per_second"].get<double>();
}

namespace {

// The sampling thread's state, shared with it: it may outlive `mesurer` when a
// memory read hangs past the 2 s granted at the end.
struct Echantillonnage {
  std::mutex verrou;
  std::condition_variable signal;
  bool fin = false;      // guarded by verrou
  // Set by the sampling thread as its last act, after which joining it cannot hang.
  bool termine = false;  // guarded by verrou
  std::uint64_t ensemble_pic = 0;  // guarded by verrou
  std::uint64_t privee_pic = 0;    // guarded by verrou
};

std::size_t accumuler(char* octets, std::size_t taille, std::size_t n, void* donnees) {
  static_cast<std::string*>(donnees)->append(octets, taille * n);
  return taille * n;
}

}  // namespace

// The peaks stay at 0 when `pid` or `memoire` is missing, or when the first reading fails; the
// speed is measured all the same. An unsent request, a status other than 200 or an unreadable
// answer throws.
MesureDebit mesurer(const std::string& adresse, const std::string& cle, std::optional<pid_t> pid,
                    const MemoireDuProcessus& memoire, int jetons, const std::optional<fs::path>& capture) {
  auto etat = std::make_shared<Echantillonnage>();
  std::optional<std::thread> fil;
  if (pid && memoire) {
    // The thread owns copies of the reader and the pid and a share of the state, with no reference
    // to this function's locals, because it may be detached and go on after the return.
    fil.emplace([etat, memoire, p = *pid] {
      pthread_setname_np(pthread_self(), "essai-debit");
      for (;;) {
        std::pair<std::uint64_t, std::uint64_t> lu;
        try {
          // Read without the lock: a reading that hangs cannot then block the thread that asks for
          // the end.
          lu = memoire(p);
        } catch (...) {
          break;  // the process is gone or unreadable: sampling ends
        }
        std::unique_lock verrou(etat->verrou);
        etat->ensemble_pic = std::max(etat->ensemble_pic, lu.first);
        etat->privee_pic = std::max(etat->privee_pic, lu.second);
        // Serves as both pause and stop signal: a sample about every 250 ms, and an immediate exit
        // once `fin` is set.
        if (etat->signal.wait_for(verrou, std::chrono::milliseconds(250), [&] { return etat->fin; })) break;
      }
      // Reached after a failed reading as well, so that the stop below does not wait its 2 s for
      // nothing.
      std::lock_guard verrou(etat->verrou);
      etat->termine = true;
      etat->signal.notify_all();
    });
  }
  // Must run on every way out of the request: destroying a std::thread that is neither joined nor
  // detached ends the program.
  const auto arreter_l_echantillonnage = [&] {
    if (!fil) return;
    std::unique_lock verrou(etat->verrou);
    etat->fin = true;
    etat->signal.notify_all();
    const bool termine = etat->signal.wait_for(verrou, std::chrono::seconds(2), [&] { return etat->termine; });
    // Released before joining, as the sampling thread may still need the lock to finish.
    verrou.unlock();
    if (termine)
      fil->join();
    else
      fil->detach();
    fil.reset();
  };

  std::string corps_recu;
  double duree = 0;
  try {
    std::unique_ptr<CURL, decltype(&libcurl::easy_cleanup)> easy(libcurl::easy_init(), libcurl::easy_cleanup);
    if (!easy) throw std::runtime_error(libcurl::echec_d_initialisation());
    // libcurl does not copy the body given to POSTFIELDS, so this string must live until the
    // request is over. `cache_prompt` is off so that an earlier run's prompt is not reused.
    const std::string corps =
        commun::Json{{"prompt", CONSIGNE}, {"n_predict", jetons}, {"cache_prompt", false}}.dump();
    const std::string url = adresse + "/completion";
    std::unique_ptr<curl_slist, decltype(&libcurl::slist_free_all)> entetes(nullptr, libcurl::slist_free_all);
    curl_slist* liste = libcurl::slist_append(nullptr, "Content-Type: application/json");
    liste = libcurl::slist_append(liste, ("Authorization: Bearer " + cle).c_str());
    entetes.reset(liste);
    CURL* e = easy.get();
    libcurl::easy_setopt(e, CURLOPT_URL, url.c_str());
    libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    libcurl::easy_setopt(e, CURLOPT_POSTFIELDS, corps.c_str());
    libcurl::easy_setopt(e, CURLOPT_HTTPHEADER, entetes.get());
    libcurl::easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(DELAI_DEBIT.count()));
    libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, accumuler);
    libcurl::easy_setopt(e, CURLOPT_WRITEDATA, &corps_recu);
    const auto debut = Horloge::now();
    const CURLcode code = libcurl::easy_perform(e);
    // The whole exchange as seen from here, prompt reading included, hence longer than the
    // generation that `vitesse` reports.
    duree = std::chrono::duration<double>(Horloge::now() - debut).count();
    if (code != CURLE_OK) throw std::runtime_error(std::string("essai de débit : ") + libcurl::easy_strerror(code));
    long statut = 0;
    libcurl::easy_getinfo(e, CURLINFO_RESPONSE_CODE, &statut);
    if (statut != 200) throw std::runtime_error("essai de débit : statut HTTP " + std::to_string(statut));
  } catch (...) {
    arreter_l_echantillonnage();
    throw;
  }
  arreter_l_echantillonnage();

  auto lu = commun::lire_json(corps_recu);
  if (!lu.ok()) throw std::runtime_error("essai de débit : réponse illisible");
  // Keeps the raw answer, once it has proved to be valid JSON and before the speed is looked for,
  // so an answer lacking it can still be examined.
  if (capture) {
    fs::create_directories(capture->parent_path());
    std::ofstream(*capture, std::ios::binary) << corps_recu;
  }
  MesureDebit m;
  m.jetons_par_s = vitesse(lu.valeur());
  m.duree_s = duree;
  // Still needed after the stop: a detached thread may yet be writing its last sample.
  std::lock_guard verrou(etat->verrou);
  m.ensemble_pic = etat->ensemble_pic;
  m.privee_pic = etat->privee_pic;
  return m;
}

}  // namespace orvalin::llm::adapters
