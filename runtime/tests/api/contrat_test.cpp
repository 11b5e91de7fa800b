/*
 * Checks the message contract at three places: its JSON description, the reading of command lines,
 * and the writing of event lines. Commands are built as raw text so that malformed lines can be
 * tried, then go through valider_commande, which yields either typed fields or a list of broken
 * rules with their paths. Events are built as JSON values and go through ecrire_evenement, whose
 * output is mostly compared byte for byte. The description is parsed once and shared by the tests
 * that look up tables in it. Limits are tried from both sides, often with the accepted value in
 * one test and the refused one in another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "api/api.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using commun::JsonOrdonne;

// {"type":<type>,"command_id":"c-1"<suite>}
std::string commande(const std::string& type, const std::string& suite = "") {
  // The suffix is pasted in without escaping or checking, which is what lets a test insert broken
  // JSON. For example "ping" with "text":"a" gives {"type":"ping","command_id":"c-1","text":"a"};
  // an empty suffix also drops the comma, which would otherwise make the line invalid.
  return R"({"type":")" + type + R"(","command_id":"c-1")" + (suite.empty() ? "" : "," + suite) + "}";
}

// Repeats a whole string, where the std::string constructor repeats a single byte. That matters
// for characters of several bytes: 100001 emojis of 4 bytes each make 400004 bytes.
std::string repeter(const std::string& motif, std::size_t n) {
  std::string s;
  s.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += motif;
  return s;
}

// Parsed at the first call and kept until the program ends, so the references that message()
// returns into it stay valid.
const Json& description() {
  static const Json d = Json::parse(description_du_contrat());
  return d;
}

// Throws instead of returning an empty value, so a mistyped message name in a test table stops
// that test with the name in the error.
const Json& message(const char* section, const std::string& type) {
  for (const auto& m : description().at(section))
    if (m.at("type") == type) return m;
  throw std::runtime_error("absent de la description : " + type);
}

// Keeps the order of the JSON array. Callers compare the result with a vector, so a field that
// moves fails just as a missing one does.
std::vector<std::string> noms_des_champs(const Json& champs) {
  std::vector<std::string> noms;
  for (const auto& c : champs) noms.push_back(c.at("nom").get<std::string>());
  return noms;
}

// ---------------------------------------------------------------- description

TEST(ContratDescription, decrit_63_commandes_et_43_evenements_dont_61_servies_et_41_emis) {
  const Json& d = description();
  EXPECT_EQ(d.at("version_du_contrat"), VERSION_DU_CONTRAT);
  EXPECT_EQ(d.at("commandes").size(), 63u);
  EXPECT_EQ(d.at("evenements").size(), 43u);

  std::set<std::string> types;
  for (const auto& m : d.at("commandes")) types.insert(m.at("type").get<std::string>());
  for (const auto& m : d.at("evenements")) types.insert(m.at("type").get<std::string>());
  // 63 commands plus 43 events make 106. The set reaches that size only if no name is repeated,
  // within a list or between the two.
  EXPECT_EQ(types.size(), 106u) << "chaque type de message est unique";

  const auto& servies = types_de_commandes_servies();
  const auto& emis = types_d_evenements_emis();
  // Two described commands and two described events are reserved: 63 - 2 = 61 and 43 - 2 = 41. The
  // loops below check that the reserved names are the ones left out, since the counts alone would
  // not show it.
  EXPECT_EQ(servies.size(), 61u);
  EXPECT_EQ(emis.size(), 41u);
  for (const char* reserve : {"get_onboarding", "onboarding_step"})
    EXPECT_EQ(std::count(servies.begin(), servies.end(), reserve), 0) << reserve;
  for (const char* reserve : {"onboarding", "suggestion"})
    EXPECT_EQ(std::count(emis.begin(), emis.end(), reserve), 0) << reserve;
  EXPECT_FALSE(message("commandes", "get_onboarding").at("servie").get<bool>());
  EXPECT_FALSE(message("evenements", "suggestion").at("emis").get<bool>());
  // The description gives this limit as text. It is 2^63 - 1, which a reader that turns JSON
  // numbers into doubles could not hold exactly.
  EXPECT_EQ(d.at("limites").at("entier_max"), "9223372036854775807");
  EXPECT_EQ(d.at("limites").at("octets_par_ligne_max"), LONGUEUR_MAX_DE_LIGNE);
}

TEST(ContratDescription, garde_l_ordre_des_champs_de_chaque_table) {
  struct Cas {
    const char* section;
    const char* type;
    std::vector<std::string> champs;
  };
  // Commands start with type and command_id, events with type and seq. The order is part of the
  // contract because the writer emits the fields of an event in table order, whatever order the
  // caller used. Adding a field to one of these messages means adding it here at the same
  // position.
  const std::vector<Cas> cas = {
      {"commandes", "send_message",
       {"type", "command_id", "conversation_id", "text", "folders", "agent_id", "model", "effort", "answers"}},
      {"commandes", "stop", {"type", "command_id", "run_id", "scope", "reason"}},
      {"commandes", "set_agent",
       {"type", "command_id", "agent_id", "name", "instructions", "model", "effort", "trade", "color", "shape",
        "default"}},
      {"commandes", "onboarding_step", {"type", "command_id", "step", "outcome"}},
      {"evenements", "handshake", {"type", "seq", "contract_version", "runtime_version"}},
      {"evenements", "error", {"type", "seq", "code", "message", "command_id"}},
      {"evenements", "text_delta", {"type", "seq", "run_id", "text"}},
      {"evenements", "tool_result",
       {"type", "seq", "run_id", "run_seq", "at", "call_id", "tool", "ok", "summary", "effect", "mutation",
        "approval", "produced_files", "subagent", "subagent_call", "outcome"}},
      {"evenements", "confirmation_request",
       {"type", "seq", "run_id", "run_seq", "at", "request_id", "call_id", "tool", "arguments", "effect_class",
        "reason", "folder", "level", "subagent", "subagent_call", "motives"}},
      {"evenements", "run_finished",
       {"type", "seq", "run_id", "run_seq", "at", "reason", "turns", "tokens_in", "tokens_out", "tokens_cached",
        "text", "error", "stop_reason", "questions"}},
      {"evenements", "account",
       {"type", "seq", "command_id", "connected", "email", "code_required", "login_pending", "conditions_required",
        "conditions_url", "model", "effort", "mode", "efforts", "models"}},
      {"evenements", "local_ai",
       {"type", "seq", "command_id", "model", "installed", "verdict", "now", "download", "hardware",
        "other_engines", "test"}},
      {"evenements", "tenders",
       {"type", "seq", "command_id", "view", "items", "counts", "hidden_reasons", "watch", "criteria",
        "trade_options", "prepared"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(noms_des_champs(message(c.section, c.type).at("champs")), c.champs) << c.type;

  // Records are the nested objects that messages share. They have their own tables, looked up by
  // name and not by section and type.
  const Json& enregistrements = description().at("enregistrements");
  EXPECT_EQ(noms_des_champs(enregistrements.at("FichierDepose").at("champs")),
            (std::vector<std::string>{"path", "name", "kind", "size", "source", "added_at"}));
  EXPECT_EQ(noms_des_champs(enregistrements.at("DroitsDeLEspace").at("champs")),
            (std::vector<std::string>{"manage_members", "manage_roles", "manage_billing", "manage_agents",
                                      "manage_library", "publish", "use_agents", "library", "library_folders",
                                      "billing", "credit_cap_cents"}));
  const auto style = noms_des_champs(enregistrements.at("StyleDocument").at("champs"));
  // For this long table only the count, the first two names and the last are pinned. The size is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(style.size(), 42u);
  EXPECT_EQ(style.front(), "modele");
  EXPECT_EQ(style[1], "police");
  EXPECT_EQ(style.back(), "styles_d_encadre");
  const auto avis = noms_des_champs(enregistrements.at("AvisDeVeille").at("champs"));
  EXPECT_EQ(avis.size(), 23u);
  EXPECT_EQ(avis.back(), "hidden_reason");
}

TEST(ContratDescription, note_ou_absent_et_null_different) {
  // A field whose description has no such key counts as "equivalents", so that answer covers both
  // a silent and an explicit description. An unknown field gives "?", which matches none of the
  // expected values and fails the comparison.
  auto propriete = [](const char* type, const char* champ) -> std::string {
    for (const auto& c : message("commandes", type).at("champs"))
      if (c.at("nom") == champ) return c.value("absent_et_null", "equivalents");
    return "?";
  };
  // Three behaviours appear here. With "distincts", null and absence are two different requests;
  // with "equivalents", they mean the same; with "cles_presentes", the handler must be able to
  // tell which keys of the nested object were sent.
  EXPECT_EQ(propriete("set_language", "interface"), "distincts");
  EXPECT_EQ(propriete("set_language", "output"), "distincts");
  for (const char* champ : {"model", "effort", "trade", "color", "shape"})
    EXPECT_EQ(propriete("set_agent", champ), "distincts") << champ;
  EXPECT_EQ(propriete("set_agent", "name"), "equivalents");
  EXPECT_EQ(propriete("set_style", "style"), "cles_presentes");
  EXPECT_EQ(propriete("preview_style", "style"), "cles_presentes");
  EXPECT_EQ(propriete("manage_layouts", "style"), "cles_presentes");
  EXPECT_EQ(propriete("set_profile", "profile"), "cles_presentes");
  EXPECT_EQ(propriete("set_document_layout", "layout"), "equivalents");
}

// ---------------------------------------------------------------- commands

TEST(ContratCommandes, refuse_chaque_ligne_hors_contrat) {
  // Stays open: each row that uses it adds the keys and the closing brace.
  const std::string style = R"("style":{)";
  const std::string habilitation = R"({"intitule":"CACES"})";
  // Every copy brings its own comma, so the last one has to go or the line would be refused as bad
  // JSON and not for its 201 entries.
  std::string habilitations_201 = repeter(habilitation + ",", 201);
  habilitations_201.pop_back();
  // Balanced brackets, so that depth is the only fault of the JSON itself. The row that uses it
  // expects an empty path: reading stops before the undeclared key "z" can be reported.
  std::string trop_profond = repeter("[", 200) + repeter("]", 200);

  // Each line, why it is wrong, and where the refusal must point ("" for the
  // line as a whole): a line refused for another reason would hide a gap.
  struct Cas {
    std::string ligne, pourquoi, chemin;
  };
  const std::vector<Cas> lignes = {
      {"pas du json", "pas du JSON", ""},
      {"[1,2]", "une liste", ""},
      {R"("ping")", "une chaîne", ""},
      {commande("ping", R"("text":"a")") + " x", "un reste après l'objet", ""},
      {commande("ping", R"("text":"a")") + "{}", "deux objets", ""},
      {commande("ping", R"("text":"a" /* note */)"), "un commentaire", ""},
      {commande("ping", R"("text":"a","text":"b")"), "une clé en double", ""},
      {commande("send_message", R"("conversation_id":"c","text":"t","folders":[{"path":"C:/x","level":"lecture","path":"C:/y"}])"),
       "une clé en double en profondeur", ""},
      {commande("ping", R"("text":"a","extra":1)"), "une clé non déclarée", "/extra"},
      {commande("send_message", R"("conversation_id":"c","text":"t","folders":[{"path":"C:/x","level":"lecture","x":1}])"),
       "une troisième clé dans un Folder", "/folders/0/x"},
      {commande("send_message", R"("conversation_id":"c","text":"t","answers":[{"question":"q","choices":[],"bonus":1}])"),
       "une clé non déclarée dans une réponse", "/answers/0/bonus"},
      {commande("ping", R"("text":"a","z":)" + trop_profond), "une imbrication de 200 niveaux", ""},
      {R"({"type":"ping","command_id":"","text":"a"})", "un command_id vide", "/command_id"},
      {R"({"type":"ping","command_id":")" + std::string(65, 'x') + R"(","text":"a"})", "un command_id de 65 caractères", "/command_id"},
      {R"({"type":"ping","text":"a"})", "sans command_id", "/command_id"},
      {R"({"command_id":"c","text":"a"})", "sans type", ""},
      {R"({"type":7,"command_id":"c"})", "un type qui n'est pas une chaîne", ""},
      {commande("voler"), "un type inconnu", ""},
      {commande("get_onboarding"), "get_onboarding", ""},
      {commande("onboarding_step", R"("step":"s","outcome":"done")"), "onboarding_step", ""},
      {commande("ping", R"("text":null)"), "null pour un champ requis", "/text"},
      {commande("ping", R"("text":")" + std::string(10001, 'a') + "\""), "un ping de 10 001 caractères", "/text"},
      {commande("send_message", R"("conversation_id":"c","text":"")"), "un texte vide", "/text"},
      {commande("send_message", R"("conversation_id":"c","text":")" + std::string(100001, 'a') + "\""),
       "un texte de 100 001 caractères", "/text"},
      {commande("send_message", R"("conversation_id":"c","text":")" + repeter("😀", 100001) + "\""),
       "100 001 émojis", "/text"},
      {commande("send_message", R"("conversation_id":"a.b","text":"t")"), "un point dans l'id de conversation", "/conversation_id"},
      {commande("send_message", R"("conversation_id":"a b","text":"t")"), "une espace dans l'id de conversation", "/conversation_id"},
      {commande("send_message", R"("conversation_id":")" + std::string(65, 'a') + R"(","text":"t")"),
       "un id de conversation de 65 caractères", "/conversation_id"},
      {commande("send_message", R"("conversation_id":"c","text":"t","answers":[])"), "une liste de réponses vide", "/answers"},
      {commande("send_message", R"("conversation_id":"c","text":"t","answers":[)" +
                                    repeter(R"({"question":"q","choices":[]},)", 4) + R"({"question":"q","choices":[]}])"),
       "cinq réponses", "/answers"},
      {commande("send_message", R"("conversation_id":"c","text":"t","folders":[{"path":"C:","level":"lecture"}])"),
       "un dossier de 2 caractères", "/folders/0/path"},
      {commande("send_message", R"("conversation_id":"c","text":"t","folders":[null])"), "null dans une liste", "/folders/0"},
      {commande("send_message", R"("conversation_id":"c","text":"t","effort":"High")"), "un code à la mauvaise casse", "/effort"},
      {commande("resume", R"("run_id":"r","after_run_seq":-2)"), "after_run_seq -2", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":1.0)"), "un entier écrit avec une fraction", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":1e2)"), "un entier écrit avec un exposant", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":9223372036854775808)"), "2 puissance 63", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":123456789012345678901234567890)"), "un entier de 30 chiffres", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":true)"), "un booléen pour un entier", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":"3")"), "un entier écrit en texte", "/after_run_seq"},
      {commande("resume", R"("run_id":"r","after_run_seq":NaN)"), "NaN", ""},
      {commande("resume", R"("run_id":"r","after_run_seq":Infinity)"), "Infinity", ""},
      {commande("set_style", style + R"("taille_corps":1e400})"), "un nombre hors des doubles", ""},
      {commande("ping", R"("text":"\ud800")"), "une demi-paire de substitution haute", ""},
      {commande("ping", R"("text":"\udc00x")"), "une demi-paire de substitution basse", ""},
      {commande("ping", "\"text\":\"a\xff\""), "un octet qui n'est pas UTF-8", ""},
      {commande("ping", "\"text\":\"\xc0\xaf\""), "un UTF-8 trop long", ""},
      {commande("ping", "\"text\":\"\xed\xa0\x80\""), "une substitution codée en UTF-8", ""},
      {"\xEF\xBB\xBF" + commande("ping", R"("text":"a")"), "une marque d'ordre des octets", ""},
      {commande("ping", R"("text":"a")") + "\r", "une fin de ligne CRLF", ""},
      {commande("ping", R"("text":"a")") + "\r\n", "une fin de ligne CRLF complète", ""},
      {commande("stop", R"("scope":"some")"), "une portée autre que all", "/scope"},
      {commande("set_agent", R"("agent_id":"a","default":false)"), "default false", "/default"},
      {commande("set_agent", R"("agent_id":"a","color":"#ABCDEF")"), "une couleur d'agent en majuscules", "/color"},
      {commande("set_language", R"("interface":"de")"), "une langue hors liste", "/interface"},
      {commande("set_style", style + R"("police":"arial"})"), "une famille hors liste", "/style/police"},
      {commande("set_style", style + R"("police":"C:/polices/x.Ttf"})"), "une extension de police à casse mêlée", "/style/police"},
      {commande("set_style", style + R"("police":"C:/polices/x.woff"})"), "une police d'un autre format", "/style/police"},
      {commande("set_style", style + R"("police":"C:/polices/x.ttf\n"})"), "une police suivie d'un saut de ligne", "/style/police"},
      {commande("set_style", style + R"("fond_de_page":"lisere"})"), "liseré sans accent", "/style/fond_de_page"},
      {commande("set_style", style + R"("taille_corps":7.5})"), "taille_corps 7,5", "/style/taille_corps"},
      {commande("set_style", style + R"("marge_gauche":5.5})"), "marge_gauche 5,5", "/style/marge_gauche"},
      {commande("set_style", style + R"("couleur":"#12345g"})"), "une couleur mal formée", "/style/couleur"},
      {commande("set_style", style + R"("styles_d_encadre":[)" +
                                 repeter(R"({"nom":"n","forme":"barre","fond":"#ffffff","trait":"#000000"},)", 3) +
                                 R"({"nom":"n","forme":"barre","fond":"#ffffff","trait":"#000000"}]})"),
       "quatre styles d'encadré", "/style/styles_d_encadre"},
      {commande("set_style", style + R"("styles_d_encadre":[{"nom":"","forme":"barre","fond":"#ffffff","trait":"#000000"}]})"),
       "un nom d'encadré vide", "/style/styles_d_encadre/0/nom"},
      {commande("set_style", style + R"("styles_d_encadre":[{"nom":")" + std::string(41, 'n') +
                                 R"(","forme":"barre","fond":"#ffffff","trait":"#000000"}]})"),
       "un nom d'encadré de 41 caractères", "/style/styles_d_encadre/0/nom"},
      {commande("set_profile", R"("profile":{"habilitations":[{"personne":"Luc"}]})"), "une habilitation sans intitulé", "/profile/habilitations/0/intitule"},
      {commande("set_profile", R"("profile":{"habilitations":[)" + habilitations_201 + "]}"), "201 habilitations", "/profile/habilitations"},
      {commande("set_profile", R"("profile":{"identite":{"siret":")" + std::string(2001, '1') + R"("}})"),
       "un texte de profil de 2 001 caractères", "/profile/identite/siret"},
      {commande("rename_conversation", R"("conversation_id":"c","title":")" + repeter("e\u0301", 60) + "x\""),
       "un titre de 121 points de code avec des diacritiques", "/title"},
      {commande("manage_space", R"("action":"create_role","permissions":{"x":"maybe"})"), "une permission hors liste", "/permissions/x"},
      {commande("run_tender_watch", R"("criteria":{"departments":["977"],"trades":[]})"), "un département hors liste", "/criteria/departments/0"},
      {commande("open_file", R"("path":"C:/a.pdf","page":0)"), "une page 0", "/page"},
  };
  for (const auto& [ligne, pourquoi, chemin] : lignes) {
    auto r = valider_commande(ligne);
    // Fatal, because the lines below read the error, which exists only when the command was
    // refused.
    ASSERT_FALSE(r.ok()) << "acceptée : " << pourquoi;
    const auto& erreurs = r.erreur().erreurs;
    // Other errors may come with the expected one; it is enough that one of them points at the
    // right place.
    EXPECT_TRUE(std::any_of(erreurs.begin(), erreurs.end(), [&](const auto& e) { return e.chemin == chemin; }))
        << pourquoi << " : " << r.erreur().texte();
  }
}

