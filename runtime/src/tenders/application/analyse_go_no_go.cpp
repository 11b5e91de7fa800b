#include "tenders/application/analyse_go_no_go.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <tuple>

#include "knowledge/knowledge.hpp"

namespace orvalin::tenders::application::go_no_go {

namespace {

using commun::Json;
using commun::JsonOrdonne;
using domain::go_no_go::CARACTERES_MAX;
using domain::go_no_go::CITATION_MIN;
using domain::go_no_go::Constat;
using domain::go_no_go::DATE_LIMITE;
using domain::go_no_go::date_lue;
using domain::go_no_go::NON_TROUVE;
using domain::go_no_go::PAGES_PAR_RUBRIQUE;
using domain::go_no_go::plat;
using domain::go_no_go::sans_blancs;

constexpr std::string_view POINTS_DE_SUSPENSION = "\xE2\x80\xA6";  // "…"

// Every page of the file flattened once, in file order.
struct PagesAplaties {
  explicit PagesAplaties(const Pieces& pieces) {
    for (const auto& [nom, pages] : pieces) {
      std::vector<std::string> plates;
      plates.reserve(pages.size());
      for (const auto& page : pages) plates.push_back(plat(page));
      par_piece.emplace_back(nom, std::move(plates));
    }
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> par_piece;
};

std::size_t occurrences(std::string_view page, std::string_view mot) {
  if (mot.empty()) return 0;
  std::size_t n = 0;
  for (auto at = page.find(mot); at != std::string_view::npos; at = page.find(mot, at + mot.size())) ++n;
  return n;
}

std::vector<PageChoisie> choisir(const PagesAplaties& aplaties, const Rubrique& rubrique) {
  std::vector<std::string> mots;
  for (const auto& m : rubrique.mots) mots.push_back(plat(m));
  struct Note {
    std::size_t score;
    PageChoisie page;
  };
  std::vector<Note> notes;
  for (const auto& [nom, pages] : aplaties.par_piece)
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::size_t score = 0;
      for (const auto& mot : mots) score += occurrences(pages[i], mot);
      if (score > 0) notes.push_back({score, {nom, static_cast<int>(i + 1)}});
    }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.score > b.score; });
  std::vector<PageChoisie> choisies;
  for (std::size_t i = 0; i < notes.size() && i < PAGES_PAR_RUBRIQUE; ++i) choisies.push_back(notes[i].page);
  return choisies;
}

// A value of the answer as text: a text as it is, nothing as empty, anything
// else as its JSON form.
std::string en_texte_brut(const Json& brut, const char* cle) {
  if (!brut.is_object()) return {};
  const auto v = brut.find(cle);
  if (v == brut.end() || v->is_null()) return {};
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// A whole number, a whole number written as text, or a number cut to its
// whole part; anything else is 0.
int page_de(const Json& brut) {
  if (!brut.is_object()) return 0;
  const auto v = brut.find("page");
  if (v == brut.end()) return 0;
  constexpr auto MAX = std::numeric_limits<int>::max();
  if (v->is_number_unsigned())
    return v->get<std::uint64_t>() > static_cast<std::uint64_t>(MAX) ? 0 : static_cast<int>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    return n > MAX || n < -MAX ? 0 : static_cast<int>(n);
  }
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    return std::isfinite(d) && std::abs(d) <= MAX ? static_cast<int>(d) : 0;
  }
  if (v->is_string()) {
    std::string t = sans_blancs(v->get<std::string>());
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    int n = 0;
    const auto [fin, erreur] = std::from_chars(t.data(), t.data() + t.size(), n);
    return erreur == std::errc() && fin == t.data() + t.size() && !t.empty() ? n : 0;
  }
  return 0;
}

std::string lignes(const std::vector<std::string>& morceaux) { return commun::joindre(morceaux, "\n"); }

std::string sans_extension(const std::string& piece) { return std::filesystem::path(piece).stem().string(); }

}  // namespace

JsonOrdonne format_de_reponse() {
  JsonOrdonne point = JsonOrdonne::object();
  point["type"] = "object";
  point["properties"] = JsonOrdonne::object();
  for (const char* cle : {"rubrique", "valeur", "piece"}) point["properties"][cle] = {{"type", "string"}};
  point["properties"]["page"] = {{"type", "integer"}};
  point["properties"]["citation"] = {{"type", "string"}};
  point["required"] = {"rubrique", "valeur", "piece", "page", "citation"};
  JsonOrdonne schema = JsonOrdonne::object();
  schema["type"] = "object";
  schema["properties"] = JsonOrdonne::object();
  schema["properties"]["points"] = {{"type", "array"}, {"items", point}};
  schema["required"] = {"points"};
  return schema;
}

