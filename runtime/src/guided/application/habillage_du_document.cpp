/*
 * Corrects and completes the blocks of a drafted document in two passes. The check has the model
 * name the sentences the notes do not support and takes them out; the dressing then adds, as the
 * genre asks, a summary table, a timeline, key figures, points to watch, key points and sources.
 * Sentences are shown under numbers and found again by their exact text, so both passes cut
 * paragraphs through `Faits`, which keeps a computed fact in one piece. The headings' internal
 * "_notes" key places the summary table and is erased by the dressing, which therefore has to run
 * last.
 */
#include "guided/application/habillage_du_document.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "guided/application/plan_du_document.hpp"
#include "guided/domain/document_formes.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/points.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Named and always reached by their qualified names, so that a unity batch
// joining this file to the domain's others sees no two helpers of one name.
namespace hdoc {
namespace {

// Notes shown to a check or a form step.
constexpr std::size_t NOTES_OFFERTES = 180;
constexpr std::size_t SOURCE_MAX = 200;
constexpr std::size_t ATTENTIONS = domain::ATTENTION_MAX;

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& genres, std::string_view rendu) {
  return std::find(genres.begin(), genres.end(), rendu) != genres.end();
}

// A computed fact is known by its marker in `fichier`, not by its text.
bool fait(const Note& n) { return n.fichier == CALCUL; }

// These values stand in `fichier` where no file name exists; `fichier_de` turns them away so that
// they are not cited as sources.
bool marqueur(std::string_view fichier) {
  return fichier == REPONSE || fichier == DECISION || fichier == LECTURE || fichier == CALCUL;
}

// A missing key or a value that is not a string gives an empty text, which `unites` cuts into no
// unit.
std::string texte_du_bloc(const JsonOrdonne& bloc, const char* cle) {
  const auto t = bloc.find(cle);
  return t != bloc.end() && t->is_string() ? t->get<std::string>() : std::string();
}

// The facts, longest first, each a pattern in which any white-space run
// stands for each of its spaces.
struct Faits {
  // Tried in this order by `unites`, where the first match to claim a stretch of text keeps it.
  std::vector<std::unique_ptr<commun::Motif>> motifs;
  std::set<std::string> reduits;

  // Facts equal once their blanks are reduced are kept once, and empty ones are dropped. Longest
  // first matters when one fact begins another: with "Total 120" and "Total 120 in March", the
  // short one tried first would claim the start of the long one and cut it in two.
  explicit Faits(const std::vector<std::string>& textes) {
    std::vector<std::string> tries;
    for (const auto& t : textes)
      if (auto r = domain::blancs_reduits(t); !r.empty() && reduits.insert(r).second) tries.push_back(std::move(r));
    std::stable_sort(tries.begin(), tries.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& t : tries) motifs.push_back(std::make_unique<commun::Motif>(motif_du_fait(t)));
  }

  // Builds the pattern one character at a time: "Total : 12,5 %" gives Total\s+\:\s+12\,5\s+\%. A
  // run of blanks, the two no-break spaces included, is written once.
  static std::string motif_du_fait(std::string_view fait) {
    std::string source;
    bool blanc = false;
    for (std::size_t i = 0; i < fait.size();) {
      const std::size_t debut = i;
      const char32_t c = domain::point_suivant(fait, i);
      if (domain::est_blanc(c) || c == U'\u00A0' || c == U'\u202F') {
        if (!blanc) source += "\\s+";
        blanc = true;
        continue;
      }
      blanc = false;
      // ASCII signs are escaped because a dot, a bracket or a plus would act as an operator.
      // Letters and digits are not, since a backslash before them can mean something else, as in
      // \d.
      const bool ascii_special =
          c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      if (ascii_special) source.push_back('\\');
      source.append(fait, debut, i - debut);
    }
    return source;
  }

