/*
 * Turns a parsed frame table into a `Trame` and builds the JSON blocks of a document. Reading
 * rests on one rule for absence, set by `champ_de_table`, with a typed reader above it for each
 * kind of value: an absent key gives a default or, if required, an error, and a value of the wrong
 * type always throws. Each reader receives a text saying where it is in the frame, which grows
 * from the frame to the point or clause, so that an error names its place. The block builders do
 * no checking and write what they are given.
 */
#include "kernel/redaction/enregistrements.hpp"

#include <algorithm>

#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {

using commun::JsonOrdonne;

[[noreturn]] void trame_invalide(std::string_view ou, std::string_view cle, std::string_view attendu) {
  throw DonneesInvalides("trame illisible : " + std::string(ou) + " : « " + std::string(cle) + " » " +
                         std::string(attendu));
}

// A required text may still be empty: `requis` rejects an absent or null key and nothing else.
std::string texte_de_trame(const JsonOrdonne& table, std::string_view cle, std::string_view ou, bool requis) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) {
    if (requis) trame_invalide(ou, cle, "manque");
    return {};
  }
  if (!v->is_string()) trame_invalide(ou, cle, "doit être un texte");
  return v->get<std::string>();
}

std::vector<std::string> textes_de_trame(const JsonOrdonne& table, std::string_view cle, std::string_view ou) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return {};
  if (!v->is_array()) trame_invalide(ou, cle, "doit être une liste de textes");
  std::vector<std::string> sortie;
  for (const auto& e : *v) {
    if (!e.is_string()) trame_invalide(ou, cle, "doit être une liste de textes");
    sortie.push_back(e.get<std::string>());
  }
  return sortie;
}

bool booleen_de_trame(const JsonOrdonne& table, std::string_view cle, std::string_view ou, bool defaut) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return defaut;
  if (!v->is_boolean()) trame_invalide(ou, cle, "doit valoir true ou false");
  return v->get<bool>();
}

// A number written 6.0 is refused, since JSON parsing makes it a float. The range is left
// unchecked, so negative values pass.
std::int64_t entier_de_trame(const JsonOrdonne& table, std::string_view cle, std::string_view ou,
                             std::int64_t defaut) {
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return defaut;
  if (!v->is_number_integer()) trame_invalide(ou, cle, "doit être un nombre entier");
  return v->get<std::int64_t>();
}

// Returns a reference to avoid copying the list. The empty list is static so that the reference
// stays valid after the call; otherwise it points into `table`, which must outlive its use.
const JsonOrdonne& tables_de_trame(const JsonOrdonne& table, std::string_view cle, std::string_view ou) {
  static const JsonOrdonne vide = JsonOrdonne::array();
  const JsonOrdonne* v = champ_de_table(table, cle);
  if (!v) return vide;
  if (!v->is_array() || !std::all_of(v->begin(), v->end(), [](const JsonOrdonne& e) { return e.is_object(); }))
    trame_invalide(ou, cle, "doit être une liste de tables");
  return *v;
}

}  // namespace

// Null counts as absent, so a key set to null takes its default like a missing one. The pointer
// leads into `table` and holds as long as that table lives unchanged.
const JsonOrdonne* champ_de_table(const JsonOrdonne& table, std::string_view cle) {
  if (!table.is_object()) return nullptr;
  const auto it = table.find(std::string(cle));
  return it == table.end() || it->is_null() ? nullptr : &*it;
}

// The requirement's own id comes first, then the duplicates in their stored order; with no
// duplicates the list still holds one id.
std::vector<std::string> Exigence::ids() const {
  std::vector<std::string> sortie{id};
  sortie.insert(sortie.end(), doublons.begin(), doublons.end());
  return sortie;
}

bool Trame::attire_l_exigence(const Exigence& exigence) const {
  return hors_par_le_code(exigence, attire);
}

