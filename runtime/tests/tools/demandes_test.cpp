// The classification of a user's request (factual question, question only,
// about the user's files, follow-up and what it leaves unsaid) and the search
// the code imposes before the model's first turn.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus_neuf.hpp"
#include "tools/domain/texte_de_fichier.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using commun::Json;
using langues::Langue;

const std::string BA13 = "Quelle est la classe de réaction au feu du BA13 ?";
const std::string DEVIS = "Rédige un devis pour la pose de plaques BA13 dans le séjour.";

// A question of exactly `n` characters: "Quelle est la norme du mur " x… " ?".
std::string question_de(std::size_t n) {
  const std::string debut = "Quelle est la norme du mur ";
  return debut + std::string(n - debut.size() - 2, 'x') + " ?";
}

TEST(QuestionDeFait, LongueurConsigneSujetEtArticle) {
  const std::vector<std::tuple<std::string, bool>> cas{
      {BA13, true},
      {"Quelle est la classe\n\n de réaction   au feu du BA13 ?", true},  // white space collapsed
      {"What is the fire classification of a 13 mm plasterboard?", true},
      {"Combien coûte une plaque BA13 hydrofuge ?", true},
      {"DTU ?", true},   // five characters
      {"DTU?", false},   // four
      {"  DTU?  \n", false},
      {question_de(300), true},
      {question_de(301), false},
      {"Quelle   est la norme du mur " + std::string(271, 'x') + " ?", true},  // 300 once collapsed
      {DEVIS, false},
      {"Rédige la norme applicable au BA13 ?", false},                  // an instruction
      {"Peux-tu me rédiger les normes du BA13 ?", false},
      {"Quel est le chiffre d'affaires de notre entreprise ?", false},  // about the user's company
      {"What is the turnover of our company?", false},
      {"Que sais-tu faire avec les normes ?", false},  // about the agent
      {"Quelle règle donne l'article 12 du CCTP ?", false},
      {"Quel délai fixe l'article R. 2192-10 du code de la commande publique ?", true},
      {"La norme NF EN 13501-1 pour le BA13.", false},  // not a question
      {"Quelle couleur pour la cuisine ?", false},      // no outside fact
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(question_de_fait(texte), attendu) << texte;
}

TEST(QuestionSansLivrable, SousChaqueLangueLivree) {
  const std::vector<std::tuple<std::string, bool>> cas{
      {BA13, true},
      {"Combien de plaques pour 40 m² ?", true},
      {"Which standard applies to plasterboard?", true},
      {DEVIS, false},
      {"Peux-tu écrire un mémoire technique pour le lot plâtrerie ?", false},
      {"Faut-il préparer un devis séparé pour les faux plafonds ?", false},  // a production verb
      {"Merci.", false},  // no question: in doubt, a deliverable
      // A question under the French patterns, with an English production verb.
      {"Un draft pour lundi ?", false},
      {"Can you write the quote?", false},
      {"Et le rédiger pour demain ?", false},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(question_sans_livrable(texte), attendu) << texte;
}

TEST(QuestionSurSesFichiers, MotsSignificatifsEtNomsDeFichiers) {
  const std::string question = "Que dit le rapport thermique sur le doublage ?";
  const std::vector<std::tuple<std::vector<std::string>, bool>> cas{
      {{"C:\\Users\\Paul\\Chantiers\\Doublage.pdf"}, true},   // Windows path
      {{"/home/paul/chantiers/doublage_lot2.pdf"}, true},      // POSIX path, digits split words
      {{"D:\\Offres/Rapport-Thermique.docx"}, true},           // both separators
      {{"/home/paul/chantiers/plan.pdf", "C:\\devis\\BA13.xlsx"}, false},
      {{"/home/paul/doublage/plan.pdf"}, false},               // a folder's name is no file name
      {std::vector<std::string>{}, false},
  };
  for (const auto& [chemins, attendu] : cas)
    EXPECT_EQ(question_sur_ses_fichiers(question, chemins), attendu) << (chemins.empty() ? "" : chemins[0]);

  // Only the last extension goes; the words are compared flattened.
  EXPECT_TRUE(question_sur_ses_fichiers("Que contient l'archive ?", {"/srv/notes.archive.zip"}));
  EXPECT_FALSE(question_sur_ses_fichiers("Que contient l'archive ?", {"/srv/notes.archive"}));
  EXPECT_TRUE(question_sur_ses_fichiers("Quel DTU pour l'etancheite ?", {"C:\\Étanchéité toiture.pdf"}));
  // Words under five letters, and stop words, name no file.
  EXPECT_FALSE(question_sur_ses_fichiers("Quelle épaisseur pour le mur ?", {"/srv/mur.pdf"}));
  EXPECT_FALSE(question_sur_ses_fichiers("Comment poser le BA13 ?", {"/srv/comment.txt"}));
  EXPECT_TRUE(domain::question_sur_ses_fichiers("Comment poser le BA13 ?", {"/srv/comment.txt"}, {}));
  EXPECT_FALSE(domain::question_sur_ses_fichiers("Comment poser le BA13 ?", {"/srv/comment.txt"}, {"Comment"}));
}

TEST(Relance, SuiteDUneQuestionDeFait) {
  EXPECT_TRUE(relance("Et pour le BA18 ?"));
  EXPECT_TRUE(relance("What about the 18 mm board?"));
  EXPECT_FALSE(relance(BA13));

  const DeFait de_fait = [](const std::string& t) { return question_de_fait(t); };
  const std::vector<std::tuple<std::string, std::string, bool>> cas{
      {"Et pour le BA18 ?", BA13, true},
      {"Et  pour\nle BA18 ?", BA13, true},
      {"Et pour le BA18 ?", "What is the fire class of plasterboard?", true},  // judged in its own language
      {"Et pour le BA18 ?", DEVIS, false},                                     // previous not factual
      {"Et pour le BA18 ?", "", false},                                        // no earlier request
      {"Et pour le BA18 ?", " \n ", false},
      {"Et pour le BA18", BA13, false},                                          // no "?"
      {"Et pour le BA18, peux-tu rédiger le devis ?", BA13, false},              // an instruction
      {"Et pour nos chantiers ?", BA13, false},                                  // about the user
      {"Quelle couleur pour le BA18 ?", BA13, false},                            // no follow-up
  };
  for (const auto& [question, precedente, attendu] : cas)
    EXPECT_EQ(suite_d_une_question_de_fait(question, precedente, de_fait), attendu) << question << " / " << precedente;
  EXPECT_FALSE(suite_d_une_question_de_fait("Et pour le BA18 ?", BA13, DeFait{}));
}

TEST(Referent, SujetOuProduitDeLaQuestionPrecedente) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cas{
      // Another product: the follow-up inherits what was asked.
      {BA13, "Et pour le BA18 ?", "classe réaction feu"},
      {"Quel est le lambda du Placo BA13 ?", "Et le Placo BA18 ?", "lambda"},
      {"What is the thermal conductivity of the DF15 board?", "And for DF13?", "thermal conductivity board"},
      // No product: it inherits the product.
      {"Quelle est la résistance thermique du Placo BA13 ?", "Et son prix ?", "Placo BA13"},
      {"Quelle est la densité de la laine Isover-GR32.", "Et son prix ?", "Isover-GR32"},
      {"Quel est le délai de paiement de la Ville de Lyon ?", "Et pour la Région ?", "Ville Lyon"},
      {"Quel est le prix du Placo BA13 et du Placo Phonique ?", "Et son délai ?", "Placo BA13 Phonique"},
      // Repeats once, at most eight subject words.
      {"Quelle norme fixe la pose, la dépose, la repose, la découpe, le collage, le jointoiement, "
       "le ponçage, la peinture et la pose du BA13 ?",
       "Et pour le BA18 ?", "norme fixe pose dépose repose découpe collage jointoiement"},
      {"", "Et pour le BA18 ?", ""},
  };
  for (const auto& [precedente, question, attendu] : cas)
    EXPECT_EQ(referent(precedente, question), attendu) << precedente << " / " << question;
}

// --- The imposed search ----------------------------------------------------------

const std::regex ID_IMPOSE("impose-(web_search|web_research)-[0-9a-f]{12}");

RechercheImposee sur_le_hub(RechercheImposee::Sensible sensible = {}, RechercheImposee::Fichiers fichiers = {}) {
  return RechercheImposee("web_search", "query", [](const std::string& t) { return question_de_fait(t); },
                          std::move(sensible), std::move(fichiers));
}

RechercheImposee en_local(RechercheImposee::Sensible sensible = {}, RechercheImposee::Fichiers fichiers = {}) {
  return RechercheImposee("web_research", "question", [](const std::string& t) { return question_de_fait(t); },
                          std::move(sensible), std::move(fichiers));
}

TEST(RechercheImposee, UneQuestionDeFaitLanceLaRecherche) {
  auto amorce = sur_le_hub();
  EXPECT_TRUE(amorce.suit_la_conversation());
  const auto appels = amorce.appels("Quelle est la classe de réaction\n au feu du BA13 ?", "conv-1", {});
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_TRUE(std::regex_match(appels[0].id, ID_IMPOSE)) << appels[0].id;
  EXPECT_EQ(appels[0].nom, "web_search");
  EXPECT_EQ(appels[0].arguments, (Json{{"query", BA13}}));
  // Each call its own id.
  EXPECT_NE(amorce.appels(BA13, "conv-1", {}).at(0).id, appels[0].id);

  const auto locaux = en_local().appels(BA13, "conv-1", {});
  ASSERT_EQ(locaux.size(), 1u);
  EXPECT_TRUE(std::regex_match(locaux[0].id, ID_IMPOSE)) << locaux[0].id;
  EXPECT_EQ(locaux[0].nom, "web_research");
  EXPECT_EQ(locaux[0].arguments, (Json{{"question", BA13}}));
}

TEST(RechercheImposee, RienPourUneDemandeQuiNEstPasUneQuestionDeFait) {
  auto amorce = sur_le_hub();
  for (const std::string& demande :
       {DEVIS, std::string("DTU?"), std::string("Quel est le chiffre d'affaires de notre entreprise ?"),
        std::string("Rédige la norme applicable au BA13 ?"), std::string("Et pour le BA18 ?"), std::string()})
    EXPECT_TRUE(amorce.appels(demande, "conv-1", {}).empty()) << demande;
  // A follow-up with no earlier request, or only blank ones.
  EXPECT_TRUE(amorce.appels("Et pour le BA18 ?", "conv-1", {"", "  \n"}).empty());
  // A follow-up of a request that asked for a deliverable.
  EXPECT_TRUE(amorce.appels("Et pour le BA18 ?", "conv-1", {DEVIS}).empty());
}

TEST(RechercheImposee, LaDemandeEstJugeeSurSesTroisCentsPremiersCaracteres) {
  // 400 characters: the question's first 300 hold the fact and the interrogative form.
  const std::string longue = "Quelle est la norme du mur ? " + std::string(371, 'x');
  ASSERT_FALSE(question_de_fait(longue));
  const auto appels = sur_le_hub().appels(longue, "conv-1", {});
  ASSERT_EQ(appels.size(), 1u);
  const std::string requete = appels[0].arguments.at("query").get<std::string>();
  EXPECT_EQ(requete.size(), QUESTION_IMPOSEE_MAX);
  EXPECT_EQ(requete, longue.substr(0, QUESTION_IMPOSEE_MAX));
  // The same fact asked after 300 characters of context is not seen.
  EXPECT_TRUE(sur_le_hub().appels(std::string(300, 'x') + " Quelle norme ?", "conv-1", {}).empty());
  // The cut never splits a character.
  std::string accentuee = "Quelle est la norme du mur ? " + std::string(200, 'x') + std::string(100, ' ');
  for (int i = 0; i < 80; ++i) accentuee += "é";
  const auto coupee = sur_le_hub().appels(accentuee, "conv-1", {}).at(0).arguments.at("query").get<std::string>();
  EXPECT_EQ(domain::caracteres(coupee), QUESTION_IMPOSEE_MAX);
  EXPECT_TRUE(coupee.ends_with("é"));
}

TEST(RechercheImposee, UneRelanceSurLeHubPorteLeReferent) {
  auto amorce = sur_le_hub();
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cas{
      {{BA13}, "Et pour le BA18 ?", "Et pour le BA18 ? classe réaction feu"},
      {{"Quelle est la résistance thermique du Placo BA13 ?"}, "Et son prix ?", "Et son prix ? Placo BA13"},
      // The last request that is not blank is the previous question.
      {{DEVIS, BA13, "   "}, "Et pour le BA18 ?", "Et pour le BA18 ? classe réaction feu"},
      // A factual follow-up still inherits the referent.
      {{BA13}, "Et pour le prix du BA18 ?", "Et pour le prix du BA18 ? classe réaction feu"},
      // Nothing to inherit: the question alone, trimmed.
      {{"Quelle est la norme ?"}, "Et la classe ?", "Et la classe ?"},
  };
  for (const auto& [precedentes, demande, requete] : cas) {
    const auto appels = amorce.appels(demande, "conv-1", precedentes);
    ASSERT_EQ(appels.size(), 1u) << demande;
    EXPECT_EQ(appels[0].arguments, (Json{{"query", requete}})) << demande;
  }
  // The query with its referent stays within 300 characters.
  const std::string longue = "Quelle est la norme du Placo BA13 " + std::string(260, 'x') + " ?";
  const std::string suite = "Et pour le " + std::string(280, 'y') + " ?";
  const auto appels = amorce.appels(suite, "conv-1", {longue});
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].arguments.at("query").get<std::string>().size(), QUESTION_IMPOSEE_MAX);
}

