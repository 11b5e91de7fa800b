/*
 * Turns the tables among a document's files into computed results, readable column names and fact
 * sentences. For each table, the model picks from numbered proposals, and the code adds the
 * matching computations on other periods and the line-by-line changes, then runs them. The set of
 * table pairs is shared by the whole run, so a change already planned from one table is not added
 * again from its twin. Naming comes last, in one step over all the results, because it needs the
 * columns of every computation. Turning the outputs into sentences is a separate call, which takes
 * the results and the names.
 */
#include "guided/application/calculs_du_document.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "guided/application/questions_du_document.hpp"
#include "guided/domain/document_formes.hpp"
#include "kernel/kernel.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::application {

namespace {

using commun::Json;

// A proposal's `compare_with` is matched against this form, so tables are told apart here by file
// name and not by folder.
std::string nom_de_table(const std::string& chemin) { return std::filesystem::path(chemin).filename().string(); }

// A text argument of a proposal; "" when absent or not a text.
std::string argument_texte(const Json& choix, const char* cle) {
  // The type is tested before the read, so a number or a list under this key counts as absent
  // instead of throwing.
  const auto v = choix.find(cle);
  return v != choix.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// False for an absent key, a value that is not a list, and an empty list. Callers test it before
// they read the key with [].
bool liste_pleine(const Json& choix, const char* cle) {
  const auto v = choix.find(cle);
  return v != choix.end() && v->is_array() && !v->empty();
}

// The proposal's arguments but its filters, as printed: two proposals that
// differ only by their period compare equal.
std::string sans_filtres(const Json& choix) {
  // Works on a copy: the proposal itself must keep its filters, since they are passed on when it
  // runs.
  Json copie = choix;
  copie.erase("where");
  return copie.dump();
}

// A line-by-line change between two tables: a change that shows named rows.
bool ligne_a_ligne(const Json& choix) { return argument_texte(choix, "operation") == "change" && liste_pleine(choix, "show"); }

// The pair of tables (unordered) and the measure a line-by-line change gives.
using PaireDeTables = std::tuple<std::string, std::string, std::string>;
// The two names are put in alphabetical order, so the change from a.csv to b.csv and the one from
// b.csv to a.csv on the same column give the same key.
PaireDeTables paire_de(const std::string& fichier, const Json& choix) {
  std::string a = fichier, b = argument_texte(choix, "compare_with");
  if (b < a) std::swap(a, b);
  return {a, b, argument_texte(choix, "column")};
}

// compute_data's output for one proposal on `table`; "" when it cannot run.
std::string un_calcul(const Json& choix, const TableDuDocument& table, const std::vector<std::string>& tableaux) {
  // Only the arguments named in this function reach the computation; any other key of the proposal
  // is dropped. The number of groups is fixed here, whatever the proposal says.
  Json a = {{"path", table.chemin}, {"operation", argument_texte(choix, "operation")}, {"n", GROUPES_DU_DOCUMENT}};
  // An empty text is left out rather than passed as an empty argument. The sheet is the one the
  // proposal names, not `table.feuille`.
  for (const char* cle : {"column", "group_by", "sheet", "period_column", "period_from", "period_to"})
    if (const auto v = argument_texte(choix, cle); !v.empty()) a[cle] = v;
  const auto ordre = argument_texte(choix, "order");
  a["order"] = ordre.empty() ? "desc" : ordre;
  for (const char* cle : {"show", "where"})
    if (liste_pleine(choix, cle)) a[cle] = choix[cle];
  // The proposal names the other table by its file name while the computation takes a path, so the
  // name is looked up among the tables and the first match is used. Without a match, no
  // `compare_path` is set.
  if (a["operation"] == "change") {
    const auto jumelle = argument_texte(choix, "compare_with");
    for (const auto& t : tableaux)
      if (!jumelle.empty() && nom_de_table(t) == jumelle) {
        a["compare_path"] = t;
        break;
      }
  }
  // The arguments go through the tool's own reader first; a refusal gives "" just as a failed
  // computation does, and the caller skips both.
  const auto lus = tools::args_calcul().lire(a);
  if (!lus.ok()) return {};
  try {
    return tools::calculer(*lus);
  } catch (const std::exception&) {
    // A computation that fails leaves the document to what the others give.
    return {};
  }
}

// Digits, then groups of three after a space, a no-break space or a narrow no-break space, then a
// decimal comma: "12 345,6" is one number. A sign is not part of the match.
const commun::Motif& nombres_d_un_fait() {
  static const commun::Motif motif(R"(\d+(?:[ \x{a0}\x{202f}]\d{3})*(?:,\d+)?)");
  return motif;
}

// The numbers stay as written, so "1,5" and "1,50" differ. The set counts a number repeated in the
// sentence once, and its order is what the inclusion test in faits_sans_redite needs.
std::set<std::string> nombres_du_fait(const std::string& fait) {
  std::set<std::string> nombres;
  for (const auto& m : nombres_d_un_fait().toutes(fait)) nombres.insert(fait.substr(m.debut, m.fin - m.debut));
  return nombres;
}

}  // namespace

std::vector<TableDuDocument> tables_de(const std::vector<std::string>& tableaux) {
  std::vector<TableDuDocument> tables;
  for (const auto& t : tableaux) {
    std::vector<std::string> noms;
    try {
      noms = tools::feuilles(t);
    } catch (const std::exception& e) {
      commun::journal("orvalin.tools.document")->warn("table ignorée, feuilles illisibles : {} ({})", t, e.what());
      continue;
    }
    // An empty list of sheets means a file read without a sheet name: it gives one table, and the
    // loop below then adds nothing.
    if (noms.empty()) tables.push_back({t, std::nullopt});
    for (auto& n : noms) tables.push_back({t, std::move(n)});
  }
  return tables;
}

// Works table by table: propose, let the model choose, complete the choice, run. Every added
// computation derives from a chosen one, so a table for which nothing is chosen gives no result.
CalculsDuDocument calculer_le_document(std::string_view demande, const domain::Genre& genre,
                                       const std::vector<std::string>& fichiers, Guide& guide) {
  std::vector<std::string> tableaux;
  for (const auto& f : fichiers)
    if (tools::est_un_tableau(f)) tableaux.push_back(f);
  const auto tables = tables_de(tableaux);

  CalculsDuDocument resultat;
  std::set<PaireDeTables> paires;
  for (const auto& table : tables) {
    // The stop request is read between tables only. What the earlier tables gave is kept and still
    // goes through the naming step.
    if (guide.contexte.arret.est_leve()) break;
    std::vector<tools::Proposition> propositions;
    try {
      // The whole list of tables is passed along with this one, since a comparison needs to know
      // the others.
      propositions = tools::calculs_proposes(table.chemin, tableaux, demande, table.feuille);
    } catch (const std::exception& e) {
      commun::journal("orvalin.tools.document")->warn("table ignorée, propositions impossibles : {} ({})", table.chemin, e.what());
      continue;
    }
    // Leaves before the model is asked, so no step is spent on a table with nothing to choose.
    if (propositions.empty()) continue;
    const std::string fichier = nom_de_table(table.chemin);

    std::string matiere = "Request:\n" + std::string(demande) + "\nDocument to make: " + std::string(genre.quoi) +
                          "\n\nTable " + fichier;
    if (table.feuille) matiere += ", sheet " + *table.feuille;
    matiere += ". Computations that make sense:";
    // Numbered from 1 for the model; the choice is brought back to an index from 0 further down.
    for (std::size_t i = 0; i < propositions.size(); ++i)
      matiere += "\n[" + std::to_string(i + 1) + "] " + propositions[i].libelle;
    const auto n = static_cast<std::int64_t>(propositions.size());
    JsonOrdonne reponse =
        pas(guide, "calculs", CONSIGNE_CALCULS, matiere,
            schema_numeros("computations", n, static_cast<std::int64_t>(CALCULS_MAX), "numbers of the computations"));
    // Only the answer's first entries count, valid or not.
    if (auto liste = reponse.find("computations"); liste != reponse.end() && liste->is_array())
      while (liste->size() > CALCULS_MAX) liste->erase(liste->size() - 1);
    // An answer that cannot be read counts as an empty choice.
    const auto choisis = numeros_choisis(reponse, "computations", n, CALCULS_MAX).value_or(std::vector<std::int64_t>{});

    std::vector<std::size_t> a_lancer;
    std::set<std::size_t> pris;
    std::set<std::string> colonnes_choisies;
    for (const auto c : choisis) {
      // Relies on the numbers being between 1 and n: a 0 would wrap round to a huge index.
      const auto i = static_cast<std::size_t>(c - 1);
      a_lancer.push_back(i);
      pris.insert(i);
      colonnes_choisies.insert(argument_texte(propositions[i].choix, "column"));
      // A chosen change is recorded without a test, so the model's own choice is kept even when
      // its pair is already known. The record only holds back the additions made by code.
      if (ligne_a_ligne(propositions[i].choix)) paires.insert(paire_de(fichier, propositions[i].choix));
    }
    // The same computation on the other period the proposals offer.
    for (const auto c : choisis) {
      // Example: a total by region filtered on one year brings in the same total filtered on
      // another year. The loop goes over the model's choices and not over the additions, which may
      // take the table past CALCULS_MAX.
      const Json& choisi = propositions[static_cast<std::size_t>(c - 1)].choix;
      if (!liste_pleine(choisi, "where")) continue;
      for (std::size_t j = 0; j < propositions.size(); ++j) {
        const Json& autre = propositions[j].choix;
        if (pris.contains(j) || !liste_pleine(autre, "where") || autre["where"] == choisi["where"] ||
            sans_filtres(autre) != sans_filtres(choisi))
          continue;
        a_lancer.push_back(j);
        pris.insert(j);
      }
    }
    // The line-by-line change of a chosen measure, once per pair of tables.
    for (std::size_t j = 0; j < propositions.size(); ++j) {
      const Json& autre = propositions[j].choix;
      if (pris.contains(j) || !ligne_a_ligne(autre) || !colonnes_choisies.contains(argument_texte(autre, "column")))
        continue;
      // This test must stay last, because it also records the pair: placed earlier, a proposal
      // rejected for another reason would block the same change from the twin table.
      if (!paires.insert(paire_de(fichier, autre)).second) continue;
      a_lancer.push_back(j);
      pris.insert(j);
    }

    // Repeated outputs are looked for within one table only; the same text from another table is
    // kept, under its own file name.
    std::vector<std::string> gardees;
    for (const auto i : a_lancer) {
      std::string sortie = un_calcul(propositions[i].choix, table, tableaux);
      if (sortie.empty() || std::find(gardees.begin(), gardees.end(), sortie) != gardees.end()) continue;
      gardees.push_back(sortie);
      resultat.calculs.push_back({std::move(sortie), propositions[i].choix, fichier});
    }
  }
  resultat.noms = nommer(demande, resultat.calculs, tables, guide);
  return resultat;
}

// Collects the distinct columns, finds sample values for them, asks for all the names at once,
// then checks each name on its own: a refused name does not affect the others.
domain::NomsLisibles nommer(std::string_view demande, const std::vector<CalculDuDocument>& calculs,
                            const std::vector<TableDuDocument>& tables, Guide& guide) {
  struct ANommer {
    std::string colonne;
    bool montree = false;  // a `show` value only: it needs no root of its own
  };
  std::vector<ANommer> colonnes;
  // The first call for a column settles its `montree` flag. Computed columns must therefore be
  // added before the shown ones, or they would escape the fidelity check at the end.
  const auto ajouter = [&](const std::string& colonne, bool montree) {
    if (colonne.empty()) return;
    if (std::none_of(colonnes.begin(), colonnes.end(), [&](const ANommer& c) { return c.colonne == colonne; }))
      colonnes.push_back({colonne, montree});
  };
  std::set<std::string> montrees;
  for (const auto& c : calculs) {
    ajouter(argument_texte(c.choix, "column"), false);
    ajouter(argument_texte(c.choix, "group_by"), false);
    if (const auto s = c.choix.find("show"); s != c.choix.end() && s->is_array())
      for (const auto& v : *s)
        if (v.is_string()) montrees.insert(v.get<std::string>());
  }
  for (const auto& m : montrees) ajouter(m, true);
  if (colonnes.empty()) return {};

  std::map<std::string, std::string> exemples;
  for (const auto& t : tables) {
    // Each profile reads a whole table: none once every column has its example.
    if (exemples.size() == colonnes.size()) break;
    // The examples of a column come from the first table that has a value for it.
    try {
      const auto profil = tools::profiler(t.chemin, t.feuille);
      for (const auto& colonne : profil.colonnes()) {
        const bool a_nommer = std::any_of(colonnes.begin(), colonnes.end(),
                                          [&](const ANommer& c) { return c.colonne == colonne.nom(); });
        if (!a_nommer || exemples.contains(colonne.nom())) continue;
        std::vector<std::string> valeurs;
        for (const std::string_view cellule : colonne.renseignees()) {
          if (valeurs.size() >= EXEMPLES_DE_COLONNE) break;
          // Values are shortened before they are compared, so two long texts with the same
          // beginning appear once.
          const std::string valeur =
              commun::tronquer_utf8(sans_blancs_du_document(cellule), EXEMPLE_MAX);
          if (!valeur.empty() && std::find(valeurs.begin(), valeurs.end(), valeur) == valeurs.end())
            valeurs.push_back(valeur);
        }
        // A column without values is not recorded, which lets a later table supply the examples.
        if (!valeurs.empty()) exemples[colonne.nom()] = commun::joindre(valeurs, ", ");
      }
    } catch (const std::exception&) {
      // A table that cannot be profiled gives no example.
    }
  }

  std::string matiere = "Request:\n" + std::string(demande) + "\n\nColumns:";
  std::vector<std::pair<std::string, JsonOrdonne>> proprietes;
  for (std::size_t i = 0; i < colonnes.size(); ++i) {
    // The model answers under c1, c2 and so on, not under the column names. The reading loop
    // rebuilds the same keys from the same positions, so `colonnes` must not change in between.
    const std::string cle = "c" + std::to_string(i + 1);
    matiere += "\n" + cle + ": « " + colonnes[i].colonne + " »";
    if (const auto e = exemples.find(colonnes[i].colonne); e != exemples.end()) matiere += " (values: " + e->second + ")";
    proprietes.emplace_back(cle, schema_texte(static_cast<std::int64_t>(NOM_LISIBLE)));
  }
  const JsonOrdonne reponse =
      pas(guide, "noms", CONSIGNE_NOMS, matiere, schema_objet({{"names", schema_objet(std::move(proprietes))}}));

  domain::NomsLisibles noms;
  const auto donnes = reponse.find("names");
  if (donnes == reponse.end() || !donnes->is_object()) return noms;
  for (std::size_t i = 0; i < colonnes.size(); ++i) {
    const auto v = donnes->find("c" + std::to_string(i + 1));
    if (v == donnes->end() || !v->is_string()) continue;
    const std::string nom = domain::blancs_reduits(v->get_ref<const std::string&>());
    const auto& colonne = colonnes[i].colonne;
    // The length is checked again on the answer, after its blanks are reduced.
    if (nom.empty() || commun::longueur_utf8(nom) > NOM_LISIBLE) continue;
    if (!colonnes[i].montree && !domain::nom_fidele(colonne, nom)) continue;
    // The name is checked against the column's own name, not against the example values shown to
    // the model.
    if (!kernel::nombres_sans_source(nom, colonne).empty()) continue;
    noms[colonne] = nom;
  }
  return noms;
}

// A fact with the numbers {120, 2024} goes when another has {95, 120, 2024}. Two facts with equal
// sets both stay, unless their text is the same.
std::vector<std::vector<std::string>> faits_sans_redite(const std::vector<std::vector<std::string>>& faits) {
  std::vector<std::set<std::string>> nombres;
  for (const auto& calcul : faits)
    for (const auto& f : calcul) nombres.push_back(nombres_du_fait(f));
  const auto redit_ailleurs = [&](const std::set<std::string>& siens) {
    // An empty set is included in every other, so without this test a sentence without numbers
    // would go as soon as another fact had one.
    if (siens.empty()) return false;
    return std::any_of(nombres.begin(), nombres.end(), [&](const std::set<std::string>& autres) {
      // The size test makes the inclusion strict, which also keeps a fact from being ruled out by
      // itself.
      return autres.size() > siens.size() && std::includes(autres.begin(), autres.end(), siens.begin(), siens.end());
    });
  };
  std::vector<std::vector<std::string>> sortie;
  std::set<std::string> deja;
  std::size_t k = 0;
  for (const auto& calcul : faits) {
    std::vector<std::string> gardes;
    for (const auto& f : calcul) {
      // `nombres` is a flat list in the same order as these loops, so `k` must advance for every
      // fact, dropped or not.
      const auto& siens = nombres[k++];
      if (redit_ailleurs(siens) || deja.contains(f) ||
          std::find(gardes.begin(), gardes.end(), f) != gardes.end())
        continue;
      gardes.push_back(f);
    }
    deja.insert(gardes.begin(), gardes.end());
    // A computation left without facts still gets its empty list, so positions match those of the
    // input.
    sortie.push_back(std::move(gardes));
  }
  return sortie;
}

std::string calcul_en_note(std::string_view sortie) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  // For "a\nb" the lines start at 0 and 2, then `debut` becomes 4 and the loop ends. An empty text
  // takes one turn and gives no line.
  while (debut <= sortie.size()) {
    const auto fin = std::min(sortie.find('\n', debut), sortie.size());
    std::string ligne = sans_blancs_du_document(sortie.substr(debut, fin - debut));
    if (!ligne.empty() && !ligne.starts_with("<") && !ligne.starts_with("[")) lignes.push_back(std::move(ligne));
    debut = fin + 1;
  }
  return commun::tronquer_utf8(commun::joindre(lignes, " ; "), CALCUL_EN_NOTE_MAX);
}

std::vector<std::vector<std::string>> faits_des_calculs(const std::vector<CalculDuDocument>& calculs,
                                                        const domain::NomsLisibles& noms, langues::Langue langue) {
  std::vector<std::vector<std::string>> faits;
  for (const auto& c : calculs) {
    auto siens = domain::faits_du_calcul(c.sortie, noms, langue);
    // The note is for unreadable outputs only: one that reads well but yields no sentence stays
    // empty.
    if (siens.empty() && !domain::lire_sortie(c.sortie))
      if (auto ligne = calcul_en_note(c.sortie); !ligne.empty()) siens.push_back(std::move(ligne));
    faits.push_back(std::move(siens));
  }
  return faits_sans_redite(faits);
}

}  // namespace orvalin::guided::application
