/*
 * Turns loosely written video content, a JSON object with free field names and value shapes, into
 * one that holds only known fields, with notes for the user on much of what was dropped, cut or
 * replaced. Fields are renamed first, because every later step looks them up by their final name;
 * lists and figures are then reshaped, texts shortened, closed values checked, and a title and a
 * before/after pair filled in last. The text helpers that trim, fold, split and read numbers feed
 * this path and can be called alone. The work is in templates so that both JSON types follow the
 * same rules.
 */
#include "video/domain/reparation.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "kernel/kernel.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/ecriture.hpp"
#include "video/domain/icones.hpp"

namespace orvalin::video::domain {

using commun::Json;
using commun::JsonOrdonne;
using commun::Motif;

// Names are written as cle_pliee returns them: lower case, no accents, underscores between words.
// "Chiffres clés" folds to "chiffres_cles" and is found here, while a name written "Chiffres clés"
// in this table would never match. A field's own name needs no row, since the folded name is kept
// when no alias is found. The row count is part of the type and must be raised with each addition.
constexpr std::array<Alias, 105> ALIAS{{
    {"captions", "points"},        {"caption", "points"},         {"legendes", "points"},
    {"legende", "points"},         {"labels", "points"},          {"steps", "points"},
    {"etapes", "points"},          {"bullets", "points"},         {"features", "points"},
    {"atouts", "points"},          {"services", "points"},        {"items", "points"},
    {"point", "points"},           {"texts", "points"},           {"photos", "images"},
    {"pictures", "images"},        {"image", "images"},           {"photo", "images"},
    {"photo_paths", "images"},     {"image_paths", "images"},     {"files", "images"},
    {"numbers", "figures"},        {"stats", "figures"},          {"chiffres", "figures"},
    {"chiffres_cles", "figures"},  {"key_figures", "figures"},    {"kpis", "figures"},
    {"kpi", "figures"},            {"metrics", "figures"},        {"figure", "figures"},
    {"values", "figures"},         {"titre", "title"},            {"headline", "title"},
    {"heading", "title"},          {"name", "title"},             {"nom", "title"},
    {"sous_titre", "subtitle"},    {"soustitre", "subtitle"},     {"tagline", "subtitle"},
    {"accroche", "subtitle"},      {"subheading", "subtitle"},    {"slogan", "closing"},
    {"conclusion", "closing"},     {"outro", "closing"},          {"fin", "closing"},
    {"company_name", "company"},   {"entreprise", "company"},     {"brand", "company"},
    {"business", "company"},       {"societe", "company"},        {"nom_entreprise", "company"},
    {"city", "place"},             {"ville", "place"},            {"lieu", "place"},
    {"location", "place"},         {"localisation", "place"},     {"ambiance", "style"},
    {"mood", "style"},             {"charte", "style"},           {"cta", "call_to_action"},
    {"appel", "call_to_action"},   {"appel_a_l_action", "call_to_action"},
    {"call_to_action_text", "call_to_action"},                    {"telephone", "phone"},
    {"tel", "phone"},              {"contact", "phone"},          {"website", "phone"},
    {"site", "phone"},             {"site_web", "phone"},         {"url", "phone"},
    {"email", "phone"},            {"before_image", "before"},    {"before_photo", "before"},
    {"avant", "before"},           {"photo_avant", "before"},     {"image_avant", "before"},
    {"after_image", "after"},      {"after_photo", "after"},      {"apres", "after"},
    {"photo_apres", "after"},      {"image_apres", "after"},      {"logo_path", "logo"},
    {"logo_image", "logo"},        {"color", "brand_color"},      {"colour", "brand_color"},
    {"couleur", "brand_color"},    {"brand_colour", "brand_color"}, {"couleur_marque", "brand_color"},
    {"lang", "language"},          {"langue", "language"},        {"music_path", "music"},
    {"musique", "music"},          {"audio", "music"},            {"depuis", "since"},
    {"founded", "since"},          {"established", "since"},      {"annee_creation", "since"},
    {"year_founded", "since"},     {"aspect_ratio", "format"},    {"ratio", "format"},
    {"orientation", "format"},     {"platform", "destination"},   {"plateforme", "destination"},
    {"usage", "destination"},      {"support", "destination"},
}};

// Kept apart from ALIAS because the same word means something else inside a figure: "caption" is a
// label here and points there, "name" a label here and a title there. The field names map to
// themselves, as objet_chiffre accepts only what it finds in this table.
constexpr std::array<Alias, 27> CLES_DES_CHIFFRES{{
    {"value", "value"},       {"valeur", "value"},     {"number", "value"},     {"nombre", "value"},
    {"val", "value"},         {"count", "value"},      {"amount", "value"},     {"chiffre", "value"},
    {"figure", "value"},      {"unit", "unit"},        {"unite", "unit"},       {"units", "unit"},
    {"suffix", "unit"},       {"label", "label"},      {"libelle", "label"},    {"text", "label"},
    {"texte", "label"},       {"description", "label"}, {"caption", "label"},   {"name", "label"},
    {"title", "label"},       {"what", "label"},       {"decimals", "decimals"}, {"decimales", "decimals"},
    {"icon", "icon"},         {"icone", "icon"},       {"pictogram", "icon"},
}};

// Words are in the form gabarit_nomme compares: folded, with single underscores and none at the
// ends. The template names have rows of their own so that a variant such as "Before-After" still
// resolves.
constexpr std::array<GabaritNomme, 28> GABARITS_PAR_MOT{{
    {"title", "title"},
    {"titre", "title"},
    {"title_card", "title"},
    {"animated_title", "title"},
    {"titre_anime", "title"},
    {"intro", "title"},
    {"company", "company"},
    {"entreprise", "company"},
    {"presentation", "company"},
    {"company_presentation", "company"},
    {"about", "company"},
    {"before_after", "before_after"},
    {"avant_apres", "before_after"},
    {"beforeafter", "before_after"},
    {"avantapres", "before_after"},
    {"before_and_after", "before_after"},
    {"key_figures", "key_figures"},
    {"chiffres", "key_figures"},
    {"chiffres_cles", "key_figures"},
    {"keyfigures", "key_figures"},
    {"figures", "key_figures"},
    {"stats", "key_figures"},
    {"kpi", "key_figures"},
    {"photo_story", "photo_story"},
    {"photos", "photo_story"},
    {"diaporama", "photo_story"},
    {"slideshow", "photo_story"},
    {"site_video", "photo_story"},
}};

namespace {

// --- Code points -----------------------------------------------------------------

icu::UnicodeString unicode_a_reparer(std::string_view texte) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

std::string utf8_de_la_reparation(const icu::UnicodeString& u) {
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

// The code point at byte `i` and the byte after it (U+FFFD for a bad sequence).
UChar32 point_a(std::string_view t, std::size_t& i) {
  // `i` must be below the size of the text. It moves forward by at least one byte even on a bad
  // sequence, which is what lets the loops built on this function end.
  UChar32 c = 0;
  auto position = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), position, static_cast<int32_t>(t.size()), c);
  i = static_cast<std::size_t>(position);
  return c < 0 ? 0xFFFD : c;
}

// The code point that ends just before byte `i`, which then moves back to its first byte. `i` must
// be above 0.
UChar32 point_avant(std::string_view t, std::size_t& i) {
  UChar32 c = 0;
  auto position = static_cast<int32_t>(i);
  U8_PREV(reinterpret_cast<const uint8_t*>(t.data()), 0, position, c);
  i = static_cast<std::size_t>(position);
  return c < 0 ? 0xFFFD : c;
}

bool blanc(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

// The text without the code points `retirer` accepts at its ends.
template <typename Retirer>
std::string_view rogner_par(std::string_view t, Retirer retirer) {
  std::size_t debut = 0;
  while (debut < t.size()) {
    std::size_t suivant = debut;
    if (!retirer(point_a(t, suivant))) break;
    debut = suivant;
  }
  std::size_t fin = t.size();
  // Stopping at `debut` keeps the two scans from crossing: a text made only of removable
  // characters gives an empty view. The result points into `t` and lives no longer than it.
  while (fin > debut) {
    std::size_t precedent = fin;
    if (!retirer(point_avant(t, precedent))) break;
    fin = precedent;
  }
  return t.substr(debut, fin - debut);
}

// A bullet counts only when blanks follow it, so "- Pose" and "2) Devis" lose their mark while "-5
// %" and "3.5 kg" keep their first characters.
const Motif& puce() {
  static const Motif m(R"(^\s*(?:[-*•·–—]|[0-9]{1,2}[.)])\s+)");
  return m;
}
// Each group after the first needs exactly three digits: "1,250" and "1.250.000" match, "12,5"
// does not.
const Motif& milliers() {
  static const Motif m(R"(^[0-9]{1,3}(?:[.,][0-9]{3})+$)");
  return m;
}
// Tried once commas have become points. "12." and ".5" are accepted, a second point is not.
const Motif& decimal() {
  static const Motif m(R"(^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$)");
  return m;
}
// The captured part must end on a digit, so a comma or a blank before the words stays outside: "1
// 250, clients" gives "1 250".
const Motif& debut_de_chiffre() {
  static const Motif m(R"(^\s*([+-]?[0-9](?:[0-9\s.,]*[0-9])?))");
  return m;
}
// Where a second figure begins in one piece: after ", " or after a short word.
const Motif& entre_deux_chiffres() {
  // The digit is only looked at, not consumed, so it opens the next piece. A comma with no blank
  // after it does not split, which keeps "12,5" whole.
  static const Motif m(R"((?:,\s+|\s+\p{L}{1,3}\s+)(?=[0-9]))");
  return m;
}
// One word followed by nothing but numbers, as in "IMG 2041": such a file name says nothing worth
// showing.
const Motif& appareil_photo() {
  static const Motif m(R"(^\p{L}+\s*[0-9]+(?:\s+[0-9]+)*$)");
  return m;
}
const Motif& nombres() {
  static const Motif m(R"([0-9]+)");
  return m;
}
const Motif& lettre() {
  static const Motif m(R"(\p{L})");
  return m;
}
const Motif& nombre_en_tete() {
  static const Motif m(R"(^[0-9]+\s*)");
  return m;
}

// Each run of code points that `separe` accepts becomes `par`.
template <typename Separe>
std::string runs_remplaces(std::string_view t, Separe separe, char par) {
  std::string sortie;
  bool dans_un_run = false;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t debut = i;
    const UChar32 c = point_a(t, i);
    if (separe(c)) {
      if (!dans_un_run) sortie += par;
      dans_un_run = true;
      continue;
    }
    dans_un_run = false;
    // The original bytes are copied rather than encoded again, so a bad sequence outside a run
    // goes through unchanged.
    sortie.append(t.substr(debut, i - debut));
  }
  return sortie;
}

bool commence_par(std::string_view t, std::string_view debut) { return t.substr(0, debut.size()) == debut; }

template <std::size_t N>
bool parmi(std::string_view v, const std::array<std::string_view, N>& valeurs) {
  return std::find(valeurs.begin(), valeurs.end(), v) != valeurs.end();
}

bool est_champ(std::string_view nom) { return parmi(nom, CHAMPS_DU_CONTENU); }

template <std::size_t N>
std::optional<std::string_view> chercher(const std::array<Alias, N>& table, std::string_view nom) {
  for (const Alias& a : table)
    if (a.nom == nom) return a.champ;
  return std::nullopt;
}

// --- JSON of either order ----------------------------------------------------------

template <typename J>
bool texte_non_blanc(const J& v) {
  return v.is_string() && !rogne(v.template get_ref<const std::string&>()).empty();
}

template <typename J>
bool vide(const J& v) {
  // Zero, false and a text of blanks count as given here; only null, an empty text and an empty
  // list do not.
  return v.is_null() || (v.is_string() && v.template get_ref<const std::string&>().empty()) ||
         (v.is_array() && v.empty());
}

template <typename J>
std::string texte_du_nombre(const J& v) {
  if (v.is_number_integer()) return std::to_string(v.template get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.template get<std::uint64_t>());
  return commun::ecrire_json(Json(v.template get<double>()));
}

template <typename J>
std::string en_texte(const J& v) {
  return v.is_string() ? v.template get<std::string>() : commun::ecrire_json(v);
}

// A list read from a text (its pieces) or from a list (texts, numbers, and the
// first non-blank text of an object under `cles`), trimmed, blanks skipped.
template <typename J, std::size_t N>
std::optional<std::vector<std::string>> liste_lue(const J& valeur, const std::array<std::string_view, N>& cles) {
  if (valeur.is_string()) return morceaux(valeur.template get_ref<const std::string&>());
  // Neither a text nor a list: the caller then leaves the field as it was.
  if (!valeur.is_array()) return std::nullopt;
  std::vector<std::string> sortie;
  for (const J& e : valeur) {
    std::string texte;
    if (e.is_object()) {
      for (std::string_view cle : cles) {
        const auto it = e.find(std::string(cle));
        if (it != e.end() && texte_non_blanc(*it)) {
          texte = it->template get<std::string>();
          break;
        }
      }
    } else if (e.is_number()) {
      texte = texte_du_nombre(e);
    } else if (e.is_string()) {
      texte = e.template get<std::string>();
    }
    // An object with no usable text, a boolean or a null has left `texte` empty, so this one test
    // drops them along with the blank texts.
    const std::string_view rogne_ = rogne(texte);
    if (!rogne_.empty()) sortie.emplace_back(rogne_);
  }
  return sortie;
}

// Reads a figure from a text that opens with a number: the number first, then a unit from UNITES
// if one follows, then the rest as the label. "12,5 : moyenne" gives value 12.5, one decimal and
// the label "moyenne". A text that opens with anything else gives nothing.
template <typename J>
std::optional<J> chiffre_lu(std::string_view texte) {
  const auto nombre = debut_de_chiffre().premiere(texte);
  if (!nombre || !nombre->groupes[0]) return std::nullopt;
  const auto [a, b] = *nombre->groupes[0];
  const auto lu = nombre_du_texte(texte.substr(a, b - a));
  if (!lu) return std::nullopt;

  std::string_view reste = rogne(texte.substr(nombre->fin));
  std::string unite;
  const icu::UnicodeString reste_u = unicode_a_reparer(reste);
  // The first unit that fits wins, so the order of UNITES counts where one unit begins another.
  for (std::string_view u : UNITES) {
    const icu::UnicodeString unite_u = unicode_a_reparer(u);
    const int32_t points = unite_u.countChar32();
    const int32_t fin = reste_u.moveIndex32(0, points);
    // moveIndex32 stops at the end of the text, so a rest shorter than the unit shows up as a
    // different count and is passed over.
    if (reste_u.countChar32(0, fin) != points) continue;
    icu::UnicodeString tete(reste_u, 0, fin);
    if (tete.foldCase() != icu::UnicodeString(unite_u).foldCase()) continue;
    // A letter or digit right after the match means that it is the start of a word: "m" must not
    // be taken from "maisons".
    if (fin < reste_u.length() && u_isalnum(reste_u.char32At(fin))) continue;
    unite = std::string(u);
    std::size_t octets = 0;
    // The unit is stepped over in the text itself, point by point, because its other-case spelling
    // may not take as many bytes as the entry in UNITES.
    for (int32_t k = 0; k < points; ++k) point_a(reste, octets);
    reste = rogne(reste.substr(octets));
    break;
  }
  // Separators go from both ends of the label, so ": clients" and "- clients" both read "clients".
  const std::string_view libelle =
      rogner_par(reste, [](UChar32 c) { return blanc(c) || c == ':' || c == U'\u2013' || c == '-'; });

  J chiffre = J::object();
  chiffre["value"] = lu->valeur;
  chiffre["unit"] = unite;
  chiffre["label"] = commun::tronquer_utf8(libelle, LIBELLE_MAX);
  chiffre["decimals"] = lu->decimales;
  return chiffre;
}

// Rebuilds a figure given as an object under the known keys, dropping the others. A value written
// as text is read in turn and fills in what the object lacks: {"valeur": "98,5", "texte":
// "satisfaits"} gives value 98.5, decimals 1 and the label "satisfaits".
template <typename J>
J objet_chiffre(const J& m) {
  J f = J::object();
  for (auto it = m.begin(); it != m.end(); ++it) {
    const auto champ = chercher(CLES_DES_CHIFFRES, cle_pliee(it.key()));
    if (!champ || f.contains(std::string(*champ))) continue;
    const J& v = it.value();
    // Skipped before the slot is taken, so an empty "valeur" does not keep a later "nombre" from
    // supplying the value.
    if (v.is_null() || (v.is_string() && v.template get_ref<const std::string&>().empty())) continue;
    f[std::string(*champ)] = v;
  }
  const auto donne = [&](const char* champ) {
    return f.contains(champ) && !(f[champ].is_string() && f[champ].template get_ref<const std::string&>().empty());
  };
  if (f.contains("value") && f["value"].is_string()) {
    if (const auto lu = chiffre_lu<J>(f["value"].template get<std::string>())) {
      // What the object states itself outranks what its value text contains. If that text does not
      // open with a number, the value stays as it was written.
      const bool unite_donnee = donne("unit");
      const bool libelle_donne = donne("label");
      const bool decimales_donnees = f.contains("decimals");
      f["value"] = (*lu)["value"];
      if (!unite_donnee && !(*lu)["unit"].template get_ref<const std::string&>().empty()) f["unit"] = (*lu)["unit"];
      if (!libelle_donne && !(*lu)["label"].template get_ref<const std::string&>().empty())
        f["label"] = (*lu)["label"];
      if (!decimales_donnees) f["decimals"] = (*lu)["decimals"];
    }
  }
  if (f.contains("label") && f["label"].is_string())
    f["label"] = commun::tronquer_utf8(rogne(f["label"].template get<std::string>()), LIBELLE_MAX);
  if (f.contains("unit") && f["unit"].is_string())
    f["unit"] = commun::tronquer_utf8(rogne(f["unit"].template get<std::string>()), UNITE_MAX);
  return f;
}

// Reads figures from one text or from a list. Texts in which no number can be read are left out,
// objects go through objet_chiffre, and other elements such as bare numbers are kept as they are.
// Any other shape gives nothing.
template <typename J>
std::optional<J> chiffres_lus(const J& valeur) {
  if (valeur.is_string()) {
    std::vector<std::string> pieces = morceaux(valeur.template get_ref<const std::string&>());
    // Only a text that line breaks and semicolons left whole is split further: "15 ans et 300
    // clients" becomes "15 ans" and "300 clients".
    if (pieces.size() == 1) {
      // Copied because `pieces` is emptied next, while the slices are still cut from this text.
      const std::string seule = pieces.front();
      pieces.clear();
      std::size_t depuis = 0;
      for (const auto& c : entre_deux_chiffres().toutes(seule)) {
        pieces.emplace_back(rogne(std::string_view(seule).substr(depuis, c.debut - depuis)));
        depuis = c.fin;
      }
      pieces.emplace_back(rogne(std::string_view(seule).substr(depuis)));
    }
    J sortie = J::array();
    for (const std::string& p : pieces)
      if (auto f = chiffre_lu<J>(p)) sortie.push_back(std::move(*f));
    return sortie;
  }
  if (!valeur.is_array()) return std::nullopt;
  J sortie = J::array();
  for (const J& e : valeur) {
    if (e.is_string()) {
      if (auto f = chiffre_lu<J>(e.template get_ref<const std::string&>())) sortie.push_back(std::move(*f));
    } else if (e.is_object()) {
      sortie.push_back(objet_chiffre(e));
    } else {
      sortie.push_back(e);
    }
  }
  return sortie;
}

// Works in place and returns its argument. A figure keeps everything but the unknown icon, and the
// match is exact, so "House" is removed and "house" stays.
template <typename J>
J& icones_retirees(J& chiffres, std::vector<std::string>& notes) {
  if (!chiffres.is_array()) return chiffres;
  for (J& f : chiffres) {
    if (!f.is_object()) continue;
    const auto it = f.find("icon");
    if (it == f.end() || it->is_null()) continue;
    if (it->is_string() && parmi(it->template get_ref<const std::string&>(), ICONES)) continue;
    notes.push_back("icon « " + en_texte(*it) + " » hors des pictogrammes : retiré.");
    f.erase("icon");
  }
  return chiffres;
}

// Finds the template that a loose name stands for: "Avant / Après" becomes "avant_apres", then
// "before_after". A value that is not a text or has no match comes back unchanged, with its own
// spelling.
template <typename J>
J gabarit_nomme(const J& valeur) {
  if (!valeur.is_string()) return valeur;
  // rogner_par returns a view into the temporary string built inside the call, so it must be
  // copied into a std::string within the same expression.
  const std::string cle = std::string(rogner_par(
      runs_remplaces(sans_accents(rogne(valeur.template get_ref<const std::string&>())),
                     [](UChar32 c) { return blanc(c) || c == '-' || c == '/' || c == '&'; }, '_'),
      [](UChar32 c) { return c == '_'; }));
  for (const GabaritNomme& g : GABARITS_PAR_MOT)
    if (g.mot == cle) return J(std::string(g.gabarit));
  return valeur;
}

// Keeps the first `garder` texts. With `couper` absent they stay whole, which image paths need: a
// shortened path would no longer name its file.
template <typename J>
J tableau(const std::vector<std::string>& textes, std::size_t garder, std::optional<std::size_t> couper) {
  J sortie = J::array();
  for (std::size_t i = 0; i < textes.size() && i < garder; ++i)
    sortie.push_back(couper ? court(textes[i], static_cast<std::int64_t>(*couper)) : textes[i]);
  return sortie;
}

// Each step works on `c`, a new object, and leaves the input untouched. The order matters: names
// before shapes, shapes before lengths, and the fill-ins at the end, so that they draw on values
// already repaired.
template <typename J>
ContenuRepare<J> repare(const J& donnees) {
  if (!donnees.is_object()) return {donnees, {}};
  J c = J::object();
  std::vector<std::string> notes;

  // Field names.
  for (auto it = donnees.begin(); it != donnees.end(); ++it) {
    // An empty field is skipped without a note and does not take the place of an alias that has
    // content.
    if (vide(it.value())) continue;
    const std::string& nom = it.key();
    std::string champ = nom;
    if (!est_champ(nom)) {
      champ = cle_pliee(nom);
      if (const auto alias = chercher(ALIAS, champ)) champ = std::string(*alias);
    }
    if (!est_champ(champ)) {
      notes.push_back("champ « " + nom + " » inconnu des gabarits : ignoré.");
      continue;
    }
    // The exact name wins wherever it stands: {"headline": "A", "title": "B"} and the reverse
    // order both give "B". Between two aliases of one field, the first met stays.
    if (!c.contains(champ) || nom == champ) c[champ] = it.value();
  }

  // Forms.
  if (c.contains("points"))
    if (auto l = liste_lue(c["points"], CLES_DU_TEXTE)) c["points"] = tableau<J>(*l, POINTS_GARDES, POINT_MAX);
  if (c.contains("images"))
    if (auto l = liste_lue(c["images"], CLES_DU_CHEMIN)) c["images"] = tableau<J>(*l, IMAGES_GARDEES, std::nullopt);
  if (c.contains("figures") && (c["figures"].is_string() || c["figures"].is_array())) {
    if (auto f = chiffres_lus(c["figures"])) {
      J gardes = J::array();
      // The surplus is cut before the icons are checked, so no note speaks of a figure that is not
      // kept.
      for (std::size_t i = 0; i < f->size() && i < CHIFFRES_GARDES; ++i) gardes.push_back((*f)[i]);
      c["figures"] = std::move(icones_retirees(gardes, notes));
    }
  }
  for (const Longueur& l : LONGUEURS) {
    const std::string champ(l.champ);
    if (!c.contains(champ) || !c[champ].is_string()) continue;
    // This view points into the stored text, so it must not be read once c[champ] has been
    // assigned. The limit is measured without the outer blanks, and a text that fits is left as
    // written.
    const std::string_view rogne_ = rogne(c[champ].template get_ref<const std::string&>());
    if (commun::longueur_utf8(rogne_) <= l.limite) continue;
    c[champ] = court(rogne_, static_cast<std::int64_t>(l.limite));
    notes.push_back(champ + " raccourci à " + std::to_string(l.limite) + " signes.");
  }
  if (c.contains("brand_color") &&
      !(c["brand_color"].is_string() && couleur_valide(c["brand_color"].template get_ref<const std::string&>()))) {
    c.erase("brand_color");
    notes.emplace_back("brand_color hors #RRGGBB : ignorée.");
  }
  if (c.contains("theme") && !c["theme"].is_object()) c.erase("theme");

  // Closed values.
  const auto fermee = [&](const char* champ, const auto& valeurs) {
    if (!c.contains(champ)) return;
    // A blank or a value that is not a text counts as no choice at all and goes without a note.
    if (!texte_non_blanc(c[champ])) {
      c.erase(champ);
      return;
    }
    // The trimmed text must match a listed value exactly, case included, and is stored trimmed.
    // Anything else is erased, with a note listing the accepted values.
    const std::string donne(rogne(c[champ].template get_ref<const std::string&>()));
    if (parmi(donne, valeurs)) {
      c[champ] = donne;
      return;
    }
    c.erase(champ);
    notes.push_back(std::string(champ) + " « " + donne + " » hors des valeurs (" + commun::joindre(valeurs, ", ") +
                    ") : défaut du code.");
  };
  fermee("style", STYLES_CONNUS);
  fermee("destination", DESTINATIONS);
  fermee("format", FORMATS);

  if (c.contains("language") && texte_non_blanc(c["language"])) {
    // Only the beginning of the folded word counts: "Français" and "fr-FR" give "fr", "English"
    // and "anglais" give "en". Another language is removed without a note.
    const std::string mot = sans_accents(rogne(c["language"].template get_ref<const std::string&>()));
    if (commence_par(mot, "fr")) c["language"] = "fr";
    else if (commence_par(mot, "en") || commence_par(mot, "ang")) c["language"] = "en";
    else c.erase("language");
  }

  // A title, always.
  if (!(c.contains("title") && texte_non_blanc(c["title"]))) {
    // Stands unless one of the fields below has text; the first that does, in the order company,
    // subtitle, place, lends it. A title that is present but blank, or not a text, is replaced
    // too.
    std::string titre = "Vidéo";
    for (const char* champ : {"company", "subtitle", "place"}) {
      if (c.contains(champ) && texte_non_blanc(c[champ])) {
        titre = std::string(rogne(c[champ].template get_ref<const std::string&>()));
        break;
      }
    }
    c["title"] = titre;
    notes.push_back("title absent : « " + titre + " » pris à sa place.");
  }

  // Two photos and no before or after: the first two.
  if (c.contains("images") && c["images"].is_array() && c["images"].size() >= 2 && !c.contains("before") &&
      !c.contains("after")) {
    // Copied before the insertions: a JSON type that stores its members in a vector may move them
    // when a key is added, which would leave a reference dangling. The two photos also stay in the
    // list.
    const J images = c["images"];
    c["before"] = images[0];
    c["after"] = images[1];
  }
  return {std::move(c), std::move(notes)};
}

}  // namespace

