// The traceability record and its file, the value boxes found on pages held
// in memory, and the traced production over PDFs the flow engine renders.

#include "documents/application/tracabilite.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/pose_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/lecteur_de_pieces_factice.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

// --- The record and its file ------------------------------------------------------

Tracabilite record_d_essai() {
  // Three zones cover the shapes a source can take: with a page, without one, and no source at
  // all. Two of them are « bleu », which is the count the round trip expects from bleues.
  Tracabilite t;
  t.document = "/Documents/Mémoire été.pdf";
  // The page count matches the highest page a zone names, and the coordinates below are exact
  // binary fractions, so they can be compared for equality after going through text.
  t.pages = 2;
  t.zones.push_back(Zone{.page = 1, .l = 10.5, .t = 20.25, .w = 3.0, .h = 1.125, .valeur = "12 500 €",
                         .genre = "montant", .etat = "source", .encadre = "bleu", .motif = "",
                         .source = provenance::SourceRouverte{"/dossier/devis.pdf", 3, "Gros œuvre 12 500 €",
                                                              "0123456789abcdef"}});
  t.zones.push_back(Zone{.page = 2, .l = 1, .t = 2, .w = 3, .h = 4, .valeur = "contact@exemple.fr", .genre = "email",
                         .etat = "web", .encadre = "bleu", .motif = "",
                         .source = provenance::SourceRouverte{"https://exemple.fr", std::nullopt, "écrire à contact@exemple.fr",
                                                              "fedcba9876543210"}});
  t.zones.push_back(Zone{.page = 2, .l = 50, .t = 60, .w = 7.5, .h = 2, .valeur = "15 %", .genre = "pourcentage",
                         .etat = "absent", .encadre = "orange", .motif = "aucune source citée", .source = std::nullopt});
  t.non_retrouvees = {"30 juin 2026"};
  t.citations_non_verifiees = {{"15 %", "extrait introuvable dans la pièce citée"}};
  return t;
}

// Pins the file format to the byte: key order, indentation of one space per level, and how empty
// and null values look. Changing any of them breaks this comparison even if the reader still
// copes.
TEST(FichierDeTracabilite, s_ecrit_cle_apres_cle_avec_un_espace_par_niveau_et_se_relit_a_l_identique) {
  Tracabilite t;
  t.document = "/D/é.pdf";
  t.pages = 1;
  t.zones.push_back(Zone{.page = 1, .l = 10.5, .t = 20.0, .w = 3.25, .h = 1.0, .valeur = "15 %",
                         .genre = "pourcentage", .etat = "source", .encadre = "bleu", .motif = "",
                         .source = provenance::SourceRouverte{"/p.pdf", std::nullopt, "x", "e"}});
  t.citations_non_verifiees = {{"15 %", "motif"}};
  // Reals keep a decimal part even when whole (20.0) while the page stays an integer (1). An
  // absent source page is written as null and an empty motif is still written. An empty list stays
  // on one line.
  EXPECT_EQ(vers_json(t),
            "{\n"
            " \"version\": 1,\n"
            " \"document\": \"/D/é.pdf\",\n"
            " \"pages\": 1,\n"
            " \"zones\": [\n"
            "  {\n"
            "   \"page\": 1,\n"
            "   \"l\": 10.5,\n"
            "   \"t\": 20.0,\n"
            "   \"w\": 3.25,\n"
            "   \"h\": 1.0,\n"
            "   \"valeur\": \"15 %\",\n"
            "   \"genre\": \"pourcentage\",\n"
            "   \"etat\": \"source\",\n"
            "   \"encadre\": \"bleu\",\n"
            "   \"motif\": \"\",\n"
            "   \"source\": {\n"
            "    \"piece\": \"/p.pdf\",\n"
            "    \"page\": null,\n"
            "    \"extrait\": \"x\",\n"
            "    \"empreinte\": \"e\"\n"
            "   }\n"
            "  }\n"
            " ],\n"
            " \"non_retrouvees\": [],\n"
            " \"citations_non_verifiees\": [\n"
            "  [\n"
            "   \"15 %\",\n"
            "   \"motif\"\n"
            "  ]\n"
            " ]\n"
            "}");

  // The exact text above uses a one-zone record; this fuller one goes out and back, and is
  // compared as a whole, so a field that one side forgets shows up here.
  const Tracabilite complet = record_d_essai();
  const auto relu = depuis_json(vers_json(complet));
  ASSERT_TRUE(relu.ok()) << relu.erreur().message;
  EXPECT_EQ(*relu, complet);
  EXPECT_EQ(relu->zones[1].source->page, std::nullopt);  // a null source page reads absent
  EXPECT_EQ(relu->zones[2].source, std::nullopt);        // a null source reads absent
  EXPECT_EQ(bleues(*relu), 2);
}

