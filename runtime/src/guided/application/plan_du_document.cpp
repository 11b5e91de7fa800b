/*
 * Plans a guided document, fills its masthead and writes its sections as JSON blocks, with the
 * model asked in separate steps. The plan gives each section a title and note numbers; these are
 * then distributed with the computed facts and the figures, and each section is written according
 * to the sort of its role. Answers are filtered on return: numbers must name a known note, and
 * masthead values, sentences and table cells are checked against the texts they should come from.
 * Sentences and rows that are dropped are counted in the measures carried by the guide. The plan
 * and the writing must receive the same numbered notes, since numbers are the link between them.
 */
#include "guided/application/plan_du_document.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "guided/application/questions_du_document.hpp"
#include "guided/domain/document_faits.hpp"
#include "guided/domain/document_formes.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/points.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Named and always reached by their qualified names, so that a unity batch
// joining this file to the domain's others sees no two helpers of one name.
namespace pdoc {
namespace {

using domain::Genre;
using domain::Role;
using domain::Sorte;

// Notes shown to the masthead step.
constexpr std::size_t NOTES_AU_CARTOUCHE = 180;
// Lengths in characters, given to the schemas as upper bounds. Some of them are applied again to
// what comes back.
constexpr std::size_t TITRE_DE_SECTION = 70;
constexpr std::size_t TITRE_DU_PLAN = 90;
constexpr std::size_t CHAMP_MAX = 200;
constexpr std::size_t CHAMP_LISTE = 4;
constexpr std::size_t CHAMP_DE_LISTE = 160;
// Longest text before the colon for a sentence of a file to pass as a header line such as "Date :
// ...".
constexpr std::size_t ETIQUETTE_D_ENTETE = 23;
// What the model is asked for; the next constant is the length at which a caption, from the model
// or from the figure, is cut in the chart.
constexpr std::size_t LEGENDE_MAX = 160;
constexpr std::size_t LEGENDE_DE_GRAPHIQUE = 200;
// The chart schema's shortest caption.
constexpr std::size_t LEGENDE_MIN = 3;
constexpr std::size_t AMORCE_MAX = 240;
constexpr std::size_t CONSTAT_MAX = 600;
constexpr std::size_t PARAGRAPHE_MAX = 900;
constexpr std::size_t PUCE_MAX = 220;
// Bounds the headings in the schema and cuts them again when they are read.
constexpr std::size_t COLONNE_DE_TABLEAU = 30;
constexpr std::size_t CASE_DE_TABLEAU = 160;
// A repeated sentence: carrier words of this length, this many of them, and
// the share of the smaller set two sentences must share.
constexpr std::size_t MOT_PORTEUR = 4;
constexpr std::size_t PORTEURS_MIN = 5;
constexpr double PART_COMMUNE = 0.6;

std::string nettoye(std::string_view texte) { return domain::blancs_reduits(texte); }

// A missing key, or a value that is not an object, gives a shared null, so reads can be chained
// without a test at each level. Otherwise the reference points into `objet`, which must outlive
// it.
const JsonOrdonne& champ_de(const JsonOrdonne& objet, std::string_view cle) {
  static const JsonOrdonne rien;
  if (!objet.is_object()) return rien;
  const auto place = objet.find(std::string(cle));
  return place == objet.end() ? rien : *place;
}

std::string chaine_de(const JsonOrdonne& v) {
  return v.is_string() ? nettoye(v.get_ref<const std::string&>()) : std::string();
}

// Entries that are not strings are skipped, so the result can be shorter than the array; empty
// strings are kept for the caller to handle.
std::vector<std::string> chaines_de(const JsonOrdonne& v) {
  std::vector<std::string> sortie;
  if (!v.is_array()) return sortie;
  for (const auto& e : v)
    if (e.is_string()) sortie.push_back(nettoye(e.get_ref<const std::string&>()));
  return sortie;
}

std::size_t longueur(std::string_view t) { return commun::longueur_utf8(t); }

// Such a note carries a computed result. Text sections copy it word for word instead of letting
// the model restate it.
bool est_un_fait(const Note& n) { return n.fichier == CALCUL; }

JsonOrdonne texte_decrit(std::size_t max, std::string_view description) {
  JsonOrdonne s = schema_texte(static_cast<std::int64_t>(max));
  s["description"] = std::string(description);
  return s;
}

JsonOrdonne liste_de_textes(std::size_t max_texte, std::size_t max, std::size_t min = 0) {
  return schema_liste(schema_texte(static_cast<std::int64_t>(max_texte)), static_cast<std::int64_t>(max),
                      static_cast<std::int64_t>(min));
}

// --- Plan -------------------------------------------------------------------

std::vector<std::int64_t> numeros_planifies(const JsonOrdonne& liste, const std::set<std::int64_t>& connus) {
  // The schema already lists the allowed numbers, but the answer is filtered again. The 0 offered
  // when there are no notes is dropped here, since `connus` is then empty.
  return numeros_de_la_liste(
      liste, [&connus](std::int64_t n) { return connus.contains(n); }, NOTES_PAR_SECTION);
}

JsonOrdonne schema_du_plan(const Genre& genre, const std::vector<Note>& notes) {
  // Without notes the enumeration still needs a value: 0, which names none.
  const JsonOrdonne numeros = schema_liste(
      schema_parmi(notes.empty() ? std::vector<std::int64_t>{0} : numeros_des_notes(notes)),
      static_cast<std::int64_t>(NOTES_PAR_SECTION));
  const JsonOrdonne section = schema_objet({{"title", schema_texte(TITRE_DE_SECTION)}, {"notes", numeros}});
  JsonOrdonne sections;
  // A genre without roles leaves the model free to choose from 2 to SECTIONS_MAX sections. With
  // roles, the answer is an object with one required key per role, so sections are found by key
  // and not by position.
  if (genre.roles.empty()) {
    sections = schema_liste(section, static_cast<std::int64_t>(SECTIONS_MAX), 2);
  } else {
    std::vector<std::pair<std::string, JsonOrdonne>> parts;
    for (const auto& r : genre.roles) parts.emplace_back(std::string(r.cle), section);
    sections = schema_objet(std::move(parts));
  }
  return schema_objet({{"title", schema_texte(TITRE_DU_PLAN)}, {"sections", std::move(sections)}});
}

std::string matiere_du_plan(std::string_view demande, const Genre& genre, const std::vector<Note>& notes) {
  std::string attendu;
  if (genre.roles.empty()) {
    attendu = "2 to 6 sections, the most important first.";
  } else {
    attendu = "Sections expected for this genre (one each, in this order):";
    for (const auto& r : genre.roles) attendu += "\n- " + std::string(r.cle) + ": " + std::string(r.quoi);
  }
  std::string m = "Request:\n" + std::string(demande) + "\nDocument to make: " + std::string(genre.quoi) + "\n" +
                  attendu + "\n\nNotes:\n";
  if (notes.empty()) return m + "(no files: the sections draw on general knowledge)";
  return m + lignes_au_plan(notes);
}

// Runs of consecutive notes, a third of them each, titled "—".
std::vector<SectionDuPlan> sections_de_repli(const std::vector<Note>& notes) {
  if (notes.empty()) return {SectionDuPlan{.titre = "—", .notes = {}, .role = domain::LIBRE}};
  // Ten notes give a step of 3, thus runs of 3, 3, 3 and 1 while SECTIONS_MAX allows it. The
  // minimum of 1 serves lists of one or two notes, where a step of 0 would make empty sections.
  const std::size_t pas_ = std::max<std::size_t>(1, notes.size() / 3);
  std::vector<SectionDuPlan> sections;
  for (std::size_t i = 0; i < notes.size() && sections.size() < SECTIONS_MAX; i += pas_) {
    SectionDuPlan s{.titre = "—", .notes = {}, .role = domain::LIBRE};
    for (std::size_t k = i; k < std::min(notes.size(), i + pas_); ++k) s.notes.push_back(notes[k].numero);
    sections.push_back(std::move(s));
  }
  return sections;
}

// --- Masthead ---------------------------------------------------------------

const commun::Motif& motif_d_adresse() {
  // Takes the blanks before the bracket too, so "Name <address>" leaves "Name" without a trailing
  // blank.
  static const commun::Motif m(R"(\s*<[^>]*>)");
  return m;
}

const commun::Motif& motif_de_fichier() {
  // Asks for a character before the dot and a word boundary after the extension: "rapport.pdf"
  // matches, a bare ".pdf" does not.
  static const commun::Motif m(
      R"((?i).\.(?:pdf|docx?|xlsx?|xlsm|csv|txt|md|pptx?|odt|ods|odp|rtf|eml|msg|html?|json|xml|zip|png|jpe?g)\b)");
  return m;
}

const commun::Motif& motif_de_courriel() {
  // Reads a line in the form that `entetes` writes, "(file.eml) De : name"; the two must change
  // together. The groups are the file, the label and the value.
  static const commun::Motif m(R"((?i)^\((.+\.(?:eml|msg))\) (de|from|à|a|to)\s*:\s*(.*)$)");
  return m;
}

std::string sans_adresses(std::string_view texte) {
  return motif_d_adresse().remplacer(texte, [](const commun::Correspondance&) { return std::string(); });
}

// The words of a folded text (runs of word characters), in order, each with
// its length in code points and whether it is made of digits only.
struct MotPlie {
  std::string texte;
  std::size_t points = 0;
  // Starts true and falls at the first character that is not an ASCII digit. A word still empty is
  // not stored, so the initial value does not show.
  bool chiffres = true;
};

std::vector<MotPlie> mots_plies(std::string_view plie) {
  std::vector<MotPlie> mots;
  MotPlie courant;
  // The current word is replaced after the move, because a moved-from string has no guaranteed
  // content.
  const auto finir = [&] {
    if (!courant.texte.empty()) mots.push_back(std::move(courant));
    courant = MotPlie{};
  };
  for (std::size_t i = 0; i < plie.size();) {
    const std::size_t debut = i;
    const char32_t c = domain::point_suivant(plie, i);
    if (domain::est_de_mot(c)) {
      courant.texte.append(plie, debut, i - debut);
      courant.chiffres = courant.chiffres && c >= U'0' && c <= U'9';
      ++courant.points;
    } else {
      finir();
    }
  }
  // A word that runs to the end of the text has no separator after it to close it.
  finir();
  return mots;
}

struct Jetons {
  std::vector<std::string> mots;     // of more than 3 letters
  std::vector<std::string> nombres;  // runs of digits
};

// From "12 rue neuve" come the number "12" and the word "neuve"; "rue" is too short to prove
// anything. A short mixed word such as "a4" goes to neither list.
Jetons jetons_de(std::string_view plie) {
  Jetons j;
  for (auto& m : mots_plies(plie)) {
    if (m.chiffres)
      j.nombres.push_back(std::move(m.texte));
    else if (m.points > 3)
      j.mots.push_back(std::move(m.texte));
  }
  return j;
}

// A run of digits standing whole in the folded text.
bool nombre_dans(std::string_view nombre, std::string_view plie) {
  // "12" is found in "12/03" but not in "2012" or "120". After a refused place the search goes on
  // from the next byte, since a whole occurrence may follow.
  for (std::size_t p = plie.find(nombre); p != std::string_view::npos; p = plie.find(nombre, p + 1)) {
    const bool avant = p > 0 && plie[p - 1] >= '0' && plie[p - 1] <= '9';
    const std::size_t fin = p + nombre.size();
    const bool apres = fin < plie.size() && plie[fin] >= '0' && plie[fin] <= '9';
    if (!avant && !apres) return true;
  }
  return false;
}

// True when there are no numbers: a value without figures has nothing to prove here.
bool nombres_dans(const Jetons& j, std::string_view plie) {
  return std::all_of(j.nombres.begin(), j.nombres.end(), [&](const std::string& n) { return nombre_dans(n, plie); });
}

// Unlike numbers, words are looked up as substrings, so "client" is found in "clients". An empty
// list passes.
bool mots_dans(const Jetons& j, std::string_view plie) {
  return std::all_of(j.mots.begin(), j.mots.end(),
                     [&](const std::string& m) { return plie.find(m) != std::string_view::npos; });
}

// Values of these fields are kept without being looked up in the request or the notes.
bool est_formule(std::string_view champ) {
  return std::find(FORMULES.begin(), FORMULES.end(), champ) != FORMULES.end();
}

// Decides both the schema asked of the model and the shape written in the masthead: an array for
// these two fields, a single string for the others.
bool est_liste(std::string_view champ) { return champ == "references" || champ == "signatories"; }

JsonOrdonne schema_du_cartouche(const std::vector<std::string_view>& champs) {
  std::vector<std::pair<std::string, JsonOrdonne>> parts;
  for (const auto c : champs) {
    // Stays empty for a field that CHAMPS_DECRITS does not list.
    std::string_view description;
    for (const auto& [cle, quoi] : CHAMPS_DECRITS)
      if (cle == c) description = quoi;
    JsonOrdonne s = est_liste(c) ? liste_de_textes(CHAMP_DE_LISTE, CHAMP_LISTE) : schema_texte(CHAMP_MAX);
    s["description"] = std::string(description);
    parts.emplace_back(std::string(c), std::move(s));
  }
  return schema_objet(std::move(parts));
}

// --- Sections ---------------------------------------------------------------

const commun::Motif& motif_des_nombres_de_redite() {
  // Reads "1 250,5" as one number: groups of three digits may follow a space, a no-break space or
  // a narrow one, then a decimal part after a comma.
  static const commun::Motif m(R"(\d+(?:[ \x{a0}\x{202f}]\d{3})*(?:,\d+)?)");
  return m;
}

struct Porteurs {
  std::set<std::string> mots;
  std::set<std::string> nombres;
};

Porteurs porteurs_de(std::string_view phrase) {
  Porteurs p;
  // Runs of digits are words here too, so "2024" counts both among the words and among the
  // numbers.
  for (auto& m : mots_plies(domain::pli_des_accents(phrase)))
    if (m.points >= MOT_PORTEUR) p.mots.insert(std::move(m.texte));
  // Read from the sentence as written, since the offsets index it. Blanks inside a number are left
  // out, so "1 250" and "1250" compare equal.
  for (const auto& c : motif_des_nombres_de_redite().toutes(phrase)) {
    std::string nombre;
    for (std::size_t i = c.debut; i < c.fin;) {
      const std::size_t debut = i;
      const char32_t point = domain::point_suivant(phrase, i);
      if (!domain::est_blanc(point) && point != U'\u202F' && point != U'\u00A0')
        nombre.append(phrase, debut, i - debut);
    }
    p.nombres.insert(std::move(nombre));
  }
  return p;
}

// With 6 carrier words against 10, the threshold is 0.6 * 6 = 3.6, so 4 shared words are needed.
// The test is not symmetric: each number of the new sentence must already be in the earlier one,
// so a new figure makes it worth keeping. Below PORTEURS_MIN words on either side, nothing is
// called a repeat.
bool redit(const Porteurs& phrase, const Porteurs& dite) {
  if (phrase.mots.size() < PORTEURS_MIN || dite.mots.size() < PORTEURS_MIN) return false;
  std::size_t communs = 0;
  for (const auto& m : phrase.mots) communs += dite.mots.contains(m);
  const double plus_petit = static_cast<double>(std::min(phrase.mots.size(), dite.mots.size()));
  if (static_cast<double>(communs) < PART_COMMUNE * plus_petit) return false;
  return std::all_of(phrase.nombres.begin(), phrase.nombres.end(),
                     [&](const std::string& n) { return dite.nombres.contains(n); });
}

// What carries a section's texts: the request and its notes.
std::vector<std::string> porteuses(std::string_view demande, const std::vector<Note>& notes) {
  // The request comes first, so a figure or a name given by the user can carry a sentence as well
  // as a note can. A note brings its extract besides its text.
  std::vector<std::string> p{std::string(demande)};
  for (const auto& n : notes) {
    p.push_back(n.texte);
    if (!n.extrait.empty()) p.push_back(n.extrait);
  }
  return p;
}

// Holds references: the list of carrying texts and the measures must outlive it. Its methods are
// const yet still count, through the reference.
struct Controle {
  const std::vector<std::string>& notes;
  bool estimations;
  Mesures& mesures;

