#include "commun/erreurs.hpp"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <string_view>
#include <typeinfo>
#include <variant>

#include <nlohmann/json.hpp>

namespace orvalin::commun {

namespace {

constexpr std::string_view INTERNE = "erreur interne du runtime";
constexpr std::string_view MEMOIRE = "la mémoire a manqué pour mener l'opération à bien";
constexpr std::string_view JSON_MAL_FORME = "une donnée JSON n'a pas la forme attendue";

// The standard library's own texts name a function ("stoi", "map::at",
// "basic_string::substr: __pos …") or are a single word ("bad_weak_ptr"):
// nothing a reader can act on.
bool texte_de_la_bibliotheque(std::string_view texte) {
  return texte.find(' ') == std::string_view::npos || texte.find("::") != std::string_view::npos;
}

// Exceptions that only a fault of the program raises, whatever their text.
bool faute_du_programme(const std::exception& e) {
  return dynamic_cast<const std::bad_cast*>(&e) || dynamic_cast<const std::bad_typeid*>(&e) ||
         dynamic_cast<const std::bad_optional_access*>(&e) || dynamic_cast<const std::bad_variant_access*>(&e) ||
         dynamic_cast<const std::bad_function_call*>(&e) || dynamic_cast<const std::bad_weak_ptr*>(&e) ||
         dynamic_cast<const std::bad_exception*>(&e) || dynamic_cast<const std::regex_error*>(&e);
}

std::string phrase_du_systeme(const std::system_error& e) {
  const std::string cause = phrase_d_erreur_systeme(e.code());
  // Its text is "{what it was doing}: {the code's message}"; the first part is
  // ours when our code threw it.
  const std::string_view texte = e.what();
  const std::string suite = ": " + e.code().message();
  if (texte.size() > suite.size() && texte.ends_with(suite)) {
    const std::string_view contexte = texte.substr(0, texte.size() - suite.size());
    if (!texte_de_la_bibliotheque(contexte)) return std::string(contexte) + " : " + cause;
  }
  return cause;
}

std::string phrase_du_systeme_de_fichiers(const std::filesystem::filesystem_error& e) {
  std::string phrase = phrase_d_erreur_systeme(e.code());
  if (!e.path1().empty()) phrase += " : " + e.path1().string();
  if (!e.path2().empty()) phrase += " → " + e.path2().string();
  return phrase;
}

}  // namespace

std::string phrase_d_erreur_systeme(const std::error_code& code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category())
    return std::string(INTERNE);
  switch (code.value()) {
    case ENOSPC:
    case EDQUOT: return "disque plein";
    case EACCES:
    case EPERM: return "accès refusé";
    case ENOENT: return "fichier ou dossier introuvable";
    case EEXIST: return "un fichier de ce nom existe déjà";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EISDIR: return "c'est un dossier, pas un fichier";
    case ENOTEMPTY: return "le dossier n'est pas vide";
    case EROFS: return "disque en lecture seule";
    case ENAMETOOLONG: return "nom de fichier trop long";
    case ELOOP: return "trop de liens symboliques dans le chemin";
    case EXDEV: return "déplacement impossible d'un disque à l'autre";
    case EFBIG: return "fichier trop gros";
    case EIO: return "erreur de lecture ou d'écriture du disque";
    case ENOMEM: return std::string(MEMOIRE);
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case EBUSY:
    case ETXTBSY: return "fichier occupé par un autre programme";
    case EAGAIN: return "ressource momentanément indisponible";
    case EINTR: return "opération interrompue";
    case ETIMEDOUT: return "délai dépassé";
    case ECONNREFUSED: return "connexion refusée";
    case ECONNRESET: return "connexion coupée";
    case EHOSTUNREACH:
    case ENETUNREACH: return "réseau injoignable";
    case EPIPE: return "l'autre côté a fermé la connexion";
    case EINVAL: return "paramètre refusé par le système";
    default: return "erreur du système n° " + std::to_string(code.value());
  }
}

std::string phrase_d_exception(const std::exception& e) {
  if (const auto* dite = dynamic_cast<const ErreurDite*>(&e)) return dite->phrase();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(MEMOIRE);
  if (const auto* fichiers = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    return phrase_du_systeme_de_fichiers(*fichiers);
  if (const auto* systeme = dynamic_cast<const std::system_error*>(&e)) return phrase_du_systeme(*systeme);
  if (dynamic_cast<const nlohmann::json::exception*>(&e)) return std::string(JSON_MAL_FORME);
  if (faute_du_programme(e)) return std::string(INTERNE);
  const std::string_view texte = e.what();
  if (texte_de_la_bibliotheque(texte)) return std::string(INTERNE);
  return std::string(texte);
}

}  // namespace orvalin::commun
