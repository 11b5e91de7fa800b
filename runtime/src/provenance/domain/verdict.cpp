/*
 * Looks for proof of one stated value, first through the pointers cited for it, then, for
 * identifiers and e-mail addresses, through the pieces and web pages the conversation served. A
 * pointer goes through two stages: reopening yields pages or a reason, then verification tests its
 * excerpt against those pages, the value and the sentence. The first proof ends the search;
 * without one, the first reason collected is returned. Excerpts and pages are compared in
 * normalised form. SourcesServies has to be filled through its noter_ methods beforehand, since
 * judging only reads it.
 */
#include "provenance/domain/verdict.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include "commun/commun.hpp"
#include "provenance/domain/politique.hpp"

namespace orvalin::provenance::domain {

namespace {

constexpr std::string_view NE_SE_ROUVRE_PAS = "le pointeur ne se rouvre pas : ";

bool est_web(std::string_view piece) { return piece.starts_with("http://") || piece.starts_with("https://"); }
bool est_identifiant(const Valeur& v) { return v.genre == GenreValeur::identifiant || v.genre == GenreValeur::email; }

std::string sans_blancs(std::string_view texte) {
  std::string sortie;
  for (char c : texte)
    if (c != ' ') sortie += c;
  return sortie;
}

// Every space between two digits removed (the text is normalised: single spaces).
std::string chiffres_colles(std::string_view texte) {
  std::string sortie;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Looks at the last character kept, not the last one read, so grouped digits chain: "12 345
    // 678" becomes "12345678", while "lot 12 a" keeps both its spaces.
    if (texte[i] == ' ' && !sortie.empty() && std::isdigit(static_cast<unsigned char>(sortie.back())) &&
        i + 1 < texte.size() && std::isdigit(static_cast<unsigned char>(texte[i + 1])))
      continue;
    sortie += texte[i];
  }
  return sortie;
}

// Purely lexical, with no disk access: "/a/./b/../c" and "/a/c" compare equal, but a symbolic link
// and its target do not.
std::string chemin_comparable(const std::string& chemin) {
  return std::filesystem::path(chemin).lexically_normal().string();
}

bool servie(const SourcesServies& servies, const std::string& chemin) {
  const std::string cherche = chemin_comparable(chemin);
  return std::any_of(servies.pieces.begin(), servies.pieces.end(),
                     [&](const std::string& p) { return chemin_comparable(p) == cherche; });
}

// Byte offset `n` code points before (or after) `depuis`, clipped to the text.
std::size_t reculer(std::string_view t, std::size_t depuis, std::size_t n) {
  // Each step also skips UTF-8 continuation bytes (10xxxxxx), so the offset lands on the start of
  // a character: stepping back over "é" moves two bytes and counts as one.
  while (n > 0 && depuis > 0) {
    --depuis;
    while (depuis > 0 && (static_cast<unsigned char>(t[depuis]) & 0xC0) == 0x80) --depuis;
    --n;
  }
  return depuis;
}
std::size_t avancer(std::string_view t, std::size_t depuis, std::size_t n) {
  while (n > 0 && depuis < t.size()) {
    ++depuis;
    while (depuis < t.size() && (static_cast<unsigned char>(t[depuis]) & 0xC0) == 0x80) ++depuis;
    --n;
  }
  return depuis;
}

// Holds either pages or the reason there are none; `motif` is empty when `pages` is set.
struct Reouverture {
  std::optional<knowledge::Pages> pages;
  std::string motif;
};

Reouverture rouvrir(const Pointeur& p, const SourcesServies& servies, LecteurDePieces& lecteur, const Lisible& lisible) {
  if (est_web(p.piece)) {
    const auto it = servies.pages_web.find(p.piece);
    if (it == servies.pages_web.end())
      return {std::nullopt, std::string(NE_SE_ROUVRE_PAS) + "page web non servie pendant la conversation"};
    return {knowledge::Pages({it->second}), {}};
  }
  // The order matters: a relative path is refused before any lookup, and `lisible` is asked only
  // about a file that was not served. An empty `lisible` grants nothing.
  if (!std::filesystem::path(p.piece).is_absolute() || !(servie(servies, p.piece) || (lisible && lisible(p.piece))))
    return {std::nullopt, std::string(NE_SE_ROUVRE_PAS) + "fichier ni servi ni lisible dans la conversation"};
  try {
    return {lecteur.pages(p.piece), {}};
  } catch (const std::exception& e) {
    // A read failure becomes this pointer's reason instead of escaping, so the next pointers still
    // get their turn.
    return {std::nullopt, std::string(NE_SE_ROUVRE_PAS) + e.what()};
  }
}

Verdict absent(std::string motif) { return Verdict{"absent", std::move(motif), std::nullopt}; }

Verdict verifier(const Valeur& valeur, std::string_view phrase, const Pointeur& p, const knowledge::Pages& pages) {
  const std::string extrait = normaliser(p.extrait);
  // Counted on the normalised excerpt: "12 %" has two letters or digits, below the minimum of
  // five, and would match too many pages to prove anything.
  if (alphanumeriques(extrait) < EXTRAIT_MIN_ALNUM) return absent("extrait trop court pour être une preuve");
  std::vector<int> ordre;
  const int total = static_cast<int>(pages.size());
  // The cited page goes first and the rest follow in order: page 3 of 4 gives 3, 1, 2, 4. A page
  // out of range is ignored, so 9 of 4 gives 1, 2, 3, 4. A wrong page number therefore does not
  // refute an excerpt, and the page where it was found is the one reported.
  if (p.page && *p.page >= 1 && *p.page <= total) ordre.push_back(*p.page);
  for (int n = 1; n <= total; ++n)
    if (!p.page || n != *p.page) ordre.push_back(n);
  std::optional<int> trouvee;
  // Pages are searched one at a time, so an excerpt running over a page break is not found.
  for (int n : ordre)
    if (normaliser(pages.page(n)).find(extrait) != std::string::npos) {
      trouvee = n;
      break;
    }
  if (!trouvee) return absent("extrait introuvable dans la pièce citée");
  if (!est_une_unite_normalisee(normaliser(valeur.surface), extrait))
    return absent("la valeur n'est pas dans l'extrait cité");
  // The value is taken out of the sentence first, otherwise words inside it, such as those of an
  // e-mail address, could serve as the shared subject. The search resumes after the inserted
  // space, and the test for an empty surface matters because an empty string is found everywhere.
  std::string reste(phrase);
  for (std::size_t pos = reste.find(valeur.surface); !valeur.surface.empty() && pos != std::string::npos;
       pos = reste.find(valeur.surface, pos + 1))
    reste.replace(pos, valeur.surface.size(), " ");
  const auto mots_phrase = mots_significatifs(reste);
  const auto mots_extrait = mots_significatifs(p.extrait);
  const bool commun = std::any_of(mots_phrase.begin(), mots_phrase.end(),
                                  [&](const std::string& m) { return mots_extrait.contains(m); });
  // One shared significant word is enough. An excerpt made only of figures and short words has
  // none, so it is refused even when it holds the value.
  if (!commun) return absent("même valeur, autre propos que l'extrait cité");
  const bool web = est_web(p.piece);
  return Verdict{web ? "web" : "source", "",
                 SourceRouverte{p.piece, web ? std::nullopt : trouvee, p.extrait, empreinte(p.extrait)}};
}

std::optional<Verdict> chercher_dans_les_sources(const Valeur& valeur, const SourcesServies& servies,
                                                 LecteurDePieces& lecteur) {
  const std::string v = normaliser(valeur.surface);
  const std::string compacte = sans_blancs(v);
  if (v.empty()) return std::nullopt;
  // Returns the first page of one source that holds the value, or nothing. Page numbers are the
  // index plus one, and web sources carry none.
  auto dans = [&](const std::string& piece, const knowledge::Pages& pages, bool web) -> std::optional<Verdict> {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string page = normaliser(pages[i]);
      const bool entiere = est_une_unite_normalisee(v, page);
      // The second attempt is for values written with spaces: "12 34 56" also matches a page with
      // "123456" or "1234 56", since both sides lose the spaces between digits.
      if (!entiere && !(compacte != v && est_une_unite_normalisee(compacte, chiffres_colles(page)))) continue;
      std::size_t debut = 0, fin = 0;
      const std::size_t pos = entiere ? page.find(v) : std::string::npos;
      if (pos != std::string::npos) {
        // The window is counted in characters, not bytes: a 10-character value gives an excerpt of
        // at most 130, less near either end of the page.
        debut = reculer(page, pos, FENETRE_D_EXTRAIT);
        fin = avancer(page, pos + v.size(), FENETRE_D_EXTRAIT);
      } else {
        fin = avancer(page, 0, FENETRE_D_EXTRAIT + commun::longueur_utf8(v) + FENETRE_D_EXTRAIT);
      }
      const std::string extrait = page.substr(debut, fin - debut);
      return Verdict{web ? "web" : "source", "",
                     SourceRouverte{piece, web ? std::nullopt : std::optional<int>(static_cast<int>(i) + 1), extrait,
                                    empreinte(extrait)}};
    }
    return std::nullopt;
  };
  // Files come before web pages, in the order served, so a value present in both is credited to
  // the file.
  for (const auto& piece : servies.pieces) {
    knowledge::Pages pages;
    try {
      pages = lecteur.pages(piece);
    } catch (const std::exception&) {
      continue;  // a served file that no longer reads proves nothing
    }
    if (auto v2 = dans(piece, pages, false)) return v2;
  }
  for (const auto& [url, texte] : servies.pages_web)
    if (auto v2 = dans(url, knowledge::Pages({texte}), true)) return v2;
  return std::nullopt;
}

}  // namespace

