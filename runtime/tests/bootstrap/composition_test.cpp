// The engine the composed runtime builds for a run: its tools in the order the
// model sees them, its prompt and its language lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bootstrap/bootstrap.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/attente.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;

struct Banc {
  // No starting card by default: the team-less engine.
  explicit Banc(std::optional<std::string> sortie, std::string fiche_de_depart = "",
                const std::string& equipe = "", const std::function<void(OptionsDeComposition&)>& regler = {}) {
    if (sortie) std::ofstream(racine.chemin() / "reglages.json") << R"({"langue": {"output": ")" << *sortie << R"("}})";
    if (!equipe.empty())
      std::ofstream(commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents").equipe()) << equipe;
    OptionsDeComposition options;
    options.fiche_de_depart = std::move(fiche_de_depart);
    options.emplacements = commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents");
    options.llm = llm;
    options.trousseau = [d = racine.chemin() / "trousseau"] { return platform::trousseau_fichier(d); };
    options.langue_du_systeme = [] { return std::optional(langues::Langue::FR); };
    options.services = AdressesDesServices{.authentification = "http://127.0.0.1:9/api/v1/auth",
                                           .hub = "http://127.0.0.1:9",
                                           .conditions = "http://127.0.0.1:9/cgu",
                                           .hote_google = "accounts.google.test"};
    if (regler) regler(options);
    composition = composer(std::move(options));
  }
  ~Banc() { composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4)); }

  std::shared_ptr<kernel::Noyau> noyau() { return composition.service->dependances().fabrique(); }
  std::shared_ptr<kernel::Noyau> noyau_de(const std::string& membre) {
    return composition.service->dependances().fabrique_du_membre(membre, std::nullopt);
  }

  tests::DossierTemporaire racine;
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  Composition composition;
};

std::vector<std::string> noms(const kernel::Noyau& noyau) {
  std::vector<std::string> sortie;
  for (const auto& spec : noyau.specs()) sortie.push_back(spec.nom);
  return sortie;
}

TEST(Composition, le_noyau_sans_equipe_offre_les_outils_du_poste_dans_leur_ordre) {
  Banc banc(std::nullopt);
  // The engine answers `ask_user` itself and offers it last.
  EXPECT_EQ(noms(*banc.noyau()),
            (std::vector<std::string>{"read_file", "view_image", "view_page", "list_directory", "search_file_contents", "find_files",
                                      "todo_write", "write_file", "append_file", "edit_file", "run_python_code",
                                      "search_documents", "map_folder", "requirements", "compose_video", "render_video",
                                      "video_frame", "profile_data", "compute_data", "make_audio", "video_project",
                                      "video_project_still", "video_project_render", "run_powershell",
                                      "web_search", "fetch_url", "create_document", "create_visual", "edit_document", "save_note", "create_quote",
                                      "billing_ledger", "search_tenders", "manage_layouts", "create_image", "ask_user"}));
}

// The events the service emits, for a test to wait on.
class Evenements {
 public:
  api::Emettre emettre() {
    return [this](const api::Champs& e) {
      {
        std::lock_guard garde(verrou_);
        recus_.push_back(e);
      }
      sonnette_.sonner();
    };
  }
  // The first event of this type whose fields hold `champs`, once emitted.
  std::optional<commun::Json> attendre(const std::string& type, const commun::Json& champs) {
    std::optional<commun::Json> trouve;
    sonnette_.attendre_que([&] {
      std::lock_guard garde(verrou_);
      for (const auto& e : recus_) {
        if (e.value("type", "") != type) continue;
        if (std::all_of(champs.items().begin(), champs.items().end(),
                        [&](const auto& c) { return e.contains(c.key()) && e[c.key()] == c.value(); })) {
          trouve = e;
          break;
        }
      }
      return trouve.has_value();
    });
    return trouve;
  }
  // The run a message started.
  std::string run_de(const std::string& commande) {
    const auto debut = attendre("run_started", {{"command_id", commande}});
    return debut ? (*debut)["run_id"].get<std::string>() : std::string();
  }
  std::size_t nombre(const std::string& type) {
    std::lock_guard garde(verrou_);
    return static_cast<std::size_t>(
        std::count_if(recus_.begin(), recus_.end(), [&](const auto& e) { return e.value("type", "") == type; }));
  }

 private:
  std::mutex verrou_;
  std::vector<commun::Json> recus_;  // guarded by verrou_
  tests::Sonnette sonnette_;
};

