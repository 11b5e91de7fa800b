/*
 * Asks the hub for one image and saves it as a PNG under the `Images` folder. A run fetches the
 * account's token, builds the JSON request, switches to the retouch route when source images are
 * given, sends it, then decodes the first image of the answer and writes it over a name reserved
 * beforehand. The default sender keeps the last non-blank line of the hub's stream as the answer.
 * Expected refusals come back as failed results the model can read, while malformed answers and
 * disk errors are thrown. Sender and clock are injected, so the whole path can run without network
 * or real time.
 */
#include "video/adapters/creer_image.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <utility>
#include <vector>

#include "tools/tools.hpp"

namespace orvalin::video::adapters {
namespace fs = std::filesystem;
using commun::Json;

namespace {

constexpr const char* DESCRIPTION =
    "Crée une image (illustration, visuel, photo d'ambiance, schéma simple) à partir d'une description et "
    "l'enregistre en PNG dans le dossier des documents ; l'utilisateur la voit dans la conversation. Demande au "
    "compte Orvalin de l'utilisateur (crédits) : une image à la fois, seulement si on te la demande. Avec source "
    "(images du poste), modifie ou reprend ces images. Jamais pour représenter une personne réelle, ni un logo ou "
    "une marque existants qui ne viennent pas de l'utilisateur.";

// Reads the whole file into memory, in binary mode so that no byte is translated. A file that
// cannot be opened or that fails during reading throws, so a partial image is never returned as if
// it were whole.
std::string lire_le_fichier(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) throw fs::filesystem_error("image source illisible", chemin, std::make_error_code(std::errc::io_error));
  std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  if (flux.bad())
    throw fs::filesystem_error("image source illisible", chemin, std::make_error_code(std::errc::io_error));
  return octets;
}

// localtime_r fills the caller's own structure, where plain localtime would share one static
// buffer between threads.
std::tm maintenant_local() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

// Reserves a free name in the folder by an exclusive create: a name already
// taken (two images of the same words in the same second) gets "-2", "-3"…
// The empty file created holds the name until the image is renamed over it.
fs::path reserver(const fs::path& dossier, const std::string& nom) {
  // Needs a name that ends in ".png", as nom_de_fichier gives it. From "chat-20260314-091502.png"
  // the base is "chat-20260314-091502", and the second try becomes "chat-20260314-091502-2.png".
  const std::string base = nom.substr(0, nom.size() - 4);  // without ".png"
  return commun::reserver_un_nom(
      dossier, [&](int n) { return n == 1 ? nom : base + "-" + std::to_string(n) + ".png"; }, "image non écrite");
}

}  // namespace

// Built once and shared by reference. `size` and `quality` carry defaults, which is why
// executer_avec reads them without a presence test; `name` and `source` have none and are tested
// before each reading.
const kernel::Modele& args_image() {
  static const kernel::Modele modele =
      kernel::modele("ArgsImage")
          .champ("prompt", kernel::texte().min(3).max(4000).description(
                               "Ce que l'image montre, précisément (sujet, cadrage, style, lumière), en français."))
          .champ("size", kernel::enumere({"1024x1024", "1536x1024", "1024x1536"})
                             .optionnel("1024x1024")
                             .description("Carré, paysage (1536x1024) ou portrait (1024x1536)."))
          .champ("quality", kernel::enumere({"low", "medium", "high"})
                                .optionnel("medium")
                                .description("« high » pour une image finale soignée (plus lente et plus chère)."))
          .champ("name", kernel::texte().max(80).optionnel().description("Nom du fichier, sans extension."))
          .champ("source", kernel::liste(kernel::texte())
                               .max(4)
                               .optionnel()
                               .description("Chemins absolus d'images à modifier ou dont s'inspirer (une photo à "
                                            "retoucher, un logo à poser) ; sans source, l'image est créée de zéro."));
  return modele;
}

// "Été à la plage !" gives "ete-a-la-plage-" and the timestamp. A letter without a decomposition
// is lost rather than replaced, so "œuvre" becomes "uvre", and a text wholly in a non-Latin script
// falls back to "image".
std::string nom_de_fichier(std::string_view texte, const std::tm& quand) {
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(statut);
  std::string decompose;
  // If ICU cannot supply its data or normalize the text, `decompose` stays empty and the name
  // becomes "image" with the timestamp: the image is still saved.
  if (U_SUCCESS(statut)) {
    const icu::UnicodeString u = nfkd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(),
                                                                              static_cast<int32_t>(texte.size()))),
                                                 statut);
    if (U_SUCCESS(statut)) u.toUTF8String(decompose);
  }
  // Outside ASCII dropped first: the letters of "été" decomposed join into "ete".
  std::string ascii;
  for (const char c : decompose)
    if (static_cast<unsigned char>(c) < 0x80) ascii += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> mots;
  std::string mot;
  // The added space closes the last word, which would otherwise be dropped when the text ends on a
  // letter or digit.
  for (const char c : ascii + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      mot += c;
    } else if (!mot.empty()) {
      // Words after the sixth are still scanned but not kept, which bounds the number of words in
      // the name, not the length of each.
      if (mots.size() < 6) mots.push_back(mot);
      mot.clear();
    }
  }
  std::string nom;
  for (const auto& m : mots) nom += (nom.empty() ? "" : "-") + m;
  if (nom.empty()) nom = "image";
  // The stamp takes 15 characters and a terminator, well within the buffer. It has one-second
  // precision, hence the numbered names of `reserver`.
  char horodatage[32];
  std::strftime(horodatage, sizeof horodatage, "%Y%m%d-%H%M%S", &quand);
  return nom + "-" + horodatage + ".png";
}

