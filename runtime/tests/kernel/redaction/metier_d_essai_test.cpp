// A trade written by the test as the card loader hands it over (a frame, three
// library files, a link file), and the drafting core run on it against the
// scripted model answering each pass by rule: the reading of the tender file,
// the assignment of its requirements to the frame, a guided section, the
// paragraphs of one point and the links it is served.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "kernel/redaction/choix.hpp"
#include "kernel/redaction/lecture.hpp"
#include "kernel/redaction/section.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace metier_d_essai {
namespace {

using commun::JsonOrdonne;

// These titles are the keys that tie the test data together: the library is looked up by them and
// links name them as their points. They must stay identical to the titles in the JSON below,
// accents and apostrophes included.
const std::string SITE = "Le site et ses contraintes";
const std::string RESEAUX = "Réseaux d'eau froide et d'eau chaude";
const std::string ESSAIS = "Essais, rinçage et désinfection";

// The two technical points name "cctp" as their document, which keeps the price schedule out of
// their reading. The "hors_section" entries are unaccented stems, so "penalit" catches
// "Pénalités". The clause hangs on the third point and is found through the word "astreinte".
JsonOrdonne trame_du_metier() {
  return JsonOrdonne::parse(R"({
    "id": "plomberie", "nom": "Plomberie sanitaire", "section": "Méthodologie d'exécution",
    "mots_du_lot": ["plomberie", "sanitaire"],
    "points": [
      {"titre": "Le site et ses contraintes", "attendu": "accès, horaires, site occupé", "site": true},
      {"titre": "Réseaux d'eau froide et d'eau chaude", "attendu": "tubes, calorifugeage, bouclage",
       "questions": ["Quelle protection des réseaux est exigée ?"], "pieces": ["cctp"]},
      {"titre": "Essais, rinçage et désinfection", "attendu": "essais de pression, désinfection, légionelles",
       "questions": ["Quelle désinfection avant la mise en service ?", "Quels essais de pression ?"],
       "pieces": ["cctp"]}
    ],
    "hors_section": ["penalit", "factur"],
    "clauses": [{"id": "urgence", "point": "Essais, rinçage et désinfection",
                 "question": "Sous quel délai intervenir en urgence ?", "indices": ["astreinte"], "maximum": 2}]
  })");
}

// Two files feed the same point, and their "ordre" values interleave: 10 in the second file, 20
// and 40 in the first. Loading must therefore merge and sort them. "calorifuge" is not a base
// paragraph, so it needs a matching requirement, and its last sentence mentions a lift that the
// register will not declare.
std::vector<FichierDeBibliotheque> bibliotheque_du_metier() {
  return {
      {"plomberie/reseaux_a.toml", JsonOrdonne::parse(R"({
        "corps": "plomberie", "point": "Réseaux d'eau froide et d'eau chaude",
        "paragraphes": [
          {"id": "socle-reseaux", "socle": true, "ordre": 20,
           "texte": "{conducteur}, conducteur de travaux, valide le tracé des réseaux avec le maître d'œuvre."},
          {"id": "calorifuge", "ordre": 40, "couvre": ["calorifug"], "sens": "Calorifugeage des réseaux d'eau chaude",
           "texte": "Les réseaux d'eau chaude sont calorifugés sur toute leur longueur. Une nacelle est mise en place."}
        ]})")},
      {"plomberie/reseaux_b.toml", JsonOrdonne::parse(R"({
        "corps": "plomberie", "point": "Réseaux d'eau froide et d'eau chaude",
        "paragraphes": [{"id": "reperage", "socle": true, "ordre": 10,
                         "texte": "Les réseaux existants sont repérés avant toute dépose."}]})")},
      {"plomberie/essais.toml", JsonOrdonne::parse(R"({
        "corps": "plomberie", "point": "Essais, rinçage et désinfection",
        "paragraphes": [{"id": "legionelles", "declencheurs": ["legionellose+piece:cctp"], "ordre": 30,
                         "texte": "Les réseaux sont désinfectés avant la mise en service."}]})")},
  };
}

