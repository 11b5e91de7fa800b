/*
 * Has a model pick the numbered sentences of a web page that answer a question, copies those
 * sentences from the page itself, and checks an answer's facts against the copies. citer_la_page
 * narrows the page to a budget, makes one guided call, filters the returned numbers and builds a
 * Citation; reponse_appuyee then judges that answer through faits_durs, appuye and
 * nuance_sans_appui. Word comparisons rest on forme_plate, which lowers case and drops accents, so
 * both sides must be flattened before they meet. The last functions bring addresses to one form
 * and find where an answer's source list starts.
 */
#include "kernel/application/recherche_web.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "kernel/domain/deroule.hpp"
#include "kernel/domain/messages.hpp"

namespace orvalin::kernel::application {

using commun::JsonOrdonne;
using commun::Motif;

// The model answers with sentence numbers rather than quotations, so the cited text can only come
// from the page.
const JsonOrdonne SCHEMA_CITATION = JsonOrdonne::parse(R"({
  "type": "object",
  "properties": {
    "reponse": {"type": "string"},
    "phrases": {"type": "array", "items": {"type": "integer"}, "maxItems": 4}
  },
  "required": ["reponse", "phrases"]
})");

namespace {

// Every blank, the no-break and narrow no-break spaces named for the reader.
constexpr std::string_view BLANC = R"([\s\x{00A0}\x{202F}])";

// Meant for flattened text, where lowercase ASCII covers accented French letters too. A decimal
// such as 1,5 stays one word.
const Motif& mot_plein() {
  static const Motif motif(R"([a-z0-9]+(?:[.,][0-9]+)?)");
  return motif;
}

const Motif& blancs() {
  static const Motif motif(std::string(BLANC) + "+");
  return motif;
}

const Motif& annee() {
  static const Motif motif(R"(\b(?:19|20)[0-9]{2}\b)");
  return motif;
}

// What a sentence's references and addresses say is no fact of the sentence.
const Motif& renvoi_ou_adresse() {
  static const Motif motif(R"(\[[^\]]*\]|https?://\S+)");
  return motif;
}

// Blanks between digits belong to the number, so "1 200,5" is one match. The match may also take
// in a trailing blank, which faits_durs removes.
const Motif& motif_nombre() {
  static const Motif motif(R"([0-9][0-9\s\x{00A0}\x{202F}]*(?:[.,][0-9]+)?)");
  return motif;
}

// Apostrophes and hyphens stay inside the word, so "l'usine" and "vingt-deux" each come out whole;
// faits_durs then cuts the elision and looks at the part before the hyphen.
const Motif& mot() {
  static const Motif motif(R"([A-Za-z\x{C0}-\x{FF}][A-Za-z\x{C0}-\x{FF}0-9_'’-]*)");
  return motif;
}

const Motif& elision() {
  static const Motif motif(R"(^(?:[ldjmnstcLDJMNSTC]|[qQ]u|[jJ]usqu|[lL]orsqu|[pP]uisqu)['’])");
  return motif;
}

// Anchored at both ends: the whole word must be capitals, two at least. One with a digit in it is
// caught by its initial capital instead.
const Motif& sigle() {
  static const Motif motif(R"(^[A-Z\x{C0}-\x{DD}]{2,}$)");
  return motif;
}

const Motif& initiale_capitale() {
  static const Motif motif(R"(^[A-Z\x{C0}-\x{DD}])");
  return motif;
}

// Wordings that make a statement vary or admit an exception. "Selon" counts only before one of the
// listed nouns: "selon le fabricant" matches, "selon la norme" does not.
const Motif& variation() {
  static const Motif motif(
      R"((?i)\bvari\w*|\b(?:contrairement|sauf|excepté|excepte|hormis)\b|\b[àa] l['’]exception\b|)"
      R"(\bselon (?:les|le|la|l['’])?\s*(?:cas|types?|modèles?|modeles?|conditions|sp[ée]cifications|)"
      R"(épaisseurs?|epaisseurs?|gammes?|fabricants?|produits?|versions?|usages?|contextes?)\b)");
  return motif;
}

// The gap between the two halves of the negation is short and cannot cross a full stop, so the
// "ne" of one sentence is not paired with the "pas" of the next.
constexpr std::string_view NEGATION = R"((?:\bne\b|\bn['’])[^.]{0,60}?\b(?:pas|plus|jamais|aucun\w*)\b)";

const Motif& negation() {
  static const Motif motif("(?i)" + std::string(NEGATION));
  return motif;
}

// A sentence that says what the search did not find denies nothing of the product.
const Motif& propos_sur_la_recherche() {
  static const Motif motif(
      R"((?i)\b(?:je|nous|sources?|pages?|lisibles?|disponibles?|recherches?)\b|)"
      R"(\b(?:trouv|consult|fourni|confirm|vérifi|verifi)\w*)");
  return motif;
}

// Wider than the negation sought in an answer, because a page may deny in other words:
// "incombustible" or "sans" can back an answer that says "ne brûle pas".
const Motif& negation_des_passages() {
  static const Motif motif("(?i)" + std::string(NEGATION) +
                               R"(|\bsans\b|\baucun\w*|\bnon[- ][\p{L}\p{N}]|\b(?:exempte?s?|absence)\b|)"
                               R"(\b(?:incombustible|ininflammable)\w*)");
  return motif;
}

std::string sous_texte(std::string_view texte, const commun::Correspondance& c) {
  return std::string(texte.substr(c.debut, c.fin - c.debut));
}

std::string sans_blancs(std::string_view texte) {
  return blancs().remplacer(texte, [](const commun::Correspondance&) { return std::string(); });
}

std::string rogne(std::string texte, std::string_view bords) {
  const auto debut = texte.find_first_not_of(bords);
  if (debut == std::string::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(bords) - debut + 1);
}

bool parmi(std::string_view mot, const auto& liste) { return std::find(liste.begin(), liste.end(), mot) != liste.end(); }

// The flat addition makes even very short sentences use up budget, so a page of tiny lines cannot
// fill the window without limit.
std::size_t cout_de(const PhraseNumerotee& phrase) { return commun::longueur_utf8(phrase.second) + 8; }

// Bars plus one: "a | b | c" counts 3. Bars at the edges add cells too, so the count only serves
// to compare rows laid out in the same way.
std::size_t cellules(std::string_view phrase) {
  return static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), '|')) + 1;
}

