// The text rules the drafting paths share: the strict template fill, the
// normal form, the reading of answers, requirement lines, numbers, repeats,
// roles, and the record a pass leaves.

#include <gtest/gtest.h>

#include "kernel/redaction/redaction.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace {

using Liste = std::vector<std::string>;

// The fill is a single pass over the template: a brace counts as syntax only when it comes from
// the template, never when it comes from a field's value.
TEST(Gabarit, remplit_une_fois_et_refuse_un_champ_absent) {
  // The value of profil carries its own {profil} and an unpaired {{ to show that inserted text is
  // neither scanned again nor unescaped. In the template, by contrast, {{littéral}} comes out as
  // {littéral}.
  const Champs champs{{"titre", "Méthode"}, {"profil", "cite « {profil} » et {{ ici"}};
  EXPECT_EQ(remplir_le_gabarit("{titre} : {profil} {{littéral}}", champs),
            "Méthode : cite « {profil} » et {{ ici {littéral}");
  // One known field does not save the call: exigences is absent from champs, so the fill throws
  // rather than leaving a hole in the prompt. An unclosed brace, a lone closing brace and a
  // positional {0} end the same way.
  EXPECT_THROW(remplir_le_gabarit("{titre} {exigences}", champs), ErreurDeGabarit);
  EXPECT_THROW(remplir_le_gabarit("{titre", champs), ErreurDeGabarit);
  EXPECT_THROW(remplir_le_gabarit("a } b", champs), ErreurDeGabarit);
  EXPECT_THROW(remplir_le_gabarit("{0}", champs), ErreurDeGabarit);
}

