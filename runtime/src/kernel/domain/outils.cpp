/*
 * Prepares tool results and calls for use elsewhere: outside text is escaped and wrapped in a
 * tagged element, a call is reduced to a hash of its JSON, and strings are gathered from nested
 * JSON.
 */
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {
namespace {

// An empty motif would match at every position and never let the loop end.
void remplacer_tout(std::string& texte, std::string_view motif, std::string_view par) {
  std::size_t pos = 0;
  while ((pos = texte.find(motif, pos)) != std::string::npos) {
    texte.replace(pos, motif.size(), par);
    // Resuming after the inserted text keeps "&" from matching again inside its own "&amp;".
    pos += par.size();
  }
}

}  // namespace

std::string donnee_citee(std::string_view contenu, std::string_view provenance) {
  // Closing tags first: once neutralised, "&lt;/donnee_citee" no longer holds an opening one.
  std::string neutre(contenu);
  remplacer_tout(neutre, "</donnee_citee", "&lt;/donnee_citee");
  remplacer_tout(neutre, "<donnee_citee", "&lt;donnee_citee");

  std::string attribut;
  if (!provenance.empty()) {
    std::string p(provenance);
    // Ampersands go first; later, they would turn a fresh "&quot;" into "&amp;quot;".
    remplacer_tout(p, "&", "&amp;");
    remplacer_tout(p, "\"", "&quot;");
    remplacer_tout(p, "<", "&lt;");
    remplacer_tout(p, ">", "&gt;");
    attribut = " provenance=\"" + p + "\"";
  }

  std::string sortie;
  // The 8 covers the seven fixed characters: "<", ">\n", "\n</" and ">".
  sortie.reserve(neutre.size() + attribut.size() + 2 * BALISE.size() + 8);
  sortie += '<';
  sortie += BALISE;
  sortie += attribut;
  sortie += ">\n";
  sortie += neutre;
  sortie += "\n</";
  sortie += BALISE;
  sortie += '>';
  return sortie;
}

std::string empreinte_d_appel(std::string_view nom, const commun::Json& arguments) {
  commun::Json appel = commun::Json::object();
  appel["nom"] = std::string(nom);
  appel["arguments"] = arguments;
  return commun::sha256_hex(commun::ecrire_json(appel, commun::FormeJson::empreinte()));
}

// Appends without clearing sortie; object keys, numbers, booleans and nulls add nothing.
void chaines_de(const commun::Json& valeur, std::vector<std::string>& sortie) {
  if (valeur.is_string()) {
    sortie.push_back(valeur.get<std::string>());
  } else if (valeur.is_structured()) {
    for (const auto& element : valeur) chaines_de(element, sortie);
  }
}

}  // namespace orvalin::kernel::domain
