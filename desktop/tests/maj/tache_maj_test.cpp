// The update task's passes and the command-line check, against the fake server.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "maj/banc_maj.hpp"
#include "maj/maj.hpp"

namespace orvalin::coquille::maj {
namespace {

using orvalin::tests::DossierTemporaire;
using tests::ClesMinisign;
using tests::Livraison;
using tests::ServeurMaj;

// One emission as the test keeps it. The name is copied into a string because the callback only
// receives a string_view, which need not outlive the call.
struct Recu {
  std::string evenement;
  lib::InfoMaj info;
};

// The state and the reserve belong to the fixture, not to one pass, so a second pass in the same
// test meets what the first one left behind.
class MajTache : public ::testing::Test {
 protected:
  ClesMinisign cles_;
  ServeurMaj serveur_;
  DossierTemporaire dossier_;
  lib::EtatMaj etat_;
  ReserveMaj reserve_;
  std::vector<Recu> recus_;
  // What `maj_etat` would have answered at each emission.
  std::vector<std::optional<lib::InfoMaj>> vus_par_maj_etat_;

  ContexteMaj contexte() {
    auto conf = tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin());
    // The factory captures its own copy of the configuration, so it stays usable after this method
    // has returned.
    return ContexteMaj{etat_, reserve_, [conf] { return ProgrammeMaj::creer(conf, {}); },
                       [this](std::string_view evenement, const lib::InfoMaj& info) {
                         // An emission adds one entry to both vectors, so the same index in recus_
                         // and vus_par_maj_etat_ means the same event. The state has to be read
                         // inside the callback: after the pass it would only show the final value.
                         recus_.push_back({std::string(evenement), info});
                         vus_par_maj_etat_.push_back(etat_.info());
                       }};
  }

  void publier(const std::string& version, const std::string& contenu, Livraison livraison = Livraison::NORMALE,
               std::chrono::milliseconds pause = {}) {
    serveur_.installateur(contenu, livraison, 1000, pause);
    // The version goes into both the manifest and the text handed to the signer, so the two agree
    // for whatever a test publishes here.
    serveur_.manifeste(ServeurMaj::manifeste_pour(version, serveur_.adresse_installateur(),
                                                  cles_.signer(contenu, "version:" + version)));
  }

  // The progress step is a clock: on a busy machine a small download can
  // outlast the default quarter of a second. Passes that expect no progress
  // event take a step no pass reaches.
  static constexpr std::chrono::hours SANS_PROGRESSION{24};