  // True only when the whole sentence is a fact, blanks aside; a sentence that merely contains one
  // is not.
  bool est_un(std::string_view phrase) const { return reduits.contains(domain::blancs_reduits(phrase)); }

  // The text's units: its sentences, each fact standing in it one whole unit.
  std::vector<std::string> unites(std::string_view texte) const {
    // Half-open byte ranges already claimed by a fact. A later match that overlaps one is dropped,
    // while two that only touch, such as 0–10 and 10–15, are both kept.
    std::vector<std::pair<std::size_t, std::size_t>> prises;
    for (const auto& m : motifs)
      for (const auto& c : m->toutes(texte)) {
        const bool chevauche = std::any_of(prises.begin(), prises.end(),
                                           [&](const auto& p) { return c.debut < p.second && p.first < c.fin; });
        if (!chevauche && c.fin > c.debut) prises.emplace_back(c.debut, c.fin);
      }
    // The ranges were claimed by length of fact, and the cutting below needs them in text order.
    std::sort(prises.begin(), prises.end());
    std::vector<std::string> sortie;
    std::size_t ici = 0;
    const auto couper = [&](std::string_view morceau) {
      for (auto& p : domain::phrases(morceau)) sortie.push_back(std::move(p));
    };
    // With one fact at 9–20, the text before 9 is cut into sentences, the fact goes out whole even
    // if it holds several sentences, and the rest from 20 is cut after the loop.
    for (const auto& [debut, fin] : prises) {
      couper(texte.substr(ici, debut - ici));
      if (auto u = domain::blancs_reduits(texte.substr(debut, fin - debut)); !u.empty()) sortie.push_back(std::move(u));
      ici = fin;
    }
    couper(texte.substr(ici));
    return sortie;
  }
};

std::vector<std::string> textes_des_faits(const std::vector<Note>& notes) {
  std::vector<std::string> f;
  for (const auto& n : notes)
    if (fait(n)) f.push_back(n.texte);
  return f;
}

// Reads paragraphs and lists only; headings, tables and callouts give nothing. A sentence written
// twice comes out once, at its first place, so one number stands for all its occurrences.
std::vector<std::string> ecrites(const std::vector<JsonOrdonne>& blocs, const Faits& faits) {
  std::vector<std::string> sortie;
  std::set<std::string> vues;
  const auto garder = [&](std::string p) {
    if (!p.empty() && vues.insert(p).second) sortie.push_back(std::move(p));
  };
  for (const auto& b : blocs) {
    if (bloc_de_type(b, "paragraph")) {
      for (auto& u : faits.unites(texte_du_bloc(b, "text"))) garder(std::move(u));
    } else if (bloc_de_type(b, "list") && b.contains("items") && b["items"].is_array()) {
      // An item is not cut into sentences; `verifier` compares items in this same reduced form.
      for (const auto& item : b["items"])
        if (item.is_string()) garder(domain::blancs_reduits(item.get_ref<const std::string&>()));
    }
  }
  return sortie;
}

// The written sentences of at least `min` characters, facts left out when
// asked, at most ESSENTIEL_LU.
std::vector<std::string> montrees(const std::vector<std::string>& phrases, std::size_t min, const Faits* sans_faits,
                                  const std::set<std::string>& sans = {}) {
  // The place of a sentence in this list, plus one, is the number the model sees, so callers must
  // read the answer against this very list and not against `phrases`.
  std::vector<std::string> sortie;
  for (const auto& p : phrases) {
    if (sortie.size() >= ESSENTIEL_LU) break;
    if (commun::longueur_utf8(p) < min) continue;
    if (sans_faits && sans_faits->est_un(p)) continue;
    if (sans.contains(p)) continue;
    sortie.push_back(p);
  }
  return sortie;
}

// Keeps the first note of each number and stops at NOTES_OFFERTES, which bounds the text given to
// a step.
std::vector<Note> distinctes(const std::vector<Note>& notes) {
  std::vector<Note> sortie;
  std::set<std::int64_t> vus;
  for (const auto& n : notes) {
    if (sortie.size() >= NOTES_OFFERTES) break;
    if (vus.insert(n.numero).second) sortie.push_back(n);
  }
  return sortie;
}

// Numbers by position from 1; `choisies` and `verifier` subtract 1 to come back to the index.
std::string lignes_numerotees(const std::vector<std::string>& phrases) {
  std::vector<std::string> l;
  for (std::size_t i = 0; i < phrases.size(); ++i) l.push_back("[" + std::to_string(i + 1) + "] " + phrases[i]);
  return commun::joindre(l, "\n");
}

// Uses the notes' own numbers, gaps included, because the headings' "_notes" and the facts' map
// are keyed by them.
std::string notes_numerotees(const std::vector<Note>& notes) {
  std::vector<std::string> l;
  for (const auto& n : notes) l.push_back("[" + std::to_string(n.numero) + "] " + n.texte);
  return commun::joindre(l, "\n");
}

JsonOrdonne numeros_offerts(const std::vector<Note>& notes) { return schema_parmi(numeros_des_notes(notes)); }

// The chosen numbers among 1..n, in document order, the first `max`.
std::vector<std::string> choisies(const JsonOrdonne& lu, const std::vector<std::string>& phrases, std::size_t max) {
  // An answer that cannot be read gives no sentence. Sorting comes before the cut: for 7, 2, 5 and
  // a maximum of 2, sentences 2 and 5 are kept, not 7 and 2.
  auto numeros = numeros_choisis(lu, "sentences", static_cast<std::int64_t>(phrases.size()), phrases.size());
  std::vector<std::string> sortie;
  if (!numeros) return sortie;
  std::sort(numeros->begin(), numeros->end());
  for (const auto n : *numeros) {
    if (sortie.size() >= max) break;
    sortie.push_back(phrases[static_cast<std::size_t>(n - 1)]);
  }
  return sortie;
}

// The key serves only to place the summary table and must not stay in the finished blocks.
void sans_les_cles_internes(std::vector<JsonOrdonne>& blocs) {
  for (auto& b : blocs)
    if (bloc_de_type(b, "heading")) b.erase("_notes");
}

// Where the section ends whose heading lists `numero`: before the next heading, or at the end.
std::optional<std::size_t> fin_de_la_section_de(const std::vector<JsonOrdonne>& blocs, std::int64_t numero) {
  // Takes the first heading that lists the note. With headings at 0 and 3 and the note listed at
  // 0, the answer is 3, the index at which to insert. A heading of whatever level ends the
  // section.
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    if (!bloc_de_type(blocs[i], "heading")) continue;
    const auto notes = blocs[i].find("_notes");
    if (notes == blocs[i].end() || !notes->is_array()) continue;
    if (std::find(notes->begin(), notes->end(), JsonOrdonne(numero)) == notes->end()) continue;
    std::size_t fin = i + 1;
    while (fin < blocs.size() && !bloc_de_type(blocs[fin], "heading")) ++fin;
    return fin;
  }
  return std::nullopt;
}

