// The run assembly: its shared tools in order, its one hook, the router of
// `save_note`, the consultation of notebooks outside runs and the company
// profile it serves.

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "documents/documents.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/refus_de_commande.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;

// Keeps the order and any duplicates of `outils`, so comparing its result with a literal list
// checks the sequence as well as the membership.
std::vector<std::string> noms(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  std::vector<std::string> sortie;
  for (const auto& o : outils) sortie.push_back(o->spec().nom);
  return sortie;
}

using soutien::refus_de;


TEST(Assemblage, les_outils_partages_suivent_l_ordre_de_la_table_et_une_fiche_n_en_garde_que_les_siens) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  // The comparison is complete and ordered, so a shared tool added, removed or moved must be
  // changed here too. The web tools are present because the default options leave them on. The
  // extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(noms(a->outils),
            (std::vector<std::string>{"read_file", "view_image", "view_page", "list_directory", "search_file_contents", "find_files",
                                      "todo_write", "write_file", "append_file", "edit_file", "run_python_code",
                                      "search_documents", "map_folder", "requirements", "compose_video", "render_video",
                                      "video_frame", "profile_data", "compute_data", "make_audio", "video_project",
                                      "video_project_still", "video_project_render", "run_powershell",
                                      "web_search", "fetch_url", "create_document", "create_visual", "edit_document", "save_note",
                                      "create_quote", "billing_ledger", "search_tenders"}));
  // Fatal on purpose: the next line indexes the first hook.
  ASSERT_EQ(a->crochets.size(), 1u);
  // Compares identity, not content: the hook handed to the kernels must be the very register the
  // assembly exposes, or what it records would end up in another object.
  EXPECT_EQ(a->crochets[0], a->registre);
  EXPECT_EQ(a->carnet->fichier(), d / "memoire" / "carnet.jsonl");

  OptionsDAssemblage fiche;
  // The names are given in the reverse of the table's order and come out as `read_file`,
  // `save_note`: the option filters the table and does not reorder it.
  fiche.outils_de_la_fiche = std::vector<std::string>{"save_note", "read_file"};
  EXPECT_EQ(noms(assembler(d.chemin(), fiche)->outils), (std::vector<std::string>{"read_file", "save_note"}));
}

TEST(Assemblage, manage_layouts_vient_en_dernier_sur_le_depot_des_mises_en_page_donne) {
  tests::DossierTemporaire d;
  // The same locations serve the store and the assembly, so both work under one root.
  const auto emplacements = commun::Emplacements::sous(d.chemin(), d / "Documents");
  OptionsDAssemblage options;
  options.web = false;
  options.mises_en_page = std::make_shared<documents::DepotDesMisesEnPage>(
      emplacements.mises_en_page(), [] { return std::optional<commun::JsonOrdonne>(); });
  const auto a = assembler(emplacements, options);
  const auto outils = noms(a->outils);
  // With fewer than two tools, `size() - 2` would wrap around to a huge unsigned index.
  ASSERT_GE(outils.size(), 2u);
  EXPECT_EQ(outils[outils.size() - 2], "search_tenders");
  EXPECT_EQ(outils.back(), "manage_layouts");
  EXPECT_EQ(a->mises_en_page, options.mises_en_page);
  // The cast gives access to `depot()`. Comparing addresses proves that the tool works on the
  // store given in the options, and not on a second store opened over the same folder.
  const auto gerer = std::dynamic_pointer_cast<documents::GererLesMisesEnPage>(a->outils.back());
  ASSERT_NE(gerer, nullptr);
  EXPECT_EQ(&gerer->depot(), options.mises_en_page.get());
  // Without a store there is none.
  options.mises_en_page = nullptr;
  // `options` still has `web = false`, so the store is the one difference between this assembly
  // and the previous one.
  const auto sans = noms(assembler(emplacements, options)->outils);
  EXPECT_EQ(std::count(sans.begin(), sans.end(), "manage_layouts"), 0);
  EXPECT_EQ(assembler(emplacements, options)->mises_en_page, nullptr);
}

