#include "tenders/application/creer_devis.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "tenders/adapters/lecture_bordereau.hpp"
#include "tenders/adapters/remplissage_bordereau.hpp"
#include "tenders/domain/chiffrer.hpp"
#include "tenders/domain/devis_du_chiffrage.hpp"

namespace orvalin::tenders::application {

namespace fs = std::filesystem;
namespace chiffrage = domain::chiffrage;

namespace {

constexpr const char* NOM_DE_L_OUTIL_DEVIS = "create_quote";
constexpr const char* DESCRIPTION_DE_L_OUTIL_DEVIS =
    "Chiffre un bordereau du DCE (BPU, DQE, DPGF en .xlsx) avec la grille de prix de l'entreprise (pièce du profil "
    "« grille-de-prix….toml ») et produit le devis en PDF et Word, plus le bordereau rempli dans son format. Les prix "
    "et les totaux sont calculés par le code : ne les recalcule pas, ne les invente pas ; une ligne absente de la "
    "grille est rendue « prix à fournir » et doit être demandée à l'utilisateur.";

constexpr std::int64_t ETAPES = 4;

// The first piece of the profile that is a price grid.
std::optional<fs::path> grille_parmi(const commun::Json& pieces) {
  if (!pieces.is_array()) return std::nullopt;
  for (const auto& p : pieces) {
    if (!p.is_object() || !p.value("name", commun::Json()).is_string() || !p.value("path", commun::Json()).is_string())
      continue;
    if (chiffrage::est_une_grille(p["name"].get<std::string>())) return fs::path(p["path"].get<std::string>());
  }
  return std::nullopt;
}

std::string message_de(const fs::filesystem_error& e) {
  const std::string chemin = e.path1().empty() ? std::string() : " : " + e.path1().string();
  std::error_code absent;
  if (e.code() == std::errc::no_such_file_or_directory || (!e.path1().empty() && !fs::exists(e.path1(), absent)))
    return "fichier introuvable" + chemin;
  return "fichier illisible" + chemin + " (" + e.code().message() + ")";
}

}  // namespace

const kernel::Modele& args_devis() {
  static const kernel::Modele modele =
      kernel::modele("ArgsDevis")
          .champ("bordereau", kernel::texte().description("Chemin absolu du BPU / DQE / DPGF du DCE, en .xlsx."))
          .champ("client", kernel::texte().description("L'acheteur ou le client, tel qu'écrit dans le DCE."))
          .champ("objet", kernel::texte().optionnel("").description("Objet du devis (marché, lot), tel qu'écrit dans le DCE."))
          .champ("lieu", kernel::texte().optionnel("").description("Lieu d'exécution, tel qu'écrit dans le DCE ; vide si inconnu."))
          .champ("numero", kernel::texte().optionnel("").description("Numéro du devis ; vide : numéroté à la date du jour."));
  return modele;
}

CreerDevis::CreerDevis(LireProfil lire_profil, PiecesDuProfil pieces_du_profil, fs::path dossier,
                       Aujourdhui aujourd_hui, std::shared_ptr<documents::MoteurDeRendu> moteur)
    : OutilGenerique(NOM_DE_L_OUTIL_DEVIS, DESCRIPTION_DE_L_OUTIL_DEVIS, kernel::Effet::ECRITURE, args_devis()),
      lire_profil_(std::move(lire_profil)),
      pieces_du_profil_(std::move(pieces_du_profil)),
      dossier_(std::move(dossier)),
      aujourd_hui_(aujourd_hui ? std::move(aujourd_hui) : Aujourdhui(chiffrage::aujourd_hui)),
      moteur_(std::move(moteur)) {}

fs::path CreerDevis::sortie(const fs::path& bordereau) const {
  return dossier_ / ("Devis - " + bordereau.stem().string());
}

std::vector<kernel::Cible> CreerDevis::cibles_avec(const kernel::Arguments& a) const {
  const fs::path bordereau = a.texte("bordereau");
  const fs::path base = sortie(bordereau);
  std::vector<kernel::Cible> cibles{{bordereau.string(), kernel::Niveau::LECTURE}};
  for (const char* extension : {".pdf", ".docx", ".xlsx"})
    cibles.push_back({base.string() + extension, kernel::Niveau::ECRITURE});
  return cibles;
}

kernel::ResultatOutil CreerDevis::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const auto grille = grille_parmi(pieces_du_profil_());
  if (!grille)
    return echec(
        "aucune grille de prix dans le profil de l'entreprise (pièce « grille-de-prix….toml »). Demande-la à "
        "l'utilisateur ; n'invente aucun prix.");

  const fs::path bordereau = a.texte("bordereau");
  contexte.avancer(1, ETAPES, "Lecture du bordereau");
  std::optional<chiffrage::Chiffrage> chiffre;
  try {
    chiffre = chiffrage::chiffrer(adapters::lire_bordereau(bordereau), adapters::lire_grille(*grille));
    // A bill that cannot be filled is told before anything is written.
    if (const auto empechement = adapters::empechement_de_remplissage(bordereau, *chiffre)) return echec(*empechement);
  } catch (const chiffrage::BordereauIllisible& e) {
    return echec(e.what());
  } catch (const chiffrage::GrilleIllisible& e) {
    return echec(e.what());
  } catch (const fs::filesystem_error& e) {
    return echec(message_de(e));
  }

  contexte.avancer(2, ETAPES, "Devis en PDF et Word");
  const fs::path base = sortie(bordereau);
  const auto devis = chiffrage::devis_du_chiffrage(
      *chiffre, chiffrage::emetteur_du_profil(lire_profil_()),
      {.client = a.texte("client"),
       .objet = a.texte("objet"),
       .lieu = a.texte("lieu"),
       .numero = a.texte("numero"),
       .jour = aujourd_hui_(),
       .source = bordereau.filename().string()});
  const auto fichiers = documents::produire_devis(devis, dossier_, base.filename().string(), std::nullopt, *moteur_);
  if (!fichiers) return echec("devis non produit : " + fichiers.erreur().message);

  contexte.avancer(3, ETAPES, "Bordereau rempli");
  const fs::path copie = base.string() + ".xlsx";
  kernel::ResultatOutil resultat;
  resultat.fichiers_produits = {fichiers->pdf.string(), fichiers->docx.string()};
  try {
    adapters::remplir_bordereau(bordereau, *chiffre, copie);
  } catch (const std::exception& e) {
    // The quote stands; the model is told where, and why the copy is missing.
    resultat = echec(std::string("bordereau rempli non écrit : ") + e.what() + ". Le devis est écrit : " +
                     fichiers->pdf.string() + " ; Word : " + fichiers->docx.string() + ".");
    resultat.mutation = true;
    resultat.fichiers_produits = {fichiers->pdf.string(), fichiers->docx.string()};
    return resultat;
  }
  resultat.fichiers_produits.push_back(copie.string());
  contexte.avancer(4, ETAPES, "Devis prêt");
  resultat.ok = true;
  resultat.mutation = true;
  resultat.contenu = chiffrage::resume(*chiffre, fichiers->pdf.string(), fichiers->docx.string(), copie.string());
  return resultat;
}

}  // namespace orvalin::tenders::application
