#pragma once
// A data folder for the drafting tool's wiring: the runtime's shipped data
// (its folders linked, its cards copied) with the `memoire-technique` card
// given a small drafting plan and the references of its trades: a plumbing
// frame that the lot « Plomberie sanitaire » chooses, two library files, one
// link file and the engagement types. With more trades (a bench), each
// further trade gets its own frame and library file, chosen by no lot.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"

namespace orvalin::tests {

inline constexpr const char* METIER_DE_REDACTION = "plomberie";
inline constexpr const char* SECTION_DE_LA_TRAME = "Méthodologie d'exécution";
inline constexpr const char* RUBRIQUE_ECARTEE = "Clauses administratives";

// Each template starts with its pass's tag in brackets: a model answering by
// rule reads the pass there.
inline constexpr const char* PLAN_DE_REDACTION = R"(
[redaction]
systeme = "Tu rédiges le mémoire technique d'une entreprise du bâtiment."
points = "[a-points] {titre}\n{exigences}"
paragraphes = "[b-paragraphes] {point} | {attendu}\n{exigences}\n{profil}\n{deja_dit}"
preuves = "[c-preuves] {titre} figure {figure}\n{photos}"
relecture = "[d-relecture] {titre}\n{exigences}\n{texte}"
affectation = "[a-affectation]\n{trame}\n{exigence}"
couverture = "[d-couverture] {exigence}\n{texte}"
choisir = "[b-choix] {exigence}\n{sens}"
classer = "[c-classement] {exigence}\n{types}"
rediger_libre = "[libre] {point}\n{attendu}\n{contraintes}\n{matiere}\n{liens}\n{registre}\n{deja_dit}"

[[redaction.rubriques]]
titre = "Moyens humains et matériels"
mots = ["moyen", "effectif", "personnel"]

[[redaction.rubriques]]
titre = "Méthodologie d'exécution"
mots = ["reseau", "desinfect", "calorifug", "essai"]
repli = true

[[redaction.rubriques]]
titre = "Qualité, sécurité et environnement"
mots = ["dechet", "securite", "qualite"]

[[redaction.rubriques]]
titre = "Clauses administratives"
mots = ["penalit", "factur", "paiement"]
ecartee = true
)";

inline constexpr const char* TRAME_DE_PLOMBERIE = R"(
id = "plomberie"
nom = "Plomberie sanitaire"
section = "Méthodologie d'exécution"
choix_automatique = true
mots_du_lot = ["plomberie", "sanitaire"]
hors_section = ["penalit", "factur"]

[[points]]
titre = "Le site et ses contraintes"
attendu = "accès, horaires, site occupé"
site = true

[[points]]
titre = "Réseaux d'eau froide et d'eau chaude"
attendu = "tubes, calorifugeage, bouclage"
questions = ["Quelle protection des réseaux est exigée ?"]
pieces = ["cctp"]

[[points]]
titre = "Essais, rinçage et désinfection"
attendu = "essais de pression, désinfection, légionelles"
questions = ["Quelle désinfection avant la mise en service ?"]
pieces = ["cctp"]
)";

inline constexpr const char* BIBLIOTHEQUE_DES_RESEAUX = R"(
corps = "plomberie"
point = "Réseaux d'eau froide et d'eau chaude"

[[paragraphes]]
id = "reperage"
socle = true
ordre = 10
texte = "Les réseaux existants sont repérés avant toute dépose."

[[paragraphes]]
id = "calorifuge"
ordre = 40
couvre = ["calorifug"]
sens = "Calorifugeage des réseaux d'eau chaude"
texte = "Les réseaux d'eau chaude sont calorifugés sur toute leur longueur."
)";

inline constexpr const char* BIBLIOTHEQUE_DES_ESSAIS = R"(
corps = "plomberie"
point = "Essais, rinçage et désinfection"

[[paragraphes]]
id = "desinfection"
socle = true
ordre = 10
texte = "Les réseaux sont rincés puis désinfectés avant la mise en service."
)";

inline constexpr const char* LIENS_DE_PLOMBERIE = R"(
corps = "plomberie"

