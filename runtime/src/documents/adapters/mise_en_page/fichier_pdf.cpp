#include "documents/adapters/mise_en_page/fichier_pdf.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::adapters {

namespace {

// Beyond the margins, the text area reaches this much further each way.
constexpr double DEBORD_DE_LA_ZONE = 4.0;
// Coordinates come back from the file rounded: this much over an edge is on it.
constexpr double JEU = 0.01;
// A path at least this share of the page wide is a band, a frame or a full-width rule.
constexpr double LARGEUR_DE_BANDE = 0.9;

// Which file a render wrote: another file written at that path since is not it.
struct IdentiteDuFichier {
  dev_t appareil = 0;
  ino_t noeud = 0;
  off_t taille = 0;
  std::int64_t modifie_ns = 0;
  bool operator==(const IdentiteDuFichier&) const = default;
};

std::optional<IdentiteDuFichier> identite(const std::filesystem::path& chemin) {
  struct stat etat {};
  if (::stat(chemin.c_str(), &etat) != 0) return std::nullopt;
  return IdentiteDuFichier{etat.st_dev, etat.st_ino, etat.st_size,
                           std::int64_t{etat.st_mtim.tv_sec} * 1'000'000'000 + etat.st_mtim.tv_nsec};
}

struct Rendu {
  OuverturesDesPages ouvertures;
  MargesVerticales marges;
  std::optional<IdentiteDuFichier> fichier;
};

// The renders this process wrote, by resolved path (compared byte for byte,
// as the file system compares names).
struct Registre {
  std::mutex verrou;
  std::map<std::string, Rendu> rendus;  // guarded by verrou
  // One per target: a write and the record of its openings go together, so
  // that renders of the same target never pair one's file with the other's openings.
  std::map<std::string, std::shared_ptr<std::mutex>> ecritures;  // guarded by verrou

  std::shared_ptr<std::mutex> verrou_d_ecriture(const std::string& cle) {
    const std::lock_guard garde(verrou);
    auto& v = ecritures[cle];
    if (!v) v = std::make_shared<std::mutex>();
    return v;
  }
};

Registre& registre() {
  static Registre r;
  return r;
}

std::string cle(const std::filesystem::path& chemin) { return cible_du_pdf(chemin).string(); }

// The lowest bottom of what is drawn inside the text area of one page.
class PlusBas : public knowledge::VisiteurDePage {
 public:
  PlusBas(double largeur, double bas, double haut) : largeur_(largeur), bas_(bas), haut_(haut), plus_bas_(haut) {}

  void image(const knowledge::ImageDeFlux& i) override { retenir(i.boite); }
  void trace(const knowledge::TraceDeFlux& t) override {
    if (t.boite.droite - t.boite.gauche > LARGEUR_DE_BANDE * largeur_) return;
    retenir(t.boite);
  }
  void caractere(const knowledge::CaractereDeFlux& c) override { retenir(c.boite); }
  bool veut_les_caracteres() const override { return true; }

  double plus_bas() const { return plus_bas_; }

 private:
  void retenir(const knowledge::Boite& b) {
    if (b.bas >= bas_ - JEU && b.haut <= haut_ + JEU) plus_bas_ = std::min(plus_bas_, std::max(b.bas, bas_));
  }
  double largeur_;
  double bas_;
  double haut_;
  double plus_bas_;
};

}  // namespace

std::filesystem::path cible_du_pdf(const std::filesystem::path& chemin) { return kernel::resoudre(chemin); }

commun::Resultat<void> ecrire_le_pdf(const std::filesystem::path& chemin, std::string_view octets,
                                     const commun::AppelsFichier& appels) {
  const std::filesystem::path cible = cible_du_pdf(chemin);
  struct stat etat {};
  if (::stat(cible.c_str(), &etat) == 0 && S_ISREG(etat.st_mode) && (etat.st_mode & 0222) == 0)
    return commun::Erreur::de(std::string(CODE_ECRITURE_REFUSEE),
                              "écriture de " + cible.string() + " impossible (" + std::strerror(EACCES) + ")");
  return commun::ecrire_atomiquement(cible, octets, appels, TEMPORAIRE_PDF);
}

commun::Resultat<void> publier_le_pdf(const std::filesystem::path& chemin, const PdfRendu& rendu,
                                      const commun::AppelsFichier& appels) {
  const std::filesystem::path cible = cible_du_pdf(chemin);
  auto& r = registre();
  const auto ecriture = r.verrou_d_ecriture(cible.string());
  const std::lock_guard une_a_la_fois(*ecriture);
  auto ecrit = ecrire_le_pdf(cible, rendu.octets, appels);
  if (!ecrit) return ecrit;
  Rendu entree{rendu.ouvertures, rendu.marges, identite(cible)};
  const std::lock_guard verrou(r.verrou);
  r.rendus.insert_or_assign(cible.string(), std::move(entree));
  return {};
}

OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin) {
  const std::string k = cle(chemin);
  auto& r = registre();
  const std::lock_guard verrou(r.verrou);
  const auto it = r.rendus.find(k);
  return it == r.rendus.end() ? OuverturesDesPages{} : it->second.ouvertures;
}

commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin) {
  const std::filesystem::path cible = cible_du_pdf(chemin);
  MargesVerticales marges;
  {
    auto& r = registre();
    const std::lock_guard verrou(r.verrou);
    const auto it = r.rendus.find(cible.string());
    if (it != r.rendus.end() && it->second.fichier && it->second.fichier == identite(cible))
      marges = it->second.marges;
  }
  return remplissage_des_pages(cible, marges);
}

commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin,
                                                            const MargesVerticales& marges) {
  // The session holds the engine's lock from the opening to the closing.
  auto session = knowledge::couche_pdf().ouvrir(chemin);
  if (!session) return std::move(session).erreur();
  knowledge::DocumentPdf& document = **session;
  std::vector<double> parts;
  for (int numero = 1; numero <= document.nombre_de_pages(); ++numero) {
    auto taille = document.taille_de_page(numero);
    if (!taille) return std::move(taille).erreur();
    const double bas = marges.bas - DEBORD_DE_LA_ZONE;
    const double haut = taille->hauteur - marges.haut + DEBORD_DE_LA_ZONE;
    PlusBas visiteur(taille->largeur, bas, haut);
    auto vu = document.visiter(numero, visiteur);
    if (!vu) return std::move(vu).erreur();
    const double part = haut > bas ? (haut - visiteur.plus_bas()) / (haut - bas) : 0.0;
    parts.push_back(std::round(part * 1000.0) / 1000.0);
  }
  return parts;
}

}  // namespace orvalin::documents::adapters