TEST(FichierDeTracabilite, un_record_sans_zone_ecrit_une_liste_vide_et_n_a_aucune_bleue) {
  Tracabilite vide{.document = "/d.pdf", .pages = 3};
  const std::string texte = vers_json(vide);
  // The comma is part of the search: it shows that the empty list stands on its key's line and
  // that other keys follow it.
  EXPECT_NE(texte.find("\"zones\": [],"), std::string::npos) << texte;
  const auto relu = depuis_json(texte);
  ASSERT_TRUE(relu.ok());
  EXPECT_TRUE(relu->zones.empty());
  EXPECT_EQ(relu->pages, 3);
  EXPECT_EQ(bleues(*relu), 0);
}

TEST(FichierDeTracabilite, sans_motif_ni_source_ni_version_une_zone_se_lit_avec_leurs_valeurs_par_defaut) {
  // The version is a word instead of the number the writer puts, and the text is still read. The
  // first zone has neither motif nor source; the second has a source whose page key is left out
  // rather than null.
  const auto relu = depuis_json(R"({"version": "autre", "document": "/d.pdf", "pages": 1,
    "zones": [{"page": 1, "l": 1, "t": 2.5, "w": 3, "h": 4, "valeur": "12", "genre": "nombre",
               "etat": "absent", "encadre": "orange"},
              {"page": 1, "l": 1, "t": 2, "w": 3, "h": 4, "valeur": "13", "genre": "nombre",
               "etat": "source", "encadre": "bleu", "source": {"piece": "/p.pdf", "extrait": "x", "empreinte": "e"}}],
    "non_retrouvees": [], "citations_non_verifiees": []})");
  ASSERT_TRUE(relu.ok()) << relu.erreur().message;
  ASSERT_EQ(relu->zones.size(), 2U);
  EXPECT_EQ(relu->zones[0].motif, "");
  EXPECT_EQ(relu->zones[0].source, std::nullopt);
  // The text gives l as the integer 1; it must be accepted as a real, unlike a page, which may not
  // be 1.5 (see the refusals below).
  EXPECT_EQ(relu->zones[0].l, 1.0);
  EXPECT_EQ(relu->zones[1].source->page, std::nullopt);  // a source without page
  EXPECT_EQ(bleues(*relu), 1);
}

