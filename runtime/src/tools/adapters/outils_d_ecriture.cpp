#include "tools/adapters/outils_d_ecriture.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "commun/commun.hpp"
#include "tools/domain/garde_des_tests.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {
namespace fs = std::filesystem;

namespace {

using kernel::Arguments;
using kernel::Cible;
using kernel::ContexteOutil;
using kernel::ResultatOutil;

std::shared_ptr<JournalDesTests> ou_le_sien(std::shared_ptr<JournalDesTests> journal) {
  return journal ? std::move(journal) : std::make_shared<JournalDesTests>();
}

kernel::Modele modele_ecrire() {
  return kernel::modele("EcrireFichier")
      .champ("path", kernel::texte().description("Chemin absolu du fichier à créer ou remplacer."))
      .champ("content", kernel::texte().description("Contenu complet du fichier."));
}

kernel::Modele modele_ajouter() {
  return kernel::modele("AjouterAuFichier")
      .champ("path", kernel::texte().description("Chemin absolu d'un fichier existant."))
      .champ("content", kernel::texte().min(1).description("Texte à ajouter à la fin du fichier."));
}

kernel::Modele modele_editer() {
  return kernel::modele("EditerFichier")
      .champ("path", kernel::texte().description("Chemin absolu du fichier."))
      .champ("old_string", kernel::texte().min(1).description("Texte exact à remplacer."))
      .champ("new_string", kernel::texte().description("Texte de remplacement."))
      .champ("replace_all", kernel::booleen().optionnel(false).description("Remplacer toutes les occurrences."));
}

std::vector<Cible> cible_en_ecriture(const Arguments& a) {
  return {Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::ECRITURE}};
}

bool est_fichier_ordinaire(const std::string& chemin) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(chemin), ec);
}

ResultatOutil refus(std::string texte) {
  return ResultatOutil{.ok = false, .contenu = std::move(texte), .mutation = false};
}

ResultatOutil ecrit(std::string texte, const std::string& chemin, std::optional<kernel::Ecrit> record) {
  return ResultatOutil{.ok = true,
                       .contenu = std::move(texte),
                       .mutation = true,
                       .fichiers_produits = {chemin},
                       .ecrit = std::move(record)};
}

std::int64_t lignes(std::string_view texte) { return static_cast<std::int64_t>(domain::sauts_de_ligne(texte)); }

// Non-overlapping occurrences, as a text search counts them.
std::size_t occurrences(std::string_view texte, std::string_view motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string_view::npos; p = texte.find(motif, p + motif.size())) ++n;
  return n;
}

std::string remplacer(std::string_view texte, std::string_view ancien, std::string_view nouveau, bool partout) {
  std::string sortie;
  sortie.reserve(texte.size() + (nouveau.size() > ancien.size() ? nouveau.size() - ancien.size() : 0));
  std::size_t depuis = 0;
  for (std::size_t p = texte.find(ancien); p != std::string_view::npos; p = texte.find(ancien, depuis)) {
    sortie.append(texte.substr(depuis, p - depuis));
    sortie.append(nouveau);
    depuis = p + ancien.size();
    if (!partout) break;
  }
  sortie.append(texte.substr(depuis));
  return sortie;
}

bool nom_finit_par_pyproject(const std::string& chemin) {
  return kernel::minuscules(domain::nom_du_fichier(chemin)).ends_with("pyproject.toml");
}

std::optional<std::string> raison_de_l_edition(const Arguments& a) {
  const std::string& chemin = a.texte("path");
  const std::string& ancien = a.texte("old_string");
  const std::string& nouveau = a.texte("new_string");
  if (domain::est_config_de_tests(chemin) &&
      (!nom_finit_par_pyproject(chemin) || (ancien + nouveau).find("pytest") != std::string::npos))
    return domain::message_de_config(chemin);
  return domain::message_d_accord(domain::atteintes_d_un_fragment(ancien, nouveau, analyseur_python()), chemin);
}

}  // namespace

std::string lire_le_texte(const std::string& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw std::runtime_error("lecture de " + chemin + " impossible");
  std::ostringstream tout;
  tout << flux.rdbuf();
  if (flux.bad()) throw std::runtime_error("lecture de " + chemin + " impossible");
  return domain::decoder_le_texte(tout.str());
}

