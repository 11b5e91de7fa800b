/*
 * Writes a diagram as Mermaid flowchart text, and checks or reads the text of an SVG drawing. For
 * a diagram, links are first resolved from ids to node positions; those positions give the depth,
 * the direction, the node shapes and the generated names. For an SVG, one streaming pass over the
 * XML feeds a stack of open elements, which the check uses to gather style sheets and the reader
 * to gather visible text. FiguresVerifiees puts these functions and the rendering ones behind one
 * object, whose only state is the function that finds the faces of a font.
 */
#include "documents/adapters/schema_et_svg.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <libxml/xmlreader.h>

#include "commun/commun.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::adapters {

namespace {

// The largest size_t, which no vector position can reach, so it marks an unresolved link end
// without an optional.
constexpr std::size_t ABSENT = static_cast<std::size_t>(-1);

// Node indices by id, the first declaration winning.
std::unordered_map<std::string_view, std::size_t> indices_des_noeuds(const domain::Schema& schema) {
  // The keys are views on the ids held by the schema, so the map must not outlive it. With two
  // nodes of the same id, links go to the first; the second is still drawn, but without links.
  std::unordered_map<std::string_view, std::size_t> indices;
  for (std::size_t i = 0; i < schema.noeuds.size(); ++i) indices.emplace(schema.noeuds[i].id, i);
  return indices;
}

std::size_t indice(const std::unordered_map<std::string_view, std::size_t>& indices, std::string_view id) {
  const auto it = indices.find(id);
  return it == indices.end() ? ABSENT : it->second;
}

// Each link's source and target indices, ABSENT for an undeclared end.
std::vector<std::pair<std::size_t, std::size_t>> extremites(const domain::Schema& schema) {
  // The result keeps one pair per link, in the order of schema.liens, even when an end is
  // undeclared: mermaid_du_schema relies on this to find the label of link k at the same position.
  const auto indices = indices_des_noeuds(schema);
  std::vector<std::pair<std::size_t, std::size_t>> liens;
  liens.reserve(schema.liens.size());
  for (const auto& l : schema.liens) liens.emplace_back(indice(indices, l.de), indice(indices, l.vers));
  return liens;
}

// Nodes are named by position (n0, n1...) rather than by their own id, so an id holding spaces or
// a Mermaid keyword such as "end" cannot break the syntax.
std::string nom_du_noeud(std::size_t i) { return "n" + std::to_string(i); }

// Quotes a label for Mermaid, writing the characters that would end the string or open a tag as
// Mermaid entity codes: a "b" becomes "a #quot;b#quot;".
std::string entre_guillemets(std::string_view libelle) {
  std::string sortie = "\"";
  for (const char c : libelle) {
    if (c == '"')
      sortie += "#quot;";
    else if (c == '<')
      sortie += "#lt;";
    else if (c == '>')
      sortie += "#gt;";
    else
      sortie += c;
  }
  return sortie + "\"";
}

}  // namespace

