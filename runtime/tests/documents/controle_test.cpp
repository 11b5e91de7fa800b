// The document checks: the length a request fixes, the reduced captions, each
// of the thirteen checks on its edge cases, the bad grids, pieces and PDFs
// that must not lose the report, and the workshop handing the control the
// file it wrote.

#include "documents/application/controle.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using domain::Bloc;
using domain::Composition;
using domain::StyleDocument;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using Images = std::vector<std::pair<std::string, std::string>>;

// What one call of the control is given.
struct Essai {
  Composition composition;
  // No such file by default: the checks that read the rendered pages stay silent, and a test on
  // the text alone sees no page message.
  fs::path pdf = "/aucun/dossier/document.pdf";
  Json grille = Json::array();
  Images images{};
  bool numerotation = true;
  StyleDocument style{};
  std::string demande{};
  // Filled share of the pages, from 0 to 1, first page first. Empty means the measure failed,
  // which is not the same as a document of no pages.
  std::optional<std::vector<double>> remplissages{};
};

Composition avec(std::vector<Bloc> blocs) { return Composition{"Mémoire technique", std::move(blocs)}; }

domain::Paragraphe paragraphe(std::string texte) { return domain::Paragraphe{.texte = std::move(texte)}; }

domain::Titre titre(std::string texte, int niveau = 1, std::vector<std::string> exigences = {}) {
  return domain::Titre{.texte = std::move(texte), .niveau = niveau, .exigences = std::move(exigences)};
}

domain::Tableau tableau(std::vector<std::vector<std::string>> lignes) {
  domain::Tableau t;
  t.colonnes = {"Étape", "Date"};
  t.lignes = std::move(lignes);
  return t;
}

domain::Image image(std::string chemin, std::string legende) {
  domain::Image i;
  i.chemin = std::move(chemin);
  i.legende = std::move(legende);
  return i;
}

domain::Graphique graphique(std::string legende) {
  domain::Graphique g;
  g.style = "bar";
  g.libelles = {"2024", "2025"};
  g.series = {domain::Serie{.nom = "CA", .valeurs = {1.0, 2.0}}};
  g.legende = std::move(legende);
  return g;
}

std::chrono::year_month_day le(int jour, unsigned mois, int annee) {
  return std::chrono::year(annee) / std::chrono::month(mois) / std::chrono::day(static_cast<unsigned>(jour));
}

// A PDF drawn page by page, each page its lines of text.
fs::path pdf_de(const fs::path& chemin, const std::vector<std::vector<std::string>>& pages) {
  std::vector<tests::PageDEssai> dessins;
  for (const auto& lignes : pages) dessins.push_back({tests::texte_de_page(lignes)});
  tests::ecrire_fichier(chemin, tests::pdf_d_essai(dessins));
  return chemin;
}

// A page of text long enough never to be empty.
std::vector<std::string> page_pleine(int numero) {
  return {"Organisation du chantier, partie " + std::to_string(numero) + ".",
          "Les travaux avancent par travées successives."};
}

class ControleTest : public ::testing::Test {
 protected:
  tests::DossierTemporaire dossier;
  // GoogleTest builds a new fixture for each test, so a test starts with a control that has kept
  // no piece text. Within the test the same control serves all the calls, which lets a second call
  // reuse what the first one read.
  ControleDesDocuments controle{adapters::moteur_en_processus()};

  std::vector<std::string> controler(const Essai& e) {
    // Members are matched by position, so this list has to follow the field order of
    // DemandeDeControle. It is built again at each call and sees what the test changed in e since
    // the last one.
    const DemandeDeControle d{e.composition, e.pdf,   e.grille, e.images, e.numerotation,
                              e.style,       e.demande, e.remplissages};
    return controle.controler(d);
  }
};

// --- The requested length and the reduced caption ----------------------------------

TEST(PagesDemandees, la_longueur_que_fixe_une_demande) {
  // Figures and number words both count. A two-sided wording wins over a page count in the same
  // text, so recto-verso, trois pages gives 2. A cover page is no length: une page de garde gives
  // nothing, and the search goes on to 4 in une page de garde puis 4 pages. A count of 100 is not
  // taken as a length, and a number too long for an int gives nothing instead of an error.
  const std::vector<std::pair<std::string, std::optional<int>>> cas{
      {"une note de deux pages", 2},
      {"un one-pager pour le client", 1},
      {"tout sur une seule page", 1},
      {"recto-verso, trois pages", 2},
      {"en RECTO  VERSO", 2},
      {"a two-sided flyer", 2},
      {"une page de garde soignée", std::nullopt},
      {"un dossier de 100 pages", std::nullopt},
      {"sept pages au plus", 7},
      {"Deux-Pages", 2},
      {"3 pages", 3},
      {"aucune page blanche", std::nullopt},
      {"la limite « 99999999999999999999 pages »", std::nullopt},
      {"une page de garde puis 4 pages", 4},
      {"", std::nullopt},
  };
  for (const auto& [demande, attendu] : cas) EXPECT_EQ(pages_demandees(demande), attendu) << demande;
}

TEST(NormaliserLegende, la_legende_reduite_pour_la_comparer) {
  // Case, accents, punctuation and repeated blanks go, and an apostrophe joins its two sides:
  // l'école becomes lecole. The word Illustration is dropped when a colon follows, so Illustration
  // de la toiture keeps it.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Illustration : Façade  nord de l'école.", "facade nord de lecole"},
      {"  ILLUSTRATION:Pose du bardage (lot 3) ", "pose du bardage lot 3"},
      {"Illustration de la toiture", "illustration de la toiture"},
      {"Façade, côté cour", "facade cote cour"},
      {"", ""},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(normaliser_legende(texte), attendu) << texte;
}

// --- The checks ----------------------------------------------------------------------

