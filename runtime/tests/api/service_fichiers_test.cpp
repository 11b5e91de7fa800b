// What the user may open, show, save elsewhere and view; the productions
// index; the conversations list, renaming and reopening.

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "api/api.hpp"
#include "api/service/acces_et_contexte.hpp"
#include "api/service/fichiers_et_conversations.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/refus_de_commande.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

using soutien::refus_de;

// The surface is never drawn on, so the image is blank and just its dimensions matter to the
// tests. The caller owns the cairo surface and must destroy it once the PNG is written. The path
// comes back as a string, ready to be recorded as a production.
std::string png_ecrit(int largeur, int hauteur, const fs::path& chemin) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
  cairo_surface_write_to_png(s, chemin.c_str());
  cairo_surface_destroy(s);
  return chemin.string();
}

// Builds a PDF from default-constructed test pages. The count is cast to an unsigned size, so it
// must not be negative.
std::string pdf_de(int pages, const fs::path& chemin) {
  ecrire_fichier(chemin, tests::pdf_d_essai(std::vector<tests::PageDEssai>(static_cast<std::size_t>(pages))));
  return chemin.string();
}

// Journals one run whose results produced these files, one result per (path, time).
void journaliser(conversations::DepotConversations& depot, const std::string& conversation, const std::string& run,
                 const std::vector<std::pair<std::string, std::string>>& produits, const std::string& debut) {
  // These are the times the trace's clock will hand out: the start first, then one per produced
  // file. With a start of 08:59 and files at 09:00 and 09:05, run_started gets 08:59 and the two
  // results get 09:00 and 09:05, provided the trace asks for the time once per entry.
  std::vector<std::string> heures{debut};
  for (const auto& [_, quand] : produits) heures.push_back(quand);
  std::size_t i = 0;
  // The index is clamped to the last element, so an extra call repeats the last time instead of
  // reading past the end. The vector holds at least the start time, so the size minus one cannot
  // wrap around.
  kernel::Trace trace([&] { return heures[std::min(i++, heures.size() - 1)]; });
  // One trace object builds the whole run's entries and the store receives them in the same order,
  // which keeps their sequence continuous.
  depot.ajouter(conversation, run, trace.ajouter("run_started", Json{{"conversation_id", conversation}, {"text", "x"}}));
  // With no files the loop does nothing, and the journal holds a lone run_started entry. The
  // reopening test relies on that to get runs without results.
  for (const auto& [chemin, _] : produits)
    depot.ajouter(conversation, run,
                  trace.ajouter("tool_result", Json{{"call_id", "c"}, {"tool", "create_document"}, {"ok", true},
                                                     {"produced_files", Json::array({chemin})}}));
}

// Builds the file service on a temporary folder, with an opener and a shower that record paths
// instead of launching anything. Members are initialised in declaration order, so the folder must
// come before its canonical path, and the dependencies before the two objects built on them. Tests
// change the dependencies after construction and expect the service to see the change.
class ServiceFichiers : public ::testing::Test {
 protected:
  // This body runs after the members are built, so the store is still unset while the access
  // object and the service are being constructed. They must reach it later, through the
  // dependencies.
  ServiceFichiers() {
    d.depot = std::make_shared<conversations::DepotConversations>(racine / "conversations");
    f.ouvreur = [this](const fs::path& p) { ouverts.push_back(p.string()); };
    f.montreur = [this](const fs::path& p) { montres.push_back(p.string()); };
  }

  DossierTemporaire tmp;
  // canonical needs an existing folder and resolves symbolic links. The tests compare path strings
  // exactly, so a temporary folder reached through a link must not give two spellings of one file.
  fs::path racine = fs::canonical(tmp.chemin());
  DependancesDuService d;
  AccesEtContexte acces{d};
  FichiersEtConversations f{d, acces};
  // The constructor's callbacks write to these vectors through the captured fixture. Nothing calls
  // them before construction ends, so they may be declared after the service.
  std::vector<std::string> ouverts, montres;
};

