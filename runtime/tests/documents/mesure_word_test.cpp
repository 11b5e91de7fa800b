// The Word layout measure over packages built here with libzip: what a
// theme, the styles and the body give, the callout and cover shapes, and the
// refusals of hostile or broken packages.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zip.h>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "documents/documents_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/zip_d_essai.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
namespace mw = orvalin::documents::mesure_word;
using orvalin::soutien::EntreeZip;
using orvalin::tests::DossierTemporaire;

// The namespace prefixes, declared once on the root element that `document`, `styles` and `theme`
// write, so that the fragments in the tests can use w:, a:, wp:, pic: and wps: bare. An XML parser
// that knows namespaces treats an undeclared prefix as an error.
constexpr const char* ESPACES =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";

// Wraps raw XML that is inserted without escaping. An empty `corps` gives the bare shell, which
// `grand_word` cuts at `</w:body>` to get the start of its oversized part.
std::string document(const std::string& corps) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + ESPACES + "><w:body>" + corps +
         "</w:body></w:document>";
}

// Takes the children of w:styles as raw XML; an empty string gives a valid part that defines no
// style.
std::string styles(const std::string& interieur) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles ") + ESPACES + ">" + interieur +
         "</w:styles>";
}

// `nom` names the colour scheme, while the theme's own name stays "t": the tests on Office themes
// vary the scheme name alone. The fonts are fixed, Georgia as major and Verdana as minor, so a
// test can tell from the measured font which of the two was followed.
std::string theme(const std::string& nom, const std::string& accent1 = "4472C4", const std::string& accent2 = "ED7D31") {
  return std::string("<?xml version=\"1.0\"?><a:theme ") + ESPACES + " name=\"t\"><a:themeElements><a:clrScheme name=\"" +
         nom +
         "\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
         "<a:accent1><a:srgbClr val=\"" +
         accent1 + "\"/></a:accent1><a:accent2><a:srgbClr val=\"" + accent2 +
         "\"/></a:accent2></a:clrScheme><a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Georgia\"/>"
         "</a:majorFont><a:minorFont><a:latin typeface=\"Verdana\"/></a:minorFont></a:fontScheme></a:themeElements>"
         "</a:theme>";
}

// `id` is what w:pStyle and w:basedOn refer to, `nom` is the name Word gives the style, such as
// "heading 1". The two differ in the tests, where "Titre1" is the id of "heading 1".
std::string style(const std::string& id, const std::string& nom, const std::string& dedans) {
  return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + nom + "\"/>" + dedans +
         "</w:style>";
}

// One paragraph of one run. An empty `ppr` or `rpr` leaves its element out altogether, so the
// paragraph then takes its formatting from the styles. `texte` is not escaped: a `<` or `&` in it
// would break the part.
std::string paragraphe(const std::string& texte, const std::string& ppr = "", const std::string& rpr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r>" +
         (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + texte + "</w:t></w:r></w:p>";
}

// An A4 page in twips, 1440 to the inch: the left margin is 1134 / 1440 × 2.54 = 2.0 cm and the
// right one 1701 twips, 3.0 cm. They differ so that a swap of the two sides shows.
constexpr const char* SECTION =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" w:left=\"1134\" w:right=\"1701\" "
    "w:bottom=\"1417\"/></w:sectPr>";

// What varies from one test package to the next. An optional part that is reset is left out of the
// zip, which is how the missing styles case is built.
struct Paquet {
  std::string corps;
  // w:sz counts half-points, so 22 makes a body of 11 pt unless a test says otherwise.
  std::optional<std::string> styles_xml = styles(style("Normal", "Normal", "<w:rPr><w:sz w:val=\"22\"/></w:rPr>"));
  std::optional<std::string> theme_xml{};
};

fs::path ecrire(const DossierTemporaire& dossier, const std::string& nom, const Paquet& p) {
  std::vector<EntreeZip> entrees{{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document(p.corps)}};
  if (p.styles_xml) entrees.push_back({"word/styles.xml", *p.styles_xml});
  if (p.theme_xml) entrees.push_back({"word/theme/theme1.xml", *p.theme_xml});
  const auto chemin = dossier / nom;
  orvalin::soutien::zipper(chemin, entrees);
  return chemin;
}

// For files that must be readable: a refusal fails the test with its message, then an empty
// measure lets the remaining checks run. Refusals are tested by calling `mesurer_le_word`
// directly.
mw::Mesures mesurer(const fs::path& chemin) {
  auto r = mw::mesurer_le_word(chemin);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur().message);
  return r.ok() ? std::move(r).valeur() : mw::Mesures{};
}

