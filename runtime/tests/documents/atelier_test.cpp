// The workshop end to end: documents rendered into a temporary folder, their
// state read back, and the report the agent reads.

#include "documents/application/atelier.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/traduction.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "documents/textes_relus.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using domain::Bloc;
using domain::Composition;
using domain::StyleDocument;
using tests::DossierTemporaire;

// --- Building documents ------------------------------------------------------------

StyleDocument style_d_essai(std::string genre = "") {
  StyleDocument s;
  // The missing-character test expects the report to say "la police Inter", so a change of font
  // here has to be carried into that expected line.
  s.police = "Inter";
  s.police_titres = "Inter";
  s.genre = std::move(genre);
  return s;
}

// Gives exactly two blocks, the heading at index 0 and the paragraph at index 1. The concurrency
// test reads blocs.at(1), the DOCX double writes one heading as "Devis 1", and size checks count
// on a single page, so keep this shape.
Composition court(const std::string& titre, const std::string& texte = "Le chantier commence lundi.") {
  return Composition{titre, {domain::Titre{.texte = "Organisation"}, domain::Paragraphe{.texte = texte}}};
}

// One heading and one paragraph per page, pages separated by breaks.
Composition sur_pages(int pages) {
  Composition c{"Rapport de chantier", {}};
  // For n pages the loop gives n headings, n paragraphs and n - 1 breaks, that is 3n - 1 blocks:
  // 26 for 9 pages, 35 for 12. The break goes before every page but the first, so no empty page
  // trails at the end.
  for (int i = 1; i <= pages; ++i) {
    if (i > 1) c.blocs.emplace_back(domain::SautDePage{});
    c.blocs.emplace_back(domain::Titre{.texte = "Étape " + std::to_string(i)});
    c.blocs.emplace_back(domain::Paragraphe{.texte = "Travaux de l'étape " + std::to_string(i) + "."});
  }
  return c;
}

domain::Graphique graphique(double valeur) {
  domain::Graphique g;
  g.style = "bar";
  g.legende = "Chiffre d'affaires";
  g.libelles = {"2024"};
  g.series.push_back(domain::Serie{.nom = "CA", .valeurs = {valeur}});
  // A filled source label does not vouch for the value: the refusal test uses this chart as it is
  // and still expects its number to be reported as having no source.
  g.source = "Bilan 2024";
  return g;
}

kernel::ContexteOutil contexte_de(std::string run = "run-1", std::int64_t tour = 1, kernel::Fil fil = {}) {
  kernel::ContexteOutil c;
  // The conversation is fixed while run and turn vary, so productions made with this context land
  // in the same conversation index, and a test can open a new run or turn without leaving that
  // conversation.
  c.conversation_id = "conv-1";
  c.run_id = std::move(run);
  c.tour = tour;
  // The thread is captured by copy because the callback outlives this call. A reference to the
  // parameter would dangle as soon as the context is returned.
  c.fil = [fil] { return fil; };
  return c;
}

std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  // The bound is inclusive so that a final newline yields a last empty line: "a\n" gives "a" and
  // "", and an empty text gives one empty line. A report of size 1 therefore holds its first line
  // and nothing else, not even a trailing newline.
  while (debut <= texte.size()) {
    const auto fin = texte.find('\n', debut);
    lignes.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

// Looks at line starts only, so a word such as "Couverture" inside a sentence does not count as a
// report line of that kind.
bool a_une_ligne_qui_commence_par(const std::string& texte, std::string_view debut) {
  for (const auto& l : lignes_de(texte))
    if (l.starts_with(debut)) return true;
  return false;
}

int pages_du_pdf(const fs::path& pdf) {
  const auto champs = tests::champs_de_pdfinfo(pdf);
  const auto it = champs.find("Pages");
  // A missing "Pages" field gives -1, which equals no expected page count, so the comparison fails
  // with a readable value instead of an exception thrown from the helper.
  return it == champs.end() ? -1 : std::stoi(it->second);
}

std::string texte_du_pdf(const fs::path& pdf) {
  const auto pages = knowledge::textes_des_pages(pdf);
  // An unreadable PDF gives an empty text, so a search for expected words in it fails in the
  // calling test rather than here.
  if (!pages) return {};
  return commun::joindre(*pages, "\n");
}

// Keeps the workshop's state and the user's output in two separate folders under one temporary
// root, so a test can count the files the user receives without meeting state files.
class AtelierTest : public ::testing::Test {
 protected:
  // Must stay declared first: members are initialised in declaration order, and the two paths
  // below are built from this folder.
  DossierTemporaire dossier;
  fs::path donnees = dossier / "donnees";
  fs::path documents = dossier / "Documents";

  // Only the output folder is made in advance. The state folder is left for the workshop to create
  // on its first write.
  void SetUp() override { fs::create_directories(documents); }

  Atelier atelier(OptionsDeLAtelier options = {}) {
    // Replaces whatever default style the caller put in the options. A test that needs its own
    // default, such as a "report" genre or one that changes later, builds its Atelier directly
    // instead of calling this helper.
    options.style_par_defaut = [] { return style_d_essai(); };
    return Atelier(donnees, std::move(options));
  }
};

// --- Keys and texts ------------------------------------------------------------------

TEST(CleEtChemin, la_cle_est_le_debut_de_l_empreinte_et_le_chemin_est_absolu_et_normal_sans_pliage) {
  // The key is the first 24 hexadecimal digits of the SHA-256. It names folders and index files on
  // disk, so another length or hash would leave existing states out of reach.
  EXPECT_EQ(cle_de("abc"), commun::sha256_hex("abc").substr(0, 24));
  EXPECT_EQ(cle_de("conv-1").size(), 24U);
  // The dot segments are resolved while the capitals of "Rapport.PDF" stay. The next checks add
  // that a trailing slash is dropped and that a relative path is taken from the current directory.
  EXPECT_EQ(chemin_normalise("/tmp/a/./b/../Rapport.PDF"), "/tmp/a/Rapport.PDF");
  EXPECT_EQ(chemin_normalise("/tmp/a/"), "/tmp/a");
  EXPECT_EQ(chemin_normalise("rel/x.pdf"), (fs::current_path() / "rel/x.pdf").string());
  // Case is not folded, so two paths that differ only by a capital get two keys and hence two
  // separate states.
  EXPECT_NE(cle_de(chemin_normalise("/tmp/A.pdf")), cle_de(chemin_normalise("/tmp/a.pdf")));
}

TEST(TextesDeLaComposition, titre_puis_champs_textes_et_tuples_sans_les_enregistrements_ni_les_nombres) {
  domain::Tableau tableau;
  tableau.colonnes = {"Lot", "Montant"};
  tableau.lignes = {{"Gros œuvre", "12 000"}};
  tableau.titre = "Montants";
  domain::ChiffresCles chiffres;
  chiffres.chiffres = {{"42", "chantiers"}};
  domain::Colonnes colonnes;
  // The cells of Colonnes and the lines of Synthese are records, and their texts must stay out of
  // the result. The words "caché" and "cachée" are there so that a leak would show up in the
  // expected string.
  colonnes.cellules.push_back(domain::Cellule{.titre = "caché"});
  domain::Synthese synthese;
  synthese.lignes.push_back(domain::LigneDeSynthese{.exigence = "cachée"});
  synthese.titre = "Synthèse";
  const Composition c{"Titre",
                      {domain::Titre{.texte = "Chapitre", .niveau = 2, .exigences = {"E01"}, .rappel = "Question"},
                       tableau, chiffres, colonnes, synthese,
                       domain::Champs{.paires = {{"Client", "Mairie"}}}, domain::SautDePage{}}};
  // Texts come in block order, and within a block in the order of its fields. The heading level 2
  // leaves no trace because it is a number, while "42" appears because key figures are held as
  // text. An empty text still takes a line: two of them stand between "Montants" and "42". The
  // page break adds nothing.
  EXPECT_EQ(textes_de(c),
            "Titre\nChapitre\nE01\nQuestion\nLot\nMontant\nGros œuvre\n12 000\nMontants\n\n\n42\nchantiers\n"
            "Synthèse\nClient\nMairie");
}

// --- State ---------------------------------------------------------------------------

TEST_F(AtelierTest, l_etat_est_ecrit_sur_une_ligne_et_se_relit_le_style_sur_le_defaut_du_moment) {
  StyleDocument defaut = style_d_essai();
  OptionsDeLAtelier options;
  // Captured by reference on purpose: the test changes the default after the production, and the
  // workshop must see the new value the next time it calls this function.
  options.style_par_defaut = [&defaut] { return defaut; };
  // An export is asked for by default although no DOCX writer is supplied. The choice is still
  // recorded in the state, but no Word file is produced.
  options.export_par_defaut = "docx";
  Atelier a(donnees, options);
  const fs::path pdf = documents / "Rapport été.pdf";
  StyleDocument demande = style_d_essai();
  demande.entete = "Entête « à moi »";
  const auto r = a.produire(court("Réfection"), pdf, std::nullopt, contexte_de(), demande);
  ASSERT_TRUE(r.ok) << r.contenu;

  // The state lives under the key of the normalised requested path, not beside the document. The
  // damage test further down rebuilds the same path to corrupt the file by hand.
  const fs::path etat = donnees / cle_de(chemin_normalise(pdf)) / "composition.json";
  const std::string texte = tests::lire_fichier(etat);
  EXPECT_EQ(texte.find('\n'), std::string::npos);
  // Fixes the stored form: "composition" comes first, a space follows each colon, and accented
  // letters are written as UTF-8 rather than as escapes.
  EXPECT_TRUE(texte.starts_with(R"({"composition": {"title": "Réfection")")) << texte;
  EXPECT_NE(texte.find(R"("export": "docx", "style": {)"), std::string::npos) << texte;
  EXPECT_NE(texte.find("Entête « à moi »"), std::string::npos);
  // The user's folder receives the PDF alone (no DOCX writer here).
  EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator{}), 1);

  EXPECT_EQ(a.composition_de(pdf).valeur(), court("Réfection"));
  EXPECT_EQ(a.export_de(pdf).valeur(), std::optional<std::string>("docx"));
  // A setting the stored style leaves out follows the default of the moment.
  defaut.taille_corps = 11.5;
  // Nothing is produced again between the change of default and this read, so 11.5 can only come
  // from calling the default function at reading time. The header, which the request did set,
  // keeps its stored value.
  const auto style = a.style_de(pdf);
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(style->entete, "Entête « à moi »");
  EXPECT_EQ(style->taille_corps, std::optional<double>(11.5));
}