TEST_F(ServiceFichiers, n_ouvre_que_ce_qu_un_agent_a_produit_ou_cite) {
  const std::string devis = (racine / "devis.pdf").string();
  const std::string script = (racine / "outils" / "installer.sh").string();
  const std::string cite = (racine / "cite.txt").string();
  const std::string dossier = (racine / "livrables").string();
  ecrire_fichier(devis, "%PDF");
  ecrire_fichier(script, "#!/bin/sh");
  ecrire_fichier(cite, "c");
  fs::create_directories(dossier);

  // The file exists at this point but has been neither recorded nor certified. Existence alone
  // must not be enough to open it.
  const auto refus = refus_de([&] { f.ouvrir_fichier(devis); });
  EXPECT_EQ(refus.code, CodeErreur::not_found);
  EXPECT_EQ(refus.message, "ce fichier n'a pas été produit ni cité par l'agent");

  f.noter_les_productions("c1", {devis, script, dossier}, "2026-03-05T10:00:00.000+00:00");
  // Certifying accepts a path with no file behind it. The last check of this test shows that
  // opening it is still refused.
  f.certifier({cite, (racine / "absent.txt").string()});
  f.ouvrir_fichier(devis);
  f.ouvrir_fichier(script);
  f.ouvrir_fichier(cite);
  // Three openings give three gestures in call order. The PDF and the cited text open as
  // themselves, while installer.sh is replaced by its parent folder, outils.
  EXPECT_EQ(ouverts, (std::vector<std::string>{devis, (racine / "outils").string(), cite}))
      << "un script s'ouvre sur son dossier";

  // A produced folder is shown, never opened, saved or viewed.
  f.montrer_fichier(dossier);
  EXPECT_EQ(montres, (std::vector<std::string>{dossier}));
  // The folder was recorded in the same call as the PDF that opened, so being recorded does not
  // make a folder openable.
  EXPECT_EQ(refus_de([&] { f.ouvrir_fichier(dossier); }).code, CodeErreur::not_found);
  EXPECT_EQ(refus_de([&] { f.voir_fichier(dossier, std::nullopt); }).code, CodeErreur::not_found);

  // The path was recorded and opened earlier. Its refusal now shows that the file's presence is
  // checked at each opening, not remembered.
  fs::remove(devis);
  EXPECT_EQ(refus_de([&] { f.ouvrir_fichier(devis); }).code, CodeErreur::not_found) << "un fichier disparu";
  EXPECT_EQ(refus_de([&] { f.ouvrir_fichier((racine / "absent.txt").string()); }).code, CodeErreur::not_found);
}

