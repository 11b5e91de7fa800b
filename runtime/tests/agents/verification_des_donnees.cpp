#include "agents/verification_des_donnees.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/processus.hpp"

namespace orvalin::tests::donnees_livrees {
namespace {

namespace fs = std::filesystem;
namespace r = kernel::redaction;
using commun::JsonOrdonne;

// The register keys that Part of the drafting material fills by name, besides
// the element keys and the `materiel_` and `effectif_` names it fills on demand
// (api/poste/matiere_du_poste_regles.cpp).
const std::set<std::string>& cles_du_registre() {
  static const std::set<std::string> cles{
      "entreprise", "conducteur", "interlocuteur", "dirigeant", "chefs_equipe", "effectif_total", "effectif_peintres",
      "qualifications", "materiel_acces", "materiel_poncage", "materiel_application", "produits", "fournisseurs",
      "reference_entretien", "reference_sante", "depot", "zone", "qualification_irve", "qualification_fluides",
      "certification_amiante", "qualification_rge", "habilitations_declarees", "habilitations_par_personne",
      "attestations_declarees", "delai_demarrage", "delai_devis", "delai_urgence", "delai_reserves",
      "delai_parfait_achevement", "delai_permis_feu", "reunion", "acheteur", "site", "date_document", "annee",
      // Element slots the profile reader sets to "oui".
      "formation_amiante", "caces", "formation_echafaudage", "formation_sertissage", "gmao",
      "habilitations_de_l_equipe", "logiciel_de_calcul", "badges", "photographies", "registre_des_coupures",
      "points_d_arret", "zone_temoin", "filiere_rep", "suivi_des_consommations", "permanence_telephonique",
      "formation_de_l_exploitant", "cloisonnement_provisoire", "laboratoire", "rangement_sous_cle",
      "equipements_de_protection", "aspiration_a_la_source", "outillage_de_coupe", "source_mobile",
      "alimentation_provisoire", "mesure_de_temperature"};
  return cles;
}

// The values an engagement template reads from its clause.
const std::set<std::string> VALEURS_DE_LA_CLAUSE{"delai", "nombre", "habilitation", "hauteur", "horaires"};

// The natures `nature_de_la_piece` gives a tender document.
const std::set<std::string> NATURES{"reglement_interieur", "rc", "ccap", "cctp", "prevention", "bpu", "autre"};

// The fields each template of the card receives from its pass.
const std::vector<std::pair<std::string, std::set<std::string>>>& champs_des_consignes() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> champs{
      {"systeme", {}},
      {"points", {"titre", "exigences"}},
      {"paragraphes", {"titre", "point", "attendu", "roles", "exigences", "profil", "deja_dit"}},
      {"preuves", {"titre", "figure", "profil", "photos"}},
      {"relecture", {"titre", "exigences", "texte"}},
      {"forme", {"titres", "texte"}},
      {"affectation", {"trame", "exigence"}},
      {"couverture", {"exigence", "texte"}},
      {"attribuer", {"point", "attendu", "exigences", "faits"}},
      {"reecrire", {"point", "attendu", "texte", "exigences", "profil", "roles"}},
      {"choisir", {"exigence", "sens"}},
      {"ancrer", {"point", "site", "exigences", "faits"}},
      {"classer", {"exigence", "types"}},
      {"engager", {"exigence", "phrase"}},
      {"rediger_libre", {"point", "attendu", "contraintes", "matiere", "liens", "registre", "deja_dit"}},
  };
  return champs;
}
// The templates the shipped card must give: every path and mode but the two
// the template mode leaves aside.
const std::set<std::string> CONSIGNES_FACULTATIVES{"ancrer", "engager"};

// Every context name the library and the links may ask for: the contexts
// that a text naming all their roots carries.
const std::set<std::string>& contextes_connus() {
  static const std::set<std::string> connus = r::contextes_du_dce(
      {"patient psychiatrie site occupe erp ecole logement occupe rehabilitation construction neuve"});
  return connus;
}

// The fixed headings of the card, in order.
const std::vector<std::string> RUBRIQUES{"Moyens humains et matériels", "Méthodologie d'exécution",
                                         "Planning et délais", "Qualité, sécurité et environnement",
                                         "Clauses administratives et financières"};

// One data file read: its path below the data folder and its table, absent
// when it does not parse.
struct Fichier {
  std::string nom{};
  std::optional<JsonOrdonne> table{};
};

class Releve {
 public:
  void faute(std::string_view fichier, std::string_view cle, std::string_view message) {
    lignes_.push_back(std::string(fichier) + " : " + std::string(cle) + " : " + std::string(message));
  }
  std::vector<std::string> lignes() && { return std::move(lignes_); }

 private:
  std::vector<std::string> lignes_;
};

std::string guillemets(std::string_view t) { return "« " + std::string(t) + " »"; }

// The data files, each read once.
class Donnees {
 public:
  explicit Donnees(fs::path racine) : racine_(std::move(racine)) {}

  const Fichier* lire(const std::string& nom, Releve& releve) {
    if (auto it = lus_.find(nom); it != lus_.end()) return &it->second;
    Fichier f{nom, std::nullopt};
    const fs::path chemin = racine_ / nom;
    if (!fs::is_regular_file(chemin)) {
      releve.faute(nom, "fichier", "absent");
    } else {
      try {
        f.table = agents::lire_toml_en_json(chemin);
      } catch (const std::exception& e) {
        // "<file>:<line>:<column>: <the parser's message>": the place becomes the key.
        std::string message = e.what();
        std::string ou = "toml";
        if (const std::string prefixe = chemin.string() + ":"; message.starts_with(prefixe)) {
          message.erase(0, prefixe.size());
          const auto ligne = message.find(':');
          const auto colonne = message.find(':', ligne + 1);
          if (ligne != std::string::npos && colonne != std::string::npos) {
            ou = "ligne " + message.substr(0, ligne) + ", colonne " + message.substr(ligne + 1, colonne - ligne - 1);
            message = r::resserre(message.substr(colonne + 1));
          }
        }
        releve.faute(nom, ou, "TOML illisible : " + message);
      }
    }
    return &lus_.emplace(nom, std::move(f)).first->second;
  }
  const fs::path& racine() const { return racine_; }