TEST(FichierDeTracabilite, un_texte_tronque_ou_incomplet_se_refuse_par_une_phrase_sans_exception) {
  const std::string entier = vers_json(record_d_essai());
  // A complete zone without a source. The cases below cut it or add to it, so that each has a
  // single fault for the sentence to name.
  const std::string zone = R"({"page": 1, "l": 1, "t": 2, "w": 3, "h": 4, "valeur": "12", "genre": "nombre", "etat": "absent", "encadre": "orange"})";
  // Wraps a zones text in an otherwise complete document. The second argument stands for the two
  // closing lists and is replaced when the fault lies in one of them.
  const auto avec = [](const std::string& zones, const std::string& reste = R"("non_retrouvees": [], "citations_non_verifiees": [])") {
    return R"({"document": "/d.pdf", "pages": 1, "zones": )" + zones + ", " + reste + "}";
  };
  struct Cas {
    std::string texte;
    std::string dit;  // what the sentence names
  };
  // From the outside in: text that is no JSON, JSON that is no object, a key left out of the
  // document, a wrong type, then faults inside a zone, its source and the two lists. To add a
  // source, the closing brace of the zone is cut off first and put back after it.
  const std::vector<Cas> cas{
      {entier.substr(0, entier.size() / 2), "JSON"},
      {"", "JSON"},
      {"[]", "objet"},
      {R"({"pages": 1, "zones": [], "non_retrouvees": [], "citations_non_verifiees": []})", "« document »"},
      {R"({"document": "/d.pdf", "zones": [], "non_retrouvees": [], "citations_non_verifiees": []})", "« pages »"},
      {R"({"document": "/d.pdf", "pages": 1, "non_retrouvees": [], "citations_non_verifiees": []})", "« zones »"},
      {avec("[]", R"("citations_non_verifiees": [])"), "« non_retrouvees »"},
      {avec("[]", R"("non_retrouvees": [])"), "« citations_non_verifiees »"},
      {R"({"document": "/d.pdf", "pages": "12", "zones": [], "non_retrouvees": [], "citations_non_verifiees": []})", "« pages »"},
      {avec("[" + zone.substr(0, zone.find(R"("valeur")")) + R"("genre": "nombre", "etat": "absent", "encadre": "orange"}])"),
       "« valeur »"},
      {avec(R"([{"page": 1.5, "l": 1, "t": 2, "w": 3, "h": 4, "valeur": "1", "genre": "nombre", "etat": "absent", "encadre": "orange"}])"),
       "« page »"},
      {avec(R"([{"page": 1, "l": "1", "t": 2, "w": 3, "h": 4, "valeur": "1", "genre": "nombre", "etat": "absent", "encadre": "orange"}])"),
       "« l »"},
      {avec("[" + zone.substr(0, zone.size() - 1) + R"(, "source": "/p.pdf"}])"), "« source »"},
      {avec("[" + zone.substr(0, zone.size() - 1) + R"(, "source": {"piece": "/p.pdf", "extrait": "x"}}])"), "« empreinte »"},
      {avec("[]", R"("non_retrouvees": [3], "citations_non_verifiees": [])"), "« non_retrouvees »"},
      {avec("[]", R"("non_retrouvees": [], "citations_non_verifiees": [["seul"]])"), "paire"},
      {avec("[7]"), "zone"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    const auto relu = depuis_json(c.texte);
    // Leaves the whole test, not just the case, because the next line needs an error to read.
    ASSERT_FALSE(relu.ok());
    EXPECT_NE(relu.erreur().message.find(c.dit), std::string::npos) << relu.erreur().message;
  }
}

// --- Boxes on pages held in memory ------------------------------------------------------

// A page of 200 × 100 points whose characters stand 10 points apart on one
// line, from x = 10, between y = 50 and y = 60; "\n" starts a new line 20 points lower.
knowledge::PageLue page_de(const std::vector<std::string>& caracteres) {
  // Coordinates are in points with y going up, as in a PDF. Character k of the first line runs
  // from x = 10 + 10k to 18 + 10k, so 19 characters fit in the width of 200.
  knowledge::PageLue page{.largeur = 200, .hauteur = 100, .caracteres = {}};
  double x = 10, y = 50;
  for (const auto& c : caracteres) {
    // The line break also gets a box, placed at the end of the line it closes, since x and y move
    // only afterwards.
    page.caracteres.push_back(knowledge::Caractere{c, knowledge::Boite{x, y, x + 8, y + 10}});
    if (c == "\n") {
      x = 10;
      y -= 20;
    } else {
      x += 10;
    }
  }
  return page;
}

// Cuts UTF-8 text into code points, not into visible letters: a decomposed "é" gives two entries,
// "e" and its accent, while a composed one gives a single entry of two bytes.
std::vector<std::string> lettres(std::string_view texte) {
  std::vector<std::string> sortie;
  for (std::size_t i = 0; i < texte.size();) {
    // n grows over the continuation bytes, those of the form 10xxxxxx, so "€" is taken as one
    // piece of three bytes. The loop header has no increment because i advances by n.
    std::size_t n = 1;
    while (i + n < texte.size() && (static_cast<unsigned char>(texte[i + n]) & 0xC0) == 0x80) ++n;
    sortie.emplace_back(texte.substr(i, n));
    i += n;
  }
  return sortie;
}

// The expected box of the characters [premier, dernier] of a page_de line at y = 50.
Boite sur_la_ligne(int page, int premier, int dernier) {
  // Expected boxes are percentages of the page measured from its top left corner. With a margin of
  // 0.5 point, characters 2 to 3 span x = 29.5 to 48.5, which gives l = 14.75 and w = 9.5 on a
  // width of 200; the top is 100 - 60.5 = 39.5 and the height 11.
  const double gauche = 10 + 10 * premier - MARGE_PT, droite = 10 + 10 * dernier + 8 + MARGE_PT;
  return Boite{page, gauche / 2, (100 - 60.5) , (droite - gauche) / 2, 11};
}

TEST(BoitesDesTextes, chaque_texte_est_cherche_apres_le_precedent_et_un_absent_laisse_le_curseur) {
  // Counting from 0, the two "12" stand at characters 2-3 and 7-8, and the "7" at 12.
  const std::vector<knowledge::PageLue> pages{page_de(lettres("A 12 B 12 C 7"))};
  const auto boites = boites_des_textes(pages, {"12", "99", "12", "7", "12", "", " \u00A0 "});
  // One answer per text asked, found or not, so that results can be matched to texts by index.
  ASSERT_EQ(boites.size(), 7U);
  EXPECT_EQ(boites[0], sur_la_ligne(1, 2, 3));
  EXPECT_EQ(boites[1], std::nullopt);
  EXPECT_EQ(boites[2], sur_la_ligne(1, 7, 8));  // the second occurrence, after the first
  EXPECT_EQ(boites[3], sur_la_ligne(1, 12, 12));
  EXPECT_EQ(boites[4], std::nullopt);  // no third "12" after the "7"
  EXPECT_EQ(boites[5], std::nullopt);  // nothing to look for
  EXPECT_EQ(boites[6], std::nullopt);
}

TEST(BoitesDesTextes, tous_les_blancs_se_valent_et_se_reduisent_a_un) {
  // Each case: the page's characters, the text looked for, the first and last character of the match.
  struct Cas {
    std::vector<std::string> page;
    std::string texte;
    int premier;
    int dernier;
  };
  // In the third case the thin space, tab and space between "3" and "200" count as one blank, so
  // the match runs from character 2 to 8. In the last one, a control character and U+FFFE are
  // taken as blanks like a character without text.
  const std::vector<Cas> cas{
      {lettres("3 200 €"), "3\u202F200\u00A0€", 0, 6},                  // the PDF's ordinary space, a narrow one asked
      {lettres("3\u202F200\u00A0€"), "3 200 €", 0, 6},                  // and the reverse
      {lettres("x 3\u2009\t 200 y"), " 3 \r\n200 ", 2, 8},              // runs of blanks, blanks at the ends
      {{"3", "", "2", "0", "0"}, "3 200", 0, 4},                        // a character without text is a blank
      {{"3", "\u0002", "\uFFFE", "2"}, "3 2", 0, 3},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    const auto boites = boites_des_textes({page_de(c.page)}, {c.texte});
    EXPECT_EQ(boites.at(0), sur_la_ligne(1, c.premier, c.dernier));
  }
}

TEST(BoitesDesTextes, les_deux_cotes_se_comparent_en_nfc) {
  // The reader splits "é" drawn from a decomposed text into "e" and its accent.
  const auto decomposee = boites_des_textes({page_de({"R", "e", "\u0301", "f", " ", "1"})}, {"Réf 1", "Re\u0301f"});
  // "Réf 1" has five code points once composed but covers six characters of this page, the accent
  // being one of its own. The box must therefore follow the page's characters and not the length
  // of the text.
  EXPECT_EQ(decomposee.at(0), sur_la_ligne(1, 0, 5));
  EXPECT_EQ(decomposee.at(1), std::nullopt);  // after the first match
  const auto composee = boites_des_textes({page_de(lettres("Réf 1"))}, {"Re\u0301f 1"});
  EXPECT_EQ(composee.at(0), sur_la_ligne(1, 0, 4));
  // A character whose text holds two code points (a ligature kept whole).
  const auto ligature = boites_des_textes({page_de({"a", "fi", "n"})}, {"afin", "fin"});
  // Three characters carry the four letters: a position in the text has to be mapped back to the
  // character that holds it. The second search finds nothing because the first match used up the
  // page.
  EXPECT_EQ(ligature.at(0), sur_la_ligne(1, 0, 2));
  EXPECT_EQ(ligature.at(1), std::nullopt);
}

TEST(BoitesDesTextes, un_texte_a_cheval_sur_deux_pages_garde_sa_premiere_part) {
  // No blank character separates "12" from "500": the change of page itself counts as one, which
  // lets "12 500 €" match.
  const std::vector<knowledge::PageLue> pages{page_de(lettres("Total 12")), page_de(lettres("500 € HT"))};
  const auto boites = boites_des_textes(pages, {"12 500 €", "HT"});
  // The box covers only the "12" of page 1. The cursor has nevertheless moved past the "€" on page
  // 2, where the search for "HT" goes on.
  EXPECT_EQ(boites.at(0), sur_la_ligne(1, 6, 7));
  EXPECT_EQ(boites.at(1), sur_la_ligne(2, 6, 7));
  // On two lines of one page: the box holds both.
  const auto deux_lignes = boites_des_textes({page_de(lettres("ab 12\n500"))}, {"12 500"});
  // Right edge: 9.5 + 49 = 58.5, the end of the "2" plus the margin. The line break's own box,
  // which reaches x = 68, does not widen the result. The height of 31 runs from y = 29.5 on the
  // lower line to 60.5.
  EXPECT_EQ(deux_lignes.at(0), (Boite{1, 4.75, 39.5, 24.5, 31}));
}

TEST(BoitesDesTextes, une_boite_renversee_couvre_au_moins_la_marge_et_une_page_sans_taille_ne_donne_rien) {
  knowledge::PageLue page{.largeur = 200, .hauteur = 100, .caracteres = {}};
  // Left and right are swapped, and so are bottom and top. The expected box is that of the sides
  // put in order: x from 19.5 to 30.5 and y from 49.5 to 60.5.
  page.caracteres.push_back(knowledge::Caractere{"7", knowledge::Boite{30, 60, 20, 50}});
  const auto boite = boites_des_textes({page}, {"7"}).at(0);
  ASSERT_TRUE(boite);
  EXPECT_EQ(*boite, (Boite{1, 9.75, 39.5, 5.5, 11}));
  // A character of no size still gives a visible box of one point by one, made of the margins
  // alone.
  page.caracteres[0].boite = knowledge::Boite{20, 50, 20, 50};
  EXPECT_EQ(boites_des_textes({page}, {"7"}).at(0), (Boite{1, 9.75, 49.5, 0.5, 1}));
  // Percentages would need a division by this width, so no box can be given.
  page.largeur = 0;
  EXPECT_EQ(boites_des_textes({page}, {"7"}).at(0), std::nullopt);
  EXPECT_EQ(boites_des_textes({}, {"7"}).at(0), std::nullopt);
}

// --- On PDFs the flow engine renders ---------------------------------------------------

// The box in points of the `rang`-th occurrence of `valeur` (blanks left out on
// both sides) among the characters of the PDF's pages, margins included.
struct BoiteEnPoints {
  // Pages count from 1, as in a zone, and y goes up from the bottom of the page.
  int page = 0;
  double gauche = 0, bas = 0, droite = 0, haut = 0;
};

// Drops the ordinary, no-break and narrow no-break spaces, the tab and the line feed. Other
// blanks, such as a thin space, stay in the text.
std::string sans_blancs(std::string_view texte) {
  std::string sortie;
  for (const auto& l : lettres(texte))
    if (l != " " && l != "\n" && l != "\u00A0" && l != "\u202F" && l != "\t") sortie += l;
  return sortie;
}

// Finds the expected place without the code under test. Every page is searched by itself, so a
// value cut across two pages is not found here, and `rang` counts occurrences from 0 over all the
// pages.
std::optional<BoiteEnPoints> attendue(const std::vector<knowledge::PageLue>& pages, std::string_view valeur, int rang) {
  const std::string cherche = sans_blancs(valeur);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::string texte;
    // For characters "A", " ", "1", "2" the text is "A12", with offsets {0, 1, 2} here and
    // character indices {0, 2, 3} beside them. Both lists grow together.
    std::vector<std::size_t> debuts;  // byte offset in `texte` -> character index
    std::vector<std::size_t> indices;
    for (std::size_t k = 0; k < pages[p].caracteres.size(); ++k) {
      const std::string s = sans_blancs(pages[p].caracteres[k].texte);
      // A blank adds nothing to the text; keeping it would give two characters the same offset and
      // let its box widen the result.
      if (s.empty()) continue;
      debuts.push_back(texte.size());
      indices.push_back(k);
      texte += s;
    }
    // The search resumes one byte further, so overlapping occurrences count as well.
    for (std::size_t pos = texte.find(cherche); pos != std::string::npos; pos = texte.find(cherche, pos + 1)) {
      if (rang-- > 0) continue;
      // The bounds start inside out, so that the first character of the match replaces all four.
      BoiteEnPoints b{static_cast<int>(p) + 1, 1e9, 1e9, -1e9, -1e9};
      for (std::size_t i = 0; i < debuts.size(); ++i)
        if (debuts[i] >= pos && debuts[i] < pos + cherche.size()) {
          const auto& c = pages[p].caracteres[indices[i]].boite;
          b.gauche = std::min(b.gauche, c.gauche - MARGE_PT);
          b.bas = std::min(b.bas, c.bas - MARGE_PT);
          b.droite = std::max(b.droite, c.droite + MARGE_PT);
          b.haut = std::max(b.haut, c.haut + MARGE_PT);
        }
      return b;
    }
  }
  return std::nullopt;
}