  // The text without its betrayed sentences, each counted.
  std::string sans_trahies(std::string_view texte) const {
    // The failing sentences are found again by exact equality with the pieces that
    // `domain::phrases` cuts. A text with no failing sentence is not cut at all, just cleaned of
    // extra blanks.
    const auto trahies = domain::phrases_trahies(texte, notes, estimations);
    if (trahies.empty()) return nettoye(texte);
    std::vector<std::string> gardees;
    for (auto& p : domain::phrases(texte))
      if (std::find(trahies.begin(), trahies.end(), p) == trahies.end()) gardees.push_back(std::move(p));
    mesures.retirees += static_cast<std::int64_t>(trahies.size());
    return commun::joindre(gardees, " ");
  }

  // A verdict on the whole text, without counting: the caller decides whether the loss goes into
  // the measures.
  bool trahi(std::string_view texte) const { return !domain::phrases_trahies(texte, notes, estimations).empty(); }
};

JsonOrdonne paragraphe(std::string texte) {
  JsonOrdonne b = JsonOrdonne::object();
  b["type"] = "paragraph";
  b["text"] = std::move(texte);
  return b;
}

struct Corps {
  std::vector<JsonOrdonne> blocs;
  std::string legende;  // the model's caption for the section's first figure
};

std::string lignes_tirets(const std::vector<Note>& notes) {
  std::vector<std::string> l;
  for (const auto& n : notes) l.push_back("- " + n.texte);
  return commun::joindre(l, "\n");
}

std::string entete_de_matiere(std::string_view demande, const Genre& genre, const Plan& plan) {
  return "Request:\n" + std::string(demande) + "\n\nDocument: " + plan.titre + " (" + std::string(genre.quoi) + ")";
}

// Writes one section with a single model request. When the notes include computed facts, the code
// places their text itself and the model writes what goes around them: a sentence before, a
// finding after.
Corps section_de_texte(Guide& guide, std::string_view demande, const Genre& genre, const Plan& plan,
                       const SectionDuPlan& section, const std::vector<Note>& notes, bool avec_figure) {
  std::vector<Note> faits, autres;
  for (const auto& n : notes) (est_un_fait(n) ? faits : autres).push_back(n);
  std::vector<std::pair<std::string, JsonOrdonne>> schema;
  // The fields asked depend on the notes. With facts: a lead, a finding, and paragraphs if other
  // notes remain. Without facts: one to four paragraphs and up to six bullets.
  if (!faits.empty()) {
    schema.emplace_back("lead", schema_texte(AMORCE_MAX));
    schema.emplace_back("finding", schema_texte(CONSTAT_MAX));
    if (!autres.empty()) schema.emplace_back("paragraphs", liste_de_textes(PARAGRAPHE_MAX, 3));
  } else {
    schema.emplace_back("paragraphs", liste_de_textes(PARAGRAPHE_MAX, 4, 1));
    schema.emplace_back("bullets", liste_de_textes(PUCE_MAX, 6));
  }
  if (avec_figure)
    schema.emplace_back("caption", texte_decrit(LEGENDE_MAX, "one sentence: the finding the figure shows"));

  std::string consigne(CONSIGNE_SECTION);
  if (!faits.empty()) consigne += " " + std::string(FAITS_DU_CODE);
  if (notes.empty()) consigne += " " + std::string(SANS_DOSSIER);

  std::vector<std::string> titres;
  for (const auto& s : plan.sections) titres.push_back(s.titre);
  std::string matiere = entete_de_matiere(demande, genre, plan) + "\nSections: " + commun::joindre(titres, " | ") +
                        "\n\nSection to write now: " + section.titre + "\n\n";
  if (!faits.empty()) matiere += "Figures:\n" + lignes_tirets(faits) + "\n\n";
  matiere += "Notes:\n";
  if (!autres.empty())
    matiere += lignes_tirets(autres);
  else
    matiere += faits.empty() ? "(none: no files)" : "(none)";

  // An unreadable answer comes back as an empty object. A section with facts then still has their
  // paragraph; one without facts ends with no block, and `rediger` leaves it out.
  const JsonOrdonne lu = pas(guide, "section", consigne, matiere, schema_objet(std::move(schema)));

  const auto sources = porteuses(demande, notes);
  const Controle controle{sources, notes.empty(), guide.mesures};
  // Kept sentences of this section, filled as the lead, the finding and the paragraphs are read in
  // that order, so the earlier wording wins. It starts empty for each section: a repeat from
  // another section is not looked for.
  std::vector<std::string> dites;
  // The check against the notes comes first, so a sentence it removes is not recorded as said and
  // cannot hide a later good one.
  const auto controle_et_redites = [&](std::string_view texte) {
    return sans_les_redites(controle.sans_trahies(texte), dites, guide.mesures.redites);
  };

  Corps corps;
  if (!faits.empty()) {
    std::vector<std::string> tete;
    if (auto amorce = controle_et_redites(chaine_de(champ_de(lu, "lead"))); !amorce.empty())
      tete.push_back(std::move(amorce));
    // Copied as they stand, after the lead if one is left, in the same paragraph. They do not go
    // through the check.
    for (const auto& f : faits) tete.push_back(f.texte);
    corps.blocs.push_back(paragraphe(commun::joindre(tete, " ")));
    if (auto constat = controle_et_redites(chaine_de(champ_de(lu, "finding"))); !constat.empty())
      corps.blocs.push_back(paragraphe(std::move(constat)));
  }
  for (const auto& p : chaines_de(champ_de(lu, "paragraphs")))
    if (auto t = controle_et_redites(p); !t.empty()) corps.blocs.push_back(paragraphe(std::move(t)));
  JsonOrdonne puces = JsonOrdonne::array();
  for (const auto& p : chaines_de(champ_de(lu, "bullets"))) {
    if (p.empty()) continue;
    // A bullet goes out whole when any of its sentences fails, and counts as one removal. Bullets
    // are not compared for repeats.
    if (controle.trahi(p)) {
      ++guide.mesures.retirees;
      continue;
    }
    puces.push_back(p);
  }
  if (!puces.empty()) corps.blocs.push_back({{"type", "list"}, {"items", std::move(puces)}});
  if (avec_figure)
    if (auto legende = chaine_de(champ_de(lu, "caption")); !legende.empty() && !controle.trahi(legende))
      corps.legende = std::move(legende);
  return corps;
}

// A table needs at least two columns, as the row check below starts at the second cell. A role
// with fewer hints gets two dashes.
std::vector<std::string_view> indices_de_colonnes(const Role& role) {
  if (role.colonnes.size() >= 2) return role.colonnes;
  return {"—", "—"};
}

// Asks the model for a table and reads it back defensively. Returns nothing when `tableau_garde`
// keeps none, and `rediger` then decides whether to write text instead.
std::optional<JsonOrdonne> section_de_tableau(Guide& guide, std::string_view demande, const Genre& genre,
                                              const Plan& plan, const SectionDuPlan& section,
                                              const std::vector<Note>& notes) {
  const auto indices = indices_de_colonnes(section.role);
  const std::size_t n = indices.size();
  const JsonOrdonne schema = schema_objet(
      {{"columns", liste_de_textes(COLONNE_DE_TABLEAU, n, n)},
       {"rows", schema_liste(liste_de_textes(CASE_DE_TABLEAU, n, n), static_cast<std::int64_t>(LIGNES_MAX), 1)}});
  std::string consigne(CONSIGNE_TABLEAU);
  if (notes.empty()) consigne += " " + std::string(SANS_DOSSIER);
  std::vector<std::string> indices_ecrits(indices.begin(), indices.end());
  std::string matiere = entete_de_matiere(demande, genre, plan) + "\nTable: " + section.titre + " (" +
                        std::string(section.role.quoi) + ") ; columns hint: " + commun::joindre(indices_ecrits, " | ") +
                        "\n\nNotes:\n" + (notes.empty() ? std::string("(none: no files)") : lignes_tirets(notes));

  const JsonOrdonne lu = pas(guide, "tableau", consigne, matiere, schema);

  std::vector<std::string> colonnes;
  for (const auto& c : chaines_de(champ_de(lu, "columns")))
    colonnes.push_back(commun::tronquer_utf8(c, COLONNE_DE_TABLEAU));
  // Both sizes are compared because `chaines_de` skips what is not a string: three entries with
  // one number among them leave two headings. One bad heading makes all of them fall back to the
  // hints, so that headings are not shifted over the wrong cells.
  const bool colonnes_lues =
      champ_de(lu, "columns").is_array() && champ_de(lu, "columns").size() == n && colonnes.size() == n &&
      std::none_of(colonnes.begin(), colonnes.end(), [](const std::string& c) { return c.empty(); });
  if (!colonnes_lues) colonnes = indices_ecrits;

  const auto sources = porteuses(demande, notes);
  const Controle controle{sources, notes.empty(), guide.mesures};
  std::vector<std::vector<std::string>> lignes;
  const auto& rangs = champ_de(lu, "rows");
  if (rangs.is_array()) {
    std::size_t vues = 0;
    for (const auto& r : rangs) {
      // Counts the rows read, skipped ones included, and not the rows kept.
      if (vues++ >= LIGNES_MAX) break;
      if (!r.is_array()) continue;
      std::vector<std::string> ligne;
      for (const auto& c : r) {
        if (ligne.size() >= n) break;
        ligne.push_back(c.is_string() ? nettoye(c.get_ref<const std::string&>()) : std::string());
      }
      // Every row gets exactly `n` cells. With n = 3, ["A", 12] becomes "A", "", "": the number is
      // not a string, and the missing cell is filled in.
      ligne.resize(n);
      if (std::all_of(ligne.begin(), ligne.end(), [](const std::string& c) { return c.empty(); })) continue;
      // The first cell names the row and is not checked. One failing cell removes the whole row,
      // counted once, since the other cells would lose their sense beside a hole.
      const bool trahie = std::any_of(ligne.begin() + 1, ligne.end(),
                                      [&](const std::string& c) { return !c.empty() && controle.trahi(c); });
      if (trahie) {
        ++guide.mesures.retirees;
        continue;
      }
      lignes.push_back(std::move(ligne));
    }
  }
  return domain::tableau_garde(colonnes, lignes, domain::langue_de(demande));
}

// The markers name no file, so notes that carry them cannot be given as the author of a quotation.
bool d_un_vrai_fichier(const Note& n) {
  return n.fichier != CALCUL && n.fichier != REPONSE && n.fichier != LECTURE && n.fichier != DECISION &&
         !n.fichier.empty();
}

// A chart's width from its categories: half for 3 or fewer, wide up to 6.
void poser_la_largeur(JsonOrdonne& graphique) {
  // Horizontal bars keep the width they came with, and so do charts of 7 categories or more.
  // Without a list of labels the count is 0, which gives "half".
  if (chaine_de(champ_de(graphique, "style")) == "horizontal_bar") return;
  const auto& libelles = champ_de(graphique, "labels");
  const std::size_t n = libelles.is_array() ? libelles.size() : 0;
  if (n <= 3)
    graphique["width"] = "half";
  else if (n <= 6)
    graphique["width"] = "wide";
}

// Keeps a section from standing without a title when the model left it blank or gave no entry for
// the role.
std::string titre_ou_quoi(const JsonOrdonne& objet, const Role& role) {
  auto titre = chaine_de(champ_de(objet, "title"));
  return titre.empty() ? std::string(role.quoi) : titre;
}

}  // namespace
}  // namespace pdoc

