// The card's drafting plan, read once from its `[redaction]` table and the
// data files the card loader added to it.

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/redaction/rediger.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace lecture_du_plan {
namespace {

using commun::JsonOrdonne;

// Each reader below reports bad input through this one throw, so plan_depuis returns a whole plan
// or none. Being noreturn, it lets callers use the value right after their check with no else
// branch.
[[noreturn]] void plan_invalide(std::string_view detail) {
  throw DonneesInvalides("plan de rédaction illisible : " + std::string(detail));
}

std::string guillemets(std::string_view cle) { return "« " + std::string(cle) + " »"; }

// Absence and a wrong type are separate cases: a missing optional key gives "", but a key that is
// present and not a text throws even when it is optional. The prefix ou places the error, as in "«
// rubriques » n° 2 : « titre » manque".
std::string texte(const JsonOrdonne& table, std::string_view cle, std::string_view ou, bool requis) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) {
    if (requis) plan_invalide(std::string(ou) + guillemets(cle) + " manque");
    return {};
  }
  if (!v->is_string()) plan_invalide(std::string(ou) + guillemets(cle) + " doit être un texte");
  return v->get<std::string>();
}

// An instruction of the card is taken as text: a number or a flag written
// bare in the card reads as it is written; a list or a table is no instruction.
std::string consigne(const JsonOrdonne& table, std::string_view cle, bool requis) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  // dump gives the bare spelling, 12 as "12" and true as "true". Texts must not take this path,
  // since dump would keep their quotes; they go through texte, which also refuses lists and
  // tables.
  if (v && (v->is_number() || v->is_boolean())) return v->dump();
  return texte(table, cle, "", requis);
}

// An absent key means false. The value must be a real JSON boolean: 1 or "true" throws rather than
// being converted.
bool booleen(const JsonOrdonne& table, std::string_view cle, std::string_view ou) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return false;
  if (!v->is_boolean()) plan_invalide(std::string(ou) + guillemets(cle) + " doit valoir true ou false");
  return v->get<bool>();
}

std::vector<std::string> textes(const JsonOrdonne& table, std::string_view cle, std::string_view ou) {
  std::vector<std::string> sortie;
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return sortie;
  if (!v->is_array()) plan_invalide(std::string(ou) + guillemets(cle) + " doit être une liste de textes");
  for (const auto& e : *v) {
    // One entry that is not a text refuses the whole list; nothing is skipped, so the result keeps
    // the list's order and length.
    if (!e.is_string()) plan_invalide(std::string(ou) + guillemets(cle) + " doit être une liste de textes");
    sortie.push_back(e.get<std::string>());
  }
  return sortie;
}

// The tables of a list key; none when the key is absent.
std::vector<const JsonOrdonne*> tables(const JsonOrdonne& table, std::string_view cle) {
  std::vector<const JsonOrdonne*> sortie;
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return sortie;
  if (!v->is_array()) plan_invalide(guillemets(cle) + " doit être une liste de tables");
  for (const auto& e : *v) {
    if (!e.is_object()) plan_invalide(guillemets(cle) + " doit être une liste de tables");
    // The pointers lead into the caller's JSON, which must stay alive and unchanged while they are
    // used.
    sortie.push_back(&e);
  }
  return sortie;
}

// Where an entry of a list sits, for the error.
std::string entree(std::string_view cle, std::size_t rang) {
  // The callers increment their counter before the call, so ranks start at 1: the first bad
  // heading is reported as "« rubriques » n° 1 : ".
  return guillemets(cle) + " n° " + std::to_string(rang) + " : ";
}

Consignes consignes_du_plan(const JsonOrdonne& redaction) {
  Consignes c;
  // The five templates without which no section can be written, then the optional ones.
  const std::array<std::pair<std::string_view, std::string*>, 15> cles = {{
      {"systeme", &c.systeme},         {"points", &c.points},     {"paragraphes", &c.paragraphes},
      {"preuves", &c.preuves},         {"relecture", &c.relecture}, {"forme", &c.forme},
      {"affectation", &c.affectation}, {"couverture", &c.couverture}, {"attribuer", &c.attribuer},
      {"reecrire", &c.reecrire},       {"choisir", &c.choisir},     {"ancrer", &c.ancrer},
      {"classer", &c.classer},         {"engager", &c.engager},     {"rediger_libre", &c.rediger_libre},
  }};
  // Position decides what is required: indexes 0 to 4, systeme to relecture, throw when absent.
  // Moving an entry across that limit changes the rule. An absent optional template stays "",
  // which Rediger::executer tests before it takes the route that needs it.
  for (std::size_t i = 0; i < cles.size(); ++i) *cles[i].second = consigne(redaction, cles[i].first, i < 5);
  return c;
}