// The page as the model reads it: one line per sentence, so that no sentence
// can open a line of its own and pass for the request's frame.
std::string lignes_numerotees(const std::vector<PhraseNumerotee>& phrases) {
  std::string lignes;
  for (const auto& [numero, texte] : phrases) lignes += "[" + std::to_string(numero) + "] " + resserre(texte) + "\n";
  return lignes;
}

std::string textes_joints(const std::vector<PhraseNumerotee>& phrases) {
  std::string joints;
  for (const auto& [numero, texte] : phrases) joints += (joints.empty() ? "" : "\n") + texte;
  return joints;
}

// A regular expression matching the text as it stands.
std::string echappe(std::string_view texte) {
  std::string sortie;
  for (char c : texte) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are copied bare, since a backslash between the bytes of one character
    // would break its UTF-8 sequence.
    if (u < 0x80 && !std::isalnum(u)) sortie += '\\';
    sortie += c;
  }
  return sortie;
}

}  // namespace

// Each run of blanks, line feeds and no-break spaces included, first becomes one plain space,
// which is why trimming plain spaces is enough afterwards.
std::string resserre(std::string_view texte) {
  std::string sortie = blancs().remplacer(texte, [](const commun::Correspondance&) { return std::string(" "); });
  const auto debut = sortie.find_first_not_of(' ');
  if (debut == std::string::npos) return {};
  return sortie.substr(debut, sortie.find_last_not_of(' ') - debut + 1);
}

