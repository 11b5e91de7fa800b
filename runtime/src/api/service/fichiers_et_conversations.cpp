// The user opens, shows, saves elsewhere or views only what an agent produced
// or cited: never an arbitrary path that a command names.

#include "api/service/fichiers_et_conversations.hpp"
#include "api/service/chemins_du_service.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "api/contrat/contrat_v1.hpp"
#include "api/service/acces_et_contexte.hpp"
#include "knowledge/knowledge.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

// SANS_CONSULTATION, SANS_PROFIL and SANS_VEILLE answer a command whose optional facility was not
// supplied; they go out as an invalid command. AVIS_INCONNU goes out as not_found, because there
// the facility exists and only the notice is missing.
constexpr const char* SANS_CONSULTATION = "ce runtime ne sert ni documents ni mémoire";
constexpr const char* SANS_PROFIL = "ce runtime ne sert pas de profil d'entreprise";
constexpr const char* SANS_VEILLE = "ce runtime ne tient pas de veille des appels d'offres";
constexpr const char* AVIS_INCONNU = "Cet avis n'est pas dans la veille de cet espace.";
// Used when a command names no view, and also for the state returned after preparing a notice,
// where the caller has no view to give.
constexpr const char* VUE_PAR_DEFAUT = "a_trier";

// The attachment types that mail clients block, macro-enabled Office formats,
// and what runs code on a Linux desktop.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> IMAGES_VISIBLES = {{
    {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
    {".webp", "image/webp"}}};

