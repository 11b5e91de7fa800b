/*
 * Exercises what happens to a composition before it is rendered: clean-up passes that return a
 * corrected copy with the items they dropped, then checks that return refusal or defect sentences.
 * Small builders make one block at a time, and a context built from an ordered thread stands in
 * for a run. The recurring rule is provenance: a number, date, address or reminder counts as
 * sourced when the user or a tool gave it before the model first wrote it. Most expectations
 * compare whole French sentences, so wording, order and number formatting are part of the
 * contract. When a previous composition is passed, blocks taken over from it unchanged are not
 * judged again.
 */
#include "documents/application/refus.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "documents/rapport_volumineux.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using domain::Bloc;
using domain::Composition;

// Writes a real 8 × 8 PNG, the one kind of file here that has to open. ASSERT_EQ needs a function
// returning void, and a failure leaves this helper alone, not the test that called it.
void png(const fs::path& chemin) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  ASSERT_EQ(cairo_surface_write_to_png(surface, chemin.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// A run's context over a thread: (from the model, text) in order.
kernel::ContexteOutil contexte_de(kernel::Fil fil, bool local = false) {
  // The thread is captured by value, so the context stays usable after the argument is gone. In
  // the pairs, true marks text the model wrote and false marks text from the user or a tool.
  kernel::ContexteOutil contexte;
  contexte.fil = [fil] { return fil; };
  contexte.local = local;
  return contexte;
}

// The default caption is long enough to pass the caption check, so tests about files can leave it
// out.
domain::Image image(std::string chemin, std::string legende = "Façade sud avant travaux") {
  return domain::Image{.chemin = std::move(chemin), .legende = std::move(legende)};
}

domain::Titre titre(std::string texte, std::string rappel = {}) {
  return domain::Titre{.texte = std::move(texte), .rappel = std::move(rappel)};
}

// Rows are taken as given, without being squared to the header. A later case relies on this to
// build a row shorter than the others.
domain::Tableau tableau(std::vector<std::string> colonnes, std::vector<std::vector<std::string>> lignes) {
  domain::Tableau t;
  t.colonnes = std::move(colonnes);
  t.lignes = std::move(lignes);
  return t;
}

domain::Graphique graphique(std::string legende, std::vector<double> valeurs) {
  domain::Graphique g;
  g.style = "bar";
  g.legende = std::move(legende);
  // One label per value, L0, L1 and so on. The loop has to run before the next line moves the
  // values away, since it reads their count.
  for (std::size_t i = 0; i < valeurs.size(); ++i) g.libelles.push_back("L" + std::to_string(i));
  g.series.push_back(domain::Serie{.nom = "Série", .valeurs = std::move(valeurs)});
  return g;
}

domain::Frise frise(std::string legende, std::vector<std::string> dates) {
  domain::Frise f;
  f.legende = std::move(legende);
  // The events share one neutral label, so the dates are what a timeline check has to judge.
  for (auto& d : dates) f.evenements.push_back(domain::Evenement{.date = std::move(d), .libelle = "étape"});
  return f;
}

// --- Clean-ups -----------------------------------------------------------------

TEST(NettoyagesAvantLeRendu, les_images_qui_ne_s_ouvrent_pas_sont_retirees_et_nommees_dans_l_ordre) {
  tests::DossierTemporaire dossier;
  png(dossier / "facade.png");
  // Right extension, wrong content: the file exists but holds plain text, so a test on the name or
  // on existence alone would let it through.
  tests::ecrire_fichier(dossier / "notes.png", "ceci n'est pas une image");
  // These eight bytes are the PNG signature with nothing after it. Recognising the format is
  // therefore not enough; the image has to open.
  tests::ecrire_fichier(dossier / "tronquee.png", "\x89PNG\r\n\x1a\n");
  const std::string absente = (dossier / "absente.jpg").string();
  const std::string bonne = (dossier / "facade.png").string();
  Composition composition{
      "Diagnostic",
      {image(absente), domain::Paragraphe{.texte = "Constat."}, image(bonne),
       image((dossier / "notes.png").string()), image((dossier / "tronquee.png").string())}};

  // A JPEG whose header claims 100 Mpx opens: too large to decode, it is the
  // renderer's to leave out, not an unreadable file.
  std::string jpeg = tests::lire_fichier(::orvalin::tests::dossier_des_tests() / "documents" / "donnees" / "logo.jpg");
  // FF C0 is the JPEG marker that starts a baseline frame header. After it come two length bytes
  // and one precision byte, which puts the height at offset 5 and the width at offset 7 from the
  // marker.
  const auto sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (const std::size_t decalage : {5U, 7U}) {
    // JPEG stores sizes high byte first: 10000 is 0x2710, so 0x27 goes here and 0x10 in the next
    // byte. Done for height and width, the header claims 10000 × 10000 pixels while the file stays
    // small.
    jpeg[sof + decalage] = static_cast<char>(10000 >> 8);
    jpeg[sof + decalage + 1] = static_cast<char>(10000 & 0xFF);
  }
  tests::ecrire_fichier(dossier / "immense.jpg", jpeg);
  // Checks the premise before using it: opening this file fails with the too-large error, which
  // the clean-up must tell apart from an unreadable image. Without this line, a failure further
  // down could come from a badly patched header.
  ASSERT_TRUE(adapters::ImageTropGrande::est(adapters::ouvrir_image(dossier / "immense.jpg").erreur()));
  composition.blocs.push_back(image((dossier / "immense.jpg").string()));

  // Six blocks go in and three come out. The second half of the pair lists the removed paths in
  // document order, and images_illisibles must give that same list without changing anything.
  const auto [nettoyee, retirees] = sans_images_illisibles(composition);
  const std::vector<std::string> attendues{absente, (dossier / "notes.png").string(), (dossier / "tronquee.png").string()};
  EXPECT_EQ(retirees, attendues);
  EXPECT_EQ(images_illisibles(composition), attendues);
  ASSERT_EQ(nettoyee.blocs.size(), 3U);
  // The survivors keep their relative order: the paragraph, the good image, then the huge one that
  // was appended last.
  EXPECT_TRUE(std::holds_alternative<domain::Paragraphe>(nettoyee.blocs[0]));
  EXPECT_EQ(std::get<domain::Image>(nettoyee.blocs[1]).chemin, bonne);
  EXPECT_EQ(std::get<domain::Image>(nettoyee.blocs[2]).chemin, (dossier / "immense.jpg").string());
}

// Six dropped paths cover the possible states of a parent folder: usable, missing, empty, not
// permitted, already mentioned and overfull. The report repeats the six paths, then suggests
// images folder by folder.
TEST(NettoyagesAvantLeRendu, le_rapport_des_images_tombees_propose_les_images_des_dossiers_lisibles) {
  tests::DossierTemporaire racine;
  const fs::path photos = racine / "photos";
  const fs::path vide = racine / "vide";
  const fs::path prive = racine / "prive";
  const fs::path beaucoup = racine / "beaucoup";
  for (const auto& d : {photos, vide, prive, beaucoup}) fs::create_directories(d);
  // Names are created out of order and with mixed case. The report must sort them, accept the
  // upper-case JPG extension, and leave out the text file and the GIF.
  for (const char* nom : {"b.JPG", "a.png", "c.svg", "d.jpeg", "lisez-moi.txt", "e.gif"})
    tests::ecrire_fichier(photos / nom, "x");
  tests::ecrire_fichier(prive / "secret.png", "x");
  // Twenty-five files, i10 to i34. Two-digit numbers make alphabetical order equal numeric order,
  // so the twenty names kept are predictable: i10 to i29.
  for (int i = 10; i < 35; ++i) tests::ecrire_fichier(beaucoup / ("i" + std::to_string(i) + ".png"), "x");
  // Stands in for the permission check. The prive folder exists and holds an image, yet its
  // content must not appear in the suggestions; the path that was asked for is still named.
  const auto lisible = [&prive](const std::string& dossier) { return fs::path(dossier) != prive; };

  // The photos folder occurs twice but gets one list, at its first position. The parti folder does
  // not exist and gets no list at all, unlike vide, which is reported as holding none.
  const std::vector<std::string> chemins{(photos / "x.png").string(), (racine / "parti" / "y.png").string(),
                                         (vide / "z.png").string(), (prive / "w.png").string(),
                                         (photos / "v.png").string(), (beaucoup / "u.png").string()};
  std::string vingt;
  // Builds the expected list with the separator in front of each name but the first, ending at i29
  // where the suggestions stop.
  for (int i = 10; i < 30; ++i) vingt += (i == 10 ? "" : ", ") + ("i" + std::to_string(i) + ".png");
  EXPECT_EQ(rapport_des_images_tombees(chemins, lisible),
            "Image introuvable ou illisible, bloc retiré du document : " + commun::joindre(chemins, ", ") + ". " +
                "Images de " + photos.string() + " : a.png, b.JPG, c.svg, d.jpeg. " + "Images de " + vide.string() +
                " : aucune. " + "Images de " + beaucoup.string() + " : " + vingt + ". " +
                "Pour la remettre : le bon chemin, par edit_document (insert_block).");
}

// A reminder survives when its text is found in what the user or a tool said. The first heading's
// is in the request, the second's is nowhere, the third's is in a model message alone, and the
// fourth heading has none.
TEST(NettoyagesAvantLeRendu, un_rappel_que_seul_le_modele_a_ecrit_est_efface) {
  const Composition composition{"Mémoire technique",
                                {titre("Prix", "Pondération du critère « prix » : 40 %"),
                                 titre("Méthode", "Rédige une introduction percutante"),
                                 titre("Délais", "Délai d'exécution proposé"), titre("Annexe")}};
  // The sourced table's computed total holds up the first chart; the second
  // repeats a number of the unsourced table, which holds up nothing.
  const auto contexte = contexte_de({{false, "Critères : la PONDERATION du critère prix : 40 % ; la valeur technique."},
                                     {true, "Je note : Délai d'exécution proposé."},
                                     {false, "Résultat de l'outil : rien."}});
  const auto [nettoyee, effaces] = sans_rappels_absents_du_fil(composition, contexte);
  // The heading without a reminder is not listed: the list holds the texts erased, not the
  // headings visited.
  EXPECT_EQ(effaces, (std::vector<std::string>{"Rédige une introduction percutante", "Délai d'exécution proposé"}));
  ASSERT_EQ(nettoyee.blocs.size(), 4U);
  // The thread has this text without accents, partly in capitals and without the quotation marks
  // around "prix". The comparison ignores those differences, while the reminder that is kept
  // retains its original spelling.
  EXPECT_EQ(std::get<domain::Titre>(nettoyee.blocs[0]).rappel, "Pondération du critère « prix » : 40 %");
  // Comparing with a heading built without a reminder proves that the reminder alone was emptied
  // and the heading itself stayed.
  EXPECT_EQ(std::get<domain::Titre>(nettoyee.blocs[1]), titre("Méthode"));
  EXPECT_EQ(std::get<domain::Titre>(nettoyee.blocs[2]), titre("Délais"));

  // Without a thread the conversation's sources judge; with neither, every reminder stays.
  kernel::ContexteOutil sources;
  // Lower case and a typographic apostrophe, against a capital and a straight one in the
  // composition: the match must still succeed. The result is the reverse of the thread case for
  // two reminders, as the third is now sourced and the first is not.
  sources.sources = [] { return std::string("délai d’exécution proposé"); };
  EXPECT_EQ(sans_rappels_absents_du_fil(composition, sources).second,
            (std::vector<std::string>{"Pondération du critère « prix » : 40 %", "Rédige une introduction percutante"}));
  // With nothing to compare against, absence cannot be established, so the composition must come
  // back equal and the list empty.
  const auto [intacte, aucun] = sans_rappels_absents_du_fil(composition, kernel::ContexteOutil{});
  EXPECT_EQ(intacte, composition);
  EXPECT_TRUE(aucun.empty());
}

// The first block is dropped when it is a heading whose text repeats the document title or a part
// of it, whatever the case, accents or apostrophe style.
TEST(NettoyagesAvantLeRendu, un_premier_titre_qui_redit_le_titre_est_retire) {
  struct Cas {
    std::string titre_du_document;
    Bloc premier;
    bool retire;
  };
  // "Rapport d’activité 2026" is contained in the longer document title, so it goes; "Bilan 2026"
  // shares a word and a year with its heading, which is not enough. A heading made of a dash has
  // no words to compare and must not count as contained in everything. The last case has the right
  // text but in a paragraph.
  const std::vector<Cas> cas{
      {"Rapport d'activité 2026 — Bilan", titre("Rapport d’activité 2026"), true},
      {"Bilan 2026", titre("Rapport d'activité 2026"), false},
      {"RAPPORT D'ACTIVITÉ", titre("rapport d'activite"), true},
      {"Bilan", titre("— "), false},
      {"Bilan", domain::Paragraphe{.texte = "Bilan"}, false},
  };
  for (const auto& c : cas) {
    const Composition composition{c.titre_du_document, {c.premier, domain::Paragraphe{.texte = "Suite."}}};
    const auto resultat = sans_premier_titre_redit(composition);
    // Two blocks go in, so one remains after a removal and two otherwise. The next line confirms
    // that the following paragraph is never the one removed.
    EXPECT_EQ(resultat.blocs.size(), c.retire ? 1U : 2U) << c.titre_du_document;
    EXPECT_TRUE(std::holds_alternative<domain::Paragraphe>(resultat.blocs.back()));
  }
  // A composition without blocks has no first block to look at and must pass through unharmed.
  EXPECT_EQ(sans_premier_titre_redit(Composition{"Vide", {}}).blocs.size(), 0U);
}

// --- Refusals ----------------------------------------------------------------------

TEST(RefusAvantLeRendu, images_sans_legende_ou_placees_deux_fois) {
  tests::DossierTemporaire dossier;
  const std::string a = (dossier / "a.png").string();
  const std::string b = (dossier / "b.png").string();
  // A second spelling of b.png through a parent folder. The test creates neither the folder nor
  // the images, so the two paths have to be recognised as one without opening a file.
  const std::string b_detour = (dossier / "sous" / ".." / "b.png").string();
  // Captions are trimmed before being measured: "  ab  " comes down to two characters and counts
  // as missing, like the empty one, while the three characters of "été" pass. The image b.png is
  // placed three times but named once.
  const Composition composition{"Photos",
                                {image(a, "  ab  "), image(b, "été"), image(b_detour, "Encore b"), image(b, "Et b"),
                                 image((dossier / "c.png").string(), "")}};
  // One sentence per kind of defect, with its files gathered in document order and given by name,
  // without their folder.
  EXPECT_EQ(refus_d_images(composition),
            (std::vector<std::string>{
                "image sans légende : a.png, c.png. Chaque image porte une légende qui dit ce qu'elle montre et ce "
                "qu'elle prouve pour la section (le numéro « Figure N » est posé par le système)",
                "une image ne figure qu'une seule fois dans un document : b.png"}));
  EXPECT_TRUE(refus_d_images(Composition{"Une", {image(a, "abc")}}).empty());
}

// A figures module that answers what each test asks and counts its calls.
class FiguresDEssai final : public VerificationDesFigures {
 public:
  // The defaults describe a module that finds nothing wrong: no defect, no drawing error and a
  // render result that is accepted. A test sets the one answer it cares about.
  std::optional<std::string> defaut{};
  std::vector<std::string> textes{};
  std::optional<std::string> erreur_dessin{};
  RenduVerifie rendu{};
  // The interface's methods are const, so the counters must be mutable to be updated from them.
  mutable int appels = 0;
  mutable double largeur_vue = 0;

  std::optional<std::string> defaut_du_svg(std::string_view) const override {
    // Counted here and in rendu_du_schema; the other two methods leave the counter alone. A count
    // of zero therefore means no SVG was checked and no diagram was laid out.
    ++appels;
    return defaut;
  }
  std::vector<std::string> textes_du_svg(std::string_view) const override { return textes; }
  std::optional<std::string> erreur_du_dessin(const domain::Dessin&, const kernel::ContexteOutil&) const override {
    return erreur_dessin;
  }
  RenduVerifie rendu_du_schema(const domain::Schema&, const domain::Theme&, double largeur,
                               const kernel::ContexteOutil&) const override {
    ++appels;
    // Keeps the width that was requested, so a test can verify which page measure the caller
    // passes on.
    largeur_vue = largeur;
    return rendu;
  }
};

domain::Dessin dessin(std::string legende) {
  return domain::Dessin{.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Plan</text></svg>",
                        .legende = std::move(legende)};
}

// The nodes and the link are filled in even when Mermaid text is given. An empty mermaid field is
// what marks a diagram described by its nodes.
domain::Schema schema(std::string legende, std::string mermaid = {}) {
  domain::Schema s;
  s.legende = std::move(legende);
  s.mermaid = std::move(mermaid);
  s.noeuds = {{"a", "Chantier"}, {"b", "Réception"}};
  s.liens = {{"a", "b", "puis"}};
  return s;
}

// Reasons are tried in a fixed order and a figure gets the first that applies, so one bad figure
// gives one sentence. Several cases prepare a later reason too, to show that it stays silent.
TEST(RefusAvantLeRendu, chaque_dessin_et_schema_recoit_la_premiere_raison_qui_s_applique) {
  const auto theme = adapters::theme_de(domain::StyleDocument{});
  // Eighty characters as a caption: the expected message keeps the first sixty, so a long caption
  // cannot swamp the refusal.
  const std::string longue(80, 'x');
  struct Cas {
    std::string nom;
    Bloc figure;
    bool local;
    FiguresDEssai figures;
    std::string raison;  // empty: accepted
  };
  FiguresDEssai svg_abime;
  svg_abime.defaut = "balise script interdite";
  // This answer must not show up in a refusal: the SVG defect, or the rule for local runs before
  // it, has to win over the drawing error.
  svg_abime.erreur_dessin = "jamais demandé";
  FiguresDEssai dessin_non_rendu;
  dessin_non_rendu.erreur_dessin = "navigateur absent";
  FiguresDEssai schema_refuse;
  // The error text is 21 characters plus 400 exclamation marks. The message keeps 300 characters,
  // hence the 300 - 21 = 279 marks in the expected sentence.
  schema_refuse.rendu.erreur = "Parse error on line 2" + std::string(400, '!');
  FiguresDEssai schema_vide;
  // With no Mermaid text in the figure, the same error field leads to other advice: replace the
  // diagram, rather than correct its code.
  schema_vide.rendu.erreur = "aucun nœud à poser";
  FiguresDEssai schema_illisible;
  // The render succeeds here but its text would be too small on the page, which is a refusal of
  // its own, distinct from an error.
  schema_illisible.rendu.lisible = false;
  FiguresDEssai sans_defaut;

  // The local flag changes what is acceptable. A drawing is refused whatever its SVG, and so is a
  // diagram carrying Mermaid text, but a diagram given as nodes goes on to the layout check, as
  // the illegible case shows.
  const std::vector<Cas> cas{
      {"dessin en local", dessin(longue), true, svg_abime,
       "dessin « " + std::string(60, 'x') +
           " » : en local, aucun SVG écrit à la main (ADR 0116) ; donne un schéma en nœuds et liens (diagram), un "
           "graphique (chart) ou une image (create_image)"},
      {"SVG abîmé", dessin("Plan"), false, svg_abime, "dessin « Plan » : SVG refusé, balise script interdite"},
      {"dessin non rendu", dessin("Plan"), false, dessin_non_rendu,
       "dessin « Plan » : SVG non rendu (navigateur absent)"},
      {"dessin sain", dessin("Plan"), false, sans_defaut, ""},
      {"Mermaid en local", schema("Flux", "flowchart LR\n a-->b"), true, sans_defaut,
       "schéma « Flux » : en local, donne le schéma en nœuds (nodes) et liens (links), sans le champ mermaid ; le "
       "code écrit le Mermaid et le met en page"},
      {"nœuds en local", schema("Flux"), true, schema_illisible,
       "schéma « Flux » : trop grand pour rester lisible une fois posé dans la page (texte sous 7 pt). Scinde-le en "
       "deux schémas, ou raccourcis les libellés"},
      {"Mermaid refusé", schema("Flux", "flowchart LR\n a-->"), false, schema_refuse,
       "schéma « Flux » : Mermaid refuse ce code (Parse error on line 2" + std::string(300 - 21, '!') +
           "). Corrige-le, ou donne nodes et links"},
      {"schéma sans image", schema("Flux"), false, schema_vide,
       "schéma « Flux » : aucun nœud à poser. Remplace-le par une liste ou un tableau"},
      {"schéma sain", schema("Flux"), false, sans_defaut, ""},
  };
  // Each figure is judged alone, in a one-block document with no previous composition, so the
  // expected list has one sentence or none.
  for (const auto& c : cas) {
    const auto refus =
        refus_des_figures(Composition{"Doc", {c.figure}}, contexte_de({{false, "Demande."}}, c.local), std::nullopt,
                          theme, c.figures);
    if (c.raison.empty())
      EXPECT_TRUE(refus.empty()) << c.nom << " : " << (refus.empty() ? "" : refus.front());
    else
      EXPECT_EQ(refus, std::vector<std::string>{c.raison}) << c.nom;
  }
  // The returned sentences do not matter here; what counts is that the layout was asked for at the
  // theme's usable width. The recorded width starts at 0, so a call that never happened would fail
  // the comparison too.
  FiguresDEssai mesure;
  refus_des_figures(Composition{"Doc", {schema("Flux")}}, kernel::ContexteOutil{}, std::nullopt, theme, mesure);
  EXPECT_DOUBLE_EQ(mesure.largeur_vue, adapters::largeur_utile(theme));
}

// What matters is who wrote a fact first. An address invented by the model, saved to a file and
// then read back by a tool looks sourced, and this test keeps that loop from validating it.
TEST(RefusAvantLeRendu, un_fait_de_figure_que_le_modele_a_ecrit_avant_qu_un_outil_le_relise_est_absent) {
  const auto theme = adapters::theme_de(domain::StyleDocument{});
  domain::Dessin plan = dessin("Accès");
  plan.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Contact</text><text>chantier@exemple.fr</text></svg>";
  domain::Schema organigramme = schema("Équipe");
  // An address in a node label is checked just like text drawn in an SVG. The ordinary labels,
  // such as "Contact" or "Chantier", raise nothing.
  organigramme.noeuds.push_back({"c", "conduite@exemple.fr"});
  const Composition composition{"Doc", {plan, organigramme}};
  const FiguresNonVerifiees figures;

  const std::string lu = "Résultat de read_file : chantier@exemple.fr, conduite@exemple.fr";
  // The addresses first occur in the model's own message, so the later reading does not count for
  // them and both figures are refused.
  const auto relu = contexte_de({{false, "Fais le dossier."},
                                 {true, "write_file : chantier@exemple.fr conduite@exemple.fr"},
                                 {false, lu}});
  EXPECT_EQ(refus_des_figures(composition, relu, std::nullopt, theme, figures),
            (std::vector<std::string>{
                "dessin « Accès » : « chantier@exemple.fr » absent(s) des sources. Retire-le",
                "schéma « Équipe » : « conduite@exemple.fr » absent(s) de la demande, des fichiers lus et du Profil. "
                "Retire-le, ou demande-le à l'utilisateur"}));

  // Same texts in the other order: the reading comes first, so the model merely repeated a known
  // address, and both figures pass.
  const auto donne = contexte_de({{false, lu}, {true, "write_file : chantier@exemple.fr"}});
  EXPECT_TRUE(refus_des_figures(composition, donne, std::nullopt, theme, figures).empty());
  // Taken over unchanged by an edit: not tested again.
  FiguresDEssai compte;
  // The thread is the one that refused both figures above, but the composition is also given as
  // the previous version. The blocks are equal, so they are skipped, and the zero count proves
  // that no SVG or layout work was done for them.
  EXPECT_TRUE(refus_des_figures(composition, relu, composition, theme, compte).empty());
  EXPECT_EQ(compte.appels, 0);
}

// Cells and prose are read with French conventions. Plain, no-break and narrow no-break spaces may
// group thousands, and the decimal mark may be a comma or a point.
TEST(NombresSansSource, lecture_des_nombres_de_case) {
  const std::string etroit = "1\u202F250";
  EXPECT_EQ(nombres_de(etroit), std::vector<double>{1250});
  // The currency sign and the words end a number, so the text gives three values rather than one
  // long run of digits.
  EXPECT_EQ(nombres_de("1\u00A0250,75 € et 12 300.5 puis 7"), (std::vector<double>{1250.75, 12300.5, 7}));
  EXPECT_EQ(signe_de(etroit), 1250);
  // The typographic minus, U+2212, is accepted even with a space between it and the digits, so the
  // value is -1250.5.
  EXPECT_EQ(signe_de("écart \u2212 1\u202F250,5"), -1250.5);
  EXPECT_EQ(signe_de("-3"), -3);
  EXPECT_EQ(signe_de("+4,5 %"), 4.5);
  // A cell without a number gives no value, which is different from zero. Column sums depend on
  // that distinction.
  EXPECT_EQ(signe_de("néant"), std::nullopt);
  // The year must stand alone: inside 12024 or 20245 it does not count. The last case shows that
  // the search continues after a rejected occurrence and finds the free-standing 2024 later on.
  EXPECT_TRUE(annee_lue("2024", "au printemps 2024."));
  EXPECT_FALSE(annee_lue("2024", "réf. 12024 et 20245"));
  EXPECT_TRUE(annee_lue("2024", "12024 puis 2024"));
}

// A number may be absent from the sources if the table itself yields it: a product written in the
// row, a sum of the column above, or a difference within the row.
TEST(NombresSansSource, ce_que_le_tableau_calcule_lui_meme) {
  struct Cas {
    std::string nom;
    domain::Tableau tableau;
    // Zero-based position of the cell being judged. Its own value is passed separately and must be
    // explained by the other cells.
    std::size_t ligne, colonne;
    double valeur;
    bool calcule;
  };
  const auto t = [](std::vector<std::vector<std::string>> lignes) {
    return tableau({"Poste", "Montant", "Autre"}, std::move(lignes));
  };
  // 4 × 800 gives 3200 and 11 × 175 gives 1925, so 1926 fails. The column adds up to 2500.3,
  // accepted for a total written as 2 500 without decimals. A sum needs the last row and at least
  // two rows above it: a cell reading "néant" breaks it, but a row too short to reach the column
  // is passed over. 12.0 - 9.5 gives 2.5, not 2.7, and from -1250 to +750 the gap is 2000.
  const std::vector<Cas> cas{
      {"produit", t({{"Billets", "4 voyageurs × 800 €", "3 200 €"}}), 0, 2, 3200, true},
      {"produit d'une moyenne", t({{"Hôtel", "11 nuits, moyenne 175 €", "1 925 €"}}), 0, 2, 1925, true},
      {"produit lointain", t({{"Hôtel", "11 nuits, moyenne 175 €", "1 926 €"}}), 0, 2, 1926, false},
      {"somme de la colonne",
       t({{"Lot 1", "1 200,2", "a"}, {"Lot 2", "1 300,1", "b"}, {"Total", "2 500", "c"}}), 2, 1, 2500, true},
      {"somme hors de la dernière ligne",
       t({{"Lot 1", "1 200", "a"}, {"Total", "2 500", "c"}, {"Lot 2", "1 300", "b"}}), 1, 1, 2500, false},
      {"somme sur deux lignes", t({{"Lot 1", "1 200", "a"}, {"Total", "1 200", "c"}}), 1, 1, 1200, false},
      {"somme d'une colonne à trou",
       t({{"Lot 1", "1 200", "a"}, {"Lot 2", "néant", "b"}, {"Total", "1 200", "c"}}), 2, 1, 1200, false},
      {"somme par-dessus une ligne courte", t({{"Lot 1", "1 200", "a"}, {"Lot 2"}, {"Total", "1 200", "c"}}), 2, 1,
       1200, true},
      {"différence au pas", t({{"12,0", "9,5", "2,5"}}), 0, 2, 2.5, true},
      {"différence manquée de 0,2", t({{"12,0", "9,5", "2,7"}}), 0, 2, 2.7, false},
      {"différence signée", t({{"−1 250", "+750", "2 000"}}), 0, 2, 2000, true},
  };
  for (const auto& c : cas)
    EXPECT_EQ(calcule_dans_la_ligne(c.valeur, c.tableau, c.ligne, c.colonne), c.calcule) << c.nom;
}

// The first message gives two amounts, then the model writes 4 410,10 before a tool reads it. That
// last amount therefore stays unsourced even though the reading confirms it.
TEST(NombresSansSource, nombres_absents_d_un_tableau) {
  const auto fil = contexte_de({{false, "Devis : 1 250,40 € et 2 400,60 €."},
                                {true, "Je pose le lot 5 à 4 410,10 €."},
                                {false, "read_file : lot 5, 4 410,10 €"}});
  struct Cas {
    std::string nom;
    domain::Tableau tableau;
    std::vector<std::string> absents;
  };
  // 1250.40 + 2400.60 = 3651, so the total needs no source. A header that announces an estimate
  // excuses the column under it, whereas "environ" excuses its own row and leaves the next one to
  // be judged. Absent numbers come back as typed in the cell, without the currency sign.
  const std::vector<Cas> cas{
      {"total calculé", tableau({"Lot", "Montant"}, {{"Lot 1", "1 250,40 €"}, {"Lot 2", "2 400,60 €"}, {"Total", "3 651 €"}}),
       {}},
      {"nombre inventé", tableau({"Lot", "Montant"}, {{"Lot 1", "1 250,40 €"}, {"Lot 3", "8 750,30 €"}}), {"8 750,30"}},
      {"en-tête d'estimation", tableau({"Lot", "Estimation 2027"}, {{"Lot 3", "8 750,30 €"}}), {}},
      {"ligne à peu près",
       tableau({"Lot", "Montant"}, {{"Lot 3", "environ 8 750,30 €"}, {"Lot 4", "9 120,70 €"}}), {"9 120,70"}},
      {"relu après le modèle", tableau({"Lot", "Montant"}, {{"Lot 5", "4 410,10 €"}}), {"4 410,10"}},
  };
  for (const auto& c : cas) {
    const auto absents = absents_du_tableau(c.tableau, fil);
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(absents.size(), c.absents.size()) << c.nom;
    for (std::size_t i = 0; i < absents.size(); ++i) EXPECT_EQ(absents[i], c.absents[i]) << c.nom;
  }
}

// One thread judges charts, timelines and tables together. It also fixes how they support one
// another: a table whose numbers are sourced can back a chart, and an unsourced one cannot.
TEST(NombresSansSource, graphiques_frises_et_tableaux_sans_source_avant_le_modele) {
  // 1250.5 + 1480.25 = 2730.75, so the last row is a computed total. That value is nowhere in the
  // thread, and the first chart may use it because this table does.
  const auto sourcee =
      tableau({"Année", "Chiffre d'affaires"}, {{"2024", "1 250,5"}, {"2025", "1 480,25"}, {"Cumul", "2 730,75"}});
  // Its amount is unsourced, and the second chart repeats it. Both are reported, so a document
  // cannot justify one invented number with another.
  const auto inventee = tableau({"Poste", "Coût"}, {{"Étude", "12 345,6"}});
  // The sourced table's computed total holds up the first chart; the second
  // repeats a number of the unsourced table, which holds up nothing.
  const auto contexte = contexte_de({
      {false, "Bilans : CA de 2024 : 1 250,5 k€ ; CA de 2025 : 1 480,25 k€. Effectif 42,5. Chantier lancé au printemps 2023."},
      {true, "Je prépare un graphique : 42,5 puis 77,5 et une frise 2026."},
      {false, "read_file : 77,5 ; jalon 2026 ; réf. 12027"},
  });
  // In the timeline, 2023 is sourced with or without its season, which leaves 2026 and 2027 to
  // report.
  const Composition composition{
      "Bilan",
      {sourcee, graphique("CA en k€", {1250.5, 1480.25, 2730.75}),
       graphique("Effectif et charge", {42.5, 77.5, 12345.6, 1234567.891}),
       frise("Jalons", {"printemps 2023", "été 2026", "2027", "2023"}), inventee}};
  // Chart values are numbers, so they are formatted for the message with no-break spaces and at
  // most two decimals: 1234567.891 becomes 1 234 567,89. Table values are quoted from the cell
  // with their plain space. A table without a title is named by its column headers.
  EXPECT_EQ(nombres_sans_source_des_blocs(composition, contexte, std::nullopt),
            (std::vector<std::string>{
                "graphique « Effectif et charge » : 77,5, 12\u00A0345,6, 1\u00A0234\u00A0567,89 absent(s) de la demande, des "
                "fichiers lus et des sorties d'outils. Recopie chaque valeur de sa source ; un total, une moyenne ou "
                "un pourcentage se calcule par un outil avant d'être posé ; sinon, retire-la",
                "frise « Jalons » : année(s) 2026, 2027 absente(s) de la demande, des fichiers lus et des sorties "
                "d'outils. Recopie chaque date de sa source, ou retire l'événement",
                "tableau « Poste | Coût » : 12 345,6 absent(s) de la demande, des fichiers lus et des sorties "
                "d'outils. Un total, une moyenne, une part ou une évolution se calcule par un outil (compute_data, un "
                "script) avant d'être posé ; sinon recopie-le de sa source, ou retire-le"}));

  // An edit that takes the blocks over unchanged tests none of them again.
  EXPECT_TRUE(nombres_sans_source_des_blocs(composition, kernel::ContexteOutil{}, composition).empty());
  // Outside a run, with neither thread nor sources, every number of a changed block is absent.
  const auto seule = nombres_sans_source_des_blocs(Composition{"Bilan", {graphique("CA", {0.5})}},
                                                    kernel::ContexteOutil{}, std::nullopt);
  // Checked as fatal because the next line reads the first element. The value 0.5 must appear with
  // a decimal comma.
  ASSERT_EQ(seule.size(), 1U);
  EXPECT_TRUE(seule.front().starts_with("graphique « CA » : 0,5 absent(s)")) << seule.front();
}

TEST(NombresSansSource, un_long_rapport_est_juge_d_une_lecture_du_fil) {
  // Fifty pages, 45 tables and their thread: every number comes from the file read.
  auto rapport = tests::rapport_volumineux();
  const auto fil = tests::fil_du_rapport(rapport);
  // The baseline: before anything is altered, the report must give no refusal. Otherwise the
  // counts below would mix existing defects with the planted ones.
  EXPECT_TRUE(nombres_sans_source_des_blocs(rapport, contexte_de(fil), std::nullopt).empty());

  // Numbers the model wrote itself, in the call that writes the document: the
  // long table's, the same one in a second table, and a chart's.
  std::vector<domain::Tableau*> tableaux;
  // This local hides the graphique builder for the rest of the test. Like the table pointers, it
  // points into the report's own blocks, so the edits below change the report, and no block may be
  // added while they are in use.
  domain::Graphique* graphique = nullptr;
  for (auto& bloc : rapport.blocs) {
    if (auto* t = std::get_if<domain::Tableau>(&bloc)) tableaux.push_back(t);
    if (auto* g = std::get_if<domain::Graphique>(&bloc); g != nullptr && graphique == nullptr) graphique = g;
  }
  // The fixed positions used below (3, 22 and 40) are meaningful only if the generated report
  // keeps this shape, so a different count stops the test here.
  ASSERT_EQ(tableaux.size(), 45U);
  ASSERT_NE(graphique, nullptr);
  domain::Tableau& long_tableau = *tableaux[22];
  ASSERT_EQ(long_tableau.lignes.size(), 31U);
  // Four alterations with three distinct values: the same number goes into tables 22 and 40,
  // another into table 3, and the last into the first chart.
  long_tableau.lignes[17][3] = "77 777,77";
  tableaux[40]->lignes[1][2] = "77 777,77";
  tableaux[3]->lignes[0][3] = "1 234 567,89 €";
  graphique->series.front().valeurs[2] = 512.75;
  // Built after the alterations, so its last message carries the invented numbers. The thread made
  // earlier still has the original ones.
  const auto invente = tests::fil_du_rapport(rapport);
  // The sources stay those read before: the thread's file is the original one.
  const kernel::Fil melange{fil[0], fil[1], fil[2], invente[3]};
  const auto refus = nombres_sans_source_des_blocs(rapport, contexte_de(melange), std::nullopt);
  // One refusal per altered block: the chart comes first, then the tables in document order, 3, 22
  // and 40. An invented number is not merged across tables.
  ASSERT_EQ(refus.size(), 4U);
  const std::string tableau_des_metres = "tableau « Ouvrage | Quantité | Prix unitaire | Montant HT » : ";
  EXPECT_TRUE(refus[0].starts_with("graphique « " + graphique->legende + " » : 512,75 absent(s)")) << refus[0];
  EXPECT_TRUE(refus[1].starts_with(tableau_des_metres + "1 234 567,89 absent(s)")) << refus[1];
  EXPECT_TRUE(refus[2].starts_with(tableau_des_metres + "77 777,77 absent(s)")) << refus[2];
  // The two tables have the same headers and the same invented number, so their sentences are
  // identical, and the repetition is kept.
  EXPECT_EQ(refus[3], refus[2]);
  // Judging the long table alone must agree with the judgement of the whole report, and finds the
  // single planted number among its 31 rows.
  EXPECT_EQ(absents_du_tableau(long_tableau, contexte_de(melange)), std::vector<std::string>{"77 777,77"});

  // A number the user gave before the model wrote it is sourced.
  const kernel::Fil donne{{false, "Le lot coûte 77 777,77 € et 1 234 567,89 € au total, graphique 512,75."},
                          fil[2], invente[3]};
  EXPECT_TRUE(nombres_sans_source_des_blocs(rapport, contexte_de(donne), std::nullopt).empty());
  // One the model wrote in an earlier turn, then read back by a tool, is not;
  // the others, first written after that reading, rest on it.
  const kernel::Fil relu{{true, "J'estime le lot à 77 777,77 €."},
                         {false, "read_file : 77 777,77 ; 1 234 567,89 ; 512,75"}, fil[2], invente[3]};
  const auto relus = nombres_sans_source_des_blocs(rapport, contexte_de(relu), std::nullopt);
  ASSERT_EQ(relus.size(), 2U);
  EXPECT_TRUE(relus[0].starts_with(tableau_des_metres + "77 777,77 absent(s)")) << relus[0];
  EXPECT_EQ(relus[1], relus[0]);
}

// --- Further defects ---------------------------------------------------------------

TEST(DefautsPourLeControle, figures_et_tableaux_de_donnees_sans_source) {
  tests::DossierTemporaire dossier;
  domain::Image ancree = image((dossier / "logo.png").string());
  // An image anchored to a position takes no figure number. The plain image is then Figure 1, the
  // first planning 2, the chart 3 and the second planning 4, which explains the numbers expected
  // below.
  ancree.ancre = std::array<double, 3>{1, 1, 3};
  domain::Gantt planning;
  planning.source = "Planning du marché, p. 4";
  domain::Gantt sans;
  // A source made of blanks counts as no source.
  sans.source = "  ";
  // Three rows are enough to be asked for a title and a source; the two-row table further down is
  // left alone. The copy is titled afterwards, so the original remains untitled.
  auto donnees = tableau({"A", "B"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}});
  auto donnees_titrees = donnees;
  donnees_titrees.titre = "Relevés";
  const auto court = tableau({"A"}, {{"1"}, {"2"}});

  // Images are numbered but not asked for a source; charts and plannings are. Both three-row
  // tables lack a source, yet the sentence about it appears once.
  EXPECT_EQ(sans_source(Composition{"Doc",
                                    {ancree, image((dossier / "a.png").string()), planning, graphique("CA", {1}), sans,
                                     donnees, donnees_titrees, court}}),
            (std::vector<std::string>{
                "Figure 3 sans source : dis d'où viennent ses chiffres (source : la pièce comme un lecteur la nomme, "
                "la page), jamais le nom du fichier.",
                "Figure 4 sans source : dis d'où viennent ses chiffres (source : la pièce comme un lecteur la nomme, "
                "la page), jamais le nom du fichier.",
                "Tableau sans titre : donne-lui un caption (« Tableau N — » est ajouté par le code).",
                "Tableau sans source : dis d'où viennent ses données (source), jamais le nom du fichier."}));
  // With a title and a source the table has nothing left to report, and the short table and the
  // sourced planning raise nothing either.
  donnees_titrees.source = "Relevés du 3 mars";
  EXPECT_TRUE(sans_source(Composition{"Doc", {donnees_titrees, court, planning}}).empty());
}

TEST(DefautsPourLeControle, conventions_du_genre) {
  std::vector<std::pair<std::string, std::string>> demandes;
  // Stands in for the rule that knows which fields a genre requires, and records what it was
  // asked. It holds the record by reference, so the vector must outlive it.
  const ChampsManquants manquants = [&demandes](std::string_view genre, const domain::Cartouche& cartouche) {
    demandes.emplace_back(genre, cartouche.objet);
    return genre == "memo" ? std::vector<std::string>{"sender", "date"} : std::vector<std::string>{};
  };
  domain::StyleDocument note;
  note.genre = "memo";
  note.cartouche.objet = "Réunion de chantier";
  // The missing field names are inserted in the order the callback returned them.
  EXPECT_EQ(defauts_du_genre(Composition{"Note", {}}, note, manquants),
            std::vector<std::string>{
                "Cartouche incomplet pour le genre memo : sender, date (masthead). Remplis-les d'après le dossier, la "
                "demande ou le Profil (l'émetteur d'une note : l'organisation ou le service de l'utilisateur), sinon "
                "écris « [à compléter] » : la ligne ne s'affiche pas (ADR 0145)."});
  // Exactly one question, with the style's own genre and masthead. It is checked here, before the
  // later calls can add to the record.
  EXPECT_EQ(demandes, (std::vector<std::pair<std::string, std::string>>{{"memo", "Réunion de chantier"}}));

  domain::StyleDocument tableau_de_bord;
  tableau_de_bord.genre = "dashboard";
  // A comparison made of a blank is as good as none, so this band of figures does not satisfy the
  // dashboard rule.
  domain::ChiffresCles sans_comparaison{.chiffres = {{"12", "chantiers"}}, .comparaisons = {" "}};
  const std::string bandeau =
      "Tableau de bord sans bandeau comparé : un bloc key_figures en tête, chaque chiffre avec sa comparison (cible, "
      "budget ou N−1, d'après le dossier) et son status (ok, watch, alert).";
  EXPECT_EQ(defauts_du_genre(Composition{"Bord", {sans_comparaison}}, tableau_de_bord, manquants),
            std::vector<std::string>{bandeau});
  // Adding a band with a real comparison is enough, even though the uncompared one stays in front
  // of it.
  auto compare = sans_comparaison;
  compare.comparaisons = {"cible 10"};
  EXPECT_TRUE(defauts_du_genre(Composition{"Bord", {sans_comparaison, compare}}, tableau_de_bord, manquants).empty());
  // With no genre set there is no convention to apply, so even an empty composition has no defect.
  EXPECT_TRUE(defauts_du_genre(Composition{"Sans genre", {}}, domain::StyleDocument{}, manquants).empty());
}

}  // namespace
}  // namespace orvalin::documents::application
