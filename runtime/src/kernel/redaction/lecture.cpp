/*
 * Puts the frame's questions to the model over ranges of tender pages and keeps an answer only
 * when its quote is found in those pages. Questions are grouped into batches, each batch is asked
 * over the page ranges of the documents it concerns, and the JSON answers are matched back to
 * their questions by code. `phrase_du_dce` then replaces the model's quote by the text's own
 * sentence, so a note never carries the model's wording as a citation. Clauses surveyed by code
 * come last, after the model's notes, so that those already noted can be skipped.
 */
#include "kernel/redaction/lecture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "commun/commun.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace lecture {

namespace {

using commun::Motif;

// A span of the text: byte offsets of a trimmed sentence or line.
struct Empan {
  std::size_t debut = 0;
  // One past the last byte, so `fin - debut` is the length.
  std::size_t fin = 0;
};

// The view points into `texte`, which must outlive it.
std::string_view dans(std::string_view texte, const Empan& e) { return texte.substr(e.debut, e.fin - e.debut); }

// The stretch trimmed of its blanks; nothing when only blanks are left. The
// trimmed text opens on a non-blank, so its first occurrence is its place.
std::optional<Empan> empan_rogne(std::string_view texte, std::size_t debut, std::size_t fin) {
  const std::string_view brut = texte.substr(debut, fin - debut);
  const std::string net = rogne(brut);
  if (net.empty()) return std::nullopt;
  // Offsets are brought back to the whole text: a stretch that starts at 10 and holds "  ab "
  // gives the span 12 to 14.
  const std::size_t d = debut + brut.find(net);
  return Empan{d, d + net.size()};
}

// The text cut at each match of the pattern, each piece trimmed, empty ones dropped.
std::vector<Empan> empans_coupes(std::string_view texte, const Motif& coupure) {
  std::vector<Empan> sortie;
  auto garder = [&](std::size_t debut, std::size_t fin) {
    if (const auto e = empan_rogne(texte, debut, fin)) sortie.push_back(*e);
  };
  std::size_t debut = 0;
  for (const auto& c : coupure.toutes(texte)) {
    garder(debut, c.debut);
    debut = c.fin;
  }
  // No separator follows the last piece, so it is kept here; a text without any match comes out as
  // a single span.
  garder(debut, texte.size());
  return sortie;
}

// The shortest run of consecutive spans whose flat join (single spaces) holds
// the target, the earliest among runs of equal length. Every run's join is a
// stretch of the join of all spans, so each occurrence there names the run
// that covers it.
std::optional<std::pair<std::size_t, std::size_t>> plus_courte_suite(std::string_view texte,
                                                                     const std::vector<Empan>& empans,
                                                                     std::string_view cible) {
  // An empty target would be found everywhere, and the `cible.size() - 1` below would wrap around.
  if (empans.empty() || cible.empty()) return std::nullopt;
  std::string tout;
  std::vector<std::size_t> departs;
  departs.reserve(empans.size());
  for (const auto& e : empans) {
    // The single space lets a flattened quote that runs across two spans match over their border.
    if (!tout.empty()) tout += ' ';
    departs.push_back(tout.size());
    tout += aplatir(dans(texte, e));
  }
  // The span covering a position is the last one that starts at or before it. With starts 0, 5 and
  // 9, position 6 finds the start 9, at index 2, and steps back to span 1. The first start is 0,
  // so the step back never goes below zero.
  auto empan_de = [&](std::size_t position) {
    return static_cast<std::size_t>(std::upper_bound(departs.begin(), departs.end(), position) - departs.begin()) - 1;
  };
  std::optional<std::pair<std::size_t, std::size_t>> meilleure;
  // The search resumes one byte further on, not after the match, so overlapping occurrences are
  // also tried.
  for (std::size_t p = tout.find(cible); p != std::string::npos; p = tout.find(cible, p + 1)) {
    const std::size_t a = empan_de(p);
    const std::size_t b = empan_de(p + cible.size() - 1);
    // The strict comparison keeps the earliest run when two have the same length.
    if (!meilleure || b - a < meilleure->second - meilleure->first) meilleure = std::make_pair(a, b);
  }
  return meilleure;
}

// Both ends are included, so `a` equal to `b` gives one span.
std::string joindre_les_empans(std::string_view texte, const std::vector<Empan>& empans, std::size_t a, std::size_t b) {
  std::string sortie;
  for (std::size_t i = a; i <= b; ++i) {
    if (i > a) sortie += ' ';
    sortie += dans(texte, empans[i]);
  }
  return sortie;
}

// The lookbehind leaves the end mark with its sentence, and "3.2" stays whole because no blank
// follows its dot. A cut after an abbreviation does not lose a quote that crosses it, since
// `plus_courte_suite` joins neighbouring spans again.
const Motif& coupure_des_phrases_du_dce() {
  // After a sentence's end followed by blanks; at every blank line.
  static const Motif motif(R"((?<=[.!?;])\s+|\n[^\S\n]*\n\s*)");
  return motif;
}

// The target of a quote: its flat form without the blanks, dots and quotation
// marks that frame it.
std::string cible_de_la_citation(std::string_view citation) {
  static const Motif bords(R"(^[\s."'«»]+|[\s."'«»]+$)");
  // Marks the model puts around a quote may not stand at that place in the text, and the search
  // for the quote would then fail. Those inside the quote are kept.
  const std::string plate = aplatir(citation);
  return bords.remplacer(plate, [](const commun::Correspondance&) { return std::string(); });
}

