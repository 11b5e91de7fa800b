/*
 * Checks how dedoublonner folds notices that describe the same tender into one base notice.
 * Hand-built lists exercise each ground for folding: a shared procedure, a corrigendum link, a
 * shared dossier address, and close titles for platform notices. A folded notice disappears from
 * the output, its id joins the base's aussi_sur, and it can fill fields the base lacks. The two
 * helpers cle_de_dossier and objets_proches are tested alone first, since the folding cases build
 * on the same addresses and titles. A last test draws random lists and compares the result with a
 * plain quadratic walk.
 */
#include <gtest/gtest.h>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
using namespace std::chrono;
using Ids = std::vector<std::string>;

// Days of March 2026 unless a month is given. Nothing checks that the day exists, so callers must
// pass a real one.
Jour le(int j, int m = 3) { return Jour{year(2026), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(j))}; }

// The default title is shared on purpose: two notices built without one match word for word, so
// only the criterion under test can keep them apart.
Avis avis(std::string source, std::string ref, std::string objet = "Réfection de la toiture du gymnase municipal") {
  Avis a;
  // The id has to be joined before the next line moves source away.
  a.id = source + ":" + ref;
  a.source = std::move(source);
  a.objet = std::move(objet);
  a.departements = {"38"};
  return a;
}

// Keeps the order of the list, so comparing ids checks the sorting as well as the folding.
Ids ids(const std::vector<Avis>& liste) {
  Ids sortie;
  for (const auto& a : liste) sortie.push_back(a.id);
  return sortie;
}

TEST(VeilleFusion, cle_de_dossier) {
  const std::string attendue = "marches.example.fr/entreprise/consultation/4521?orgAcronyme=a1b";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
      {"https://www.Marches.Example.fr/index.php?page=Entreprise.EntrepriseDetailsConsultation&id=4521&orgAcronyme=a1b",
       attendue},
      {"https://marches.example.fr/entreprise/consultation/4521?orgAcronyme=a1b", attendue},
      {"http://marches.example.fr/index.php?page=x&amp;id=4521&amp;orgAcronyme=a1b", attendue},
      {"https://marches.example.fr/entreprise/consultation/4521?orgAcronyme=a1b&id=4521", attendue},
      // Without an organisation, or with an id that is not a number: the address as written.
      {"https://marches.example.fr/entreprise/consultation/4521/", "marches.example.fr/entreprise/consultation/4521?"},
      {"https://marches.example.fr/avis?id=AB12&orgAcronyme=a1b", "marches.example.fr/avis?id=AB12&orgAcronyme=a1b"},
      {"https://marches.example.fr/", std::nullopt},
      {"https://marches.example.fr", std::nullopt},
      {"", std::nullopt},
  };
  // An address with nothing after the host has no key at all, which is why such notices cannot be
  // folded by address.
  for (const auto& [adresse, cle] : cas) EXPECT_EQ(cle_de_dossier(adresse), cle) << adresse;
}

TEST(VeilleFusion, objets_proches) {
  // Words of three characters or more, over the smaller set.
  EXPECT_TRUE(objets_proches("Réfection toiture gymnase", "REFECTION de la toiture du gymnase (lot 1)"));
  // Underscores separate words and accents do not count. All 3 words of the smaller set are among
  // the 5 of the other, so the ratio is 3/3 and meets even a threshold of 1.0.
  EXPECT_TRUE(objets_proches("refection_toiture_gymnase_ecole_mairie", "Réfection toiture gymnase", 1.0));
  EXPECT_FALSE(objets_proches("toiture gymnase nord sud", "toiture gymnase est ouest piscine", 0.6));  // 2 of 4 (nord, sud kept)
  // Measured on the smaller set this is 3 of 3; on the larger one it would be 3 of 5 and fail
  // 0.85.
  EXPECT_TRUE(objets_proches("toiture gymnase piscine", "toiture gymnase piscine patinoire stade", 0.85));
  EXPECT_FALSE(objets_proches("", "toiture"));
  // Identical titles still do not match here: both words are under three characters, and an empty
  // word set is never close to anything.
  EXPECT_FALSE(objets_proches("de la", "de la"));
}