// --- Text helpers ---------------------------------------------------------------

namespace {

// A run of non-ASCII text folded, decomposed and stripped of its marks.
void plier_hors_ascii(std::string_view morceau, std::string& sortie) {
  UErrorCode code = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(code);
  // Folding comes before decomposition: "É" becomes "é", then "e" and a mark, and the mark is
  // dropped below. "ß" becomes "ss", while "œ" has no decomposition and stays.
  icu::UnicodeString plie = unicode_a_reparer(morceau).foldCase();
  // If ICU cannot supply the normaliser, the text is still folded but keeps its accents.
  const icu::UnicodeString decompose = U_SUCCESS(code) ? nfd->normalize(plie, code) : plie;
  icu::UnicodeString sans_marques;
  for (int32_t i = 0; i < decompose.length(); i = decompose.moveIndex32(i, 1)) {
    const UChar32 c = decompose.char32At(i);
    // Accents have a non-zero combining class, and base characters have class 0.
    if (u_getCombiningClass(c) == 0) sans_marques.append(c);
  }
  sans_marques.toUTF8String(sortie);  // appended
}

}  // namespace

// ASCII folds to lower case and has neither decomposition nor marks, and case
// folding is the same letter by letter: only the runs of other characters go
// through ICU, which on French prose is a small share of the text.
std::string sans_accents(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t i = 0;
  while (i < texte.size()) {
    const auto octet = static_cast<unsigned char>(texte[i]);
    if (octet < 0x80) {
      sortie += static_cast<char>(octet >= 'A' && octet <= 'Z' ? octet + ('a' - 'A') : octet);
      ++i;
      continue;
    }
    // Every byte of a multi-byte sequence is 0x80 or above, so a run never cuts a character in
    // two. A letter written as "e" plus a separate accent also ends as "e": the letter takes the
    // ASCII branch and the accent alone is dropped.
    std::size_t fin = i;
    while (fin < texte.size() && static_cast<unsigned char>(texte[fin]) >= 0x80) ++fin;
    plier_hors_ascii(texte.substr(i, fin - i), sortie);
    i = fin;
  }
  return sortie;
}

