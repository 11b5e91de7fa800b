#include "video/domain/visuel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "video/domain/couleur.hpp"

namespace orvalin::video::domain::visuels_du_navigateur {

namespace {

template <std::size_t N>
kernel::Type parmi(const std::array<std::string_view, N>& valeurs) {
  return kernel::enumere(std::vector<std::string>(valeurs.begin(), valeurs.end()));
}

std::vector<std::string> noms_des_formats() {
  std::vector<std::string> noms;
  for (const auto& f : FORMATS) noms.emplace_back(f.nom);
  return noms;
}

struct Lue {
  double r = 0, g = 0, b = 0, opacite = 1;
};

int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB…" as three pairs, opaque; any other text as its first numbers.
Lue lire_couleur(std::string_view s) {
  Lue c;
  if (s.size() >= 7 && s[0] == '#' &&
      std::all_of(s.begin() + 1, s.begin() + 7, [](char x) { return hexa(x) >= 0; })) {
    c.r = hexa(s[1]) * 16 + hexa(s[2]);
    c.g = hexa(s[3]) * 16 + hexa(s[4]);
    c.b = hexa(s[5]) * 16 + hexa(s[6]);
    return c;
  }
  std::vector<double> nombres;
  for (std::size_t i = 0; i < s.size() && nombres.size() < 4;) {
    const auto dans = [&](std::size_t j) { return j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.'); };
    if (!dans(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (dans(j)) ++j;
    double v = 0;
    std::from_chars(s.data() + i, s.data() + j, v);  // a lone "." reads as 0
    nombres.push_back(v);
    i = j;
  }
  nombres.resize(std::max<std::size_t>(nombres.size(), 3), 0.0);
  c.r = std::clamp(nombres[0], 0.0, 255.0);
  c.g = std::clamp(nombres[1], 0.0, 255.0);
  c.b = std::clamp(nombres[2], 0.0, 255.0);
  if (nombres.size() > 3) c.opacite = std::clamp(nombres[3], 0.0, 1.0);
  return c;
}

double lineaire(double canal) {
  const double c = canal / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The 0.03928 threshold of the CSS-era WCAG text, not the video's 0.04045.
double luminance_css(double r, double g, double b) {
  return 0.2126 * lineaire(r) + 0.7152 * lineaire(g) + 0.0722 * lineaire(b);
}

}  // namespace

const Format* format_du_visuel(std::string_view nom) {
  for (const auto& f : FORMATS)
    if (f.nom == nom) return &f.format;
  return nullptr;
}

const std::string& tailles_px() {
  static const std::string texte = [] {
    std::string t;
    for (const auto& f : FORMATS) {
      const auto [l, h] = f.format.px();
      if (!t.empty()) t += ", ";
      t += fmt::format("{} {} × {}", f.nom, std::lround(l), std::lround(h));
    }
    return t;
  }();
  return texte;
}

const std::string& styles_decrits() {
  static const std::string texte = [] {
    std::string t;
    for (const auto& c : CHARTES) {
      if (!t.empty()) t += "; ";
      t += fmt::format("{}: {}", c.style, c.description);
    }
    return t;
  }();
  return texte;
}

std::optional<std::string_view> famille_css(std::string_view police) {
  for (const auto& f : FAMILLES)
    if (f.police == police) return f.css;
  return std::nullopt;
}

const kernel::Modele& ArgsVisuel() {
  using kernel::texte;
  static const kernel::Modele m = [] {
    const std::string html =
        "Online models only: your own HTML fragment with its <style>, placed in a box of exactly the format's size "
        "in CSS pixels (" +
        tailles_px() +
        "). Make one root element with width: 100%, height: 100% and position: relative; do not style html, body "
        "or the box. Fonts of the computer only (Segoe UI, Georgia, Bahnschrift, Cambria…), no web address. Leave "
        "layout empty when you use it.";
    return kernel::modele("ArgsVisuel")
        .champ("format", kernel::enumere(noms_des_formats())
                             .description("Canvas: poster_a4, poster_a3, flyer_a5, business_card (print: PDF + 300 "
                                          "dpi PNG); square, portrait, story (social media), landscape (screen, "
                                          "banner) — PNG."))
        .champ("name", texte().optionnel("").description("Short file name, e.g. 'Concert chorale'."))
        .champ("html", texte().optionnel().description(html))
        .champ("layout", parmi(GABARITS).optionnel().description(std::string("A ready layout, filled by the fields "
                                                                             "below. ") +
                                                                 std::string(GABARITS_DECRITS)))
        .champ("style", type_style().optionnel().description("Complete style for the layout, by subject: " +
                                                             styles_decrits()))
        .champ("brand_color", type_couleur().optionnel().description(
                                  "The brand colour given by the user, their files or profile; never guessed."))
        .champ("brand_accent", type_couleur().optionnel().description(
                                   "A second brand colour (accents), if the user gave two; never guessed."))
        .champ("headline",
               texte().optionnel("").description("Level 1: the hook (event, offer, name), 2 to 7 words."))
        .champ("subheadline",
               texte().optionnel("").description("A short kicker or role above or under the headline."))
        .champ("info", kernel::liste(texte())
                           .max(LIGNES_MAX)
                           .optionnel(commun::Json::array())
                           .description("Level 2: when, where, what; one short line each."))
        .champ("body", texte().max(CORPS_MAX).optionnel("").description("One or two short sentences, if needed."))
        .champ("call_to_action",
               texte().optionnel("").description("One action or offer: 'Entrée libre', 'Réservez'."))
        .champ("contact", kernel::liste(texte())
                              .max(LIGNES_MAX)
                              .optionnel(commun::Json::array())
                              .description("Level 3: phone, e-mail, site, address — only as given."))
        .champ("fine_print", texte().optionnel("").description("Small print: organiser, partners."))
        .champ("print_marks", kernel::booleen().optionnel(false).description(
                                  "Print formats, only when the user asks for a file for the printer: the PDF gets "
                                  "a 3 mm bleed and crop marks."))
        .champ("image", texte().optionnel().description("Absolute path of a photo or picture (.png, .jpg)."))
        .champ("logo", texte().optionnel().description("Absolute path of the logo file, if the user has one."));
  }();
  return m;
}

double contraste(std::string_view texte, std::string_view fond) {
  const Lue t = lire_couleur(texte);
  const Lue f = lire_couleur(fond);
  const auto pose = [&](double a, double b) { return a * t.opacite + b * (1 - t.opacite); };
  const double lt = luminance_css(pose(t.r, f.r), pose(t.g, f.g), pose(t.b, f.b));
  const double lf = luminance_css(f.r, f.g, f.b);
  return contraste_des_luminances(lt, lf);
}

Theme theme_du_visuel(const kernel::Arguments& args) {
  const auto style = args.texte_optionnel("style");
  const Charte* charte = charte_du_style(style.value_or(std::string(STYLE_PAR_DEFAUT)));
  if (charte == nullptr) charte = charte_du_style(STYLE_PAR_DEFAUT);
  Theme t = charte->theme();
  if (const auto marque = args.texte_optionnel("brand_color")) {
    t.primary = *marque;
    if (contraste(*marque, t.background) >= 3) t.accent = *marque;
  }
  if (const auto accent = args.texte_optionnel("brand_accent")) t.accent = *accent;
  if (contraste(t.accent, t.background) < 3) t.accent = t.text;
  return t;
}

std::string fond_du_bouton(const Theme& theme) {
  for (const std::string& c : {theme.primary.value_or(theme.accent), theme.accent, theme.surface})
    if (contraste(c, theme.background) >= 3) return c;
  return theme.surface;
}

std::string couleur_lisible(std::string_view fond, const std::vector<std::string>& candidats) {
  std::vector<std::string> tous = candidats;
  tous.emplace_back("#111111");
  tous.emplace_back("#FFFFFF");
  const std::size_t du_style = candidats.size();
  // Best of the indexes [debut, fin) that pass `garde`: highest ratio, the first on a tie.
  const auto meilleure = [&](std::size_t debut, std::size_t fin, bool lisible) -> std::optional<std::size_t> {
    std::optional<std::size_t> choix;
    double rapport = 0;
    for (std::size_t i = debut; i < fin; ++i) {
      const double r = contraste(tous[i], fond);
      if (lisible && r < 4.5) continue;
      if (!choix || r > rapport) choix = i, rapport = r;
    }
    return choix;
  };
  if (auto i = meilleure(0, du_style, true)) return tous[*i];
  if (auto i = meilleure(du_style, tous.size(), true)) return tous[*i];
  if (auto i = meilleure(0, du_style, false)) return tous[*i];
  return tous[*meilleure(du_style, tous.size(), false)];
}

std::string lisible_sur_le_fort(const Theme& theme) {
  return couleur_lisible(fond_du_bouton(theme), {theme.ink.value_or(theme.background), theme.surface});
}

}  // namespace orvalin::video::domain::visuels_du_navigateur
