// The checks the guided flow holds the model's answers to: the intention said
// in so many words, the facts and their review, the facts a correction may
// not add, the invented names, the request's quotation and the motion brief.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "video/adapters/guide/operations_du_brief.hpp"

namespace {

using orvalin::commun::JsonOrdonne;
using namespace orvalin::video::adapters::guide;

// Keeps the cases readable as JSON literals; both the inputs and the expected results go through
// it, so comparisons are made on parsed values and not on text.
JsonOrdonne j(const char* texte) { return JsonOrdonne::parse(texte); }

// The current year is passed in by hand, so the results don't depend on the day the tests run. The
// founding-year cases sit around it: 2003 below, 2026 equal, 2031 above.
constexpr int ANNEE = 2026;

// ---- Normal form and words --------------------------------------------------------

TEST(FormeNormale, accents_casse_et_blancs) {
  // Tabs, line breaks and runs of blanks become one space, and the two ends are trimmed, so texts
  // laid out differently compare equal.
  EXPECT_EQ(forme_normale("  Élodie   CRÉE\tdes\n Façades "), "elodie cree des facades");
  EXPECT_EQ(forme_normale(""), "");
  // Marks written apart from their ASCII letter, and letters folding to ASCII.
  EXPECT_EQ(forme_normale("E\u0301TE\u0301 \u212Aelvin Straße \u0130zmir"), "ete kelvin strasse izmir");
  // Apostrophes, underscores and punctuation part the words, and digits vanish: 2026 gives no word
  // at all, while "3e" leaves only "e".
  EXPECT_EQ(mots_du_texte("L'Été 2026 : ravalement_de façade, 3e étage"),
            (std::vector<std::string>{"l", "ete", "ravalement", "de", "facade", "e", "etage"}));
}

// ---- Intention -----------------------------------------------------------------------

struct CasDIntention {
  // Printed when a case fails, since the loop runs them all inside one test.
  const char* nom;
  // The words the model gives as proof of its kind; each case puts them into an otherwise
  // identical intention.
  const char* kind_words;
  const char* kind_attendu;
};

// The kind survives only if its words are found in the request in the same order, gaps allowed.
// Otherwise it falls back to "auto" instead of disappearing.
TEST(IntentionCitee, le_genre_tient_seulement_a_une_citation_de_la_demande) {
  // The quotation sits in the second message, so a search limited to the first one would fail
  // here.
  const std::vector<std::string> demandes{"Bonjour,", "je voudrais « un diaporama de nos chantiers » pour le site"};
  // "un diaporama nos chantiers" passes although it skips "de", but "chantiers diaporama" reverses
  // the order and fails. "un" is in the request and still fails, being too short to prove
  // anything.
  const CasDIntention cas[] = {
      {"le mot cité", "diaporama", "photo_story"},
      {"la citation dans l'ordre, mots sautés", "un diaporama nos chantiers", "photo_story"},
      {"accents, casse et guillemets copiés", "« Un DIAPORAMA »", "photo_story"},
      {"vide", "", "auto"},
      {"deux caractères", "un", "auto"},
      {"un autre ordre", "chantiers diaporama", "auto"},
      {"un mot absent", "diaporama vidéo", "auto"},
      {"des guillemets seuls", "« »", "auto"},
  };
  for (const CasDIntention& c : cas) {
    // The reason already says "Un diaporama.", yet the empty case must still end at "auto": the
    // model's own reason is no proof.
    JsonOrdonne intention = j(R"({"reason":"Un diaporama.","kind":"photo_story","kind_words":"","language":"fr"})");
    intention["kind_words"] = c.kind_words;
    const JsonOrdonne retenue = intention_citee(intention, demandes);
    // The reason and the quoted words serve only for the check and are gone from what is kept.
    JsonOrdonne attendue = j(R"({"kind":null,"language":"fr"})");
    attendue["kind"] = c.kind_attendu;
    EXPECT_EQ(retenue, attendue) << c.nom;
  }
}

// Without a quotation each field falls back its own way: the destination is removed, the voiceover
// turns false. The captions stay true because the request contains their words; language, style
// and the null title font pass through unproven.
TEST(IntentionCitee, destination_voix_et_sous_titres_sans_citation) {
  const JsonOrdonne intention = j(R"({
    "reason": "r", "kind": "company", "kind_words": "présenter l'entreprise",
    "destination": "social", "destination_words": "",
    "voiceover": true, "voiceover_words": "",
    "captions": true, "captions_words": "avec des sous-titres",
    "language": "fr", "style": "sober", "title_font": null})");
  const JsonOrdonne retenue =
      intention_citee(intention, {"Une vidéo pour présenter l'entreprise, avec des sous-titres."});
  EXPECT_EQ(retenue, j(R"({"kind":"company","voiceover":false,"captions":true,"language":"fr","style":"sober",
                           "title_font":null})"));
  // An answer that is not an object yields an empty result, not a failure.
  EXPECT_TRUE(intention_citee(JsonOrdonne::array(), {"x"}).empty());
}