std::vector<PageChoisie> pages_choisies(const Pieces& pieces, const Rubrique& rubrique) {
  return choisir(PagesAplaties(pieces), rubrique);
}

std::string demande(const Pieces& pieces, const std::vector<Rubrique>& rubriques, std::string_view consigne) {
  const PagesAplaties aplaties(pieces);
  std::vector<PageChoisie> choisies;
  for (const auto& r : rubriques)
    for (auto& page : choisir(aplaties, r))
      if (std::find(choisies.begin(), choisies.end(), page) == choisies.end()) choisies.push_back(std::move(page));
  const auto rang = [&](const std::string& piece) { return std::distance(pieces.begin(), pieces.find(piece)); };
  std::sort(choisies.begin(), choisies.end(), [&](const PageChoisie& a, const PageChoisie& b) {
    return std::pair(rang(a.first), a.second) < std::pair(rang(b.first), b.second);
  });

  std::vector<std::string> blocs;
  std::size_t total = 0;
  for (const auto& [piece, numero] : choisies) {
    std::string bloc = "[" + piece + " — page " + std::to_string(numero) + "]\n" +
                       sans_blancs(pieces.at(piece)[static_cast<std::size_t>(numero - 1)]);
    total += commun::longueur_utf8(bloc);
    if (total > CARACTERES_MAX) break;
    blocs.push_back(std::move(bloc));
  }

  std::vector<std::string> texte{std::string(consigne), "", "Rubriques (champ « rubrique ») :"};
  for (const auto& r : rubriques) texte.push_back("- " + r.id + " : " + r.titre);
  texte.insert(texte.end(), {"",
                             "Pages du dossier, chacune étiquetée [pièce — page N] (champ « piece » = le nom de la "
                             "pièce, champ « page » = N) :",
                             "", commun::joindre(blocs, "\n\n")});
  return lignes(texte);
}

std::pair<Point, bool> verifier(const Json& brut, const Pieces& pieces, const std::set<std::string>& rubriques) {
  Point p{.rubrique = en_texte_brut(brut, "rubrique"),
          .valeur = sans_blancs(en_texte_brut(brut, "valeur")),
          .piece = en_texte_brut(brut, "piece"),
          .page = page_de(brut),
          .citation = sans_blancs(en_texte_brut(brut, "citation"))};
  const auto piece = pieces.find(p.piece);
  const bool tient = rubriques.contains(p.rubrique) && !p.valeur.empty() && p.valeur != NON_TROUVE &&
                     piece != pieces.end() && p.page >= 1 && static_cast<std::size_t>(p.page) <= piece->second.size() &&
                     commun::longueur_utf8(p.citation) >= CITATION_MIN &&
                     p.citation.find(POINTS_DE_SUSPENSION) == std::string::npos &&
                     knowledge::citation_dans(p.citation, piece->second[static_cast<std::size_t>(p.page - 1)]);
  return {std::move(p), tient};
}

std::pair<Point, bool> date_a_la_page(const Point& point, std::string_view page) {
  if (date_lue(point.citation)) return {point, true};
  const auto date = date_lue(point.valeur);
  if (!date) return {point, false};
  std::size_t debut = 0;
  while (debut <= page.size()) {
    const auto fin = std::min(page.find('\n', debut), page.size());
    const std::string ligne = sans_blancs(page.substr(debut, fin - debut));
    if (date_lue(ligne) == date) {
      Point avec_ligne = point;
      avec_ligne.citation = ligne;
      return {std::move(avec_ligne), true};
    }
    debut = fin + 1;
  }
  return {point, false};
}

std::vector<Json> points_de_la_reponse(std::string_view reponse) {
  std::string texte = sans_blancs(reponse);
  if (texte.starts_with("```")) {
    texte.erase(0, 3);
    if (texte.starts_with("json")) texte.erase(0, 4);
  }
  if (texte.ends_with("```")) texte.erase(texte.size() - 3);
  const auto lu = commun::lire_json(texte, {.non_finis = false});
  std::vector<Json> points;
  if (!lu || !lu->is_object()) return points;
  const auto liste = lu->find("points");
  if (liste == lu->end() || !liste->is_array()) return points;
  for (const auto& p : *liste)
    if (p.is_object()) points.push_back(p);
  return points;
}

