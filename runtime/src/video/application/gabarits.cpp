/*
 * Turns a content record into a video composition by running one of the templates registered in
 * table(). Content enters through lire_contenu, which validates it and fills in the defaults the
 * builders rely on, so it has to be called first. depuis_gabarit then resolves the theme, finds
 * the builder by name and hands it a Contexte; the builder returns its scenes in playing order,
 * drafted as Json and validated by scene_lue. Builders report trouble by throwing ChampManquant or
 * Invalide, and depuis_gabarit turns both into an EchecDuGabarit. The state shared between calls
 * is limited to static models and name lists, built on first use and returned by reference.
 */
#include "video/application/gabarits.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "langues/langues.hpp"
#include "video/domain/ecriture.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::application {

using commun::Json;
using kernel::Modele;
using kernel::modele;
using namespace domain;

namespace {

// A record a template built that breaks its bounds.
struct Invalide {
  std::string message;
};

// Gateway from drafted Json to a Scene: a scene that lire_scene refuses becomes an Invalide
// exception, so builders can nest calls without checking results. Any entry point that reaches a
// builder must catch it, as depuis_gabarit and recapitulatif do.
Scene scene_lue(const Json& valeurs) {
  auto lue = lire_scene(valeurs);
  if (!lue.ok()) throw Invalide{lue.erreur().message};
  return std::move(lue).valeur();
}

std::size_t longueur(std::string_view t) { return commun::longueur_utf8(t); }

// Words split on any Unicode white space.
std::size_t nombre_de_mots(std::string_view t) {
  // Counts the passages from blank to non-blank, so runs of spaces and blanks at either end add
  // nothing: "  deux  mots " gives 2, and an empty or all-blank text gives 0.
  std::size_t n = 0;
  bool dans_un_mot = false;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
  // The text is UTF-16 here, so the index moves by whole code points; stepping by one unit would
  // read a surrogate pair twice.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const bool blanc = u_isUWhiteSpace(u.char32At(i));
    if (!blanc && !dans_un_mot) ++n;
    dans_un_mot = !blanc;
  }
  return n;
}

// Scales, rounds to the nearest integer and scales back. nearbyint follows the current rounding
// mode, by default ties to even, so with 0 decimals 2.5 gives 2.
double arrondi_a(double v, int decimales) {
  const double p = std::pow(10.0, decimales);
  return std::nearbyint(v * p) / p;
}

// Position and total on at least two digits each: numero(3, 12) gives "03 / 12". Callers pass a
// position that starts at 1.
std::string numero(std::size_t i, std::size_t n) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%02zu / %02zu", i, n);
  return tampon;
}

// Builds a text layer. The keys of suite are copied last, so they add to the layer and would also
// replace its type, text or role if they bore the same name.
Json texte(std::string t, std::string role, Json suite = Json::object()) {
  Json c = {{"type", "text"}, {"text", std::move(t)}, {"role", std::move(role)}};
  for (auto it = suite.begin(); it != suite.end(); ++it) c[it.key()] = it.value();
  return c;
}

Json kicker(std::string t, Json suite = Json::object()) { return texte(std::move(t), "kicker", std::move(suite)); }

std::optional<std::string> optionnel(const ContenuDeGabarit& c, std::string_view champ) {
  return c.texte_optionnel(champ);
}

// The company and the place, those given, joined by a middle dot.
std::optional<std::string> signature(const ContenuDeGabarit& c) {
  const auto entreprise = optionnel(c, "company"), lieu = optionnel(c, "place");
  if (entreprise && lieu) return *entreprise + " \u00B7 " + *lieu;
  if (entreprise) return entreprise;
  return lieu;
}

// The company as a kicker, when it says more than the title.
std::optional<std::string> marque(const ContenuDeGabarit& c) {
  auto entreprise = optionnel(c, "company");
  // With the company equal to the title, a kicker would show the same words twice, so none is
  // returned.
  if (entreprise && *entreprise != c.texte("title")) return entreprise;
  return std::nullopt;
}

// Resolves a theme colour by name; primary may be unset and then falls back to the accent. An
// unknown name is a programming error: depuis_gabarit does not catch this logic_error as a
// template failure.
std::string theme_champ(const Theme& t, std::string_view champ) {
  if (champ == "background") return t.background;
  if (champ == "surface") return t.surface;
  if (champ == "primary") return t.primary.value_or(t.accent);
  throw std::logic_error("champ de thème inconnu");
}

// What a builder receives. It holds references, not copies, so it must not outlive the content,
// theme and photos it was made from; depuis_gabarit creates it just for the builder call.
struct Contexte {
  const ContenuDeGabarit& c;
  const Theme& theme;
  const Photos& photos;
  std::string langue() const { return c.texte("language"); }
  std::string format() const { return c.texte("format"); }
  bool contraire(const std::string& photo) const { return orientation_contraire(photos, photo, format()); }
};

// ---- Shared scenes ----

Scene titre(const Contexte& x, const ContenuDeGabarit& c, std::optional<std::string> photo, double duree,
            bool rouleau, bool avec_le_theme, const char* transition) {
  // The content c is a parameter apart from x.c because g_titre passes an altered copy. Layers are
  // stacked in the order brand, title, subtitle, logo, and the background is chosen afterwards,
  // once the layers it may reposition exist.
  Json calques = Json::array();
  if (auto m = marque(c)) calques.push_back(kicker(*m));
  Json le_titre = texte(c.texte("title"), "title", {{"entrance", "words"}});
  if (rouleau) le_titre["backdrop"] = "stroke";
  calques.push_back(le_titre);
  if (auto sous_titre = optionnel(c, "subtitle")) {
    // The subtitle waits longer when the title has more words, since the title enters word by
    // word. With the stroke backdrop, a four-word title gives 0.7 + 0.09 * 4 = 1.06 s; without it,
    // 0.35 + 0.36 = 0.71 s.
    const double debut = arrondi_a((rouleau ? 0.7 : 0.35) + 0.09 * static_cast<double>(nombre_de_mots(c.texte("title"))), 2);
    calques.push_back(texte(*sous_titre, "subtitle", {{"start", debut}}));
  }
  if (auto logo = optionnel(c, "logo"))
    calques.push_back({{"type", "image"}, {"path", *logo}, {"position", "logo"}, {"start", 0.6}});
  Json s = {{"duration", duree}, {"transition", transition}};
  // The split layout needs the caller's consent as well as a photo whose orientation opposes the
  // format. Otherwise the photo is the scene's background and the texts move to the bottom; with
  // no photo, neither branch runs and the layers keep their default places.
  if (photo && avec_le_theme && x.contraire(*photo)) {
    s["layout"] = "split";
    s["background_image"] = *photo;
    s["background_color"] = x.theme.background;
  } else if (photo) {
    // Text layers alone are moved; the logo image keeps its own "logo" position.
    for (Json& calque : calques)
      if (calque["type"] == "text") calque["position"] = "bottom";
    s["background_image"] = *photo;
  }
  s["layers"] = std::move(calques);
  return scene_lue(s);
}

