// The drafting material's rules. Everything is read through `texte_de`,
// `objet_de` and `liste_de`, which turn a value of the wrong type into an
// empty one: a hand-edited profile never fails the drafting tool, it only
// gives it less to say.

#include "api/poste/matiere_du_poste_regles.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace orvalin::api::matiere_du_poste {

namespace {
namespace regles_de_la_matiere {

using commun::JsonOrdonne;
using kernel::redaction::aplatir;
using kernel::redaction::Registre;
using kernel::redaction::rogne;

const JsonOrdonne& objet_vide() {
  static const JsonOrdonne vide = JsonOrdonne::object();
  return vide;
}

const JsonOrdonne& liste_vide() {
  static const JsonOrdonne vide = JsonOrdonne::array();
  return vide;
}

// A text value trimmed; a number as written; anything else empty.
std::string texte_de(const JsonOrdonne& valeur) {
  if (valeur.is_string()) return rogne(valeur.get_ref<const std::string&>());
  if (valeur.is_number_integer() || valeur.is_number_unsigned() || valeur.is_number_float())
    return commun::ecrire_json(valeur);
  return {};
}

std::string champ(const JsonOrdonne& objet, std::string_view cle) {
  if (!objet.is_object()) return {};
  const auto it = objet.find(cle);
  return it == objet.end() ? std::string() : texte_de(*it);
}

const JsonOrdonne& objet_de(const JsonOrdonne& objet, std::string_view cle) {
  if (!objet.is_object()) return objet_vide();
  const auto it = objet.find(cle);
  return (it != objet.end() && it->is_object()) ? *it : objet_vide();
}

const JsonOrdonne& liste_de(const JsonOrdonne& objet, std::string_view cle) {
  if (!objet.is_object()) return liste_vide();
  const auto it = objet.find(cle);
  return (it != objet.end() && it->is_array()) ? *it : liste_vide();
}

// The texts of a list of texts, the empty ones left out.
std::vector<std::string> textes_de(const JsonOrdonne& objet, std::string_view cle) {
  std::vector<std::string> sortie;
  for (const auto& v : liste_de(objet, cle))
    if (v.is_string())
      if (auto t = texte_de(v); !t.empty()) sortie.push_back(std::move(t));
  return sortie;
}

// A person's habilitations, typed as one text or as a list of texts.
std::string habilitations_de(const JsonOrdonne& personne) {
  if (!personne.is_object()) return {};
  const auto it = personne.find("habilitations");
  if (it == personne.end()) return {};
  if (it->is_array()) {
    std::vector<std::string> morceaux;
    for (const auto& v : *it)
      if (auto t = texte_de(v); !t.empty()) morceaux.push_back(std::move(t));
    return commun::joindre(morceaux, ", ");
  }
  return texte_de(*it);
}

std::string joints(const std::vector<std::string>& morceaux, std::string_view separateur) {
  std::vector<std::string> pleins;
  for (const auto& m : morceaux)
    if (!m.empty()) pleins.push_back(m);
  return commun::joindre(pleins, separateur);
}

bool contient(std::string_view texte, std::string_view morceau) { return texte.find(morceau) != std::string_view::npos; }

std::string sans_parentheses(std::string_view texte) {
  static const commun::Motif parenthese(R"(\s*\([^()]*\))");
  return rogne(parenthese.remplacer(texte, [](const commun::Correspondance&) { return std::string(); }));
}

// What comes before the first comma, trimmed.
std::string avant_la_virgule(std::string_view texte) { return rogne(texte.substr(0, texte.find(','))); }

bool chiffres_seuls(std::string_view texte) {
  return !texte.empty() && std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The persons of the assigned team that have a name.
std::vector<const JsonOrdonne*> affectes(const JsonOrdonne& profil) {
  std::vector<const JsonOrdonne*> sortie;
  for (const auto& p : liste_de(objet_de(profil, "equipe_affectee"), "personnes"))
    if (!champ(p, "nom").empty()) sortie.push_back(&p);
  return sortie;
}

std::string interlocuteur(const JsonOrdonne& profil) {
  return avant_la_virgule(champ(objet_de(profil, "identite"), "interlocuteur_unique"));
}

// The experience `effectifs` gives a person, matched by name.
std::string experience_de(const JsonOrdonne& profil, std::string_view nom) {
  const std::string cle = aplatir(nom);
  for (const auto& p : liste_de(objet_de(profil, "effectifs"), "personnes"))
    if (aplatir(champ(p, "nom")) == cle) return champ(p, "experience");
  return {};
}

std::optional<std::string> conducteur_de_l_entreprise(const JsonOrdonne& profil) {
  std::optional<std::string> trouve;
  int n = 0;
  for (const auto& p : liste_de(objet_de(profil, "effectifs"), "personnes"))
    if (contient(kernel::minuscules(champ(p, "role")), "conducteur de travaux")) {
      ++n;
      trouve = champ(p, "nom");
    }
  if (n != 1 || !trouve || trouve->empty()) return std::nullopt;
  return trouve;
}

// A text folded accent-free and in lower case, each of its bytes knowing the
// byte of the text as written it comes from: folding changes byte lengths
// ("é" is two bytes, "e" one), so a place found in the folded form is only
// meaningful in the written one through this map.
struct TextePlie {
  std::string plie;
  std::vector<std::size_t> origine;  // one per byte of `plie`, then the written text's size

  std::size_t vers_l_ecrit(std::size_t p) const { return origine[std::min(p, origine.size() - 1)]; }
};

// The folded form of one code point: white space a space, the rest as the
// engine flattens it. Latin letters, nearly every one a French text holds
// beyond ASCII, are folded once for all.
std::string point_plie(UChar32 c, std::string_view ecrit) {
  static const std::array<std::string, 0x180> latins = [] {
    std::array<std::string, 0x180> t;
    for (UChar32 p = 0x80; p < 0x180; ++p) {
      std::string octets;
      if (p < 0x800) {
        octets += static_cast<char>(0xC0 | (p >> 6));
        octets += static_cast<char>(0x80 | (p & 0x3F));
      }
      t[static_cast<std::size_t>(p)] = u_isUWhiteSpace(p) ? std::string(" ") : aplatir(octets);
    }
    return t;
  }();
  if (c >= 0x80 && c < 0x180) return latins[static_cast<std::size_t>(c)];
  if (c >= 0 && u_isUWhiteSpace(c)) return " ";
  return aplatir(ecrit);
}

TextePlie plier(std::string_view texte) {
  TextePlie t;
  t.plie.reserve(texte.size());
  t.origine.reserve(texte.size() + 1);
  for (std::size_t i = 0; i < texte.size();) {
    const auto o = static_cast<unsigned char>(texte[i]);
    if (o < 0x80) {
      // A run of blanks is one space, as a keyword of several words is written.
      const bool blanc = o == ' ' || (o >= '\t' && o <= '\r');
      if (!(blanc && !t.plie.empty() && t.plie.back() == ' ')) {
        if (blanc)
          t.plie += ' ';
        else
          t.plie += (o >= 'A' && o <= 'Z') ? static_cast<char>(o - 'A' + 'a') : static_cast<char>(o);
        t.origine.push_back(i);
      }
      ++i;
      continue;
    }
    std::int32_t j = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), j, static_cast<std::int32_t>(texte.size()), c);
    const auto fin = static_cast<std::size_t>(j);
    const std::string plie = point_plie(c, texte.substr(i, fin - i));
    if (plie == " " && !t.plie.empty() && t.plie.back() == ' ') {
      i = fin;
      continue;
    }
    for (const char b : plie) {
      t.plie += b;
      t.origine.push_back(i);
    }
    i = fin;
  }
  t.origine.push_back(texte.size());
  return t;
}

std::size_t reculer(std::string_view texte, std::size_t p, std::size_t n) {
  for (std::size_t k = 0; k < n && p > 0; ++k) {
    --p;
    while (p > 0 && (static_cast<unsigned char>(texte[p]) & 0xC0) == 0x80) --p;
  }
  return p;
}

std::size_t avancer(std::string_view texte, std::size_t p, std::size_t n) {
  for (std::size_t k = 0; k < n && p < texte.size(); ++k) {
    ++p;
    while (p < texte.size() && (static_cast<unsigned char>(texte[p]) & 0xC0) == 0x80) ++p;
  }
  return p;
}

const commun::Motif& motif_du_delai() {
  static const commun::Motif m(
      R"((?i)(?<![\p{L}\p{N}_])(\d+|une?|deux|trois|quatre|cinq|six|sept|huit|dix|quinze|trente)\s+)"
      R"((heures?|jours?(?:\s+(?:ouvrés|ouvres|calendaires|ouvrables))?|semaines?|mois)(?![\p{L}\p{N}_]))");
  return m;
}

struct SlotDeDelai {
  std::string_view nom;
  std::vector<std::string_view> mots;
};

const std::vector<SlotDeDelai>& delais() {
  static const std::vector<SlotDeDelai> table = {
      {"delai_demarrage", {"demarr", "apres os", "apres l'ordre de service"}},
      {"delai_devis", {"devis"}},
      {"delai_urgence", {"urgen"}},
      {"delai_reserves", {"levee des reserves", "lever les reserves"}},
      {"delai_parfait_achevement", {"parfait achevement", "parfait et complet achevement"}},
      {"delai_permis_feu", {"permis feu", "permis de feu"}},
  };
  return table;
}

// The delay written near the keyword's first occurrence, as "{number} {unit}".
std::optional<std::string> delai_pres_de(std::string_view ecrit, const TextePlie& t, std::string_view mot) {
  const auto k = t.plie.find(mot);
  if (k == std::string::npos) return std::nullopt;
  const std::size_t debut = reculer(ecrit, t.vers_l_ecrit(k), FENETRE_DU_DELAI);
  const std::size_t fin = avancer(ecrit, t.vers_l_ecrit(k + mot.size()), FENETRE_DU_DELAI);
  const auto c = motif_du_delai().premiere(ecrit, debut);
  // A delay that starts in the window counts, even when its unit runs past it.
  if (!c || c->debut >= fin) return std::nullopt;
  const auto morceau = [&](std::size_t g) {
    return std::string(ecrit.substr(c->groupes[g]->first, c->groupes[g]->second - c->groupes[g]->first));
  };
  return morceau(0) + " " + kernel::redaction::resserre(morceau(1));
}

// --- Named slots of the profile ------------------------------------------------------

// A slot and its patterns, written as one alternation: one match call a slot.
struct SourceDEmplacement {
  std::string_view nom;
  std::string_view motif;
};

struct EmplacementAMotif {
  std::string nom;
  std::unique_ptr<commun::Motif> motif;
};

std::vector<EmplacementAMotif> compiles(const std::vector<SourceDEmplacement>& sources) {
  std::vector<EmplacementAMotif> sortie;
  sortie.reserve(sources.size());
  for (const auto& s : sources) sortie.push_back({std::string(s.nom), std::make_unique<commun::Motif>(s.motif)});
  return sortie;
}

// Sought in a title folded accent-free and in lower case.
const std::vector<EmplacementAMotif>& qualifications_nommees() {
  static const std::vector<EmplacementAMotif> table = compiles({
      {"qualification_irve", R"(\birve\b)"},
      {"qualification_fluides", R"(attestation de capacit|\bfluides? frigorig)"},
      {"certification_amiante", R"(sous-section 3\b|\bss3\b|\bx 46-010\b)"},
      {"qualification_rge", R"(\brge\b)"},
  });
  return table;
}

// Element slots sought in the profile's texts, folded.
const std::vector<EmplacementAMotif>& elements_du_profil() {
  static const std::vector<EmplacementAMotif> table = compiles({
      {"formation_amiante", R"(\bform\w*[^.;]*(?:amiante|sous-section 4|\bss4\b)|(?:amiante|sous-section 4|\bss4\b)[^.;]*\bform\w*)"},
      {"caces", R"(\bcaces\b)"},
      {"formation_echafaudage", R"(form\w*[^.;]*echafaud|echafaud[^.;]*form\w*)"},
      {"formation_sertissage", R"(sertissage)"},
      {"gmao", R"(\bgmao\b|gestion de maintenance)"},
      {"habilitations_de_l_equipe", R"((?<!\bpas )(?<!\bnon )\btous habilites\b|(?<!\bpas )\bensemble du personnel (?:est )?habilite)"},
      {"logiciel_de_calcul", R"(\blogiciel\w* de calcul)"},
      {"badges", R"(\bbadges?\b)"},
      {"photographies", R"(\bphoto)"},
      {"registre_des_coupures", R"(registre des coupures)"},
      {"points_d_arret", R"(\bpoints? d'arret)"},
      {"zone_temoin", R"(\btemoin)"},
      {"filiere_rep", R"(\brep\b|responsabilite elargie)"},
      {"suivi_des_consommations", R"(compteur|consommations?)"},
      {"permanence_telephonique", R"(permanence|\bastreinte)"},
      {"formation_de_l_exploitant", R"(prise en main|formation (?:de l'|des )?exploitant|formation des utilisateurs)"},
      {"cloisonnement_provisoire", R"(cloisonnement|cloisons? provisoires?|\bconfinement)"},
      {"laboratoire", R"(laboratoire)"},
      {"rangement_sous_cle", R"(sous cle|verrouill|fermee? a cle)"},
      {"equipements_de_protection", R"(\bepi\b|equipements? de protection|\bgants\b)"},
  });
  return table;
}

// Element slots sought in the equipment's texts, folded.
const std::vector<EmplacementAMotif>& elements_du_materiel() {
  static const std::vector<EmplacementAMotif> table = compiles({
      {"materiel_nacelle", R"(nacelle)"},
      {"materiel_aspirateur", R"(hepa|tres haute efficacite)"},
      {"logiciel_de_calcul", R"(\blogiciel)"},
      {"materiel_luxmetre", R"(luxmetre)"},
      {"materiel_photometre", R"(photometr)"},
      {"materiel_reflectometre", R"(reflectometr)"},
      {"materiel_thermometre", R"(thermometr)"},
      {"materiel_laser", R"(\blaser\b)"},
      {"materiel_coffret", R"(coffret de chantier|coffrets? provisoires?)"},
      {"materiel_camera", R"(\bcamera)"},
      {"materiel_aspirateur_de_chantier", R"(\baspirateur)"},
      {"aspiration_a_la_source", R"(\baspir|\bhepa\b)"},
      {"outillage_de_coupe", R"(\bscies?\b|\bcutter|carotteuse|\boutillage)"},
      {"equipements_de_protection", R"(\bepi\b|equipements? de protection|\bgants\b)"},
      {"cloisonnement_provisoire", R"(cloisonnement|cloisons? provisoires?)"},
      {"source_mobile", R"(groupe electrogene mobile|source mobile)"},
      {"alimentation_provisoire", R"(provisoire|coffret)"},
      {"materiel_escabeau", R"(escabeau)"},
      {"materiel_pir", R"(plate-?formes? individuelles?|\bpirl?\b)"},
      {"mesure_de_temperature", R"(thermometr|sonde de temperature|mesure de temperature)"},
  });
  return table;
}

// The texts the element slots are read in, as written.
std::vector<std::string> textes_des_elements(const JsonOrdonne& profil) {
  std::vector<std::string> sortie;
  for (const auto& q : liste_de(profil, "qualifications")) sortie.push_back(champ(q, "intitule"));
  const auto& equipe = objet_de(profil, "equipe_affectee");
  sortie.push_back(champ(equipe, "detail"));
  for (const auto* p : affectes(profil)) sortie.push_back(habilitations_de(*p));
  for (const auto* section : {"methodes", "qse_rse", "formations"})
    for (auto& t : textes_de(profil, section)) sortie.push_back(std::move(t));
  const auto& effectifs = objet_de(profil, "effectifs");
  sortie.push_back(champ(effectifs, "detail"));
  for (const auto& p : liste_de(effectifs, "personnes")) sortie.push_back(champ(p, "experience"));
  std::erase_if(sortie, [](const std::string& t) { return t.empty(); });
  return sortie;
}

std::string plies_et_joints(const std::vector<std::string>& textes) {
  std::vector<std::string> plies;
  plies.reserve(textes.size());
  for (const auto& t : textes) plies.push_back(aplatir(t));
  return commun::joindre(plies, " \n ");
}

// (person, title) of every habilitation the profile declares.
std::vector<std::pair<std::string, std::string>> titres_d_habilitation(const JsonOrdonne& profil) {
  std::vector<std::pair<std::string, std::string>> sortie;
  for (const auto& h : liste_de(profil, "habilitations"))
    if (auto t = champ(h, "intitule"); !t.empty()) sortie.emplace_back(champ(h, "personne"), std::move(t));
  for (const auto* p : affectes(profil))
    if (auto t = habilitations_de(*p); !t.empty()) sortie.emplace_back(champ(*p, "nom"), std::move(t));
  return sortie;
}

void habilitations(const JsonOrdonne& profil, const std::vector<std::string>& textes, Registre& r) {
  const auto titres = titres_d_habilitation(profil);
  std::vector<std::string> tout = textes;
  std::vector<std::string> seuls_titres;
  for (const auto& [personne, titre] : titres) {
    tout.push_back(titre);
    seuls_titres.push_back(titre);
  }
  r["habilitations_declarees"] =
      commun::joindre(kernel::redaction::symboles_exiges(commun::joindre(tout, " \n ")), " ");
  std::vector<std::pair<std::string, std::vector<std::string>>> par_personne;
  for (const auto& [personne, titre] : titres) {
    const auto symboles = kernel::redaction::symboles_exiges(titre);
    if (personne.empty() || symboles.empty()) continue;
    auto it = std::find_if(par_personne.begin(), par_personne.end(), [&](const auto& e) { return e.first == personne; });
    if (it == par_personne.end()) it = par_personne.insert(par_personne.end(), {personne, {}});
    for (const auto& s : symboles)
      if (std::find(it->second.begin(), it->second.end(), s) == it->second.end()) it->second.push_back(s);
  }
  std::vector<std::string> entrees;
  for (const auto& [personne, symboles] : par_personne)
    entrees.push_back(personne + " : " + commun::joindre(symboles, " "));
  r["habilitations_par_personne"] = commun::joindre(entrees, " ; ");
  r["attestations_declarees"] = commun::joindre(seuls_titres, " ; ");
}

std::string reference_en_clair(const JsonOrdonne& ref) {
  std::string s = champ(ref, "client") + " : " + champ(ref, "objet");
  if (const auto periode = champ(ref, "periode"); !periode.empty()) s += " (" + periode + ")";
  return s;
}

std::string reference_ou(const JsonOrdonne& profil, std::string_view cle, const std::vector<std::string_view>& mots) {
  for (const auto& ref : liste_de(profil, "references")) {
    const std::string plie = aplatir(champ(ref, cle));
    if (std::any_of(mots.begin(), mots.end(), [&](std::string_view m) { return contient(plie, m); }))
      return reference_en_clair(ref);
  }
  return {};
}

const std::vector<std::pair<std::vector<std::string_view>, std::string_view>>& usages() {
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> table = {
      {{"echafaud", "nacelle"}, "Accès aux ouvrages en hauteur"},
      {{"aspirateur", "poncage", "ponceuse"}, "Captage des poussières à la source en locaux occupés"},
      {{"airless", "projection"}, "Application sur les grandes surfaces dégagées"},
      {{"vehicule", "utilitaire"}, "Acheminement des équipes et du matériel"},
      {{"mesure", "controleur", "testeur", "manometre", "pompe d'epreuve", "analyseur"},
       "Essais, mesures et autocontrôles"},
      {{"camera", "inspection"}, "Inspection des réseaux"},
      {{"leve-plaque", "porte-plaque", "chariot"}, "Manutention des plaques"},
      {{"detecteur"}, "Repérage avant percement"},
  };
  return table;
}

std::string usage_de(std::string_view designation_plie) {
  for (const auto& [mots, usage] : usages())
    if (std::any_of(mots.begin(), mots.end(), [&](std::string_view m) { return contient(designation_plie, m); }))
      return std::string(usage);
  return "Moyen mobilisable sur le marché";
}

bool equipe_affectee_vide(const JsonOrdonne& profil) {
  const auto& equipe = objet_de(profil, "equipe_affectee");
  for (const auto& [cle, valeur] : equipe.items()) {
    if (valeur.is_array() && !valeur.empty()) return false;
    if (valeur.is_object() && !valeur.empty()) return false;
    if (!texte_de(valeur).empty()) return false;
  }
  return true;
}

std::string date_du_jour(std::chrono::year_month_day jour) {
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(jour.day()), static_cast<unsigned>(jour.month()),
                     static_cast<int>(jour.year()));
}

}  // namespace regles_de_la_matiere
}  // namespace