TEST_F(AtelierTest, un_etat_absent_abime_ou_invalide_est_illisible) {
  Atelier a = atelier();
  const fs::path pdf = documents / "devis.pdf";
  // Before a first production the three readers all report an error, not an empty composition or
  // the default style.
  EXPECT_FALSE(a.composition_de(pdf).ok());
  EXPECT_FALSE(a.style_de(pdf).ok());
  EXPECT_FALSE(a.export_de(pdf).ok());
  ASSERT_TRUE(a.produire(court("Devis"), pdf, std::nullopt, contexte_de()).ok);
  const fs::path etat = donnees / cle_de(chemin_normalise(pdf)) / "composition.json";
  const std::string bon = tests::lire_fichier(etat);

  // Each entry breaks a different stage of the reading: JSON cut in half, text that is not JSON,
  // an object without a composition, a composition with an unknown block type, and valid JSON that
  // is not an object.
  const std::vector<std::pair<const char*, std::string>> abimes{
      {"tronque", bon.substr(0, bon.size() / 2)},
      {"pas_du_json", "composition"},
      {"sans_composition", R"({"export": null, "style": {}})"},
      {"composition_invalide", R"({"composition": {"title": "T", "blocks": [{"type": "inconnu"}]}})"},
      {"liste", "[]"},
  };
  for (const auto& [nom, contenu] : abimes) {
    // The same Atelier has just produced this document and still has to fail, so the state must be
    // read from disk at each call and not from memory.
    tests::ecrire_fichier(etat, contenu);
    EXPECT_FALSE(a.composition_de(pdf).ok()) << nom;
  }
  // Style and export fail on a broken file as well. They do not fall back on the defaults, which
  // would hide the damage from the caller.
  tests::ecrire_fichier(etat, "{");
  EXPECT_FALSE(a.style_de(pdf).ok());
  EXPECT_FALSE(a.export_de(pdf).ok());
}

TEST_F(AtelierTest, le_jumeau_docx_trouve_l_etat_du_pdf_sauf_s_il_a_le_sien) {
  Atelier a = atelier();
  ASSERT_TRUE(a.produire(court("Note"), documents / "note.pdf", std::nullopt, contexte_de()).ok);
  // A document may be requested directly under a .docx path. Its state is then filed under that
  // path, which is what lets it win over the search for a PDF twin below.
  ASSERT_TRUE(a.produire(court("Propre"), documents / "propre.docx", std::nullopt, contexte_de()).ok);
  // A .docx path, in either case of its extension, leads to the PDF of the same name when only
  // that PDF has a state. A path with its own state comes back as it is, and so does one with no
  // state on either side. The .txt path is left alone even though note.pdf exists.
  const std::vector<std::pair<fs::path, fs::path>> cas{
      {documents / "note.docx", documents / "note.pdf"},
      {documents / "note.DOCX", documents / "note.pdf"},
      {documents / "note.pdf", documents / "note.pdf"},
      {documents / "propre.docx", documents / "propre.docx"},
      {documents / "inconnu.docx", documents / "inconnu.docx"},
      {documents / "note.txt", documents / "note.txt"},
  };
  for (const auto& [demande, attendu] : cas) EXPECT_EQ(a.chemin_du_document(demande), attendu) << demande;
}

TEST_F(AtelierTest, l_index_garde_les_vingt_derniers_et_remet_un_document_refait_a_la_fin) {
  Atelier a = atelier();
  std::vector<fs::path> chemins;
  // One production more than the index holds: with 21 documents and room for 20, doc0 falls out
  // and the list starts at doc1.
  for (int i = 0; i < 21; ++i) {
    chemins.push_back(documents / ("doc" + std::to_string(i) + ".pdf"));
    ASSERT_TRUE(a.produire(court("Doc " + std::to_string(i)), chemins.back(), std::nullopt, contexte_de()).ok);
  }
  std::vector<fs::path> attendus(chemins.begin() + 1, chemins.end());
  EXPECT_EQ(a.documents_de("conv-1"), attendus);
  EXPECT_TRUE(a.documents_de("autre").empty());

  ASSERT_TRUE(a.produire(court("Doc 5 bis"), chemins[5], std::nullopt, contexte_de()).ok);
  // The list now runs from doc1 to doc20, so doc5 sits at index 4. Producing it again takes it
  // from there and puts it at the end, with no duplicate and no other document pushed out.
  attendus.erase(attendus.begin() + 4);
  attendus.push_back(chemins[5]);
  EXPECT_EQ(a.documents_de("conv-1"), attendus);

  // A document whose state went away is skipped.
  a.deplacer(chemins[6], documents / "deplace.pdf");
  // With doc5 gone from its old place, doc6 has slid to index 4. Its state has moved away, so it
  // leaves the list, and the new path does not enter in its stead: the index records productions,
  // not moves.
  attendus.erase(attendus.begin() + 4);
  EXPECT_EQ(a.documents_de("conv-1"), attendus);
  EXPECT_EQ(a.composition_de(documents / "deplace.pdf").valeur(), court("Doc 6"));
  EXPECT_FALSE(a.composition_de(chemins[6]).ok());
}