TEST_F(ControleTest, sans_grille_sans_photo_et_d_un_texte_propre_rien_n_est_releve) {
  Essai e{avec({titre("Organisation"), paragraphe("Le chantier commence lundi par l'installation des accès.")})};
  EXPECT_THAT(controler(e), IsEmpty());

  // The same on the PDF the renderer wrote, with its own fills and openings.
  const Composition c = e.composition;
  e.pdf = dossier / "propre.pdf";
  ASSERT_TRUE(adapters::moteur_en_processus()->rendre(c, e.pdf, tests::style_d_essai(), langues::Langue::FR, {}).ok());
  auto parts = adapters::moteur_en_processus()->remplissage_des_pages(e.pdf);
  ASSERT_TRUE(parts.ok());
  e.remplissages = *parts;
  e.style = tests::style_d_essai();
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, la_longueur_demandee_compte_les_pages_mesurees) {
  const std::string trop =
      "la demande fixe 2 page(s), le document en fait 3 : resserre pour tenir en 2 (phrases plus courtes, une section "
      "fusionnée, une figure plus petite ou de côté : position left ou right, un encadré de méthode retiré), sans "
      "perdre un fait utile.";
  Essai e{avec({paragraphe("Une note sur le chantier de la rue du Parc.")})};
  e.demande = "une note de deux pages";
  // The page count is the number of fills, since e.pdf points to no file. Two pages for two
  // requested is accepted; the third one below breaks the limit.
  e.remplissages = std::vector<double>{0.9, 0.9};
  EXPECT_THAT(controler(e), IsEmpty());
  e.remplissages = std::vector<double>{0.9, 0.9, 0.9};
  EXPECT_THAT(controler(e), ElementsAre(trop));
  e.style.genre = "slides";
  EXPECT_THAT(controler(e), IsEmpty());
  // Back to the plain genre, so that the missing measure alone explains the next silence.
  e.style.genre = "";
  e.remplissages.reset();  // a failed measure
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, les_photos_decrites_sans_image_demandent_des_illustrations_et_disent_ou_les_placer) {
  const std::string corps =
      " et le document n'en porte aucune. Chaque photo se place après le paragraphe qui parle de ce qu'elle montre, "
      "ce paragraphe la cite (« figure N »), sa légende dit en quelques mots ce qu'elle apporte à la section ; une "
      "photo sans rapport avec le marché ne se place pas.";
  // Block indices here are 0 to 3: heading, paragraph, heading, paragraph. A photo meant to follow
  // block 1 is therefore inserted at index 2, and one after block 3 at index 4.
  Essai e{avec({titre("Organisation du chantier"), paragraphe("Le ravalement de la façade se fait par travées."),
                titre("Moyens matériels"), paragraphe("Une nacelle sert aux plafonds.")})};
  // The message shows a short form of the description: the label before the colon and the second
  // sentence go, leaving Ravalement de la façade nord de l'école. Ravalement and façade tie it to
  // block 1; nacelle and plafonds tie the other photo to block 3.
  e.images = {{"/photos/facade.jpg", "Chantier : Ravalement de la façade nord de l'école. Photo prise en 2024."},
              {"/photos/nacelle.jpg", "Nacelle élévatrice pour les plafonds."}};
  // The indices are those of the composition as it stands. Inserting at 4 first leaves 2 valid;
  // inserting at 2 first would push the second place to 5, which is why the message asks to work
  // backwards.
  EXPECT_THAT(controler(e),
              ElementsAre("Ajoute des illustrations : 2 photo(s) décrite(s) sont disponibles pour ce mémoire "
                          "(facade.jpg, nacelle.jpg)" +
                          corps +
                          " Où les placer (insère de la fin vers le début, les rangs ne bougent pas) : facade.jpg (« "
                          "Ravalement de la façade nord de l'école ») → section « Organisation du chantier » : "
                          "insert_block index 2, bloc image ; nacelle.jpg (« Nacelle élévatrice pour les plafonds ») "
                          "→ section « Moyens matériels » : insert_block index 4, bloc image."));

  // One shared word places nothing; the message still ends with one full stop.
  Images huit;
  // Eight photos pass the six names the message lists, leaving 2 autre(s). Of their description,
  // façade alone meets the text, and the small word de does not count.
  for (const char* nom : {"a", "b", "c", "d", "e", "f", "g", "h"})
    huit.emplace_back(std::string("/photos/") + nom + ".jpg", "Échafaudage de façade");
  e.images = huit;
  EXPECT_THAT(controler(e), ElementsAre("Ajoute des illustrations : 8 photo(s) décrite(s) sont disponibles pour ce "
                                        "mémoire (a.jpg, b.jpg, c.jpg, d.jpg, e.jpg, f.jpg et 2 autre(s))" +
                                        corps));

  // A heading alone that shares two words is chosen, the photo going just after it.
  e.composition.blocs.push_back(titre("Échafaudages de la façade"));
  // The new heading is block 4, so the photo goes to index 5. Its plural Échafaudages matches the
  // singular of the description, which with façade makes the two words.
  e.images = {{"/photos/echafaudage.jpg", "Échafaudage de façade"}};
  EXPECT_THAT(controler(e).front(),
              HasSubstr(" : echafaudage.jpg (« Échafaudage de façade ») → section « Échafaudages de la façade » : "
                        "insert_block index 5, bloc image."));

  // Any image block, anchored or not, silences the message.
  auto ancree = image("/photos/logo.png", "Logo");
  ancree.ancre = std::array<double, 3>{1, 1, 3};
  // logo.png is none of the described photos, yet its presence is enough: the check asks whether
  // the document has an image, not which one.
  e.composition.blocs.push_back(ancree);
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, la_couverture_liste_quinze_exigences_puis_le_reste_et_les_identifiants_inconnus) {
  Essai e{avec({titre("Méthode", 1, {"E99", "E03"}), paragraphe("Nous suivons le phasage demandé.")})};
  // Adds E01 to E21, of which E21 has the kind form and asks for no section.
  for (int i = 1; i <= 21; ++i) {
    const std::string id = (i < 10 ? "E0" : "E") + std::to_string(i);
    e.grille.push_back({{"id", id},
                        {"kind", i == 21 ? "form" : "content"},
                        {"text", "Exigence " + std::to_string(i) + " : " + std::string(100, 'x')},
                        {"quote", "Le candidat décrit sa méthode."},
                        {"file", "/pieces/rc.pdf"},
                        {"page", i}});
  }
  // Entries a damaged grid may hold: they count for what they hold.
  e.grille.push_back({{"id", "E22"}, {"page", "12"}, {"file", nullptr}});  // no kind: content
  e.grille.push_back({{"id", 7}, {"text", "sans identifiant lisible"}});
  e.grille.push_back("pas un objet");
  const auto defauts = controler(e);
  // Twenty requirements lack a section: E01 to E20 without E03, plus E22. Fifteen get a message,
  // the other five share one, and the unknown E99 adds the last: 15 + 1 + 1 = 17.
  ASSERT_THAT(defauts, SizeIs(17));
  // The text is cut at 90 characters: 13 up to the blank after the colon, then 77 of the 100 x.
  EXPECT_EQ(defauts[0], "E01 (Exigence 1 : " + std::string(77, 'x') +
                            ") n'est traitée par aucune section : traite-la dans la section qui convient, en reprenant "
                            "ce que sa citation demande, et ajoute « E01 » aux requirements de son titre.");
  EXPECT_THAT(defauts[2], ::testing::StartsWith("E04 ("));  // E03 is declared
  EXPECT_EQ(defauts[15], "… et 5 autre(s) exigence(s) sans section (requirements view).");
  EXPECT_EQ(defauts[16],
            "E99 : identifiant(s) inconnu(s) de la grille dans requirements ; retire-les, ou pose d'abord l'exigence "
            "avec sa citation (requirements add).");
}

