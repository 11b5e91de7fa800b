/*
 * Declares the schema a composition in JSON must match and reads compositions against it. Rule
 * functions check what a single field's bounds cannot, such as counts that must agree; each
 * returns nothing when the value passes, or a French message naming the fault. declarer()
 * assembles the models from the small ones up, attaches those rules and joins the blocks into
 * unions told apart by "type"; modeles() keeps the one result that the public functions share. The
 * rules read keys without testing for them, so they count on the fields being present, by default
 * value if need be, and of the right type. composition_lue returns either the JSON of the value
 * read or a report of its errors.
 */
#include "documents/domain/composition_acceptee.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

namespace {

using commun::Json;
using kernel::Modele;
using kernel::Type;
using kernel::booleen;
using kernel::constante;
using kernel::entier;
using kernel::enumere;
using kernel::liste;
using kernel::modele;
using kernel::nombre;
using kernel::objet;
using kernel::texte;
using Faute = std::optional<std::string>;

// --- Rules ------------------------------------------------------------------

const std::string& txt(const Json& v) { return v.get_ref<const std::string&>(); }

// The separator goes in only once some text has been written, so {"7", "9"} gives "7, 9" and an
// empty list gives an empty text.
std::string joints_par_virgules(const std::vector<std::string>& elements) {
  std::string s;
  for (const auto& e : elements) s += (s.empty() ? "" : ", ") + e;
  return s;
}

// A number as Python's general format writes it: six significant digits,
// trailing zeros and point dropped, exponent form for large or tiny values.
std::string general(double x) {
  // The longest finite form, such as "-1.23457e+308", takes 13 characters and its terminator, well
  // within the buffer. 1234567 comes out as "1.23457e+06", which is why this is for messages and
  // not for values to be read back.
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%g", x);
  return tampon;
}

// Goes through jour_iso, the same reader the Gantt rule uses, so a date accepted here can be read
// again there. "2025-02-30" has the right shape but is refused, since February has no such day.
Faute date_du_calendrier(const Json& v) {
  if (jour_iso(txt(v))) return std::nullopt;
  return "« " + txt(v) + " » n'est pas une date du calendrier au format AAAA-MM-JJ";
}

// The number of cells is settled first and stops at the first row that differs; the ranks of the
// total rows are then all examined, so that one message lists each rank out of range.
Faute regle_du_tableau(const Json& b) {
  const std::size_t colonnes = b["columns"].size();
  const Json& lignes = b["rows"];
  for (const Json& ligne : lignes)
    if (ligne.size() != colonnes) return "chaque ligne doit avoir autant de cellules que de colonnes";
  std::vector<std::string> hors;
  for (const Json& rang : b["total_rows"]) {
    const auto r = rang.get<std::int64_t>();
    // The row count is made signed before comparing: against an unsigned size, a rank of -1 would
    // turn into a huge number. With 3 rows, ranks 0 to 2 pass, and -1 and 3 are both listed in the
    // message.
    if (r < 0 || r >= static_cast<std::int64_t>(lignes.size())) hors.push_back(std::to_string(r));
  }
  if (!hors.empty())
    return "total_rows : [" + joints_par_virgules(hors) + "] hors des " + std::to_string(lignes.size()) +
           " lignes (rangs à partir de 0)";
  return std::nullopt;
}

// Judges the form of the path only, under the path rules of the system the program runs on: the
// same text may pass on one system and fail on another. Whether the image can be read is not
// settled here.
Faute regle_de_l_image(const Json& b) {
  if (kernel::est_absolu(txt(b["path"]), kernel::dialecte_du_systeme())) return std::nullopt;
  return "le chemin de l'image doit être absolu";
}

// Checks what holds for every style first, then what the waterfall and the pie add. The order
// matters to the later steps: they index the series directly, which the minimum of one series in
// the model makes possible.
Faute regle_du_graphique(const Json& b) {
  const Json& libelles = b["labels"];
  const Json& series = b["series"];
  for (const Json& serie : series)
    if (serie["values"].size() != libelles.size())
      return "chaque série doit avoir autant de valeurs que de libellés (labels)";
  // Labels are compared whole, as JSON values, so a highlight differing by case or a space counts
  // as unknown. The unknown ones are gathered to be named in one message.
  std::vector<std::string> inconnus;
  for (const Json& h : b["highlight"])
    if (std::find(libelles.begin(), libelles.end(), h) == libelles.end()) inconnus.push_back(txt(h));
  if (!inconnus.empty()) return "highlight : " + joints_par_virgules(inconnus) + " n'est pas un des libellés (labels)";
  const std::string& style = txt(b["style"]);
  if (style == "waterfall") {
    // The second test also refuses a single series marked as a reference: the bridge must be drawn
    // from measured values.
    if (series.size() > 1 || series[0]["role"] == "reference")
      return "un pont d'écart (waterfall) n'a qu'une seule série mesurée";
    const Json& v = series[0]["values"];
    if (v.size() < 3) return "un pont d'écart (waterfall) a un départ, au moins une variation et une arrivée";
    double variations = 0;
    // The loop leaves out both ends, since the first value is the start and the last the arrival.
    // For 100, 20, -5, 115 the variations add up to 15, the expected arrival is 115 and the bridge
    // closes.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) variations += v[i].get<double>();
    const double attendue = v[0].get<double>() + variations;
    const double arrivee = v[v.size() - 1].get<double>();
    // The gap allowed grows with the size of the arrival, to absorb rounded figures. The floor of
    // 1 keeps it from shrinking to nothing when the arrival is near zero, where an exact match
    // would otherwise be demanded of floating-point sums.
    if (std::abs(attendue - arrivee) > PONT_TOLERANCE * std::max(1.0, std::abs(arrivee)))
      return "un pont d'écart (waterfall) se boucle : le départ plus les variations font " + general(attendue) +
             ", l'arrivée dit " + general(arrivee);
  }
  if (style == "pie") {
    if (series.size() > 1) return "un camembert (pie) n'a qu'une seule série : choisis bar pour comparer";
    if (libelles.size() > static_cast<std::size_t>(PARTS_MAX))
      return "un camembert (pie) a " + std::to_string(PARTS_MAX) + " parts au plus : choisis bar ou regroupe";
    // The sum alone would not do: 5 and -1 add up to 4, yet a negative share cannot be drawn,
    // hence the separate flag. A sum of zero is refused as well, because no share could be worked
    // out from it; a single zero among positive values passes.
    double somme = 0;
    bool negative = false;
    for (const Json& x : series[0]["values"]) {
      somme += x.get<double>();
      negative = negative || x.get<double>() < 0;
    }
    if (negative || !(somme > 0)) return "un camembert (pie) ne montre que des parts positives";
  }
  return std::nullopt;
}

// Walks the tasks once, checking each one's order of dates while widening the overall span from
// the earliest start to the latest end. The tasks need not be sorted.
Faute regle_du_gantt(const Json& b) {
  // The task dates were checked one by one: each is read once here.
  std::optional<std::chrono::year_month_day> debut, fin;
  for (const Json& t : b["tasks"]) {
    // The optional is read without a test: this holds only because the "start" and "end" fields
    // carry date_du_calendrier, which refuses what jour_iso cannot read. Removing that check from
    // the model would make this line undefined behaviour.
    const auto commence = *jour_iso(txt(t["start"]));
    const auto finit = *jour_iso(txt(t["end"]));
    // Equal dates pass, since a milestone starts and ends on the same day.
    if (finit < commence)
      return "la fin de « " + txt(t["name"]) + " » (" + txt(t["end"]) + ") précède son début (" + txt(t["start"]) +
             ")";
    debut = debut ? std::min(*debut, commence) : commence;
    fin = fin ? std::max(*fin, finit) : finit;
  }
  // Both ends are set by now, because the model wants at least one task. Going through sys_days
  // gives a true count of days, leap years included; from 1 to 31 January the difference is 30.
  if ((std::chrono::sys_days{*fin} - std::chrono::sys_days{*debut}).count() > ETENDUE_MAX_JOURS)
    return "le planning s'étend sur plus de 5 ans : découpe-le en phases, un Gantt par phase";
  return std::nullopt;
}

// A diagram needs Mermaid text or nodes, and Mermaid text made of blanks counts as absent. The
// checks on nodes and links run in both cases, so links given beside Mermaid text must still point
// to declared nodes.
Faute regle_du_schema(const Json& b) {
  if (sans_blancs_autour(txt(b["mermaid"])).empty() && b["nodes"].empty())
    return "un schéma a des nœuds (nodes) et des liens (links)";
  // Identifiers are all collected before any link is looked at, so a link can name a node wherever
  // it stands in the list. Being sets, the faulty ones are reported once each and in sorted order,
  // even an identifier used three times.
  std::set<std::string> ids;
  std::set<std::string> doubles;
  for (const Json& n : b["nodes"])
    if (!ids.insert(txt(n["id"])).second) doubles.insert(txt(n["id"]));
  if (!doubles.empty())
    return "identifiant(s) de nœud en double : " + joints_par_virgules({doubles.begin(), doubles.end()});
  std::set<std::string> inconnus;
  for (const Json& l : b["links"])
    for (const char* bout : {"from", "to"})
      if (!ids.contains(txt(l[bout]))) inconnus.insert(txt(l[bout]));
  if (!inconnus.empty())
    return "lien vers un nœud inconnu : " + joints_par_virgules({inconnus.begin(), inconnus.end()}) + " ; déclare-le dans nodes";
  return std::nullopt;
}

// Adds up the three tests as 0 or 1, so a cell with a text and a list counts 2 and an empty cell
// counts 0, both refused. The title is left out of the count, as it goes with any of the three
// contents.
Faute regle_de_la_cellule(const Json& c) {
  const int contenus = !sans_blancs_autour(txt(c["text"])).empty() + !c["items"].empty() +
                       !sans_blancs_autour(txt(c["value"])).empty();
  if (contenus == 1) return std::nullopt;
  return "une cellule porte un seul contenu : text, items ou value";
}

// Zero is refused and PART_MAX itself accepted. Written as a negation, the first test also refuses
// a value that is not a number, which "part <= 0" would let through. An empty list passes, which
// the cell marker relies on.
Faute parts_hors_bornes(const Json& ratios) {
  for (const Json& r : ratios) {
    const double part = r.get<double>();
    if (!(part > 0) || part > PART_MAX) return "ratios : chaque part est entre 0 et " + general(PART_MAX);
  }
  return std::nullopt;
}

// No count is compared here: the marker of a flat grid sees its own shares only, not the cells
// that follow. No shares at all is a valid marker, one that continues the current row.
Faute regle_de_la_case(const Json& b) { return parts_hors_bornes(b["ratios"]); }

// Here shares and cells sit in the same object, so their numbers can be compared: [3, 2] needs
// exactly two cells. This comes before the bounds, so a wrong count is the fault reported when
// both are wrong.
Faute regle_de_la_rangee(const Json& r) {
  const std::size_t parts = r["ratios"].size();
  const std::size_t cases = r["cells"].size();
  if (parts != cases)
    return "ratios : " + std::to_string(parts) + " parts pour " + std::to_string(cases) + " cases (une par case)";
  if (auto faute = parts_hors_bornes(r["ratios"])) return faute;
  // The inner lists of the model have no minimum, so an empty cell gets this far and is turned
  // away here.
  for (const Json& c : r["cells"])
    if (c.empty()) return "une case porte au moins un bloc";
  return std::nullopt;
}

// --- Models -----------------------------------------------------------------

struct Modeles {
  // The results of declarer(), which replaces both starting values. The text type given to the
  // block is only a placeholder.
  Modele composition{"CompositionAcceptee"};
  Type bloc = texte();
};

// Goes from the parts to the whole, because a model has to exist before a list, an object or a
// union can hold it. The types declared first are shared by many blocks, so changing a bound or a
// description there changes each of those blocks. Descriptions are worded in French for whoever
// fills in the composition, while the keys stay in English.
Modeles declarer() {
  const Type texte_vide = texte().optionnel("");
  const Type textes_vides = liste(texte()).optionnel(Json::array());
  // Starts a block model with its "type" key, fixed to a constant. Callers pass the `genre` of the
  // record, which keeps the schema and the record from drifting apart on the wire name.
  const auto bloc_de = [](const char* nom, std::string_view genre) {
    return modele(nom).champ("type", constante(std::string(genre)));
  };

  // The page starts at 1, as in the record. It is optional with no default value, so an absent
  // page stays distinct from any real one.
  const Modele source =
      modele("Source")
          .champ("file", texte().description("Chemin absolu de la pièce lue, ou URL de la page web lue."))
          .champ("quote", texte().description("Extrait exact, recopié mot pour mot de la source, qui porte "
                                              "l'information."))
          .champ("page", entier().min(1).optionnel().description("Page de la pièce où se trouve l'extrait (PDF)."));
  // These are the citations behind the block's information, with their exact excerpts; the line
  // shown to the reader is the separate "source" text below.
  const Type sources = liste(objet(source)).optionnel(Json::array()).description(
      "Sources du bloc : pour chaque information reprise d'une pièce ou d'une page, son extrait.");
  // The ban on file names is guidance here and not a check on the field; source_lisible is the
  // function that drops such parts from a source line.
  const Type source_affichee =
      texte().max(200).optionnel("").description(
          "Affichée « Source : … » dessous : d'où viennent ses chiffres, la pièce nommée comme un lecteur la nomme "
          "et la page (« OFGL, comptes 2018-2025 ; ROD, p. 24 ») ; jamais un nom de fichier.");
  const Type position = enumere({"auto", "full", "left", "right"})
                            .optionnel("auto")
                            .description("left/right : à côté du texte qui suit ; auto : le code choisit.");
  const Type legende_visible = booleen().optionnel(true).description("false : légende masquée.");
  const Type commentaire =
      texte().max(400).optionnel("").description(
          "Facultatif : ce qu'il faut lire dans la figure, une à trois phrases courtes, rendues en petit juste "
          "dessous (un écart, sa cause, une réserve). Le titre (caption) dit le constat.");
  // Has a minimum length and no default, so each figure that uses it must have a caption. The
  // image declares its own caption field instead.
  const Type legende_de_figure = texte().min(3);

  // The level has the same range and default as the record: 1 to 3, and 1 when not given.
  const Modele titre =
      bloc_de("BlocTitre", Titre::genre)
          .champ("text", texte())
          .champ("level", entier().min(1).max(3).optionnel(1))
          .champ("sources", sources)
          .champ("requirements", liste(texte()).max(40).optionnel(Json::array()).description(
                                     "Identifiants de la grille d'exigences (E01…) que cette section traite."))
          .champ("reminder", texte().max(240).optionnel("").description(
                                 "Facultatif, pour un titre de chapitre : la question, le critère ou le point de "
                                 "la demande auquel le chapitre répond, recopié ; il s'affiche sous le titre."));
  const Modele paragraphe = bloc_de("BlocParagraphe", Paragraphe::genre).champ("text", texte()).champ("sources", sources);
  // The trailing underscore keeps the name apart from the `liste` builder, which is still called
  // below to declare lists.
  const Modele liste_ = bloc_de("BlocListe", Liste::genre)
                            .champ("items", liste(texte()).min(1))
                            .champ("numbered", booleen().optionnel(false))
                            .champ("sources", sources);
  // A table needs a column but may have no rows; any total row is then out of range. That each row
  // is as wide as the columns depends on two fields at once, so it is left to the rule.
  const Modele tableau =
      bloc_de("BlocTableau", Tableau::genre)
          .champ("columns", liste(texte()).min(1))
          .champ("rows", liste(liste(texte())))
          .champ("caption", texte().max(160).optionnel("").description(
                                "Titre, affiché « Tableau N — titre » au-dessus ; « Tableau N — » est ajouté."))
          .champ("source", source_affichee)
          .champ("sources", sources)
          .champ("total_rows", liste(entier()).optionnel(Json::array()).description(
                                   "Les lignes de total (leur rang dans rows, à partir de 0), en gras sur fond."))
          .champ("note", texte().max(400).optionnel("").description(
                             "Sous le tableau, en petit : ce qu'il faut savoir pour le lire (définition, calcul, "
                             "réserve). Une case dit une valeur ou un libellé court ; l'explication va ici ou dans "
                             "le texte."))
          .regle(regle_du_tableau);
  // The wire says "key" where the record keeps an empty role, so turning one into the other has to
  // handle that value as well as "attention".
  const Modele encadre =
      bloc_de("BlocEncadre", Encadre::genre)
          .champ("text", texte())
          .champ("title", texte_vide)
          .champ("sources", sources)
          .champ("style", texte().max(40).optionnel("").description(
                              "Le nom d'un style d'encadré de la mise en page, quand elle en a une palette (une mise "
                              "en page copiée d'un document) ; absent : le premier. Varie-les comme le document "
                              "copié."))
          .champ("role", enumere({"key", "attention"})
                             .optionnel("key")
                             .description("« attention » : un point d'attention (un risque, une limite, une question "
                                          "ouverte, un point à trancher, une information absente), rendu dans un "
                                          "style distinct de l'essentiel ; « key » : l'essentiel ou un encadré "
                                          "libre."));
  const Modele citation = bloc_de("BlocCitation", Citation::genre)
                              .champ("text", texte())
                              .champ("author", texte_vide)
                              .champ("sources", sources);
  // The anchor is optional as a whole, but its three measures are not: once given, it needs them
  // all, as the record holds them in one array of three.
  const Modele ancre = modele("Ancre")
                           .champ("x_cm", nombre().min(0.0).max(29.7))
                           .champ("y_cm", nombre().min(0.0).max(29.7))
                           .champ("width_cm", nombre().min(1.0).max(29.7));
  // Unlike the other figures, the image has no "sources" key, in line with its record, where an
  // image accepted from the agent carries none.
  const Modele image =
      bloc_de("BlocImage", Image::genre)
          .champ("path", texte().description(
                             "Chemin absolu d'une image (PNG, JPEG) décrite, une seule fois par document."))
          .champ("caption", texte().optionnel("").description(
                                "Légende obligatoire, en texte brut : ce que montre l'image et ce qu'elle prouve "
                                "pour la section. « Figure N — » est ajouté par le système ; le texte y renvoie par "
                                "« figure N »."))
          .champ("position", position)
          .champ("show_caption", legende_visible)
          .champ("width_cm",
                 nombre().min(1.0).max(30.0).optionnel().description("Largeur voulue en cm, si l'utilisateur la demande."))
          .champ("align", enumere({"left", "center", "right"}).optionnel("center").description("Alignement voulu."))
          .champ("anchor", objet(ancre).optionnel().description(
                               "Posée à des coordonnées de la page, hors du texte, si l'utilisateur le demande."))
          .champ("source", source_affichee)
          .regle(regle_de_l_image);
  const Modele saut = bloc_de("BlocSautDePage", SautDePage::genre);
  const Modele blanc =
      bloc_de("BlocBlanc", Blanc::genre).champ("height_cm", nombre().min(0.2).max(10.0).description("Hauteur du blanc, en cm."));
  // Label then value, the order of the pairs in `Champs`. Key figures are kept the other way
  // round, value then label, so the two must not be converted by the same code.
  const Modele paire = modele("Paire").champ("label", texte()).champ("value", texte());
  const Modele champs =
      bloc_de("BlocChamps", Champs::genre).champ("fields", liste(objet(paire)).min(1)).champ("sources", sources);
  const Modele ligne = modele("LigneAcceptee")
                           .champ("requirement", texte().max(160))
                           .champ("source", texte().max(120))
                           .champ("commitment", texte().max(300))
                           .champ("section", texte_vide);
  const Modele synthese = bloc_de("BlocSynthese", Synthese::genre)
                              .champ("title", texte_vide)
                              .champ("rows", liste(objet(ligne)).min(1).max(20))
                              .champ("sources", sources)
                              .champ("consultation", booleen().optionnel(false));
  // Comparison and status sit on each figure here, while the record keeps them in two separate
  // lists, each with one entry per figure or none at all. The statuses are those of STATUTS plus
  // the empty one.
  const Modele chiffre =
      modele("Chiffre")
          .champ("value", texte().max(10))
          .champ("label", texte().max(32))
          .champ("comparison",
                 texte().max(40).optionnel("").description("Facultatif : l'écart à la cible, au budget ou à N−1."))
          .champ("status", enumere({"", "ok", "watch", "alert"})
                               .optionnel("")
                               .description("Facultatif, avec comparison seulement : le statut au regard de la "
                                            "référence."));
  const Modele chiffres_cles = bloc_de("BlocChiffresCles", ChiffresCles::genre)
                                   .champ("items", liste(objet(chiffre)).min(1).max(5))
                                   .champ("sources", sources);
  // The bounds on the values match those on the labels, 1 to 24, but do not make the two counts
  // equal; regle_du_graphique compares them, since a series cannot see the labels.
  const Modele serie =
      modele("SerieAcceptee")
          .champ("name", texte().max(40).description("Nom de la série (légende)."))
          .champ("values", liste(nombre()).min(1).max(24).description("Une valeur par libellé, recopiée des sources."))
          .champ("role", enumere({"main", "reference"})
                             .optionnel("main")
                             .description("reference : la série à laquelle on compare (budget, cible, année "
                                          "précédente), dessinée en contour clair ; main : une série mesurée."));
  // The styles and the annotations repeat by hand the names of STYLES_DE_GRAPHIQUE and
  // ANNOTATIONS: a name added to one list must be added to the other. The minimum of one series is
  // what lets the rule read the first one without testing.
  const Modele graphique =
      bloc_de("BlocGraphique", Graphique::genre)
          .champ("style",
                 enumere({"bar", "horizontal_bar", "line", "pie", "stacked_bar", "waterfall"})
                     .optionnel("bar")
                     .description("bar : comparer des catégories ou des périodes ; horizontal_bar : classer, libellés "
                                  "longs ; line : une évolution dans le temps ; pie : les parts d'un tout, une série, "
                                  "6 parts au plus ; stacked_bar : la composition de chaque catégorie ; waterfall : ce "
                                  "qui fait passer d'un total à un autre, une série : le départ, chaque variation "
                                  "(signée), l'arrivée."))
          .champ("labels", liste(texte()).min(1).max(24).description("Les catégories ou les périodes."))
          .champ("series", liste(objet(serie)).min(1).max(4).description(
                               "Une seule mesure par graphique, de même nature et même unité pour chaque libellé : "
                               "deux mesures différentes font deux graphiques."))
          .champ("unit", texte().max(12).optionnel("").description("Unité des valeurs (€, %, h…)."))
          .champ("caption", legende_de_figure.description(
                                "Légende obligatoire : le constat que montre le graphique (« Les ventes ont doublé en "
                                "six mois »). « Figure N — » est ajouté par le système ; le texte y renvoie par « "
                                "figure N »."))
          .champ("position", position)
          .champ("show_caption", legende_visible)
          .champ("width", enumere({"auto", "small", "half", "wide", "full"})
                              .optionnel("auto")
                              .description("Largeur : small (un tiers), half, wide (deux tiers), full ; auto : toute "
                                           "la largeur. Plus étroit pour peu de catégories ou un camembert."))
          .champ("highlight", liste(texte()).max(6).optionnel(Json::array()).description(
                                  "Les libellés à mettre en avant (couleur d'accent), ceux dont parle le texte."))
          .champ("annotate", enumere({"auto", "all", "last", "extremes", "none"})
                                 .optionnel("auto")
                                 .description("Les valeurs écrites sur les marques : all, last (la dernière, pour une "
                                              "évolution), extremes (la plus haute et la plus basse), none ; auto : "
                                              "toutes quand elles se lisent."))
          .champ("sources", sources)
          .champ("source", source_affichee)
          .champ("comment", commentaire)
          .regle(regle_du_graphique);
  // The check is attached to the type, so it applies to both dates of each task, and the Gantt
  // rule depends on it.
  const Type jour = texte().verifie(date_du_calendrier);
  const Modele tache =
      modele("TacheAcceptee")
          .champ("name", texte().max(100))
          .champ("start", jour.description("Date de début, AAAA-MM-JJ."))
          .champ("end", jour.description("Date de fin, AAAA-MM-JJ, incluse ; égale au début pour un jalon."))
          .champ("group", texte().max(40).optionnel("").description("Phase ou lot qui regroupe les tâches."));
  // The minimum of one task is needed by the rule, which reads the earliest and latest dates
  // without testing that they were set.
  const Modele gantt =
      bloc_de("BlocGantt", Gantt::genre)
          .champ("tasks", liste(objet(tache)).min(1).max(30))
          .champ("caption", legende_de_figure.description(
                                "Légende obligatoire : ce que montre le planning (« Le lancement tombe le 9 février »). "
                                "« Figure N — » est ajouté par le système."))
          .champ("position", position)
          .champ("show_caption", legende_visible)
          .champ("sources", sources)
          .champ("source", source_affichee)
          .regle(regle_du_gantt);
  // The identifier is limited to ASCII letters, digits, hyphens and underscores, because links
  // refer to it; the text meant for the reader goes in the label, which has no such limit.
  const Modele noeud = modele("NoeudAccepte")
                           .champ("id", texte().max(24).motif("^[A-Za-z0-9_-]+$").description("Identifiant court, unique."))
                           .champ("label", texte().max(90).description("Le texte de la boîte."));
  // The ends are plain texts here: a link does not know the nodes, so only regle_du_schema can
  // tell whether they exist.
  const Modele lien =
      modele("LienAccepte")
          .champ("from", texte().description("Identifiant du nœud de départ (le responsable, l'étape)."))
          .champ("to", texte().description("Identifiant du nœud d'arrivée."))
          .champ("label", texte().max(30).optionnel("").description("Texte sur la flèche (« oui », « non »…)."));
  // Nodes and links both default to empty lists so that Mermaid text can stand alone. The rule
  // then refuses a block that has neither.
  const Modele schema =
      bloc_de("BlocSchema", Schema::genre)
          .champ("kind", enumere({"org_chart", "flow"})
                             .optionnel("flow")
                             .description("org_chart : un organigramme, chaque lien va du responsable à la personne "
                                          "ou à l'équipe ; flow : un processus, une procédure, un synoptique, chaque "
                                          "lien va d'une étape à la suivante."))
          .champ("nodes", liste(objet(noeud)).max(40).optionnel(Json::array()))
          .champ("links", liste(objet(lien)).max(80).optionnel(Json::array()))
          .champ("mermaid", texte().max(6000).optionnel("").description(
                                "Au lieu de nodes et links, le code Mermaid du schéma (flowchart, sequenceDiagram, "
                                "mindmap, timeline…), seulement avec un modèle en ligne."))
          .champ("caption", legende_de_figure.description(
                                "Légende obligatoire : ce que montre le schéma. « Figure N — » est ajouté par le "
                                "système."))
          .champ("position", position)
          .champ("show_caption", legende_visible)
          .champ("sources", sources)
          .champ("source", source_affichee)
          .champ("comment", commentaire)
          .regle(regle_du_schema);
  const Modele dessin =
      bloc_de("BlocDessin", Dessin::genre)
          .champ("svg", texte().max(60000).description(
                            "Le dessin en SVG autonome (balise svg avec viewBox) : formes, dégradés, texte ; ni "
                            "script, ni image ni police externes. Seulement avec un modèle en ligne."))
          .champ("caption", legende_de_figure.description(
                                "Légende obligatoire : ce que montre le dessin. « Figure N — » est ajouté par le "
                                "système."))
          .champ("position", position)
          .champ("show_caption", legende_visible)
          .champ("sources", sources)
          .champ("source", source_affichee)
          .champ("comment", commentaire);
  // The date is free text and does not use the type of the Gantt dates: a year alone such as
  // "1958", or any wording of the source, would fail as a calendar date.
  const Modele evenement = modele("EvenementAccepte")
                               .champ("date", texte().min(1).max(24).description("Telle que la source la donne (« 1958 »)."))
                               .champ("label", texte().min(1).max(90));
  const Modele frise = bloc_de("BlocFrise", Frise::genre)
                           .champ("events", liste(objet(evenement)).min(2).max(12).description("Dans l'ordre chronologique."))
                           .champ("caption", legende_de_figure.description("Ce que montre la frise."))
                           .champ("position", position)
                           .champ("show_caption", legende_visible)
                           .champ("sources", sources)
                           .champ("source", source_affichee);
  // Every field is optional on purpose. Requiring one of the contents would contradict the rule,
  // which accepts any one of the three and refuses both none and several.
  const Modele cellule = modele("CelluleAcceptee")
                             .champ("title", texte().max(60).optionnel(""))
                             .champ("text", texte().max(600).optionnel(""))
                             .champ("items", liste(texte()).max(8).optionnel(Json::array()))
                             .champ("value", texte().max(16).optionnel("").description("Un chiffre ; title en est le libellé."))
                             .regle(regle_de_la_cellule);
  const Modele colonnes =
      bloc_de("BlocColonnes", Colonnes::genre)
          .champ("cells", liste(objet(cellule)).min(2).max(4).description(
                              "De gauche à droite : un titre et un texte, une liste ou un chiffre."))
          .champ("sources", sources);

  // A narrower choice than the union of all blocks: headings, fields, syntheses, Gantt charts,
  // diagrams, drawings, page breaks and spacers stay out of cells. Grids and their markers are
  // left out too, so a grid cannot hold another one.
  const Type bloc_de_case = kernel::union_discriminee(
      "type", {paragraphe, liste_, tableau, encadre, citation, image, chiffres_cles, graphique, frise, colonnes});
  const Modele rangee =
      modele("RangeeAcceptee")
          .champ("ratios", liste(nombre()).min(1).max(CASES_MAX).description(
                               "Une part par case, de gauche à droite (« [3, 2] » : trois cinquièmes, deux "
                               "cinquièmes)."))
          .champ("cells", liste(liste(bloc_de_case)).min(1).max(CASES_MAX).description(
                              "Les cases, de gauche à droite : leurs blocs."))
          .regle(regle_de_la_rangee);
  // The nested form of a grid, with its rows and cells written inside one block. Its type is
  // spelled out here because no record of the composition bears it: the records know only the flat
  // form, made of `Case` and `FinDeGrille` markers.
  const Modele grille = bloc_de("BlocGrille", "grid")
                            .champ("rows", liste(objet(rangee)).min(1).max(6).description(
                                               "Les rangées, de haut en bas ; une rangée tient sur sa page. Le titre "
                                               "qui l'annonce se pose avant la grille."));
  // The flat form's marker, accepted beside the nested one. Its shares may be absent, since only
  // the cell that opens a row gives them. The underscore is there because "case" is a C++ keyword.
  const Modele case_ = bloc_de("BlocCase", Case::genre)
                           .champ("ratios", liste(nombre()).max(CASES_MAX).optionnel(Json::array()))
                           .regle(regle_de_la_case);
  const Modele fin_de_grille = bloc_de("BlocFinDeGrille", FinDeGrille::genre);

  // The order counts: the composition's list is built from m.bloc, so assigning it later would
  // leave a list of the placeholder texts.
  Modeles m;
  // The letter head and the signatures are missing from this list because code alone places them,
  // from the title block. A kind added here is accepted at the top level only; to allow it in a
  // grid cell, it must join the cells' union as well.
  m.bloc = kernel::union_discriminee(
      "type", {titre, paragraphe, liste_, tableau, encadre, citation, image, champs, synthese, chiffres_cles, graphique,
               gantt, schema, dessin, frise, colonnes, saut, blanc, grille, case_, fin_de_grille});
  m.composition = modele("CompositionAcceptee")
                      .champ("title", texte().description("Titre du document."))
                      .champ("blocks", liste(m.bloc).min(1).description("Le contenu, bloc par bloc, dans l'ordre."));
  return m;
}

// Built on the first call and kept until the program ends; calls arriving together wait for that
// one construction. Being local, it does not depend on the order in which static objects of other
// files are initialised.
const Modeles& modeles() {
  static const Modeles m = declarer();
  return m;
}

}  // namespace

