#include "documents/adapters/schemas.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "commun/commun.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/navigateur_chaud.hpp"
#include "documents/adapters/schema_et_svg.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;
namespace d = domain;

std::string schema_trop_grand(double largeur, double hauteur) {
  // Whole pixels, taken up; a measure beyond any screen is written as it comes.
  const auto entier = [](double v) { return std::to_string(std::llround(std::min(std::ceil(v), 1e15))); };
  return "schéma trop grand pour être rendu (" + entier(largeur) + " × " + entier(hauteur) + " px)";
}

// --- Placing -------------------------------------------------------------------

double RenduDeSchema::echelle(double largeur) const {
  if (largeur_px <= 0.0) return plafond;
  double e = std::min(plafond, largeur / (largeur_px * PT_PAR_PX));
  if (hauteur_px > 0.0) e = std::min(e, HAUTEUR_MAX_PT / (hauteur_px * PT_PAR_PX));
  return e;
}

bool RenduDeSchema::lisible(double largeur) const { return TAILLE_PX * PT_PAR_PX * echelle(largeur) >= LISIBLE_PT; }

std::pair<double, double> RenduDeSchema::taille_pt(double largeur) const {
  const double e = echelle(largeur);
  return {largeur_px * PT_PAR_PX * e, hauteur_px * PT_PAR_PX * e};
}

AppelDuRendu appel_du_contexte(const kernel::ContexteOutil& contexte, FacesDuSchema faces) {
  return {.arret = [arret = contexte.arret] { return arret.est_leve(); },
          .avancer = contexte.avancer,
          .faces = std::move(faces)};
}

// --- Pages ---------------------------------------------------------------------

std::string chaine_css(std::string_view texte) {
  std::string css = "\"";
  for (const char c : texte) {
    const auto octet = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      css += '\\';
      css += c;
    } else if (octet < 0x20 || octet == 0x7F || c == '<' || c == '>' || c == '&') {
      // A hexadecimal escape ends at the space that follows it.
      static constexpr char HEX[] = "0123456789abcdef";
      css += '\\';
      if (octet >= 0x10) css += HEX[octet >> 4];
      css += HEX[octet & 0xF];
      css += ' ';
    } else {
      css += c;
    }
  }
  css += '"';
  return css;
}

std::string famille_css(std::string_view famille) { return chaine_css(famille) + ", sans-serif"; }

commun::Json theme_mermaid(const d::Theme& theme, std::string_view famille) {
  // Mermaid writes the family into its style sheet as it is: unquoted, a
  // name such as "Source Sans 3" is no CSS and the browser's serif shows.
  const std::string f = famille_css(famille);
  return commun::Json{
      {"startOnLoad", false},
      {"securityLevel", "strict"},
      {"theme", "base"},
      {"fontFamily", f},
      {"themeVariables",
       {{"fontFamily", f},
        {"fontSize", std::to_string(TAILLE_PX) + "px"},
        {"primaryColor", theme.fond},
        {"primaryBorderColor", theme.primaire},
        {"primaryTextColor", theme.texte},
        {"lineColor", theme.discret},
        {"secondaryColor", theme.fond},
        {"tertiaryColor", "#FFFFFF"},
        {"edgeLabelBackground", "#FFFFFF"}}},
      {"flowchart", {{"htmlLabels", false}, {"wrappingWidth", 180}, {"nodeSpacing", 34}, {"rankSpacing", 44}}},
  };
}

