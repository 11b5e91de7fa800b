// The fact guard of published pieces: each kind of fact found and sourced (or
// not), the order of the thread that decides what sourced a fact, and the
// miscopied words.

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using Faits = std::vector<std::string>;

TEST(FaitsAbsents, chaque_sorte_de_fait_trouvee_et_sourcee_ou_non) {
  struct Cas {
    const char* piece;
    const char* sources;
    Faits attendus;
  };
  const std::vector<Cas> cas{
      {"Appelez le 05 40 11 22 33", "Tél. 05.40.11.22.33", {}},
      {"Appelez le 05 40 11 22 33", "joindre le +33 (0)5 40 11 22 33", {}},
      {"Appelez le +33 5 40 11 22 33", "05 40 11 22 33", {}},
      {"Appelez le 05 40 11 22 33", "Tél. 05 40 11 22 34", {"05 40 11 22 33"}},
      {"Appelez le 05 40 11 22 33", "ref 105 40 11 22 33", {"05 40 11 22 33"}},
      {"Appelez le 05 40 11 22 33", "Tél. 04 05 40 11 22 33 44", {}},
      {"Appelez le 05 40 11 22 33", "Tél. 05 40 11 22 334", {"05 40 11 22 33"}},
      {"Appelez le 05 40 11 22 33", "Tél. 05 40 11 22 334 ou 05-40-11-22-33", {}},
      {"Appelez le 05 40 11 22 33", "Tél. 05 40 11 2 233", {}},
      {"Appelez le +33 5 40 11 22 33", "Tél. 05 40 11 22 334", {"+33 5 40 11 22 33"}},
      {"Chantier du 12.03.2024 au 14.03.2024", "", {}},
      {"12,50 € le mètre", "12.5 EUR", {}},
      {"€ 12 la pièce", "12 euros", {}},
      {"Prix : 1 200 €", "Prix : 3 200 €", {"1 200 €"}},
      {"Prix : 1 200 €", "Prix : 1 200 € HT", {}},
      {"Prix : 1 200 €", "devis de 200 €", {"1 200 €"}},
      {"Prix : 200 €", "Prix : 1 200 €", {"200 €"}},
      {"Écrivez à contact@menuiserie-leroux.fr", "contact@menuiserie-leroux.fr", {}},
      {"Écrivez à contact@menuiserie-leroux.fr", "", {"contact@menuiserie-leroux.fr"}},
      {"Voir menuiserie-leroux.fr", "contact@menuiserie-leroux.fr", {}},
      {"Voir https://www.leroux.fr/", "site leroux.fr", {}},
      {"Voir www.autre.com", "site leroux.fr", {"www.autre.com"}},
      {"Au 12 rue de la Paix, Paris", "12 RUE DE LA PAIX", {}},
      {"Au 12 rue de la Paix, Paris", "", {"12 rue de la Paix"}},
      {"Office at 221B Baker Street", "", {"221B Baker Street"}},
      {"Situé près de la Place Verte", "", {"près de la Place Verte"}},
      {"Situé près de la Place Verte", "la place verte", {}},
      {"Livré près de Noël", "", {}},
      {"Au quartier ZAC", "", {}},
      {"Just steps from Market Square", "", {"steps from Market Square"}},
  };
  for (const auto& c : cas) EXPECT_EQ(faits_absents(c.piece, c.sources), c.attendus) << c.piece << " | " << c.sources;
}

TEST(FaitsAbsents, un_fait_repete_est_rapporte_une_fois_tel_qu_ecrit_en_dernier) {
  EXPECT_EQ(faits_absents("Tél 05 40 11 22 33 ou 05.40.11.22.33, 10 € puis 10,00 €", ""),
            (Faits{"05.40.11.22.33", "10,00 €"}));
  EXPECT_EQ(faits_absents("près de la Place Verte et près de la Place Verte", ""), Faits{"près de la Place Verte"});
}

kernel::ContexteOutil contexte_avec(kernel::Fil fil) {
  kernel::ContexteOutil c;
  c.fil = [fil] { return fil; };
  return c;
}

