#pragma once
// The resumable, verified download of a catalogue file, and the throughput
// test of a started local server.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "langues/langues.hpp"
#include "llm/adapters/serveur_llama.hpp"
#include "llm/domain/modeles_locaux.hpp"

namespace orvalin::llm::adapters {

inline constexpr std::size_t BLOC = 1048576;
inline constexpr int REPRISES = 6;
inline constexpr std::chrono::seconds DELAI_TELECHARGEMENT{30};
inline constexpr std::string_view SUFFIXE_PARTIEL = ".partiel";

// Not enough free disk space; its sentence is shown to the user unchanged.
class PlaceInsuffisante : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // `besoin` bytes to be free, `libre` left: the French sentence as its message.
  PlaceInsuffisante(std::uint64_t besoin, std::uint64_t libre);
  // Its sentence in the reader's language (the message as it is when made from one).
  std::string phrase(langues::Langue langue) const;

 private:
  std::optional<std::pair<std::uint64_t, std::uint64_t>> besoin_et_libre_{};
};

// The user stopped the download; the partial file stays for a later resumption.
class TelechargementArrete : public std::runtime_error {
 public:
  TelechargementArrete() : std::runtime_error("téléchargement arrêté ; il reprendra où il s'est arrêté") {}
};

// The entry carries no usable digest: what would arrive could not be verified,
// so nothing is fetched. Its sentence is shown to the user unchanged.
class EmpreinteInconnue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // For the model named `nom`: the French sentence as its message.
  static EmpreinteInconnue du_modele(std::string nom);
  // Its sentence in the reader's language (the message as it is when made from one).
  std::string phrase(langues::Langue langue) const;

 private:
  std::optional<std::string> modele_{};
};

// An HTTP error status below 500: not retried.
class RefusHttp : public std::runtime_error {
 public:
  RefusHttp(long statut, const std::string& adresse);
  long statut() const { return statut_; }

 private:
  long statut_;
};

struct OptionsTelechargement {
  // The address to fetch from in place of the catalogue's: the seam through
  // which tests serve the file from 127.0.0.1, never the real hub.
  std::optional<std::string> url{};
  // The model hub the catalogue's address is built on, when `url` is not given.
  std::string hub{domain::HUB_DES_MODELES};
  std::function<void(std::uint64_t recus, std::uint64_t total)> progression{};
  kernel::EvenementArret arret{};
  double attente_s = 2.0;
  std::function<std::uint64_t(const std::filesystem::path&)> disque_libre{};
  // Trusted roots for https; the runtime's shipped bundle when present.
  std::optional<std::filesystem::path> certificats{};
};

// Fetches the entry's file into `dossier` and returns the verified file's path.
std::filesystem::path telecharger_modele(const domain::ModeleLocal& modele, const std::filesystem::path& dossier,
                                         const OptionsTelechargement& options = {});

inline constexpr std::string_view CONSIGNE =
    "Rédige en français un paragraphe de cinq phrases sur l'organisation de la sécurité sur un chantier de gros "
    "œuvre : accueil des compagnons, protections collectives, circulation des engins.";
inline constexpr int JETONS = 96;
inline constexpr std::chrono::seconds DELAI_DEBIT{300};

struct MesureDebit {
  double jetons_par_s = 0;
  double duree_s = 0;
  std::uint64_t ensemble_pic = 0;
  std::uint64_t privee_pic = 0;
};

// (working set, private memory) of a process.
using MemoireDuProcessus = std::function<std::pair<std::uint64_t, std::uint64_t>(pid_t)>;

// The generation speed of a `/completion` answer; throws when it has none.
double vitesse(const commun::Json& reponse);

MesureDebit mesurer(const std::string& adresse, const std::string& cle, std::optional<pid_t> pid,
                    const MemoireDuProcessus& memoire = {}, int jetons = JETONS,
                    const std::optional<std::filesystem::path>& capture = std::nullopt);

}  // namespace orvalin::llm::adapters