namespace rm = regles_de_la_matiere;

std::string raison_sociale(const commun::JsonOrdonne& profil) {
  return rm::champ(rm::objet_de(profil, "identite"), "raison_sociale");
}

std::vector<std::string> faits_du_profil(const commun::JsonOrdonne& profil) {
  std::vector<std::string> faits;
  const auto& identite = rm::objet_de(profil, "identite");
  if (std::string tete = rm::joints({rm::champ(identite, "raison_sociale"), rm::champ(identite, "forme_juridique"),
                                     rm::champ(identite, "adresse")},
                                    ", ");
      !tete.empty()) {
    if (const auto zone = rm::champ(identite, "zone_intervention"); !zone.empty())
      tete += " ; zone d'intervention : " + zone;
    faits.push_back(std::move(tete));
  }
  if (const auto contact = rm::champ(identite, "interlocuteur_unique"); !contact.empty())
    faits.push_back("Interlocuteur unique : " + contact);
  const auto& effectifs = rm::objet_de(profil, "effectifs");
  for (const auto& p : rm::liste_de(effectifs, "personnes"))
    faits.push_back(rm::joints({rm::champ(p, "nom"), rm::champ(p, "role"), rm::champ(p, "experience")}, ", "));
  const auto total = rm::champ(effectifs, "total");
  const auto detail = rm::champ(effectifs, "detail");
  // A part left empty leaves no blank or colon of its own in the sentence.
  if (!total.empty() || !detail.empty())
    faits.push_back("Effectif total" + (total.empty() ? std::string() : " " + total) +
                    (detail.empty() ? std::string() : " : " + detail));
  const auto& equipe = rm::objet_de(profil, "equipe_affectee");
  std::vector<std::string> parts{rm::champ(equipe, "encadrant")};
  for (const auto* p : rm::affectes(profil))
    parts.push_back(rm::joints({rm::champ(*p, "nom"), rm::champ(*p, "role"), rm::habilitations_de(*p)}, ", "));
  if (const auto effectif = rm::champ(equipe, "effectif"); !effectif.empty()) parts.push_back("effectif " + effectif);
  parts.push_back(rm::champ(equipe, "detail"));
  if (const auto affectee = rm::joints(parts, " ; "); !affectee.empty())
    faits.push_back("Équipe affectée au marché : " + affectee);
  for (const auto& q : rm::liste_de(profil, "qualifications")) faits.push_back("Qualification " + rm::champ(q, "intitule"));
  for (const auto& a : rm::liste_de(profil, "assurances"))
    faits.push_back("Assurance " + rm::champ(a, "nature") + " : " + rm::champ(a, "assureur"));
  for (const auto& m : rm::liste_de(profil, "moyens_materiels"))
    faits.push_back(rm::champ(m, "designation") + " : " + rm::champ(m, "quantite"));
  for (const auto* section : {"produits", "methodes", "qse_rse"})
    for (auto& t : rm::textes_de(profil, section)) faits.push_back(std::move(t));
  for (const auto& r : rm::liste_de(profil, "references")) {
    std::string fait = "Référence " + rm::champ(r, "client") + " : " + rm::champ(r, "objet");
    if (const auto details = rm::joints({rm::champ(r, "periode"), rm::champ(r, "montant")}, ", "); !details.empty())
      fait += " (" + details + ")";
    faits.push_back(std::move(fait));
  }
  std::erase_if(faits, [](const std::string& f) {
    const auto debut = f.find_first_not_of(" :,");
    return debut == std::string::npos;
  });
  return faits;
}

