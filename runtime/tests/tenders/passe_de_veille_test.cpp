// The watch pass over its sources, the views over the store, the criteria the
// interface sends, and the notice sheet.

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "tenders/application/veille.hpp"
#include "veille_d_essai.hpp"

namespace orvalin {
namespace {

using namespace tests::veille;
using namespace tenders::application;
using commun::Json;
namespace fs = std::filesystem;

// Gives a test its own folder and SQLite store, so no state leaks between tests. `dossier` must
// stay declared before `magasin`: the store's path is built from it, and members are destroyed in
// reverse order, so the store goes before the folder object does.
class PasseDeVeille : public ::testing::Test {
 protected:
  // Searches a fresh reading of the store and returns a copy, so call it again after a pass to see
  // the new state. An empty result means the id has no entry of its own, which is how the tests
  // notice that a publication was merged into another.
  std::optional<Entree> entree(const std::string& id) {
    for (auto& e : magasin.entrees())
      if (e.avis.id == id) return e;
    return std::nullopt;
  }
  tests::DossierTemporaire dossier;
  MagasinVeille magasin{dossier / "veille.sqlite"};
};

// The first pass runs on day -10 with no earlier success, so it asks from 30 days before, day -40.
// That success makes the next pass, on day 0, start one day before it: day -11, up to today.
TEST_F(PasseDeVeille, la_fenetre_part_de_trente_jours_puis_de_la_veille_de_la_derniere_reussite) {
  auto source = std::make_shared<SourceFigee>("boamp", lot_de({}, StatutSource::vide));
  // This source throws whenever it is asked, so both passes leave it without a recorded success.
  auto en_echec = std::make_shared<SourceFigee>("ted", [] { throw std::runtime_error("hôte injoignable"); });
  passer({source, en_echec}, magasin, criteres_peinture(), dans(-10), a_midi(dans(-10)));
  passer({source, en_echec}, magasin, criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI));
  ASSERT_EQ(source->demandes.size(), 2u);
  EXPECT_EQ(source->demandes[0].first, dans(-40));
  EXPECT_EQ(source->demandes[1].first, dans(-11));
  EXPECT_EQ(source->demandes[1].second, AUJOURD_HUI);
  // A source that never succeeded keeps its initial window.
  EXPECT_EQ(en_echec->demandes[1].first, dans(-30));
  // After a failure, the window still starts from the last success.
  auto tombee = std::make_shared<SourceFigee>("boamp", [] { throw std::runtime_error("500"); });
  passer({tombee}, magasin, criteres_peinture(), dans(3), a_midi(dans(3)));
  // The last success is day 0 and the pass of day 3 failed, so on day 4 the window opens on day
  // -1: the days missed by the failure are asked for again.
  EXPECT_EQ(fenetre(magasin, "boamp", dans(4)), dans(-1));
}

// Three sources fail in three different ways before a healthy one. The pass must turn each
// exception into a status and a detail, carry on, and still store the notice of the fourth source.
TEST_F(PasseDeVeille, une_source_en_echec_ou_en_derive_n_arrete_pas_les_autres) {
  const std::string longue(400, 'x');
  std::vector<std::shared_ptr<SourceAvis>> sources{
      std::make_shared<SourceFigee>("boamp", [] { throw Derive("champ manquant : idweb"); }),
      std::make_shared<SourceFigee>("ted", [&] { throw std::runtime_error(longue); }),
      std::make_shared<SourceFigee>("atexo", [] { [[maybe_unused]] const Json lu = Json::parse("<html>"); }),
      std::make_shared<SourceFigee>("approch", lot_de({avis_retenu("approch:P")}))};
  // The results in `bilan.sources` follow the order of the sources given, which the indexes below
  // rely on.
  const Bilan bilan = passer(sources, magasin, criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI));
  ASSERT_EQ(bilan.sources.size(), 4u);
  EXPECT_EQ(bilan.sources[0].statut, StatutSource::derive);
  EXPECT_EQ(bilan.sources[0].detail, "champ manquant : idweb");
  EXPECT_EQ(bilan.sources[1].statut, StatutSource::echec);
  // The prefix and the 400 x's exceed the limit, so the stored detail is cut to exactly
  // DETAIL_MAX. The length is counted in UTF-8 characters, not bytes.
  EXPECT_EQ(commun::longueur_utf8(bilan.sources[1].detail), DETAIL_MAX);
  // `rfind(prefix, 0) == 0` is a starts-with test. An ordinary exception gets the "erreur : "
  // prefix and a JSON failure "json_invalide : ", while a Derive message is kept as it is.
  EXPECT_EQ(bilan.sources[1].detail.rfind("erreur : xxx", 0), 0u);
  EXPECT_EQ(bilan.sources[2].statut, StatutSource::echec);
  EXPECT_EQ(bilan.sources[2].detail.rfind("json_invalide : ", 0), 0u);
  EXPECT_EQ(bilan.sources[3].statut, StatutSource::ok);
  EXPECT_EQ(bilan.sources[3].depuis, dans(-30));
  EXPECT_EQ(bilan.nouveaux, 1);
  const auto passes = magasin.passes();
  EXPECT_EQ(passes.at("boamp").statut, "derive");
  EXPECT_EQ(passes.at("approch").nouveaux, 1);
  // A failed source still has its row among the passes, but without a success date, so its next
  // window is not moved forward.
  EXPECT_FALSE(passes.at("ted").derniere_reussite);
  EXPECT_TRUE(passes.at("approch").derniere_reussite);
}

