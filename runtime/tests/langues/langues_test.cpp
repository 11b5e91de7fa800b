/*
 * Checks how the interface and output languages are chosen, how texts, word lists and patterns are
 * read from the language tables, and how the language of a text is told from its function words.
 * The resolution and system-language tests hand their sources in as arguments, so the machine's
 * own settings play no part. Most of the others read the shipped tables, whose compiled patterns
 * and word sets are shared within the process. The loading tests write their own tables, so they
 * run in a fresh process and set the data folder before the first read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "langues/langues.hpp"
#include "platform/platform.hpp"
#include "support/processus_neuf.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::langues {
namespace {

using ::orvalin::soutien::CaptureDuJournal;
using ::orvalin::tests::DossierTemporaire;
using ::orvalin::tests::ecrire_fichier;

constexpr auto FR = Langue::FR;
constexpr auto EN = Langue::EN;

// ---------------------------------------------------------------- resolution

TEST(LanguesResolution, lit_un_nom_de_langue_ou_de_locale) {
  // The two-letter code counts in either case, but only if the name stops there or goes on with a
  // separator such as -, _, . or @. That is why "french" gives nothing here.
  const std::vector<std::pair<std::optional<std::string>, std::optional<Langue>>> cas = {
      {"fr-FR", FR},       {"en_GB.UTF-8", EN}, {"fr", FR},           {"FR_ca", FR},
      {"en@latin", EN},    {"fr.UTF-8", FR},    {"de_DE.UTF-8", std::nullopt},
      {"C", std::nullopt}, {"", std::nullopt},  {std::nullopt, std::nullopt},
      {"french", std::nullopt},
  };
  for (const auto& [nom, attendu] : cas) {
    // An absent name goes in as nullopt, apart from an empty one; both must give no language.
    const auto lu = nom ? langue_de(std::string_view(*nom)) : langue_de(std::nullopt);
    EXPECT_EQ(lu, attendu) << (nom ? *nom : "(absent)");
  }
}

TEST(LanguesResolution, resout_l_interface_et_la_sortie_selon_leurs_sources) {
  // The four sources come in the order resoudre takes them. The expected value reads: interface
  // language, its source, output language, its source, system language.
  struct Cas {
    const char* nom;
    std::optional<Langue> interface, sortie, systeme, espace;
    Langues attendu;
  };
  // The interface takes the user's choice, then the system language, then English. The output
  // takes the user's choice, then the space's language, then the interface's. With a French system
  // and an English space, the interface is French and the output English. When English is only the
  // last resort, the interface source still reads "system".
  const std::vector<Cas> cas = {
      {"windows allemand sans choix", {}, {}, {}, {}, {EN, "system", EN, "interface", std::nullopt}},
      {"système français sans choix", {}, {}, FR, {}, {FR, "system", FR, "interface", FR}},
      {"interface anglaise choisie sur un système français", EN, {}, FR, {}, {EN, "user", EN, "interface", FR}},
      {"sortie choisie", {}, EN, FR, {}, {FR, "system", EN, "user", FR}},
      {"langue de l'espace", {}, {}, FR, EN, {FR, "system", EN, "space", FR}},
      {"le choix de l'utilisateur passe avant l'espace", FR, FR, EN, EN, {FR, "user", FR, "user", EN}},
  };
  for (const auto& c : cas) EXPECT_EQ(resoudre(c.interface, c.sortie, c.systeme, c.espace), c.attendu) << c.nom;
}

TEST(LanguesResolution, donne_la_forme_du_contrat) {
  const auto contrat = resoudre(std::nullopt, EN, std::nullopt).en_contrat();
  // An unknown system language is written as null, not left out, even though the interface then
  // falls back to "en".
  EXPECT_EQ(contrat, nlohmann::json::parse(R"({"interface":"en","interface_source":"system","output":"en",
      "output_source":"user","system":null,"available":["fr","en"]})"));
  EXPECT_EQ(resoudre(std::nullopt, std::nullopt, FR).en_contrat()["system"], "fr");
}

// ------------------------------------------------------------ system language

LecteurDeLangue lecteur(std::optional<std::string> nom, int* appels = nullptr) {
  // The counter is held by pointer, so it stays in the test while the reader is copied around. It
  // lets a test prove that a reader was not called.
  return {"lecteur d'essai", [nom, appels] {
            if (appels) ++*appels;
            return nom;
          }};
}

// Stands for a system call that fails. Its name matters: the journal message about an unreadable
// locale ends with it.
LecteurDeLangue lecteur_en_panne(const char* nom) {
  return {nom, []() -> std::optional<std::string> { throw std::runtime_error("fonction absente"); }};
}

TEST(LanguesSysteme, le_nom_d_affichage_decide_seul_quand_il_existe) {
  int appels = 0;
  EXPECT_EQ(langue_du_systeme(lecteur("fr-CA"), lecteur("en_US", &appels)), FR);
  // A display language that is known but not shipped ends the search. Falling through to fr_FR
  // here would give French to someone whose system is in German.
  EXPECT_EQ(langue_du_systeme(lecteur("de-DE"), lecteur("fr_FR", &appels)), std::nullopt);
  EXPECT_EQ(appels, 0) << "la locale du processus ne doit pas être lue";
}

TEST(LanguesSysteme, se_replie_sur_la_locale_quand_l_affichage_ne_dit_rien_ou_echoue) {
  CaptureDuJournal journal;
  EXPECT_EQ(langue_du_systeme(lecteur(std::nullopt), lecteur("en_GB.UTF-8")), EN);
  // A reader that throws is treated like one with nothing to say: the failure goes to the journal
  // and the locale is read next.
  EXPECT_EQ(langue_du_systeme(lecteur_en_panne("affichage"), lecteur("French_France.1252")), FR);
  EXPECT_EQ(journal.combien_contiennent("API Windows de la langue illisible ; repli sur la locale"), 1u);
  // With both readers of no use the result is no language, and the exception does not reach the
  // caller.
  EXPECT_EQ(langue_du_systeme(lecteur(std::nullopt), lecteur_en_panne("la locale du processus")), std::nullopt);
  EXPECT_EQ(journal.combien_contiennent("langue du système illisible par la locale du processus"), 1u);
  EXPECT_EQ(langue_du_systeme(lecteur(std::nullopt), lecteur(std::nullopt)), std::nullopt);
}

TEST(LanguesSysteme, traduit_les_noms_anglais_complets_des_locales) {
  // The full English name before the underscore is understood here, whereas langue_de refuses
  // "french". Ordinary codes such as fr_BE still work.
  EXPECT_EQ(langue_d_un_nom_systeme("French_France"), FR);
  EXPECT_EQ(langue_d_un_nom_systeme("English_United States.1252"), EN);
  EXPECT_EQ(langue_d_un_nom_systeme("German_Germany"), std::nullopt);
  EXPECT_EQ(langue_d_un_nom_systeme("fr_BE"), FR);
}

TEST(LanguesSysteme, lit_lc_all_puis_lc_messages_puis_lang) {
  using platform::Environnement;
  // The value comes back raw, encoding suffix included; turning it into a language is left to the
  // caller.
  EXPECT_EQ(platform::langue_d_interface(Environnement{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_US"},
                                                       {"LANG", "de_DE"}}),
            "fr_FR.UTF-8");
  // A variable set to nothing counts as unset, so the search moves on to LC_MESSAGES instead of
  // stopping at LC_ALL.
  EXPECT_EQ(platform::langue_d_interface(Environnement{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US"}, {"LANG", "fr_FR"}}),
            "en_US");
  EXPECT_EQ(platform::langue_d_interface(Environnement{{"LANG", "fr_CA.UTF-8"}}), "fr_CA.UTF-8");
  EXPECT_EQ(platform::langue_d_interface(Environnement{}), std::nullopt);
}

// ------------------------------------------------------------ shipped tables

TEST(LanguesTables, chaque_table_livree_porte_toutes_les_cles_lues) {
  // section throws when a key is missing, so a key added to CLES_DES_TABLES must be written in
  // every shipped table before this passes.
  for (const Langue l : LANGUES_LIVREES)
    for (const std::string_view cle : CLES_DES_TABLES)
      EXPECT_NO_THROW((void)section(l, cle)) << "table " << code(l) << " : " << cle;
}

TEST(LanguesTables, les_cartes_nomment_chaque_langue_livree) {
  for (const Langue l : LANGUES_LIVREES)
    for (const char* chemin : {"noms", "adjectifs", "parade.exemples", "parade.rappels"}) {
      // Each map must name every shipped language, its own included. The count is tested first so
      // that at() is not reached for a missing name, which would throw instead of reporting it.
      const auto c = carte(l, chemin);
      for (const Langue autre : LANGUES_LIVREES)
        EXPECT_FALSE(c.count(std::string(code(autre))) == 0 || c.at(std::string(code(autre))).empty())
            << code(l) << " : " << chemin << "." << code(autre);
    }
}

TEST(LanguesTables, les_motifs_compilent_et_les_modeles_portent_leurs_champs) {
  for (const Langue l : LANGUES_LIVREES) {
    for (const std::string_view cle : CLES_DES_TABLES) {
      const toml::node& n = section(l, cle);
      // rfind with position 0 is a prefix test. Under these three prefixes a string is a pattern
      // and must compile; lists, such as the empty words of a query, are passed over by the
      // is_string test.
      const bool est_motif = cle.rfind("demande.", 0) == 0 || cle.rfind("pieces.", 0) == 0 ||
                             cle.rfind("reponse.", 0) == 0;
      if (est_motif && n.is_string()) {
        EXPECT_NO_THROW((void)motif(l, cle)) << code(l) << " : " << cle;
      }
    }
    // remplir only replaces the fields it finds, so a translation that lost its field would
    // silently drop the language, host or market from the sentence.
    EXPECT_NE(texte(l, "sortie.ligne").find("{langue}"), std::string::npos);
    EXPECT_NE(texte(l, "controles.non_verifie").find("{langue}"), std::string::npos);
    for (const char* champ : {"{hote}", "{langue}", "{marche}"})
      EXPECT_NE(texte(l, "web.page_etrangere").find(champ), std::string::npos) << code(l) << " " << champ;
  }
}

TEST(LanguesTables, les_mots_outils_sont_en_minuscules_et_propres_a_leur_langue) {
  const auto outils = mots_outils();
  ASSERT_EQ(outils.size(), LANGUES_LIVREES.size());
  for (const auto& [l, mots_de_l] : outils) {
    EXPECT_GE(mots_de_l.size(), 30u) << code(l);
    // Each listed word goes through the same counting as a real text. An entry with a hyphen would
    // split into two runs, give mots == 2 and fail, since it could not be matched as one word.
    for (const auto& m : mots_de_l) {
      // Words are counted after lower-casing, as runs of a-z and à-ÿ.
      EXPECT_TRUE(comptes_de_mots_outils(m).mots == 1 && comptes_de_mots_outils(m).par_langue.at(l) == 1)
          << code(l) << " : " << m;
      for (const auto& [autre, mots_de_l_autre] : outils) {
        // A word in both lists would add one to each side and never help to separate the
        // languages.
        if (autre != l) {
          EXPECT_EQ(mots_de_l_autre.count(m), 0u) << "mot partagé, il ne dit rien de la langue : " << m;
        }
      }
    }
  }
}

TEST(LanguesTables, les_formulations_proscrites_se_comparent_apres_pliage) {
  // The guard case-folds the instruction and turns "’" into "'": a formulation
  // written otherwise would never match.
  for (const Langue l : LANGUES_LIVREES) {
    const auto formulations = liste(l, "consignes.formulations_proscrites");
    EXPECT_FALSE(formulations.empty());
    for (const auto& f : formulations) {
      EXPECT_EQ(f.find("’"), std::string::npos) << f;
      // Works byte by byte on A to Z; the UTF-8 bytes of accented letters lie outside that range.
      for (const char c : f) EXPECT_FALSE(c >= 'A' && c <= 'Z') << f;
    }
  }
}

TEST(LanguesTables, une_cle_absente_echoue_bruyamment) {
  // The same exception covers a missing name, a path that goes on past a text, an empty path and a
  // value of the wrong kind, so callers have one case to handle.
  EXPECT_THROW((void)section(FR, "controles.inexistant"), CleAbsente);
  EXPECT_THROW((void)section(FR, "controles.non_verifie.plus_loin"), CleAbsente);
  EXPECT_THROW((void)section(EN, ""), CleAbsente);
  EXPECT_THROW((void)texte(FR, "noms"), CleAbsente);  // a map, not a text
  EXPECT_THROW((void)mots(FR, "controles.non_verifie"), CleAbsente);
}

// ------------------------------------------------------------ texts from tables

TEST(LanguesTables, non_verifie_nomme_la_langue_dans_la_langue_demandee_et_le_journalise) {
  CaptureDuJournal journal;
  // The first argument is the language being named, the second the language of the sentence,
  // French by default. The same order holds for the name and output-line functions.
  EXPECT_EQ(non_verifie(EN), "non vérifié en anglais");
  EXPECT_EQ(non_verifie(FR, EN), "not verified in French");
  EXPECT_EQ(journal.combien_contiennent("contrôle non vérifié en anglais"), 1u);
}

TEST(LanguesTables, noms_adjectifs_ligne_de_sortie_et_parade) {
  EXPECT_EQ(nom_de_langue(EN), "anglais");
  EXPECT_EQ(nom_de_langue(FR, EN), "French");
  EXPECT_EQ(adjectif_de_langue(FR), "français");
  EXPECT_NE(ligne_de_langue_de_sortie(EN).find("anglais"), std::string::npos);
  EXPECT_NE(ligne_de_langue_de_sortie(FR, EN).find("French"), std::string::npos);
  // No brace may remain, which shows that the field was replaced and not just followed by the
  // name.
  EXPECT_EQ(ligne_de_langue_de_sortie(EN).find('{'), std::string::npos);
  const auto [exemple, rappel] = parade_de_langue(EN);
  // Only the part from the opening quotation mark on has to be in the requested language, so the
  // words before it are cut off. An example without that mark would make substr throw.
  EXPECT_EQ(langue_du_texte(exemple.substr(exemple.find("«"))), EN) << exemple;
  EXPECT_NE(rappel.find("anglais"), std::string::npos) << rappel;
  EXPECT_NE(parade_de_langue(FR), parade_de_langue(EN));
}

TEST(LanguesTables, remplit_les_champs_connus_et_laisse_les_autres) {
  // An unknown field stays in place, braces included, so it remains visible in the result.
  EXPECT_EQ(remplir("{langue} et {hote} {inconnu}", {{"langue", "anglais"}, {"hote", "a.fr"}}),
            "anglais et a.fr {inconnu}");
  // Without its closing brace a name is plain text, even when a value exists for it.
  EXPECT_EQ(remplir("{ouvert", {{"ouvert", "x"}}), "{ouvert");
}

// ------------------------------------------------------------ patterns

TEST(LanguesMotifs, suivent_la_semantique_unicode) {
  // Both case folding and word boundaries must know accented letters: É has to match é, and the
  // boundary must fall between the apostrophe and É. In "écoles" the final s leaves no boundary
  // after the e.
  const Motif m("(?i)\\bécole\\b");
  EXPECT_TRUE(m.trouve_dans("L'ÉCOLE du quartier"));
  EXPECT_FALSE(m.trouve_dans("écoles"));
  const Motif chiffres("\\d+");
  EXPECT_TRUE(chiffres.trouve_dans("٣"));  // Arabic-Indic digit
  const Motif mot("^\\w+$");
  EXPECT_TRUE(mot.trouve_dans("œuvre"));
  EXPECT_FALSE(mot.trouve_dans(std::string("\xff\xfe")));  // not UTF-8: no match, no crash
  // A bad pattern fails when it is built, not at its first search.
  EXPECT_THROW(Motif("(non ferme"), MotifInvalide);
}

TEST(LanguesMotifs, donne_les_positions_de_chaque_correspondance) {
  // Positions are byte offsets with an exclusive end. The three a's of "banana" start at 1, 3 and
  // 5, so the last match ends at 6. The second group takes no part, yet keeps its place as an
  // empty value, so group numbers do not shift.
  const Motif m("(a)(x)?");
  const auto toutes = m.toutes("banana");
  ASSERT_EQ(toutes.size(), 3u);
  EXPECT_EQ(toutes[0].debut, 1u);
  EXPECT_EQ(toutes[2].fin, 6u);
  ASSERT_EQ(toutes[0].groupes.size(), 2u);
  EXPECT_TRUE(toutes[0].groupes[0].has_value());
  EXPECT_FALSE(toutes[0].groupes[1].has_value());
  // The é takes two bytes, so the empty matches fall at 0, 2 and 3. Stepping one byte at a time
  // would add a fourth, inside the character.
  EXPECT_EQ(Motif("x*").toutes("éa").size(), 3u);  // empty matches step over whole characters
  // The subject is checked once, whole: a fault after the first match still gives nothing.
  EXPECT_TRUE(m.toutes("banana \xff").empty());
  EXPECT_EQ(Motif("é").toutes(std::string(100'000, 'x') + "é" + std::string(100'000, 'x') + "é").size(), 2u);
}

TEST(LanguesMotifs, reconnaissent_une_obligation_en_francais_et_en_anglais) {
  const auto fr = motif(FR, "pieces.obligation");
  const auto en = motif(EN, "pieces.obligation");
  // motif gives a null pointer for an empty pattern, so both are checked before they are used.
  ASSERT_TRUE(fr && en);
  for (const char* phrase : {"Le titulaire DOIT fournir un planning.", "La visite du site est obligatoire.",
                             "Les pièces exigées sont listées ci-dessous.",
                             "Toute offre incomplète sera rejetée, sous peine de nullité."})
    EXPECT_TRUE(fr->trouve_dans(phrase)) << phrase;
  for (const char* phrase : {"Le chantier commence lundi.", "Nous avons livré le lot 2."})
    EXPECT_FALSE(fr->trouve_dans(phrase)) << phrase;
  EXPECT_TRUE(en->trouve_dans("The contractor shall provide a schedule."));
  EXPECT_TRUE(en->trouve_dans("A site visit is MANDATORY."));
  EXPECT_FALSE(en->trouve_dans("The site opens on Monday."));
}

TEST(LanguesMotifs, les_motifs_de_demande_et_de_reponse_reconnaissent_leurs_phrases) {
  struct Cas {
    Langue langue;
    const char* cle;
    const char* phrase;
    bool attendu;
  };
  // Each phrase is tried against one key only, and may well match others: the question about
  // insulation thickness counts both as a question and as a request for a fact. The false cases
  // keep a pattern from growing too wide when it is edited.
  const std::vector<Cas> cas = {
      {FR, "demande.interrogatif", "Quelle est l'épaisseur minimale d'isolant ?", true},
      {FR, "demande.interrogatif", "Faut-il un permis pour une extension ?", true},
      {FR, "demande.interrogatif", "Rédige le compte rendu.", false},
      {FR, "demande.fait", "Quelle est l'épaisseur minimale selon la norme ?", true},
      {FR, "demande.fait", "Bonjour, comment vas-tu ?", false},
      {FR, "demande.sur_l_utilisateur", "Quel est le chiffre d'affaires de mon entreprise ?", true},
      {FR, "demande.sur_l_utilisateur", "Quel est le taux de TVA ?", false},
      {FR, "demande.consigne", "Rédige un devis pour la toiture", true},
      {FR, "demande.consigne", "Peux-tu me résumer ce CCTP ?", true},
      {FR, "demande.consigne", "Quel est le délai légal ?", false},
      {FR, "demande.production", "Il faudrait établir le planning", true},
      {FR, "demande.sur_l_agent", "Qui es-tu ?", true},
      {FR, "demande.article", "Que dit l'article R111-2 ?", true},
      {FR, "demande.texte_officiel", "l'article R111-2 du code de la construction et de l'habitation", true},
      {FR, "demande.relance", "Et pour la toiture ?", true},
      {FR, "demande.relance", "Quel est le prix du zinc ?", false},
      {FR, "reponse.non_trouvee", "Je n'ai pas pu vérifier ce taux.", true},
      {FR, "reponse.non_trouvee", "Cette valeur n'a pas pu être confirmée.", true},
      {FR, "reponse.non_trouvee", "Le taux est de 20 %.", false},
      {FR, "reponse.anaphore", "Cette valeur n'a pas pu être confirmée.", true},
      {EN, "demande.interrogatif", "What is the minimum insulation thickness?", true},
      {EN, "demande.fait", "What is the minimum insulation thickness?", true},
      {EN, "demande.sur_l_utilisateur", "What was our company's turnover? What is my profile?", true},
      {EN, "demande.consigne", "Please write a quote for the roof", true},
      {EN, "demande.consigne", "Could you summarise this document?", true},
      {EN, "demande.production", "I am drafting the schedule", true},
      {EN, "demande.sur_l_agent", "Who are you?", true},
      {EN, "demande.article", "What does section 3 say?", true},
      {EN, "demande.texte_officiel", "the Building Safety Act", true},
      {EN, "demande.relance", "And for the roof?", true},
      {EN, "demande.relance", "What is the price of zinc?", false},
      {EN, "reponse.non_trouvee", "I could not verify this rate.", true},
      {EN, "reponse.non_trouvee", "The rate is 20%.", false},
      {EN, "reponse.anaphore", "This figure could not be confirmed.", true},
  };
  for (const auto& c : cas) {
    const auto m = motif(c.langue, c.cle);
    // Stops the test here, as the next line goes through the pointer.
    ASSERT_TRUE(m) << code(c.langue) << " " << c.cle;
    EXPECT_EQ(m->trouve_dans(c.phrase), c.attendu) << code(c.langue) << " " << c.cle << " : " << c.phrase;
  }
}

TEST(LanguesMotifs, sont_partages_entre_les_fils) {
  // One slot per thread, sized beforehand, so the threads write without a lock and the vectors
  // never move.
  std::vector<std::shared_ptr<const Motif>> vus(8);
  std::vector<const std::set<std::string>*> ensembles(8);
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < vus.size(); ++i)
    fils.emplace_back([&, i] {
      vus[i] = motif(EN, "reponse.anaphore");
      // Only the address is kept, which relies on mots returning a reference to a set that
      // outlives the call.
      ensembles[i] = &mots(EN, "demande.mots_vides_de_requete");
    });
  // All threads must be joined before the slots are compared.
  for (auto& f : fils) f.join();
  for (std::size_t i = 1; i < vus.size(); ++i) {
    // Compares pointers, not contents: the eight threads must hold the very same compiled pattern,
    // even when they ask for it at the same time.
    EXPECT_EQ(vus[i], vus[0]);
    EXPECT_EQ(ensembles[i], ensembles[0]);
  }
}

// ------------------------------------------------------------ language of a text

TEST(LanguesDuTexte, compte_les_mots_outils) {
  // Case is ignored and the apostrophe separates words, so "l'entreprise" counts for two. The
  // total takes in all seven words, while only three of them count for a language.
  const auto c = comptes_de_mots_outils("LE chantier et THE site, l'entreprise");
  EXPECT_EQ(c.mots, 7u);  // le chantier et the site l entreprise
  EXPECT_EQ(c.par_langue.at(FR), 2u);
  EXPECT_EQ(c.par_langue.at(EN), 1u);
}

TEST(LanguesDuTexte, garde_la_langue_du_marche_dans_le_doute) {
  struct Cas {
    const char* texte;
    Langue defaut;
    Langue attendue;
  };
  // The default gives way only to a strict lead, however small. "the" is one against none and
  // gives English; "le the" is one all and keeps French, as does a text with no function word.
  const std::vector<Cas> cas = {
      {"", FR, FR},
      {"", EN, EN},
      {"Béton armé C25/30", FR, FR},              // no function word
      {"le the", FR, FR},                         // as many of each
      {"the", FR, EN},                            // one English word only
      {"The contractor shall provide the schedule of works.", FR, EN},
      {"Le titulaire fournit le planning des travaux pour la réunion.", EN, FR},
  };
  for (const auto& c : cas) EXPECT_EQ(langue_du_texte(c.texte, c.defaut), c.attendue) << c.texte;
}

// ------------------------------------------------------------ loading, in a fresh process

using tests::dans_un_processus_neuf;
using tests::verifier;

TEST(LanguesChargement, une_table_absente_ou_malformee_echoue_sans_que_l_echec_soit_retenu) {
  // A table already read in this process would hide the missing file, hence the fresh one.
  dans_un_processus_neuf([] {
    DossierTemporaire dossier;
    // Must come before the first table is asked for. The last argument replaces a value already
    // set.
    setenv("ORVALIN_DONNEES", dossier.chemin().c_str(), 1);
    const auto fichier = dossier / "langues" / "tables" / "fr.toml";
    // Gathers the results with &=, so a failed check does not stop the ones after it; the block
    // hands back the total.
    bool ok = true;
    try {
      (void)table(FR);
      ok &= verifier(false, "table absente acceptée");
    } catch (const TableIllisible& e) {
      ok &= verifier(std::string(e.what()).find("fr.toml") != std::string::npos, "chemin absent du message");
    }
    // The file now exists but is not valid TOML. It must raise the same exception as a missing
    // file, not CleAbsente.
    ecrire_fichier(fichier, "[controles\nnon_verifie = ");
    try {
      (void)texte(FR, "controles.non_verifie");
      ok &= verifier(false, "table malformée acceptée");
    } catch (const TableIllisible&) {
    }
    // Third attempt in the same process. It succeeds only if neither earlier failure was
    // remembered, so a table can be repaired without a restart.
    ecrire_fichier(fichier, "[noms]\nen = \"anglais\"\n[controles]\nnon_verifie = \"non vérifié en {langue}\"\n");
    ok &= verifier(non_verifie(EN) == "non vérifié en anglais", "la table réparée n'est pas relue");
    return ok;
  });
}

TEST(LanguesChargement, une_entree_vide_donne_le_seul_motif_de_base_et_le_dit) {
  dans_un_processus_neuf([] {
    DossierTemporaire dossier;
    setenv("ORVALIN_DONNEES", dossier.chemin().c_str(), 1);
    // Only the French table has an obligation pattern; the English one leaves it empty. Both files
    // are written before the first read, and both function-word lists are empty on purpose for the
    // last checks.
    ecrire_fichier(dossier / "langues" / "tables" / "fr.toml",
                   "[noms]\nfr = \"français\"\nen = \"anglais\"\n[controles]\nnon_verifie = \"non vérifié en "
                   "{langue}\"\n[pieces]\nobligation = '(?i)\\bdoit\\b'\n[detection]\nmots_outils = []\n");
    ecrire_fichier(dossier / "langues" / "tables" / "en.toml",
                   "[noms]\nfr = \"French\"\nen = \"English\"\n[controles]\nnon_verifie = \"not verified in "
                   "{langue}\"\n[pieces]\nobligation = ''\n[detection]\nmots_outils = []\n");
    CaptureDuJournal journal;
    bool ok = true;
    // For an English text the French pattern is the base and the English one would be added to it.
    // As that one is empty, the base is returned alone and the journal says that English was not
    // checked.
    const auto motifs = motifs_pour("pieces.obligation", EN);
    ok &= verifier(motifs.size() == 1 && motifs[0] == motif(FR, "pieces.obligation"), "seul le motif français");
    ok &= verifier(motifs.size() == 1 && motifs[0]->trouve_dans("Il DOIT signer."), "motif français appliqué");
    ok &= verifier(journal.combien_contiennent("contrôle non vérifié en anglais") == 1, "non vérifié journalisé");
    // An empty entry is not an error, unlike a missing key: it gives null, which callers have to
    // test for.
    ok &= verifier(motif(EN, "pieces.obligation") == nullptr, "un motif vide donne null");
    ok &= verifier(motifs_pour("pieces.obligation", FR).size() == 1, "texte français : un motif");
    ok &= verifier(mots(FR, "detection.mots_outils").empty(), "liste vide, ensemble vide");
    // With no function words in either list nothing can be counted, so even "le the" keeps the
    // default.
    ok &= verifier(langue_du_texte("le the", EN) == EN, "sans mots-outils, le défaut");
    return ok;
  });
}

}  // namespace
}  // namespace orvalin::langues
