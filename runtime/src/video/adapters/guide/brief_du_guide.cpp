/*
 * Builds the video brief from what earlier steps left in a shared state, has it composed into a
 * file, checks it, adds narration and renders it. The checks read named values from the state and
 * return a verdict whose values feed the later ones: the brief leads to the composition, the
 * composition to the requirements, the scene list, the narration and the render. The composition
 * lives twice, in the state and in the file the render reads, so a step that changes one has to
 * write the other. The models and schemas bound what the language model may answer at each step.
 * The registration at the end ties all of this to the domain by name, and needs the domain's
 * sources to be there already.
 */
#include "video/adapters/guide/brief_du_guide.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "video/adapters/composer_video.hpp"
#include "video/adapters/dessin/motifs.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/guide/matiere_du_guide.hpp"
#include "video/adapters/guide/operations_du_brief.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video/application/brief.hpp"
#include "video/application/gabarits.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/reparation.hpp"
#include "video/domain/series.hpp"

namespace orvalin::video::adapters::guide {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using kernel::Etat;
using kernel::Verdict;

// This is the description of the style field in Intention, which the language model reads to
// choose. Nothing ties these names to the values of domain::type_style(), so a style added or
// renamed there has to be edited here too.
const std::string_view STYLES_DU_GUIDE =
    "The style that fits the subject (colors, fonts, title look and background decided together): calm (starry "
    "night blue, lavender, peach, soft letters: wellbeing, health, sleep); bold (black, bright yellow, red, heavy "
    "titles on a brush stroke: launch, sport, promotion); elegant (ink, gold, cream, serif titles between two "
    "rules: culture, quote, luxury); natural (forest green, pink, cream, soft waves: nature, life sciences, food, "
    "travel); tech (slate, cyan, violet, grid, boxed titles: software, app, data); festive (night purple, gold, "
    "magenta, highlighted titles: party, event, new year); warm (brown, ochre, terracotta, classic letters: local "
    "shop, handmade, family); sober (navy, blue, geometric and clean: company, institution, finance, training).";

const std::string_view SUJET_INSUFFISANT =
    "matière insuffisante : je n'ai ni document, ni profil d'entreprise, ni photo, et la demande ne dit pas de quoi "
    "parle la vidéo. Il me manque ce que vous voulez présenter : déposez un document (fiche produit, présentation), "
    "votre logo ou vos photos, ou dites-le en une phrase.";

namespace {

constexpr std::size_t VALEURS_DE_SERIE_MAX = 400;
constexpr std::size_t LIBELLE_DE_SERIE_MAX = 24;

// Reads a limit from the brief's own model, so that a fact accepted by Faits is not longer than
// the brief allows. It serves for text lengths and for list sizes alike. A field without a limit
// is a programming error and throws.
std::int64_t borne_du_brief(std::string_view champ) {
  const auto borne = kernel::borne_du_champ(application::ArgsBrief(), champ);
  if (!borne) throw std::logic_error("le brief ne borne pas " + std::string(champ));
  return *borne;
}

std::string avec(std::string_view debut, std::string_view suite) { return std::string(debut) + std::string(suite); }

// --- Reading the state -------------------------------------------------------------

const JsonOrdonne& valeur(const Etat& etat, const std::string& cle) {
  // The shared null lets an absent key be read like a null value, without a special case in the
  // callers. For a present key the reference points into the state, so it must not outlive it.
  static const JsonOrdonne rien;
  const auto it = etat.valeurs.find(cle);
  return it == etat.valeurs.end() ? rien : *it;
}

// Returns a copy, so a caller may change the object without touching the state.
JsonOrdonne objet_ou_vide(const Etat& etat, const std::string& cle) {
  const JsonOrdonne& v = valeur(etat, cle);
  return v.is_object() ? v : JsonOrdonne::object();
}

// Anything that is not a string reads as empty, so an absent value and one of the wrong type are
// treated alike.
std::string texte_de(const JsonOrdonne& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
std::string texte_de(const Etat& etat, const std::string& cle) { return texte_de(valeur(etat, cle)); }

// Holds something: a text, a list or a mapping that is not empty, or any other value.
bool tenu(const JsonOrdonne& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  // A number or a boolean counts as held, even 0 or false.
  return true;
}

std::vector<std::string> demandes(const Etat& etat) {
  std::vector<std::string> messages;
  // Iterating a null value runs zero times, so a state without requests gives an empty list.
  for (const JsonOrdonne& m : valeur(etat, "demandes"))
    if (m.is_string()) messages.push_back(m.get<std::string>());
  return messages;
}

std::string joints(const std::vector<std::string>& textes, std::string_view separateur) {
  std::string s;
  for (std::size_t i = 0; i < textes.size(); ++i) s += (i ? std::string(separateur) : std::string()) + textes[i];
  return s;
}

bool en_motion(const Etat& etat) { return texte_de(etat, "specialisation") == MOTION_DESIGN; }

// The series the data step stored; a series has two points at least, and
// anything less draws no curve.
std::optional<domain::series::Serie> serie_a_montrer(const Etat& etat) {
  auto serie = serie_de_l_etat(etat);
  if (serie && serie->valeurs.size() < 2) serie.reset();
  return serie;
}

// A path of the working folder as the user sees it from there.
std::string vu_du_dossier(const std::string& chemin, const std::string& dossier) {
  const fs::path p(chemin);
  if (dossier.empty() || !p.is_absolute()) return chemin;
  // The comparison is on the text of the paths, without reading the disk or following links. With
  // the folder "/d/maison", "/d/maison/photos/a.jpg" becomes "photos/a.jpg", while
  // "/d/autre/a.jpg" would start with ".." and is shown in full.
  const fs::path relatif = p.lexically_normal().lexically_relative(fs::path(dossier).lexically_normal());
  if (relatif.empty() || *relatif.begin() == "..") return chemin;
  return relatif.generic_string();
}

domain::Composition composition_de_l_etat(const Etat& etat) {
  // Throws on a state that holds no valid composition, so the steps that call this must run after
  // composer has stored one.
  auto lue = domain::lire_composition(Json(valeur(etat, "composition")));
  if (!lue.ok()) throw std::runtime_error("composition illisible : " + lue.erreur().message);
  return *std::move(lue);
}

// The render reads the file: a composition that is not written must not pass for one that is.
void ecrire_la_composition(const Etat& etat, const domain::Composition& composition) {
  const std::string chemin = texte_de(etat, "composition_chemin");
  if (auto ecrit = commun::ecrire_atomiquement(chemin, domain::ecrire_composition(composition)); !ecrit.ok())
    throw std::runtime_error("composition non écrite dans " + chemin + " : " + ecrit.erreur().message);
}

// --- The capabilities --------------------------------------------------------------

struct Capacites {
  OptionsDesCapacites options;
  std::shared_ptr<MoteurVideo> moteur;
  // Copies of the domain's sources, each called on a state to give the text of one kind of
  // material.
  kernel::Domaine::Source lus, photos, donnees;

  // The material against which the names in the ideas are checked. It includes the data read,
  // which matiere_de_la_composition leaves out: the two texts are not interchangeable.
  std::string matiere_des_noms(const Etat& etat) const {
    return texte_de(etat, "depart") + "\n" + lus(etat) + "\n" + photos(etat) + "\n" + donnees(etat);
  }
  std::string matiere_de_la_composition(const Etat& etat) const {
    return texte_de(etat, "depart") + "\n" + lus(etat) + "\n" + photos(etat);
  }

  // Passes as soon as one thing to talk about is found: a profile, then documents, chosen photos,
  // a folder logo or a series, and last a fact supported by the starting text. The cheaper tests
  // come first, and the facts are merged and checked just when the others have failed.
  Verdict sujet(const Etat& etat) const {
    if (options.profil && options.profil()) return {};
    for (const char* cle : {"lus", "retenues", "logo_du_dossier", "serie"})
      if (tenu(valeur(etat, cle))) return {};
    const JsonOrdonne faits = ajouter_les_oublis(objet_ou_vide(etat, "faits"), objet_ou_vide(etat, "oublis"));
    if (faits_cites(faits, texte_de(etat, "depart"))) return {};
    return {false, std::string(SUJET_INSUFFISANT), JsonOrdonne::object()};
  }

  // Assembles the brief in layers, a later one replacing the same key of an earlier one: the
  // intention, the facts, the motion design pass, then the stored series. The order matters, since
  // the figures computed from a series must win over those the facts gave.
  Verdict brief(const Etat& etat) const {
    const std::vector<std::string> messages = demandes(etat);
    const JsonOrdonne intention = intention_citee(objet_ou_vide(etat, "intention"), messages);
    JsonOrdonne faits = ajouter_les_oublis(objet_ou_vide(etat, "faits"), objet_ou_vide(etat, "oublis"));

    // For a video of key figures, the model may have put the figures among the points. They are
    // moved when there are no figures yet.
    if (texte_de(intention.value("kind", JsonOrdonne())) == "key_figures" &&
        !tenu(faits.value("figures", JsonOrdonne())) && faits.contains("points") && faits["points"].is_array() &&
        !faits["points"].empty()) {
      const auto chiffres = domain::lire_chiffres(faits["points"]);
      // The move is all or nothing: if three points give two readable figures, the points stay as
      // they are, so that no text is lost.
      if (chiffres && chiffres->size() == faits["points"].size()) {
        faits.erase("points");
        faits["figures"] = *chiffres;
      }
    }
    // The founding year is kept when its digits stand in the starting text: 1998 needs "1998"
    // there. A null year is not an integer and passes through untouched.
    if (const auto since = faits.find("since"); since != faits.end() && since->is_number_integer()) {
      if (texte_de(etat, "depart").find(std::to_string(since->get<std::int64_t>())) == std::string::npos)
        faits.erase(since);
    }

    JsonOrdonne brief = intention;
    for (auto it = faits.begin(); it != faits.end(); ++it) brief[it.key()] = it.value();

    if (en_motion(etat)) {
      // The ideas go through the check on names before they are merged, because afterwards they
      // can no longer be told apart from the rest of the brief.
      const JsonOrdonne idees = sans_noms_inventes(objet_ou_vide(etat, "messages"), matiere_des_noms(etat));
      brief = en_motion_design(brief, idees, joints(messages, " "));
    }

    if (const auto serie = serie_a_montrer(etat)) {
      const std::string langue = texte_de(brief.value("language", JsonOrdonne())) == "en" ? "en" : "fr";
      JsonOrdonne chiffres = JsonOrdonne::array();
      for (const Json& c : domain::series::chiffres_de_la_serie(*serie, langue)) chiffres.push_back(JsonOrdonne(c));
      brief["figures"] = std::move(chiffres);
      JsonOrdonne valeurs = JsonOrdonne::array();
      bool decimales = false;
      // The copy stops at VALEURS_DE_SERIE_MAX values, and the choice of decimals rests on the
      // values copied, not on the whole series.
      for (std::size_t i = 0; i < serie->valeurs.size() && i < VALEURS_DE_SERIE_MAX; ++i) {
        const double v = serie->valeurs[i];
        valeurs.push_back(v);
        // Tells whether a value still differs from a whole number once rounded to hundredths. 12.5
        // stays 12.5 against 13 and asks for two decimals; 12.004 becomes 12 against 12 and asks
        // for none. One such value is enough for the whole series.
        if (std::round(v * 100.0) / 100.0 != std::round(v)) decimales = true;
      }
      brief["series"] = JsonOrdonne{{"values", std::move(valeurs)},
                                    {"start_label", commun::tronquer_utf8(serie->debut, LIBELLE_DE_SERIE_MAX)},
                                    {"end_label", commun::tronquer_utf8(serie->fin, LIBELLE_DE_SERIE_MAX)},
                                    {"label", texte_de(etat, "mesure")},
                                    {"decimals", decimales ? 2 : 0}};
    }
    // The brief is stored twice because a correction may rewrite "brief". "brief_des_pas" keeps
    // the version built here, and composer compares with it and takes the series back from it.
    return {true, "", JsonOrdonne{{"brief", brief}, {"brief_des_pas", brief}}};
  }

  // Turns the brief into a composition file through the composer option, then reads that file back
  // into the state. A refusal by the composer is returned as a verdict that can be corrected; a
  // file that cannot be read after a success throws.
  Verdict composer(const Etat& etat) const {
    JsonOrdonne du_code = JsonOrdonne::object();
    const JsonOrdonne& servi = valeur(etat, "servi");
    // The value is tested before it is indexed, because operator[] on a constant object requires
    // the key to exist.
    for (const char* cle : {"logo", "music", "brand_color"})
      if (servi.is_object() && tenu(servi.value(cle, JsonOrdonne()))) du_code[cle] = texte_de(servi[cle]);
    // A logo served with the folder wins over the one found there by an earlier step.
    if (!du_code.contains("logo") && tenu(valeur(etat, "logo_du_dossier")))
      du_code["logo"] = texte_de(etat, "logo_du_dossier");

    const JsonOrdonne des_pas = objet_ou_vide(etat, "brief_des_pas");
    JsonOrdonne appel = faits_de_la_matiere(objet_ou_vide(etat, "brief"), matiere_de_la_composition(etat), des_pas,
                                            application::annee_en_cours());
    // The brief's step never offers the series, and its figures are the
    // series' own: a correction rewrites the brief without them, so the ones
    // the code read stand.
    if (des_pas.contains("series"))
      for (const char* cle : {"series", "figures"})
        if (des_pas.contains(cle)) appel[cle] = des_pas[cle];
    // The copy is taken before the logo, music, color, path and photos are added, so the brief
    // kept for the series memory is free of what this run adds below.
    const JsonOrdonne compose_de = appel;
    // What the code found replaces what the brief may hold under the same key.
    for (auto it = du_code.begin(); it != du_code.end(); ++it) appel[it.key()] = it.value();
    const std::string chemin = texte_de(etat, "composition_chemin");
    appel["path"] = chemin;
    // The photos are always passed as a list, empty when the state has none, so the caption loops
    // below need no other test.
    const JsonOrdonne& du_brief = valeur(etat, "photos_du_brief");
    appel["photos"] = du_brief.is_array() ? du_brief : JsonOrdonne::array();

    kernel::ResultatOutil resultat = options.composer(Json(appel), etat.contexte);
    // Long captions are the one cause of refusal that is handled here. The second call is made
    // just when at least one caption exceeds LEGENDE_COURTE, since the same arguments would
    // otherwise be sent twice. There is one retry, and its result stands.
    if (!resultat.ok) {
      bool longues = false;
      for (const JsonOrdonne& photo : appel["photos"])
        if (photo.is_object() && photo.contains("caption") && photo["caption"].is_string() &&
            commun::longueur_utf8(photo["caption"].get_ref<const std::string&>()) > LEGENDE_COURTE)
          longues = true;
      if (longues) {
        for (JsonOrdonne& photo : appel["photos"])
          if (photo.is_object() && photo.contains("caption") && photo["caption"].is_string())
            photo["caption"] = domain::court(photo["caption"].get<std::string>(), LEGENDE_COURTE);
        resultat = options.composer(Json(appel), etat.contexte);
      }
    }
    // A refusal still returns the photos, with their captions as shortened above, so the next
    // attempt starts from them.
    if (!resultat.ok) return {false, resultat.contenu, JsonOrdonne{{"photos_du_brief", appel["photos"]}}};

    // The state takes the composition from the file and not from the answer, so that later checks
    // look at what the render will read.
    const commun::FichierLu lu = commun::lire_fichier_entier(chemin, domain::TAILLE_DE_FICHIER_MAX);
    if (lu.etat != commun::EtatDuFichier::LU)
      throw std::runtime_error("composition illisible : " + chemin + (lu.raison.empty() ? "" : " : " + lu.raison));
    auto composition = domain::lire_composition_du_texte(commun::decoder_utf8(lu.contenu));
    if (!composition.ok()) throw std::runtime_error("composition illisible : " + composition.erreur().message);

    // The brief as composed, the one the series memory keeps: never a fact the
    // check held back from the video.
    JsonOrdonne compose{
        {"ok", true}, {"texte", resultat.contenu}, {"fichiers", resultat.fichiers_produits}, {"brief", compose_de}};
    return {true, "",
            JsonOrdonne{{"photos_du_brief", appel["photos"]},
                        {"compose", std::move(compose)},
                        {"composition", JsonOrdonne(composition->json())}}};
  }

  // Runs in two passes. The first measures the composition and may refuse it with the list of
  // unmet requirements; the second, recognized by "exigences_vues", rebuilds brief and composition
  // from the corrected ideas and always passes. The flow can thus be sent back for this reason
  // once at most. Outside motion design, or without a composition, it passes at once.
  Verdict exigences(const Etat& etat) const {
    if (!en_motion(etat) || !tenu(valeur(etat, "composition"))) return {};
    if (etat.valeurs.contains("exigences_vues")) {
      // After the ideas were corrected: the brief and the composition again,
      // and the flow goes on whatever the grid would say now.
      Etat suite = etat;
      // Two collections are kept: the working copy of the state, so that composer sees the brief
      // just made, and the merged values, which are the ones handed back.
      JsonOrdonne fusion = JsonOrdonne::object();
      for (const auto controle : {&Capacites::brief, &Capacites::composer}) {
        const Verdict v = (this->*controle)(suite);
        for (auto it = v.valeurs.begin(); it != v.valeurs.end(); ++it) {
          // Values are merged even from a refusal. A composer that refuses returns the photos
          // alone, so the state keeps the earlier composition, in line with the file restored
          // below.
          suite.valeurs[it.key()] = it.value();
          fusion[it.key()] = it.value();
        }
        if (v.ok) continue;
        // A refused composition may still have been written: the render takes
        // the file, so it gets back the composition that passed.
        if (controle == &Capacites::composer) ecrire_la_composition(etat, composition_de_l_etat(etat));
        break;
      }
      return {true, "", std::move(fusion)};
    }
    // The marker is set before the measure, so it is returned with a refusal as well as with a
    // pass. The second pass depends on finding it in the state.
    Verdict verdict{true, "", JsonOrdonne{{"exigences_vues", true}}};
    const auto grille = moteur->exigences(composition_de_l_etat(etat));
    // A grid the engine cannot measure holds nothing back: it checks, it never blocks.
    if (!grille.ok()) return verdict;
    std::string motif(EXIGENCES_NON_TENUES);
    bool manque = false;
    for (const Exigence& e : *grille)
      if (!e.ok) {
        // All unmet requirements are gathered before refusing, so that one correction can answer
        // them together.
        motif += "\n- " + e.detail;
        manque = true;
      }
    if (manque) {
      verdict.ok = false;
      verdict.motif = std::move(motif);
    }
    return verdict;
  }

  // Lists the scenes for the narration step. Each is summarized through a composition reduced to
  // that scene, which keeps resume's wording without the other scenes mixed in.
  Verdict scenes_a_raconter(const Etat& etat) const {
    const domain::Composition composition = composition_de_l_etat(etat);
    const std::vector<domain::Scene> scenes = composition.scenes();
    JsonOrdonne muettes = JsonOrdonne::array();
    std::string texte = "## The scenes, in order";
    for (std::size_t i = 0; i < scenes.size(); ++i) {
      // The stored index starts at 0 while the text shown to the model starts at 1: index 0 is
      // "Scene 1". The count "n" returned with them sets the number of lines the narration schema
      // demands.
      muettes.push_back(i);
      const std::string ligne = resume(composition.avec_les_scenes({scenes[i]}));
      const auto deux_points = ligne.find(" : ");
      // What comes before the first " : " is dropped, along with the three characters of the
      // separator itself; a line without it is kept whole.
      texte += "\nScene " + std::to_string(i + 1) + ": " +
               (deux_points == std::string::npos ? ligne : ligne.substr(deux_points + 3));
    }
    return {true, "", JsonOrdonne{{"muettes", std::move(muettes)}, {"n", scenes.size()}, {"scenes", std::move(texte)}}};
  }

  // Matches the lines to the scene indexes by rank, puts each text in its scene and writes the
  // composition back. With the indexes 0, 1, 2 and the lines "A", "", "C", scene 0 gets "A", scene
  // 2 gets "C" and scene 1 is left as it was.
  Verdict poser_la_narration(const Etat& etat) const {
    std::vector<std::string> lignes;
    if (const JsonOrdonne& narration = valeur(etat, "narration"); narration.is_object()) {
      if (const auto l = narration.find("lines"); l != narration.end() && l->is_array())
        for (const JsonOrdonne& ligne : *l) lignes.emplace_back(domain::rogne(texte_de(ligne)));
    }
    const domain::Composition composition = composition_de_l_etat(etat);
    std::vector<domain::Scene> scenes = composition.scenes();
    const JsonOrdonne& muettes = valeur(etat, "muettes");
    std::size_t rang = 0;
    if (muettes.is_array())
      for (const JsonOrdonne& index : muettes) {
        if (rang >= lignes.size()) break;
        // The rank advances before the line is judged, so a blank line uses up its scene.
        const std::string& ligne = lignes[rang++];
        if (!index.is_number_integer() || ligne.empty()) continue;
        const auto i = index.get<std::int64_t>();
        // The index comes from the state, so it is checked against the scenes of the present
        // composition before it is used.
        if (i < 0 || static_cast<std::size_t>(i) >= scenes.size()) continue;
        scenes[static_cast<std::size_t>(i)] =
            scenes[static_cast<std::size_t>(i)].avec("narration", commun::tronquer_utf8(ligne, NARRATION_MAX));
      }
    const domain::Composition racontee = composition.avec_les_scenes(scenes);
    // The file is written first: if that fails, the exception leaves the state without a narration
    // that the render would not find.
    ecrire_la_composition(etat, racontee);
    return {true, "", JsonOrdonne{{"composition", JsonOrdonne(racontee.json())}}};
  }

  // Tells the user what was taken from the folder. It returns an empty text when no folder was
  // served or nothing in it was used, so that the closing sentence does not appear alone.
  std::string ligne_des_emplois(const Etat& etat) const {
    const JsonOrdonne& servi = valeur(etat, "servi");
    if (!servi.is_object()) return {};
    const std::string dossier = texte_de(etat, "dossier");
    std::vector<std::string> emplois;
    if (servi.value("readme", false) == true) emplois.emplace_back("README.md (what the folder is about)");
    std::vector<std::string> documents;
    // Each entry is expected as a list whose first item is the path; entries of another shape are
    // passed over.
    for (const JsonOrdonne& lu : valeur(etat, "lus"))
      if (lu.is_array() && !lu.empty() && lu[0].is_string())
        documents.push_back(vu_du_dossier(lu[0].get<std::string>(), dossier));
    if (!documents.empty()) emplois.push_back("documents read: " + joints(documents, ", "));
    if (tenu(servi.value("images", JsonOrdonne()))) {
      const JsonOrdonne& choisies = valeur(etat, "choisies");
      const std::size_t n = choisies.is_array() ? choisies.size() : 0;
      emplois.push_back(std::to_string(n) + " photos from " + vu_du_dossier(texte_de(servi["images"]), dossier));
    }
    constexpr std::array<std::pair<const char*, const char*>, 3> DU_DOSSIER{
        {{"logo", "logo"}, {"music", "music"}, {"brand_color", "brand color"}}};
    for (const auto& [cle, nom] : DU_DOSSIER)
      if (tenu(servi.value(cle, JsonOrdonne())))
        emplois.push_back(std::string(nom) + ": " + vu_du_dossier(texte_de(servi[cle]), dossier));
    if (emplois.empty()) return {};
    return "\n\nUsed: " + joints(emplois, "; ") + ". Nothing else from the folder was used.";
  }

  // Renders the composition file and gathers the final answer from the composer's text, the
  // render's text and the folder line. It reads the file at "composition_chemin", not the
  // composition in the state.
  kernel::ResultatOutil rendre(const Etat& etat) const {
    const std::string chemin = texte_de(etat, "composition_chemin");
    const std::string video = texte_de(etat, "video");
    const kernel::ResultatOutil rendu = options.rendre(Json{{"composition", chemin}, {"output", video}}, etat.contexte);
    if (rendu.ok) {
      // The video exists: a series memory that cannot be written costs the next
      // episode its model, never this result.
      const std::string dossier = texte_de(etat, "dossier");
      const JsonOrdonne compose = objet_ou_vide(etat, "compose");
      // The brief saved with the composition is preferred; the state's own brief serves when no
      // such copy is there.
      const JsonOrdonne brief =
          compose.contains("brief") && compose["brief"].is_object() ? compose["brief"] : objet_ou_vide(etat, "brief");
      if (auto note = noter_l_episode(dossier, video, brief); !note.ok())
        commun::journal("orvalin.video")
            ->warn("épisode de {} non noté dans {} : {}", video, dossier, note.erreur().message);
    }
    kernel::ResultatOutil resultat;
    resultat.ok = rendu.ok;
    // This holds even when the render fails, because the composition file has been written by
    // then; for the same reason that file is listed among those produced, ahead of the render's.
    resultat.mutation = true;
    resultat.contenu = texte_de(objet_ou_vide(etat, "compose").value("texte", JsonOrdonne())) + "\n\n" + rendu.contenu +
                       ligne_des_emplois(etat);
    if (const std::string motif = texte_de(etat, "projet_motif"); !motif.empty())
      resultat.contenu +=
          "\nNote: this folder contains a Remotion project, but this video was made with Orvalin's "
          "own engine: " +
          motif + ".";
    resultat.fichiers_produits.push_back(chemin);
    resultat.fichiers_produits.insert(resultat.fichiers_produits.end(), rendu.fichiers_produits.begin(),
                                      rendu.fichiers_produits.end());
    resultat.images = rendu.images;
    return resultat;
  }
};

// The `$defs` no property refers to any more, dropped.
void refs_de(const JsonOrdonne& v, std::vector<std::string>& refs) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // A "$ref" that is not a string is searched like any other value instead of being taken as a
      // reference.
      if (it.key() == "$ref" && it.value().is_string())
        refs.push_back(it.value().get<std::string>());
      else
        refs_de(it.value(), refs);
    }
  } else if (v.is_array()) {
    for (const JsonOrdonne& e : v) refs_de(e, refs);
  }
}