std::string json_pour_script(const commun::Json& valeur) {
  // Characters that end a script element or a JavaScript line occur only
  // inside the JSON's strings, where a \u escape means the same.
  const std::string brut = valeur.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
  std::string sur;
  sur.reserve(brut.size());
  for (std::size_t i = 0; i < brut.size(); ++i) {
    const char c = brut[i];
    if (c == '<') {
      sur += "\\u003c";
    } else if (c == '>') {
      sur += "\\u003e";
    } else if (c == '&') {
      sur += "\\u0026";
    } else if (c == '\xE2' && i + 2 < brut.size() && brut[i + 1] == '\x80' &&
               (brut[i + 2] == '\xA8' || brut[i + 2] == '\xA9')) {
      sur += brut[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      sur += c;
    }
  }
  return sur;
}

namespace {

constexpr std::string_view MARQUE_DE_MESURE = "<pre id=\"mesure\">";

// The page's frame: white, no margin, the container `s`, the measure `mesure`.
std::string cadre_de_page(std::string_view styles, std::string_view scripts) {
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>";
  page += styles;
  // The drawing is a block: an inline one would add a line's descent under it.
  page += "html,body{margin:0;background:#FFFFFF}#s>svg{display:block}</style></head><body>";
  page += "<div id=\"s\"></div><pre id=\"mesure\"></pre>";
  page += scripts;
  page += "</body></html>";
  return page;
}

// Writes the container's size, or the failure, into `mesure`.
constexpr std::string_view ECRIRE_LA_MESURE =
    "const mesure=document.getElementById('mesure'),s=document.getElementById('s');"
    "const ecrire=(o)=>{mesure.textContent=JSON.stringify(o);};"
    "const boite=()=>{const r=s.getBoundingClientRect();ecrire({l:r.width,h:r.height});};"
    "const echec=(e)=>ecrire({erreur:String((e&&e.message)||e)});";

// Renders `d.source` with the settings Mermaid holds and puts the SVG in the
// container at its view box's size.
constexpr std::string_view DESSINER_LE_SCHEMA =
    "const r=await mermaid.render('schema',d.source);"
    "s.innerHTML=r.svg;"
    "const g=s.querySelector('svg');g.removeAttribute('style');"
    "const v=g.viewBox.baseVal;g.setAttribute('width',v.width);g.setAttribute('height',v.height);";

// The diagram's container: its padding belongs to the measure.
constexpr std::string_view STYLE_DU_SCHEMA = "#s{display:inline-block;padding:4px}";

// The font shorthand a face is awaited by (`document.fonts.load`).
std::string chargement_de(const FaceDuSchema& face, const std::string& nom_css) {
  return (face.italique ? "italic " : "") + std::to_string(face.graisse) + " " + std::to_string(TAILLE_PX) + "px " +
         nom_css;
}

}  // namespace

std::string page_du_schema(std::string_view source, const commun::Json& reglages, std::string_view famille,
                           const FacesDuSchema& faces, const fs::path& script) {
  const std::string nom_css = chaine_css(famille);
  std::string styles(STYLE_DU_SCHEMA);
  commun::Json chargements = commun::Json::array();
  for (const auto& f : faces) {
    if (!f.octets) continue;
    // The font's bytes as a data address: the page reads no file for it.
    styles += "@font-face{font-family:" + nom_css + ";src:url(data:font/ttf;base64," +
              commun::base64(*f.octets) + ");font-weight:" + std::to_string(f.graisse) +
              ";font-style:" + (f.italique ? "italic" : "normal") + "}";
    chargements.push_back(chargement_de(f, nom_css));
  }
  const commun::Json donnees{{"reglages", reglages}, {"source", std::string(source)}, {"faces", chargements}};
  std::string scripts = "<script src=\"" + tools::adresse_de_fichier(script) + "\"></script><script>";
  scripts += "const d=" + json_pour_script(donnees) + ";";
  scripts += ECRIRE_LA_MESURE;
  scripts +=
      "(async()=>{try{"
      "await Promise.all(d.faces.map((f)=>document.fonts.load(f)));"
      "mermaid.initialize(d.reglages);";
  scripts += DESSINER_LE_SCHEMA;
  scripts += "boite();}catch(e){echec(e);}})();</script>";
  return cadre_de_page(styles, scripts);
}

std::string page_du_cadre(const fs::path& script) {
  std::string scripts = "<script src=\"" + tools::adresse_de_fichier(script) + "\"></script><script>";
  scripts += ECRIRE_LA_MESURE;
  // What the tab holds: Mermaid's settings as last given, the faces made by
  // key (null for bytes that are no font), the keys of the faces the document
  // offers, and the keys each family was drawn with.
  scripts +=
      "const etat={reglages:'',faces:new Map(),jeu:null,familles:new Map()};"
      "const nettoyer=()=>{s.innerHTML='';"
      "for(const id of ['schema','dschema','ischema'])for(let e;(e=document.getElementById(id));)e.remove();};"
      "async function dessiner(d){"
      "const manque=d.faces.filter((f)=>!etat.faces.has(f.cle)&&f.octets===undefined).map((f)=>f.cle);"
      "if(manque.length)return{manque};"
      "const jeu=JSON.stringify(d.faces.map((f)=>f.cle));"
      // Mermaid keeps some text sizes by family name: a family drawn with
      // other faces before needs a fresh page.
      "if((etat.familles.get(d.famille)??jeu)!==jeu)return{recharger:true};"
      "etat.familles.set(d.famille,jeu);"
      "try{"
      "for(const f of d.faces){if(etat.faces.has(f.cle))continue;"
      "const o=Uint8Array.from(atob(f.octets),(c)=>c.charCodeAt(0));"
      "const face=new FontFace(d.famille,o,{weight:String(f.graisse),style:f.italique?'italic':'normal'});"
      "etat.faces.set(f.cle,await face.load().then(()=>face,()=>null));}"
      "if(etat.jeu!==jeu){document.fonts.clear();"
      "for(const f of d.faces){const face=etat.faces.get(f.cle);if(face)document.fonts.add(face);}etat.jeu=jeu;}"
      "await Promise.all(d.chargements.map((c)=>document.fonts.load(c)));"
      "await document.fonts.ready;"
      "const r=JSON.stringify(d.reglages);if(etat.reglages!==r){mermaid.initialize(d.reglages);etat.reglages=r;}"
      "nettoyer();";
  // DESSINER_LE_SCHEMA declares its own `r` in a block of its own.
  scripts += "{";
  scripts += DESSINER_LE_SCHEMA;
  scripts +=
      "}const b=s.getBoundingClientRect();return{l:b.width,h:b.height};"
      "}catch(e){nettoyer();return{erreur:String((e&&e.message)||e)};}}"
      "mesure.textContent='pret';</script>";
  return cadre_de_page(STYLE_DU_SCHEMA, scripts);
}

std::string page_du_dessin(std::string_view svg) {
  const commun::Json donnees{{"svg", std::string(svg)}};
  std::string scripts = "<script>const d=" + json_pour_script(donnees) + ";";
  scripts += ECRIRE_LA_MESURE;
  // Parsed as XML, as the check read it: the HTML parser would read it otherwise.
  scripts +=
      "try{"
      "const x=new DOMParser().parseFromString(d.svg,'image/svg+xml');"
      "if(x.getElementsByTagName('parsererror').length)throw new Error('SVG illisible');"
      "const g=document.importNode(x.documentElement,true);s.appendChild(g);"
      "let l=0,h=0;const v=g.viewBox&&g.viewBox.baseVal;"
      "if(v&&v.width>0&&v.height>0){l=v.width;h=v.height;}"
      "else{const b=g.getBBox();l=b.x+b.width;h=b.y+b.height;}"
      "g.setAttribute('width'," +
      std::to_string(LARGEUR_DU_DESSIN_PX) + ");g.setAttribute('height'," + std::to_string(LARGEUR_DU_DESSIN_PX) +
      "*h/l);"
      "boite();}catch(e){echec(e);}</script>";
  return cadre_de_page("#s{display:inline-block}", scripts);
}

commun::Json mesure_du_dom(std::string_view dom) {
  const auto debut = dom.find(MARQUE_DE_MESURE);
  if (debut == std::string_view::npos) return commun::Json::object();
  const auto fin = dom.find("</pre>", debut);
  if (fin == std::string_view::npos) return commun::Json::object();
  // The element alone, read by the HTML parser for its entities.
  const std::string element(dom.substr(debut, fin + 6 - debut));
  htmlDocPtr doc = htmlReadMemory(element.data(), static_cast<int>(element.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (doc == nullptr) return commun::Json::object();
  std::string texte;
  if (xmlNodePtr racine = xmlDocGetRootElement(doc)) {
    if (xmlChar* contenu = xmlNodeGetContent(racine)) {
      texte = reinterpret_cast<const char*>(contenu);
      xmlFree(contenu);
    }
  }
  xmlFreeDoc(doc);
  auto json = commun::lire_json(texte);
  if (!json || !json->is_object()) return commun::Json::object();
  return std::move(json).valeur();
}

// --- Browser passes ------------------------------------------------------------

std::vector<std::string> reglages_du_rendu() {
  // The loopback address goes to the dead proxy too, and no name resolves.
  return {"--proxy-bypass-list=<-loopback>", "--host-resolver-rules=MAP * ~NOTFOUND",
          "--virtual-time-budget=" + std::to_string(TEMPS_DES_SCRIPTS_MS)};
}

std::vector<std::string> ligne_du_rendu(const std::string& navigateur, const fs::path& profil) {
  std::vector<std::string> arguments = tools::navigateur_sans_reseau(navigateur, profil);
  const auto reglages = reglages_du_rendu();
  arguments.insert(arguments.end(), reglages.begin(), reglages.end());
  return arguments;
}

PassesFroides::PassesFroides(std::chrono::milliseconds delai) : tools::PassesFroides(delai, reglages_du_rendu()) {}

namespace {

struct PassesChoisies {
  std::mutex verrou;
  std::shared_ptr<PassesDuNavigateur> passes;  // guarded by verrou
  bool choisies = false;                       // given by utiliser_les_passes, guarded by verrou
};

PassesChoisies& passes_choisies() {
  static PassesChoisies p;
  return p;
}

fs::path script_mermaid() { return platform::dossier_des_donnees() / "documents" / DOSSIER_MERMAID / MERMAID; }

RenduDeSchema echec(std::string_view texte, bool a_refaire = false) {
  RenduDeSchema r;
  r.erreur = std::string(texte);
  r.a_refaire = a_refaire;
  return r;
}

bool arrete(const AppelDuRendu& appel) { return appel.arret && appel.arret(); }

// The kept tab's drawing function, called with the diagram's data.
constexpr std::string_view FONCTION_DU_CADRE = "function(d){return dessiner(d);}";

void avancer(const AppelDuRendu& appel, std::int64_t etape, const std::string& libelle) {
  if (appel.avancer) appel.avancer(etape, 2, libelle);
}

}  // namespace

void utiliser_les_passes(std::shared_ptr<PassesDuNavigateur> passes) {
  auto& p = passes_choisies();
  std::lock_guard verrou(p.verrou);
  p.choisies = passes != nullptr;
  p.passes = std::move(passes);
}

void preparer_les_rendus(RendusAttendus attendus) {
  {
    auto& p = passes_choisies();
    std::lock_guard verrou(p.verrou);
    if (p.choisies) return;
  }
  const auto cadres = std::dynamic_pointer_cast<CadresDuNavigateur>(passes_chaudes());
  if (attendus == RendusAttendus::SCHEMAS && cadres) {
    cadres->preparer_le_cadre(page_du_cadre(script_mermaid()), FENETRE_DE_MESURE_L, FENETRE_DE_MESURE_H);
    return;
  }
  prechauffer_le_navigateur_chaud();
}

std::shared_ptr<PassesDuNavigateur> passes_du_rendu() {
  auto& p = passes_choisies();
  std::lock_guard verrou(p.verrou);
  if (!p.passes) p.passes = std::make_shared<PassesChaudesPuisFroides>(passes_chaudes());
  return p.passes;
}

std::optional<std::string> PassesChaudesPuisFroides::dom(const fs::path& page, int largeur, int hauteur,
                                                         const ArretDuRendu& arret) {
  // A warm page whose scripts wrote no measure in time (a loaded machine: the
  // warm wait is in real time, a run of its own has virtual time) is tried again.
  if (auto dom = chaudes_->dom(page, largeur, hauteur, arret)) {
    const auto mesure = mesure_du_dom(*dom);
    if (mesure.contains("erreur") || mesure.contains("l")) return dom;
  }
  if (arret && arret()) return std::nullopt;
  return froides_->dom(page, largeur, hauteur, arret);
}

bool PassesChaudesPuisFroides::capture(const fs::path& page, int largeur, int hauteur, double echelle,
                                       const fs::path& sortie, const ArretDuRendu& arret) {
  if (chaudes_->capture(page, largeur, hauteur, echelle, sortie, arret)) return true;
  if (arret && arret()) return false;
  return froides_->capture(page, largeur, hauteur, echelle, sortie, arret);
}

IssueDuCadre PassesChaudesPuisFroides::dans_le_cadre(const std::string& page, int largeur, int hauteur,
                                                     const std::function<bool(OngletDuCadre&)>& travail,
                                                     const ArretDuRendu& arret) {
  auto* cadres = dynamic_cast<CadresDuNavigateur*>(chaudes_.get());
  return cadres ? cadres->dans_le_cadre(page, largeur, hauteur, travail, arret) : IssueDuCadre::ECHEC;
}

void PassesChaudesPuisFroides::preparer_le_cadre(const std::string& page, int largeur, int hauteur) {
  if (auto* cadres = dynamic_cast<CadresDuNavigateur*>(chaudes_.get())) cadres->preparer_le_cadre(page, largeur, hauteur);
}

namespace {

// A folder of the render's own files; its failure as the render's.
std::variant<std::unique_ptr<tools::DossierDeTravail>, RenduDeSchema> dossier_du_rendu() {
  try {
    return std::make_unique<tools::DossierDeTravail>("orvalin-schema-");
  } catch (const std::system_error& e) {
    return echec(e.what());
  }
}

// The render a page's measure gives: its failure, or the capture `capturer`
// writes in `dossier` at the window it is given (width and height), cut to
// the measured box. `capturer` is also given the box taken up to whole CSS
// pixels, then to a multiple of 8, for a capture that can be cut to it.
using Capturer = std::function<bool(int fenetre_l, int fenetre_h, int boite_l, int boite_h, const fs::path& sortie)>;
RenduDeSchema rendu_de_la_mesure(const commun::Json& mesure, const fs::path& dossier, const AppelDuRendu& appel,
                                 const Capturer& capturer) {
  if (const auto e = mesure.find("erreur"); e != mesure.end())
    return echec(e->is_string() ? e->get<std::string>() : e->dump());
  const auto nombre = [&](const char* cle) {
    const auto v = mesure.find(cle);
    return v != mesure.end() && v->is_number() ? v->get<double>() : 0.0;
  };
  const double l = nombre("l"), h = nombre("h");
  if (!(l > 0.0) || !(h > 0.0) || !std::isfinite(l) || !std::isfinite(h)) return echec(RIEN_DE_RENDU);

  // The capture's size is known before it is made: a page far too large is
  // refused rather than asking the browser for a window it cannot hold.
  // Each side is at least FENETRE_MIN and taken up to whole pixels, then to a
  // multiple of 8: at 3.125 = 25/8 device pixels per CSS pixel the window is
  // then whole device pixels. The browser captures a blank page in a window
  // of fractional device pixels, or one a few dozen pixels high.
  const auto en_huitiemes = [](double v) { return std::ceil(std::ceil(v) / 8.0) * 8.0; };
  const double fenetre_l = en_huitiemes(std::max<double>(FENETRE_MIN, l));
  const double fenetre_h = en_huitiemes(std::max<double>(FENETRE_MIN, h));
  if (std::ceil(fenetre_l * PIXELS_PAR_PX) * std::ceil(fenetre_h * PIXELS_PAR_PX) >
      static_cast<double>(tools::PIXELS_DECODABLES))
    return echec(schema_trop_grand(l, h));

  avancer(appel, 2, "image du schéma");
  const fs::path capture = dossier / "schema.png";
  const bool capturee = capturer(static_cast<int>(fenetre_l), static_cast<int>(fenetre_h),
                                 static_cast<int>(en_huitiemes(l)), static_cast<int>(en_huitiemes(h)), capture);
  if (arrete(appel)) return echec(RENDU_INTERROMPU, true);
  if (!capturee) return echec(SANS_CAPTURE);
  auto png = tools::png_de_la_capture(capture, l, h, PIXELS_PAR_PX, PPP);
  if (!png) return echec(SANS_CAPTURE);
  RenduDeSchema r;
  r.png = std::make_shared<const std::string>(std::move(png).valeur());
  r.largeur_px = l;
  r.hauteur_px = h;
  return r;
}

}  // namespace

RenduDeSchema rendre_la_page(PassesDuNavigateur& passes, const std::string& page, const AppelDuRendu& appel) {
  if (!(appel.navigateur ? appel.navigateur() : tools::navigateur())) return echec(SANS_NAVIGATEUR, true);
  if (arrete(appel)) return echec(RENDU_INTERROMPU, true);
  auto dossier = dossier_du_rendu();
  if (auto* e = std::get_if<RenduDeSchema>(&dossier)) return std::move(*e);
  const fs::path chemin = std::get<0>(dossier)->chemin();
  const fs::path fichier = chemin / "schema.html";
  if (auto ecrit = commun::ecrire_atomiquement(fichier, page); !ecrit) return echec(ecrit.erreur().message);

  avancer(appel, 1, "mise en page du schéma");
  const auto dom = passes.dom(fichier, FENETRE_DE_MESURE_L, FENETRE_DE_MESURE_H, appel.arret);
  if (arrete(appel)) return echec(RENDU_INTERROMPU, true);
  return rendu_de_la_mesure(mesure_du_dom(dom.value_or("")), chemin, appel,
                            [&](int largeur, int hauteur, int, int, const fs::path& capture) {
                              return passes.capture(fichier, largeur, hauteur, PIXELS_PAR_PX, capture, appel.arret);
                            });
}

std::optional<RenduDeSchema> rendre_dans_le_cadre(CadresDuNavigateur& cadres, const std::string& source,
                                                  const commun::Json& reglages, std::string_view famille,
                                                  const FacesDuSchema& faces, const fs::path& script,
                                                  const AppelDuRendu& appel) {
  if (arrete(appel)) return std::nullopt;
  const std::string nom_css = chaine_css(famille);
  commun::Json cles = commun::Json::array();
  commun::Json chargements = commun::Json::array();
  std::vector<const FaceDuSchema*> declarees;
  for (const auto& f : faces) {
    if (!f.octets) continue;
    declarees.push_back(&f);
    // The family belongs to the key: the tab names a face by its family.
    cles.push_back({{"cle", commun::Json{std::string(famille), f.empreinte, f.graisse, f.italique}.dump()},
                    {"graisse", f.graisse},
                    {"italique", f.italique}});
    chargements.push_back(chargement_de(f, nom_css));
  }
  commun::Json donnees{{"reglages", reglages},
                       {"source", source},
                       {"famille", std::string(famille)},
                       {"faces", std::move(cles)},
                       {"chargements", std::move(chargements)}};
  auto dossier = dossier_du_rendu();
  if (std::holds_alternative<RenduDeSchema>(dossier)) return std::nullopt;
  const fs::path chemin = std::get<0>(dossier)->chemin();
  std::optional<RenduDeSchema> rendu;
  const auto travail = [&](OngletDuCadre& onglet) {
    avancer(appel, 1, "mise en page du schéma");
    auto mesure = onglet.appeler(FONCTION_DU_CADRE, donnees);
    // The faces the tab does not hold yet go once, with their bytes.
    if (mesure && mesure->is_object() && mesure->contains("manque")) {
      const auto& manque = mesure->at("manque");
      auto& liste = donnees["faces"];
      for (std::size_t i = 0; i < liste.size(); ++i)
        if (std::find(manque.begin(), manque.end(), liste[i]["cle"]) != manque.end())
          liste[i]["octets"] = commun::base64(*declarees[i]->octets);
      mesure = onglet.appeler(FONCTION_DU_CADRE, donnees);
    }
    if (!mesure || !mesure->is_object() || mesure->contains("manque") || mesure->contains("recharger")) return false;
    bool capture_manquee = false;
    // The window as the page's passes have it, the capture cut to the box:
    // fewer pixels to encode and decode.
    rendu = rendu_de_la_mesure(*mesure, chemin, appel,
                               [&](int fenetre_l, int fenetre_h, int boite_l, int boite_h, const fs::path& capture) {
                                 capture_manquee = !onglet.capturer(boite_l, boite_h, fenetre_l, fenetre_h,
                                                                    PIXELS_PAR_PX, capture);
                                 return !capture_manquee;
                               });
    return !capture_manquee;
  };
  if (cadres.dans_le_cadre(page_du_cadre(script), FENETRE_DE_MESURE_L, FENETRE_DE_MESURE_H, travail, appel.arret) !=
      IssueDuCadre::SERVI)
    return std::nullopt;
  return rendu;
}

// --- The cache -------------------------------------------------------------------

namespace {

// Renders by key, the first inserted dropped first once CACHE_MAX are held.
// The lock guards the map only: a render is made outside it.
class CacheDesRendus {
 public:
  std::optional<RenduDeSchema> trouver(const std::string& cle) {
    std::lock_guard verrou(verrou_);
    const auto it = rendus_.find(cle);
    if (it == rendus_.end()) return std::nullopt;
    return it->second;
  }

  void garder(const std::string& cle, const RenduDeSchema& rendu) {
    if (rendu.a_refaire) return;
    std::lock_guard verrou(verrou_);
    if (const auto it = rendus_.find(cle); it != rendus_.end()) {
      it->second = rendu;  // two threads rendered it: the later one stays
      return;
    }
    while (rendus_.size() >= CACHE_MAX && !ordre_.empty()) {
      rendus_.erase(ordre_.front());
      ordre_.pop_front();
    }
    rendus_.emplace(cle, rendu);
    ordre_.push_back(cle);
  }

  void vider() {
    std::lock_guard verrou(verrou_);
    rendus_.clear();
    ordre_.clear();
  }

 private:
  std::mutex verrou_;
  std::map<std::string, RenduDeSchema> rendus_;  // guarded by verrou_
  std::deque<std::string> ordre_;                // guarded by verrou_
};

CacheDesRendus& cache() {
  static CacheDesRendus c;
  return c;
}

template <class Rendre>
RenduDeSchema par_le_cache(const std::string& cle, Rendre&& rendre) {
  if (auto trouve = cache().trouver(cle)) return std::move(*trouve);
  RenduDeSchema rendu = rendre();
  cache().garder(cle, rendu);
  return rendu;
}

}  // namespace

std::string cle_du_schema(std::string_view source, const commun::Json& reglages, const FacesDuSchema& faces) {
  commun::Json empreintes = commun::Json::array();
  for (const auto& f : faces) empreintes.push_back({f.empreinte, f.graisse, f.italique});
  const commun::Json tout{{"source", std::string(source)}, {"reglages", reglages}, {"faces", empreintes}};
  return commun::sha256_hex(tout.dump(-1, ' ', false, commun::Json::error_handler_t::replace));
}

std::string cle_du_dessin(std::string_view svg) { return "dessin:" + commun::sha256_hex(svg); }

void vider_le_cache_des_rendus() { cache().vider(); }

// --- Diagrams and drawings ---------------------------------------------------------

std::string source_habillee(const d::Schema& schema, const d::Theme& theme, std::optional<std::string_view> sens) {
  std::string source = mermaid_du_schema(schema, sens);
  if (schema.mermaid.empty() && schema.nature == "org_chart")
    source += "\n  classDef " + std::string(CLASSE_DES_TETES) + " fill:" + theme.primaire +
              ",color:#FFFFFF,stroke:" + theme.primaire;
  return source;
}

namespace {

RenduDeSchema rendu_de_la_source(const std::string& source, const d::Theme& theme, const AppelDuRendu& appel) {
  const commun::Json reglages = theme_mermaid(theme, theme.police_corps);
  return par_le_cache(cle_du_schema(source, reglages, appel.faces), [&] {
    const auto passes = passes_du_rendu();
    // The warm browser's kept tab first; the page of its own when it cannot serve.
    const auto cadres = std::dynamic_pointer_cast<CadresDuNavigateur>(passes);
    if (cadres && (appel.navigateur ? appel.navigateur() : tools::navigateur()))
      if (auto rendu = rendre_dans_le_cadre(*cadres, source, reglages, theme.police_corps, appel.faces,
                                            script_mermaid(), appel))
        return std::move(*rendu);
    if (arrete(appel)) return echec(RENDU_INTERROMPU, true);
    return rendre_la_page(*passes, page_du_schema(source, reglages, theme.police_corps, appel.faces, script_mermaid()),
                          appel);
  });
}

}  // namespace

RenduDeSchema rendu_du_schema(const d::Schema& schema, const d::Theme& theme, double largeur,
                              const AppelDuRendu& appel) {
  RenduDeSchema premier = rendu_de_la_source(source_habillee(schema, theme), theme, appel);
  if (premier.png && !premier.lisible(largeur) && schema.mermaid.empty() && sens_du_schema(schema) == "LR")
    return rendu_de_la_source(source_habillee(schema, theme, "TB"), theme, appel);
  return premier;
}

RenduDeSchema rendu_du_dessin(const d::Dessin& dessin, const AppelDuRendu& appel) {
  return par_le_cache(cle_du_dessin(dessin.svg), [&] {
    const auto passes = passes_du_rendu();
    RenduDeSchema r = rendre_la_page(*passes, page_du_dessin(dessin.svg), appel);
    r.plafond = 1.0;
    return r;
  });
}

RenduDeSchema rendu_de_la_figure(const std::variant<d::Schema, d::Dessin>& figure, const d::Theme& theme,
                                 double largeur, const AppelDuRendu& appel) {
  if (const auto* schema = std::get_if<d::Schema>(&figure)) return rendu_du_schema(*schema, theme, largeur, appel);
  return rendu_du_dessin(std::get<d::Dessin>(figure), appel);
}

// --- Logos -------------------------------------------------------------------------

namespace {

struct DossierDesLogos {
  std::mutex verrou;
  std::optional<fs::path> dossier;  // guarded by verrou
};

DossierDesLogos& dossier_des_logos() {
  static DossierDesLogos d;
  return d;
}

std::string en_minuscules(std::string texte) {
  for (char& c : texte)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return texte;
}

}  // namespace

void fixer_le_dossier_des_logos(fs::path dossier) {
  auto& d = dossier_des_logos();
  std::lock_guard verrou(d.verrou);
  d.dossier = std::move(dossier);
}

std::optional<fs::path> logo_en_image(const std::optional<fs::path>& logo, const AppelDuRendu& appel) {
  std::error_code ec;
  if (!logo || logo->empty() || !fs::is_regular_file(*logo, ec)) return std::nullopt;
  const std::string extension = en_minuscules(logo->extension().string());
  if (std::find(FORMATS_DE_LOGO.begin(), FORMATS_DE_LOGO.end(), extension) != FORMATS_DE_LOGO.end()) return logo;
  if (extension != ".svg") return std::nullopt;
  std::optional<fs::path> dossier;
  {
    auto& d = dossier_des_logos();
    std::lock_guard verrou(d.verrou);
    dossier = d.dossier;
  }
  if (!dossier) return std::nullopt;
  std::ifstream flux(*logo, std::ios::binary);
  std::ostringstream brut;
  brut << flux.rdbuf();
  const std::string svg = commun::decoder_utf8(brut.str());
  if (defauts_du_svg(svg)) return std::nullopt;
  const fs::path fichier = *dossier / (commun::sha256_hex(svg) + ".png");
  if (fs::is_regular_file(fichier, ec)) return fichier;
  const RenduDeSchema rendu = rendu_du_dessin(d::Dessin{.svg = svg, .legende = "logo"}, appel);
  if (!rendu.png) return std::nullopt;
  // Owner-only: another account cannot plant a logo's image there.
  commun::creer_dossiers_prives(*dossier, ec);
  if (ec) return std::nullopt;
  commun::restreindre_au_proprietaire(*dossier, ec);
  if (ec) return std::nullopt;
  if (!commun::ecrire_atomiquement(fichier, *rendu.png, commun::AppelsFichier::du_systeme(), std::nullopt,
                                   commun::Droits::PRIVES))
    return std::nullopt;
  return fichier;
}

std::optional<fs::path> fichier_du_logo(const fs::path& logo) {
  if (en_minuscules(logo.extension().string()) != ".svg") return logo;
  return logo_en_image(logo);
}

}  // namespace orvalin::documents::adapters