 private:
  fs::path racine_;
  std::map<std::string, Fichier> lus_;
};

std::string references() { return REFERENCES; }
std::string trame_de(const std::string& m) { return references() + "/trames/" + m + ".toml"; }
std::string dossier_de(const std::string& m) { return references() + "/bibliotheque/" + m; }
std::string liens_de(const std::string& m) { return references() + "/liens/" + m + ".toml"; }
std::string engagements() { return references() + "/engagements.toml"; }

const JsonOrdonne* champ(const JsonOrdonne& t, std::string_view cle) { return r::champ_de_table(t, cle); }

std::string texte_de(const JsonOrdonne& t, std::string_view cle) {
  const JsonOrdonne* v = champ(t, cle);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<std::string> textes_de(const JsonOrdonne& t, std::string_view cle) {
  std::vector<std::string> sortie;
  if (const JsonOrdonne* v = champ(t, cle); v && v->is_array())
    for (const auto& e : *v)
      if (e.is_string()) sortie.push_back(e.get<std::string>());
  return sortie;
}

std::vector<const JsonOrdonne*> tables_de(const JsonOrdonne& t, std::string_view cle) {
  std::vector<const JsonOrdonne*> sortie;
  if (const JsonOrdonne* v = champ(t, cle); v && v->is_array())
    for (const auto& e : *v)
      if (e.is_object()) sortie.push_back(&e);
  return sortie;
}

// A key the data must give, not blank; a list must not be empty unless
// `vide_permis` (a paragraph that rests on no reference writes `sources = []`).
void requis(Releve& releve, const std::string& fichier, const JsonOrdonne& t, std::string_view cle,
            std::string_view ou = "", bool vide_permis = false) {
  const JsonOrdonne* v = champ(t, cle);
  const std::string nom = std::string(ou) + std::string(cle);
  if (!v) return releve.faute(fichier, nom, "clé requise absente");
  if (vide_permis && v->is_array()) return;
  if ((v->is_string() && r::resserre(v->get<std::string>()).empty()) || (v->is_array() && v->empty()) ||
      (v->is_object() && v->empty()))
    releve.faute(fichier, nom, "vide");
}

// The word starts of a list the code matches as written against a normalised
// text: lower case, no accent (« œ » and « æ » stay, as normalisation keeps them).
void mots_normalises(Releve& releve, const std::string& fichier, const JsonOrdonne& t, std::string_view cle,
                     std::string_view ou = "") {
  for (const auto& mot : textes_de(t, cle))
    if (r::normaliser(mot) != mot || mot.empty())
      releve.faute(fichier, std::string(ou) + std::string(cle),
                   guillemets(mot) +
                       " : un début de mot s'écrit comme le texte normalisé, en minuscules, sans accent "
                       "ni blanc de bord (" +
                       guillemets(r::normaliser(mot)) + ")");
}

// A slot of a library text, a link or an engagement: a name the register fills.
bool emplacement_connu(const std::string& nom) {
  static const std::set<std::string> elements = [] {
    const auto& v = r::cles_des_elements();
    return std::set<std::string>(v.begin(), v.end());
  }();
  return cles_du_registre().contains(nom) || elements.contains(nom) || nom.starts_with("materiel_") ||
         nom.starts_with("effectif_");
}
bool cle_d_element(const std::string& nom) {
  const auto& v = r::cles_des_elements();
  return std::find(v.begin(), v.end(), nom) != v.end();
}

// Braces of a text with slots that form no slot (`{Nom}`, `{ nom }`, a lone
// one): the code would write them out as they stand.
std::vector<std::string> accolades_seules(std::string_view texte) {
  std::vector<std::string> seules;
  const std::string sans = r::EMPLACEMENT().remplacer(texte, [](const commun::Correspondance&) { return ""; });
  for (std::size_t i = 0; i < sans.size(); ++i)
    if (sans[i] == '{' || sans[i] == '}') {
      const std::size_t debut = i >= 12 ? i - 12 : 0;
      seules.push_back(guillemets(sans.substr(debut, 24)));
    }
  return seules;
}

// The faults of a text with slots: a slot nothing fills, a lone brace.
void emplacements_du_texte(Releve& releve, const std::string& fichier, const std::string& cle, std::string_view texte,
                           const std::function<std::string(const std::string&)>& refus) {
  std::set<std::string> vus;
  for (const auto& nom : r::emplacements_du_texte(texte))
    if (vus.insert(nom).second)
      if (const std::string motif = refus(nom); !motif.empty()) releve.faute(fichier, cle, "{" + nom + "} : " + motif);
  for (const auto& a : accolades_seules(texte)) releve.faute(fichier, cle, "accolade seule près de " + a);
}

std::string refus_de_bibliotheque(const std::string& nom) {
  return emplacement_connu(nom) ? "" : "aucune clé du registre ne remplit cet emplacement";
}

// A template of the card: only its pass's fields, literal braces doubled.
void champs_du_gabarit(Releve& releve, const std::string& fichier, const std::string& cle, std::string_view gabarit,
                       const std::set<std::string>& champs) {
  for (std::size_t i = 0; i < gabarit.size();) {
    const char c = gabarit[i];
    if ((c == '{' || c == '}') && i + 1 < gabarit.size() && gabarit[i + 1] == c) {
      i += 2;
    } else if (c == '}') {
      releve.faute(fichier, cle, "accolade fermante seule à la position " + std::to_string(i) + " (doublez-la : }})");
      ++i;
    } else if (c == '{') {
      const std::size_t fin = gabarit.find_first_of("{}", i + 1);
      if (fin == std::string_view::npos || gabarit[fin] == '{') {
        releve.faute(fichier, cle, "accolade ouvrante seule à la position " + std::to_string(i) + " (doublez-la : {{)");
        ++i;
        continue;
      }
      const std::string nom(gabarit.substr(i + 1, fin - i - 1));
      if (!champs.contains(nom)) {
        std::string permis = champs.empty() ? "aucun" : commun::joindre(champs, ", ");
        releve.faute(fichier, cle, "{" + nom + "} n'est pas un champ de sa passe (champs : " + permis + ")");
      }
      i = fin + 1;
    } else {
      ++i;
    }
  }
}

// The parts of a trigger the Parts know: "piece:<nature>" names a nature.
void declencheurs(Releve& releve, const std::string& fichier, const std::string& cle,
                  const std::vector<std::string>& liste) {
  for (const auto& d : liste) {
    std::size_t debut = 0;
    while (debut <= d.size()) {
      const std::size_t fin = std::min(d.find('+', debut), d.size());
      const std::string part = r::resserre(d.substr(debut, fin - debut));
      if (part.empty())
        releve.faute(fichier, cle, guillemets(d) + " : partie vide");
      else if (part.starts_with("piece:") && !NATURES.contains(part.substr(6)))
        releve.faute(fichier, cle,
                     guillemets(part) + " : nature inconnue (connues : " + commun::joindre(NATURES, ", ") + ")");
      debut = fin + 1;
    }
  }
}

void contextes(Releve& releve, const std::string& fichier, const std::string& cle,
               const std::vector<std::string>& liste) {
  for (const auto& c : liste)
    if (!contextes_connus().contains(c))
      releve.faute(fichier, cle,
                   guillemets(c) + " : contexte inconnu (connus : " + commun::joindre(contextes_connus(), ", ") + ")");
}

void natures(Releve& releve, const std::string& fichier, const std::string& cle,
             const std::vector<std::string>& liste) {
  for (const auto& n : liste)
    if (!NATURES.contains(n))
      releve.faute(fichier, cle,
                   guillemets(n) + " : nature de pièce inconnue (connues : " + commun::joindre(NATURES, ", ") + ")");
}

// What a frame tells the other checks.
struct TrameLue {
  std::set<std::string> points{};
  bool lue = false;
};

// The card: its drafting instructions, headings and trades.
std::set<std::string> verifier_la_fiche(Donnees& donnees, Releve& releve) {
  std::set<std::string> titres;
  const Fichier* f = donnees.lire(FICHE, releve);
  if (!f->table) return titres;
  const JsonOrdonne* redaction = champ(*f->table, "redaction");
  if (!redaction || !redaction->is_object()) {
    releve.faute(FICHE, "[redaction]", "table absente : la fiche n'a pas de plan de rédaction");
    return titres;
  }
  if (const std::string consignes = texte_de(*f->table, "consignes"); consignes.find("rediger") == std::string::npos)
    releve.faute(FICHE, "consignes", "la méthode ne nomme pas l'outil rediger");
  for (const auto& [cle, champs] : champs_des_consignes()) {
    const std::string ou = "redaction." + cle;
    const JsonOrdonne* v = champ(*redaction, cle);
    if (!v) {
      if (!CONSIGNES_FACULTATIVES.contains(cle)) releve.faute(FICHE, ou, "clé requise absente");
      continue;
    }
    if (!v->is_string()) {
      releve.faute(FICHE, ou, "un texte est attendu");
      continue;
    }
    if (r::resserre(v->get<std::string>()).empty() && !CONSIGNES_FACULTATIVES.contains(cle))
      releve.faute(FICHE, ou, "vide");
    champs_du_gabarit(releve, FICHE, ou, v->get<std::string>(), champs);
  }
  const auto rubriques = tables_de(*redaction, "rubriques");
  std::vector<std::string> lus;
  int replis = 0;
  int ecartees = 0;
  for (std::size_t i = 0; i < rubriques.size(); ++i) {
    const std::string ou = "redaction.rubriques n° " + std::to_string(i + 1) + ".";
    requis(releve, FICHE, *rubriques[i], "titre", ou);
    requis(releve, FICHE, *rubriques[i], "mots", ou);
    mots_normalises(releve, FICHE, *rubriques[i], "mots", ou);
    const std::string titre = texte_de(*rubriques[i], "titre");
    lus.push_back(titre);
    titres.insert(titre);
    if (const JsonOrdonne* v = champ(*rubriques[i], "repli"); v && v->is_boolean() && v->get<bool>()) ++replis;
    if (const JsonOrdonne* v = champ(*rubriques[i], "ecartee"); v && v->is_boolean() && v->get<bool>()) ++ecartees;
  }
  if (lus != RUBRIQUES)
    releve.faute(FICHE, "redaction.rubriques",
                 "les titres attendus, dans cet ordre : " + commun::joindre(RUBRIQUES, " ; ") +
                     " (lus : " + commun::joindre(lus, " ; ") + ")");
  if (replis != 1)
    releve.faute(FICHE, "redaction.rubriques",
                 "une seule rubrique repli = true est attendue (" + std::to_string(replis) + ")");
  if (ecartees < 1) releve.faute(FICHE, "redaction.rubriques", "une rubrique ecartee = true est attendue");
  std::vector<std::string> attendus;
  for (const auto& [m, _] : fichiers_de_bibliotheque()) attendus.push_back(m);
  if (!champ(*redaction, "trames")) {
    releve.faute(FICHE, "redaction.trames",
                 "clé requise absente (les métiers : " + commun::joindre(attendus, ", ") + ")");
    return titres;
  }
  const auto declares = textes_de(*redaction, "trames");
  for (const auto& m : attendus)
    if (std::find(declares.begin(), declares.end(), m) == declares.end())
      releve.faute(FICHE, "redaction.trames", "le métier " + guillemets(m) + " manque");
  for (const auto& m : declares)
    if (std::find(attendus.begin(), attendus.end(), m) == attendus.end())
      releve.faute(FICHE, "redaction.trames", "métier inconnu " + guillemets(m));
  return titres;
}

TrameLue verifier_la_trame(Donnees& donnees, Releve& releve, const std::string& metier,
                           const std::set<std::string>& rubriques) {
  TrameLue lue;
  const std::string nom = trame_de(metier);
  const Fichier* f = donnees.lire(nom, releve);
  if (!f->table) return lue;
  const JsonOrdonne& t = *f->table;
  try {
    (void)r::trame_depuis(t);
  } catch (const std::exception& e) {
    releve.faute(nom, "trame", e.what());
  }
  lue.lue = true;
  for (const char* cle : {"id", "nom", "section", "mots_du_lot", "points", "hors_section", "attire", "sans_engagement",
                          "hors_du_lot", "roles_des_pieces", "clauses"})
    requis(releve, nom, t, cle);
  if (const std::string id = texte_de(t, "id"); champ(t, "id") && id != metier)
    releve.faute(nom, "id", guillemets(id) + " : le nom du fichier, " + guillemets(metier) + ", est attendu");
  if (const std::string section = texte_de(t, "section"); champ(t, "section") && !rubriques.contains(section))
    releve.faute(nom, "section", guillemets(section) + " n'est le titre d'aucune rubrique de la fiche");
  for (const char* cle : {"mots_du_lot", "hors_section", "attire", "sans_engagement", "hors_du_lot"})
    mots_normalises(releve, nom, t, cle);
  natures(releve, nom, "pieces_du_titre", textes_de(t, "pieces_du_titre"));
  int sites = 0;
  int moyens = 0;
  const auto points = tables_de(t, "points");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const JsonOrdonne& p = *points[i];
    const std::string ou = "points n° " + std::to_string(i + 1) + ".";
    for (const char* cle : {"titre", "attendu", "questions", "pieces"}) requis(releve, nom, p, cle, ou);
    natures(releve, nom, ou + "pieces", textes_de(p, "pieces"));
    const std::string titre = texte_de(p, "titre");
    if (!titre.empty() && !lue.points.insert(titre).second)
      releve.faute(nom, ou + "titre", guillemets(titre) + " : deux points portent ce titre");
    if (const JsonOrdonne* v = champ(p, "site"); v && v->is_boolean() && v->get<bool>()) ++sites;
    if (const JsonOrdonne* v = champ(p, "moyens"); v && v->is_boolean() && v->get<bool>()) ++moyens;
  }
  if (sites != 1) releve.faute(nom, "points", "un seul point site = true est attendu (" + std::to_string(sites) + ")");
  if (moyens != 1)
    releve.faute(nom, "points", "un seul point moyens = true est attendu (" + std::to_string(moyens) + ")");
  const auto clauses = tables_de(t, "clauses");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    const JsonOrdonne& c = *clauses[i];
    const std::string ou = "clauses n° " + std::to_string(i + 1) + ".";
    for (const char* cle : {"id", "point", "question", "indices"}) requis(releve, nom, c, cle, ou);
    if (const std::string id = texte_de(c, "id"); !id.empty() && !ids.insert(id).second)
      releve.faute(nom, ou + "id", guillemets(id) + " : deux clauses portent cet id");
    if (const std::string point = texte_de(c, "point"); !point.empty() && !lue.points.contains(point))
      releve.faute(nom, ou + "point", guillemets(point) + " n'est le titre d'aucun point de la trame");
    natures(releve, nom, ou + "pieces", textes_de(c, "pieces"));
  }
  return lue;
}

