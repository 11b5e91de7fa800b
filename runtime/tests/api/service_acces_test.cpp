// Who plays a conversation, what it may reach, and what a run is told first.

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>

#include "api/api.hpp"
#include "api/service/acces_et_contexte.hpp"
#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/refus_de_commande.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using soutien::JournalDesAppels;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// A team of two members ("redac" on card "memoire-technique", "jur" on card
// "juriste"), each with its own files.
class EquipeDeDeux : public soutien::EquipeFactice {
 public:
  // `j` is shared by reference with the fixture's other doubles and must outlive this object.
  explicit EquipeDeDeux(JournalDesAppels& j) : EquipeFactice(j) {}
  // The order matters: "redac" comes first, so it is the member a new conversation falls back on
  // when rights close nothing. The list is fixed and does not shrink after `renvoyer`.
  Champs etat() override {
    return Champs{{"members", Champs::array({Champs{{"id", "redac"}, {"template", "memoire-technique"}},
                                             Champs{{"id", "jur"}, {"template", "juriste"}}})},
                  {"catalog", Champs::array()}};
  }
  // Knows member ids, not cards: "juriste" is unknown here although `resoudre` accepts it.
  bool connu(const std::string& membre) override { return membre == "redac" || membre == "jur"; }
  // Takes a member id or a card name. Whatever is not the lawyer, including no request and an
  // unknown name, becomes "redac", so a caller has to ask `connu` first to tell a wrong name from
  // the default.
  std::string resoudre(const std::optional<std::string>& m) override {
    if (m == "jur" || m == "juriste") return "jur";
    return "redac";
  }
  std::map<std::string, std::vector<EntreeDeFichier>> pieces_des_membres() override { return pieces; }
  // `operator[]` adds an empty choice for a member that has none, so a test need not fill `choix`
  // for each member.
  api::ChoixDeModele choix_de(const std::string& membre) override { return choix[membre]; }
  // The files go before the base class answers, so permissions recomputed after the dismissal no
  // longer find an owner for them.
  Champs renvoyer(const std::string& membre) override {
    pieces.erase(membre);
    return EquipeFactice::renvoyer(membre);
  }

  // Files by member id. What is listed for one member is granted to it and refused to the other,
  // even inside a common folder.
  std::map<std::string, std::vector<EntreeDeFichier>> pieces;
  std::map<std::string, api::ChoixDeModele> choix;
};

// The active workspace, with rights a test chooses.
class EspacesReglables : public soutien::EspacesFactices {
 public:
  explicit EspacesReglables(JournalDesAppels& j) : EspacesFactices(j) {}
  // Returns a copy of `espace`, so a test can change the workspace through its own pointer and the
  // next call sees it.
  EspaceActif actif() override { return espace; }
  std::vector<std::string> chemins_servis() override { return servis; }
  // Answers for the personal workspace as well as for a shared one, so a test that plugs this
  // double in must count this message.
  std::vector<kernel::Message> contexte() override {
    return {kernel::Message{kernel::Role::UTILISATEUR, "documents de l'espace"}};
  }
  EspaceActif espace{};
  std::vector<std::string> servis;
};

// Makes the lists received by `contexte` visible in its text, and really removes entries, so that
// permissions can be seen closing.
class CommunsAvecContexte : public soutien::FichiersCommunsFactices {
 public:
  explicit CommunsAvecContexte(JournalDesAppels& j) : FichiersCommunsFactices(j) {}
  // The text carries the two list sizes: no common entry and one member folder give "communs 0+1".
  std::vector<kernel::Message> contexte(const std::vector<EntreeDeFichier>& accordees,
                                        const std::vector<EntreeDeFichier>& propres) override {
    return {kernel::Message{kernel::Role::UTILISATEUR, "communs " + std::to_string(accordees.size()) + "+" +
                                                           std::to_string(propres.size())}};
  }
  // Compares paths as exact strings. The size before and after tells whether something was
  // removed, which is how a second removal of the same path becomes a `not_found`.
  bool retirer(const std::string& chemin) override {
    const auto avant = entrees_.size();
    std::erase_if(entrees_, [&](const EntreeDeFichier& e) { return e.path == chemin; });
    return entrees_.size() != avant;
  }
};