// The result is a view into `texte`, so a caller that passes a temporary must copy it in the same
// expression.
std::string_view rogne(std::string_view texte) { return rogner_par(texte, blanc); }

std::string blancs_en_un(std::string_view texte) { return runs_remplaces(rogne(texte), blanc, ' '); }

// Outer blanks are trimmed first so that they do not become underscores. "Site - web" gives
// "site_web", as a mixed run of separators counts once.
std::string cle_pliee(std::string_view nom) {
  return runs_remplaces(sans_accents(rogne(nom)), [](UChar32 c) { return blanc(c) || c == '-' || c == '/'; }, '_');
}

std::string court(std::string_view texte, std::int64_t limite) { return kernel::couper_au_mot(texte, limite); }

std::vector<std::string> morceaux(std::string_view texte) {
  // Line breaks as a text's lines are split on, then ";" within a line.
  std::vector<std::string> lignes(1);
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    const UChar32 c = point_a(texte, i);
    const bool coupe = c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E ||
                       c == 0x85 || c == 0x2028 || c == 0x2029 || c == ';';
    if (coupe) {
      // "\r\n" is one line break, so the "\n" is consumed with the "\r".
      if (c == '\r' && i < texte.size() && texte[i] == '\n') ++i;
      lignes.emplace_back();
      continue;
    }
    lignes.back().append(texte.substr(debut, i - debut));
  }
  std::vector<std::string> sortie;
  for (const std::string& ligne : lignes) {
    std::string_view piece = ligne;
    // The bullet goes before the trimming: "- Pose;2) Devis." gives "Pose" and "Devis". A piece
    // with nothing left is not returned.
    if (const auto p = puce().premiere(piece)) piece.remove_prefix(p->fin);
    piece = rogner_par(piece, [](UChar32 c) { return blanc(c) || c == ',' || c == '.'; });
    if (!piece.empty()) sortie.emplace_back(piece);
  }
  return sortie;
}