bool bloc_de_type(const JsonOrdonne& bloc, std::string_view type) {
  if (!bloc.is_object()) return false;
  const auto t = bloc.find("type");
  // The type is tested before `get_ref`, which throws on a value that is not a string.
  return t != bloc.end() && t->is_string() && t->get_ref<const std::string&>() == type;
}

// --- Plan -------------------------------------------------------------------

Plan planifier(Guide& guide, std::string_view demande, const domain::Genre& genre, const std::vector<Note>& notes) {
  const JsonOrdonne lu = pas(guide, "plan", CONSIGNE_PLAN, pdoc::matiere_du_plan(demande, genre, notes),
                             pdoc::schema_du_plan(genre, notes), kernel::NaturePas::RAISONNER);
  std::set<std::int64_t> connus;
  for (const auto& n : notes) connus.insert(n.numero);
  Plan plan{.titre = pdoc::chaine_de(pdoc::champ_de(lu, "title")), .sections = {}};
  const auto& sections = pdoc::champ_de(lu, "sections");
  // The genre decides the number and order of the sections. A role missing from the answer still
  // gets its section, with the role's description as title and no notes; `repartir` and `rediger`
  // deal with that case later.
  if (!genre.roles.empty()) {
    for (const auto& role : genre.roles) {
      const auto& s = pdoc::champ_de(sections, role.cle);
      plan.sections.push_back(SectionDuPlan{.titre = pdoc::titre_ou_quoi(s, role),
                                            .notes = pdoc::numeros_planifies(pdoc::champ_de(s, "notes"), connus),
                                            .role = role});
    }
    return plan;
  }
  if (sections.is_array())
    for (const auto& s : sections) {
      if (plan.sections.size() >= SECTIONS_MAX) break;
      if (!s.is_object()) continue;
      auto titre = pdoc::chaine_de(pdoc::champ_de(s, "title"));
      // An entry without a title is skipped with its notes. It does not use up one of the
      // SECTIONS_MAX places, since the limit counts sections kept.
      if (titre.empty()) continue;
      plan.sections.push_back(SectionDuPlan{.titre = std::move(titre),
                                            .notes = pdoc::numeros_planifies(pdoc::champ_de(s, "notes"), connus),
                                            .role = domain::LIBRE});
    }
  // Reached when the answer was unreadable or had no titled section: the document is still
  // written, from the notes in their order.
  if (plan.sections.empty()) plan.sections = pdoc::sections_de_repli(notes);
  return plan;
}