TEST(FaitsAbsentsDuFil, seule_une_source_d_avant_le_premier_ecrit_du_modele_source_le_fait) {
  // The user gave the number before the model wrote it.
  EXPECT_TRUE(faits_absents_du_fil("Tél. 05 40 11 22 33", contexte_avec({{false, "mon numéro : 05 40 11 22 33"},
                                                                          {true, "Je note 05 40 11 22 33."}}))
                  .empty());
  // The model wrote it first; a page re-read later repeats it.
  EXPECT_EQ(faits_absents_du_fil("Tél. 05 40 11 22 33",
                                 contexte_avec({{false, "fais une affiche"},
                                                {true, "<p>05&#32;40 11 22 33</p>"},
                                                {false, "page relue : 05 40 11 22 33"}})),
            Faits{"05 40 11 22 33"});
  // The profile counts ahead of the whole thread, even without one.
  kernel::ContexteOutil vide;
  EXPECT_TRUE(faits_absents_du_fil("Tél. 05 40 11 22 33", vide, "Profil : 05 40 11 22 33").empty());
  vide.sources = [] { return std::string("prix 1 200 €"); };
  EXPECT_EQ(faits_absents_du_fil("1 200 € et 900 €", vide), Faits{"900 €"});
  EXPECT_EQ(faits_inventes("1 200 € et 900 €", vide),
            "« 900 € » : absent de la demande, des fichiers lus et du Profil. Retire-le, ou demande-le à "
            "l'utilisateur : un visuel ne publie jamais une coordonnée ni un prix supposés.");
  EXPECT_EQ(faits_inventes("1 200 €", vide), std::nullopt);
}

TEST(FaitsAbsentsDuFil, un_fil_qui_change_est_relu) {
  kernel::Fil fil{{false, "devis : 1 200 € HT, rappeler au 05 40 11 22 33"}};
  kernel::ContexteOutil contexte;
  contexte.fil = [&fil] { return fil; };
  const std::string piece = "1 200 € et 900 €, tél. 05 40 11 22 33 ou 06 12 34 56 78";
  EXPECT_EQ(faits_absents_du_fil(piece, contexte), (Faits{"06 12 34 56 78", "900 €"}));
  // The user gives the rest: the same check, once the thread grew, finds it.
  fil.push_back({false, "option à 900 €, portable 06.12.34.56.78"});
  EXPECT_TRUE(faits_absents_du_fil(piece, contexte).empty());
  // The model wrote the price first in a thread of the same length: no longer sourced.
  fil = {{false, "devis : 1 200 € HT, rappeler au 05 40 11 22 33"}, {true, "option à 900 €"},
         {false, "option à 900 €, portable 06.12.34.56.78"}};
  EXPECT_EQ(faits_absents_du_fil(piece, contexte), Faits{"900 €"});
  // The profile, given on its own, counts ahead of a thread read before.
  EXPECT_TRUE(faits_absents_du_fil(piece, contexte, "tarif 900 €").empty());
}

// The messages of a thread are read apart and kept, so that a thread that
// grew reads only its new messages. Read apart, they must give what the
// thread gives read whole, breaks included: a price or a number cut by a
// break, white space around it, separators, text that is not UTF-8.
TEST(FaitsAbsentsDuFil, les_messages_lus_a_part_donnent_ce_que_donne_le_fil_entier) {
  const std::string piece =
      "Tél. 05 40 11 22 33 ou 06 12 34 56 78, devis 1 200 € puis 45 euros et € 30, 12,50 €, 7 EUR, "
      "au 12 rue de la Paix, près de la Place Verte, contact@leroux.fr, www.leroux.fr, atelier.com";
  auto fil_de = [](const std::vector<std::string>& messages) {
    kernel::Fil fil;
    for (const auto& m : messages) fil.push_back({false, m});
    return fil;
  };
  auto entier = [](const std::vector<std::string>& messages) {
    std::string tout;
    for (const auto& m : messages) tout += "\n" + m;
    return tout;
  };
  auto comparer = [&](const std::vector<std::string>& messages) {
    std::string ecrit;
    for (const auto& m : messages) ecrit += "[" + m + "]";
    EXPECT_EQ(faits_absents_du_fil(piece, contexte_avec(fil_de(messages))), faits_absents(piece, entier(messages)))
        << ecrit;
  };
  const std::vector<std::vector<std::string>> cas{
      {"devis 1 200", "€ HT"},
      {"devis 1 200", "euros"},
      {"devis 1 200", "EUR"},
      {"devis €", "30"},
      {"Tél. 05 40 11", "22 33"},
      {"Tél. 05 40 11 ", "", " 22 33"},
      {"Tél. 05 40 11.", " - ", "(22) 33"},
      {"Tél. 05 40 11\u00A0", "22 33"},
      {"Tél. 05 40 11", "\u00A0", "22 33"},
      {"au 12 rue de la", "Paix"},
      {"au 12 rue de la ", "  ", " Paix"},
      {"près de la Place", "Verte"},
      {"contact@leroux.fr", "www.leroux.fr"},
      {"devis 1 200 € \xff", "tél. 05 40 11 22 33"},
      {"\xe2\x82", "\xac 45 euros"},
      {"", "", ""},
  };
  for (const auto& messages : cas) comparer(messages);

  // The same texts cut anywhere, even inside a character.
  const std::vector<std::string> sources{
      "Tél. 05 40 11 22 33, portable 06.12.34.56.78. Devis : 1 200 € HT, option 45 euros, pose € 30 ; 12,50 € le "
      "mètre ; 7 EUR.",
      "Atelier au 12 rue de la Paix, près de la Place Verte. Écrire à contact@leroux.fr ou voir www.leroux.fr et "
      "atelier.com. Tél. +33 (0)5 40 11 22 33.",
      "1 200\u00A0€ 45\u202Feuros 05\u00A040\u00A011\u00A022\u00A033 Σ ΟΔΟΣ 7 EUR",
  };
  std::uint32_t graine = 12345;
  auto tirer = [&graine](std::size_t n) {
    graine = graine * 1664525u + 1013904223u;
    return static_cast<std::size_t>(graine >> 8) % n;
  };
  for (const auto& source : sources)
    for (int tour = 0; tour < 60; ++tour) {
      std::vector<std::string> messages;
      std::size_t debut = 0;
      while (debut < source.size()) {
        const std::size_t longueur = 1 + tirer(std::min<std::size_t>(source.size() - debut, 24));
        messages.push_back(source.substr(debut, longueur));
        debut += longueur;
        if (tirer(5) == 0) messages.push_back(tirer(2) ? "" : " ");
      }
      comparer(messages);
    }
}