// A library file name as listed: the trade folder, the file.
struct Paragraphes {
  std::map<std::string, std::string> ids{};  // paragraph id → the file that holds it
  std::set<std::string> points{};            // the points the files serve
};

Paragraphes verifier_la_bibliotheque(Donnees& donnees, Releve& releve, const std::string& metier,
                                     const std::vector<std::string>& listes, const TrameLue& trame) {
  Paragraphes lus;
  const fs::path dossier = donnees.racine() / dossier_de(metier);
  if (!fs::is_directory(dossier)) {
    releve.faute(dossier_de(metier), "dossier", "absent : la bibliothèque du métier manque");
    return lus;
  }
  std::set<std::string> presents;
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().extension() == ".toml") presents.insert(e.path().stem().string());
  for (const auto& p : presents)
    if (std::find(listes.begin(), listes.end(), p) == listes.end())
      releve.faute(dossier_de(metier) + "/" + p + ".toml", "fichier",
                   "nom non prévu (les noms des fichiers du métier : " + commun::joindre(listes, ", ") + ")");
  for (const auto& fichier : listes) {
    const std::string nom = dossier_de(metier) + "/" + fichier + ".toml";
    const Fichier* f = donnees.lire(nom, releve);
    if (!f->table) continue;
    const JsonOrdonne& t = *f->table;
    requis(releve, nom, t, "corps");
    requis(releve, nom, t, "point");
    requis(releve, nom, t, "paragraphes");
    if (const std::string corps = texte_de(t, "corps"); champ(t, "corps") && corps != metier)
      releve.faute(nom, "corps",
                   guillemets(corps) + " : le métier du dossier, " + guillemets(metier) + ", est attendu");
    const std::string point = texte_de(t, "point");
    if (!point.empty()) {
      lus.points.insert(point);
      if (trame.lue && !trame.points.contains(point))
        releve.faute(nom, "point", guillemets(point) + " n'est le titre d'aucun point de la trame " + trame_de(metier));
    }
    const auto paragraphes = tables_de(t, "paragraphes");
    for (std::size_t i = 0; i < paragraphes.size(); ++i) {
      const JsonOrdonne& p = *paragraphes[i];
      const std::string id = texte_de(p, "id");
      const std::string ou = "paragraphes n° " + std::to_string(i + 1) + (id.empty() ? "" : " (" + id + ")") + ".";
      for (const char* cle : {"id", "texte", "couvre", "sens"}) requis(releve, nom, p, cle, ou);
      requis(releve, nom, p, "sources", ou, true);
      r::ParagrapheDeBibliotheque lu;
      try {
        lu = r::paragraphe_depuis(p);
      } catch (const std::exception& e) {
        releve.faute(nom, ou.substr(0, ou.size() - 1), e.what());
        continue;
      }
      if (auto [it, neuf] = lus.ids.emplace(id, nom); !neuf)
        releve.faute(nom, ou + "id", guillemets(id) + " : déjà l'id d'un paragraphe de " + it->second);
      if (const auto sans = r::nombres_sans_source(lu); !sans.empty())
        releve.faute(nom, ou + "sources",
                     "nombres que les sources ne portent pas : " + commun::joindre(sans, ", ") +
                         " (citez la référence qui les porte, ou faites du chiffre de l'entreprise un emplacement)");
      for (std::size_t k = 0; k < lu.textes.size(); ++k)
        emplacements_du_texte(releve, nom, ou + (k == 0 ? std::string("texte") : "variantes n° " + std::to_string(k)),
                              lu.textes[k], refus_de_bibliotheque);
      for (const auto& e : lu.exige)
        if (!emplacement_connu(e))
          releve.faute(nom, ou + "exige", guillemets(e) + " : aucune clé du registre de ce nom");
      mots_normalises(releve, nom, p, "couvre", ou);
      contextes(releve, nom, ou + "contextes", lu.contextes);
      declencheurs(releve, nom, ou + "declencheurs", lu.declencheurs);
    }
  }
  if (trame.lue)
    for (const auto& p : trame.points)
      if (!lus.points.contains(p))
        releve.faute(trame_de(metier), "points",
                     guillemets(p) + " : aucun fichier de la bibliothèque ne sert ce point");
  return lus;
}

