#include "tenders/adapters/verification_des_plateformes.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "tenders/adapters/sources_des_plateformes.hpp"

namespace orvalin::tenders::adapters {

using commun::JsonOrdonne;
using commun::Resultat;

namespace {

Verification constat(const std::string& date, std::string statut, std::string detail) {
  Verification v;
  v.date = date;
  v.statut = std::move(statut);
  v.detail = std::move(detail);
  return v;
}

Verification du_flux_atexo(const std::string& octets, const std::string& date) {
  const FluxRss flux = lire_rss(octets);
  std::optional<Jour> plus_recent;
  for (const auto& e : flux.elements) {
    const auto p = e.find("_pubDate");
    if (p == e.end() || p->second.empty()) continue;
    if (const auto jour = date_rfc822(p->second.front()); jour && (!plus_recent || *jour > *plus_recent))
      plus_recent = jour;
  }
  const auto n = static_cast<std::int64_t>(flux.elements.size());
  Verification v = constat(date, n > 0 ? "vivant" : "vide",
                           n > 0 ? std::to_string(n) + " consultation(s) dans le flux RSS" : "flux RSS lu, sans consultation");
  v.items = n;
  if (plus_recent) v.plus_recent = commun::texte_iso(*plus_recent);
  v.octets = static_cast<std::int64_t>(octets.size());
  return v;
}

Verification de_la_page_safetender(const std::string& octets, const std::string& date) {
  const PageSafetender page = lire_safetender(octets);
  const auto n = static_cast<std::int64_t>(page.total.value_or(static_cast<long long>(page.consultations.size())));
  Verification v = constat(date, n > 0 ? "vivant" : "vide",
                           n > 0 ? std::to_string(n) + " consultation(s) annoncée(s) par le portail"
                                 : "portail lu, sans consultation");
  v.items = n;
  v.octets = static_cast<std::int64_t>(octets.size());
  return v;
}

JsonOrdonne en_json(const Verification& v) {
  JsonOrdonne j{{"date", v.date}, {"statut", v.statut}, {"detail", v.detail}};
  if (v.items) j["items"] = *v.items;
  if (v.plus_recent) j["plus_recent"] = *v.plus_recent;
  if (v.octets) j["octets"] = *v.octets;
  return j;
}

std::string en_minuscules(std::string texte) {
  std::transform(texte.begin(), texte.end(), texte.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return texte;
}

}  // namespace

Verification verifier_plateforme(const Plateforme& plateforme, const Transport& transport, const std::string& date) {
  const AdresseDeFlux flux = adresse_du_flux(plateforme);
  Requete requete;
  requete.url = flux.adresse;
  requete.params = flux.parametres;
  const bool atexo = plateforme.famille != "safetender";
  if (atexo) requete.entetes = {{"Accept", std::string(ACCEPT_RSS)}};
  try {
    const std::string octets = transport(requete);
    return atexo ? du_flux_atexo(octets, date) : de_la_page_safetender(octets, date);
  } catch (const FluxIllisible& e) {
    return constat(date, "illisible", std::string("flux changé (") + e.what() + ")");
  } catch (const SourceChangee& e) {
    return constat(date, "illisible", std::string("source changée (") + e.what() + ")");
  } catch (const HoteNonPermis& e) {
    return constat(date, "refuse", "hôte non permis : " + e.hote());
  } catch (const ErreurHttp& e) {
    return constat(date, "http " + std::to_string(e.statut()), e.what());
  } catch (const ErreurReseau& e) {
    return constat(date, "injoignable", e.genre());
  } catch (const std::exception& e) {
    return constat(date, "erreur", e.what());
  }
}

Resultat<std::string> table_verifiee(std::string_view texte, const Transport& transport, const std::string& date) {
  auto table = TableDesPlateformes::depuis_json(texte);
  if (!table) return table.erreur();
  auto lue = commun::lire_json_ordonne(texte);
  if (!lue) return lue.erreur();
  JsonOrdonne racine = std::move(*lue);
  for (const char* famille : {"atexo", "safetender"}) {
    const auto liste = racine.find(famille);
    if (liste == racine.end()) continue;
    for (auto& entree : *liste) {
      const std::string hote = en_minuscules(entree["hote"].get<std::string>());
      const auto& connues = table->plateformes();
      const auto p = std::find_if(connues.begin(), connues.end(),
                                  [&](const Plateforme& x) { return x.famille == famille && x.hote == hote; });
      if (p == connues.end()) continue;  // banned: never read
      entree["verification"] = en_json(verifier_plateforme(*p, transport, date));
    }
  }
  return commun::ecrire_json(racine, commun::FormeJson::stockee()) + "\n";
}

Permissions permissions_de_la_table(const TableDesPlateformes& table) {
  Permissions permis;
  for (const auto& p : table.plateformes()) {
    if (!table.banni(p.hote)) permis.hotes.insert(p.hote);
    for (const auto& a : p.alias)
      if (!table.banni(a)) permis.hotes.insert(a);
  }
  permis.banni = [table](std::string_view hote) { return table.banni(hote); };
  return permis;
}

}  // namespace orvalin::tenders::adapters