TEST(VeilleFusion, une_procedure_publiee_au_boamp_et_au_ted) {
  Avis boamp = avis("boamp", "26-100");
  boamp.procedure = "proc-1";
  boamp.publie = le(2);
  Avis ted = avis("ted", "123456-2026");
  ted.procedure = "proc-1";
  ted.montant = 250'000;
  ted.cpv = {"45261000"};
  // The TED notice comes first in the input, yet the BOAMP one is the base: source rank decides,
  // not position. The amount and the CPV code, absent from the base, come from the folded notice.
  const auto sortie = dedoublonner({ted, boamp});
  ASSERT_EQ(sortie.size(), 1u);
  EXPECT_EQ(sortie[0].id, "boamp:26-100");
  EXPECT_EQ(sortie[0].aussi_sur, Ids{"ted:123456-2026"});
  EXPECT_EQ(sortie[0].montant, 250'000);
  EXPECT_EQ(sortie[0].cpv, Ids{"45261000"});
  EXPECT_EQ(sortie[0].publie, le(2));
}

TEST(VeilleFusion, un_rectificatif_donne_sa_nouvelle_echeance) {
  Avis initial = avis("boamp", "26-1");
  initial.publie = le(1);
  initial.echeance = le(20);
  Avis rectif = avis("boamp", "26-2");
  rectif.publie = le(5);
  rectif.echeance = le(27);
  rectif.rectificatif = true;
  // The link holds the bare reference, without the "boamp:" prefix that ids carry.
  rectif.lie = "26-1";
  Avis second = avis("boamp", "26-3");  // a second corrigendum of the first one
  second.publie = le(8);
  second.rectificatif = true;
  second.lie = "26-2";
  // Given in reverse, so the chain 26-3 to 26-2 to 26-1 must be followed whatever the input order.
  // The second corrigendum has no deadline, so the 27th from the first one stands, while
  // rectifie_le takes the later date, the 8th.
  const auto sortie = dedoublonner({second, rectif, initial});
  ASSERT_EQ(sortie.size(), 1u);
  EXPECT_EQ(sortie[0].id, "boamp:26-1");
  EXPECT_EQ(sortie[0].echeance, le(27));
  EXPECT_EQ(sortie[0].rectifie_le, le(8));
  EXPECT_EQ(sortie[0].aussi_sur, (Ids{"boamp:26-2", "boamp:26-3"}));
  EXPECT_FALSE(sortie[0].rectificatif);
}

TEST(VeilleFusion, le_meme_dossier_plie_deux_publications) {
  Avis a = avis("boamp", "1");
  a.url_dossier = "https://marches.example.fr/entreprise/consultation/77?orgAcronyme=x";
  // An unrelated title leaves the dossier address as the only ground for this fold.
  Avis b = avis("ted", "2", "Sans rapport");
  b.url_dossier = "https://www.marches.example.fr/index.php?id=77&amp;orgAcronyme=x";
  Avis c = avis("approch", "3");
  c.url_dossier = "https://marches.example.fr/";
  Avis d = avis("approch", "4");
  d.url_dossier = "https://marches.example.fr/";
  const auto sortie = dedoublonner({d, c, b, a});
  // Two notices pointing only to a platform's root are never merged by address.
  EXPECT_EQ(ids(sortie), (Ids{"boamp:1", "approch:3", "approch:4"}));
  EXPECT_EQ(sortie[0].aussi_sur, Ids{"ted:2"});
}

TEST(VeilleFusion, avis_des_plateformes) {
  const std::string hote = "https://marches.example.fr/entreprise/consultation/";
  // Each case sets a platform notice against a BOAMP notice with the default title. On a shared
  // host, a missing deadline is accepted and a looser title match is enough; on different hosts
  // both deadlines must be present and equal, and the titles must match more closely. The title
  // sharing 3 of 4 words therefore folds in the first situation and not in the second.
  struct Cas {
    const char* nom;
    std::string source_a, dossier_a, dossier_b;
    std::optional<Jour> echeance_a, echeance_b;
    std::string objet_a;
    bool plie;
  };
  const std::string objet = "Réfection de la toiture du gymnase municipal";
  const std::vector<Cas> cas = {
      {"même hôte, même échéance", "atexo", hote + "1?orgAcronyme=x", hote + "2?orgAcronyme=y", le(20), le(20), objet, true},
      {"même hôte, échéance absente", "atexo", hote + "1?orgAcronyme=x", "https://marches.example.fr/", le(20), std::nullopt,
       "toiture gymnase refection piscine stade", true},  // 3 of 4: 75 %
      {"même hôte, 2 mots sur 4", "atexo", hote + "1?orgAcronyme=x", hote + "2", le(20), le(20),
       "toiture gymnase piscine stade", false},
      {"même hôte, échéances différentes", "atexo", hote + "1?orgAcronyme=x", hote + "2", le(20), le(21), objet, false},
      {"autres hôtes, échéances égales, objets identiques", "safetender", "https://autre.example.org/#/tender/9", hote + "2",
       le(20), le(20), objet, true},
      {"autres hôtes, une échéance absente", "safetender", "https://autre.example.org/#/tender/9", hote + "2",
       std::nullopt, le(20), objet, false},
      {"autres hôtes, 60 % seulement", "safetender", "https://autre.example.org/#/tender/9", hote + "2", le(20), le(20),
       "toiture gymnase refection piscine stade", false},
      {"APProch ne se plie jamais ainsi", "approch", hote + "1?orgAcronyme=x", hote + "2", le(20), le(20), objet, false},
  };
  for (const auto& k : cas) {
    Avis b = avis("boamp", "10");
    b.url_dossier = k.dossier_b;
    b.echeance = k.echeance_b;
    Avis a = avis(k.source_a, "h:1", k.objet_a);
    a.url_dossier = k.dossier_a;
    a.echeance = k.echeance_a;
    const auto sortie = dedoublonner({a, b});
    EXPECT_EQ(sortie.size(), k.plie ? 1u : 2u) << k.nom;
    // Holds in both outcomes: folded, the BOAMP notice is the base; apart, its rank still puts it
    // first.
    EXPECT_EQ(sortie[0].id, "boamp:10") << k.nom;
    if (k.plie) {
      EXPECT_EQ(sortie[0].aussi_sur, Ids{a.id}) << k.nom;
      // Not the same source: the base keeps its deadline unless it had none.
      EXPECT_EQ(sortie[0].echeance, k.echeance_b ? k.echeance_b : k.echeance_a) << k.nom;
    }
  }
}

TEST(VeilleFusion, safetender_dans_atexo_jamais_l_inverse) {
  const std::string dossier = "https://marches.example.fr/entreprise/consultation/";
  Avis atexo = avis("atexo", "marches.example.fr:1");
  atexo.url_dossier = dossier + "1?orgAcronyme=x";
  atexo.echeance = le(20);
  Avis safe = avis("safetender", "marches.example.fr:2");
  safe.url_dossier = dossier + "2";
  safe.echeance = le(20);
  // Same host, deadline and title, so either could absorb the other; rank alone makes Atexo the
  // base although it comes second in the input.
  const auto sortie = dedoublonner({safe, atexo});
  ASSERT_EQ(sortie.size(), 1u);
  EXPECT_EQ(sortie[0].id, atexo.id);
  EXPECT_EQ(sortie[0].aussi_sur, Ids{safe.id});

  // Merged into an official notice, the Atexo notice cannot be a base any more.
  Avis boamp = avis("boamp", "1");
  boamp.url_dossier = dossier + "9?orgAcronyme=z";
  boamp.echeance = le(20);
  const auto trois = dedoublonner({safe, atexo, boamp});
  ASSERT_EQ(trois.size(), 1u);
  // Both ids sit directly under the BOAMP notice, in the order of their folding: Atexo goes first,
  // then the other platform finds BOAMP as its base.
  EXPECT_EQ(trois[0].aussi_sur, (Ids{atexo.id, safe.id}));
}

TEST(VeilleFusion, la_copie_fraiche_remplace_la_copie_stockee) {
  Avis stocke = avis("boamp", "1");
  stocke.publie = le(1);
  stocke.montant = 10;
  Avis frais = stocke;
  frais.montant = 20;
  // Same id and same date, so the two copies tie in the sort and keep their input order; the later
  // one wins, which is why the fresh copy is passed last.
  auto sortie = dedoublonner({stocke, frais});
  ASSERT_EQ(sortie.size(), 1u);
  EXPECT_EQ(sortie[0].montant, 20);

  // A fresh copy that sorts earlier (no date) loses to the stored one.
  frais.publie.reset();
  sortie = dedoublonner({stocke, frais});
  ASSERT_EQ(sortie.size(), 1u);
  EXPECT_EQ(sortie[0].montant, 10);
}

TEST(VeilleFusion, ordre_de_sortie) {
  // One-letter titles hold no word long enough to compare, so nothing folds and only the order is
  // tested: source rank, then undated before dated, then id. A source without a known rank comes
  // last.
  Avis x = avis("inconnue", "1", "a");
  Avis y = avis("approch", "1", "b");
  Avis z = avis("boamp", "2", "c");
  z.publie = le(3);
  Avis w = avis("boamp", "1", "d");
  Avis v = avis("boamp", "0", "e");
  v.publie = le(3);
  EXPECT_EQ(ids(dedoublonner({x, y, z, w, v})), (Ids{"boamp:1", "boamp:0", "boamp:2", "approch:1", "inconnue:1"}));
}

}  // namespace