// Starts from the references in the properties, follows them through the definitions and keeps the
// ones reached. It must run after the fields have been removed, since those removals are what
// leaves definitions unused.
void elaguer_les_definitions(JsonOrdonne& schema) {
  if (!schema.contains("$defs")) return;
  std::vector<std::string> vues;
  refs_de(schema["properties"], vues);
  // Definitions reached through others, until nothing new is found.
  for (std::size_t i = 0; i < vues.size(); ++i) {
    // "#/$defs/Scene" gives "Scene".
    const std::string nom = vues[i].substr(vues[i].rfind('/') + 1);
    if (const auto d = schema["$defs"].find(nom); d != schema["$defs"].end()) {
      std::vector<std::string> plus;
      refs_de(*d, plus);
      // A reference already listed is not added again, so definitions that refer to each other do
      // not loop forever.
      for (std::string& r : plus)
        if (std::find(vues.begin(), vues.end(), r) == vues.end()) vues.push_back(std::move(r));
    }
  }
  JsonOrdonne gardees = JsonOrdonne::object();
  for (auto it = schema["$defs"].begin(); it != schema["$defs"].end(); ++it)
    if (std::find(vues.begin(), vues.end(), "#/$defs/" + it.key()) != vues.end()) gardees[it.key()] = it.value();
  if (gardees.empty())
    schema.erase("$defs");
  else
    schema["$defs"] = std::move(gardees);
}

}  // namespace