std::string_view Verdict::encadre() const { return encadre_de(etat); }

void SourcesServies::noter_piece(const std::string& chemin) {
  // Compares the exact spelling, so two spellings of one path are both kept; `servie` evens them
  // out when it compares.
  if (std::find(pieces.begin(), pieces.end(), chemin) == pieces.end()) pieces.push_back(chemin);
}
void SourcesServies::noter_page_web(const std::string& url, const std::string& texte) { pages_web[url] = texte; }
void SourcesServies::noter_demande(const std::string& texte) { demandes.push_back(texte); }

// Hashing the normalised form makes excerpts that differ only in case or spacing share one
// fingerprint.
std::string empreinte(std::string_view extrait) { return commun::sha256_hex(normaliser(extrait)).substr(0, 16); }

Verdict juger(const Valeur& valeur, std::string_view phrase, const std::vector<Pointeur>& pointeurs,
              const SourcesServies& servies, LecteurDePieces& lecteur, const Lisible& lisible) {
  std::vector<std::string> motifs;
  // Pointers are tried in the order given, and one that fails does not spoil those after it.
  for (const auto& p : pointeurs) {
    Reouverture r = rouvrir(p, servies, lecteur, lisible);
    if (!r.pages) {
      motifs.push_back(std::move(r.motif));
      continue;
    }
    Verdict v = verifier(valeur, phrase, p, *r.pages);
    if (v.etat != "absent") return v;
    motifs.push_back(std::move(v.motif));
  }
  // Reached even when no pointer was cited. Amounts, dates and other kinds stop here as absent,
  // because finding the same figure somewhere does not show it concerns the same subject.
  if (est_identifiant(valeur))
    if (auto v = chercher_dans_les_sources(valeur, servies, lecteur)) return *v;
  return absent(motifs.empty() ? std::string("aucune source citée") : motifs.front());
}

bool identifiant_jamais_lu(const Valeur& valeur, const SourcesServies& servies, LecteurDePieces& lecteur) {
  if (!est_identifiant(valeur)) return false;
  const std::string compacte = sans_blancs(normaliser(valeur.surface));
  // Requests are matched without spaces and anywhere in the text, so "AB 123" counts as typed when
  // a request says "ab123". An empty form is skipped because it would be found in any request.
  for (const auto& d : servies.demandes)
    if (!compacte.empty() && sans_blancs(normaliser(d)).find(compacte) != std::string::npos) return false;
  return !chercher_dans_les_sources(valeur, servies, lecteur).has_value();
}

}  // namespace orvalin::provenance::domain
