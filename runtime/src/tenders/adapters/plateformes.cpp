#include "tenders/adapters/plateformes.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::adapters {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::Json;
using commun::Resultat;

namespace {

// A table of a few hundred hosts; anything near this size is not one.
constexpr std::size_t OCTETS_MAX_DES_PLATEFORMES = 8u << 20;

Erreur plateformes_illisibles(const std::string& raison) { return Erreur::de("plateformes_illisibles", raison); }

std::string en_minuscules(std::string texte) {
  for (char& c : texte)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return texte;
}

// The first ten characters as an ISO date: absent when the text is missing,
// not a text or shorter than ten; an error when ten or more do not read.
Resultat<std::optional<std::string>> date_de_verification(const Json& v, const std::string& ou) {
  if (!v.is_string()) return std::optional<std::string>{};
  const std::string& t = v.get_ref<const std::string&>();
  if (t.size() < 10) return std::optional<std::string>{};
  if (!commun::jour_iso(std::string_view(t).substr(0, 10)))
    return plateformes_illisibles(ou + " : date illisible « " + t + " »");
  return std::optional<std::string>(t);
}

std::optional<std::int64_t> entier_du_champ(const Json& objet, const char* cle) {
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string texte(const Json& objet, const char* cle) {
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Resultat<std::optional<Verification>> verification(const Json& plateforme, const std::string& ou) {
  const auto it = plateforme.find("verification");
  if (it == plateforme.end() || !it->is_object()) return std::optional<Verification>{};
  const Json& v = *it;
  const auto date = v.contains("date") ? date_de_verification(v["date"], ou) : std::optional<std::string>{};
  if (!date) return date.erreur();
  auto plus_recent = v.contains("plus_recent") ? date_de_verification(v["plus_recent"], ou)
                                                 : std::optional<std::string>{};
  if (!plus_recent) return plus_recent.erreur();
  if (!date.valeur()) return std::optional<Verification>{};
  Verification lue;
  lue.date = **date;
  lue.statut = texte(v, "statut");
  lue.detail = texte(v, "detail");
  lue.items = entier_du_champ(v, "items");
  lue.plus_recent = *plus_recent;
  lue.octets = entier_du_champ(v, "octets");
  return std::optional<Verification>(std::move(lue));
}

Resultat<Plateforme> plateforme(const Json& p, const std::string& famille, const std::string& ou) {
  if (!p.is_object()) return plateformes_illisibles(ou + " : une plateforme n'est pas un objet");
  const auto hote = p.find("hote");
  if (hote == p.end() || !hote->is_string() || hote->get_ref<const std::string&>().empty())
    return plateformes_illisibles(ou + " : plateforme sans « hote »");
  Plateforme lue;
  lue.famille = famille;
  lue.hote = en_minuscules(hote->get<std::string>());
  lue.nom = p.contains("nom") && p["nom"].is_string() ? p["nom"].get<std::string>() : lue.hote;
  if (const auto c = p.find("couverture"); c != p.end()) {
    if (c->is_string() && c->get_ref<const std::string&>() == "nationale") {
      lue.nationale = true;
    } else if (c->is_array()) {
      for (const auto& code : *c)
        if (code.is_string()) lue.couverture.push_back(code.get<std::string>());
    }
  }
  lue.releve = texte(p, "releve");
  if (const auto a = p.find("alias"); a != p.end() && a->is_array())
    for (const auto& h : *a)
      if (h.is_string()) lue.alias.push_back(en_minuscules(h.get<std::string>()));
  lue.taille_max_octets = entier_du_champ(p, "taille_max_octets");
  auto v = verification(p, ou + " (" + lue.hote + ")");
  if (!v) return v.erreur();
  lue.verification = std::move(*v);
  return lue;
}

// Lower case, without a trailing ".".
std::string hote_compare(std::string_view hote) {
  std::string h = en_minuscules(std::string(hote));
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

}  // namespace

bool Plateforme::actif() const {
  return verification && verification->statut == "vivant" && (nationale || !couverture.empty());
}

Resultat<TableDesPlateformes> TableDesPlateformes::depuis_json(std::string_view texte_json) {
  auto lu = commun::lire_json(texte_json);
  if (!lu) return plateformes_illisibles("plateformes.json n'est pas du JSON (" + lu.erreur().message + ")");
  const Json& racine = *lu;
  if (!racine.is_object()) return plateformes_illisibles("plateformes.json n'est pas un objet");
  TableDesPlateformes table;
  if (const auto b = racine.find("bannis"); b != racine.end()) {
    if (!b->is_array()) return plateformes_illisibles("« bannis » n'est pas une liste");
    for (const auto& h : *b)
      if (h.is_string() && !h.get_ref<const std::string&>().empty()) table.bannis_.push_back(hote_compare(h.get<std::string>()));
  }
  for (const char* famille : {"atexo", "safetender"}) {
    const auto liste = racine.find(famille);
    if (liste == racine.end()) continue;
    if (!liste->is_array()) return plateformes_illisibles(std::string("« ") + famille + " » n'est pas une liste");
    for (const auto& p : *liste) {
      auto lue = plateforme(p, famille, famille);
      if (!lue) return lue.erreur();
      if (table.banni(lue->hote)) continue;
      table.hotes_.insert(lue->hote);
      table.plateformes_.push_back(std::move(*lue));
    }
  }
  return table;
}

Resultat<TableDesPlateformes> TableDesPlateformes::lire(const fs::path& chemin) {
  const auto fichier = commun::lire_fichier_entier(chemin, OCTETS_MAX_DES_PLATEFORMES);
  if (fichier.etat == commun::EtatDuFichier::ABSENT)
    return plateformes_illisibles("table des plateformes absente : " + chemin.string());
  if (fichier.etat == commun::EtatDuFichier::ILLISIBLE)
    return plateformes_illisibles("table des plateformes illisible : " + chemin.string() + " (" + fichier.raison + ")");
  auto table = depuis_json(fichier.contenu);
  if (!table) return plateformes_illisibles(table.erreur().message + " : " + chemin.string());
  return table;
}

bool TableDesPlateformes::banni(std::string_view hote) const {
  const std::string h = hote_compare(hote);
  for (const auto& b : bannis_) {
    if (h == b) return true;
    if (h.size() > b.size() && h.compare(h.size() - b.size(), b.size(), b) == 0 && h[h.size() - b.size() - 1] == '.')
      return true;
  }
  return false;
}

std::vector<Plateforme> TableDesPlateformes::pour_la_zone(std::string_view famille,
                                                          const std::vector<std::string>& departements) const {
  std::vector<Plateforme> choisies;
  if (departements.empty()) return choisies;
  for (const auto& p : plateformes_) {
    if (p.famille != famille || !p.actif()) continue;
    const bool couvre = p.nationale || std::any_of(p.couverture.begin(), p.couverture.end(), [&](const auto& c) {
                          return std::find(departements.begin(), departements.end(), c) != departements.end();
                        });
    if (couvre) choisies.push_back(p);
  }
  return choisies;
}

AdresseDeFlux adresse_du_flux(const Plateforme& plateforme, int premier) {
  if (plateforme.famille == "safetender")
    return {"https://" + plateforme.hote + std::string(CHEMIN_SAFETENDER),
            {{"first", std::to_string(premier)}, {"limit", std::to_string(PAGE_SAFETENDER)}}};
  return {"https://" + plateforme.hote + "/rss.xml", {}};
}

std::vector<std::string> defauts_des_plateformes(std::string_view texte_json, std::string_view fichier) {
  const std::string f(fichier);
  auto lu = commun::lire_json(texte_json);
  if (!lu) return {f + " : pas du JSON (" + lu.erreur().message + ")"};
  const Json& racine = *lu;
  if (!racine.is_object()) return {f + " : pas un objet"};
  std::vector<std::string> defauts;
  if (const auto b = racine.find("bannis"); b != racine.end() && !b->is_array())
    defauts.push_back(f + " : bannis : pas une liste");
  for (const char* famille : {"atexo", "safetender"}) {
    const auto liste = racine.find(famille);
    if (liste == racine.end()) continue;
    if (!liste->is_array()) {
      defauts.push_back(f + " : " + famille + " : pas une liste");
      continue;
    }
    for (std::size_t i = 0; i < liste->size(); ++i) {
      const Json& p = (*liste)[i];
      std::string ou = f + " : " + famille + "[" + std::to_string(i) + "]";
      if (!p.is_object()) {
        defauts.push_back(ou + " : pas un objet");
        continue;
      }
      const auto hote = p.find("hote");
      if (hote == p.end() || !hote->is_string() || hote->get_ref<const std::string&>().empty()) {
        defauts.push_back(ou + ".hote : absent");
      } else {
        ou += " (" + hote->get<std::string>() + ")";
      }
      if (const auto c = p.find("couverture"); c != p.end()) {
        if (c->is_array()) {
          for (std::size_t k = 0; k < c->size(); ++k)
            if (!(*c)[k].is_string() || domain::departement((*c)[k].get_ref<const std::string&>()) == nullptr)
              defauts.push_back(ou + ".couverture[" + std::to_string(k) + "] : " + (*c)[k].dump() +
                                " n'est pas un des 101 départements");
        } else if (!c->is_string() || c->get_ref<const std::string&>() != "nationale") {
          defauts.push_back(ou + ".couverture : ni « nationale » ni une liste de départements");
        }
      }
      const auto v = p.find("verification");
      if (v == p.end()) continue;
      if (!v->is_object()) {
        defauts.push_back(ou + ".verification : pas un objet");
        continue;
      }
      for (const char* cle : {"date", "plus_recent"}) {
        const auto d = v->find(cle);
        if (d == v->end() && std::string_view(cle) == "plus_recent") continue;
        const bool iso = d != v->end() && d->is_string() && d->get_ref<const std::string&>().size() >= 10 &&
                         commun::jour_iso(std::string_view(d->get_ref<const std::string&>()).substr(0, 10));
        if (!iso)
          defauts.push_back(ou + ".verification." + cle + " : " + (d == v->end() ? std::string("absente") : d->dump()) +
                            " ne commence pas par une date ISO (AAAA-MM-JJ)");
      }
    }
  }
  return defauts;
}

fs::path chemin_des_plateformes() { return platform::dossier_des_donnees() / "tenders" / "plateformes.json"; }

const Resultat<TableDesPlateformes>& table_des_plateformes(const fs::path& chemin) {
  // One table per path for the process; entries are never removed, so the
  // references handed out stay valid.
  static std::mutex verrou;
  static std::map<fs::path, std::unique_ptr<Resultat<TableDesPlateformes>>> lues;  // guarded by verrou
  std::lock_guard garde(verrou);
  auto& entree = lues[chemin];
  if (!entree) entree = std::make_unique<Resultat<TableDesPlateformes>>(TableDesPlateformes::lire(chemin));
  return *entree;
}

}  // namespace orvalin::tenders::adapters