// Two sources publish the same procedure, P-1, in one pass. Only the boamp notice becomes an
// entry; the ted one survives as an alias in `aussi_sur`, and it counts as read but not as new.
TEST_F(PasseDeVeille, une_publication_fusionnee_dans_la_meme_passe_n_est_jamais_inseree) {
  Avis boamp = avis_retenu("boamp:B");
  boamp.procedure = "P-1";
  // Emptying the amount here means that the 90000 found at the end can only have come from the ted
  // publication during the merge.
  boamp.montant.reset();
  Avis ted = avis_retenu("ted:T");
  ted.procedure = "P-1";
  ted.montant = 90000;
  const Bilan bilan = passer({std::make_shared<SourceFigee>("boamp", lot_de({boamp})),
                              std::make_shared<SourceFigee>("ted", lot_de({ted}))},
                             magasin, criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI));
  EXPECT_EQ(bilan.nouveaux, 1);
  EXPECT_EQ(bilan.sources[0].nouveaux, 1);
  EXPECT_EQ(bilan.sources[1].nouveaux, 0);
  EXPECT_EQ(bilan.sources[1].lus, 1);
  ASSERT_EQ(magasin.entrees().size(), 1u);
  EXPECT_EQ(magasin.entrees()[0].avis.aussi_sur, std::vector<std::string>{"ted:T"});
  EXPECT_EQ(magasin.entrees()[0].avis.montant, 90000);
}

// The ted notice is already stored and followed when boamp publishes the same procedure. The
// second pass gets nothing from ted, so the merge has to work with the stored entry. The boamp
// notice takes over as the visible entry and inherits the `suivi` state; otherwise the user's
// choice would vanish with the hidden alias.
TEST_F(PasseDeVeille, un_alias_suivi_cache_passe_son_etat_a_la_nouvelle_publication) {
  Avis ted = avis_retenu("ted:T");
  ted.procedure = "P-1";
  passer({std::make_shared<SourceFigee>("ted", lot_de({ted}))}, magasin, criteres_peinture(), dans(-2),
         a_midi(dans(-2)));
  ASSERT_TRUE(magasin.marquer("ted:T", Etat::suivi));
  Avis boamp = avis_retenu("boamp:B");
  boamp.procedure = "P-1";
  const Bilan bilan = passer({std::make_shared<SourceFigee>("boamp", lot_de({boamp})),
                              std::make_shared<SourceFigee>("ted", lot_de({}, StatutSource::vide))},
                             magasin, criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI));
  // The boamp notice counts as new although it inherits its state from an entry already known.
  EXPECT_EQ(bilan.sources[0].nouveaux, 1);
  EXPECT_FALSE(entree("ted:T"));
  ASSERT_TRUE(entree("boamp:B"));
  EXPECT_EQ(entree("boamp:B")->etat, Etat::suivi);
}

