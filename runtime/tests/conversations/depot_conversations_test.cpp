/*
 * Exercises DepotConversations on real files in a temporary folder: a kernel::Trace makes chained
 * entries, the store appends them to one journal per run, and the tests read them back and check
 * the chain. Messages and metadata sit beside the journals, in messages.json and
 * conversation.json, and some tests compare their raw text. Disk failures and slow syncs come from
 * replacing one function of AppelsFichier before the store is built, with a flag captured by
 * reference to switch the fault on and off. The migration tests also capture the log, to check
 * what it tells the user.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "bootstrap/bootstrap.hpp"
#include "conversations/conversations.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::conversations {
namespace {
namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using tests::ecrire_fichier;
using tests::lire_fichier;

// A trace whose clock is fixed, to build journals with known times.
kernel::Trace trace_a(std::string horodatage) {
  // The closure owns its copy of the time, so the returned trace does not depend on the caller's
  // string.
  return kernel::Trace([h = std::move(horodatage)] { return h; });
}

class DepotConversationsTest : public ::testing::Test {
 protected:
  // Declared before the store, whose path is built from it; members are destroyed in reverse, so
  // the store goes before its folder.
  tests::DossierTemporaire d;
  DepotConversations depot{d / "conversations" / "personnel"};
};

TEST_F(DepotConversationsTest, un_journal_se_relit_entree_par_entree_et_sa_chaine_tient) {
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  depot.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"conversation_id", "c1"}, {"text", "Devis été"}}));
  depot.ajouter("c1", "r1", trace.ajouter("progress", Json{{"step", 1}, {"total", 2}, {"label", "lecture"}}));
  // Readable at once, before the run finishes.
  ASSERT_EQ(depot.journal("c1", "r1").size(), 2u);
  depot.ajouter("c1", "r1", trace.ajouter("run_finished", Json{{"reason", "done"}}));
  const auto entrees = depot.journal("c1", "r1");
  ASSERT_EQ(entrees.size(), 3u);
  EXPECT_EQ(entrees[0].donnees()["text"], "Devis été");
  // An empty optional means an unbroken chain; a value would report a break.
  EXPECT_FALSE(kernel::verifier_chaine(entrees).has_value());
  EXPECT_EQ(depot.conversation_de("r1"), "c1");
  EXPECT_EQ(depot.conversation_de("r2"), std::nullopt);
  // A lookup by run answers "none" for an id that could not name a file, where ajouter and
  // messages throw IdentifiantInvalide.
  EXPECT_EQ(depot.conversation_de("../r1"), std::nullopt);
  EXPECT_TRUE(depot.journal("c1", "absent").empty());
}

TEST_F(DepotConversationsTest, tout_ce_que_le_depot_cree_est_au_seul_proprietaire) {
  // Under this mask an ordinary creation would give 0755 and 0644, so the 0700 and 0600 expected
  // below have to come from the store itself. The mask belongs to the whole process, hence its
  // return to the old value before the checks.
  const mode_t ancien = ::umask(022);
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  depot.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  depot.enregistrer_messages("c1", {kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = "x"}});
  depot.changer_metadonnees("c1", JsonOrdonne{{"title", "x"}});
  ::umask(ancien);
  const auto droits = [](const fs::path& p) {
    // Zeroed first: if the path is missing, stat leaves a mode of 0 and the comparison fails
    // instead of reading garbage.
    struct stat s {};
    ::stat(p.c_str(), &s);
    return static_cast<int>(s.st_mode & 0777);
  };
  const fs::path c1 = d / "conversations" / "personnel" / "c1";
  for (const fs::path& dossier : {c1, c1 / "runs"}) EXPECT_EQ(droits(dossier), 0700) << dossier;
  for (const fs::path& fichier : {c1 / "runs" / "r1.jsonl", c1 / "messages.json", c1 / "conversation.json"})
    EXPECT_EQ(droits(fichier), 0600) << fichier;
}

// Each of the store's writes, on a full disk: the caller learns which
// conversation's folder and that the disk is full; what was written before
// stays whole, and the store writes again once there is room.
TEST_F(DepotConversationsTest, un_disque_plein_est_dit_et_ne_perd_rien_de_ce_qui_etait_ecrit) {
  bool plein = false;
  commun::AppelsFichier appels = commun::AppelsFichier::du_systeme();
  // Fails as the system call does, with -1 and errno, since ENOSPC is what disque_plein() has to
  // report. The flag is captured by reference, so the test can fill and empty the disk after the
  // store is built.
  appels.ecrire = [&plein](int fd, const void* p, std::size_t n) -> ssize_t {
    if (!plein) return ::write(fd, p, n);
    errno = ENOSPC;
    return -1;
  };
  DepotConversations fragile(d / "fragile", appels);
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  // One successful write of each kind first, so that each later failure has something to damage.
  fragile.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  fragile.enregistrer_messages("c1", {kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = "avant"}});
  fragile.changer_metadonnees("c1", JsonOrdonne{{"title", "avant"}});

  plein = true;
  // The writes are wrapped in functions so that they run inside the try below, one at a time, and
  // one failure does not hide the next.
  const std::vector<std::pair<std::string, std::function<void()>>> ecritures{
      {"journal", [&] { fragile.ajouter("c1", "r1", trace.ajouter("turn_started", Json{{"turn", 1}})); }},
      {"historique",
       [&] { fragile.enregistrer_messages("c1", {kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = "après"}}); }},
      {"métadonnées", [&] { fragile.changer_metadonnees("c1", JsonOrdonne{{"title", "après"}}); }}};
  for (const auto& [nom, ecrire] : ecritures) {
    SCOPED_TRACE(nom);
    try {
      ecrire();
      ADD_FAILURE() << "l'écriture devait échouer";
    } catch (const EcritureImpossible& e) {
      // The error names the conversation's folder, not the file being written, so the expected
      // path is the same for the three writes.
      EXPECT_EQ(e.dossier(), d / "fragile" / "c1");
      EXPECT_TRUE(e.disque_plein());
    }
  }
  // One entry: the refused turn_started left nothing that reads back, and the two other files
  // still hold their first version.
  EXPECT_EQ(fragile.journal("c1", "r1").size(), 1u);
  EXPECT_EQ(fragile.messages("c1").at(0).texte, "avant");
  EXPECT_EQ(fragile.metadonnees("c1").at("title"), "avant");

  plein = false;
  fragile.ajouter("c1", "r1", trace.ajouter("run_finished", Json{{"reason", "done"}}));
  fragile.enregistrer_messages("c1", {kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = "après"}});
  // The entry from before the full disk and the one just added.
  EXPECT_EQ(fragile.journal("c1", "r1").size(), 2u);
  EXPECT_EQ(fragile.messages("c1").at(0).texte, "après");
}

TEST_F(DepotConversationsTest, une_fin_dechiree_par_un_arret_brutal_est_retiree_avant_d_ajouter) {
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  depot.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  // Made by the trace but never given to the store: half of its text goes straight into the file
  // below, without a newline, as a crash in mid-write would leave it.
  const auto deuxieme = trace.ajouter("turn_started", Json{{"turn", 1}});
  const fs::path chemin = d / "conversations" / "personnel" / "c1" / "runs" / "r1.jsonl";
  {
    std::ofstream f(chemin, std::ios::app | std::ios::binary);
    const std::string ligne = deuxieme.vers_json();
    f << ligne.substr(0, ligne.size() / 2);  // the crash cut the line
  }
  // Read back: the whole entries only, and the chain goes on from the last one.
  auto entrees = depot.journal("c1", "r1");
  ASSERT_EQ(entrees.size(), 1u);
  // Restarted from the entries read back, the trace chains its next entry to run_started. Going on
  // with the first trace would chain it to the lost turn_started, and verifier_chaine would find a
  // gap.
  kernel::Trace reprise([] { return std::string("2026-12-14T10:05:00.000+00:00"); }, entrees);
  depot.ajouter("c1", "r1", reprise.ajouter("run_finished", Json{{"reason", "interrupted"}}));
  entrees = depot.journal("c1", "r1");
  ASSERT_EQ(entrees.size(), 2u);
  EXPECT_EQ(entrees[1].type, "run_finished");
  EXPECT_FALSE(kernel::verifier_chaine(entrees).has_value());
  // The last line is complete, so a further append starts on a line of its own.
  EXPECT_EQ(lire_fichier(chemin).back(), '\n');
}

// The store checks a journal's tail once per process, but again after a write
// that failed partway: the half line it left is taken off by the next append,
// which would otherwise glue the next entry to it.
TEST_F(DepotConversationsTest, une_ligne_coupee_par_une_ecriture_en_echec_est_retiree_a_l_ajout_suivant) {
  bool couper = false;
  commun::AppelsFichier appels = commun::AppelsFichier::du_systeme();
  appels.ecrire = [&couper](int fd, const void* p, std::size_t n) -> ssize_t {
    if (!couper) return ::write(fd, p, n);
    // Cleared by the failure itself, so exactly one write is cut and the retry goes through.
    couper = false;
    // Half the bytes really reach the file before the error is reported, which leaves a torn line
    // on disk.
    if (::write(fd, p, n / 2) < 0) return -1;
    errno = ENOSPC;
    return -1;
  };
  DepotConversations fragile(d / "fragile", appels);
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  fragile.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  // Two appends succeed before the cut one, so the journal's tail has already been checked in this
  // process when the write fails.
  fragile.ajouter("c1", "r1", trace.ajouter("turn_started", Json{{"turn", 1}}));
  // Built once and passed to the store twice: asking the trace for a new entry on the retry would
  // chain it to one the journal does not hold.
  const auto texte = trace.ajouter("text", Json{{"turn", 1}, {"text", "Le devis est prêt."}});
  couper = true;
  EXPECT_THROW(fragile.ajouter("c1", "r1", texte), EcritureImpossible);
  fragile.ajouter("c1", "r1", texte);  // room again: the same entry
  fragile.ajouter("c1", "r1", trace.ajouter("run_finished", Json{{"reason", "done"}}));
  const auto entrees = fragile.journal("c1", "r1");
  // run_started, turn_started, text and run_finished: the entry sent twice is there once, and the
  // half line is gone.
  ASSERT_EQ(entrees.size(), 4u);
  EXPECT_EQ(entrees[2].type, "text");
  EXPECT_FALSE(kernel::verifier_chaine(entrees).has_value());
}

// A conversation's information is synced to disk under the store's lock; a
// run of another conversation keeps appending to its journal meanwhile, so
// that its events never wait for that sync.
TEST_F(DepotConversationsTest, un_ajout_au_journal_n_attend_pas_la_synchronisation_d_une_autre_conversation) {
  std::mutex verrou;
  std::condition_variable changement;
  bool en_synchronisation = false, liberee = false;
  commun::AppelsFichier appels = commun::AppelsFichier::du_systeme();
  // The system's function is copied into the closure before the member is replaced; calling
  // appels.synchroniser from inside would come back here. The wait lets go of the mutex while it
  // sleeps, and once liberee is set a later sync passes straight through.
  appels.synchroniser = [&, systeme = appels.synchroniser](int fd) {
    std::unique_lock garde(verrou);
    en_synchronisation = true;
    changement.notify_all();
    changement.wait(garde, [&] { return liberee; });
    return systeme(fd);
  };
  DepotConversations retenu(d / "retenu", appels);
  std::thread informations([&] { retenu.changer_metadonnees("c1", JsonOrdonne{{"title", "Devis"}}); });
  {
    std::unique_lock garde(verrou);
    // The append must not start before the other thread is held inside its sync, or the test could
    // pass without the two ever overlapping.
    changement.wait(garde, [&] { return en_synchronisation; });
  }
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  auto ajout = std::async(std::launch::async, [&] {
    // If this append made a sync of its own, it would block in the same wait and also show as
    // unfinished.
    retenu.ajouter("c2", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  });
  // The bound only tells a finished append from one held behind the sync.
  const bool fini = ajout.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    // Released whether or not the append finished, so that a failure ends in a message and not a
    // hang. The thread has to be joined before its destructor runs, which would otherwise end the
    // process.
    std::lock_guard garde(verrou);
    liberee = true;
  }
  changement.notify_all();
  informations.join();
  // Waits for the append if it was held, and throws here anything it threw.
  ajout.get();
  EXPECT_TRUE(fini) << "l'ajout a attendu la synchronisation d'une autre conversation";
  EXPECT_EQ(retenu.journal("c2", "r1").size(), 1u);
  EXPECT_EQ(retenu.metadonnees("c1")["title"], "Devis");
}

// A journal's folder removed between two appends is made again.
TEST_F(DepotConversationsTest, un_dossier_de_journal_retire_entre_deux_ajouts_est_refait) {
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  depot.ajouter("c1", "r1", trace.ajouter("run_started", Json{{"text", "x"}}));
  fs::remove_all(d / "conversations" / "personnel" / "c1");
  depot.ajouter("c1", "r1", trace.ajouter("turn_started", Json{{"turn", 1}}));
  const auto entrees = depot.journal("c1", "r1");
  // The first entry went with the folder; the second is written to a new file.
  ASSERT_EQ(entrees.size(), 1u);
  EXPECT_EQ(entrees[0].type, "turn_started");
}

TEST_F(DepotConversationsTest, une_ligne_illisible_au_milieu_est_une_erreur) {
  // The bad line ends with a newline and another line follows, so it cannot pass for the torn end
  // of an interrupted write, which is dropped quietly.
  ecrire_fichier(d / "conversations" / "personnel" / "c1" / "runs" / "r1.jsonl", "pas du json\n{}\n");
  EXPECT_THROW((void)depot.journal("c1", "r1"), std::runtime_error);
}

TEST_F(DepotConversationsTest, les_runs_sont_rangees_par_debut_puis_par_id) {
  auto tard = trace_a("2026-12-14T11:00:00.000+00:00");
  auto tot = trace_a("2026-12-14T09:00:00.000+00:00");
  auto tot2 = trace_a("2026-12-14T09:00:00.000+00:00");
  // Added in the order z, b, a, so neither the order of creation nor its reverse gives the
  // expected list.
  depot.ajouter("c1", "z", tard.ajouter("run_started", Json{{"text", "a"}}));
  depot.ajouter("c1", "b", tot.ajouter("run_started", Json{{"text", "b"}}));
  depot.ajouter("c1", "a", tot2.ajouter("run_started", Json{{"text", "c"}}));
  // A journal without any entry has no start time; it is still listed, ahead of the dated ones.
  // Then a and b, both at 09:00, go by id, and z, at 11:00, comes last.
  ecrire_fichier(d / "conversations" / "personnel" / "c1" / "runs" / "vide.jsonl", "\n");
  EXPECT_EQ(depot.runs("c1"), (std::vector<std::string>{"vide", "a", "b", "z"}));
}

TEST_F(DepotConversationsTest, l_historique_garde_appels_et_reponses_sans_images_ni_contexte) {
  kernel::Message q;
  q.texte = "Lis « devis.pdf »";
  // Set so that the flag has something to lose: it is absent from the JSON below and reads back as
  // false.
  q.contexte = true;
  kernel::Message a;
  a.role = kernel::Role::ASSISTANT;
  a.appels.push_back(kernel::AppelOutil{"call_1", "read_file", Json{{"path", "/d/devis.pdf"}}});
  kernel::Message r;
  r.role = kernel::Role::OUTIL;
  r.texte = "contenu";
  r.id_appel = "call_1";
  r.nom_outil = "read_file";
  depot.enregistrer_messages("c1", {q, a, r});
  // Compared as exact text, which fixes the order of the keys, the compact layout and the nulls
  // written for fields that are not set.
  EXPECT_EQ(lire_fichier(d / "conversations" / "personnel" / "c1" / "messages.json"),
            R"([{"role":"user","texte":"Lis « devis.pdf »","appels":[],"id_appel":null,"nom_outil":null},)"
            R"({"role":"assistant","texte":"","appels":[{"id":"call_1","nom":"read_file","arguments":{"path":"/d/devis.pdf"}}],"id_appel":null,"nom_outil":null},)"
            R"({"role":"tool","texte":"contenu","appels":[],"id_appel":"call_1","nom_outil":"read_file"}])");
  const auto relus = depot.messages("c1");
  ASSERT_EQ(relus.size(), 3u);
  EXPECT_FALSE(relus[0].contexte);
  EXPECT_EQ(relus[1].appels.at(0).arguments["path"], "/d/devis.pdf");
  EXPECT_EQ(relus[2].id_appel, "call_1");
  EXPECT_TRUE(depot.messages("autre").empty());
}

TEST_F(DepotConversationsTest, sans_metadonnees_le_titre_vient_de_la_premiere_demande) {
  auto trace = trace_a("2026-12-14T10:00:00.000+00:00");
  depot.ajouter("c1", "run-1",
                trace.ajouter("run_started", Json{{"text", "Bonjour, peux-tu me faire un devis ?"}}));
  const auto liste = depot.lister();
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0]["id"], "c1");
  EXPECT_EQ(liste[0]["title"], "Me faire un devis");
  EXPECT_EQ(liste[0]["agent"], nullptr);
  EXPECT_EQ(liste[0]["files"], JsonOrdonne::array());
  EXPECT_EQ(liste[0]["title_from_user"], false);
  // The length of a time such as 2026-12-14T10:00:00.000+00:00: 10 for the date, 1 for the T, 12
  // down to the milliseconds and 6 for the offset.
  EXPECT_EQ(liste[0]["updated_at"].get<std::string>().size(), 29u);
  EXPECT_FALSE(fs::exists(d / "conversations" / "personnel" / "c1" / "conversation.json")) << "lire n'écrit rien";
}

TEST_F(DepotConversationsTest, changer_les_metadonnees_garde_tout_le_reste) {
  JsonOrdonne debut;
  debut["title"] = "Ancien";
  debut["files"] = JsonOrdonne::array({JsonOrdonne{{"path", "/x"}}});
  debut["stops"] = JsonOrdonne{{"r1", "trop long"}};
  debut["model"] = "gpt-5-mini";
  depot.changer_metadonnees("c1", debut);
  // Holds just the two keys to change; the files, stops and model given earlier must survive, so
  // the store merges and does not replace.
  JsonOrdonne titre;
  titre["title"] = "Chantier Dupont";
  titre["title_from_user"] = true;
  const auto meta = depot.changer_metadonnees("c1", titre);
  EXPECT_EQ(meta["title"], "Chantier Dupont");
  EXPECT_EQ(meta["files"][0]["path"], "/x");
  EXPECT_EQ(meta["stops"]["r1"], "trop long");
  EXPECT_EQ(meta["model"], "gpt-5-mini");
  // Neither call gave a version: the store adds it.
  EXPECT_EQ(meta["version"], 1);
  const std::string texte = lire_fichier(d / "conversations" / "personnel" / "c1" / "conversation.json");
  // The file is indented by one space per level, hence the newline and single space before the
  // key.
  EXPECT_THAT(texte, ::testing::HasSubstr("\n \"title\": \"Chantier Dupont\""));
  EXPECT_EQ(depot.metadonnees("c1")["stops"]["r1"], "trop long");
}

TEST_F(DepotConversationsTest, la_liste_va_du_plus_recent_au_plus_ancien_et_ignore_les_noms_invalides) {
  JsonOrdonne a, b;
  a["updated_at"] = "2026-12-01T10:00:00.000+00:00";
  b["updated_at"] = "2026-12-10T10:00:00.000+00:00";
  depot.changer_metadonnees("ancienne", a);
  depot.changer_metadonnees("recente", b);
  // A name with a space is not a valid identifier: the folder is passed over, without an exception
  // that would take the whole list down.
  fs::create_directories(d / "conversations" / "personnel" / "mes conversations");
  const auto liste = depot.lister();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0]["id"], "recente");
  EXPECT_EQ(liste[1]["id"], "ancienne");
}

TEST_F(DepotConversationsTest, un_identifiant_dangereux_est_refuse_partout) {
  // A way up to the parent, an empty name, a path separator and a name of 65 characters, each
  // tried as a conversation, as a run and as a space.
  for (const std::string& id : std::vector<std::string>{"../x", "", "a/b", std::string(65, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(depot.ajouter(id, "r", kernel::EntreeTrace{}), IdentifiantInvalide);
    EXPECT_THROW(depot.ajouter("c", id, kernel::EntreeTrace{}), IdentifiantInvalide);
    EXPECT_THROW((void)depot.messages(id), IdentifiantInvalide);
    EXPECT_THROW((void)depot.changer_metadonnees(id, JsonOrdonne::object()), IdentifiantInvalide);
    // The one call here that answers instead of throwing: an id that is not valid names no
    // conversation.
    EXPECT_FALSE(depot.existe(id));
    EXPECT_THROW((void)dossier_de_l_espace(d.chemin(), id), IdentifiantInvalide);
  }
  try {
    (void)depot.messages("../x");
  } catch (const IdentifiantInvalide& e) {
    EXPECT_STREQ(e.what(), "identifiant invalide : '../x'");
  }
  // Where "../x" would have led from the personnel folder.
  EXPECT_FALSE(fs::exists(d / "conversations" / "x"));
}

TEST_F(DepotConversationsTest, changer_de_racine_montre_l_historique_de_l_autre_espace) {
  depot.changer_metadonnees("c1", JsonOrdonne::object());
  // The same store object now reads under equipe-42, and c1 stays behind under personnel.
  depot.changer_de_racine(dossier_de_l_espace(d / "conversations", "equipe-42"));
  EXPECT_TRUE(depot.lister().empty());
  EXPECT_FALSE(depot.existe("c1"));
}

class MigrationVersMonEspace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bootstrap::configurer_journal(std::nullopt, &flux).ok()); }
  // The log points at flux, a member of the fixture, so it is detached before flux is destroyed.
  void TearDown() override { (void)bootstrap::configurer_journal(std::nullopt, nullptr); }
  tests::DossierTemporaire d;
  std::ostringstream flux;
};

TEST_F(MigrationVersMonEspace, range_les_anciennes_conversations_une_seule_fois) {
  // Of these entries only def moves: abc already exists in the destination, pas-une-conversation
  // has neither messages.json nor runs, and fichier.txt is not a folder. The count returned is
  // therefore 1, and the four others stay where they are.
  const fs::path racine = d / "conversations";
  ecrire_fichier(racine / "abc" / "messages.json", "[]");
  ecrire_fichier(racine / "personnel" / "abc" / "messages.json", "[]");
  ecrire_fichier(racine / "def" / "runs" / "r.jsonl", "");
  ecrire_fichier(racine / "pas-une-conversation" / "notes.txt", "");
  ecrire_fichier(racine / "fichier.txt", "");
  EXPECT_EQ(migrer_vers_mon_espace(racine, "personnel"), 1);
  EXPECT_TRUE(fs::exists(racine / "personnel" / "def" / "runs" / "r.jsonl"));
  EXPECT_TRUE(fs::exists(racine / "abc" / "messages.json"));
  EXPECT_TRUE(fs::exists(racine / "pas-une-conversation"));
  EXPECT_TRUE(fs::exists(racine / ".espaces"));
  EXPECT_THAT(flux.str(), ::testing::HasSubstr("migration : abc déjà dans Mon espace, l'ancienne est gardée"));
  EXPECT_THAT(flux.str(), ::testing::HasSubstr("migration : 1 conversation(s) rangée(s) dans Mon espace"));
  // The second call finds the .espaces marker left by the first and moves nothing.
  EXPECT_EQ(migrer_vers_mon_espace(racine, "personnel"), 0);
}

TEST_F(MigrationVersMonEspace, un_premier_demarrage_cree_le_dossier_et_le_temoin) {
  // Neither neuf nor conversations exists yet, so both levels have to be created.
  EXPECT_EQ(migrer_vers_mon_espace(d / "neuf" / "conversations", "personnel"), 0);
  EXPECT_TRUE(fs::exists(d / "neuf" / "conversations" / ".espaces"));
}

}  // namespace
}  // namespace orvalin::conversations