// The cast to unsigned char is required: std::tolower has undefined behaviour on negative values,
// which plain char can hold for the bytes of accented UTF-8 letters.
std::string minuscules_de(std::string texte) {
  std::transform(texte.begin(), texte.end(), texte.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texte;
}

using service_detail::est_dossier;
using service_detail::est_fichier;
using service_detail::existe;

// Normalises before taking the last component, so "/a/b/../c.pdf" gives "c.pdf". A path ending in
// a separator has an empty last component; the whole path is then returned, so that a displayed
// name is not blank.
std::string nom_de(const std::string& chemin) {
  const std::string nom = fs::path(chemin).lexically_normal().filename().string();
  return nom.empty() ? chemin : nom;
}

// A missing key, a null, a non-text value and a non-object all come back as nullopt, so callers
// can read metadata without checking its shape first. An empty text is a value and is returned as
// such.
std::optional<std::string> champ_texte_de(const JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Keeps absent and empty apart in the answers: nullopt becomes JSON null, while an empty text
// stays an empty text.
Champs texte_ou_null(const std::optional<std::string>& texte) { return texte ? Champs(*texte) : Champs(nullptr); }

// Reads the whole file into memory, in binary mode so that no platform translates line endings and
// images or PDFs come through byte for byte. A file that cannot be opened throws instead of
// yielding an empty content that could pass for a real one.
std::string lire_octets(const std::string& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw std::runtime_error("lecture impossible : " + chemin);
  return std::string(std::istreambuf_iterator<char>(flux), {});
}

// One refusal serves both a path that was never produced or cited and one that was but is no
// longer on disk.
ErreurDeCommande non_admis() { return ErreurDeCommande::de(CodeErreur::not_found, NI_PRODUIT_NI_CITE); }
ErreurDeCommande conversation_inconnue() { return ErreurDeCommande::de(CodeErreur::not_found, CONVERSATION_INCONNUE); }
ErreurDeCommande sans_document(const std::string& genre) {
  return ErreurDeCommande::de(CodeErreur::not_found, "aucun document produit à ce chemin (" + genre + ")");
}

// The consultation facility fails for a path that is not a produced document;
// the kind of failure is named in the refusal.
template <typename F>
Champs consulter(F&& appel) {
  // The order of the handlers matters. A command error is rethrown unchanged, so its own code and
  // message survive. Json::out_of_range derives from Json::exception and has to come first, or a
  // missing key would be reported as "valeur" instead of "clé". Exceptions of other types pass
  // through untouched.
  try {
    return appel();
  } catch (const ErreurDeCommande&) {
    throw;
  } catch (const fs::filesystem_error&) {
    throw sans_document("fichier");
  } catch (const std::system_error&) {
    throw sans_document("fichier");
  } catch (const Json::out_of_range&) {
    throw sans_document("clé");
  } catch (const std::out_of_range&) {
    throw sans_document("clé");
  } catch (const std::invalid_argument&) {
    throw sans_document("valeur");
  } catch (const Json::exception&) {
    throw sans_document("valeur");
  }
}

}  // namespace

// Decides on the extension alone, dot included and in either case: ".JPG" gives image/jpeg, "jpg"
// gives nothing. The content is not looked at here; voir_fichier opens the image afterwards to
// confirm it.
std::optional<std::string> type_d_image_visible(const std::string& extension) {
  const std::string e = minuscules_de(extension);
  for (const auto& [ext, type] : IMAGES_VISIBLES)
    if (e == ext) return std::string(type);
  return std::nullopt;
}

// The form under which paths are remembered and compared in produits_ and certifies_; both
// insertion and lookup must go through it. "/a/b/../c.pdf" and "/a/c.pdf" normalise to the same
// text. The normalisation is lexical: the file need not exist, and a symbolic link keeps a key
// distinct from its target's. A relative path depends on the current directory.
std::string cle_de_chemin(const std::string& chemin) {
  std::error_code e;
  fs::path absolu = fs::absolute(chemin, e);
  // When no absolute form can be computed the text is used as given, so the function still returns
  // a key and does not throw for this reason.
  if (e) absolu = chemin;
  return kernel::cle(absolu.lexically_normal().string(), kernel::dialecte_du_systeme());
}

// The two callbacks default to the desktop's own actions and discard their result, so a command
// does not fail because the desktop reported a failure. The dependencies are held by reference and
// must outlive this object.
FichiersEtConversations::FichiersEtConversations(DependancesDuService& dependances)
    : ouvreur([](const fs::path& p) { (void)platform::ouvrir_avec_l_application(p); }),
      montreur([](const fs::path& p) { (void)platform::montrer_dans_le_gestionnaire(p); }),
      dependances_(dependances) {}

FichiersEtConversations::FichiersEtConversations(DependancesDuService& dependances, AccesEtContexte& acces)
    : FichiersEtConversations(dependances) {
  // A borrowed pointer: the access object must outlive this one. Methods that follow the active
  // workspace test it first and skip that step without it, whereas preparing links demands it.
  acces_ = &acces;
}

// --- Produced and certified files ------------------------------------------------

void FichiersEtConversations::noter_les_productions(const std::string& id_conversation,
                                                    const std::vector<std::string>& chemins,
                                                    const std::string& horodatage) {
  // Noted before the store is checked, so a file produced during this process can be opened even
  // when there is no store or the conversation is unknown to it.
  for (const auto& c : chemins) produits_.insert(cle_de_chemin(c));
  if (chemins.empty() || !dependances_.depot || !dependances_.depot->existe(id_conversation)) return;

  const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
  JsonOrdonne documents = JsonOrdonne::array();
  // Holds the paths already listed, compared as exact text. New paths go in first, so the lists
  // below start with the latest files and an older entry for the same path is dropped.
  std::vector<std::string> vus;
  auto deja = [&](const std::string& c) { return std::find(vus.begin(), vus.end(), c) != vus.end(); };
  for (const auto& c : chemins)
    if (minuscules_de(fs::path(c).extension().string()) == ".pdf" && !deja(c)) {
      vus.push_back(c);
      documents.push_back(c);
    }
  if (meta.contains("documents") && meta["documents"].is_array())
    for (const auto& d : meta["documents"])
      if (d.is_string() && !deja(d.get<std::string>())) documents.push_back(d);

  // Read through productions_de rather than from the metadata above: a conversation without an
  // index is first rebuilt from its journals. Writing only the new entries would create the index,
  // and the earlier productions would then never be recovered.
  const JsonOrdonne anciennes = productions_de(id_conversation);
  JsonOrdonne productions = JsonOrdonne::array();
  vus.clear();
  // Producing a file again moves it to the front with its new time. With a at 09:00 and b at 08:00
  // already kept, noting b at 10:00 gives b at 10:00, then a at 09:00.
  for (const auto& c : chemins)
    if (!deja(c)) {
      vus.push_back(c);
      productions.push_back(JsonOrdonne{{"path", c}, {"at", horodatage}});
    }
  for (const auto& p : anciennes)
    if (!deja(p["path"].get<std::string>())) productions.push_back(p);
  dependances_.depot->changer_metadonnees(id_conversation,
                                          JsonOrdonne{{"documents", documents}, {"productions", productions}});
}

// Adds cited sources to what the user may open. Only an existing regular file qualifies, so a
// folder or a text that is not a file path is passed over. The set lives in memory; nothing is
// written to the conversation here.
void FichiersEtConversations::certifier(const std::vector<std::string>& sources) {
  for (const auto& s : sources)
    if (est_fichier(s)) certifies_.insert(cle_de_chemin(s));
}

// The type is tested before donnees() is called, so the data of other journal entries is not
// fetched for nothing.
std::optional<std::string> FichiersEtConversations::fichier_lu(const kernel::EntreeTrace& entree) {
  if (entree.type != "tool_call") return std::nullopt;
  return fichier_lu(entree.type, entree.donnees());
}

// Reads the "path" argument of a tool call. Only an absolute path counts, since a relative one
// gives no base to resolve it against. The result says what the call asked for, not that the file
// exists or that the call succeeded.
std::optional<std::string> FichiersEtConversations::fichier_lu(std::string_view type, const Json& donnees) {
  if (type != "tool_call") return std::nullopt;
  const auto arguments = donnees.find("arguments");
  if (arguments == donnees.end() || !arguments->is_object()) return std::nullopt;
  const auto chemin = arguments->find("path");
  if (chemin != arguments->end() && chemin->is_string() &&
      kernel::est_absolu(chemin->get<std::string>(), kernel::dialecte_du_systeme()))
    return chemin->get<std::string>();
  return std::nullopt;
}

// First of three steps: this one gathers what the search needs from the access object,
// chercher_les_liens searches from that record, and certifier_les_liens admits the results. It
// uses the access object, so it must run under the service lock. Without a link finder there is
// nothing to prepare and the result is nullopt.
std::optional<FichiersEtConversations::RechercheDeLiens> FichiersEtConversations::preparer_les_liens(
    const std::string& id_conversation, const std::string& texte, const std::vector<std::string>& lus) {
  if (!trouveur_de_liens) return std::nullopt;
  if (acces_ == nullptr) throw std::logic_error("liens de source sans accès relié");
  RechercheDeLiens r;
  // Live permissions are preferred because they are the ones the conversation is using. Only when
  // there are none is the agent worked out and its permissions built, which can itself refuse with
  // not_found or forbidden.
  if (auto vivantes = acces_->permissions_vivantes(id_conversation)) {
    r.permissions = vivantes->first;
  } else {
    r.permissions = acces_->permissions(id_conversation, acces_->agent_de(id_conversation, std::nullopt));
  }
  r.texte = texte;
  r.lus = lus;
  r.candidats = acces_->pieces_accordees(id_conversation);
  r.id_conversation = id_conversation;
  return r;
}

// Const on purpose: it finds links but admits none, so its results cannot be opened on its account
// until certifier_les_liens receives them. Files attached to the conversation are added to the
// prepared candidates when the store still knows the conversation.
Champs FichiersEtConversations::chercher_les_liens(const RechercheDeLiens& r) const {
  std::vector<std::string> candidats = r.candidats;
  const auto& depot = dependances_.depot;
  if (depot && depot->existe(r.id_conversation)) {
    const JsonOrdonne meta = depot->metadonnees(r.id_conversation);
    if (meta.contains("files") && meta["files"].is_array())
      for (const auto& f : meta["files"])
        if (auto chemin = champ_texte_de(f, "path")) candidats.push_back(*chemin);
  }
  const auto& permissions = r.permissions;
  // Passed to the finder as its test for a usable path: the file must exist and the conversation's
  // permissions must grant reading. A file present on disk but closed to the agent answers no.
  const auto lisible = [&permissions](const std::string& chemin) {
    return est_fichier(chemin) && permissions->verifier(chemin, kernel::Niveau::LECTURE).accordee;
  };
  const auto pages = [](const std::string& chemin) { return knowledge::nombre_de_pages(chemin); };

  const Champs trouves = trouveur_de_liens(r.texte, candidats, r.lus, lisible, pages);
  Champs liens = Champs::array();
  if (!trouves.is_array()) return liens;
  // Rebuilds each link with a fixed set of six fields. An entry without a text path is dropped,
  // which lets certifier_les_liens read "path" without checking; the other fields get a default,
  // the name coming from the path and the page numbers being null.
  for (const auto& lien : trouves) {
    if (!lien.is_object() || !lien.contains("path") || !lien["path"].is_string()) continue;
    liens.push_back(Champs{{"match", lien.value("match", "")},
                           {"kind", lien.value("kind", "file")},
                           {"path", lien["path"]},
                           {"name", lien.value("name", nom_de(lien["path"].get<std::string>()))},
                           {"page", lien.value("page", Champs(nullptr))},
                           {"page_count", lien.value("page_count", Champs(nullptr))}});
  }
  return liens;
}

// Expects the array returned by chercher_les_liens, where every entry has a text path. From here
// on these files pass admis.
void FichiersEtConversations::certifier_les_liens(const Champs& liens) {
  for (const auto& lien : liens) certifies_.insert(cle_de_chemin(lien["path"].get<std::string>()));
}

// --- Opening, showing, saving, viewing --------------------------------------------

bool FichiersEtConversations::admis(const std::string& chemin, bool dossiers_admis) {
  // The keys in memory are tried first because they cost one lookup each. The fallback walks the
  // productions of every listed conversation, and so can also trigger the rebuilding of older
  // indexes.
  const std::string cle = cle_de_chemin(chemin);
  bool connu = produits_.count(cle) > 0 || certifies_.count(cle) > 0;
  if (!connu) {
    // A file produced by an earlier process is known through its conversation's index.
    for (const auto& production : productions())
      if (cle_de_chemin(production["path"].get<std::string>()) == cle) {
        connu = true;
        break;
      }
  }
  if (!connu) return false;
  // Being known is not enough: the path must still exist in an accepted form. A produced folder
  // passes only when the caller admits folders, as montrer_fichier does; opening, saving and
  // viewing take regular files only.
  return est_fichier(chemin) || (dossiers_admis && est_dossier(chemin));
}

void FichiersEtConversations::exiger_admis(const std::string& chemin, bool dossiers_admis) {
  if (!admis(chemin, dossiers_admis)) throw non_admis();
}

void FichiersEtConversations::ouvrir_fichier(const std::string& chemin) {
  exiger_admis(chemin, false);
  if (ouvreur) ouvreur(cible_d_ouverture(chemin));
}

void FichiersEtConversations::montrer_fichier(const std::string& chemin) {
  exiger_admis(chemin, true);
  if (montreur) montreur(chemin);
}

// Copies an admitted file to a place the user chose. The checks run from the source to the
// destination, and nothing is written until they have all passed. Returns the destination as it
// was given.
std::string FichiersEtConversations::enregistrer_sous(const std::string& chemin, const std::string& destination) {
  exiger_admis(chemin, false);
  const fs::path cible(destination);
  // The folder must already exist, as none is created here. "rapport.pdf" alone is refused because
  // it is not absolute, even if such a name could be resolved from the current directory.
  if (!kernel::est_absolu(destination, kernel::dialecte_du_systeme()) || !est_dossier(cible.parent_path().string()))
    throw ErreurDeCommande::commande_invalide("destination : un chemin absolu dans un dossier existant");
  // Saving a file onto itself counts as done and leaves it untouched, without reading or rewriting
  // it.
  if (cle_de_chemin(destination) == cle_de_chemin(chemin)) return destination;
  // Never into a folder the permissions would never grant: the system's
  // folders, the roots, the user's configuration folders.
  const std::string dossier = kernel::resoudre(cible.parent_path()).string();
  const auto dialecte = kernel::dialecte_du_systeme();
  const platform::Environnement env = platform::environnement_du_processus();
  const kernel::Protections p =
      kernel::protections_du_poste(dialecte, env, platform::dossier_personnel(env).string());
  // The test bears on the resolved parent folder, not on the text received, so the location
  // actually written to is the one judged. Either a protected root or a read-only place is enough
  // to refuse.
  if (kernel::est_racine_protegee(dossier, p.dossier_systeme, p.dossiers_proteges, dialecte, p.maison) ||
      kernel::est_en_lecture_seule(dossier, p.lecture_seule, dialecte))
    throw ErreurDeCommande::de(CodeErreur::forbidden, "le dossier " + dossier +
                                                          " est un dossier protégé : enregistrez la copie ailleurs");
  // Through a temporary file and a rename: a failed save never leaves half a file.
  auto ecrit = commun::ecrire_atomiquement(cible, lire_octets(chemin));
  if (!ecrit) throw ErreurDeCommande::commande_invalide("enregistrement impossible : " + ecrit.erreur().message);
  return destination;
}

// Returns one answer shape for two kinds of file: an image is presented as a document of a single
// page, other files as rendered pages. A file that is neither a visible image nor something with a
// page count is refused with the advice to open it.
Champs FichiersEtConversations::voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page) {
  exiger_admis(chemin, false);
  const std::string nom = nom_de(chemin);
  if (auto type = type_d_image_visible(fs::path(chemin).extension().string())) {
    // The size is tested before the image is opened or encoded, because the whole file is held in
    // memory and then grows by about a third in base64.
    if (fs::file_size(chemin) > IMAGE_VISIBLE_MAX_OCTETS)
      throw ErreurDeCommande::commande_invalide("image trop lourde pour la visionneuse");
    // Opening the image proves that the content matches what the extension promised, and gives the
    // dimensions. The decoded image itself is not sent.
    auto image = tools::ouvrir_image(chemin);
    if (!image.ok()) throw ErreurDeCommande::commande_invalide("ce fichier ne s'affiche pas dans l'app : ouvrez-le");
    // The "png" field carries the file's own bytes whatever the format; the reader must rely on
    // "media_type", which for a .jpg is image/jpeg.
    Champs une = {{"number", 1},
                  {"width", (*image)->largeur()},
                  {"height", (*image)->hauteur()},
                  {"png", commun::base64(lire_octets(chemin))},
                  {"media_type", *type}};
    return Champs{{"path", chemin}, {"name", nom}, {"page", 1}, {"page_count", 1}, {"pages", Champs::array({une})}};
  }
  const std::optional<int> compte = knowledge::nombre_de_pages(chemin);
  if (!compte || *compte < 1)
    throw ErreurDeCommande::commande_invalide("ce fichier ne s'affiche pas dans l'app : ouvrez-le");
  const std::int64_t demandee = page.value_or(1);
  // A page outside the document is brought back to the nearest one rather than refused: with 5
  // pages, 0 gives 1 and 9 gives 5. Clamping in 64 bits before the cast keeps a huge request from
  // overflowing int.
  const int cible = static_cast<int>(std::clamp<std::int64_t>(demandee, 1, *compte));
  std::vector<int> numeros;
  // Renders the requested page with its neighbours, three at most. In a document of 5 pages, page
  // 3 gives 2, 3, 4, page 1 gives 1, 2 and page 5 gives 4, 5.
  for (int n = std::max(1, cible - 1); n <= std::min(*compte, cible + 1); ++n) numeros.push_back(n);
  auto rendues = knowledge::pages_rendues(chemin, numeros, knowledge::DPI_DES_PAGES_RENDUES);
  if (!rendues.ok()) throw ErreurDeCommande::commande_invalide("ce fichier ne s'affiche pas dans l'app : ouvrez-le");
  Champs pages = Champs::array();
  for (const auto& p : *rendues)
    pages.push_back(
        Champs{{"number", p.numero}, {"width", p.largeur}, {"height", p.hauteur}, {"png", commun::base64(p.png)}});
  return Champs{{"path", chemin}, {"name", nom}, {"page", cible}, {"page_count", *compte}, {"pages", pages}};
}