// The second pass reads nothing, yet the stored notice must keep both the state chosen by the user
// and the time it was seen, here noon on day -1.
TEST_F(PasseDeVeille, un_avis_stocke_que_la_passe_ne_revoit_pas_est_reecrit_sans_changer_d_etat) {
  passer({std::make_shared<SourceFigee>("boamp", lot_de({avis_retenu("boamp:A")}))}, magasin, criteres_peinture(),
         dans(-1), a_midi(dans(-1)));
  magasin.marquer("boamp:A", Etat::ecarte);
  const Bilan bilan = passer({std::make_shared<SourceFigee>("boamp", lot_de({}, StatutSource::vide))}, magasin,
                             criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI));
  EXPECT_EQ(bilan.nouveaux, 0);
  EXPECT_EQ(entree("boamp:A")->etat, Etat::ecarte);
  EXPECT_EQ(entree("boamp:A")->vu_le, a_midi(dans(-1)));
}

// The first source raises the flag while it is being read. The pass must then throw before it asks
// the second source, and leave no trace in the store, not even the first source's result.
TEST_F(PasseDeVeille, le_drapeau_d_arret_interrompt_la_passe_sans_rien_ecrire) {
  std::atomic<bool> arret{false};
  auto premiere = std::make_shared<SourceFigee>("boamp", [&] { arret = true; });
  auto seconde = std::make_shared<SourceFigee>("ted", lot_de({avis_retenu("ted:T")}));
  EXPECT_THROW(passer({premiere, seconde}, magasin, criteres_peinture(), AUJOURD_HUI, a_midi(AUJOURD_HUI), &arret),
               PasseInterrompue);
  EXPECT_TRUE(seconde->demandes.empty());
  EXPECT_TRUE(magasin.passes().empty());
  EXPECT_TRUE(magasin.entrees().empty());
}

// Adds nothing to the fixture: TEST_F takes the suite name from the class, so this only groups the
// view tests under their own name.
class VuesDeVeille : public PasseDeVeille {};

// Five notices cover the four views. The state decides first: the expired notice is followed, so
// it stays in `suivis` and merely carries its mask reason, and the dismissed one goes to `ecartes`
// although it is also out of the zone.
TEST_F(VuesDeVeille, chaque_avis_va_dans_sa_vue_et_un_suivi_echu_garde_sa_raison) {
  Avis echu = avis_retenu("boamp:echu");
  echu.echeance = dans(-1);
  Avis hors_zone = avis_retenu("boamp:hz");
  hors_zone.departements = {"13"};
  Avis hors_zone_2 = hors_zone;
  hors_zone_2.id = "boamp:hz2";
  Avis ecarte = avis_retenu("boamp:ec");
  ecarte.departements = {"13"};
  magasin.enregistrer({avis_retenu("boamp:ok"), echu, hors_zone, hors_zone_2, ecarte}, a_midi(dans(-3)));
  magasin.marquer("boamp:echu", Etat::suivi);
  magasin.marquer("boamp:ec", Etat::ecarte);

  const Liste suivis = liste(magasin, criteres_peinture(), AUJOURD_HUI, "suivis");
  ASSERT_EQ(suivis.lignes.size(), 1u);
  EXPECT_EQ(suivis.lignes[0].jugement.masque, Masque::echeance_passee);
  EXPECT_EQ(suivis.comptes, (std::vector<std::pair<std::string, int>>{
                                {"a_trier", 1}, {"suivis", 1}, {"ecartes", 1}, {"masques", 2}}));
  // Three notices lie in department 13, but the dismissed one is not counted here, which leaves 2.
  EXPECT_EQ(suivis.masques, (std::vector<std::pair<std::string, int>>{{"hors_zone", 2}}));
  EXPECT_EQ(liste(magasin, criteres_peinture(), AUJOURD_HUI, "ecartes").lignes[0].avis.id, "boamp:ec");
  EXPECT_EQ(liste(magasin, criteres_peinture(), AUJOURD_HUI, "masques").lignes.size(), 2u);
  // An unknown view name is not an error: the list falls back to `a_trier`, and `vue` reports the
  // view really served.
  const Liste inconnue = liste(magasin, criteres_peinture(), AUJOURD_HUI, "tout");
  EXPECT_EQ(inconnue.vue, "a_trier");
  ASSERT_EQ(inconnue.lignes.size(), 1u);
  EXPECT_EQ(inconnue.lignes[0].mots, std::vector<std::string>{"peinture"});
}

