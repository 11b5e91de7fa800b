/*
 * Holds the catalogue of document genres and looks entries up in it. The table is built once,
 * during static initialization, and stays constant afterwards, so a lookup can hand out a pointer
 * into it instead of a copy. Texts in it are views on string literals, which live as long as the
 * program. A genre is found by its key, and the render kind it carries is what the density rule
 * takes. Static initializers in other source files must not read the table or the free section,
 * since initialization order between source files is not fixed.
 */
#include "guided/domain/genres.hpp"

namespace orvalin::guided::domain {

std::string_view code_de_sorte(Sorte sorte) {
  // Without a default case, compilers that check enum switches can point out a new kind left
  // without a word. The return after the switch covers a value outside the enum, which reads as
  // prose.
  switch (sorte) {
    case Sorte::TEXT: return "text";
    case Sorte::TABLE: return "table";
    case Sorte::QUOTES: return "quotes";
    case Sorte::RANKING: return "ranking";
  }
  return "text";
}

// The kind keeps its default, TEXT, and there are no column hints, so a free section is plain
// prose with no description for the model.
const Role LIBRE{.cle = "free", .quoi = ""};

namespace {

// The views are stored, not copied: pass literals, because a temporary string would leave the
// table with dangling views. The kind stays at its TEXT default, so other kinds need tableau() or
// a Role written out.
Role texte(std::string_view cle, std::string_view quoi) { return Role{.cle = cle, .quoi = quoi}; }
Role tableau(std::string_view cle, std::string_view quoi, std::vector<std::string_view> colonnes) {
  return Role{.cle = cle, .quoi = quoi, .sorte = Sorte::TABLE, .colonnes = std::move(colonnes)};
}

// Designated initializers must follow the order in which Genre declares its fields, and a field
// left out takes the default given there. Keys must stay distinct, as a lookup stops at the first
// match, while render kinds may repeat: "schedule" and "proposal" both render as "report".
std::vector<Genre> table_des_genres() {
  std::vector<Genre> g;
  // With no roles listed, this genre and the next one expect no particular section.
  g.push_back({.cle = "note", .quoi = "a short note or summary for a reader in a hurry: the key facts first", .rendu = "note"});
  g.push_back({.cle = "report", .quoi = "a report or study", .rendu = "report"});
  g.push_back({.cle = "schedule",
               .quoi = "a schedule, roadmap or follow-up: who does what and when",
               .rendu = "report",
               .roles = {texte("situation", "where things stand now"),
                         tableau("plan", "the plan: who does what, and when", {"When", "What", "Who"}),
                         texte("watch", "risks and points to watch")}});
  g.push_back({.cle = "reading_sheet",
               .quoi = "a reading report on a book or a text",
               .rendu = "sheet",
               .roles = {texte("work", "the work: author, date, genre, context"),
                         texte("summary", "summary of the content, in order"),
                         texte("characters", "main characters or figures, and their role"),
                         texte("themes", "main themes, each with what the text says"),
                         Role{.cle = "quotations", .quoi = "short quotations from the text", .sorte = Sorte::QUOTES},
                         texte("opinion", "analysis and opinion")},
               .tete = 0.2});
  g.push_back({.cle = "brochure",
               .quoi = "a brochure, leaflet or flyer for the public",
               .rendu = "brochure",
               .roles = {texte("hook", "the headline promise to the reader"), texte("offer", "what is offered"),
                         texte("proofs", "proofs: results, references, figures"),
                         texte("contact", "how to get in touch, the next step")},
               .frise = false});
  g.push_back({.cle = "comparison",
               .quoi = "a comparison to choose between options",
               .rendu = "report",
               .roles = {texte("criteria", "what matters for this choice"),
                         Role{.cle = "options",
                              .quoi = "the options compared",
                              .sorte = Sorte::RANKING,
                              .colonnes = {"Option", "Criterion", "Value"}},
                         texte("recommendation", "the recommendation, and why")}});
  g.push_back({.cle = "proposal",
               .quoi = "a proposal or an answer to a call for tenders or a brief",
               .rendu = "report",
               .roles = {texte("need", "our understanding of the need"), texte("solution", "the solution we propose"),
                         tableau("method", "method and schedule", {"Phase", "What", "When"}),
                         tableau("team", "the team", {"Role", "Who", "Part"}),
                         texte("confirm", "points to confirm with the client")}});
  g.push_back({.cle = "explainer",
               .quoi = "an explanation or a talk for a given audience (pupils, beginners, the public)",
               .rendu = "report",
               .roles = {texte("what", "what it is, in simple words"), texte("ideas", "the key ideas"),
                         texte("facts", "key facts and examples"), texte("remember", "what to remember")}});
  g.push_back({.cle = "letter",
               .quoi = "a letter to a named recipient: formal notice, reply to a customer, notification of a decision",
               .rendu = "letter",
               .roles = {texte("facts", "the facts, with their dates and references"),
                         texte("basis", "the rule, clause or reason that applies"),
                         texte("request", "what is asked or decided, the amount and the deadline"),
                         texte("next", "what happens next, the means of recourse")},
               .frise = false});
  g.push_back({.cle = "procedure",
               .quoi = "a procedure, protocol or operating guide for a team: who does what, when",
               .rendu = "procedure",
               .roles = {texte("purpose", "purpose and scope: what, for whom, when it applies"),
                         tableau("steps", "the steps", {"Step", "Who", "When", "How"}),
                         texte("alerts", "thresholds and alerts to watch"),
                         tableau("exceptions", "exceptions and what to do", {"Situation", "What to do"}),
                         tableau("indicators", "follow-up indicators", {"Indicator", "Target", "How measured"})}});
  g.push_back({.cle = "contract",
               .quoi = "a contract, an amendment or an agreement to sign",
               .rendu = "contract",
               .roles = {texte("parties", "the parties and the background"),
                         texte("purpose", "the purpose of the contract"),
                         texte("terms", "the terms: place, hours, means, obligations of each party"),
                         texte("duration", "start, duration, end and how to end it")},
               .frise = false});
  g.push_back(
      {.cle = "dashboard",
       .quoi = "a dashboard or a status report for a committee: indicators compared with target, budget or last year",
       .rendu = "dashboard",
       .roles = {tableau("indicators", "the key indicators, each compared with target, budget or last year",
                         {"Indicator", "Target", "Actual", "Status"}),
                 texte("analysis", "what explains the changes"),
                 tableau("decisions", "decisions to take", {"Decision", "Why", "Deadline", "Recommendation"})}});
  // The only genre that turns off both the code-built forms and the headings. It also has no roles
  // and no timeline, so nothing interrupts the running text.
  g.push_back({.cle = "prose",
               .quoi = "continuous prose to read from start to end: a book chapter, a story or a tale, an essay, a "
                       "speech, an op-ed or an article",
               .rendu = "report",
               .frise = false,
               .formes = false,
               .titres = false});
  g.push_back({.cle = "itinerary",
               .quoi = "a trip or event programme, day by day, with its budget",
               .rendu = "report",
               .roles = {texte("overview", "overview of the trip or event"),
                         tableau("days", "day by day", {"Day", "Where", "What"}),
                         tableau("budget", "the budget", {"Item", "Detail", "Amount"}),
                         texte("tips", "practical tips")}});
  return g;
}

}  // namespace

// Const after construction, so its elements never move and pointers to them stay valid until the
// program's static objects are destroyed.
const std::vector<Genre> GENRES = table_des_genres();

// The match is exact and case-sensitive: "letter" is found, while "Letter" or an empty key gives a
// null pointer, which the caller must test before use.
const Genre* genre_de(std::string_view cle) {
  for (const auto& g : GENRES)
    if (g.cle == cle) return &g;
  return nullptr;
}

// Expects the render kind, not the genre key: "reading_sheet" renders as "sheet", for instance.
// Kinds without a density of their own, such as "report", give nothing, which leaves the choice to
// the caller.
std::optional<std::string_view> densite_du_genre(std::string_view rendu) {
  if (rendu == "dashboard") return "compacte";
  if (rendu == "brochure") return "aeree";
  return std::nullopt;
}

}  // namespace orvalin::guided::domain
