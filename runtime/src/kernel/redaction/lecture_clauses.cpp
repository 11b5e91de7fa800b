// The survey of a frame's operating clauses: each document is cut once into
// units (sentences, or a price schedule's designations) without its running
// lines, then every clause looks for its index words unit by unit.

#include <algorithm>
#include <array>
#include <utility>

#include "commun/commun.hpp"
#include "kernel/redaction/lecture.hpp"
#include "kernel/redaction/liens.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace lecture {

namespace {

using commun::Motif;

// The mark must be followed by a blank, so a line opening on "-5 °C" keeps its minus sign while "-
// Nettoyage" loses its dash.
const Motif& puce_en_tete() {
  static const Motif motif(R"(^[-•·▪]\s+)");
  return motif;
}

// `fin` is the byte offset just after the match, so a multi-byte mark such as "•" is removed
// whole. One mark is taken off; a second one behind it stays.
std::string sans_puce(std::string_view texte) {
  if (const auto c = puce_en_tete().premiere(texte)) return std::string(texte.substr(c->fin));
  return std::string(texte);
}

// Leader lines give away a table of contents entry. Five dots are asked for, so a sentence that
// ends on "..." is not mistaken for one.
bool ligne_de_sommaire(std::string_view ligne) {
  return ligne.find("___") != std::string_view::npos || ligne.find(".....") != std::string_view::npos;
}

// The pieces between the separators, as they stand.
std::vector<std::string_view> coupe_par(std::string_view texte, std::string_view separateur) {
  // The pieces are views into `texte`, which must outlive them. There is at least one piece, even
  // for an empty text, and neighbouring separators give empty pieces: "a++b" cut by "+" gives "a",
  // "" and "b". The separator must not be empty, or `debut` would never advance.
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = texte.find(separateur, debut);
    morceaux.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + separateur.size();
  }
  return morceaux;
}

std::vector<std::string_view> lignes_de(std::string_view texte) { return coupe_par(texte, "\n"); }

// One unit, with the forms the survey compares, made once for all clauses.
struct UniteReleve {
  std::string texte;
  // Compared with UNITE_MIN and UNITE_MAX, which count characters; an accented letter counts once
  // here although it takes two bytes.
  std::size_t longueur = 0;  // code points
  std::string canon;         // `canonique`, for the index words; empty out of bounds
  std::string norme;         // `normaliser`, for the units already taken
};

// The units stay in reading order, those out of bounds included, because a clause may append the
// units that follow the one it found.
struct PageReleve {
  std::int64_t numero = 0;
  std::vector<UniteReleve> unites;
  std::string canon;  // its candidates' canonical forms, one a line: a quick refusal
};

struct PieceReleve {
  // Borrowed from the caller's list, which must stay in place for as long as the prepared document
  // is used.
  const PieceDuDce* piece = nullptr;
  std::string nature;
  std::vector<PageReleve> pages;
  std::string canon;
};

// Cuts and normalises one document ahead of the clauses, so that the cost is paid once however
// many clauses look through it.
PieceReleve preparer_la_piece(const PieceDuDce& piece) {
  PieceReleve prete{.piece = &piece, .nature = nature_de_la_piece(piece.nom), .pages = {}, .canon = {}};
  // Running lines are found over the whole document before any page is cut, since one page alone
  // cannot show that a line repeats.
  const auto en_tetes = en_tetes_courants(piece.pages);
  const bool bordereau = prete.nature == "bpu";
  for (const auto& [numero, texte] : piece.pages) {
    PageReleve page{.numero = numero, .unites = {}, .canon = {}};
    for (auto& u : unites(texte, en_tetes, bordereau)) {
      UniteReleve unite{.texte = std::move(u), .longueur = 0, .canon = {}, .norme = {}};
      unite.longueur = commun::longueur_utf8(unite.texte);
      // A unit out of bounds keeps an empty `canon`, which the survey reads as "cannot be taken".
      // It is still stored: a short "Sans objet." is never a find by itself but can complete the
      // unit before it.
      if (unite.longueur >= UNITE_MIN && unite.longueur <= UNITE_MAX) {
        unite.norme = normaliser(unite.texte);
        unite.canon = canonique(unite.norme);
        page.canon += unite.canon;
        // The line break keeps the last word of one unit from running into the first word of the
        // next.
        page.canon += '\n';
      }
      page.unites.push_back(std::move(unite));
    }
    prete.canon += page.canon;
    prete.pages.push_back(std::move(page));
  }
  return prete;
}

