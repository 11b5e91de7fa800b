#pragma once
// The client of the cloud workspace services: the authentication service
// (workspaces, members, roles, invitations, credits, the workspace's company
// profile) and the store service (the shared library, whose bytes move only
// through presigned addresses). Every route the runtime uses stands in ROUTES.
// Logs under orvalin.identity.services.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commun/commun.hpp"
#include "identity/application/session_de_jetons.hpp"

namespace orvalin::identity::adapters::services {

inline constexpr const char* JOURNAL = "orvalin.identity.services";

inline constexpr std::string_view INJOIGNABLE =
    "Service Orvalin injoignable : vérifiez la connexion Internet, puis réessayez.";
inline constexpr std::string_view REFUS_PAR_DEFAUT =
    "Le service Orvalin a refusé la demande. Réessayez dans un instant.";
// The sentence of a refusal by HTTP status.
inline constexpr std::array<std::pair<long, std::string_view>, 5> PHRASES{{
    {401, "Session expirée : reconnectez-vous."},
    {403, "Votre rôle dans cet espace ne permet pas cette action."},
    {404, "Introuvable : l'élément a peut-être été retiré entre-temps."},
    {409, "Déjà fait : la liste a changé entre-temps, elle est rafraîchie."},
    {413, "Espace plein : le quota de 5 Go de l'espace est atteint."},
}};

// A refusal or a silence of a service: `code` is "forbidden", "not_found" or
// "unavailable"; `message` is a French sentence for the user. A token that
// cannot be had is the token holder's failure, with the code ERREUR_LLM.
struct ErreurService {
  std::string code;
  std::string message;
};

template <typename T>
using ResultatService = commun::Resultat<T, ErreurService>;

enum class Service { auth, store };

struct Route {
  std::string_view nom;
  std::string_view methode;
  Service service;
  std::string_view chemin;  // after the service's base; "{name}" parts are filled
};

extern const std::array<Route, 32> ROUTES;

using Parametres = std::map<std::string, std::string, std::less<>>;

// The route's method and filled path, each parameter value percent-encoded,
// every reserved character included ("/" too). An unknown route or a missing
// parameter is a programming error: std::invalid_argument.
std::pair<std::string, std::string> route(std::string_view nom, const Parametres& parametres);

// The sentence of a refusal, from its status and its error body.
std::string phrase_de_refus(long statut, const commun::Json& corps);

// A presigned transfer's outcome: the SHA-256 of the bytes that passed, and their count.
struct Transfert {
  std::string sha256;
  std::uintmax_t taille = 0;
};

// The HTTP side of the client.
class Transport {
 public:
  virtual ~Transport() = default;
  // One JSON exchange with the token as bearer; an empty answer gives an
  // empty object.
  virtual ResultatService<commun::Json> json(std::string_view methode, const std::string& adresse,
                                             const std::optional<commun::Json>& corps, const std::string& jeton) = 0;
  // GETs a presigned address (no token) and streams its bytes into `fichier`
  // (created or replaced), hashing them as they pass.
  virtual ResultatService<Transfert> octets(const std::string& adresse, const std::filesystem::path& fichier) = 0;
  // PUTs the file's bytes to a presigned address, streamed from disk.
  virtual ResultatService<void> deposer(const std::string& adresse, const std::filesystem::path& fichier,
                                        const std::string& type) = 0;
};

struct DelaisHTTP {
  std::chrono::milliseconds json{20'000};
  std::chrono::milliseconds octets{60'000};
  std::chrono::milliseconds deposer{120'000};
};

// The transport the runtime uses: libcurl, redirects never followed.
class TransportHTTP final : public Transport {
 public:
  explicit TransportHTTP(DelaisHTTP delais = {});
  ResultatService<commun::Json> json(std::string_view methode, const std::string& adresse,
                                     const std::optional<commun::Json>& corps, const std::string& jeton) override;
  ResultatService<Transfert> octets(const std::string& adresse, const std::filesystem::path& fichier) override;
  ResultatService<void> deposer(const std::string& adresse, const std::filesystem::path& fichier,
                                const std::string& type) override;

 private:
  DelaisHTTP delais_;
};

struct Bases {
  std::string auth;   // path part /api/v1/auth
  std::string store;  // path part /api/v1
};

// Keeps no state of its own between calls: safe to share between threads.
class ClientEspaces {
 public:
  ClientEspaces(std::shared_ptr<Transport> transport, std::shared_ptr<application::SessionDeJetons> session,
                Bases bases);

  Transport& transport() const { return *transport_; }
  application::SessionDeJetons& session() const { return *session_; }
  const Bases& bases() const { return bases_; }

  // One route with the current access token, asked for at every call.
  ResultatService<commun::Json> appeler(std::string_view route, const std::optional<commun::Json>& corps = std::nullopt,
                                        const Parametres& parametres = {});
  // The access token re-issued for that workspace (nothing: the personal one).
  ResultatService<std::string> changer_de_contexte(const std::optional<std::string>& espace);
  // Presigned transfers. An address is used only over https, or over http
  // when the store base itself is http (a test bench); any other is refused
  // as "unavailable" before any request.
  ResultatService<Transfert> telecharger(const std::string& adresse, const std::filesystem::path& fichier);
  ResultatService<void> deposer(const std::string& adresse, const std::filesystem::path& fichier,
                                const std::string& type);
  bool adresse_presignee_admise(const std::string& adresse) const;

 private:
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<application::SessionDeJetons> session_;
  Bases bases_;
};

}  // namespace orvalin::identity::adapters::services
