/*
 * Two forms of one tool turn a model's arguments into a composition file and answer with a text
 * the model can act on. The online form accepts a full composition or a template with its content,
 * first renaming, moving and merging loosely written arguments; the local form builds the
 * composition from a flat brief. Both write the file first, then ask the engine for layout errors,
 * so a result that is not ok can still have produced a file. When the arguments fall short, the
 * answer usually carries a call or a brief to fill in. The const methods list the files a call
 * touches, and the two execution entry points differ in where their correction notes come from.
 */
#include "video/adapters/composer_video.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "commun/commun.hpp"
#include "video/adapters/outils_video.hpp"
#include "video/application/brief.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using domain::Composition;

namespace {

constexpr const char* DESCRIPTION_EN_LIGNE =
    "Écrit la composition d'une vidéo courte (.json) : des scènes avec durée, fond (couleur ou photo), calques "
    "(texte, image, chiffre, liste, avant / après), animations et transitions. Donne une composition complète, ou "
    "un gabarit prêt (template) et ses champs (content). Le moteur met le texte en page ; l'outil dit ce qui ne "
    "tient pas. Ensuite : render_video. Chaque scène peut s'écrire en scène libre, comme un motion designer qui "
    "code : le champ html de la scène, animé en CSS (une équation qui se pose, une carte et son trajet, un compteur "
    "qui défile, des vœux qui éclatent), mêmes contrôles. Calques, motifs et gabarits sont des blocs prêts, pris "
    "quand ils conviennent.";

constexpr const char* DESCRIPTION_LOCALE =
    "Builds a short video from a brief: fill only the facts of the request (kind, company, style, city, contact, "
    "title, slogan, points, figures, photos with a one-line caption each, destination). The code picks the "
    "template, format, colors, visuals, opening and ending, and lists what is shown. Never write scenes. Then: "
    "render_video.";

constexpr std::string_view REFAIS_L_APPEL =
    "Refais l'appel ainsi : remplace ce qui est en MAJUSCULES, garde le reste, puis render_video.";
// Added by the online form to the engine's errors, so this mismatch alone makes the result not ok
// even when the layout fits.
constexpr std::string_view SOCIAL_EN_PAYSAGE =
    "destination social en paysage (16:9) : les réseaux montrent la vidéo en 9:16 ; passe format à portrait (ou "
    "retire format), ou destination à web si elle n'est pas pour les réseaux.";

// These names are tried before the aliases, so an alias spelled like one of them would have no
// effect.
constexpr std::array<std::string_view, 4> CHAMPS_DES_ARGUMENTS{"path", "composition", "template", "content"};

// ---- Preparation of the online arguments ----

std::optional<std::string_view> champ_de(std::string_view nom) {
  for (std::string_view champ : CHAMPS_DES_ARGUMENTS)
    if (nom == champ) return champ;
  for (const AliasDArgument& alias : ALIAS_DES_ARGUMENTS)
    if (nom == alias.nom) return alias.champ;
  return std::nullopt;
}

// A text that opens an object is read as one; it stays the text when it is
// not valid JSON.
template <typename J>
J objet_si_ecrit_en_texte(const J& valeur) {
  if (!valeur.is_string()) return valeur;
  const std::string& texte = valeur.template get_ref<const std::string&>();
  // Trimming serves the test alone; the parser gets the whole text. A string that opens with '['
  // or a digit stays a string.
  if (!domain::rogne(texte).starts_with('{')) return valeur;
  // Each JSON flavour goes through its own reader, so a text nested in ordered arguments keeps its
  // key order as well.
  if constexpr (std::is_same_v<J, JsonOrdonne>) {
    auto lu = commun::lire_json_ordonne(texte);
    return lu ? std::move(lu).valeur() : valeur;
  } else {
    auto lu = commun::lire_json(texte);
    return lu ? std::move(lu).valeur() : valeur;
  }
}

// Null, "", [] and {} count as empty, while 0 and false are real values and are kept.
template <typename J>
bool vide(const J& v) {
  return v.is_null() || (v.is_string() && v.template get_ref<const std::string&>().empty()) ||
         ((v.is_array() || v.is_object()) && v.empty());
}

template <typename J>
std::string en_texte(const J& v) {
  return v.is_string() ? v.template get<std::string>() : commun::ecrire_json(v, commun::FormeJson::lisible());
}

// A template named: a value neither null nor empty.
template <typename J>
bool gabarit_nomme(const J& prepares) {
  // A template of another type, a number for instance, still counts as named, which is why
  // messages print it through en_texte.
  if (!prepares.is_object()) return false;
  const auto it = prepares.find("template");
  return it != prepares.end() && !it->is_null() && !(it->is_string() && it->template get_ref<const std::string&>().empty());
}

// Works in one pass whose steps depend on each other: aliases are resolved before the template is
// looked up, and stray fields join the content before a composition lends its own, so a stray
// field wins over the composition's. The input is left unchanged; the result is a new object with
// notes on what was corrected.
template <typename J>
ArgumentsPrepares<J> preparation(const J& arguments) {
  ArgumentsPrepares<J> sortie{arguments, {}};
  // Arguments that are not an object come back as given and without notes, leaving the refusal to
  // the validation.
  if (!arguments.is_object()) return sortie;
  J prepares = J::object();
  J egares = J::object();
  // 1. Names: an alias becomes its field, the first value of a field wins.
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const auto champ = champ_de(it.key());
    if (!champ) {
      // Unknown names are set aside because their destination depends on template and content,
      // which may come later in the iteration.
      egares[it.key()] = it.value();
      continue;
    }
    const std::string nom(*champ);
    // First means first in the iteration order of J. A null value also holds the place: once a
    // field is stored as null, a later alias of it is not taken.
    if (!prepares.contains(nom)) prepares[nom] = objet_si_ecrit_en_texte(it.value());
  }
  // 2. The template's canonical name.
  if (auto t = prepares.find("template"); t != prepares.end()) *t = domain::nom_de_gabarit(*t);
  // 3. Stray fields join the content of a template call.
  const bool nomme = gabarit_nomme(prepares);
  // Stray fields are merged when a template is named or the content is an object, and the content
  // is an object, null or absent. With {"template": "title", "slogan": "X"}, where slogan is not
  // an alias, the content becomes {"slogan": "X"}. In other cases, such as content that is
  // unparsed text, they do not reach the prepared arguments. A key already in the content keeps
  // its value.
  if (!egares.empty()) {
    const auto c = prepares.find("content");
    const bool objet = c != prepares.end() && c->is_object();
    const bool absent = c == prepares.end() || c->is_null();
    if ((nomme || objet) && (objet || absent)) {
      J contenu = objet ? *c : J::object();
      for (auto it = egares.begin(); it != egares.end(); ++it)
        if (!contenu.contains(it.key())) contenu[it.key()] = it.value();
      prepares["content"] = std::move(contenu);
    }
  }
  // 4. A composition beside a template and its content lends its skeleton.
  if (nomme && prepares.contains("content") && prepares["content"].is_object()) {
    // A null composition is left in place and brings no note, since it competes with nothing.
    if (auto comp = prepares.find("composition"); comp != prepares.end() && !comp->is_null()) {
      // Copied before the erase, which destroys the element that comp points to; the skeleton
      // fields are read from this copy afterwards.
      const J composition = *comp;
      prepares.erase(comp);
      J& contenu = prepares["content"];
      // A composition that is not an object lends nothing, yet it is still removed and reported in
      // the note.
      if (composition.is_object())
        for (std::string_view s : CHAMPS_DU_SQUELETTE) {
          const std::string champ(s);
          const auto donne = composition.find(champ);
          if (donne == composition.end() || donne->is_null()) continue;
          // The content has priority: a skeleton field is copied where the content lacks it or
          // holds an empty value. Testing contains first keeps operator[] from inserting a null
          // just to look.
          if (!contenu.contains(champ) || vide(contenu[champ])) contenu[champ] = *donne;
        }
      sortie.notes.push_back("gabarit " + en_texte(prepares["template"]) +
                             " appliqué avec content ; la composition jointe est ignorée (donne l'un ou l'autre).");
    }
  }
  // 5. What the content's repair will say; the validation repairs it again.
  if (auto c = prepares.find("content"); c != prepares.end() && c->is_object()) {
    // The notes are kept and the repaired content is dropped, so the arguments still carry the
    // content as merged above.
    auto repare = domain::normaliser_contenu(*c);
    sortie.notes.insert(sortie.notes.end(), repare.notes.begin(), repare.notes.end());
  }
  // Until this line the result held the caller's arguments; the prepared object replaces them once
  // every step has run.
  sortie.arguments = std::move(prepares);
  return sortie;
}

