/*
 * Keeps a local copy of a team library, cut down to what the member may read, and sends local
 * files up to that library. A listing is fetched, filtered by folder rights and share levels,
 * completed by downloads on request, then swapped in as the served state. The path list and the
 * start message both work from a copy of that state and look at the disk again. One mutex per
 * object guards the served state and is not held during network or disk work; a second, shared by
 * the whole process, makes downloads take turns. Uploads leave the served state alone, so a new
 * document shows up only after another listing.
 */
#include "spaces/adapters/fichiers_de_l_espace.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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

std::shared_ptr<spdlog::logger> journal_des_fichiers() { return commun::journal("orvalin.spaces.fichiers"); }

// Two synchronisations of one library at once would write the same ".part"
// file; downloads take turns, and the second finds the document cached.
std::mutex& verrou_des_telechargements() {
  static std::mutex verrou;
  return verrou;
}

// An id as the service may give it: a text, or a whole number.
std::optional<std::string> id_de(const Json& objet, const char* cle) {
  // An empty text counts as no id, and so does a number with a fraction. The number 42 becomes
  // "42", so a folder listed as 42 and a document pointing to "42" still meet.
  auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  return std::nullopt;
}

// A missing field and a field of another type both come back as an empty text, which callers treat
// as "not given".
std::string texte_du_champ(const Json& objet, const char* cle) {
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
  const std::string niveau = texte_du_champ(objet, "level");
  return std::find(NIVEAUX.begin(), NIVEAUX.end(), niveau) != NIVEAUX.end();
}

// The items of the array under `cle` (the objects among them are the ones used).
Json* liste_de(Json& bibliotheque, const char* cle) {
  // Returns a pointer into the library itself, not a copy, because lire moves the items out of it.
  // Null stands for a missing or malformed list and is skipped by the caller.
  if (!bibliotheque.is_object()) return nullptr;
  auto it = bibliotheque.find(cle);
  return it != bibliotheque.end() && it->is_array() ? &*it : nullptr;
}

// The digest the service gives, in lower case; nothing when it gives none.
std::optional<std::string> empreinte_attendue(const Json& document) {
  // The digest is later compared as plain text, so a difference in letter case alone would reject
  // a good download.
  std::string sha = texte_du_champ(document, "sha256");
  if (sha.empty()) return std::nullopt;
  std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::tolower(c); });
  return sha;
}

bool est_un_fichier(const fs::path& chemin) {
  // The error_code form makes a missing or unreachable path a plain "no" instead of an exception.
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
  // The test has to come after the lock: a thread that waited its turn must see the file the
  // previous one has just put in place.
  if (est_un_fichier(cible)) return;
  auto adresse = client.appeler("telecharger_document", std::nullopt, {{"space_id", espace}, {"document_id", id}});
  if (!adresse.ok()) {
    journal_des_fichiers()->warn("document {} non téléchargé : {}", id, adresse.erreur().message);
    return;
  }
  const std::string url = adresse->is_object() ? texte_du_champ(*adresse, "url") : std::string();
  if (url.empty()) return;

  std::error_code ec;
  fs::create_directories(cible.parent_path(), ec);
  if (ec) {
    journal_des_fichiers()->warn("document {} non téléchargé : {}", id, ec.message());
    return;
  }
  // The suffix is appended to the whole name ("Plan.pdf" gives "Plan.pdf.part"), so the partial
  // file sits in the same folder as its target and the rename stays within one file system.
  fs::path partiel = cible;
  partiel += ".part";
  auto transfert = client.telecharger(url, partiel);
  if (!transfert.ok()) {
    retirer(partiel);
    journal_des_fichiers()->warn("document {} non téléchargé : {}", id, transfert.erreur().message);
    return;
  }
  // The check comes before the rename because afterwards the mere presence of the target marks the
  // document as cached; its content is not checked again. Without a digest from the service the
  // file is kept, and a warning says so.
  const auto attendue = empreinte_attendue(document);
  if (attendue && *attendue != transfert->sha256) {
    retirer(partiel);
    journal_des_fichiers()->warn("document {} : empreinte différente, non gardé", id);
    return;
  }
  fs::rename(partiel, cible, ec);
  if (ec) {
    retirer(partiel);
    journal_des_fichiers()->warn("document {} non téléchargé : {}", id, ec.message());
    return;
  }
  if (!attendue) journal_des_fichiers()->warn("document {} : sans empreinte, gardé sans vérification", id);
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
  // Only the last suffix counts, in lower case: "PLAN.PDF" is looked up as ".pdf", while
  // "a.tar.gz" is looked up as ".gz", which the table lacks, and gets the generic binary type.
  std::string extension = nom.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [ext, type] : TYPES)
    if (ext == extension) return std::string(type);
  return "application/octet-stream";
}

