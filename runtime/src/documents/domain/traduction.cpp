#include "documents/domain/traduction.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace orvalin::documents::domain {

namespace {

using commun::Json;
using commun::JsonOrdonne;

template <typename T>
using Lu = ResultatDeComposition<T>;

ErreurDeComposition erreur(std::string texte) { return ErreurDeComposition{std::move(texte)}; }

// --- The way in: fields of a validated block ----------------------------------
// Every declared field is present (defaults filled in) and of its declared type.

std::string texte(const Json& objet, const char* cle) { return objet.at(cle).get<std::string>(); }

std::string texte_net(const Json& objet, const char* cle) {
  return std::string(sans_blancs_autour(objet.at(cle).get_ref<const std::string&>()));
}

std::vector<std::string> textes(const Json& objet, const char* cle) {
  return objet.at(cle).get<std::vector<std::string>>();
}

std::vector<double> reels(const Json& objet, const char* cle) {
  std::vector<double> valeurs;
  const auto& liste = objet.at(cle);
  valeurs.reserve(liste.size());
  for (const auto& v : liste) valeurs.push_back(v.get<double>());
  return valeurs;
}

Sources sources(const Json& objet) {
  Sources lues;
  const auto& liste = objet.at("sources");
  lues.reserve(liste.size());
  for (const auto& s : liste) {
    SourceCitee source{texte(s, "file"), texte(s, "quote"), std::nullopt};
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
  if (const auto jour = jour_iso(texte)) return *jour;
  return erreur("« " + texte + " » n'est pas une date du calendrier au format AAAA-MM-JJ");
}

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
  return Tableau{textes(b, "columns"),
                 b.at("rows").get<std::vector<std::vector<std::string>>>(),
                 sources(b),
                 texte_net(b, "caption"),
                 source_lisible(b.at("source").get_ref<const std::string&>()),
                 b.at("total_rows").get<std::vector<std::int64_t>>(),
                 texte_net(b, "note")};
}

Encadre encadre_depuis(const Json& b) {
  const auto& role = b.at("role").get_ref<const std::string&>();
  return Encadre{texte(b, "text"), texte(b, "title"), sources(b), texte_net(b, "style"),
                 role == "attention" ? role : std::string()};
}

Citation citation_depuis(const Json& b) { return Citation{texte(b, "text"), texte(b, "author"), sources(b)}; }

Image image_depuis(const Json& b) {
  Image image{texte(b, "path"), texte(b, "caption")};
  image.position = texte(b, "position");
  image.legende_visible = b.at("show_caption").get<bool>();
  if (const auto& largeur = b.at("width_cm"); !largeur.is_null()) image.largeur_cm = largeur.get<double>();
  image.alignement = texte(b, "align");
  if (const auto& ancre = b.at("anchor"); !ancre.is_null())
    image.ancre = std::array<double, 3>{ancre.at("x_cm").get<double>(), ancre.at("y_cm").get<double>(),
                                        ancre.at("width_cm").get<double>()};
  image.source = source_lisible(b.at("source").get_ref<const std::string&>());
  return image;
}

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
  bool une_comparaison = false;
  bool un_statut = false;
  std::vector<std::string> comparaisons;
  std::vector<std::string> statuts;
  for (const auto& item : items) {
    chiffres.chiffres.emplace_back(texte(item, "value"), texte(item, "label"));
    const auto& comparaison = item.at("comparison").get_ref<const std::string&>();
    const auto& statut = item.at("status").get_ref<const std::string&>();
    une_comparaison = une_comparaison || !comparaison.empty();
    comparaisons.emplace_back(sans_blancs_autour(comparaison));
    statuts.push_back(comparaisons.back().empty() ? std::string() : statut);
    un_statut = un_statut || !statuts.back().empty();
  }
  if (une_comparaison) chiffres.comparaisons = std::move(comparaisons);
  if (un_statut) chiffres.statuts = std::move(statuts);
  return chiffres;
}