TEST_F(ServiceFichiers, enregistrer_sous_copie_sans_deplacer_et_refuse_une_destination_douteuse) {
  const std::string devis = (racine / "devis.pdf").string();
  ecrire_fichier(devis, "contenu");
  f.noter_les_productions("c1", {devis}, "2026-03-05T10:00:00.000+00:00");

  // Source and destination are the same file. Reading the content back on the next line would
  // catch a copy that truncates its target before reading its source.
  EXPECT_EQ(f.enregistrer_sous(devis, devis), devis) << "sur lui-même : rien n'est copié";
  EXPECT_EQ(lire_fichier(devis), "contenu");

  const std::string copie = (racine / "copie.pdf").string();
  // The destination already holds other content, so the save must replace it. The source must
  // still be there afterwards, which tells a copy from a move.
  ecrire_fichier(copie, "ancien");
  EXPECT_EQ(f.enregistrer_sous(devis, copie), copie);
  EXPECT_EQ(lire_fichier(copie), "contenu");
  EXPECT_TRUE(fs::exists(devis));

  // Two different faults get the same code and sentence: a path that is not absolute, and an
  // absolute path whose parent folder does not exist.
  for (const std::string& destination : {std::string("relatif.pdf"), (racine / "pas-la" / "x.pdf").string()}) {
    const auto refus = refus_de([&] { f.enregistrer_sous(devis, destination); });
    EXPECT_EQ(refus.code, CodeErreur::invalid_command) << destination;
    EXPECT_EQ(refus.message, "destination : un chemin absolu dans un dossier existant");
  }
  // These destinations are absolute, unlike the first relative one above, so the expected code
  // changes from invalid_command to forbidden: the location itself is refused.
  for (const std::string& dossier : {std::string("/etc"), std::string("/usr/share"), std::string("/home")}) {
    const auto refus = refus_de([&] { f.enregistrer_sous(devis, dossier + "/devis.pdf"); });
    EXPECT_EQ(refus.code, CodeErreur::forbidden) << dossier;
    EXPECT_THAT(refus.message, ::testing::HasSubstr(dossier)) << "la phrase nomme le dossier";
  }
  // An error code alone would not show that nothing was written first. This matters when the tests
  // run under an account that can write to /etc.
  EXPECT_FALSE(fs::exists("/etc/devis.pdf"));
  // A save that fails leaves what was there whole, and no temporary file behind.
  fs::create_directories(racine / "un-dossier" / "dedans");
  // The destination is itself a folder, and not an empty one. The subfolder inside it lets the
  // next line detect a save that cleared the folder before failing.
  EXPECT_EQ(refus_de([&] { f.enregistrer_sous(devis, (racine / "un-dossier").string()); }).code,
            CodeErreur::invalid_command);
  EXPECT_TRUE(fs::is_directory(racine / "un-dossier" / "dedans"));
  // The scan covers the folder that contains the refused destination, where a temporary file
  // created beside it would show up. It does not go into subfolders.
  for (const auto& e : fs::directory_iterator(racine))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ServiceFichiers, la_visionneuse_montre_une_image_ou_les_pages_voisines_d_un_pdf) {
  // Width and height differ on purpose: with 7 by 5, a viewer that swaps the two fails the checks
  // below.
  const std::string image = png_ecrit(7, 5, racine / "photo.png");
  const std::string pdf10 = pdf_de(10, racine / "dix.pdf");
  const std::string pdf1 = pdf_de(1, racine / "un.pdf");
  const std::string texte = (racine / "notes.txt").string();
  const std::string lourde = (racine / "lourde.png").string();
  ecrire_fichier(texte, "t");
  // One byte above the limit is the smallest size that must be refused. The content is not a PNG
  // either, so the exact message expected below ties the refusal to the size, not to a failed
  // decoding.
  ecrire_fichier(lourde, std::string(IMAGE_VISIBLE_MAX_OCTETS + 1, 'x'));
  f.noter_les_productions("c1", {image, pdf10, pdf1, texte, lourde}, "2026-03-05T10:00:00.000+00:00");

  // An image counts as a single page, so the requested page 3 is brought back to 1 of 1 instead of
  // being refused.
  const Champs vue = f.voir_fichier(image, 3);
  EXPECT_EQ(vue["page"], 1);
  EXPECT_EQ(vue["page_count"], 1);
  ASSERT_EQ(vue["pages"].size(), 1u);
  EXPECT_EQ(vue["pages"][0]["width"], 7);
  EXPECT_EQ(vue["pages"][0]["height"], 5);
  EXPECT_EQ(vue["pages"][0]["media_type"], "image/png");
  EXPECT_EQ(vue["name"], "photo.png");

  // The request is first brought into the range 1 to 10, then the neighbours are added and cut at
  // the document's end: 50 becomes 10, which gives pages 9 and 10, as there is no page 11.
  const Champs loin = f.voir_fichier(pdf10, 50);
  EXPECT_EQ(loin["page"], 10);
  EXPECT_EQ(loin["page_count"], 10);
  ASSERT_EQ(loin["pages"].size(), 2u);
  EXPECT_EQ(loin["pages"][0]["number"], 9);
  EXPECT_EQ(loin["pages"][1]["number"], 10);
  EXPECT_FALSE(loin["pages"][0].contains("media_type"));
  // For a PDF, the dimensions are page sizes in points rather than pixels. The tolerance of one
  // point absorbs rounding of the A4 width.
  EXPECT_NEAR(loin["pages"][0]["width"].get<double>(), tests::A4_LARGEUR, 1.0) << "la taille en points";

  // Page 4 has a neighbour on both sides, so three pages come back: 3, 4 and 5.
  const Champs milieu = f.voir_fichier(pdf10, 4);
  EXPECT_EQ(milieu["pages"].size(), 3u);
  // No requested page means page 1. In a one-page document the window has no neighbours left, so
  // it holds a single page.
  const Champs seule = f.voir_fichier(pdf1, std::nullopt);
  EXPECT_EQ(seule["page"], 1);
  EXPECT_EQ(seule["pages"].size(), 1u);
  // Clamping works at the lower end too: -3 becomes 1.
  EXPECT_EQ(f.voir_fichier(pdf10, -3)["page"], 1);

  // Both files were recorded above, so these two refusals concern the type and the size, not the
  // right to view them.
  EXPECT_EQ(refus_de([&] { f.voir_fichier(texte, std::nullopt); }).message,
            "ce fichier ne s'affiche pas dans l'app : ouvrez-le");
  EXPECT_EQ(refus_de([&] { f.voir_fichier(lourde, std::nullopt); }).message, "image trop lourde pour la visionneuse");
}

