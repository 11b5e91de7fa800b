/*
 * Checks the hash-chained trace and the log of model calls. Helper functions build a trace under a
 * frozen clock, write its entries as JSON lines and read them back, so digests and bytes can be
 * compared exactly. The chain tests then edit, remove or insert entries and expect
 * `verifier_chaine` to give the index of the first entry that no longer fits, or nothing when the
 * chain holds. The model-call tests wrap a scripted port in `TraceDesAppels` and read what reaches
 * the shared logger through `JournalCapture`, which changes global logger state and restores it on
 * destruction. Replies must be scripted on the port before the calls that consume them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <thread>

#include "kernel/kernel.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel {
namespace {

using commun::Json;

const std::string HEURE = "2026-10-15T08:30:12.345+00:00";

// The closure keeps its own copy of the string, so the clock outlives the argument. Returning the
// same time on each call makes digests reproducible and lets entries share one timestamp.
Trace::Horloge horloge_fixe(std::string heure = HEURE) {
  return [heure] { return heure; };
}

// A trace's entries written as journal lines, then read back.
std::vector<EntreeTrace> relire(const std::vector<std::string>& lignes) {
  std::vector<EntreeTrace> entrees;
  // A line that fails to parse is reported but skipped, so the result can be shorter than the
  // input. A caller that indexes into it should check the size first.
  for (const auto& l : lignes) {
    auto e = EntreeTrace::depuis_json(l);
    EXPECT_TRUE(e.ok()) << l;
    if (e.ok()) entrees.push_back(std::move(e).valeur());
  }
  return entrees;
}

// Entries come out in chain order, so index i in the result is the entry whose seq is i.
std::vector<std::string> lignes_de_la_trace(const Trace& trace) {
  std::vector<std::string> lignes;
  for (const auto& e : trace.entrees()) lignes.push_back(e.vers_json());
  return lignes;
}

// Turns are numbered from 1 while positions start at 0: the entry at index 2 holds "turn":3, which
// the tampering cases below rely on.
Trace trace_de(int n) {
  Trace trace(horloge_fixe());
  for (int i = 0; i < n; ++i) trace.ajouter("turn_started", {{"turn", i + 1}});
  return trace;
}

// --- Entries, digest, line -----------------------------------------------------

TEST(Trace, premiere_entree_chainee_a_l_origine_avec_son_empreinte_et_sa_ligne) {
  Trace trace(horloge_fixe());
  // The text is passed before the conversation_id on purpose: the charge expected below has the
  // keys in sorted order, so insertion order must not reach the digest.
  const EntreeTrace e = trace.ajouter("run_started", {{"text", "Bonjour, ça va ?"}, {"conversation_id", "c1"}});
  EXPECT_EQ(e.seq, 0);
  EXPECT_EQ(e.precedente, std::string(64, '0'));
  EXPECT_EQ(e.precedente, ORIGINE);
  EXPECT_EQ(e.horodatage, HEURE);
  EXPECT_EQ(e.charge, R"({"conversation_id":"c1","text":"Bonjour, ça va ?"})");
  // Reference digest and line computed independently from the written format.
  EXPECT_EQ(e.empreinte, "c8b342418c2d912fff5ab0cfa1c3a5ca7908ff5b54656685c7520fc0c23c4735");
  // The line embeds the charge as a nested object under "donnees", not as an escaped string, and
  // its own six members are sorted too.
  EXPECT_EQ(e.vers_json(),
            R"({"donnees":{"conversation_id":"c1","text":"Bonjour, ça va ?"},)"
            R"("empreinte":"c8b342418c2d912fff5ab0cfa1c3a5ca7908ff5b54656685c7520fc0c23c4735",)"
            R"("horodatage":"2026-10-15T08:30:12.345+00:00",)"
            R"("precedente":"0000000000000000000000000000000000000000000000000000000000000000",)"
            R"("seq":0,"type":"run_started"})");
  ASSERT_EQ(trace.entrees().size(), 1u);
  EXPECT_EQ(trace.entrees()[0].empreinte, e.empreinte);
}

// The digest covers text, so reading a line and writing it again must give the same bytes. A mere
// equality of JSON values would not be enough to keep the chain verifiable.
TEST(Trace, ligne_relue_donne_les_memes_octets_et_verifie) {
  Trace trace(horloge_fixe());
  trace.ajouter("text", {{"turn", 1}, {"text", "Réponse : « devis » — 12,5 € ✓ 😀"}});
  trace.ajouter("tool_call", {{"call_id", "a1"}, {"tool", "lire"}, {"arguments", {{"chemin", "/été"}}}, {"effect_class", nullptr}});
  const auto lignes = lignes_de_la_trace(trace);
  EXPECT_NE(lignes[0].find("« devis » — 12,5 € ✓ 😀"), std::string::npos);  // UTF-8, not \u escapes
  // The journal holds one entry per line, so a raw newline inside an entry would split it in two.
  EXPECT_EQ(lignes[0].find('\n'), std::string::npos);
  const auto relues = relire(lignes);
  ASSERT_EQ(relues.size(), 2u);
  for (std::size_t i = 0; i < relues.size(); ++i) {
    EXPECT_EQ(relues[i].vers_json(), lignes[i]);
    EXPECT_EQ(relues[i].charge, trace.entrees()[i].charge);
  }
  EXPECT_EQ(verifier_chaine(relues), std::nullopt);
}

TEST(Trace, deux_entrees_de_la_meme_milliseconde_gardent_leur_ordre) {
  Trace trace(horloge_fixe());
  const auto a = trace.ajouter("turn_started", {{"turn", 1}});
  const auto b = trace.ajouter("turn_started", {{"turn", 1}});
  EXPECT_EQ(a.seq, 0);
  EXPECT_EQ(b.seq, 1);
  // The link to the previous digest fixes the order when the timestamps are equal and cannot do
  // so.
  EXPECT_EQ(b.precedente, a.empreinte);
  EXPECT_NE(a.empreinte, b.empreinte);  // same data and time, distinct positions
  EXPECT_EQ(verifier_chaine(trace.entrees()), std::nullopt);
}

TEST(Trace, donnees_rend_une_copie_independante) {
  Trace trace(horloge_fixe());
  const auto e = trace.ajouter("progress", {{"step", 1}, {"total", 3}, {"label", "pages"}});
  Json d = e.donnees();
  // Changing the returned value must leave both the returned entry and the one held by the trace
  // as they were, since their digests were already computed from the old content.
  d["step"] = 99;
  EXPECT_EQ(e.donnees()["step"], 1);
  EXPECT_EQ(trace.entrees()[0].donnees()["step"], 1);
}

TEST(Trace, donnees_sans_forme_json_refusees_sans_rien_ajouter) {
  Trace trace(horloge_fixe());
  trace.ajouter("turn_started", {{"turn", 1}});
  Json donnees = {{"ok", true}};
  // nlohmann's binary type has no JSON text form, so the entry cannot be serialised.
  donnees["octets"] = Json::binary({1, 2, 3});
  EXPECT_THROW(trace.ajouter("tool_result", donnees), std::invalid_argument);
  EXPECT_EQ(trace.entrees().size(), 1u);
  // The refused call used up no position: the next entry gets seq 1, directly after the first one,
  // and no gap appears in the chain.
  EXPECT_EQ(trace.ajouter("turn_started", {{"turn", 2}}).seq, 1);
}

// Tricky values through an entry: the charge is the expected canonical text, and
// the written line reads back to the same bytes with an intact chain.
TEST(Trace, valeurs_delicates_ecrites_canoniquement_et_relues) {
  struct Cas {
    Json valeur;
    std::string attendu;
  };
  // The table pins the canonical spelling. Whole doubles keep ".0", so 2.0 and the integer 2 stay
  // distinct; fixed notation holds from 0.0001 up to 1e15, while 1e-05 and 1e+16 take an exponent
  // of at least two digits. NaN and the infinities are bare words, outside standard JSON. Keys
  // sort by bytes: "Z", then "a", then "é". Control characters are escaped, but DEL and the slash
  // stay raw.
  const Cas cas[] = {
      {"été à l'œuvre", R"("été à l'œuvre")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\b\f\n\r\t\"\\/", R"("\b\f\n\r\t\"\\/")"},
      {"\x7f 😀", "\"\x7f 😀\""},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.8, "1234567890123456.8"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::nan(""), "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {Json(18446744073709551615ull), "18446744073709551615"},
      {Json(INT64_MIN), "-9223372036854775808"},
      {Json(2), "2"},
      {Json::parse(R"({"b": {"d": 1, "c": [{"z": 0, "a": 1}]}, "a": {}, "é": 1, "z": 2, "Z": 3})"),
       R"({"Z":3,"a":{},"b":{"c":[{"a":1,"z":0}],"d":1},"z":2,"é":1})"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {nullptr, "null"},
      {false, "false"},
  };
  for (const auto& c : cas) {
    Trace trace(horloge_fixe());
    // A first entry puts the value under test at position 1, so its link is a real digest and not
    // the origin.
    trace.ajouter("run_started", {{"conversation_id", "c"}});
    const auto e = trace.ajouter("text", {{"v", c.valeur}});
    EXPECT_EQ(e.charge, R"({"v":)" + c.attendu + "}") << c.attendu;
    const auto relues = relire(lignes_de_la_trace(trace));
    ASSERT_EQ(relues.size(), 2u);
    // Comparing written lines instead of values also works for NaN, which is not equal to itself.
    EXPECT_EQ(relues[1].vers_json(), e.vers_json()) << c.attendu;
    EXPECT_EQ(verifier_chaine(relues), std::nullopt) << c.attendu;
  }
  Trace trace(horloge_fixe());
  const auto e = trace.ajouter("text", {{"v", std::nan("")}, {"w", -INFINITY}});
  const auto relue = relire({e.vers_json()});
  ASSERT_EQ(relue.size(), 1u);
  // NaN needs isnan because an equality test on it would fail even after a correct round trip.
  EXPECT_TRUE(std::isnan(relue[0].donnees()["v"].get<double>()));
  EXPECT_EQ(relue[0].donnees()["w"].get<double>(), -INFINITY);
}

// --- Chain verification --------------------------------------------------------

TEST(Trace, chaine_revele_la_retouche_d_une_donnee_de_l_heure_ou_du_type) {
  // Five entries leave two after the edited one, so the expected index 2 shows that the first
  // break is reported and not the last.
  const auto lignes = lignes_de_la_trace(trace_de(5));
  struct Cas {
    std::string avant, apres;
  };
  for (const Cas& c : {Cas{R"("turn":3)", R"("turn":4)"}, Cas{"08:30:12.345", "08:30:12.346"},
                       Cas{R"("type":"turn_started")", R"("type":"turn_startee")"}}) {
    // Each case starts from a copy of the intact lines, so one edit cannot hide behind another.
    auto retouchees = lignes;
    const auto pos = retouchees[2].find(c.avant);
    // Replacing at npos would throw, so a changed line format stops the test here with a clear
    // failure.
    ASSERT_NE(pos, std::string::npos);
    retouchees[2].replace(pos, c.avant.size(), c.apres);
    EXPECT_EQ(verifier_chaine(relire(retouchees)), 2u) << c.apres;
  }
  // A rewritten entry whose own digest is recomputed is still found by the next one.
  auto entrees = relire(lignes);
  // Entry 1 becomes consistent with itself once its digest is recomputed, but entry 2 still stores
  // the old digest as its predecessor. The break is therefore reported at 2, not at 1.
  entrees[1].charge = R"({"turn":7})";
  entrees[1].empreinte = domain::empreinte_d_entree(1, entrees[1].horodatage, entrees[1].type, entrees[1].charge,
                                                    entrees[1].precedente);
  EXPECT_EQ(verifier_chaine(entrees), 2u);
}

TEST(Trace, chaine_revele_la_suppression_et_l_insertion_mais_pas_la_fin_coupee) {
  const auto entrees = relire(lignes_de_la_trace(trace_de(6)));
  ASSERT_EQ(verifier_chaine(entrees), std::nullopt);

  auto sans_milieu = entrees;
  // The entry with seq 3 now sits at index 2, so both its position and its link are wrong there.
  sans_milieu.erase(sans_milieu.begin() + 2);
  EXPECT_EQ(verifier_chaine(sans_milieu), 2u);

  auto sans_premiere = entrees;
  // What comes first now has seq 1 and a predecessor digest other than the origin, so the break is
  // at index 0.
  sans_premiere.erase(sans_premiere.begin());
  EXPECT_EQ(verifier_chaine(sans_premiere), 0u);

  // An inserted entry chained to its predecessor still breaks the positions.
  auto avec_insertion = entrees;
  // The digest is left out here because it is computed from the other fields, which must be
  // complete first.
  EntreeTrace intrus{.seq = 3, .horodatage = HEURE, .type = "text", .charge = R"({"text":"x","turn":3})",
                     .precedente = entrees[2].empreinte};
  intrus.empreinte = domain::empreinte_d_entree(3, HEURE, "text", intrus.charge, intrus.precedente);
  // The original entry 3 moves to index 4 while keeping seq 3, and it links to entry 2 instead of
  // the newcomer.
  avec_insertion.insert(avec_insertion.begin() + 3, intrus);
  EXPECT_EQ(verifier_chaine(avec_insertion), 4u);  // the intruder itself is well formed; its follower is not
  auto intrus_mal_numerote = entrees;
  intrus_mal_numerote.insert(intrus_mal_numerote.begin() + 3, EntreeTrace{intrus});
  // Only seq changes and the digest is not recomputed, so the intruder is reported at its own
  // index 3 instead of its follower.
  intrus_mal_numerote[3].seq = 9;
  EXPECT_EQ(verifier_chaine(intrus_mal_numerote), 3u);

  // Cutting the last entries cannot be seen from the entries alone.
  auto coupee = entrees;
  // The first three entries form a valid chain by themselves. Detecting a cut needs something
  // outside the entries, such as an expected count.
  coupee.resize(3);
  EXPECT_EQ(verifier_chaine(coupee), std::nullopt);
  EXPECT_EQ(verifier_chaine(std::vector<EntreeTrace>{}), std::nullopt);
}

TEST(Trace, trace_reprise_d_un_journal_continue_la_chaine) {
  const auto lignes = lignes_de_la_trace(trace_de(3));
  // The resumed trace takes its next position and link from the entries it is given: three entries
  // read back make the next seq 3. The later clock shows that the earlier timestamps are kept.
  Trace reprise(horloge_fixe("2026-10-16T09:00:00.000+00:00"), relire(lignes));
  const auto e = reprise.ajouter("run_finished", {{"reason", "interrupted"}});
  EXPECT_EQ(e.seq, 3);
  EXPECT_EQ(e.precedente, reprise.entrees()[2].empreinte);
  EXPECT_EQ(verifier_chaine(reprise.entrees()), std::nullopt);
}

TEST(Trace, ligne_sans_un_des_six_membres_refusee) {
  const std::string ligne = trace_de(1).entrees()[0].vers_json();
  const Json complet = Json::parse(ligne);
  for (const char* membre : {"donnees", "empreinte", "horodatage", "precedente", "seq", "type"}) {
    // Each round removes one member from a fresh copy, so a refusal can only come from that
    // member.
    Json incomplet = complet;
    incomplet.erase(membre);
    EXPECT_FALSE(EntreeTrace::depuis_json(incomplet.dump()).ok()) << membre;
  }
  Json seq_texte = complet;
  seq_texte["seq"] = "0";
  EXPECT_FALSE(EntreeTrace::depuis_json(seq_texte.dump()).ok());
  Json seq_decimal = complet;
  // dump() writes this as 0.0, so the reader has to tell a JSON integer from a float of equal
  // value.
  seq_decimal["seq"] = 0.0;
  EXPECT_FALSE(EntreeTrace::depuis_json(seq_decimal.dump()).ok());
  // Text that is not JSON, or JSON that is not an object, gives a failed result and not an
  // exception.
  EXPECT_FALSE(EntreeTrace::depuis_json("pas du json").ok());
  EXPECT_FALSE(EntreeTrace::depuis_json("[1]").ok());
  // Insignificant spacing in a line is not an edit: the charge is re-serialised.
  const auto espacee = EntreeTrace::depuis_json(complet.dump(2));
  ASSERT_TRUE(espacee.ok());
  EXPECT_EQ(espacee->vers_json(), ligne);
}

TEST(Trace, horloge_en_utc_a_la_milliseconde) {
  const std::string t = maintenant();
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}\+00:00)"))) << t;
  std::time_t brut = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&brut, &utc);
  char annee_jour[16];
  std::strftime(annee_jour, sizeof annee_jour, "%Y-%m-%d", &utc);
  // Same UTC day, unless the test runs across midnight.
  const std::string apres = maintenant();
  // The day was computed between the two readings. If midnight falls before it, the second reading
  // matches; if midnight falls after it, the first one does.
  EXPECT_TRUE(t.starts_with(annee_jour) || apres.starts_with(annee_jour)) << t;
}

// --- Model-call log -------------------------------------------------------------

// Captures what the model-call log writes, at the level asked, and puts things back.
class JournalCapture {
 public:
  // Building a capture adds a sink to the shared destinations and changes the level of the
  // "orvalin.trace" logger, so two captures should not overlap. The old level is read before it is
  // changed, for the destructor to restore.
  explicit JournalCapture(spdlog::level::level_enum niveau)
      : puits_(std::make_shared<spdlog::sinks::ostream_sink_mt>(flux_)),
        journal_(commun::journal("orvalin.trace")),
        ancien_(journal_->level()) {
    // Only the message itself is kept, with no time or level prefix, so a captured line can be
    // parsed as JSON.
    puits_->set_pattern("%v");
    commun::destinations_du_journal()->add_sink(puits_);
    journal_->set_level(niveau);
  }
  // The shared destinations hold their own pointer to the sink, which writes into flux_. Without
  // the removal, later logging would write to a destroyed stream.
  ~JournalCapture() {
    journal_->set_level(ancien_);
    commun::destinations_du_journal()->remove_sink(puits_);
  }
  // The stream is read without the sink's lock, so call this only when no thread is still logging.
  std::vector<std::string> lignes() {
    std::vector<std::string> r;
    std::istringstream in(flux_.str());
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) r.push_back(l);
    return r;
  }

 private:
  // Declaration order matters: members are initialised in this order, so the stream must exist
  // before the sink that refers to it, and journal_ before ancien_, which reads its level.
  std::ostringstream flux_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> puits_;
  std::shared_ptr<spdlog::logger> journal_;
  spdlog::level::level_enum ancien_;
};

TEST(Trace, journal_des_appels_ecrit_une_ligne_bornee_au_niveau_debug) {
  JournalCapture capture(spdlog::level::debug);
  auto port = std::make_shared<soutien::PortLLMScripte>();
  // As JSON text these arguments take 13 characters before the x's and 2 after, 25015 in all. Cut
  // at 20000, that leaves the 5015 characters named in the marker below.
  Json gros = {{"contenu", std::string(25000, 'x')}};
  port->repondre(ReponseLLM{.texte = "voilà",
                            .appels = {{.id = "a1", .nom = "lire", .arguments = {{"chemin", "/é"}}},
                                       {.id = "a2", .nom = "ecrire", .arguments = gros}},
                            .jetons_entree = 120,
                            .jetons_sortie = 7,
                            .coupee = true});
  TraceDesAppels log(port);
  // The ten accented letters take two bytes each, so this is 30010 bytes but 30000 characters. The
  // expected "10000 coupés" holds only if characters are counted.
  const std::string matiere = std::string(29990, 'a') + "éééééééééé";  // 30000 characters
  // The tool message comes last: role, outil, matiere and images in the log line are taken from
  // it, while "messages" only gives the count of 2.
  const RequeteLLM requete{
      .systeme = std::string(500, 's'),
      .messages = {Message{.role = Role::UTILISATEUR, .texte = "q"},
                   Message{.role = Role::OUTIL, .texte = matiere, .id_appel = "z", .nom_outil = "lire",
                           .images = {ImageVue{.mime = "image/png"}}}},
      .outils = {SpecOutil{.nom = "lire"}, SpecOutil{.nom = "ecrire"}},
      .format_json = Json{{"type", "object"}},
      .nature = "plan",
  };
  const EvenementArret arret;
  const ReponseLLM r = log.completer(requete, arret, nullptr);
  EXPECT_EQ(r.texte, "voilà");
  EXPECT_EQ(log.enveloppe(), port);

  const auto lignes = capture.lignes();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_NE(lignes[0].find(R"("rang": 1, "nature": "plan", )"), std::string::npos) << lignes[0].substr(0, 80);
  // The ordered reader keeps members as written, which the key-order check below needs; a plain
  // Json would sort them.
  auto lu = commun::lire_json_ordonne(lignes[0]);
  ASSERT_TRUE(lu.ok());
  const auto& l = lu.valeur();
  std::vector<std::string> cles;
  for (auto it = l.begin(); it != l.end(); ++it) cles.push_back(it.key());
  EXPECT_EQ(cles, (std::vector<std::string>{"rang", "nature", "systeme", "messages", "role", "outil", "matiere",
                                            "images", "outils_offerts", "schema", "reponse", "appels",
                                            "jetons_entree", "jetons_sortie", "coupee", "secondes"}));
  // The system text is cut from 500 to 400 characters with no marker, unlike the other long
  // fields.
  EXPECT_EQ(l["systeme"], std::string(400, 's'));
  EXPECT_EQ(l["messages"], 2);
  EXPECT_EQ(l["role"], "tool");
  EXPECT_EQ(l["outil"], "lire");
  EXPECT_EQ(l["matiere"], std::string(20000, 'a') + " […10000 car. coupés]");
  EXPECT_EQ(l["images"], 1);
  EXPECT_EQ(l["outils_offerts"], (commun::JsonOrdonne{"lire", "ecrire"}));
  EXPECT_EQ(l["schema"]["type"], "object");
  EXPECT_EQ(l["reponse"], "voilà");
  EXPECT_EQ(l["appels"][0]["nom"], "lire");
  EXPECT_EQ(l["appels"][0]["arguments"]["chemin"], "/é");
  // Short arguments are logged as an object, but cut ones are no longer valid JSON and so become a
  // string.
  const std::string coupe = l["appels"][1]["arguments"].get<std::string>();
  EXPECT_TRUE(coupe.starts_with(R"({"contenu": "xxx)")) << coupe.substr(0, 20);
  EXPECT_TRUE(coupe.ends_with(" […5015 car. coupés]")) << coupe.substr(coupe.size() - 30);
  EXPECT_EQ(l["jetons_entree"], 120);
  EXPECT_EQ(l["jetons_sortie"], 7);
  EXPECT_EQ(l["coupee"], true);
  EXPECT_TRUE(l["secondes"].is_number());
}

TEST(Trace, journal_des_appels_muet_au_niveau_information) {
  JournalCapture capture(spdlog::level::info);
  auto port = std::make_shared<soutien::PortLLMScripte>();
  const ReponseLLM attendue{.texte = "ok", .appels = {{.id = "1", .nom = "lire"}}, .jetons_entree = 3,
                            .interrompue = true, .jetons_du_cache = 2};
  port->repondre(attendue);
  TraceDesAppels log(port);
  const EvenementArret arret;
  std::string diffuse;
  // With logging off, the wrapper must still forward the streaming callback and return the reply's
  // fields unchanged.
  const ReponseLLM r = log.completer(RequeteLLM{}, arret, [&](const std::string& m) { diffuse += m; });
  EXPECT_TRUE(capture.lignes().empty());
  EXPECT_EQ(r.texte, attendue.texte);
  EXPECT_EQ(diffuse, "ok");
  ASSERT_EQ(r.appels.size(), 1u);
  EXPECT_EQ(r.appels[0].nom, "lire");
  EXPECT_EQ(r.jetons_entree, 3);
  EXPECT_TRUE(r.interrompue);
  EXPECT_EQ(r.jetons_du_cache, 2);
}

TEST(Trace, journal_des_appels_laisse_passer_l_echec_qui_consomme_son_rang) {
  JournalCapture capture(spdlog::level::debug);
  auto port = std::make_shared<soutien::PortLLMScripte>();
  // The script makes the first call fail on context size and the second one succeed.
  port->depasser_le_contexte(50000, 32768).repondre("après");
  TraceDesAppels log(port);
  const EvenementArret arret;
  EXPECT_THROW((void)log.completer(RequeteLLM{}, arret, nullptr), ContexteDepasse);
  EXPECT_TRUE(capture.lignes().empty());
  (void)log.completer(RequeteLLM{}, arret, nullptr);
  const auto lignes = capture.lignes();
  ASSERT_EQ(lignes.size(), 1u);
  auto lu = commun::lire_json(lignes[0]);
  ASSERT_TRUE(lu.ok());
  // The failed call wrote no line but had already taken rank 1, so a gap in the ranks points to a
  // call that raised.
  EXPECT_EQ((*lu)["rang"], 2);
  // With an empty request there is no last message: nature and role are null, while matiere is an
  // empty string and images is 0.
  EXPECT_TRUE((*lu)["nature"].is_null());
  EXPECT_TRUE((*lu)["role"].is_null());
  EXPECT_EQ((*lu)["matiere"], "");
  EXPECT_EQ((*lu)["images"], 0);
}

TEST(Trace, journal_des_appels_donne_des_rangs_distincts_en_parallele) {
  JournalCapture capture(spdlog::level::debug);
  auto port = std::make_shared<soutien::PortLLMScripte>();
  constexpr int N = 40;
  // One reply per call is queued before the threads start: 4 threads of 10 calls use up the 40.
  for (int i = 0; i < N; ++i) port->repondre("r");
  TraceDesAppels log(port);
  std::vector<std::thread> fils;
  for (int t = 0; t < 4; ++t)
    fils.emplace_back([&] {
      const EvenementArret arret;
      for (int i = 0; i < N / 4; ++i) (void)log.completer(RequeteLLM{}, arret, nullptr);
    });
  // Joining first means that no thread is still writing when the capture is read.
  for (auto& f : fils) f.join();
  std::set<int> rangs;
  for (const auto& l : capture.lignes()) rangs.insert(Json::parse(l)["rang"].get<int>());
  // A repeated rank would shrink the set below 40. With 40 distinct values between 1 and 40, no
  // rank is missing either.
  EXPECT_EQ(rangs.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(*rangs.begin(), 1);
  EXPECT_EQ(*rangs.rbegin(), N);
}

TEST(Trace, bornage_compte_les_caracteres_et_non_les_octets) {
  EXPECT_EQ(application::borner(std::string(20000, 'a')), std::string(20000, 'a'));
  std::string accents;
  // 20001 letters take 40002 bytes. Keeping 20000 characters means keeping 40000 bytes, and one
  // character is reported as cut.
  for (int i = 0; i < 20001; ++i) accents += "é";
  EXPECT_EQ(application::borner(accents), accents.substr(0, 40000) + " […1 car. coupés]");
  EXPECT_EQ(TRACE_CHAMP, 20000u);
}

}  // namespace
}  // namespace orvalin::kernel