Graphique graphique_depuis(const Json& b) {
  Graphique graphique;
  graphique.style = texte(b, "style");
  graphique.libelles = textes(b, "labels");
  for (const auto& serie : b.at("series"))
    graphique.series.push_back(Serie{texte(serie, "name"), reels(serie, "values"), texte(serie, "role")});
  graphique.unite = texte(b, "unit");
  graphique.legende = texte(b, "caption");
  graphique.position = texte(b, "position");
  graphique.legende_visible = b.at("show_caption").get<bool>();
  graphique.largeur = texte(b, "width");
  graphique.mises_en_avant = textes(b, "highlight");
  graphique.annoter = texte(b, "annotate");
  graphique.sources = sources(b);
  graphique.source = source_lisible(b.at("source").get_ref<const std::string&>());
  graphique.commentaire = texte_net(b, "comment");
  return graphique;
}

Lu<Gantt> gantt_depuis(const Json& b) {
  Gantt gantt;
  for (const auto& tache : b.at("tasks")) {
    const auto debut = ESSAYER(date_de_tache(tache, "start"));
    const auto fin = ESSAYER(date_de_tache(tache, "end"));
    gantt.taches.push_back(Tache{texte(tache, "name"), debut, fin, texte(tache, "group")});
  }
  gantt.legende = texte(b, "caption");
  gantt.position = texte(b, "position");
  gantt.legende_visible = b.at("show_caption").get<bool>();
  gantt.sources = sources(b);
  gantt.source = source_lisible(b.at("source").get_ref<const std::string&>());
  return gantt;
}

Schema schema_depuis(const Json& b) {
  Schema schema;
  schema.nature = texte(b, "kind");
  for (const auto& noeud : b.at("nodes")) schema.noeuds.push_back(Noeud{texte(noeud, "id"), texte(noeud, "label")});
  for (const auto& lien : b.at("links"))
    schema.liens.push_back(Lien{texte(lien, "from"), texte(lien, "to"), texte(lien, "label")});
  schema.mermaid = texte_net(b, "mermaid");
  schema.legende = texte(b, "caption");
  schema.position = texte(b, "position");
  schema.legende_visible = b.at("show_caption").get<bool>();
  schema.sources = sources(b);
  schema.source = source_lisible(b.at("source").get_ref<const std::string&>());
  schema.commentaire = texte_net(b, "comment");
  return schema;
}

Dessin dessin_depuis(const Json& b) {
  Dessin dessin;
  dessin.svg = texte_net(b, "svg");
  dessin.legende = texte(b, "caption");
  dessin.position = texte(b, "position");
  dessin.legende_visible = b.at("show_caption").get<bool>();
  dessin.sources = sources(b);
  dessin.source = source_lisible(b.at("source").get_ref<const std::string&>());
  dessin.commentaire = texte_net(b, "comment");
  return dessin;
}

Frise frise_depuis(const Json& b) {
  Frise frise;
  for (const auto& evenement : b.at("events"))
    frise.evenements.push_back(Evenement{texte_net(evenement, "date"), texte_net(evenement, "label")});
  frise.legende = texte(b, "caption");
  frise.position = texte(b, "position");
  frise.legende_visible = b.at("show_caption").get<bool>();
  frise.sources = sources(b);
  frise.source = source_lisible(b.at("source").get_ref<const std::string&>());
  return frise;
}

Colonnes colonnes_depuis(const Json& b) {
  Colonnes colonnes{{}, sources(b)};
  for (const auto& cellule : b.at("cells"))
    colonnes.cellules.push_back(Cellule{texte_net(cellule, "title"), texte_net(cellule, "text"),
                                        textes(cellule, "items"), texte_net(cellule, "value")});
  return colonnes;
}