// The weight of the first entry with that colour, or -1 when it is absent, which no real share can
// equal.
double poids(const std::vector<mw::Part>& parts, const std::string& couleur) {
  for (const auto& [c, p] : parts)
    if (c == couleur) return p;
  return -1;
}

// A part whose bytes are made while libzip compresses it: the prefix, `n`
// bytes of filler, the suffix; a letter every `pas` bytes keeps the ratio low.
struct PartieParesseuse {
  // The prefix fills the first bytes of the part and the suffix its last ones, with filler between
  // them. `taille` is the total uncompressed size and must be at least the length of both
  // together, or the subtractions in `fournir` wrap around.
  std::string debut, fin;
  std::uint64_t taille = 0;
  std::uint64_t pas = 0;  // 0: spaces only
  // The offset in the part of the next byte to hand out; it goes back to zero at each open.
  std::uint64_t position = 0;
  zip_error_t erreur{};
};

// The libzip source callback: libzip calls it with one command at a time and `u` is the part given
// to `zip_source_function`. Bytes are computed from their offset alone, so a part of hundreds of
// megabytes never sits in memory.
zip_int64_t fournir(void* u, void* donnees, zip_uint64_t longueur, zip_source_cmd_t commande) {
  auto* p = static_cast<PartieParesseuse*>(u);
  switch (commande) {
    case ZIP_SOURCE_OPEN:
      p->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The last read is cut to what remains, and a read after it gives 0, which tells libzip the
      // part has ended.
      const std::uint64_t n = std::min<std::uint64_t>(longueur, p->taille - p->position);
      auto* sortie = static_cast<char*>(donnees);
      // The whole buffer starts as spaces, so the loop below has to write just the prefix, the
      // suffix and the letters.
      std::memset(sortie, ' ', n);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t k = p->position + i;
        if (k < p->debut.size()) sortie[i] = p->debut[k];
        else if (k >= p->taille - p->fin.size()) sortie[i] = p->fin[k - (p->taille - p->fin.size())];
        else if (p->pas && k % p->pas == 0) sortie[i] = static_cast<char>('a' + (k * 2654435761ULL >> 7) % 26);
        else if (!p->pas && k > p->debut.size() + 4096) {
          // Spaces in bulk: jump to the suffix or the end of this read.
          const std::uint64_t jusqu_a = std::min<std::uint64_t>(p->position + n, p->taille - p->fin.size());
          // Stops one short because the loop's `++i` follows. With a part of 10,000 bytes, a
          // suffix of 22 and a read at 8192, `jusqu_a` is 9978 and `i` becomes 1785; the next turn
          // is at offset 9978, the first byte of the suffix. The suffix branch was tested before
          // this one, so `jusqu_a` is past the current offset and `i` can't go backwards.
          i = jusqu_a - p->position - 1;
        }
      }
      p->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* etat = static_cast<zip_stat_t*>(donnees);
      zip_stat_init(etat);
      // The size is the one field filled in, and `valid` says so; libzip ignores the fields whose
      // flag is not set.
      etat->size = p->taille;
      etat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&p->erreur, donnees, longueur);
    // Nothing to release: the part is a local variable of `grand_word`, not a heap block owned by
    // the source.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. Seeking is not in it, so libzip reads the part from start to end as
      // a stream.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Writes a package whose document.xml is `taille` bytes once unpacked, prefix and suffix included.