TEST(ContratCommandes, accepte_les_commandes_conformes_avec_leurs_champs) {
  const std::string style = R"("style":{)";
  // The largest accepted list, one entry below the 201 that the refusal test sends.
  std::string habilitations_200 = repeter(R"({"intitule":"CACES"},)", 200);
  habilitations_200.pop_back();
  // Many rows are the accepted side of a refused one: 100000 emojis pass where 100001 fail, which
  // shows that length is counted in code points and not in bytes. Likewise -1 passes and -2 fails,
  // 2^63 - 1 passes and 2^63 fails, and a single trailing newline passes where a carriage return
  // fails. Upper-case hex is accepted for the colour of a space, though not for that of an agent.
  // The third row is read again by index below, so keep its position.
  const std::vector<std::string> lignes = {
      commande("ping", R"("text":"")"),
      commande("ping", R"("text":"a")") + "\n",
      commande("send_message",
               R"("conversation_id":"conv_1-A","text":"Bonjour 😀","folders":[{"path":"C:/chantier","level":"ecriture"}],)"
               R"("agent_id":"a1","model":"gpt-5.6-luna","effort":"high","answers":[{"question":"Quand ?","choices":[],"other":"demain"}])"),
      commande("send_message", R"("conversation_id":"c","text":")" + std::string(100000, 'a') + "\""),
      commande("send_message", R"("conversation_id":"c","text":")" + repeter("😀", 100000) + "\""),
      commande("send_message", R"("conversation_id":"c","text":"t","folders":null,"agent_id":null)"),
      commande("stop", R"("run_id":"run-1")"),
      commande("stop", R"("scope":"all","reason":"app_close")"),
      commande("resume", R"("run_id":"r","after_run_seq":-1)"),
      commande("resume", R"("run_id":"r","after_run_seq":9223372036854775807)"),
      commande("rename_conversation", R"("conversation_id":"c","title":")" + repeter("e\u0301", 60) + "\""),
      commande("set_style", style +
                                R"("police":"Arial","police_titres":"C:/polices/titres.otf","fond_de_page":"liseré","genre":"",)"
                                R"("taille_corps":8,"marge_gauche":5,"interligne":1.5,"couleur":"#AbCdEf","logo":null,)"
                                R"("styles_d_encadre":[{"nom":"Note","forme":"doux","fond":"#ffffff","trait":"#000000","rayon":24}]})"),
      commande("set_profile", R"("profile":{"habilitations":[)" + habilitations_200 +
                                  R"(],"identite":{"raison_sociale":"Maçonnerie Durand"},"descriptions":{"logo.png":"le logo"}})"),
      commande("create_space", R"("name":"Équipe","color":"#ABCDEF")"),
      commande("set_agent", R"("agent_id":"a","color":"#abcdef","default":true,"model":null)"),
      commande("manage_space", R"("action":"create_role","permissions":{"voir":"allow","payer":"deny"},"agents":["a"])"),
      commande("set_language"),
      commande("set_document_layout", R"("path":"C:/doc.pdf","layout":{"taille_corps":30,"densite":null})"),
      commande("run_tender_watch", R"("criteria":{"departments":["2A","971","75"],"trades":["gros_oeuvre"],"amount_min":0})"),
      commande("get_account"),
  };
  for (const auto& ligne : lignes) {
    auto r = valider_commande(ligne);
    // The line is cut to 200 bytes because some rows run to hundreds of thousands. The error text
    // is fetched only on failure, as an accepted command has none.
    EXPECT_TRUE(r.ok()) << ligne.substr(0, 200) << " : " << (r.ok() ? "" : r.erreur().texte());
  }

  // Index 2 is the fullest send_message of the table. Besides being accepted, its values must come
  // out unchanged, nested lists included.
  auto r = valider_commande(lignes[2]);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->type, "send_message");
  EXPECT_EQ(r->command_id, "c-1");
  EXPECT_EQ(r->champs.at("text"), "Bonjour 😀");
  EXPECT_EQ(r->champs.at("folders").at(0).at("level"), "ecriture");
  EXPECT_EQ(r->champs.at("answers").at(0).at("other"), "demain");
}

