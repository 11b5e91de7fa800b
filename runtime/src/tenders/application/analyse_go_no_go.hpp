#pragma once
// The go/no-go analysis over the model port: the pages shown to the model,
// its one call, the check of every fact it reports on the page it cites, and
// the sheet and text made of what holds.

#include <functional>
#include <nlohmann/ordered_map.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "tenders/domain/go_no_go.hpp"

namespace orvalin::tenders::application::go_no_go {

using domain::go_no_go::AnalyseGoNoGo;
using domain::go_no_go::Jour;
using domain::go_no_go::Point;
using domain::go_no_go::Rubrique;

// The consultation file: piece name (file name with its extension) → the
// texts of its pages, in the order of the files given.
using Pieces = nlohmann::ordered_map<std::string, std::vector<std::string>>;
// A page of the file: piece name, page number from 1.
using PageChoisie = std::pair<std::string, int>;

// The system text of the model call.
inline constexpr std::string_view SYSTEME =
    "Tu relèves les faits d'un dossier de consultation pour une fiche go / no go. Tu ne fais que remplir : chaque "
    "point vient des pages fournies, avec sa pièce, sa page et une citation recopiée mot pour mot. Réponds en JSON "
    "seulement.";

// The JSON schema of the model's answer.
commun::JsonOrdonne format_de_reponse();

// At most PAGES_PAR_RUBRIQUE pages where the heading's words occur most,
// ties in file order.
std::vector<PageChoisie> pages_choisies(const Pieces& pieces, const Rubrique& rubrique);

// The user message of the model call.
std::string demande(const Pieces& pieces, const std::vector<Rubrique>& rubriques, std::string_view consigne);

// One raw point of the answer read and checked against the file.
std::pair<Point, bool> verifier(const commun::Json& brut, const Pieces& pieces, const std::set<std::string>& rubriques);

// A deadline point holds only with a date read on its page: its quotation's,
// else the first line of the page stating the date of its value, which then
// becomes its quotation.
std::pair<Point, bool> date_a_la_page(const Point& point, std::string_view page);

// The points the model's answer gives, in its order: a fenced answer is
// unfenced; anything but an object whose `points` is an array gives none.
std::vector<commun::Json> points_de_la_reponse(std::string_view texte);

// Told of each step as it starts: 1 the model call, 2 the checks.
using Etape = std::function<void(int etape, const std::string& libelle)>;

// One model call, then code: checks, order, profile findings, recommendation.
AnalyseGoNoGo analyser(const Pieces& pieces, const commun::Json& profil, const std::vector<Rubrique>& rubriques,
                       kernel::PortLLM& llm, const kernel::EvenementArret& arret, Jour aujourd_hui,
                       std::string_view consigne = {}, const Etape& etape = {});

// The one-page sheet, in the document composition's schema.
commun::Json composition(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques, std::string_view titre);

// The short text given back to the agent.
std::string en_texte(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques);

}  // namespace orvalin::tenders::application::go_no_go
