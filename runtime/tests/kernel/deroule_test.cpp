// A card's scripted sequence: reading it, playing it with a scripted model and
// a fake domain, its tool, and the sequence a local run starts by itself.

#include <regex>

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/domaine_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using application::enumere;
using application::liste;
using application::texte;
using commun::Json;
using commun::JsonOrdonne;
using soutien::appel;
using soutien::avec_appels;
using soutien::BancDuNoyau;
using soutien::DomaineDEssai;

// The spaces around the description and the newline ending systeme are there to be trimmed: the
// reading test expects both texts without them. Each call returns a new object, so a test can
// erase or blank one key without touching the others.
JsonOrdonne table_d_outil() {
  return JsonOrdonne{{"nom", "faire_devis"},
                     {"description", "  Fait un devis.  "},
                     {"arguments", "devis.faire"},
                     {"systeme", "Tu rédiges des devis.\n"},
                     {"depart", "devis.depart"}};
}

// Builds the JSON of one step from its kind and name, then lays the extra fields over it. For
// example un_pas("corriger", "c", {{"fois", "deux"}}) gives {"type": "corriger", "nom": "c",
// "fois": "deux"}.
JsonOrdonne un_pas(std::string type, std::string nom, JsonOrdonne autres = JsonOrdonne::object()) {
  JsonOrdonne pas{{"type", std::move(type)}, {"nom", std::move(nom)}};
  // Assigning through the key replaces a field already present, so a "type" or "nom" passed in
  // autres would win over the first two arguments.
  for (auto it = autres.begin(); it != autres.end(); ++it) pas[it.key()] = it.value();
  return pas;
}

// A sequence must end with a step of this kind, so nearly all the sequences here close with this
// one. Its tool list and its instruction later become what an imposed start offers and says after
// the call.
JsonOrdonne pas_final() {
  return un_pas("outils", "rendre", {{"outils", {"note"}}, {"consigne", "\nDis ce que contient le devis.\n"}});
}

// The card's steps followed by the final one, read as the catalogue reads them.
Deroule deroule_de(std::vector<JsonOrdonne> pas) {
  // The vector is taken by value, so adding the final step leaves the caller's list as it was.
  pas.push_back(pas_final());
  auto lu = deroule_depuis(table_d_outil(), JsonOrdonne(pas));
  // Throwing, rather than asserting, lets the helper return a Deroule: gtest's ASSERT macros need
  // a function returning void. The exception then fails the calling test. A malformed card and a
  // card without a playable sequence are two separate outcomes, hence the two checks.
  if (!lu) throw std::runtime_error(lu.erreur().message);
  if (!lu->has_value()) throw std::runtime_error("aucun déroulé");
  // The first star opens the result and the second the optional inside it; both were checked just
  // above.
  return std::move(**lu);
}

// The two limits reach the model as text: the enumeration becomes "genre: devis | facture" and the
// maximum becomes "at most 40 characters" in the system prompt checked below.
Modele modele_intention() {
  return modele("Intention").champ("genre", enumere({"devis", "facture"})).champ("objet", texte().max(40));
}
Modele modele_faits() { return modele("Faits").champ("faits", liste(texte())); }
Modele modele_brief() { return modele("Brief").champ("texte", texte()); }

// An absent key gives a null JSON value instead of throwing, so a step that left nothing shows up
// as a failed comparison.
JsonOrdonne valeur(const Etat& etat, const std::string& cle) { return etat.valeurs.value(cle, JsonOrdonne()); }

// Comparing the written text checks the order of the keys along with their values.
std::string compact(const JsonOrdonne& v) { return commun::ecrire_json(v, commun::FormeJson::compacte()); }

// Keeps the order in which the tools were offered, so the comparisons made with it fail on a
// reordering as well as on a missing or extra tool.
std::vector<std::string> noms_offerts(const RequeteLLM& requete) {
  std::vector<std::string> noms;
  for (const auto& spec : requete.outils) noms.push_back(spec.nom);
  return noms;
}

// The interpreter's surroundings: a scripted model, a fake domain, the model's
// capacities, and the progress a play reports.
struct BancDeDeroule {
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  DomaineDEssai domaine;
  // The bench plays as a local model unless a test assigns Capacites{}, which stands for the hub
  // in these tests. Vision is off in this default, and the test on photos turns it on itself.
  Capacites capacites = CAPACITES_LOCALES;
  std::optional<JsonOrdonne> profil;
  // Empty by default, so no project instructions can be read. It is copied into the options when
  // interprete() runs, so a test must set it before that call.
  std::function<std::optional<std::string>(const std::string&)> instructions;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> avancements;
  EvenementArret arret;

  // The lambdas for the capacities and the profile capture this and read the fields when they are
  // called, so the bench must outlive the interpreter and stay where it is. The instructions
  // reader differs: it is copied here, and a later change to the field has no effect on an
  // interpreter already built.
  Interprete interprete(Deroule deroule) {
    // The know-how named "vide" is empty on purpose, to show that an empty text leaves no gap in
    // the system prompt. Other names give a recognisable text, such as "Savoir ton" for "ton".
    OptionsDInterprete options{
        .capacites = [this] { return capacites; },
        .savoir_faire = [](const std::string& nom) { return nom == "vide" ? std::string() : "Savoir " + nom; },
        .demandes = [](const std::string&) { return std::vector<std::string>{"Un devis pour la cuisine."}; },
        .profil = [this] { return profil; },
        .instructions = instructions};
    return Interprete(std::move(deroule), domaine.domaine(), llm, std::move(options));
  }

  ContexteOutil contexte() {
    ContexteOutil c;
    c.conversation_id = "conv-1";
    c.arret = arret;
    // Records each progress report in order as (step, total, label). The callback writes into this
    // bench, which must therefore still exist while the play runs.
    c.avancer = [this](std::int64_t etape, std::int64_t total, const std::string& libelle) {
      avancements.emplace_back(etape, total, libelle);
    };
    return c;
  }
};

// ---- Reading a card's sequence ----

