#include "video/application/page_du_visuel.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "commun/commun.hpp"
#include "tools/tools.hpp"
#include "video/domain/faces.hpp"

namespace orvalin::video::application::visuels_du_navigateur {

namespace fs = std::filesystem;
using domain::Theme;
using domain::visuels_du_navigateur::famille_css;
using domain::visuels_du_navigateur::fond_du_bouton;
using domain::visuels_du_navigateur::lisible_sur_le_fort;

namespace {

constexpr std::string_view FAMILLE_DE_SECOURS = "'Segoe UI'";
constexpr std::string_view INSECABLE = "\u00A0";

std::string px(double v) { return fmt::format("{:.3f}px", v); }
std::string nombre(double v) { return fmt::format("{}", v); }

std::string sans_blancs_autour(std::string_view texte) {
  static const commun::Motif bords(R"(^\s+|\s+$)");
  return bords.remplacer(texte, [](const commun::Correspondance&) { return std::string(); });
}

// The file address of a path as it resolves, safe inside url('…'): the
// quote and the brackets that would end the CSS value are escaped too.
std::string adresse(const std::string& chemin) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(chemin)), ec);
  if (ec) p = fs::absolute(fs::path(chemin));
  std::string a;
  for (char c : tools::adresse_de_fichier(p)) {
    if (c == '\'') a += "%27";
    else if (c == '(') a += "%28";
    else if (c == ')') a += "%29";
    else a += c;
  }
  return a;
}

std::string element(std::string_view balise, std::string_view classe, const std::string& contenu) {
  if (contenu.empty()) return {};
  return fmt::format("<{0} class=\"{1}\">{2}</{0}>", balise, classe, contenu);
}

std::string bloc(std::string_view classe, std::string_view contenu) {
  if (classe.empty()) return fmt::format("<div>{}</div>", contenu);
  return fmt::format("<div class=\"{}\">{}</div>", classe, contenu);
}

// The parts every layout is made of, each already written as HTML ("" when
// its text is blank).
struct Parties {
  std::string titre, kicker, corps, cta, fine, logo, image;
  std::vector<std::string> infos, contacts;

  explicit Parties(const kernel::Arguments& args) {
    titre = fmt::format("<h1 class=\"headline\" data-fit><span>{}</span></h1>", texte_html(args.texte("headline")));
    kicker = element("p", "kicker", texte_html(args.texte("subheadline")));
    for (const std::string& l : args.textes("info"))
      if (auto h = ligne_html(l); !h.empty()) infos.push_back(std::move(h));
    corps = element("p", "body", texte_html(args.texte("body")));
    cta = element("p", "cta", texte_html(args.texte("call_to_action")));
    for (const std::string& l : args.textes("contact"))
      if (auto h = ligne_html(l); !h.empty()) contacts.push_back(element("p", "contact", h));
    fine = element("p", "fine", texte_html(args.texte("fine_print")));
    if (auto l = args.texte_optionnel("logo"); l && !sans_blancs_autour(*l).empty())
      logo = fmt::format("<img class=\"logo\" src=\"{}\" alt=\"\">",
                         tools::echapper_html(adresse(sans_blancs_autour(*l))));
    if (auto i = args.texte_optionnel("image"); i && !sans_blancs_autour(*i).empty())
      image = fmt::format(" style=\"{}\"",
                          tools::echapper_html("background-image: url('" + adresse(sans_blancs_autour(*i)) + "')"));
  }

  std::string lignes(std::size_t depuis = 0) const {
    std::string s;
    for (std::size_t i = depuis; i < infos.size(); ++i) s += element("p", "info", infos[i]);
    return s;
  }
  std::string coordonnees() const {
    std::string s;
    for (const auto& c : contacts) s += c;
    return s;
  }
  std::string pied() const { return bloc("foot", bloc("", cta + coordonnees() + fine) + logo); }
  std::string photo(std::string_view classe) const { return fmt::format("<div class=\"{}\"{}></div>", classe, image); }
};