TEST(Assemblage, save_note_ecrit_dans_le_carnet_que_choisit_l_aiguillage_avec_les_sources_de_la_run) {
  tests::DossierTemporaire d;
  const auto a = assembler(commun::Emplacements::sous(d.chemin(), d / "Documents"));
  // Only the conversation `chez-martin` leads to a member's notebook. A null answer sends the note
  // to the common notebook: "Sans membre", saved from `ailleurs`, is found below under
  // `std::nullopt`.
  a->aiguillage->brancher([carnets = a->carnets](const std::string& conversation) -> std::shared_ptr<memory::Carnet> {
    return conversation == "chez-martin" ? carnets->de(std::string("agt-1")) : nullptr;
  });
  // Plays by hand what a run does after a tool has answered. The call is empty, so the source
  // comes from the result: its `provenance` becomes the note's `sources` and its `tiers` becomes
  // `third_party`. The context names the same conversation and run as the first `save_note` call
  // below.
  a->registre->apres(kernel::AppelOutil{},
                     kernel::ResultatOutil{.ok = true, .contenu = "x", .provenance = "/chantier/cctp.pdf", .tiers = true},
                     soutien::contexte_d_outil("chez-martin", "run-1"));
  // The first dereference gives the shared pointer, the second the tool itself. The search cannot
  // reach `end()` as long as `save_note` stays in the default table, which the first test pins.
  auto& noter = **std::find_if(a->outils.begin(), a->outils.end(),
                               [](const auto& o) { return o->spec().nom == "save_note"; });
  ASSERT_TRUE(noter.executer({{"text", "Tuiles rouges"}}, soutien::contexte_d_outil("chez-martin", "run-1")).ok);
  ASSERT_TRUE(noter.executer({{"text", "Sans membre"}}, soutien::contexte_d_outil("ailleurs", "run-2")).ok);

  const Champs du_membre = a->memoire(std::string("agt-1"));
  ASSERT_EQ(du_membre.size(), 1u);
  EXPECT_EQ(du_membre[0]["text"], "Tuiles rouges");
  EXPECT_EQ(du_membre[0]["third_party"], true);
  EXPECT_EQ(du_membre[0]["sources"], Champs::array({"/chantier/cctp.pdf"}));
  // The call passed only `text`; a key that was not given is served as null, not left out.
  EXPECT_TRUE(du_membre[0]["key"].is_null());
  const Champs commun = a->memoire(std::nullopt);
  ASSERT_EQ(commun.size(), 1u);
  EXPECT_EQ(commun[0]["text"], "Sans membre");
  // The common notebook comes first, with a null `agent_id`, then the member's. Each counts one
  // note, which shows that neither call wrote to both.
  EXPECT_EQ(a->carnets_du_poste(), (Champs::array({Champs{{"agent_id", nullptr}, {"count", 1}},
                                                   Champs{{"agent_id", "agt-1"}, {"count", 1}}})));

  // The single notebook's notes open the runs of the team-less runtime, after
  // the profile's advice (no profile is filled in).
  const auto depart = a->contexte_de_depart("tuiles");
  ASSERT_EQ(depart.size(), 2u);
  // An empty profile still yields an entry, so the notes stay at index 1 whether or not the
  // profile is filled in.
  EXPECT_TRUE(depart[0].texte.starts_with("Aucun profil d'entreprise n'est rempli")) << depart[0].texte;
  EXPECT_NE(depart[1].texte.find("Sans membre"), std::string::npos);

  // An unknown identifier answers false and does not throw. The true answer that follows takes its
  // identifier from the listing, the way a caller gets one.
  EXPECT_FALSE(a->effacer_memoire("000000000000", std::string("agt-1")));
  EXPECT_TRUE(a->effacer_memoire(du_membre[0]["id"].get<std::string>(), std::string("agt-1")));
  EXPECT_TRUE(a->memoire(std::string("agt-1")).empty());
}

TEST(Assemblage, la_consultation_refuse_un_carnet_douteux_ou_abime_et_ne_sert_aucun_document) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  // The identifier becomes part of a file name, `memoire/agents/<id>.jsonl`, so `../x` would point
  // to `memoire/x.jsonl`, outside the members' folder. It is refused as an invalid command, not as
  // a missing notebook.
  const auto douteux = refus_de([&] { (void)a->memoire(std::string("../x")); });
  EXPECT_EQ(douteux.code, CodeErreur::invalid_command);
  EXPECT_EQ(douteux.message, "identifiant de carnet invalide : '../x'");

  // One line that is not a JSON object is enough to make the whole notebook unreadable. The
  // message counts lines from 1.
  tests::ecrire_fichier(d / "memoire/agents/agt-2.jsonl", "{pas du json\n");
  const auto abime = refus_de([&] { (void)a->memoire(std::string("agt-2")); });
  EXPECT_EQ(abime.code, CodeErreur::unavailable);
  EXPECT_EQ(abime.message, "carnet agt-2.jsonl illisible, ligne 1 : ce n'est pas un objet JSON");
  // Erasing must read the notebook first, so it is refused in the same way. The next check
  // compares the bytes: a rewrite here would lose the damaged line for good.
  EXPECT_EQ(refus_de([&] { (void)a->effacer_memoire("a", std::string("agt-2")); }).code, CodeErreur::unavailable);
  EXPECT_EQ(tests::lire_fichier(d / "memoire/agents/agt-2.jsonl"), "{pas du json\n");

  // This one comes out as a file system exception and not as a command refusal, so `refus_de` is
  // not used for it.
  EXPECT_THROW((void)a->apercu("/x/devis.pdf"), fs::filesystem_error);
  // Its settings go through the document tool, which refuses a document it did not produce.
  EXPECT_EQ(refus_de([&] { (void)a->regler_document("/x/devis.pdf", Champs::object()); }).code,
            CodeErreur::invalid_command);
}