class TraceSurPdf : public ::testing::Test {
 protected:
  // Must stay declared before the path below, which is built from it when the fixture is
  // constructed.
  DossierTemporaire dossier;
  fs::path pdf = dossier / "Mémoire technique.pdf";
  std::shared_ptr<soutien::LecteurDePiecesFactice> pieces = std::make_shared<soutien::LecteurDePiecesFactice>();
  provenance::SourcesServies servies;
  std::vector<std::string> jugees;  // the values judged, in order

  void SetUp() override {
    // The amount stands on the second page, the one that cite() names by default.
    pieces->poser("/dossier/devis.pdf", {"Sommaire", "Gros œuvre : 12 500 € HT pour le lot maçonnerie."});
    servies.noter_piece("/dossier/devis.pdf");
    // Noted as served to the agent but given no content in the fake reader, so a citation of it
    // can be traced to a piece that does not open.
    servies.noter_piece("/dossier/absent.pdf");
  }

  // The judge of one production, noting each value it judges.
  Juge juge() {
    // The real judge is copied into the returned function, which also keeps a pointer to the
    // fixture to fill `jugees`: it must not outlive the test. A value is noted before the verdict,
    // so the list holds refused values too.
    const Juge sur_les_sources = juge_des_sources(servies, pieces);
    return [this, sur_les_sources](const provenance::Valeur& v, const std::string& phrase,
                                   const std::vector<provenance::Pointeur>& pointeurs) {
      jugees.push_back(v.surface);
      return sur_les_sources(v, phrase, pointeurs);
    };
  }

