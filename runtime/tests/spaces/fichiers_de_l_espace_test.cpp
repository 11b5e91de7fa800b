// The team workspace's shared files: what the rights open, the cache and its
// checks, the start context and the upload.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "identity/identity.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"
#include "support/attente.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;

constexpr std::string_view BASE_STORE = "https://store.test/api/v1";
constexpr std::string_view ESPACE = "esp-1";
// Written out by hand rather than built from ESPACE, so the two must change together. The fake
// compares it with the path left once the store's base is removed.
const std::string BIBLIOTHEQUE = "/store/spaces/esp-1/library";

identity::ErreurService refus(std::string code, std::string message) { return {std::move(code), std::move(message)}; }

// The workspace services as the files see them: the library, the presigned
// addresses and the bytes behind them, the uploads. Every call is recorded.
class TransportFactice : public identity::Transport {
 public:
  // The answer of the list route, which a test may replace by something that is not an object to
  // see how the reader copes.
  Json bibliotheque = Json::object();
  // When set, it takes the place of the library on the list route; resetting it opens the list
  // again.
  std::optional<identity::ErreurService> refus_de_la_liste;
  // Bytes served at each document's presigned address, by document id.
  std::map<std::string, std::string> contenus;
  // The download route's answer for a document, in place of its usual address.
  std::map<std::string, identity::ResultatService<Json>> adresses;
  // Uploads by file name: refused by the service, answered without an
  // address, or failing at the presigned address.
  std::map<std::string, identity::ErreurService> refus_de_depot;
  // For these names the document is accepted but the answer carries no upload entry, so the caller
  // has no address to send bytes to.
  std::set<std::string> sans_adresse_de_depot;
  // Matched against the local file's name in deposer, after the service has accepted the document
  // and given an address.
  std::set<std::string> envois_en_echec;
  // Called as each download begins, before any byte is written.
  std::function<void()> pendant_un_telechargement;

  struct Envoi {
    std::string adresse, octets, type;
  };
  std::vector<std::string> appels;           // "METHOD path" after the store's base
  std::vector<Json> corps_de_depot;          // bodies of the upload route
  std::vector<std::string> telechargements;  // presigned addresses fetched
  std::vector<Envoi> envois;                 // presigned uploads

  // Stands for the store's JSON routes and picks the answer from the path left after the base.
  // Checks use EXPECT because ASSERT returns without a value and would not compile here. An
  // unplanned route fails the test and still answers with an error.
  identity::ResultatService<Json> json(std::string_view methode, const std::string& adresse,
                                       const std::optional<Json>& corps, const std::string& jeton) override {
    EXPECT_EQ(jeton, "jeton-espace");
    EXPECT_EQ(adresse.rfind(BASE_STORE, 0), 0u) << adresse;
    const std::string chemin = adresse.substr(BASE_STORE.size());
    appels.push_back(std::string(methode) + " " + chemin);
    const std::string documents = BIBLIOTHEQUE + "/documents";
    if (chemin == BIBLIOTHEQUE) {
      if (refus_de_la_liste) return *refus_de_la_liste;
      return bibliotheque;
    }
    if (methode == "GET" && termine_par(chemin, "/download")) {
      // Calling value on something other than an object throws, and one test makes the library an
      // array, hence the check before reading the documents.
      const Json liste = bibliotheque.is_object() ? bibliotheque.value("documents", Json::array()) : Json::array();
      for (const auto& d : liste) {
        if (!d.is_object()) continue;
        const std::string id = d.value("id", "");
        // The expected route is built for each listed document and compared, instead of cutting
        // the id out of the path. An id such as ../d2 is thus matched in whatever form
        // identity::route gives it.
        const auto route = identity::route("telecharger_document", {{"space_id", std::string(ESPACE)}, {"document_id", id}});
        if (route.second != chemin) continue;
        // A planned answer wins over the usual address, which lets a test refuse one document,
        // give it an empty address or one outside https.
        if (auto a = adresses.find(id); a != adresses.end()) return a->second;
        return Json{{"url", "https://fichiers.test/" + id}};
      }
    }
    if (methode == "POST" && chemin == documents) {
      // Recorded before any refusal, so the list counts the requests that reached the service and
      // not only the accepted ones.
      corps_de_depot.push_back(corps.value_or(Json()));
      const std::string nom = corps ? corps->value("name", "") : "";
      if (auto r = refus_de_depot.find(nom); r != refus_de_depot.end()) return r->second;
      // The id follows the number of requests received, refused ones included: the first upload is
      // n1, and a refusal in third place means the next accepted one is n4.
      const std::string id = "n" + std::to_string(corps_de_depot.size());
      Json reponse = {{"document", {{"id", id}, {"name", nom}}}};
      if (!sans_adresse_de_depot.count(nom)) reponse["upload"] = {{"url", "https://fichiers.test/depot/" + nom}};
      return reponse;
    }
    if (methode == "POST" && termine_par(chemin, "/complete")) {
      // An absent body becomes null here, which differs from an empty object, so completing an
      // upload has to send {} explicitly.
      EXPECT_EQ(corps.value_or(Json()), Json::object());
      return Json::object();
    }
    ADD_FAILURE() << "route inattendue : " << methode << " " << chemin;
    return refus("not_found", "Introuvable");
  }

