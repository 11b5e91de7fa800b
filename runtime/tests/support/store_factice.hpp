#pragma once
// A stand-in for the cloud store service on 127.0.0.1 (port chosen by the
// system), base http://127.0.0.1:<port>/api/v1: the shared library of team
// workspaces (folders, documents, shares) and the workspace's agents, under
// /store/spaces/{space_id}/. Every route checks the bearer token against the
// authentication stand-in it is given (401 without a valid token, 403 for a
// non-member, 404 for a workspace neither knows); creating a folder and
// changing shares need `manage_library`, depositing a document needs
// `publish` (a membership without `perms` has every right). The library is
// served whole: filtering by the member's rights is the client's work.
//
// Document bytes never pass through the routes: `download` answers {url}, a
// presigned GET on /presigned/get/<token>?signature=..., and a deposit
// (`documents` POST) answers {document: {id, ...}, upload: {url}}, a presigned
// PUT on /presigned/put/<token>?signature=...; neither takes a bearer token
// (a missing or wrong signature: 403). The PUT keeps the bytes it receives
// and `complete` checks their size and SHA-256 against the deposit's before
// the document is listed. A deposit beyond the quota answers 413
// {"detail": {"message": "quota_exceeded"}}.
//
// Set-up: ajouter_dossier(space, {"id", "name", ...}), ajouter_document(space,
// {"id", "name", "folder_id", "level", ...}, bytes) and, for large documents
// whose bytes are made as they are served (never held),
// ajouter_document_genere(space, {...}, size). A document's `sha256` is that
// of its bytes, unless the set-up gives one (then listed as given: the
// served bytes differ from it) or gives null (then not listed);
// servir_d_autres_octets makes the presigned GET serve other bytes. A folder's or
// document's `level` is listed as given, else the widest level of the shares
// naming the caller (its user id, its e-mail or its role).
// Observations: requetes(route) (every request, presigned ones under their
// path, with their headers), octets_deposes(space, document), telechargements
// (presigned GETs answered, each ringing sonnette()), forcer(route, ...) on the
// path after the base or on TELECHARGEMENT / DEPOT for the next presigned GET
// / PUT. Header-only: include it only from test binaries linked with
// cpp-httplib and orvalin_commun.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"
#include "support/attente.hpp"
#include "support/ecoute.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin::tests {

class StoreFactice {
 public:
  using Json = commun::Json;
  using Requete = ServiceAuthFactice::Requete;
  using ReponseForcee = ServiceAuthFactice::ReponseForcee;
  // Routes of `forcer` for the next presigned transfer.
  static constexpr const char* TELECHARGEMENT = "/presigned/get";
  static constexpr const char* DEPOT = "/presigned/put";
  static constexpr std::uintmax_t QUOTA = std::uintmax_t{5} << 30;

  struct Depot {
    std::string octets;
    std::string type;  // the Content-Type the PUT carried
  };

  explicit StoreFactice(ServiceAuthFactice& auth) : auth_(auth), secret_(commun::hex_aleatoire(16)) {
    const std::string motif = "/api/v1/store/spaces/[^/]+(/.*)?";
    const auto api = [this](const httplib::Request& q, httplib::Response& r) { traiter(q, r); };
    serveur_.Get(motif, api);
    serveur_.Post(motif, api);
    serveur_.Put(motif, api);
    serveur_.Patch(motif, api);
    serveur_.Delete(motif, api);
    serveur_.Get("/presigned/get/([^/]+)", [this](const auto& q, auto& r) { servir(q, r); });
    serveur_.Put("/presigned/put/([^/]+)", [this](const auto& q, auto& r) { recevoir(q, r); });
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }
  ~StoreFactice() {
    serveur_.stop();
    fil_.join();
  }
  StoreFactice(const StoreFactice&) = delete;
  StoreFactice& operator=(const StoreFactice&) = delete;

  std::string base() const { return origine() + "/api/v1"; }

