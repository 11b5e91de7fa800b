#include "tenders/adapters/transport.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "commun/commun.hpp"
#include "reseau/reseau.hpp"
#include "tenders/adapters/plateformes.hpp"
#include "tools/tools.hpp"

namespace orvalin::tenders::adapters {

namespace {

std::string minuscules(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool meme_nom(std::string_view a, std::string_view b) { return minuscules(a) == minuscules(b); }

std::string lire_fichier(const std::filesystem::path& chemin, bool& lu) {
  std::ifstream entree(chemin, std::ios::binary);
  std::stringstream contenu;
  contenu << entree.rdbuf();
  lu = static_cast<bool>(entree);
  return contenu.str();
}

}  // namespace

// --- Request -------------------------------------------------------------------

std::string Requete::cle() const {
  commun::Json paires = commun::Json::array();
  for (const auto& [nom, valeur] : params) paires.push_back(commun::Json::array({nom, valeur}));
  const commun::Json texte = commun::Json::array(
      {methode, url, paires, corps ? commun::Json(*corps) : commun::Json(nullptr)});
  return commun::sha256_hex(commun::ecrire_json(texte, commun::FormeJson::empreinte())).substr(0, 16);
}

std::string encoder_formulaire(const Paires& params) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto encoder = [](std::string_view s, std::string& sortie) {
    for (const char c : s) {
      const auto o = static_cast<unsigned char>(c);
      if ((o >= '0' && o <= '9') || (o >= 'A' && o <= 'Z') || (o >= 'a' && o <= 'z') || c == '_' || c == '.' ||
          c == '-' || c == '~') {
        sortie += c;
      } else if (c == ' ') {
        sortie += '+';
      } else {
        sortie += '%';
        sortie += HEX[o >> 4];
        sortie += HEX[o & 0x0F];
      }
    }
  };
  std::string sortie;
  for (const auto& [nom, valeur] : params) {
    if (!sortie.empty()) sortie += '&';
    encoder(nom, sortie);
    sortie += '=';
    encoder(valeur, sortie);
  }
  return sortie;
}

std::string Requete::adresse() const { return params.empty() ? url : url + "?" + encoder_formulaire(params); }

// --- Errors --------------------------------------------------------------------

ErreurReseau::ErreurReseau(const std::string& message, std::string genre)
    : std::runtime_error(message), genre_(std::move(genre)) {}

ErreurHttp::ErreurHttp(int statut, std::string corps)
    : ErreurReseau("HTTP " + std::to_string(statut) + " : " +
                       commun::decoder_utf8(std::string_view(corps).substr(0, 300)),
                   "HTTP " + std::to_string(statut)),
      statut_(statut),
      corps_(std::move(corps)) {}

TransfertArrete::TransfertArrete() : ErreurReseau("lecture arrêtée : la veille s'arrête", "arrêt demandé") {}

HoteNonPermis::HoteNonPermis(const std::string& hote)
    : std::invalid_argument("hôte non accordé pour la veille : " + hote), hote_(hote) {}

// --- Allowed hosts -------------------------------------------------------------

const std::set<std::string, std::less<>>& officiels() {
  static const std::set<std::string, std::less<>> hotes{std::string(HOTE_TED), std::string(HOTE_APPROCH),
                                                         std::string(HOTE_BOAMP)};
  return hotes;
}

const std::set<std::string, std::less<>>& hotes_permis() {
  static const std::set<std::string, std::less<>> hotes = [] {
    auto tous = officiels();
    // An unreadable table leaves the official hosts alone: the platform
    // sources say why they are off.
    if (const auto& table = table_de_la_veille(); table.ok())
      for (const auto& h : table.valeur().hotes()) tous.insert(h);
    return tous;
  }();
  return hotes;
}

Permissions permissions_de_la_veille() {
  return Permissions{hotes_permis(), [](std::string_view hote) {
                       const auto& table = table_de_la_veille();
                       return table.ok() && table.valeur().banni(hote);
                     }};
}

void verifier_hote(std::string_view adresse, const Permissions& permis) {
  const reseau::Adresse a(adresse);
  if (!a.ok()) throw HoteNonPermis(std::string(adresse));
  const std::string hote = a.hote();
  if (a.schema() != "https") throw HoteNonPermis(hote.empty() ? std::string(adresse) : hote);
  if (hote.empty() || (permis.banni && permis.banni(hote)) || !permis.hotes.contains(hote)) throw HoteNonPermis(hote);
}

// --- Test seam -----------------------------------------------------------------

std::optional<VeilleDEssai> veille_d_essai(const platform::Environnement& env) {
  const std::string nom(VARIABLE_VEILLE_D_ESSAI);
  const auto valeur = platform::variable(env, nom);
  if (!valeur || valeur->empty()) return std::nullopt;
  std::string texte = *valeur;
  if (texte.find_first_not_of(" \t\r\n") != std::string::npos && texte[texte.find_first_not_of(" \t\r\n")] != '{') {
    bool lu = false;
    texte = lire_fichier(*valeur, lu);
    if (!lu) throw std::runtime_error(nom + " : fichier illisible " + *valeur);
  }
  auto j = commun::lire_json(texte);
  if (!j.ok() || !j.valeur().is_object()) throw std::runtime_error(nom + " : objet JSON attendu");
  const commun::Json& o = j.valeur();
  VeilleDEssai essai;
  if (const auto a = o.find("autorite"); a != o.end() && a->is_string()) essai.autorite = a->get<std::string>();
  if (const auto p = o.find("plateformes"); p != o.end() && p->is_string()) essai.plateformes = p->get<std::string>();
  if (const auto c = o.find("correspondances"); c != o.end()) {
    if (!c->is_object()) throw std::runtime_error(nom + " : « correspondances » doit être un objet");
    for (const auto& [de, vers] : c->items()) {
      const std::string cible = vers.is_string() ? vers.get<std::string>() : std::string();
      const auto deux_points = cible.rfind(':');
      if (deux_points == std::string::npos || cible.substr(0, deux_points) != "127.0.0.1" ||
          cible.find_first_not_of("0123456789", deux_points + 1) != std::string::npos || deux_points + 1 == cible.size())
        throw std::runtime_error(nom + " : " + de + " doit mener à 127.0.0.1:<port>");
      essai.correspondances[minuscules(de)] = cible;
    }
  }
  return essai;
}

const std::optional<VeilleDEssai>& veille_d_essai_du_processus() {
  static const std::optional<VeilleDEssai> essai = veille_d_essai();
  return essai;
}

const commun::Resultat<TableDesPlateformes>& table_de_la_veille() {
  const auto& essai = veille_d_essai_du_processus();
  return table_des_plateformes(essai && !essai->plateformes.empty() ? essai->plateformes : chemin_des_plateformes());
}

// --- gzip ----------------------------------------------------------------------

std::string inflater_gzip(std::string_view octets, std::size_t maximum) {
  z_stream z{};
  // 16 + MAX_WBITS: a gzip header and trailer, nothing else.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw ErreurReseau("zlib indisponible", "réponse illisible");
  std::unique_ptr<z_stream, void (*)(z_stream*)> garde(&z, [](z_stream* s) { inflateEnd(s); });
  std::string sortie;
  std::array<char, 65536> tampon{};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  z.avail_in = static_cast<uInt>(octets.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(tampon.data());
    z.avail_out = static_cast<uInt>(tampon.size());
    const int r = inflate(&z, Z_NO_FLUSH);
    const std::size_t produits = tampon.size() - z.avail_out;
    if (sortie.size() + produits > maximum)
      throw ErreurReseau("réponse décompressée de plus de " + std::to_string(maximum) + " octets : refusée",
                         "réponse trop grande");
    sortie.append(tampon.data(), produits);
    if (r == Z_STREAM_END) {
      // Another member may follow, as gzip allows.
      if (z.avail_in == 0) return sortie;
      if (inflateReset(&z) != Z_OK) throw ErreurReseau("réponse gzip illisible", "réponse illisible");
      continue;
    }
    if (r == Z_BUF_ERROR && z.avail_in == 0) throw ErreurReseau("réponse gzip tronquée", "réponse illisible");
    if (r != Z_OK && r != Z_BUF_ERROR)
      throw ErreurReseau(std::string("réponse gzip illisible : ") + (z.msg ? z.msg : "flux invalide"),
                         "réponse illisible");
  }
}

std::string comprimer_gzip(std::string_view octets) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib indisponible");
  std::unique_ptr<z_stream, void (*)(z_stream*)> garde(&z, [](z_stream* s) { deflateEnd(s); });
  // zlib's default gzip header carries a modification time of zero.
  std::string sortie(deflateBound(&z, static_cast<uLong>(octets.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  z.avail_in = static_cast<uInt>(octets.size());
  z.next_out = reinterpret_cast<Bytef*>(sortie.data());
  z.avail_out = static_cast<uInt>(sortie.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("compression gzip impossible");
  sortie.resize(z.total_out);
  return sortie;
}

// --- HTTPS transport -----------------------------------------------------------

struct TransportHttp::Etat {
  ReglagesHttp reglages;
  std::string ancres_pem{};
  std::shared_ptr<void> ancres{};
};

namespace {

struct Reponse {
  long statut = 0;
  std::string corps{};
  std::optional<std::string> location{};
  std::optional<std::string> encodage{};
};

// The carried roots, parsed once for the process.
std::shared_ptr<void> ancres_du_programme() {
  static const std::shared_ptr<void> ancres = [] {
    std::size_t n = 0;
    void* a = reseau::libcurl::ancres_partagees(tools::web::ancres_embarquees(), &n);
    return a ? std::shared_ptr<void>(a, reseau::libcurl::liberer_ancres) : std::shared_ptr<void>();
  }();
  return ancres;
}

std::string genre_de_l_echec(const reseau::IssueHttp& issue) {
  switch (issue.code_curl) {
    case 0:
    case CURLE_OPERATION_TIMEDOUT:
      return "délai dépassé";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "nom introuvable";
    case CURLE_COULDNT_CONNECT:
      return "connexion refusée";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "échec TLS";
    default:
      return "échange interrompu";
  }
}

bool est_redirection(long statut) {
  return statut == 301 || statut == 302 || statut == 303 || statut == 307 || statut == 308;
}

}  // namespace

TransportHttp::TransportHttp() : TransportHttp(ReglagesHttp{}) {}

TransportHttp::TransportHttp(ReglagesHttp reglages) {
  auto etat = std::make_shared<Etat>();
  etat->reglages = std::move(reglages);
  if (const auto& essai = etat->reglages.essai) {
    // A bench is the whole world: its authority alone is trusted.
    bool lu = false;
    etat->ancres_pem = lire_fichier(essai->autorite, lu);
    if (!lu || etat->ancres_pem.empty())
      throw std::runtime_error("autorité d'essai de la veille illisible : " + essai->autorite.string());
  } else {
    etat->ancres = ancres_du_programme();
  }
  etat_ = std::move(etat);
}

std::string TransportHttp::operator()(const Requete& requete) const {
  const Etat& e = *etat_;
  std::string adresse = requete.adresse();
  verifier_hote(adresse, e.reglages.permis);

  Paires entetes{{"User-Agent", std::string(AGENT)}, {"Accept", "application/json"}, {"Accept-Encoding", "gzip"}};
  const auto poser = [&entetes](const std::string& nom, const std::string& valeur) {
    const auto meme = std::find_if(entetes.begin(), entetes.end(), [&](const auto& p) { return meme_nom(p.first, nom); });
    if (meme != entetes.end())
      meme->second = valeur;
    else
      entetes.emplace_back(nom, valeur);
  };
  for (const auto& [nom, valeur] : requete.entetes) poser(nom, valeur);
  std::string methode = requete.methode.empty() ? "GET" : requete.methode;
  std::optional<std::string> corps = requete.corps;
  if (corps) poser("Content-Type", "application/json");

  const auto delai =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double, std::milli>(e.reglages.delai));
  for (int sauts = 0;; ++sauts) {
    reseau::RequeteHttp http;
    http.adresse = adresse;
    http.methode = methode;
    http.corps = corps;
    http.delai = std::max(delai, std::chrono::milliseconds(1));
    http.protocoles = "https";
    for (const auto& [nom, valeur] : entetes) http.entetes.push_back(nom + ": " + valeur);
    if (e.ancres)
      http.ancres = e.ancres.get();
    else
      http.ancres_pem = e.ancres_pem;
    if (const auto& essai = e.reglages.essai) {
      const reseau::Adresse a(adresse);
      const std::string cle = a.hote() + ":" + a.port();
      const auto vers = essai->correspondances.find(cle);
      if (vers == essai->correspondances.end())
        throw ErreurReseau("hôte absent du banc d'essai : " + cle, "hors du banc d'essai");
      http.sans_proxy = true;
      http.correspondances = {cle + ":" + vers->second};
    }

    reseau::Flux flux(http, e.reglages.arret);
    const auto echouer = [&flux]() {
      const auto& issue = flux.issue();
      if (issue.etat == reseau::IssueHttp::Etat::ARRETE) throw TransfertArrete();
      throw ErreurReseau(issue.erreur.empty() ? std::string("échange interrompu") : issue.erreur,
                         genre_de_l_echec(issue));
    };
    if (!flux.entetes()) echouer();
    Reponse reponse;
    reponse.statut = flux.statut();
    reponse.location = flux.location();
    reponse.encodage = flux.entete("Content-Encoding");
    // At most one byte beyond the cap is read, to know it was passed.
    for (;;) {
      const std::string piece = flux.lire(std::min<std::size_t>(65536, TAILLE_MAX + 1 - reponse.corps.size()));
      if (piece.empty()) {
        if (flux.issue().etat != reseau::IssueHttp::Etat::TERMINE) echouer();
        break;
      }
      reponse.corps += piece;
      if (reponse.corps.size() > TAILLE_MAX)
        throw ErreurReseau("réponse de plus de " + std::to_string(TAILLE_MAX) + " octets : refusée",
                           "réponse trop grande");
    }

    if (est_redirection(reponse.statut) && reponse.location) {
      if (sauts >= REDIRECTIONS_MAX)
        throw ErreurReseau("plus de " + std::to_string(REDIRECTIONS_MAX) + " redirections", "trop de redirections");
      const reseau::Adresse cible(adresse, *reponse.location);
      if (!cible.ok()) throw HoteNonPermis(*reponse.location);
      adresse = cible.texte();
      verifier_hote(adresse, e.reglages.permis);
      // As browsers do: 303 always, 301 and 302 after a POST, go on as a GET without body.
      if (reponse.statut == 303 || (methode == "POST" && reponse.statut != 307 && reponse.statut != 308)) {
        methode = "GET";
        corps.reset();
        std::erase_if(entetes, [](const auto& p) { return meme_nom(p.first, "Content-Type"); });
      }
      continue;
    }
    std::string octets = reponse.encodage && *reponse.encodage == "gzip" ? inflater_gzip(reponse.corps, TAILLE_MAX)
                                                                         : std::move(reponse.corps);
    if (reponse.statut < 200 || reponse.statut >= 300) throw ErreurHttp(static_cast<int>(reponse.statut), std::move(octets));
    return octets;
  }
}

// --- Recorded answers ----------------------------------------------------------

struct Cassette::Etat {
  std::filesystem::path dossier;
  Transport enregistrer_par;
  mutable std::mutex verrou;
  std::vector<std::string> lues;  // guarded by verrou
};

Cassette::Cassette(std::filesystem::path dossier, Transport enregistrer_par) : etat_(std::make_shared<Etat>()) {
  etat_->dossier = std::move(dossier);
  etat_->enregistrer_par = std::move(enregistrer_par);
}

std::vector<std::string> Cassette::lues() const {
  std::lock_guard verrou(etat_->verrou);
  return etat_->lues;
}

std::string Cassette::operator()(const Requete& requete) const {
  Etat& e = *etat_;
  const std::string cle = requete.cle();
  {
    std::lock_guard verrou(e.verrou);
    e.lues.push_back(cle);
  }
  const auto fichier = e.dossier / (cle + ".json.gz");
  if (!e.enregistrer_par) {
    bool lu = false;
    const std::string comprime = lire_fichier(fichier, lu);
    if (!lu)
      throw ErreurReseau("aucune capture pour " + requete.methode + " " +
                             std::string(commun::premiers_points(requete.adresse(), 200)),
                         "aucune capture");
    return inflater_gzip(comprime, TAILLE_MAX);
  }
  std::string corps = e.enregistrer_par(requete);
  std::lock_guard verrou(e.verrou);
  std::error_code ec;
  std::filesystem::create_directories(e.dossier, ec);
  if (auto ecrit = commun::ecrire_atomiquement(fichier, comprimer_gzip(corps)); !ecrit.ok())
    throw std::runtime_error("capture impossible à écrire : " + fichier.string());
  commun::Json index = commun::Json::object();
  bool lu = false;
  const std::string ancien = lire_fichier(e.dossier / "index.json", lu);
  if (lu) {
    auto j = commun::lire_json(ancien);
    if (j.ok() && j.valeur().is_object()) index = j.valeur();
  }
  commun::Json params = commun::Json::array();
  for (const auto& [nom, valeur] : requete.params) params.push_back(commun::Json::array({nom, valeur}));
  index[cle] = {{"methode", requete.methode},
                {"url", requete.url},
                {"params", params},
                {"corps", requete.corps ? commun::Json(*requete.corps) : commun::Json(nullptr)},
                {"capturee_le", commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now())},
                {"octets", corps.size()}};
  if (auto ecrit = commun::ecrire_atomiquement(e.dossier / "index.json",
                                               commun::ecrire_json(index, commun::FormeJson{true, true, 1}) + "\n");
      !ecrit.ok())
    throw std::runtime_error("index des captures impossible à écrire : " + e.dossier.string());
  return corps;
}

}  // namespace orvalin::tenders::adapters
