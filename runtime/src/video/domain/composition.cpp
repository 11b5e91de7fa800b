/*
 * Declares what a video composition may contain, reads JSON against that declaration and derives
 * sizes, times and file lists from the result. The models nest: a composition holds scenes, a
 * scene holds layers told apart by their `type`, and a chart layer holds bars. Reading repairs the
 * raw tree first, then checks fields and cross-field rules, and wraps the accepted tree in a
 * record. The derived values at the end use `at` and typed getters without further checks, so they
 * expect a composition or scene that has been read, with its defaults in place. Records are
 * changed by building new ones, without a new check against the models.
 */
#include "video/domain/composition.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "video/domain/chartes.hpp"
#include "video/domain/ecriture.hpp"
#include "video/domain/icones.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::domain {

using commun::Json;
using kernel::booleen;
using kernel::constante;
using kernel::entier;
using kernel::enumere;
using kernel::liste;
using kernel::Modele;
using kernel::modele;
using kernel::nombre;
using kernel::objet;
using kernel::texte;
using kernel::Type;

// The list is a local static, built on the first call, so the models, themselves local statics,
// can use it whatever the initialisation order of other units. The reference stays good until the
// program ends.
const std::vector<std::string>& ENTREES() {
  static const std::vector<std::string> v = {"fade",       "slide_up", "slide_left", "spring",
                                             "typewriter", "words",    "reveal",     "none"};
  return v;
}
const std::vector<std::string>& MOUVEMENTS_DE_FOND() {
  static const std::vector<std::string> v = {"zoom_in", "zoom_out", "pan_left", "pan_right", "none"};
  return v;
}
const std::vector<std::string>& TRANSITIONS() {
  static const std::vector<std::string> v = {"cut",       "fade",      "slide", "wipe_left", "wipe_right",
                                             "wipe_up",   "wipe_down", "zoom",  "iris",      "paint"};
  return v;
}
// Copied from the ICONES table, so a pictogram added there becomes an accepted value for the
// `icon` field of figures and for the `name` of icon layers.
const std::vector<std::string>& NOMS_D_ICONES() {
  static const std::vector<std::string> v(ICONES.begin(), ICONES.end());
  return v;
}
const std::vector<std::string>& NOMS_DE_MOTIFS() {
  static const std::vector<std::string> v = {"breath", "screen", "sunrise", "countdown", "route", "calendar",
                                             "quote",  "growth", "spark",   "leaf",      "gears", "rings"};
  return v;
}
const std::vector<std::string>& VISUELS() {
  static const std::vector<std::string> v = {"grid", "ring", "people", "area", "bar", "progress", "icon"};
  return v;
}
const std::vector<std::string>& LANGUES() {
  static const std::vector<std::string> v = {"fr", "en"};
  return v;
}
const std::vector<std::string>& LIEUX_DE_DIFFUSION() {
  static const std::vector<std::string> v = {"social", "web", "presentation"};
  return v;
}

// These shared texts are attached to fields as descriptions. The cascade promised here is computed
// in debuts_des_calques, so the two have to change together.
const char* const DEBUT =
    "Apparition en secondes depuis le début de la scène ; absent : en cascade après le calque précédent.";
const char* const ENTREE = "Animation d'apparition ; absente : choisie par le moteur selon le rôle.";
const char* const DESTINATION =
    "Où la vidéo sera vue : social (réseaux sociaux, Instagram, TikTok, story : 9:16 par défaut), web (site), "
    "presentation (écran, salon).";

// ---- Text helpers ----

namespace {

// StringPiece takes a 32-bit length, hence the cast: the text must stay under 2^31 bytes. ICU puts
// U+FFFD in place of ill-formed UTF-8 instead of failing.
icu::UnicodeString unicode(std::string_view t) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
}

// toUTF8String appends to its argument, which is why it is given a fresh empty string.
std::string utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

// An empty text counts as blank too.
bool que_des_blancs(std::string_view t) { return sans_blancs_autour(t).empty(); }

}  // namespace

// Trims by the Unicode White_Space property, so a no-break space goes as well as a plain one. The
// indices count UTF-16 units, and moveIndex32 steps over a surrogate pair as one character. For "
// m² " debut stops at 2 and fin goes from 5 to 4, which leaves "m²".
std::string sans_blancs_autour(std::string_view t) {
  const icu::UnicodeString u = unicode(t);
  int32_t debut = 0, fin = u.length();
  while (debut < fin && u_isUWhiteSpace(u.char32At(debut))) debut = u.moveIndex32(debut, 1);
  // Stopping at debut matters for a text made of blanks alone: the first loop has already brought
  // debut to the end, this one does not run, and the result is empty.
  while (fin > debut) {
    const int32_t avant = u.moveIndex32(fin, -1);
    if (!u_isUWhiteSpace(u.char32At(avant))) break;
    fin = avant;
  }
  // The temporary substring may share the buffer of u, so it is turned into a separate UTF-8
  // string before u is destroyed.
  return utf8(u.tempSubStringBetween(debut, fin));
}

