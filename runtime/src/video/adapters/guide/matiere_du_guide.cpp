// The capabilities that gather a guided video's material. Each reads the
// play's state and gives text, items, a schema, a verdict or a flag; only the
// controls write, through their verdict's values.
#include "video/adapters/guide/matiere_du_guide.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "tools/tools.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video/adapters/guide/valeurs_lues.hpp"
#include "video/adapters/series_des_tableaux.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::adapters::guide {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using kernel::Element;
using kernel::Etat;
using kernel::Verdict;

using lus::texte_de;

namespace {

// Written without accents or capitals because they are compared with words already folded by
// mots_du_sujet. A word added here must also reach MOT_DU_SUJET_MIN, or it would never be found.
constexpr std::array<std::string_view, 6> MOTS_DE_SERIE{"serie", "series", "episode", "episodes", "sequel", "suite"};

// A value an earlier step must have written; its absence is a malformed sequence.
const JsonOrdonne& requis(const Etat& etat, const char* cle, std::string_view capacite) {
  const auto it = etat.valeurs.find(cle);
  if (it == etat.valeurs.end())
    throw std::runtime_error(std::string(capacite) + " : « " + cle + " » manque dans l'état");
  // This is a reference into the state, valid only as long as that value stays in place.
  return *it;
}

std::string dossier_de(const Etat& etat, std::string_view capacite) {
  const JsonOrdonne& d = requis(etat, "dossier", capacite);
  if (!d.is_string()) throw std::runtime_error(std::string(capacite) + " : « dossier » n'est pas un texte");
  return d.get<std::string>();
}

// A lenient reading, unlike requis: a missing key, a value that is not a list and an entry that is
// not a text simply yield fewer paths. Callers take an empty list as the signal to try their next
// source.
std::vector<std::string> chemins_de(const Etat& etat, const char* cle) {
  std::vector<std::string> chemins;
  const auto it = etat.valeurs.find(cle);
  if (it == etat.valeurs.end() || !it->is_array()) return chemins;
  for (const auto& c : *it)
    if (c.is_string()) chemins.push_back(c.get<std::string>());
  return chemins;
}

const JsonOrdonne& objet_ou_vide(const Etat& etat, const char* cle) {
  // The empty object is static because the function returns a reference, which must still be valid
  // after the call.
  static const JsonOrdonne vide = JsonOrdonne::object();
  const auto it = etat.valeurs.find(cle);
  return it != etat.valeurs.end() && it->is_object() ? *it : vide;
}

std::string en_minuscules(std::string texte) {
  // Taking each byte as unsigned char matters: std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(texte.begin(), texte.end(), texte.begin(), [](unsigned char c) { return std::tolower(c); });
  return texte;
}

JsonOrdonne chemin_ou_nul(const std::optional<std::string>& chemin) {
  return chemin ? JsonOrdonne(*chemin) : JsonOrdonne();
}

std::size_t rang_du_role(std::string_view role) {
  // An unknown role gets ROLES_PHOTO.size(), one past the last rank; photo_lue uses that value to
  // recognise it.
  return static_cast<std::size_t>(std::find(ROLES_PHOTO.begin(), ROLES_PHOTO.end(), role) - ROLES_PHOTO.begin());
}

// The enumeration of a schema property, or nothing when the list is empty.
void enumerer(JsonOrdonne& propriete, const std::vector<std::string>& valeurs) {
  // An empty "enum" would accept no value at all, so the property then stays open.
  if (!valeurs.empty()) propriete["enum"] = valeurs;
}

JsonOrdonne objet_de_schema(std::string_view titre, JsonOrdonne proprietes) {
  // Every property is made required and no other is allowed. The names are gathered here, before
  // the properties are moved into the result.
  JsonOrdonne requis_ = JsonOrdonne::array();
  for (auto it = proprietes.begin(); it != proprietes.end(); ++it) requis_.push_back(it.key());
  return {{"title", titre},
          {"type", "object"},
          {"properties", std::move(proprietes)},
          {"required", std::move(requis_)},
          {"additionalProperties", false}};
}

JsonOrdonne texte_de_schema(std::int64_t max, std::string_view description) {
  return {{"type", "string"}, {"maxLength", max}, {"description", description}};
}

// A photo opened for the model: one larger than what the model is shown is
// decoded at the strongest JPEG reduction that still covers that size (a
// 12-Mpx phone photo at half its sides, four times fewer pixels to decode);
// any other image, or one whose header does not read, whole.
commun::Resultat<tools::ImageDecodee> ouvrir_pour_le_modele(const fs::path& chemin) {
  const auto taille = tools::taille_affichee(chemin);
  if (!taille) return tools::ouvrir_image_vue(chemin);
  const int grand = std::max(taille->largeur, taille->hauteur);
  const int petit = std::min(taille->largeur, taille->hauteur);
  // An image that already fits gains nothing from a reduction, and a side below 1 cannot be used
  // to work out a minimum.
  if (grand <= tools::COTE_MAX || petit < 1) return tools::ouvrir_image_vue(chemin);
  // The shorter side once the longer is brought to COTE_MAX, rounded up.
  const auto cote_min = static_cast<int>((static_cast<std::int64_t>(petit) * tools::COTE_MAX + grand - 1) / grand);
  // Rounding up keeps the reduced image from falling just short of the size shown. If COTE_MAX
  // were 1000, a 4000 by 3001 photo would need 750.25 on its shorter side, and (3001 * 1000 +
  // 3999) / 4000 gives 751. The product is computed in 64 bits so that large sides do not
  // overflow.
  return tools::ouvrir_image_reduite(chemin, cote_min);
}

// The element of one photo: its path, and its picture prepared only when the
// model looks at it.
Element element_de_photo(const std::string& chemin) {
  Element e;
  e.valeur = chemin;
  // The path is captured by value because this function has returned by the time the picture is
  // asked for. A photo that cannot be opened or prepared therefore raises its error at that later
  // moment, not while the list is being built.
  e.images = [chemin] {
    auto image = ouvrir_pour_le_modele(fs::path(chemin));
    if (!image) throw std::runtime_error("photo illisible : " + chemin + " (" + image.erreur().message + ")");
    auto vue = tools::image_vue(**image, chemin);
    if (!vue) throw std::runtime_error("photo illisible : " + chemin + " (" + vue.erreur().message + ")");
    return std::vector<kernel::ImageVue>{std::move(*vue)};
  };
  return e;
}

// Builds a usable record whatever the answer is worth. An answer that is absent or not an object
// is treated as an empty one, so the photo then gets the role "detail" and a caption drawn from
// its file name.
PhotoLue photo_lue(const Element& element, const std::optional<JsonOrdonne>& reponse) {
  const std::string chemin = element.valeur.is_string() ? element.valeur.get<std::string>() : std::string();
  const JsonOrdonne r = reponse && reponse->is_object() ? *reponse : JsonOrdonne::object();
  std::string role = texte_de(r, "role");
  if (rang_du_role(role) == ROLES_PHOTO.size()) role = "detail";
  // A blurred screenshot stays a screenshot.
  if (const auto nette = r.find("sharp");
      nette != r.end() && nette->is_boolean() && !nette->get<bool>() && role != "screen")
    role = "discard";
  std::string legende = texte_de(r, "caption");
  // The caption drawn from the file name goes through the same length limit as one given by the
  // model.
  if (legende.empty()) legende = domain::legende_du_fichier(chemin);
  legende = kernel::entier(legende, static_cast<std::int64_t>(LEGENDE_GUIDEE_MAX));
  return PhotoLue{chemin, std::move(legende), std::move(role)};
}

// The inventory of the play, or an empty one when the folder was not explored.
spaces::Inventaire inventaire_ou_vide(const Etat& etat) {
  return inventaire_de_l_etat(etat).value_or(spaces::Inventaire{});
}

// Accepts an id only if it belongs to the given category: a logo's id answered for the music gives
// nothing, even though the inventory knows it. An empty id is the model's way of choosing none.
template <typename Elements>
std::optional<std::string> chemin_parmi(const spaces::Inventaire& inv, const Elements& elements,
                                        const std::string& id) {
  if (id.empty()) return std::nullopt;
  for (const auto& e : elements)
    if (e.id == id) return inv.chemin(id);
  return std::nullopt;
}

std::vector<std::string> ids_de(const auto& elements) {
  std::vector<std::string> ids;
  for (const auto& e : elements) ids.push_back(e.id);
  return ids;
}

std::optional<commun::JsonOrdonne> profil_de(const OptionsDesCapacites& options) {
  // A missing reader, a reader that returns nothing and a null profile all come out as "no
  // profile", so callers have one case to test.
  if (!options.profil) return std::nullopt;
  auto profil = options.profil();
  if (profil && profil->is_null()) return std::nullopt;
  return profil;
}

// The texts that say what the video is about: the company's legal name, the
// README's first line and each read document's first line.
std::vector<std::string> textes_du_sujet(const Etat& etat, const spaces::Inventaire& inv,
                                         const OptionsDesCapacites& options) {
  // Without a line break, find returns npos and substr keeps the whole text.
  const auto premiere_ligne = [](std::string_view t) { return std::string(t.substr(0, t.find('\n'))); };
  std::vector<std::string> textes;
  if (const auto profil = profil_de(options); profil && profil->is_object())
    if (const auto identite = profil->find("identite"); identite != profil->end())
      textes.push_back(texte_de(*identite, "raison_sociale"));
  textes.push_back(premiere_ligne(inv.readme));
  for (const auto& [chemin, texte] : documents_lus(etat)) textes.push_back(premiere_ligne(texte));
  return textes;
}

bool en_motion_design(const Etat& etat) { return texte_de(etat.valeurs, "specialisation") == MOTION_DESIGN; }

bool demande_une_suite(const Etat& etat) {
  std::string demandes;
  if (const auto it = etat.valeurs.find("demandes"); it != etat.valeurs.end() && it->is_array())
    for (const auto& d : *it)
      if (d.is_string()) demandes += d.get<std::string>() + " ";
  // Whole words only: "suites" or "poursuite" asks for nothing. The six
  // words are all longer than a subject's shortest word.
  for (const auto& mot : mots_du_sujet({demandes}))
    if (std::find(MOTS_DE_SERIE.begin(), MOTS_DE_SERIE.end(), mot) != MOTS_DE_SERIE.end()) return true;
  return false;
}

// A schema that the state answers, used as it stands.
void schema(kernel::Domaine& d, const char* nom, std::function<JsonOrdonne(const Etat&)> schema_de) {
  // Registering the same name again replaces the earlier schema instead of being ignored.
  d.schemas.insert_or_assign(nom, kernel::Domaine::Schema(std::move(schema_de)));
}

// --- Families ---

void ajouter_les_arguments(kernel::Domaine& d, const OptionsDesCapacites& options) {
  d.schemas.insert_or_assign("video.faire", kernel::Domaine::Schema(ArgsFaire()));
  // The options are captured by value, since this function holds only a reference and the control
  // runs after it has returned.
  d.controles["video.arguments"] = [options](const Etat& etat) {
    auto lu = ArgsFaire().lire(etat.arguments);
    if (!lu) throw std::invalid_argument("video.arguments : " + lu.erreur().message);
    const fs::path video(lu->texte("path"));
    // Only the working folder may move to the conversation's own folder; the video keeps the path
    // that was asked for.
    const fs::path dossier = dossier_de_travail(video.parent_path(), options.dossier_partage,
                                                etat.contexte.conversation_id, options.dossier_des_conversations);
    JsonOrdonne citees = JsonOrdonne::array();
    for (const auto& p : lu->textes("photos")) {
      std::error_code erreur;
      // A cited path that is not an existing file is dropped without an error. If none is left,
      // the photos are sought as though none had been cited.
      if (fs::is_regular_file(p, erreur)) citees.push_back(p);
    }
    fs::path composition = video;
    // The composition sits beside the video under the same name: "/p/film.mp4" gives
    // "/p/film.json".
    composition.replace_extension(".json");
    Verdict v;
    v.valeurs["video"] = video.string();
    v.valeurs["dossier"] = dossier.string();
    v.valeurs["composition_chemin"] = composition.string();
    v.valeurs["citees"] = std::move(citees);
    v.valeurs["specialisation"] =
        specialisation_retenue(options.specialisation ? options.specialisation() : std::nullopt);
    // The data file is looked for once per play, here: the sources cannot write.
    v.valeurs["tableau"] = json_du_tableau(tableau_du_dossier(dossier));
    return v;
  };
  d.conditions["video.motion_design"] = [](const Etat& etat) { return en_motion_design(etat); };
}

void ajouter_les_photos(kernel::Domaine& d) {
  d.schemas.insert_or_assign("video.photo", kernel::Domaine::Schema(PhotoGuidee()));
  d.listes["video.photos"] = [](const Etat& etat) {
    // Three sources are tried in order, and the first that is not empty is used alone: the photos
    // cited in the call, those chosen from the exploration, then those at the root of the working
    // folder.
    std::vector<std::string> photos = chemins_de(etat, "citees");
    if (photos.empty()) photos = chemins_de(etat, "choisies");
    if (photos.empty())
      for (const auto& p : photos_a_la_racine(dossier_de(etat, "video.photos"))) photos.push_back(p.string());
    // The cut keeps the head of the list, so the order in which photos are cited decides which
    // remain.
    if (photos.size() > PHOTOS_MAX) photos.resize(PHOTOS_MAX);
    std::vector<Element> elements;
    for (const auto& p : photos) elements.push_back(element_de_photo(p));
    return elements;
  };
  d.lectures["video.photo_lue"] = [](const Etat&, const Element& element, const std::optional<JsonOrdonne>& reponse) {
    return photo_lue(element, reponse).json();
  };
  d.lectures["video.photo_sans_vue"] = [](const Etat&, const Element& element, const std::optional<JsonOrdonne>&) {
    // The answer is ignored on purpose: with no picture looked at, the caption comes from the file
    // name and the role is "detail".
    return photo_lue(element, std::nullopt).json();
  };
  // Turns the photo records into the edit's list: logos are taken out, discarded photos dropped,
  // and the rest sorted by role. Without a list of photos it still writes its three values, the
  // lists empty and the logo null, so later steps find their keys.
  d.controles["video.retenues"] = [](const Etat& etat) {
    std::vector<PhotoLue> gardees;
    JsonOrdonne logo;
    if (const auto it = etat.valeurs.find("photos"); it != etat.valeurs.end() && it->is_array())
      for (const auto& valeur : *it) {
        PhotoLue p = PhotoLue::depuis(valeur);
        if (p.chemin.empty()) continue;
        // "logo" anywhere in the file's name is enough, whatever role the model gave. Only the
        // first such file is kept as the logo, but the others leave the edit as well.
        if (domain::sans_accents(fs::path(p.chemin).stem().string()).find("logo") != std::string::npos) {
          if (logo.is_null()) logo = p.chemin;
          continue;
        }
        if (p.role != "discard") gardees.push_back(std::move(p));
      }
    // The sort must be stable: photos of the same role keep the order they came in. With roles of
    // rank 2, 0 and 2, photos A, B and C come out as B, A, C.
    std::stable_sort(gardees.begin(), gardees.end(),
                     [](const PhotoLue& a, const PhotoLue& b) { return rang_du_role(a.role) < rang_du_role(b.role); });
    JsonOrdonne retenues = JsonOrdonne::array();
    JsonOrdonne du_brief = JsonOrdonne::array();
    for (const auto& p : gardees) {
      retenues.push_back(p.json());
      // The same photos in the same order, under the keys of the brief; the role is reduced to
      // whether the photo is a screenshot.
      du_brief.push_back({{"path", p.chemin}, {"caption", p.legende}, {"screen", p.role == "screen"}});
    }
    Verdict v;
    v.valeurs["retenues"] = std::move(retenues);
    v.valeurs["photos_du_brief"] = std::move(du_brief);
    v.valeurs["logo_du_dossier"] = std::move(logo);
    return v;
  };
  // Reads "retenues" in the order video.retenues left it, so the numbers shown to the model,
  // counted from 1, follow the edit order.
  d.sources["video.photos_du_montage"] = [](const Etat& etat) {
    std::vector<PhotoLue> retenues;
    if (const auto it = etat.valeurs.find("retenues"); it != etat.valeurs.end() && it->is_array())
      for (const auto& valeur : *it) retenues.push_back(PhotoLue::depuis(valeur));
    // With no photo the model gets an explicit instruction rather than an empty section.
    if (retenues.empty()) return std::string("## Photos\nNone: pick a kind that needs no photo.");
    std::string texte = "## Photos (in edit order)";
    for (std::size_t i = 0; i < retenues.size(); ++i) {
      const auto& p = retenues[i];
      texte += "\n" + std::to_string(i + 1) + ". " +
               (p.legende.empty() ? fs::path(p.chemin).filename().string() : p.legende);
    }
    return texte;
  };
}

void ajouter_l_exploration(kernel::Domaine& d, const OptionsDesCapacites& options) {
  d.conditions["video.a_explorer"] = [](const Etat& etat) {
    // The folder is explored only when there is nothing more direct to use: no cited photo still
    // valid and no image at its root.
    return chemins_de(etat, "citees").empty() && photos_a_la_racine(dossier_de(etat, "video.a_explorer")).empty();
  };
  d.controles["video.explorer"] = [options](const Etat& etat) {
    const std::string dossier = dossier_de(etat, "video.explorer");
    std::optional<spaces::Inventaire> inv = options.inventaire ? options.inventaire(dossier) : std::nullopt;
    // An inventory holding only colours, a plan or a git flag counts as nothing found.
    const bool utile =
        inv && (!inv->images.empty() || !inv->logos.empty() || !inv->musiques.empty() || !inv->charte.empty() ||
                !inv->readme.empty() || !inv->documents.empty() || !inv->projets_video.empty());
    Verdict v;
    // Null, not an empty inventory, is what makes video.a_explore false afterwards.
    v.valeurs["inventaire"] = utile ? json_de_l_inventaire(*inv) : JsonOrdonne();
    return v;
  };
  d.conditions["video.a_explore"] = [](const Etat& etat) { return inventaire_de_l_etat(etat).has_value(); };
  d.conditions["video.a_des_documents"] = [](const Etat& etat) {
    const auto inv = inventaire_de_l_etat(etat);
    return inv && !inv->documents.empty();
  };
  d.sources["video.trouve"] = [](const Etat& etat) {
    const auto inv = inventaire_de_l_etat(etat);
    if (!inv) return std::string();
    // The inventory's text is bounded differently according to whether the model is local.
    return std::string(INVENTAIRE) + "\n" + inv->texte(etat.capacites.local ? INVENTAIRE_LOCAL : INVENTAIRE_HUB);
  };

  schema(d, "video.lecture", [](const Etat& etat) {
    const auto inv = inventaire_de_l_etat(etat);
    // Asking which documents to read makes no sense without an inventory, so this throws where
    // video.choix accepts an empty one.
    if (!inv) throw std::runtime_error("video.lecture : le dossier n'a pas été exploré");
    JsonOrdonne id = {{"type", "string"}};
    // The model can answer only with ids that exist. With no document the list is empty and the id
    // stays a free text.
    enumerer(id, ids_de(inv->documents));
    JsonOrdonne proprietes = JsonOrdonne::object();
    proprietes["reason"] = texte_de_schema(120, "One short sentence: why.");
    proprietes["read"] = {{"type", "array"},
                          {"items", std::move(id)},
                          {"maxItems", LUS_MAX},
                          {"description", "The ids of the documents to read, most useful first."}};
    return objet_de_schema("reading", std::move(proprietes));
  });
  d.controles["video.lire"] = [](const Etat& etat) {
    const spaces::Inventaire inv = inventaire_ou_vide(etat);
    const auto document = [&](const std::string& id) -> const spaces::domain::Document* {
      // The pointers returned lead into inv, a local copy that lives until the end of this
      // control; they must not be kept beyond it.
      for (const auto& doc : inv.documents)
        if (doc.id == id) return &doc;
      return nullptr;
    };
    std::vector<const spaces::domain::Document*> a_lire;
    const JsonOrdonne& lecture = objet_ou_vide(etat, "lecture");
    if (const auto read = lecture.find("read"); read != lecture.end() && read->is_array())
      for (const auto& id : *read) {
        // A model may answer 3 instead of "3"; writing a value that is not a text as JSON lets it
        // match the id all the same.
        const auto* doc = document(id.is_string() ? id.get<std::string>() : id.dump());
        // Unknown ids, repeats and anything past LUS_MAX are ignored. Comparing pointers is enough
        // to spot a repeat, because the same id always leads to the same document.
        if (doc && std::find(a_lire.begin(), a_lire.end(), doc) == a_lire.end() && a_lire.size() < LUS_MAX)
          a_lire.push_back(doc);
      }
    // When no answer was usable, the first documents of the inventory are read, up to
    // LUS_PAR_DEFAUT, leaving out those marked "commun".
    if (a_lire.empty())
      for (const auto& doc : inv.documents)
        if (!doc.commun && a_lire.size() < LUS_PAR_DEFAUT) a_lire.push_back(&doc);
    const std::size_t borne = etat.capacites.local ? LU_LOCAL : LU_HUB;
    JsonOrdonne lus = JsonOrdonne::array();
    for (const auto* doc : a_lire) {
      const auto chemin = inv.chemin(doc->id);
      if (!chemin) continue;
      std::string texte = texte_du_document(*chemin, borne);
      // The path kept for quoting is the inventory's own, while the file was opened through the
      // one inv.chemin returned. A document that gave no text is left out, so it does not count as
      // material later.
      if (!texte.empty()) lus.push_back(JsonOrdonne::array({doc->chemin, std::move(texte)}));
    }
    Verdict v;
    v.valeurs["lus"] = std::move(lus);
    return v;
  };
  d.sources["video.lus"] = [](const Etat& etat) {
    const auto lus = documents_lus(etat);
    if (lus.empty()) return std::string();
    std::string texte(LUS);
    texte += "\n";
    for (const auto& [chemin, contenu] : lus) texte += "\n" + kernel::donnee_citee(contenu, chemin) + "\n";
    // Removes the line break after the last quotation; there is always one, as the empty list
    // returned earlier.
    texte.pop_back();
    return texte;
  };

  schema(d, "video.choix", [](const Etat& etat) {
    const spaces::Inventaire inv = inventaire_ou_vide(etat);
    const auto parmi = [](std::vector<std::string> valeurs, std::string_view description) {
      // The empty text is added as a last value so that the model can choose none. It also keeps
      // the enumeration from being empty when the inventory has nothing of that kind.
      valeurs.emplace_back();
      return JsonOrdonne{{"type", "string"}, {"enum", std::move(valeurs)}, {"description", description}};
    };
    JsonOrdonne proprietes = JsonOrdonne::object();
    proprietes["reason"] = texte_de_schema(120, "One short sentence: why.");
    proprietes["images"] = parmi(ids_de(inv.images), "The folder of photos the video shows, or empty.");
    proprietes["logo"] = parmi(ids_de(inv.logos), "The logo of the company, or empty.");
    proprietes["music"] = parmi(ids_de(inv.musiques), "The music of the video, or empty.");
    proprietes["brand_color"] = parmi(inv.couleurs, "The main brand color of the charte, or empty.");
    return objet_de_schema("choice", std::move(proprietes));
  });
  // Turns the ids the model chose into real paths, checked against the inventory. It writes the
  // photos for video.photos in "choisies", and in "servi" a summary that video.matiere reads to
  // decide whether there is enough to work with.
  d.controles["video.choisis"] = [options](const Etat& etat) {
    const spaces::Inventaire inv = inventaire_ou_vide(etat);
    const JsonOrdonne& choix = objet_ou_vide(etat, "choix");
    const bool motion = en_motion_design(etat);
    std::optional<std::string> images = chemin_parmi(inv, inv.images, texte_de(choix, "images"));
    // Outside motion design the video needs photos, so the first folder of the inventory stands in
    // when the model chose none.
    if (!images && !motion && !inv.images.empty()) images = inv.chemin(inv.images.front().id);
    if (images && motion) {
      // A folder of loose photos says nothing of the subject: motion design
      // then draws rather than show them.
      const std::string relatif = fs::path(*images).lexically_relative(inv.dossier).generic_string();
      // The path is taken relative to the explored folder, so that its parents' names cannot
      // match. From "/p/acme", the folder "/p/acme/photos/mer" is judged on "photos/mer" alone,
      // and "acme" plays no part.
      if (!nomme_le_sujet(relatif, mots_du_sujet(textes_du_sujet(etat, inv, options)))) images.reset();
    }
    JsonOrdonne choisies = JsonOrdonne::array();
    if (images)
      for (const auto& p : photos_a_la_racine(*images))
        if (choisies.size() < PHOTOS_MAX) choisies.push_back(p.string());

    std::optional<std::string> musique;
    if (const auto dossier = chemin_parmi(inv, inv.musiques, texte_de(choix, "music"))) {
      std::vector<fs::path> fichiers;
      std::error_code erreur;
      // A folder that cannot be read ends the loop without throwing, and the video then has no
      // music unless files were already found.
      for (fs::directory_iterator it(*dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
        std::error_code e;
        const std::string ext = en_minuscules(it->path().extension().string());
        if (it->is_regular_file(e) && std::find(MUSIQUES.begin(), MUSIQUES.end(), ext) != MUSIQUES.end())
          fichiers.push_back(it->path());
      }
      // The smallest path is taken, so the same folder gives the same piece each time whatever the
      // listing order.
      if (!fichiers.empty()) musique = std::min_element(fichiers.begin(), fichiers.end())->string();
    }

    std::optional<std::string> couleur;
    const std::string couleur_dite = en_minuscules(texte_de(choix, "brand_color"));
    for (const auto& c : inv.couleurs)
      if (!couleur_dite.empty() && en_minuscules(c) == couleur_dite) couleur = c;

    Verdict v;
    v.valeurs["choisies"] = std::move(choisies);
    // Null means that nothing was kept for that key, while "readme" is a boolean; the test in
    // video.matiere allows for both.
    v.valeurs["servi"] = {{"readme", !inv.readme.empty()},
                          {"images", chemin_ou_nul(images)},
                          {"logo", chemin_ou_nul(chemin_parmi(inv, inv.logos, texte_de(choix, "logo")))},
                          {"music", chemin_ou_nul(musique)},
                          {"brand_color", chemin_ou_nul(couleur)}};
    return v;
  };
  d.controles["video.matiere"] = [options](const Etat& etat) {
    const JsonOrdonne& servi = requis(etat, "servi", "video.matiere");
    const auto present = [&](const char* cle) {
      const auto it = servi.find(cle);
      // Null and false both count as absent, the latter for "readme", which is never null.
      return it != servi.end() && !it->is_null() && *it != false;
    };
    Verdict v;
    // Any one of these is enough: images, a logo, a README, a document read or a profile. Music or
    // a brand colour alone is not, since neither gives anything to say or show.
    if (present("images") || present("logo") || present("readme") || !documents_lus(etat).empty() || profil_de(options))
      return v;
    v.ok = false;
    const auto inv = inventaire_de_l_etat(etat);
    // The reason lists what was found before saying what is missing, so that the refusal can be
    // acted upon.
    v.motif = std::string(MATIERE_INSUFFISANTE) + "\n" + (inv ? inv->texte(INVENTAIRE_LOCAL) : std::string()) + "\n" +
              std::string(IL_MANQUE);
    return v;
  };
}

void ajouter_les_donnees(kernel::Domaine& d) {
  d.conditions["video.a_des_donnees"] = [](const Etat& etat) { return tableau_de_l_etat(etat).has_value(); };
  d.sources["video.tableau"] = [](const Etat& etat) {
    const auto tableau = tableau_de_l_etat(etat);
    if (!tableau) return std::string();
    std::string texte = std::string(TABLEAU) + "\n" + fs::path(tableau->chemin).filename().string() + ": columns " +
                        commun::joindre(tableau->entetes, ", ");
    // The headers and at most three rows are shown: enough to recognise the columns without
    // sending the whole table.
    for (std::size_t i = 0; i < tableau->lignes.size() && i < 3; ++i)
      texte += "\n" + commun::joindre(tableau->lignes[i], ", ");
    return texte;
  };
  schema(d, "video.colonne", [](const Etat& etat) {
    const auto tableau = tableau_de_l_etat(etat);
    // The "-" stands in when there is no column of figures, because an enumeration needs at least
    // one value.
    std::vector<std::string> colonnes =
        tableau && !tableau->colonnes_de_nombres.empty() ? tableau->colonnes_de_nombres : std::vector<std::string>{"-"};
    JsonOrdonne proprietes = JsonOrdonne::object();
    proprietes["column"] = {
        {"type", "string"}, {"enum", std::move(colonnes)}, {"description", "The column of figures to show."}};
    proprietes["measures"] = texte_de_schema(40, "What it measures, a few words, in the language of the request.");
    return objet_de_schema("data_column", std::move(proprietes));
  });
  d.controles["video.donnees"] = [](const Etat& etat) {
    Verdict v;
    const auto tableau = tableau_de_l_etat(etat);
    // Without a table, or when the chosen column gives no series, the verdict carries no values.
    // Neither case is an error: the video is simply made without figures.
    if (!tableau) return v;
    const JsonOrdonne& colonne = objet_ou_vide(etat, "colonne");
    const auto serie = domain::series::serie_de(*tableau, texte_de(colonne, "column"));
    if (!serie) return v;
    v.valeurs["serie"] = json_de_la_serie(*serie);
    // The schema already asks for 40 characters, but an answer may not respect it; the cut counts
    // characters, so it cannot split one.
    v.valeurs["mesure"] = std::string(commun::premiers_points(texte_de(colonne, "measures"), 40));
    v.valeurs["resume_des_donnees"] = domain::series::resume_de_la_serie(tableau->chemin, *serie);
    return v;
  };
  d.sources["video.donnees_lues"] = [](const Etat& etat) {
    const std::string resume = texte_de(etat.valeurs, "resume_des_donnees");
    return resume.empty() ? std::string() : std::string(DONNEES) + "\n" + resume;
  };
}

void ajouter_les_episodes(kernel::Domaine& d) {
  d.sources["video.episodes"] = [](const Etat& etat) {
    // The request is tested first, so the folder is searched for episodes only when a sequel or a
    // series was asked for.
    if (!demande_une_suite(etat)) return std::string();
    const auto episodes = episodes_de_la_serie(dossier_de(etat, "video.episodes"));
    if (episodes.empty()) return std::string();
    std::string texte(EPISODES);
    // Only the last EPISODES_SERVIS are shown: with 12 episodes and 5 served, the loop starts at
    // index 7. The comparison comes before the subtraction because these sizes are unsigned and
    // would wrap around when there are fewer episodes.
    const std::size_t debut = episodes.size() > EPISODES_SERVIS ? episodes.size() - EPISODES_SERVIS : 0;
    for (std::size_t i = debut; i < episodes.size(); ++i)
      texte += "\n" + commun::ecrire_json(episodes[i], commun::FormeJson::lisible());
    return texte;
  };
}

}  // namespace

// The families register under distinct names, so the order of these calls does not matter. The
// order of play does: video.arguments writes "dossier", which several others throw without, and
// video.matiere needs the "servi" that video.choisis writes.
void ajouter_la_matiere(kernel::Domaine& domaine, const OptionsDesCapacites& options) {
  ajouter_les_arguments(domaine, options);
  ajouter_les_photos(domaine);
  ajouter_l_exploration(domaine, options);
  ajouter_les_donnees(domaine);
  ajouter_les_episodes(domaine);
}

}  // namespace orvalin::video::adapters::guide
