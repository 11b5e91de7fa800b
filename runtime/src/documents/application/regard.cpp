#include "documents/application/regard.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {

namespace {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::Resultat;

auto journal() { return commun::journal("orvalin.documents"); }

// The SHA-1 of the pixels in lowercase hexadecimal: a fingerprint that tells
// a changed page, not a security measure.
std::string empreinte_de(const std::vector<std::uint8_t>& pixels) {
  unsigned char resume[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_Digest(pixels.data(), pixels.size(), resume, &taille, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 indisponible");
  constexpr std::string_view CHIFFRES = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * taille);
  for (unsigned int i = 0; i < taille; ++i) (hex += CHIFFRES[resume[i] >> 4]) += CHIFFRES[resume[i] & 15];
  return hex;
}

// The page at half a sheet's long side on its short side: a portrait page
// 784 px wide, a landscape one 784 px high.
Resultat<knowledge::ImageRgb> rendre_la_page(knowledge::DocumentPdf& document, int numero) {
  const auto taille = ESSAYER(document.taille_de_page(numero));
  const double cote = taille.hauteur >= taille.largeur ? taille.largeur : taille.hauteur;
  if (!(cote > 0)) return Erreur::de("page_vide", "page " + std::to_string(numero) + " sans taille");
  return document.rendre(numero, (COTE_DE_PLANCHE / 2.0) / cote);
}

// The sheets of one pass, made as the pages shown come: the first with the
// second, the third with the fourth…, an odd last page alone. At most two
// pages are held at a time.
class Planches {
 public:
  Planches(MoteurDeRendu& moteur, std::string fichier, std::size_t pages)
      : moteur_(moteur), fichier_(std::move(fichier)), pages_(pages) {}

  Resultat<void> ajouter(int numero, knowledge::ImageRgb image) {
    en_attente_.push_back({std::move(image), numero});
    ++recues_;
    if (en_attente_.size() < 2 && recues_ < pages_) return {};
    const auto planche = ESSAYER(moteur_.planche(en_attente_));
    std::vector<std::string> noms;
    for (const auto& page : en_attente_) noms.push_back("page " + std::to_string(page.numero));
    en_attente_.clear();
    auto vue = ESSAYER(tools::image_vue(planche, fichier_ + " — " + commun::joindre(noms, ", ")));
    planches_.push_back(std::move(vue));
    return {};
  }

  std::vector<kernel::ImageVue> prendre() { return std::move(planches_); }

 private:
  MoteurDeRendu& moteur_;
  std::string fichier_;
  std::size_t pages_;
  std::size_t recues_ = 0;
  std::vector<adapters::PageDePlanche> en_attente_;
  std::vector<kernel::ImageVue> planches_;
};

struct Vus {
  std::vector<std::string> empreintes;
  std::vector<int> montrees;
  std::vector<kernel::ImageVue> planches;
};

// Every page rendered once for its fingerprint. On the first pass the pages
// shown are known before any is rendered: each goes to its sheet as it is
// rendered. Afterwards they are known only once every fingerprint is: those
// pages are rendered again, so that the walk holds no page it may not show.
Resultat<Vus> regarder(knowledge::DocumentPdf& document, MoteurDeRendu& moteur, const std::string& fichier,
                       const std::vector<std::string>* avant, const std::vector<int>& creuses) {
  const int n = document.nombre_de_pages();
  Vus vus;
  vus.empreintes.reserve(static_cast<std::size_t>(std::max(n, 0)));
  if (!avant) {
    std::vector<int> toutes(static_cast<std::size_t>(std::max(n, 0)));
    std::iota(toutes.begin(), toutes.end(), 1);
    vus.montrees = pages_a_montrer(toutes, creuses);
    Planches planches(moteur, fichier, vus.montrees.size());
    auto suivante = vus.montrees.begin();
    for (int numero = 1; numero <= n; ++numero) {
      auto image = ESSAYER(rendre_la_page(document, numero));
      vus.empreintes.push_back(empreinte_de(image.pixels));
      if (suivante != vus.montrees.end() && *suivante == numero) {
        ESSAYER(planches.ajouter(numero, std::move(image)));
        ++suivante;
      }
    }
    vus.planches = planches.prendre();
    return vus;
  }
  std::vector<int> changees;
  for (int numero = 1; numero <= n; ++numero) {
    const auto image = ESSAYER(rendre_la_page(document, numero));
    vus.empreintes.push_back(empreinte_de(image.pixels));
    const auto i = static_cast<std::size_t>(numero - 1);
    if (i >= avant->size() || (*avant)[i] != vus.empreintes.back()) changees.push_back(numero);
  }
  vus.montrees = pages_a_montrer(changees, creuses);
  Planches planches(moteur, fichier, vus.montrees.size());
  for (const int numero : vus.montrees) {
    auto image = ESSAYER(rendre_la_page(document, numero));
    ESSAYER(planches.ajouter(numero, std::move(image)));
  }
  vus.planches = planches.prendre();
  return vus;
}

}  // namespace

std::string instruction_du_regard(int passe, const std::vector<int>& pages) {
  std::vector<std::string> numeros;
  for (const int p : pages) numeros.push_back(std::to_string(p));
  const std::string liste = commun::joindre(numeros, ", ");
  const std::string sur = std::to_string(PASSES_DU_REGARD);
  if (passe <= 1)
    return "Regard (passe 1 sur " + sur + ") : pages " + liste +
           " jointes, deux par image. Regarde-les comme un lecteur, dans cet ordre : texte coupé ou qui déborde, "
           "chevauchements, blanc en bas de page ou serré ailleurs, figure loin du texte qui la cite, charte et "
           "lisibilité. Corrige ce qui se voit avec edit_document, puis arrête-toi : pas de retouche sans défaut vu.";
  return "Regard (passe 2 sur " + sur + ", dernière) : pages modifiées " + liste +
         ". Vérifie tes corrections ; corrige seulement un défaut qui se voit encore, puis arrête-toi et livre.";
}

std::vector<int> pages_a_montrer(const std::vector<int>& candidates, const std::vector<int>& creuses) {
  if (candidates.size() <= static_cast<std::size_t>(PAGES_VUES_MAX)) return candidates;
  const auto creuse = [&](int p) { return std::find(creuses.begin(), creuses.end(), p) != creuses.end(); };
  std::vector<int> choisies;
  for (const int p : candidates)
    if (creuse(p)) choisies.push_back(p);
  for (const int p : candidates)
    if (!creuse(p)) choisies.push_back(p);
  choisies.resize(PAGES_VUES_MAX);
  std::sort(choisies.begin(), choisies.end());
  return choisies;
}

Regard::Regard(std::shared_ptr<MoteurDeRendu> moteur) : moteur_(std::move(moteur)) {}

std::shared_ptr<Regard::Suivi> Regard::suivi(const std::string& run_id, const std::string& document) {
  std::lock_guard garde(verrou_);
  auto& s = suivis_[{run_id, document}];
  if (!s) s = std::make_shared<Suivi>();
  return s;
}

Revue Regard::passe(const std::string& run_id, const fs::path& pdf, const std::vector<int>& pages_creuses) {
  try {
    // Keyed as the workshop keys its documents: two names that differ only
    // by case are two files here.
    const auto s = suivi(run_id, chemin_normalise(pdf));
    std::lock_guard garde(s->verrou);
    if (s->passes >= PASSES_DU_REGARD) return {};
    // The engine lock is held from opening to closing.
    auto session = knowledge::ouvrir_pdf(pdf);
    if (!session) {
      journal()->warn("regard : {} : {}", pdf.string(), session.erreur().message);
      return {};
    }
    auto vus = regarder(**session, *moteur_, pdf.filename().string(), s->passes == 0 ? nullptr : &s->empreintes,
                        pages_creuses);
    if (!vus) {
      journal()->warn("regard : {} : {}", pdf.string(), vus.erreur().message);
      return {};
    }
    s->empreintes = std::move(vus->empreintes);
    if (vus->montrees.empty()) return {};
    ++s->passes;
    return Revue{std::move(vus->planches), instruction_du_regard(s->passes, vus->montrees)};
  } catch (const std::exception& e) {
    journal()->warn("regard : {} : {}", pdf.string(), e.what());
    return {};
  } catch (...) {
    return {};
  }
}

}  // namespace orvalin::documents::application