  // Serves the bytes stored under the id at the end of the address. The address is recorded first,
  // so failed attempts show in telechargements too.
  identity::ResultatService<identity::Transfert> octets(const std::string& adresse, const fs::path& fichier) override {
    telechargements.push_back(adresse);
    if (pendant_un_telechargement) pendant_un_telechargement();
    const std::string prefixe = "https://fichiers.test/";
    auto c = adresse.rfind(prefixe, 0) == 0 ? contenus.find(adresse.substr(prefixe.size())) : contenus.end();
    // An id without content answers like an unreachable service, which is how a test makes the
    // download fail after the address was obtained.
    if (c == contenus.end()) return refus("unavailable", std::string(identity::services::INJOIGNABLE));
    // The caller must have the bytes written under a temporary .part name, so a half-received file
    // never bears the document's final name.
    EXPECT_EQ(fichier.extension(), ".part");
    tests::ecrire_fichier(fichier, c->second);
    // The digest is that of the bytes really served, not the one the library announces. The
    // difference between the two is what lets the caller detect altered content.
    return identity::Transfert{commun::sha256_hex(c->second), c->second.size()};
  }

  identity::ResultatService<void> deposer(const std::string& adresse, const fs::path& fichier,
                                          const std::string& type) override {
    // Checked before recording, so envois holds only the uploads that succeeded.
    if (envois_en_echec.count(fichier.filename().string()))
      return refus("unavailable", std::string(identity::services::INJOIGNABLE));
    envois.push_back({adresse, tests::lire_fichier(fichier), type});
    return {};
  }

  // Filters the recorded calls by the end of their path, keeping their order, so a test can count
  // one kind of request or compare the exact sequence.
  std::vector<std::string> appels_a(const std::string& suffixe) const {
    std::vector<std::string> vus;
    for (const auto& a : appels)
      if (termine_par(a, suffixe)) vus.push_back(a);
    return vus;
  }

 private:
  // The length is compared first: with a text shorter than the ending, the unsigned subtraction
  // would wrap around and compare would throw.
  static bool termine_par(const std::string& texte, const std::string& fin) {
    return texte.size() >= fin.size() && texte.compare(texte.size() - fin.size(), fin.size(), fin) == 0;
  }
};

// A session that always has the same token. The fake transport checks for that value, so a call
// made without the session's token fails the test.
class SessionFactice : public identity::SessionDeJetons {
 public:
  bool disponible() override { return true; }
  void oublier() override {}
  commun::Resultat<std::string> acces() override { return std::string("jeton-espace"); }
  commun::Resultat<std::string> changer_de_contexte(const std::optional<std::string>&) override {
    return std::string("jeton-espace");
  }
};

// Builds a team workspace in which only the library rights vary: the level, and the folders listed
// for a partial one.
identity::EspaceActif espace_avec(std::string library, std::vector<std::string> dossiers = {}) {
  identity::EspaceActif espace;
  espace.id = std::string(ESPACE);
  espace.kind = "team";
  espace.name = "Chantiers";
  espace.role = "member";
  espace.droits.library = std::move(library);
  espace.droits.library_folders = std::move(dossiers);
  return espace;
}

// The folder is passed as Json so that it can be null for a document without folder. Digest and
// size come from the content, so they agree unless a test alters one side afterwards.
Json document(std::string id, Json dossier, std::string nom, const std::string& contenu) {
  return {{"id", std::move(id)}, {"folder_id", std::move(dossier)}, {"name", std::move(nom)},
          {"sha256", commun::sha256_hex(contenu)}, {"size", contenu.size()}};
}

// The declaration order counts: transport is built before the client that takes it, and tmp before
// the cache placed in it. Destruction runs backwards, so the temporary folder goes last.
struct Banc {
  tests::DossierTemporaire tmp;
  std::shared_ptr<TransportFactice> transport = std::make_shared<TransportFactice>();
  identity::ClientEspaces client{transport, std::make_shared<SessionFactice>(),
                                 identity::Bases{"https://auth.test/api/v1/auth", std::string(BASE_STORE)}};
  spaces::FichiersDeLEspace fichiers{tmp / "espaces"};

  // A document whose bytes the address serves.
  Json ajouter(const std::string& id, Json dossier, const std::string& nom, const std::string& contenu) {
    transport->contenus[id] = contenu;
    Json d = document(id, std::move(dossier), nom, contenu);
    // When the library has no documents key yet, indexing creates a null and push_back turns it
    // into an array. Tests can therefore set the folders alone and add documents after.
    transport->bibliotheque["documents"].push_back(d);
    return d;
  }