// The records of one validated block, appended to `blocs`: one record, or for
// a grid its flat run of cell markers and blocks closed by a grid end.
Lu<void> traduire(const Json& b, std::vector<Bloc>& blocs) {
  const auto& genre = b.at("type").get_ref<const std::string&>();
  if (genre == Paragraphe::genre)
    blocs.emplace_back(paragraphe_depuis(b));
  else if (genre == Titre::genre)
    blocs.emplace_back(titre_depuis(b));
  else if (genre == Liste::genre)
    blocs.emplace_back(liste_depuis(b));
  else if (genre == Tableau::genre)
    blocs.emplace_back(tableau_depuis(b));
  else if (genre == Encadre::genre)
    blocs.emplace_back(encadre_depuis(b));
  else if (genre == Citation::genre)
    blocs.emplace_back(citation_depuis(b));
  else if (genre == Image::genre)
    blocs.emplace_back(image_depuis(b));
  else if (genre == Champs::genre)
    blocs.emplace_back(champs_depuis(b));
  else if (genre == Synthese::genre)
    blocs.emplace_back(synthese_depuis(b));
  else if (genre == ChiffresCles::genre)
    blocs.emplace_back(chiffres_cles_depuis(b));
  else if (genre == Graphique::genre)
    blocs.emplace_back(graphique_depuis(b));
  else if (genre == Gantt::genre)
    blocs.emplace_back(ESSAYER(gantt_depuis(b)));
  else if (genre == Schema::genre)
    blocs.emplace_back(schema_depuis(b));
  else if (genre == Dessin::genre)
    blocs.emplace_back(dessin_depuis(b));
  else if (genre == Frise::genre)
    blocs.emplace_back(frise_depuis(b));
  else if (genre == Colonnes::genre)
    blocs.emplace_back(colonnes_depuis(b));
  else if (genre == SautDePage::genre)
    blocs.emplace_back(SautDePage{});
  else if (genre == Blanc::genre)
    blocs.emplace_back(Blanc{b.at("height_cm").get<double>()});
  else if (genre == Case::genre)
    blocs.emplace_back(Case{reels(b, "ratios")});
  else if (genre == FinDeGrille::genre)
    blocs.emplace_back(FinDeGrille{});
  else if (genre == "grid") {
    for (const auto& rangee : b.at("rows")) {
      bool premiere = true;
      for (const auto& cellule : rangee.at("cells")) {
        blocs.emplace_back(Case{premiere ? reels(rangee, "ratios") : std::vector<double>{}});
        premiere = false;
        for (const auto& bloc : cellule) ESSAYER(traduire(bloc, blocs));
      }
    }
    blocs.emplace_back(FinDeGrille{});
  } else {
    return erreur("genre de bloc inconnu : " + genre);
  }
  return commun::Rien{};
}

// --- The way back ---------------------------------------------------------------
// Objects and lists are sized up front: a long document writes tens of thousands
// of small ones.

JsonOrdonne objet(std::size_t cles) {
  JsonOrdonne o = JsonOrdonne::object();
  o.get_ref<JsonOrdonne::object_t&>().reserve(cles);
  return o;
}

// Each element written by `vers`, in order.
template <typename T, typename Ecriture>
JsonOrdonne liste_de(const std::vector<T>& elements, Ecriture vers) {
  JsonOrdonne liste = JsonOrdonne::array();
  auto& valeurs = liste.get_ref<JsonOrdonne::array_t&>();
  valeurs.reserve(elements.size());
  for (const auto& e : elements) valeurs.push_back(vers(e));
  return liste;
}

JsonOrdonne sources_vers_json(const Sources& sources) {
  return liste_de(sources, [](const SourceCitee& s) {
    auto o = objet(3);
    o["file"] = s.fichier;
    o["quote"] = s.extrait;
    o["page"] = s.page ? JsonOrdonne(*s.page) : JsonOrdonne(nullptr);
    return o;
  });
}

JsonOrdonne reels_vers_json(const std::vector<double>& valeurs) {
  return liste_de(valeurs, [](double v) { return JsonOrdonne(v); });
}

JsonOrdonne objet_du_genre(std::string_view genre, std::size_t cles) {
  auto o = objet(cles);
  o["type"] = genre;
  return o;
}

