// Free drafting: the choice of the mode, the relevance filter, the sentence
// checks against the served texts, the facts and their homes, the controls over
// the whole section, the section's blocks, and one whole section written
// against the scripted model answering each point by rule.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/redaction/libre.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace libre_test {
namespace {

using commun::JsonOrdonne;

// Blocks without a text key are passed over, so a position in the result need not be the block's
// position in the point.
std::vector<std::string> textes_des(const Blocs& blocs) {
  std::vector<std::string> sortie;
  for (const auto& b : blocs)
    if (b.contains("text")) sortie.push_back(b["text"].get<std::string>());
  return sortie;
}

// Two conditions must both hold for the cloud mode: a model that is not local and a context of at
// least 100000. The value 99999 falls just under the limit, and a local model stays in the other
// mode even with 200000.
TEST(Libre, le_mode_suit_le_contexte_et_le_modele_local) {
  struct Cas {
    domain::Capacites capacites;
    std::string_view mode;
  };
  const std::vector<Cas> cas = {
      {{.contexte = 200000, .local = false}, MODE_CLOUD},
      {{.contexte = 100000, .local = false}, MODE_CLOUD},
      {{.contexte = 99999, .local = false}, MODE_SUR},
      {{.contexte = 200000, .local = true}, MODE_SUR},
      {domain::CAPACITES_LOCALES, MODE_SUR},
  };
  for (const auto& c : cas) EXPECT_EQ(mode_de_redaction(c.capacites), c.mode) << c.capacites.contexte;
}

// An empty result means the text is kept; otherwise the filter gives a single reason, which the
// section later records beside the note it set aside.
TEST(Libre, le_filtre_de_pertinence_donne_le_premier_motif) {
  Trame trame;
  // These are stems without accents, so "penalit" has to reach both "Pénalités" and "pénalité".
  trame.hors_section = {"penalit", "factur"};
  trame.hors_du_lot = {"carrelage", "faux plafonds"};
  // The filter is a callable built from the outline, which lets the section options carry it
  // without carrying the outline's lists.
  const auto filtre = filtre_de_pertinence(trame);
  // Near misses matter as much as hits. The sentence opening with "Pénalités" is refused, but the
  // one on stopped works that mentions a penalty at its end is kept, and "assurance qualité" is
  // not taken for a contract clause. Extra spaces inside "faux   plafonds" do not hide the other
  // lot.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Le montant de l'option est de 12 500 € pour la reprise des sols.", "montant"},
      {"Le prix est donné HT et révisable.", "montant"},
      {"Renseigner le fichier DQE_lot_05.xlsx joint au dossier.", "fichier"},
      {"Cadre de réponse BPU_lot05_peinture à compléter", "fichier"},
      {"Article 4 – Délais d'exécution ............. 12", "sommaire"},
      {"En cas de force majeure, les délais sont prolongés.", "clause"},
      {"Le mandataire du groupement signe l'acte.", "clause"},
      {"Pénalités de retard : 100 par jour.", "clause"},
      {"Les travaux sont arrêtés en cas de pénalité de retard.", ""},
      {"Le plan d'assurance qualité décrit les contrôles.", ""},
      {"La pose du carrelage  est faite après la peinture.", "autre lot"},
      {"Les faux   plafonds sont déposés par un autre lot.", "autre lot"},
      {"Le titulaire protège les sols et les menuiseries avant la mise en peinture.", ""},
  };
  for (const auto& [texte, motif] : cas) EXPECT_EQ(filtre(texte), motif) << texte;
}

// A recognised kind of document is given a readable name. Otherwise the file name is used without
// its last extension only, so "Planning.v2.pdf" becomes "Planning.v2". A page that is missing or
// zero is not written.
TEST(Libre, la_source_nomme_la_piece_en_clair_ou_son_fichier) {
  const std::vector<std::pair<Exigence, std::string>> cas = {
      {{.id = "E01", .piece = "Lot_05-CCTP.pdf", .page = 12}, "CCTP p. 12"},
      {{.id = "E02", .piece = "/dce/RC.pdf"}, "RC"},
      {{.id = "E03", .piece = "PGC prevention.pdf", .page = 3}, "plan de prévention p. 3"},
      {{.id = "E04", .piece = "DQE lot 5.xlsx", .page = 2}, "DQE lot 5 p. 2"},
      {{.id = "E05", .piece = "Planning.v2.pdf", .page = 0}, "Planning.v2"},
  };
  for (const auto& [exigence, source] : cas) EXPECT_EQ(source_de(exigence), source) << exigence.piece;
}