// An index is one or more parts joined by "+", all present in one unit.
using Indice = std::vector<std::string>;

// "nacelle + harnais" becomes the two parts "nacelle" and "harnais". Blank parts are dropped, and
// so is an index left without parts: `indice_porte` is true for an empty list, so such an index
// would match every unit.
std::vector<Indice> indices_de(const ClauseDExploitation& clause) {
  std::vector<Indice> sortie;
  for (const auto& indice : clause.indices) {
    Indice parties;
    for (const auto morceau : coupe_par(indice, "+"))
      if (std::string partie = rogne(morceau); !partie.empty()) parties.push_back(std::move(partie));
    if (!parties.empty()) sortie.push_back(std::move(parties));
  }
  return sortie;
}

bool indice_porte(const Indice& indice, std::string_view canon) {
  return std::all_of(indice.begin(), indice.end(), [&](const std::string& p) { return indice_present(p, canon); });
}

// The indices that may be found in the text: a unit's are a subset of its
// page's and its document's, so most refusals cost one search per document.
std::vector<const Indice*> indices_possibles(const std::vector<const Indice*>& indices, std::string_view canon) {
  // The pointers lead into the caller's list of indices. Passing here for a page is not yet a
  // find: "nacelle" may stand in one unit and "harnais" in another, so each unit is tested again.
  std::vector<const Indice*> sortie;
  for (const Indice* i : indices)
    if (indice_porte(*i, canon)) sortie.push_back(i);
  return sortie;
}

// Pads to two digits: lots 6 and 10 give "06, 10". A sentence that names no lot gives "".
std::string lots_nommes(std::string_view phrase) {
  std::string sortie;
  for (const auto n : numeros_de_lots(phrase)) {
    if (!sortie.empty()) sortie += ", ";
    if (n >= 0 && n < 10) sortie += '0';
    sortie += std::to_string(n);
  }
  return sortie;
}

}  // namespace

// "Page 12 / 48" and "Page 3 / 48" both become "Page # / #", which lets a numbered footer be
// counted as the same line on every page.
std::string ligne_courante(std::string_view ligne) {
  const std::string nette = rogne(ligne);
  std::string sortie;
  sortie.reserve(nette.size());
  for (std::size_t i = 0; i < nette.size(); ++i) {
    if (nette[i] >= '0' && nette[i] <= '9') {
      // The first digit of a run writes the "#" and the others write nothing, so "9" and "10"
      // compare equal.
      if (i == 0 || !(nette[i - 1] >= '0' && nette[i - 1] <= '9')) sortie += '#';
      continue;
    }
    sortie += nette[i];
  }
  return sortie;
}

std::set<std::string> en_tetes_courants(const std::map<std::int64_t, std::string>& pages) {
  if (pages.size() < 3) return {};
  std::map<std::string, std::size_t> pages_par_ligne;
  for (const auto& [numero, texte] : pages) {
    // A set per page, so that a line repeated several times on one page counts once.
    std::set<std::string> de_la_page;
    for (const auto ligne : lignes_de(texte)) {
      std::string l = ligne_courante(ligne);
      if (!l.empty()) de_la_page.insert(std::move(l));
    }
    for (const auto& l : de_la_page) ++pages_par_ligne[l];
  }
  std::set<std::string> courantes;
  // The half is an integer division: with 7 pages it is 3, with 10 pages it is 5. Under 6 pages
  // the floor of 3 decides.
  for (const auto& [ligne, n] : pages_par_ligne)
    if (n >= 3 && n >= pages.size() / 2) courantes.insert(ligne);
  return courantes;
}

