#include "tools/adapters/moteurs.hpp"

#include <algorithm>
#include <cctype>

#include "knowledge/knowledge.hpp"
#include "reseau/reseau.hpp"
#include "tools/adapters/mise_en_forme.hpp"
#include "tools/adapters/page.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters::web {

namespace {

using commun::Json;

bool commence_par_http(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool classe_contient(const knowledge::JetonHtml& jeton, std::string_view classe) {
  const auto valeur = jeton.attribut("class");
  return valeur && valeur->find(classe) != std::string::npos;
}

// A form field decoded: "+" is a space, then the percent escapes.
std::string decoder_champ(std::string_view valeur) {
  std::string avec_espaces(valeur);
  std::replace(avec_espaces.begin(), avec_espaces.end(), '+', ' ');
  return decoder_pourcents(avec_espaces);
}

// Form encoding of a field (UTF-8 bytes, unreserved characters kept, spaces as "+").
std::string encoder_champ(std::string_view valeur) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r;
  for (const char c : valeur) {
    const auto o = static_cast<unsigned char>(c);
    if (std::isalnum(o) || c == '-' || c == '.' || c == '_' || c == '*') {
      r += c;
    } else if (c == ' ') {
      r += '+';
    } else {
      r += '%';
      r += HEX[o >> 4];
      r += HEX[o & 0xF];
    }
  }
  return r;
}

std::vector<Resultat> dans_les_domaines(std::vector<Resultat> resultats, std::size_t nombre,
                                        const std::vector<std::string>& permis, const std::vector<std::string>& exclus) {
  std::vector<Resultat> gardes;
  for (auto& r : resultats) {
    if (gardes.size() >= nombre) break;
    if (domain::adresse_permise(r.url, permis, exclus)) gardes.push_back(std::move(r));
  }
  return gardes;
}

}  // namespace

std::string _lien_reel(std::string_view href) {
  std::string lien(href);
  if (lien.find("://") == std::string::npos) lien = "https:" + lien;
  const auto question = lien.find('?');
  if (question == std::string::npos) return lien;
  const auto diese = lien.find('#', question);
  const std::string_view requete =
      std::string_view(lien).substr(question + 1, diese == std::string::npos ? std::string::npos : diese - question - 1);
  for (std::size_t debut = 0; debut <= requete.size();) {
    const auto fin = std::min(requete.find('&', debut), requete.size());
    const auto champ = requete.substr(debut, fin - debut);
    if (champ.starts_with("uddg=")) return knowledge::decoder_references(decoder_champ(champ.substr(5)));
    debut = fin + 1;
  }
  return lien;
}

std::vector<ResultatAnalyse> analyser_resultats(std::string_view page) {
  using knowledge::GenreDeJeton;
  std::vector<ResultatAnalyse> resultats;
  std::string* champ = nullptr;  // where text goes now
  for (const auto& jeton : knowledge::jetons_html(page)) {
    switch (jeton.genre) {
      case GenreDeJeton::OUVRANTE:
        if (jeton.texte == "a" && classe_contient(jeton, "result__a")) {
          resultats.push_back({.url = _lien_reel(jeton.attribut("href").value_or(""))});
          champ = &resultats.back().titre;
        } else if (classe_contient(jeton, "result__snippet") && !resultats.empty()) {
          champ = &resultats.back().extrait;
        }
        break;
      case GenreDeJeton::FERMANTE:
        if (jeton.texte == "a" || jeton.texte == "td" || jeton.texte == "div") champ = nullptr;
        break;
      case GenreDeJeton::TEXTE:
        if (champ) *champ += jeton.texte;
        break;
      default:
        break;
    }
  }
  std::vector<ResultatAnalyse> gardes;
  for (auto& r : resultats) {
    r.url = resserre(r.url);
    if (!commence_par_http(r.url)) continue;
    r.titre = resserre(r.titre);
    r.extrait = resserre(r.extrait);
    gardes.push_back(std::move(r));
    if (gardes.size() == RESULTATS_MAX) break;
  }
  return gardes;
}

MoteurDuckDuckGo::MoteurDuckDuckGo(Transport transport, std::string base)
    : transport_(transport ? std::move(transport) : Transport([](const Demande& d) { return telecharger(d); })),
      adresse_(std::move(base) + std::string(CHEMIN_DUCKDUCKGO)) {}

Recherche MoteurDuckDuckGo::chercher(const std::string& requete, std::size_t nombre,
                                     const std::vector<std::string>& permis,
                                     const std::vector<std::string>& exclus) const {
  Reponse reponse;
  try {
    reponse = transport_(Demande{.url = adresse_,
                                 .entetes = {"User-Agent: " + std::string(AGENT),
                                             "Content-Type: application/x-www-form-urlencoded"},
                                 .corps = "q=" + encoder_champ(requete) + "&kl=fr-fr"});
  } catch (const ErreurReseau& e) {
    throw MoteurIndisponible("DuckDuckGo injoignable (" + std::string(e.what()) + ")");
  }
  if (reponse.statut != 200)
    throw MoteurIndisponible("DuckDuckGo refuse la recherche (HTTP " + std::to_string(reponse.statut) + ")");
  std::vector<Resultat> resultats;
  for (auto& r : analyser_resultats(commun::decoder_utf8(reponse.corps)))
    resultats.push_back({.titre = std::move(r.titre), .url = std::move(r.url), .extrait = std::move(r.extrait)});
  return Recherche{.resultats = dans_les_domaines(std::move(resultats), nombre, permis, exclus),
                   .moteur = "duckduckgo"};
}