// Counts the nodes on the longest chain, not its links: for 0→1→2, node 2 gets 1, node 1 gets 2,
// node 0 gets 3, and the result is 3. A schema without nodes gives 0.
std::size_t profondeur_du_schema(const domain::Schema& schema) {
  const std::size_t n = schema.noeuds.size();
  std::vector<std::vector<std::size_t>> successeurs(n);
  for (const auto& [de, vers] : extremites(schema))
    if (de != ABSENT && vers != ABSENT) successeurs[de].push_back(vers);

  // Depth first with an explicit stack, so a long chain cannot exhaust the
  // call stack. A node's first computed depth is kept, whatever path reaches
  // it later: a loop counts once.
  std::vector<std::size_t> memoire(n, 0);  // 0: not computed yet
  // Marks the nodes now on the stack. A link back to one of them closes a loop and is skipped:
  // with 0→1→0, node 1 ignores node 0 and gets 1, then node 0 gets 2.
  std::vector<char> sur_le_chemin(n, 0);
  struct Cadre {
    std::size_t noeud;
    // Next successor to try; it lets a frame resume where it stopped once a child has been
    // computed.
    std::size_t suivant = 0;
    // Greatest depth found so far among the successors, 0 for a node that has none.
    std::size_t meilleur = 0;
  };
  std::size_t profondeur = 0;
  for (std::size_t depart = 0; depart < n; ++depart) {
    if (memoire[depart] == 0) {
      std::vector<Cadre> pile{{depart}};
      sur_le_chemin[depart] = 1;
      while (!pile.empty()) {
        // This reference dies as soon as the stack grows or shrinks, hence the immediate continue
        // after push_back and the writes through cadre done before pop_back.
        Cadre& cadre = pile.back();
        if (cadre.suivant < successeurs[cadre.noeud].size()) {
          const std::size_t s = successeurs[cadre.noeud][cadre.suivant++];
          if (sur_le_chemin[s]) continue;
          if (memoire[s] != 0) {
            cadre.meilleur = std::max(cadre.meilleur, memoire[s]);
            continue;
          }
          sur_le_chemin[s] = 1;
          pile.push_back({s});
          continue;
        }
        // All successors are done: the node counts for one on top of its deepest successor. The
        // value is stored, then passed to the parent frame, which could not read it when it pushed
        // this node.
        const std::size_t valeur = 1 + cadre.meilleur;
        memoire[cadre.noeud] = valeur;
        sur_le_chemin[cadre.noeud] = 0;
        pile.pop_back();
        if (!pile.empty()) pile.back().meilleur = std::max(pile.back().meilleur, valeur);
      }
    }
    profondeur = std::max(profondeur, memoire[depart]);
  }
  return profondeur;
}

// Top to bottom for an organisation chart and for a flow deeper than PROFONDEUR_EN_LIGNE, left to
// right for the rest. The depth is computed for flows only.
std::string_view sens_du_schema(const domain::Schema& schema) {
  if (schema.nature == "org_chart") return "TB";
  if (schema.nature == "flow" && profondeur_du_schema(schema) > PROFONDEUR_EN_LIGNE) return "TB";
  return "LR";
}