void ecrire_le_texte(const std::string& chemin, const std::string& texte) {
  // The engine checked the grant on the path's real form: a link is written
  // through, never replaced by a file where it stands.
  const fs::path cible = kernel::resoudre(fs::path(chemin));
  struct stat etat {};
  if (::stat(cible.c_str(), &etat) == 0 && S_ISREG(etat.st_mode) && (etat.st_mode & 0222) == 0)
    throw std::runtime_error("écriture de " + chemin + " impossible (fichier en lecture seule)");
  auto r = commun::ecrire_atomiquement(cible, texte, commun::AppelsFichier::du_systeme(),
                                       commun::NomTemporaire{.prefixe = ".orvalin-", .suffixe = ".tmp"});
  if (!r) throw std::runtime_error(r.erreur().message);
}

// --- write_file ---------------------------------------------------------------

OutilDEcriture::OutilDEcriture(std::string nom, std::string description, kernel::Modele modele,
                               std::shared_ptr<JournalDesTests> journal)
    : OutilGenerique(std::move(nom), std::move(description), kernel::Effet::ECRITURE, std::move(modele)),
      journal_(ou_le_sien(std::move(journal))) {}

std::vector<Cible> OutilDEcriture::cibles_avec(const Arguments& a) const { return cible_en_ecriture(a); }

EcrireFichier::EcrireFichier(std::shared_ptr<JournalDesTests> journal)
    : OutilDEcriture("write_file", "Crée ou remplace un fichier texte (chemin absolu) avec le contenu donné.",
                     modele_ecrire(), std::move(journal)) {}

std::optional<std::string> EcrireFichier::raison_d_accord_avec(const Arguments& a, const ContexteOutil&) const {
  const std::string& chemin = a.texte("path");
  const bool existe = kernel::est_absolu(chemin, kernel::dialecte_du_systeme()) && est_fichier_ordinaire(chemin);
  if (domain::est_config_de_tests(chemin) &&
      (existe || !nom_finit_par_pyproject(chemin) || a.texte("content").find("pytest") != std::string::npos))
    return domain::message_de_config(chemin);
  if (domain::est_fichier_de_tests(chemin) && existe)
    return "« " + domain::nom_du_fichier(chemin) +
           " » est un fichier de tests : le réécrire en entier peut effacer des vérifications.";
  return std::nullopt;
}

ResultatOutil EcrireFichier::executer_avec(const Arguments& a, const ContexteOutil& contexte) {
  const std::string& chemin = a.texte("path");
  const std::string& contenu = a.texte("content");
  std::error_code ec;
  const bool existait = fs::exists(fs::path(chemin), ec);
  std::optional<std::string> avant;
  if (est_fichier_ordinaire(chemin)) avant = lire_le_texte(chemin);
  journal()->noter(contexte.conversation_id, chemin, avant);
  ecrire_le_texte(chemin, contenu);
  return ecrit(chemin + (existait ? " remplacé" : " créé") + " (" + std::to_string(domain::caracteres(contenu)) +
                   " caractères).",
               chemin, kernel::Ecrit{.lignes = lignes(contenu), .avant = std::move(avant)});
}

// --- append_file --------------------------------------------------------------

AjouterAuFichier::AjouterAuFichier(std::shared_ptr<JournalDesTests> journal)
    : OutilDEcriture("append_file",
                     "Ajoute du texte à la fin d'un fichier texte existant (chemin absolu). Sert à écrire un long "
                     "fichier en plusieurs fois : write_file pour le début, append_file pour la suite, sans redire "
                     "le début.",
                     modele_ajouter(), std::move(journal)) {}

std::optional<std::string> AjouterAuFichier::raison_d_accord_avec(const Arguments& a, const ContexteOutil&) const {
  // Adding to a test file removes nothing; only the configuration asks.
  if (domain::est_config_de_tests(a.texte("path"))) return domain::message_de_config(a.texte("path"));
  return std::nullopt;
}