  // Every file under the cache, relative to it.
  std::set<std::string> fichiers_sur_disque() const {
    std::set<std::string> vus;
    std::error_code ec;
    // The error_code form gives an empty set when the cache folder does not exist yet, where the
    // plain constructor would throw.
    for (fs::recursive_directory_iterator it(tmp / "espaces", ec), fin; !ec && it != fin; it.increment(ec))
      if (it->is_regular_file()) vus.insert(fs::relative(it->path(), tmp / "espaces").generic_string());
    return vus;
  }
};

// Keeps the order of the list, and shows an entry without id as a question mark instead of
// dropping it, so the comparison fails visibly.
std::vector<std::string> ids_de(const Json& liste) {
  std::vector<std::string> ids;
  for (const auto& o : liste) ids.push_back(o.value("id", "?"));
  return ids;
}

// Gives null when no entry has this id.
Json par_id(const Json& liste, const std::string& id) {
  for (const auto& o : liste)
    if (o.value("id", "") == id) return o;
  return Json();
}

// Folders f1, f2 (shared with the member at "read") and f3, one document in
// each, and two without folder: one shared by itself at "edit", one not.
void bibliotheque_de_trois_dossiers(Banc& banc) {
  // The string among the folders and the 42 among the documents are malformed on purpose and must
  // be skipped. The 42 also takes index 0, which places d1 to d5 at indices 1 to 5.
  banc.transport->bibliotheque = {
      {"folders",
       {{{"id", "f1"}, {"name", "Chantier A"}},
        {{"id", "f2"}, {"name", "Chantier B"}, {"level", "read"}},
        {{"id", "f3"}, {"name", "Direction"}, {"color", "#ff0000"}},
        "pas un objet"}},
      {"documents", Json::array({42})},
      {"usage", {{"bytes", 1234}, {"quota", 5368709120LL}}},
  };
  banc.ajouter("d1", "f1", "Devis A.pdf", "octets A");
  banc.ajouter("d2", "f2", "Devis B.pdf", "octets B");
  banc.ajouter("d3", "f3", "Salaires.xlsx", "octets secrets");
  banc.ajouter("d4", nullptr, "Charte.docx", "octets charte");
  // back() is d4 only until d5 is added, so the level must be set between the two calls.
  banc.transport->bibliotheque["documents"].back()["level"] = "edit";
  banc.ajouter("d5", nullptr, "Brouillon.txt", "octets brouillon");
}

// Runs the same library under several rights and checks that the list, the disk, the served paths,
// the context and the download requests agree on the same documents.
TEST(FichiersDeLEspace, ne_liste_que_ce_que_le_role_et_les_partages_ouvrent) {
  struct Cas {
    std::string nom;
    std::string library;
    std::vector<std::string> dossiers;
    // When false, the level is removed from d4 as well as from f2, leaving nothing shared with the
    // member.
    bool f2_partage;
    std::vector<std::string> dossiers_ouverts;
    std::vector<std::string> documents_lisibles;
  };
  // A document opens through its folder or through its own level. With partial rights, f1 opens by
  // the role's list and f2 by its share; with none, the listed f1 stays closed. d5 has no folder
  // and no level, so even full rights do not show it.
  const std::vector<Cas> cas = {
      {"partiel : f1 listé, f2 partagé", "partial", {"f1"}, true, {"f1", "f2"}, {"d1", "d2", "d4"}},
      {"complet : tous les dossiers", "full", {}, true, {"f1", "f2", "f3"}, {"d1", "d2", "d3", "d4"}},
      {"aucun : le partage seul", "none", {"f1"}, true, {"f2"}, {"d2", "d4"}},
      {"aucun et rien de partagé", "none", {}, false, {}, {}},
  };
  for (const auto& c : cas) {
    Banc banc;
    bibliotheque_de_trois_dossiers(banc);
    if (!c.f2_partage) {
      banc.transport->bibliotheque["folders"][1].erase("level");
      // Index 4 is d4, because the malformed 42 comes first in the array.
      banc.transport->bibliotheque["documents"][4].erase("level");
    }
    auto etat = banc.fichiers.lire(banc.client, espace_avec(c.library, c.dossiers), true);
    ASSERT_TRUE(etat.ok()) << c.nom;
    EXPECT_EQ(ids_de((*etat)["folders"]), c.dossiers_ouverts) << c.nom;
    EXPECT_EQ(ids_de((*etat)["documents"]), c.documents_lisibles) << c.nom;
    EXPECT_EQ(banc.fichiers_sur_disque().size(), c.documents_lisibles.size()) << c.nom;
    EXPECT_EQ(banc.fichiers.chemins_servis().size(), c.documents_lisibles.size()) << c.nom;
    EXPECT_EQ(banc.fichiers.contexte().empty(), c.documents_lisibles.empty()) << c.nom;
    // One address is requested per readable document, so the closed ones are not even asked for.
    EXPECT_EQ(banc.transport->appels_a("/download").size(), c.documents_lisibles.size()) << c.nom;
    EXPECT_EQ(banc.fichiers.etat(), *etat) << c.nom;
  }
}

