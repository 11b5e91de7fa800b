#include "spaces/adapters/fichiers_de_l_espace.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace orvalin::spaces::adapters {

namespace fs = std::filesystem;
using commun::Json;

namespace {

constexpr std::size_t LONGUEUR_MAX = 120;
constexpr std::string_view PARTAGES = "partages";
constexpr std::string_view PROVENANCE = "fichiers de l'espace";
constexpr std::string_view DOSSIER_PARTAGE = "partagé";
constexpr std::string_view EN_TETE =
    "Fichiers de l'espace de travail : ceux que votre rôle ouvre, à lire sur place quand ils servent la demande :";

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.spaces.fichiers"); }

// Two syncs of the same library (the files screen and a run's start) would
// otherwise write the same ".part" file at once; the second finds the
// document cached once the first is done.
std::mutex& verrou_des_telechargements() {
  static std::mutex verrou;
  return verrou;
}

// An id as the service may give it: a text, or a whole number.
std::optional<std::string> id_de(const Json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  return std::nullopt;
}

std::string texte_de(const Json& objet, const char* cle) {
  auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The object under `cle`, or an empty one.
Json objet_de(const Json& objet, const char* cle) {
  if (!objet.is_object()) return Json::object();
  auto it = objet.find(cle);
  return it != objet.end() && it->is_object() ? *it : Json::object();
}

bool est_un_niveau(const Json& objet) {
  const std::string niveau = texte_de(objet, "level");
  return std::find(NIVEAUX.begin(), NIVEAUX.end(), niveau) != NIVEAUX.end();
}

std::vector<Json> objets_de(const Json& bibliotheque, const char* cle) {
  std::vector<Json> objets;
  if (!bibliotheque.is_object()) return objets;
  auto it = bibliotheque.find(cle);
  if (it == bibliotheque.end() || !it->is_array()) return objets;
  for (const auto& o : *it)
    if (o.is_object()) objets.push_back(o);
  return objets;
}

// The digest the service gives, in lower case; nothing when it gives none.
std::optional<std::string> empreinte_attendue(const Json& document) {
  std::string sha = texte_de(document, "sha256");
  if (sha.empty()) return std::nullopt;
  std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::tolower(c); });
  return sha;
}

fs::path chemin_en_cache(const fs::path& racine, const std::string& espace, const Json& document,
                         const std::string& id) {
  const auto dossier = id_de(document, "folder_id");
  const std::string nom = texte_de(document, "name");
  return racine / nom_sur(espace) / "fichiers" / (dossier ? nom_sur(*dossier) : std::string(PARTAGES)) /
         nom_sur(id) / nom_sur(nom.empty() ? id : nom);
}

bool est_un_fichier(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(chemin, ec);
}

void retirer(const fs::path& chemin) {
  std::error_code ec;
  fs::remove(chemin, ec);
}

// Downloads one document into its cache file, through a ".part" file renamed
// over it once its digest agrees. A failure is logged and leaves no file.
void telecharger(identity::ClientEspaces& client, const std::string& espace, const std::string& id,
                 const Json& document, const fs::path& cible) {
  std::lock_guard garde(verrou_des_telechargements());
  if (est_un_fichier(cible)) return;
  auto adresse = client.appeler("telecharger_document", std::nullopt, {{"space_id", espace}, {"document_id", id}});
  if (!adresse.ok()) {
    journal()->warn("document {} non téléchargé : {}", id, adresse.erreur().message);
    return;
  }
  const std::string url = adresse->is_object() ? texte_de(*adresse, "url") : std::string();
  if (url.empty()) return;

  std::error_code ec;
  fs::create_directories(cible.parent_path(), ec);
  if (ec) {
    journal()->warn("document {} non téléchargé : {}", id, ec.message());
    return;
  }
  fs::path partiel = cible;
  partiel += ".part";
  auto transfert = client.telecharger(url, partiel);
  if (!transfert.ok()) {
    retirer(partiel);
    journal()->warn("document {} non téléchargé : {}", id, transfert.erreur().message);
    return;
  }
  const auto attendue = empreinte_attendue(document);
  if (attendue && *attendue != transfert->sha256) {
    retirer(partiel);
    journal()->warn("document {} : empreinte différente, non gardé", id);
    return;
  }
  fs::rename(partiel, cible, ec);
  if (ec) {
    retirer(partiel);
    journal()->warn("document {} non téléchargé : {}", id, ec.message());
    return;
  }
  if (!attendue) journal()->warn("document {} : sans empreinte, gardé sans vérification", id);
}