std::optional<Json> derniere_ligne_du_hub(std::string_view texte, std::size_t lisibles) {
  // The default of 0 becomes the text's own size, so the reader is never told of fewer bytes than
  // the text holds.
  lisibles = std::max(lisibles, texte.size());
  // From the end: the keep-alive lines come before the result, which is long.
  std::size_t fin = texte.size();
  while (fin > 0) {
    const char* debut_du_texte = texte.data();
    // Looks for the last newline before `fin`. With two blank keep-alives, {"a":1} and a final
    // newline, the first pass sees the empty line after that newline, and the second finds the
    // newline at index 1 and reads the object from index 2.
    const void* saut_trouve = ::memrchr(debut_du_texte, '\n', fin);
    const std::size_t debut =
        saut_trouve ? static_cast<std::size_t>(static_cast<const char*>(saut_trouve) - debut_du_texte) + 1 : 0;
    const std::string_view ligne = texte.substr(debut, fin - debut);
    // An empty line counts as blank too, since all_of holds on an empty range; so does a lone
    // carriage return.
    if (!std::all_of(ligne.begin(), ligne.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; })) {
      // The bytes after the line, up to the buffer's end, are simdjson's padding.
      auto lu = tools::lire_json_rapide(ligne, lisibles - debut);
      if (!lu.ok()) {
        // A byte outside UTF-8 (in an error text, say) reads as U+FFFD.
        if (const std::string propre = commun::decoder_utf8(ligne); propre != ligne) lu = commun::lire_json(propre);
        // The retry runs only when decoding changed the line. For a line already in valid UTF-8
        // the first error stands and is thrown, without moving on to an earlier line.
        if (!lu.ok()) throw tools::web::HubInjoignable("JSONDecodeError", lu.erreur().message);
      }
      return std::move(lu).valeur();
    }
    if (!saut_trouve) break;
    // Steps back onto the newline just found, so `fin` shrinks at each pass and the loop ends, at
    // the latest when the newline is the first byte.
    fin = debut - 1;
  }
  return std::nullopt;
}

Json envoyer_au_hub_d_images(const std::string& url, const std::string& corps, const std::string& jeton) {
  const std::string texte = tools::web::_echanger_avec_le_hub(
      url, corps, jeton,
      {.attente = ATTENTE_DU_HUB_D_IMAGES, .total = std::nullopt, .octets_max = OCTETS_MAX_DES_IMAGES});
  // The capacity, not the size, is passed: it tells the JSON reader how many bytes past the line
  // may be read in place.
  auto reponse = derniere_ligne_du_hub(texte, texte.capacity());
  // Shaped like an error sent by the hub itself, so executer_avec needs no separate case for an
  // empty stream.
  if (!reponse) return Json{{"error", "réponse vide du hub"}};
  return std::move(*reponse);
}

// The `Images` subfolder is appended here once, so the declared target and the written file share
// the same folder. An empty `maintenant` is replaced by the local clock.
CreerImage::CreerImage(fs::path dossier, Jeton jeton, std::string url, Envoi envoyer, Maintenant maintenant)
    : OutilGenerique(std::string(NOM_DE_L_OUTIL_IMAGE), DESCRIPTION, kernel::Effet::ECRITURE, args_image()),
      images_(std::move(dossier) / "Images"),
      jeton_(std::move(jeton)),
      url_(std::move(url)),
      envoyer_(std::move(envoyer)),
      maintenant_(maintenant ? std::move(maintenant) : Maintenant(maintenant_local)) {}

// Declares the folder and not the file, whose name depends on the time of the run and on the names
// already taken. Each source is declared for reading because executer_avec sends its content to
// the hub.
std::vector<kernel::Cible> CreerImage::cibles_avec(const kernel::Arguments& a) const {
  std::vector<kernel::Cible> cibles{{images_.string(), kernel::Niveau::ECRITURE}};
  if (a.present("source") && a.json("source").is_array())
    for (const auto& s : a.textes("source")) cibles.push_back({s, kernel::Niveau::LECTURE});
  return cibles;
}