TEST(FichiersDeLEspace, droits_partiels_le_dossier_ferme_n_atteint_ni_le_disque_ni_le_contexte) {
  Banc banc;
  bibliotheque_de_trois_dossiers(banc);
  auto etat = banc.fichiers.lire(banc.client, espace_avec("partial", {"f1"}), true);
  ASSERT_TRUE(etat.ok());

  EXPECT_EQ((*etat)["usage"], Json({{"bytes", 1234}, {"quota", 5368709120LL}}));
  // The service's answer has no shares here, yet the state always offers the key, as an empty
  // array.
  EXPECT_EQ((*etat)["shares"], Json::array());
  // shared is worked out from the folder's level: f1 has none and opens through the role alone,
  // while f2 carries one.
  EXPECT_EQ(par_id((*etat)["folders"], "f1")["shared"], false);
  EXPECT_EQ(par_id((*etat)["folders"], "f2")["shared"], true);
  EXPECT_EQ(par_id((*etat)["folders"], "f2")["level"], "read");  // the service's keys kept

  // The cache path is workspace, folder, document id, then name. d4 has no folder of its own and
  // goes under partages.
  EXPECT_EQ(banc.fichiers_sur_disque(), (std::set<std::string>{"esp-1/fichiers/f1/d1/Devis A.pdf",
                                                                "esp-1/fichiers/f2/d2/Devis B.pdf",
                                                                "esp-1/fichiers/partages/d4/Charte.docx"}));
  for (const auto& d : (*etat)["documents"]) {
    EXPECT_TRUE(d["cached"].get<bool>()) << d;
    EXPECT_EQ(tests::lire_fichier(d["path"].get<std::string>()), banc.transport->contenus[d["id"].get<std::string>()])
        << d;
    EXPECT_FALSE(d.contains("unverified")) << d;
  }
  // Looks through every recorded path, so a request of any kind that named a closed document would
  // show, not just a download.
  for (const auto& appel : banc.transport->appels) {
    EXPECT_EQ(appel.find("d3"), std::string::npos) << appel;
    EXPECT_EQ(appel.find("d5"), std::string::npos) << appel;
  }

  // The served paths must follow the order of the listed documents, not the order in which a
  // directory listing returns them.
  std::vector<std::string> attendus;
  for (const auto& d : (*etat)["documents"]) attendus.push_back(d["path"].get<std::string>());
  EXPECT_EQ(banc.fichiers.chemins_servis(), attendus);

  const auto contexte = banc.fichiers.contexte();
  ASSERT_EQ(contexte.size(), 1u);
  EXPECT_EQ(contexte[0].role, kernel::Role::UTILISATEUR);
  EXPECT_TRUE(contexte[0].contexte);
  const std::string racine = (banc.tmp / "espaces" / "esp-1" / "fichiers").string();
  // The whole text is compared, quote included: one line per document with its path on disk, its
  // name and its folder's name, and « partagé » where there is no folder.
  EXPECT_EQ(contexte[0].texte,
            "Fichiers de l'espace de travail : ceux que votre rôle ouvre, à lire sur place quand ils servent la "
            "demande :\n" +
                kernel::donnee_citee("- " + racine + "/f1/d1/Devis A.pdf — fichier « Devis A.pdf », dossier « Chantier A »\n"
                                     "- " + racine + "/f2/d2/Devis B.pdf — fichier « Devis B.pdf », dossier « Chantier B »\n"
                                     "- " + racine + "/partages/d4/Charte.docx — fichier « Charte.docx », dossier « partagé »",
                                     "fichiers de l'espace"));
  EXPECT_EQ(contexte[0].texte.find("Salaires"), std::string::npos);
  EXPECT_EQ(contexte[0].texte.find("Direction"), std::string::npos);
}