void verifier_les_liens(Donnees& donnees, Releve& releve, const std::string& metier, const TrameLue& trame,
                        const Paragraphes& paragraphes) {
  const std::string nom = liens_de(metier);
  const Fichier* f = donnees.lire(nom, releve);
  if (!f->table) return;
  const JsonOrdonne& t = *f->table;
  try {
    (void)r::liens_depuis(t);
  } catch (const std::exception& e) {
    releve.faute(nom, "liens", e.what());
  }
  requis(releve, nom, t, "corps");
  requis(releve, nom, t, "liens");
  if (const std::string corps = texte_de(t, "corps"); champ(t, "corps") && corps != metier)
    releve.faute(nom, "corps", guillemets(corps) + " : le nom du fichier, " + guillemets(metier) + ", est attendu");
  const auto liens = tables_de(t, "liens");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < liens.size(); ++i) {
    const JsonOrdonne& l = *liens[i];
    const std::string id = texte_de(l, "id");
    const std::string ou = "liens n° " + std::to_string(i + 1) + (id.empty() ? "" : " (" + id + ")") + ".";
    for (const char* cle : {"id", "contrainte", "indices", "points", "reponse"}) requis(releve, nom, l, cle, ou);
    if (!id.empty() && !ids.insert(id).second)
      releve.faute(nom, ou + "id", guillemets(id) + " : deux liens portent cet id");
    for (const auto& p : textes_de(l, "points"))
      if (trame.lue && !trame.points.contains(p))
        releve.faute(nom, ou + "points", guillemets(p) + " n'est le titre d'aucun point de la trame");
    if (const std::string p = texte_de(l, "paragraphe"); !p.empty() && !paragraphes.ids.contains(p))
      releve.faute(nom, ou + "paragraphe",
                   guillemets(p) + " n'est l'id d'aucun paragraphe de la bibliothèque du métier");
    emplacements_du_texte(releve, nom, ou + "reponse", texte_de(l, "reponse"), [](const std::string& e) -> std::string {
      if (cle_d_element(e)) return "clé d'élément (un drapeau « oui », jamais écrit) : la réponse veut un texte";
      return refus_de_bibliotheque(e);
    });
    contextes(releve, nom, ou + "contextes", textes_de(l, "contextes"));
  }
}