// The three arrays must exist from the start: readers index "folders" and "documents" on a
// constant object, where a missing key is not allowed.
Json etat_vide() {
  Json etat = Json::object();
  etat["folders"] = Json::array();
  etat["documents"] = Json::array();
  etat["shares"] = Json::array();
  return etat;
}

}  // namespace

namespace {

bool admis(UChar32 c) {
  // Letters and digits of any script pass. Path separators, colons and control characters do not,
  // so a cleaned name stays a single path component.
  return u_isalnum(c) || c == '_' || c == ' ' || c == '.' || c == ',' || c == '(' || c == ')' || c == '\'' || c == '-';
}
bool a_rogner(UChar32 c) { return c == ' ' || c == '.'; }
// Going through unsigned char keeps a byte from turning into a negative code point. The two
// overloads let finir work on plain bytes and on code points alike.
UChar32 point(char c) { return static_cast<unsigned char>(c); }
UChar32 point(char32_t c) { return static_cast<UChar32>(c); }

// Spaces and dots stripped from both ends, then "document" for nothing, and
// the first 120 characters (stripped again: a name cut on a space or a dot
// would end with it, which Windows drops).
template <typename Points>
void finir(Points& points) {
  const auto rogner = [&] {
    while (!points.empty() && a_rogner(point(points.back()))) points.pop_back();
    auto debut = std::find_if_not(points.begin(), points.end(), [](auto c) { return a_rogner(point(c)); });
    points.erase(points.begin(), debut);
  };
  // Trimming first means that leading and trailing spaces or dots do not use up the length limit.
  // For a 130-character name whose 120th character is a space, the cut leaves 120 and the second
  // trim 119. The result may be empty; callers then substitute "document".
  rogner();
  if (points.size() > LONGUEUR_MAX) {
    points.resize(LONGUEUR_MAX);
    rogner();
  }
}

}  // namespace

// Turns any text into one usable file name. For "../x" the slash becomes "_", giving ".._x", and
// trimming the leading dots leaves "_x": a name made of dots cannot climb out of its folder.
std::string nom_sur(std::string_view nom) {
  // Most names are plain ASCII: one pass over the bytes, every one a character.
  if (std::all_of(nom.begin(), nom.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string sortie;
    sortie.reserve(nom.size());
    // Remembers whether the previous character was refused, so that "a<>b" gives "a_b". An
    // underscore already in the name is an admitted character and does not merge: "a_/b" gives
    // "a__b".
    bool dans_un_refus = false;
    for (char c : nom) {
      const bool ok = admis(static_cast<unsigned char>(c));
      if (ok)
        sortie += c;
      else if (!dans_un_refus)
        sortie += '_';
      dans_un_refus = !ok;
    }
    finir(sortie);
    return sortie.empty() ? "document" : sortie;
  }
  // Composed first, so that an accent typed as a combining mark stays with its letter.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(nom.data(), static_cast<int32_t>(nom.size())));
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
  // Uncomposed, "e" followed by a combining acute accent would come out as "e_", since the mark
  // alone is not admitted. If ICU reports an error, the text goes on as it was.
  if (U_SUCCESS(statut) && !nfc->isNormalized(u, statut) && U_SUCCESS(statut)) {
    icu::UnicodeString compose = nfc->normalize(u, statut);
    if (U_SUCCESS(statut)) u = std::move(compose);
  }
  std::u32string points;
  bool dans_un_refus = false;
  // Steps by code point, so a character stored as two UTF-16 units is judged once and as a whole.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (admis(c))
      points.push_back(static_cast<char32_t>(c));
    else if (!dans_un_refus)
      points.push_back(U'_');
    dans_un_refus = !admis(c);
  }
  finir(points);
  if (points.empty()) return "document";
  // U8_APPEND_UNSAFE does not check the room left, so the buffer is sized for the longest encoding
  // of each character and shrunk to the bytes written.
  std::string texte(points.size() * U8_MAX_LENGTH, '\0');
  std::size_t n = 0;
  for (char32_t c : points) U8_APPEND_UNSAFE(texte.data(), n, static_cast<UChar32>(c));
  texte.resize(n);
  return texte;
}