namespace {

// Decomposes each character and drops the combining marks: "É" becomes "é", then "e" plus an
// accent, then "e". A letter without a decomposition, such as "œ", stays as it is. The root locale
// keeps lowercasing independent of the machine's language. If normalisation fails, the lowered
// text is used with its accents.
std::string plat_par_icu(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<std::int32_t>(texte.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode code = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(code);
  icu::UnicodeString decompose = U_SUCCESS(code) ? nfd->normalize(u, code) : u;
  if (U_FAILURE(code)) decompose = u;
  // Written straight to UTF-8: a page's window flattens hundreds of sentences per citation.
  std::string s;
  s.reserve(texte.size());
  const char16_t* unites = decompose.getBuffer();
  const std::int32_t n = decompose.length();
  for (std::int32_t i = 0; unites && i < n;) {
    UChar32 c;
    U16_NEXT(unites, i, n, c);
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
      continue;
    }
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    // A lone surrogate has no UTF-8 form and the append macro below does not check for one, so the
    // replacement character stands in for it.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    std::array<std::uint8_t, 4> octets{};
    std::int32_t k = 0;
    U8_APPEND_UNSAFE(octets.data(), k, c);
    s.append(reinterpret_cast<const char*>(octets.data()), static_cast<std::size_t>(k));
  }
  return s;
}

}  // namespace

std::string forme_plate(std::string_view texte) {
  // The closing controls flatten whole pages: ASCII, most of any text, is only
  // lowered, and ICU sees the stretches beyond it alone (a mark that follows an
  // ASCII letter is a stretch of its own, and goes).
  std::string plat;
  plat.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size();) {
    if (static_cast<unsigned char>(texte[i]) < 0x80) {
      const char c = texte[i++];
      plat += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      continue;
    }
    std::size_t fin = i;
    while (fin < texte.size() && static_cast<unsigned char>(texte[fin]) >= 0x80) ++fin;
    const std::string_view etendue = texte.substr(i, fin - i);
    i = fin;
    // The same few accented letters and signs come back on every line of a page.
    thread_local std::unordered_map<std::string, std::string> deja_vues;
    // Long stretches, such as text in a non-Latin script, rarely come back and would fill the
    // cache, so they are converted directly.
    if (etendue.size() > 8) {
      plat += plat_par_icu(etendue);
      continue;
    }
    auto vue = deja_vues.find(std::string(etendue));
    if (vue == deja_vues.end()) {
      // Emptying the whole cache bounds its memory at the price of some recomputation. It is kept
      // per thread, so it needs no lock.
      if (deja_vues.size() >= 4096) deja_vues.clear();
      vue = deja_vues.emplace(std::string(etendue), plat_par_icu(etendue)).first;
    }
    plat += vue->second;
  }
  return plat;
}

// Distinct words that carry meaning: over two characters long, or digits alone at any length,
// minus the listed function words. "5" and "1,5" stay, "mm" goes.
std::set<std::string> mots_pleins(std::string_view texte) {
  const std::string plat = forme_plate(texte);
  std::set<std::string> mots;
  for (const auto& c : mot_plein().toutes(plat)) {
    std::string m = sous_texte(plat, c);
    const bool chiffres = std::all_of(m.begin(), m.end(), [](char x) { return x >= '0' && x <= '9'; });
    if ((m.size() > 2 || chiffres) && !parmi(m, MOTS_OUTILS_DE_CITATION)) mots.insert(std::move(m));
  }
  return mots;
}

