/*
 * Turns a composition written as JSON into the flat list of block records a document is drawn
 * from, and writes such records back as JSON. On the way in, `composition_lue` runs first, and the
 * readers then take its result as complete: a missing key would throw rather than give an error
 * result. `traduire` then sends a block to the reader of its type through a table, or unrolls a
 * grid into markers and blocks, and `grilles_bien_formees` checks the whole list last. On the way
 * back a `vers_json` overload is picked by record type, and `Objet` leaves out the optional keys
 * that hold their default.
 */
#include "documents/domain/traduction.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvalin::documents::domain {

namespace {

using commun::Json;
using commun::JsonOrdonne;

// Either the value or the error that stopped the translation. `ESSAYER` hands on the value, or
// leaves the calling function with the error, so a function that uses it must itself return such a
// result.
template <typename T>
using Lu = ResultatDeComposition<T>;

ErreurDeComposition erreur(std::string texte) { return ErreurDeComposition{std::move(texte)}; }

// --- The way in: fields of a validated block ----------------------------------
// Every declared field is present (defaults filled in) and of its declared type.

std::string texte(const Json& objet, const char* cle) { return objet.at(cle).get<std::string>(); }

// Used where blanks at the ends mean nothing. A field holding only blanks becomes empty, and for
// an optional key such as `reminder` or `note` the way back then leaves the key out.
std::string texte_net(const Json& objet, const char* cle) {
  return std::string(sans_blancs_autour(objet.at(cle).get_ref<const std::string&>()));
}

std::vector<std::string> textes(const Json& objet, const char* cle) {
  return objet.at(cle).get<std::vector<std::string>>();
}

// Whole numbers are accepted as well: a JSON 3 is read as 3.0.
std::vector<double> reels(const Json& objet, const char* cle) {
  std::vector<double> valeurs;
  const auto& liste = objet.at(cle);
  valeurs.reserve(liste.size());
  for (const auto& v : liste) valeurs.push_back(v.get<double>());
  return valeurs;
}

// Shared by the blocks that cite sources; the order of the list is kept.
Sources sources(const Json& objet) {
  Sources lues;
  const auto& liste = objet.at("sources");
  lues.reserve(liste.size());
  for (const auto& s : liste) {
    SourceCitee source{texte(s, "file"), texte(s, "quote"), std::nullopt};
    // The `page` key is there even when no page was given. Null then leaves the optional empty,
    // and `sources_vers_json` turns that back into null.
    if (const auto& page = s.at("page"); !page.is_null()) source.page = page.get<std::int64_t>();
    lues.push_back(std::move(source));
  }
  return lues;
}

// Whether the block may stand in a grid cell.
bool se_pose_dans_une_case(const Bloc& bloc) {
  const auto genre = genre_de(bloc);
  return std::find(BLOCS_DE_CASE.begin(), BLOCS_DE_CASE.end(), genre) != BLOCS_DE_CASE.end();
}

// A task's date; the validator has refused any other form.
Lu<std::chrono::year_month_day> date_de_tache(const Json& tache, const char* cle) {
  const auto& texte = tache.at(cle).get_ref<const std::string&>();
  // An unreadable date ends the whole composition with a message. Reading the optional without
  // this test would be undefined behaviour if a bad date ever came this far.
  if (const auto jour = jour_iso(texte)) return *jour;
  return erreur("« " + texte + " » n'est pas une date du calendrier au format AAAA-MM-JJ");
}

// Zero-padded to the form `date_de_tache` asks for: 5 March 2024 gives "2024-03-05", ten
// characters and the closing null in a buffer of sixteen.
std::string date_iso(std::chrono::year_month_day date) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return tampon;
}

// --- The way in: one validated block to its records ----------------------------

Titre titre_depuis(const Json& b) {
  return Titre{texte(b, "text"), b.at("level").get<int>(), sources(b), textes(b, "requirements"),
               texte_net(b, "reminder")};
}

Paragraphe paragraphe_depuis(const Json& b) { return Paragraphe{texte(b, "text"), sources(b)}; }

Liste liste_depuis(const Json& b) { return Liste{textes(b, "items"), b.at("numbered").get<bool>(), sources(b)}; }