std::vector<Rubrique> rubriques_du_plan(const JsonOrdonne& redaction) {
  std::vector<Rubrique> rubriques;
  std::size_t rang = 0;
  for (const JsonOrdonne* t : tables(redaction, "rubriques")) {
    const std::string ou = entree("rubriques", ++rang);
    Rubrique r;
    r.titre = texte(*t, "titre", ou, true);
    // The presence check in texte lets a title of blanks through, so its squeezed form is tested
    // here; r.titre itself keeps the text as written.
    if (resserre(r.titre).empty()) plan_invalide(ou + guillemets("titre") + " est vide");
    r.mots = textes(*t, "mots", ou);
    r.ecartee = booleen(*t, "ecartee", ou);
    r.repli = booleen(*t, "repli", ou);
    rubriques.push_back(std::move(r));
  }
  // An absent key and an empty list both end here, because tables returns nothing for either.
  if (rubriques.empty()) plan_invalide(guillemets("rubriques") + " : au moins une rubrique est attendue");
  return rubriques;
}

// The library files grouped by trade in their order; the loader gives them no
// file name, so each is named after its trade, its point and its rank.
std::map<std::string, Bibliotheque> bibliotheque_du_plan(const JsonOrdonne& redaction) {
  // A vector of pairs keeps the trades in order of first appearance and the files of each in list
  // order, which a map keyed by trade would not do for the trades.
  std::vector<std::pair<std::string, std::vector<FichierDeBibliotheque>>> groupes;
  std::size_t rang = 0;
  for (const JsonOrdonne* t : tables(redaction, "bibliotheque_chargee")) {
    const std::string ou = entree("bibliotheque_chargee", ++rang);
    const std::string corps = texte(*t, "corps", ou, false);
    const std::string point = texte(*t, "point", ou, false);
    auto it = std::find_if(groupes.begin(), groupes.end(), [&](const auto& g) { return g.first == corps; });
    // emplace may move the whole vector, so the iterator it returns replaces the old one before
    // the file is added.
    if (it == groupes.end()) it = groupes.emplace(groupes.end(), corps, std::vector<FichierDeBibliotheque>{});
    // The rank runs over the whole list, not within a trade: for files of trades A, B, A the third
    // is named "A n° 3 (…)". Names therefore stay distinct even when trade and point repeat.
    it->second.push_back({corps + " n° " + std::to_string(rang) + " (" + point + ")", *t});
  }
  std::map<std::string, Bibliotheque> bibliotheque;
  // Each library is built once, from the complete group of its trade, after the whole list has
  // been read.
  for (const auto& [corps, fichiers] : groupes) bibliotheque[corps] = bibliotheque_depuis(fichiers);
  return bibliotheque;
}

std::map<std::string, std::vector<Lien>> liens_du_plan(const JsonOrdonne& redaction) {
  std::map<std::string, std::vector<Lien>> liens;
  std::size_t rang = 0;
  for (const JsonOrdonne* t : tables(redaction, "liens_charges")) {
    // A table without a trade is filed under the key "". Rediger::executer looks links up by the
    // frame's id, so the trade must equal that id to be found.
    const std::string corps = texte(*t, "corps", entree("liens_charges", ++rang), false);
    std::vector<Lien> lus = liens_depuis(*t);
    auto& du_corps = liens[corps];
    // Several tables may name the same trade: their links are appended in list order, none
    // replacing those read earlier.
    du_corps.insert(du_corps.end(), std::make_move_iterator(lus.begin()), std::make_move_iterator(lus.end()));
  }
  return liens;
}

}  // namespace
}  // namespace lecture_du_plan

PlanDeRedaction plan_depuis(const commun::JsonOrdonne& redaction, const commun::JsonOrdonne& trames_chargees) {
  using namespace lecture_du_plan;
  if (!redaction.is_object()) plan_invalide("la table [redaction] est attendue");
  PlanDeRedaction plan;
  plan.consignes = consignes_du_plan(redaction);
  plan.rubriques = rubriques_du_plan(redaction);
  // Null stands for no frames at all, while any other value must be a list of tables. Frames keep
  // their order here.
  if (!trames_chargees.is_null()) {
    if (!trames_chargees.is_array()) plan_invalide(guillemets("trames_chargees") + " doit être une liste de tables");
    for (const auto& t : trames_chargees) {
      if (!t.is_object()) plan_invalide(guillemets("trames_chargees") + " doit être une liste de tables");
      plan.trames.push_back(trame_depuis(t));
    }
  }
  plan.bibliotheque = bibliotheque_du_plan(redaction);
  // Emptiness is tested before the type, so an absent key, a null, {} and [] all leave the
  // engagements at their default. Only a value with content has to be a table.
  if (const JsonOrdonne* e = champ_de_table(redaction, "engagements_charges"); e && !e->empty()) {
    if (!e->is_object()) plan_invalide(guillemets("engagements_charges") + " doit être une table");
    plan.engagements = types_d_engagement_depuis(*e);
  }
  plan.liens = liens_du_plan(redaction);
  return plan;
}

}  // namespace orvalin::kernel::redaction