void verifier_les_engagements(Donnees& donnees, Releve& releve) {
  const std::string nom = engagements();
  const Fichier* f = donnees.lire(nom, releve);
  if (!f->table) return;
  try {
    (void)r::types_d_engagement_depuis(*f->table);
  } catch (const std::exception& e) {
    releve.faute(nom, "types", e.what());
  }
  requis(releve, nom, *f->table, "types");
  const auto types = tables_de(*f->table, "types");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const JsonOrdonne& t = *types[i];
    const std::string id = texte_de(t, "id");
    const std::string ou = "types n° " + std::to_string(i + 1) + (id.empty() ? "" : " (" + id + ")") + ".";
    for (const char* cle : {"id", "nom", "gabarit"}) requis(releve, nom, t, cle, ou);
    if (!id.empty() && !ids.insert(id).second)
      releve.faute(nom, ou + "id", guillemets(id) + " : deux types portent cet id");
    // The clause is normalised before its indices are sought in it.
    mots_normalises(releve, nom, t, "indices", ou);
    for (const char* cle : {"gabarit", "moyen"})
      emplacements_du_texte(releve, nom, ou + cle, texte_de(t, cle), [](const std::string& e) -> std::string {
        return VALEURS_DE_LA_CLAUSE.contains(e) ? "" : refus_de_bibliotheque(e);
      });
  }
}