// --- Masthead ---------------------------------------------------------------

std::vector<std::string_view> champs_du_cartouche(std::string_view rendu) {
  for (const auto& [r, champs] : CHAMPS_DU_CARTOUCHE)
    if (r == rendu) return champs;
  // A rendering without masthead fields; `cartouche` then returns an empty object without asking
  // the model.
  return {};
}

std::vector<std::string> entetes(const std::vector<PhrasesDUnFichier>& fichiers) {
  std::vector<std::string> lignes;
  for (const auto& f : fichiers) {
    const std::string nom = std::filesystem::path(f.fichier).filename().string();
    for (const auto& p : f.phrases) {
      // The limit holds for all the files together, so the first files are served first.
      if (lignes.size() >= ENTETES_MAX) return lignes;
      const std::string phrase = pdoc::nettoye(p);
      const auto deux_points = phrase.find(':');
      if (deux_points == std::string::npos) continue;
      // Measured in characters up to the first colon, blank included: "Objet : Devis" has 6 before
      // it. A longer beginning is taken for an ordinary sentence that happens to hold a colon.
      const std::size_t avant = pdoc::longueur(std::string_view(phrase).substr(0, deux_points));
      if (avant < 1 || avant > pdoc::ETIQUETTE_D_ENTETE) continue;
      // A label with nothing after it tells the masthead step nothing.
      if (pdoc::nettoye(std::string_view(phrase).substr(deux_points + 1)).empty()) continue;
      lignes.push_back("(" + nom + ") " + phrase);
    }
  }
  return lignes;
}

