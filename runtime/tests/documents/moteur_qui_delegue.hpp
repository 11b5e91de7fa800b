/*
 * Forwards each call, with its arguments and result unchanged, to the renderer held in `reel_`. A
 * derived test class replaces the methods it cares about and leaves the others to this base. No
 * call is recorded and no error is altered here, so a failed `Resultat` comes back as the real
 * renderer gave it.
 */
#pragma once
// A renderer for the tests that hands every call to this process's real one;
// a test overrides the calls it watches or changes.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/application/moteur_de_rendu.hpp"

namespace orvalin::documents::essais {

// Overrides see only calls made through this object. When the real renderer calls one of its own
// methods, the call stays inside it and a counter in a subclass does not move.
class MoteurQuiDelegue : public application::MoteurDeRendu {
 public:
  commun::Resultat<adapters::PagesEtTitres> rendre(const domain::Composition& composition,
                                                   const std::filesystem::path& chemin,
                                                   const std::optional<domain::StyleDocument>& style,
                                                   langues::Langue langue,
                                                   const adapters::ProgressionDuRendu& progression) override {
    // `progression` goes straight to the real renderer; a test that watches progress has to wrap
    // it in its own override.
    return reel_->rendre(composition, chemin, style, langue, progression);
  }
  commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin) override {
    return reel_->remplissage_des_pages(chemin);
  }
  adapters::OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin) override {
    return reel_->ouvertures_des_pages(chemin);
  }
  std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police) override {
    return reel_->glyphes_absents(texte, police);
  }
  adapters::FacesDuSchema faces_du_schema(std::string_view police) override { return reel_->faces_du_schema(police); }
  commun::Resultat<void> exporter_docx(const domain::Composition& composition, const domain::StyleDocument& style,
                                       const std::map<std::string, std::vector<int>>& pages, langues::Langue langue,
                                       const std::filesystem::path& chemin) override {
    return reel_->exporter_docx(composition, style, pages, langue, chemin);
  }
  commun::Resultat<knowledge::ImageRgb> planche(const std::vector<adapters::PageDePlanche>& pages) override {
    return reel_->planche(pages);
  }
  commun::Resultat<adapters::PoliceRetenue> police_retenue(std::string_view nom,
                                                           std::optional<std::string_view> classe) override {
    return reel_->police_retenue(nom, classe);
  }
  std::string famille_du_fichier(const std::filesystem::path& chemin) override {
    return reel_->famille_du_fichier(chemin);
  }

 protected:
  // Taken when the object is built and shared for its lifetime. Subclasses can reach it to
  // delegate after their own work; it must not be null, since the methods dereference it
  // unchecked.
  std::shared_ptr<application::MoteurDeRendu> reel_ = adapters::moteur_en_processus();
};

}  // namespace orvalin::documents::essais