// --- Productions ------------------------------------------------------------------

JsonOrdonne FichiersEtConversations::productions_de(const std::string& id_conversation) {
  // The store is dereferenced without a test: callers check that it is set before coming here.
  auto& depot = *dependances_.depot;
  const JsonOrdonne meta = depot.metadonnees(id_conversation);
  // The mere presence of the array, even empty, means the index exists and the journals are not
  // read. Entries lacking a text path or time are left out, so callers may read both fields
  // directly.
  if (meta.contains("productions") && meta["productions"].is_array()) {
    JsonOrdonne productions = JsonOrdonne::array();
    for (const auto& p : meta["productions"])
      if (champ_texte_de(p, "path") && champ_texte_de(p, "at"))
        productions.push_back(JsonOrdonne{{"path", p["path"]}, {"at", p["at"]}});
    return productions;
  }
  // Older than the index: rebuilt once from the journals, a later result
  // replacing an earlier time.
  std::map<std::string, std::string> quand;
  // Keeps the order in which paths were first met, which the map loses by sorting on the path. The
  // stable sort below then leaves files with equal times in that order.
  std::vector<std::string> ordre;
  for (const auto& run : depot.runs(id_conversation))
    for (const auto& entree : depot.journal(id_conversation, run)) {
      if (entree.type != "tool_result") continue;
      const Json donnees = entree.donnees();
      const auto produits = donnees.find("produced_files");
      if (produits == donnees.end() || !produits->is_array()) continue;
      for (const auto& c : *produits) {
        if (!c.is_string()) continue;
        if (!quand.count(c)) ordre.push_back(c);
        // Overwritten at each new result, so the entry read last gives the time. A file produced
        // in two runs appears once in the list, with the time from the later entry.
        quand[c] = entree.horodatage;
      }
    }
  // Times are compared as text, latest first. This holds as long as the timestamps share one
  // format whose alphabetical order is also their order in time.
  std::stable_sort(ordre.begin(), ordre.end(),
                   [&](const std::string& a, const std::string& b) { return quand[a] > quand[b]; });
  JsonOrdonne productions = JsonOrdonne::array();
  for (const auto& c : ordre) productions.push_back(JsonOrdonne{{"path", c}, {"at", quand[c]}});
  // Stored even when nothing was found: the empty array marks the conversation as indexed, which
  // spares the next call from reading the journals again.
  depot.changer_metadonnees(id_conversation, JsonOrdonne{{"productions", productions}});
  return productions;
}

