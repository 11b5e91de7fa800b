#pragma once
// A headless browser's debugging pipe: the runtime writes commands on the
// child's descriptor 3 and reads replies and events on its descriptor 4, each
// message a JSON text ended by a NUL byte. Nothing else on the workstation can
// reach it, unlike a debugging port, which answers any local account.
//
// A message is bounded: a peer that sends more than the bound without its NUL
// loses the channel, and memory never holds more than the bound and one read.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tools::adapters {

// The largest message taken from the browser: a 4K capture in Base64 is far below.
inline constexpr std::size_t MESSAGE_DEVTOOLS_MAX = 64ull * 1024 * 1024;

// The channel's own failures, in French: "DevTools a fermé la connexion",
// "DevTools n'a pas répondu", the bound passed, or "DevTools : " and the error
// object of a reply.
class ErreurDevTools : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error reply of the browser ("DevTools : " and the error object): the
// channel itself still works.
class RefusDevTools : public ErreurDevTools {
 public:
  using ErreurDevTools::ErreurDevTools;
};

class CanalDevTools {
 public:
  using Horloge = std::chrono::steady_clock;

  // A fresh channel: a socket pair for the commands (written without SIGPIPE
  // once the browser is gone) and a pipe for the replies. Throws
  // std::system_error.
  explicit CanalDevTools(std::size_t maximum = MESSAGE_DEVTOOLS_MAX);
  // Over ends already open, which it then owns (a stand-in of the browser).
  CanalDevTools(int ecriture, int lecture, std::size_t maximum = MESSAGE_DEVTOOLS_MAX);
  ~CanalDevTools();
  CanalDevTools(const CanalDevTools&) = delete;
  CanalDevTools& operator=(const CanalDevTools&) = delete;

  // The child's ends as (runtime's descriptor, child's number) pairs, for
  // `OptionsProcessus::renumerotes`; empty over ends given by the caller.
  std::vector<std::pair<int, int>> extremites_de_l_enfant() const;
  // Closes the runtime's copies of the child's ends, once the child holds
  // them: the reader then sees the end when the browser goes.
  void lacher_les_extremites_de_l_enfant();

  // Writes the text and its NUL; false once the peer is gone.
  bool envoyer(std::string_view texte);
  // The next whole message, waiting until `echeance` (without one, as long as
  // it takes). Throws ErreurDevTools when the peer closed, when the time
  // passed, or when a message outgrows the bound (the channel is then spent).
  std::string recevoir(std::optional<Horloge::time_point> echeance = std::nullopt);

  // One command answered in sequence: sent with the next id (and `session`
  // when not empty), then messages read until its reply, every other message
  // handed to `evenement` (which may send); the reply's "result". Throws
  // RefusDevTools for an error reply, ErreurDevTools for a spent channel.
  commun::Json appeler(std::string_view methode, commun::Json parametres, const std::string& session,
                       Horloge::time_point echeance,
                       const std::function<void(const commun::Json&)>& evenement = {});
  // Sends a command whose reply is not waited for (it is passed over later).
  bool signaler(std::string_view methode, commun::Json parametres, const std::string& session);

 private:
  std::string lire_un_message(std::optional<Horloge::time_point> echeance);

  std::size_t maximum_;
  int ecriture_ = -1;
  int lecture_ = -1;
  int enfant_commandes_ = -1;
  int enfant_reponses_ = -1;
  std::string tampon_{};
  std::size_t debut_ = 0;    // first byte not yet handed out
  std::size_t examine_ = 0;  // bytes from debut_ already searched for the NUL
  bool epuise_ = false;
  long dernier_id_ = 0;
};

// The command text: {"id", "method", "params"} and "sessionId" when not empty.
std::string commande_devtools(long id, std::string_view methode, commun::Json parametres,
                              const std::string& session);

}  // namespace orvalin::tools::adapters