// The media type a file name suggests.
std::string type_du_nom(const fs::path& nom) {
  static const std::pair<std::string_view, std::string_view> TYPES[] = {
      {".pdf", "application/pdf"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".odp", "application/vnd.oasis.opendocument.presentation"},
      {".rtf", "application/rtf"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".csv", "text/csv"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".json", "application/json"},
      {".xml", "application/xml"},
      {".zip", "application/zip"},
      {".eml", "message/rfc822"},
      {".msg", "application/vnd.ms-outlook"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".svg", "image/svg+xml"},
      {".heic", "image/heic"},
      {".dwg", "image/vnd.dwg"},
      {".dxf", "image/vnd.dxf"},
  };
  std::string extension = nom.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [ext, type] : TYPES)
    if (ext == extension) return std::string(type);
  return "application/octet-stream";
}

Json etat_vide() {
  Json etat = Json::object();
  etat["folders"] = Json::array();
  etat["documents"] = Json::array();
  etat["shares"] = Json::array();
  return etat;
}

}  // namespace

std::string nom_sur(std::string_view nom) {
  // Composed first, so that an accent typed as a combining mark stays with its letter.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(nom.data(), static_cast<int32_t>(nom.size())));
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
  if (U_SUCCESS(statut)) {
    icu::UnicodeString compose = nfc->normalize(u, statut);
    if (U_SUCCESS(statut)) u = std::move(compose);
  }
  const auto admis = [](UChar32 c) {
    return u_isalnum(c) || c == '_' || c == ' ' || c == '.' || c == ',' || c == '(' || c == ')' || c == '\'' ||
           c == '-';
  };
  std::vector<UChar32> points;
  bool dans_un_refus = false;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (admis(c))
      points.push_back(c);
    else if (!dans_un_refus)
      points.push_back('_');
    dans_un_refus = !admis(c);
  }
  const auto a_rogner = [](UChar32 c) { return c == ' ' || c == '.'; };
  const auto rogner = [&] {
    while (!points.empty() && a_rogner(points.back())) points.pop_back();
    auto debut = std::find_if_not(points.begin(), points.end(), a_rogner);
    points.erase(points.begin(), debut);
  };
  rogner();
  if (points.empty()) return "document";
  // A name cut on a space or a dot would end with it, which Windows drops.
  if (points.size() > LONGUEUR_MAX) {
    points.resize(LONGUEUR_MAX);
    rogner();
  }
  icu::UnicodeString sortie;
  for (UChar32 c : points) sortie.append(c);
  std::string texte;
  sortie.toUTF8String(texte);
  return texte;
}

FichiersDeLEspace::FichiersDeLEspace(fs::path cache) : cache_(std::move(cache)), etat_(etat_vide()) {}

void FichiersDeLEspace::oublier() {
  std::lock_guard garde(verrou_);
  etat_ = etat_vide();
  espace_.clear();
}

identity::ResultatService<Json> FichiersDeLEspace::lire(identity::ClientEspaces& client,
                                                        const identity::EspaceActif& espace, bool synchroniser,
                                                        const std::function<bool()>& arreter) {
  auto bibliotheque = client.appeler("bibliotheque", std::nullopt, {{"space_id", espace.id}});
  if (!bibliotheque.ok()) return std::move(bibliotheque).erreur();
  const std::vector<Json> dossiers = objets_de(*bibliotheque, "folders");
  const std::vector<Json> documents = objets_de(*bibliotheque, "documents");

  std::vector<std::string> partages;
  for (const auto& d : dossiers)
    if (auto id = id_de(d, "id"); id && est_un_niveau(d)) partages.push_back(*id);

  Json etat = etat_vide();
  std::set<std::string, std::less<>> ouverts;
  for (const auto& d : dossiers) {
    const auto id = id_de(d, "id");
    if (!id || !espace.droits.dossier_lisible(*id, partages)) continue;
    ouverts.insert(*id);
    Json servi = d;
    servi["shared"] = std::find(partages.begin(), partages.end(), *id) != partages.end();
    etat["folders"].push_back(std::move(servi));
  }

  bool arrete = false;
  for (const auto& document : documents) {
    const auto id = id_de(document, "id");
    if (!id) continue;
    const auto dossier = id_de(document, "folder_id");
    const bool lisible = (dossier && ouverts.count(*dossier) > 0) || est_un_niveau(document);
    if (!lisible) continue;
    const fs::path cible = chemin_en_cache(cache_, espace.id, document, *id);
    if (synchroniser && !arrete && !est_un_fichier(cible)) {
      arrete = arreter && arreter();
      if (!arrete) telecharger(client, espace.id, *id, document, cible);
    }
    Json servi = document;
    servi["path"] = cible.string();
    servi["cached"] = est_un_fichier(cible);
    if (!empreinte_attendue(document)) servi["unverified"] = true;
    etat["documents"].push_back(std::move(servi));
  }
  etat["usage"] = objet_de(*bibliotheque, "usage");

  std::lock_guard garde(verrou_);
  etat_ = etat;
  espace_ = espace.id;
  return etat;
}