// Expects an object. A label made of blanks is treated like a missing or null one, whereas a label
// that is not a string counts as present.
template <typename J>
bool sans_libelle(const J& chiffre) {
  const auto l = chiffre.find("label");
  return l == chiffre.end() || l->is_null() ||
         (l->is_string() && domain::rogne(l->template get_ref<const std::string&>()).empty());
}

// Builds the call the model can send back: the repaired content keeps what was given, and the
// missing fields receive capitalised placeholders matching the instruction that precedes the JSON.
template <typename J>
std::string appel(const J& prepares, const std::vector<std::string>& manquants) {
  J contenu = J::object();
  if (prepares.is_object())
    if (const auto c = prepares.find("content"); c != prepares.end() && c->is_object())
      contenu = domain::normaliser_contenu(*c).contenu;
  // Covers a repair that yields something other than an object, since the placeholders below are
  // written by key.
  if (!contenu.is_object()) contenu = J::object();
  for (const std::string& champ : manquants) {
    // This name points inside the figures, so the values already given must survive. With
    // [{"value": 12, "label": " "}, {"value": 3, "label": "ans"}], the first figure gets the
    // placeholder label and the second is unchanged. Entries that are not objects are skipped.
    if (champ == "figures.label") {
      if (auto f = contenu.find("figures"); f != contenu.end() && f->is_array())
        for (auto& chiffre : *f)
          if (chiffre.is_object() && sans_libelle(chiffre)) chiffre["label"] = std::string(LIBELLE_A_REMPLIR);
      continue;
    }
    // A listed field is overwritten even if the content had a value, because the caller names it
    // as missing. A name without an entry in the table adds nothing.
    for (const ARemplir& a : A_REMPLIR())
      if (a.champ == champ) contenu[champ] = J(a.valeur);
  }
  // An absent argument is shown as null, so the three keys of the call appear whatever was given.
  const auto valeur = [&](const char* champ) {
    if (!prepares.is_object()) return JsonOrdonne();
    const auto it = prepares.find(champ);
    return it == prepares.end() ? JsonOrdonne() : JsonOrdonne(*it);
  };
  // Ordered JSON whichever flavour came in, so the model reads path, template, then content.
  JsonOrdonne ligne = JsonOrdonne::object();
  ligne["path"] = valeur("path");
  ligne["template"] = valeur("template");
  ligne["content"] = JsonOrdonne(contenu);
  return std::string(REFAIS_L_APPEL) + "\n" + commun::ecrire_json(ligne, commun::FormeJson::lisible());
}

