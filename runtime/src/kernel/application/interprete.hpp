#pragma once
// The step interpreter: a card's sequence played behind one tool. The card
// says which steps come in which order; a domain provides, by name, the
// capabilities the steps call (sources of text, lists, schemas, controls,
// readers, conditions, producers, start arguments, views).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/arguments.hpp"
#include "kernel/application/deroule_impose.hpp"
#include "kernel/application/pas_guide.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/deroule.hpp"
#include "kernel/domain/outils.hpp"
#include "kernel/domain/sous_agents.hpp"

namespace orvalin::kernel::application {

using domain::ConditionDePas;
using domain::Deroule;
using domain::DerouleInvalide;
using domain::Pas;
using domain::TypeDePas;

// A control's judgement; its values are merged into the state.
struct Verdict {
  bool ok = true;
  std::string motif{};
  commun::JsonOrdonne valeurs = commun::JsonOrdonne::object();
};

// One element of a list capability.
struct Element {
  commun::JsonOrdonne valeur{};
  // Called only when the model sees images.
  std::function<std::vector<domain::ImageVue>()> images{};
  // A document element's text, added to its sub-step's material.
  std::optional<std::string> texte{};
};

// One play of the sequence; it lives for one tool call.
struct Etat {
  commun::Json arguments = commun::Json::object();
  ContexteOutil contexte{};
  domain::Capacites capacites{};
  // Output key -> value, in the order they were first written; `demandes`
  // comes first, the user's messages in the conversation.
  commun::JsonOrdonne valeurs = commun::JsonOrdonne::object();
  std::map<std::string, Verdict> verdicts{};  // control step name -> verdict
  std::optional<std::string> echec{};
  std::optional<ResultatOutil> resultat{};
};

struct Domaine {
  enum class Famille { SOURCES, LISTES, SCHEMAS, CONTROLES, LECTURES, CONDITIONS, PRODUCTEURS, DEPART, VUES };

  using Source = std::function<std::string(const Etat&)>;
  using Liste = std::function<std::vector<Element>(const Etat&)>;
  using Schema = std::variant<ModeleDePas, std::function<commun::JsonOrdonne(const Etat&)>>;
  using Controle = std::function<Verdict(const Etat&)>;
  // State, element, the cleaned answer (nothing when no model was asked) -> value.
  using Lecture =
      std::function<commun::JsonOrdonne(const Etat&, const Element&, const std::optional<commun::JsonOrdonne>&)>;
  using Condition = std::function<bool(const Etat&)>;
  using Producteur = std::function<ResultatOutil(const Etat&)>;
  using Depart = FonctionDeDepart;
  using Vue = std::function<std::vector<domain::ImageVue>(const Etat&)>;

  std::map<std::string, Source> sources{};
  std::map<std::string, Liste> listes{};
  std::map<std::string, Schema> schemas{};
  std::map<std::string, Controle> controles{};
  std::map<std::string, Lecture> lectures{};
  std::map<std::string, Condition> conditions{};
  std::map<std::string, Producteur> producteurs{};
  std::map<std::string, Depart> depart{};
  std::map<std::string, Vue> vues{};

  // One capability; DerouleInvalide "capacité inconnue : {nom} ({famille})" when the domain has none.
  template <Famille F>
  const auto& capacite(const std::string& nom) const {
    const auto& famille = membres<F>();
    const auto it = famille.find(nom);
    if (it == famille.end() || !valide(it->second))
      throw DerouleInvalide("capacité inconnue : " + nom + " (" + std::string(nom_de_famille(F)) + ")");
    return it->second;
  }

  static std::string_view nom_de_famille(Famille f);

