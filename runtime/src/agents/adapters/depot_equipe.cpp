#include "agents/adapters/depot_equipe.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace orvalin::agents::adapters {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

namespace {

// Larger than any team the limits allow, so a bigger file is not a team file.
constexpr std::size_t OCTETS_MAX_DU_FICHIER = 64u << 20;

const std::string A_UN_AGENT_AU_MOINS = "L'équipe garde au moins un agent.";


// The length of a white space character at `i` (ASCII, no-break spaces), else 0.
std::size_t blanc_a(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (t.substr(i, 2) == "\xC2\xA0") return 2;
  if (t.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

std::string sans_blancs_aux_bouts(std::string_view t) {
  std::size_t debut = 0;
  while (debut < t.size()) {
    const std::size_t n = blanc_a(t, debut);
    if (n == 0) break;
    debut += n;
  }
  std::size_t fin = t.size();
  // Trailing white space: scan forward from `debut`, remembering the last non-blank end.
  std::size_t dernier = debut;
  for (std::size_t i = debut; i < fin;) {
    const std::size_t n = blanc_a(t, i);
    if (n == 0) {
      ++i;
      while (i < fin && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
      dernier = i;
    } else {
      i += n;
    }
  }
  return std::string(t.substr(debut, dernier - debut));
}

const std::string* texte_de(const JsonOrdonne& objet, const char* cle) {
  auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool membre_valide(const JsonOrdonne& m) {
  const std::string* id = texte_de(m, "id");
  return m.is_object() && id && commun::est_identifiant_valide(*id) && texte_de(m, "template") && texte_de(m, "name");
}

std::vector<Membre>::iterator trouver(std::vector<Membre>& membres, const std::string& identifiant) {
  auto it = std::find_if(membres.begin(), membres.end(),
                         [&](const Membre& m) { return m["id"].get_ref<const std::string&>() == identifiant; });
  if (it == membres.end()) throw MembreInconnu(identifiant);
  return it;
}

bool porte_le_nom(const std::vector<Membre>& membres, const std::string& nom) {
  return std::any_of(membres.begin(), membres.end(),
                     [&](const Membre& m) { return m["name"].get_ref<const std::string&>() == nom; });
}

bool valeur_non_vide(const JsonOrdonne& v) {
  if (v.is_null()) return false;
  if (v.is_array() || v.is_object() || v.is_string()) return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
  return true;
}

}  // namespace

const std::vector<AnciensNoms>& anciens_noms() {
  static const std::vector<AnciensNoms> noms{{"memoire-technique", {"Mémoire technique"}}};
  return noms;
}

std::string nom_verifie(std::string_view nom) {
  std::string resultat;
  bool blanc = false;
  for (std::size_t i = 0; i < nom.size();) {
    const std::size_t n = blanc_a(nom, i);
    if (n > 0) {
      blanc = true;
      i += n;
      continue;
    }
    if (blanc && !resultat.empty()) resultat += ' ';
    blanc = false;
    resultat += nom[i++];
  }
  if (resultat.empty()) throw EquipeInvalide("Le nom de l'agent ne peut pas être vide.");
  if (commun::longueur_utf8(resultat) > NOM_MAX) throw EquipeInvalide("Le nom de l'agent dépasse 60 caractères.");
  return resultat;
}

std::string consignes_verifiees(std::string_view consignes) {
  if (commun::longueur_utf8(consignes) > CONSIGNES_MAX) throw EquipeInvalide("Les consignes dépassent 4000 caractères.");
  return sans_blancs_aux_bouts(consignes);
}

std::vector<JsonOrdonne> pieces_propres_du_membre(const Membre& membre) {
  std::vector<JsonOrdonne> pieces;
  auto it = membre.find("own_files");
  if (it == membre.end() || !it->is_array()) return pieces;
  for (const auto& p : *it)
    if (p.is_object()) pieces.push_back(p);
  return pieces;
}

DepotEquipe::DepotEquipe(fs::path fichier, std::string fiche_de_depart, const Catalogue* cartes,
                         const commun::AppelsFichier& appels)
    : fichier_(std::move(fichier)), fiche_de_depart_(std::move(fiche_de_depart)), cartes_(cartes), appels_(appels) {}

CarteDesFiches DepotEquipe::recrutables() const { return cartes_ ? cartes_->fiches() : adapters::fiches(); }

std::vector<Membre> DepotEquipe::lire() {
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier_, OCTETS_MAX_DU_FICHIER);
  if (lu.etat == commun::EtatDuFichier::ILLISIBLE)
    throw EquipeIllisible("L'équipe n'a pas pu être lue (" + fichier_.filename().string() + " : " + lu.raison + ").");

  std::vector<Membre> membres;
  // Anything the file holds that the team would drop on its next write: the
  // file is kept aside first, so that no member is ever lost unseen.
  bool abime = false;
  if (lu.etat == commun::EtatDuFichier::LU) {
    auto json = commun::lire_json_ordonne(lu.contenu);
    const JsonOrdonne* liste = nullptr;
    if (json.ok() && json->is_object()) {
      auto it = json->find("members");
      if (it != json->end() && it->is_array()) liste = &*it;
    }
    if (!liste) {
      abime = true;
    } else {
      std::set<std::string> vus;
      for (const auto& m : *liste) {
        if (!membre_valide(m) || !vus.insert(m["id"].get<std::string>()).second) {
          abime = true;
          continue;
        }
        membres.push_back(m);
      }
    }
  }
  if (abime) {
    auto cote = commun::mettre_de_cote(fichier_);
    if (!cote.ok()) throw EquipeIllisible(cote.erreur().message);
  }

  if (membres.empty()) {
    membres.push_back(nouveau_membre(fiche_de_depart_, {}, std::nullopt));
    ecrire(membres);
    return membres;
  }

  bool renomme = false;
  const CarteDesFiches cartes = recrutables();
  for (auto& m : membres) {
    const std::string& modele = m["template"].get_ref<const std::string&>();
    const auto carte = cartes.find(modele);
    if (carte == cartes.end()) continue;
    for (const auto& anciens : anciens_noms()) {
      if (anciens.fiche != modele) continue;
      const std::string nom = m["name"].get<std::string>();
      for (std::string_view ancien : anciens.noms) {
        const bool egal = nom == ancien;
        const bool numerote = nom.size() > ancien.size() + 2 && nom.compare(0, ancien.size(), ancien) == 0 &&
                              nom.compare(ancien.size(), 2, " (") == 0 && nom.back() == ')';
        if (egal || numerote) {
          m["name"] = carte->second->nom + nom.substr(ancien.size());
          renomme = true;
          break;
        }
      }
    }
  }
  if (renomme || abime) ecrire(membres);
  return membres;
}

void DepotEquipe::ecrire(const std::vector<Membre>& membres) {
  JsonOrdonne objet = JsonOrdonne::object();
  objet["version"] = VERSION_EQUIPE;
  objet["members"] = JsonOrdonne::array();
  for (const auto& m : membres) objet["members"].push_back(m);
  const std::string texte = commun::ecrire_json(objet, commun::FormeJson{false, true, 1});
  const commun::NomTemporaire temporaire{"." + fichier_.filename().string() + ".", ".tmp"};
  auto ecrit = commun::ecrire_atomiquement(fichier_, texte, appels_, temporaire, commun::Droits::PRIVES);
  if (!ecrit.ok()) throw std::runtime_error("écriture de " + fichier_.filename().string() + " : " + ecrit.erreur().message);
}

Membre DepotEquipe::nouveau_membre(const std::string& modele, const std::vector<Membre>& existants,
                                   const std::optional<std::string>& nom_de_base) {
  const CarteDesFiches cartes = recrutables();
  const auto carte = cartes.find(modele);
  if (carte == cartes.end()) throw domain::FicheInvalide("agent inconnu : " + modele);
  const std::string base = nom_de_base ? *nom_de_base : carte->second->nom;
  std::string nom = base;
  for (int n = 2; porte_le_nom(existants, nom); ++n) nom = base + " (" + std::to_string(n) + ")";
  Membre m = Membre::object();
  m["id"] = "agt-" + commun::hex_aleatoire(6);
  m["template"] = modele;
  m["name"] = nom;
  m["instructions"] = "";
  m["recruited_at"] = commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now());
  return m;
}

std::vector<Membre> DepotEquipe::membres() {
  std::lock_guard garde(verrou_);
  return lire();
}

Membre DepotEquipe::membre(const std::string& identifiant) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  return *trouver(membres, identifiant);
}

std::string DepotEquipe::resoudre(const std::optional<std::string>& agent) {
  std::lock_guard garde(verrou_);
  const auto membres = lire();
  if (agent) {
    for (const auto& m : membres)
      if (m["id"] == *agent || m["template"] == *agent) return m["id"].get<std::string>();
  }
  return membres.front()["id"].get<std::string>();
}

Membre DepotEquipe::recruter(const std::string& modele, const std::optional<std::string>& nom,
                             const std::optional<std::string>& consignes, const std::optional<std::string>& depuis) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  if (membres.size() >= MEMBRES_MAX) throw EquipeInvalide("L'équipe compte déjà 20 agents.");
  std::optional<Membre> source;
  if (depuis) source = *trouver(membres, *depuis);
  const std::string fiche = source ? (*source)["template"].get<std::string>() : modele;
  std::optional<std::string> base;
  if (nom) base = nom_verifie(*nom);
  else if (source) base = (*source)["name"].get<std::string>();
  Membre m = nouveau_membre(fiche, membres, base);
  if (source) {
    if (const std::string* c = texte_de(*source, "instructions")) m["instructions"] = *c;
    auto pieces = source->find("own_files");
    if (pieces != source->end()) m["own_files"] = *pieces;
  }
  if (consignes) m["instructions"] = consignes_verifiees(*consignes);
  membres.push_back(m);
  ecrire(membres);
  return m;
}