// Collects what the user wrote before the message that holds the request, leaving out the model's
// messages. When the request is not found in the thread, the result is empty, because nothing then
// tells which messages came before it.
std::string profil_du_fil(const kernel::Fil& fil, std::string_view demande) {
  const std::string voulue = pdoc::nettoye(demande);
  if (voulue.empty()) return {};
  std::vector<std::string> avant;
  for (const auto& [du_modele, texte] : fil) {
    // The second test compares with blanks reduced, so a request whose line breaks or spacing
    // changed on the way is still recognised.
    if (texte.find(demande) != std::string::npos || pdoc::nettoye(texte).find(voulue) != std::string::npos)
      return commun::tronquer_utf8(commun::joindre(avant, "\n"), PROFIL_AU_PAS);
    if (!du_modele) avant.push_back(texte);
  }
  return {};
}

// English puts the month first ("May 1," and the year). The other languages put the day first,
// with "er" on the first of the month ("1er mai" and the year).
std::string date_du_cartouche(std::chrono::year_month_day jour, langues::Langue langue) {
  const auto j = static_cast<unsigned>(jour.day());
  const auto m = static_cast<unsigned>(jour.month());
  const int a = static_cast<int>(jour.year());
  const auto mois = langues::liste(langue, "livrables.mois");
  // If the list of names is too short, the month is written as its number instead of reading past
  // the end.
  const std::string nom = m - 1 < mois.size() ? mois[m - 1] : std::to_string(m);
  if (langue == langues::Langue::EN) return nom + " " + std::to_string(j) + ", " + std::to_string(a);
  return std::to_string(j) + (j == 1 ? "er" : "") + " " + nom + " " + std::to_string(a);
}