// Where a figure stands and what is shown beside it, each only when it is not
// the default.
void placement(JsonOrdonne& o, const std::string& position, bool legende_visible, const std::string& source,
               const std::string& commentaire = {}) {
  if (position != "auto") o["position"] = position;
  if (!legende_visible) o["show_caption"] = false;
  if (!source.empty()) o["source"] = source;
  if (!commentaire.empty()) o["comment"] = commentaire;
}

JsonOrdonne vers_json(const Titre& t) {
  auto o = objet_du_genre(Titre::genre, 6);
  o["text"] = t.texte;
  o["level"] = t.niveau;
  o["sources"] = sources_vers_json(t.sources);
  if (!t.exigences.empty()) o["requirements"] = t.exigences;
  if (!t.rappel.empty()) o["reminder"] = t.rappel;
  return o;
}

JsonOrdonne vers_json(const Paragraphe& p) {
  auto o = objet_du_genre(Paragraphe::genre, 3);
  o["text"] = p.texte;
  o["sources"] = sources_vers_json(p.sources);
  return o;
}

JsonOrdonne vers_json(const Liste& l) {
  auto o = objet_du_genre(Liste::genre, 4);
  o["items"] = l.elements;
  o["numbered"] = l.numerotee;
  o["sources"] = sources_vers_json(l.sources);
  return o;
}

JsonOrdonne vers_json(const Tableau& t) {
  auto o = objet_du_genre(Tableau::genre, 8);
  o["columns"] = t.colonnes;
  o["rows"] = t.lignes;
  o["sources"] = sources_vers_json(t.sources);
  if (!t.titre.empty()) o["caption"] = t.titre;
  if (!t.source.empty()) o["source"] = t.source;
  if (!t.totaux.empty()) o["total_rows"] = t.totaux;
  if (!t.note.empty()) o["note"] = t.note;
  return o;
}

JsonOrdonne vers_json(const Encadre& e) {
  auto o = objet_du_genre(Encadre::genre, 6);
  o["text"] = e.texte;
  o["title"] = e.titre;
  o["sources"] = sources_vers_json(e.sources);
  if (!e.style.empty()) o["style"] = e.style;
  if (!e.role.empty()) o["role"] = e.role;
  return o;
}

JsonOrdonne vers_json(const Citation& c) {
  auto o = objet_du_genre(Citation::genre, 4);
  o["text"] = c.texte;
  o["author"] = c.auteur;
  o["sources"] = sources_vers_json(c.sources);
  return o;
}

JsonOrdonne vers_json(const Image& i) {
  auto o = objet_du_genre(Image::genre, 9);
  o["path"] = i.chemin;
  o["caption"] = i.legende;
  placement(o, i.position, i.legende_visible, i.source);
  if (i.largeur_cm) o["width_cm"] = *i.largeur_cm;
  if (i.alignement != "center") o["align"] = i.alignement;
  if (i.ancre) {
    auto ancre = objet(3);
    ancre["x_cm"] = (*i.ancre)[0];
    ancre["y_cm"] = (*i.ancre)[1];
    ancre["width_cm"] = (*i.ancre)[2];
    o["anchor"] = std::move(ancre);
  }
  return o;
}

JsonOrdonne vers_json(const Champs& c) {
  auto o = objet_du_genre(Champs::genre, 3);
  o["fields"] = liste_de(c.paires, [](const Paire& paire) {
    auto champ = objet(2);
    champ["label"] = paire.first;
    champ["value"] = paire.second;
    return champ;
  });
  o["sources"] = sources_vers_json(c.sources);
  return o;
}

JsonOrdonne vers_json(const Synthese& s) {
  auto o = objet_du_genre(Synthese::genre, 5);
  o["title"] = s.titre;
  o["rows"] = liste_de(s.lignes, [](const LigneDeSynthese& l) {
    auto ligne = objet(4);
    ligne["requirement"] = l.exigence;
    ligne["source"] = l.source;
    ligne["commitment"] = l.engagement;
    ligne["section"] = l.section;
    return ligne;
  });
  o["sources"] = sources_vers_json(s.sources);
  if (s.consultation) o["consultation"] = true;
  return o;
}