// ---- Shared by both forms ----

bool finit_par_json(std::string_view chemin) {
  // The size check protects the substr below, whose start would otherwise wrap around. The
  // comparison ignores case: "film.JSON" passes, and so does ".json" alone.
  if (chemin.size() < 5) return false;
  std::string fin(chemin.substr(chemin.size() - 5));
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of accented letters have where char is signed.
  std::transform(fin.begin(), fin.end(), fin.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return fin == ".json";
}

// The file name alone, whichever separator the path uses.
std::string nom_seul(std::string_view chemin) {
  // Searches for both separators instead of using fs::path, which does not treat a backslash as a
  // separator on POSIX systems. "C:\photos\a.jpg" gives "a.jpg"; a path ending in a separator
  // gives an empty name.
  const auto separateur = chemin.find_last_of("\\/");
  return std::string(separateur == std::string_view::npos ? chemin : chemin.substr(separateur + 1));
}

// Turns slashes into backslashes on Windows and changes nothing on POSIX, so the path shown can
// differ in form from the one received.
std::string forme_du_poste(const std::string& chemin) { return fs::path(chemin).make_preferred().string(); }

// The composition written where the model asks, replacing any file; a
// failure reaches the engine, which answers with its generic error.
void ecrire(const std::string& chemin, const Composition& composition) {
  auto ecrit = commun::ecrire_atomiquement(chemin, domain::ecrire_composition(composition));
  if (!ecrit) throw std::runtime_error("écriture de " + chemin + " : " + ecrit.erreur().message);
}

// The engine's layout errors. A photo it cannot decode is one more thing for
// the model to mend, told with the others; an engine that cannot load is
// the tool's failure.
std::vector<std::string> mise_en_page(MoteurVideo& moteur, const Composition& composition) {
  // An empty list means the engine found nothing to report. Callers reach this after writing the
  // file, so an exception thrown here leaves that file on disk.
  auto erreurs = moteur.erreurs_de_mise_en_page(composition);
  if (erreurs) return std::move(erreurs).valeur();
  if (erreurs.erreur().code == "image_illisible") return {"photo ou logo illisible : " + erreurs.erreur().message};
  throw std::runtime_error(erreurs.erreur().message);
}

std::string lignes(std::string_view titre, const std::vector<std::string>& elements) {
  std::string texte = "\n" + std::string(titre);
  for (const std::string& e : elements) texte += "\n- " + e;
  return texte;
}

std::string taille_de(const Composition& composition) {
  const auto [largeur, hauteur] = domain::taille(composition);
  return std::to_string(largeur) + "×" + std::to_string(hauteur);
}

// Mutation and the produced file are declared even when ok is false, because callers come here
// after the write has succeeded.
kernel::ResultatOutil ecrite(std::string contenu, bool ok, const std::string& chemin) {
  kernel::ResultatOutil resultat;
  resultat.ok = ok;
  resultat.contenu = std::move(contenu);
  resultat.mutation = true;
  resultat.fichiers_produits = {chemin};
  return resultat;
}

// ---- The summary ----

std::string piece_du_calque(const domain::Calque& calque) {
  // An empty string tells resume to leave the layer out, which is how types not handled below stay
  // silent. A figure reads value, unit if any, quoted label, then the visual in parentheses if one
  // is set.
  const std::string type = calque.type();
  if (type == "text") return calque.texte("role") + " " + entre_guillemets(calque.texte("text"));
  if (type == "image") return "image " + nom_seul(calque.texte("path")) + " (" + calque.texte("position") + ")";
  if (type == "figure") {
    std::string piece = "chiffre " + domain::nombre_general(calque.nombre("value"));
    if (const std::string unite = calque.texte("unit"); !unite.empty()) piece += " " + unite;
    piece += " " + entre_guillemets(calque.texte("label"));
    if (const auto visuel = calque.texte_optionnel("visual")) piece += " (" + *visuel + ")";
    return piece;
  }
  if (type == "icon") return "pictogramme " + calque.texte("name");
  if (type == "list") return "liste de " + std::to_string(calque["items"].size());
  if (type == "before_after")
    return "avant / après " + nom_seul(calque.texte("before")) + " → " + nom_seul(calque.texte("after"));
  if (type == "lower_third") return "bandeau " + entre_guillemets(calque.texte("title"));
  if (type == "call_to_action") {
    std::string piece = "appel " + entre_guillemets(calque.texte("text"));
    if (const auto contact = calque.texte_optionnel("contact"); contact && !contact->empty())
      piece += " (" + *contact + ")";
    return piece;
  }
  if (type == "chart")
    return "graphique " + calque.texte("style") + " de " + std::to_string(calque["items"].size());
  return {};  // motifs and curves say nothing here
}

}  // namespace

