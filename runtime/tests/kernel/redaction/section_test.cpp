// A guided section written against the scripted model, each pass answered by
// rule: the points (the model's, the code's own, the frame's), the writing of
// each point with its share of the facts, proofs, coverage, the form pass and
// the locked-facts mode with its number check.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/redaction/section.hpp"
#include "kernel/redaction/section_passes.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace section_test {
namespace {

using commun::JsonOrdonne;

// n words, six to a sentence, none of four letters or more: never a repeat,
// never a number.
std::string remplissage(int n, bool autre = false) {
  // Two word lists of six, the sixth word carrying the full stop. A test that needs to tell a
  // first answer from a second asks for one text from each list and compares the whole string.
  static const std::vector<std::string> un{"Un", "mur", "sec", "tel", "que", "vu."};
  static const std::vector<std::string> deux{"Le", "sol", "dur", "est", "mis", "ici."};
  const std::vector<std::string>& suite = autre ? deux : un;
  std::string texte;
  for (int i = 0; i < n; ++i) {
    if (i > 0) texte += " ";
    texte += suite[static_cast<std::size_t>(i % 6)];
  }
  // A text cut in mid-sentence gets its own full stop, while a multiple of six already ends on
  // one: 220 words stop at "tel." and 240 at "vu.". The stop sticks to the last word, so the word
  // count stays n, which the length limits tested below depend on.
  if (n % 6 != 0) texte += ".";
  return texte;
}

Consignes consignes_guidees() {
  // Each template opens with its pass name in brackets, the mark by which the bench finds the rule
  // that answers. The labels and line breaks around the fields matter as well, since tests match
  // whole stretches such as "Profil :" followed by the facts. The form template is left unset
  // here, and the form pass does not run until a test sets it.
  Consignes c;
  c.systeme = "Tu rédiges un mémoire technique.";
  c.points = "[a-points] {titre}\n{exigences}";
  c.paragraphes =
      "[b-paragraphes] {titre} | {point} | {attendu} | {roles}\nExigences :\n{exigences}\nProfil :\n{profil}\n"
      "Déjà dit :\n{deja_dit}";
  c.preuves = "[c-preuves] {titre} | figure {figure}\n{profil}\nPhotos :\n{photos}";
  c.relecture = "[d-relecture] {titre}\n{exigences}\n{texte}";
  c.couverture = "[d-couverture] {exigence}\n{texte}";
  return c;
}

Consignes consignes_verrouillees() {
  // The guided templates stay as they are and three are added: giving a requirement to a frame
  // point, sharing out the facts, and rewriting an uncovered point. In {trame}\n{exigence} the
  // requirement comes last, and the assignment rules below count on that to find it.
  Consignes c = consignes_guidees();
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.attribuer = "[b-attribuer] {point} | {attendu}\n{exigences}\n{faits}";
  c.reecrire = "[d-reecriture] {point} | {attendu}\n{texte}\n{exigences}\n{profil}\n{roles}";
  return c;
}

// The scripted model answering each pass by the mark its template opens with.
struct BancDeSection {
  using Regle = std::function<std::string(const std::string& demande)>;
  soutien::PortLLMScripte llm;
  // Default answers that let a section go through with no retry except in the points pass. Its
  // prose cannot be read, so the points are the code's own; 220 words clear the minimum of 200;
  // "oui" covers each requirement; "{}" adds no proof. A test then replaces just the rule of the
  // pass it studies.
  std::map<std::string, Regle> regles{
      {"a-points", [](const std::string&) { return std::string("je ne sais pas"); }},
      {"a-affectation", [](const std::string&) { return std::string("1"); }},
      {"b-paragraphes", [](const std::string&) { return remplissage(220); }},
      {"b-attribuer", [](const std::string&) { return std::string("{}"); }},
      {"c-preuves", [](const std::string&) { return std::string("{}"); }},
      {"d-couverture", [](const std::string&) { return std::string("oui"); }},
      {"d-relecture", [](const std::string&) { return std::string(R"({"non_couvertes": []})"); }},
      {"d-reecriture", [](const std::string&) { return remplissage(220, true); }},
      {"e-forme", [](const std::string&) { return std::string("{}"); }},
  };

  // The rule is looked up when the request comes, not when the bench is built, so a test may
  // replace or erase rules after construction. The lambda holds this: a copied bench would keep
  // answering from the rules of the first one, hence one local bench per test.
  BancDeSection() {
    llm.repondre_selon([this](const RequeteLLM& requete) {
      const std::string demande = requete.messages.empty() ? std::string() : requete.messages.back().texte;
      const auto regle = regles.find(nom_de_la_passe(demande));
      // A pass without a rule marks the test as failed but lets it run on with an empty answer,
      // because a fatal assertion cannot return from a lambda that gives a value. Erasing a rule
      // is thus a way to state that its pass must not be asked.
      if (regle == regles.end()) ADD_FAILURE() << "passe inattendue : " << demande;
      return ReponseLLM{.texte = regle == regles.end() ? std::string() : regle->second(demande)};
    });
  }

  // Reads the name between the brackets: "[a-points] Méthodologie" gives "a-points". An empty
  // request, or one that does not open with a bracket, gives an empty name, which no rule bears.
  static std::string nom_de_la_passe(const std::string& demande) {
    if (demande.empty() || demande[0] != '[') return {};
    return demande.substr(1, demande.find(']') - 1);
  }