// Builds the closing scene, or nothing when closing words, phone, call to action and logo are all
// missing. Builders pass the result to ajouter, which accepts the empty case.
std::optional<Scene> fin(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  const auto cloture = optionnel(c, "closing"), telephone = optionnel(c, "phone"),
             appel = optionnel(c, "call_to_action"), logo = optionnel(c, "logo");
  if (!cloture && !telephone && !appel && !logo) return std::nullopt;
  Json calques = Json::array();
  // Remembers the texts already placed, so the signature at the bottom does not repeat one of
  // them.
  std::vector<std::string> dits;
  if (logo) calques.push_back({{"type", "image"}, {"path", *logo}, {"position", "brand"}, {"entrance", "reveal"}});
  if (telephone) {
    // The phone takes the main place, and the call's wording falls back to the phrase for the
    // content's language when none is given.
    calques.push_back({{"type", "call_to_action"},
                       {"text", appel.value_or(mot_du_code(x.langue(), "appel"))},
                       {"contact", *telephone},
                       {"start", 0.2}});
  } else {
    // Without a phone, the company name, or failing that the title, fills the main place.
    // fin_selon_le_logo recomputes this same name to find the layer again, so the two must change
    // together.
    const std::string nom = optionnel(c, "company").value_or(c.texte("title"));
    calques.push_back(texte(nom, "title"));
    dits.push_back(nom);
  }
  if (cloture) {
    calques.push_back(texte(*cloture, "body"));
    dits.push_back(*cloture);
  }
  std::optional<std::string> bas = signature(c);
  // With a phone, the name has not been shown yet, so the title signs the scene when there is
  // neither company nor place.
  if (!bas && telephone) bas = c.texte("title");
  // With no phone, a company and no place, the signature equals the name above and is dropped;
  // adding a place makes it "company · place", which differs and is shown.
  if (bas && std::find(dits.begin(), dits.end(), *bas) == dits.end())
    calques.push_back(kicker(*bas, {{"position", "bottom"}}));
  return scene_lue({{"duration", 4}, {"background_color", theme_champ(x.theme, "primary")}, {"layers", calques}});
}

// Shows one photo with its caption in one of two forms, chosen by orientation. A photo opposed to
// the format goes beside a coloured panel with the caption as title; any other fills the
// background, with the caption in a lower-third band and the kicker as that band's second line.
Scene photo_legendee(const Contexte& x, const std::string& photo, const std::string& legende,
                     std::optional<std::string> le_kicker, const std::string& mouvement, const std::string& cote,
                     const std::string& transition) {
  Json s = {{"duration", 3},
            {"background_image", photo},
            {"motion", mouvement},
            {"side", cote},
            {"transition", transition}};
  if (x.contraire(photo)) {
    Json calques = Json::array();
    if (le_kicker) calques.push_back(kicker(*le_kicker));
    calques.push_back(texte(legende, "title", {{"entrance", "words"}}));
    s["layout"] = "split";
    s["background_color"] = x.theme.background;
    s["layers"] = std::move(calques);
  } else {
    Json bandeau = {{"type", "lower_third"}, {"title", legende}, {"start", 0.4}};
    if (le_kicker) bandeau["subtitle"] = *le_kicker;
    s["layers"] = Json::array({bandeau});
  }
  return scene_lue(s);
}

// Converts a figure record into a layer. The at() calls throw on a missing key, so chiffre must
// come from the figure model. The visual and icon are set on request only: the summary card leaves
// them out, while the one-figure scenes ask for them.
Json figure(const Json& chiffre, bool avec_visuel) {
  Json c = {{"type", "figure"},
            {"value", chiffre.at("value")},
            {"unit", chiffre.at("unit")},
            {"label", chiffre.at("label")},
            {"decimals", chiffre.at("decimals")}};
  if (avec_visuel) {
    auto [visuel, icone] = visuel_par_defaut(chiffre);
    c["visual"] = visuel;
    c["icon"] = icone;
  }
  return c;
}

// Summary card holding at most the first four figures; later ones are left out without notice. It
// sets no minimum itself, so each caller decides when a summary is worthwhile.
Scene scene_des_chiffres(const ContenuDeGabarit& c, const Json& chiffres) {
  Json calques = Json::array({kicker(optionnel(c, "company").value_or(c.texte("title")))});
  for (std::size_t i = 0; i < chiffres.size() && i < 4; ++i) calques.push_back(figure(chiffres[i], false));
  return scene_lue({{"duration", 4}, {"layout", "card"}, {"transition", "wipe_up"}, {"layers", calques}});
}

// Returns the curve scene, or nothing when the content has no series. Each key is read with at(),
// which works because the series model gives its optional fields a default value.
std::optional<Scene> scene_de_la_serie(const ContenuDeGabarit& c) {
  if (!c.present("series")) return std::nullopt;
  const Json& serie = c["series"];
  Json calques = Json::array();
  // An empty label is the model's default and means no heading; a layer with empty text is not
  // created for it.
  if (!serie.at("label").get_ref<const std::string&>().empty())
    calques.push_back(texte(serie.at("label").get<std::string>(), "subtitle", {{"position", "top"}}));
  calques.push_back({{"type", "line"},
                     {"values", serie.at("values")},
                     {"start_label", serie.at("start_label")},
                     {"end_label", serie.at("end_label")},
                     {"decimals", serie.at("decimals")}});
  return scene_lue({{"duration", 5}, {"transition", "fade"}, {"layers", calques}});
}

Scene sur_la_couleur(const Contexte& x, double duree, const char* transition, Json calques,
                     const char* couleur = "primary") {
  return scene_lue({{"duration", duree},
                    {"background_color", theme_champ(x.theme, couleur)},
                    {"transition", transition},
                    {"layers", std::move(calques)}});
}

// Appends a scene if there is one, so builders can chain optional scenes without testing them.
void ajouter(std::vector<Scene>& scenes, std::optional<Scene> s) {
  if (s) scenes.push_back(std::move(*s));
}

// ---- Templates ----