// The trailing fields are size 0, no source and an empty `added_at`; the name is the last part of
// the path.
EntreeDeFichier dossier(const fs::path& p) { return EntreeDeFichier{p.string(), p.filename().string(), "folder", 0, {}, ""}; }

// Writes a real, blank image of the given size, so code that decodes the file has something valid
// to read. The surface belongs to this function and is released once written.
std::string png_de(int largeur, int hauteur, const fs::path& chemin) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
  cairo_surface_write_to_png(s, chemin.c_str());
  cairo_surface_destroy(s);
  return chemin.string();
}

// `d` starts with just a conversation store and the base folders. The three doubles are built but
// left out of `d`; a test plugs in those it needs, so each test also shows what happens when the
// others are absent.
class ServiceAcces : public ::testing::Test {
 protected:
  ServiceAcces() {
    fs::create_directories(racine / "conversations");
    d.depot = std::make_shared<conversations::DepotConversations>(racine / "conversations");
    // One writable folder and one read-only folder. Neither is created here, which lets a test
    // check that computing permissions creates the missing one.
    d.dossiers_de_base = {{(racine / "Documents" / "Orvalin").string(), kernel::Niveau::ECRITURE},
                          {(racine / "profil" / "pieces").string(), kernel::Niveau::LECTURE}};
    equipe = std::make_shared<EquipeDeDeux>(journal);
    espaces = std::make_shared<EspacesReglables>(journal);
    communs = std::make_shared<CommunsAvecContexte>(journal);
  }
  // The conversation exists, with these metadata.
  void creer(const std::string& id, const JsonOrdonne& meta) { d.depot->changer_metadonnees(id, meta); }
  // Despite its name it checks the level `n`, reading by default; passing `ECRITURE` asks for the
  // right to write. It judges the path, so the file need not exist.
  bool lisible(kernel::Permissions& p, const fs::path& chemin, kernel::Niveau n = kernel::Niveau::LECTURE) {
    return p.verifier(chemin.string(), n).accordee;
  }

  DossierTemporaire tmp;
  // Resolved once so that expected paths match those the permissions resolve, even where the
  // temporary folder is reached through a symbolic link. It must stay declared after `tmp`, from
  // which it is initialised.
  fs::path racine = fs::canonical(tmp.chemin());
  // Declared before the doubles because they hold a reference to it: members are destroyed in
  // reverse order, so it outlives the fixture's own pointers to them.
  JournalDesAppels journal;
  DependancesDuService d;
  std::shared_ptr<EquipeDeDeux> equipe;
  std::shared_ptr<EspacesReglables> espaces;
  std::shared_ptr<CommunsAvecContexte> communs;
};

using soutien::refus_de;

TEST_F(ServiceAcces, resout_l_agent_selon_l_equipe_et_les_droits_du_role) {
  d.equipe = equipe;
  d.espaces = espaces;
  // The role opens only the lawyer's card.
  espaces->espace.kind = "team";
  espaces->espace.id = "e1";
  // Rights name cards, not member ids: "juriste" is what opens the member "jur".
  espaces->espace.droits.use_agents = std::vector<std::string>{"juriste"};
  AccesEtContexte acces(d);

  // "redac" is listed first but its card is closed, so the default moves on to "jur".
  EXPECT_EQ(acces.agent_de("neuve", std::nullopt), "jur") << "sans demande : le premier membre ouvert";
  EXPECT_EQ(acces.agent_de("neuve", "jur"), "jur");
  // `resoudre` would turn "personne" into "redac", which is closed here. Getting `not_found`
  // rather than `forbidden` shows that membership is checked before rights.
  const auto inconnu = refus_de([&] { acces.agent_de("neuve", "personne"); });
  EXPECT_EQ(inconnu.code, CodeErreur::not_found);
  EXPECT_EQ(inconnu.message, "Cet agent ne fait pas partie de votre équipe.");
  const auto ferme = refus_de([&] { acces.agent_de("neuve", "redac"); });
  EXPECT_EQ(ferme.code, CodeErreur::forbidden);
  EXPECT_EQ(ferme.message, "Cet agent n'est pas ouvert à votre rôle dans cet espace : demandez l'accès.");

  // The agent fixed by the first message wins over a later request.
  espaces->espace.droits.use_agents.reset();
  // The "agent" key in the metadata is what fixes the agent; no message has to be sent for it to
  // count.
  creer("fixee", JsonOrdonne{{"agent", "jur"}});
  EXPECT_EQ(acces.agent_de("fixee", "redac"), "jur");
  EXPECT_EQ(acces.agent_de("fixee", "inconnu"), "jur") << "un agent fixé ne regarde plus la demande";
}