std::optional<NombreLu> nombre_du_texte(std::string_view texte) {
  std::string serre;
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    // Blanks inside the number go first, no-break spaces included, since they often part the
    // thousands: "1 250,5" becomes "1250,5".
    if (!blanc(point_a(texte, i))) serre.append(texte.substr(debut, i - debut));
  }
  NombreLu lu;
  // Tested before the comma is taken for a decimal sign, so "1,250" and "1.250" both read 1250,
  // while "12,5" goes on and reads 12.5.
  if (milliers().trouve_dans(serre)) {
    std::string chiffres;
    for (char c : serre)
      if (c >= '0' && c <= '9') chiffres += c;
    std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), lu.valeur);
    return lu;
  }
  std::replace(serre.begin(), serre.end(), ',', '.');
  if (!decimal().trouve_dans(serre)) return std::nullopt;
  std::string_view s = serre;
  bool negatif = false;
  // front() is valid because the pattern requires at least one digit. The sign is taken off here
  // because std::from_chars refuses a leading "+".
  if (s.front() == '+' || s.front() == '-') {
    negatif = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string sans_signe(s);
  // ".5" is read as "0.5" and "12." as "12".
  if (sans_signe.front() == '.') sans_signe.insert(0, "0");
  if (sans_signe.back() == '.') sans_signe.pop_back();
  if (std::from_chars(sans_signe.data(), sans_signe.data() + sans_signe.size(), lu.valeur).ec != std::errc())
    return std::nullopt;
  if (negatif) lu.valeur = -lu.valeur;
  // Counted on the text as written and capped at two: "3,1416" keeps its full value but asks for
  // two decimals.
  if (const auto point = s.find('.'); point != std::string_view::npos)
    lu.decimales = static_cast<int>(std::min<std::size_t>(s.size() - point - 1, 2));
  return lu;
}