// `pas` sets how well it compresses: 0 leaves nothing but spaces in the filler, 1024 puts a letter
// in each KiB.
fs::path grand_word(const DossierTemporaire& dossier, const std::string& nom, std::uint64_t taille, std::uint64_t pas) {
  const auto chemin = dossier / nom;
  PartieParesseuse partie{document("").substr(0, document("").find("</w:body>")), "</w:body></w:document>", taille,
                          pas};
  zip_error_init(&partie.erreur);
  int e = 0;
  zip_t* z = zip_open(chemin.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
  if (!z) throw std::runtime_error("zip_open");
  const auto ajouter = [&](const char* n, const std::string& c) {
    // libzip reads its sources at `zip_close`, when the string passed in is gone, so it gets its
    // own copy. The last argument of `zip_source_buffer` hands it that copy to release with
    // `free`, hence `malloc` and not `new`.
    void* copie = std::malloc(c.size());
    std::memcpy(copie, c.data(), c.size());
    zip_file_add(z, n, zip_source_buffer(z, copie, c.size(), 1), 0);
  };
  ajouter("word/styles.xml", styles(""));
  // The source keeps a pointer to `partie`, which must stay alive and in place until `zip_close`
  // has returned.
  const auto index = zip_file_add(z, "word/document.xml", zip_source_function(z, fournir, &partie), 0);
  // Level 1 is the fastest deflate, which counts when 900 MiB go through it.
  zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  // The compression happens here: this call is what drives `fournir` through the whole part.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  zip_error_fini(&partie.erreur);
  return chemin;
}

TEST(MesureWord, UnPaquetCompletDonneSesPolicesCouleursMargesEtEncadres) {
  DossierTemporaire dossier;
  Paquet p;
  p.theme_xml = theme("Orvalin");
  // The body font is reachable only through the defaults and the theme, since Normal sets none.
  // The defaults say 10 pt and Normal 11, so the measured size shows which one wins.
  p.styles_xml = styles(
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"20\"/></w:rPr>"
      "</w:rPrDefault></w:docDefaults>" +
      style("Normal", "Normal", "<w:pPr><w:jc w:val=\"both\"/></w:pPr><w:rPr><w:sz w:val=\"22\"/></w:rPr>") +
      style("Titre1", "heading 1",
            "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:rFonts "
            "w:asciiTheme=\"majorHAnsi\"/><w:color w:val=\"000000\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>"
            "<w:u w:val=\"single\"/></w:rPr>") +
      style("Titre2", "heading 2", "<w:basedOn w:val=\"Normal\"/><w:rPr><w:color w:val=\"595959\"/></w:rPr>"));
  // Sizes are in EMU, 635 to the twip: 7560310 / 635 = 11906, the full page width, and 3208020 /
  // 635 = 5052, that is 0.3 of the height of 16838. The page break that follows ends the cover.
  const std::string couverture =
      "<w:p><w:r><w:drawing><wp:anchor><wp:positionH><wp:posOffset>0</wp:posOffset></wp:positionH>"
      "<wp:positionV><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent cx=\"7560310\" cy=\"3208020\"/>"
      "<a:graphic><a:graphicData><wps:wsp><wps:spPr><a:solidFill><a:srgbClr val=\"1f3864\"/></a:solidFill>"
      "</wps:spPr></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>"
      "<w:r><w:br w:type=\"page\"/></w:r></w:p>";
  const std::string barre =
      paragraphe("Attention au chantier.", "<w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:color=\"C00000\"/></w:pBdr>");
  // A width of type pct counts fiftieths of a percent: 2500 is half of the text width.
  const std::string cellule_unique =
      "<w:tbl><w:tblPr><w:tblW w:w=\"2500\" w:type=\"pct\"/></w:tblPr><w:tr><w:tc><w:tcPr><w:shd w:val=\"clear\" "
      "w:fill=\"DEEAF6\"/></w:tcPr>" +
      paragraphe("Une note.") + "</w:tc></w:tr></w:tbl>";
  const std::string tableau =
      "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPr><w:tr><w:tc><w:tcPr><w:shd "
      "w:fill=\"2F5496\"/></w:tcPr>" +
      paragraphe("A") + "</w:tc><w:tc>" + paragraphe("B") + "</w:tc></w:tr><w:tr><w:tc>" + paragraphe("1") +
      "</w:tc><w:tc>" + paragraphe("2") + "</w:tc></w:tr></w:tbl>";
  // 3780155 EMU is half the page width. The fill names a theme colour, so it has to be looked up
  // in the scheme as accent2.
  const std::string zone =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"3780155\" cy=\"841375\"/><a:graphic><a:graphicData><wps:wsp>"
      "<wps:spPr><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill></wps:spPr><wps:txbx><w:txbxContent>" +
      paragraphe("Dans la boîte") + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:inline>"
      "</w:drawing></w:r></w:p>";
  // The cover and its page break come first, so the rest counts as content. The inner section
  // carries the two columns, and the final one the page size and the margins checked below.
  p.corps = couverture + paragraphe("Titre", "<w:pStyle w:val=\"Titre1\"/>") + paragraphe(std::string(200, 'x')) +
            barre + cellule_unique + tableau + zone + "<w:p><w:pPr><w:sectPr><w:cols w:num=\"2\"/></w:sectPr></w:pPr></w:p>" +
            SECTION;
  const auto m = mesurer(ecrire(dossier, "complet.docx", p));

  EXPECT_EQ(m.format, "docx");
  EXPECT_EQ(m.police_corps, "Verdana");   // the theme's minor font through the defaults
  EXPECT_EQ(m.police_titres, "Georgia");  // the major font
  EXPECT_EQ(m.taille_corps, 11.0);
  // accent1 4472C4 at 191/255: 0x44*0.749=51, 0x72*0.749=85, 0xC4*0.749=147.
  EXPECT_EQ(m.couleur_titres, "#335593");
  ASSERT_FALSE(m.couleurs.empty());
  EXPECT_EQ(m.couleurs.front(), (mw::Part{"#335593", 1.0}));
  EXPECT_DOUBLE_EQ(poids(m.couleurs, "#2F5496"), 0.5);
  EXPECT_EQ(poids(m.teintes, "#DEEAF6"), 1.0);
  // No direct colour, Normal has none: black and heading 2's grey.
  EXPECT_EQ(m.couleurs_du_texte, (std::vector<mw::Part>{{"#000000", 1.0}, {"#595959", 1.0}}));
  ASSERT_TRUE(m.marge_gauche && m.marge_droite);
  EXPECT_NEAR(*m.marge_gauche, 2.0, 0.001);
  EXPECT_NEAR(*m.marge_droite, 3.0, 0.001);
  ASSERT_TRUE(m.couverture);
  ASSERT_EQ(m.couverture->aplats.size(), 1U);
  EXPECT_EQ(m.couverture->aplats[0].couleur, "#1F3864");
  EXPECT_NEAR(m.couverture->aplats[0].largeur, 1.0, 0.001);
  EXPECT_NEAR(m.couverture->aplats[0].hauteur, 0.3, 0.001);
  EXPECT_EQ(m.couverture->alignement_du_titre, "gauche");
  EXPECT_EQ(m.tableaux, "plein");
  // Each entry has one source in the package: the two columns of the inner section, Normal's w:jc
  // "both" and the underline of Titre1. The comparison also fixes their order.
  EXPECT_EQ(m.hors_vocabulaire, (std::vector<std::string>{"colonnes-de-texte", "texte-justifie", "soulignement"}));
  // The barred paragraph, the one-cell table and the text box, in document order; neither the 2 ×
  // 2 table nor the cover shape is among them.
  ASSERT_EQ(m.blocs.size(), 3U);
  EXPECT_EQ(m.blocs[0].bord_gauche, "#C00000");
  EXPECT_EQ(m.blocs[0].visible, "#FFFFFF");
  // The width between the margins as a share of the page: 9071 / 11906, about 0.76.
  const double utile = (11906.0 - 1134 - 1701) / 11906.0;
  EXPECT_NEAR(m.blocs[0].largeur, utile, 1e-9);
  EXPECT_NEAR(m.blocs[0].hauteur, mw::hauteur_du_texte("Attention au chantier.", utile, 11, 11906, 16838), 1e-12);
  EXPECT_EQ(m.blocs[1].visible, "#DEEAF6");
  EXPECT_NEAR(m.blocs[1].largeur, utile / 2, 1e-9);  // pct 2500
  EXPECT_EQ(m.blocs[2].visible, "#ED7D31");        // the text box, in the theme's accent2
  EXPECT_NEAR(m.blocs[2].largeur, 0.5, 0.001);
  EXPECT_TRUE(m.trace.front() == "lu : complet.docx (Word)");
  EXPECT_EQ(m.trace.back(), "mesuré : 3 encadrés (tableaux d'une cellule, paragraphes ombrés, zones de texte)");
}

TEST(MesureWord, LaTailleDuCorpsEstCelleDuPlusDeCaracteresEtUneCouleurRareNeComptePas) {
  DossierTemporaire dossier;
  Paquet p;
  p.theme_xml = theme("Office Theme");
  // 600 characters at 19 half-points against 400 at Normal's 11 pt: the direct size wins with 9.5.
  // The red run is 10 characters in 1000, a share of 0.01.
  p.corps = paragraphe(std::string(600, 'a'), "", "<w:sz w:val=\"19\"/>") + paragraphe(std::string(390, 'b')) +
            paragraphe(std::string(10, 'c'), "", "<w:color w:val=\"ff0000\"/>") + SECTION;
  const auto m = mesurer(ecrire(dossier, "Rapport.DOCX", p));
  EXPECT_EQ(m.taille_corps, 9.5);
  EXPECT_EQ(poids(m.couleurs, "#FF0000"), -1);  // share 0.01
  EXPECT_TRUE(m.couleurs.empty());              // a direct colour was seen: no theme accents
  EXPECT_EQ(m.couleur_titres, mw::NOIR);
}

TEST(MesureWord, LesAccentsDuThemeSeulementHorsDesThemesOffice) {
  struct Cas {
    std::string nom;
    bool accents;
  };
  // "office 2013" has a small initial and a suffix, so the recognition can't rest on an exact
  // comparison with "Office".
  for (const auto& cas : std::vector<Cas>{{"Office", false}, {"office 2013", false}, {"Chantier", true}}) {
    DossierTemporaire dossier;
    Paquet p;
    p.theme_xml = theme(cas.nom);
    p.corps = paragraphe("Texte.") + SECTION;
    const auto m = mesurer(ecrire(dossier, "t.docx", p));
    if (cas.accents) {
      EXPECT_EQ(m.couleurs, (std::vector<mw::Part>{{"#4472C4", 0.3}, {"#ED7D31", 0.3}})) << cas.nom;
    } else {
      EXPECT_TRUE(m.couleurs.empty()) << cas.nom;
    }
  }
}

TEST(MesureWord, UneBarreDemandeDouzeHuitiemesDePoint) {
  struct Cas {
    int epaisseur;
    bool bloc;
  };
  // Border widths are in eighths of a point: 12 is 1.5 pt, the thinnest of these that makes a
  // block, and 8 is 1 pt, an ordinary border.
  for (const auto& cas : std::vector<Cas>{{12, true}, {8, false}, {24, true}}) {
    DossierTemporaire dossier;
    Paquet p;
    p.corps = paragraphe("Note.", "<w:pBdr><w:left w:val=\"single\" w:sz=\"" + std::to_string(cas.epaisseur) +
                                      "\" w:color=\"2E75B6\"/></w:pBdr>") +
              SECTION;
    const auto m = mesurer(ecrire(dossier, "b.docx", p));
    EXPECT_EQ(m.blocs.size(), cas.bloc ? 1U : 0U) << cas.epaisseur;
    // `EXPECT_EQ` doesn't stop the test, so the emptiness check keeps `blocs[0]` from reading past
    // the end after a failure.
    if (cas.bloc && !m.blocs.empty()) {
      EXPECT_EQ(m.blocs[0].bord_gauche, "#2E75B6");
    }
  }
}

TEST(MesureWord, LaPremierePageFinitAuPremierSautMemeAvantUneImage) {
  DossierTemporaire dossier;
  Paquet p;
  // An image of exactly one A4 page: 11906 × 16838 twips at 635 EMU each.
  const std::string image =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"7560310\" cy=\"10692130\"/><a:graphic><a:graphicData>"
      "<pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  // The same image in both files, first after the page break and then before it: its position
  // alone decides whether there is a cover.
  p.corps = paragraphe("Page un") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + image + SECTION;
  EXPECT_FALSE(mesurer(ecrire(dossier, "apres.docx", p)).couverture);
  p.corps = image + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + SECTION;
  const auto m = mesurer(ecrire(dossier, "avant.docx", p));
  ASSERT_TRUE(m.couverture);
  EXPECT_EQ(m.couverture->images.size(), 1U);
  EXPECT_EQ(m.hors_vocabulaire, (std::vector<std::string>{"photo-de-couverture"}));
}

TEST(MesureWord, UneBoucleDeBasedOnSArreteApresDixStyles) {
  DossierTemporaire dossier;
  Paquet p;
  // Normal and A are each based on the other, so a walk up the chain without a bound would never
  // end. Neither sets a font or a size, which leaves both to the fallbacks.
  p.styles_xml = styles(style("Normal", "Normal", "<w:basedOn w:val=\"A\"/>") +
                        style("A", "heading 1", "<w:basedOn w:val=\"Normal\"/>"));
  p.theme_xml = theme("Office");
  p.corps = paragraphe("Texte.", "<w:pStyle w:val=\"A\"/>") + SECTION;
  const auto m = mesurer(ecrire(dossier, "boucle.docx", p));
  EXPECT_EQ(m.police_corps, "Verdana");  // nothing along the loop: the theme's minor font
  EXPECT_EQ(m.taille_corps, 10.0);
}

TEST(MesureWord, UnWordQueNousAvonsEcritRendSesMargesEtSesPolices) {
  DossierTemporaire dossier;
  // Two different fonts and two different margins, so that a mix-up of body with titles or of left
  // with right fails. The tolerance of 0.01 cm leaves room for whole twips: 2.5 cm is 1417.3 of
  // them.
  auto style = orvalin::tests::style_word("Calibri");
  style.police_titres = "Cambria";
  style.marge_gauche = 2.5;
  style.marge_droite = 3.0;
  const auto chemin = dossier / "exporte.docx";
  const auto ecrit = orvalin::documents::adapters::moteur_en_processus()->exporter_docx(
      orvalin::tests::rapport_d_essai(2), style, {}, orvalin::langues::Langue::FR, chemin);
  ASSERT_TRUE(ecrit.ok()) << ecrit.erreur().message;
  const auto m = mesurer(chemin);
  EXPECT_EQ(m.police_corps, "Calibri");
  EXPECT_EQ(m.police_titres, "Cambria");
  ASSERT_TRUE(m.marge_gauche && m.marge_droite);
  EXPECT_NEAR(*m.marge_gauche, 2.5, 0.01);
  EXPECT_NEAR(*m.marge_droite, 3.0, 0.01);
}

// Through the layout copy, a Word file we wrote comes back as a style with its
// margins, and a broken one as the copy's one line, its reason written once.
TEST(MesureWord, LaCopieDeMiseEnPageLitUnWordParSaMesure) {
  DossierTemporaire dossier;
  auto style = orvalin::tests::style_word("Calibri");
  style.marge_gauche = 2.5;
  style.marge_droite = 3.0;
  const auto chemin = dossier / "exporte.docx";
  const auto moteur = orvalin::documents::adapters::moteur_en_processus();
  ASSERT_TRUE(moteur->exporter_docx(orvalin::tests::rapport_d_essai(2), style, {}, orvalin::langues::Langue::FR, chemin)
                  .ok());
  // The second slot stays null; both files copied in this test are .docx.
  const orvalin::documents::application::MesuresParFormat mesures{std::make_shared<mw::MesureDuWord>(), nullptr};

  const auto copie = orvalin::documents::application::copier_la_mise_en_page(chemin, mesures, *moteur);
  // A "décidé" line shows that the copy went beyond reading the file and drew a style from the
  // measure.
  EXPECT_TRUE(std::any_of(copie.trace.begin(), copie.trace.end(),
                          [](const std::string& l) { return l.starts_with("décidé"); }))
      << ::testing::PrintToString(copie.trace);
  ASSERT_TRUE(copie.style.marge_gauche && copie.style.marge_droite) << ::testing::PrintToString(copie.trace);
  EXPECT_NEAR(*copie.style.marge_gauche, 2.5, 0.01);
  EXPECT_NEAR(*copie.style.marge_droite, 3.0, 0.01);

  const auto casse = dossier / "casse.docx";
  orvalin::tests::ecrire_fichier(casse, "pas un zip");
  const auto refusee = orvalin::documents::application::copier_la_mise_en_page(casse, mesures, *moteur);
  ASSERT_EQ(refusee.trace.size(), 1u) << ::testing::PrintToString(refusee.trace);
  EXPECT_TRUE(refusee.trace[0].starts_with("lu : casse.docx ; illisible (")) << refusee.trace[0];
  // The search starts at 1 to skip the line's own "lu :". A second one would mean that the
  // measure's message, which already begins that way, had been wrapped whole in the copy's line.
  EXPECT_EQ(refusee.trace[0].find("lu :", 1), std::string::npos) << refusee.trace[0];
}

TEST(MesureWord, LesPaquetsHostilesOuCassesSontRefusesParUneLigne) {
  DossierTemporaire dossier;
  struct Cas {
    std::string nom;
    fs::path chemin;
    std::string attendu;
  };
  Paquet sans_styles;
  sans_styles.styles_xml.reset();
  sans_styles.corps = paragraphe("x");
  Paquet dtd;
  dtd.styles_xml = "<?xml version=\"1.0\"?><!DOCTYPE w:styles [<!ENTITY e \"x\">]><w:styles/>";
  Paquet largeur_texte;
  largeur_texte.corps = "<w:tbl><w:tblPr><w:tblW w:w=\"abc\" w:type=\"dxa\"/></w:tblPr><w:tr><w:tc>" +
                        paragraphe("x") + "</w:tc></w:tr></w:tbl>";
  Paquet mal_forme;
  mal_forme.corps = "<w:p><w:r><w:t>ouvert</w:r></w:p>";
  orvalin::tests::ecrire_fichier(dossier / "faux.docx", "ceci n'est pas un zip");
  orvalin::tests::ecrire_fichier(dossier / "texte.odt", "odt");
  // Opening a FIFO for reading blocks until someone writes to it, so the file type must be checked
  // before the open, or this case would hang instead of failing.
  ASSERT_EQ(mkfifo((dossier / "tube.docx").c_str(), 0600), 0);
  // The two large packages aim at different limits. 900 MiB of spaces compress so well that the
  // ratio is refused; the other is 4096 bytes over 64 MiB, and its letters keep the ratio low
  // enough for the size limit to be the one that answers.
  const std::vector<Cas> cas{
      {"bombe de 900 Mo", grand_word(dossier, "bombe.docx", 900ULL << 20, 0),
       "lu : bombe.docx ; illisible (archive zip suspecte (taux de compression))"},
      {"partie au-delà de 64 Mio", grand_word(dossier, "gros.docx", (64ULL << 20) + 4096, 1024),
       "lu : gros.docx ; illisible (partie trop grande (word/document.xml))"},
      {"sans styles", ecrire(dossier, "sans_styles.docx", sans_styles),
       "lu : sans_styles.docx ; illisible (partie manquante (word/styles.xml))"},
      {"DTD", ecrire(dossier, "dtd.docx", dtd), "lu : dtd.docx ; illisible (XML avec DTD refusé (word/styles.xml))"},
      {"w:w abc", ecrire(dossier, "abc.docx", largeur_texte),
       "lu : abc.docx ; illisible (nombre entier attendu pour w:w (« abc »))"},
      {"XML mal formé", ecrire(dossier, "casse.docx", mal_forme),
       "lu : casse.docx ; illisible (XML invalide (word/document.xml))"},
      {"pas un zip", dossier / "faux.docx", "lu : faux.docx ; illisible (archive zip invalide)"},
      {"absent", dossier / "absent.docx", "lu : absent.docx ; illisible (fichier introuvable)"},
      {"FIFO", dossier / "tube.docx", "lu : tube.docx ; illisible (pas un fichier ordinaire)"},
      {"odt", dossier / "texte.odt", "lu : texte.odt ; format non pris en charge"},
  };
  for (const auto& c : cas) {
    const auto r = mw::mesurer_le_word(c.chemin);
    ASSERT_FALSE(r.ok()) << c.nom;
    // The comparison is on the start of the message, so further detail after the expected reason
    // is accepted.
    EXPECT_TRUE(r.erreur().message.starts_with(c.attendu)) << c.nom << " : " << r.erreur().message;
  }
}

TEST(MesureWord, UnePageDeZeroTwipsPrendLeA4) {
  DossierTemporaire dossier;
  Paquet p;
  // The shading makes the paragraph a block, whose width and height are shares of the page: taken
  // as written, the zero sizes would be divisors. With A4 instead, the width is (11906 − 2880) /
  // 11906, about 0.76.
  p.corps = paragraphe("Note.", "<w:shd w:fill=\"FFF2CC\"/>") +
            "<w:sectPr><w:pgSz w:w=\"0\" w:h=\"0\"/><w:pgMar w:left=\"1440\" w:right=\"1440\"/></w:sectPr>";
  const auto m = mesurer(ecrire(dossier, "zero.docx", p));
  ASSERT_EQ(m.blocs.size(), 1U);
  EXPECT_NEAR(m.blocs[0].largeur, (11906.0 - 2880) / 11906.0, 1e-9);
  EXPECT_TRUE(std::isfinite(m.blocs[0].hauteur));
}

}  // namespace