TEST_F(ControleTest, une_grille_de_cinq_cents_entrees_malformees_ne_perd_pas_le_rapport) {
  Essai e{avec({titre("Méthode", 1, {"E01"}), paragraphe("Nous suivons le phasage demandé.")})};
  for (int i = 0; i < 500; ++i) {
    Json entree{{"id", "E01"}};
    // Five shapes of damage, a hundred entries each. A field of the wrong type has to be passed
    // over, not thrown on, or one entry would cost the messages of all the other checks.
    switch (i % 5) {
      case 0: entree["page"] = "12"; entree["file"] = "/pieces/absente.pdf"; break;
      case 1: entree["file"] = nullptr; entree["page"] = 3; break;
      case 2: entree["id"] = 7; entree["kind"] = "form"; entree["quote"] = 12; break;
      case 3: entree["page"] = -4; entree["file"] = dossier.chemin().string(); break;
      // 1e300 lies far outside the range of int, and converting it without a range check is
      // undefined behaviour in C++.
      default: entree["page"] = 1e300; entree["file"] = "/pieces/x.pdf"; entree["kind"] = nullptr;
    }
    e.grille.push_back(entree);
  }
  // E01 is declared by the heading and held by the entries with a readable identifier, so there is
  // neither an uncovered requirement nor an unknown one.
  EXPECT_THAT(controler(e), IsEmpty());
  // A grid that is not a list holds no requirement: the declared one is unknown.
  e.grille = Json::object({{"id", "E01"}});
  EXPECT_THAT(controler(e), ElementsAre(::testing::StartsWith("E01 : identifiant(s) inconnu(s) de la grille")));
}

TEST_F(ControleTest, les_figures_non_citees_les_legendes_defensives_et_les_numeros_casses) {
  // Figures are numbered in block order, charts and images together: the first chart is 1, the
  // photo 2, the last chart 3. The paragraph cites 1 and 3, the second with a capital, which
  // leaves 2.
  Essai e{avec({titre("Résultats"), paragraphe("Comme le montre la figure 1, puis la Figure 3, le chiffre monte."),
                graphique("Évolution du chiffre d'affaires depuis 2020 en milliers d'euros"),
                image("/photos/chantier.jpg", "Vue du chantier, figure 2 ; ne représente pas le matériel"),
                graphique("Effectifs")})};
  // The caption of the photo contains figure 2 itself, but a caption is no citation, so the figure
  // still counts as uncited. Its words ne représente pas give the second message.
  EXPECT_THAT(
      controler(e),
      ElementsAre(
          "figure 2 (chantier.jpg) n'est citée nulle part : cite-la (« figure 2 ») dans le paragraphe de la section "
          "qu'elle illustre, et place-la juste après ce paragraphe ; si aucune section ne parle de ce qu'elle montre, "
          "retire-la.",
          "la légende de la figure 2 (chantier.jpg) dit ce que la photo n'est pas : écris en une phrase ce qu'elle "
          "apporte à la section."));

  // «figure 4» with three figures, and an overflowing number, are broken numbers.
  e.composition.blocs.push_back(paragraphe("Voir la figure 2, la figure 3, la figure 4 et la figure 99999999999999999999."));
  const auto defauts = controler(e);
  EXPECT_EQ(defauts.back(),
            "« figure 4 », « figure 99999999999999999999 » ne renvoie(nt) à aucune figure (le document en compte 3) : "
            "corrige le numéro ou ajoute l'image.");
  // A chart is named by the first 40 characters of its caption.
  e.composition.blocs = {paragraphe("Pas de renvoi ici."), graphique(std::string(50, 'c'))};
  EXPECT_THAT(controler(e).front(), ::testing::StartsWith("figure 1 (" + std::string(40, 'c') + ") n'est citée"));
}

TEST_F(ControleTest, une_legende_recopiee_de_la_description_est_signalee_sous_son_numero) {
  Essai e{avec({titre("Moyens"), paragraphe("La figure 1 et la figure 2 montrent nos moyens."),
                graphique("Heures de formation"), image("/photos/nacelle.jpg", "Nacelle élévatrice, 12 m.")})};
  // The folders differ, /profil against /photos: the pair is made on the file name. Caption and
  // description both reduce to nacelle elevatrice 12 m, one losing its comma and period, the other
  // its Illustration prefix.
  e.images = {{"/profil/nacelle.jpg", "Illustration : Nacelle élévatrice 12 m"}};
  const std::string recopie =
      "la légende de la figure 2 recopie la description de la photo : écris ce qu'elle apporte à la section, en "
      "quelques mots (« Finition au rouleau des murs des circulations », « Accès aux plafonds jusqu'à 8 m »).";
  EXPECT_THAT(controler(e), ElementsAre(recopie));
  // A long description held inside the caption is copied too; a short one is not.
  e.images = {{"/profil/nacelle.jpg", "Matériel : nacelle élévatrice articulée"}};
  // Reduced, the description begins with materiel, a label that is not dropped as Illustration is,
  // so it is not found whole in the caption. Without that label, the next description is held in
  // the caption and the message returns.
  std::get<domain::Image>(e.composition.blocs[3]).legende = "Notre nacelle élévatrice articulée, 12 m";
  EXPECT_THAT(controler(e), IsEmpty());
  e.images = {{"/profil/nacelle.jpg", "nacelle élévatrice articulée"}};
  EXPECT_THAT(controler(e), ElementsAre(recopie));
}