TEST(ContratCommandes, garde_la_difference_entre_absent_et_null) {
  auto r = valider_commande(commande("set_language", R"("output":null)"));
  ASSERT_TRUE(r.ok()) << r.erreur().texte();
  // present() tells whether the key was in the line, donne() whether it also had a value. An
  // explicit null is therefore present but not given, and a handler can take it as a request
  // distinct from silence.
  EXPECT_TRUE(r->present("output"));
  EXPECT_FALSE(r->donne("output"));
  EXPECT_FALSE(r->present("interface"));

  // All three states in one command: trade is null, shape has a value, model is not mentioned.
  auto agent = valider_commande(commande("set_agent", R"("agent_id":"a","trade":null,"shape":"cube")"));
  ASSERT_TRUE(agent.ok()) << agent.erreur().texte();
  EXPECT_TRUE(agent->present("trade"));
  EXPECT_FALSE(agent->donne("trade"));
  EXPECT_TRUE(agent->donne("shape"));
  EXPECT_FALSE(agent->present("model"));

  auto style = valider_commande(commande("set_style", R"("style":{"logo":null})"));
  ASSERT_TRUE(style.ok()) << style.erreur().texte();
  // Missing keys are not filled in with null. If they were, a handler could no longer tell a logo
  // that was explicitly set to null from fields the sender never touched.
  EXPECT_EQ(style->champs.at("style").size(), 1u) << "seules les clés données restent";
  EXPECT_TRUE(style->champs.at("style").at("logo").is_null());
}