std::vector<Scene> g_titre(const Contexte& x) {
  // A short subtitle gets a scene of its own: 2.6 s of title, then 2.8 s on the primary colour
  // with the subtitle in a band. A missing subtitle, or one longer than BANDEAU_MAX, gives a
  // single 5 s title scene instead.
  const ContenuDeGabarit& c = x.c;
  std::optional<std::string> photo;
  if (!c["images"].empty()) photo = c["images"][0].get<std::string>();
  const auto sous_titre = optionnel(c, "subtitle");
  std::vector<Scene> scenes;
  if (!sous_titre || longueur(*sous_titre) > BANDEAU_MAX) {
    scenes.push_back(titre(x, c, photo, 5, true, false, "paint"));
  } else {
    // The copy has its subtitle set to null so that titre does not show it; the next scene
    // presents it.
    scenes.push_back(titre(x, c.avec("subtitle", nullptr), photo, 2.6, true, false, "paint"));
    Json calques = Json::array();
    if (auto m = marque(c)) calques.push_back(kicker(*m));
    calques.push_back(texte(c.texte("title"), "title"));
    Json bandeau = {{"type", "lower_third"}, {"title", *sous_titre}, {"start", 0.35}};
    if (auto lieu = optionnel(c, "place")) bandeau["subtitle"] = *lieu;
    calques.push_back(bandeau);
    scenes.push_back(sur_la_couleur(x, 2.8, "fade", calques));
  }
  ajouter(scenes, fin(x));
  return scenes;
}

// Photos are spent by rank: the first opens the video, the second accompanies the list of points,
// the third illustrates the founding year. When a rank is missing, its scene falls back to a form
// without a photo, so the content can carry any number of images.
std::vector<Scene> g_entreprise(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  const std::vector<std::string> images = c.textes("images");
  std::vector<Scene> scenes;
  if (!images.empty()) {
    Json calques = Json::array();
    // The place is preferred as kicker; the brand stands in for it, and marque gives nothing if
    // the company merely repeats the title.
    if (auto k = optionnel(c, "place") ? optionnel(c, "place") : marque(c)) calques.push_back(kicker(*k));
    calques.push_back(texte(c.texte("title"), "title", {{"entrance", "words"}}));
    if (auto st = optionnel(c, "subtitle")) calques.push_back(texte(*st, "subtitle"));
    scenes.push_back(scene_lue({{"duration", 4},
                                {"layout", "split"},
                                {"side", "right"},
                                {"background_image", images[0]},
                                {"background_color", x.theme.background},
                                {"transition", "wipe_left"},
                                {"layers", calques}}));
  } else {
    scenes.push_back(titre(x, c, std::nullopt, 4, true, false, "wipe_left"));
  }
  const std::vector<std::string> points = c.textes("points");
  if (!points.empty()) {
    // Keeps the first six points. The min with the size stops the end iterator from passing the
    // end of a shorter list.
    const std::vector<std::string> listes(points.begin(), points.begin() + static_cast<long>(std::min<std::size_t>(6, points.size())));
    Json calques = Json::array({kicker(optionnel(c, "company").value_or(c.texte("title"))),
                                {{"type", "list"}, {"items", listes}, {"marker", "check"}}});
    // Reading time grows with the list: 2 points last 4 s and the maximum of 6 lasts 6 s.
    Json s = {{"duration", 3 + 0.5 * static_cast<double>(listes.size())}, {"transition", "wipe_left"}, {"layers", calques}};
    if (images.size() > 1) {
      s["layout"] = "split";
      s["side"] = "left";
      s["background_image"] = images[1];
      s["background_color"] = x.theme.surface;
    } else {
      s["layout"] = "card";
    }
    scenes.push_back(scene_lue(s));
  }
  if (c.present("since")) {
    const std::string ligne = anciennete(x.langue(), c["since"].get<std::int64_t>());
    const auto le_kicker = optionnel(c, "company") ? optionnel(c, "company") : optionnel(c, "place");
    if (images.size() > 2) {
      scenes.push_back(photo_legendee(x, images[2], ligne, le_kicker, "zoom_in", "left", "fade"));
    } else {
      Json calques = Json::array();
      if (le_kicker) calques.push_back(kicker(*le_kicker));
      calques.push_back(texte(ligne, "title", {{"entrance", "words"}}));
      scenes.push_back(sur_la_couleur(x, 3, "wipe_left", calques));
    }
  }
  if (!c["figures"].empty()) scenes.push_back(scene_des_chiffres(c, c["figures"]));
  ajouter(scenes, fin(x));
  return scenes;
}

// Presents the title, each photo alone with its label, then both in one comparison. Both photos
// are required here, whereas the content model leaves them optional.
std::vector<Scene> g_avant_apres(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  std::vector<std::string> manquants;
  // Both fields are tested before throwing, so the error names everything missing at once, in its
  // message and in its list of fields.
  if (!c.present("before")) manquants.push_back("before");
  if (!c.present("after")) manquants.push_back("after");
  if (!manquants.empty()) {
    std::string liste;
    for (const auto& m : manquants) liste += (liste.empty() ? "" : ", ") + m;
    throw ChampManquant{"le gabarit « before_after » demande : " + liste + ".", manquants};
  }
  // The company, or else the place, signs both photos and the comparison; with neither, those
  // scenes go unsigned.
  const auto signataire = optionnel(c, "company") ? optionnel(c, "company") : optionnel(c, "place");
  const std::string avant = mot_du_code(x.langue(), "avant"), apres = mot_du_code(x.langue(), "apres");
  std::vector<Scene> scenes;
  scenes.push_back(titre(x, c, std::nullopt, 3, true, false, "wipe_right"));
  scenes.push_back(photo_legendee(x, c.texte("before"), avant, signataire, "zoom_in", "right", "wipe_right"));
  scenes.push_back(photo_legendee(x, c.texte("after"), apres, signataire, "zoom_out", "right", "wipe_right"));
  Json calques = Json::array({{{"type", "before_after"},
                               {"before", c.texte("before")},
                               {"after", c.texte("after")},
                               {"before_label", avant},
                               {"after_label", apres}}});
  if (signataire) calques.push_back(kicker(*signataire, {{"position", "top"}}));
  calques.push_back(texte(c.texte("title"), "title", {{"position", "top"}}));
  scenes.push_back(scene_lue({{"duration", 5}, {"layers", calques}}));
  ajouter(scenes, fin(x));
  return scenes;
}