// Gathers the productions of all listed conversations into one list, latest first. The map is
// keyed by normalised path, so a file produced in several conversations yields one line, that of
// its most recent production.
Champs FichiersEtConversations::productions() {
  if (!dependances_.depot) return Champs::array();
  std::map<std::string, Champs> page;
  for (const auto& conversation : dependances_.depot->lister()) {
    const std::string id = conversation["id"].get<std::string>();
    for (const auto& production : productions_de(id)) {
      const std::string chemin = production["path"].get<std::string>();
      const std::string quand = production["at"].get<std::string>();
      const std::string cle = cle_de_chemin(chemin);
      const auto deja = page.find(cle);
      // Keeps the line already held when it is as recent or more so. On equal times the
      // conversation listed first therefore stays the one shown for the file.
      if (deja != page.end() && deja->second["produced_at"].get<std::string>() >= quand) continue;
      // The disk is examined at each call. A vanished path stays in the list with "missing" set,
      // and its kind then reads "file" even if it was a folder, since est_dossier answers no for
      // what does not exist.
      page[cle] = Champs{{"path", chemin},
                         {"name", nom_de(chemin)},
                         {"kind", est_dossier(chemin) ? "folder" : "file"},
                         {"agent", texte_ou_null(champ_texte_de(conversation, "agent"))},
                         {"conversation_id", id},
                         {"conversation_title", champ_texte_de(conversation, "title").value_or("")},
                         {"produced_at", quand},
                         {"missing", !existe(chemin)}};
    }
  }
  std::vector<Champs> lignes;
  for (auto& [_, ligne] : page) lignes.push_back(std::move(ligne));
  std::stable_sort(lignes.begin(), lignes.end(), [](const Champs& a, const Champs& b) {
    return a["produced_at"].get<std::string>() > b["produced_at"].get<std::string>();
  });
  return Champs(lignes);
}