// %g keeps six significant digits and drops trailing zeros: 100.0 gives "100" and 12.5 gives
// "12.5", but 1234567 gives "1.23457e+06". Fit for messages, not for storing values.
std::string nombre_general(double valeur) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%g", valeur);
  return tampon;
}

// True when the label holds no letter once the unit is taken out of it. "12 m²" with the unit "m²"
// leaves "12 " and is a repeat; "de clients satisfaits" keeps its letters and is not. A blank
// label returns false, so leaving the label empty is not treated as a repeat.
bool repete_la_valeur(std::string_view libelle, std::string_view unite) {
  if (que_des_blancs(libelle)) return false;
  icu::UnicodeString reste = unicode(libelle);
  const std::string u = sans_blancs_autour(unite);
  // Without this step the letters of a unit such as "m²" or "ans" would pass for words. Each
  // occurrence goes, and the match is case-sensitive.
  if (!u.empty()) reste.findAndReplace(unicode(u), icu::UnicodeString());
  // The mask covers the Unicode letter categories together, so a label in another script than
  // Latin counts as words too. Digits, signs and superscripts such as ² do not.
  for (int32_t i = 0; i < reste.length(); i = reste.moveIndex32(i, 1))
    if (U_GET_GC_MASK(reste.char32At(i)) & U_GC_L_MASK) return false;
  return true;
}

// ---- Records ----

bool Enregistrement::present(std::string_view champ) const {
  // A missing key and an explicit null give the same answer, which is what lets texte_optionnel
  // return nullopt for both.
  auto it = valeurs_.find(champ);
  return it != valeurs_.end() && !it->is_null();
}

// The value has to be a string: a field that may be null goes through texte_optionnel, or through
// present first.
std::string Enregistrement::texte(std::string_view champ) const { return (*this)[champ].get<std::string>(); }

std::optional<std::string> Enregistrement::texte_optionnel(std::string_view champ) const {
  if (!present(champ)) return std::nullopt;
  return texte(champ);
}

double Enregistrement::nombre(std::string_view champ) const { return (*this)[champ].get<double>(); }

namespace {
// Works on its own copy of the tree, so the record it came from keeps its values. The test comes
// first because assigning through operator[] would silently add a misspelt key. The new value
// itself is not checked against the model here.
Json remplace(Json valeurs, std::string champ, Json valeur) {
  if (!valeurs.contains(champ)) throw std::logic_error("champ non déclaré : " + champ);
  valeurs[champ] = std::move(valeur);
  return valeurs;
}
}  // namespace

// Returns a new layer and leaves this one as it was, so calls can be chained and the result has to
// be kept. Scene::avec and Composition::avec work the same way.
Calque Calque::avec(std::string champ, Json valeur) const {
  return Calque(remplace(valeurs_, std::move(champ), std::move(valeur)));
}

// Changing a layer of this list does not change the scene: the edited list has to be handed to
// avec_les_calques. Scenes and avec_les_scenes pair up in the same way on Composition.
std::vector<Calque> Scene::calques() const {
  std::vector<Calque> sortie;
  for (const Json& c : (*this)["layers"]) sortie.emplace_back(c);
  return sortie;
}

Scene Scene::avec(std::string champ, Json valeur) const {
  return Scene(remplace(valeurs_, std::move(champ), std::move(valeur)));
}

// Replaces the whole list, in the order given. Being built on avec, it throws when the scene has
// no `layers` key, even an empty one.
Scene Scene::avec_les_calques(const std::vector<Calque>& calques) const {
  Json liste = Json::array();
  for (const Calque& c : calques) liste.push_back(c.json());
  return avec("layers", std::move(liste));
}

std::vector<Scene> Composition::scenes() const {
  std::vector<Scene> sortie;
  for (const Json& s : (*this)["scenes"]) sortie.emplace_back(s);
  return sortie;
}

Composition Composition::avec(std::string champ, Json valeur) const {
  return Composition(remplace(valeurs_, std::move(champ), std::move(valeur)));
}

Composition Composition::avec_les_scenes(const std::vector<Scene>& scenes) const {
  Json liste = Json::array();
  for (const Scene& s : scenes) liste.push_back(s.json());
  return avec("scenes", std::move(liste));
}

// ---- Models ----