// The steps go from cheap to costly: token, sources, request, decoding, and only then the disk.
// Nothing is created in the folder until a decoded image is in hand.
kernel::ResultatOutil CreerImage::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  std::optional<std::string> jeton;
  try {
    // The token provider may throw; that becomes a readable refusal, like being signed out,
    // instead of ending the run with an exception.
    jeton = jeton_();
  } catch (const std::exception& e) {
    return echec("compte Orvalin indisponible (" + std::string(e.what()) + ").");
  }
  if (!jeton || jeton->empty()) return echec("il faut être connecté à son compte Orvalin pour créer une image.");

  const std::string& prompt = a.texte("prompt");
  const std::string& taille = a.texte("size");
  const std::string& qualite = a.texte("quality");
  commun::JsonOrdonne corps{{"prompt", prompt}, {"size", taille}, {"quality", qualite}, {"n", 1}};

  std::vector<std::string> sources;
  if (a.present("source") && a.json("source").is_array()) sources = a.textes("source");
  std::string url = url_;
  if (!sources.empty()) {
    std::string absentes;
    for (const auto& s : sources) {
      std::error_code erreur;
      // The error_code form does not throw, so a path that cannot be examined counts as missing.
      // All the missing sources are gathered, letting the model mend them in a single call.
      if (!fs::is_regular_file(s, erreur)) absentes += (absentes.empty() ? "" : ", ") + s;
    }
    if (!absentes.empty()) return echec("image source introuvable : " + absentes + ".");
    auto images = commun::JsonOrdonne::array();
    // The hub receives the bytes, not the paths. A file that vanishes or turns unreadable after
    // the check above throws from here, outside the try block around the sending.
    for (const auto& s : sources) images.push_back(commun::base64(lire_le_fichier(s)));
    corps["images"] = std::move(images);
    corps["input_fidelity"] = "high";
    // Swaps only the last occurrence of the route and keeps the base address before it. A URL that
    // does not contain the route is used unchanged.
    if (const auto route = url.rfind(ROUTE_DES_IMAGES_DU_HUB); route != std::string::npos)
      url.replace(route, ROUTE_DES_IMAGES_DU_HUB.size(), ROUTE_DES_RETOUCHES_DU_HUB);
  }

  Json reponse;
  try {
    reponse = envoyer_(url, commun::ecrire_json(corps, commun::FormeJson::compacte()), *jeton);
  } catch (const tools::web::StatutDuHub& e) {
    const std::string raison = e.statut == 402   ? "crédits insuffisants"
                               : e.statut == 401 ? "session expirée"
                                                 : "HTTP " + std::to_string(e.statut);
    return echec("le hub refuse (" + raison + ").");
  } catch (const tools::web::HubInjoignable& e) {
    return echec("hub injoignable (" + e.type + ").");
  }
  // Checked before any `find`, so that the lookups below work on an object.
  if (!reponse.is_object()) throw std::runtime_error("la réponse du hub n'est pas un objet JSON");

  if (const auto erreur = reponse.find("error"); erreur != reponse.end() && !erreur->is_null()) {
    const std::string texte = erreur->is_string() ? erreur->get<std::string>()
                                                   : commun::ecrire_json(*erreur, commun::FormeJson::compacte());
    // A null or empty `error` is not taken as a failure; the answer is then judged on its images.
    if (!texte.empty()) return echec(texte);
  }
  const auto images = reponse.find("images");
  if (images == reponse.end() || !images->is_array() || images->empty() || !images->front().is_object() ||
      !images->front().contains("b64") || !images->front().at("b64").is_string())
    return echec("le hub n'a rendu aucune image.");
  // Decoded before a name is reserved, so invalid Base64 leaves no empty file behind.
  const auto octets = commun::depuis_base64(images->front().at("b64").get_ref<const std::string&>());
  if (!octets) throw std::runtime_error("l'image du hub n'est pas du Base64 valide");

  // A missing or empty `name` falls back to the prompt, whose first six words then name the file.
  const std::string& nom = a.present("name") && a.json("name").is_string() && !a.texte("name").empty()
                               ? a.texte("name")
                               : prompt;
  fs::create_directories(images_);
  const fs::path chemin = reserver(images_, nom_de_fichier(nom, maintenant_()));
  if (auto ecrit = commun::ecrire_atomiquement(chemin, *octets); !ecrit) {
    std::error_code ignore;
    // Removes the empty file that held the name; otherwise a failed write would leave a zero-byte
    // PNG among the user's images.
    fs::remove(chemin, ignore);
    throw std::runtime_error("image non écrite : " + ecrit.erreur().message);
  }

  std::string prix;
  // The value is written as the hub gave it: 3 yields ", 3 crédit(s)". Without the field, the
  // answer says nothing of the price.
  if (const auto credits = reponse.find("credits"); credits != reponse.end())
    prix = ", " + commun::ecrire_json(*credits, commun::FormeJson::compacte()) + " crédit(s)";
  kernel::ResultatOutil resultat;
  resultat.ok = true;
  resultat.mutation = true;
  resultat.contenu = "Image " + std::string(sources.empty() ? "créée" : "modifiée") + " : " + chemin.string() + " (" +
                     taille + ", qualité " + qualite + prix + ").";
  resultat.fichiers_produits = {chemin.string()};
  return resultat;
}

}  // namespace orvalin::video::adapters