  // Requests of one pass, in the order they were made. Rules call this while they are answering
  // and count the current request in it, so a size of 1 means the first answer is being given.
  // That holds as long as the scripted port records a request before it asks for the answer.
  std::vector<std::string> demandes(const std::string& nom) const {
    std::vector<std::string> faites;
    for (const auto& r : llm.requetes())
      if (!r.messages.empty() && nom_de_la_passe(r.messages.back().texte) == nom) faites.push_back(r.messages.back().texte);
    return faites;
  }
};

Exigence exigence(std::string id, std::string texte, std::string citation = {}) {
  return {.id = std::move(id), .texte = std::move(texte), .citation = std::move(citation)};
}

std::vector<Exigence> exigences_numerotees(std::size_t n) {
  std::vector<Exigence> e;
  for (std::size_t i = 1; i <= n; ++i) {
    // Ids are padded to two digits, E01 to E09 and then E10, and the text repeats the id, so no
    // two requirements read alike.
    const std::string id = (i < 10 ? "E0" : "E") + std::to_string(i);
    e.push_back(exigence(id, "Disposition " + id));
  }
  return e;
}

// The headings of a level: their texts and declared requirements.
std::vector<std::pair<std::string, std::vector<std::string>>> titres(const SectionRedigee& s, int niveau) {
  // A heading without declared requirements yields an empty list instead of being skipped, so a
  // frame point that received nothing can still be compared in its place.
  std::vector<std::pair<std::string, std::vector<std::string>>> t;
  for (const auto& b : s.blocs)
    if (type_du_bloc(b) == "heading" && b.at("level").get<int>() == niveau)
      t.emplace_back(b.at("text").get<std::string>(),
                     b.contains("requirements") ? b.at("requirements").get<std::vector<std::string>>()
                                                : std::vector<std::string>{});
  return t;
}

std::vector<std::string> paragraphes(const SectionRedigee& s) {
  std::vector<std::string> p;
  for (const auto& b : s.blocs)
    if (type_du_bloc(b) == "paragraph") p.push_back(b.at("text").get<std::string>());
  return p;
}

// One entry for each run of the named pass, in order. The length counts too: {false, false} says
// that the pass ran twice, that both answers were unreadable and that there was no third attempt.
std::vector<bool> lisibilites(const SectionRedigee& s, const std::string& nom) {
  std::vector<bool> l;
  for (const auto& p : s.passes)
    if (p.nom == nom) l.push_back(p.lisible);
  return l;
}

bool contient(const std::string& texte, const std::string& morceau) { return texte.find(morceau) != std::string::npos; }

// --- Points of the model and of the code -------------------------------------

struct CasDeRepli {
  const char* nom;
  std::size_t exigences;
  // Given to each points request of the case, so the second attempt fails just as the first did.
  std::string reponse;
  // Raises the stop flag before the section starts, to be paired with an empty answer.
  bool arret;
  // Expected headings with the number of requirements under each. Nine requirements make 6 and 3
  // with numbered titles; four fit in one group, whose title then bears no number.
  std::vector<std::pair<std::string, std::size_t>> points;
};

TEST(SectionPoints, deux_reponses_illisibles_donnent_les_points_de_l_entreprise_par_six) {
  // Each answer fails in its own way: no JSON at all, an array cut before it closes, ids of which
  // none is a plain string, a title with nothing left once its asterisks are removed, and no text.
  // All of them must lead to the same fallback, so that no requirement is lost with a bad answer.
  const std::vector<CasDeRepli> cas{
      {"prose", 9, "Je propose trois parties.", false,
       {{"Engagements de l'entreprise (1)", 6}, {"Engagements de l'entreprise (2)", 3}}},
      {"json coupé", 9, R"(```json
[{"titre": "Organisation", "exigences": ["E01", "E02")", false,
       {{"Engagements de l'entreprise (1)", 6}, {"Engagements de l'entreprise (2)", 3}}},
      {"ids en nombres et en listes", 4, R"([{"titre": "Organisation", "exigences": [1, ["E01"], {"id": "E02"}]}])",
       false, {{"Engagements de l'entreprise", 4}}},
      {"titre vide", 4, R"([{"titre": "** **", "exigences": ["E01"]}])", false, {{"Engagements de l'entreprise", 4}}},
      {"réponses vides après un arrêt", 4, "", true, {{"Engagements de l'entreprise", 4}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    BancDeSection banc;
    banc.regles["a-points"] = [&c](const std::string&) { return c.reponse; };
    OptionsDeSection options{.consignes = consignes_guidees()};
    if (c.arret) options.arret.lever();
    const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(c.exigences), options);
    std::vector<std::pair<std::string, std::size_t>> points;
    for (const auto& [titre, ids] : titres(section, 2)) points.emplace_back(titre, ids.size());
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(lisibilites(section, "a-points"), (std::vector<bool>{false, false}));
    // The level one heading declares the requirements of all groups together, which shows that the
    // split into sixes dropped none.
    EXPECT_EQ(titres(section, 1).at(0).second.size(), c.exigences);
  }
}

// The object is found inside a fence with prose around it, and its array under "points". Unknown
// id E99 and the bare number 3 are ignored, " E03 " is trimmed, and E01 stays with the first point
// that named it. Seven points are kept, so "Divers" goes and E08 is left without a place, as is
// E09, which the answer never named.
TEST(SectionPoints, une_reponse_dans_la_prose_garde_sept_points_et_place_les_oubliees_au_plus_proche) {
  BancDeSection banc;
  const std::vector<Exigence> exigences{
      exigence("E01", "Planning des interventions"),
      exigence("E02", "Liste des engins"),
      exigence("E03", "Protection collective contre les chutes"),
      exigence("E04", "Tri sélectif des gravats"),
      exigence("E05", "Contrôle des soudures"),
      exigence("E06", "Limitation du bruit"),
      exigence("E07", "Essais finaux"),
      exigence("E08", "Garde-corps et protection des trémies"),
      // One word with the third point (two requirements by then), one with the fifth (one): the fifth.
      exigence("E09", "Protection et contrôle"),
  };
  banc.regles["a-points"] = [](const std::string&) {
    return std::string(R"(Voici ma proposition :
```json
{"commentaire": "huit parties", "points": [
  {"titre": "**Organisation**", "exigences": ["E01", "E99", 3]},
  {"titre": "Matériel", "exigences": ["E02", "E01"]},
  {"titre": "Sécurité", "exigences": [" E03 "]},
  {"titre": "Déchets", "exigences": ["E04"]},
  {"titre": "Qualité", "exigences": ["E05"]},
  {"titre": "Environnement", "exigences": ["E06"]},
  {"titre": "Réception", "exigences": ["E07"]},
  {"titre": "Divers", "exigences": ["E08"]}
]}
```
Bonne lecture.)");
  };
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences, {.consignes = consignes_guidees()});
  using Points = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // E08 goes to "Sécurité" through the word "protection", which comes from E03 and not from the
  // title: the requirements a point already holds take part in the comparison. The order of
  // placing counts for the same reason, since E08 has to be there before E09 is weighed.
  EXPECT_EQ(titres(section, 2), (Points{{"Organisation", {"E01"}},
                                        {"Matériel", {"E02"}},
                                        {"Sécurité", {"E03", "E08"}},
                                        {"Déchets", {"E04"}},
                                        {"Qualité", {"E05", "E09"}},
                                        {"Environnement", {"E06"}},
                                        {"Réception", {"E07"}}}));
  // The section heading follows the order of the points, not that of the ids, so E08 comes right
  // after E03 and E09 right after E05.
  EXPECT_EQ(titres(section, 1), (Points{{"Méthodologie", {"E01", "E02", "E03", "E08", "E04", "E05", "E09", "E06", "E07"}}}));
  EXPECT_EQ(lisibilites(section, "a-points"), std::vector<bool>{true});
  // Without quotation, the points pass shows each requirement by its id.
  EXPECT_TRUE(contient(banc.demandes("a-points").at(0), "- E05 : Contrôle des soudures"));
}

// --- Points of the frame -------------------------------------------------------

std::vector<PointDeTrame> trame_a_cinq_points() {
  // Five points, so a number from 1 to 5 names one of them. The expected contents hold the words
  // by which a requirement finds its nearest point when the number cannot be followed.
  return {{.titre = "Organisation du chantier", .attendu = "Planning, équipes et phasage"},
          {.titre = "Continuité de service",
           .attendu = "Maintien de l'alimentation électrique et coupures réseau programmées"},
          {.titre = "Sécurité", .attendu = "Protection des personnes"},
          {.titre = "Déchets", .attendu = "Tri et évacuation"},
          {.titre = "Qualité", .attendu = "Contrôles et autocontrôles"}};
}

// The model's number is a proposal that the code may overrule. A 0 is accepted for E02, which
// resembles no point, but refused for E01, which shares the cut of the electrical network with
// "Continuité de service". The 12 given for E03 is out of range, so the words "protection des
// personnes" lead it to "Sécurité".
TEST(SectionTrame, chaque_exigence_va_au_point_que_donne_son_numero_ou_au_plus_proche) {
  BancDeSection banc;
  std::vector<Exigence> exigences{
      exigence("E01", "Coupure du réseau électrique limitée"),
      exigence("E02", "Pénalités de retard"),
      exigence("E03", "Protection des personnes en hauteur"),
  };
  // Six requirements that all get the answer 4, enough to fill "Déchets" before E10 arrives with
  // the same answer.
  for (int i = 4; i <= 9; ++i) exigences.push_back(exigence("E0" + std::to_string(i), "Benne numéro " + std::to_string(i)));
  exigences.push_back(exigence("E10", "Évacuation des gravats et contrôles"));
  // Answers keyed by a fragment of the requirement. Each requirement holds one single key, so the
  // sorted order in which the map is walked does not change the answer.
  const std::map<std::string, std::string> numeros{
      {"Coupure", "0"}, {"Pénalités", "Réponse : 0"}, {"Protection des personnes en hauteur", "Le point 12 convient."},
      {"Benne", "4"},   {"Évacuation", "4"}};
  banc.regles["a-affectation"] = [&numeros](const std::string& demande) {
    // Keeps what follows the last line break, which is the requirement because the template ends
    // with it. The frame listed above speaks of protection and evacuation too, and its words must
    // not choose the answer. This needs requirements that fit on one line.
    const std::string exigence = demande.substr(demande.rfind('\n') + 1);
    for (const auto& [mot, numero] : numeros)
      if (contient(exigence, mot)) return numero;
    return std::string("?");
  };
  OptionsDeSection options{.consignes = consignes_guidees(), .trame = trame_a_cinq_points()};
  options.consignes.affectation = "[a-affectation]\n{trame}\n{exigence}";
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences, options);

  using Points = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // Headings keep the order of the frame, and its first point stays although nothing was assigned
  // to it. E10 was answered 4, but "Déchets" already holds six by then, so it moves to "Qualité",
  // which shares the word "contrôles".
  EXPECT_EQ(titres(section, 2), (Points{{"Organisation du chantier", {}},
                                        {"Continuité de service", {"E01"}},
                                        {"Sécurité", {"E03"}},
                                        {"Déchets", {"E04", "E05", "E06", "E07", "E08", "E09"}},
                                        {"Qualité", {"E10"}}}));
  EXPECT_EQ(section.hors_section, std::vector<std::string>{"E02"});
  // Only « 12 » for five points is unreadable; a 0 kept in the section is not.
  EXPECT_EQ(lisibilites(section, "a-affectation"),
            (std::vector<bool>{true, true, false, true, true, true, true, true, true, true}));
  const auto affectation = banc.demandes("a-affectation").at(0);
  EXPECT_TRUE(contient(affectation, "1. Organisation du chantier : Planning, équipes et phasage\n"));
  EXPECT_TRUE(contient(affectation, "\n0. Hors section : clause administrative ou financière, sans réponse de méthode\n"));
  // A frame point without requirement is written from the company's know-how.
  const auto premier = banc.demandes("b-paragraphes").at(0);
  // The dash fills the roles field, as no exclusive role was given in the options.
  EXPECT_TRUE(contient(premier, "| Organisation du chantier | Planning, équipes et phasage | —\n"));
  EXPECT_TRUE(contient(premier, "(aucune clause du DCE pour ce point : écris le savoir-faire de l'entreprise)"));
}

// --- Writing a point ---------------------------------------------------------

TEST(SectionEcriture, une_reponse_trop_courte_est_redemandee_une_fois) {
  struct Cas {
    int premiere;
    std::size_t demandes;
  };
  // 199 and 200 stand on either side of the limit: 200 words are accepted at once, one word less
  // brings a second request.
  for (const Cas c : {Cas{150, 2}, Cas{199, 2}, Cas{200, 1}}) {
    SCOPED_TRACE(c.premiere);
    BancDeSection banc;
    banc.regles["b-paragraphes"] = [&banc, c](const std::string&) {
      // The second answer is short as well, at 150 words, and comes from the other word list. The
      // test can then show both that there is no third request and which of the two answers was
      // kept.
      return banc.demandes("b-paragraphes").size() == 1 ? remplissage(c.premiere) : remplissage(150, true);
    };
    const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), {.consignes = consignes_guidees()});
    const auto demandes = banc.demandes("b-paragraphes");
    ASSERT_EQ(demandes.size(), c.demandes);
    if (c.demandes == 2) {
      // The retry repeats the whole first prompt and adds the note after it, with the measured
      // word count, so the model has the facts and requirements before it again.
      EXPECT_EQ(demandes[1], demandes[0] + "\n\nTa première réponse faisait " + std::to_string(c.premiere) +
                                 " mots : développe ce point en 200 à 300 mots.");
      // The second answer is kept, short as it is.
      EXPECT_EQ(paragraphes(section), std::vector<std::string>{remplissage(150, true)});
    } else {
      EXPECT_EQ(paragraphes(section), std::vector<std::string>{remplissage(c.premiere)});
    }
  }
}

