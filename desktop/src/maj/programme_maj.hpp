#pragma once
// The application updater: check the manifest, download the installer while
// its signature is checked, install by starting the checked file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commun/resultat.hpp"
#include "maj/minisign.hpp"

namespace orvalin::coquille::maj {

// What the manifest says of the offered version.
struct DescriptionMaj {
  std::string version;
  std::optional<std::string> notes;
  std::string adresse;    // the installer's download address
  std::string signature;  // the .minisig text, base64-encoded
  std::string date;       // publication date, as given ("" when absent)
};

struct ConfigurationMaj {
  std::string adresse_manifeste;
  std::string cle_publique;
  std::string version_courante;
  // The manifest's key under "platforms" for this build.
  std::string plateforme = "linux-x86_64";
  // libcurl protocol list for both requests; only tests widen it to plain http.
  std::string protocoles = "https";
  std::uint64_t taille_max_manifeste = 1u << 20;
  std::uint64_t taille_max_installateur = 512ull << 20;
  // Where the private download folder is made; empty: the system's temporary folder.
  std::filesystem::path dossier_temporaire;
  // A stalled server must not hold the single download for ever.
  std::chrono::seconds delai_connexion{30};
  std::chrono::seconds delai_sans_debit{60};

  // The values of the generated configuration.
  static ConfigurationMaj generee();
};

// A downloaded installer whose signature was checked. Its only reference is an
// open read-only descriptor: the file's name is removed as soon as the check
// succeeds, so nothing can swap the content between the check and the start,
// and nothing is left on disk once the descriptor closes (replaced, dropped,
// program ended or killed).
class InstallateurVerifie {
 public:
  InstallateurVerifie(int descripteur, std::uint64_t taille) : fd_(descripteur), taille_(taille) {}
  ~InstallateurVerifie();
  InstallateurVerifie(InstallateurVerifie&& autre) noexcept;
  InstallateurVerifie& operator=(InstallateurVerifie&& autre) noexcept;
  InstallateurVerifie(const InstallateurVerifie&) = delete;
  InstallateurVerifie& operator=(const InstallateurVerifie&) = delete;

  int descripteur() const { return fd_; }
  std::uint64_t taille() const { return taille_; }
  // The whole content, read back through the descriptor (tests).
  std::string lire() const;

 private:
  int fd_ = -1;
  std::uint64_t taille_ = 0;
};

struct MajPrete {
  DescriptionMaj description;
  InstallateurVerifie installateur;
};

// What installing does beyond the updater's own checks; tests replace it.
struct Installation {
  // Starts the checked installer; the default starts it detached, in a session
  // of its own, straight from its descriptor, with the argument "--passive".
  std::function<commun::Resultat<void>(const InstallateurVerifie&)> demarrer;
  // The application's clean-up before exit (runs just before the start).
  std::function<void()> avant_sortie;
  // Ends the program once the installer started; the default is _Exit(0).
  std::function<void()> terminer;

  static Installation du_systeme();
};

// Called for each received chunk with its length and the announced size.
using SurMorceau = std::function<void(std::size_t longueur, std::optional<std::uint64_t> total)>;

class ProgrammeMaj {
 public:
  static commun::Resultat<ProgrammeMaj> creer(ConfigurationMaj configuration,
                                              Installation installation = Installation::du_systeme());

  // None when the manifest offers no version greater than the running one.
  commun::Resultat<std::optional<DescriptionMaj>> verifier() const;
  commun::Resultat<InstallateurVerifie> telecharger(const DescriptionMaj& description,
                                                    const SurMorceau& sur_morceau = {}) const;
  // Starts the installer; on success the program ends inside `terminer`.
  // Returns only when the start failed (or when `terminer` returns, in tests).
  commun::Resultat<void> installer(MajPrete maj) const;

  const ConfigurationMaj& configuration() const { return configuration_; }

 private:
  ProgrammeMaj(ConfigurationMaj configuration, Installation installation, ClePublique cle)
      : configuration_(std::move(configuration)), installation_(std::move(installation)), cle_(cle) {}
  ConfigurationMaj configuration_;
  Installation installation_;
  ClePublique cle_;
};

// Reads a manifest text: the description for `plateforme`, or the error text.
commun::Resultat<DescriptionMaj> lire_manifeste(std::string_view texte, std::string_view plateforme);

// "404 Not Found": a status code and its standard reason phrase.
std::string statut_et_raison(long statut);

}  // namespace orvalin::coquille::maj