TEST(DerouleLecture, lit_les_pas_d_une_fiche_avec_leurs_valeurs_par_defaut) {
  // The four steps each leave some fields out, so the checks below cover both the values read from
  // the card and the defaults that replace missing ones.
  const Deroule d = deroule_de({
      un_pas("matiere", "depart", {{"matiere", {"demande", "profil"}}}),
      un_pas("extraire", "intention",
             {{"schema", "devis.intention"}, {"consigne", "\n\nRepère l'intention.\n"}, {"nature", "creer"},
              {"si", {{"valeurs.genre", "devis"}}}}),
      un_pas("rediger", "texte", {{"sortie", "corps"}, {"fois", 4}, {"si", "devis.a_du_texte"}}),
      un_pas("par_element", "photos", {{"sur", "devis.photos"}, {"pas", un_pas("extraire", "photo")}}),
  });

  EXPECT_EQ(d.outil, "faire_devis");
  EXPECT_EQ(d.description, "Fait un devis.");
  EXPECT_EQ(d.arguments, "devis.faire");
  EXPECT_EQ(d.systeme, "Tu rédiges des devis.");
  EXPECT_EQ(d.depart, "devis.depart");
  // Four steps and not five: the closing "outils" step added by deroule_de is taken out of the
  // list and kept apart in fin.
  ASSERT_EQ(d.pas.size(), 4u);
  EXPECT_EQ(d.pas[0].matiere, (std::vector<std::string>{"demande", "profil"}));
  // Without "sortie" the key under which a step stores its value is its name; the third step gives
  // "corps" as its output, and that replaces its name "texte" as the key.
  EXPECT_EQ(d.pas[0].cle(), "depart");
  // The nature follows the kind of step when the card gives none: EXTRAIRE here, REDIGER for the
  // "rediger" step. An explicit "creer" takes precedence on the second step, although its kind is
  // "extraire".
  EXPECT_EQ(d.pas[0].nature, NaturePas::EXTRAIRE);
  EXPECT_EQ(d.pas[1].consigne, "Repère l'intention.");
  EXPECT_EQ(d.pas[1].nature, NaturePas::CREER);
  ASSERT_TRUE(d.pas[1].si.has_value());
  // A condition has two forms, held in a variant: an object of paths with their expected values,
  // or the name of a condition supplied by the domain, as on the third step.
  EXPECT_EQ(std::get<JsonOrdonne>(*d.pas[1].si), (JsonOrdonne{{"valeurs.genre", "devis"}}));
  EXPECT_EQ(d.pas[2].nature, NaturePas::REDIGER);
  EXPECT_EQ(d.pas[2].cle(), "corps");
  EXPECT_EQ(d.pas[2].fois, 4);
  EXPECT_EQ(std::get<std::string>(*d.pas[2].si), "devis.a_du_texte");
  EXPECT_EQ(d.pas[1].fois, 1);
  ASSERT_NE(d.pas[3].sous_pas, nullptr);
  EXPECT_EQ(d.pas[3].sous_pas->nom, "photo");
  EXPECT_EQ(d.fin.type, TypeDePas::OUTILS);
  EXPECT_EQ(d.fin.outils, (std::vector<std::string>{"note"}));
  EXPECT_EQ(d.fin.consigne, "Dis ce que contient le devis.");
}

// A card without a playable sequence is not an error: the reading succeeds and holds an empty
// optional. This must stay distinct from the refusals of the next test, where the reading itself
// fails.
TEST(DerouleLecture, une_fiche_sans_deroule_jouable_se_charge_sans_deroule) {
  // One step without "type" is enough to set the whole sequence aside, even beside a well-formed
  // one. JsonOrdonne::array makes the value a list whatever its elements, where plain braces could
  // be taken for an object or a copy.
  const JsonOrdonne sans_type = JsonOrdonne::array({un_pas("produire", "p"), JsonOrdonne{{"nom", "rendre"}}});
  struct Cas {
    std::optional<JsonOrdonne> table;
    JsonOrdonne pas;
  };
  // In order: no tool table, a table that is a text, no steps, a step without a kind, and an empty
  // table with an unknown kind. In the last case neither the missing name nor the unknown kind is
  // reported, because the step without a kind settles the matter first.
  const std::vector<Cas> cas{
      {std::nullopt, JsonOrdonne::array({pas_final()})},
      {JsonOrdonne("pas une table"), JsonOrdonne::array({pas_final()})},
      {table_d_outil(), JsonOrdonne::array()},
      {table_d_outil(), sans_type},
      // Unchecked: a step without a kind makes the whole sequence unplayable.
      {JsonOrdonne::object(), JsonOrdonne::array({un_pas("inconnu", "x"), JsonOrdonne{{"nom", "y"}}})},
  };
  for (const auto& c : cas) {
    const auto lu = deroule_depuis(c.table, c.pas);
    // Checked apart from the empty optional, so that an error is not mistaken for a card without a
    // sequence.
    ASSERT_TRUE(lu) << lu.erreur().message;
    EXPECT_FALSE(lu->has_value());
  }
}

// Once a sequence has its table and a kind on each top-level step, any other defect is an error
// whose message names the cause. The exact texts are compared, so rewording one in the reader
// means changing it here too.
TEST(DerouleLecture, refuse_un_deroule_mal_forme_avec_sa_raison) {
  JsonOrdonne sans_nom = table_d_outil();
  sans_nom.erase("nom");
  JsonOrdonne sans_description = table_d_outil();
  // A description made of spaces is trimmed to nothing and is refused like a missing one.
  sans_description["description"] = "   ";
  JsonOrdonne sans_arguments = table_d_outil();
  sans_arguments.erase("arguments");
  struct Cas {
    JsonOrdonne table;
    JsonOrdonne pas;
    std::string message;
  };
  // Each case carries one defect in an otherwise valid card. When the final step is followed by
  // "produire", the message is about the ending and not about an "outils" step in the middle, so
  // the ending is checked first. A sub-step without "type" is refused here, whereas a top-level
  // step without one makes the card load without a sequence.
  const std::vector<Cas> cas{
      {table_d_outil(), JsonOrdonne::array({un_pas("deviner", "x"), pas_final()}),
       "type de pas inconnu : deviner (connus : matiere, par_element, extraire, rediger, outils, controler, "
       "corriger, produire)"},
      {table_d_outil(), JsonOrdonne::array({JsonOrdonne{{"type", "matiere"}}, pas_final()}), "pas sans 'nom'"},
      {table_d_outil(), JsonOrdonne::array({pas_final(), un_pas("produire", "p")}),
       "le déroulé finit par un pas « outils » (rendre compte)"},
      {table_d_outil(), JsonOrdonne::array({un_pas("outils", "milieu"), un_pas("produire", "p"), pas_final()}),
       "un pas « outils » au milieu du déroulé attend l'étape C (ADR 0113)"},
      {sans_nom, JsonOrdonne::array({pas_final()}), "[deroule_outil] sans 'nom'"},
      {sans_description, JsonOrdonne::array({pas_final()}), "[deroule_outil] sans 'description'"},
      {sans_arguments, JsonOrdonne::array({pas_final()}), "[deroule_outil] sans 'arguments'"},
      {table_d_outil(),
       JsonOrdonne::array({un_pas("par_element", "photos", {{"pas", {{"type", "regarder"}, {"nom", "p"}}}}), pas_final()}),
       "type de pas inconnu : regarder (connus : matiere, par_element, extraire, rediger, outils, controler, "
       "corriger, produire)"},
      {table_d_outil(), JsonOrdonne::array({un_pas("par_element", "photos", {{"pas", {{"nom", "p"}}}}), pas_final()}),
       "pas sans 'type'"},
      {table_d_outil(), JsonOrdonne::array({un_pas("corriger", "c", {{"fois", "deux"}}), pas_final()}),
       "pas c : 'fois' attend un entier"},
      {table_d_outil(), JsonOrdonne::array({un_pas("matiere", "m", {{"matiere", "demande"}}), pas_final()}),
       "pas m : 'matiere' attend une liste de textes"},
  };
  for (const auto& c : cas) {
    const auto lu = deroule_depuis(c.table, c.pas);
    ASSERT_FALSE(lu) << c.message;
    EXPECT_EQ(lu.erreur().code, "deroule_invalide");
    EXPECT_EQ(lu.erreur().message, c.message);
  }
}

// ---- Playing a sequence ----