// ---- Facts and their review ----------------------------------------------------------

TEST(AjouterLesOublis, la_revue_ne_fait_qu_ajouter) {
  // Filled fields win over the review, so "Toitures Morel" stays, while the empty city and the
  // null year are filled in. Points are compared in normal form, also among the additions:
  // "zinguerie" enters once. Figures are compared by value, so a second 48 is dropped despite its
  // other label.
  const JsonOrdonne faits = j(R"({"company":"Toitures Morel","city":"","contact":"","since":null,
    "points":["Ravalement de façade","Isolation"],"figures":[{"value":48,"label":"villes"}]})");
  const JsonOrdonne oublis = j(R"({"company":"Morel SARL","city":"Lyon","contact":"","since":1998,
    "points":["RAVALEMENT de facade","Zinguerie","zinguerie"],
    "figures":[{"value":48,"label":"communes"},{"value":1250,"label":"abonnés"}],"slogan":"Au-dessus de vous"})");
  EXPECT_EQ(ajouter_les_oublis(faits, oublis), j(R"({"company":"Toitures Morel","city":"Lyon","contact":"",
    "since":1998,"points":["Ravalement de façade","Isolation","Zinguerie"],
    "figures":[{"value":48,"label":"villes"},{"value":1250,"label":"abonnés"}],"slogan":"Au-dessus de vous"})"));
  // A null review leaves the facts as they were.
  EXPECT_EQ(ajouter_les_oublis(faits, nullptr), faits);
}

TEST(FaitsCites, un_fait_de_quatre_caracteres_dit_par_la_matiere) {
  const char* depart = "Une vidéo sur Toitures Morel, couvreur à Lyon.";
  EXPECT_TRUE(faits_cites(j(R"({"company":"TOITURES  morel"})"), depart));
  EXPECT_TRUE(faits_cites(j(R"({"points":["couvreur"]})"), depart));
  EXPECT_TRUE(faits_cites(j(R"({"figures":["Lyon",{"value":3,"label":"Lyon"}]})"), depart));
  // Nothing counts here: Lyon is not in this text, "à" is too short, and a bare string among the
  // figures is ignored even though the text says it. In the case above, it is therefore the
  // figure's label that counts.
  EXPECT_FALSE(faits_cites(j(R"({"city":"Lyon","points":["à"],"figures":["couvreur"]})"), "à couvreur"));
  // "Lyo" has three characters, one under the minimum, and Durand is never mentioned.
  EXPECT_FALSE(faits_cites(j(R"({"city":"Lyo","company":"Durand"})"), depart));
  // The reason repeats the company word for word but is not a fact, so it proves nothing.
  EXPECT_FALSE(faits_cites(j(R"({"since":1998,"reason":"Toitures Morel"})"), depart));
}

// ---- Facts a correction may not add ---------------------------------------------------

TEST(FaitsDeLaMatiere, une_correction_n_ajoute_que_ce_que_dit_la_matiere) {
  // The company is held by these earlier facts, so it survives below even when the text does not
  // name it. A null year gives no such support.
  const JsonOrdonne des_pas = j(R"({"kind":"company","company":"Toitures Morel","since":null})");
  const JsonOrdonne corrige = j(R"({"kind":"company","company":"Toitures Morel","city":"Lyon",
    "contact":"04 78 00 00 00","since":1998,"series":{"values":[1,2]},"title":"Nos toits"})");
  // LYON in the text keeps the city; the contact, the year and the series have no support and go.
  // The title stays without being found in the text.
  EXPECT_EQ(faits_de_la_matiere(corrige, "Photos de nos chantiers à LYON", des_pas, ANNEE),
            j(R"({"kind":"company","company":"Toitures Morel","city":"Lyon","title":"Nos toits"})"));
  // The same correction against another text: contact and year are now held, and the city goes
  // because Lyon is no longer said.
  EXPECT_EQ(faits_de_la_matiere(corrige, "Depuis 1998 : tél. 04 78 00 00 00", des_pas, ANNEE),
            j(R"({"kind":"company","company":"Toitures Morel","contact":"04 78 00 00 00","since":1998,
                  "title":"Nos toits"})"));
}