Tableau tableau_depuis(const Json& b) {
  // The values go in by position. Caption, displayed source and note are all strings, so two of
  // them swapped would still compile and end up in the wrong place.
  return Tableau{textes(b, "columns"),
                 b.at("rows").get<std::vector<std::vector<std::string>>>(),
                 sources(b),
                 texte_net(b, "caption"),
                 source_lisible(b.at("source").get_ref<const std::string&>()),
                 b.at("total_rows").get<std::vector<std::int64_t>>(),
                 texte_net(b, "note")};
}

Encadre encadre_depuis(const Json& b) {
  // Only "attention" survives as a role, the word theme.hpp holds in `ROLE_ATTENTION`. Any other
  // text becomes empty, and `vers_json` then writes no `role` key.
  const auto& role = b.at("role").get_ref<const std::string&>();
  return Encadre{texte(b, "text"), texte(b, "title"), sources(b), texte_net(b, "style"),
                 role == "attention" ? role : std::string()};
}

Citation citation_depuis(const Json& b) { return Citation{texte(b, "text"), texte(b, "author"), sources(b)}; }

// Read by hand rather than through `figure_depuis`, since an image takes no sources from its
// block. A null width or anchor leaves the optional empty, which is not the same as a width of 0.
Image image_depuis(const Json& b) {
  Image image{texte(b, "path"), texte(b, "caption")};
  image.position = texte(b, "position");
  image.legende_visible = b.at("show_caption").get<bool>();
  if (const auto& largeur = b.at("width_cm"); !largeur.is_null()) image.largeur_cm = largeur.get<double>();
  image.alignement = texte(b, "align");
  // The three numbers are stored as x, y, width. `vers_json` unpacks them by position, so both
  // places must keep this order.
  if (const auto& ancre = b.at("anchor"); !ancre.is_null())
    image.ancre = std::array<double, 3>{ancre.at("x_cm").get<double>(), ancre.at("y_cm").get<double>(),
                                        ancre.at("width_cm").get<double>()};
  image.source = source_lisible(b.at("source").get_ref<const std::string&>());
  return image;
}

// The label is the first half of a pair and the value the second; the key figures of
// `chiffres_cles_depuis` are stored the other way round, value first.
Champs champs_depuis(const Json& b) {
  Champs champs{{}, sources(b)};
  for (const auto& paire : b.at("fields")) champs.paires.emplace_back(texte(paire, "label"), texte(paire, "value"));
  return champs;
}

Synthese synthese_depuis(const Json& b) {
  Synthese synthese{{}, texte(b, "title"), sources(b), b.at("consultation").get<bool>()};
  for (const auto& ligne : b.at("rows"))
    synthese.lignes.push_back(LigneDeSynthese{texte(ligne, "requirement"), texte(ligne, "source"),
                                              texte(ligne, "commitment"), texte(ligne, "section")});
  return synthese;
}

// Comparisons are kept when one is written (white space counts), statuses when
// one stands beside a comparison that says something; a status without its
// comparison is dropped.
ChiffresCles chiffres_cles_depuis(const Json& b) {
  ChiffresCles chiffres{{}, sources(b)};
  const auto& items = b.at("items");
  // Comparisons and statuses are gathered for all items and kept only if a flag was raised. Each
  // list in the record is thus either empty or as long as `chiffres`, and one index serves all
  // three.
  bool une_comparaison = false;
  bool un_statut = false;
  std::vector<std::string> comparaisons;
  std::vector<std::string> statuts;
  for (const auto& item : items) {
    chiffres.chiffres.emplace_back(texte(item, "value"), texte(item, "label"));
    const auto& comparaison = item.at("comparison").get_ref<const std::string&>();
    const auto& statut = item.at("status").get_ref<const std::string&>();
    // Tested before trimming, while the status below is tested after it. Comparisons "+5 %", " "
    // and "" with statuses "a", "b" and "" give the comparisons "+5 %", "", "" and the statuses
    // "a", "", "": the "b" goes because its comparison is blank.
    une_comparaison = une_comparaison || !comparaison.empty();
    comparaisons.emplace_back(sans_blancs_autour(comparaison));
    // `back()` is the trimmed comparison pushed just above, so this line has to stay after it.
    statuts.push_back(comparaisons.back().empty() ? std::string() : statut);
    un_statut = un_statut || !statuts.back().empty();
  }
  if (une_comparaison) chiffres.comparaisons = std::move(comparaisons);
  if (un_statut) chiffres.statuts = std::move(statuts);
  return chiffres;
}