TEST(Assemblage, le_profil_se_lit_s_ecrit_et_ouvre_le_contexte_avant_les_notes) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  // The note is written before the profile, yet the context below puts the profile first: the
  // order depends on the kind of entry and not on when it was written.
  a->carnet->noter("Les devis partent en PDF");
  const Champs ecrit = a->ecrire_profil(Champs{{"identite", {{"raison_sociale", "Charpente Roux"}}}});
  EXPECT_EQ(ecrit["profile"]["identite"]["raison_sociale"], "Charpente Roux");
  // The caller sent no date: the write stamps the section itself. Ten characters is the length of
  // a date such as 2026-01-02.
  EXPECT_EQ(ecrit["profile"]["mis_a_jour"]["identite"].get<std::string>().size(), 10u);
  EXPECT_EQ(ecrit["refused"], Champs::array());
  EXPECT_TRUE(fs::is_regular_file(d / "profil" / "profil.json"));

  const auto depart = a->contexte_de_depart("devis");
  ASSERT_EQ(depart.size(), 2u);
  EXPECT_NE(depart[0].texte.find("<donnee_citee provenance=\"profil de l'entreprise\">"), std::string::npos);
  EXPECT_NE(depart[0].texte.find("Charpente Roux"), std::string::npos);
  EXPECT_NE(depart[1].texte.find("Les devis partent en PDF"), std::string::npos);

  // The field name is what is refused, and the message gives its full path, section then field.
  // One unknown field rejects the write with an exception; it is not listed under `refused`.
  const auto refuse = refus_de([&] { (void)a->ecrire_profil(Champs{{"identite", {{"siren", "1"}}}}); });
  EXPECT_EQ(refuse.code, CodeErreur::invalid_command);
  EXPECT_EQ(refuse.message, "profil refusé — champ inconnu : identite.siren");
  const auto absente = refus_de([&] { (void)a->retirer_piece("kbis.pdf"); });
  EXPECT_EQ(absente.code, CodeErreur::not_found);
  EXPECT_EQ(absente.message, "aucune pièce « kbis.pdf » dans le dossier de l'entreprise");

  tests::ecrire_fichier(d / "sources" / "kbis.pdf", "%PDF-1.4");
  // `x.doc` was never created. Unlike a profile write, a batch is handled file by file: the
  // existing one is added, the missing one is reported by name under `refused`, and nothing is
  // thrown.
  const Champs ajoute = a->ajouter_pieces({(d / "sources" / "kbis.pdf").string(), (d / "sources" / "x.doc").string()});
  ASSERT_EQ(ajoute["files"].size(), 1u);
  EXPECT_EQ(ajoute["files"][0]["name"], "kbis.pdf");
  EXPECT_EQ(ajoute["refused"], Champs::array({"x.doc : fichier introuvable"}));
  EXPECT_TRUE(a->retirer_piece("kbis.pdf")["files"].empty());
}

