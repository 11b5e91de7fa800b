#pragma once
// The web tools a run on the hub model offers: `web_search` returns titles,
// addresses and dates, never snippets; `fetch_url` reads a page and, with a
// question, returns the page's own sentences that a citation model chose by
// number and the code copied. Reading an address that neither the user nor a
// search gave, and a search whose query would carry the company's data, are
// the two ways a conversation's content could leave: both wait for the user's
// approval, even in autopilot. Beside them, the two ports through which the
// local web research searches and reads with the same engine and reader.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/adapters/lecteur_web.hpp"
#include "tools/adapters/moteurs.hpp"
#include "tools/domain/politique_web.hpp"

namespace orvalin::tools::adapters {

// Results the local search port asks for: those the local research keeps of a query.
using kernel::RESULTATS_PAR_REQUETE;
// Most characters of a page returned whole (no question, or no citation model).
inline constexpr std::size_t CARACTERES_SANS_QUESTION = 100000;
// Most characters of a page the citation model reads.
inline constexpr std::size_t CARACTERES_CITES = 60000;

inline constexpr std::string_view ENTETE_DES_PHRASES = "Phrases de la page qui répondent, recopiées telles quelles :";
// Added to the refusal of an official page (it begins with a space).
inline constexpr std::string_view OFFICIELLE_NON_LISIBLE =
    " C'est une page officielle (site public ou du fabricant) : ne contourne jamais son refus (autre agent, copie en "
    "cache, miroir). Lis plutôt une autre page des résultats : officielle de préférence, sinon une page tierce "
    "lisible et à jour, en disant « page officielle non lisible ». Ne renonce pas à répondre tant qu'une page "
    "lisible des résultats peut porter la réponse.";

// The model of the citation step, or nothing.
using ModeleDeCitation = std::function<std::shared_ptr<kernel::PortLLM>()>;
// The texts of a conversation that a query must not carry away: the company's
// long texts and the text of the user's files.
using TextesDeLaConversation = std::function<std::vector<std::string>(const std::string& conversation_id)>;

// The base of both web tools. Each reason of their own to ask the user is one
// of the ways the conversation's content could leave, so it is asked even in
// autopilot; each holds its own counter of the calls taken per run.
class OutilWeb : public kernel::OutilGenerique {
 public:
  using OutilGenerique::OutilGenerique;

  std::optional<std::string> accord_imperatif(const commun::Json& arguments,
                                              const kernel::ContexteOutil& contexte) const final;

 protected:
  // Nothing when the run may take one more call (now counted), else the
  // failed result "{n} {quoi} au plus par tâche ; {suite}".
  std::optional<kernel::ResultatOutil> plafond_atteint(const kernel::ContexteOutil& contexte, std::int64_t plafond,
                                                       std::string_view quoi, std::string_view suite);

 private:
  domain::Compteur compteur_;
};

struct OptionsRechercheWeb {
  std::shared_ptr<domain::AdressesConnues> adresses{};
  std::shared_ptr<const web::MoteurDeRecherche> moteur{};  // else DuckDuckGo alone
  domain::PolitiqueWeb politique{};
  // The company profile's short values.
  std::vector<std::string> sensibles{};
  TextesDeLaConversation textes_de_l_utilisateur{};
  std::shared_ptr<domain::PagesLues> pages{};
};

// `web_search`.
class RechercheWeb final : public OutilWeb {
 public:
  explicit RechercheWeb(OptionsRechercheWeb options = {});

  std::optional<std::string> valider(const commun::Json& arguments) const override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;

 private:
  OptionsRechercheWeb options_;
};

struct OptionsLirePage {
  std::shared_ptr<domain::AdressesConnues> adresses{};  // required
  std::shared_ptr<web::Lecteur> lecteur{};              // else one on `transport` and `resoudre`
  ModeleDeCitation llm{};
  domain::PolitiqueWeb politique{};
  web::Transport transport{};
  web::Resolveur resoudre{};
  std::shared_ptr<domain::PagesLues> pages{};
};

// `fetch_url`.
class LirePage final : public OutilWeb {
 public:
  // std::invalid_argument without the known addresses.
  explicit LirePage(OptionsLirePage options);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;

 private:
  kernel::ResultatOutil citer(const web::PageLue& page, const std::string& question, const std::string& entete,
                              kernel::PortLLM& llm, const kernel::ContexteOutil& contexte) const;

  OptionsLirePage options_;
};

// The numbered page of a page read: its sentences numbered from 1.
kernel::PageNumerotee numeroter(const web::PageLue& lue);

// The local research's records are the kernel's.
using kernel::ResultatDeRecherche;
using kernel::RechercheFaite;

using ChercherPourLeLocal = kernel::Chercher;
// A numbered page, or the reason it was not read; a stopped run stops the read.
using LirePourLeLocal = kernel::Lire;

ChercherPourLeLocal chercher_pour_le_local(std::shared_ptr<const web::MoteurDeRecherche> moteur, domain::PolitiqueWeb politique);
// Asks no approval, counts nothing and records no address: the local research
// keeps its own caps.
LirePourLeLocal lire_pour_le_local(std::shared_ptr<web::Lecteur> lecteur, domain::PolitiqueWeb politique);

}  // namespace orvalin::tools::adapters