namespace {

using Regle = std::optional<std::string>;

// Shared by the eleven layer models, so the 0 to 60 second range is set in one place. Left out,
// the field has no value and debuts_des_calques works one out from the layers before it.
Type debut() { return nombre().min(0).max(60).optionnel().description(DEBUT); }
Type entree(std::string_view suite) {
  return enumere(ENTREES()).optionnel().description(std::string(ENTREE) + " " + std::string(suite));
}
Type icone() { return enumere(NOMS_D_ICONES()).optionnel(); }

// Gives a reference into v, so v must outlive it. The field must exist and hold a string, which
// suits rules reading required fields or fields that default to a text.
const std::string& texte_de(const Json& v, const char* champ) { return v.at(champ).get_ref<const std::string&>(); }

// A label that begins with a per cent sign, when the unit is absent or empty,
// gives that sign to the unit.
Json pourcent_dans_l_unite(Json v) {
  auto libelle = v.find("label");
  // This runs on the raw input, before the fields are checked, so a missing or non-text label is
  // handed back untouched for those checks to deal with.
  if (libelle == v.end() || !libelle->is_string()) return v;
  auto unite = v.find("unit");
  // A unit of a wrong type, a number for instance, counts as given: it is not overwritten here, so
  // the field check still sees it.
  const bool sans_unite = unite == v.end() || unite->is_null() || (unite->is_string() && unite->get_ref<const std::string&>().empty());
  if (!sans_unite) return v;
  const icu::UnicodeString u = unicode(libelle->get_ref<const std::string&>());
  int32_t i = 0;
  while (i < u.length() && u_isUWhiteSpace(u.char32At(i))) i = u.moveIndex32(i, 1);
  // With no unit, the label "% de clients satisfaits" passes this test at i = 0; the unit becomes
  // "%" and the label "de clients satisfaits". A sign further on, as in "95 %", leaves the record
  // as it is.
  if (i >= u.length() || u.char32At(i) != U'%') return v;
  // Adding a key may invalidate the iterators taken above. From here on the code relies on u,
  // which is a separate copy of the label, and no longer on them.
  v["unit"] = "%";
  v["label"] = sans_blancs_autour(utf8(u.tempSubString(i + 1)));
  return v;
}

// Runs after pourcent_dans_l_unite has had its chance to move the sign. A label "95" with the unit
// "%" is refused, while an empty label, the default, is accepted.
Regle libelle_repete(const Json& v) {
  const std::string& libelle = texte_de(v, "label");
  if (!repete_la_valeur(libelle, texte_de(v, "unit"))) return std::nullopt;
  return "label « " + sans_blancs_autour(libelle) +
         " » répète la valeur : écris ce que le chiffre mesure (ex. « de clients satisfaits »).";
}

// The five fields of a figure, the pictogram described as `icone_decrite`.
Modele avec_les_champs_du_chiffre(Modele m, std::string_view icone_decrite) {
  // Used both for the standalone figure and for the figure layer, so that they share limits,
  // defaults, the repair of the per cent sign and the label rule. The caller gives the model its
  // name and may go on adding fields to what is returned.
  return std::move(m)
      .champ("value", nombre().description("La valeur atteinte par le compteur."))
      .champ("unit", texte().max(12).optionnel("").description("Unité : m², %, €, ans…"))
      .champ("label", texte().max(60).optionnel("").description("Ce que le chiffre mesure, en mots (jamais la valeur)."))
      .champ("decimals", entier().min(0).max(2).optionnel(0))
      .champ("icon", icone().description(icone_decrite))
      .avant(pourcent_dans_l_unite)
      .regle(libelle_repete);
}

Modele calque_texte() {
  return modele("CalqueTexte")
      .champ("type", constante("text"))
      .champ("text", texte().min(1).max(240).description("Le texte affiché, dans la langue de l'utilisateur."))
      .champ("role", enumere({"title", "subtitle", "body", "caption", "kicker"})
                         .optionnel("body")
                         .description("Taille et graisse : titre, sous-titre, texte, légende, ou kicker (surtitre court "
                                      "en capitales : « 01 / 04 », le nom de l'entreprise), posé avant le titre."))
      .champ("position", enumere({"top", "center", "bottom", "left", "right"})
                             .optionnel("center")
                             .description("Zone du cadre. Les textes d'une même zone s'empilent dans l'ordre (titre puis "
                                          "sous-titre) : mets-les dans la même. Le moteur calcule la taille et le retour "
                                          "à la ligne."))
      .champ("entrance", entree("words : mot par mot."))
      .champ("start", debut())
      .champ("color", type_couleur().optionnel().description("Couleur propre (sinon celle du thème)."))
      .champ("highlight", texte().max(60).optionnel().description(
                              "Mots du texte à surligner dans la couleur d'accent (un chiffre, « 3 jours »)."))
      .champ("backdrop", enumere({"stroke"}).optionnel().description(
                             "stroke : un coup de rouleau de la couleur forte balaie sous le texte."))
      .regle([](const Json& v) -> Regle {
        // The at() call counts on rules running once absent fields have been filled in: a
        // highlight left out is then a null, not a missing key. Null and empty both mean nothing
        // to highlight.
        const Json& surligne = v.at("highlight");
        if (surligne.is_null() || surligne.get_ref<const std::string&>().empty()) return std::nullopt;
        // The phrase is tested against the layer's own text, and a refusal quotes it so that the
        // writer can see which words to correct.
        if (mots_surlignes(texte_de(v, "text"), surligne.get_ref<const std::string&>())) return std::nullopt;
        return "highlight « " + surligne.get<std::string>() + " » : ces mots doivent figurer dans text.";
      });
}

// The path is checked here as a text and no more; whether a file stands behind it is a separate
// question, answered by fichiers_absents. The same holds for the photos of calque_avant_apres.
Modele calque_image() {
  return modele("CalqueImage")
      .champ("type", constante("image"))
      .champ("path", texte().description("Chemin absolu d'une image du poste (.png, .jpg)."))
      .champ("position", enumere({"left", "right", "center", "logo", "brand"})
                             .optionnel("center")
                             .description("Moitié gauche ou droite, centre, petit logo en haut à droite, ou brand : le "
                                          "logo en grand."))
      .champ("entrance", entree("reveal : un disque qui s'ouvre."))
      .champ("fit", enumere({"cover", "contain"})
                        .optionnel("cover")
                        .description("contain : l'image entière (une capture d'écran), sinon recadrée."))
      .champ("start", debut());
}

Modele calque_chiffre() {
  return avec_les_champs_du_chiffre(modele("CalqueChiffre"), "Le pictogramme du visuel icon ou ring.")
      .champ("type", constante("figure"))
      .champ("start", debut())
      .champ("visual", enumere(VISUELS()).optionnel().description(
                           "Un visuel à côté du chiffre : grid (n cases), ring (anneau de pourcentage), people (n "
                           "silhouettes), area (une aire qui se remplit), bar, progress, icon (un pictogramme)."));
}

Modele calque_icone() {
  return modele("CalqueIcone")
      .champ("type", constante("icon"))
      .champ("name", enumere(NOMS_D_ICONES()).description("Le pictogramme, dessiné par le code."))
      .champ("position", enumere({"center", "left", "right", "top"}).optionnel("center"))
      .champ("start", debut());
}

// `count` and `labels` are accepted with any motif name, since no rule ties them to countdown or
// route. Their descriptions alone say where they apply.
Modele calque_motif() {
  return modele("CalqueMotif")
      .champ("type", constante("motif"))
      .champ("name", enumere(NOMS_DE_MOTIFS())
                         .description("Le motif qui montre l'idée de la scène : breath (un cercle qui respire), screen "
                                      "(un écran d'app), sunrise (un soleil qui se lève), countdown (3, 2, 1), route (un "
                                      "trajet entre trois points), calendar (une date entourée), quote (des guillemets), "
                                      "growth (des barres qui montent), spark (une gerbe de fête), leaf (une pousse), "
                                      "gears (des engrenages)."))
      .champ("position", enumere({"left", "right", "center"})
                             .optionnel("right")
                             .description("La moitié qu'il occupe ; le texte prend l'autre."))
      .champ("count", entier().min(1).max(60).optionnel().description("countdown : le nombre d'où il part."))
      .champ("labels", liste(texte().max(24)).max(4).optionnel(Json::array()).description(
                           "route : les lieux du trajet, dans l'ordre."))
      .champ("start", debut());
}

// At least two values are required, as a single point makes no line. Decimals default to 2 here,
// against 0 for figures and charts.
Modele calque_courbe() {
  return modele("CalqueCourbe")
      .champ("type", constante("line"))
      .champ("values", liste(nombre()).min(2).max(400).description("Les valeurs, dans l'ordre."))
      .champ("start_label", texte().max(24).optionnel("").description("Sous le premier point (une date)."))
      .champ("end_label", texte().max(24).optionnel("").description("Sous le dernier point (une date)."))
      .champ("unit", texte().max(12).optionnel(""))
      .champ("decimals", entier().min(0).max(2).optionnel(2))
      .champ("start", debut());
}

Modele calque_liste() {
  return modele("CalqueListe")
      .champ("type", constante("list"))
      .champ("items", liste(texte().min(1).max(90)).min(1).max(6))
      .champ("position", enumere({"center", "left", "right"}).optionnel("center"))
      .champ("marker", enumere({"dot", "check"}).optionnel("dot").description("Puce ronde, ou coche."))
      .champ("start", debut());
}

Modele calque_avant_apres() {
  return modele("CalqueAvantApres")
      .champ("type", constante("before_after"))
      .champ("before", texte().description("Chemin absolu de la photo « avant »."))
      .champ("after", texte().description("Chemin absolu de la photo « après »."))
      .champ("before_label", texte().max(20).optionnel("Avant"))
      .champ("after_label", texte().max(20).optionnel("Après"))
      .champ("start", debut());
}

Modele calque_bandeau() {
  return modele("CalqueBandeau")
      .champ("type", constante("lower_third"))
      .champ("title", texte().min(1).max(static_cast<std::int64_t>(BANDEAU_MAX)).description(
                          "Ligne principale : nom, entreprise, projet."))
      .champ("subtitle", texte().max(70).optionnel().description("Sous-ligne : rôle, lieu."))
      .champ("start", debut());
}

Modele calque_appel() {
  return modele("CalqueAppel")
      .champ("type", constante("call_to_action"))
      .champ("text", texte().min(1).max(30).description("L'appel : « Devis gratuit », « Appelez-nous »."))
      .champ("contact", texte().max(50).optionnel().description("Téléphone ou site, affiché dessous."))
      .champ("start", debut());
}

// Cross-field rule of the chart, with one set of checks per style. Bars need at least two entries
// to compare; progress entries are checked for their labels and against the full value, and may
// stand alone.
Regle coherence_du_graphique(const Json& v) {
  const Json& barres = v.at("items");
  // Bars return before the label check on purpose of their content: a label such as "2023" holds
  // no letter and would be refused under progress, yet it is a normal label for a bar.
  if (texte_de(v, "style") == "bar") {
    if (barres.size() < 2) return "chart bar : 2 barres au moins (une seule valeur : prends figure).";
    return std::nullopt;
  }
  const std::string& unite = texte_de(v, "unit");
  for (const Json& b : barres)
    if (repete_la_valeur(texte_de(b, "label"), unite))
      return "label « " + sans_blancs_autour(texte_de(b, "label")) +
             " » répète la valeur : écris ce que le chiffre mesure (ex. « de clients satisfaits »).";
  // Without `max` the full value is 100. Then "Toiture" at 120 and "Isolation" at 80 give a
  // refusal that names 100 and "Toiture"; a value equal to the maximum is accepted.
  const double plein = v.at("max").is_null() ? 100.0 : v.at("max").get<double>();
  std::string au_dela;
  // The labels are gathered before refusing, so that one message names every bar to correct.
  for (const Json& b : barres)
    if (b.at("value").get<double>() > plein) au_dela += (au_dela.empty() ? "" : ", ") + texte_de(b, "label");
  if (au_dela.empty()) return std::nullopt;
  return "chart progress : valeur au-delà de max (" + nombre_general(plein) + ") pour " + au_dela + ".";
}

Modele calque_graphique() {
  return modele("CalqueGraphique")
      .champ("type", constante("chart"))
      .champ("style", enumere({"bar", "progress"})
                          .optionnel("bar")
                          .description("bar : 2 à 6 barres comparées ; progress : barres jusqu'à un maximum."))
      .champ("items", liste(objet(modele_de_la_barre())).min(1).max(6))
      .champ("unit", texte().max(12).optionnel("").description("Unité des valeurs : m², %, €…"))
      .champ("max", nombre()
                        .verifie([](const Json& v) -> Regle {
                          // The comparison is strict: 0 is refused along with negative values.
                          if (v.get<double>() > 0) return std::nullopt;
                          return "doit être supérieur à 0";
                        })
                        .optionnel()
                        .description("progress : la valeur pleine (100 par défaut)."))
      .champ("decimals", entier().min(0).max(2).optionnel(0))
      .champ("start", debut())
      .regle(coherence_du_graphique);
}

const char* const HTML_DECRIT =
    "Scène libre (ADR 0129) : ta mise en scène de l'idée, écrite comme un motion designer qui code (une équation qui "
    "se pose, une carte et son trajet, un compteur) : ton fragment HTML avec son <style>, posé dans un cadre de la "
    "taille de la vidéo (1280 × 720 en 16:9 720p). Anime en CSS (@keyframes, animation-delay) : le code fige les "
    "animations à l'instant de chaque image ; pour le reste, pose window.seek = t => … (t en secondes). Ni horloge, "
    "ni réseau, polices du poste. Une scène libre n'a ni layers ni background_image.";

// A scene takes one of two forms: photo and layers laid out by the engine, or a free `html`
// fragment. The last rule keeps them apart, while duration, transition, narration and the other
// settings stay open to both.
Modele scene() {
  return modele("Scene")
      .champ("duration", nombre().min(1).max(30).description("Durée de la scène en secondes."))
      .champ("background_color", type_couleur().optionnel().description("Fond uni (sinon le dégradé du thème)."))
      .champ("background_image", texte().optionnel().description("Chemin absolu d'une photo de fond."))
      .champ("motion", enumere(MOUVEMENTS_DE_FOND()).optionnel("zoom_in").description("Mouvement lent de la photo de fond."))
      .champ("fit", enumere({"auto", "cover", "contain"})
                        .optionnel("auto")
                        .description("Cadrage de la photo de fond : cover la rogne pour remplir, contain la garde "
                                     "entière sur un fond flouté d'elle-même ; auto choisit contain quand son orientation "
                                     "ne suit pas celle du cadre."))
      .champ("layout", enumere({"full", "split", "card"})
                           .optionnel("full")
                           .description("full : plein cadre ; split : la photo de fond d'un côté, les textes sur un "
                                        "panneau uni de l'autre (en 9:16, la photo en haut) ; card : les textes sur une "
                                        "carte claire."))
      .champ("side", enumere({"left", "right"}).optionnel("right").description("split : le côté de la photo."))
      .champ("layers", liste(type_du_calque()).max(8).optionnel(Json::array()).description("Calques, du fond vers l'avant."))
      .champ("transition", enumere(TRANSITIONS()).optionnel("fade").description("Passage à la scène suivante."))
      .champ("narration", texte().max(160).optionnel().description(
                              "Ce que la voix off raconte pendant la scène (voice: narrator), non affiché : elle "
                              "raconte, elle ne lit pas l'écran."))
      .champ("html", texte()
                         .min(1)
                         .max(static_cast<std::int64_t>(HTML_MAX))
                         .verifie([](const Json& v) -> Regle {
                           // The minimum length of 1 stops an empty text but not one made of
                           // spaces or line breaks, which this check refuses.
                           if (!que_des_blancs(v.get_ref<const std::string&>())) return std::nullopt;
                           return "doit contenir autre chose que des blancs";
                         })
                         .optionnel()
                         .omis_si_nul()
                         .description(HTML_DECRIT))
      // Compositions written while scenes still had a `cartoon` field read on.
      .avant([](Json v) {
        // A null `cartoon` is dropped before the fields are read. One that holds a value stays in
        // the tree and gets whatever treatment the model has for undeclared fields.
        if (auto it = v.find("cartoon"); it != v.end() && it->is_null()) v.erase(it);
        return v;
      })
      .regle([](const Json& v) -> Regle {
        // Accepted when there is no html, or when both the layers and the background photo are
        // absent. An empty `layers` list counts as none, which matters because that is the
        // default.
        if (v.at("html").is_null() || (v.at("layers").empty() && v.at("background_image").is_null()))
          return std::nullopt;
        return "une scène libre (html) est toute la scène : ni layers ni background_image.";
      });
}

// Before anything is read: the format from the destination, the default theme
// spelled out so that it is read (and written) with its defaults.
Json format_et_theme(Json v) {
  // A format given by the writer wins; missing and null are treated alike. {"destination":
  // "social"} becomes portrait, while web, presentation or no destination become landscape. taille
  // can thus count on a text in `format` after reading.
  if (auto f = v.find("format"); f == v.end() || f->is_null())
    v["format"] = v.value("destination", Json()) == "social" ? "portrait" : "landscape";
  // Fills in a missing theme alone: an explicit null stays as it is and goes to the field check.
  if (!v.contains("theme")) v["theme"] = Json::object();
  return v;
}

// Top of the model tree. format_et_theme is attached here, so it applies to whole compositions and
// not to a scene or layer read on its own.
Modele composition() {
  return modele("Composition")
      .champ("title", texte().min(1).max(120).description("Titre de la vidéo (non affiché)."))
      .champ("destination", enumere(LIEUX_DE_DIFFUSION()).optionnel().description(DESTINATION))
      .champ("format", enumere({"landscape", "portrait", "square"})
                           .optionnel()
                           .description("16:9, 9:16 (réseaux sociaux) ou 1:1 ; absent : selon la destination."))
      .champ("quality", enumere({"720p", "1080p"}).optionnel("720p"))
      .champ("fps", entier()
                        .min(24)
                        .max(30)
                        .verifie([](const Json& v) -> Regle {
                          // The range 24 to 30 still lets 26 to 29 through, so the three accepted
                          // rates are named one by one.
                          const auto i = v.get<std::int64_t>();
                          if (i == 24 || i == 25 || i == 30) return std::nullopt;
                          return "doit valoir 24, 25 ou 30";
                        })
                        .optionnel(30))
      .champ("language", enumere(LANGUES()).optionnel("fr").description(
                             "Langue des textes à l'écran (écriture des nombres)."))
      .champ("theme", objet(modele_du_theme()).optionnel(Json::object()))
      .champ("music", texte().optionnel().description("Chemin absolu d'une musique (.mp3, .wav), facultatif."))
      .champ("sound", enumere({"none", "subtle", "lively"})
                          .optionnel("subtle")
                          .description("Le son posé par le code : subtle (musique calme et effets discrets), lively "
                                       "(musique entraînante), none (muette, sauf la musique donnée)."))
      .champ("voice", enumere({"none", "narrator"})
                          .optionnel("none")
                          .description("narrator : une voix off locale dit ce que chaque scène affiche (durées calées "
                                       "sur la voix)."))
      .champ("captions", booleen().optionnel(false).description(
                             "true : le texte dit par la voix off en sous-titres (pages de 2 à 4 mots, mot actif "
                             "surligné)."))
      .champ("scenes", liste(objet(modele_de_la_scene())).min(1).max(20))
      .avant(format_et_theme);
}

}  // namespace