TEST_F(AtelierTest, un_index_illisible_est_vide_et_se_reecrit_a_la_production_suivante) {
  Atelier a = atelier();
  // The index is named after the key of the conversation identifier, taken as it is, whereas a
  // state folder uses the key of a normalised path.
  const fs::path index = donnees / "conversations" / (cle_de("conv-1") + ".json");
  // Covers text that is not JSON, valid JSON of the wrong shape, and an array cut short. In the
  // last case the entry that could still be made out is not salvaged.
  for (const std::string contenu : {"pas du json", R"({"a": 1})", "[\"/nulle/part.pdf\", 3"}) {
    tests::ecrire_fichier(index, contenu);
    EXPECT_TRUE(a.documents_de("conv-1").empty()) << contenu;
  }
  // The cut array is still on disk here. The production must succeed in spite of it and replace it
  // with a list holding only the new document.
  ASSERT_TRUE(a.produire(court("Devis"), documents / "devis.pdf", std::nullopt, contexte_de()).ok);
  EXPECT_EQ(a.documents_de("conv-1"), std::vector<fs::path>{documents / "devis.pdf"});
}

TEST_F(AtelierTest, deplacer_ne_remplace_pas_un_etat_existant) {
  Atelier a = atelier();
  ASSERT_TRUE(a.produire(court("Un"), documents / "un.pdf", std::nullopt, contexte_de()).ok);
  ASSERT_TRUE(a.produire(court("Deux"), documents / "deux.pdf", std::nullopt, contexte_de()).ok);
  // The destination already has a state, so the move does nothing at all: both documents keep
  // their own composition, and the source is not lost either.
  a.deplacer(documents / "un.pdf", documents / "deux.pdf");
  EXPECT_EQ(a.composition_de(documents / "un.pdf").valeur(), court("Un"));
  EXPECT_EQ(a.composition_de(documents / "deux.pdf").valeur(), court("Deux"));
  // Moving a document without a state is accepted quietly and creates nothing at the destination.
  a.deplacer(documents / "absent.pdf", documents / "trois.pdf");
  EXPECT_FALSE(a.composition_de(documents / "trois.pdf").ok());
}

// --- The page rule -------------------------------------------------------------------

struct CasDePages {
  const char* nom;
  // Pages made by the blocks alone, without the cover and the contents page, which the test adds
  // according to the two flags below.
  int pages_de_contenu;
  bool couverture_gardee;
  bool sommaire_garde;
  std::string ligne;  // expected page-rule line, empty for none
};

// Takes WithParamInterface rather than TestWithParam because AtelierTest already derives from
// testing::Test, and a second Test base would make the fixture ambiguous.
class RegleDesPages : public AtelierTest, public ::testing::WithParamInterface<CasDePages> {};