Json FichiersDeLEspace::etat() const {
  std::lock_guard garde(verrou_);
  return etat_;
}

std::vector<std::string> FichiersDeLEspace::chemins_servis() const {
  const Json servi = etat();
  std::vector<std::string> chemins;
  for (const auto& document : servi["documents"]) {
    const std::string chemin = texte_de(document, "path");
    if (!chemin.empty() && est_un_fichier(chemin)) chemins.push_back(chemin);
  }
  return chemins;
}

std::vector<kernel::Message> FichiersDeLEspace::contexte() const {
  const Json etat = this->etat();
  std::map<std::string, std::string, std::less<>> noms_des_dossiers;
  for (const auto& d : etat["folders"]) {
    const auto id = id_de(d, "id");
    if (!id) continue;
    const std::string nom = texte_de(d, "name");
    noms_des_dossiers[*id] = nom.empty() ? *id : nom;
  }
  std::vector<std::string> lignes;
  for (const auto& document : etat["documents"]) {
    const std::string chemin = texte_de(document, "path");
    if (chemin.empty() || !est_un_fichier(chemin)) continue;
    const auto dossier = id_de(document, "folder_id");
    auto ouvert = dossier ? noms_des_dossiers.find(*dossier) : noms_des_dossiers.end();
    std::string nom = texte_de(document, "name");
    if (nom.empty()) nom = id_de(document, "id").value_or(std::string());
    lignes.push_back("- " + chemin + " — fichier « " + nom + " », dossier « " +
                     (ouvert != noms_des_dossiers.end() ? ouvert->second : std::string(DOSSIER_PARTAGE)) + " »");
  }
  if (lignes.empty()) return {};
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  message.texte = std::string(EN_TETE) + "\n" + kernel::donnee_citee(commun::joindre(lignes, "\n"), PROVENANCE);
  return {std::move(message)};
}

std::vector<std::string> FichiersDeLEspace::deposer(identity::ClientEspaces& client,
                                                    const identity::EspaceActif& espace, const std::string& dossier,
                                                    const std::vector<fs::path>& chemins) {
  std::vector<std::string> refus;
  for (const auto& chemin : chemins) {
    const std::string nom = chemin.filename().string();
    if (!est_un_fichier(chemin)) {
      refus.push_back(nom + " : pas un fichier");
      continue;
    }
    const auto empreinte = commun::sha256_du_fichier(chemin);
    if (!empreinte) {
      refus.push_back(nom + " : fichier illisible");
      continue;
    }
    const std::string type = type_du_nom(chemin.filename());
    Json corps = Json::object();
    corps["folder_id"] = dossier.empty() ? Json(nullptr) : Json(dossier);
    corps["name"] = nom;
    corps["size"] = empreinte->taille;
    corps["sha256"] = empreinte->sha256;
    corps["mime"] = type;
    auto reponse = client.appeler("deposer_document", corps, {{"space_id", espace.id}});
    if (!reponse.ok()) {
      refus.push_back(nom + " : " + reponse.erreur().message);
      continue;
    }
    const std::string url = texte_de(objet_de(*reponse, "upload"), "url");
    if (url.empty()) continue;
    const auto id = id_de(objet_de(*reponse, "document"), "id");
    if (!id) {
      refus.push_back(nom + " : " + std::string(identity::services::REFUS_PAR_DEFAUT));
      continue;
    }
    auto envoi = client.deposer(url, chemin, type);
    if (!envoi.ok()) {
      refus.push_back(nom + " : " + envoi.erreur().message);
      continue;
    }
    auto fin = client.appeler("terminer_depot", Json::object(), {{"space_id", espace.id}, {"document_id", *id}});
    if (!fin.ok()) refus.push_back(nom + " : " + fin.erreur().message);
  }
  return refus;
}

}  // namespace orvalin::spaces::adapters
