#pragma once
// The fake domain of the step interpreter shared by the tests: capabilities
// declared in one line each, every call written to a journal the test reads
// ("famille:nom" in call order). The domain handed to the interpreter is a
// copy that shares the journal.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::soutien {

class DomaineDEssai {
 public:
  using Etat = kernel::Etat;
  using Element = kernel::Element;
  using Verdict = kernel::Verdict;
  using JsonOrdonne = commun::JsonOrdonne;

  DomaineDEssai& source(const std::string& nom, std::string texte) {
    domaine_.sources[nom] = [j = journal_, nom, texte = std::move(texte)](const Etat&) {
      j->noter("sources:" + nom);
      return texte;
    };
    return *this;
  }
  DomaineDEssai& schema(const std::string& nom, kernel::ModeleDePas modele) {
    domaine_.schemas.insert_or_assign(nom, kernel::Domaine::Schema(std::move(modele)));
    return *this;
  }
  DomaineDEssai& schema(const std::string& nom, std::function<JsonOrdonne(const Etat&)> fonction) {
    domaine_.schemas.insert_or_assign(nom, kernel::Domaine::Schema(std::move(fonction)));
    return *this;
  }
  DomaineDEssai& liste(const std::string& nom, std::vector<Element> elements) {
    domaine_.listes[nom] = [j = journal_, nom, elements = std::move(elements)](const Etat&) {
      j->noter("listes:" + nom);
      return elements;
    };
    return *this;
  }
  DomaineDEssai& controle(const std::string& nom, kernel::Domaine::Controle corps) {
    domaine_.controles[nom] = [j = journal_, nom, corps = std::move(corps)](const Etat& etat) {
      j->noter("controles:" + nom);
      return corps(etat);
    };
    return *this;
  }
  // The verdicts in turn, the last one repeated.
  DomaineDEssai& controle(const std::string& nom, std::vector<Verdict> verdicts) {
    auto rang = std::make_shared<std::size_t>(0);
    return controle(nom, [rang, verdicts = std::move(verdicts)](const Etat&) {
      const std::size_t i = std::min(*rang, verdicts.size() - 1);
      ++*rang;
      return verdicts[i];
    });
  }
  DomaineDEssai& lecture(const std::string& nom, kernel::Domaine::Lecture corps) {
    domaine_.lectures[nom] = [j = journal_, nom, corps = std::move(corps)](
                                 const Etat& etat, const Element& e, const std::optional<JsonOrdonne>& reponse) {
      j->noter("lectures:" + nom);
      return corps(etat, e, reponse);
    };
    return *this;
  }
  DomaineDEssai& condition(const std::string& nom, bool vraie) {
    domaine_.conditions[nom] = [j = journal_, nom, vraie](const Etat&) {
      j->noter("conditions:" + nom);
      return vraie;
    };
    return *this;
  }
  DomaineDEssai& producteur(const std::string& nom, kernel::Domaine::Producteur corps) {
    domaine_.producteurs[nom] = [j = journal_, nom, corps = std::move(corps)](const Etat& etat) {
      j->noter("producteurs:" + nom);
      return corps(etat);
    };
    return *this;
  }
  DomaineDEssai& depart(const std::string& nom, kernel::FonctionDeDepart corps) {
    domaine_.depart[nom] = std::move(corps);
    return *this;
  }
  DomaineDEssai& vue(const std::string& nom, std::vector<kernel::ImageVue> images) {
    domaine_.vues[nom] = [j = journal_, nom, images = std::move(images)](const Etat&) {
      j->noter("vues:" + nom);
      return images;
    };
    return *this;
  }

  const kernel::Domaine& domaine() const { return domaine_; }
  std::vector<std::string> appels() const { return journal_->lire(); }

 private:
  struct Journal {
    void noter(std::string appel) {
      std::lock_guard garde(verrou);
      appels.push_back(std::move(appel));
    }
    std::vector<std::string> lire() const {
      std::lock_guard garde(verrou);
      return appels;
    }
    mutable std::mutex verrou;
    std::vector<std::string> appels;  // guarded by verrou
  };

  kernel::Domaine domaine_;
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
};

}  // namespace orvalin::soutien