std::optional<Json> chiffre_du_texte(std::string_view texte) { return chiffre_lu<Json>(texte); }

// The overloads fix the two JSON types, so callers never see the templates, which are private to
// this translation unit.
std::optional<Json> lire_chiffres(const Json& valeur) { return chiffres_lus(valeur); }
std::optional<JsonOrdonne> lire_chiffres(const JsonOrdonne& valeur) { return chiffres_lus(valeur); }

Json& icones_connues(Json& chiffres, std::vector<std::string>& notes) { return icones_retirees(chiffres, notes); }
JsonOrdonne& icones_connues(JsonOrdonne& chiffres, std::vector<std::string>& notes) {
  return icones_retirees(chiffres, notes);
}

Json nom_de_gabarit(const Json& valeur) { return gabarit_nomme(valeur); }
JsonOrdonne nom_de_gabarit(const JsonOrdonne& valeur) { return gabarit_nomme(valeur); }

bool parle_des_reseaux(std::string_view texte) {
  const std::string plie = sans_accents(texte);
  // ":" and "/" stay within words, so a ratio such as "9:16" is compared whole; other punctuation
  // separates words.
  const std::string mots = runs_remplaces(
      plie, [](UChar32 c) { return !(u_isalnum(c) || c == ':' || c == '/'); }, ' ');
  std::size_t i = 0;
  while (i < mots.size()) {
    const std::size_t fin = std::min(mots.find(' ', i), mots.size());
    const std::string_view mot = std::string_view(mots).substr(i, fin - i);
    // Matching on the beginning of a word also accepts its plurals and longer forms. A text that
    // opens with punctuation yields an empty first word, which must not be compared.
    for (std::string_view racine : MOTS_DES_RESEAUX)
      if (!mot.empty() && commence_par(mot, racine)) return true;
    i = fin + 1;
  }
  return false;
}