FichiersDeLEspace::FichiersDeLEspace(fs::path cache) : cache_(std::move(cache)), etat_(etat_vide()) {}

// Empties the served state only; files already in the cache stay on disk and are found again by a
// later listing.
void FichiersDeLEspace::oublier() {
  std::lock_guard garde(verrou_);
  etat_ = etat_vide();
  espace_.clear();
}

// Folders are settled before documents, because a document's access may depend on its folder. If
// the listing call fails, the former state stays served.
identity::ResultatService<Json> FichiersDeLEspace::lire(identity::ClientEspaces& client,
                                                        const identity::EspaceActif& espace, bool synchroniser,
                                                        const std::function<bool()>& arreter) {
  auto bibliotheque = client.appeler("bibliotheque", std::nullopt, {{"space_id", espace.id}});
  if (!bibliotheque.ok()) return std::move(bibliotheque).erreur();
  // The answer is ours: its items move into the served state.
  Json* dossiers = liste_de(*bibliotheque, "folders");
  Json* documents = liste_de(*bibliotheque, "documents");

  // The full list of folders with a share level must be ready before the loop below, since each
  // rights check receives all of it.
  std::vector<std::string> partages;
  if (dossiers)
    for (const auto& d : *dossiers)
      if (auto id = d.is_object() ? id_de(d, "id") : std::nullopt; id && est_un_niveau(d)) partages.push_back(*id);

  Json etat = etat_vide();
  std::set<std::string, std::less<>> ouverts;
  if (dossiers)
    for (auto& d : *dossiers) {
      const auto id = d.is_object() ? id_de(d, "id") : std::nullopt;
      if (!id || !espace.droits.dossier_lisible(*id, partages)) continue;
      ouverts.insert(*id);
      d["shared"] = std::find(partages.begin(), partages.end(), *id) != partages.end();
      etat["folders"].push_back(std::move(d));
    }

  // Layout below the cache: space, "fichiers", folder, document id, file name. Document 42 named
  // "Plan.pdf" in folder 7 of space "s1" lands in s1/fichiers/7/42/Plan.pdf. Each part given by
  // the service goes through nom_sur.
  const fs::path racine = cache_ / nom_sur(espace.id) / "fichiers";
  // By folder id ("" for none): its cache folder, and whether it exists. A
  // folder not there yet holds no document: no need to look for each.
  struct DossierEnCache {
    fs::path chemin;
    bool existe;
  };
  std::map<std::string, DossierEnCache, std::less<>> dossiers_en_cache;
  bool arrete = false;
  if (documents)
    for (auto& document : *documents) {
      if (!document.is_object()) continue;
      const auto id = id_de(document, "id");
      if (!id) continue;
      const auto dossier = id_de(document, "folder_id");
      // Either an open folder or a share level on the document itself is enough, so a document can
      // be served while its folder is not.
      const bool lisible = (dossier && ouverts.count(*dossier) > 0) || est_un_niveau(document);
      if (!lisible) continue;
      // The empty key cannot clash with a real folder, because id_de does not return an empty
      // text.
      auto place = dossiers_en_cache.find(dossier.value_or(std::string()));
      if (place == dossiers_en_cache.end()) {
        fs::path chemin = racine / (dossier ? nom_sur(*dossier) : std::string(PARTAGES));
        std::error_code ec;
        const bool existe = fs::is_directory(chemin, ec);
        place = dossiers_en_cache.emplace(dossier.value_or(std::string()), DossierEnCache{std::move(chemin), existe})
                    .first;
      }
      const std::string nom = texte_du_champ(document, "name");
      // The level named after the id keeps apart two documents that bear the same name in one
      // folder.
      const fs::path cible = place->second.chemin / nom_sur(*id) / nom_sur(nom.empty() ? *id : nom);
      bool present = place->second.existe && est_un_fichier(cible);
      if (synchroniser && !arrete && !present) {
        // The question is asked only when a download is due. Once the answer is yes, the remaining
        // documents are still listed, with "cached" false for those missing from the disk.
        arrete = arreter && arreter();
        if (!arrete) {
          telecharger(client, espace.id, *id, document, cible);
          // telecharger returns no result, so the disk tells whether it succeeded. The folder may
          // exist from now on, and later documents in it must be looked up instead of assumed
          // missing.
          present = est_un_fichier(cible);
          place->second.existe = true;
        }
      }
      // Has to be read before the document is moved into the state on the next line, which leaves
      // the source without its fields.
      const bool sans_empreinte = !empreinte_attendue(document);
      Json& servi = etat["documents"].emplace_back(std::move(document));
      servi["path"] = cible.string();
      servi["cached"] = present;
      if (sans_empreinte) servi["unverified"] = true;
    }
  etat["usage"] = objet_de(*bibliotheque, "usage");

  Json remplace = etat;  // takes the former state, let go outside the lock
  {
    std::lock_guard garde(verrou_);
    std::swap(etat_, remplace);
    espace_ = espace.id;
  }
  return etat;
}