// Fields are filled in the template alone, and the values put in are not searched for fields in
// turn. Otherwise {profil} in the quotation would become the company's profile and {titre} in the
// profile the section's title, and a clause would reach the model with words it does not contain.
TEST(SectionEcriture, une_citation_qui_tient_des_accolades_reste_telle_qu_ecrite) {
  BancDeSection banc;
  const std::vector<Exigence> exigences{
      {.id = "E01", .texte = "Remise des pièces", .citation = "Le titulaire fournit {profil} et {{ annexe }}",
       .piece = "CCTP.pdf", .page = 4}};
  OptionsDeSection options{.profil = "Entreprise {titre} depuis 1990", .consignes = consignes_guidees()};
  rediger_section(banc.llm, "Méthodologie", exigences, options);
  const auto demande = banc.demandes("b-paragraphes").at(0);
  EXPECT_TRUE(contient(demande, "- Remise des pièces\n  (CCTP.pdf, p. 4 : « Le titulaire fournit {profil} et {{ annexe }} »)"));
  EXPECT_TRUE(contient(demande, "Profil :\nEntreprise {titre} depuis 1990\n"));
  // The writing prompt shows a requirement by its text, document, page and quotation, without the
  // id, whereas the points pass needs the id to get it back in the answer.
  EXPECT_FALSE(contient(demande, "E01"));
}

