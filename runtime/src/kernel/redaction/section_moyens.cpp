// What a library-built section quotes of the tender file and shows of the
// company's means: the site survey, each point's constraint, the means
// tables and their annex, and the tests that tell a quote fit to be shown.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/section_bibliotheque_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace section_moyens {

using commun::Motif;

const Motif& motif_des_appels_de_note() {
  // A footnote call is one or two digits stuck to a word of at least three lowercase letters and
  // followed by a blank or punctuation: "travaux2," loses its 2, whereas "m2" has too few letters
  // before the digit and is kept.
  static const Motif m(R"((?<=[a-zàâçéèêëîïôûùü]{3})\d{1,2}(?=[\s,.;:)]))");
  return m;
}

const Motif& motif_du_lieu() {
  // This pattern and the two below are written without accents because they are matched against
  // normalised text; an accented word added here would not be found.
  static const Motif m(R"(\b(?:situe|autoroute|rocade|commune de)\b)");
  return m;
}

const Motif& motif_de_l_acces() {
  static const Motif m(R"(\b(?:acces|entree|horaires?|plages?|badges?|cles?|portes?|patients?|occupe|sante mentale)\b)");
  return m;
}

const Motif& motif_de_l_obligation() {
  static const Motif m(
      R"(\b(devra|devront|doit|doivent|est tenue?s? de|sont tenue?s de|interdit|obligatoire|imposee?s?|exige|ne peut|ne peuvent|pourra exiger|veiller)\b)");
  return m;
}

// Decodes a whole code point rather than a byte, so "É", two bytes in UTF-8, is recognised as a
// capital. Ill-formed UTF-8 gives a negative value and is refused, as is a leading digit or sign.
bool premiere_en_capitale(std::string_view texte) {
  if (texte.empty()) return false;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), i, static_cast<std::int32_t>(texte.size()), c);
  return c >= 0 && u_isupper(c) != 0;
}


bool d_une_piece_du_site(const Exigence& exigence) {
  const std::string nature = nature_de_la_piece(exigence.piece);
  return nature == "cctp" || nature == "prevention" || nature == "reglement_interieur";
}

// Takes a half-open range, so the same function builds the section's table and the annex's from
// one list without copying it first.
Bloc tableau_de_moyens(std::vector<LigneDeMoyens>::const_iterator debut,
                       std::vector<LigneDeMoyens>::const_iterator fin) {
  const std::vector<std::string> colonnes(COLONNES_DES_MOYENS.begin(), COLONNES_DES_MOYENS.end());
  std::vector<std::vector<std::string>> lignes;
  for (auto it = debut; it != fin; ++it) lignes.emplace_back(it->begin(), it->end());
  return bloc_tableau(colonnes, lignes);
}

}  // namespace section_moyens

// The length test also guarantees that `back()` has a character to read. The closing marks are all
// ASCII, so testing the last byte is enough.
bool phrase_entiere(std::string_view citation) {
  const std::string texte = rogne(citation);
  if (commun::longueur_utf8(texte) < 30 || !section_moyens::premiere_en_capitale(texte)) return false;
  if (std::string_view(".;!)").find(texte.back()) == std::string_view::npos) return false;
  // Quotes are shown between « and », so a text holding quotation marks of its own is refused, as
  // is one holding square brackets.
  for (const std::string_view signe : {"«", "»", "[", "]", "\""})
    if (texte.find(signe) != std::string::npos) return false;
  return true;
}

// Stricter than phrase_entiere: at least 40 characters instead of 30, and a word of obligation in
// the normalised text.
bool contrainte_citable(std::string_view citation) {
  const std::string texte = rogne(citation);
  return commun::longueur_utf8(texte) >= 40 && phrase_entiere(texte) &&
         section_moyens::motif_de_l_obligation().trouve_dans(normaliser(texte));
}

bool utile_au_site(std::string_view citation) {
  if (!phrase_entiere(citation)) return false;
  const std::string forme = normaliser(citation);
  // These exclusions come before the positive tests, so a sentence about the site's location is
  // refused even when it also contains "doit" or mentions an entrance.
  if (forme.find("bordereau") != std::string::npos || section_moyens::motif_du_lieu().trouve_dans(forme)) return false;
  // Access words suffice without an obligation: "Les clés sont à retirer à l'accueil." is kept for
  // "cles".
  return contrainte_citable(citation) || section_moyens::motif_de_l_acces().trouve_dans(forme);
}