// Built once on first use and shared by reference. The field names must match those the template
// construction reports as missing, since appel looks them up by exact equality. The figures entry
// is an array holding one whole figure, so the placeholder already has the expected shape.
const std::vector<ARemplir>& A_REMPLIR() {
  static const std::vector<ARemplir> a_remplir = [] {
    JsonOrdonne chiffre = JsonOrdonne::object();
    chiffre["value"] = "NOMBRE";
    chiffre["unit"] = "";
    chiffre["label"] = std::string(LIBELLE_A_REMPLIR);
    return std::vector<ARemplir>{{"title", "TITRE"},
                                 {"figures", JsonOrdonne::array({chiffre})},
                                 {"before", "CHEMIN ABSOLU DE LA PHOTO AVANT"},
                                 {"after", "CHEMIN ABSOLU DE LA PHOTO APRÈS"},
                                 {"images", JsonOrdonne::array({"CHEMIN ABSOLU D'UNE PHOTO"})}};
  }();
  return a_remplir;
}

// Capitals mark what the model has to replace, and style spells out its choices. The object is
// shared and constant, so a caller wanting its own path works on a copy.
const JsonOrdonne& EXEMPLE_DE_BRIEF() {
  static const JsonOrdonne exemple = [] {
    JsonOrdonne photo = JsonOrdonne::object();
    photo["path"] = "CHEMIN ABSOLU";
    photo["caption"] = "CE QUE MONTRE LA PHOTO";
    JsonOrdonne e = JsonOrdonne::object();
    e["path"] = "CHEMIN ABSOLU .json";
    e["kind"] = "auto";
    e["company"] = "NOM DE L'ENTREPRISE";
    e["city"] = "VILLE";
    e["style"] = "calm | bold | elegant | natural | tech | festive | warm | sober";
    e["contact"] = "TÉLÉPHONE";
    e["points"] = JsonOrdonne::array({"SERVICE"});
    e["photos"] = JsonOrdonne::array({photo});
    return e;
  }();
  return exemple;
}