// "2.1 | Dépose de cloison | M² | 12,50" leaves "Dépose de cloison". Cells are compared whole and
// with their case, so a number or a unit inside a designation stays, and so does a price written
// with its currency.
std::string ligne_de_bordereau(std::string_view ligne) {
  static const Motif code(R"(^\d+(?:[.,]\d+)*(?:/\d+)?$)");
  static const std::set<std::string, std::less<>> unites_de_mesure = {
      "U", "Ml", "ML", "M²", "M2", "M³", "M3", "H", "Km", "KM", "½J", "Ens", "ENS", "F", "Fft", "Forfait", "Kg", "L"};
  std::vector<std::string> gardees;
  for (const auto morceau : coupe_par(ligne, " | ")) {
    std::string cellule = rogne(morceau);
    if (!cellule.empty() && !code.trouve_dans(cellule) && !unites_de_mesure.contains(cellule))
      gardees.push_back(std::move(cellule));
  }
  return resserre(sans_puce(commun::joindre(gardees, " ")));
}

std::vector<std::string> unites(std::string_view page, const std::set<std::string>& en_tetes, bool bordereau) {
  std::vector<std::string_view> restantes;
  // Lines are removed before the text is joined again, so a sentence interrupted by a running line
  // reads on without a gap. `en_tetes` holds lines in the form of `ligne_courante`, hence the same
  // conversion here.
  for (const auto ligne : lignes_de(page))
    if (!ligne_de_sommaire(ligne) && !en_tetes.contains(ligne_courante(ligne))) restantes.push_back(ligne);

  std::vector<std::string> sortie;
  if (bordereau) {
    // In a price schedule each line is its own unit: no cut at punctuation and no joining on a
    // pronoun.
    for (const auto ligne : restantes) {
      std::string u = lisible(ligne_de_bordereau(ligne));
      if (!u.empty()) sortie.push_back(std::move(u));
    }
    return sortie;
  }

  // After a sentence's end and blanks (not after an initial such as « M. »),
  // at every blank line, and before a bulleted line.
  static const Motif coupure(
      R"((?<=[.!?;])(?<![\s(]\p{Lu}\.)(?<!^\p{Lu}\.)\s+|\n[^\S\n]*\n\s*|\n(?=[^\S\n]*[-•·▪][^\S\n]))");
  // Removes a numbered title that runs into its text: in "3.2 Nettoyage\nLe titulaire évacue", the
  // unit starts at "Le". The lookahead leaves the capital in place. At least one inner dot is
  // required, so "3 Nettoyage" is not taken for a title.
  static const Motif titre_numerote(R"(^\d+(?:\.\d+)+\.?[^.;!?\n]{0,80}\n\s*(?=[A-ZÉÈÀÂ]))");
  const std::string texte = commun::joindre(restantes, "\n");
  std::size_t debut = 0;
  // Set when the piece just read was a bare section number. In "3.2. Nettoyage\nLe titulaire", the
  // cut after "3.2." separates the number from its title, and the flag tells the next piece to
  // drop that title line.
  bool marquee = false;
  auto traiter = [&](std::size_t fin) {
    std::string_view morceau = texte;
    morceau = morceau.substr(debut, fin - debut);
    const std::string net = rogne(morceau);
    // Returns before the flag is touched, so an empty piece between a section number and its title
    // does not lose the mark.
    if (net.empty()) return;
    if (numero_de_section(net)) {
      marquee = true;
      return;
    }
    std::string_view reste = net;
    if (const auto c = titre_numerote.premiere(reste)) reste.remove_prefix(c->fin);
    if (marquee) reste.remove_prefix(ligne_de_titre(reste));
    // The mark serves one piece; left set, it would strip the opening line of later sentences.
    marquee = false;
    std::string unite = lisible(sans_puce(rogne(reste)));
    if (unite.empty()) return;
    // A sentence such as "Il en assure le suivi" means nothing without the one before, so it joins
    // that unit. The strict comparison leaves room for the added space: 699 characters plus one
    // make exactly UNITE_MAX. As `sortie` belongs to one page, nothing is joined across pages.
    if (ouvre_sur_un_pronom(unite) && !sortie.empty() &&
        commun::longueur_utf8(sortie.back()) + commun::longueur_utf8(unite) < UNITE_MAX) {
      sortie.back() += ' ';
      sortie.back() += unite;
      return;
    }
    sortie.push_back(std::move(unite));
  };
  // `traiter` reads `debut`, so it must run before `debut` moves past the separator.
  for (const auto& c : coupure.toutes(texte)) {
    traiter(c.debut);
    debut = c.fin;
  }
  // The text after the last cut has no separator behind it and needs its own call.
  traiter(texte.size());
  return sortie;
}

}  // namespace lecture