// Accepts 12 and 12.0, but not 12.5 or the text "12". The bound of 1e15 keeps the cast within
// range, and the lowest integer stands for "no page", as it matches no ordinary page number.
std::int64_t numero_de_page(const commun::JsonOrdonne& valeur) {
  if (valeur.is_number_integer()) return valeur.get<std::int64_t>();
  if (valeur.is_number_float()) {
    const double d = valeur.get<double>();
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15) return static_cast<std::int64_t>(d);
  }
  return std::numeric_limits<std::int64_t>::min();
}

// A scalar of the answer as text: a string as written, a number as the model
// wrote it; anything else says nothing.
std::string texte_du_json(const commun::JsonOrdonne& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  if (valeur.is_number()) return valeur.dump();
  return {};
}

// The order of `cles` is the order of preference: a key that is absent, blank or holds no scalar
// gives way to the next.
std::string premiere_valeur(const commun::JsonOrdonne& element, const auto& cles) {
  for (const auto cle : cles) {
    const auto it = element.find(std::string(cle));
    if (it == element.end()) continue;
    std::string t = rogne(texte_du_json(*it));
    if (!t.empty()) return t;
  }
  return {};
}

}  // namespace

// Matches "3", "3.2" and "3.2.", but not "Article 3": the whole text must be the number.
bool numero_de_section(std::string_view texte) {
  static const Motif motif(R"(^\d+(?:\.\d+)*\.?$)");
  return motif.trouve_dans(texte);
}

// Gives the byte offset where the body starts, or 0 without a heading. "Organisation\nLe
// titulaire" gives 13: twelve letters and the line break. The capital is only looked at, so it
// stays in the body.
std::size_t ligne_de_titre(std::string_view texte) {
  static const Motif motif(R"(^[^.;!?\n]{1,80}\n\s*(?=[A-ZÉÈÀÂ]))");
  const auto c = motif.premiere(texte);
  return c ? c->fin : 0;
}

// Judges by form alone, so an impersonal opening such as "Il est interdit" also counts as a
// pronoun.
bool ouvre_sur_un_pronom(std::string_view texte) {
  static const Motif motif(R"(^(?:Celles-ci|Celle-ci|Celui-ci|Ceux-ci|Ceci|Cela|Elles|Elle|Ils|Il)\b)");
  return motif.trouve_dans(texte);
}

std::string lisible(std::string_view texte) {
  std::string sortie = resserre(texte);
  static constexpr std::string_view apostrophe = "\u2019";
  for (std::size_t p = sortie.find(apostrophe); p != std::string::npos; p = sortie.find(apostrophe, p + 1))
    sortie.replace(p, apostrophe.size(), "'");
  return sortie;
}