// In a team workspace the workspace's profile is the reference: it replaces
// the local copy when it reads, and a refused write puts the local copy back.
TEST(Assemblage, dans_un_espace_d_equipe_le_profil_distant_fait_foi) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  (void)a->ecrire_profil(Champs{{"identite", {{"raison_sociale", "Local"}}}});
  // The raw text is kept before the workspace is wired in, so that the comparison after the
  // refused write covers the whole file and not just the company name.
  const auto local = tests::lire_fichier(d / "profil" / "profil.json");

  // Invalid because `siren` is not a known field of `identite`, as the previous test shows.
  Champs distant = Champs{{"identite", {{"siren", "invalide"}}}};
  // Captures by reference, so assigning `distant` further down changes what the next read receives
  // without wiring the function again.
  a->distant->lire = [&] { return distant; };
  a->distant->ecrire = [](const Champs&) {
    throw ErreurDeCommande::de(CodeErreur::unavailable, "espace injoignable");
  };
  // An invalid workspace profile leaves the local copy.
  EXPECT_EQ(a->lire_profil()["profile"]["identite"]["raison_sociale"], "Local");
  const auto refuse = refus_de([&] { (void)a->ecrire_profil(Champs{{"identite", {{"raison_sociale", "Autre"}}}}); });
  EXPECT_EQ(refuse.code, CodeErreur::unavailable);
  EXPECT_EQ(refuse.message, "espace injoignable");
  EXPECT_EQ(tests::lire_fichier(d / "profil" / "profil.json"), local);

  distant = Champs{{"identite", {{"raison_sociale", "Équipe"}}}, {"mis_a_jour", {{"identite", "2026-01-02"}}}};
  const Champs lu = a->lire_profil();
  EXPECT_EQ(lu["profile"]["identite"]["raison_sociale"], "Équipe");
  // The workspace's date is kept as received; a local write would have stamped its own.
  EXPECT_EQ(lu["profile"]["mis_a_jour"]["identite"], "2026-01-02");
}

// The profile's images are captioned by the one `legendes` thread, which the
// composition's stop ends.
TEST(Assemblage, les_images_du_profil_se_legendent_en_fond_jusqu_a_l_arret) {
  tests::DossierTemporaire d;
  // Atomic because the captioning thread increments it while the test thread reads it. It is
  // declared before the assembly, hence destroyed after it, since the callback holds a reference
  // to it.
  std::atomic<int> demandes = 0;
  OptionsDAssemblage options;
  options.legender = [&](const std::vector<fs::path>& images) {
    ++demandes;
    std::map<std::string, std::string> descriptions;
    // Keyed by bare file name, not by path: the profile looks its captions up under that name.
    for (const auto& i : images) descriptions[i.filename().string()] = "Légende de " + i.filename().string();
    return descriptions;
  };
  const auto a = assembler(d.chemin(), std::move(options));
  ASSERT_TRUE(a->legendes);
  // The length is explicit because the bytes contain zeros. Built from the literal alone, the
  // string would stop at the first one, after 8 bytes instead of 29.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\x02\0\0\0", 29);
  tests::ecrire_fichier(d / "sources" / "facade.png", png);
  (void)a->ajouter_pieces({(d / "sources" / "facade.png").string()});
  // The caption arrives from another thread some time after the file is added, hence the polling.
  // The empty default makes a caption that is not there yet count as "not ready" instead of
  // raising an error.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] {
    return a->lire_profil()["profile"]["descriptions"].value("facade.png", "") == "Légende de facade.png";
  }));
  EXPECT_NE(a->contexte_du_profil()[0].texte.find("facade.png — image 4 × 3 px — « Légende de facade.png »"),
            std::string::npos);

  // The limit is a point in time, not a duration.
  EXPECT_TRUE(a->arreter(std::chrono::steady_clock::now() + tests::DELAI_DE_BLOCAGE));
  EXPECT_GE(demandes.load(), 1);
}

// The composed workshop checks every document it produces.
TEST(Assemblage, l_atelier_compose_controle_chaque_document_produit) {
  tests::DossierTemporaire d;
  const auto a = assembler(commun::Emplacements::sous(d.chemin(), d / "Documents"));
  ASSERT_TRUE(a->atelier);
  kernel::ContexteOutil contexte = soutien::contexte_d_outil("conv-1", "run-1");
  // Gives the tool context an empty conversation thread to read.
  contexte.fil = [] { return kernel::Fil{}; };
  // "XXX" stands in the text as a blank left to fill, which the check must find.
  const documents::Composition note{"Note", {documents::domain::Titre{.texte = "Objet"},
                                             documents::domain::Paragraphe{.texte = "Le lot XXX est attribué."}}};
  const auto r = a->atelier->produire(note, d / "Documents" / "note.pdf", std::nullopt, contexte);
  // A leftover blank does not fail the production: the document is made and the remark is added to
  // the text of the result.
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_NE(r.contenu.find("\n- reste(s) à remplir : « XXX » ; "), std::string::npos) << r.contenu;
}

}  // namespace
}  // namespace orvalin::api