// --- Models -----------------------------------------------------------------------

const kernel::Modele& Intention() {
  // What the user asks for, as the model reads it. The decisions on kind, destination, voice-over
  // and captions each come with a field for the words that justify them, and the brief check
  // passes the answer with the user's messages to intention_citee.
  static const kernel::Modele m = [] {
    using kernel::booleen;
    using kernel::enumere;
    using kernel::texte;
    const auto citation = [] { return texte().max(80).description(CITATION); };
    // The kinds come from the application's list, so a new one becomes a valid value at once, but
    // its meaning must be added by hand to the description below.
    std::vector<std::string> genres{"auto"};
    genres.insert(genres.end(), application::GENRES.begin(), application::GENRES.end());
    return kernel::modele("Intention")
        .champ("reason", texte().max(200).description(
                             "One sentence: what video the user asks for, which photos fit it, and why."))
        .champ("kind", enumere(genres).description(
                           "title: an animated title only; company: present the company, product or project; "
                           "photo_story: a story told with the photos, one caption each; before_after: a before / "
                           "after of the same place; key_figures: animate figures; auto: unsure."))
        .champ("kind_words", citation())
        .champ("destination",
               enumere(domain::LIEUX_DE_DIFFUSION())
                   .ou_nul()
                   .description("social only if the request names social networks; web; presentation; null if not "
                                "said."))
        .champ("destination_words", citation())
        .champ("voiceover", booleen().description("True only if the request asks for a voice-over or a narrator."))
        .champ("voiceover_words", citation())
        .champ("captions", booleen().description("True only if the request asks for subtitles."))
        .champ("captions_words", citation())
        .champ("language", enumere(domain::LANGUES()).description("The language of the request."))
        .champ("style", domain::type_style().description(STYLES_DU_GUIDE))
        .champ("title_font",
               domain::type_police().ou_nul().description(
                   avec("Remix the style if the subject calls for it: the title font, or null for the style's. ",
                        domain::POLICES_DECRITES)))
        .champ("title_look", domain::type_style_de_titre().ou_nul().description(
                                 avec("The title look, or null for the style's. ", domain::TRAITEMENTS_DECRITS)))
        .champ("backdrop", domain::type_decor().ou_nul().description(
                               avec("The background decor, or null for the style's. ", domain::DECORS_DECRITS)));
  }();
  return m;
}

