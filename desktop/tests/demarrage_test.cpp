// The command line and the one-shell-per-data-folders guard.
#include <atomic>

#include "support/banc_coquille.hpp"

namespace orvalin::coquille::tests {
namespace {
using lib::InstanceUnique;
using lib::OptionsVerification;

TEST(CoquilleDemarrage, lit_le_mode_dans_la_ligne_de_commande) {
  struct Cas {
    std::vector<std::string> arguments;
    OptionsVerification attendu;
  };
  const std::vector<Cas> cas = {
      {{"Orvalin"}, {}},
      {{"Orvalin", "--verifier-maj"}, {}},
      {{"Orvalin", "--telecharger", "--installer"}, {std::nullopt, true, true}},
      {{"Orvalin", "--verifier-maj", "r.json"}, {"r.json", false, false}},
      {{"Orvalin", "--verifier-maj", "--installer"}, {"--installer", false, true}},
      {{"Orvalin", "--verifier-maj", "a", "--verifier-maj", "b", "--telecharger"}, {"a", true, false}},
      {{"Orvalin", "--VERIFIER-MAJ", "a"}, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(lib::lire_ligne_de_commande(c.arguments), c.attendu) << c.arguments.size();
}

TEST(CoquilleDemarrage, trouve_les_dossiers_du_runtime_comme_lui) {
  using Env = std::map<std::string, std::string>;
  struct Cas {
    Env env;
    std::string itinerant, local;
  };
  const std::vector<Cas> cas = {
      {{{"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}, {"HOME", "/h"}}, "/a/Orvalin", "/l/Orvalin"},
      {{{"APPDATA", ""}, {"HOME", "/h"}}, "/h/.config/Orvalin", "/h/.local/share/Orvalin"},
      {{{"XDG_CONFIG_HOME", "/x/c"}, {"XDG_DATA_HOME", "relatif"}, {"HOME", "/h"}}, "/x/c/Orvalin",
       "/h/.local/share/Orvalin"},
  };
  for (const auto& c : cas) {
    const auto d = lib::dossiers_du_runtime(c.env);
    EXPECT_EQ(d.itinerant, c.itinerant);
    EXPECT_EQ(d.local, c.local);
  }
}

TEST(CoquilleInstance, une_seconde_coquille_sur_les_memes_dossiers_ramene_la_premiere) {
  orvalin::tests::DossierTemporaire dossier;
  const lib::DossiersDuRuntime memes{dossier / "itinerant", dossier / "local"};
  InstanceUnique::Issue issue{};
  auto premiere = InstanceUnique::prendre(memes, issue);
  ASSERT_TRUE(premiere);
  EXPECT_EQ(issue, InstanceUnique::Issue::premiere);

  std::atomic<int> appels{0};
  orvalin::tests::Sonnette servie;  // rung by the hook after each call counted
  // A request before the window's hook is kept for it.
  auto seconde = InstanceUnique::prendre(memes, issue);
  EXPECT_FALSE(seconde);
  EXPECT_EQ(issue, InstanceUnique::Issue::deja_ouverte);
  // Whether the request came in before the hook (kept for it) or comes after, it is served once.
  premiere->sur_premier_plan([&] {
    ++appels;
    servie.sonner();
  });
  EXPECT_TRUE(servie.attendre_que([&] { return appels.load() >= 1; }));
  EXPECT_EQ(appels.load(), 1);

  // Only the local folder shared: still the same stores.
  EXPECT_FALSE(InstanceUnique::prendre({dossier / "autre", dossier / "local"}, issue));
  EXPECT_TRUE(servie.attendre_que([&] { return appels.load() >= 2; }));
  EXPECT_EQ(appels.load(), 2);

  // A rig with its own scratch folders runs beside it.
  auto a_cote = InstanceUnique::prendre({dossier / "banc", dossier / "banc"}, issue);
  ASSERT_TRUE(a_cote);
  EXPECT_EQ(issue, InstanceUnique::Issue::premiere);

  // Once the first one is gone, the folders are free again.
  premiere.reset();
  auto apres = InstanceUnique::prendre(memes, issue);
  EXPECT_TRUE(apres);
  EXPECT_EQ(issue, InstanceUnique::Issue::premiere);
}

TEST(CoquilleInstance, le_verrou_tient_contre_un_autre_processus) {
  orvalin::tests::DossierTemporaire dossier;
  const lib::DossiersDuRuntime memes{dossier / "i", dossier / "l"};
  InstanceUnique::Issue issue{};
  auto premiere = InstanceUnique::prendre(memes, issue);
  ASSERT_TRUE(premiere);
  std::atomic<int> appels{0};
  orvalin::tests::Sonnette servie;  // rung by the hook after each call counted
  premiere->sur_premier_plan([&] {
    ++appels;
    servie.sonner();
  });
  const pid_t enfant = ::fork();
  if (enfant == 0) {
    InstanceUnique::Issue i{};
    auto autre = InstanceUnique::prendre(memes, i);
    ::_exit(!autre && i == InstanceUnique::Issue::deja_ouverte ? 0 : 1);
  }
  int statut = 0;
  ::waitpid(enfant, &statut, 0);
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  EXPECT_TRUE(servie.attendre_que([&] { return appels.load() >= 1; }));
  EXPECT_EQ(appels.load(), 1);
}

}  // namespace
}  // namespace orvalin::coquille::tests
