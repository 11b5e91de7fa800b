#pragma once
// The plan, the masthead and the sections of a guided document. The genre
// proposes the sections; the model gives the titles, the note numbers each
// section uses and the prose of each section from its notes alone. Code copies
// the quotations, sets the computed ranking and the computation facts, places
// the automatic charts, and removes every sentence no note carries and every
// sentence a section already said.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "guided/application/pas_du_document.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/genres.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::guided::application {

// Limits.
inline constexpr std::size_t SECTIONS_MAX = 6;        // free sections
inline constexpr std::size_t NOTES_PAR_SECTION = 14;  // notes a section lists
inline constexpr std::size_t LIGNES_MAX = 14;         // rows of a table section
inline constexpr std::size_t CITATIONS_MAX = 4;       // quotations of a section
inline constexpr std::size_t CITATION_MIN = 40;       // shortest quotation
inline constexpr std::size_t CITATION_MAX = 320;      // longest quotation
inline constexpr std::size_t ENTETES_MAX = 40;        // label lines of the files
inline constexpr std::size_t PROFIL_AU_PAS = 1500;    // characters of the user's profile

// The blank of a masthead field no source gives.
inline constexpr std::string_view A_COMPLETER = "[à compléter]";

// Masthead fields by render kind, in order; other kinds have no masthead.
inline const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 5> CHAMPS_DU_CARTOUCHE{{
    {"letter",
     {"sender", "recipient", "place", "send_mode", "references", "subject", "salutation", "closing", "signature"}},
    {"note", {"recipient", "sender", "subject", "references"}},
    {"procedure", {"subject", "scope", "version", "author", "reviewer", "approver"}},
    {"contract", {"place", "copies", "signatories"}},
    {"dashboard", {"scope", "period", "date"}},
}};

// Each field's description, sent in the schema.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> CHAMPS_DECRITS{{
    {"sender", "who writes: name, role, organisation, address"},
    {"recipient", "who receives it: name, role, organisation, address"},
    {"place", "the town the sender writes from"},
    {"send_mode", "how it is sent (registered letter with acknowledgement…), if the request says it"},
    {"references", "file, contract, invoice or claim numbers"},
    {"subject", "what it is about, in a few words"},
    {"salutation", "the opening greeting"},
    {"closing", "the closing formula"},
    {"signature", "name and role of the signatory"},
    {"scope", "who or what it applies to"},
    {"version", "version number"},
    {"author", "who wrote it"},
    {"reviewer", "who checks it"},
    {"approver", "who approves it"},
    {"period", "the period covered"},
    {"date", "the date the data is as of"},
    {"copies", "number of copies"},
    {"signatories", "one per party: name and role"},
}};

// Fields taken as the model gives them.
inline constexpr std::array<std::string_view, 3> FORMULES{"closing", "subject", "salutation"};

// Instructions, sent as they stand.
inline constexpr std::string_view CONSIGNE_PLAN =
    "You plan the document the user asked for, from the notes taken in their files (numbered below). Give a title "
    "(the subject, in the language of the request) and the sections in reading order, each with a title (a short "
    "statement, in the language of the request) and the numbers of the notes it uses (a note may serve several "
    "sections).";
inline constexpr std::string_view CONSIGNE_CARTOUCHE =
    "You fill the header of the document the user asked for (who writes, to whom, about what, who signs), in the "
    "language of the request. Copy each value from the notes or the request, as written there: a name, an address, "
    "a reference, a role. A value they do not give is left empty; never guess one.";
inline constexpr std::string_view CONSIGNE_SECTION =
    "You write one section of the document the user asked for, in the language of the request, for its reader. Use "
    "only the notes given: every figure, date, name, price and fact comes from a note or from the request. Copy each "
    "figure with the words of its note, its unit and what it counts: never change what a figure measures. What the "
    "notes do not give, you do not write; never guess, and never write about the notes themselves (what they hold or "
    "lack): write for the reader. Short paragraphs, plain words, no heading. Bullets only for a list of items "
    "(steps, criteria, options, actions), else none.";
inline constexpr std::string_view FAITS_DU_CODE =
    "The lines under « Figures » are written by the code and set as is right after your lead: never repeat or "
    "rephrase them. Write the lead: one sentence that says what they are about, without any figure. Then the "
    "finding: what they show for the request (compare, rank, conclude), in one to three sentences; a figure you cite "
    "is copied as written there.";
inline constexpr std::string_view SANS_DOSSIER =
    "No files were given: write from well-established general knowledge and from the request. Any amount, price, "
    "duration or count you estimate is written with ≈ before it (≈ 1 200 €); never present an estimate as a fact, "
    "and never refuse for lack of notes. Name a place, a brand, a work or a person only if you are sure of it; else "
    "say it in general words.";