TEST(FichiersDeLEspace, nom_sur_ne_laisse_passer_ni_separateur_ni_nom_vide) {
  const std::string trois_cents(300, 'a');
  // Refused characters in a row become one underscore: the four separators in the a, b case give
  // a_b. An underscore already there is not merged, hence a__b. Dots and spaces at the ends go
  // after the replacement, so ..\..\secret first becomes .._.._secret and then loses its two
  // leading dots.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Plan: R+1/B.pdf", "Plan_ R_1_B.pdf"},
      {"...", "document"},
      {" . ", "document"},
      {"", "document"},
      {trois_cents, std::string(120, 'a')},
      // A cut that lands on a space does not leave it at the end.
      {std::string(119, 'b') + " " + std::string(50, 'c'), std::string(119, 'b')},
      {"..\\..\\secret", "_.._secret"},
      {"a//\\\\b", "a_b"},
      {"a_:b", "a__b"},
      {" .rapport final. ", "rapport final"},
      {"Devis (v2), l'église - été.docx", "Devis (v2), l'église - été.docx"},
      {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // a combining accent joins its letter
      {"caf\xC3 ok", "caf_ ok"},                     // an invalid byte is a refused character
      {"日本語.pdf", "日本語.pdf"},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(spaces::nom_sur(nom), attendu) << nom;
}

// Folder ids, document ids and names all come from the service and all become parts of a path, so
// each must be cleaned before it reaches the disk.
TEST(FichiersDeLEspace, le_cache_porte_les_noms_surs_et_l_id_du_document) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f/1"}, {"name", "Plans"}}}}};
  banc.ajouter("d1", "f/1", "Plan: R+1/B.pdf", "plan");
  // The id becomes .._d2 and then _d2 once its leading dots are removed, which keeps the file
  // inside the folder f_1.
  banc.ajouter("../d2", "f/1", "....", "points");
  // The cut at 120 characters falls before the extension, so the cached file keeps only the
  // letters.
  banc.ajouter("d3", "f/1", std::string(300, 'x') + ".pdf", "long");
  banc.ajouter("d4", "f/1", "", "sans nom");
  // Two documents of the same name in one folder keep their own bytes.
  banc.ajouter("d5", "f/1", "Plan.pdf", "premier plan");
  banc.ajouter("d6", "f/1", "Plan.pdf", "second plan");
  auto etat = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_TRUE(etat.ok());
  // The two unusable names end differently: four dots become document, while an empty name is
  // replaced by the document's id, giving d4/d4.
  EXPECT_EQ(banc.fichiers_sur_disque(),
            (std::set<std::string>{"esp-1/fichiers/f_1/d1/Plan_ R_1_B.pdf", "esp-1/fichiers/f_1/_d2/document",
                                   "esp-1/fichiers/f_1/d3/" + std::string(120, 'x'), "esp-1/fichiers/f_1/d4/d4",
                                   "esp-1/fichiers/f_1/d5/Plan.pdf", "esp-1/fichiers/f_1/d6/Plan.pdf"}));
  EXPECT_EQ(tests::lire_fichier(par_id((*etat)["documents"], "d5")["path"].get<std::string>()), "premier plan");
  EXPECT_EQ(tests::lire_fichier(par_id((*etat)["documents"], "d6")["path"].get<std::string>()), "second plan");
}

// Each document fails, or passes, at a different step: address refused, empty or outside https,
// bytes unreachable, digest wrong, missing or in capitals. One failure must not prevent the others
// from being tried.
TEST(FichiersDeLEspace, un_telechargement_manque_ne_laisse_rien_et_reprend_a_la_synchronisation_suivante) {
  Banc banc;
  // Created before the listing so that the messages logged during the synchronisation are
  // captured.
  soutien::CaptureDuJournal journal;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}};
  banc.ajouter("bon", "f1", "bon.pdf", "octets");
  banc.ajouter("maj", "f1", "maj.pdf", "octets maj");
  // This reference points into the documents array. It is used before the next ajouter, whose
  // push_back may move the elements and leave it dangling.
  std::string& sha = banc.transport->bibliotheque["documents"].back()["sha256"].get_ref<std::string&>();
  // The digest in capitals must still match, so the comparison ignores case. The unsigned char
  // parameter matters because toupper is undefined for negative values.
  std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::toupper(c); });
  banc.ajouter("faux", "f1", "faux.pdf", "octets attendus");
  // Changed after ajouter computed the digest, so the library still announces the one for the
  // expected bytes.
  banc.transport->contenus["faux"] = "octets altérés";
  banc.ajouter("nu", "f1", "nu.pdf", "sans empreinte");
  banc.transport->bibliotheque["documents"].back().erase("sha256");
  banc.ajouter("refuse", "f1", "refuse.pdf", "x");
  banc.transport->adresses.emplace("refuse", refus("forbidden", "Votre rôle dans cet espace ne permet pas cette action."));
  banc.ajouter("vide", "f1", "vide.pdf", "x");
  banc.transport->adresses.emplace("vide", Json{{"url", ""}});
  banc.ajouter("http", "f1", "http.pdf", "x");
  banc.transport->adresses.emplace("http", Json{{"url", "http://fichiers.test/http"}});
  banc.ajouter("coupe", "f1", "coupe.pdf", "x");
  // The address is still given but has no bytes behind it, so the failure comes from the transfer
  // and not from the download route.
  banc.transport->contenus.erase("coupe");

  auto etat = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_TRUE(etat.ok());
  struct Attendu {
    std::string id;
    bool cached;
    bool unverified;
  };
  // Only nu is both kept and marked unverified: without a digest there is nothing to compare,
  // whereas a digest that differs gets the file rejected.
  for (const auto& a : std::vector<Attendu>{{"bon", true, false},
                                            {"maj", true, false},
                                            {"faux", false, false},
                                            {"nu", true, true},
                                            {"refuse", false, false},
                                            {"vide", false, false},
                                            {"http", false, false},
                                            {"coupe", false, false}}) {
    const Json d = par_id((*etat)["documents"], a.id);
    EXPECT_EQ(d["cached"], a.cached) << a.id;
    EXPECT_EQ(d.value("unverified", false), a.unverified) << a.id;
  }
  // The exact set also proves that the rejected file left neither its final name nor a .part
  // behind.
  EXPECT_EQ(banc.fichiers_sur_disque(), (std::set<std::string>{"esp-1/fichiers/f1/bon/bon.pdf",
                                                                "esp-1/fichiers/f1/maj/maj.pdf",
                                                                "esp-1/fichiers/f1/nu/nu.pdf"}));
  EXPECT_EQ(journal.combien_contiennent("document faux : empreinte différente, non gardé"), 1u);
  EXPECT_EQ(journal.combien_contiennent("document nu : sans empreinte, gardé sans vérification"), 1u);
  EXPECT_EQ(journal.combien_contiennent(
                "document refuse non téléchargé : Votre rôle dans cet espace ne permet pas cette action."),
            1u);
  EXPECT_EQ(journal.combien_contiennent("document http non téléchargé : "), 1u);
  EXPECT_EQ(journal.combien_contiennent("document coupe non téléchargé : " +
                                        std::string(identity::services::INJOIGNABLE)),
            1u);
  // The address outside https was never fetched.
  for (const auto& t : banc.transport->telechargements) EXPECT_EQ(t.rfind("http:", 0), std::string::npos) << t;

  // The next synchronisation tries again what is missing, and only that.
  banc.transport->contenus["faux"] = "octets attendus";
  // Cleared so that the list checked at the end holds the second synchronisation's transfers
  // alone.
  banc.transport->telechargements.clear();
  etat = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(par_id((*etat)["documents"], "faux")["cached"], true);
  EXPECT_EQ(tests::lire_fichier(par_id((*etat)["documents"], "faux")["path"].get<std::string>()), "octets attendus");
  // bon, maj and nu are already on disk and are not fetched again, even nu without its digest.
  // refuse, vide and http still get no usable address, so they do not reach the transfer; coupe
  // does and fails again.
  EXPECT_EQ(banc.transport->telechargements,
            (std::vector<std::string>{"https://fichiers.test/faux", "https://fichiers.test/coupe"}));
}