const Modele& modele_du_chiffre() {
  static const Modele m = avec_les_champs_du_chiffre(
      modele("Chiffre"),
      "Le pictogramme du chiffre : person (des personnes), star (satisfaction, avis), house (lieux, logements), "
      "calendar (années, dates), clock (durées, heures), shield (sécurité, garantie), tool (interventions), check "
      "(réussites), pin (lieux, étapes), drop, bolt (énergie).");
  return m;
}

// One bar of a chart. Values start at 0, and the label is required, which the messages of
// coherence_du_graphique rely on to name a bar.
const Modele& modele_de_la_barre() {
  static const Modele m =
      modele("Barre")
          .champ("label", texte().min(1).max(30).description("Étiquette (année, catégorie)."))
          .champ("value", nombre().min(0).description("Valeur de l'utilisateur, jamais estimée."));
  return m;
}

// The set of layers a scene can hold: a new kind has to be listed here, with a `type` constant of
// its own, to be accepted. If it names files, fichiers_cites needs a branch for it as well.
const std::vector<Modele>& modeles_des_calques() {
  static const std::vector<Modele> m = {calque_texte(),       calque_image(),   calque_chiffre(),
                                        calque_icone(),       calque_motif(),   calque_courbe(),
                                        calque_liste(),       calque_avant_apres(), calque_bandeau(),
                                        calque_appel(),       calque_graphique()};
  return m;
}