// The fields every figure but an image holds: the caption as written, where it
// stands, its sources, its displayed source and, for those that have one, its
// comment.
template <typename F>
F figure_depuis(const Json& b) {
  F figure;
  figure.legende = texte(b, "caption");
  figure.position = texte(b, "position");
  figure.legende_visible = b.at("show_caption").get<bool>();
  figure.sources = sources(b);
  figure.source = source_lisible(b.at("source").get_ref<const std::string&>());
  // The test is made at compile time on the record type. A figure record without a `commentaire`
  // member skips the line, and its block needs no `comment` key.
  if constexpr (requires { figure.commentaire; }) figure.commentaire = texte_net(b, "comment");
  return figure;
}

Graphique graphique_depuis(const Json& b) {
  auto graphique = figure_depuis<Graphique>(b);
  graphique.style = texte(b, "style");
  graphique.libelles = textes(b, "labels");
  for (const auto& serie : b.at("series"))
    graphique.series.push_back(Serie{texte(serie, "name"), reels(serie, "values"), texte(serie, "role")});
  graphique.unite = texte(b, "unit");
  graphique.largeur = texte(b, "width");
  graphique.mises_en_avant = textes(b, "highlight");
  graphique.annoter = texte(b, "annotate");
  return graphique;
}

// The one reader here that can fail, because of its dates, hence its `Lu` result, which `en_bloc`
// handles apart. The first bad date drops the whole chart.
Lu<Gantt> gantt_depuis(const Json& b) {
  auto gantt = figure_depuis<Gantt>(b);
  for (const auto& tache : b.at("tasks")) {
    const auto debut = ESSAYER(date_de_tache(tache, "start"));
    const auto fin = ESSAYER(date_de_tache(tache, "end"));
    gantt.taches.push_back(Tache{texte(tache, "name"), debut, fin, texte(tache, "group")});
  }
  return gantt;
}

Schema schema_depuis(const Json& b) {
  auto schema = figure_depuis<Schema>(b);
  schema.nature = texte(b, "kind");
  for (const auto& noeud : b.at("nodes")) schema.noeuds.push_back(Noeud{texte(noeud, "id"), texte(noeud, "label")});
  for (const auto& lien : b.at("links"))
    schema.liens.push_back(Lien{texte(lien, "from"), texte(lien, "to"), texte(lien, "label")});
  schema.mermaid = texte_net(b, "mermaid");
  return schema;
}

Dessin dessin_depuis(const Json& b) {
  auto dessin = figure_depuis<Dessin>(b);
  dessin.svg = texte_net(b, "svg");
  return dessin;
}

// Event dates stay free text, only trimmed; unlike the dates of a Gantt task they are never
// parsed, so "Spring" passes through as it is.
Frise frise_depuis(const Json& b) {
  auto frise = figure_depuis<Frise>(b);
  for (const auto& evenement : b.at("events"))
    frise.evenements.push_back(Evenement{texte_net(evenement, "date"), texte_net(evenement, "label")});
  return frise;
}

Colonnes colonnes_depuis(const Json& b) {
  Colonnes colonnes{{}, sources(b)};
  for (const auto& cellule : b.at("cells"))
    colonnes.cellules.push_back(Cellule{texte_net(cellule, "title"), texte_net(cellule, "text"),
                                        textes(cellule, "items"), texte_net(cellule, "value")});
  return colonnes;
}

SautDePage saut_de_page_depuis(const Json&) { return SautDePage{}; }
Blanc blanc_depuis(const Json& b) { return Blanc{b.at("height_cm").get<double>()}; }
// A grid may also arrive already flat, as cell and grid end blocks of their own. Its markers then
// come through here and meet the same final check as those unrolled by `traduire`.
Case case_depuis(const Json& b) { return Case{reels(b, "ratios")}; }
FinDeGrille fin_de_grille_depuis(const Json&) { return FinDeGrille{}; }