TEST(ContratCommandes, compte_chaque_regle_enfreinte_avec_son_chemin) {
  // Four separate faults: a dot in the conversation id, an empty text, an unknown level, and the
  // undeclared key x. Checking goes on after the first, so the sender learns of all of them at
  // once.
  auto r = valider_commande(commande(
      "send_message", R"("conversation_id":"a.b","text":"","folders":[{"path":"C:/x","level":"lire","x":1}])"));
  ASSERT_FALSE(r.ok());
  std::set<std::string> chemins;
  for (const auto& e : r.erreur().erreurs) chemins.insert(e.chemin);
  // The count is checked as well as the set, since the set would hide a fault reported twice at
  // the same path.
  EXPECT_EQ(r.erreur().nombre(), 4u) << r.erreur().texte();
  EXPECT_EQ(chemins, (std::set<std::string>{"/conversation_id", "/text", "/folders/0/level", "/folders/0/x"}));
  // The refusal names the path and the rule but must not repeat the received value, here the id
  // "a.b".
  EXPECT_EQ(r.erreur().texte().find("a.b"), std::string::npos) << "le refus ne cite pas la ligne";
}

// The command object is the first level: 32 levels are read (and this one is
// refused for its undeclared key), 33 are refused while the line is read.
TEST(ContratCommandes, lit_32_niveaux_et_refuse_le_33e) {
  // Both tuples deduce to the same type, an int and two C strings, which the braced list needs in
  // order to be iterated.
  for (const auto& [niveaux, chemin, raison] :
       {std::tuple{32, "/z", "clé non déclarée"}, std::tuple{33, "", "imbrication trop profonde"}}) {
    SCOPED_TRACE(niveaux);
    // The command object itself uses one level, so 32 levels take 31 brackets and 33 levels take
    // 32.
    const auto dessous = static_cast<std::size_t>(niveaux - 1);
    auto r = valider_commande(commande("ping", R"("text":"a","z":)" + repeter("[", dessous) + repeter("]", dessous)));
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(r.erreur().nombre(), 1u) << r.erreur().texte();
    EXPECT_EQ(r.erreur().erreurs[0].chemin, chemin);
    // Only the start of the reason is compared, which leaves room for detail after it.
    EXPECT_TRUE(r.erreur().erreurs[0].raison.starts_with(raison)) << r.erreur().texte();
  }
}