TEST(DerouleJeu, joue_la_sequence_d_une_fiche_jusqu_a_son_produit) {
  // Follows values from step to step: the first control copies client out of the arguments, the
  // extraction adds intention, the second control adds montant, and the producer builds its text
  // from all three.
  BancDeDeroule b;
  b.profil = JsonOrdonne{{"nom", "Menuiserie Roux"}};
  // A control returns a verdict whose valeurs are merged into the state. That is how "Dupont" goes
  // from the call's arguments to {client} in a later instruction and to e.valeurs["client"] in the
  // producer.
  b.domaine.controle("devis.arguments",
                     [](const Etat& e) {
                       return Verdict{.ok = true, .motif = {}, .valeurs = {{"client", e.arguments.at("client")}}};
                     })
      .schema("devis.intention", modele_intention())
      .controle("devis.verifier", std::vector<Verdict>{{.ok = true, .motif = {}, .valeurs = {{"montant", 1200}}}})
      .producteur("devis.produire", [](const Etat& e) {
        return ResultatOutil{.ok = true,
                             .contenu = "Devis " + e.valeurs["intention"]["objet"].get<std::string>() + " pour " +
                                        e.valeurs["client"].get<std::string>() + " : " +
                                        std::to_string(e.valeurs["montant"].get<int>()) + " €"};
      });
  // The answer has a field the model does not declare, and its keys are not in the model's order.
  // The stored value drops "bavard" and keeps the order of the answer, objet before genre.
  b.llm->repondre(R"({"bavard": "x", "objet": "Cuisine", "genre": "devis"})");
  // "devis+vide+ton" asks for three know-hows joined by plus signs; the empty one disappears from
  // the prompt. The matter of the extraction is "depart", the name of an earlier step, so it
  // receives the text that step composed.
  const Interprete interprete = b.interprete(deroule_de({
      un_pas("controler", "arguments", {{"capacite", "devis.arguments"}}),
      un_pas("matiere", "depart", {{"matiere", {"demande", "profil"}}, {"avancement", "Lecture de la demande"}}),
      un_pas("extraire", "intention",
             {{"schema", "devis.intention"},
              {"savoir_faire", "devis+vide+ton"},
              {"matiere", {"depart"}},
              {"consigne", "Repère l'intention pour {client}."},
              {"avancement", "Intention"}}),
      un_pas("controler", "verifier", {{"capacite", "devis.verifier"}}),
      un_pas("produire", "produire", {{"capacite", "devis.produire"}}),
  }));

  // jouer returns the whole state, values included, where executer, used further down, returns
  // only the tool's result.
  const Etat etat = interprete.jouer(Json{{"client", "Dupont"}}, b.contexte());

  ASSERT_TRUE(etat.resultat.has_value());
  EXPECT_EQ(etat.resultat->contenu, "Devis Cuisine pour Dupont : 1200 €");
  EXPECT_FALSE(etat.echec.has_value());
  EXPECT_EQ(compact(valeur(etat, "intention")), R"({"objet":"Cuisine","genre":"devis"})");
  EXPECT_EQ(b.domaine.appels(), (std::vector<std::string>{"controles:devis.arguments", "controles:devis.verifier",
                                                          "producteurs:devis.produire"}));
  // The total counts the steps that carry an "avancement" label, two out of five here, and the
  // numbering starts at 0. Controls and production without a label report nothing.
  EXPECT_EQ(b.avancements, (decltype(b.avancements){{0, 2, "Lecture de la demande"}, {1, 2, "Intention"}}));

  ASSERT_EQ(b.llm->nombre_d_appels(), 1u);
  const RequeteLLM requete = b.llm->requetes()[0];
  // The system prompt is assembled in a fixed order: the card's own text, the know-hows, then the
  // fields expected in the answer, with a blank line between parts.
  EXPECT_EQ(requete.systeme,
            "Tu rédiges des devis.\n\nSavoir devis\n\nSavoir ton\n\nAnswer with JSON only, with these fields:\n"
            "- genre: devis | facture\n- objet: string, at most 40 characters");
  ASSERT_EQ(requete.messages.size(), 1u);
  // The matter comes first and the step's instruction last, with {client} already replaced. The
  // profile is written as JSON with a space after the colon, unlike the compact form used for the
  // comparisons of values.
  EXPECT_EQ(requete.messages[0].texte,
            "## The user's request\nUn devis pour la cuisine.\n\n## Company profile\n{\"nom\": \"Menuiserie Roux\"}"
            "\n\nRepère l'intention pour Dupont.");
  EXPECT_TRUE(requete.outils.empty());
  EXPECT_EQ(requete.format_json->at("title"), "intention");
  EXPECT_EQ(requete.nature, "extraire");
}

// Two neighbouring extractions of the same group are asked in one call on the hub and in two calls
// locally. Either way each step ends up with its own value under its own key, so later steps need
// not know which happened.
TEST(DerouleJeu, fusionne_les_extractions_d_un_groupe_sur_le_hub_et_pas_en_local) {
  // Builds a new sequence for each block, because interprete() takes ownership of the one it is
  // given.
  const auto sequence = [] {
    return deroule_de({
        un_pas("extraire", "intention", {{"schema", "devis.intention"}, {"groupe", "lecture"}, {"matiere", {"demande"}}}),
        un_pas("extraire", "faits",
               {{"schema", "devis.faits"}, {"groupe", "lecture"}, {"matiere", {"demande"}}, {"savoir_faire", "ton"}}),
    });
  };
  {
    BancDeDeroule b;
    b.capacites = Capacites{};
    b.domaine.schema("devis.intention", modele_intention()).schema("devis.faits", modele_faits());
    b.llm->repondre(R"({"genre": "facture", "objet": "Salle de bain", "faits": ["carrelage", "douche"]})");

    const Etat etat = b.interprete(sequence()).jouer(Json::object(), b.contexte());

    ASSERT_EQ(b.llm->nombre_d_appels(), 1u);
    const RequeteLLM requete = b.llm->requetes()[0];
    EXPECT_EQ(requete.format_json->at("title"), "lecture");
    // The merged schema requires the fields of both models, in the order of the steps. The single
    // answer is then split by field: genre and objet go to intention, faits goes to faits.
    EXPECT_EQ(requete.format_json->at("required"), (Json{"genre", "objet", "faits"}));
    // Both steps ask for "demande", yet the request appears once in the merged message.
    EXPECT_EQ(requete.messages[0].texte, "## The user's request\nUn devis pour la cuisine.");
    // Cut before the description of the fields, to compare just the card's text and the know-how.
    // One step of the group asks for "ton", and the merged call carries it.
    EXPECT_EQ(requete.systeme.substr(0, requete.systeme.find("\n\nAnswer")), "Tu rédiges des devis.\n\nSavoir ton");
    EXPECT_EQ(compact(valeur(etat, "intention")), R"({"genre":"facture","objet":"Salle de bain"})");
    EXPECT_EQ(compact(valeur(etat, "faits")), R"({"faits":["carrelage","douche"]})");
  }
  {
    BancDeDeroule b;
    b.domaine.schema("devis.intention", modele_intention()).schema("devis.faits", modele_faits());
    // Two answers are scripted, one per step, since the default capacities of the bench are local
    // and the group is then ignored.
    b.llm->repondre(R"({"genre": "devis", "objet": "Cuisine"})").repondre(R"({"faits": ["plan de travail"]})");

    const Etat etat = b.interprete(sequence()).jouer(Json::object(), b.contexte());

    ASSERT_EQ(b.llm->nombre_d_appels(), 2u);
    EXPECT_EQ(b.llm->requetes()[0].format_json->at("title"), "intention");
    EXPECT_EQ(b.llm->requetes()[1].format_json->at("title"), "faits");
    EXPECT_EQ(compact(valeur(etat, "faits")), R"({"faits":["plan de travail"]})");
  }
}