TEST_F(ControleTest, les_titres_numerotes_a_la_main_seulement_quand_la_mise_en_page_numerote) {
  // Four headings count as numbered: those starting with 1., 2), A. and the bare 2026. The message
  // quotes the first three and gives the total. The pattern is wider than that of
  // sans_numero_de_section, which leaves 2024 en chiffres alone.
  Essai e{avec({titre("1. Faits"), paragraphe("Le dégât des eaux date de mars."), titre("2) Objet"),
                paragraphe("La reprise des plâtres."), titre("A. Contexte"), paragraphe("Un logement occupé."),
                titre("2026 Bilan"), paragraphe("Le bilan de l'année."), titre("Méthode"),
                paragraphe("Les étapes du chantier.")})};
  EXPECT_THAT(controler(e), ElementsAre("4 titre(s) numéroté(s) à la main (« 1. Faits », « 2) Objet », « A. Contexte "
                                        "») : retire le numéro du texte du titre, la mise en page numérote déjà "
                                        "(sinon le rendu porte deux numéros)."));
  e.numerotation = false;
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, les_pages_d_obligation_sans_exigence_d_une_piece_citee_et_les_pieces_illisibles) {
  const fs::path piece = pdf_de(dossier / "CCTP.pdf", {{"Le titulaire doit fournir un planning."},
                                                      {"Présentation du site et de ses accès."},
                                                      {"Le port du casque est obligatoire sur le chantier."}});
  Essai e{avec({titre("Méthode", 1, {"E01"}), paragraphe("Nous suivons le phasage demandé.")})};
  // Pages 1 and 3 of the piece carry an obligation, through doit and obligatoire. The requirement
  // cites page 1, which settles that page and leaves page 3 to report.
  e.grille = Json::array({{{"id", "E01"}, {"file", piece.string()}, {"page", 1}}});
  const std::string message =
      "CCTP.pdf : pages 3, qui imposent une obligation, sans exigence tirée : relis-les, pose les exigences qui "
      "concernent le mémoire (requirements add), traite-les dans la section qui convient et déclare-les dans les "
      "requirements de son titre.";
  EXPECT_THAT(controler(e), ElementsAre(message));
  EXPECT_THAT(controler(e), ElementsAre(message));  // from the kept texts

  // A changed piece is read again.
  pdf_de(piece, {{"Le titulaire doit fournir un planning."}, {"Présentation du site."}, {"Plan d'accès au site."}});
  // Page 3 no longer imposes anything. A control that relied on the text it kept would still
  // report it, so the silence shows that the change of the file was noticed.
  EXPECT_THAT(controler(e), IsEmpty());

  // Pieces that cannot be read are skipped: missing, a folder, a FIFO, too
  // large, scanned, encrypted; a text piece is one page.
  const fs::path fifo = dossier / "tube.pdf";
  // Opening a FIFO for reading blocks until a writer comes, so a control that opened it without
  // looking at its type would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path grosse = dossier / "grosse.txt";
  tests::ecrire_fichier(grosse, "Le titulaire doit tout.");
  // Grows the file to 60 MiB. Its first bytes hold an obligation, which would appear in the
  // messages if the file were read despite its size.
  fs::resize_file(grosse, 60ULL * 1024 * 1024);
  const fs::path scannee = dossier / "scan.pdf";
  tests::ecrire_fichier(scannee, tests::pdf_d_essai({{[](cairo_t* cr) { tests::poser_une_image(cr, 72, 72, 400, 600); }}}));
  const fs::path chiffree = dossier / "chiffre.pdf";
  tests::ecrire_fichier(chiffree, tests::pdf_chiffre(tests::pdf_d_essai({{tests::texte_de_page({"Il doit."})}})));
  const fs::path texte = dossier / "note.txt";
  tests::ecrire_fichier(texte, "Le candidat doit joindre ses références.");
  e.grille = Json::array();
  // Seven pieces share one identifier, each cited at page 2. note.txt has page 1 alone, so its
  // obligation is not covered and it is the one piece reported; the six others are skipped without
  // ending the check.
  for (const fs::path& p : {fs::path("/aucune/piece.pdf"), dossier.chemin(), fifo, grosse, scannee, chiffree, texte})
    e.grille.push_back({{"id", "E01"}, {"file", p.string()}, {"page", 2}});
  EXPECT_THAT(controler(e), ElementsAre("note.txt : pages 1, qui imposent une obligation, sans exigence tirée : "
                                        "relis-les, pose les exigences qui concernent le mémoire (requirements add), "
                                        "traite-les dans la section qui convient et déclare-les dans les requirements "
                                        "de son titre."));
}

TEST_F(ControleTest, deux_titres_qui_se_suivent_sont_en_double_ou_une_section_vide) {
  // Accès at 0 and 1 differ by outer blanks, which the comparison ignores. Sécurité at 3 meets a
  // heading of the same level and is empty; Délais at 6 meets a level 2 heading and is not, since
  // a subsection is content. Annexe closes the document and is not reported.
  Essai e{avec({titre("Accès"), titre(" Accès "), paragraphe("Par la rue du Parc."), titre("Sécurité"),
                titre("Qualité"), paragraphe("Contrôles à chaque étape."), titre("Délais"),
                titre("Phasage", 2), paragraphe("Trois phases."), titre("Annexe")})};
  EXPECT_THAT(controler(e),
              ElementsAre("titre « Accès » en double (blocs 0 et 1) : retire le premier (edit_document, remove_block, "
                          "index 0) ; vérifie que le contenu de la section est là.",
                          "section « Sécurité » vide (bloc 3, suivie d'un titre) : écris son contenu (insert_block "
                          "après ce titre) ou retire le titre."));
  std::vector<Bloc> vides;
  // Twenty headings in a row make nineteen empty sections, the last having no heading after it,
  // and the messages stop at 15.
  for (int i = 0; i < 20; ++i) vides.push_back(titre("Partie " + std::to_string(i)));
  e.composition.blocs = vides;
  EXPECT_THAT(controler(e), SizeIs(15));
}