std::optional<std::string> equipe(const commun::JsonOrdonne& profil) {
  const std::string encadrant = rm::champ(rm::objet_de(profil, "equipe_affectee"), "encadrant");
  if (rm::contient(kernel::redaction::aplatir(encadrant), "conducteur")) {
    std::string nom = rm::sans_parentheses(encadrant);
    if (const auto deux_points = nom.find(':'); deux_points != std::string::npos) {
      const std::string avant = nom.substr(0, deux_points);
      nom = rm::contient(kernel::redaction::aplatir(avant), "conducteur") ? nom.substr(deux_points + 1) : avant;
    }
    nom = rm::avant_la_virgule(nom);
    if (nom.empty()) return std::nullopt;
    return nom;
  }
  std::optional<std::string> trouve;
  int n = 0;
  for (const auto* p : rm::affectes(profil))
    if (rm::contient(kernel::redaction::aplatir(rm::champ(*p, "role")), "conducteur")) {
      ++n;
      trouve = rm::champ(*p, "nom");
    }
  if (n != 1) return std::nullopt;
  return trouve;
}

kernel::redaction::RolesDuProfil roles_du_profil(const commun::JsonOrdonne& profil) {
  kernel::redaction::RolesDuProfil roles;
  const auto& identite = rm::objet_de(profil, "identite");
  const auto& effectifs = rm::objet_de(profil, "effectifs");
  const std::string contact = rm::interlocuteur(profil);
  std::vector<std::string> lignes;
  for (const auto& p : rm::liste_de(effectifs, "personnes")) {
    const auto nom = rm::champ(p, "nom");
    if (nom.empty()) continue;
    std::string ligne = "- " + nom + " : " + rm::champ(p, "role");
    if (const auto experience = rm::champ(p, "experience"); !experience.empty()) ligne += " (" + experience + ")";
    if (!contact.empty() && kernel::redaction::aplatir(nom) == kernel::redaction::aplatir(contact))
      ligne += " ; interlocuteur unique de l'acheteur";
    lignes.push_back(std::move(ligne));
  }
  if (const auto detail = rm::champ(effectifs, "detail"); !detail.empty()) lignes.push_back("- Autres : " + detail);
  roles.texte = commun::joindre(lignes, "\n");
  if (!contact.empty()) roles.exclusifs.push_back({contact, "interlocuteur unique"});
  const std::string dirigeant = rm::champ(identite, "dirigeant");
  if (const auto virgule = dirigeant.find(','); virgule != std::string::npos) {
    auto nom = rm::rogne(dirigeant.substr(0, virgule));
    auto fonction = rm::rogne(dirigeant.substr(virgule + 1));
    if (!nom.empty() && !fonction.empty()) roles.exclusifs.push_back({std::move(nom), std::move(fonction)});
  }
  auto conducteur = equipe(profil);
  if (!conducteur) conducteur = rm::conducteur_de_l_entreprise(profil);
  if (conducteur) roles.exclusifs.push_back({*conducteur, "conducteur de travaux"});
  return roles;
}

