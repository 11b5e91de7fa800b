// edit_document over a real workshop: documents produced and rendered in a
// temporary folder, then viewed, edited, restyled and moved.
#include "documents/application/editer_document.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/adapters/deplacement.hpp"
#include "documents/application/atelier.hpp"
#include "documents/application/gardes_d_edition.hpp"
#include "documents/domain/source_json.hpp"
#include "documents/domain/traduction.hpp"
#include "documents/docx_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {

// The seam through which a test makes one file's move fail.
struct AccesAuDeplaceur {
  // The struct stands outside the anonymous namespace below, so its name has external linkage and
  // a friend declaration in a header can match it. The replaced mover lasts as long as the tool,
  // which the fixture rebuilds for each test.
  static void poser(EditerDocument& outil, EditerDocument::Deplaceur deplaceur) {
    outil.deplaceur_ = std::move(deplaceur);
  }
};

namespace {

namespace fs = std::filesystem;
using commun::Json;
using domain::Bloc;
using domain::Composition;
using domain::Paragraphe;
using domain::StyleDocument;
using domain::Titre;
using tests::DocxDEssai;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Names both fonts, so that a test can tell a font that was kept from one that was set. The
// set_style test relies on it: after an unknown font is set aside, the style must still say
// "Inter".
StyleDocument style_d_essai() {
  StyleDocument s;
  s.police = "Inter";
  s.police_titres = "Inter";
  return s;
}

// Eight blocks, ranks 0 to 7, and the tests below depend on those ranks and on the wording. Ranks
// 0, 2, 3 and 5 are headings; "Planning" holds the two second-level sections, and the last of
// these has two paragraphs, so one can go without emptying it. The word "en" stands in three
// paragraphs, which the counts of the source edits use.
Composition rapport() {
  return {"Rapport de chantier",
          {Titre{"Contexte", 1}, Paragraphe{"Le chantier commence lundi 3 mars."}, Titre{"Planning", 1},
           Titre{"Gros œuvre", 2}, Paragraphe{"Fondations en mars, puis élévation."}, Titre{"Second œuvre", 2},
           Paragraphe{"Cloisons et doublages en mai."}, Paragraphe{"Peintures en juin."}}};
}

// Gives each test its own workshop, tool and folder. Members are destroyed in reverse order, so
// the folder, declared first, outlives the workshop and the tool that use it.
struct Banc : ::testing::Test {
  DossierTemporaire dossier;
  std::shared_ptr<Atelier> atelier;
  std::unique_ptr<EditerDocument> outil;
  kernel::ContexteOutil contexte;
  fs::path pdf;

  // The workshop is shared between the fixture and the tool, so a test can act through the tool
  // and then read the recorded state straight from the workshop. A test double writes the Word
  // files, which makes their content predictable.
  void SetUp() override {
    OptionsDeLAtelier options;
    options.style_par_defaut = style_d_essai;
    options.docx = std::make_shared<DocxDEssai>();
    atelier = std::make_shared<Atelier>(dossier / "etat", options);
    outil = std::make_unique<EditerDocument>(atelier);
    contexte.conversation_id = "conversation";
    contexte.run_id = "run";
    pdf = dossier / "documents" / "rapport.pdf";
  }

  // Produces the standard report at the standard path, with a Word twin when export_ is "docx". A
  // failed ASSERT here leaves only this helper, not the calling test, so a test whose production
  // failed still runs on with the failure recorded.
  void produire(const std::optional<std::string>& export_ = std::nullopt) {
    const auto r = atelier->produire(rapport(), pdf, export_, contexte, style_d_essai());
    ASSERT_TRUE(r.ok) << r.contenu;
  }

  // Runs a call as the tool would receive it: the usual PDF is filled in when no path is given,
  // then the arguments are validated, then executed. ADD_FAILURE is used because an ASSERT cannot
  // leave a function that returns a value. It also means that each refusal read from a result in
  // these tests comes from execution, after validation has let the arguments through.
  kernel::ResultatOutil appeler(Json arguments) {
    if (!arguments.contains("path")) arguments["path"] = pdf.string();
    if (const auto refus = outil->valider(arguments)) ADD_FAILURE() << *refus;
    return outil->executer(arguments, contexte);
  }

