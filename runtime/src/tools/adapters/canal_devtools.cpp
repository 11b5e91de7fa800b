/*
 * Exchanges NUL-ended JSON messages with a browser over two descriptors, one for commands and one
 * for replies. `appeler` numbers a command, sends it through `envoyer`, then loops on `recevoir`
 * until the reply with that number arrives, handing events over on the way. Reading works on one
 * buffer and two offsets kept between calls, without a lock, so one thread at a time may read. On
 * a fresh channel the child's ends must be released here after the child has started, or the end
 * of the reply pipe is not seen. A failure while receiving spends the channel for good.
 */
#include "tools/adapters/canal_devtools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvalin::tools::adapters {

using commun::Json;

namespace {

// One read takes at most this much: a capture of several megabytes comes in a
// few reads, and the buffer never passes the bound by more.
constexpr std::size_t LECTURE_DU_CANAL = 1 << 20;

std::string texte_du_maximum(std::size_t maximum) {
  constexpr std::size_t MIO = 1024 * 1024;
  // 67108864 gives "64 Mio", while 1000, not a whole number of MiB, gives "1000 octets".
  const std::string borne =
      maximum % MIO == 0 ? std::to_string(maximum / MIO) + " Mio" : std::to_string(maximum) + " octets";
  return "DevTools a envoyé un message de plus de " + borne;
}

}  // namespace

std::string commande_devtools(long id, std::string_view methode, Json parametres, const std::string& session) {
  Json message{{"id", id}, {"method", std::string(methode)}, {"params", std::move(parametres)}};
  if (!session.empty()) message["sessionId"] = session;
  // Invalid UTF-8 in a parameter is replaced instead of making the dump throw. JSON escapes
  // control characters, so the text holds no raw NUL that could end the message early.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

CanalDevTools::CanalDevTools(std::size_t maximum) : maximum_(maximum) {
  int commandes[2], reponses[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commandes) != 0)
    throw std::system_error(errno, std::generic_category(), "socketpair");
  if (::pipe2(reponses, O_CLOEXEC) != 0) {
    // The destructor does not run when a constructor throws, so the socket pair is closed by hand;
    // `errno` is saved first because `close` may change it.
    const int e = errno;
    ::close(commandes[0]);
    ::close(commandes[1]);
    throw std::system_error(e, std::generic_category(), "pipe2");
  }
  // A larger pipe: a capture crosses it in fewer wake-ups (a hint only).
  (void)::fcntl(reponses[0], F_SETPIPE_SZ, static_cast<int>(LECTURE_DU_CANAL));
  ecriture_ = commandes[1];
  enfant_commandes_ = commandes[0];
  lecture_ = reponses[0];
  enfant_reponses_ = reponses[1];
}

CanalDevTools::CanalDevTools(int ecriture, int lecture, std::size_t maximum)
    : maximum_(maximum), ecriture_(ecriture), lecture_(lecture) {}

CanalDevTools::~CanalDevTools() {
  lacher_les_extremites_de_l_enfant();
  if (ecriture_ >= 0) ::close(ecriture_);
  if (lecture_ >= 0) ::close(lecture_);
}

std::vector<std::pair<int, int>> CanalDevTools::extremites_de_l_enfant() const {
  if (enfant_commandes_ < 0 || enfant_reponses_ < 0) return {};
  return {{enfant_commandes_, 3}, {enfant_reponses_, 4}};
}

// Setting both to -1 makes a second call harmless, which the destructor relies on.
void CanalDevTools::lacher_les_extremites_de_l_enfant() {
  if (enfant_commandes_ >= 0) ::close(enfant_commandes_);
  if (enfant_reponses_ >= 0) ::close(enfant_reponses_);
  enfant_commandes_ = enfant_reponses_ = -1;
}

bool CanalDevTools::envoyer(std::string_view texte) {
  if (ecriture_ < 0) return false;
  std::string message(texte);
  message.push_back('\0');
  const char* p = message.data();
  std::size_t reste = message.size();
  // The kernel may take only part of the message, so the loop goes on from the first unsent byte.
  while (reste > 0) {
    // A socket takes MSG_NOSIGNAL; a pipe given by a stand-in does not.
    ssize_t ecrit = ::send(ecriture_, p, reste, MSG_NOSIGNAL);
    if (ecrit < 0 && errno == ENOTSOCK) ecrit = ::write(ecriture_, p, reste);
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit <= 0) return false;
    p += ecrit;
    reste -= static_cast<std::size_t>(ecrit);
  }
  return true;
}