std::string decor(const Theme& t) {
  const std::string d = t.decor.value_or("plain");
  const std::string& a = t.accent;
  if (d == "radial") return fmt::format("radial-gradient(circle at 75% 20%, {}33 0, transparent 55%)", a);
  if (d == "stars") return fmt::format("radial-gradient({}88 1px, transparent 1.5px) 0 0 / 4cqmin 4cqmin", a);
  if (d == "grid")
    return fmt::format(
        "linear-gradient({0}1f 1px, transparent 1px) 0 0 / 6cqmin 6cqmin, linear-gradient(90deg, {0}1f 1px, "
        "transparent 1px) 0 0 / 6cqmin 6cqmin",
        a);
  if (d == "waves") return fmt::format("radial-gradient(120% 60% at 50% 115%, {}40 0, transparent 60%)", a);
  if (d == "dots") return fmt::format("radial-gradient({}40 18%, transparent 20%) 0 0 / 5cqmin 5cqmin", a);
  return "none";
}

std::string traitement(const Theme& t) {
  const std::string s = t.title_style.value_or("plain");
  const std::string& a = t.accent;
  if (s == "underline") return fmt::format(" text-decoration: underline {} .08em; text-underline-offset: .14em;", a);
  if (s == "stroke") return fmt::format(" background: linear-gradient(transparent 70%, {0}cc 70%, {0}cc 100%);", a);
  if (s == "box") return fmt::format(" border: .06em solid {}; padding: 0 .2em;", a);
  if (s == "highlight") return fmt::format(" background: linear-gradient(transparent 62%, {}99 62%);", a);
  return {};
}

// The names a face goes by for its weight, tried in turn: fontconfig's full
// name ("URW Gothic Book") and the PostScript name ("URWGothic-Book"), the
// browser matching either, and one file of a family sometimes only the latter.
std::string sources(std::string_view famille, int poids) {
  std::vector<std::string_view> styles;
  switch (poids) {
    case 300: styles = {"Light"}; break;
    case 400: styles = {"", "Regular", "Book", "Roman"}; break;
    case 600: styles = {"Demi", "SemiBold"}; break;
    case 700: styles = {"Bold"}; break;
    case 800: styles = {"Extrabold", "ExtraBold"}; break;
    default: styles = {""}; break;
  }
  std::string serre;
  for (char c : famille)
    if (c != ' ') serre += c;
  std::string s;
  const auto ajouter = [&s](std::string_view nom) { s += fmt::format("{}local('{}')", s.empty() ? "" : ", ", nom); };
  for (std::string_view style : styles) {
    if (style.empty()) {
      ajouter(famille);
      continue;
    }
    ajouter(fmt::format("{} {}", famille, style));
    ajouter(fmt::format("{}-{}", serre, style));
  }
  return s;
}

}  // namespace

std::string texte_html(std::string_view texte) { return tools::echapper_html(sans_blancs_autour(texte)); }

std::string ligne_html(std::string_view texte) {
  static const commun::Motif blancs(R"((?<=\d)\s+(?=\S)|(?<![\p{L}\p{N}])(h)\s+(?=\d))");
  const std::string nu = sans_blancs_autour(texte);
  return tools::echapper_html(blancs.remplacer(nu, [](const commun::Correspondance& c) {
    return c.groupes[0] ? "h" + std::string(INSECABLE) : std::string(INSECABLE);
  }));
}

std::string corps_du_gabarit(const kernel::Arguments& args) {
  const Parties p(args);
  const std::string gabarit = args.texte_optionnel("layout").value_or("bold_title");
  const std::string infos = p.lignes();
  if (gabarit == "typographic")
    return bloc("page center", bloc("grow", "") + p.kicker + p.titre + bloc("rule", "") + infos + p.corps +
                                   bloc("grow", "") + p.pied());
  if (gabarit == "info_card")
    return bloc("page", p.kicker + p.titre + bloc("mid", bloc("card", infos + p.corps + p.cta)) +
                            bloc("foot", bloc("", p.coordonnees() + p.fine) + p.logo));
  if (gabarit == "big_date") {
    const std::string date =
        p.infos.empty() ? std::string() : fmt::format("<p class=\"date\" data-fit><span>{}</span></p>", p.infos[0]);
    return bloc("page", p.kicker + bloc("mid", date + p.titre + p.lignes(1) + p.corps) + p.pied());
  }
  if (gabarit == "split")
    return bloc("page flush split", bloc("bloc-fort", p.kicker + p.titre) + bloc("text", infos + p.corps + p.pied()));
  if (gabarit == "image_top")
    return bloc("page flush", p.photo("photo") + bloc("text", p.kicker + p.titre + infos + p.corps + p.pied()));
  if (gabarit == "image_full")
    return p.photo("photo full") + bloc("veil", "") +
           bloc("page bottom", p.kicker + p.titre + infos + p.corps + p.pied());
  if (gabarit == "business_card")
    return bloc("page card-v", bloc("", p.titre + p.kicker + bloc("rule", "") + p.coordonnees()) + p.logo);
  return bloc("page", p.kicker + p.titre + bloc("mid", infos + p.corps) + p.pied());
}