// Chooses the sentences sharing the most distinct words with the question, with their neighbours,
// until the budget is nearly spent. They come back in page order with their original numbers, so a
// number the model returns still points into the page. The result is empty when no sentence fits
// the budget.
std::vector<PhraseNumerotee> fenetre_pertinente(const std::vector<PhraseNumerotee>& phrases,
                                                std::string_view question, std::size_t caracteres) {
  std::vector<std::size_t> couts;
  couts.reserve(phrases.size());
  std::size_t page = 0;
  for (const auto& p : phrases) page += couts.emplace_back(cout_de(p));
  if (page <= caracteres) return phrases;

  const std::set<std::string> demandes = mots_pleins(question);
  std::vector<std::size_t> communs(phrases.size(), 0);
  for (std::size_t i = 0; i < phrases.size(); ++i)
    for (const auto& m : mots_pleins(phrases[i].second)) communs[i] += demandes.count(m);
  std::vector<std::size_t> ordre(phrases.size());
  for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
  // Stability matters for ties: sentences with equal scores keep page order, so a question that
  // matches nothing gets the top of the page.
  std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return communs[a] > communs[b]; });

  std::vector<bool> prise(phrases.size(), false);
  std::size_t total = 0;
  for (const std::size_t i : ordre) {
    // The sentence, then its neighbours, which often carry its subject or its unit.
    for (const std::size_t j : {i, i - 1, i + 1}) {
      if (j >= phrases.size() || prise[j] || total + couts[j] > caracteres) continue;
      prise[j] = true;
      total += couts[j];
    }
    // Stops at 95 percent of the budget, 950 out of 1000, rather than trying every remaining
    // sentence for the last few characters.
    if (total * 100 >= caracteres * 95) break;
  }
  std::vector<PhraseNumerotee> fenetre;
  for (std::size_t i = 0; i < phrases.size(); ++i)
    if (prise[i]) fenetre.push_back(phrases[i]);
  return fenetre;
}

// Tries each opening brace in turn, so prose or a stray brace before the object is passed over.
// Text without a readable object gives an empty one, not an error, and callers must still check
// the keys they need.
JsonOrdonne lire_json(std::string_view texte) {
  for (auto debut = texte.find('{'); debut != std::string_view::npos; debut = texte.find('{', debut + 1)) {
    // What follows the object (a closing remark of the model) is left unread.
    auto lu = commun::lire_json_ordonne(texte.substr(debut), {.non_finis = false, .seul = false});
    if (lu && lu->is_object()) return std::move(lu).valeur();
  }
  return JsonOrdonne::object();
}

// Makes one guided call without tools and ignores the stream, reading only the returned text.
// Token counts are reported even when the call was interrupted, but the object is then left at its
// default.
ReponseJson _demander(PortLLM& modele, std::string_view systeme, std::string_view texte, const JsonOrdonne& schema,
                      const EvenementArret& arret) {
  RequeteLLM requete;
  requete.systeme = std::string(systeme);
  requete.messages.push_back(domain::Message{.role = domain::Role::UTILISATEUR, .texte = std::string(texte)});
  requete.format_json = schema;
  requete.nature = std::string(domain::code_de_nature(domain::NaturePas::EXTRAIRE));
  const ReponseLLM reponse = modele.completer(requete, arret, [](const std::string&) {});
  ReponseJson lue{.jetons_entree = reponse.jetons_entree, .jetons_sortie = reponse.jetons_sortie,
                  .interrompue = reponse.interrompue};
  // A cut answer is a partial one: even an object read from it may lack what followed.
  if (!reponse.interrompue) lue.objet = lire_json(reponse.texte);
  return lue;
}

// Accepts the forms a model may give a number in: 12, "12" and "[12]" all read as 12. A value that
// is not an array gives an empty list.
std::vector<std::int64_t> _numeros(const JsonOrdonne& valeur) {
  std::vector<std::int64_t> numeros;
  if (!valeur.is_array()) return numeros;
  for (const auto& e : valeur) {
    const std::string texte =
        rogne(e.is_string() ? e.get<std::string>() : commun::ecrire_json(e), " \t\n\r\f\v[]");
    std::int64_t n = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
    // The whole text must be consumed, so "12a" and 3.5 are dropped, as is a number too large for
    // 64 bits.
    if (!texte.empty() && erreur == std::errc() && fin == texte.data() + texte.size()) numeros.push_back(n);
  }
  return numeros;
}