std::string CanalDevTools::recevoir(std::optional<Horloge::time_point> echeance) {
  if (epuise_) throw ErreurDevTools("DevTools a fermé la connexion");
  try {
    return lire_un_message(echeance);
  } catch (const ErreurDevTools&) {
    // A passed deadline spends the channel just as a closed peer does. `RefusDevTools` is thrown
    // by `appeler`, outside this block, and so leaves it usable.
    epuise_ = true;
    tampon_.clear();
    tampon_.shrink_to_fit();
    debut_ = examine_ = 0;
    throw;
  }
}

std::string CanalDevTools::lire_un_message(std::optional<Horloge::time_point> echeance) {
  for (;;) {
    // Only the bytes not yet searched are searched: a long message costs one
    // pass, not one per read.
    const std::size_t deja = debut_ + examine_;
    if (deja < tampon_.size()) {
      const void* nul = std::memchr(tampon_.data() + deja, '\0', tampon_.size() - deja);
      if (nul) {
        const std::size_t fin = static_cast<std::size_t>(static_cast<const char*>(nul) - tampon_.data());
        std::string message = tampon_.substr(debut_, fin - debut_);
        debut_ = fin + 1;
        examine_ = 0;
        if (debut_ == tampon_.size()) {
          tampon_.clear();
          debut_ = 0;
        }
        return message;
      }
      // With `debut_` at 10 and 50 bytes held without a NUL, this becomes 40 and the next search
      // starts at byte 50.
      examine_ = tampon_.size() - debut_;
    }
    if (examine_ > maximum_) throw ErreurDevTools(texte_du_maximum(maximum_));
    // What was handed out goes before the buffer grows again.
    if (debut_ > 0) {
      tampon_.erase(0, debut_);
      debut_ = 0;
    }
    if (echeance) {
      // Rounded up, so that 0.3 ms left still waits 1 ms instead of counting as expired. Whole
      // messages already in the buffer were returned above, even past the deadline.
      const auto reste = std::chrono::ceil<std::chrono::milliseconds>(*echeance - Horloge::now()).count();
      if (reste <= 0) throw ErreurDevTools("DevTools n'a pas répondu");
      pollfd attente{lecture_, POLLIN, 0};
      // The wait is capped so that it fits an `int`; a deadline 150 s away takes rounds of 60, 60
      // and 30 s through the `continue` below.
      const int pret = ::poll(&attente, 1, static_cast<int>(std::min<long long>(reste, 60'000)));
      if (pret < 0 && errno == EINTR) continue;
      if (pret < 0) throw ErreurDevTools("DevTools a fermé la connexion");
      if (pret == 0) continue;
    }
    const std::size_t avant = tampon_.size();
    // Leaves room for the bound plus the NUL: with a maximum of 10 and 10 bytes searched, one byte
    // is asked for, and an eleventh that is not NUL fails the check above. It is at least 1, so a
    // read of 0 does mean the end of the pipe.
    const std::size_t place = std::min(LECTURE_DU_CANAL, maximum_ + 1 - std::min(maximum_, examine_));
    tampon_.resize(avant + place);
    const ssize_t lu = ::read(lecture_, tampon_.data() + avant, place);
    if (lu < 0 && errno == EINTR) {
      tampon_.resize(avant);
      continue;
    }
    if (lu <= 0) {
      tampon_.resize(avant);
      throw ErreurDevTools("DevTools a fermé la connexion");
    }
    tampon_.resize(avant + static_cast<std::size_t>(lu));
  }
}

// `evenement` may call `signaler`, but a nested `appeler` would read the outer reply and drop it
// for its different id.
Json CanalDevTools::appeler(std::string_view methode, Json parametres, const std::string& session,
                            Horloge::time_point echeance, const std::function<void(const Json&)>& evenement) {
  const long id = ++dernier_id_;
  if (!envoyer(commande_devtools(id, methode, std::move(parametres), session)))
    throw ErreurDevTools("DevTools a fermé la connexion");
  for (;;) {
    const std::string texte = recevoir(echeance);
    auto message = commun::lire_json(texte);
    // A message that is not JSON is not a reply of ours: passed over.
    if (!message.ok() || !message->is_object()) continue;
    const auto champ = message->find("id");
    if (champ == message->end()) {
      if (evenement) evenement(*message);
      continue;
    }
    // Replies to commands sent by `signaler` end here: both methods draw from the same counter, so
    // their ids differ.
    if (!champ->is_number_integer() || champ->get<long>() != id) continue;
    if (const auto erreur = message->find("error"); erreur != message->end())
      throw RefusDevTools("DevTools : " + erreur->dump(-1, ' ', false, Json::error_handler_t::replace));
    const auto resultat = message->find("result");
    return resultat == message->end() ? Json::object() : std::move(*resultat);
  }
}

bool CanalDevTools::signaler(std::string_view methode, Json parametres, const std::string& session) {
  return envoyer(commande_devtools(++dernier_id_, methode, std::move(parametres), session));
}

}  // namespace orvalin::tools::adapters