// The card read as the runtime reads it, and its plan built.
void verifier_le_plan(const fs::path& racine, Releve& releve) {
  try {
    const agents::Catalogue catalogue(racine, [] { return std::chrono::year{2026} / std::chrono::March / 2; });
    const auto fiche = catalogue.fiche(ID_DE_LA_FICHE);
    if (!fiche->redaction) return releve.faute(FICHE, "[redaction]", "le catalogue ne lit aucun plan");
    const r::PlanDeRedaction plan =
        r::plan_depuis(fiche->redaction->table(), fiche->redaction->table().at("trames_chargees"));
    // Each trade's lot chooses its frame, and no other.
    for (const auto& [metier, lot] : lots_des_metiers()) {
      const r::Trame* choisie = r::choisir_trame(lot, plan.trames);
      if (!choisie || choisie->id != metier)
        releve.faute(trame_de(metier), "mots_du_lot",
                     "le lot " + guillemets(lot) + " choisit " +
                         (choisie ? "la trame " + guillemets(choisie->id) : std::string("aucune trame")) +
                         " (un mot du lot compte sa longueur à chaque début de mot du titre normalisé)");
    }
    for (const auto& [metier, _] : fichiers_de_bibliotheque()) {
      if (std::none_of(plan.trames.begin(), plan.trames.end(), [&](const r::Trame& t) { return t.id == metier; }))
        releve.faute(FICHE, "redaction.trames", "le plan bâti n'a pas la trame " + guillemets(metier));
      if (!plan.bibliotheque.contains(metier))
        releve.faute(FICHE, "redaction.trames", "le plan bâti n'a pas la bibliothèque " + guillemets(metier));
    }
  } catch (const std::exception& e) {
    releve.faute(FICHE, "chargement", std::string("le catalogue ou le plan échoue : ") + e.what());
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::vector<std::string>>>& fichiers_de_bibliotheque() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> fichiers{
      {"carrelage",
       {"choix_des_carreaux_et_des_mortiers_colles", "controles_reception_et_dossier_des_ouvrages",
        "dechets_entretien_et_repli", "equipe_releve_et_reperages_prealables", "le_site_et_ses_contraintes",
        "locaux_humides_et_etancheite_sous_carrelage", "pose_collee_des_sols_et_des_murs",
        "site_occupe_poussieres_et_nuisances", "supports_chapes_et_preparation"}},
      {"charpente_bois",
       {"bois_traitement_et_fabrication", "controles_reception_et_dossier_des_ouvrages", "dechets_et_repli",
        "equipe_releve_et_reperages_prealables", "etudes_notes_de_calcul_et_plans", "le_site_et_ses_contraintes",
        "levage_montage_et_stabilite_provisoire", "rehabilitation_des_charpentes_existantes",
        "securite_hauteur_et_site_occupe"}},
      {"couverture",
       {"controles_reception_et_dossier_des_ouvrages", "couverture_en_petits_elements",
        "couvertures_metalliques_et_zinguerie", "dechets_entretien_et_repli", "depose_et_mise_hors_d_eau_provisoire",
        "equipe_releve_et_reperages_prealables", "evacuation_des_eaux_pluviales", "le_site_et_ses_contraintes",
        "securite_en_toiture_et_acces"}},
      {"cvc",
       {"coupures_phasage_et_confort_en_site_occupe", "equipe_releve_de_l_existant_et_reperages",
        "essais_equilibrage_et_mise_en_service", "fluides_frigorigenes_et_securite_des_installations",
        "le_site_et_ses_contraintes", "maintenance_astreinte_et_depannage", "production_de_chaleur_et_de_froid",
        "reception_dossier_des_ouvrages_et_dechets", "reseaux_hydrauliques_et_emetteurs",
        "ventilation_et_traitement_d_air"}},
      {"demolition",
       {"curage_et_depose_selective", "equipe_diagnostics_et_reperages_prealables", "le_site_et_ses_contraintes",
        "methode_de_demolition_et_stabilite", "mise_en_securite_et_neutralisation_des_reseaux",
        "nuisances_poussieres_et_voisinage", "reception_dossier_et_remise_en_etat",
        "tri_valorisation_et_tracabilite_des_dechets"}},
      {"desamiantage",
       {"confinement_zone_de_travail_et_protection", "dechets_amiantes_et_tracabilite",
        "equipe_certification_et_formation", "le_site_et_ses_contraintes", "reception_et_dossier_des_ouvrages",
        "reperage_evaluation_et_plan_de_retrait", "restitution_et_levee_de_confinement",
        "retrait_mesurages_et_controles", "site_occupe_information_et_environnement"}},
      {"electricite",
       {"courants_faibles_et_securite_incendie", "diagnostic_etudes_et_notes_de_calcul",
        "distribution_tableaux_et_eclairage", "equipe_habilitations_et_prevention", "essais_mesures_et_autocontroles",
        "le_site_et_ses_contraintes", "maintenance_astreinte_et_depannage", "reception_conformite_dechets_et_dossier",
        "site_occupe_coupures_et_continuite_de_service", "sources_de_secours_et_surtensions"}},
      {"espaces_verts",
       {"aires_de_jeux_mobilier_et_ouvrages", "arrosage_gestion_de_l_eau_et_biodiversite",
        "elagage_abattage_et_travail_en_hauteur", "equipe_releve_et_etat_des_lieux", "garantie_de_reprise_et_entretien",
        "le_site_et_ses_contraintes", "plantations_et_engazonnement", "preparation_des_sols_et_terre_vegetale",
        "reception_dechets_verts_et_repli"}},
      {"etancheite",
       {"controles_essais_et_dossier", "dechets_entretien_et_repli", "equipe_releve_et_reperages_prealables",
        "le_site_et_ses_contraintes", "mise_en_oeuvre_et_points_singuliers", "refection_et_site_occupe",
        "referentiel_et_choix_du_complexe", "securite_en_toiture_et_points_chauds"}},
      {"gros_oeuvre",
       {"beton_arme_et_coffrages", "controles_reception_et_dossier_des_ouvrages", "dechets_eaux_et_repli",
        "equipe_releve_et_reperages_prealables", "installation_de_chantier_et_reseaux", "le_site_et_ses_contraintes",
        "maconnerie_et_dallages", "securite_hauteur_et_nuisances", "terrassements_et_fondations"}},
      {"isolation_facades",
       {"controles_reception_et_dossier_des_ouvrages", "dechets_et_repli", "echafaudages_site_occupe_et_intemperies",
        "equipe_releve_et_diagnostic_de_facade", "le_site_et_ses_contraintes", "pose_de_l_isolant_et_finitions",
        "preparation_du_support_et_fixations", "referentiels_et_choix_du_systeme", "securite_incendie_des_facades"}},
      {"menuiseries_exterieures",
       {"calfeutrement_etancheite_a_l_air_et_a_l_eau", "controles_reception_et_dossier_des_ouvrages",
        "dechets_maintenance_et_repli", "diagnostic_de_l_existant_et_mode_de_depose",
        "equipe_releve_et_prises_de_cotes", "fermetures_stores_et_motorisations", "le_site_et_ses_contraintes",
        "pose_calage_et_fixations", "site_occupe_securite_et_hauteur", "vitrages_et_securite_des_personnes"}},
      {"menuiseries_interieures",
       {"agencement_placards_et_habillages", "approvisionnement_stockage_et_conditions_de_pose",
        "blocs_portes_et_huisseries", "controles_reception_et_dossier_des_ouvrages", "dechets_maintenance_et_repli",
        "equipe_releve_et_prises_de_cotes", "le_site_et_ses_contraintes", "portes_techniques_coupe_feu_et_acoustiques",
        "quincaillerie_organigramme_et_accessibilite", "site_occupe_protections_et_coactivite"}},
      {"nettoyage",
       {"controles_reception_et_dechets", "equipe_releve_et_organisation", "le_site_et_ses_contraintes",
        "nettoyage_de_fin_de_chantier", "produits_materiels_et_methodes", "remise_des_locaux_de_sante_apres_travaux",
        "securite_risque_chimique_et_site_occupe", "travail_en_hauteur_et_vitrerie"}},
      {"peinture",
       {"application-des-systemes", "controles-qualite", "diagnostic-des-supports", "moyens-humains-et-materiels",
        "nettoyage-repli-reception", "phasage-planning", "preparation-des-supports", "protections-site-occupe",
        "revetements-muraux", "site-et-contraintes"}},
      {"platrerie",
       {"choix_des_ouvrages_selon_les_locaux", "cloisons_et_contre_cloisons_sur_ossature",
        "conditions_d_intervention_et_supports", "controles_tolerances_et_reception",
        "dechets_de_platre_nettoyage_et_repli", "interfaces_avec_les_autres_corps_d_etat", "le_site_et_ses_contraintes",
        "performances_au_feu_et_acoustiques_justifiees", "plafonds_en_plaques_et_plafonds_modulaires",
        "site_occupe_poussieres_et_protections"}},
      {"plomberie",
       {"appareils_sanitaires_et_robinetterie", "coupures_d_eau_et_continuite_en_site_occupe",
        "equipe_releve_de_l_existant_et_reperages", "essais_rincage_desinfection_et_mise_en_service",
        "evacuations_des_eaux_usees_et_pluviales", "le_site_et_ses_contraintes", "maintenance_astreinte_et_depannage",
        "prevention_du_risque_lie_aux_legionelles", "reception_dossier_des_ouvrages_et_dechets",
        "reseaux_d_eau_froide_et_d_eau_chaude"}},
      {"revetements_de_sols",
       {"choix_des_revetements_selon_les_locaux", "controles_reception_et_dossier_des_ouvrages",
        "dechets_entretien_et_repli", "equipe_releve_et_reperages_prealables", "le_site_et_ses_contraintes", "parquets",
        "reconnaissance_et_preparation_des_supports", "revetements_souples_colles",
        "site_occupe_phasage_et_protections", "sols_coules_en_resine"}},
      {"serrurerie",
       {"controles_reception_et_dossier_des_ouvrages", "dechets_et_repli", "equipe_releve_et_reperages_prealables",
        "etudes_fabrication_et_classe_d_execution", "garde_corps_escaliers_et_mains_courantes",
        "le_site_et_ses_contraintes", "portes_portails_et_clotures", "pose_et_fixations",
        "protection_contre_la_corrosion_et_finitions", "site_occupe_points_chauds_et_securite"}},
      {"vrd",
       {"chaussees_bordures_et_cheminements", "controles_reception_et_dossier_des_ouvrages", "dechets_terres_et_repli",
        "eau_potable_et_reseaux_secs", "equipe_releve_et_reperages_prealables", "le_site_et_ses_contraintes",
        "reseaux_d_assainissement", "reseaux_existants_circulation_et_riverains", "terrassements_et_tranchees"}},
  };
  return fichiers;
}

const std::vector<std::pair<std::string, std::string>>& lots_des_metiers() {
  static const std::vector<std::pair<std::string, std::string>> lots{
      {"carrelage", "Lot 08 : Carrelage et faïence"},
      {"charpente_bois", "Lot 03 : Charpente bois"},
      {"couverture", "Lot 04 : Couverture et zinguerie"},
      {"cvc", "Lot 12 : Chauffage, ventilation et climatisation"},
      {"demolition", "Lot 01 : Démolition et curage"},
      {"desamiantage", "Lot 00 : Désamiantage"},
      {"electricite", "Lot 11 : Électricité courants forts et courants faibles"},
      {"espaces_verts", "Lot 15 : Espaces verts et plantations"},
      {"etancheite", "Lot 05 : Étanchéité des toitures-terrasses"},
      {"gros_oeuvre", "Lot 02 : Gros œuvre et maçonnerie"},
      {"isolation_facades", "Lot 06 : Isolation thermique par l'extérieur des façades"},
      {"menuiseries_exterieures", "Lot 07 : Menuiseries extérieures aluminium"},
      {"menuiseries_interieures", "Lot 09 : Menuiseries intérieures bois"},
      {"nettoyage", "Lot 16 : Nettoyage de fin de chantier"},
      {"peinture", "Lot 10 : Peinture et revêtements muraux"},
      {"platrerie", "Lot 08 : Plâtrerie, cloisons et faux plafonds"},
      {"plomberie", "Lot 13 : Plomberie sanitaire"},
      {"revetements_de_sols", "Lot 09 : Revêtements de sols souples"},
      {"serrurerie", "Lot 14 : Serrurerie et métallerie"},
      {"vrd", "Lot 17 : Voirie et réseaux divers (VRD)"},
  };
  return lots;
}

const std::vector<std::string>& metiers_lies() {
  static const std::vector<std::string> metiers{"cvc", "electricite", "peinture", "platrerie", "plomberie"};
  return metiers;
}

std::vector<std::string> fautes(const fs::path& racine) {
  Releve releve;
  Donnees donnees(racine);
  const auto rubriques = verifier_la_fiche(donnees, releve);
  for (const auto& [metier, fichiers] : fichiers_de_bibliotheque()) {
    const TrameLue trame = verifier_la_trame(donnees, releve, metier, rubriques);
    const Paragraphes paragraphes = verifier_la_bibliotheque(donnees, releve, metier, fichiers, trame);
    if (std::find(metiers_lies().begin(), metiers_lies().end(), metier) != metiers_lies().end())
      verifier_les_liens(donnees, releve, metier, trame, paragraphes);
    else if (fs::exists(racine / liens_de(metier)))
      releve.faute(liens_de(metier), "fichier",
                   "non prévu : seuls " + commun::joindre(metiers_lies(), ", ") + " ont des liens");
  }
  verifier_les_engagements(donnees, releve);
  auto lignes = std::move(releve).lignes();
  // The runtime stops at the first fault it meets; its own reading runs only
  // on sound files, to find what the file checks above do not.
  if (lignes.empty()) {
    Releve du_plan;
    verifier_le_plan(racine, du_plan);
    lignes = std::move(du_plan).lignes();
  }
  return lignes;
}

namespace {

// A text with its slots blanked; in a template, its fields, its doubled
// braces and the quoted names of the JSON it asks for too.
std::string sans_emplacements(std::string_view texte) {
  return r::EMPLACEMENT().remplacer(texte, [](const commun::Correspondance&) { return " "; });
}
std::string gabarit_en_clair(std::string_view gabarit) {
  static const commun::Motif champs(R"(\{\{|\}\}|\{[A-Za-z_][A-Za-z0-9_]*\}|"[A-Za-z0-9_]+")");
  return champs.remplacer(gabarit, [](const commun::Correspondance&) { return " "; });
}

void ajouter(std::vector<TexteFrancais>& textes, const std::string& fichier, const std::string& cle,
             const std::string& texte) {
  if (!r::resserre(texte).empty()) textes.push_back({fichier + " : " + cle, texte});
}

std::optional<JsonOrdonne> table_lue(const fs::path& racine, const std::string& nom) {
  Releve ignore;
  Donnees donnees(racine);
  const Fichier* f = donnees.lire(nom, ignore);
  return f->table;
}

// The library files of a trade that parse, in name order.
std::vector<std::pair<std::string, JsonOrdonne>> fichiers_lus(const fs::path& racine, const std::string& metier,
                                                              const std::vector<std::string>& noms) {
  std::vector<std::pair<std::string, JsonOrdonne>> lus;
  for (const auto& n : noms) {
    const std::string nom = dossier_de(metier) + "/" + n + ".toml";
    if (auto t = table_lue(racine, nom)) lus.emplace_back(nom, std::move(*t));
  }
  return lus;
}

bool lettre(unsigned char c) { return std::isalnum(c) || c >= 0x80 || c == '_'; }

// Whether the word stands whole in the text.
bool mot_present(std::string_view texte, std::string_view mot) {
  for (std::size_t p = texte.find(mot); p != std::string_view::npos; p = texte.find(mot, p + 1)) {
    const bool avant = p > 0 && lettre(static_cast<unsigned char>(texte[p - 1]));
    const bool apres = p + mot.size() < texte.size() && lettre(static_cast<unsigned char>(texte[p + mot.size()]));
    if (!avant && !apres) return true;
  }
  return false;
}

}  // namespace

std::vector<TexteFrancais> textes_francais(const fs::path& racine) {
  std::vector<TexteFrancais> textes;
  if (const auto fiche = table_lue(racine, FICHE))
    if (const JsonOrdonne* redaction = champ(*fiche, "redaction"); redaction && redaction->is_object()) {
      for (const auto& [cle, _] : champs_des_consignes())
        ajouter(textes, FICHE, "redaction." + cle, gabarit_en_clair(texte_de(*redaction, cle)));
      const auto rubriques = tables_de(*redaction, "rubriques");
      for (std::size_t i = 0; i < rubriques.size(); ++i)
        ajouter(textes, FICHE, "redaction.rubriques n° " + std::to_string(i + 1) + ".titre",
                texte_de(*rubriques[i], "titre"));
    }
  for (const auto& [metier, noms] : fichiers_de_bibliotheque()) {
    const std::string nom = trame_de(metier);
    if (const auto t = table_lue(racine, nom)) {
      ajouter(textes, nom, "nom", texte_de(*t, "nom"));
      ajouter(textes, nom, "question_du_titre", texte_de(*t, "question_du_titre"));
      const auto points = tables_de(*t, "points");
      for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string ou = "points n° " + std::to_string(i + 1) + ".";
        ajouter(textes, nom, ou + "titre", texte_de(*points[i], "titre"));
        ajouter(textes, nom, ou + "attendu", texte_de(*points[i], "attendu"));
        for (const auto& q : textes_de(*points[i], "questions")) ajouter(textes, nom, ou + "questions", q);
      }
      const auto clauses = tables_de(*t, "clauses");
      for (std::size_t i = 0; i < clauses.size(); ++i)
        ajouter(textes, nom, "clauses n° " + std::to_string(i + 1) + ".question", texte_de(*clauses[i], "question"));
    }
    for (const auto& [fichier, t] : fichiers_lus(racine, metier, noms)) {
      ajouter(textes, fichier, "point", texte_de(t, "point"));
      for (const JsonOrdonne* p : tables_de(t, "paragraphes")) {
        const std::string ou = "paragraphe " + texte_de(*p, "id") + ".";
        ajouter(textes, fichier, ou + "texte", sans_emplacements(texte_de(*p, "texte")));
        for (const auto& v : textes_de(*p, "variantes"))
          ajouter(textes, fichier, ou + "variantes", sans_emplacements(v));
        ajouter(textes, fichier, ou + "sens", texte_de(*p, "sens"));
        for (const auto& s : textes_de(*p, "sources")) ajouter(textes, fichier, ou + "sources", s);
      }
    }
  }
  for (const auto& metier : metiers_lies()) {
    const std::string nom = liens_de(metier);
    if (const auto t = table_lue(racine, nom))
      for (const JsonOrdonne* l : tables_de(*t, "liens")) {
        const std::string ou = "lien " + texte_de(*l, "id") + ".";
        ajouter(textes, nom, ou + "contrainte", texte_de(*l, "contrainte"));
        ajouter(textes, nom, ou + "reponse", sans_emplacements(texte_de(*l, "reponse")));
      }
  }
  if (const auto t = table_lue(racine, engagements()))
    for (const JsonOrdonne* e : tables_de(*t, "types")) {
      const std::string ou = "type " + texte_de(*e, "id") + ".";
      ajouter(textes, engagements(), ou + "nom", texte_de(*e, "nom"));
      ajouter(textes, engagements(), ou + "gabarit", sans_emplacements(texte_de(*e, "gabarit")));
      ajouter(textes, engagements(), ou + "moyen", sans_emplacements(texte_de(*e, "moyen")));
    }
  return textes;
}