[[liens]]
id = "desinfection"
contrainte = "désinfection des réseaux"
indices = ["désinfection"]
points = ["Essais, rinçage et désinfection"]
reponse = "La désinfection des réseaux est faite avant la mise en service."
)";

inline constexpr const char* ENGAGEMENTS_DE_REDACTION = R"(
[[types]]
id = "delai"
nom = "Délai d'intervention"
indices = ["délai", "sous"]
gabarit = "Nous intervenons sous {delai_urgence}."
)";

// A further trade of a bench: its own frame, chosen by no lot, and one library file.
inline std::string trame_de_bench(const std::string& metier) {
  return "id = \"" + metier + "\"\nnom = \"Corps " + metier + "\"\nsection = \"Méthodologie d'exécution\"\n"
         "mots_du_lot = [\"" + metier + "\"]\n\n[[points]]\ntitre = \"Le site\"\nattendu = \"accès\"\nsite = true\n\n"
         "[[points]]\ntitre = \"Exécution\"\nattendu = \"méthode\"\n";
}
inline std::string bibliotheque_de_bench(const std::string& metier) {
  return "corps = \"" + metier + "\"\npoint = \"Exécution\"\n\n[[paragraphes]]\nid = \"socle\"\nsocle = true\n"
         "texte = \"Les travaux suivent la méthode du lot.\"\n";
}

// Writes the data folder under `cible` from the shipped data folder `livrees`
// (the one beside the runtime): `metiers` trades, plumbing first.
inline void ecrire_les_donnees_de_redaction(const std::filesystem::path& livrees, const std::filesystem::path& cible,
                                            int metiers = 1) {
  namespace fs = std::filesystem;
  fs::create_directories(cible);
  for (const auto& entree : fs::directory_iterator(livrees)) {
    const std::string nom = entree.path().filename().string();
    if (nom == "agents")
      fs::copy(fs::canonical(entree.path()), cible / nom, fs::copy_options::recursive);
    else
      fs::create_directory_symlink(fs::canonical(entree.path()), cible / nom);
  }
  std::vector<std::string> corps{METIER_DE_REDACTION};
  for (int i = 1; i < metiers; ++i) corps.push_back("corps_" + std::to_string(i));
  std::string trames = "\ntrames = [";
  for (std::size_t i = 0; i < corps.size(); ++i) trames += (i ? ", \"" : "\"") + corps[i] + "\"";
  trames += "]\n";
  // The plan's own keys before its headings' tables.
  std::string plan = PLAN_DE_REDACTION;
  plan.insert(plan.find("\n[[redaction.rubriques]]"), trames);
  const fs::path carte = cible / "agents" / "fiches" / "memoire_technique.toml";
  // The shipped plan, the card's last table, gives way to this one.
  std::string livree = lire_fichier(carte);
  if (const auto plan_livre = livree.find("\n[redaction]\n"); plan_livre != std::string::npos)
    livree.resize(plan_livre + 1);
  fs::remove(carte);
  ecrire_fichier(carte, livree + plan);

  // Only this plan's trades: the shipped frames and libraries give way too.
  const fs::path references = cible / "agents" / "references" / "memoire_technique";
  fs::remove_all(references);
  ecrire_fichier(references / "trames" / "plomberie.toml", TRAME_DE_PLOMBERIE);
  ecrire_fichier(references / "bibliotheque" / "plomberie" / "reseaux.toml", BIBLIOTHEQUE_DES_RESEAUX);
  ecrire_fichier(references / "bibliotheque" / "plomberie" / "essais.toml", BIBLIOTHEQUE_DES_ESSAIS);
  ecrire_fichier(references / "liens" / "plomberie.toml", LIENS_DE_PLOMBERIE);
  ecrire_fichier(references / "engagements.toml", ENGAGEMENTS_DE_REDACTION);
  for (std::size_t i = 1; i < corps.size(); ++i) {
    ecrire_fichier(references / "trames" / (corps[i] + ".toml"), trame_de_bench(corps[i]));
    ecrire_fichier(references / "bibliotheque" / corps[i] / "execution.toml", bibliotheque_de_bench(corps[i]));
  }
}

}  // namespace orvalin::tests
