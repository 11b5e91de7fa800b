#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "guided/banc_du_document.hpp"
#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::guided {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using soutien_du_document::BancDesPas;

// The run's create_document as the guided writer sees it: what it was asked,
// and the answers it gives in turn.
class CreationDEssai final : public kernel::Outil {
 public:
  std::vector<Json> appels;
  // One entry per call, at the same index as `appels`.
  std::vector<std::string> sources_vues;
  // The number of first calls that fail; zero lets the first succeed.
  int echecs_avant_succes = 0;
  // When set, `valider` returns it as the reason to refuse the call; empty means accepted.
  std::optional<std::string> refus;

  kernel::SpecOutil spec() const override {
    kernel::SpecOutil s;
    s.nom = "create_document";
    s.effet = kernel::Effet::ECRITURE;
    return s;
  }
  std::optional<std::string> valider(const Json&) const override { return refus; }
  std::vector<kernel::Cible> cibles(const Json&) const override { return {}; }
  std::optional<std::string> raison_d_accord(const Json&, const kernel::ContexteOutil&) const override {
    return std::nullopt;
  }
  kernel::ResultatOutil executer(const Json& arguments, const kernel::ContexteOutil& contexte) override {
    // Recorded before the outcome is chosen, so failed attempts count too.
    appels.push_back(arguments);
    sources_vues.push_back(contexte.sources());
    // The current call is already in `appels`: with a value of 5, calls 1 to 5 fail and the sixth
    // succeeds.
    if (static_cast<int>(appels.size()) <= echecs_avant_succes)
      return kernel::ResultatOutil{.ok = false, .contenu = "create_document : le rendu a échoué"};
    return kernel::ResultatOutil{.ok = true,
                                 .contenu = "Document créé : " + arguments["path"].get<std::string>(),
                                 .mutation = true,
                                 .fichiers_produits = {arguments["path"].get<std::string>()}};
  }
};


// Member order matters: `banc` is declared before `outil`, so it is destroyed after it and the
// model the tool points to outlives the tool.
struct EcritureAuBanc {
  tests::DossierTemporaire dossier;
  BancDesPas banc;
  std::shared_ptr<CreationDEssai> creer = std::make_shared<CreationDEssai>();
  std::shared_ptr<EcrireDocument> outil;

  explicit EcritureAuBanc(std::optional<fs::path> partage = std::nullopt) {
    // An aliasing pointer with an empty owner: it gives the tool the bench's model without owning
    // it, so nothing is deleted twice.
    outil = std::make_shared<EcrireDocument>(std::shared_ptr<kernel::PortLLM>(std::shared_ptr<void>(), &banc.llm),
                                             creer, partage);
    banc.contexte.demande = "Fais-moi une note sur l'avancement du chantier de l'école Jules Ferry.";
  }

  // A report over two files whose sentences the reading keeps, planned in one section.
  void un_rapport(std::string titre = "Avancement du chantier Jules Ferry") {
    // Three sentences, which the plan below refers to as notes 1 to 3.
    tests::ecrire_fichier(dossier / "compte-rendu.txt",
           "Le gros œuvre de l'école Jules Ferry est terminé depuis la semaine dernière. La charpente sera posée par "
           "l'entreprise Martin avant la fin du mois. Les menuiseries extérieures sont commandées chez le fournisseur "
           "habituel de la mairie.\n");
    tests::ecrire_fichier(dossier / "courriel.eml",
           "De : Mairie de Lyon\nÀ : Conducteur de travaux\nObjet : Réunion de chantier\n\nLa prochaine réunion de "
           "chantier se tiendra sur place avec le maître d'ouvrage et l'architecte de l'opération.\n");
    // Each answer is tied to the instruction that asks for it. The plan has two sections, and the
    // single section answer serves both, hence the "section ×2" seen in the result.
    banc.selon(consigne_decision(), R"({"document": true, "genre": "report"})")
        .selon(CONSIGNE_PLAN, Json{{"title", titre}, {"sections", {{{"title", "Où en est le chantier"}, {"notes", {1, 2, 3}}},
                                                                   {{"title", "La suite"}, {"notes", {4, 5}}}}}}
                                  .dump())
        .selon(CONSIGNE_SECTION, R"({"paragraphs": ["Le gros œuvre est achevé et la charpente suit."]})");
  }

  kernel::ResultatOutil executer() {
    // The path names "document.pdf"; a title from the plan replaces that name but keeps the folder
    // and the extension.
    return outil->executer({{"path", (dossier / "document.pdf").string()}, {"folder", dossier.chemin().string()}},
                           banc.contexte);
  }
};

// When the model decides that no document is wanted, the call succeeds, changes nothing and gives
// the turn back through `libere`.
TEST(EcrireDocument, UneDemandeSansDocumentRendLaMainApresLaSeuleDecision) {
  EcritureAuBanc e;
  e.banc.selon(consigne_decision(), R"({"document": false, "genre": "note"})");
  const auto r = e.executer();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.libere);
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.contenu, "No document asked: answer the user directly, with your tools if needed.");
  const auto requetes = e.banc.llm.requetes();
  // A single request proves that neither a plan nor a section was asked for after the decision.
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].systeme.rfind(consigne_decision(), 0), 0u);
  EXPECT_TRUE(e.creer->appels.empty());
}

