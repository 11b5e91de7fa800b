#pragma once
// A guided document's steps on the scripted model, each answered by its
// instruction: the first rule whose instruction opens the request's system
// part gives the answer, from the request's material; any other step gets an
// empty object (and fails the test when the bench says so).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guided/guided.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided::soutien_du_document {

// A note of the plan and the dressing tests: from the report unless said.
inline Note note_de_rapport(std::int64_t numero, std::string texte, std::string fichier = "rapport.pdf",
                            std::optional<std::int64_t> page = std::nullopt) {
  return Note{.numero = numero, .texte = std::move(texte), .fichier = std::move(fichier), .page = page};
}

using ReponseDuPas = std::function<std::string(const std::string& matiere)>;

struct BancDesPas {
  soutien::PortLLMScripte llm;
  kernel::ContexteOutil contexte;
  Mesures mesures;
  Guide guide{llm, contexte, mesures};
  std::vector<std::pair<std::string, ReponseDuPas>> regles;
  // A step no rule answers fails the test (it gets the empty object either way).
  bool sans_regle_echoue = false;

  BancDesPas() {
    llm.repondre_selon([this](const kernel::RequeteLLM& r) {
      for (const auto& [consigne, reponse] : regles)
        if (r.systeme.rfind(consigne, 0) == 0) return kernel::ReponseLLM{.texte = reponse(r.messages.at(0).texte)};
      if (sans_regle_echoue) ADD_FAILURE() << "pas sans réponse : " << r.systeme.substr(0, 80);
      return kernel::ReponseLLM{.texte = "{}"};
    });
  }
  BancDesPas(const BancDesPas&) = delete;
  BancDesPas& operator=(const BancDesPas&) = delete;

  BancDesPas& selon(std::string_view consigne, ReponseDuPas reponse) {
    regles.emplace_back(std::string(consigne), std::move(reponse));
    return *this;
  }
  BancDesPas& selon(std::string_view consigne, std::string texte) {
    return selon(consigne, [texte](const std::string&) { return texte; });
  }
  std::vector<kernel::RequeteLLM> requetes() const { return llm.requetes(); }
  std::vector<std::string> noms_des_pas() const {
    std::vector<std::string> n;
    for (const auto& p : mesures.pas) n.push_back(p.nom);
    return n;
  }
};

}  // namespace orvalin::guided::soutien_du_document