  commun::Resultat<Tracabilite> produire_ici(const domain::Composition& c) {
    // The path is read at the time of the call, so a test can point `pdf` elsewhere before
    // producing.
    return produire(*moteur_du_module(), c, pdf, juge(), tests::style_d_essai());
  }

  // Every zone stands within 1 point of its value's characters as the PDF
  // engine reads them, and the text under it is the value.
  void verifier_les_zones(const Tracabilite& t) {
    const auto pages = knowledge::caracteres_des_pages(pdf);
    ASSERT_TRUE(pages.ok());
    // Counts the zones already seen per value: the second « 12 500 € » is compared with its second
    // occurrence on the pages. Zones must therefore come in reading order.
    std::map<std::string, int> vues;
    for (const Zone& z : t.zones) {
      SCOPED_TRACE(z.valeur);
      const auto b = attendue(*pages, z.valeur, vues[z.valeur]++);
      ASSERT_TRUE(b);
      ASSERT_EQ(z.page, b->page);
      const auto& page = (*pages)[static_cast<std::size_t>(z.page - 1)];
      // A zone is in percent from the top, the PDF in points from the bottom, hence H - t * H /
      // 100 for the upper edge and H - (t + h) * H / 100 for the lower one.
      const double W = page.largeur, H = page.hauteur;
      EXPECT_NEAR(z.l * W / 100, b->gauche, 1.0);
      EXPECT_NEAR(H - z.t * H / 100, b->haut, 1.0);
      EXPECT_NEAR((z.l + z.w) * W / 100, b->droite, 1.0);
      EXPECT_NEAR(H - (z.t + z.h) * H / 100, b->bas, 1.0);
      const auto sous = knowledge::texte_dans(pdf, z.page,
                                              knowledge::Boite{z.l * W / 100, H - (z.t + z.h) * H / 100,
                                                               (z.l + z.w) * W / 100, H - z.t * H / 100});
      ASSERT_TRUE(sous.ok());
      // The rectangle may touch neighbouring characters, so the value is looked for inside the
      // text and need not be all of it.
      EXPECT_NE(sans_blancs(*sous).find(sans_blancs(z.valeur)), std::string::npos) << *sous;
    }
  }
};