std::vector<kernel::redaction::LigneDeMoyens> moyens_du_profil(const commun::JsonOrdonne& profil) {
  std::vector<kernel::redaction::LigneDeMoyens> lignes;
  const auto conducteur = equipe(profil);
  if (conducteur)
    lignes.push_back({*conducteur + ", conducteur de travaux", rm::experience_de(profil, *conducteur),
                      "Conducteur de travaux"});
  const std::string cle_du_conducteur = conducteur ? kernel::redaction::aplatir(*conducteur) : std::string();
  for (const auto* p : rm::affectes(profil)) {
    const auto nom = rm::champ(*p, "nom");
    if (conducteur && kernel::redaction::aplatir(nom) == cle_du_conducteur) continue;
    const auto role = rm::champ(*p, "role");
    const auto habilitations = rm::habilitations_de(*p);
    lignes.push_back({role.empty() ? nom : nom + ", " + kernel::minuscules(role),
                      rm::joints({rm::experience_de(profil, nom),
                                  habilitations.empty() ? std::string() : "habilitations " + habilitations},
                                 " ; "),
                      role});
  }
  const auto& effectifs = rm::objet_de(profil, "effectifs");
  if (rm::equipe_affectee_vide(profil))
    for (const auto& p : rm::liste_de(effectifs, "personnes")) {
      const auto nom = rm::champ(p, "nom");
      const auto role = rm::champ(p, "role");
      if (nom.empty()) continue;
      const auto role_plie = kernel::redaction::aplatir(role);
      if (rm::contient(role_plie, "president") || rm::contient(role_plie, "gerant") ||
          rm::contient(role_plie, "dirigeant"))
        continue;
      lignes.push_back({role.empty() ? nom : nom + ", " + kernel::minuscules(role), rm::champ(p, "experience"),
                        "Encadrement de l'entreprise"});
    }
  const auto& equipe_affectee = rm::objet_de(profil, "equipe_affectee");
  const auto effectif = rm::champ(equipe_affectee, "effectif");
  const auto detail = rm::champ(equipe_affectee, "detail");
  if (!effectif.empty() || !detail.empty()) {
    lignes.push_back({"Équipe affectée au marché",
                      rm::joints({effectif.empty() ? std::string() : effectif + " personnes", detail}, " : "),
                      "Exécution des bons de commande"});
  } else if (const auto total = rm::champ(effectifs, "total"); !total.empty()) {
    std::string nombre = total + " personnes";
    if (const auto d = rm::champ(effectifs, "detail"); !d.empty()) nombre += " : " + d;
    lignes.push_back({"Effectif de l'entreprise", std::move(nombre), "Personnel où se prend l'équipe affectée au marché"});
  }
  for (const auto& m : rm::liste_de(profil, "moyens_materiels")) {
    const auto designation = rm::champ(m, "designation");
    const auto plie = kernel::redaction::aplatir(designation);
    if (designation.empty() || rm::contient(plie, "depot")) continue;
    lignes.push_back({rm::sans_parentheses(designation), rm::champ(m, "quantite"), rm::usage_de(plie)});
  }
  return lignes;
}