TEST(ContratCommandes, refuse_une_ligne_trop_longue_sans_la_lire) {
  // The text alone already fills the allowed length, so the JSON around it takes the line over the
  // limit.
  std::string ligne = commande("ping", R"("text":")" + std::string(LONGUEUR_MAX_DE_LIGNE, 'a') + "\"");
  auto r = valider_commande(ligne);
  ASSERT_FALSE(r.ok());
  // This text is also far too long for a ping and would earn an error at /text if it were
  // examined. A single error about the line shows that the length check comes first and ends the
  // work.
  ASSERT_EQ(r.erreur().nombre(), 1u);
  EXPECT_EQ(r.erreur().erreurs[0].raison, "ligne trop longue");
}

// ---------------------------------------------------------------- events

std::string ecrit(const JsonOrdonne& evenement, std::int64_t seq) {
  // On refusal this records a failure with the reason and returns an empty string, so the caller's
  // comparison fails too and no missing value is read.
  auto r = ecrire_evenement(evenement, seq);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur().texte());
  return r.ok() ? *r : "";
}

TEST(ContratEvenements, ecrit_la_poignee_de_main_a_l_octet_pres) {
  // The two versions are given in the opposite order to the table; the written line must restore
  // it.
  JsonOrdonne h = {{"type", "handshake"}, {"runtime_version", "0.1.0"}, {"contract_version", VERSION_DU_CONTRAT}};
  // The expected version is spelled out, unlike the input, which takes the constant. Raising
  // VERSION_DU_CONTRAT therefore means changing this line as well.
  EXPECT_EQ(ecrit(h, 0), R"({"type":"handshake","seq":0,"contract_version":"1.50.0","runtime_version":"0.1.0"})");
}