TEST_F(ControleTest, une_case_trop_longue_par_tableau_avec_son_extrait) {
  // The long cell has 59 + 1 + 80 = 140 characters, above the limit of 120. The excerpt in the
  // message ends after the 59 letters, with no blank before the ellipsis.
  domain::Tableau t = tableau({{"Pose", std::string(59, 'a') + " " + std::string(80, 'b')}, {"Dépose", "court"}});
  t.colonnes = {std::string(200, 'E'), "Détail"};  // headers are not cells
  Essai e{avec({paragraphe("Les étapes sont détaillées ici."), t, tableau({{"Un", "Deux"}})})};
  EXPECT_THAT(controler(e),
              ElementsAre("tableau du bloc 1 : 1 case(s) trop longue(s) (plus de 120 caractères, la première : « " +
                          std::string(59, 'a') +
                          "… ») : une case dit une valeur ou un libellé de quelques mots ; mets l'explication dans la "
                          "note du tableau (note) ou dans le texte qui le suit (edit_document, replace_block)."));
}

TEST_F(ControleTest, les_restes_a_remplir_sauf_un_xxx_de_numerotation_romaine) {
  const std::string reste =
      "reste(s) à remplir : « XXX » ; remplace-les par l'information (demande-la si tu ne l'as pas) ou retire la "
      "phrase : rien ne se livre « à compléter ».";
  Essai e{avec({paragraphe("Le lot XXX est attribué à l'entreprise.")})};
  EXPECT_THAT(controler(e), ElementsAre(reste));
  // XX settles nothing: like XXX it is one repeated letter, so the message stays.
  e.composition.blocs.push_back(paragraphe("Voir le chapitre XX du règlement."));
  EXPECT_THAT(controler(e), ElementsAre(reste));
  // XII is a clear Roman numeral, so the document is taken to number that way and XXX reads as 30.
  e.composition.blocs.push_back(paragraphe("Le chapitre XII traite des pénalités."));
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, l_ecriture_markdown_renvois_sources_en_bloc_et_un_contrat_sans_restes) {
  // One text for four checks: bold marks and a leading dash, two references to a place on the
  // page, a source cited whole, and words left to fill in. The second list item names article 4.2
  // and is not reported.
  Essai e{avec({paragraphe("Le **planning** est détaillé dans le tableau ci-dessous et en page 3."),
                domain::Liste{.elements = {"- Pose conformément au CCTP.", "Dépose selon le CCTP, article 4.2."}},
                paragraphe("Le montant reste à compléter.")})};
  const std::string markdown =
      "syntaxe Markdown dans le texte (« ** », « - ») : écris en texte brut ; la structure passe par les blocs "
      "(titre, liste, tableau).";
  const std::string renvois =
      "renvoi(s) « en page 3 », « le tableau ci-dessous » : la mise en page peut les démentir ; renvoie par « figure "
      "N » ou par le titre de la section.";
  const std::string en_bloc =
      "source(s) citée(s) en bloc : « conformément au CCTP » ; cite l'article, la clause, la page ou la décision "
      "précise là où tu t'en sers, au niveau où le dossier la donne (n°, juridiction, date, grade).";
  EXPECT_THAT(controler(e), ElementsAre("reste(s) à remplir : « à compléter » ; remplace-les par l'information "
                                        "(demande-la si tu ne l'as pas) ou retire la phrase : rien ne se livre « à "
                                        "compléter ».",
                                        markdown, renvois, en_bloc));
  // In a contract the words left to fill in are accepted, so that message goes; the other three
  // keep their order.
  e.style.genre = "contract";
  EXPECT_THAT(controler(e), ElementsAre(markdown, renvois, en_bloc));
}

TEST_F(ControleTest, les_renvois_et_les_sources_en_bloc_dans_chaque_langue_livree) {
  const auto renvois = [](const std::string& liste) {
    return "renvoi(s) " + liste +
           " : la mise en page peut les démentir ; renvoie par « figure N » ou par le titre de la section.";
  };
  const auto en_bloc = [](const std::string& liste) {
    return "source(s) citée(s) en bloc : " + liste +
           " ; cite l'article, la clause, la page ou la décision précise là où tu t'en sers, au niveau où le dossier "
           "la donne (n°, juridiction, date, grade).";
  };
  // A source is reported when nothing precise goes with it. The article may come before it, as in
  // l'article 3 du CCAP, after a comma or in brackets; the second text does all three and gets no
  // message. In English, section 3 clears the contract documents in the same way. The phrases are
  // listed in alphabetical order, not in that of the text, so la page suivante comes before le
  // schéma ci-contre.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cas{
      {"La pose suit le schéma ci-contre, puis la page suivante détaille les reprises.",
       {renvois("« la page suivante », « le schéma ci-contre »")}},
      {"Conformément à l'article 3 du CCAP, selon le CCTP, article 4, et au sens du code du travail (art. L4121-1).",
       {}},
      {"Les reprises se font selon la jurisprudence et conformément au Code du travail.",
       {en_bloc("« conformément au Code du travail », « selon la jurisprudence »")}},
      {"As shown in the table below, the works are listed, see page 4, and the team is described on the next page "
       "of this document for the client.",
       {renvois("« on the next page », « see page 4 », « the table below »")}},
      {"The works are done in accordance with the building regulations and according to the contract documents, "
       "section 3, of the project for the client.",
       {en_bloc("« in accordance with the building regulations »")}},
  };
  for (const auto& [texte, attendu] : cas) {
    Essai e{avec({paragraphe(texte)})};
    EXPECT_EQ(controler(e), attendu) << texte;
  }
}