AnalyseGoNoGo analyser(const Pieces& pieces, const Json& profil, const std::vector<Rubrique>& rubriques,
                       kernel::PortLLM& llm, const kernel::EvenementArret& arret, Jour aujourd_hui,
                       std::string_view consigne, const Etape& etape) {
  if (etape) etape(1, "relevé des faits par le modèle");
  kernel::RequeteLLM requete;
  requete.systeme = std::string(SYSTEME);
  requete.messages.push_back(
      kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = demande(pieces, rubriques, consigne)});
  requete.format_json = format_de_reponse();
  const kernel::ReponseLLM reponse = llm.completer(requete, arret, [](const std::string&) {});

  if (etape) etape(2, "vérification des points");
  std::set<std::string> ids;
  for (const auto& r : rubriques) ids.insert(r.id);
  AnalyseGoNoGo analyse;
  std::vector<Point> gardes;
  for (const Json& brut : points_de_la_reponse(reponse.texte)) {
    auto [point, tient] = verifier(brut, pieces, ids);
    if (tient && point.rubrique == DATE_LIMITE)
      std::tie(point, tient) = date_a_la_page(point, pieces.at(point.piece)[static_cast<std::size_t>(point.page - 1)]);
    if (!tient) {
      analyse.rejetes.push_back(std::move(point));
    } else if (std::find(gardes.begin(), gardes.end(), point) == gardes.end()) {
      gardes.push_back(std::move(point));
    }
  }
  for (const auto& r : rubriques)
    for (const auto& p : gardes)
      if (p.rubrique == r.id) analyse.points.push_back(p);
  analyse.profil = domain::go_no_go::confronter(profil);
  analyse.recommandation = domain::go_no_go::recommander(rubriques, analyse.points, analyse.profil, aujourd_hui);
  return analyse;
}

Json composition(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques, std::string_view titre) {
  const auto& r = analyse.recommandation;
  Json encadre{{"type", "callout"},
               {"title", "Recommandation : " + std::string(domain::go_no_go::texte_du_verdict(r.verdict))},
               {"text", commun::joindre(r.raisons, " ")}};

  Json dossier = Json::array();
  for (const auto& rubrique : rubriques) {
    const auto points = analyse.de(rubrique.id);
    if (points.empty()) dossier.push_back({rubrique.titre, std::string(NON_TROUVE), "—"});
    for (const auto& p : points)
      dossier.push_back({rubrique.titre, p.valeur, sans_extension(p.piece) + ", p. " + std::to_string(p.page)});
  }

  Json profil = Json::array();
  for (const Constat& c : analyse.profil) profil.push_back({c.critere, c.valeur});
  const std::size_t rejetes = analyse.rejetes.size();
  profil.push_back(
      {"Vérification",
       "Chaque point est vérifié à la page indiquée ; un point absent est « non trouvé »" +
           (rejetes ? " ; " + std::to_string(rejetes) + " point(s) non retrouvé(s) écarté(s)." : std::string("."))});

  return Json{{"title", "Go / no go — " + std::string(titre)},
              {"blocks",
               {encadre,
                {{"type", "table"}, {"columns", {"Rubrique", "Ce que dit le DCE", "Pièce et page"}}, {"rows", dossier}},
                {{"type", "table"}, {"columns", {"Votre entreprise", "Ce que déclare le profil"}}, {"rows", profil}}}}};
}

std::string en_texte(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques) {
  const auto& r = analyse.recommandation;
  std::vector<std::string> texte{"Recommandation : " + std::string(domain::go_no_go::texte_du_verdict(r.verdict))};
  for (const auto& raison : r.raisons) texte.push_back("- " + raison);
  texte.emplace_back("Dossier :");
  for (const auto& rubrique : rubriques) {
    const auto points = analyse.de(rubrique.id);
    if (points.empty()) texte.push_back("- " + rubrique.titre + " : " + std::string(NON_TROUVE));
    for (const auto& p : points)
      texte.push_back("- " + rubrique.titre + " : " + p.valeur + " (" + p.source() + ", « " + p.citation + " »)");
  }
  texte.emplace_back("Profil :");
  for (const Constat& c : analyse.profil) texte.push_back("- " + c.critere + " : " + c.valeur);
  if (!analyse.rejetes.empty())
    texte.push_back("Écartés (citation non retrouvée à la page dite) : " + std::to_string(analyse.rejetes.size()));
  return lignes(texte);
}

}  // namespace orvalin::tenders::application::go_no_go