Json FichiersDeLEspace::etat() const {
  std::lock_guard garde(verrou_);
  return etat_;
}

// Looks at the disk instead of the stored "cached" flag: a file deleted since the listing drops
// out, and one that has arrived since is included.
std::vector<std::string> FichiersDeLEspace::chemins_servis() const {
  const Json servi = etat();
  std::vector<std::string> chemins;
  for (const auto& document : servi["documents"]) {
    const std::string chemin = texte_du_champ(document, "path");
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
    const std::string nom = texte_du_champ(d, "name");
    noms_des_dossiers[*id] = nom.empty() ? *id : nom;
  }
  std::vector<std::string> lignes;
  for (const auto& document : etat["documents"]) {
    const std::string chemin = texte_du_champ(document, "path");
    if (chemin.empty() || !est_un_fichier(chemin)) continue;
    const auto dossier = id_de(document, "folder_id");
    // A document shared on its own may name a folder that is not among the served ones; it is then
    // presented under the generic folder label, as is a document without a folder.
    auto ouvert = dossier ? noms_des_dossiers.find(*dossier) : noms_des_dossiers.end();
    std::string nom = texte_du_champ(document, "name");
    if (nom.empty()) nom = id_de(document, "id").value_or(std::string());
    lignes.push_back("- " + chemin + " — fichier « " + nom + " », dossier « " +
                     (ouvert != noms_des_dossiers.end() ? ouvert->second : std::string(DOSSIER_PARTAGE)) + " »");
  }
  if (lignes.empty()) return {};
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  // File and folder names come from the library, so the lines go in as quoted data; only the fixed
  // heading stays outside the quotation.
  message.texte = std::string(EN_TETE) + "\n" + kernel::donnee_citee(commun::joindre(lignes, "\n"), PROVENANCE);
  return {std::move(message)};
}

// Each file goes through three steps: declare it with its size and digest, send its bytes to the
// address received, then tell the service the upload is finished. A refusal at one step ends that
// file only, and the loop goes on with the next.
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
    // An upload outside any folder is declared with an explicit null, not with an empty id.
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
    const std::string url = texte_du_champ(objet_de(*reponse, "upload"), "url");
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
    // Sent only after the transfer succeeded. If this last call fails the file is reported as
    // refused, although its bytes have been sent.
    auto fin = client.appeler("terminer_depot", Json::object(), {{"space_id", espace.id}, {"document_id", *id}});
    if (!fin.ok()) refus.push_back(nom + " : " + fin.erreur().message);
  }
  return refus;
}

}  // namespace orvalin::spaces::adapters