 private:
  template <Famille F>
  const auto& membres() const {
    if constexpr (F == Famille::SOURCES) return sources;
    else if constexpr (F == Famille::LISTES) return listes;
    else if constexpr (F == Famille::SCHEMAS) return schemas;
    else if constexpr (F == Famille::CONTROLES) return controles;
    else if constexpr (F == Famille::LECTURES) return lectures;
    else if constexpr (F == Famille::CONDITIONS) return conditions;
    else if constexpr (F == Famille::PRODUCTEURS) return producteurs;
    else if constexpr (F == Famille::DEPART) return depart;
    else return vues;
  }
  static bool valide(const Schema& s) {
    const auto* f = std::get_if<1>(&s);
    return f == nullptr || static_cast<bool>(*f);
  }
  template <typename Fonction>
  static bool valide(const Fonction& f) {
    return static_cast<bool>(f);
  }
};

struct OptionsDInterprete {
  // Asked at each play; empty: the model's flags the tool context carries.
  std::function<domain::Capacites()> capacites{};
  std::function<std::string(const std::string& nom)> savoir_faire{};   // know-how text by name
  std::function<std::vector<std::string>(const std::string& conversation_id)> demandes{};  // none by default
  std::function<std::optional<commun::JsonOrdonne>()> profil{};        // the company profile; none by default
  std::function<std::optional<std::string>(const std::string& dossier)> instructions{};  // AGENTS.md of a folder
};

class Interprete {
 public:
  Interprete(Deroule deroule, Domaine domaine, std::shared_ptr<PortLLM> llm, OptionsDInterprete options = {});

  // The tool's result: the produced one, a failure that tells the model never
  // to present the deliverable as done, or an empty success.
  ResultatOutil executer(const commun::Json& arguments, const ContexteOutil& contexte) const;
  // Plays the sequence and gives its final state. Raises DerouleInvalide when a
  // capability, sub-step or control is missing.
  Etat jouer(const commun::Json& arguments, const ContexteOutil& contexte) const;

  const Deroule& deroule() const { return deroule_; }
  const Domaine& domaine() const { return domaine_; }

 private:
  void _jouer_un(const Pas& pas, Etat& etat, std::int64_t position, std::int64_t jalons) const;
  void _par_element(const Pas& pas, Etat& etat, std::int64_t position, std::int64_t jalons) const;
  void _controler(const Pas& pas, Etat& etat) const;
  void _corriger(const Pas& pas, Etat& etat) const;
  void _stocker_la_reponse(const Pas& pas, Etat& etat, const commun::JsonOrdonne& reponse) const;
  commun::JsonOrdonne _demander(const Pas& pas, const Etat& etat, const std::string& matiere,
                                std::vector<domain::ImageVue> images) const;
  commun::JsonOrdonne _schema_joue(const Pas& pas, const Etat& etat) const;
  std::string _matiere(const Pas& pas, const Etat& etat, const std::vector<std::string>& en_plus = {}) const;
  std::string _part(const std::string& nom, const Etat& etat) const;
  std::string _instructions(const Etat& etat) const;
  bool _condition(const Pas& pas, const Etat& etat) const;

  Deroule deroule_;
  Domaine domaine_;
  std::shared_ptr<PortLLM> llm_;
  OptionsDInterprete options_;
};

// The steps as a model of this kind plays them: on the hub, steps meant for the
// local model are dropped and consecutive extractions of one group merge.
std::vector<Pas> a_la_taille(const std::vector<Pas>& pas, bool local);
// The plain extraction of each schema a merged step holds; a plain step alone.
std::vector<Pas> fusionnes(const Pas& pas);
// Each `{key}` of a state value replaced by the value as text; other braces stay.
std::string rempli(std::string_view texte, const commun::JsonOrdonne& valeurs);

// The sequence's tool: a write tool whose arguments follow the domain's model.
class OutilDeDeroule : public Outil {
 public:
  OutilDeDeroule(std::shared_ptr<const Interprete> interprete, Modele modele,
                 std::optional<commun::JsonOrdonne> parametres = std::nullopt);

  SpecOutil spec() const override;
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  // The `path` argument at write level when it is a non-empty text.
  std::vector<Cible> cibles(const commun::Json& arguments) const override;
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const ContexteOutil& contexte) const override;
  ResultatOutil executer(const commun::Json& arguments, const ContexteOutil& contexte) override;

  const Interprete& interprete() const { return *interprete_; }
  const Modele& modele() const { return modele_; }

 private:
  std::shared_ptr<const Interprete> interprete_;
  Modele modele_;
  SpecOutil spec_;
};

// The imposed start of a sequence: its tool, the domain's start capability the
// card names, the final step's tools and instruction.
DerouleImpose impose_depuis(const Deroule& deroule, const Domaine& domaine);

}  // namespace orvalin::kernel::application