// Both links aim at the same point and both find their index in the citations given later. Only
// the slot in their answer separates them: the register used there has conducteur but no
// delai_urgence.
JsonOrdonne liens_du_metier() {
  return JsonOrdonne::parse(R"({"corps": "plomberie", "liens": [
    {"id": "desinfection", "contrainte": "désinfection des réseaux", "indices": ["désinfection"],
     "points": ["Essais, rinçage et désinfection"], "reponse": "Désinfection conduite par {conducteur}."},
    {"id": "urgence", "contrainte": "délai d'urgence", "indices": ["astreinte"],
     "points": ["Essais, rinçage et désinfection"], "reponse": "Intervention sous {delai_urgence}."}
  ]})");
}

// E02 stands for E07 as well, which has no entry of its own and shows up only in what the headings
// declare. E03 is the one meant to leave the section. The citations of E01 and E02 repeat
// sentences of the tender pages below word for word.
std::vector<Exigence> exigences_du_lot() {
  return {
      {.id = "E01", .texte = "Les réseaux d'eau chaude seront calorifugés",
       .citation = "Les réseaux d'eau chaude sanitaire seront calorifugés sur toute leur longueur.",
       .piece = "Lot_05-CCTP.pdf", .page = 2},
      {.id = "E02", .texte = "Désinfection des réseaux avant la mise en service",
       .citation = "Une désinfection des réseaux est réalisée avant la mise en service, contre la légionellose.",
       .piece = "Lot_05-CCTP.pdf", .page = 3, .doublons = {"E07"}},
      {.id = "E03", .texte = "Pénalités de retard", .citation = "Les pénalités de retard sont de 100 € par jour.",
       .piece = "CCAP.pdf", .page = 5},
  };
}

// Page 1 holds the on-call duty that the clause survey must find, and page 3 gives 10 bars,
// against which a wrong quotation is tested. The schedule also mentions disinfection, so reading
// it by mistake could produce a note.
std::vector<PieceDuDce> dce() {
  return {
      {"Lot_05-CCTP.pdf",
       {{1, "Lot 05 : plomberie sanitaire.\nLe titulaire assure une astreinte téléphonique pour les interventions "
            "urgentes sur les réseaux."},
        {2, "Les réseaux d'eau chaude sanitaire seront calorifugés sur toute leur longueur."},
        {3, "Une désinfection des réseaux est réalisée avant la mise en service, contre la légionellose. Les "
            "essais de pression sont faits à 10 bars."}}},
      {"DQE lot 5.xlsx", {{1, "1.1 | Désinfection des réseaux | Ens | 1"}}},
  };
}

// Each template opens with a bracketed tag, which is how the scripted model tells the passes
// apart. Changing a tag here means changing the matching rule in repondre. The layout of the
// paragraph template matters too, since the subject is cut out of it by position.
Consignes consignes() {
  Consignes c;
  c.systeme = "Tu rédiges le mémoire technique d'une entreprise de plomberie.";
  c.points = "[a-points] {titre}\n{exigences}";
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.paragraphes = "[b-paragraphes] {point} | {attendu}\n{exigences}\n{profil}\n{deja_dit}";
  c.preuves = "[c-preuves] {titre} figure {figure}\n{photos}";
  c.relecture = "[d-relecture] {titre}\n{exigences}\n{texte}";
  c.couverture = "[d-couverture] {exigence}\n{texte}";
  c.forme = "[e-forme] {titres}\n{texte}";
  c.choisir = "[b-choix] {exigence}\n{sens}";
  return c;
}

// Returns the tag between the brackets that open the last message, such as "a-affectation". A
// request without one gives an empty string, which no rule accepts, so the test fails on it.
std::string passe_de(const RequeteLLM& requete) {
  const std::string& t = requete.messages.back().texte;
  return t[0] == '[' ? t.substr(1, t.find(']') - 1) : std::string();
}