// A kind's translation as one record.
template <auto depuis>
Lu<Bloc> en_bloc(const Json& b) {
  // Tells a reader that returns a result, which has `ok()`, from one that returns a bare record.
  // Both end up with the same signature, which lets the table hold plain function pointers. A
  // record type that gained an `ok()` member would be taken for a result.
  if constexpr (requires { depuis(b).ok(); })
    return Bloc(ESSAYER(depuis(b)));
  else
    return Bloc(depuis(b));
}

using Traduction = Lu<Bloc> (*)(const Json&);

// The translation of every kind that gives one record, by wire type.
const std::unordered_map<std::string_view, Traduction>& traductions() {
  // Built on the first call and only read afterwards. The keys are views, so they must point to
  // text that outlives the table, as the `genre` constants do. "grid" has no entry because it
  // gives several records and is handled in `traduire`; a new kind of single block must be added
  // here or it is refused as unknown.
  static const std::unordered_map<std::string_view, Traduction> table{
      {Titre::genre, en_bloc<titre_depuis>},
      {Paragraphe::genre, en_bloc<paragraphe_depuis>},
      {Liste::genre, en_bloc<liste_depuis>},
      {Tableau::genre, en_bloc<tableau_depuis>},
      {Encadre::genre, en_bloc<encadre_depuis>},
      {Citation::genre, en_bloc<citation_depuis>},
      {Image::genre, en_bloc<image_depuis>},
      {Champs::genre, en_bloc<champs_depuis>},
      {Synthese::genre, en_bloc<synthese_depuis>},
      {ChiffresCles::genre, en_bloc<chiffres_cles_depuis>},
      {Graphique::genre, en_bloc<graphique_depuis>},
      {Gantt::genre, en_bloc<gantt_depuis>},
      {Schema::genre, en_bloc<schema_depuis>},
      {Dessin::genre, en_bloc<dessin_depuis>},
      {Frise::genre, en_bloc<frise_depuis>},
      {Colonnes::genre, en_bloc<colonnes_depuis>},
      {SautDePage::genre, en_bloc<saut_de_page_depuis>},
      {Blanc::genre, en_bloc<blanc_depuis>},
      {Case::genre, en_bloc<case_depuis>},
      {FinDeGrille::genre, en_bloc<fin_de_grille_depuis>},
  };
  return table;
}

// The records of one validated block, appended to `blocs`: one record, or for
// a grid its flat run of cell markers and blocks closed by a grid end.
Lu<void> traduire(const Json& b, std::vector<Bloc>& blocs) {
  const auto& genre = b.at("type").get_ref<const std::string&>();
  if (genre == "grid") {
    // A row with ratios 2 and 1 whose cells hold A, then B and C, becomes Case{2, 1}, A, Case{},
    // B, C. An empty cell still leaves its marker, so the count of cells stays right.
    for (const auto& rangee : b.at("rows")) {
      bool premiere = true;
      for (const auto& cellule : rangee.at("cells")) {
        // Only the first cell of a row carries the ratios. `grilles_bien_formees` relies on this:
        // a marker with ratios opens a row, one without continues it.
        blocs.emplace_back(Case{premiere ? reels(rangee, "ratios") : std::vector<double>{}});
        premiere = false;
        // An error here leaves the records already appended in `blocs`; both callers then return
        // the error and drop the list.
        for (const auto& bloc : cellule) ESSAYER(traduire(bloc, blocs));
      }
    }
    // One end closes the whole grid, after its last row, not one per row.
    blocs.emplace_back(FinDeGrille{});
    return commun::Rien{};
  }
  const auto traduction = traductions().find(genre);
  if (traduction == traductions().end()) return erreur("genre de bloc inconnu : " + genre);
  blocs.push_back(ESSAYER(traduction->second(b)));
  return commun::Rien{};
}

// --- The way back ---------------------------------------------------------------