std::string mermaid_du_schema(const domain::Schema& schema, std::optional<std::string_view> sens) {
  // Mermaid text already present in the schema wins over everything: nodes, links and the
  // requested direction are then ignored.
  if (!schema.mermaid.empty()) return schema.mermaid;
  const bool flux = schema.nature == "flow";
  const bool organigramme = schema.nature == "org_chart";
  const auto liens = extremites(schema);
  const std::size_t n = schema.noeuds.size();
  std::vector<std::size_t> entrants(n, 0);
  std::vector<std::size_t> sortants(n, 0);
  std::vector<std::size_t> sortants_nommes(n, 0);
  for (std::size_t k = 0; k < liens.size(); ++k) {
    const auto [de, vers] = liens[k];
    // A link with an undeclared end is left out of the counts here and of the output below, so it
    // cannot change the shape of a node while staying invisible.
    if (de == ABSENT || vers == ABSENT) continue;
    ++sortants[de];
    if (!schema.liens[k].libelle.empty()) ++sortants_nommes[de];
    ++entrants[vers];
  }

  std::vector<std::string> lignes;
  lignes.reserve(1 + n + liens.size() + 1);
  // A direction other than exactly "LR" or "TB" is not an error: the one computed from the schema
  // replaces it.
  const bool sens_valide = sens && (*sens == "LR" || *sens == "TB");
  lignes.push_back("flowchart " + std::string(sens_valide ? *sens : sens_du_schema(schema)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& libelle = schema.noeuds[i].libelle;
    const std::string etiquette = entre_guillemets(libelle);
    std::string ligne = "  " + nom_du_noeud(i);
    // Shapes apply to flows only and the order of the tests matters. A label ending in "?"
    // (trailing blanks aside) or two labelled exits make a diamond, even for a first or last node;
    // otherwise a node with no entry or no exit gets rounded ends. Other nodes are rectangles.
    const std::string_view sans_fin = domain::sans_blancs_autour(libelle);
    if (flux && ((!sans_fin.empty() && sans_fin.back() == '?') || sortants_nommes[i] >= 2))
      ligne += "{" + etiquette + "}";
    else if (flux && (entrants[i] == 0 || sortants[i] == 0))
      ligne += "([" + etiquette + "])";
    else
      ligne += "[" + etiquette + "]";
    lignes.push_back(std::move(ligne));
  }
  for (std::size_t k = 0; k < liens.size(); ++k) {
    const auto [de, vers] = liens[k];
    if (de == ABSENT || vers == ABSENT) continue;
    const std::string& libelle = schema.liens[k].libelle;
    // With the label "oui", a link from the first node to the third reads: n0 -->|"oui"| n2.
    const std::string fleche = libelle.empty() ? "-->" : "-->|" + entre_guillemets(libelle) + "|";
    lignes.push_back("  " + nom_du_noeud(de) + " " + fleche + " " + nom_du_noeud(vers));
  }
  // The heads of an organisation chart, the nodes no link points to, receive a class of their own.
  // When every node has an incoming link, as in a pure loop, the line is dropped, since a class
  // statement needs at least one node.
  if (organigramme) {
    std::vector<std::string> tetes;
    for (std::size_t i = 0; i < n; ++i)
      if (entrants[i] == 0) tetes.push_back(nom_du_noeud(i));
    if (!tetes.empty()) lignes.push_back("  class " + commun::joindre(tetes, ",") + " " + std::string(CLASSE_DES_TETES));
  }
  return commun::joindre(lignes, "\n");
}

// --- The SVG check -----------------------------------------------------------

namespace {

// substr shortens instead of throwing when the text is shorter than the prefix, so the comparison
// is simply false.
bool commence_par(std::string_view texte, std::string_view debut) {
  return texte.substr(0, debut.size()) == debut;
}

// The returned view points into tampon: it holds until the next call with the same buffer.
std::string_view nom_local_minuscule(xmlTextReader* lecteur, std::string& tampon) {
  tampon = kernel::minuscules(knowledge::nom_local(lecteur));
  return tampon;
}

bool blanc_css(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// "<!" directly followed by DOCTYPE or ENTITY, in any case.
bool declare_une_dtd(std::string_view svg) {
  for (std::size_t i = svg.find("<!"); i != std::string_view::npos; i = svg.find("<!", i + 2)) {
    // Seven characters are enough for "doctype", the longer of the two words. The offset cannot
    // pass the end, since "<!" was just found there.
    const std::string suite = kernel::minuscules(svg.substr(i + 2, 7));
    if (commence_par(suite, "doctype") || commence_par(suite, "entity")) return true;
  }
  return false;
}

// True when a CSS text may fetch something: a url() or an image-set() that
// does not point at an inner #id. In a style sheet or a style attribute an
// escape counts too (`\75 rl(` spells url().
bool charge_hors_du_dessin(std::string_view css, bool feuille) {
  if (feuille && css.find('\\') != std::string_view::npos) return true;
  const std::string bas = kernel::minuscules(css);
  for (const std::string_view fonction : {std::string_view("url("), std::string_view("image-set(")}) {
    for (std::size_t i = bas.find(fonction); i != std::string::npos; i = bas.find(fonction, i + 1)) {
      // Skips blanks, one opening quote and blanks again to reach the first character of the
      // target: url( '#g1' ) stops on # and passes, url(a.png) stops on a and is reported. A text
      // that ends before any target is not.
      std::size_t j = i + fonction.size();
      while (j < bas.size() && blanc_css(bas[j])) ++j;
      if (j < bas.size() && (bas[j] == '"' || bas[j] == '\'')) ++j;
      while (j < bas.size() && blanc_css(bas[j])) ++j;
      if (j < bas.size() && bas[j] != '#') return true;
    }
  }
  return false;
}

constexpr std::string_view AUCUN_SCRIPT = "attribut « {cle} » interdit dans un SVG : aucun script";
constexpr std::string_view RIEN_D_EXTERNE = "le SVG ne charge rien d'externe : ni image ni lien, dessine-le";
constexpr std::string_view AUCUNE_URL = "le SVG ne charge rien d'externe : aucune url() hors d'un dégradé interne (#id)";
constexpr std::string_view NI_IMPORT = "le SVG ne charge rien d'externe : ni @import ni police externe";

std::string balise_interdite(std::string_view nom) {
  return "balise « " + std::string(nom) + " » interdite dans un SVG de document : rien n'y s'exécute ni ne s'anime";
}

std::string instruction_interdite(std::string_view cible) {
  return "instruction « <?" + std::string(cible) +
         " ?> » interdite dans un SVG de document : rien n'y s'exécute ni ne se charge";
}

// The first defect among an element's attributes, in their order.
std::optional<std::string> defaut_des_attributs(xmlTextReader* lecteur) {
  std::optional<std::string> defaut;
  if (xmlTextReaderMoveToFirstAttribute(lecteur) != 1) return defaut;
  // A buffer separate from the caller's, whose view of the element name must survive this call
  // because it is compared with "style" afterwards.
  std::string nom;
  do {
    const std::string_view cle = nom_local_minuscule(lecteur, nom);
    const std::string valeur = knowledge::valeur_du_noeud(lecteur);
    // The prefix alone decides, whatever the value: onclick and onload are both refused.
    if (commence_par(cle, "on")) {
      std::string texte(AUCUN_SCRIPT);
      texte.replace(texte.find("{cle}"), 5, cle);
      defaut = std::move(texte);
    } else if (cle == "href") {
      // The value is compared as written, without trimming or lowering: "#a" passes, " #a" does
      // not.
      if (!commence_par(valeur, "#") && !commence_par(valeur, "data:image/")) defaut = std::string(RIEN_D_EXTERNE);
    } else if (charge_hors_du_dessin(valeur, cle == "style")) {
      // A presentation attribute (fill, filter, mask...) loads as style does.
      defaut = std::string(AUCUNE_URL);
    }
  } while (!defaut && xmlTextReaderMoveToNextAttribute(lecteur) == 1);
  // Puts the cursor back on the element; otherwise the caller's questions about depth and
  // emptiness would be answered for the attribute.
  xmlTextReaderMoveToElement(lecteur);
  return defaut;
}

// CDATA counts as text, so a style sheet wrapped in it is gathered like a plain one; blank nodes
// are kept too.
bool est_du_texte(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// An open element whose own text is gathered: the text nodes that are its
// direct children, wherever they stand among its child elements.
struct Ouvert {
  // Depth given by the reader at the start tag. Its direct text nodes stand one deeper and its end
  // tag at the same depth, which is how recueillir and fermer recognise them.
  int profondeur;
  std::size_t rang;  // its place in the gathered list
};

// Adds a text node to the open element it belongs to, if any.
void recueillir(std::vector<Ouvert>& ouverts, std::vector<std::string>& textes, xmlTextReader* lecteur) {
  if (!ouverts.empty() && ouverts.back().profondeur + 1 == xmlTextReaderDepth(lecteur))
    textes[ouverts.back().rang] += knowledge::valeur_du_noeud(lecteur);
}

// Only the innermost open element can be closing, so checking the top of the stack is enough. The
// end tag of an element that was not gathered lies at another depth and changes nothing. fermes
// may be null when the caller has no use for the closed ranks.
void fermer(std::vector<Ouvert>& ouverts, xmlTextReader* lecteur, std::vector<std::size_t>* fermes) {
  if (!ouverts.empty() && ouverts.back().profondeur == xmlTextReaderDepth(lecteur)) {
    if (fermes) fermes->push_back(ouverts.back().rang);
    ouverts.pop_back();
  }
}

// Turns the outcome of a reading into a message, or nothing when it went well. An error recorded
// along the way counts even if the reading reached its end.
std::optional<std::string> mal_forme(const knowledge::LectureXml& lecture) {
  if (lecture.fin == knowledge::LectureXml::Fin::dtd) return "un SVG sans DOCTYPE ni entité";
  if (lecture.fin == knowledge::LectureXml::Fin::erreur || lecture.premiere_erreur)
    return "SVG mal formé (" + lecture.premiere_erreur.value_or("lecture interrompue") +
           ") : ferme chaque balise, échappe & et <";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> defauts_du_svg(std::string_view svg) {
  // Searched in the raw text, before the parser sees any of it.
  if (declare_une_dtd(svg)) return "un SVG sans DOCTYPE ni entité";

  // The whole text is read even after a defect: badly formed XML anywhere
  // comes first. Defects are ranked by the node they belong to, in document
  // order, then name, attributes and style sheet within an element.
  std::optional<std::string> racine;
  bool racine_vue = false;
  std::optional<std::pair<std::pair<std::size_t, int>, std::string>> premier;
  // Keeps the smallest (node, step) pair. Reading order is not enough, because a style sheet is
  // judged at its end tag: if style is node 3 and its child, node 4, has an onclick, (4, 1) is
  // kept first, then (3, 2) replaces it.
  const auto retenir = [&premier](std::size_t noeud, int etape, std::string defaut) {
    const std::pair<std::size_t, int> cle{noeud, etape};
    if (!premier || cle < premier->first) premier.emplace(cle, std::move(defaut));
  };
  std::size_t noeuds = 0;
  std::vector<Ouvert> feuilles_de_style;
  std::vector<std::string> css;
  std::vector<std::size_t> rang_du_noeud;  // node number of each gathered style sheet
  std::vector<std::size_t> fermees;
  std::string nom;

  const auto lecture = knowledge::parcourir_xml(svg, [&](xmlTextReader* lecteur) {
    const int type = xmlTextReaderNodeType(lecteur);
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::size_t numero = noeuds++;
      const std::string_view local = nom_local_minuscule(lecteur, nom);
      if (!racine_vue) {
        racine_vue = true;
        if (local != "svg") racine = "le dessin commence par la balise svg";
      }
      // A forbidden element is reported by its name alone; its attributes are not examined.
      if (std::find(INTERDITS.begin(), INTERDITS.end(), local) != INTERDITS.end())
        retenir(numero, 0, balise_interdite(local));
      else if (auto defaut = defaut_des_attributs(lecteur))
        retenir(numero, 1, std::move(*defaut));
      if (local == "style") {
        css.emplace_back();
        rang_du_noeud.push_back(numero);
        // The reader sends no end event for an empty element such as <style/>, so it is closed at
        // once rather than left on the stack.
        if (xmlTextReaderIsEmptyElement(lecteur) == 0)
          feuilles_de_style.push_back({xmlTextReaderDepth(lecteur), css.size() - 1});
        else
          fermees.push_back(css.size() - 1);
      }
    } else if (type == XML_READER_TYPE_PROCESSING_INSTRUCTION) {
      // An instruction takes a number from the same counter as the elements, so its defect is
      // ranked by its place among them.
      retenir(noeuds++, 0, instruction_interdite(knowledge::nom_local(lecteur)));
    } else if (est_du_texte(type)) {
      recueillir(feuilles_de_style, css, lecteur);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      fermer(feuilles_de_style, lecteur, &fermees);
    }
    // Sheets are examined once closed, not piece by piece: "@im" followed by a CDATA section
    // holding "port" only shows @import when joined.
    for (const std::size_t rang : fermees) {
      const std::string bas = kernel::minuscules(css[rang]);
      if (bas.find("@import") != std::string::npos || charge_hors_du_dessin(css[rang], true))
        retenir(rang_du_noeud[rang], 2, std::string(NI_IMPORT));
    }
    fermees.clear();
    return true;
  });
  // The order sets which message wins: malformed XML, then no element at all, then a wrong root,
  // then the earliest defect inside the drawing.
  if (auto defaut = mal_forme(lecture)) return defaut;
  if (!racine_vue) return "le dessin commence par la balise svg";
  if (racine) return racine;
  if (premier) return premier->second;
  return std::nullopt;
}

// Gives one entry per text element in the order of the start tags, empty ones included. Each holds
// only its direct text: <text>a<tspan>b</tspan>c</text> yields "ac", then "b".
std::vector<std::string> textes_lisibles_du_svg(std::string_view svg) {
  std::vector<std::string> textes;
  std::vector<Ouvert> ouverts;
  const auto lecture = knowledge::parcourir_xml(svg, [&](xmlTextReader* lecteur) {
    const int type = xmlTextReaderNodeType(lecteur);
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::string_view local = knowledge::nom_local(lecteur);
      // Names are compared with their case here, unlike in the check above, as textPath has a
      // capital.
      if (local == "text" || local == "tspan" || local == "textPath" || local == "title") {
        textes.emplace_back();
        if (xmlTextReaderIsEmptyElement(lecteur) == 0) ouverts.push_back({xmlTextReaderDepth(lecteur), textes.size() - 1});
      }
    } else if (est_du_texte(type)) {
      recueillir(ouverts, textes, lecteur);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      fermer(ouverts, lecteur, nullptr);
    }
    return true;
  });
  // Text gathered before an XML error is dropped, so a malformed SVG gives the same empty list as
  // one without text.
  if (mal_forme(lecture)) return {};
  return textes;
}

std::string textes_du_svg(std::string_view svg) { return commun::joindre(textes_lisibles_du_svg(svg), "\n"); }

std::optional<std::string> FiguresVerifiees::defaut_du_svg(std::string_view svg) const {
  return adapters::defauts_du_svg(svg);
}

// Returns the separate texts, whereas the free function of the same name joins them with line
// breaks.
std::vector<std::string> FiguresVerifiees::textes_du_svg(std::string_view svg) const {
  return textes_lisibles_du_svg(svg);
}

// Without a supplied function, the faces come from the module's engine, which is looked up at each
// call and not when the object is built.
FiguresVerifiees::FiguresVerifiees(FacesDUnePolice faces) : faces_(std::move(faces)) {
  if (!faces_)
    faces_ = [](std::string_view police) { return application::moteur_du_module()->faces_du_schema(police); };
}

std::optional<std::string> FiguresVerifiees::erreur_du_dessin(const domain::Dessin& dessin,
                                                              const kernel::ContexteOutil& contexte) const {
  // The drawing is really rendered and the image discarded: having a PNG is the proof that it
  // works, and the renderer's error is returned otherwise.
  const RenduDeSchema rendu = adapters::rendu_du_dessin(dessin, appel_du_contexte(contexte));
  if (rendu.png) return std::nullopt;
  return rendu.erreur;
}

// Renders with the faces of the theme's body font, then judges legibility at the same width as the
// rendering. Without a PNG only the error is filled in.
application::RenduVerifie FiguresVerifiees::rendu_du_schema(const domain::Schema& schema, const domain::Theme& theme,
                                                            double largeur,
                                                            const kernel::ContexteOutil& contexte) const {
  const RenduDeSchema rendu =
      adapters::rendu_du_schema(schema, theme, largeur, appel_du_contexte(contexte, faces_(theme.police_corps)));
  if (!rendu.png) return {.erreur = rendu.erreur};
  return {.lisible = rendu.lisible(largeur)};
}

}  // namespace orvalin::documents::adapters