TEST_F(ControleTest, la_charte_annoncee_que_le_rendu_n_applique_pas) {
  // The theme's own colour, written in lower case, is applied.
  std::string primaire = adapters::theme_de(StyleDocument{}).primaire;
  for (char& c : primaire) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Colours are compared without regard to case and printed in capitals: #3a7d44 comes out as
  // #3A7D44, while primaire, which the default theme applies, is not listed.
  Essai e{avec({paragraphe("Notre charte : le vert #3a7d44, le bleu " + primaire + ", en Calibri et Georgia.")})};
  const std::string suite =
      ", que le rendu n'applique pas : applique la charte par le style (couleur, couleur_texte, couleur_de_fond, "
      "police, police_titres — chemin du fichier de police du dossier) ou retire la phrase qui l'annonce.";
  EXPECT_THAT(controler(e), ElementsAre("le texte annonce #3A7D44, Calibri, Georgia" + suite));
  // An announced value is cleared by a style field holding it: Calibri through police, the green
  // through couleur_texte. Georgia is left until police_titres names it.
  e.style.police = "Calibri";
  e.style.couleur_texte = "#3A7D44";
  EXPECT_THAT(controler(e), ElementsAre("le texte annonce Georgia" + suite));
  e.composition.titre = "Charte Georgia";
  e.style.police_titres = "Georgia";
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, une_date_de_travail_au_week_end_dans_un_planning_ou_un_gantt) {
  const auto week_end = [](const std::string& date) {
    return "« " + date +
           " » tombe un week-end (samedi ou dimanche) : une date de travail se pose un jour ouvré ; si c'est voulu "
           "(salon, voyage, permanence), garde-la.";
  };
  // 19/12/2026 is a Saturday.
  const std::vector<std::pair<std::vector<std::vector<std::string>>, std::vector<std::string>>> tableaux{
      {{{"Pose", "15/12/2026"}, {"Réception", "le 19/12/2026"}, {"Levée", "22/12/2026"}}, {week_end("19/12/2026")}},
      {{{"Pose", "15/12/2026"}, {"Réception", "19/12/2026"}, {"Levée", "20/12/2026"}}, {}},
      {{{"Pose", "15/12/2026"}, {"Salon", "19–20/12/2026"}, {"Levée", "22/12/2026"}}, {week_end("19–20/12/2026")}},
      {{{"Pose", "15/12/2026"}, {"Faux", "31/02/2026"}, {"Réception", "19/12/2026"}}, {}},
      {{{"Pose", "1er décembre 2026"}, {"Visite", "samedi 5 DÉCEMBRE 2026"}, {"Levée", "8/12/2026"}},
       {week_end("5 DÉCEMBRE 2026")}},
      {{{"Pose", "21–18/12/2026"}, {"Visite", "19/12/2026"}, {"Levée", "8/12/2026"}}, {week_end("19/12/2026")}},
  };
  // A weekend date is reported when it is the exception in its table: one in three is, two in
  // three are not. 31/02/2026 does not exist and is not counted, which leaves one weekend date in
  // two and no message. A range such as 19–20/12/2026 is quoted whole, and the reversed
  // 21–18/12/2026 gives no message of its own. Month names match in capitals too, accent included.
  for (const auto& [lignes, attendu] : tableaux) {
    Essai e{avec({paragraphe("Le planning des travaux est le suivant."), tableau(lignes)})};
    EXPECT_EQ(controler(e), attendu) << lignes[1][1];
  }

  domain::Gantt gantt;
  gantt.legende = "Planning";
  // The start date decides: Pose and Nettoyage begin at a weekend and are reported, Dépose begins
  // on Friday 18 and is not, though it ends on Saturday. Two tasks out of three do not silence a
  // Gantt chart as two dates out of three silence a table.
  gantt.taches = {{.nom = "Pose", .debut = le(19, 12, 2026), .fin = le(20, 12, 2026)},
                  {.nom = "Dépose", .debut = le(18, 12, 2026), .fin = le(19, 12, 2026)},
                  {.nom = "Nettoyage", .debut = le(20, 12, 2026), .fin = le(20, 12, 2026)}};
  Essai e{avec({paragraphe("Le planning de la figure 1."), gantt})};
  EXPECT_THAT(controler(e), ElementsAre(week_end("Pose (19/12/2026)"), week_end("Nettoyage (20/12/2026)")));
}

// --- The rendered pages --------------------------------------------------------------

TEST_F(ControleTest, une_page_vide_n_est_ni_creuse_ni_un_bas_vide_et_la_derniere_page_se_mesure) {
  Essai e{avec({paragraphe("Le rapport de chantier.")})};
  // Page 2 holds its own number and nothing else, and a page number does not count as content.
  e.pdf = pdf_de(dossier / "rapport.pdf", {page_pleine(1), {"Page 2"}, page_pleine(3)});
  // Page 2 has a fill of 0, low enough for the hollow-page and empty-bottom messages, but the
  // empty-page message stands in for them. The last page, at 0.3, is under half.
  e.remplissages = std::vector<double>{0.9, 0.0, 0.3};
  // The message turns the fill into lines: 0.3 of the usable height divided by 15, then rounded.
  // Working from hauteur_utile keeps the expected text right if that height changes.
  const long long lignes = std::llround(std::nearbyint(0.3 * documents::hauteur_utile() / 15.0));
  EXPECT_THAT(controler(e),
              ElementsAre("page 2 vide ou presque : retire ce qui la crée ou complète la section.",
                          "dernière page (3) remplie à 30 % (≈ " + std::to_string(lignes) +
                              " lignes) : resserre pour finir sur la page d'avant (texte plus court, tableau resserré, "
                              "figure plus petite ou de côté : position left ou right), ou étoffe ce qui manque au "
                              "lecteur."));
  // An empty last page gets both messages; the fills missing, only the empty page.
  e.pdf = pdf_de(dossier / "rapport.pdf", {page_pleine(1), {" Page 2 "}});
  // A fill of 0 would work out at no line, but the message shows 1.
  e.remplissages = std::vector<double>{0.9, 0.0};
  EXPECT_THAT(controler(e), ElementsAre("page 2 vide ou presque : retire ce qui la crée ou complète la section.",
                                        HasSubstr("dernière page (2) remplie à 0 % (≈ 1 lignes)")));
  // Empty pages are found in the text of the PDF, so that message survives without the fills; the
  // last-page message needs them.
  e.remplissages.reset();
  EXPECT_THAT(controler(e), ElementsAre("page 2 vide ou presque : retire ce qui la crée ou complète la section."));
}