// The file behind a note: a fact goes through the map to the file of its computation, and a marker
// or an unknown fact gives an empty name, which callers skip.
std::string fichier_de(const Note& n, const std::map<std::int64_t, std::string>& fichier_des_faits) {
  if (fait(n)) {
    const auto f = fichier_des_faits.find(n.numero);
    return f == fichier_des_faits.end() ? std::string() : f->second;
  }
  return marqueur(n.fichier) ? std::string() : n.fichier;
}

// --- Steps ------------------------------------------------------------------

void avec_la_synthese(Guide& guide, std::string_view demande, std::vector<JsonOrdonne>& blocs,
                      const std::vector<Note>& offertes, const std::map<std::int64_t, std::string>& fichier_des_faits,
                      langues::Langue langue) {
  // With too few notes the model is not asked at all. The step needs the headings' "_notes" key,
  // so it must come before `sans_les_cles_internes`.
  if (offertes.size() < domain::SYNTHESE_MIN) return;
  const JsonOrdonne ligne =
      schema_objet({{"note", numeros_offerts(offertes)},
                    {"cells", schema_liste(schema_texte(domain::SYNTHESE_CASE),
                                           static_cast<std::int64_t>(domain::SYNTHESE_COLONNES), 2)}});
  const JsonOrdonne schema =
      schema_objet({{"title", schema_texte(domain::SYNTHESE_TITRE)},
                    {"columns", schema_liste(schema_texte(domain::COLONNE),
                                             static_cast<std::int64_t>(domain::SYNTHESE_COLONNES), 2)},
                    {"rows", schema_liste(ligne, static_cast<std::int64_t>(domain::SYNTHESE_MAX))}});
  const JsonOrdonne lu = pas(guide, "synthese", CONSIGNE_SYNTHESE,
                             "Request:\n" + std::string(demande) + "\n\nNotes:\n" + notes_numerotees(offertes), schema);
  auto table = domain::synthese(offertes, lu, langue);
  if (!table || table->notes.empty()) return;
  // The table closes the section that used its first note. If no heading lists that note, the
  // table is dropped rather than put at a place that has no link with it.
  const auto fin = fin_de_la_section_de(blocs, table->notes.front());
  if (!fin) return;
  std::vector<std::string> sources;
  // Sources follow the order of the table's notes. They are compared by readable name, so two
  // notes from one file give one mention.
  for (const auto numero : table->notes)
    for (const auto& n : offertes)
      if (n.numero == numero)
        if (auto f = fichier_de(n, fichier_des_faits); !f.empty())
          if (auto lisible = piece_lisible(f); std::find(sources.begin(), sources.end(), lisible) == sources.end())
            sources.push_back(std::move(lisible));
  JsonOrdonne bloc = std::move(table->tableau);
  if (!sources.empty()) bloc["source"] = commun::tronquer_utf8(commun::joindre(sources, " ; "), SOURCE_MAX);
  blocs.insert(blocs.begin() + static_cast<std::ptrdiff_t>(*fin), std::move(bloc));
}