// Picks the model from the value of `type`, so a layer is checked against the fields of its own
// kind.
const Type& type_du_calque() {
  static const Type t = kernel::union_discriminee("type", modeles_des_calques());
  return t;
}

// Building this model calls type_du_calque, which builds the layer models. The dependency must
// keep running that way: a layer model calling back here would re-enter a static still being
// initialised.
const Modele& modele_de_la_scene() {
  static const Modele m = scene();
  return m;
}

const Modele& modele_de_la_composition() {
  static const Modele m = composition();
  return m;
}

// ---- Reading and writing ----

std::string Refus::texte(std::string_view racine) const { return kernel::rapport(erreurs, racine); }

// Checks without building a composition, and hands back the errors as data where lire_composition
// turns them into a message. No value means the composition is accepted.
std::optional<Refus> refus_de(const Json& valeurs) {
  auto erreurs = modele_de_la_composition().erreurs(valeurs);
  if (erreurs.empty()) return std::nullopt;
  return Refus{std::move(erreurs)};
}

namespace {
// Read where it stands: a copy of the given mapping, or the tree just parsed.
commun::Resultat<Composition> lire_sur_place(Json valeurs) {
  // The model works directly in this tree, so what is wrapped below is the tree after repairs and
  // defaults, not the raw input. After errors it is dropped with the function, and no half-read
  // composition gets out.
  auto erreurs = modele_de_la_composition().lire_sur_place(valeurs);
  if (!erreurs.empty()) return commun::Erreur::de("composition_invalide", Refus{std::move(erreurs)}.texte());
  return Composition(std::move(valeurs));
}
}  // namespace

