#pragma once
// The workstation's account on the authentication service: password sign-in
// with an optional one-time code, Google sign-in through the system browser,
// acceptance of the terms of use by a new account, sign-out. Nothing of the
// account is written to a file or a log: the refresh token and the address go
// to the credential store, the rest lives in memory.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commun/commun.hpp"
#include "identity/adapters/jetons_hub.hpp"
#include "identity/adapters/loopback.hpp"
#include "identity/domain/etat_compte.hpp"
#include "platform/platform.hpp"

namespace orvalin::identity::adapters {

struct ReglagesCompte {
  // BASE_AUTH: the service's base address, whose path part is /api/v1/auth.
  std::string base;
  // The host of Google's account sign-in pages: the only host the browser is
  // ever sent to.
  std::string hote_google;
  // URL_CGU: the terms-of-use page, shown by the front with a new account's terms.
  std::string url_cgu;
};

struct OptionsGoogle {
  // Another browser opener for this attempt; empty: the account's.
  platform::OuvreurDeNavigateur ouvrir;
  std::chrono::milliseconds delai = std::chrono::seconds(domain::DELAI_GOOGLE_S);
};

class CompteHub {
 public:
  CompteHub(platform::FabriqueTrousseau trousseau, ReglagesCompte reglages,
            platform::OuvreurDeNavigateur ouvrir_navigateur = platform::ouvrir_dans_le_navigateur);
  ~CompteHub();
  CompteHub(const CompteHub&) = delete;
  CompteHub& operator=(const CompteHub&) = delete;

  domain::EtatCompte etat();
  commun::Resultat<domain::EtatCompte> connecter(std::string_view email,
                                                 std::string_view mot_de_passe);
  commun::Resultat<domain::EtatCompte> valider_code(std::string_view code);
  // Blocks until the browser comes back, the delay ends or the attempt is
  // cancelled (CONNEXION_INTERROMPUE); the front runs it on a thread of its own.
  commun::Resultat<domain::EtatCompte> connecter_google(OptionsGoogle options = {});
  domain::EtatCompte annuler_connexion();
  commun::Resultat<domain::EtatCompte> accepter_conditions();
  std::shared_ptr<JetonsHub> jetons() const { return jetons_; }
  domain::EtatCompte deconnecter();

  const std::string& url_cgu() const { return reglages_.url_cgu; }

 private:
  struct Defi {
    std::string jeton;
    std::string email;
  };
  struct SessionRetenue {
    std::string acces;
    std::string rafraichissement;
    std::string email;
  };
  struct Reponse {
    commun::Json corps;
    std::map<std::string, std::string> cookies;
  };

  commun::Resultat<Reponse> poster(const std::string& route, const commun::Json& corps,
                                   std::vector<std::string> entetes = {},
                                   std::chrono::milliseconds delai = std::chrono::seconds(20));
  commun::Resultat<void> ranger(const Reponse& reponse, const std::string& email_connu);
  commun::Resultat<void> session_ou_defi(const Reponse& reponse, const std::string& email);
  commun::Resultat<void> garder(const std::string& rafraichissement, const std::string& email);
  bool adresse_google_admise(const std::string& adresse) const;
  domain::EtatCompte etat_sous_verrou();

  const platform::FabriqueTrousseau trousseau_;
  const ReglagesCompte reglages_;
  const platform::OuvreurDeNavigateur ouvrir_;
  const std::shared_ptr<JetonsHub> jetons_;

  std::mutex verrou_etat_;
  std::optional<Defi> defi_;               // guarded by verrou_etat_
  std::optional<SessionRetenue> retenue_;  // guarded by verrou_etat_

  // Never held while taking verrou_etat_: a cancel or a second attempt is
  // never held up by a sign-in in progress.
  std::mutex verrou_google_;
  std::shared_ptr<AttenteLoopback> attente_;  // guarded by verrou_google_
};

// A one-shot password sign-in: asks for the one-time code and validates it
// only when the account awaits one.
commun::Resultat<domain::EtatCompte> connecter(std::string_view email, std::string_view mot_de_passe,
                                               const std::function<std::string()>& demander_code,
                                               platform::FabriqueTrousseau trousseau,
                                               ReglagesCompte reglages);

}  // namespace orvalin::identity::adapters
