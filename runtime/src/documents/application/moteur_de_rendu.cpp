/*
 * Passes each rendering request to a renderer that may be linked into the process or loaded from a
 * module. Callers get one shared forwarder from the function at the end; it has no fields, so each
 * call asks `charge` for the renderer before passing its arguments on unchanged. When that fails,
 * methods returning a `Resultat` hand back the loader's error, while the others fall back to a
 * plain value.
 */
#include "documents/application/moteur_de_rendu.hpp"

#include "platform/platform.hpp"

// Defined only where the renderer is linked in (tests, benchmarks): the
// program itself loads it from its module.
extern "C" void* orvalin_module_documents() __attribute__((weak));

namespace orvalin::documents::application {

namespace {

// Forwards to the renderer: the one linked in, else the module's, loaded on
// the first call.
class MoteurDuModule final : public MoteurDeRendu {
 public:
  commun::Resultat<adapters::PagesEtTitres> rendre(const domain::Composition& composition,
                                                   const std::filesystem::path& chemin,
                                                   const std::optional<domain::StyleDocument>& style,
                                                   langues::Langue langue,
                                                   const adapters::ProgressionDuRendu& progression) override {
    auto moteur = charge();
    // The error is moved out because the two `Resultat` types differ: one holds a renderer
    // pointer, the other the pages and headings.
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->rendre(composition, chemin, style, langue, progression);
  }

  commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->remplissage_des_pages(chemin);
  }

  adapters::OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin) override {
    auto moteur = charge();
    if (!moteur) return {};
    return (*moteur)->ouvertures_des_pages(chemin);
  }

  std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police) override {
    auto moteur = charge();
    // An empty set here also means that nothing was checked, so a caller can't read it as proof
    // that the font covers the text.
    if (!moteur) return {};
    return (*moteur)->glyphes_absents(texte, police);
  }

  adapters::FacesDuSchema faces_du_schema(std::string_view police) override {
    auto moteur = charge();
    if (!moteur) return {};
    return (*moteur)->faces_du_schema(police);
  }

  commun::Resultat<void> exporter_docx(const domain::Composition& composition, const domain::StyleDocument& style,
                                       const std::map<std::string, std::vector<int>>& pages_des_titres,
                                       langues::Langue langue, const std::filesystem::path& chemin) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->exporter_docx(composition, style, pages_des_titres, langue, chemin);
  }

  commun::Resultat<knowledge::ImageRgb> planche(const std::vector<adapters::PageDePlanche>& pages) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->planche(pages);
  }

  commun::Resultat<adapters::PoliceRetenue> police_retenue(std::string_view nom,
                                                           std::optional<std::string_view> classe) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->police_retenue(nom, classe);
  }

  std::string famille_du_fichier(const std::filesystem::path& chemin) override {
    auto moteur = charge();
    // The qualified name calls the base version directly; an unqualified call would come back here
    // and recurse without end. For `Lato-Bold.ttf` it gives `Lato`.
    if (!moteur) return MoteurDeRendu::famille_du_fichier(chemin);
    return (*moteur)->famille_du_fichier(chemin);
  }

 private:
  static commun::Resultat<MoteurDeRendu*> charge() {
    // An undefined weak function has a null address, so this test must come before the call. The
    // cast from `void*` is unchecked: the function has to return a pointer converted from
    // `MoteurDeRendu*` itself, not from a derived class.
    if (orvalin_module_documents) return static_cast<MoteurDeRendu*>(orvalin_module_documents());
    return platform::module<MoteurDeRendu>("documents");
  }
};

}  // namespace

std::shared_ptr<MoteurDeRendu> moteur_du_module() {
  // Built once, on the first call, even if several threads arrive together. It owns the forwarder,
  // not the renderer behind it.
  static const auto moteur = std::make_shared<MoteurDuModule>();
  return moteur;
}

}  // namespace orvalin::documents::application