TEST(ContratEvenements, ecrit_les_champs_dans_l_ordre_de_la_table_et_les_absents_en_null) {
  // The keys are shuffled and a seq of 99 is planted: the number passed as argument, 7, must
  // replace it. The content of "arguments" is open, with no table to follow, so its keys keep the
  // caller's order, z before a. The two subagent fields are left out and must be written as null.
  JsonOrdonne appel = {{"arguments", {{"z", 1}, {"a", "é"}}},
                       {"tool", "lire_fichier"},
                       {"effect_class", "lecture"},
                       {"call_id", "c1"},
                       {"at", "2025-03-01T08:00:00.000+00:00"},
                       {"run_seq", 3},
                       {"run_id", "run-0123456789abcdef"},
                       {"type", "tool_call"},
                       {"seq", 99}};
  EXPECT_EQ(ecrit(appel, 7),
            R"({"type":"tool_call","seq":7,"run_id":"run-0123456789abcdef","run_seq":3,)"
            R"("at":"2025-03-01T08:00:00.000+00:00","call_id":"c1","tool":"lire_fichier",)"
            R"("arguments":{"z":1,"a":"é"},"effect_class":"lecture","subagent":null,"subagent_call":null})");

  // The ordering rule also applies inside nested records: "open" is given before "path", and
  // "partial" before "state", and both pairs come out reversed. A mutation given as null and a
  // subagent left out are written alike.
  JsonOrdonne resultat = {{"type", "tool_result"},
                          {"run_id", "run-1"},
                          {"run_seq", 4},
                          {"at", "t"},
                          {"call_id", "c1"},
                          {"tool", "agent"},
                          {"ok", true},
                          {"summary", "fait"},
                          {"effect", false},
                          {"mutation", nullptr},
                          {"approval", "autopilote"},
                          {"produced_files", {{{"open", "C:/out"}, {"path", "C:/out/devis.pdf"}}}},
                          {"outcome", {{"partial", false}, {"state", "completed"}}}};
  EXPECT_EQ(ecrit(resultat, 8),
            R"({"type":"tool_result","seq":8,"run_id":"run-1","run_seq":4,"at":"t","call_id":"c1","tool":"agent",)"
            R"("ok":true,"summary":"fait","effect":false,"mutation":null,"approval":"autopilote",)"
            R"("produced_files":[{"path":"C:/out/devis.pdf","open":"C:/out"}],"subagent":null,"subagent_call":null,)"
            R"("outcome":{"state":"completed","partial":false}})");
}