// Finds the header that gives a table row its years: the nearest line above with as many cells and
// at least two years. For "Ventes | 10 | 12" that could be "Année | 2022 | 2023". Gives nothing
// when the number is unknown or its line has no bar.
std::optional<PhraseNumerotee> entete_de_tableau(const std::vector<PhraseNumerotee>& page, std::int64_t numero) {
  const auto ligne = std::find_if(page.begin(), page.end(), [&](const auto& p) { return p.first == numero; });
  if (ligne == page.end() || ligne->second.find('|') == std::string::npos) return std::nullopt;
  const std::size_t largeur = cellules(ligne->second);
  // A reverse iterator made from the row points at the line before it, so the row is never taken
  // for its own header.
  for (auto p = std::make_reverse_iterator(ligne); p != page.rend(); ++p)
    if (p->second.find('|') != std::string::npos && cellules(p->second) == largeur &&
        annee().toutes(p->second).size() >= 2)
      return *p;
  return std::nullopt;
}

// Every refusal returns a Citation holding only the token counts, so the cost of the call is still
// accounted for. This happens when no returned number is usable, when the answer is blank, or when
// the answer shares no word with the sentences it cites.
Citation citer_la_page(PortLLM& modele, std::string_view question, const PageNumerotee& page,
                       const EvenementArret& arret, std::size_t caracteres, const Reserve& reserve) {
  const std::vector<PhraseNumerotee> fenetre = fenetre_pertinente(page.phrases, question, caracteres);
  // The title is the page's too: kept on its line like every sentence.
  const std::string texte = "Question : " + std::string(question) + "\n\nPage : " +
                            resserre(page.titre.empty() ? page.url : page.titre) + "\n<page>\n" +
                            lignes_numerotees(fenetre) + "</page>";
  const ReponseJson lue = _demander(modele, SYSTEME_CITATION, texte, SCHEMA_CITATION, arret);
  Citation vide{.jetons_entree = lue.jetons_entree, .jetons_sortie = lue.jetons_sortie};

  // Built from the window, not the page, so a number the model was never shown is refused. The
  // pointers refer to strings owned by fenetre, which must outlive the map.
  std::map<std::int64_t, const std::string*> lisibles;
  for (const auto& [numero, phrase] : fenetre) lisibles.emplace(numero, &phrase);
  std::vector<PhraseNumerotee> gardees;
  if (const auto p = lue.objet.find("phrases"); p != lue.objet.end())
    for (const std::int64_t n : _numeros(*p)) {
      // Unknown and repeated numbers are skipped; the rest keep the order the model gave them.
      const auto l = lisibles.find(n);
      if (l == lisibles.end() ||
          std::any_of(gardees.begin(), gardees.end(), [&](const auto& g) { return g.first == n; }))
        continue;
      gardees.emplace_back(n, *l->second);
    }
  std::string reponse;
  if (const auto r = lue.objet.find("reponse"); r != lue.objet.end() && r->is_string())
    reponse = resserre(r->get<std::string>());
  if (gardees.empty() || reponse.empty()) return vide;

  // Numbers picked at random give sentences the answer has nothing in common with.
  const std::set<std::string> portes = mots_pleins(textes_joints(gardees));
  const std::set<std::string> dits = mots_pleins(reponse);
  if (std::none_of(dits.begin(), dits.end(), [&](const std::string& m) { return portes.count(m) > 0; })) return vide;

  // The cap comes before the headers are added, so the citation may hold more sentences than the
  // maximum.
  if (gardees.size() > PHRASES_CITEES_MAX) gardees.resize(PHRASES_CITEES_MAX);
  // Filled with every kept number before the loop, so a header the model cited itself is not added
  // a second time, even when it comes later in the list.
  std::set<std::int64_t> presentes;
  for (const auto& g : gardees) presentes.insert(g.first);
  Citation citation = std::move(vide);
  citation.reponse = std::move(reponse);
  for (const auto& g : gardees) {
    // A row's figures mean nothing without the years its columns stand for.
    if (const auto entete = entete_de_tableau(page.phrases, g.first); entete && !presentes.count(entete->first)) {
      presentes.insert(entete->first);
      // The header goes just before its row. It is looked up in the whole page because the window
      // may have left it out.
      citation.phrases.push_back(*entete);
    }
    citation.phrases.push_back(g);
  }
  if (reserve) {
    std::vector<std::string> textes;
    // The reserve is judged on the sentences the model chose, without the headers added by code.
    for (const auto& g : gardees) textes.push_back(g.second);
    citation.reserve = reserve(textes);
  }
  return citation;
}