TEST(EcrireDocument, UnRapportSuitSesPasEtAppelleCreateDocumentUneFois) {
  EcritureAuBanc e;
  e.un_rapport("Étude 2026 : coûts");
  const auto r = e.executer();
  ASSERT_TRUE(r.ok) << r.contenu;
  ASSERT_EQ(e.creer->appels.size(), 1u);
  const Json& appel = e.creer->appels[0];
  // The file name comes from the title: accents go, capitals become small, and " : " shrinks to
  // one hyphen.
  EXPECT_EQ(appel["path"], (e.dossier / "etude-2026-couts.pdf").string());
  EXPECT_EQ(appel["title"], "Étude 2026 : coûts");
  EXPECT_EQ(appel["genre"], "report");
  EXPECT_FALSE(appel.contains("style"));
  ASSERT_TRUE(appel["blocks"].is_array());
  // The headings' note numbers never reach the document.
  for (const auto& b : appel["blocks"]) EXPECT_FALSE(b.contains("_notes")) << b.dump();
  // The document's checks see every note as a source.
  EXPECT_NE(e.creer->sources_vues[0].find("La charpente sera posée par l'entreprise Martin"), std::string::npos);
  // The result opens with the writer's own account and ends with the text create_document
  // returned, so the caller sees both.
  EXPECT_EQ(r.contenu.rfind("Document écrit en passes guidées (report) : ", 0), 0u) << r.contenu;
  EXPECT_NE(r.contenu.find("tirées de 2 fichier(s) (compte-rendu.txt, courriel.eml)"), std::string::npos)
      << r.contenu;
  EXPECT_NE(r.contenu.find("\nPasses guidées — décision ×1 : "), std::string::npos) << r.contenu;
  EXPECT_TRUE(r.contenu.ends_with("Document créé : " + (e.dossier / "etude-2026-couts.pdf").string())) << r.contenu;
  for (const std::string pas : {"plan ×1 : ", "section ×2 : "})
    EXPECT_NE(r.contenu.find(pas), std::string::npos) << pas << " absent de : " << r.contenu;
}

TEST(EcrireDocument, UnTitreLongEstCoupeAuxBornesDuTitreEtDuNom) {
  EcritureAuBanc e;
  // 8 + 142 = 150 characters, over both limits: the title is cut to 120 and the file's stem to 60.
  const std::string long_titre = "Rapport " + std::string(142, 'x');
  e.un_rapport(long_titre);
  tests::ecrire_fichier(e.dossier / "document.pdf", "%PDF");
  const auto r = e.executer();
  ASSERT_EQ(e.creer->appels.size(), 1u);
  EXPECT_EQ(commun::longueur_utf8(e.creer->appels[0]["title"].get<std::string>()), 120u);
  EXPECT_EQ(fs::path(e.creer->appels[0]["path"].get<std::string>()).filename().string().size(), 64u);  // 60 + ".pdf"
}

TEST(EcrireDocument, CreateDocumentEstEssayeTroisFoisPuisLEchecEstRenduAvecLEnTete) {
  EcritureAuBanc e;
  e.un_rapport();
  // More failures than the writer has tries: the count of 3 is then its own limit and not a
  // success met on the way.
  e.creer->echecs_avant_succes = 5;
  const auto r = e.executer();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(e.creer->appels.size(), 3u);
  EXPECT_EQ(r.contenu.rfind("Document écrit en passes guidées (report)", 0), 0u) << r.contenu;
  EXPECT_TRUE(r.contenu.ends_with("create_document : le rendu a échoué")) << r.contenu;
}

TEST(EcrireDocument, UnRefusDeCreateDocumentTermineLAppelSansNouvelEssai) {
  EcritureAuBanc e;
  e.un_rapport();
  // The refusal comes from `valider`, before anything runs. Trying the same arguments again could
  // not help, so the call ends with an exception and `appels` stays empty.
  e.creer->refus = "blocks : un bloc est invalide";
  EXPECT_THROW(e.executer(), std::runtime_error);
  EXPECT_TRUE(e.creer->appels.empty());
}

TEST(EcrireDocument, LeDossierDesDocumentsNeDonneQueLesPiecesJointes) {
  tests::DossierTemporaire joints;
  EcritureAuBanc e(std::nullopt);
  // Built again here because the shared folder's path is known only once `e` exists. That folder
  // is also the one being written to, and the two files of `un_rapport` lie in it.
  e.outil = std::make_shared<EcrireDocument>(std::shared_ptr<kernel::PortLLM>(std::shared_ptr<void>(), &e.banc.llm),
                                             e.creer, e.dossier.chemin());
  e.un_rapport();
  tests::ecrire_fichier(joints / "devis.txt", "Le devis de la charpente a été signé par la mairie au début du mois dernier.\n");
  const auto r = e.outil->executer({{"path", (e.dossier / "document.pdf").string()},
                                    {"folder", e.dossier.chemin().string()},
                                    {"files", {(joints / "devis.txt").string()}}},
                                   e.banc.contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  // One file, the attached one: the report and the mail in the shared folder were not read.
  EXPECT_NE(r.contenu.find("tirées de 1 fichier(s) (devis.txt)"), std::string::npos) << r.contenu;
}

// The folder is empty and only the decision is scripted, yet the blocks must not be empty.
TEST(EcrireDocument, SansRienALireLeDocumentReprendLaDemande) {
  EcritureAuBanc e;
  e.banc.selon(consigne_decision(), R"({"document": true, "genre": "note"})");
  const auto r = e.executer();
  ASSERT_TRUE(r.ok) << r.contenu;
  ASSERT_EQ(e.creer->appels.size(), 1u);
  const Json& blocs = e.creer->appels[0]["blocks"];
  ASSERT_FALSE(blocs.empty());
  // With no title from a plan, the requested file name is kept.
  EXPECT_EQ(e.creer->appels[0]["path"], (e.dossier / "document.pdf").string());
  EXPECT_NE(r.contenu.find("0 fichier(s) (aucun)"), std::string::npos) << r.contenu;
}

}  // namespace
}  // namespace orvalin::guided