// A sentence counts as a copy only when it is close to a quote and the company commits to nothing
// in it.
TEST(Libre, une_recopie_sans_nous_est_retiree_et_une_phrase_qui_s_engage_reste) {
  const std::vector<std::string> citations = {
      "Les revêtements de sol existants sont protégés par un film polyane pendant toute la durée des travaux."};
  // Word for word the quote, with no "nous" or "nos": it tells the reader nothing about what the
  // company will do.
  EXPECT_TRUE(recopie_sans_disposition(
      "Les revêtements de sol existants sont protégés par un film polyane pendant toute la durée des travaux.",
      citations));
  // Nearly the same words, but the company is now the one acting, so the sentence is worth
  // keeping.
  EXPECT_FALSE(recopie_sans_disposition(
      "Nous protégeons les revêtements de sol existants par un film polyane pendant toute la durée des travaux.",
      citations));
  // Everything after the colon is the quote itself; the opening "Nos" is enough to save it.
  EXPECT_FALSE(recopie_sans_disposition(
      "Nos équipes : les revêtements de sol existants sont protégés par un film polyane pendant toute la durée des travaux.",
      citations));
  // Too little of the quote is repeated here to call it a copy, even though the subject is the
  // same.
  EXPECT_FALSE(recopie_sans_disposition("Les revêtements sont protégés.", citations));
  EXPECT_FALSE(recopie_sans_disposition(
      "Les menuiseries extérieures reçoivent deux couches de lasure microporeuse après ponçage soigné.", citations));
}

// A deadline can be present in the quotes and still be wrong, if the sentence attaches it to a
// different duty. This check looks at that link, not at the number alone.
TEST(Libre, un_delai_attache_a_une_autre_clause_est_douteux) {
  // The week concerns defects reported during one period; the sentence below uses it for lifting
  // reservations, which this quote does not mention.
  const std::vector<std::string> achevement = {
      "Pendant la période de parfait achèvement, les désordres signalés sont repris sous une semaine."};
  EXPECT_TRUE(attribution_douteuse("Nous levons les réserves sous une semaine.", achevement));
  const std::vector<std::string> devis_et_urgence = {
      "Le titulaire remet son devis sous 48 heures après la demande du maître d'ouvrage.",
      "En cas d'urgence, le titulaire intervient sous 4 heures."};
  // Two deadlines in one sentence are each compared with their own duty: 48 hours with the
  // quotation, 4 hours with the emergency.
  EXPECT_FALSE(attribution_douteuse(
      "Nous remettons le devis sous 48 heures et intervenons en urgence sous 4 heures.", devis_et_urgence));
  // Both values still occur in the quotes, so a check on the numbers alone would accept this
  // exchange.
  EXPECT_TRUE(attribution_douteuse(
      "Nous remettons le devis sous 4 heures et intervenons en urgence sous 48 heures.", devis_et_urgence));
  // A deadline no quote carries is the numbers check's.
  EXPECT_FALSE(attribution_douteuse("Nous levons les réserves sous trois jours.", achevement));
}

// The rule compares a claim with what the register declares, the served text and the quotes, and
// gives one reason; an empty string means there is no fault.
TEST(Libre, la_regle_des_faits_nomme_la_premiere_faute) {
  // The register declares B0 H0V but not B1V, so a claim to hold B1V has nothing behind it.
  const Registre registre = {{"habilitations_declarees", "B0 H0V"},
                             {"attestations_declarees", "attestation de vaccination hépatite B"}};
  // The second quote names B1V as a requirement. Repeating that requirement is allowed, while
  // claiming to hold it is not, which the first two cases separate.
  const std::vector<std::string> citations = {"Les travaux se déroulent dans un bâtiment occupé.",
                                              "Le CCTP exige l'habilitation B1V des électriciens."};
  const std::string servis = "entreprise : Peintures Martin";
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Nos électriciens sont titulaires de l'habilitation B1V.", "habilitation"},
      {"Le CCTP exige l’habilitation B1V des électriciens.", ""},
      {"Nous fournissons l'attestation de formation sous-section 4 de chaque opérateur.", "attestation"},
      {"Nos compagnons disposent d'un schéma vaccinal à jour.", ""},
      {"Notre offre répond aux deux fractions du lot.", "fraction"},
      {"Les travaux de plâtrerie sont confiés à un sous-traitant agréé.", "sous-traitance"},
      {"Nous intervenons à proximité du service de réanimation.", "site"},
      {"Nous mettons en place une nacelle pour les façades.", "moyen"},
      {"Nous protégeons les sols avant chaque intervention.", ""},
  };
  // The vaccination case passes here only because of the attestation in the register; the check
  // after the loop repeats it with an empty register and expects "personnel".
  for (const auto& [phrase, motif] : cas) EXPECT_EQ(faute_de_fait(phrase, registre, servis, citations), motif) << phrase;
  // The vaccination that no attestation declares.
  EXPECT_EQ(faute_de_fait("Nos compagnons disposent d'un schéma vaccinal à jour.", {}, servis, citations),
            "personnel");
}

// Site facts are reduced to standard labels before they are compared, so spelling differences
// between a sentence and a quote do not produce false alarms.
TEST(Libre, les_faits_de_site_absents_sont_ceux_qu_aucune_citation_ne_nomme) {
  const std::vector<std::string> citations = {"Les travaux jouxtent les blocs opératoires du groupe 2."};
  // The labels come back in a fixed order and not in the sentence's: "biomédical" precedes
  // "réanimation" although the text names it last. The word "blocs" alone is enough for its label.
  EXPECT_EQ(faits_de_site("Près des blocs, en réanimation et au service biomédical."),
            (std::vector<std::string>{"blocs opératoires", "biomédical", "réanimation"}));
  // The hyphenated "bloc-opératoires" is covered by the quote's "blocs opératoires", which leaves
  // only the other fact as missing.
  EXPECT_EQ(faits_de_site_absents("Les bloc-opératoires et la réanimation restent en service.", citations),
            std::vector<std::string>{"réanimation"});
  // A sentence that names no known site fact has nothing to justify.
  EXPECT_TRUE(faits_de_site_absents("Nous protégeons le groupe 2.", citations).empty());
}