// 210 words on the point, its subject said once, never a number.
std::string paragraphe_sur(const std::string& sujet) {
  std::string texte = "Notre équipe traite " + sujet + " avec soin.";
  for (int i = 0; i < 40; ++i) texte += " Le chef suit le lot pas à pas.";
  // The misspelt "chantierr" is planted on purpose: the form pass has a rule that corrects it, and
  // the section test checks that it is gone from the paragraphs.
  return texte + " Le chantierr reste propre.";
}

// The model of the test, one rule per pass.
ReponseLLM repondre(const RequeteLLM& requete) {
  const std::string& demande = requete.messages.back().texte;
  const std::string passe = passe_de(requete);
  auto dit = [&](std::string_view mot) { return demande.find(mot) != std::string::npos; };
  std::string texte;
  if (passe == "a-affectation") {
    // Only the text from the last bullet on is examined. The request also carries the frame, whose
    // own words include "calorifugeage" and "désinfection" and would otherwise decide the answer.
    // Without any bullet, substr would throw.
    const std::string exigence = demande.substr(demande.rfind("\n- "));
    // The answers are numbered from one and worded differently on purpose, "Point 2." and a bare
    // "3", so both forms have to be understood. "0" means that no point fits.
    texte = exigence.find("calorifug") != std::string::npos   ? "Point 2."
            : exigence.find("infection") != std::string::npos ? "3"
                                                               : "0";
  } else if (passe == "b-paragraphes") {
    // The tag "[b-paragraphes]" and its space take 16 characters, so the point's title starts at
    // index 16 and runs up to the " |" that precedes what is expected.
    texte = paragraphe_sur(demande.substr(16, demande.find(" |") - 16));
  } else if (passe == "c-preuves") {
    // The number 4 and the null are there to be converted: the finished table must hold "4" and an
    // empty string.
    texte = R"({"paragraphe": "Nos moyens sont listés ci-dessous.", "tableau": {"colonnes": ["Moyen", "Nombre"],
              "lignes": [["Plombiers", 4], ["Camion", null]]}, "photo": "", "legende": ""})";
  } else if (passe == "d-couverture") {
    texte = "oui";
  } else if (passe == "e-forme") {
    texte = R"({"corrections": [{"avant": "chantierr", "apres": "chantier"}], "titres": [], "supprimer": []})";
  } else if (passe == "b-choix") {
    texte = dit("Calorifugeage") ? "Oui." : "non";
  } else if (passe == "lecture") {
    // Only the request showing page 3 together with question P3-Q1 gets notes. The answer is
    // wrapped in loose text, and its first quotation has no accents and stops short of the full
    // sentence, so the reader has to find the original. The second quotes 12 bars where the page
    // says 10, and must be rejected.
    if (dit("[page 3]") && dit("P3-Q1"))
      texte = R"(Notes : [{"q": "Q1", "reponse": "Désinfection avant mise en service",
                 "citation": "une desinfection des reseaux est realisee avant la mise en service", "page": 3},
                {"q": "Q2", "reponse": "10 bars", "citation": "essais à 12 bars", "page": 3}])";
    else
      texte = "[]";
  } else {
    // Any other pass fails the test without stopping it, and an empty answer is returned. No rule
    // covers "a-points" or "d-relecture", so this also shows that a section guided by a frame does
    // without them here.
    ADD_FAILURE() << "passe inattendue : " << demande;
  }
  return ReponseLLM{.texte = texte};
}