// The addresses of the user's messages reach the web tools' one register: the
// model reads such an address without approval, while an address nobody gave
// waits for one. Both are internal addresses, which the reader refuses without
// any traffic.
TEST(Composition, une_adresse_ecrite_par_l_utilisateur_se_lit_sans_accord_une_autre_le_demande) {
  using soutien::appel;
  using soutien::avec_appels;
  // Declared first: the service's threads may still emit while the bench stops it.
  Evenements evenements;
  Banc banc(std::nullopt);
  auto& service = *banc.composition.service;
  service.brancher(evenements.emettre());

  banc.llm->repondre(avec_appels({appel("f1", "fetch_url", {{"url", "https://10.0.0.1/devis"}})}))
      .repondre("La page n'a pas pu être lue.");
  service.envoyer("m1", "conv-donnee", "Lis https://10.0.0.1/devis s'il te plaît.", {}, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt);
  const std::string premiere = evenements.run_de("m1");
  const auto fin = evenements.attendre("run_finished", {{"run_id", premiere}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();
  const auto lu = evenements.attendre("tool_result", {{"run_id", premiere}});
  ASSERT_TRUE(lu);
  EXPECT_EQ((*lu)["approval"], nullptr) << "aucun accord demandé : " << lu->dump();
  EXPECT_THAT((*lu)["summary"].get<std::string>(), ::testing::StartsWith("fetch_url : page non lue ("));

  banc.llm->repondre(avec_appels({appel("f2", "fetch_url", {{"url", "https://10.0.0.1/devis"}})}));
  service.envoyer("m2", "conv-autre", "Lis la page du devis.", {}, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt);
  const auto demande = evenements.attendre("confirmation_request", {{"run_id", evenements.run_de("m2")}});
  ASSERT_TRUE(demande);
  EXPECT_EQ((*demande)["tool"], "fetch_url");
  EXPECT_EQ((*demande)["reason"],
            "Ni vous ni la recherche ne lui avez donné l'adresse de cette page (site « 10.0.0.1 ») : une adresse "
            "inconnue pourrait emporter des informations de la conversation");
  EXPECT_EQ(evenements.nombre("confirmation_request"), 1u);
  // Every run's thread has ended before the events record goes.
  service.fermer();
}

// A composed runtime whose user's documents folder stands apart from the
// application's own folders (which the agent never writes), its events kept.
struct BancDeDocuments {
  explicit BancDeDocuments(const std::function<void(OptionsDeComposition&)>& regler)
      : banc(std::nullopt, "", "", [&](OptionsDeComposition& o) {
          regler(o);
          o.emplacements = commun::Emplacements(o.emplacements->itinerant(), o.emplacements->local(), documents);
          emplacements = o.emplacements;
        }) {
    fs::create_directories(documents);
    banc.composition.service->brancher(evenements.emettre());
  }
  // Declared first: the service's threads may still emit while the bench stops it.
  Evenements evenements;
  tests::DossierTemporaire maison;
  const fs::path documents = maison.chemin() / "Documents";
  std::optional<commun::Emplacements> emplacements;
  Banc banc;
};

// A document asked of the composed runtime by a model that sees images: its
// first production gets the figure plan of what the run computed, a control
// round and the sheets of all its pages; an edit that changes one page gets
// that page alone, with the last pass's instruction; a further edit, none.
TEST(Composition, un_document_produit_a_son_plan_son_controle_et_ses_planches) {
  using soutien::appel;
  using soutien::avec_appels;
  BancDeDocuments d([](OptionsDeComposition& o) { o.capacites = [] { return kernel::Capacites{.vision = true}; }; });
  auto& banc = d.banc;
  auto& evenements = d.evenements;
  auto& service = *banc.composition.service;
  const fs::path& documents = d.documents;
  std::ofstream(documents / "ventes.csv") << "region,montant\nNord,120\nSud,80\nEst,40\nNord,30\n";
  const fs::path rapport = documents / "Rapport.pdf";
  commun::Json blocs = commun::Json::array();
  blocs.push_back({{"type", "heading"}, {"text", "1. Contexte"}, {"level", 1}});
  const std::string paragraphe =
      "Les travaux de ravalement portent sur les façades nord et sud du bâtiment, avec reprise des enduits, "
      "traitement des fissures et mise en peinture ; le phasage suit l'accès des échafaudages et la météo. ";
  for (int i = 0; i < 28; ++i) {
    if (i == 14) blocs.push_back({{"type", "paragraph"}, {"text", "Point d'étape : alpha."}});
    blocs.push_back({{"type", "paragraph"}, {"text", paragraphe + paragraphe}});
  }
  const auto remplacer = [&](const char* avant, const char* apres) {
    return commun::Json{{"path", rapport.string()}, {"action", "edit"}, {"old_string", avant}, {"new_string", apres}};
  };

  // Each result as the model receives it, with its images.
  std::mutex verrou;
  std::vector<kernel::Message> resultats;
  const auto noter_puis = [&](kernel::ReponseLLM reponse) {
    return [&, reponse](const kernel::RequeteLLM& requete, const kernel::EvenementArret&, const kernel::SurTexte&,
                        const kernel::SurEffacement&) {
      std::lock_guard garde(verrou);
      if (!requete.messages.empty()) resultats.push_back(requete.messages.back());
      return reponse;
    };
  };
  banc.llm->repondre(avec_appels({appel("c1", "compute_data",
                                        {{"path", (documents / "ventes.csv").string()},
                                         {"operation", "sum"},
                                         {"column", "montant"},
                                         {"group_by", "region"}})}))
      .puis(noter_puis(avec_appels({appel("d1", "create_document",
                                          {{"path", rapport.string()},
                                           {"title", "Rapport de ravalement"},
                                           {"genre", "report"},
                                           {"blocks", blocs}})})))
      .puis(noter_puis(avec_appels({appel("e1", "edit_document", remplacer("alpha", "omega"))})))
      .puis(noter_puis(avec_appels({appel("e2", "edit_document", remplacer("omega", "sigma"))})))
      .puis(noter_puis(kernel::ReponseLLM{.texte = "Le rapport est prêt."}));

  service.envoyer("m1", "conv-rapport", "Fais le rapport de ravalement avec les ventes par région.", {}, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt);
  const auto fin = evenements.attendre("run_finished", {{"run_id", evenements.run_de("m1")}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();
  service.fermer();
  ASSERT_EQ(resultats.size(), 4u);
  const auto& calcul = resultats[0];
  const auto& produit = resultats[1];
  const auto& edite = resultats[2];
  const auto& reedite = resultats[3];
  ASSERT_THAT(calcul.texte, ::testing::HasSubstr("[compute_data — sum de « montant »"));

  // The first production: the plan, a control round, every page on its sheets.
  ASSERT_TRUE(fs::exists(rapport)) << produit.texte;
  const auto pages = knowledge::lire_pages(rapport.string());
  ASSERT_GE(pages.size(), 3u) << produit.texte;
  ASSERT_LE(pages.size(), 4u) << produit.texte;
  EXPECT_THAT(produit.texte, ::testing::HasSubstr("Plan de figures (tiré par le code de tes calculs"));
  EXPECT_THAT(produit.texte, ::testing::HasSubstr("Contrôle (tour 1 sur 2) — corrige ces points avec edit_document :"));
  EXPECT_THAT(produit.texte, ::testing::HasSubstr("titre(s) numéroté(s) à la main (« 1. Contexte »)"));
  EXPECT_EQ(produit.images.size(), 2u) << produit.texte;
  std::string toutes = "1";
  for (std::size_t n = 2; n <= pages.size(); ++n) toutes += ", " + std::to_string(n);
  EXPECT_THAT(produit.texte, ::testing::HasSubstr("Regard (passe 1 sur 2) : pages " + toutes + " jointes, deux par image."));

  // The edit changed the page that holds the replaced word (same length,
  // read in the last render), and that page alone.
  int page_changee = 0;
  for (std::size_t n = 0; n < pages.size(); ++n)
    if (pages[n].find("sigma") != std::string::npos) page_changee = static_cast<int>(n + 1);
  ASSERT_GT(page_changee, 0) << "le mot remplacé n'est dans aucune page";
  EXPECT_EQ(edite.images.size(), 1u) << edite.texte;
  EXPECT_THAT(edite.texte, ::testing::HasSubstr("Regard (passe 2 sur 2, dernière) : pages modifiées " +
                                                std::to_string(page_changee) + "."));
  // The review is spent for this run.
  EXPECT_TRUE(reedite.images.empty()) << reedite.texte;
  EXPECT_THAT(reedite.texte, ::testing::Not(::testing::HasSubstr("Regard (")));
}

// The default layout dresses new documents whole: its density, which the
// settings' contract form leaves out, reaches the document produced.
TEST(Composition, un_nouveau_document_porte_la_mise_en_page_par_defaut_entiere) {
  using soutien::appel;
  using soutien::avec_appels;
  BancDeDocuments d([](OptionsDeComposition&) {});
  auto& service = *d.banc.composition.service;
  documents::DepotDesMisesEnPage depot(d.emplacements->mises_en_page(), [] { return std::nullopt; });
  const auto dense = depot.creer(
      "Dense", documents::StyleDocument::depuis(commun::JsonOrdonne{{"densite", "compacte"}, {"couleur", "#1F4E79"}}));
  (void)depot.definir_par_defaut(dense.id);
  const fs::path note = d.documents / "Note.pdf";
  d.banc.llm
      ->repondre(avec_appels({appel("d1", "create_document",
                                   {{"path", note.string()},
                                    {"title", "Note"},
                                    {"blocks", commun::Json::array({{{"type", "paragraph"}, {"text", "Le lot 2."}}})}})}))
      .repondre("La note est prête.");
  service.envoyer("m1", "conv-note", "Fais une note.", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const auto fin = d.evenements.attendre("run_finished", {{"run_id", d.evenements.run_de("m1")}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();
  const commun::Json vu = service.apercu(note.string());
  service.fermer();
  EXPECT_EQ(vu["layout"]["densite"], "compacte") << vu["layout"].dump();
}

// Composed with the traced production, a document whose amount comes from a
// piece the run read: its preview carries the value's box, lying on the
// characters of the value in the PDF.
TEST(Composition, tracee_l_apercu_d_un_document_porte_la_boite_de_sa_valeur) {
  using soutien::appel;
  using soutien::avec_appels;
  BancDeDocuments d([](OptionsDeComposition& o) { o.tracabilite = true; });
  auto& banc = d.banc;
  auto& evenements = d.evenements;
  auto& service = *banc.composition.service;
  const fs::path& documents = d.documents;
  const fs::path devis = documents / "devis.txt";
  std::ofstream(devis) << "Devis Martin\nGros œuvre : 12 500 € HT\nDélai : six semaines\n";
  const fs::path note = documents / "Note de prix.pdf";
  const commun::Json blocs = commun::Json::array(
      {{{"type", "paragraph"},
        {"text", "Le gros œuvre est chiffré à 12 500 € HT par le devis Martin."},
        {"sources", commun::Json::array({{{"file", devis.string()}, {"quote", "Gros œuvre : 12 500 € HT"}}})}}});
  banc.llm->repondre(avec_appels({appel("r1", "read_file", {{"path", devis.string()}})}))
      .repondre(avec_appels({appel("d1", "create_document",
                                   {{"path", note.string()}, {"title", "Note de prix"}, {"blocks", blocs}})}))
      .repondre("La note est prête.");
  service.envoyer("m1", "conv-note", "Fais une note du prix du gros œuvre.", {}, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt);
  const std::string run = evenements.run_de("m1");
  const auto fin = evenements.attendre("run_finished", {{"run_id", run}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();
  const auto produit = evenements.attendre("tool_result", {{"run_id", run}, {"call_id", "d1"}});
  ASSERT_TRUE(produit);
  ASSERT_EQ((*produit)["ok"], true) << produit->dump();

  const commun::Json vu = service.apercu(note.string());
  service.fermer();
  ASSERT_FALSE(vu["pages"].empty()) << vu.dump().substr(0, 400);
  const commun::Json* zone = nullptr;
  for (const auto& z : vu["zones"])
    if (z["value"].get<std::string>().find("500") != std::string::npos) zone = &z;
  ASSERT_NE(zone, nullptr) << vu["zones"].dump();
  EXPECT_EQ((*zone)["state"], "bleu") << zone->dump();
  EXPECT_EQ((*zone)["source"]["piece"], devis.string()) << zone->dump();

  // The box, in hundredths of the page from its top-left corner, holds the
  // value's characters as the PDF engine reads them.
  const auto pages = knowledge::caracteres_des_pages(note);
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  const int numero = (*zone)["page"];
  ASSERT_GE(numero, 1);
  ASSERT_LE(static_cast<std::size_t>(numero), pages->size());
  const auto& page = (*pages)[static_cast<std::size_t>(numero - 1)];
  const double gauche = (*zone)["left"].get<double>() * page.largeur / 100;
  const double droite = gauche + (*zone)["width"].get<double>() * page.largeur / 100;
  const double haut = page.hauteur - (*zone)["top"].get<double>() * page.hauteur / 100;
  const double bas = haut - (*zone)["height"].get<double>() * page.hauteur / 100;
  std::string dedans;
  for (const auto& c : page.caracteres) {
    const double x = (c.boite.gauche + c.boite.droite) / 2, y = (c.boite.bas + c.boite.haut) / 2;
    if (x > gauche && x < droite && y > bas && y < haut && c.texte != " " && c.texte != "\u202F" && c.texte != "\u00A0")
      dedans += c.texte;
  }
  EXPECT_NE(dedans.find("12500"), std::string::npos) << dedans;
  EXPECT_LT(dedans.size(), 40u) << "la boîte ne tient que la valeur : " << dedans;
}

struct CasDeLangue {
  std::optional<std::string> sortie;
  bool prompt_d_avant;
};

class LangueDuNoyau : public ::testing::TestWithParam<CasDeLangue> {};

TEST_P(LangueDuNoyau, le_prompt_suit_la_langue_des_reponses) {
  Banc banc(GetParam().sortie);
  const std::string systeme = banc.noyau()->systeme();
  const std::string documents = (banc.racine.chemin() / "Documents").string();
  EXPECT_NE(systeme.find(documents), std::string::npos) << "le dossier Documents est dans le bloc d'environnement";
  if (GetParam().prompt_d_avant) {
    // French answers: the older prompt, byte for byte, with no language line.
    EXPECT_TRUE(systeme.starts_with(kernel::SYSTEME_D_AVANT)) << systeme;
    EXPECT_TRUE(systeme.ends_with(api::environnement_du_poste(std::nullopt, documents))) << systeme;
  } else {
    EXPECT_TRUE(systeme.starts_with(kernel::SYSTEME)) << systeme;
    const std::string ligne = langues::ligne_de_langue_de_sortie(langues::Langue::EN, langues::Langue::FR);
    EXPECT_NE(systeme.find(ligne), std::string::npos) << systeme;
  }
}

INSTANTIATE_TEST_SUITE_P(Composition, LangueDuNoyau,
                         ::testing::Values(CasDeLangue{std::nullopt, true}, CasDeLangue{"fr", true},
                                           CasDeLangue{"en", false}));

// Two members: an assistant with the user's own instructions, and the
// tender writer whose method was written for the older prompt.
constexpr const char* EQUIPE = R"({"version": 1, "members": [)"
                               R"({"id": "agt-a", "template": "assistant", "name": "Léa",)"
                               R"( "instructions": "  Tutoie-moi.  "},)"
                               R"({"id": "agt-m", "template": "memoire-technique", "name": "Marc"}]})";

TEST(NoyauDuMembre, offre_les_outils_de_sa_carte_dans_l_ordre_du_poste_et_joue_sa_methode) {
  Banc banc(std::nullopt, "assistant", EQUIPE);
  const auto fiche = agents::fiche("assistant");
  const auto noyau = banc.noyau_de("agt-a");
  const std::vector<std::string> offerts = noms(*noyau);
  ASSERT_FALSE(offerts.empty());
  EXPECT_EQ(offerts.back(), "ask_user");
  for (const auto& nom : offerts) {
    if (nom == "ask_user") continue;
    EXPECT_NE(std::find(fiche->outils.begin(), fiche->outils.end(), nom), fiche->outils.end()) << nom;
  }
  EXPECT_EQ(std::count(offerts.begin(), offerts.end(), "web_search"), 0);
  // The shared tools keep the assembly's order.
  std::vector<std::string> partages = noms(*banc.noyau_de(""));
  std::vector<std::string> dans_l_ordre;
  for (const auto& nom : partages)
    if (std::find(offerts.begin(), offerts.end(), nom) != offerts.end()) dans_l_ordre.push_back(nom);
  EXPECT_EQ(dans_l_ordre, offerts);

  const std::string systeme = noyau->systeme();
  const std::string methode = "Ton nom : Léa. Ton métier : " + fiche->nom + ".\n";
  EXPECT_NE(systeme.find(methode), std::string::npos) << systeme;
  EXPECT_TRUE(systeme.ends_with(
      "Consignes de l'utilisateur (elles complètent ta méthode : elles règlent le ton, la forme et les préférences, "
      "sans retirer une étape de la méthode) :\nTutoie-moi."))
      << systeme;
  EXPECT_TRUE(systeme.starts_with(kernel::SYSTEME_D_AVANT)) << "réponses en français : le prompt d'avant";
  // The no-argument factory plays the first member.
  EXPECT_NE(banc.noyau()->systeme().find("Ton nom : Léa."), std::string::npos);
}

struct CasDeLangueDuMembre {
  const char* membre;
  const char* sortie;
  bool ligne_de_langue;
};

class LangueDuMembre : public ::testing::TestWithParam<CasDeLangueDuMembre> {};

TEST_P(LangueDuMembre, la_carte_et_la_langue_des_reponses_decident_du_prompt) {
  Banc banc(std::string(GetParam().sortie), "assistant", EQUIPE);
  const std::string systeme = banc.noyau_de(GetParam().membre)->systeme();
  const std::string ligne = langues::ligne_de_langue_de_sortie(langues::Langue::EN, langues::Langue::FR);
  EXPECT_EQ(systeme.find(ligne) != std::string::npos, GetParam().ligne_de_langue) << systeme;
  EXPECT_EQ(systeme.starts_with(kernel::SYSTEME_D_AVANT), !GetParam().ligne_de_langue) << systeme;
}

INSTANTIATE_TEST_SUITE_P(NoyauDuMembre, LangueDuMembre,
                         ::testing::Values(CasDeLangueDuMembre{"agt-a", "en", true},
                                           CasDeLangueDuMembre{"agt-a", "fr", false},
                                           CasDeLangueDuMembre{"agt-m", "en", false}));

TEST(NoyauDuMembre, la_methode_qui_ecrit_en_francais_clair_dit_clair_hors_du_prompt_d_avant) {
  Banc banc(std::string("en"), "assistant",
            R"({"version": 1, "members": [{"id": "agt-j", "template": "juriste", "name": "Jo",)"
            R"( "instructions": "Style : français clair, et bref."}]})");
  const std::string systeme = banc.noyau_de("agt-j")->systeme();
  EXPECT_NE(systeme.find("Style : clair, et bref."), std::string::npos) << systeme;
  EXPECT_EQ(systeme.find("Style : français clair"), std::string::npos) << systeme;
}

TEST(Composition, adresses_des_services_deplacables_mais_jamais_hors_du_web) {
  const auto defaut = adresses_des_services({});
  EXPECT_TRUE(defaut.authentification.starts_with("https://"));
  EXPECT_TRUE(defaut.hub.starts_with("https://"));
  EXPECT_EQ(defaut.duckduckgo, "https://html.duckduckgo.com");
  EXPECT_TRUE(defaut.store.starts_with("https://"));
  EXPECT_TRUE(defaut.store.ends_with("/api/v1"));
  EXPECT_EQ(defaut.modeles, "https://huggingface.co");
  const auto banc = adresses_des_services({{"ORVALIN_BASE_AUTH", "http://127.0.0.1:4000/api/v1/auth"},
                                           {"ORVALIN_BASE_HUB", "file:///etc/passwd"},
                                           {"ORVALIN_BASE_DUCKDUCKGO", "https://127.0.0.1:4443"},
                                           {"ORVALIN_BASE_STORE", "http://127.0.0.1:4001/api/v1"},
                                           {"ORVALIN_BASE_MODELES", "http://127.0.0.1:4002"}});
  EXPECT_EQ(banc.authentification, "http://127.0.0.1:4000/api/v1/auth");
  EXPECT_EQ(banc.hub, defaut.hub);
  EXPECT_EQ(banc.duckduckgo, "https://127.0.0.1:4443");
  EXPECT_EQ(banc.store, "http://127.0.0.1:4001/api/v1");
  EXPECT_EQ(banc.modeles, "http://127.0.0.1:4002");
  EXPECT_EQ(adresses_des_services({{"ORVALIN_BASE_MODELES", "127.0.0.1:4002"}}).modeles, defaut.modeles);
}

// --- Web answers through the agent service -----------------------------------------

// The web as the composed runtime sees it: DuckDuckGo's results page and two
// sites, every name a public address, nothing leaving the machine.
class WebDuBanc {
 public:
  static constexpr const char* FICHE = "https://www.fabricant-essai.fr/ba13";
  static constexpr const char* ABSENTE = "https://www.autre-essai.fr/guide";

  void regler(OptionsDeComposition& options) {
    options.transport_web = [this](const tools::web::Demande& d) {
      std::lock_guard garde(verrou_);
      demandes_.push_back(d.url);
      if (d.url.starts_with("https://html.duckduckgo.com/html"))
        return tools::web::Reponse{.statut = 200, .type = "text/html", .corps = resultats(), .location = {}};
      if (d.url == FICHE)
        return tools::web::Reponse{.statut = 200,
                                   .type = "text/html",
                                   .corps = "<html><head><title>Plaque BA13</title></head><body><main>"
                                            "<p>Plaque BA13 standard.</p><p>La plaque BA13 est classée A2-s1,d0 en "
                                            "réaction au feu.</p><p>Son épaisseur est de 12,5 mm.</p></main></body>"
                                            "</html>",
                                   .location = {}};
      return tools::web::Reponse{.statut = 404, .type = "text/html", .corps = {}, .location = {}};
    };
    options.resoudre_web = [](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; };
  }
  bool a_lu(const std::string& url) {
    std::lock_guard garde(verrou_);
    return std::find(demandes_.begin(), demandes_.end(), url) != demandes_.end();
  }

 private:
  static std::string resultats() {
    const auto bloc = [](const std::string& url, const std::string& titre) {
      return "<div class=\"result results_links web-result\"><div class=\"links_main result__body\">"
             "<h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" href=\"" + url + "\">" + titre +
             "</a></h2><a class=\"result__snippet\" href=\"" + url + "\">Classement au feu.</a></div></div>";
    };
    return "<html><body><div id=\"links\" class=\"results\">" + bloc(FICHE, "Plaque BA13") +
           bloc(ABSENTE, "Guide de pose") + "</div></body></html>";
  }

  std::mutex verrou_;
  std::vector<std::string> demandes_;  // guarded by verrou_
};

// A sales member: its card lists both web tools.
constexpr const char* EQUIPE_COMMERCIALE =
    R"({"version": 1, "members": [{"id": "agt-c", "template": "commercial", "name": "Paul"}]})";
constexpr const char* QUESTION_BA13 = "Quelle est la classe de réaction au feu de la plaque BA13 ?";

std::string texte_des_messages(const kernel::RequeteLLM& requete) {
  std::string texte;
  for (const auto& m : requete.messages) texte += m.texte + "\n";
  return texte;
}

// On the hub: the factual question starts with a search the code imposes, the
// model reads the page with a question and gets its copied sentences, a figure
// without its page costs one repair turn, and the invented source of the
// repaired answer is taken out before the user sees it.
TEST(ReponsesWeb, sur_le_hub_une_question_de_fait_cherche_lit_et_ne_cite_que_les_pages_lues) {
  using soutien::appel;
  using soutien::avec_appels;
  Evenements evenements;
  WebDuBanc web;
  Banc banc(std::nullopt, "commercial", EQUIPE_COMMERCIALE, [&](OptionsDeComposition& o) { web.regler(o); });
  auto& service = *banc.composition.service;
  service.brancher(evenements.emettre());

  banc.llm
      ->repondre(avec_appels(
          {appel("f1", "fetch_url", {{"url", WebDuBanc::FICHE}, {"question", "Classe de réaction au feu du BA13 ?"}})}))
      // fetch_url's own reading (signed out: the run's model does it).
      .repondre(R"({"reponse": "La plaque BA13 est classée A2-s1,d0.", "phrases": [2]})")
      .repondre("La plaque BA13 est classée A2-s1,d0 en réaction au feu.")
      .repondre("La plaque BA13 est classée A2-s1,d0 en réaction au feu [1].\n\nSources :\n[1] Plaque BA13 — " +
                std::string(WebDuBanc::FICHE) + "\n[2] Fiche inventée — https://www.inventee.fr/page");
  service.envoyer("m1", "conv-ba13", QUESTION_BA13, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const std::string run = evenements.run_de("m1");
  const auto fin = evenements.attendre("run_finished", {{"run_id", run}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();

  // The imposed search went first, through the results page, without approval.
  const auto cherche = evenements.attendre("tool_result", {{"run_id", run}, {"tool", "web_search"}});
  ASSERT_TRUE(cherche) << "recherche imposée";
  EXPECT_EQ((*cherche)["approval"], nullptr);
  EXPECT_TRUE(web.a_lu(WebDuBanc::FICHE));
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 4u) << texte_des_messages(requetes.back());
  EXPECT_THAT(texte_des_messages(requetes[0]), ::testing::HasSubstr(WebDuBanc::FICHE)) << "résultats montrés au modèle";
  // The page's own sentence reached the model, copied by code.
  EXPECT_THAT(texte_des_messages(requetes[2]), ::testing::HasSubstr("« La plaque BA13 est classée A2-s1,d0"));
  EXPECT_THAT(texte_des_messages(requetes[3]), ::testing::HasSubstr("[Noyau] Ta réponse donne des faits venus du web"));

  const std::string finale = (*fin).value("text", "");
  EXPECT_THAT(finale, ::testing::HasSubstr("A2-s1,d0 en réaction au feu [1]."));
  EXPECT_THAT(finale, ::testing::HasSubstr("[1] Plaque BA13 — " + std::string(WebDuBanc::FICHE)));
  EXPECT_THAT(finale, ::testing::Not(::testing::HasSubstr("inventee")));
  service.fermer();
}

// On this computer's model: the code plays the research in `web_research`
// (queries, choice, reading, citation), and the fact check takes out of the
// final answer what no page read gave.
TEST(ReponsesWeb, en_local_la_recherche_du_code_repond_et_le_controle_des_faits_reecrit_la_reponse) {
  Evenements evenements;
  WebDuBanc web;
  Banc banc(std::nullopt, "commercial", EQUIPE_COMMERCIALE, [&](OptionsDeComposition& o) {
    web.regler(o);
    o.capacites = [] { return kernel::CAPACITES_LOCALES; };
  });
  auto& service = *banc.composition.service;
  service.brancher(evenements.emettre());

  banc.llm->repondre(R"({"requetes": ["classe feu plaque BA13"]})")
      .repondre(R"({"choix": [1]})")
      .repondre(R"({"reponse": "La plaque BA13 est classée A2-s1,d0.", "phrases": [2]})")
      .repondre("La plaque BA13 est classée A2-s1,d0 en réaction au feu [1]. Elle pèse 9 kg par mètre carré.");
  service.envoyer("m1", "conv-local", QUESTION_BA13, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const std::string run = evenements.run_de("m1");
  const auto fin = evenements.attendre("run_finished", {{"run_id", run}});
  ASSERT_TRUE(fin);
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();

  const auto recherche = evenements.attendre("tool_result", {{"run_id", run}, {"tool", "web_research"}});
  ASSERT_TRUE(recherche) << "recherche imposée";
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 4u) << texte_des_messages(requetes.back());
  // The model's turn read the research's fixed answer.
  const std::string vu = texte_des_messages(requetes[3]);
  EXPECT_THAT(vu, ::testing::HasSubstr("Recherche web : « " + std::string(QUESTION_BA13) + " »"));
  EXPECT_THAT(vu, ::testing::HasSubstr("[1] Plaque BA13 — " + std::string(WebDuBanc::FICHE) + " (lue le "));
  EXPECT_THAT(vu, ::testing::HasSubstr(std::string(WebDuBanc::ABSENTE) + " : page non lisible (HTTP 404)"));

  const std::string finale = (*fin).value("text", "");
  EXPECT_THAT(finale, ::testing::HasSubstr("La plaque BA13 est classée A2-s1,d0 en réaction au feu [1]."));
  EXPECT_THAT(finale, ::testing::Not(::testing::HasSubstr("9 kg")));
  EXPECT_THAT(finale, ::testing::HasSubstr("Sources :\n[1] Plaque BA13 — " + std::string(WebDuBanc::FICHE)));
  service.fermer();
}

// A card that lists the web tools gets them from the web facility, after the
// shared tools: on the hub the two it lists, locally the research of the code.
TEST(ReponsesWeb, une_carte_qui_liste_le_web_recoit_ses_outils_apres_les_partages) {
  for (const bool local : {false, true}) {
    Banc banc(std::nullopt, "commercial", EQUIPE_COMMERCIALE, [&](OptionsDeComposition& o) {
      if (local) o.capacites = [] { return kernel::CAPACITES_LOCALES; };
    });
    auto offerts = noms(*banc.noyau_de("agt-c"));
    ASSERT_EQ(offerts.back(), "ask_user");
    offerts.pop_back();
    const std::vector<std::string> web =
        local ? std::vector<std::string>{"web_research"} : std::vector<std::string>{"web_search", "fetch_url"};
    ASSERT_GE(offerts.size(), web.size());
    EXPECT_EQ(std::vector<std::string>(offerts.end() - static_cast<std::ptrdiff_t>(web.size()), offerts.end()), web);
  }
}

// A card without web tools: no web tool, no control and nothing imposed, on
// either model; the team-less engine keeps the plain tools and no control.
TEST(ReponsesWeb, une_carte_sans_outil_web_n_en_recoit_aucun) {
  constexpr const char* EQUIPE_MEMOIRE =
      R"({"version": 1, "members": [{"id": "agt-m", "template": "memoire-technique", "name": "Marc"}]})";
  for (const bool local : {false, true}) {
    Banc banc(std::nullopt, "memoire-technique", EQUIPE_MEMOIRE, [&](OptionsDeComposition& o) {
      if (local) o.capacites = [] { return kernel::CAPACITES_LOCALES; };
    });
    const auto offerts = noms(*banc.noyau_de("agt-m"));
    for (const char* web : {"web_search", "fetch_url", "web_research"})
      EXPECT_EQ(std::count(offerts.begin(), offerts.end(), web), 0) << web << (local ? " en local" : " sur le hub");
  }
}

// The one image tool of the process: after the shared tools and the web tools
// of a card that lists it, never offered to a card that does not.
TEST(ImagesDuPoste, une_carte_qui_liste_create_image_le_recoit_apres_ses_outils_web) {
  constexpr const char* EQUIPE_GRAPHIQUE =
      R"({"version": 1, "members": [{"id": "agt-g", "template": "graphiste", "name": "Gaëlle"},)"
      R"({"id": "agt-m", "template": "memoire-technique", "name": "Marc"}]})";
  Banc banc(std::nullopt, "graphiste", EQUIPE_GRAPHIQUE);
  const auto fiche = agents::fiche("graphiste");
  ASSERT_NE(std::find(fiche->outils.begin(), fiche->outils.end(), "create_image"), fiche->outils.end());
  auto offerts = noms(*banc.noyau_de("agt-g"));
  ASSERT_EQ(std::count(offerts.begin(), offerts.end(), "create_image"), 1);
  const auto image = std::find(offerts.begin(), offerts.end(), "create_image");
  for (const char* web : {"web_search", "fetch_url"})
    if (const auto w = std::find(offerts.begin(), offerts.end(), web); w != offerts.end()) {
      EXPECT_LT(w, image) << web;
    }
  // Every tool before it is a shared or web tool the card lists.
  for (auto it = offerts.begin(); it != image; ++it)
    EXPECT_NE(std::find(fiche->outils.begin(), fiche->outils.end(), *it), fiche->outils.end()) << *it;

  const auto memoire = noms(*banc.noyau_de("agt-m"));
  EXPECT_EQ(std::count(memoire.begin(), memoire.end(), "create_image"), 0);
}

}  // namespace
}  // namespace orvalin::bootstrap