TEST(RechercheImposee, UneRelanceEnLocalEnvoieLaQuestionPrecedente) {
  const auto appels = en_local().appels("Et pour le BA18 ?", "conv-1", {DEVIS, BA13});
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].arguments, (Json{{"question", "Et pour le BA18 ?"}, {"suite_de", BA13}}));
  // The previous question goes collapsed and cut to 300 characters (a factual
  // question is never that long for the tables' classifier: this one says yes
  // to every "Quelle").
  const std::string longue = "Quelle   est la norme\n du mur " + std::string(400, 'x') + " ?";
  RechercheImposee large("web_research", "question", [](const std::string& t) { return t.starts_with("Quelle"); });
  const auto coupes = large.appels("Et pour le BA18 ?", "conv-1", {longue});
  ASSERT_EQ(coupes.size(), 1u);
  EXPECT_EQ(coupes[0].arguments.at("suite_de").get<std::string>(),
            ("Quelle est la norme du mur " + std::string(400, 'x')).substr(0, QUESTION_IMPOSEE_MAX));
  // A factual question that is no follow-up goes alone.
  EXPECT_EQ(en_local().appels(BA13, "conv-1", {DEVIS}).at(0).arguments, (Json{{"question", BA13}}));
}

TEST(RechercheImposee, RienSurLesFichiersDeLUtilisateur) {
  std::vector<std::string> demandees;
  auto fichiers = [&](const std::string& conversation) {
    demandees.push_back(conversation);
    return std::vector<std::string>{"C:\\Chantiers\\Villa Martin\\Réaction au feu.xlsx", "/srv/notes/planning.pdf"};
  };
  EXPECT_TRUE(sur_le_hub({}, fichiers).appels(BA13, "conv-7", {}).empty());
  EXPECT_TRUE(en_local({}, fichiers).appels("Quel est le délai du planning ?", "conv-7", {}).empty());
  EXPECT_EQ(demandees, (std::vector<std::string>{"conv-7", "conv-7"}));
  EXPECT_EQ(sur_le_hub({}, fichiers).appels("Quelle est la norme du BA13 ?", "conv-7", {}).size(), 1u);
}