// The first fault found ends the reading with an exception, so no partly filled frame reaches the
// caller.
Trame trame_depuis(const JsonOrdonne& table) {
  if (!table.is_object()) throw DonneesInvalides("trame illisible : une table est attendue");
  Trame t;
  t.id = texte_de_trame(table, "id", "trame", true);
  // The id is read before everything else because every later error message names the frame by it.
  const std::string ou = "trame " + t.id;
  t.nom = texte_de_trame(table, "nom", ou, false);
  if (t.nom.empty()) t.nom = t.id;
  t.section = texte_de_trame(table, "section", ou, true);
  t.mots_du_lot = textes_de_trame(table, "mots_du_lot", ou);
  for (const auto& p : tables_de_trame(table, "points", ou)) {
    PointDeTrame point;
    point.titre = texte_de_trame(p, "titre", ou + ", point", true);
    // From here on an error names the point by its title, which is why the title is read first.
    const std::string du_point = ou + ", point « " + point.titre + " »";
    point.attendu = texte_de_trame(p, "attendu", du_point, false);
    point.questions = textes_de_trame(p, "questions", du_point);
    point.pieces = textes_de_trame(p, "pieces", du_point);
    point.site = booleen_de_trame(p, "site", du_point, false);
    point.moyens = booleen_de_trame(p, "moyens", du_point, false);
    t.points.push_back(std::move(point));
  }
  t.question_du_titre = texte_de_trame(table, "question_du_titre", ou, false);
  t.pieces_du_titre = textes_de_trame(table, "pieces_du_titre", ou);
  t.hors_section = textes_de_trame(table, "hors_section", ou);
  t.attire = textes_de_trame(table, "attire", ou);
  t.hors_du_lot = textes_de_trame(table, "hors_du_lot", ou);
  if (const JsonOrdonne* roles = champ_de_table(table, "roles_des_pieces")) {
    if (!roles->is_object()) trame_invalide(ou, "roles_des_pieces", "doit être une table");
    // A list of pairs keeps the roles in the order in which the table gives them; a sorted map
    // would lose it.
    for (const auto& [nature, role] : roles->items()) {
      if (!role.is_string()) trame_invalide(ou, "roles_des_pieces", "doit donner un texte par pièce");
      t.roles_des_pieces.emplace_back(nature, role.get<std::string>());
    }
  }
  t.sans_engagement = textes_de_trame(table, "sans_engagement", ou);
  for (const auto& c : tables_de_trame(table, "clauses", ou)) {
    ClauseDExploitation clause;
    clause.id = texte_de_trame(c, "id", ou + ", clause", true);
    const std::string de_la_clause = ou + ", clause " + clause.id;
    clause.point = texte_de_trame(c, "point", de_la_clause, true);
    clause.question = texte_de_trame(c, "question", de_la_clause, true);
    clause.indices = textes_de_trame(c, "indices", de_la_clause);
    clause.pieces = textes_de_trame(c, "pieces", de_la_clause);
    clause.suite = entier_de_trame(c, "suite", de_la_clause, 0);
    // The defaults 0 and 6 repeat those of `ClauseDExploitation`; change both places together, or
    // a clause read from a file will differ from one built in code.
    clause.maximum = entier_de_trame(c, "maximum", de_la_clause, 6);
    t.clauses.push_back(std::move(clause));
  }
  t.choix_automatique = booleen_de_trame(table, "choix_automatique", ou, true);
  return t;
}

Bloc bloc_titre(std::string_view texte, int niveau, const std::vector<std::string>& exigences) {
  Bloc b = Bloc::object();
  b["type"] = "heading";
  b["text"] = std::string(texte);
  b["level"] = niveau;
  Bloc ids = Bloc::array();
  // Ids past the limit are left off without an error: of 45 ids, the first 40 are declared. With
  // none, the key still holds an empty array.
  for (std::size_t i = 0; i < exigences.size() && i < EXIGENCES_DECLAREES_MAX; ++i) ids.push_back(exigences[i]);
  b["requirements"] = std::move(ids);
  return b;
}

Bloc bloc_paragraphe(std::string_view texte) {
  Bloc b = Bloc::object();
  b["type"] = "paragraph";
  b["text"] = std::string(texte);
  return b;
}

Bloc bloc_liste(const std::vector<std::string>& elements) {
  Bloc b = Bloc::object();
  b["type"] = "list";
  b["items"] = elements;
  return b;
}

Bloc bloc_tableau(const std::vector<std::string>& colonnes, const std::vector<std::vector<std::string>>& lignes) {
  Bloc b = Bloc::object();
  b["type"] = "table";
  b["columns"] = colonnes;
  b["rows"] = lignes;
  return b;
}

Bloc bloc_image(std::string_view chemin, std::string_view legende) {
  Bloc b = Bloc::object();
  b["type"] = "image";
  b["path"] = std::string(chemin);
  b["caption"] = std::string(legende);
  return b;
}

// Anything without a text under "type", even a value that is no object, gives "", so a caller can
// compare the result without checking the block first.
std::string type_du_bloc(const Bloc& bloc) {
  if (!bloc.is_object()) return {};
  const auto it = bloc.find("type");
  return it != bloc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace orvalin::kernel::redaction