// The facts the user gave, with limits taken from the brief's model. The model is built at the
// first call, so a limit lost from the brief shows up then, as an exception from borne_du_brief,
// and not at compile time.
const kernel::Modele& Faits() {
  static const kernel::Modele m = [] {
    using kernel::texte;
    const auto borne = [](std::string_view champ, std::string_view description) {
      return texte().max(borne_du_brief(champ)).description(description);
    };
    // The limit of one point is read from the elements of the brief's list, with the application's
    // constant when the list states none.
    const std::int64_t point_max = kernel::borne_des_elements(application::ArgsBrief(), "points")
                                       .value_or(static_cast<std::int64_t>(application::POINT_DU_BRIEF_MAX));
    return kernel::modele("Faits")
        .champ("company", borne("company", "Company name, or empty."))
        .champ("city", borne("city", "City, or empty."))
        .champ("contact", borne("contact", "Phone, email or website, or empty."))
        .champ("since", kernel::entier().ou_nul().description("Year the company was founded, or null."))
        .champ("title", borne("title", "Title given by the user, or empty."))
        .champ("slogan", borne("slogan", "Slogan given by the user, or empty."))
        .champ("points", kernel::liste(texte().max(point_max))
                             .max(borne_du_brief("points"))
                             .description("Services or steps named in the request, each a few words; [] if none."))
        .champ("figures", kernel::liste(kernel::objet(domain::modele_du_chiffre()))
                              .max(borne_du_brief("figures"))
                              .description("Figures given with their unit; [] if none."))
        .champ("call_to_action", borne("call_to_action", "Offer written by the user, or empty."));
  }();
  return m;
}

