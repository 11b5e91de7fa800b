#pragma once
// The command table the window bridge calls: five command names, their
// argument checks, and the list of contract commands the shell relays.

#include <array>
#include <functional>
#include <string>
#include <memory>
#include <string_view>

#include "commun/json.hpp"
#include "lib/coquille.hpp"

namespace orvalin::coquille::lib {

// Contract command types `envoyer_commande` passes on (every one but ping).
extern const std::array<std::string_view, 62> TYPES_ACCEPTES;
bool type_accepte(std::string_view type);

inline constexpr std::array<std::string_view, 5> COMMANDES_DE_LA_COQUILLE = {
    "envoyer_commande", "etat_runtime", "maj_etat", "installer_maj", "ping"};

// Answer of one invocation: the JSON text of the value, or the error text.
struct ReponseTexte {
  bool ok = false;
  std::string texte;  // compact JSON when ok, else the error text
};

// Invokes `nom` with its argument object (`{"commande": ...}`, `{"texte": ...}`).
// A missing or ill-typed argument or an unknown name is refused before any
// command runs. `rappel` may be called on another thread (ping and
// installer_maj run on a worker thread, the others on the caller's).
void invoquer(const std::shared_ptr<Coquille>& coquille, std::string_view nom, const commun::Json& arguments,
              std::function<void(ReponseTexte)> rappel);

}  // namespace orvalin::coquille::lib
