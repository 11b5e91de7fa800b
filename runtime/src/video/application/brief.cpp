/*
 * Turns the loose arguments a model gives for a video into a brief, builds a composition from that
 * brief, then checks the composition against it. preparer_brief works on raw JSON and repairs
 * names, lists and lengths. construire completes a copy of the brief from the user's requests and
 * then from the profile, picks a template, adds the facts the template left out and fits the
 * duration. controler_la_fidelite reads a composition back through textes_du_calque and reports
 * foreign texts as well as missing facts. Repairs and guesses travel beside the results as French
 * notes, and comparisons of wording mostly go through forme_plate.
 */
#include "video/application/brief.hpp"

// Has to stand before pcre2.h, which refuses to compile without it; 8 selects the byte-wise
// library that suits UTF-8 text. The header is needed here for PCRE2_CASELESS.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <utility>

#include "video/domain/chartes.hpp"

namespace orvalin::video::application {

using commun::Json;
using domain::Alias;
using domain::court;
using domain::rogne;
using domain::sans_accents;

// The left side is a folded key, compared letter for letter with what domain::cle_pliee returns,
// so an entry written with an accent or a capital would not serve its purpose. The right side has
// to be a field of ArgsBrief. The size is written by hand: one entry too many fails to compile,
// one too few leaves an empty alias at the end.
const std::array<Alias, 93> ALIAS_DU_BRIEF{{
    {"type", "kind"},
    {"template", "kind"},
    {"gabarit", "kind"},
    {"video_type", "kind"},
    {"genre", "kind"},
    {"modele", "kind"},
    {"template_name", "kind"},
    {"entreprise", "company"},
    {"company_name", "company"},
    {"brand", "company"},
    {"business", "company"},
    {"societe", "company"},
    {"nom_entreprise", "company"},
    {"ambiance", "style"},
    {"mood", "style"},
    {"charte", "style"},
    {"ville", "city"},
    {"place", "city"},
    {"lieu", "city"},
    {"location", "city"},
    {"localisation", "city"},
    {"phone", "contact"},
    {"telephone", "contact"},
    {"tel", "contact"},
    {"website", "contact"},
    {"site", "contact"},
    {"site_web", "contact"},
    {"url", "contact"},
    {"email", "contact"},
    {"titre", "title"},
    {"headline", "title"},
    {"heading", "title"},
    {"subject", "title"},
    {"sujet", "title"},
    {"subtitle", "slogan"},
    {"sous_titre", "slogan"},
    {"soustitre", "slogan"},
    {"tagline", "slogan"},
    {"accroche", "slogan"},
    {"closing", "slogan"},
    {"services", "points"},
    {"atouts", "points"},
    {"items", "points"},
    {"bullets", "points"},
    {"features", "points"},
    {"steps", "points"},
    {"etapes", "points"},
    {"chiffres", "figures"},
    {"chiffres_cles", "figures"},
    {"numbers", "figures"},
    {"stats", "figures"},
    {"key_figures", "figures"},
    {"kpis", "figures"},
    {"metrics", "figures"},
    {"images", "photos"},
    {"image", "photos"},
    {"photo", "photos"},
    {"pictures", "photos"},
    {"files", "photos"},
    {"photo_paths", "photos"},
    {"platform", "destination"},
    {"plateforme", "destination"},
    {"usage", "destination"},
    {"support", "destination"},
    {"cta", "call_to_action"},
    {"appel", "call_to_action"},
    {"offre", "call_to_action"},
    {"offer", "call_to_action"},
    {"lang", "language"},
    {"langue", "language"},
    {"depuis", "since"},
    {"founded", "since"},
    {"established", "since"},
    {"annee_creation", "since"},
    {"creation", "since"},
    {"year_founded", "since"},
    {"annee_de_creation", "since"},
    {"anciennete", "since"},
    {"duration", "seconds"},
    {"duree", "seconds"},
    {"length", "seconds"},
    {"secondes", "seconds"},
    {"duration_s", "seconds"},
    {"duree_s", "seconds"},
    {"voix_off", "voiceover"},
    {"voice_over", "voiceover"},
    {"narration", "voiceover"},
    {"file", "path"},
    {"fichier", "path"},
    {"chemin", "path"},
    {"output", "path"},
    {"output_path", "path"},
    {"file_path", "path"},
}};

// ---- Patterns and text forms ----

const commun::Motif& TELEPHONE() {
  // A French number: +33 or 0, a digit from 1 to 9, then four pairs, each with at most one space,
  // dot or hyphen before it, as in "01 02 03 04 05". The lookarounds refuse a number cut out of a
  // longer run of digits.
  static const commun::Motif m(R"((?<!\d)(?:\+33\s?|0)[1-9](?:[\s.-]?\d{2}){4}(?!\d))");
  return m;
}
const commun::Motif& ADRESSE_WEB() {
  // Two forms: a host that starts with www, with or without a scheme, or an e-mail address. A bare
  // domain without www does not match, and the match stops at the host, before any path.
  static const commun::Motif m(R"(\b(?:\w+://)?w{3}\.[\w-]+(?:\.[\w-]+)+\b|\b[\w.+-]+@[\w-]+(?:\.[\w-]+)+\b)");
  return m;
}
const commun::Motif& ANNEE() {
  // A year from 1800 to 2099 standing alone: "12005" gives nothing, since the lookarounds forbid a
  // digit on either side.
  static const commun::Motif m(R"((?<!\d)(?:18|19|20)\d{2}(?!\d))");
  return m;
}
const commun::Motif& SECONDES() {
  // The number is the first capture group, which duree_du_texte reads. The s has to end its word:
  // "20 s" and "12,5s" match.
  static const commun::Motif m(R"((\d+(?:[.,]\d+)?)\s*s\b)");
  return m;
}
const commun::Motif& ETAPE() {
  // The step counter of a template, "01 / 04" for example. It is text no brief contains, so
  // vient_du_brief lets it through by its shape.
  static const commun::Motif m(R"(^\d{2} / \d{2}$)");
  return m;
}
const commun::Motif& SEPARATEURS_DU_TITRE() {
  // A dash or a bar separates only with blanks on both sides, so a hyphenated place name stays
  // whole; a colon or a comma needs a blank after it.
  static const commun::Motif m(R"(\s+[-–—|]\s+|\s*:\s+|,\s+)");
  return m;
}

// Keeps a-z and 0-9 and turns each run of anything else into one space, with none at the ends:
// "l'hotel - 2024 !" becomes "l hotel 2024". A text made of symbols alone gives an empty string,
// which callers have to expect.
std::string forme_plate(std::string_view texte) {
  const std::string plie = sans_accents(texte);
  std::string sortie;
  bool blanc = false;
  for (char c : plie) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The space is written when the next kept character arrives, not when the blank is seen;
      // this is what prevents leading, trailing and double spaces.
      if (blanc && !sortie.empty()) sortie += ' ';
      blanc = false;
      sortie += c;
    } else {
      blanc = true;
    }
  }
  return sortie;
}

namespace {

using Notes = std::vector<std::string>;

// A plain substring test. An empty `quoi` is found in any text, even an empty one.
bool contient(std::string_view dans, std::string_view quoi) { return dans.find(quoi) != std::string_view::npos; }

// A value that stands for nothing: skipped when the model gives it.
bool brief_sans_valeur(const Json& v) {
  // Zero and false are values and are kept. A string of blanks also passes here; where a field
  // needs trimming, a later step does it.
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty()) ||
         (v.is_object() && v.empty());
}

// Integers are written in plain digits. Other values go through the JSON writer, so the function
// also accepts a value that is no number, as step 7 of preparer_brief does with an odd `since`.
std::string texte_du_nombre_du_brief(const Json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return commun::ecrire_json(v);
}

// A text, or a number as its text; nothing for any other value.
std::optional<std::string> texte_ou_nombre(const Json& v) {
  // A boolean, a list, an object or null has no text here, so callers treat them as if the value
  // were missing.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return texte_du_nombre_du_brief(v);
  return std::nullopt;
}

// The first key of `cles` whose value is a non-blank text (a number counting
// as its text), trimmed.
template <std::size_t N>
std::optional<std::string> premier_texte(const Json& objet, const std::array<std::string_view, N>& cles) {
  // The order of `cles` is the order of preference. A key that is present but blank, or of another
  // type, does not end the search: the next one is tried.
  for (std::string_view cle : cles) {
    const auto it = objet.find(std::string(cle));
    if (it == objet.end()) continue;
    if (const auto t = texte_ou_nombre(*it)) {
      // The trimmed view points into `t`, which dies at the end of this block, hence the copy in
      // the return.
      const std::string_view r = rogne(*t);
      if (!r.empty()) return std::string(r);
    }
  }
  return std::nullopt;
}