const std::string& MOTIFS_DECRITS() {
  // Joins name and description as "a: x; b: y; none." The closing "none" tells the model that an
  // idea may go without a drawing, to match application::MOTIFS_OU_RIEN().
  static const std::string texte = [] {
    std::string s;
    for (const Motif& motif : MOTIFS)
      s += (s.empty() ? "" : "; ") + std::string(motif.nom) + ": " + std::string(motif.description);
    return s + "; none.";
  }();
  return texte;
}

// The ideas of a motion design video. Messages and drawings are paired by position, so their two
// limits of 5 must change together.
const kernel::Modele& Messages() {
  static const kernel::Modele m = [] {
    using kernel::liste;
    using kernel::texte;
    return kernel::modele("Messages")
        .champ("reason", texte().max(200).description("One sentence: what the subject is and where you read it."))
        .champ(
            "hook",
            texte()
                .max(ACCROCHE_MAX)
                .description("The opening line, 6 words at most: the subject named (product, company, offer) and what "
                             "it brings. Never the words of the request about the task (a test, a video)."))
        .champ("messages", liste(texte().max(MESSAGE_MAX))
                               .max(5)
                               .description("3 to 5 ideas the video says, one per scene, 8 words at most each, from "
                                            "the documents."))
        .champ("motifs", liste(kernel::enumere(application::MOTIFS_OU_RIEN()))
                             .max(5)
                             .description(avec("One drawing per idea, in the same order: the one that shows it. ",
                                               MOTIFS_DECRITS())))
        .champ("places", liste(texte().max(24))
                             .max(4)
                             .description("The places the request names, in travel order (empty if none)."));
  }();
  return m;
}

