// Paragraph choice and requirement assignment: the score of a paragraph, the
// held title, the paragraphs of one point (candidates, site point, the yes or
// no of the model, the paragraphs a title announces) and the assignment of
// requirements to the frame's points, with the scripted model answering by rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/json.hpp"
#include "kernel/redaction/redaction.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction::choix_essais {
namespace {

using soutien::PortLLMScripte;

// The helpers below depend on this wording. `sens_demande` looks for the label "Paragraphe : " and
// takes all that follows, so `{sens}` must stay last, and the rule of the final test recognises an
// assignment request by its opening "Points :".
const Consignes CONSIGNES_DU_CHOIX{
    .systeme = "Tu rédiges un mémoire technique.",
    .affectation = "Points :\n{trame}\nExigence :\n{exigence}",
    .choisir = "Exigence :\n{exigence}\nParagraphe : {sens}",
};

// The last message holds the filled template. A request without messages gives an empty string,
// because `back()` on an empty vector is undefined.
std::string message_de(const RequeteLLM& requete) {
  return requete.messages.empty() ? std::string() : requete.messages.back().texte;
}

// The `sens` field of a "b-choix" request: what follows its label.
std::string sens_demande(const RequeteLLM& requete) {
  const auto message = message_de(requete);
  const auto debut = message.find("Paragraphe : ");
  // 13 is the length of "Paragraphe : ": ten letters, a space, a colon and a space. It has to
  // change together with the label. A request without the label, such as an assignment request,
  // gives an empty string.
  return debut == std::string::npos ? std::string() : message.substr(debut + 13);
}

// Keeps the order in which the requests were made, which lets a test check both the ranking of the
// candidates and the point at which the asking stopped.
std::vector<std::string> sens_demandes(const PortLLMScripte& llm) {
  std::vector<std::string> demandes;
  for (const auto& requete : llm.requetes()) demandes.push_back(sens_demande(requete));
  return demandes;
}

// Answers "oui" to the paragraphs whose meaning is listed, "non" to the others.
void oui_pour(PortLLMScripte& llm, std::vector<std::string> acceptes) {
  // The rule is stored in the scripted model and runs after this function has returned, so it
  // takes the list by move. A reference to the parameter would dangle.
  llm.repondre_selon([acceptes = std::move(acceptes)](const RequeteLLM& requete) {
    const auto sens = sens_demande(requete);
    const bool oui = std::find(acceptes.begin(), acceptes.end(), sens) != acceptes.end();
    // The yes comes with more words after it, so the code that reads the answer must accept a
    // sentence and not just a bare "oui".
    return ReponseLLM{.texte = oui ? "Oui, il y répond." : "Non."};
  });
}

std::vector<std::string> textes_des_blocs(const Blocs& blocs) {
  std::vector<std::string> textes;
  for (const auto& bloc : blocs) {
    // A list block has `items` and no single text, so its entries are flattened into one string
    // with a dash and a line break each. Any other block is expected to have a `text` field.
    if (type_du_bloc(bloc) == "list") {
      std::string items;
      for (const auto& item : bloc.at("items")) items += "- " + item.get<std::string>() + "\n";
      textes.push_back(items);
    } else {
      textes.push_back(bloc.at("text").get<std::string>());
    }
  }
  return textes;
}

// The text repeats the id, so an expected string tells which paragraph was placed or asked about.
// When `sens` is empty the request shows the wording instead, and with a single wording that is
// this same text.
ParagrapheDeBibliotheque paragraphe_de_test(std::string id, std::int64_t ordre, std::vector<std::string> couvre,
                                            std::string sens = "") {
  return ParagrapheDeBibliotheque{.id = id,
                                  .textes = {"Texte du paragraphe " + id + "."},
                                  .ordre = ordre,
                                  .couvre = std::move(couvre),
                                  .sens = std::move(sens)};
}

// The scores in the tests rest on these words. "calfeutrement" and "mastic" each stand once in the
// text and once in the quotation, which makes 4 points for a paragraph that covers one of them;
// "menuiseries" stands in the text alone and makes 2.
const Exigence CALFEUTREMENT{.id = "E01",
                             .texte = "Le calfeutrement des menuiseries est réalisé au mastic.",
                             .citation = "calfeutrement au mastic élastomère",
                             .piece = "CCTP.pdf",
                             .page = 12};

// ---------------------------------------------------------------- score

struct CasDeScore {
  // Printed when the case fails; the scores alone would not tell which row it was.
  const char* nom;
  std::vector<std::string> couvre;
  std::string sens;
  std::string texte;
  std::string citation;
  std::size_t attendu;
};

TEST(ScoreDuParagraphe, compte_deux_par_mot_couvert_en_debut_de_mot_et_un_par_mot_de_sens_partage) {
  // Two points go to each occurrence, not to each covered word: "astreinte" and "astreintes" make
  // 4. In "les deux", the covered word gives 2 and the two words shared with `sens` give 1 each,
  // again 4. Words such as "avec" or "pour" give nothing, and an empty covered word is skipped,
  // though it would otherwise match at the start of any word.
  const std::vector<CasDeScore> cas = {
      {"deux occurrences", {"astreinte"}, "", "Une astreinte est tenue, les astreintes annoncées.", "", 4},
      {"pas au milieu d'un mot", {"treinte"}, "", "Une astreinte est tenue.", "", 0},
      {"mot couvert normalisé", {"Dépannage"}, "", "DEPANNAGE sous quatre heures", "", 2},
      {"la citation compte", {"nacelle"}, "", "Travaux en hauteur", "usage d'une nacelle", 2},
      {"mots de sens partagés",
       {},
       "Maintenance préventive des équipements",
       "La maintenance préventive annuelle",
       "",
       2},
      {"les deux", {"maintenance"}, "Maintenance préventive", "La maintenance préventive annuelle", "", 4},
      {"mots sans sens du sens ignorés", {}, "avec dans pour", "avec dans pour", "", 0},
      {"mot couvert vide ignoré", {""}, "", "un texte", "", 0},
  };
  for (const auto& c : cas) {
    ParagrapheDeBibliotheque paragraphe{.id = "p", .textes = {"t"}, .couvre = c.couvre, .sens = c.sens};
    EXPECT_EQ(score_du_paragraphe(paragraphe, Exigence{.id = "E", .texte = c.texte, .citation = c.citation}), c.attendu)
        << c.nom;
  }
}

// ---------------------------------------------------------------- titles

TEST(RacinesDuTitre, six_premieres_lettres_des_mots_de_sujet) {
  // Accents and case are removed before the cut at six letters, so "dépannage" gives "depann" and
  // "secours" gives "secour". The cut lets singular and plural meet in one root. Words that fit
  // nearly any title, such as "réception" or "dossier", give no root.
  EXPECT_EQ(racines_du_titre("Sources de secours et surtensions"),
            (std::vector<std::string>{"source", "secour", "surten"}));
  EXPECT_EQ(racines_du_titre("Maintenance, astreinte et dépannage"),
            (std::vector<std::string>{"mainte", "astrei", "depann"}));
  EXPECT_TRUE(racines_du_titre("Contrôles, réception et dossier des ouvrages").empty());
  // "Pose" gives no root, which makes it a convenient title for the tests on a single point: the
  // step that adds paragraphs announced by the title has nothing to look for.
  EXPECT_TRUE(racines_du_titre("Pose").empty());
}

TEST(TitreTenu, garde_les_sujets_facultatifs_que_le_texte_traite) {
  struct Cas {
    std::string titre;
    std::string texte;
    std::string attendu;
  };
  // A subject goes only if it is optional and the text does not treat it: "astreinte" can go,
  // while "surtensions" stays even when the text says nothing of it. What is left is joined again
  // with commas and a last "et", and the capital moves to the new first word: "Éclairage" becomes
  // "éclairage" in second place. If nothing would be left, as with "Astreinte" alone, the title
  // stays whole.
  const std::vector<Cas> cas = {
      {"Sources de secours et surtensions", "Les parafoudres protègent contre les surtensions.", "Surtensions"},
      {"Sources de secours et surtensions", "La source de remplacement est essayée.",
       "Sources de secours et surtensions"},
      {"Maintenance, astreinte et dépannage", "La maintenance préventive et le dépannage.", "Maintenance et dépannage"},
      {"Maintenance, astreinte et dépannage", "Une astreinte est tenue.", "Maintenance, astreinte et dépannage"},
      {"Groupes électrogènes, onduleurs et surtensions", "Les onduleurs sont contrôlés.", "Onduleurs et surtensions"},
      {"Réception, astreinte, essais et dossier", "Les essais sont tracés.", "Réception, essais et dossier"},
      {"Maintenance, Éclairage et astreinte", "L'éclairage est relampé.", "Maintenance et éclairage"},
      {"Astreinte", "Rien sur ce sujet.", "Astreinte"},
      {"Distribution, tableaux et éclairage", "", "Distribution, tableaux et éclairage"},
      {"", "", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(titre_tenu(c.titre, c.texte), c.attendu) << c.titre << " / " << c.texte;
}

// ---------------------------------------------------------------- paragraphs of one point

struct ChoixDuPoint : ::testing::Test {
  // Declared before `atelier`, whose initialiser takes it: members are built in the order of their
  // declaration. It has no rule and no scripted answer until a test gives it some. Googletest
  // builds a new fixture for each test, so requests and passes do not carry over.
  PortLLMScripte llm;
  Atelier atelier{llm, CONSIGNES_DU_CHOIX, application::EvenementArret{}};
  // The seed chooses the wording of a paragraph that has several. The tests fill in the other
  // options, such as contexts, registry or site survey, when they need them.
  OptionsDuChoix options{.graine = "memoire.pdf|Lot 03"};

  // `blocs` starts empty. `paragraphes_du_point` takes the point by reference and writes the
  // rendered blocks into it, while the ids placed and the requirements left over come back in the
  // return value.
  PointDeBibliotheque point(std::string titre, std::vector<Exigence> exigences, bool site = false) {
    return PointDeBibliotheque{.titre = std::move(titre), .exigences = std::move(exigences), .site = site};
  }
};

TEST_F(ChoixDuPoint, scores_egaux_demandes_dans_l_ordre_de_la_bibliotheque) {
  const auto a = paragraphe_de_test("a", 50, {"calfeutrement"}, "Calfeutrement au mastic A");
  const auto b = paragraphe_de_test("b", 50, {"calfeutrement"}, "Calfeutrement au mastic B");
  // The test means something only if the two scores are equal, so this is an ASSERT. Each meaning
  // shares the same two words with the requirement and differs by a last letter.
  ASSERT_EQ(score_du_paragraphe(a, CALFEUTREMENT), score_du_paragraphe(b, CALFEUTREMENT));
  struct Cas {
    std::vector<ParagrapheDeBibliotheque> bibliotheque;
    std::vector<std::string> demandes;
  };
  // With the order a, b the model refuses A and then accepts B, hence two requests. With b, a it
  // accepts B at once and A is not asked about. The paragraph placed is the same in both cases;
  // only the number of requests differs.
  for (const auto& c : std::vector<Cas>{{{a, b}, {"Calfeutrement au mastic A", "Calfeutrement au mastic B"}},
                                        {{b, a}, {"Calfeutrement au mastic B"}}}) {
    // Each case needs a model and an atelier of its own: the list of requests grows with each
    // call, and the second comparison would otherwise include those of the first case.
    PortLLMScripte modele;
    oui_pour(modele, {"Calfeutrement au mastic B"});
    Atelier section(modele, CONSIGNES_DU_CHOIX, application::EvenementArret{});
    auto pose = point("Pose", {CALFEUTREMENT});
    const auto choix = paragraphes_du_point(section, pose, c.bibliotheque, options);
    EXPECT_EQ(sens_demandes(modele), c.demandes);
    EXPECT_EQ(choix.places, std::vector<std::string>{"b"});
    EXPECT_EQ(textes_des_blocs(pose.blocs), std::vector<std::string>{"Texte du paragraphe b."});
    EXPECT_TRUE(choix.sans_paragraphe.empty());
    // Guards the `front()` below, which is undefined on an empty vector.
    ASSERT_FALSE(section.passes().empty());
    EXPECT_EQ(section.passes().front().nom, "b-choix");
  }
}

TEST_F(ChoixDuPoint, la_demande_montre_la_ligne_de_l_exigence_et_le_sens_ou_la_variante) {
  // This paragraph covers two words that occur twice each, for 8 points, and its meaning shares
  // one more word. The other covers a single word and has 4. It is therefore asked about first
  // although it comes second in the library.
  const auto avec_sens = paragraphe_de_test("s", 50, {"calfeutrement", "mastic"}, "Calfeutrement soigné");
  const auto sans_sens = paragraphe_de_test("v", 50, {"calfeutrement"});
  oui_pour(llm, {});
  auto pose = point("Pose", {CALFEUTREMENT});
  paragraphes_du_point(atelier, pose, {sans_sens, avec_sens}, options);
  const auto requetes = llm.requetes();
  ASSERT_EQ(requetes.size(), 2U);
  EXPECT_EQ(requetes[0].systeme, CONSIGNES_DU_CHOIX.systeme);
  // The requirement is shown through the same `ligne` call as in the code under test, so this line
  // checks where it stands in the template and not how `ligne` formats it.
  EXPECT_EQ(message_de(requetes[0]),
            "Exigence :\n" + ligne(CALFEUTREMENT, true) + "\nParagraphe : Calfeutrement soigné");
  // Without a meaning, the request shows the wording that the seed selects, so the model judges
  // the text that would be placed.
  EXPECT_EQ(sens_demande(requetes[1]), variante(sans_sens, options.graine));
  EXPECT_TRUE(requetes[0].outils.empty());
}

TEST_F(ChoixDuPoint, trois_non_ne_placent_rien_et_un_score_nul_ne_coute_aucune_demande) {
  // "fort" covers two words and has 6 points; "faible", "moyen" and "dernier" tie at 4; "hors" has
  // 0. At most three paragraphs are asked about for one requirement, so "dernier" is left out
  // although its score equals that of the two before it.
  const std::vector<ParagrapheDeBibliotheque> bibliotheque = {
      paragraphe_de_test("socle", 50, {"pose"}),
      paragraphe_de_test("faible", 50, {"mastic"}),
      paragraphe_de_test("fort", 50, {"calfeutrement", "menuiseries"}),
      paragraphe_de_test("moyen", 50, {"calfeutrement"}),
      paragraphe_de_test("dernier", 50, {"mastic"}, "Autre sujet"),
      paragraphe_de_test("hors", 50, {"peinture"}),
  };
  auto socle = bibliotheque;
  // The first entry becomes a base paragraph. It is placed without any request, so it takes none
  // of the three places among the candidates.
  socle[0].socle = true;
  oui_pour(llm, {});
  auto pose = point("Pose", {CALFEUTREMENT});
  const auto choix = paragraphes_du_point(atelier, pose, socle, options);
  // Ties keep the library's order: « faible » comes before « moyen ».
  EXPECT_EQ(sens_demandes(llm), (std::vector<std::string>{"Texte du paragraphe fort.", "Texte du paragraphe faible.",
                                                          "Texte du paragraphe moyen."}));
  EXPECT_EQ(choix.places, std::vector<std::string>{"socle"});
  // A base paragraph does not count as an answer to a requirement. The requirement stays in the
  // list of those without a paragraph, even though the point is not empty.
  EXPECT_EQ(choix.sans_paragraphe, std::vector<Exigence>{CALFEUTREMENT});
  EXPECT_EQ(atelier.passes().size(), 3U);
}

// Both requirements have the same text and so rank the candidates alike. The first one takes
// "fort" and stops. For the second, "fort" is already placed and is passed over, so the model is
// asked about "moyen" straight away: two requests in all, not three.
TEST_F(ChoixDuPoint, s_arrete_au_premier_oui_et_ne_redemande_pas_un_paragraphe_place) {
  const auto fort = paragraphe_de_test("fort", 50, {"calfeutrement", "menuiseries"});
  const auto moyen = paragraphe_de_test("moyen", 50, {"calfeutrement"});
  auto seconde = CALFEUTREMENT;
  seconde.id = "E02";
  oui_pour(llm, {"Texte du paragraphe fort.", "Texte du paragraphe moyen."});
  auto pose = point("Pose", {CALFEUTREMENT, seconde});
  const auto choix = paragraphes_du_point(atelier, pose, {moyen, fort}, options);
  EXPECT_EQ(sens_demandes(llm), (std::vector<std::string>{"Texte du paragraphe fort.", "Texte du paragraphe moyen."}));
  // Both paragraphs have rank 50 and the library lists "moyen" first, yet "fort" leads. Between
  // chosen paragraphs of equal rank, the order of choice decides.
  EXPECT_EQ(choix.places, (std::vector<std::string>{"fort", "moyen"}));
  EXPECT_TRUE(choix.sans_paragraphe.empty());
}

TEST_F(ChoixDuPoint, une_reponse_vide_apres_un_arret_ne_place_rien) {
  // The answer has no text and is marked as interrupted. Such an answer must not be taken for a
  // yes, so the paragraph is not placed and the requirement is reported as having none.
  llm.repondre_selon([](const RequeteLLM&) { return ReponseLLM{.interrompue = true}; });
  auto pose = point("Pose", {CALFEUTREMENT});
  const auto choix = paragraphes_du_point(atelier, pose, {paragraphe_de_test("p", 50, {"mastic"})}, options);
  EXPECT_TRUE(choix.places.empty());
  EXPECT_TRUE(pose.blocs.empty());
  EXPECT_EQ(choix.sans_paragraphe.size(), 1U);
}

TEST_F(ChoixDuPoint, rend_par_ordre_stable_socle_declenches_choisis) {
  auto socle_tardif = paragraphe_de_test("socle-60", 60, {});
  socle_tardif.socle = true;
  auto socle_30 = paragraphe_de_test("socle-30", 30, {});
  socle_30.socle = true;
  auto declenche_10 = paragraphe_de_test("amiante-10", 10, {});
  declenche_10.declencheurs = {"amiante"};
  // This paragraph covers a word of the requirement but has a trigger that does not fire. It is
  // then no candidate for the model either: the single request below is about "choisi-30". Its
  // rank of 5 would have put it first.
  auto declenche_absent = paragraphe_de_test("plomb", 5, {"calfeutrement"});
  declenche_absent.declencheurs = {"plomb"};
  const auto choisi_30 = paragraphe_de_test("choisi-30", 30, {"calfeutrement"});
  // Triggers are tested against the requirements of the whole lot. The asbestos one is not among
  // the requirements of the point, yet it places "amiante-10" there.
  options.exigences_du_lot = {CALFEUTREMENT, Exigence{.id = "E09", .texte = "Le repérage amiante est fourni."}};
  oui_pour(llm, {"Texte du paragraphe choisi-30."});
  auto pose = point("Pose", {CALFEUTREMENT});
  const auto choix =
      paragraphes_du_point(atelier, pose, {declenche_absent, declenche_10, socle_30, choisi_30, socle_tardif}, options);
  // The rank comes first: 10, 30, 30, 60. For the tie at 30, the base paragraph goes before the
  // chosen one, because the groups are gathered as base, triggered, chosen and then sorted by a
  // stable sort.
  EXPECT_EQ(choix.places, (std::vector<std::string>{"amiante-10", "socle-30", "choisi-30", "socle-60"}));
  EXPECT_EQ(sens_demandes(llm), std::vector<std::string>{"Texte du paragraphe choisi-30."});
  ASSERT_EQ(pose.blocs.size(), 4U);
  EXPECT_EQ(type_du_bloc(pose.blocs[0]), "paragraph");
}

TEST_F(ChoixDuPoint, un_contexte_absent_du_dce_ecarte_le_paragraphe) {
  auto soins = paragraphe_de_test("soins", 50, {});
  soins.socle = true;
  // Each context listed must be present in the tender: `sante` alone is not enough, while an extra
  // `erp` does no harm. Being a base paragraph does not exempt it from this rule.
  soins.contextes = {"sante", "site_occupe"};
  struct Cas {
    std::set<std::string> contextes;
    std::vector<std::string> places;
  };
  for (const auto& c : std::vector<Cas>{{{}, {}}, {{"sante"}, {}}, {{"sante", "site_occupe", "erp"}, {"soins"}}}) {
    options.contextes = c.contextes;
    auto pose = point("Pose", {});
    EXPECT_EQ(paragraphes_du_point(atelier, pose, {soins}, options).places, c.places);
  }
  EXPECT_EQ(llm.nombre_d_appels(), 0U);
}

TEST_F(ChoixDuPoint, un_point_de_site_ne_demande_jamais_et_montre_socle_releve_et_declenches) {
  auto socle = paragraphe_de_test("socle", 50, {});
  socle.socle = true;
  auto declenche_ = paragraphe_de_test("amiante", 60, {});
  declenche_.declencheurs = {"amiante"};
  // It covers a word of the point's requirement and its meaning matches too, so on an ordinary
  // point the model would be asked about it. On a site point it is neither asked about nor placed.
  const auto candidat = paragraphe_de_test("candidat", 40, {"calfeutrement", "site"}, "Site et calfeutrement");
  options.exigences_du_lot = {Exigence{.id = "E09", .texte = "Le repérage amiante est fourni."}};
  struct Cas {
    std::vector<std::string> releve;
    std::vector<std::string> blocs;
  };
  // The survey becomes a list block between the base paragraph and the triggered one. Without a
  // survey the base paragraph disappears as well, and what was triggered stands alone.
  const std::vector<Cas> cas = {
      {{"Accès par la rue des Lilas", "Travaux de 8 h à 17 h"},
       {"Texte du paragraphe socle.", "- Accès par la rue des Lilas\n- Travaux de 8 h à 17 h\n",
        "Texte du paragraphe amiante."}},
      {{}, {"Texte du paragraphe amiante."}},
  };
  for (const auto& c : cas) {
    options.releve_du_site = c.releve;
    auto site = point("Le site et ses contraintes", {CALFEUTREMENT}, true);
    paragraphes_du_point(atelier, site, {socle, candidat, declenche_}, options);
    EXPECT_EQ(textes_des_blocs(site.blocs), c.blocs);
  }
  // No rule and no script: any request would have failed the test.
  EXPECT_EQ(llm.nombre_d_appels(), 0U);
}

TEST_F(ChoixDuPoint, le_titre_annonce_l_astreinte_meme_sans_delai_d_urgence) {
  // This base paragraph treats two of the three subjects of the title. The root "astrei" remains
  // without a paragraph, and the title step then looks for one that covers it.
  auto maintenance = paragraphe_de_test("maintenance", 50, {"maintenance", "dépannage"});
  maintenance.socle = true;
  // Covers the root but cannot fill: a required element is missing.
  ParagrapheDeBibliotheque nacelle{.id = "nacelle",
                                   .textes = {"L'astreinte dispose de {materiel_nacelle}."},
                                   .ordre = 20,
                                   .couvre = {"astreinte"},
                                   .exige = {"materiel_nacelle"}};
  ParagrapheDeBibliotheque urgence{
      .id = "urgence",
      .textes = {"Une astreinte couvre les nuits et les week-ends. L'intervention a lieu sous {delai_urgence}."},
      .ordre = 40,
      .couvre = {"Astreintes"},
      .exige = {"delai_urgence"}};
  // An equal paragraph with a later rank. Once "urgence" has served the root there is nothing left
  // to look for, so this one must not appear.
  auto suivant = urgence;
  suivant.id = "suivant";
  suivant.ordre = 45;
  // Filled the ordinary way, the paragraph stays out because its required delay is missing. The
  // first case below therefore depends on the title step being more lenient for this slot: it
  // loses the sentence with the delay and keeps the other one.
  ASSERT_FALSE(remplir(urgence.textes.front(), urgence, Registre{}));
  struct Cas {
    Registre registre;
    std::vector<std::string> blocs;
  };
  const std::vector<Cas> cas = {
      {{}, {"Une astreinte couvre les nuits et les week-ends.", "Texte du paragraphe maintenance."}},
      {{{"delai_urgence", "quatre heures"}},
       {"Une astreinte couvre les nuits et les week-ends. L'intervention a lieu sous quatre heures.",
        "Texte du paragraphe maintenance."}},
  };
  for (const auto& c : cas) {
    options.registre = c.registre;
    auto point_ = point("Maintenance, astreinte et dépannage", {});
    const auto choix = paragraphes_du_point(atelier, point_, {nacelle, urgence, maintenance, suivant}, options);
    // The ids are the same in both cases; only the text of "urgence" changes with the registry. It
    // comes before "maintenance" by its rank, 40 against 50, although it was added after it.
    EXPECT_EQ(choix.places, (std::vector<std::string>{"urgence", "maintenance"}));
    EXPECT_EQ(textes_des_blocs(point_.blocs), c.blocs);
  }
  EXPECT_EQ(llm.nombre_d_appels(), 0U);
}

TEST_F(ChoixDuPoint, un_titre_deja_traite_n_ajoute_rien) {
  // Its covered words reach all three roots of the title, so the paragraph "autre" is not added
  // despite its lower rank and its fitting subject.
  auto tout = paragraphe_de_test("tout", 50, {"maintenance", "astreinte", "dépannage"});
  tout.socle = true;
  auto pose = point("Maintenance, astreinte et dépannage", {});
  EXPECT_EQ(paragraphes_du_point(atelier, pose, {tout, paragraphe_de_test("autre", 10, {"astreinte"})}, options).places,
            std::vector<std::string>{"tout"});
}

// ---------------------------------------------------------------- assignment

const std::vector<PointDeTrame> TRAME_A_CINQ_POINTS = {
    {.titre = "Installation de chantier", .attendu = "Base vie, clôtures, accès"},
    {.titre = "Réseaux et raccordements", .attendu = "Tranchées, canalisations, essais"},
    {.titre = "Sécurité et prévention", .attendu = "Balisage, protections collectives"},
    {.titre = "Nettoyage et repli", .attendu = "Évacuation des déchets, remise en état"},
    {.titre = "Planning", .attendu = "Phasage des travaux, délais"},
};

TEST(AffecterAuxPoints, repond_par_regle_et_retombe_sur_le_point_le_plus_proche) {
  struct Cas {
    Exigence exigence;
    std::string reponse;
  };
  // A valid number wins over the words: E1 speaks of pipes, which point 2 names, but goes to point
  // 3. A number out of range or an answer without one falls back on shared words: "déchets" leads
  // E2 to point 4, "balisage" leads E3 to point 3. A 0 is followed only if no point shares a word,
  // so E4 goes to the planning while E5 leaves the section. In E7 the number is read out of a
  // sentence.
  const std::vector<Cas> cas = {
      {{.id = "E1", .texte = "Les canalisations seront éprouvées avant remblai."}, "3"},
      {{.id = "E2", .texte = "Les déchets triés partent en décharge agréée."}, "12"},
      {{.id = "E3", .texte = "Le balisage des fouilles reste éclairé la nuit."}, "Je ne sais pas."},
      {{.id = "E4", .texte = "Le phasage respecte les délais du marché."}, "0"},
      {{.id = "E5", .texte = "Les pénalités de retard courent par jour calendaire."}, "0"},
      {{.id = "E6", .texte = "Les factures passent par Chorus Pro."}, "1"},
      {{.id = "E7", .texte = "Le raccordement suit les prescriptions du concessionnaire.", .citation = "réseau public"},
       "Point 2, car il s'agit des réseaux."},
  };
  std::vector<Exigence> exigences;
  for (const auto& c : cas) exigences.push_back(c.exigence);
  PortLLMScripte llm;
  // The rule finds its case by the text of the requirement in the message, so each text in the
  // table must be unique. `cas` is captured by reference and outlives the calls. The answer
  // written for E6 is not used, since that requirement is not asked about.
  llm.repondre_selon([&cas](const RequeteLLM& requete) {
    for (const auto& c : cas)
      if (message_de(requete).find(c.exigence.texte) != std::string::npos) return ReponseLLM{.texte = c.reponse};
    ADD_FAILURE() << "exigence inconnue : " << message_de(requete);
    return ReponseLLM{};
  });
  std::vector<Passe> passes;
  const auto affectation =
      affecter_aux_points(llm, TRAME_A_CINQ_POINTS, exigences,
                          OptionsDAffectation{.consignes = CONSIGNES_DU_CHOIX,
                                              .hors_section = {"factur"},
                                              .sur_passe = [&passes](const Passe& passe) { passes.push_back(passe); }});

  const auto ids = [](const std::vector<Exigence>& liste) {
    std::vector<std::string> resultat;
    for (const auto& e : liste) resultat.push_back(e.id);
    return resultat;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> attendu = {
      {"Installation de chantier", {}},
      {"Réseaux et raccordements", {"E7"}},
      {"Sécurité et prévention", {"E1", "E3"}},
      {"Nettoyage et repli", {"E2"}},
      {"Planning", {"E4"}},
  };
  // Each point of the frame has an entry, in frame order, including one that received nothing. The
  // size is asserted because the loop below indexes both lists.
  ASSERT_EQ(affectation.par_point.size(), attendu.size());
  for (std::size_t i = 0; i < attendu.size(); ++i) {
    EXPECT_EQ(affectation.par_point[i].first, attendu[i].first);
    EXPECT_EQ(ids(affectation.par_point[i].second), attendu[i].second) << attendu[i].first;
  }
  // The list mixes the requirement that the model sent away with the one that the code sent away,
  // in the order in which they were given.
  EXPECT_EQ(ids(affectation.hors_section), (std::vector<std::string>{"E5", "E6"}));

  // The invoice clause is sent away by code, unasked.
  ASSERT_EQ(llm.nombre_d_appels(), 6U);
  for (const auto& requete : llm.requetes()) EXPECT_EQ(message_de(requete).find("factures"), std::string::npos);
  // Points are numbered from one, and 0 is offered last as the way out of the section. This is why
  // the answers in the table above count from one.
  EXPECT_EQ(message_de(llm.requetes().front()),
            "Points :\n"
            "1. Installation de chantier : Base vie, clôtures, accès\n"
            "2. Réseaux et raccordements : Tranchées, canalisations, essais\n"
            "3. Sécurité et prévention : Balisage, protections collectives\n"
            "4. Nettoyage et repli : Évacuation des déchets, remise en état\n"
            "5. Planning : Phasage des travaux, délais\n"
            "0. Hors section : clause administrative ou financière, sans réponse de méthode\n"
            "Exigence :\n" +
                ligne(exigences.front(), true));
  ASSERT_EQ(passes.size(), 6U);
  for (const auto& passe : passes) EXPECT_EQ(passe.nom, "a-affectation");
}

TEST(AffecterAuxPoints, le_point_le_plus_proche_compte_les_exigences_deja_recues) {
  const std::vector<PointDeTrame> trame = {{.titre = "Pose"}, {.titre = "Finitions"}};
  const std::vector<Exigence> exigences = {
      {.id = "E1", .texte = "Les joints silicone sont lissés."},
      {.id = "E2", .texte = "Les joints silicone restent blancs."},
      {.id = "E3", .texte = "Aucun mot partagé ici."},
  };
  PortLLMScripte llm;
  // Answers are handed out in order, one per requirement. E1 goes to point 2 by its number; E2 and
  // E3 get an empty answer and need the fallback.
  llm.repondre("2").repondre("").repondre("");
  const auto affectation =
      affecter_aux_points(llm, trame, exigences, OptionsDAffectation{.consignes = CONSIGNES_DU_CHOIX});
  ASSERT_EQ(affectation.par_point.size(), 2U);
  // E3 shares no word with any point and goes to the first one rather than out of the section,
  // since no answer said 0. The size is tested in the same expression, before the index is used.
  EXPECT_TRUE(affectation.par_point[0].second.size() == 1 && affectation.par_point[0].second[0].id == "E3");
  ASSERT_EQ(affectation.par_point[1].second.size(), 2U);
  // The titles share no word with E2. It reaches "Finitions" through E1, already placed there,
  // with which it shares "joints" and "silicone". The outcome therefore depends on the order in
  // which the requirements are handled.
  EXPECT_EQ(affectation.par_point[1].second[1].id, "E2");
  EXPECT_TRUE(affectation.hors_section.empty());
}

TEST(AffecterDansLAtelier, les_passes_vont_dans_l_atelier_de_la_section_et_un_rang_hors_limites_est_illisible) {
  PortLLMScripte llm;
  llm.repondre("1").repondre("12").repondre("0");
  Atelier atelier(llm, CONSIGNES_DU_CHOIX, application::EvenementArret{});
  // Only two of the five points are used, so 12 is out of range here as well. The points start
  // without requirements, and the assignment fills them in place.
  std::vector<PointDeBibliotheque> points = {PointDeBibliotheque::de_la_trame(TRAME_A_CINQ_POINTS[0]),
                                             PointDeBibliotheque::de_la_trame(TRAME_A_CINQ_POINTS[1])};
  const std::vector<Exigence> exigences = {
      {.id = "E1", .texte = "La base vie est clôturée.", .citation = "{trame} et {{"},
      {.id = "E2", .texte = "Les tranchées sont blindées."},
      {.id = "E3", .texte = "Les clôtures restent fermées le soir."}};
  // The return value holds the requirements sent out of the section. It is empty here although the
  // third answer is 0: "clôtures" also stands in what the first point expects, so E3 goes there.
  EXPECT_TRUE(affecter_dans_l_atelier(atelier, points, exigences).empty());
  EXPECT_EQ(points[0].exigences, (std::vector<Exigence>{exigences[0], exigences[2]}));
  EXPECT_EQ(points[1].exigences, std::vector<Exigence>{exigences[1]});
  // A quotation is inserted as it stands, never read as a field.
  EXPECT_NE(message_de(llm.requetes().front()).find("« {trame} et {{ »"), std::string::npos);
  std::vector<bool> lisibles;
  for (const auto& passe : atelier.passes()) {
    EXPECT_EQ(passe.nom, "a-affectation");
    lisibles.push_back(passe.lisible);
  }
  // A 0 that shares a word with a point only missed the point: still readable.
  EXPECT_EQ(lisibles, (std::vector<bool>{true, false, true}));
}

TEST(AffecterDansLAtelier, une_trame_sans_point_envoie_tout_hors_section_sans_demander) {
  PortLLMScripte llm;
  Atelier atelier(llm, CONSIGNES_DU_CHOIX, application::EvenementArret{});
  std::vector<PointDeBibliotheque> aucun;
  const std::vector<Exigence> une = {{.id = "E1", .texte = "La base vie est clôturée."}};
  // With no point to offer there is nothing to ask. The requirements come back as outside the
  // section, without a request.
  EXPECT_EQ(affecter_dans_l_atelier(atelier, aucun, une), une);
  EXPECT_EQ(llm.nombre_d_appels(), 0U);
}

TEST(AffecterAuxPoints, une_panne_du_modele_n_est_pas_rattrapee) {
  PortLLMScripte llm;
  // One failure is scripted for each of the two calls below. The exception must pass through:
  // turning it into an unreadable answer would send the requirement to the fallback and hide that
  // the server cannot be reached.
  llm.echouer("serveur injoignable").echouer("serveur injoignable");
  const std::vector<Exigence> une = {{.id = "E1", .texte = "La base vie est clôturée."}};
  EXPECT_THROW(affecter_aux_points(llm, TRAME_A_CINQ_POINTS, une, OptionsDAffectation{.consignes = CONSIGNES_DU_CHOIX}),
               std::runtime_error);
  Atelier atelier(llm, CONSIGNES_DU_CHOIX, application::EvenementArret{});
  auto pose = PointDeBibliotheque{.titre = "Pose", .exigences = {CALFEUTREMENT}};
  // The paragraph covers "mastic", which the requirement names. Without a score above zero no
  // request would be made, and so nothing would be thrown.
  EXPECT_THROW(paragraphes_du_point(atelier, pose, {paragraphe_de_test("p", 50, {"mastic"})}, OptionsDuChoix{}),
               std::runtime_error);
}

// ---------------------------------------------------------------- a whole trade

// A small electrical trade as the card catalogue hands it over: a frame and
// three library files, parsed.
commun::JsonOrdonne json_du_metier(std::string_view texte) { return commun::lire_json_ordonne(texte).valeur(); }

TEST(ChoixDUnMetier, affecte_puis_choisit_les_paragraphes_de_chaque_point) {
  const auto trame = trame_depuis(json_du_metier(R"({
    "id": "electricite", "section": "Méthodologie", "hors_section": ["penalit", "factur"],
    "points": [
      {"titre": "Le site et ses contraintes", "attendu": "Accès, horaires, obligations", "site": true},
      {"titre": "Distribution et tableaux", "attendu": "Tableaux, câbles, repérage"},
      {"titre": "Sources de secours et surtensions", "attendu": "Parafoudres, groupes, onduleurs"},
      {"titre": "Maintenance, astreinte et dépannage", "attendu": "Visites, dépannages"}
    ]})"));
  // Three files for four points: the maintenance point has none. The keys of the result are the
  // `point` names, which must equal the titles of the frame for the lookup below to succeed.
  const auto bibliotheque = bibliotheque_depuis({
      {"le_site_et_ses_contraintes.toml", json_du_metier(R"({"corps": "electricite",
        "point": "Le site et ses contraintes",
        "paragraphes": [{"id": "site-acces", "socle": true,
                         "texte": "Les accès au site sont reconnus avant le démarrage."}]})")},
      {"distribution_tableaux.toml", json_du_metier(R"({"corps": "electricite", "point": "Distribution et tableaux",
        "paragraphes": [
          {"id": "dist-socle", "socle": true, "couvre": ["tableaux"], "texte": "Les tableaux sont repérés selon le schéma."},
          {"id": "dist-cables", "ordre": 30, "couvre": ["câbles", "cheminement"],
           "sens": "Pose des câbles sur chemins de câbles",
           "texte": "Les câbles sont posés sur chemins de câbles, sans surcharge."}]})")},
      {"sources_de_secours_et_surtensions.toml", json_du_metier(R"({"corps": "electricite",
        "point": "Sources de secours et surtensions",
        "paragraphes": [
          {"id": "parafoudres", "couvre": ["parafoudre", "surtension"],
           "sens": "Protection contre les surtensions par parafoudres",
           "texte": "Les parafoudres protègent les tableaux contre les surtensions."},
          {"id": "groupe", "couvre": ["groupe électrogène", "source"], "sens": "Raccordement d'un groupe de secours",
           "texte": "Un groupe électrogène de secours est raccordé."}]})")},
  });
  const std::vector<Exigence> exigences = {
      {.id = "E1", .texte = "Les accès au site se font par la rue des Écoles."},
      {.id = "E2", .texte = "Les câbles cheminent sur chemins de câbles en faux plafond."},
      {.id = "E3", .texte = "Les tableaux divisionnaires reçoivent des parafoudres contre les surtensions."},
      {.id = "E4", .texte = "Les pénalités de retard s'appliquent par jour."},
      {.id = "E5", .texte = "La maintenance préventive est annuelle."},
  };
  // E4 has no entry: the root "penalit" of the frame catches "pénalités" once accents are removed,
  // so the requirement is sent away before the model is asked.
  const std::map<std::string, std::string> rangs = {{"E1", "1"}, {"E2", "2"}, {"E3", "3"}, {"E5", "4"}};

  PortLLMScripte llm;
  // One rule serves both phases, since the same model goes on to the choice afterwards. The
  // opening "Points :" marks an assignment request; anything else is treated as a question about
  // one paragraph.
  llm.repondre_selon([&](const RequeteLLM& requete) {
    const auto message = message_de(requete);
    if (message.starts_with("Points :")) {
      for (const auto& e : exigences)
        if (message.find(e.texte) != std::string::npos && rangs.contains(e.id))
          return ReponseLLM{.texte = rangs.at(e.id)};
      return ReponseLLM{.texte = "?"};
    }
    const auto sens = sens_demande(requete);
    const bool oui = sens.find("surtensions") != std::string::npos || sens.find("câbles") != std::string::npos;
    return ReponseLLM{.texte = oui ? "oui" : "non"};
  });
  const application::EvenementArret arret;
  const auto affectation = affecter_aux_points(
      llm, trame.points, exigences,
      OptionsDAffectation{.consignes = CONSIGNES_DU_CHOIX, .arret = arret, .hors_section = trame.hors_section});
  ASSERT_EQ(affectation.hors_section.size(), 1U);
  EXPECT_EQ(affectation.hors_section[0].id, "E4");
  EXPECT_EQ(llm.nombre_d_appels(), 4U);

  Atelier atelier(llm, CONSIGNES_DU_CHOIX, arret);
  std::vector<std::string> textes_des_donnees;
  for (const auto& e : exigences) textes_des_donnees.push_back(e.texte);
  // No registry is given, so an element that a text commits to counts as declared only if
  // something else declares it. This is what keeps the generator paragraph out further down.
  const OptionsDuChoix options{.contextes = contextes_du_dce(textes_des_donnees),
                               .exigences_du_lot = exigences,
                               .graine = "memoire.pdf|Lot 11 Électricité",
                               .releve_du_site = {"Accès par la rue des Écoles"}};
  std::vector<std::vector<std::string>> blocs;
  std::vector<std::string> titres;
  std::vector<std::size_t> sans_paragraphe;
  for (std::size_t i = 0; i < trame.points.size(); ++i) {
    auto point = PointDeBibliotheque::de_la_trame(trame.points[i]);
    point.exigences = affectation.par_point[i].second;
    // `find` is used because a point may have no file; `at` would throw for the maintenance point.
    // That point is then handled with an empty library and leaves its requirement without a
    // paragraph.
    const auto trouve = bibliotheque.find(point.titre);
    const auto choix = paragraphes_du_point(
        atelier, point, trouve == bibliotheque.end() ? std::vector<ParagrapheDeBibliotheque>{} : trouve->second,
        options);
    blocs.push_back(textes_des_blocs(point.blocs));
    // The title is computed after the blocks, because the text decides which optional subjects
    // stay. Doing it earlier would judge the title against an empty text.
    titres.push_back(titre_tenu(point.titre, texte_des_blocs(point.blocs)));
    sans_paragraphe.push_back(choix.sans_paragraphe.size());
  }
  // In the second point the cables come before the base paragraph because of their ranks, 30
  // against the default 50. The last point has no library and therefore no block.
  EXPECT_EQ(blocs, (std::vector<std::vector<std::string>>{
                       {"Les accès au site sont reconnus avant le démarrage.", "- Accès par la rue des Écoles\n"},
                       {"Les câbles sont posés sur chemins de câbles, sans surcharge.",
                        "Les tableaux sont repérés selon le schéma."},
                       // The title announces emergency sources, but the generator paragraph commits to an
                       // element nothing declares: it cannot fill, so nothing is added.
                       {"Les parafoudres protègent les tableaux contre les surtensions."},
                       {},
                   }));
  // The third title loses "Sources de secours", which the placed text does not treat. The fourth
  // loses "astreinte" even though its text is empty, and keeps the two subjects that are not
  // optional.
  EXPECT_EQ(titres, (std::vector<std::string>{"Le site et ses contraintes", "Distribution et tableaux", "Surtensions",
                                              "Maintenance et dépannage"}));
  // The first 1 is E1: a site point asks nothing, so its requirement is counted as having no
  // paragraph although blocks are shown. The last is E5, whose point has no library.
  EXPECT_EQ(sans_paragraphe, (std::vector<std::size_t>{1, 0, 0, 1}));
  // One choice asked per requirement of the two points that have candidates; none on the site point.
  EXPECT_EQ(atelier.passes().size(), 2U);
}

}  // namespace
}  // namespace orvalin::kernel::redaction::choix_essais
