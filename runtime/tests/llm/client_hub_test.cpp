/*
 * Checks the LLM hub client at two levels. Pure functions are called directly to pin the text of
 * the transcript, the request body, the cache key and the reading of a received stream. Full calls
 * then run against a fake HTTP server held by a test bench: replies are queued on the server
 * first, the call is made, and the shown pieces, the returned answer and the requests received are
 * compared afterwards. Retry tests tell the waits apart by arrival times, and stop tests raise the
 * stop event while the call is still blocked.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "kernel/kernel.hpp"
#include "llm/llm.hpp"
#include "support/arret_en_cours.hpp"
#include "support/jetons_factices.hpp"
#include "support/serveur_hub_factice.hpp"

namespace orvalin::llm {
namespace {

using commun::Json;
using kernel::AppelOutil;
using kernel::EvenementArret;
using kernel::ImageVue;
using kernel::Message;
using kernel::RequeteLLM;
using kernel::ReponseLLM;
using kernel::Role;
using kernel::SpecOutil;
using soutien::JetonsFactices;
using soutien::ReponseFactice;
using soutien::ServeurHubFactice;
namespace lignes = soutien::lignes_hub;
using namespace std::chrono_literals;

// Held as a std::string so the expected transcripts below can be built with plain concatenation.
const std::string SENTINELLE(SENTINELLE_DU_CACHE);

Message utilisateur(std::string texte) { return Message{.role = Role::UTILISATEUR, .texte = std::move(texte)}; }
Message assistant(std::string texte, std::vector<AppelOutil> appels = {}) {
  return Message{.role = Role::ASSISTANT, .texte = std::move(texte), .appels = std::move(appels)};
}
Message resultat(std::string id, std::string nom, std::string texte, std::vector<ImageVue> images = {}) {
  return Message{.role = Role::OUTIL, .texte = std::move(texte), .id_appel = std::move(id), .nom_outil = std::move(nom),
                 .images = std::move(images)};
}
// The data is derived from the source name, so an assertion on the attached data tells which image
// was sent: "b.jpg" carries "B64-b.jpg". A size left at zero stands for unknown dimensions, and
// the expected citation then has no size.
ImageVue image(std::string source, int largeur = 0, int hauteur = 0) {
  return ImageVue{.mime = "image/jpeg", .donnees = "B64-" + source, .source = source, .largeur = largeur,
                  .hauteur = hauteur};
}
SpecOutil outil(std::string nom) {
  return SpecOutil{.nom = std::move(nom), .description = "d", .parametres = Json{{"type", "object"}}};
}

// Catches ErreurLLM alone, so another exception type still fails the test. When nothing is thrown,
// the fixed text makes the failed comparison readable instead of ending in an empty string.
std::string message_de(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErreurLLM& e) {
    return e.what();
  }
  return "(aucune erreur)";
}

using Attentes = std::array<std::chrono::milliseconds, 4>;
// The waits are scaled down. A test telling which wait was used gives the
// wrong one a length no loaded machine reaches (LONGUE): the assertions are
// then lower bounds, or bounds a hang alone crosses.
constexpr auto LONGUE = std::chrono::milliseconds(20s);
// One wait per retry, indexed by the number of the attempt that just failed: four entries
// therefore allow five attempts. The entry for attempt 0 is 300 ms.
constexpr Attentes ATTENTES{300ms, 1000ms, 20ms, 20ms};

struct Banc {
  // The client's settings read the server's address and the token source, so both members must
  // stay declared before the client. The slash added to the address checks that joining it with
  // the path does not double it.
  explicit Banc(Attentes attentes = ATTENTES)
      : client{jetons, ReglagesHub{.adresse = serveur.adresse() + "/",
                                   .modele = [] { return std::string("gpt-test"); },
                                   .effort = [] { return std::string("medium"); },
                                   .delai = 10s,
                                   .attentes = attentes}} {
    // The handler keeps a pointer to this bench, so a bench has to stay where it was built while
    // its server runs.
    serveur.sur_requete([this](const soutien::RequeteRecue&) { sonnette.sonner(); });
  }

  // Rung at each request received and each piece shown. Declared first: it
  // outlives the server, whose last request may still ring it.
  tests::Sonnette sonnette;
  ServeurHubFactice serveur;
  std::shared_ptr<JetonsFactices> jetons = std::make_shared<JetonsFactices>();
  ClientHub client;
  EvenementArret arret;
  // A plain vector without a lock: the tests read it once the call has returned. A condition
  // checked while the call is still running must use the atomic counter below instead.
  std::vector<std::string> affiche;
  std::atomic<int> morceaux_affiches{0};  // read by a thread that stops the call
  int effacements = 0;

  // The default request offers a tool, which changes how a reply is read: a stream without a
  // decision line then counts as cut, whereas without tools raw text is a valid answer.
  ReponseLLM appeler(const RequeteLLM& requete = {.systeme = "sys",
                                                  .messages = {Message{.texte = "Lis le devis"}},
                                                  .outils = {outil("read_file")}}) {
    return client.completer(
        requete, arret,
        [this](const std::string& m) {
          // The order matters: the piece is stored, then counted, then the bell is rung. A waiter
          // woken by the bell thus finds the counter already raised when it checks its condition.
          affiche.push_back(m);
          ++morceaux_affiches;
          sonnette.sonner();
        },
        [this] { ++effacements; });
  }
};

// ----- Transcript, cache key and body ------------------------------------

TEST(ClientHubCorps, aplatit_la_conversation_en_transcription_etiquetee) {
  const std::vector<Message> messages{
      utilisateur("Compare les devis"),
      assistant("Je lis.", {AppelOutil{"c1", "read_file", Json{{"path", "é.pdf"}, {"pages", {1, 2}}}},
                            AppelOutil{"c2", "grep", Json{{"q", "total"}}}}),
      resultat("c1", "read_file", "page 1"), resultat("c2", "grep", "3 lignes"),
      assistant("", {AppelOutil{"c3", "glob", Json::object()}})};
  // Each assistant message opens a numbered turn, and the results that follow stay inside it. An
  // empty assistant text gives no [Toi] block, as turn 2 shows. Argument keys come out sorted, so
  // "pages" precedes "path" although it was given second, and accented letters are kept unescaped.
  const std::string attendu =
      "[Utilisateur]\nCompare les devis\n\n"
      "[Tour 1]\n\n"
      "[Toi]\nJe lis.\n\n"
      "[Ton appel d'outil c1] read_file {\"pages\": [1, 2], \"path\": \"é.pdf\"}\n\n"
      "[Ton appel d'outil c2] grep {\"q\": \"total\"}\n\n"
      "[Résultat de l'appel c1 (read_file)]\npage 1\n\n"
      "[Résultat de l'appel c2 (grep)]\n3 lignes\n\n"
      "[Tour 2]\n\n"
      "[Ton appel d'outil c3] glob {}";
  EXPECT_EQ(transcription(messages), attendu);
  // The boundary marker is a block of its own, after a blank line, and leaves the transcript
  // before it unchanged.
  EXPECT_EQ(transcription_avec_frontiere(messages), attendu + "\n\n" + SENTINELLE);
  EXPECT_EQ(SENTINELLE.size(), 15u);
}

// The key is a prefix plus the first 40 of the 64 hexadecimal digits of a hash over the system
// text, a newline and the first message. Later turns must not enter it, or the key would change as
// the conversation grows.
TEST(ClientHubCorps, la_cle_de_cache_suit_le_systeme_et_le_premier_message) {
  const RequeteLLM court{.systeme = "sys", .messages = {utilisateur("Bonjour")}};
  RequeteLLM long_ = court;
  long_.messages.push_back(assistant("Salut"));
  long_.messages.push_back(utilisateur("Et ensuite ?"));
  RequeteLLM autre_systeme = court;
  autre_systeme.systeme = "sys2";

  EXPECT_EQ(cle_de_cache(court), "orvalin-" + commun::sha256_hex("sys\nBonjour").substr(0, 40));
  EXPECT_EQ(cle_de_cache(court), cle_de_cache(long_));
  EXPECT_NE(cle_de_cache(court), cle_de_cache(autre_systeme));
  // With no message at all, the first message counts as empty but the separating newline is still
  // hashed.
  EXPECT_EQ(cle_de_cache(RequeteLLM{.systeme = "s"}), "orvalin-" + commun::sha256_hex("s\n").substr(0, 40));
  // The start context that opens a run is never stored: the next run begins
  // with the stored first message and keeps the key.
  Message profil = utilisateur("Profil de l'entreprise : Peintures Roux");
  profil.contexte = true;
  RequeteLLM avec_contexte = court;
  avec_contexte.messages.insert(avec_contexte.messages.begin(), profil);
  EXPECT_EQ(cle_de_cache(avec_contexte), cle_de_cache(court));
  // A context message standing alone is skipped too, which gives the same key as a request without
  // messages.
  EXPECT_EQ(cle_de_cache(RequeteLLM{.systeme = "s", .messages = {profil}}),
            "orvalin-" + commun::sha256_hex("s\n").substr(0, 40));
}

TEST(ClientHubCorps, ecrit_les_champs_dans_l_ordre_du_hub) {
  const Json schema{{"type", "object"}};
  const RequeteLLM sans_outils{.systeme = "sys", .messages = {utilisateur("q")}, .format_json = schema,
                               .nature = "extraire"};
  const auto corps = corps_du_hub(sans_outils, "gpt-test", "high", 1234);
  // The keys are collected by iteration because looking fields up by name would pass in any order.
  // Comparing the whole list also fails when a field is added, so a request without tools must
  // carry no tool fields.
  std::vector<std::string> cles;
  for (const auto& [cle, _] : corps.items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"content_system", "content_user", "max_tokens", "model", "mode",
                                            "reasoning_effort", "prompt_cache_key", "response_format"}));
  EXPECT_EQ(corps["content_user"], "[Utilisateur]\nq\n\n" + SENTINELLE);
  EXPECT_EQ(corps["max_tokens"], 1234);
  EXPECT_EQ(corps["mode"], "agent");
  EXPECT_EQ(corps["reasoning_effort"], "high");
  // The schema's name is fixed: it does not follow the request's nature, which is "extraire" here
  // and adds no field to the body either.
  EXPECT_EQ(corps["response_format"]["json_schema"]["name"], "reponse");

  // Without the last argument the token limit falls back to JETONS_MAX. Tools keep the order of
  // the request, and the absence of a format leaves response_format out rather than null.
  const auto avec = corps_du_hub({.messages = {utilisateur("q")}, .outils = {outil("a"), outil("b")}}, "m", "low");
  EXPECT_EQ(avec["max_tokens"], JETONS_MAX);
  EXPECT_EQ(avec["tools"].size(), 2u);
  EXPECT_EQ(avec["tools"][1]["function"]["name"], "b");
  EXPECT_EQ(avec["tool_choice"], "auto");
  EXPECT_EQ(avec["texte_en_flux"], true);
  EXPECT_FALSE(avec.contains("response_format"));
}

TEST(ClientHubCorps, joint_les_deux_images_recentes_et_cite_toutes_les_autres) {
  // Four images over two messages: old.jpg, then a.jpg, b.jpg and c.jpg. The last two in
  // conversation order are to be attached, so the choice cuts through the middle of a single tool
  // result.
  const RequeteLLM r{.messages = {Message{.role = Role::UTILISATEUR, .texte = "Vois", .images = {image("old.jpg")}},
                                  assistant("", {AppelOutil{"v", "view_image", Json::object()}}),
                                  resultat("v", "view_image", "trois vues",
                                           {image("a.jpg", 10, 20), image("b.jpg"), image("c.jpg", 30, 40)})}};
  const auto corps = corps_du_hub(r, "m", "low");
  // Oldest first: this order must match the numbering in the text, where b.jpg is attached image 1
  // and c.jpg is attached image 2.
  EXPECT_EQ(corps["content_images"], (commun::JsonOrdonne{"B64-b.jpg", "B64-c.jpg"}));
  // Each image is cited where it occurs, then listed again at the end as attached or not attached.
  // Sizes appear when known, so b.jpg has none, and the reminders for images left out omit them
  // even for a.jpg, which is 10 × 20. The marker still closes the text, after the image lists.
  const std::string attendu =
      "[Utilisateur]\nVois\n[image : old.jpg]\n\n"
      "[Tour 1]\n\n"
      "[Ton appel d'outil v] view_image {}\n\n"
      "[Résultat de l'appel v (view_image)]\ntrois vues\n[image : a.jpg, 10 × 20 px]\n[image : b.jpg]\n"
      "[image : c.jpg, 30 × 40 px]\n\n"
      "Images jointes à cette requête, dans l'ordre :\n"
      "[image jointe 1 : b.jpg]\n"
      "[image jointe 2 : c.jpg, 30 × 40 px]\n"
      "[image old.jpg déjà vue, non jointe à cette requête : rouvre-la avec view_image ou view_page si tu en as "
      "encore besoin]\n"
      "[image a.jpg déjà vue, non jointe à cette requête : rouvre-la avec view_image ou view_page si tu en as "
      "encore besoin]\n\n" +
      SENTINELLE;
  EXPECT_EQ(corps["content_user"], attendu);
}

// ----- Decision reading ---------------------------------------------------

TEST(ClientHubDecision, lit_la_derniere_decision_et_ses_appels) {
  // Two decisions follow a draft and a line that is not JSON. The bad line must be skipped without
  // failing the read, and the second decision must replace the first. The three calls give their
  // arguments as a JSON text, as an object and as an empty text.
  const std::string recu = lignes::texte("brouillon") + "\n" + "pas du json\n" +
                           lignes::decision("premier") +
                           lignes::decision("Voici.",
                                            Json::array({{{"id", "x1"}, {"name", "read_file"},
                                                          {"arguments", "{\"path\": \"a\"}"}},
                                                         {{"name", "glob"}, {"arguments", {{"p", "*.pdf"}}}},
                                                         {{"id", "x3"}, {"name", "grep"}, {"arguments", ""}}}),
                                            "stop", Json{{"input", 100}, {"output", 7}, {"cache_read", 80}});
  const DecisionLue d = lire_decision(recu, true);
  EXPECT_EQ(d.texte, "Voici.");
  ASSERT_EQ(d.appels.size(), 3u);
  EXPECT_EQ(d.appels[0].id, "x1");
  EXPECT_EQ(d.appels[0].arguments, (Json{{"path", "a"}}));
  // A call without an id gets one made from its position counted from zero: the second call
  // becomes "h1".
  EXPECT_EQ(d.appels[1].id, "h1");
  EXPECT_EQ(d.appels[1].arguments, (Json{{"p", "*.pdf"}}));
  // Empty argument text means a call without arguments, not unreadable ones, so the answer is not
  // marked as cut.
  EXPECT_EQ(d.appels[2].arguments, Json::object());
  EXPECT_FALSE(d.coupee);
  ASSERT_TRUE(d.usage.has_value());
  EXPECT_EQ(d.usage->input, 100);
  EXPECT_EQ(d.usage->cache_read, 80);
  // A usage count absent from the line reads as zero.
  EXPECT_EQ(d.usage->cache_write, 0);
}

TEST(ClientHubDecision, reconnait_les_reponses_coupees) {
  struct Cas {
    std::string nom;
    std::string recu;
    bool outils;
    std::string texte;
    bool coupee;
  };
  // A decision is cut when it stopped on length, when a call's arguments do not parse, or when it
  // has neither calls nor more than blank text. With tools, a stream without a decision is cut and
  // its text dropped. Without tools, the raw text is trimmed and taken as the answer unless
  // nothing remains.
  const std::vector<Cas> cas{
      {"longueur", lignes::decision("moitié", Json::array({{{"id", "a"}, {"name", "n"}, {"arguments", "{}"}}}), "length"),
       true, "moitié", true},
      {"arguments illisibles", lignes::decision("ok", Json::array({{{"id", "a"}, {"name", "n"}, {"arguments", "{x"}}})),
       true, "ok", true},
      {"vide", lignes::decision("  "), true, "  ", true},
      {"sans décision avec outils", "du texte\n", true, "", true},
      {"texte brut sans outils", "  Bonjour\nà vous \n", false, "Bonjour\nà vous", false},
      {"rien sans outils", "\n\n", false, "", true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const DecisionLue d = lire_decision(c.recu, c.outils);
    EXPECT_EQ(d.texte, c.texte);
    EXPECT_EQ(d.coupee, c.coupee);
  }
  // Refers to the unreadable arguments case by its index, so the order of the table matters. The
  // call survives, with its raw text stored under a reserved key.
  const auto illisible = lire_decision(cas[1].recu, true);
  EXPECT_EQ(illisible.appels[0].arguments, (Json{{"_arguments_illisibles", "{x"}}));
  EXPECT_EQ(decision("texte seul").first, "texte seul");
}

// Arguments nested 50,000 deep, as an object and as a text: both calls are
// kept, cut one level past the bound so dispatch tells them too deep.
TEST(ClientHubDecision, des_arguments_trop_profonds_gardent_leur_appel_coupes_sous_la_borne) {
  const std::string listes = std::string(50'000, '[') + std::string(50'000, ']');
  // The line is assembled as raw text. In the first call the nested lists are part of the line's
  // own JSON; in the second they sit inside a quoted string, with escaped quotes, and go through a
  // second parse. Both paths must apply the same cut.
  const std::string recu = R"({"type":"decision","text":"Je range.","tool_calls":[)"
                           R"({"id":"p1","name":"ranger","arguments":{"a":)" + listes + "}}," +
                           R"({"id":"p2","name":"ranger","arguments":"{\"a\":)" + listes + R"(}"}],)" +
                           R"("finish_reason":"tool_calls"})" + "\n";
  const DecisionLue d = lire_decision(recu, true);
  ASSERT_EQ(d.appels.size(), 2u);
  // One object around 24 lists makes 25 container levels, and null replaces what lay deeper. The
  // 24 is written out, so it has to change together with IMBRICATION_DES_ARGUMENTS.
  const std::string coupes = "{\"a\":" + std::string(24, '[') + "null" + std::string(24, ']') + "}";
  for (const auto& appel : d.appels) {
    SCOPED_TRACE(appel.id);
    EXPECT_EQ(commun::imbrication(appel.arguments), kernel::IMBRICATION_DES_ARGUMENTS + 1);
    EXPECT_EQ(commun::ecrire_json(appel.arguments), coupes);
  }
  EXPECT_EQ(d.texte, "Je range.");
  EXPECT_FALSE(d.coupee);
}

TEST(ClientHubDecision, une_ligne_d_erreur_fait_echouer_avec_son_message_ou_le_plafond) {
  EXPECT_EQ(message_de([] { lire_decision(lignes::erreur({{"message", "modèle indisponible"}}), true); }),
            "hub : modèle indisponible");
  // An error line without a message is shown whole, with its keys sorted, so that its code is not
  // lost.
  EXPECT_EQ(message_de([] { lire_decision(lignes::erreur({{"code", 12}}), true); }),
            "hub : {\"code\": 12, \"type\": \"error\"}");
  // The credit cap is recognized inside the nested detail and gives its own sentence, without the
  // "hub : " prefix. Amounts come in cents: 1999 becomes 19,99.
  EXPECT_EQ(message_de([] {
              lire_decision(lignes::erreur({{"detail", {{"code", "credit_cap_reached"}, {"used_cents", 1999},
                                                        {"cap_cents", 2000}}}}),
                            true);
            }),
            "Plafond de crédits atteint pour ce mois dans cet espace (19,99 € sur 20,00 €). Demandez une "
            "augmentation depuis la page Espace.");
}

TEST(ClientHubDecision, le_plafond_de_credits_se_lit_en_euros) {
  // The cap code is also found under "error" at the top level. A missing used amount counts as
  // zero instead of hiding the message.
  EXPECT_EQ(plafond_atteint(Json{{"error", "credit_cap_reached"}, {"cap_cents", 2000}}),
            "Plafond de crédits atteint pour ce mois dans cet espace (0,00 € sur 20,00 €). Demandez une "
            "augmentation depuis la page Espace.");
  // Here the code is under "message". Cents keep two digits, so 1205 gives 12,05 and not 12,5, and
  // a cap that is not a number reads as zero.
  EXPECT_EQ(plafond_atteint(Json{{"message", "credit_cap_reached"}, {"used_cents", 1205}, {"cap_cents", "x"}}),
            "Plafond de crédits atteint pour ce mois dans cet espace (12,05 € sur 0,00 €). Demandez une "
            "augmentation depuis la page Espace.");
  EXPECT_EQ(plafond_atteint(Json{{"code", "autre"}}), std::nullopt);
  // JSON that is not an object is simply not a cap, and must not throw.
  EXPECT_EQ(plafond_atteint(Json::array()), std::nullopt);
  // A body that cannot be parsed, or is empty, leaves the HTTP status as the whole diagnostic,
  // even for a 402.
  EXPECT_EQ(erreur_du_hub(418, "pas du json"), "hub : HTTP 418");
  EXPECT_EQ(erreur_du_hub(402, ""), "hub : HTTP 402");
}

// ----- Streamed calls -----------------------------------------------------

TEST(ClientHubFlux, diffuse_le_texte_efface_sur_reset_et_rend_la_decision) {
  Banc b;
  // The heartbeat shows nothing. The first reset erases the two pieces on display, and the final
  // decision repeats text already streamed, which must not be shown again.
  b.serveur.diffuser({lignes::texte("Je "), lignes::battement(), lignes::texte("lis"), lignes::reset(),
                      lignes::reset(), lignes::texte("Voici"),
                      lignes::decision("Voici", Json::array({{{"id", "c1"}, {"name", "read_file"},
                                                              {"arguments", "{\"path\": \"d.pdf\"}"}}}),
                                       "tool_calls", Json{{"input", 900}, {"output", 40}, {"cache_read", 800}})});
  const RequeteLLM requete{.systeme = "sys", .messages = {utilisateur("Lis le devis")}, .outils = {outil("read_file")}};
  const ReponseLLM r = b.appeler(requete);
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"Je ", "lis", "Voici"}));
  EXPECT_EQ(b.effacements, 1);  // the second reset had nothing to erase
  EXPECT_EQ(r.texte, "Voici");
  ASSERT_EQ(r.appels.size(), 1u);
  EXPECT_EQ(r.appels[0].arguments, (Json{{"path", "d.pdf"}}));
  EXPECT_EQ(r.jetons_entree, 900);
  EXPECT_EQ(r.jetons_sortie, 40);
  EXPECT_EQ(r.jetons_du_cache, 800);

  const auto recues = b.serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].chemin, "/api/generate_quick_response");
  EXPECT_EQ(recues[0].autorisation, "Bearer jeton-1");
  EXPECT_EQ(recues[0].type, "application/json");
  // Compared as ordered JSON, so the bytes sent must keep the field order of corps_du_hub. The
  // model and the effort come from the bench's settings, not from the request.
  EXPECT_EQ(recues[0].json_ordonne(), corps_du_hub(requete, "gpt-test", "medium"));
}

TEST(ClientHubFlux, une_reponse_en_texte_brut_s_affiche_une_fois_et_estime_les_jetons) {
  Banc b;
  // None of this is a JSON line and the request has no tools, so the text becomes the answer at
  // the end of the stream. It is shown as one piece, not as the three that were sent.
  b.serveur.diffuser({"Bonjour, ", "voici le résumé.\n", "Fin"});
  const RequeteLLM requete{.systeme = "système", .messages = {utilisateur("Résume")}};
  const ReponseLLM r = b.appeler(requete);
  const std::string texte = "Bonjour, voici le résumé.\nFin";
  EXPECT_EQ(r.texte, texte);
  EXPECT_EQ(b.affiche, (std::vector<std::string>{texte}));
  const std::string content_user = b.serveur.requetes().at(0).json()["content_user"];
  // Without usage figures, tokens are estimated as characters divided by four, rounded down.
  // Characters are counted, not bytes, and the two lengths are added before dividing. The user
  // content is taken from the request received, so labels and the marker count as well.
  EXPECT_EQ(r.jetons_entree,
            static_cast<std::int64_t>((commun::longueur_utf8("système") + commun::longueur_utf8(content_user)) / 4));
  EXPECT_EQ(r.jetons_sortie, static_cast<std::int64_t>(commun::longueur_utf8(texte) / 4));
  EXPECT_FALSE(r.coupee);
}

TEST(ClientHubFlux, un_caractere_coupe_entre_deux_morceaux_reste_entier) {
  Banc b;
  // In UTF-8, é is the two bytes C3 A9, and the first piece ends between them. The client must
  // join the bytes before reading the line, since neither half is valid text alone.
  b.serveur.diffuser({"{\"type\": \"text_delta\", \"text\": \"caf\xC3", "\xA9\"}\n", lignes::decision("café")},
                     ReponseFactice::Fin::NORMALE, 30ms);
  EXPECT_EQ(b.appeler().texte, "café");
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"café"}));
}

TEST(ClientHubFlux, les_jetons_estimes_comptent_les_arguments_echappes) {
  Banc b;
  // The escaped form is what tells the estimates apart: 21 characters give 5 tokens, while the 11
  // unescaped ones would give 2.
  b.serveur.diffuser({lignes::decision("", Json::array({{{"id", "c"}, {"name", "w"}, {"arguments", "{\"t\": \"éé\"}"}}}))});
  const ReponseLLM r = b.appeler();
  // {"t": "\u00e9\u00e9"}: 21 characters.
  EXPECT_EQ(r.jetons_sortie, 21 / 4);
}

TEST(ClientHubFlux, un_premier_401_renouvelle_le_jeton_sans_attendre) {
  // With each wait set to LONGUE, a second request arriving sooner proves that the renewal used
  // none of them.
  Banc b({LONGUE, LONGUE, LONGUE, LONGUE});
  b.serveur.refuser(401, R"({"detail": "expired"})");
  b.serveur.diffuser({lignes::decision("ok")});
  const ReponseLLM r = b.appeler();
  EXPECT_EQ(r.texte, "ok");
  const auto recues = b.serveur.requetes();
  ASSERT_EQ(recues.size(), 2u);
  EXPECT_EQ(recues[0].autorisation, "Bearer jeton-1");
  EXPECT_EQ(recues[1].autorisation, "Bearer jeton-2");
  EXPECT_EQ(b.jetons->oublis(), 1);
  EXPECT_LT(recues[1].arrivee - recues[0].arrivee, LONGUE);
}

TEST(ClientHubFlux, un_second_401_fait_echouer_l_appel) {
  Banc b;
  // A call renews its token once. The second 401 ends it without a third request, and that second
  // token is not forgotten, hence a single count below.
  b.serveur.refuser(401);
  b.serveur.refuser(401);
  EXPECT_EQ(message_de([&] { b.appeler(); }), "hub : HTTP 401");
  EXPECT_EQ(b.serveur.nombre_de_requetes(), 2u);
  EXPECT_EQ(b.jetons->oublis(), 1);
}

TEST(ClientHubFlux, les_reprises_attendent_selon_le_numero_de_l_essai) {
  {
    // Only the first entry is short. The lower bound shows that the client did wait, the upper one
    // that it used entry 0 and not another.
    Banc b({300ms, LONGUE, LONGUE, LONGUE});
    b.serveur.refuser(503);
    b.serveur.diffuser({lignes::decision("ok")});
    EXPECT_EQ(b.appeler().texte, "ok");
    const auto recues = b.serveur.requetes();
    ASSERT_EQ(recues.size(), 2u);
    const auto ecart = recues[1].arrivee - recues[0].arrivee;
    EXPECT_GE(ecart, 300ms);
    EXPECT_LT(ecart, LONGUE);
  }
  {
    // The re-authentication takes attempt 0 without waiting: the 503 of
    // attempt 1 waits the second entry.
    Banc b({LONGUE, 300ms, LONGUE, LONGUE});
    b.serveur.refuser(401);
    b.serveur.refuser(503);
    b.serveur.diffuser({lignes::decision("ok")});
    EXPECT_EQ(b.appeler().texte, "ok");
    const auto recues = b.serveur.requetes();
    ASSERT_EQ(recues.size(), 3u);
    EXPECT_LT(recues[1].arrivee - recues[0].arrivee, LONGUE);
    EXPECT_GE(recues[2].arrivee - recues[1].arrivee, 300ms);
    EXPECT_LT(recues[2].arrivee - recues[1].arrivee, LONGUE);
  }
}

TEST(ClientHubFlux, un_refus_definitif_echoue_aussitot_et_les_passagers_sont_rejoues) {
  {
    Banc b;
    // A 400 is not retried, and the message in its body does not reach the error, which gives the
    // status alone.
    b.serveur.refuser(400, R"({"message": "bad"})");
    EXPECT_EQ(message_de([&] { b.appeler(); }), "hub : HTTP 400");
    EXPECT_EQ(b.serveur.nombre_de_requetes(), 1u);
  }
  {
    Banc b;
    b.serveur.refuser(402, R"({"detail": {"code": "credit_cap_reached", "used_cents": 5000, "cap_cents": 5000}})");
    EXPECT_EQ(message_de([&] { b.appeler(); }),
              "Plafond de crédits atteint pour ce mois dans cet espace (50,00 € sur 50,00 €). Demandez une "
              "augmentation depuis la page Espace.");
  }
  {
    Banc b;
    b.serveur.refuser(429);
    b.serveur.diffuser({lignes::decision("ok")});
    EXPECT_EQ(b.appeler().texte, "ok");
    EXPECT_EQ(b.serveur.nombre_de_requetes(), 2u);
  }
  {
    // Five transient refusals: the last status is the diagnostic.
    ServeurHubFactice serveur;
    // Four 503 and one 429 use up the first attempt and the four retries. The 429 comes last so
    // that the expected message tells the last status from the first.
    for (int i = 0; i < 4; ++i) serveur.refuser(503);
    serveur.refuser(429);
    auto jetons = std::make_shared<JetonsFactices>();
    ClientHub client(jetons, ReglagesHub{.adresse = serveur.adresse(), .attentes = {1ms, 1ms, 1ms, 1ms}});
    EXPECT_EQ(message_de([&] { client.completer({.messages = {utilisateur("q")}}, EvenementArret(), nullptr); }),
              "hub : HTTP 429");
    EXPECT_EQ(serveur.nombre_de_requetes(), 5u);
  }
}

TEST(ClientHubFlux, une_ligne_d_erreur_du_flux_fait_echouer_l_appel) {
  Banc b;
  // An explicit error line throws even though text is already on display, unlike a connection cut
  // at the same point, which returns what was received.
  b.serveur.diffuser({lignes::texte("Je "), lignes::erreur({{"message", "surcharge"}})});
  EXPECT_EQ(message_de([&] { b.appeler(); }), "hub : surcharge");
}

// A cut after text on display is never replayed: the text would show twice.
TEST(ClientHubFlux, une_coupure_apres_du_texte_affiche_rend_une_reponse_coupee_sans_rejouer) {
  Banc b;
  b.serveur.diffuser({lignes::texte("Le total "), lignes::texte("est de")}, ReponseFactice::Fin::COUPEE);
  // Queued so that a wrong replay would succeed and show up in the text and the request count,
  // rather than fail for want of a reply.
  b.serveur.diffuser({lignes::decision("jamais demandé")});
  const ReponseLLM r = b.appeler();
  EXPECT_TRUE(r.coupee);
  EXPECT_FALSE(r.interrompue);
  EXPECT_EQ(r.texte, "Le total est de");
  EXPECT_TRUE(r.appels.empty());
  // A cut answer gets no estimate: the count stays at zero.
  EXPECT_EQ(r.jetons_entree, 0);
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"Le total ", "est de"}));
  EXPECT_EQ(b.serveur.nombre_de_requetes(), 1u);
}

// Text erased by a reset is no longer on display: the request may be replayed.
TEST(ClientHubFlux, une_coupure_apres_un_reset_rejoue_la_requete) {
  Banc b;
  b.serveur.diffuser({lignes::texte("brouillon"), lignes::reset()}, ReponseFactice::Fin::COUPEE);
  b.serveur.diffuser({lignes::texte("Final"), lignes::decision("Final")});
  const ReponseLLM r = b.appeler();
  EXPECT_EQ(r.texte, "Final");
  // The reset did the erasing; the replay itself must not erase a second time.
  EXPECT_EQ(b.effacements, 1);
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"brouillon", "Final"}));
  EXPECT_EQ(b.serveur.nombre_de_requetes(), 2u);
}

TEST(ClientHubFlux, un_hub_injoignable_echoue_apres_cinq_essais) {
  std::string adresse;
  {
    // Lives just long enough to give a well-formed address, which has no server behind it once
    // this block ends.
    ServeurHubFactice ferme;
    adresse = ferme.adresse();
  }
  auto jetons = std::make_shared<JetonsFactices>();
  ClientHub client(jetons, ReglagesHub{.adresse = adresse, .attentes = {1ms, 1ms, 1ms, 1ms}});
  const std::string message =
      message_de([&] { client.completer({.messages = {utilisateur("q")}}, EvenementArret(), nullptr); });
  // The text after the colon is left unchecked, and printed if the start does not match.
  EXPECT_TRUE(message.starts_with("hub injoignable après 5 essais : ")) << message;
}

TEST(ClientHubFlux, un_jeton_introuvable_echoue_avant_toute_requete) {
  Banc b;
  // The failure to get a token is raised to the caller as is, without going through the retries.
  b.jetons->deconnecte = true;
  EXPECT_EQ(message_de([&] { b.appeler(); }), "hub : non connecté");
  EXPECT_EQ(b.serveur.nombre_de_requetes(), 0u);
}

// The stop is seen while the hub sends nothing at all, not only when a piece arrives.
TEST(ClientHubFlux, rend_la_main_peu_apres_l_arret_meme_si_le_hub_se_tait) {
  // The two silences block the client at different points: waiting for the response headers, then
  // waiting for more of a body already begun.
  for (const bool avant_les_entetes : {true, false}) {
    SCOPED_TRACE(avant_les_entetes ? "avant les en-têtes" : "pendant le flux");
    Banc b;
    if (avant_les_entetes)
      b.serveur.ajouter(ReponseFactice{.silence_avant_entetes = true});
    else
      b.serveur.diffuser({lignes::texte("Je réfléchis"), lignes::battement()}, ReponseFactice::Fin::SILENCE);
    // Stopped once the hub has the request, or once the first line is shown.
    const auto [r, delai] = tests::appeler_puis_arreter(b, [&b, avant_les_entetes] {
      return avant_les_entetes ? b.serveur.nombre_de_requetes() > 0 : b.morceaux_affiches.load() > 0;
    });
    // Released after the call has returned, so the end of the server's silence cannot be what
    // ended the wait.
    b.serveur.liberer();
    EXPECT_TRUE(r.interrompue);
    EXPECT_TRUE(r.appels.empty());
    // Sooner than the client's own 10 s read limit: the stop ended the wait.
    EXPECT_LT(delai, 10s);
    // Text shown before the stop is kept in the interrupted answer.
    EXPECT_EQ(r.texte, avant_les_entetes ? "" : "Je réfléchis");
  }
}

TEST(ClientHubFlux, un_arret_pendant_l_attente_d_une_reprise_rend_la_main) {
  Banc b({LONGUE, LONGUE, LONGUE, LONGUE});
  // Two refusals are queued so that a retry made despite the stop would still get a reply; the
  // request count of one then shows that none was sent.
  b.serveur.refuser(503);
  b.serveur.refuser(503);
  // Stopped once the hub has refused the first request: the client is then
  // waiting before its retry (or about to).
  const auto [r, delai] = tests::appeler_puis_arreter(b, [&b] { return b.serveur.nombre_de_requetes() > 0; });
  EXPECT_TRUE(r.interrompue);
  // Returning in less than one full wait shows that the stop woke the client instead of being
  // noticed afterwards.
  EXPECT_LT(delai, LONGUE);
  EXPECT_EQ(b.serveur.nombre_de_requetes(), 1u);
}

}  // namespace
}  // namespace orvalin::llm