TEST_F(ServiceAcces, sans_equipe_l_agent_est_celui_de_la_conversation_ou_la_fiche_unique) {
  // Without a team, the request is ignored: the conversation's own agent comes first, then
  // `id_agent`.
  d.id_agent = "assistant";
  AccesEtContexte acces(d);
  EXPECT_EQ(acces.agent_de("neuve", "ignore"), "assistant");
  creer("ancienne", JsonOrdonne{{"agent", "memoire-technique"}});
  EXPECT_EQ(acces.agent_de("ancienne", std::nullopt), "memoire-technique");
}

TEST_F(ServiceAcces, chaque_conversation_commence_avec_les_accords_de_base_et_ses_fichiers) {
  const fs::path documents = racine / "Documents" / "Orvalin";
  const fs::path pieces = racine / "profil" / "pieces";
  const fs::path commun = racine / "commun";
  const fs::path propre = racine / "propre";
  // The lawyer's folder lies inside a common folder: still refused to the writer.
  const fs::path d_autrui = commun / "dossier-du-juriste";
  for (const auto& p : {commun, propre, d_autrui}) fs::create_directories(p);
  ecrire_fichier(commun / "a.txt", "a");
  ecrire_fichier(d_autrui / "secret.txt", "s");
  ecrire_fichier(propre / "p.txt", "p");
  // The grant covers the whole common folder, including `d_autrui` below it, so the refusal tested
  // further down has to win over a wider grant.
  communs->entrees_ = {dossier(commun)};
  equipe->pieces = {{"redac", {dossier(propre)}}, {"jur", {dossier(d_autrui)}}};
  d.equipe = equipe;
  d.fichiers_communs = communs;
  AccesEtContexte acces(d);

  // Neither `devis.pdf` nor `kbis.pdf` is ever written: the rights come from the folder that would
  // hold them.
  auto p = acces.permissions("c1", "redac");
  EXPECT_TRUE(fs::is_directory(documents)) << "un dossier de base manquant est créé";
  EXPECT_TRUE(lisible(*p, documents / "devis.pdf", kernel::Niveau::ECRITURE));
  EXPECT_TRUE(lisible(*p, pieces / "kbis.pdf"));
  EXPECT_FALSE(lisible(*p, pieces / "kbis.pdf", kernel::Niveau::ECRITURE));
  EXPECT_TRUE(lisible(*p, commun / "a.txt"));
  EXPECT_FALSE(lisible(*p, commun / "a.txt", kernel::Niveau::ECRITURE));
  EXPECT_TRUE(lisible(*p, propre / "p.txt"));
  EXPECT_FALSE(lisible(*p, d_autrui / "secret.txt"));
  // Compares pointers, not contents: the second call must return the same object, or rights given
  // during one run would be lost to the next.
  EXPECT_EQ(acces.permissions("c1", "redac"), p) << "les permissions vivent d'une run à l'autre";

  // The same conversation computed for the lawyer: the writer's files close.
  auto q = acces.permissions("c1", "jur");
  // The roles are now swapped: the lawyer's folder opens because it is its own, and `propre`,
  // which lies outside the common folder, has no grant left.
  EXPECT_TRUE(lisible(*q, d_autrui / "secret.txt"));
  EXPECT_FALSE(lisible(*q, propre / "p.txt"));

  // No member is passed, so the answer follows the last computation, made for "jur": the common
  // folder, then that member's own. The base folders are not listed.
  const auto accordees = acces.pieces_accordees("c1");
  EXPECT_EQ(accordees, (std::vector<std::string>{commun.string(), d_autrui.string()}));
  EXPECT_EQ(acces.dossier_de_travail("redac"), propre.string());
}