TEST_F(ServiceFichiers, l_index_des_productions_se_reconstruit_une_fois_depuis_les_journaux) {
  const std::string a = (racine / "a.pdf").string();
  const std::string b = (racine / "b.docx").string();
  ecrire_fichier(a, "%PDF");
  ecrire_fichier(b, "docx");
  // A conversation older than the index: journals only.
  d.depot->changer_metadonnees("vieille", JsonOrdonne{{"title", "Ancienne"}, {"agent", "redac"}});
  // The two runs give three results for two paths, since the first file is produced again a day
  // later. The index must merge them into two lines.
  journaliser(*d.depot, "vieille", "run-0000000000000001",
              {{a, "2026-03-01T09:00:00.000+00:00"}, {b, "2026-03-01T09:05:00.000+00:00"}},
              "2026-03-01T08:59:00.000+00:00");
  journaliser(*d.depot, "vieille", "run-0000000000000002", {{a, "2026-03-02T09:00:00.000+00:00"}},
              "2026-03-02T08:59:00.000+00:00");

  // This call finds no index in the metadata and builds one from the journals, newest first. The
  // PDF keeps its time of 2 March at 09:00 and so comes before the docx of 1 March at 09:05.
  const Champs page = f.productions();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["path"], a) << "le résultat le plus récent l'emporte";
  EXPECT_EQ(page[0]["produced_at"], "2026-03-02T09:00:00.000+00:00");
  EXPECT_EQ(page[0]["agent"], "redac");
  EXPECT_EQ(page[0]["conversation_title"], "Ancienne");
  EXPECT_EQ(page[0]["kind"], "file");
  EXPECT_EQ(page[1]["path"], b);
  // Reading the page has a side effect: the rebuilt index is stored in the conversation's
  // metadata, where later calls find it.
  const JsonOrdonne meta = d.depot->metadonnees("vieille");
  ASSERT_TRUE(meta.contains("productions"));
  EXPECT_EQ(meta["productions"].size(), 2u);

  // Written once: a later journal entry is not read again.
  journaliser(*d.depot, "vieille", "run-0000000000000003", {{(racine / "c.pdf").string(), "2026-03-03T09:00:00.000+00:00"}},
              "2026-03-03T08:59:00.000+00:00");
  // The third run is the most recent, so reading the journals again would give three lines. The
  // count stays at two because the stored index is used.
  EXPECT_EQ(f.productions().size(), 2u);

  // A file produced by an earlier process is admitted through the page.
  f.ouvrir_fichier(a);
  EXPECT_EQ(ouverts, (std::vector<std::string>{a}));
  fs::remove(b);
  // The two calls treat a deleted file differently: the index keeps its line and marks it missing,
  // while documents_produits leaves it out.
  EXPECT_EQ(f.productions()[1]["missing"], true) << "un fichier déplacé reste listé";
  EXPECT_EQ(f.documents_produits("vieille"), (std::vector<std::string>{a}));
}

TEST_F(ServiceFichiers, noter_une_production_tient_les_documents_et_les_productions_a_jour) {
  const std::string a = (racine / "a.pdf").string();
  // The upper-case extension is deliberate. This path must be listed among the documents, so the
  // extension is compared without regard to case.
  const std::string b = (racine / "b.PDF").string();
  const std::string img = (racine / "v.png").string();
  d.depot->changer_metadonnees("c1", JsonOrdonne{{"title", "Un"}});
  f.noter_les_productions("c1", {a, img}, "2026-03-01T10:00:00.000+00:00");
  // The second call brings a new file and one already known. The known one moves up with its new
  // time instead of being listed twice, so four recorded paths leave three entries: the two PDFs
  // in the order given here, then the older image. The image is absent from the documents list.
  f.noter_les_productions("c1", {b, a}, "2026-03-01T11:00:00.000+00:00");
  const JsonOrdonne meta = d.depot->metadonnees("c1");
  EXPECT_EQ(meta["documents"], JsonOrdonne::array({b, a}));
  ASSERT_EQ(meta["productions"].size(), 3u);
  EXPECT_EQ(meta["productions"][0]["path"], b);
  EXPECT_EQ(meta["productions"][1]["path"], a);
  EXPECT_EQ(meta["productions"][1]["at"], "2026-03-01T11:00:00.000+00:00");
  EXPECT_EQ(meta["productions"][2]["path"], img);

  // Two conversations, same path, same time: one line, the first conversation met.
  d.depot->changer_metadonnees("c2", JsonOrdonne{{"title", "Deux"}});
  f.noter_les_productions("c2", {a}, "2026-03-01T11:00:00.000+00:00");
  const Champs page = f.productions();
  std::size_t lignes_a = 0;
  // Each comparison adds 0 or 1, so the sum is the number of lines for that path. The page still
  // has three lines although a second conversation now holds the same production.
  for (const auto& l : page) lignes_a += l["path"] == a;
  EXPECT_EQ(lignes_a, 1u);
  EXPECT_EQ(page.size(), 3u);
}