// The figures of the content, or those its points give.
Json chiffres_du_contenu(const ContenuDeGabarit& c) {
  // Given figures win outright, and points are searched only when there are none. With neither,
  // the empty figures list is returned and g_chiffres raises the error.
  if (!c["figures"].empty() || c["points"].empty()) return c["figures"];
  Json chiffres = Json::array();
  for (const std::string& point : c.textes("points")) {
    auto lu = chiffre_du_texte(point);
    if (!lu) continue;
    // A figure read from a sentence goes through the figure model, which gives it the same shape
    // as a given one. A point that holds no figure, fails the model or yields no label is skipped,
    // since it is not known to be meant as a figure.
    auto chiffre = modele_du_chiffre().lire(*lu);
    if (chiffre.ok() && !chiffre->texte("label").empty()) chiffres.push_back(chiffre->json());
  }
  return chiffres;
}

// Plays an opening on the primary colour, the data series if there is one, one scene per figure, a
// summary from three figures up, then the closing scene.
std::vector<Scene> g_chiffres(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  const Json chiffres = chiffres_du_contenu(c);
  if (chiffres.empty()) throw ChampManquant{"le gabarit « key_figures » demande : figures.", {"figures"}};
  // Gathers every figure whose label is empty or blank, written as its value and unit, so that one
  // error lists them all. The outer trim removes the space left when the unit is empty.
  std::string sans_libelle;
  for (const Json& f : chiffres)
    if (sans_blancs_autour(f.at("label").get<std::string>()).empty())
      sans_libelle += (sans_libelle.empty() ? "" : ", ") +
                      sans_blancs_autour(nombre_general(f.at("value").get<double>()) + " " + f.at("unit").get<std::string>());
  if (!sans_libelle.empty())
    throw ChampManquant{"le gabarit « key_figures » demande un label à chaque chiffre (ce qu'il mesure) : " + sans_libelle + ".",
                 {"figures.label"}};
  const auto sous_titre = optionnel(c, "subtitle");
  // The large text is the subtitle if given, else the title. The small line above it is then the
  // company or title in the first case, and the company alone in the second.
  const std::string grande = sous_titre.value_or(c.texte("title"));
  const std::optional<std::string> petite =
      sous_titre ? optionnel(c, "company").value_or(c.texte("title")) : optionnel(c, "company");
  Json calques = Json::array();
  // Skips the small line when it would repeat the large one, for instance when the company's name
  // is also the title.
  if (petite && *petite != grande) calques.push_back(kicker(*petite));
  calques.push_back(texte(grande, "title", {{"entrance", "words"}}));
  std::vector<Scene> scenes{sur_la_couleur(x, 3, "paint", calques)};
  ajouter(scenes, scene_de_la_serie(c));
  for (std::size_t i = 0; i < chiffres.size(); ++i)
    scenes.push_back(scene_lue({{"duration", 3.2},
                                {"transition", "wipe_up"},
                                {"layers", {kicker(numero(i + 1, chiffres.size()), {{"position", "left"}}),
                                            figure(chiffres[i], true)}}}));
  // With one or two figures the summary would just replay scenes seen a moment before.
  if (chiffres.size() >= 3) scenes.push_back(scene_des_chiffres(c, chiffres));
  ajouter(scenes, fin(x));
  return scenes;
}

// With several photos the first is kept for the opening scene and the rest tell the story; a lone
// photo serves for both. g_photos and notes_du_gabarit must both use this list so that captions
// and notes refer to the same photos.
std::vector<std::string> photos_de_l_histoire(const ContenuDeGabarit& c) {
  std::vector<std::string> images = c.textes("images");
  if (images.size() > 1) images.erase(images.begin());
  return images;
}

// Opens on the first photo with the title, then gives each story photo a split scene with its
// number and caption.
std::vector<Scene> g_photos(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  const std::vector<std::string> images = c.textes("images");
  if (images.empty()) throw ChampManquant{"le gabarit « photo_story » demande : images.", {"images"}};
  const std::vector<std::string> histoire = photos_de_l_histoire(c);
  // Captions are matched against the story photos, not the full image list, so caption i belongs
  // to histoire[i]. The at(i) below demands one entry per story photo; a photo without a caption
  // has an empty string.
  const auto legendes = legendes_des_photos(c.textes("points"), histoire, static_cast<std::int64_t>(LEGENDE_LONGUE)).legendes;
  std::vector<Scene> scenes{titre(x, c, images[0], 4, false, true, "wipe_left")};
  for (std::size_t i = 0; i < histoire.size(); ++i) {
    Json calques = Json::array({kicker(numero(i + 1, histoire.size()))});
    const std::string& legende = legendes.at(i);
    // An empty caption leaves the number alone on the panel. A caption longer than
    // TITRE_DE_SCENE_MAX takes the subtitle role instead of the title role.
    if (!legende.empty())
      calques.push_back(texte(legende, longueur(legende) <= TITRE_DE_SCENE_MAX ? "title" : "subtitle",
                              {{"entrance", "words"}}));
    // Photos alternate sides, starting on the right, and cycle through the first four entries of
    // MOUVEMENTS: the fifth photo reuses the motion of the first.
    scenes.push_back(scene_lue({{"duration", 3.5},
                                {"layout", "split"},
                                {"side", i % 2 == 0 ? "right" : "left"},
                                {"background_image", histoire[i]},
                                {"background_color", x.theme.surface},
                                {"motion", MOUVEMENTS[i % 4]},
                                {"transition", "wipe_left"},
                                {"layers", calques}}));
  }
  ajouter(scenes, fin(x));
  return scenes;
}

// ---- Motion design ----

struct LogoLu {
  // The width is at least LOGO_LARGE times the height.
  bool large = false;
  // Each sampled alpha reaches OPACITE_DES_COINS, so the logo carries its own background.
  bool opaque = false;
};

// Measures the logo. If it cannot be read or has no positive height, both flags stay false and the
// closing scene keeps its name and primary background.
LogoLu logo_lu(const Photos& photos, const std::string& chemin) {
  const auto lu = photos.logo(chemin);
  if (!lu || lu->hauteur <= 0) return {};
  // Starts from true and is lowered by the first alpha under the threshold, so a logo that reports
  // no alphas at all counts as opaque.
  bool opaque = true;
  for (int a : lu->alphas) opaque = opaque && a >= OPACITE_DES_COINS;
  return {static_cast<double>(lu->largeur) >= LOGO_LARGE * static_cast<double>(lu->hauteur), opaque};
}