// Collects what can be checked word for word: numbers, numbers in letters, acronyms and
// capitalised words. "La Norvège compte 1 200 usines [3]" gives "1200" and "norvege": the
// reference is removed first, and the opening "La" is not kept for its capital.
std::set<std::string> faits_durs(std::string_view phrase) {
  const std::string propre =
      renvoi_ou_adresse().remplacer(phrase, [](const commun::Correspondance&) { return std::string(" "); });
  std::set<std::string> faits;
  const auto garder = [&](std::string fait) {
    fait = rogne(std::move(fait), " .,");
    if (!fait.empty()) faits.insert(std::move(fait));
  };
  for (const auto& c : motif_nombre().toutes(propre)) garder(sans_blancs(sous_texte(propre, c)));

  const auto mots = mot().toutes(propre);
  for (std::size_t i = 0; i < mots.size(); ++i) {
    std::string m = sous_texte(propre, mots[i]);
    // The elided article goes, so "l'Italie" is judged on its capital I; a token that is nothing
    // but the elision is left whole.
    if (const auto e = elision().premiere(m); e && e->fin < m.size()) m.erase(0, e->fin);
    const std::string plat = forme_plate(m);
    const bool en_lettres = parmi(plat, NOMBRES_EN_LETTRES) || parmi(plat.substr(0, plat.find('-')), NOMBRES_EN_LETTRES);
    // The first word of the text has a capital in any case, so there only an acronym or a number
    // in letters counts.
    if (en_lettres || sigle().trouve_dans(m) || (i > 0 && initiale_capitale().trouve_dans(m))) garder(plat);
  }
  return faits;
}

// Finds the number only where it is not part of a longer one: 20 is refused in 2024, in 1,20 and
// in 20,5, but accepted before a full stop that ends a sentence. An empty number is never found.
bool nombre_entier_dans(std::string_view support, std::string_view nombre) {
  if (nombre.empty()) return false;
  const auto chiffre = [&](std::size_t i) { return i < support.size() && support[i] >= '0' && support[i] <= '9'; };
  const auto separateur = [&](std::size_t i) { return i < support.size() && (support[i] == '.' || support[i] == ','); };
  for (auto p = support.find(nombre); p != std::string_view::npos; p = support.find(nombre, p + 1)) {
    const std::size_t fin = p + nombre.size();
    const bool colle_avant = p > 0 && (chiffre(p - 1) || (p > 1 && separateur(p - 1) && chiffre(p - 2)));
    // A decimal written with more zeros (1,5 for 1,50) is the same number.
    std::size_t apres = fin;
    // Only a decimal may skip trailing zeros; without this condition 12 would be found in 1200.
    if (nombre.find_first_of(".,") != std::string_view::npos)
      while (apres < support.size() && support[apres] == '0') ++apres;
    const bool colle_apres = chiffre(apres) || (separateur(apres) && chiffre(apres + 1));
    if (!colle_avant && !colle_apres) return true;
  }
  return false;
}

// Numbers are compared with blanks removed on both sides, so "1 200" meets "1200". Other facts
// must appear as whole words: "fer" is not backed by "ferme". A fact that flattens to nothing is
// not supported.
bool appuye(std::string_view fait, std::string_view support) {
  const std::string plat = forme_plate(fait);
  if (plat.empty()) return false;
  if (plat.front() >= '0' && plat.front() <= '9')
    return nombre_entier_dans(sans_blancs(forme_plate(support)), sans_blancs(plat));
  const Motif entier(R"(\b)" + echappe(plat) + R"(\b)");
  return entier.trouve_dans(forme_plate(support));
}