TEST_F(ServiceFichiers, liste_renomme_et_rouvre_une_conversation_en_rejouant_ses_runs) {
  // The record has an internal flag, announced, and lacks an effort and a file source. Reopening
  // must drop the flag and send the two absent values as explicit nulls.
  d.depot->changer_metadonnees("c1", JsonOrdonne{{"title", "Devis Dupont"}, {"agent", "redac"}, {"model", "gpt-5-mini"},
                                                 {"files", JsonOrdonne::array({JsonOrdonne{{"path", "/x/plan.pdf"},
                                                                                           {"name", "plan.pdf"},
                                                                                           {"kind", "file"},
                                                                                           {"announced", true}}})}});
  // The run written first has the later date and the higher identifier. Replaying in the order of
  // writing would therefore fail the check on the sequence below.
  journaliser(*d.depot, "c1", "run-00000000000000b2", {}, "2026-03-02T08:00:00.000+00:00");
  journaliser(*d.depot, "c1", "run-00000000000000a1", {}, "2026-03-01T08:00:00.000+00:00");

  // The callback supplies the live state, which the stored data does not hold. An empty result
  // means that the conversation has none.
  const Champs liste = f.conversations([](const std::string& id) -> std::optional<EtatVivant> {
    if (id == "c1") return EtatVivant{"running", 2, 5};
    return std::nullopt;
  });
  ASSERT_EQ(liste.size(), 1u);
  // In the list, files is a count. In the event sent on reopening, it is the array of the files
  // themselves.
  EXPECT_EQ(liste[0]["files"], 1);
  EXPECT_EQ(liste[0]["state"], "running");
  EXPECT_EQ(liste[0]["step"], 2);
  EXPECT_EQ(liste[0]["total"], 5);

  // The name is trimmed before being checked, so spaces and a tab alone count as empty. The valid
  // name further down loses its outer spaces in the same way.
  EXPECT_EQ(refus_de([&] { f.renommer("c1", "  \t "); }).message, "Le nom de la conversation ne peut pas être vide.");
  const auto inconnue = refus_de([&] { f.renommer("autre", "x"); });
  EXPECT_EQ(inconnue.code, CodeErreur::not_found);
  EXPECT_EQ(inconnue.message, "Cette conversation n'existe plus sur ce poste.");
  f.renommer("c1", "  Chantier Martin  ");
  EXPECT_EQ(d.depot->metadonnees("c1")["title"], "Chantier Martin");
  // Renaming also records that the title came from the user, which sets it apart from a title
  // derived from a message.
  EXPECT_EQ(d.depot->metadonnees("c1")["title_from_user"], true);

  std::vector<std::string> suite;
  Champs emis;
  f.ouvrir_conversation(
      "cmd-1", "c1", [&](const Champs& e) { emis = e; suite.push_back("emis"); },
      [&](const std::string& run) { suite.push_back(run); });
  // The conversation event must go out before its runs are replayed, and the runs go from oldest
  // to newest. Both callbacks write to one vector so that this order can be checked.
  EXPECT_EQ(suite, (std::vector<std::string>{"emis", "run-00000000000000a1", "run-00000000000000b2"}));
  EXPECT_EQ(emis["type"], "conversation");
  EXPECT_EQ(emis["command_id"], "cmd-1");
  EXPECT_EQ(emis["title"], "Chantier Martin");
  EXPECT_EQ(emis["model"], "gpt-5-mini");
  EXPECT_TRUE(emis["effort"].is_null());
  ASSERT_EQ(emis["files"].size(), 1u);
  EXPECT_FALSE(emis["files"][0].contains("announced"));
  EXPECT_TRUE(emis["files"][0]["source"].is_null());
  // Both callbacks are empty functions, and calling one would throw std::bad_function_call. The
  // refusal must therefore come before either is used.
  EXPECT_EQ(refus_de([&] { f.ouvrir_conversation("cmd-2", "autre", {}, {}); }).code, CodeErreur::not_found);
}