// Each element written by `vers`, in order.
template <typename T, typename Ecriture>
JsonOrdonne liste_de(const std::vector<T>& elements, Ecriture vers) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null.
  JsonOrdonne liste = JsonOrdonne::array();
  auto& valeurs = liste.get_ref<JsonOrdonne::array_t&>();
  valeurs.reserve(elements.size());
  for (const auto& e : elements) valeurs.push_back(vers(e));
  return liste;
}

// Declared ahead because `Objet::sources` calls it, while its own body is written with `Objet`.
JsonOrdonne sources_vers_json(const Sources& sources);

// An object written key after key in the order of the calls, sized up front (a
// long document writes tens of thousands of small ones). `si` writes a key only
// when its value is not the schema's default.
class Objet {
 public:
  // The count is room set aside, not a limit: keys left out by `si` cost nothing, and a key beyond
  // it only makes the storage grow. With a `genre`, the count includes the `type` key.
  explicit Objet(std::size_t cles) { o_.get_ref<JsonOrdonne::object_t&>().reserve(cles); }
  Objet(std::string_view genre, std::size_t cles) : Objet(cles) { cle("type", genre); }

  template <typename T>
  Objet& cle(std::string_view nom, T&& valeur) {
    // Appends without looking for the name, so a key written twice would stand twice in the
    // object. The round brackets around the value matter too: with braces the JSON library could
    // take the value for a one-element list.
    o_.get_ref<JsonOrdonne::object_t&>().emplace_back(std::string(nom), JsonOrdonne(std::forward<T>(valeur)));
    return *this;
  }
  // The value is worked out by the caller even when `ecrite` is false. An argument that reads an
  // optional or an index therefore needs its own guard, as in the overloads for Image and
  // ChiffresCles.
  template <typename T>
  Objet& si(bool ecrite, std::string_view nom, T&& valeur) {
    if (ecrite) cle(nom, std::forward<T>(valeur));
    return *this;
  }
  // Written even when the list is empty, unlike the optional keys.
  Objet& sources(const Sources& sources) { return cle("sources", sources_vers_json(sources)); }
  // Where a figure stands and what is shown beside it.
  Objet& placement(const std::string& position, bool legende_visible, const std::string& source,
                   const std::string& commentaire = {}) {
    // A figure with position "auto", a visible caption, no source and no comment adds no key at
    // all. Callers whose record has no comment leave out the last argument.
    return si(position != "auto", "position", position)
        .si(!legende_visible, "show_caption", false)
        .si(!source.empty(), "source", source)
        .si(!commentaire.empty(), "comment", commentaire);
  }

  // Moves the object out, so it must be the last call of a chain.
  JsonOrdonne fin() { return std::move(o_); }

 private:
  JsonOrdonne o_ = JsonOrdonne::object();
};

JsonOrdonne sources_vers_json(const Sources& sources) {
  return liste_de(sources, [](const SourceCitee& s) {
    return Objet(3)
        .cle("file", s.fichier)
        .cle("quote", s.extrait)
        .cle("page", s.page ? JsonOrdonne(*s.page) : JsonOrdonne(nullptr))
        .fin();
  });
}

// The values stay reals, so ratios given as 2 and 1 are written back as 2.0 and 1.0.
JsonOrdonne reels_vers_json(const std::vector<double>& valeurs) {
  return liste_de(valeurs, [](double v) { return JsonOrdonne(v); });
}

// Text, level and sources are written in any case; a title without requirements or reminder has
// just these and its type.
JsonOrdonne vers_json(const Titre& t) {
  return Objet(Titre::genre, 6)
      .cle("text", t.texte)
      .cle("level", t.niveau)
      .sources(t.sources)
      .si(!t.exigences.empty(), "requirements", t.exigences)
      .si(!t.rappel.empty(), "reminder", t.rappel)
      .fin();
}

JsonOrdonne vers_json(const Paragraphe& p) {
  return Objet(Paragraphe::genre, 3).cle("text", p.texte).sources(p.sources).fin();
}

JsonOrdonne vers_json(const Liste& l) {
  return Objet(Liste::genre, 4).cle("items", l.elements).cle("numbered", l.numerotee).sources(l.sources).fin();
}

