/*
 * Checks the tool that turns blocks into a document, from the arguments it offers to the files it
 * leaves on disk. The first groups exercise free functions: the argument models and their bounds,
 * the approval targets drawn from the arguments, and the note on rejected fonts. The tool tests
 * then follow a call: valider accepts or refuses the arguments, cibles lists the paths to approve,
 * and executer produces the files through an Atelier, whose style_de and composition_de give back
 * what was kept for a path.
 */
#include "documents/application/creer_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::EndsWith;
using ::testing::StartsWith;
using tests::DossierTemporaire;
namespace fs = std::filesystem;

// The end of the expected note, final full stop included. One test matches it with EndsWith, so
// nothing may follow this list in the result.
const std::string POLICES_PROPOSEES =
    "Segoe UI, Calibri, Cambria, Georgia, Corbel, Candara, Constantia, Franklin Gothic, Trebuchet MS, Arial, "
    "Verdana, Times, Palatino Linotype.";

// The targets as "level path" lines, easy to read in a failure.
std::vector<std::string> lignes(const std::vector<kernel::Cible>& cibles) {
  // Order and duplicates are kept as they come, so the matchers can check both the sequence of
  // targets and that a path is listed once.
  std::vector<std::string> r;
  for (const auto& c : cibles) r.push_back(std::string(kernel::domain::code_de_niveau(c.niveau)) + " " + c.chemin);
  return r;
}

// A successful result, the only kind that receives the font note. The text is a parameter so that
// a test can check that the note is appended after it.
kernel::ResultatOutil reussi(std::string texte = "Document produit : /d/r.pdf") {
  kernel::ResultatOutil r;
  r.ok = true;
  r.contenu = std::move(texte);
  return r;
}

// --- The argument models offered to the model --------------------------------------

TEST(ModelesDuDocument, offrent_leurs_champs_dans_l_ordre) {
  // ElementsAre wants the full list in this order: a field added, removed or moved in the model
  // has to be changed here too. The same order decides how valeurs writes its keys.
  EXPECT_THAT(en_tete_accepte().champs(),
              ElementsAre("sender", "recipient", "place", "date", "subject", "references", "send_mode", "salutation",
                          "closing", "signature", "enclosures", "period", "scope", "version", "author", "reviewer",
                          "approver", "review_date", "distribution", "signatories", "copies"));
  EXPECT_THAT(style_accepte().champs(),
              ElementsAre("modele", "police", "police_titres", "couleur", "couleur_texte", "couleur_de_fond", "format",
                          "logo", "photo", "entete", "pied", "page_de_garde", "emetteur", "sous_titre",
                          "destinataire", "date", "sommaire", "photos", "numerotation", "densite", "taille_corps",
                          "interligne", "marge_haut", "marge_bas", "marge_gauche", "marge_droite", "accent",
                          "couleur_discrete", "teinte", "couleur_filets", "garde", "titres", "tableaux", "encadres",
                          "fond_de_page", "habillage", "colonne", "paragraphes", "graisse_titres", "hierarchie",
                          "tete"));
  // Every field is optional: an empty object reads as each model.
  EXPECT_EQ(en_tete_accepte().valider(Json::object()), std::nullopt);
  EXPECT_EQ(style_accepte().valider(Json::object()), std::nullopt);
}

TEST(ModelesDuDocument, le_titre_du_bloc_a_ses_descriptions_et_des_listes_de_textes) {
  const JsonOrdonne schema = en_tete_accepte().schema_offert();
  const JsonOrdonne& p = schema["properties"];
  EXPECT_EQ(p["sender"]["description"], "Émetteur ou expéditeur (nom, adresse ; \n entre lignes).");
  EXPECT_EQ(p["salutation"]["description"], "Formule d'appel (« Madame, »).");
  EXPECT_EQ(p["signatories"]["description"], "Un bloc de signature par partie.");
  // A field without a description has no such key in the schema, rather than an empty text.
  EXPECT_FALSE(p["place"].contains("description"));
  EXPECT_FALSE(p["review_date"].contains("description"));
  // The values must have the declared shape, with no conversion: references is a list, so a lone
  // text is refused, and copies is a text, so "2" passes while the number 2 does not.
  EXPECT_EQ(en_tete_accepte().valider(Json{{"references", {"Dossier 12", "Facture 7"}}, {"copies", "2"}}),
            std::nullopt);
  EXPECT_NE(en_tete_accepte().valider(Json{{"references", "Dossier 12"}}), std::nullopt);
  EXPECT_NE(en_tete_accepte().valider(Json{{"copies", 2}}), std::nullopt);
  // An unknown key is an error, not ignored. "expediteur" is the name used on the C++ side for
  // what the model calls "sender".
  EXPECT_NE(en_tete_accepte().valider(Json{{"expediteur", "SARL Dupuis"}}), std::nullopt);
}