void DepotEquipe::mettre_en_tete(const std::string& identifiant) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  auto it = trouver(membres, identifiant);
  std::rotate(membres.begin(), it, it + 1);
  ecrire(membres);
}

void DepotEquipe::renvoyer(const std::string& identifiant) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  auto it = trouver(membres, identifiant);
  if (membres.size() == 1) throw EquipeInvalide(A_UN_AGENT_AU_MOINS);
  membres.erase(it);
  ecrire(membres);
}

std::vector<std::string> DepotEquipe::changer_de_fiche(const std::map<std::string, std::string>& anciennes) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  std::vector<std::string> changes;
  for (auto& m : membres) {
    auto it = anciennes.find(m["template"].get<std::string>());
    if (it == anciennes.end()) continue;
    m["template"] = it->second;
    changes.push_back(m["id"].get<std::string>());
  }
  if (!changes.empty()) ecrire(membres);
  return changes;
}

Membre DepotEquipe::personnaliser(const std::string& identifiant, const std::optional<std::string>& nom,
                                  const std::optional<std::string>& consignes) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  auto it = trouver(membres, identifiant);
  const std::optional<std::string> nouveau_nom = nom ? std::optional(nom_verifie(*nom)) : std::nullopt;
  const std::optional<std::string> nouvelles = consignes ? std::optional(consignes_verifiees(*consignes)) : std::nullopt;
  if (nouveau_nom) (*it)["name"] = *nouveau_nom;
  if (nouvelles) (*it)["instructions"] = *nouvelles;
  const Membre m = *it;
  ecrire(membres);
  return m;
}