// Blank text makes no block, so the point's title is used again as its paragraph and the heading
// is not left bare. The title here is the fallback one, since the default points answer cannot be
// read.
TEST(SectionEcriture, une_reponse_sans_bloc_laisse_le_titre_du_point) {
  BancDeSection banc;
  banc.regles["b-paragraphes"] = [](const std::string&) { return std::string("  \n\n "); };
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(2), {.consignes = consignes_guidees()});
  EXPECT_EQ(paragraphes(section), std::vector<std::string>{"Engagements de l'entreprise"});
}

// Facts are chosen for a point by the words they share with its title and requirements, and a fact
// already told by an earlier point moves from the profile to the "Déjà dit" list. The head office
// in Lyon concerns neither point and is expected in no prompt.
TEST(SectionEcriture, chaque_point_recoit_les_faits_qui_le_concernent_moins_ceux_deja_dits) {
  BancDeSection banc;
  banc.regles["a-points"] = [](const std::string&) {
    return std::string(R"([{"titre": "Travaux en hauteur", "exigences": ["E01"]},
                           {"titre": "Astreinte", "exigences": ["E02"]}])");
  };
  banc.regles["b-paragraphes"] = [&banc](const std::string&) {
    // The first answer tells the lifting platform fact, so the second point must not be given it
    // again. The third call is the complement for E02; its eight words are accepted without a
    // retry, as the count of three requests confirms.
    switch (banc.demandes("b-paragraphes").size()) {
      case 1: return "Notre nacelle élévatrice reste disponible. " + remplissage(220);
      case 2: return remplissage(220, true);
      default: return std::string("Une équipe d'astreinte prend le relais la nuit.");
    }
  };
  // The review finds the second requirement uncovered; an id of no point is ignored.
  banc.regles.erase("d-couverture");
  banc.regles["d-relecture"] = [](const std::string&) { return std::string(R"({"non_couvertes": ["E02", "E99"]})"); };
  Consignes consignes = consignes_guidees();
  // Without a coverage template, one review of the whole text replaces the question put for each
  // requirement. The rule for that question was erased above, so asking it would fail the test.
  consignes.couverture.clear();
  const std::vector<Exigence> exigences{
      exigence("E01", "Utilisation d'une nacelle pour les travaux en hauteur"),
      exigence("E02", "Astreinte et nacelle de secours")};
  // When separate facts are given, the chosen ones fill the profile field of the writing prompts
  // in place of this whole text.
  OptionsDeSection options{.profil = "- (toute la fiche)",
                           .consignes = consignes,
                           .faits = {"Nacelle élévatrice de 12 mètres disponible", "Équipe formée au travail en hauteur",
                                     "Astreinte téléphonique le week-end", "Siège social à Lyon"}};
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences, options);

  const auto demandes = banc.demandes("b-paragraphes");
  ASSERT_EQ(demandes.size(), 3u);
  EXPECT_TRUE(contient(demandes[0],
                       "Profil :\n- Nacelle élévatrice de 12 mètres disponible\n- Équipe formée au travail en hauteur\n"
                       "Déjà dit :\n(rien encore)"));
  EXPECT_TRUE(contient(demandes[1], "Profil :\n- Astreinte téléphonique le week-end\n"
                                    "Déjà dit :\n- Nacelle élévatrice de 12 mètres disponible"));
  // The complement: the uncovered requirement only, the facts taken afresh, said ones included.
  EXPECT_TRUE(contient(demandes[2], "Exigences :\n- Astreinte et nacelle de secours\nProfil :\n"
                                    "- Nacelle élévatrice de 12 mètres disponible\n- Astreinte téléphonique le week-end\n"));
  // E02 stays listed although a complement was written for it: the list reports what the review
  // found, and the complement is not checked again.
  EXPECT_EQ(section.non_couvertes, std::vector<std::string>{"E02"});
  EXPECT_EQ(paragraphes(section).back(), "Une équipe d'astreinte prend le relais la nuit.");
  // The review reads the section as plain text, each point's title on a line of its own before its
  // paragraphs.
  EXPECT_TRUE(contient(banc.demandes("d-relecture").at(0), "Travaux en hauteur\nNotre nacelle élévatrice reste disponible."));
}

// Valid JSON with the wrong member name counts as unreadable, not as a list of gaps. No
// requirement is declared uncovered on the strength of such an answer, and no complement is asked
// for: the one writing request is that of the single point.
TEST(SectionEcriture, une_relecture_illisible_ne_trouve_rien_a_completer) {
  BancDeSection banc;
  banc.regles["d-relecture"] = [](const std::string&) { return std::string(R"({"manquantes": ["E01"]})"); };
  Consignes consignes = consignes_guidees();
  consignes.couverture.clear();
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(2), {.consignes = consignes});
  EXPECT_TRUE(section.non_couvertes.empty());
  EXPECT_EQ(lisibilites(section, "d-relecture"), std::vector<bool>{false});
  EXPECT_EQ(banc.demandes("b-paragraphes").size(), 1u);
}