TEST(ModelesDuDocument, la_mise_en_page_borne_ses_valeurs) {
  struct Cas {
    Json valeur;
    bool acceptee;
  };
  // The bounds are inclusive: 8 and 14 pass for taille_corps, 7.5 and 14.5 do not. A whole number
  // is accepted where a decimal is, but a number written as text is not. The bounded colours must
  // match from end to end, so a seventh digit or a leading "x" is refused. A null value reads as a
  // field left out.
  const std::vector<Cas> cas{
      {{{"taille_corps", 7.5}}, false},
      {{{"taille_corps", 8}}, true},
      {{{"taille_corps", 14.0}}, true},
      {{{"taille_corps", 14.5}}, false},
      {{{"interligne", 2.5}}, false},
      {{{"interligne", 1.0}}, true},
      {{{"interligne", 0.9}}, false},
      {{{"marge_haut", 5.0}}, true},
      {{{"marge_droite", 0.5}}, false},
      {{{"marge_gauche", 5.5}}, false},
      {{{"taille_corps", "11"}}, false},
      // The main colours are not bounded: the style ignores one that does not hold.
      {{{"couleur", "bleu"}}, true},
      {{{"couleur_texte", "noir"}}, true},
      {{{"accent", "bleu"}}, false},
      {{{"accent", "#1f3864"}}, true},
      {{{"teinte", "#1F38640"}}, false},
      {{{"couleur_filets", "x#1F3864"}}, false},
      {{{"format", "paysage"}}, true},
      {{{"format", "carre"}}, false},
      {{{"densite", "compacte"}}, true},
      {{{"photos", "pleine_largeur"}}, true},
      {{{"garde", "pleine"}}, true},
      {{{"garde", "plein"}}, false},
      {{{"fond_de_page", "liseré"}}, true},
      {{{"tete", "sobre"}}, true},
      {{{"hierarchie", "trait"}}, false},
      {{{"page_de_garde", true}}, true},
      {{{"page_de_garde", "oui"}}, false},
      {{{"police", nullptr}}, true},
      {{{"genre", "report"}}, false},
  };
  // Only acceptance is compared, not the wording of the error; the dumped value tells which case
  // failed.
  for (const auto& c : cas)
    EXPECT_EQ(style_accepte().valider(c.valeur) == std::nullopt, c.acceptee) << c.valeur.dump();
}

TEST(ModelesDuDocument, le_modele_cite_chaque_gabarit_livre_le_defaut_d_abord) {
  const JsonOrdonne schema = style_accepte().schema_offert();
  const std::string description = schema["properties"]["modele"]["description"].get<std::string>();
  const std::string tete =
      "Modèle de mise en page : garde celui de l'utilisateur, sauf si la demande, son lecteur ou la charte en "
      "appellent un autre ; chacun et son usage — ";
  // ASSERT is needed here because the substr below starts at the length of this opening and would
  // throw on a shorter description.
  ASSERT_THAT(description, StartsWith(tete));
  EXPECT_EQ(description.back(), '.');
  EXPECT_THAT(description.substr(tete.size()), StartsWith("standard (Standard) : Par défaut : rapports"));
  // Every shipped template once, in the catalogue's order.
  std::size_t depuis = tete.size();
  // Walks the catalogue in its own order and looks for the full entry of each template, so a
  // changed name or usage has to show up in the description as well.
  for (const auto& [id, theme] : modeles()) {
    const std::string entree = id + " (" + theme.nom + ") : " + theme.usage;
    const std::size_t ou = description.find(entree);
    ASSERT_NE(ou, std::string::npos) << entree;
    // Each entry must start no earlier than the previous one, which is how the catalogue's order
    // is checked.
    EXPECT_GE(ou, depuis) << entree;
    // A second search from just after the first match finds nothing when the entry appears once.
    EXPECT_EQ(description.find(entree, ou + 1), std::string::npos) << entree;
    depuis = ou;
  }
  EXPECT_THAT(description, HasSubstr("technique (Technique) : Notes de calcul"));
}

TEST(ModelesDuDocument, les_valeurs_sont_les_champs_non_nuls_dans_l_ordre_du_modele) {
  // The keys are given out of order on purpose. The result has to follow the model: sender,
  // subject, references, whereas sorting by name would put references first. The null date
  // disappears.
  const Json en_tete{{"subject", "Retard"}, {"sender", "SARL Dupuis"}, {"date", nullptr}, {"references", {"F-12"}}};
  EXPECT_EQ(commun::ecrire_json(valeurs(en_tete), commun::FormeJson::compacte()),
            R"({"sender":"SARL Dupuis","subject":"Retard","references":["F-12"]})");
  const Json style{{"date", "mai 2026"}, {"police", "Inter"}, {"modele", "technique"}, {"logo", nullptr},
                   {"taille_corps", 11.5}};
  EXPECT_EQ(commun::ecrire_json(valeurs(style), commun::FormeJson::compacte()),
            R"({"modele":"technique","police":"Inter","date":"mai 2026","taille_corps":11.5})");
  // A null value and an object holding only nulls both give an empty result, so a caller needs no
  // separate case for an absent style or masthead.
  EXPECT_TRUE(valeurs(Json()).empty());
  EXPECT_TRUE(valeurs(Json{{"police", nullptr}}).empty());
}

// --- Approval targets ---------------------------------------------------------------

