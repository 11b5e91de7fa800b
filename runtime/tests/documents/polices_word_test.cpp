// The Word twin carries the shipped faces its text is set in, so that a
// machine without them lays it out alike, and keeps a table's source line
// and note with the table's last row.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/docx/noeuds.hpp"
#include "documents/adapters/docx/paquet_word.hpp"
#include "documents/adapters/docx/polices_word.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/documents_d_essai.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "documents/polices_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
namespace w = orvalin::documents::adapters::docx;
namespace e = orvalin::documents::essais;
using orvalin::tests::DossierTemporaire;
using w::FaceWord;

constexpr const char* SOFFICE = "/usr/bin/soffice";
constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu";

std::map<std::string, std::string> paquet_de(const d::Composition& c, const d::StyleDocument& s) {
  auto paquet = w::paquet_docx(c, s);
  EXPECT_TRUE(paquet) << (paquet ? "" : paquet.erreur().message);
  if (!paquet) return {};
  const auto defauts = e::defauts_du_paquet(paquet->octets);
  EXPECT_TRUE(defauts.empty()) << testing::PrintToString(defauts);
  return e::entrees_du_zip(paquet->octets).value_or(std::map<std::string, std::string>{});
}

d::StyleDocument style_livre() {
  auto s = orvalin::tests::style_word("Source Sans 3");
  s.police_titres = "Hanken Grotesk";
  return s;
}

// Undoes Word's obfuscation as the standard writes it: the key's 32 hex
// digits read as 16 bytes from the last pair to the first, XORed over the
// first 32 bytes of the file.
std::string en_clair(std::string octets, const std::string& cle) {
  std::string hex;
  for (char c : cle)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  if (hex.size() != 32) return {};
  unsigned char k[16];
  for (int i = 0; i < 16; ++i) k[i] = static_cast<unsigned char>(std::stoi(hex.substr(30 - 2 * i, 2), nullptr, 16));
  for (std::size_t i = 0; i < 32 && i < octets.size(); ++i) octets[i] = static_cast<char>(octets[i] ^ k[i % 16]);
  return octets;
}

std::string livre(const std::string& dossier, const std::string& fichier) {
  return orvalin::tests::lire_fichier(orvalin::documents::adapters::dossier_des_polices_livrees() / dossier / fichier);
}