std::string legende_du_fichier(std::string_view chemin) {
  // Both separators are looked for, whatever the platform, as the path may come from another
  // system.
  const auto separateur = chemin.find_last_of("\\/");
  std::string_view nom = separateur == std::string_view::npos ? chemin : chemin.substr(separateur + 1);
  // The last extension; dots that open the name are no extension.
  const auto point = nom.rfind('.');
  // The name is cut only if something other than a dot comes before the last one: ".photo" stays
  // whole, "toit.v2.jpg" becomes "toit.v2".
  if (point != std::string_view::npos && nom.find_first_not_of('.') < point) nom = nom.substr(0, point);

  std::string texte(rogne(runs_remplaces(nom, [](UChar32 c) { return c == '_' || c == '-' || c == '.'; }, ' ')));
  // The number that orders the files is removed: "01_facade-sud.jpg" becomes "01 facade sud", then
  // "facade sud", and ends as "Facade sud".
  if (const auto n = nombre_en_tete().premiere(texte)) texte = std::string(rogne(texte.substr(n->fin)));
  // Names that describe nothing give no caption: a word with only numbers after it, three numbers
  // or more as in a date, or no letter at all.
  if (texte.empty() || appareil_photo().trouve_dans(texte) || nombres().toutes(texte).size() >= 3 ||
      !lettre().trouve_dans(texte))
    return "";
  std::size_t apres = 0;
  const UChar32 premier = point_a(texte, apres);
  // Only the first code point is raised, and taking it whole lets "école" become "École" although
  // its first letter is two bytes long.
  icu::UnicodeString tete(premier);
  return utf8_de_la_reparation(tete.toUpper()) + texte.substr(apres);
}

