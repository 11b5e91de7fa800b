/*
 * Collects notices from the sources into the store and turns the stored notices into sorted views.
 * `passer` asks each source for the days its window covers, merges the answers with what the store
 * already holds, saves the result, then notes one pass per source. `liste` reads the same store
 * later and judges each notice again, so changed criteria show without a new pass. The store links
 * the two ends of the cycle: `fenetre` starts from the last success kept there. The remaining
 * functions turn contract values into domain ones and write the Markdown sheet of a single notice.
 */
#include "tenders/application/veille.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tenders/adapters/transport.hpp"

namespace orvalin::tenders::application {

using commun::Json;

namespace {

// A lower rank sorts first in `liste`. The switch has no `default`, so a compiler can warn about a
// new enumerator; the last return gives such a value the last rank.
int rang_de_la_recommandation(Recommandation r) {
  switch (r) {
    case Recommandation::repondre: return 0;
    case Recommandation::approfondir: return 1;
    case Recommandation::passer: return 2;
    case Recommandation::projet: return 3;
  }
  return 3;
}

// The short kind opening an `echec` detail.
std::string genre_de_l_erreur(const std::exception& e) {
  if (const auto* reseau = dynamic_cast<const adapters::ErreurReseau*>(&e)) return reseau->genre();
  if (dynamic_cast<const adapters::HoteNonPermis*>(&e)) return "hôte non permis";
  // `parse_error` derives from `Json::exception`, so it must be tested first, or text that is not
  // JSON would be reported as "reponse_inattendue".
  if (dynamic_cast<const Json::parse_error*>(&e)) return "json_invalide";
  if (dynamic_cast<const Json::exception*>(&e)) return "reponse_inattendue";
  return "erreur";
}

// The notices and counters keep their defaults, so a failed source goes through the storing and
// reporting steps of `passer` like the others.
Lot lot_en_echec(const std::string& source, StatutSource statut, std::string detail) {
  Lot lot;
  lot.source = source;
  lot.statut = statut;
  lot.detail = std::move(detail);
  return lot;
}

std::string date_fr(const std::optional<Jour>& jour) {
  if (!jour) return "non publiée";
  // "07/03/2025" needs ten characters and the terminator; `snprintf` cuts a longer text instead of
  // writing past the buffer.
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%02u/%02u/%04d", static_cast<unsigned>(jour->day()),
                static_cast<unsigned>(jour->month()), static_cast<int>(jour->year()));
  return tampon;
}

// The separator goes before each piece but the first, so an empty list gives an empty string,
// which `ou` can then replace with "non publiés".
std::string joindre_pour_la_veille(const std::vector<std::string>& morceaux, std::string_view entre) {
  std::string sortie;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i) sortie += entre;
    sortie += morceaux[i];
  }
  return sortie;
}

std::string ou(const std::string& valeur, std::string_view vide) { return valeur.empty() ? std::string(vide) : valeur; }

}  // namespace

// An unknown view name gives 0, the same answer as an empty view.
int Liste::compte(std::string_view nom_de_vue) const {
  for (const auto& [nom, n] : comptes)
    if (nom == nom_de_vue) return n;
  return 0;
}

// The window hangs on the last success, not on the last pass, so the days a failing source missed
// are asked for again. A success on 10 March at 08:00 UTC is floored to its day and gives 9 March;
// a source without one, on 31 March, starts at 1 March.
Jour fenetre(Magasin& magasin, const std::string& source, Jour aujourd_hui) {
  const auto passes = magasin.passes();
  const auto it = passes.find(source);
  if (it != passes.end() && it->second.derniere_reussite)
    return Jour(std::chrono::floor<std::chrono::days>(*it->second.derniere_reussite) - RECOUVREMENT);
  return Jour(std::chrono::sys_days(aujourd_hui) - FENETRE_INITIALE);
}