TEST(FaitsDeLaMatiere, annee_de_fondation) {
  // A year needs support from the text or the steps, and must also be before the current year.
  struct Cas {
    const char* nom;
    const char* brief;
    const char* des_pas;
    bool garde;
  } cas[] = {
      {"absente de la matière", R"({"since":1998})", "{}", false},
      {"donnée par les pas", R"({"since":1998})", R"({"since":1998})", true},
      {"l'année en cours", R"({"since":2026})", R"({"since":2026})", false},
      {"plus tard", R"({"since":2031})", "{}", false},
      {"dite par la matière", R"({"since":2003})", "{}", true},
      {"nulle", R"({"since":null})", "{}", true},
  };
  // The text says 2026 and 2031 too, so those two cases fail on the year limit alone and not for
  // want of support.
  for (const Cas& c : cas)
    EXPECT_EQ(faits_de_la_matiere(j(c.brief), "créée en 2003, 2026 et 2031", j(c.des_pas), ANNEE).contains("since"),
              c.garde)
        << c.nom;
}

// ---- Invented names -----------------------------------------------------------------

TEST(SansNomsInventes, un_nom_absent_de_la_matiere_emporte_chaque_texte_qui_le_dit) {
  // "avec Talvio" shows the name in the middle of a sentence. Once known as invented, it also
  // removes the texts that open with it. The hook is emptied but its key stays, and the motifs of
  // removed messages leave with them.
  const JsonOrdonne idees = j(R"({"reason":"r","hook":"Talvio rend vos toits neufs",
    "messages":["Un toit refait avec Talvio","Talvio garantit dix ans","Devis gratuit à Lyon"],
    "motifs":["roof","shield","tag"],"places":[]})");
  EXPECT_EQ(sans_noms_inventes(idees, "Couvreur à Lyon"), j(R"({"reason":"r","hook":"",
    "messages":["Devis gratuit à Lyon"],"motifs":["tag"],"places":[]})"));
  // Held by the matter, accents and case aside: every idea stays.
  EXPECT_EQ(sans_noms_inventes(idees, "TALVIO, couvreur à Lyon"), idees);
}

TEST(SansNomsInventes, le_premier_mot_d_une_phrase_n_est_pas_un_nom) {
  const char* matiere = "Couvreur à Lyon et à Saint Etienne, travail rapide et soigné, cloisons en BA13";
  // Saint-Étienne matches "Saint Etienne" despite hyphen and accent. Codes with digits are held to
  // the text as well: BA13 stays, BA15 and the date go, taking "leaf" and "clock" along.
  const JsonOrdonne idees = j(R"({"hook":"Talvio, vos toits neufs",
    "messages":["Lyon et Saint-Étienne","Chantier du 2025-03-14","Rapide, Soigné","Des cloisons BA13",
                "Des cloisons BA15"],"motifs":["shield","clock","tools","gears","leaf"]})");
  EXPECT_EQ(sans_noms_inventes(idees, matiere),
            j(R"({"hook":"","messages":["Lyon et Saint-Étienne","Rapide, Soigné","Des cloisons BA13"],
                  "motifs":["shield","tools","gears"]})"));
  // A capital that only opens the sentence proves no name, so this message stays although the text
  // never says Talvio.
  const JsonOrdonne en_tete = j(R"({"hook":"","messages":["Talvio garantit dix ans"],"motifs":["shield"]})");
  EXPECT_EQ(sans_noms_inventes(en_tete, matiere), en_tete);
}

// Motifs are matched to messages by position: a missing one is filled with "none", and extra ones
// are cut.
TEST(SansNomsInventes, les_motifs_vont_par_rang) {
  EXPECT_EQ(sans_noms_inventes(j(R"({"messages":["un","deux"],"motifs":["roof"]})"), ""),
            j(R"({"messages":["un","deux"],"motifs":["roof","none"]})"));
  EXPECT_EQ(sans_noms_inventes(j(R"({"messages":["un"],"motifs":["roof","tag","clock"]})"), ""),
            j(R"({"messages":["un"],"motifs":["roof"]})"));
}

// ---- The request's quotation --------------------------------------------------------