  std::vector<std::string> noms() const {
    std::vector<std::string> n;
    for (const auto& r : recus_) n.push_back(r.evenement);
    return n;
  }
};

TEST_F(MajTache, une_passe_rapide_annonce_puis_prepare_et_la_suivante_se_tait) {
  const std::string charge = "#!/bin/sh\n" + std::string(5000, '#');
  publier("0.4.0", charge);
  executer_une_passe(contexte(), SANS_PROGRESSION);
  ASSERT_EQ(noms(), (std::vector<std::string>{"maj-disponible", "maj-prete"}));
  EXPECT_EQ(recus_[0].info, (lib::InfoMaj{"0.4.0", "Corrections", false, 0, std::nullopt}));
  // The payload is 10 + 5000 = 5010 bytes, and the ready event must carry 5010 both as received
  // and as total.
  EXPECT_EQ(recus_[1].info, (lib::InfoMaj{"0.4.0", "Corrections", true, charge.size(), charge.size()}));
  // Stored before sent.
  EXPECT_EQ(vus_par_maj_etat_[1], recus_[1].info);
  EXPECT_EQ(etat_.version_preparee(), "0.4.0");

  executer_une_passe(contexte(), SANS_PROGRESSION);
  // 0.4.0 is already prepared, so the second pass emits nothing and the server still counts only
  // the first pass's download.
  EXPECT_EQ(recus_.size(), 2u);
  EXPECT_EQ(serveur_.telechargements(), 1);
}

TEST_F(MajTache, la_progression_suit_le_pas_et_garde_un_total_inconnu) {
  const std::string charge = "#!" + std::string(20000, 'p');
  publier("0.4.0", charge, Livraison::SANS_LONGUEUR, std::chrono::milliseconds(2));
  // With a step of zero no elapsed time is too short for a progress event, and the pause given to
  // the server spreads the download out.
  executer_une_passe(contexte(), std::chrono::nanoseconds(0));
  // Four events are the announcement, at least two progress events and the ready event. With fewer
  // than two, the growth check below would compare nothing but the starting zero.
  ASSERT_GE(recus_.size(), 4u);
  EXPECT_EQ(recus_.front().evenement, "maj-disponible");
  EXPECT_EQ(recus_.back().evenement, "maj-prete");
  std::uint64_t precedent = 0;
  // The bounds leave out the first and last events, checked above. Since precedent starts at 0,
  // even the first progress event must report some bytes.
  for (std::size_t i = 1; i + 1 < recus_.size(); ++i) {
    EXPECT_EQ(recus_[i].evenement, "maj-progression");
    EXPECT_EQ(recus_[i].info.total, std::nullopt);
    EXPECT_GT(recus_[i].info.recus, precedent);
    precedent = recus_[i].info.recus;
  }
  // The total that stayed unknown during the transfer is filled in at the end: 2 + 20000 = 20002
  // bytes.
  EXPECT_EQ(recus_.back().info.total, charge.size());
}

TEST_F(MajTache, un_echec_efface_l_information_mais_garde_la_maj_deja_prete) {
  publier("0.4.0", "#!/bin/sh\nexit 0\n");
  executer_une_passe(contexte());
  ASSERT_EQ(etat_.version_preparee(), "0.4.0");

  // A newer version whose download is cut half-way.
  publier("0.5.0", "#!/bin/sh\n" + std::string(4000, 'x'), Livraison::TRONQUEE);
  // Capture starts after the successful pass, so the text examined below comes from the failing
  // one alone.
  testing::internal::CaptureStderr();
  executer_une_passe(contexte(), SANS_PROGRESSION);
  const auto erreurs = testing::internal::GetCapturedStderr();
  // The last event is still the announcement of 0.5.0: the failure shows in the cleared
  // information and on stderr, not as an event.
  EXPECT_EQ(noms().back(), "maj-disponible");
  EXPECT_EQ(etat_.info(), std::nullopt);
  EXPECT_EQ(etat_.version_preparee(), "0.4.0");
  EXPECT_NE(erreurs.find("[coquille] mise à jour : "), std::string::npos) << erreurs;

  // The prepared 0.4.0 can still be installed, from its own checked file.
  bool demarre = false;
  std::string contenu_demarre;
  auto conf = tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin());
  // The lambdas capture locals by reference, so conf, demarre and contenu_demarre must be declared
  // before the installer and outlive it.
  InstallateurMaj installateur(reserve_, [&] {
    return ProgrammeMaj::creer(conf, Installation{[&](const InstallateurVerifie& i) -> commun::Resultat<void> {
                                                    // Nothing is really launched: the callback only
                                                    // keeps the bytes it was given, which must be those
                                                    // of 0.4.0 and not of the truncated 0.5.0.
                                                    contenu_demarre = i.lire();
                                                    return commun::Rien{};
                                                  },
                                                  {}, [&] { demarre = true; }});
  });
  auto prise = etat_.prendre_maj_prete();
  ASSERT_TRUE(prise);
  EXPECT_TRUE(installateur.installer(std::move(*prise)).ok());
  EXPECT_TRUE(demarre);
  EXPECT_EQ(contenu_demarre, "#!/bin/sh\nexit 0\n");
  // A MajPrete made by hand with nothing but the version filled in is refused, although 0.4.0 is
  // the version just installed.
  EXPECT_FALSE(installateur.installer(lib::MajPrete{{"0.4.0", {}, {}, {}, {}}, {}}).ok());
}