// Keeps the .pdf and .docx files that still exist, each path once. The "documents" list comes
// before the productions: with x.pdf in the first and x.pdf, y.docx, z.png in the second, all
// present, the result is x.pdf, y.docx.
std::vector<std::string> FichiersEtConversations::documents_produits(const std::string& id_conversation) {
  std::vector<std::string> documents;
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation)) return documents;
  const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
  std::vector<std::string> chemins;
  if (meta.contains("documents") && meta["documents"].is_array())
    for (const auto& d : meta["documents"])
      if (d.is_string()) chemins.push_back(d);
  for (const auto& p : productions_de(id_conversation)) chemins.push_back(p["path"]);
  for (const auto& c : chemins) {
    const std::string extension = minuscules_de(fs::path(c).extension().string());
    if (extension != ".pdf" && extension != ".docx") continue;
    if (!est_fichier(c) || std::find(documents.begin(), documents.end(), c) != documents.end()) continue;
    documents.push_back(c);
  }
  return documents;
}

// --- Conversations ------------------------------------------------------------------

Champs FichiersEtConversations::conversations(const EtatDeLaConversation& etat_vivant) {
  // Must precede the listing: a change of workspace points the store at other conversations, and
  // listing first would show those of the former workspace.
  if (acces_) acces_->suivre_l_espace();
  Champs resumes = Champs::array();
  if (!dependances_.depot) return resumes;
  for (const auto& conversation : dependances_.depot->lister()) {
    const std::string id = conversation["id"].get<std::string>();
    const auto fichiers = conversation.find("files");
    Champs resume{{"id", id},
                  {"title", champ_texte_de(conversation, "title").value_or("")},
                  {"agent", texte_ou_null(champ_texte_de(conversation, "agent"))},
                  {"updated_at", champ_texte_de(conversation, "updated_at").value_or("")},
                  {"files", fichiers != conversation.end() && fichiers->is_array() ? fichiers->size() : 0},
                  {"state", nullptr}};
    // The live state comes from the caller, since the store only knows what was saved. "state" is
    // present and null for a conversation without one, whereas "step" and "total" appear only when
    // they are known.
    if (etat_vivant)
      if (auto etat = etat_vivant(id)) {
        resume["state"] = etat->etat;
        if (etat->etape) resume["step"] = *etat->etape;
        if (etat->total) resume["total"] = *etat->total;
      }
    resumes.push_back(std::move(resume));
  }
  return resumes;
}