TEST(CiblesDeProduction, couvrent_le_pdf_son_double_et_chaque_fichier_embarque) {
  // One call of cibles_de_production and the lines it must give. avec_sources tells whether the
  // files cited by the blocks are to be read as well; nom only labels a failure.
  struct Cas {
    const char* nom;
    std::optional<std::string> export_;
    Json composition;
    Json style;
    bool avec_sources;
    std::vector<std::string> attendues;
  };
  const Json sans_bloc{{"title", "T"}, {"blocks", Json::array()}};
  // Covers the filters on image paths. The relative path and the empty one give no target, the
  // images inside grid cells are found, and facade.jpg, used twice, is listed once at its first
  // place. plan.png comes after the grid, so its position shows that the blocks are walked in
  // document order.
  const Json images{
      {"title", "T"},
      {"blocks",
       {{{"type", "image"}, {"path", "/photos/facade.jpg"}},
        {{"type", "paragraph"}, {"text", "Texte"}},
        {{"type", "image"}, {"path", "photos/relative.jpg"}},
        {{"type", "image"}, {"path", ""}},
        {{"type", "grid"},
         {"rows",
          {{{"ratios", {3, 2}},
            {"cells",
             {{{{"type", "image"}, {"path", "/photos/toiture.png"}}},
              {{{"type", "image"}, {"path", "/photos/facade.jpg"}}, {{"type", "paragraph"}, {"text", "x"}}}}}}}}},
        {{"type", "image"}, {"path", "/photos/plan.png"}}}}};
  // Of these sources only /dce/cctp.pdf is an absolute path, and its two quotes give one target.
  // The web address and the plain label name no local file. The entry that is not an object and
  // the sources value that is not a list are passed over without an error.
  const Json cite{
      {"title", "T"},
      {"blocks",
       {{{"type", "paragraph"},
         {"text", "a"},
         {"sources",
          {{{"file", "/dce/cctp.pdf"}, {"quote", "q"}},
           {{"file", "https://www.legifrance.gouv.fr/x"}, {"quote", "q"}},
           {{"file", "Profil de l'entreprise"}, {"quote", "q"}},
           {{"file", "/dce/cctp.pdf"}, {"quote", "r"}},
           "pas une source"}}},
        {{"type", "paragraph"}, {"text", "b"}, {"sources", "pas une liste"}}}}};
  // The document comes first, then its export, then the files to read. The export path is the PDF
  // path with its extension changed: /d/r.pdf gives /d/r.docx. In the style, logo, photo, police
  // and police_titres count when they hold an absolute path; a family name such as Arial does not,
  // nor does a path placed in couleur.
  const std::vector<Cas> cas{
      {"sans export", std::nullopt, sans_bloc, Json(), false, {"ecriture /d/r.pdf"}},
      {"export docx", "docx", sans_bloc, Json(), false, {"ecriture /d/r.pdf", "ecriture /d/r.docx"}},
      {"images des blocs et des cases, une fois chacune",
       std::nullopt,
       images,
       Json(),
       false,
       {"ecriture /d/r.pdf", "lecture /photos/facade.jpg", "lecture /photos/toiture.png", "lecture /photos/plan.png"}},
      {"logo, photo et fichiers de police",
       "docx",
       sans_bloc,
       {{"logo", "/charte/logo.svg"},
        {"photo", "/photos/couverture.jpg"},
        {"police", "/charte/Marque.ttf"},
        {"police_titres", "/charte/Marque.ttf"}},
       false,
       {"ecriture /d/r.pdf", "ecriture /d/r.docx", "lecture /charte/logo.svg", "lecture /photos/couverture.jpg",
        "lecture /charte/Marque.ttf"}},
      {"familles de polices et chemins relatifs",
       std::nullopt,
       sans_bloc,
       {{"logo", "logo.png"}, {"photo", ""}, {"police", "Arial"}, {"police_titres", "Inter"}, {"couleur", "/x"}},
       false,
       {"ecriture /d/r.pdf"}},
      {"sources sans traçage", std::nullopt, cite, Json(), false, {"ecriture /d/r.pdf"}},
      {"sources avec traçage", std::nullopt, cite, Json(), true, {"ecriture /d/r.pdf", "lecture /dce/cctp.pdf"}},
  };
  for (const auto& c : cas)
    EXPECT_THAT(lignes(cibles_de_production("/d/r.pdf", c.export_, c.composition, c.style, c.avec_sources)),
                ElementsAreArray(c.attendues))
        << c.nom;
}

TEST(CiblesDeProduction, les_sources_tracees_viennent_apres_les_fichiers_embarques) {
  // The first block cites rc.pdf before the image block comes, yet the image is listed first:
  // embedded files are gathered before cited ones. The second citation names a.jpg, already a
  // target as an image, and adds nothing.
  const Json composition{
      {"blocks",
       {{{"type", "paragraph"}, {"text", "a"}, {"sources", {{{"file", "/dce/rc.pdf"}, {"quote", "q"}}}}},
        {{"type", "image"}, {"path", "/photos/a.jpg"}},
        {{"type", "paragraph"}, {"text", "b"}, {"sources", {{{"file", "/photos/a.jpg"}, {"quote", "q"}}}}}}}};
  EXPECT_THAT(lignes(cibles_de_production("/d/r.pdf", "docx", composition, Json(), true)),
              ElementsAre("ecriture /d/r.pdf", "ecriture /d/r.docx", "lecture /photos/a.jpg", "lecture /dce/rc.pdf"));
  // A document path already covers reading it.
  EXPECT_THAT(lignes(cibles_de_production("/d/r.pdf", std::nullopt,
                                          Json{{"blocks", {{{"type", "image"}, {"path", "/d/r.pdf"}}}}}, Json(), true)),
              ElementsAre("ecriture /d/r.pdf"));
  // Values of another shape ask nothing.
  EXPECT_THAT(lignes(cibles_de_production("/d/r.pdf", std::nullopt, Json{{"blocks", "x"}}, Json::array(), true)),
              ElementsAre("ecriture /d/r.pdf"));
  // An empty path still gives its write target, but no export target is derived from it even
  // though docx is asked for.
  EXPECT_THAT(lignes(cibles_de_production("", "docx", Json(), Json(), false)), ElementsAre("ecriture "));
}