const kernel::Modele& composition_acceptee() { return modeles().composition; }

// The same type that the list of the composition uses, for checking one block on its own under
// identical rules.
const kernel::Type& bloc_accepte() { return modeles().bloc; }

// Reads exactly YYYY-MM-DD, with nothing before or after. The length is tested first, which keeps
// every index below within the text.
std::optional<std::chrono::year_month_day> jour_iso(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  // Each remaining position must be an ASCII digit, so a sign or a space is refused: "2025-+1-01"
  // does not pass.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  // Needs digits already checked, as it turns characters into numbers without testing them. On
  // "2025-03-09", position 5 and length 2 give 3.
  const auto nombre_de = [&](std::size_t debut, std::size_t n) {
    int v = 0;
    for (std::size_t i = debut; i < debut + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::chrono::year_month_day jour{std::chrono::year{nombre_de(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(nombre_de(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(nombre_de(8, 2))}};
  // Building a date from a month 13 or a 30 February raises no error, so ok() has to be asked:
  // 2024-02-29 passes and 2023-02-29 does not. Year 0 is valid for the library and is refused
  // separately.
  if (!jour.ok() || jour.year() < std::chrono::year{1}) return std::nullopt;
  return jour;
}

ResultatDeComposition<commun::Json> composition_lue(const commun::Json& composition) {
  auto lue = composition_acceptee().lire(composition);
  if (lue.ok()) return std::move(lue).valeur().json();
  // Only a failed reading pays for this second pass, which goes over the original JSON again to
  // collect the errors for the report, under the name "composition".
  return ErreurDeComposition{kernel::rapport(composition_acceptee().erreurs(composition), "composition")};
}

}  // namespace orvalin::documents::domain