TEST_F(ControleTest, les_pages_creuses_selon_la_couverture_le_genre_et_la_derniere_page) {
  const auto creuse = [](int page, int p) {
    return "page " + std::to_string(page) + " remplie à moins d'un tiers (" + std::to_string(p) +
           " %) : rapproche ce qui suit (une figure de côté du texte : position left ou right), retire ce qui la coupe "
           "(sommaire ou couverture d'un document court, figure trop haute) ou resserre la section.";
  };
  Essai e{avec({paragraphe("Le rapport de chantier.")})};
  e.pdf = pdf_de(dossier / "rapport.pdf", {page_pleine(1), page_pleine(2), page_pleine(3), page_pleine(4)});
  // Pages 1 and 2 are under a third; 0.125 is 12.5 %, shown as 12. Page 4 is the last and answers
  // to its own limit of half, which 0.49 misses.
  e.remplissages = std::vector<double>{0.1, 0.125, 0.9, 0.49};
  auto defauts = controler(e);
  ASSERT_THAT(defauts, SizeIs(3));
  EXPECT_EQ(defauts[0], creuse(1, 10));
  EXPECT_EQ(defauts[1], creuse(2, 12));  // halves to the even neighbour
  EXPECT_THAT(defauts[2], ::testing::StartsWith("dernière page (4) remplie à 49 % (≈ "));
  e.style.page_de_garde = true;
  // With a cover, page 1 is not judged despite its 0.1. Page 2 at 0.2 is hollow, and 0.5 on the
  // last page is not under half.
  e.remplissages = std::vector<double>{0.1, 0.2, 0.9, 0.5};
  EXPECT_THAT(controler(e), ElementsAre(creuse(2, 20)));
  e.style.genre = "slides";
  // Slides are judged far more loosely: 0.04 is reported and 0.06 is not, where a plain document
  // would have both reported. The last slide, at 0.01, gets no message.
  e.remplissages = std::vector<double>{0.1, 0.04, 0.06, 0.01};
  EXPECT_THAT(controler(e), ElementsAre(creuse(2, 4)));
  // A one-page document never gets the last-page message.
  e.style = StyleDocument{};
  e.pdf = pdf_de(dossier / "court.pdf", {page_pleine(1)});
  e.remplissages = std::vector<double>{0.1};
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, un_tableau_qui_ouvre_la_page_suivante_apres_un_bas_vide) {
  Composition c{"Rapport de chantier", {}};
  // Builds four pages of a heading and a sentence, with a page break before all but the first. One
  // more break after the loop makes the table open page 5.
  for (int i = 1; i <= 4; ++i) {
    if (i > 1) c.blocs.emplace_back(domain::SautDePage{});
    c.blocs.emplace_back(titre("Étape " + std::to_string(i)));
    c.blocs.emplace_back(paragraphe("Les travaux de l'étape " + std::to_string(i) + " avancent par travées."));
  }
  c.blocs.emplace_back(domain::SautDePage{});
  c.blocs.emplace_back(tableau({{"Pose", "Lundi"}, {"Dépose", "Mardi"}}));
  c.blocs.emplace_back(paragraphe("Le tableau récapitule les étapes du chantier."));
  Essai e{c};
  e.pdf = dossier / "etapes.pdf";
  e.style = tests::style_d_essai();
  ASSERT_TRUE(adapters::moteur_en_processus()->rendre(c, e.pdf, e.style, langues::Langue::FR, {}).ok());
  // Confirms the set-up: the check under test needs page 5 to open with a table. The engine knows
  // the openings because it rendered this file in this process.
  ASSERT_EQ(adapters::moteur_en_processus()->ouvertures_des_pages(e.pdf).at(5).front(), adapters::Nature::tableau);

  // Page 4 is 79 % full, so 21 % is empty and the table is named as the cause. At 81 % below, the
  // 19 % left is accepted. The last page stays at 0.5 to keep its own message out.
  e.remplissages = std::vector<double>{0.9, 0.9, 0.9, 0.79, 0.5};
  EXPECT_THAT(controler(e), ElementsAre("bas de la page 4 vide (21 %) : un tableau n'y tenait pas et ouvre la page 5 ; "
                                        "resserre-le (moins de lignes, figure plus petite ou de côté : position left "
                                        "ou right), ou déplace avant lui un paragraphe de la suite."));
  e.remplissages = std::vector<double>{0.9, 0.9, 0.9, 0.81, 0.5};
  EXPECT_THAT(controler(e), IsEmpty());
  // A PDF this process did not render has no openings.
  e.pdf = pdf_de(dossier / "autre.pdf", {page_pleine(1), page_pleine(2), page_pleine(3), page_pleine(4), page_pleine(5)});
  // Half of page 4 is empty, yet without openings the control cannot tell what opens page 5 and
  // says nothing.
  e.remplissages = std::vector<double>{0.9, 0.9, 0.9, 0.5, 0.5};
  EXPECT_THAT(controler(e), IsEmpty());
}

TEST_F(ControleTest, la_limite_de_pages_d_une_exigence_de_forme) {
  Essai e{avec({titre("Méthode", 1, {"E05"}), paragraphe("Nous suivons le phasage demandé.")})};
  std::vector<std::vector<std::string>> pages;
  for (int i = 1; i <= 12; ++i) pages.push_back(page_pleine(i));
  // No fills are given here, so the count of 12 compared with the limits comes from the PDF
  // itself.
  e.pdf = pdf_de(dossier / "memoire.pdf", pages);
  const auto forme = [](const std::string& id, const std::string& citation, const std::string& texte) {
    return Json{{"id", id}, {"kind", "form"}, {"quote", citation}, {"text", texte}};
  };
  // E05 sets 10, which 12 pages exceed. The other three must stay silent: 20 is not reached, 12 is
  // reached but not passed, and the number in E07 is too large to be a limit.
  e.grille = Json::array({forme("E05", "Le mémoire fait 10 pages maximum, annexes comprises.", "Longueur du mémoire"),
                          forme("E06", "Le mémoire est remis en un exemplaire.", "au plus 20 pages"),
                          forme("E07", "Jusqu'à « 99999999999999999999 pages » de détail.", "Longueur"),
                          forme("E08", "Un mémoire court.", "12 pages au plus")});
  EXPECT_THAT(controler(e), ElementsAre("12 pages : le document dépasse la limite de 10 page(s) de E05 : resserre "
                                        "d'abord les sections des critères les moins pondérés."));
}