// Font name and embedding element ("embedBold") to the face's bytes in clear.
std::map<std::pair<std::string, std::string>, std::string> faces_portees(
    const std::map<std::string, std::string>& parties) {
  std::map<std::pair<std::string, std::string>, std::string> faces;
  if (!parties.contains("word/fontTable.xml")) return faces;
  const std::string& table = parties.at("word/fontTable.xml");
  const std::string& rels = parties.at("word/_rels/fontTable.xml.rels");
  for (const auto& nom : e::xpath(table, "//w:font/@w:name")) {
    for (const std::string genre : {"embedRegular", "embedBold", "embedItalic", "embedBoldItalic"}) {
      const std::string chemin = "//w:font[@w:name='" + nom + "']/w:" + genre;
      const auto ids = e::xpath(table, chemin + "/@r:id");
      const auto cles = e::xpath(table, chemin + "/@w:fontKey");
      if (ids.empty()) continue;
      EXPECT_EQ(cles.size(), 1u) << nom << " " << genre;
      const auto cibles = e::xpath(rels, "//rel:Relationship[@Id='" + ids.at(0) + "']/@Target");
      EXPECT_EQ(e::xpath(rels, "//rel:Relationship[@Id='" + ids.at(0) + "']/@Type"),
                std::vector<std::string>{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/font"});
      if (cibles.size() != 1 || cles.size() != 1 || !parties.contains("word/" + cibles[0])) {
        ADD_FAILURE() << nom << " " << genre << " sans partie";
        continue;
      }
      faces[{nom, genre}] = en_clair(parties.at("word/" + cibles[0]), cles[0]);
    }
  }
  return faces;
}

TEST(PolicesDuWord, LeJumeauPorteLesFacesLivreesQueSonTexteEmploie) {
  const auto parties = paquet_de(orvalin::tests::rapport_d_essai(1), style_livre());
  ASSERT_TRUE(parties.contains("word/fontTable.xml"));
  const auto faces = faces_portees(parties);
  // The body's regular, bold (table headers, labels) and italic (the closing
  // mention); the headings' bold. No semi-bold file, no bold italic.
  const std::map<std::pair<std::string, std::string>, std::string> attendues{
      {{"Source Sans 3", "embedRegular"}, livre("sourcesans3", "SourceSans3-Regular.ttf")},
      {{"Source Sans 3", "embedBold"}, livre("sourcesans3", "SourceSans3-Bold.ttf")},
      {{"Source Sans 3", "embedItalic"}, livre("sourcesans3", "SourceSans3-Italic.ttf")},
      {{"Hanken Grotesk", "embedBold"}, livre("hankengrotesk", "HankenGrotesk-Bold.ttf")},
  };
  for (const auto& [cle, octets] : attendues) {
    ASSERT_TRUE(faces.contains(cle)) << cle.first << " " << cle.second;
    const std::string& portee = faces.at(cle);
    EXPECT_EQ(portee.substr(0, 4), std::string("\x00\x01\x00\x00", 4)) << cle.first << " " << cle.second;
    EXPECT_TRUE(portee == octets) << cle.first << " " << cle.second << " : pas le fichier livré";
  }
  for (const auto& [cle, octets] : faces) {
    EXPECT_NE(cle.second, "embedBoldItalic");
    EXPECT_FALSE(octets == livre("sourcesans3", "SourceSans3-SemiBold.ttf"));
    EXPECT_FALSE(octets == livre("hankengrotesk", "HankenGrotesk-SemiBold.ttf"));
  }
  // Obfuscated in the package: no stored part starts as a font.
  for (const auto& [nom, octets] : parties) {
    if (!nom.ends_with(".odttf")) continue;
    EXPECT_NE(octets.substr(0, 4), std::string("\x00\x01\x00\x00", 4)) << nom;
  }
  EXPECT_EQ(e::xpath(parties.at("[Content_Types].xml"), "//ct:Default[@Extension='odttf']/@ContentType"),
            std::vector<std::string>{"application/vnd.openxmlformats-officedocument.obfuscatedFont"});
  EXPECT_EQ(e::xpath(parties.at("word/settings.xml"), "//w:embedTrueTypeFonts").size(), 1u);
  EXPECT_EQ(e::xpath(parties.at("word/_rels/document.xml.rels"),
                     "//rel:Relationship[@Target='fontTable.xml']/@Type"),
            std::vector<std::string>{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable"});
}

TEST(PolicesDuWord, UnePoliceDuSystemeEstNommeeSansEtrePortee) {
  const auto parties = paquet_de(orvalin::tests::rapport_d_essai(1), orvalin::tests::style_word("Calibri"));
  ASSERT_FALSE(parties.empty());
  EXPECT_FALSE(parties.contains("word/fontTable.xml"));
  EXPECT_TRUE(e::xpath(parties.at("word/settings.xml"), "//w:embedTrueTypeFonts").empty());
  for (const auto& [nom, octets] : parties) EXPECT_FALSE(nom.ends_with(".odttf")) << nom;
}

// A charter font file is carried like a shipped face, unless its licence
// forbids embedding it: it is then only named.
TEST(PolicesDuWord, UnFichierDePoliceDeLaChartePorteSiSaLicenceLePermet) {
  DossierTemporaire dossier;
  orvalin::tests::copier(orvalin::tests::livree("lora", "Lora-Regular.ttf"),
                         dossier / "permise" / "Marque-Regular.ttf");
  orvalin::tests::copier(orvalin::tests::POLICES_D_ESSAI / "restreinte.ttf",
                         dossier / "interdite" / "Restreinte-Regular.ttf");
  {
    auto s = orvalin::tests::style_word((dossier / "permise" / "Marque-Regular.ttf").string());
    s.police_titres = "Hanken Grotesk";
    const auto faces = faces_portees(paquet_de(orvalin::tests::rapport_d_essai(1), s));
    ASSERT_TRUE(faces.contains({"Lora", "embedRegular"}));
    EXPECT_TRUE(faces.at({"Lora", "embedRegular"}) == livre("lora", "Lora-Regular.ttf"));
    EXPECT_TRUE(faces.contains({"Hanken Grotesk", "embedBold"}));
  }
  {
    auto s = orvalin::tests::style_word((dossier / "interdite" / "Restreinte-Regular.ttf").string());
    s.police_titres = "Hanken Grotesk";
    const auto parties = paquet_de(orvalin::tests::rapport_d_essai(1), s);
    ASSERT_TRUE(parties.contains("word/styles.xml"));
    // Named by its file, as the word processor will show it.
    EXPECT_FALSE(e::xpath(parties.at("word/styles.xml"), "//w:rFonts[@w:ascii='Restreinte']").empty());
    const auto faces = faces_portees(parties);
    for (const auto& [cle, octets] : faces) {
      EXPECT_EQ(cle.first, "Hanken Grotesk") << cle.second;
      EXPECT_FALSE(octets == orvalin::tests::lire_fichier(orvalin::tests::POLICES_D_ESSAI / "restreinte.ttf"));
    }
    EXPECT_TRUE(faces.contains({"Hanken Grotesk", "embedBold"}));
  }
}

// The faces read from the runs: run over character style over paragraph
// style over defaults; runs without text do not count.
TEST(PolicesDuWord, LesFacesEmployeesSuiventLesStylesEtLesRuns) {
  struct Cas {
    const char* style;  // paragraph style, "" for none
    const char* police;
    const char* proprietes;  // run properties after the fonts
    const char* texte;
    bool en_tete = false;
  };
  const std::vector<Cas> cas{
      {"", "Lato", "", "normal"},
      {"Heading1", "Roboto", "", "titre gras par son style"},
      {"Heading1", "Inter", "<w:b w:val=\"0\"/>", "titre remis en maigre"},
      {"", "Lora", "<w:i/>", "italique"},
      {"", "Nunito", "<w:b/><w:i/>", "gras italique"},
      {"", "Oswald", "<w:b/>", ""},
      {"", "Poppins", "<w:i w:val=\"false\"/>", "pied de page", true},
  };
  w::PaquetWord paquet;
  w::Noeud pied = paquet.pied(paquet.section());
  for (const auto& c : cas) {
    std::string xml = "<w:p xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    if (*c.style) xml += std::string("<w:pPr><w:pStyle w:val=\"") + c.style + "\"/></w:pPr>";
    xml += std::string("<w:r><w:rPr><w:rFonts w:ascii=\"") + c.police + "\" w:hAnsi=\"" + c.police + "\"/>" +
           c.proprietes + "</w:rPr><w:t>" + c.texte + "</w:t></w:r></w:p>";
    auto doc = e::lire_xml(xml);
    ASSERT_TRUE(doc);
    w::Noeud conteneur = c.en_tete ? pied : paquet.corps();
    w::Noeud p = paquet.ajouter(conteneur, "w:p");
    w::Noeud copie = xmlDocCopyNode(xmlDocGetRootElement(doc.get()), p->doc, 1);
    xmlReplaceNode(p, copie);
    xmlFreeNode(p);
    xmlReconciliateNs(copie->doc, copie);
  }
  const std::map<std::string, std::set<FaceWord>> attendues{
      {"Lato", {FaceWord::normale}},          {"Roboto", {FaceWord::grasse}},
      {"Inter", {FaceWord::normale}},         {"Lora", {FaceWord::italique}},
      {"Nunito", {FaceWord::grasse_italique}}, {"Poppins", {FaceWord::normale}},
  };
  EXPECT_EQ(w::faces_employees(paquet), attendues);
}

TEST(PolicesDuWord, ObscurcirDeuxFoisRendLeFichier) {
  const std::string face = livre("lato", "Lato-Regular.ttf");
  const std::string cle = "{6C3C5C8F-2D1B-4F3A-9E7D-0123456789AB}";
  const std::string obscurcie = w::face_obscurcie(face, cle);
  EXPECT_EQ(obscurcie.substr(32), face.substr(32));
  EXPECT_TRUE(en_clair(obscurcie, cle) == face);
  EXPECT_TRUE(w::face_obscurcie(obscurcie, cle) == face);
}

// A table's source line and note stay with its last row; a table with nothing
// under it is not held to what follows.
TEST(PolicesDuWord, LaSourceDUnTableauResteAvecSaDerniereRangee) {
  for (const int lignes : {6, 12}) {
    SCOPED_TRACE(lignes);
    d::Composition c{"Tableaux", {}};
    c.blocs.push_back(orvalin::tests::detail_documents::tableau_de(lignes, "Avec source"));
    auto nu = orvalin::tests::detail_documents::tableau_de(lignes, "");
    nu.source.clear();
    nu.note.clear();
    c.blocs.push_back(nu);
    c.blocs.push_back(d::Paragraphe{"Après."});
    const auto parties = paquet_de(c, style_livre());
    ASSERT_TRUE(parties.contains("word/document.xml"));
    const std::string& doc = parties.at("word/document.xml");
    const std::string avec = "(//w:body/w:tbl[.//w:t='Lot 1'])[1]";
    const std::string sans = "(//w:body/w:tbl[.//w:t='Lot 1'])[2]";
    const std::string derniere = avec + "/w:tr[last()]";
    EXPECT_EQ(e::xpath(doc, derniere + "//w:p").size(), 3u);
    EXPECT_EQ(e::xpath(doc, derniere + "//w:p/w:pPr/w:keepNext[not(@w:val)]").size(), 3u);
    // The blank closing the table, then the source and the note.
    const std::string apres = avec + "/following-sibling::w:p";
    EXPECT_EQ(e::xpath(doc, apres + "[1]/w:pPr/w:keepNext").size(), 1u);
    EXPECT_TRUE(e::xpath(doc, apres + "[1]//w:t").empty());
    const auto source = e::xpath(doc, apres + "[2]");
    ASSERT_EQ(source.size(), 1u);
    EXPECT_TRUE(source[0].starts_with("Source") && source[0].find("Bordereau des prix") != std::string::npos)
        << source[0];
    EXPECT_EQ(e::xpath(doc, apres + "[2]/w:pPr/w:keepNext").size(), 1u);
    EXPECT_EQ(e::xpath(doc, apres + "[2]/w:pPr/w:keepLines").size(), 1u);
    EXPECT_EQ(e::xpath(doc, apres + "[3]"), std::vector<std::string>{"Montants hors taxes."});
    EXPECT_EQ(e::xpath(doc, apres + "[3]/w:pPr/w:keepLines").size(), 1u);
    // The bare table: a short one is held together (all rows but the last),
    // a long one only by its header; neither is held to what follows it.
    EXPECT_TRUE(e::xpath(doc, sans + "/w:tr[last()]//w:keepNext").empty());
    EXPECT_TRUE(e::xpath(doc, sans + "/following-sibling::w:p[1]/w:pPr/w:keepNext").empty());
    EXPECT_EQ(e::xpath(doc, sans + "/w:tr[1]//w:keepNext").size(), 3u);
    EXPECT_EQ(e::xpath(doc, sans + "/w:tr[2]//w:keepNext").size(), lignes <= 8 ? 3u : 0u);
  }
}

// A fontconfig configuration naming only the given folders, with its cache in `cache`.
void configuration(const fs::path& fichier, const std::vector<fs::path>& dossiers, const fs::path& cache) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const auto& dossier : dossiers) xml += "  <dir>" + dossier.string() + "</dir>\n";
  xml += "  <cachedir>" + cache.string() + "</cachedir>\n</fontconfig>\n";
  orvalin::tests::ecrire_fichier(fichier, xml);
}

struct Conversion {
  std::map<std::string, std::vector<std::string>> pages;  // document → text of each page
  std::map<std::string, std::string> octets;              // document → the PDF
};

// LibreOffice converts the packages with only the fonts of `dossiers`, in a
// fresh profile and home of its own.
Conversion convertir(const DossierTemporaire& dossier, const std::string& nom, const std::vector<fs::path>& docx,
                     const std::vector<fs::path>& dossiers) {
  Conversion resultat;
  const fs::path ici = dossier / nom;
  fs::create_directories(ici / "cache");
  configuration(ici / "fonts.conf", dossiers, ici / "cache");
  std::vector<std::string> arguments{"--headless", "-env:UserInstallation=file://" + (ici / "profil").string(),
                                     "--convert-to", "pdf", "--outdir", (ici / "pdf").string()};
  for (const auto& f : docx) arguments.push_back(f.string());
  const auto sortie = orvalin::tests::executer(
      SOFFICE, arguments,
      std::map<std::string, std::string>{
          {"HOME", ici.string()}, {"PATH", "/usr/bin:/bin"}, {"FONTCONFIG_FILE", (ici / "fonts.conf").string()}});
  EXPECT_EQ(sortie.statut, 0) << sortie.sortie << sortie.erreur;
  for (const auto& f : docx) {
    const fs::path pdf = ici / "pdf" / (f.stem().string() + ".pdf");
    if (!fs::exists(pdf)) {
      ADD_FAILURE() << pdf << " absent : " << sortie.sortie << sortie.erreur;
      continue;
    }
    auto pages = orvalin::knowledge::textes_des_pages(pdf);
    if (!pages) {
      ADD_FAILURE() << pages.erreur().message;
      continue;
    }
    resultat.pages[f.stem().string()] = *pages;
    resultat.octets[f.stem().string()] = orvalin::tests::lire_fichier(pdf);
  }
  return resultat;
}

TEST(PolicesDuWord, SansLesPolicesLivreesLibreOfficeMetEnPageCommeAvec) {
  if (!fs::exists(SOFFICE) || !fs::exists(DEJAVU)) GTEST_SKIP() << "LibreOffice ou DejaVu absent";
  DossierTemporaire dossier;
  std::vector<fs::path> docx;
  {
    auto s = style_livre();
    s.sommaire = true;
    s.page_de_garde = true;
    s.sous_titre = "Mémoire technique";
    s.emetteur = "Bâti Rhône SARL";
    docx.push_back(dossier / "memoire.docx");
    ASSERT_TRUE(w::exporter_docx(orvalin::tests::rapport_d_essai(3), docx.back(), s));
  }
  {
    auto s = orvalin::tests::style_word("Merriweather");
    docx.push_back(dossier / "rapport.docx");
    ASSERT_TRUE(w::exporter_docx(orvalin::tests::rapport_d_essai(2), docx.back(), s));
  }
  // DejaVu stands for the machine's own fonts: the word processor needs one.
  const auto avec =
      convertir(dossier, "avec", docx, {DEJAVU, orvalin::documents::adapters::dossier_des_polices_livrees()});
  const auto sans = convertir(dossier, "sans", docx, {DEJAVU});
  for (const auto& f : docx) {
    const std::string nom = f.stem().string();
    SCOPED_TRACE(nom);
    ASSERT_TRUE(avec.pages.contains(nom) && sans.pages.contains(nom));
    EXPECT_EQ(sans.pages.at(nom).size(), avec.pages.at(nom).size());
    // Page by page the same text: no line broken elsewhere pushes anything on.
    EXPECT_EQ(sans.pages.at(nom), avec.pages.at(nom));
  }
  // Without the faces installed, the PDF is still set in the carried ones.
  EXPECT_NE(sans.octets.at("memoire").find("SourceSans3"), std::string::npos);
  EXPECT_NE(sans.octets.at("memoire").find("HankenGrotesk"), std::string::npos);
  EXPECT_NE(sans.octets.at("rapport").find("Merriweather"), std::string::npos);
}

TEST(PolicesDuWord, LibreOfficeNeLaissePasLaSourceSeuleEnHautDePage) {
  if (!fs::exists(SOFFICE) || !fs::exists(DEJAVU)) GTEST_SKIP() << "LibreOffice ou DejaVu absent";
  DossierTemporaire dossier;
  // A long table pushed down by ever taller spaces, by steps shorter than
  // the source line: in one of the documents the table's last row ends its
  // first page, the source line alone having no room left under it.
  std::vector<fs::path> docx;
  for (int avant = 0; avant <= 40; avant += 2) {
    d::Composition c{"Tableau en bas de page", {}};
    for (int i = 0; i < 14; ++i) c.blocs.push_back(d::Paragraphe{"Ligne " + std::to_string(i) + "."});
    c.blocs.push_back(d::Blanc{0.1 * avant});
    auto tableau = orvalin::tests::detail_documents::tableau_de(12, "");
    tableau.note.clear();
    tableau.lignes.back() = {"Dernier", "Dernière rangée", "9,00 €"};
    c.blocs.push_back(tableau);
    c.blocs.push_back(d::Paragraphe{"Suite."});
    docx.push_back(dossier / ("avant_" + std::to_string(avant) + ".docx"));
    ASSERT_TRUE(w::exporter_docx(c, docx.back(), style_livre()));
  }
  const auto converti = convertir(dossier, "lo", docx, {DEJAVU});
  int source_en_page_2 = 0;
  for (const auto& [nom, pages] : converti.pages) {
    SCOPED_TRACE(nom);
    int page_de_la_rangee = -1;
    int page_de_la_source = -1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].find("Dernière rangée") != std::string::npos) page_de_la_rangee = static_cast<int>(i);
      if (pages[i].find("Bordereau des prix") != std::string::npos) page_de_la_source = static_cast<int>(i);
    }
    ASSERT_GE(page_de_la_source, 0);
    EXPECT_EQ(page_de_la_source, page_de_la_rangee);
    if (page_de_la_source > 0) ++source_en_page_2;
  }
  // The series did cross the foot of a page.
  EXPECT_GT(source_en_page_2, 0);
}

}  // namespace