// Adapts the scene made by fin to the shape and opacity of the logo. Without a closing scene or
// without a logo, the result of fin is returned untouched.
std::optional<Scene> fin_selon_le_logo(const Contexte& x) {
  auto scene = fin(x);
  const auto logo = optionnel(x.c, "logo");
  if (!scene || !logo) return scene;
  const LogoLu lu = logo_lu(x.photos, *logo);
  std::vector<Calque> calques = scene->calques();
  // Beside a wide logo, the name set as title is removed. The layer is recognised by type, role
  // and exact text, so closing words and kickers stay.
  if (lu.large) {
    const std::string nom = optionnel(x.c, "company").value_or(x.c.texte("title"));
    std::erase_if(calques, [&](const Calque& c) {
      return c.type() == "text" && c.texte("role") == "title" && c.texte("text") == nom;
    });
  }
  // Runs after the removal above, because that removal is what can leave the logo alone; a logo
  // that is the only layer moves from its "brand" place to the centre.
  if (calques.size() == 1 && calques[0].type() == "image" && calques[0].texte("path") == *logo)
    calques[0] = calques[0].avec("position", "center");
  Scene resultat = scene->avec_les_calques(calques);
  // An opaque logo would show as a box on the primary colour, so the scene takes the theme's
  // surface colour instead.
  if (lu.opaque) resultat = resultat.avec("background_color", x.theme.surface);
  return resultat;
}

// A point is a title as long as it fits the limit for its setting, and a subtitle beyond it. Text
// beside a motif has its own limit, TITRE_A_COTE_MAX.
const char* role_du_point(const std::string& point, bool a_cote_d_un_motif) {
  return longueur(point) <= (a_cote_d_un_motif ? TITRE_A_COTE_MAX : TITRE_DE_SCENE_MAX) ? "title" : "subtitle";
}

// Tries its forms in a fixed order and returns from the first that applies: logo intro, quotation,
// countdown, route, then the general sequence. Content that suits several forms therefore gets the
// earliest, and a quotation hides a countdown, for example.
std::vector<Scene> g_motion(const Contexte& x) {
  const ContenuDeGabarit& c = x.c;
  const auto logo = optionnel(c, "logo");
  const std::vector<std::string> motifs = c.textes("motifs"), points = c.textes("points"), arrets = c.textes("stops");
  const auto a_le_motif = [&](const char* m) { return std::find(motifs.begin(), motifs.end(), m) != motifs.end(); };
  const std::string nom = optionnel(c, "company").value_or(c.texte("title"));
  std::vector<Scene> scenes;
  // The last point beside a closing motif, for the countdown and the route.
  const auto dernier_point = [&](const char* motif) {
    // Without points, the countdown and the route go straight to the closing scene.
    if (points.empty()) return;
    const std::string& p = points.back();
    scenes.push_back(scene_lue(
        {{"duration", 3.6},
         {"transition", "fade"},
         {"layers", {texte(p, role_du_point(p, true), {{"entrance", "words"}}), {{"type", "motif"}, {"name", motif}, {"position", "right"}}}}}));
  };

  // The intro stands alone, with no closing scene after it. Asking for an intro without giving a
  // logo has no effect here, and the later forms are tried.
  if (c["intro"].get<bool>() && logo) {
    return {scene_lue({{"duration", 5},
                       {"transition", "cut"},
                       {"layers",
                        {{{"type", "motif"}, {"name", "rings"}, {"position", "center"}},
                         {{"type", "image"}, {"path", *logo}, {"position", "center"}, {"entrance", "reveal"}, {"start", 0.4}},
                         kicker(nom, {{"position", "bottom"}, {"start", 1.2}})}}})};
  }
  if (auto citation = optionnel(c, "quote")) {
    // Reading time follows the word count, held between 5 and 12 s: 4 words give 4.3, raised to 5;
    // 10 words give 7; 30 words give 16, cut to 12.
    const double duree = std::clamp(2.5 + 0.45 * static_cast<double>(nombre_de_mots(*citation)), 5.0, 12.0);
    Json calques = Json::array();
    // A quotation short enough to sit beside a motif gets the quote motif. A longer one takes the
    // scene alone, as a title up to CITATION_EN_TITRE_MAX and as a subtitle past it.
    if (longueur(*citation) <= TITRE_A_COTE_MAX) {
      calques.push_back(texte(*citation, "title", {{"entrance", "words"}}));
      calques.push_back({{"type", "motif"}, {"name", "quote"}, {"position", "left"}});
    } else {
      calques.push_back(texte(*citation, longueur(*citation) <= CITATION_EN_TITRE_MAX ? "title" : "subtitle",
                              {{"entrance", "words"}}));
    }
    scenes.push_back(scene_lue({{"duration", duree}, {"transition", "fade"}, {"layers", calques}}));
    ajouter(scenes, fin_selon_le_logo(x));
    return scenes;
  }
  const Json le_titre = texte(c.texte("title"), "title", {{"entrance", "words"}});
  if (a_le_motif("countdown")) {
    // The scene lasts one second per count plus 1.6 s, so a count from 20 lasts 21.6 s. The
    // duration and the motif's count must come from the same depart to stay in step.
    const std::int64_t depart = c.present("count_from") ? c["count_from"].get<std::int64_t>() : COMPTE_PAR_DEFAUT;
    scenes.push_back(sur_la_couleur(x, 3, "fade", Json::array({le_titre})));
    scenes.push_back(scene_lue({{"duration", static_cast<double>(depart) + 1.6},
                                {"transition", "fade"},
                                {"layers", {{{"type", "motif"}, {"name", "countdown"}, {"position", "center"}, {"count", depart}}}}}));
    dernier_point("spark");
    ajouter(scenes, fin_selon_le_logo(x));
    return scenes;
  }
  // A route needs at least two stops to have a stretch to draw; with fewer, the content goes on to
  // the general sequence.
  if (a_le_motif("route") && arrets.size() >= 2) {
    scenes.push_back(sur_la_couleur(x, 3, "fade", Json::array({le_titre})));
    // Allows 1.1 s per stretch between stops plus 2.2 s: two stops give 3.3 s, four give 5.5 s.
    // Rounding to one decimal clears binary residue from the product.
    scenes.push_back(scene_lue({{"duration", arrondi_a(1.1 * static_cast<double>(arrets.size() - 1) + 2.2, 1)},
                                {"transition", "fade"},
                                {"layers", {{{"type", "motif"}, {"name", "route"}, {"position", "center"}, {"labels", arrets}}}}}));
    dernier_point("sunrise");
    ajouter(scenes, fin_selon_le_logo(x));
    return scenes;
  }

  Json ouverture = Json::array();
  if (auto m = marque(c)) ouverture.push_back(kicker(*m));
  ouverture.push_back(le_titre);
  if (auto st = optionnel(c, "subtitle")) ouverture.push_back(texte(*st, "subtitle"));
  scenes.push_back(sur_la_couleur(x, 3, "wipe_up", ouverture));
  ajouter(scenes, scene_de_la_serie(c));
  // The comparison is a bonus in this template: one photo without the other skips the scene, where
  // g_avant_apres would raise an error.
  if (c.present("before") && c.present("after"))
    scenes.push_back(scene_lue({{"duration", 4.6},
                                {"transition", "fade"},
                                {"layers",
                                 {{{"type", "before_after"},
                                   {"before", c.texte("before")},
                                   {"after", c.texte("after")},
                                   {"before_label", mot_du_code(x.langue(), "avant")},
                                   {"after_label", mot_du_code(x.langue(), "apres")}}}}}));
  const std::vector<std::string> images = c.textes("images"), ecrans = c.textes("screens");
  // At most five points get a scene, and the total shown in the numbering is this capped count,
  // not the number of points given.
  const std::size_t n = std::min<std::size_t>(5, points.size());
  // Starts at 1 because i is also the number displayed; points, images and motifs are read at i -
  // 1, so they pair up by rank.
  for (std::size_t i = 1; i <= n; ++i) {
    const std::string& point = points[i - 1];
    // Images and motifs may be shorter than the points. A missing image is nullopt and a missing
    // motif is "none", which leaves the point as text alone.
    const std::optional<std::string> image = i - 1 < images.size() ? std::optional(images[i - 1]) : std::nullopt;
    const std::string motif = i - 1 < motifs.size() ? motifs[i - 1] : "none";
    // An image at the same rank wins over the motif. This flag also picks the length limit for the
    // point's role, so it has to be known before the layers are built.
    const bool motif_dessine = !image && motif != "none";
    const char* cote = i % 2 == 1 ? "right" : "left";
    Json calques = Json::array({kicker(numero(i, n)), texte(point, role_du_point(point, motif_dessine), {{"entrance", "words"}})});
    if (motif_dessine) {
      Json le_motif = {{"type", "motif"}, {"name", motif}, {"position", cote}};
      // The route motif takes its labels from the stops, here without the two-stop condition of
      // the dedicated form, since it is drawn whenever the point's motif names it.
      if (motif == "route") le_motif["labels"] = arrets;
      calques.push_back(le_motif);
      scenes.push_back(scene_lue({{"duration", 3.4}, {"transition", "fade"}, {"layers", calques}}));
    } else if (image && std::find(ecrans.begin(), ecrans.end(), *image) != ecrans.end()) {
      // An image counts as a screenshot when its path is also listed, character for character, in
      // screens. It is placed as a layer with the "contain" fit instead of becoming a split
      // background.
      calques.push_back({{"type", "image"}, {"path", *image}, {"fit", "contain"}, {"position", cote}});
      scenes.push_back(scene_lue({{"duration", 3.8}, {"transition", "fade"}, {"layers", calques}}));
    } else if (image) {
      scenes.push_back(scene_lue({{"duration", 3.4},
                                  {"layout", "split"},
                                  {"side", cote},
                                  {"background_image", *image},
                                  {"background_color", x.theme.surface},
                                  {"motion", MOUVEMENTS[i % 4]},
                                  {"transition", "wipe_left"},
                                  {"layers", calques}}));
    } else {
      scenes.push_back(scene_lue({{"duration", 3}, {"transition", "fade"}, {"layers", calques}}));
    }
  }
  const Json& chiffres = c["figures"];
  for (std::size_t i = 0; i < chiffres.size() && i < 3; ++i)
    scenes.push_back(scene_lue({{"duration", 3.2}, {"transition", "wipe_up"}, {"layers", {figure(chiffres[i], true)}}}));
  ajouter(scenes, fin_selon_le_logo(x));
  return scenes;
}