JsonOrdonne vers_json(const Tableau& t) {
  return Objet(Tableau::genre, 8)
      .cle("columns", t.colonnes)
      .cle("rows", t.lignes)
      .sources(t.sources)
      .si(!t.titre.empty(), "caption", t.titre)
      .si(!t.source.empty(), "source", t.source)
      .si(!t.totaux.empty(), "total_rows", t.totaux)
      .si(!t.note.empty(), "note", t.note)
      .fin();
}

JsonOrdonne vers_json(const Encadre& e) {
  return Objet(Encadre::genre, 6)
      .cle("text", e.texte)
      .cle("title", e.titre)
      .sources(e.sources)
      .si(!e.style.empty(), "style", e.style)
      .si(!e.role.empty(), "role", e.role)
      .fin();
}

JsonOrdonne vers_json(const Citation& c) {
  return Objet(Citation::genre, 4).cle("text", c.texte).cle("author", c.auteur).sources(c.sources).fin();
}

// No `sources` key: an image accepted from the agent cites none.
JsonOrdonne vers_json(const Image& i) {
  // Reads the optional without a test, so it may be called only when an anchor is there; the
  // conditional in the `anchor` line below sees to that.
  auto ancre = [&i] {
    const auto& [x, y, largeur] = *i.ancre;
    return Objet(3).cle("x_cm", x).cle("y_cm", y).cle("width_cm", largeur).fin();
  };
  return Objet(Image::genre, 9)
      .cle("path", i.chemin)
      .cle("caption", i.legende)
      .placement(i.position, i.legende_visible, i.source)
      .si(i.largeur_cm.has_value(), "width_cm", i.largeur_cm.value_or(0))
      .si(i.alignement != "center", "align", i.alignement)
      .si(i.ancre.has_value(), "anchor", i.ancre ? ancre() : JsonOrdonne())
      .fin();
}

JsonOrdonne vers_json(const Champs& c) {
  auto paire = [](const Paire& p) { return Objet(2).cle("label", p.first).cle("value", p.second).fin(); };
  return Objet(Champs::genre, 3).cle("fields", liste_de(c.paires, paire)).sources(c.sources).fin();
}

JsonOrdonne vers_json(const Synthese& s) {
  auto ligne = [](const LigneDeSynthese& l) {
    return Objet(4)
        .cle("requirement", l.exigence)
        .cle("source", l.source)
        .cle("commitment", l.engagement)
        .cle("section", l.section)
        .fin();
  };
  return Objet(Synthese::genre, 5)
      .cle("title", s.titre)
      .cle("rows", liste_de(s.lignes, ligne))
      .sources(s.sources)
      .si(s.consultation, "consultation", true)
      .fin();
}

// A figure's comparison and status are written when the record keeps an entry
// for it, empty or not.
JsonOrdonne vers_json(const ChiffresCles& c) {
  auto items = JsonOrdonne::array();
  // The index is tested twice per key: once to decide whether the key is written, once to keep the
  // argument from reading past the end of a shorter or empty list. Three figures without
  // comparisons get only `value` and `label`.
  for (std::size_t i = 0; i < c.chiffres.size(); ++i)
    items.push_back(Objet(4)
                        .cle("value", c.chiffres[i].first)
                        .cle("label", c.chiffres[i].second)
                        .si(i < c.comparaisons.size(), "comparison", i < c.comparaisons.size() ? c.comparaisons[i] : "")
                        .si(i < c.statuts.size(), "status", i < c.statuts.size() ? c.statuts[i] : "")
                        .fin());
  return Objet(ChiffresCles::genre, 3).cle("items", std::move(items)).sources(c.sources).fin();
}

JsonOrdonne vers_json(const Graphique& g) {
  // "main" is the default role of a series and is left out.
  auto serie = [](const Serie& s) {
    return Objet(3)
        .cle("name", s.nom)
        .cle("values", reels_vers_json(s.valeurs))
        .si(s.role != "main", "role", s.role)
        .fin();
  };
  return Objet(Graphique::genre, 15)
      .cle("style", g.style)
      .cle("labels", g.libelles)
      .cle("series", liste_de(g.series, serie))
      .cle("unit", g.unite)
      .cle("caption", g.legende)
      .sources(g.sources)
      .placement(g.position, g.legende_visible, g.source, g.commentaire)
      .si(g.largeur != "auto", "width", g.largeur)
      .si(!g.mises_en_avant.empty(), "highlight", g.mises_en_avant)
      .si(g.annoter != "auto", "annotate", g.annoter)
      .fin();
}