// The limit on a line is the one poser_la_narration cuts at. The number of lines is not fixed
// here: schema_de_la_narration adds it for the scenes at hand.
const kernel::Modele& NarrationGuidee() {
  static const kernel::Modele m = kernel::modele("NarrationGuidee")
                                      .champ("lines", kernel::liste(kernel::texte().max(NARRATION_MAX))
                                                          .description("What the voice says over each scene, in "
                                                                       "order: one short sentence a scene."));
  return m;
}

// The field names listed here are the ones schema_du_brief withholds from the model, so adding a
// field also removes it from the brief's schema.
const kernel::Modele& PathEtPhotos() {
  static const kernel::Modele m = kernel::modele("PathEtPhotos")
                                      .champ("path", kernel::texte())
                                      .champ("photos", kernel::liste(kernel::texte()))
                                      .champ("logo", kernel::texte().ou_nul())
                                      .champ("music", kernel::texte().ou_nul())
                                      .champ("brand_color", kernel::texte().ou_nul());
  return m;
}

// The schema the model fills for the brief: the composer's own arguments, less the fields that the
// code supplies or computes.
JsonOrdonne schema_du_brief(bool motion) {
  JsonOrdonne schema = kernel::schema_du_pas(application::ArgsBrief(), "brief");
  std::vector<std::string> retires = PathEtPhotos().champs();
  retires.insert(retires.end(), CALCULES_PAR_LE_CODE.begin(), CALCULES_PAR_LE_CODE.end());
  for (const std::string& champ : retires) schema["properties"].erase(champ);
  // A withheld field must leave "required" as well as the properties, or the schema would demand a
  // value it no longer describes.
  JsonOrdonne requis = JsonOrdonne::array();
  for (const JsonOrdonne& champ : schema["required"])
    if (std::find(retires.begin(), retires.end(), champ.get<std::string>()) == retires.end()) requis.push_back(champ);
  schema["required"] = std::move(requis);
  // The "motion" kind is offered just to a motion design run. The code expects the values inline
  // in the property, and throws if that shape changes instead of silently leaving the kind
  // available.
  if (!motion) {
    JsonOrdonne& genres = schema["properties"]["kind"]["enum"];
    if (!genres.is_array()) throw std::logic_error("le genre du brief n'est plus une énumération");
    JsonOrdonne gardes = JsonOrdonne::array();
    for (const JsonOrdonne& g : genres)
      if (g != "motion") gardes.push_back(g);
    genres = std::move(gardes);
  }
  elaguer_les_definitions(schema);
  return schema;
}