TEST_F(MajTache, la_tache_fait_sa_premiere_passe_apres_le_delai) {
  publier("0.4.0", "#!/bin/sh\n");
  std::mutex verrou;
  std::condition_variable signal;
  int passes_vues = 0;
  auto c = contexte();
  // This replaces the fixture's recorder, whose vectors have no lock, because the emission now
  // comes while the test thread is waiting.
  c.emettre = [&](std::string_view evenement, const lib::InfoMaj&) {
    std::lock_guard v(verrou);
    if (evenement == "maj-prete") ++passes_vues;
    signal.notify_all();
  };
  const auto debut = std::chrono::steady_clock::now();
  {
    TacheMaj tache(c, CadenceMaj{std::chrono::milliseconds(50), std::chrono::hours(1), {}});
    tache.demarrer();
    // The lock is declared after the task, so it is released before the task is destroyed. In the
    // other order, an emission blocked on verrou could hold up the stop.
    std::unique_lock v(verrou);
    // "maj-disponible" wakes the wait too, hence the predicate. The wait gives up the mutex while
    // it sleeps, which lets the callback in.
    ASSERT_TRUE(signal.wait_for(v, std::chrono::seconds(10), [&] { return passes_vues == 1; }));
  }  // stopping does not wait for the hour-long pause
  EXPECT_GE(std::chrono::steady_clock::now() - debut, std::chrono::milliseconds(50));
  // Measured after the block, so the task's destruction is included: waiting out the one-hour
  // pause would break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(10));
}

class MajVerification : public ::testing::Test {
 protected:
  ClesMinisign cles_;
  ServeurMaj serveur_;
  DossierTemporaire dossier_;

  FabriqueProgramme fabrique(Installation installation = {}) {
    // Downloads get their own "tmp" directory, apart from rapport.json, so that counting what
    // remains there sees only the update's files.
    auto conf = tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin() / "tmp");
    std::filesystem::create_directories(conf.dossier_temporaire);
    return [conf, installation] { return ProgrammeMaj::creer(conf, installation); };
  }
  // Contents served and contents signed are separate arguments: giving different ones produces an
  // installer whose signature does not match.
  void publier(const std::string& version, const std::string& contenu, const std::string& signe) {
    serveur_.installateur(contenu);
    serveur_.manifeste(ServeurMaj::manifeste_pour(version, serveur_.adresse_installateur(),
                                                  cles_.signer(signe, "version:" + version)));
  }
  std::string executer(lib::OptionsVerification options, const FabriqueProgramme& f) {
    if (!options.rapport) options.rapport = (dossier_ / "rapport.json").string();
    // The exit code is 0 for each outcome that returns, errors included, so only the report tells
    // them apart.
    EXPECT_EQ(verifier_en_ligne_de_commande(options, f, "0.3.5"), 0);
    return orvalin::tests::lire_fichier(*options.rapport);
  }
};