// Codes number a point's questions across its batches: with a limit of 4 per request, the fifth
// question of the second point opens a new batch and is still P2-Q5.
std::vector<LotDeQuestions> lots_de_questions(const std::vector<PointDeTrame>& trame,
                                              std::string_view question_du_titre,
                                              const std::vector<std::string>& pieces_du_titre) {
  std::vector<LotDeQuestions> lots;
  for (std::size_t i = 0; i < trame.size(); ++i) {
    const auto& point = trame[i];
    for (std::size_t q = 0; q < point.questions.size(); ++q) {
      // True for a point's first question, so `lots.back()` below always belongs to the current
      // point. A point without questions opens no batch.
      if (q % QUESTIONS_PAR_REQUETE == 0)
        lots.push_back(LotDeQuestions{.point = point.titre, .numero = static_cast<std::int64_t>(i + 1),
                                      .pieces = point.pieces, .questions = {}});
      lots.back().questions.emplace_back("P" + std::to_string(i + 1) + "-Q" + std::to_string(q + 1),
                                         point.questions[q]);
    }
  }
  // The title's question comes last, under number 0, which later marks the batch as belonging to
  // no point of the frame.
  if (!rogne(question_du_titre).empty())
    lots.push_back(LotDeQuestions{.point = std::string(TITRE), .numero = 0, .pieces = pieces_du_titre,
                                  .questions = {{"T", std::string(question_du_titre)}}});
  return lots;
}

}  // namespace lecture

// Takes the stretch from the first "[" to the last "]", so prose around the list is tolerated. A
// stray bracket in that prose makes the parse fail, which gives an empty list, as does an answer
// without a list.
std::vector<commun::JsonOrdonne> json_liste(std::string_view reponse) {
  const std::size_t ouvre = reponse.find('[');
  const std::size_t ferme = reponse.rfind(']');
  if (ouvre == std::string_view::npos || ferme == std::string_view::npos || ferme < ouvre) return {};
  auto lu = commun::lire_json_ordonne(reponse.substr(ouvre, ferme - ouvre + 1));
  if (!lu || !lu->is_array()) return {};
  std::vector<commun::JsonOrdonne> objets;
  for (auto& e : *lu)
    if (e.is_object()) objets.push_back(std::move(e));
  return objets;
}

// Works in three steps: check that the flattened text holds the quote, find the fewest sentences
// that hold it, then adjust their opening so that they read alone. Nothing is returned when the
// quote is too short or not found.
std::optional<std::string> phrase_du_dce(std::string_view citation, std::string_view texte) {
  using lecture::Empan;
  const std::string cible = lecture::cible_de_la_citation(citation);
  if (commun::longueur_utf8(cible) < CITATION_MIN) return std::nullopt;
  if (aplatir(texte).find(cible) == std::string::npos) return std::nullopt;

  const auto phrases = lecture::empans_coupes(texte, lecture::coupure_des_phrases_du_dce());
  const auto suite = lecture::plus_courte_suite(texte, phrases, cible);
  if (!suite) return std::nullopt;
  const auto [a, b] = *suite;

  if (commun::longueur_utf8(resserre(lecture::joindre_les_empans(texte, phrases, a, b))) > PHRASE_MAX) {
    // A sentence too long to quote whole: the fewest lines that hold the quote.
    static const commun::Motif fin_de_ligne("\n");
    const auto lignes = lecture::empans_coupes(texte, fin_de_ligne);
    if (const auto l = lecture::plus_courte_suite(texte, lignes, cible))
      return lecture::lisible(lecture::joindre_les_empans(texte, lignes, l->first, l->second));
    // Without a run of lines that holds the quote, the whole text is returned, whatever its
    // length.
    return lecture::lisible(texte);
  }

  // Readable on its own: without the heading that follows a bare section
  // number, and with the sentence a pronoun refers to.
  std::string premiere(lecture::dans(texte, phrases[a]));
  const std::string reste = b > a ? " " + lecture::joindre_les_empans(texte, phrases, a + 1, b) : std::string();
  // Given the spans "3.2." and "Accès\nLe site est ouvert.", a quote taken from "Le site est
  // ouvert" loses the heading "Accès".
  if (a > 0 && lecture::numero_de_section(lecture::dans(texte, phrases[a - 1]))) {
    // The heading goes only when what follows it still holds the quote: a
    // quote that runs from the heading into the body keeps its first words.
    const std::size_t titre = lecture::ligne_de_titre(premiere);
    if (titre > 0 && aplatir(std::string_view(premiere).substr(0, titre)).find(cible) == std::string::npos &&
        aplatir(premiere.substr(titre) + reste).find(cible) != std::string::npos)
      premiere.erase(0, titre);
  }
  std::string suite_lue = premiere + reste;
  // Tested after the heading is removed, because the pronoun may stand just behind it.
  if (a > 0 && lecture::ouvre_sur_un_pronom(suite_lue)) {
    std::string avec_l_antecedent = std::string(lecture::dans(texte, phrases[a - 1])) + " " + suite_lue;
    // When the preceding sentence would make the text reach the limit, the phrase stays as it is,
    // pronoun included.
    if (commun::longueur_utf8(avec_l_antecedent) < UNITE_MAX) suite_lue = std::move(avec_l_antecedent);
  }
  return lecture::lisible(suite_lue);
}

