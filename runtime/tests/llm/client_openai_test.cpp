/*
 * Checks the OpenAI-compatible client from both ends: the JSON body built from a request, and the
 * answer put together from a streamed reply. The body tests call corps_de_requete directly and
 * need no network. The streaming tests script a fake server, run one call through the client, then
 * look at the returned answer, the pieces shown on the way and the request the server recorded.
 * BancOpenAI ties server, client, stop event and shown pieces together, and its bell lets another
 * thread wait for progress instead of sleeping. A reply has to be scripted before the call that
 * consumes it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "kernel/kernel.hpp"
#include "llm/llm.hpp"
#include "support/arret_en_cours.hpp"
#include "support/serveur_openai_factice.hpp"

namespace orvalin::llm {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using kernel::AppelOutil;
using kernel::EvenementArret;
using kernel::ImageVue;
using kernel::Message;
using kernel::RequeteLLM;
using kernel::ReponseLLM;
using kernel::Role;
using kernel::SpecOutil;
using soutien::ReponseFactice;
using soutien::ServeurOpenAIFactice;
namespace sse = soutien::sse;
using namespace std::chrono_literals;

// The contexte flag marks a message as context; the merge test below shows that it does not keep
// the message apart from its neighbours.
Message utilisateur_openai(std::string texte, bool contexte = false) {
  return Message{.role = Role::UTILISATEUR, .texte = std::move(texte), .contexte = contexte};
}
Message assistant_openai(std::string texte, std::vector<AppelOutil> appels = {}) {
  return Message{.role = Role::ASSISTANT, .texte = std::move(texte), .appels = std::move(appels)};
}
// The tool name is fixed, even when the answer belongs to a view_image call. That does no harm
// here: the expected tool messages hold only role, tool_call_id and content, and the pairing rests
// on the id.
Message resultat_openai(std::string id, std::string texte, std::vector<ImageVue> images = {}) {
  return Message{.role = Role::OUTIL, .texte = std::move(texte), .id_appel = std::move(id), .nom_outil = "read_file",
                 .images = std::move(images)};
}
// The data is a readable marker and not real base64, so an expected URL can be written by hand:
// plan.png gives DATA-plan.png. A width or height left at 0 means the size is unknown, and the
// caption then omits it.
ImageVue image_openai(std::string source, int largeur = 0, int hauteur = 0) {
  return ImageVue{.mime = "image/png", .donnees = "DATA-" + source, .source = source, .largeur = largeur,
                  .hauteur = hauteur};
}
SpecOutil outil_openai(std::string nom) {
  return SpecOutil{.nom = std::move(nom), .description = "lit",
                   .parametres = Json{{"type", "object"}, {"properties", Json::object()}}};
}

// The client against a fake server, with the local model's settings.
struct BancOpenAI {
  // The hook is set before any call, so the first request already rings the bell.
  BancOpenAI() {
    serveur.sur_requete([this](const soutien::RequeteRecue&) { sonnette.sonner(); });
  }

  // Rung at each request received and each piece shown. Declared first: it
  // outlives the server, whose last request may still ring it.
  tests::Sonnette sonnette;
  // Has to stay above the client, whose initializer asks this server for its address; members are
  // built in declaration order.
  ServeurOpenAIFactice serveur;
  // The slash added to the address is deliberate input: the path check further down expects
  // /v1/chat/completions with no doubled slash.
  ClientOpenAI client{serveur.adresse() + "/",
                      OptionsOpenAI{.cle = "secret", .modele = "qwen-local", .delai_s = 30,
                                    .reglages = REGLAGES_LOCAUX(), .vision = false}};
  EvenementArret arret;
  // A plain vector without a lock, so tests read it once the call has returned; a thread watching
  // the call in progress reads the atomic counter instead.
  std::vector<std::string> affiche;
  std::atomic<int> morceaux_affiches{0};  // read by a thread that stops the call

  // Runs one call with the bench's stop event. For each piece the text is stored, then counted,
  // and the bell rung last, so that a waiter woken by it finds the counter already raised.
  ReponseLLM appeler(const RequeteLLM& requete = {.systeme = "sys", .messages = {utilisateur_openai("Bonjour")}}) {
    return client.completer(requete, arret, [this](const std::string& m) {
      affiche.push_back(m);
      ++morceaux_affiches;
      sonnette.sonner();
    });
  }
};

// ----- Request body -------------------------------------------------------

TEST(ClientOpenAICorps, plafonne_et_echantillonne_selon_la_nature_et_les_outils) {
  struct Cas {
    std::optional<std::string> nature;
    bool outils;
    std::int64_t max_tokens;
    double temperature;
    bool raisonne;
  };
  // Without a nature, tools raise the cap from 2048 to 8192 tokens. "raisonner" stays at 6144 with
  // or without tools and is the one that turns thinking on. An unknown nature gets the same values
  // as none at all, instead of an error.
  const std::vector<Cas> cas{
      {std::nullopt, false, 2048, 0.7, false}, {std::nullopt, true, 8192, 0.7, false},
      {"raisonner", false, 6144, 0.6, true},   {"raisonner", true, 6144, 0.6, true},
      {"extraire", true, 8192, 0.2, false},    {"inconnue", false, 2048, 0.7, false},
  };
  for (const auto& c : cas) {
    RequeteLLM r{.systeme = "s", .messages = {utilisateur_openai("q")}, .nature = c.nature};
    if (c.outils) r.outils = {outil_openai("read_file")};
    const Json corps = Json(corps_de_requete(r, "m", false, REGLAGES_LOCAUX()));
    // Names the failing row, since all the rows share the same assertions.
    SCOPED_TRACE(c.nature.value_or("-") + (c.outils ? " outils" : ""));
    EXPECT_EQ(corps["max_tokens"], c.max_tokens);
    EXPECT_DOUBLE_EQ(corps["temperature"].get<double>(), c.temperature);
    // Checked both ways: the key has to be absent, not merely false, when the nature does not ask
    // for reasoning.
    EXPECT_EQ(corps.contains("chat_template_kwargs"), c.raisonne);
    if (c.raisonne) {
      EXPECT_EQ(corps["chat_template_kwargs"], (Json{{"enable_thinking", true}}));
      EXPECT_EQ(corps["reasoning_budget_tokens"], 2048);
    }
  }
  // "extraire" sets no top_p: the local setting stays.
  const Json extraire = Json(
      corps_de_requete({.messages = {utilisateur_openai("q")}, .nature = "extraire"}, "m", false, REGLAGES_LOCAUX()));
  EXPECT_DOUBLE_EQ(extraire["top_p"].get<double>(), 0.8);
  EXPECT_DOUBLE_EQ(extraire["presence_penalty"].get<double>(), 0.0);
}

TEST(ClientOpenAICorps, ecrit_le_systeme_les_outils_le_flux_et_le_format) {
  const Json schema{{"type", "object"}, {"properties", {{"x", {{"type", "string"}}}}}};
  const RequeteLLM r{
      .systeme = "Tu es Orvalin.",
      .messages = {utilisateur_openai("Lis"),
                   assistant_openai("", {AppelOutil{"c1", "read_file", Json{{"path", "é.txt"}, {"n", 2}}}}),
                   resultat_openai("c1", "contenu")},
      .outils = {outil_openai("read_file")},
      .format_json = schema};
  // No settings are passed here, unlike in the test above, so what is seen comes from the request
  // and the client's own defaults.
  const Json corps = Json(corps_de_requete(r, "qwen", false));
  EXPECT_EQ(corps["model"], "qwen");
  EXPECT_EQ(corps["messages"][0], (Json{{"role", "system"}, {"content", "Tu es Orvalin."}}));
  EXPECT_EQ(corps["messages"][1], (Json{{"role", "user"}, {"content", "Lis"}}));
  const Json& appel = corps["messages"][2];
  EXPECT_EQ(appel["tool_calls"][0]["id"], "c1");
  EXPECT_EQ(appel["tool_calls"][0]["type"], "function");
  EXPECT_EQ(appel["tool_calls"][0]["function"]["name"], "read_file");
  // Arguments travel as a string holding JSON, not as an object. The keys come out sorted (n
  // before path, though given the other way round), with a space after each colon and comma, and é
  // is not escaped. The comparison is on exact text, so a change of serializer settings shows up
  // here.
  EXPECT_EQ(appel["tool_calls"][0]["function"]["arguments"], "{\"n\": 2, \"path\": \"é.txt\"}");
  EXPECT_EQ(corps["messages"][3], (Json{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "contenu"}}));
  EXPECT_EQ(corps["tools"][0]["function"]["name"], "read_file");
  // The helper's schema does not depend on the tool's name, so "x" gives the same parameters as
  // read_file.
  EXPECT_EQ(corps["tools"][0]["function"]["parameters"], Json(outil_openai("x").parametres));
  EXPECT_EQ(corps["stream"], true);
  EXPECT_EQ(corps["stream_options"], (Json{{"include_usage", true}}));
  // The schema is wrapped under the name "reponse", which the client supplies: the request holds
  // only the schema itself.
  EXPECT_EQ(corps["response_format"],
            (Json{{"type", "json_schema"}, {"json_schema", {{"name", "reponse"}, {"schema", schema}}}}));
  // A cap appears even without settings when the request has tools and a schema; the bare request
  // below has none.
  EXPECT_EQ(corps["max_tokens"], 8192);

  const Json sans = Json(corps_de_requete({.messages = {utilisateur_openai("q")}}, "m"));
  // An absent tool list is still sent, as an empty array, whereas an absent format or cap leaves
  // its key out altogether.
  EXPECT_EQ(sans["tools"], Json::array());
  EXPECT_FALSE(sans.contains("response_format"));
  EXPECT_FALSE(sans.contains("max_tokens"));
}

TEST(ClientOpenAICorps, fusionne_les_messages_consecutifs_d_un_meme_role) {
  const RequeteLLM r{.messages = {utilisateur_openai("profil", true), utilisateur_openai("carnet", true),
                                  utilisateur_openai("question"),
                                  assistant_openai("", {AppelOutil{"c1", "t", Json::object()}}),
                                  assistant_openai("suite"), assistant_openai("fin")}};
  const Json messages = Json(corps_de_requete(r, "m"))["messages"];
  // Six messages become three, after entry 0, which is the system message and is present even
  // though this request sets no system text. Every index into the result is therefore one higher
  // than in the merged list.
  ASSERT_EQ(messages.size(), 4u);
  // Texts are joined with a blank line, in order, and context messages merge with the real
  // question.
  EXPECT_EQ(messages[1], (Json{{"role", "user"}, {"content", "profil\n\ncarnet\n\nquestion"}}));
  // An assistant message with calls is never merged into; the two after it are.
  EXPECT_TRUE(messages[2].contains("tool_calls"));
  EXPECT_EQ(messages[3], (Json{{"role", "assistant"}, {"content", "suite\n\nfin"}}));
}

TEST(ClientOpenAICorps, joint_les_images_du_dernier_tour_dans_un_message_utilisateur) {
  const RequeteLLM r{
      .messages = {utilisateur_openai("Regarde"),
                   assistant_openai("", {AppelOutil{"a", "view_image", {}}, AppelOutil{"b", "read_file", {}}}),
                   resultat_openai("a", "vue", {image_openai("plan.png", 800, 600)}), resultat_openai("b", "texte"),
                   utilisateur_openai("[Noyau] continue")}};
  const Json messages = Json(corps_de_requete(r, "m", true))["messages"];
  // System, user, assistant, two tool answers, user. The image adds no seventh message because it
  // joins the user message that follows.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[3], (Json{{"role", "tool"}, {"tool_call_id", "a"}, {"content", "vue"}}));
  // The second tool answer directly follows the first. The picture from call a is held back until
  // both answers are written, so it does not split the answers to one assistant message.
  EXPECT_EQ(messages[4]["role"], "tool");
  // The waiting image parts, then the next user message merged as a part list.
  const Json attendu{{"role", "user"},
                     {"content",
                      {{{"type", "text"}, {"text", "[image jointe 1 : plan.png, 800 × 600 px]"}},
                       {{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,DATA-plan.png"}}}},
                       {{"type", "text"}, {"text", "[Noyau] continue"}}}}};
  EXPECT_EQ(messages[5], attendu);

  // Without vision the images vanish, without notes.
  const Json aveugle = Json(corps_de_requete(r, "m", false))["messages"];
  EXPECT_EQ(aveugle[3], (Json{{"role", "tool"}, {"tool_call_id", "a"}, {"content", "vue"}}));
  // Still six: the last user message was there anyway, now without picture parts.
  EXPECT_EQ(aveugle.size(), 6u);
}

TEST(ClientOpenAICorps, ne_joint_que_les_deux_images_les_plus_recentes) {
  const RequeteLLM r{.messages = {utilisateur_openai("vieux", false), assistant_openai("ok"),
                                  Message{.role = Role::UTILISATEUR,
                                          .texte = "trois",
                                          .images = {image_openai("a.png"), image_openai("b.png", 10, 0),
                                                     image_openai("c.png", 3, 4)}}}};
  // Keys are message index then image index within the message, and the value is the number shown
  // in the caption. With a limit of two, a.png at {2, 0} is dropped, and b.png and c.png become 1
  // and 2, numbered from the oldest kept.
  EXPECT_EQ(images_retenues(r.messages), (adapters::ImagesRetenues{{{2, 1}, 1}, {{2, 2}, 2}}));
  EXPECT_TRUE(images_retenues(r.messages, 0).empty());
  // Message 2 of the request is entry 3 of the body, because the system message comes first.
  const Json m = Json(corps_de_requete(r, "m", true))["messages"][3];
  // One text part, then a caption and a picture for each of the two images kept: 1 + 2 × 2 = 5.
  ASSERT_EQ(m["content"].size(), 5u);
  // The dropped image leaves a note at the end of the message's own text, telling the model how to
  // see it again.
  EXPECT_EQ(m["content"][0]["text"],
            "trois\n[image a.png déjà vue, non jointe à cette requête : rouvre-la avec view_image ou view_page si tu "
            "en as encore besoin]");
  // Width 10 with height 0 counts as an unknown size, so no dimensions are printed.
  EXPECT_EQ(m["content"][1]["text"], "[image jointe 1 : b.png]");
  EXPECT_EQ(m["content"][3]["text"], "[image jointe 2 : c.png, 3 × 4 px]");
  // Called without a number, the caption reads "image" where the attached ones read "image jointe
  // N".
  EXPECT_EQ(legende_d_image(image_openai("d.png", 5, 6)), "[image : d.png, 5 × 6 px]");
}

// ----- Streamed calls -----------------------------------------------------

TEST(ClientOpenAIFlux, diffuse_le_texte_et_rend_les_jetons_du_serveur) {
  BancOpenAI b;
  // The ping is an SSE comment line and must yield no piece. The usage arrives after the finish
  // reason, so a client that stopped reading at "stop" would report no tokens.
  b.serveur.diffuser({sse::texte("Bon"), ": ping\n\n", sse::texte("jour"), sse::fin("stop"),
                      sse::usage(5000, 12, 1200), sse::termine()});
  const RequeteLLM requete{.systeme = "sys", .messages = {utilisateur_openai("Salut é")}};
  const ReponseLLM r = b.appeler(requete);
  EXPECT_EQ(r.texte, "Bonjour");
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"Bon", "jour"}));
  // The 1200 cached tokens are reported separately and not subtracted from the 5000 read.
  EXPECT_EQ(r.jetons_entree, 5000);
  EXPECT_EQ(r.jetons_sortie, 12);
  EXPECT_EQ(r.jetons_du_cache, 1200);
  EXPECT_FALSE(r.coupee);
  EXPECT_FALSE(r.interrompue);

  const auto recues = b.serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].chemin, "/v1/chat/completions");
  EXPECT_EQ(recues[0].autorisation, "Bearer secret");
  EXPECT_EQ(recues[0].type, "application/json");
  EXPECT_EQ(recues[0].accepte, "text/event-stream");
  // Ties the wire to the body tests above: what is sent equals what corps_de_requete builds with
  // the same model, vision flag and settings.
  EXPECT_EQ(recues[0].json(), Json(corps_de_requete(requete, "qwen-local", false, REGLAGES_LOCAUX())));
  EXPECT_NE(recues[0].corps.find("Salut é"), std::string::npos);  // non-ASCII kept as itself
}

TEST(ClientOpenAIFlux, recolle_les_fragments_d_appels_entrelaces_par_index) {
  BancOpenAI b;
  // Index 1 comes first and is finished after index 0, so fragments can be joined only by index,
  // not by arrival. Its two halves give {"pattern": "devis"}, and the second brings neither id nor
  // name, so those of the first must be kept. The result is ordered by index.
  b.serveur.diffuser({sse::fragment_d_appel(1, "c-b", "grep", "{\"pattern\":"),
                      sse::fragment_d_appel(0, "c-a", "read_file", "{\"path\": \"a.txt\"}"),
                      sse::fragment_d_appel(1, "", "", " \"devis\"}"),
                      sse::fragment_d_appel(2, "", "glob", ""),
                      sse::fragment_d_appel(3, "c-d", "edit", "{\"x\": 1"),
                      sse::fin("tool_calls"), sse::termine()});
  const ReponseLLM r = b.appeler();
  ASSERT_EQ(r.appels.size(), 4u);
  EXPECT_EQ(r.appels[0].id, "c-a");
  EXPECT_EQ(r.appels[0].arguments, (Json{{"path", "a.txt"}}));
  EXPECT_EQ(r.appels[1].id, "c-b");
  EXPECT_EQ(r.appels[1].nom, "grep");
  EXPECT_EQ(r.appels[1].arguments, (Json{{"pattern", "devis"}}));
  // No id given: one is made up; no arguments: an empty object.
  EXPECT_TRUE(std::regex_match(r.appels[2].id, std::regex("appel-[0-9a-f]{12}"))) << r.appels[2].id;
  EXPECT_EQ(r.appels[2].arguments, Json::object());
  // Arguments cut before their closing brace do not fail the call: the raw text is kept under a
  // special key, so the call still reaches the caller with its id.
  EXPECT_EQ(r.appels[3].arguments, (Json{{"_arguments_illisibles", "{\"x\": 1"}}));
  EXPECT_EQ(r.jetons_entree, 0);  // no usage reported
  EXPECT_FALSE(r.coupee);
}

TEST(ClientOpenAIFlux, des_arguments_trop_profonds_gardent_leur_appel_coupes_sous_la_borne) {
  BancOpenAI b;
  const std::string listes = std::string(50'000, '[') + std::string(50'000, ']');
  // The cut falls between the opening and closing brackets, so neither fragment is valid JSON
  // alone and the depth is known only after joining.
  b.serveur.diffuser({sse::fragment_d_appel(0, "c-p", "ranger", "{\"a\":" + listes.substr(0, 50'000)),
                      sse::fragment_d_appel(0, "", "", listes.substr(50'000) + "}"), sse::fin("tool_calls"),
                      sse::termine()});
  const ReponseLLM r = b.appeler();
  ASSERT_EQ(r.appels.size(), 1u);
  EXPECT_EQ(commun::imbrication(r.appels[0].arguments), kernel::IMBRICATION_DES_ARGUMENTS + 1);
  // Of 50,000 nested lists 24 remain, with null in place of the next one. The 24 is written out
  // here while the line above uses the constant, so a change to the bound needs both looked at.
  EXPECT_EQ(commun::ecrire_json(r.appels[0].arguments),
            "{\"a\":" + std::string(24, '[') + "null" + std::string(24, ']') + "}");
  EXPECT_FALSE(r.coupee);
}

TEST(ClientOpenAIFlux, une_reponse_sans_raison_de_fin_ou_sur_la_longueur_est_coupee) {
  struct Cas {
    std::vector<std::string> fin;
    bool coupee;
  };
  // No finish reason counts as cut, as does "length". "stop" is enough for a whole answer even
  // though the closing [DONE] is missing. The text received is returned in all three cases.
  const std::vector<Cas> cas{{{}, true}, {{sse::fin("length")}, true}, {{sse::fin("stop")}, false}};
  for (const auto& c : cas) {
    BancOpenAI b;
    std::vector<std::string> evenements{sse::texte("Le devis "), sse::texte("fait")};
    evenements.insert(evenements.end(), c.fin.begin(), c.fin.end());
    b.serveur.diffuser(evenements);  // the body ends without [DONE]
    const ReponseLLM r = b.appeler();
    EXPECT_EQ(r.texte, "Le devis fait");
    EXPECT_EQ(r.coupee, c.coupee);
  }
}

TEST(ClientOpenAIFlux, un_morceau_d_erreur_ou_illisible_fait_echouer_l_appel) {
  struct Cas {
    std::string evenement;
    std::string message;
  };
  // A server error is quoted as its JSON object. An unreadable chunk is quoted without its "data:
  // " prefix and limited to 200 characters, as the 300-character row shows.
  const std::vector<Cas> cas{
      {sse::erreur("plus de mémoire"), "erreur du serveur : {\"message\": \"plus de mémoire\", \"type\": \"server_error\"}"},
      {"data: {pas du json\n\n", "morceau illisible : {pas du json"},
      {"data: " + std::string(300, 'x') + "\n\n", "morceau illisible : " + std::string(200, 'x')},
  };
  for (const auto& c : cas) {
    BancOpenAI b;
    // Valid text comes before the bad event and a normal ending after it: the call has to fail all
    // the same, not skip the event and return "début".
    b.serveur.diffuser({sse::texte("début"), c.evenement, sse::fin(), sse::termine()});
    try {
      b.appeler();
      // ADD_FAILURE records the miss and lets the loop go on; FAIL would leave the test at the
      // first bad row.
      ADD_FAILURE() << "aucune erreur pour " << c.evenement;
    } catch (const ErreurLLM& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ClientOpenAIFlux, les_refus_du_serveur_donnent_un_diagnostic) {
  {
    BancOpenAI b;
    // The 600-character body must come back cut to 500 in the message.
    b.serveur.refuser(500, std::string(600, 'e'), "text/plain");
    // The inner handler checks the message and rethrows, so that EXPECT_THROW can check the type
    // as well. An exception of another type passes the inner handler by and fails the outer check.
    EXPECT_THROW(
        {
          try {
            b.appeler();
          } catch (const ErreurLLM& e) {
            EXPECT_EQ(std::string(e.what()), "HTTP 500 : " + std::string(500, 'e'));
            throw;
          }
        },
        ErreurLLM);
  }
  {
    BancOpenAI b;
    b.serveur.refuser(400, R"({"error": {"code": 400, "type": "exceed_context_size_error", "n_prompt_tokens": 40000, "n_ctx": 32768}})");
    try {
      b.appeler();
      ADD_FAILURE() << "aucune erreur";
    } catch (const kernel::ContexteDepasse& e) {
      // Caught through the kernel's type, yet the object is also this module's own: code that
      // knows only the kernel can handle it.
      EXPECT_NE(dynamic_cast<const ErreurContexteDepasse*>(&e), nullptr);
      EXPECT_EQ(e.jetons_demandes, 40000);
      EXPECT_EQ(e.contexte, 32768);
      EXPECT_EQ(std::string(e.what()), "requête de 40000 jetons pour un contexte de 32768");
    }
  }
  {
    // Caught by a handler of any exception: the engine's last resort.
    BancOpenAI b;
    // The error type alone selects the exception; missing counts read as 0 instead of hiding the
    // diagnosis.
    b.serveur.refuser(400, R"({"error": {"type": "exceed_context_size_error"}})");
    try {
      b.appeler();
      ADD_FAILURE() << "aucune erreur";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "requête de 0 jetons pour un contexte de 0");
    }
  }
}

TEST(ClientOpenAIFlux, un_serveur_absent_ou_un_flux_rompu_font_echouer_l_appel) {
  std::string adresse;
  {
    ServeurOpenAIFactice ferme;
    // The address outlives its server, destroyed at the end of this block, so the client is sent
    // to a port nobody listens on any more.
    adresse = ferme.adresse();
  }
  ClientOpenAI absent(adresse, OptionsOpenAI{.modele = "m", .delai_s = 5});
  try {
    absent.completer({.messages = {utilisateur_openai("q")}}, EvenementArret(), nullptr);
    ADD_FAILURE() << "aucune erreur";
  } catch (const ErreurLLM& e) {
    // Only the prefix is compared, as the rest is the detail of the connection failure.
    EXPECT_TRUE(std::string(e.what()).starts_with("serveur injoignable : ")) << e.what();
  }

  BancOpenAI b;
  // A broken connection is an error, unlike a body that merely ends without a finish reason, which
  // returns an answer marked as cut.
  b.serveur.diffuser({sse::texte("Voici ")}, ReponseFactice::Fin::COUPEE);
  try {
    b.appeler();
    ADD_FAILURE() << "aucune erreur";
  } catch (const ErreurLLM& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("flux interrompu : ")) << e.what();
  }
  // Pieces already shown are not taken back when the call fails later.
  EXPECT_EQ(b.affiche, (std::vector<std::string>{"Voici "}));
}

TEST(ClientOpenAIFlux, un_serveur_muet_au_dela_du_delai_fait_echouer_l_appel) {
  ServeurOpenAIFactice serveur;
  serveur.diffuser({sse::texte("a")}, ReponseFactice::Fin::SILENCE);
  ClientOpenAI client(serveur.adresse(), OptionsOpenAI{.modele = "m", .delai_s = 0.3});
  const auto debut = std::chrono::steady_clock::now();
  // One piece arrives, then silence: the 0.3 s limit has to apply in mid-stream too, not just to
  // the wait for a first byte.
  EXPECT_THROW(client.completer({.messages = {utilisateur_openai("q")}}, EvenementArret(), nullptr), ErreurLLM);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
  // Comes after the timing check, since releasing the server sooner would end the silence under
  // test.
  serveur.liberer();
}

// A stop set while the server sends nothing: before its headers (a long prompt
// being read) and in the middle of the stream.
TEST(ClientOpenAIFlux, rend_la_main_peu_apres_l_arret_meme_si_le_serveur_se_tait) {
  for (const bool avant_les_entetes : {true, false}) {
    SCOPED_TRACE(avant_les_entetes ? "avant les en-têtes" : "pendant le flux");
    BancOpenAI b;
    if (avant_les_entetes)
      b.serveur.se_taire_avant_les_entetes();
    else
      // The usage first: once the text is shown, both have been read.
      b.serveur.diffuser({sse::usage(7, 1), sse::texte("Je ")}, ReponseFactice::Fin::SILENCE);
    // The stop is held back until the condition is true. Before the headers there is no piece to
    // watch for, so the request's arrival is the signal; in mid-stream it is the first piece
    // shown.
    const auto [r, delai] = tests::appeler_puis_arreter(b, [&b, avant_les_entetes] {
      return avant_les_entetes ? b.serveur.nombre_de_requetes() > 0 : b.morceaux_affiches.load() > 0;
    });
    b.serveur.liberer();
    // A stop is a normal return with a flag, not an exception, and what was read before it (text
    // and token counts) is kept.
    EXPECT_TRUE(r.interrompue);
    EXPECT_TRUE(r.appels.empty());
    // Sooner than the client's own 30 s read limit: the stop ended the wait.
    EXPECT_LT(delai, 30s);
    if (!avant_les_entetes) {
      EXPECT_EQ(r.texte, "Je ");
      EXPECT_EQ(r.jetons_entree, 7);
    }
  }
}

TEST(ClientOpenAIFlux, sert_le_moteur_a_travers_le_journal_des_appels) {
  ServeurOpenAIFactice serveur;
  serveur.repondre_texte({"Réponse ", "finale"}, 40, 3);
  auto client = std::make_shared<ClientOpenAI>(serveur.adresse(), OptionsOpenAI{.modele = "m"});
  // The wrapper stands in for the client with the same call, so pieces, text and counts must come
  // through it unchanged, with a single request sent.
  kernel::TraceDesAppels trace(client);
  std::string affiche;
  const ReponseLLM r = trace.completer({.systeme = "s", .messages = {utilisateur_openai("q")}}, EvenementArret(),
                                       [&](const std::string& m) { affiche += m; });
  EXPECT_EQ(r.texte, "Réponse finale");
  EXPECT_EQ(affiche, "Réponse finale");
  EXPECT_EQ(r.jetons_entree, 40);
  EXPECT_EQ(r.jetons_sortie, 3);
  EXPECT_EQ(serveur.nombre_de_requetes(), 1u);
}

}  // namespace
}  // namespace orvalin::llm