std::string css_gabarit(const Theme& t, const Format& format) {
  const std::string_view famille = famille_css(t.font).value_or(FAMILLE_DE_SECOURS);
  std::string_view titres = famille;
  if (auto f = t.title_font ? famille_css(*t.title_font) : std::nullopt) titres = *f;
  const std::string& encre = t.ink.value_or(t.background);
  const std::string marge = format.impression && format.largeur > 1.4 * format.hauteur ? "7cqmin" : "6.5cqmin";
  const std::string fort = fond_du_bouton(t);
  const std::string sur_le_fort = lisible_sur_le_fort(t);
  const std::string& a = t.accent;
  const auto [largeur, hauteur] = format.px();
  const std::string filets =
      t.title_style == "rule"
          ? fmt::format(" border-top: .04em solid {0}; border-bottom: .04em solid {0}; padding: .12em 0;", a)
          : std::string();

  const std::vector<std::pair<std::string_view, std::string>> regles{
      {"#orvalin-visuel", fmt::format("--k: 1; background: {}, {}; color: {}; font-family: {};", decor(t),
                                      t.background, t.text, famille)},
      {".page", fmt::format("position: absolute; inset: 0; padding: {}; display: flex; flex-direction: column; "
                            "gap: 2.2cqmin; overflow: hidden;",
                            marge)},
      {".page.center", "align-items: center; text-align: center;"},
      {".page.bottom", "justify-content: flex-end;"},
      {".page.flush", "padding: 0; gap: 0;"},
      {".grow", "flex: 1;"},
      {".headline", fmt::format("font-family: {}; font-weight: 700; font-size: 17cqmin; line-height: 1.06; "
                                "margin: 0; overflow-wrap: normal; text-wrap: balance; hyphens: manual; "
                                "max-width: 100%; flex: none;{}",
                                titres, filets)},
      {".headline span", "-webkit-box-decoration-break: clone; box-decoration-break: clone;" + traitement(t)},
      {".center .headline", "font-size: 19cqmin;"},
      {".flush .headline, .bottom .headline", "font-size: 13cqmin;"},
      {".kicker", fmt::format("font-size: calc(3.6cqmin * var(--k)); letter-spacing: .14em; text-transform: "
                              "uppercase; color: {}; margin: 0; font-weight: 600;",
                              a)},
      {".mid", "flex: 1; display: flex; flex-direction: column; justify-content: safe center; gap: 1.6cqmin; "
               "min-height: 0;"},
      {".info", "font-size: calc(5cqmin * var(--k)); margin: 0; line-height: 1.2;"},
      {".body", "font-size: calc(3.6cqmin * var(--k)); margin: 0; line-height: 1.35; max-width: 60ch; opacity: .92;"},
      {".cta", fmt::format("display: inline-block; background: {}; color: {}; font-weight: 700; font-size: "
                           "calc(4.4cqmin * var(--k)); padding: 1.2cqmin 3cqmin; margin: 0 0 1.6cqmin;",
                           fort, sur_le_fort)},
      {".contact", "font-size: calc(3.4cqmin * var(--k)); margin: 0; line-height: 1.35;"},
      {".fine", "font-size: calc(2.4cqmin * var(--k)); margin: 1.2cqmin 0 0; opacity: .75;"},
      {".foot", "display: flex; justify-content: space-between; align-items: flex-end; gap: 3cqmin;"},
      {".center .foot", "width: 100%; justify-content: center; text-align: center;"},
      {".logo", "max-height: 12cqmin; max-width: 26cqmin; object-fit: contain;"},
      {".rule", fmt::format("width: 16cqmin; height: .8cqmin; background: {}; flex: none;", a)},
      {".card", fmt::format("background: {}; color: {}; padding: 4.5cqmin; display: flex; flex-direction: column; "
                            "gap: 1.6cqmin;",
                            t.surface, encre)},
      {".card .cta", "align-self: flex-start;"},
      {".photo", "flex: 0 0 48%; background-size: cover; background-position: center;"},
      {".photo.full", "position: absolute; inset: 0;"},
      {".veil", fmt::format("position: absolute; inset: 0; background: linear-gradient(transparent 30%, {}e6 68%);",
                            t.background)},
      {".text", "flex: 1; padding: 5cqmin 6.5cqmin; display: flex; flex-direction: column; gap: 1.8cqmin; "
                "min-height: 0;"},
      {".bottom .headline", "color: #fff;"},
      {".date", fmt::format("font-family: {}; font-weight: 800; font-size: 15cqmin; line-height: 1.08; margin: 0 0 "
                            ".22em; color: {}; overflow-wrap: normal; text-wrap: balance; max-width: 100%; flex: none;",
                            titres, a)},
      {".mid > .headline", "font-size: 9cqmin;"},
      {".split", fmt::format("flex-direction: {};", largeur > 1.3 * hauteur ? "row" : "column")},
      {".bloc-fort", fmt::format("flex: 0 0 46%; background: {}; color: {}; padding: {}; display: flex; "
                                 "flex-direction: column; justify-content: flex-end; gap: 2cqmin; min-height: 0; "
                                 "min-width: 0;",
                                 fort, sur_le_fort, marge)},
      {".bloc-fort .kicker", "color: inherit; opacity: .85;"},
      {".split .headline", "font-size: 12cqmin;"},
      {".split .text", "justify-content: center;"},
      {".card-v", "flex-direction: row; justify-content: space-between; align-items: center;"},
      {".card-v .headline", "font-size: 11cqmin;"},
      {".card-v .kicker", "font-size: calc(5cqmin * var(--k)); margin-top: 1.5cqmin;"},
      {".card-v .rule", "margin: 3cqmin 0;"},
      {".card-v .contact", "font-size: calc(5.2cqmin * var(--k));"},
      {".card-v .logo", "max-height: 30cqmin; max-width: 30cqmin;"},
  };
  std::string css;
  for (const auto& [selecteur, declarations] : regles) css += fmt::format("{} {{ {} }}\n", selecteur, declarations);
  return css;
}