TEST_F(ServiceFichiers, les_commandes_relayees_refusent_sans_leur_facilite) {
  // No facility has been plugged into the dependencies yet, so each command must answer with its
  // own sentence rather than use a null pointer.
  EXPECT_EQ(refus_de([&] { f.apercu("/x.pdf"); }).message, "ce runtime ne sert ni documents ni mémoire");
  EXPECT_EQ(refus_de([&] { f.le_profil(); }).message, "ce runtime ne sert pas de profil d'entreprise");
  EXPECT_EQ(refus_de([&] { f.veille_etat(std::nullopt); }).message,
            "ce runtime ne tient pas de veille des appels d'offres");

  soutien::JournalDesAppels journal;
  auto consultation = std::make_shared<soutien::ConsultationFactice>(journal);
  // The facility is plugged in after the service was built, and the next calls must already use
  // it. This works only if the service reads the dependencies at call time.
  d.consultation = consultation;
  // The exception's own text does not appear in the expected refusal. The service translates it
  // into a not_found error with its own sentence.
  journal.echouer("consultation.apercu", [] { throw std::invalid_argument("pas un document"); });
  const auto refus = refus_de([&] { f.apercu("/x.pdf"); });
  EXPECT_EQ(refus.code, CodeErreur::not_found);
  EXPECT_EQ(refus.message, "aucun document produit à ce chemin (valeur)");
  // A false answer means that nothing was erased. It is not an exception, yet the service must
  // turn it into a refusal that names the note.
  journal.repondre("consultation.effacer_memoire", false);
  EXPECT_EQ(refus_de([&] { f.effacer_memoire("n-7", std::nullopt); }).message, "aucune note n-7");

  // A prepared notice opens like a produced file.
  auto veille = std::make_shared<soutien::VeilleFactice>(journal);
  d.veille = veille;
  const std::string avis = (racine / "avis.txt").string();
  ecrire_fichier(avis, "avis");
  journal.repondre("veille.preparer", Champs{{"tender_id", "t1"}, {"path", avis}, {"prompt", "p"}, {"agent_id", nullptr}});
  // Preparing the notice also admits its path: the opening on the next line succeeds without the
  // file being recorded or certified separately.
  EXPECT_EQ(f.veille_preparer("t1")["prepared"]["path"], avis);
  f.ouvrir_fichier(avis);
  EXPECT_EQ(ouverts, (std::vector<std::string>{avis}));
}

TEST_F(ServiceFichiers, les_liens_ne_visent_que_des_fichiers_lisibles_et_certifient_leur_cible) {
  const std::string depose = (racine / "cctp.pdf").string();
  const std::string lu = (racine / "hors" / "lu.txt").string();
  ecrire_fichier(depose, "%PDF");
  ecrire_fichier(lu, "l");
  // Just one of the two files is attached to the conversation. The other exists on disk too, so
  // its missing link cannot be explained by a missing file.
  d.depot->changer_metadonnees("c1", JsonOrdonne{{"files", JsonOrdonne::array({JsonOrdonne{{"path", depose}}})}});
  d.id_agent = "assistant";
  std::vector<std::string> candidats_vus, lus_vus;
  f.trouveur_de_liens = [&](const std::string& texte, const std::vector<std::string>& candidats,
                            const std::vector<std::string>& lus, const std::function<bool(const std::string&)>& lisible,
                            const std::function<std::optional<int>(const std::string&)>&) {
    candidats_vus = candidats;
    lus_vus = lus;
    Champs liens = Champs::array();
    for (const auto& c : {depose, lu})
      if (lisible(c)) liens.push_back(Champs{{"match", texte}, {"kind", "file"}, {"path", c}, {"name", "n"}});
    return liens;
  };
  kernel::Trace trace([] { return std::string("2026-03-05T10:00:00.000+00:00"); });
  // One call reads an absolute path and the other a relative one. The relative path must be gone
  // by the time the finder receives the list of files read.
  const std::vector<kernel::EntreeTrace> entrees = {
      trace.ajouter("tool_call", Json{{"call_id", "1"}, {"tool", "read_file"}, {"arguments", {{"path", lu}}}}),
      trace.ajouter("tool_call", Json{{"call_id", "2"}, {"tool", "read_file"}, {"arguments", {{"path", "relatif.txt"}}}})};

  std::vector<std::string> lus;
  for (const auto& e : entrees)
    if (auto chemin = FichiersEtConversations::fichier_lu(e)) lus.push_back(*chemin);
  // Preparing, searching and certifying are three separate steps. The attempt to open the file
  // between the last two shows that a search grants nothing by itself.
  const auto recherche = f.preparer_les_liens("c1", "selon le CCTP", lus);
  ASSERT_TRUE(recherche.has_value());
  const Champs liens = f.chercher_les_liens(*recherche);
  EXPECT_EQ(refus_de([&] { f.ouvrir_fichier(depose); }).code, CodeErreur::not_found)
      << "la recherche seule ne certifie rien";
  f.certifier_les_liens(liens);
  EXPECT_EQ(lus_vus, (std::vector<std::string>{lu}));
  EXPECT_EQ(candidats_vus, (std::vector<std::string>{depose}));
  ASSERT_EQ(liens.size(), 1u) << "un fichier lu hors des accords ne donne pas de lien";
  EXPECT_EQ(liens[0]["path"], depose);
  // The finder gave no page, so the null seen here was added by the service.
  EXPECT_TRUE(liens[0]["page"].is_null());
  f.ouvrir_fichier(depose);
  EXPECT_EQ(ouverts, (std::vector<std::string>{depose})) << "un fichier cité s'ouvre";
}