void FichiersEtConversations::renommer(const std::string& id_conversation, const std::string& titre) {
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation)) throw conversation_inconnue();
  const auto debut = titre.find_first_not_of(" \t\r\n\f\v");
  // Trims the blanks at both ends. For "  Devis \n" the first kept character is at 2 and the last
  // at 6, so 6 - 2 + 1 = 5 characters remain: "Devis". A title made of blanks only becomes empty
  // and is refused below.
  const std::string propre =
      debut == std::string::npos ? std::string() : titre.substr(debut, titre.find_last_not_of(" \t\r\n\f\v") - debut + 1);
  if (propre.empty()) throw ErreurDeCommande::commande_invalide("Le nom de la conversation ne peut pas être vide.");
  // The flag is written together with the title, to record that the name comes from the user.
  dependances_.depot->changer_metadonnees(id_conversation, JsonOrdonne{{"title", propre}, {"title_from_user", true}});
}

// Sends the conversation's description first, then replays its runs in the order the store gives
// them, so that the receiver knows the conversation before its events arrive. Either callback may
// be empty, and its part is then skipped.
void FichiersEtConversations::ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation,
                                                  const Emettre& emettre,
                                                  const std::function<void(const std::string&)>& rejouer) {
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation)) throw conversation_inconnue();
  const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
  Champs fichiers = Champs::array();
  if (meta.contains("files") && meta["files"].is_array())
    for (const auto& f : meta["files"])
      if (f.is_object()) fichiers.push_back(fichier_public(f));
  const std::vector<std::string> runs = dependances_.depot->runs(id_conversation);
  if (emettre)
    emettre(Champs{{"type", "conversation"},
                   {"command_id", id_commande},
                   {"conversation_id", id_conversation},
                   {"title", champ_texte_de(meta, "title").value_or("")},
                   {"agent", texte_ou_null(champ_texte_de(meta, "agent"))},
                   {"model", texte_ou_null(champ_texte_de(meta, "model"))},
                   {"effort", texte_ou_null(champ_texte_de(meta, "effort"))},
                   {"files", fichiers},
                   {"runs", runs}});
  if (rejouer)
    for (const auto& run : runs) rejouer(run);
}