// Typographic apostrophes become plain ones, runs of blanks including the no-break space shrink to
// one, and the ends are trimmed. The ﬁ ligature is split into two letters but œ stays one
// character, so text to be matched against this form must keep its œ. A combining accent is
// dropped just like a precomposed one.
TEST(Normaliser, minuscules_sans_accents_ni_blancs_en_trop) {
  const struct {
    std::string texte, attendu;
  } cas[] = {
      {"  L’Été\u00a0 ÉCOLE \n", "l'ete ecole"},
      {"Œuvre ﬁnale", "œuvre finale"},
      {"Cafe\u0301  noir", "cafe noir"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(normaliser(c.texte), c.attendu) << c.texte;
}

TEST(Mots, quatre_caracteres_au_moins_et_sans_les_mots_vides) {
  // Words are normalised first, then filtered on length, so "12", "h" and "Le" fall out. Here
  // "dans" survives because it has four letters; portee is the stricter set that drops it as well.
  EXPECT_EQ(mots("Le chantier, dans l'école : 2024 et 12 h"), (std::set<std::string>{"chantier", "dans", "ecole", "2024"}));
  EXPECT_EQ(portee("Le chantier, dans l'école"), (std::set<std::string>{"chantier", "ecole"}));
  EXPECT_TRUE(en_debut_de_mot("la maintenance preventive", "prevent"));
  // A hyphen opens a new word, so "traitan" matches inside "sous-traitance", whereas "tretien" in
  // the middle of "entretiens" does not.
  EXPECT_TRUE(en_debut_de_mot("la sous-traitance", "traitan"));
  EXPECT_FALSE(en_debut_de_mot("les entretiens", "tretien"));
  EXPECT_EQ(occurrences_en_debut_de_mot("plomb plomberie aplomb plomb", "plomb"), 3u);
  // Counting goes by blanks, including the no-break and narrow no-break spaces, so the isolated
  // colon is a word of its own: Délai, :, 3, jours, ouvrés. The trailing blank adds nothing.
  EXPECT_EQ(nombre_de_mots("Délai\u00a0: 3 jours\u202fouvrés "), 5);
}

// The search passes over bracketed prose such as [E1], which is not valid JSON, and stops at the
// first complete value, so {"a": 1} wins over the later [2]. A reply cut off before its braces
// close yields nothing instead of a partial object.
TEST(PremierJson, trouve_l_objet_ou_la_liste_dans_la_prose) {
  const struct {
    std::string reponse;
    std::optional<std::string> attendu;  // canonical JSON
  } cas[] = {
      {"Voici :\n```json\n[{\"titre\": \"A\", \"exigences\": [\"E1\"]}]\n```", R"([{"exigences":["E1"],"titre":"A"}])"},
      {"Je cite [E1] puis : {\"non_couvertes\": [\"E2\"]}", R"({"non_couvertes":["E2"]})"},
      {"{\"a\": 1} et [2]", R"({"a":1})"},
      {"{\"points\": [{\"titre\": \"A\"", std::nullopt},
      {"rien de lisible", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto j = premier_json(c.reponse);
    // This has to be fatal: past it, a present j guarantees that c.attendu can be dereferenced
    // too.
    ASSERT_EQ(j.has_value(), c.attendu.has_value()) << c.reponse;
    if (j) {
      EXPECT_EQ(commun::ecrire_json(*j), *c.attendu);
    }
  }
}

TEST(BlocsDuTexte, prose_puis_puces_par_paragraphe) {
  // A blank line ends a paragraph, and inside one the prose lines are joined before the bullets.
  // The heading mark, bold and backticks are stripped, so the heading merges with the sentence
  // below it, and "1)" counts as a bullet just like "-" and "*".
  const Blocs blocs = blocs_du_texte(
      "## **Organisation**\nL'équipe `intervient`\n- en site occupé\n1) avec des protections\n\n"
      "* Une puce seule\n\nFin du texte.");
  ASSERT_EQ(blocs.size(), 4u);
  EXPECT_EQ(blocs[0], bloc_paragraphe("Organisation L'équipe intervient"));
  EXPECT_EQ(blocs[1], bloc_liste({"en site occupé", "avec des protections"}));
  EXPECT_EQ(blocs[2], bloc_liste({"Une puce seule"}));
  EXPECT_EQ(blocs[3], bloc_paragraphe("Fin du texte."));
  // A title is rendered without any mark, and the table contributes no text at all.
  EXPECT_EQ(texte_des_blocs({bloc_titre("T", 2), blocs[0], blocs[1], bloc_tableau({"a"}, {{"b"}})}),
            "T\nOrganisation L'équipe intervient\n- en site occupé\n- avec des protections");
}

TEST(Ligne, montre_l_exigence_sans_son_id_quand_elle_porte_sa_citation) {
  // The quotation is 301 characters long, one over the 300 that are kept. Ending it on two-byte
  // letters shows that the cut counts characters: 299 a's and one whole é remain, where a cut at
  // byte 300 would split the é.
  Exigence e{.id = "E01", .texte = "Planning détaillé", .citation = std::string(299, 'a') + "éé", .piece = "CCTP.pdf",
             .page = 4};
  EXPECT_EQ(ligne(e, false), "- E01 : Planning détaillé");
  EXPECT_EQ(ligne(e, true), "- Planning détaillé\n  (CCTP.pdf, p. 4 : « " + std::string(299, 'a') + "é »)");
  // Page 0 means no page, so only the document name is printed. Once the quotation is empty as
  // well, the whole parenthesis goes, document name included.
  e.page = 0;
  e.citation = "court";
  EXPECT_EQ(ligne(e, true), "- Planning détaillé\n  (CCTP.pdf : « court »)");
  e.citation.clear();
  EXPECT_EQ(liste({e, e}, true), "- Planning détaillé\n- Planning détaillé");
}

TEST(Nombres, chiffres_et_mots_nombres_sans_les_articles) {
  // "un" is read as an article and "DEUXIÈME" as an ordinal, so neither gives a number, and the
  // decimal comma of 12,5 becomes a point.
  EXPECT_EQ(nombres("Deux équipes, 12,5 m et un camion ; DEUXIÈME point, 3.1 jours, vingt ans"),
            (Liste{"2", "12.5", "3.1", "20"}));
  EXPECT_EQ(premier_numero("Point n°3, puis 4"), 3);
  // Digits glued to a letter, as in the identifier E12, are skipped, while "n°3" above is
  // accepted.
  EXPECT_EQ(premier_numero("E12 puis 7."), 7);
  EXPECT_EQ(premier_numero("aucun"), std::nullopt);
  // The 2 is covered by "deux" in the register because both sides are reduced to digits before
  // comparison. 48 appears twice in the text but is reported once.
  EXPECT_EQ(nombres_hors_registre("Sous 48 h, 2 techniciens, 48 h encore et 3 nacelles", "deux techniciens"),
            (Liste{"48", "3"}));
  // Removal works on segments ended by a full stop or a semicolon: "3 nacelles." goes whole, and
  // its neighbour before the semicolon stays.
  EXPECT_EQ(sans_les_nombres("Intervention sous 48 h. Deux techniciens ; 3 nacelles. Fin", {"3"}),
            "Intervention sous 48 h. Deux techniciens ; Fin");
}

TEST(SansRedites, retire_les_phrases_deja_dites) {
  Blocs a{bloc_paragraphe("Les compagnons protègent les revêtements existants chaque matin avant travaux. Court."),
          bloc_liste({"puce"})};
  // The first sentence repeats one from a with its words reordered and one added, and is still
  // caught. "Court." is also in a but is too short to be judged, so it stays.
  Blocs b{bloc_paragraphe(
              "Chaque matin avant travaux les compagnons protègent les revêtements existants soigneusement. "
              "Court. Le conducteur vérifie les accès du chantier occupé avec le gestionnaire."),
          bloc_paragraphe("Les compagnons protègent les revêtements existants chaque matin avant travaux.")};
  // Blocks are edited in place and the order of the pointers decides who spoke first: a keeps its
  // sentences and b loses the repeats. The second paragraph of b is left with no sentence, so its
  // block disappears, which brings b down to one.
  sans_redites({&a, &b});
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["text"], "Court. Le conducteur vérifie les accès du chantier occupé avec le gestionnaire.");

  Blocs c{bloc_paragraphe("Le conducteur vérifie les accès du chantier occupé. Une phrase nouvelle et utile ici.")};
  // With the flag set, a repeated opening sentence takes the whole paragraph with it, including
  // the new sentence that follows. Without the flag, b above kept the sentences after its repeated
  // opening.
  Blocs d{bloc_paragraphe("Le conducteur vérifie les accès du chantier occupé tous les jours. Autre chose encore dite.")};
  // The first sentence of a paragraph is judged on the share of its own words:
  // five of nine already said is no repeat there, though it would be further on.
  Blocs e{bloc_paragraphe("Le conducteur vérifie les accès du chantier occupé, le planning, les horaires, "
                          "les riverains et les livraisons. Suite sans redite aucune.")};
  sans_redites({&c, &d, &e}, true);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(d.empty());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["text"].get<std::string>().substr(0, 14), "Le conducteur ");
}

TEST(Roles, rend_la_fonction_exclusive_a_son_titulaire) {
  const std::vector<RoleExclusif> exclusifs{{"Marie Dupont", "interlocuteur unique"}, {"Paul Martin", "conducteur de travaux"}};
  // The name is replaced only in the sentence that gives Paul Martin the function held by Marie
  // Dupont; the next sentence names him without that function and is untouched.
  EXPECT_EQ(rendre_les_roles("Paul Martin est l'interlocuteur unique du maître d'ouvrage. Paul Martin suit le chantier.",
                             exclusifs),
            "Marie Dupont est l'interlocuteur unique du maître d'ouvrage. Paul Martin suit le chantier.");
  // The sentence already names the holder, so a second person beside her does not trigger a
  // replacement.
  EXPECT_EQ(rendre_les_roles("Marie Dupont, interlocuteur unique, et Paul Martin.", exclusifs),
            "Marie Dupont, interlocuteur unique, et Paul Martin.");
}

TEST(Photos, utile_quand_la_description_partage_un_mot_de_sens) {
  const Photo p{.chemin = "/p/nacelle.jpg", .description = "Une nacelle devant un bâtiment [CHANTIER DUPONT]"};
  EXPECT_TRUE(photo_utile(p, "Travaux en nacelle articulée"));
  // Bâtiment, chantier and Dupont all occur in the description, yet sharing them is not enough to
  // make the photo useful.
  EXPECT_FALSE(photo_utile(p, "Le bâtiment et le chantier Dupont"));
}

TEST(Reponses, oui_et_drapeaux) {
  // Only the start of the answer counts, after leading blanks and whatever the case, so an
  // explanation may follow. An empty answer is not a yes.
  EXPECT_TRUE(est_oui("  Oui, il répond."));
  EXPECT_FALSE(est_oui("Non"));
  EXPECT_FALSE(est_oui(""));
  EXPECT_TRUE(est_drapeau(" OUI "));
  EXPECT_TRUE(est_drapeau("false"));
  EXPECT_FALSE(est_drapeau("nacelle"));
}

TEST(Initiales, la_premiere_lettre_change_de_casse_sans_couper_un_caractere) {
  // The accented first letter takes two bytes in UTF-8, so the change of case must cover the whole
  // character. A text opening with a quotation mark, or an empty one, comes back unchanged.
  EXPECT_EQ(capitale_initiale("électricité"), "Électricité");
  EXPECT_EQ(capitale_initiale("Surtensions"), "Surtensions");
  EXPECT_EQ(capitale_initiale("« oui »"), "« oui »");
  EXPECT_EQ(minuscule_initiale("Éclairage"), "éclairage");
  EXPECT_EQ(minuscule_initiale("œuvre"), "œuvre");
  EXPECT_EQ(minuscule_initiale(""), "");
}

TEST(Trame, lit_ses_champs_et_ses_defauts) {
  auto table = commun::JsonOrdonne::parse(R"({
    "id": "plomberie", "nom": "", "section": "Méthodologie",
    "points": [{"titre": "Le site", "site": true}, {"titre": "Essais", "questions": ["Quels essais ?"]}],
    "attire": ["legionel"],
    "roles_des_pieces": {"cctp": "prescriptions", "rc": "règles"},
    "clauses": [{"id": "urgence", "point": "Essais", "question": "Délai ?", "indices": ["astreinte"]}]
  })");
  const Trame t = trame_depuis(table);
  // The empty nom falls back to the id.
  EXPECT_EQ(t.nom, "plomberie");
  ASSERT_EQ(t.points.size(), 2u);
  EXPECT_TRUE(t.points[0].site);
  EXPECT_EQ(t.points[1].questions, Liste{"Quels essais ?"});
  // The table gives neither this flag nor the clause's suite and maximum, so the checks here pin
  // the defaults: true, 0 and 6.
  EXPECT_TRUE(t.choix_automatique);
  ASSERT_EQ(t.clauses.size(), 1u);
  EXPECT_EQ(t.clauses[0].suite, 0);
  EXPECT_EQ(t.clauses[0].maximum, 6);
  ASSERT_EQ(t.roles_des_pieces.size(), 2u);
  EXPECT_EQ(t.roles_des_pieces[0].first, "cctp");
  // The stem "legionel" is compared with the normalised text and only at the start of a word,
  // hence the match on "légionelles" and none on "Antilegionelle".
  EXPECT_TRUE(t.attire_l_exigence(Exigence{.id = "E1", .texte = "Prévention des légionelles"}));
  EXPECT_FALSE(t.attire_l_exigence(Exigence{.id = "E2", .texte = "Antilegionelle"}));

  // The section has no default: taking it out of an otherwise accepted table is enough to have it
  // refused.
  table.erase("section");
  EXPECT_THROW(trame_depuis(table), DonneesInvalides);
  auto suite_texte = commun::JsonOrdonne::parse(
      R"({"id": "x", "section": "S", "clauses": [{"id": "c", "point": "P", "question": "Q", "suite": "1"}]})");
  EXPECT_THROW(trame_depuis(suite_texte), DonneesInvalides);
}