// A link's answer is filtered clause by clause, so one undeclared piece of equipment does not cost
// the whole answer. A link left with no clause is dropped.
TEST(Libre, un_lien_garde_ses_clauses_tenues) {
  const Lien lien{.id = "occupe", .contrainte = "Site occupé", .indices = {"occupé"}, .points = {"Organisation"},
                  .reponse = "Balisage des zones."};
  // With an empty register the "nacelle" clause is not supported. The first link keeps two clauses
  // out of three; the second has only that one and disappears, which gives a size of 1.
  const std::vector<std::pair<Lien, std::string>> servis = {
      {lien, "Les zones de travail sont balisées ; une nacelle est mise en place. Les accès restent libres."},
      {lien, "Une nacelle est mise en place ;"}};
  const auto tenus = liens_tenus(servis, {});
  ASSERT_EQ(tenus.size(), 1u);
  // Full stops and semicolons both separate clauses, and what is kept is joined again with " ; "
  // and no final stop.
  EXPECT_EQ(tenus[0].second, "Les zones de travail sont balisées ; Les accès restent libres");
  // Once the register declares the equipment, the second link is back at index 1, without its
  // trailing semicolon.
  EXPECT_EQ(liens_tenus(servis, {{"materiel_nacelle", "Nacelle Haulotte HA16"}})[1].second,
            "Une nacelle est mise en place");
}

// Proper names become search keys, lower case and without accents, and each points to the readable
// wording shown to people. Several keys may share one wording.
TEST(Libre, les_faits_sont_les_noms_propres_des_moyens) {
  // The firm's own name also appears in its equipment entry. It must not become a key, or each
  // mention of the company would count as presenting that equipment.
  const Registre registre = {{"depot", "Dépôt de Villeurbanne (entrepôt Lumière)"},
                             {"materiel_nacelle", "Nacelle Martin HA16"},
                             {"entreprise", "Peintures Martin"},
                             {"produits", "peintures Tollens; lasure SIKKENS Cetol"}};
  // The first row gives a key from the vehicle's make. The second describes a person, and neither
  // the name nor the role may become a key.
  const std::vector<LigneDeMoyens> moyens = {{"Camion benne Iveco", "1", "Livraisons"},
                                             {"Jean Dupont, chef d'équipe", "12 ans", "Encadrement"}};
  const FaitsCles faits = cles_des_faits(registre, moyens);
  const FaitsCles attendus = {{"villeurbanne", "Dépôt de Villeurbanne"}, {"lumiere", "entrepôt Lumière"},
                              {"ha16", "Nacelle Martin HA16"},          {"tollens", "peintures Tollens"},
                              {"sikkens", "lasure SIKKENS Cetol"},       {"cetol", "lasure SIKKENS Cetol"},
                              {"iveco", "Camion benne Iveco"}};
  EXPECT_EQ(faits, attendus);
  // Keys match whole words whatever their case or accents; the next check shows that a longer word
  // or a longer model number containing a key does not count.
  EXPECT_EQ(faits_cites("Le matériel part du dépôt de Villeurbanne ; la HA16 reste sur site.", faits),
            (std::set<std::string>{"ha16", "villeurbanne"}));
  EXPECT_TRUE(faits_cites("Les Villeurbannais et la HA160.", faits).empty());

  Bibliotheque bibliotheque;
  // The text contains the slot {depot} and not the depot's name, so the link between this point
  // and the fact passes through the register entry of the same name.
  bibliotheque["Approvisionnement"] = {{.id = "depot", .textes = {"Les livraisons partent du {depot}."}}};
  const std::vector<PointDeTrame> trame = {{.titre = "Organisation"},
                                           {.titre = "Approvisionnement"},
                                           {.titre = "Moyens", .moyens = true}};
  const auto foyers = foyers_des_faits(faits, registre, trame, bibliotheque);
  // A home is a point where a fact may be presented again. The depot has two, the point whose
  // library uses its slot and the means point; the truck, known only from the means table, has
  // just the second.
  EXPECT_EQ(foyers.at("villeurbanne"), (std::set<std::string>{"Approvisionnement", "Moyens"}));
  EXPECT_EQ(foyers.at("iveco"), std::set<std::string>{"Moyens"});
}

// The result is the name of the document the company wrongly claims to produce, or an empty
// string. Claiming a document, by a verb or by a possessive, is refused; contributing to it is
// not.
TEST(Libre, un_document_d_un_autre_acteur_n_est_pas_celui_de_l_entreprise) {
  const std::vector<std::pair<std::string, std::string>> roles = {{"DIUO", "coordonnateur"},
                                                                  {"plan de prévention", "exploitant"}};
  // The extra space in "plan  de prévention" must not hide the document. PPSPS is not in the roles
  // list, so the company may call it its own, and a sentence that leaves the DIUO to the
  // coordinator passes despite the word "nos".
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Nous établissons le DIUO.", "DIUO"},
      {"Notre DIUO est remis à la réception.", "DIUO"},
      {"Nos propres DIUO sont archivés.", "DIUO"},
      {"Nous rédigeons le plan  de prévention avec le maître d'ouvrage.", "plan de prévention"},
      {"Le DIUO établi par le coordonnateur SPS reçoit nos fiches.", ""},
      {"Notre PPSPS est établi conformément au PGC.", ""},
      {"Nous transmettons nos fiches pour le DIUO.", ""},
  };
  for (const auto& [phrase, document] : cas) EXPECT_EQ(role_usurpe(phrase, roles), document) << phrase;
}

