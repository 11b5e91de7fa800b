#pragma once
// Contract v1: the one door between the runtime and the desktop shell. Every
// command read and every event written goes through here, checked against the
// contract's description (runtime/data/contrat/contrat-v1.json, compiled in).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::api {

inline constexpr std::string_view VERSION_DU_CONTRAT = "1.50.0";

// The longest command line accepted, in bytes, its "\n" not counted. The reader
// refuses a longer line before buffering it. 16 MiB: the largest command whose
// fields are all bounded (send_message with 100,000 characters, 32 folders and
// 4 answers) stays under 2.5 MB even with every character written as a \u
// escape; the rest is room for the path lists that the contract leaves unbounded
// (200 paths of a few thousand characters, escaped) and for a company profile
// (256 KiB once stored).
inline constexpr std::size_t LONGUEUR_MAX_DE_LIGNE = 16u * 1024u * 1024u;

// The closed list of the codes that an `error` event may carry.
enum class CodeErreur {
  invalid_command,
  unknown_run,
  unknown_request,
  busy,
  not_waiting,
  not_found,
  login_failed,
  forbidden,
  unavailable,
};

std::string_view nom_du_code(CodeErreur code);
std::optional<CodeErreur> code_d_erreur(std::string_view nom);

// A contract command that was refused: answered as one `error` event bound to
// the command, with a code from the closed list and a sentence in French.
struct ErreurDeCommande {
  CodeErreur code = CodeErreur::invalid_command;
  std::string message;

  static ErreurDeCommande de(CodeErreur code, std::string message) {
    return ErreurDeCommande{code, std::move(message)};
  }
  static ErreurDeCommande commande_invalide(std::string message) {
    return de(CodeErreur::invalid_command, std::move(message));
  }
};

// The message of the `error` event that answers a line that did not validate.
inline constexpr std::string_view MESSAGE_LIGNE_ILLISIBLE =
    "ligne illisible : un objet JSON conforme au contrat est attendu";

// One broken rule: where (a JSON pointer such as "/folders/0/path", "" for the
// whole line) and why. Never holds the line's content.
struct ErreurDeValidation {
  std::string chemin;
  std::string raison;
};

// A message that the contract refuses, with every rule it broke (at most
// ERREURS_MAX are kept; `nombre()` is what the session logs).
struct RefusDuContrat {
  static constexpr std::size_t ERREURS_MAX = 100;
  std::vector<ErreurDeValidation> erreurs;

  std::size_t nombre() const { return erreurs.size(); }
  // "chemin : raison; ..." for a log line or a test failure.
  std::string texte() const;
};

// A command that passed the contract. `champs` is the object as received: a
// key the sender left out is absent, a key sent as null holds null, which the
// few commands where absent and null differ need (set_language, set_agent, the
// keys of a style or a profile).
struct CommandeValidee {
  std::string type;
  std::string command_id;
  commun::Json champs;

  // The key is in the object, null included.
  bool present(std::string_view champ) const;
  // The key is in the object with a value other than null.
  bool donne(std::string_view champ) const;
};

// Validates one command line (without its "\n"; a final "\n" is tolerated):
// UTF-8 JSON, one object, no duplicate key, a `type` among the served commands,
// every field of its record as declared, no undeclared key at any depth.
commun::Resultat<CommandeValidee, RefusDuContrat> valider_commande(std::string_view ligne);

// Validates an event handed over without `seq` (a `seq` present is replaced)
// and writes it as one compact JSON line, without its "\n": `seq` where the
// event's record puts it, every declared field in the record's order at every
// depth, an optional field the producer left out written as null. An event
// that does not validate is not written.
commun::Resultat<std::string, RefusDuContrat> ecrire_evenement(const commun::JsonOrdonne& evenement_sans_seq,
                                                                std::int64_t seq);
commun::Resultat<std::string, RefusDuContrat> ecrire_evenement(const commun::Json& evenement_sans_seq,
                                                                std::int64_t seq);

// The command types the runtime serves (61) and the event types it writes (41),
// in the contract's order.
const std::vector<std::string>& types_de_commandes_servies();
const std::vector<std::string>& types_d_evenements_emis();

// The contract's description as compiled in (the JSON text of contrat-v1.json).
std::string_view description_du_contrat();

}  // namespace orvalin::api