using Constructeur = std::vector<Scene> (*)(const Contexte&);

// The one registry of templates: a new builder becomes reachable by being added here, and GABARITS
// and the unknown-template message follow from it. Its order is the order in which the names are
// listed.
const std::vector<std::pair<std::string, Constructeur>>& table() {
  static const std::vector<std::pair<std::string, Constructeur>> t = {
      {"motion", g_motion},           {"title", g_titre},         {"company", g_entreprise},
      {"before_after", g_avant_apres}, {"key_figures", g_chiffres}, {"photo_story", g_photos}};
  return t;
}

}  // namespace

// ---- Content ----

std::vector<std::string> ContenuDeGabarit::textes(std::string_view champ) const {
  // Reads a list field as strings. A null value would make get throw, which is why the content
  // model gives its list fields an empty array as default.
  return (*this)[champ].get<std::vector<std::string>>();
}

// Returns an altered copy and leaves the original as it was, keeping the flag that says whether a
// theme was given. The new value is not validated against the model; only the field's existence is
// checked.
ContenuDeGabarit ContenuDeGabarit::avec(std::string champ, Json valeur) const {
  if (!valeurs_.contains(champ)) throw std::logic_error("champ non déclaré : " + champ);
  Json v = valeurs_;
  v[champ] = std::move(valeur);
  return ContenuDeGabarit(std::move(v), theme_donne_);
}

// The empty or numeric defaults are needed by scene_de_la_serie, which reads each key without
// testing for it. Two values at least are required, the minimum for a line.
const Modele& modele_de_la_serie() {
  static const Modele m = modele("SerieDeDonnees")
                              .champ("values", kernel::liste(kernel::nombre()).min(2).max(400))
                              .champ("start_label", kernel::texte().max(24).optionnel(""))
                              .champ("end_label", kernel::texte().max(24).optionnel(""))
                              .champ("label", kernel::texte().max(60).optionnel("").description(
                                                  "Ce que la série mesure, en mots."))
                              .champ("decimals", kernel::entier().min(0).max(2).optionnel(2));
  return m;
}