// A figure's comparison and status are written when the record keeps an entry
// for it, empty or not.
JsonOrdonne vers_json(const ChiffresCles& c) {
  auto o = objet_du_genre(ChiffresCles::genre, 3);
  auto items = JsonOrdonne::array();
  for (std::size_t i = 0; i < c.chiffres.size(); ++i) {
    auto item = objet(4);
    item["value"] = c.chiffres[i].first;
    item["label"] = c.chiffres[i].second;
    if (i < c.comparaisons.size()) item["comparison"] = c.comparaisons[i];
    if (i < c.statuts.size()) item["status"] = c.statuts[i];
    items.push_back(std::move(item));
  }
  o["items"] = std::move(items);
  o["sources"] = sources_vers_json(c.sources);
  return o;
}

JsonOrdonne vers_json(const Graphique& g) {
  auto o = objet_du_genre(Graphique::genre, 15);
  o["style"] = g.style;
  o["labels"] = g.libelles;
  o["series"] = liste_de(g.series, [](const Serie& s) {
    auto serie = objet(3);
    serie["name"] = s.nom;
    serie["values"] = reels_vers_json(s.valeurs);
    if (s.role != "main") serie["role"] = s.role;
    return serie;
  });
  o["unit"] = g.unite;
  o["caption"] = g.legende;
  o["sources"] = sources_vers_json(g.sources);
  placement(o, g.position, g.legende_visible, g.source, g.commentaire);
  if (g.largeur != "auto") o["width"] = g.largeur;
  if (!g.mises_en_avant.empty()) o["highlight"] = g.mises_en_avant;
  if (g.annoter != "auto") o["annotate"] = g.annoter;
  return o;
}

JsonOrdonne vers_json(const Gantt& g) {
  auto o = objet_du_genre(Gantt::genre, 7);
  o["tasks"] = liste_de(g.taches, [](const Tache& t) {
    auto tache = objet(4);
    tache["name"] = t.nom;
    tache["start"] = date_iso(t.debut);
    tache["end"] = date_iso(t.fin);
    tache["group"] = t.groupe;
    return tache;
  });
  o["caption"] = g.legende;
  o["sources"] = sources_vers_json(g.sources);
  placement(o, g.position, g.legende_visible, g.source);
  return o;
}

JsonOrdonne vers_json(const Schema& s) {
  auto o = objet_du_genre(Schema::genre, 10);
  o["kind"] = s.nature;
  o["nodes"] = liste_de(s.noeuds, [](const Noeud& n) {
    auto noeud = objet(2);
    noeud["id"] = n.id;
    noeud["label"] = n.libelle;
    return noeud;
  });
  // Under its wire name `from`, never the record's.
  o["links"] = liste_de(s.liens, [](const Lien& l) {
    auto lien = objet(3);
    lien["from"] = l.de;
    lien["to"] = l.vers;
    lien["label"] = l.libelle;
    return lien;
  });
  if (!s.mermaid.empty()) o["mermaid"] = s.mermaid;
  o["caption"] = s.legende;
  o["sources"] = sources_vers_json(s.sources);
  placement(o, s.position, s.legende_visible, s.source, s.commentaire);
  return o;
}

JsonOrdonne vers_json(const Dessin& d) {
  auto o = objet_du_genre(Dessin::genre, 8);
  o["svg"] = d.svg;
  o["caption"] = d.legende;
  o["sources"] = sources_vers_json(d.sources);
  placement(o, d.position, d.legende_visible, d.source, d.commentaire);
  return o;
}

JsonOrdonne vers_json(const Frise& f) {
  auto o = objet_du_genre(Frise::genre, 7);
  o["events"] = liste_de(f.evenements, [](const Evenement& e) {
    auto evenement = objet(2);
    evenement["date"] = e.date;
    evenement["label"] = e.libelle;
    return evenement;
  });
  o["caption"] = f.legende;
  o["sources"] = sources_vers_json(f.sources);
  placement(o, f.position, f.legende_visible, f.source);
  return o;
}