// Asks the model for the fields of this rendering, then keeps a value only if its words and
// numbers are found where that field should come from. A value that fails becomes A_COMPLETER, so
// the gap shows in the document.
JsonOrdonne cartouche(Guide& guide, std::string_view demande, const domain::Genre& genre,
                      const std::vector<Note>& notes, const std::vector<std::string>& lignes_d_entete,
                      std::chrono::year_month_day aujourd_hui) {
  const auto champs = champs_du_cartouche(genre.rendu);
  JsonOrdonne sortie = JsonOrdonne::object();
  if (champs.empty()) return sortie;
  const std::string profil = profil_du_fil(guide.contexte.fil(), demande);

  std::string matiere;
  if (!profil.empty()) matiere = "Given by the user before the request (their profile):\n" + profil + "\n\n";
  matiere += "Request:\n" + std::string(demande) + "\nDocument to make: " + std::string(genre.quoi) + "\n\nNotes:\n";
  if (notes.empty()) {
    matiere += "(no notes)";
  } else {
    std::vector<std::string> l;
    // The step is shown the first NOTES_AU_CARTOUCHE notes, but the check below looks in the text
    // of all of them.
    for (std::size_t i = 0; i < notes.size() && i < pdoc::NOTES_AU_CARTOUCHE; ++i) l.push_back(ligne_au_plan(notes[i]));
    matiere += commun::joindre(l, "\n");
  }
  if (!lignes_d_entete.empty()) matiere += "\n\nHeaders of the files:\n" + commun::joindre(lignes_d_entete, "\n");

  const JsonOrdonne lu = pas(guide, "cartouche", CONSIGNE_CARTOUCHE, matiere, pdoc::schema_du_cartouche(champs));

  // Three places to look in, folded once. The profile is kept out of `tout`, so a field other than
  // the sender is not accepted on the profile alone.
  const std::string profil_plie = domain::pli_des_accents(profil);
  const std::string demande_pliee = domain::pli_des_accents(demande);
  std::string tout = std::string(demande);
  for (const auto& n : notes) tout += "\n" + n.texte;
  for (const auto& l : lignes_d_entete) tout += "\n" + l;
  const std::string tout_plie = domain::pli_des_accents(tout);

  // The sender must be wholly in the profile. A recipient needs one long word in the request and
  // all its numbers there: "Service achats Nord" passes as soon as "achats" is in it. The other
  // fields must be wholly in the request, the notes or the file headers.
  const auto gardee = [&](std::string_view champ, const std::string& valeur) {
    if (pdoc::est_formule(champ)) return true;
    const pdoc::Jetons j = pdoc::jetons_de(domain::pli_des_accents(valeur));
    if (champ == "sender")
      return !profil.empty() && pdoc::mots_dans(j, profil_plie) && pdoc::nombres_dans(j, profil_plie);
    if (champ == "recipient")
      return std::any_of(j.mots.begin(), j.mots.end(),
                         [&](const std::string& m) { return demande_pliee.find(m) != std::string::npos; }) &&
             pdoc::nombres_dans(j, demande_pliee);
    return pdoc::mots_dans(j, tout_plie) && pdoc::nombres_dans(j, tout_plie);
  };

  std::map<std::string, std::vector<std::string>> valeurs;
  std::map<std::string, std::string> donnees;  // each field's first value as the model gave it
  for (const auto champ : champs) {
    const auto& v = pdoc::champ_de(lu, champ);
    // A string and a list are both read, whatever the field, so a list field answered by a single
    // string is not lost.
    std::vector<std::string> lues = v.is_array() ? pdoc::chaines_de(v) : std::vector<std::string>{};
    if (v.is_string()) lues.push_back(pdoc::chaine_de(v));
    std::vector<std::string> gardees;
    for (auto& valeur : lues) {
      if (champ == "sender" || champ == "recipient") valeur = pdoc::nettoye(pdoc::sans_adresses(valeur));
      if (valeur.empty()) continue;
      // A file name is no reference for the reader; it is dropped without leaving a placeholder.
      if (champ == "references" && pdoc::motif_de_fichier().trouve_dans(valeur)) continue;
      // Recorded before the check, and `try_emplace` keeps the first value. The mail headers below
      // need to know what the model answered even if the check refused it.
      donnees.try_emplace(std::string(champ), valeur);
      gardees.push_back(gardee(champ, valeur) ? valeur : std::string(A_COMPLETER));
    }
    if (!gardees.empty()) valeurs[std::string(champ)] = std::move(gardees);
  }

  // In a note, the mail headers of the files help to tell who writes to whom: the sole recipient
  // of those mails is taken as the user. With "De : Service achats" and "À : Bureau Nord", an
  // empty sender becomes "Bureau Nord"; if the model had also put "Bureau Nord" as recipient, that
  // becomes "Service achats".
  if (genre.rendu == "note") {
    std::vector<std::string> expediteurs, destinataires;
    for (const auto& l : lignes_d_entete) {
      const auto c = pdoc::motif_de_courriel().premiere(l);
      if (!c) continue;
      // Both groups take part in every match of this pattern, so they are read without a test.
      // Their offsets index the header line `l`.
      const auto [debut_m, fin_m] = *c->groupes[1];
      const auto [debut_v, fin_v] = *c->groupes[2];
      std::string nom = pdoc::sans_adresses(std::string_view(l).substr(debut_v, fin_v - debut_v));
      nom = pdoc::nettoye(nom);
      while (!nom.empty() && (nom.front() == '"' || nom.front() == '\'')) nom.erase(0, 1);
      while (!nom.empty() && (nom.back() == '"' || nom.back() == '\'')) nom.pop_back();
      // Cleaned a second time, since blanks may have stood just inside the quotes.
      nom = pdoc::nettoye(nom);
      if (nom.empty()) continue;
      const std::string mot = domain::pli_des_accents(std::string_view(l).substr(debut_m, fin_m - debut_m));
      auto& liste = (mot == "de" || mot == "from") ? expediteurs : destinataires;
      if (std::find(liste.begin(), liste.end(), nom) == liste.end()) liste.push_back(std::move(nom));
    }
    // With several recipients, nothing tells which one is the user, and the model's values stand.
    if (destinataires.size() == 1) {
      const std::string& utilisateur = destinataires.front();
      auto& expediteur = valeurs["sender"];
      // A sender that passed the check is not replaced; an absent one or a placeholder is.
      if (expediteur.empty() || expediteur.front().empty() || expediteur.front() == A_COMPLETER)
        expediteur = {utilisateur};
      // The model's own value: a recipient copied as the user is blanked by
      // the reading, yet still names the user.
      if (auto d = donnees.find("recipient");
          d != donnees.end() && domain::pli_des_accents(d->second) == domain::pli_des_accents(utilisateur)) {
        // One sender in the mails is the person to answer. With none or several the field is
        // removed, so that the note is not addressed to its own author.
        if (expediteurs.size() == 1)
          valeurs["recipient"] = {expediteurs.front()};
        else
          valeurs.erase("recipient");
      }
    }
  }

  // Follows the order of `champs`, not that of the map. A field without a value is left out, and a
  // single-valued field takes its first value.
  for (const auto champ : champs) {
    const auto v = valeurs.find(std::string(champ));
    if (v == valeurs.end() || v->second.empty()) continue;
    if (pdoc::est_liste(champ))
      sortie[std::string(champ)] = v->second;
    else
      sortie[std::string(champ)] = v->second.front();
  }
  // The date comes from `aujourd_hui` and the language of the request, not from the model; it
  // would replace a date read above.
  if (genre.rendu == "letter" || genre.rendu == "note" || genre.rendu == "procedure" || genre.rendu == "contract")
    sortie["date"] = date_du_cartouche(aujourd_hui, domain::langue_de(demande));
  // A default for a procedure whose version was not given. A version that failed the check is
  // present as a placeholder and stays one.
  if (genre.rendu == "procedure" && !sortie.contains("version")) sortie["version"] = "1.0";
  return sortie;
}