// Builds a section as it stands just before the section-wide controls: one block per paragraph,
// and no requirements, means or journal. The argument is taken by value so that its titles can be
// moved out.
SectionLibre section_de(std::vector<std::pair<std::string, std::vector<std::string>>> points) {
  SectionLibre s;
  s.titre = "Méthodologie";
  for (auto& [titre, paragraphes] : points) {
    Blocs blocs;
    for (const auto& p : paragraphes) blocs.push_back(bloc_paragraphe(p));
    s.par_point.emplace_back(titre, std::move(blocs));
  }
  return s;
}

// The first presentation of a fact is accepted wherever it occurs. Later ones are removed unless
// the point is one of the fact's homes.
TEST(Libre, un_fait_deja_presente_ne_revient_que_chez_lui) {
  const FaitsCles faits = {{"villeurbanne", "Dépôt de Villeurbanne"}};
  // Only the means point is a home, so the middle point is the one that must lose its sentence.
  const FoyersDesFaits foyers = {{"villeurbanne", {"Moyens"}}};
  SectionLibre s = section_de({{"Organisation", {"Le matériel est stocké au dépôt de Villeurbanne."}},
                               {"Approvisionnement", {"Les livraisons partent de Villeurbanne chaque matin. Les "
                                                      "accès sont dégagés."}},
                               {"Moyens", {"Le dépôt de Villeurbanne abrite le matériel."}}});
  // The empty roles and the null contexts leave those two controls with nothing to do, so a
  // removal here comes from the repeated fact.
  controler_la_section(s, faits, foyers, {}, nullptr);
  // Only the offending sentence goes; the rest of its paragraph stays.
  EXPECT_EQ(textes_des(s.par_point[1].second), std::vector<std::string>{"Les accès sont dégagés."});
  EXPECT_EQ(textes_des(s.par_point[2].second),
            std::vector<std::string>{"Le dépôt de Villeurbanne abrite le matériel."});
  // A single entry also shows that the first point, which is not a home, lost nothing.
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.journal[0], JsonOrdonne::parse(R"({"controle": "redite", "point": "Approvisionnement",
    "phrase": "Les livraisons partent de Villeurbanne chaque matin.", "motif": "Dépôt de Villeurbanne",
    "operation": "retirer_phrase"})"));
}

// A pronoun at the head of a point has nothing before it to refer to. The same sentence is kept
// when another comes before it in its paragraph.
TEST(Libre, un_pronom_en_tete_de_point_est_orphelin) {
  SectionLibre s = section_de({{"Organisation",
                                {"Il précise les horaires de livraison convenus avec le site.",
                                 "Les accès sont dégagés. Il précise les horaires de livraison convenus avec le site."}},
                               {"Réception", {"Cela suppose une visite préalable. Elle a lieu sur site."}},
                               // Only the first paragraph is the head, even when it keeps nothing.
                               {"Finitions", {"Ceci reste à voir.", "Il précise les teintes retenues avec le maître d'œuvre."}}});
  controler_la_section(s, {}, {}, {}, nullptr);
  EXPECT_EQ(textes_des(s.par_point[0].second),
            std::vector<std::string>{
                "Les accès sont dégagés. Il précise les horaires de livraison convenus avec le site."});
  // Removal continues within the first paragraph: once "Cela..." is gone, "Elle..." becomes the
  // head and goes too. The emptied paragraph does not remain as a blank block.
  EXPECT_TRUE(s.par_point[1].second.empty());
  EXPECT_EQ(textes_des(s.par_point[2].second),
            std::vector<std::string>{"Il précise les teintes retenues avec le maître d'œuvre."});
  // One removal in the first point, two in the second and one in the third.
  ASSERT_EQ(s.journal.size(), 4u);
  for (const auto& e : s.journal) EXPECT_EQ(e["controle"], "orpheline");
}