TEST_F(MajVerification, ecrit_chaque_issue_dans_son_rapport) {
  const std::string charge = "#!/bin/sh\n" + std::string(777, 'i');
  publier("0.4.0", charge, charge);
  // After the empty report path come the download flag and the install flag. With both off the
  // report is "disponible" and nothing is fetched. The exact text fixes key order, indentation and
  // the lack of a final newline.
  EXPECT_EQ(executer({{}, false, false}, fabrique()),
            "{\n  \"courante\": \"0.3.5\",\n  \"proposee\": \"0.4.0\",\n  \"statut\": \"disponible\"\n}");
  EXPECT_EQ(serveur_.telechargements(), 0);

  auto telecharge = commun::lire_json(executer({{}, true, false}, fabrique()));
  EXPECT_EQ(*telecharge, (commun::Json{{"courante", "0.3.5"},
                                       {"octets", charge.size()},
                                       {"proposee", "0.4.0"},
                                       {"statut", "telechargee_signature_valide"}}));
  EXPECT_EQ(tests::entrees_restantes(dossier_ / "tmp"), 0u);

  // The server sends charge but the signature covers charge + "x", so the download is refused. The
  // report still names the proposed version.
  publier("0.4.0", charge, charge + "x");
  auto refuse = *commun::lire_json(executer({{}, true, false}, fabrique()));
  EXPECT_EQ(refuse["statut"], "refusee");
  EXPECT_EQ(refuse["proposee"], "0.4.0");
  EXPECT_TRUE(refuse["erreur"].is_string());

  // The published version equals the current 0.3.5, so there is no update even with both flags on,
  // and no "proposee" key.
  publier("0.3.5", charge, charge);
  EXPECT_EQ(*commun::lire_json(executer({{}, true, true}, fabrique())),
            (commun::Json{{"courante", "0.3.5"}, {"statut", "aucune"}}));

  serveur_.manifeste("{}", 500);
  auto erreur = *commun::lire_json(executer({{}, false, false}, fabrique()));
  EXPECT_EQ(erreur["statut"], "erreur");
  EXPECT_NE(erreur["erreur"].get<std::string>().find("500 Internal Server Error"), std::string::npos);
}

TEST_F(MajVerification, un_installateur_lance_ne_laisse_aucun_rapport) {
  const std::string charge = "#!/bin/sh\nexit 0\n";
  publier("0.4.0", charge, charge);
  // Thrown by the last callback to leave the call where a real launch would end the program, so
  // nothing after that point runs.
  struct FinDuProgramme {};
  std::string demarre;
  Installation installation{[&](const InstallateurVerifie& i) -> commun::Resultat<void> {
                              demarre = i.lire();
                              return commun::Rien{};
                            },
                            {}, [] { throw FinDuProgramme{}; }};
  // An older report is put in place first: finding it unchanged proves that nothing was written,
  // not even before the launch.
  orvalin::tests::ecrire_fichier(dossier_ / "rapport.json", "ancien");
  // "--installer" alone still downloads and checks before starting.
  EXPECT_THROW(executer({{}, false, true}, fabrique(installation)), FinDuProgramme);
  EXPECT_EQ(demarre, charge);
  EXPECT_EQ(orvalin::tests::lire_fichier(dossier_ / "rapport.json"), "ancien");
}

TEST_F(MajVerification, un_rapport_impossible_a_ecrire_est_signale_et_sort_avec_zero) {
  publier("0.3.5", "#!", "#!");
  const auto chemin = dossier_ / "absent" / "rapport.json";
  testing::internal::CaptureStderr();
  // Called directly, since executer would go on to read a report that cannot exist here.
  EXPECT_EQ(verifier_en_ligne_de_commande({chemin.string(), false, false}, fabrique(), "0.3.5"), 0);
  const auto erreurs = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(chemin));
  EXPECT_NE(erreurs.find("[coquille] rapport de mise à jour non écrit dans " + chemin.string()), std::string::npos)
      << erreurs;
  EXPECT_FALSE(std::filesystem::exists(dossier_ / "absent"));
}

TEST_F(MajVerification, un_hote_injoignable_donne_une_erreur) {
  auto conf = tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin());
  conf.adresse_manifeste = "http://127.0.0.1:1/orvalin-desktop/latest.json";
  auto rapport = rapport_de_verification({"r", false, false}, [conf] { return ProgrammeMaj::creer(conf, {}); },
                                         "0.3.5");
  EXPECT_EQ(rapport["statut"], "erreur");
  // The manifest was never obtained, so there is no version to propose.
  EXPECT_FALSE(rapport.contains("proposee"));
}

}  // namespace
}  // namespace orvalin::coquille::maj