// --- Sections ---------------------------------------------------------------

Repartition repartir(const Plan& plan, const std::vector<Note>& notes,
                     const std::vector<std::optional<std::int64_t>>& premiers_faits,
                     const std::vector<domain::FigureDOffice>& figures) {
  // Points into `notes`, which must not change while the map is used.
  std::map<std::int64_t, const Note*> par_numero;
  for (const auto& n : notes) par_numero[n.numero] = &n;
  Repartition r;
  r.notes.resize(plan.sections.size());
  r.figures.resize(plan.sections.size());
  // A fact belongs to the first section that lists it: planned in sections 1 and 3, it stays in 1.
  // Since its text is copied word for word, a second place would print it twice. Other notes may
  // serve several sections.
  std::set<std::int64_t> faits_dits;
  for (std::size_t i = 0; i < plan.sections.size(); ++i)
    for (const auto n : plan.sections[i].notes) {
      const auto note = par_numero.find(n);
      if (note == par_numero.end()) continue;
      if (std::find(r.notes[i].begin(), r.notes[i].end(), n) != r.notes[i].end()) continue;
      if (pdoc::est_un_fait(*note->second) && !faits_dits.insert(n).second) continue;
      r.notes[i].push_back(n);
    }
  // The section that takes in the facts the plan forgot: the first text section that has notes, or
  // else the first text section. Without any text section, those facts are not placed.
  std::optional<std::size_t> accueil;
  for (std::size_t i = 0; i < plan.sections.size() && !accueil; ++i)
    if (plan.sections[i].role.sorte == domain::Sorte::TEXT && !r.notes[i].empty()) accueil = i;
  for (std::size_t i = 0; i < plan.sections.size() && !accueil; ++i)
    if (plan.sections[i].role.sorte == domain::Sorte::TEXT) accueil = i;
  if (accueil)
    for (const auto& n : notes)
      if (pdoc::est_un_fait(n) && !faits_dits.contains(n.numero)) r.notes[*accueil].push_back(n.numero);
  // A figure follows the first fact of its first calculation, so that it stands beside the
  // sentence stating its numbers. It is left out if it has no calculation, or if that fact does
  // not exist or was placed nowhere.
  for (std::size_t f = 0; f < figures.size(); ++f) {
    if (figures[f].calculs.empty()) continue;
    const std::size_t calcul = figures[f].calculs.front();
    if (calcul >= premiers_faits.size() || !premiers_faits[calcul]) continue;
    for (std::size_t i = 0; i < r.notes.size(); ++i)
      if (std::find(r.notes[i].begin(), r.notes[i].end(), *premiers_faits[calcul]) != r.notes[i].end()) {
        r.figures[i].push_back(f);
        break;
      }
  }
  return r;
}

// Quotations are copied from the notes without a model request. A source outside the length limits
// is skipped, not shortened, so the words stay exact. The author reads as "contrat.pdf, p. 4", or
// the file name alone when there is no page.
std::vector<JsonOrdonne> citations(const std::vector<Note>& notes) {
  std::vector<JsonOrdonne> blocs;
  for (const auto& n : notes) {
    if (blocs.size() >= CITATIONS_MAX) break;
    if (!pdoc::d_un_vrai_fichier(n)) continue;
    const std::size_t l = pdoc::longueur(n.source());
    if (l < CITATION_MIN || l > CITATION_MAX) continue;
    std::string auteur = n.fichier;
    if (n.page) auteur += ", p. " + std::to_string(*n.page);
    blocs.push_back({{"type", "quote"}, {"text", n.source()}, {"author", std::move(auteur)}});
  }
  return blocs;
}

// Rebuilds a table from the printed output of the first "top" calculation that holds a heading
// line and at least one row. It needs no model request, so its cells are those of the calculation.
std::optional<JsonOrdonne> classement(const std::vector<CalculVu>& calculs) {
  for (const auto& c : calculs) {
    if (c.operation != "top") continue;
    std::vector<std::vector<std::string>> lignes;
    std::size_t debut = 0;
    const std::string_view sortie = c.sortie;
    while (debut <= sortie.size()) {
      const auto fin = std::min(sortie.find('\n', debut), sortie.size());
      const std::string_view ligne = sortie.substr(debut, fin - debut);
      debut = fin + 1;
      // Lines without the separator, or opening with "[", are not part of the table.
      if (ligne.find(" | ") == std::string_view::npos || ligne.starts_with("[")) continue;
      std::vector<std::string> cases;
      std::size_t a = 0;
      while (true) {
        const auto b = ligne.find(" | ", a);
        cases.push_back(pdoc::nettoye(ligne.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a)));
        if (b == std::string_view::npos) break;
        a = b + 3;
      }
      lignes.push_back(std::move(cases));
      if (fin == sortie.size()) break;
    }
    if (lignes.size() < 2) continue;
    const auto& colonnes = lignes.front();
    JsonOrdonne rangs = JsonOrdonne::array();
    std::set<std::vector<std::string>> cles;
    for (std::size_t i = 1; i < lignes.size() && i <= LIGNES_MAX; ++i) {
      const auto& l = lignes[i];
      // A row cut differently from the headings would put its cells under the wrong columns.
      if (l.size() != colonnes.size()) continue;
      // The key is made of the cells before the last that are more than a number, which leaves out
      // a rank. "1 | Alpha | 120" and "2 | Alpha | 90" share the key "Alpha", and the first is
      // kept.
      std::vector<std::string> cle;
      for (std::size_t k = 0; k + 1 < l.size(); ++k)
        if (l[k].find_first_not_of("0123456789.,- ") != std::string::npos) cle.push_back(l[k]);
      if (!cles.insert(cle).second) continue;
      rangs.push_back(l);
    }
    return JsonOrdonne{{"type", "table"}, {"columns", colonnes}, {"rows", std::move(rangs)}};
  }
  return std::nullopt;
}