TEST_F(ServiceAcces, un_fichier_depose_reste_lisible_quand_il_quitte_les_fichiers_communs) {
  const fs::path commun = racine / "commun";
  fs::create_directories(commun);
  ecrire_fichier(commun / "garde.txt", "g");
  ecrire_fichier(commun / "autre.txt", "x");
  communs->entrees_ = {dossier(commun)};
  d.fichiers_communs = communs;
  // `garde.txt` is granted twice, by the common folder and by the conversation's own list. The
  // second grant is what must survive the removal.
  creer("c1", JsonOrdonne{{"files", JsonOrdonne::array({JsonOrdonne{{"path", (commun / "garde.txt").string()},
                                                                    {"name", "garde.txt"},
                                                                    {"kind", "file"}}})}});
  AccesEtContexte acces(d);
  auto p = acces.permissions("c1", "");
  ASSERT_TRUE(lisible(*p, commun / "autre.txt"));

  // `p` was obtained before this call and is not fetched again: the removal has to act on the
  // living object.
  const Champs etat = acces.retirer_des_fichiers_communs(commun.string());
  EXPECT_TRUE(etat["files"].empty());
  EXPECT_FALSE(lisible(*p, commun / "autre.txt")) << "le retrait referme le dossier commun à chaud";
  EXPECT_TRUE(lisible(*p, commun / "garde.txt"));

  // The entry went with the first call, so the same path is now an error and not a silent success.
  const auto absent = refus_de([&] { acces.retirer_des_fichiers_communs(commun.string()); });
  EXPECT_EQ(absent.code, CodeErreur::not_found);
  EXPECT_EQ(absent.message, "Cette entrée n'est pas dans les fichiers communs du Profil.");

  // A service with a store but no common files must refuse with a message instead of returning an
  // empty list.
  DependancesDuService sans;
  sans.depot = d.depot;
  AccesEtContexte nu(sans);
  EXPECT_EQ(refus_de([&] { nu.etat_des_fichiers_communs(); }).message, "ce runtime ne garde pas de fichiers communs");
}

TEST_F(ServiceAcces, un_espace_partage_n_accorde_ni_ne_presente_les_fichiers_communs_personnels) {
  const fs::path commun = racine / "commun";
  const fs::path servi = racine / "espace" / "plan.pdf";
  fs::create_directories(commun);
  ecrire_fichier(commun / "a.txt", "a");
  ecrire_fichier(servi, "%PDF");
  communs->entrees_ = {dossier(commun)};
  espaces->espace.kind = "team";
  espaces->espace.id = "e1";
  espaces->servis = {servi.string()};
  d.fichiers_communs = communs;
  d.espaces = espaces;
  // The parent of the stores: `suivre_l_espace` moves the store to the subfolder named after the
  // workspace id, or to "personnel" when no shared workspace is active.
  d.racine_des_conversations = racine / "conversations";
  AccesEtContexte acces(d);

  acces.suivre_l_espace();
  EXPECT_EQ(d.depot->racine(), racine / "conversations" / "e1");
  auto p = acces.permissions("c1", "");
  EXPECT_TRUE(lisible(*p, servi));
  EXPECT_FALSE(lisible(*p, commun / "a.txt"));
  const auto messages = acces.contexte_de_depart("c1", "", "bonjour");
  // The common files double is plugged in and would always give a message, so a size of 1 proves
  // it was not asked to contribute.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].texte, "documents de l'espace");

  // Back to the personal workspace: the permissions are forgotten and rebuilt.
  espaces->espace = EspaceActif{};
  acces.suivre_l_espace();
  EXPECT_EQ(d.depot->racine(), racine / "conversations" / "personnel");
  // Asking for living permissions does not build them; the call to `permissions` on the next line
  // does.
  EXPECT_FALSE(acces.permissions_vivantes("c1").has_value());
  EXPECT_TRUE(lisible(*acces.permissions("c1", ""), commun / "a.txt"));
}

