#pragma once
// The model port over a server that speaks the OpenAI chat-completions interface
// with a streamed answer (the local model server).

#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::llm::adapters {

struct OptionsOpenAI {
  std::optional<std::string> cle{};  // sent as a bearer token when set
  std::string modele{};              // the model id written into each request
  // Time-out of the connection and of the silence between two received bytes.
  double delai_s = 1800;
  commun::JsonOrdonne reglages = commun::JsonOrdonne::object();  // laid into every body
  bool vision = false;  // the model sees images
};

// The JSON body of one request. `reglages` are laid in after the fixed fields,
// then the tool cap and the sampling of the request's nature.
commun::JsonOrdonne corps_de_requete(const kernel::RequeteLLM& requete, std::string_view modele,
                                     bool vision = false,
                                     const commun::JsonOrdonne& reglages = commun::JsonOrdonne::object());

class ClientOpenAI final : public kernel::PortLLM {
 public:
  // `adresse`: the server's base address; the chat-completions path is added.
  explicit ClientOpenAI(std::string_view adresse, OptionsOpenAI options = {});

  // Never calls `sur_effacement`: this server never restarts a generation.
  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override;

  const std::string& endpoint() const { return endpoint_; }
  bool vision() const { return options_.vision; }
  const OptionsOpenAI& options() const { return options_; }

 private:
  std::string endpoint_;
  OptionsOpenAI options_;
};

}  // namespace orvalin::llm::adapters
