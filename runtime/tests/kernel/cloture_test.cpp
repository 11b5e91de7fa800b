// Closing a run: the relaunches of a final answer, the closing controls, and
// the sources and thread a tool reads.

#include <gtest/gtest.h>

#include "kernel/domain/cloture.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;
using Liste = std::vector<std::string>;

TEST(FichiersCitesSansTrace, noms_et_chemins_selon_le_dialecte) {
  // Each row gives an answer's text and what the run has already seen, then the cited files that
  // must be reported as unaccounted for. In the second row "%20" separates words like a space, so
  // the name kept is "Devis.PDF".
  const struct {
    std::string texte;
    // A cited name found here is not reported. The extension may differ: in the first row
    // Rapport.docx covers rapport.pdf, and annexe.pdf alone is left.
    std::string matiere;
    // Full paths are reported when they lie under this folder, so D:\Autre\vue.png and /tmp/x.png
    // give nothing. It may be written with or without a trailing separator.
    std::string dossier;
    // Decides whether case matters: rapport.pdf covers Rapport.pdf under WINDOWS but not under
    // POSIX.
    Dialecte dialecte;
    // Names come in order of appearance, once each even when cited twice, and a folder loses its
    // trailing separator.
    Liste attendu;
  } cas[] = {
      {"Voici rapport.pdf et annexe.pdf.", "C:/Docs/Rapport.docx écrit", "", Dialecte::WINDOWS, {"annexe.pdf"}},
      {"Voir Mon%20Devis.PDF", "", "", Dialecte::WINDOWS, {"Devis.PDF"}},
      {"Voir C:\\Users\\a\\Documents\\plans\\ et C:\\Users\\a\\Documents\\vue.png.", "", "C:\\Users\\a\\Documents\\",
       Dialecte::WINDOWS, {"C:\\Users\\a\\Documents\\plans", "C:\\Users\\a\\Documents\\vue.png"}},
      {"Voir D:\\Autre\\vue.png", "", "C:\\Users\\a\\Documents", Dialecte::WINDOWS, {}},
      {"Voir /home/a/Documents/plans/ et /home/a/Documents/vue.png, puis /tmp/x.png", "", "/home/a/Documents",
       Dialecte::POSIX, {"/home/a/Documents/plans", "/home/a/Documents/vue.png"}},
      {"Voir /home/a/Documents/vue.png", "lu /home/a/Documents/vue.png", "/home/a/Documents", Dialecte::POSIX, {}},
      {"Voir Rapport.pdf", "rapport.pdf", "", Dialecte::POSIX, {"Rapport.pdf"}},
      {"Voir Rapport.pdf", "rapport.pdf", "", Dialecte::WINDOWS, {}},
      {"Voir a.pdf, a.pdf et b.docx", "", "", Dialecte::POSIX, {"a.pdf", "b.docx"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(fichiers_cites_sans_trace(c.texte, c.matiere, c.dossier, c.dialecte), c.attendu) << c.texte;
}

class Cloture : public ::testing::Test {
 protected:
  // Write access is granted up front so that writes run without a pause. A fatal failure here
  // keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE)); }

  // Collects, in trace order, why each answer was withdrawn; the list is empty when the first
  // answer stood.
  static std::vector<std::string> raisons(const kernel::Run& run) {
    std::vector<std::string> sortie;
    for (const auto& d : BancDuNoyau::donnees(run, "text_replaced")) sortie.push_back(d["reason"]);
    return sortie;
  }

  BancDuNoyau banc;
  std::shared_ptr<soutien::EcrireFichierEssai> ecrire = std::make_shared<soutien::EcrireFichierEssai>();
};

TEST_F(Cloture, un_fichier_cite_jamais_vu_relance_une_fois) {
  // The tool writes rapport.docx, which also covers rapport.pdf, so annexe.pdf is the one name to
  // explain. The last reply still cites it but is accepted, since this check relaunches once.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", banc.chemin("rapport.docx")}, {"content", "x"}})}))
      .repondre("J'ai écrit rapport.pdf et annexe.pdf.")
      .repondre("J'ai écrit rapport.pdf ; annexe.pdf reste à faire.");
  Noyau noyau(banc.llm, {ecrire});
  auto run = banc.nouvelle_run(noyau, "Écris le rapport");
  int effacements = 0;
  run->sur_effacement = [&] { ++effacements; };
  const Fin fin = noyau.executer(*run, banc.arret);
  EXPECT_EQ(fin.texte, "J'ai écrit rapport.pdf ; annexe.pdf reste à faire.");
  EXPECT_EQ(raisons(*run), Liste{"file_cited"});
  EXPECT_EQ(effacements, 1);
  // Request 0 led to the write and request 1 to the first answer; request 2 is the one that
  // carries the relaunch.
  EXPECT_EQ(banc.llm->requetes().at(2).messages.back().texte,
            "[Noyau] Ta réponse cite « annexe.pdf », qu'aucun outil n'a produit ni lu pendant ce travail. Si tu "
            "annonces un document ou un fichier, crée-le d'abord avec l'outil ; s'il n'a pas été créé, dis-le "
            "clairement. Puis redonne ta réponse entière : elle remplace la précédente, que l'utilisateur ne voit "
            "plus.");
  // The withdrawn answer must not stay on the run once a new one has replaced it.
  EXPECT_TRUE(run->reponse_ecartee.empty());
}

TEST_F(Cloture, une_action_sans_effet_relance_une_fois) {
  // The tool bears the name and effect of a write but fails every time, so the run has tried to
  // act and changed nothing.
  auto echoue = std::make_shared<soutien::OutilLibre>("write_file", Effet::ECRITURE, [](const auto&, const auto&) {
    return ResultatOutil{.ok = false, .contenu = "disque plein"};
  });
  // The same answer comes twice: the first is withdrawn, the second is kept because this relaunch
  // is not repeated.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"x", "a"}})}))
      .repondre("Le fichier est prêt.")
      .repondre("Le fichier est prêt.");
  Noyau noyau(banc.llm, {echoue});
  auto run = banc.nouvelle_run(noyau, "Écris");
  EXPECT_EQ(noyau.executer(*run, banc.arret).texte, "Le fichier est prêt.");
  EXPECT_EQ(raisons(*run), Liste{"no_effect"});
  EXPECT_EQ(banc.llm->requetes().at(2).messages.back().texte, domain::RELANCE_SANS_EFFET);
}

TEST_F(Cloture, le_fichier_inacheve_passe_avant_les_nombres_qui_ne_jouent_qu_avec_leur_option) {
  for (const bool nombres : {true, false}) {
    BancDuNoyau b;
    ASSERT_TRUE(b.permissions->autoriser(b.chemin(), Niveau::ECRITURE));
    const std::string cible = b.chemin("devis.md");
    // The reply is cut inside the tool call: the arguments are JSON text that stops in the middle
    // of "content", with no closing quote or brace. The path can still be read from it, and the
    // relaunch names it.
    b.llm->repondre(ReponseLLM{.texte = {},
                               .appels = {appel("w", "write_file",
                                                {{"_arguments_illisibles",
                                                  R"({"path": ")" + cible + R"(", "content": "ligne\nsui)"}})},
                               .coupee = true})
        .repondre("Total : 12 480 €.")
        .repondre("Total : 12 480 €.")
        .repondre("Total à calculer.");
    // The tool that appends must be offered as well, since the relaunch tells the model to finish
    // the file with it.
    Noyau noyau(b.llm, {std::make_shared<soutien::EcrireFichierEssai>(), std::make_shared<soutien::AjouterFichierEssai>()},
                {.nombres_sources = nombres});
    auto run = b.nouvelle_run(noyau, "Fais le devis");
    const Fin fin = noyau.executer(*run, b.arret);
    // The unfinished file takes the first relaunch. With the option on, the repeated total takes a
    // second one; with it off, that repeated total is the final answer and the last scripted reply
    // goes unused.
    EXPECT_EQ(raisons(*run), nombres ? Liste({"check", "numbers"}) : Liste({"check"}));
    // rfind with position 0 looks only at the start of the text, so this is a prefix test and the
    // answer may go on after it.
    EXPECT_EQ(fin.texte.rfind(nombres ? "Total à calculer." : "Total : 12 480 €.", 0), 0u) << fin.texte;
    EXPECT_EQ(b.llm->requetes().at(2).messages.back().texte,
              "[Noyau] " + cible +
                  " est inachevé : son écriture a été coupée et sa suite n'a pas été écrite. Termine-le avec "
                  "append_file, ou dis clairement ce qui manque. Puis redonne ta réponse entière : elle remplace la "
                  "précédente, que l'utilisateur ne voit plus.");
    if (nombres) {
      EXPECT_EQ(b.llm->requetes().at(3).messages.back().texte.rfind("[Noyau] Ta réponse donne « 12 480 », ", 0), 0u);
    }
  }
}

TEST_F(Cloture, l_autopilote_relance_une_reponse_sans_livrable_sauf_pour_une_simple_question) {
  for (const bool question : {false, true}) {
    BancDuNoyau b;
    tests::ecrire_fichier(b.dossier / "a.txt", "contenu");
    ASSERT_TRUE(b.permissions->autoriser(b.chemin(), Niveau::ECRITURE));
    // The run reads a file but writes none, so its first answer comes without a deliverable.
    b.llm->repondre(avec_appels({appel("r", "read_file", {{"path", b.chemin("a.txt")}})}))
        .repondre("Quel format voulez-vous ?")
        .repondre("Voici le document.");
    Noyau noyau(b.llm, {std::make_shared<soutien::LireFichierEssai>(), std::make_shared<soutien::EcrireFichierEssai>()},
                {.autopilote = [] { return true; },
                 .demande_sans_livrable = [question](const std::string&) { return question; }});
    auto run = b.nouvelle_run(noyau, "Prépare la note");
    const Fin fin = noyau.executer(*run, b.arret);
    // When the callback says that the request calls for no deliverable, the question stands as the
    // answer and the third reply goes unused.
    EXPECT_EQ(raisons(*run), question ? Liste{} : Liste{"autopilot"});
    EXPECT_EQ(fin.texte, question ? "Quel format voulez-vous ?" : "Voici le document.");
  }
}

// A control whose verdict comes from a function set by the test. That function must be set before
// the run, because calling an empty std::function throws.
class ControleEssai : public ControleDeCloture {
 public:
  std::function<Examen(const std::string&)> corps;
  Examen examiner(const std::string&, const std::string&, const std::string& texte) override { return corps(texte); }
};

TEST_F(Cloture, les_controles_corrigent_a_l_ecran_et_demandent_une_seule_reparation) {
  auto retire = std::make_shared<ControleEssai>();
  retire->corps = [](const std::string& t) {
    std::string corrige = t;
    // The text to remove is 11 characters long with its leading space, so no double space is left
    // behind.
    if (const auto i = corrige.find(" [source ?]"); i != std::string::npos) corrige.erase(i, 11);
    return Examen{.texte = corrige, .reparation = std::nullopt};
  };
  auto repare = std::make_shared<ControleEssai>();
  // This control asks for a repair at each pass, even after the model has answered again; the
  // engine must grant it once.
  repare->corps = [](const std::string& t) { return Examen{.texte = t, .reparation = "Ajoute la date."}; };
  banc.llm->repondre("Le devis [source ?] est prêt.").repondre("Le devis [source ?] est prêt, daté.");
  Noyau noyau(banc.llm, {}, {.controles = {retire, repare}});
  auto run = banc.nouvelle_run(noyau, "Résume");
  // Pieces are added to the last string and each erasure opens a new one, so the last string is
  // what the user sees at the end.
  std::vector<std::string> ecran{""};
  run->sur_morceau = [&](const std::string& m) { ecran.back() += m; };
  run->sur_effacement = [&] { ecran.emplace_back(); };

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.texte, "Le devis est prêt, daté.");
  // The model streamed the text with its marker, so the corrected version must have replaced it on
  // screen as well as in the result.
  EXPECT_EQ(ecran.back(), "Le devis est prêt, daté.");
  // The repair is traced as a replaced text; the on-screen correction adds no entry of its own.
  EXPECT_EQ(raisons(*run), Liste{"check"});
  EXPECT_EQ(banc.llm->requetes().at(1).messages.back().texte, "[Noyau] Ajoute la date.");
  EXPECT_EQ(run->reparations, 1);
}

TEST_F(Cloture, un_controle_qui_echoue_finit_la_run_en_erreur) {
  auto casse = std::make_shared<ControleEssai>();
  // The return type must be spelled out: a body that just throws would be deduced as void and
  // would not fit the function's type.
  casse->corps = [](const std::string&) -> Examen { throw std::runtime_error("grille illisible"); };
  banc.llm->repondre("Fini.");
  Noyau noyau(banc.llm, {}, {.controles = {casse}});
  auto run = banc.nouvelle_run(noyau, "Résume");
  const Fin fin = noyau.executer(*run, banc.arret);
  EXPECT_EQ(fin.raison, RaisonDeFin::ERREUR);
  // The exception's own text becomes the error of the run, in place of the answer the model gave.
  EXPECT_EQ(fin.erreur, "grille illisible");
}

TEST_F(Cloture, un_outil_lit_les_sources_et_le_fil_du_moment_sans_les_relectures) {
  std::string sources;
  Fil fil;
  // The tool copies what it sees into locals of the test, because sources and thread are those of
  // the moment it runs.
  auto voir = std::make_shared<soutien::OutilLibre>("voir", Effet::LECTURE, [&](const auto&, const ContexteOutil& c) {
    sources = c.sources();
    fil = c.fil();
    return ResultatOutil{.ok = true, .contenu = "vu"};
  });
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  const std::string cible = banc.chemin("note.md");
  // The run writes a file, reads it back, then looks at its sources. The order matters: the read
  // must come before the look for its absence to prove anything.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", cible}, {"content", "brouillon 4 250 €"}})}, "J'écris."))
      .repondre(avec_appels({appel("r", "read_file", {{"path", cible}})}))
      .repondre(avec_appels({appel("v", "voir")}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {ecrire, lire, voir});
  auto run = banc.nouvelle_run(noyau, "Note du lot 3");
  noyau.executer(*run, banc.arret);

  // The sources hold the request and the fact that the file was written, but not the text read
  // back: an amount the run wrote itself must not become a source for that amount.
  EXPECT_EQ(sources, "Note du lot 3\nécrit : " + cible);
  ASSERT_GE(fil.size(), 3u);
  EXPECT_EQ(fil[0], (std::pair<bool, std::string>{false, "Note du lot 3"}));
  // The flag is false for the user's message and true for the assistant's. The assistant's entry
  // joins its text with the values passed to the tool, the content before the path.
  EXPECT_EQ(fil[1], (std::pair<bool, std::string>{true, "J'écris.\nbrouillon 4 250 €\n" + cible}));
}

}  // namespace
}  // namespace orvalin::kernel