// The name is replaced in the sentence that gives the exclusive function to someone other than its
// holder. The next sentence names the same person without that function and must stay as written,
// so the replacement works by sentence and not over the whole paragraph.
TEST(SectionEcriture, la_fonction_exclusive_revient_a_son_titulaire) {
  BancDeSection banc;
  banc.regles["b-paragraphes"] = [](const std::string&) {
    return "Paul Martin sera l'interlocuteur unique du maître d'ouvrage. Paul Martin dirige les équipes. " +
           remplissage(220);
  };
  OptionsDeSection options{.consignes = consignes_guidees(),
                           .exclusifs = {{.nom = "Marie Durand", .fonction = "interlocuteur unique"},
                                         {.nom = "Paul Martin", .fonction = "chef de chantier"}}};
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), options);
  ASSERT_EQ(paragraphes(section).size(), 1u);
  EXPECT_TRUE(contient(paragraphes(section)[0],
                       "Marie Durand sera l'interlocuteur unique du maître d'ouvrage. Paul Martin dirige les équipes."));
}

// --- Form pass -------------------------------------------------------------------

TEST(SectionForme, une_correction_de_frappe_garde_les_memes_nombres_et_ressemble) {
  struct Cas {
    const char* avant;
    const char* apres;
    bool frappe;
  };
  // Numbers are compared as written, whether in digits or in words: "trois" to "3" is refused
  // although the value is the same, and so is "une" to "un". With the numbers equal, likeness
  // decides: "nacele" to "nacelle" passes, "le bâtiment" to "la maison" is too far apart.
  for (const Cas c : {Cas{"chantierr", "chantier", true}, Cas{"12 jours", "15 jours", false},
                      Cas{"un échafaudage", "deux échafaudage", false}, Cas{"trois compagnons", "3 compagnons", false},
                      Cas{"une nacelle", "un nacelle", false}, Cas{"une nacele", "une nacelle", true}, Cas{"le bâtiment", "la maison", false},
                      Cas{"délai de 12 jours", "délais de 12 jours", true}}) {
    SCOPED_TRACE(c.avant);
    EXPECT_EQ(section_detail::correction_de_frappe(c.avant, c.apres), c.frappe);
  }
}

// The form pass proposes and the code decides on each entry by itself: one refused correction does
// not discard the others, the renamed heading or the removed sentence.
TEST(SectionForme, applique_les_fautes_de_frappe_renomme_et_supprime_mais_refuse_un_nombre_change) {
  BancDeSection banc;
  banc.regles["a-points"] = [](const std::string&) {
    return std::string(R"([{"titre": "Organisaton", "exigences": ["E01"]}])");
  };
  banc.regles["b-paragraphes"] = [](const std::string&) {
    return "Le chantierr dure 12 jours. Cette phrase est inutile. " + remplissage(220);
  };
  // The rule checks its own prompt: the titles come first as a list, then the text. Should the
  // pass not be asked at all, this check would not run, but the renamed heading expected below
  // would be missing.
  banc.regles["e-forme"] = [](const std::string& demande) {
    EXPECT_TRUE(contient(demande, "[e-forme]\n- Organisaton\nLe chantierr dure 12 jours."));
    // The spaces around " chantierr " have to be trimmed before the replacement; taken as they
    // stand they would be replaced too and give "Lechantierdure". The sentence to remove is
    // trimmed in the same way. Changing 12 to 15 days is refused, and the entry with equal sides
    // has no effect.
    return std::string(R"({"corrections": [{"avant": "12 jours", "apres": "15 jours"},
                                           {"avant": " chantierr ", "apres": "chantier"},
                                           {"avant": "vu", "apres": "vu"}],
                           "titres": [{"avant": "Organisaton", "apres": "Organisation"}],
                           "supprimer": [" Cette phrase est inutile. "]})");
  };
  Consignes consignes = consignes_guidees();
  // Setting this template is what turns the form pass on.
  consignes.forme = "[e-forme]\n{titres}\n{texte}";
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), {.consignes = consignes});
  EXPECT_EQ(titres(section, 2).at(0).first, "Organisation");
  EXPECT_EQ(paragraphes(section), std::vector<std::string>{"Le chantier dure 12 jours. " + remplissage(220)});
}

// The array holds a correction whose "avant" does occur in the text. It is still not applied,
// because the pass expects an object with named members, and the pass is recorded as unreadable.
TEST(SectionForme, une_reponse_qui_n_est_pas_un_objet_ne_change_rien) {
  BancDeSection banc;
  banc.regles["e-forme"] = [](const std::string&) { return std::string(R"([{"avant": "vu", "apres": "vue"}])"); };
  Consignes consignes = consignes_guidees();
  consignes.forme = "[e-forme]\n{titres}\n{texte}";
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), {.consignes = consignes});
  EXPECT_EQ(paragraphes(section), std::vector<std::string>{remplissage(220)});
  EXPECT_EQ(lisibilites(section, "e-forme"), std::vector<bool>{false});
}

// --- Proofs ---------------------------------------------------------------------

struct BancDePreuves {
  // Calls the proofs pass directly, without a whole section around it, so that the text the photo
  // is compared with can be chosen freely. Its answers are queued one by one instead of being
  // found by rule.
  soutien::PortLLMScripte llm;
  Consignes consignes = consignes_guidees();
  std::vector<Photo> photos{{.chemin = "/photos/nacelle.jpg", .description = "Nacelle élévatrice en façade [ACME]"}};
  std::vector<RoleExclusif> exclusifs{{.nom = "Paul Martin", .fonction = "Chef de chantier"}};

  // The answer must be queued before the call that consumes it. Photos and roles are handed over
  // by address and belong to the bench, so they outlive the call. The figure number is fixed at 2,
  // the one the test paragraphs cite, and the last argument requires the text to cite that figure
  // for the image to stay.
  Blocs demander(std::string reponse, std::string_view texte_de_section, bool verrouillee = false) {
    llm.repondre(std::move(reponse));
    Atelier atelier(llm, consignes, {});
    return section_detail::preuves(atelier, {.titre = "Moyens matériels",
                                             .figure = 2,
                                             .profil = "- Nacelle de 12 mètres",
                                             .photos = &photos,
                                             .texte_de_section = texte_de_section,
                                             .exclusifs = &exclusifs,
                                             .figure_citee_exigee = verrouillee});
  }
};