TEST(Atelier, une_passe_est_une_requete_sans_outil_et_laisse_sa_trace) {
  soutien::PortLLMScripte llm;
  // At 4001 characters the reply is one over what the trace keeps: the caller gets it whole, while
  // the recorded pass stops at 4000, on a complete é.
  const std::string longue = std::string(3999, 'a') + "éé";
  llm.repondre(application::ReponseLLM{.texte = longue, .jetons_entree = 12, .jetons_sortie = 34});
  llm.repondre("deuxième");
  std::vector<Passe> vues;
  application::EvenementArret arret;
  // The callback holds vues by reference, so the vector is declared first and outlives the
  // workshop.
  Atelier atelier(llm, Consignes{.systeme = "Tu rédiges."}, arret, [&](const Passe& p) { vues.push_back(p); });
  EXPECT_EQ(atelier.demander("a-points", "Section {titre}", {{"titre", "{exigences}"}}), longue);
  // The mark goes to the latest pass, so it must be set before the next request; called after the
  // second one, it would fall on b-paragraphes.
  atelier.illisible();
  EXPECT_EQ(atelier.demander("b-paragraphes", "Suite", {}), "deuxième");
  const auto requetes = llm.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[0].systeme, "Tu rédiges.");
  ASSERT_EQ(requetes[0].messages.size(), 1u);
  // The braces inside the field's value reach the model as they are, and the request carries this
  // one message with no earlier exchange.
  EXPECT_EQ(requetes[0].messages[0].texte, "Section {exigences}");
  EXPECT_TRUE(requetes[0].outils.empty());
  EXPECT_FALSE(requetes[0].format_json.has_value());
  ASSERT_EQ(atelier.passes().size(), 2u);
  EXPECT_EQ(atelier.passes()[0].nom, "a-points");
  EXPECT_FALSE(atelier.passes()[0].lisible);
  EXPECT_TRUE(atelier.passes()[1].lisible);
  EXPECT_EQ(atelier.passes()[0].jetons_sortie, 34);
  EXPECT_EQ(atelier.passes()[0].reponse, std::string(3999, 'a') + "é");
  ASSERT_EQ(vues.size(), 2u);
  EXPECT_EQ(vues[1].nom, "b-paragraphes");
}

}  // namespace
}  // namespace orvalin::kernel::redaction