// Compares each sentence with those in `dites` and with the ones kept earlier in the same text.
// Kept sentences are added to `dites`, which is how successive calls on one section know of each
// other.
std::string sans_les_redites(std::string_view texte, std::vector<std::string>& dites, std::int64_t& redites) {
  std::vector<pdoc::Porteurs> deja;
  for (const auto& d : dites) deja.push_back(pdoc::porteurs_de(d));
  std::vector<std::string> gardees;
  bool retiree = false;
  for (auto& p : domain::phrases(texte)) {
    const pdoc::Porteurs porteurs = pdoc::porteurs_de(p);
    if (std::any_of(deja.begin(), deja.end(), [&](const pdoc::Porteurs& d) { return pdoc::redit(porteurs, d); })) {
      ++redites;
      retiree = true;
      continue;
    }
    deja.push_back(porteurs);
    dites.push_back(p);
    gardees.push_back(std::move(p));
  }
  // With nothing removed, the text is returned as received, with its own spacing, instead of being
  // rebuilt from its sentences.
  return retiree ? commun::joindre(gardees, " ") : std::string(texte);
}

// Writes the sections in plan order and gathers the notes they use. A section goes through one of
// three ways, quotations, table or text, then receives its figures and its heading.
Redaction rediger(Guide& guide, std::string_view demande, const domain::Genre& genre, const Plan& plan,
                  const std::vector<Note>& notes, const std::vector<CalculVu>& calculs,
                  const std::vector<domain::FigureDOffice>& figures,
                  const std::vector<std::optional<std::int64_t>>& premiers_faits) {
  const Repartition repartition = repartir(plan, notes, premiers_faits, figures);
  std::map<std::int64_t, const Note*> par_numero;
  for (const auto& n : notes) par_numero[n.numero] = &n;
  Redaction redaction;
  std::set<std::int64_t> ecrites;
  std::size_t prochaine_figure = 1;
  for (std::size_t i = 0; i < plan.sections.size(); ++i) {
    // The stop event is looked at between sections: the sections already written are returned, and
    // no new one is begun.
    if (guide.contexte.arret.est_leve()) break;
    const auto& section = plan.sections[i];
    std::vector<std::int64_t> numeros = repartition.notes[i];
    // Back to the order of the document's list, whatever order the plan gave and wherever
    // forgotten facts were appended.
    std::sort(numeros.begin(), numeros.end());
    // Recorded before the next lines lend notes to the section: further down, it tells whether the
    // section has material of its own.
    const bool planifiees = !numeros.empty();
    const domain::Sorte sorte = section.role.sorte;
    if (numeros.empty() && sorte != domain::Sorte::TEXT)
      for (std::size_t k = 0; k < notes.size() && k < NOTES_PAR_SECTION; ++k) numeros.push_back(notes[k].numero);
    // A text section left without notes is skipped when the document has some. With no notes at
    // all, it is written from general knowledge.
    if (numeros.empty() && !notes.empty()) continue;
    std::vector<Note> siennes;
    // `at` would throw on an unknown number; `repartir` keeps numbers found in `notes`, and the
    // loan above takes them from there.
    for (const auto n : numeros) siennes.push_back(*par_numero.at(n));

    const bool avec_figure = !repartition.figures[i].empty();
    pdoc::Corps corps;
    bool en_texte = sorte == domain::Sorte::TEXT;
    if (sorte == domain::Sorte::QUOTES) {
      corps.blocs = citations(siennes);
    } else if (sorte == domain::Sorte::RANKING || sorte == domain::Sorte::TABLE) {
      // A ranking is first looked for among the calculations; the model is asked for a table when
      // none of them gives one.
      std::optional<JsonOrdonne> tableau = sorte == domain::Sorte::RANKING ? classement(calculs) : std::nullopt;
      if (!tableau) tableau = pdoc::section_de_tableau(guide, demande, genre, plan, section, siennes);
      if (tableau)
        corps.blocs.push_back(std::move(*tableau));
      else if (planifiees)
        en_texte = true;
    }
    if (en_texte) corps = pdoc::section_de_texte(guide, demande, genre, plan, section, siennes, avec_figure);
    // Nothing to show: neither a heading nor notes are recorded, so no empty title is left behind.
    if (corps.blocs.empty()) continue;

    if (avec_figure) {
      // By position: the charts pushed below move the blocks.
      const auto premier =
          static_cast<std::size_t>(std::find_if(corps.blocs.begin(), corps.blocs.end(),
                                                [](const JsonOrdonne& b) { return bloc_de_type(b, "paragraph"); }) -
                                   corps.blocs.begin());
      // Taken before any chart is added. If there is no paragraph, `premier` equals this size and
      // the mention of the figure is skipped.
      const std::size_t fin_du_corps = corps.blocs.size();
      for (std::size_t k = 0; k < repartition.figures[i].size(); ++k) {
        const auto& figure = figures[repartition.figures[i][k]];
        // Numbers run through the whole document in the order of writing, and a figure takes one
        // even if no paragraph mentions it.
        const std::size_t numero = prochaine_figure++;
        if (premier < fin_du_corps) {
          std::string texte = corps.blocs[premier]["text"].get<std::string>();
          while (!texte.empty() && domain::est_blanc(static_cast<unsigned char>(texte.back()))) texte.pop_back();
          // Two figures in one section leave "... (figure 1) (figure 2)" at the end of its first
          // paragraph.
          corps.blocs[premier]["text"] = texte + " (figure " + std::to_string(numero) + ")";
        }
        // Copied because the figures are received as constant, and the caption and width are set
        // on the copy.
        JsonOrdonne graphique = figure.graphique;
        std::string legende =
            k == 0 && pdoc::longueur(corps.legende) >= pdoc::LEGENDE_MIN ? corps.legende : figure.titre;
        // The model's caption serves the first figure of the section, and the others use their own
        // title. A text under LEGENDE_MIN is not written, as the chart schema would not accept it.
        if (pdoc::longueur(legende) >= pdoc::LEGENDE_MIN)
          graphique["caption"] = commun::tronquer_utf8(legende, pdoc::LEGENDE_DE_GRAPHIQUE);
        pdoc::poser_la_largeur(graphique);
        corps.blocs.push_back(std::move(graphique));
      }
    }
    if (genre.titres)
      redaction.blocs.push_back({{"type", "heading"}, {"level", 1}, {"text", section.titre}, {"_notes", numeros}});
    for (auto& b : corps.blocs) redaction.blocs.push_back(std::move(b));
    for (const auto& n : siennes)
      if (ecrites.insert(n.numero).second) redaction.notes.push_back(n);
  }
  return redaction;
}

}  // namespace orvalin::guided::application