TEST_F(ServiceAcces, le_contexte_de_depart_suit_l_ordre_et_est_marque_contexte) {
  const fs::path propre = racine / "propre";
  fs::create_directories(propre);
  equipe->pieces = {{"redac", {dossier(propre)}}};
  d.equipe = equipe;
  d.fichiers_communs = communs;
  // Gives two messages, so the expected six are: profile, notebook, working folder, common files,
  // conversation files, documents.
  d.contexte_du_membre = [](const std::optional<std::string>& membre, const std::string& demande) {
    return std::vector<kernel::Message>{{kernel::Role::UTILISATEUR, "profil"},
                                        {kernel::Role::UTILISATEUR, "carnet de " + membre.value_or("?") + " pour " + demande}};
  };
  d.contexte_du_dossier = [](const std::string& dossier_) {
    return std::vector<kernel::Message>{{kernel::Role::UTILISATEUR, "dossier " + dossier_}};
  };
  const std::string i1 = png_de(4, 3, racine / "i1.png");
  // The upper-case extension checks that images are recognised whatever the case.
  const std::string i2 = png_de(4, 3, racine / "i2.PNG");
  const std::string i3 = png_de(5, 2, racine / "i3.jpg.png");
  ecrire_fichier(racine / "vieux.txt", "v");
  ecrire_fichier(racine / "devis.pdf", "%PDF");
  // `annonce` says whether an earlier run has already presented the file; a missing source is
  // stored as null.
  auto fichier = [](const std::string& p, bool annonce, std::optional<std::string> source = {}) {
    JsonOrdonne f{{"path", p}, {"name", fs::path(p).filename().string()}, {"kind", "file"}, {"size", 1},
                  {"source", source ? JsonOrdonne(*source) : JsonOrdonne(nullptr)}, {"added_at", "2026-03-05T10:00:00.000+00:00"},
                  {"announced", annonce}};
    return f;
  };
  // One file already announced, three new images. Of the two documents, `parti.pdf` is never
  // created and must drop out of the context.
  creer("c1", JsonOrdonne{{"files", JsonOrdonne::array({fichier((racine / "vieux.txt").string(), true, "archive.zip"),
                                                        fichier(i1, false), fichier(i2, false), fichier(i3, false)})},
                          {"documents", JsonOrdonne::array({(racine / "devis.pdf").string(), (racine / "parti.pdf").string()})}});
  AccesEtContexte acces(d);

  // Asked before the context is built, as the order here shows: the images must still be marked
  // "(nouveau)" afterwards. The "announced" flag is internal and is not in the returned entries.
  const auto a_annoncer = acces.fichiers_a_annoncer("c1", "redac");
  ASSERT_TRUE(a_annoncer.has_value());
  EXPECT_EQ(a_annoncer->size(), 3u);
  EXPECT_FALSE((*a_annoncer)[0].contains("announced"));

  const auto messages = acces.contexte_de_depart("c1", "redac", "un devis");
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].texte, "profil");
  EXPECT_EQ(messages[1].texte, "carnet de redac pour un devis");
  EXPECT_EQ(messages[2].texte, "dossier " + propre.string());
  EXPECT_EQ(messages[3].texte, "communs 0+1");
  for (const auto& m : messages) EXPECT_TRUE(m.contexte) << m.texte;

  const std::string& fichiers = messages[4].texte;
  EXPECT_EQ(fichiers.rfind("Fichiers déposés dans cette conversation par l'utilisateur (accordés en lecture) :\n", 0), 0u);
  EXPECT_NE(fichiers.find("- " + (racine / "vieux.txt").string() + " — fichier, extrait de « vieux.txt »\n"),
            std::string::npos);
  EXPECT_NE(fichiers.find("- " + i1 + " — fichier (nouveau)"), std::string::npos) << "la liste garde les trois images";
  EXPECT_NE(fichiers.find("fichiers de la conversation"), std::string::npos);
  // Three images are new but two are joined, the last in list order: `i1` stays in the text alone.
  ASSERT_EQ(messages[4].images.size(), 2u) << "seules les deux dernières images sont jointes";
  EXPECT_EQ(messages[4].images[0].source, i2);
  EXPECT_EQ(messages[4].images[1].source, i3);
  EXPECT_TRUE(fichiers.ends_with("\nLes images nouvelles sont jointes ci-dessous ; zoome avec view_image pour un détail."));

  // Compares everything after the heading, so a line for the missing document would make this
  // fail.
  EXPECT_EQ(messages[5].texte.substr(messages[5].texte.find(":\n") + 2),
            "- " + (racine / "devis.pdf").string() + " (le plus récent)");

  // The next run: nothing new any more.
  EXPECT_FALSE(acces.fichiers_a_annoncer("c1", "redac").has_value());
  // The files keep their place in the context at index 4; what disappears is the mark and the
  // joined images.
  const auto ensuite = acces.contexte_de_depart("c1", "redac", "encore");
  EXPECT_EQ(ensuite[4].texte.find("(nouveau)"), std::string::npos);
  EXPECT_TRUE(ensuite[4].images.empty());
  EXPECT_EQ(acces.fichiers_de("c1").size(), 4u);
}