  // ---- set-up
  // A folder of the workspace's library; its id ("f-N" when missing).
  std::string ajouter_dossier(const std::string& espace, Json dossier) {
    std::lock_guard v(verrou_);
    if (!dossier.contains("id")) dossier["id"] = "f-" + std::to_string(++compteur_);
    const std::string id = dossier["id"].get<std::string>();
    espaces_[espace].dossiers.push_back(std::move(dossier));
    return id;
  }
  // A document with these bytes; its id ("d-N" when missing).
  std::string ajouter_document(const std::string& espace, Json document, std::string octets) {
    auto contenu = std::make_shared<const std::string>(std::move(octets));
    const std::string empreinte = commun::sha256_hex(*contenu);
    const std::uintmax_t taille = contenu->size();
    return enregistrer(espace, std::move(document), std::move(contenu), taille, empreinte);
  }
  // A document of `taille` bytes made as they are served (octets_generes).
  std::string ajouter_document_genere(const std::string& espace, Json document, std::uintmax_t taille) {
    commun::Sha256 empreinte;
    for (std::uintmax_t fait = 0; fait < taille;) {
      const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(taille - fait, MORCEAU));
      empreinte.ajouter(octets_generes(fait, n));
      fait += n;
    }
    return enregistrer(espace, std::move(document), nullptr, taille, empreinte.hex());
  }
  // From now on the presigned GET of this document serves these bytes; the
  // listing keeps its size and digest (a download that does not match them).
  void servir_d_autres_octets(const std::string& espace, const std::string& document, std::string octets) {
    std::lock_guard v(verrou_);
    documents_.at({espace, document}).servis = std::make_shared<const std::string>(std::move(octets));
  }
  // An agent the workspace offers (`agents` route).
  void ajouter_agent(const std::string& espace, Json agent) {
    std::lock_guard v(verrou_);
    espaces_[espace].agents.push_back(std::move(agent));
  }
  void quota(std::uintmax_t octets) { quota_.store(octets); }
  // The next request on this route (path after the base, or TELECHARGEMENT /
  // DEPOT) gets this answer, before any check.
  void forcer(const std::string& route, ReponseForcee r) {
    std::lock_guard v(verrou_);
    forcees_[route].push_back(std::move(r));
  }

  // The bytes of a generated document from `debut`, `n` of them.
  static std::string octets_generes(std::uintmax_t debut, std::size_t n) {
    std::string morceau(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      const std::uintmax_t k = debut + i;
      morceau[i] = static_cast<char>('a' + (k * 7 + k / 251) % 26);
    }
    return morceau;
  }

  // ---- observations
  // The requests on this route (path after the base, or the presigned path
  // without its query), or all of them when it is empty, in order.
  std::vector<Requete> requetes(const std::string& route = "") {
    std::lock_guard v(verrou_);
    std::vector<Requete> r;
    for (const auto& q : requetes_)
      if (route.empty() || q.chemin == route) r.push_back(q);
    return r;
  }
  // What the presigned PUT received for this document (nothing before).
  std::optional<Depot> octets_deposes(const std::string& espace, const std::string& document) {
    std::lock_guard v(verrou_);
    auto it = documents_.find({espace, document});
    if (it == documents_.end() || !it->second.depot) return std::nullopt;
    return it->second.depot;
  }
  // The workspace's library as it stands: folders, the documents listed
  // (`status` "pending" for deposits not completed yet) and usage.
  Json bibliotheque(const std::string& espace) {
    std::lock_guard v(verrou_);
    Json documents = Json::array();
    for (const auto& cle : ordre_des_documents_) {
      if (cle.first != espace) continue;
      const Document& d = documents_.at(cle);
      Json x = forme_listee(d, {});
      x["status"] = d.complet ? "complete" : "pending";
      documents.push_back(std::move(x));
    }
    return {{"folders", espaces_[espace].dossiers}, {"documents", documents}, {"usage", usage(espace)}};
  }
  // Presigned GETs answered with the document's bytes so far (every request rings the bell).
  int telechargements() { return telechargements_.load(); }
  Sonnette& sonnette() { return sonnette_; }

 private:
  static constexpr std::size_t MORCEAU = 64 * 1024;

  struct Document {
    std::string espace;
    Json meta;                                   // as set up or deposited, without size and sha256
    std::shared_ptr<const std::string> octets;   // null: generated
    std::shared_ptr<const std::string> servis;   // served in place of the bytes above
    std::uintmax_t taille = 0;
    std::optional<std::string> sha256;           // as listed; nothing: not listed
    bool complet = true;
    std::optional<Depot> depot;
  };
  struct EspaceStore {
    Json dossiers = Json::array();
    Json agents = Json::array();
    Json partages = Json::array();
  };
  using Cle = std::pair<std::string, std::string>;  // workspace, document id
  struct Presignee {
    std::string methode;
    Cle document;
  };
  struct Appelant {
    std::string email;
    std::string role;
  };

  std::string origine() const { return "http://127.0.0.1:" + std::to_string(port_); }

  static void repondre(httplib::Response& r, int statut, const Json& corps) {
    r.status = statut;
    r.set_content(corps.dump(), "application/json");
  }
  static void refuser(httplib::Response& r, int statut, const std::string& raison) {
    repondre(r, statut, Json{{"detail", raison}});
  }

  std::string enregistrer(const std::string& espace, Json document, std::shared_ptr<const std::string> octets,
                          std::uintmax_t taille, std::string empreinte) {
    std::lock_guard v(verrou_);
    Document d;
    d.espace = espace;
    d.octets = std::move(octets);
    d.taille = taille;
    d.sha256 = std::move(empreinte);
    if (document.contains("sha256")) {
      if (document["sha256"].is_string())
        d.sha256 = document["sha256"].get<std::string>();
      else
        d.sha256.reset();
      document.erase("sha256");
    }
    if (!document.contains("id")) document["id"] = "d-" + std::to_string(++compteur_);
    if (!document.contains("folder_id")) document["folder_id"] = nullptr;
    const std::string id = document["id"].get<std::string>();
    d.meta = std::move(document);
    if (!documents_.count({espace, id})) ordre_des_documents_.emplace_back(espace, id);
    documents_[{espace, id}] = std::move(d);
    return id;
  }

  std::string adresse_presignee(const std::string& methode, const Cle& document) {
    const std::string jeton = commun::hex_aleatoire(12);
    presignees_[jeton] = Presignee{methode, document};
    return origine() + (methode == "GET" ? TELECHARGEMENT : DEPOT) + "/" + jeton +
           "?signature=" + signature(methode, jeton);
  }
  std::string signature(const std::string& methode, const std::string& jeton) const {
    return commun::sha256_hex(secret_ + ":" + methode + ":" + jeton);
  }

  static int rang(const std::string& niveau) {
    if (niveau == "read") return 1;
    if (niveau == "edit") return 2;
    if (niveau == "full") return 3;
    return 0;
  }

  // The widest share level naming the caller on this item, or nothing.
  Json niveau_partage(const std::string& espace, const std::string& ressource, const std::string& id,
                      const Appelant& a) {
    std::string meilleur;
    for (const auto& p : espaces_[espace].partages) {
      if (p["resource"] != ressource || p["resource_id"] != id) continue;
      const Json& qui = p["principal"];
      const bool nomme = (qui.contains("user") && (qui["user"] == "u-" + a.email || qui["user"] == a.email)) ||
                         (qui.contains("role") && !a.role.empty() && qui["role"] == a.role);
      const std::string niveau = p["level"].get<std::string>();
      if (nomme && rang(niveau) > rang(meilleur)) meilleur = niveau;
    }
    return meilleur.empty() ? Json() : Json(meilleur);
  }

  Json forme_listee(const Document& d, const std::optional<Appelant>& a) {
    Json x = d.meta;
    x["size"] = d.taille;
    if (d.sha256) x["sha256"] = *d.sha256;
    if (a && !x.contains("level"))
      if (auto n = niveau_partage(d.espace, "document", x["id"].get<std::string>(), *a); !n.is_null())
        x["level"] = n;
    return x;
  }

  std::uintmax_t utilise(const std::string& espace) {
    std::uintmax_t total = 0;
    for (const auto& [id, d] : documents_)
      if (d.espace == espace && d.complet) total += d.taille;
    return total;
  }
  Json usage(const std::string& espace) {
    return {{"used_bytes", utilise(espace)}, {"quota_bytes", quota_.load()}};
  }

  bool donner_forcee(const std::string& route, httplib::Response& r) {
    auto it = forcees_.find(route);
    if (it == forcees_.end() || it->second.empty()) return false;
    ReponseForcee f = it->second.front();
    it->second.pop_front();
    r.status = f.statut;
    r.set_content(f.corps, "application/json");
    return true;
  }

  void tracer(const std::string& chemin, const httplib::Request& q) {
    Requete trace{chemin, q.body, {}, q.method};
    for (const char* nom : {"Content-Type", "Authorization"})
      if (q.has_header(nom)) trace.entetes[nom] = q.get_header_value(nom);
    requetes_.push_back(std::move(trace));
  }

  void traiter(const httplib::Request& q, httplib::Response& r) {
    const std::string route = q.path.substr(std::string("/api/v1").size());
    const auto p = segments_du_chemin(route);  // store, spaces, {space_id}, ...
    const std::string espace = p.at(2);
    {
      std::lock_guard v(verrou_);
      tracer(route, q);
      if (donner_forcee(route, r)) return sonnette_.sonner();
    }
    const auto h = auth_.habilitation(q.get_header_value("Authorization"), espace);
    std::lock_guard v(verrou_);
    if (h.statut != 200)
      refuser(r, h.statut, h.statut == 401 ? "session.revoked" : h.statut == 403 ? "enterprise.forbidden"
                                                                                  : "enterprise.not_found");
    else
      try {
        router(q, std::vector<std::string>(p.begin() + 3, p.end()), espace, h, r);
      } catch (const Json::exception&) {
        refuser(r, 422, "text.error");  // a field of the wrong type
      }
    sonnette_.sonner();
  }

  void router(const httplib::Request& q, const std::vector<std::string>& p, const std::string& espace,
              const ServiceAuthFactice::Habilitation& h, httplib::Response& r) {
    const std::string& m = q.method;
    Json c;  // null: no body
    if (!q.body.empty()) {
      if (q.get_header_value("Content-Type").rfind("application/json", 0) != 0) return refuser(r, 415, "text.error");
      auto lu = commun::lire_json(q.body);
      if (!lu.ok()) return refuser(r, 400, "text.error");
      c = *lu;
    }
    const Appelant a{h.email, h.role};
    const std::size_t n = p.size();
    EspaceStore& e = espaces_[espace];
    if (n == 1 && p[0] == "agents" && m == "GET") return repondre(r, 200, {{"agents", e.agents}});
    if (n == 0 || p[0] != "library") return refuser(r, 404, "route.not_found");
    if (n == 1 && m == "GET") return lister(espace, a, r);
    const std::string quoi = n >= 2 ? p[1] : "";
    const std::string id = n >= 3 ? p[2] : "";
    if (quoi == "folders" && n == 2 && m == "POST") {
      if (!h.permet("manage_library")) return refuser(r, 403, "permission.denied");
      if (!c.is_object() || !c.value("name", Json()).is_string() || c["name"].get<std::string>().empty())
        return refuser(r, 422, "text.error");
      Json dossier = {{"id", "f-" + std::to_string(++compteur_)},
                      {"name", c["name"]},
                      {"parent_id", c.value("parent_id", Json())}};
      e.dossiers.push_back(dossier);
      return repondre(r, 200, dossier);
    }
    if (quoi == "documents") {
      if (n == 2 && m == "POST") return deposer(espace, c, h, r);
      auto d = documents_.find({espace, id});
      if (d == documents_.end()) return refuser(r, 404, "document.not_found");
      if (n == 4 && p[3] == "complete" && m == "POST") return terminer(d->second, c, a, r);
      if (n == 4 && p[3] == "download" && m == "GET") {
        if (!d->second.complet) return refuser(r, 404, "document.not_found");
        return repondre(r, 200, {{"url", adresse_presignee("GET", {espace, id})}, {"expires_in", 900}});
      }
    }
    if (quoi == "shares") {
      if (n == 2 && m == "GET") return repondre(r, 200, {{"shares", e.partages}});
      if (!h.permet("manage_library")) return refuser(r, 403, "permission.denied");
      if (n == 2 && m == "PUT") return partager(espace, c, r);
      if (n == 3 && m == "DELETE") {
        for (auto it = e.partages.begin(); it != e.partages.end(); ++it)
          if ((*it)["id"] == id) {
            e.partages.erase(it);
            return repondre(r, 200, {{"ok", true}});
          }
        return refuser(r, 404, "share.not_found");
      }
    }
    refuser(r, 404, "route.not_found");
  }

  void lister(const std::string& espace, const Appelant& a, httplib::Response& r) {
    Json dossiers = Json::array();
    for (Json d : espaces_[espace].dossiers) {
      if (d.is_object() && !d.contains("level"))
        if (auto n = niveau_partage(espace, "folder", d.value("id", std::string()), a); !n.is_null()) d["level"] = n;
      dossiers.push_back(std::move(d));
    }
    Json documents = Json::array();
    for (const auto& cle : ordre_des_documents_) {
      const Document& d = documents_.at(cle);
      if (cle.first == espace && d.complet) documents.push_back(forme_listee(d, a));
    }
    repondre(r, 200, {{"folders", dossiers}, {"documents", documents}, {"usage", usage(espace)}});
  }

  bool dossier_connu(const std::string& espace, const std::string& id) {
    for (const auto& d : espaces_[espace].dossiers)
      if (d.value("id", Json()) == id) return true;
    return false;
  }

  void deposer(const std::string& espace, const Json& c, const ServiceAuthFactice::Habilitation& h,
               httplib::Response& r) {
    if (!h.permet("publish")) return refuser(r, 403, "permission.denied");
    std::set<std::string> cles;
    if (c.is_object())
      for (auto it = c.begin(); it != c.end(); ++it) cles.insert(it.key());
    if (cles != std::set<std::string>{"folder_id", "name", "size", "sha256", "mime"} ||
        !(c["folder_id"].is_null() || c["folder_id"].is_string()) || !c["name"].is_string() ||
        c["name"].get<std::string>().empty() || !c["size"].is_number_unsigned() || !c["sha256"].is_string() ||
        c["sha256"].get<std::string>().size() != 64 || !c["mime"].is_string())
      return refuser(r, 422, "text.error");
    if (c["folder_id"].is_string() && !dossier_connu(espace, c["folder_id"].get<std::string>()))
      return refuser(r, 404, "folder.not_found");
    const auto taille = c["size"].get<std::uintmax_t>();
    if (utilise(espace) + taille > quota_.load()) return repondre(r, 413, {{"detail", {{"message", "quota_exceeded"}}}});
    const std::string id = "d-" + std::to_string(++compteur_);
    Document d;
    d.espace = espace;
    d.meta = {{"id", id}, {"name", c["name"]}, {"folder_id", c["folder_id"]}, {"mime", c["mime"]},
              {"uploaded_by", h.email}};
    d.taille = taille;
    d.sha256 = c["sha256"].get<std::string>();
    d.complet = false;
    Json document = forme_listee(d, std::nullopt);
    documents_[{espace, id}] = std::move(d);
    ordre_des_documents_.emplace_back(espace, id);
    repondre(r, 200, {{"document", document},
                      {"upload", {{"url", adresse_presignee("PUT", {espace, id})}, {"method", "PUT"}}}});
  }

  void terminer(Document& d, const Json& c, const Appelant& a, httplib::Response& r) {
    if (!c.is_object()) return refuser(r, 422, "text.error");
    if (d.complet) return repondre(r, 200, {{"document", forme_listee(d, a)}});
    if (!d.depot) return refuser(r, 409, "upload.missing");
    if (d.depot->octets.size() != d.taille || commun::sha256_hex(d.depot->octets) != d.sha256)
      return refuser(r, 422, "upload.mismatch");
    d.octets = std::make_shared<const std::string>(d.depot->octets);
    d.complet = true;
    repondre(r, 200, {{"document", forme_listee(d, a)}});
  }

  void partager(const std::string& espace, const Json& c, httplib::Response& r) {
    if (!c.is_object() || !c.value("resource", Json()).is_string() || !c.value("id", Json()).is_string() ||
        !c.value("principal", Json()).is_object() || rang(c.value("level", std::string())) == 0)
      return refuser(r, 422, "text.error");
    const Json& qui = c["principal"];
    if (!(qui.contains("user") && qui["user"].is_string()) && !(qui.contains("role") && qui["role"].is_string()))
      return refuser(r, 422, "text.error");
    const std::string ressource = c["resource"].get<std::string>();
    const std::string id = c["id"].get<std::string>();
    const bool connu = ressource == "folder" ? dossier_connu(espace, id)
                       : ressource == "document"
                           ? documents_.count({espace, id}) > 0
                           : false;
    if (!connu) return refuser(r, 404, "resource.not_found");
    Json stocke = {{"id", "sh-" + std::to_string(++compteur_)},
                   {"resource", ressource},
                   {"resource_id", id},
                   {"principal", qui},
                   {"level", c["level"]}};
    espaces_[espace].partages.push_back(stocke);
    repondre(r, 200, stocke);
  }

  // The presigned token and signature of a request, or the refusal answered.
  const Presignee* presignee(const httplib::Request& q, const std::string& methode, httplib::Response& r) {
    const std::string jeton = q.matches[1];
    auto it = presignees_.find(jeton);
    if (it == presignees_.end() || it->second.methode != methode ||
        q.get_param_value("signature") != signature(methode, jeton)) {
      r.status = 403;
      r.set_content("signature invalide", "text/plain");
      return nullptr;
    }
    return &it->second;
  }

  void servir(const httplib::Request& q, httplib::Response& r) {
    std::lock_guard v(verrou_);
    tracer(q.path, q);
    if (!donner_forcee(TELECHARGEMENT, r))
      if (const Presignee* p = presignee(q, "GET", r)) {
        const Document& d = documents_.at(p->document);
        const auto octets = d.servis ? d.servis : d.octets;
        const std::uintmax_t taille = octets ? octets->size() : d.taille;
        r.set_content_provider(static_cast<std::size_t>(taille), "application/octet-stream",
                               [octets](std::size_t debut, std::size_t longueur, httplib::DataSink& puits) {
                                 const std::size_t n = std::min(longueur, MORCEAU);
                                 if (octets) return puits.write(octets->data() + debut, n);
                                 const std::string morceau = octets_generes(debut, n);
                                 return puits.write(morceau.data(), n);
                               });
        ++telechargements_;
      }
    sonnette_.sonner();
  }

  void recevoir(const httplib::Request& q, httplib::Response& r) {
    std::lock_guard v(verrou_);
    tracer(q.path, q);
    if (!donner_forcee(DEPOT, r))
      if (const Presignee* p = presignee(q, "PUT", r)) {
        Document& d = documents_.at(p->document);
        if (d.complet) {
          r.status = 409;
          r.set_content("déjà déposé", "text/plain");
        } else {
          d.depot = Depot{q.body, q.get_header_value("Content-Type")};
          r.status = 200;
        }
      }
    sonnette_.sonner();
  }

  ServiceAuthFactice& auth_;
  const std::string secret_;
  httplib::Server serveur_;
  std::thread fil_;
  int port_ = 0;
  std::atomic<std::uintmax_t> quota_{QUOTA};
  std::atomic<int> telechargements_{0};
  Sonnette sonnette_;

  std::mutex verrou_;
  std::map<std::string, EspaceStore> espaces_;                   // guarded by verrou_
  std::map<Cle, Document> documents_;                            // guarded by verrou_
  std::vector<Cle> ordre_des_documents_;                         // guarded by verrou_
  std::map<std::string, Presignee> presignees_;                  // guarded by verrou_
  std::map<std::string, std::deque<ReponseForcee>> forcees_;     // guarded by verrou_
  std::vector<Requete> requetes_;                                // guarded by verrou_
  int compteur_ = 0;                                             // guarded by verrou_
};

}  // namespace orvalin::tests