TEST(FichiersDeLEspace, sans_synchronisation_rien_ne_se_telecharge_et_cached_dit_le_disque) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}};
  banc.ajouter("d1", "f1", "a.pdf", "a");
  banc.ajouter("d2", "f1", "b.pdf", "b");
  // Gives the cached flags in list order, to compare the state of several documents at once.
  const auto cached = [](const Json& etat) {
    std::vector<bool> v;
    for (const auto& d : etat["documents"]) v.push_back(d["cached"].get<bool>());
    return v;
  };

  auto etat = banc.fichiers.lire(banc.client, espace_avec("full"), false);
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(cached(*etat), (std::vector<bool>{false, false}));
  // Without synchronisation even the address is not asked for; only the list itself is read.
  EXPECT_TRUE(banc.transport->appels_a("/download").empty());
  EXPECT_TRUE(banc.fichiers.chemins_servis().empty());
  EXPECT_TRUE(banc.fichiers.contexte().empty());

  ASSERT_TRUE(banc.fichiers.lire(banc.client, espace_avec("full"), true).ok());
  banc.transport->telechargements.clear();
  // Only the description is added, with no bytes behind it, as the listing that follows must not
  // try to fetch them.
  banc.transport->bibliotheque["documents"].push_back(document("d3", "f1", "c.pdf", "c"));
  etat = banc.fichiers.lire(banc.client, espace_avec("full"), false);
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(cached(*etat), (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(banc.transport->telechargements.empty());
  // Three documents are listed but only the two present on disk are served: a path is given out
  // only when there is a file to read.
  EXPECT_EQ(banc.fichiers.chemins_servis().size(), 2u);
}

TEST(FichiersDeLEspace, arreter_met_fin_a_la_synchronisation_entre_deux_documents) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}};
  for (const char* id : {"d1", "d2", "d3"}) banc.ajouter(id, "f1", std::string(id) + ".pdf", id);
  int questions = 0;
  // The stop callback says yes as soon as one transfer is recorded. It is asked before d1, where
  // nothing is fetched yet, and before d2, where it stops the rest.
  auto etat = banc.fichiers.lire(banc.client, espace_avec("full"), true, [&] {
    ++questions;
    return !banc.transport->telechargements.empty();
  });
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(banc.transport->telechargements, std::vector<std::string>{"https://fichiers.test/d1"});
  EXPECT_EQ(questions, 2);  // asked once more, not at every later document
  // Stopping cuts the downloads short but not the list: the documents that were not fetched are
  // still shown, with cached at false.
  EXPECT_EQ(ids_de((*etat)["documents"]), (std::vector<std::string>{"d1", "d2", "d3"}));
  EXPECT_EQ(par_id((*etat)["documents"], "d1")["cached"], true);
  EXPECT_EQ(par_id((*etat)["documents"], "d3")["cached"], false);
}