domain::Paragraphe cite(std::string texte, std::string piece = "/dossier/devis.pdf",
                        std::string extrait = "Gros œuvre : 12 500 € HT") {
  return domain::Paragraphe{.texte = std::move(texte),
                            .sources = {domain::SourceCitee{.fichier = std::move(piece), .extrait = std::move(extrait), .page = 2}}};
}

TEST_F(TraceSurPdf, un_montant_place_deux_fois_a_deux_zones_dans_l_ordre_et_chaque_piece_est_lue_une_fois) {
  // Two paragraphs cite the same extract, one has nothing to trace, and the last cites the piece
  // that does not open. The 4 of « lot 4 » yields no zone.
  const domain::Composition c{"Mémoire technique",
                              {cite("Le gros œuvre coûte 12 500 € selon le devis."),
                               domain::Paragraphe{.texte = "Rien à signaler ici."},
                               cite("Pour le gros œuvre, le devis retient 12 500 € au total."),
                               cite("Le gros œuvre du lot 4 vaut 9 999 €.", "/dossier/absent.pdf", "Gros œuvre du lot 4 : 9 999 €")}};
  const auto t = produire_ici(c);
  ASSERT_TRUE(t.ok()) << t.erreur().message;
  EXPECT_EQ(t->document, pdf.string());
  EXPECT_EQ(t->pages, 1);
  ASSERT_EQ(t->zones.size(), 3U) << vers_json(*t);
  EXPECT_EQ(t->zones[0].valeur, "12 500 €");
  EXPECT_EQ(t->zones[1].valeur, "12 500 €");
  EXPECT_EQ(t->zones[0].encadre, "bleu");
  EXPECT_EQ(t->zones[0].genre, "montant");
  EXPECT_EQ(t->zones[0].etat, "source");
  ASSERT_TRUE(t->zones[0].source);
  EXPECT_EQ(t->zones[0].source->page, 2);
  EXPECT_EQ(t->zones[1].encadre, "bleu");
  EXPECT_GT(t->zones[1].t, t->zones[0].t + t->zones[0].h);  // lower on the page: its own occurrence
  EXPECT_EQ(t->zones[2].valeur, "9 999 €");
  EXPECT_EQ(t->zones[2].encadre, "orange");
  EXPECT_NE(t->zones[2].motif.find("pièce absente"), std::string::npos) << t->zones[2].motif;
  EXPECT_EQ(bleues(*t), 2);
  // The amount cites a piece that does not reopen.
  ASSERT_EQ(t->citations_non_verifiees.size(), 1U);
  EXPECT_EQ(t->citations_non_verifiees[0], std::make_pair(std::string("9 999 €"), t->zones[2].motif));
  EXPECT_TRUE(t->non_retrouvees.empty());
  // Two values cite this quote, yet it is read once. The next line asks the same of the piece that
  // fails to open: a failure is not tried again.
  EXPECT_EQ(pieces->lectures("/dossier/devis.pdf"), 1);
  EXPECT_EQ(pieces->lectures("/dossier/absent.pdf"), 1);
  verifier_les_zones(*t);
}

