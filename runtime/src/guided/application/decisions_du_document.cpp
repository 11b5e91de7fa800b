/*
 * Turns the numbered notes of a case into decision notes through three kinds of model step: sort
 * the files into rules and facts, choose the rules that matter, then judge the chosen rules one at
 * a time. decider_les_regles drives these steps in that order, since the later prompts and schemas
 * are built from the earlier answers. note_de_decision then checks an answer against the notes
 * shown and writes the sentence itself from the language table. The year and the language are
 * settled once before the loop, so the decisions of one case agree on both. Too few files, no rule
 * or no fact ends the run with an empty list.
 */
#include "guided/application/decisions_du_document.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "guided/application/questions_du_document.hpp"
#include "guided/domain/document_delais.hpp"
#include "guided/domain/document_faits.hpp"

namespace orvalin::guided::application {

namespace {

// Exactly four digits starting with 20, with no digit touching them: "12/03/2024" gives 2024,
// "120245" gives nothing. annee_du_cas relies on this when it passes the match to std::stoi.
const commun::Motif& annee_ecrite_du_cas() {
  static const commun::Motif motif(R"((?<!\d)20\d\d(?!\d))");
  return motif;
}

// A note read from a file, not one the document wrote itself.
bool note_lue(const Note& note) {
  return note.fichier != REPONSE && note.fichier != LECTURE && note.fichier != CALCUL && note.fichier != DECISION;
}

// The rule or fact of that number; none for 0, which names no note.
const Note* note_numero(const std::vector<Note>& regles, const std::vector<Note>& faits, std::int64_t numero) {
  if (numero <= 0) return nullptr;
  // Rules are searched before facts, so a number present in both would give the rule. The pointer
  // leads into the caller's vectors and holds as long as they are not changed.
  for (const auto* notes : {&regles, &faits})
    for (const auto& n : *notes)
      if (n.numero == numero) return &n;
  return nullptr;
}

// The clause a decision quotes: the rule's sentence without the title
// thread and framing line that the reading put before it.
std::string clause_de_la_regle(const std::string& regle) {
  std::string_view c = regle;
  // Cuts after the last dash, then after the last chevron of what remains: "Lease › Notice —
  // Extract — Two months" becomes "Two months".
  if (const auto p = c.rfind(" — "); p != std::string_view::npos) c = c.substr(p + std::string_view(" — ").size());
  if (const auto p = c.rfind(" › "); p != std::string_view::npos) c = c.substr(p + std::string_view(" › ").size());
  std::string clause(c);
  // Trimming blanks can expose a bullet and removing a bullet can expose blanks, hence the loop
  // until nothing changes: " • Pay • " becomes " Pay ", then "Pay", and the third round stops.
  for (;;) {
    std::string rognee = sans_blancs_du_document(clause);
    if (rognee.starts_with("•")) rognee.erase(0, std::string_view("•").size());
    if (rognee.ends_with("•")) rognee.erase(rognee.size() - std::string_view("•").size());
    if (rognee == clause) break;
    clause = std::move(rognee);
  }
  // One place is kept for the ellipsis, so that the quoted clause stays within REGLE_AU_TEXTE with
  // it.
  if (commun::longueur_utf8(clause) > REGLE_AU_TEXTE) clause = commun::tronquer_utf8(clause, REGLE_AU_TEXTE - 1) + "…";
  return clause;
}

// The texts of the rules of the rule's file numbered from the rule's to two
// further: a deadline worded by the model may stand in the next sentences.
std::string suite_de_la_regle(const Note& regle, const std::vector<Note>& regles) {
  // For rule 12 this joins 12, 13 and 14 when they come from the same file. A number missing from
  // `regles`, such as a note too short to be a rule, is passed over.
  std::vector<std::string> textes;
  for (const auto& r : regles)
    if (r.fichier == regle.fichier && r.numero >= regle.numero && r.numero <= regle.numero + 2)
      textes.push_back(r.texte);
  return commun::joindre(textes, " ");
}

// A missing, non-text or unknown word gives none, and the rule then gets no note. The keys
// returned are literals, so the view outlives the answer.
std::optional<std::string_view> cle_de_decision(const JsonOrdonne& reponse) {
  const auto d = reponse.find("decision");
  if (d == reponse.end() || !d->is_string()) return std::nullopt;
  const auto& mot = d->get_ref<const std::string&>();
  if (mot == "applies") return "livrables.decision_applique";
  if (mot == "does_not_apply") return "livrables.decision_n_applique_pas";
  if (mot == "undetermined") return "livrables.decision_indeterminee";
  return std::nullopt;
}

// A missing or non-integer field reads as 0, which note_numero takes as no note.
std::int64_t entier_du_champ(const JsonOrdonne& reponse, std::string_view cle) {
  const auto champ = reponse.find(std::string(cle));
  return champ != reponse.end() && champ->is_number_integer() ? champ->get<std::int64_t>() : 0;
}

// The date is the UTC one: around midnight at New Year it can differ from the local year.
int annee_d_aujourd_hui() {
  const std::chrono::year_month_day jour{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(jour.year());
}

// "- name: first notes" for each file.
std::string pieces_au_pas(const std::vector<std::string>& pieces, const std::vector<Note>& lues) {
  std::vector<std::string> lignes;
  for (const auto& piece : pieces) {
    // Bounding both the number of notes and their length makes the sorting prompt grow with the
    // number of files, not with their size.
    std::vector<std::string> debuts;
    for (const auto& n : lues)
      if (n.fichier == piece && debuts.size() < NOTES_DE_PIECE)
        debuts.emplace_back(commun::premiers_points(n.texte, APERCU_DE_PIECE));
    lignes.push_back("- " + piece + ": " + commun::joindre(debuts, " | "));
  }
  return commun::joindre(lignes, "\n");
}

// The files the sorting step says state rules; the first answer for a file counts.
std::set<std::string> pieces_de_regles(const JsonOrdonne& reponse, const std::vector<std::string>& pieces) {
  std::set<std::string> regles;
  std::set<std::string> vues;
  const auto items = reponse.find("files");
  if (items == reponse.end() || !items->is_array()) return regles;
  for (std::size_t i = 0; i < items->size() && i < pieces.size(); ++i) {
    const auto& item = (*items)[i];
    // The name has no effective length bound because it must equal a file name in full to count.
    const auto fichier = texte_du_champ(item, "file", std::numeric_limits<std::int64_t>::max());
    const auto sorte = texte_du_champ(item, "kind", 5);
    if (!fichier || !sorte || std::find(pieces.begin(), pieces.end(), *fichier) == pieces.end()) continue;
    // The name is recorded before its kind is looked at, so "case" followed by "rules" for one
    // file leaves it among the facts. A file without a usable answer also ends there, since the
    // caller tests for rule files alone.
    if (!vues.insert(*fichier).second) continue;
    if (*sorte == "rules") regles.insert(*fichier);
  }
  return regles;
}

}  // namespace

// Counts occurrences, not notes: a fact that writes a year three times weighs three. With no year
// written the map is empty and `annee_courante` stands.
int annee_du_cas(const std::vector<Note>& faits, int annee_courante) {
  std::map<int, std::size_t> comptes;
  for (const auto& f : faits)
    for (const auto& m : annee_ecrite_du_cas().toutes(f.texte))
      ++comptes[std::stoi(f.texte.substr(m.debut, m.fin - m.debut))];
  int annee = annee_courante;
  std::size_t plus = 0;
  // Ascending years: a later year equally often written takes the place.
  for (const auto& [a, n] : comptes)
    if (n >= plus) {
      // 2023 and 2024 written twice each give 2024; 2023 three times and 2024 once give 2023.
      annee = a;
      plus = n;
    }
  return annee;
}

std::optional<Note> note_de_decision(const JsonOrdonne& reponse, const Note& regle, const std::vector<Note>& regles,
                                     const std::vector<Note>& faits, std::string_view demande, langues::Langue langue,
                                     int annee, Mesures& mesures) {
  const auto cle = cle_de_decision(reponse);
  if (!cle) return std::nullopt;

  // Other rules may be cited as well as facts. The numbers kept come from the two lists that
  // note_numero searches, which is why its result is used below without a null check; this needs
  // notes numbered from 1 up.
  std::vector<std::int64_t> permis = numeros_des_notes(regles);
  for (const auto n : numeros_des_notes(faits)) permis.push_back(n);
  const auto cites =
      reponse.contains("facts") ? numeros_parmi(reponse["facts"], permis, FAITS_PAR_DECISION) : std::vector<std::int64_t>{};
  std::vector<const Note*> fondements;
  // The text against which the numbers in "why" are checked: the request, the rule and the cited
  // notes. A figure from a fact the model did not cite is not in it.
  std::string support = std::string(demande) + "\n" + regle.texte;
  for (const auto n : cites) {
    const Note* note = note_numero(regles, faits, n);
    fondements.push_back(note);
    support += "\n" + note->texte;
  }
  std::string pourquoi =
      phrases_fondees(sans_references(texte_du_champ(reponse, "why", POURQUOI_MAX).value_or("")), support, mesures);

  const Note* debut = note_numero(regles, faits, entier_du_champ(reponse, "deadline_start"));
  const Note* acte = note_numero(regles, faits, entier_du_champ(reponse, "deadline_act"));
  // A deadline needs both its start and its answering act; with one missing, the model's "why"
  // stays.
  if (debut && acte) {
    const std::string dit = sans_blancs_du_document(texte_du_champ(reponse, "deadline", DELAI_DIT_MAX).value_or(""));
    // When the model worded the deadline, the next notes are searched too; otherwise the rule's
    // own text must contain it. A counted sentence replaces "why" whole, and no result leaves it
    // as it was.
    const std::string texte_de_regle = dit.empty() ? regle.texte : suite_de_la_regle(regle, regles);
    if (auto phrase = domain::phrase_du_delai(texte_de_regle, debut->texte, acte->texte, langue, annee, dit))
      pourquoi = std::move(*phrase);
    // Both dated facts become grounds even when no sentence was counted. Comparing pointers is
    // enough, as note_numero gives the same address for the same number.
    for (const Note* n : {debut, acte})
      if (std::find(fondements.begin(), fondements.end(), n) == fondements.end()) fondements.push_back(n);
  }

  const std::string clause = clause_de_la_regle(regle.texte);
  const std::string cite = langue == langues::Langue::FR ? "«\u00A0" + clause + "\u00A0»" : "\"" + clause + "\"";
  std::string source = regle.fichier;
  if (regle.page) source += ", p. " + std::to_string(*regle.page);
  std::string texte = sans_blancs_du_document(langues::remplir(langues::texte(langue, "livrables.decision_phrase"),
                                                               {{"regle", cite},
                                                                {"source", source},
                                                                {"decision", langues::texte(langue, *cle)},
                                                                {"pourquoi", pourquoi}}));
  // "missing" is used for an undetermined decision alone, whatever the model filled in for the
  // other two.
  if (*cle == "livrables.decision_indeterminee") {
    std::string manque = sans_blancs_du_document(texte_du_champ(reponse, "missing", MANQUE_MAX).value_or(""));
    if (manque.ends_with(".")) manque.pop_back();
    if (!manque.empty())
      texte += " " + langues::remplir(langues::texte(langue, "livrables.decision_manque"), {{"manque", manque}});
  }

  // The rule's text comes first, then the sources of the grounds, compared as text so that two
  // notes with the same source add it once.
  std::vector<std::string> extraits = {regle.texte};
  for (const Note* n : fondements)
    if (std::find(extraits.begin(), extraits.end(), n->source()) == extraits.end()) extraits.push_back(n->source());
  return Note{.texte = std::move(texte), .fichier = std::string(DECISION), .extrait = commun::joindre(extraits, " ")};
}

std::vector<Note> decider_les_regles(std::string_view demande, const std::vector<Note>& notes, Guide& guide,
                                     std::optional<int> annee_courante) {
  std::vector<Note> lues;
  std::vector<std::string> pieces;
  for (const auto& n : notes) {
    if (!note_lue(n)) continue;
    lues.push_back(n);
    if (std::find(pieces.begin(), pieces.end(), n.fichier) == pieces.end()) pieces.push_back(n.fichier);
  }
  // Rules and facts must come from different files, so a single file could not fill both lists.
  if (pieces.size() < PIECES_MIN) return {};

  JsonOrdonne noms = JsonOrdonne::array();
  for (const auto& p : pieces) noms.push_back(p);
  const auto piece = schema_objet({{"file", {{"type", "string"}, {"enum", std::move(noms)}}},
                                   {"kind", {{"type", "string"}, {"enum", {"rules", "case"}}}}});
  const auto tri = pas(guide, "pièces", CONSIGNE_PIECES_REGLES,
                       "Request:\n" + std::string(demande) + "\n\nFiles:\n" + pieces_au_pas(pieces, lues),
                       schema_objet({{"files", schema_liste(piece, static_cast<std::int64_t>(pieces.size()))}}));
  const auto fichiers_de_regles = pieces_de_regles(tri, pieces);

  std::vector<Note> regles, faits;
  // A note of a rule file that is not longer than REGLE_MIN goes to neither list: 60 characters
  // are dropped, 61 kept. Facts have no minimum length.
  for (const auto& n : lues) {
    if (!fichiers_de_regles.contains(n.fichier))
      faits.push_back(n);
    else if (commun::longueur_utf8(n.texte) > REGLE_MIN)
      regles.push_back(n);
  }
  if (regles.empty() || faits.empty()) return {};

  const auto numeros_de_regles = numeros_des_notes(regles);
  const std::string faits_au_plan = lignes_au_plan(faits);
  const auto choix = pas(guide, "règles", CONSIGNE_REGLES_CHOISIES,
                         "Request:\n" + std::string(demande) + "\n\nFacts of the case:\n" + faits_au_plan +
                             "\n\nRules:\n" + lignes_au_plan(regles),
                         schema_objet({{"rules", schema_liste(schema_parmi(numeros_de_regles),
                                                              static_cast<std::int64_t>(DECISIONS_MAX))}}),
                         kernel::NaturePas::RAISONNER);
  // The numbers are checked again although the schema lists them; the lookup in the loop below
  // depends on it.
  const auto choisies = choix.contains("rules") ? numeros_parmi(choix["rules"], numeros_de_regles, DECISIONS_MAX)
                                                : std::vector<std::int64_t>{};

  const langues::Langue langue = domain::langue_de(demande);
  const int annee = annee_du_cas(faits, annee_courante.value_or(annee_d_aujourd_hui()));
  const auto numeros_de_faits = numeros_des_notes(faits);
  // 0 is added to the permitted values so that the model can say that no fact starts or answers a
  // deadline.
  std::vector<std::int64_t> faits_ou_rien = {0};
  faits_ou_rien.insert(faits_ou_rien.end(), numeros_de_faits.begin(), numeros_de_faits.end());
  const auto schema = schema_objet({
      {"decision", {{"type", "string"}, {"enum", {"applies", "does_not_apply", "undetermined"}}}},
      {"facts", schema_liste(schema_parmi(numeros_de_faits), FAITS_PAR_DECISION)},
      {"missing", schema_texte(MANQUE_MAX)},
      {"why", schema_texte(POURQUOI_MAX)},
      {"deadline", schema_texte(DELAI_DIT_MAX)},
      {"deadline_start", schema_parmi(faits_ou_rien)},
      {"deadline_act", schema_parmi(faits_ou_rien)},
  });

  std::vector<Note> decisions;
  for (const auto numero : choisies) {
    // A stop request is looked at between rules, and the decisions already written are still
    // returned.
    if (guide.contexte.arret.est_leve()) break;
    // Dereferenced without a test because `choisies` holds numbers taken from `regles`.
    const Note& regle = *std::find_if(regles.begin(), regles.end(), [numero](const Note& r) { return r.numero == numero; });
    std::string lieu = regle.fichier;
    if (regle.page) lieu += " p. " + std::to_string(*regle.page);
    const auto reponse = pas(guide, "décisions", CONSIGNE_DECISION_REGLE,
                             "Request:\n" + std::string(demande) + "\n\nRule (" + lieu + "):\n" + regle.texte +
                                 "\n\nFacts:\n" + faits_au_plan,
                             schema, kernel::NaturePas::RAISONNER);
    // An answer without a usable decision word skips its rule, so the result can be shorter than
    // `choisies`.
    if (auto note = note_de_decision(reponse, regle, regles, faits, demande, langue, annee, guide.mesures))
      decisions.push_back(std::move(*note));
  }
  return decisions;
}

}  // namespace orvalin::guided::application