// Names the notebook for a conversation from its recorded agent. With a team, the team resolves
// that id, including when no agent is recorded or the conversation is unknown; without one, the
// recorded id is returned as it is, possibly none.
std::optional<std::string> FichiersEtConversations::carnet_de_la_conversation(const std::string& id_conversation) {
  std::optional<std::string> agent;
  if (dependances_.depot && dependances_.depot->existe(id_conversation))
    agent = champ_texte_de(dependances_.depot->metadonnees(id_conversation), "agent");
  if (dependances_.equipe) return dependances_.equipe->resoudre(agent);
  return agent;
}

// --- Pass-through -------------------------------------------------------------------

Champs FichiersEtConversations::apercu(const std::string& chemin) {
  if (!dependances_.consultation) throw ErreurDeCommande::commande_invalide(SANS_CONSULTATION);
  return consulter([&] { return dependances_.consultation->apercu(chemin); });
}

Champs FichiersEtConversations::regler_document(const std::string& chemin, const Champs& mise_en_page) {
  if (!dependances_.consultation) throw ErreurDeCommande::commande_invalide(SANS_CONSULTATION);
  return consulter([&] { return dependances_.consultation->regler_document(chemin, mise_en_page); });
}

// An id given by the caller is taken as it stands, without asking the team whether it is a member.
std::optional<std::string> FichiersEtConversations::carnet_demande(const std::optional<std::string>& id_agent) {
  if (id_agent) return id_agent;
  // The first member keeps the notes that the former single notebook served.
  if (dependances_.equipe) return dependances_.equipe->resoudre(std::nullopt);
  return std::nullopt;
}