TEST(SectionPreuves, sans_photo_placee_les_phrases_qui_citent_une_figure_tombent) {
  struct Cas {
    const char* nom;
    const char* photo;
    const char* legende;
    const char* texte_de_section;
    bool image;
  };
  // Three mentions to sort out: a sentence citing Figure 2, a list item with "figures" in the
  // plural, and "figurant", which merely begins with the same letters and must survive.
  const std::string paragraphe =
      "Nos équipes sont formées. Voir la Figure 2 ci-dessous. Les contrôles sont tracés.\n- Les figures jointes.\n- Un "
      "figurant.";
  // A photo is placed when its file name is known, its caption still has text once the asterisks
  // are gone, and its subject is met in the section. Each of the last three cases breaks one of
  // these conditions and leaves the others true.
  for (const Cas c : {Cas{"photo placée", "nacelle.jpg", "La nacelle en façade", "Pose depuis une nacelle.", true},
                      Cas{"photo inconnue", "absente.jpg", "La nacelle", "Pose depuis une nacelle.", false},
                      Cas{"légende vide", "nacelle.jpg", " ** ", "Pose depuis une nacelle.", false},
                      Cas{"photo hors sujet", "nacelle.jpg", "La nacelle", "Pose de carrelage.", false}}) {
    SCOPED_TRACE(c.nom);
    BancDePreuves banc;
    JsonOrdonne reponse{{"paragraphe", paragraphe}, {"photo", c.photo}, {"legende", c.legende}};
    const auto blocs = banc.demander("```json\n" + reponse.dump() + "\n```", c.texte_de_section);
    Blocs attendus;
    if (c.image) {
      attendus = blocs_du_texte(paragraphe);
      // The model names the photo by its file name; the block takes the full path from the
      // options.
      attendus.push_back(bloc_image("/photos/nacelle.jpg", "La nacelle en façade"));
    } else {
      // Without an image, a reference to a figure would point to nothing. The citing sentence is
      // cut out of its paragraph and its neighbours are joined again, while a citing list item
      // goes whole.
      attendus = blocs_du_texte("Nos équipes sont formées. Les contrôles sont tracés.\n- Un figurant.");
    }
    EXPECT_EQ(blocs, attendus);
  }
}

// The order of the two checks matters: the image is dropped first for want of a citation of figure
// 2, and the sentence about figure 3 then falls because no image is left. "FIGURE 2" in capitals
// counts as a citation.
TEST(SectionPreuves, avec_les_faits_verrouilles_une_image_que_le_texte_ne_cite_pas_tombe) {
  for (const bool citee : {true, false}) {
    SCOPED_TRACE(citee);
    BancDePreuves banc;
    const std::string paragraphe = citee ? "La nacelle est en FIGURE 2. Elle sert en hauteur."
                                         : "La nacelle est en figure 3. Elle sert en hauteur.";
    JsonOrdonne reponse{{"paragraphe", paragraphe}, {"photo", "nacelle.jpg"}, {"legende", "La nacelle"}};
    const auto blocs = banc.demander(reponse.dump(), "Pose depuis une nacelle.", true);
    // An image the text does not cite falls, and the sentence citing another figure with it.
    Blocs attendus = citee ? blocs_du_texte(paragraphe) : Blocs{bloc_paragraphe("Elle sert en hauteur.")};
    if (citee) attendus.push_back(bloc_image("/photos/nacelle.jpg", "La nacelle"));
    EXPECT_EQ(blocs, attendus);
  }
}

TEST(SectionPreuves, les_cellules_du_tableau_sont_des_textes_et_le_titulaire_est_nomme) {
  BancDePreuves banc;
  // The blank heading and the number 4 are no column titles, which leaves three columns. Rows are
  // fitted to that width: the fourth cell of "Camion" is cut, and the short row of "Échafaudage"
  // is filled up with an empty cell. The row with nothing but blanks, the entry that is no array
  // and the empty array are dropped.
  const auto blocs = banc.demander(R"({"tableau": {
      "colonnes": ["Moyen", "Nombre", "Responsable", "  ", 4],
      "lignes": [["Nacelle", 2, "chef de chantier"],
                 [null, null, "  "],
                 ["Camion", 1.5, null, "de trop"],
                 "pas une ligne",
                 ["Grue", -3, "Paul Martin, chef de chantier"],
                 ["Conducteur", 1e2, "Le chef de chantier adjoint"],
                 ["Échafaudage", true],
                 []]}})",
                                   "");
  // Values become text as JSON writes them, so 1e2 gives "100.0" and true gives "true", while null
  // gives an empty cell. A cell holding just the function takes the holder's name and the function
  // as spelled in the options. A longer cell keeps its words after the added name, and one that
  // already names the holder is unchanged.
  EXPECT_EQ(blocs, (Blocs{bloc_tableau({"Moyen", "Nombre", "Responsable"},
                                       {{"Nacelle", "2", "Paul Martin, Chef de chantier"},
                                        {"Camion", "1.5", ""},
                                        {"Grue", "-3", "Paul Martin, chef de chantier"},
                                        {"Conducteur", "100.0", "Paul Martin, Le chef de chantier adjoint"},
                                        {"Échafaudage", "true", ""}})}));
  for (const auto& ligne : blocs.at(0).at("rows"))
    for (const auto& cellule : ligne) EXPECT_TRUE(cellule.is_string()) << cellule.dump();
}

TEST(SectionPreuves, une_reponse_qui_n_est_pas_un_objet_ne_donne_aucune_preuve) {
  for (const char* reponse : {"", "[1, 2]", R"({"paragraphe": "coupé)"}) {
    SCOPED_TRACE(reponse);
    BancDePreuves banc;
    soutien::PortLLMScripte& llm = banc.llm;
    EXPECT_TRUE(banc.demander(reponse, "").empty());
    // One call and no more: an unreadable proofs answer is not asked for again, unlike a points
    // answer, since a section can do without proofs.
    EXPECT_EQ(llm.nombre_d_appels(), 1u);
    // Photos are offered to the model by file name and description, without their folder.
    EXPECT_TRUE(contient(llm.requetes().at(0).messages.at(0).texte,
                         "Photos :\n- nacelle.jpg : Nacelle élévatrice en façade [ACME]"));
  }
}

// --- Locked facts -----------------------------------------------------------

std::vector<PointDeTrame> trame_a_deux_points() {
  // The words of these two points decide which facts concern them: "dépannage" and "astreinte" on
  // one side, "installations" on the other.
  return {{.titre = "Dépannage électrique", .attendu = "Délais d'intervention et astreinte"},
          {.titre = "Qualité des installations", .attendu = "Contrôles et autocontrôles"}};
}