// Each notice differs from the standard one by what one level of the sort looks at. Z comes first
// through its deadline, day 16 against day 20; A and B tie down to the id; D follows with 9/10 and
// 0 with 7/10; M and then the project close the list. By id alone, `approch:P` would lead and
// `boamp:0` would come before `boamp:A`, so the order proves that the id is only the last
// tie-break.
TEST_F(VuesDeVeille, le_tri_suit_la_recommandation_la_note_l_echeance_puis_l_id) {
  Avis projet = avis_retenu("approch:P");
  projet.nature = Nature::projet;
  Avis sans_dossier = avis_retenu("boamp:D");  // 9/10, still `repondre`
  sans_dossier.url_dossier.clear();
  Avis tot = avis_retenu("boamp:Z");
  tot.echeance = dans(16);
  Avis sans_echeance = avis_retenu("boamp:0");
  sans_echeance.echeance.reset();
  sans_echeance.url_dossier.clear();  // 7/10
  Avis mot = avis_retenu("boamp:M");  // keyword only, no deadline: approfondir
  mot.cpv.clear();
  mot.echeance.reset();
  mot.montant.reset();
  mot.url_dossier.clear();
  // Stored in an order unlike the expected one, so insertion order cannot make the test pass.
  magasin.enregistrer({projet, sans_dossier, avis_retenu("boamp:B"), avis_retenu("boamp:A"), tot, sans_echeance, mot},
                      a_midi(dans(-1)));
  std::vector<std::string> ordre;
  for (const auto& l : liste(magasin, criteres_peinture(), AUJOURD_HUI).lignes) ordre.push_back(l.avis.id);
  EXPECT_EQ(ordre, (std::vector<std::string>{"boamp:Z", "boamp:A", "boamp:B", "boamp:D", "boamp:0", "boamp:M",
                                             "approch:P"}));
}

// Values from the interface are filtered one by one instead of rejecting the whole object. The
// second "74" is dropped as a repeat, "20" and "975" as unknown codes and 3 because it is not a
// string, which leaves 74 and 2A in order of first appearance.
TEST(CriteresDuContrat, gardent_les_codes_des_tables_sans_repetition_et_les_montants_nombres) {
  const Json contrat = {{"departments", {"74", "2A", "74", "20", "975", 3}},
                        {"trades", {"vrd", "inconnu", "peinture", "vrd"}},
                        {"amount_min", 1000},
                        {"amount_max", "beaucoup"}};
  const Criteres c = criteres_du_contrat(contrat);
  EXPECT_EQ(c.departements, (std::vector<std::string>{"74", "2A"}));
  EXPECT_EQ(c.familles, (std::vector<std::string>{"vrd", "peinture"}));
  EXPECT_EQ(c.montant_min, 1000);
  // A maximum given as text counts as no maximum at all.
  EXPECT_FALSE(c.montant_max);
  EXPECT_TRUE(c.acheteurs_exclus.empty());
  // Anything but an object, here an array, gives the default criteria instead of an exception.
  EXPECT_EQ(criteres_du_contrat(Json::array()), Criteres{});
}