ResultatOutil AjouterAuFichier::executer_avec(const Arguments& a, const ContexteOutil& contexte) {
  const std::string& chemin = a.texte("path");
  const std::string_view contenu = a.texte("content");
  if (!est_fichier_ordinaire(chemin)) return refus("append_file : " + chemin + " n'existe pas ; crée-le avec write_file.");

  const std::string texte = lire_le_texte(chemin);
  const std::vector<std::string_view> du_fichier = domain::textes_des_lignes(texte);
  const std::vector<domain::Ligne> bornes = domain::lignes_de(contenu);
  std::vector<std::string_view> du_contenu;
  for (const auto& l : bornes) du_contenu.push_back(contenu.substr(l.debut, l.fin - l.debut));
  const std::size_t n = du_fichier.size();
  const std::size_t m = du_contenu.size();

  if (m >= LIGNES_D_UNE_REPRISE && n >= LIGNES_D_UNE_REPRISE &&
      std::equal(du_contenu.begin(), du_contenu.begin() + LIGNES_D_UNE_REPRISE, du_fichier.begin()))
    return refus("append_file : ce contenu reprend le début du fichier, qui compte déjà " + std::to_string(n) +
                 " lignes. Envoie seulement la suite, à partir de la ligne " + std::to_string(n + 1) + ".");
  if (domain::caracteres(domain::sans_blancs_autour(contenu)) >= REDITE_MIN && m <= n &&
      std::equal(du_contenu.begin(), du_contenu.end(), du_fichier.end() - static_cast<std::ptrdiff_t>(m)))
    return refus("append_file : ce contenu est déjà à la fin du fichier.");

  std::string_view garde = contenu;
  for (std::size_t k = std::min({n, m, REDITE_LIGNES_MAX}); k >= 1; --k) {
    if (!std::equal(du_contenu.begin(), du_contenu.begin() + static_cast<std::ptrdiff_t>(k),
                    du_fichier.end() - static_cast<std::ptrdiff_t>(k)))
      continue;
    std::string joint;
    for (std::size_t i = 0; i < k; ++i) joint += du_contenu[i];
    if (domain::caracteres(domain::sans_blancs_autour(joint)) < REDITE_MIN) continue;
    garde = contenu.substr(bornes[k - 1].suivante);
    break;
  }

  journal()->noter(contexte.conversation_id, chemin, texte);
  std::string nouveau = texte;
  if (!nouveau.empty() && !nouveau.ends_with('\n')) nouveau += '\n';
  nouveau += garde;
  ecrire_le_texte(chemin, nouveau);
  const std::int64_t total = lignes(nouveau);
  return ecrit(chemin + " : " + std::to_string(lignes(garde)) + " lignes ajoutées (" + std::to_string(total) +
                   " lignes en tout).",
               chemin, kernel::Ecrit{.lignes = total, .avant = std::nullopt});
}

// --- edit_file ----------------------------------------------------------------

EditerFichier::EditerFichier(std::shared_ptr<JournalDesTests> journal)
    : OutilDEcriture("edit_file",
                     "Remplace un texte exact dans un fichier (chemin absolu). Le texte doit être unique, sauf "
                     "replace_all.",
                     modele_editer(), std::move(journal)) {}

std::optional<std::string> EditerFichier::raison_d_accord_avec(const Arguments& a, const ContexteOutil&) const {
  return raison_de_l_edition(a);
}

ResultatOutil EditerFichier::executer_avec(const Arguments& a, const ContexteOutil& contexte) {
  const std::string& chemin = a.texte("path");
  const std::string& ancien = a.texte("old_string");
  const std::string& nouveau = a.texte("new_string");
  const bool partout = a.booleen("replace_all");
  if (!est_fichier_ordinaire(chemin)) return refus("edit_file : " + chemin + " n'existe pas.");

  const std::string texte = lire_le_texte(chemin);
  const std::size_t n = occurrences(texte, ancien);
  // Noted before any refusal: a failed edit still shows which file the agent went for.
  journal()->noter(contexte.conversation_id, chemin, texte);
  if (n == 0) return refus("edit_file : texte à remplacer introuvable.");
  if (n > 1 && !partout)
    return refus("edit_file : " + std::to_string(n) + " occurrences ; précise le texte ou passe replace_all.");

  const std::string edite = remplacer(texte, ancien, nouveau, partout);
  // A change the user was not asked about must not remove, disable or empty a test.
  if (!raison_de_l_edition(a)) {
    const auto graves = domain::bloquantes(domain::atteintes(texte, edite, analyseur_python()));
    if (!graves.empty()) return refus(domain::refus_d_execution(graves));
  }
  ecrire_le_texte(chemin, edite);
  return ecrit(chemin + " modifié (" + std::to_string(partout ? n : 1) + " remplacement(s)).", chemin, std::nullopt);
}

}  // namespace orvalin::tools::adapters