// Compares exactly: the caller folds the key first. The table is walked from the top and the first
// match wins.
std::optional<std::string_view> champ_de_l_alias(const std::string& cle) {
  for (const Alias& a : ALIAS_DU_BRIEF)
    if (a.nom == cle) return a.champ;
  return std::nullopt;
}

bool est_un_champ_du_brief(const std::string& nom) {
  // The names come from the schema itself, so a field added to ArgsBrief is recognised without
  // another list to keep in step.
  const auto champs = ArgsBrief().champs();
  return std::find(champs.begin(), champs.end(), nom) != champs.end();
}

template <std::size_t N>
std::string joints(const std::array<std::string_view, N>& valeurs) {
  std::string s;
  for (std::string_view v : valeurs) s += (s.empty() ? "" : ", ") + std::string(v);
  return s;
}

// Brings each accepted form, a lone path, a lone object or a list mixing both, to a list of
// objects with "path" and perhaps "caption" and "screen". Other keys of a photo are dropped.
Json photos_du_brief(const Json& valeur) {
  const Json liste = valeur.is_array() ? valeur : Json::array({valeur});
  Json photos = Json::array();
  for (const Json& e : liste) {
    // Eight is also the maximum of `photos` in ArgsBrief. The count is of photos kept, so blank
    // entries before it take up no place.
    if (photos.size() >= 8) break;
    if (e.is_string()) {
      const std::string_view chemin = rogne(e.get_ref<const std::string&>());
      if (!chemin.empty()) photos.push_back(Json{{"path", std::string(chemin)}});
    } else if (e.is_object()) {
      const auto chemin = premier_texte(e, domain::CLES_DU_CHEMIN);
      // A photo without a usable path cannot be shown, and is passed over without a note.
      if (!chemin) continue;
      Json photo{{"path", *chemin}};
      if (const auto legende = premier_texte(e, CLES_DE_LEGENDE))
        photo["caption"] = court(*legende, static_cast<std::int64_t>(domain::LEGENDE_MAX));
      // Copied as given, whatever its type; nothing here checks that it is a boolean.
      if (const auto ecran = e.find("screen"); ecran != e.end()) photo["screen"] = *ecran;
      photos.push_back(std::move(photo));
    }
  }
  return photos;
}

// A string is split by domain::morceaux, a list is read entry by entry. Any other value answers
// nothing, on which the caller removes the field; an empty list, by contrast, is a valid answer.
std::optional<Json> points_du_brief(const Json& valeur) {
  std::vector<std::string> items;
  if (valeur.is_string()) {
    items = domain::morceaux(valeur.get_ref<const std::string&>());
  } else if (valeur.is_array()) {
    for (const Json& e : valeur) {
      std::optional<std::string> t;
      if (e.is_object())
        t = premier_texte(e, CLES_DE_LEGENDE);
      else
        t = texte_ou_nombre(e);
      // An entry without a text, such as true or null, is left out here, while a blank one is
      // stored empty and skipped in the loop below.
      if (t) items.emplace_back(rogne(*t));
    }
  } else {
    return std::nullopt;
  }
  Json points = Json::array();
  for (const std::string& item : items) {
    if (item.empty()) continue;
    // Six is also the maximum of `points` in ArgsBrief. Blanks are skipped before this test, so
    // they never use up one of the six.
    if (points.size() >= 6) break;
    points.push_back(court(item, static_cast<std::int64_t>(POINT_DU_BRIEF_MAX)));
  }
  return points;
}

// A matched year's value, whatever decimal digits write it.
std::int64_t valeur_de_l_annee(std::string_view annee) {
  // Goes through ICU because a digit in the matched text may take several bytes in UTF-8. "1998"
  // builds up as 1, 19, 199, 1998. The text must hold decimal digits and nothing else:
  // u_charDigitValue answers -1 for another character and would spoil the sum.
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(annee.data(), static_cast<int32_t>(annee.size())));
  std::int64_t valeur = 0;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) valeur = valeur * 10 + u_charDigitValue(u.char32At(i));
  return valeur;
}

// Where a text holds several years the first one counts: "depuis 1998, agrandi en 2015" gives
// 1998.
std::optional<std::int64_t> premiere_annee(std::string_view texte) {
  const auto c = ANNEE().premiere(texte);
  if (!c) return std::nullopt;
  return valeur_de_l_annee(texte.substr(c->debut, c->fin - c->debut));
}

}  // namespace

// ---- Records ----

const kernel::Modele& PhotoDuBrief() {
  // Built at the first call and shared afterwards. Only "path" is required. The caption's maximum
  // is the length photos_du_brief cuts to, so a caption prepared there fits.
  static const kernel::Modele m =
      kernel::modele("PhotoDuBrief")
          .champ("path", kernel::texte().description("Chemin absolu de la photo."))
          .champ("caption", kernel::texte()
                                .max(static_cast<std::int64_t>(domain::LEGENDE_MAX))
                                .optionnel()
                                .description("Ce que montre la photo, en une ligne courte."))
          .champ("screen", kernel::booleen().optionnel(false).description(
                               "Une capture d'écran : montrée entière, dans une fenêtre."));
  return m;
}

const kernel::Modele& ArgsBrief() {
  // A local static is built once, at the first call, even when several threads arrive together,
  // and the reference stays valid for the life of the process. "path" is the one required field;
  // `kind`, `language`, the lists and the booleans carry defaults, the rest may be missing.
  static const kernel::Modele m = [] {
    // Shorthand for an optional text with a maximum length. completer_depuis_le_profil writes a
    // company name cut to 60 on its own, so the 60 given to `company` below and that one have to
    // change together.
    const auto texte_borne = [](std::int64_t max, std::string_view description) {
      return kernel::texte().max(max).optionnel().description(description);
    };
    return kernel::modele("ArgsBrief")
        .champ("path", kernel::texte().description("Chemin absolu du fichier de composition à écrire (.json)."))
        .champ("kind", kernel::enumere(std::vector<std::string>(GENRES_DU_BRIEF.begin(), GENRES_DU_BRIEF.end()))
                           .optionnel("auto")
                           .description("Type de vidéo : title (titre animé), company (présentation), photo_story "
                                        "(récit en photos légendées), before_after (avant / après), key_figures "
                                        "(chiffres clés), auto (le code choisit)."))
        .champ("company", texte_borne(60, "Nom de l'entreprise."))
        .champ("style", domain::type_style().optionnel().description(domain::STYLES))
        .champ("title_font", domain::type_police().optionnel().description(domain::POLICES_DECRITES))
        .champ("title_look", domain::type_style_de_titre().optionnel().description(domain::TRAITEMENTS_DECRITS))
        .champ("backdrop", domain::type_decor().optionnel().description(domain::DECORS_DECRITS))
        .champ("city", texte_borne(60, "Ville, si la demande la donne."))
        .champ("contact", texte_borne(50, "Téléphone ou site web de l'utilisateur, s'il est donné."))
        .champ("title", texte_borne(80, "Le sujet de la vidéo, s'il est nommé (« Rénovation du hall »)."))
        .champ("slogan", texte_borne(90, "Slogan ou accroche donnés."))
        .champ("since", kernel::entier().min(1800).max(2100).optionnel().description(
                            "Année de création (« depuis 1998 »), si elle est donnée."))
        .champ("points", kernel::liste(kernel::texte())
                             .max(6)
                             .optionnel(Json::array())
                             .description("Services ou atouts cités, quelques mots chacun."))
        .champ("motifs", kernel::liste(kernel::enumere(MOTIFS_OU_RIEN()))
                             .max(6)
                             .optionnel(Json::array())
                             .description("motion : le motif dessiné de chaque point, dans l'ordre (ADR 0117)."))
        .champ("quote", texte_borne(200, "motion : la citation que la demande donne, telle quelle."))
        .champ("count_from", kernel::entier().min(1).max(60).optionnel().description("motion : d'où part le compte."))
        .champ("intro", kernel::booleen().optionnel(false).description("motion : une intro du logo."))
        .champ("stops", kernel::liste(kernel::texte())
                            .max(4)
                            .optionnel(Json::array())
                            .description("motion : les lieux d'un trajet."))
        .champ("series",
               kernel::objet(modele_de_la_serie()).optionnel().description("motion : une série lue par le code."))
        .champ("figures", kernel::liste(kernel::objet(domain::modele_du_chiffre()))
                              .max(6)
                              .optionnel(Json::array())
                              .description("Chiffres de l'utilisateur, avec un libellé."))
        .champ("photos", kernel::liste(kernel::objet(PhotoDuBrief()))
                             .max(8)
                             .optionnel(Json::array())
                             .description("Photos dans l'ordre, une légende chacune."))
        .champ("destination",
               kernel::enumere(domain::LIEUX_DE_DIFFUSION()).optionnel().description(domain::DESTINATION))
        .champ("call_to_action", texte_borne(30, "Une offre écrite par l'utilisateur (sinon rien)."))
        .champ("language",
               kernel::enumere(domain::LANGUES()).optionnel("fr").description("Langue des textes à l'écran."))
        .champ("voiceover", kernel::booleen().optionnel(false).description(
                                "true si la demande veut une voix off (le code dit les textes affichés)."))
        .champ("captions", kernel::booleen().optionnel(false).description(
                               "true si la demande veut des sous-titres (le texte dit par la voix off)."))
        .champ("seconds", kernel::nombre().min(3.0).max(120.0).optionnel().description(
                              "Durée voulue en secondes (« une vingtaine » : 20), si la demande la donne."))
        .champ("logo", kernel::texte().optionnel().description("Logo choisi dans le dossier (chemin absolu)."))
        .champ("music", kernel::texte().optionnel().description("Musique choisie dans le dossier (chemin absolu)."))
        .champ("brand_color",
               kernel::texte().motif("^#[0-9A-Fa-f]{6}$").optionnel().description("Couleur de la charte du dossier."));
  }();
  return m;
}