// The argument is passed by value, so the copy is made here and the caller's tree is left alone.
// The text version below moves its parsed tree instead and saves that copy.
commun::Resultat<Composition> lire_composition(const Json& valeurs) { return lire_sur_place(valeurs); }

commun::Resultat<Composition> lire_composition_du_texte(std::string_view texte) {
  // Tested before parsing, so that an oversized text costs no parsing work. A text of exactly the
  // limit is accepted.
  if (texte.size() > TAILLE_DE_FICHIER_MAX)
    return commun::Erreur::de("composition_illisible",
                              "le fichier de composition dépasse " + std::to_string(TAILLE_DE_FICHIER_MAX / (1024 * 1024)) +
                                  " Mo");
  // Caught before the parser so that the message can say what to do about the mark, instead of
  // reporting a general JSON error.
  if (texte.starts_with("\xEF\xBB\xBF"))
    return commun::Erreur::de("composition_illisible",
                              "le fichier de composition commence par une marque d'ordre des octets (BOM) : "
                              "enregistre-le en UTF-8 sans BOM");
  // Infinite and NaN values are turned off and nesting is bounded. The failures below share the
  // code `composition_illisible`, whereas a well-formed text that breaks the models gets
  // `composition_invalide` from lire_sur_place.
  auto lu = commun::lire_json(texte, {.imbrication_max = IMBRICATION_MAX, .non_finis = false});
  if (!lu) {
    const std::string& code = lu.erreur().code;
    if (code == "json_trop_profond")
      return commun::Erreur::de("composition_illisible", "le fichier de composition imbrique plus de " +
                                                             std::to_string(IMBRICATION_MAX) + " niveaux");
    // A number past the largest double (1e999): the library refuses it.
    if (code == "json_nombre_trop_grand")
      return commun::Erreur::de("composition_illisible",
                                "le fichier de composition tient un nombre trop grand pour être lu");
    return commun::Erreur::de("composition_illisible",
                              "le fichier de composition n'est pas un JSON valide en UTF-8 : " + lu.erreur().message);
  }
  Json valeurs = std::move(lu).valeur();
  // A list, a number or null is valid JSON too, but the models describe an object with named
  // fields.
  if (!valeurs.is_object())
    return commun::Erreur::de("composition_illisible", "le fichier de composition doit tenir un objet JSON");
  return lire_sur_place(std::move(valeurs));
}

