// The elements rule: a library sentence, a template or a model sentence that
// commits to a piece of equipment, a qualification, a schedule or an actor of
// the site is held only when the register declares it.

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace bibliotheque_elements {

// Given to the element patterns and the conditional pattern, but not to the two patterns for
// qualification symbols, which match capitals only.
constexpr unsigned SANS_LA_CASSE = 0x00000008u;  // PCRE2_CASELESS

// A key and its patterns, any one of which is enough to commit a sentence to the key. The views
// point at the literals of the table below.
struct Source {
  std::string_view cle;
  std::vector<std::string_view> motifs;
};

// Each key with the patterns that tell a sentence committing to it, in table order.
const std::vector<Source>& sources() {
  // The order of the rows is relied on elsewhere: it is the order of cles_des_elements, of the
  // declaration flags and of the reported keys. Many patterns use [^.]* to keep their two halves
  // within one sentence, and classes such as [eé] to accept words typed without accents. Rows may
  // overlap: "aspirateur HEPA" commits to both materiel_aspirateur and
  // materiel_aspirateur_de_chantier.
  static const std::vector<Source> table = {
    {"formation_amiante", {R"~(arr[eê]t[eé] du 23 f[eé]vrier 2012)~", R"~((?:\bnos\b|\bnotre\b|l'entreprise|\bform[ée]e?s?\b)[^.]*sous-section 4)~", R"~(sous-section 4[^.]*(?:\bnos\b|\bnotre\b|l'entreprise|\bform[ée]e?s?\b))~"}},
    {"materiel_nacelle", {R"~(\bnacelles?\b)~"}},
    {"caces", {R"~(\bCACES\b)~"}},
    {"formation_echafaudage", {R"~(form\w*[^.]*\bmontage)~", R"~(montage (?:et (?:le )?d[ée]montage )?(?:des|de l'|d'un) ?[eé]chafaudages?)~", R"~(form\w*[^.]*[eé]chafaudage)~"}},
    {"formation_sertissage", {R"~(\bsertissage\b)~"}},
    {"gmao", {R"~(\bGMAO\b)~", R"~(gestion de maintenance assist)~", R"~(dans le n[oô]tre)~"}},
    {"materiel_aspirateur", {R"~(aspirat\w*[^.]*(?:tr[eè]s haute efficacit|\bHEPA\b|\bTHE\b))~", R"~((?:tr[eè]s haute efficacit|\bHEPA\b|\bTHE\b)[^.]*aspirat)~"}},
    {"habilitations_de_l_equipe", {R"~(chaque intervenant d[ée]tient un titre d'habilitation)~", R"~(pour chacun, son symbole d'habilitation)~", R"~(titre d'habilitation de chacun)~", R"~(\bchacun d[ée]tient\b[^.]*habilit)~"}},
    {"logiciel_de_calcul", {R"~(logiciel de calcul)~"}},
    {"materiel_luxmetre", {R"~(luxm[eè]tre)~"}},
    {"materiel_photometre", {R"~(photom[eé]tri)~", R"~(photom[eè]tre)~"}},
    {"materiel_reflectometre", {R"~(r[eé]flectom[eé]tri)~", R"~(r[eé]flectom[eè]tre)~"}},
    {"materiel_thermometre", {R"~(thermom[eè]tre)~"}},
    {"materiel_laser", {R"~(\blaser\b)~"}},
    {"materiel_coffret", {R"~(coffrets? (?:de chantier|provisoires?))~"}},
    {"badges", {R"~(\bbadges?\b)~"}},
    {"materiel_camera", {R"~(\bcam[ée]ras?\b)~"}},
    {"materiel_aspirateur_de_chantier", {R"~(\baspirateurs?\b)~"}},
    {"aspiration_a_la_source", {R"~(\baspiration\b)~", R"~(\baspir[ée]e?s?\b)~"}},
    {"outillage_de_coupe", {R"~(\bscies?\b)~", R"~(\bscie-cloche)~", R"~(\bcutter\b)~", R"~(\bcarotteuse)~"}},
    {"equipements_de_protection", {R"~(\bgants\b)~", R"~([ée]cran facial)~", R"~(protection respiratoire)~", R"~(\bEPI\b)~", R"~([ée]quipements? de protection)~"}},
    {"cloisonnement_provisoire", {R"~(cloisonnements? provisoires?)~", R"~(cloisons? provisoires?)~", R"~(cloisonnements? de chantier)~", R"~(\bsas\b)~", R"~(\bcaissons?\b)~"}},
    {"source_mobile", {R"~(source mobile)~", R"~(groupe mobile)~"}},
    {"alimentation_provisoire", {R"~(alimentations? provisoires?)~", R"~(c[âa]bles? provisoires?)~", R"~(passe-c[âa]bles)~", R"~([ée]clairage de chantier)~"}},
    {"materiel_escabeau", {R"~(\bescabeaux?\b)~"}},
    {"materiel_pir", {R"~(plates?-?formes? individuelles?)~", R"~(\bPIRL?\b)~"}},
    {"suivi_des_consommations", {R"~(bilan p[ée]riodique)~", R"~(relev[ée]s? des compteurs)~"}},
    {"permanence_telephonique", {R"~((?<!d[ée]clench[ée]e )(?<!d[ée]clench[ée]es )(?<!d[ée]clench[ée] )par t[ée]l[ée]phone)~", R"~(permanence t[ée]l[ée]phonique)~"}},
    {"laboratoire", {R"~(par un laboratoire)~", R"~(laboratoires? d'analyses?)~"}},
    {"mesure_de_temperature", {R"~(temp[ée]ratures?[^.;]{0,40}\brelev[ée]e?s?\b)~", R"~(\brel[eè]v\w* (?:de )?la temp[ée]rature)~"}},
    {"rangement_sous_cle", {R"~(sous cl[ée])~", R"~(ferm[ée]e? à cl[ée])~"}},
    {"photographies", {R"~(photograph)~"}},
    {"registre_des_coupures", {R"~(registre des coupures)~"}},
    {"points_d_arret", {R"~(points? d'arr[êe]t)~"}},
    {"zone_temoin", {R"~(zones? t[ée]moins?)~", R"~(surfaces? t[ée]moins?)~"}},
    {"filiere_rep", {R"~(fili[èe]re REP)~", R"~(\bREP\b)~"}},
    {"formation_de_l_exploitant", {R"~(s[ée]ance avec le personnel)~", R"~(prise en main)~", R"~(formation de l'exploitant)~"}},
    {"controleur_technique", {R"~(contr[ôo]leur technique)~", R"~(bureau de contr[ôo]le)~"}},
    {"coordonnateur_ssi", {R"~(coord\w+ (?:du |de )?SSI\b)~", R"~(coordination SSI)~"}},
    {"groupe_electrogene", {R"~(groupes? [ée]lectrog[èe]nes?)~"}},
    {"onduleurs", {R"~(\bonduleurs?\b)~"}},
    {"equipe_hygiene", {R"~([ée]quipe (?:op[ée]rationnelle )?d'hygi[èe]ne)~"}},
    {"electricien_du_site", {R"~(leur [ée]lectricien)~"}},
    {"gestion_technique", {R"~(gestion technique)~", R"~(\bGT[BC]\b)~"}},
    {"sources_de_remplacement", {R"~(sources? de remplacement)~", R"~(\binverseurs?\b)~", R"~(tableaux? prioritaires?)~"}},
    {"locaux_du_site", {R"~(locaux?(?: [a-zéè]+)? pr[êe]t[ée]s)~", R"~(dans un local ventil[ée])~"}},
    {"horaire_toute_heure", {R"~([àa] toute heure)~", R"~(24 ?h ?/ ?24)~", R"~(jour et nuit)~", R"~(7 ?j ?/ ?7)~"}},
    {"horaire_chaque_matin", {R"~(chaque matin)~", R"~(tous les matins)~"}},
    {"horaire_chaque_jour", {R"~(chaque jour)~", R"~(tous les jours)~", R"~(\bquotidien\w*)~"}},
    {"horaire_fin_de_journee", {R"~(chaque soir)~", R"~(le soir m[êe]me)~", R"~(fin de (?:la )?journ[ée]e)~", R"~(avant (?:le|leur) d[ée]part)~"}},
    {"horaire_jour_meme", {R"~(le jour m[êe]me)~", R"~(dans la journ[ée]e)~", R"~(dans l'heure)~"}},
    {"horaire_chaque_semaine", {R"~(chaque semaine)~", R"~(\bhebdomadaires?\b)~"}},
    {"horaire_veille", {R"~(la veille)~"}},
  };
  return table;
}

// A table row made ready for matching: its key, the two flags that open an exemption in
// elements_non_declares_selon, and its compiled pattern. The unique_ptr makes it movable but not
// copyable.
struct Element {
  std::string cle;
  bool horaire = false;
  bool du_dce = false;
  // The key's patterns as one alternation: one match call a key instead of
  // one a pattern, which is what filling a whole library spends its time on.
  std::unique_ptr<commun::Motif> motif;

  // One of the key's patterns matches; the text is known to be UTF-8.
  bool dans(std::string_view texte) const { return motif->premiere(texte, 0, true).has_value(); }
};

// Compiled on the first call, then shared by all callers. Elements keep the positions of the rows
// in sources(), which the flags from elements_declares depend on.
const std::vector<Element>& elements() {
  static const std::vector<Element> table = [] {
    std::vector<Element> sortie;
    sortie.reserve(sources().size());
    for (const auto& s : sources()) {
      std::string alternance;
      for (const auto m : s.motifs) {
        if (!alternance.empty()) alternance += '|';
        // The group keeps a pattern whole once it is joined to the others with "|". The gmao row,
        // for instance, becomes (?:\bGMAO\b)|(?:gestion de maintenance assist)|(?:dans le
        // n[oô]tre).
        alternance += "(?:";
        alternance += m;
        alternance += ')';
      }
      Element e;
      e.cle = std::string(s.cle);
      // Both flags come from looking the key up in the lists of the header. A key spelled
      // differently there raises no error: its flag stays false and the exemption is lost.
      e.horaire = std::find(HORAIRES.begin(), HORAIRES.end(), s.cle) != HORAIRES.end();
      e.du_dce = std::find(ELEMENTS_DU_DCE.begin(), ELEMENTS_DU_DCE.end(), s.cle) != ELEMENTS_DU_DCE.end();
      e.motif = std::make_unique<commun::Motif>(alternance, SANS_LA_CASSE);
      sortie.push_back(std::move(e));
    }
    return sortie;
  }();
  return table;
}

// Wordings that make a sentence conditional, such as "lorsque", "si le" or "s'il". A bare "si" is
// not enough: it must be followed by one of the listed articles. Only site elements are excused by
// it.
const commun::Motif& conditionnel() {
  static const commun::Motif motif(
      R"(\b(?:lorsque|lorsqu'|si (?:le|la|les|un|une|des|l')|s'ils?\b|quand (?:le|la|les)|le cas échéant))",
      SANS_LA_CASSE);
  return motif;
}

// A B or H symbol whose zero was written as the letter O.
const commun::Motif& zero_ecrit_o() {
  // Group 1 is the letter and group 2 the optional V, from which symboles_exiges rebuilds the
  // symbol. The lookarounds leave ordinary words alone: in "BOIS" the letter after "BO" rules the
  // match out.
  static const commun::Motif motif(R"((?<!\p{L})([BH])O(V?)(?![\p{L}\d]))");
  return motif;
}

const commun::Motif& symbole_d_habilitation() {
  // The symbol must stand alone: a letter, digit, underscore or hyphen on either side rules it
  // out, so "B15" does not give B1. symboles_exiges turns hyphens into spaces before it uses this
  // pattern.
  static const commun::Motif motif(
      R"((?<![\p{L}\d_-])(?:B0|B1V|B1|B2V|B2|BC|BR|BE|BS|BF|BP|H0V|H0|H1V|H1|H2V|H2|HC|HE)(?![\p{L}\d_-]))");
  return motif;
}

// U8_NEXT reads one code point, moves i past it and sets c to a negative value on an ill-formed
// sequence. An empty text is valid.
bool utf8_valide(std::string_view texte) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto n = static_cast<std::int32_t>(texte.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(octets, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace bibliotheque_elements
}  // namespace

// The keys are copied once from the compiled elements, so the first call also compiles the
// patterns if nothing has done so yet.
const std::vector<std::string>& cles_des_elements() {
  static const std::vector<std::string> cles = [] {
    std::vector<std::string> sortie;
    for (const auto& e : bibliotheque_elements::elements()) sortie.push_back(e.cle);
    return sortie;
  }();
  return cles;
}

std::vector<std::string> symboles_exiges(std::string_view texte) {
  namespace ep = bibliotheque_elements;
  // Each symbol starts with a capital B or H, so a text with neither skips the regular
  // expressions.
  if (texte.find_first_of("BH") == std::string_view::npos) return {};
  // This must come before the search, because the symbol pattern knows only the digit: "HOV" is
  // rebuilt as H, 0 and V and then found as H0V. The group offsets refer to the original text, so
  // the pieces are cut from `texte`.
  std::string lu = ep::zero_ecrit_o().remplacer(texte, [&](const commun::Correspondance& c) {
    std::string s(texte.substr(c.groupes[0]->first, c.groupes[0]->second - c.groupes[0]->first));
    s += '0';
    if (c.groupes[1]) s.append(texte.substr(c.groupes[1]->first, c.groupes[1]->second - c.groupes[1]->first));
    return s;
  });
  // The symbol pattern refuses a hyphen as neighbour, so compound writings are opened up first:
  // "B2V/BR-H0" becomes "B2V BR H0" and gives three symbols. With the hyphen left in, BR and H0
  // would both be missed.
  std::replace(lu.begin(), lu.end(), '-', ' ');
  std::replace(lu.begin(), lu.end(), '/', ' ');
  std::vector<std::string> sortie;
  for (const auto& c : ep::symbole_d_habilitation().toutes(lu)) {
    std::string symbole = lu.substr(c.debut, c.fin - c.debut);
    // Repeats are dropped after the zero is restored, so "BO" and "B0" in one text count as the
    // same symbol.
    if (std::find(sortie.begin(), sortie.end(), symbole) == sortie.end()) sortie.push_back(std::move(symbole));
  }
  return sortie;
}

namespace bibliotheque_interne {

// Asks the callback once for each key and returns the answers in table order. The result does not
// depend on a sentence, so a caller with many sentences for one register can compute it once.
ElementsDeclares elements_declares(const Declare& declare) {
  ElementsDeclares sortie;
  sortie.reserve(bibliotheque_elements::elements().size());
  for (const auto& e : bibliotheque_elements::elements()) sortie.push_back(declare(e.cle));
  return sortie;
}

// Returns the undeclared qualification symbols first, as "habilitation_" plus the symbol, then the
// undeclared element keys in table order. `declares` must come from elements_declares, since it is
// read by position and its length is not checked.
std::vector<std::string> elements_non_declares_selon(std::string_view phrase, const ElementsDeclares& declares,
                                                     std::string_view habilitations_declarees,
                                                     std::string_view sources) {
  namespace ep = bibliotheque_elements;
  // Every pattern reads the sentence: it is checked once as UTF-8 here, not
  // by each match. A sentence that is not UTF-8 would match nothing and be
  // held; read with its bad bytes replaced, it commits as it reads.
  std::string phrase_lisible;
  std::string sources_lisibles;
  // The view is pointed at the local copy, which lives until the function returns. The check has
  // to come before any search, because the matches are told that the text is already known to be
  // UTF-8.
  if (!ep::utf8_valide(phrase)) phrase = phrase_lisible = commun::decoder_utf8(phrase);
  if (!ep::utf8_valide(sources)) sources = sources_lisibles = commun::decoder_utf8(sources);
  const auto trouve = [](const commun::Motif& motif, std::string_view texte) {
    return motif.premiere(texte, 0, true).has_value();
  };
  std::vector<std::string> sortie;
  const auto symboles = symboles_exiges(phrase);
  if (!symboles.empty()) {
    // Declared symbols are compared exactly and must be separated by blanks: with "B2V BR"
    // declared, a sentence naming B2V and H0 yields habilitation_H0. One symbol does not cover
    // another, so B1V does not stand for B1, and a letter O in the declaration is not turned into
    // a zero.
    const auto symboles_declares = mots_par_les_blancs(habilitations_declarees);
    for (const auto& s : symboles)
      if (std::find(symboles_declares.begin(), symboles_declares.end(), s) == symboles_declares.end()) sortie.push_back("habilitation_" + s);
  }
  // Whether the sentence is conditional is asked once, and only when a site element matches.
  std::optional<bool> conditionnelle;
  const auto& elements = ep::elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    // The flag is tested before the pattern, so a declared element costs no match.
    if (declares[i]) continue;
    if (!e.dans(phrase)) continue;
    // A schedule is also accepted when the sources match the same key, even in another wording:
    // "chaque jour" is covered by "tous les jours". For other elements the sources are not
    // consulted.
    if (e.horaire && e.dans(sources)) continue;
    if (e.du_dce) {
      if (!conditionnelle) conditionnelle = trouve(ep::conditionnel(), phrase);
      // The condition is looked for in the whole sentence, not next to the element. A sentence
      // opening with "lorsque" may therefore name "groupe électrogène" without being reported, but
      // it is still reported for "nacelle", which is not a site element.
      if (*conditionnelle) continue;
    }
    sortie.push_back(e.cle);
  }
  return sortie;
}

}  // namespace bibliotheque_interne

std::vector<std::string> elements_non_declares(std::string_view phrase, const Registre& registre,
                                               std::string_view sources) {
  // Without this entry no symbol counts as declared, and each one the sentence names is reported.
  const auto habilitations = registre.find("habilitations_declarees");
  return bibliotheque_interne::elements_non_declares_selon(
      phrase,
      bibliotheque_interne::elements_declares([&](const std::string& cle) {
        // A key counts as declared when it is in the register with a value that est_vide does not
        // hold for. What the value says is not looked at.
        const auto v = registre.find(cle);
        return v != registre.end() && !bibliotheque_interne::est_vide(v->second);
      }),
      habilitations == registre.end() ? std::string_view{} : std::string_view(habilitations->second), sources);
}

// Tells which of the asked keys the texts themselves name. Neither the register nor the exemptions
// of elements_non_declares_selon play a part here: a site element named in a conditional sentence
// is still returned.
std::map<std::string, std::string> elements_portes(const std::vector<std::string>& textes,
                                                   const std::vector<std::string>& cles) {
  std::string joint = commun::joindre(textes, "\n");
  // Done once on the joined text, because dans expects valid UTF-8 and does not check it.
  if (!bibliotheque_elements::utf8_valide(joint)) joint = commun::decoder_utf8(joint);
  std::map<std::string, std::string> sortie;
  // The loop runs over the known elements, so a key in `cles` that the table does not have is
  // ignored, and a repeated one changes nothing.
  for (const auto& e : bibliotheque_elements::elements())
    if (std::find(cles.begin(), cles.end(), e.cle) != cles.end() && e.dans(joint))
      sortie[e.cle] = "oui";
  return sortie;
}

}  // namespace orvalin::kernel::redaction
