/*
 * Builds complete documents in memory, so that several tests can run on the same content without
 * input files. Small helpers produce filler paragraphs and tables of a chosen size,
 * rapport_d_essai assembles them into a long report, and documents_d_essai pairs each composition
 * with a style and a name. Both report entries use identical content and differ only in style,
 * which separates the effect of the cover from that of the text. Functions are inline because the
 * header may be included by several translation units.
 */
#pragma once
// Sample documents for the Word export's tests: a report touching every
// block kind, a letter, slides, a brochure and a landscape dashboard, each
// with the style it is written in. Shared by the package checks and the
// LibreOffice conversions.

#include <string>
#include <vector>

#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::tests {

// The entries below are built with braces, so the order of these fields matters: name, content,
// style.
struct DocumentDEssai {
  std::string nom;
  documents::domain::Composition composition;
  documents::domain::StyleDocument style;
};

namespace detail_documents {

namespace d = documents::domain;

// The count includes the opening as one word, so a longer opening adds to it: "Le **chantier** 1"
// with 140 gives 3 + 139 = 142 words. Every ninth added word ends a sentence; a text may stop
// without a full stop. A count of 1 or less returns the opening alone.
inline d::Bloc paragraphe_de_mots(const std::string& debut, int mots) {
  std::string t = debut;
  for (int i = 1; i < mots; ++i) t += i % 9 == 0 ? " chantier." : " travaux";
  return d::Paragraphe{t};
}

inline d::Tableau tableau_de(int lignes, const std::string& titre) {
  d::Tableau t;
  // Each row below has to supply three cells to match these headings; zero rows leave a table with
  // headings only.
  t.colonnes = {"Lot", "Désignation", "Montant HT"};
  for (int i = 1; i <= lignes; ++i)
    t.lignes.push_back({"Lot " + std::to_string(i), "Travaux du lot " + std::to_string(i), "1 200,00 €"});
  t.titre = titre;
  t.source = "Bordereau des prix ; devis.pdf";
  t.note = "Montants hors taxes.";
  return t;
}

}  // namespace detail_documents

// A report of several pages: headings of three levels, paragraphs, lists,
// tables, callouts, a quote, fields, key figures, a synthesis, columns, a
// spacer and a page break.
inline documents::domain::Composition rapport_d_essai(int chapitres = 3) {
  namespace d = documents::domain;
  using namespace detail_documents;
  d::Composition c{"Rénovation du groupe scolaire Jules-Ferry — Lot 03", {}};
  // An alias into c, valid only while c lives in this function; the composition itself is returned
  // by value.
  auto& b = c.blocs;
  b.push_back(d::ChiffresCles{{{"1,2 M€", "Budget"}, {"14 mois", "Durée"}, {"3", "Bâtiments"}}});
  // Each turn adds nine blocks, so the default of three chapters gives 1 + 27 + 8 = 36 blocks in
  // all. With zero chapters the opening figures and the closing blocks remain.
  for (int k = 1; k <= chapitres; ++k) {
    // The number goes into headings, table titles and callouts to keep them distinct from one
    // chapter to the next.
    const std::string n = std::to_string(k);
    b.push_back(d::Titre{"Chapitre " + n, 1});
    b.push_back(paragraphe_de_mots("Le **chantier** " + n, 140));
    b.push_back(d::Liste{{"Délai : six semaines", "Accès par la rue du Parc"}, false});
    b.push_back(d::Titre{"Organisation " + n, 2});
    // The flag is true here and false in the list above, so both forms of list appear in each
    // chapter.
    b.push_back(d::Liste{{"Installation", "Gros œuvre", "Réception"}, true});
    b.push_back(tableau_de(6, "Montants " + n));
    b.push_back(d::Encadre{"Les travaux en site occupé demandent un phasage strict.", "Point clé " + n});
    b.push_back(d::Titre{"Détail " + n, 3});
    b.push_back(paragraphe_de_mots("Conclusion " + n, 120));
  }
  b.push_back(d::Citation{"Un chantier propre est un chantier sûr.", "Le conducteur de travaux"});
  b.push_back(d::Champs{{{"Maître d'ouvrage", "Ville de Lyon"}, {"SIRET", "000 000 000 00000"}}});
  d::Synthese s;
  s.titre = "Synthèse des engagements";
  // The last cell of each row is left empty on purpose of coverage: an export has to cope with a
  // blank cell.
  s.lignes = {{"Délai de 14 mois", "CCTP art. 2.1", "Planning détaillé joint", ""},
              {"Site occupé", "RC art. 4", "Phasage par bâtiment", ""}};
  b.push_back(s);
  // The first two columns have text and no final value; the third has the reverse, so both shapes
  // are present.
  b.push_back(d::Colonnes{{{"Qualité", "Contrôles à chaque étape.", {}, {}},
                           {"Sécurité", "Plan de prévention.", {}, {}},
                           {"Délais", "", {}, "14 mois"}}});
  b.push_back(d::Blanc{1.0});
  b.push_back(d::SautDePage{});
  b.push_back(d::Titre{"Annexe", 1});
  b.push_back(paragraphe_de_mots("Annexe", 60));
  return c;
}

