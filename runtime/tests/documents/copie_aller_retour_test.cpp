// Round trips of the layout copy: a report drawn in each shipped template, as
// our PDF and our DOCX through the real renderer, copies back to that
// template's colours and variants; files written by LibreOffice copy back
// their margins and fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "documents/adapters/modeles.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "documents/documents_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

namespace fs = std::filesystem;
namespace application = orvalin::documents::application;
namespace copie = orvalin::documents::domain::copie;
using orvalin::documents::domain::StyleDocument;
using orvalin::tests::DossierTemporaire;

bool lue(const copie::Copie& c) {
  return std::any_of(c.trace.begin(), c.trace.end(), [](const std::string& l) { return l.starts_with("décidé"); });
}

std::string trace(const copie::Copie& c) { return ::testing::PrintToString(c.trace); }

// The cover variants the rules tell from a measured cover: a frame drawn
// around the cover ("cadre") is not among them.
const std::set<std::string> GARDES_VUES{"pleine", "haute", "bandeau", "basse", "filet", "colonne", "carte", "epure"};
// The callout variants the PDF measure votes for. A bar stroked across the
// callout's left edge (our renderer's "barre") shows in one pixel of the
// render's 2 to 3 pixel left strip, so the PDF reads it as a plain tinted block.
const std::set<std::string> ENCADRES_VUS_DANS_UN_PDF{"plein", "doux"};

TEST(CopieAllerRetour, chaque_modele_revient_de_son_pdf_et_de_son_docx) {
  DossierTemporaire dossier;
  const auto moteur = orvalin::documents::adapters::moteur_en_processus();
  const auto mesures = orvalin::documents::mesures_de_mise_en_page();
  const auto& modeles = orvalin::documents::adapters::modeles();
  ASSERT_EQ(modeles.size(), 9u);
  for (const auto& [id, theme] : modeles) {
    SCOPED_TRACE(id);
    StyleDocument style;
    style.modele = id;
    style.genre = "report";
    style.page_de_garde = true;
    const auto composition = orvalin::tests::rapport_d_essai(3);
    const fs::path pdf = dossier / (id + ".pdf");
    const fs::path docx = dossier / (id + ".docx");
    const auto rendu = moteur->rendre(composition, pdf, style, orvalin::langues::Langue::FR, {});
    ASSERT_TRUE(rendu.ok()) << rendu.erreur().message;
    const auto exporte = moteur->exporter_docx(composition, style, {}, orvalin::langues::Langue::FR, docx);
    ASSERT_TRUE(exporte.ok()) << exporte.erreur().message;

    for (const fs::path& fichier : {pdf, docx}) {
      SCOPED_TRACE(fichier.extension().string());
      const copie::Copie c = application::copier_la_mise_en_page(fichier, mesures, *moteur);
      ASSERT_TRUE(lue(c)) << trace(c);
      ASSERT_TRUE(c.style.couleur.has_value()) << trace(c);
      EXPECT_LT(copie::ecart(*c.style.couleur, theme.primaire), copie::MEME_COULEUR)
          << *c.style.couleur << " pour " << theme.primaire << "\n"
          << trace(c);
      // The cover and callout variants, where the rules can tell them from the
      // file. The Word measure finds neither in our export (its cover and
      // callouts are drawn as frames and tables it does not read as such).
      if (fichier == docx) continue;
      if (GARDES_VUES.contains(theme.garde)) {
        EXPECT_EQ(c.style.garde.value_or("non mesurée"), theme.garde) << trace(c);
      }
      if (ENCADRES_VUS_DANS_UN_PDF.contains(theme.encadres)) {
        EXPECT_EQ(c.style.encadres.value_or("non mesuré"), theme.encadres) << trace(c);
      }
    }
  }
}