std::map<std::string, std::vector<JsonOrdonne>> DepotEquipe::pieces_des_membres() {
  std::lock_guard garde(verrou_);
  std::map<std::string, std::vector<JsonOrdonne>> pieces;
  for (const auto& m : lire()) pieces[m["id"].get<std::string>()] = pieces_propres_du_membre(m);
  return pieces;
}

std::vector<RefusDePiece> DepotEquipe::regler_fichiers(const std::string& identifiant,
                                                       const std::vector<JsonOrdonne>& ajouter,
                                                       const std::vector<std::string>& enlever,
                                                       const std::optional<std::string>& dossier_de_travail) {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  auto membre = trouver(membres, identifiant);
  auto chemin_de = [](const JsonOrdonne& e) -> std::string {
    const std::string* p = texte_de(e, "path");
    return p ? *p : std::string();
  };
  std::vector<JsonOrdonne> pieces;
  for (auto& p : pieces_propres_du_membre(*membre))
    if (std::find(enlever.begin(), enlever.end(), chemin_de(p)) == enlever.end()) pieces.push_back(std::move(p));
  std::vector<RefusDePiece> refus;
  for (const auto& e : ajouter) {
    if (!e.is_object() || !texte_de(e, "path")) continue;
    const std::string chemin = chemin_de(e);
    if (std::any_of(pieces.begin(), pieces.end(), [&](const JsonOrdonne& p) { return chemin_de(p) == chemin; }))
      continue;
    if (pieces.size() >= PIECES_PROPRES_MAX) {
      const std::string* nom = texte_de(e, "name");
      refus.push_back({nom ? *nom : chemin, "l'agent garde déjà 100 dossiers et fichiers"});
      continue;
    }
    pieces.push_back(e);
  }
  if (dossier_de_travail) {
    auto it = std::find_if(pieces.begin(), pieces.end(), [&](const JsonOrdonne& p) {
      const std::string* genre = texte_de(p, "kind");
      return chemin_de(p) == *dossier_de_travail && genre && *genre == "folder";
    });
    if (it == pieces.end()) throw EquipeInvalide("Ce dossier n'est pas dans la bibliothèque de l'agent.");
    std::rotate(pieces.begin(), it, it + 1);
  }
  (*membre)["own_files"] = JsonOrdonne(pieces);
  ecrire(membres);
  return refus;
}

std::size_t DepotEquipe::oublier_les_retraits() {
  std::lock_guard garde(verrou_);
  auto membres = lire();
  std::size_t non_vides = 0;
  bool change = false;
  for (auto& m : membres) {
    auto it = m.find("library_withheld");
    if (it == m.end()) continue;
    if (valeur_non_vide(*it)) ++non_vides;
    m.erase(it);
    change = true;
  }
  if (change) ecrire(membres);
  return non_vides;
}

}  // namespace orvalin::agents::adapters