// Follows two points through the whole locked mode. The first is written twice because of a
// number, then found covered; the second passes at once, is found uncovered and gets rewritten. In
// both, a number that is still unfounded after the second attempt costs its sentence, not the
// whole text.
TEST(SectionVerrouillee, chaque_point_ecrit_ce_qui_lui_est_servi_et_ses_nombres_viennent_des_faits) {
  BancDeSection banc;
  banc.regles["a-affectation"] = [](const std::string& demande) {
    // The search starts at the line of choice 0, which comes after the frame and before the
    // requirement, so the frame's own words cannot answer. If that line were absent from the
    // prompt, substr would throw, so the rule also requires it.
    return std::string(contient(demande.substr(demande.rfind("0. Hors")), "Certificat") ? "2" : "1");
  };
  // Two answers that cannot be followed to the letter: an unknown id E77 with a fact given as a
  // bare string, then an empty list of requirements beside a proper list of facts.
  banc.regles["b-attribuer"] = [](const std::string& demande) {
    return std::string(contient(demande, "Dépannage") ? R"({"exigences": ["E01", "E77"], "faits": "F01"})"
                                                       : R"({"exigences": [], "faits": ["F02"]})");
  };
  banc.regles["b-paragraphes"] = [&banc](const std::string&) {
    // First answer: 5 + 220 = 225 words, long enough, but its 4 is in no served fact or clause,
    // hence the retry. Second answer: 12 comes from the fact and 48 from the clause, while 30
    // comes from neither. There is no third attempt, so the sentence with 30 is cut. The third
    // call belongs to the other point and holds no number.
    switch (banc.demandes("b-paragraphes").size()) {
      case 1: return "Nous intervenons sous 4 heures. " + remplissage(220);
      case 2: return "Nos 12 électriciens interviennent sous 48 heures. Une réserve de 30 agents attend. " + remplissage(220);
      default: return "La certification Qualifelec encadre nos contrôles. " + remplissage(220, true);
    }
  };
  banc.regles["d-couverture"] = [](const std::string& demande) {
    // The verdict is read from a sentence and not from a bare word: "Oui." with its capital and
    // full stop counts as covered.
    return std::string(contient(demande, "Certificat de conformité") ? "Non, absent." : "Oui.");
  };
  // Both rewriting attempts get this same text: 9 + 6 + 30 = 45 words, too short and with an
  // unfounded 8. After the second one the sentence with 8 is removed and the rest is kept,
  // although it is still under 200 words.
  banc.regles["d-reecriture"] = [](const std::string&) {
    return "Le certificat de conformité est remis sous 8 jours. Un contrôle Qualifelec précède la remise. " +
           remplissage(30);
  };
  const std::vector<Exigence> exigences{
      exigence("E01", "Intervention sous 48 heures pour tout dépannage"),
      exigence("E02", "Pénalités de retard"),
      exigence("E03", "Certificat de conformité remis en fin de chantier", "Le Consuel est fourni par le titulaire."),
  };
  // The out-of-section entry is written without accents or capital and still matches "Pénalités".
  // E02 is therefore set aside by the code, which leaves two assignment questions for three
  // requirements.
  OptionsDeSection options{.consignes = consignes_verrouillees(),
                           .trame = trame_a_deux_points(),
                           .faits = {"Nos compagnons assurent le dépannage sous astreinte : 12 électriciens",
                                     "Certification Qualifelec pour nos installations",
                                     "Recette de cuisine au fromage"},
                           .hors_section = {"penalit"}};
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences, options);

  // The code's out-of-section clause asks nothing.
  EXPECT_EQ(banc.demandes("a-affectation").size(), 2u);
  EXPECT_EQ(section.hors_section, std::vector<std::string>{"E02"});
  // Facts numbered in profile order; the one no point concerns is served nowhere.
  const auto attribuer = banc.demandes("b-attribuer");
  ASSERT_EQ(attribuer.size(), 2u);
  EXPECT_TRUE(contient(attribuer[0], "- E01 : Intervention sous 48 heures pour tout dépannage\n"
                                     "- F01 : Nos compagnons assurent le dépannage sous astreinte : 12 électriciens"));
  EXPECT_TRUE(contient(attribuer[1], "- F02 : Certification Qualifelec pour nos installations"));
  for (const auto& d : attribuer) EXPECT_FALSE(contient(d, "fromage"));

  const auto ecritures = banc.demandes("b-paragraphes");
  ASSERT_EQ(ecritures.size(), 3u);
  // A fact member that is no list leaves the facts open; an empty choice of requirements counts as all.
  EXPECT_TRUE(contient(ecritures[0], "Profil :\n- Nos compagnons assurent le dépannage sous astreinte : 12 électriciens\n"));
  EXPECT_TRUE(contient(ecritures[2], "Exigences :\n- Certificat de conformité remis en fin de chantier\n"));
  EXPECT_EQ(ecritures[1], ecritures[0] + "\n\nTa première réponse faisait 225 mots et écrivait des nombres qui ne sont "
                                         "dans aucun fait ni aucune clause servis : 4. Écris 200 à 300 mots ; n'écris "
                                         "un nombre que s'il figure dans les faits ou les clauses ci-dessus.");

  // Covered by the second answer less its sentence of 30; the uncovered point rewritten, less its 8 days.
  EXPECT_EQ(section.non_couvertes, std::vector<std::string>{"E03"});
  const auto reecriture = banc.demandes("d-reecriture");
  ASSERT_EQ(reecriture.size(), 2u);
  EXPECT_TRUE(contient(reecriture[1], "Ta première réponse faisait 45 mots et écrivait des nombres qui ne sont dans "
                                      "aucun fait ni aucune clause servis : 8."));
  using Points = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(titres(section, 2), (Points{{"Dépannage électrique", {"E01"}}, {"Qualité des installations", {"E03"}}}));
  // The rewriting takes the place of the second point's first text, which is gone from the result.
  // In guided mode the complement is added after the existing paragraphs instead.
  EXPECT_EQ(paragraphes(section),
            (std::vector<std::string>{"Nos 12 électriciens interviennent sous 48 heures. " + remplissage(220),
                                      "Un contrôle Qualifelec précède la remise. " + remplissage(30)}));
}

TEST(SectionVerrouillee, une_reponse_trop_courte_est_redemandee_sans_liste_de_nombres) {
  BancDeSection banc;
  // 90 words, then 240 from the other list. Neither text holds a number, so length is the one
  // reason for the retry, and the note must then leave out the part about numbers.
  banc.regles["b-paragraphes"] = [&banc](const std::string&) {
    return banc.demandes("b-paragraphes").size() == 1 ? remplissage(90) : remplissage(240, true);
  };
  banc.regles["d-couverture"] = [](const std::string&) { return std::string("oui"); };
  OptionsDeSection options{.consignes = consignes_verrouillees(), .trame = {trame_a_deux_points().at(0)}};
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), options);
  const auto ecritures = banc.demandes("b-paragraphes");
  ASSERT_EQ(ecritures.size(), 2u);
  EXPECT_EQ(ecritures[1], ecritures[0] + "\n\nTa première réponse faisait 90 mots. Écris 200 à 300 mots ; n'écris un "
                                         "nombre que s'il figure dans les faits ou les clauses ci-dessus.");
  EXPECT_EQ(paragraphes(section), std::vector<std::string>{remplissage(240, true)});
  // The requirement was found covered, so the point is not rewritten.
  EXPECT_TRUE(banc.demandes("d-reecriture").empty());
}