Lecture lire_avec_les_questions(application::PortLLM& llm, const std::vector<PieceDuDce>& pieces,
                                const std::vector<PointDeTrame>& trame, const OptionsDeLecture& options) {
  Lecture lue;
  Bilan& bilan = lue.bilan;
  const auto lots = lecture::lots_de_questions(trame, options.question_du_titre, options.pieces_du_titre);
  // The lookup alone creates an entry, so a point that gets no question or no answer still appears
  // in the tally with its zeros.
  for (const auto& point : trame) bilan.par_point[point.titre];
  for (const auto& lot : lots) bilan.par_point[lot.point];

  std::vector<std::string> natures;
  natures.reserve(pieces.size());
  for (const auto& piece : pieces) natures.push_back(nature_de_la_piece(piece.nom));

  Atelier atelier(llm, Consignes{.systeme = options.systeme}, options.arret, options.sur_passe);
  // At least one page per range: with zero, the page loop below would never advance.
  const auto pages_par_plage = static_cast<std::size_t>(std::max<std::int64_t>(1, options.pages_par_plage));
  static const commun::Motif code_nu(R"(^Q(\d+)$)");

  bool arretee = false;
  for (const auto& lot : lots) {
    if (arretee) break;
    const std::string point_montre = lot.numero > 0 ? lot.point : "Titre";
    std::vector<std::string> lignes;
    for (const auto& [code, question] : lot.questions) lignes.push_back(code + " : " + point_montre + " — " + question);
    const std::string questions = commun::joindre(lignes, "\n");
    auto question_du_code = [&](std::string_view code) -> const std::string* {
      for (const auto& [c, q] : lot.questions)
        if (c == code) return &q;
      return nullptr;
    };
    // The entry was created above and no key is added during the loop, so the reference stays
    // valid.
    BilanDuPoint& du_point = bilan.par_point[lot.point];

    for (std::size_t i = 0; i < pieces.size() && !arretee; ++i) {
      const PieceDuDce& piece = pieces[i];
      // A batch that names no documents is asked of all but those of nature "bpu"; one that names
      // some is asked of these alone, "bpu" included if listed.
      if (lot.pieces.empty() ? natures[i] == "bpu"
                             : std::find(lot.pieces.begin(), lot.pieces.end(), natures[i]) == lot.pieces.end())
        continue;
      for (auto debut = piece.pages.begin(); debut != piece.pages.end();) {
        // Checked before each request, so a stop keeps the notes already taken and sends nothing
        // more.
        if (options.arret.est_leve()) {
          arretee = true;
          break;
        }
        // Holds pointers to the page texts, which `pieces` keeps alive, and so copies none of
        // them.
        std::vector<std::pair<std::int64_t, const std::string*>> plage;
        // This loop moves `debut` for the outer one. Ranges do not overlap: five pages taken two
        // at a time give 1-2, 3-4 and 5.
        for (; debut != piece.pages.end() && plage.size() < pages_par_plage; ++debut)
          plage.emplace_back(debut->first, &debut->second);
        std::string montree;
        // The quotes are sought in the pages alone: the page markers are ours,
        // and a note's matter is the tender file's own words.
        std::string cherchee;
        for (const auto& [numero, texte] : plage) {
          if (!montree.empty()) {
            montree += "\n\n";
            cherchee += "\n\n";
          }
          montree += "[page " + std::to_string(numero) + "]\n" + *texte;
          cherchee += *texte;
        }
        const std::string reponse =
            atelier.demander("lecture", options.consigne, {{"piece", piece.nom}, {"questions", questions}, {"plage", montree}});
        ++bilan.requetes;

        for (const auto& element : json_liste(reponse)) {
          std::string code = lecture::premiere_valeur(element, CLES_DE_CODE);
          const std::string* question = question_du_code(code);
          // The model may drop the point's prefix: in the batch of point 3, "Q2" is read as
          // "P3-Q2". The title's batch has no such form.
          if (!question && lot.numero > 0 && code_nu.trouve_dans(code)) {
            code = "P" + std::to_string(lot.numero) + "-" + code;
            question = question_du_code(code);
          }
          // An unknown code is dropped before it is counted, so a point's proposals always equal
          // its kept and rejected answers together.
          if (!question) continue;
          ++du_point.proposees;
          ++bilan.proposees;

          // A page number is believed only if that page was in the range shown; otherwise it stays
          // empty.
          std::optional<std::int64_t> page;
          if (const auto it = element.find("page"); it != element.end()) {
            const std::int64_t n = lecture::numero_de_page(*it);
            for (const auto& [numero, texte] : plage)
              if (numero == n) page = n;
          }
          std::string citation;
          if (const auto it = element.find("citation"); it != element.end() && it->is_string())
            citation = rogne(it->get<std::string>());
          bool lisible = true;
          // Without a quote, the anchor words stand in for it, but they need `ANCRE_MIN` words to
          // be searched for at all.
          if (citation.empty()) {
            citation = lecture::premiere_valeur(element, CLES_D_ANCRE);
            lisible = nombre_de_mots(citation) >= ANCRE_MIN;
          }
          std::optional<std::string> phrase;
          if (lisible) {
            // A confirmed page narrows the search to its own text; without one, all pages of the
            // range are searched.
            std::string_view ou = cherchee;
            if (page)
              for (const auto& [numero, texte] : plage)
                if (numero == *page) ou = *texte;
            phrase = phrase_du_dce(citation, ou);
          }
          if (!phrase) {
            ++du_point.rejetees;
            ++bilan.rejetees;
            continue;
          }
          ++du_point.gardees;
          std::string reponse_courte;
          if (const auto it = element.find("reponse"); it != element.end())
            reponse_courte = rogne(lecture::texte_du_json(*it));
          // Worked out before the phrase is moved into the note below. There, an answer without a
          // confirmed page takes the first page of its range.
          std::string acteur = acteur_de(*phrase);
          lue.notes.push_back(Note{.point = lot.point,
                                   .question = *question,
                                   .reponse = std::move(reponse_courte),
                                   .citation = std::move(*phrase),
                                   .piece = piece.nom,
                                   .page = page.value_or(plage.front().first),
                                   .acteur = std::move(acteur),
                                   .clause = {},
                                   .lot = {}});
        }
      }
    }
  }

  // The survey needs no model: a stop leaves it whole.
  std::set<std::pair<std::string, std::string>> deja_notees;
  // Keyed by point and normalised quote: a surveyed clause gives way to a model's note with the
  // same quote on the same point, but stays if the point differs.
  for (const auto& note : lue.notes) deja_notees.emplace(note.point, normaliser(note.citation));
  for (auto& note : relever_les_clauses(pieces, options.clauses, options.lot)) {
    if (deja_notees.contains({note.point, normaliser(note.citation)})) continue;
    lue.notes.push_back(std::move(note));
    ++bilan.clauses;
  }
  return lue;
}

}  // namespace orvalin::kernel::redaction