void avec_la_frise(Guide& guide, std::string_view demande, std::vector<JsonOrdonne>& blocs,
                   const std::vector<Note>& offertes, langues::Langue langue) {
  // Only the dated notes are offered and allowed by the schema, and the model is not asked when
  // they are too few.
  const auto datees = domain::notes_datees(offertes);
  if (datees.size() < domain::FRISE_MIN) return;
  const JsonOrdonne evenement =
      schema_objet({{"note", numeros_offerts(datees)}, {"label", schema_texte(domain::LIBELLE_FRISE)}});
  const JsonOrdonne schema =
      schema_objet({{"events", schema_liste(evenement, static_cast<std::int64_t>(domain::FRISE_MAX))}});
  const JsonOrdonne lu =
      pas(guide, "frise", CONSIGNE_FRISE,
          "Request:\n" + std::string(demande) + "\n\nDated notes:\n" + notes_numerotees(datees), schema);
  // An answer without "events" is passed on as a null value, and no block means the document stays
  // as it was.
  auto bloc = domain::frise(datees, lu.is_object() && lu.contains("events") ? lu["events"] : JsonOrdonne(), langue);
  if (!bloc) return;
  // The timeline goes just before the second heading, at the end of the first section: with
  // headings at 0 and 4 it is inserted at 4. With fewer than two headings it goes last.
  std::size_t titres = 0, place = blocs.size();
  for (std::size_t i = 0; i < blocs.size(); ++i)
    if (bloc_de_type(blocs[i], "heading") && ++titres == 2) {
      place = i;
      break;
    }
  blocs.insert(blocs.begin() + static_cast<std::ptrdiff_t>(place), std::move(*bloc));
}