std::string moyen_en_clair(std::string_view designation_ecrite, std::string_view quantite_ecrite) {
  std::string designation = rm::sans_parentheses(designation_ecrite);
  const std::string quantite = rm::rogne(quantite_ecrite);
  if (rm::chiffres_seuls(quantite)) {
    const auto premier = quantite.find_first_not_of('0');
    if (premier != std::string::npos && quantite.substr(premier) == "1") return designation;
    return quantite + " " + kernel::redaction::minuscule_initiale(designation);
  }
  if (quantite.empty()) return designation;
  const std::string premier_mot = designation.substr(0, designation.find(' '));
  const bool pluriel = !premier_mot.empty() && (premier_mot.back() == 's' || premier_mot.back() == 'x');
  // The second letter, read as a code point: « Bâches » has one in two bytes.
  UChar32 deuxieme = -1;
  {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(designation.size());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(designation.data());
    for (int k = 0; k < 2 && i < n; ++k) {
      UChar32 c;
      U8_NEXT(octets, i, n, c);
      if (k == 1) deuxieme = c;
    }
  }
  const bool deuxieme_minuscule = deuxieme >= 0 && u_islower(deuxieme);
  if (pluriel && deuxieme_minuscule) designation = "des " + kernel::redaction::minuscule_initiale(designation);
  return designation + " (" + quantite + ")";
}