// --- End to end -----------------------------------------------------------------

TEST(SectionDeBoutEnBout, une_section_guidee_s_assemble_titres_points_puis_preuves) {
  BancDeSection banc;
  banc.regles["a-points"] = [](const std::string&) {
    return std::string(R"({"points": [{"titre": "Moyens", "exigences": ["E01", "E02"]}]})");
  };
  banc.regles["b-paragraphes"] = [](const std::string&) {
    // A Markdown sample to turn into blocks: the heading becomes a plain paragraph, so the model
    // cannot add a level to the section's outline, the asterisks around the bold word go, and the
    // two dashed lines form one list. The filler brings the text over 200 words and avoids a
    // retry.
    return "## Nos moyens\n\nNotre **nacelle** élévatrice sert en façade.\n- Une nacelle\n- Un camion\n\n" + remplissage(200);
  };
  banc.regles["c-preuves"] = [](const std::string& demande) {
    EXPECT_TRUE(contient(demande, "[c-preuves] Moyens matériels | figure 3\nFiche\nPhotos :\n- nacelle.jpg : Nacelle"));
    return std::string(R"({"paragraphe": "La figure 3 montre la nacelle.", "photo": "nacelle.jpg", "legende": "Nacelle",
                            "tableau": {"colonnes": ["Moyen", "Nombre"], "lignes": [["Nacelle", 1]]}})");
  };
  std::vector<std::string> vues;
  OptionsDeSection options{.profil = "Fiche",
                           .photos = {{.chemin = "/p/nacelle.jpg", .description = "Nacelle en façade"}},
                           .consignes = consignes_guidees(),
                           .figure = 3,
                           .sur_passe = [&vues](const Passe& p) { vues.push_back(p.nom); }};
  std::vector<Exigence> exigences = exigences_numerotees(2);
  // A duplicate is declared with the requirement that stands for it: E07 appears in both headings
  // beside E02 but gets no coverage question of its own, which leaves two questions for three ids.
  exigences[1].doublons = {"E07"};
  const auto section = rediger_section(banc.llm, "Moyens matériels", exigences, options);

  // Proofs close the section after all the points, in the order paragraph, table, image. The photo
  // may be placed because the written text speaks of the platform and the caption is not empty.
  EXPECT_EQ(section.blocs, (Blocs{bloc_titre("Moyens matériels", 1, {"E01", "E02", "E07"}),
                                  bloc_titre("Moyens", 2, {"E01", "E02", "E07"}),
                                  bloc_paragraphe("Nos moyens"),
                                  bloc_paragraphe("Notre nacelle élévatrice sert en façade."),
                                  bloc_liste({"Une nacelle", "Un camion"}),
                                  bloc_paragraphe(remplissage(200)),
                                  bloc_paragraphe("La figure 3 montre la nacelle."),
                                  bloc_tableau({"Moyen", "Nombre"}, {{"Nacelle", "1"}}),
                                  bloc_image("/p/nacelle.jpg", "Nacelle")}));
  // Proofs come before coverage in the sequence, and coverage asks once for each requirement, E01
  // and then E02.
  const std::vector<std::string> passes{"a-points", "b-paragraphes", "c-preuves", "d-couverture", "d-couverture"};
  EXPECT_EQ(vues, passes);
  ASSERT_EQ(section.passes.size(), passes.size());
  for (std::size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(section.passes[i].nom, passes[i]);
  EXPECT_TRUE(section.non_couvertes.empty());
  EXPECT_TRUE(section.hors_section.empty());
}

// The section must come out whole even when not one answer has text: the headings still declare
// their requirements, and the point's title serves as its paragraph. The form pass is turned on as
// well, so that its handling of an empty answer is part of the run.
TEST(SectionDeBoutEnBout, apres_un_arret_les_reponses_vides_laissent_une_section_de_repli) {
  BancDeSection banc;
  for (auto& [nom, regle] : banc.regles) regle = [](const std::string&) { return std::string(); };
  Consignes consignes = consignes_guidees();
  consignes.forme = "[e-forme]\n{titres}\n{texte}";
  OptionsDeSection options{.consignes = consignes};
  options.arret.lever();
  const auto section = rediger_section(banc.llm, "Méthodologie", exigences_numerotees(2), options);
  EXPECT_EQ(section.blocs, (Blocs{bloc_titre("Méthodologie", 1, {"E01", "E02"}),
                                  bloc_titre("Engagements de l'entreprise", 2, {"E01", "E02"}),
                                  bloc_paragraphe("Engagements de l'entreprise")}));
  // An empty answer is no « oui »: both requirements are uncovered and their complement adds nothing.
  EXPECT_EQ(section.non_couvertes, (std::vector<std::string>{"E01", "E02"}));
  std::vector<std::pair<std::string, bool>> passes;
  for (const auto& p : section.passes) passes.emplace_back(p.nom, p.lisible);
  // Free text counts as readable even when empty; passes that expect JSON do not accept it. The
  // points and the writing are each tried twice, the second because 0 words is under 200. Both
  // uncovered requirements belong to one point and share a single complement, recorded as
  // "d-complement" although it is asked with the paragraphs template.
  EXPECT_EQ(passes, (std::vector<std::pair<std::string, bool>>{{"a-points", false},
                                                               {"a-points", false},
                                                               {"b-paragraphes", true},
                                                               {"b-paragraphes", true},
                                                               {"c-preuves", false},
                                                               {"d-couverture", true},
                                                               {"d-couverture", true},
                                                               {"d-complement", true},
                                                               {"e-forme", false}}));
}

// A bad model answer leads to a fallback, but an unknown field in a template is a configuration
// error: the exception leaves rediger_section, and no section is built from a prompt with a hole
// in it.
TEST(SectionDeBoutEnBout, un_gabarit_qui_nomme_un_champ_absent_arrete_la_section) {
  BancDeSection banc;
  Consignes consignes = consignes_guidees();
  consignes.points = "[a-points] {titre} {inconnu}";
  EXPECT_THROW(rediger_section(banc.llm, "Méthodologie", exigences_numerotees(1), {.consignes = consignes}),
               ErreurDeGabarit);
}

}  // namespace
}  // namespace section_test
}  // namespace orvalin::kernel::redaction