JsonOrdonne vers_json(const Gantt& g) {
  auto tache = [](const Tache& t) {
    return Objet(4)
        .cle("name", t.nom)
        .cle("start", date_iso(t.debut))
        .cle("end", date_iso(t.fin))
        .cle("group", t.groupe)
        .fin();
  };
  return Objet(Gantt::genre, 7)
      .cle("tasks", liste_de(g.taches, tache))
      .cle("caption", g.legende)
      .sources(g.sources)
      .placement(g.position, g.legende_visible, g.source)
      .fin();
}

// A link goes under its wire name `from`, never the record's.
JsonOrdonne vers_json(const Schema& s) {
  auto noeud = [](const Noeud& n) { return Objet(2).cle("id", n.id).cle("label", n.libelle).fin(); };
  auto lien = [](const Lien& l) { return Objet(3).cle("from", l.de).cle("to", l.vers).cle("label", l.libelle).fin(); };
  return Objet(Schema::genre, 10)
      .cle("kind", s.nature)
      .cle("nodes", liste_de(s.noeuds, noeud))
      .cle("links", liste_de(s.liens, lien))
      .si(!s.mermaid.empty(), "mermaid", s.mermaid)
      .cle("caption", s.legende)
      .sources(s.sources)
      .placement(s.position, s.legende_visible, s.source, s.commentaire)
      .fin();
}

JsonOrdonne vers_json(const Dessin& d) {
  return Objet(Dessin::genre, 8)
      .cle("svg", d.svg)
      .cle("caption", d.legende)
      .sources(d.sources)
      .placement(d.position, d.legende_visible, d.source, d.commentaire)
      .fin();
}

JsonOrdonne vers_json(const Frise& f) {
  auto evenement = [](const Evenement& e) { return Objet(2).cle("date", e.date).cle("label", e.libelle).fin(); };
  return Objet(Frise::genre, 7)
      .cle("events", liste_de(f.evenements, evenement))
      .cle("caption", f.legende)
      .sources(f.sources)
      .placement(f.position, f.legende_visible, f.source)
      .fin();
}

// All four keys of a cell are written, empty ones included.
JsonOrdonne vers_json(const Colonnes& c) {
  auto cellule = [](const Cellule& x) {
    return Objet(4).cle("title", x.titre).cle("text", x.texte).cle("items", x.elements).cle("value", x.valeur).fin();
  };
  return Objet(Colonnes::genre, 3).cle("cells", liste_de(c.cellules, cellule)).sources(c.sources).fin();
}

// Placed by code from the title block: no form the agent could write.
JsonOrdonne vers_json(const TeteDeLettre&) { return JsonOrdonne::object(); }
// Neither overload writes even a `type`, but both must exist: `std::visit` in
// `composition_vers_dict` needs a `vers_json` for every kind a Bloc can hold. Such a record still
// takes a place in `blocks`, as an empty object.
JsonOrdonne vers_json(const Signatures&) { return JsonOrdonne::object(); }

JsonOrdonne vers_json(const SautDePage&) { return Objet(SautDePage::genre, 1).fin(); }

JsonOrdonne vers_json(const Blanc& b) { return Objet(Blanc::genre, 2).cle("height_cm", b.hauteur_cm).fin(); }

// A grid goes back as its flat run of markers and blocks, not as nested rows. A missing `ratios`
// key marks a cell that continues its row.
JsonOrdonne vers_json(const Case& c) {
  return Objet(Case::genre, 2).si(!c.parts.empty(), "ratios", reels_vers_json(c.parts)).fin();
}

JsonOrdonne vers_json(const FinDeGrille&) { return Objet(FinDeGrille::genre, 1).fin(); }

}  // namespace