TEST(FichiersDeLEspace, oublier_ne_sert_plus_rien_jusqu_a_la_liste_suivante) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}, {"usage", {{"bytes", 1}}}};
  banc.ajouter("d1", "f1", "a.pdf", "a");
  // The state before a first listing has no usage key, unlike the one after a listing, and oublier
  // has to bring back exactly this form.
  const Json vide = {{"folders", Json::array()}, {"documents", Json::array()}, {"shares", Json::array()}};
  EXPECT_EQ(banc.fichiers.etat(), vide);

  ASSERT_TRUE(banc.fichiers.lire(banc.client, espace_avec("full"), true).ok());
  ASSERT_EQ(banc.fichiers.chemins_servis().size(), 1u);
  banc.fichiers.oublier();
  EXPECT_EQ(banc.fichiers.etat(), vide);
  EXPECT_TRUE(banc.fichiers.chemins_servis().empty());
  EXPECT_TRUE(banc.fichiers.contexte().empty());
  EXPECT_EQ(banc.fichiers_sur_disque().size(), 1u);  // the cache itself stays

  // Listing again without synchronisation is enough to serve the file, because oublier left it on
  // disk.
  ASSERT_TRUE(banc.fichiers.lire(banc.client, espace_avec("full"), false).ok());
  EXPECT_EQ(banc.fichiers.chemins_servis().size(), 1u);
  EXPECT_EQ(banc.fichiers.contexte().size(), 1u);
}

TEST(FichiersDeLEspace, une_liste_refusee_rend_l_erreur_du_service_et_garde_l_etat_precedent) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}};
  banc.ajouter("d1", "f1", "a.pdf", "a");
  auto premier = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_TRUE(premier.ok());

  // The files are already cached and listed, so this refusal shows whether a failed listing
  // damages what is being served.
  banc.transport->refus_de_la_liste = refus("forbidden", "Votre rôle dans cet espace ne permet pas cette action.");
  auto echec = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.erreur().code, "forbidden");
  EXPECT_EQ(echec.erreur().message, "Votre rôle dans cet espace ne permet pas cette action.");
  // The state is replaced only once a list has been obtained: after the refusal, the previous list
  // and its paths are still in use.
  EXPECT_EQ(banc.fichiers.etat(), *premier);
  EXPECT_EQ(banc.fichiers.chemins_servis().size(), 1u);

  // An answer that is not a library lists nothing rather than failing.
  banc.transport->refus_de_la_liste.reset();
  banc.transport->bibliotheque = Json::array({1, 2});
  auto etrange = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  ASSERT_TRUE(etrange.ok());
  // Unlike a refusal, this answer does replace the state. The usage key is present but empty,
  // which tells it apart from the state before any listing.
  EXPECT_EQ(*etrange, Json({{"usage", Json::object()},
                            {"folders", Json::array()},
                            {"documents", Json::array()},
                            {"shares", Json::array()}}));
}

TEST(FichiersDeLEspace, les_lecteurs_voient_la_liste_precedente_entiere_pendant_une_synchronisation) {
  Banc banc;
  banc.transport->bibliotheque = {{"folders", {{{"id", "f1"}, {"name", "Plans"}}}}};
  banc.ajouter("d1", "f1", "a.pdf", "a");
  // This first list has d1 with cached at false and no d2. The synchronisation below will change
  // both, so a reader seeing either change too early would be noticed.
  ASSERT_TRUE(banc.fichiers.lire(banc.client, espace_avec("full"), false).ok());
  const Json avant = banc.fichiers.etat();
  banc.ajouter("d2", "f1", "b.pdf", "b");

  // Read from another thread while the download runs: a lock held across
  // the download would leave the reader waiting.
  std::vector<Json> vus;
  // The future returned by std::async waits for its task when destroyed. Letting a blocked one end
  // inside the callback would hold up the listing it is waiting for, so it is moved here.
  std::vector<std::future<Json>> en_attente;  // a reader still blocked, ended after the listing
  // Called from octets, hence in the middle of lire, once for d1 and once for d2.
  banc.transport->pendant_un_telechargement = [&] {
    // The async policy forces a real second thread. A deferred task would run only when its result
    // is asked for and would prove nothing about a lock.
    auto lecture = std::async(std::launch::async, [&] { return banc.fichiers.etat(); });
    if (lecture.wait_for(tests::DELAI_DE_BLOCAGE) != std::future_status::ready) {
      ADD_FAILURE() << "la lecture attend la fin de la synchronisation";
      en_attente.push_back(std::move(lecture));
      return;
    }
    vus.push_back(lecture.get());
  };
  auto apres = banc.fichiers.lire(banc.client, espace_avec("full"), true);
  // The listing has returned by now, so any reader kept here can finish and the wait done by the
  // destructors ends.
  en_attente.clear();
  ASSERT_TRUE(apres.ok());
  ASSERT_EQ(vus.size(), 2u);
  // At the second download d1 is already fetched, yet its cached flag must still read false: the
  // new state is published in one piece at the end, not document by document.
  for (const auto& vu : vus) EXPECT_EQ(vu, avant);
  EXPECT_EQ(banc.fichiers.etat(), *apres);
  EXPECT_EQ(ids_de((*apres)["documents"]), (std::vector<std::string>{"d1", "d2"}));
}