TEST(MetierDEssai, la_lecture_l_affectation_une_section_et_les_paragraphes_d_un_point) {
  const Trame trame = trame_depuis(trame_du_metier());
  const Bibliotheque bibliotheque = bibliotheque_depuis(bibliotheque_du_metier());
  const std::vector<Lien> liens = liens_depuis(liens_du_metier());
  ASSERT_EQ(trame.points.size(), 3u);
  ASSERT_EQ(bibliotheque.at(RESEAUX).size(), 3u);
  EXPECT_EQ(bibliotheque.at(RESEAUX)[0].id, "reperage");  // the second file's paragraph comes first by its order

  soutien::PortLLMScripte llm;
  llm.repondre_selon(repondre);

  // The reading: the price schedule is not read for points that name the CCTP;
  // a note's matter is the tender file's own sentence; the survey adds the urgency clause.
  const Lecture lecture = lire_avec_les_questions(
      llm, dce(), trame.points,
      OptionsDeLecture{.systeme = "Tu lis un DCE.", .consigne = "[lecture] {piece}\n{questions}\n{plage}",
                       .clauses = trame.clauses, .lot = "Lot 05 : plomberie sanitaire"});
  // One note comes from the model and one from the survey. The model never mentions the on-call
  // duty, so the second note can only come from the clause's own index.
  ASSERT_EQ(lecture.notes.size(), 2u);
  EXPECT_EQ(lecture.notes[0].point, ESSAIS);
  EXPECT_EQ(lecture.notes[0].citation,
            "Une désinfection des réseaux est réalisée avant la mise en service, contre la légionellose.");
  EXPECT_EQ(lecture.notes[0].page, 3);
  EXPECT_EQ(lecture.notes[1].clause, "urgence");
  EXPECT_EQ(lecture.bilan.rejetees, 1);
  EXPECT_EQ(lecture.bilan.clauses, 1);

  // The assignment: the penalty clause leaves the section without a request.
  const std::size_t avant = llm.nombre_d_appels();
  const Affectation affectation = affecter_aux_points(
      llm, trame.points, exigences_du_lot(), OptionsDAffectation{.consignes = consignes(), .hors_section = trame.hors_section});
  // The counter already includes the reading, hence the difference. Three requirements cost two
  // calls, because "penalit" sets E03 aside before the model is asked.
  EXPECT_EQ(llm.nombre_d_appels() - avant, 2u);
  ASSERT_EQ(affectation.par_point.size(), 3u);
  // A point that receives nothing keeps its place with an empty list, so positions in the result
  // still follow the frame.
  EXPECT_TRUE(affectation.par_point[0].second.empty());
  ASSERT_EQ(affectation.par_point[1].second.size(), 1u);
  EXPECT_EQ(affectation.par_point[1].second[0].id, "E01");
  ASSERT_EQ(affectation.par_point[2].second.size(), 1u);
  EXPECT_EQ(affectation.par_point[2].second[0].id, "E02");
  ASSERT_EQ(affectation.hors_section.size(), 1u);
  EXPECT_EQ(affectation.hors_section[0].id, "E03");

  // A guided section over the frame's points: headings declare their
  // requirements with the duplicates', proofs come as text cells, the form
  // pass mends a typo.
  const SectionRedigee section = rediger_section(
      llm, trame.section, exigences_du_lot(),
      OptionsDeSection{.profil = "Entreprise de plomberie, quatre plombiers.", .consignes = consignes(),
                       .trame = trame.points, .hors_section = trame.hors_section});
  ASSERT_FALSE(section.blocs.empty());
  // The top heading declares E01 and E02 plus the duplicate E07 carried by E02, but not E03, which
  // is reported apart as outside the section.
  EXPECT_EQ(section.blocs[0], bloc_titre("Méthodologie d'exécution", 1, {"E01", "E02", "E07"}));
  std::vector<std::string> points;
  // Starting from false makes the test fail when no table is produced at all, not only when its
  // cells are wrong.
  bool tableau_en_texte = false;
  for (const auto& b : section.blocs) {
    if (type_du_bloc(b) == "heading" && b["level"] == 2) points.push_back(b["text"]);
    if (type_du_bloc(b) == "table")
      tableau_en_texte = b["rows"] == JsonOrdonne::parse(R"([["Plombiers", "4"], ["Camion", ""]])");
    if (type_du_bloc(b) == "paragraph") {
      EXPECT_EQ(b["text"].get<std::string>().find("chantierr"), std::string::npos);
    }
  }
  // Every point of the frame gets its level 2 heading in frame order, including the site point, to
  // which no requirement was assigned.
  EXPECT_EQ(points, (std::vector<std::string>{SITE, RESEAUX, ESSAIS}));
  EXPECT_TRUE(tableau_en_texte);
  EXPECT_EQ(section.hors_section, std::vector<std::string>{"E03"});

  // The paragraphs of one point: base paragraphs in order, the one the model
  // confirms, slots filled from the register, the undeclared lift dropped.
  Atelier atelier(llm, consignes(), application::EvenementArret());
  // The point is built from the frame and given only the requirements assigned to it above, here
  // E01. The call that follows writes its result into blocs.
  PointDeBibliotheque reseaux = PointDeBibliotheque::de_la_trame(trame.points[1]);
  reseaux.exigences = affectation.par_point[1].second;
  paragraphes_du_point(atelier, reseaux, bibliotheque.at(RESEAUX),
                       OptionsDuChoix{.exigences_du_lot = exigences_du_lot(),
                                      .registre = {{"conducteur", "Marc Roy"}},
                                      .graine = "/docs/memoire.pdf|Lot 05"});
  // The order is 10, 20, 40 across both files. The calorifuge paragraph is there because the
  // scripted model answers "Oui." to its sens, and it has lost its lift sentence since the
  // register holds only conducteur.
  EXPECT_EQ(reseaux.blocs,
            (Blocs{bloc_paragraphe("Les réseaux existants sont repérés avant toute dépose."),
                   bloc_paragraphe("Marc Roy, conducteur de travaux, valide le tracé des réseaux avec le maître d'œuvre."),
                   bloc_paragraphe("Les réseaux d'eau chaude sont calorifugés sur toute leur longueur.")}));

  // The links of a point: the urgency provision waits for its deadline.
  const auto servis = liens_du_point(liens, ESSAIS, {exigences_du_lot()[1].citation, "une astreinte est due"},
                                     {{"conducteur", "Marc Roy"}}, contextes_du_dce({exigences_du_lot()[1].texte}));
  // Both links match a citation, yet the urgency one is left out whole rather than served with an
  // unfilled slot.
  ASSERT_EQ(servis.size(), 1u);
  EXPECT_EQ(servis[0].second, "Désinfection conduite par Marc Roy.");
}