// ---- Preparation ----

BriefPrepare preparer_brief(const Json& arguments) {
  // The result starts as the arguments unchanged, so a value that is no object is handed back as
  // it came and without notes. The numbered steps depend on their order: names are settled before
  // the steps that look fields up, and step 5 needs the photo objects of step 3 and the point
  // strings of step 4.
  BriefPrepare sortie{arguments, {}};
  if (!arguments.is_object()) return sortie;
  Notes& notes = sortie.notes;

  // 1. A template call in the online form: its content's fields join the arguments.
  Json donnes = arguments;
  // Set only for a call with a `content` object and a photo_story template, the one form in which
  // points are meant as captions.
  bool legendes_des_points = false;
  Json contenu;
  if (auto it = donnes.find("content"); it != donnes.end()) {
    // Copied before the erase, which destroys the original. Taken out of the arguments, "content"
    // is not reported as an unknown field in step 2.
    contenu = *it;
    donnes.erase(it);
  }
  if (auto it = donnes.find("composition"); it != donnes.end()) {
    if (!it->is_null()) notes.emplace_back("composition ignorée : en local, le code compose la vidéo depuis le brief.");
    donnes.erase(it);
  }
  if (contenu.is_object()) {
    // An argument given beside the content wins over the same key inside it.
    for (auto it = contenu.begin(); it != contenu.end(); ++it)
      if (!donnes.contains(it.key())) donnes[it.key()] = it.value();
    // Looked up after the merge, so a template named inside the content counts as well.
    if (auto g = donnes.find("template"); g != donnes.end())
      legendes_des_points = domain::nom_de_gabarit(*g) == Json("photo_story");
  }

  // 2. Names: a field's own, else a folded alias; the exact name wins.
  Json brief = Json::object();
  for (auto it = donnes.begin(); it != donnes.end(); ++it) {
    // Empty values go before names are resolved. Otherwise an empty "title" would take precedence
    // over a filled "titre".
    if (brief_sans_valeur(it.value())) continue;
    std::string champ;
    const bool exact = est_un_champ_du_brief(it.key());
    if (exact) {
      champ = it.key();
    } else if (const auto c = champ_de_l_alias(domain::cle_pliee(it.key()))) {
      champ = std::string(*c);
    } else {
      // The field is lost, but the note says so, which lets the caller correct the name.
      notes.push_back("champ « " + it.key() + " » inconnu du brief : ignoré.");
      continue;
    }
    // The exact name overwrites, an alias only fills a gap: with "titre": "A" and "title": "B",
    // `title` is "B" in whichever order they come. Between two aliases of one field the first met
    // stays.
    if (!brief.contains(champ) || exact) brief[champ] = it.value();
  }

  // 3. Photos.
  if (auto it = brief.find("photos"); it != brief.end()) *it = photos_du_brief(*it);
  // 4. Points.
  if (auto it = brief.find("points"); it != brief.end()) {
    // Moves the list into the field in place; a value that cannot be read as points removes the
    // field altogether.
    if (auto points = points_du_brief(*it))
      *it = std::move(*points);
    else
      brief.erase(it);
  }
  // 5. The points of a photo story are the captions of its photos after the first.
  if (legendes_des_points && brief.contains("photos") && !brief["photos"].empty()) {
    // Taken as a copy because the next line erases the field. Left in place, the points would stay
    // in the brief a second time beside the captions.
    const Json points = brief.value("points", Json::array());
    brief.erase("points");
    Json& photos = brief["photos"];
    // Photo i takes point i - 1. A photo with its own caption keeps it and its point is passed
    // over, not shifted: with points A and B and a caption already on photo 1, photo 2 still
    // receives B. Photo 0 gets none.
    for (std::size_t i = 1; i < photos.size() && i - 1 < points.size(); ++i) {
      const auto caption = photos[i].find("caption");
      if (caption == photos[i].end() || caption->is_null())
        photos[i]["caption"] = court(points[i - 1].get<std::string>(), static_cast<std::int64_t>(domain::LEGENDE_MAX));
    }
    if (!points.empty()) notes.emplace_back("points lus comme légendes des photos (gabarit photo_story).");
  }
  // 6. Figures.
  if (auto it = brief.find("figures"); it != brief.end()) {
    // No result means the value could not be read as figures at all, and the field is removed;
    // single entries are then filtered below.
    auto lus = domain::lire_chiffres(*it);
    if (!lus) {
      brief.erase(it);
    } else {
      domain::icones_connues(*lus, notes);
      Json gardes = Json::array();
      for (const Json& f : *lus) {
        if (!f.is_object()) continue;
        // A figure needs a label that is not blank. chiffre_du_brief later tests whether a shown
        // text ends with the label, and an empty one would match any text.
        const auto libelle = f.find("label");
        if (libelle == f.end() || !libelle->is_string() || rogne(libelle->get_ref<const std::string&>()).empty())
          continue;
        gardes.push_back(f);
      }
      *it = std::move(gardes);
    }
  }
  // 7. The year of creation, wherever it is written.
  if (auto it = brief.find("since"); it != brief.end()) {
    // A value that is no string is searched in its written form, so 1998 and "depuis 1998" both
    // give the integer 1998. A text without a year, "25 ans" for example, removes the field; no
    // year is computed from an age.
    const std::string texte = it->is_string() ? it->get<std::string>() : texte_du_nombre_du_brief(*it);
    if (const auto annee = premiere_annee(texte))
      *it = *annee;
    else
      brief.erase(it);
  }
  // 8. The kind, by its template name.
  if (auto it = brief.find("kind"); it != brief.end()) {
    // An unknown kind becomes "auto" and is not removed or reported; gabarit_du_brief then chooses
    // from what the brief holds.
    const Json nom = domain::nom_de_gabarit(*it);
    const bool connu = nom.is_string() && std::find(GENRES_DU_BRIEF.begin(), GENRES_DU_BRIEF.end(),
                                                    nom.get_ref<const std::string&>()) != GENRES_DU_BRIEF.end();
    *it = connu ? nom : Json("auto");
  }
  // 9. Free words for closed values.
  const auto fermee = [&](const char* champ, const auto& valeurs) {
    // Tests a field against a closed list of values and removes it when it is not one of them, so
    // that the code's default applies. The comparison is exact: case and surrounding blanks count.
    const auto it = brief.find(champ);
    if (it == brief.end()) return;
    // A value that is neither text nor number is compared, and quoted in the note, in its JSON
    // form. This is a copy, so it survives the erase below.
    const std::string texte = texte_ou_nombre(*it).value_or(commun::ecrire_json(*it));
    if (std::find(valeurs.begin(), valeurs.end(), texte) != valeurs.end()) return;
    brief.erase(it);
    notes.push_back(std::string(champ) + " « " + texte + " » hors des valeurs (" + joints(valeurs) +
                    ") : défaut du code.");
  };
  fermee("destination", domain::DESTINATIONS);
  fermee("style", domain::STYLES_CONNUS);
  if (auto it = brief.find("language"); it != brief.end() && it->is_string()) {
    // Only the beginning counts: "francais" gives "fr", "english" and "anglais" give "en". Another
    // language is removed, which leaves the schema's default of "fr". A value that is no string is
    // not touched here.
    const std::string plie = sans_accents(rogne(it->get_ref<const std::string&>()));
    if (plie.starts_with("fr"))
      *it = "fr";
    else if (plie.starts_with("en") || plie.starts_with("ang"))
      *it = "en";
    else
      brief.erase(it);
  }
  // 10. Free texts: trimmed, cut at a word.
  for (const domain::Longueur& l : LONGUEURS_DU_BRIEF) {
    // A number counts as text, so a contact given as digits is kept as a string. Blank values and
    // other types are removed, so that they read as not given.
    const auto it = brief.find(std::string(l.champ));
    if (it == brief.end()) continue;
    const auto texte = texte_ou_nombre(*it);
    // The view looks into `texte`, which therefore has to live until the cut below has used it.
    const std::string_view r = texte ? rogne(*texte) : std::string_view();
    if (r.empty()) {
      brief.erase(it);
      continue;
    }
    *it = court(r, static_cast<std::int64_t>(l.limite));
  }
  // Moved in last, so up to this point the result still held the arguments as received.
  sortie.arguments = std::move(brief);
  return sortie;
}

