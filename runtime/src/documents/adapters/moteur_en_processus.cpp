/*
 * Implements the application's rendering interface by forwarding to the adapters' free functions,
 * and hands out one shared instance, to C++ callers as a shared_ptr and to the module's loader as
 * a raw pointer. The class has no data members, so calls share no state through it.
 */
#include "documents/adapters/moteur_en_processus.hpp"

#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/planche.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"

namespace orvalin::documents::adapters {

namespace {

class MoteurEnProcessus final : public application::MoteurDeRendu {
 public:
  commun::Resultat<PagesEtTitres> rendre(const domain::Composition& composition, const std::filesystem::path& chemin,
                                         const std::optional<domain::StyleDocument>& style, langues::Langue langue,
                                         const ProgressionDuRendu& progression) override {
    return rendre_pdf_et_titres(composition, chemin, style, langue, progression);
  }

  commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin) override {
    // The `adapters::` qualifier is needed: inside the class the bare name finds this method,
    // which hides the free function. The same holds for the other methods named like the function
    // they call.
    return adapters::remplissage_des_pages(chemin);
  }

  OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin) override {
    return adapters::ouvertures_des_pages(chemin);
  }

  std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police) override {
    return adapters::glyphes_absents(texte, police);
  }

  FacesDuSchema faces_du_schema(std::string_view police) override { return adapters::faces_du_schema(police); }

  commun::Resultat<void> exporter_docx(const domain::Composition& composition, const domain::StyleDocument& style,
                                       const std::map<std::string, std::vector<int>>& pages_des_titres,
                                       langues::Langue langue, const std::filesystem::path& chemin) override {
    // The argument order differs from the interface's: the path comes before the style, and the
    // language goes last.
    return docx::exporter_docx(composition, chemin, style, pages_des_titres, langue);
  }

  commun::Resultat<knowledge::ImageRgb> planche(const std::vector<PageDePlanche>& pages) override {
    return planche_de_revue(pages);
  }

  commun::Resultat<PoliceRetenue> police_retenue(std::string_view nom,
                                                 std::optional<std::string_view> classe) override {
    // Only PolicesIllisibles becomes an error result, with its text as the message; another
    // exception passes through to the caller.
    try {
      return adapters::police_retenue(nom, classe);
    } catch (const PolicesIllisibles& e) {
      return commun::Erreur::de("polices_illisibles", e.what());
    }
  }

  std::string famille_du_fichier(const std::filesystem::path& chemin) override {
    return adapters::famille_du_fichier(chemin);
  }
};

}  // namespace

std::shared_ptr<application::MoteurDeRendu> moteur_en_processus() {
  static const auto moteur = std::make_shared<MoteurEnProcessus>();
  return moteur;
}

}  // namespace orvalin::documents::adapters

// The module's entry point (see platform/modules.hpp).
extern "C" __attribute__((visibility("default"))) void* orvalin_module_documents() {
  // This static copy of the shared_ptr keeps the engine alive after the raw pointer is returned.
  // The caller does not own it and must not delete it. What goes through void* is a MoteurDeRendu
  // pointer, so it must be cast back to exactly that type.
  static const auto moteur = orvalin::documents::adapters::moteur_en_processus();
  return moteur.get();
}