TEST(RechercheImposee, RienQuandLaRequetePorteUneDonneeDeLEntreprise) {
  const std::vector<std::string> profil{"Plâtrerie Martin SARL", "123 456 789 00012"};
  std::vector<std::string> vues;
  RechercheImposee::Sensible sensible = [&](const std::string& texte, const std::string& conversation) {
    EXPECT_EQ(conversation, "conv-1");
    vues.push_back(texte);
    return donnee_de_l_entreprise(texte, profil);
  };
  const std::string avec_siret = "Quelle est la date d'immatriculation du SIRET 123 456 789 ?";
  ASSERT_TRUE(question_de_fait(avec_siret));
  EXPECT_TRUE(sur_le_hub(sensible).appels(avec_siret, "conv-1", {}).empty());
  EXPECT_EQ(sur_le_hub().appels(avec_siret, "conv-1", {}).size(), 1u);  // no guard, no datum
  // The datum inherited from the previous question counts too.
  EXPECT_TRUE(sur_le_hub(sensible).appels("Et son prix ?", "conv-1", {"Quel est le tarif de Plâtrerie Martin SARL ?"})
                  .empty());
  EXPECT_TRUE(en_local(sensible).appels("Et pour le BA18 ?", "conv-1", {avec_siret}).empty());
  ASSERT_FALSE(vues.empty());
  EXPECT_EQ(vues.back(), avec_siret);  // the previous question sent along was looked at
  // A question without the datum passes the guard.
  EXPECT_EQ(sur_le_hub(sensible).appels(BA13, "conv-1", {}).size(), 1u);
}