Champs FichiersEtConversations::memoire(const std::optional<std::string>& id_agent) {
  if (!dependances_.consultation) throw ErreurDeCommande::commande_invalide(SANS_CONSULTATION);
  const std::optional<std::string> carnet = carnet_demande(id_agent);
  // The notebook actually read is returned with the entries, so that a caller who named none
  // learns which one was chosen; its id is null when no team could decide.
  return Champs{{"entries", dependances_.consultation->memoire(carnet)},
                {"notebook", Champs{{"agent_id", texte_ou_null(carnet)}}},
                {"notebooks", dependances_.consultation->carnets_du_poste()}};
}

void FichiersEtConversations::effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent) {
  if (!dependances_.consultation) throw ErreurDeCommande::commande_invalide(SANS_CONSULTATION);
  // The notebook is chosen by the same rule as in memoire, so a note listed there without an agent
  // id can be erased without one too.
  if (!dependances_.consultation->effacer_memoire(id_note, carnet_demande(id_agent)))
    throw ErreurDeCommande::de(CodeErreur::not_found, "aucune note " + id_note);
}

Profil& FichiersEtConversations::le_profil() {
  if (!dependances_.profil) throw ErreurDeCommande::commande_invalide(SANS_PROFIL);
  return *dependances_.profil;
}

Veille& FichiersEtConversations::la_veille() {
  if (!dependances_.veille) throw ErreurDeCommande::commande_invalide(SANS_VEILLE);
  // Done before the watch is handed out, so that reading, marking, launching and preparing apply
  // to the active workspace. Watch commands should obtain it through this method rather than from
  // the dependencies.
  if (acces_) acces_->suivre_l_espace();
  return *dependances_.veille;
}

Champs FichiersEtConversations::veille_etat(const std::optional<std::string>& vue) {
  return la_veille().etat(vue.value_or(VUE_PAR_DEFAUT));
}

Champs FichiersEtConversations::veille_marquer(const std::string& id_avis, const std::string& action,
                                               const std::optional<std::string>& vue) {
  Veille& veille = la_veille();
  // Marking comes first and the state is read after it, so the answer already reflects the action.
  // An unknown notice is refused before any state is computed.
  if (!veille.marquer(id_avis, action)) throw ErreurDeCommande::de(CodeErreur::not_found, AVIS_INCONNU);
  return veille.etat(vue.value_or(VUE_PAR_DEFAUT));
}

Champs FichiersEtConversations::veille_lancer(const std::optional<Champs>& criteres, const Emettre& emettre) {
  Veille& veille = la_veille();
  // Runs on the watch's own thread: it only emits.
  FinDeVeille fin = [emettre](const Champs& champs) {
    if (!emettre) return;
    Champs evenement = champs;
    // Set on a copy, as the received fields are const, and set last so that it replaces any type
    // the watch may have put there.
    evenement["type"] = "tenders";
    emettre(evenement);
  };
  return veille.lancer(criteres, std::move(fin));
}

Champs FichiersEtConversations::veille_preparer(const std::string& id_avis) {
  Veille& veille = la_veille();
  const std::optional<Champs> preparee = veille.preparer(id_avis);
  if (!preparee) throw ErreurDeCommande::de(CodeErreur::not_found, AVIS_INCONNU);
  // The prepared path is noted as a production so that the user can open it at once. It is kept in
  // memory only and is not tied to a conversation here; a preparation without a path simply adds
  // nothing.
  if (preparee->contains("path") && (*preparee)["path"].is_string())
    produits_.insert(cle_de_chemin((*preparee)["path"].get<std::string>()));
  return veille.etat(VUE_PAR_DEFAUT, preparee);
}

}  // namespace orvalin::api