Bilan passer(const std::vector<std::shared_ptr<SourceAvis>>& sources, Magasin& magasin, const Criteres& criteres,
             Jour aujourd_hui, Instant moment, const std::atomic<bool>* arret) {
  // 1. Each source in turn; a failing one never stops the others.
  std::vector<std::pair<Lot, Jour>> lots;
  for (const auto& source : sources) {
    if (arret && arret->load()) throw PasseInterrompue();
    const std::string nom = source->nom();
    // Computed before the query and kept beside the lot, because the pass noted further down may
    // change the last success; the report then shows the window really asked for.
    const Jour depuis = fenetre(magasin, nom, aujourd_hui);
    Lot lot;
    try {
      lot = source->interroger(criteres, depuis, aujourd_hui);
    } catch (const Derive& e) {
      // A `Derive` has a status of its own and keeps its whole message, without the kind in front
      // or the cut applied to an `echec`.
      lot = lot_en_echec(nom, StatutSource::derive, e.what());
    } catch (const std::exception& e) {
      // A query that fails while a stop is requested counts as interrupted, so the shutdown is not
      // noted as a fault of the source.
      if (arret && arret->load()) throw PasseInterrompue();
      // The store's own failure (its feed log) says its sentence, not its statement.
      const auto* dite = dynamic_cast<const commun::ErreurDite*>(&e);
      // The kind counts towards the limit: "json_invalide : " and the message together are cut to
      // `DETAIL_MAX`.
      lot = lot_en_echec(nom, StatutSource::echec,
                         commun::tronquer_utf8(genre_de_l_erreur(e) + " : " + (dite ? dite->phrase() : e.what()),
                                               DETAIL_MAX));
    }
    // The name given by `nom()` replaces whatever the lot carries, so the pass is noted under the
    // key that `fenetre` looks up.
    lot.source = nom;
    lots.emplace_back(std::move(lot), depuis);
  }
  // Last reading of the stop flag. Storing and noting then run to their end, so a stop never falls
  // between the notices and their pass rows.
  if (arret && arret->load()) throw PasseInterrompue();

  // 2-3. The stored notices, then every collected one in source order.
  std::vector<Avis> tous;
  // Stored and collected notices are deduplicated together, so one collected now can be matched
  // with one kept from an earlier pass.
  for (auto& e : magasin.entrees()) tous.push_back(std::move(e.avis));
  for (const auto& [lot, depuis] : lots)
    for (const auto& a : lot.avis) tous.push_back(a);
  const std::vector<Avis> gardes = dedoublonner(std::move(tous));

  // 4-5. Store them all, then hide the aliases.
  const std::vector<std::string> nouveaux = magasin.enregistrer(gardes, moment);
  // Maps each other publication to the notice kept: "boamp:1" also published as "ted:2" gives
  // "ted:2" to "boamp:1". If two kept notices claim the same one, `emplace` leaves it with the
  // first.
  std::map<std::string, std::string> alias;
  for (const auto& a : gardes)
    for (const auto& autre : a.aussi_sur) alias.emplace(autre, a.id);
  if (!alias.empty()) magasin.rattacher(alias);

  // 6-7. Each source's pass, in query order.
  Bilan bilan{.moment = moment, .sources = {}, .nouveaux = static_cast<int>(nouveaux.size())};
  for (const auto& [lot, depuis] : lots) {
    // The colon is part of the prefix; without it, a source would also count the ids of another
    // whose name merely begins the same way.
    const std::string prefixe = lot.source + ":";
    const int siens = static_cast<int>(
        std::count_if(nouveaux.begin(), nouveaux.end(), [&](const std::string& id) { return id.starts_with(prefixe); }));
    // `vide` is a success too: the source answered and had nothing to give.
    const bool reussite = lot.statut == StatutSource::ok || lot.statut == StatutSource::vide;
    magasin.noter_passe(lot.source, std::string(code_de_statut(lot.statut)), moment, lot.lus, siens, lot.detail,
                        reussite);
    bilan.sources.push_back(BilanSource{.source = lot.source,
                                        .statut = lot.statut,
                                        .lus = lot.lus,
                                        .nouveaux = siens,
                                        .requetes = lot.requetes,
                                        .detail = lot.detail,
                                        .depuis = depuis});
  }
  return bilan;
}