namespace section_bibliotheque_detail {

std::string citation_ou_texte(const Exigence& exigence) {
  return rogne(exigence.citation.empty() ? exigence.texte : exigence.citation);
}

std::string source(const Exigence& exigence) {
  std::string nom = piece_en_clair(exigence.piece);
  // The price schedule is cited without a page, even when the requirement has one.
  if (exigence.a_une_page() && nature_de_la_piece(exigence.piece) != "bpu")
    nom += " p. " + std::to_string(*exigence.page);
  return nom;
}

std::vector<std::string> releve_du_site(const std::vector<Exigence>& exigences) {
  using namespace section_moyens;
  std::vector<std::string> releve;
  std::set<std::string> prises;
  for (const auto& exigence : exigences) {
    if (releve.size() >= RELEVE_MAX) break;
    // Footnote calls are removed before the length and duplicate tests, so those tests see the
    // text as it will be shown.
    const std::string citation = rogne(motif_des_appels_de_note().remplacer(
        citation_ou_texte(exigence), [](const commun::Correspondance&) { return std::string(); }));
    if (commun::longueur_utf8(citation) > CITATION_AFFICHEE_MAX || !utile_au_site(citation)) continue;
    // Duplicates are compared in normalised form; the first occurrence is kept, along with its
    // source.
    if (!prises.insert(normaliser(citation)).second) continue;
    releve.push_back("« " + citation + " » (" + source(exigence) + ")");
  }
  return releve;
}

// The result runs parallel to `points`: entry i belongs to point i, and stays empty for a site
// point or when no quote fits.
std::vector<std::optional<std::string>> contraintes_des_points(const std::vector<PointDeBibliotheque>& points) {
  using namespace section_moyens;
  // The quotes of all site points are reserved before any constraint is chosen, so a point placed
  // ahead of the site point cannot repeat one of them.
  std::set<std::string> utilisees;
  for (const auto& point : points)
    if (point.site)
      for (const auto& exigence : point.exigences) utilisees.insert(normaliser(citation_ou_texte(exigence)));

  std::vector<std::optional<std::string>> contraintes(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].site) continue;
    std::vector<const Exigence*> citables;
    for (const auto& exigence : points[i].exigences) {
      // Only a real quotation is accepted here, with no fallback to the requirement's text,
      // because the result is presented as the document's own words.
      const std::string citation = rogne(exigence.citation);
      if (!citation.empty() && commun::longueur_utf8(citation) <= CITATION_AFFICHEE_MAX &&
          contrainte_citable(citation))
        citables.push_back(&exigence);
    }
    // Quotes from the site's technical, safety and house-rule documents come first; the stable
    // partition keeps the original order within each group.
    std::stable_partition(citables.begin(), citables.end(), [](const Exigence* e) { return d_une_piece_du_site(*e); });
    for (const Exigence* exigence : citables) {
      const std::string citation = rogne(exigence->citation);
      // A quote already taken by another point is passed over and the next candidate tried, so no
      // two points show the same constraint.
      if (!utilisees.insert(normaliser(citation)).second) continue;
      std::string texte = "Contrainte relevée au " + piece_en_clair(exigence->piece);
      if (exigence->a_une_page()) texte += " (p. " + std::to_string(*exigence->page) + ")";
      contraintes[i] = texte + " : « " + citation + " »";
      break;
    }
  }
  return contraintes;
}

// Up to LIGNES_PAR_TABLEAU rows, everything stays in the section and the annex is empty. Beyond
// that, the section keeps the first rows and a sentence announcing the rest, which the annex
// carries under its own heading.
TableauxDesMoyens tableaux_des_moyens(const std::vector<LigneDeMoyens>& lignes) {
  TableauxDesMoyens tableaux;
  if (lignes.empty()) return tableaux;
  if (lignes.size() <= LIGNES_PAR_TABLEAU) {
    tableaux.dans_la_section.push_back(section_moyens::tableau_de_moyens(lignes.begin(), lignes.end()));
    return tableaux;
  }
  const auto coupure = lignes.begin() + static_cast<std::ptrdiff_t>(LIGNES_PAR_TABLEAU);
  // At least 1 here, since shorter lists have already returned. One row over the limit gives the
  // singular sentence, two give "Les 2 autres moyens".
  const std::size_t restent = lignes.size() - LIGNES_PAR_TABLEAU;
  tableaux.dans_la_section.push_back(section_moyens::tableau_de_moyens(lignes.begin(), coupure));
  tableaux.dans_la_section.push_back(bloc_paragraphe(
      restent == 1 ? std::string("Un autre moyen de l'entreprise est présenté en annexe, en fin de section.")
                   : "Les " + std::to_string(restent) +
                         " autres moyens de l'entreprise sont présentés en annexe, en fin de section."));
  tableaux.annexe.push_back(bloc_titre(ANNEXE_DES_MOYENS, 2));
  tableaux.annexe.push_back(section_moyens::tableau_de_moyens(coupure, lignes.end()));
  return tableaux;
}

}  // namespace section_bibliotheque_detail

}  // namespace orvalin::kernel::redaction