TEST_F(ControleTest, un_pdf_illisible_ou_chiffre_fait_taire_les_pages_rendues_seules) {
  Essai e{avec({titre("Méthode", 1, {"E05"}), paragraphe("Nous suivons le phasage demandé.")})};
  e.grille = Json::array({{{"id", "E05"}, {"kind", "form"}, {"quote", "Une page maximum."}, {"text", "Longueur"}}});
  e.demande = "une page";
  // Three fills of 0.1 would bring hollow-page and last-page messages for a readable PDF. They
  // still give the page count, so the requested length is checked even when the file cannot be
  // read.
  e.remplissages = std::vector<double>{0.1, 0.1, 0.1};
  const std::string longueur =
      "la demande fixe 1 page(s), le document en fait 3 : resserre pour tenir en 1 (phrases plus courtes, une section "
      "fusionnée, une figure plus petite ou de côté : position left ou right, un encadré de méthode retiré), sans "
      "perdre un fait utile.";
  tests::ecrire_fichier(dossier / "abime.pdf", "%PDF-1.4 tronqué");
  tests::ecrire_fichier(dossier / "chiffre.pdf",
                        tests::pdf_chiffre(tests::pdf_d_essai({{tests::texte_de_page({"Page chiffrée."})}})));
  // Truncated, encrypted and missing files end the same way. The one-page limit of E05 is silent
  // too, since it counts the pages read from the PDF and not the fills.
  for (const char* nom : {"abime.pdf", "chiffre.pdf", "absent.pdf"}) {
    e.pdf = dossier / nom;
    EXPECT_THAT(controler(e), ElementsAre(longueur)) << nom;
  }
}

// --- Through the workshop ------------------------------------------------------------

// Records what the workshop hands over, then checks for real.
class ControleEnregistre final : public ControleDuDocument {
 public:
  fs::path chemin;
  std::optional<std::vector<double>> remplissages;
  std::vector<std::string> controler(const DemandeDeControle& d) override {
    // Copied into members so that the test can read them after the workshop returns; a second
    // document overwrites the record of the first.
    chemin = d.chemin;
    remplissages = d.remplissages;
    return vrai.controler(d);
  }

 private:
  ControleDesDocuments vrai;
};

class RevueEnregistree final : public RevueVisuelle {
 public:
  // -1 is no page number: if the review were never called, the list would differ from the empty
  // one it gets when no page is hollow.
  std::vector<int> creuses{-1};
  Revue passe(const std::string&, const fs::path&, const std::vector<int>& pages_creuses) override {
    creuses = pages_creuses;
    return {};
  }
};

TEST_F(ControleTest, l_atelier_donne_au_controle_le_fichier_ecrit_a_cote_d_une_cible_verrouillee) {
  auto enregistre = std::make_shared<ControleEnregistre>();
  auto revue = std::make_shared<RevueEnregistree>();
  OptionsDeLAtelier options;
  options.style_par_defaut = [] { return tests::style_d_essai(""); };
  options.controle = enregistre;
  options.revue = revue;
  options.grille = [](const std::string&) {
    return Json::array({{{"id", "E01"}, {"kind", "form"}, {"quote", "Une seule page, 1 page maximum."},
                         {"text", "Longueur"}}});
  };
  Atelier atelier(dossier / "donnees", options);
  const fs::path documents = dossier / "Documents";
  fs::create_directories(documents);
  const fs::path pdf = documents / "rapport.pdf";
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv-1";
  contexte.run_id = "run-1";
  // The first document respects this request; the second, with its two pages, breaks both it and
  // the one-page limit in the grid.
  contexte.demande = "une note d'une page";
  contexte.voit_les_images = true;
  contexte.fil = [] { return kernel::Fil{}; };
  const Composition une{"Rapport", {titre("Organisation"), paragraphe("Le chantier commence lundi par les accès.")}};
  ASSERT_TRUE(atelier.produire(une, pdf, std::nullopt, contexte).ok);
  EXPECT_EQ(enregistre->chemin, pdf);
  // Takes write permission away from everyone, so the workshop must leave this file alone and
  // write the next document beside it as rapport (2).pdf.
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  Composition deux = une;
  deux.blocs.emplace_back(domain::SautDePage{});
  deux.blocs.emplace_back(titre("Suite"));
  deux.blocs.emplace_back(paragraphe("La réception des travaux a lieu le vendredi suivant."));
  const auto r = atelier.produire(deux, pdf, std::nullopt, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path copie = documents / "rapport (2).pdf";
  ASSERT_EQ(r.fichiers_produits, std::vector<std::string>{copie.string()});
  EXPECT_EQ(enregistre->chemin, copie);
  ASSERT_TRUE(enregistre->remplissages.has_value());
  // Two fills for two pages: a measure of the locked original would give one.
  EXPECT_THAT(*enregistre->remplissages, SizeIs(2));
  // The review's hollow pages come from the same measure.
  EXPECT_EQ(revue->creuses, (*enregistre->remplissages)[0] < CREUSE ? std::vector<int>{1} : std::vector<int>{});
  // The page texts read are the copy's two pages, not the locked original's one.
  EXPECT_THAT(r.contenu, HasSubstr("\n- la demande fixe 1 page(s), le document en fait 2 : "));
  // This count comes from the text of the PDF and the one in the message above from the fills, so
  // the two together show that both followed the copy.
  EXPECT_THAT(r.contenu, HasSubstr("\n- 2 pages : le document dépasse la limite de 1 page(s) de E01 : resserre "
                                   "d'abord les sections des critères les moins pondérés."));
}

}  // namespace
}  // namespace orvalin::documents::application