// Extract a brief, control it, correct it if it is refused, then produce. "controle" names the
// control step to replay after a correction, and "sortie" makes each correction overwrite the
// brief, so the next control judges the new version.
Deroule sequence_corrigee(std::int64_t fois, std::string profil_de_la_correction = {}) {
  JsonOrdonne correction{{"controle", "composer"},
                         {"sortie", "brief"},
                         {"schema", "devis.brief"},
                         {"fois", fois},
                         {"consigne", "Corrige le brief."},
                         {"refus", "\nRefusé : {motif} (brief : {brief})\n"}};
  // The field is added only when a profile is given: without it the correction is played both
  // locally and on the hub.
  if (!profil_de_la_correction.empty()) correction["profil"] = profil_de_la_correction;
  return deroule_de({
      un_pas("extraire", "brief", {{"schema", "devis.brief"}}),
      un_pas("controler", "composer", {{"capacite", "devis.composer"}}),
      un_pas("corriger", "corriger_le_brief", correction),
      un_pas("produire", "produire", {{"capacite", "devis.produire"}}),
  });
}

// The card allows five corrections, but a local model gets two. The model writes v1, refused; then
// v2 and v3, both refused; the play then fails with three model calls and three controls, and the
// producer is not reached.
TEST(DerouleCorrection, corrige_sous_le_motif_du_controle_au_plus_deux_fois_en_local_puis_echoue) {
  BancDeDeroule b;
  // The one scripted refusal is returned at each of the three checks, so no correction can
  // succeed.
  b.domaine.schema("devis.brief", modele_brief())
      .controle("devis.composer", std::vector<Verdict>{{.ok = false, .motif = "trop long", .valeurs = {}}})
      .producteur("devis.produire", [](const Etat&) { return ResultatOutil{.ok = true, .contenu = "fait"}; });
  b.llm->repondre(R"({"texte": "v1"})").repondre(R"({"texte": "v2"})").repondre(R"({"texte": "v3"})");

  const ResultatOutil resultat = b.interprete(sequence_corrigee(5)).executer(Json::object(), b.contexte());

  EXPECT_FALSE(resultat.ok);
  // The failure text is meant for the model that called the tool: it names the tool, forbids
  // presenting the work as done, and ends with the reason of the last refusal.
  EXPECT_EQ(resultat.contenu,
            "faire_devis FAILED: the deliverable was not produced. Tell the user it failed and why; never present it "
            "as done.\ntrop long");
  ASSERT_EQ(b.llm->nombre_d_appels(), 3u);
  // {motif} is the reason of the refusal and {brief} the value currently stored. The next request
  // shows v2 in place of v1, which proves that the first correction replaced the value.
  EXPECT_EQ(b.llm->requetes()[1].messages[0].texte, "Corrige le brief.\n\nRefusé : trop long (brief : {\"texte\": \"v1\"})");
  EXPECT_EQ(b.llm->requetes()[2].messages[0].texte, "Corrige le brief.\n\nRefusé : trop long (brief : {\"texte\": \"v2\"})");
  EXPECT_EQ(b.domaine.appels(), (std::vector<std::string>{"controles:devis.composer", "controles:devis.composer",
                                                          "controles:devis.composer"}));
}

// The second verdict accepts, so the correction stops after one of its three allowed tries and the
// play goes on to the producer.
TEST(DerouleCorrection, une_correction_acceptee_reprend_la_suite_du_deroule) {
  BancDeDeroule b;
  b.capacites = Capacites{};
  b.domaine.schema("devis.brief", modele_brief())
      .controle("devis.composer", std::vector<Verdict>{{.ok = false, .motif = "trop long", .valeurs = {}},
                                                       {.ok = true, .motif = {}, .valeurs = {}}})
      .producteur("devis.produire", [](const Etat& e) {
        // Reading the brief from the state shows that the producer receives the corrected "bref"
        // and not the first version.
        return ResultatOutil{.ok = true, .contenu = e.valeurs["brief"]["texte"].get<std::string>()};
      });
  b.llm->repondre(R"({"texte": "un brief bien trop long"})").repondre(R"({"texte": "bref"})");

  const ResultatOutil resultat = b.interprete(sequence_corrigee(3)).executer(Json::object(), b.contexte());

  EXPECT_TRUE(resultat.ok);
  EXPECT_EQ(resultat.contenu, "bref");
  EXPECT_EQ(b.llm->nombre_d_appels(), 2u);
}

// A correction reserved for the "local" profile is skipped on the hub. The refusal of its control
// then does not end the play: the producer still runs on v1, after one model call. Compare with
// the local case above, where the tries run out and the result is a failure.
TEST(DerouleCorrection, sur_le_hub_une_correction_locale_est_sautee_et_son_controle_ne_termine_rien) {
  BancDeDeroule b;
  b.capacites = Capacites{};
  b.domaine.schema("devis.brief", modele_brief())
      .controle("devis.composer", std::vector<Verdict>{{.ok = false, .motif = "trop long", .valeurs = {}}})
      .producteur("devis.produire", [](const Etat&) { return ResultatOutil{.ok = true, .contenu = "fait"}; });
  b.llm->repondre(R"({"texte": "v1"})");

  const ResultatOutil resultat = b.interprete(sequence_corrigee(3, "local")).executer(Json::object(), b.contexte());

  EXPECT_TRUE(resultat.ok);
  EXPECT_EQ(resultat.contenu, "fait");
  EXPECT_EQ(b.llm->nombre_d_appels(), 1u);
}