const std::string& faces_des_familles() {
  static const std::string css = [] {
    std::string s;
    for (const auto& f : domain::visuels_du_navigateur::FAMILLES) {
      const domain::FaceLibre& face = domain::face_libre(f.police);
      if (face.poids_normal == face.poids_gras) {
        // One face for every weight: the browser draws it as it is, never emboldened.
        s += fmt::format("@font-face {{ font-family: {}; src: {}; font-weight: 100 900; }}\n", f.css,
                         sources(face.famille, face.poids_normal));
        continue;
      }
      s += fmt::format("@font-face {{ font-family: {}; src: {}; font-weight: 400; }}\n", f.css,
                       sources(face.famille, face.poids_normal));
      s += fmt::format("@font-face {{ font-family: {}; src: {}; font-weight: 700; }}\n", f.css,
                       sources(face.famille, face.poids_gras));
    }
    return s;
  }();
  return css;
}

std::string planche(const Format& format, std::string_view canevas) {
  const auto [w, h] = format.px();
  const double p = FOND_PERDU_PX, m = MARGE_DES_TRAITS_PX, t = domain::visuels_du_navigateur::TRAIT_PX;
  const double largeur = w + 2 * (m + p), hauteur = h + 2 * (m + p);
  const auto place = [](std::string_view quoi, double x, double y, double l, double ht, std::string_view plus = {}) {
    return fmt::format("<div {}style=\"position: absolute; left: {}; top: {}; width: {}; height: {};{}\">", quoi,
                       px(x), px(y), px(l), px(ht), plus);
  };
  std::string s = fmt::format("<div id=\"orvalin-planche\" style=\"position: relative; width: {}; height: {};\">",
                              px(largeur), px(hauteur));
  s += place("id=\"orvalin-perdu\" ", m, m, w + 2 * p, h + 2 * p, " overflow: hidden;");
  s += fmt::format("<div style=\"position: absolute; left: {}; top: {};\">", px(p), px(p));
  s += std::string(canevas) + "</div></div>";
  const std::string trait = "class=\"orvalin-trait\" ";
  for (double x : {m + p, m + p + w})
    for (double y : {0.0, hauteur - m}) s += place(trait, x - t / 2, y, t, m) + "</div>";
  for (double y : {m + p, m + p + h})
    for (double x : {0.0, largeur - m}) s += place(trait, x, y - t / 2, m, t) + "</div>";
  return s + "</div>";
}