std::string moyen(const commun::JsonOrdonne& profil, const std::vector<std::string_view>& racines) {
  std::vector<std::string> morceaux;
  for (const auto& m : rm::liste_de(profil, "moyens_materiels")) {
    const auto designation = rm::champ(m, "designation");
    if (designation.empty()) continue;
    const auto plie = kernel::redaction::aplatir(designation);
    if (std::any_of(racines.begin(), racines.end(), [&](std::string_view r) { return rm::contient(plie, r); }))
      morceaux.push_back(moyen_en_clair(designation, rm::champ(m, "quantite")));
  }
  return commun::joindre(morceaux, " et ");
}

std::string qualification_en_clair(std::string_view intitule_ecrit) {
  static const commun::Motif precision_finale(R"(^(.*?)\s*(\([^()]*\))\s*$)");
  const std::string intitule = rm::rogne(intitule_ecrit);
  const auto tiret = intitule.find(" — ");
  if (tiret == std::string::npos) return "la qualification « " + intitule + " »";
  const std::string organisme = rm::rogne(intitule.substr(0, tiret));
  std::string libelle = rm::rogne(intitule.substr(tiret + std::string_view(" — ").size()));
  std::string precision;
  if (const auto c = precision_finale.premiere(libelle)) {
    precision = libelle.substr(c->groupes[1]->first, c->groupes[1]->second - c->groupes[1]->first);
    libelle = libelle.substr(c->groupes[0]->first, c->groupes[0]->second - c->groupes[0]->first);
  }
  std::string s = "la qualification " + organisme + " « " + libelle + " »";
  if (!precision.empty()) s += " " + precision;
  return s;
}