// The same sequence is played with and without vision. With it, the sub-step asks the model about
// each photo; without it, the "sinon" reading builds each value from the element alone.
TEST(DerouleJeu, joue_un_sous_pas_par_element_avec_son_avancement_numerote) {
  const auto photos = [] {
    std::vector<Element> elements;
    // The image loader captures i by value, because it is called long after the loop has ended.
    // The second photo alone has a text, to show where an element's text goes in the message.
    for (int i = 1; i <= 4; ++i)
      elements.push_back(Element{.valeur = "p" + std::to_string(i) + ".jpg",
                                 .images = [i] {
                                   return std::vector<ImageVue>{
                                       ImageVue{.mime = "image/jpeg", .donnees = "x", .source = "p" + std::to_string(i)}};
                                 },
                                 .texte = i == 2 ? std::optional<std::string>("Légende du fichier") : std::nullopt});
    return elements;
  };
  // "lecture" turns the model's answer into the stored element, and "sinon" names the reading used
  // when the model cannot see. In the label, {n} counts from 1 and {total} is the number of
  // elements.
  const auto sequence = [] {
    return deroule_de({
        un_pas("matiere", "depart", {{"avancement", "Départ"}}),
        un_pas("par_element", "photos",
               {{"sur", "devis.photos"},
                {"avancement", "Photo {n} sur {total}"},
                {"sinon", "devis.photo_sans_vue"},
                {"pas",
                 un_pas("extraire", "photo",
                        {{"schema", "devis.photo"}, {"consigne", "Décris la photo."}, {"lecture", "devis.photo_lue"}})}}),
    });
  };
  // Registers the list, the schema and the two readings; shared by both blocks, so that they
  // differ only in vision and in the scripted answers.
  const auto preparer = [&](BancDeDeroule& b) {
    b.domaine.liste("devis.photos", photos())
        .schema("devis.photo", modele("Photo").champ("legende", texte()))
        .lecture("devis.photo_lue",
                 [](const Etat&, const Element& e, const std::optional<JsonOrdonne>& lu) {
                   // lu is dereferenced without a test, which holds as long as this reading is
                   // called with an answer. The other reading is called without one, and its "vue"
                   // field records that.
                   return JsonOrdonne{{"photo", e.valeur}, {"legende", lu->value("legende", "")}};
                 })
        .lecture("devis.photo_sans_vue", [](const Etat&, const Element& e, const std::optional<JsonOrdonne>& lu) {
          return JsonOrdonne{{"photo", e.valeur}, {"vue", lu.has_value()}};
        });
  };
  {
    BancDeDeroule b;
    b.capacites.vision = true;
    preparer(b);
    for (int i = 1; i <= 4; ++i) b.llm->repondre(R"({"legende": "vue )" + std::to_string(i) + R"(", "autre": 1})");

    const Etat etat = b.interprete(sequence()).jouer(Json::object(), b.contexte());

    // The four photos report under the same step number, 1 of 2, and only the label moves. The
    // list is one step for the total, whatever its length.
    EXPECT_EQ(b.avancements, (decltype(b.avancements){{0, 2, "Départ"},
                                                      {1, 2, "Photo 1 sur 4"},
                                                      {1, 2, "Photo 2 sur 4"},
                                                      {1, 2, "Photo 3 sur 4"},
                                                      {1, 2, "Photo 4 sur 4"}}));
    ASSERT_EQ(b.llm->nombre_d_appels(), 4u);
    const auto requetes = b.llm->requetes();
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(requetes[i].messages[0].images.size(), 1u);
      EXPECT_EQ(requetes[i].messages[0].images[0].source, "p" + std::to_string(i + 1));
      EXPECT_EQ(requetes[i].format_json->at("title"), "photo");
    }
    EXPECT_EQ(requetes[0].messages[0].texte, "Décris la photo.");
    // The element's own text comes before the instruction, as the matter does in other steps. The
    // first photo has none, and its message is the instruction alone.
    EXPECT_EQ(requetes[1].messages[0].texte, "Légende du fichier\n\nDécris la photo.");
    // The step stores a list in the order of the elements, each item being exactly what the
    // reading returned.
    EXPECT_EQ(compact(valeur(etat, "photos")),
              R"([{"photo":"p1.jpg","legende":"vue 1"},{"photo":"p2.jpg","legende":"vue 2"},)"
              R"({"photo":"p3.jpg","legende":"vue 3"},{"photo":"p4.jpg","legende":"vue 4"}])");
  }
  {
    BancDeDeroule b;  // a model without sight: the photos are read by code, none is asked
    preparer(b);

    const Etat etat = b.interprete(sequence()).jouer(Json::object(), b.contexte());

    EXPECT_EQ(b.llm->nombre_d_appels(), 0u);
    // The label of the photos is not reported, since no photo is asked of the model; the total
    // still counts that step.
    EXPECT_EQ(b.avancements, (decltype(b.avancements){{0, 2, "Départ"}}));
    EXPECT_EQ(compact(valeur(etat, "photos")),
              R"([{"photo":"p1.jpg","vue":false},{"photo":"p2.jpg","vue":false},)"
              R"({"photo":"p3.jpg","vue":false},{"photo":"p4.jpg","vue":false}])");
  }
}

// A condition is either the name of a domain condition or an object of dotted paths, all of which
// must match. The paths can reach the values, the arguments, the verdicts and the capacities.
TEST(DerouleJeu, ne_joue_un_pas_que_si_sa_condition_tient) {
  BancDeDeroule b;
  b.domaine.condition("devis.jamais", false).controle("devis.lire", std::vector<Verdict>{{
                                                                        .ok = true,
                                                                        .motif = {},
                                                                        .valeurs = {{"intention", {{"genre", "devis"}}}},
                                                                    }});
  // "b" and "c" differ by one expected value: both find the genre "devis", but the call's mode is
  // "court", so "c", which wants "long", is skipped. "d" follows a path that does not exist, which
  // counts as a condition not met and not as an error.
  const Interprete interprete = b.interprete(deroule_de({
      un_pas("controler", "lire", {{"capacite", "devis.lire"}}),
      un_pas("matiere", "a", {{"si", "devis.jamais"}}),
      un_pas("matiere", "b", {{"si", {{"valeurs.intention.genre", "devis"}, {"arguments.mode", "court"}}}}),
      un_pas("matiere", "c", {{"si", {{"valeurs.intention.genre", "devis"}, {"arguments.mode", "long"}}}}),
      un_pas("matiere", "d", {{"si", {{"valeurs.absente.x", 1}}}}),
      un_pas("matiere", "e", {{"si", {{"verdicts.lire.ok", true}, {"capacites.local", true}}}}),
  }));

  const Etat etat = interprete.jouer(Json{{"mode", "court"}}, b.contexte());

  // A skipped step leaves no key at all, while a matter step that was played leaves one even if it
  // has no matter to gather. The presence of the key is therefore enough to tell them apart.
  EXPECT_FALSE(etat.valeurs.contains("a"));
  EXPECT_TRUE(etat.valeurs.contains("b"));
  EXPECT_FALSE(etat.valeurs.contains("c"));
  EXPECT_FALSE(etat.valeurs.contains("d"));
  EXPECT_TRUE(etat.valeurs.contains("e"));
}