TEST(ContratEvenements, garde_le_texte_non_ascii_et_echappe_les_controles) {
  JsonOrdonne morceau = {{"type", "text_delta"}, {"run_id", "run-1"}, {"text", "Devis « été » 😀\n\"ok\""}};
  EXPECT_EQ(ecrit(morceau, 12), "{\"type\":\"text_delta\",\"seq\":12,\"run_id\":\"run-1\","
                                "\"text\":\"Devis « été » 😀\\n\\\"ok\\\"\"}");
}

TEST(ContratEvenements, ecrit_les_nombres_en_decimaux_et_les_enregistrements_imbriques_complets) {
  // The declared kind of a field decides how its number is written, not the kind of the value
  // supplied: the integers 11, 2 and 595 come out as 11.0, 2.0 and 595.0, while 2.5 and 842.25
  // keep their digits.
  JsonOrdonne document = {{"type", "document"},
                          {"command_id", "c-2"},
                          {"path", "C:/d.pdf"},
                          {"layout",
                           {{"densite", "standard"},
                            {"taille_corps", 11},
                            {"interligne", 1.15},
                            {"marge_haut", 2},
                            {"marge_bas", 2},
                            {"marge_gauche", 2.5},
                            {"marge_droite", 2.5}}},
                          {"pages", {{{"width", 595}, {"height", 842.25}, {"png", "iVBOR"}}}},
                          {"zones", JsonOrdonne::array()}};
  EXPECT_EQ(ecrit(document, 3),
            R"({"type":"document","seq":3,"command_id":"c-2","path":"C:/d.pdf","layout":{"densite":"standard",)"
            R"("taille_corps":11.0,"interligne":1.15,"marge_haut":2.0,"marge_bas":2.0,"marge_gauche":2.5,)"
            R"("marge_droite":2.5},"pages":[{"width":595.0,"height":842.25,"png":"iVBOR"}],"zones":[]})");

  // The style holds only a police, yet the event must carry the complete record, with null for
  // every other field. This is the opposite of a style received in a command, where only the keys
  // that were sent remain.
  JsonOrdonne galerie = {{"type", "layouts"}, {"command_id", "c-3"}, {"default_id", "modele:sobre"},
                         {"layouts", {{{"id", "modele:sobre"}, {"name", "Sobre"}, {"builtin", true},
                                       {"default", true}, {"style", {{"police", "Arial"}}}}}}};
  const std::string ligne = ecrit(galerie, 4);
  // Three fragments are searched for because the full line would be long: the passage into the
  // list, the head of the style, and its end through to the last field of the event.
  EXPECT_NE(ligne.find(R"("changed_id":null,"layouts":[{"id":"modele:sobre")"), std::string::npos) << ligne;
  EXPECT_NE(ligne.find(R"("style":{"modele":null,"police":"Arial","couleur":null,)"), std::string::npos) << ligne;
  EXPECT_NE(ligne.find(R"("styles_d_encadre":null},"description":null,"created":null,"updated":null,"thumbnail":null}],"copy_report":null})"),
            std::string::npos)
      << ligne;
}

TEST(ContratEvenements, accepte_un_evenement_en_json_trie) {
  // This JSON type sorts its keys, so the writer receives code, message, type. The output still
  // follows the table, which shows that it does not depend on the order of the input.
  Json erreur = {{"type", "error"}, {"message", "ligne illisible"}, {"code", "invalid_command"}};
  auto r = ecrire_evenement(erreur, 5);
  ASSERT_TRUE(r.ok()) << r.erreur().texte();
  EXPECT_EQ(*r, R"({"type":"error","seq":5,"code":"invalid_command","message":"ligne illisible","command_id":null})");
}