// One font serves for body and headings. The genre is only a starting value, which the letter,
// slides, brochure and dashboard replace.
inline documents::domain::StyleDocument style_word(std::string police = "Calibri") {
  documents::domain::StyleDocument s;
  s.police = police;
  s.police_titres = police;
  s.genre = "report";
  return s;
}

// The sample documents; `photo` and `logo` (JPEG or PNG files) dress the covers when given.
inline std::vector<DocumentDEssai> documents_d_essai(const std::string& photo = "", const std::string& logo = "") {
  namespace d = documents::domain;
  // Each document is built in its own scope from a fresh style, so no setting leaks from one to
  // the next.
  std::vector<DocumentDEssai> docs;
  {
    auto s = style_word();
    s.sommaire = true;
    docs.push_back({"rapport", rapport_d_essai(), s});
  }
  {
    auto s = style_word("Times");
    s.page_de_garde = true;
    s.sommaire = true;
    s.destinataire = "Ville de Lyon";
    s.emetteur = "Bâti Rhône SARL";
    s.sous_titre = "Mémoire technique";
    // An empty path leaves the field at its default instead of storing an empty file name.
    if (!photo.empty()) s.photo = photo;
    if (!logo.empty()) s.logo = logo;
    docs.push_back({"rapport_couverture", rapport_d_essai(), s});
  }
  {
    auto s = style_word();
    s.genre = "letter";
    s.numerotation = false;
    d::Composition c{"Réponse à votre courrier", {}};
    // Sender and recipient each hold several lines in one string, separated by line breaks.
    c.blocs.push_back(d::TeteDeLettre{"Bâti Rhône SARL\n12 rue du Port", "Ville de Lyon\nService bâtiments",
                                      "Lyon, le 3 mars 2026", {{"Objet", "Travaux du groupe scolaire"}}});
    c.blocs.push_back(d::Paragraphe{"Madame, Monsieur,"});
    c.blocs.push_back(detail_documents::paragraphe_de_mots("Nous", 120));
    c.blocs.push_back(d::Signatures{{"Jean Martin, gérant"}, "Veuillez agréer nos salutations distinguées."});
    docs.push_back({"lettre", c, s});
  }
  {
    auto s = style_word("Arial");
    s.genre = "slides";
    s.format = "paysage";
    s.sous_titre = "Réunion de lancement";
    s.emetteur = "Bâti Rhône";
    d::Composition c{"Lancement du chantier", {}};
    // Each turn adds a level 1 heading and its list, giving six blocks for three steps.
    for (int i = 1; i <= 3; ++i) {
      c.blocs.push_back(d::Titre{"Étape " + std::to_string(i), 1});
      c.blocs.push_back(d::Liste{{"Point A", "Point B", "Point C"}, false});
    }
    docs.push_back({"diapositives", c, s});
  }
  {
    auto s = style_word();
    s.genre = "brochure";
    s.sous_titre = "Nos réalisations";
    // The brochure alone sets a background colour, so removing it would leave that setting without
    // a sample.
    s.couleur_de_fond = "#FBF8F2";
    d::Composition c{"Bâti Rhône, rénovation durable", {}};
    c.blocs.push_back(d::Titre{"Qui sommes-nous", 1});
    c.blocs.push_back(detail_documents::paragraphe_de_mots("Depuis", 90));
    c.blocs.push_back(d::Colonnes{{{"Rénovation", "Écoles et mairies.", {}, {}},
                                   {"Isolation", "Par l'extérieur.", {}, {}}}});
    docs.push_back({"brochure", c, s});
  }
  {
    auto s = style_word();
    s.genre = "dashboard";
    s.format = "paysage";
    d::Composition c{"Tableau de bord du chantier", {}};
    c.blocs.push_back(d::ChiffresCles{{{"62 %", "Avancement"}, {"3 j", "Retard"}}});
    c.blocs.push_back(detail_documents::tableau_de(4, "Lots en cours"));
    docs.push_back({"tableau_de_bord", c, s});
  }
  // Six documents, in the order they were added; tests that need one in particular can rely on its
  // name.
  return docs;
}

}  // namespace orvalin::tests