Liste liste(Magasin& magasin, const Criteres& criteres, Jour aujourd_hui, std::string_view vue) {
  if (std::find(std::begin(VUES), std::end(VUES), vue) == std::end(VUES)) vue = "a_trier";
  Liste sortie;
  sortie.vue = std::string(vue);
  std::map<std::string, int> comptes;
  std::map<Masque, int> masques;  // in the reasons' order
  // Every notice is judged in place; only those of the view are copied out.
  magasin.parcourir([&](const Avis& avis, Etat etat, Instant) {
    // The user's state wins over the judgement: a followed notice that the criteria would hide
    // stays in "suivis" and adds nothing to the hiding reasons. Of the rest, the unmasked ones,
    // seen or not, go to "a_trier".
    Jugement j = juger(avis, criteres, aujourd_hui);
    std::string_view sa_vue;
    if (etat == Etat::suivi) {
      sa_vue = "suivis";
    } else if (etat == Etat::ecarte) {
      sa_vue = "ecartes";
    } else if (j.masque) {
      sa_vue = "masques";
      ++masques[*j.masque];
    } else {
      sa_vue = "a_trier";
    }
    ++comptes[std::string(sa_vue)];
    // Tested after the counting, so each view gets its number, while only the rows of the
    // requested view are scored.
    if (sa_vue != vue) return;
    Note note = noter(avis, j, criteres, aujourd_hui);
    auto mots = mots_du_metier(avis.objet, criteres);
    sortie.lignes.push_back(Ligne{avis, etat, std::move(j), std::move(note), std::move(mots)});
  });
  // `operator[]` creates a zero for a view without notices, so each name of `VUES` has its pair.
  for (const auto v : VUES) sortie.comptes.emplace_back(std::string(v), comptes[std::string(v)]);
  for (const auto& [masque, n] : masques) sortie.masques.emplace_back(std::string(code_de_masque(masque)), n);
  // Order: recommendation, higher low score, dated before undated, nearer deadline, then id. With
  // equal recommendations, a low score of 60 precedes 45 whatever the deadlines. The id settles
  // the remaining ties, so the order does not depend on how the store is read.
  std::sort(sortie.lignes.begin(), sortie.lignes.end(), [](const Ligne& a, const Ligne& b) {
    const int ra = rang_de_la_recommandation(a.note.recommandation);
    const int rb = rang_de_la_recommandation(b.note.recommandation);
    if (ra != rb) return ra < rb;
    if (a.note.basse != b.note.basse) return a.note.basse > b.note.basse;
    const auto& ea = a.avis.echeance;
    const auto& eb = b.avis.echeance;
    if (ea.has_value() != eb.has_value()) return ea.has_value();
    if (ea && *ea != *eb) return *ea < *eb;
    return a.avis.id < b.avis.id;
  });
  return sortie;
}

Criteres criteres_du_contrat(const Json& c) {
  Criteres sortie;
  if (!c.is_object()) return sortie;
  // Values of the wrong type are skipped, not refused, and first appearances keep their order: if
  // only "75" is known, ["75", 12, "zz", "75"] gives ["75"].
  const auto codes = [&](const char* cle, auto&& connu, std::vector<std::string>& cible) {
    if (!c.contains(cle) || !c[cle].is_array()) return;
    for (const auto& v : c[cle]) {
      if (!v.is_string()) continue;
      const std::string code = v.get<std::string>();
      if (!connu(code)) continue;
      if (std::find(cible.begin(), cible.end(), code) == cible.end()) cible.push_back(code);
    }
  };
  codes("departments", [](const std::string& code) { return departement(code) != nullptr; }, sortie.departements);
  codes("trades", [](const std::string& code) { return famille(code) != nullptr; }, sortie.familles);
  // A missing, null or non-numeric amount means no bound, which differs from a bound of 0.
  const auto borne = [&](const char* cle) -> std::optional<double> {
    if (c.contains(cle) && c[cle].is_number()) return c[cle].get<double>();
    return std::nullopt;
  };
  sortie.montant_min = borne("amount_min");
  sortie.montant_max = borne("amount_max");
  return sortie;
}