// A stand-in for the search tool: what the engine played, before any turn of the model.
class RechercheNotee final : public kernel::application::OutilGenerique {
 public:
  RechercheNotee()
      : OutilGenerique("web_search", "A test search.", kernel::Effet::LECTURE,
                       kernel::application::modele("Recherche").champ("query", kernel::application::texte())) {}
  std::vector<std::string> requetes;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments& a, const kernel::ContexteOutil&) override {
    requetes.push_back(a.texte("query"));
    return kernel::ResultatOutil{.ok = true, .contenu = "1. Fiche BA18 — https://fabricant.example/ba18"};
  }
};

TEST(RechercheImposee, LeNoyauLaJoueAvantLePremierTourAvecLesDemandesAnterieures) {
  using kernel::Message;
  using kernel::Role;
  soutien::BancDuNoyau banc;
  auto recherche = std::make_shared<RechercheNotee>();
  banc.llm->repondre("La plaque BA18 est classée A2-s1,d0 [1].");
  kernel::Noyau noyau(banc.llm, {recherche}, {.amorces = {std::make_shared<RechercheImposee>(sur_le_hub())}});
  const std::vector<Message> historique{
      Message{.role = Role::UTILISATEUR, .texte = "Profil : Plâtrerie Martin", .contexte = true},
      Message{.role = Role::UTILISATEUR, .texte = BA13},
      Message{.role = Role::ASSISTANT, .texte = "Classée A2-s1,d0 [1]."},
      Message{.role = Role::UTILISATEUR, .texte = "[Noyau] Relis la page."},
      Message{.role = Role::UTILISATEUR, .texte = ""}};
  auto run = banc.nouvelle_run(noyau, "Et pour le BA18 ?", {.historique = historique});

  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, kernel::RaisonDeFin::TERMINEE);
  EXPECT_EQ(recherche->requetes, std::vector<std::string>{"Et pour le BA18 ? classe réaction feu"});
  // The model's first request already holds the result.
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 1u);
  bool vu = false;
  for (const auto& m : requetes[0].messages)
    if (m.role == Role::OUTIL && m.texte.find("fabricant.example/ba18") != std::string::npos) vu = true;
  EXPECT_TRUE(vu);
}