// Reads one scene with its defaults. On failure the model's own error is passed on as it is,
// without the composition codes used above.
commun::Resultat<Scene> lire_scene(const Json& valeurs) {
  auto lu = modele_de_la_scene().lire(valeurs);
  if (!lu.ok()) return lu.erreur();
  return Scene(std::move(*lu).json());
}

// The layer type is a union and not a model, so it is wrapped in a model with a single `layer`
// field to be read, then taken out again. The caller passes the bare layer.
commun::Resultat<Calque> lire_calque(const Json& valeurs) {
  static const Modele enveloppe = modele("Calque").champ("layer", type_du_calque());
  const Json donne = {{"layer", valeurs}};
  auto lu = enveloppe.lire(donne);
  if (!lu.ok()) return lu.erreur();
  return Calque(lu->json("layer"));
}

std::string ecrire_composition(const Composition& composition) {
  // A read composition (its scenes a list) is written as it is laid out, a
  // null `html` left out by its declaration. Any other value keeps the former
  // way: `scenes` added as null when absent, `html` dropped wherever it lies.
  const Json& v = composition.json();
  // For a value that is not an object, v.end() stands on both sides of the comparison, so the test
  // fails cleanly and the second way is taken.
  if (auto scenes = v.is_object() ? v.find("scenes") : v.end(); scenes != v.end() && scenes->is_array())
    return modele_de_la_composition().ecrire_en_ordre(v, commun::FormeJson::stockee());
  // Works on an ordered copy, so adding `scenes` or erasing `html` below does not touch the
  // composition passed in.
  commun::JsonOrdonne sortie = modele_de_la_composition().en_ordre(v);
  for (auto& s : sortie["scenes"])
    if (auto it = s.find("html"); it != s.end() && it->is_null()) s.erase(it);
  return commun::ecrire_json(sortie, commun::FormeJson::stockee());
}