// Clauses are served in their given order, and documents in theirs. An earlier clause therefore
// takes a unit that a later one would also match.
std::vector<Note> relever_les_clauses(const std::vector<PieceDuDce>& pieces,
                                      const std::vector<ClauseDExploitation>& clauses, std::string_view lot) {
  std::vector<Note> notes;
  if (clauses.empty()) return notes;
  std::vector<lecture::PieceReleve> pretes;
  pretes.reserve(pieces.size());
  for (const auto& piece : pieces) pretes.push_back(lecture::preparer_la_piece(piece));

  // Shared by all the clauses and keyed by the normalised text, so a sentence repeated on another
  // page or in another document gives one note.
  std::set<std::string> prises;
  for (const auto& clause : clauses) {
    const auto indices = lecture::indices_de(clause);
    std::vector<const lecture::Indice*> tous;
    for (const auto& i : indices) tous.push_back(&i);
    const std::int64_t maximum = clause.maximum;
    // Clamped before the cast: -1 would otherwise become a huge unsigned count.
    const auto suite = static_cast<std::size_t>(std::max<std::int64_t>(0, clause.suite));
    std::int64_t prises_par_la_clause = 0;
    for (const auto& piece : pretes) {
      if (prises_par_la_clause >= maximum) break;
      // An empty list of natures means every document is searched.
      if (!clause.pieces.empty() &&
          std::find(clause.pieces.begin(), clause.pieces.end(), piece.nature) == clause.pieces.end())
        continue;
      // The indices are narrowed from document to page to unit, and a document or page that
      // carries none is skipped whole.
      const auto de_la_piece = lecture::indices_possibles(tous, piece.canon);
      if (de_la_piece.empty()) continue;
      for (const auto& page : piece.pages) {
        if (prises_par_la_clause >= maximum) break;
        const auto de_la_page = lecture::indices_possibles(de_la_piece, page.canon);
        if (de_la_page.empty()) continue;
        for (std::size_t k = 0; k < page.unites.size() && prises_par_la_clause < maximum; ++k) {
          const auto& unite = page.unites[k];
          if (unite.canon.empty()) continue;
          if (std::none_of(de_la_page.begin(), de_la_page.end(),
                           [&](const lecture::Indice* i) { return lecture::indice_porte(*i, unite.canon); }))
            continue;
          if (prises.contains(unite.norme)) continue;
          std::string phrase = unite.texte;
          // Appends up to `suite` following units, stopping at the end of the page; with `suite`
          // at 0 the unit stands alone.
          for (std::size_t j = k + 1; j < page.unites.size() && j <= k + suite; ++j) {
            phrase += ' ';
            phrase += page.unites[j].texte;
          }
          // Tested on the whole passage, since the lot may be named in an appended unit. A refusal
          // comes before the marking and the count, so it uses up none of the clause's maximum.
          if (d_un_autre_lot(phrase, lot)) continue;
          // The unit that matched is marked, not those appended to it, which may still be taken in
          // their own right.
          prises.insert(unite.norme);
          ++prises_par_la_clause;
          // Actor and lots are read before the note is built, because the note takes `phrase` by
          // move.
          std::string acteur = acteur_de(phrase);
          std::string lots = lecture::lots_nommes(phrase);
          notes.push_back(Note{.point = clause.point,
                               .question = clause.question,
                               .reponse = {},
                               .citation = std::move(phrase),
                               .piece = piece.piece->nom,
                               .page = page.numero,
                               .acteur = std::move(acteur),
                               .clause = clause.id,
                               .lot = std::move(lots)});
        }
      }
    }
  }
  return notes;
}

}  // namespace orvalin::kernel::redaction
