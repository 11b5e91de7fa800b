// The updater against a fake update server: manifest check, streamed download
// with its signature, the installer started from the checked file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "maj/banc_maj.hpp"
#include "maj/maj.hpp"
#include "support/attente.hpp"

namespace orvalin::coquille::maj {
namespace {

using orvalin::tests::DossierTemporaire;
using tests::ClesMinisign;
using tests::Livraison;
using tests::ServeurMaj;

TEST(MajVersion, ordonne_selon_les_versions_semantiques) {
  const std::pair<const char*, const char*> croissantes[] = {
      {"0.3.5", "0.3.6"},          {"0.3.5", "0.10.0"},        {"0.9.9", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0"},     {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.2", "1.0.0-alpha.10"},
      {"1.0.0-2", "1.0.0-alpha"},  {"1.0.0-beta", "1.0.0-rc"},
  };
  for (const auto& [petite, grande] : croissantes) {
    auto a = VersionSemantique::lire(petite), b = VersionSemantique::lire(grande);
    ASSERT_TRUE(a && b) << petite << " " << grande;
    EXPECT_LT(*a, *b) << petite << " < " << grande;
  }
  // Build metadata takes no part in the comparison, so a rebuild of the same version is not an
  // update.
  EXPECT_EQ(*VersionSemantique::lire("1.2.3+build.9"), *VersionSemantique::lire("1.2.3"));
  for (const char* invalide : {"", "1.2", "v1.2.3", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01"})
    EXPECT_FALSE(VersionSemantique::lire(invalide)) << invalide;
}

// Holds two key pairs: the verifier only knows the first, and the second provides signatures that
// are well formed but foreign.
class MajSignature : public ::testing::Test {
 protected:
  ClesMinisign cles_;
  ClesMinisign autres_cles_;
  ClePublique cle() const { return *ClePublique::lire(cles_.publique_en_base64()); }

  // Runs the same steps as a download: read the signature, open a verifier for the key and the
  // expected version, feed the content, conclude. The first step that fails gives the result, so a
  // bad signature may be refused before any content is fed. The 12 bytes of "installateur" arrive
  // as 7 and then 5.
  commun::Resultat<void> verifier(const std::string& signature_b64, const std::string& contenu,
                                  const std::string& version) {
    auto signature = Signature::lire(signature_b64);
    if (!signature.ok()) return std::move(signature).erreur();
    auto v = VerificateurMinisign::ouvrir(cle(), *signature, version);
    if (!v.ok()) return std::move(v).erreur();
    // Fed in uneven pieces, as a download brings it.
    for (std::size_t i = 0; i < contenu.size(); i += 7) v->ajouter(std::string_view(contenu).substr(i, 7));
    return v->conclure();
  }
};

// The trusted comment may carry more words after the version. The 10000 bytes end on a short piece
// of 4, so the last partial piece is covered too.
TEST_F(MajSignature, accepte_la_signature_pretraitee_de_la_bonne_version) {
  const std::string contenu(10000, 'x');
  EXPECT_TRUE(verifier(cles_.signer(contenu, "version:0.4.0 fichier:orvalin"), contenu, "0.4.0").ok());
}

TEST_F(MajSignature, refuse_chaque_signature_fautive) {
  const std::string contenu = "installateur";
  struct Cas {
    const char* nom;
    std::string signature;
    std::string contenu;
    std::string version;
  };
  // Each case has one thing wrong. The rc.1 comment begins with the text "version:0.4.0", so a
  // search for that text alone would accept it: the version must match as a whole word. The old
  // form is refused even though its signature is genuine.
  const Cas cas[] = {
      {"contenu modifié", cles_.signer(contenu, "version:0.4.0"), contenu + "!", "0.4.0"},
      {"autre clé", autres_cles_.signer(contenu, "version:0.4.0"), contenu, "0.4.0"},
      {"commentaire d'une autre version", cles_.signer(contenu, "version:0.3.9"), contenu, "0.4.0"},
      {"version en préfixe seulement", cles_.signer(contenu, "version:0.4.0-rc.1"), contenu, "0.4.0"},
      {"forme ancienne non prétraitée", cles_.signer(contenu, "version:0.4.0", true), contenu, "0.4.0"},
      {"signature illisible", "pas une signature", contenu, "0.4.0"},
  };
  for (const auto& c : cas) EXPECT_FALSE(verifier(c.signature, c.contenu, c.version).ok()) << c.nom;
}

TEST_F(MajSignature, refuse_un_commentaire_de_confiance_retouche) {
  // The comment is changed after signing: the global signature no longer covers it.
  const std::string contenu = "installateur";
  const auto b64 = cles_.signer(contenu, "version:0.3.9");
  // Decoded bytes are fewer than their base64 characters, so a buffer of the encoded size is large
  // enough; n then gives the real length.
  std::vector<unsigned char> brut(b64.size());
  std::size_t n = 0;
  ASSERT_EQ(sodium_base642bin(brut.data(), brut.size(), b64.data(), b64.size(), nullptr, &n, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  std::string texte(brut.begin(), brut.begin() + static_cast<long>(n));
  // Both texts are 13 characters long, so nothing else in the signature file moves. The claimed
  // version now matches the one asked for, which leaves the signature over the comment as the only
  // thing to catch the change.
  texte.replace(texte.find("version:0.3.9"), 13, "version:0.4.0");
  auto retouchee = verifier(texte, contenu, "0.4.0");
  ASSERT_FALSE(retouchee.ok());
  // The message is checked as well, because a refusal for some other reason would not show that
  // the comment is protected.
  EXPECT_NE(retouchee.erreur().message.find("commentaire de confiance"), std::string::npos);
}

class MajProgramme : public ::testing::Test {
 protected:
  ClesMinisign cles_;
  ServeurMaj serveur_;
  DossierTemporaire dossier_;
  std::string charge_ = std::string(300000, '\0');

  // Replacing two characters by two keeps the size at 300000. The "#!" start makes the payload
  // look like a script. The 26-letter cycle does not divide 4096, so neighbouring pieces differ
  // and a swapped or repeated piece would show.
  void SetUp() override {
    for (std::size_t i = 0; i < charge_.size(); ++i) charge_[i] = static_cast<char>('a' + i % 26);
    charge_.replace(0, 2, "#!");
  }

  // Builds the updater from the server's current address and the first key pair. The default
  // Installation is empty, which suits tests that stop before installing.
  ProgrammeMaj programme(const std::string& version_courante = "0.3.5", Installation installation = {}) {
    auto p = ProgrammeMaj::creer(
        tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin(), version_courante),
        std::move(installation));
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.erreur().message);
    return std::move(p).valeur();
  }

  // Signs exactly the bytes that are served, with the same version in the manifest and in the
  // trusted comment; tests of a mismatch set the server up by hand.
  void publier(const std::string& version, const std::string& contenu, Livraison livraison = Livraison::NORMALE) {
    serveur_.installateur(contenu, livraison);
    serveur_.manifeste(ServeurMaj::manifeste_pour(version, serveur_.adresse_installateur(),
                                                  cles_.signer(contenu, "version:" + version)));
  }
};

TEST_F(MajProgramme, ne_propose_qu_une_version_plus_grande) {
  // Equal, lower, a pre-release of the current version, and the same version with other build
  // metadata: none is greater than 0.3.5. The answer is a success holding no value, so being up to
  // date is not an error.
  for (const char* version : {"0.3.5", "0.3.4", "0.3.5-rc.1", "0.3.5+autre"}) {
    publier(version, charge_);
    auto v = programme().verifier();
    ASSERT_TRUE(v.ok()) << version;
    EXPECT_FALSE(v->has_value()) << version;
  }
  publier("0.4.0", charge_);
  auto v = programme().verifier();
  ASSERT_TRUE(v.ok() && v->has_value());
  EXPECT_EQ((*v)->version, "0.4.0");
  EXPECT_EQ((*v)->notes, "Corrections");
  EXPECT_EQ((*v)->adresse, serveur_.adresse_installateur());
  // Checking reads the manifest only; the installer is not requested until telecharger is called.
  EXPECT_EQ(serveur_.telechargements(), 0);
}

TEST_F(MajProgramme, refuse_les_manifestes_malformes) {
  // The cases go from text that does not parse to a manifest lacking one needed field. The
  // platform case is complete, but only for a system other than linux-x86_64.
  const std::pair<const char*, std::string> cas[] = {
      {"pas du JSON", "{version: 0.4.0"},
      {"pas un objet", "[\"0.4.0\"]"},
      {"sans version", R"({"platforms":{}})"},
      {"version numérique", R"({"version":4})"},
      {"version invalide", R"({"version":"quatre"})"},
      {"sans plateforme", R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
      {"sans signature", R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u"}}})"},
  };
  for (const auto& [nom, texte] : cas) {
    serveur_.manifeste(texte);
    auto v = programme().verifier();
    EXPECT_FALSE(v.ok()) << nom;
  }
  // The body is empty as well, so the message must come from the HTTP status and not from a failed
  // parse.
  serveur_.manifeste("", 404);
  auto absent = programme().verifier();
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.erreur().message.find("404 Not Found"), std::string::npos) << absent.erreur().message;
}

TEST_F(MajProgramme, telecharge_par_morceaux_et_ne_laisse_rien_sur_le_disque) {
  publier("0.4.0", charge_);
  auto p = programme();
  auto description = **p.verifier();
  std::uint64_t cumul = 0;
  std::size_t appels = 0;
  std::optional<std::uint64_t> annonce;
  // The callback receives the size of each piece, not a running total, so the test adds them up;
  // the sum must equal the payload. The announced total comes from Content-Length.
  auto installateur = p.telecharger(description, [&](std::size_t n, std::optional<std::uint64_t> total) {
    cumul += n;
    ++appels;
    annonce = total;
  });
  ASSERT_TRUE(installateur.ok()) << installateur.erreur().message;
  EXPECT_EQ(installateur->taille(), charge_.size());
  EXPECT_EQ(installateur->lire(), charge_);
  EXPECT_EQ(cumul, charge_.size());
  // More than one call shows that progress is reported during the transfer and not once at the
  // end.
  EXPECT_GT(appels, 1u);
  EXPECT_EQ(annonce, charge_.size());
  EXPECT_EQ(serveur_.accepte_du_telechargement(), "application/octet-stream");
  // The checked file has no name any more: only the descriptor reaches it.
  EXPECT_EQ(tests::entrees_restantes(dossier_.chemin()), 0u);
  // The descriptor must be read-only: Linux refuses to execute a file that is still open for
  // writing.
  EXPECT_EQ(::fcntl(installateur->descripteur(), F_GETFL) & O_ACCMODE, O_RDONLY);
}

TEST_F(MajProgramme, sans_content_length_le_total_reste_inconnu) {
  publier("0.4.0", charge_, Livraison::SANS_LONGUEUR);
  auto p = programme();
  // Starts with a value so that the final nullopt proves the callback ran and was given no total.
  std::optional<std::uint64_t> annonce = 1;
  auto installateur =
      p.telecharger(**p.verifier(), [&](std::size_t, std::optional<std::uint64_t> total) { annonce = total; });
  ASSERT_TRUE(installateur.ok()) << installateur.erreur().message;
  EXPECT_EQ(installateur->taille(), charge_.size());
  EXPECT_EQ(annonce, std::nullopt);
}

TEST_F(MajProgramme, refuse_les_telechargements_fautifs_sans_rien_laisser) {
  struct Cas {
    const char* nom;
    Livraison livraison;
    std::string servi;         // what the server sends
    std::size_t plafond;
    const char* attendu;       // part of the error text
  };
  // Same length as the signed payload with only the last byte changed, so no size check can catch
  // it; the signature has to.
  const std::string autre = charge_.substr(0, charge_.size() - 1) + "!";
  // An empty expected text is found in any message, so the truncated case only requires a failure.
  // The limit of 1000 bytes is tried both with an announced size and without one, where only
  // counting the received bytes can reveal the excess.
  const Cas cas[] = {
      {"tronqué", Livraison::TRONQUEE, charge_, 1 << 20, ""},
      {"absent", Livraison::ABSENTE, charge_, 1 << 20, "Download request failed with status: 404 Not Found"},
      {"contenu substitué", Livraison::NORMALE, autre, 1 << 20, "signature invalide"},
      {"trop gros annoncé", Livraison::NORMALE, charge_, 1000, "trop volumineux"},
      {"trop gros sans longueur", Livraison::SANS_LONGUEUR, charge_, 1000, "trop volumineux"},
  };
  for (const auto& c : cas) {
    // Signs the original payload whatever the server sends, so the substituted content arrives
    // with a signature that is valid for other bytes.
    const std::string signature = cles_.signer(charge_, "version:0.4.0");
    serveur_.manifeste(ServeurMaj::manifeste_pour("0.4.0", serveur_.adresse_installateur(), signature));
    serveur_.installateur(c.servi, c.livraison);
    auto conf = tests::configuration_d_essai(serveur_, cles_.publique_en_base64(), dossier_.chemin());
    conf.taille_max_installateur = c.plafond;
    auto p = *ProgrammeMaj::creer(conf, {});
    auto installateur = p.telecharger(**p.verifier());
    ASSERT_FALSE(installateur.ok()) << c.nom;
    EXPECT_NE(installateur.erreur().message.find(c.attendu), std::string::npos)
        << c.nom << " : " << installateur.erreur().message;
    // The folder is shared by all the cases, so a leftover from one failed download would be
    // caught at once.
    EXPECT_EQ(tests::entrees_restantes(dossier_.chemin()), 0u) << c.nom;
  }
}

// The signature is correct for the content but made by another key pair. That can be told from the
// signature alone, so the refusal must come before the installer is requested, as the counter
// shows.
TEST_F(MajProgramme, une_signature_etrangere_arrete_avant_tout_telechargement) {
  ClesMinisign etrangeres;
  serveur_.installateur(charge_);
  serveur_.manifeste(ServeurMaj::manifeste_pour("0.4.0", serveur_.adresse_installateur(),
                                                etrangeres.signer(charge_, "version:0.4.0")));
  auto p = programme();
  auto installateur = p.telecharger(**p.verifier());
  ASSERT_FALSE(installateur.ok());
  EXPECT_NE(installateur.erreur().message.find("autre clé"), std::string::npos);
  EXPECT_EQ(serveur_.telechargements(), 0);
}

TEST_F(MajProgramme, demarre_le_fichier_verifie_par_son_descripteur) {
  // The default start: a detached process executed from the descriptor. The
  // script writes where it was started from and its argument.
  const auto marque = dossier_ / "marque";
  // The script writes to a temporary name and then renames it, so once the marker exists its
  // content is complete and can be read without a race.
  const std::string script = "#!/bin/sh\necho \"$1\" > '" + marque.string() + ".tmp' && mv '" + marque.string() +
                             ".tmp' '" + marque.string() + "'\n";
  publier("0.4.0", script);
  bool termine = false;
  auto installation = Installation::du_systeme();
  // Keeps the system's way of starting but replaces the final step with a flag, so the test goes
  // on and can see that it was called.
  installation.terminer = [&] { termine = true; };
  auto p = programme("0.3.5", installation);
  auto description = **p.verifier();
  auto installateur = p.telecharger(description);
  ASSERT_TRUE(installateur.ok()) << installateur.erreur().message;
  ASSERT_TRUE(p.installer(MajPrete{description, std::move(installateur).valeur()}).ok());
  EXPECT_TRUE(termine);
  // The started process is detached and nothing waits for it, so the test polls for its marker.
  EXPECT_TRUE(orvalin::tests::sonder_jusqu_a([&] { return std::filesystem::exists(marque); }));
  // The script echoes its first argument, and echo adds the newline.
  EXPECT_EQ(orvalin::tests::lire_fichier(marque), "--passive\n");
}

TEST_F(MajProgramme, refuse_d_installer_un_contenu_qui_n_est_pas_un_programme) {
  publier("0.4.0", "MZ pas un programme de ce système");
  bool demarre = false;
  // The start function is replaced by one that records the call, so a wrongly accepted file would
  // be noticed without being executed.
  auto p = programme("0.3.5", Installation{[&](const InstallateurVerifie&) -> commun::Resultat<void> {
                                             demarre = true;
                                             return commun::Rien{};
                                           },
                                           {}, [] {}});
  auto description = **p.verifier();
  auto telecharge = p.telecharger(description);
  // The signature matches this content, so the download succeeds; the refusal below comes from the
  // check of the file type made by installer, before the start function is reached.
  ASSERT_TRUE(telecharge.ok()) << telecharge.erreur().message;
  auto installation = p.installer(MajPrete{description, std::move(telecharge).valeur()});
  ASSERT_FALSE(installation.ok());
  EXPECT_EQ(installation.erreur().message, "installateur de type inconnu");
  EXPECT_FALSE(demarre);
}

}  // namespace
}  // namespace orvalin::coquille::maj

namespace orvalin::coquille::maj {
namespace {

// Checks the built-in configuration without any network access: creer must accept it as it stands,
// with HTTPS as the only protocol. The version here has to follow the program's own when that
// changes.
TEST(MajConfiguration, la_configuration_generee_donne_un_programme_https_avec_sa_cle) {
  const auto conf = ConfigurationMaj::generee();
  EXPECT_EQ(conf.version_courante, "0.3.5");
  EXPECT_EQ(conf.protocoles, "https");
  EXPECT_TRUE(conf.adresse_manifeste.starts_with("https://"));
  EXPECT_TRUE(conf.adresse_manifeste.ends_with("/orvalin-desktop/latest.json"));
  // The exact length catches a key that was cut short or left empty when the configuration was
  // generated.
  EXPECT_EQ(conf.cle_publique.size(), 152u);
  EXPECT_TRUE(ProgrammeMaj::creer(conf).ok());
}

}  // namespace
}  // namespace orvalin::coquille::maj