std::string css_du_fond_perdu(const Format& format) {
  const double p = FOND_PERDU_PX;
  const double h = format.px().second;
  return fmt::format(
      "#orvalin-visuel {{ overflow: visible; }}\n"
      "#orvalin-perdu .page.flush {{ overflow: visible; }}\n"
      "#orvalin-perdu .photo.full, #orvalin-perdu .veil {{ inset: -{0}; }}\n"
      "#orvalin-perdu .page.flush > .photo:first-child {{ margin: -{0} -{0} 0 -{0}; flex-basis: {1}; }}\n"
      ".orvalin-trait {{ background: #000; }}\n"
      ".orvalin-trait, #orvalin-perdu {{ -webkit-print-color-adjust: exact; print-color-adjust: exact; }}\n",
      px(p), px(0.48 * h + p));
}

const std::string_view SCRIPT_DU_FOND_PERDU = R"((() => {
  const canevas = document.getElementById('orvalin-visuel');
  const perdu = document.getElementById('orvalin-perdu');
  if (!canevas || !perdu) return;
  const vide = (s) => s.backgroundImage === 'none' &&
      (s.backgroundColor === 'rgba(0, 0, 0, 0)' || s.backgroundColor === 'transparent');
  let style = getComputedStyle(canevas);
  if (vide(style)) {
    const racine = Array.from(canevas.children).find((e) => !['STYLE', 'SCRIPT', 'LINK'].includes(e.tagName));
    if (racine) style = getComputedStyle(racine);
  }
  for (const p of ['backgroundColor', 'backgroundImage', 'backgroundSize', 'backgroundRepeat', 'backgroundPosition'])
    perdu.style[p] = style[p];
})();)";

std::string politique_de_contenu(std::string_view nonce) {
  return fmt::format("default-src 'none'; script-src 'nonce-{}'; style-src 'unsafe-inline'; img-src file: data:",
                     nonce);
}

std::string page(const kernel::Arguments& args, const Format& format, bool avec_planche, std::string_view script,
                 std::string_view nonce) {
  const auto [w, h] = format.px();
  const auto html = args.texte_optionnel("html");
  const std::string corps = html ? *html : corps_du_gabarit(args);
  const std::string canevas = fmt::format("<div id=\"orvalin-visuel\">{}</div>", corps);

  std::string taille;
  if (avec_planche) {
    const double bords = 2 * (domain::visuels_du_navigateur::FOND_PERDU_MM + domain::visuels_du_navigateur::MARGE_DES_TRAITS_MM);
    taille = nombre(format.largeur + bords) + "mm " + nombre(format.hauteur + bords) + "mm";
  } else if (format.impression) {
    taille = nombre(format.largeur) + "mm " + nombre(format.hauteur) + "mm";
  } else {
    taille = nombre(format.largeur) + "px " + nombre(format.hauteur) + "px";
  }

  std::string style = fmt::format(
      "@page {{ size: {}; margin: 0; }}\n"
      "html, body {{ margin: 0; padding: 0; background: #fff; }}\n"
      "#orvalin-visuel {{ position: relative; width: {}; height: {}; overflow: hidden; container-type: size; "
      "-webkit-print-color-adjust: exact; print-color-adjust: exact; }}\n"
      "#orvalin-visuel * {{ box-sizing: border-box; }}\n",
      taille, px(w), px(h));
  style += faces_des_familles();
  if (!html) style += css_gabarit(domain::visuels_du_navigateur::theme_du_visuel(args), format);
  if (avec_planche) style += css_du_fond_perdu(format);

  std::string attribut, politique;
  if (!nonce.empty()) {
    attribut = " nonce=\"" + tools::echapper_html(nonce) + "\"";
    politique = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                tools::echapper_html(politique_de_contenu(nonce)) + "\">";
  }
  return fmt::format(
      "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">{}<style>\n{}</style></head>"
      "<body>{}<script{}>{}</script></body></html>\n",
      politique, style, avec_planche ? planche(format, canevas) : canevas, attribut,
      avec_planche ? SCRIPT_DU_FOND_PERDU : script);
}

}  // namespace orvalin::video::application::visuels_du_navigateur