  // Reads back what the workshop recorded, not what the tool answered. An unknown document gives
  // an empty composition, so a comparison fails rather than reading an absent value.
  Composition enregistree() const {
    auto c = atelier->composition_de(pdf);
    return c ? *c : Composition{};
  }
};

// --- What the model is offered -----------------------------------------------------

TEST(SpecDEditerDocument, offre_son_nom_son_effet_et_sa_description) {
  DossierTemporaire d;
  const EditerDocument outil(std::make_shared<Atelier>(d / "etat"));
  const auto spec = outil.spec();
  EXPECT_EQ(spec.nom, "edit_document");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_EQ(spec.avertissement, std::nullopt);
  EXPECT_THAT(spec.description, StartsWith("Modifie un document produit par create_document. source montre sa source"));
  EXPECT_THAT(spec.description, HasSubstr("changer la mise en page. Aussi, bloc par bloc : view"));
  EXPECT_THAT(spec.description, EndsWith("le document reste modifiable là). Le PDF est rendu à nouveau."));
  // ElementsAre checks the order too, so adding or moving an argument must be reflected here.
  EXPECT_THAT(args_editer().champs(), ElementsAre("path", "action", "index", "block", "style", "destination",
                                                  "old_string", "new_string", "replace_all"));
  const auto& p = spec.parametres["properties"];
  EXPECT_EQ(p["path"]["description"], "Chemin absolu du PDF produit par create_document.");
  EXPECT_EQ(p["index"]["description"], "Rang du bloc visé (0 = premier).");
  EXPECT_EQ(p["replace_all"]["description"], "edit : remplacer chaque occurrence.");
  // Validation asks for no index with view. The two calls after it show what it does refuse by
  // itself: an unknown action and a negative rank.
  EXPECT_EQ(outil.valider(Json{{"path", "/d/r.pdf"}, {"action", "view"}}), std::nullopt);
  EXPECT_NE(outil.valider(Json{{"path", "/d/r.pdf"}, {"action", "renommer"}}), std::nullopt);
  EXPECT_NE(outil.valider(Json{{"path", "/d/r.pdf"}, {"action", "view"}, {"index", -1}}), std::nullopt);
}

// --- Reading ---------------------------------------------------------------------

TEST_F(Banc, view_et_source_passent_par_le_double_docx_du_pdf) {
  produire();
  // No Word export was asked for, yet the .docx path beside the PDF must lead to the same
  // document.
  const fs::path docx = fs::path(pdf).replace_extension(".docx");
  const auto plan = appeler({{"path", docx.string()}, {"action", "view"}});
  ASSERT_TRUE(plan.ok) << plan.contenu;
  EXPECT_EQ(plan.mutation, false);
  // The title comes first without a rank; each rank in front of a block is the index that the
  // block actions take.
  EXPECT_EQ(plan.contenu,
            "Rapport de chantier\n0 : heading — Contexte\n1 : paragraph — Le chantier commence lundi 3 mars.\n"
            "2 : heading — Planning\n3 : heading — Gros œuvre\n4 : paragraph — Fondations en mars, puis élévation.\n"
            "5 : heading — Second œuvre\n6 : paragraph — Cloisons et doublages en mai.\n"
            "7 : paragraph — Peintures en juin.");
  const auto source = appeler({{"path", docx.string()}, {"action", "source"}});
  ASSERT_TRUE(source.ok);
  EXPECT_EQ(source.mutation, false);
  // The source is built from both the composition and the style, so both must be read back from
  // the state to compare it.
  EXPECT_EQ(source.contenu, domain::vers_source(enregistree(), *atelier->style_de(pdf)));
}

TEST_F(Banc, un_chemin_jamais_produit_est_refuse) {
  // Index and destination are passed for each action, so that none of them can be refused for a
  // missing argument and the unknown path is the sole reason left.
  const std::string inconnu = (dossier / "inconnu.pdf").string();
  for (const char* action : {"view", "source", "remove_block", "move"}) {
    const auto r = appeler({{"path", inconnu}, {"action", action}, {"index", 0}, {"destination", "/tmp/x.pdf"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, "edit_document : " + inconnu + " n'a pas été produit par create_document.") << action;
  }
}

// --- Block actions ---------------------------------------------------------------

TEST_F(Banc, replace_block_renomme_un_point_et_rend_le_pdf_a_nouveau) {
  produire();
  const std::string avant = lire_fichier(pdf);
  // A heading may replace a heading. The answer quotes what was there, which is what the caller
  // needs to put it back.
  const auto r = appeler({{"action", "replace_block"}, {"index", 3},
                          {"block", {{"type", "heading"}, {"text", "Structure"}, {"level", 2}}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, StartsWith("Remplacé : bloc 3 (heading, 11 caractères : « Gros œuvre »). Si ce n'était pas "
                                    "voulu, remets-le avec insert_block.\nDocument produit : " +
                                    pdf.string()));
  EXPECT_EQ(r.mutation, true);
  EXPECT_EQ(enregistree().blocs[3], Bloc(Titre{"Structure", 2}));
  EXPECT_NE(lire_fichier(pdf), avant);
}

TEST_F(Banc, une_garde_qui_refuse_laisse_le_document_tel_quel) {
  produire();
  const std::string avant = lire_fichier(pdf);
  // The same heading block that would be fine over another heading is refused over a paragraph,
  // because the paragraph's content would be lost.
  const auto ecrase = appeler({{"action", "replace_block"}, {"index", 1},
                               {"block", {{"type", "heading"}, {"text", "Démarrage"}, {"level", 1}}}});
  EXPECT_FALSE(ecrase.ok);
  EXPECT_EQ(ecrase.contenu,
            "edit_document : replace_block écraserait le bloc 1 (paragraph, 34 caractères : « Le chantier commence "
            "lundi 3 mars. ») par un titre : refusé, un contenu ne se remplace pas par un titre. Pour ouvrir une "
            "section ici, insert_block avec index 1 (le titre se place avant ce bloc) ; pour retirer ce bloc, "
            "remove_block ; pour renommer une section, replace_block sur son titre.");
  // "Planning" still has sections beneath it, so its heading cannot go alone.
  const auto chapitre = appeler({{"action", "remove_block"}, {"index", 2}});
  EXPECT_THAT(chapitre.contenu, StartsWith("edit_document : retirer le titre « Planning »"));
  // With eight blocks the last valid rank is 7, so 8 is the first one out of range.
  const auto au_dela = appeler({{"action", "replace_block"}, {"index", 8}, {"block", {{"type", "paragraph"}, {"text", "x"}}}});
  EXPECT_EQ(au_dela.contenu, "edit_document : index attendu entre 0 et 7");
  const Json grille = Json::parse(R"({"type": "grid", "rows": [{"ratios": [1, 1], "cells": [
      [{"type": "paragraph", "text": "a"}], [{"type": "paragraph", "text": "b"}]]}]})");
  // The expected text is taken from the parser's own error, so the test checks that the tool
  // passes it on behind its prefix without fixing its wording here.
  const auto bloc_de_grille = domain::bloc_depuis(grille);
  ASSERT_FALSE(bloc_de_grille.ok());
  EXPECT_EQ(appeler({{"action", "insert_block"}, {"block", grille}}).contenu,
            "edit_document : " + bloc_de_grille.erreur().texte);
  // A missing block passes validation and is refused only when the action runs.
  const auto sans_bloc = appeler({{"action", "insert_block"}});
  EXPECT_EQ(sans_bloc.contenu, "edit_document : insert_block exige block.");
  // Checked once after all the refusals: neither the state nor the bytes of the PDF may have
  // moved.
  EXPECT_EQ(enregistree(), rapport());
  EXPECT_EQ(lire_fichier(pdf), avant);
}

TEST_F(Banc, insert_block_au_dela_de_la_fin_ouvre_une_section_en_fin_de_document) {
  produire();
  // Insertion past the end appends, whereas replace_block refuses a rank past the end. Rank 40
  // with eight blocks gives a ninth one.
  const auto r = appeler({{"action", "insert_block"}, {"index", 40},
                          {"block", {{"type", "heading"}, {"text", "Annexes"}, {"level", 1}}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, StartsWith("Document produit : "));
  EXPECT_EQ(enregistree().blocs.back(), Bloc(Titre{"Annexes", 1}));
  // Rank 7 is still "Peintures en juin.". Its section keeps the paragraph at rank 6, so the
  // removal is allowed and nine blocks become eight.
  const auto retire = appeler({{"action", "remove_block"}, {"index", 7}});
  ASSERT_TRUE(retire.ok) << retire.contenu;
  EXPECT_EQ(enregistree().blocs.size(), 8u);
}

// --- Source edits ----------------------------------------------------------------

TEST_F(Banc, edit_refuse_un_extrait_trouve_deux_fois_et_garde_le_document) {
  produire();
  const std::string avant = lire_fichier(pdf);
  // "en mai" stands once in the source, so this edit goes through and is the state that the
  // refusals below must keep.
  const auto r = appeler({{"action", "edit"}, {"old_string", "en mai"}, {"new_string", "en avril"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  // The four matches are the types of the four headings.
  const auto deux_fois = appeler({{"action", "edit"}, {"old_string", "\"heading\""}, {"new_string", "\"titre\""}});
  EXPECT_FALSE(deux_fois.ok);
  EXPECT_EQ(deux_fois.contenu,
            "edit_document : old_string apparaît 4 occurrences dans la source : élargis-le pour qu'il soit unique, ou "
            "passe replace_all pour remplacer chaque occurrence. Le document reste tel quel.");
  // Matches are counted in the source as it is now: "en mars", "en avril" and "en juin".
  const auto en = appeler({{"action", "edit"}, {"old_string", "en "}, {"new_string", "au "}});
  EXPECT_THAT(en.contenu, HasSubstr("old_string apparaît 3 occurrences"));
  // The accepted edit is still there after the two refused ones.
  EXPECT_THAT(enregistree().blocs[6], Bloc(Paragraphe{"Cloisons et doublages en avril."}));
  EXPECT_NE(lire_fichier(pdf), avant);
}

TEST_F(Banc, edit_remplace_compte_et_nomme_les_blocs_retires) {
  produire();
  // With the spaces around it the word is found three times, and replace_all lifts the demand for
  // a single match.
  const auto tous = appeler({{"action", "edit"}, {"old_string", " en "}, {"new_string", " durant "}, {"replace_all", true}});
  ASSERT_TRUE(tous.ok) << tous.contenu;
  EXPECT_THAT(tous.contenu, StartsWith("Remplacé : 3 occurrence(s).\nDocument produit : "));
  EXPECT_EQ(enregistree().blocs[7], Bloc(Paragraphe{"Peintures durant juin."}));

  // Must match the source text exactly: one block to a line, a space after each colon and comma.
  // The line break is part of it, so the whole line goes with the block.
  const std::string ligne = "{\"type\": \"paragraph\", \"text\": \"Peintures durant juin.\"}\n";
  const auto retire = appeler({{"action", "edit"}, {"old_string", ligne}, {"new_string", ""}});
  ASSERT_TRUE(retire.ok) << retire.contenu;
  EXPECT_THAT(retire.contenu, StartsWith("Remplacé : 1 occurrence(s). Retiré : 1 bloc(s), 22 caractères (« Peintures "
                                         "durant juin. »…) ; si ce n'était pas voulu, remets-les par edit.\n"
                                         "Document produit : "));
  EXPECT_EQ(enregistree().blocs.size(), 7u);

  // The paragraph at rank 7 is already gone, so this one is the last content under "Second œuvre".
  // Removing it would leave a bare heading, and the edit is refused with seven blocks still in
  // place.
  const auto vide = appeler({{"action", "edit"},
                             {"old_string", "{\"type\": \"paragraph\", \"text\": \"Cloisons et doublages durant mai.\"}\n"},
                             {"new_string", ""}});
  EXPECT_THAT(vide.contenu, StartsWith("edit_document : edit laisserait vide la section « Second œuvre »"));
  EXPECT_EQ(enregistree().blocs.size(), 7u);
}

// --- Layout --------------------------------------------------------------------

TEST_F(Banc, set_style_produit_avec_la_mise_en_page_et_note_la_police_ecartee) {
  produire();
  const std::string avant = lire_fichier(pdf);
  const auto sans_style = appeler({{"action", "set_style"}});
  EXPECT_EQ(sans_style.contenu, "edit_document : set_style exige style.");
  // One field is good and the other is not. The colour is applied, and comes back in capitals; the
  // unknown font is left out with a note, and the call still succeeds.
  const auto r = appeler({{"action", "set_style"}, {"style", {{"couleur", "#1a2b3c"}, {"police", "Police Imaginaire"}}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, HasSubstr("\nPolice écartée : «Police Imaginaire» (ni une police du système, ni un fichier)"));
  const auto style = atelier->style_de(pdf);
  EXPECT_EQ(style->couleur, "#1A2B3C");
  EXPECT_EQ(style->police, "Inter");
  // A change of layout must leave the blocks as they were.
  EXPECT_EQ(enregistree(), rapport());
  EXPECT_NE(lire_fichier(pdf), avant);
}

TEST_F(Banc, set_style_garde_le_genre_et_le_cartouche_enregistres) {
  StyleDocument note = style_d_essai();
  note.genre = "note";
  note.cartouche.destinataire = "Mairie de Lyon";
  // Goes to the workshop directly, because the fixture's helper imposes its own style.
  ASSERT_TRUE(atelier->produire(rapport(), pdf, std::nullopt, contexte, note).ok);
  // Only one margin is sent. The other fields must come from the recorded style, not from the
  // defaults, or the document would lose its kind and its addressee.
  const auto r = appeler({{"action", "set_style"}, {"style", {{"marge_haut", 3.0}}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  const auto style = atelier->style_de(pdf);
  EXPECT_EQ(style->marge_haut, 3.0);
  EXPECT_EQ(style->genre, "note");
  EXPECT_EQ(style->cartouche.destinataire, "Mairie de Lyon");
}

// --- Moving ----------------------------------------------------------------------

TEST_F(Banc, move_deplace_le_pdf_et_son_docx_et_l_etat_les_suit) {
  produire("docx");
  const fs::path docx = fs::path(pdf).replace_extension(".docx");
  ASSERT_TRUE(fs::exists(docx));
  // Three things at once: folders that do not exist yet, a space in the name, and an extension in
  // capitals, which must be accepted and kept as typed.
  const fs::path vers = dossier / "livres" / "2026" / "rapport final.PDF";
  const auto r = appeler({{"action", "move"}, {"destination", vers.string()}});
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path vers_docx = fs::path(vers).replace_extension(".docx");
  // The Word twin takes the name of the destination with its own extension, and is named after the
  // PDF in both the sentence and the list of produced files.
  EXPECT_EQ(r.contenu, "Document déplacé : " + vers.string() + " et " + vers_docx.string() +
                           ". Il se modifie désormais à ce chemin.");
  EXPECT_THAT(r.fichiers_produits, ElementsAre(vers.string(), vers_docx.string()));
  EXPECT_EQ(r.mutation, true);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(docx));
  // The test double writes "docx" and the title, so this content proves that the file was carried
  // over.
  EXPECT_EQ(lire_fichier(vers_docx), "docx Rapport de chantier");
  // The state is found by path: the old one must stop answering and the new one must take over, or
  // the moved document could no longer be edited.
  EXPECT_FALSE(atelier->composition_de(pdf).ok());
  EXPECT_TRUE(atelier->composition_de(vers).ok());
  const auto ensuite = appeler({{"path", vers.string()}, {"action", "view"}});
  EXPECT_TRUE(ensuite.ok) << ensuite.contenu;
}

TEST_F(Banc, move_sur_un_fichier_existant_ne_deplace_rien) {
  produire("docx");
  const fs::path vers = dossier / "ailleurs" / "r.pdf";
  // A file that belongs to the user. Its bytes are compared afterwards, since an overwrite would
  // leave the path existing all the same.
  ecrire_fichier(vers, "%PDF de l'utilisateur");
  const auto sur_un_pdf = appeler({{"action", "move"}, {"destination", vers.string()}});
  EXPECT_EQ(sur_un_pdf.contenu, "edit_document : " + vers.string() + " existe déjà ; rien n'est déplacé.");
  EXPECT_EQ(lire_fichier(vers), "%PDF de l'utilisateur");
  EXPECT_TRUE(fs::exists(fs::path(pdf).replace_extension(".docx")));
  // The PDF destination is freed so that the twin's destination is the only obstacle left. It must
  // stop the whole move, or the PDF would leave without its twin.
  fs::remove(vers);
  ecrire_fichier(fs::path(vers).replace_extension(".docx"), "le fichier de l'utilisateur");
  const auto r = appeler({{"action", "move"}, {"destination", vers.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "edit_document : " + fs::path(vers).replace_extension(".docx").string() +
                           " existe déjà ; rien n'est déplacé.");
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(vers));
  EXPECT_EQ(lire_fichier(fs::path(vers).replace_extension(".docx")), "le fichier de l'utilisateur");
  // A relative path, a wrong extension, a path in Windows form and an empty string share one
  // refusal, as does the missing destination after the loop.
  for (const char* mauvaise : {"relatif/r.pdf", "/d/r.docx", "C:\\Documents\\r.pdf", ""}) {
    const auto refus = appeler({{"action", "move"}, {"destination", mauvaise}});
    EXPECT_EQ(refus.contenu, "edit_document : move exige destination, un chemin absolu en .pdf.") << mauvaise;
  }
  EXPECT_EQ(appeler({{"action", "move"}}).contenu, "edit_document : move exige destination, un chemin absolu en .pdf.");
}

TEST_F(Banc, move_d_un_document_dont_le_docx_a_ete_supprime_deplace_le_pdf_seul) {
  produire("docx");
  // The document was exported, but its Word file has since gone. That must not block the move, and
  // the answer names the PDF alone.
  fs::remove(fs::path(pdf).replace_extension(".docx"));
  const fs::path vers = dossier / "ailleurs" / "r.pdf";
  const auto r = appeler({{"action", "move"}, {"destination", vers.string()}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Document déplacé : " + vers.string() + ". Il se modifie désormais à ce chemin.");
  EXPECT_TRUE(fs::exists(vers));
  EXPECT_FALSE(fs::exists(fs::path(vers).replace_extension(".docx")));
}

TEST_F(Banc, move_dont_le_docx_est_refuse_remet_le_pdf_et_garde_l_etat) {
  produire("docx");
  const std::string contenu = lire_fichier(pdf);
  // Refuses the Word file only and moves the others for real. Whatever had already been moved when
  // the refusal came, the PDF must end up back at its first path.
  AccesAuDeplaceur::poser(*outil, [](const fs::path& de, const fs::path& vers) -> commun::Resultat<void> {
    if (de.extension() == ".docx")
      return commun::Erreur::de(std::string(adapters::DEPLACEMENT_REFUSE), "ouvert dans Word");
    return adapters::deplacer_un_fichier(de, vers);
  });
  const fs::path vers = dossier / "ailleurs" / "r.pdf";
  const auto r = appeler({{"action", "move"}, {"destination", vers.string()}});
  EXPECT_FALSE(r.ok);
  // The mover's own detail, "ouvert dans Word", is not repeated; the refusal code selects this
  // sentence, which tells the model what to ask of the user.
  EXPECT_EQ(r.contenu,
            "edit_document : rapport.pdf est ouvert dans une autre application (Word, Acrobat…) ; le système refuse de "
            "le déplacer. Dis à l'utilisateur de le fermer, puis recommence.");
  EXPECT_EQ(lire_fichier(pdf), contenu);
  EXPECT_TRUE(fs::exists(fs::path(pdf).replace_extension(".docx")));
  EXPECT_FALSE(fs::exists(vers));
  // The state must agree with the files on disk: the old path still answers and the new one was
  // never recorded.
  EXPECT_TRUE(atelier->composition_de(pdf).ok());
  EXPECT_FALSE(atelier->composition_de(vers).ok());
}

// --- Approval targets ------------------------------------------------------------

std::vector<std::string> lignes(const std::vector<kernel::Cible>& cibles) {
  // Flattens each target to its level code and its path, so that one ElementsAre checks level,
  // path and order together.
  std::vector<std::string> r;
  for (const auto& c : cibles) r.push_back(std::string(kernel::domain::code_de_niveau(c.niveau)) + " " + c.chemin);
  return r;
}

TEST_F(Banc, les_cibles_suivent_l_action_et_l_etat_du_document) {
  const std::string docx = fs::path(pdf).replace_extension(".docx").string();
  // Nothing has been produced yet, so the path is given back as it came. Once the document exists,
  // the same .docx path leads to its PDF, as the next check shows.
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", docx}, {"action", "view"}})), ElementsAre("ecriture " + docx));
  produire("docx");
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", docx}, {"action", "move"}, {"destination", "/ailleurs/r.pdf"}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture /ailleurs/r.pdf"));
  // A missing destination still yields a target, with an empty path; computing the targets must
  // not depend on the arguments being complete.
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", pdf.string()}, {"action", "move"}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture "));
  const Json image{{"type", "image"}, {"path", "/photos/facade.png"}, {"caption", "Façade"}};
  // Actions that render again write both the PDF and its recorded twin. Files the new content
  // draws on, such as this image, are added as reads.
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", docx}, {"action", "insert_block"}, {"block", image}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture " + docx, "lecture /photos/facade.png"));
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", pdf.string()}, {"action", "set_style"},
                                        {"style", {{"logo", "/charte/logo.png"}}}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture " + docx, "lecture /charte/logo.png"));
  const std::string derniere = "{\"type\": \"paragraph\", \"text\": \"Peintures en juin.\"}";
  // The image exists only in new_string, so the targets have to come from the source as it would
  // stand after the replacement. The old line is repeated in the new text so that the edit only
  // adds a block.
  EXPECT_THAT(lignes(outil->cibles(Json{{"path", pdf.string()}, {"action", "edit"}, {"old_string", derniere},
                                        {"new_string", derniere + "\n" + image.dump()}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture " + docx, "lecture /photos/facade.png"));
}

}  // namespace
}  // namespace orvalin::documents::application