namespace {

// Fills in the format when it is absent or null: portrait for the "social" destination, landscape
// for any other or none. A format that was given is left alone, even if it does not suit the
// destination.
Json format_du_contenu(Json v) {
  if (auto f = v.find("format"); f == v.end() || f->is_null())
    v["format"] = v.value("destination", Json()) == "social" ? "portrait" : "landscape";
  return v;
}

// Declares the content's fields and limits. The title alone is mandatory; what a particular
// template needs beyond it is checked by that template, which reports it as ChampManquant. The
// local using of kernel::texte hides the layer helper of the same name defined above.
Modele contenu() {
  using kernel::booleen;
  using kernel::entier;
  using kernel::enumere;
  using kernel::liste;
  using kernel::objet;
  using kernel::texte;
  const std::vector<std::string>& motifs_ou_rien = MOTIFS_OU_RIEN();
  const auto optionnel_texte = [](std::size_t max, const char* description) {
    return texte().max(static_cast<std::int64_t>(max)).optionnel().description(description);
  };
  return modele("ContenuDeGabarit")
      .champ("title", texte().min(1).max(120).description("Titre principal (le sujet, le nom)."))
      .champ("subtitle", optionnel_texte(140, "Accroche ou sous-titre."))
      .champ("points", liste(texte().max(90)).max(8).optionnel(Json::array()).description(
                           "Atouts, étapes, ou légendes des photos (dans l'ordre)."))
      .champ("motifs", liste(enumere(motifs_ou_rien)).max(8).optionnel(Json::array()).description(
                           "motion : le motif de chaque point, dans l'ordre (none : aucun)."))
      .champ("quote", optionnel_texte(200, "motion : une citation donnée, posée telle quelle, mot à mot."))
      .champ("count_from", entier().min(1).max(60).optionnel().description(
                               "motion : d'où part le compte à rebours (sinon 10)."))
      .champ("intro", booleen().optionnel(false).description("motion : une intro du logo, seule, en quelques secondes."))
      .champ("screens", liste(texte()).max(8).optionnel(Json::array()).description(
                            "motion : les images qui sont des captures d'écran."))
      .champ("series", objet(modele_de_la_serie()).optionnel().description(
                           "motion : une série lue dans un fichier de données, tracée en courbe."))
      .champ("stops", liste(texte().max(24)).max(4).optionnel(Json::array()).description(
                          "motion : les lieux d'un trajet, nommés par la demande."))
      .champ("figures", liste(objet(modele_du_chiffre())).max(6).optionnel(Json::array()).description("Chiffres clés."))
      .champ("images", liste(texte()).max(8).optionnel(Json::array()).description("Chemins absolus de photos."))
      .champ("before", texte().optionnel().description("Photo « avant » (chemin absolu)."))
      .champ("after", texte().optionnel().description("Photo « après » (chemin absolu)."))
      .champ("closing", optionnel_texte(140, "Mot de la fin : slogan."))
      .champ("phone", optionnel_texte(50, "Téléphone ou site de l'utilisateur, pour la fin."))
      .champ("call_to_action", optionnel_texte(30, "Appel de fin : « Devis gratuit » (si l'utilisateur l'offre)."))
      .champ("logo", texte().optionnel().description("Logo (chemin absolu), en coin puis en signature de fin."))
      .champ("company", optionnel_texte(60, "Nom de l'entreprise : la signature des scènes et de la fin."))
      .champ("place", optionnel_texte(60, "Ville ou lieu (« Nantes »)."))
      .champ("since", entier().min(1800).max(2100).optionnel().description(
                          "Année de création (« depuis 1998 »), si elle est donnée."))
      .champ("style", type_style().optionnel().description(STYLES))
      .champ("title_font", type_police().optionnel().description("La police des titres ; absente : celle du style."))
      .champ("title_look", type_style_de_titre().optionnel().description(
                               "Le traitement des titres ; absent : celui du style."))
      .champ("backdrop", type_decor().optionnel().description("Le décor du fond ; absent : celui du style."))
      .champ("brand_color", type_couleur().optionnel().description(
                                "La couleur de l'entreprise (son profil), si elle est connue."))
      .champ("destination", enumere(LIEUX_DE_DIFFUSION()).optionnel().description(DESTINATION))
      .champ("format", enumere({"landscape", "portrait", "square"})
                           .optionnel()
                           .description("Absent : selon la destination (social : portrait)."))
      .champ("language", enumere(LANGUES()).optionnel("fr").description(
                             "Langue des textes à l'écran : celle de l'utilisateur."))
      .champ("theme", objet(modele_du_theme()).optionnel(Json::object()).description(
                          "Couleurs propres ; absent : la charte (style)."))
      .champ("music", texte().optionnel())
      .avant([](Json v) { return normaliser_contenu(v).contenu; })
      .avant(format_du_contenu);
}

}  // namespace

// The drawable motifs plus "none", which lets the motifs list skip a point while keeping later
// motifs aligned with theirs.
const std::vector<std::string>& MOTIFS_OU_RIEN() {
  static const std::vector<std::string> noms = [] {
    std::vector<std::string> v = NOMS_DE_MOTIFS();
    v.emplace_back("none");
    return v;
  }();
  return noms;
}

const Modele& modele_du_contenu() {
  static const Modele m = contenu();
  return m;
}

// Validates raw values into a content record. On failure the model is run again through erreurs to
// build the report returned in the error.
commun::Resultat<ContenuDeGabarit> lire_contenu(const Json& valeurs) {
  auto lu = modele_du_contenu().lire(valeurs);
  if (!lu.ok())
    return commun::Erreur::de("contenu_invalide", kernel::rapport(modele_du_contenu().erreurs(valeurs), "contenu"));
  // The model gives an absent theme an empty object, so the validated record cannot tell whether
  // one was given. The flag is therefore taken from the input, after the same normalisation that
  // the model applies.
  bool theme_donne = false;
  if (valeurs.is_object()) {
    const Json repare = normaliser_contenu(valeurs).contenu;
    theme_donne = repare.is_object() && repare.contains("theme");
  }
  return ContenuDeGabarit(std::move(*lu).json(), theme_donne);
}

// ---- Operations ----

const std::vector<std::string>& GABARITS() {
  // Derived from table(), so the public names cannot drift from the builders that exist.
  static const std::vector<std::string> noms = [] {
    std::vector<std::string> v;
    for (const auto& [nom, constructeur] : table()) v.push_back(nom);
    return v;
  }();
  return noms;
}

// Combines three sources, weakest first: the charter of the style, the theme given with the
// content, then the individual fields such as title_font and brand_color.
Theme theme_du_contenu(const ContenuDeGabarit& c) {
  const Charte* charte = charte_du_style(c.texte_optionnel("style").value_or(std::string(STYLE_PAR_DEFAUT)));
  const Theme de_la_charte = charte->theme();
  Theme t = de_la_charte;
  // A given theme replaces the charter's, then the optional values it leaves unset are taken back
  // from the charter. Testing the flag matters: the default empty theme would otherwise displace
  // the charter's colours.
  if (c.theme_donne()) {
    t = theme_lu(c["theme"]);
    if (!t.primary) t.primary = de_la_charte.primary;
    if (!t.ink) t.ink = de_la_charte.ink;
    if (!t.title_font) t.title_font = de_la_charte.title_font;
    if (!t.number_font) t.number_font = de_la_charte.number_font;
    if (!t.title_style) t.title_style = de_la_charte.title_style;
    if (!t.decor) t.decor = de_la_charte.decor;
  }
  // Applied last so that these fields win over both the charter and a given theme; a brand_color
  // replaces the theme's own primary.
  if (auto v = c.texte_optionnel("title_font")) t.title_font = v;
  if (auto v = c.texte_optionnel("title_look")) t.title_style = v;
  if (auto v = c.texte_optionnel("backdrop")) t.decor = v;
  if (auto v = c.texte_optionnel("brand_color")) t.primary = v;
  return t;
}