// Names are reached through kernel rather than redaction, so dropping one from the public header
// breaks the build here. The values checked are small samples of behaviour.
TEST(MetierDEssai, la_face_publique_du_moteur_offre_les_noms_de_la_redaction) {
  // The leading zero is dropped: "05" is read as the number 5.
  EXPECT_EQ(kernel::numeros_de_lots("Lot 05 : plomberie"), (std::set<std::int64_t>{5}));
  // An element asked for but absent from the texts, here badges, is left out of the map instead of
  // being given a negative value.
  EXPECT_EQ(kernel::elements_portes({"Une nacelle est prévue."}, {"materiel_nacelle", "badges"}),
            (std::map<std::string, std::string>{{"materiel_nacelle", "oui"}}));
  EXPECT_EQ(kernel::HORAIRES.size(), 7u);
  const kernel::Photo photo{.chemin = "/p/a.jpg", .description = "Une nacelle"};
  const kernel::RoleExclusif role{.nom = "Marc Roy", .fonction = "conducteur de travaux"};
  // The match comes from the description, since the path "/p/a.jpg" does not contain the word.
  EXPECT_TRUE(photo_utile(photo, "nacelle"));
  // The sentence gives Marc Roy's function to Jean, and it comes back unchanged.
  EXPECT_EQ(rendre_les_roles("Jean est conducteur de travaux.", {role}), "Jean est conducteur de travaux.");
}

}  // namespace
}  // namespace metier_d_essai
}  // namespace orvalin::kernel::redaction