// True when the sentence hedges or denies and the passages give no ground for it. Hedges are
// checked one by one, while a single denial anywhere in the passages is enough to cover the
// sentence's own.
bool nuance_sans_appui(std::string_view phrase, std::string_view passages) {
  // A closing control asks this of every sentence of an answer against every
  // passage of the run: the passages are flattened only for a sentence that varies.
  const auto variations = variation().toutes(phrase);
  const std::string plats = variations.empty() ? std::string() : forme_plate(passages);
  for (const auto& c : variations) {
    // Comparing only the first five characters lets inflected forms meet: "variable" is cut to
    // "varia", which "variation" contains.
    const std::string debut(commun::premiers_points(forme_plate(sous_texte(phrase, c)), 5));
    if (plats.find(debut) == std::string::npos) return true;
  }
  return negation().trouve_dans(phrase) && !propos_sur_la_recherche().trouve_dans(phrase) &&
         !negation_des_passages().trouve_dans(passages);
}

// Facts already in the question prove nothing, so they are set aside. Asked about 2020, the answer
// "Le pont mesure 35 m en 2020" must find 35 in the copied sentences. An answer that adds no fact
// of its own is not accepted, since nothing in it can be checked.
bool reponse_appuyee(const Citation& citation, std::string_view question) {
  if (citation.reponse.empty()) return false;
  const std::set<std::string> demandes = faits_durs(question);
  std::vector<std::string> propres;
  for (const auto& f : faits_durs(citation.reponse))
    if (!demandes.count(f)) propres.push_back(f);
  if (propres.empty()) return false;
  const std::string copiees = textes_joints(citation.phrases);
  return std::all_of(propres.begin(), propres.end(), [&](const std::string& f) { return appuye(f, copiees); }) &&
         !nuance_sans_appui(citation.reponse, copiees);
}

// Gives addresses of the same page one form for comparison. The fragment goes before the trailing
// punctuation, so "page/#haut" ends up as "page". The http scheme becomes https; letter case and
// the query are left alone.
std::string normaliser_url(std::string_view url) {
  const auto debut = url.find_first_not_of(" \t\r\n");
  std::string forme(debut == std::string_view::npos ? std::string_view() : url.substr(debut));
  while (!forme.empty() && std::string_view(" \t\r\n").find(forme.back()) != std::string_view::npos) forme.pop_back();
  if (const auto diese = forme.find('#'); diese != std::string::npos) forme.erase(diese);
  while (!forme.empty() && std::string_view("/.,;:").find(forme.back()) != std::string_view::npos) forme.pop_back();
  if (forme.starts_with("http://")) forme.replace(0, 7, "https://");
  return forme;
}

// Returns the byte offset of the line that opens the source list, or nothing. The heading alone is
// not enough: a reference, an address or "aucune" must stand on that line or one of the next two,
// so a sentence that merely starts with "Sources" is not taken for the list.
std::optional<std::size_t> debut_des_sources(std::string_view texte) {
  // Marks before the word are allowed, so a bulleted or bold heading such as "**Sources**" matches
  // too.
  static const Motif liste(R"((?i)^[^\w\n]*Sources?\b)");
  static const Motif reference(R"((?i)\[\s*\d+\s*\]|https?://|aucune)");
  std::vector<std::pair<std::size_t, std::string_view>> lignes;
  // The bound includes the end of the text, so a final line feed yields one last empty line and an
  // empty text yields one line; fin + 1 then passes the end and stops the loop.
  for (std::size_t debut = 0; debut <= texte.size();) {
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    lignes.emplace_back(debut, texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (!liste.trouve_dans(lignes[i].second)) continue;
    for (std::size_t j = i; j < std::min(lignes.size(), i + 3); ++j)
      if (reference.trouve_dans(lignes[j].second)) return lignes[i].first;
  }
  return std::nullopt;
}

}  // namespace orvalin::kernel::application