std::optional<std::string> effectif_affecte(const commun::JsonOrdonne& profil, std::string_view emplacement) {
  static const commun::Motif nombre_puis_mot(R"((?<![\p{L}\p{N}])(\d+)(?=\s+(\w+)))");
  std::string_view metier = emplacement;
  if (metier.starts_with(PREFIXE_EFFECTIF)) metier.remove_prefix(PREFIXE_EFFECTIF.size());
  const std::string racine(commun::premiers_points(kernel::redaction::aplatir(metier), RACINE_MATERIEL));
  if (racine.empty()) return std::nullopt;
  const std::string detail = rm::champ(rm::objet_de(profil, "equipe_affectee"), "detail");
  const auto plie = rm::plier(detail);
  for (const auto& c : nombre_puis_mot.toutes(plie.plie)) {
    const auto& mot = *c.groupes[1];
    if (!std::string_view(plie.plie).substr(mot.first, mot.second - mot.first).starts_with(racine)) continue;
    const std::size_t debut = plie.vers_l_ecrit(c.debut);
    const std::size_t fin = plie.vers_l_ecrit(mot.second);
    return kernel::redaction::resserre(std::string_view(detail).substr(debut, fin - debut));
  }
  return std::nullopt;
}

// The buyer's buildings, "de" contracted with the buyer's article: « les
// bâtiments du CHU », « de la Ville de Rezé », « de l'Hôpital local ». A buyer
// that begins with "les" is the site itself.
static std::string batiments_de(const std::string& acheteur, const std::string& avec_article) {
  const std::string plat = kernel::redaction::aplatir(avec_article);
  if (kernel::redaction::aplatir(acheteur).starts_with("les ")) return acheteur;
  if (plat.starts_with("le ")) return "les bâtiments du " + avec_article.substr(3);
  if (plat.starts_with("la ") || plat.starts_with("l'")) return "les bâtiments de " + avec_article;
  const bool voyelle = !plat.empty() && std::string_view("aeiouy").find(plat.front()) != std::string_view::npos;
  return (voyelle ? "les bâtiments d'" : "les bâtiments de ") + avec_article;
}

std::string acheteur_avec_article(std::string_view acheteur_ecrit) {
  static const std::array<std::pair<std::string_view, std::string_view>, 17> articles{{
      {"centre", "le "},        {"chu", "le "},          {"ch", "le "},          {"departement", "le "},
      {"conseil", "le "},       {"syndicat", "le "},     {"ville", "la "},       {"commune", "la "},
      {"region", "la "},        {"communaute", "la "},   {"metropole", "la "},   {"mairie", "la "},
      {"universite", "l'"},     {"office", "l'"},        {"etablissement", "l'"}, {"ehpad", "l'"},
      {"hopital", "l'"},
  }};
  const std::string acheteur = rm::rogne(acheteur_ecrit);
  const std::string plie = kernel::redaction::aplatir(acheteur);
  std::string premier = plie.substr(0, plie.find(' '));
  while (!premier.empty() && premier.back() == ',') premier.pop_back();
  while (!premier.empty() && premier.front() == ',') premier.erase(0, 1);
  if (premier == "la" || premier == "le" || premier == "les" || premier.starts_with("l'")) return acheteur;
  for (const auto& [mot, article] : articles)
    if (mot == premier) return std::string(article) + acheteur;
  return acheteur;
}