// Looks up a word shown on screen, falling back to the default language when the code is not
// recognised. The key is completed with a prefix: "avant" becomes "livrables.video_avant".
std::string mot_du_code(std::string_view langue, std::string_view cle) {
  const auto l = langues::langue_de(langue).value_or(langues::LANGUE_PAR_DEFAUT);
  return langues::texte(l, "livrables.video_" + std::string(cle));
}

std::string anciennete(std::string_view langue, std::int64_t annee) {
  std::string ligne = mot_du_code(langue, "depuis");
  const std::string marque = "{annee}";
  // Puts the year in place of the first "{annee}" marker, wherever the language's phrase has it. A
  // phrase without the marker is returned as it is.
  if (auto p = ligne.find(marque); p != std::string::npos) ligne.replace(p, marque.size(), std::to_string(annee));
  return ligne;
}

// Chooses how a figure is drawn by testing from the most specific case to the most general; the
// order decides whenever several cases fit. The icon is returned along with the visual in every
// case.
std::pair<std::string, std::string> visuel_par_defaut(const Json& chiffre) {
  // An icon that is absent, null or not a string becomes "star", which also rules out the people
  // visual below.
  const std::string icone = chiffre.value("icon", Json()).is_string() ? chiffre["icon"].get<std::string>() : "star";
  const std::string unite = plier_la_casse(sans_blancs_autour(chiffre.value("unit", std::string())));
  const double valeur = chiffre.at("value").get<double>();
  const bool entiere = std::floor(valeur) == valeur;
  // A ring can show only a share from 0 to 100: 85 % gets a ring, while 120 % matches nothing
  // further, its unit not being empty, and ends as an icon.
  if (unite == "%" && valeur >= 0 && valeur <= 100) return {"ring", icone};
  for (std::string_view u : UNITES_DE_SURFACE)
    if (unite == plier_la_casse(u)) return {"area", icone};
  // Must come before the grid test, which would accept the same values. With the person icon and
  // no unit, 12 gives people and 60 gives a grid; 2.5 or 0 gives a plain icon.
  if (unite.empty() && entiere && valeur >= 1 && icone == "person" && valeur <= 40) return {"people", icone};
  if (unite.empty() && entiere && valeur >= 1 && valeur <= 100) return {"grid", icone};
  return {"icon", icone};
}

// Tells whether a photo's orientation opposes the frame. A square frame opposes nothing, and a
// photo of unknown size counts as fitting, so builders then use the full background.
bool orientation_contraire(const Photos& photos, const std::string& chemin, std::string_view format) {
  if (format == "square") return false;
  const auto taille = photos.taille_affichee(chemin);
  if (!taille) return false;
  // A square photo is not wider than tall and so counts as portrait: 1000 x 1000 opposes a
  // landscape frame and fits a portrait one.
  const bool paysage = taille->first > taille->second;
  return paysage != (format == "landscape");
}

// Runs the named template from content to checked composition. An unknown name, a missing field
// and an invalid scene or composition come back as an EchecDuGabarit with its own code; other
// exceptions pass through to the caller.
commun::Resultat<Composition, EchecDuGabarit> depuis_gabarit(std::string_view nom, const ContenuDeGabarit& c,
                                                             const Photos& photos) {
  const auto& t = table();
  const auto it = std::find_if(t.begin(), t.end(), [&](const auto& e) { return e.first == nom; });
  if (it == t.end()) {
    std::string connus;
    for (const auto& n : GABARITS()) connus += (connus.empty() ? "" : ", ") + n;
    return EchecDuGabarit{"gabarit_inconnu", "gabarit inconnu : " + std::string(nom) + " (connus : " + connus + ").", {}};
  }
  const Theme theme = theme_du_contenu(c);
  std::vector<Scene> scenes;
  try {
    scenes = it->second(Contexte{c, theme, photos});
  } catch (const ChampManquant& m) {
    return EchecDuGabarit{"champ_manquant", m.what(), m.champs()};
  } catch (const Invalide& i) {
    return EchecDuGabarit{"composition_invalide", i.message, {}};
  }
  // The last scene ends on a cut whatever transition its builder chose. back() requires at least
  // one scene, so every builder must return a non-empty list or throw.
  scenes.back() = scenes.back().avec("transition", "cut");
  Json valeurs = {{"title", c["title"]},         {"destination", c["destination"]}, {"format", c["format"]},
                  {"language", c["language"]},   {"music", c["music"]},             {"theme", Json::parse(json_du_theme(theme).dump())},
                  {"scenes", Json::array()}};
  for (const Scene& s : scenes) valeurs["scenes"].push_back(s.json());
  // The scenes were checked one by one; this reading checks them together with the theme, format
  // and other settings, and can still refuse the whole.
  auto lue = lire_composition(valeurs);
  if (!lue.ok()) return EchecDuGabarit{"composition_invalide", lue.erreur().message, {}};
  return std::move(lue).valeur();
}

// Notes exist for photo_story alone. The captions are matched again with the same arguments as in
// g_photos, so the two calls must stay identical for the notes to describe the video actually
// built.
std::vector<std::string> notes_du_gabarit(std::string_view nom, const ContenuDeGabarit& c) {
  if (nom != "photo_story" || c["images"].empty()) return {};
  return legendes_des_photos(c.textes("points"), photos_de_l_histoire(c), static_cast<std::int64_t>(LEGENDE_LONGUE)).notes;
}

// Gives the summary card on its own, outside any template. It uses the content's figures only,
// without searching the points, and turns a refused scene into the same error code as
// depuis_gabarit.
commun::Resultat<Scene, EchecDuGabarit> recapitulatif(const ContenuDeGabarit& contenu) {
  try {
    return scene_des_chiffres(contenu, contenu["figures"]);
  } catch (const Invalide& i) {
    return EchecDuGabarit{"composition_invalide", i.message, {}};
  }
}

}  // namespace orvalin::video::application