// Checks how the matter is put together: the nearest project instructions, a value of the state, a
// source of the domain, and the profile cut to a length that depends on the model. Each part keeps
// the order given in the card.
TEST(DerouleJeu, compose_la_matiere_du_profil_coupe_des_consignes_du_projet_et_des_valeurs) {
  tests::DossierTemporaire dossier;
  // The file in a/b is two levels above this folder and the one at the root is four, so the nearer
  // one is both the first met and the only one within reach.
  const auto profond = dossier / "a" / "b" / "c" / "d";
  std::filesystem::create_directories(profond);
  std::filesystem::create_directories(dossier / "x" / "y" / "z" / "w");
  tests::ecrire_fichier(dossier / "a" / "b" / "AGENTS.md", "Toujours en euros HT.");
  tests::ecrire_fichier(dossier / "AGENTS.md", "Racine.");
  // Looks in the given folder alone; climbing to the parents is the interpreter's work. An empty
  // text counts as no instructions.
  const auto lecteur = [](const std::string& d) -> std::optional<std::string> {
    const std::string texte = tests::lire_fichier(std::filesystem::path(d) / "AGENTS.md");
    return texte.empty() ? std::nullopt : std::optional<std::string>(texte);
  };
  const auto sequence = [] {
    return deroule_de({
        un_pas("controler", "lieu", {{"capacite", "devis.lieu"}}),
        un_pas("matiere", "cadre", {{"matiere", {"instructions", "client", "devis.note", "profil"}}}),
        un_pas("extraire", "x", {{"schema", "devis.brief"}, {"consigne", "Pour {client} et {inconnu}."}}),
    });
  };
  for (const bool local : {true, false}) {
    // Each pair is a working folder and the instructions expected from it. The last folder does
    // not exist and gives none, although its parents hold an AGENTS.md within reach.
    for (const auto& [lieu, instructions] :
         std::vector<std::pair<std::filesystem::path, std::string>>{
             {profond, "Toujours en euros HT."},
             {dossier / "x" / "y" / "z", "Racine."},     // three parents up: still searched
             {dossier / "x" / "y" / "z" / "w", ""},      // four: too far
             {profond / "absent", ""}}) {
      BancDeDeroule b;
      b.capacites.local = local;
      b.instructions = lecteur;
      // Longer than both limits, so the cut shows in each case: 1500 characters locally, 6000 on
      // the hub, counted after the heading.
      b.profil = JsonOrdonne{{"texte", std::string(10000, 'a')}};
      b.domaine.source("devis.note", "Note du domaine.")
          .schema("devis.brief", modele_brief())
          .controle("devis.lieu", [lieu](const Etat&) {
            return Verdict{.ok = true, .motif = {}, .valeurs = {{"dossier", lieu.string()}, {"client", "Dupont"}}};
          });
      b.llm->repondre("{}");

      const Etat etat = b.interprete(sequence()).jouer(Json::object(), b.contexte());

      const std::string cadre = valeur(etat, "cadre").get<std::string>();
      // Without instructions the heading disappears too, and the matter starts directly with the
      // client.
      std::string attendu = instructions.empty() ? "" : "## Project instructions (AGENTS.md)\n" + instructions + "\n\n";
      attendu += "Dupont\n\nNote du domaine.\n\n## Company profile\n";
      EXPECT_EQ(cadre.substr(0, attendu.size()), attendu) << lieu;
      EXPECT_EQ(commun::longueur_utf8(cadre.substr(attendu.size())), local ? 1500u : 6000u);
      // This step lists no matter, so its message is its instruction alone. A placeholder with a
      // known value is filled in, and an unknown one is left as written.
      EXPECT_EQ(b.llm->requetes().at(0).messages[0].texte, "Pour Dupont et {inconnu}.");
    }
  }
}

// The answer must be one JSON object and nothing else: free text, a list, a bare string or number,
// an empty answer, or an object followed by other words all give an empty object. The play goes on
// without raising an error.
TEST(DerouleJeu, une_reponse_qui_n_est_pas_un_objet_compte_pour_vide) {
  for (const std::string texte : {"pas du json", "[1, 2]", "\"texte\"", "42", "", "{\"texte\": \"ok\"} en plus"}) {
    BancDeDeroule b;
    b.domaine.schema("devis.brief", modele_brief());
    b.llm->repondre(texte);

    const Etat etat = b.interprete(deroule_de({un_pas("extraire", "brief", {{"schema", "devis.brief"}})}))
                          .jouer(Json::object(), b.contexte());

    EXPECT_EQ(valeur(etat, "brief"), JsonOrdonne::object()) << texte;
  }
}

// With a declared model the undeclared fields are dropped; with a schema returned by a function
// the object is kept whole, so the undeclared "b" and the empty "a" both survive.
TEST(DerouleJeu, un_schema_donne_par_une_fonction_garde_la_reponse_brute) {
  BancDeDeroule b;
  b.domaine.schema("devis.libre", [](const Etat&) {
    return JsonOrdonne::parse(R"({"title": "libre", "type": "object", "properties": {"a": {"type": "string"}}})");
  });
  b.llm->repondre(R"({"a": "", "b": 2})");

  const Etat etat =
      b.interprete(deroule_de({un_pas("extraire", "libre", {{"schema", "devis.libre"}})})).jouer(Json::object(), b.contexte());

  EXPECT_EQ(compact(valeur(etat, "libre")), R"({"a":"","b":2})");
  EXPECT_EQ(b.llm->requetes()[0].format_json->at("title"), "libre");
}