JsonOrdonne schema_de_la_narration(std::int64_t n) {
  JsonOrdonne schema = kernel::schema_du_pas(NarrationGuidee(), "narration");
  // Equal bounds demand exactly one line a scene: four scenes give a minimum and a maximum of 4.
  schema["properties"]["lines"]["minItems"] = n;
  schema["properties"]["lines"]["maxItems"] = n;
  return schema;
}

// --- Registration -------------------------------------------------------------------

void ajouter_le_brief(kernel::Domaine& domaine, const OptionsDesCapacites& options) {
  // The registered functions share this object and keep it alive for as long as the domain holds
  // them.
  auto c = std::make_shared<Capacites>();
  c->options = options;
  c->moteur = options.moteur ? options.moteur : moteur_video_du_module();
  // at() throws when a source is not registered, so the sources must be added to the domain before
  // this call. They are copied, so one replaced later is not seen here.
  c->lus = domaine.sources.at("video.lus");
  c->photos = domaine.sources.at("video.photos_du_montage");
  c->donnees = domaine.sources.at("video.donnees_lues");

  using Schema = kernel::Domaine::Schema;
  using SchemaDeLEtat = std::function<JsonOrdonne(const Etat&)>;
  domaine.schemas.insert_or_assign("video.intention", Schema(Intention()));
  domaine.schemas.insert_or_assign("video.faits", Schema(Faits()));
  domaine.schemas.insert_or_assign("video.messages", Schema(Messages()));
  // The schemas of the brief and the narration depend on the run, so they are registered as
  // functions of the state, unlike the three above. A state without "n" asks for zero lines.
  domaine.schemas.insert_or_assign(
      "video.brief", Schema(SchemaDeLEtat([](const Etat& etat) { return schema_du_brief(en_motion(etat)); })));
  domaine.schemas.insert_or_assign("video.narration", Schema(SchemaDeLEtat([](const Etat& etat) {
                                     const JsonOrdonne& n = valeur(etat, "n");
                                     return schema_de_la_narration(n.is_number_integer() ? n.get<std::int64_t>() : 0);
                                   })));

  domaine.controles["video.sujet"] = [c](const Etat& e) { return c->sujet(e); };
  domaine.controles["video.brief"] = [c](const Etat& e) { return c->brief(e); };
  domaine.controles["video.composer"] = [c](const Etat& e) { return c->composer(e); };
  domaine.controles["video.exigences"] = [c](const Etat& e) { return c->exigences(e); };
  domaine.controles["video.scenes_a_raconter"] = [c](const Etat& e) { return c->scenes_a_raconter(e); };
  domaine.controles["video.poser_la_narration"] = [c](const Etat& e) { return c->poser_la_narration(e); };
  // False when the list of scenes is absent or empty, so a step placed under this condition has at
  // least one scene to narrate.
  domaine.conditions["video.des_scenes_muettes"] = [](const Etat& e) { return tenu(valeur(e, "muettes")); };
  domaine.producteurs["video.rendre"] = [c](const Etat& e) { return c->rendre(e); };
}

}  // namespace orvalin::video::adapters::guide