// The seven paths cover the outcomes of an upload: not a regular file, absent, sent, refused by
// the service, failed in transfer and accepted without an address. Each refusal concerns its own
// file and the next ones still go through.
TEST(FichiersDeLEspace, deposer_envoie_les_fichiers_et_refuse_un_par_un_le_reste) {
  Banc banc;
  const fs::path local = banc.tmp / "local";
  tests::ecrire_fichier(local / "Devis.PDF", "%PDF devis");
  tests::ecrire_fichier(local / "notes.xyz", "notes");
  tests::ecrire_fichier(local / "plein.docx", "trop");
  tests::ecrire_fichier(local / "coupe.png", "image");
  tests::ecrire_fichier(local / "doublon.txt", "déjà là");
  fs::create_directories(local / "photos");
  banc.transport->refus_de_depot.emplace("plein.docx",
                                         refus("unavailable", "Espace plein : le quota de 5 Go de l'espace est atteint."));
  // The service accepts this document and gives an address; only the transfer of its bytes fails.
  banc.transport->envois_en_echec.insert("coupe.png");
  banc.transport->sans_adresse_de_depot.insert("doublon.txt");

  const auto refus_rendus = spaces::FichiersDeLEspace::deposer(
      banc.client, espace_avec("full"), "f1",
      {local / "photos", local / "Devis.PDF", local / "absent.txt", local / "notes.xyz", local / "plein.docx",
       local / "coupe.png", local / "doublon.txt"});
  // Refusals follow the order of the given paths, each starting with the file's name. doublon.txt
  // is not among them: an answer without an upload address counts as a success with nothing to
  // send.
  EXPECT_EQ(refus_rendus, (std::vector<std::string>{
                              "photos : pas un fichier",
                              "absent.txt : pas un fichier",
                              "plein.docx : Espace plein : le quota de 5 Go de l'espace est atteint.",
                              "coupe.png : " + std::string(identity::services::INJOIGNABLE),
                          }));

  // Seven paths but five requests: the directory and the absent file are refused locally, before
  // the service is called.
  ASSERT_EQ(banc.transport->corps_de_depot.size(), 5u);
  // The type comes from the extension whatever its case, so .PDF gives application/pdf, while the
  // name is sent unchanged. The size is that of the ten bytes written above.
  EXPECT_EQ(banc.transport->corps_de_depot[0], Json({{"folder_id", "f1"},
                                                     {"name", "Devis.PDF"},
                                                     {"size", 10},
                                                     {"sha256", commun::sha256_hex("%PDF devis")},
                                                     {"mime", "application/pdf"}}));
  // An extension without a known type falls back to the generic binary type instead of being
  // refused.
  EXPECT_EQ(banc.transport->corps_de_depot[1]["mime"], "application/octet-stream");
  // The size is counted in bytes: these seven characters take ten, since each accented letter
  // needs two in UTF-8.
  EXPECT_EQ(banc.transport->corps_de_depot[4]["size"], std::string("déjà là").size());
  ASSERT_EQ(banc.transport->envois.size(), 2u);
  EXPECT_EQ(banc.transport->envois[0].adresse, "https://fichiers.test/depot/Devis.PDF");
  EXPECT_EQ(banc.transport->envois[0].octets, "%PDF devis");
  EXPECT_EQ(banc.transport->envois[0].type, "application/pdf");
  EXPECT_EQ(banc.transport->envois[1].octets, "notes");
  // Completed: the two sent, not the one that failed nor the one without an address.
  EXPECT_EQ(banc.transport->appels_a("/complete"),
            (std::vector<std::string>{"POST " + BIBLIOTHEQUE + "/documents/n1/complete",
                                      "POST " + BIBLIOTHEQUE + "/documents/n2/complete"}));

  // No folder: the library's root.
  EXPECT_TRUE(spaces::FichiersDeLEspace::deposer(banc.client, espace_avec("full"), "", {local / "notes.xyz"}).empty());
  // An empty folder id must be sent as null and not as an empty string.
  EXPECT_TRUE(banc.transport->corps_de_depot.back()["folder_id"].is_null());
}

}  // namespace
}  // namespace orvalin