// Wording that belongs to a care setting is removed when the declared contexts do not include
// "sante", by clause where the rest of the sentence can stand.
TEST(Libre, le_milieu_de_soins_hors_sante_perd_ses_propositions) {
  // The controls edit the section in place, so each call builds a new one and the three runs do
  // not affect each other.
  const auto controle = [](const std::set<std::string>* contextes) {
    SectionLibre s = section_de({{"Organisation",
                                  {"Les travaux sont adaptés aux locaux de soins ; les sols sont protégés par un film.",
                                   "Les patients sont prévenus. Le centre hospitalier prête un local."}}});
    controler_la_section(s, {}, {}, {}, contextes);
    return s;
  };
  const std::set<std::string> mairie = {"site_occupe"};
  const SectionLibre s = controle(&mairie);
  // The kept clause is not rewritten and starts with a small letter. A sentence naming the
  // hospital centre itself is not treated as care wording and stays.
  EXPECT_EQ(textes_des(s.par_point[0].second),
            (std::vector<std::string>{"les sols sont protégés par un film.", "Le centre hospitalier prête un local."}));
  ASSERT_EQ(s.journal.size(), 2u);
  EXPECT_EQ(s.journal[0]["controle"], "contexte");
  EXPECT_EQ(s.journal[0]["operation"], "retirer_proposition");
  // The journal stores the whole sentence even when a single clause was removed, so the original
  // can still be read there.
  EXPECT_EQ(s.journal[0]["phrase"],
            "Les travaux sont adaptés aux locaux de soins ; les sols sont protégés par un film.");
  EXPECT_EQ(s.journal[1]["phrase"], "Les patients sont prévenus.");
  EXPECT_EQ(s.journal[1]["operation"], "retirer_phrase");
  const std::set<std::string> sante = {"sante"};
  // Two different ways to remove nothing: the context allows the wording, or a null pointer means
  // the contexts are unknown and the control does not run.
  EXPECT_TRUE(controle(&sante).journal.empty());
  EXPECT_TRUE(controle(nullptr).journal.empty());
}

// The means table is not stored among a point's blocks; it is added when the section's blocks are
// assembled, so the same section is assembled three times here with different settings.
TEST(Libre, les_moyens_vont_par_tableaux_de_huit_apres_leur_point) {
  SectionLibre s = section_de({{"Organisation", {"Les accès sont dégagés chaque jour."}}, {"Moyens", {}}});
  s.exigences = {{"Organisation", {"E01", "E04"}}, {"Moyens", {"E02"}}};
  // No means rows and no paragraph: the means point has no heading.
  s.point_des_moyens = "Moyens";
  Blocs blocs = s.blocs();
  ASSERT_EQ(blocs.size(), 3u);
  // The section title gathers the requirements of its points in order, including E02, whose point
  // has no heading yet.
  EXPECT_EQ(blocs[0], bloc_titre("Méthodologie", 1, {"E01", "E04", "E02"}));
  EXPECT_EQ(blocs[1], bloc_titre("Organisation", 2, {"E01", "E04"}));

  // Nineteen rows are split into 8 + 8 + 3. The three earlier blocks, the means heading and three
  // tables make seven.
  for (int i = 1; i <= 19; ++i) s.moyens.push_back({"Moyen " + std::to_string(i), "1", "Rôle"});
  blocs = s.blocs();
  ASSERT_EQ(blocs.size(), 7u);
  EXPECT_EQ(blocs[3], bloc_titre("Moyens", 2, {"E02"}));
  std::vector<std::size_t> lignes;
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(type_du_bloc(blocs[i]), "table");
    // The column headings are repeated on each table, so a table can be read without the one
    // before it.
    EXPECT_EQ(blocs[i]["columns"], JsonOrdonne({"Moyen", "Nombre ou expérience", "Rôle sur ce marché"}));
    lignes.push_back(blocs[i]["rows"].size());
  }
  EXPECT_EQ(lignes, (std::vector<std::size_t>{8, 8, 3}));
  // Third row of the third table: 8 + 8 + 3 = 19, so no row is lost or repeated at the splits.
  EXPECT_EQ(blocs[6]["rows"][2][0], "Moyen 19");

  // Without a means point, the tables close the section.
  s.point_des_moyens.clear();
  blocs = s.blocs();
  ASSERT_EQ(blocs.size(), 6u);
  EXPECT_EQ(type_du_bloc(blocs[2]), "paragraph");
  EXPECT_EQ(type_du_bloc(blocs[3]), "table");
}

}  // namespace
}  // namespace libre_test
}  // namespace orvalin::kernel::redaction