TEST(ContratEvenements, refuse_un_evenement_hors_contrat_sans_rien_ecrire) {
  // A complete pong that serves as the base for the changed copies below.
  const JsonOrdonne pong = {{"type", "pong"}, {"command_id", "c"}, {"text", "x"}};
  // Takes a fresh copy each time and sets one key, adding it when it is missing, as with "bonus".
  // Each of these cases thus differs from the valid pong in a single place.
  auto modifie = [&](const char* cle, JsonOrdonne valeur) {
    JsonOrdonne e = pong;
    e[cle] = std::move(valeur);
    return e;
  };
  // The two reserved events are filled in with fields, so they are not just empty shells. A turn
  // of 1.0 is refused although its value is whole, because the number is held as a double. NaN has
  // no JSON form and must be refused even in an open object, where no table describes the keys;
  // the JSON library would otherwise write it as null.
  const std::vector<std::pair<JsonOrdonne, std::string>> cas = {
      {JsonOrdonne::array(), "une liste"},
      {{{"text", "x"}}, "sans type"},
      {{{"type", "voler"}}, "un type inconnu"},
      {{{"type", "suggestion"}, {"suggestion_id", "s"}, {"agent_id", "a"}, {"conversation_id", nullptr},
        {"level", 1}, {"text", "t"}, {"action", "a"}},
       "suggestion, jamais émis"},
      {{{"type", "onboarding"}, {"command_id", "c"}, {"levels", JsonOrdonne::array()}, {"current_step", nullptr},
        {"show_checklist", false}},
       "onboarding, jamais émis"},
      {{{"type", "pong"}, {"text", "x"}}, "un champ requis absent"},
      {modifie("bonus", 1), "une clé non déclarée"},
      {modifie("command_id", nullptr), "null pour un champ requis"},
      {modifie("command_id", std::string(65, 'c')), "un command_id trop long"},
      {{{"type", "error"}, {"code", "oops"}, {"message", "m"}}, "un code hors de la liste fermée"},
      {{{"type", "turn_started"}, {"run_id", "r"}, {"run_seq", 0}, {"at", "t"}, {"turn", 0}}, "un tour 0"},
      {{{"type", "turn_started"}, {"run_id", "r"}, {"run_seq", 0}, {"at", "t"}, {"turn", 1.0}}, "un tour décimal"},
      {{{"type", "progress"}, {"run_id", "r"}, {"run_seq", 0}, {"at", "t"}, {"step", 1}, {"total", 2},
        {"label", "x"}, {"extra", JsonOrdonne::object()}},
       "une clé de trop"},
      {{{"type", "tool_call"}, {"run_id", "r"}, {"run_seq", 0}, {"at", "t"}, {"call_id", "c"}, {"tool", "t"},
        {"arguments", {{"x", std::numeric_limits<double>::quiet_NaN()}}}, {"effect_class", nullptr}},
       "NaN dans un objet ouvert"},
      {{{"type", "style_preview"}, {"command_id", "c"}, {"pages", JsonOrdonne::array()},
        {"suggested_colors", {"#abcdef"}}},
       "une couleur suggérée en minuscules"},
      {{{"type", "handshake"}, {"contract_version", "1.50"}, {"runtime_version", "0.1.0"}}, "une version à deux nombres"},
  };
  for (const auto& [evenement, pourquoi] : cas) {
    auto r = ecrire_evenement(evenement, 1);
    // Not fatal, so one run lists every case that was wrongly accepted.
    EXPECT_FALSE(r.ok()) << "écrit : " << pourquoi;
  }
}

TEST(ContratEvenements, ecrit_depuis_plusieurs_fils_a_la_fois) {
  // Eight threads share the compiled description and patterns; each keeps its
  // own match state, and no line borrows from another thread's event. The
  // patterns' machine code is made at their first match, here by whichever
  // thread comes first while the others match too: a value that breaks a
  // pattern is refused from every thread, a good one taken.
  std::vector<std::thread> fils;
  // One counter for each thread. Separate elements of a vector of int can be written at the same
  // time without a lock; a vector of bool would not allow that, since its elements may share a
  // byte.
  std::vector<int> fautes(8, 0);
  for (int f = 0; f < 8; ++f) {
    // The thread number is captured by copy, as the loop changes it while the threads run. The
    // counters are captured by reference and must outlive the threads, which the joins below
    // ensure.
    fils.emplace_back([f, &fautes] {
      for (int i = 0; i < 500; ++i) {
        const JsonOrdonne h = {{"type", "handshake"}, {"contract_version", "1.50.0"}, {"runtime_version", "0.1.0"}};
        const JsonOrdonne d = {{"type", "text_delta"}, {"run_id", "run-" + std::to_string(f)}, {"text", "é"}};
        auto a = ecrire_evenement(h, i);
        auto b = ecrire_evenement(d, i);
        // The two ids differ in one character, a dash or a dot, so the outcome rests on the
        // pattern match that all the threads are making at once.
        const auto bonne = valider_commande(commande("send_message", R"("conversation_id":"c-1","text":"t")"));
        const auto mauvaise = valider_commande(commande("send_message", R"("conversation_id":"a.b","text":"t")"));
        if (!bonne.ok() || mauvaise.ok()) ++fautes[static_cast<std::size_t>(f)];
        // The line is read only once both writes are known to have succeeded. Its expected text is
        // rebuilt from this thread's own numbers: for thread 3 at turn 5 it holds "seq":5 and
        // "run_id":"run-3", so a value leaking from another thread would show.
        if (!a.ok() || !b.ok() ||
            *b != R"({"type":"text_delta","seq":)" + std::to_string(i) + R"(,"run_id":"run-)" + std::to_string(f) +
                      R"(","text":"é"})")
          ++fautes[static_cast<std::size_t>(f)];
      }
    });
  }
  // All threads must have ended before the counters are read; the joins also make their last
  // writes visible here.
  for (auto& t : fils) t.join();
  EXPECT_EQ(fautes, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace orvalin::api