void avec_les_chiffres(Guide& guide, std::string_view demande, std::vector<JsonOrdonne>& blocs,
                       const std::vector<Note>& offertes, langues::Langue langue) {
  // Same course as the timeline, over the notes that hold figures.
  const auto chiffrees = domain::notes_chiffrees(offertes);
  if (chiffrees.size() < domain::CHIFFRES_MIN) return;
  const JsonOrdonne chiffre = schema_objet({{"note", numeros_offerts(chiffrees)},
                                            {"value", schema_texte(domain::VALEUR_MAX)},
                                            {"label", schema_texte(domain::LIBELLE_CHIFFRE)},
                                            {"comparison", schema_texte(domain::COMPARAISON_MAX)}});
  const JsonOrdonne schema =
      schema_objet({{"figures", schema_liste(chiffre, static_cast<std::int64_t>(domain::CHIFFRES_MAX))}});
  const JsonOrdonne lu =
      pas(guide, "chiffres", CONSIGNE_CHIFFRES,
          "Request:\n" + std::string(demande) + "\n\nNotes with figures:\n" + notes_numerotees(chiffrees), schema);
  auto bloc = domain::chiffres_cles(chiffrees, lu.is_object() && lu.contains("figures") ? lu["figures"] : JsonOrdonne(),
                                    langue);
  // Put at the very top; the key-points callout, inserted later, goes above it except in a letter
  // that has a paragraph.
  if (bloc) blocs.insert(blocs.begin(), std::move(*bloc));
}

std::string matiere_des_phrases(std::string_view demande, const std::vector<std::string>& phrases) {
  return "Request:\n" + std::string(demande) + "\n\nSentences of the document:\n" + lignes_numerotees(phrases);
}

std::vector<std::string> l_essentiel(Guide& guide, std::string_view demande, const std::vector<std::string>& ecrites_) {
  // The null argument lets computed facts be chosen as key points, unlike the points to watch.
  // With a single sentence there is nothing to choose from, and no step is made.
  const auto offertes = montrees(ecrites_, ESSENTIEL_MIN, nullptr);
  if (offertes.size() < 2) return {};
  const auto n = static_cast<std::int64_t>(offertes.size());
  const JsonOrdonne lu = pas(guide, "essentiel", CONSIGNE_ESSENTIEL, matiere_des_phrases(demande, offertes),
                             schema_numeros("sentences", n, ESSENTIEL_MAX, "numbers of the key sentences"));
  return choisies(lu, offertes, ESSENTIEL_MAX);
}

std::vector<JsonOrdonne> avec_l_attention(Guide& guide, std::string_view demande, std::vector<JsonOrdonne> blocs,
                                          const std::vector<std::string>& ecrites_, const Faits& faits,
                                          const std::vector<std::string>& essentiel, langues::Langue langue) {
  // Leaves out the facts and the sentences already taken as key points, so that one sentence is
  // not shown in both roles.
  const auto offertes =
      montrees(ecrites_, ESSENTIEL_MIN, &faits, std::set<std::string>(essentiel.begin(), essentiel.end()));
  if (offertes.empty()) return blocs;
  const auto n = static_cast<std::int64_t>(offertes.size());
  const JsonOrdonne lu = pas(guide, "attention", CONSIGNE_ATTENTION, matiere_des_phrases(demande, offertes),
                             schema_numeros("sentences", n, ATTENTIONS, "numbers of the points to watch"));
  const auto points = choisies(lu, offertes, ATTENTIONS);
  if (points.empty()) return blocs;
  return domain::avec_les_points_d_attention(blocs, points, langue);
}