TEST(FaitsAbsentsDuFil, des_fils_differents_jugent_chacun_le_leur_en_meme_temps) {
  // Each thread of a run checks against its own conversation while the others check theirs.
  std::vector<std::thread> fils;
  std::vector<Faits> trouves(4 * 25);
  for (int f = 0; f < 4; ++f)
    fils.emplace_back([f, &trouves] {
      for (int i = 0; i < 25; ++i) {
        const std::string prix = std::to_string(100 + (f * 25 + i) % 30) + " €";
        const kernel::Fil fil{{false, "le prix est de " + prix}};
        kernel::ContexteOutil contexte;
        contexte.fil = [fil] { return fil; };
        trouves[static_cast<std::size_t>(f * 25 + i)] = faits_absents_du_fil(prix + " et 99 €", contexte);
      }
    });
  for (auto& t : fils) t.join();
  for (const auto& faits : trouves) EXPECT_EQ(faits, Faits{"99 €"});
}

TEST(TexteDuHtml, chaque_noeud_de_texte_visible_sur_sa_ligne) {
  struct Cas {
    const char* html;
    const char* texte;
  };
  const std::vector<Cas> cas{
      {"<p>Année 2024</p><p>05 40 11</p>", "Année 2024\n05 40 11"},
      {"<style>p{color:red}</style><p>a</p><script>var t = '06 11 22 33 44';</script>b", "a\nb"},
      {"<script><script></script>x</script>y", "x\ny"},
      {"</script></style><p>z</p>", "z"},
      {"<p>1&nbsp;200&euro; &amp; &#x2014; &lt;b&gt;</p>", "1\u00a0200€ & — <b>"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_du_html(c.html), c.texte) << c.html;
  // Figures of two paragraphs never make one telephone number.
  EXPECT_EQ(faits_absents(texte_du_html("<p>Tél. 05 40</p><p>11 22 33</p>"), ""), Faits{});
  EXPECT_EQ(faits_absents("Tél. 05 40 11 22 33", ""), Faits{"05 40 11 22 33"});
}

TEST(MotsMalRecopies, lettre_doublee_ou_deux_lettres_echangees) {
  using Paires = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(mots_mal_recopies("MENUISSERIE Leroux", "menuiserie Leroux"), (Paires{{"MENUISSERIE", "menuiserie"}}));
  EXPECT_EQ(mots_mal_recopies("la menuiseire", "menuiserie"), (Paires{{"menuiseire", "menuiserie"}}));
  EXPECT_EQ(mots_mal_recopies("menuisrie menuiseries Ménuiserie", "menuiserie"), Paires{});
  EXPECT_EQ(mots_mal_recopies("tiot", "toit"), Paires{});
  EXPECT_EQ(mots_mal_recopies_du_fil("la menuiseire", contexte_avec({{false, "ma menuiserie"}})),
            "« menuiseire » (« menuiserie »): miscopied from the user's words. Copy them exactly, spelling included.");
  // Written by the model first, the word has no source before it.
  EXPECT_EQ(mots_mal_recopies_du_fil("la menuiseire", contexte_avec({{true, "menuiseire"}, {false, "menuiserie"}})),
            std::nullopt);
}

}  // namespace
}  // namespace orvalin::tools