namespace orvalin::kernel::redaction {
namespace libre_test {
namespace {

// These titles are keys as well as text: the outline, the notes, the library and the scripted
// replies are matched through them.
const std::string SITE = "Le site et ses contraintes";
const std::string PROTECTION = "Protection des ouvrages";
const std::string MOYENS = "Moyens humains et matériels";

// The tests cut the requests at these labels, so a change of label or order here has to be carried
// into the table of expected fields.
const std::string CONSIGNE =
    "Point : {point}\nAttendu : {attendu}\nContraintes :\n{contraintes}\nMatière :\n{matiere}\nLiens :\n{liens}\n"
    "Registre :\n{registre}\nDéjà dit :\n{deja_dit}";

// Returns what lies between a label and the start of the next one. An empty end marker means up to
// the end of the text, and a missing label gives an empty string.
std::string champ(const RequeteLLM& requete, std::string_view debut, std::string_view suivant) {
  const std::string& texte = requete.messages.at(0).texte;
  const auto d = texte.find(debut);
  if (d == std::string::npos) return {};
  const auto a = suivant.empty() ? texte.size() : texte.find(suivant, d);
  return texte.substr(d + debut.size(), a - d - debut.size());
}

std::string point_de(const RequeteLLM& requete) { return champ(requete, "Point : ", "\n"); }

// Each reply mixes sentences that must survive with others that must fall to one particular check,
// so the final text and the journal together show which check acted.
std::string reponse_du_point(const std::string& point) {
  // The heading and the bold marks are expected to vanish, as is the very short paragraph. The 37
  // workers appear in nothing that was served, whereas the 4 hours are in both a quote and the
  // register.
  if (point == SITE)
    return "## Organisation\n\n"
           "Nous intervenons en site occupé en gardant les accès libres pour les usagers du bâtiment. "
           "Notre équipe compte 37 compagnons sur ce chantier.\n\nTrop court.\n\n"
           "**Nous intervenons sous 4 heures pour la mise en sécurité.** Le matériel est acheminé depuis le dépôt "
           "de Villeurbanne par notre camion Iveco.";
  // Opens with an orphan pronoun, then copies E05 word for word. The bullet is expected to come
  // out as an ordinary paragraph.
  if (point == PROTECTION)
    return "Il précise les protections mises en place. Les sols existants sont protégés par un film polyane "
           "pendant toute la durée des travaux. Nous protégeons les menuiseries par un adhésif basse pression.\n\n"
           "- Les livraisons arrivent du dépôt de Villeurbanne avant le démarrage des protections.";
  // The depot and the truck were presented earlier, but this is the means point, so they may
  // return. The claims about the two parts of the lot and about the DIUO must go.
  return "Nous mobilisons le camion benne Iveco et une équipe encadrée par Paul Durand, conducteur de travaux.\n\n"
         "Le dépôt de Villeurbanne stocke les peintures Tollens et nos produits de protection. Notre offre répond "
         "aux deux fractions du lot. Nous établissons le DIUO en fin de chantier.";
}

// The shared fixture for the section tests. Its notes, library, register and links are set so that
// each filter has at least one item to leave out and one to keep.
OptionsLibres options_du_lot() {
  OptionsLibres o;
  o.trame = {{.titre = SITE, .attendu = "accès, horaires", .site = true},
             {.titre = PROTECTION, .attendu = "sols, menuiseries"},
             {.titre = MOYENS, .moyens = true}};
  // Ten copies of a 59-character sentence give 590 characters, which is over what is shown as a
  // constraint; E06 is still listed among the point's requirements.
  std::string longue;
  for (int i = 0; i < 10; ++i) longue += "Les menuiseries bois sont poncées puis lasurées avec soin. ";
  // E03 and E07 have no citation, so their text is used in its place. E04 mentions a termination,
  // yet is served thanks to its "clause:urgence" index, while "clause:phasage" does not save E03
  // from naming other lots.
  o.notes = {
      {SITE,
       {{.id = "E01", .texte = "Site occupé",
         .citation = "Les travaux se déroulent en site occupé, les accès restent libres.", .piece = "Lot_05-CCTP.pdf",
         .page = 4},
        {.id = "E02", .texte = "Option", .citation = "Le montant de l'option est de 1 200 € HT.", .piece = "RC.pdf"},
        {.id = "E03", .texte = "Les lots 06, 10 et 11 interviennent avant la peinture.", .piece = "CCAP.pdf",
         .indice = "clause:phasage"},
        {.id = "E04", .texte = "Urgence",
         .citation = "En cas de résiliation, le titulaire intervient sous 4 heures pour la mise en sécurité.",
         .piece = "CCAP.pdf", .page = 9, .indice = "clause:urgence"}}},
      {PROTECTION,
       {{.id = "E05", .texte = "Protection des sols",
         .citation = "Les sols existants sont protégés par un film polyane pendant toute la durée des travaux.",
         .piece = "Lot_05-CCTP.pdf", .page = 6, .doublons = {"E09"}},
        {.id = "E06", .texte = "Menuiseries", .citation = longue, .piece = "Lot_05-CCTP.pdf", .page = 7}}},
      {MOYENS, {{.id = "E07", .texte = "Le candidat présente ses moyens affectés au chantier."}}},
  };
  // One paragraph is usable once its slot is filled. The second needs a context that is not
  // declared, and the third names a site fact that appears in no note.
  o.bibliotheque[PROTECTION] = {
      {.id = "protection", .textes = {"Avant toute mise en peinture, les livraisons partent du {depot}."}},
      {.id = "soins", .textes = {"Les chambres des patients restent fermées."}, .contextes = {"sante"}},
      {.id = "rea", .textes = {"Les abords de la réanimation sont protégés."}}};
  // The same entries fill the library's slots, form the register shown to the model and support
  // the facts it writes.
  o.emplacements = {{"conducteur", "Paul Durand"},
                    {"entreprise", "Peintures Martin"},
                    {"depot", "Dépôt de Villeurbanne"},
                    {"delai_intervention", "4 heures"},
                    {"produits", "peintures Tollens"}};
  o.contextes = {"site_occupe"};
  o.systeme = "Tu rédiges le mémoire technique.";
  o.consigne = CONSIGNE;
  o.moyens = {{"Camion benne Iveco", "1", "Livraisons"}, {"Paul Durand, conducteur de travaux", "15 ans", "Pilotage"}};
  // The link is found through the words of E01. Its second clause must fall, because the register
  // declares no such equipment.
  o.liens = {{.id = "occupe", .contrainte = "Site occupé", .indices = {"site occupé"}, .points = {SITE},
              .reponse = "Les zones de travail sont balisées ; une nacelle est mise en place"}};
  Trame trame;
  trame.hors_du_lot = {"carrelage"};
  o.pertinence = filtre_de_pertinence(trame);
  o.roles = {{"DIUO", "coordonnateur"}};
  // With our lot known as 05, the note about lots 06, 10 and 11 can be recognised as someone
  // else's.
  o.lot = "Lot 05 Peinture";
  return o;
}

// Reduces the journal to the control and the sentence, so order and content can be compared at
// once; the reasons are checked separately.
std::vector<std::pair<std::string, std::string>> journal_de(const SectionLibre& s) {
  std::vector<std::pair<std::string, std::string>> sortie;
  for (const auto& e : s.journal) sortie.emplace_back(e["controle"], e["phrase"]);
  return sortie;
}

// Follows a section from its notes to its final blocks: what each request contains, what is set
// aside before it, which sentences are refused after it, and what is recorded.
TEST(LibreSection, chaque_point_recoit_sa_matiere_et_ses_phrases_sont_tenues) {
  soutien::PortLLMScripte llm;
  llm.repondre_selon([](const RequeteLLM& r) {
    return ReponseLLM{.texte = reponse_du_point(point_de(r)), .jetons_entree = 120, .jetons_sortie = 80};
  });
  OptionsLibres options = options_du_lot();
  std::vector<Passe> vues;
  options.sur_passe = [&](const Passe& p) { vues.push_back(p); };
  const SectionLibre s = rediger_section_libre(llm, "Méthodologie d'exécution", options);

  const auto requetes = llm.requetes();
  // One request per point, in the outline's order, so the request's index is also the point's
  // index in the table below.
  ASSERT_EQ(requetes.size(), 3u);
  for (const auto& r : requetes) {
    EXPECT_EQ(r.systeme, "Tu rédiges le mémoire technique.");
    EXPECT_TRUE(r.outils.empty());
  }
  // Names a request and the two markers that surround a field; the expected text is compared
  // whole, so anything extra in the field fails the test too.
  struct Servi {
    std::size_t requete;
    std::string_view debut;
    std::string_view fin;
    std::string attendu;
  };
  const std::vector<Servi> servis = {
      // The site point: its served quotes, shortest first, with their sources;
      // its links held to the elements rule.
      {0, "Contraintes :\n", "\nMatière",
       "- « Les travaux se déroulent en site occupé, les accès restent libres. » (CCTP p. 4)\n"
       "- « En cas de résiliation, le titulaire intervient sous 4 heures pour la mise en sécurité. » (CCAP p. 9)"},
      {0, "Matière :\n", "\nLiens", "—"},
      {0, "Liens :\n", "\nRegistre", "- Site occupé : Les zones de travail sont balisées"},
      {0, "Registre :\n", "\nDéjà dit", "conducteur : Paul Durand\ndelai_intervention : 4 heures\nentreprise : Peintures Martin"},
      {0, "Déjà dit :\n", "", "—"},
      // The protection point: the long quote is not shown; its library filled,
      // the care and site-fact paragraphs left out; the depot's slot brings its
      // line; the truck presented by the site point is already said.
      {1, "Contraintes :\n", "\nMatière",
       "- « Les sols existants sont protégés par un film polyane pendant toute la durée des travaux. » (CCTP p. 6)"},
      {1, "Matière :\n", "\nLiens", "- Avant toute mise en peinture, les livraisons partent du Dépôt de Villeurbanne."},
      {1, "Registre :\n", "\nDéjà dit",
       "conducteur : Paul Durand\ndelai_intervention : 4 heures\ndepot : Dépôt de Villeurbanne\nentreprise : Peintures Martin"},
      {1, "Déjà dit :\n", "", "- Camion benne Iveco"},
      // The means point: no expected content, every register entry.
      {2, "Attendu : ", "\n", "—"},
      {2, "Contraintes :\n", "\nMatière", "- « Le candidat présente ses moyens affectés au chantier. » ()"},
  };
  // The message gives the request and the label, since many rows look at fields of the same name.
  for (const auto& c : servis)
    EXPECT_EQ(champ(requetes[c.requete], c.debut, c.fin), c.attendu) << "requête " << c.requete << ", " << c.debut;
  // The products are left out of the other two requests' register fields, as their exact
  // comparison above shows, but the means point receives them.
  EXPECT_NE(champ(requetes[2], "Registre :\n", "\nDéjà dit").find("produits : peintures Tollens"),
            std::string::npos);

  // Not served: the amount and the other lots, even indexed as a clause; the clause-indexed urgency is.
  ASSERT_EQ(s.ecartees.size(), 2u);
  // A note set aside keeps its reason and its text, so the choice can be explained later without
  // going back to the documents.
  EXPECT_EQ(s.ecartees[0], JsonOrdonne::parse(R"({"note": "E02", "point": "Le site et ses contraintes",
    "motif": "montant", "citation": "Le montant de l'option est de 1 200 € HT."})"));
  EXPECT_EQ(s.ecartees[1]["motif"], "autre lot");
  EXPECT_EQ(s.ecartees[1]["citation"], "Les lots 06, 10 et 11 interviennent avant la peinture.");

  // The heading, the bold marks and the very short paragraph are gone without a journal entry,
  // unlike the sentence about the 37 workers.
  EXPECT_EQ(textes_des(s.par_point[0].second),
            (std::vector<std::string>{
                "Nous intervenons en site occupé en gardant les accès libres pour les usagers du bâtiment.",
                "Nous intervenons sous 4 heures pour la mise en sécurité. Le matériel est acheminé depuis le dépôt "
                "de Villeurbanne par notre camion Iveco."}));
  // The depot's home is the point whose library uses its slot: presenting it again there stays.
  EXPECT_EQ(textes_des(s.par_point[1].second),
            (std::vector<std::string>{"Nous protégeons les menuiseries par un adhésif basse pression.",
                                      "Les livraisons arrivent du dépôt de Villeurbanne avant le démarrage des protections."}));
  EXPECT_EQ(textes_des(s.par_point[2].second),
            (std::vector<std::string>{
                "Nous mobilisons le camion benne Iveco et une équipe encadrée par Paul Durand, conducteur de travaux.",
                "Le dépôt de Villeurbanne stocke les peintures Tollens et nos produits de protection."}));
  // The order shows two stages. The first three entries come from checks made as each point is
  // written; the last two come from the controls over the whole section, which explains why a
  // removal in the second point follows one in the third.
  EXPECT_EQ(journal_de(s),
            (std::vector<std::pair<std::string, std::string>>{
                {"nombres", "Notre équipe compte 37 compagnons sur ce chantier."},
                {"recopie", "Les sols existants sont protégés par un film polyane pendant toute la durée des travaux."},
                {"fait", "Notre offre répond aux deux fractions du lot."},
                {"orpheline", "Il précise les protections mises en place."},
                {"rôle", "Nous établissons le DIUO en fin de chantier."}}));
  EXPECT_EQ(s.journal[2]["motif"], "fraction");
  // A copy is recorded without a reason, so anything reading the journal must not expect that key
  // on each entry.
  EXPECT_FALSE(s.journal[1].contains("motif"));
  EXPECT_EQ(s.journal[4]["motif"], "DIUO");

  ASSERT_EQ(s.passes.size(), 3u);
  // The callback is called once for each recorded pass, not once at the end.
  EXPECT_EQ(vues.size(), 3u);
  for (const auto& p : s.passes) {
    EXPECT_EQ(p.nom, "libre");
    EXPECT_EQ(p.jetons_entree, 120);
    EXPECT_EQ(p.jetons_sortie, 80);
  }
  const Blocs blocs = s.blocs();
  // Requirement numbers come from the notes and not from what was served: E02 and E03, set aside,
  // are listed, and the duplicate E09 follows E05.
  EXPECT_EQ(blocs.front(), bloc_titre("Méthodologie d'exécution", 1,
                                      {"E01", "E02", "E03", "E04", "E05", "E09", "E06", "E07"}));
  // Index 4 follows the section title, the first point's heading and its two paragraphs.
  EXPECT_EQ(blocs[4], bloc_titre(PROTECTION, 2, {"E05", "E09", "E06"}));
  EXPECT_EQ(type_du_bloc(blocs.back()), "table");
  EXPECT_EQ(blocs.back()["rows"].size(), 2u);
}

// A stop leaves a usable section: what is already written is kept, and the other points remain
// present but empty.
TEST(LibreSection, un_arret_laisse_les_points_suivants_sans_blocs) {
  OptionsLibres options = options_du_lot();
  soutien::PortLLMScripte llm;
  // Copies of the stop event share one state: raising this copy is what halts the run that was
  // given the options.
  const application::EvenementArret arret = options.arret;
  llm.repondre_selon([&](const RequeteLLM& r) {
    arret.lever();
    return ReponseLLM{.texte = reponse_du_point(point_de(r))};
  });
  const SectionLibre s = rediger_section_libre(llm, "Méthodologie d'exécution", options);
  EXPECT_EQ(llm.nombre_d_appels(), 1u);
  ASSERT_EQ(s.passes.size(), 1u);
  // The stop is raised before the first reply is returned, and that reply is still checked and
  // kept.
  EXPECT_EQ(textes_des(s.par_point[0].second).size(), 2u);
  EXPECT_TRUE(s.par_point[1].second.empty());
  EXPECT_TRUE(s.par_point[2].second.empty());
  // The means point keeps its heading for its table.
  const Blocs blocs = s.blocs();
  // No text was written for this point, but its table comes from the options and not from the
  // model, so both the heading and the rows are still produced.
  EXPECT_EQ(blocs[blocs.size() - 2], bloc_titre(MOYENS, 2, {"E07"}));
  EXPECT_EQ(type_du_bloc(blocs.back()), "table");
}

// The exception is not turned into an empty section, which would look the same as a stopped run.
TEST(LibreSection, une_erreur_du_modele_atteint_l_appelant) {
  soutien::PortLLMScripte llm;
  llm.echouer("le hub ne répond pas");
  EXPECT_THROW(rediger_section_libre(llm, "Méthodologie d'exécution", options_du_lot()), std::runtime_error);
}

}  // namespace
}  // namespace libre_test
}  // namespace orvalin::kernel::redaction