ResultatDeComposition<Composition> composition_depuis(const commun::Json& composition) {
  // From here on only the checked copy is read, since the raw input may lack the defaults.
  const auto lue = ESSAYER(composition_lue(composition));
  Composition records{texte(lue, "title"), {}};
  const auto& blocs = lue.at("blocks");
  // A lower bound only: a grid counts as one block here but adds several records.
  records.blocs.reserve(blocs.size());
  for (const auto& bloc : blocs) ESSAYER(traduire(bloc, records.blocs));
  // Has to wait for the full list, as a grid given flat is spread over several blocks and none of
  // them can be judged alone.
  ESSAYER(grilles_bien_formees(records.blocs));
  return records;
}

ResultatDeComposition<Bloc> bloc_depuis(const commun::Json& bloc) {
  // The block is wrapped in a composition of its own so that it passes the same checks as a full
  // one. The title "-" is only a filler and is never read back.
  const auto lue = ESSAYER(composition_lue(Json{{"title", "-"}, {"blocks", Json::array({bloc})}}));
  const auto& seul = lue.at("blocks").at(0);
  std::vector<Bloc> records;
  ESSAYER(traduire(seul, records));
  // A grid with a single empty cell already gives two records, a marker and the grid end, so it
  // cannot stand in for one block. Whether a lone cell or grid end suits its neighbours is not
  // judged here; that takes `grilles_bien_formees` on the whole list.
  if (records.size() != 1) return erreur("une grille se remplace par la source (edit), pas par un seul bloc");
  return std::move(records.front());
}

// Walks the list once, with the number of ratios of the current row, the cells seen in it and
// whether a grid is open. For ratios 2 and 1, the first marker sets 2 expected and 1 seen, the
// next makes it 2 seen, and the grid end finds them equal.
ResultatDeComposition<void> grilles_bien_formees(const std::vector<Bloc>& blocs) {
  std::size_t attendues = 0;
  std::size_t vues = 0;
  bool ouverte = false;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    // The position counts from 0 in the flat list, where the markers count too, so after a grid it
    // is not the block's rank in a nested composition.
    const auto bloc = "bloc " + std::to_string(i) + " : ";
    if (const auto* marque = std::get_if<Case>(&blocs[i])) {
      if (!marque->parts.empty()) {
        // A marker with ratios also ends the row before it, so that row must be complete by now.
        if (ouverte && vues != attendues)
          return erreur(bloc + "la rangée précédente a " + std::to_string(vues) + " cases pour " +
                        std::to_string(attendues) + " ratios");
        attendues = marque->parts.size();
        vues = 1;
        ouverte = true;
      } else {
        if (!ouverte) return erreur(bloc + "une case (cell) hors d'une grille ; la première a ses ratios");
        // A cell too many is not refused at once; the next row or the grid end finds the counts
        // unequal.
        ++vues;
      }
    } else if (std::holds_alternative<FinDeGrille>(blocs[i])) {
      // Refuses both an end with no open grid and a last row with too few or too many cells.
      if (!ouverte || vues != attendues)
        return erreur(bloc + "fin de grille (grid_end) sans ses " + std::to_string(attendues) + " cases");
      // The counts can stay as they are, since the first marker of the next grid sets them again.
      ouverte = false;
    } else if (ouverte && !se_pose_dans_une_case(blocs[i])) {
      return erreur(bloc + "un " + std::string(genre_de(blocs[i])) + " ne se pose pas dans une case de grille");
    }
  }
  // The loop sees a missing end only if something later breaks a rule, so a grid still open after
  // the last block is caught here.
  if (ouverte) return erreur("une grille sans sa fin (grid_end)");
  return commun::Rien{};
}

commun::JsonOrdonne composition_vers_dict(const Composition& composition) {
  // The overload is chosen by the type the Bloc holds, so a new kind of record needs its own
  // `vers_json` before this compiles.
  auto bloc = [](const Bloc& b) { return std::visit([](const auto& record) { return vers_json(record); }, b); };
  return Objet(2).cle("title", composition.titre).cle("blocks", liste_de(composition.blocs, bloc)).fin();
}

}  // namespace orvalin::documents::domain