// One of these six fields is enough for a video. City, contact, style and the like do not count,
// because they only accompany something else. Null and an empty list count as missing, an empty
// string does not.
bool brief_vide(const kernel::Arguments& brief) {
  const Json& b = brief.json();
  for (const char* champ : {"company", "title", "slogan"})
    if (b.contains(champ) && !b[champ].is_null()) return false;
  for (const char* liste : {"photos", "figures", "points"})
    if (b.contains(liste) && b[liste].is_array() && !b[liste].empty()) return false;
  return true;
}

namespace {

// The words a photo says: its caption then its file name without extension.
std::vector<std::string> mots_de_la_photo(const Json& photo) {
  // For "/photos/hall_avant.jpg" with the caption "le hall" the words are le, hall, hall, avant:
  // forme_plate turns the underscore into a space.
  std::string chemin = photo.value("path", std::string());
  // Both separators are accepted, so a Windows path gives its file name too.
  const std::size_t barre = chemin.find_last_of("/\\");
  std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  // A dot in first position belongs to the name and does not start an extension, so such a file
  // keeps its whole name.
  if (const std::size_t point = nom.rfind('.'); point != std::string::npos && point > 0) nom.resize(point);
  const Json legende = photo.value("caption", Json());
  const std::string texte = forme_plate((legende.is_string() ? legende.get<std::string>() : "") + " " + nom);
  std::vector<std::string> mots;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    // Splitting on one space is enough and gives no empty word, since forme_plate leaves neither
    // double spaces nor spaces at the ends.
    std::size_t fin = texte.find(' ', debut);
    if (fin == std::string::npos) fin = texte.size();
    mots.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return mots;
}

template <std::size_t N>
bool dit_l_un_de(const std::vector<std::string>& mots, const std::array<std::string_view, N>& cherches) {
  // Compares whole words, so a longer word that merely begins with one of those sought does not
  // count.
  for (const std::string& m : mots)
    if (std::find(cherches.begin(), cherches.end(), m) != cherches.end()) return true;
  return false;
}

// Zero for a field that is missing, null or no list, which spares callers those tests.
std::size_t taille_de(const Json& b, const char* liste) {
  const auto it = b.find(liste);
  return it != b.end() && it->is_array() ? it->size() : 0;
}

// Null counts as not given. completer_depuis_la_demande relies on this: it withdraws a field by
// setting it to null and not by erasing it.
bool donne(const Json& b, const char* champ) {
  const auto it = b.find(champ);
  return it != b.end() && !it->is_null();
}

std::string gabarit_du_brief(const Json& b) {
  // The kind asked for is honoured when the brief holds what that template shows; otherwise the
  // content decides. With kind "before_after", one photo and some points, there is no matter for a
  // pair and the answer is "company". "auto" matches no branch below and goes straight to that
  // choice.
  const std::size_t photos = taille_de(b, "photos");
  const bool paire = b.contains("photos") && paire_avant_apres(b["photos"]).has_value();
  const std::string genre = b.value("kind", std::string("auto"));
  const bool figures = taille_de(b, "figures") > 0;
  const bool points = taille_de(b, "points") > 0;
  bool matiere = false;
  if (genre == "key_figures")
    matiere = figures;
  else if (genre == "before_after")
    matiere = paire || photos >= 2;
  else if (genre == "photo_story")
    matiere = photos >= 2;
  else if (genre == "company")
    matiere = points || donne(b, "contact") || photos > 0 || donne(b, "company");
  else if (genre == "title")
    matiere = true;
  else if (genre == "motion")
    matiere = points || donne(b, "title") || donne(b, "company") || figures;
  if (matiere) return genre;
  // The order is a ranking: figures come before photos and points. A pair is chosen unasked only
  // when there are exactly two photos, since a third would have no place in it.
  if (figures) return "key_figures";
  if (paire && photos == 2) return "before_after";
  if (points) return "company";
  if (photos >= 2) return "photo_story";
  return "title";
}

}  // namespace

std::optional<PaireAvantApres> paire_avant_apres(const Json& photos) {
  // Finds the pair by the words in captions and file names, not by position, and answers nothing
  // unless both sides are named.
  if (!photos.is_array()) return std::nullopt;
  std::optional<std::size_t> avant;
  for (std::size_t i = 0; i < photos.size() && !avant; ++i) {
    const auto mots = mots_de_la_photo(photos[i]);
    // A photo that says both words, a montage for instance, cannot serve as the "before" side.
    if (dit_l_un_de(mots, MOTS_AVANT) && !dit_l_un_de(mots, MOTS_APRES)) avant = i;
  }
  if (!avant) return std::nullopt;
  // Starts again from the first photo, because the "after" may well come earlier in the list. Here
  // a photo that says both words is accepted.
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (i != *avant && dit_l_un_de(mots_de_la_photo(photos[i]), MOTS_APRES))
      return PaireAvantApres{photos[*avant].value("path", std::string()), photos[i].value("path", std::string())};
  return std::nullopt;
}

// The answer for the brief as it stands. construire asks the same question after completing the
// brief, so a company name read from the profile, for example, can lead it to another template.
std::string choisir_le_gabarit(const kernel::Arguments& brief) { return gabarit_du_brief(brief.json()); }

// Only the first match is considered: when it lies outside 3 to 120 seconds the answer is nothing,
// even if a later one would fit. These are the bounds of `seconds` in ArgsBrief.
std::optional<double> duree_du_texte(std::string_view texte) {
  const auto c = SECONDES().premiere(texte);
  if (!c || !c->groupes[0]) return std::nullopt;
  std::string nombre(texte.substr(c->groupes[0]->first, c->groupes[0]->second - c->groupes[0]->first));
  // strtod stops at a comma in the default locale: without this, "12,5" would be read as 12.
  std::replace(nombre.begin(), nombre.end(), ',', '.');
  const double secondes = std::strtod(nombre.c_str(), nullptr);
  if (secondes < 3 || secondes > 120) return std::nullopt;
  return secondes;
}

int annee_en_cours() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills our own struct, where std::localtime would share one between threads.
  // tm_year counts from 1900.
  localtime_r(&maintenant, &local);
  return local.tm_year + 1900;
}

// ---- Completion ----