// These faults are found when the sequence is played, not when it is read or when the interpreter
// is built. They are raised as DerouleInvalide rather than turned into a failed result.
TEST(DerouleJeu, signale_une_capacite_un_sous_pas_ou_un_controle_manquant) {
  Deroule avec_outils = deroule_de({});
  // Added by hand, because the reader refuses an "outils" step before the end and such a sequence
  // cannot come from a card.
  avec_outils.pas.push_back(avec_outils.fin);
  struct Cas {
    Deroule deroule;
    std::string message;
  };
  // The word in brackets is the register that was searched. In the "photos" case the list is not
  // registered either, yet the message is about the sub-step, which is therefore checked before
  // the list is looked up.
  const std::vector<Cas> cas{
      {deroule_de({un_pas("extraire", "brief", {{"schema", "devis.absent"}})}),
       "capacité inconnue : devis.absent (schemas)"},
      {deroule_de({un_pas("produire", "p", {{"capacite", "devis.rien"}})}), "capacité inconnue : devis.rien (producteurs)"},
      {deroule_de({un_pas("matiere", "m", {{"matiere", {"devis.source"}}})}),
       "capacité inconnue : devis.source (sources)"},
      {deroule_de({un_pas("par_element", "photos", {{"sur", "devis.photos"}})}), "pas photos : un sous-pas est attendu"},
      {deroule_de({un_pas("corriger", "corriger", {{"controle", "nulle_part"}})}),
       "pas corriger : contrôle inconnu nulle_part"},
      {avec_outils, "pas rendre : le type outils ne se joue pas ici"},
  };
  for (const auto& c : cas) {
    BancDeDeroule b;
    // Built outside the try block, so an exception from the construction would fail the test
    // instead of passing for the expected one.
    const Interprete interprete = b.interprete(c.deroule);
    try {
      (void)interprete.jouer(Json::object(), b.contexte());
      // Reached only if the play ended without an exception; without this line such a case would
      // pass unnoticed.
      ADD_FAILURE() << "aucune erreur pour : " << c.message;
    } catch (const DerouleInvalide& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The scripted model raises the stop while it answers. That step finishes, and the next one is not
// started.
TEST(DerouleJeu, s_arrete_apres_le_pas_en_cours_quand_l_arret_est_leve) {
  BancDeDeroule b;
  b.domaine.schema("devis.brief", modele_brief())
      .producteur("devis.produire", [](const Etat&) { return ResultatOutil{.ok = true, .contenu = "fait"}; });
  b.llm->puis([&](const RequeteLLM&, const EvenementArret& arret, const SurTexte&, const SurEffacement&) {
    arret.lever();
    return ReponseLLM{.texte = R"({"texte": "v1"})"};
  });
  const Interprete interprete = b.interprete(deroule_de({
      un_pas("extraire", "brief", {{"schema", "devis.brief"}}),
      un_pas("produire", "produire", {{"capacite", "devis.produire"}}),
  }));

  const ResultatOutil resultat = interprete.executer(Json::object(), b.contexte());

  // A stop is not a failure: the result is ok with an empty content, without the FAILED text of a
  // refused deliverable.
  EXPECT_TRUE(resultat.ok);
  EXPECT_EQ(resultat.contenu, "");
  // The extraction does not go through the domain's recorded calls, so an empty list means the
  // producer did not run.
  EXPECT_TRUE(b.domaine.appels().empty());
}

// ---- The sequence's tool and its imposed start ----

Modele modele_de_devis() {
  return modele("Devis")
      .champ("path", texte().min(1))
      .champ("folder", texte())
      .champ("files", liste(texte()))
      .champ("demande", texte());
}

TEST(DerouleOutil, offre_le_schema_de_ses_arguments_et_cible_son_chemin_en_ecriture) {
  BancDeDeroule b;
  auto interprete = std::make_shared<const Interprete>(b.interprete(deroule_de({})));
  const OutilDeDeroule outil(interprete, modele_de_devis());
  // The third argument replaces the schema offered to the model; without it the tool offers the
  // one derived from the arguments' model.
  const OutilDeDeroule avec_parametres(interprete, modele_de_devis(), JsonOrdonne{{"type", "object"}});

  const SpecOutil spec = outil.spec();
  EXPECT_EQ(spec.nom, "faire_devis");
  EXPECT_EQ(spec.description, "Fait un devis.");
  EXPECT_EQ(spec.effet, Effet::ECRITURE);
  EXPECT_EQ(spec.parametres, modele_de_devis().schema_offert());
  EXPECT_EQ(avec_parametres.spec().parametres, (JsonOrdonne{{"type", "object"}}));

  EXPECT_EQ(outil.valider(Json{{"path", "/d/devis.pdf"}, {"folder", "/d"}, {"files", Json::array()}, {"demande", "x"}}),
            std::nullopt);
  EXPECT_TRUE(outil.valider(Json{{"path", ""}}).has_value());
  // The target carries the write level, which ties the path to the permissions. An empty path or
  // one that is not a text gives no target, and cibles does not throw, so it can be called on
  // arguments that were not validated.
  ASSERT_EQ(outil.cibles(Json{{"path", "/d/devis.pdf"}}).size(), 1u);
  EXPECT_EQ(outil.cibles(Json{{"path", "/d/devis.pdf"}})[0].niveau, Niveau::ECRITURE);
  EXPECT_TRUE(outil.cibles(Json{{"path", ""}}).empty());
  EXPECT_TRUE(outil.cibles(Json{{"path", 3}}).empty());
  EXPECT_EQ(outil.raison_d_accord(Json::object(), b.contexte()), std::nullopt);
}

// An imposed start is built from two places: the domain's "depart" function gives the arguments of
// the call, and the card's final step gives the tools and the instruction that follow it.
TEST(DerouleImpose, se_construit_du_depart_du_domaine_et_du_pas_final) {
  DomaineDEssai domaine;
  domaine.depart("devis.depart", [](const std::string& d, const std::vector<std::string>& f, const std::string& q) {
    return Json{{"path", d + "/devis.pdf"}, {"files", f}, {"demande", q}};
  });

  const DerouleImpose impose = impose_depuis(deroule_de({}), domaine.domaine());
  const AppelOutil a = impose.appel("/d", {"/d/plan.pdf"}, "Un devis");

  EXPECT_EQ(impose.outil, "faire_devis");
  EXPECT_EQ(impose.outils_ensuite, (std::vector<std::string>{"note"}));
  EXPECT_EQ(impose.consigne_ensuite, "Dis ce que contient le devis.");
  // The defaults allow three turns with tools after the call and no reading phase before it.
  EXPECT_EQ(impose.tours_ensuite, 3);
  EXPECT_TRUE(impose.lecture.empty());
  EXPECT_EQ(impose.tours_de_lecture, 0);
  // The identifier is "deroule-" and twelve hexadecimal digits. It is drawn at each call, so two
  // calls of the same imposed start stay distinct in a run.
  EXPECT_TRUE(std::regex_match(a.id, std::regex("deroule-[0-9a-f]{12}")));
  EXPECT_NE(a.id, impose.appel("/d", {}, "").id);
  EXPECT_EQ(a.nom, "faire_devis");
  EXPECT_EQ(a.arguments, (Json{{"path", "/d/devis.pdf"}, {"files", {"/d/plan.pdf"}}, {"demande", "Un devis"}}));

  Deroule sans_depart = deroule_de({});
  sans_depart.depart = "devis.ailleurs";
  // An unknown start is refused while the imposed start is being built, before any run could try
  // to use it.
  EXPECT_THROW((void)impose_depuis(sans_depart, domaine.domaine()), DerouleInvalide);
}

// A run of an engine whose card's sequence produces a quote file.
class DerouleImposeRun : public ::testing::Test {
 protected:
  // Prepares a folder with write permission, a domain whose producer really writes the file, and
  // the tool that plays the sequence. The permission is needed because the imposed call writes
  // into that folder.
  void SetUp() override {
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE));
    domaine
        .depart("devis.depart",
                [](const std::string& d, const std::vector<std::string>& f, const std::string& q) {
                  return Json{{"path", d + "/devis.txt"}, {"folder", d}, {"files", f}, {"demande", q}};
                })
        .producteur("devis.produire", [this](const Etat& e) {
          // Keeps the arguments of each production, which lets the tests count the productions and
          // see whose arguments were used.
          produits.push_back(e.arguments);
          tests::ecrire_fichier(e.arguments.at("path").get<std::string>(), "Devis");
          return ResultatOutil{.ok = true, .contenu = "Devis écrit.", .mutation = true};
        });
    // The interpreter has its own scripted model, apart from the one of the bench, so the sequence
    // cannot use up the answers scripted for the run's turns.
    auto interprete = std::make_shared<const Interprete>(
        deroule_de({un_pas("produire", "produire", {{"capacite", "devis.produire"}})}), domaine.domaine(),
        std::make_shared<soutien::PortLLMScripte>());
    outil = std::make_shared<OutilDeDeroule>(interprete, modele_de_devis());
    // The counter lives in the lambda, hence mutable, and each call returns a different text:
    // "note 1", then "note 2".
    note = std::make_shared<soutien::OutilLibre>("note", Effet::LECTURE, [n = 0](const auto&, const auto&) mutable {
      return ResultatOutil{.ok = true, .contenu = "note " + std::to_string(++n)};
    });
  }

  // The flag local decides whether the run has the local capacities or those of the hub. The
  // imposed start is passed in both cases, and the engine chooses whether to apply it.
  OptionsDuNoyau options(bool local, DerouleImpose impose) {
    return OptionsDuNoyau{.capacites = [local] { return local ? CAPACITES_LOCALES : Capacites{}; },
                          .dossier_documents = banc.chemin("Documents"),
                          .deroule = std::move(impose)};
  }

  // The sequence here has nothing but its final step: an imposed start needs just the tool's name,
  // the start and that final step. The production step belongs to the tool built in SetUp.
  DerouleImpose impose() const { return impose_depuis(deroule_de({}), domaine.domaine()); }

  BancDuNoyau banc;
  DomaineDEssai domaine;
  std::vector<Json> produits;
  std::shared_ptr<OutilDeDeroule> outil;
  std::shared_ptr<soutien::OutilLibre> note;
  std::shared_ptr<soutien::LireFichierEssai> lire = std::make_shared<soutien::LireFichierEssai>();
};

// The engine makes the imposed call by itself, then gives the model three turns with "note" alone
// and a fourth without tools. The file reader is registered with the engine but is not offered.
TEST_F(DerouleImposeRun, une_run_locale_joue_l_appel_impose_avant_son_premier_tour_puis_ses_seuls_outils_finaux) {
  // The model asks for the note in each of its three turns with tools, which uses up the limit and
  // forces the closing turn.
  for (int i = 0; i < 3; ++i) banc.llm->repondre(avec_appels({appel("n" + std::to_string(i), "note")}));
  banc.llm->repondre("Le devis est dans le dossier.");
  Noyau noyau(banc.llm, {outil, note, lire}, options(true, impose()));
  auto run = banc.nouvelle_run(noyau, "Fais le devis de la cuisine.",
                               {.dossier_de_travail = banc.chemin(), .fichiers = {"/plans/cuisine.pdf"}});

  const Fin fin = noyau.executer(*run, banc.arret);

  ASSERT_EQ(produits.size(), 1u);
  // The arguments come from the domain's start: the run's folder, its files and the user's own
  // words. The model has not been asked anything at that point.
  EXPECT_EQ(produits[0], (Json{{"path", banc.chemin() + "/devis.txt"},
                               {"folder", banc.chemin()},
                               {"files", {"/plans/cuisine.pdf"}},
                               {"demande", "Fais le devis de la cuisine."}}));
  const auto types = BancDuNoyau::types(*run);
  ASSERT_GE(types.size(), 4u);
  // The call and its result come before the first turn_started, which shows that no model turn was
  // spent on them.
  EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
            (std::vector<std::string>{"run_started", "tool_call", "tool_result", "turn_started"}));
  const Json premier = BancDuNoyau::donnees(*run, "tool_call").at(0);
  EXPECT_TRUE(std::regex_match(premier.dump(), std::regex(R"(.*"deroule-[0-9a-f]{12}".*)"))) << premier.dump();

  // The run ends on its limit although the last answer is a plain text, because the turns with
  // tools ran out first. The count is 3 turns with the note plus 1 without tools.
  EXPECT_EQ(fin.raison, RaisonDeFin::LIMITE);
  EXPECT_EQ(fin.tours, 4);
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(noms_offerts(requetes[i]), (std::vector<std::string>{"note"})) << i;
  EXPECT_TRUE(requetes[3].outils.empty());
  EXPECT_EQ(requetes[0].messages.back().texte, "[Noyau] Dis ce que contient le devis.");
  int consignes = 0;
  // Counted over the whole history of the last request: the instruction is given once after the
  // call and is not repeated at each turn.
  for (const auto& m : requetes[3].messages) consignes += m.texte == "[Noyau] Dis ce que contient le devis." ? 1 : 0;
  EXPECT_EQ(consignes, 1);
}