// A flat OpenDocument text: left and right margins of 2 and 3 cm, a body in
// Liberation Serif, headings in Liberation Sans.
std::string document_libreoffice() {
  std::string corps;
  for (int chapitre = 1; chapitre <= 4; ++chapitre) {
    corps += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Chapitre " + std::to_string(chapitre) +
             "</text:h>";
    for (int p = 0; p < 6; ++p) {
      corps += "<text:p text:style-name=\"Corps\">";
      // Words of uneven lengths in no period of a line's length, so that
      // the lines end anywhere up to the right margin.
      const char* mots[] = {"le",       "lot", "menuiseries", "est",   "prévu",   "au",
                            "planning", "du",  "chantier",    "selon", "phasage", "a"};
      for (int mot = 0; mot < 90; ++mot) corps += std::string(mots[(mot * 7 + mot / 12 + p * 5) % 12]) + " ";
      corps += "</text:p>";
    }
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"
   xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"
   xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
 </office:font-face-decls>
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt"/>
  </style:style>
  <style:style style:name="Corps" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:margin-bottom="0.2cm"/>
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"
   style:parent-style-name="Standard" style:default-outline-level="1">
   <style:paragraph-properties fo:margin-top="0.4cm" fo:margin-bottom="0.3cm"/>
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="18pt" fo:color="#1F5C99"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Page">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-left="2cm"
    fo:margin-right="3cm" fo:margin-top="2cm" fo:margin-bottom="2cm"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page"/></office:master-styles>
 <office:body><office:text>)" +
         corps + R"(</office:text></office:body>
</office:document>
)";
}

TEST(CopieAllerRetour, un_docx_et_un_pdf_de_libreoffice_rendent_leurs_marges_et_leurs_polices) {
  const fs::path soffice = "/usr/bin/soffice";
  if (!fs::exists(soffice)) GTEST_SKIP() << "LibreOffice absent";
  DossierTemporaire dossier;
  const fs::path source = dossier / "lettre.fodt";
  orvalin::tests::ecrire_fichier(source, document_libreoffice());
  // A private profile: the user's own LibreOffice is never touched, and two runs never share one.
  const std::string profil = "-env:UserInstallation=file://" + (dossier / "profil").string();
  for (const char* format : {"docx", "pdf"}) {
    const auto sortie = orvalin::tests::executer(
        soffice.string(),
        {profil, "--headless", "--convert-to", format, "--outdir", dossier.chemin().string(), source.string()});
    ASSERT_EQ(sortie.statut, 0) << sortie.sortie << sortie.erreur;
  }
  const auto moteur = orvalin::documents::adapters::moteur_en_processus();
  const auto mesures = orvalin::documents::mesures_de_mise_en_page();
  for (const char* nom : {"lettre.docx", "lettre.pdf"}) {
    SCOPED_TRACE(nom);
    const fs::path fichier = dossier / nom;
    ASSERT_TRUE(fs::exists(fichier));
    const auto m = (std::string(nom).ends_with(".pdf") ? mesures.pdf : mesures.word)->mesurer(fichier);
    ASSERT_TRUE(m.ok()) << m.erreur().message;
    ASSERT_TRUE(m->police_corps && m->police_titres) << ::testing::PrintToString(m->trace);
    EXPECT_NE(m->police_corps->find("Liberation"), std::string::npos) << *m->police_corps;
    EXPECT_NE(m->police_corps->find("Serif"), std::string::npos) << *m->police_corps;
    EXPECT_NE(m->police_titres->find("Sans"), std::string::npos) << *m->police_titres;
    ASSERT_TRUE(m->marge_gauche && m->marge_droite) << ::testing::PrintToString(m->trace);
    EXPECT_NEAR(*m->marge_gauche, 2.0, 0.1);
    EXPECT_NEAR(*m->marge_droite, 3.0, 0.3);

    const copie::Copie c = application::copier_la_mise_en_page(fichier, mesures, *moteur);
    ASSERT_TRUE(lue(c)) << trace(c);
    ASSERT_TRUE(c.style.marge_gauche && c.style.marge_droite) << trace(c);
    EXPECT_NEAR(*c.style.marge_gauche, 2.0, 0.1);
    EXPECT_TRUE(c.style.police.has_value()) << trace(c);
    EXPECT_LT(copie::ecart(c.style.couleur.value_or(""), "#1F5C99"), copie::MEME_COULEUR) << trace(c);
  }
}

}  // namespace