namespace {

// Missing, null and non-string values all read as an empty string, so callers have a single case
// to test.
std::string texte_du_brief(const Json& b, const char* champ) {
  const auto it = b.find(champ);
  return it != b.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The request's writing of `titre`, searched literally without regard to case.
std::optional<std::string> titre_dans_la_demande(const std::string& titre, const std::string& demande) {
  // The title is quoted between \Q and \E so that its dots and brackets are not read as a pattern.
  // A \E inside the title would end the quotation early, so it is written as: close, an escaped
  // backslash and an E, reopen. The title a\Eb becomes \Qa\E\\E\Qb\E.
  std::string litteral = "\\Q";
  for (std::size_t p = 0;;) {
    const std::size_t e = titre.find("\\E", p);
    litteral += titre.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (e == std::string::npos) break;
    litteral += "\\E\\\\E\\Q";
    p = e + 2;
  }
  litteral += "\\E";
  const commun::Motif motif(litteral, PCRE2_CASELESS);
  const auto c = motif.premiere(demande);
  if (!c) return std::nullopt;
  // Returns the user's own letters, capitals included, not those of `titre`.
  return demande.substr(c->debut, c->fin - c->debut);
}

std::string majuscule_initiale(const std::string& texte) {
  // Works on code points through ICU, so "école" becomes "École"; toupper on the first byte would
  // break the character. The rest of the text is left alone, which keeps acronyms as written.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(texte);
  if (u.isEmpty()) return texte;
  const int32_t fin = u.moveIndex32(0, 1);
  icu::UnicodeString tete(u, 0, fin);
  tete.toUpper();
  icu::UnicodeString reste(u, fin);
  std::string sortie;
  (tete + reste).toUTF8String(sortie);
  return sortie;
}

// The title without a place the model added after it.
void titre_sans_lieu_ajoute(Json& b, const std::string& demande, Notes& notes) {
  // With the title "Rénovation du hall - Lyon", the city "Lyon" and the request "une vidéo
  // rénovation du hall", the second part names a city the request does not say there, and the
  // title becomes "Rénovation du hall".
  const std::string ancien = texte_du_brief(b, "title");
  if (ancien.empty()) return;
  const std::string plate_demande = forme_plate(demande);
  std::string titre = ancien;
  const std::string ville = forme_plate(texte_du_brief(b, "city"));
  if (!ville.empty()) {
    std::vector<std::string> parties;
    std::size_t debut = 0;
    for (const auto& c : SEPARATEURS_DU_TITRE().toutes(ancien)) {
      parties.push_back(ancien.substr(debut, c.debut - debut));
      debut = c.fin;
    }
    // The piece after the last separator. It is pushed even when there was no separator, so
    // `parties` has a front in every case.
    parties.push_back(ancien.substr(debut));
    // The first part is kept without a test, even if it names the city: it is taken as the
    // subject.
    std::vector<std::string> gardees{parties.front()};
    bool retiree = false;
    for (std::size_t i = 1; i < parties.size(); ++i) {
      const std::string plate = forme_plate(parties[i]);
      // The added spaces force a match on whole words: "lyon" is found in "lyon centre" but not in
      // "lyonnais".
      const bool nomme_la_ville = plate == ville || contient(" " + plate + " ", " " + ville + " ");
      // A part the request itself contains stays, since the user wrote it.
      if (nomme_la_ville && !contient(plate_demande, plate)) {
        retiree = true;
        continue;
      }
      gardees.push_back(parties[i]);
    }
    if (retiree && !contient(plate_demande, forme_plate(ancien))) {
      std::string reste;
      // The kept parts are joined with " - ", whichever separator stood between them before.
      for (const std::string& p : gardees) reste += (reste.empty() ? "" : " - ") + p;
      // A title that was only the place stays as written: nothing is left to say.
      if (!rogne(reste).empty()) titre = reste;
    }
  }
  // Takes over the request's capitals, then raises the first letter: the title "Présentation btp"
  // with "présentation BTP" in the request becomes "Présentation BTP". This also applies when no
  // city was removed.
  if (const auto ecrit = titre_dans_la_demande(titre, demande); ecrit && *ecrit != titre)
    titre = majuscule_initiale(*ecrit);
  if (titre == ancien) return;
  b["title"] = titre;
  notes.push_back("titre « " + ancien + " » ramené à « " + titre + " » : la ville va en surtitre, rien d'inventé.");
}

void completer_depuis_la_demande(Json& b, const std::vector<std::string>& demandes, int annee, Notes& notes) {
  std::string demande;
  for (const std::string& d : demandes) demande += (demande.empty() ? "" : " ") + d;
  // Without a request there is nothing to compare with, and going on would withdraw a destination
  // or an offer merely because the empty text does not mention it.
  if (rogne(demande).empty()) return;

  // Runs before the contact is read further down, so a contact found only in the request does not
  // weigh in this choice of template.
  if (!donne(b, "since") && gabarit_du_brief(b) == "company") {
    // A set, so the same year said twice counts once. Two different years leave it open which is
    // the founding one, and nothing is taken.
    std::set<std::int64_t> annees;
    for (const auto& c : ANNEE().toutes(demande))
      annees.insert(valeur_de_l_annee(std::string_view(demande).substr(c.debut, c.fin - c.debut)));
    // Strictly before `annee`: the current year or a later one is more likely the date of an event
    // than of a creation.
    if (annees.size() == 1 && *annees.begin() < annee) {
      b["since"] = *annees.begin();
      notes.push_back("ancienneté « depuis " + std::to_string(*annees.begin()) +
                      " » lue dans la demande (seule année passée citée).");
    }
  }

  // The request decides both ways: it sets "social" when no destination was given, and withdraws a
  // "social" it does not support. Other destinations are left as they are.
  const bool reseaux = domain::parle_des_reseaux(demande);
  if (!donne(b, "destination") && reseaux) {
    b["destination"] = "social";
    notes.emplace_back("destination social lue dans la demande : format 9:16.");
  } else if (texte_du_brief(b, "destination") == "social" && !reseaux) {
    // Null has the same effect as removing the field: donne, texte_du_brief and contenu_du_brief
    // treat it as not given.
    b["destination"] = nullptr;
    notes.emplace_back("destination social absente de la demande : format 16:9 (le 9:16 est pour les réseaux).");
  }

  if (!donne(b, "contact")) {
    // A telephone number is preferred; the web or e-mail address is looked for only when there is
    // none.
    auto c = TELEPHONE().premiere(demande);
    if (!c) c = ADRESSE_WEB().premiere(demande);
    if (c) {
      const std::string contact(rogne(std::string_view(demande).substr(c->debut, c->fin - c->debut)));
      b["contact"] = contact;
      notes.push_back("contact « " + contact + " » lu dans la demande.");
    }
  }

  titre_sans_lieu_ajoute(b, demande, notes);

  const std::string appel = texte_du_brief(b, "call_to_action");
  // Both sides are folded but keep their punctuation, so the offer has to occur in the request as
  // one continuous piece.
  if (!appel.empty() && !contient(sans_accents(demande), sans_accents(appel))) {
    b["call_to_action"] = nullptr;
    notes.push_back("call_to_action « " + appel + " » retiré : la demande ne le dit pas (offre inventée).");
  }
}

void completer_depuis_le_profil(Json& b, const Json* profil, Notes& notes) {
  // The profile is optional and comes as a pointer that may be null; a profile without an
  // `identite` object changes nothing either.
  if (profil == nullptr || !profil->is_object()) return;
  const auto identite = profil->find("identite");
  if (identite == profil->end() || !identite->is_object()) return;
  if (!donne(b, "company")) {
    if (const auto nom = premier_texte(*identite, std::array<std::string_view, 1>{"raison_sociale"})) {
      const std::string entreprise = court(*nom, 60);
      b["company"] = entreprise;
      notes.push_back("entreprise « " + entreprise + " » lue dans le profil de l'espace.");
    }
  }
  if (!donne(b, "since")) {
    if (const auto a = identite->find("annee_creation"); a != identite->end()) {
      if (const auto texte = texte_ou_nombre(*a)) {
        const auto c = ANNEE().premiere(*texte);
        // The value has to be a year and nothing more: "1998" and the number 1998 are taken, "en
        // 1998" is not. In the request, by contrast, a year is searched for within the text.
        if (c && c->debut == 0 && c->fin == texte->size()) {
          const std::int64_t annee = valeur_de_l_annee(*texte);
          b["since"] = annee;
          notes.push_back("année de création " + std::to_string(annee) + " lue dans le profil de l'espace.");
        }
      }
    }
  }
}

// ---- Construction ----

std::vector<std::string> chemins_des_photos(const Json& b, bool ecrans_seuls = false) {
  // Keeps the order of the photos, on which the captions built in contenu_du_brief depend. With
  // `ecrans_seuls`, only photos marked as screenshots are listed.
  std::vector<std::string> chemins;
  for (const Json& p : b.value("photos", Json::array()))
    if (!ecrans_seuls || p.value("screen", false)) chemins.push_back(p.value("path", std::string()));
  return chemins;
}

std::string premier_donne(std::initializer_list<std::string> textes) {
  // The order of the arguments is the preference; when all are empty the result is empty and
  // `poser` then leaves the field out.
  for (const std::string& t : textes)
    if (!t.empty()) return t;
  return {};
}

Json contenu_du_brief(const std::string& gabarit, const Json& b, const std::optional<PaireAvantApres>& paire) {
  // Translates the brief's names into the templates' own: city to place, contact to phone, slogan
  // to subtitle, photos to images. The company name leads the title for title, company and
  // key_figures; the subject leads for photo_story, before_after and motion.
  Json c = Json::object();
  const auto poser = [&](const char* champ, Json valeur) {
    // Leaves empty values out of the content, which the later tests with contenu.present count on.
    if (brief_sans_valeur(valeur)) return;
    c[champ] = std::move(valeur);
  };
  const auto du_brief = [&](const char* champ) { return b.value(champ, Json()); };
  poser("company", du_brief("company"));
  poser("place", du_brief("city"));
  poser("style", du_brief("style"));
  poser("phone", du_brief("contact"));
  for (const char* champ : {"title_font", "title_look", "backdrop", "destination", "language", "call_to_action", "logo",
                            "music", "brand_color", "series"})
    poser(champ, du_brief(champ));
  poser("screens", chemins_des_photos(b, true));

  const std::string entreprise = texte_du_brief(b, "company");
  const std::string titre = texte_du_brief(b, "title");
  const std::string slogan = texte_du_brief(b, "slogan");
  const std::string langue = b.value("language", std::string("fr"));
  // When the title had to fall back on the slogan, the subtitle would say it again; it is then
  // left out.
  const auto sous_titre_distinct = [&](const std::string& t) { return slogan != t ? slogan : std::string(); };
  if (gabarit == "title") {
    const std::string t = premier_donne({entreprise, titre, slogan});
    poser("title", t);
    poser("subtitle", sous_titre_distinct(t));
  } else if (gabarit == "company") {
    poser("title", premier_donne({entreprise, titre}));
    poser("subtitle", slogan);
    poser("points", du_brief("points"));
    poser("images", chemins_des_photos(b));
    poser("figures", du_brief("figures"));
    poser("since", du_brief("since"));
  } else if (gabarit == "photo_story") {
    poser("title", premier_donne({titre, entreprise}));
    poser("subtitle", slogan);
    poser("images", chemins_des_photos(b));
    Json legendes = Json::array();
    const Json photos = b.value("photos", Json::array());
    // One entry for each photo after the first, an empty one where the caption is missing, so that
    // positions stay aligned: for three photos with a caption on the last alone the list is "",
    // then that caption.
    for (std::size_t i = 1; i < photos.size(); ++i) {
      const Json l = photos[i].value("caption", Json());
      legendes.push_back(l.is_string() ? l : Json(""));
    }
    poser("points", legendes);
  } else if (gabarit == "before_after") {
    poser("title",
          premier_donne({titre, entreprise, mot_du_code(langue, "avant") + " / " + mot_du_code(langue, "apres")}));
    poser("subtitle", slogan);
    const auto chemins = chemins_des_photos(b);
    // A pair named in captions or file names wins over the order of the photos; failing that, the
    // first two serve as before and after.
    if (paire) {
      poser("before", paire->avant);
      poser("after", paire->apres);
    } else if (chemins.size() >= 2) {
      poser("before", chemins[0]);
      poser("after", chemins[1]);
    }
  } else if (gabarit == "motion") {
    const std::string t = premier_donne({titre, entreprise, slogan});
    poser("title", t);
    poser("subtitle", sous_titre_distinct(t));
    for (const char* champ : {"points", "motifs", "quote", "count_from", "stops", "figures"})
      poser(champ, du_brief(champ));
    // `poser` would let false through, since false is a value, so the field is set only when an
    // intro is wanted.
    if (b.value("intro", false)) poser("intro", true);
    poser("images", chemins_des_photos(b));
  } else if (gabarit == "key_figures") {
    const std::string t = premier_donne({entreprise, titre, slogan});
    poser("title", t);
    // Takes the first of the subject and the slogan that the title does not already say.
    for (const std::string& s : {titre, slogan})
      if (!s.empty() && s != t) {
        poser("subtitle", s);
        break;
      }
    poser("figures", du_brief("figures"));
  }
  return c;
}

std::string anciennete_du_brief(const Json& b) {
  // Reads `since` as an integer, which is how step 7 and both completion functions store it. The
  // wording follows the brief's language.
  if (!donne(b, "since")) return {};
  return anciennete(b.value("language", std::string("fr")), b["since"].get<std::int64_t>());
}

std::string plat_de_tout(const Composition& composition) {
  std::string tout;
  // forme_plate turns the bar into a space, so the texts form one run of words in which facts are
  // searched.
  for (const std::string& t : textes_affiches(composition)) tout += (tout.empty() ? "" : " | ") + t;
  return forme_plate(tout);
}

// The values of the composition's figure layers.
std::vector<double> valeurs_affichees(const Composition& composition) {
  std::vector<double> valeurs;
  for (const Scene& s : composition.scenes())
    for (const Calque& c : s.calques())
      if (c.type() == "figure") valeurs.push_back(c.nombre("value"));
  return valeurs;
}

bool parmi(const std::vector<double>& valeurs, double v) {
  // Compares exactly, without a tolerance.
  return std::find(valeurs.begin(), valeurs.end(), v) != valeurs.end();
}

commun::Resultat<Calque, EchecDuGabarit> calque_lu(Json valeurs) {
  // Gives a layer that cannot be read the failure type of the templates, so callers pass it on
  // like any other.
  auto lu = domain::lire_calque(valeurs);
  if (!lu.ok()) return EchecDuGabarit{"composition_invalide", lu.erreur().message, {}};
  return *lu;
}

// The company, the city and the seniority a template did not show, set before
// its first title; the figures it did not show, together in one scene.
commun::Resultat<Composition, EchecDuGabarit> faits_a_l_ecran(Composition composition, const Json& b,
                                                              const ContenuDeGabarit& contenu) {
  // Taken before anything is added, so a fact counts as shown when its flat form occurs anywhere
  // in the template's own texts.
  const std::string tout = plat_de_tout(composition);
  std::string manquants;
  for (const std::string& fait : {texte_du_brief(b, "company"), texte_du_brief(b, "city"), anciennete_du_brief(b)})
    if (!fait.empty() && !contient(tout, forme_plate(fait))) manquants += (manquants.empty() ? "" : " · ") + fait;
  std::vector<Scene> scenes = composition.scenes();
  if (!manquants.empty() && !scenes.empty()) {
    std::vector<Calque> calques = scenes.front().calques();
    // An existing kicker in the first scene is extended, so that the scene does not get two;
    // otherwise a new one is inserted as the first layer. The " · " between facts is a separator
    // coupe_aux_separateurs knows, which lets the fidelity check judge them one by one.
    auto kicker = std::find_if(calques.begin(), calques.end(),
                               [](const Calque& c) { return c.type() == "text" && c.texte("role") == "kicker"; });
    if (kicker != calques.end()) {
      *kicker = kicker->avec("text", kicker->texte("text") + " · " + manquants);
    } else {
      auto calque = calque_lu(Json{{"type", "text"}, {"text", manquants}, {"role", "kicker"}});
      if (!calque.ok()) return std::move(calque).erreur();
      calques.insert(calques.begin(), *calque);
    }
    scenes.front() = scenes.front().avec_les_calques(calques);
  }

  const Json figures = b.value("figures", Json::array());
  const std::vector<double> affichees = valeurs_affichees(composition);
  // One missing value is enough, and the recap scene then receives the brief's full list of
  // figures, those already shown included.
  const bool une_absente = std::any_of(figures.begin(), figures.end(),
                                       [&](const Json& f) { return !parmi(affichees, f.at("value").get<double>()); });
  if (une_absente && !scenes.empty()) {
    auto recap = recapitulatif(contenu.avec("figures", figures));
    if (!recap.ok()) return std::move(recap).erreur();
    // With a phone number the last scene is kept last and the recap goes in just before it.
    // Otherwise the recap itself closes the video, and the scene before it gets a fade to lead
    // into it.
    const bool avant_la_fin = contenu.present("phone");
    if (avant_la_fin) {
      scenes.insert(scenes.end() - 1, *recap);
    } else {
      scenes.push_back(*recap);
      scenes[scenes.size() - 2] = scenes[scenes.size() - 2].avec("transition", "fade");
    }
    // Nothing follows the last scene, so it has no transition to play.
    scenes.back() = scenes.back().avec("transition", "cut");
  }
  return composition.avec_les_scenes(scenes);
}

// The video ends on the company's signature when nothing else closes it.
commun::Resultat<Composition, EchecDuGabarit> signature_de_fin(Composition composition, const std::string& gabarit,
                                                               const Json& b, const ContenuDeGabarit& contenu) {
  const std::string entreprise = texte_du_brief(b, "company");
  // Skipped for the title template, without a company, or when the content holds a phone, a
  // closing, an offer or a logo.
  if (gabarit == "title" || entreprise.empty()) return composition;
  for (const char* champ : {"phone", "closing", "call_to_action", "logo"})
    if (contenu.present(champ)) return composition;
  std::vector<Scene> scenes = composition.scenes();
  if (scenes.empty()) return composition;
  // The scene that was last now has a successor and needs a transition into it. This is why the
  // signature comes after faits_a_l_ecran, which sets the last scene to a cut.
  scenes.back() = scenes.back().avec("transition", "fade");
  const Theme theme = theme_du_contenu(contenu);
  Json calques = Json::array({Json{{"type", "text"}, {"text", entreprise}, {"role", "title"}, {"entrance", "words"}}});
  if (const std::string ville = texte_du_brief(b, "city"); !ville.empty())
    calques.push_back(Json{{"type", "text"}, {"text", ville}, {"role", "kicker"}, {"position", "bottom"}});
  // A three-second scene on the theme's primary colour, or on its background where it has none,
  // with the company as title and the city, if given, below.
  auto scene = domain::lire_scene(Json{{"duration", 3.0},
                                       {"transition", "cut"},
                                       {"background_color", theme.primary.value_or(theme.background)},
                                       {"layers", calques}});
  if (!scene.ok()) return EchecDuGabarit{"composition_invalide", scene.erreur().message, {}};
  scenes.push_back(*scene);
  return composition.avec_les_scenes(scenes);
}

std::string avec_virgule(std::string nombre) {
  std::replace(nombre.begin(), nombre.end(), '.', ',');
  return nombre;
}

Composition duree_ajustee(Composition composition, double cible, Notes& notes) {
  double total = domain::duree(composition);
  // A total of zero would divide by zero below. A difference under 8 % is accepted as it is: for a
  // target of 20 s, less than 1.6 s either way.
  if (total == 0 || std::abs(total - cible) < 0.08 * cible) return composition;
  // One round is not always enough, because scenes held at their minimum or maximum do not take
  // their share; the next round spreads the remainder over the others. At factor 2, scenes of 4 s
  // and 6 s become 8 s and 12 s if the bounds allow.
  for (int tour = 0; tour < 4; ++tour) {
    const double facteur = cible / total;
    std::vector<Scene> scenes = composition.scenes();
    for (Scene& s : scenes) {
      const double d = std::clamp(s.duree() * facteur, DUREE_DE_SCENE_MIN, DUREE_DE_SCENE_MAX);
      s = s.avec("duration", std::round(d * 100) / 100);
    }
    composition = composition.avec_les_scenes(scenes);
    total = domain::duree(composition);
    // Stops within 3 % of the target. After four rounds the result is kept even if it is further
    // off, and the note gives the duration really reached.
    if (std::abs(total - cible) < 0.03 * cible) break;
  }
  char atteinte[32];
  std::snprintf(atteinte, sizeof atteinte, "%.1f", total);
  notes.push_back("durée visée " + avec_virgule(domain::nombre_general(cible)) + " s : scènes ajustées (" +
                  avec_virgule(atteinte) + " s).");
  return composition;
}

}  // namespace

commun::Resultat<Construction, EchecDuGabarit> construire(const kernel::Arguments& brief,
                                                          const std::vector<std::string>& demandes, const Json* profil,
                                                          const Photos& photos, int annee) {
  Notes notes;
  // A copy: the caller's brief stays as it was. The request is read before the profile, and the
  // profile fills only what is still missing, so the user's words win.
  Json b = brief.json();
  completer_depuis_la_demande(b, demandes, annee, notes);
  completer_depuis_le_profil(b, profil, notes);

  // Chosen after the completion, because a company, a contact or a year found there can change
  // which template has enough to show.
  const std::string gabarit = gabarit_du_brief(b);
  const std::string genre = b.value("kind", std::string("auto"));
  if (genre != "auto" && genre != gabarit)
    notes.push_back("kind " + genre + " sans sa matière : gabarit " + gabarit + " choisi par le code.");

  const std::optional<PaireAvantApres> paire = b.contains("photos") ? paire_avant_apres(b["photos"]) : std::nullopt;
  // The content passes through its reader before a template sees it, and a refusal ends the
  // construction with "contenu_invalide".
  auto contenu = lire_contenu(contenu_du_brief(gabarit, b, paire));
  if (!contenu.ok()) return EchecDuGabarit{"contenu_invalide", contenu.erreur().message, {}};

  auto composition = depuis_gabarit(gabarit, *contenu, photos);
  if (!composition.ok()) return std::move(composition).erreur();
  for (std::string& n : notes_du_gabarit(gabarit, *contenu)) notes.push_back(std::move(n));

  // The order of these steps matters: the recap scene is added first, the signature is put after
  // it, and the duration is fitted last so that the added scenes are counted.
  auto avec_les_faits = faits_a_l_ecran(*composition, b, *contenu);
  if (!avec_les_faits.ok()) return std::move(avec_les_faits).erreur();
  auto close = signature_de_fin(*avec_les_faits, gabarit, b, *contenu);
  if (!close.ok()) return std::move(close).erreur();
  Composition finale = *close;

  std::optional<double> cible;
  // A duration in the brief wins; the request's text is searched only without one. With neither,
  // the scenes keep their own lengths.
  if (donne(b, "seconds")) {
    cible = b["seconds"].get<double>();
  } else {
    std::string demande;
    for (const std::string& d : demandes) demande += (demande.empty() ? "" : " ") + d;
    cible = duree_du_texte(demande);
  }
  if (cible) finale = duree_ajustee(std::move(finale), *cible, notes);

  if (b.value("voiceover", false)) finale = finale.avec("voice", "narrator");
  // The setting is applied even without a voice-over; the note then explains why nothing will
  // appear.
  if (b.value("captions", false)) {
    finale = finale.avec("captions", true);
    if (!b.value("voiceover", false))
      notes.emplace_back("captions sans voix off : rien n'est dit, donc rien à sous-titrer.");
  }
  // Returns the completed brief and not the one received: a check against the latter would report
  // a company read from the profile as foreign. `b` is moved from here, so it must not be read
  // after this point.
  return Construction{gabarit, *contenu, std::move(finale), kernel::Arguments(std::move(b)), std::move(notes)};
}

// ---- Shown texts ----

namespace {

std::string texte_du_chiffre(const Calque& c) {
  // An empty unit leaves two spaces side by side, which the loop reduces to one: 250, no unit and
  // "clients" give "250 clients".
  std::string t = domain::nombre_general(c.nombre("value")) + " " + c.texte("unit") + " " + c.texte("label");
  for (std::size_t p; (p = t.find("  ")) != std::string::npos;) t.erase(p, 1);
  return domain::sans_blancs_autour(t);
}

}  // namespace

std::vector<std::string> textes_du_calque(const Calque& c) {
  // The single place that says which layer fields are seen as text. A type without a branch gives
  // nothing, so a new layer type that shows words needs one here, or the fidelity check will not
  // notice them. For a chart the labels are listed, not the values.
  const std::string type = c.type();
  std::vector<std::string> textes;
  const auto si_donne = [&](const char* champ) {
    if (const auto t = c.texte_optionnel(champ)) textes.push_back(*t);
  };
  if (type == "text") {
    textes.push_back(c.texte("text"));
  } else if (type == "lower_third") {
    textes.push_back(c.texte("title"));
    si_donne("subtitle");
  } else if (type == "list") {
    for (const Json& i : c["items"]) textes.push_back(i.get<std::string>());
  } else if (type == "call_to_action") {
    textes.push_back(c.texte("text"));
    si_donne("contact");
  } else if (type == "figure") {
    textes.push_back(texte_du_chiffre(c));
  } else if (type == "before_after") {
    textes.push_back(c.texte("before_label"));
    textes.push_back(c.texte("after_label"));
  } else if (type == "chart") {
    for (const Json& barre : c["items"]) textes.push_back(barre.at("label").get<std::string>());
  }
  return textes;
}

std::vector<std::string> textes_affiches(const Composition& composition) {
  // Follows the order of the scenes and, within a scene, of its layers.
  std::vector<std::string> textes;
  for (const Scene& s : composition.scenes())
    for (const Calque& c : s.calques())
      for (std::string& t : textes_du_calque(c)) textes.push_back(std::move(t));
  return textes;
}

// ---- Fidelity ----

namespace {

std::vector<std::string> textes_permis(const Json& b) {
  std::vector<std::string> permis;
  // Stores the flat form and drops empty ones, which could never justify a shown text.
  const auto permettre = [&](const std::string& t) {
    std::string plat = forme_plate(t);
    if (!plat.empty()) permis.push_back(std::move(plat));
  };
  for (const char* champ : {"company", "city", "contact", "title", "slogan", "call_to_action", "quote"})
    permettre(texte_du_brief(b, champ));
  permettre(anciennete_du_brief(b));
  for (const Json& p : b.value("points", Json::array()))
    if (p.is_string()) permettre(p.get<std::string>());
  for (const Json& f : b.value("figures", Json::array())) permettre(f.value("label", std::string()));
  if (donne(b, "series")) permettre(b["series"].value("label", std::string()));
  for (const Json& p : b.value("photos", Json::array())) {
    const Json legende = p.value("caption", Json());
    if (legende.is_string()) permettre(legende.get<std::string>());
    // A caption derived from the file name is allowed too, because it comes from the photo the
    // user gave.
    permettre(domain::legende_du_fichier(p.value("path", std::string())));
  }
  const std::string langue = b.value("language", std::string("fr"));
  // Words the code itself puts on screen, in the brief's language.
  for (const char* mot : {"avant", "apres", "appel"}) permettre(mot_du_code(langue, mot));
  return permis;
}

std::vector<std::string> coupe_aux_separateurs(const std::string& texte) {
  std::vector<std::string> parties{texte};
  // Cuts at the first separator, then cuts the pieces at the second: "A · B / C" gives A, B and C.
  // The blanks belong to the separators, so "24/7" stays whole.
  for (const std::string sep : {" · ", " / "}) {
    std::vector<std::string> suite;
    for (const std::string& p : parties) {
      std::size_t debut = 0;
      for (std::size_t s; (s = p.find(sep, debut)) != std::string::npos; debut = s + sep.size())
        suite.push_back(p.substr(debut, s - debut));
      suite.push_back(p.substr(debut));
    }
    parties = std::move(suite);
  }
  return parties;
}

// Each part has to be the beginning of an allowed text, not its equal, so a text shortened at its
// end still passes: "renovation du" is accepted for "renovation du hall". A part from the middle
// is refused.
bool vient_du_brief(const std::string& texte, const std::vector<std::string>& permis) {
  if (ETAPE().trouve_dans(domain::sans_blancs_autour(texte))) return true;
  for (const std::string& partie : coupe_aux_separateurs(texte)) {
    const std::string plat = forme_plate(partie);
    // A part made of symbols alone says nothing that could be false.
    if (plat.empty()) continue;
    const bool trouve =
        std::any_of(permis.begin(), permis.end(), [&](const std::string& p) { return p.starts_with(plat); });
    if (!trouve) return false;
  }
  return true;
}

bool chiffre_du_brief(const Calque& c, const Json& figures) {
  // The value has to equal one of the brief's exactly, and the shown text has to end with a label
  // of the brief. The unit between the two is not compared.
  const double valeur = c.nombre("value");
  const bool valeur_du_brief =
      std::any_of(figures.begin(), figures.end(), [&](const Json& f) { return f.at("value").get<double>() == valeur; });
  if (!valeur_du_brief) return false;
  const std::string plat = forme_plate(texte_du_chiffre(c));
  return std::any_of(figures.begin(), figures.end(),
                     [&](const Json& f) { return plat.ends_with(forme_plate(f.value("label", std::string()))); });
}

std::set<std::string> plats_de_la_scene(const Scene& s) {
  // Flat forms in a std::set: the order it keeps is what std::includes requires of both ranges in
  // controler_la_fidelite.
  std::set<std::string> plats;
  for (const Calque& c : s.calques())
    for (const std::string& t : textes_du_calque(c))
      if (std::string p = forme_plate(t); !p.empty()) plats.insert(std::move(p));
  return plats;
}

}  // namespace

// Checks in both directions, first that what is shown comes from the brief, then that the brief's
// facts are shown. Nothing is corrected; an empty `ecarts` means no difference was found.
Fidelite controler_la_fidelite(const Composition& composition, const kernel::Arguments& brief) {
  const Json& b = brief.json();
  Fidelite f{textes_affiches(composition), {}};
  const std::vector<std::string> permis = textes_permis(b);
  const Json figures = b.value("figures", Json::array());
  const std::vector<Scene> scenes = composition.scenes();

  for (const Scene& s : scenes)
    for (const Calque& c : s.calques()) {
      // Figures are judged by value and label, because their text is put together from several
      // fields and is not among the allowed texts.
      if (c.type() == "figure") {
        if (!chiffre_du_brief(c, figures))
          f.ecarts.push_back("chiffre « " + texte_du_chiffre(c) + " » absent du brief");
        continue;
      }
      for (const std::string& t : textes_du_calque(c))
        if (!vient_du_brief(t, permis)) f.ecarts.push_back("« " + t + " » ne vient pas du brief");
    }

  if (!scenes.empty()) {
    std::optional<std::string> titre;
    for (const Calque& c : scenes.front().calques())
      if (c.type() == "text" && c.texte("role") == "title") {
        titre = c.texte("text");
        break;
      }
    if (titre) {
      const std::set<std::string> ouverture = plats_de_la_scene(scenes.front());
      const std::string plat_du_titre = forme_plate(*titre);
      // Looks at the scenes between the first and the last: the closing one may repeat the title,
      // as a signature does. Writing i + 1 < size avoids the wrap-around that size - 1 would give
      // on an empty list.
      for (std::size_t i = 1; i + 1 < scenes.size(); ++i) {
        const std::set<std::string> plats = plats_de_la_scene(scenes[i]);
        if (plats.empty() || !plats.contains(plat_du_titre)) continue;
        // A scene is a repetition when it shows the title and nothing the opening did not show.
        // With an opening of A and B, a scene with A alone is reported, one with A and C is not.
        if (!std::includes(ouverture.begin(), ouverture.end(), plats.begin(), plats.end())) continue;
        f.ecarts.push_back("scène " + std::to_string(i + 1) + " répète le titre d'ouverture « " + *titre +
                           " » : dis-y un autre fait du brief.");
      }
    }
  }

  // The second direction begins here: company, city, contact and seniority are each searched in
  // the flat text of the whole video.
  const std::string tout = plat_de_tout(composition);
  const std::pair<const char*, std::string> faits[] = {{"entreprise", texte_du_brief(b, "company")},
                                                       {"ville", texte_du_brief(b, "city")},
                                                       {"contact", texte_du_brief(b, "contact")},
                                                       {"ancienneté", anciennete_du_brief(b)}};
  for (const auto& [fait, valeur] : faits)
    if (!valeur.empty() && !contient(tout, forme_plate(valeur)))
      f.ecarts.push_back(std::string(fait) + " « " + valeur + " » non affiché");

  const std::vector<double> affichees = valeurs_affichees(composition);
  for (const Json& fig : figures) {
    // Compares the value alone; a wrong label on a shown figure has already been reported above.
    if (parmi(affichees, fig.at("value").get<double>())) continue;
    std::string t = "chiffre " + domain::nombre_general(fig.at("value").get<double>()) + " " +
                    fig.value("unit", std::string()) + " non affiché";
    for (std::size_t p; (p = t.find("  ")) != std::string::npos;) t.erase(p, 1);
    f.ecarts.push_back(std::move(t));
  }
  return f;
}

}  // namespace orvalin::video::application