TEST_F(TraceSurPdf, une_espace_fine_insecable_entre_les_milliers_se_retrouve_dans_les_deux_sens) {
  // One amount is drawn with a narrow no-break space and the other with an ordinary one. Neither
  // paragraph cites a source, so both come out orange.
  const domain::Composition c{"Note", {domain::Paragraphe{.texte = "Reste dû : 3\u202F200 €."},
                                       domain::Paragraphe{.texte = "Acompte versé : 1 800 €."}}};
  const auto t = produire_ici(c);
  ASSERT_TRUE(t.ok()) << t.erreur().message;
  ASSERT_EQ(t->zones.size(), 2U) << vers_json(*t);
  EXPECT_EQ(t->zones[0].encadre, "orange");
  EXPECT_EQ(t->zones[0].motif, "aucune source citée");
  EXPECT_TRUE(t->citations_non_verifiees.empty());  // nothing cited, nothing unverified
  verifier_les_zones(*t);
  // Asks for the same amounts with the kinds of space exchanged; the boxes must equal those of the
  // trace exactly, not nearly.
  const auto boites = mesurer(pdf, {"3 200 €", "1\u202F800\u00A0€"});
  ASSERT_TRUE(boites.ok());
  EXPECT_EQ(boites->at(0), (Boite{t->zones[0].page, t->zones[0].l, t->zones[0].t, t->zones[0].w, t->zones[0].h}));
  EXPECT_EQ(boites->at(1), (Boite{t->zones[1].page, t->zones[1].l, t->zones[1].t, t->zones[1].w, t->zones[1].h}));
}