void avec_l_encadre_de_l_essentiel(std::vector<JsonOrdonne>& blocs, const std::vector<std::string>& essentiel,
                                   std::string_view rendu, langues::Langue langue) {
  // Nothing chosen means no callout, rather than an empty box.
  if (essentiel.empty()) return;
  std::vector<std::string> lignes;
  for (const auto& p : essentiel) lignes.push_back("• " + p);
  JsonOrdonne encadre = {{"type", "callout"},
                         {"title", langues::texte(langue, "livrables.essentiel")},
                         {"text", commun::joindre(lignes, "\n")}};
  // The callout opens the document, save for a letter, where it follows the first paragraph so
  // that the letter still begins with its own text. A letter without a paragraph keeps place 0.
  std::size_t place = 0;
  if (rendu == "letter") {
    const auto premier =
        std::find_if(blocs.begin(), blocs.end(), [](const JsonOrdonne& b) { return bloc_de_type(b, "paragraph"); });
    if (premier != blocs.end()) place = static_cast<std::size_t>(premier - blocs.begin()) + 1;
  }
  blocs.insert(blocs.begin() + static_cast<std::ptrdiff_t>(place), std::move(encadre));
}

void avec_les_sources(std::vector<JsonOrdonne>& blocs, const std::vector<Note>& notes,
                      const std::map<std::int64_t, std::string>& fichier_des_faits, langues::Langue langue) {
  // `ordre` keeps the files in order of first use, which the map would lose by sorting them. The
  // sets sort the pages and drop repeats: pages 7, 3 and 3 are listed as 3, 7.
  std::vector<std::string> ordre;
  std::map<std::string, std::set<std::int64_t>> pages;
  for (const auto& n : notes) {
    const std::string f = fichier_de(n, fichier_des_faits);
    if (f.empty()) continue;
    // Must be tested before the next line, as `pages[f]` creates the entry and the file would then
    // never enter `ordre`.
    if (!pages.contains(f)) ordre.push_back(f);
    auto& p = pages[f];
    // A fact brings its file into the list but no page.
    if (!fait(n) && n.page) p.insert(*n.page);
  }
  // Without a file to cite, neither the heading nor the list is added.
  if (ordre.empty()) return;
  const std::string abrege = langues::texte(langue, "livrables.page_abregee");
  JsonOrdonne items = JsonOrdonne::array();
  for (const auto& f : ordre) {
    std::string ligne = f;
    if (const auto& p = pages[f]; !p.empty()) {
      std::vector<std::string> numeros;
      for (const auto x : p) numeros.push_back(std::to_string(x));
      ligne += ", " + abrege + " " + commun::joindre(numeros, ", ");
    }
    items.push_back(std::move(ligne));
  }
  blocs.push_back({{"type", "heading"}, {"level", 1}, {"text", langues::texte(langue, "livrables.sources")}});
  blocs.push_back({{"type", "list"}, {"items", std::move(items)}});
}

}  // namespace
}  // namespace hdoc

// Both are needed: a genre with forms, and a `rendu` that the list of checked ones names.
bool a_verifier(const domain::Genre& genre) { return genre.formes && hdoc::parmi(VERIFIEES, genre.rendu); }

std::vector<std::string> phrases_ecrites(const std::vector<JsonOrdonne>& blocs, const std::vector<std::string>& faits) {
  return hdoc::ecrites(blocs, hdoc::Faits(faits));
}