// Compares the whole sheet as one string, so line order, blank lines and accents all count. The
// first notice is complete; the second has only an id, a source and a title.
TEST(FicheDeLAvis, ecrit_chaque_ligne_et_ses_valeurs_absentes) {
  Avis a = avis_retenu("boamp:24-1");
  a.aussi_sur = {"ted:7-2026"};
  a.rectifie_le = dans(-1);
  a.type_marche = "Travaux";
  a.texte = "Peinture des salles.";
  EXPECT_EQ(fiche_de_l_avis(a),
            "# Travaux de peinture de l'école\n\n"
            "- Source : BOAMP (24-1), aussi publié : ted:7-2026\n"
            "- Acheteur : Commune d'Annecy\n"
            "- Lieu d'exécution : Annecy (départements 74)\n"
            "- Date de publication : 13/10/2026\n"
            "- Date limite de réception des offres : 04/11/2026\n"
            "- Rectifié le : 14/10/2026\n"
            "- Type de marché : Travaux\n"
            "- Codes CPV : 45442100-8\n"
            "- Montant estimé : 250 k€ HT\n"
            "- Avis : https://www.boamp.fr/avis/boamp:24-1\n"
            "- Dossier de consultation : https://marches.example.fr/consultation?id=12\n"
            "\n## Texte de l'avis\n\nPeinture des salles.\n");
  // Missing values get a phrase that agrees in gender and number, so the reader sees that nothing
  // was published. Two parts are left out instead: the correction date and the final text section.
  // An unknown source is shown under its own name, where boamp becomes BOAMP.
  Avis vide;
  vide.id = "inconnue:x";
  vide.source = "inconnue";
  vide.objet = "Objet";
  EXPECT_EQ(fiche_de_l_avis(vide),
            "# Objet\n\n"
            "- Source : inconnue (x)\n"
            "- Acheteur : non publié\n"
            "- Lieu d'exécution : non publié (départements non publiés)\n"
            "- Date de publication : non publiée\n"
            "- Date limite de réception des offres : non publiée\n"
            "- Type de marché : non publié\n"
            "- Codes CPV : non publiés\n"
            "- Montant estimé : non publié\n"
            "- Avis : non publié\n"
            "- Dossier de consultation : non publié\n");
}

// The name is built from the id and the title, both passed through the cleaning rule. The colon of
// the id becomes a space, removed punctuation leaves its surrounding spaces (hence the double
// space in the first case), and a title with nothing left is replaced by "avis".
TEST(FicheDeLAvis, le_nom_du_fichier_ne_garde_que_ce_que_la_regle_des_titres_garde) {
  struct Cas {
    const char* id;
    const char* objet;
    const char* nom;
  };
  const Cas cas[] = {
      {"boamp:24-1", "Peinture : école (lot n°2)", "Avis boamp 24-1 - Peinture  école lot n2.md"},
      {"boamp:24-2", "?!…", "Avis boamp 24-2 - avis.md"},
      {"atexo:../../etc/x", "Toit", "Avis atexo etcx - Toit.md"},
      {"boamp:3", "   ", "Avis boamp 3 - avis.md"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    Avis a;
    a.id = c.id;
    a.objet = c.objet;
    EXPECT_EQ(nom_de_la_fiche(a), c.nom);
  }
  Avis long_titre;
  long_titre.id = "boamp:4";
  // The title is 59 + 1 + 10 = 70 characters long. Shortening drops the last word, and the space
  // before it must go too, or the name would end in " .md".
  long_titre.objet = std::string(59, 'e') + " " + std::string(10, 'f');
  EXPECT_EQ(nom_de_la_fiche(long_titre), "Avis boamp 4 - " + std::string(59, 'e') + ".md");
}

}  // namespace
}  // namespace orvalin
