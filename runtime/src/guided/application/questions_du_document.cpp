/*
 * Asks the model whether a request needs a document and of which genre, then for the questions
 * that document must answer, then for answers drawn from numbered notes. Each of these three steps
 * builds a text and a JSON schema, sends them through pas, and checks the reply again field by
 * field, so a malformed field takes a default or is skipped. The questions of the second step are
 * what repondre takes; its answers come back as notes that carry their question and the sources
 * they cite. Sentences dropped on the way are counted in the guide's measures.
 */
#include "guided/application/questions_du_document.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "guided/domain/document_texte.hpp"

namespace orvalin::guided::application {

namespace {

// Two alternatives, so one replacement pass trims both ends while blanks inside the text stay. The
// pattern is compiled on the first call and kept for later ones.
const commun::Motif& blancs_autour_d_un_champ() {
  static const commun::Motif motif(R"(^\s+|\s+$)");
  return motif;
}

// A fact reference: the word "fact" or "facts" and a number, optionally in
// square brackets, then further numbers or references joined by a comma, a
// semicolon, a hyphen or an en dash. Without the word, a number in
// parentheses is the text's own ("(2024)").
const commun::Motif& references_de_faits() {
  static const commun::Motif motif = [] {
    // A number may stand bare or in square brackets, so "fact 3" and "fact [3]" both match.
    const std::string numero = R"((?:\[\s*\d+\s*\]|\d+))";
    const std::string reference = R"(\bfacts?\b\s*)" + numero;
    // The first item must carry the word; the following ones may be bare numbers or repeat it, so
    // "facts 3, 4-6" and "fact 3; fact 5" are one group each.
    const std::string groupe = reference + R"((?:\s*[,;\-–]\s*(?:)" + reference + "|" + numero + "))*";
    // Either a whole parenthesis or a group after a comma or semicolon: "Rent is 900 (facts 3,
    // 4)." and "Rent is 900, fact 3." both become "Rent is 900." A phrase like "in fact 3 people
    // came" stays, as neither mark stands before the word.
    return commun::Motif(R"((?i)\s*\(\s*)" + groupe + R"(\s*\)|\s*[,;]\s*)" + groupe);
  }();
  return motif;
}

std::string nom_de_fichier_au_pas(const std::string& fichier) {
  // A path that ends with a separator has an empty file name; it is then listed as given instead
  // of leaving a blank entry.
  const std::string nom = std::filesystem::path(fichier).filename().string();
  return nom.empty() ? fichier : nom;
}

// "- name" for each of the first 30 files, or "(no file)".
std::string fichiers_listes_au_pas(const std::vector<std::string>& fichiers) {
  if (fichiers.empty()) return "(no file)";
  std::string liste;
  for (std::size_t i = 0; i < fichiers.size() && i < FICHIERS_AU_PAS; ++i)
    liste += (i ? "\n- " : "- ") + nom_de_fichier_au_pas(fichiers[i]);
  return liste;
}

// The genre lines are read from GENRES, the table decider also turns into the schema's list of
// keys, so a genre added there reaches both.
std::string construire_la_consigne_de_decision() {
  std::string c =
      "You decide whether the user's request asks for a document. A document is a file to read, print, send or "
      "present (note, report, summary, sheet, comparison, brochure, proposal, plan, schedule, exposé, letter, "
      "guide…): true. A question to answer in chat, a conversation, or work on files that makes no document: "
      "false.\nThen choose its genre:";
  for (const auto& g : domain::GENRES) c += "\n- " + std::string(g.cle) + ": " + std::string(g.quoi);
  c += "\nExamples:";
  // The keys after "true" are written by hand, not read from GENRES: renaming a genre key means
  // changing these examples too.
  const std::pair<const char*, const char*> exemples[] = {
      {"Prepare a two-page note on attendance with the file's figures", "true, note"},
      {"Make us a brochure for the trade fair", "true, brochure"},
      {"Can you write my reading report on this book?", "true, reading_sheet"},
      {"Who does what over the next two months?", "true, schedule"},
      {"Draft the formal notice to the client", "true, letter"},
      {"Write the protocol for the team", "true, procedure"},
      {"Prepare the model amendment for employees", "true, contract"},
      {"The quarterly dashboard for the board", "true, dashboard"},
      {"Write chapter 3 of my novel", "true, prose"},
      {"What does this contract say about penalties?", "false"},
      {"Which of these files is the most recent?", "false"},
  };
  for (const auto& [demande, reponse] : exemples) c += "\n- \"" + std::string(demande) + "\": " + reponse;
  c += "\nChoose by the request and its reader, never by the field of work.";
  return c;
}

}  // namespace

const std::string& consigne_decision() {
  static const std::string consigne = construire_la_consigne_de_decision();
  return consigne;
}

std::string sans_blancs_du_document(std::string_view texte) {
  return blancs_autour_d_un_champ().remplacer(texte, [](const commun::Correspondance&) { return std::string(); });
}

// repondre calls this before phrases_fondees: a fact number left in a sentence could be taken for
// a figure without a source and cost the whole sentence.
std::string sans_references(std::string_view texte) {
  return references_de_faits().remplacer(texte, [](const commun::Correspondance&) { return std::string(); });
}

// A sentence stays or goes whole: one number missing from the support is enough to drop it. With
// the support "rent 900 in 2024", the text "Rent is 900. It was 850." keeps its first sentence and
// adds one to retirees.
std::string phrases_fondees(std::string_view texte, std::string_view support, Mesures& mesures) {
  std::vector<std::string> gardees;
  for (auto& phrase : domain::phrases(texte)) {
    if (kernel::nombres_sans_source(phrase, support).empty())
      gardees.push_back(std::move(phrase));
    else
      ++mesures.retirees;
  }
  return commun::joindre(gardees, " ");
}

std::vector<std::int64_t> numeros_parmi(const JsonOrdonne& valeur, const std::vector<std::int64_t>& permis,
                                        std::size_t max) {
  return numeros_de_la_liste(
      valeur, [&permis](std::int64_t n) { return std::find(permis.begin(), permis.end(), n) != permis.end(); }, max);
}

JsonOrdonne schema_parmi(const std::vector<std::int64_t>& valeurs) {
  JsonOrdonne liste = JsonOrdonne::array();
  for (const auto v : valeurs) liste.push_back(v);
  return {{"type", "integer"}, {"enum", std::move(liste)}};
}

// The length is counted in characters, not bytes, and a text over the limit is refused rather than
// cut, so no half sentence gets through. max is cast to an unsigned size and must not be negative.
std::optional<std::string> texte_du_champ(const JsonOrdonne& reponse, std::string_view cle, std::int64_t max) {
  if (!reponse.is_object()) return std::nullopt;
  const auto champ = reponse.find(std::string(cle));
  if (champ == reponse.end() || !champ->is_string()) return std::nullopt;
  const auto& texte = champ->get_ref<const std::string&>();
  if (commun::longueur_utf8(texte) > static_cast<std::size_t>(max)) return std::nullopt;
  return texte;
}

std::vector<std::int64_t> numeros_des_notes(const std::vector<Note>& notes) {
  std::vector<std::int64_t> numeros;
  numeros.reserve(notes.size());
  for (const auto& n : notes) numeros.push_back(n.numero);
  return numeros;
}

std::string lignes_au_plan(const std::vector<Note>& notes) {
  std::vector<std::string> lignes;
  lignes.reserve(notes.size());
  for (const auto& n : notes) lignes.push_back(ligne_au_plan(n));
  return commun::joindre(lignes, "\n");
}

std::optional<std::string> decider(std::string_view demande, const std::vector<std::string>& fichiers, Guide& guide) {
  JsonOrdonne cles = JsonOrdonne::array();
  for (const auto& g : domain::GENRES) cles.push_back(std::string(g.cle));
  const auto schema =
      schema_objet({{"document", {{"type", "boolean"}}}, {"genre", {{"type", "string"}, {"enum", std::move(cles)}}}});
  const std::string matiere =
      "Request:\n" + std::string(demande) + "\n\nFiles:\n" + fichiers_listes_au_pas(fichiers);
  const JsonOrdonne reponse = pas(guide, "décision", consigne_decision(), matiere, schema);
  // Tested before the genre: an explicit false wins even when a genre comes with it. A missing or
  // non-boolean field counts as a yes.
  if (const auto d = reponse.find("document"); d != reponse.end() && d->is_boolean() && !d->get<bool>())
    return std::nullopt;
  if (const auto g = reponse.find("genre"); g != reponse.end() && g->is_string()) {
    // The key returned is the table's own; an unknown one falls through to the default below.
    if (const auto* genre = domain::genre_de(g->get_ref<const std::string&>())) return std::string(genre->cle);
  }
  return std::string("report");
}

std::vector<std::string> questions_du_document(std::string_view demande, const domain::Genre& genre,
                                               const std::vector<std::string>& fichiers, std::string_view cas,
                                               Guide& guide) {
  if (!genre.formes) return {};
  const std::size_t roles = genre.roles.size();
  // With roles, their number is both the minimum and the maximum of the schema's list; without,
  // the minimum is zero and the maximum QUESTIONS_MAX.
  const std::size_t borne = roles ? roles : QUESTIONS_MAX;
  std::string consigne(CONSIGNE_QUESTIONS);
  if (roles) {
    consigne += std::string(QUESTIONS_PAR_ROLE) + "\nParts:";
    for (std::size_t i = 0; i < roles; ++i)
      consigne += "\n" + std::to_string(i + 1) + ". " + std::string(genre.roles[i].quoi);
  } else {
    consigne += QUESTIONS_LIBRES;
  }
  std::string matiere = "Request:\n" + std::string(demande) + "\nDocument to make: " + std::string(genre.quoi) +
                        "\n\nFiles:\n" + fichiers_listes_au_pas(fichiers);
  if (!cas.empty()) matiere += "\n\nShort files (the case):\n" + std::string(commun::premiers_points(cas, CAS_AU_PAS));
  const auto schema = schema_objet({{"questions", schema_liste(schema_texte(QUESTION_MAX),
                                                               static_cast<std::int64_t>(borne),
                                                               static_cast<std::int64_t>(roles))}});
  const JsonOrdonne reponse = pas(guide, "questions", consigne, matiere, schema);
  std::vector<std::string> questions;
  const auto liste = reponse.find("questions");
  if (liste == reponse.end() || !liste->is_array()) return questions;
  // The reply is filtered again whatever the schema asked: non-strings, blanks, overlong texts and
  // exact repeats are dropped. With roles, the result can thus be shorter than the role list, and
  // a question's position does not prove which role it serves.
  for (const auto& q : *liste) {
    if (questions.size() >= borne) break;
    if (!q.is_string()) continue;
    std::string question = sans_blancs_du_document(q.get_ref<const std::string&>());
    if (question.empty() || commun::longueur_utf8(question) > static_cast<std::size_t>(QUESTION_MAX)) continue;
    if (std::find(questions.begin(), questions.end(), question) != questions.end()) continue;
    questions.push_back(std::move(question));
  }
  return questions;
}

std::vector<Note> repondre(std::string_view demande, const std::vector<std::string>& questions,
                           const std::vector<Note>& notes, Guide& guide) {
  // Returning here spares a model call and also keeps the two enums below from being empty.
  if (questions.empty() || notes.empty()) return {};
  std::string liste;
  for (std::size_t i = 0; i < questions.size(); ++i)
    liste += (i ? "\n" : "") + std::to_string(i + 1) + ". " + questions[i];
  const std::string matiere = "Request:\n" + std::string(demande) + "\n\nQuestions:\n" + liste + "\n\nFacts:\n" +
                              lignes_au_plan(notes);
  const auto numeros = numeros_des_notes(notes);
  std::vector<std::int64_t> rangs;
  for (std::size_t i = 1; i <= questions.size(); ++i) rangs.push_back(static_cast<std::int64_t>(i));
  const auto element = schema_objet({{"question", schema_parmi(rangs)},
                                     {"answer", schema_texte(REPONSE_MAX)},
                                     {"facts", schema_liste(schema_parmi(numeros), FAITS_PAR_REPONSE)}});
  const auto schema =
      schema_objet({{"answers", schema_liste(element, static_cast<std::int64_t>(questions.size()))}});
  const JsonOrdonne reponse = pas(guide, "réponses", CONSIGNE_REPONSES, matiere, schema, kernel::NaturePas::RAISONNER);

  std::vector<Note> reponses;
  const auto items = reponse.find("answers");
  if (items == reponse.end() || !items->is_array()) return reponses;
  // Skipped items use up this limit too: with three questions, the items after the third are not
  // looked at.
  for (std::size_t i = 0; i < items->size() && i < questions.size(); ++i) {
    const auto& item = (*items)[i];
    if (!item.is_object()) continue;
    const auto rang = item.find("question");
    if (rang == item.end() || !rang->is_number_integer()) continue;
    const auto r = rang->get<std::int64_t>();
    if (r < 1 || r > static_cast<std::int64_t>(questions.size())) continue;
    const auto texte = texte_du_champ(item, "answer", REPONSE_MAX);
    if (!texte) continue;
    // The key is tested first because operator[] on a constant JSON object requires it to exist.
    // An answer that cites nothing is still tried, against the request alone.
    const auto cites = item.contains("facts") ? numeros_parmi(item["facts"], numeros, FAITS_PAR_REPONSE)
                                              : std::vector<std::int64_t>{};
    // The request opens the support, so a figure the user gave needs no fact behind it.
    std::string support(demande);
    std::vector<std::string> sources;
    for (const auto n : cites) {
      // The search finds its note: numeros_parmi kept just the numbers that come from these same
      // notes, so the result can be dereferenced.
      const Note& note = *std::find_if(notes.begin(), notes.end(), [n](const Note& x) { return x.numero == n; });
      support += "\n" + note.texte + " " + note.source();
      if (std::find(sources.begin(), sources.end(), note.source()) == sources.end()) sources.push_back(note.source());
    }
    std::string gardee = phrases_fondees(sans_references(*texte), support, guide.mesures);
    if (gardee.empty()) continue;
    // Ranks start at 1, so an answer to question 2 takes questions[1]. The extract lists the
    // distinct sources of the cited notes, in the order they were cited.
    reponses.push_back(Note{.texte = std::move(gardee),
                            .fichier = std::string(REPONSE),
                            .extrait = commun::joindre(sources, " "),
                            .question = questions[static_cast<std::size_t>(r - 1)]});
  }
  return reponses;
}

}  // namespace orvalin::guided::application
