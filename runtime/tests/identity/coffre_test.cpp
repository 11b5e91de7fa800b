/*
 * Checks where session secrets end up and how an https address reaches the browser. Secrets are
 * written, replaced, read and deleted through a file store, a Secret Service keyring on a private
 * D-Bus, a fallback that joins the two, and a memory layer on top; most results are then checked
 * from outside, by file content, mode, inode, log lines or counters. Environment variables and
 * GLib's session connection belong to the whole process, so helpers restore what they change, and
 * cases that need another bus run in a new process. BusPrive starts real daemons and records why
 * it could not, which turns the tests that depend on it into skips.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "identity/identity.hpp"
#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/bus_lent.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/processus_neuf.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::identity {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type and keeps the permission and special bits: a regular file with st_mode 0100600 gives
// 0600. A missing path gives 0, so a comparison with 0600 or 0700 fails plainly.
mode_t mode_de(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
// Identifies the file behind a name, which shows whether a write replaced it or reused it. The
// zeroed struct makes a failed lstat return 0.
ino_t inode_de(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_ino;
}
// Sorted because directory_iterator gives no fixed order and callers compare with literal lists.
// Hidden files are listed too, so a leftover temporary file shows up whatever its name. A missing
// folder throws.
std::vector<std::string> contenu_du_dossier(const fs::path& d) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(d)) noms.push_back(e.path().filename());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// Sets an environment variable for the scope, and puts back the old value.
class VariableTemporaire {
 public:
  // A null `valeur` unsets the variable for the scope. The old value is copied into a string
  // before setenv, because the pointer from getenv may stop being valid once the variable changes.
  VariableTemporaire(const char* nom, const char* valeur) : nom_(nom) {
    if (const char* v = std::getenv(nom)) ancienne_ = v;
    if (valeur) ::setenv(nom, valeur, 1);
    else ::unsetenv(nom);
  }
  // With two objects on the same variable, reverse destruction order matters: the inner one puts
  // back the outer one's value, then the outer one puts back the original.
  ~VariableTemporaire() {
    if (ancienne_) ::setenv(nom_, ancienne_->c_str(), 1);
    else ::unsetenv(nom_);
  }

 private:
  // Not copied, so the name must outlive the object; callers here pass string literals. The value
  // may be a temporary, since setenv copies it.
  const char* nom_;
  // Empty when the variable was not set, which differs from being set to an empty string: the
  // destructor unsets it in the first case and restores "" in the second.
  std::optional<std::string> ancienne_;
};

// Follows one secret through its whole life in the file store: absent, created, replaced, deleted,
// then deleted again.
TEST(CoffreFichier, garde_chaque_secret_prive_et_le_remplace_par_renommage) {
  tests::DossierTemporaire tmp;
  const auto dossier = tmp / "local" / "trousseau";
  const mode_t umask_d_origine = ::umask(0);  // the widest umask must not widen anything
  auto coffre = platform::trousseau_fichier(dossier);

  // An absent secret is a successful result holding an empty optional, not an error. `->` goes
  // through the result to reach the optional.
  ASSERT_FALSE(coffre->get_password("orvalin-hub", "refresh_token")->has_value());
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  const auto fichier = dossier / "orvalin-hub.refresh_token";
  EXPECT_EQ(mode_de(dossier), 0700u);
  EXPECT_EQ(mode_de(fichier), 0600u);
  EXPECT_EQ(tests::lire_fichier(fichier), "rt-1");
  // Kept to tell a rename from a rewrite in place: truncating and writing the same file would
  // leave its inode unchanged, while a file created beside the old one must have another number.
  const ino_t premier = inode_de(fichier);

  // The rotated token arrives as a new file renamed over the old one.
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  EXPECT_NE(inode_de(fichier), premier);
  EXPECT_EQ(mode_de(fichier), 0600u);
  // The first `*` opens the result, the second the optional, so this line needs a read that
  // succeeded and found a value.
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-2");
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  EXPECT_EQ(contenu_du_dossier(dossier),
            (std::vector<std::string>{"orvalin-hub.email", "orvalin-hub.refresh_token"}))
      << "aucun fichier temporaire ne reste";
  ::umask(umask_d_origine);

  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "refresh_token").ok());
  // Reading an absent secret is fine, but deleting one is an error with its own code, so a caller
  // can tell "nothing to delete" from a store that failed.
  auto absent = coffre->delete_password("orvalin-hub", "refresh_token");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().code, platform::SECRET_ABSENT);
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "refresh_token")->has_value());
}

// Service and account names become part of a file name, so separators and ".." in them must not
// move the entry elsewhere.
TEST(CoffreFichier, des_noms_quelconques_restent_dans_le_dossier) {
  tests::DossierTemporaire tmp;
  auto coffre = platform::trousseau_fichier(tmp / "t");
  ASSERT_TRUE(coffre->set_password("../svc", "a/../../b", "s").ok());
  EXPECT_EQ(**coffre->get_password("../svc", "a/../../b"), "s");
  // A name used as a raw path would have left something beside "t". The folder above it holds "t"
  // alone, and "t" holds exactly one entry.
  EXPECT_EQ(contenu_du_dossier(tmp.chemin()), (std::vector<std::string>{"t"}));
  EXPECT_EQ(contenu_du_dossier(tmp / "t").size(), 1u);
}

// The file store checks an entry before it reads it: wider permissions or a link make the read
// fail with an error, and not look like an absent secret.
TEST(CoffreFichier, refuse_une_entree_ouverte_aux_autres_ou_un_lien) {
  tests::DossierTemporaire tmp;
  const auto dossier = tmp / "t";
  auto coffre = platform::trousseau_fichier(dossier);
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  ::chmod((dossier / "orvalin-hub.email").c_str(), 0644);
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "email").ok());

  // The link's target is a readable file with known content, so the failed read below comes from
  // the entry being a link, and the last check can tell whether a write went through it.
  tests::ecrire_fichier(tmp / "ailleurs", "secret d'un autre");
  fs::create_symlink(tmp / "ailleurs", dossier / "orvalin-hub.refresh_token");
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "refresh_token").ok());
  // Writing replaces the link itself, never the file it points to.
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt").ok());
  EXPECT_EQ(tests::lire_fichier(tmp / "ailleurs"), "secret d'un autre");
}

// The folder exists beforehand with mode 0755, so creating it with the right mode is not enough:
// the store has to tighten one it did not make.
TEST(CoffreFichier, resserre_un_dossier_trop_ouvert) {
  tests::DossierTemporaire tmp;
  const auto dossier = tmp / "t";
  fs::create_directories(dossier);
  ::chmod(dossier.c_str(), 0755);
  ASSERT_TRUE(platform::trousseau_fichier(dossier)->set_password("s", "c", "x").ok());
  EXPECT_EQ(mode_de(dossier), 0700u);
}

TEST(CoffreChoix, sans_bus_de_session_le_trousseau_est_le_fichier_local) {
  tests::DossierTemporaire tmp;
  VariableTemporaire bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // Unsetting the address is not enough, because GLib then looks for a socket named "bus" in
  // XDG_RUNTIME_DIR. An empty folder there keeps the developer's real session bus out of the test.
  VariableTemporaire execution("XDG_RUNTIME_DIR", tmp.chemin().c_str());
  EXPECT_FALSE(platform::service_de_secrets_joignable());
  auto coffre = platform::trousseau_du_systeme(tmp / "local");
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  EXPECT_EQ(tests::lire_fichier(tmp / "local" / "trousseau" / "orvalin-hub.email"), "a@b.fr");
}

// A private session bus with a keyring, unlocked as a desktop session has it
// or fresh; one per process (GLib keeps one session connection for the whole
// process), stopped when it goes.
class BusPrive {
 public:
  // Built on first use and shared by the CoffreSecretService tests, which therefore share one
  // keyring as well: each has to delete the entries it stores. It is destroyed when the process
  // exits.
  static BusPrive& instance() {
    static BusPrive bus(true);
    return bus;
  }
  // Without `avec_collection` the keyring starts as a fresh one does: no
  // login collection, so the default alias names nothing and writes fail.
  explicit BusPrive(bool avec_collection) {
    // A missing program is not a failure: the reason goes into absence_, both pids stay at -1, and
    // callers skip the test with that text.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 ||
        ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
      absence_ = "dbus-daemon ou gnome-keyring-daemon absent (paquets dbus, gnome-keyring)";
      return;
    }
    donnees_ = tmp_.chemin();
    auto env = platform::environnement_du_processus();
    // The home, data and runtime folders all point into the temporary folder, so the keyring
    // daemon works on files of its own and not on those of the user running the tests.
    env["HOME"] = donnees_;
    env["XDG_DATA_HOME"] = donnees_ / "data";
    env["XDG_RUNTIME_DIR"] = donnees_;
    pid_bus_ = lancer({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog",
                       "--print-address=1"},
                      env, "", &sortie_bus_);
    std::string adresse;
    // The daemon prints its address as one line and keeps running, so reading to the end of the
    // stream would block; the loop stops at the newline. If the daemon exits first, read returns 0
    // and the address is empty or cut short.
    char c;
    while (pid_bus_ > 0 && ::read(sortie_bus_, &c, 1) == 1 && c != '\n') adresse += c;
    if (adresse.empty()) {
      absence_ = "bus de session impossible à lancer";
      return;
    }
    // Set in two places: `env` is the copy handed to the keyring daemon, while setenv changes this
    // process, where GLib looks up the session bus. The setenv has to come before the first call
    // that connects.
    env["DBUS_SESSION_BUS_ADDRESS"] = adresse;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
    if (avec_collection)  // it reads the password on its input: an empty one makes it fail
      pid_trousseau_ = lancer({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                               "--components=secrets"},
                              env, "\n", nullptr);
    else
      pid_trousseau_ = lancer({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"},
                              env, "", nullptr);
    // Being started does not mean being ready, so the service is polled until it answers.
    if (!tests::sonder_jusqu_a([] { return platform::service_de_secrets_joignable(); }))
      absence_ = "gnome-keyring-daemon ne répond pas sur le bus privé";
    // The daemon owns its name on the bus before it has made and unlocked
    // the login collection from the password it read.
    else if (avec_collection && !tests::sonder_jusqu_a([] { return collection_par_defaut(); }))
      absence_ = "gnome-keyring-daemon n'a pas créé sa collection par défaut";
  }

  // Whether the service names a default collection ("/" when there is none)
  // and that collection is unlocked: the daemon may publish the alias before
  // it has unlocked the collection with the password it read, and a secret
  // stored in between would ask a prompt no one can answer here.
  static bool collection_par_defaut() {
    // Each call returns a new reference to the same shared connection, released at the end of the
    // function. Any failed step leaves the answer at false, which lets the caller's polling simply
    // try again.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // Errors are not asked for: a failure, a 5000 ms timeout or a reply that is not "(o)" all come
    // back as null. The call takes over the floating variant made for its arguments.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                              "org.freedesktop.Secret.Service", "ReadAlias",
                                              g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    bool ouverte = false;
    if (r) {
      const gchar* chemin = nullptr;
      // "&o" borrows the path from inside `r` without copying it, so `r` must live until the
      // second call has used `chemin`.
      g_variant_get(r, "(&o)", &chemin);
      if (chemin && std::string_view(chemin) != "/") {
        GVariant* verrou = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", chemin, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (verrou) {
          GVariant* valeur = nullptr;
          // Properties.Get wraps its answer in a variant. "v" hands out a new reference to the
          // inner value, hence its own unref besides the one on `verrou`.
          g_variant_get(verrou, "(v)", &valeur);
          // The type is checked before the boolean is read, since g_variant_get_boolean requires a
          // boolean. The property says "locked", so the result is its opposite.
          ouverte = valeur && g_variant_is_of_type(valeur, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(valeur);
          if (valeur) g_variant_unref(valeur);
          g_variant_unref(verrou);
        }
      }
      g_variant_unref(r);
    }
    g_object_unref(bus);
    return ouverte;
  }

  // Empty when the bus and the keyring are usable; otherwise the text to show when skipping. Check
  // it before relying on anything else here.
  const std::string& raison_d_absence() const { return absence_; }
  const fs::path& donnees() const { return donnees_; }

  ~BusPrive() {
    // GLib's shared session connection ends the process when its bus goes away.
    if (pid_bus_ > 0) {
      if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        // Must come before the daemons are signalled: with the flag still on, closing the bus
        // would end the test process itself.
        g_dbus_connection_set_exit_on_close(c, FALSE);
        g_object_unref(c);
      }
    }
    // The keyring goes first, while the bus it is connected to still runs. Each child is waited
    // for, so none remains as a zombie or still writes in the temporary folder when the members
    // are destroyed.
    for (pid_t pid : {pid_trousseau_, pid_bus_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (sortie_bus_ >= 0) ::close(sortie_bus_);
  }

 private:
  // Starts a program as our own child (so it is reaped), feeding `entree` on
  // its standard input; its standard output comes back through `sortie` when
  // asked, else goes to /dev/null.
  static pid_t lancer(const std::vector<std::string>& arguments, const platform::Environnement& env,
                      const std::string& entree, int* sortie) {
    // O_CLOEXEC keeps the parent's pipe ends out of the child, while the copies made by dup2 on
    // descriptors 0 and 1 lose the flag and survive the exec. An inherited write end of `in` would
    // stop the child from seeing the end of its own input.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (sortie) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers but does not modify the strings; they belong to
    // `arguments`, which outlives the call.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Done in two passes: the pointers are taken only once every line is in place, because a
    // growing vector moves its strings and would leave earlier pointers dangling.
    std::vector<std::string> lignes;
    for (const auto& [k, v] : env) lignes.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& l : lignes) envp.push_back(l.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as a path with no PATH search, so callers give absolute paths. On failure
    // the pid is -1, which the constructor and the destructor both treat as "not started".
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    // The parent then closes the ends the child uses. Keeping out[1] open would make the read of
    // the bus address wait forever if the daemon died, since the pipe would still have a writer.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The input is a few bytes and fits in the pipe's buffer, so the write does not wait for the
    // child to read. Closing in[1] afterwards gives the child its end of input. `(void)!` silences
    // the unused result warning.
    if (!entree.empty()) (void)!::write(in[1], entree.data(), entree.size());
    ::close(in[1]);
    // Ownership of the read end passes to the caller; BusPrive keeps it open until its destructor.
    if (sortie) *sortie = out[0];
    else ::close(out[0]);
    return pid;
  }

  // Outlives both daemons: the destructor's body stops them before any member is destroyed.
  tests::DossierTemporaire tmp_;
  fs::path donnees_;
  pid_t pid_bus_ = -1;
  pid_t pid_trousseau_ = -1;
  int sortie_bus_ = -1;
  std::string absence_;
};

// Calling GTEST_SKIP in SetUp also skips the test's body, so the tests below can assume a working
// keyring. The folder is new for each test, while the keyring is shared.
class CoffreSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BusPrive::instance().raison_d_absence().empty())
      GTEST_SKIP() << BusPrive::instance().raison_d_absence();
  }
  tests::DossierTemporaire tmp;
};

TEST_F(CoffreSecretService, garde_les_secrets_dans_le_trousseau_de_la_session) {
  ASSERT_TRUE(platform::service_de_secrets_joignable());
  auto coffre = platform::trousseau_du_systeme(tmp / "local");
  // Checked before the first operation and again after the writes: choosing the keyring must not
  // create the local folder, and neither must using it.
  EXPECT_FALSE(fs::exists(tmp / "local" / "trousseau"));

  auto vide = coffre->get_password("orvalin-hub", "refresh_token");
  ASSERT_TRUE(vide.ok()) << vide.erreur().message;
  EXPECT_FALSE(vide->has_value());
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  // The second write to the same account has to replace the first value; the read below would show
  // an old one.
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-2");
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "email"), "a@b.fr");
  EXPECT_FALSE(fs::exists(tmp / "local" / "trousseau")) << "rien n'est écrit dans un fichier";

  // Where secret-tool is installed, it reads the entry independently of the code under test. This
  // also fixes the attribute names, "service" and "account", by which other programs find the
  // secret.
  if (::access("/usr/bin/secret-tool", X_OK) == 0) {
    auto env = platform::environnement_du_processus();
    auto lu = tests::executer("/usr/bin/secret-tool",
                              {"lookup", "service", "orvalin-hub", "account", "refresh_token"}, env);
    EXPECT_EQ(lu.sortie, "rt-2");
  }

  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "refresh_token").ok());
  auto absent = coffre->delete_password("orvalin-hub", "refresh_token");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().code, platform::SECRET_ABSENT);
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "refresh_token")->has_value());
  // Leaves the shared keyring without entries for the next test of this fixture.
  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "email").ok());
}

// Puts the memory layer over the real keyring and checks that each change reaches the keyring at
// once, and not just the copy in memory.
TEST_F(CoffreSecretService, la_session_gardee_en_memoire_ecrit_chaque_rotation_dans_le_trousseau) {
  auto coffre = platform::trousseau_en_memoire(platform::trousseau_du_systeme(tmp / "local"));
  // Opens a new store without the memory layer on each call, so the answer comes from the keyring.
  // A read error becomes a text value, which can equal neither the expected secret nor nullopt and
  // so appears in the failure message.
  auto du_trousseau = [&](const char* compte) {
    auto lu = platform::trousseau_du_systeme(tmp / "local")->get_password("orvalin-hub", compte);
    return lu.ok() ? *lu : std::optional<std::string>("illisible : " + lu.erreur().message);
  };
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-1");
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-2");
  EXPECT_EQ(du_trousseau("refresh_token"), "rt-2") << "la rotation est dans le trousseau";
  EXPECT_EQ(du_trousseau("email"), "a@b.fr");
  EXPECT_FALSE(fs::exists(tmp / "local" / "trousseau")) << "rien n'est écrit dans un fichier";

  for (const char* compte : {"refresh_token", "email"})
    ASSERT_TRUE(coffre->delete_password("orvalin-hub", compte).ok()) << compte;
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "refresh_token")->has_value());
  EXPECT_EQ(du_trousseau("refresh_token"), std::nullopt);
  EXPECT_EQ(du_trousseau("email"), std::nullopt);
}

// Covers two ways for a service to be present but useless: one that answers reads and refuses
// writes, and one that fails with an error. In both, the write must succeed by going to the local
// file.
TEST(CoffreRepli, un_service_qui_refuse_d_enregistrer_laisse_la_session_au_fichier_local) {
  auto sans_collection = std::make_shared<tests::TrousseauMemoire>();
  sans_collection->refuser_les_ecritures_de("refresh_token");
  struct Cas {
    const char* nom;
    std::shared_ptr<platform::Trousseau> service;
  };
  for (const Cas& cas : {Cas{"sans collection", sans_collection},
                         Cas{"verrouillé", std::make_shared<tests::TrousseauEnEchec>(commun::Erreur::de(
                                           "trousseau_inaccessible", "trousseau : collection verrouillée"))}}) {
    SCOPED_TRACE(cas.nom);
    tests::DossierTemporaire tmp;
    soutien::CaptureDuJournal journal;
    auto coffre = platform::trousseau_avec_repli(cas.service, platform::trousseau_fichier(tmp / "t"),
                                                 (tmp / "t").string());
    ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
    EXPECT_EQ(tests::lire_fichier(tmp / "t" / "orvalin-hub.refresh_token"), "rt-1");
    EXPECT_EQ(mode_de(tmp / "t" / "orvalin-hub.refresh_token"), 0600u);
    auto lu = coffre->get_password("orvalin-hub", "refresh_token");
    ASSERT_TRUE(lu.ok()) << lu.erreur().message;
    EXPECT_EQ(**lu, "rt-1");
    // One log line is expected for the write and the read together, so the notice is not repeated
    // with each operation.
    EXPECT_EQ(journal.combien_contiennent("gardé dans " + (tmp / "t").string()), 1u) << "le journal dit où est la session";
    EXPECT_EQ(journal.combien_contiennent("rt-1"), 0u) << "jamais le secret lui-même";

    // The local copy goes away in both cases, but the result differs. The first service can say it
    // holds nothing, so the deletion succeeds; the second cannot confirm it, so the caller gets an
    // error even though the file is gone.
    ASSERT_TRUE(coffre->delete_password("orvalin-hub", "refresh_token").ok() ==
                (cas.service == sans_collection));
    EXPECT_FALSE(fs::exists(tmp / "t" / "orvalin-hub.refresh_token"));
  }
}

// Walks one entry through both stores: refused by the service and kept in the file, then accepted
// by the service and removed from the file, then deleted.
TEST(CoffreRepli, l_entree_revient_au_service_des_qu_il_enregistre_et_la_copie_locale_disparait) {
  tests::DossierTemporaire tmp;
  auto service = std::make_shared<tests::TrousseauMemoire>();
  auto coffre = platform::trousseau_avec_repli(service, platform::trousseau_fichier(tmp / "t"),
                                               (tmp / "t").string());
  // An old token stays in the service when it starts refusing: the newer one
  // in the file store is the one read.
  service->poser("refresh_token", "rt-ancien");
  service->refuser_les_ecritures_de("refresh_token");
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-1");

  // The service takes the token again from here on: the next write lands there, and the local file
  // must go, or a stale copy could be read later.
  service->refuser_les_ecritures_de("");
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  EXPECT_EQ(service->lire("refresh_token"), "rt-2");
  EXPECT_FALSE(fs::exists(tmp / "t" / "orvalin-hub.refresh_token"));
  EXPECT_EQ(**coffre->get_password("orvalin-hub", "refresh_token"), "rt-2");

  // Signing out clears both stores; a second time finds nothing anywhere.
  service->refuser_les_ecritures_de("email");
  // At this point the email is in the file and the token in the service, so the two deletions
  // below each find their entry in a different store.
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok());
  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "refresh_token").ok());
  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "email").ok());
  EXPECT_EQ(service->nombre_d_entrees(), 0u);
  EXPECT_FALSE(fs::exists(tmp / "t" / "orvalin-hub.email"));
  auto absent = coffre->delete_password("orvalin-hub", "email");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().code, platform::SECRET_ABSENT);
  EXPECT_FALSE(coffre->get_password("orvalin-hub", "email")->has_value());
}

TEST(CoffreRepli, un_trousseau_neuf_sans_collection_sur_le_bus_garde_la_session_dans_le_fichier) {
  tests::dans_un_processus_neuf([] {
    tests::DossierTemporaire tmp;
    // Results are combined with `&=`, which still runs the check on its right after a failure, so
    // one run reports every broken expectation. The returned value is the verdict of the child
    // process.
    bool ok = true;
    {
      // The inner block ends the bus, and before it the store declared after it, ahead of the
      // return. The temporary folder is declared outside and outlives both.
      BusPrive bus(false);
      if (!bus.raison_d_absence().empty()) {
        std::fprintf(stderr, "ignoré : %s\n", bus.raison_d_absence().c_str());
        // Missing daemons count as a pass here, with the reason on stderr.
        return true;
      }
      ok &= tests::verifier(platform::service_de_secrets_joignable(), "le service répond");
      auto coffre = platform::trousseau_du_systeme(tmp / "local");
      ok &= tests::verifier(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok(),
                            "la session est enregistrée");
      ok &= tests::verifier(tests::lire_fichier(tmp / "local" / "trousseau" / "orvalin-hub.refresh_token") == "rt-1",
                            "dans le fichier local");
      auto lu = coffre->get_password("orvalin-hub", "refresh_token");
      ok &= tests::verifier(lu.ok() && lu->has_value() && **lu == "rt-1", "relue depuis le fichier local");
      // A later process reads it back through a fresh store.
      auto relu = platform::trousseau_du_systeme(tmp / "local")->get_password("orvalin-hub", "refresh_token");
      ok &= tests::verifier(relu.ok() && relu->has_value() && **relu == "rt-1", "relue par un autre trousseau");
    }
    return ok;
  });
}

// The counter of reads on the source proves when memory answers: it goes from 2 to 3 after a
// refused write and to 4 after a deletion, and stays still otherwise.
TEST(CoffreEnMemoire, le_trousseau_n_est_relu_qu_apres_une_ecriture_refusee_ou_un_effacement) {
  auto source = std::make_shared<tests::TrousseauMemoire>();
  source->poser("refresh_token", "rt-1");
  auto coffre = platform::trousseau_en_memoire(source);
  auto lire = [&](const char* compte) { return coffre->get_password("orvalin-hub", compte).valeur(); };

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lire("refresh_token"), "rt-1");
    EXPECT_EQ(lire("email"), std::nullopt) << "une absence se garde aussi";
  }
  // Ten reads in the loop, two accounts, two reads of the source: one for the token and one for
  // the missing email, whose absence is remembered like a value.
  EXPECT_EQ(source->lectures(), 2);

  // A rotation goes through to the store and is read back from memory.
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  EXPECT_EQ(source->lire("refresh_token"), "rt-2");
  EXPECT_EQ(lire("refresh_token"), "rt-2");
  EXPECT_EQ(source->lectures(), 2);

  // A write the store refused: what it holds is read again.
  source->refuser_les_ecritures_de("refresh_token");
  // The caller sees the refusal, and memory must hold neither rt-3, which was not stored, nor an
  // assumption about the old value: the source is asked again and still gives rt-2.
  EXPECT_FALSE(coffre->set_password("orvalin-hub", "refresh_token", "rt-3").ok());
  EXPECT_EQ(lire("refresh_token"), "rt-2");
  EXPECT_EQ(source->lectures(), 3);

  // Signing out: the next read asks the store.
  ASSERT_TRUE(coffre->delete_password("orvalin-hub", "refresh_token").ok());
  EXPECT_EQ(lire("refresh_token"), std::nullopt);
  EXPECT_EQ(source->lectures(), 4);
}

// A bus that takes connections and never answers them, or closes them late
// without a word: the store gives up on it within its bound, keeps a write
// in the file store, and connects once for all its operations.
TEST(CoffreBusLent, un_bus_qui_ne_repond_pas_n_arrete_aucune_operation_et_n_est_appele_qu_une_fois) {
  struct Cas {
    const char* nom;
    // How long the fake bus holds a connection before closing it; without a value it stays open
    // and silent.
    std::optional<std::chrono::milliseconds> tenue;
    // The bound given to the store. The silent case has to wait it out, so it uses a short 300 ms;
    // the other case ends by itself after 50 ms and keeps the normal bound.
    std::chrono::milliseconds delai;
  };
  for (const Cas& cas : {Cas{"muet", std::nullopt, 300ms}, Cas{"lent", 50ms, platform::DELAI_DU_SERVICE_DE_SECRETS}}) {
    SCOPED_TRACE(cas.nom);
    // Each case needs its own process, because GLib would give the second one the session
    // connection of the first.
    tests::dans_un_processus_neuf([&cas] {
      tests::DossierTemporaire tmp;
      tests::BusLent bus(tmp / "bus", cas.tenue);
      if (!tests::verifier(bus.pret(), "le bus factice écoute")) return false;
      VariableTemporaire adresse("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str());
      auto coffre = platform::trousseau_du_systeme(tmp / "local", cas.delai);
      bool ok = true;
      auto vide = coffre->get_password("orvalin-hub", "refresh_token");
      // The two buses lead to different first reads. A closed connection means there is no
      // service, so the empty file store answers "absent"; a silent one gives a distinct error, so
      // the caller does not take silence for a missing secret.
      if (cas.tenue) {
        ok &= tests::verifier(vide.ok() && !vide->has_value(), "sans service de secrets : le fichier, vide");
      } else {
        ok &= tests::verifier(!vide.ok() && vide.erreur().code == platform::TROUSSEAU_SANS_REPONSE,
                              "un bus muet : l'erreur du trousseau sans réponse");
      }
      ok &= tests::verifier(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok(),
                            "le jeton est gardé");
      ok &= tests::verifier(tests::lire_fichier(tmp / "local" / "trousseau" / "orvalin-hub.refresh_token") == "rt-1",
                            "dans le fichier de ce poste");
      for (int i = 0; i < 5; ++i) {
        auto lu = coffre->get_password("orvalin-hub", "refresh_token");
        ok &= tests::verifier(lu.ok() && lu->has_value() && **lu == "rt-1", "relu du fichier");
      }
      ok &= tests::verifier(coffre->set_password("orvalin-hub", "email", "a@b.fr").ok(), "l'adresse est gardée");
      // Eight operations have run by now: one read, one write, five reads and one more write. A
      // second connection would mean that a later operation had tried the bus again and could have
      // paid the delay again.
      ok &= tests::verifier(bus.connexions() == 1, "une seule connexion au bus");
      if (bus.connexions() != 1) std::fprintf(stderr, "%d connexions\n", bus.connexions());
      return ok;
    });
  }
}

// A Secret Service whose deletions can be held, as a bus that stalls during a
// sign-out does; a held deletion completes once let go.
class ServiceARetenue final : public platform::Trousseau {
 public:
  commun::Resultat<std::optional<std::string>> get_password(const std::string& s, const std::string& c) override {
    return entrees_.get_password(s, c);
  }
  commun::Resultat<void> set_password(const std::string& s, const std::string& c, const std::string& v) override {
    return entrees_.set_password(s, c, v);
  }
  // The deletion is counted first, then waits while the service is held, and only then touches the
  // entries. A caller that gives up in the meantime therefore leaves a deletion that still takes
  // effect later.
  commun::Resultat<void> delete_password(const std::string& s, const std::string& c) override {
    {
      std::unique_lock garde(verrou_);
      ++commencees_;
      ++en_cours_;
      // Waiting releases verrou_, so other deletions can start and retenir can get in. The
      // predicate lets the call straight through when nothing is held and covers spurious wakeups.
      lache_.wait(garde, [this] { return !retenu_; });
    }
    // Runs before en_cours_ goes down, so once effacements_finis sees zero, the entries are really
    // gone.
    auto r = entrees_.delete_password(s, c);
    {
      std::lock_guard garde(verrou_);
      --en_cours_;
    }
    // Rung after verrou_ is released, because the condition in effacements_finis takes the same
    // lock.
    fin_.sonner();
    return r;
  }
  void retenir(bool oui) {
    {
      std::lock_guard garde(verrou_);
      // Changed under the lock so that a deletion cannot test the old value and then miss the
      // notification. Notifying when `oui` is true does no harm, as waiters test the flag again.
      retenu_ = oui;
    }
    lache_.notify_all();
  }
  // Whether `n` deletions were asked in all and each has completed.
  bool effacements_finis(int n) {
    return fin_.attendre_que([this, n] {
      std::lock_guard garde(verrou_);
      // Both counters are needed: en_cours_ alone is also 0 before a deletion has begun. The
      // equality is strict, so more deletions than `n` fail the check too.
      return commencees_ == n && en_cours_ == 0;
    });
  }
  // Looks straight at the entries and is not affected by the hold, so a test can see what the
  // service still has while a deletion waits.
  std::optional<std::string> lire(const std::string& compte) { return entrees_.lire(compte); }

 private:
  tests::TrousseauMemoire entrees_;
  std::mutex verrou_;
  std::condition_variable lache_;
  tests::Sonnette fin_;
  bool retenu_ = false;  // guarded by verrou_
  int en_cours_ = 0;     // guarded by verrou_
  int commencees_ = 0;   // guarded by verrou_
};

// A sign-out whose deletion the service does not confirm in time must not
// let the next process read the old session back from the keyring.
TEST(CoffreEffacement, un_effacement_non_confirme_laisse_l_entree_effacee_jusqu_a_ce_que_le_service_le_fasse) {
  tests::DossierTemporaire tmp;
  auto service = std::make_shared<ServiceARetenue>();
  // Hands the same service to each store built from it. A new store with the same folder then
  // stands for the next process, which shares just the service and the disk with the previous one.
  const platform::FabriqueTrousseau fabrique = [service] { return service; };
  const auto joignable = [] { return true; };
  const auto processus = [&] { return platform::trousseau_du_systeme(tmp / "local", fabrique, joignable, 200ms); };
  // Folds the three outcomes into one string, a secret, "(aucune)" or "(erreur) ...", so an error
  // cannot pass for an absent entry in the comparisons.
  const auto lu_par = [](const std::shared_ptr<platform::Trousseau>& t) {
    auto lu = t->get_password("orvalin-hub", "refresh_token");
    return lu.ok() ? lu->value_or("(aucune)") : "(erreur) " + lu.erreur().message;
  };

  auto premier = processus();
  ASSERT_TRUE(premier->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  ASSERT_EQ(service->lire("refresh_token"), "rt-1");

  service->retenir(true);
  auto efface = premier->delete_password("orvalin-hub", "refresh_token");
  // The 200 ms bound runs out while the deletion is held, so the sign-out is reported as
  // unconfirmed and not as done.
  ASSERT_FALSE(efface.ok());
  EXPECT_EQ(efface.erreur().code, platform::TROUSSEAU_SANS_REPONSE);
  EXPECT_EQ(service->lire("refresh_token"), "rt-1") << "le service n'a encore rien effacé";
  EXPECT_EQ(lu_par(premier), "(aucune)");
  EXPECT_EQ(lu_par(processus()), "(aucune)") << "le processus suivant ne relit pas l'ancienne session";

  // The service answers again: the held deletions complete (the sign-out's
  // and one tried again by each read), the next read confirms it and nothing
  // of the session stays on this machine.
  service->retenir(false);
  // Three deletions: the one from the sign-out, one from the read by `premier` and one from the
  // read by the second store. Waiting for all of them makes the next lines independent of thread
  // timing.
  ASSERT_TRUE(service->effacements_finis(3));
  EXPECT_EQ(service->lire("refresh_token"), std::nullopt);
  auto suivant = processus();
  EXPECT_EQ(lu_par(suivant), "(aucune)");
  // Once the deletion is confirmed, no entry may stay in the local folder, neither the secret nor
  // a trace of the pending deletion.
  EXPECT_TRUE(contenu_du_dossier(platform::dossier_du_trousseau_local(tmp / "local")).empty());

  // A new sign-in is read back, by this process and the next.
  ASSERT_TRUE(suivant->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  EXPECT_EQ(lu_par(suivant), "rt-2");
  EXPECT_EQ(lu_par(processus()), "rt-2");
}

// A new secret written while a deletion is still unconfirmed wins over it.
TEST(CoffreEffacement, une_nouvelle_session_ecrite_apres_un_effacement_non_confirme_est_relue) {
  tests::DossierTemporaire tmp;
  auto service = std::make_shared<ServiceARetenue>();
  const platform::FabriqueTrousseau fabrique = [service] { return service; };
  auto coffre = platform::trousseau_du_systeme(tmp / "local", fabrique, [] { return true; }, 200ms);
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-1").ok());
  service->retenir(true);
  ASSERT_FALSE(coffre->delete_password("orvalin-hub", "refresh_token").ok());
  service->retenir(false);
  // The late deletion has to finish before the new write; otherwise it could remove rt-2 from the
  // service and the test would depend on timing. The count is 1 because no read took place in
  // between.
  ASSERT_TRUE(service->effacements_finis(1));
  ASSERT_TRUE(coffre->set_password("orvalin-hub", "refresh_token", "rt-2").ok());
  // Read through a new store, so the answer cannot come from anything `coffre` keeps in memory:
  // the unconfirmed deletion must no longer hide the entry.
  auto lu = platform::trousseau_du_systeme(tmp / "local", fabrique, [] { return true; }, 200ms)
                ->get_password("orvalin-hub", "refresh_token");
  ASSERT_TRUE(lu.ok() && lu->has_value());
  EXPECT_EQ(**lu, "rt-2");
}

TEST(Navigateur, ouvre_une_adresse_https_par_xdg_open_sans_shell) {
  tests::DossierTemporaire tmp;
  const auto recu = tmp / "recu";
  tests::ecrire_fichier(tmp / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s' \"$1\" > '" + recu.string() + ".tmp'\n/bin/mv '" +
                            recu.string() + ".tmp' '" + recu.string() + "'\n");
  ::chmod((tmp / "bin" / "xdg-open").c_str(), 0755);
  VariableTemporaire path("PATH", (tmp / "bin").c_str());

  // The address is full of shell syntax: a command substitution, a separator, quotes, a pipe and
  // backticks. If a shell parsed it, the text received would differ or the file "pirate" would
  // appear.
  const std::string adresse = "https://accounts.google.test/o?a=1&b=$(touch${IFS}" +
                              (tmp / "pirate").string() + ");c='x'|`id`";
  ASSERT_TRUE(platform::ouvrir_dans_le_navigateur(adresse));
  // Polled because the call may return before the program it started has written its file.
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return fs::exists(recu); }));
  EXPECT_EQ(tests::lire_fichier(recu), adresse);
  EXPECT_FALSE(fs::exists(tmp / "pirate"));

  // Refused in turn: plain http, a file address, a line break inside an https address, and a
  // leading dash that a program could take for an option.
  for (const std::string refusee : {"http://accounts.google.test/", "file:///etc/passwd",
                                    "https://a.test/\nx", "-https://a.test/"})
    EXPECT_FALSE(platform::ouvrir_dans_le_navigateur(refusee)) << refusee;

  // Points PATH at a folder with no xdg-open in it: a valid address must then give false, not a
  // silent success.
  VariableTemporaire sans("PATH", (tmp / "vide").c_str());
  EXPECT_FALSE(platform::ouvrir_dans_le_navigateur("https://a.test/"));
}

// The replacement sits behind the address check: the http address returns false without reaching
// the hook, so just one address is recorded.
TEST(Navigateur, un_crochet_remplace_l_ouverture) {
  std::vector<std::string> ouvertes;
  auto ancien = platform::remplacer_l_ouvreur_de_navigateur([&](const std::string& a) {
    ouvertes.push_back(a);
    return true;
  });
  EXPECT_TRUE(platform::ouvrir_dans_le_navigateur("https://a.test/x"));
  EXPECT_FALSE(platform::ouvrir_dans_le_navigateur("http://a.test/x"));
  // The hook captures `ouvertes` by reference, so the previous opener has to be back before this
  // test ends and the vector is destroyed.
  platform::remplacer_l_ouvreur_de_navigateur(ancien);
  EXPECT_EQ(ouvertes, (std::vector<std::string>{"https://a.test/x"}));
}

}  // namespace
}  // namespace orvalin::identity