// With a path, the example repeats the caller's own, leaving one placeholder fewer to fill.
std::string exemple_de_brief(const std::optional<std::string>& chemin) {
  JsonOrdonne exemple = EXEMPLE_DE_BRIEF();
  if (chemin) exemple["path"] = *chemin;
  return commun::ecrire_json(exemple, commun::FormeJson::lisible());
}

// Composition, template and content are all optional here, so the schema accepts a call with none
// of them; the rule of one form or the other is enforced in composer.
const kernel::Modele& ArgsComposer() {
  static const kernel::Modele modele =
      kernel::modele("ArgsComposer")
          .champ("path", kernel::texte().description("Chemin absolu du fichier de composition à écrire (.json)."))
          .champ("composition", kernel::objet(domain::modele_de_la_composition())
                                    .optionnel()
                                    .description("La composition complète (scènes, calques). Ou bien template + "
                                                 "content."))
          .champ("template",
                 kernel::enumere(std::vector<std::string>(GABARITS_EN_LIGNE.begin(), GABARITS_EN_LIGNE.end()))
                     .optionnel()
                     .description("Gabarit prêt : title (titre animé), company (présentation), before_after (avant "
                                  "/ après), key_figures (chiffres clés), photo_story (récit en photos légendées)."))
          .champ("content",
                 kernel::objet(application::modele_du_contenu()).optionnel().description("Les champs du gabarit."));
  return modele;
}

// The two overloads share one body; the ordered one lets a caller keep the key order the model
// wrote.
ArgumentsPrepares<Json> preparer(const Json& arguments) { return preparation(arguments); }
ArgumentsPrepares<JsonOrdonne> preparer(const JsonOrdonne& arguments) { return preparation(arguments); }

std::string appel_a_refaire(const Json& prepares, const std::vector<std::string>& manquants) {
  return appel(prepares, manquants);
}
std::string appel_a_refaire(const JsonOrdonne& prepares, const std::vector<std::string>& manquants) {
  return appel(prepares, manquants);
}

// Gives one line per scene, joined without a trailing newline. Pieces follow a fixed order: layout
// unless it is "full", free HTML, background photo, then the layers in their own order.
std::string resume(const Composition& composition) {
  const std::vector<domain::Scene> scenes = composition.scenes();
  std::string texte;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const domain::Scene& scene = scenes[i];
    std::vector<std::string> pieces;
    if (const std::string layout = scene.texte("layout"); layout != "full") pieces.push_back("mise en page " + layout);
    if (const auto html = scene.texte_optionnel("html"))
      pieces.push_back("scène libre en HTML (" + std::to_string(commun::longueur_utf8(*html)) + " caractères)");
    if (const auto photo = scene.texte_optionnel("background_image"))
      pieces.push_back("photo " + nom_seul(*photo) + " (" + scene.texte("motion") + ")");
    for (const domain::Calque& calque : scene.calques())
      if (std::string piece = piece_du_calque(calque); !piece.empty()) pieces.push_back(std::move(piece));

    if (i > 0) texte += '\n';
    texte += "Scène " + std::to_string(i + 1) + " (" + temps_affiche(scene.duree());
    // The transition leads to the next scene, so the last scene's is not shown.
    if (i + 1 < scenes.size()) texte += ", puis " + scene.texte("transition");
    texte += ") : ";
    if (pieces.empty()) texte += "vide";
    for (std::size_t p = 0; p < pieces.size(); ++p) texte += (p ? " ; " : "") + pieces[p];
  }
  return texte;
}

// ---- The online form ----

namespace {
// Works on a copy because ArgsComposer returns a shared constant model; the preparation must
// belong to this tool's model and not to other users of the schema.
kernel::Modele prepare_avant(const kernel::Modele& modele, kernel::Preparation preparation) {
  kernel::Modele copie = modele;
  copie.avant(std::move(preparation));
  return copie;
}
}  // namespace

