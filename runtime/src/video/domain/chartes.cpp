#include "video/domain/chartes.hpp"

#include <vector>

namespace orvalin::video::domain {

using commun::Json;
using commun::JsonOrdonne;
using kernel::Modele;
using kernel::Type;

namespace {

template <std::size_t N>
Type vocabulaire(const std::array<std::string_view, N>& valeurs) {
  return kernel::enumere(std::vector<std::string>(valeurs.begin(), valeurs.end()));
}

std::optional<std::string> texte_ou_rien(const Json& lu, const char* champ) {
  const auto it = lu.find(champ);
  if (it == lu.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

JsonOrdonne ou_nul(const std::optional<std::string>& v) { return v ? JsonOrdonne(*v) : JsonOrdonne(nullptr); }

}  // namespace

Type type_couleur() { return kernel::texte().motif(MOTIF_DE_COULEUR).description(DESCRIPTION_DE_COULEUR); }
Type type_police() { return vocabulaire(POLICES); }
Type type_style_de_titre() { return vocabulaire(STYLES_DE_TITRE); }
Type type_decor() { return vocabulaire(DECORS); }
Type type_style() { return vocabulaire(STYLES_CONNUS); }

bool couleur_valide(std::string_view texte) {
  if (texte.size() != 7 || texte.front() != '#') return false;
  for (char c : texte.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

const Modele& modele_du_theme() {
  static const Modele m = [] {
    const Theme d;
    return kernel::modele("Theme")
        .champ("background",
               type_couleur().optionnel(d.background).description("Couleur du fond des scènes sans photo."))
        .champ("text", type_couleur().optionnel(d.text).description("Couleur du texte."))
        .champ("accent",
               type_couleur().optionnel(d.accent).description("Couleur d'accent (chiffres, surlignage, barres)."))
        .champ("font", type_police().optionnel(d.font).description("Police du poste."))
        .champ("primary", type_couleur().optionnel().description(
                              "Couleur forte de l'entreprise (coup de rouleau, visuels, fin) ; absente : l'accent."))
        .champ("surface", type_couleur().optionnel(d.surface).description("Le clair des cartes et des panneaux."))
        .champ("ink", type_couleur().optionnel().description(
                          "Le texte sur le clair ; absent : le fond du thème s'il se lit, sinon l'encre."))
        .champ("title_font", type_police().optionnel().description("Police des titres ; absente : font en gras."))
        .champ("number_font", type_police().optionnel().description("Police des chiffres ; absente : font."))
        .champ("title_style", type_style_de_titre().optionnel().description("Le traitement des titres du style."))
        .champ("decor", type_decor().optionnel().description("Le décor du fond du style."));
  }();
  return m;
}

Theme theme_lu(const Json& lu) {
  Theme t;
  if (auto v = texte_ou_rien(lu, "background")) t.background = *v;
  if (auto v = texte_ou_rien(lu, "text")) t.text = *v;
  if (auto v = texte_ou_rien(lu, "accent")) t.accent = *v;
  if (auto v = texte_ou_rien(lu, "font")) t.font = *v;
  t.primary = texte_ou_rien(lu, "primary");
  if (auto v = texte_ou_rien(lu, "surface")) t.surface = *v;
  t.ink = texte_ou_rien(lu, "ink");
  t.title_font = texte_ou_rien(lu, "title_font");
  t.number_font = texte_ou_rien(lu, "number_font");
  t.title_style = texte_ou_rien(lu, "title_style");
  t.decor = texte_ou_rien(lu, "decor");
  return t;
}

JsonOrdonne json_du_theme(const Theme& t) {
  JsonOrdonne j = JsonOrdonne::object();
  j["background"] = t.background;
  j["text"] = t.text;
  j["accent"] = t.accent;
  j["font"] = t.font;
  j["primary"] = ou_nul(t.primary);
  j["surface"] = t.surface;
  j["ink"] = ou_nul(t.ink);
  j["title_font"] = ou_nul(t.title_font);
  j["number_font"] = ou_nul(t.number_font);
  j["title_style"] = ou_nul(t.title_style);
  j["decor"] = ou_nul(t.decor);
  return j;
}

Theme Charte::theme() const {
  Theme t;
  t.background = std::string(fond);
  t.accent = std::string(accent);
  t.primary = std::string(forte);
  t.surface = std::string(clair);
  t.ink = std::string(fond);
  t.title_font = std::string(police_des_titres);
  t.font = std::string(police);
  t.number_font = "bahnschrift";
  t.title_style = std::string(traitement);
  t.decor = std::string(decor);
  return t;
}

const Charte* charte_du_style(std::string_view style) {
  for (const Charte& c : CHARTES)
    if (c.style == style) return &c;
  return nullptr;
}

}  // namespace orvalin::video::domain