TEST_F(ServiceAcces, sans_contexte_du_membre_le_depart_vient_de_la_demande) {
  d.contexte_de_depart = [](const std::string& demande) {
    return std::vector<kernel::Message>{{kernel::Role::UTILISATEUR, "départ : " + demande}};
  };
  AccesEtContexte acces(d);
  const auto messages = acces.contexte_de_depart("inexistante", "", "bonjour");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].texte, "départ : bonjour");
  EXPECT_TRUE(messages[0].contexte);
  EXPECT_FALSE(d.depot->existe("inexistante")) << "construire le contexte ne crée pas la conversation";
}

TEST_F(ServiceAcces, le_choix_de_la_conversation_l_emporte_sur_celui_du_membre) {
  auto compte = std::make_shared<soutien::CompteFactice>(journal);
  d.compte = compte;
  d.equipe = equipe;
  // Model, then effort. The conversation below sets a model alone, so the result mixes both
  // sources: its own model with the member's effort "high".
  equipe->choix["redac"] = api::ChoixDeModele{"mistral-large", "high"};
  AccesEtContexte acces(d);
  EXPECT_EQ(acces.choix_de_la_run("neuve", "redac")->modele, "mistral-large");
  creer("c1", JsonOrdonne{{"model", "gpt-5-mini"}});
  const auto choix = acces.choix_de_la_run("c1", "redac");
  EXPECT_EQ(choix->modele, "gpt-5-mini");
  EXPECT_EQ(choix->effort, "high");

  // `acces` sees this change because it works on `d` itself, not on a copy. Without an account
  // there is no choice to give, even though the conversation names a model.
  d.compte.reset();
  EXPECT_FALSE(acces.choix_de_la_run("c1", "redac").has_value());
}