// The preparation given to the model returns arguments alone, so composer receives its notes from
// a separate call to preparer. The tool keeps the address of photos without owning it: that object
// must outlive the tool.
ComposerVideo::ComposerVideo(std::shared_ptr<MoteurVideo> moteur, const application::Photos& photos)
    : OutilGenerique(std::string(NOM_DE_L_OUTIL_COMPOSITION), DESCRIPTION_EN_LIGNE, kernel::Effet::ECRITURE,
                     prepare_avant(ArgsComposer(), [](Json v) { return preparer(v).arguments; })),
      moteur_(std::move(moteur)),
      photos_(&photos) {}

// The ready-made call is added when a template is named and no composition key is left after
// preparation. For other failures the base class's error goes back as it is, since a template call
// would not fit them.
std::optional<std::string> ComposerVideo::valider(const Json& arguments) const {
  auto erreur = OutilGenerique::valider(arguments);
  if (!erreur) return std::nullopt;
  const Json prepares = preparer(arguments).arguments;
  if (gabarit_nomme(prepares) && !prepares.contains("composition")) return *erreur + "\n" + appel_a_refaire(prepares);
  return erreur;
}

// The write target is read from the prepared arguments, so an aliased path is found and the target
// is listed even when the full reading fails. Without a text path, the target is an empty string.
std::vector<kernel::Cible> ComposerVideo::cibles(const Json& arguments) const {
  const Json prepares = preparer(arguments).arguments;
  std::string chemin;
  if (prepares.is_object())
    if (const auto p = prepares.find("path"); p != prepares.end() && p->is_string()) chemin = p->get<std::string>();
  std::vector<kernel::Cible> cibles{{chemin, kernel::Niveau::ECRITURE}};
  const auto lus = lire(arguments);
  if (!lus) return cibles;

  std::vector<std::string> lus_par_l_appel;
  // The composition is tested before the content, in the same order as composer, so the files
  // listed are those of the form that will be built.
  if (lus->present("composition")) {
    const Composition composition(lus->json("composition"));
    for (auto& f : domain::fichiers_cites(composition)) ajouter_une_fois(lus_par_l_appel, std::move(f));
    // The browser of a free scene loads every local file it names.
    for (auto& f : fichiers_des_scenes_libres(composition)) ajouter_une_fois(lus_par_l_appel, std::move(f));
  } else if (lus->present("content")) {
    const Json& contenu = lus->json("content");
    // Absent images fall back to an empty array, and entries that are not strings are passed over.
    for (const Json& image : contenu.value("images", Json::array()))
      if (image.is_string()) ajouter_une_fois(lus_par_l_appel, image.get<std::string>());
    for (const char* champ : {"before", "after", "logo", "music"})
      if (const auto it = contenu.find(champ); it != contenu.end() && it->is_string())
        ajouter_une_fois(lus_par_l_appel, it->get<std::string>());
  }
  for (auto& f : lus_par_l_appel) cibles.push_back({std::move(f), kernel::Niveau::LECTURE});
  return cibles;
}

// Here the read arguments are the sole source, so the notes describe what preparing them again
// still corrects.
kernel::ResultatOutil ComposerVideo::executer_avec(const kernel::Arguments& arguments,
                                                   const kernel::ContexteOutil& contexte) {
  return composer(preparer(arguments.json()), arguments, contexte);
}

// The notes and the call to redo come from donnes, while composer takes its path and composition
// from the read arguments.
kernel::ResultatOutil ComposerVideo::executer_avec_l_appel(const Json& donnes, const kernel::Arguments& arguments,
                                                           const kernel::ContexteOutil& contexte) {
  return composer(preparer(donnes), arguments, contexte);
}