TEST(CitationDeLaDemande, une_phrase_de_trois_mots_entre_guillemets) {
  // Quotations that are too short, such as « a b c », are skipped and the search goes on. One long
  // enough but under three words, as « bonjour tout-le-monde », ends it with no result, even with
  // a good one after it. Hyphens don't part words here, and an unclosed quotation doesn't count.
  struct Cas {
    const char* demande;
    std::optional<std::string> citation;
  } cas[] = {
      {"Mettez la devise «  Le toit, notre métier  » à la fin", "Le toit, notre métier"},
      {"la phrase “des toits qui durent” puis \"autre chose ici\"", "des toits qui durent"},
      {"« bonjour tout-le-monde » puis « trois mots ensuite »", std::nullopt},
      {"« nos toits » seulement", std::nullopt},
      {"« toitures-morel.fr »", std::nullopt},
      {"\"ab\" et \"une phrase de test\"", "une phrase de test"},
      {"« a b c » puis « une phrase assez longue »", "une phrase assez longue"},
      {"« pas de fin pour cette phrase", std::nullopt},
      {"", std::nullopt},
  };
  for (const Cas& c : cas) EXPECT_EQ(citation_de_la_demande(c.demande), c.citation) << c.demande;
}

// ---- Motion brief ---------------------------------------------------------------------

TEST(EnMotionDesign, accroche_idees_et_motifs) {
  const JsonOrdonne brief = j(R"({"kind":"auto","company":"Toitures Morel","language":"fr"})");
  // The first message repeats the hook once trimmed, the third is empty and the fourth repeats the
  // second. Their motifs roof, none and tag must go with them, or the remaining ones would shift
  // onto the wrong points.
  const JsonOrdonne idees = j(R"({"hook":"  Des toits qui durent ","messages":[" Des toits qui durent",
    "Devis en 48 h","","Devis en 48 h ","Zinguerie","Isolation","Charpente","Garantie"],
    "motifs":["roof","clock","none","tag","tools","leaf","house","shield"],"places":[]})");
  EXPECT_EQ(en_motion_design(brief, idees, "Une vidéo pour nos clients"),
            j(R"({"kind":"motion","company":"Toitures Morel","language":"fr","title":"Des toits qui durent",
                  "points":["Devis en 48 h","Zinguerie","Isolation","Charpente","Garantie"],
                  "motifs":["clock","tools","leaf","house","shield"]})"));
  // Empty ideas add no title, points or motifs keys; only the kind changes.
  EXPECT_EQ(en_motion_design(brief, j(R"({"hook":"","messages":[]})"), ""),
            j(R"({"kind":"motion","company":"Toitures Morel","language":"fr"})"));
}

TEST(EnMotionDesign, compte_a_rebours_pris_dans_la_demande) {
  // The countdown motif is what asks for a starting number; the request only supplies its value.
  const JsonOrdonne idees = j(R"({"hook":"","messages":["Bonne année"],"motifs":["countdown"]})");
  // The first usable number wins, 60 included: 0 and 61 are passed over to reach 60. With 90 and
  // 2026 both too high, or 5 stuck to "km", the default is used.
  struct Cas {
    const char* demande;
    int depart;
  } cas[] = {{"un compte à rebours « de 5 à 0 en 2026 »", 5},
             {"90 invités en 2026", COMPTE_PAR_DEFAUT_DU_BRIEF},
             {"0 puis 61 puis 60", 60},
             {"5km", COMPTE_PAR_DEFAUT_DU_BRIEF}};
  for (const Cas& c : cas)
    EXPECT_EQ(en_motion_design(JsonOrdonne::object(), idees, c.demande)["count_from"], c.depart) << c.demande;
  // The same kind of numbers without the countdown motif must leave the key out altogether.
  EXPECT_FALSE(en_motion_design(JsonOrdonne::object(), j(R"({"messages":["x"],"motifs":["roof"]})"), "de 5 à 0")
                   .contains("count_from"));
}

TEST(EnMotionDesign, etapes_intro_et_citation) {
  // Places are trimmed, and blanks and repeats dropped whatever their case, which leaves Lyon and
  // Paris.
  const JsonOrdonne deux = j(R"({"places":[" Lyon","Paris","lyon",""]})");
  const JsonOrdonne motion = en_motion_design(JsonOrdonne::object(), deux,
                                              "De LYON à Paris, avec un Générique, et « nos toits vous protègent »");
  EXPECT_EQ(motion, j(R"({"kind":"motion","stops":["Lyon","Paris"],"intro":true,"quote":"nos toits vous protègent"})"));
  // The request names only Lyon, and a single stop makes no route, so the key is absent.
  const JsonOrdonne un_seul = en_motion_design(JsonOrdonne::object(), deux, "Chantiers à Lyon, en intro");
  EXPECT_FALSE(un_seul.contains("stops"));
  EXPECT_EQ(un_seul["intro"], true);
  EXPECT_EQ(en_motion_design(JsonOrdonne::object(), deux, "une introduction")["intro"], true);
  // When no opening is asked for, the key is left out, not set to false.
  EXPECT_FALSE(en_motion_design(JsonOrdonne::object(), deux, "les points de Paris").contains("intro"));
}

}  // namespace
