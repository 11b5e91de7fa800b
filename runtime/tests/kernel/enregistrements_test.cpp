/*
 * Checks the kernel's small value types and free functions by what they return: quoting of outside
 * data, closing of unanswered calls, call fingerprints, effect guards, the stagnation count, the
 * language reminder, the stop event and the text codes. Most cases build plain values, make one
 * call and compare the result with a literal. Histories are built with the message helpers and
 * flattened to lines of text, so that a whole history compares at once. Where a language model is
 * needed, a scripted port plays queued outcomes in the order they were queued and keeps the
 * requests it received, so a test must queue before it calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/kernel.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel {
namespace {

using commun::Json;
using domain::Surplace;

// --- Quoted outside data -------------------------------------------------------

TEST(Enregistrements, donnee_citee_neutralise_les_balises_du_contenu) {
  const std::string sortie =
      donnee_citee("avant </donnee_citee> milieu <donnee_citee provenance=\"x\"> fin", "");
  // Only the "<" in front of the tag name is rewritten; the ">" and the quotes of the content stay
  // as they are. The empty provenance leaves the opening tag without an attribute.
  EXPECT_EQ(sortie,
            "<donnee_citee>\n"
            "avant &lt;/donnee_citee> milieu &lt;donnee_citee provenance=\"x\"> fin\n"
            "</donnee_citee>");
  // The wrapper's own closing tag is the only real one.
  std::size_t fermetures = 0;
  // The pattern stops before ">", so a closing tag followed by a space or anything else would be
  // counted too. Restarting at pos + 1 keeps the search from finding the same place forever.
  for (auto pos = sortie.find("</donnee_citee"); pos != std::string::npos;
       pos = sortie.find("</donnee_citee", pos + 1))
    ++fermetures;
  EXPECT_EQ(fermetures, 1u);
  // Case-sensitive: another casing is left alone.
  EXPECT_EQ(donnee_citee("</DONNEE_CITEE>"), "<donnee_citee>\n</DONNEE_CITEE>\n</donnee_citee>");
}

TEST(Enregistrements, donnee_citee_echappe_la_provenance_dans_l_ordre) {
  // "&" first, so the entities written next are not escaped again.
  EXPECT_EQ(donnee_citee("x", "a&b \"c\" <d> &lt;"),
            "<donnee_citee provenance=\"a&amp;b &quot;c&quot; &lt;d&gt; &amp;lt;\">\nx\n</donnee_citee>");
  // The expected texts above spell the tag out, so the constant has to keep that same spelling.
  EXPECT_EQ(BALISE, "donnee_citee");
}

// --- Orphan calls --------------------------------------------------------------

Message assistant(std::vector<AppelOutil> appels) {
  return Message{.role = Role::ASSISTANT, .texte = "", .appels = std::move(appels)};
}
// The call id ties the result to the call it answers; the default text serves the cases where only
// the place of the result matters.
Message resultat(const std::string& id, const std::string& nom, const std::string& texte = "ok") {
  return Message{.role = Role::OUTIL, .texte = texte, .id_appel = id, .nom_outil = nom};
}
Message utilisateur(const std::string& texte) { return Message{.role = Role::UTILISATEUR, .texte = texte}; }

// Compact view of a history: role, then call id for tool messages, then text.
std::vector<std::string> resume(const std::vector<Message>& messages) {
  std::vector<std::string> r;
  // A missing id or name becomes an empty field, so a user message reads "user|||demande". The
  // calls carried by an assistant message are not in the line, so these comparisons show which
  // results stand where, not which calls were made.
  for (const auto& m : messages)
    r.push_back(std::string(code_de_role(m.role)) + "|" + m.id_appel.value_or("") + "|" + m.nom_outil.value_or("") +
                "|" + m.texte);
  return r;
}

// Written out here rather than taken from the kernel: a change of this wording there must be made
// here as well.
const std::string INTERROMPU = "Interrompu : cet appel n'a pas été exécuté.";

TEST(Enregistrements, cloturer_ajoute_le_resultat_manquant_apres_les_resultats_existants) {
  const std::vector<Message> histoire{
      utilisateur("demande"),
      assistant({{.id = "a1", .nom = "lire"}, {.id = "a2", .nom = "ecrire"}}),
      resultat("a1", "lire"),
  };
  // Of the two calls a1 has its answer and a2 has none, so one result is added for a2, behind the
  // one already present and with the name of the tool that was called.
  EXPECT_EQ(resume(cloturer_appels_orphelins(histoire)),
            (std::vector<std::string>{"user|||demande", "assistant|||", "tool|a1|lire|ok",
                                      "tool|a2|ecrire|" + INTERROMPU}));
}

TEST(Enregistrements, cloturer_place_les_resultats_avant_le_message_suivant) {
  // Three ways for a call to stay open or not: a user message cuts in before the answers, another
  // assistant message follows, and an assistant message without calls ends the history.
  const std::vector<Message> histoire{
      assistant({{.id = "a1", .nom = "lire"}, {.id = "a2", .nom = "chercher"}}),
      utilisateur("stop, autre chose"),
      resultat("a1", "lire", "tardif"),  // answers no pending call any more: copied, removes nothing
      assistant({{.id = "b1", .nom = "lire"}}),
      assistant({}),
  };
  // Both results for a1 and a2 are written before the user message, directly behind the message
  // that made the calls. The same happens for b1 before the last message, which made no call and
  // so gets nothing added.
  EXPECT_EQ(resume(cloturer_appels_orphelins(histoire)),
            (std::vector<std::string>{"assistant|||", "tool|a1|lire|" + INTERROMPU,
                                      "tool|a2|chercher|" + INTERROMPU, "user|||stop, autre chose",
                                      "tool|a1|lire|tardif", "assistant|||", "tool|b1|lire|" + INTERROMPU,
                                      "assistant|||"}));
}

TEST(Enregistrements, cloturer_ne_touche_pas_une_histoire_complete) {
  const std::vector<Message> histoire{utilisateur("q"), assistant({{.id = "a1", .nom = "lire"}}),
                                      resultat("a1", "lire"), Message{.role = Role::ASSISTANT, .texte = "fini"}};
  // With each call answered the function gives back the same sequence, so running it again on a
  // history it has already closed adds no second result.
  EXPECT_EQ(resume(cloturer_appels_orphelins(histoire)), resume(histoire));
  EXPECT_TRUE(cloturer_appels_orphelins({}).empty());
}

// --- Call fingerprint ----------------------------------------------------------

TEST(Enregistrements, empreinte_d_appel_suit_la_forme_triee_avec_espaces) {
  // Reference computed independently: SHA-256 of the sorted-key JSON with ", "
  // and ": " separators, non-ASCII text kept as itself.
  const Json arguments = Json::parse(R"({"options": {"z": null, "a": true}, "lignes": [1, 2.0], "chemin": "/tmp/été.txt"})");
  // The hash is a literal so that a change in key order, separators, number writing or escaping is
  // caught; comparing two calls of the same function would miss a change that affects both. The
  // keys are given out of order on purpose.
  EXPECT_EQ(empreinte_d_appel("lire_fichier", arguments),
            "e12da53f120eaae527f993c50269fcb8c9e4d9b8004889710ce6cd7331dbb70b");
}

TEST(Enregistrements, empreinte_d_appel_ignore_l_ordre_des_cles_mais_pas_les_valeurs) {
  const auto e = [](std::string_view nom, const char* json) { return empreinte_d_appel(nom, Json::parse(json)); };
  const std::string reference = e("ecrire", R"({"chemin": "a.txt", "opts": {"x": 1, "y": [1, 2]}})");
  // The order differs at both levels, "opts" before "chemin" and "y" before "x", so the sorting
  // has to reach nested objects.
  EXPECT_EQ(reference, e("ecrire", R"({"opts": {"y": [1, 2], "x": 1}, "chemin": "a.txt"})"));
  // SHA-256 gives 32 bytes, written as two hexadecimal digits each.
  EXPECT_EQ(reference.size(), 64u);
  EXPECT_EQ(reference.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Each variant changes a single thing: the number 1 to a string, 1 to 1.0, the order inside an
  // array, the case of one letter. Array order carries meaning, unlike key order.
  for (const char* autre : {R"({"chemin": "a.txt", "opts": {"x": "1", "y": [1, 2]}})",
                            R"({"chemin": "a.txt", "opts": {"x": 1.0, "y": [1, 2]}})",
                            R"({"chemin": "a.txt", "opts": {"x": 1, "y": [2, 1]}})",
                            R"({"chemin": "A.txt", "opts": {"x": 1, "y": [1, 2]}})"})
    EXPECT_NE(reference, e("ecrire", autre)) << autre;
  // The same arguments under another tool name make another call.
  EXPECT_NE(reference, e("lire", R"({"chemin": "a.txt", "opts": {"x": 1, "y": [1, 2]}})"));
}

// --- Effect guards -------------------------------------------------------------

TEST(Enregistrements, gardes_d_effet_selon_la_classe_et_la_preuve) {
  struct Cas {
    Effet effet;
    bool ok;
    // Three states: true proves a change, false proves there was none, and empty means the tool
    // gave no proof. Empty and false lead to different answers below.
    std::optional<bool> mutation;
    bool en_attente;
    bool effet_attendu;
    bool mutation_attendue;
  };
  // The rows spell out one rule. An effect needs a class that can act, a successful result that is
  // not waiting, and no proof that nothing changed; a mutation needs the same plus a proof of
  // change. So a successful write without proof counts as an effect but not as a mutation.
  const Cas cas[] = {
      {Effet::PAROLE, true, true, false, false, false},      // speech never changes the world
      {Effet::LECTURE, true, true, false, false, false},
      {Effet::ECRITURE, true, std::nullopt, false, true, false},  // may have changed it, no proof
      {Effet::ECRITURE, true, true, false, true, true},
      {Effet::ECRITURE, true, false, false, false, false},   // proven read-only
      {Effet::ECRITURE, false, std::nullopt, false, false, false},
      {Effet::ECRITURE, false, true, false, false, false},
      {Effet::EXECUTION, true, true, true, false, false},    // waiting for the human
      {Effet::SORTANT, true, std::nullopt, false, true, false},
      {Effet::EXECUTION, true, true, false, true, true},
  };
  for (const auto& c : cas) {
    const SpecOutil spec{.nom = "t", .effet = c.effet};
    const ResultatOutil r{.ok = c.ok, .mutation = c.mutation, .en_attente = c.en_attente};
    EXPECT_EQ(a_produit_un_effet(spec, r), c.effet_attendu) << code_d_effet(c.effet);
    EXPECT_EQ(a_produit_une_mutation(spec, r), c.mutation_attendue) << code_d_effet(c.effet);
  }
}

// --- Stagnation guard ----------------------------------------------------------

Surplace nourrir(Surplace s, std::initializer_list<std::tuple<int, int, bool>> tours) {
  // The guard is a value: apres_un_tour returns the next state, which has to be assigned back or
  // the turn is lost. A tuple holds the turn number, the amount of new content and whether a
  // mutation was proven.
  for (auto [tour, apport, mutation] : tours) s = s.apres_un_tour(tour, apport, mutation);
  return s;
}

TEST(Enregistrements, surplace_atteint_au_cinquieme_tour_sans_rien_de_neuf) {
  Surplace s;
  std::vector<std::int64_t> comptes;
  for (int tour = 1; tour <= 5; ++tour) {
    // Looked at before the turn is fed, so this also shows that counts of 0, 1 and 2 are still
    // below the limit.
    EXPECT_FALSE(s.atteint()) << tour;
    s = s.apres_un_tour(tour, 0, false);
    comptes.push_back(s.compte);
  }
  // Turn 1 has no earlier turn to compare with, and turn 2 does not count either although turn 1
  // was empty. The count starts at turn 3 and reaches the limit of 3 at turn 5.
  EXPECT_EQ(comptes, (std::vector<std::int64_t>{0, 0, 1, 2, 3}));
  EXPECT_TRUE(s.atteint());
}

TEST(Enregistrements, surplace_remis_a_zero_par_du_neuf_ou_une_mutation_prouvee) {
  // New content in turn 5 sets the count back; turn 6 follows a turn with content, so cannot count.
  Surplace s = nourrir({}, {{1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {5, 12, false}, {6, 0, false}});
  EXPECT_EQ(s.compte, 0);
  EXPECT_EQ(s.dernier_apport, 0);

  // Turn 3 is the first one fed and counts nothing, turns 4 and 5 bring the count to 2. Turn 6
  // would make it 3 and reach the limit, but its proven mutation sets it back to 0 although no
  // content came.
  s = nourrir({}, {{3, 0, false}, {4, 0, false}, {5, 0, false}, {6, 0, true}});
  EXPECT_EQ(s.compte, 0);
  EXPECT_EQ(s.dernier_apport, 0);
  EXPECT_FALSE(s.atteint());

  // A fresh guard knows no previous content: its first fed turn never counts.
  s = Surplace{}.apres_un_tour(9, 0, false);
  EXPECT_EQ(s.compte, 0);
  EXPECT_EQ(s.dernier_apport, 0);
  s = s.apres_un_tour(10, 0, false);
  // The guard now knows that the previous turn was empty, so this one counts.
  EXPECT_EQ(s.compte, 1);
}

// --- Language reminder ---------------------------------------------------------

TEST(Enregistrements, rappel_de_langue_vide_rend_le_port_lui_meme) {
  auto port = std::make_shared<soutien::PortLLMScripte>();
  // Comparing shared pointers compares addresses: the very same port comes back, with no wrapper
  // around it. Text made only of spaces, tabs and line breaks counts as empty too.
  EXPECT_EQ(avec_rappel_de_langue(port, ""), port);
  EXPECT_EQ(avec_rappel_de_langue(port, "  \t\n "), port);
  auto enveloppe = std::dynamic_pointer_cast<AvecRappelDeLangue>(avec_rappel_de_langue(port, "  Answer in English.\n"));
  // Stops the test here if the cast failed, since the next lines go through the pointer.
  ASSERT_TRUE(enveloppe);
  EXPECT_EQ(enveloppe->rappel, "Answer in English.");
  EXPECT_EQ(enveloppe->llm, port);
}

TEST(Enregistrements, rappel_de_langue_ne_change_que_la_requete_envoyee) {
  auto port = std::make_shared<soutien::PortLLMScripte>();
  // Two replies for the two calls below; the second one serves the request without a user message.
  port->repondre("réponse").repondre("seconde");
  auto llm = avec_rappel_de_langue(port, "Answer in English.");

  // The last user message is neither the first one nor the end of the history, so a reminder put
  // in the wrong place would show.
  const RequeteLLM requete{
      .systeme = "sys",
      .messages = {utilisateur("première"), utilisateur("dernière"), assistant({{.id = "a", .nom = "lire"}}),
                   resultat("a", "lire")},
      .nature = "pas",
  };
  std::string diffuse;
  const EvenementArret arret;
  // The caller's stream function has to pass through the wrapper: the streamed pieces add up to
  // the same text as the returned reply.
  const ReponseLLM r = llm->completer(requete, arret, [&](const std::string& m) { diffuse += m; });
  EXPECT_EQ(r.texte, "réponse");
  EXPECT_EQ(diffuse, "réponse");

  const auto recues = port->requetes();
  ASSERT_EQ(recues.size(), 1u);
  // The reminder goes behind a blank line at the end of the last user message, not into a new
  // message, so the number and order of messages stay the same.
  EXPECT_EQ(resume(recues[0].messages),
            (std::vector<std::string>{"user|||première", "user|||dernière\n\nAnswer in English.", "assistant|||",
                                      "tool|a|lire|ok"}));
  EXPECT_EQ(recues[0].systeme, "sys");
  EXPECT_EQ(recues[0].nature, "pas");
  EXPECT_EQ(requete.messages[1].texte, "dernière");  // the caller's request is untouched

  // Without any user message the request passes unchanged.
  const RequeteLLM sans_utilisateur{.messages = {assistant({})}};
  (void)llm->completer(sans_utilisateur, arret, nullptr);
  EXPECT_EQ(resume(port->requetes()[1].messages), resume(sans_utilisateur.messages));
}

// --- Failures, stop event, codes -----------------------------------------------

TEST(Enregistrements, contexte_depasse_porte_ses_nombres_et_son_message) {
  auto port = std::make_shared<soutien::PortLLMScripte>();
  // The two failures are played in order: the first call below meets the one with 41000, the
  // second the one with 5000.
  port->depasser_le_contexte(41000, 32768).depasser_le_contexte(5000, 0);
  const EvenementArret arret;
  // Caught by hand rather than with EXPECT_THROW because the fields of the exception are read.
  try {
    (void)port->completer({}, arret, nullptr);
    FAIL() << "ContexteDepasse attendu";
  } catch (const ContexteDepasse& e) {
    EXPECT_EQ(e.jetons_demandes, 41000);
    EXPECT_EQ(e.contexte, 32768);
    EXPECT_STREQ(e.what(), "requête de 41000 jetons pour un contexte de 32768");
  }
  // A caller that catches only std::runtime_error still receives this failure.
  EXPECT_THROW((void)port->completer({}, arret, nullptr), std::runtime_error);
}

TEST(Enregistrements, evenement_d_arret_partage_entre_copies_et_reveille_l_attente) {
  const EvenementArret arret;
  // Raising is possible through a const object because the copies share one state instead of
  // holding their own flag.
  const EvenementArret copie = arret;
  // Nobody has raised the event yet, so the wait runs out and answers false.
  EXPECT_FALSE(copie.attendre(std::chrono::milliseconds(10)));
  // Raised from another thread while the copy waits (or just before).
  std::thread t([arret] { arret.lever(); });
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_TRUE(copie.attendre(std::chrono::seconds(60)));
  // Woken by the raise, well before the wait's own end.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
  // A std::thread still joinable when destroyed ends the program, so it is joined before the test
  // leaves.
  t.join();
  EXPECT_TRUE(copie.est_leve());
  // A newly built event has its own state and does not see the raise above.
  EXPECT_FALSE(EvenementArret().est_leve());
}

TEST(Enregistrements, codes_et_valeurs_se_relisent) {
  // Each value is turned into its code and read back, so two values sharing a code, or a code
  // missing from the reading side, would fail here.
  for (auto r : {Role::UTILISATEUR, Role::ASSISTANT, Role::OUTIL}) EXPECT_EQ(role_depuis_code(code_de_role(r)), r);
  for (auto e : {Effet::LECTURE, Effet::PAROLE, Effet::ECRITURE, Effet::EXECUTION, Effet::SORTANT})
    EXPECT_EQ(effet_depuis_code(code_d_effet(e)), e);
  for (auto r : {RaisonDeFin::TERMINEE, RaisonDeFin::ARRETEE, RaisonDeFin::ACCORD, RaisonDeFin::QUESTION,
                 RaisonDeFin::LIMITE, RaisonDeFin::SURPLACE, RaisonDeFin::ERREUR, RaisonDeFin::INTERROMPUE}) {
    EXPECT_EQ(raison_depuis_code(code_de_raison(r)), r);
    // Only these two reasons leave the run waiting for the human; the other six must answer false.
    EXPECT_EQ(est_en_attente(r), r == RaisonDeFin::ACCORD || r == RaisonDeFin::QUESTION);
  }
  for (auto d : {DecisionAccord::AUTORISER_UNE_FOIS, DecisionAccord::AUTORISER_DOSSIER, DecisionAccord::REFUSER,
                 DecisionAccord::REFUSER_ET_ARRETER})
    EXPECT_EQ(decision_depuis_code(code_de_decision(d)), d);
  using domain::CodeDeMotif;
  for (auto c : {CodeDeMotif::HORS_DOSSIERS, CodeDeMotif::NIVEAU_INSUFFISANT, CodeDeMotif::SORTANT,
                 CodeDeMotif::COMMANDE})
    EXPECT_EQ(domain::motif_depuis_code(domain::code_de_motif(c)), c);
  using domain::EtatDeSousAgent;
  for (auto e : {EtatDeSousAgent::TERMINE, EtatDeSousAgent::ECHOUE, EtatDeSousAgent::REFUSE, EtatDeSousAgent::ARRETE})
    EXPECT_EQ(domain::etat_depuis_code(domain::code_d_etat(e)), e);
  // A text that is no known code gives an empty result, not a default class.
  EXPECT_FALSE(effet_depuis_code("Lecture"));
  EXPECT_EQ(CAPACITES_LOCALES.contexte, 32768);
  EXPECT_EQ(CAPACITES_LOCALES.paralleles, 1);
  EXPECT_TRUE(CAPACITES_LOCALES.local);
}

}  // namespace
}  // namespace orvalin::kernel