TEST_F(ServiceAcces, un_depot_garde_au_plus_deux_cents_fichiers_sans_doublon) {
  // The check's stand-in: an .exe is refused, an archive is kept as the folder
  // it was unpacked into, with its source, and earns a warning.
  const fs::path depliee = racine / "extraits" / "plans-0123456789ab";
  fs::create_directories(depliee);
  // Captures `depliee` by reference, so that variable must live as long as the callback is used.
  d.controle_de_depot = [&](const std::vector<std::string>& chemins) {
    ControleDeChemins c;
    for (const auto& chemin : chemins) {
      if (chemin.ends_with(".exe")) {
        c.refus.push_back(Refus{fs::path(chemin).filename().string(), "fichier refusé"});
      } else if (chemin.ends_with(".zip")) {
        c.entrees.push_back(EntreeDeFichier{.path = depliee.string(), .name = "plans", .kind = "folder", .size = 7,
                                            .source = chemin, .added_at = "x"});
        c.avertissements.push_back("plans.zip : 3 fichiers ignorés");
      } else {
        c.entrees.push_back(EntreeDeFichier{.path = chemin, .name = fs::path(chemin).filename().string(),
                                            .kind = "file", .size = 1, .source = std::nullopt, .added_at = "x"});
      }
    }
    return c;
  };
  JsonOrdonne gardes = JsonOrdonne::array();
  // 198 kept files leave exactly two places under the limit of 200.
  for (int i = 0; i < 198; ++i) gardes.push_back(JsonOrdonne{{"path", "/gardes/" + std::to_string(i)}, {"kind", "file"}});
  creer("c1", JsonOrdonne{{"files", gardes}});
  AccesEtContexte acces(d);
  // Taken before the deposit, so the checks on `p` below show grants and removals reaching an
  // object already handed out.
  auto p = acces.permissions("c1", "");
  const std::string archive = (racine / "plans.zip").string();
  std::vector<std::string> chemins;
  for (int i = 0; i < 5; ++i) {
    chemins.push_back((racine / ("n" + std::to_string(i) + ".txt")).string());
    ecrire_fichier(chemins.back(), "n");
  }
  std::vector<std::string> deposes = chemins;
  // The order decides who gets the last places. "/gardes/3" is already kept and uses none, the
  // archive's folder is the 199th, `n0.txt` the 200th, and `n1.txt` to `n4.txt` find no room.
  deposes.insert(deposes.begin(), {"/gardes/3", archive});
  deposes.push_back((racine / "outil.exe").string());

  const Champs r = acces.deposer("c1", deposes);
  EXPECT_EQ(r["files"].size(), 200u);
  EXPECT_EQ(r["files"][198], (Champs{{"path", depliee.string()}, {"name", "plans"}, {"kind", "folder"}, {"size", 7},
                                     {"source", archive}, {"added_at", r["files"][198]["added_at"]}}));
  EXPECT_NE(r["files"][198]["added_at"], "x") << "gardé maintenant, pas à l'heure du contrôle";
  EXPECT_EQ(r["warnings"], Champs::array({"plans.zip : 3 fichiers ignorés"}));
  // One refusal from the check plus four from the limit. The check's come first, although the .exe
  // was last in the request.
  ASSERT_EQ(r["refused"].size(), 5u) << r.dump();
  EXPECT_EQ(r["refused"][0], (Champs{{"name", "outil.exe"}, {"reason", "fichier refusé"}}));
  EXPECT_EQ(r["refused"][1], (Champs{{"name", "n1.txt"}, {"reason", "la conversation garde déjà 200 fichiers"}}));
  EXPECT_TRUE(lisible(*p, chemins[0])) << "un fichier déposé est accordé à chaud";
  EXPECT_TRUE(lisible(*p, (depliee / "a.pdf").string())) << "le dossier déplié aussi";
  // The right goes to the unpacked folder, not to the archive it came from.
  EXPECT_FALSE(lisible(*p, archive));
  EXPECT_FALSE(lisible(*p, chemins[2]));

  // Removal takes back the conversation's entry and its grant; the file on disk stays.
  acces.retirer_fichier("c1", chemins[0]);
  EXPECT_FALSE(lisible(*p, chemins[0]));
  EXPECT_TRUE(fs::exists(chemins[0])) << "le fichier de l'utilisateur n'est jamais touché";
  EXPECT_EQ(refus_de([&] { acces.retirer_fichier("c1", chemins[0]); }).message, "Ce fichier n'est pas dans la conversation.");
}

