/*
 * Checks the store of saved page layouts, kept in one JSON file and offered alongside read-only
 * templates referred to as "modele:" plus a name. On first use the store builds one layout from
 * the inherited style and writes it. Later calls resolve a reference, then read or change the
 * file. Damaged JSON is copied aside and replaced, while a file that cannot be read is left alone
 * and blocks changes. The fixture supplies the clock, the inherited style and the source of
 * identifiers, and the tests compare answers with what is really on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using Json = orvalin::commun::JsonOrdonne;
using orvalin::documents::DepotDesMisesEnPage;
using orvalin::documents::ErreurDeMiseEnPage;
using orvalin::documents::LECTURE_SEULE;
using orvalin::documents::MiseEnPageEnregistree;
using orvalin::documents::nom_libre;
using orvalin::documents::nom_valide;
using orvalin::documents::StyleDocument;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// Ten characters over the length of 60 to which names are cut.
const std::string NOM_DE_SOIXANTE_DIX(70, 'a');

// Gives each test its own folder, so a store starts without a file unless the test writes one
// first.
class MisesEnPage : public ::testing::Test {
 protected:
  fs::path fichier() const { return dossier_ / "mises_en_page.json"; }
  fs::path copie() const { return dossier_ / "mises_en_page.illisible.json"; }

  // A clock that moves one second per reading, so that each change is dated apart.
  std::string maintenant() {
    const int s = secondes_++;
    // The leading zero keeps the two-digit form, so dates compared as text sort like times: 09
    // comes before 10.
    return "2026-10-15T08:30:" + std::string(s < 10 ? "0" : "") + std::to_string(s) + "+00:00";
  }

  DepotDesMisesEnPage depot(
      std::optional<Json> herite = std::nullopt,
      orvalin::documents::TirageDIdentifiant tirage = orvalin::documents::identifiant_de_mise_en_page) {
    // Each call builds a new store on the same path, which is how tests reread a file as a fresh
    // start would. The clock captures the fixture, so the store must not outlive it.
    return DepotDesMisesEnPage(
        fichier(), [herite] { return herite; }, [this] { return maintenant(); }, orvalin::documents::modeles,
        std::move(tirage));
  }

  // Parses the file directly and not through the store, to check what was written and not what is
  // held in memory.
  Json stocke() const { return orvalin::commun::lire_json_ordonne(lire_fichier(fichier())).valeur(); }

  // The dated copies set aside after the first one, in name order.
  std::vector<fs::path> copies_datees() const {
    std::vector<fs::path> trouvees;
    for (const auto& entree : fs::directory_iterator(dossier_.chemin()))
      if (entree.path().filename().string().starts_with("mises_en_page.illisible.json.abime-"))
        trouvees.push_back(entree.path());
    // Directory iteration has no defined order, hence the sort.
    std::sort(trouvees.begin(), trouvees.end());
    return trouvees;
  }

  DossierTemporaire dossier_;
  int secondes_ = 0;
};

// Turns the outcome into a string: the refusal's message, or "(accepté)" when nothing is thrown.
// Another type of exception is not caught, so it fails the test.
std::string message_de(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const ErreurDeMiseEnPage& e) {
    return e.what();
  }
  return "(accepté)";
}

// --- Names ---------------------------------------------------------------------

TEST(NomsDeMiseEnPage, NettoyesCoupesEtRefuses) {
  struct Cas {
    std::string nom;
    std::optional<std::string> attendu;  // none: refused
  };
  // Runs of blanks shrink to one space and the ends are trimmed. The length is counted in
  // characters and not bytes: the case with é keeps 30 + 1 + 29 = 60 characters, which take 61
  // bytes. Non-breaking and em spaces are blanks too, so a name made of them is refused like an
  // empty one.
  const std::vector<Cas> cas{
      {"  Devis \t de   chantier \n", "Devis de chantier"},
      {NOM_DE_SOIXANTE_DIX, std::string(60, 'a')},
      // A cut that falls on the space between words leaves no trailing space.
      {std::string(59, 'b') + " suite", std::string(59, 'b')},
      {std::string(30, 'e') + "é" + std::string(39, 'e'), std::string(30, 'e') + "é" + std::string(29, 'e')},
      {"   ", std::nullopt},
      {"\u00A0\u2003\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    if (c.attendu) {
      EXPECT_EQ(nom_valide(c.nom), *c.attendu);
    } else {
      EXPECT_EQ(message_de([&] { (void)nom_valide(c.nom); }), "Une mise en page a besoin d'un nom.");
    }
  }
}

TEST(NomsDeMiseEnPage, NomLibreSansCasse) {
  // The taken names are given already case-folded, which is the form in which the candidate is
  // compared.
  const std::set<std::string> pris{"devis", "devis (2)", "été"};
  EXPECT_EQ(nom_libre("Facture", pris), "Facture");
  // "DEVIS" folds to a taken name and so does "DEVIS (2)", so 3 is the first free number. The
  // caller's capitals are kept in the result.
  EXPECT_EQ(nom_libre("DEVIS", pris), "DEVIS (3)");
  // Unicode folding, not ASCII lower case.
  EXPECT_EQ(nom_libre("ÉTÉ", pris), "ÉTÉ (2)");
  // Full folding turns ß into ss, which a letter-by-letter lower case would not do.
  EXPECT_EQ(orvalin::documents::sans_casse("Straße"), orvalin::documents::sans_casse("STRASSE"));
}

// --- First use -----------------------------------------------------------------

TEST_F(MisesEnPage, PremierUsageReprendLeStyleDesReglages) {
  struct Cas {
    const char* quoi;
    std::optional<Json> herite;
    StyleDocument attendu;
  };
  // The inherited colour is in lower case and must come out in capitals.
  StyleDocument bleu;
  bleu.couleur = "#A1B2C3";
  bleu.modele = "moderne";
  // A missing style, or one that is not an object, gives the default style and no error.
  const std::vector<Cas> cas{
      {"un style en minuscules", Json{{"couleur", "#a1b2c3"}, {"modele", "moderne"}}, bleu},
      {"aucun style", std::nullopt, StyleDocument{}},
      {"un style qui n'est pas un objet", Json("moderne"), StyleDocument{}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    // Without the file, the store goes through its first use again for this case.
    fs::remove(fichier());
    auto d = depot(c.herite);
    const auto liste = d.lister();
    ASSERT_EQ(liste.size(), 1u);
    // An identifier is "mp-" followed by eight lower-case hexadecimal digits.
    EXPECT_TRUE(std::regex_match(liste[0].id, std::regex("mp-[0-9a-f]{8}")));
    EXPECT_EQ(liste[0].nom, "Ma mise en page");
    EXPECT_EQ(liste[0].style, c.attendu);
    EXPECT_EQ(liste[0].cree, liste[0].modifie);
    // The migrated layout is also the default, so documents keep the inherited style from the
    // start.
    EXPECT_EQ(d.defaut(), liste[0].id);
    EXPECT_EQ(d.style_par_defaut(), c.attendu);
    // Written at once, in the stored form: one space per level, UTF-8 as is.
    const Json ecrit = stocke();
    EXPECT_EQ(ecrit.at("version"), 1);
    EXPECT_EQ(ecrit.at("default"), liste[0].id);
    EXPECT_EQ(ecrit.at("layouts").at(0).at("style"), c.attendu.vers_dict());
    // A line break, one space and then the key: this pins the indentation of the top level.
    EXPECT_NE(lire_fichier(fichier()).find("\n \"default\""), std::string::npos);
  }
}

// --- Damaged, unreadable and odd files -----------------------------------------

TEST_F(MisesEnPage, FichierAbimeCopieDeCoteEtRemplace) {
  // Four kinds of damage: an array at the root, layouts that are not an array, JSON cut before its
  // closing brace, and an object without layouts.
  const std::vector<std::string> textes{
      R"([{"id": "mp-00000001", "name": "Devis"}])",
      R"({"version": 1, "default": "mp-00000001", "layouts": "Devis"})",
      R"({"version": 1, "default": "mp-00000001")",
      R"({"version": 1})",
  };
  for (const auto& texte : textes) {
    SCOPED_TRACE(texte);
    // Frees the plain copy name for the next text. Otherwise the following copies would take dated
    // names and the last check of this test would fail.
    fs::remove(copie());
    ecrire_fichier(fichier(), texte);
    auto d = depot(Json{{"couleur", "#102030"}});
    const auto liste = d.lister();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].nom, "Ma mise en page");
    EXPECT_EQ(liste[0].style.couleur, "#102030");
    // The copy must hold the damaged text exactly, so that its content can still be recovered by
    // hand.
    EXPECT_EQ(lire_fichier(copie()), texte);
    EXPECT_EQ(stocke().at("layouts").size(), 1u);
    // Once replaced, the fresh file serves changes.
    EXPECT_EQ(d.creer("Devis", StyleDocument{}).nom, "Devis");
  }
  EXPECT_TRUE(copies_datees().empty());
}

TEST_F(MisesEnPage, UneSecondeCorruptionNEcrasePasLaPremiereCopie) {
  // Each text overwrites the good file left by the round before, so the store meets three
  // corruptions in a row.
  const std::vector<std::string> textes{"[1]", R"({"layouts": 2})", "pas du JSON"};
  for (const auto& texte : textes) {
    ecrire_fichier(fichier(), texte);
    (void)depot().lister();
  }
  // The first copy keeps the plain name and its content; the two later ones get dated names.
  EXPECT_EQ(lire_fichier(copie()), textes[0]);
  const auto datees = copies_datees();
  ASSERT_EQ(datees.size(), 2u);
  // Compared as a set, since what matters is that both texts survive and not which name holds
  // which.
  std::set<std::string> contenus{lire_fichier(datees[0]), lire_fichier(datees[1])};
  EXPECT_EQ(contenus, (std::set<std::string>{textes[1], textes[2]}));
  // The time in the name uses hyphens where colons would stand, and may be followed by a further
  // number.
  EXPECT_TRUE(std::regex_match(
      datees[0].filename().string(),
      std::regex(R"(mises_en_page\.illisible\.json\.abime-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\+00-00(-\d+)?)")));
}

TEST_F(MisesEnPage, FichierIllisibleJamaisRecrit) {
  // The JSON structure is well formed; the bytes ff and fe, which never occur in UTF-8, are what
  // make it unreadable.
  const std::string non_utf8 =
      "{\"version\": 1, \"default\": \"mp-00000001\", \"layouts\": [{\"id\": \"mp-00000001\", "
      "\"name\": \"Devis \xff\xfe\"}]}";
  // One way to make the file unreadable, with the check that it was left as it was.
  struct Cas {
    const char* quoi;
    std::function<void(const fs::path&)> poser;
    std::function<bool(const fs::path&)> intact;
  };
  // Opening a named pipe for reading normally waits for a writer, so a store that simply opened
  // the path would hang here.
  const std::vector<Cas> cas{
      {"un texte qui n'est pas de l'UTF-8", [&](const fs::path& f) { ecrire_fichier(f, non_utf8); },
       [&](const fs::path& f) { return lire_fichier(f) == non_utf8; }},
      {"un tube nommé", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       [](const fs::path& f) { return fs::is_fifo(f); }},
      {"un dossier", [](const fs::path& f) { fs::create_directory(f); },
       [](const fs::path& f) { return fs::is_directory(f) && fs::is_empty(f); }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    // remove_all, because the earlier case may have left a pipe or a folder instead of a regular
    // file.
    fs::remove_all(fichier());
    c.poser(fichier());
    auto d = depot(Json{{"couleur", "#102030"}});
    // Reads answer from the migration held in memory.
    const auto liste = d.lister();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].nom, "Ma mise en page");
    EXPECT_EQ(d.style_par_defaut().couleur, "#102030");
    // The operations that change the store, including those aimed at a template, which must also
    // give the unreadable-file message here.
    const std::vector<std::function<void()>> changements{
        [&] { (void)d.creer("Devis", StyleDocument{}); },
        [&] {
          (void)d.modifier("Ma mise en page", Json{{"couleur", "#000000"}});
        },
        [&] { (void)d.renommer("Ma mise en page", "Autre"); },
        [&] { (void)d.dupliquer("modele:moderne"); },
        [&] { (void)d.supprimer("Ma mise en page"); },
        [&] { (void)d.definir_par_defaut("modele:moderne"); },
        [&] {
          (void)d.modifier_le_defaut(Json{{"couleur", "#000000"}});
        },
    };
    for (std::size_t i = 0; i < changements.size(); ++i) {
      SCOPED_TRACE(i);
      // If a change went through, the text would be "(accepté)", which has neither the path nor
      // the word, so both checks below would fail.
      const std::string refus = message_de(changements[i]);
      EXPECT_NE(refus.find(fichier().string()), std::string::npos) << refus;
      EXPECT_NE(refus.find("illisible"), std::string::npos) << refus;
    }
    EXPECT_TRUE(c.intact(fichier()));
    // No copy set aside either: unlike damaged JSON, an unreadable file is not replaced, so there
    // is nothing to save.
    EXPECT_FALSE(fs::exists(copie()));
  }
}

TEST_F(MisesEnPage, ElementsQuiNeSontPasDesObjetsGardesTelsQuels) {
  // Five elements, two of them objects: the number, the text and the null do not count as layouts
  // but must survive later writes.
  ecrire_fichier(fichier(), R"({"version": 1, "default": "mp-0000000a", "layouts": [42, "Devis", )"
                            R"({"id": "mp-0000000a", "name": "Devis", "style": {"couleur": "#AA0000"}}, null, {}]})");
  auto d = depot();
  const auto liste = d.lister();
  // The full object and the empty one; the other three elements are not listed.
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].nom, "Devis");
  EXPECT_EQ(liste[0].style.couleur, "#AA0000");
  // An element missing every key: empty id and dates, the first name, the default style.
  EXPECT_EQ(liste[1], (MiseEnPageEnregistree{"", "Ma mise en page", StyleDocument{}, "", ""}));
  // The number 42 in the file cannot be found as a layout, and the names suggested are those of
  // the two objects, in file order.
  EXPECT_EQ(message_de([&] { (void)d.trouver("42"); }),
            "Mise en page introuvable : « 42 ». Les vôtres : « Devis », « Ma mise en page ».");
  // The text element "Devis" is not a taken name: only the object is.
  EXPECT_EQ(d.creer("devis", StyleDocument{}).nom, "devis (2)");
  (void)d.supprimer("mp-0000000a");
  const Json elements = stocke().at("layouts");
  // Still five: one object was removed and one added at the end, while the foreign elements kept
  // their relative order.
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_EQ(elements[0], 42);
  EXPECT_EQ(elements[1], "Devis");
  EXPECT_TRUE(elements[2].is_null());
  EXPECT_EQ(elements[3], Json::object());
  EXPECT_EQ(elements[4].at("name"), "devis (2)");
}

// --- Finding and the default ---------------------------------------------------

TEST_F(MisesEnPage, TrouverUneReference) {
  auto d = depot();
  const auto chantier = d.creer("Chantier Nord", StyleDocument{});
  struct Cas {
    std::string reference;
    std::string attendu;  // the reference found, or the refusal
  };
  // A reference may be an identifier, a name or "modele:" with a template name. Names ignore case
  // and outer blanks, but what follows "modele:" must match exactly, so "modele:Moderne" is
  // refused while "MODERNE" is found. The refusal lists the saved layouts.
  const std::vector<Cas> cas{
      {"  chantier NORD ", chantier.id},
      {chantier.id, chantier.id},
      {"modele:moderne", "modele:moderne"},
      {"modele:Moderne", "Modèle Orvalin inconnu : Moderne."},
      {"modele:inconnu", "Modèle Orvalin inconnu : inconnu."},
      {"MODERNE", "modele:moderne"},
      {"éditorial", "modele:editorial"},
      {"rien", "Mise en page introuvable : « rien ». Les vôtres : « Ma mise en page », « Chantier Nord »."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.reference);
    std::string trouve;
    const std::string refus = message_de([&] { trouve = d.trouver(c.reference); });
    // Folds both outcomes into one string, so a case can expect either a reference or a refusal.
    EXPECT_EQ(refus == "(accepté)" ? trouve : refus, c.attendu);
  }
  // A saved layout bearing a template's name wins over the template.
  const auto moderne = d.creer("moderne", StyleDocument{});
  // "Moderne" matched the template until a layout of that name was saved just above.
  EXPECT_EQ(d.trouver("Moderne"), moderne.id);
  EXPECT_EQ(d.nom_de("modele:editorial"), "Éditorial");
  EXPECT_EQ(d.style_de("modele:editorial").modele, "editorial");
  // The template's style equals a default style with nothing but modele set.
  EXPECT_EQ(d.style_de("modele:editorial"), [] {
    StyleDocument s;
    s.modele = "editorial";
    return s;
  }());
  // With none left, the refusal says so.
  for (const auto& m : d.lister()) (void)d.supprimer(m.id);
  EXPECT_EQ(message_de([&] { (void)d.trouver("rien"); }), "Mise en page introuvable : « rien ». Les vôtres : aucune.");
}

TEST_F(MisesEnPage, DefautStockeRelu) {
  struct Cas {
    std::string stocke;
    std::string attendu;
  };
  // A stored default that leads nowhere falls back to the standard template: a layout that was
  // deleted, a template that does not exist, and the old "essentiel". References that still
  // resolve are returned as stored.
  const std::vector<Cas> cas{
      {"modele:essentiel", "modele:standard"}, {"mp-0000dead", "modele:standard"},
      {"modele:absent", "modele:standard"},    {"modele:technique", "modele:technique"},
      {"mp-0000000a", "mp-0000000a"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.stocke);
    ecrire_fichier(fichier(), R"({"version": 1, "default": ")" + c.stocke +
                                  R"(", "layouts": [{"id": "mp-0000000a", "name": "Devis"}]})");
    EXPECT_EQ(depot().defaut(), c.attendu);
  }
}

TEST_F(MisesEnPage, LAncienModeleDevientStandardPourLesNouveauxDocuments) {
  ecrire_fichier(fichier(),
                 R"({"version": 1, "default": "mp-0000000a", "layouts": [{"id": "mp-0000000a", )"
                 R"("name": "Devis", "style": {"modele": "essentiel", "couleur": "#AA0000", "logo": "/l.png"}}]})");
  // Only the template is replaced: the colour and logo chosen with the old one must carry over.
  const StyleDocument style = depot().style_par_defaut();
  EXPECT_EQ(style.modele, "standard");
  EXPECT_EQ(style.couleur, "#AA0000");
  EXPECT_EQ(style.logo, "/l.png");
}

// --- Changes -------------------------------------------------------------------

TEST_F(MisesEnPage, CreerUnNomPrisEnUneAutreCasse) {
  // The names taken are compared without case, so "devis" is numbered after "Devis" and "Devis
  // (2)".
  auto d = depot();
  EXPECT_EQ(d.creer("Devis", StyleDocument{}).nom, "Devis");
  EXPECT_EQ(d.creer("Devis", StyleDocument{}).nom, "Devis (2)");
  EXPECT_EQ(d.creer("devis", StyleDocument{}).nom, "devis (3)");
  EXPECT_EQ(d.creer(NOM_DE_SOIXANTE_DIX, StyleDocument{}).nom, std::string(60, 'a'));
  // A snapshot of the file, to prove that the refused creation writes nothing.
  const std::string avant = lire_fichier(fichier());
  EXPECT_EQ(message_de([&] { (void)d.creer(" \t ", StyleDocument{}); }), "Une mise en page a besoin d'un nom.");
  EXPECT_EQ(lire_fichier(fichier()), avant);
  // The layout made at first use plus the four created here.
  EXPECT_EQ(d.lister().size(), 5u);
}

TEST_F(MisesEnPage, RenommerSansCasse) {
  auto d = depot();
  const auto premier = d.creer("Devis", StyleDocument{});
  // Saved as "Devis (2)", since the first took the plain name.
  const auto second = d.creer("Devis", StyleDocument{});
  const std::string avant = lire_fichier(fichier());
  // The message quotes the existing name as it is stored, "Devis", and not the capitals that were
  // asked for. Renaming refuses a clash, whereas creating numbers its way around it.
  EXPECT_EQ(message_de([&] { (void)d.renommer(second.id, "DEVIS"); }), "Une mise en page « Devis » existe déjà.");
  EXPECT_EQ(message_de([&] { (void)d.renommer(second.id, "   "); }), "Une mise en page a besoin d'un nom.");
  EXPECT_EQ(message_de([&] { (void)d.renommer("modele:moderne", "Le mien"); }), LECTURE_SEULE);
  EXPECT_EQ(lire_fichier(fichier()), avant);
  // A layout does not clash with itself, so changing only the case of its own name is allowed.
  const auto renomme = d.renommer(premier.id, "DEVIS");
  EXPECT_EQ(renomme.nom, "DEVIS");
  EXPECT_EQ(renomme.cree, premier.cree);
  // Renaming counts as a modification: the creation date stays and the other one moves.
  EXPECT_NE(renomme.modifie, premier.modifie);
  EXPECT_EQ(d.renommer(second.id, NOM_DE_SOIXANTE_DIX).nom, std::string(60, 'a'));
}

TEST_F(MisesEnPage, ModifierNeChangeQueCeQuiEstNomme) {
  auto d = depot();
  StyleDocument style;
  style.couleur = "#AA0000";
  style.logo = "/logo.png";
  style.entete = "Entreprise";
  const auto cree = d.creer("Devis", style);
  // A key set to null clears the field, while a key left out, such as entete, keeps its value. The
  // colour is put in capitals here too.
  const auto change = d.modifier("devis", Json{{"couleur", "#00aa00"}, {"logo", nullptr}});
  StyleDocument attendu = style;
  attendu.couleur = "#00AA00";
  attendu.logo.reset();
  EXPECT_EQ(change.style, attendu);
  EXPECT_EQ(d.style_de(cree.id), attendu);
  EXPECT_EQ(change.cree, cree.cree);
  // Compared as text, which works because the clock gives dates of one fixed form.
  EXPECT_GT(change.modifie, cree.modifie);
  EXPECT_EQ(message_de([&] { (void)d.modifier("modele:standard", Json{{"couleur", "#00aa00"}}); }), LECTURE_SEULE);
}

TEST_F(MisesEnPage, DupliquerUnModeleOuUneMiseEnPage) {
  auto d = depot();
  // A copy of a template is named after it with "(personnalisé)", and a copy of a saved layout
  // with "(copie)". Names already taken are then numbered, and a name given by the caller replaces
  // the suffix.
  const auto perso = d.dupliquer("modele:moderne");
  EXPECT_EQ(perso.nom, "Moderne (personnalisé)");
  EXPECT_EQ(perso.style.modele, "moderne");
  EXPECT_EQ(d.dupliquer("modele:moderne").nom, "Moderne (personnalisé) (2)");
  const auto copie_ = d.dupliquer("Ma mise en page");
  EXPECT_EQ(copie_.nom, "Ma mise en page (copie)");
  EXPECT_EQ(d.dupliquer(perso.id, std::string("Chantier")).nom, "Chantier");
  // The layout made at first use plus the four copies.
  EXPECT_EQ(d.lister().size(), 5u);
}

TEST_F(MisesEnPage, SupprimerEtDefinirLeDefaut) {
  auto d = depot();
  const auto devis = d.creer("Devis", StyleDocument{});
  // The reference is resolved before it is kept: the name goes in and the identifier comes back.
  EXPECT_EQ(d.definir_par_defaut("DEVIS"), devis.id);
  EXPECT_EQ(d.defaut(), devis.id);
  EXPECT_EQ(d.supprimer(devis.id), devis);
  // Deleting the default layout must not leave the default pointing at nothing, so it moves to the
  // standard template, in the file as well.
  EXPECT_EQ(d.defaut(), "modele:standard");
  EXPECT_EQ(stocke().at("default"), "modele:standard");
  EXPECT_EQ(message_de([&] { (void)d.supprimer("modele:standard"); }), LECTURE_SEULE);
  // The name resolves to a template, so the refusal is the same as with the "modele:" form.
  EXPECT_EQ(message_de([&] { (void)d.supprimer("Moderne"); }), LECTURE_SEULE);
  EXPECT_EQ(d.definir_par_defaut("moderne"), "modele:moderne");
  EXPECT_EQ(d.style_par_defaut().modele, "moderne");
}

TEST_F(MisesEnPage, ModifierLeDefautCopieDAbordLeModele) {
  auto d = depot();
  (void)d.definir_par_defaut("modele:technique");
  // The default is a template and cannot be changed, so its style is copied into a new saved
  // layout, which takes the change and becomes the default.
  const StyleDocument style = d.modifier_le_defaut(Json{{"couleur", "#123456"}});
  EXPECT_EQ(style.modele, "technique");
  EXPECT_EQ(style.couleur, "#123456");
  const auto liste = d.lister();
  ASSERT_EQ(liste.size(), 2u);
  // "Ma mise en page" is taken by the migration: the copy gets " (2)".
  EXPECT_EQ(liste[1].nom, "Ma mise en page (2)");
  EXPECT_EQ(d.defaut(), liste[1].id);
  // The template itself must stay without a colour, or the change would leak into other documents
  // based on it.
  EXPECT_EQ(d.style_de("modele:technique").couleur, std::nullopt);
  // The default now a saved layout, a second change changes it in place.
  EXPECT_EQ(d.modifier_le_defaut(Json{{"entete", "Chantier"}}).couleur, "#123456");
  EXPECT_EQ(d.lister().size(), 2u);
}

TEST_F(MisesEnPage, UnIdentifiantTireDeuxFoisEstRetire) {
  // The first draw goes to the layout made at first use. Creating "Devis" then draws the same
  // identifier twice and rejects it twice before reaching the new one.
  std::vector<std::string> tirages{"mp-00000001", "mp-00000001", "mp-00000001", "mp-00000002"};
  std::size_t rang = 0;
  auto d = depot(std::nullopt, [&] { return tirages.at(rang++); });
  EXPECT_EQ(d.lister().at(0).id, "mp-00000001");
  EXPECT_EQ(d.creer("Devis", StyleDocument{}).id, "mp-00000002");
  // All four draws were used, so the repeats were really seen. One draw too many would have thrown
  // from at().
  EXPECT_EQ(rang, tirages.size());
  // A source that only ever repeats itself is refused rather than looped on.
  auto bloque = depot(std::nullopt, [] { return std::string("mp-00000001"); });
  EXPECT_NE(message_de([&] { (void)bloque.creer("Autre", StyleDocument{}); }).find("identifiant"), std::string::npos);
  // The refused creation added nothing: the file still holds the first layout and "Devis".
  EXPECT_EQ(d.lister().size(), 2u);
}

TEST_F(MisesEnPage, ModelesIllisiblesRefusesSansExceptionEtrangere) {
  // Built directly, because the fixture's helper always passes the real templates, and here their
  // loading must throw.
  DepotDesMisesEnPage d(
      fichier(), [] { return std::optional<Json>{}; }, [this] { return maintenant(); },
      []() -> const orvalin::documents::Modeles& {
        throw orvalin::documents::ModelesIllisibles("modèle illisible : x");
      });
  // message_de catches ErreurDeMiseEnPage alone, so the store has to turn the loading error into
  // its own type for this to pass.
  EXPECT_NE(message_de([&] { (void)d.trouver("modele:standard"); }).find("Les modèles Orvalin sont illisibles"),
            std::string::npos);
  // The default is the migrated layout: no template needed.
  EXPECT_EQ(d.style_par_defaut(), StyleDocument{});
  (void)d.definir_par_defaut(d.lister().at(0).id);
  EXPECT_EQ(d.defaut(), d.lister().at(0).id);
}

// Two threads share one store and ask for the same name. If reading the names and writing the file
// were not one exclusive step, a creation would be lost or a name given twice.
TEST_F(MisesEnPage, ChangementsDeDeuxFilsSansPerte) {
  auto d = depot();
  constexpr int PAR_FIL = 15;
  std::vector<std::thread> fils;
  for (int f = 0; f < 2; ++f)
    fils.emplace_back([&d] {
      for (int i = 0; i < PAR_FIL; ++i) (void)d.creer("Devis", StyleDocument{});
    });
  for (auto& fil : fils) fil.join();
  const auto liste = d.lister();
  // Fifteen creations per thread make 30, plus the layout made at first use: 31.
  ASSERT_EQ(liste.size(), 1u + 2 * PAR_FIL);
  std::set<std::string> ids;
  std::set<std::string> noms;
  for (const auto& m : liste) {
    ids.insert(m.id);
    noms.insert(m.nom);
  }
  EXPECT_EQ(ids.size(), liste.size());
  EXPECT_EQ(noms.size(), liste.size());
  // With no number skipped, 30 creations run from "Devis" and "Devis (2)" up to "Devis (30)".
  EXPECT_TRUE(noms.contains("Devis (30)"));
}

}  // namespace