inline constexpr std::string_view CONSIGNE_TABLEAU =
    "You fill one table of the document the user asked for, in the language of the request (the column hint is in "
    "English, translate it). Keep the cells short; the first cell of a row names it. Every figure, date, name and "
    "price comes from the notes or the request: a cell the notes do not give stays empty, instead of guessing. A "
    "schedule counts weeks or days from the start unless the notes give dates.";

// --- Plan -------------------------------------------------------------------

struct SectionDuPlan {
  std::string titre{};
  std::vector<std::int64_t> notes{};  // note numbers, as planned
  domain::Role role{};                // a role of the genre, or the free role
};

struct Plan {
  std::string titre{};
  std::vector<SectionDuPlan> sections{};
};

// Step "plan": the title and the sections; with roles, one section per role in
// role order whatever the answer; without, the answered sections or runs of
// consecutive notes.
Plan planifier(Guide& guide, std::string_view demande, const domain::Genre& genre, const std::vector<Note>& notes);

// --- Masthead ---------------------------------------------------------------

// The masthead fields of a render kind, in order (none for most kinds).
std::vector<std::string_view> champs_du_cartouche(std::string_view rendu);

// The sentences of one readable file that is not a table, in reading order.
struct PhrasesDUnFichier {
  std::string fichier{};  // path or file name
  std::vector<std::string> phrases{};
};

// The label lines of the files ("(devis.eml) Objet : relance"), at most ENTETES_MAX.
std::vector<std::string> entetes(const std::vector<PhrasesDUnFichier>& fichiers);

// What the user gave before the request: the thread's texts not from the
// model before the first entry holding the request, cut to PROFIL_AU_PAS.
std::string profil_du_fil(const kernel::Fil& fil, std::string_view demande);

// The date a masthead shows: "1er mars 2026", "March 1, 2026".
std::string date_du_cartouche(std::chrono::year_month_day jour, langues::Langue langue);

// Step "cartouche" for a render kind with fields: the masthead, every value a
// source gives or "[à compléter]", then the code's date (and version). The
// profile is read from the thread of the guide's context. Empty for a kind
// without fields.
JsonOrdonne cartouche(Guide& guide, std::string_view demande, const domain::Genre& genre,
                      const std::vector<Note>& notes, const std::vector<std::string>& lignes_d_entete,
                      std::chrono::year_month_day aujourd_hui);

// --- Sections ---------------------------------------------------------------

// A computation of the document as the sections read it.
struct CalculVu {
  std::string operation{};
  std::string sortie{};
};

// Where the notes and the automatic figures go, per planned section.
struct Repartition {
  std::vector<std::vector<std::int64_t>> notes{};
  std::vector<std::vector<std::size_t>> figures{};  // positions in the figures given
};

// A computation fact is said once (by the first section listing it); facts no
// section lists go to the first text section with notes; each figure goes to
// the section holding the first fact of its first computation.
// `premiers_faits[i]` is the number of the first fact note of computation i.
Repartition repartir(const Plan& plan, const std::vector<Note>& notes,
                     const std::vector<std::optional<std::int64_t>>& premiers_faits,
                     const std::vector<domain::FigureDOffice>& figures);

// The written sections: their blocks (a heading carries its notes' numbers
// under `_notes`, which the dressing removes) and the notes they used.
struct Redaction {
  std::vector<JsonOrdonne> blocs{};
  std::vector<Note> notes{};
};

// Steps "section" and "tableau", section by section in plan order, until the
// run is stopped.
Redaction rediger(Guide& guide, std::string_view demande, const domain::Genre& genre, const Plan& plan,
                  const std::vector<Note>& notes, const std::vector<CalculVu>& calculs,
                  const std::vector<domain::FigureDOffice>& figures,
                  const std::vector<std::optional<std::int64_t>>& premiers_faits);

// The quotations of a section, copied from its notes by code.
std::vector<JsonOrdonne> citations(const std::vector<Note>& notes);

// The ranking table of the first `top` computation that has one.
std::optional<JsonOrdonne> classement(const std::vector<CalculVu>& calculs);

// A text without the sentences that repeat one of `dites` (said earlier in the
// section); the kept ones join `dites`. `redites` counts the removed ones.
std::string sans_les_redites(std::string_view texte, std::vector<std::string>& dites, std::int64_t& redites);

// Whether a block is of this `type`.
bool bloc_de_type(const JsonOrdonne& bloc, std::string_view type);

}  // namespace orvalin::guided::application