// The checks run from cheapest to final: path ending, a composition given or built, refusal of
// free scenes, write, layout. A result made by echec therefore returns before anything is written.
kernel::ResultatOutil ComposerVideo::composer(const ArgumentsPrepares<Json>& prepares, const kernel::Arguments& a,
                                              const kernel::ContexteOutil& contexte) {
  const std::string chemin = a.texte("path");
  if (!finit_par_json(chemin)) return echec("path doit finir par .json.");
  std::vector<std::string> notes = prepares.notes;

  std::optional<Composition> composition;
  // A composition still present wins, even beside a template and content.
  if (a.present("composition")) {
    composition = Composition(a.json("composition"));
  } else if (a.present("template") && a.present("content")) {
    const std::string gabarit = a.texte("template");
    auto contenu = application::lire_contenu(prepares.arguments.at("content"));
    // A content that cannot be read lists no missing fields, so the call to redo shows it repaired
    // but without placeholders. A failed construction does pass the fields it lacks.
    if (!contenu) return echec(contenu.erreur().message + "\n" + appel_a_refaire(prepares.arguments));
    auto construite = application::depuis_gabarit(gabarit, *contenu, *photos_);
    if (!construite)
      return echec(construite.erreur().message + "\n" +
                   appel_a_refaire(prepares.arguments, construite.erreur().champs));
    composition = std::move(construite).valeur();
    for (auto& note : application::notes_du_gabarit(gabarit, *contenu)) notes.push_back(std::move(note));
  } else if (a.present("template")) {
    // Content is absent here, so the title placeholder gives the model a first field to fill.
    return echec("le gabarit veut content.\n" + appel_a_refaire(prepares.arguments, {"title"}));
  } else {
    return echec("donne soit composition, soit template et content.");
  }
  // Must stay ahead of the write and the layout check: a refused scene then neither replaces the
  // file at path nor reaches the engine.
  if (auto refus = refus_des_scenes_libres(*composition, contexte)) return echec(*refus);

  // Written before the layout is checked, so a composition with errors remains on disk and can be
  // corrected from there.
  ecrire(chemin, *composition);
  std::vector<std::string> erreurs = mise_en_page(*moteur_, *composition);
  if ((*composition)["destination"] == "social" && (*composition)["format"] == "landscape")
    erreurs.emplace_back(SOCIAL_EN_PAYSAGE);

  const std::string ecrit = forme_du_poste(chemin);
  std::string texte = "Composition écrite : " + ecrit + " — " + std::to_string(composition->scenes().size()) +
                      " scènes, " + temps_affiche(domain::duree(*composition)) + ", " + taille_de(*composition) + ", " +
                      std::to_string((*composition)["fps"].get<std::int64_t>()) + " i/s.\n" + resume(*composition);
  // Corrections are reported without affecting ok; errors alone decide it.
  if (!notes.empty()) texte += lignes("Corrigé par le code, sans rien refaire :", notes);
  if (!erreurs.empty()) return ecrite(texte + lignes("À corriger avant le rendu :", erreurs), false, ecrit);
  return ecrite(texte + "\nMise en page : tout tient. Rends-la avec render_video.", true, ecrit);
}

// ---- The local form ----

ComposerVideoLocale::ComposerVideoLocale(Demandes demandes, Profil profil, std::shared_ptr<MoteurVideo> moteur,
                                         const application::Photos& photos, Annee annee)
    : OutilGenerique(std::string(NOM_DE_L_OUTIL_COMPOSITION), DESCRIPTION_LOCALE, kernel::Effet::ECRITURE,
                     prepare_avant(application::ArgsBrief(),
                                   [](Json v) { return application::preparer_brief(v).arguments; })),
      demandes_(std::move(demandes)),
      profil_(std::move(profil)),
      moteur_(std::move(moteur)),
      photos_(&photos),
      annee_(annee ? std::move(annee) : Annee(application::annee_en_cours)) {}

// The flat example follows any validation error, with its placeholder path, since the path given
// may itself be what failed.
std::optional<std::string> ComposerVideoLocale::valider(const Json& arguments) const {
  auto erreur = OutilGenerique::valider(arguments);
  if (!erreur) return std::nullopt;
  return *erreur + "\nRefais l'appel avec un brief plat, par exemple :\n" + exemple_de_brief();
}

// The path comes from the prepared brief, so the write target is known even if the brief cannot be
// read; the files to read are added when it can.
std::vector<kernel::Cible> ComposerVideoLocale::cibles(const Json& arguments) const {
  const Json prepare = application::preparer_brief(arguments).arguments;
  std::string chemin;
  if (prepare.is_object())
    if (const auto p = prepare.find("path"); p != prepare.end() && p->is_string()) chemin = p->get<std::string>();
  std::vector<kernel::Cible> cibles{{chemin, kernel::Niveau::ECRITURE}};
  const auto lus = lire(arguments);
  if (!lus) return cibles;
  std::vector<std::string> lus_par_l_appel;
  // Relies on the successful reading above: each photo must have a text path, as at() and get
  // would throw otherwise.
  for (const Json& photo : lus->json("photos")) ajouter_une_fois(lus_par_l_appel, photo.at("path").get<std::string>());
  for (const char* champ : {"logo", "music"})
    if (const auto f = lus->texte_optionnel(champ)) ajouter_une_fois(lus_par_l_appel, *f);
  for (auto& f : lus_par_l_appel) cibles.push_back({std::move(f), kernel::Niveau::LECTURE});
  return cibles;
}