TEST(ServiceFichiersPoste, l_ouverture_ne_lance_jamais_un_programme) {
  DossierTemporaire tmp;
  const fs::path dossier = fs::canonical(tmp.chemin());
  // The name has no extension, so it gives no hint that this is a program. The execute permission
  // set below and the script's first line are what mark it.
  const fs::path programme = dossier / "outil";
  ecrire_fichier(programme, "#!/bin/sh\n");
  ::chmod(programme.c_str(), 0755);
  ecrire_fichier(dossier / "lanceur.desktop", "[Desktop Entry]");
  ecrire_fichier(dossier / "app.AppImage", "x");
  ecrire_fichier(dossier / "devis.pdf", "%PDF");

  std::vector<std::pair<platform::Geste, std::string>> gestes;
  // The replacement applies beyond this test, and it captures a local vector by reference. The
  // previous opener is kept so that it can be put back before that vector disappears.
  auto ancien = platform::remplacer_l_ouvreur_de_fichiers([&](platform::Geste g, const fs::path& p) {
    gestes.emplace_back(g, p.string());
    return true;
  });
  for (const auto* nom : {"outil", "lanceur.desktop", "app.AppImage", "devis.pdf"})
    EXPECT_TRUE(platform::ouvrir_avec_l_application(dossier / nom));
  // Showing differs from opening: the file manager receives the program's own path, since
  // selecting a file does not run it.
  EXPECT_TRUE(platform::montrer_dans_le_gestionnaire(dossier / "outil"));
  platform::remplacer_l_ouvreur_de_fichiers(std::move(ancien));

  // Five calls give five gestures in order. The three launchable files become their folder, the
  // PDF stays itself, and the shown program keeps its path.
  const std::vector<std::pair<platform::Geste, std::string>> attendus = {
      {platform::Geste::OUVRIR, dossier.string()},
      {platform::Geste::OUVRIR, dossier.string()},
      {platform::Geste::OUVRIR, dossier.string()},
      {platform::Geste::OUVRIR, (dossier / "devis.pdf").string()},
      {platform::Geste::MONTRER, (dossier / "outil").string()}};
  EXPECT_EQ(gestes, attendus);
}

// These paths need not exist, so the decision checked here rests on names, not on permissions. The
// cases cover a whole file name, an upper-case extension, a workbook with macros and a shell
// script, against a PDF that stays its own target.
TEST(ServiceFichiersPoste, la_cible_d_ouverture_d_un_fichier_qui_execute_est_son_dossier) {
  EXPECT_EQ(cible_d_ouverture("/d/devis.pdf"), "/d/devis.pdf");
  EXPECT_EQ(cible_d_ouverture("/d/Makefile"), "/d");
  EXPECT_EQ(cible_d_ouverture("/d/setup.EXE"), "/d");
  EXPECT_EQ(cible_d_ouverture("/d/budget.xlsm"), "/d");
  EXPECT_EQ(cible_d_ouverture("/d/run.sh"), "/d");
}

}  // namespace
}  // namespace orvalin::api