TEST_P(RegleDesPages, un_rapport_court_perd_couverture_ou_sommaire_et_est_rendu_une_fois_de_plus) {
  const CasDePages& cas = GetParam();
  std::vector<std::string> libelles;
  std::mutex verrou;
  kernel::ContexteOutil contexte = contexte_de();
  contexte.avancer = [&](std::int64_t, std::int64_t, const std::string& libelle) {
    // The lock keeps the list of labels whole should progress be reported from more than one
    // thread.
    const std::lock_guard garde(verrou);
    libelles.push_back(libelle);
  };
  StyleDocument style = style_d_essai("report");
  // Both front pages are requested in each case, so one that is missing from the PDF was taken out
  // by the page rule and not left out by the style.
  style.page_de_garde = true;
  style.sommaire = true;
  Atelier a = atelier();
  const fs::path pdf = documents / "rapport.pdf";
  const auto r = a.produire(sur_pages(cas.pages_de_contenu), pdf, std::nullopt, contexte, style);
  ASSERT_TRUE(r.ok) << r.contenu;

  // Only the front pages that are kept add to the count: 9 content pages stay 9, 11 with a cover
  // make 12, and 12 with both make 14.
  const int pages = cas.pages_de_contenu + (cas.couverture_gardee ? 1 : 0) + (cas.sommaire_garde ? 1 : 0);
  EXPECT_EQ(pages_du_pdf(pdf), pages);
  const auto lignes = lignes_de(r.contenu);
  EXPECT_EQ(lignes.front(), "Document produit : " + pdf.string() + " (" + std::to_string(pages) + " page(s), " +
                                std::to_string(3 * cas.pages_de_contenu - 1) + " blocs dont " +
                                std::to_string(cas.pages_de_contenu) + " titres).");
  const bool rerendu = !cas.ligne.empty();
  if (rerendu) {
    // An ASSERT, because the next line reads index 1 and would run past the end of a report that
    // has a single line.
    ASSERT_GE(lignes.size(), 2U);
    EXPECT_EQ(lignes[1], cas.ligne);
  } else {
    EXPECT_FALSE(a_une_ligne_qui_commence_par(r.contenu, "Couverture")) << r.contenu;
    EXPECT_FALSE(a_une_ligne_qui_commence_par(r.contenu, "Sommaire")) << r.contenu;
  }
  // The label must show up exactly once when something was removed and not at all otherwise, so
  // the shortened document is not laid out yet again because of its new length.
  EXPECT_EQ(std::count(libelles.begin(), libelles.end(), "Nouvelle mise en page du document court"), rerendu ? 1 : 0);
  EXPECT_EQ(libelles.front(), "Nettoyage de la composition");
  EXPECT_EQ(libelles.back(), "Enregistrement de l'état du document");
  // The state keeps the style as asked, before the page rule.
  EXPECT_TRUE(a.style_de(pdf)->page_de_garde);
  EXPECT_TRUE(a.style_de(pdf)->sommaire);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, RegleDesPages,
    ::testing::Values(
        CasDePages{"neuf_pages_de_contenu", 9, false, false,
                   "Couverture et sommaire retiré(s) par la mise en page : 9 page(s) de contenu (comme un "
                   "professionnel : couverture dès 10 pages, sommaire dès 12) ; le titre s'affiche en tête de la "
                   "première page."},
        CasDePages{"onze_pages_de_contenu", 11, true, false,
                   "Sommaire retiré(s) par la mise en page : 12 page(s) de contenu (comme un professionnel : "
                   "couverture dès 10 pages, sommaire dès 12) ; le titre s'affiche en tête de la première page."},
        CasDePages{"douze_pages_de_contenu", 12, true, true, ""}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST_F(AtelierTest, la_production_guidee_garde_couverture_et_sommaire_meme_courte) {
  OptionsDeLAtelier options;
  // Built without the fixture's helper, which would replace this default with a style that has no
  // genre. The guided production takes no style argument, so the "report" genre has to come from
  // here.
  options.style_par_defaut = [] { return style_d_essai("report"); };
  Atelier a(donnees, options);
  const fs::path pdf = documents / "memoire.pdf";
  // The guided path receives its blocks as raw JSON instead of a Composition, so validation
  // happens inside the call. The unknown block type at the end of the test exercises that refusal.
  const commun::Json blocs = commun::Json::parse(
      R"([{"type": "heading", "text": "Moyens"}, {"type": "paragraph", "text": "Deux compagnons."}])");
  const auto r = a.produire_avec_garde(contexte_de(), pdf, "Mémoire technique — Lot 2", blocs,
                                       commun::Json{{"emetteur", "Atelier Martin"}, {"destinataire", "Mairie"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  // One cover, one contents page and one page of content. Under the ordinary page rule, where a
  // cover starts at 10 pages, both front pages would have been removed.
  EXPECT_EQ(pages_du_pdf(pdf), 3);
  EXPECT_FALSE(a_une_ligne_qui_commence_par(r.contenu, "Couverture")) << r.contenu;
  const auto style = a.style_de(pdf);
  ASSERT_TRUE(style.ok());
  EXPECT_TRUE(style->page_de_garde && style->sommaire && style->numerotation);
  EXPECT_EQ(style->emetteur, "Atelier Martin");
  EXPECT_EQ(style->destinataire, "Mairie");
  // The contents page lists the heading the body shows.
  const std::string texte = texte_du_pdf(pdf);
  // The heading has to be found twice, once in the contents and once in the body. A single
  // occurrence would mean that the contents page is empty or that the body lost its heading.
  const auto premier = texte.find("Moyens");
  ASSERT_NE(premier, std::string::npos) << texte;
  EXPECT_NE(texte.find("Moyens", premier + 1), std::string::npos) << texte;

  const auto invalide =
      a.produire_avec_garde(contexte_de(), documents / "x.pdf", "T", commun::Json::parse(R"([{"type": "?"}])"), {});
  EXPECT_FALSE(invalide.ok);
  EXPECT_TRUE(invalide.contenu.starts_with("Document non produit : ")) << invalide.contenu;
  EXPECT_FALSE(fs::exists(documents / "x.pdf"));
}

// --- Title block, fonts ----------------------------------------------------------------

TEST_F(AtelierTest, une_lettre_perd_ses_intertitres_rapportes_coupes_a_soixante_caracteres) {
  Atelier a = atelier();
  // Ten characters over the limit of the report line, which quotes the first 60. The shorter
  // heading beside it is quoted whole.
  const std::string long_titre(70, 'x');
  const Composition lettre{"Mise en demeure",
                           {domain::Titre{.texte = "Rappel des faits"}, domain::Paragraphe{.texte = "Le 3 mai…"},
                            domain::Titre{.texte = long_titre}, domain::Paragraphe{.texte = "Nous demandons…"}}};
  const auto r = a.produire(lettre, documents / "lettre.pdf", std::nullopt, contexte_de(), style_d_essai("letter"));
  ASSERT_TRUE(r.ok) << r.contenu;
  const std::string ligne =
      "Intertitres et encadrés retirés : une lettre n'en a pas (ses paragraphes suivent l'ordre faits, fondement, "
      "demande, délai, suite ; ce qui s'adresse à l'utilisateur va dans ta réponse) : « Rappel des faits » ; « " +
      std::string(60, 'x') + " »";
  EXPECT_NE(r.contenu.find(ligne), std::string::npos) << r.contenu;
  // Report counts and state are those of the composition the agent wrote.
  EXPECT_TRUE(lignes_de(r.contenu).front().ends_with("(1 page(s), 4 blocs dont 2 titres).")) << r.contenu;
  EXPECT_EQ(a.composition_de(documents / "lettre.pdf").valeur(), lettre);
}

TEST_F(AtelierTest, les_caracteres_que_la_police_ne_dessine_pas_sont_nommes) {
  Atelier a = atelier();
  // The control sample: with characters the font can draw, the report must not mention missing
  // ones at all.
  const auto sans = a.produire(court("Devis"), documents / "a.pdf", std::nullopt, contexte_de());
  EXPECT_FALSE(a_une_ligne_qui_commence_par(sans.contenu, "Caractères absents")) << sans.contenu;
  // The snowman stands in both the title and the paragraph and is still listed once, so the line
  // names distinct characters taken from the whole document.
  const auto avec =
      a.produire(court("Devis ☃", "Référence 漢 et ☃."), documents / "b.pdf", std::nullopt, contexte_de(), style_d_essai());
  ASSERT_TRUE(avec.ok) << avec.contenu;
  EXPECT_EQ(lignes_de(avec.contenu).back(),
            "Caractères absents de la police Inter, remplacés dans le PDF : ☃ 漢. Écris-les autrement (mot, symbole "
            "courant) si leur sens compte.");
}

TEST_F(AtelierTest, la_palette_est_rappelee_quand_des_encadres_sans_role_n_en_nomment_aucun_style) {
  Atelier a = atelier();
  StyleDocument style = style_d_essai();
  style.styles_d_encadre = {domain::StyleDEncadre{"Info", "barre", "#eef4fb", "#1f3864", {}, {}},
                            domain::StyleDEncadre{"Alerte", "cadre", "#fdecea", "#b00020", {}, {}}};
  // The style is captured by reference, so removing a box style further down takes effect in the
  // next call. Each call writes to the same path, which works because the workshop produced that
  // file itself.
  const auto produire = [&](std::vector<Bloc> encadres) {
    Composition c = court("Note");
    c.blocs.insert(c.blocs.end(), encadres.begin(), encadres.end());
    const auto r = a.produire(c, documents / "note.pdf", std::nullopt, contexte_de(), style);
    EXPECT_TRUE(r.ok) << r.contenu;
    return r.contenu;
  };
  // Colours given in lower case are shown in capitals, #eef4fb as #EEF4FB. The line counts two of
  // the four boxes. One that names a listed style needs no reminder, as the single « Info » box
  // shows afterwards.
  const std::string ligne =
      "Styles d'encadré de la mise en page : « Info » (barre, fond #EEF4FB) ; « Alerte » (cadre, fond #FDECEA). 2 "
      "encadré(s) sans `style` prennent le premier ; donne à chaque encadré le style qui convient à son rôle "
      "(edit_document), comme le document dont la mise en page est copiée.";
  EXPECT_EQ(lignes_de(produire({domain::Encadre{.texte = "a"}, domain::Encadre{.texte = "b", .style = "Autre"},
                                domain::Encadre{.texte = "c", .style = "Alerte"},
                                domain::Encadre{.texte = "d", .role = "attention"}}))
                .back(),
            ligne);
  EXPECT_EQ(lignes_de(produire({domain::Encadre{.texte = "c", .style = "Info"}})).size(), 1U);
  // With one style left there is nothing to choose between, so even a box without a style brings
  // no reminder.
  style.styles_d_encadre.pop_back();
  EXPECT_EQ(lignes_de(produire({domain::Encadre{.texte = "a"}})).size(), 1U);
}

TEST_F(AtelierTest, les_nettoyages_sont_gardes_dans_l_etat_et_rapportes) {
  Atelier a = atelier();
  const std::string absente = (dossier / "absente.png").string();
  // 90 characters, to show that the report quotes the first 80 of a rejected reminder.
  const std::string rappel(90, 'r');
  // Holds three things to clean: a heading that repeats the document title, an image whose file
  // does not exist, and a reminder whose text is nowhere in the request.
  const Composition ecrite{"Rapport du lot 2",
                           {domain::Titre{.texte = "Rapport du lot 2"}, domain::Image{.chemin = absente, .legende = "Vue"},
                            domain::Titre{.texte = "Délais", .rappel = rappel},
                            domain::Paragraphe{.texte = "Six semaines."}}};
  const fs::path pdf = documents / "rapport.pdf";
  const auto r = a.produire(ecrite, pdf, std::nullopt,
                            contexte_de("run-1", 1, {{false, "Fais le rapport du lot 2 avec les délais."}}),
                            style_d_essai("report"));
  ASSERT_TRUE(r.ok) << r.contenu;
  // Here the cleaned composition is what gets stored, with the duplicate heading, the image and
  // the reminder gone. A letter differs: its removed headings stay in the state and are missing
  // from the rendering only.
  const Composition nette{"Rapport du lot 2",
                          {domain::Titre{.texte = "Délais"}, domain::Paragraphe{.texte = "Six semaines."}}};
  EXPECT_EQ(a.composition_de(pdf).valeur(), nette);
  const auto lignes = lignes_de(r.contenu);
  // One line for the document, one for the reminder and one for the image. The duplicate heading
  // is dropped without a line of its own.
  ASSERT_EQ(lignes.size(), 3U) << r.contenu;
  EXPECT_TRUE(lignes[0].ends_with("(1 page(s), 2 blocs dont 1 titres).")) << lignes[0];
  EXPECT_EQ(lignes[1],
            "Rappel(s) sous titre non rendu(s), absent(s) de la demande et des pièces lues (un rappel recopie la "
            "question posée, jamais une consigne d'écriture) : « " +
                std::string(80, 'r') + " »");
  EXPECT_NE(lignes[2].find(absente), std::string::npos) << lignes[2];
}

// --- Refusals ----------------------------------------------------------------------------

TEST_F(AtelierTest, des_nombres_sans_source_sont_refuses_deux_fois_par_run_puis_laisses) {
  Atelier a = atelier();
  const fs::path pdf = documents / "bilan.pdf";
  // Puts a valid PDF and state in place under another run, so the refusals below have something to
  // spoil and the comparison of bytes means something.
  ASSERT_TRUE(a.produire(court("Bilan"), pdf, std::nullopt, contexte_de("run-0")).ok);
  const std::string octets = tests::lire_fichier(pdf);
  const Composition chiffree{"Bilan", {domain::Paragraphe{.texte = "Résultats."}, graphique(1250.5)}};

  // The same composition is sent unchanged each time, so only the number of refusals already given
  // in the run can explain why the third attempt goes through.
  for (int essai = 1; essai <= 2; ++essai) {
    const auto r = a.produire(chiffree, pdf, std::nullopt, contexte_de("run-1"));
    EXPECT_FALSE(r.ok) << essai;
    // The value 1250.5 is reported in French form, with a decimal comma and a no-break space
    // between the thousands. An ordinary space in the expected text would not match.
    EXPECT_TRUE(r.contenu.starts_with("Document non produit : graphique « Chiffre d'affaires » : 1\u00A0250,5 absent(s)"))
        << r.contenu;
    EXPECT_TRUE(r.contenu.ends_with("retire-la.")) << r.contenu;
    // A refusal writes nothing: the earlier PDF and state stay.
    EXPECT_EQ(tests::lire_fichier(pdf), octets);
    EXPECT_EQ(a.composition_de(pdf).valeur(), court("Bilan"));
  }
  const auto laisse = a.produire(chiffree, pdf, std::nullopt, contexte_de("run-1"));
  ASSERT_TRUE(laisse.ok) << laisse.contenu;
  const auto lignes = lignes_de(laisse.contenu);
  const auto it = std::find(lignes.begin(), lignes.end(),
                            "Nombres sans source laissés après deux refus — corrige-les avec edit_document (calcul "
                            "par un outil, ou recopie de la source) ou dis à l'utilisateur qu'ils restent à vérifier :");
  ASSERT_NE(it, lignes.end()) << laisse.contenu;
  ASSERT_NE(it + 1, lignes.end());
  EXPECT_TRUE((it + 1)->starts_with("- graphique « Chiffre d'affaires » : 1\u00A0250,5 absent(s)")) << *(it + 1);
  // Once let through, the composition is stored with its unsourced number. The warning in the
  // report is then what tells the agent that the value still needs checking.
  EXPECT_EQ(a.composition_de(pdf).valeur(), chiffree);

  // A new run of the same conversation is refused again.
  EXPECT_FALSE(a.produire(chiffree, pdf, std::nullopt, contexte_de("run-2")).ok);
  // A number the user gave is no refusal.
  const auto sourcee = a.produire(chiffree, pdf, std::nullopt,
                                  contexte_de("run-3", 1, {{false, "CA 2024 : 1 250,5 k€ selon le bilan."}}));
  // The 1 250,5 in the user's message is recognised as the chart's 1250.5 in spite of its written
  // form, so the production passes at the first attempt of this run and without a warning.
  EXPECT_TRUE(sourcee.ok) << sourcee.contenu;
  EXPECT_FALSE(a_une_ligne_qui_commence_par(sourcee.contenu, "Nombres sans source")) << sourcee.contenu;
}

// --- Control, figures, review, export ----------------------------------------------------------

class ControleEssai final : public ControleDuDocument {
 public:
  std::vector<std::string> defauts;
  // Makes the control throw after the call has been recorded, so that a test can check that a
  // production survives it.
  bool echouer = false;
  std::vector<std::string> vus;  // (title, path, request, grid) of each call

  std::vector<std::string> controler(const DemandeDeControle& d) override {
    // The call is logged before anything can fail. The last part of the entry is the number of
    // images handed over.
    vus.push_back(d.composition.titre + "|" + d.chemin.filename().string() + "|" + d.demande + "|" + d.grille.dump() +
                  "|" + std::to_string(d.images.size()));
    if (echouer) throw std::runtime_error("contrôle en panne");
    return defauts;
  }
};

TEST_F(AtelierTest, les_tours_de_controle_comptent_les_tours_distincts_du_document) {
  // The test keeps its own pointer to the control given to the workshop, so it can change the
  // defects between two productions of the same Atelier.
  auto controle = std::make_shared<ControleEssai>();
  OptionsDeLAtelier options;
  options.controle = controle;
  // Returns the conversation identifier it was given, so the logged grid ["conv-1"] proves which
  // conversation the workshop passed.
  options.grille = [](const std::string& conversation) { return commun::Json::array({conversation}); };
  options.images = [] { return std::vector<std::pair<std::string, std::string>>{{"/logo.png", "logo"}}; };
  Atelier a = atelier(options);
  const fs::path pdf = documents / "note.pdf";
  const auto produire = [&](const std::string& run, std::int64_t tour) {
    kernel::ContexteOutil c = contexte_de(run, tour);
    c.demande = "Fais la note";
    const auto r = a.produire(court("Note"), pdf, std::nullopt, c);
    EXPECT_TRUE(r.ok) << r.contenu;
    return lignes_de(r.contenu);
  };

  // A production without defects uses up no correction turn: the first one with defects, in the
  // next turn, is still announced as turn 1 of 2.
  EXPECT_EQ(produire("run-1", 1).at(1), "Contrôle : aucun défaut relevé.");
  EXPECT_EQ(controle->vus.back(), "Note|note.pdf|Fais la note|[\"conv-1\"]|1");

  controle->defauts = {"Le devis n'a pas de date.", "Le lot 2 manque."};
  const std::string tour_1 = "Contrôle (tour 1 sur 2) — corrige ces points avec edit_document :";
  // Two productions with defects in one turn count as one turn.
  for (int fois = 0; fois < 2; ++fois) {
    const auto lignes = produire("run-1", 2);
    EXPECT_EQ(std::vector<std::string>(lignes.begin() + 1, lignes.end()),
              (std::vector<std::string>{tour_1, "- Le devis n'a pas de date.", "- Le lot 2 manque."}));
  }
  // A turn is identified by run and number together. The turns with defects are then (run-1, 2),
  // (run-2, 1) and (run-2, 4), so this is the second, and the third goes past the limit and
  // changes the message.
  EXPECT_EQ(produire("run-2", 1).at(1), "Contrôle (tour 2 sur 2) — corrige ces points avec edit_document :");
  EXPECT_EQ(produire("run-2", 4).at(1),
            "Contrôle : défauts restants après deux tours de correction — livre le document et dis à l'utilisateur "
            "ce qui reste :");
  // Turns are counted per document.
  const auto autre = a.produire(court("Autre"), documents / "autre.pdf", std::nullopt, contexte_de("run-2", 4));
  EXPECT_EQ(lignes_de(autre.contenu).at(1), tour_1);

  controle->echouer = true;
  // The production still succeeds when the control throws, and the report stays silent on it:
  // neither defects nor the line saying that none were found, which would be untrue.
  const auto lignes = produire("run-3", 1);
  EXPECT_EQ(lignes.size(), 1U);
  EXPECT_FALSE(a_une_ligne_qui_commence_par(commun::joindre(lignes, "\n"), "Contrôle"));
}

class FiguresEssai final : public FiguresDuDocument {
 public:
  // Repeats the texts it receives and returns a marked series, so the report shows which messages
  // reached the plan and whether its result is passed on to the two methods below.
  PlanDeFigures plan(const Composition&, const std::vector<std::string>& textes) override {
    return PlanDeFigures{{"Plan : " + commun::joindre(textes, "/")}, commun::Json::array({"série"})};
  }
  std::vector<std::string> proposees(const Composition&, std::string_view demande, const commun::Json& series) override {
    return {"Proposée pour « " + std::string(demande) + " » " + series.dump()};
  }
  // Reports one defect per call with the number of lines in the plan, which shows that it receives
  // the plan made earlier in the same production.
  std::vector<std::string> sans_figure(const Composition&, const PlanDeFigures& plan) override {
    return {"Il manque la figure du plan (" + std::to_string(plan.lignes.size()) + ")."};
  }
};

TEST_F(AtelierTest, le_plan_de_figures_se_montre_une_fois_par_run_et_document_son_defaut_a_chaque_fois) {
  OptionsDeLAtelier options;
  // This control has no defects of its own, so the control heading in the report can only be due
  // to the missing figure, which is listed among the defects.
  options.controle = std::make_shared<ControleEssai>();
  options.figures = std::make_shared<FiguresEssai>();
  Atelier a = atelier(options);
  const fs::path pdf = documents / "rapport.pdf";
  // The context leaves its request field unset, so the request quoted by the proposals has to come
  // from the thread. Only the entry marked false reaches the plan, and « Je rédige », marked true,
  // is left out.
  const auto produire = [&](const std::string& run) {
    const auto r = a.produire(court("Rapport"), pdf, std::nullopt,
                              contexte_de(run, 1, {{false, "Un rapport sur le lot 2"}, {true, "Je rédige"}}),
                              style_d_essai("report"));
    EXPECT_TRUE(r.ok) << r.contenu;
    return lignes_de(r.contenu);
  };
  const auto premier = produire("run-1");
  // The order is the document line, the plan, the control heading, its defect, then the proposal.
  ASSERT_EQ(premier.size(), 5U) << commun::joindre(premier, "\n");
  EXPECT_EQ(premier[1], "Plan : Un rapport sur le lot 2");
  EXPECT_EQ(premier[2], "Contrôle (tour 1 sur 2) — corrige ces points avec edit_document :");
  EXPECT_EQ(premier[3], "- Il manque la figure du plan (1).");
  EXPECT_EQ(premier[4], "Proposée pour « Un rapport sur le lot 2 » [\"série\"]");
  // In the same run and for the same document, the plan and the proposals are not repeated, which
  // takes 5 lines down to 3. The defect stays because the figure is still missing.
  const auto second = produire("run-1");
  ASSERT_EQ(second.size(), 3U) << commun::joindre(second, "\n");
  EXPECT_EQ(second[2], "- Il manque la figure du plan (1).");
  EXPECT_EQ(produire("run-2").size(), 5U);
}

class DocxEssai final : public ExportDocx {
 public:
  std::atomic<int> appels{0};
  commun::Resultat<bool> exporter(const Composition& composition, const StyleDocument&,
                                  const std::map<std::string, std::vector<int>>& pages_des_titres, langues::Langue,
                                  const fs::path& chemin) override {
    ++appels;
    // The content records what the workshop passed, the title and the number of headings with
    // known pages, so a document with one heading gives "Devis 1".
    auto ecrit = commun::ecrire_atomiquement(chemin, composition.titre + " " + std::to_string(pages_des_titres.size()));
    if (!ecrit) return ecrit.erreur();
    return true;
  }
};

class RevueEssai final : public RevueVisuelle {
 public:
  std::filesystem::path vu;
  std::vector<int> creuses;
  // Keeps the path and the list of hollow pages, so the test can check what the review was asked
  // to look at.
  Revue passe(const std::string&, const fs::path& pdf, const std::vector<int>& pages_creuses) override {
    vu = pdf;
    creuses = pages_creuses;
    return Revue{{kernel::ImageVue{.mime = "image/png", .donnees = "AA==", .source = pdf.string()}}, "Regarde."};
  }
};

TEST_F(AtelierTest, l_export_docx_et_la_revue_ne_servent_que_s_ils_existent) {
  auto docx = std::make_shared<DocxEssai>();
  auto revue = std::make_shared<RevueEssai>();
  OptionsDeLAtelier options;
  options.export_par_defaut = "docx";
  options.style_par_defaut = [] { return style_d_essai(); };
  options.docx = docx;
  options.revue = revue;
  Atelier a(donnees, options);
  kernel::ContexteOutil contexte = contexte_de();
  // The review runs only for a model that can see images, and the context helper leaves this
  // unset.
  contexte.voit_les_images = true;
  const auto r = a.produire(court("Devis"), documents / "devis.pdf", std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits,
            (std::vector<std::string>{(documents / "devis.pdf").string(), (documents / "devis.docx").string()}));
  EXPECT_EQ(tests::lire_fichier(documents / "devis.docx"), "Devis 1");
  EXPECT_EQ(lignes_de(r.contenu).back(), "Regarde.");
  ASSERT_EQ(r.images.size(), 1U);
  EXPECT_EQ(revue->vu, documents / "devis.pdf");
  // A document of one page has no hollow page, however little it holds, since its only page is
  // also the last.
  EXPECT_TRUE(revue->creuses.empty());
  EXPECT_EQ(r.mutation, std::optional<bool>(true));
  // A page cut short before the last one is hollow; the last one never is.
  const Composition coupee{"Devis", {domain::Paragraphe{.texte = "Objet."}, domain::SautDePage{},
                                     domain::Paragraphe{.texte = "Montant."}, domain::SautDePage{},
                                     domain::Paragraphe{.texte = "Fin."}}};
  ASSERT_TRUE(a.produire(coupee, documents / "coupe.pdf", std::nullopt, contexte).ok);
  EXPECT_EQ(revue->creuses, (std::vector<int>{1, 2}));

  // No export asked of a workshop without default export; no review for a local model.
  Atelier b = atelier(OptionsDeLAtelier{.revue = revue, .docx = docx});
  // The context still says that the model sees images. Being local is enough to skip the review,
  // and the path is cleared next so that an old value cannot pass for a new call.
  contexte.local = true;
  revue->vu.clear();
  const auto seul = b.produire(court("Note"), documents / "note.pdf", std::nullopt, contexte);
  EXPECT_EQ(seul.fichiers_produits, std::vector<std::string>{(documents / "note.pdf").string()});
  EXPECT_FALSE(fs::exists(documents / "note.docx"));
  EXPECT_TRUE(revue->vu.empty());
  EXPECT_TRUE(seul.images.empty());
  // Both exports come from the first workshop, for devis.pdf and coupe.pdf. The second one holds
  // the same writer but was not asked for an export, so it added none.
  EXPECT_EQ(docx->appels.load(), 2);
}

TEST_F(AtelierTest, le_jumeau_word_est_ecrit_par_le_moteur_avec_les_pages_du_pdf) {
  OptionsDeLAtelier options;
  options.export_par_defaut = "docx";
  options.style_par_defaut = [] { return style_d_essai(); };
  options.docx = docx_du_moteur();
  Atelier a(donnees, options);
  const Composition composition{"Planning des travaux", {domain::Titre{.texte = "Phasage"},
                                                         domain::Paragraphe{.texte = "Trois phases de travaux."}}};
  const auto r = a.produire(composition, documents / "planning.pdf", std::nullopt, contexte_de());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{(documents / "planning.pdf").string(),
                                                           (documents / "planning.docx").string()}));
  const std::string docx = tests::lire_fichier(documents / "planning.docx");
  // The checker returns the list of faults in the package, and comparing it with an empty list
  // makes a failure print each of them.
  EXPECT_EQ(essais::defauts_du_paquet(docx), std::vector<std::string>{});
  const auto parties = essais::entrees_du_zip(docx);
  ASSERT_TRUE(parties);
  // Collects the text runs of paragraphs in the Heading1 style and takes the last one, so an
  // earlier match would not disturb the check. A package without the main document part makes at()
  // throw.
  EXPECT_EQ(essais::xpath(parties->at("word/document.xml"), "//w:p[w:pPr/w:pStyle/@w:val='Heading1']//w:t").back(),
            "Phasage");
}

// --- Write or copy ----------------------------------------------------------------------------

TEST_F(AtelierTest, une_cible_en_lecture_seule_recoit_sa_copie_numerotee_et_l_etat_reste_sous_la_demande) {
  Atelier a = atelier();
  const fs::path pdf = documents / "rapport.pdf";
  ASSERT_TRUE(a.produire(court("Rapport", "Première version."), pdf, std::nullopt, contexte_de()).ok);
  const std::string original = tests::lire_fichier(pdf);
  // Only the file loses its write permission. The folder stays writable, so a numbered copy can
  // still be created beside it.
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const Composition seconde = court("Rapport", "Seconde version.");
  const auto r = a.produire(seconde, pdf, std::nullopt, contexte_de());
  ASSERT_TRUE(r.ok) << r.contenu;
  // Numbering starts at 2, the original counting as the first.
  const fs::path copie = documents / "rapport (2).pdf";
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{copie.string()});
  EXPECT_EQ(lignes_de(r.contenu).at(1),
            "Fichier ouvert dans une autre application (Word, Acrobat…) : le système en refuse l'écriture. La "
            "version à jour est écrite à côté : rapport (2).pdf. La modification est gardée ; dis à l'utilisateur "
            "de fermer le fichier, la prochaine modification de " +
                pdf.string() + " remplacera l'original.");
  EXPECT_TRUE(lignes_de(r.contenu).front().starts_with("Document produit : " + copie.string() + " (1 page(s)"));
  EXPECT_EQ(tests::lire_fichier(pdf), original);
  EXPECT_NE(texte_du_pdf(copie).find("Seconde version."), std::string::npos);
  // The state and the index follow the requested path even though the bytes went to the copy. A
  // later edit of rapport.pdf therefore starts from the second version, and the copy is not a
  // document in its own right.
  EXPECT_EQ(a.composition_de(pdf).valeur(), seconde);
  EXPECT_FALSE(a.composition_de(copie).ok());
  EXPECT_EQ(a.documents_de("conv-1"), std::vector<fs::path>{pdf});

  // The copy this workshop wrote is written again while the file stays locked.
  const auto troisieme = a.produire(court("Rapport", "Troisième version."), pdf, std::nullopt, contexte_de());
  EXPECT_EQ(troisieme.fichiers_produits, std::vector<std::string>{copie.string()});
  EXPECT_NE(texte_du_pdf(copie).find("Troisième version."), std::string::npos);
  EXPECT_FALSE(fs::exists(documents / "rapport (3).pdf"));

  // Once the user changed that copy, it is theirs.
  tests::ecrire_fichier(copie, "annoté par l'utilisateur");
  const auto quatrieme = a.produire(court("Rapport", "Quatrième version."), pdf, std::nullopt, contexte_de());
  EXPECT_EQ(quatrieme.fichiers_produits, std::vector<std::string>{(documents / "rapport (3).pdf").string()});
  EXPECT_EQ(tests::lire_fichier(copie), "annoté par l'utilisateur");

  // Writable again: the requested path is written.
  fs::permissions(pdf, fs::perms::owner_write, fs::perm_options::add);
  const auto libre = a.produire(court("Rapport", "Cinquième version."), pdf, std::nullopt, contexte_de());
  // The requested path is written again without any cleaning up by the caller, and the report is
  // back to its single line, with no notice about a copy.
  EXPECT_EQ(libre.fichiers_produits, std::vector<std::string>{pdf.string()});
  EXPECT_EQ(lignes_de(libre.contenu).size(), 1U) << libre.contenu;
}

TEST_F(AtelierTest, la_copie_numerotee_de_l_utilisateur_n_est_jamais_ecrasee) {
  Atelier a = atelier();
  const fs::path pdf = documents / "devis.pdf";
  ASSERT_TRUE(a.produire(court("Devis", "Première version."), pdf, std::nullopt, contexte_de()).ok);
  const std::string ancien = tests::lire_fichier(pdf);
  fs::permissions(pdf, fs::perms::owner_read);
  // This file takes the first free number before the workshop has written any copy, so the number
  // alone cannot make it the workshop's own: it is skipped and the copy becomes (3).
  tests::ecrire_fichier(documents / "devis (2).pdf", "mon devis à moi");
  const auto r = a.produire(court("Devis"), pdf, std::nullopt, contexte_de());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{(documents / "devis (3).pdf").string()});
  EXPECT_EQ(tests::lire_fichier(documents / "devis (2).pdf"), "mon devis à moi");
  EXPECT_EQ(tests::lire_fichier(pdf), ancien);
  EXPECT_NE(r.contenu.find("écrite à côté : devis (3).pdf."), std::string::npos) << r.contenu;
}

// A DOCX writer the system answers as told: refused for some names, the disk full for others.
class DocxRefuse final : public ExportDocx {
 public:
  // Both sets hold bare file names, so a refusal of devis.docx does not touch devis (2).docx in
  // the same folder.
  std::set<std::string> refuses;
  std::set<std::string> disque_plein;
  commun::Resultat<bool> exporter(const Composition&, const StyleDocument&, const std::map<std::string, std::vector<int>>&,
                                  langues::Langue, const fs::path& chemin) override {
    const std::string nom = chemin.filename().string();
    // The two errors must be told apart by the workshop: this one, a write refused with EACCES,
    // leads to a numbered copy, while the full disk below makes the whole production fail.
    if (refuses.contains(nom))
      return commun::Erreur::de("ecriture_impossible", "écriture de " + chemin.string() +
                                                           " impossible (renommage : " + std::strerror(EACCES) + ")");
    if (disque_plein.contains(nom)) return commun::Erreur::de("disque_plein", "disque plein pour " + nom);
    tests::ecrire_fichier(chemin, "docx");
    return true;
  }
};

TEST_F(AtelierTest, un_dossier_qui_refuse_l_ecriture_fait_une_copie_et_une_autre_panne_ne_laisse_pas_d_etat) {
  auto docx = std::make_shared<DocxRefuse>();
  docx->refuses = {"devis.docx"};
  Atelier a = atelier(OptionsDeLAtelier{.docx = docx});
  const fs::path pdf = documents / "devis.pdf";
  const auto r = a.produire(court("Devis"), pdf, "docx", contexte_de());
  ASSERT_TRUE(r.ok) << r.contenu;
  // Only the file that was refused is renamed. The PDF keeps its requested name, so the two
  // outputs may carry different numbers.
  EXPECT_EQ(r.fichiers_produits,
            (std::vector<std::string>{pdf.string(), (documents / "devis (2).docx").string()}));
  EXPECT_NE(r.contenu.find("écrite à côté : devis (2).docx."), std::string::npos) << r.contenu;

  docx->disque_plein = {"plein.docx"};
  const auto plein = a.produire(court("Plein"), documents / "plein.pdf", "docx", contexte_de());
  EXPECT_FALSE(plein.ok);
  EXPECT_EQ(plein.contenu, "disque plein pour plein.docx");
  // The state and the index are left untouched when the export fails, so no record describes a
  // document that was never completed.
  EXPECT_FALSE(a.composition_de(documents / "plein.pdf").ok());
  EXPECT_EQ(a.documents_de("conv-1"), std::vector<fs::path>{pdf});
  // The PDF written before the export failed went with it: the next try is
  // not taken for a file of the user's.
  EXPECT_FALSE(fs::exists(documents / "plein.pdf"));
  docx->disque_plein.clear();
  const auto apres = a.produire(court("Plein"), documents / "plein.pdf", "docx", contexte_de());
  ASSERT_TRUE(apres.ok) << apres.contenu;
  EXPECT_EQ(apres.fichiers_produits,
            (std::vector<std::string>{(documents / "plein.pdf").string(), (documents / "plein.docx").string()}));
}

// --- Files of the user's ----------------------------------------------------------------

TEST_F(AtelierTest, un_fichier_que_l_atelier_n_a_pas_produit_n_est_jamais_remplace) {
  auto docx = std::make_shared<DocxEssai>();
  OptionsDeLAtelier options;
  options.export_par_defaut = "docx";
  options.style_par_defaut = [] { return style_d_essai(); };
  options.docx = docx;
  Atelier a(donnees, options);
  // Builds the expected refusal, in the singular for one file and in the plural for two, with the
  // files in the order the workshop names them, the PDF first.
  const auto phrase = [](const std::vector<fs::path>& fichiers) {
    if (fichiers.size() == 1)
      return "Document non produit : « " + fichiers[0].string() +
             " » existe déjà et ne vient pas de create_document : ce fichier de l'utilisateur n'est pas remplacé ; "
             "choisis un autre nom de fichier (si l'utilisateur veut remplacer le sien, qu'il le renomme ou le "
             "supprime d'abord).";
    return "Document non produit : « " + fichiers[0].string() + " » et « " + fichiers[1].string() +
           " » existent déjà et ne viennent pas de create_document : ces fichiers de l'utilisateur ne sont pas "
           "remplacés ; choisis un autre nom de fichier (si l'utilisateur veut remplacer les siens, qu'il les "
           "renomme ou les supprime d'abord).";
  };
  struct Cas {
    std::string nom;
    std::vector<std::string> siens;  // the user's files beside the request
  };
  // The user's file is in turn the PDF, only the Word twin, and both. A twin alone is enough to
  // refuse the production, because the default export would write over it.
  const std::vector<Cas> cas{{"existant", {"existant.pdf"}},
                             {"lettre", {"lettre.docx"}},
                             {"contrat", {"contrat.pdf", "contrat.docx"}}};
  for (const auto& c : cas) {
    std::vector<fs::path> siens;
    for (const auto& n : c.siens) {
      siens.push_back(documents / n);
      tests::ecrire_fichier(siens.back(), "à l'utilisateur : " + n);
    }
    const fs::path pdf = documents / (c.nom + ".pdf");
    // The same question can be asked before producing. It returns the files in the way, and the
    // production below must refuse for exactly that list.
    EXPECT_EQ(a.fichiers_d_autrui(pdf, "docx"), siens) << c.nom;
    const auto r = a.produire(court("Devis"), pdf, std::nullopt, contexte_de());
    EXPECT_FALSE(r.ok) << c.nom;
    EXPECT_EQ(r.contenu, phrase(siens));
    for (const auto& n : c.siens) EXPECT_EQ(tests::lire_fichier(documents / n), "à l'utilisateur : " + n);
    // Nothing was written where nothing stood, and no state was kept.
    EXPECT_EQ(fs::exists(pdf), siens.front() == pdf) << c.nom;
    // The last entry is the Word file whenever the user had one. For "existant" it is the PDF, so
    // no .docx may have appeared.
    EXPECT_EQ(fs::exists(documents / (c.nom + ".docx")), siens.back().extension() == ".docx") << c.nom;
    EXPECT_FALSE(a.composition_de(pdf).ok()) << c.nom;
  }
  // The refusals come before the writer is called, not after an export that is then undone.
  EXPECT_EQ(docx->appels.load(), 0);

  // Without the DOCX export, the user's Word file beside is not in the way.
  Atelier sans_docx = atelier();
  const auto pdf_seul = sans_docx.produire(court("Lettre"), documents / "lettre.pdf", std::nullopt, contexte_de());
  ASSERT_TRUE(pdf_seul.ok) << pdf_seul.contenu;
  EXPECT_EQ(tests::lire_fichier(documents / "lettre.docx"), "à l'utilisateur : lettre.docx");

  // What the workshop produced, PDF and twin, it produces again in place.
  const fs::path rapport = documents / "rapport.pdf";
  ASSERT_TRUE(a.produire(court("Rapport", "Première version."), rapport, std::nullopt, contexte_de()).ok);
  // Both files exist by now, yet neither is reported, because the state of rapport.pdf records the
  // DOCX export and so covers the twin as well.
  EXPECT_TRUE(a.fichiers_d_autrui(rapport, "docx").empty());
  const auto refait = a.produire(court("Rapport", "Seconde version."), rapport, std::nullopt, contexte_de());
  ASSERT_TRUE(refait.ok) << refait.contenu;
  EXPECT_EQ(refait.fichiers_produits,
            (std::vector<std::string>{rapport.string(), (documents / "rapport.docx").string()}));
  EXPECT_NE(texte_du_pdf(rapport).find("Seconde version."), std::string::npos);
  // A produced PDF whose state has no DOCX export: the Word file beside it is the user's.
  EXPECT_EQ(a.fichiers_d_autrui(documents / "lettre.pdf", "docx"), std::vector<fs::path>{documents / "lettre.docx"});

  // A name with a control character is refused before anything is written.
  const auto coupe = a.produire(court("Coupé"), documents / "rapport\nfinal.pdf", std::nullopt, contexte_de());
  // The name is checked first. The message shows the newline as a backslash and an n, which keeps
  // the refusal on one line.
  EXPECT_FALSE(coupe.ok);
  EXPECT_TRUE(coupe.contenu.starts_with("Document non produit : le chemin « " + documents.string() +
                                        "/rapport\\nfinal.pdf » contient un caractère de contrôle (\\n)"))
      << coupe.contenu;
  EXPECT_FALSE(fs::exists(documents / "rapport\nfinal.pdf"));
}

// --- Concurrency ------------------------------------------------------------------------------

TEST_F(AtelierTest, deux_productions_du_meme_chemin_laissent_un_etat_qui_decrit_le_pdf_ecrit) {
  Atelier a = atelier();
  const fs::path pdf = documents / "partage.pdf";
  // Each round is only a chance for the two productions to overlap, so several rounds make an
  // interleaving more likely to show.
  for (int tour = 0; tour < 10; ++tour) {
    // Holds both threads until the second has arrived, so the productions start together instead
    // of one finishing while the other is being created. A latch serves once, hence a new one for
    // each round.
    std::latch depart(2);
    const auto produire = [&](const std::string& marque) {
      depart.arrive_and_wait();
      const auto r = a.produire(court("Partagé", "Version " + marque + "."), pdf, std::nullopt,
                                contexte_de("run-" + marque));
      EXPECT_TRUE(r.ok) << r.contenu;
    };
    std::thread premier(produire, "alpha");
    std::thread second(produire, "omega");
    premier.join();
    second.join();
    // Either thread may win. The test only asks that the stored paragraph, alpha or omega, be the
    // one in the PDF, which would break if one production's state could land beside the other's
    // file.
    const auto etat = a.composition_de(pdf);
    ASSERT_TRUE(etat.ok());
    const auto* paragraphe = std::get_if<domain::Paragraphe>(&etat->blocs.at(1));
    // The pointer is null if the second block is not a paragraph, and the next line reads through
    // it, so the test has to stop here in that case.
    ASSERT_NE(paragraphe, nullptr);
    EXPECT_NE(texte_du_pdf(pdf).find(paragraphe->texte), std::string::npos) << "tour " << tour;
  }
}

}  // namespace
}  // namespace orvalin::documents::application