// ---- Derived values ----

std::vector<double> transitions(const Composition& composition) {
  std::vector<double> sortie;
  // One entry per scene, the last included, in scene order. A cut takes no time; the other
  // transitions share the same length whatever their kind.
  for (const Json& s : composition["scenes"]) sortie.push_back(s.at("transition") == "cut" ? 0.0 : TRANSITION_S);
  return sortie;
}

// The length is not just the sum of the scene durations: chronologie also receives the overlaps
// made by the transitions. Both lists have one entry per scene, in the same order.
double duree(const Composition& composition) {
  std::vector<double> durees;
  for (const Json& s : composition["scenes"]) durees.push_back(s.at("duration").get<double>());
  const std::vector<double> chevauchements = transitions(composition);
  return chronologie(durees, chevauchements).total;
}

// Width then height, in pixels. Quality sets the short side, and the long one comes from 16:9: 720
// gives 1280 and 1080 gives 1920, both exact. Multiplying before dividing matters, since 16 / 9
// alone is 1 in integers. Portrait at 720p is therefore {720, 1280}.
std::pair<int, int> taille(const Composition& composition) {
  const int court = composition.texte("quality") == "1080p" ? 1080 : 720;
  const int long_ = court * 16 / 9;
  const std::string format = composition.texte("format");
  if (format == "portrait") return {court, long_};
  if (format == "square") return {court, court};
  return {long_, court};
}

// One start per layer, in layer order. A layer without a start follows the one just before it in
// the list, not the latest on screen: starts of none, 2, none give 0, 2 and 2 + ECART_CASCADE. An
// explicit start thus also moves the layers that cascade after it.
std::vector<double> debuts_des_calques(const Scene& scene) {
  std::vector<double> sortie;
  for (const Json& c : scene["layers"]) {
    if (!c.at("start").is_null())
      sortie.push_back(c.at("start").get<double>());
    else if (sortie.empty())
      sortie.push_back(0.0);
    else
      sortie.push_back(std::round((sortie.back() + ECART_CASCADE) * 1e6) / 1e6);
  }
  return sortie;
}

// Lists the music first, then for each scene its background photo followed by the files of its
// layers. A file used twice appears twice, and paths written inside an `html` fragment are not
// looked for.
std::vector<std::string> fichiers_cites(const Composition& composition) {
  std::vector<std::string> sortie;
  if (composition.present("music")) sortie.push_back(composition.texte("music"));
  for (const Json& s : composition["scenes"]) {
    if (!s.at("background_image").is_null()) sortie.push_back(s.at("background_image").get<std::string>());
    for (const Json& c : s.at("layers")) {
      const std::string& type = texte_de(c, "type");
      if (type == "image") sortie.push_back(texte_de(c, "path"));
      if (type == "before_after") {
        sortie.push_back(texte_de(c, "before"));
        sortie.push_back(texte_de(c, "after"));
      }
    }
  }
  return sortie;
}

std::vector<std::string> fichiers_absents(const Composition& composition) {
  std::vector<std::string> sortie;
  // The list returned by the call lives as long as the loop, and the non-const reference allows
  // each missing path to be moved out instead of copied.
  for (std::string& chemin : fichiers_cites(composition)) {
    std::error_code erreur;
    // Paths come from JSON as UTF-8, and u8path keeps them so where the system's narrow encoding
    // differs, as on Windows. With the error code the test does not throw on a file system error:
    // a missing file, a directory or a path that cannot be examined is reported as absent.
    const bool fichier = std::filesystem::is_regular_file(std::filesystem::u8path(chemin), erreur);
    if (!fichier) sortie.push_back(std::move(chemin));
  }
  return sortie;
}

}  // namespace orvalin::video::domain