kernel::redaction::Registre emplacements_du_profil(const commun::JsonOrdonne& profil) {
  using kernel::redaction::aplatir;
  kernel::redaction::Registre r;
  const auto& identite = rm::objet_de(profil, "identite");
  const auto& effectifs = rm::objet_de(profil, "effectifs");
  r["entreprise"] = rm::champ(identite, "raison_sociale");
  r["conducteur"] = equipe(profil).value_or("");
  r["interlocuteur"] = rm::interlocuteur(profil);
  r["dirigeant"] = rm::avant_la_virgule(rm::champ(identite, "dirigeant"));
  std::vector<std::string> chefs;
  for (const auto* p : rm::affectes(profil))
    if (rm::contient(aplatir(rm::champ(*p, "role")), "chef d")) chefs.push_back(rm::champ(*p, "nom"));
  r["chefs_equipe"] = commun::joindre(chefs, " et ");
  if (const auto total = rm::champ(effectifs, "total"); !total.empty()) r["effectif_total"] = total + " personnes";
  static const commun::Motif peintres(R"((\d+)\s+peintres)");
  const std::string detail = rm::champ(effectifs, "detail");
  if (const auto c = peintres.premiere(detail))
    r["effectif_peintres"] = detail.substr(c->groupes[0]->first, c->groupes[0]->second - c->groupes[0]->first) +
                             " peintres";
  std::vector<std::string> titres;
  for (const auto& q : rm::liste_de(profil, "qualifications"))
    if (auto t = rm::champ(q, "intitule"); !t.empty()) titres.push_back(std::move(t));
  std::vector<std::string> en_clair;
  for (const auto& t : titres) en_clair.push_back(qualification_en_clair(t));
  r["qualifications"] = commun::joindre(en_clair, " et ");
  r["materiel_acces"] = moyen(profil, {"echafaud", "nacelle"});
  r["materiel_poncage"] = moyen(profil, {"aspirateur", "poncage"});
  r["materiel_application"] = moyen(profil, {"airless", "projection"});
  std::vector<std::string> produits;
  std::optional<std::string> fournisseur;
  for (const auto& t : rm::textes_de(profil, "produits")) {
    if (!rm::contient(aplatir(t), "fournisseur")) {
      produits.push_back(t);
    } else if (!fournisseur) {
      const auto deux_points = t.find(':');
      fournisseur = deux_points == std::string::npos ? std::string() : rm::sans_parentheses(t.substr(deux_points + 1));
    }
  }
  r["produits"] = commun::joindre(produits, "; ");
  r["fournisseurs"] = fournisseur.value_or("");
  r["reference_entretien"] = rm::reference_ou(profil, "objet", {"accord-cadre", "entretien", "maintenance"});
  r["reference_sante"] = rm::reference_ou(profil, "client", {"chu", "ehpad", "hospit", "sant", "clinique"});
  std::string depot = moyen(profil, {"depot"});
  if (!depot.empty() && !(depot[0] >= '0' && depot[0] <= '9'))
    depot = "le " + kernel::redaction::minuscule_initiale(depot);
  r["depot"] = depot;
  r["zone"] = rm::champ(identite, "zone_intervention");
  for (const auto& q : rm::qualifications_nommees())
    for (const auto& t : titres)
      if (q.motif->trouve_dans(aplatir(t))) {
        r[q.nom] = t;
        break;
      }
  const auto textes = rm::textes_des_elements(profil);
  const std::string texte_du_profil = rm::plies_et_joints(textes);
  std::vector<std::string> du_materiel;
  for (const auto& m : rm::liste_de(profil, "moyens_materiels")) du_materiel.push_back(rm::champ(m, "designation"));
  for (auto& t : rm::textes_de(profil, "methodes")) du_materiel.push_back(std::move(t));
  std::erase_if(du_materiel, [](const std::string& t) { return t.empty(); });
  const std::string texte_du_materiel = rm::plies_et_joints(du_materiel);
  for (const auto& e : rm::elements_du_profil())
    if (e.motif->trouve_dans(texte_du_profil)) r[e.nom] = "oui";
  for (const auto& e : rm::elements_du_materiel())
    if (e.motif->trouve_dans(texte_du_materiel)) r[e.nom] = "oui";
  rm::habilitations(profil, textes, r);
  std::erase_if(r, [](const auto& e) { return e.second.empty(); });
  return r;
}

kernel::redaction::Registre emplacements_du_dce(const commun::JsonOrdonne& grille, std::string_view acheteur_ecrit,
                                                std::string_view lot) {
  kernel::redaction::Registre r;
  const auto nos_lots = kernel::redaction::numeros_de_lots(lot);
  struct Fiche {
    std::string ecrit;
    rm::TextePlie plie;
  };
  std::vector<Fiche> fiches;
  if (grille.is_array())
    for (const auto& e : grille) {
      if (!e.is_object()) continue;
      std::string ecrit = rm::champ(e, "text") + " " + rm::champ(e, "quote");
      const auto cites = kernel::redaction::numeros_de_lots(ecrit);
      if (!cites.empty() &&
          std::none_of(cites.begin(), cites.end(), [&](std::int64_t n) { return nos_lots.contains(n); }))
        continue;
      auto plie = rm::plier(ecrit);
      fiches.push_back({std::move(ecrit), std::move(plie)});
    }
  for (const auto& slot : rm::delais())
    for (const auto& f : fiches) {
      std::optional<std::string> delai;
      for (const auto mot : slot.mots)
        if ((delai = rm::delai_pres_de(f.ecrit, f.plie, mot))) break;
      if (delai) {
        r[std::string(slot.nom)] = *delai;
        break;
      }
    }
  if (std::any_of(fiches.begin(), fiches.end(), [](const Fiche& f) {
        return rm::contient(f.plie.plie, "reunion") && rm::contient(f.plie.plie, "hebdomadaire");
      }))
    r["reunion"] = "la réunion de chantier hebdomadaire";
  if (const std::string acheteur = rm::rogne(acheteur_ecrit); !acheteur.empty()) {
    r["acheteur"] = acheteur_avec_article(acheteur);
    r["site"] = batiments_de(acheteur, r["acheteur"]);
  }
  return r;
}

kernel::redaction::Registre emplacements(const commun::JsonOrdonne& profil, const commun::JsonOrdonne& grille,
                                         std::string_view acheteur, std::chrono::year_month_day aujourd_hui,
                                         const std::vector<std::string>& demandes, std::string_view lot) {
  kernel::redaction::Registre r = emplacements_du_profil(profil);
  for (auto& [nom, valeur] : emplacements_du_dce(grille, acheteur, lot)) r[nom] = std::move(valeur);
  r["date_document"] = rm::date_du_jour(aujourd_hui);
  r["annee"] = std::to_string(static_cast<int>(aujourd_hui.year()));
  for (const auto& nom : demandes) {
    if (nom.starts_with(PREFIXE_EFFECTIF) && !r.contains(nom)) {
      if (auto n = effectif_affecte(profil, nom)) r[nom] = std::move(*n);
    } else if (nom.starts_with(PREFIXE_MATERIEL)) {
      const auto it = r.find(nom);
      if (it != r.end() && it->second != "oui") continue;
      std::string mot = nom.substr(PREFIXE_MATERIEL.size());
      std::replace(mot.begin(), mot.end(), '_', ' ');
      const std::string racine(commun::premiers_points(mot, RACINE_MATERIEL));
      if (auto v = moyen(profil, {racine}); !v.empty()) r[nom] = std::move(v);
    }
  }
  return r;
}

}  // namespace orvalin::api::matiere_du_poste