TEST_F(TraceSurPdf, un_texte_decompose_se_retrouve_compose_et_l_inverse) {
  const domain::Composition c{"Planning", {domain::Paragraphe{.texte = "Livraison le 12 fe\u0301vrier 2027."},
                                           domain::Paragraphe{.texte = "Réception le 3 février 2027."}}};
  // Only rendering and measuring matter here, so no judge is involved. The first date is drawn
  // decomposed and asked for composed, the second the other way round.
  ASSERT_TRUE(moteur_du_module()->rendre(c, pdf, tests::style_d_essai(), langues::Langue::FR, {}).ok());
  const auto boites = mesurer(pdf, {"12 février 2027", "3 fe\u0301vrier 2027"});
  ASSERT_TRUE(boites.ok());
  ASSERT_TRUE(boites->at(0));
  ASSERT_TRUE(boites->at(1));
  EXPECT_LT(boites->at(0)->t, boites->at(1)->t);
}

// An address wider than three lines, which the flow cuts between characters.
const std::string ADRESSE_LONGUE =
    "jean.dupont.service.comptabilite.generale.des.travaux.publics.et.batiment.de.la.region.ouest.et.des."
    "departements.voisins.pour.les.marches.publics.de.renovation.energetique.des.batiments.communaux."
    "et.des.logements.sociaux@entreprise-de-maconnerie-generale.fr";

TEST_F(TraceSurPdf, une_valeur_a_cheval_sur_deux_pages_sous_l_en_tete_et_au_pied_ne_perd_rien) {
  // The title's year stands in the running header of every page before the
  // title itself; page 2 starts with its running header and the page 1 foot
  // lies between the two parts of the amount cut across the pages.
  domain::Composition c{"Bilan 2026", {}};
  // The filler pushes the address to the foot of page 1. The number of lines depends on the trial
  // style; if that changes, the assertions on the two pages' texts below fail first and say so.
  for (int i = 0; i < 30; ++i)
    c.blocs.emplace_back(domain::Paragraphe{.texte = "Ligne de remplissage pour le chantier de la rue haute."});
  c.blocs.emplace_back(domain::Paragraphe{.texte = "Écrire à " + ADRESSE_LONGUE});
  c.blocs.emplace_back(domain::Paragraphe{.texte = "Solde : 4 321 €."});
  const auto t = produire_ici(c);
  ASSERT_TRUE(t.ok()) << t.erreur().message;
  ASSERT_EQ(t->pages, 2);
  const auto textes = knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(textes.ok());
  ASSERT_NE(textes->at(0).find("jean.dupont"), std::string::npos) << textes->at(0);
  ASSERT_NE(textes->at(1).find("generale.fr"), std::string::npos) << textes->at(1);
  // The e-mail address, cut between characters at a line's end, is not found
  // again; the values after it still are.
  EXPECT_EQ(t->non_retrouvees,
            std::vector<std::string>{ADRESSE_LONGUE})
      << vers_json(*t);
  // Judging does not depend on finding the value on the page: three values are judged but only two
  // get a zone.
  EXPECT_EQ(jugees, (std::vector<std::string>{"2026", ADRESSE_LONGUE, "4 321 €"}));  // the lost one too
  ASSERT_EQ(t->zones.size(), 2U) << vers_json(*t);
  EXPECT_EQ(t->zones[0].valeur, "2026");
  EXPECT_EQ(t->zones[0].page, 1);
  EXPECT_EQ(t->zones[1].valeur, "4 321 €");
  verifier_les_zones(*t);
  EXPECT_EQ(bleues(*t), 0);
}

TEST_F(TraceSurPdf, un_rendu_refuse_ou_un_pdf_illisible_echoue_sans_juger) {
  const domain::Composition note{"Note", {domain::Paragraphe{.texte = "12 €"}}};
  // A directory takes the very path the PDF should be written to, so the rendering cannot succeed.
  fs::create_directories(dossier / "dossier.pdf");
  pdf = dossier / "dossier.pdf";
  EXPECT_FALSE(produire_ici(note).ok());
  // Starts like a PDF but has no content to open. It goes straight to tracer, past the rendering
  // step, which would have written a sound file.
  tests::ecrire_fichier(dossier / "abime.pdf", "%PDF-1.7\nrien\n");
  const auto abime = tracer(note, dossier / "abime.pdf", 1, juge());
  ASSERT_FALSE(abime.ok());
  EXPECT_FALSE(abime.erreur().message.empty());
  // Covers both failures above: no value may reach the judge when there is no readable PDF.
  EXPECT_TRUE(jugees.empty());
  EXPECT_FALSE(mesurer(dossier / "absent.pdf", {"12"}).ok());
}

}  // namespace
}  // namespace orvalin::documents::application
