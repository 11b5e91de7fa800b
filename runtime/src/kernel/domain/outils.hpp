#pragma once
// What a tool offers the model, one call the model decided, and what the call returned.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/niveau.hpp"

namespace orvalin::kernel::domain {

// The effect class every tool declares; approvals follow from it.
enum class Effet { LECTURE, PAROLE, ECRITURE, EXECUTION, SORTANT };

constexpr std::string_view code_d_effet(Effet e) {
  switch (e) {
    case Effet::LECTURE: return "lecture";
    case Effet::PAROLE: return "parole";
    case Effet::ECRITURE: return "ecriture";
    case Effet::EXECUTION: return "execution";
    case Effet::SORTANT: return "sortant";
  }
  return "lecture";
}

constexpr std::optional<Effet> effet_depuis_code(std::string_view code) {
  if (code == "lecture") return Effet::LECTURE;
  if (code == "parole") return Effet::PAROLE;
  if (code == "ecriture") return Effet::ECRITURE;
  if (code == "execution") return Effet::EXECUTION;
  if (code == "sortant") return Effet::SORTANT;
  return std::nullopt;
}

// Classes that never change the world.
inline constexpr std::array<Effet, 2> SANS_EFFET{Effet::LECTURE, Effet::PAROLE};

constexpr bool est_sans_effet(Effet e) {
  for (Effet s : SANS_EFFET)
    if (s == e) return true;
  return false;
}

struct SpecOutil {
  std::string nom{};
  std::string description{};
  // JSON Schema of an object, its keys in the order the model is shown them.
  commun::JsonOrdonne parametres = commun::JsonOrdonne::object();
  Effet effet = Effet::LECTURE;
  // First-use warning: until the conversation acknowledges it, every call needs approval.
  std::optional<std::string> avertissement{};
};

// The deepest arguments a call may have. A call is kept inside records that
// wrap it (the history holds its arguments four levels down, the run journal
// two), and each record is read back under commun::IMBRICATION_MAX: arguments
// eight levels under that bound, even cut one level past it, always read back.
inline constexpr int IMBRICATION_DES_ARGUMENTS = commun::IMBRICATION_MAX - 8;
// How the model clients read arguments: deeper values are cut one level past
// the bound, so the call is kept, shows it is too deep, and gets its answer.
inline constexpr commun::LectureJson LECTURE_DES_ARGUMENTS =
    commun::LectureJson::elaguee(IMBRICATION_DES_ARGUMENTS + 1);

// One call decided by the model; its arguments are not validated yet.
struct AppelOutil {
  std::string id{};
  std::string nom{};
  commun::Json arguments = commun::Json::object();
};

// A path the call will touch and the access level it needs there.
struct Cible {
  std::string chemin{};
  Niveau niveau = Niveau::LECTURE;
};

// An image shown to the model; never written to the trace nor to the saved history.
struct ImageVue {
  std::string mime{};     // image/jpeg or image/png
  std::string donnees{};  // base64, already bounded by the tool that returns it
  std::string source{};   // path, page, region
  int largeur = 0;      // pixels, 0 when not told
  int hauteur = 0;
};

enum class EtatDeSousAgent { TERMINE, ECHOUE, REFUSE, ARRETE };

constexpr std::string_view code_d_etat(EtatDeSousAgent e) {
  switch (e) {
    case EtatDeSousAgent::TERMINE: return "completed";
    case EtatDeSousAgent::ECHOUE: return "failed";
    case EtatDeSousAgent::REFUSE: return "refused";
    case EtatDeSousAgent::ARRETE: return "stopped";
  }
  return "failed";
}

constexpr std::optional<EtatDeSousAgent> etat_depuis_code(std::string_view code) {
  if (code == "completed") return EtatDeSousAgent::TERMINE;
  if (code == "failed") return EtatDeSousAgent::ECHOUE;
  if (code == "refused") return EtatDeSousAgent::REFUSE;
  if (code == "stopped") return EtatDeSousAgent::ARRETE;
  return std::nullopt;
}

struct IssueDeSousAgent {
  EtatDeSousAgent etat = EtatDeSousAgent::TERMINE;
  bool partiel = false;  // stopped before finishing
};

// What a file write did.
struct Ecrit {
  std::int64_t lignes = 0;            // lines the file now has
  std::optional<std::string> avant{};   // the text replaced; absent for a new file
};

struct ResultatOutil {
  bool ok = false;
  std::string contenu{};  // the text the model reads
  // true: proven change; false: proven read-only; absent: the tool cannot tell.
  std::optional<bool> mutation{};
  std::optional<std::string> provenance{};  // attribute of the quoted-data wrapper
  bool tiers = false;       // outside party's content: wrapped before the model sees it
  bool en_attente = false;  // waits for the human; never counts as an effect
  std::vector<std::string> fichiers_produits{};
  std::optional<commun::Json> suite{};  // arguments of the continuation call
  std::vector<ImageVue> images{};
  std::optional<IssueDeSousAgent> issue{};
  std::optional<Ecrit> ecrit{};
  bool libere = false;  // hands the run back from its imposed step sequence
};

// Every string of a JSON value, through objects and lists, in order.
void chaines_de(const commun::Json& valeur, std::vector<std::string>& sortie);

// Tag name of the wrapper around outside content.
inline constexpr std::string_view BALISE = "donnee_citee";

// Wraps outside content so that it can neither close nor open the wrapper, with
// its provenance as an escaped attribute when there is one.
std::string donnee_citee(std::string_view contenu, std::string_view provenance = {});

// SHA-256 (lowercase hexadecimal) of {"arguments": ..., "nom": ...} written with
// sorted keys, ", " and ": ": an approval is bound to exactly this call.
std::string empreinte_d_appel(std::string_view nom, const commun::Json& arguments);

}  // namespace orvalin::kernel::domain