// Gives back the blocks unchanged unless the model names sentences in an answer that can be read
// and stays within the limit. Only paragraphs and lists lose text; other blocks pass as they are,
// apart from headings left with nothing under them.
std::vector<JsonOrdonne> verifier(Guide& guide, std::string_view demande, std::vector<JsonOrdonne> blocs,
                                  const std::vector<Note>& notes_ecrites) {
  const hdoc::Faits faits(hdoc::textes_des_faits(notes_ecrites));
  // Facts are not shown to the check: they come from the computations, so the model's judgement
  // cannot remove them.
  const auto phrases = hdoc::montrees(hdoc::ecrites(blocs, faits), VERIFIEE_MIN, &faits);
  const auto notes = hdoc::distinctes(notes_ecrites);
  if (phrases.empty() || notes.empty()) return blocs;
  const std::string matiere = "Request:\n" + std::string(demande) + "\n\nNotes:\n" + lignes_au_plan(notes) +
                              "\n\nSentences of the document:\n" + hdoc::lignes_numerotees(phrases);
  const auto n = static_cast<std::int64_t>(phrases.size());
  const JsonOrdonne lu = pas(guide, "relecture", CONSIGNE_VERIFICATION, matiere,
                             schema_numeros("unsupported", n, n, "numbers of the unsupported sentences"));
  const auto nommees = numeros_choisis(lu, "unsupported", n, phrases.size());
  if (!nommees || nommees->empty()) return blocs;
  // Beyond this share the whole answer is set aside, not trimmed to the limit; a share exactly at
  // the limit is still applied.
  if (static_cast<double>(nommees->size()) > REJETEE_MAX * static_cast<double>(phrases.size())) return blocs;
  // Removal goes by text and not by position, so a sentence written in several places leaves all
  // of them.
  std::set<std::string> retirees;
  for (const auto i : *nommees) retirees.insert(phrases[static_cast<std::size_t>(i - 1)]);
  guide.mesures.non_lues += static_cast<std::int64_t>(retirees.size());

  std::vector<JsonOrdonne> restent;
  for (auto& b : blocs) {
    if (bloc_de_type(b, "paragraph")) {
      // Cut with the same `faits` as the sentences shown above. Another cut would give units that
      // match none of the removed texts, and the sentence would stay.
      const auto unites = faits.unites(hdoc::texte_du_bloc(b, "text"));
      std::vector<std::string> gardees;
      for (const auto& u : unites)
        if (!retirees.contains(u)) gardees.push_back(u);
      // A paragraph that loses nothing keeps its text untouched, line breaks included; only a
      // changed one is joined again with single spaces. One left without a unit disappears.
      if (gardees.size() != unites.size()) {
        if (gardees.empty()) continue;
        b["text"] = commun::joindre(gardees, " ");
      }
    } else if (bloc_de_type(b, "list") && b.contains("items") && b["items"].is_array()) {
      // Items that are not strings are kept, as they were never shown to the model. A list left
      // with no item is dropped.
      JsonOrdonne items = JsonOrdonne::array();
      for (const auto& item : b["items"])
        if (!item.is_string() || !retirees.contains(domain::blancs_reduits(item.get_ref<const std::string&>())))
          items.push_back(item);
      if (items.empty()) continue;
      b["items"] = std::move(items);
    }
    restent.push_back(std::move(b));
  }
  // A heading left before another heading, or left last, goes with its text.
  std::vector<JsonOrdonne> sortie;
  // Walking backwards tells at once what follows each block. For heading A, heading B, text,
  // heading C: C goes because the end follows, text and B stay, and A goes because B follows.
  // Levels are not looked at, so of a run of headings only the last one before some text remains.
  bool suivant_est_titre = true;  // the end counts as a heading
  for (auto i = restent.size(); i-- > 0;) {
    const bool titre = bloc_de_type(restent[i], "heading");
    if (titre && suivant_est_titre) continue;
    suivant_est_titre = titre;
    sortie.push_back(std::move(restent[i]));
  }
  std::reverse(sortie.begin(), sortie.end());
  return sortie;
}