TEST(RechercheImposee, LeNoyauNeJoueRienQuandLaRunNOffrePasLOutil) {
  soutien::BancDuNoyau banc;
  banc.llm->repondre("Réponse de mémoire.");
  kernel::Noyau noyau(banc.llm, {}, {.amorces = {std::make_shared<RechercheImposee>(en_local())}});
  auto run = banc.nouvelle_run(noyau, BA13);
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, kernel::RaisonDeFin::TERMINEE);
  for (const auto& m : run->messages) EXPECT_TRUE(m.appels.empty());
}

// --- A shipped language whose table lacks the request patterns ----------------------

using tests::dans_un_processus_neuf;
using tests::verifier;

std::string lire_le_fichier(const std::filesystem::path& chemin) {
  std::ifstream f(chemin);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(LangueSansMotifsDeDemande, RienNEstImposeEtLaLangueEstNoteeNonVerifiee) {
  dans_un_processus_neuf([] {
    const auto livrees = langues::dossier_des_tables();
    const std::string fr = lire_le_fichier(livrees / "fr.toml");
    std::string en = lire_le_fichier(livrees / "en.toml");
    // The English table with its request patterns left empty.
    const auto debut = en.find("[demande]");
    en.replace(debut, en.find("\n[", debut + 1) - debut + 1,
               "[demande]\ninterrogatif = ''\nfait = ''\nsur_l_utilisateur = ''\nconsigne = ''\nproduction = ''\n"
               "sur_l_agent = ''\narticle = ''\ntexte_officiel = ''\nrelance = ''\nmots_vides_de_requete = []\n");
    tests::DossierTemporaire dossier;
    tests::ecrire_fichier(dossier / "langues" / "tables" / "fr.toml", fr);
    tests::ecrire_fichier(dossier / "langues" / "tables" / "en.toml", en);
    setenv("ORVALIN_DONNEES", dossier.chemin().c_str(), 1);

    soutien::CaptureDuJournal journal;
    const auto non_verifies = [&] { return journal.combien_contiennent("contrôle non vérifié en anglais"); };
    const std::string anglaise = "What is the fire classification of a 13 mm plasterboard?";
    bool ok = true;
    ok &= verifier(motifs_de_demande(Langue::EN) == nullptr, "motifs anglais lus");
    ok &= verifier(sur_le_hub().appels(anglaise, "conv-1", {}).empty(), "recherche imposée sans motifs");
    ok &= verifier(non_verifies() >= 1, "l'anglais n'est pas noté non vérifié");
    ok &= verifier(!relance("What about the 18 mm board?"), "relance sans motifs");
    ok &= verifier(referent("What is the class of the Knauf DF15 board?", "And its price?") == "Knauf DF15",
                   "référent sans mots vides");
    // The French table still answers, for French and for every language's question-only rule.
    ok &= verifier(sur_le_hub().appels(BA13, "conv-1", {}).size() == 1, "question française sans recherche");
    ok &= verifier(question_sans_livrable(BA13), "question française : question seule");
    ok &= verifier(question_sans_livrable("Which standard applies to plasterboard?"), "anglaise sous le français");
    ok &= verifier(!question_sans_livrable(DEVIS), "devis pris pour une question");
    const auto avant = non_verifies();
    (void)question_sans_livrable(BA13);
    ok &= verifier(non_verifies() == avant + 1, "la langue sans motifs n'est pas notée");
    return ok;
  });
}

}  // namespace
}  // namespace orvalin::tools