// --- The note of the rejected fonts ------------------------------------------------

TEST(PolicesEcartees, une_police_inconnue_donne_la_note_au_singulier) {
  // Georgia is among the fonts that can be used, so only the other name is reported, and one
  // rejected field gives the singular. The note starts on a new line after the original text.
  const auto r = avec_les_polices_ecartees(reussi(), Json{{"police", "Comic Neue"}, {"police_titres", "Georgia"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu,
            "Document produit : /d/r.pdf\nPolice écartée : «Comic Neue» (ni une police du système, ni un fichier) ; "
            "le document garde celle du modèle. Si la charte fournit le fichier .ttf ou .otf, donne son chemin "
            "absolu par set_style ; sinon choisis la plus proche parmi : " +
                POLICES_PROPOSEES);
  // An absolute path to a font file that does not exist is rejected in the same way as an unknown
  // family, and is quoted as given.
  const auto titres = avec_les_polices_ecartees(reussi(), Json{{"police_titres", "/charte/absente.otf"}});
  EXPECT_THAT(titres.contenu, HasSubstr("\nPolice écartée : «/charte/absente.otf» (ni"));
}

TEST(PolicesEcartees, la_meme_police_dans_les_deux_champs_est_nommee_une_fois_au_pluriel) {
  // The plural follows the number of rejected fields, not of distinct names: two fields hold the
  // same font, so the name appears once under a plural heading.
  const auto meme = avec_les_polices_ecartees(reussi("ok"), Json{{"police", "Futura"}, {"police_titres", "Futura"}});
  EXPECT_EQ(meme.contenu,
            "ok\nPolices écartées : «Futura» (ni une police du système, ni un fichier) ; le document garde celle du "
            "modèle. Si la charte fournit le fichier .ttf ou .otf, donne son chemin absolu par set_style ; sinon "
            "choisis la plus proche parmi : " +
                POLICES_PROPOSEES);
  // Two different names are listed in field order, body font before title font.
  const auto deux = avec_les_polices_ecartees(reussi("ok"), Json{{"police", "Futura"}, {"police_titres", "Didot"}});
  EXPECT_THAT(deux.contenu, StartsWith("ok\nPolices écartées : «Futura», «Didot» (ni une police"));
}

TEST(PolicesEcartees, rien_ne_change_sans_police_ecartee_ou_quand_la_production_echoue) {
  // ok is left at its default, which is what marks this result as a failure; its text must come
  // back without a note even though the style names an unknown font.
  kernel::ResultatOutil echec;
  echec.contenu = "Document non produit : rien";
  const Json inconnue{{"police", "Futura"}};
  // Four reasons to leave the result alone: the production failed, both fonts are known, the font
  // is null, or there is no style. An unusable colour in the third case is not a matter for this
  // note.
  for (const auto& [resultat, style] :
       std::vector<std::pair<kernel::ResultatOutil, Json>>{{echec, inconnue},
                                                           {reussi(), Json{{"police", "Arial"}, {"police_titres", "Inter"}}},
                                                           {reussi(), Json{{"police", nullptr}, {"couleur", "bleu"}}},
                                                           {reussi(), Json()}}) {
    const auto r = avec_les_polices_ecartees(resultat, style);
    EXPECT_EQ(r.ok, resultat.ok);
    EXPECT_EQ(r.contenu, resultat.contenu) << style.dump();
  }
}

// --- The tool ------------------------------------------------------------------------

std::unique_ptr<CreerDocument> outil(const fs::path& donnees, OptionsDeLAtelier options = {}) {
  // Builds a tool over its own Atelier, which works in the given folder. Tests that look at what
  // was kept go through atelier() on the tool, so they read the same instance that executer wrote
  // to.
  return std::make_unique<CreerDocument>(std::make_shared<Atelier>(donnees, std::move(options)));
}

// A call that passes validation when the path does. autres replaces whole top-level keys and
// merges nothing: giving "blocks" drops both default blocks, and giving "title" changes only the
// title.
Json appel(std::string chemin, Json autres = Json::object()) {
  Json a{{"path", std::move(chemin)},
         {"title", "Rapport de chantier"},
         {"blocks",
          {{{"type", "heading"}, {"text", "Avancement"}},
           {{"type", "paragraph"}, {"text", "Le gros œuvre est terminé ; les menuiseries sont posées."}}}}};
  for (const auto& [cle, valeur] : autres.items()) a[cle] = valeur;
  return a;
}

TEST(CreerDocument, se_presente_en_outil_d_ecriture_avec_ses_arguments_dans_l_ordre) {
  DossierTemporaire d;
  const auto o = outil(d.chemin());
  const kernel::SpecOutil spec = o->spec();
  EXPECT_EQ(spec.nom, "create_document");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_EQ(spec.avertissement, std::nullopt);
  std::vector<std::string> proprietes;
  // The names are read in the order the schema holds them, so the parameters must keep insertion
  // order; an object sorted by key would start with blocks.
  for (const auto& [nom, _] : spec.parametres["properties"].items()) proprietes.push_back(nom);
  EXPECT_THAT(proprietes, ElementsAre("path", "title", "blocks", "genre", "masthead", "export", "style"));
  EXPECT_EQ(spec.parametres["required"], JsonOrdonne({"path", "title", "blocks"}));
  EXPECT_EQ(spec.parametres["properties"]["path"]["description"], "Chemin absolu du PDF à produire (.pdf).");
  // At least one block is required, which is why a call with an empty list is refused by valider.
  EXPECT_EQ(spec.parametres["properties"]["blocks"]["minItems"], 1);
  // The list is searched in the serialized field, so the check does not depend on where the
  // enumeration sits inside it.
  EXPECT_THAT(commun::ecrire_json(spec.parametres["properties"]["genre"]),
              HasSubstr(R"(["report","note","sheet","brochure","slides","letter","procedure","contract","dashboard"])"));
}

TEST(CreerDocument, la_description_nomme_le_dossier_des_documents_quand_l_atelier_le_connait) {
  DossierTemporaire d;
  // The sentences in their order, to be joined by single spaces. The comparison is on the whole
  // text, so a change in the description's wording has to be repeated here.
  const std::vector<std::string> phrases{
      "Produit un document PDF (et, sur demande, son export DOCX) à partir de blocs : titres, paragraphes, listes, "
      "tableaux, encadrés, citations, images, champs, chiffres clés (key_figures) et figures que le code dessine "
      "depuis tes données : graphiques (chart), plannings (gantt), frises datées (timeline), schémas (diagram : "
      "organigramme, flux) ; en ligne, dessins (drawing, SVG) ; cartes côte à côte (columns).",
      "Comme un professionnel : des nombres à comparer ou une évolution se montrent en graphique plutôt qu'en "
      "tableau, des étapes datées en planning ou en frise, une organisation ou une procédure en schéma ; chaque "
      "figure est citée par le texte (« figure N ») et peut se poser à côté de son texte (position left ou right).",
      "Compose la page comme un professionnel : une grille (grid) pose côte à côte, aux proportions voulues (ratios "
      "[3, 2]), un tableau et son graphique ou des encadrés inégaux ; un graphique compare à une référence (role "
      "reference : budget, cible, année précédente), met en avant ce dont parle le texte (highlight), montre ce qui "
      "fait passer d'un total à un autre (waterfall) ; une case de tableau dit une valeur, son explication va dans "
      "la note du tableau (note).",
      "Comme l'étalon, ouvre une puce ou un paragraphe de synthèse par une attaque en gras (« **Ce qui change.** … "
      "») et mets en gras le chiffre décisif : **…** est la seule marque du texte.",
      "La forme suit le genre (genre : note, sheet, report, brochure, slides) ; la charte d'un dossier (couleurs, "
      "polices, logo) s'applique par style, jamais seulement décrite dans le texte.",
      "Avant d'écrire, relève dans le dossier ce qui change la réponse (délais, limites, contraintes, "
      "contradictions) et ce qui manque : le document y répond.",
      "Prends la période la plus récente et la règle en vigueur que le dossier donne ; un chiffre que ses données "
      "permettent de calculer se calcule.",
      "Cite chaque source là où tu t'en sers, au niveau où le dossier la donne (article, clause, page, décision avec "
      "sa juridiction, sa date et son numéro, grade d'une recommandation).",
  };
  // Traced production is off: the sentence asking for block sources never comes.
  const std::string sans = outil(d.chemin())->description();
  EXPECT_EQ(sans, commun::joindre(phrases, " "));

  OptionsDeLAtelier options;
  // The folder is not created by this test: only its path matters, as it is quoted in the added
  // sentence.
  options.dossier_des_documents = d / "Documents Orvalin";
  const std::string avec = outil(d / "donnees", options)->description();
  // The sentence about the folder is added at the end and leaves the rest of the description
  // unchanged.
  EXPECT_EQ(avec, sans + " Écris-le dans " + (d / "Documents Orvalin").string() +
                      " (déjà accordé en écriture), jamais dans un dossier de pièces, sauf demande contraire de "
                      "l'utilisateur.");
}

// The refusal of a path that carries one kind of control character.
std::string controle(const std::string& montre, const std::string& signe) {
  // montre is the path as the message displays it, with control characters already replaced by
  // visible signs; signe is the sign of the one found. The wording is singular, so a path with
  // several kinds needs its own expected text.
  return "le chemin « " + montre + " » contient un caractère de contrôle (" + signe +
         ") : choisis un nom sans retour à la ligne, tabulation ni autre caractère de contrôle";
}

TEST(CreerDocument, valide_le_chemin_apres_les_arguments) {
  DossierTemporaire d;
  const auto o = outil(d.chemin());
  const std::string refus = "path : un chemin absolu qui finit par .pdf est attendu";
  struct Cas {
    std::string chemin;
    std::optional<std::string> attendu;
  };
  // The extension is compared without regard to case, and only the last one counts, so
  // rapport.pdf.txt is refused. A drive path is not absolute under POSIX rules. Control characters
  // appear as signs: \n and \t by their usual escapes, the bytes 1B and 7F in hexadecimal, and the
  // two bytes C2 85, which encode one character, as U+0085. The path with two tabs and a line feed
  // names each kind once and takes the plural wording.
  const std::vector<Cas> cas{
      {"/home/u/Documents/rapport.pdf", std::nullopt},
      {"/home/u/Documents/RAPPORT.PDF", std::nullopt},
      {"/home/u/Documents/rapport.Pdf", std::nullopt},
      {"Documents/rapport.pdf", refus},
      {"rapport.pdf", refus},
      {"/home/u/Documents/rapport.docx", refus},
      {"/home/u/Documents/rapport.pdf.txt", refus},
      {"C:\\Users\\u\\rapport.pdf", refus},
      {"", refus},
      // Accents and dashes are letters of a name; control characters are not.
      {"/home/u/Documents/Rapport – été.pdf", std::nullopt},
      {"/home/u/Documents/rapport\nfinal.pdf", "path : " + controle("/home/u/Documents/rapport\\nfinal.pdf", "\\n")},
      {"/home/u/Documents/a\tb\nc\td.pdf",
       "path : le chemin « /home/u/Documents/a\\tb\\nc\\td.pdf » contient des caractères de contrôle (\\t, \\n) : "
       "choisis un nom sans retour à la ligne, tabulation ni autre caractère de contrôle"},
      {"/home/u/\x1B[31mrouge.pdf", "path : " + controle("/home/u/\\x1B[31mrouge.pdf", "\\x1B")},
      {"/home/u/fin\x7F.pdf", "path : " + controle("/home/u/fin\\x7F.pdf", "\\x7F")},
      {"/home/u/ligne\xC2\x85suivante.pdf", "path : " + controle("/home/u/ligneU+0085suivante.pdf", "U+0085")},
  };
  for (const auto& c : cas) EXPECT_EQ(o->valider(appel(c.chemin)), c.attendu) << c.chemin;

  // The arguments' own errors come first and are the generic base's.
  Json sans_bloc = appel("rapport.docx");
  // This call has two errors, an empty block list and a path that does not end in .pdf. The
  // message must speak of the blocks and not of the path, which shows that the path is looked at
  // only once the arguments hold.
  sans_bloc["blocks"] = Json::array();
  const auto erreur = o->valider(sans_bloc);
  ASSERT_TRUE(erreur.has_value());
  EXPECT_THAT(*erreur, HasSubstr("blocks"));
  EXPECT_THAT(*erreur, Not(HasSubstr(refus)));
  // The bounds of the style model also apply when the style is nested in a call, and a colour that
  // is not one still passes here, to be ignored later.
  EXPECT_NE(o->valider(appel("/d/r.pdf", {{"style", {{"taille_corps", 7.5}}}})), std::nullopt);
  EXPECT_NE(o->valider(appel("/d/r.pdf", {{"style", {{"interligne", 2.5}}}})), std::nullopt);
  EXPECT_EQ(o->valider(appel("/d/r.pdf", {{"style", {{"couleur", "bleu"}}}})), std::nullopt);
  EXPECT_NE(o->valider(appel("/d/r.pdf", {{"genre", "memo"}})), std::nullopt);
  EXPECT_NE(o->valider(appel("/d/r.pdf", {{"export", "odt"}})), std::nullopt);
  // format is a field of style, not of the call, so at the top level it is an unknown key.
  EXPECT_NE(o->valider(appel("/d/r.pdf", {{"format", "A4"}})), std::nullopt);
}

TEST(CreerDocument, ses_cibles_suivent_l_export_en_vigueur_et_les_fichiers_embarques) {
  DossierTemporaire d;
  // Mixes the kinds of files a call can name: an embedded image, a cited source, a logo and a font
  // file. With tracing off the source is the only one that must not appear among the targets.
  const Json avec_images = appel(
      "/d/r.pdf",
      {{"blocks",
        {{{"type", "image"}, {"path", "/photos/a.jpg"}, {"caption", "Façade"}},
         {{"type", "paragraph"}, {"text", "x"}, {"sources", {{{"file", "/dce/cctp.pdf"}, {"quote", "q"}}}}}}},
       {"style", {{"logo", "/charte/logo.png"}, {"police", "/charte/Marque.otf"}}}});

  const auto sans_defaut = outil(d / "a");
  EXPECT_THAT(lignes(sans_defaut->cibles(appel("/d/r.pdf"))), ElementsAre("ecriture /d/r.pdf"));
  // The call asks for the export itself, while this tool has no default one.
  EXPECT_THAT(lignes(sans_defaut->cibles(appel("/d/r.pdf", {{"export", "docx"}}))),
              ElementsAre("ecriture /d/r.pdf", "ecriture /d/r.docx"));
  // Tracing is off: a cited file asks nothing, the embedded ones do.
  EXPECT_THAT(lignes(sans_defaut->cibles(avec_images)),
              ElementsAre("ecriture /d/r.pdf", "lecture /photos/a.jpg", "lecture /charte/logo.png",
                          "lecture /charte/Marque.otf"));

  OptionsDeLAtelier options;
  // Applies to calls that do not name an export, so the targets must include the second file even
  // though the arguments never mention it.
  options.export_par_defaut = "docx";
  const auto docx_par_defaut = outil(d / "b", options);
  // The extension is replaced whatever its case, while the rest of the name is kept: R.PDF gives
  // R.docx, not r.docx.
  EXPECT_THAT(lignes(docx_par_defaut->cibles(appel("/d/R.PDF"))), ElementsAre("ecriture /d/R.PDF", "ecriture /d/R.docx"));
  // Arguments that do not read as the model have no targets.
  EXPECT_TRUE(docx_par_defaut->cibles(Json{{"path", "/d/r.pdf"}}).empty());
}

// Fixed identifiers for the conversation and the run; the other fields keep their defaults. The
// tests share it since none of them checks these values.
kernel::ContexteOutil contexte() {
  kernel::ContexteOutil c;
  c.conversation_id = "conv-1";
  c.run_id = "run-1";
  return c;
}

TEST(CreerDocument, une_grille_mal_formee_est_un_echec_sans_fichier) {
  DossierTemporaire d;
  const auto o = outil(d / "donnees");
  // The opening cell of a grid carries its ratios. This one has none, so it belongs to no grid,
  // and the error names it by its index, counted from 0.
  const Json arguments = appel((d / "r.pdf").string(),
                               {{"blocks", {{{"type", "cell"}}, {{"type", "paragraph"}, {"text", "Seule case"}}}}});
  // Validation accepts the blocks one by one; that they do not fit together is found only when the
  // tool runs.
  ASSERT_EQ(o->valider(arguments), std::nullopt);
  const auto r = o->executer(arguments, contexte());
  EXPECT_FALSE(r.ok);
  // The result itself says that nothing was changed, and the lines below check this on disk and in
  // the list of produced files.
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.contenu, "bloc 0 : une case (cell) hors d'une grille ; la première a ses ratios");
  EXPECT_FALSE(fs::exists(d / "r.pdf"));
  EXPECT_TRUE(r.fichiers_produits.empty());
}

TEST(CreerDocument, sans_genre_produit_un_rapport_au_chemin_avec_le_style_et_le_cartouche_demandes) {
  DossierTemporaire d;
  OptionsDeLAtelier options;
  // The user's layout is supplied through a function. It asks for a cover and a table of contents
  // so that the page rule has something to remove, and sets a footer that the call does not
  // mention, to see it survive the merge.
  options.style_par_defaut = [] {
    domain::StyleDocument s;
    s.pied = "SARL Dupuis — Bâtiment";
    s.page_de_garde = true;
    s.sommaire = true;
    return s;
  };
  const auto o = outil(d / "donnees", options);
  const fs::path pdf = d / "Documents" / "Rapport.pdf";
  fs::create_directories(pdf.parent_path());
  // No genre is given, which must lead to a report. The null period is accepted as not given, and
  // "bleu" passes validation although the style will not keep it.
  const Json arguments = appel(pdf.string(), {{"masthead", {{"sender", "SARL Dupuis"}, {"period", nullptr}}},
                                              {"style", {{"modele", "technique"}, {"couleur", "bleu"}}}});
  ASSERT_EQ(o->valider(arguments), std::nullopt);
  const auto r = o->executer(arguments, contexte());
  ASSERT_TRUE(r.ok) << r.contenu;
  // Only the start is fixed; what follows the opening parenthesis is left out of the comparison.
  EXPECT_THAT(r.contenu, StartsWith("Document produit : " + pdf.string() + " ("));
  // A short report: the page rule takes back the user's cover and contents.
  EXPECT_THAT(r.contenu, HasSubstr("\nCouverture et sommaire retiré(s) par la mise en page : "));
  // The ignored colour is not announced: the word searched for belongs to the font note, and this
  // call names no font.
  EXPECT_THAT(r.contenu, Not(HasSubstr("écartée")));
  EXPECT_THAT(r.fichiers_produits, ElementsAre(pdf.string()));
  ASSERT_TRUE(fs::exists(pdf));
  // The first five bytes are the signature of a PDF, so the file is more than an empty or reserved
  // name.
  EXPECT_EQ(tests::lire_fichier(pdf).substr(0, 5), "%PDF-");

  // Asks the Atelier for the style kept under this path, which shows the result of the merge:
  // genre and modele come from the call or its default, the footer from the user's layout.
  const auto style = o->atelier().style_de(pdf);
  ASSERT_TRUE(style) << style.erreur().message;
  EXPECT_EQ(style->genre, "report");
  EXPECT_EQ(style->modele, "technique");
  EXPECT_EQ(style->pied, "SARL Dupuis — Bâtiment");  // the user's layout under the call's
  EXPECT_EQ(style->couleur, std::nullopt);            // not a colour: ignored
  // The masthead of the call ends up in the style's cartouche, with "sender" stored as expediteur.
  EXPECT_EQ(style->cartouche.expediteur, "SARL Dupuis");
  const auto composition = o->atelier().composition_de(pdf);
  ASSERT_TRUE(composition) << composition.erreur().message;
  EXPECT_EQ(composition->titre, "Rapport de chantier");
  EXPECT_EQ(composition->blocs.size(), 2u);
}

TEST(CreerDocument, le_fichier_de_l_utilisateur_reste_tel_quel_et_un_document_produit_se_refait) {
  DossierTemporaire d;
  OptionsDeLAtelier options;
  options.export_par_defaut = "docx";
  // The tests without this option produce only a PDF; here the default export needs an engine that
  // writes the DOCX.
  options.docx = docx_du_moteur();
  const auto o = outil(d / "donnees", options);
  const fs::path documents = d / "Documents";
  fs::create_directories(documents);
  const fs::path existant = documents / "existant.pdf";
  // The content starts like a real PDF, so the refusal cannot come from the file's format: what
  // counts is that the tool did not produce it.
  const std::string a_lui = "%PDF-1.4\n% le devis signé de l'utilisateur\n";
  tests::ecrire_fichier(existant, a_lui);

  const Json sur_le_sien = appel(existant.string());
  // Validation does not look at the disk, so the call is accepted here and the existing file is
  // discovered only by executer.
  ASSERT_EQ(o->valider(sur_le_sien), std::nullopt);
  const auto refuse = o->executer(sur_le_sien, contexte());
  EXPECT_FALSE(refuse.ok);
  EXPECT_EQ(refuse.contenu, "Document non produit : « " + existant.string() +
                                " » existe déjà et ne vient pas de create_document : ce fichier de l'utilisateur "
                                "n'est pas remplacé ; choisis un autre nom de fichier (si l'utilisateur veut "
                                "remplacer le sien, qu'il le renomme ou le supprime d'abord).");
  EXPECT_TRUE(refuse.fichiers_produits.empty());
  EXPECT_EQ(tests::lire_fichier(existant), a_lui);
  // The refusal covers the whole production: no export is left beside the user's file, and no
  // composition is kept for its path.
  EXPECT_FALSE(fs::exists(documents / "existant.docx"));
  EXPECT_FALSE(o->atelier().composition_de(existant).ok());

  // Under another name the document is produced, and produced again there
  // it replaces both of its files.
  const fs::path refait = documents / "existant refait.pdf";
  // First production at a free path. Both files are reported, the PDF before its export.
  const auto premier = o->executer(appel(refait.string()), contexte());
  ASSERT_TRUE(premier.ok) << premier.contenu;
  EXPECT_THAT(premier.fichiers_produits, ElementsAre(refait.string(), (documents / "existant refait.docx").string()));
  // Read before the second call, which writes to the same path; afterwards the first content would
  // be gone.
  const std::string pdf_avant = tests::lire_fichier(refait);
  // Same path, other title: this time the file at the path comes from the tool, so it is replaced.
  // The new title makes the bytes differ and lets the kept composition be told from the first one.
  const auto second = o->executer(appel(refait.string(), {{"title", "Rapport de chantier, version 2"}}), contexte());
  ASSERT_TRUE(second.ok) << second.contenu;
  EXPECT_THAT(second.fichiers_produits, ElementsAre(refait.string(), (documents / "existant refait.docx").string()));
  EXPECT_NE(tests::lire_fichier(refait), pdf_avant);
  EXPECT_EQ(o->atelier().composition_de(refait)->titre, "Rapport de chantier, version 2");
  // Checked again at the end, since two productions have taken place in the same folder in the
  // meantime.
  EXPECT_EQ(tests::lire_fichier(existant), a_lui);

  // A name with a line break, past validation, writes nothing either.
  const fs::path coupe = documents / "rapport\nfinal.pdf";
  // valider is not called, so this shows that executer checks the path by itself.
  const auto coupee = o->executer(appel(coupe.string()), contexte());
  EXPECT_FALSE(coupee.ok);
  // The same refusal as in validation, between another opening and a full stop. The path given to
  // the tool holds a real line break; the one in the message holds a backslash and an n.
  EXPECT_EQ(coupee.contenu,
            "Document non produit : " + controle((documents / "rapport\\nfinal.pdf").string(), "\\n") + ".");
  EXPECT_FALSE(fs::exists(coupe));
}

TEST(CreerDocument, une_police_ecartee_laisse_le_document_produit_avec_la_note) {
  DossierTemporaire d;
  const auto o = outil(d / "donnees");
  const fs::path pdf = d / "note.pdf";
  // Both fields name the same unknown font, which gives the plural note with a single name. A font
  // that cannot be used does not stop the production.
  const Json arguments =
      appel(pdf.string(), {{"genre", "note"}, {"style", {{"police", "Futura"}, {"police_titres", "Futura"}}}});
  const auto r = o->executer(arguments, contexte());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_THAT(r.contenu, StartsWith("Document produit : " + pdf.string()));
  // The note comes last, after whatever the production itself had to say.
  EXPECT_THAT(r.contenu, EndsWith("\nPolices écartées : «Futura» (ni une police du système, ni un fichier) ; le "
                                  "document garde celle du modèle. Si la charte fournit le fichier .ttf ou .otf, "
                                  "donne son chemin absolu par set_style ; sinon choisis la plus proche parmi : " +
                                  POLICES_PROPOSEES));
  const auto style = o->atelier().style_de(pdf);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->genre, "note");
  // The rejected name is not kept in the style: the field stays empty and the template's own font
  // applies, as the note says.
  EXPECT_EQ(style->police, std::nullopt);
}

}  // namespace
}  // namespace orvalin::documents::application