TEST_F(ServiceAcces, renvoyer_un_membre_referme_ses_fichiers_partout) {
  const fs::path commun = racine / "commun";
  const fs::path d_jur = commun / "jur";
  fs::create_directories(d_jur);
  ecrire_fichier(d_jur / "note.txt", "n");
  communs->entrees_ = {dossier(commun)};
  equipe->pieces = {{"redac", {}}, {"jur", {dossier(d_jur)}}};
  d.equipe = equipe;
  d.fichiers_communs = communs;
  AccesEtContexte acces(d);
  auto p = acces.permissions("c1", "redac");
  ASSERT_FALSE(lisible(*p, d_jur / "note.txt"));
  // Once the lawyer leaves, its folder is an ordinary part of the common folder.
  acces.renvoyer("jur");
  // `p` is the object obtained before the dismissal. The refusal on the lawyer's folder rested on
  // its being that member's, so the common folder's grant now applies.
  EXPECT_TRUE(lisible(*p, d_jur / "note.txt"));
  // The double's list is fixed, so this checks that the state can still be read, not that a member
  // left.
  EXPECT_EQ(acces.etat_equipe()["members"].size(), 2u);
}

TEST_F(ServiceAcces, un_membre_recoit_les_consignes_de_son_dossier_de_travail) {
  const fs::path propre = racine / "propre";
  // The `@regles.md` line is an inclusion: the text expected below has that file's content in its
  // place.
  ecrire_fichier(propre / "AGENTS.md", "# Chantier Martin\n@regles.md");
  ecrire_fichier(propre / "regles.md", "Les devis se font en TTC.");
  equipe->pieces = {{"redac", {dossier(propre)}}, {"jur", {}}};
  d.equipe = equipe;
  // Returns nothing, so the working folder's message is the first one.
  d.contexte_du_membre = [](const std::optional<std::string>&, const std::string&) {
    return std::vector<kernel::Message>{};
  };
  // Uses the real reader from `spaces` instead of a made-up text, so the test covers the whole
  // path from the files to the message.
  d.contexte_du_dossier = [](const std::string& dossier_) { return spaces::contexte_du_dossier_de_travail(dossier_); };
  creer("c1", JsonOrdonne::object());
  AccesEtContexte acces(d);
  const auto messages = acces.contexte_de_depart("c1", "redac", "un devis");
  ASSERT_FALSE(messages.empty());
  const std::string& texte = messages[0].texte;
  EXPECT_TRUE(texte.starts_with("Ton dossier de travail est " + propre.string() + " : ")) << texte;
  EXPECT_NE(texte.find("Consignes du dossier (AGENTS.md, à sa racine)"), std::string::npos) << texte;
  EXPECT_NE(texte.find("# Chantier Martin\nLes devis se font en TTC."), std::string::npos) << texte;
  EXPECT_TRUE(messages[0].contexte);
  // A member without a working folder gets no such message.
  for (const auto& m : acces.contexte_de_depart("c1", "jur", "un avis"))
    EXPECT_EQ(m.texte.find("Ton dossier de travail"), std::string::npos);
}

TEST(ServiceAccesEnvironnement, le_bloc_d_environnement_porte_la_date_et_les_dossiers_usuels) {
  // The environment is passed in, so the expected folders derive from this `HOME` and not from the
  // machine running the test.
  const platform::Environnement env{{"HOME", "/home/marie"}};
  const std::string bloc = environnement_du_poste("2026-03-05", fs::path("/home/marie/Documents/Orvalin"), env);
  EXPECT_EQ(bloc.rfind("Environnement :\n- Système : ", 0), 0u);
  // The search starts after the system's name, which varies from one machine to another.
  EXPECT_NE(bloc.find(" (séparateur '/')\n- Date : 2026-03-05\n- Dossier personnel : /home/marie\n"
                      "- Téléchargements : /home/marie/Downloads\n- Bureau : /home/marie/Desktop\n"
                      "- Documents : /home/marie/Documents\n"
                      "- Dossier des documents produits (déjà accordé en écriture) : /home/marie/Documents/Orvalin"),
            std::string::npos)
      << bloc;
  // With no folder for produced documents, its line is left out: the block ends at the usual
  // "Documents" folder, and the method text follows after a blank line.
  const std::string systeme = systeme_du_poste("2026-03-05", std::nullopt, "Méthode.", false, env);
  EXPECT_EQ(systeme.rfind(std::string(kernel::SYSTEME) + "\n\nEnvironnement :", 0), 0u);
  EXPECT_TRUE(systeme.ends_with("/home/marie/Documents\n\nMéthode."));
}

}  // namespace
}  // namespace orvalin::api