namespace {

// The platform step done the plain way, every earlier notice tried in order:
// the reference the indexed walk must agree with.
std::vector<Avis> plis_de_reference(std::vector<Avis> avis) {
  std::stable_sort(avis.begin(), avis.end(), [](const Avis& a, const Avis& b) {
    const int ra = rang_de_source(a.source), rb = rang_de_source(b.source);
    if (ra != rb) return ra < rb;
    // Reached only when the dates differ, so both cannot be empty and the comparison stays a
    // strict order.
    if (a.publie != b.publie) return !a.publie || (b.publie && *a.publie < *b.publie);
    return a.id < b.id;
  });
  auto hote = [](const Avis& a) {
    const auto debut = a.url_dossier.find("//") + 2;
    std::string h = a.url_dossier.substr(debut, a.url_dossier.find('/', debut) - debut);
    return h.starts_with("www.") ? h.substr(4) : h;
  };
  // Folded notices are flagged rather than erased, so indexes and the references held in the loops
  // stay valid.
  std::vector<bool> garde(avis.size(), true);
  for (std::size_t i = 0; i < avis.size(); ++i) {
    const Avis& a = avis[i];
    if (a.source != "atexo" && a.source != "safetender") continue;
    for (std::size_t j = 0; j < avis.size(); ++j) {
      const Avis& b = avis[j];
      // A base must still be kept and rank strictly before the notice, so a fold goes one way
      // only.
      if (!garde[j] || j == i || b.source == a.source || rang_de_source(b.source) >= rang_de_source(a.source)) continue;
      if (a.echeance && b.echeance && *a.echeance != *b.echeance) continue;
      const bool meme_hote = hote(a) == hote(b);
      if (meme_hote ? objets_proches(a.objet, b.objet, PROCHES)
                    : (a.echeance && b.echeance && objets_proches(a.objet, b.objet, IDENTIQUES))) {
        // A deadline gained here counts for the notices tried later against this base, so the walk
        // has to follow the sorted order.
        if (!avis[j].echeance) avis[j].echeance = a.echeance;
        avis[j].aussi_sur.push_back(a.id);
        for (const auto& id : a.aussi_sur) avis[j].aussi_sur.push_back(id);
        garde[i] = false;
        // The first base that fits wins; going on would list the id under several bases.
        break;
      }
    }
  }
  std::vector<Avis> sortie;
  for (std::size_t i = 0; i < avis.size(); ++i)
    if (garde[i]) sortie.push_back(avis[i]);
  return sortie;
}

TEST(VeilleFusion, la_marche_indexee_rejoint_la_marche_simple) {
  const std::vector<std::string> sources = {"boamp", "ted", "atexo", "safetender", "approch"};
  const std::vector<std::string> mots = {"toiture", "gymnase", "ecole", "voirie", "mairie", "piscine"};
  // A fixed seed makes every run draw the same lists, so a failure can be replayed.
  std::uint32_t graine = 12345;
  auto hasard = [&](std::uint32_t n) {
    graine = graine * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, hence the shift before the modulo.
    return (graine >> 8) % n;
  };
  std::size_t plis = 0;
  for (int tour = 0; tour < 20; ++tour) {
    std::vector<Avis> liste;
    for (int i = 0; i < 120; ++i) {
      Avis a = avis(sources[hasard(5)], std::to_string(tour) + "-" + std::to_string(i), "");
      // Three draws from six words, repeats allowed, give titles that often overlap without always
      // matching.
      for (int k = 0; k < 3; ++k) a.objet += mots[hasard(6)] + " ";
      if (hasard(4) != 0) a.echeance = le(static_cast<int>(1 + hasard(3)));
      // Every address its own consultation: only the platform step merges.
      a.url_dossier = "https://h" + std::to_string(hasard(3)) + ".example.fr/c/" + a.id;
      liste.push_back(std::move(a));
    }
    const auto obtenus = dedoublonner(liste);
    const auto attendus = plis_de_reference(liste);
    // Must stop the test on a mismatch, since the next loop indexes both lists by the same
    // position.
    ASSERT_EQ(ids(obtenus), ids(attendus)) << "tour " << tour;
    for (std::size_t k = 0; k < obtenus.size(); ++k) EXPECT_EQ(obtenus[k].aussi_sur, attendus[k].aussi_sur);
    plis += liste.size() - obtenus.size();
  }
  // The draw does merge: the comparison is not between two empty walks.
  EXPECT_GT(plis, 100u);
}

}  // namespace