kernel::ResultatOutil ComposerVideoLocale::executer_avec(const kernel::Arguments& brief,
                                                         const kernel::ContexteOutil& contexte) {
  return composer(application::preparer_brief(brief.json()).notes, brief, contexte);
}

kernel::ResultatOutil ComposerVideoLocale::executer_avec_l_appel(const Json& donnes, const kernel::Arguments& brief,
                                                                 const kernel::ContexteOutil& contexte) {
  return composer(application::preparer_brief(donnes).notes, brief, contexte);
}

// The composition is derived from the brief, the conversation's requests, the profile and the
// year. As in the online form, the file is written before the checks, and notes leave ok
// unchanged.
kernel::ResultatOutil ComposerVideoLocale::composer(const std::vector<std::string>& notes_du_brief,
                                                    const kernel::Arguments& brief,
                                                    const kernel::ContexteOutil& contexte) {
  const std::string chemin = brief.texte("path");
  if (!finit_par_json(chemin)) return echec("path doit finir par .json.");
  // Stops before construction and offers the example with the caller's path already in place.
  if (application::brief_vide(brief))
    return echec("le brief est vide. Remplis ce que dit la demande :\n" + exemple_de_brief(chemin));

  // The callback is optional: without it the construction gets an empty list of requests.
  const std::vector<std::string> demandes =
      demandes_ ? demandes_(contexte.conversation_id) : std::vector<std::string>{};
  // Without a callback, or when it returns something other than an object, the construction
  // receives a null profile pointer. The local must live through that call, since its address is
  // passed.
  const Json profil = profil_ ? profil_() : Json();
  auto construite = application::construire(brief, demandes, profil.is_object() ? &profil : nullptr, *photos_,
                                            annee_());
  if (!construite) return echec(construite.erreur().message);
  // These references point into construite, which therefore has to stay alive and unmoved until
  // the answer is built.
  const application::Construction& construction = *construite;
  const Composition& composition = construction.composition;

  ecrire(chemin, composition);
  // Compared with the brief the construction returns, not the one received. The result supplies
  // both the deviations and the texts listed as shown on screen.
  const application::Fidelite fidelite = application::controler_la_fidelite(composition, construction.brief);
  std::vector<std::string> erreurs = mise_en_page(*moteur_, composition);
  // Deviations join the layout errors in one list, so a single one is enough to make the result
  // not ok even if everything fits.
  erreurs.insert(erreurs.end(), fidelite.ecarts.begin(), fidelite.ecarts.end());

  std::vector<std::string> affiches;
  for (const std::string& t : fidelite.textes) ajouter_une_fois(affiches, t);
  std::string a_l_ecran;
  // The comma goes before each text except the first, so an empty list leaves nothing after the
  // heading.
  for (const std::string& t : affiches) a_l_ecran += (a_l_ecran.empty() ? "" : ", ") + entre_guillemets(t);

  const std::string ecrit = forme_du_poste(chemin);
  std::string texte = "Composition écrite : " + ecrit + " — gabarit " + construction.gabarit + ", " +
                      std::to_string(composition.scenes().size()) + " scènes, " +
                      temps_affiche(domain::duree(composition)) + ", " + taille_de(composition) + ".\n" +
                      resume(composition) + "\nAffiché à l'écran : " + a_l_ecran;
  // The brief's notes come first, then those of the construction, following the order in which the
  // corrections were made.
  std::vector<std::string> notes = notes_du_brief;
  notes.insert(notes.end(), construction.notes.begin(), construction.notes.end());
  if (!notes.empty()) texte += lignes("Choisi ou corrigé par le code :", notes);
  if (!erreurs.empty()) return ecrite(texte + lignes("À corriger dans le brief :", erreurs), false, ecrit);
  return ecrite(texte + "\nFidèle au brief, mise en page tenue. Rends-la avec render_video.", true, ecrit);
}

}  // namespace orvalin::video::adapters