JsonOrdonne vers_json(const Colonnes& colonnes) {
  auto o = objet_du_genre(Colonnes::genre, 3);
  o["cells"] = liste_de(colonnes.cellules, [](const Cellule& c) {
    auto cellule = objet(4);
    cellule["title"] = c.titre;
    cellule["text"] = c.texte;
    cellule["items"] = c.elements;
    cellule["value"] = c.valeur;
    return cellule;
  });
  o["sources"] = sources_vers_json(colonnes.sources);
  return o;
}

// Placed by code from the title block: no form the agent could write.
JsonOrdonne vers_json(const TeteDeLettre&) { return JsonOrdonne::object(); }
JsonOrdonne vers_json(const Signatures&) { return JsonOrdonne::object(); }

JsonOrdonne vers_json(const SautDePage&) { return objet_du_genre(SautDePage::genre, 1); }

JsonOrdonne vers_json(const Blanc& b) {
  auto o = objet_du_genre(Blanc::genre, 2);
  o["height_cm"] = b.hauteur_cm;
  return o;
}

JsonOrdonne vers_json(const Case& c) {
  auto o = objet_du_genre(Case::genre, 2);
  if (!c.parts.empty()) o["ratios"] = reels_vers_json(c.parts);
  return o;
}

JsonOrdonne vers_json(const FinDeGrille&) { return objet_du_genre(FinDeGrille::genre, 1); }

}  // namespace

ResultatDeComposition<Composition> composition_depuis(const commun::Json& composition) {
  const auto lue = ESSAYER(composition_lue(composition));
  Composition records{texte(lue, "title"), {}};
  const auto& blocs = lue.at("blocks");
  records.blocs.reserve(blocs.size());
  for (const auto& bloc : blocs) ESSAYER(traduire(bloc, records.blocs));
  ESSAYER(grilles_bien_formees(records.blocs));
  return records;
}

ResultatDeComposition<Bloc> bloc_depuis(const commun::Json& bloc) {
  const auto lue = ESSAYER(composition_lue(Json{{"title", "-"}, {"blocks", Json::array({bloc})}}));
  const auto& seul = lue.at("blocks").at(0);
  std::vector<Bloc> records;
  ESSAYER(traduire(seul, records));
  if (records.size() != 1) return erreur("une grille se remplace par la source (edit), pas par un seul bloc");
  return std::move(records.front());
}

ResultatDeComposition<void> grilles_bien_formees(const std::vector<Bloc>& blocs) {
  std::size_t attendues = 0;
  std::size_t vues = 0;
  bool ouverte = false;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    const auto bloc = "bloc " + std::to_string(i) + " : ";
    if (const auto* marque = std::get_if<Case>(&blocs[i])) {
      if (!marque->parts.empty()) {
        if (ouverte && vues != attendues)
          return erreur(bloc + "la rangée précédente a " + std::to_string(vues) + " cases pour " +
                        std::to_string(attendues) + " ratios");
        attendues = marque->parts.size();
        vues = 1;
        ouverte = true;
      } else {
        if (!ouverte) return erreur(bloc + "une case (cell) hors d'une grille ; la première a ses ratios");
        ++vues;
      }
    } else if (std::holds_alternative<FinDeGrille>(blocs[i])) {
      if (!ouverte || vues != attendues)
        return erreur(bloc + "fin de grille (grid_end) sans ses " + std::to_string(attendues) + " cases");
      ouverte = false;
    } else if (ouverte && !se_pose_dans_une_case(blocs[i])) {
      return erreur(bloc + "un " + std::string(genre_de(blocs[i])) + " ne se pose pas dans une case de grille");
    }
  }
  if (ouverte) return erreur("une grille sans sa fin (grid_end)");
  return commun::Rien{};
}

commun::JsonOrdonne composition_vers_dict(const Composition& composition) {
  auto dict = objet(2);
  dict["title"] = composition.titre;
  dict["blocks"] = liste_de(
      composition.blocs, [](const Bloc& bloc) { return std::visit([](const auto& b) { return vers_json(b); }, bloc); });
  return dict;
}

}  // namespace orvalin::documents::domain