std::vector<std::string> mots_des_lexiques(const fs::path& lexiques) {
  std::vector<fs::path> fichiers;
  if (fs::is_directory(lexiques))
    for (const auto& e : fs::directory_iterator(lexiques))
      if (e.path().extension() == ".txt") fichiers.push_back(e.path());
  std::sort(fichiers.begin(), fichiers.end());
  std::vector<std::string> mots;
  for (const auto& f : fichiers) {
    std::ifstream lu(f);
    for (std::string ligne; std::getline(lu, ligne);)
      if (const std::string mot = r::resserre(ligne); !mot.empty()) mots.push_back(mot);
  }
  return mots;
}

std::vector<std::string> mots_inconnus(const std::vector<TexteFrancais>& textes,
                                       const std::vector<std::string>& lexique) {
  // The word lists go to hunspell as its personal dictionary, one word a line.
  const fs::path personnel = fs::temp_directory_path() /
                             ("orvalin-lexique-" + std::to_string(::getpid()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".dic");
  {
    std::ofstream sortie(personnel);
    for (const auto& m : lexique) sortie << m << '\n';
  }
  std::string entree;
  for (const auto& t : textes) {
    std::string ligne = t.texte;
    std::replace(ligne.begin(), ligne.end(), '\n', ' ');
    entree += ligne + '\n';
  }
  Sortie s;
  try {
    s = executer("/usr/bin/hunspell", {"-d", "fr_FR", "-i", "utf-8", "-l", "-p", personnel.string()}, std::nullopt,
                 entree);
  } catch (const std::exception&) {
    s.statut = -1;
  }
  std::error_code ignore;
  fs::remove(personnel, ignore);
  if (s.statut != 0)
    return {"hunspell (fr_FR) ne tourne pas : " + r::resserre(s.erreur) +
            " — scripts/setup.sh installe hunspell et hunspell-fr"};
  std::vector<std::string> inconnus;
  std::set<std::string> vus;
  std::istringstream lignes(s.sortie);
  for (std::string mot; std::getline(lignes, mot);) {
    mot = r::resserre(mot);
    // The dictionary counts "." as a word character (abbreviations): a word
    // that ends a sentence comes back with its full stop.
    while (!mot.empty() && (mot.back() == '.' || mot.back() == '-')) mot.pop_back();
    if (mot.empty() || !vus.insert(mot).second) continue;
    std::vector<std::string> lieux;
    for (const auto& t : textes)
      if (mot_present(t.texte, mot) && std::find(lieux.begin(), lieux.end(), t.lieu) == lieux.end())
        lieux.push_back(t.lieu);
    if (lieux.size() > 3) {
      const std::size_t autres = lieux.size() - 3;
      lieux.resize(3);
      lieux.push_back("et " + std::to_string(autres) + " autre(s)");
    }
    inconnus.push_back(guillemets(mot) + " : " + commun::joindre(lieux, ", "));
  }
  return inconnus;
}

std::vector<std::pair<std::string, std::vector<std::string>>> references_citees(const fs::path& racine) {
  std::map<std::string, std::vector<std::string>> par_source;
  for (const auto& [metier, noms] : fichiers_de_bibliotheque())
    for (const auto& n : noms) {
      const auto t = table_lue(racine, dossier_de(metier) + "/" + n + ".toml");
      if (!t) continue;
      for (const JsonOrdonne* p : tables_de(*t, "paragraphes"))
        for (const auto& s : textes_de(*p, "sources"))
          par_source[r::resserre(s)].push_back(metier + "/" + n + "/" + texte_de(*p, "id"));
    }
  return {par_source.begin(), par_source.end()};
}

}  // namespace orvalin::tests::donnees_livrees