std::string _echanger_avec_le_hub(const std::string& url, const std::string& corps, const std::string& jeton,
                                 const BornesDuHub& bornes) {
  reseau::RequeteHttp http;
  http.adresse = url;
  http.entetes = {"Content-Type: application/json", "Authorization: Bearer " + jeton};
  http.corps = corps;
  http.delai = bornes.attente;
  try {
    const auto& contexte = contexte_tls();
    http.ancres = contexte.ancres.get();
    http.ancres_pem = contexte.ancres_pem;
  } catch (const std::runtime_error& e) {
    throw HubInjoignable("ErreurTls", e.what());
  }
  // No redirect is followed, so the bearer token never leaves the hub's address.
  reseau::Flux flux(http);
  if (!flux.entetes()) {
    const int code = flux.issue().code_curl;
    const bool tls = code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
                     code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE;
    throw HubInjoignable(tls ? "ErreurTls" : "ErreurReseau", flux.issue().erreur);
  }
  const long statut = flux.statut();
  if (statut < 200 || statut >= 300) throw StatutDuHub(statut);
  std::string texte;
  const auto echeance = bornes.total ? std::chrono::steady_clock::now() + *bornes.total
                                     : std::chrono::steady_clock::time_point::max();
  try {
    // One byte past the bound tells a body that was too long from one that fits.
    texte = lire_par_blocs(
        [&](std::size_t n) {
          std::string bloc = flux.lire(n);
          if (bloc.empty() && flux.issue().etat != reseau::IssueHttp::Etat::TERMINE)
            throw ErreurReseau(flux.issue().erreur);
          return bloc;
        },
        bornes.octets_max + 1, echeance, [] { return std::chrono::steady_clock::now(); });
  } catch (const ErreurReseau& e) {
    throw HubInjoignable("ErreurReseau", e.what());
  }
  if (texte.size() > bornes.octets_max)
    throw HubInjoignable("ReponseTropLongue", "plus de " + std::to_string(bornes.octets_max) + " octets");
  return texte;
}

Json _envoyer_au_hub(const std::string& url, const Json& corps, const std::string& jeton) {
  const std::string texte =
      _echanger_avec_le_hub(url, commun::ecrire_json(corps, commun::FormeJson::compacte()), jeton,
                            {.attente = std::chrono::seconds(30), .total = DELAI_TOTAL_S, .octets_max = OCTETS_MAX});
  auto lu = commun::lire_json(texte);
  if (!lu.ok()) throw HubInjoignable("JSONDecodeError", lu.erreur().message);
  return std::move(lu).valeur();
}

MoteurHub::MoteurHub(Jeton jeton, std::string url, Envoi envoyer)
    : jeton_(std::move(jeton)), url_(std::move(url)), envoyer_(std::move(envoyer)) {}

Recherche MoteurHub::chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                              const std::vector<std::string>& exclus) const {
  std::optional<std::string> jeton;
  try {
    jeton = jeton_();
  } catch (const std::exception& e) {
    throw MoteurIndisponible("compte Orvalin indisponible (" + nom_de_classe(e) + ")");
  }
  if (!jeton || jeton->empty()) throw MoteurIndisponible("vous n'êtes pas connecté à votre compte Orvalin");

  Json corps = {{"query", requete}, {"max_results", std::min(nombre, RESULTATS_MAX)}, {"country", "FR"}};
  if (!permis.empty())
    corps["allowed_domains"] = permis;
  else if (!exclus.empty())
    corps["blocked_domains"] = exclus;

  Json reponse;
  try {
    reponse = envoyer_(url_, corps, *jeton);
  } catch (const StatutDuHub& e) {
    switch (e.statut) {
      case 503:
        throw MoteurIndisponible("la recherche du hub n'est pas configurée");
      case 402:
        throw MoteurIndisponible("crédits insuffisants");
      case 401:
        throw MoteurIndisponible("session expirée");
      default:
        throw MoteurIndisponible("hub : HTTP " + std::to_string(e.statut));
    }
  } catch (const HubInjoignable& e) {
    throw MoteurIndisponible("hub injoignable (" + e.type + ")");
  }

  const auto texte = [](const Json& element, const char* cle) -> std::string {
    const auto v = element.find(cle);
    return v != element.end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  std::vector<Resultat> resultats;
  const auto liste = reponse.is_object() ? reponse.find("results") : reponse.end();
  if (reponse.is_object() && liste != reponse.end() && liste->is_array())
    for (const auto& element : *liste) {
      if (!element.is_object()) continue;
      Resultat r{.titre = texte(element, "title"), .url = texte(element, "url"), .extrait = texte(element, "snippet")};
      if (const auto d = element.find("date"); d != element.end() && !d->is_null())
        r.date = d->is_string() ? d->get<std::string>() : commun::ecrire_json(*d, commun::FormeJson::compacte());
      if (commence_par_http(r.url)) resultats.push_back(std::move(r));
    }
  return Recherche{.resultats = dans_les_domaines(std::move(resultats), nombre, permis, exclus),
                   .moteur = "brave (hub)"};
}

MoteurAvecSecours::MoteurAvecSecours(std::shared_ptr<const MoteurDeRecherche> principal,
                                     std::shared_ptr<const MoteurDeRecherche> secours)
    : principal_(std::move(principal)), secours_(std::move(secours)) {}

Recherche MoteurAvecSecours::chercher(const std::string& requete, std::size_t nombre,
                                      const std::vector<std::string>& permis,
                                      const std::vector<std::string>& exclus) const {
  try {
    return principal_->chercher(requete, nombre, permis, exclus);
  } catch (const MoteurIndisponible& e) {
    Recherche recherche = secours_->chercher(requete, nombre, permis, exclus);
    recherche.secours = std::string(e.what()) + " : recherche faite par DuckDuckGo en secours";
    return recherche;
  }
}

}  // namespace orvalin::tools::adapters::web