// Returns one caption per photo, at the same index. A point that is missing or blank is replaced
// by a caption drawn from the file name, and points beyond the last photo are not used.
LegendesDesPhotos legendes_des_photos(const std::vector<std::string>& points, const std::vector<std::string>& photos,
                                      std::int64_t limite) {
  LegendesDesPhotos r;
  std::vector<std::string> tirees;
  std::vector<std::string> raccourcies;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::string legende(i < points.size() ? rogne(points[i]) : std::string_view());
    if (!legende.empty()) {
      std::string coupee = court(legende, limite);
      // Compared with the trimmed text, so the note lists the captions that the limit really
      // changed and not those that only lost outer blanks.
      if (coupee != legende) raccourcies.push_back(coupee);
      legende = std::move(coupee);
    } else {
      legende = legende_du_fichier(photos[i]);
      // The wording in brackets goes only into the note; the caption itself stays empty.
      tirees.push_back(legende.empty() ? "(étape sans légende)" : legende);
    }
    r.legendes.push_back(std::move(legende));
  }
  if (!tirees.empty())
    r.notes.push_back(std::to_string(tirees.size()) + " légende(s) tirée(s) des noms de fichiers : " +
                      commun::joindre(tirees, ", ") +
                      " ; donne points (une légende courte par photo après la première) pour les tiennes.");
  if (!raccourcies.empty())
    r.notes.push_back("légende(s) raccourcie(s) à " + std::to_string(limite) +
                      " signes : " + commun::joindre(raccourcies, ", ") + ".");
  return r;
}

ContenuRepare<Json> normaliser_contenu(const Json& donnees) { return repare(donnees); }
ContenuRepare<JsonOrdonne> normaliser_contenu(const JsonOrdonne& donnees) { return repare(donnees); }

}  // namespace orvalin::video::domain