std::vector<JsonOrdonne> habiller(Guide& guide, std::string_view demande, const domain::Genre& genre,
                                  std::vector<JsonOrdonne> blocs, const std::vector<Note>& notes_ecrites,
                                  const std::map<std::int64_t, std::string>& fichier_des_faits) {
  // Even a genre without forms has to pass here, since the internal key must leave its headings
  // too.
  if (!genre.formes) {
    hdoc::sans_les_cles_internes(blocs);
    return blocs;
  }
  const auto langue = domain::langue_de(demande);
  const auto offertes = hdoc::distinctes(notes_ecrites);
  // A table already drafted makes the summary table needless, so its step is not asked.
  const bool a_un_tableau =
      std::any_of(blocs.begin(), blocs.end(), [](const JsonOrdonne& b) { return bloc_de_type(b, "table"); });
  if (hdoc::parmi(AVEC_SYNTHESE, genre.rendu) && !a_un_tableau)
    hdoc::avec_la_synthese(guide, demande, blocs, offertes, fichier_des_faits, langue);
  // Comes after the summary table, the one step that reads the key.
  hdoc::sans_les_cles_internes(blocs);
  if (genre.frise) hdoc::avec_la_frise(guide, demande, blocs, offertes, langue);
  if (hdoc::parmi(AVEC_CHIFFRES, genre.rendu)) hdoc::avec_les_chiffres(guide, demande, blocs, offertes, langue);
  const hdoc::Faits faits(hdoc::textes_des_faits(notes_ecrites));
  // The written sentences are read once: the key points leave the blocks as they are.
  const bool essentiel_demande = hdoc::parmi(AVEC_ESSENTIEL, genre.rendu);
  const bool attention_demandee = hdoc::parmi(AVEC_ATTENTION, genre.rendu);
  // Read before the points to watch, the callout and the list of sources are added. The sources
  // are a list block, and reading later would offer file names as sentences.
  const auto phrases = essentiel_demande || attention_demandee ? hdoc::ecrites(blocs, faits) : std::vector<std::string>{};
  std::vector<std::string> essentiel;
  if (essentiel_demande) essentiel = hdoc::l_essentiel(guide, demande, phrases);
  // Needs `essentiel` filled first, to leave those sentences out; for a genre without key points
  // it is empty and excludes nothing.
  if (attention_demandee)
    blocs = hdoc::avec_l_attention(guide, demande, std::move(blocs), phrases, faits, essentiel, langue);
  hdoc::avec_l_encadre_de_l_essentiel(blocs, essentiel, genre.rendu, langue);
  // Takes all the written notes, not `offertes`, so the limit on notes shown to a step does not
  // shorten the list of sources. Coming last, it closes the document.
  if (hdoc::parmi(AVEC_SOURCES, genre.rendu)) hdoc::avec_les_sources(blocs, notes_ecrites, fichier_des_faits, langue);
  return blocs;
}

// Turns a path into a name to read: "data/ventes__2023-.csv" gives "Ventes 2023". Both slash signs
// are accepted as separators.
std::string piece_lisible(std::string_view fichier) {
  const auto barre = fichier.find_last_of("/\\");
  std::string_view nom = barre == std::string_view::npos ? fichier : fichier.substr(barre + 1);
  // Only the last extension goes, so "a.tar.gz" gives "A.tar". A dot in first place is not an
  // extension: ".notes" stays whole.
  if (const auto point = nom.rfind('.'); point != std::string_view::npos && point > 0) nom = nom.substr(0, point);
  std::string sortie;
  bool separe = false;
  for (const char c : nom) {
    if (c == '-' || c == '_' || c == ' ') {
      separe = true;
      continue;
    }
    // The space is written only when another character follows, so a run of separators gives one
    // space and those at either end give none.
    if (separe && !sortie.empty()) sortie.push_back(' ');
    separe = false;
    sortie.push_back(c);
  }
  // A name made only of separators ends here, as there is no first character to decode.
  if (sortie.empty()) return sortie;
  std::size_t i = 0;
  // Decodes a whole character and not a byte, so that "état" becomes "État"; `i` then stands just
  // after it and the rest is copied unchanged.
  const char32_t premier = domain::point_suivant(sortie, i);
  std::string lisible;
  domain::ajouter_point(lisible, static_cast<char32_t>(u_toupper(static_cast<UChar32>(premier))));
  return lisible + sortie.substr(i);
}

}  // namespace orvalin::guided::application