std::optional<Etat> etat_de_l_action(std::string_view action) {
  for (const auto& [nom, etat] : ACTIONS)
    if (nom == action) return etat;
  return std::nullopt;
}

std::string nom_de_la_source(std::string_view source) {
  for (const auto& [nom, affiche] : NOMS_DES_SOURCES)
    if (nom == source) return std::string(affiche);
  return std::string(source);
}

std::string nom_de_la_fiche(const Avis& avis) {
  std::string id = avis.id;
  std::replace(id.begin(), id.end(), ':', ' ');
  std::string titre = commun::tronquer_utf8(garde_pour_un_nom(avis.objet), 60);
  // The cut at 60 may leave spaces at the end. When only spaces or nothing remain, the search
  // returns `npos`, and adding 1 wraps it to 0, so the whole title is erased and "avis" takes its
  // place.
  titre.erase(titre.find_last_not_of(' ') + 1);
  if (titre.empty()) titre = "avis";
  return "Avis " + garde_pour_un_nom(id) + " - " + titre + ".md";
}

std::string fiche_de_l_avis(const Avis& a) {
  std::vector<std::string> lignes;
  lignes.push_back("# " + a.objet);
  lignes.emplace_back();
  // The source is already named in words, so only the part after the first colon is shown:
  // "ted:123" gives "123". An id without a colon is shown whole.
  const auto deux_points = a.id.find(':');
  std::string source = "- Source : " + nom_de_la_source(a.source) + " (" +
                       (deux_points == std::string::npos ? a.id : a.id.substr(deux_points + 1)) + ")";
  if (!a.aussi_sur.empty()) source += ", aussi publié : " + joindre_pour_la_veille(a.aussi_sur, ", ");
  lignes.push_back(source);
  lignes.push_back("- Acheteur : " + ou(a.acheteur, "non publié"));
  lignes.push_back("- Lieu d'exécution : " + ou(a.lieu, "non publié") + " (départements " +
                   ou(joindre_pour_la_veille(a.departements, ", "), "non publiés") + ")");
  lignes.push_back("- Date de publication : " + date_fr(a.publie));
  lignes.push_back("- Date limite de réception des offres : " + date_fr(a.echeance));
  // Unlike the other fields, a missing rectification leaves no line, since most of the sheet's
  // "non publié" wording would wrongly suggest that one was expected.
  if (a.rectifie_le) lignes.push_back("- Rectifié le : " + date_fr(a.rectifie_le));
  lignes.push_back("- Type de marché : " + ou(a.type_marche, "non publié"));
  lignes.push_back("- Codes CPV : " + ou(joindre_pour_la_veille(a.cpv, ", "), "non publiés"));
  lignes.push_back("- Montant estimé : " + (a.montant ? euros(*a.montant) + " HT" : std::string("non publié")));
  lignes.push_back("- Avis : " + ou(a.url_avis, "non publié"));
  lignes.push_back("- Dossier de consultation : " + ou(a.url_dossier, "non publié"));
  if (!a.texte.empty()) {
    lignes.emplace_back();
    lignes.push_back("## Texte de l'avis");
    lignes.emplace_back();
    lignes.push_back(a.texte);
  }
  return joindre_pour_la_veille(lignes, "\n") + "\n";
}

}  // namespace orvalin::tenders::application