// With a reading phase the model first gets the reading tools and the imposed tool. Whether it
// then calls that tool with its own arguments or answers in plain text, the production happens
// once, with the arguments of the domain's start.
TEST_F(DerouleImposeRun, une_phase_de_lecture_precede_l_appel_impose_avec_ses_arguments) {
  struct Cas {
    std::string nom;
    ReponseLLM deuxieme_tour;  // the model calls the imposed tool itself, or answers without calls
  };
  const std::vector<Cas> cas{
      {"appel du modèle", avec_appels({appel("d1", "faire_devis", {{"path", "/ailleurs/x.txt"}})})},
      {"réponse sans appel", ReponseLLM{.texte = "Je vais faire le devis."}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The fixture is shared by the two cases, so the scripted model and the list of productions
    // must start anew for each.
    banc.llm = std::make_shared<soutien::PortLLMScripte>();
    produits.clear();
    tests::ecrire_fichier(banc.dossier / "plan.txt", "Cuisine 3 m");
    DerouleImpose avec_lecture = impose();
    // "view_image" is not registered with this engine, and the requests below offer "read_file"
    // without it: a name with no matching tool is left out.
    avec_lecture.lecture = {"read_file", "view_image"};
    avec_lecture.consigne_de_lecture = "Lis d'abord les plans.";
    avec_lecture.tours_de_lecture = 2;
    // With no tools for what follows, the turn after the call has to be a plain answer, and the
    // run ends normally instead of on its limit.
    avec_lecture.outils_ensuite = {};
    avec_lecture.consigne_ensuite = "Rends compte.";
    banc.llm->repondre(avec_appels({appel("l1", "read_file", {{"path", banc.chemin("plan.txt")}})}))
        .repondre(c.deuxieme_tour)
        .repondre("Voilà le devis.");
    Noyau noyau(banc.llm, {outil, note, lire}, options(true, avec_lecture));
    auto run = banc.nouvelle_run(noyau, "Fais le devis.", {.dossier_de_travail = banc.chemin()});

    const Fin fin = noyau.executer(*run, banc.arret);

    EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
    EXPECT_EQ(fin.texte, "Voilà le devis.");
    ASSERT_EQ(produits.size(), 1u);
    // The path "/ailleurs/x.txt" chosen by the model in the first case is replaced by the one of
    // the imposed start.
    EXPECT_EQ(produits[0].at("path"), banc.chemin() + "/devis.txt");
    const auto requetes = banc.llm->requetes();
    ASSERT_EQ(requetes.size(), 3u);
    EXPECT_EQ(noms_offerts(requetes[0]), (std::vector<std::string>{"faire_devis", "read_file"}));
    EXPECT_EQ(requetes[0].messages.back().texte, "[Noyau] Lis d'abord les plans.");
    EXPECT_EQ(noms_offerts(requetes[1]), (std::vector<std::string>{"faire_devis", "read_file"}));
    EXPECT_TRUE(requetes[2].outils.empty());
    EXPECT_EQ(requetes[2].messages.back().texte, "[Noyau] Rends compte.");
  }
}

// On the hub the imposed start is ignored: the model gets the usual tools and calls the sequence
// by itself. An error raised during the play comes back to it as the tool's result, and the run
// still ends normally.
TEST_F(DerouleImposeRun, sur_le_hub_rien_n_est_impose_et_l_erreur_d_un_deroule_revient_au_modele) {
  banc.llm->repondre(avec_appels({appel("d1", "faire_devis",
                                        {{"path", banc.chemin("devis.txt")},
                                         {"folder", banc.chemin()},
                                         {"files", Json::array()},
                                         {"demande", "x"}})}))
      .repondre("Le devis n'a pas pu être fait.")
      .repondre("Le devis n'a pas pu être fait.");  // after the no-effect relaunch
  // A domain without any producer: the sequence is well formed and the interpreter is built, and
  // the missing capacity comes out when the tool is called.
  DomaineDEssai vide;
  auto interprete = std::make_shared<const Interprete>(
      deroule_de({un_pas("produire", "produire", {{"capacite", "devis.produire"}})}), vide.domaine(),
      std::make_shared<soutien::PortLLMScripte>());
  auto sans_producteur = std::make_shared<OutilDeDeroule>(interprete, modele_de_devis());
  Noyau noyau(banc.llm, {sans_producteur, note}, options(false, impose()));
  auto run = banc.nouvelle_run(noyau, "Fais le devis.", {.dossier_de_travail = banc.chemin()});

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  const auto requetes = banc.llm->requetes();
  // The engine adds "ask_user" to the two tools it was given, whereas the turns that follow an
  // imposed call offer just the tools of the final step.
  EXPECT_EQ(noms_offerts(requetes.at(0)), (std::vector<std::string>{"faire_devis", "note", "ask_user"}));
  // The event right after run_started is a turn and not a tool_call, which shows that nothing was
  // imposed.
  EXPECT_EQ(BancDuNoyau::types(*run).at(1), "turn_started");
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 1u);
  EXPECT_EQ(resultats[0].texte,
            "Erreur de l'outil : capacité inconnue : devis.produire (producteurs)");
}

}  // namespace
}  // namespace orvalin::kernel
